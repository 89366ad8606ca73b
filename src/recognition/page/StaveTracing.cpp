// The classic finder's second half: stave candidates of equally spaced
// lines, followed to the stave's ends and stored as stave records.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/page/BarlineTests.h"
#include "recognition/page/ClassicFinder.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

// Turns the page's long horizontal runs into stave records. Each candidate starts from two
// neighbouring runs, gains lines above and below in numbered slots, has its line ends followed
// through the ink, and is stored as cuts sampled along its length. The line ends are clustered
// again after the lines change, since the search for a stave's ends starts from those clusters.
// Once all candidates are stored, later passes work on the table itself: they re-centre lines,
// move ends, drop records that are no staves, and split side-by-side staves. Those passes depend
// on each other's order, the split needing system links and samples in rising x.
int TraceLine::YAt(int x) const
{
    // Row 0 for an empty line cannot be told from a real row at the top of the page, so test the
    // point count first where that matters.
    if (points.empty())
        return 0;
    // Left of the first point, and right of the last, the end row is held flat. YAtAlong is the
    // variant that carries a line on at a slant.
    if (x <= points.front().x)
        return points.front().y;
    for (size_t i = 1; i < points.size(); ++i)
        if (x <= points[i].x) {
            // The points must stand in rising x: the first point at or beyond x closes the
            // segment, and the point before it opens it.
            const TracePoint& a = points[i - 1];
            const TracePoint& b = points[i];
            // The integer division cuts towards a's row: from (100, 50) to (200, 53), x = 150
            // gives 50 + 150 / 100 = 51. The test on equal x keeps the divisor from being zero.
            return b.x == a.x ? a.y : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        }
    return points.back().y;
}

namespace {

// Per mille of a stave's line length that must carry ink.
constexpr int kLeastLineInk = 400;

// Division to the nearest whole number with halves away from zero, so that rising and falling
// slants round alike: 7 / 2 gives 4 and -7 / 2 gives -4. The denominator must be positive; the
// 64-bit numerator leaves room for a slope times a page width.
int RoundAway(int64_t numerator, int64_t denominator)
{
    int64_t half = denominator / 2;
    return int(numerator >= 0 ? (numerator + half) / denominator : (numerator - half) / denominator);
}

// An outer line nearer its neighbour by a quarter of a spacing than the
// lines inside are to theirs was traced onto its neighbour's ink where it
// wore away (a thin line in dots slides inwards through a clef or heads): it
// goes back to the spacing of the lines inside, where those are even. Lines
// closer than `closest` are one line taken twice: they stay, and the
// candidate is refused.
void KeepOuterLinesApart(CStaveCut& cut, int closest)
{
    const int n = std::min(cut.lineCount, kMaxCutLines);
    // With five lines each side still has three gaps to judge by once its own outer gap is left
    // out; fewer lines would give too little to call the spacing even.
    if (n < 5)
        return;
    // The top is put right first, and the bottom is then judged against gaps that include the
    // corrected top one. Where both outer lines slid, each spoils the other's reference gaps, the
    // evenness test below fails, and the cut stays as it was.
    for (const int side : {0, 1}) {
        const int outer = side == 0 ? 0 : n - 1, inner = side == 0 ? 1 : n - 2;
        std::vector<int> gaps;
        for (int j = 1 + (side == 0); j < n - (side == 1); ++j)
            gaps.push_back(cut.lineY[j] - cut.lineY[j - 1]);
        const auto bounds = std::minmax_element(gaps.begin(), gaps.end());
        const int low = *bounds.first, high = *bounds.second;
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        const int usual = gaps[gaps.size() / 2];
        if (usual <= 0 || 4 * (high - low) > usual)
            continue;
        const int gap = side == 0 ? cut.lineY[inner] - cut.lineY[outer] : cut.lineY[outer] - cut.lineY[inner];
        // Example: rows 108, 120, 140, 160, 180 have inner gaps of 20 and a top gap of 12. 4 * (20
        // - 12) = 32 is more than 20, so with `closest` at 12 or less the top line goes back to
        // 100. A gap of 16 gives 16 and is left alone.
        if (gap >= closest && 4 * (usual - gap) > usual)
            cut.lineY[outer] = cut.lineY[inner] + (side == 0 ? -usual : usual);
    }
}

// Past the end where most of a stave's lines stop, lines followed on
// through a name or heading in front of the stave leave their rows: stave
// lines run on a whole number of spacings apart, letters' strokes do not.
// Where two lines running on stand more than a quarter of a spacing off that,
// both are cut back to their points inside and to that end.
void CutLinesOffTheirRows(CStaveTrace& trace, int side)
{
    const int n = trace.LineCount(), s = trace.spacing;
    if (n < 3 || s <= 0)
        return;
    std::vector<int> ends;
    // A line of fewer than two points has no usable end, and one such line calls off the cutting
    // for the whole candidate on this side.
    for (int k = trace.firstSlot; k < trace.endSlot; ++k) {
        const TraceLine& line = trace.lines[size_t(k)];
        if (line.points.size() < 2)
            return;
        ends.push_back(side == 0 ? line.LeftX() : line.RightX());
    }
    std::sort(ends.begin(), ends.end());
    // The median end; with an even number of lines the inner of the two middle ones. For six lines
    // that is ends[3] on the left and ends[2] on the right, so at least half of the lines reach as
    // far as `from` or beyond it.
    const int from = ends[size_t(side == 0 ? n / 2 : (n - 1) / 2)];
    const auto beyond = [&](int x, int limit) { return side == 0 ? x < limit : x > limit; };
    // The innermost place beyond `from` where each line stands off another.
    std::vector<int> cut(size_t(n), side == 0 ? INT_MIN : INT_MAX);
    for (int j = 0; j < n; ++j) {
        const TraceLine& line = trace.lines[size_t(trace.firstSlot + j)];
        for (int k = 0; k < n; ++k) {
            const TraceLine& other = trace.lines[size_t(trace.firstSlot + k)];
            // A row can be compared only where both lines really have points; the other line's
            // flat continuation from YAt past its end would look like a departure from its row.
            if (k == j || !beyond(side == 0 ? other.LeftX() : other.RightX(), from))
                continue;
            for (const TracePoint& p : line.points) {
                if (!beyond(p.x, from) || beyond(p.x, side == 0 ? other.LeftX() : other.RightX()))
                    continue;
                // With a spacing of 20, line k = j + 1 should lie 20 rows lower: 24 passes, as 4 *
                // 4 <= 20, and 26 fails, as 4 * 6 > 20.
                if (4 * std::abs(other.YAt(p.x) - p.y - (k - j) * s) <= s)
                    continue;
                // The distance does not tell which of the two lines left its row, so both are
                // marked, each keeping the mark nearest the stave. A line with no mark keeps its
                // INT_MIN or INT_MAX and is passed over below.
                for (const int m : {j, k})
                    cut[size_t(m)] = side == 0 ? std::max(cut[size_t(m)], p.x) : std::min(cut[size_t(m)], p.x);
            }
        }
    }
    for (int j = 0; j < n; ++j) {
        if (cut[size_t(j)] == INT_MIN || cut[size_t(j)] == INT_MAX)
            continue;
        TraceLine& line = trace.lines[size_t(trace.firstSlot + j)];
        std::vector<TracePoint> kept;
        for (const TracePoint& p : line.points)
            if (!(p.x == cut[size_t(j)] || beyond(p.x, cut[size_t(j)])))
                kept.push_back(p);
        // A line must keep two points to have a direction, which FollowTraceLine and LineCover
        // rely on; a line that would lose more stays uncut.
        if (kept.size() < 2)
            continue;
        // The line still reaches where the others end, on its own row.
        const TracePoint end{from, line.YAt(from)};
        // The closing point was taken from the line before its points are replaced, so it still
        // lies on the traced row. It is added only where the kept points stop short of `from`.
        if (side == 0 && kept.front().x > from)
            kept.insert(kept.begin(), end);
        if (side == 1 && kept.back().x < from)
            kept.push_back(end);
        line.points = std::move(kept);
    }
}

} // namespace

// Within `near` columns of the line's own extent this is plain YAt. Further out the line goes on
// from its nearer end at the guide's end-to-end slant: a guide from (0, 100) to (1000, 110) and a
// line ending at (600, 150) give 150 + 10 * 200 / 1000 = 152 at x = 800. A guide without length
// falls back to the flat end row.
int TraceLine::YAtAlong(const TraceLine& guide, int x, int near) const
{
    if (points.empty() || guide.points.size() < 2 || guide.RightX() <= guide.LeftX()
        || (x >= LeftX() - near && x <= RightX() + near))
        return YAt(x);
    const TracePoint& end = x < LeftX() ? points.front() : points.back();
    const int64_t dy = guide.points.back().y - guide.points.front().y;
    return end.y + RoundAway(dy * (x - end.x), guide.RightX() - guide.LeftX());
}

// Returns 0 when there are no long runs to work on and 1 otherwise, even if no candidate became a
// stave. The table is filled last because BuildStaveCandidate reads both the run table and its
// spacings, and the current stave is then set back to the first.
int CClassicStaveFinder::Run()
{
    m_traces.clear();
    if (!FindLongRuns())
        return 0;
    ExtendLongRuns(3);
    DropShortLongRuns(m_runs.meanLength / 8);
    MergeLongRuns();
    ExtendLongRuns(3);
    ExtendLongRuns(3);
    const int m = m_runs.meanLength;
    // The bar rises with the mean length: on a page 1200 wide a mean of 500 drops runs by a limit
    // of 100, a mean of 700 by 233, a mean of 900 by 450. Where runs span most of the page, a
    // fairly long one can still be something other than a stave line.
    DropShortLongRuns(m < m_width / 2 ? m / 5 : m < 2 * m_width / 3 ? m / 3 : m / 2);
    EstimateSpacing();
    TraceStaves();
    m_page.Staves().SetCurrent(0);
    return 1;
}

