// Slurs and ties from strokes: the end tracers and their line followers,
// the arc tracers and the tests a traced arc must pass.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"

namespace {

// Tracer and follower hand-overs stop here even on a page-high curve.
constexpr int kMaxHandOvers = 64;

bool Black(const CPageBitmap& bm, int x, int y)
{
    int s, e;
    return GapRowRun(bm, x, y, s, e);
}

// The white gap of row y holding x: [start, end); false on ink or off the page.
bool RowGap(const CPageBitmap& bm, int x, int y, int& start, int& end)
{
    start = end = x;
    if (x < 0 || y < 0 || x >= bm.Width() || y >= bm.Height())
        return false;
    return bm.FindRowRun(start, end, y) != 0;
}

// Share of ink in r, from 0 to 1. An empty rectangle counts as solid, 1.0, so a missing arc end
// weighs against the arc in the averages below.
double Density(const CPageBitmap& bm, const LTRBRect& r)
{
    const int64_t area = int64_t(r.right - r.left) * (r.bottom - r.top);
    if (r.right <= r.left || r.bottom <= r.top || area <= 0)
        return 1.0;
    return double(InkInRect(bm, r)) / double(area);
}

} // namespace

// Follows the stroke from ink at (x, y) row by row, upward for a cup and downward otherwise, along
// its left or right edge. Once ink is found at the start, out holds the last accepted point, so a
// trace that stops early still succeeds; false means no ink there or too many hand-overs.
// FollowEnd may call back here, and depth counts both calls.
bool CStaveGapAnalyzer::TraceEnd(int x, int y, GapPoint& out, bool cup, bool leftEnd, bool inStave, bool seed,
                                 int depth)
{
    if (depth > kMaxHandOvers)
        return false;
    const int step = cup ? -1 : 1;
    int edge = 0;
    if (!inStave) {
        // The free band between the staves around the point; the tracer moves toward one of its edges.
        const int m = int(0.1 * geo.s);
        // Where there is no neighbouring stave the page edge takes its place. The margin m puts
        // the limit slightly outside the stave.
        Geometry other;
        int upper, lower;
        if (geo.Bottom(x) < y) {
            upper = geo.Bottom(x) + m;
            lower = GeometryOf(geo.index + 1, other) ? other.Top(x) - m : PageHeight();
        } else {
            lower = geo.Top(x) - m;
            upper = geo.index > 0 && GeometryOf(geo.index - 1, other) ? other.Bottom(x) + m : 0;
        }
        edge = cup ? upper : lower;
    }
    int L, R;
    if (!GapRowRun(*bitmap, x, y, L, R))
        return false;
    const int startX = x, startY = y;
    int refL = -1, refR = -1, k = 0;
    out = {x, y};
    for (int row = y; row >= 0 && row < PageHeight(); row += step) {
        int X, E;
        const int probe = leftEnd ? L : R - 1;
        if (!GapRowRun(*bitmap, probe, row, X, E)) {
            if (inStave)
                return true;
            int gs, ge;
            RowGap(*bitmap, probe, row, gs, ge);
            // Outside the stave up to three white columns are bridged and the ink behind them
            // becomes the next run; at four the trace ends at the last accepted point.
            if (leftEnd) {
                if (ge - L >= 4 || !GapRowRun(*bitmap, ge, row, X, E))
                    return true;
            } else {
                if (R - gs >= 4 || !GapRowRun(*bitmap, gs - 1, row, X, E))
                    return true;
            }
        }
        const int r = E - X, rp = R - L;
        const int d = edge - row;
        bool handOver = false;
        if (!inStave && r > 3 * geo.w && (std::abs(d) < geo.T / 5 || (cup ? edge > row : edge < row)))
            handOver = true;
        // A thin run that more than doubles from one row to the next, say from 4 to 9 columns,
        // also ends the tracing by rows. For the right end of a cup exactly double is enough.
        const bool narrow = inStave || rp < (cup ? double(geo.w) : 1.5 * geo.w) || std::abs(d) < 2;
        const bool wide = cup && !leftEnd ? r >= 2 * rp : r > 2 * rp;
        if (narrow && wide)
            handOver = true;
        if (handOver) {
            // The follower starts on the previous row, before the change. Its result can be
            // ignored: on failure it leaves out alone and the point reached so far stands.
            FollowEnd(L, row - step, out, startX, startY, cup, leftEnd, inStave, inStave || seed, depth + 1);
            return true;
        }
        // An edge that moves less than two columns may belong to an upright stroke. refL and refR
        // keep the run from the row before the first such row, and once k passes geo.b / 2 the end
        // goes back k rows to it. With geo.b = 20 that happens when k reaches 11.
        if (!(std::abs(R - E) >= 2 && std::abs(L - X) >= 2)) {
            if (std::abs(refR - E) < 2 || std::abs(refL - X) < 2) {
                if (++k > geo.b / 2) {
                    out = {leftEnd ? refL : refR - 1, row - step * k};
                    return true;
                }
            } else {
                refL = L;
                refR = R;
                k = 1;
            }
        }
        out = {leftEnd ? X : E - 1, row};
        L = X;
        R = E;
    }
    return true;
}

