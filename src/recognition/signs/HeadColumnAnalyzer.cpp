/*
 * Looks for the solid note heads attached to one stem. The caller sets stem, page and spacing with
 * Init, queues positions with AddProbe, then calls Run and reads the candidates. Run drops probes
 * that share a y, measures the ink around the stem at each remaining one to place at most one head
 * there, and finally thins groups of overlapping heads. The steps hand work on through the probe
 * and candidate lists, each with its own count, and the density in value0 is what selection
 * compares.
 */
#include "recognition/signs/HeadColumnAnalyzer.h"

#include <algorithm>
#include <functional>

#include "recognition/page/PageBitmap.h"
#include "recognition/signs/PageLocalizer.h"

namespace {

// The middle column of a span; an even width gives the left one of the two middle columns: left
// 10, width 4 covers 10 to 13 and gives 11.
int Centre(int left, int width)
{
    return (2 * left + width - 1) / 2;
}

} // namespace

void CHeadColumnAnalyzer::Init(const XYWHRect& stemRect, ILocPage* owner, const CStaveParams* staveParams,
                               int spacing)
{
    // The page is kept as a plain pointer and not owned, so it must stay alive until Run is done.
    stem = stemRect;
    page = owner;
    params = staveParams;
    sp = spacing;
    probeCount = 0;
    candidates.clear();
    candidateCount = 0;
}

bool CHeadColumnAnalyzer::AddProbe(int step, int y)
{
    if (probeCount >= kMaxProbes)
        return false;
    probes[size_t(probeCount++)] = {step, y};
    return true;
}

void CHeadColumnAnalyzer::Run()
{
    DropDuplicateProbes();
    FindHeads();
    SelectHeads();
}

// Compacts in place: kept never passes i, so no unread probe is overwritten. Of probes with the
// same y the first wins and keeps its step.
void CHeadColumnAnalyzer::DropDuplicateProbes()
{
    int kept = 0;
    for (int i = 0; i < probeCount; ++i) {
        bool seen = false;
        for (int j = 0; j < kept && !seen; ++j)
            seen = probes[size_t(j)].y == probes[size_t(i)].y;
        if (!seen)
            probes[size_t(kept++)] = probes[size_t(i)];
    }
    probeCount = kept;
}

int CHeadColumnAnalyzer::ColumnInk(int x, int top, int bottom) const
{
    const CPageBitmap* bitmap = page ? page->Bitmap() : nullptr;
    // A row range that leaves the bitmap counts as no ink at all; it is not clipped.
    if (!bitmap || top < 0 || bottom > bitmap->Height() || bottom <= top || x < 0 || x >= bitmap->Width())
        return 0;
    const uint16_t* record = bitmap->ColumnRecord(x);
    return record ? CPageBitmap::CountInkInRecord(top, bottom, record) : 0;
}

// True when every run of k columns between left and right holds at least 334 per mille ink, so a
// single thin gap makes the side count as empty.
bool CHeadColumnAnalyzer::SideHasInk(int left, int right, WindowInk& ink)
{
    const int w = right - left, h = ink.bottom - ink.top;
    // A seventh of the height, rounded: h = 20 gives 47 / 14 = 3 columns, and each run then needs
    // 21 of its 60 pixels black.
    const int k = (2 * h + 7) / 14;
    // A side too narrow to measure counts as inked, so the caller does not trim it.
    if (w <= 0 || h <= 0 || w < k || k <= 0)
        return true;
    // The k-column sums slide along; a thin one ends the walk before the
    // columns after it are counted.
    int sum = 0;
    for (int c = 0; c < k; ++c)
        sum += ink.At(left + c);
    for (int s = 0;; ++s) {
        if (int64_t(sum) * 1000 < int64_t(334) * k * h)
            return false;
        if (s + k >= w)
            return true;
        sum += ink.At(left + s + k) - ink.At(left + s);
    }
}

// Gives the start of the run and puts its ink in sum; both are -1 when no run fits. In {1, 3, 3,
// 1} with w = 2 the sums are 4, 6, 4, so the answer is 1 with sum 6.
int CHeadColumnAnalyzer::BestRun(const std::vector<int>& profile, int from, int to, int w, int& sum)
{
    int best = -1;
    sum = -1;
    if (from + w > to)
        return best;
    // The run's sum slides along a column at a time.
    int t = 0;
    for (int c = from; c < from + w; ++c)
        t += profile[size_t(c)];
    for (int s = from;; ++s) {
        // The strict comparison keeps the leftmost of equal runs.
        if (t > sum)
            sum = t, best = s;
        if (s + w >= to)
            break;
        t += profile[size_t(s + w)] - profile[size_t(s)];
    }
    return best;
}

