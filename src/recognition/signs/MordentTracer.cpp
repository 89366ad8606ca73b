/*
 * Looks for a zigzag-shaped blob above or below a box. Find walks the box's centre column through
 * SearchColumn, which steps from ink run to ink run, lets TraceAt follow the blob sideways into
 * columns and bounds, flattens a crossing stroke and scores the outlines. The members are working
 * state: columns is emptied after scoring, while kind, above and bounds carry the answer, and
 * m_tried keeps a blob from being scored twice. FindNearGroup tries the group's box first and then
 * a box grown from the stem.
 */
#include "recognition/signs/MordentTracer.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/StaveParams.h"

namespace {

struct Extremum {
    int start = 0;
    int end = 0; // exclusive
    int y = 0;
};
using Extrema = std::vector<Extremum>;

int Centre2(const Extremum& e)
{
    return e.start + e.end;
} // twice the centre
bool LeftOf(const Extremum& a, const Extremum& b)
{
    return Centre2(a) < Centre2(b);
}

// Plateaus of an outline sorted into peaks (smallest values) and valleys.
void CollectExtrema(const std::vector<int>& v, Extrema& peaks, Extrema& valleys)
{
    // Rows count downwards, so a peak is a small value. For 5, 3, 3, 6 the peak is columns 1 to 3
    // (exclusive) at 3, and both edge columns are valleys. A flat outline is one plateau and
    // enters both lists.
    const int n = int(v.size());
    for (int s = 0; s < n;) {
        int e = s;
        while (e + 1 < n && v[e + 1] == v[s])
            ++e;
        const bool hasLeft = s > 0, hasRight = e + 1 < n;
        const int y = v[s];
        const bool peak = (!hasLeft || v[s - 1] >= y) && (!hasRight || v[e + 1] >= y);
        const bool valley = (!hasLeft || v[s - 1] <= y) && (!hasRight || v[e + 1] <= y);
        if (peak)
            peaks.push_back({s, e + 1, y});
        if (valley)
            valleys.push_back({s, e + 1, y});
        s = e + 1;
    }
}

// Merges one-column entries of a that lie close to an entry of b; restarts
// after every merge.
void RemoveWiggles(Extrema& a, Extrema& b, bool byValue, int tol, int n)
{
    if (a.size() < 2)
        return;
    // A merge erases from a list and makes the indices stale, hence the restart. Each merge
    // removes one entry, so the loop ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < a.size() && !merged && a.size() >= 2; ++i) {
            const Extremum w = a[i];
            if (w.end - w.start != 1)
                continue;
            // prev is the last entry of b that ends before w, next the first that starts after it;
            // -1 means there is none on that side.
            int prev = -1, next = -1;
            for (size_t k = 0; k < b.size(); ++k) {
                if (b[k].end <= w.start)
                    prev = int(k);
                if (next < 0 && b[k].start >= w.end)
                    next = int(k);
            }
            auto close = [&](int k, bool before) {
                if (k < 0)
                    return false;
                // The comparison is strict, so a tolerance of 0 merges nothing, while a gap
                // tolerance of 1 accepts direct neighbours.
                if (byValue)
                    return std::abs(b[size_t(k)].y - w.y) < tol;
                const int gap = before ? w.start - b[size_t(k)].end : b[size_t(k)].start - w.end;
                return std::abs(gap) < tol;
            };
            if (!close(prev, true) && !close(next, false))
                continue;
            // Edge entries: the opposite list's edge entry goes instead.
            if (i == 0 && w.start == 1 && !b.empty() && b[0].end == w.start) {
                // Here b's first entry is just column 0, so w takes that column over and stays.
                a[0].start = b[0].start;
                b.erase(b.begin());
                merged = true;
                continue;
            }
            if (i + 1 == a.size() && w.end == n - 1 && !b.empty() && b.back().start == w.end) {
                a.back().end = b.back().end;
                b.pop_back();
                merged = true;
                continue;
            }
            // The neighbour nearer in value goes and the more distinct one is stretched over all
            // three. With w at 10, prev at 11 and next at 14, prev is erased and next keeps its
            // 14.
            if (prev >= 0 && next >= 0) {
                const int dp = std::abs(b[size_t(prev)].y - w.y), dn = std::abs(b[size_t(next)].y - w.y);
                const int removed = dp <= dn ? prev : next, kept = dp <= dn ? next : prev;
                Extremum& k = b[size_t(kept)];
                k.start = std::min({k.start, w.start, b[size_t(removed)].start});
                k.end = std::max({k.end, w.end, b[size_t(removed)].end});
                b.erase(b.begin() + removed);
            } else {
                // One neighbour must exist here, as close() fails for -1.
                Extremum& k = b[size_t(prev >= 0 ? prev : next)];
                k.start = std::min(k.start, w.start);
                k.end = std::max(k.end, w.end);
            }
            a.erase(a.begin() + long(i));
            merged = true;
        }
    }
}

