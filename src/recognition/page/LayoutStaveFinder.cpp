/*
 * Finds staves by projecting ink onto rows and columns: strips of the page yield thin level
 * pieces, pieces chain into lines, and lines with matching ends gather into groups, a group
 * standing for a stave. Run carries out these steps in a fixed order over the shared m_segments,
 * m_lines and m_groups, with later steps mending what the earlier ones left broken, joined or
 * missing. m_lines and m_groups own their objects, while lines and groups point at one another
 * with plain pointers; destroying one leaves a null slot until Compact closes it. After Run,
 * WriteStaveTable samples the finished groups into stave records.
 */
#include "recognition/page/LayoutStaveFinder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "recognition/page/StaveTable.h"

namespace {

// Slots for Buffer. Profiles taken under one purpose share memory, so two profiles that must be
// readable at the same time need different purposes.
enum BufferPurpose {
    BUF_CONTENT,
    BUF_LINE_BAND,
    BUF_SEGMENT_ROWS,
    BUF_SEGMENT_COLUMNS,
    BUF_TRIM,
    BUF_STRIP_ROWS,
    BUF_BAND_COLUMNS,
    BUF_SINGLE_LINE,
    BUF_EDGES,
    BUF_LOST_LINE
};

// Boxes are half-open, and an inverted box counts as empty too, which lets callers test the raw
// result of Intersect or of a clamp.
bool IsEmpty(const IntRect& r)
{
    return !(r.left < r.right && r.top < r.bottom);
}

// An empty operand is ignored, so a box that starts as {} does not drag the result towards the
// page's origin.
IntRect Union(const IntRect& a, const IntRect& b)
{
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Boxes that do not meet give an inverted box, not a zero one; test the result with IsEmpty before
// measuring it.
IntRect Intersect(const IntRect& a, const IntRect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

int Height(const IntRect& r)
{
    return r.bottom - r.top;
}
int Width(const IntRect& r)
{
    return r.right - r.left;
}

// Gaps between neighbouring lines of a group (lines sorted by centreY).
struct GapStats {
    int lines = 0;
    int minGap = 0;
    int maxGap = 0;
    int largestAt = -1; // index of the line above the largest gap
    int meanSpacing = 0;
};

// Needs the lines sorted by centreY. With fewer than two lines the gaps stay 0 and largestAt stays
// -1. Among equal largest gaps the topmost wins. The mean is rounded: gaps of 10, 11 and 11 sum to
// 32, and (32 + 1) / 3 gives 11.
GapStats Gaps(const CLayoutStaveFinder::TGroup& g)
{
    GapStats s;
    s.lines = int(g.lines.size());
    if (s.lines < 2)
        return s;
    int64_t sum = 0;
    s.minGap = INT_MAX;
    s.maxGap = INT_MIN;
    for (int i = 1; i < s.lines; ++i) {
        int gap = g.lines[size_t(i)]->centreY - g.lines[size_t(i - 1)]->centreY;
        sum += gap;
        s.minGap = std::min(s.minGap, gap);
        if (gap > s.maxGap) {
            s.maxGap = gap;
            s.largestAt = i - 1;
        }
    }
    s.meanSpacing = int((sum + (s.lines - 1) / 2) / (s.lines - 1));
    return s;
}

struct SegmentStats {
    int minTop = INT_MAX;
    int maxBottom = INT_MIN;
};

SegmentStats Stats(const CLayoutStaveFinder::TLine& line)
{
    SegmentStats s;
    for (const IntRect& r : line.segments) {
        s.minTop = std::min(s.minTop, r.top);
        s.maxBottom = std::max(s.maxBottom, r.bottom);
    }
    return s;
}

} // namespace

// The box is cached and worked out again when it is empty, so code that changes segments must
// reset bounds to {} or later calls see the old extent. The reference is to the cache itself: copy
// it before changing the line.
const IntRect& CLayoutStaveFinder::TLine::Bounds()
{
    if (IsEmpty(bounds)) {
        bounds = {};
        for (const IntRect& r : segments)
            bounds = Union(bounds, r);
    }
    return bounds;
}

// The plain mean of the segments' middles, with a wide segment counting no more than a narrow one:
// rows 10..12 and 12..14 give (22 + 26) / 4 = 12. A line without segments keeps its former centre.
void CLayoutStaveFinder::TLine::ComputeCentre()
{
    if (segments.empty())
        return;
    int64_t sum = 0;
    for (const IntRect& r : segments)
        sum += r.top + r.bottom;
    centreY = int32_t(sum / (2 * int64_t(segments.size())));
}

// Appends without sorting, and does not take the line off its former group's list; callers deal
// with that group and call SortLines where order matters. The first line's first segment replaces
// whatever box an emptied group still had.
void CLayoutStaveFinder::TGroup::AddLine(TLine* line)
{
    if (lines.empty() && !line->segments.empty())
        rect = line->segments.front();
    line->group = this;
    lines.push_back(line);
    for (const IntRect& r : line->segments)
        rect = Union(rect, r);
}

void CLayoutStaveFinder::TGroup::SortLines()
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TLine* a, const TLine* b) { return a->centreY < b->centreY; });
}

// Cuts the segments themselves, so what lies outside is lost to the line for good. Lines left with
// nothing leave the group but stay in m_lines. The box becomes exactly the one given, even where
// the lines cover less, and centreY is not worked out again, so gaps measured afterwards still
// rest on the uncut middles.
void CLayoutStaveFinder::TGroup::ClipTo(const IntRect& to)
{
    rect = to;
    std::vector<TLine*> kept;
    for (TLine* line : lines) {
        std::vector<IntRect> segments;
        for (const IntRect& r : line->segments) {
            IntRect c = Intersect(r, to);
            if (!IsEmpty(c))
                segments.push_back(c);
        }
        line->segments = std::move(segments);
        line->bounds = {};
        if (line->segments.empty()) {
            if (line->group == this)
                line->group = nullptr;
        } else {
            kept.push_back(line);
        }
    }
    lines = std::move(kept);
}

CLayoutStaveFinder::CLayoutStaveFinder(const CPageBitmap* bitmap, const uint16_t pageSize[2])
    : m_bitmap(bitmap), m_pageSize(pageSize)
{}

CLayoutStaveFinder::~CLayoutStaveFinder() = default;

// Storage is kept for each purpose and grows but does not shrink. The pointer holds until a larger
// request for the same purpose, and a new profile there overwrites the old values.
int16_t* CLayoutStaveFinder::Buffer(int purpose, int size)
{
    std::vector<int16_t>& buffer = m_buffers[purpose];
    if (buffer.size() < size_t(size))
        buffer.resize(size_t(size));
    return buffer.data();
}

namespace {

struct Prof {
    int min = 0, max = 0, mean = 0, n = 0;
    int16_t* data = nullptr;
    IntRect rect{};
    int At(int i) const { return i >= 0 && i < n ? data[i] : 0; }
};

} // namespace

// The box is expanded twice, so its expression must have no side effects, and an IntRect written
// out in braces needs parentheses around it, as its commas would otherwise split the macro's
// arguments.
#define LAYOUT_PROFILE(rows, r, purpose, out) \
    TakeLayoutProfile(*m_bitmap, m_pageSize, rows, r, Buffer(purpose, ProfileSize(m_pageSize, rows, r)), out)

namespace {

// Limits the exclusive ends to the page size less one, so a profile has no entry for the page's
// last row or column. A box wholly outside the page comes out empty or inverted, which
// TakeLayoutProfile turns away.
IntRect ClampForProfile(const uint16_t* page, IntRect r)
{
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min<int>(r.right, page[0] - 1);
    r.bottom = std::min<int>(r.bottom, page[1] - 1);
    return r;
}

// Must clamp just as TakeLayoutProfile does, since this size is what the buffer gets before the
// bitmap writes into it. It is at least 1, so an empty box still asks for a valid buffer.
int ProfileSize(const uint16_t* page, bool rows, const IntRect& in)
{
    IntRect r = ClampForProfile(page, in);
    return std::max(1, rows ? Height(r) : Width(r));
}

// Fills data with the ink of each row (rows true) or column of the clamped box. For an empty box
// it returns false with n at 0, so that At reads 0 instead of stale buffer contents.
bool TakeLayoutProfile(const CPageBitmap& bitmap, const uint16_t* page, bool rows, const IntRect& in, int16_t* data,
                       Prof& p)
{
    IntRect r = ClampForProfile(page, in);
    p.rect = r;
    p.data = data;
    p.n = 0;
    p.min = p.max = p.mean = 0;
    if (IsEmpty(r))
        return false;
    ShortRect s;
    SetShortRect(s, r.left, r.top, r.right, r.bottom);
    if (rows) {
        bitmap.RowProfile(s, p.min, p.max, p.mean, data);
        p.n = Height(r);
    } else {
        bitmap.ColumnProfile(s, p.min, p.max, p.mean, data);
        p.n = Width(r);
    }
    return true;
}

} // namespace