bool CHeadColumnAnalyzer::IsSolid(const XYWHRect& r) const
{
    // Tests only the middle half in each direction, so the white corners around a round head don't
    // count. A 20 by 20 rectangle gives a 10 by 10 box, which needs 70 black pixels.
    const int qx = (r.width + 2) / 4, qy = (r.height + 2) / 4;
    const XYWHRect box{r.x + qx, r.y + qy, 2 * qx, 2 * qy};
    if (box.width <= 0 || box.height <= 0)
        return false;
    int64_t black = 0;
    for (int x = box.x; x < box.x + box.width; ++x)
        black += ColumnInk(x, box.y, box.y + box.height);
    return black * 1000 / (int64_t(box.width) * box.height) > 699;
}

// Trims the sides without ink, takes the densest window one spacing wide, moves it if a light
// valley splits it, and accepts it if its middle is solid. It writes to the mutable scratch
// vectors, so calls on one object must not run at the same time.
bool CHeadColumnAnalyzer::FindHeadForProbe(const Probe& probe, CLocNoteHead& out) const
{
    // Below a spacing of 4 the runs of the tests would be 0 columns wide: no candidates.
    if (!page || sp < 4)
        return false;
    // Window one spacing either side of the stem.
    XYWHRect w{stem.x - sp - 1, probe.y - sp / 2, stem.width + 2 * sp + 2, sp};
    // A window that does not fit the page is rejected here, not clipped.
    if (!page->IsRectInPage(w))
        return false;
    const int h = w.height, top = w.y, bottom = w.y + h;
    // A third of the height, rounded: the width of the strip tested on each side of the stem, 7
    // columns for h = 20.
    const int pw = (2 * h + 3) / 6;
    int left = w.x, right = w.x + w.width; // exclusive right
    // The side tests and the profile read the same rows: each column once.
    windowInk.assign(size_t(w.width), -1);
    WindowInk ink{*this, w.x, top, bottom, windowInk};
    // The clamps here and for the right side keep the columns inside the window, as WindowInk
    // indexes its counts from w.x without a check.
    const bool inkLeft = SideHasInk(std::max(w.x, stem.x - pw), stem.x, ink);
    const int rs = stem.x + stem.width;
    const bool inkRight = SideHasInk(rs, std::min(rs + pw, w.x + w.width), ink);
    // An empty side is cut back to one stem width beside the stem, so the best run can't wander
    // into it.
    if (!inkLeft)
        left = std::max(w.x, stem.x - stem.width);
    if (!inkRight)
        right = std::min(w.x + w.width, stem.x + 2 * stem.width);
    // With both sides empty about three stem widths remain, and a thin stem ends here: width 3
    // leaves 9 columns against a spacing of 20.
    if (right - left < sp)
        return false;
    std::vector<int>& profile = profileScratch;
    profile.resize(size_t(right - left));
    for (int x = left; x < right; ++x)
        profile[size_t(x - left)] = ink.At(x);
    int sum = 0;
    int best = BestRun(profile, 0, right - left, sp, sum);
    if (best < 0)
        return false;
    // Valley split of the best window.
    const int bw = sp;
    const int k = (2 * bw + 7) / 14;
    if (k > 0) {
        int valleySum = 0, valley = -1;
        // Finds the lightest run of k columns inside the best window, the leftmost one on a tie.
        for (int s = best; s + k <= best + bw; ++s) {
            int t = 0;
            for (int c = s; c < s + k; ++c)
                t += profile[size_t(c)];
            if (valley < 0 || t < valleySum)
                valleySum = t, valley = s;
        }
        const int v = valley + k / 2; // profile index of the valley's middle column
        // The densest k-column run of one part, in per mille; -1 for a part narrower than k, which
        // then fails the 500 test below.
        const auto partBest = [&](int from, int to) {
            if (to - from < k)
                return -1;
            int s = 0;
            BestRun(profile, from, to, k, s);
            return int(int64_t(s) * 1000 / (int64_t(k) * h));
        };
        const int leftPart = partBest(best, v), rightPart = partBest(v + 1, best + bw);
        const int valleyMille = int(int64_t(valleySum) * 1000 / (int64_t(k) * h));
        const bool leftOfStem = Centre(left + best, bw) < Centre(stem.x, stem.width);
        // The part on the outer side of the window, away from the stem.
        const int away = leftOfStem ? leftPart : rightPart;
        // Both parts must be at least half black and the outer one 250 per mille above the valley.
        // Parts of 800 and 700 around a valley of 500 split when the outer part is the 800 one,
        // not when it is the 700 one.
        if (leftPart >= 500 && rightPart >= 500 && away - valleyMille >= 250) {
            const int vx = left + v;
            int from = -1, to = -1; // the part that remains, in profile indices
            // Keeps the part that reaches the stem, valley column included. A valley within the
            // stem itself cuts nothing.
            if (vx < stem.x)
                from = v, to = right - left;
            else if (vx >= stem.x + stem.width)
                from = 0, to = v + 1;
            // If less than one spacing remains, the first window stands.
            if (from >= 0 && to - from >= sp) {
                int s2 = 0;
                const int again = BestRun(profile, from, to, sp, s2);
                if (again >= 0)
                    best = again, sum = s2;
            }
        }
    }
    const XYWHRect head{left + best, top, bw, h};
    if (!IsSolid(head))
        return false;
    out = CLocNoteHead{};
    // The density covers the whole head rectangle, not just the middle that IsSolid tests: 300
    // black pixels of 400 give 750.
    out.value0 = int(int64_t(sum) * 1000 / (int64_t(bw) * h));
    out.rect = XYWHToLTRB(head);
    out.side = Centre(head.x, head.width) <= Centre(stem.x, stem.width) ? 1 : 0;
    out.step = probe.step;
    return true;
}