double CountScore(size_t count)
{
    return count == 3 ? 1.0 : (count == 2 || count == 4 ? 0.5 : 0.0);
}

} // namespace

bool IntervalsOverlap(int aStart, int aEnd, int bStart, int bEnd)
{
    return (bStart <= aStart && aStart < bEnd) || (bStart < aEnd && aEnd <= bEnd);
}

// Both references are kept, so bitmap and stave parameters must outlive the tracer. Without a
// stave the spacing stays 0 and Find gives up at once.
CMordentTracer::CMordentTracer(const CPageBitmap& bitmap, const CStaveParams& stave) : m_bitmap(bitmap), m_stave(stave)
{
    if (stave.stave) {
        m_spacing = stave.stave->spacing;
        m_lineCount = stave.stave->First().lineCount;
        m_thickness = stave.stave->columnBackground;
    }
}

double CMordentTracer::ZigzagScore(const std::vector<std::pair<int16_t, int16_t>>& cols) const
{
    const int n = int(cols.size());
    std::vector<int> tops(static_cast<size_t>(n)), bottoms(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        tops[size_t(k)] = cols[size_t(k)].first;
        bottoms[size_t(k)] = cols[size_t(k)].second;
    }
    Extrema TP, TV, BP, BV;
    CollectExtrema(tops, TP, TV);
    CollectExtrema(bottoms, BP, BV);
    // The gap tolerance is at least 1, but the value tolerance is 0 below a spacing of 20, which
    // turns the value passes off for small staves.
    const int positionTol = std::max(1, int(0.05 * m_spacing));
    const int valueTol = int(0.05 * m_spacing);
    for (auto [a, b] : {std::pair{&TP, &TV}, std::pair{&TV, &TP}}) {
        RemoveWiggles(*a, *b, false, positionTol, n);
        RemoveWiggles(*a, *b, true, valueTol, n);
    }
    for (auto [a, b] : {std::pair{&BP, &BV}, std::pair{&BV, &BP}}) {
        RemoveWiggles(*a, *b, false, positionTol, n);
        RemoveWiggles(*a, *b, true, valueTol, n);
    }
    double count = 0.0;
    for (const Extrema* list : {&TP, &TV, &BP, &BV}) {
        const double c = CountScore(list->size());
        // One list with fewer than 2 or more than 4 entries sinks the whole score; this also
        // covers empty input.
        if (c < 0.5)
            return 0.0;
        count += c;
    }
    count /= 4.0;
    // Adds up the left-to-right order expected of a zigzag: top and bottom extremes must follow
    // one another in turn. The steps sum to 1 when all of them hold, and an overlap in place of a
    // clear order earns half a step.
    double phase = 0.0;
    auto at = [](const Extrema& l, size_t i) { return i < l.size(); };
    if (at(TV, 0) && at(TP, 0) && LeftOf(TV[0], TP[0]))
        phase += 0.05;
    if (at(BV, 0) && at(BP, 0) && LeftOf(BV[0], BP[0]))
        phase += 0.1;
    if (at(BP, 0) && at(TP, 0) && LeftOf(BP[0], TP[0]))
        phase += 0.1;
    if (at(TP, 0) && at(BV, 1)) {
        if (LeftOf(TP[0], BV[1]))
            phase += 0.1;
        else if (IntervalsOverlap(TP[0].start, TP[0].end, BV[1].start, BV[1].end))
            phase += 0.05;
    }
    if (at(BV, 1) && at(TV, 1) && LeftOf(BV[1], TV[1]))
        phase += 0.1;
    if (at(TV, 1) && at(BP, 1) && LeftOf(TV[1], BP[1]))
        phase += 0.1;
    if (at(BP, 1) && at(TP, 1) && LeftOf(BP[1], TP[1]))
        phase += 0.1;
    if (at(TP, 1) && at(BV, 2)) {
        if (LeftOf(TP[1], BV[2]))
            phase += 0.1;
        else if (IntervalsOverlap(TP[1].start, TP[1].end, BV[2].start, BV[2].end))
            phase += 0.05;
    }
    if (at(BV, 2) && at(TV, 2) && LeftOf(BV[2], TV[2]))
        phase += 0.1;
    if (BV.size() >= 3 && BP.size() >= 3 && LeftOf(BV.back(), BP.back()))
        phase += 0.1;
    if (TV.size() >= 3 && TP.size() >= 3 && LeftOf(TV.back(), TP.back()))
        phase += 0.05;
    // The small margin keeps a sum of 0.5 from failing through floating-point rounding.
    if (phase < 0.5 - 1e-9)
        return 0.0;
    return (phase + count) / 2.0;
}

