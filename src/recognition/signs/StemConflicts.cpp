// Conflicts between two stems: an accidental cutting into a stem line, a
// flag read as a stem or as heads, and heads that both stems claim.

#include <algorithm>
#include <array>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StemGeometry.h"

namespace {

constexpr int kMaxSharedRounds = 2 * kMaxHeads;

bool Meets(const LTRBRect& a, const LTRBRect& b)
{
    LTRBRect in;
    return IntersectRect(in, a, b);
}

// The tail of a flag, traced as a stem of its own, starts inside the flag's
// box; its heads need not reach the flagged stem, as it may have taken the
// flagged stem's head beside its line. No stem of another note starts there.
// A tail lying in the box from end to end goes whichever way it points: its
// head is then the flag's root at the flagged stem's tip.
bool FlagHoldsOpenEnd(const CLocStem& F, const CLocStem& T)
{
    const LTRBRect& f = F.flagRect;
    const LTRBRect& t = T.stemRect;
    if (t.left < f.left || t.right > f.right || t.left <= F.stemRect.right)
        return false;
    if (f.top <= t.top && t.bottom <= f.bottom)
        return true;
    if (F.down != T.down)
        return false;
    const int end = T.down ? t.bottom : t.top;
    return end > f.top && end < f.bottom;
}

// Two voices crossed by a second: a stem down with its head right of it and
// a stem up further right with its head left of it, the down stem's head a
// step higher. The heads touch but each is its own stem's note.
bool CrossedSecond(const CLocStem& a, const CLocStem& b)
{
    if (a.down == b.down || a.headCount != 1 || b.headCount != 1)
        return false;
    const CLocStem& D = a.down ? a : b;
    const CLocStem& U = a.down ? b : a;
    const CLocNoteHead& hd = D.heads[0];
    const CLocNoteHead& hu = U.heads[0];
    if (std::abs(hd.step - hu.step) != 1 || hd.CentreY() >= hu.CentreY())
        return false;
    if (D.stemRect.right >= U.stemRect.left)
        return false;
    const int dCentre = (hd.rect.left + hd.rect.right) / 2, uCentre = (hu.rect.left + hu.rect.right) / 2;
    return D.stemRect.right <= dCentre && dCentre < uCentre && uCentre <= U.stemRect.left;
}

// Whether the stem's middle column is ink over half the rows [from, to) or
// more; without a page, whether the rows lie within the stem.
bool StemRunsOver(const CLocStem& s, int from, int to)
{
    const CPageBitmap* bitmap = s.owner ? s.owner->Bitmap() : nullptr;
    if (!bitmap)
        return s.stemRect.top <= from && to <= s.stemRect.bottom;
    const uint16_t* column = bitmap->ColumnRecord((s.stemRect.left + s.stemRect.right) / 2);
    return column && 2 * CPageBitmap::CountInkInRecord(from, to, column) >= to - from;
}

// A head between a stem down at its left edge and a stem up at its right
// edge, the lowest head of the stem up and the highest of the stem down.
enum class HeadBetween { None, Both, DownOnly };

// Two voices in unison on one head: either stem may hold a chord (voices
// crossed in one column run their stems past both heads), and each stem runs
// on half a spacing past the head. A stem up that stops short of the head,
// at a head of its own above it, only touches its edge: the head is then the
// stem down's alone (a third below the upper voice's note, say); `upHead` is
// its index in the stem up.
HeadBetween HeadBetweenStems(const CLocStem& D, const CLocStem& U, const CStaveParams& params, int& upHead)
{
    if (D.stemRect.right >= U.stemRect.left)
        return HeadBetween::None;
    const int half = std::max(2, (params.staveHeight + 2) / 8);
    for (int i = 0; i < D.headCount; ++i) {
        const CLocNoteHead& hd = D.heads[size_t(i)];
        if (hd.side != 0)
            continue;
        for (int j = 0; j < U.headCount; ++j) {
            const CLocNoteHead& hu = U.heads[size_t(j)];
            LTRBRect in;
            if (hu.side != 1 || hu.step != hd.step || !IntersectRect(in, hd.rect, hu.rect))
                continue;
            bool outer = true;
            for (int k = 0; k < U.headCount && outer; ++k)
                outer = U.heads[size_t(k)].step >= hu.step;
            for (int k = 0; k < D.headCount && outer; ++k)
                outer = D.heads[size_t(k)].step <= hd.step;
            if (!outer)
                continue;
            const int dCentre = (hd.rect.left + hd.rect.right) / 2, uCentre = (hu.rect.left + hu.rect.right) / 2;
            if (D.stemRect.right > dCentre || uCentre > U.stemRect.left
                || !StemRunsOver(D, hd.rect.bottom, hd.rect.bottom + half))
                continue;
            if (StemRunsOver(U, hu.rect.top - half, hu.rect.top))
                return HeadBetween::Both;
            if (U.headCount > 1) {
                upHead = j;
                return HeadBetween::DownOnly;
            }
        }
    }
    return HeadBetween::None;
}

// Every head of s a hollow reading over a filled head of t a step off on the
// same side: the window half on that head and half on the space beside it.
bool HalfSeenHeads(const CLocStem& s, const CLocStem& t)
{
    if (s.headCount == 0)
        return false;
    for (int i = 0; i < s.headCount; ++i) {
        const CLocNoteHead& h = s.heads[size_t(i)];
        if (h.filled)
            return false;
        bool seen = false;
        for (int k = 0; k < t.headCount && !seen; ++k) {
            const CLocNoteHead& o = t.heads[size_t(k)];
            LTRBRect in;
            seen = o.filled && o.side == h.side && std::abs(o.step - h.step) == 1 && IntersectRect(in, o.rect, h.rect);
        }
        if (!seen)
            return false;
    }
    return true;
}

} // namespace