// Carries a trace on along a straight line where the row runs no longer guide it. The line goes
// from ink behind row y, on the side the trace came from, through the middle M of the run at y,
// and is extended outward as long as ink supports it. When the result is false, out is unchanged.
bool CStaveGapAnalyzer::FollowEnd(int x, int y, GapPoint& out, int startX, int startY, bool cup, bool leftEnd,
                                  bool inStave, bool seed, int depth)
{
    (void)startY;
    if (depth > kMaxHandOvers)
        return false;
    int X, E;
    if (!GapRowRun(*bitmap, x, y, X, E))
        return false;
    const int M = (X + E) / 2;
    // The edge of the stroke: a column whose run goes on beyond row y.
    int xe = -1, ye = 0;
    const int dir = leftEnd ? -1 : 1;
    // The scan goes from the inner end of the run to its middle; the first column with ink behind
    // row y supplies the line's other point.
    for (int c = leftEnd ? E - 1 : X; leftEnd ? c >= M : c <= M; c += dir) {
        int s, e;
        if (!GapColumnRun(*bitmap, c, y, s, e)) {
            if (!leftEnd)
                return false;
            continue;
        }
        if (cup ? e - 1 > y : s < y) {
            xe = c;
            ye = cup ? e - 1 : s;
            break;
        }
    }
    if (xe < 0)
        return false;
    int s2, e2;
    if (!GapRowRun(*bitmap, xe, ye, s2, e2))
        return false;
    int Mp = (s2 + e2) / 2;
    // In a seeded trace the line does not begin further in than the start column, provided that
    // column has ink on row ye.
    if (seed && Black(*bitmap, startX, ye) && (leftEnd ? Mp > startX : Mp < startX))
        Mp = startX;
    GapLine line;
    line.x0 = Mp;
    line.y0 = ye;
    line.x1 = M;
    line.y1 = y;
    GapPoint P{M, y};
    if (cup && !leftEnd) {
        // Column probes: a step is taken when a column up to it reaches down to the last point.
        for (int c = M + 1; c < PageWidth(); ++c) {
            const int yc = line.YAt(c);
            bool accepted = false;
            for (int px = P.x; px <= c && !accepted; ++px) {
                int cs, ce;
                if (GapColumnRun(*bitmap, px, yc, cs, ce) && ce > P.y)
                    accepted = true;
            }
            if (!accepted)
                break;
            P = {c, yc};
        }
    } else {
        for (int c = M + dir; c >= 0 && c < PageWidth(); c += dir) {
            const int yc = line.YAt(c);
            if (!Black(*bitmap, c, yc))
                break;
            P = {c, yc};
        }
    }
    const int moved = cup ? y - P.y : P.y - y;
    const int across = leftEnd ? M - P.x : P.x - M;
    if (moved < 2 || across < 2)
        return false;
    int rs, re;
    const bool narrow = GapRowRun(*bitmap, P.x, P.y, rs, re) && re - rs < geo.w;
    // In the stave out moves only if the run at P is thinner than geo.w; otherwise the earlier
    // point stays, though the result is still true.
    if (inStave) {
        if (narrow)
            out = P;
        return true;
    }
    if (narrow) {
        GapPoint q;
        // A thin end may continue beyond the straight line, so tracing by rows resumes from P,
        // which stands if that fails.
        if (TraceEnd(P.x, P.y, q, cup, leftEnd, false, false, depth + 1))
            P = q;
    }
    out = P;
    return true;
}

