// Ties between two note heads on one stave step, and whether an arc joins
// two heads.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

int InnerCentreX(const LTRBRect& r)
{
    return (r.left + r.right - 1) / 2;
}
int InnerCentreY(const LTRBRect& r)
{
    return (r.top + r.bottom - 1) / 2;
}

// Every head A of the stave with the first head B on its step further right: f(A, B) until f answers true.
// With a column range, only stems whose left edges lie in it are visited.
template <class F>
bool ForHeadPairs(CStaveLocalizer& st, int maxGap, F f, int fromX = INT_MIN, int toX = INT_MAX)
{
    // Stem indexes grow from right to left, so first is the rightmost stem allowed and end is one
    // past the leftmost. That is why both loops count down to move right.
    const int first = toX == INT_MAX ? 0 : FirstStemAtOrLeftOf(st, toX);
    const int end = fromX == INT_MIN ? st.StemCount() : FirstStemAtOrLeftOf(st, fromX - 1);
    for (int n = end - 1; n >= first; --n) {
        const CLocStem& sa = st.GetStem(n);
        for (int i = 0; i < std::min(int(sa.headCount), kMaxHeads); ++i) {
            const CLocNoteHead& a = sa.heads[size_t(i)];
            // Set by the nearest stem with a head on the same step, even when the gap is too wide
            // or f answers false: A is never paired with a head beyond that one.
            bool paired = false;
            for (int m = n - 1; m >= first && !paired; --m) {
                const CLocStem& sb = st.GetStem(m);
                for (int j = 0; j < std::min(int(sb.headCount), kMaxHeads); ++j) {
                    const CLocNoteHead& b = sb.heads[size_t(j)];
                    if (b.step != a.step)
                        continue;
                    paired = true;
                    // A negative maxGap switches the distance test off.
                    if (maxGap < 0 || std::abs(a.rect.right - b.rect.left) <= maxGap)
                        if (f(sa, a, sb, b))
                            return true;
                    break;
                }
            }
        }
    }
    return false;
}

} // namespace

void CStaveGapAnalyzer::TiesOfStave()
{
    // Without the short-tie classifier no tie comes from heads.
    if (!settings.engine)
        return;
    CStaveLocalizer* st = owner->GetStaveAt(geo.index);
    if (!st)
        return;
    ForHeadPairs(*st, geo.H + geo.s,
                 [&](const CLocStem&, const CLocNoteHead& a, const CLocStem&, const CLocNoteHead& b) {
                     TieBetweenHeads(a.rect, b.rect, +1);
                     TieBetweenHeads(a.rect, b.rect, -1);
                     // Answering false keeps the walk going, so every pair is tried.
                     return false;
                 });
}

void CStaveGapAnalyzer::TieBetweenHeads(const LTRBRect& a, const LTRBRect& b, int side)
{
    // One and a half spacings, rounded: 15 for s = 10. The box reaches this far beyond the heads
    // on the searched side and ends at a centre row, with +1 searching above and -1 below.
    const int m = (3 * geo.s + 1) / 2;
    LTRBRect box{InnerCentreX(a), 0, InnerCentreX(b) + 1, 0};
    if (side > 0) {
        box.top = a.top - m;
        box.bottom = InnerCentreY(b) + 1;
    } else {
        box.top = InnerCentreY(a) + 1;
        box.bottom = b.bottom + m;
    }
    box.left = std::max(0, box.left);
    box.top = std::max(0, box.top);
    box.right = std::min(PageWidth(), box.right);
    box.bottom = std::min(PageHeight(), box.bottom);
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    for (int k = 0; k < box.bottom - box.top; ++k) {
        // Rows run from the outer edge towards the heads, so the crown of an arc is met before its
        // flanks.
        const int y = side > 0 ? box.top + k : box.bottom - 1 - k;
        for (int x = box.left; x < box.right;) {
            int s = x, e = x;
            const int colour = bitmap->FindRowRun(s, e, y);
            // A run that does not advance would loop here forever.
            if (e <= x)
                break;
            // FindRowRun can report a run that starts before x or ends past the box. Only black
            // runs wholly between the two head centres count, which drops longer strokes passing
            // through.
            if (colour == 0 && s >= box.left && e <= box.right)
                TieFromSegment(a, b, side, s, y, e - s);
            x = e;
        }
    }
}

