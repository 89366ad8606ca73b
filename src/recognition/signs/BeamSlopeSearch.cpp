// The beam slope search at the two ends of a stem.

#include "recognition/signs/BeamSlopeSearch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/TargetClones.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveParams.h"

// Tangents of 0 to 38 degrees in steps of 2, all non-negative; SlopeRise adds the sign. Entry 19
// is the steepest, and EndWindow sizes its rows by it, so the table must stay in ascending order
// with its largest value last.
const float kBeamSlopeTangents[20] = {0.0f,    0.0349f,  0.0699f,   0.1051f,    0.1405f,    0.1763f,  0.2126f,
                                      0.2493f, 0.2867f,  0.3249f,   0.364f,     0.404f,     0.4452f,  0.4877f,
                                      0.5317f, 0.57735f, 0.624869f, 0.6745085f, 0.7265425f, 0.781285f};

namespace {

CLineSegment Make(int x0, int y0, int x1, int y1, int t)
{
    CLineSegment s;
    s.Set(x0, y0, x1, y1, t);
    return s;
}

// Thickness counts as well as the four coordinates. RefineEnd uses this to tell that an extension
// never moved off its probe.
bool Same(const CLineSegment& a, const CLineSegment& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.thickness == b.thickness;
}

ScoredSegment Scored(const CLineSegment& s, int score)
{
    ScoredSegment r;
    r.seg = s;
    r.score = score;
    return r;
}

} // namespace

// Each tangent is tried with both signs: k / 2 picks the tangent and the parity of k the sign.
// Slopes 0 and 1 are therefore both flat.
constexpr int kSlopeCount = 2 * int(std::size(kBeamSlopeTangents));

namespace {

// Rows summed at once, in up to four vectors of eight; the counts summed
// hold this many readable entries past the last row asked.
constexpr int kSumBlock = 32;
typedef int32_t Int32x8 __attribute__((vector_size(32)));

// out[r] = the sum over the columns c of in[c * stride + rel[c] + r] for
// the rows r < length of one block, with vectors of eight rows each.
template <int vectors>
inline void SumBlockAlongTrace(int32_t* __restrict out, const int32_t* __restrict in, size_t stride,
                               const int* __restrict rel, int columns, int length)
{
    Int32x8 sum[vectors] = {};
    for (int c = 0; c < columns; ++c) {
        const int32_t* column = in + size_t(c) * stride + std::ptrdiff_t(rel[c]);
        for (int i = 0; i < vectors; ++i) {
            Int32x8 v;
            // The rows start at arbitrary offsets, so the address is not aligned for a vector;
            // memcpy makes the unaligned load legal.
            std::memcpy(&v, column + 8 * i, sizeof v);
            sum[i] += v;
        }
    }
    // The vectors hold 8 * vectors sums, which may be more than length. They go through a local
    // array so that out is not written past the rows asked, where other summed rows may lie.
    int32_t sums[8 * vectors];
    std::memcpy(sums, sum, sizeof sums);
    std::copy_n(sums, length, out);
}

// out[r] = the sum over the columns c of in[c * stride + rel[c] + r], r < length.
MELVORA_TARGET_CLONES("avx512f", "avx2", "default")
void SumAlongTrace(int32_t* __restrict out, const int32_t* __restrict in, size_t stride, const int* __restrict rel,
                   int columns, int length)
{
    for (int r = 0; r < length; r += kSumBlock) {
        const int rows = std::min(kSumBlock, length - r);
        // Rounds the block's rows up to whole vectors: 19 rows take (19 + 7) / 8 = 3 vectors, so
        // 24 rows are summed and 19 copied out. Up to 7 entries past the last row are read, which
        // is why the counts need readable entries behind them.
        switch ((rows + 7) / 8) {
        case 1: SumBlockAlongTrace<1>(out + r, in + r, stride, rel, columns, rows); break;
        case 2: SumBlockAlongTrace<2>(out + r, in + r, stride, rel, columns, rows); break;
        case 3: SumBlockAlongTrace<3>(out + r, in + r, stride, rel, columns, rows); break;
        default: SumBlockAlongTrace<4>(out + r, in + r, stride, rel, columns, rows); break;
        }
    }
}

} // namespace