// Builds an arc from the flat stroke [l, r) on row y by tracing both of its ends. True means that
// a new arc was stored, that a flat cup was accepted as a pedal line, or that a tuplet took the
// arc. An arc merged into an earlier entry gives false, because nothing new is stored.
bool CStaveGapAnalyzer::TraceArc(int l, int y, int r, bool cup, bool inStave)
{
    if (inStave && !IsThinStroke(l, y, r))
        return false;
    GapPoint A, B;
    if (!TraceEnd(l, y, A, cup, true, inStave, true, 0))
        return false;
    if (!TraceEnd(r - 1, y, B, cup, false, inStave, true, 0))
        return false;
    A.x = std::clamp(std::min(A.x, l), 0, PageWidth() - 1);
    B.x = std::clamp(std::max(B.x, r - 1), 0, PageWidth() - 1);
    RefineArcEnds(l, y, r - l, A, B, !cup);
    // The larger of the two rises counts, so one end may stay flat. With geo.b = 20 it has to
    // reach 12 rows.
    const int height = cup ? std::max(y - A.y, y - B.y) : std::max(A.y - y, B.y - y);
    if (0.6 * geo.b > height) {
        if (!cup || inStave)
            return false;
        LTRBRect rect{l, std::min(A.y, B.y), r - 1, std::max(A.y, B.y)};
        if (rect.bottom - rect.top < geo.s)
            rect.top = rect.bottom - geo.s;
        // A box pushed above the page slides down whole: top -3 and bottom 9 become 0 and 12.
        if (rect.top < 0) {
            rect.bottom -= rect.top;
            rect.top = 0;
        }
        return PedalLineFromBox(rect, geo.index);
    }
    // A notched pedal bracket climbs at its notch: such a cup is shown to the
    // pedal line search even when its span makes no arc.
    const bool spanFails = (B.x - A.x > PageWidth() / 2 && std::min(std::abs(A.y - y), std::abs(B.y - y)) < geo.b)
                           || (B.x - A.x) - (r - 1 - l) < geo.w / 2;
    if (spanFails && (!cup || inStave))
        return false;
    CArcheInfo arc(bitmap, owner);
    arc.box = FitStrokeBox(l, y, r, cup);
    arc.left = A;
    arc.right = B;
    arc.endsUp = cup ? 1 : 0;
    arc.UpdateSpan();
    arc.kind = std::abs(A.y - B.y) < geo.b ? kArcTie : kArcSlur;
    if (inStave) {
        arc.stave = geo.index;
        if (JoinArc(arc) || IsFalseInsideArc(arc))
            return false;
    } else {
        arc.stave = AssignStave(geo.index, cup ? 1 : -1, arc.box.left, (arc.box.top + arc.box.bottom) / 2);
        if ((cup && PedalLineFromBox(arc.box, geo.index)) || spanFails)
            return false;
        if (AbsorbIntoFound(arc) || IsFalseArc(arc) || IsThickArc(arc))
            return false;
        if (settings.tuplets && TupletFromArc(arc))
            return true;
    }
    arcs.push_back(std::make_unique<CArcheInfo>(arc));
    return true;
}