// Makes four points of a run: its left end, both ends of its widest stretch on refY, and its right
// end. Point 1 therefore carries the reference row that the slot filling, CopyLine and
// BalanceLines step from. `index` is the run's place in the table, or 0 for a line found by
// scanning, so that it does not move TraceStaves on.
void CClassicStaveFinder::LineFromLongRun(TraceLine& line, const CLongRun& run, int index)
{
    int left = run.leftX, right = run.rightX;
    // Where the widest stretch begins almost at the run's end, the end is pushed out by m_su: with
    // m_su = 20, a run from 100 whose widest stretch starts at 105 begins at 80. The right end is
    // treated alike, and both are then held within the page.
    if (run.widestLeft - left < m_su / 2)
        left -= m_su;
    if (right - run.widestRight < m_su / 2)
        right += m_su;
    left = std::max(left, 0);
    right = std::min(right, m_width);
    line.points = {{left, run.leftY},
                   {std::max(left, run.widestLeft), run.refY},
                   {std::min(right, std::max(run.widestLeft, run.widestRight)), run.refY},
                   {right, run.rightY}};
    line.longRun = index;
    line.slope = run.slope;
}

// Scans `rows` rows from y for one line and returns its distance below y. The value `rows` itself
// means nothing was found, so callers compare the result with the number of rows they passed in;
// `found` is left untouched then.
int CClassicStaveFinder::FindLineRow(int y, int rows, CLongRun& found)
{
    if (y < 0 || rows <= 0)
        return rows;
    CLongRunTable one;
    ScanLineRows(y, rows, one, true);
    // Entry 0 of a run table holds no found run, so a count of 2 stands for one line, and entry 1
    // is the first.
    if (one.count < 2)
        return rows;
    found = one.runs[1];
    return found.firstY - y;
}

namespace {

// A line worn away beside `from`, carried along it dy rows off.
TraceLine ShiftedLine(const TraceLine& from, int dy)
{
    TraceLine line = from;
    // With run index 0 the line does not count towards the last run used in TraceStaves. The
    // carried mark lets AddStaveRecord put it evenly between the traced lines around it.
    line.longRun = 0;
    line.carried = true;
    for (TracePoint& p : line.points)
        p.y += dy;
    return line;
}

} // namespace

// Fills slots from 4 downwards the page with run i, run i + 1 and later runs that keep the
// spacing, and leaves slots 1 to 3 for lines found above. The result counts the long runs taken,
// not the lines: lines found by scanning or carried over a gap do not add to it. Below three runs
// the trace is emptied and 0 returned.
int CClassicStaveFinder::BuildStaveCandidate(int i, CStaveTrace& trace)
{
    trace = CStaveTrace{};
    auto& runs = m_runs.runs;
    const int count = m_runs.count;
    if (i + 1 >= count)
        return 0;
    const int w8 = m_runs.smallerSpacing ? m_runs.smallerSpacing : m_runs.mergeDistance;
    // The first window for a line distance, before the runs near i narrow it. With m_res / 64 = 4,
    // w8 = 10 and a page spacing of 24 it is 10 to max(24, 28) = 28.
    int lower = w8;
    int upper = std::max(m_res / 64 + 2 * w8, m_runs.spacing + std::max(m_res / 64, 3));
    {
        struct Cluster {
            int value, count;
        };
        std::vector<Cluster> clusters;
        for (int j = i; j + 1 < count; ++j) {
            const int d = runs[size_t(j + 1)].leftY - runs[size_t(j)].leftY;
            // A distance of two upper limits or more ends the stave's neighbourhood, so the
            // distances of the next stave do not mix into the clusters.
            if (d >= 2 * upper)
                break;
            bool grown = false, joined = false;
            for (Cluster& c : clusters)
                if (std::abs(d - c.value) <= m_tu) {
                    const int n = c.count + 1;
                    // A running mean rounded to the nearest: a cluster of one at 20 joined by 23
                    // becomes (20 + 1 + 23) / 2 = 22. A cluster that reaches five members settles
                    // the matter and ends the search.
                    c.value = ((n - 1) * c.value + (n + 1) / 2 + d) / n;
                    c.count = n;
                    grown = n > 4;
                    joined = true;
                    break;
                }
            if (!joined && clusters.size() < 20)
                clusters.push_back({d, 1});
            if (grown)
                break;
        }
        const Cluster* best = nullptr;
        for (const Cluster& c : clusters)
            if (!best || c.count > best->count)
                best = &c;
        // Four agreeing distances are needed, and they can narrow the window but not widen it: 10
        // to 28 with a cluster at 20 and m_tu = 3 becomes 17 to 23.
        if (best && best->count > 3) {
            lower = std::max(lower, best->value - m_tu);
            upper = std::min(upper, best->value + m_tu);
        }
    }
    // Stores the slope in the run as well as returning it. LineFromLongRun copies that field into
    // the line, so a run has to pass through here before it is made into a line.
    auto slopeOf = [&](CLongRun& r) {
        r.slope = Slope(r.rightX - r.leftX, r.rightY - r.leftY);
        return r.slope;
    };
    CLongRun& a = runs[size_t(i)];
    CLongRun& b = runs[size_t(i + 1)];
    const int sa = slopeOf(a), sb = slopeOf(b);
    const bool apart = std::abs(a.leftX - b.leftX) > 4 * m_su || std::abs(a.rightX - b.rightX) > 4 * m_su;
    // Two runs whose ends lie far apart cover different parts of the page, so their slopes may
    // differ by 8 instead of 4. Either run steeper than 63 refuses the candidate.
    if (std::abs(sa) > 63 || std::abs(sb) > 63 || std::abs(sa - sb) > (apart ? 8 : 4))
        return 0;
    const int m = (sa + sb) / 2;
    // The row distance of two runs with their common slant taken out. `shift` is twice the
    // distance between the middles of their widest stretches, hence 2048 for a slope per 1024
    // columns: with m = 10 and the lower run's middle 512 columns to the right, shift is 1024 and
    // 5 rows come off.
    auto corrected = [&](const CLongRun& up, const CLongRun& lo) {
        const int shift = (lo.widestLeft + lo.widestRight) - (up.widestLeft + up.widestRight);
        return lo.refY - up.refY - RoundAway(int64_t(m) * shift, 2048);
    };
    int d = corrected(a, b);
    if (d < lower || d > upper + (m_tu + 2) / 4)
        return 0;
    int slot = 4;
    LineFromLongRun(trace.lines[size_t(slot++)], a, i);
    LineFromLongRun(trace.lines[size_t(slot++)], b, i + 1);
    int taken = 2;
    int spacing = d;
    const CLongRun* last = &b;
    const int q = lower / 4;
    int longest = std::max(a.Length(), b.Length()), shortest = std::min(a.Length(), b.Length());
    // A line beyond a gap runs about as long as the lines taken: a beam, a
    // ledger row or a line of another stave does not.
    const auto matches = [&](const CLongRun& r) {
        return 2 * std::min(shortest, r.Length()) >= std::max(longest, r.Length()) && 4 * r.Length() > m_width;
    };
    // Lines bridge only on a candidate of the page's own spacing.
    const int usual = m_runs.spacing > 0 ? m_runs.spacing : m_foundSpacing;
    const auto usualSpacing = [&] { return usual > 0 && 4 * std::abs(spacing - usual) <= usual; };
    // A thin line lying across two pixel rows that a light threshold
    // dropped whole leaves its stave's lines two or three spacings apart:
    // the spacings from a traced line to run r, dd rows off at slope s,
    // where r is the line beyond them (as long as the stave's and at its
    // slant, never past a stave's five lines); 0 where it is not.
    const auto bridged = [&](int dd, int s, const CLongRun& r) {
        // The number of spacings, rounded: dd = 41 at a spacing of 20 gives 51 / 20 = 2, and 41
        // lies 1 off the exact 40. Three lines already in slots 4 to 6 allow an `over` of 2, which
        // makes five, but not 3.
        const int over = spacing > 0 ? (dd + spacing / 2) / spacing : 0;
        const bool fits = usualSpacing() && over >= 2 && over <= 3 && slot - 4 + over <= 5
                          && std::abs(dd - over * spacing) <= q + 1 && std::abs(s - m) <= 15 && matches(r);
        return fits ? over : 0;
    };
    for (int j = i + 2; j < count && slot <= 13; ++j) {
        CLongRun& r = runs[size_t(j)];
        const int s = slopeOf(r);
        if (std::abs(s) > 63)
            break;
        const int dd = corrected(*last, r);
        // Every later distance is measured from the run that joined last, and the spacing moves
        // with each one, so a stave whose spacing changes slowly down the page is still followed.
        // Its length also enters the limits that matches() tests.
        auto join = [&](int newSpacing) {
            LineFromLongRun(trace.lines[size_t(slot++)], r, j);
            spacing = newSpacing;
            last = &r;
            ++taken;
            longest = std::max(longest, r.Length());
            shortest = std::min(shortest, r.Length());
        };
        // The line beyond worn-away lines joins, those between carried at the spacing.
        const auto bridge = [&] {
            const int over = bridged(dd, s, r);
            if (over == 0)
                return false;
            // For dd = 41 over two spacings the step is 42 / 2 = 21: the carried line goes 21 rows
            // below the last one, while the far run keeps its own row.
            const int step = (dd + over / 2) / over;
            for (int k = 1; k < over; ++k, ++slot)
                trace.lines[size_t(slot)] = ShiftedLine(trace.lines[size_t(slot - 1)], step);
            join((step + spacing) / 2);
            return true;
        };
        // The runs are taken in order down the page, so past this distance no later run can be the
        // next line; a bridge over worn lines is the one way on.
        if (r.refY - last->refY > 2 * spacing + q) {
            if (bridge())
                continue;
            break;
        }
        if (std::abs(s - m) <= 15 && std::abs(dd - spacing) <= q + 1) {
            join((dd + spacing) / 2);
        } else if (std::abs(dd - 2 * spacing) <= q + 2) {
            // A distance of two spacings: the line between them was not among the long runs. A
            // short scan around its expected row looks for it first; if found, both lines go in,
            // which is why the slot must be at most 12, and the spacing becomes (41 + 20) / 3 = 20
            // for dd = 41. Failing that, a loose fit to one spacing or a carried line is tried.
            const int middle = trace.lines[size_t(slot - 1)].points[1].y + spacing;
            CLongRun found;
            const int rows = lower / 2 + 1;
            if (slot <= 12 && FindLineRow(middle - lower / 4, rows, found) < rows) {
                LineFromLongRun(trace.lines[size_t(slot++)], found, 0);
                join((dd + spacing) / 3);
            } else if (dd - spacing <= lower / 2 + 1) {
                join((dd + spacing) / 2);
            } else {
                bridge();
            }
        } else if (std::abs(dd - spacing) <= lower / 2 + 1) {
            join((dd + spacing) / 2);
        }
    }
    trace.spacing = spacing;
    int first = 4;
    // Looks one spacing above the topmost line, up to three times, and stops at the first miss so
    // that the slots stay contiguous. With a line at 200, a spacing of 20 and lower = 16, the scan
    // covers rows 176 to 185 around the expected 180.
    for (int k = 3; k >= 1; --k) {
        const int y = trace.lines[size_t(k + 1)].points[1].y - lower / 4 - spacing;
        CLongRun found;
        const int rows = lower / 2 + 2;
        if (y < m_tu || FindLineRow(y, rows, found) >= rows)
            break;
        LineFromLongRun(trace.lines[size_t(k)], found, 0);
        first = k;
    }
    // The same above the first pair: a line two or three spacings over it.
    if (first == 4 && i > 1) {
        CLongRun& r = runs[size_t(i - 1)];
        const int dd = corrected(r, a);
        if (const int over = bridged(dd, slopeOf(r), r); over > 0) {
            const int step = (dd + over / 2) / over;
            // For an `over` of 2 slot 3 is carried and the run goes into slot 2; for 3 slots 3 and
            // 2 are carried and it goes into slot 1. Each carried line is shifted from the one
            // just below it, so the order runs upwards.
            for (int k = 3; k > 4 - over; --k)
                trace.lines[size_t(k)] = ShiftedLine(trace.lines[size_t(k + 1)], -step);
            LineFromLongRun(trace.lines[size_t(4 - over)], r, i - 1);
            first = 4 - over;
            ++taken;
        }
    }
    // Two runs a spacing apart are weak evidence even when scans found further lines beside them,
    // so this test counts runs and not filled slots.
    if (taken < 3) {
        trace = CStaveTrace{};
        return 0;
    }
    trace.firstSlot = first;
    int end = slot;
    // The same scan downwards from the last line. It ends at slot 11, near the foot of the page,
    // or at the first miss; endSlot is one past the last line.
    while (end < 11) {
        const int y = trace.lines[size_t(end - 1)].points[1].y - lower / 4 + spacing;
        if (y + 4 + lower > m_height)
            break;
        CLongRun found;
        const int rows = lower / 2 + 2;
        if (FindLineRow(y, rows, found) >= rows)
            break;
        LineFromLongRun(trace.lines[size_t(end++)], found, 0);
    }
    trace.endSlot = end;
    return taken;
}

