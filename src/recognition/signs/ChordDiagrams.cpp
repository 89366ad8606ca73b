/*
 * Finds chord diagrams near a stave and reads them into chord records. Columns with much ink
 * become vertical line entries, which are grouped at an even spacing; the box of a group is then
 * checked for fret and string lines, cleared of look-alikes such as beamed notes, and read for
 * finger dots, marks above the nut and a barre bracket. Recognition tightens the box and adds the
 * chord to the page, and the zones are added after all groups are done. Line ranges are half-open,
 * in page pixels, and colour 0 counts as ink.
 */
#include "recognition/signs/ChordDiagrams.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

// Runs of values at or above the level, at most limit of them; false when more would follow.
std::vector<CChordDiagramSearch::Line> RunsAtLeast(const std::vector<int>& values, int level, int offset)
{
    // Each run is half-open and shifted by the offset: values 0, 5, 6, 0 at level 5 and offset 100
    // give the one run 101 to 103.
    std::vector<CChordDiagramSearch::Line> runs;
    for (int i = 0; i < int(values.size());) {
        if (values[size_t(i)] < level) {
            ++i;
            continue;
        }
        int j = i;
        while (j < int(values.size()) && values[size_t(j)] >= level)
            ++j;
        runs.push_back({offset + i, offset + j});
        i = j;
    }
    return runs;
}

using Line = CChordDiagramSearch::Line;
constexpr int kMaxLines = CChordDiagramSearch::kMaxLines;

// The middle of the half-open range with halves rounded up, so 10 to 13 gives 12. Pitches are
// measured between these centres, which makes them less dependent on line thickness than distances
// between edges.
int Centre(const Line& l)
{
    return (l.start + l.end + 1) / 2;
}

// Adds the line when the list has room; a line that does not fit is not added.
bool Append(std::vector<Line>& lines, const Line& line)
{
    if (int(lines.size()) >= kMaxLines)
        return false;
    lines.push_back(line);
    return true;
}

} // namespace

// Walks down the row counts once. A line starts at a row reaching R, is narrowed if too thick, and
// is dropped if still too thick or if it looks like a sloping edge. Rows are indexed from the top
// of the box; the offset turns the results into page rows. At most kMaxLines lines come back, from
// top to bottom.
std::vector<CChordDiagramSearch::Line> CChordDiagramSearch::FretLines(const std::vector<int>& rows, int offset, int R,
                                                                      int Q) const
{
    std::vector<Line> lines;
    const int n = int(rows.size());
    // Three quarters of R, the least count for a row to belong to a lead or tail: R = 40 gives 30.
    const int low = R - R / 4;
    int y = 0;
    while (y < n && rows[size_t(y)] < R)
        ++y;
    int lead = 0;
    while (y < n && int(lines.size()) < kMaxLines) {
        // The line's rows; the nut also takes every row up to 2u below its first.
        const int first = y;
        // The extra rows apply while no line has been kept yet. With u = 3 and a first row of 50,
        // rows 50 to 56 join the nut even where some fall below R, so a ragged nut is not split in
        // two.
        int end = y + 1;
        while (end < n && (rows[size_t(end)] >= R || (lines.empty() && end <= first + 2 * u)))
            ++end;
        Line line{first, end};
        if (line.end - line.start > std::max(Q / 2, 2 * u)) {
            // Too thick: narrowed to the rows around its largest count.
            int peak = first;
            for (int k = first; k < end; ++k)
                if (rows[size_t(k)] > rows[size_t(peak)])
                    peak = k;
            // With a largest count of 80 the margin is 84 / 8 = 10, so the rows from the peak
            // downward stay while they hold more than 70. Rows above the peak are dropped.
            const int largest = rows[size_t(peak)], near = largest - (largest + 4) / 8;
            int stop = peak + 1;
            while (stop < end && rows[size_t(stop)] > near)
                ++stop;
            line = {peak, stop};
        }
        // A band that is still too thick gives no line, but the search goes on below it all the
        // same.
        const bool counted = line.end - line.start < std::min(Q / 2 + Q / 8, 3 * u);
        if (counted)
            lines.push_back({offset + line.start, offset + line.end});
        // The tail: rows just under the line that fall steeply but still hold much ink.
        int tail = 0;
        // Starts at the end of the whole band, not of the narrowed line. A tail row must hold
        // between three quarters of R and R, and over Q less than the row two above it; k >= 2
        // keeps that look back inside the counts.
        for (int k = end; k < n && k >= 2; ++k, ++tail) {
            const int c = rows[size_t(k)];
            if (c < low || c > R || c >= rows[size_t(k - 2)] - Q)
                break;
        }
        // A line with a long lead and tail is the sloping edge of a larger shape.
        if (counted && lead > u / 2 && tail > u / 2 && lead + tail - (line.end - line.start) >= u)
            lines.pop_back();
        // The next line starts at the first row above R; the rows before it
        // holding much ink, the tail included, are its lead.
        lead = 0;
        // The next start needs more than R while the very first needed just R, so a row of exactly
        // R counts towards the lead here.
        y = end;
        while (y < n && rows[size_t(y)] <= R) {
            if (rows[size_t(y)] >= low)
                ++lead;
            ++y;
        }
    }
    return lines;
}

