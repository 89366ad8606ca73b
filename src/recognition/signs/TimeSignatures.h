#pragma once
// Time signatures read by rules from the page bitmap: stacked numerals, common
// and cut time, right of the start signs or of a barline, and the system vote.
// Reads: the page bitmap and stave cuts. Emits: time-signature codes
// (numerator x 256 + denominator, 4 common, 2 cut time, 0 none).

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"

class CPageRecognizer;
struct CStaveCut;
struct CStaveRecord;

inline constexpr int kCommonTimeCode = 4;
inline constexpr int kMaxLineCount = 12;
inline constexpr int kCutTimeCode = 2;

// The numerator and denominator lists: 7, 10, 11 and 13 to 19 are no numerator.
bool IsTimeNumerator(int value);
bool IsTimeDenominator(int value);
// The pair check of the numeral reading: 3, 6 and 9 below read as 8; false
// unless both numbers are valid (numerator then 0 when refused).
bool CheckTimePair(int& numerator, int& denominator);

// The system vote over the codes the staves found; 0 when the system gets none.
// symbolVotes out: the winning symbol's votes (for the tests).
int VoteTimeSignature(const std::vector<int>& codes);
// Whether the staves showing the voted signature are enough to keep it: a
// quarter of the system at its start, half at a barline within it, where a
// change is printed on every stave and a note after the barline can read as numerals.
bool EnoughStavesShowTime(int shown, int staves, bool change);

class CTimeSignatureReader {
public:
    explicit CTimeSignatureReader(const CPageRecognizer& page);

    // One stave: rect comes in as the signs before the time signature and goes
    // out as the time signature's; the code, 0 for none.
    int FindTimeSignature(ShortRect& rect, const CStaveRecord& stave);
    bool IsCutTime(const ShortRect& rect, const CStaveCut& cut);
    bool IsCommonTime(const ShortRect& rect, const CStaveCut& cut);
    // Common and cut time of the handwritten-style font in columns left .. right - 1:
    // a small C over the two middle spaces (a stroke through it for cut time),
    // closed by a bracket taller than the stave. rect out spans both; the code, 0 for none.
    int BracketedTimeSymbol(int left, int right, const CStaveCut& cut, ShortRect& rect);
    // 0 when the candidate looks like a barline or a double barline.
    int IsNotBarline(const ShortRect& rect, const CStaveRecord& stave);
    // The quick test of the key search: nonzero when a time signature begins in the rectangle.
    int StartsAt(const ShortRect& rect, const CStaveRecord& stave);

    // The numerals of a box over the stave: true when both are valid.
    bool ReadDigits(const ShortRect& box, const CStaveRecord& stave, int& numerator, int& denominator);
    // The number in a digit box (mid: the middle line's row in the box): 1 to 9,
    // 11 to 19 for two digits beginning with 1, 0 when not read.
    int ReadNumber(ShortRect box, int mid, bool twoDigitsFirst = false);
    // A 1 and a second digit: 11 to 19, 0 when the box is not such a number.
    int ReadTwoDigits(const ShortRect& box, int mid);
    // The columns of the digits the last ReadDigits read.
    std::pair<int16_t, int16_t> digitColumns{0, 0};
    // The paths the last ReadNumber tried: bit 1 one digit, bit 2 two digits.
    int lastPath = 0;
    int ClassifyDigit(const ShortRect& box, int mid);
    // The stave lines the digit boxes are read without (a column run no
    // thicker than a line at a line's row is the line's own ink).
    void SetLines(const CStaveRecord& stave, int x);
    void ClearLines() { lineCount = 0; }

    // A digit box copied from the page without the stave lines.
    struct Glyph {
        int left = 0, top = 0, w = 0, h = 0;
        std::vector<uint8_t> ink;   // without the stave lines
        std::vector<uint8_t> lined; // as printed, the lines included
        bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && ink[size_t(y * w + x)]; }
        bool Printed(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && lined[size_t(y * w + x)]; }
        int RowWidth(int y, int x0, int x1, bool printed = false) const;
        int ColumnHeight(int x, int y0, int y1, bool printed = false) const;
    };
    Glyph GlyphOf(const ShortRect& box) const;
    // The hole of half a digit (rows top .. bottom - 1 of the glyph): 0xFFFF
    // none, 0x300 / 3 open left / right, 0x200 / 2 thin left / right side,
    // 0 closed and even.
    static int AnalyseHole(const Glyph& g, int top, int bottom, int startRow, bool upper);
    static int ClassifyHoles(const Glyph& g, bool& uncertain);
    static int ClassifyGlyph(const Glyph& g, int mid, int thicknessUnit);
    // 4 when the glyph's diagonal runs down-left onto a crossbar below the middle, else 0.
    static int FourByCrossbar(const Glyph& g, int mid);

private:
    struct Profile {
        std::vector<int> v;
        int first = 0; // the page coordinate of v[0]
        int min = 0, max = 0, mean = 0;
        int At(int i) const { return i >= first && i < first + int(v.size()) ? v[size_t(i - first)] : 0; }
        int Count() const { return int(v.size()); }
    };
    // Edges exclusive; clipped to the page.
    Profile ProfileOf(int left, int top, int right, int bottom, bool columns) const;
    Profile Columns(int left, int top, int right, int bottom) const
    {
        return ProfileOf(left, top, right, bottom, true);
    }
    Profile Rows(int left, int top, int right, int bottom) const { return ProfileOf(left, top, right, bottom, false); }
    bool Ink(int x, int y) const;
    // The background run (or ink run) through (x, y) in its row: [start, end).
    bool RowRun(int x, int y, int& start, int& end) const;
    void Cut(const CStaveRecord& stave, int x, CStaveCut& cut) const;
    int Numerals(ShortRect& rect, const CStaveRecord& stave, const CStaveCut& cut, int left, int right);
    // Step four of the stave search: a C from column f to b.
    bool CommonTimeAt(int f, int b, const CStaveCut& cut, int H);
    bool SpaceHoldsInk(int left, int right, int y, int space, int grow);
    // Shrinks the box to the ink of its glyph; false when none is left.
    bool Trim(ShortRect& box, bool grow = true) const;

    std::array<int, kMaxLineCount> lineY{};
    int lineCount = 0;
    int lineThickness = 0;

    const CPageRecognizer& page;
    int T;
};