// Ink along lines over a fixed range of columns, from per-column prefix
// counts of the rows [top, bottom): the same counts as CountInkAlongLine.
class CBeamInkWindow {
public:
    // The rows are clipped to the page but the columns are not. A column off the page gets a run
    // of zero counts, so the index by x - left holds for every column of the window.
    CBeamInkWindow(const CPageBitmap& bitmap, int left, int right, int top, int bottom)
        : bitmap(bitmap), left(left), right(right), top(std::max(top, 0)), bottom(std::min(bottom, bitmap.Height()))
    {
        const int rows = std::max(0, this->bottom - this->top), columns = std::max(0, right - left + 1);
        // A column of n rows needs n + 1 counts, as p[r] is the ink in the r rows above row top +
        // r, and the last entry is the whole column's ink.
        const size_t stride = size_t(rows + 1);
        const size_t size = size_t(columns) * stride;
        prefix.reset(new int32_t[size + kSumBlock]);
        // The vector sums can read past the last column's counts; this tail keeps those reads
        // inside the allocation and initialised.
        std::fill_n(&prefix[size], kSumBlock, 0);
        for (int c = 0; c < columns; ++c) {
            const int x = left + c;
            int32_t* p = &prefix[size_t(c) * stride];
            p[0] = 0;
            if (x < 0 || x >= bitmap.Width() || rows == 0) {
                std::fill(p + 1, p + stride, 0);
                continue;
            }
            int y = 0, count = 0; // rows less top
            // Relies on the runs coming from top to bottom. With top 100 and a single run of rows
            // 103 to 105, start is 3 and end is 6: entries 0 to 3 stay 0, entries 4, 5 and 6
            // become 1, 2 and 3, and the fill after the loop carries 3 down to the last entry.
            CPageBitmap::ForEachInkRun(bitmap.ColumnRecord(x), this->top, this->bottom, [&](int start, int end) {
                start -= this->top;
                end -= this->top;
                std::fill(p + y + 1, p + start + 1, count);
                for (int i = 0; i < end - start; ++i)
                    p[start + 1 + i] = count + 1 + i;
                count += end - start;
                y = end;
            });
            std::fill(p + y + 1, p + stride, count);
        }
        // SumsAlong adds whole columns with no check on each, so it works only when no column of
        // the window lies off the page.
        columnsInPage = left >= 0 && right < bitmap.Width() && right >= left;
    }
    int Top() const { return top; }
    // False when the line leaves the window's columns or rows.
    bool Black(const CLineSegment& s, int& black) const
    {
        if (s.x0 < left || s.x1 > right || s.x1 < s.x0 || s.x1 - s.x0 + 1 > int(ys.size()))
            return false;
        TraceLineYs(s.x0, s.y0, s.x1, s.y1, ys.data(), s.x0);
        const int rows = bottom - top, h = s.thickness;
        black = 0;
        for (int x = s.x0; x <= s.x1; ++x) {
            const int y = ys[size_t(x - s.x0)];
            // A column off the page, or one where the band sticks out of the page, adds nothing
            // but does not fail the line. Only rows inside the page yet outside the window do, as
            // their ink is not held here.
            if (x < 0 || x >= bitmap.Width() || y < 0 || h <= 0 || int64_t(y) + h > bitmap.Height())
                continue;
            if (y < top || y + h > bottom)
                return false;
            const int32_t* p = &prefix[size_t(x - left) * size_t(rows + 1)];
            // The difference of two prefix counts is the ink in the h rows from y down, whatever
            // the thickness.
            black += p[y + h - top] - p[y - top];
        }
        return true;
    }
    // The sums over the window's columns of the prefix counts along slope
    // k's trace rel (a row per column, relMin .. relMax), the trace
    // starting at row y on the first column at [y - top], for every y of
    // [from, to] at least; null when such a trace leaves the window's rows
    // or the window the page's columns. Each slope keeps one run of summed rows: a run made
    // longer takes the rows fillFrom .. fillTo with it, as far as they lie
    // in the window, as the thicknesses tried at one end share most rows.
    const int32_t* SumsAlong(int k, const int* rel, int relMin, int relMax, int from, int to, int fillFrom,
                             int fillTo) const
    {
        if (!columnsInPage || k < 0 || k >= kSlopeCount || from > to || from + relMin < top || to + relMax > bottom)
            return nullptr;
        const int stride = bottom - top + 1, columns = right - left + 1;
        if (!sums) {
            sums.reset(new int32_t[size_t(kSlopeCount) * size_t(stride)]);
            // An empty run is kept as lo = 0, hi = -1, so the containment test below fails for any
            // row asked and the first call fills the run.
            summedFrom.fill(0);
            summedTo.fill(-1);
        }
        int32_t* row = &sums[size_t(k) * size_t(stride)];
        int& lo = summedFrom[size_t(k)];
        int& hi = summedTo[size_t(k)];
        const int a = from - top, b = to - top;
        if (lo <= a && b <= hi)
            return row;
        // The rows with every prefix index in [0, bottom - top].
        const int first = std::max(std::min(a, fillFrom - top), -relMin);
        const int last = std::min(std::max(b, fillTo - top), bottom - top - relMax);
        const auto add = [&](int u, int v) { // sums the rows u .. v
            if (u <= v)
                SumAlongTrace(row + u, &prefix[size_t(u)], size_t(stride), rel, columns, v - u + 1);
        };
        if (lo > hi) {
            add(first, last);
            lo = first;
            hi = last;
        } else {
            // The run stays one unbroken stretch: only the rows before and after it are added, and
            // a gap between the old run and the new rows is summed as well. Without that, lo and
            // hi could not tell which rows are filled, and the array starts uninitialised.
            const int newLo = std::min(lo, first), newHi = std::max(hi, last);
            add(newLo, lo - 1);
            add(hi + 1, newHi);
            lo = newLo;
            hi = newHi;
        }
        return row;
    }

private:
    const CPageBitmap& bitmap;
    int left, right, top, bottom;
    bool columnsInPage = false;
    std::unique_ptr<int32_t[]> prefix; // per column, rows + 1 counts; kSumBlock more after them
    mutable std::array<int, 1024> ys;
    mutable std::unique_ptr<int32_t[]> sums;                       // per slope, stride rows
    mutable std::array<int, kSlopeCount> summedFrom{}, summedTo{}; // each slope's summed rows
};

