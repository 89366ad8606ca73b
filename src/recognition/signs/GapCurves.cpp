// The curve tracer: thin curves followed column by column through their
// connected runs, across and along the stave lines, for the ties between
// note heads and the end refinement of slurs and ties.

#include <algorithm>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

// Rows from the first run's top to the last run's bottom, white between them included; runs must
// not be empty.
int Extent(const CStaveGapAnalyzer::RunList& runs)
{
    return runs.back().second - runs.front().first + 1;
}

// A column the caller may keep: (first top, last bottom, x).
GapColumn ColumnOf(const CStaveGapAnalyzer::RunList& runs, int x)
{
    return {runs.front().first, runs.back().second, x};
}

// The ink runs of column x that touch the runs (one row further), inside the clip.
void Connected(const CPageBitmap& bm, const CStaveGapAnalyzer::RunList& runs, int x, CStaveGapAnalyzer::RunList& out,
               const SizeRect& clip = {})
{
    out.clear();
    if (x < 0 || x >= bm.Width())
        return;
    bm.ListColumnRuns(runs, x, out, clip, 0, true);
}

// Start is the left end, so this means falling to the right. Both edges have to move down; a curve
// that only grows thicker does not descend.
bool Descends(const GapCurve& c)
{
    return c.end.top > c.start.top && c.end.bottom > c.start.bottom;
}

} // namespace

// Returns the row of the stave line that the ink from top to bottom touches at column x, or -1. A
// line row inside the range settles it at once; otherwise the nearest line is judged by the ink
// around it.
int CStaveGapAnalyzer::TouchesStaveLine(int top, int bottom, int x) const
{
    const CStaveLocalizer* st = owner ? owner->GetStaveAt(geo.index) : nullptr;
    CStaveCut cut;
    if (!st || !st->CutAt(x, cut))
        return -1;
    const int lines = std::clamp(int(cut.lineCount), 0, kMaxCutLines);
    int L = -1, best = 0x7FFFFFFF;
    for (int k = 0; k < lines; ++k) {
        const int y = cut.lineY[k];
        if (y >= top && y <= bottom)
            return y;
        const int d = std::min(std::abs(top - y), std::abs(bottom - y));
        if (d < best) {
            best = d;
            L = y;
        }
    }
    // The nearest line must be closer than c rows: with geo.s = 20, c is 22 / 5 = 4.
    const int c = std::max(3, (geo.s + 2) / 5);
    if (L < 0 || best >= c || x < 0 || x >= PageWidth() || L >= PageHeight())
        return -1;
    int g0 = L, g1 = L;
    if (bitmap->FindColumnRun(x, g0, g1) == 0)
        return -1;
    --g1; // the gap's last row
    // Row L is white here, so the line's ink may sit slightly off it. Ink that ends just above the
    // gap, near L but outside the range, rules out a touch.
    if ((g0 - 1 < top || g0 - 1 > bottom) && std::abs(g0 - L - 1) <= c)
        return -1;
    return (g1 >= top && g1 <= bottom) || std::abs(g1 - L) > c ? L : -1;
}

// Walks ahead through connected ink to the first column that is thin again and touches a stave
// line. With geo.s = 20 it looks at most 11 columns ahead for an extent below 13. On success runs
// holds that column's runs; on failure it may have changed, so callers pass a copy.
int CStaveGapAnalyzer::FindThinColumn(RunList& runs, int x, int d) const
{
    const int thick = (4 * geo.s + 3) / 6;
    const int e = std::clamp(x + d * ((geo.s + 1) / 2 + 1), 0, std::max(0, PageWidth() - 1));
    RunList next;
    while (x != e && !runs.empty()) {
        x += d;
        Connected(*bitmap, runs, x, next);
        if (next.empty())
            return -1;
        runs.swap(next);
        if (Extent(runs) < thick && TouchesStaveLine(runs.front().first, runs.back().second, x) != -1)
            return x;
    }
    return -1;
}

