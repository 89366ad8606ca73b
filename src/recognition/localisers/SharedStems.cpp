// Stems shared by neighbouring staves: a stem reaching far toward the stave
// above or below is copied into it, and of two copies that agree one goes.

#include <algorithm>

#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/StaveLocalizer.h"
#include "recognition/run/StaveTable.h"

namespace {

// Without a stave record the spacing is 0.
int Spacing(const CStaveLocalizer& stave) { return stave.params.stave ? stave.params.stave->spacing : 0; }

// The rectangle lies between the stave's outer lines, half a spacing beyond them allowed.
bool AreaHolds(const CStaveLocalizer& stave, const LTRBRect& rect) {
    if (!stave.params.stave || rect.right <= rect.left || rect.bottom <= rect.top) return false;
    return stave.IsInStaveBand(rect, Spacing(stave) / 2);
}

// Rows between the rectangle and the stave's lines; 0 when it meets them.
int RowsToLines(const CStaveLocalizer& stave, const LTRBRect& rect) {
    return stave.DistanceToStave({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
}

}  // namespace

// Binary search that needs the stems ordered by falling left edge. With left edges 90, 70, 70, 40
// and x = 70 it answers 1, the first of the equal ones; when all lie right of x it answers the
// stem count.
int FirstStemAtOrLeftOf(CStaveLocalizer& stave, int x) {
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

void CPageLocalizer::ShareStemsAcrossStaves() {
    if (!staveTable) return;
    // The smallest of the three counts, so that t can index both the localisers and the table's
    // records.
    const int count = std::min({GetStaveCount(), int(staveTable->count), kMaxStaves});
    const auto record = [&](int t) -> const CStaveRecord& { return staveTable->records[size_t(t)]; };
    for (int s = 0; s < count; ++s) {
        CStaveLocalizer& own = *staves[size_t(s)];
        if (!own.params.stave) continue;
        const bool ownSkip = record(s).skipMark != 0;
        for (int i = 0; i < own.StemCount(); ++i) {
            CLocStem& stem = own.GetStem(i);
            // A stem already marked as crossing staves is not passed on again.
            if (stem.crossStave) continue;
            const LTRBRect r = stem.stemRect;
            int sTop = 0, sBottom = 0;
            own.GetStaveLinesAt(r.left, sTop, sBottom);
            const int sHeight = sBottom - sTop;
            const auto reaches = [&](int t, int dir) {
                CStaveLocalizer& other = *staves[size_t(t)];
                int tTop = 0, tBottom = 0;
                other.GetStaveLinesAt(r.left, tTop, tBottom);
                const int tHeight = tBottom - tTop;
                // Upward the stem must pass the middle of the gap, and either end above the middle
                // of its own stave or come within half a stave height of the other. With t at 100
                // to 180 and s at 300 to 380, the top must be above 240, and the bottom above 340
                // or the top above 220.
                if (dir < 0)
                    return r.top < (sTop + tBottom + 1) / 2 && (r.bottom < sTop + sHeight / 2 || r.top < tBottom + tHeight / 2);
                // This matters for late staves alone: the walk steps past the others with this
                // flag before it asks.
                if (!ownSkip && (record(t).splitFlags & SPLIT_RIGHT_FIRST)) return false;
                // Downward three tenths of the gap suffice: with s at 100 to 180 and t at 300 to
                // 380, the bottom must lie below 216, and the top below 140 or the bottom below
                // 260.
                return r.bottom > sBottom + ((tTop - sBottom) * 3 + 5) / 10 &&
                       (r.top > sBottom - sHeight / 2 || r.bottom > tTop - tHeight / 2);
            };
            for (const int dir : {-1, 1}) {
                for (int t = s + dir; t >= 0 && t < count; t += dir) {
                    CStaveLocalizer& other = *staves[size_t(t)];
                    const CStaveRecord& rt = record(t);
                    if (!other.params.stave) continue;
                    if (rt.skipMark) {
                        // Late staves take a copy over their own stretch; the walk goes on past them.
                        if (!ownSkip && r.left >= rt.startX && r.left <= rt.endX && reaches(t, dir))
                            other.AddCrossStaveStem(stem);
                        continue;
                    }
                    // Side-by-side pieces: past the left group above, past the right group below.
                    if (dir < 0 && (rt.splitFlags & SPLIT_LEFT_LAST)) {
                        while (t - 1 >= 0 && (record(t - 1).splitFlags & SPLIT_LEFT)) --t;
                        // The loop's own step then leaves the group: from t = 4, with stave 3
                        // marked SPLIT_LEFT and stave 2 not, t moves to 3 and the walk goes on at
                        // 2.
                        continue;
                    }
                    if (dir > 0 && (rt.splitFlags & SPLIT_RIGHT_FIRST)) {
                        while (t + 1 < count && (record(t + 1).splitFlags & SPLIT_RIGHT)) ++t;
                        continue;
                    }
                    if (reaches(t, dir)) other.AddCrossStaveStem(stem);
                    // The first ordinary stave ends the walk, whether it took a copy or not.
                    break;
                }
            }
        }
    }
}

// Answers the index of the stave whose copy is to go, i or j, or -1 to keep both. Only marked
// copies with equal rectangles and head counts are weighed; the tests run from the clearest
// evidence, a single head lying in one stave, down to a vote of the heads.
int CPageLocalizer::ChooseStaveForSharedStem(int i, const CLocStem& a, int j, const CLocStem& b) const {
    if (!a.crossStave || !b.crossStave || !(a.stemRect == b.stemRect) || a.headCount != b.headCount) return -1;
    const CStaveLocalizer* upper = GetStaveAt(i);
    const CStaveLocalizer* lower = GetStaveAt(j);
    if (!upper || !lower) return -1;
    if (a.headCount == 1) {
        if (AreaHolds(*upper, a.heads[0].rect)) return j;
        if (AreaHolds(*lower, b.heads[0].rect)) return i;
    }
    const bool aGroup = a.headCount > 0 && a.headsBox.right > a.headsBox.left && a.headsBox.bottom > a.headsBox.top;
    const bool bGroup = b.headCount > 0 && b.headsBox.right > b.headsBox.left && b.headsBox.bottom > b.headsBox.top;
    if (aGroup && bGroup) {
        // Heads lying in the other stave speak against a copy, but only when the other copy's
        // heads don't do the same.
        const bool aBelow = AreaHolds(*lower, a.headsBox), bAbove = AreaHolds(*upper, b.headsBox);
        if (aBelow && !bAbove) return i;
        if (!aBelow && bAbove) return j;
    }
    if (a.headCount <= 0) return i;
    int below = 0, above = 0;
    for (int k = 0; k < std::min<int>(a.headCount, kMaxHeads); ++k) {
        const LTRBRect& ha = a.heads[size_t(k)].rect;
        const LTRBRect& hb = b.heads[size_t(k)].rect;
        const XYWHRect xa = LTRBToXYWH(ha), xb = LTRBToXYWH(hb);
        const int64_t smaller = std::min(int64_t(xa.width) * xa.height, int64_t(xb.width) * xb.height);
        // Heads that overlap by less than 750 per mille of the smaller one, or are empty, mean
        // that the copies disagree. Then the copy whose heads lie nearer its own stave stays, the
        // upper one on a tie.
        if (smaller <= 0 || int64_t(RectOverlapArea(xa, xb)) * 1000 / smaller < 750)
            return RowsToLines(*lower, b.headsBox) < RowsToLines(*upper, a.headsBox) ? i : j;
        if ((ha.top + ha.bottom) / 2 > StaveBoundaryY(i, a.stemRect.left))
            ++below;
        else
            ++above;
    }
    // The side with more heads keeps the stem; on a tie the upper copy goes.
    return below < above ? j : i;
}

void CPageLocalizer::ResolveStemsSharedByStaves() {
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
                        // The reference a is no longer valid after this, so the inner loop must
                        // end at once.
                        upper.RemoveStem(p);
                        removedA = true;
                        break;
                    }
                    if (drop == i + 1)
                        lower.RemoveStem(q);
                    else
                        ++q;
                }
            }
            // After a removal the next stem has moved into place p, so p stays.
            if (!removedA) ++p;
        }
    }
}