// Groups the line ends that lie within t of each other and keeps the two groups furthest out. Left
// ends 100, 101, 130 and 90 with t = 3 first give 100 twice as outer and 130 as second; then 90
// becomes outer and the pair at 100 moves to second. A group's x stays that of its first member.
void CClassicStaveFinder::ClusterLineEnds(CStaveTrace& trace, int side)
{
    const int t = (m_tu + 1) / 2 + 1;
    auto further = [&](int a, int b) { return side == 0 ? a < b - t : a > b + t; };
    EndCluster outer, second;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k) {
        const TraceLine& line = trace.lines[size_t(k)];
        if (line.Empty())
            continue;
        const int e = side == 0 ? line.LeftX() : line.RightX();
        if (outer.count && std::abs(e - outer.x) <= t) {
            ++outer.count;
            if (side == 0)
                outer.line = k;
        } else if (second.count && std::abs(e - second.x) <= t) {
            ++second.count;
            if (side == 0)
                second.line = k;
        } else if (!outer.count || further(e, outer.x)) {
            // The former outer group is handed down before it is replaced; whatever stood second
            // lies further in and is given up.
            second = outer;
            outer = {e, 1, k};
        } else if (!second.count || further(e, second.x)) {
            second = {e, 1, k};
        }
    }
    trace.outer[side] = outer;
    trace.second[side] = second;
}

namespace {

// The spacing from the outermost lines at the middle of the first line, rounded: 82 rows over five
// lines give (82 + 2) / 4 = 21. With fewer than two lines, an empty outer line or no height, the
// earlier spacing stays.
void MeasureTraceSpacing(CStaveTrace& trace)
{
    const int n = trace.LineCount();
    if (n < 2)
        return;
    const TraceLine& first = trace.lines[size_t(trace.firstSlot)];
    const TraceLine& last = trace.lines[size_t(trace.endSlot - 1)];
    if (first.Empty() || last.Empty())
        return;
    const int x = (first.LeftX() + first.RightX()) / 2;
    const int height = last.YAt(x) - first.YAt(x);
    if (height > 0)
        trace.spacing = (height + (n - 1) / 2) / (n - 1);
}

} // namespace

// Counts the columns that carry ink near line k over the width of the whole candidate, so that a
// line traced only in part is weighed on the same columns as the others. bareCells tells how
// evenly ink apart from other marks is spread; it keeps its initial value when that could not be
// judged, and WeighLines tests for that with >= 0.
CClassicStaveFinder::LineInk CClassicStaveFinder::LineCover(const CStaveTrace& trace, int k) const
{
    LineInk ink;
    const TraceLine& line = trace.lines[size_t(k)];
    if (line.points.size() < 2)
        return ink;
    // The longest line of the candidate guides the others across.
    const TraceLine* guide = &line;
    int left = line.LeftX(), right = line.RightX();
    for (int j = trace.firstSlot; j < trace.endSlot; ++j) {
        const TraceLine& other = trace.lines[size_t(j)];
        if (other.points.size() < 2)
            continue;
        left = std::min(left, other.LeftX());
        right = std::max(right, other.RightX());
        if (other.RightX() - other.LeftX() > guide->RightX() - guide->LeftX())
            guide = &other;
    }
    // The line's row distance from the guide is measured once, at its point 1; from there on the
    // guide's course is followed at that distance, also where the line itself has no points.
    const int offset = line.points[1].y - guide->YAt(line.points[1].x);
    const int step = std::max(8, m_su);
    const int r = std::max(2, trace.spacing / 4);
    const int from = std::max(0, left), to = std::min(right, m_width);
    if (to <= from)
        return ink;
    // Ink in the middle of a space beside the line is a head, a stem, a clef
    // or a letter: near such a column the line's own ink cannot be told.
    const int h = std::max(r + 1, (trace.spacing + 1) / 2);
    auto inkAt = [&](const uint16_t* column, int y) {
        return y >= 0 && y < m_height && CPageBitmap::CountInkInRecord(y, y + 1, column) > 0;
    };
    const int n = to - from;
    std::vector<uint8_t> onLine(size_t(n), 0);
    std::vector<int> crowdedBefore(size_t(n) + 1, 0);
    PageProfile band;
    // The line is read in narrow strips, each centred on the row in its middle, so that the thin
    // band follows a slanted or bent line instead of leaving it.
    for (int x = from; x < to; x += step) {
        const int y = guide->YAt(x + step / 2) + offset;
        TakeColumnProfile(m_bm, x, y - r, std::min(x + step, m_width), y + r + 1, band);
        for (int c = 0; c < band.Size(); ++c) {
            ink.columns += band.At(c) > 0;
            if (x + c >= to)
                continue;
            const size_t i = size_t(x - from + c);
            const uint16_t* column = m_bm.ColumnRecord(x + c);
            onLine[i] = band.At(c) > 0;
            // A running total: entry i + 1 holds the crowded columns among the first i + 1, so
            // that the difference of two entries tells whether a stretch holds any. A column
            // without a record counts as crowded.
            crowdedBefore[i + 1] = crowdedBefore[i] + (!column || inkAt(column, y - h) || inkAt(column, y + h));
        }
    }
    // With the spaces beside it inked along most of its length the line's
    // bare ink says nothing.
    if (2 * crowdedBefore[size_t(n)] > n)
        return ink;
    // The line is cut into cells two spacings wide, and a cell counts once, when it has an inked
    // column with no crowded one within h columns on either side. At a spacing of 20 a width of
    // 1000 has 25 cells; a clump of ink fills one or two, a dotted line many.
    const int cell = std::max(1, 2 * trace.spacing);
    ink.bareCells = 0;
    for (int i = 0, lastCell = -1; i < n; ++i) {
        const int lo = std::max(0, i - h), hi = std::min(n, i + h + 1);
        if (!onLine[size_t(i)] || i / cell == lastCell || crowdedBefore[size_t(hi)] != crowdedBefore[size_t(lo)])
            continue;
        ++ink.bareCells;
        lastCell = i / cell;
    }
    return ink;
}

namespace {

int LineLength(const TraceLine& line)
{
    return line.Empty() ? 0 : line.RightX() - line.LeftX();
}

// The length of the candidate's longest line.
int LongestLine(const CStaveTrace& trace)
{
    int longest = 0;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k)
        longest = std::max(longest, LineLength(trace.lines[size_t(k)]));
    return longest;
}

} // namespace

// Makes a line dy rows away from another, to be followed out through the ink or weighed. Where the
// first four points spread over more than m_tu rows, the middle stretch is copied with short level
// tails; otherwise four points are taken around m_probeX, reaching two spacings to each side.
TraceLine CClassicStaveFinder::CopyLine(const TraceLine& from, int dy, int s) const
{
    TraceLine line;
    line.slope = from.slope;
    int lo = INT_MAX, hi = INT_MIN;
    for (size_t i = 0; i < std::min<size_t>(4, from.points.size()); ++i) {
        lo = std::min(lo, from.points[i].y);
        hi = std::max(hi, from.points[i].y);
    }
    if (hi - lo > m_tu && from.points.size() >= 3) {
        const TracePoint a = from.points[1], b = from.points[2];
        line.points = {{a.x - m_tu, a.y + dy}, {a.x, a.y + dy}, {b.x, b.y + dy}, {b.x + m_tu, b.y + dy}};
    } else {
        for (int f : {-2, -1, 1, 2}) {
            const int x = m_probeX + f * s;
            line.points.push_back({x, from.YAt(x) + dy});
        }
    }
    return line;
}

