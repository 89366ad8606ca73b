// Crescendo and decrescendo hairpins: two legs traced down to the apex and
// out again, the wedge between them tested, the stave they belong to.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/signs/StaveGapAnalyzer.h"

namespace {

double Distance(int x0, int y0, int x1, int y1)
{
    return std::hypot(double(x1 - x0), double(y1 - y0));
}

// A line from the traced-from point to the reached point.
GapLine MakeLine(const GapPoint& from, const GapPoint& reached)
{
    GapLine l;
    l.x0 = from.x;
    l.y0 = from.y;
    l.x1 = reached.x;
    l.y1 = reached.y;
    l.length = Distance(from.x, from.y, reached.x, reached.y);
    return l;
}

// Off the page the answer is still true, with an empty gap at x, so border columns are treated as
// white.
bool RowGapAt(const CPageBitmap& bm, int x, int y, int& start, int& end)
{
    start = end = x;
    if (x < 0 || y < 0 || x >= bm.Width() || y >= bm.Height())
        return true;
    return bm.FindRowRun(start, end, y) != 0;
}

// A run that keeps its place row after row is a stem, not a leg: false once
// it stayed within t of its reference longer than the limit, or when narrow.
struct Steadiness {
    // The reference is the run before the first still row, and k counts still rows from 1. A row
    // where both edges move by t or more, against the previous run or the reference, clears the
    // count. With a limit of 12, k = 13 fails; a run narrower than 2 * t fails on the second still
    // row if both edges stay near the reference.
    int refL = 0, refR = 0, k = 0;
    bool Next(int L, int R, int X, int E, int t, double limit)
    {
        if (std::abs(R - E) >= t && std::abs(L - X) >= t) {
            k = 0;
        } else if (k == 0) {
            refL = L;
            refR = R;
            k = 1;
        } else if (std::abs(refR - E) >= t && std::abs(refL - X) >= t) {
            k = 0;
        } else {
            ++k;
            if ((E - X < 2 * t && std::abs(refR - E) < t && std::abs(refL - X) < t) || k > limit)
                return false;
        }
        return true;
    }
};

} // namespace

// Walks down from p along the left edge of a leg, moving p to the last accepted point. False means
// the ink stood still like a stem or p never left row q.y; p may have moved even then, so it is of
// use only after true.
bool CStaveGapAnalyzer::TraceHairpinLineLeft(GapPoint& p, const GapPoint& q) const
{
    const int t = std::max(1, int(0.2 * geo.w));
    int L = p.x, R = q.x;
    int s, e;
    if (GapRowRun(*bitmap, p.x, p.y, s, e)) {
        L = s;
        R = e;
    }
    Steadiness steady;
    for (int y = p.y + 1; y < PageHeight(); ++y) {
        int X, E;
        if (!GapRowRun(*bitmap, L, y, X, E)) {
            int gs, ge;
            RowGapAt(*bitmap, L, y, gs, ge);
            // The leg has slipped off column L. A white gap narrower than t is bridged to the ink
            // on its right; a wider one ends the leg normally.
            if (ge - L >= t || !GapRowRun(*bitmap, ge, y, X, E))
                return p.y != q.y;
        } else {
            int gs, ge;
            // A thin break to the left is closed as well, so that the edge does not jump inward at
            // a flaw in the print.
            if (RowGapAt(*bitmap, X - 1, y, gs, ge) && X - gs < t && X - 1 >= 0) {
                int s2, e2;
                if (GapRowRun(*bitmap, gs - 1, y, s2, e2))
                    X = s2;
            }
        }
        if (!steady.Next(L, R, X, E, t, 0.6 * geo.b))
            return false;
        p = {X, y};
        L = X;
        R = E;
    }
    return p.y != q.y;
}