bool CHeadColumnAnalyzer::AppendCandidate(const LTRBRect& rect, int density, int step)
{
    if (candidateCount >= kMaxProbes)
        return false;
    CLocNoteHead& c = NextCandidate();
    // The slot may still hold a candidate dropped by SelectHeads, so it is reset before it is
    // filled.
    c = CLocNoteHead{};
    c.value0 = density;
    c.rect = rect;
    c.step = step;
    return true;
}

CLocNoteHead& CHeadColumnAnalyzer::NextCandidate()
{
    // Growing the vector can move its elements, so an earlier reference into it must not be used
    // after this call. The count rises without a check here; callers compare it with kMaxProbes
    // first.
    if (candidates.size() <= size_t(candidateCount))
        candidates.resize(size_t(candidateCount) + 1);
    return candidates[size_t(candidateCount++)];
}

void CHeadColumnAnalyzer::FindHeads()
{
    for (int i = 0; i < probeCount && candidateCount < kMaxProbes; ++i) {
        CLocNoteHead found;
        if (FindHeadForProbe(probes[size_t(i)], found))
            NextCandidate() = found;
    }
}

namespace {

int64_t Area(const LTRBRect& r)
{
    return int64_t(r.right - r.left) * (r.bottom - r.top);
}

// Overlap above 149 per mille of a's own area.
bool Covers(const LTRBRect& a, const LTRBRect& b)
{
    // The share is of a's area alone, so the order of arguments matters: an overlap of 15 is 150
    // per mille of a 10 by 10 rectangle but 37 of a 20 by 20 one. An empty a covers nothing, which
    // also avoids dividing by zero.
    const int64_t area = Area(a);
    return area > 0 && int64_t(RectOverlapArea(LTRBToXYWH(a), LTRBToXYWH(b))) * 1000 / area > 149;
}

} // namespace

// True when b beats a; a tie keeps a. A best density more than 100 higher decides first, then the
// larger set if its spread is below 100, then the mean. {850, 780} beats {800}: the maxima differ
// by 50 and the larger set spreads only 70.
bool CHeadColumnAnalyzer::IsBetterSet(const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.empty())
        return !b.empty();
    if (b.empty())
        return false;
    const auto [aMin, aMax] = std::minmax_element(a.begin(), a.end());
    const auto [bMin, bMax] = std::minmax_element(b.begin(), b.end());
    if (*aMax - *bMax > 100)
        return false;
    if (*bMax - *aMax > 100)
        return true;
    if (a.size() > b.size() && *aMax - *aMin < 100)
        return false;
    if (b.size() > a.size() && *bMax - *bMin < 100)
        return true;
    int64_t sa = 0, sb = 0;
    for (int v : a)
        sa += v;
    for (int v : b)
        sb += v;
    return sb / int64_t(b.size()) > sa / int64_t(a.size());
}