namespace {

// The search's Ink, from the window where it holds the line.
int InkIn(const CBeamSlopeSearch& search, const CBeamInkWindow* window, const CLineSegment& s)
{
    int black = 0;
    if (!window || !search.InPage(s) || !window->Black(s, black))
        return search.Ink(s);
    const int64_t area = int64_t(s.thickness) * (s.x1 - s.x0 + 1);
    return area <= 0 ? -1 : int(int64_t(black) * 1000 / area);
}

// The black of the 3-column lines from (x, YAt(line, x)) to (x + 2,
// YAt(line, x + 2)), as the page counts ink along a line: each column's row
// on the line and count there are made once.
class CTripleCounts {
public:
    CTripleCounts(const CPageBitmap* bitmap, const CLineSegment& line, const CStaveParams& params)
        : bitmap(bitmap),
          line(line),
          params(params),
          first(std::min(line.x0, line.x1) - 2),
          columns(size_t(std::max(std::abs(line.x1 - line.x0) + 5, 0)))
    {}
    int Black(int x)
    {
        if (!bitmap)
            return 0;
        std::array<int, 3> ys{};
        // The rows are copied out at once, because At hands back the same spare for any column
        // outside the cache and a second call would overwrite it.
        const int ya = At(x).row, yb = At(x + 2).row;
        TraceLineYs(x, ya, x + 2, yb, ys.data(), x);
        std::vector<int16_t>& buffer = params.GetTransferBuffer(4); // left as the page's count leaves it
        buffer.resize(std::max<size_t>(buffer.size(), 3));
        int total = 0;
        for (int i = 0; i < 3; ++i) {
            Column& c = At(x + i);
            int count = 0;
            // The ends of the short line lie on the long line by construction, but the middle row
            // comes from a fresh trace between them and may differ by rounding. In that case the
            // count is made for the traced row and is not cached.
            if (ys[size_t(i)] == c.row) {
                if (c.count < 0)
                    c.count = Count(x + i, c.row);
                count = c.count;
            } else {
                count = Count(x + i, ys[size_t(i)]);
            }
            buffer[size_t(i)] = int16_t(count);
            total += count;
        }
        return total;
    }

private:
    struct Column {
        bool made = false;
        int row = 0, count = -1; // count -1 not yet made
    };
    Column& At(int x)
    {
        const int64_t i = int64_t(x) - first;
        // Assigning a new Column clears the spare, so a column outside the cache is worked out
        // afresh at each call and never returns another column's values.
        Column& c = i >= 0 && i < int64_t(columns.size()) ? columns[size_t(i)] : (spare = Column{});
        if (!c.made) {
            c.made = true;
            c.row = CBeamSlopeSearch::YAt(line, x);
        }
        return c;
    }
    int Count(int x, int y) const
    {
        const uint16_t* record = x >= 0 ? bitmap->ColumnRecord(x) : nullptr;
        const int h = line.thickness;
        // A band that is partly off the page counts as 0, not as the part that is inside.
        return record && y >= 0 && h > 0 && int64_t(y) + h <= bitmap->Height()
                   ? CPageBitmap::CountInkInRecord(y, y + h, record)
                   : 0;
    }
    const CPageBitmap* bitmap;
    const CLineSegment line;
    const CStaveParams& params;
    int first;
    std::vector<Column> columns; // by x - first
    Column spare;                // a column outside them
};

} // namespace

CBeamSlopeSearch::CBeamSlopeSearch(const CLocStem& stem, ILocPage& owner, const CStaveParams& params)
    : stem(stem),
      owner(owner),
      params(params),
      S(params.stave ? params.stave->spacing : 0),
      pageWidth(owner.GetPageWidth()),
      pageHeight(owner.GetPageHeight())
{}

// A window is built once for each end, first column and number of columns, and shared by the
// thicknesses tried there. The entry is stored before the checks, so a refused window is
// remembered as null and not tried again.
const CBeamInkWindow* CBeamSlopeSearch::EndWindow(int end, int x0, int columns) const
{
    for (const EndWindowEntry& e : endWindows)
        if (e.end == end && e.x0 == x0 && e.columns == columns)
            return e.window.get();
    EndWindowEntry& entry = endWindows.emplace_back();
    entry.end = end;
    entry.x0 = x0;
    entry.columns = columns;
    const CPageBitmap* bitmap = owner.Bitmap();
    if (!bitmap || S <= 0)
        return nullptr;
    // The fits' columns, over the rows of every slope and thickness the
    // end tries.
    const LTRBRect& r = stem.stemRect;
    // These must stay in step with FitSlope and SearchEnd: c is the span of start rows, f the
    // columns fitted and T the largest thickness tried. With S = 12 and a minimum thickness up to
    // 8, g = 4, c = 4, f = 24, T = 8 and maxRise = 20, so end 0 takes the rows from r.top - 22 up
    // to r.top + 34.
    const int g = S / 3, c = (2 * S + 3) / 6, f = 2 * S;
    const int T = std::max({S / 3, (4 * S + 3) / 6, params.MinBeamThickness()});
    const int maxRise = int(float(f) * kBeamSlopeTangents[19] + 0.5f) + 1;
    const int64_t left = x0, right = int64_t(x0) + columns - 1;
    int64_t top = 0, bottom = 0;
    if (end == 0) {
        top = std::min(int64_t(r.top) - g, int64_t(r.top) - maxRise - 2);
        bottom = std::max(int64_t(r.top) + g + T, int64_t(r.top) + c + maxRise + T + 2);
    } else {
        top = std::min(int64_t(r.bottom) - T - g - 2, int64_t(r.bottom) - T - c - maxRise - 2);
        bottom = std::max(int64_t(r.bottom) + g, int64_t(r.bottom) + maxRise + 2);
    }
    top = std::max<int64_t>(top, 0);
    bottom = std::min<int64_t>(bottom, bitmap->Height());
    // Bounds the memory and refuses an empty range. The sums are kept in 64 bits up to here, so
    // the casts to int below cannot overflow.
    if (right - left + 1 > 4096 || bottom - top > 4096 || right < left || bottom <= top)
        return nullptr;
    entry.window = std::make_shared<const CBeamInkWindow>(*bitmap, int(left), int(right), int(top), int(bottom));
    return entry.window.get();
}