void CStaveGapAnalyzer::TieFromSegment(const LTRBRect& a, const LTRBRect& b, int side, int x, int y, int width)
{
    // About two thirds of a spacing, 7 for s = 10. The ink column at either end of the run must be
    // thinner than this.
    const int thick = (4 * geo.s + 3) / 6;
    int ls, le, rs, re;
    if (width < (geo.s + 1) / 2)
        return;
    if (!GapColumnRun(*bitmap, x, y, ls, le) || le - ls >= thick)
        return;
    if (!GapColumnRun(*bitmap, x + width - 1, y, rs, re) || re - rs >= thick)
        return;
    const GapPoint L = TraceTieEnd({ls, le - 1, x}, -1, side);
    const GapPoint R = TraceTieEnd({rs, re - 1, x + width - 1}, +1, side);
    // The whole arc may be no wider than H and must stay between the outer edges of the two heads.
    if (R.x - L.x > geo.H || L.x < a.left || R.x > b.right)
        return;
    // Each traced end must lie a fifth of a spacing or more beyond the run (2 pixels for s = 10);
    // a bare straight dash goes no further than itself.
    const int margin = (2 * geo.s + 5) / 10;
    if (x - L.x < margin || R.x - (x + width - 1) < margin)
        return;
    // The middle must not fall in a note head.
    const int mx = (L.x + R.x) / 2, my = (std::min({y, L.y, R.y}) + std::max({y, L.y, R.y})) / 2;
    for (int n = 0; n < owner->CreatedStaveCount(); ++n) {
        CStaveLocalizer* st = owner->GetStaveAt(n);
        if (!st)
            continue;
        for (int i = 0; i < st->StemCount(); ++i) {
            const CLocStem& stem = st->GetStem(i);
            for (int h = 0; h < std::min(int(stem.headCount), kMaxHeads); ++h) {
                const LTRBRect& r = stem.heads[size_t(h)].rect;
                if (mx >= r.left && mx < r.right && my >= r.top && my < r.bottom)
                    return;
            }
        }
    }
    // Multiplying by side makes the drop from crown to end positive when the end bends towards the
    // heads, above or below. For s = 12 a drop under 2 is refused, and a drop of exactly 2 counts
    // as shallow and goes through the stave line test.
    const int dL = (L.y - y) * side, dR = (R.y - y) * side;
    if (dL < geo.s / 5 || dR < geo.s / 5)
        return;
    if (dL < geo.s / 4 || dR < geo.s / 4) {
        // A shallow end: refused when both ends lie on stave lines.
        int s0, e0, s1, e1;
        if (GapColumnRun(*bitmap, L.x, L.y, s0, e0) && GapColumnRun(*bitmap, R.x, R.y, s1, e1)
            && TouchesStaveLine(s0, e0 - 1, L.x) != -1 && TouchesStaveLine(s1, e1 - 1, R.x) != -1)
            return;
    }
    // Neighbouring rows of one arc can trace to the same two ends. The pair is stored before the
    // overlap and classifier tests, so a refused arc is not classified again from its next row.
    const std::pair<GapPoint, GapPoint> ends{L, R};
    if (std::find(headTies.begin(), headTies.end(), ends) != headTies.end())
        return;
    headTies.push_back(ends);
    CArcheInfo arc(bitmap, owner);
    arc.kind = kArcTie;
    arc.endsUp = side < 0 ? 1 : 0;
    arc.box = FitStrokeBox(x, y, x + width, side < 0);
    arc.left = L;
    arc.right = R;
    arc.UpdateSpan();
    // An arc below the heads has its ends up and passes +1, which lets AssignStave move it to the
    // stave above; an arc above the heads passes -1 and may move to the stave below.
    arc.stave = AssignStave(geo.index, -side, arc.box.left, (arc.box.top + arc.box.bottom) / 2);
    // Covered by an arc already found.
    const int64_t spanArea = int64_t(arc.span.right - arc.span.left) * (arc.span.bottom - arc.span.top);
    for (const auto& o : arcs) {
        const int w = std::min(o->span.right, arc.span.right) - std::max(o->span.left, arc.span.left);
        const int h = std::min(o->span.bottom, arc.span.bottom) - std::max(o->span.top, arc.span.top);
        const int64_t oArea = int64_t(o->span.right - o->span.left) * (o->span.bottom - o->span.top);
        const int64_t smaller = std::min(spanArea, oArea);
        // Refused from half of the smaller span upwards: 300 shared pixels of 600 give 500, while
        // 299 give 498 and pass. The products are 64-bit so that large spans do not overflow.
        if (w > 0 && h > 0 && smaller > 0 && int64_t(w) * h * 1000 / smaller > 499)
            return;
    }
    // The classifier gets an H by H square around the middle of the arc. A square that would leave
    // the page is refused, not clipped.
    const XYWHRect patch{(L.x + R.x) / 2 - geo.H / 2, my - geo.H / 2, geo.H, geo.H};
    if (patch.x < 0 || patch.y < 0 || patch.x + patch.width > PageWidth() || patch.y + patch.height > PageHeight())
        return;
    const int cls = settings.engine->ClassifyShortTie(patch).classCode;
    // The class must agree with the side scanned: 208 above the heads, 207 below.
    if (cls != (side > 0 ? 208 : 207))
        return;
    arcs.push_back(std::make_unique<CArcheInfo>(arc));
}