// Weighs lines a and b against each other, by length where the candidate is short and by ink
// across its whole width otherwise. The result is true when ink was used, which
// SlideOntoLineBeyond needs, since the length of a fresh copy says nothing.
bool CClassicStaveFinder::WeighLines(const CStaveTrace& trace, int a, int b, int& wa, int& wb) const
{
    wa = LineLength(trace.lines[size_t(a)]);
    wb = LineLength(trace.lines[size_t(b)]);
    const int longest = LongestLine(trace);
    // Beside a line as long as a stave, an end found near the middle
    // alone is no shorter for that than a beam that became a long run:
    // the ink along the whole candidate tells.
    if (4 * longest <= m_width)
        return false;
    const LineInk first = LineCover(trace, a), last = LineCover(trace, b);
    wa = first.columns;
    wb = last.columns;
    // Where the two are close, a line worn to dots still shows ink
    // apart from heads and stems all along, a row of ledger lines
    // beside heads or a run of speckle hardly any.
    if (std::max(wa, wb) < 2 * std::min(wa, wb) && first.bareCells >= 0 && last.bareCells >= 0) {
        // Bare ink in 10 cells against 3 decides, as 10 >= 2 * 3 + 4; 9 against 3 does not. The
        // weights then become 0 and 1, so compare them with each other and do not read them as
        // column counts.
        if (last.bareCells >= 2 * first.bareCells + 4) {
            wa = 0;
            wb = 1;
        } else if (first.bareCells >= 2 * last.bareCells + 4) {
            wa = 1;
            wb = 0;
        }
    }
    return true;
}

// Cuts the candidate to five lines by dropping the lighter outer line time after time. With `add`
// it is then padded to as many as seven with copies a spacing apart, so that lines the runs did
// not hold are followed too; the later calls without `add` weigh those copies by the ink they met
// and cut back to five.
void CClassicStaveFinder::BalanceLines(CStaveTrace& trace, bool add)
{
    const int held = trace.LineCount();
    while (trace.LineCount() > 5) {
        int lf = 0, ll = 0;
        WeighLines(trace, trace.firstSlot, trace.endSlot - 1, lf, ll);
        // Equal weights with more than seven lines drop both outer lines, for example eight to
        // six; with six or seven the bottom line goes.
        if (lf == ll && trace.LineCount() > 7) {
            trace.lines[size_t(trace.firstSlot++)] = {};
            trace.lines[size_t(--trace.endSlot)] = {};
        } else if (lf < ll) {
            trace.lines[size_t(trace.firstSlot++)] = {};
        } else {
            trace.lines[size_t(--trace.endSlot)] = {};
        }
    }
    // A line of the candidate dropped here (a ledger or beam run that joined
    // it half a spacing off) also pulled its spacing: the kept lines measure
    // it again. Later calls drop only the copies added below.
    if (add && trace.LineCount() < held)
        MeasureTraceSpacing(trace);
    // Five lines kept out of more may still sit one row too high or too low, so the window is
    // tried one line further. A candidate that held five or fewer had nothing dropped and is not
    // moved.
    if (!add && held > 5)
        SlideOntoLineBeyond(trace);
    if (!add)
        return;
    const int s = trace.spacing;
    // Copies go on at the top and the bottom in turn: lines in slots 4 to 8 gain slot 3, then slot
    // 9. A side stops at the last usable slot or near the page's edge, and the loop ends when
    // neither side can grow.
    while (trace.LineCount() < 7) {
        bool added = false;
        const TraceLine& top = trace.lines[size_t(trace.firstSlot)];
        if (trace.firstSlot > 1 && !top.Empty() && top.points[1].y - s > m_tu) {
            trace.lines[size_t(trace.firstSlot - 1)] = CopyLine(top, -s, s);
            --trace.firstSlot;
            added = true;
        }
        if (trace.LineCount() >= 7)
            break;
        const TraceLine& bottom = trace.lines[size_t(trace.endSlot - 1)];
        if (trace.endSlot < 12 && !bottom.Empty() && bottom.points[1].y + s < m_height - m_tu) {
            trace.lines[size_t(trace.endSlot)] = CopyLine(bottom, s, s);
            ++trace.endSlot;
            added = true;
        }
        if (!added)
            break;
    }
}

// Whether the candidate would still be a stave with line `beyond` in place of `near`: the new line
// must be inked along half the longest length, and at most one of the remaining lines may fall
// short of that. `near` is left out, as it would be given up.
bool CClassicStaveFinder::RunsAsStave(const CStaveTrace& trace, int near, int beyond, int longest) const
{
    if (2 * LineCover(trace, beyond).columns < longest)
        return false;
    int shortLines = 0;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k)
        if (k != near && 2 * LineCover(trace, k).columns < longest && ++shortLines > 1)
            return false;
    return true;
}

// Tests whether the five lines sit one row off. A copy a spacing outside one outer line is weighed
// against the opposite outer line and takes its place when it carries more than twice the ink; the
// slots then move by one, so there are still five lines.
void CClassicStaveFinder::SlideOntoLineBeyond(CStaveTrace& trace)
{
    const int s = trace.spacing;
    if (trace.LineCount() != 5 || s <= 0)
        return;
    const int longest = LongestLine(trace);
    for (int side = 0; side < 2; ++side) {
        // side 0: a row taken for the top line, the line under the bottom one missed.
        const int near = side == 0 ? trace.firstSlot : trace.endSlot - 1;
        const int far = side == 0 ? trace.endSlot - 1 : trace.firstSlot;
        const int beyond = side == 0 ? far + 1 : far - 1;
        const TraceLine& from = trace.lines[size_t(far)];
        if (beyond < 1 || beyond > kTraceLines || from.points.size() < 2)
            continue;
        TraceLine copy = CopyLine(from, side == 0 ? s : -s, s);
        const int y = copy.points[1].y;
        if (y < m_tu || y >= m_height - m_tu)
            continue;
        // The copy is put into its slot for the weighing, because LineCover reads lines from the
        // trace. If it is refused, the swap at the end of the loop restores what stood there.
        std::swap(trace.lines[size_t(beyond)], copy);
        int nearInk = 0, beyondInk = 0;
        const bool weighed = WeighLines(trace, near, beyond, nearInk, beyondInk);
        if (weighed && beyondInk > 2 * nearInk && RunsAsStave(trace, near, beyond, longest)) {
            trace.lines[size_t(near)] = {};
            if (side == 0) {
                ++trace.firstSlot;
                ++trace.endSlot;
            } else {
                --trace.firstSlot;
                --trace.endSlot;
            }
            return;
        }
        std::swap(trace.lines[size_t(beyond)], copy);
    }
}

// Lengthens one end of a line by chaining ink runs outwards, once over the rows going up and once
// going down from the end's row, and keeps the better of the two. False means that this end found
// no acceptable way on. `offset` shifts the rows searched against the end point.
bool CClassicStaveFinder::FollowTraceLine(TraceLine& line, int side, int mode, int offset)
{
    if (line.points.size() < 2)
        return false;
    const bool right = side == 1;
    const TracePoint end = right ? line.points.back() : line.points.front();
    const TracePoint next = right ? line.points[line.points.size() - 2] : line.points[1];
    const int step = right ? 1 : -1;
    const int reach = m_res / 64;
    const int rows = std::max(1, 3 * m_res / 128);
    TracePoint found[2] = {end, end};
    bool moved[2] = {false, false};
    for (int direction = 0; direction < 2; ++direction) {
        // Both directions start from the same end, but within a direction e carries over from row
        // to row, which lets a slanted line be climbed in steps.
        TracePoint e = end;
        for (int i = 0; i < rows; ++i) {
            const int y = end.y + offset + (direction == 0 ? -i : i);
            const uint16_t* record = Row(y);
            if (!record)
                break;
            for (bool again = true; again;) {
                again = false;
                RowRun inside = RowRunAt(record, e.x - 2 * step);
                RowRun probes[4] = {
                    inside.length > reach ? inside : RowRun{}, BridgedRunAt(record, e.x + step * (m_su / 8)),
                    BridgedRunAt(record, e.x + step * (m_su / 2)), BridgedRunAt(record, e.x + step * m_su)};
                // The further a probe leaps past the end, the longer the run it lands on must be,
                // so that a speck beyond a gap is not taken for the line.
                const int minimum[4] = {reach, m_su / 2, m_su / 2, m_su};
                for (int p = 0; p < 4; ++p) {
                    if (probes[p].length <= minimum[p])
                        continue;
                    const int far = right ? probes[p].end : probes[p].start;
                    // Each accepted step has to gain more than `reach` columns, which keeps the
                    // repeat loop from turning on one spot.
                    if (right ? far > e.x + reach : far < e.x - reach) {
                        e = {far, y};
                        moved[direction] = again = true;
                        break;
                    }
                }
            }
        }
        found[direction] = e;
    }
    if (!moved[0] && !moved[1])
        return false;
    const int lastSlope = Slope(end.x - next.x, end.y - next.y);
    bool ok[2];
    for (int k = 0; k < 2; ++k) {
        const int dx = std::abs(found[k].x - end.x);
        const int difference = std::abs(Slope(found[k].x - end.x, found[k].y - end.y) - lastSlope);
        // An extension may bend less than 15 from the last segment at any length. Up to 63 is
        // accepted only when it runs further than m_su, or 2 * m_su in mode 1, because over a
        // short distance one row already changes the slope a lot.
        ok[k] = moved[k] && (difference < 15 || (difference < 63 && dx > (mode == 1 ? 2 * m_su : m_su)));
    }
    int pick;
    if (ok[0] && ok[1])
        pick = std::abs(found[1].x - end.x) > std::abs(found[0].x - end.x) ? 1 : 0;
    else if (ok[0] || ok[1])
        pick = ok[0] ? 0 : 1;
    else
        return false;
    const TracePoint newEnd = found[pick];
    const int extension = std::abs(newEnd.x - end.x);
    if (right) {
        if (extension >= m_tu && line.points.size() < size_t(kTracePoints))
            line.points.push_back(newEnd);
        else
            line.points.back() = newEnd;
    } else {
        // Adding a point at the front makes the old end point 1, which LineCover, CopyLine and
        // BalanceLines read as the line's reference row. A short gain, or a line that already has
        // kTracePoints points, moves the end point instead.
        if (extension > m_su && line.points.size() < size_t(kTracePoints))
            line.points.insert(line.points.begin(), newEnd);
        else
            line.points.front() = newEnd;
    }
    return true;
}

