// The three sign bands (above, on and below the stave) of a whole stave or
// of one measure, and the page's sorted list of located sign rectangles.

#include <algorithm>

#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/SymbolRectList.h"

namespace {

// Lays three bands over, on and under a stave or one measure and finds the groups of inked columns
// in them. FillBands shapes the bands from interpolated stave cuts; FindMeasureColumnGroups then
// turns each band's column profile into runs, merges the three run lists by x and splits the
// result into row runs, which ColumnGroupRects turns into rectangles. The lists are flat arrays
// with four-value entries from index 4. Value 0 is the index past the last entry; value 1 is where
// the current measure's segments start or, in the sign list, where the last rectangle went in.
constexpr int kSignListValues = 3000;

struct BandCuts {
    CStaveCut left, right;
};

int Top(const CStaveCut& c)
{
    return c.lineY[0];
}
int Bottom(const CStaveCut& c)
{
    return c.lineY[std::clamp(int(c.lineCount), 1, kMaxCutLines) - 1];
}

CStaveCut CutOf(const CStaveRecord& stave, int x)
{
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, stave);
    return cut;
}

// The neighbour above (-1) or below (+1) that the neighbour searches do not skip.
const CStaveRecord* Neighbour(const CStaveTable& table, int index, int dir)
{
    for (int k = index + dir; k >= 0 && k < std::min<int>(table.count, kMaxStaves); k += dir)
        if (!table.records[size_t(k)].skipMark)
            return &table.records[size_t(k)];
    return nullptr;
}

} // namespace

namespace {

// c is the stave's centre and h its height. With c = 200, h = 40 and no neighbour near, above is
// 100..180 and below 220..300. The stave band overlaps both, since it reaches half a height past
// the outer lines.
void FillBands(const CStaveTable& table, int index, int x0, int x1, int pageHeight, int c, int h, int staveTop,
               int staveBottom, CPageRecognizer::CMeasureBands& bands)
{
    const int half = h / 2;
    const CStaveRecord* up = Neighbour(table, index, -1);
    const CStaveRecord* down = Neighbour(table, index, +1);
    const auto meanBottom = [&](const CStaveRecord& s) { return (Bottom(CutOf(s, x0)) + Bottom(CutOf(s, x1))) / 2; };
    const auto meanTop = [&](const CStaveRecord& s) { return (Top(CutOf(s, x0)) + Top(CutOf(s, x1))) / 2; };
    int aboveBottom = c - half, aboveTop = aboveBottom - 2 * h;
    // The band stops a quarter height short of the stave above, or at the page top. This limit may
    // pass aboveBottom when staves are close; FindMeasureColumnGroups returns false for such an
    // empty band.
    aboveTop = std::max(aboveTop, up ? meanBottom(*up) + h / 4 : 0);
    int belowTop = c + half, belowBottom = belowTop + 2 * h;
    belowBottom = std::min(belowBottom, down ? meanTop(*down) - h / 4 : pageHeight);
    belowTop = std::min(belowTop, belowBottom);
    int top = staveTop, bottom = staveBottom;
    if (up) {
        // top + half is the stave's own top, so A is the gap to the stave above and the limit
        // works out as that stave's bottom plus A / 4. With top 80, half 20 and a bottom at 90, A
        // is 10 and top becomes 92; with a bottom at 60 the limit is 70 and top stays 80.
        const int A = (top + half) - meanBottom(*up);
        top = std::max(top, top + half + A / 4 - A);
    } else {
        top = std::max(top, 0);
    }
    if (down) {
        // Mirrors the limit by the stave above; never into the stave below.
        const int next = meanTop(*down);
        const int B = next - (bottom - half);
        // The second term equals next - B / 4. When B is negative that lies beyond next, so the
        // third term is what keeps the band out of the stave below.
        bottom = std::min({bottom, bottom - half - B / 4 + B, next});
    } else {
        bottom = std::min(bottom, pageHeight);
    }
    // Saturates, so that a coordinate too large for 16 bits does not wrap to the other sign.
    const auto s16 = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    bands.above = {s16(x0), s16(aboveTop), s16(x1), s16(aboveBottom)};
    bands.stave = {s16(x0), s16(top), s16(x1), s16(bottom)};
    bands.below = {s16(x0), s16(belowTop), s16(x1), s16(belowBottom)};
}

} // namespace

