#pragma once
// The page in run-length form: a row table and a column table of ink runs,
// and every question page analysis asks about ink (run searches, profiles,
// histograms, fits, line following, stave-cut interpolation).
// Reads: the page's 1-bit image once, at Encode. Emits: nothing; answers only.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"

struct CStaveCut;
struct CStaveRecord;

// Description of the page image the tables are built from.
struct CPageImageInfo {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t stride = 0;   // bytes per stored row
    int32_t size = 0;      // stride x height
    int16_t zeroIsInk = 0; // nonzero: a 0 bit is ink; 0: a 1 bit is ink
};

// ((width + 31) / 8) rounded down to a multiple of 4.
uint16_t PageStride(int width);

// Pages larger than this on a side cannot be encoded: coordinates are 16-bit.
inline constexpr int kMaxPageSide = 32767;

// One table: an index entry per 16 lines (word offset of the group's first
// record) and the records, each a header of 8 words (length, previousLength,
// inkCount, the offset of its ink bits, reserved) and pairs of cumulative run
// positions. lineStart holds every line's word offset, for direct access.
// After the records come the lines' ink as bits, 16 positions to a word and
// the lowest bit first, so that a count over a span is a few word reads.
struct CRunTable {
    std::vector<uint32_t> index;
    std::vector<uint32_t> lineStart;
    std::vector<uint16_t> words;
    int lines = 0;
    void Clear();
};

// RUN_BITS_LOW and RUN_BITS_HIGH: words from the record to its ink bits, 0 in
// a record that has none.
enum RunRecordWord : int {
    RUN_LENGTH = 0,
    RUN_PREVIOUS_LENGTH = 1,
    RUN_INK_COUNT = 2,
    RUN_BITS_LOW = 3,
    RUN_BITS_HIGH = 4,
    RUN_FIRST = 8
};

// ShortRect (16-bit edges; right and bottom exclusive unless an operation
// says otherwise) is shared with the engine and the localisers.

struct ShortPoint {
    int16_t x = 0;
    int16_t y = 0;
};

// Position-and-size rectangle.
struct SizeRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Edge rectangle of 32-bit values.
struct IntRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

void SetShortRect(ShortRect& rect, int left, int top, int right, int bottom);
int OffsetShortRect(ShortRect& rect, int dx, int dy);
bool IsShortRectEmpty(const ShortRect& rect);
bool ShortRectsOverlapInX(const ShortRect& a, const ShortRect& b);
bool IntersectShortRect(ShortRect& out, const ShortRect& a, const ShortRect& b);
bool UnionShortRect(ShortRect& out, const ShortRect& a, const ShortRect& b);

// Encoders: build a table from bottom-up 1-bit rows; answer the number of
// 16-bit words used (index excluded), 0 when the page cannot be encoded.
int EncodeRowRuns(const CPageImageInfo& info, const uint8_t* bits, CRunTable& table);
int EncodeColumnRuns(const CPageImageInfo& info, const uint8_t* bits, CRunTable& table);

// Bresenham's line; ys[x - base] receives the line's y at x. Answers |y1 - y0|.
int TraceLineYs(int x0, int y0, int x1, int y1, int* ys, int base);

// Height histogram of a column profile: words 0-3 the rectangle, 4-7 for the
// caller (word 6 A, word 7 M of HistogramUpperPeak), then bins 0 to h.
int BuildHeightHistogram(const ShortRect& rect, const int16_t* profile, std::vector<uint16_t>& out);
int HistogramUpperPeak(const std::vector<uint16_t>& histogram);
inline constexpr int kHistogramHead = 8;

int ProfileLastBelow(int threshold, const ShortRect& rect, const int16_t* profile);
int ProfileLastAtLeast(int threshold, const ShortRect& rect, const int16_t* profile);

// The cut of a stave at cut.x: 0 when a first or last sample was copied, 1
// when interpolated.
int InterpolateStaveCut(CStaveCut& cut, const CStaveRecord& stave);

class CPageBitmap {
public:
    CPageBitmap(const CPageImageInfo* info, const int16_t* spacingUnit, const int16_t* thicknessUnit);

    // Both tables from the page's bits; 1 on success.
    int Encode(const CPageImageInfo& info, const uint8_t* bits);
    void Release();

    const CPageImageInfo& Info() const { return *m_info; }
    int Width() const { return m_info->width; }
    int Height() const { return m_info->height; }
    int SpacingUnit() const { return *m_spacingUnit; }
    int ThicknessUnit() const { return *m_thicknessUnit; }
    const CRunTable& RowRuns() const { return m_rowRuns; }
    const CRunTable& ColumnRuns() const { return m_columnRuns; }
    // Changes whenever the tables are built again or released.
    uint64_t Generation() const { return m_generation; }

    // Run searches: 0 for ink, 1 for background; start in/out, end out.
    int FindRowRun(int& start, int& end, int y) const;
    int FindColumnRun(int x, int& start, int& end) const;
    static int FindRunInRecord(int& start, int& end, const uint16_t* record, int limit);
    // The runs of one colour (0 ink, 1 background) of row y that meet the
    // inclusive x intervals, each once, as inclusive pairs into out;
    // capacity: pairs available in, pairs written out. 0 when out is full
    // (capacity then untouched).
    int ListRowRuns(const int32_t* intervals, int count, int y, int32_t* out, int& capacity, int colour) const;
    // The same for column x over inclusive y intervals, widened by a row at
    // each end when asked, cut to the clip (zero size: the whole page).
    void ListColumnRuns(const std::vector<std::pair<int32_t, int32_t>>& intervals, int x,
                        std::vector<std::pair<int32_t, int32_t>>& out, const SizeRect& clip, int colour,
                        bool widen) const;