void CClassicStaveFinder::ExtendTraceLines(CStaveTrace& trace, int mode, int side)
{
    const int offset = trace.offsetSum / 8;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k) {
        TraceLine& line = trace.lines[size_t(k)];
        if (line.Empty())
            continue;
        // A line that already reaches the left margin of the page is not followed further; the
        // limit is m_res / 128 + m_res / 64 columns.
        if (side == 0 && line.LeftX() <= m_res / 128 + m_res / 64)
            continue;
        for (int stepCount = 0; stepCount < 9; ++stepCount)
            if (!FollowTraceLine(line, side, mode, offset))
                break;
    }
}

// Moves the line ends on one side to where the ink in a box around the outer cluster's end stops.
// 0 means the ends were worked on and another pass may gain more; 1 means the box gave no ground
// for it, which ends the loops in TraceStaves. With `improve` an empty stretch found first limits
// how far out the ends may go.
int CClassicStaveFinder::ReachStaveEnds(CStaveTrace& trace, bool improve, int side)
{
    const EndCluster cluster = trace.outer[side];
    // After lines were dropped a cluster can name a slot outside the candidate, so the clusters
    // have to be taken again before this call; a stale one is refused here.
    if (!cluster.count || cluster.line < trace.firstSlot || cluster.line >= trace.endSlot)
        return 1;
    const int s = std::max(1, trace.spacing);
    TraceLine& clusterLine = trace.lines[size_t(cluster.line)];
    if (clusterLine.Empty())
        return 1;
    const TracePoint end = side == 0 ? clusterLine.points.front() : clusterLine.points.back();
    const int above = cluster.line - trace.firstSlot, below = trace.endSlot - 1 - cluster.line;
    int left = side == 0 ? end.x - 2 * s : end.x - 6 * s;
    int right = side == 0 ? end.x + 6 * s : end.x + 2 * s;
    int top = end.y - (above + 2) * s, bottom = end.y + (below + 1) * s;
    int endX = end.x;
    if (improve) {
        // ImproveEnds: an empty stretch across the stave's lines ends it.
        PageProfile lines;
        const int first = trace.lines[size_t(trace.firstSlot)].YAt(end.x);
        const int last = trace.lines[size_t(trace.endSlot - 1)].YAt(end.x);
        TakeColumnProfile(m_bm, left, first - s / 4, right, last + s / 4 + 1, lines);
        if (lines.valid && lines.min < m_tu) {
            const int need = std::max(m_tu, 2);
            // The search starts a spacing inside the known end and walks outwards to the first
            // nearly empty column. The box is then laid around that column, two spacings outside
            // it and six inside.
            const int from = (side == 0 ? end.x + s : end.x - s) - lines.rect.left;
            int found = -1;
            for (int i = from; i >= 0 && i < lines.Size(); i += side == 0 ? -1 : 1)
                if (lines.At(i) < need) {
                    found = lines.rect.left + i;
                    break;
                }
            if (found >= 0 && found != end.x) {
                endX = found;
                if (side == 0) {
                    left = std::max(0, endX - 2 * s);
                    right = std::min(m_width, std::max(right, endX + 6 * s));
                } else {
                    right = std::min(m_width, endX + 2 * s);
                    left = std::max(0, std::min(left, endX - 6 * s));
                }
            }
        }
        top -= s / 2;
        bottom += s / 2;
    }
    PageProfile rows;
    TakeRowProfile(m_bm, left, top, right, bottom, rows);
    if (!rows.valid)
        return 1;
    const int boxWidth = rows.rect.right - rows.rect.left;
    const int lineCount = trace.LineCount();
    // Each line's band of rows, in spacing steps out from the cluster line.
    struct Found {
        int slot, y, largest;
    };
    std::vector<Found> found;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k) {
        // Each line is looked for within half a spacing of its expected row, counted in spacings
        // from the cluster line. The row with the most ink wins, and of equal rows the one nearest
        // the expected row.
        const int expected = end.y + (k - cluster.line) * s - rows.rect.top;
        int best = -1, largest = 0;
        for (int i = std::max(0, expected - s / 2); i <= std::min(rows.Size() - 1, expected + s / 2); ++i)
            if (rows.At(i) > largest
                || (rows.At(i) == largest && best >= 0 && std::abs(i - expected) < std::abs(best - expected))) {
                largest = rows.At(i);
                best = i;
            }
        if (best >= 0 && largest > 0)
            found.push_back({k, rows.rect.top + best, largest});
    }
    int64_t sum = 0;
    for (const Found& f : found)
        sum += f.largest;
    // A line not found adds nothing to the sum but still counts in the divisor. At a spacing of 20
    // and a box 160 wide the best rows must average 80 inked columns.
    if (lineCount <= 0 || sum / lineCount < (std::min(8 * s, boxWidth) + 1) / 2)
        return 1;
    // On the left two lines may be absent from the box, on the right none.
    if (int(found.size()) < (side == 0 ? lineCount - 2 : lineCount))
        return 1;
    if (!improve && (side == 0 ? rows.rect.left <= m_tu : rows.rect.right + m_tu <= m_width))
        return 1;
    // The found ends: the run through each line's row from inside the box.
    int furthest = side == 0 ? INT_MAX : INT_MIN;
    for (const Found& f : found) {
        const uint16_t* record = Row(f.y);
        // The run is read from a spacing inside the end, so that it belongs to the stave and not
        // to a mark in front of or behind it.
        const int probe = side == 0 ? std::min(rows.rect.right - 1, endX + s) : std::max<int>(rows.rect.left, endX - s);
        RowRun run = BridgedRunAt(record, probe);
        if (run.length <= 0)
            continue;
        int x = side == 0 ? std::max<int>(run.start, rows.rect.left) : std::min<int>(run.end, rows.rect.right);
        if (improve)
            x = side == 0 ? std::max(x, endX) : std::min(x, endX);
        TraceLine& line = trace.lines[size_t(f.slot)];
        if (line.Empty())
            continue;
        // The traced line is on another row here than the ink found, so its outer points are given
        // up, down to the three furthest inside, before the new end is set.
        if (std::abs(line.YAt(x) - f.y) > (s - 1) / 2) {
            if (side == 1 && line.points.size() > 3)
                line.points.resize(3);
            if (side == 0 && line.points.size() > 3)
                line.points.erase(line.points.begin(), line.points.end() - 3);
        }
        // An end further out adds a point while there is room; one that lies further in, but not
        // past the neighbouring point, moves the end back. Further in than that the line is left
        // as it is, which keeps its points in rising x.
        if (side == 0) {
            if (x < line.points.front().x && line.points.size() < size_t(kTracePoints))
                line.points.insert(line.points.begin(), {x, f.y});
            else if (x < line.points[1].x)
                line.points.front() = {x, f.y};
        } else {
            if (x > line.points.back().x && line.points.size() < size_t(kTracePoints))
                line.points.push_back({x, f.y});
            else if (x > line.points[line.points.size() - 2].x)
                line.points.back() = {x, f.y};
        }
        furthest = side == 0 ? std::min(furthest, x) : std::max(furthest, x);
    }
    if (furthest != INT_MAX && furthest != INT_MIN && std::abs(furthest - cluster.x) > m_tu
        && (side == 0 ? furthest < cluster.x : furthest > cluster.x))
        trace.outer[side].x = furthest;
    return 0;
}