int CLocStem::HeadsHitStem(CLocStem& b, int& side, const CStaveParams& params)
{
    if (stemRect.right > b.stemRect.left && b.stemRect.right > stemRect.left)
        return 0;
    const bool thisLeft = stemRect.left < b.stemRect.left;
    CLocStem& L = thisLeft ? *this : b;
    CLocStem& R = thisLeft ? b : *this;
    side = thisLeft ? 1 : 0;
    const int H = params.staveHeight;
    const int q = (H + 4) / 8;
    try {
        const int count = R.headCount;
        for (int j = 0; j < count && j < R.headCount; ++j) {
            const CLocNoteHead& h = R.heads[size_t(j)];
            if (h.accidentalKind == -1)
                continue;
            const LTRBRect acc = h.accidentalRect;
            if (Meets(L.stemRect, acc)) {
                const bool cutTop = acc.top <= L.stemRect.top;
                if (cutTop)
                    L.stemRect.top = acc.bottom;
                else
                    L.stemRect.bottom = acc.top;
                if (L.stemRect.bottom - L.stemRect.top < (3 * H + 2) / 4)
                    return 1;
                for (int i = 0; i < L.headCount;) {
                    const LTRBRect& r = L.heads[size_t(i)].rect;
                    if (cutTop ? r.bottom < L.stemRect.top : r.top > L.stemRect.bottom)
                        L.RemoveNote(i, true);
                    else
                        ++i;
                }
            }
            for (int i = 0; i < L.headCount;) {
                LTRBRect in;
                if (IntersectRect(in, L.heads[size_t(i)].rect, acc) && in.right - in.left >= q
                    && in.bottom - in.top >= q)
                    L.RemoveNote(i, true);
                else
                    ++i;
            }
            if (L.headCount == 0)
                return 1;
        }
    } catch (const CLocExc&) {
        return 0;
    }
    return 0;
}