// Works in two passes. The first walks in from the edges past rows and columns inked over half the
// page or more, such as a dark scan border; the second shrinks the rest to rows and columns with
// more than a trace of ink. Returns false when nothing is left, as on a blank page.
bool CLayoutStaveFinder::FindContentRect()
{
    const int width = m_pageSize[0], height = m_pageSize[1];
    Prof rows, columns;
    IntRect page{0, 0, width - 1, height - 1};
    LAYOUT_PROFILE(true, page, BUF_CONTENT, rows);
    // Stays zero, and so empty, when every row or every column is too dark.
    IntRect c{};
    for (int i = 0; i < rows.n; ++i)
        if (rows.At(i) < width / 2) {
            c.top = i;
            break;
        }
    for (int i = rows.n - 1; i >= 0; --i)
        if (rows.At(i) < width / 2) {
            c.bottom = i + 1;
            break;
        }
    LAYOUT_PROFILE(false, page, BUF_CONTENT, columns);
    for (int i = 0; i < columns.n; ++i)
        if (columns.At(i) < height / 2) {
            c.left = i;
            break;
        }
    for (int i = columns.n - 1; i >= 0; --i)
        if (columns.At(i) < height / 2) {
            c.right = i + 1;
            break;
        }
    if (IsEmpty(c))
        return false;
    // Both ends start at 0, so a box in which no row passes the limit ends up empty and the
    // function fails.
    IntRect shrunk = c;
    shrunk.top = shrunk.bottom = 0;
    LAYOUT_PROFILE(true, c, BUF_CONTENT, rows);
    // Specks do not count as content: a box 3000 rows tall gives a limit of 6, so a row needs at
    // least 7 inked pixels. Small boxes use 3.
    const int h = std::max(3, Height(c) / 500);
    for (int i = 0; i < rows.n; ++i)
        if (rows.At(i) > h) {
            shrunk.top = rows.rect.top + i;
            break;
        }
    for (int i = rows.n - 1; i >= 0; --i)
        if (rows.At(i) > h) {
            shrunk.bottom = rows.rect.top + i + 1;
            break;
        }
    LAYOUT_PROFILE(false, c, BUF_CONTENT, columns);
    const int w = std::max(3, Width(c) / 500);
    shrunk.left = shrunk.right = 0;
    for (int i = 0; i < columns.n; ++i)
        if (columns.At(i) > w) {
            shrunk.left = columns.rect.left + i;
            break;
        }
    for (int i = columns.n - 1; i >= 0; --i)
        if (columns.At(i) > w) {
            shrunk.right = columns.rect.left + i + 1;
            break;
        }
    m_content = shrunk;
    return !IsEmpty(m_content);
}

// Cuts the content into upright strips, finds bands of inked rows in each, and cuts the bands into
// pieces along the columns for ExtractSegments. Within a narrow strip a slightly turned line still
// falls on few rows, where over the whole width it would smear out.
void CLayoutStaveFinder::FindSegments()
{
    const int w = Width(m_content);
    // Neighbouring strips share a quarter of a strip on either side, so a line is not lost at a
    // seam: with content 1600 wide and 16 strips, strip 1 covers columns 75 to 225. The doubled
    // ink is merged or trimmed later, in BuildLines and RegulariseLine.
    const int overlap = (w / m_stripCount) / 4;
    for (int i = 0; i < m_stripCount; ++i) {
        IntRect strip{m_content.left + w * i / m_stripCount, m_content.top, m_content.left + w * (i + 1) / m_stripCount,
                      m_content.bottom};
        if (i > 0)
            strip.left -= overlap;
        if (i < m_stripCount - 1)
            strip.right += overlap;
        Prof rows;
        if (!LAYOUT_PROFILE(true, strip, BUF_STRIP_ROWS, rows))
            continue;
        // The limit sits a quarter of the way from the emptiest row to the mean, and at least 5
        // above the emptiest: a minimum of 0 and a mean of 40 give 10, while a mean of 12 gives 5.
        const int threshold = rows.min + std::max((rows.mean - rows.min) / 4, 5);
        // Bands of line rows; the profile buffer is reused below, so bands
        // are collected first.
        std::vector<IntRect> bands;
        for (int y = 0; y < rows.n;) {
            if (rows.At(y) <= threshold) {
                ++y;
                continue;
            }
            int end = y;
            while (end < rows.n && rows.At(end) > threshold)
                ++end;
            // Two spare pixels on every side keep the ragged edges of a line inside its band; the
            // loop below clamps what then sticks out of the page.
            bands.push_back({rows.rect.left - 2, rows.rect.top + y - 2, rows.rect.right + 2, rows.rect.top + end + 2});
            y = end;
        }
        for (IntRect band : bands) {
            band.left = std::max(band.left, 0);
            band.top = std::max(band.top, 0);
            band.right = std::min<int>(band.right, m_pageSize[0]);
            band.bottom = std::min<int>(band.bottom, m_pageSize[1]);
            Prof columns;
            if (!LAYOUT_PROFILE(false, band, BUF_BAND_COLUMNS, columns))
                continue;
            std::vector<IntRect> pieces;
            int x = 0;
            while (x < columns.n) {
                if (columns.At(x) == 0) {
                    ++x;
                    continue;
                }
                int start = x;
                for (;;) {
                    while (x < columns.n && columns.At(x) > 0)
                        ++x;
                    // Blanks of up to 4 columns are bridged: with ink ending at column 20, x is 21
                    // and columns 21 to 25 are looked at, so ink at 25 continues the piece and ink
                    // first at 26 starts a new one.
                    bool inkAhead = false;
                    for (int k = x; k < std::min(x + 5, columns.n); ++k)
                        if (columns.At(k) > 0)
                            inkAhead = true;
                    if (!inkAhead)
                        break;
                    while (x < columns.n && columns.At(x) == 0)
                        ++x;
                }
                pieces.push_back({columns.rect.left + start, band.top, columns.rect.left + x, band.bottom});
            }
            for (const IntRect& piece : pieces)
                ExtractSegments(piece);
        }
    }
}

// Takes the heavily inked rows of a piece as possible line runs, throws out runs that are part of
// something tall, cuts the others where their thickness jumps, and trims the results to their ink
// before adding them to m_segments.
void CLayoutStaveFinder::ExtractSegments(const IntRect& piece)
{
    Prof rows;
    if (!LAYOUT_PROFILE(true, piece, BUF_SEGMENT_ROWS, rows))
        return;
    const int w = Width(rows.rect);
    // The limit lies between mean and maximum, nearer the mean: a maximum of 90 and a mean of 30
    // give 50. A row without ink is skipped even when the limit rounds down to 0.
    const int t = (rows.max + 2 * rows.mean) / 3;
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < rows.n;) {
        if (rows.At(y) < t || rows.At(y) == 0) {
            ++y;
            continue;
        }
        int end = y;
        while (end < rows.n && rows.At(end) >= t)
            ++end;
        // A run at least as tall as the piece is wide is no level line.
        if (end - y < w)
            runs.push_back({rows.rect.top + y, rows.rect.top + end});
        y = end;
    }
    for (auto [top, bottom] : runs) {
        const int h = bottom - top;
        Prof band;
        if (!LAYOUT_PROFILE(false, (IntRect{rows.rect.left, top - 2 * h - 5, rows.rect.right, bottom + 2 * h + 5}),
                            BUF_LINE_BAND, band))
            continue;
        // Counts columns inked more than three times the run's height in a window reaching 2h + 5
        // rows above and below. For h = 3 that means over 9 inked rows. When nine tenths of the
        // columns, or all but one, are that tall, the run belongs to a solid shape. For a single
        // column the limit is 0, so such a piece is dropped.
        int tall = 0;
        for (int i = 0; i < band.n; ++i)
            tall += band.At(i) > 3 * h;
        if (tall >= std::min(9 * band.n / 10, band.n - 1))
            continue;
        Prof cols;
        if (!LAYOUT_PROFILE(false, (IntRect{rows.rect.left, top - 3, rows.rect.right, bottom + 3}), BUF_SEGMENT_COLUMNS,
                            cols))
            continue;
        std::vector<std::pair<int, int>> found;
        int start = -1;
        // Runs one step past the last column, where a reads 0 and closes a segment still open at
        // the edge.
        for (int i = 0; i <= cols.n; ++i) {
            const int a = i < cols.n ? cols.At(i) : 0;
            if (start >= 0) {
                bool ends = i == cols.n || a == 0;
                if (!ends) {
                    // A jump must exceed 2 pixels and reach a factor of two: 3 against 6 cuts, 2
                    // against 4 does not. The profile includes 3 rows above and below the run, so
                    // a stem or sign crossing the line shows up as such a jump.
                    auto differs = [&](int b) { return std::abs(b - a) > 2 && (a >= 2 * b || b >= 2 * a); };
                    // The column before and the one before that are both compared, which catches a
                    // change spread over two columns. The segment's first column is left out of
                    // the comparison, and thinning below half the run's height counts only from
                    // the sixth column on.
                    ends = (i > start + 2 && differs(cols.At(i - 2))) || (i > start + 1 && differs(cols.At(i - 1)))
                           || (i - start >= 6 && 2 * a < h);
                }
                if (ends) {
                    found.push_back({start, i});
                    start = -1;
                }
            }
            // The column that ended a segment can open the next one at once, so a cut loses no
            // ink.
            if (start < 0 && i < cols.n && a > 0)
                start = i;
        }
        for (auto [l, r] : found) {
            Prof trim;
            IntRect seg{cols.rect.left + l, top, cols.rect.left + r, bottom};
            if (!LAYOUT_PROFILE(true, seg, BUF_TRIM, trim))
                continue;
            int first = -1, last = -1;
            for (int y = 0; y < trim.n; ++y)
                if (trim.At(y) > 0) {
                    if (first < 0)
                        first = y;
                    last = y;
                }
            if (first < 0)
                continue;
            // The segment keeps the rows from its first to its last inked one, so its height tells
            // the real thickness in its own columns; BuildLines derives m_thickness from these
            // heights.
            seg.top = trim.rect.top + first;
            seg.bottom = trim.rect.top + last + 1;
            seg.right = std::min(seg.right, trim.rect.right);
            if (!IsEmpty(seg))
                m_segments.push_back(seg);
        }
    }
}