// Samples the traced lines into a record and appends it if it passes the tests: length, line
// distances, solid black, ink along the lines, and no line shared with the stave before it. A
// refused candidate leaves the table as it was, since the one removal of an earlier record is
// followed at once by storing the new one.
bool CClassicStaveFinder::AddStaveRecord(const CStaveTrace& trace)
{
    CStaveTable& table = m_page.Staves();
    if (table.count >= kMaxStaves)
        return false;
    CStaveRecord st{};
    st.spacing = trace.spacing;
    auto pick = [&](int side) {
        const EndCluster& o = trace.outer[side];
        const EndCluster& s = trace.second[side];
        // The end shared by more lines wins, and a tie goes to the inner one: one line reaching
        // out to 90 and four ending at 100 give 100, so a single line running on into a
        // neighbouring mark does not set the stave's end.
        return s.count && s.count >= o.count ? s.x : o.x;
    };
    st.startX = pick(0);
    st.endX = pick(1);
    size_t longest = 0;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k)
        longest = std::max(longest, trace.lines[size_t(k)].points.size());
    const int words = 2 * int(longest); // the point words of the longest line
    // h sets the number of samples from the points of the longest line: 1 gives 3, 2 gives 5, 3
    // gives 7 and 4 gives 9, which is kMaxSamples, so h must not grow beyond 4.
    const int h = words > 15 ? 4 : words < 4 ? 1 : words / 4;
    const int lineCount = std::min(trace.LineCount(), kMaxCutLines);
    const int length = st.endX - st.startX;
    if (length < m_shortest || lineCount < 1)
        return false;
    std::vector<int> xs;
    const int o = length >> h;
    xs.push_back(st.startX);
    // The samples crowd towards both ends: a stave 1600 long with h = 4 is cut at 0, 100, 200,
    // 400, 800, 1200, 1400, 1500 and 1600 from its start.
    for (int f = 1; f < (1 << h) / 2 && h > 1; f *= 2)
        xs.push_back(st.startX + f * o);
    std::vector<int> right;
    for (int f = 1; f < (1 << h) / 2 && h > 1; f *= 2)
        right.push_back(st.endX - f * o);
    xs.push_back(h > 1 ? (xs.back() + right.back()) / 2 : (st.startX + st.endX) / 2);
    for (auto it = right.rbegin(); it != right.rend(); ++it)
        xs.push_back(*it);
    xs.push_back(st.endX);
    // A line followed over part of the stave only (faint, or in dots) goes
    // on at the middle slant, from end to end, of the lines followed over
    // half the longest's length at least: on a page left slanted it drops
    // with the others, on a level page it stays level, and one line traced
    // onto its neighbour on the way does not set it.
    const int longestSpan = LongestLine(trace);
    std::vector<const TraceLine*> guides;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k) {
        const TraceLine& line = trace.lines[size_t(k)];
        if (line.points.size() >= 2 && line.RightX() > line.LeftX()
            && 2 * (line.RightX() - line.LeftX()) >= longestSpan)
            guides.push_back(&line);
    }
    // Compares the slants by cross-multiplying, which avoids rounding small slopes to the same
    // number. It holds because only lines of positive length are taken as guides.
    const auto slantBelow = [](const TraceLine* a, const TraceLine* b) {
        return int64_t(a->points.back().y - a->points.front().y) * (b->RightX() - b->LeftX())
               < int64_t(b->points.back().y - b->points.front().y) * (a->RightX() - a->LeftX());
    };
    std::sort(guides.begin(), guides.end(), slantBelow);
    const TraceLine& guide = guides.empty() ? trace.lines[size_t(trace.firstSlot)] : *guides[(guides.size() - 1) / 2];
    const int closest = std::min((st.spacing + 1) / 2, 2 * m_tu);
    st.sampleCount = int(xs.size());
    for (int i = 0; i < st.sampleCount; ++i) {
        CStaveCut& cut = st.samples[i];
        cut.x = xs[size_t(i)];
        cut.lineCount = lineCount;
        for (int j = 0; j < lineCount; ++j)
            cut.lineY[j] = trace.lines[size_t(trace.firstSlot + j)].YAtAlong(guide, cut.x, m_su);
        // A line worn away lies evenly between the lines traced around it.
        for (int j = 1; j + 1 < lineCount; ++j) {
            if (!trace.lines[size_t(trace.firstSlot + j)].carried)
                continue;
            // Steps over neighbouring carried lines to the nearest traced ones. Between rows 100
            // and 141 a single carried line lands at 100 + 21 = 121. This comes before the outer
            // lines are checked, because that check reads the distances between all lines.
            int up = j - 1, down = j + 1;
            while (up > 0 && trace.lines[size_t(trace.firstSlot + up)].carried)
                --up;
            while (down + 1 < lineCount && trace.lines[size_t(trace.firstSlot + down)].carried)
                ++down;
            if (trace.lines[size_t(trace.firstSlot + up)].carried
                || trace.lines[size_t(trace.firstSlot + down)].carried)
                continue;
            cut.lineY[j] = cut.lineY[up] + RoundAway(int64_t(cut.lineY[down] - cut.lineY[up]) * (j - up), down - up);
        }
        KeepOuterLinesApart(cut, closest);
    }
    int black = 0;
    for (int i = 0; i < st.sampleCount; ++i) {
        const CStaveCut& cut = st.samples[i];
        for (int j = 1; j < lineCount; ++j)
            if (cut.lineY[j] - cut.lineY[j - 1] < closest)
                return false;
        if (i == 0 || i == st.sampleCount - 1)
            continue;
        const int height = cut.lineY[lineCount - 1] - cut.lineY[0];
        if (height >= 2000)
            return false;
        // The window around an inner sample reaches one stave height to each side but not past the
        // neighbouring samples. Nine tenths of it black means a solid mark and not five lines with
        // spaces.
        const int left = std::max(cut.x - height, st.samples[i - 1].x);
        const int rightX = std::min(cut.x + height, st.samples[i + 1].x);
        SizeRect band{left, cut.lineY[0], rightX - left, height};
        std::vector<int16_t> scratch;
        const int64_t area = int64_t(band.width) * band.height;
        if (area > 0 && int64_t(m_bm.CountBlack(band, scratch)) * 10 > area * 9)
            ++black;
    }
    // With nine samples five solid windows refuse the candidate; with five samples a single one
    // does.
    if (black > 0 && black >= st.sampleCount - 4)
        return false;
    // Stacked beams and ledger lines between two staves trace as lines that
    // carry ink over a short stretch only; a stave's lines run its length.
    if (LineInkShare(st) < kLeastLineInk)
        return false;
    // Two staves never share a line: stacked beams or ledger lines traced on
    // to the next stave's top line make a shorter stave, which gives way.
    if (table.count > 0) {
        const CStaveRecord& previous = table.records[size_t(table.count - 1)];
        const int from = std::max(previous.startX, st.startX), to = std::min(previous.endX, st.endX);
        CStaveCut above, below;
        // Both staves are compared at the middle of the stretch they share, so that a slanted page
        // does not make separate staves seem to touch.
        above.x = below.x = (from + to) / 2;
        InterpolateStaveCut(above, previous);
        InterpolateStaveCut(below, st);
        const int last = std::min(above.lineCount, kMaxCutLines) - 1;
        if (from < to && last >= 0 && below.lineCount > 0
            && std::abs(above.lineY[last] - below.lineY[0]) <= (st.spacing + 2) / 4) {
            // At equal length the stave already stored stays. Otherwise it is taken off the end of
            // the table and the new one goes into its place.
            if (st.endX - st.startX <= previous.endX - previous.startX)
                return false;
            --table.count;
        }
    }
    table.records[size_t(table.count)] = st;
    ++table.count;
    table.SetCurrent(table.count);
    if (trace.LineCount() > kMaxCutLines)
        ReportLinesCut(m_page.report);
    return true;
}

// The inked columns per thousand along all lines, read between neighbouring samples. The band
// widens by half the drop between two samples: rows 100 and 108 at a spacing of 20 give row 104
// with 9 rows on either side, so the slanted line stays inside. A record without length gives 1000
// and so is not refused for its ink.
int CClassicStaveFinder::LineInkShare(const CStaveRecord& st) const
{
    const int lineCount = st.samples[0].lineCount;
    int64_t inked = 0, total = 0;
    PageProfile band;
    for (int j = 0; j < lineCount; ++j)
        for (int i = 0; i + 1 < st.sampleCount; ++i) {
            const CStaveCut& a = st.samples[i];
            const CStaveCut& b = st.samples[i + 1];
            const int y = (a.lineY[j] + b.lineY[j]) / 2;
            const int r = std::max(2, st.spacing / 4) + std::abs(b.lineY[j] - a.lineY[j]) / 2;
            TakeColumnProfile(m_bm, a.x, y - r, b.x, y + r + 1, band);
            for (int c = 0; c < band.Size(); ++c)
                inked += band.At(c) > 0;
            total += std::max(0, b.x - a.x);
        }
    return total > 0 ? int(inked * 1000 / total) : 1000;
}

// Goes down the long runs, traces a candidate from each one not yet used, and stores what holds as
// a stave; then the passes over the whole table follow. Run does not use the returned number.
int CClassicStaveFinder::TraceStaves()
{
    CStaveTable& table = m_page.Staves();
    table.Clear();
    m_traces.clear();
    int lastRef = 0;
    for (int i = 1; i < m_runs.count - 2; ++i) {
        // A run less than three quarters of m_su below the last one dealt with is taken as part of
        // the same line and starts no candidate.
        if (m_runs.runs[size_t(i)].refY < lastRef + m_su - m_su / 4)
            continue;
        CStaveTrace trace;
        if (BuildStaveCandidate(i, trace) <= 2) {
            lastRef = m_runs.runs[size_t(i)].refY;
            continue;
        }
        ClusterLineEnds(trace, 0);
        ClusterLineEnds(trace, 1);
        BalanceLines(trace, true);
        ExtendTraceLines(trace, 1, 0);
        ClusterLineEnds(trace, 0);
        ExtendTraceLines(trace, 1, 1);
        ClusterLineEnds(trace, 1);
        BalanceLines(trace, false);
        // Balancing may have dropped the line a cluster names, and ReachStaveEnds would then give
        // up at once, so the ends are grouped again first.
        ClusterLineEnds(trace, 0);
        ClusterLineEnds(trace, 1);
        for (int side = 0; side < 2; ++side) {
            int result = ReachStaveEnds(trace, false, side);
            ExtendTraceLines(trace, 2, side);
            ClusterLineEnds(trace, side);
            // At most five rounds of following and reaching, ended early when the box gives
            // nothing more or, on the left, when the outer end has stopped moving.
            for (int pass = 0; pass < 5 && result == 0; ++pass) {
                const int before = trace.outer[side].x;
                ExtendTraceLines(trace, 2, side);
                result = ReachStaveEnds(trace, false, side);
                ClusterLineEnds(trace, side);
                if (side == 0 && trace.outer[side].x == before)
                    break;
            }
            result = 0;
            for (int pass = 0; pass < 5 && result == 0; ++pass) {
                const int before = trace.outer[side].x;
                result = ReachStaveEnds(trace, true, side);
                ClusterLineEnds(trace, side);
                if (side == 0 && trace.outer[side].x == before)
                    break;
            }
        }
        // The lines are final only after both sides were followed, so they are balanced, cut back
        // to their rows and clustered in this order before AddStaveRecord picks the ends from the
        // clusters.
        BalanceLines(trace, false);
        CutLinesOffTheirRows(trace, 0);
        CutLinesOffTheirRows(trace, 1);
        ClusterLineEnds(trace, 0);
        ClusterLineEnds(trace, 1);
        if (table.count >= kMaxStaves) {
            ReportTooManyStaves(m_page.report);
            break;
        }
        // The trace is kept even if its record is refused below, so an index into m_traces is not
        // an index into the stave table.
        m_traces.push_back(trace);
        int lastLongRun = i;
        for (int k = trace.firstSlot; k < trace.endSlot; ++k)
            lastLongRun = std::max(lastLongRun, trace.lines[size_t(k)].longRun);
        // After a stored stave the loop goes on behind the last run it used, so that its lines do
        // not start a second stave. After a refusal it moves on by one run, and the next candidate
        // may use the same lines again.
        if (AddStaveRecord(trace)) {
            lastRef = m_runs.runs[size_t(lastLongRun)].refY;
            i = lastLongRun;
        } else {
            lastRef = m_runs.runs[size_t(i)].refY;
        }
    }
    RefineStaveEnds();
    DropOssiasOverStaves();
    DropUnevenShortStaves();
    // SplitStaveGroups reads the system links and expects samples in rising x, so finding the
    // systems and cleaning the samples come before it; the passes that drop records come before
    // the systems are formed.
    const int systems = m_page.GetSystems();
    CleanStaveSamples();
    m_page.MeasureSkew();
    SplitStaveGroups();
    return systems ? table.count - 1 : 0;
}