    const uint16_t* RowRecord(int y) const { return y < Height() ? TableRecord(m_rowRuns, y) : nullptr; }
    const uint16_t* ColumnRecord(int x) const { return x < Width() ? TableRecord(m_columnRuns, x) : nullptr; }
    // Counts on records of the encoders, which carry their lines' bits.
    static int CountInkInRecord(int from, int to, const uint16_t* record);
    // The ink of the record from rows[0] (at least 0) up to each of the n
    // rows, which must not decrease, in one walk: above[k] for rows[k].
    static void InkAboveRows(const uint16_t* record, const int* rows, int n, int* above);
    // Calls f(start, end) for every ink run of the record cut to [from, to),
    // in order, empty cuts left out.
    template <typename F>
    static void ForEachInkRun(const uint16_t* record, int from, int to, F&& f)
    {
        if (!record || to <= from)
            return;
        const int length = record[RUN_LENGTH];
        int lo = 0, hi = (length - RUN_FIRST) / 2;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (record[RUN_FIRST + 2 * mid + 1] <= from)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int i = RUN_FIRST + 2 * lo; i + 1 < length && record[i] < to; i += 2) {
            const int start = record[i] > from ? record[i] : from;
            const int end = record[i + 1] < to ? record[i + 1] : to;
            if (start < end)
                f(start, end);
        }
    }

    // Profiles; the buffer holds at least one entry per row or column.
    int RowProfile(const ShortRect& rect, int& min, int& max, int& mean, int16_t* buffer) const;
    int ColumnProfile(const ShortRect& rect, int& min, int& max, int& mean, int16_t* buffer,
                      int32_t* sum = nullptr) const;
    int CountBlack(const SizeRect& rect, std::vector<int16_t>& buffer) const;
    int ColumnProfileSum(const SizeRect& rect, std::vector<int16_t>& buffer) const;
    // band = x0, y0, x1, y1, h; -1 for more than 10,000 columns.
    int CountInkAlongLine(const int32_t band[5], std::vector<int16_t>& buffer) const;
    int CountColumnsByHeight(const ShortRect& rect, int fromX, int toX, const int16_t* profile, int16_t* out) const;

    // Growing and following; rectangles inclusive here.
    int WidenToClearColumns(ShortRect& rect) const;
    int ExtendDownToClearRow(ShortRect& rect, int gap) const;
    int GrowToClearBorder(ShortRect& rect, int limit) const;
    int FollowHorizontalLine(const ShortRect& rect, int gap, ShortPoint& leftEnd, ShortPoint& rightEnd) const;
    int FollowVerticalLine(const ShortRect& rect, int gap, ShortPoint& topEnd, ShortPoint& bottomEnd) const;

    // Fits over values[1..] up to the first 0, with the origin; N or 0.
    int FitLine(const int16_t* values, int n, float& slope, float& offset, float& error) const;
    int FitQuadratic(const int16_t* values, int n, float& a, float& b, float& c, float& error) const;

    void ClipRectToPage(IntRect& rect) const;
    void ClipShortRectToPage(ShortRect& rect) const;
    bool IsValidProfileRect(const ShortRect& rect) const;

private:
    static const uint16_t* TableRecord(const CRunTable& table, int line)
    {
        if (line < 0 || line >= table.lines || std::size_t(line) >= table.lineStart.size())
            return nullptr;
        return table.words.data() + table.lineStart[std::size_t(line)];
    }
    bool ColumnIsClear(int x, int top, int bottom) const;
    bool RowIsClear(int y, int left, int right) const;

    // The last few pages encoded, with their tables: the stave searches and
    // the masking steps encode the same bits more than once. Shared by the
    // copies of a bitmap and by a bitmap moved out and back.
    struct EncodedBits {
        CPageImageInfo info;
        std::vector<uint8_t> bits;
        CRunTable rows, columns;
    };
    struct EncodingMemo {
        std::shared_ptr<std::vector<EncodedBits>> pages = std::make_shared<std::vector<EncodedBits>>();
        EncodingMemo() = default;
        EncodingMemo(const EncodingMemo&) = default;
        EncodingMemo(EncodingMemo&& other) noexcept : pages(other.pages) {}
        EncodingMemo& operator=(const EncodingMemo&) = default;
        EncodingMemo& operator=(EncodingMemo&& other) noexcept
        {
            pages = other.pages;
            return *this;
        }
    };
    bool TakeEncoded(const CPageImageInfo& info, const uint8_t* bits);
    // The tables in use, with the bits they were made of, into the memo.
    void KeepEncoded();

    const CPageImageInfo* m_info;
    const int16_t* m_spacingUnit;
    const int16_t* m_thicknessUnit;
    CRunTable m_rowRuns;
    CRunTable m_columnRuns;
    uint64_t m_generation = 0;
    EncodingMemo m_encoded;
    CPageImageInfo m_bitsInfo;
    std::vector<uint8_t> m_bits; // what the tables in use were made of; empty when unknown
};

// Run look-ups down the columns, answering as CPageBitmap::FindColumnRun: a
// look-up in the column of the last one walks from the run found there, so
// a trace that asks for a run and its neighbours searches each column once.
class CColumnRunCursor {
public:
    explicit CColumnRunCursor(const CPageBitmap& bitmap) : m_bitmap(bitmap) {}
    // 0 for ink, 1 for background; the run holding y in [start, end).
    int Find(int x, int y, int& start, int& end);

private:
    const CPageBitmap& m_bitmap;
    bool m_loaded = false;
    int m_column = 0;
    const uint16_t* m_bounds = nullptr; // the column's run bounds, rising
    int m_count = 0;
    int m_at = 0; // the first bound above the last row asked, or a guess at it
};
