// The stave line run index: built once per page from the stave samples.

#include "recognition/signs/StaveLineRuns.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"

// Rebuilds the whole index from the owner's staves. The outer vector is sized to the stave count
// first, and a stave without a localiser, a record or samples keeps an empty entry, so a position
// in staves is always the owner's stave number.
void CStaveLineRuns::Build(const CPageBitmap& bitmap)
{
    staves.clear();
    if (!owner)
        return;
    const int count = owner->GetStaveCount();
    staves.resize(size_t(count));
    for (int s = 0; s < count; ++s) {
        const CStaveLocalizer* st = owner->GetStaveAt(s);
        if (!st || !st->params.stave)
            continue;
        const CStaveRecord& r = *st->params.stave;
        const int samples = std::clamp(int(r.sampleCount), 0, kMaxSamples);
        if (samples < 1)
            continue;
        // The first sample's line count holds for the whole stave: each line j is followed through
        // all samples, even where a later sample has another count.
        const int lines = std::clamp(int(r.First().lineCount), 0, kMaxCutLines);
        staves[size_t(s)].resize(size_t(lines));
        for (int j = 0; j < lines; ++j) {
            std::vector<std::pair<int, int>> polyline;
            for (int k = 0; k < samples; ++k)
                polyline.push_back({r.samples[k].x, r.samples[k].LineY(j)});
            // Half a spacing is the greatest height that still counts as line ink; at spacing 20,
            // taller runs than 10 rows are left out as symbols.
            CollectLineRuns(bitmap, polyline, r.spacing / 2, staves[size_t(s)][size_t(j)]);
        }
    }
}

void CStaveLineRuns::CollectLineRuns(const CPageBitmap& bitmap, const std::vector<std::pair<int, int>>& polyline,
                                     int maxHeight, Runs& out)
{
    // Each column gives at most one run, so the polyline's width bounds what is added; out is
    // appended to, not cleared.
    if (polyline.size() > 1)
        out.reserve(out.size() + size_t(std::max(0, polyline.back().first - polyline.front().first)));
    for (size_t k = 0; k + 1 < polyline.size(); ++k) {
        const auto [xa, ya] = polyline[k];
        const auto [xb, yb] = polyline[k + 1];
        const int g = yb > ya ? 1 : -1;
        // The end column xb is left to the next segment, so a joint gives one run and not two, and
        // the polyline's very last column gives none. A segment with xb <= xa has no columns,
        // which also keeps the divisor below at 2 or more.
        for (int x = std::max(xa, 0); x < std::min(xb, bitmap.Width()); ++x) {
            // Integer interpolation that spreads the |yb - ya| + 1 rows evenly over the columns.
            // From (0, 10) to (4, 12) the factor is 3 and the divisor 5, so x = 0..3 gives 10, 10,
            // 11, 11, and the next segment starts at 12. Clipping x at 0 does not shift the line,
            // since the offset is still taken from xa.
            const int y = ya + (std::abs(yb - ya) + 1) * (x - xa) * g / (xb - xa + 1);
            if (y < 0 || y >= bitmap.Height())
                continue;
            int top = y, end = y;
            if (bitmap.FindColumnRun(x, top, end) != 0) {
                std::tie(top, end) = RunAcrossGap(bitmap, maxHeight, x, y, top - 1, end);
                if (top < 0)
                    continue;
            }
            if (end - top <= maxHeight)
                out.push_back({x, top, 1, end - top});
        }
    }
}

std::pair<int, int> CStaveLineRuns::RunAcrossGap(const CPageBitmap& bitmap, int M, int x, int y, int p, int q)
{
    auto runAt = [&](int row, int& t, int& e) {
        if (row < 0 || row >= bitmap.Height()) {
            // A row outside the bitmap gets a made-up run of 1001 rows. Its length is what rules
            // it out, as it exceeds M; the distance alone would not, because dDn comes out
            // negative here.
            t = -3000;
            e = -2000;
            return;
        }
        t = e = row;
        bitmap.FindColumnRun(x, t, e);
    };
    int tUp, eUp, tDn, eDn;
    runAt(p, tUp, eUp);
    runAt(q, tDn, eDn);
    const int lUp = eUp - tUp + 1, lDn = eDn - tDn + 1;
    const int dUp = y - eUp, dDn = tDn - y;
    // The gap that may be bridged grows with the permitted height but is at least 2 rows: M = 10
    // gives 6, M = 2 gives 2.
    const int lim = std::max(2, 2 * M / 3);
    const bool up = lUp <= M, down = lDn <= M;
    if (up && down) {
        // With thin ink on both sides only the nearer piece is tested, since the other is at least
        // as far away; a tie goes to the upper one. With M = 6 the limit is 4: for y = 20, pieces
        // at 15..17 and 22..23 lie 3 and 2 rows away, so the lower is returned.
        if (dUp <= dDn)
            return dUp <= lim ? std::pair{tUp, eUp} : std::pair{-1, -1};
        return dDn <= lim ? std::pair{tDn, eDn} : std::pair{-1, -1};
    }
    if (up && dUp <= lim)
        return {tUp, eUp};
    if (down && dDn <= lim)
        return {tDn, eDn};
    return {-1, -1};
}