// Removes a small stave set closely over a longer one: spacing below three quarters of the usual,
// at most half as long as the stave below, inside its ends by a spacing's leeway, and no more than
// four usual spacings above it. With a usual spacing of 20 a stave of 14 qualifies and one of 15
// does not.
void CClassicStaveFinder::DropOssiasOverStaves()
{
    CStaveTable& table = m_page.Staves();
    const int count = std::clamp(table.count, 0, kMaxStaves);
    const int usual = UsualSpacing(table);
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        bool ossia = false;
        if (k + 1 < count && 4 * st.spacing < 3 * usual && st.sampleCount > 0) {
            const CStaveRecord& below = table.records[size_t(k + 1)];
            CStaveCut under;
            under.x = (st.startX + st.endX) / 2;
            InterpolateStaveCut(under, below);
            // The copy brings over the x, so that the gap is measured in one column, in the middle
            // of the small stave.
            CStaveCut over = under;
            InterpolateStaveCut(over, st);
            const int gap = under.lineY[0] - over.lineY[std::clamp(over.lineCount, 1, kMaxCutLines) - 1];
            ossia = OfUsualSpacing(below, usual) && below.sampleCount > 0 && under.lineCount > 0
                    && 2 * (st.endX - st.startX) <= below.endX - below.startX && gap > 0 && gap <= 4 * usual
                    && st.startX >= below.startX - usual && st.endX <= below.endX + usual;
        }
        if (!ossia)
            table.records[size_t(kept++)] = st;
    }
    for (int k = kept; k < count; ++k)
        table.records[size_t(k)] = CStaveRecord{};
    table.count = kept;
}

// A stave shorter than half the page's longest whose lines keep no even
// spacing at most of its samples is no stave: a stave's lines run parallel,
// where beams and brackets stacked about a spacing apart slant each their
// own way.
void CClassicStaveFinder::DropUnevenShortStaves()
{
    CStaveTable& table = m_page.Staves();
    const int count = std::clamp(table.count, 0, kMaxStaves);
    int longest = 0;
    for (int k = 0; k < count; ++k)
        longest = std::max(longest, table.records[size_t(k)].endX - table.records[size_t(k)].startX);
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        const int samples = std::clamp(st.sampleCount, 0, kMaxSamples);
        int uneven = 0;
        for (int i = 0; i < samples; ++i)
            uneven += !EvenlySpacedCut(st.samples[i], st.spacing);
        // Of five samples three uneven ones are enough to drop a short stave, two are not. The
        // longest length was taken over the whole table first, so dropping one record does not
        // change the limit for the next.
        if (2 * (st.endX - st.startX) < longest && 2 * uneven > samples)
            continue;
        if (kept != k)
            table.records[size_t(kept)] = st;
        ++kept;
    }
    for (int k = kept; k < count; ++k)
        table.records[size_t(k)] = CStaveRecord{};
    table.count = kept;
}

// Works on the stored records in three steps: the rows of each sample's lines, then the left and
// right ends, then a solid block at the right end. The ends come after the rows because their
// profiles are taken between a cut's top and bottom lines.
void CClassicStaveFinder::RefineStaveEnds()
{
    CStaveTable& table = m_page.Staves();
    PageProfile rows, columns;
    for (int k = 0; k < table.count; ++k) {
        table.SetCurrent(k);
        CStaveRecord& st = table.records[size_t(k)];
        // Re-centre the lines of every sample on the rows that hold them.
        for (int i = 0; i < st.sampleCount; ++i) {
            CStaveCut& cut = st.samples[i];
            const int y0 = CutTop(cut), yl = CutBottom(cut);
            int l = cut.x - m_su, r = cut.x + m_su;
            // At the outermost samples the window looks inwards only, so that marks outside the
            // stave do not pull its lines.
            if (i == 0)
                l = cut.x, r = cut.x + 2 * m_su;
            if (i == st.sampleCount - 1)
                l = cut.x - 2 * m_su, r = cut.x;
            TakeRowProfile(m_bm, l, y0 - 4 * m_tu, r, yl + 4 * m_tu, rows);
            if (!rows.valid)
                continue;
            const int width = rows.rect.right - rows.rect.left;
            // An inner sample where no row is inked over more than half the window keeps its rows,
            // since heads or text would decide there; the end samples are tried regardless.
            if (i > 0 && i < st.sampleCount - 1 && rows.max <= width / 2)
                continue;
            const int threshold = rows.max - 4 * m_tu;
            const int s = st.spacing;
            int previous = 0;
            for (int j = 0; j < std::min(cut.lineCount, 5); ++j) {
                // Each further line is expected one spacing below the row just settled for the
                // line above, so a correction is passed on down the stave. The search spreads both
                // ways from there, the upper row first at equal distance.
                const int start = (j == 0 ? cut.lineY[0] : previous + s) - rows.rect.top;
                int hit = -1;
                for (int step = 0; step < s / 2 && hit < 0; ++step)
                    for (int sign : {-1, 1})
                        if (rows.At(start + sign * step) > threshold && start + sign * step >= 0
                            && start + sign * step < rows.Size()) {
                            hit = start + sign * step;
                            break;
                        }
                if (hit < 0) {
                    previous = cut.lineY[j];
                    continue;
                }
                int a = hit, b = hit;
                while (a > 0 && rows.At(a - 1) > threshold)
                    --a;
                while (b + 1 < rows.Size() && rows.At(b + 1) > threshold)
                    ++b;
                // The band's middle, pulled towards a row beside it that is
                // inked along two fifths of the window (the half-inked edge
                // of a blurred line, not a clef or a head across it) by its
                // ink beyond the rows a step further out. Halves go up. A
                // band as thick as half a spacing is no line alone.
                if (b - a + 1 < 2 * m_tu || 2 * (b - a + 1) < s) {
                    const int base = std::min(rows.At(a - 2), rows.At(b + 2));
                    int64_t weight = int64_t(b - a + 1) * rows.max,
                            moment = int64_t(a + b) * (b - a + 1) * rows.max / 2;
                    for (const int q : {a - 1, b + 1}) {
                        const int excess = rows.At(q) - base;
                        if (q < 0 || q >= rows.Size() || 5 * rows.At(q) < 2 * width || excess <= 0)
                            continue;
                        weight += excess, moment += int64_t(q) * excess;
                    }
                    // Weighted mean in doubled units, so that a half goes to the smaller row: a
                    // band on rows 10 and 11 with no ink beside it has its middle at 10.5 and
                    // gives 10.
                    if (weight > 0)
                        cut.lineY[j] = rows.rect.top + int((2 * moment + weight - 1) / (2 * weight));
                }
                previous = cut.lineY[j];
            }
        }
    }
    for (int k = 0; k < table.count; ++k) {
        RefineLeftEnd(table.records[size_t(k)]);
        RefineRightEnd(table.records[size_t(k)]);
    }
    bool changed = false;
    for (int k = 0; k < table.count; ++k)
        changed |= RefineStaveEnd(table.records[size_t(k)], 0);
    // Once one stave was found to end in a solid block, those without a mark are tested again with
    // a window reaching 2 * m_su past their end, as the block may begin just beyond it.
    if (changed)
        for (int k = 0; k < table.count; ++k)
            if (!table.records[size_t(k)].endMarks[0])
                RefineStaveEnd(table.records[size_t(k)], 2 * m_su);
}

// Walks the column profile from outside the stave: up to a full-height line, past it until three
// columns in a row are low, through what ink is left, and across an empty gap. The next inked
// column becomes the start of the stave. If the window ends before that, the end stays; startX and
// the first sample's x are changed together.
bool CClassicStaveFinder::RefineLeftEnd(CStaveRecord& st)
{
    CStaveCut& first = st.First();
    PageProfile p;
    TakeColumnProfile(m_bm, first.x - 8 * m_tu, CutTop(first) - 4 * m_tu, first.x + 2 * m_su,
                      CutBottom(first) + 4 * m_tu, p);
    if (!p.valid)
        return false;
    const int n = p.Size(), threshold = p.max - (m_tu + 1) / 2;
    // A full-height line, its end, a gap, then the stave's ink.
    int i = 0;
    while (i < n && p.At(i) < threshold)
        ++i;
    while (
        i < n
        && !(p.At(i) < threshold && (i + 1 >= n || p.At(i + 1) < threshold) && (i + 2 >= n || p.At(i + 2) < threshold)))
        ++i;
    while (i < n && p.At(i) > 0)
        ++i;
    while (i < n && p.At(i) == 0)
        ++i;
    if (i >= n - 1)
        return false;
    const int x = p.rect.left + i;
    if (x == st.startX && x == first.x)
        return false;
    st.startX = first.x = x;
    return true;
}

// Looks from the right for a line standing clear of the stave and moves the stave's end to its own
// ink in front of it. A profile that matches neither pattern below leaves the end as it is; endX
// and the last sample's x change together.
bool CClassicStaveFinder::RefineRightEnd(CStaveRecord& st)
{
    CStaveCut& last = st.Last();
    const int m = m_tu > 2 ? (m_tu + 1) / 2 : 2;
    PageProfile p;
    TakeColumnProfile(m_bm, last.x - 2 * m_su, CutTop(last) - m, last.x + 8 * m_tu, CutBottom(last) + m + 1, p);
    if (!p.valid)
        return false;
    const int n = p.Size(), threshold = p.max - m_tu + (m_tu + 2) / 4;
    auto below = [&](int i) { return i < 0 || p.At(i) < threshold; };
    // From the right: a full-height line (a), where it ends (b), a gap (c),
    // then the stave's own ink, more than 2tu of it (d); -1 when absent.
    int a = n - 1;
    while (a >= 0 && below(a))
        --a;
    if (a < 0)
        return false;
    // The line has ended only when four columns in a row are low, so a nick in it does not split
    // it. Columns left of the window count as low.
    int b = a - 1;
    while (b >= 0 && !(below(b) && below(b - 1) && below(b - 2) && below(b - 3)))
        --b;
    int c = b;
    while (c >= 0 && p.At(c) > 0)
        --c;
    int d = -1;
    if (c >= 0) {
        const int level = std::max(1, (m_tu + 1) / 2);
        int sum = 0;
        // Faint columns are ignored and the rest are summed, so that a few specks in the gap do
        // not pass for the stave's ink.
        for (int i = c - 1; i >= 0 && d < 0; --i)
            if (p.At(i) > level && (sum += p.At(i)) > 2 * m_tu)
                d = i;
    }
    int end = -1;
    if (0 < d && d < c && c <= b && b < a) {
        end = d;
    } else if (d < 0 && c < 0 && 0 < b && b < a) {
        // Nothing but the stave up to the line: the stave ends where its
        // columns first grow light, not before the line.
        const int light = std::max((st.spacing + 2) / 4, m_tu);
        end = a;
        for (int i = 0; i + 1 < n; ++i)
            if (p.At(i) <= light && p.At(i + 1) <= light) {
                end = std::max(i, a);
                break;
            }
    }
    if (end < 0)
        return false;
    const int x = p.rect.left + end;
    if (x == st.endX && x == last.x)
        return false;
    st.endX = last.x = x;
    return true;
}