// The list also holds hairpins, which IsArc skips; the first arc that accepts the new one ends the
// search.
bool CStaveGapAnalyzer::AbsorbIntoFound(const CArcheInfo& arc)
{
    for (auto& e : arcs)
        if (e->IsArc() && arc.AbsorbInto(*e))
            return true;
    return false;
}

// Measures how much of the stroke is too thick for a curve, along the box row farthest from the
// ends. Arcs whose ends both reach at least 3 columns past the box, or both lie 2 * geo.w or more
// from its opposite side, are exempt, as are empty boxes.
bool CStaveGapAnalyzer::IsThickArc(const CArcheInfo& a) const
{
    const LTRBRect& box = a.box;
    if ((a.right.x - box.left >= 2 * geo.w && box.right - a.left.x >= 2 * geo.w)
        || (a.right.x - box.right >= 3 && box.left - a.left.x >= 3) || box.right <= box.left || box.bottom <= box.top)
        return false;
    const int row = a.endsUp ? box.bottom - 1 : box.top;
    const int width = box.right - box.left;
    double fraction = 0.0;
    for (int x = box.left; x < box.right; ++x) {
        int s, e;
        if (!GapColumnRun(*bitmap, x, row, s, e))
            continue;
        // Very thick columns count five times. In a box 40 wide each adds 0.125, so three of them
        // (0.375) pass and four (0.5) reject the arc.
        if (e - s > 2 * geo.b)
            fraction += 5.0 / width;
        else if (e - s > int(0.8 * geo.b))
            fraction += 1.0 / width;
        if (fraction > 0.4)
            return true;
    }
    return false;
}

bool CStaveGapAnalyzer::IsFalseArc(const CArcheInfo& a) const
{
    const LTRBRect& box = a.box;
    if (a.span.right - a.span.left > 10 * geo.w && a.span.bottom - a.span.top <= 1.2 * geo.b)
        return true;
    const int dL = box.left - a.left.x, dR = a.right.x - box.right;
    // Rise per column of an end that sticks out ext columns. A rise of 5 over 10 columns is 0.5:
    // too flat if ext is below geo.w, where 0.75 is required, but enough for a longer end, where
    // 0.4 will do.
    auto slopeFails = [&](int ext, const GapPoint& p) {
        if (ext <= 0)
            return false;
        const double dy = std::min(std::abs(p.y - box.top), std::abs(p.y - box.bottom));
        return (ext < geo.w && dy / ext < 0.75) || dy / ext < 0.4;
    };
    if (dL < 1) {
        if (slopeFails(dR, a.right))
            return true;
    } else if (dR < 1) {
        if (slopeFails(dL, a.left))
            return true;
    }
    auto flatEnd = [&](int ext, const GapPoint& p) {
        return ext > 2 * geo.w && std::max(std::abs(p.y - box.top), std::abs(p.y - box.bottom)) < geo.b;
    };
    if (flatEnd(dR, a.right) || flatEnd(dL, a.left))
        return true;
    if (box.right - box.left > 3 * geo.w && dL + dR < geo.w)
        return true;
    LTRBRect probe = box;
    if (owner->GuitarChords().MatchRect(probe))
        return true;
    // Ends that are short compared with the box must not be solid blocks. A side that does not
    // stick out counts 1.0, so with the other side at 0.85 the mean is 0.925 and the arc is
    // rejected; at 0.75 it passes.
    if (dL + dR < box.right - box.left) {
        const LTRBRect left{a.left.x, std::min(a.left.y, box.top), box.left, std::max(a.left.y, box.bottom)};
        const LTRBRect right{box.right, std::min(a.right.y, box.top), a.right.x, std::max(a.right.y, box.bottom)};
        if ((Density(*bitmap, left) + Density(*bitmap, right)) / 2 > 0.9)
            return true;
    }
    return false;
}

