// The classic finder's first half: long runs of ink across the middle of
// the page, their ends, their merging and the line spacing they show.

#include <algorithm>
#include <cstdlib>

#include "platform/StringTable.h"
#include "recognition/page/ClassicFinder.h"
#include "recognition/page/PageRecognizer.h"

// Without a probe given, the finder looks down the middle column of the page and takes an eighth
// of the page's width as m_shortest.
CClassicStaveFinder::CClassicStaveFinder(CPageRecognizer& page)
    : m_page(page),
      m_bm(page.bitmap),
      m_res(page.resolution),
      m_tu(page.thicknessUnit),
      m_su(page.spacingUnit),
      m_width(page.imageInfo.width),
      m_height(page.imageInfo.height),
      m_probeX(page.imageInfo.width / 2),
      m_shortest(page.imageInfo.width / 8)
{}

// Delegates first so that the page's values are in place, then overrides what differs for this
// probe; a delegating constructor cannot initialise members itself, hence the assignments in the
// body. FindLongRuns drops runs whose refY lies in one of the bands, and EstimateSpacing falls
// back on the given spacing when the runs show none.
CClassicStaveFinder::CClassicStaveFinder(CPageRecognizer& page, int probeX, std::vector<std::pair<int, int>> bands,
                                         int shortest, int spacing)
    : CClassicStaveFinder(page)
{
    m_probeX = probeX;
    m_bands = std::move(bands);
    m_shortest = shortest;
    m_foundSpacing = spacing;
}

// Rows off the page give null, which RowRunAt and BridgedRunAt accept and answer with an empty
// run.
const uint16_t* CClassicStaveFinder::Row(int y) const
{
    return y >= 0 && y < m_height ? m_bm.RowRecord(y) : nullptr;
}