// Evens out a list of lines in place: finds the usual pitch, removes lines that crowd it and fills
// single gaps. The hint is the expected pitch and merely decides which distances over two lines
// may vote. Fret and string lines both pass through here, and since lines may come or go, the
// caller must count them again afterwards.
void CChordDiagramSearch::RegulariseLines(std::vector<Line>& lines, int hint) const
{
    // Two lines give a single gap, which is no evidence of a usual pitch, so short lists stay as
    // they are.
    const int n = int(lines.size());
    if (n < 3)
        return;
    // The most frequent pitch between line centres; gaps over one line are
    // taken too when below 1.5 hints.
    std::vector<std::pair<int, int>> clusters; // mean, count
    auto cluster = [&](int d) {
        auto it =
            std::find_if(clusters.begin(), clusters.end(), [&](const auto& c) { return std::abs(c.first - d) <= u; });
        if (it == clusters.end()) {
            clusters.push_back({d, 1});
        } else {
            // A running mean, rounded to nearest: a mean of 20 from one gap joined by a gap of 21
            // becomes (20 + 21 + 1) / 2 = 21.
            it->first = (it->first * it->second + d + (it->second + 1) / 2) / (it->second + 1);
            ++it->second;
        }
    };
    for (int i = 0; i + 1 < n; ++i) {
        cluster(Centre(lines[size_t(i + 1)]) - Centre(lines[size_t(i)]));
        if (i + 2 < n) {
            const int d = Centre(lines[size_t(i + 2)]) - Centre(lines[size_t(i)]);
            // A stray line splits a true pitch into two short gaps; the distance across it still
            // votes for the whole. With a hint of 40, distances below 60 are taken.
            if (2 * d < 3 * hint)
                cluster(d);
        }
    }
    // The pitch seen most often wins, and the larger one on a tie.
    std::pair<int, int> best{0, 0};
    for (const auto& c : clusters)
        if (c.second > best.second || (c.second == best.second && c.first > best.first))
            best = c;
    const int p = best.first;
    if (p <= 0)
        return;
    // Reads the list afresh at each call, so the gaps are right again after a line has been
    // removed or inserted.
    auto gap = [&](size_t i) { return Centre(lines[i + 1]) - Centre(lines[i]); };
    // A crowded start: the first line goes.
    if (lines.size() >= 4 && 2 * gap(0) < p && 4 * gap(1) < 3 * p)
        lines.erase(lines.begin());
    // A line splitting one pitch into two short gaps goes.
    for (size_t i = 1; i + 1 < lines.size();) {
        // With p = 20 and u = 2, gaps of 9 and 12 add up to 21, one off the pitch, and both are
        // below 18, so the line between them goes. The index then stays put, because the joined
        // gap has to be tested against the line after it.
        const int a = gap(i - 1), b = gap(i), sum = a + b, off = std::abs(sum - p);
        if ((a < p - u && b < p - u && off <= u) || (a < p && b < p && p - a >= off && p - b >= off))
            lines.erase(lines.begin() + long(i));
        else
            ++i;
    }
    // A gap of two pitches gets the missing line in its middle.
    for (size_t i = 0; i + 1 < lines.size() && int(lines.size()) < kMaxLines; ++i) {
        // With p = 20 and u = 3 the tolerance is min(10, 6) = 6, so gaps from 34 to 46 count as
        // two pitches.
        if (std::abs(gap(i) - 2 * p) > std::min(p / 2, 2 * u))
            continue;
        const int middle = (Centre(lines[i]) + Centre(lines[i + 1])) / 2;
        // The new line takes the thickness of the line above it.
        const int half = (lines[i].end - lines[i].start) / 2;
        lines.insert(lines.begin() + long(i + 1), Line{middle - half, middle - half + (lines[i].end - lines[i].start)});
        // Together with the loop's own step this passes over the inserted line, so neither half of
        // the filled gap is tested again.
        ++i;
    }
}

// The height from the top line of the first stave to the bottom line of the last stave joined with
// this one. LINK_NEXT on a record ties it to the one after it, so the walk upward asks the record
// above and the walk downward the current one. A stave outside the table gives 0, which the caller
// replaces by an estimate.
int CChordDiagramSearch::SystemHeight(int stave) const
{
    const CStaveTable* table = page.StaveTableRef();
    const int count = table ? std::clamp(int(table->count), 0, kMaxStaves) : 0;
    if (stave < 0 || stave >= count)
        return 0;
    int first = stave, last = stave;
    while (first > 0 && (table->records[size_t(first - 1)].systemLinks & LINK_NEXT))
        --first;
    while (last + 1 < count && (table->records[size_t(last)].systemLinks & LINK_NEXT))
        ++last;
    const CStaveCut& top = table->records[size_t(first)].First();
    const CStaveCut& bottom = table->records[size_t(last)].First();
    // The line count is held between 1 and kMaxCutLines, so the index stays inside the array even
    // for a cut without lines.
    return bottom.lineY[std::clamp(int(bottom.lineCount), 1, kMaxCutLines) - 1] - top.lineY[0];
}

// The stave's line spacing, or 0 when the table has no such stave; the search for diagrams stops
// on 0.
int CChordDiagramSearch::Spacing(int stave) const
{
    const CStaveTable* table = page.StaveTableRef();
    if (!table || stave < 0 || stave >= std::min<int>(table->count, kMaxStaves))
        return 0;
    return table->records[size_t(stave)].spacing;
}

// Fills one ink count per column or row of the box. The list has the full size of the box even
// where that leaves the page, so callers can index it from the box's own edge; the part outside
// counts 0.
void CChordDiagramSearch::Counts(const LTRBRect& box, bool columns, std::vector<int>& counts) const
{
    counts.assign(size_t(std::max(columns ? box.right - box.left : box.bottom - box.top, 0)), 0);
    const LTRBRect r{std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, bitmap.Width()),
                     std::min(box.bottom, bitmap.Height())};
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    ShortRect s;
    SetShortRect(s, r.left, r.top, r.right, r.bottom);
    const int n = columns ? r.right - r.left : r.bottom - r.top;
    // A box starting at column -3 is read from column 0, so its counts begin at index 3 and the
    // first three stay 0.
    const int offset = columns ? r.left - box.left : r.top - box.top;
    // The buffer is kept between calls and grows when needed but does not shrink.
    buffer.resize(std::max(buffer.size(), size_t(n)));
    int lo, hi, mean;
    if (columns)
        bitmap.ColumnProfile(s, lo, hi, mean, buffer.data());
    else
        bitmap.RowProfile(s, lo, hi, mean, buffer.data());
    for (int k = 0; k < n; ++k)
        counts[size_t(offset + k)] = buffer[size_t(k)];
}