// Turns m_segments into m_lines: merges touching pieces of equal rows, measures the usual
// thickness, slices tall pieces, chains, parts lines that took in two rows, joins broken ones and
// drops short ones. The order matters, as chaining and all later steps use m_thickness.
void CLayoutStaveFinder::BuildLines()
{
    auto byLeft = [](const IntRect& a, const IntRect& b) { return a.left < b.left; };
    std::stable_sort(m_segments.begin(), m_segments.end(), byLeft);
    // Segments of the same rows that touch are one.
    {
        // The segments are already sorted by left end, so each list of indices runs from left to
        // right, and one sweep comparing with the last kept piece is enough.
        std::map<std::pair<int, int>, std::vector<size_t>> sameRows;
        for (size_t i = 0; i < m_segments.size(); ++i)
            sameRows[{m_segments[i].top, m_segments[i].bottom}].push_back(i);
        std::vector<bool> removed(m_segments.size(), false);
        for (auto& [key, indices] : sameRows) {
            size_t keep = indices[0];
            for (size_t k = 1; k < indices.size(); ++k) {
                IntRect& kept = m_segments[keep];
                const IntRect& next = m_segments[indices[k]];
                if (next.left <= kept.right) {
                    kept.right = std::max(kept.right, next.right);
                    removed[indices[k]] = true;
                } else {
                    keep = indices[k];
                }
            }
        }
        std::vector<IntRect> merged;
        for (size_t i = 0; i < m_segments.size(); ++i)
            if (!removed[i])
                merged.push_back(m_segments[i]);
        m_segments = std::move(merged);
    }
    double weighted = 0, widths = 0;
    for (const IntRect& r : m_segments) {
        weighted += double(Height(r)) * Width(r);
        widths += Width(r);
    }
    // The mean height weighted by width, so short blobs count for little: 100 columns 2 high and
    // 10 columns 13 high give 330 / 110 = 3.
    m_thickness = widths > 0 ? weighted / widths : 0.0;
    const int slice = 2 * int(std::ceil(m_thickness));
    // The bound is fixed before slices are appended, so a slice is not cut again. r is a copy
    // because push_back may move the array.
    const size_t original = m_segments.size();
    for (size_t i = 0; i < original; ++i) {
        IntRect r = m_segments[i];
        const int h = Height(r);
        if (slice <= 0 || h <= 4 * m_thickness)
            continue;
        // A tall piece is cut into level slices, so that one lying in a line's path can chain with
        // it. With a thickness of 3 a slice is 6 rows; a piece 20 tall gives k = 3 and the slices
        // 0..6, 6..13 and 13..20.
        const int k = h / slice;
        if (k <= 1)
            continue;
        for (int j = 0; j < k; ++j) {
            IntRect part{r.left, r.top + j * h / k, r.right, r.top + (j + 1) * h / k};
            if (j == 0)
                m_segments[i] = part;
            else
                m_segments.push_back(part);
        }
    }
    // The slices went to the end of the list, and ChainSegments relies on left ends that do not
    // decrease.
    std::stable_sort(m_segments.begin(), m_segments.end(), byLeft);
    ChainSegments();
    SplitLinesOfTwoRows();
    JoinBrokenLines();
    // Tested after the joining, so stretches of a broken line count with their joined width.
    // DestroyLine empties the slot without erasing it, which keeps this loop valid.
    const int minimum = m_pageSize[0] / 10;
    for (auto& line : m_lines)
        if (line && line->Width() < minimum)
            DestroyLine(line.get());
    Compact();
}

void CLayoutStaveFinder::SplitLinesOfTwoRows()
{
    // A line is straight: off the straight path through its pieces' middles
    // its thin pieces keep within its thickness. Thin pieces that fall apart
    // into two rows, each long, a clear gap between them, are two lines of
    // a stave that the chaining joined where a sign or a speck bridged them;
    // the taller pieces (signs across the lines) go with the nearer row.
    const double thickness = std::max(1.0, m_thickness);
    const double gap = std::max(3.0, 1.5 * thickness);
    const int shortest = Width(m_content) / 32;
    // Lines split off are appended and not looked at again. The reference to the current line
    // survives the growth because m_lines holds pointers.
    const size_t count = m_lines.size();
    for (size_t li = 0; li < count; ++li) {
        TLine& line = *m_lines[li];
        const auto& s = line.segments;
        // Too few pieces, or a box too low to hold two rows, cannot be judged: a thickness of 3
        // gives a gap of 4.5, so the box must be at least 9 rows tall.
        if (s.size() < 6 || Height(line.Bounds()) < 2 * gap)
            continue;
        auto thin = [&](const IntRect& r) { return Height(r) <= 1.5 * thickness + 1; };
        // Least squares through the thin middles, each piece weighted by its width.
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const IntRect& r : s) {
            if (!thin(r))
                continue;
            const double w = Width(r), x = (r.left + r.right) / 2.0, y = (r.top + r.bottom) / 2.0;
            sw += w, sx += w * x, sy += w * y, sxx += w * x * x, sxy += w * x * y;
        }
        if (sw <= 0)
            continue;
        // The determinant is 0 when the middles share one x; the path is then taken as level
        // instead of dividing by 0.
        const double d = sw * sxx - sx * sx;
        const double slope = std::fabs(d) > 1e-9 ? (sw * sxy - sx * sy) / d : 0.0;
        const double base = (sy - slope * sx) / sw;
        auto offPath = [&](const IntRect& r) {
            return (r.top + r.bottom) / 2.0 - (base + slope * (r.left + r.right) / 2.0);
        };
        std::vector<std::pair<double, int>> off;
        for (const IntRect& r : s)
            if (thin(r))
                off.push_back({offPath(r), Width(r)});
        std::sort(off.begin(), off.end());
        // With the distances from the path sorted, the widest step between neighbours is where the
        // rows part: -5, -4.8, 4.9 and 5 give a step of 9.7 and cut = 2, the index of the first
        // piece of the lower row.
        size_t cut = 0;
        double widest = 0;
        for (size_t i = 1; i < off.size(); ++i)
            if (off[i].first - off[i - 1].first > widest)
                widest = off[i].first - off[i - 1].first, cut = i;
        if (widest <= gap)
            continue;
        int upperWidth = 0, lowerWidth = 0;
        double upperSum = 0, lowerSum = 0;
        for (size_t i = 0; i < off.size(); ++i) {
            (i >= cut ? lowerWidth : upperWidth) += off[i].second;
            (i >= cut ? lowerSum : upperSum) += off[i].first * off[i].second;
        }
        // Both rows need a thirty-second of the content's width in thin pieces; a few stray ones
        // beside a good line do not make a second line.
        if (upperWidth < shortest || lowerWidth < shortest)
            continue;
        // The border is halfway between the two rows' mean distances, weighted by width. It also
        // sorts the tall pieces, which took no part in finding the rows.
        const double between = (upperSum / upperWidth + lowerSum / lowerWidth) / 2;
        auto second = std::make_unique<TLine>();
        std::vector<IntRect> kept;
        for (const IntRect& r : s)
            (offPath(r) > between ? second->segments : kept).push_back(r);
        // s refers to line.segments, so both lists are finished before this replaces it. Pieces
        // keep their order from left to right in both lines.
        line.segments = std::move(kept);
        line.bounds = {};
        line.ComputeCentre();
        second->ComputeCentre();
        m_lines.push_back(std::move(second));
    }
}

// Takes the segments from left to right and adds each to the line whose piece fits best, or starts
// a new line. A greedy pass: a choice made is not undone here, and SplitLinesOfTwoRows and
// JoinBrokenLines mend wrong or missed joins.
void CLayoutStaveFinder::ChainSegments()
{
    // Candidates are looked up in bands of rows; a segment can only join a
    // line whose segment lies within one row of it vertically.
    constexpr int kBand = 8;
    int tallest = 1;
    for (const IntRect& r : m_segments)
        tallest = std::max(tallest, Height(r));
    // The widest gap that the test below can accept, since f is at most 20 and g at most the
    // larger of 2 and the tallest height. A piece ending further left than this can no longer be
    // joined.
    const int reach = 20 * std::max(2, tallest);
    const int bands = m_pageSize[1] / kBand + 2;
    struct Entry {
        int line;
        int segment;
    };
    std::vector<std::vector<Entry>> index{size_t(bands)};
    std::vector<size_t> compactedAt(size_t(bands), 0);
    const int r = int(std::lround(m_thickness));
    auto bandOf = [&](int y) { return std::clamp(y / kBand, 0, bands - 1); };
    for (const IntRect& s : m_segments) {
        const int hs = Height(s);
        bool found = false;
        double bestScore = 0;
        int bestHeightDiff = 0, bestLine = 0, bestSegment = 0;
        // The range of bands matches the one-row tolerance below: a piece ending one row above s
        // has its last row at s.top - 2. A piece lying in two bands may be met twice, which
        // changes nothing, as it is not better than itself.
        for (int b = bandOf(s.top - 2); b <= bandOf(s.bottom + 1); ++b) {
            std::vector<Entry>& bucket = index[size_t(b)];
            // Out-of-reach entries are cleared only once the band has doubled since the last
            // clearing, plus 32, which keeps the cost of clearing small. It is sound because later
            // segments start no further left than s.
            if (bucket.size() > 2 * compactedAt[size_t(b)] + 32) {
                bucket.erase(std::remove_if(bucket.begin(), bucket.end(),
                                            [&](const Entry& e) {
                                                return m_lines[size_t(e.line)]->segments[size_t(e.segment)].right
                                                           + reach
                                                       <= s.left;
                                            }),
                             bucket.end());
                compactedAt[size_t(b)] = bucket.size();
            }
            for (const Entry& e : bucket) {
                const IntRect& t = m_lines[size_t(e.line)]->segments[size_t(e.segment)];
                if (s.top - t.bottom > 1 || t.top - s.bottom > 1 || s.left < t.left)
                    continue;
                const int ht = Height(t);
                const int g = std::max(2, std::min(hs, ht));
                // Pieces whose upper and lower edges both agree within a row may bridge a much
                // longer gap: two pieces 3 tall join across less than 60 columns when level with
                // each other, and across less than 24 otherwise.
                const int f = std::abs(t.top - s.top) <= 1 && std::abs(t.bottom - s.bottom) <= 1 ? 20 : 8;
                if (s.left - t.right >= f * g)
                    continue;
                auto smaller = [](int a, int b) { return std::abs(a) <= std::abs(b) ? a : b; };
                const int d1 = smaller(t.top - s.top, t.bottom - s.bottom);
                const int d2 = smaller(t.bottom - s.top, t.top - s.bottom);
                const double c = std::min(std::abs(d1), 2 * std::abs(d2));
                // Averages the distance of the middles with the mismatch of the edges. Rows 10..13
                // against 11..14: the edges differ by 1, the middles by 1, so the score is 1, well
                // within the limit of 3 + 1.
                const double score = (std::fabs((t.top + t.bottom) / 2.0 - (s.top + s.bottom) / 2.0) + c) / 2;
                if (score > std::min(hs, ht) + 1)
                    continue;
                const int heightDiff = std::abs(ht - hs);
                // Found order: lines in list order, each from its last segment.
                bool better = !found || score < bestScore
                              || (score == bestScore
                                  && (heightDiff < bestHeightDiff
                                      || (heightDiff == bestHeightDiff
                                          && (e.line < bestLine || (e.line == bestLine && e.segment > bestSegment)))));
                if (better) {
                    found = true;
                    bestScore = score;
                    bestHeightDiff = heightDiff;
                    bestLine = e.line;
                    bestSegment = e.segment;
                }
            }
        }
        int line;
        if (found) {
            // Entries hold indices, not pointers, so they stay right while m_lines and the segment
            // lists grow.
            line = bestLine;
        } else if (hs <= 2 * r + 1 && 4 * hs < Width(s)) {
            line = int(m_lines.size());
            m_lines.push_back(std::make_unique<TLine>());
        } else {
            // A piece that fits no line and is too thick or too short to start one goes into no
            // line. With r = 3 a starter may be up to 7 tall and must be more than four times as
            // wide as tall.
            continue;
        }
        TLine& target = *m_lines[size_t(line)];
        target.segments.push_back(s);
        target.bounds = Union(target.bounds, s);
        const int segment = int(target.segments.size()) - 1;
        for (int b = bandOf(s.top); b <= bandOf(s.bottom - 1); ++b)
            index[size_t(b)].push_back({line, segment});
    }
    for (auto& line : m_lines)
        line->ComputeCentre();
}

