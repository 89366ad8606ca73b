// Stems shared by neighbouring staves: a stem reaching far toward the stave
// above or below is copied into it, and of two copies that agree one goes.

#include <algorithm>

#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"

namespace {

// The rectangle overlaps the stave between its top and bottom lines.
bool AreaHolds(const CStaveLocalizer& stave, const LTRBRect& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return false;
    return stave.OverlapsStaveArea(LTRBToXYWH(rect));
}

// A stem's head group: the ledger lines between its heads and the stave.
bool HasGroup(const CLocStem& stem)
{
    return stem.ledgerCount > 0;
}

// Rows between the stem's head group and the stave's lines; 0 when it meets
// them or when there is no group (the heads stand at the stave).
int GroupRowsToLines(const CStaveLocalizer& stave, const CLocStem& stem)
{
    return HasGroup(stem) ? stave.DistanceToStave(LTRBToXYWH(stem.ledgerBox)) : 0;
}

} // namespace

// Binary search that needs the stems ordered by left edge from right to left. With left edges 90,
// 70, 70, 40 and x = 70 it gives 1, the first of the equal ones; when every stem lies right of x
// it gives StemCount().
int FirstStemAtOrLeftOf(CStaveLocalizer& stave, int x)
{
    int lo = 0, hi = stave.StemCount();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (stave.GetStem(mid).stemRect.left > x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Offers each stem not yet marked crossStave to the nearest ordinary stave above and below. The
// copies made here are what the resolving methods further down reduce to one again.
void CPageLocalizer::ShareStemsAcrossStaves()
{
    if (!staveTable)
        return;
    const int count = std::min({GetStaveCount(), int(staveTable->count), kMaxStaves});
    const auto record = [&](int t) -> const CStaveRecord& { return staveTable->records[size_t(t)]; };
    for (int s = 0; s < count; ++s) {
        CStaveLocalizer& own = *staves[size_t(s)];
        if (!own.params.stave)
            continue;
        const bool ownSkip = record(s).skipMark != 0;
        for (int i = 0; i < own.StemCount(); ++i) {
            CLocStem& stem = own.GetStem(i);
            if (stem.crossStave)
                continue;
            const LTRBRect r = stem.stemRect;
            int sTop = 0, sBottom = 0;
            own.GetStaveLinesAt(r.left, sTop, sBottom);
            const int sHeight = sBottom - sTop;
            const auto reaches = [&](int t, int dir) {
                CStaveLocalizer& other = *staves[size_t(t)];
                int tTop = 0, tBottom = 0;
                other.GetStaveLinesAt(r.left, tTop, tBottom);
                const int tHeight = tBottom - tTop;
                // Upwards the stem must pass the middle of the gap, and either end above the
                // middle of its own stave or come within half a height of the other one. With
                // staves of height 40, tBottom 140 and sTop 200, the top must be above 170, and
                // the bottom above 220 or the top above 160.
                if (dir < 0)
                    return r.top < (sTop + tBottom + 1) / 2
                           && (r.bottom < sTop + sHeight / 2 || r.top < tBottom + tHeight / 2);
                // This matters only for staves with a skipMark: for the others the walk below
                // passes a right group before it asks reaches.
                if (!ownSkip && (record(t).splitFlags & SPLIT_RIGHT_FIRST))
                    return false;
                // Downwards three tenths of the gap are enough. With sBottom 240 and tTop 300 the
                // stem must end below 258, and for heights of 40 also start below 220 or end below
                // 280.
                return r.bottom > sBottom + ((tTop - sBottom) * 3 + 5) / 10
                       && (r.top > sBottom - sHeight / 2 || r.bottom > tTop - tHeight / 2);
            };
            for (const int dir : {-1, 1}) {
                for (int t = s + dir; t >= 0 && t < count; t += dir) {
                    CStaveLocalizer& other = *staves[size_t(t)];
                    const CStaveRecord& rt = record(t);
                    if (!other.params.stave)
                        continue;
                    if (rt.skipMark) {
                        // Late staves take a copy over their own stretch; the walk goes on past them.
                        if (!ownSkip && r.left >= rt.startX && r.left <= rt.endX && reaches(t, dir))
                            other.AddCrossStaveStem(stem);
                        continue;
                    }
                    // Side-by-side pieces: past the left group above, past the right group below.
                    if (dir < 0 && (rt.splitFlags & SPLIT_LEFT_LAST)) {
                        // Stops on the topmost stave of the left group, so that the loop's own
                        // step lands above it. With the last piece at 4 and SPLIT_LEFT on 3 and 2,
                        // t becomes 2 and the walk goes on at 1.
                        while (t - 1 >= 0 && (record(t - 1).splitFlags & SPLIT_LEFT))
                            --t;
                        continue;
                    }
                    if (dir > 0 && (rt.splitFlags & SPLIT_RIGHT_FIRST)) {
                        while (t + 1 < count && (record(t + 1).splitFlags & SPLIT_RIGHT))
                            ++t;
                        continue;
                    }
                    if (reaches(t, dir))
                        other.AddCrossStaveStem(stem);
                    // The first ordinary stave ends the walk whether or not it took a copy, so a
                    // stem is never handed over the head of such a stave.
                    break;
                }
            }
        }
    }
}

// Answers the index of the stave that must drop its copy, not the one that keeps it, or -1 when
// the two are not copies of one stem. Stave i is taken as the upper one with copy a, stave j as
// the lower one with copy b. The tests run in order and the first that decides wins.
int CPageLocalizer::ChooseStaveForSharedStem(int i, const CLocStem& a, int j, const CLocStem& b) const
{
    if (!a.crossStave || !b.crossStave || !(a.stemRect == b.stemRect) || a.headCount != b.headCount)
        return -1;
    const CStaveLocalizer* upper = GetStaveAt(i);
    const CStaveLocalizer* lower = GetStaveAt(j);
    if (!upper || !lower)
        return -1;
    if (a.headCount == 1) {
        if (AreaHolds(*upper, a.heads[0].rect))
            return j;
        if (AreaHolds(*lower, b.heads[0].rect))
            return i;
    }
    if (HasGroup(a) && HasGroup(b)) {
        // A copy whose ledger lines fall inside the other stave has taken that stave's lines for
        // its own, so it goes, provided the other copy does not show the same.
        const bool aBelow = AreaHolds(*lower, a.ledgerBox), bAbove = AreaHolds(*upper, b.ledgerBox);
        if (aBelow && !bAbove)
            return i;
        if (!aBelow && bAbove)
            return j;
    }
    // Without heads there is nothing to vote on, and the lower stave keeps the stem.
    if (a.headCount <= 0)
        return i;
    int below = 0, above = 0;
    for (int k = 0; k < std::min<int>(a.headCount, kMaxHeads); ++k) {
        const LTRBRect& ha = a.heads[size_t(k)].rect;
        const LTRBRect& hb = b.heads[size_t(k)].rect;
        const XYWHRect xa = LTRBToXYWH(ha), xb = LTRBToXYWH(hb);
        const int64_t smaller = std::min(int64_t(xa.width) * xa.height, int64_t(xb.width) * xb.height);
        // Heads are paired by index and must share three quarters of the smaller box: for 320
        // pixels an overlap of 240 gives 750 and passes, 239 gives 746 and does not. The first
        // pair that fails settles the matter by the distance of the head groups, whatever the
        // votes so far; a copy without a group counts as distance 0, and equal distances leave the
        // stem with the upper stave. An empty box fails before the division.
        if (smaller <= 0 || int64_t(RectOverlapArea(xa, xb)) * 1000 / smaller < 750)
            return GroupRowsToLines(*lower, b) < GroupRowsToLines(*upper, a) ? i : j;
        if ((ha.top + ha.bottom) / 2 > StaveBoundaryY(i, a.stemRect.left))
            ++below;
        else
            ++above;
    }
    // A tie says nothing (a beam's end read as a head counts on the far
    // side): the stave nearer the head group keeps the stem when one is.
    if (below == above && HasGroup(a) && HasGroup(b)) {
        const int rowsA = GroupRowsToLines(*upper, a), rowsB = GroupRowsToLines(*lower, b);
        if (rowsA != rowsB)
            return rowsB < rowsA ? i : j;
    }
    // The side with more heads keeps the stem: one below and two above drop the lower copy. A tie
    // still open here leaves it with the lower stave.
    return below < above ? j : i;
}

// Compares only staves next to each other by index and relies on the lower stave's stems being
// ordered for FirstStemAtOrLeftOf. An index moves on only when nothing was removed at it, since
// the next stem is expected to take the freed place.
void CPageLocalizer::ResolveStemsSharedByStaves()
{
    const int count = GetStaveCount();
    for (int i = 0; i + 1 < count; ++i) {
        CStaveLocalizer& upper = *staves[size_t(i)];
        CStaveLocalizer& lower = *staves[size_t(i + 1)];
        for (int p = 0; p < upper.StemCount();) {
            const CLocStem& a = upper.GetStem(p);
            bool removedA = false;
            if (a.crossStave) {
                // Equal rectangles only: the copies with a's left edge.
                for (int q = FirstStemAtOrLeftOf(lower, a.stemRect.left);
                     q < lower.StemCount() && lower.GetStem(q).stemRect.left == a.stemRect.left;) {
                    const int drop = ChooseStaveForSharedStem(i, a, i + 1, lower.GetStem(q));
                    if (drop == i) {
                        upper.RemoveStem(p);
                        removedA = true;
                        // The reference a no longer stands for this stem once it is removed, so
                        // the search must end before the loop condition reads it again.
                        break;
                    }
                    if (drop == i + 1)
                        lower.RemoveStem(q);
                    else
                        ++q;
                }
            }
            if (!removedA)
                ++p;
        }
    }
}

// Tries the other copy's ledger box against this stem's marks, as what was read as a mark here may
// be one of those lines. False when neither bit of 0x300 is set or the other copy has no ledger
// lines.
bool CLocStem::TakeInHeadGroup(const CLocStem& other, const CStaveParams& params)
{
    if (!(markMask & 0x300) || other.ledgerCount <= 0)
        return false;
    return DropTenutoOnLedger(other.ledgerBox, params);
}

// Moves heads that stand within the other stave over to it; params and other belong to that stave.
// With orderFlag the walk takes headOrder from the front and the other stave counts as the one
// above (-1), otherwise from the back and as the one below (1).
void CLocStem::RestepCrossStaveHeads(const CLocStem& other, const CStaveParams& params, bool orderFlag)
{
    // Cleared before any early return, so a kept stem stops counting as a shared copy even with a
    // single head.
    crossStave = 0;
    if (headCount < 2)
        return;
    CStaveCut cut;
    int yTop = 0;
    if (params.CutAt(stemRect.left, cut)) {
        yTop = cut.lineY[0];
    } else {
        const StavePoint start = params.GetStaveStart();
        yTop = start.y + int((stemRect.left - start.x) * params.slope);
    }
    const int H = params.staveHeight;
    const int yBottom = yTop + H;
    // An eighth of the stave height, rounded and at least 1: the height of one step, half a line
    // spacing on five lines. Height 40 gives 5.
    const int u = std::max((H + 4) / 8, 1);
    if (!headOrder[0])
        SortHeads();
    const int n = std::min<int>(headCount, kMaxHeads);
    // The walk stops before the last head it would reach.
    for (int w = 0; w + 1 < n; ++w) {
        const int k = orderFlag ? w : n - 1 - w;
        CLocNoteHead* head = headOrder[size_t(k)];
        if (!head)
            continue;
        const int centre = head->CentreY();
        const int half = (head->rect.bottom - head->rect.top) / 2;
        // Half a head's height of slack lets heads sitting just outside the outer lines still
        // count as on that stave.
        if (centre < yTop - half || centre > yBottom + half)
            continue;
        head->staveOffset = orderFlag ? -1 : 1;
        int best = -1, bestReach = -1;
        for (int i = 0; i + 1 < std::min<int>(other.headCount, kMaxHeads); ++i) {
            LTRBRect in;
            if (!IntersectRect(in, head->rect, other.heads[size_t(i)].rect))
                continue;
            const int reach = (in.right - in.left) + (in.bottom - in.top);
            if (reach > bestReach)
                best = i, bestReach = reach;
        }
        // The other copy's reading is preferred, as it was made against its own stave. Otherwise
        // the step is counted up from the bottom line, which is 128: with yBottom 140, u 5 and
        // centre 130 it is 128 + 12 / 5 = 130.
        head->step = best >= 0 ? other.heads[size_t(best)].step : 128 + (u / 2 + yBottom - centre) / u;
    }
}

// Called on the copy that stays, while the other still exists. Mode 1 means the other stave is the
// one above, 0 the one below.
void CLocStem::MergeSharedCopy(const CStaveParams& own, const CLocStem& other, const CStaveParams& otherParams,
                               int mode)
{
    (void)own;
    // Must come first: it sets the staveOffset and step by which the loop below picks heads and
    // matches twins.
    RestepCrossStaveHeads(other, otherParams, mode == 1);
    // Heads now on the other stave take what the other copy found beside them there.
    for (int k = 0; k < std::min<int>(headCount, kMaxHeads); ++k) {
        CLocNoteHead& head = heads[size_t(k)];
        if (head.staveOffset == 0)
            continue;
        for (int i = 0; i < std::min<int>(other.headCount, kMaxHeads); ++i) {
            const CLocNoteHead& twin = other.heads[size_t(i)];
            LTRBRect in;
            if (twin.step != head.step || !IntersectRect(in, head.rect, twin.rect))
                continue;
            // Kind, box and score move together, and only into a head that has no accidental (-1);
            // what this copy found itself is never overwritten. The same holds for dots.
            if (head.accidentalKind == -1 && twin.accidentalKind != -1) {
                head.accidentalKind = twin.accidentalKind;
                head.accidentalRect = twin.accidentalRect;
                head.accidentalScore = twin.accidentalScore;
            }
            if (head.dots == 0 && twin.dots > 0)
                head.dots = twin.dots, head.dotsRect = twin.dotsRect;
            break;
        }
    }
    UpdateHeadBoxes();
}

// Nearest usable stave above s, or -1. It passes staves with a skipMark and whole left groups just
// as the upward walk of ShareStemsAcrossStaves does, so that copies are looked for in the stave
// they were put in.
int CPageLocalizer::NeighbourStaveAbove(int s) const
{
    if (!staveTable)
        return -1;
    const int count = std::min({GetStaveCount(), int(staveTable->count), kMaxStaves});
    for (int t = std::min(s, count) - 1; t >= 0; --t) {
        const CStaveRecord& rt = staveTable->records[size_t(t)];
        if (!staves[size_t(t)] || !staves[size_t(t)]->params.stave || rt.skipMark)
            continue;
        if (rt.splitFlags & SPLIT_LEFT_LAST) {
            while (t - 1 >= 0 && (staveTable->records[size_t(t - 1)].splitFlags & SPLIT_LEFT))
                --t;
            continue;
        }
        return t;
    }
    return -1;
}

// True when stave ui keeps the stem, false when si does; q is the upper copy and p the lower.
// Position in the gap is judged first, then the head groups, and the first test that decides ends
// it, so their order is part of the result.
bool CPageLocalizer::UpperStaveKeepsStem(int ui, const CLocStem& q, int si, const CLocStem& p) const
{
    const CStaveLocalizer& upper = *staves[size_t(ui)];
    const CStaveLocalizer& lower = *staves[size_t(si)];
    int top = 0, uBot = 0, sTop = 0, bottom = 0;
    upper.GetStaveLinesAt(p.stemRect.left, top, uBot);
    lower.GetStaveLinesAt(p.stemRect.left, sTop, bottom);
    const int gap = sTop - uBot;
    const int mid = (p.headsBox.top + p.headsBox.bottom) / 2;
    const int middle = (sTop + uBot + 1) / 2;
    // A stem crossing a stave line belongs to the stave it reaches deeper into.
    const int c = (p.stemRect.left + p.stemRect.right) / 2;
    int uBotC = 0, sTopC = 0;
    upper.GetStaveLinesAt(c, top, uBotC);
    lower.GetStaveLinesAt(c, sTopC, bottom);
    // A side that is not crossed counts negative. With lines at 140 and 200, a stem from 120 to
    // 205 reaches 20 into the upper stave and 5 into the lower, so the upper keeps it; equal
    // depths also go to the upper.
    if (p.stemRect.top < uBotC || p.stemRect.bottom > sTopC)
        return uBotC - p.stemRect.top >= p.stemRect.bottom - sTopC;
    // Heads in the outer quarters of the gap go to the stave they are near: for a gap from 140 to
    // 200, above 155 to the upper and from 185 on to the lower.
    if (mid < uBot + gap / 4)
        return true;
    if (mid >= sTop - gap / 4)
        return false;
    // When only one copy has a head group, that copy is kept. With none, the middle of the gap
    // decides.
    if (!HasGroup(p))
        return !(!HasGroup(q) && mid > middle);
    if (!HasGroup(q))
        return false;
    const int h2 = lower.params.staveHeight / 2, h4 = h2 / 2, h8 = h2 / 4;
    const LTRBRect& pg = p.ledgerBox;
    const LTRBRect& qg = q.ledgerBox;
    const LTRBRect g = UnionRect(pg, qg);
    if (g.bottom < sTop - h2)
        return true;
    if (g.top > uBot + h2)
        return false;
    // The lower group must be nearer to its stave by at least a quarter height. For height 40 and
    // the same gap, pg.bottom 190 is 10 away and qg.top 165 is 25 away; 10 <= 15, so the lower
    // stave keeps it. The next test is the mirror image.
    if (sTop - pg.bottom <= qg.top - h4 - uBot)
        return false;
    if (qg.top - uBot <= sTop - h4 - pg.bottom)
        return true;
    if (p.stemRect.bottom < uBot + (gap + 1) / 2)
        return true;
    if (p.stemRect.top > sTop - (gap + 1) / 2)
        return false;
    if (pg.bottom > qg.bottom + h8 && mid > middle)
        return false;
    if (qg.top < pg.top - h8 && mid < middle)
        return true;
    // Both counts are at least 1 here, as both copies have a group. Single lines are dealt with
    // first because they have no spacing and would divide by zero below.
    const int pc = p.ledgerCount, qc = q.ledgerCount;
    if (pc == 1 && qc == 1)
        return p.headsBox.top - uBot < sTop - p.headsBox.bottom;
    if (pc == 1)
        return true;
    if (qc == 1)
        return false;
    // The copy with the closer average line spacing stays, the upper one on a tie. A lower group
    // 20 high with 3 lines gives 10, an upper one 12 high with 2 lines gives 12, so the lower
    // stave keeps the stem.
    return (pg.bottom - pg.top) / (pc - 1) >= (qg.bottom - qg.top) / (qc - 1);
}

// Two passes for each stave and its neighbour above: first the marked copies are reduced to one,
// then stems whose heads collide are thinned out. The second pass also takes in unmarked stems.
void CPageLocalizer::ResolveCrossStaveConflicts()
{
    const int count = GetStaveCount();
    if (CreatedStaveCount() < 2)
        return;
    for (int si = 1; si < count; ++si) {
        const int ui = NeighbourStaveAbove(si);
        if (ui < 0 || !staves[size_t(si)])
            continue;
        CStaveLocalizer& s = *staves[size_t(si)];
        CStaveLocalizer& u = *staves[size_t(ui)];
        try {
            // Shared copies: one stave keeps each.
            int from = 0;
            for (int pi = 0; pi < s.StemCount();) {
                CLocStem& p = s.GetStem(pi);
                if (!p.crossStave) {
                    ++pi;
                    continue;
                }
                // Both lists run from right to left, so the search resumes one stem before where
                // the last one ended instead of at the start.
                int q = std::max(from - 1, 0);
                int found = -1;
                for (; q < u.StemCount(); ++q) {
                    const CLocStem& other = u.GetStem(q);
                    if (other.stemRect.right < p.stemRect.left)
                        break;
                    LTRBRect in;
                    if (other.crossStave && IntersectRect(in, p.stemRect, other.stemRect)) {
                        found = q;
                        break;
                    }
                }
                from = q;
                if (found < 0) {
                    ++pi;
                    continue;
                }
                CLocStem& other = u.GetStem(found);
                // p may change in the next call, and the upper copy has to be compared with p as
                // it was before.
                const CLocStem pBefore = p;
                p.TakeInHeadGroup(other, s.params);
                other.TakeInHeadGroup(pBefore, u.params);
                if (UpperStaveKeepsStem(ui, other, si, p)) {
                    // The merge reads the copy that loses, so it has to run before the removal.
                    other.MergeSharedCopy(u.params, p, s.params, 0);
                    s.RemoveStem(pi);
                } else {
                    p.MergeSharedCopy(s.params, other, u.params, 1);
                    u.RemoveStem(found);
                    ++pi;
                }
            }
            // Stems whose heads meet a stem of the stave above.
            from = 0;
            for (int pi = 0; pi < s.StemCount();) {
                CLocStem& p = s.GetStem(pi);
                bool removed = false;
                int q = std::max(from - 2, 0);
                while (q < u.StemCount()) {
                    CLocStem& other = u.GetStem(q);
                    if (other.stemRect.right < p.stemRect.left)
                        break;
                    int side = 0;
                    LTRBRect in;
                    if (p.HeadsHitStem(other, side, s.params)) {
                        // A nonzero side costs the lower stave its stem; with 0 the upper one goes
                        // and the same q is looked at again.
                        if (side) {
                            removed = true;
                            break;
                        }
                        u.RemoveStem(q);
                        continue;
                    }
                    // Any remaining contact of heads with heads or stems is settled for the upper
                    // stave.
                    if (IntersectRect(in, p.headsBox, other.headsBox) || IntersectRect(in, p.headsBox, other.stemRect)
                        || IntersectRect(in, p.stemRect, other.headsBox)) {
                        removed = true;
                        break;
                    }
                    ++q;
                }
                from = q;
                if (removed)
                    s.RemoveStem(pi);
                else
                    ++pi;
            }
        } catch (const CLocExc&) {}
    }
}