namespace {

constexpr uint32_t kLongRunsFullId = 90303;

// Reads a row record as half-open pairs [start, end) that begin at RUN_FIRST; the RUN_LENGTH entry
// tells where they stop. Only the pointer is kept, so the record must outlive this view.
struct Pairs {
    const uint16_t* p;
    int count;
    explicit Pairs(const uint16_t* record) : p(record), count((record[RUN_LENGTH] - RUN_FIRST) / 2) {}
    int Start(int k) const { return p[RUN_FIRST + 2 * k]; }
    int End(int k) const { return p[RUN_FIRST + 2 * k + 1]; }
    // First pair whose end lies beyond x.
    int After(int x) const
    {
        // The binary search relies on the ends rising from left to right. It answers count when no
        // run ends beyond x, so callers must test for that.
        int lo = 0, hi = count;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (End(mid) <= x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
};

} // namespace

RowRun CClassicStaveFinder::RowRunAt(const uint16_t* record, int x) const
{
    if (!record || x < 0 || x >= m_width)
        return {};
    int start = x, end = 0;
    // x goes in through start, and the run's two ends come back through start and end; a nonzero
    // answer means no run was found.
    if (CPageBitmap::FindRunInRecord(start, end, record, m_width) != 0)
        return {};
    return {end - start, start, end};
}

// Finds the run at x and joins it to its neighbours over small gaps, so that a line broken by a
// poor scan still measures as one. With x on ink, up to two runs on either side may be added; with
// x in a gap, only the two runs beside it are joined, and under stricter terms.
RowRun CClassicStaveFinder::BridgedRunAt(const uint16_t* record, int x) const
{
    if (!record || x < 0 || x >= m_width)
        return {};
    Pairs pairs(record);
    if (x < pairs.Start(0))
        return {};
    const int k = pairs.After(x);
    if (k >= pairs.count)
        return {};
    // Ends are clipped to the page's width, since a record's pairs may reach beyond it.
    auto startOf = [&](int i) { return std::min(pairs.Start(i), m_width); };
    auto endOf = [&](int i) { return std::min(pairs.End(i), m_width); };
    const int s = startOf(k), e = endOf(k);
    if (x >= s) {
        const int length = e - s;
        // A run this long stands on its own and needs no bridging.
        if (length > m_res / 8)
            return {length, s, e};
        int ns = s, ne = e, ink = length, gaps = 0;
        if (k > 0) {
            const int l1 = endOf(k - 1) - startOf(k - 1), g = s - endOf(k - 1);
            // A gap is bridged only if it is under twice the length of the run on either side of
            // it. With m_res 320, runs 60..90 and 100..130 have a gap of 10, below 20, and give
            // one run 60..130 of length 70.
            if (g < m_res / 16 && g < 2 * length && g < 2 * l1) {
                ns = startOf(k - 1);
                ink += l1;
                gaps += g;
                // A second neighbour is tried only past a first one of some length, so a chain of
                // specks cannot carry the run far.
                if (l1 >= m_res / 16 && k > 1) {
                    const int l2 = endOf(k - 2) - startOf(k - 2), g2 = startOf(k - 1) - endOf(k - 2);
                    if (g2 < m_res / 16 && g2 < 2 * l2) {
                        ns = startOf(k - 2);
                        ink += l2;
                        gaps += g2;
                    }
                }
            }
        }
        if (k + 1 < pairs.count && startOf(k + 1) < m_width) {
            const int l3 = endOf(k + 1) - startOf(k + 1), g = startOf(k + 1) - e;
            // To the right the gap may be only half as wide as to the left.
            if (g < m_res / 32 && g < 2 * length && g < 2 * l3) {
                ne = endOf(k + 1);
                ink += l3;
                gaps += g;
                if (l3 >= m_res / 16 && k + 2 < pairs.count && startOf(k + 2) < m_width) {
                    const int l4 = endOf(k + 2) - startOf(k + 2), g4 = startOf(k + 2) - endOf(k + 1);
                    if (g4 < m_res / 32 && g4 < 2 * l4) {
                        ne = endOf(k + 2);
                        ink += l4;
                        gaps += g4;
                    }
                }
            }
        }
        // More gap than ink is no line: runs of 6, 6 and 3 with gaps of 11 and 5 hold 15 of ink
        // against 16 of gap, and the run at x is returned alone.
        if (gaps >= ink)
            return {length, s, e};
        return {ne - ns, ns, ne};
    }
    // x lies in the gap before run k.
    if (s >= m_width)
        return {};
    // k is at least 1 here, because an x before the first run has already returned, so run k - 1
    // exists.
    const int ls = startOf(k - 1), le = endOf(k - 1);
    const int gap = s - le, left = le - ls, right = e - s;
    // Both runs must be longer than twice the gap: a gap of 4 needs at least 9 on each side.
    if (gap < m_res / 32 && 2 * gap < left && 2 * gap < right && left + right >= 3 * gap)
        return {e - ls, ls, e};
    return {};
}

// Looks for one long run from row y on and appends it to the table. Up to rows rows are examined
// for a start; once a run is open, rows are taken until one lacks ink or rows of them are taken.
// Answers how many rows the caller should step over, at least 1, or -1 when the table is full.
int CClassicStaveFinder::ScanLineRows(int y, int rows, CLongRunTable& table, bool probeOutside)
{
    const int c0 = std::max(0, m_probeX - 2 * m_su), c1 = std::min(m_width, m_probeX + 2 * m_su);
    const int l0 = std::max(0, m_probeX - 4 * m_su), r1 = std::min(m_width, m_probeX + 4 * m_su);
    bool opened = false;
    CLongRun run;
    int examined = 0, taken = 0;
    for (int yy = y; yy < m_height && examined < rows && (opened ? taken < rows : true); ++yy) {
        const uint16_t* record = Row(yy);
        const int c = CPageBitmap::CountInkInRecord(c0, c1, record);
        const int total =
            c + CPageBitmap::CountInkInRecord(l0, c0, record) + CPageBitmap::CountInkInRecord(c1, r1, record);
        int amount = 0;
        // The centre window is 4 * m_su wide and must be over half inked. Failing that, the window
        // twice as wide may count, if less than half of its ink lies in the centre; this catches a
        // line worn away just at the probe.
        if (c > 2 * m_su)
            amount = c;
        else if (total > 2 * m_su && 2 * c < total)
            amount = total / 2;
        if (!opened)
            ++examined;
        if (amount == 0) {
            if (opened)
                break;
            continue;
        }
        // Only the amount of ink is known here, not its place, so the run is centred on the probe.
        // The true ends are sought by the outside probes below and by ExtendLongRun.
        const int left = m_probeX - amount / 2, right = left + amount;
        if (!opened) {
            run = {left, yy, right, yy, left, right, yy, yy, 0};
            // The widest row sets the ends and refY, while firstY stays at the row that opened the
            // run.
            opened = true;
        } else if (right - left > run.widestRight - run.widestLeft) {
            run.leftX = run.widestLeft = left;
            run.rightX = run.widestRight = right;
            run.leftY = run.rightY = run.refY = yy;
        }
        ++taken;
    }
    // Rows passed before the run opened count as well, so the next scan starts just below the last
    // row taken.
    const int consumed = std::max(1, opened ? (run.firstY - y) + taken : examined);
    if (!opened)
        return consumed;
    // Slot 0 holds no run: runs start at index 1, and count is one more than their number. The
    // other methods' loops and their tests against 2 and 3 rest on this.
    if (table.count == 0)
        table.count = 1;
    if (table.count > kMaxLongRuns)
        return -1;
    if (probeOutside) {
        // Bridged runs just outside the centre window move the ends outward. On each side and row
        // the nearest probe that meets a long enough run settles the matter, whether or not it
        // moves the end.
        for (int yy = run.firstY; yy <= run.refY + m_tu && yy < m_height; ++yy) {
            const uint16_t* record = Row(yy);
            for (int side = 0; side < 2; ++side)
                for (int dx : {m_tu, m_su / 2, m_su}) {
                    const int x = side == 0 ? c0 - dx : c1 + dx;
                    RowRun b = BridgedRunAt(record, x);
                    if (b.length > 2 * m_su) {
                        if (b.start < run.leftX) {
                            run.leftX = b.start;
                            run.leftY = yy;
                        }
                        if (b.end > run.rightX) {
                            run.rightX = b.end;
                            run.rightY = yy;
                        }
                        break;
                    }
                }
        }
        // When both ends lie lower than the row of reference, that row moves to their mean. With
        // m_tu 4, refY and firstY 100 and both ends at 102, the product is 2 * 2 = 4 and both
        // become 102.
        if (m_tu <= (run.leftY - run.refY) * (run.rightY - run.firstY))
            run.refY = run.firstY = (run.leftY + run.rightY) / 2;
    }
    table.runs[size_t(table.count)] = run;
    ++table.count;
    return consumed;
}

// Fills m_runs from top to bottom, so refY order follows the scan; the merging and spacing steps
// compare neighbours in the table and need that order. Answers whether at least one run remains.
bool CClassicStaveFinder::FindLongRuns()
{
    m_runs = CLongRunTable{};
    const int lowerStrip = m_height - 2 * m_tu - m_su;
    for (int y = 4 * m_tu; y < m_height - m_tu;) {
        const uint16_t* record = Row(y);
        const int ink = record[RUN_INK_COUNT];
        // Near the top and bottom, a row inked over three quarters of its width does not start a
        // scan, so a dark page edge gives no run there.
        if ((y < m_su + 2 * m_tu || y >= lowerStrip) && ink > 3 * m_width / 4) {
            ++y;
            continue;
        }
        // So little ink cannot reach the 2 * m_su that ScanLineRows asks for.
        if (ink < m_su) {
            ++y;
            continue;
        }
        const int consumed = ScanLineRows(y, std::max(1, m_su / 8), m_runs, true);
        if (consumed < 0) {
            // The table is full: the page is analysed with the long runs it
            // holds, and the overflow is reported.
            const std::string text = LoadResString(kLongRunsFullId);
            // A finder may run more than once on a page, so the warning is added only if the
            // report lacks it.
            if (!m_page.report.Contains(text))
                m_page.report.Add(text, "WARNING");
            break;
        }
        y += consumed;
    }
    if (!m_bands.empty() && m_runs.count >= 2) {
        // Runs inside the bands, limits included, are removed by moving the others down in place;
        // slot 0 stays.
        int kept = 1;
        for (int i = 1; i < m_runs.count; ++i) {
            const int y = m_runs.runs[size_t(i)].refY;
            if (std::none_of(m_bands.begin(), m_bands.end(),
                             [y](const auto& b) { return b.first <= y && y <= b.second; }))
                m_runs.runs[size_t(kept++)] = m_runs.runs[size_t(i)];
        }
        m_runs.count = kept;
    }
    if (m_runs.count < 2)
        m_runs.count = 0;
    m_runs.countCopy = m_runs.count;
    return m_runs.count >= 2;
}

// Follows one end of the run outward, once going up and once going down the rows, each time from
// the run as given. The result reaching farther wins, and the run stays as it was if neither
// gains. Side 2 is the right end, any other value the left.
void CClassicStaveFinder::ExtendLongRun(CLongRun& run, int side)
{
    const bool right = side == 2;
    CLongRun best = run;
    for (int direction : {-1, 1}) {
        CLongRun copy = run;
        int y = right ? copy.rightY : copy.leftY;
        int misses = 0;
        // A sloping line leaves its row, so the walk goes on until more than m_tu rows in
        // succession bring no gain.
        while (y >= 0 && y < m_height && misses <= m_tu) {
            const uint16_t* record = Row(y);
            bool progress = false;
            // The same row is probed again after each gain, from the new end. This ends because
            // each gain moves the end strictly outward within the page.
            for (bool again = true; again;) {
                again = false;
                const int end = right ? copy.rightX : copy.leftX;
                const int step = right ? 1 : -1;
                // The first probe lies just inside the end and the others beyond it, to leap a
                // gap; the farthest asks for a longer run, having less to show that it is the same
                // line.
                const int probes[3] = {end - step, end + step * (m_su / 2), end + step * m_su};
                for (int i = 0; i < 3; ++i) {
                    RowRun r = RowRunAt(record, probes[i]);
                    const int minimum = i == 2 ? m_su : m_su / 2;
                    if (r.length <= minimum)
                        continue;
                    if (right && r.end > copy.rightX) {
                        copy.rightX = r.end;
                        copy.rightY = y;
                    } else if (!right && r.start < copy.leftX) {
                        copy.leftX = r.start;
                        copy.leftY = y;
                    } else {
                        continue;
                    }
                    progress = again = true;
                    break;
                }
            }
            misses = progress ? 0 : misses + 1;
            y += direction;
        }
        if (right ? copy.rightX > best.rightX : copy.leftX < best.leftX)
            best = copy;
    }
    run = best;
}

// Bit 0 of flags extends the right ends, bit 1 the left ones; meanLength is left alone when no end
// moved.
void CClassicStaveFinder::ExtendLongRuns(int flags)
{
    if (m_runs.count < 2)
        return;
    bool moved = false;
    for (int i = 1; i < m_runs.count; ++i) {
        CLongRun& run = m_runs.runs[size_t(i)];
        const CLongRun before = run;
        if (flags & 1)
            ExtendLongRun(run, 2);
        if (flags & 2)
            ExtendLongRun(run, 0);
        moved |= before.leftX != run.leftX || before.rightX != run.rightX;
    }
    if (moved) {
        int64_t sum = 0;
        for (int i = 1; i < m_runs.count; ++i)
            sum += m_runs.runs[size_t(i)].Length();
        m_runs.meanLength = int(sum / m_runs.count);
    }
}

// Keeps runs strictly longer than minimum, in their order. With none left, count is 1, the unused
// slot alone.
void CClassicStaveFinder::DropShortLongRuns(int minimum)
{
    int kept = 1;
    for (int i = 1; i < m_runs.count; ++i)
        if (m_runs.runs[size_t(i)].Length() > minimum)
            m_runs.runs[size_t(kept++)] = m_runs.runs[size_t(i)];
    m_runs.count = kept < 2 ? 1 : kept;
}

// Guesses the distance between neighbouring lines from long runs only, grouping like distances and
// taking the commonest. Answers three quarters of it as the limit for merging: a distance of 20
// gives 20 - 22 / 4 = 15. Answers 0 when there is nothing to go by.
int CClassicStaveFinder::EstimateLineDistance()
{
    if (m_runs.count < 3)
        return 0;
    struct Cluster {
        int value, count;
    };
    std::vector<Cluster> clusters;
    for (int i = 2; i < m_runs.count; ++i) {
        const CLongRun& up = m_runs.runs[size_t(i - 1)];
        const CLongRun& lo = m_runs.runs[size_t(i)];
        if (up.Length() <= m_width / 4 || lo.Length() <= m_width / 4)
            continue;
        // The mean of the distances at the left and right ends, so a slight difference in slope
        // evens out.
        const int e = (lo.leftY + lo.rightY - up.leftY - up.rightY) / 2;
        if (!(m_tu < e && e < m_res / 8) || clusters.size() >= 20)
            continue;
        bool joined = false;
        for (Cluster& c : clusters)
            if (std::abs(c.value - e) <= (m_tu + 1) / 2) {
                c.value = (c.value + e + 1) / 2;
                ++c.count;
                joined = true;
                break;
            }
        if (!joined)
            clusters.push_back({e, 1});
    }
    // Sorted by value, so that on equal counts the smaller distance wins below.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.value < b.value; });
    const Cluster* best = nullptr;
    for (const Cluster& c : clusters)
        if (c.value + (c.value + 1) / 2 > m_tu && (!best || c.count > best->count))
            best = &c;
    return best ? best->value - (best->value + 2) / 4 : 0;
}

// Melts runs that trace the same line into the longer one. The limit comes from the line distance
// where the runs show it, otherwise from the resolution: at 300, b is 2 + 9 - 0 = 11 and m is 9.
void CClassicStaveFinder::MergeLongRuns()
{
    const int estimate = EstimateLineDistance();
    int b;
    if (estimate > 0) {
        m_runs.mergeDistance = estimate;
        b = estimate - m_tu;
    } else {
        int d;
        if (m_res < 206)
            d = -2;
        else if (m_res < 306)
            d = 0;
        else if (m_res < 513)
            d = (m_res / 64) & ~3;
        else
            d = (m_res / 64) & ~7;
        b = m_res / 128 + m_res / 32 - d;
        m_runs.mergeDistance = b;
    }
    const int m = std::max(b - b / 4, 5);
    // With m 9 and b 11, a difference of 8 scores 0, one of 10 scores 1 and one of 11 scores 2.
    auto score = [&](int difference) {
        difference = std::abs(difference);
        return difference < m ? 0 : difference < b ? 1 : 2;
    };
    int kept = 1;
    for (int i = 1; i < m_runs.count; ++i) {
        const CLongRun& next = m_runs.runs[size_t(i)];
        if (kept > 1) {
            CLongRun& last = m_runs.runs[size_t(kept - 1)];
            const int total =
                score(next.leftY - last.leftY) + score(next.rightY - last.rightY) + score(next.refY - last.refY);
            // Runs stay apart only with 5 or 6 points, that is, when two of the three differences
            // reach b and the third at least m. Lines that meet at one end are thus merged.
            if (total < 5) {
                if (next.Length() > last.Length())
                    last = next;
                continue;
            }
        }
        m_runs.runs[size_t(kept++)] = next;
    }
    m_runs.count = kept < 2 ? 1 : kept;
}

// Finds the spacing of the lines from the distances between neighbouring runs, then drops runs
// that have no other line near enough to form a stave. Expects merged runs, since two traces of
// one line would add a false small distance.
void CClassicStaveFinder::EstimateSpacing()
{
    if (m_runs.count < 3)
        return;
    struct Cluster {
        int value, count;
    };
    std::vector<Cluster> clusters;
    const int near = std::max(m_tu, 3);
    for (int i = 2; i < m_runs.count; ++i) {
        const CLongRun& a = m_runs.runs[size_t(i - 1)];
        const CLongRun& b = m_runs.runs[size_t(i)];
        const int d1 = b.leftY - a.leftY, d2 = b.rightY - a.rightY, d3 = b.refY - a.refY;
        bool joined = false;
        // All three distances must agree with the cluster, so only nearly parallel neighbours
        // count together.
        for (Cluster& c : clusters)
            if (std::abs(d1 - c.value) <= near && std::abs(d2 - c.value) <= near && std::abs(d3 - c.value) <= near) {
                // A mean weighted by count: distances 22, 23 and 24 joining a value of 20 seen 3
                // times give (23 + 60) / 4 = 20.
                c.value = ((d1 + d2 + d3) / 3 + c.value * c.count) / (c.count + 1);
                ++c.count;
                joined = true;
                break;
            }
        if (joined)
            continue;
        if (clusters.size() == 10) {
            // When the clusters are full, the least populated makes room, the oldest one on equal
            // counts.
            auto least = std::min_element(clusters.begin(), clusters.end(),
                                          [](const Cluster& x, const Cluster& y) { return x.count < y.count; });
            clusters.erase(least);
        }
        clusters.push_back({(d1 + d2 + d3 + 1) / 3, 1});
    }
    // The two most populated; on equal counts the later ranks first.
    int first = -1, second = -1;
    for (int i = 0; i < int(clusters.size()); ++i) {
        if (first < 0 || clusters[size_t(i)].count >= clusters[size_t(first)].count) {
            second = first;
            first = i;
        } else if (second < 0 || clusters[size_t(i)].count >= clusters[size_t(second)].count) {
            second = i;
        }
    }
    // The page's spacing may come from a lone stave's four gaps; a second
    // spacing needs more (four gaps there are an ossia's).
    auto qualifies = [&](int i, int fewest) {
        return i >= 0 && clusters[size_t(i)].count >= fewest && m_tu < clusters[size_t(i)].value
               && clusters[size_t(i)].value < m_su;
    };
    m_runs.spacing = qualifies(first, 4) ? clusters[size_t(first)].value : 0;
    if (qualifies(first, 5) && qualifies(second, 5))
        m_runs.smallerSpacing = std::min(clusters[size_t(first)].value, clusters[size_t(second)].value);
    // A probe's runs that show no spacing are measured at the spacing of the
    // staves found.
    const int s = m_runs.spacing > 0 ? m_runs.spacing : m_foundSpacing;
    // The farthest apart two lines may lie and still be neighbours. At resolution 300 a spacing of
    // 20 gives 20 + 18 = 38, so a gap of two spacings, 40, is already too wide.
    const int b = s > m_res / 8 ? m_res / 16 + m_res / 8 : s + m_res / 16;
    // Works on a copy without slot 0, so indices here are one lower than in m_runs, and writing
    // back cannot disturb what is still read.
    std::vector<CLongRun> runs(m_runs.runs.begin() + 1, m_runs.runs.begin() + m_runs.count);
    // Lines three spacings apart, as long as each other, one of them beside
    // a line a spacing off, are one stave's whose two lines between wore
    // away: a thin line lying across two pixel rows goes whole under a light
    // threshold, and so does the next, a fraction of a row on. (Lines two
    // spacings apart would also be those of a stave twice as wide.)
    const auto gap = [&](size_t i) { return runs[i + 1].refY - runs[i].refY; };
    const auto paired = [&](size_t i) { return (i > 0 && gap(i - 1) <= b) || (i + 1 < runs.size() && gap(i) <= b); };
    const auto far = [&](size_t up, size_t lo) {
        const CLongRun &u = runs[up], &l = runs[lo];
        const int d = l.refY - u.refY;
        if (d <= b)
            return false;
        // The distance in whole spacings, rounded: 61 at a spacing of 20 gives 71 / 20 = 3, and it
        // is off by 1, within the tolerance. Without a spacing n is 0, and the exception never
        // applies.
        const int n = s > 0 ? (d + s / 2) / s : 0;
        const int shorter = std::min(u.Length(), l.Length());
        return n != 3 || std::abs(d - n * s) > std::max(2, m_tu) || 4 * shorter <= m_width
               || 2 * shorter < std::max(u.Length(), l.Length()) || !(paired(up) || paired(lo));
    };
    // Leading runs far from their successor are passed over; if that holds for all, nothing is
    // kept.
    size_t start = 0;
    while (start + 1 < runs.size() && far(start, start + 1))
        ++start;
    std::vector<size_t> kept;
    for (size_t i = start; i < runs.size(); ++i) {
        const bool last = i + 1 == runs.size();
        // Measured from the last run kept, not from the one just before, so a dropped run does not
        // link its neighbours.
        const bool farFromPrevious = kept.empty() || far(kept.back(), i);
        if (last) {
            if (!kept.empty() && !farFromPrevious)
                kept.push_back(i);
            break;
        }
        const bool farFromNext = far(i, i + 1);
        // A run far from the one above but near the one below stays, as the first line of the next
        // stave.
        if (i > start && farFromPrevious && farFromNext)
            continue;
        kept.push_back(i);
    }
    for (size_t k = 0; k < kept.size(); ++k)
        m_runs.runs[k + 1] = runs[kept[k]];
    m_runs.count = kept.empty() ? 1 : int(kept.size()) + 1;
}