std::pair<int, int> CStaveLineRuns::RunIndexRange(const Runs& runs, int a, int b)
{
    // The binary searches compare right columns with v and ignore the 0 passed as the value; they
    // depend on runs being ordered by x.
    auto reaches = [](int v) { return [v](const XYWHRect& r, int) { return r.x + r.width - 1 < v; }; };
    const auto first = std::lower_bound(runs.begin(), runs.end(), 0, reaches(a));
    if (first == runs.end())
        return {0, -1};
    const auto last = std::lower_bound(first, runs.end(), 0, reaches(b));
    // The last index can name a run beyond b, so callers that need real overlap must test it. With
    // runs at x = 3, 4, 8, 9 and columns 4 to 6 the result is (1, 2), where run 2 stands at x = 8.
    const int lastIndex = last == runs.end() ? int(runs.size()) - 1 : int(last - runs.begin());
    return {int(first - runs.begin()), lastIndex};
}

int CStaveLineRuns::MaxBottomRun(const Runs& runs, int first, int last)
{
    int best = first;
    for (int i = first; i <= last && i < int(runs.size()); ++i)
        if (runs[size_t(i)].y + runs[size_t(i)].height > runs[size_t(best)].y + runs[size_t(best)].height)
            best = i;
    return best;
}

// Narrows from both ends: first is the topmost stave whose bottom line reaches down to the
// rectangle's top row, last the lowest stave whose top line starts no lower than its bottom row.
// Staves without runs of that line near these columns are passed over as bounds.
std::pair<int, int> CStaveLineRuns::StaveRange(const XYWHRect& R) const
{
    const int a = R.x, b = R.x + R.width - 1;
    int first = -1, last = -1;
    for (int s = 0; s < int(staves.size()) && first < 0; ++s) {
        const std::vector<Runs>& lines = staves[size_t(s)];
        if (lines.empty() || lines.back().empty())
            continue;
        const auto [f, l] = RunIndexRange(lines.back(), a, b);
        if (l < f)
            continue;
        const XYWHRect& low = lines.back()[size_t(MaxBottomRun(lines.back(), f, l))];
        if (low.y + low.height - 1 >= R.y)
            first = s;
    }
    for (int s = int(staves.size()) - 1; s >= 0 && last < 0; --s) {
        const std::vector<Runs>& lines = staves[size_t(s)];
        if (lines.empty() || lines.front().empty())
            continue;
        const auto [f, l] = RunIndexRange(lines.front(), a, b);
        if (l < f)
            continue;
        int best = f;
        for (int i = f; i <= l; ++i)
            if (lines.front()[size_t(i)].y < lines.front()[size_t(best)].y)
                best = i;
        if (R.y + R.height - 1 >= lines.front()[size_t(best)].y)
            last = s;
    }
    // Between two staves the lower one is first and the upper one last: no stave meets it.
    if (first < 0 || last < 0 || last < first)
        return {-1, -2};
    return {first, last};
}

void CStaveLineRuns::FindRuns(const XYWHRect& R, std::vector<Range>& out) const
{
    const auto [f, l] = StaveRange(R);
    if (l < f)
        return;
    for (int s = f; s <= l; ++s)
        for (int j = 0; j < int(staves[size_t(s)].size()); ++j) {
            const Runs& runs = staves[size_t(s)][size_t(j)];
            const auto [first, last] = RunIndexRange(runs, R.x, R.x + R.width - 1);
            int open = -1;
            for (int i = first; i <= last; ++i) {
                if (IntersectsXYWH(runs[size_t(i)], R)) {
                    if (open < 0)
                        open = i;
                } else if (open >= 0) {
                    // Run i missed the rectangle, so it serves as the exclusive end. Groups follow
                    // the index and not the columns: runs at x = 5, 6 and 9 that all overlap form
                    // one group despite the missing columns.
                    out.push_back({s, j, open, i});
                    open = -1;
                }
            }
            if (open >= 0)
                out.push_back({s, j, open, last + 1});
        }
}