// Looks for a column in the middle part that spans nearly the full height of the blob. With 50
// columns and a height of 60 it searches columns 17 to 29; one end must touch the bounds and the
// other come within 3 rows. Only columns changes, bounds stays.
bool CMordentTracer::RemoveCrossStroke()
{
    const int n = int(columns.size());
    const int a = int(0.05 * (bounds.bottom - bounds.top));
    auto top = [&](int k) { return int(columns[size_t(k)].first); };
    auto bottom = [&](int k) { return int(columns[size_t(k)].second); };
    int j = -1;
    for (int k = int(0.35 * n); k < int(0.6 * n) && j < 0; ++k)
        if ((top(k) == bounds.top && bottom(k) >= bounds.bottom - a)
            || (top(k) <= bounds.top + a && bottom(k) == bounds.bottom))
            j = k;
    if (j < 0)
        return false;
    auto touches = [&](int k) { return top(k) == bounds.top || bottom(k) == bounds.bottom; };
    int l = j;
    // Widens to the left while the top sinks or stays level, then steps back over the flat part,
    // which belongs to the zigzag and not to the stroke. The right side does the same with the
    // bottom edge.
    while (l > 0 && (touches(l - 1) || top(l - 1) >= top(l)))
        --l;
    while (l < j && top(l) == top(l + 1) && !touches(l))
        ++l;
    int r = j;
    while (r + 1 < n && (touches(r + 1) || bottom(r + 1) <= bottom(r)))
        ++r;
    while (r > j && bottom(r) == bottom(r - 1) && !touches(r))
        --r;
    // Columns l and r themselves stay; those between get the mean of the two, so tops of 20 and 30
    // give 25.
    const int16_t meanTop = int16_t((top(l) + top(r)) / 2), meanBottom = int16_t((bottom(l) + bottom(r)) / 2);
    for (int k = l + 1; k < r; ++k)
        columns[size_t(k)] = {meanTop, meanBottom};
    return true;
}