// The longest vertical ink run in the given columns, cut to the given rows. Among equally long
// runs the leftmost, then the topmost, is kept.
CChordDiagramSearch::Line CChordDiagramSearch::LongestColumnRun(int left, int right, int top, int bottom) const
{
    Line best;
    top = std::max(top, 0), bottom = std::min(bottom, bitmap.Height());
    for (int x = std::max(left, 0); x < std::min(right, bitmap.Width()); ++x)
        for (int y = top; y < bottom;) {
            int start = y, end = 0;
            const int colour = bitmap.FindColumnRun(x, start, end);
            // A run that does not reach past y would leave the loop on the same row for ever, so
            // the column is given up.
            if (end <= y)
                break;
            if (colour == 0) {
                const Line run{std::max(start, top), std::min(end, bottom)};
                if (run.end - run.start > best.end - best.start)
                    best = run;
            }
            y = end;
        }
    return best;
}

// The columns say where to look, but a run found there is returned at its full width. Callers pass
// the columns of a string and get the whole width of a dot lying on it. The row is written just
// when a run is taken.
CChordDiagramSearch::Line CChordDiagramSearch::LongestRowRun(int left, int right, int top, int bottom, int* row) const
{
    Line best;
    top = std::max(top, 0), bottom = std::min(bottom, bitmap.Height());
    for (int y = top; y < bottom; ++y)
        for (int x = std::max(left, 0); x < std::min(right, bitmap.Width());) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            end = std::min(end, bitmap.Width());
            if (end <= x)
                break;
            if (colour == 0 && end - start > best.end - best.start) {
                best = {start, end};
                if (row)
                    *row = y;
            }
            x = end;
        }
    return best;
}

void CChordDiagramSearch::AddZone(int stave, const LTRBRect& box)
{
    // A zone with all four sides within 5 pixels counts as already present, whichever stave it was
    // added for.
    for (int i = 0; i < page.guitar.GetCount(); ++i) {
        const LTRBRect& r = page.guitar.GetItem(i).rect;
        if (std::abs(r.left - box.left) <= 5 && std::abs(r.top - box.top) <= 5 && std::abs(r.right - box.right) <= 5
            && std::abs(r.bottom - box.bottom) <= 5)
            return;
    }
    page.guitar.AddItem(stave, box, -1);
}

// Cuts runs of heavy columns down to the line itself. A run needs a steep rise on its left and a
// steep fall on its right; broad shapes that swell and fade gradually have neither and are
// dropped.
std::vector<CChordDiagramSearch::Line> CChordDiagramSearch::NarrowLineRuns(const std::vector<int>& counts, int offset,
                                                                           const std::vector<Line>& runs, int a) const
{
    std::vector<Line> cores;
    const int n = int(counts.size()), steep = 2 * a / 3;
    // Columns outside the counts read as 0, so a line at the very edge of the area still shows a
    // steep rise or fall.
    auto at = [&](int k) { return k >= 0 && k < n ? counts[size_t(k)] : 0; };
    for (const Line& run : runs) {
        const int s = run.start - offset, e = run.end - offset;
        // The core: from the steep rise at the left edge to the steep fall at the right edge.
        int lo = -1, hi = -1;
        // With a = 24 a step must exceed 16 counts. The first rise from the left and the first
        // fall from the right bound the core, with hi just past its last column.
        for (int k = s; k < e && lo < 0; ++k)
            if (at(k) - at(k - 1) > steep)
                lo = k;
        for (int k = e - 1; k >= s && hi < 0; --k)
            if (at(k) - at(k + 1) > steep)
                hi = k + 1;
        if (lo < 0 || hi <= lo)
            continue;
        if (hi - lo > std::max(a / 3, u)) {
            // Too wide: the columns around the first largest count that lie near it.
            int peak = lo;
            for (int k = lo; k < hi; ++k)
                if (at(k) > at(peak))
                    peak = k;
            // A largest count of 60 gives 64 / 8 = 8, so neighbours holding 52 or more stay with
            // the peak.
            const int largest = at(peak), near = (largest + 4) / 8;
            int l = peak, r = peak + 1;
            while (l > lo && largest - at(l - 1) <= near)
                --l;
            while (r < hi && largest - at(r) <= near)
                ++r;
            // Widened again to the least width of a line, toward the heavier side.
            const int least = u < 3 ? 2 : (u + 1) / 2;
            // With u = 5 the least width is 3. The neighbour with more ink joins first, the right
            // one on a tie, and the core's old edges are not passed.
            while (r - l < least && (l > lo || r < hi)) {
                if (r < hi && (l <= lo || at(r) >= at(l - 1)))
                    ++r;
                else
                    --l;
            }
            lo = l, hi = r;
        }
        cores.push_back({offset + lo, offset + hi});
    }
    return cores;
}

