#pragma once
// Multi-measure rests in the measure boxes of one five-line stave: a thick
// bar on the middle line closed by strokes from the second to the fourth
// line, with the number of bars written above the stave.
// Reads: the page bitmap, the stave record, the text of the number's region.
// Emits: the rest's extent and count to the caller.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/page/StaveTable.h"

class CPageBitmap;
class CRegionTextReader;
struct CRegionTextItem;

class CMultiRestFinder {
public:
    CMultiRestFinder(const CPageBitmap& bitmap, const CStaveRecord& stave, CRegionTextReader* reader);

    // True when the box holds a multi-measure rest; left, column and count describe it.
    bool Test(const ShortRect& box);
    // The short form: church rests (longa four bars, breve two, whole one)
    // with the count above; accepted only when the count read matches the blocks,
    // or its digits came apart in pieces and the blocks are trusted.
    // The blocks stand at their place or two spaces higher or lower, where
    // the rest of one of two voices on the stave is moved.
    bool TestChurchRests();
    double FindStartStroke();
    double BarPurity();
    double EndStrokeScore();
    void ReadCount();
    // The region of the number above the rest, top and bottom moved as the ink says;
    // ink above a white gap of a quarter spacing over the number (the nearest
    // ink half a spacing tall) is left out.
    XYWHRect CountRegion() const;
    static int DigitOf(char c);
    // The acceptance rule of the three bar scores.
    static bool Accepts(double start, double purity, double end);
    // The count of a text: each character an item, at most three digits; 2 without one.
    static int CountOf(const char* text);
    // The same over the items read: each the digit of its text's first
    // character, else of its other reading's.
    static int CountOf(const std::vector<CRegionTextItem>& items);

    int left = 0, column = 0, count = 0;
    bool church = false; // found in the short form
    int blockTop = 0;    // the short form's top row
    ShortRect box{};
    CStaveCut cut{};

private:
    // The ink run of column x through row y: [start, end); false on background.
    bool RunThrough(int x, int y, int& start, int& end) const;
    // The run of column x through row y, white specks of one row above and below bridged.
    bool SpeckledRun(int x, int y, int& start, int& end) const;
    // The run of column x through the middle line; a white speck on the line's
    // row, with ink above and below, is bridged.
    bool MiddleRun(int x, int& start, int& end) const;
    bool FullStroke(int start, int end, int t, int slack) const;
    // A run [start, end) through the middle line no taller than the line with its blur.
    bool OnlyLine(int start, int end) const;
    // Row of stave line `line` at column x, between the box's ends.
    int LineRow(int x, int line) const;
    // The church rests with their rows moved by dy; the bars they stand for, 0 for none.
    int ChurchBlocks(int dy);
    // The count of the items read; 0 when none reads a digit.
    static int DigitsOf(const std::vector<CRegionTextItem>& items);
    // True when the number's shapes came apart: its tallest item at least a
    // spacing tall and another, no speck, under half that height. Its reading
    // then gives way to the blocks.
    static bool BrokenCount(const std::vector<CRegionTextItem>& items, int spacing);
    std::vector<CRegionTextItem> ReadCountItems() const;

    const CPageBitmap& bitmap;
    const CStaveRecord& stave;
    CRegionTextReader* reader;
    int t = 1;
    int reach = 1;       // how far a stroke's end may stand off its line
    CStaveCut ends[2]{}; // the lines at the box's left and right columns
};