namespace {

int MiddleY(const IntRect& r)
{
    return (r.top + r.bottom) / 2;
}

} // namespace

void CLayoutStaveFinder::JoinBrokenLines()
{
    // Pieces of a line a light scan broke into stretches of dots: each a
    // thirty-second of the content's width at least (longer than a ledger
    // line) and level (no slanting beam), a quarter of it apart at most, at
    // the same height.
    const int shortest = Width(m_content) / 32, widest = Width(m_content) / 4;
    // About one line thickness, and at least 2, used for height, overlap and shared ends alike.
    const int tolerance = std::max(2, int(std::lround(m_thickness)));
    std::vector<TLine*> pieces;
    for (auto& line : m_lines)
        if (line && !line->segments.empty() && line->Width() >= shortest && Height(line->Bounds()) <= 2 * tolerance)
            pieces.push_back(line.get());
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](TLine* a, TLine* b) { return a->Bounds().left < b->Bounds().left; });
    // A gap where several lines near by end together parts two staves side
    // by side, no break.
    auto sharedEnd = [&](TLine* line, bool right) {
        const IntRect b = line->Bounds();
        const int x = right ? b.right : b.left, reach = 40 * tolerance;
        int together = 0;
        for (TLine* other : pieces) {
            if (!other || other == line)
                continue;
            const IntRect o = other->Bounds();
            const int end = right ? o.right : o.left;
            together += std::abs(end - x) <= 2 * tolerance && std::abs(other->centreY - line->centreY) <= reach;
        }
        // Two other pieces must end within twice the tolerance of this end and lie within 40
        // tolerances in height. With a tolerance of 3 that is 6 columns and 120 rows.
        return together >= 2;
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        TLine* line = pieces[i];
        // Goes on from the joined line's new right end until nothing fits, so a line in many
        // stretches is rebuilt in one go. Bounds and the end's height are read afresh because
        // JoinLines changes both.
        while (line) {
            const IntRect b = line->Bounds();
            const int endY = MiddleY(line->segments.back());
            size_t best = pieces.size();
            int bestGap = 0;
            for (size_t j = 0; j < pieces.size(); ++j) {
                TLine* next = pieces[j];
                if (!next || next == line)
                    continue;
                // May be slightly negative: pieces overlapping by up to the tolerance still count
                // as following one another.
                const int gap = next->Bounds().left - b.right;
                // Both where they meet and on the whole: a piece that bends
                // onto a beam or a ledger line leads to the next line's row.
                if (gap < -tolerance || gap > widest || std::abs(MiddleY(next->segments.front()) - endY) > tolerance
                    || std::abs(next->centreY - line->centreY) > tolerance)
                    continue;
                if (best == pieces.size() || gap < bestGap) {
                    best = j;
                    bestGap = gap;
                }
            }
            // Only the nearest piece is considered. If its end or this one is shared with other
            // lines, the search stops instead of reaching past it.
            if (best == pieces.size() || sharedEnd(line, true) || sharedEnd(pieces[best], false))
                break;
            JoinLines(*line, *pieces[best]);
            // GroupLines and EndsMeet read this mark: a line pieced together is not matched by its
            // ends alone, and may join a group while one of its ends is missing.
            line->joined = true;
            DestroyLine(pieces[best]);
            // The destroyed line must also leave this list, or later turns of the loops would
            // follow a dead pointer.
            pieces[best] = nullptr;
        }
    }
    Compact();
}

// Puts a line's segments in order from left to right, removes those lying within others, strips
// upright slices from the ends and splits overlaps. JoinLines calls it on lists simply placed one
// after the other. If nothing would remain, the old segments stay.
void CLayoutStaveFinder::RegulariseLine(TLine& line)
{
    std::vector<IntRect> s = line.segments;
    std::stable_sort(s.begin(), s.end(), [](const IntRect& a, const IntRect& b) { return a.left < b.left; });
    // Settles the front of the list first: of two segments over the same columns the thinner
    // stays, and one lying within the other's columns goes.
    while (s.size() >= 2) {
        const IntRect &g = s[0], &m = s[1];
        if (g.left == m.left && g.right == m.right)
            s.erase(s.begin() + (Height(m) >= Height(g) ? 1 : 0));
        else if (m.left >= g.left && m.right <= g.right)
            s.erase(s.begin() + 1);
        else if (g.left == m.left && g.right <= m.right)
            s.erase(s.begin());
        else
            break;
    }
    // After this no segment ends at or before its predecessor's end, so cutting a neighbour's
    // overlap below leaves the right-hand one with some width.
    for (size_t i = 1; i < s.size();) {
        if (s[i].left >= s[i - 1].left && s[i].right <= s[i - 1].right)
            s.erase(s.begin() + long(i));
        else
            ++i;
    }
    // An end piece no wider than tall is a slice of a barline or stem the
    // chaining took on, no part of the line: it would bend the line's end.
    while (s.size() >= 2 && Width(s.back()) <= Height(s.back()))
        s.pop_back();
    while (s.size() >= 2 && Width(s.front()) <= Height(s.front()))
        s.erase(s.begin());
    std::vector<IntRect> rebuilt;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        IntRect& g = s[i];
        IntRect& m = s[i + 1];
        // Segments 0..100 at rows 10..12 and 90..200 at rows 12..14 become 0..90, a bridge 90..100
        // at rows 11..13, and 100..200. A third segment reaching into the same columns can turn g
        // inside out, hence the tests for empty boxes.
        if (m.left < g.right) {
            // The overlap becomes a segment of its own at the mean height.
            IntRect bridge{m.left, (g.top + m.top) / 2, g.right, (g.bottom + m.bottom) / 2};
            const int formerRight = g.right;
            g.right = m.left;
            m.left = formerRight;
            if (!IsEmpty(g))
                rebuilt.push_back(g);
            if (!IsEmpty(bridge))
                rebuilt.push_back(bridge);
        } else {
            rebuilt.push_back(g);
        }
    }
    if (!s.empty() && !IsEmpty(s.back()))
        rebuilt.push_back(s.back());
    if (!rebuilt.empty())
        line.segments = std::move(rebuilt);
    // The centre is a mean over segments, so a changed list needs a new centre as well as a new
    // box.
    line.bounds = {};
    line.ComputeCentre();
}

// The pointer stays good while m_groups grows or is compacted, until DestroyGroup is called on it.
CLayoutStaveFinder::TGroup* CLayoutStaveFinder::NewGroup()
{
    m_groups.push_back(std::make_unique<TGroup>());
    return m_groups.back().get();
}

// Frees the group but not its lines, which stay in m_lines for later steps to pick up. A line may
// already have moved to another group while still listed here, as in FillLargestGap, so its
// pointer is cleared only if it still names this group.
void CLayoutStaveFinder::DestroyGroup(TGroup* group)
{
    if (!group)
        return;
    for (TLine* line : group->lines)
        if (line->group == group)
            line->group = nullptr;
    for (auto& g : m_groups)
        if (g.get() == group)
            g.reset();
}

// Takes the line off its group's list first, so the group is not left with a dead pointer. The
// group's box does not shrink, and a group emptied this way remains; FindLineFor therefore
// destroys such a group beforehand.
void CLayoutStaveFinder::DestroyLine(TLine* line)
{
    if (!line)
        return;
    if (line->group) {
        auto& lines = line->group->lines;
        lines.erase(std::remove(lines.begin(), lines.end(), line), lines.end());
    }
    for (auto& l : m_lines)
        if (l.get() == line)
            l.reset();
}

// Closes the slots left by DestroyLine and DestroyGroup. Indices into either list change, while
// pointers to the remaining objects stay good.
void CLayoutStaveFinder::Compact()
{
    m_lines.erase(std::remove(m_lines.begin(), m_lines.end(), nullptr), m_lines.end());
    m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), nullptr), m_groups.end());
}

// Expects into to be the left-hand line. Pieces of from that end before into's right end are
// skipped, the others copied: with into ending at 500, a piece 450..490 is dropped and one
// 495..600 is added, its overlap left to RegulariseLine. The caller must destroy from afterwards.
void CLayoutStaveFinder::JoinLines(TLine& into, TLine& from)
{
    const int reach = into.Bounds().right;
    size_t k = 0;
    while (k < from.segments.size() && from.segments[k].right < reach)
        ++k;
    into.segments.insert(into.segments.end(), from.segments.begin() + long(k), from.segments.end());
    into.bounds = {};
    RegulariseLine(into);
}