// Runs the whole search for one stave. The two result lists start empty on each call: handed
// receives the boxes passed to recognition, found those recognised. Without a spacing, or with the
// search suppressed, both stay empty.
void CChordDiagramSearch::FindChordDiagrams(int stave, const LTRBRect& areaIn)
{
    found.clear();
    handed.clear();
    const int sp = Spacing(stave);
    if (suppressed || sp <= 0)
        return;
    LTRBRect area = areaIn;
    area.left = std::max(area.left, 0), area.top = std::max(area.top, 0);
    area.right = std::min(area.right, bitmap.Width()), area.bottom = std::min(area.bottom, bitmap.Height());
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    // The vertical lines: runs of columns holding enough ink, each narrowed to its core.
    std::vector<int> counts;
    Counts(area, true, counts);
    // The level is two and a quarter spacings: with a spacing of 20 a column needs 45 inked
    // pixels. Cores come out from left to right, an order the grouping relies on.
    const std::vector<Line> cores =
        NarrowLineRuns(counts, area.left, RunsAtLeast(counts, 2 * sp + sp / 4, area.left), sp);
    std::vector<Entry> entries;
    std::vector<int> around;
    for (const Line& core : cores) {
        const Line rows = LongestColumnRun(core.start, core.end, area.top, area.bottom);
        if (rows.end <= rows.start)
            continue;
        // Widened to the columns nearly as full as the fullest of its surroundings.
        const LTRBRect box{std::max(0, core.start - 4 * u), std::max(0, rows.start - u / 2),
                           std::min(bitmap.Width(), core.end + 4 * u), std::min(bitmap.Height(), rows.end + u / 2)};
        Counts(box, true, around);
        int largest = 0;
        for (int c : around)
            largest = std::max(largest, c);
        // With a fullest column of 64 the margin is 72 / 16 = 4, so the line spreads over
        // adjoining columns holding more than 60.
        const int level = largest - (largest + 8) / 16;
        int l = core.start, r = core.end;
        while (l > box.left && around[size_t(l - 1 - box.left)] > level)
            --l;
        while (r < box.right && around[size_t(r - box.left)] > level)
            ++r;
        entries.push_back({l, r - l, rows.start, rows.end - rows.start});
    }
    GroupDiagramLines(stave, entries, sp);
    // AddZone passes over near duplicates, so going from last to first lets the later of two
    // nearly equal boxes stand.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        AddZone(stave, *it);
}

// Estimates the distance between strings from neighbouring entries around the first one. The
// answer is 0 unless some distance was seen at least twice and reaches 2u; the caller then falls
// back on the stave spacing.
int CChordDiagramSearch::EstimateStringSpacing(const std::vector<Entry>& e, int a, int first) const
{
    const int n = int(e.size());
    if (first < 0 || first >= n)
        return 0;
    auto centre = [&](int k) { return e[size_t(k)].x + (e[size_t(k)].width + 1) / 2; };
    std::vector<std::pair<int, int>> clusters; // mean, count
    auto add = [&](int d) {
        auto it = std::find_if(clusters.begin(), clusters.end(),
                               [&](const auto& c) { return std::abs(c.first - d) <= (u + 1) / 2; });
        if (it == clusters.end()) {
            clusters.push_back({d, 1});
        } else {
            it->first = (it->first * it->second + d + (it->second + 1) / 2) / (it->second + 1);
            ++it->second;
        }
    };
    // Up to 20 pairs: forward until a distance over 2a, then looking back,
    // passing over distances above 1.5a.
    int pairs = 0;
    for (int k = first; k + 1 < n && pairs < 20; ++k, ++pairs) {
        const int d = centre(k + 1) - centre(k);
        // A wide gap ahead ends the forward walk, since what follows may be another diagram; the
        // backward walk below skips wide gaps instead.
        if (d > 2 * a)
            break;
        add(d);
    }
    for (int k = first; k > 0 && pairs < 20; --k, ++pairs) {
        const int d = centre(k) - centre(k - 1);
        if (2 * d <= 3 * a)
            add(d);
    }
    std::pair<int, int> best{0, 0};
    for (const auto& c : clusters)
        if (c.second > best.second || (c.second == best.second && c.first > best.first))
            best = c;
    return best.second >= 2 && best.first >= 2 * u ? best.first : 0;
}

// Tells whether candidate C can follow line P at spacing t, with h spacings counted so far. The
// distance is judged first; where it leaves doubt, the rows of the two lines decide.
bool CChordDiagramSearch::Fits(const std::vector<Entry>& e, int P, int C, int h, int t, int groupTop,
                               int groupBottom) const
{
    const Entry &p = e[size_t(P)], &c = e[size_t(C)];
    const int dx = c.x - p.x, off = std::abs(dx - t);
    // With t = 20 and u = 3 a candidate less than 10 columns on is too close.
    if (dx < t && off > std::max(u, t / 2))
        return false;
    // A good distance is enough by itself. A very large one passes too, because the stop test in
    // the grouping deals with it.
    if (dx >= 2 * t || off < u)
        return true;
    if (c.top <= p.Bottom() && p.top <= c.Bottom())
        return true;
    if (h <= 1)
        return false;
    // Lines sharing no rows may still fit once the group has more than one spacing, provided both
    // lie within its rows widened by u.
    const int top = std::max(0, groupTop - u), bottom = groupBottom + u;
    return p.top > top && c.top > top && p.Bottom() < bottom && c.Bottom() < bottom;
}

// Tells whether C lies beyond the grid that ends at P. Fret lines cross the space between two
// strings, so columns without any ink there speak against a shared grid.
bool CChordDiagramSearch::LeavesGroup(const std::vector<Entry>& e, int P, int C, int t) const
{
    const Entry &p = e[size_t(P)], &c = e[size_t(C)];
    const int from = p.x + p.width, gap = c.x - from;
    if (gap <= std::min(t - u, 2 * t / 3))
        return true;
    // Empty columns between the two lines, over the rows of both.
    std::vector<int> counts;
    Counts({from, std::min(p.top, c.top), c.x, std::max(p.Bottom(), c.Bottom())}, true, counts);
    const int empty = int(std::count(counts.begin(), counts.end(), 0)), other = gap - empty;
    if (empty > 0 && std::abs(c.x - p.x - t) >= (u + 1) / 4)
        return true;
    // True once a third of the columns are empty: of 15, five empty give 10 >= 10, while four give
    // 8 against 11.
    return 2 * empty >= other;
}