// Cuts the stave's right end back to the left edge of a solid block there, and records that edge
// in endMarks. The marks are cleared first, so a second call starts afresh; `beyond` lets the
// window reach past the last sample.
bool CClassicStaveFinder::RefineStaveEnd(CStaveRecord& st, int beyond)
{
    st.word15 = st.word16 = st.endMarks[0] = st.endMarks[1] = 0;
    const CStaveCut& last = st.Last();
    const int top = CutTop(last), bottom = CutBottom(last);
    const int height = bottom - top;
    if (height <= 0)
        return false;
    PageProfile columns;
    TakeColumnProfile(m_bm, last.x - 4 * m_su, top, last.x + beyond, bottom + 1, columns);
    if (!columns.valid)
        return false;
    // A run of full-height columns more than two spacings wide at the end.
    int run = 0, runStart = -1;
    // From the right, lighter columns are passed over until the first full-height run, and that
    // run alone is measured.
    for (int i = columns.Size() - 1; i >= 0; --i) {
        if (columns.At(i) >= height - m_tu) {
            ++run;
            runStart = i;
        } else if (run) {
            break;
        }
    }
    // At a spacing of 20 the run must be wider than 40 columns, which an ordinary barline is not.
    if (run <= 2 * st.spacing || runStart < 0)
        return false;
    const int x = columns.rect.left + runStart;
    if (x <= st.startX)
        return false;
    st.endMarks[0] = x;
    st.endMarks[1] = x;
    st.endX = x;
    st.Last().x = x;
    return true;
}

// Moving the ends can put an outer sample past its neighbours. Samples that do not lie right of
// the last one kept are dropped, x = 100, 90, 200 becoming 100, 200, and the stave's end is then
// taken from the last one left, so it may move.
void CClassicStaveFinder::CleanStaveSamples()
{
    CStaveTable& table = m_page.Staves();
    for (int k = 0; k < table.count; ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        int kept = 0;
        for (int i = 0; i < st.sampleCount; ++i)
            if (kept == 0 || st.samples[i].x > st.samples[kept - 1].x)
                st.samples[kept++] = st.samples[i];
        st.sampleCount = std::max(kept, 1);
        st.endX = st.samples[st.sampleCount - 1].x;
    }
}

namespace {

// Whether a stave's lines run on in dots across the columns from..to: three
// of its lines (half of them at least) hold thin ink on their rows, the rows
// half a spacing above and below clear, along a fifth of those columns. A
// light scan leaves a stave's lines in dots there, where two staves side by
// side leave a bare gap between them.
bool LinesRunInDots(const CPageBitmap& bm, const CStaveRecord& st, int from, int to, int tu)
{
    const int s = st.spacing;
    // At a spacing below 6 the rows half a spacing off are too near the line to tell clear paper
    // from its edge, and a stretch narrower than a spacing shows too few dots.
    if (s < 6 || to - from < s)
        return false;
    CStaveCut cut;
    cut.x = (from + to) / 2;
    InterpolateStaveCut(cut, st);
    const int lines = std::clamp(cut.lineCount, 0, kMaxCutLines);
    if (lines < 3)
        return false;
    int dotted = 0;
    for (int j = 0; j < lines; ++j)
        dotted += 5 * DotsOnLine(bm, from, to, cut.lineY[j], s, tu).alone >= to - from;
    // Three dotted lines suffice for a stave of up to six lines; seven need four.
    return dotted >= std::max(3, (lines + 1) / 2);
}

} // namespace

// Looks in each group of linked staves for a bare gap across all of them and, where there is one,
// cuts every stave of the group into a left and a right record. The left pieces keep their places
// and the right pieces follow directly behind them in the same order.
void CClassicStaveFinder::SplitStaveGroups()
{
    CStaveTable& table = m_page.Staves();
    PageProfile rows, rows2, columns;
    for (int first = 0; first < table.count;) {
        int last = first;
        while (last + 1 < table.count && (table.records[size_t(last)].systemLinks & LINK_NEXT))
            ++last;
        const int size = last - first + 1;
        CStaveRecord& a = table.records[size_t(first)];
        CStaveRecord& b = table.records[size_t(last)];
        const int from = std::max(a.startX, b.startX), to = std::min(a.endX, b.endX);
        int top = INT_MAX, bottom = INT_MIN;
        for (int i = 0; i < a.sampleCount; ++i)
            top = std::min(top, CutTop(a.samples[i]));
        for (int i = 0; i < b.sampleCount; ++i)
            bottom = std::max(bottom, CutBottom(b.samples[i]));
        top -= m_tu;
        bottom += m_tu;
        const int w = 4 * m_su;
        int candidate = -1;
        // Goes along the part common to the first and last stave in windows of 4 * m_su and stops
        // at the first where no row is inked nearly throughout. That place alone is tested: its
        // best row and the next window's must together lack 8 * m_tu columns.
        for (int x = from; x + 2 * w <= to; x += w) {
            TakeRowProfile(m_bm, x, top, x + w, bottom, rows);
            if (!rows.valid || rows.max > w - m_tu)
                continue;
            TakeRowProfile(m_bm, x + w, top, x + 2 * w, bottom, rows2);
            if (2 * w - rows.max - rows2.max >= 8 * m_tu)
                candidate = x;
            break;
        }
        if (candidate >= 0) {
            TakeColumnProfile(m_bm, candidate, top, candidate + 2 * w, bottom, columns);
            int i = 0;
            // The gap begins at the first column without ink and ends where a column first exceeds
            // three quarters of the fullest, so light marks inside the gap do not end it.
            while (i < columns.Size() && columns.At(i) > 0)
                ++i;
            const int emptyStart = i;
            const int level = columns.max * 3 / 4;
            while (i < columns.Size() && columns.At(i) <= level)
                ++i;
            const int stretchStart = columns.rect.left + emptyStart, stretchEnd = columns.rect.left + i;
            const auto inDots = [&] {
                for (int k = first; k <= last; ++k)
                    if (LinesRunInDots(m_bm, table.records[size_t(k)], stretchStart, stretchEnd, m_tu))
                        return true;
                return false;
            };
            if (emptyStart < columns.Size() && stretchEnd - stretchStart >= 2 * m_su && stretchStart - from >= 4 * m_su
                && to - stretchEnd >= 4 * m_su && !inDots()) {
                // A full table leaves the group whole and reports it; control then falls through
                // to the next group.
                if (table.count + size > kMaxStaves) {
                    ReportTooManyStaves(m_page.report);
                } else {
                    // Makes room behind the group for its right pieces. The ranges can overlap, so
                    // the records are moved from the back.
                    std::copy_backward(table.records.begin() + last + 1, table.records.begin() + table.count,
                                       table.records.begin() + table.count + size);
                    for (int k = 0; k < size; ++k) {
                        CStaveRecord& leftPiece = table.records[size_t(first + k)];
                        // The copy has to be taken before the left piece is shortened below, as
                        // both pieces are made from the whole stave.
                        CStaveRecord rightPiece = leftPiece;
                        int j = 0;
                        // Samples at 0, 400, 800, 1200 and 1600 with a gap from 700 to 900 leave
                        // 0, 400 and 700 on the left. The new end sample keeps the line rows of
                        // the one it replaces; only its x changes.
                        while (j < leftPiece.sampleCount - 1 && leftPiece.samples[j].x < stretchStart)
                            ++j;
                        leftPiece.samples[j].x = stretchStart;
                        leftPiece.sampleCount = j + 1;
                        leftPiece.endX = stretchStart;
                        leftPiece.splitFlags =
                            SPLIT_LEFT | (k == 0 ? SPLIT_LEFT_FIRST : 0) | (k == size - 1 ? SPLIT_LEFT_LAST : 0);
                        int f = 0;
                        while (f < rightPiece.sampleCount && rightPiece.samples[f].x <= stretchEnd)
                            ++f;
                        CStaveRecord piece = rightPiece;
                        piece.sampleCount = 0;
                        // In the same example the right piece gets 900, 1200 and 1600, its first
                        // sample being a copy of the one at 1200 with x moved to the gap's end.
                        // Where no sample lies beyond the gap, the stave's last one serves alone.
                        if (f < rightPiece.sampleCount) {
                            piece.samples[piece.sampleCount] = rightPiece.samples[f];
                            piece.samples[piece.sampleCount++].x = stretchEnd;
                            for (int s = f; s < rightPiece.sampleCount; ++s)
                                piece.samples[piece.sampleCount++] = rightPiece.samples[s];
                        } else {
                            piece.samples[0] = rightPiece.Last();
                            piece.samples[0].x = stretchEnd;
                            piece.sampleCount = 1;
                        }
                        piece.sampleCount = std::min(piece.sampleCount, kMaxSamples);
                        piece.startX = stretchEnd;
                        piece.splitFlags =
                            SPLIT_RIGHT | (k == 0 ? SPLIT_RIGHT_FIRST : 0) | (k == size - 1 ? SPLIT_RIGHT_LAST : 0);
                        table.records[size_t(last + 1 + k)] = piece;
                    }
                    table.count += size;
                    // Goes on behind the right pieces, so these are not examined for a further
                    // gap.
                    first = last + 1 + size;
                    continue;
                }
            }
        }
        first = last + 1;
    }
}