// Follows a tie column by column in direction d and returns its end on the upper (side < 0) or
// lower edge. Every column is recorded in traced, which is cleared first. If no column can be
// kept, the start column's own edge is returned.
GapPoint CStaveGapAnalyzer::TraceTieEnd(const GapColumn& start, int d, int side)
{
    const int thick = (4 * geo.s + 3) / 6;
    const int K = std::max(3, (2 * geo.s + 5) / 10);
    const int t = std::max(1, geo.T / std::max(1, geo.lines));
    traced.clear();
    RunList cur{{start.top, start.bottom}}, prev, next;
    int x = start.x, prevX = x;
    bool prevOnLine = false, havePrev = false;
    GapColumn last{};
    const GapPoint fallback{start.x, side < 0 ? start.top : start.bottom};
    auto result = [&](const GapColumn& c) { return GapPoint{c.x, side < 0 ? c.top : c.bottom}; };
    // Ties are no longer than a stave height; a trace never goes much further.
    for (int steps = 0; steps < 2 * geo.H + thick && !cur.empty(); ++steps) {
        if (Extent(cur) >= thick) {
            if (!havePrev)
                break;
            RunList thin = prev;
            const int tx = FindThinColumn(thin, prevX, d);
            if (tx < 0 || (tx - x) * d < 0)
                break;
            // Skipped columns get empty entries, so that the look-back below still counts in
            // columns.
            for (int j = x; j != tx; j += d)
                traced.push_back({});
            x = tx;
            cur.swap(thin);
        }
        const GapColumn here = ColumnOf(cur, x);
        const bool onLine = TouchesStaveLine(here.top, here.bottom, x) != -1;
        // Two kept columns in a row lie on a stave line and the outer edge has dropped back by t
        // rows or more: the trace ends at the last one.
        if (onLine && prevOnLine && havePrev && (side < 0 ? here.top - last.top >= t : last.bottom - here.bottom >= t))
            break;
        const GapColumn* earlier = nullptr;
        for (int k = int(traced.size()) - 1; k >= 0 && k >= int(traced.size()) - K; --k)
            if (!traced[size_t(k)].Empty()) {
                earlier = &traced[size_t(k)];
                break;
            }
        // Turned back toward the heads: the trace ends at the earlier column.
        if (earlier) {
            const bool back = side < 0 ? here.top >= earlier->top && here.bottom >= earlier->bottom
                                       : here.top <= earlier->top && here.bottom <= earlier->bottom;
            const bool same = here.top == earlier->top && here.bottom == earlier->bottom;
            if (back && !same)
                return result(*earlier);
        }
        traced.push_back(here);
        last = here;
        prevOnLine = onLine;
        havePrev = true;
        prev = cur;
        prevX = x;
        x += d;
        if (x < 0 || x >= PageWidth())
            break;
        Connected(*bitmap, cur, x, next);
        // On a stave line the ink may branch; only the outermost run on the traced side is
        // followed.
        if (onLine && next.size() > 1)
            next = {side < 0 ? next.front() : next.back()};
        cur.swap(next);
    }
    return havePrev ? result(last) : fallback;
}