// Prefix sums of the ink of whole rows over S columns, so that a flat stroke of any thickness
// costs two look-ups. An empty prefix marks a band that could not be made. InitialScan is done
// with one band before it asks for the next.
const CBeamRowBand* CBeamSlopeSearch::ScanBand(int end, int x0) const
{
    for (const CBeamRowBand& band : scanBands)
        if (band.end == end && band.x0 == x0)
            return band.prefix.empty() ? nullptr : &band;
    CBeamRowBand& band = scanBands.emplace_back();
    band.end = end;
    band.x0 = x0;
    const CPageBitmap* bitmap = owner.Bitmap();
    if (!bitmap || S <= 0 || x0 < 0 || int64_t(x0) + S > bitmap->Width())
        return nullptr;
    // The rows of the scan's probes at this start over every thickness the
    // end tries.
    const LTRBRect& r = stem.stemRect;
    const int g = S / 3;
    const int T = std::max({S / 3, (4 * S + 3) / 6, params.MinBeamThickness()});
    int64_t top = end == 0 ? int64_t(r.top) - g : int64_t(r.bottom) - T - g - 2;
    int64_t bottom = end == 0 ? int64_t(r.top) + g + T : int64_t(r.bottom) + g;
    top = std::max<int64_t>(top, 0);
    bottom = std::min<int64_t>(bottom, bitmap->Height());
    if (bottom <= top || bottom - top > 4096)
        return nullptr;
    band.top = int(top);
    // Down the band's columns: each ink run raises the rows it covers.
    const int rows = int(bottom - top);
    std::vector<int32_t>& prefix = band.prefix;
    prefix.assign(size_t(rows + 1), 0);
    for (int x = x0; x < x0 + S; ++x)
        CPageBitmap::ForEachInkRun(bitmap->ColumnRecord(x), band.top, int(bottom), [&](int start, int end) {
            // Marks where a run begins and where it has ended, instead of touching each row. A run
            // may end at the band's bottom, which is why there are rows + 1 entries.
            ++prefix[size_t(start - band.top)];
            --prefix[size_t(end - band.top)];
        });
    // The rows' ink, then its prefix sums.
    int32_t ink = 0, sum = 0;
    for (int i = 0; i < rows; ++i) {
        // The entry must be read before it is overwritten, as marks and sums share the array. Runs
        // over rows 2 to 4 and 3 to 4 of a five-row band leave the marks 0 0 1 1 0 -2, the row
        // inks 0 0 1 2 2 and the sums 0 0 0 1 3 5.
        ink += prefix[size_t(i)];
        prefix[size_t(i)] = sum;
        sum += ink;
    }
    prefix[size_t(rows)] = sum;
    return &band;
}

int CBeamSlopeSearch::SlopeRise(int f, int k)
{
    // The cast cuts toward zero after the half is added, so the two signs do not mirror each
    // other: for f = 40 the steepest tangent gives -30 at k = 38 and 31 at k = 39. Traces and
    // FitSlope both take the rise from here, so trace and candidate agree.
    return int(float(k % 2 == 0 ? -1 : 1) * float(f) * kBeamSlopeTangents[k / 2] + 0.5f);
}

const CBeamSlopeSearch::SlopeTraces& CBeamSlopeSearch::Traces(int f)
{
    // One set per thread, kept for the last f asked. A call with another f overwrites it, so the
    // reference returned must not be held across such a call.
    thread_local SlopeTraces traces;
    if (traces.columns == f)
        return traces;
    traces.columns = f;
    traces.rows.assign(size_t(std::max(f, 0)) * kSlopeCount, 0);
    for (int k = 0; k < kSlopeCount; ++k) {
        const int rise = SlopeRise(f, k);
        traces.rises[size_t(k)] = rise;
        if (f <= 0)
            continue;
        int* trace = &traces.rows[size_t(k) * size_t(f)];
        TraceLineYs(0, 0, f - 1, rise, trace, 0);
        const auto [lowest, highest] = std::minmax_element(trace, trace + f);
        traces.lowest[size_t(k)] = *lowest;
        traces.highest[size_t(k)] = *highest;
    }
    return traces;
}

// The row of the line at column x, also beyond its ends, which Extend uses to aim its next step.
// Halves round away from zero: on a line from (0, 0) to (4, 2), x = 1 gives d = 2 and (4 + 4) / 8
// = 1, and with the end at (4, -2) it gives -1.
int CBeamSlopeSearch::YAt(const CLineSegment& s, int x)
{
    const int64_t d = int64_t(x - s.x0) * (s.y1 - s.y0);
    if (d == 0 || s.x1 == s.x0)
        return s.y0;
    const int64_t span = s.x1 - s.x0, sign = d < 0 ? -1 : 1;
    return int(s.y0 + (sign * span + 2 * d) / (2 * span));
}

XYWHRect CBeamSlopeSearch::Bounds(const CLineSegment& s)
{
    return s.GetBounds();
}

bool CBeamSlopeSearch::InPage(const CLineSegment& s) const
{
    // The bounds' right is x1 + 1 and their bottom the lower end plus the thickness.
    return s.x0 >= 0 && s.x1 + 1 <= pageWidth && std::min(s.y0, s.y1) >= 0
           && std::max(s.y0, s.y1) + s.thickness <= pageHeight;
}

int CBeamSlopeSearch::Black(const CLineSegment& s) const
{
    const CPageBitmap* bitmap = owner.Bitmap();
    if (!bitmap)
        return 0;
    const int32_t band[5] = {s.x0, s.y0, s.x1, s.y1, s.thickness};
    return bitmap->CountInkAlongLine(band, params.GetTransferBuffer(4));
}

// The share of black in per mille, rounded down. -1 means it could not be measured and is less
// than any real share, so a line off the page never beats one inside.
int CBeamSlopeSearch::Ink(const CLineSegment& s) const
{
    if (!InPage(s))
        return -1;
    const int64_t area = int64_t(s.thickness) * (s.x1 - s.x0 + 1);
    if (area <= 0)
        return -1;
    const int black = Black(s);
    return black < 0 ? -1 : int(int64_t(black) * 1000 / area);
}

// Compares the stroke's black with 1.6 times the sample of the stave lines: at a sample of 50, 79
// black pixels give 1580 and lack ink, while 80 give 1600 and pass. InitialScan calls this only
// for a stroke of at least 800 per mille, which cannot come about without a bitmap.
bool CBeamSlopeSearch::LacksInk(const CLineSegment& s) const
{
    const int R = params.lineSample;
    if (R == 0)
        return true;
    if (!InPage(s))
        return false;
    const XYWHRect b = Bounds(s);
    const int black = owner.Bitmap()->CountBlack({b.x, b.y, b.width, b.height}, params.GetTransferBuffer(4));
    return int64_t(black) * 1000 / R < 1600;
}