// Counterpart of IsFalseArc for arcs inside the stave. Long flat arcs are common suspects here
// too, but a link to note heads lets them through both of the length tests.
bool CStaveGapAnalyzer::IsFalseInsideArc(const CArcheInfo& a) const
{
    const int spanW = a.span.right - a.span.left, spanH = a.span.bottom - a.span.top;
    if (spanW > 10 * geo.w && spanH <= 1.2 * geo.b && !LinksNoteHeads(a))
        return true;
    const double dx = a.right.x - a.left.x, dy = a.right.y - a.left.y;
    const double apart = std::sqrt(dx * dx + dy * dy);
    const int bh = a.box.bottom - a.box.top;
    if (apart > 10 * geo.w) {
        const int beyond = a.endsUp ? std::max(a.box.bottom - a.left.y, a.box.bottom - a.right.y)
                                    : std::max(a.left.y - a.box.top, a.right.y - a.box.top);
        if (beyond < 2 * bh && !LinksNoteHeads(a))
            return true;
    }
    // Ends at least twice the box width apart skip the density test: a box 30 wide needs them 60
    // apart.
    if (apart >= 2.0 * (a.box.right - a.box.left))
        return false;
    const LTRBRect left{a.left.x, std::min({a.left.y, a.box.top, a.box.bottom}), a.box.left,
                        std::max({a.left.y, a.box.top, a.box.bottom})};
    const LTRBRect right{a.box.right, std::min({a.right.y, a.box.top, a.box.bottom}), a.right.x,
                         std::max({a.right.y, a.box.top, a.box.bottom})};
    return (Density(*bitmap, left) + Density(*bitmap, right)) / 2 > 0.9;
}

// Merges n into an arc already found, by absorption, by ends that meet, or by ink that leads from
// n into the other arc's box. True tells the caller to drop n. Each change of an end is followed
// by UpdateSpan, since the span would otherwise keep the old ends.
bool CStaveGapAnalyzer::JoinArc(const CArcheInfo& n)
{
    if (AbsorbIntoFound(n))
        return true;
    const int mid = (n.box.top + n.box.bottom) / 2;
    GapPoint probe;
    int s, e;
    // Only an arc with an end within one column of its box can be a fragment to join here. The
    // probe lies just past the ink on that side, at the box's middle row.
    if (std::abs(n.right.x - n.box.right) <= 1) {
        GapRowRun(*bitmap, n.right.x, mid, s, e);
        probe = {e, mid};
    } else if (std::abs(n.left.x - n.box.left) <= 1) {
        GapRowRun(*bitmap, n.left.x - 1, mid, s, e);
        probe = {s - 1, mid};
    } else {
        return false;
    }
    for (auto& ap : arcs) {
        CArcheInfo& a = *ap;
        if (!a.IsArc())
            continue;
        if (std::abs(a.left.y - n.right.y) < geo.b && std::abs(a.left.x - n.right.x) < 1.5 * geo.w) {
            a.left = n.left;
            a.UpdateSpan();
            return true;
        }
        if (std::abs(a.right.y - n.left.y) < geo.b && std::abs(a.right.x - n.left.x) < 1.5 * geo.w) {
            a.right = n.right;
            a.UpdateSpan();
            return true;
        }
        if (probe.x >= a.box.left && probe.x < a.box.right && probe.y >= a.box.top && probe.y < a.box.bottom) {
            a.box.left = std::min(a.box.left, n.box.left);
            a.box.right = std::max(a.box.right, n.box.right);
            // The fragment replaces the end on its own side, left if it reaches further left than
            // the arc does.
            if (n.left.x < a.left.x)
                a.left = n.left;
            else
                a.right = n.right;
            a.UpdateSpan();
            return true;
        }
    }
    return false;
}