// Builds groups of evenly spaced lines from left to right and passes the box of each complete
// group to recognition. Entries must be ordered by x. Erasing sets the size to zero but keeps the
// place, so indices stay valid; an erased entry remains erased for later groups as well.
void CChordDiagramSearch::GroupDiagramLines(int stave, std::vector<Entry>& e, int sp)
{
    const int n = int(e.size());
    auto x = [&](int k) { return e[size_t(k)].x; };
    auto next = [&](int k) {
        do
            ++k;
        while (k < n && e[size_t(k)].Erased());
        return k;
    };
    auto erase = [&](int k) { e[size_t(k)].width = e[size_t(k)].height = 0; };
    for (int i = 0; i < n;) {
        if (e[size_t(i)].Erased()) {
            ++i;
            continue;
        }
        // The number of lines a group must have; 0 or less accepts any number.
        const int N = wanted;
        const int estimate = EstimateStringSpacing(e, sp, i);
        // An estimate is used below one and three quarter spacings: with a spacing of 20, below
        // 35.
        const int t = estimate > 0 && estimate < sp + sp / 4 + sp / 2 ? estimate : sp;
        // h counts spacings, so a group of N lines is complete at h = N - 1. P is the last line
        // taken and C the candidate.
        int h = 0, P = i, C = next(i), last = i;
        int groupTop = e[size_t(i)].top, groupBottom = e[size_t(i)].Bottom();
        while (C < n) {
            // Fit: a candidate that does not fit is erased and the next one tried.
            if (h == 0 || h >= N || N <= 0) {
                // With a fixed number of lines this test applies to the first pair; with N at 0 or
                // less it applies at each step. If no entry follows, the candidate is kept and
                // left to the tests below.
                while (!Fits(e, P, C, h, t, groupTop, groupBottom)) {
                    const int D = next(C);
                    if (D >= n)
                        break;
                    erase(C);
                    C = D;
                    if (x(C) - x(P) > 2 * t + 2 * u)
                        break;
                }
            }
            // Choice between the candidate and the entry after it.
            const int target = x(P) + t;
            auto distance = [&](int k) { return std::abs(x(k) - target); };
            auto heightOff = [&](int k) { return std::abs(e[size_t(k)].height - e[size_t(P)].height); };
            if (int D = next(C); D < n && h > 1 && e[size_t(C)].Bottom() + u < e[size_t(P)].top)
                erase(C), C = D;
            // With t = 20, u = 3 and P at 100 the target is 120. A candidate at 112 is 8 off, the
            // next at 121 is 1 off and within min(10, 6), so the first is erased.
            if (int D = next(C); D < n && distance(D) < distance(C) && distance(D) <= std::min(t / 2, 2 * u))
                erase(C), C = D;
            if (int D = next(C); D < n && distance(D) <= distance(C) && heightOff(D) < heightOff(C))
                erase(C), C = D;
            // Stop: a gap of two spacings holds a missing line; a candidate too far ends the group.
            int step = 1;
            if (h < 4 && std::abs(x(C) - (x(P) + 2 * t)) <= u) {
                // The missing line is counted but no entry is made for it, so h still tells how
                // many strings the group spans.
                step = 2;
            } else if (h == N - 1 || N <= 0 || h == 0) {
                // At h = N - 1 the group is complete, and a candidate too far away ends it there.
                // One at the right distance would raise h to N, and the group is then refused for
                // having too many lines.
                if (x(C) - target > std::max((t + 1) / 3, u))
                    break;
                if (h > 4 && distance(C) > std::max((t + 2) / 4, u))
                    break;
            }
            h += step;
            groupTop = std::min(groupTop, e[size_t(P)].top);
            groupBottom = std::max(groupBottom, e[size_t(P)].Bottom());
            if (h > 5 && LeavesGroup(e, P, C, t)) {
                // The step is taken back, so the group ends at P as if C had not been tried.
                h -= step;
                break;
            }
            last = P = C;
            C = next(C);
            // More lines than wanted: the group can no longer be a diagram.
            if (N > 0 && h >= N)
                break;
        }
        // A group of the wrong size gives up just its first line; the next line may still begin a
        // proper one.
        if (h != N - 1 && N > 0) {
            ++i;
            continue;
        }
        LTRBRect box{x(i), INT_MAX, x(last) + e[size_t(last)].width, INT_MIN};
        // Erased entries keep their top, so they must be skipped or they could stretch the box.
        for (int k = i; k <= last; ++k)
            if (!e[size_t(k)].Erased())
                box.top = std::min(box.top, e[size_t(k)].top), box.bottom = std::max(box.bottom, e[size_t(k)].Bottom());
        // The box ends at the stave's top line, measured a little to the left of the box, because
        // string lines can run into the stave below.
        if (const CStaveLocalizer* s = stave < page.GetStaveCount() ? page.GetStaveAt(stave) : nullptr) {
            int top = 0, bottom = 0;
            s->GetStaveLinesAt(box.left - u - u / 2, top, bottom);
            if (top > 0)
                box.bottom = std::min(box.bottom, top);
        }
        if (box.bottom > box.top) {
            // Stored before recognition, which replaces the box with the tighter grid when it
            // succeeds.
            handed.push_back(box);
            CGuitarChunkData chord;
            if (RecognizeChordDiagram(stave, box, t, chord))
                found.push_back(box);
        }
        // The lines of a complete group are used up, whether or not a diagram was recognised.
        i = last + 1;
    }
}