// Mirror image of the left trace: it walks down along the right edge, with p as the moving point
// and q supplying the first left edge. It allows fewer still rows, geo.b / 2 against 0.6 * geo.b.
bool CStaveGapAnalyzer::TraceHairpinLineRight(const GapPoint& q, GapPoint& p) const
{
    const int t = std::max(1, int(0.2 * geo.w));
    int L = q.x, R = p.x + 1;
    Steadiness steady;
    for (int y = p.y + 1; y < PageHeight(); ++y) {
        int X, E;
        if (!GapRowRun(*bitmap, R - 1, y, X, E)) {
            int gs, ge;
            RowGapAt(*bitmap, R - 1, y, gs, ge);
            if (R - gs + 1 >= t || !GapRowRun(*bitmap, gs - 1, y, X, E))
                return p.y != q.y;
        } else {
            int gs, ge;
            if (RowGapAt(*bitmap, E, y, gs, ge) && ge - E < t && ge < PageWidth()) {
                int s2, e2;
                if (GapRowRun(*bitmap, ge, y, s2, e2))
                    E = e2;
            }
        }
        if (!steady.Next(L, R, X, E, t, geo.b / 2))
            return false;
        p = {E - 1, y};
        R = E;
        L = X;
    }
    return p.y != q.y;
}

namespace {

// The wedge between the upper line u and the lower line v, scanned from the
// open end (x from `from` toward `to`) to the apex; `tail` is the share of
// the width allowed beyond the point where the lines meet.
template <class Upper, class Lower>
bool CheckInterior(const CPageBitmap& bm, const LTRBRect& box, int w, int b, Upper u, Lower v, bool fromRight,
                   double totalLimit, double tail)
{
    if (box.right <= box.left)
        return false;
    const bool wide = 3 * w < box.right - box.left;
    const int step = fromRight ? -1 : 1;
    int x = fromRight ? box.right : box.left;
    int blackStreak = 0, badStreak = 0, blackTotal = 0, badTotal = 0;
    bool openingSeen = false;
    for (; fromRight ? x >= box.left : x <= box.right; x += step) {
        const int y1 = u(x), y2 = v(x), m = (y1 + y2) / 2;
        int s = m, e = m;
        const bool black = GapColumnRun(bm, x, m, s, e);
        // Near the apex the two legs fuse, and black there is expected. Once the opening has been
        // seen in a wide box, the scan stops here so that this ink is not counted against the
        // wedge.
        if (openingSeen && wide && y2 - y1 <= 2.0 / 3.0 * b && black)
            break;
        if (black) {
            ++blackStreak;
            badTotal += badStreak;
            badStreak = 0;
            if (blackStreak > w)
                return false;
        } else {
            blackTotal += blackStreak;
            blackStreak = 0;
            if (x >= 0 && x < bm.Width() && m >= 0 && m < bm.Height())
                bm.FindColumnRun(x, s, e);
            // The white gap at the middle row must close near both lines, with half of b as slack.
            // A gap that runs on past either line means that a leg is missing in this column.
            if (s >= y1 - b / 2 && e - 1 <= y2 + b / 2) {
                openingSeen = true;
            } else if (++badStreak > w) {
                return false;
            }
        }
    }
    const int scanned = fromRight ? box.right - x : x - box.left;
    if (scanned > 0 && double(blackTotal + blackStreak + badTotal + badStreak) / scanned > totalLimit)
        return false;
    // The lines themselves must meet close to the apex side. In a box 100 wide with tail 0.25,
    // lines that meet 30 columns short of that side give 0.30 and fail.
    while ((fromRight ? x >= box.left : x <= box.right) && v(x) - u(x) > 0)
        x += step;
    const int width = box.right - box.left;
    if (width <= 0)
        return false;
    const int beyond = fromRight ? x - box.left : box.right - x;
    return double(beyond) / width <= tail;
}

} // namespace

bool CStaveGapAnalyzer::CheckCrescendoInterior(const CArcheInfo& a) const
{
    return CheckInterior(
        *bitmap, a.box, geo.w, geo.b, [&](int x) { return a.LineY1(x); }, [&](int x) { return a.LineY2(x); }, true,
        0.45, 0.25);
}