LTRBRect CStaveGapAnalyzer::StemSideBox(const LTRBRect& head, int side, bool above) const
{
    const int m = (3 * geo.s + 1) / 2;
    const int w = head.right - head.left, h = head.bottom - head.top;
    // For s = 10 and a head 14 by 10 the box is 22 by 20, with the centre pixel of the head in one
    // corner.
    const int bw = m + w / 2, bh = m + h / 2;
    LTRBRect box;
    box.left = side > 0 ? InnerCentreX(head) : InnerCentreX(head) - bw + 1;
    box.top = above ? InnerCentreY(head) - bh + 1 : InnerCentreY(head);
    box.right = std::min(PageWidth(), box.left + bw);
    box.bottom = std::min(PageHeight(), box.top + bh);
    // Left and top are clipped last because right and bottom are derived from them; clipping first
    // would push the far edges past the head's centre. The result can be empty, which the caller
    // has to test.
    box.left = std::max(0, box.left);
    box.top = std::max(0, box.top);
    return box;
}

bool CStaveGapAnalyzer::FindJoinedHeads(int x, int y, int width, const GapPoint& L, const GapPoint& R, bool cap,
                                        LTRBRect& joinedA, LTRBRect& joinedB) const
{
    CStaveLocalizer* st = owner->GetStaveAt(geo.index);
    if (!st)
        return false;
    // The search area extends one arc width beyond each end, and from the crown row to three
    // spacings past the ends on the side of the heads.
    const int span = R.x - L.x;
    LTRBRect area{L.x - span, 0, R.x + span + 1, 0};
    if (cap) {
        area.top = y;
        area.bottom = std::max(L.y, R.y) + 3 * geo.s + 1;
    } else {
        area.top = std::min(L.y, R.y) - 3 * geo.s;
        area.bottom = y + 1;
    }
    area = GapIntersection(area, {0, 0, PageWidth(), PageHeight()});
    if (GapEmpty(area))
        return false;
    int64_t best = -1;
    ForHeadPairs(
        *st, -1,
        [&](const CLocStem&, const CLocNoteHead& ha, const CLocStem&, const CLocNoteHead& hb) {
            const LTRBRect& a = ha.rect;
            const LTRBRect& b = hb.rect;
            // The heads must not overlap in columns, must lie in the area by the edges tested
            // here, and must enclose the starting run from a.left to b.right.
            if (a.right > b.left || a.left < area.left || a.left >= area.right || b.right < area.left
                || b.right > area.right || a.top < area.top || a.top >= area.bottom || x < a.left
                || b.right < x + width)
                return false;
            auto d2 = [](int x0, int y0, const GapPoint& p) {
                return int64_t(x0 - p.x) * (x0 - p.x) + int64_t(y0 - p.y) * (y0 - p.y);
            };
            const int64_t score = d2(InnerCentreX(a), InnerCentreY(a), L) + d2(InnerCentreX(b), InnerCentreY(b), R);
            // The smallest sum of squared distances from head centres to arc ends wins; on equal
            // scores the pair met first stays. The outputs are written only here, so they hold
            // nothing useful when the result is false.
            if (best < 0 || score < best) {
                best = score;
                joinedA = a;
                joinedB = b;
            }
            return false;
        },
        area.left - 3 * geo.s, area.right + 3 * geo.s);
    return best >= 0;
}