// Follows a mark upward from its lowest row and reports a ring: one run, then two around the hole,
// then one again. Rows go from top to bottom and columns from left to right. On any failure the
// columns all remain at the left edge, so the caller's test for rising values fails.
void CChordDiagramSearch::TraceRingMark(int probe, int left, int right, int g, int rows[4], int columns[4]) const
{
    rows[0] = rows[1] = rows[2] = rows[3] = probe;
    columns[0] = columns[1] = columns[2] = columns[3] = left;
    if (probe < 0 || probe >= bitmap.Height())
        return;
    left = std::max(left, 0), right = std::min(right, bitmap.Width());
    // 0: the lower single run, 1: two runs around the hole, 2: the upper single run.
    int phase = 0, lo = right, hi = left, holeLeft = right, holeRight = left;
    int spanL = left, spanR = right, y = probe;
    for (; y >= 0 && y > probe - 2 * g; --y) {
        // The runs of the row that touch the mark's columns in the row below.
        Line runs[3];
        int count = 0;
        // Starting one column early and ending one late also catches ink that touches the row
        // below by a corner.
        for (int x = std::max(0, spanL - 1); x < std::min(bitmap.Width(), spanR + 1) && count < 3;) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            end = std::min(end, bitmap.Width());
            if (end <= x)
                break;
            if (colour == 0)
                runs[count++] = {start, end};
            x = end;
        }
        if (count == 0)
            break;
        if (count > 2)
            return;
        const int l = runs[0].start, r = runs[count - 1].end;
        if (count == 1) {
            // A solid row wider than one and a half g is a line or a larger shape, not the closed
            // part of a ring.
            if (r - l > g + g / 2)
                return;
            if (phase == 1)
                phase = 2, rows[1] = y + 1;
        } else {
            // A ring that has closed at the top may not open again.
            if (phase == 2)
                return;
            if (phase == 0)
                phase = 1, rows[2] = y;
            holeLeft = std::min(holeLeft, runs[0].end);
            holeRight = std::max(holeRight, runs[1].start);
        }
        lo = std::min(lo, l), hi = std::max(hi, r);
        spanL = l, spanR = r;
    }
    if (phase != 2)
        return;
    // With the probe at row 100, a hole over rows 93 to 97 and the top at row 90, the rows are 90,
    // 93, 97 and 100.
    rows[0] = y + 1;
    columns[0] = lo, columns[1] = holeLeft, columns[2] = holeRight, columns[3] = hi;
}

// Looks for a horizontal stroke with both ends turned down. The stroke must be nearly g wide, thin
// at its middle and continued downward at both ends; otherwise the result is false and the bracket
// is left untouched.
bool CChordDiagramSearch::FindBarreBracket(const LTRBRect& window, int g, LTRBRect& bracket) const
{
    // The longest run of the window, clipped to its columns.
    Line line;
    int row = -1;
    for (int y = std::max(window.top, 0); y < std::min(window.bottom, bitmap.Height()); ++y)
        for (int x = std::max(window.left, 0); x < std::min(window.right, bitmap.Width());) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            end = std::min(end, window.right);
            if (end <= x)
                break;
            start = std::max(start, window.left);
            if (colour == 0 && end - start > line.end - line.start)
                line = {start, end}, row = y;
            x = end;
        }
    if (row < 0 || line.end - line.start < g - g / 8)
        return false;
    const int middle = (line.start + line.end) / 2;
    // Measures the thickness at the middle column; below becomes the first row under the stroke,
    // where the hooks are then looked for.
    int top = row, below = 0;
    bitmap.FindColumnRun(middle, top, below);
    if (below <= row || below - top > 2 * u - 1 || below >= bitmap.Height())
        return false;
    // Both ends go on downward: ink on the end column and the one just outside.
    auto ink = [&](int x, int y, int* runEnd = nullptr) {
        if (x < 0 || x >= bitmap.Width() || y < 0 || y >= bitmap.Height())
            return false;
        int start = y, end = 0;
        if (bitmap.FindColumnRun(x, start, end) != 0 || end <= y)
            return false;
        if (runEnd)
            *runEnd = end;
        return true;
    };
    auto hook = [&](int end, int outside) {
        int runEnd = 0;
        if (!ink(outside, below) || !ink(end, below, &runEnd))
            return -1;
        // With u = 3 and below = 50, a hook ending before row 53 gives 52 - 50 = 2, just enough,
        // and its last row 52 is returned.
        return runEnd - 1 - below >= (u + 1) / 2 ? runEnd - 1 : -1;
    };
    const int leftLast = hook(line.start, line.start - 1), rightLast = hook(line.end - 1, line.end);
    if (leftLast < 0 || rightLast < 0)
        return false;
    bracket = {line.start - 1, top, line.end + 1, leftLast + 1};
    return true;
}