// Reads the last line of each group as its lowest, which rests on GroupLines handing out lines
// from top to bottom.
CLayoutStaveFinder::TGroup* CLayoutStaveFinder::GroupOfLineAbove() const
{
    TGroup* above = nullptr;
    for (const auto& g : m_groups)
        if (g && !g->lines.empty() && (!above || g->lines.back()->centreY > above->lines.back()->centreY))
            above = g.get();
    return above;
}

// Ends may differ by a tenth of the shorter width plus 1, and the lines may lie a twentieth of it
// apart: for 2000 columns, 201 columns and 100 rows. A line joined from stretches fails here and
// goes on to the tests against the group's box.
bool CLayoutStaveFinder::EndsMeet(TLine& line, TLine& above)
{
    const IntRect a = line.Bounds(), b = above.Bounds();
    const int shorter = std::min(Width(a), Width(b)), q = shorter / 10 + 1;
    return !line.joined && !above.joined && std::abs(a.left - b.left) <= q && std::abs(a.right - b.right) <= q
           && 20 * std::abs(line.centreY - above.centreY) <= shorter;
}

// Goes through the lines from top to bottom and puts each into a group by its ends: those of the
// line just above, then both ends of a group's box, then one end with the rest supplied by a
// second line. What fits nowhere starts a new group.
void CLayoutStaveFinder::GroupLines()
{
    for (auto& line : m_lines)
        line->ComputeCentre();
    std::stable_sort(m_lines.begin(), m_lines.end(),
                     [](const auto& a, const auto& b) { return a->centreY < b->centreY; });
    for (size_t li = 0; li < m_lines.size(); ++li) {
        TLine* l = m_lines[li].get();
        if (!l || l->group)
            continue;
        // A group's box spans every stave it holds, its ends the most ragged
        // of all their lines (a turned scan's ends wander), and the first
        // group that fits is taken: a line whose ends meet those of the line
        // just above it, its group's last, goes with it first.
        if (TGroup* above = GroupOfLineAbove(); above && EndsMeet(*l, *above->lines.back())) {
            above->AddLine(l);
            continue;
        }
        bool taken = false;
        for (auto& gp : m_groups) {
            TGroup* g = gp.get();
            if (!g)
                continue;
            const IntRect lb = l->Bounds();
            const int dTop = g->rect.top - lb.bottom, dBottom = g->rect.bottom - lb.top;
            const int d = std::abs(dTop) < std::abs(dBottom) ? dTop : dBottom;
            if (!(int64_t(100) * Height(lb) >= std::abs(d)))
                continue;
            // A twentieth of the narrower of the two widths, plus 1, so a short line must match
            // more closely.
            const int q = std::min(Width(lb) / 20 + 1, Width(g->rect) / 20 + 1);
            const bool leftNear = std::abs(lb.left - g->rect.left) <= q;
            const bool rightNear = std::abs(lb.right - g->rect.right) <= q;
            if (leftNear && rightNear) {
                g->AddLine(l);
                taken = true;
                break;
            }
            auto overlapsVertically = [](TLine& a, TLine& b) {
                SegmentStats sa = Stats(a), sb = Stats(b);
                return sb.minTop <= sa.maxBottom + 2 && sa.minTop <= sb.maxBottom + 2;
            };
            if (leftNear || rightNear) {
                // A broken line: the part that reaches the group's other end.
                TLine* partner = nullptr;
                for (auto& mp : m_lines) {
                    TLine* m = mp.get();
                    if (!m || m == l || m->group)
                        continue;
                    const IntRect mb = m->Bounds();
                    // The partner must reach the group's other end but not the end this line
                    // already has, and the two must meet or overlap in columns; otherwise it would
                    // be a full line of its own, or leave a gap.
                    const bool fits = leftNear ? std::abs(mb.right - g->rect.right) <= q
                                                     && std::abs(mb.left - g->rect.left) > q && lb.right >= mb.left
                                               : std::abs(mb.left - g->rect.left) <= q
                                                     && std::abs(mb.right - g->rect.right) > q && mb.right >= lb.left;
                    if (fits && overlapsVertically(*l, *m)) {
                        partner = m;
                        break;
                    }
                }
                if (!partner) {
                    // A line joined from stretches whose other end a light
                    // scan broke away still spans three quarters of the group.
                    const int shared = std::min(lb.right, g->rect.right) - std::max(lb.left, g->rect.left);
                    if (!l->joined || 4 * shared < 3 * Width(g->rect))
                        continue;
                    g->AddLine(l);
                    taken = true;
                    break;
                }
                // JoinLines adds pieces on the right, so the part at the group's left end is the
                // one kept, whichever of the two the loop was on.
                TLine* keep = leftNear ? l : partner;
                TLine* gone = leftNear ? partner : l;
                JoinLines(*keep, *gone);
                g->AddLine(keep);
                DestroyLine(gone);
                taken = true;
                break;
            }
        }
        // The slot is empty when l was the part joined into its partner; the partner then has a
        // group, so the outer loop passes over it later.
        if (!taken && m_lines[li])
            NewGroup()->AddLine(l);
    }
    Compact();
}

// Groups of seven lines or more, or with a gap three times the smallest, are cut at the largest
// gap. Ten lines with gaps 10, 10, 10, 10, 60, 10, 10, 10, 10 cut after index 4 into two groups of
// five. New groups go to the end of the list, so this loop reaches them and cuts again if needed.
void CLayoutStaveFinder::SplitGroups()
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        TGroup* g = m_groups[i].get();
        if (!g || g->lines.size() < 3)
            continue;
        GapStats s = Gaps(*g);
        if (!(s.lines >= 7 || s.maxGap >= 3 * s.minGap))
            continue;
        // Copied because DestroyGroup frees the group that owns the list.
        std::vector<TLine*> lines = g->lines;
        DestroyGroup(g);
        TGroup* upper = NewGroup();
        TGroup* lower = NewGroup();
        for (size_t k = 0; k < lines.size(); ++k)
            (int(k) <= s.largestAt ? upper : lower)->AddLine(lines[k]);
    }
    Compact();
}

// Uses the groups of five lines or more as a measure for the others: small groups must match them
// in extent, and groups spaced far wider than usual are dissolved. Returns false, with nothing
// changed, when there is no group of five. Lines of dropped groups stay in m_lines, free for
// CompleteGroups.
bool CLayoutStaveFinder::FilterGroups()
{
    int minLeft = INT_MAX, maxRight = INT_MIN;
    for (auto& g : m_groups)
        if (g && g->lines.size() >= 5) {
            minLeft = std::min(minLeft, g->rect.left);
            maxRight = std::max(maxRight, g->rect.right);
        }
    if (minLeft == INT_MAX)
        return false;
    const int r = (maxRight - minLeft) / 20 + 1;
    std::vector<TGroup*> doomed;
    for (auto& g : m_groups) {
        if (!g || g->lines.size() >= 5)
            continue;
        // A small group stays if its ends match the overall extent of the large groups, or those
        // of one large group; the second case covers staves narrower than the page's widest.
        bool keep = std::abs(g->rect.left - minLeft) < r && std::abs(g->rect.right - maxRight) < r;
        for (auto& big : m_groups)
            if (!keep && big && big->lines.size() >= 5 && std::abs(big->rect.left - g->rect.left) < r
                && std::abs(big->rect.right - g->rect.right) < r)
                keep = true;
        if (!keep)
            doomed.push_back(g.get());
    }
    for (TGroup* g : doomed)
        DestroyGroup(g);
    Compact();
    struct Cluster {
        int key, count, mean;
    };
    std::vector<Cluster> clusters;
    int64_t total = 0;
    int values = 0;
    for (auto& g : m_groups) {
        if (g->lines.size() < 2)
            continue;
        const int v = Gaps(*g).meanSpacing;
        total += v;
        ++values;
        bool joined = false;
        // A value joins the first cluster whose key, its first member, is within a third: key 12
        // takes 8 to 16. The key stays fixed while the mean follows the members.
        for (Cluster& c : clusters)
            if (3 * std::abs(v - c.key) <= c.key) {
                c.mean = (c.mean * c.count + v) / (c.count + 1);
                ++c.count;
                joined = true;
                break;
            }
        if (!joined)
            clusters.push_back({v, 1, v});
    }
    if (values == 0)
        return true;
    // The smallest mean shared by at least two groups, because groups missing inner lines push the
    // spacing up. With no such cluster the mean over the groups stands in.
    int reference = -1;
    for (const Cluster& c : clusters)
        if (c.count >= 2 && (reference < 0 || c.mean < reference))
            reference = c.mean;
    if (reference < 0)
        reference = int(total / values);
    std::vector<TGroup*> wide;
    for (auto& g : m_groups)
        if (g->lines.size() >= 2 && Gaps(*g).meanSpacing > 4 * reference)
            wide.push_back(g.get());
    for (TGroup* g : wide) {
        std::vector<TLine*> lines = g->lines;
        DestroyGroup(g);
        // Two lines more than four spacings apart are two separate single lines, so each gets its
        // own group; lines of larger dissolved groups are left without one.
        if (lines.size() == 2)
            for (TLine* line : lines)
                NewGroup()->AddLine(line);
    }
    Compact();
    return true;
}