// Tells a bare stave line from ink lying on it by thickness. With m_thickness 15, five lines and a
// spacing of 20 the limit is 3 + 1 = 4 rows; a thicker run counts as part of the blob.
bool CMordentTracer::IsStaveLineCut(int x, int start, int end) const
{
    if (m_lineCount <= 0 || !m_stave.stave)
        return false;
    if (end - start > m_thickness / m_lineCount + int(0.05 * m_spacing))
        return false;
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, *m_stave.stave);
    for (int k = 0; k < cut.lineCount && k < kMaxCutLines; ++k)
        if (start <= cut.lineY[k] && cut.lineY[k] < end)
            return true;
    return false;
}

// Follows the blob column by column from its outermost run. True means it came to an end: no
// connected ink, a bare stave line or the page edge. False means it outgrew the limits, which at a
// spacing of 20 are 50 columns and 42 rows.
bool CMordentTracer::GrowSide(int step)
{
    const int widthLimit = int(2.5 * m_spacing), heightLimit = int(2.1 * m_spacing);
    int c = step < 0 ? columns.front().first : columns.back().first;
    int b = step < 0 ? columns.front().second : columns.back().second;
    int x = step < 0 ? bounds.left : bounds.right;
    for (;;) {
        const int nx = x + step;
        if (nx < 0 || nx >= m_bitmap.Width())
            return true;
        // Probes at the middle of the previous run; FindColumnRun then moves start back to where
        // the run there begins.
        int start = (b + c) / 2, end = 0;
        if (start < 0 || start >= m_bitmap.Height())
            return true;
        if (m_bitmap.FindColumnRun(nx, start, end) != 0) {
            // White there: the ink just above or just below the gap.
            int aboveStart = start - 1, aboveEnd = 0, belowStart = end, belowEnd = 0;
            bool taken = false;
            // The run above counts as connected if its last row lies within the previous column's
            // rows, the run below if its first row does.
            if (aboveStart >= 0 && m_bitmap.FindColumnRun(nx, aboveStart, aboveEnd) == 0 && c <= aboveEnd - 1
                && aboveEnd - 1 < b) {
                start = aboveStart;
                end = aboveEnd;
                taken = true;
            } else if (belowStart < m_bitmap.Height() && m_bitmap.FindColumnRun(nx, belowStart, belowEnd) == 0
                       && c <= belowStart && belowStart < b) {
                start = belowStart;
                end = belowEnd;
                taken = true;
            }
            if (!taken)
                return true;
        }
        if (IsStaveLineCut(nx, start, end))
            return true;
        // Inserting at the front keeps columns in page order, so that index 0 matches bounds.left.
        if (step < 0)
            columns.insert(columns.begin(), {int16_t(start), int16_t(end)});
        else
            columns.push_back({int16_t(start), int16_t(end)});
        c = start;
        b = end;
        x = nx;
        if (step < 0)
            bounds.left = nx;
        else
            bounds.right = nx;
        bounds.top = std::min(bounds.top, start);
        bounds.bottom = std::max(bounds.bottom, end);
        if (bounds.right - bounds.left + 1 > widthLimit || bounds.bottom - bounds.top > heightLimit)
            return false;
    }
}

bool CMordentTracer::TraceAt(int x, int y)
{
    columns.clear();
    int start = y, end = 0;
    if (x < 0 || x >= m_bitmap.Width() || y < 0 || y >= m_bitmap.Height())
        return false;
    if (m_bitmap.FindColumnRun(x, start, end) != 0)
        return false;
    bounds = {x, start, x, end};
    columns.push_back({int16_t(start), int16_t(end)});
    if (!GrowSide(-1) || !GrowSide(1) || bounds.right - bounds.left + 1 < m_spacing) {
        columns.clear();
        return false;
    }
    // While growing, right is the last column itself; from here on it is one past it.
    bounds.right += 1;
    return true;
}