// Looks for a flat stroke S columns wide and t rows thick near one end of the stem, 0 being the
// top and 1 the bottom. It tries every second row, once with the stroke ending at the stem's right
// side and once starting at its left. The strict comparison keeps the first of equal strokes.
ScoredSegment CBeamSlopeSearch::InitialScan(int t, int end) const
{
    const LTRBRect& r = stem.stemRect;
    const int g = S / 3;
    const int from = end == 0 ? r.top - g : r.bottom - t - g - 2;
    const int to = end == 0 ? r.top + g : r.bottom - t + g;
    const int64_t area = int64_t(t) * S;
    ScoredSegment best;
    int64_t bestBlack = -1; // the best's count from a band, -1 none
    for (const int wx0 : {r.right - S, r.left}) {
        const CBeamRowBand* band = ScanBand(end, wx0);
        const bool columnsInPage = wx0 >= 0 && int64_t(wx0) + S <= pageWidth;
        for (int y = from; y < to; y += 2) {
            // The band is used only when both look-ups fall inside it and the stroke lies in the
            // page, so the result equals what Ink gives. Any other probe is counted by Ink below.
            if (band && t > 0 && y >= band->top && y + t < band->top + int(band->prefix.size()) && columnsInPage
                && y >= 0 && int64_t(y) + t <= pageHeight) {
                const int64_t black = band->prefix[size_t(y + t - band->top)] - band->prefix[size_t(y - band->top)];
                // The same limit as ink < 800 but without a division. With S = 12 and t = 4 the
                // area is 48, so 38 black pixels fail (38000 < 38400) and 39 pass.
                if (black * 1000 < 800 * area)
                    continue; // under 800 per mille
                const int ink = int(black * 1000 / area);
                if (ink > best.score) {
                    best = Scored(Make(wx0, y, wx0 + S - 1, y, t), ink);
                    bestBlack = black;
                }
                continue;
            }
            const CLineSegment s = Make(wx0, y, wx0 + S - 1, y, t);
            const int ink = Ink(s);
            if (ink >= 800 && ink > best.score) {
                best = Scored(s, ink);
                bestBlack = -1;
            }
        }
    }
    if (best.None())
        return {};
    // The stroke's ink against the stave lines': the band's count where
    // the page's count of the stroke's bounds would give the same.
    const CLineSegment& s = best.seg;
    const bool counted = bestBlack >= 0 && params.lineSample != 0 && int64_t(s.x1) + 1 <= INT16_MAX
                         && int64_t(s.y0) + s.thickness <= INT16_MAX;
    if (counted) {
        std::vector<int16_t>& buffer = params.GetTransferBuffer(4); // as the page's count leaves it
        buffer.resize(std::max<size_t>(buffer.size(), size_t(std::min(S, t))));
        // The same test as LacksInk, made on the count already at hand; lineSample is known not to
        // be 0 here.
        if (bestBlack * 1000 / params.lineSample < 1600)
            return {};
    } else if (LacksInk(s)) {
        return {};
    }
    return best;
}