// Reads the box of a group as a diagram, with g the string spacing of the group. All refusals come
// before the record is first written, so on false the box, the chord and the page are unchanged.
// On success the box becomes the exact grid and the chord is added to the page.
bool CChordDiagramSearch::RecognizeChordDiagram(int stave, LTRBRect& box, int g, CGuitarChunkData& chord)
{
    const int W = box.right - box.left, H = box.bottom - box.top;
    if (W <= 0 || H <= 0)
        return false;
    const int sp = Spacing(stave);
    int system = SystemHeight(stave);
    // Without a usable stave table the height of a system is taken as four spacings, so Q stays
    // usable as a pitch hint.
    if (system <= 0)
        system = 4 * std::max(sp, 1);
    const int Q = (system + 2) / 4;
    // Fret lines: rows holding most of the box's width.
    std::vector<int> rows;
    Counts(box, false, rows);
    int64_t sum = 0;
    int M = 0;
    for (int c : rows)
        sum += c, M = std::max(M, c);
    const int m = int(sum / H);
    // The level is about five eighths of the width, 63 for a width of 100, or a quarter of the way
    // from the mean to the largest count if that is higher. The second part keeps a box full of
    // ink from turning into lines throughout.
    std::vector<Line> frets = FretLines(rows, box.top, std::max(W - W / 8 - W / 4, m + (M - m) / 4), Q);
    // String lines: columns holding most of the box's height.
    std::vector<int> columns;
    Counts(box, true, columns);
    std::vector<Line> strings = RunsAtLeast(columns, H - H / 8 - H / 4 + 1, box.left);
    if (int(strings.size()) > kMaxLines)
        strings.resize(kMaxLines);
    // A grid needs at least four lines each way; the counts are tested again after the lines have
    // been evened out.
    if (frets.size() < 4 || strings.size() < 4)
        return false;
    // The grid stands above its stave and below the nearest stave above that is not skipped.
    if (const CStaveLocalizer* s = stave < page.GetStaveCount() ? page.GetStaveAt(stave) : nullptr) {
        int top = 0, bottom = 0;
        s->GetStaveLinesAt(box.left, top, bottom);
        if (frets.back().end > top)
            return false;
        const CStaveTable* table = page.StaveTableRef();
        int above = stave - 1;
        // Staves with a skip mark do not bound the grid, so the search goes on to the one above
        // them.
        while (above >= 0 && table && above < std::min<int>(table->count, kMaxStaves)
               && table->records[size_t(above)].skipMark)
            --above;
        if (above >= 0 && page.GetStaveAt(above)) {
            page.GetStaveAt(above)->GetStaveLinesAt(box.left, top, bottom);
            if (frets.front().start < bottom)
                return false;
        }
    }
    if (strings.size() >= 7 && strings.back().end - strings.front().start >= 2 * system)
        return false;
    // With just four strings a second space much wider than the first is refused: for g = 20,
    // spaces of 18 and 28 differ by 10 and fail.
    if (strings.size() == 4 && (strings[2].start - strings[1].end) - (strings[1].start - strings[0].end) >= g / 2)
        return false;
    {
        // A missing bottom fret line: most strings run on for half a pitch or more below the last.
        const int F = int(frets.size()), S = int(strings.size());
        const int c = Centre(frets.back());
        // Half the mean fret pitch, rounded. The division needs two or more lines, which the test
        // for four above ensures.
        const int h2 = ((frets.back().end - frets.front().end + F / 2) / (F - 1)) / 2;
        int k = 0, overshoot = 0;
        for (const Line& string : strings) {
            const Line run = LongestColumnRun(string.start, string.end, box.top, box.bottom);
            if (run.end - c >= h2 && h2 > 0)
                ++k, overshoot += run.end - c;
        }
        // With six strings, 7 - 8 / 4 = 5 of them must run on. The added line lies lower than the
        // last by their mean overshoot.
        if (k > 0 && k >= (S + 1) - (S + 2) / 4) {
            const int shift = (overshoot + (k + 1) / 2) / k;
            Append(frets, {frets.back().start + shift, frets.back().end + shift});
        }
    }
    // Comes after the bottom line is added, so that line takes part in the pitch and can itself be
    // removed if it does not suit.
    RegulariseLines(frets, Q);
    RegulariseLines(strings, Q);
    const int F = int(frets.size()), S = int(strings.size());
    // The record holds 4-bit counts and 16 string entries.
    if (F < 4 || S < 4 || F > kMaxRecordLines || S > kMaxRecordLines)
        return false;
    // The rows of fret space f (between lines f - 1 and f) searched for dots; false when skipped.
    auto spaceRows = [&](int f, int& top, int& bottom) {
        const Line &upper = frets[size_t(f - 1)], &lower = frets[size_t(f)];
        const int height = lower.start - upper.end;
        if (height > 2 * u) {
            // With lines ending at 50 and starting at 70 and u = 3, the shrink is 22 / 4 = 5 and
            // rows 55 to 65 are searched, clear of the thickness of both lines.
            const int shrink = std::max((u + 1) / 2, (height + 2) / 4);
            top = upper.end + shrink, bottom = lower.start - shrink;
        } else if (height <= u && lower.start - upper.start <= 2 * u) {
            return false;
        } else {
            // For a low space the rows are measured from the outer edges of both lines, since too
            // little would be left between the inner ones.
            const int span = lower.end - upper.start, shrink = std::max((span + 2) / 4, u);
            top = upper.start + shrink, bottom = lower.end - shrink;
        }
        return bottom > top;
    };
    // Reference sizes: the mean string width, the string pitch, and the width
    // of the dots seen in the taller spaces when larger.
    int widths = 0;
    for (const Line& s : strings)
        widths += s.end - s.start;
    int w = (widths + (S + 2) / 2) / S;
    // At least four strings are left here, so the divisor is 3 or more. The span includes one
    // line's width, which makes the pitch slightly generous.
    const int ps = (strings.back().end - strings.front().start + (S + 2) / 2) / (S - 1);
    // Beamed notes over ledger lines: most blobs below the nut hang on one side
    // of their line, as a head beside its stem; a finger dot sits across its
    // string. A run as long as the string pitch is a line, not a blob.
    {
        int oneSided = 0, across = 0;
        const int top = frets.front().end, bottom = std::min(bitmap.Height(), frets.back().end + ps / 2);
        for (const Line& string : strings) {
            Line blob;
            for (int y = top; y < bottom; ++y) {
                // Takes one row at a time, so a fret line as long as the pitch spoils its own row
                // but not the blobs in the others.
                const Line run = LongestRowRun(string.start, string.end, y, y + 1);
                if (run.end - run.start < ps && run.end - run.start > blob.end - blob.start)
                    blob = run;
            }
            if (blob.end - blob.start < w + 2 * u)
                continue;
            const int left = string.start - blob.start, right = blob.end - string.end;
            // With w = 3, overhangs of 1 and 12 are one-sided because 12 > 6, while 6 and 8 count
            // as across because 8 is below 21.
            if (std::max(left, right) > 3 * std::min(left, right) + w)
                ++oneSided;
            else
                ++across;
        }
        if (oneSided >= 2 && oneSided > across)
            return false;
    }
    {
        int64_t dots = 0;
        int count = 0;
        for (const Line& string : strings)
            for (int f = 1; f < F; ++f) {
                int top = 0, bottom = 0;
                if (frets[size_t(f)].start - frets[size_t(f - 1)].end <= 2 * u || !spaceRows(f, top, bottom))
                    continue;
                const Line run = LongestRowRun(string.start, string.end, top, bottom);
                const int length = run.end - run.start;
                if (length >= w + (w + 1) / 2 && length < ps)
                    dots += length, ++count;
            }
        if (count >= 2) {
            // A third of the mean dot width, rounded: two dots totalling 30 give 33 / 6 = 5. The
            // dot test below then asks for more than 9 pixels, above half the mean of 15.
            const int wd = int(((2 * dots + 3 * count + 1) / 2) / (3 * count));
            w = std::max(w, wd);
        }
    }
    chord = CGuitarChunkData{};
    // Strings in the high four bits, fret lines in the low four: six strings and five lines give
    // 0x65.
    chord.stringsAndFrets = uint8_t((S << 4) | (F & 0x0F));
    // Finger dots: the longest horizontal run through a string in a fret space.
    for (int s = 0; s < S; ++s) {
        const Line& string = strings[size_t(s)];
        int bestLength = 0;
        for (int f = 1; f < F; ++f) {
            int top = 0, bottom = 0;
            if (!spaceRows(f, top, bottom))
                continue;
            const Line run = LongestRowRun(string.start, string.end, top, bottom);
            const int length = run.end - run.start;
            // The run must be clearly wider than a string and reach less than three quarters of a
            // pitch to either side, which rules out fret lines and ink shared with a neighbouring
            // string.
            if (length > w + (w + 1) / 2 + 1 && string.start - run.start < 3 * ps / 4
                && run.end - string.end < 3 * ps / 4 && length > bestLength) {
                bestLength = length;
                // The string keeps its widest dot; one in the second space is stored as 0x12. An
                // entry of 0 means nothing was found.
                chord.strings[size_t(s)] = uint16_t(0x10 | f);
            }
        }
    }
    // Marks above the nut: ink standing on the nut, or a ring.
    const Line nut = frets[0];
    int gridTop = nut.start;
    std::vector<int> profile;
    for (int s = 0; s < S; ++s) {
        // A string with a finger dot keeps it and is not searched for a mark.
        if (chord.strings[size_t(s)])
            continue;
        const Line& string = strings[size_t(s)];
        const LTRBRect window{std::max(0, string.start - u), std::max(0, nut.start - u - g),
                              std::min(bitmap.Width(), string.end + u), nut.start};
        if (window.bottom <= window.top || window.right <= window.left)
            continue;
        Counts(window, false, profile);
        int y = window.bottom - 1;
        while (y >= window.top && profile[size_t(y - window.top)] > 0)
            --y;
        // More than u inked rows directly on the nut make a mark. Fewer are taken as the nut's
        // rough edge, and the search goes on above them.
        if (window.bottom - 1 - y > u) {
            chord.strings[size_t(s)] = 0x10;
            continue;
        }
        while (y >= window.top && profile[size_t(y - window.top)] == 0)
            --y;
        // What comes next must have its lowest row below the top quarter of the window; otherwise
        // too little of it is in view.
        if (y < window.top || y - window.top < (window.bottom - window.top + 2) / 4)
            continue;
        int B[4], A[4];
        TraceRingMark(y, window.left, window.right, g, B, A);
        const bool rising = A[0] < A[1] && A[1] < A[2] && A[2] < A[3] && B[0] < B[1] && B[1] < B[2] && B[2] < B[3];
        const bool onString = A[0] < string.end && A[3] > string.start;
        // Inner strings must lie wholly under the ring, while for the two outer ones touching it
        // is enough.
        const bool covers = s == 0 || s == S - 1 || (A[0] <= string.start && string.end <= A[3]);
        if (rising && A[3] - A[0] < g + g / 2 && B[3] - B[0] < g + g / 2 && onString && B[3] != nut.start && covers) {
            chord.strings[size_t(s)] = 0x10;
            // The box grows upward to take in the rings; ink standing on the nut does not move its
            // top.
            gridTop = std::min(gridTop, B[0]);
        }
    }
    // A barre bracket above the nut.
    const int bracketBottom = nut.start > u ? nut.start - u : 0;
    const LTRBRect window{strings.front().start, std::max(0, bracketBottom - g / 2 - g), strings.back().end,
                          bracketBottom};
    LTRBRect bracket;
    if (window.bottom > window.top && FindBarreBracket(window, g, bracket)) {
        int first = 0, last = 0;
        for (int s = 0; s < S; ++s) {
            // The bracket's left side is matched with right edges of strings and its right side
            // with left edges, the nearest string winning and the earlier one on a tie.
            if (std::abs(strings[size_t(s)].end - bracket.left) < std::abs(strings[size_t(first)].end - bracket.left))
                first = s;
            if (std::abs(strings[size_t(s)].start - bracket.right)
                < std::abs(strings[size_t(last)].start - bracket.right))
                last = s;
        }
        // The barre is added to the entry of its first string, so a dot or mark already stored
        // there is kept.
        chord.strings[size_t(first)] |=
            uint16_t(CGuitarChunkData::kBarreStart | (last << CGuitarChunkData::kBarreLastShift));
    }
    // Set before the chord is added, so the chord and the caller's list of found boxes share the
    // same grid.
    box = {strings.front().start, gridTop, strings.back().end, frets.back().end};
    page.guitarChords.AddChord(stave, box, chord);
    return true;
}