// Moves y to the near edge of the next ink run, leaving the current ink first and then crossing
// the white. Going down from 10 with ink in 8..12 and white in 12..20 (ends exclusive), y becomes
// 20. On false y is unchanged.
bool CMordentTracer::NextRunInColumn(int x, int& y, int d, int ymin, int ymax) const
{
    int pos = y + d;
    if (x < 0 || x >= m_bitmap.Width() || pos < 0 || pos >= m_bitmap.Height())
        return false;
    int start = pos, end = 0;
    if (m_bitmap.FindColumnRun(x, start, end) == 0) {
        pos = d < 0 ? start - 1 : end;
        if (d < 0 ? pos < ymin : pos > ymax)
            return false;
        if (pos < 0 || pos >= m_bitmap.Height())
            return false;
        start = pos;
        m_bitmap.FindColumnRun(x, start, end);
    }
    const int next = d < 0 ? start - 1 : end;
    if (d < 0 ? next < ymin : next > ymax)
        return false;
    if (next < 0 || next >= m_bitmap.Height())
        return false;
    y = next;
    return true;
}

bool CMordentTracer::SearchColumn(int x, int y, int d)
{
    const int reach = int(2.7 * m_spacing);
    const int ymin = y - reach, ymax = y + reach;
    for (int row = y; NextRunInColumn(x, row, d, ymin, ymax);) {
        if (!TraceAt(x, row))
            continue;
        // Copied before the stroke is removed. The same blob can be met through several runs of
        // the column, and equal bounds identify it.
        const LTRBRect traced = bounds;
        const bool tried = std::find(m_tried.begin(), m_tried.end(), traced) != m_tried.end();
        if (!tried) {
            m_tried.push_back(traced);
            const bool crossed = RemoveCrossStroke();
            const double score = ZigzagScore(columns);
            columns.clear();
            // With full phase, one list at 4 entries instead of 3 still passes: (1 + 0.875) / 2 =
            // 0.9375. Two such lists give 0.875 and fail.
            if (score >= 0.89) {
                kind = crossed ? 2 : 0;
                return true;
            }
        }
        columns.clear();
    }
    return false;
}

// Direction -1 searches upwards, 1 downwards, and 0 tries upwards first and then downwards.
// keepTried leaves the list of scored blobs for a following call.
bool CMordentTracer::Find(const LTRBRect& box, int direction, bool keepTried)
{
    kind = 3;
    if (m_spacing <= 0)
        return false;
    const int x = (box.left + box.right) / 2;
    bool found = false;
    if (direction < 1 && SearchColumn(x, box.top, -1)) {
        above = 1;
        found = true;
    } else if (direction >= 0 && SearchColumn(x, box.bottom - 1, 1)) {
        above = 0;
        found = true;
    }
    if (!keepTried)
        m_tried.clear();
    return found && (kind == 0 || kind == 1 || kind == 2);
}

// Pulls one edge in to the middle row and then out again to the ink crossing that row. For rows 10
// to 50 and direction -1, top becomes 30, and a run from 5 to 42 takes it to 5. Without such ink
// the edge stays in the middle.
void CMordentTracer::GrowToInk(LTRBRect& box, int direction) const
{
    const int m = (box.top + box.bottom) / 2;
    if (direction == -1)
        box.top = m;
    else
        box.bottom = m;
    if (m < 0 || m >= m_bitmap.Height())
        return;
    for (int x = std::max(box.left, 0); x < std::min(box.right, m_bitmap.Width()); ++x) {
        int start = m, end = 0;
        if (m_bitmap.FindColumnRun(x, start, end) != 0)
            continue;
        if (direction == -1)
            box.top = std::min(box.top, start);
        else
            box.bottom = std::max(box.bottom, end);
    }
}

// The upward search keeps its tried blobs so that the downward one skips them. A stem box that
// does not change on growing gives no new place to start from, so the answer is 0.
int CMordentTracer::FindNearGroup(const LTRBRect& group, const LTRBRect& stem, int direction)
{
    if (Find(group, -1, true) || Find(group, 1))
        return 1;
    LTRBRect grown = stem;
    GrowToInk(grown, direction);
    if (grown == stem)
        return 0;
    return Find(grown, direction) ? 1 : 0;
}