// Tilts the flat stroke to the slope with the most ink. The fit runs over twice the stroke's
// columns, away from the stem, since a longer line tells slopes apart better; the result is then
// cut back to the stroke's own columns.
ScoredSegment CBeamSlopeSearch::FitSlope(const ScoredSegment& r, int end) const
{
    const CLineSegment& s = r.seg;
    if (s.x1 <= s.x0)
        return r;
    const int t = s.thickness;
    const int c = (2 * S + 3) / 6;
    const LTRBRect& stemRect = stem.stemRect;
    const int from = end == 0 ? stemRect.top : stemRect.bottom - t - c;
    const int to = end == 0 ? stemRect.top + c : stemRect.bottom - t;
    const int f = 2 * (s.x1 - s.x0 + 1);
    const XYWHRect b = Bounds(s);
    // The side of the stem the stroke lies on, by the middles of both. On the left the right end
    // is held and the line grows leftward, otherwise the left end is held.
    const bool left = b.x + (b.width - 1) / 2 < (stemRect.left + stemRect.right) / 2;
    // Every candidate spans the same columns: their ink from the end's window.
    const int cx0 = left ? s.x1 - f + 1 : s.x0;
    // A window traces a line into an array of 1024 rows, so wider fits go without one and are
    // counted candidate by candidate.
    const CBeamInkWindow* window = f <= 1024 ? EndWindow(end, cx0, f) : nullptr;
    const auto candidate = [&](int y, int rise) {
        // In both forms rise is the right end's row less the left end's. A left candidate
        // therefore starts at y - rise, and the same trace serves both sides.
        return left ? Make(s.x1 - f + 1, y - rise, s.x1, y, t) : Make(s.x0, y, s.x0 + f - 1, y + rise, t);
    };
    // The candidates are taken row by row, slope by slope, the first of
    // the most ink winning. Every candidate of one slope is the same trace
    // moved up or down: the traces of the 40 slopes once, from row 0, and
    // the sums along each slope's trace over every row at once; they are
    // gone through slope by slope, a candidate winning over an equal one
    // of a later row.
    const int rowsTried = to >= from ? (to - from) / 2 + 1 : 0;
    const SlopeTraces& traces = Traces(f);
    const int64_t area = int64_t(t) * f;
    const bool columnsInPage = cx0 >= 0 && int64_t(cx0) + f <= pageWidth;
    const int T = std::max({S / 3, (4 * S + 3) / 6, params.MinBeamThickness()});
    // The rows every thickness of this end asks, at rise 0.
    const int fillFrom = end == 0 ? stemRect.top : stemRect.bottom - T - c;
    const int fillTo = end == 0 ? stemRect.top + c + T : stemRect.bottom;
    int bestInk = -1, bestRow = -1, bestSlope = -1;
    int64_t leastBlack = 0; // below it a count is less ink than the best
    // Going slope by slope, an equal ink must still win on an earlier row, hence the test on j. On
    // the same row the earlier slope stays.
    const auto offer = [&](int j, int k, int ink) {
        if (ink > bestInk || (ink == bestInk && j < bestRow)) {
            if (ink > bestInk)
                leastBlack = (int64_t(ink) * area + 999) / 1000;
            bestInk = ink;
            bestRow = j;
            bestSlope = k;
        }
    };
    int rows = rowsTried; // the rows that may still win
    for (int k = 0; k < kSlopeCount && rows > 0; ++k) {
        const int rise = traces.rises[size_t(k)];
        // The row of the first candidate at the window's first column, which is where the trace
        // starts: the far end of a left candidate, the held end of a right one.
        const int y0 = left ? from - rise : from;
        const int32_t* sums = window && area > 0
                                  ? window->SumsAlong(k, &traces.rows[size_t(k) * size_t(f)], traces.lowest[size_t(k)],
                                                      traces.highest[size_t(k)], y0, y0 + 2 * (rowsTried - 1) + t,
                                                      fillFrom - (left ? rise : 0), fillTo - (left ? rise : 0))
                                  : nullptr;
        if (sums) {
            // InPage of each candidate: its rows run from y + low to y + high.
            const int low = std::min(left ? -rise : rise, 0), high = std::max(left ? -rise : rise, 0);
            // Moves the base so that at[2 * j] belongs to candidate j. Its black is then the
            // summed prefix counts t rows further down less those at its own row.
            const int32_t* at = sums + (y0 - window->Top());
            const bool allInPage =
                columnsInPage && from + low >= 0 && int64_t(from) + 2 * (rows - 1) + high + t <= pageHeight;
            for (int j = 0; j < rows; ++j) {
                const int y = from + 2 * j;
                if (!allInPage && (!columnsInPage || y + low < 0 || int64_t(y) + high + t > pageHeight))
                    continue;
                const int black = at[2 * j + t] - at[2 * j];
                if (black < leastBlack)
                    continue;
                offer(j, k, int(int64_t(black) * 1000 / area));
            }
        } else {
            for (int j = 0; j < rows; ++j)
                offer(j, k, InkIn(*this, window, candidate(from + 2 * j, rise)));
        }
        // Full ink on a row: no later slope wins on it or below it.
        if (bestInk >= 1000)
            rows = bestRow;
    }
    ScoredSegment best = r;
    best.score = -1;
    // When no candidate could be measured the score stays -1, which FindAt turns down. The line is
    // still widened so that the cut below works alike in both cases.
    if (bestInk >= 0) {
        best = Scored(candidate(from + 2 * bestRow, traces.rises[size_t(bestSlope)]), bestInk);
    } else if (left) {
        best.seg.x0 = s.x1 - f + 1;
    } else {
        best.seg.x1 = s.x0 + f - 1;
    }
    if (left) {
        // The row must be taken before the column is moved, because YAt works from the segment's
        // current ends.
        best.seg.y0 = YAt(best.seg, s.x0);
        best.seg.x0 = s.x0;
    } else {
        best.seg.y1 = YAt(best.seg, s.x1);
        best.seg.x1 = s.x1;
    }
    return InPage(best.seg) ? best : r;
}

// Cuts a piece of about two thirds of a spacing from the left or right end of the fitted line,
// keeping its slope: 8 columns for S = 12. Extend starts from it.
ScoredSegment CBeamSlopeSearch::EndProbe(const ScoredSegment& f, int direction) const
{
    const CLineSegment& s = f.seg;
    const int n = (4 * S + 3) / 6;
    const CLineSegment probe = direction > 0 ? Make(s.x1 - n + 1, YAt(s, s.x1 - n + 1), s.x1, s.y1, s.thickness)
                                             : Make(s.x0, s.y0, s.x0 + n - 1, YAt(s, s.x0 + n - 1), s.thickness);
    if (int64_t(probe.thickness) * (probe.x1 - probe.x0 + 1) == 0)
        return {};
    return Scored(probe, Ink(probe));
}

// Walks the probe outward by about half its width at a time. Each step aims along the current line
// and tries m rows up and down, so the walk can follow a beam that bends slightly. It goes on
// while the ink is at least 800 per mille; leaving the page also stops it, as no shift is then
// valid.
ScoredSegment CBeamSlopeSearch::Extend(const ScoredSegment& probe, int end, int direction) const
{
    const int m = std::max((S + 5) / 10, 1);
    // The sign gives the way to go and the size is half the width rounded up: 8 columns give 4, so
    // neighbouring pieces overlap. A step of 0 would never end the loop and is shut out below.
    const int step = direction * ((probe.seg.x1 - probe.seg.x0 + 2) / 2);
    ScoredSegment cur = probe, res;
    std::vector<int> shifted(size_t(2 * m + 1));
    if (probe.score >= 800 && step != 0) {
        for (;;) {
            const CLineSegment& c = cur.seg;
            const int nx0 = c.x0 + step, nx1 = c.x1 + step;
            const int ny0 = YAt(c, nx0), ny1 = YAt(c, nx1);
            ScoredSegment best;
            best.score = 0;
            bool any = false;
            InkOfShifts(Make(nx0, ny0, nx1, ny1, c.thickness), m, shifted);
            for (int i = ny0 - m; i <= ny0 + m; ++i) {
                const CLineSegment cand = Make(nx0, i, nx1, ny1 + i - ny0, c.thickness);
                if (!InPage(cand))
                    continue;
                const int ink = shifted[size_t(i - ny0 + m)];
                // Inks within 10 per mille count as equal. Among those the outermost piece wins,
                // the higher one at the top end and the lower one at the bottom end, so the walk
                // keeps to the beam's outer edge.
                bool take = ink > best.score + 10;
                if (!take && std::abs(ink - best.score) <= 10) {
                    if (!any)
                        take = true;
                    else if (end == 0)
                        take = std::min(cand.y0, cand.y1) < std::min(best.seg.y0, best.seg.y1);
                    else
                        take = std::max(cand.y0, cand.y1) + cand.thickness - 1
                               > std::max(best.seg.y0, best.seg.y1) + best.seg.thickness - 1;
                }
                if (take) {
                    best = Scored(cand, ink);
                    any = true;
                }
            }
            if (any && best.score >= 800) {
                cur = best;
                continue;
            }
            // The beam seems to stop within this piece. The current line is joined to it, so that
            // TrimEnd can look for the exact column inside the joined stretch.
            if (any && best.score > 0) {
                const CLineSegment joined = direction < 0 ? Make(best.seg.x0, best.seg.y0, c.x1, c.y1, c.thickness)
                                                          : Make(c.x0, c.y0, best.seg.x1, best.seg.y1, c.thickness);
                res = Scored(joined, 0);
            } else {
                res = cur;
            }
            break;
        }
    }
    return RefineEnd(probe, cur, res);
}