// Looks for a line near row y, closer than e, with its centre strictly between lo and hi, among
// lines without a group or alone in theirs. First single lines are tried, with at least one end
// within d of the wanted extent, then pairs that cover it together. Null when neither is found.
CLayoutStaveFinder::TLine* CLayoutStaveFinder::FindLineFor(int left, int right, int y, int d, int e, int lo, int hi)
{
    auto free = [](TLine* l) { return l && (!l->group || l->group->lines.size() == 1); };
    TLine* best = nullptr;
    int bestDistance = 0;
    for (auto& lp : m_lines) {
        TLine* l = lp.get();
        if (!free(l) || !(l->centreY > lo && l->centreY < hi))
            continue;
        const IntRect b = l->Bounds();
        if (std::abs(b.left - left) >= d && std::abs(b.right - right) >= d)
            continue;
        // A line whose width is off by d or more passes only if it starts left of the wanted
        // extent.
        if (std::abs(Width(b) - (right - left)) >= d && b.left >= left)
            continue;
        const int distance = std::abs(l->centreY - y);
        if (distance < e && (!best || distance < bestDistance)) {
            best = l;
            bestDistance = distance;
        }
    }
    if (best)
        return best;
    TLine *u = nullptr, *v = nullptr;
    for (auto& up : m_lines) {
        TLine* a = up.get();
        if (!free(a) || !(a->centreY > lo && a->centreY < hi) || std::abs(a->Bounds().left - left) >= d)
            continue;
        for (auto& vp : m_lines) {
            TLine* b = vp.get();
            if (!free(b) || b == a || !(b->centreY > lo && b->centreY < hi) || std::abs(b->Bounds().right - right) >= d)
                continue;
            const IntRect ab = a->Bounds(), bb = b->Bounds();
            // The left part must end before the right part begins, with less than 3d between them;
            // overlapping parts are not paired.
            if (!(ab.right < bb.left) || bb.left - ab.right >= 3 * d)
                continue;
            const int distance = std::abs((a->centreY + b->centreY) / 2 - y);
            if (distance < e && (!u || distance < bestDistance)) {
                u = a;
                v = b;
                bestDistance = distance;
            }
        }
    }
    if (!u)
        return nullptr;
    // The pair is joined here for good, before the caller decides whether to keep the result. The
    // right part's own group goes first, since it would otherwise stay behind empty.
    JoinLines(*u, *v);
    if (v->group && v->group->lines.size() == 1)
        DestroyGroup(v->group);
    DestroyLine(v);
    return u;
}

// Tries a line in the middle of the group's largest gap and keeps it only if the gaps come out
// even. For lines at 100 and 120 it looks for a centre less than 5 rows from 110. Returns true
// when a line was added.
bool CLayoutStaveFinder::FillLargestGap(TGroup& g)
{
    GapStats s = Gaps(g);
    if (s.largestAt < 0)
        return false;
    const int y1 = g.lines[size_t(s.largestAt)]->centreY, y2 = g.lines[size_t(s.largestAt + 1)]->centreY;
    TLine* line = FindLineFor(g.rect.left, g.rect.right, (y1 + y2) / 2, Width(g.rect) / 10, (y2 - y1) / 4, y1, y2);
    if (!line)
        return false;
    // ClipTo cuts segments away for good, so the whole line is saved for putting back. Clipping to
    // the former box also keeps a longer line from widening the group, and leaves the box as it
    // was if the line is refused.
    const TLine saved = *line;
    const IntRect former = g.rect;
    g.AddLine(line);
    g.ClipTo(former);
    g.SortLines();
    GapStats after = Gaps(g);
    const bool inGroup = std::find(g.lines.begin(), g.lines.end(), line) != g.lines.end();
    // The largest gap must now be under twice the smallest: gaps 10, 20, 10 become four of 10. The
    // line's former single-line group is destroyed only after that, because refusing the line
    // gives it back.
    if (inGroup && after.lines >= 2 && after.maxGap < 2 * after.minGap) {
        if (saved.group && saved.group != &g && saved.group->lines.size() == 1)
            DestroyGroup(saved.group);
        Compact();
        return true;
    }
    g.lines.erase(std::remove(g.lines.begin(), g.lines.end(), line), g.lines.end());
    line->segments = saved.segments;
    line->bounds = saved.bounds;
    line->centreY = saved.centreY;
    line->group = saved.group;
    return false;
}

// Adds one line a spacing above the first or below the last. With lines at 100 to 130 spaced 10,
// the wanted rows are 90 and 140, and a centre must lie less than 6 from one of them. Returns
// false when none fits; the caller repeats until the group has five.
bool CLayoutStaveFinder::ExtendGroup(TGroup& g)
{
    GapStats s = Gaps(g);
    const int a = g.lines.front()->centreY - s.meanSpacing;
    const int b = g.lines.back()->centreY + s.meanSpacing;
    const int c = s.meanSpacing / 2 + 1;
    TLine* pick = nullptr;
    for (auto& lp : m_lines) {
        TLine* l = lp.get();
        // Half the group's width is enough for a line already in place; FindLineFor, tried after
        // this, asks for matching ends but can put a line together from two parts.
        if (!l || (l->group && l->group->lines.size() != 1) || l->Width() < Width(g.rect) / 2)
            continue;
        const int nearer = std::abs(l->centreY - a) <= std::abs(l->centreY - b) ? a : b;
        if (std::abs(l->centreY - nearer) < c)
            pick = l;
    }
    if (!pick)
        pick = FindLineFor(g.rect.left, g.rect.right, a, Width(g.rect) / 10, c, a - c, a + c);
    if (!pick)
        pick = FindLineFor(g.rect.left, g.rect.right, b, Width(g.rect) / 10, c, b - c, b + c);
    if (!pick)
        return false;
    // Done before AddLine, because destroying the group clears the line's pointer to it.
    if (pick->group && pick->group != &g)
        DestroyGroup(pick->group);
    g.AddLine(pick);
    g.SortLines();
    Compact();
    return true;
}

// Fills gaps before adding outer lines, since a missing inner line swells the mean spacing: lines
// at 100, 110, 130 and 140 average 13 instead of 10, and ExtendGroup would look at 87 and 153.
void CLayoutStaveFinder::CompleteGroups()
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        TGroup* g = m_groups[i].get();
        if (!g)
            continue;
        const size_t n = g->lines.size();
        if (n < 2 || n > 4)
            continue;
        for (;;) {
            // Repeats while the largest gap is more than one and a half times the smallest and a
            // line is found for it.
            GapStats s = Gaps(*g);
            if (s.lines < 2 || !(s.maxGap > s.minGap + s.minGap / 2) || !FillLargestGap(*g))
                break;
        }
    }
    for (size_t i = 0; i < m_groups.size(); ++i) {
        TGroup* g = m_groups[i].get();
        while (g && g->lines.size() >= 2 && g->lines.size() <= 4)
            if (!ExtendGroup(*g))
                break;
    }
    Compact();
}

// Joins parts of one stave that were grouped apart. Their right ends must agree within a fiftieth
// of the content's width, and one must lie within the other's rows or follow it closely.
void CLayoutStaveFinder::MergeGroups()
{
    const int q = Width(m_content) / 50 + 1;
    for (size_t i = 0; i < m_groups.size(); ++i) {
        TGroup* g = m_groups[i].get();
        if (!g)
            continue;
        for (size_t j = i + 1; j < m_groups.size(); ++j) {
            TGroup* p = m_groups[j].get();
            if (!p || std::abs(g->rect.right - p->rect.right) > q)
                continue;
            const bool contains = (p->rect.top > g->rect.top && p->rect.bottom < g->rect.bottom)
                                  || (g->rect.top > p->rect.top && g->rect.bottom < p->rect.bottom);
            bool close = false;
            GapStats sg = Gaps(*g), sp = Gaps(*p);
            if (!g->lines.empty() && !p->lines.empty() && (sg.lines >= 2 || sp.lines >= 2)) {
                int b = sg.lines >= 2 && sp.lines >= 2 ? std::min(sg.minGap, sp.minGap)
                                                       : (sg.lines >= 2 ? sg.minGap : sp.minGap);
                const TGroup* upper = g->rect.top <= p->rect.top ? g : p;
                const TGroup* lower = upper == g ? p : g;
                close = lower->lines.front()->centreY - upper->lines.back()->centreY < 2 * b;
            }
            if (!contains && !close)
                continue;
            // The merged box starts at the further right of the two left ends, and ClipTo cuts the
            // lines to it: left ends at 100 and 130 give 130.
            IntRect to{std::max(g->rect.left, p->rect.left), std::min(g->rect.top, p->rect.top),
                       std::max(g->rect.right, p->rect.right), std::max(g->rect.bottom, p->rect.bottom)};
            std::vector<TLine*> moving = p->lines;
            DestroyGroup(p);
            for (TLine* line : moving)
                g->AddLine(line);
            g->SortLines();
            g->ClipTo(to);
            break;
        }
    }
    Compact();
}