// Follows a curve until it meets a stave line, grows thick or runs out, and reports which in
// status. Kept columns go into tried, even if the caller later discards the curve. The result runs
// from left to right whatever the direction d.
GapCurve CStaveGapAnalyzer::TraceCurve(const GapColumn& start, int d, bool allowThick, int& status)
{
    const int thick = (4 * geo.s + 3) / 6;
    status = kCurveVanished;
    RunList cur{{start.top, start.bottom}}, prev, next;
    int x = start.x, prevX = x;
    bool any = false;
    GapColumn last{};
    for (int steps = 0; steps < 4 * geo.H + thick; ++steps) {
        if (Extent(cur) >= thick) {
            status = kCurveThick;
            if (!allowThick || !any)
                break;
            RunList thin = prev;
            const int tx = FindThinColumn(thin, prevX, d);
            if (tx < 0)
                break;
            // The column found touches a stave line, so the next test ends the trace there as
            // kCurveOnLine, and the curve keeps its last column before the thick ink.
            x = tx;
            cur.swap(thin);
        }
        if (TouchesStaveLine(cur.front().first, cur.back().second, x) != -1) {
            status = kCurveOnLine;
            break;
        }
        status = kCurveVanished;
        last = ColumnOf(cur, x);
        tried.push_back(last);
        any = true;
        prev = cur;
        prevX = x;
        x += d;
        if (x < 0 || x >= PageWidth())
            break;
        Connected(*bitmap, cur, x, next);
        if (next.empty())
            break;
        cur.swap(next);
    }
    if (!any)
        return {};
    GapCurve c{start, last};
    if (c.start.x > c.end.x)
        std::swap(c.start, c.end);
    return c;
}

// Columns are visited in the direction of tracing, so a curve is normally entered at its first
// column and its later columns are already in tried.
void CStaveGapAnalyzer::CurvesFromBox(const LTRBRect& box, int d, std::vector<GapCurve>& out)
{
    tried.clear();
    const int left = std::max(0, box.left), right = std::min(PageWidth(), box.right);
    const int top = std::max(0, box.top), bottom = std::min(PageHeight(), box.bottom);
    if (right <= left || bottom <= top)
        return;
    for (int k = 0; k < right - left; ++k) {
        const int x = d > 0 ? left + k : right - 1 - k;
        for (int y = top; y < bottom;) {
            int s = y, e = y;
            const int colour = bitmap->FindColumnRun(x, s, e);
            if (e <= y)
                break;
            // Ink that begins above the box is left out. Runs inside a column already traced are
            // skipped too, which keeps one curve from being reported once per column.
            if (colour == 0 && s >= top) {
                const GapColumn run{s, e - 1, x};
                const bool seen = std::any_of(tried.begin(), tried.end(), [&](const GapColumn& c) {
                    return c.x == x && run.top >= c.top && run.bottom <= c.bottom;
                });
                if (!seen) {
                    int status = 0;
                    const GapCurve c = TraceCurve(run, d, false, status);
                    if (!c.Empty() && (status == kCurveOnLine || status == kCurveThick))
                        out.push_back(c);
                }
            }
            y = e;
        }
    }
}

// Checks that connected ink leads from the curve's starting side to p. The window spans only the
// rows between them, so p must lie below the curve's end for a cap and above it for a cup.
bool CStaveGapAnalyzer::CurveReachesPoint(const GapCurve& c, const GapPoint& p, int d, bool cap) const
{
    if (c.Empty())
        return false;
    // The curve must move the way the arc does there: a cap rises from its
    // left end and falls to its right end, a cup the opposite.
    if (Descends(c) != (cap ? d < 0 : d > 0))
        return false;
    const GapColumn& end = d > 0 ? c.start : c.end;
    const int x0 = std::min(end.x, p.x), x1 = std::max(end.x, p.x);
    const int y0 = cap ? end.bottom : p.y, y1 = cap ? p.y : end.top;
    if (y1 < y0 || x0 < 0 || x1 >= PageWidth() || y0 < 0 || y1 >= PageHeight())
        return false;
    const SizeRect window{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    RunList cur{{end.top, end.bottom}}, next;
    for (int x = end.x; x != p.x;) {
        x += p.x > end.x ? 1 : -1;
        Connected(*bitmap, cur, x, next, window);
        if (next.empty())
            return false;
        cur.swap(next);
    }
    // If p is in the end column itself the walk is skipped, and the column's own rows must hold
    // p.y.
    return std::any_of(cur.begin(), cur.end(), [&](const auto& r) { return p.y >= r.first && p.y <= r.second; });
}