// Gives inks[d + m] for the shifts d = -m .. m, the same values as Ink on each shifted line, with
// -1 for a shift off the page. The caller sizes inks to 2 * m + 1.
void CBeamSlopeSearch::InkOfShifts(const CLineSegment& s, int m, std::vector<int>& inks) const
{
    const CPageBitmap* bitmap = owner.Bitmap();
    const int columns = s.x1 - s.x0 + 1, h = s.thickness;
    bool inPage = false;
    for (int d = -m; d <= m; ++d)
        inPage = inPage || InPage(Make(s.x0, s.y0 + d, s.x1, s.y1 + d, h));
    // With nothing to gain or no room in the trace array, each shift is counted by itself.
    if (!bitmap || !inPage || columns <= 0 || columns > 1024 || h <= 0) {
        for (int d = -m; d <= m; ++d)
            inks[size_t(d + m)] = Ink(Make(s.x0, s.y0 + d, s.x1, s.y1 + d, h));
        return;
    }
    // A shifted line's rows are the line's shifted (the trace depends on
    // the ends' differences only): one walk down each column gives the ink
    // above rows y - m .. y + m + h, and each shift's count in two look-ups.
    std::vector<int16_t>& buffer = params.GetTransferBuffer(4); // as the counts along one line leave it
    buffer.resize(std::max<size_t>(buffer.size(), size_t(columns)));
    std::array<int, 1024> ys;
    TraceLineYs(s.x0, s.y0, s.x1, s.y1, ys.data(), s.x0);
    // The last shift needs the ink above row y + m + h. With m = 1 and h = 4 there are 7 rows from
    // y - 1 to y + 5, and the shift by -1 is above[4] - above[0], the rows y - 1 to y + 2.
    const int n = 2 * m + h + 1;
    std::vector<int> rows(static_cast<size_t>(n)), above(static_cast<size_t>(n));
    std::vector<int> black(static_cast<size_t>(2 * m + 1), 0);
    for (int x = s.x0; x <= s.x1; ++x) {
        const uint16_t* record = bitmap->ColumnRecord(x);
        if (!record)
            continue;
        const int y = ys[size_t(x - s.x0)];
        for (int r = 0; r < n; ++r)
            rows[size_t(r)] = y - m + r;
        CPageBitmap::InkAboveRows(record, rows.data(), n, above.data());
        for (int d = 0; d <= 2 * m; ++d)
            black[size_t(d)] += above[size_t(d + h)] - above[size_t(d)];
    }
    const int64_t area = int64_t(h) * columns;
    for (int d = -m; d <= m; ++d)
        inks[size_t(d + m)] =
            InPage(Make(s.x0, s.y0 + d, s.x1, s.y1 + d, h)) ? int(int64_t(black[size_t(d + m)]) * 1000 / area) : -1;
}

// Decides what becomes of a finished walk. If no full step succeeded the probe is returned as it
// was, and a joined line in res is not used. Otherwise the probe's mean ink over three columns
// becomes the measure by which TrimEnd cuts res.
ScoredSegment CBeamSlopeSearch::RefineEnd(const ScoredSegment& probe, const ScoredSegment& cur,
                                          const ScoredSegment& res) const
{
    if (Same(cur.seg, probe.seg))
        return probe;
    const CLineSegment& p = probe.seg;
    const int direction = p.x1 < cur.seg.x1 ? 1 : -1;
    int average = 0;
    if (p.x1 - p.x0 + 1 >= 3) {
        CTripleCounts triples(owner.Bitmap(), p, params);
        int64_t sum = 0;
        for (int x = p.x0; x <= p.x1 - 2; ++x)
            sum += triples.Black(x);
        // Starting columns x0 to x1 - 2 make x1 - x0 - 1 triples, 6 for a probe of 8 columns; the
        // width test above keeps this above 0.
        average = int(sum / (p.x1 - p.x0 - 1));
    }
    // Also guards TrimEnd, which divides by the average.
    if (average == 0)
        return cur;
    return TrimEnd(res, average, direction);
}

// Walks from the middle of the line outward and cuts it where three columns hold less than 80 per
// cent of the average. At an average of 12, 10 black pixels go on (833) and 9 stop (750).
ScoredSegment CBeamSlopeSearch::TrimEnd(const ScoredSegment& seg, int average, int direction) const
{
    const CLineSegment& s = seg.seg;
    const XYWHRect b = Bounds(s);
    int x = b.x + (b.width - 1) / 2 - 1;
    CTripleCounts triples(owner.Bitmap(), s, params);
    for (;; x += direction) {
        if (direction > 0 ? x >= s.x1 - 2 : x <= s.x0)
            break;
        const int black = triples.Black(x);
        if (int64_t(black) * 1000 / average < 800)
            break;
    }
    // Moves to the middle column of the triple where the walk stopped. A line over columns 0 to 20
    // that never falls off stops at 18 going right and ends at 19, and going left it stops at 0
    // and begins at 1.
    ++x;
    const CLineSegment out =
        direction > 0 ? Make(s.x0, s.y0, x, YAt(s, x), s.thickness) : Make(x, YAt(s, x), s.x1, s.y1, s.thickness);
    ScoredSegment r;
    r.seg = out;
    r.score = -1;
    return r;
}