void CStaveGapAnalyzer::RefineArcEnds(int x, int y, int width, GapPoint& L, GapPoint& R, bool cap)
{
    LTRBRect a, b;
    if (!FindJoinedHeads(x, y, width, L, R, cap, a, b))
        return;
    // The boxes face each other: rightwards from the left head, leftwards from the right one.
    const LTRBRect box1 = StemSideBox(a, +1, cap), box2 = StemSideBox(b, -1, cap);
    if (GapEmpty(box1) || GapEmpty(box2))
        return;
    std::vector<GapCurve> curves1, curves2;
    CurvesFromBox(box1, +1, curves1);
    CurvesFromBox(box2, -1, curves2);
    auto descends = [](const GapCurve& c) { return c.end.top > c.start.top && c.end.bottom > c.start.bottom; };
    for (const GapCurve& c1 : curves1)
        for (const GapCurve& c2 : curves2) {
            const int top1 = std::min(c1.start.top, c1.end.top), bottom1 = std::max(c1.start.bottom, c1.end.bottom);
            const int top2 = std::min(c2.start.top, c2.end.top), bottom2 = std::max(c2.start.bottom, c2.end.bottom);
            // The two curves must share at least one row to be parts of one arc.
            if (top1 > bottom2 || top2 > bottom1)
                continue;
            // Under a cap the left curve must not descend and the right one must; for an arc with
            // its ends up it is the reverse.
            if (cap ? descends(c1) || !descends(c2) : !descends(c1) || descends(c2))
                continue;
            // Each end moves only if its own curve reaches it. The first fitting pair of curves
            // settles the matter, even when neither end moves.
            if (CurveReachesPoint(c1, L, +1, cap))
                L = {c1.start.x, cap ? c1.start.bottom : c1.start.top};
            if (CurveReachesPoint(c2, R, -1, cap))
                R = {c2.end.x, cap ? c2.end.bottom : c2.end.top};
            return;
        }
}

bool CStaveGapAnalyzer::LinksNoteHeads(const CArcheInfo& arc) const
{
    CStaveLocalizer* st = owner->GetStaveAt(geo.index);
    if (!st)
        return false;
    // Squared radius, about 2.8 spacings. For s = 10 it is 800, so a centre 20 across and 20 down
    // from the arc's end just passes.
    const int64_t limit = 8 * int64_t(geo.s) * geo.s;
    return ForHeadPairs(*st, -1,
                        [&](const CLocStem& sa, const CLocNoteHead& a, const CLocStem& sb, const CLocNoteHead& b) {
                            // Both stems need builtFromHeads; other pairs are passed over and the
                            // walk goes on.
                            if (!sa.builtFromHeads || !sb.builtFromHeads || a.rect.right > b.rect.left)
                                return false;
                            auto d2 = [](int x0, int y0, const GapPoint& p) {
                                return int64_t(x0 - p.x) * (x0 - p.x) + int64_t(y0 - p.y) * (y0 - p.y);
                            };
                            return d2(InnerCentreX(a.rect), InnerCentreY(a.rect), arc.left) <= limit
                                   && d2(InnerCentreX(b.rect), InnerCentreY(b.rect), arc.right) <= limit;
                        });
}
