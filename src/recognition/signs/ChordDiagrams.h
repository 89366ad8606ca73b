#pragma once
// Guitar chord diagrams above a stave: groups of equally spaced vertical
// string lines crossed by fret lines, read into a chord record (finger dots,
// rings above the nut, a barre bracket) for the chord manager; the grid's
// box becomes a guitar zone that later searches keep out of.
// Reads: the page bitmap and the staves. Emits: guitar chords and zones.

#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "score/records/GuitarChunkData.h"

class CPageBitmap;
class CPageLocalizer;

class CChordDiagramSearch {
public:
    static constexpr int kMaxLines = 18;
    static constexpr int kMaxRecordLines = 15;

    struct Line {
        int start = 0, end = 0; // first and one past the last row (column)
    };
    // A vertical line above the stave; width and height 0 when erased.
    struct Entry {
        int x = 0, width = 0, top = 0, height = 0;
        bool Erased() const { return width == 0 && height == 0; }
        int Bottom() const { return top + height; }
    };

    // unit: the page unit (resolution / 64, at least 1); strings: setting 513
    // (0 or less: any number); suppressed: option 535.
    CChordDiagramSearch(const CPageBitmap& bitmap, CPageLocalizer& page, int unit, int strings, bool suppressed)
        : bitmap(bitmap), page(page), u(unit < 1 ? 1 : unit), wanted(strings), suppressed(suppressed)
    {}

    // The diagrams in the area above stave k (edges, right and bottom exclusive).
    void FindChordDiagrams(int stave, const LTRBRect& area);
    // A grid in the box: true with the chord record (also added to the chord
    // manager) and the grid's box.
    bool RecognizeChordDiagram(int stave, LTRBRect& box, int g, CGuitarChunkData& chord);

    // Boxes of the diagrams found by the last search, and of the line groups
    // handed to the grid test, for the tests.
    std::vector<LTRBRect> found;
    std::vector<LTRBRect> handed;

    // Walks the line entries (sorted by x) and hands each group of the wanted
    // number of equally spaced lines to the grid test; sp: the spacing hint.
    void GroupDiagramLines(int stave, std::vector<Entry>& entries, int sp);
    // The most frequent distance between neighbouring line centres from the
    // first entry on (and looking back), or 0; a: the spacing hint.
    int EstimateStringSpacing(const std::vector<Entry>& entries, int a, int first) const;
    // The cores of the column runs of a profile (counts from column offset):
    // the columns between the steep rise and fall of each run, a wide core
    // narrowed to its peak; runs without a core are left out. a: the hint.
    std::vector<Line> NarrowLineRuns(const std::vector<int>& counts, int offset, const std::vector<Line>& runs,
                                     int a) const;
    // Follows a mark up from its lowest row: one run, two runs around a hole,
    // one run again, at most 2g rows. rows: top, end and start of the two-run
    // part, bottom; columns: leftmost ink, the hole's edges, one past the
    // rightmost ink. A missing part leaves them unordered.
    void TraceRingMark(int probe, int left, int right, int g, int rows[4], int columns[4]) const;

    // The fret lines of a row profile (row counts from the box's top at
    // offset): lines of rows at or above R, the nut taking 2u rows, a thick
    // line narrowed to its core, a line whose lead and tail show a sloping
    // edge dropped; at most kMaxLines. Q: a quarter of the system's height.
    std::vector<Line> FretLines(const std::vector<int>& rows, int offset, int R, int Q) const;
    // Evens out a line list by its most frequent pitch: a crowded first line
    // and lines splitting one pitch go, a gap of two pitches gets a line.
    void RegulariseLines(std::vector<Line>& lines, int hint) const;

private:
    int Spacing(int stave) const;
    // From the top line of the stave's system to the bottom line of its last stave; 0 without one.
    int SystemHeight(int stave) const;
    bool Fits(const std::vector<Entry>& e, int P, int C, int h, int t, int groupTop, int groupBottom) const;
    bool LeavesGroup(const std::vector<Entry>& e, int P, int C, int t) const;
    // Ink counts per column (or row) of the box; columns (rows) off the page count 0.
    void Counts(const LTRBRect& box, bool columns, std::vector<int>& counts) const;
    // The longest vertical ink run in columns [left, right) within rows [top, bottom).
    Line LongestColumnRun(int left, int right, int top, int bottom) const;
    // The longest horizontal ink run through columns [left, right) in rows [top, bottom), and its row.
    Line LongestRowRun(int left, int right, int top, int bottom, int* row = nullptr) const;
    bool FindBarreBracket(const LTRBRect& window, int g, LTRBRect& bracket) const;
    void AddZone(int stave, const LTRBRect& box);

    const CPageBitmap& bitmap;
    CPageLocalizer& page;
    int u;
    int wanted;
    bool suppressed;
    mutable std::vector<int16_t> buffer;
};