int CLocStem::FlagHitsStem(CLocStem& b, int& side, const CStaveParams& params)
{
    const int H = params.staveHeight;
    for (int pass = 0; pass < 2; ++pass) {
        CLocStem& F = pass == 0 ? *this : b;
        CLocStem& T = pass == 0 ? b : *this;
        side = pass;
        if (F.flagCount > 0 && FlagHoldsOpenEnd(F, T))
            return 1;
        if (F.flagCount == 0 || !Meets(T.headsBox, F.stemRect))
            continue;
        if (F.down == T.down && F.stemRect.right < T.stemRect.left && T.stemRect.left < F.stemRect.right + H / 3) {
            bool without = false;
            for (int i = 0; i < T.headCount; ++i)
                without |= T.heads[size_t(i)].side == 0;
            if (!without)
                return 1;
        }
        for (int i = 0; i < T.headCount;) {
            if (!T.heads[size_t(i)].filled && Meets(T.heads[size_t(i)].rect, F.flagRect))
                T.RemoveNote(i, true);
            else
                ++i;
        }
        if (T.headCount == 0)
            return 1;
    }
    return 0;
}

int CLocStem::ScoreHeadPlacement(const CStaveParams& params, const CLocStem& other) const
{
    const int H = params.staveHeight;
    const int isLong = stemRect.bottom - stemRect.top > (4 * H + 6) / 7 ? 1 : 0;
    const int q = (H + 2) / 4;
    const int topGap = headsBox.top - stemRect.top, bottomGap = stemRect.bottom - headsBox.bottom;
    int with = 0, without = 0;
    for (int i = 0; i < headCount; ++i)
        (heads[size_t(i)].side ? with : without) += 1;
    if ((q < topGap && bottomGap < q && without <= with) || (topGap < q && q < bottomGap && with <= without)
        || (down == 0 && other.down == 1 && other.flagCount >= 1 && Meets(stemRect, other.flagRect) && q < bottomGap))
        return isLong + 1;
    return isLong;
}

int CLocStem::MatchSharedHeads(CLocStem& q, const LTRBRect& region, int32_t* marksP, int32_t* marksQ, int& shared,
                               int& overlap, int& smallest, int& largest)
{
    shared = overlap = 0;
    smallest = 255, largest = 0;
    std::fill(marksP, marksP + kMaxHeads, 0);
    std::fill(marksQ, marksQ + kMaxHeads, 0);
    bool gotP = false, gotQ = false;
    for (int a = 0; a < headCount; ++a) {
        CLocNoteHead& ha = heads[size_t(a)];
        if (!Meets(ha.rect, region))
            continue;
        const int w = ha.rect.right - ha.rect.left, h = ha.rect.bottom - ha.rect.top;
        for (int j = 0; j < q.headCount; ++j) {
            CLocNoteHead& hj = q.heads[size_t(j)];
            LTRBRect in;
            if (!IntersectRect(in, ha.rect, hj.rect) || in.right - in.left < w / 5 || in.bottom - in.top < h / 6)
                continue;
            if (ha.step == hj.step) {
                ++shared;
                marksP[a] = marksQ[j] = 1;
                smallest = std::min(smallest, ha.step), largest = std::max(largest, ha.step);
                if (ha.accidentalKind == -1 && hj.accidentalKind != -1) {
                    ha.accidentalKind = hj.accidentalKind, ha.accidentalRect = hj.accidentalRect;
                    gotP = true;
                } else if (hj.accidentalKind == -1 && ha.accidentalKind != -1) {
                    hj.accidentalKind = ha.accidentalKind, hj.accidentalRect = ha.accidentalRect;
                    gotQ = true;
                }
                break;
            }
            if (marksP[a] == 0)
                marksP[a] = 2, ++overlap;
            if (marksQ[j] == 0)
                marksQ[j] = 2;
        }
    }
    if (gotP)
        UpdateExtent(true);
    if (gotQ)
        q.UpdateExtent(true);
    return shared > 0 || overlap > 0 ? 1 : 0;
}