// An index out of range leaves bands as they were. The centre and height are averages of the two
// end cuts, while the stave band takes the outermost line of either end, so a slanted stave still
// fits in it.
void CPageRecognizer::ComputeStaveBands(int index, CMeasureBands& bands) const
{
    const CStaveTable& table = Staves();
    if (index < 0 || index >= std::min<int>(table.count, kMaxStaves))
        return;
    const CStaveRecord& stave = table.records[size_t(index)];
    const CStaveCut l = CutOf(stave, stave.startX), r = CutOf(stave, stave.endX);
    const int c = (Top(l) + Top(r) + Bottom(l) + Bottom(r)) / 4;
    const int h = ((Bottom(l) - Top(l)) + (Bottom(r) - Top(r))) / 2;
    FillBands(table, index, stave.startX, stave.endX, bitmap.Height(), c, h, std::min(Top(l), Top(r)) - h / 2,
              std::max(Bottom(l), Bottom(r)) + h / 2, bands);
}

// Measures count from 1 and barlines[0] is not read. With three barlines, measure 1 runs from the
// stave start to barlines[1], measure 2 from there to barlines[2], and measure 3 from there to the
// stave end.
bool CPageRecognizer::ComputeMeasureBands(int b, int index, const BarlineTable& barlines, CMeasureBands& bands) const
{
    const CStaveTable& table = Staves();
    if (index < 0 || index >= std::min<int>(table.count, kMaxStaves))
        return false;
    const CStaveRecord& stave = table.records[size_t(index)];
    const int u = std::max(1, resolution / 64);
    const int count = barlines.Count();
    if (b < 1 || b > count)
        return false;
    int left = 0;
    if (b == 1) {
        left = stave.startX + u;
    } else {
        const int x1 = barlines[b - 1].x1;
        // A barline within one spacing of the stave end closes the stave, and no measure follows
        // it.
        if (x1 >= stave.endX - stave.spacing)
            return false;
        // bands is input as well as output here: for b > 1 its third value on entry is a lower
        // limit for left, so it must be set before the call.
        left = std::max(x1 + u, bands.values[2] + u);
    }
    const int right = b == count ? stave.endX - u : barlines[b].x0 - u;
    return ComputeStretchBands(index, left, right, bands);
}

// Returns false with bands untouched when the stretch is empty or the index is out of range.
bool CPageRecognizer::ComputeStretchBands(int index, int left, int right, CMeasureBands& bands) const
{
    const CStaveTable& table = Staves();
    if (index < 0 || index >= std::min<int>(table.count, kMaxStaves) || right <= left)
        return false;
    const CStaveRecord& stave = table.records[size_t(index)];
    CStaveCut l = CutOf(stave, left), r = CutOf(stave, right);
    const int c = (Top(l) + Top(r) + Bottom(l) + Bottom(r)) / 4;
    const auto height = [](const CStaveCut& k) {
        // Staves of three lines or fewer are counted taller by extra at both top and bottom, so
        // that their bands do not shrink with the few lines.
        const int t = k.lineCount <= 3 ? k.extra : 0;
        return (Bottom(k) + t) - (Top(k) - t);
    };
    const int h = (height(l) + height(r)) / 2;
    FillBands(table, index, left, right, bitmap.Height(), c, h, c - h, c + h, bands);
    return true;
}