namespace {

// The columns a line's segments ink (strips overlap, so segments may too).
int InkedColumns(const CLayoutStaveFinder::TLine& line)
{
    std::vector<std::pair<int, int>> spans;
    spans.reserve(line.segments.size());
    for (const IntRect& r : line.segments)
        spans.emplace_back(r.left, r.right);
    // Sorted, so one sweep counts overlapping columns once: 0..10 and 8..20 give 20.
    std::sort(spans.begin(), spans.end());
    int inked = 0, reached = INT_MIN;
    for (auto [left, right] : spans) {
        left = std::max(left, reached);
        if (right > left)
            inked += right - left;
        reached = std::max(reached, right);
    }
    return inked;
}

// Needs at least one value; of an even number it takes the upper of the two middle ones. The list
// is passed by value because nth_element reorders it.
int Median(std::vector<int> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

// Takes surplus outer lines off groups of more than five, down to five at the least. An outer line
// goes if it is under half the median width or, failing that, inks under half the median number of
// columns. The medians are taken once, before lines are dropped.
void CLayoutStaveFinder::DropShortOuterLines()
{
    for (auto& gp : m_groups) {
        TGroup& g = *gp;
        if (g.lines.size() <= 5)
            continue;
        std::vector<int> widths, inks;
        for (TLine* line : g.lines) {
            widths.push_back(line->Width());
            inks.push_back(InkedColumns(*line));
        }
        const int usual = Median(widths), usualInk = Median(inks);
        bool dropped = false;
        while (g.lines.size() > 5) {
            TLine* outer = g.lines.front()->Width() <= g.lines.back()->Width() ? g.lines.front() : g.lines.back();
            // A row of ledger lines chained along a run of high or low notes
            // spans the stave but inks a fraction of it.
            if (2 * outer->Width() >= usual) {
                TLine* sparser =
                    InkedColumns(*g.lines.front()) <= InkedColumns(*g.lines.back()) ? g.lines.front() : g.lines.back();
                if (2 * InkedColumns(*sparser) >= usualInk)
                    break;
                outer = sparser;
            }
            outer->group = nullptr;
            g.lines.erase(std::find(g.lines.begin(), g.lines.end(), outer));
            dropped = true;
        }
        if (!dropped)
            continue;
        // Built anew from the remaining lines and cut to the old box, so dropping a line can
        // shrink the group but not widen it.
        IntRect rect{};
        for (TLine* line : g.lines)
            rect = Union(rect, line->Bounds());
        g.rect = Intersect(rect, g.rect);
    }
}

namespace {
int SampleLine(const CLayoutStaveFinder::TLine& line, int x, int reach);
} // namespace

// Restores a fifth line to groups of four from the pixels themselves, where chaining found too
// little to build on. The spacing tells where to look: inside a doubled gap, or beyond the outer
// lines when the gaps are even.
void CLayoutStaveFinder::AddLostLines()
{
    for (auto& gp : m_groups) {
        TGroup& g = *gp;
        if (g.lines.size() != 4)
            continue;
        const GapStats s = Gaps(g);
        if (s.minGap < 4)
            continue;
        // Gaps weighed against a spacing, in quarters of it: one gap of two
        // spacings and two of one each is a stave missing an inner line.
        auto split = [&](int spacing, int& doubled) {
            bool even = true;
            doubled = -1;
            for (int i = 0; i < 3; ++i) {
                const int gap = g.lines[size_t(i + 1)]->centreY - g.lines[size_t(i)]->centreY;
                if (4 * std::abs(gap - 2 * spacing) <= spacing && doubled < 0)
                    doubled = i;
                else if (4 * std::abs(gap - spacing) > spacing)
                    even = false;
            }
            return even;
        };
        int doubled = -1;
        // Each line's middle may be a pixel or two off on a turned scan; four
        // lines with an inner one lost span four spacings, a steadier measure
        // than their smallest gap.
        const int span = g.lines.back()->centreY - g.lines.front()->centreY;
        // Gaps 9, 21, 10 fail against the smallest gap, since 21 is 3 off 18. The span of 40 gives
        // a spacing of (40 + 2) / 4 = 10, against which they pass with the middle one doubled. The
        // span is trusted only when a doubled gap shows, as four evenly spaced lines cover three
        // spacings.
        if (!split(s.minGap, doubled) && !(split((span + 2) / 4, doubled) && doubled >= 0))
            continue;
        // An inner line is looked for between the two lines around the doubled gap. With even gaps
        // the row above is tried first and the one below only if that fails.
        if (doubled >= 0)
            AddLostLine(g, doubled, doubled + 1, false);
        else if (!AddLostLine(g, 0, 1, true))
            AddLostLine(g, 3, 2, true);
    }
}

// Follows the path where the line should run, chunk by chunk, gathers its ink and adds it to the
// group if it stands out from the spaces beside it. near and far index the two lines the path is
// derived from; both need segments, since SampleLine reads the first and last.
bool CLayoutStaveFinder::AddLostLine(TGroup& g, int near, int far, bool outer)
{
    const TLine& a = *g.lines[size_t(near)];
    const TLine& b = *g.lines[size_t(far)];
    const int spacing = Gaps(g).minGap;
    const int half = std::max(1, int(std::lround(m_thickness / 2)));
    const int chunk = std::max(4, 2 * spacing);
    // The ink of the rows about the line's path, summed along it: a lost
    // line in dots still stands out of the spaces beside it.
    std::vector<int64_t> along(size_t(2 * spacing + 1), 0);
    std::vector<IntRect> segments;
    for (int left = g.rect.left; left < g.rect.right; left += chunk) {
        const int right = std::min(g.rect.right, left + chunk), x = (left + right) / 2;
        const int ya = SampleLine(a, x, chunk), yb = SampleLine(b, x, chunk);
        // Midway between the two lines, or one spacing beyond the near one: near at 100 and far at
        // 110 give 90.
        const int y = outer ? 2 * ya - yb : (ya + yb) / 2;
        Prof rows;
        if (!LAYOUT_PROFILE(true, (IntRect{left, y - spacing, right, y + spacing + 1}), BUF_LOST_LINE, rows))
            continue;
        int64_t weighted = 0, total = 0;
        for (int i = 0; i < rows.n; ++i) {
            // Counted from the clamped box, so offsets stay right where the window sticks out of
            // the page.
            const int offset = rows.rect.top + i - y;
            if (offset < -spacing || offset > spacing)
                continue;
            along[size_t(offset + spacing)] += rows.At(i);
            if (std::abs(offset) > half)
                continue;
            // Sums twice the row's middle to keep the half pixel: rows 50 and 51 with 4 inked
            // pixels each give 816 / 16 = 51, and a thickness of 2 then makes a segment of rows
            // 50..52.
            weighted += int64_t(rows.At(i)) * (2 * (rows.rect.top + i) + 1);
            total += rows.At(i);
        }
        // A chunk without ink near the path adds no segment; the line keeps a break there.
        if (total == 0)
            continue;
        const int middle = int(weighted / (2 * total)), height = std::max(1, int(std::lround(m_thickness)));
        segments.push_back({left, middle - height / 2, right, middle - height / 2 + height});
    }
    auto at = [&](int offset) { return along[size_t(std::clamp(offset, -spacing, spacing) + spacing)]; };
    // Three peaks of the summed rows are compared: on the path, half a spacing to either side, and
    // a whole spacing away where a known line runs.
    int64_t line = 0, space = 0, neighbour = 0;
    for (int o = -half; o <= half; ++o)
        line = std::max(line, at(o));
    for (int o : {-spacing / 2, spacing / 2})
        space = std::max(space, at(o));
    // For an outer line the known neighbour lies on one side only: below the path when looking
    // above the group, above it when looking below.
    const int side = near < far ? -1 : 1;
    for (int o = spacing - half; o <= spacing + half; ++o)
        neighbour = std::max(neighbour, at(outer ? -side * o : o));
    // Between two lines, one space may hold notes: the lost line stands
    // out of the clear space twice over and of the noted one by half.
    if (!outer) {
        // With 60 on the line and 20 and 40 beside it, the line is three times the clear space and
        // one and a half times the noted one, so 20 is the measure and the line passes; against 40
        // it would fail.
        const int64_t clear = std::min(at(-spacing / 2), at(spacing / 2));
        if (line >= 2 * clear && 2 * line >= 3 * space)
            space = clear;
    }
    // The line must have twice the ink of the space and at least a third of its neighbour's, so
    // faint specks in an empty space do not pass.
    if (segments.empty() || line < 2 * space || 3 * line < neighbour)
        return false;
    auto added = std::make_unique<TLine>();
    added->segments = std::move(segments);
    added->ComputeCentre();
    g.AddLine(added.get());
    g.SortLines();
    m_lines.push_back(std::move(added));
    return true;
}

// Counts the groups lying wholly above each one. Staves side by side get the same number, so
// sorting by it and then by left end gives rows from top to bottom, each from left to right.
// AssignBlocks needs this order.
void CLayoutStaveFinder::CountRowsAbove()
{
    for (auto& g : m_groups) {
        g->rowsAbove = 0;
        for (auto& o : m_groups)
            g->rowsAbove += o->rect.bottom <= g->rect.top;
    }
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const auto& a, const auto& b) {
        return a->rowsAbove != b->rowsAbove ? a->rowsAbove < b->rowsAbove : a->rect.left < b->rect.left;
    });
}

// Gathers groups of like extent into blocks, keeping the two latest blocks open so that staves in
// two columns, which alternate in the row order, return to their own block.
void CLayoutStaveFinder::AssignBlocks()
{
    const int t = Width(m_content) / 10;
    struct Block {
        int index = -1;
        IntRect rect{};
        bool open = false;
    };
    std::vector<uint32_t> flags;
    Block current, previous;
    auto fits = [&](const Block& b, const IntRect& r) {
        return b.open && std::abs(Width(b.rect) - Width(r)) < t && std::abs(b.rect.left - r.left) < t
               && std::abs(b.rect.right - r.right) < t;
    };
    for (auto& g : m_groups) {
        if (current.index < 0) {
            current = {0, g->rect, true};
            flags.push_back(0);
        } else if (fits(current, g->rect)) {
            current.rect = Union(current.rect, g->rect);
        } else if (fits(previous, g->rect)) {
            // The group goes back to the earlier block while the current one stays current, so the
            // next row can match either.
            previous.rect = Union(previous.rect, g->rect);
            g->block = previous.index;
            continue;
        } else {
            previous = current;
            current = {int(flags.size()), g->rect, true};
            flags.push_back(0);
            if (previous.open) {
                // A new block lying wholly to the right of the one before forms a pair of columns
                // with it, and both are marked. Otherwise the earlier block is closed, and later
                // groups cannot return to it.
                if (current.rect.left >= previous.rect.right) {
                    flags[size_t(current.index)] |= SPLIT_RIGHT;
                    flags[size_t(previous.index)] |= SPLIT_LEFT;
                } else {
                    previous = {};
                }
            }
        }
        g->block = current.index;
    }
    // Handed out after the walk, because a later block can still add a mark to the one before it.
    for (auto& g : m_groups)
        g->splitFlags = flags.empty() ? 0 : flags[size_t(g->block)];
    // Brings each block's groups together, which MarkBlockEnds relies on.
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const auto& a, const auto& b) {
        if (a->block != b->block)
            return a->block < b->block;
        if (a->rowsAbove != b->rowsAbove)
            return a->rowsAbove < b->rowsAbove;
        return a->rect.left < b->rect.left;
    });
}

// The mean weighted by the number of gaps: five lines spaced 10 and two lines spaced 20 give (40 +
// 20) / 5 = 12. Without a group of two lines it is 20, so later steps have a usable size.
void CLayoutStaveFinder::ComputePageSpacing()
{
    int64_t sum = 0, weight = 0;
    for (auto& g : m_groups) {
        const int n = int(g->lines.size());
        if (n < 2)
            continue;
        sum += int64_t(Gaps(*g).meanSpacing) * (n - 1);
        weight += n - 1;
    }
    m_pageSpacing = weight ? int((weight / 2 + sum) / weight) : 20;
}