int CLocStem::CutStemTo(int top, int bottom)
{
    bool changed = false;
    if (top > stemRect.top)
        stemRect.top = top, changed = true;
    if (bottom < stemRect.bottom)
        stemRect.bottom = bottom, changed = true;
    if (!changed)
        return 0;
    bool removed = false;
    for (int i = 0; i < headCount;) {
        const LTRBRect& r = heads[size_t(i)].rect;
        const int b = (r.bottom - r.top + 3) / 6;
        if (r.top + b >= stemRect.bottom || stemRect.top >= r.bottom - b) {
            RemoveNote(i, true);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed && headCount > 0)
        UpdateExtent(true);
    return removed ? 1 : 0;
}

void CLocStem::DropSideHeads(int s)
{
    int with = 0, without = 0;
    for (int i = 0; i < headCount; ++i)
        (heads[size_t(i)].side ? with : without) += 1;
    if ((s == 0 ? with : without) == 0)
        return;
    const int dropMark = s == 0 ? 1 : 0;
    int k = 0;
    for (int i = 0; i < headCount; ++i)
        if (heads[size_t(i)].side != dropMark)
            heads[size_t(k++)] = heads[size_t(i)];
    for (int i = k; i < headCount; ++i) {
        heads[size_t(i)].Empty();
        heads[size_t(i)].owner = owner;
    }
    headCount = k;
    if (s == 0)
        headsWithSide = 0;
    else
        headsWithoutSide = 0;
    for (int i = 0; i < kMaxHeads; ++i)
        headOrder[size_t(i)] = i < headCount ? &heads[size_t(i)] : nullptr;
    if (headCount > 0)
        UpdateHeadBoxes();
    UpdateExtent(false);
}

int CLocStem::SharesHeadsWith(CLocStem& b, int& side, const CStaveParams& params)
{
    CLocStem& a = *this;
    LTRBRect region;
    if (!IntersectRect(region, a.headsBox, b.headsBox))
        return 0;
    int nA = a.headCount, nB = b.headCount;
    std::array<int32_t, kMaxHeads> marksA{}, marksB{};
    int shared = 0, overlap = 0, smallest = 255, largest = 0;
    try {
        for (int round = 0; round < kMaxSharedRounds; ++round) {
            if (!a.MatchSharedHeads(b, region, marksA.data(), marksB.data(), shared, overlap, smallest, largest))
                return 0;
            const auto keepList = [](const std::array<int32_t, kMaxHeads>& marks) {
                std::array<int32_t, kMaxHeads> keep{};
                for (int i = 0; i < kMaxHeads; ++i)
                    keep[size_t(i)] = marks[size_t(i)] != 0 ? 1 : 0;
                return keep;
            };
            const auto keepA = keepList(marksA);
            const int lostA = a.CheckHeadSides(keepA.data());
            if (lostA && a.headCount == 0) {
                side = 1;
                return 1;
            }
            const auto keepB = keepList(marksB);
            const int lostB = b.CheckHeadSides(keepB.data());
            if (lostB && b.headCount == 0) {
                side = 0;
                return 1;
            }
            if (!lostA && !lostB)
                break;
        }
        if (CrossedSecond(a, b))
            return 0;
        const int f = a.ScoreHeadPlacement(params, b);
        const int g = b.ScoreHeadPlacement(params, a);
        if (a.down == b.down) {
            CLocStem* m = nullptr;
            if (g < f)
                m = &b;
            else if (f < g)
                m = &a;
            else if (HalfSeenHeads(a, b) != HalfSeenHeads(b, a))
                m = HalfSeenHeads(a, b) ? &a : &b;
            else
                m = (a.down == 0 && b.stemRect.left < a.stemRect.left)
                            || (a.down == 1 && a.stemRect.left < b.stemRect.left)
                        ? &b
                        : &a;
            side = m == &a ? 1 : 0;
            const int s = m->down == 0 ? 1 : 0; // 1: heads without the side mark
            int onS = 0;
            for (int i = 0; i < m->headCount; ++i)
                onS += (m->heads[size_t(i)].side == (s == 1 ? 0 : 1)) ? 1 : 0;
            if (onS == 0 || onS == m->headCount)
                return 1;
            m->DropSideHeads(s);
            return 0;
        }
        if (f != g) {
            CLocStem& loser = f < g ? a : b;
            const auto& marks = f < g ? marksA : marksB;
            side = f < g ? 1 : 0;
            for (int i = loser.headCount - 1; i >= 0; --i)
                if (marks[size_t(i)] != 0)
                    loser.RemoveNote(i, true);
            if (loser.headCount == 0)
                return 1;
            loser.UpdateExtent(true);
            return 0;
        }
        const auto shorter = [&] { return a.stemRect.bottom - a.stemRect.top < b.stemRect.bottom - b.stemRect.top; };
        if (nA == 1 && nB == 1) {
            if (shared == 1)
                return 0;
            side = shorter() ? 1 : 0;
            return 1;
        }
        CLocStem& D = a.down ? a : b;
        CLocStem& U = a.down ? b : a;
        if (shared == 1) {
            int upHead = -1;
            const HeadBetween between = HeadBetweenStems(D, U, params, upHead);
            if (between == HeadBetween::Both)
                return 0;
            if (between == HeadBetween::DownOnly) {
                U.RemoveNote(upHead, true);
                U.UpdateExtent(true);
                return 0;
            }
        }
        if (shared >= 1 && D.stemRect.top < U.stemRect.bottom) {
            const int H = params.staveHeight;
            const int q = (H + 2) / 4;
            const int pageHeight = owner ? owner->GetPageHeight() : U.stemRect.bottom + q + 1;
            // Until both hold one head, or a round changes nothing.
            for (int round = 0; round < kMaxSharedRounds && !(a.headCount == 1 && b.headCount == 1); ++round) {
                const int yD = std::max(0, D.stemRect.top - q);
                const int yU = std::min(pageHeight - 1, U.stemRect.bottom + q);
                const LTRBRect beforeU = U.stemRect, beforeD = D.stemRect;
                const int headsBefore = a.headCount + b.headCount;
                int first = 0, last = 0;
                bool found = false;
                if (U.FindGapAlongStem(0, U.stemRect.bottom, yD, U.stemRect.left, U.stemRect.right, first, last)) {
                    found = true;
                    if (U.CutStemTo(U.stemRect.top, last) && U.headCount == 0) {
                        side = &U == &a ? 1 : 0;
                        return 1;
                    }
                }
                if (D.FindGapAlongStem(0, D.stemRect.top, yU, D.stemRect.left, D.stemRect.right, first, last)) {
                    found = true;
                    if (D.CutStemTo(last, D.stemRect.bottom) && D.headCount == 0) {
                        side = &D == &a ? 1 : 0;
                        return 1;
                    }
                }
                if (!found)
                    break;
                if (!a.MatchSharedHeads(b, region, marksA.data(), marksB.data(), shared, overlap, smallest, largest))
                    return 0;
                std::array<int32_t, kMaxHeads> keepA{}, keepB{};
                for (int i = 0; i < kMaxHeads; ++i)
                    keepA[size_t(i)] = marksA[size_t(i)] ? 1 : 0, keepB[size_t(i)] = marksB[size_t(i)] ? 1 : 0;
                a.CheckHeadSides(keepA.data());
                if (a.headCount == 0) {
                    side = 1;
                    return 1;
                }
                b.CheckHeadSides(keepB.data());
                if (b.headCount == 0) {
                    side = 0;
                    return 1;
                }
                nA = a.headCount, nB = b.headCount;
                if (beforeU == U.stemRect && beforeD == D.stemRect && headsBefore == a.headCount + b.headCount)
                    break;
            }
            if (a.headCount == 1 && b.headCount == 1) {
                if (shared == 1)
                    return 0;
                side = shorter() ? 1 : 0;
                return 1;
            }
        }
        if (shared >= 1) {
            CLocStem& m = ((b.down && nA > 1) || nB == 1) ? b : a;
            CLocStem& o = &m == &a ? b : a;
            const auto& marksM = &m == &a ? marksA : marksB;
            const auto& marksO = &m == &a ? marksB : marksA;
            const int reference = m.down ? largest : smallest;
            for (int i = o.headCount - 1; i >= 0; --i)
                if (marksO[size_t(i)] != 0 && o.heads[size_t(i)].step == reference) {
                    o.RemoveNote(i, true);
                    break;
                }
            for (int i = m.headCount - 1; i >= 0; --i)
                if (marksM[size_t(i)] != 0 && m.heads[size_t(i)].step != reference)
                    m.RemoveNote(i, true);
            a.UpdateExtent(true);
            b.UpdateExtent(true);
        }
        return 0;
    } catch (const CLocExc&) {
        return 0;
    }
}

namespace {

// The row a sign is set at: a flat's bowl fills the lowest half space of its
// box, other signs stand with their middle on the head's line or space.
int SignRow(const CLocNoteHead& h)
{
    if (h.accidentalKind == 32 || h.accidentalKind == 48)
        return h.accidentalRect.bottom - (h.rect.bottom - h.rect.top) / 2;
    return (h.accidentalRect.top + h.accidentalRect.bottom) / 2;
}

// Two voices a second apart at one column: the sign before both, found by
// the left head, belongs to the head right of it when it stands at that
// head's step. Returns whether one moved.
bool GiveSignsToSeconds(CLocStem& from, CLocStem& to)
{
    bool moved = false;
    for (int i = 0; i < std::min(from.headCount, kMaxHeads); ++i) {
        CLocNoteHead& a = from.heads[size_t(i)];
        if (a.accidentalKind <= 0 || a.accidentalKind == 255)
            continue;
        const int row = SignRow(a), w = a.rect.right - a.rect.left;
        for (int j = 0; j < std::min(to.headCount, kMaxHeads); ++j) {
            CLocNoteHead& b = to.heads[size_t(j)];
            if (b.accidentalKind != -1 || std::abs(b.step - a.step) != 1 || b.staveOffset != a.staveOffset)
                continue;
            if (b.rect.left <= a.rect.left || a.accidentalRect.right > b.rect.left)
                continue;
            // One column: stems of opposite ways side by side between the heads.
            if (from.down == to.down || 2 * std::abs(from.stemRect.left - to.stemRect.left) > w)
                continue;
            if (std::abs(row - b.CentreY()) >= std::abs(row - a.CentreY()))
                continue;
            b.accidentalKind = a.accidentalKind;
            b.accidentalRect = a.accidentalRect;
            b.accidentalScore = a.accidentalScore;
            a.accidentalRect = {};
            a.accidentalKind = -1;
            a.accidentalScore = 0;
            moved = true;
            break;
        }
    }
    return moved;
}

} // namespace

int CLocStem::ResolveSharedNotes(CLocStem& b, const CStaveParams& params)
{
    const int H = params.staveHeight;
    if (GiveSignsToSeconds(*this, b) | GiveSignsToSeconds(b, *this)) {
        UpdateExtent(true);
        b.UpdateExtent(true);
    }
    bool cleared = false;
    for (int j = 0; j < b.headCount; ++j) {
        const CLocNoteHead& hb = b.heads[size_t(j)];
        if (hb.accidentalKind == -1)
            continue;
        for (int i = 0; i < headCount; ++i) {
            CLocNoteHead& ha = heads[size_t(i)];
            LTRBRect in;
            if (ha.accidentalKind == -1 || !IntersectRect(in, ha.accidentalRect, hb.accidentalRect))
                continue;
            if (in.right - in.left >= H / 8 && in.bottom - in.top >= H / 4) {
                ha.accidentalRect = {};
                ha.accidentalKind = -1;
                ha.accidentalScore = 0;
                cleared = true;
            }
        }
    }
    if (!cleared)
        return 0;
    UpdateExtent(true);
    return 1;
}