// Keeps the list sorted by left, then top. A full list returns false and stays unchanged; the last
// entry that fits starts at 2996.
bool CPageRecognizer::InsertSignRect(const ShortRect& rect, int16_t* list)
{
    int end = std::max<int>(list[0], 4);
    if (end > kSignListValues - 1 || end + 4 > kSignListValues)
        return false;
    int at = end;
    while (at > 4) {
        const int16_t* p = list + at - 4;
        // The >= on top places a rectangle with the same left and top before the ones already
        // there.
        if (p[0] > rect.left || (p[0] == rect.left && p[1] >= rect.top))
            at -= 4;
        else
            break;
    }
    // Source and target overlap, and the entries move up, so the copy has to run from the back.
    std::copy_backward(list + at, list + end, list + end + 4);
    list[at] = rect.left, list[at + 1] = rect.top, list[at + 2] = rect.right, list[at + 3] = rect.bottom;
    list[0] = int16_t(end + 4);
    list[1] = int16_t(at);
    return true;
}

// ---- Column groups of a measure.

namespace {

constexpr int kSegmentLimit = 1000;

int16_t BandS16(int v)
{
    return int16_t(std::clamp(v, -32768, 32767));
}
// The stored end is clamped, so a list whose first value is out of range is still read within
// fixed bounds.
int SegmentEnd(const int16_t* list)
{
    return std::clamp<int>(list[0], 4, kSegmentLimit + 4);
}
int SegmentFirst(const int16_t* list)
{
    return std::clamp<int>(list[1], 4, SegmentEnd(list));
}

// Silently drops the segment once the end reaches kSegmentLimit, so a list holds at most 249
// entries.
void AppendSegment(int16_t* list, int x, int width, int height, int centre)
{
    const int end = SegmentEnd(list);
    if (end >= kSegmentLimit)
        return;
    list[end] = BandS16(x), list[end + 1] = BandS16(width), list[end + 2] = BandS16(height),
    list[end + 3] = BandS16(centre);
    list[0] = int16_t(end + 4);
}

// Right and bottom are exclusive: rectangles that only touch do not overlap.
bool Overlap(const ShortRect& a, const ShortRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Calls f with each rectangle of a sign list that overlaps band, in list
// order; band is read anew for each, so f may shrink it.
template <class F>
void ForEachOverlapping(const int16_t* list, const ShortRect& band, F f)
{
    if (!list)
        return;
    const int end = std::clamp<int>(list[0], 4, kSignListValues);
    for (int at = 4; at + 3 < end; at += 4) {
        const ShortRect r{list[at], list[at + 1], list[at + 2], list[at + 3]};
        if (Overlap(r, band))
            f(r);
    }
}

// Takes the ink of the exclusion list's rectangles off the band's column
// profile: each grown by sp to the sides, spaced sp from the one before,
// clipped to the band and stretched to its top (toTop) or bottom.
void SubtractExclusions(const CPageBitmap& bitmap, const ShortRect& band, const int16_t* list, bool toTop, int sp,
                        int16_t* profile, std::vector<int16_t>& part)
{
    bool used = false;
    int lastRight = 0;
    ForEachOverlapping(list, band, [&](const ShortRect& r) {
        int left = std::max(0, r.left - sp), right = std::min(bitmap.Width(), r.right + sp);
        // Starting past the last right edge keeps any column from being subtracted twice. With sp
        // = 10, rectangles at 100..130 and 135..160 take off 90..140 and 150..170.
        if (used)
            left = std::max(left, lastRight + sp);
        left = std::max<int>(left, band.left), right = std::min<int>(right, band.right);
        // Only the side toward the stave keeps the rectangle's edge; the other goes to the band's
        // edge, so ink beyond the sign is taken off with it.
        int top = std::max(r.top, band.top), bottom = std::min(r.bottom, band.bottom);
        (toTop ? top : bottom) = toTop ? band.top : band.bottom;
        if (left >= right || top >= bottom)
            return;
        used = true;
        lastRight = right;
        const ShortRect rect{BandS16(left), BandS16(top), BandS16(right), BandS16(bottom)};
        part.resize(std::max(part.size(), size_t(right - left)));
        int mn = 0, mx = 0, mean = 0;
        if (!bitmap.IsValidProfileRect(rect))
            return;
        bitmap.ColumnProfile(rect, mn, mx, mean, part.data());
        CPageRecognizer::SubtractColumnProfile(profile, band, part.data(), rect);
    });
}

// The band's column profile into profile; false when the band holds no column on the page.
bool BandProfile(const CPageBitmap& bitmap, ShortRect& band, std::vector<int16_t>& profile, int& mean, int& max)
{
    bitmap.ClipShortRectToPage(band);
    if (!bitmap.IsValidProfileRect(band))
        return false;
    profile.resize(std::max(profile.size(), size_t(band.right - band.left)));
    int mn = 0;
    bitmap.ColumnProfile(band, mn, max, mean, profile.data());
    return true;
}

} // namespace

// Empties the four segment lists; the over and under exclusion lists are not touched.
void CPageRecognizer::CColumnGroupLists::Reset()
{
    for (auto* list : {&above, &stave, &below, &groups})
        (*list)[0] = (*list)[1] = 4;
}

// Works on the columns the two rectangles share, each array being indexed from its own left edge.
// Results stop at zero, so ink removed can't turn a column negative.
void CPageRecognizer::SubtractColumnProfile(int16_t* profile, const ShortRect& band, const int16_t* part,
                                            const ShortRect& rect)
{
    const int from = std::max(band.left, rect.left), to = std::min(band.right, rect.right);
    for (int x = from; x < to; ++x) {
        int16_t& v = profile[x - band.left];
        v = int16_t(std::max(0, v - part[x - rect.left]));
    }
}

// Each unbroken stretch of columns at or above threshold becomes one entry: x, width, largest
// column value and the band's centre row.
void CPageRecognizer::AppendColumnRuns(const int16_t* profile, const ShortRect& band, int threshold, int16_t* list)
{
    const int n = band.right - band.left, centre = (band.top + band.bottom) / 2;
    for (int x = 0; x < n;) {
        if (profile[x] < threshold) {
            ++x;
            continue;
        }
        int end = x, largest = 0;
        for (; end < n && profile[end] >= threshold; ++end)
            largest = std::max<int>(largest, profile[end]);
        AppendSegment(list, band.left + x, end - x, largest, centre);
        x = end;
    }
}

// A three-way merge by x, for which each input must be sorted. Every run is widened by u / 2 on
// both sides, and runs that nearly meet are joined.
void CPageRecognizer::MergeColumnRuns(int16_t* out, const int16_t* above, const int16_t* stave, const int16_t* below,
                                      int u)
{
    // On equal x the stave band's entry comes first, then the one below, then the one above.
    const int16_t* lists[3] = {stave, below, above};
    int next[3] = {SegmentFirst(stave), SegmentFirst(below), SegmentFirst(above)};
    const int even = u & ~1, limit = std::max(2, u / 2);
    while (SegmentEnd(out) < kSegmentLimit) {
        int pick = -1;
        for (int k = 0; k < 3; ++k)
            if (next[k] < SegmentEnd(lists[k]) && (pick < 0 || lists[k][next[k]] < lists[pick][next[pick]]))
                pick = k;
        if (pick < 0)
            break;
        const int16_t* e = lists[pick] + next[pick];
        next[pick] += 4;
        const int ex = e[0], ew = e[1], largest = e[2];
        const int end = SegmentEnd(out);
        // SegmentFirst marks where this measure's groups start, so a run is never joined to a
        // group of an earlier measure.
        if (end > SegmentFirst(out)) {
            int16_t* p = out + end - 4;
            // With u = 4, a run of width 10 at 100 is stored as 98..112. The limit is 2, so a next
            // run at 110 joins it and one at 111 starts a new group.
            if (ex + u - (p[0] + p[1]) <= limit) {
                const int right = std::max(p[0] + p[1], ex + ew + even);
                p[0] = BandS16(std::min<int>(p[0], ex - u / 2));
                p[1] = BandS16(right - p[0]);
                p[2] = BandS16(std::max<int>(p[2], largest / 4));
                continue;
            }
        }
        AppendSegment(out, ex - u / 2, ew + even, std::max(largest / 4, 2 * u), e[3]);
    }
}

// Replaces the merged groups with entries measured on the full height from the above band to the
// below band. Only x and width of the merged groups are used.
void CPageRecognizer::SplitColumnGroups(int index, CColumnGroupLists& lists, const CMeasureBands& bands) const
{
    const CStaveRecord& st = Staves().records[size_t(index)];
    const int sp = st.spacing, T = st.columnBackground;
    int16_t* groups = lists.groups.data();
    const int first = SegmentFirst(groups), end = SegmentEnd(groups);
    // The list is emptied before the early return, so a failed profile leaves no groups. The old
    // entries stay in memory and are read below through the saved end.
    groups[0] = int16_t(first);
    ShortRect tall{bands.stave.left, bands.above.top, bands.stave.right, bands.below.bottom};
    int m = 0, largest = 0;
    if (end <= first || !BandProfile(bitmap, tall, lists.profile, m, largest))
        return;
    int16_t* P = lists.profile.data();
    SubtractExclusions(bitmap, tall, lists.over, true, sp, P, lists.part);
    SubtractExclusions(bitmap, tall, lists.under, false, sp, P, lists.part);
    // The cut level is a quarter of the way from the mean to the largest column, but at least T +
    // sp. With mean 12, largest 60 and T + sp = 20, K is 24.
    const int K = std::max(m + (largest - m) / 4, T + sp);
    const auto low = [&](int x) { return P[x - tall.left] < K; };
    // Each group widened to the columns where the ink falls below K on
    // both sides (columns inclusive), joined with the one before it meets.
    struct Span {
        int left, right;
    };
    // All old entries are read into spans before any new one is appended, because the new entries
    // overwrite the same places.
    std::vector<Span> spans;
    for (int at = first; at + 3 < end; at += 4) {
        const int x = groups[at], oldEnd = x + groups[at + 1];
        int right = std::clamp(oldEnd, int(tall.left), int(tall.right) - 1);
        while (right < tall.right - 1 && !low(right))
            ++right;
        int left = std::clamp(x, int(tall.left), int(tall.right) - 1);
        // May stop at tall.left - 1, one column off the band; the bound is tested before low reads
        // the profile, and the box below takes the larger of the two.
        while (left >= tall.left && !low(left))
            --left;
        if (!spans.empty()) {
            Span& prev = spans.back();
            const auto inside = [&](int v) { return prev.left <= v && v <= prev.right; };
            if (inside(left) || inside(right)) {
                prev.left = std::min(prev.left, left);
                prev.right = std::max(prev.right, right);
                continue;
            }
        }
        spans.push_back({left, right});
    }
    // Each group's runs of inked rows (one empty row bridged) longer than
    // half a spacing become its entries.
    const int shortest = sp - sp / 2;
    for (const Span& span : spans) {
        ShortRect box{BandS16(std::max<int>(span.left, tall.left)), tall.top, BandS16(span.right + 1), tall.bottom};
        // The box shrinks past the signs on either side, so their rows are not counted as the
        // group's ink.
        ForEachOverlapping(lists.over, box, [&](const ShortRect& r) { box.top = std::max(box.top, r.bottom); });
        ForEachOverlapping(lists.under, box, [&](const ShortRect& r) { box.bottom = std::min(box.bottom, r.top); });
        if (!bitmap.IsValidProfileRect(box))
            continue;
        lists.part.resize(std::max(lists.part.size(), size_t(box.bottom - box.top)));
        int mn = 0, mx = 0, mean = 0;
        bitmap.RowProfile(box, mn, mx, mean, lists.part.data());
        const int16_t* rows = lists.part.data();
        const int n = box.bottom - box.top;
        for (int y = 0; y < n;) {
            if (rows[y] == 0) {
                ++y;
                continue;
            }
            int last = y;
            // A gap goes on only if the very next row has ink. Rows 5, 0, 3, 0, 0, 4 give one run
            // over the first three rows and another at the last. last moves on inked rows only, so
            // trailing empty rows don't add height.
            for (int k = y + 1; k < n && (rows[k] > 0 || (k + 1 < n && rows[k + 1] > 0)); ++k)
                if (rows[k] > 0)
                    last = k;
            const int height = last - y + 1;
            if (height > shortest)
                AppendSegment(groups, span.left, span.right - span.left + 1, height, box.top + (y + last) / 2);
            y = last + 1;
        }
    }
}

// Appends to the lists, which must have been Reset before the first use. True means the bands were
// searched, not that a group was found.
bool CPageRecognizer::FindMeasureColumnGroups(int index, CColumnGroupLists& lists, const CMeasureBands& bands) const
{
    if (index < 0 || index >= std::min<int>(Staves().count, kMaxStaves))
        return false;
    if (bands.above.right <= bands.above.left || bands.above.bottom <= bands.above.top)
        return false;
    for (auto* list : {&lists.above, &lists.stave, &lists.below, &lists.groups}) {
        (*list)[0] = int16_t(SegmentEnd(list->data()));
        (*list)[1] = (*list)[0];
    }
    const CStaveRecord& st = Staves().records[size_t(index)];
    const int sp = st.spacing, T = st.columnBackground;
    struct Band {
        ShortRect rect;
        int16_t* list;
        const int16_t* exclusions;
        bool toTop, onStave;
    };
    // Each Band is a copy, so the clipping in BandProfile does not alter the caller's bands, which
    // SplitColumnGroups still needs.
    for (Band b : {Band{bands.above, lists.above.data(), lists.over, true, false},
                   Band{bands.stave, lists.stave.data(), lists.over, true, true},
                   Band{bands.below, lists.below.data(), lists.under, false, false}}) {
        int mean = 0, largest = 0;
        if (!BandProfile(bitmap, b.rect, lists.profile, mean, largest))
            continue;
        SubtractExclusions(bitmap, b.rect, b.exclusions, b.toTop, sp, lists.profile.data(), lists.part);
        // On the stave a fixed spacing stands in for the mean. With sp = 10 and T = 4 the stave
        // needs 19, and a band with mean 3 needs 12.
        const int threshold = (b.onStave ? sp : mean) + sp / 2 + T;
        AppendColumnRuns(lists.profile.data(), b.rect, threshold, b.list);
    }
    MergeColumnRuns(lists.groups.data(), lists.above.data(), lists.stave.data(), lists.below.data(),
                    std::max(1, resolution / 64));
    SplitColumnGroups(index, lists, bands);
    return true;
}

// Converts only the entries from SegmentFirst on, which are those of the last measure searched.
void CPageRecognizer::ColumnGroupRects(const int16_t* groups, std::vector<int16_t>& rects)
{
    rects.assign(size_t(kSymbolRectListWords), 0);
    ClearSymbolRectList(rects.data());
    for (int at = SegmentFirst(groups); at + 3 < SegmentEnd(groups); at += 4) {
        // Undoes the rounding of the centre exactly: rows 10..13 have centre 11 and height 4,
        // giving top 10 and an exclusive bottom of 14.
        const int top = groups[at + 3] - (groups[at + 2] - 1) / 2;
        InsertSymbolRect(groups[at], BandS16(top), BandS16(groups[at] + groups[at + 1]), BandS16(top + groups[at + 2]),
                         rects.data(), int(rects.size()));
    }
}