// Looks at the strip one page spacing high right above the segment, widened by as much on both
// sides, and asks for more than half of it inked on average.
bool CLayoutStaveFinder::HasInkAbove(const IntRect& seg, int s)
{
    Prof p;
    if (!LAYOUT_PROFILE(false, (IntRect{seg.left - s, seg.top - s, seg.right + s, seg.top}), BUF_SINGLE_LINE, p))
        return false;
    return p.mean > s / 2;
}

// A lone line stays only with heavy ink over one of its segments, and not if it lies within 4 rows
// of the content's upper or lower edge. Needs m_pageSpacing, so it runs after ComputePageSpacing.
void CLayoutStaveFinder::DropSingleLineGroups()
{
    const int s = m_pageSpacing;
    for (auto& g : m_groups) {
        if (!g || g->lines.size() != 1)
            continue;
        if (std::abs(g->rect.top - m_content.top) <= 4 || std::abs(g->rect.bottom - m_content.bottom) <= 4) {
            DestroyGroup(g.get());
            continue;
        }
        bool ink = false;
        for (const IntRect& seg : g->lines.front()->segments)
            if (HasInkAbove(seg, s)) {
                ink = true;
                break;
            }
        if (!ink)
            DestroyGroup(g.get());
    }
    Compact();
}

// Reads block changes between neighbours, so the groups must already be sorted by block. A block
// of one group is both first and last and gets both marks.
void CLayoutStaveFinder::MarkBlockEnds()
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        TGroup& g = *m_groups[i];
        const bool first = i == 0 || m_groups[i - 1]->block != g.block;
        const bool last = i + 1 == m_groups.size() || m_groups[i + 1]->block != g.block;
        const uint32_t f = g.splitFlags;
        if (first)
            g.splitFlags |= (f & SPLIT_LEFT ? SPLIT_LEFT_FIRST : 0) | (f & SPLIT_RIGHT ? SPLIT_RIGHT_FIRST : 0);
        if (last)
            g.splitFlags |= (f & SPLIT_LEFT ? SPLIT_LEFT_LAST : 0) | (f & SPLIT_RIGHT ? SPLIT_RIGHT_LAST : 0);
    }
}

// Cuts the ends of each group by its column profile, taken once over the untrimmed box: both
// searches count columns from that box even after the first cut.
void CLayoutStaveFinder::TrimGroups()
{
    for (auto& gp : m_groups) {
        TGroup& g = *gp;
        Prof p;
        if (!LAYOUT_PROFILE(false, g.rect, BUF_EDGES, p))
            continue;
        const int n = int(g.lines.size());
        const IntRect base = p.rect;
        int width = p.n;
        // From the right, the first column inked by more than a pixel for each line becomes the
        // new end, itself excluded.
        for (int c = p.n - 1; c >= 1; --c)
            if (p.At(c) > n) {
                IntRect to = g.rect;
                to.right = base.left + c;
                g.ClipTo(to);
                width = c;
                break;
            }
        // At the left, only a stretch as wide as the stave is tall is searched, for the rightmost
        // column with less than a pixel for each line; the stave then starts there.
        for (int c = std::min(width - 1, Height(base)); c >= 1; --c)
            if (p.At(c) < n) {
                IntRect to = g.rect;
                to.left = base.left + c;
                g.ClipTo(to);
                break;
            }
    }
}

// Returns false when the page has no content or no group of five lines. Gaps and missing lines are
// settled before blocks and page spacing, which depend on the final groups, and trimming comes
// last because the earlier steps compare the groups' ends.
bool CLayoutStaveFinder::Run()
{
    m_stripCount = 16;
    if (!FindContentRect())
        return false;
    FindSegments();
    BuildLines();
    for (auto& line : m_lines)
        RegulariseLine(*line);
    GroupLines();
    for (auto& line : m_lines)
        line->ComputeCentre();
    SplitGroups();
    if (!FilterGroups())
        return false;
    // The first pass may have dissolved wide groups, which changes the overall extent, and made
    // single-line groups whose ends are untested. The result is not checked: with no group of five
    // left this call changes nothing and the run goes on.
    FilterGroups();
    CompleteGroups();
    MergeGroups();
    DropShortOuterLines();
    AddLostLines();
    CountRowsAbove();
    AssignBlocks();
    ComputePageSpacing();
    DropSingleLineGroups();
    MarkBlockEnds();
    TrimGroups();
    return true;
}

int CLayoutStaveFinder::GroupCount() const
{
    return int(m_groups.size());
}

namespace {

// y of a line at x: the middle of most of its ink within `reach` of x (a
// clef, a note or a speck on one piece of a broken line moves that piece's
// middle), else along the polyline through its segments' middles.
int SampleLine(const CLayoutStaveFinder::TLine& line, int x, int reach)
{
    const auto& s = line.segments;
    // Pieces taller than most of the line are where a sign crosses it.
    std::vector<std::pair<int, int>> heights;
    int columns = 0;
    for (const IntRect& r : s) {
        heights.push_back({r.bottom - r.top, r.right - r.left});
        columns += r.right - r.left;
    }
    std::sort(heights.begin(), heights.end());
    // The height that half the line's inked columns do not exceed: 100 columns of height 2, 300 of
    // 3 and 50 of 12 give 3, so a few tall pieces do not raise it.
    int usual = 0, counted = 0;
    for (const auto& [height, width] : heights)
        if (2 * (counted += width) >= columns) {
            usual = height;
            break;
        }
    std::vector<std::pair<int, int>> middles; // twice the middle, columns inked
    int total = 0;
    for (const IntRect& r : s) {
        // The columns the piece has within reach of x are its weight. Pieces over half as tall
        // again as usual are left out: with a usual height of 3 the limit is 4.
        const int shared = std::min(r.right, x + reach) - std::max(r.left, x - reach);
        if (shared <= 0 || r.bottom - r.top > usual + std::max(1, usual / 2))
            continue;
        middles.push_back({r.top + r.bottom, shared});
        total += shared;
    }
    if (total > 0) {
        // A median weighted by columns, so a displaced piece does not pull the result as it would
        // a mean.
        std::sort(middles.begin(), middles.end());
        int seen = 0;
        for (const auto& [twice, inked] : middles)
            if (2 * (seen += inked) >= total)
                return twice / 2;
    }
    std::vector<std::pair<int, int>> points;
    // With no usable ink near x, the line runs through its ends and the midpoints between
    // neighbouring segments. Beyond either end the y of that end is used.
    points.push_back({s.front().left, (s.front().top + s.front().bottom) / 2});
    for (size_t k = 0; k + 1 < s.size(); ++k)
        points.push_back(
            {(s[k].right + s[k + 1].left) / 2, (s[k].top + s[k].bottom + s[k + 1].top + s[k + 1].bottom) / 4});
    points.push_back({s.back().right, (s.back().top + s.back().bottom) / 2});
    if (x <= points.front().first)
        return points.front().second;
    if (x > points.back().first)
        return points.back().second;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        auto [x0, y0] = points[k];
        auto [x1, y1] = points[k + 1];
        // Two points may share an x where segments meet; the first one's y is taken then, which
        // avoids dividing by 0.
        if (x1 >= x)
            return x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    return points.back().second;
}

} // namespace

// Writes the groups, in their final order, as stave records and returns how many did not fit in
// the table. linesCut may be null; otherwise it receives the number of staves with more lines than
// a cut can hold, whose lower lines are left out.
int CLayoutStaveFinder::WriteStaveTable(CStaveTable& table, int* linesCut) const
{
    table.Clear();
    const int count = std::min<int>(int(m_groups.size()), kMaxStaves);
    table.count = count;
    int cut = 0;
    for (int k = 0; k < count; ++k) {
        const TGroup& g = *m_groups[size_t(k)];
        CStaveRecord& st = table.records[size_t(k)];
        int64_t weighted = 0, widths = 0;
        for (const TLine* line : g.lines)
            for (const IntRect& r : line->segments) {
                weighted += int64_t(Height(r)) * Width(r);
                widths += Width(r);
            }
        // Receives the mean line thickness, each segment weighted by its width; 0 if the stave has
        // no segments.
        st.columnBackground = widths ? int32_t(weighted / widths) : 0;
        const int lines = std::min<int>(int(g.lines.size()), kMaxCutLines);
        if (int(g.lines.size()) > kMaxCutLines)
            ++cut;
        st.startX = g.rect.left;
        st.endX = g.rect.right;
        st.sampleCount = kMaxSamples;
        st.splitFlags = int32_t(g.splitFlags);
        int64_t differences = 0;
        // Four spacings, less than a sixteenth of the stave: further, the
        // line's own turn or bend moves the middle.
        const int reach = std::clamp(4 * Gaps(g).meanSpacing, 1, std::max(1, (g.rect.right - g.rect.left) / 16));
        for (int i = 0; i < kMaxSamples; ++i) {
            CStaveCut& sample = st.samples[i];
            // Samples stand an eighth of the width apart, counted from the left end: for a stave
            // from 100 to 900, sample 3 is at 400.
            sample.x = g.rect.left + i * (g.rect.right - g.rect.left) / 8;
            sample.lineCount = lines;
            sample.extra = m_pageSpacing;
            for (int j = 0; j < lines; ++j) {
                const TLine& line = *g.lines[size_t(j)];
                // SampleLine reads the first and last segment, so a line without segments falls
                // back on its centre.
                sample.lineY[j] = line.segments.empty() ? line.centreY : SampleLine(line, sample.x, reach);
                if (j > 0)
                    differences += sample.lineY[j] - sample.lineY[j - 1];
            }
        }
        // The mean gap over the line pairs of all samples; a single line has no gap of its own and
        // takes the page's spacing.
        st.spacing = lines >= 2 ? int32_t(differences / ((lines - 1) * kMaxSamples)) : m_pageSpacing;
    }
    if (linesCut)
        *linesCut = cut;
    return std::max(0, int(m_groups.size()) - count);
}