// The two ends are walked separately and may have drifted by different amounts, so the result is
// the straight line between their outer ends, not a continuation of the fitted slope.
ScoredSegment CBeamSlopeSearch::ExtendBothWays(const ScoredSegment& f, int end) const
{
    const ScoredSegment a = Extend(EndProbe(f, -1), end, -1);
    const ScoredSegment b = Extend(EndProbe(f, 1), end, 1);
    return Scored(Make(a.seg.x0, a.seg.y0, b.seg.x1, b.seg.y1, (a.seg.thickness + b.seg.thickness) / 2), 0);
}

// Makes sure that the line is the outermost ink: the band of the same thickness just above it at
// the top end, or just below it at the bottom end, must be mostly white. A band that leaves the
// page also fails. The line's real ink replaces the placeholder score here.
ScoredSegment CBeamSlopeSearch::CheckOuterSide(const ScoredSegment& r, int end) const
{
    const CLineSegment& s = r.seg;
    if (!InPage(s))
        return {};
    const int ink = Ink(s);
    const int t = end == 0 ? -s.thickness : s.thickness;
    const CLineSegment band = Make(s.x0, s.y0 + t, s.x1, s.y1 + t, s.thickness);
    if (!InPage(band))
        return {};
    const XYWHRect b = Bounds(band);
    const int xm = b.x + (b.width - 1) / 2, ym = YAt(band, xm);
    // The halves are judged apart so that ink on one side is not averaged away: 600 per mille on
    // one half and 0 on the other would be about 300 over the whole band and pass, but here it is
    // turned down.
    const int outer = std::max(Ink(Make(band.x0, band.y0, xm, ym, band.thickness)),
                               Ink(Make(xm, ym, band.x1, band.y1, band.thickness)));
    if (outer > 400)
        return {};
    ScoredSegment q = Scored(s, ink);
    q.outer = outer;
    return q;
}

// Ranks by ink, then length, then thickness, each deciding only when the one before is close:
// within 100 per mille, then within S columns. With S = 12, inks of 900 and 950 are close, so
// lengths of 40 and 55 decide for the longer. Being close does not carry over from pair to pair,
// so the order of the list can change the result.
ScoredSegment CBeamSlopeSearch::PickBest(const std::vector<ScoredSegment>& list, int S)
{
    if (list.empty())
        return {};
    ScoredSegment best = list.front();
    for (size_t k = 1; k < list.size(); ++k) {
        const ScoredSegment& p = list[k];
        if (p.outer > 400)
            continue;
        if (best.outer > 400) {
            best = p;
            continue;
        }
        const int D = best.score - p.score;
        if (D < -100) {
            best = p;
            continue;
        }
        if (D > 100)
            continue;
        const int L = (best.seg.x1 - best.seg.x0) - (p.seg.x1 - p.seg.x0);
        if (L < -S) {
            best = p;
            continue;
        }
        if (L > S)
            continue;
        if (best.seg.thickness < p.seg.thickness)
            best = p;
    }
    return best;
}

// The chain for one thickness: a flat stroke, its slope, then both extensions. An empty result
// means that a stage failed, or that the line came out shorter than two spacings.
ScoredSegment CBeamSlopeSearch::FindAt(int end, int t) const
{
    const ScoredSegment r = InitialScan(t, end);
    if (r.score < 0)
        return {};
    const ScoredSegment f = FitSlope(r, end);
    if (f.score < 800)
        return {};
    ScoredSegment x = ExtendBothWays(f, end);
    if (x.seg.x1 - x.seg.x0 + 1 < 2 * S)
        return {};
    // 0 only marks the line as found, since SearchEnd takes a negative score as none;
    // CheckOuterSide sets the measured ink.
    x.score = 0;
    return x;
}

ScoredSegment CBeamSlopeSearch::SearchEnd(int end) const
{
    if (S <= 0)
        return {};
    const int c = params.MinBeamThickness();
    const int d = std::max(S / 3, c), e = (4 * S + 3) / 6;
    // From d to e in rounded thirds: S = 12 with a minimum of 3 gives d = 4 and e = 8, so 4, 5, 7
    // and 8. None is above the T for which EndWindow and ScanBand lay out their rows, and a change
    // here must keep that true.
    std::array<int, 4> thicknesses = {d, d + (2 * (e - d) + 3) / 6, d + (4 * (e - d) + 3) / 6, e};
    std::vector<ScoredSegment> list;
    for (int t : thicknesses) {
        // When the minimum is above e the last value would fall below it, so it is raised, and the
        // same thickness may then be tried more than once.
        t = std::max(t, c);
        if (t <= 0)
            continue;
        const ScoredSegment r = FindAt(end, t);
        if (r.score < 0)
            continue;
        const ScoredSegment q = CheckOuterSide(r, end);
        if (!q.None())
            list.push_back(q);
    }
    if (list.empty())
        return {};
    const ScoredSegment best = PickBest(list, S);
    return best.score < 0 ? ScoredSegment{} : best;
}

// Searches both ends and leaves at most one line valid. Both outputs are cleared first, so nothing
// from an earlier run remains when an end finds no beam.
void CBeamSlopeSearch::Run(CStemBeamLine& top, CStemBeamLine& bottom) const
{
    top.Clear();
    bottom.Clear();
    const ScoredSegment r0 = SearchEnd(0), r1 = SearchEnd(1);
    if (r0.score >= 0)
        top.FromSegment(r0.seg, &owner);
    if (r1.score >= 0)
        bottom.FromSegment(r1.seg, &owner);
    if (top.valid && bottom.valid) {
        // With a beam at both ends the longer one stays; at equal lengths the bottom one does.
        if (top.x1 - top.x0 + 1 <= bottom.x1 - bottom.x0 + 1)
            top.Clear();
        else
            bottom.Clear();
    }
}