void CHeadColumnAnalyzer::SelectHeads()
{
    int start = 0;
    // Candidates before start are settled; each round settles one group and moves start past its
    // winners.
    while (start < candidateCount) {
        // The group of candidates overlapping the one at start, ascending.
        std::vector<int> group{start};
        for (int j = start + 1; j < candidateCount;) {
            const bool in = std::find(group.begin(), group.end(), j) != group.end();
            bool joins = false;
            for (int g : group)
                if (!in && Covers(candidates[size_t(j)].rect, candidates[size_t(g)].rect))
                    joins = true;
            if (joins) {
                group.push_back(j);
                // Starts over after a join, since a candidate passed earlier may overlap the new
                // member.
                j = start + 1;
            } else {
                ++j;
            }
        }
        // Covers is not symmetric, so the ascending order fixes which member's area counts: the
        // one with the lower index.
        std::sort(group.begin(), group.end());
        // The best admissible subset, sizes from min(4, n - 1) down.
        const int n = int(group.size());
        // Which member covers which, once for every subset.
        std::vector<uint8_t> covers(size_t(n) * size_t(n), 0);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                covers[size_t(i) * size_t(n) + size_t(j)] =
                    Covers(candidates[size_t(group[size_t(i)])].rect, candidates[size_t(group[size_t(j)])].rect);
        std::vector<int> best;
        std::vector<int> bestDensities;
        int lower = 1;
        for (int k = std::max(1, std::min(4, n - 1)); k >= lower; --k) {
            std::vector<int> pick(static_cast<size_t>(k), 0);
            for (int i = 0; i < k; ++i)
                pick[size_t(i)] = i;
            for (;;) {
                bool admissible = true;
                for (int i = 0; i < k && admissible; ++i)
                    for (int j = i + 1; j < k && admissible; ++j)
                        admissible = !covers[size_t(pick[size_t(i)]) * size_t(n) + size_t(pick[size_t(j)])];
                if (admissible) {
                    // After a hit at size k only size k - 1 is still tried, since a smaller set
                    // with denser heads may win.
                    lower = std::max(lower, k - 1);
                    std::vector<int> densities;
                    for (int i : pick)
                        densities.push_back(candidates[size_t(group[size_t(i)])].value0);
                    if (IsBetterSet(bestDensities, densities)) {
                        best.clear();
                        for (int i : pick)
                            best.push_back(group[size_t(i)]);
                        bestDensities = densities;
                    }
                }
                // Next k-subset in lexicographic order.
                int i = k - 1;
                // Finds the last position that can still advance. For n = 4, k = 2 the picks run
                // 01, 02, 03, 12, 13, 23.
                while (i >= 0 && pick[size_t(i)] == n - k + i)
                    --i;
                if (i < 0)
                    break;
                ++pick[size_t(i)];
                for (int j = i + 1; j < k; ++j)
                    pick[size_t(j)] = pick[size_t(j - 1)] + 1;
            }
        }
        // The losers are marked with density -1, so no real candidate may carry that value.
        for (int g : group)
            if (std::find(best.begin(), best.end(), g) == best.end())
                candidates[size_t(g)].value0 = -1;
        // Moves the winners to the front of the unsettled range. best ascends and place never
        // passes b, so a swap can't displace a winner still to come. With group {0, 2} and winner
        // 2, candidates 0 and 2 change places and candidate 1 stays for the next round.
        int place = start;
        for (int b : best)
            std::swap(candidates[size_t(place++)], candidates[size_t(b)]);
        // Closes the gaps in order; the settled candidates and the winners lie before every marked
        // slot, so start stays valid.
        int kept = 0;
        for (int i = 0; i < candidateCount; ++i)
            if (candidates[size_t(i)].value0 != -1)
                candidates[size_t(kept++)] = candidates[size_t(i)];
        candidateCount = kept;
        start += int(best.size());
        if (best.empty())
            break;
    }
}