bool CStaveGapAnalyzer::CheckDecrescendoInterior(const CArcheInfo& a) const
{
    return CheckInterior(
        *bitmap, a.box, geo.w, geo.b, [&](int x) { return a.LineY1(x); }, [&](int x) { return a.LineY2(x); }, false,
        0.25, 0.35);
}

// True if the box comes within a tenth of geo.s of the stave or its neighbour on that side, and
// the caller then drops the hairpin. Otherwise a.stave is set to the nearer stave, or to this one
// where there is no neighbour.
bool CStaveGapAnalyzer::TouchesStave(CArcheInfo& a) const
{
    const int m = (a.box.left + a.box.right) / 2, c = (a.box.top + a.box.bottom) / 2;
    const int d = int(0.1 * geo.s);
    const int lo = geo.Bottom(m) + d, hi = geo.Top(m) - d;
    const int n = geo.index;
    Geometry other;
    if (geo.Bottom(m) < a.box.bottom) {
        if (a.box.top <= lo)
            return true;
        if (n == staveCount - 1 || !GeometryOf(n + 1, other)) {
            a.stave = n;
            return false;
        }
        const int hi2 = other.Top(m) - d;
        if (a.box.bottom >= hi2)
            return true;
        // With the edges at 100 and 200 a centre at 140 is 40 from the upper stave and 60 from the
        // lower, so it goes to n. A tie goes to the lower stave.
        a.stave = std::abs(lo - c) < std::abs(hi2 - c) ? n : n + 1;
        return false;
    }
    if (a.box.bottom >= hi)
        return true;
    if (n == 0 || !GeometryOf(n - 1, other)) {
        a.stave = n;
        return false;
    }
    const int lo2 = other.Bottom(m) + d;
    if (a.box.top <= lo2)
        return true;
    a.stave = std::abs(lo2 - c) < std::abs(hi - c) ? n - 1 : n;
    return false;
}

// Both detectors trace the leg the stroke lies on down to the apex, then
// the other leg from the apex outward; line 1 is always the upper leg and
// line 2 the lower one.
bool CStaveGapAnalyzer::CrescendoFromStroke(int l, int y, int r)
{
    return HairpinFromStroke(l, y, r, true);
}

bool CStaveGapAnalyzer::DecrescendoFromStroke(int l, int y, int r)
{
    return HairpinFromStroke(l, y, r, false);
}

// Builds a hairpin from the stroke [l, r) on row y, which must lie outside the stave's rows. Both
// legs are traced downward, so the stroke has to be on the upper one: first from it to the apex,
// then from the apex along the lower leg to the open end.
bool CStaveGapAnalyzer::HairpinFromStroke(int l, int y, int r, bool cresc)
{
    const int mid = (l + r) / 2;
    if (!(y <= geo.Top(mid) || y >= geo.Top(mid) + geo.H))
        return false;
    // The leg under the stroke, toward the apex: leftward for a crescendo, rightward for a decrescendo.
    GapPoint apex = cresc ? GapPoint{l, y} : GapPoint{r - 1, y};
    const GapPoint ref = cresc ? GapPoint{r, y} : GapPoint{l, y};
    if (!(cresc ? TraceHairpinLineLeft(apex, ref) : TraceHairpinLineRight(ref, apex)))
        return false;
    // The first leg must drop at least one row and reach 2 * geo.w columns from the open end.
    const int reach = cresc ? r - apex.x : apex.x - l;
    if (apex.y - y < 1 || reach < 2 * geo.w)
        return false;
    CArcheInfo a(bitmap, owner);
    a.line1 = MakeLine(ref, apex);
    // The other leg, from a row run at the apex column; the one reaching farthest out wins.
    auto traceOut = [&](int row, int s, int e, int refX, GapPoint& p) {
        if (cresc) {
            p = {e - 1, row};
            return TraceHairpinLineRight({refX, row}, p);
        }
        p = {s, row};
        return TraceHairpinLineLeft(p, {refX, row});
    };
    int cs, ce;
    if (!GapColumnRun(*bitmap, apex.x, apex.y, cs, ce))
        return false;
    bool found = false;
    GapPoint bestStart, bestEnd;
    // The legs may part at different rows of the apex ink, so rows are tried from the top of that
    // column as long as they stay within 0.8 * geo.b of the apex.
    for (int I = cs; I < ce && std::abs(I - apex.y) <= 0.8 * geo.b; ++I) {
        int s, e;
        GapPoint p;
        if (!GapRowRun(*bitmap, apex.x, I, s, e) || !traceOut(I, s, e, apex.x, p))
            continue;
        if (!found || (cresc ? p.x > bestEnd.x : p.x < bestEnd.x)) {
            found = true;
            bestStart = {apex.x, I};
            bestEnd = p;
        }
    }
    if (!found && ce - 1 - apex.y < 2 && reach > 3 * geo.w) {
        // Two rows below a thin apex: the nearest run on the open side.
        int s, e;
        const int row = apex.y + 2;
        // If the apex column is white on this row, the ink across the gap toward the open end is
        // taken, as long as it begins within geo.w of the apex.
        if (!GapRowRun(*bitmap, apex.x, row, s, e)) {
            int gs, ge;
            RowGapAt(*bitmap, apex.x, row, gs, ge);
            if (!GapRowRun(*bitmap, cresc ? ge : gs - 1, row, s, e))
                return false;
        }
        if (cresc ? s > apex.x + geo.w : e - 1 < apex.x - geo.w)
            return false;
        const int from = cresc ? s : e - 1;
        GapPoint p;
        if (!traceOut(row, s, e, from, p))
            return false;
        found = true;
        bestStart = {from, row};
        bestEnd = p;
    }
    if (!found)
        return false;
    a.line2 = MakeLine(bestStart, bestEnd);
    // The open end is taken where both legs still exist: for a crescendo with r = 300 and a lower
    // leg reaching 280, it is 280. There the lines must be at least 0.6 * geo.T apart.
    const int wide = cresc ? std::min(r, bestEnd.x) : std::max(l, bestEnd.x);
    if ((cresc ? wide - apex.x : apex.x - wide) < 2 * geo.w || a.LineY2(wide) - a.LineY1(wide) < 0.6 * geo.T)
        return false;
    a.box = cresc ? LTRBRect{apex.x, a.LineY1(wide), wide, a.LineY2(wide)}
                  : LTRBRect{wide, a.LineY1(wide), apex.x, a.LineY2(wide)};
    // This call also sets a.stave, and it needs the box, which therefore has to be filled in
    // first.
    if (TouchesStave(a))
        return false;
    const double S = a.line1.length, U = a.line2.length;
    // With geo.w = 20, legs of 100 and 135 pass, since 35 is within 0.4 * 100; 100 and 145 do not.
    if (std::abs(S - U) > std::max(double(geo.w), 0.4 * std::min(S, U)))
        return false;
    if (!(cresc ? CheckCrescendoInterior(a) : CheckDecrescendoInterior(a)))
        return false;
    a.kind = cresc ? kArcCrescendo : kArcDecrescendo;
    const int centre = (a.box.top + a.box.bottom) / 2;
    // The closed end is placed at the apex row and the open end halfway between the legs.
    a.left = {a.box.left, cresc ? apex.y : centre};
    a.right = {a.box.right, cresc ? centre : apex.y};
    a.span = a.box;
    // The same hairpin reached from another stroke is stored once.
    for (const auto& e : arcs)
        if (e->IsSameAs(a))
            return true;
    arcs.push_back(std::make_unique<CArcheInfo>(a));
    return true;
}
