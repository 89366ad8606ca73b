// Articulation and bowing marks above and below a note group: accents,
// soft accents, bowings, fermatas, staccato dots and tenuto lines.

#include <algorithm>
#include <cstdlib>

#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/MarkTraces.h"

namespace {

using MarkArea = CPageRecognizer::MarkArea;
using MarkBuffers = CPageRecognizer::MarkBuffers;

// A run of pixels with both ends included, so Width() is one less than the pixel count: a single
// pixel has width 0. Tests that need the count therefore write Width() + 1.
struct Span {
    int start = 0;
    int last = 0; // inclusive
    int Width() const { return last - start; }
};

// Finds the run of one colour through (x, y), along the row or the column, colour 0 being ink. Off
// the page it returns false and leaves span as it was; on a white pixel it returns false too, but
// span then holds the white run.
bool InkRun(const CPageBitmap& bitmap, int x, int y, bool row, Span& span)
{
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
        return false;
    int start = row ? x : y, end = 0;
    const int colour = row ? bitmap.FindRowRun(start, end, y) : bitmap.FindColumnRun(x, start, end);
    // The bitmap's run end is exclusive, while Span keeps its last pixel.
    span = {start, end - 1};
    return colour == 0;
}

// The window clipped to the page; false when nothing is left.
bool Usable(const MarkBuffers& b)
{
    return b.left && b.right && b.capacity > 0;
}

// The limits are exclusive at right and bottom. w is written only on success, so a caller must not
// read it after false.
bool ClipWindow(const CPageBitmap& bitmap, ShortRect& w, int left, int top, int right, int bottom)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, bitmap.Width());
    bottom = std::min(bottom, bitmap.Height());
    if (right <= left || bottom <= top)
        return false;
    SetShortRect(w, left, top, right, bottom);
    return true;
}

// The ink runs of a column from top down, ending at an empty run or bottom.
template <typename Visit>
void ForEachColumnRun(const CPageBitmap& bitmap, int x, int top, int bottom, Visit visit)
{
    if (x < 0 || x >= bitmap.Width())
        return;
    // Only the place where a run is picked up is held to the limits. A run that starts inside the
    // window is passed on whole, even when it ends below bottom, so a visitor that cares has to
    // check its ends itself.
    for (int y = std::max(top, 0); y < bottom && y < bitmap.Height();) {
        int start = y, end = 0;
        const int colour = bitmap.FindColumnRun(x, start, end);
        // An empty run would leave y where it is and the loop would not end.
        if (end <= y)
            return;
        // The visitor gets an inclusive last row and returns true to stop; false moves on to the
        // next ink run of the column.
        if (colour == 0 && visit(start, end - 1))
            return;
        y = end;
    }
}

// One traced arm as a table of (first, last) pairs, laid over a buffer that the caller owns. The
// capacity counts pairs, which is why the callers pass half of the buffer's capacity. Two arms
// compared entry by entry must be traced from the same apex or tip.
struct Arm {
    int16_t* values = nullptr;
    int capacity = 0;
    int count = 0;
    int Start(int k) const { return values[2 * k]; }
    int End(int k) const { return values[2 * k + 1]; }
    bool Push(int a, int b)
    {
        // A full table refuses the entry instead of writing past the caller's buffer.
        if (count >= capacity)
            return false;
        values[2 * count] = int16_t(a);
        values[2 * count + 1] = int16_t(b);
        ++count;
        return true;
    }
};

// Differing values between the two tables over their first n entries.
int CountDifferences(const Arm& a, const Arm& b, int n)
{
    // Starts and ends count separately, so n entries can give up to 2 * n. With n = 10, the
    // callers' test 5 * d < 3 * n holds for fewer than 6 differences out of 20: both arms then ran
    // mostly through the same ink.
    int d = 0;
    for (int k = 0; k < n; ++k)
        d += (a.Start(k) != b.Start(k)) + (a.End(k) != b.End(k));
    return d;
}

// Rounded mean width of an arm after the leading rows where both tables agree.
void ArmWidths(const Arm& l, const Arm& r, int n, int& leftWidth, int& rightWidth)
{
    // Near the apex both arms still lie in one run, whose width says nothing about a single arm,
    // so those rows are left out.
    int k = 0;
    while (k < n && l.Start(k) == r.Start(k) && l.End(k) == r.End(k))
        ++k;
    const int rows = n - k;
    // The arms never part, so there is no width to give. The -1 fails the lw > 0 test of the mark
    // functions.
    if (rows <= 0) {
        leftWidth = rightWidth = -1;
        return;
    }
    int sl = 0, sr = 0;
    for (int j = k; j < n; ++j) {
        // Widths are last minus first, so an arm one pixel thick adds 0.
        sl += l.End(j) - l.Start(j);
        sr += r.End(j) - r.Start(j);
    }
    leftWidth = (2 * sl + 1) / (2 * rows);
    rightWidth = (2 * sr + 1) / (2 * rows);
}

// Straightness of an edge walked away from the apex: steps the right way
// add good per pixel, equal steps add even, steps back lose bad per pixel.
int Straightness(const int* v, int n, int sign, int good, int even, int bad)
{
    int score = 0;
    for (int j = 0; j + 1 < n; ++j) {
        const int step = (v[j + 1] - v[j]) * sign;
        // step is negative in the last case, so bad * step lowers the score. With sign -1 and
        // weights 8, 1, 10 the edge 10, 9, 9, 10 scores 8 + 1 - 10 = -1.
        score += step > 0 ? good * step : (step == 0 ? even : bad * step);
    }
    return score;
}

// The accepted shape: n is the even number of rows used from the apex on, L and R are the outer
// edges of the two arms in the last of those rows, the open end.
struct WedgeShape {
    int apexRow = 0;
    int apexCentre = 0;
    int n = 0;
    int L = 0;
    int R = 0;
};

// Both kinds share one trace and differ in their limits. A wedge has a sharper apex, a narrower
// opening and arms that must follow a straight line; an arc may be blunter and wider, and its
// sides are compared about the middle of its opening.
enum class WedgeKind { Wedge, Arc };

} // namespace

// The apex of the vertical run (top, bottom) of column X: where the ink,
// walked toward the run's closed end, narrows to a point.
static void FindApex(const CPageRecognizer& page, int X, int w, int d, int top, int bottom, MarkRunTrace& t)
{
    const CPageBitmap& bitmap = page.bitmap;
    const int v = 3 * w;
    // With d = 1 the apex points down and the walk goes down the page; otherwise it points up. Arm
    // rows are counted the opposite way, from the apex to the open end.
    const int toApex = d == 1 ? 1 : -1;
    int row = d == 1 ? bottom : top;
    Span h;
    // Set before any return, so that a run without an apex is also stored as a finished trace and
    // rejected when it is met again.
    t.apex = false;
    for (;;) {
        if (!InkRun(bitmap, X, row, true, h))
            return;
        // Starting at the closed end, rows of 3 * w pixels or more are too wide to belong to a
        // mark. The search backs away from that end until a narrower row turns up, and gives up on
        // leaving the run or meeting white.
        if (h.Width() + 1 < v)
            break;
        row -= toApex;
        if (row < top || row > bottom)
            return;
    }
    // Apex walk.
    auto chooseColumn = [&](const Span& run, int y) {
        return d == 1 ? page.FindLongestColumnDown(run.start, run.last, y, 0, v)
                      : page.FindLongestColumnUp(run.start, run.last, y, 0, v);
    };
    int column = chooseColumn(h, row);
    int a = row;
    Span apexRun = h;
    // Each step goes one row on in the column chosen from the row before. The last row that is
    // still ink and at most 3 * w wide becomes the apex; a wider row means that the walk has run
    // into other ink.
    for (int y = row;; y += toApex) {
        Span r;
        if (!InkRun(bitmap, column, y, true, r) || r.Width() + 1 > v)
            break;
        a = y;
        apexRun = r;
        column = chooseColumn(r, y);
    }
    t.apex = true;
    t.apexRow = a, t.apexStart = apexRun.start, t.apexLast = apexRun.last;
    // Both arms set out from the middle of the apex run and part only when the left one keeps to
    // the left and the right one to the right.
    for (MarkArmTrace& arm : t.arms)
        arm.search = apexRun.start + (apexRun.last - apexRun.start) / 2;
}

// Traces an arm from the apex back toward the open side until it ends or
// holds more than rows rows.
static void ExtendArm(const CPageRecognizer& page, const MarkRunTrace& t, int w, int d, bool isLeft, MarkArmTrace& arm,
                      int rows)
{
    const CPageBitmap& bitmap = page.bitmap;
    const int v = 3 * w;
    const int toApex = d == 1 ? 1 : -1;
    // The loop can leave one row more than asked for, which is how the caller tells an arm that is
    // too long from one that just fits. The rows stay in the trace, so a later call with a higher
    // limit goes on from there instead of starting again.
    while (!arm.ended && arm.Count() <= rows) {
        const int i = arm.Count();
        // The choice of a column reads row i - 1, so row 0 has to come with its search column
        // ready, the one that FindApex set.
        if (!arm.searchReady) {
            const int y = t.apexRow - toApex * (i - 1);
            const int start = arm.rows[size_t(2 * i - 2)], last = arm.rows[size_t(2 * i - 1)];
            if (isLeft) {
                // The left arm looks on in the left third of its last row and the right arm in the
                // right third. A row from 30 to 42 gives 30 to 34 for the left and 38 to 42 for
                // the right, which pulls the two apart where the ink forks.
                const int hi = start + (last - start) / 3;
                arm.search = d == 1 ? page.FindLongestColumnUp(start, hi, y, -1, v)
                                    : page.FindLongestColumnDown(start, hi, y, -1, v);
            } else {
                const int lo = start + 2 * (last - start) / 3;
                arm.search = d == 1 ? page.FindLongestColumnUp(lo, last, y, 1, v)
                                    : page.FindLongestColumnDown(lo, last, y, 1, v);
            }
            arm.searchReady = true;
        }
        const int y = t.apexRow - toApex * i;
        Span r;
        if (!InkRun(bitmap, arm.search, y, true, r)) {
            arm.ended = true;
            return;
        }
        // A row much wider than an arm has probably met crossing ink. The arm repeats its previous
        // row and carries on past it; in the apex row there is nothing to repeat, so the arm ends.
        if (r.Width() > 2 * w) {
            if (i == 0) {
                arm.ended = true;
                return;
            }
            r = {arm.rows[size_t(2 * i - 2)], arm.rows[size_t(2 * i - 1)]};
        }
        if (arm.rows.empty())
            arm.rows.reserve(64);
        arm.rows.push_back(int16_t(r.start));
        arm.rows.push_back(int16_t(r.last));
        arm.searchReady = false;
    }
}

// Shared by the wedge and the fermata arc: the apex and both arms of the
// vertical run (top, bottom) of the centre column. The run's trace comes
// from the buffers' traces when another test made it.
static bool TraceArms(const CPageRecognizer& page, const ShortRect& W, int u, int w, const MarkBuffers& buffers, int d,
                      int top, int bottom, WedgeKind kind, Arm& left, Arm& right, WedgeShape& shape)
{
    const int X = (W.left + W.right) / 2;
    const int v = 3 * w;
    const int toApex = d == 1 ? 1 : -1;
    MarkRunTrace fresh;
    bool found = false;
    // The trace depends on the column, the direction, the run and w, but not on u or the kind.
    // Wedge and arc tests can therefore share it, and whatever depends on u, the kind or the
    // window must stay below this point. Without shared traces the local one serves for this call.
    MarkRunTrace& t = buffers.traces ? buffers.traces->At(X, d, top, bottom, w, found) : fresh;
    if (!found)
        FindApex(page, X, w, d, top, bottom, t);
    if (!t.apex)
        return false;
    const int a = t.apexRow;
    const Span apexRun{t.apexStart, t.apexLast};
    const int b = apexRun.start + (apexRun.last - apexRun.start) / 2;
    // With w = 20 a wedge's apex may be at most 10 pixels wide, an arc's 20.
    const int apexLimit = kind == WedgeKind::Wedge ? w / 2 : w;
    // The apex walk follows the ink and may leave the window sideways, hence the check of its
    // centre.
    if (apexRun.Width() + 1 > apexLimit || b < W.left || b > W.right)
        return false;

    // Arms, from the apex back toward the open side. An arm fails when it
    // would hold more than the window's height or its table's rows, or more
    // than a limit past which the shape tests below fail whatever follows:
    // the arms must be at least two rows (u or u / 2 for the shape) and
    // within half as long again as each other.
    const int height = W.bottom - W.top;
    const auto fits = [&](MarkArmTrace& arm, bool isLeft, int rows) {
        ExtendArm(page, t, w, d, isLeft, arm, rows);
        return arm.Count() <= rows;
    };
    const auto copy = [](const MarkArmTrace& trace, Arm& arm) {
        arm.count = 0;
        for (int k = 0; k < trace.Count(); ++k)
            arm.Push(trace.rows[size_t(2 * k)], trace.rows[size_t(2 * k + 1)]);
    };
    const int shortest = std::max(2, kind == WedgeKind::Wedge ? u : u / 2);
    MarkArmTrace& leftTrace = t.arms[0];
    MarkArmTrace& rightTrace = t.arms[1];
    if (!fits(leftTrace, true, std::min(height, left.capacity)))
        return false;
    if (leftTrace.Count() < shortest)
        return false;
    // The right arm is held to one and a half times the left one, so a long stray stroke is not
    // followed to its end. A left arm of 20 rows allows at most 30 on the right, and the ratio
    // test below asks for at least 14.
    if (!fits(rightTrace, false, std::min({height, right.capacity, (3 * leftTrace.Count()) / 2})))
        return false;
    // The pushes cannot fail here, as both counts were held to the capacities above.
    copy(leftTrace, left);
    copy(rightTrace, right);
    const int nl = left.count, nr = right.count;
    if (3 * nr < 2 * nl || 3 * nl < 2 * nr)
        return false;
    // The shape tests use as many rows as both arms have, rounded down to an even number. At least
    // two are needed because the line fit reads rows n - 1 and n - 2.
    const int n = std::min(nl, nr) & ~1;
    if (n < 2 || n < (kind == WedgeKind::Wedge ? u : u / 2))
        return false;
    const int L = left.Start(n - 1), R = right.End(n - 1);
    if (kind == WedgeKind::Wedge ? (R - L < w / 2 || R - L > v) : (R - L < w || R - L > 4 * w))
        return false;
    if (!(L < b && b < R))
        return false;
    // The apex itself may lie outside the window as long as the middle of the shape is inside it.
    const int middleRow = a - toApex * (n / 2);
    if (middleRow < W.top || middleRow > W.bottom)
        return false;
    const int centre = kind == WedgeKind::Wedge ? b : (L + R) / 2;
    int symmetric = 0;
    for (int k = 0; k < n; ++k) {
        const int ls = centre - left.Start(k), rs = right.End(k) - centre;
        // A row counts when neither side reaches twice as far from the centre as the other, and
        // more than half of the rows must count. A row where both reaches are 0 does not.
        symmetric += ls < 2 * rs && rs < 2 * ls;
    }
    if (2 * symmetric <= n)
        return false;
    // Straightness of the outer edges.
    int starts[2 * 1024], ends[2 * 1024];
    if (n > 2 * 1024)
        return false;
    for (int k = 0; k < n; ++k) {
        starts[k] = left.Start(k);
        ends[k] = right.End(k);
    }
    // Each edge needs an average of 2 points a row. For n = 20 that is 40: three steps of one
    // pixel outward and sixteen level ones give 24 + 16 = 40 and just pass, while a vertical edge
    // gets only 19.
    if (Straightness(starts, n, -1, 8, 1, 10) < 2 * n || Straightness(ends, n, 1, 8, 1, 10) < 2 * n)
        return false;
    if (kind == WedgeKind::Wedge) {
        // The middle of the arm over its last two rows, which evens out a ragged end. The ideal
        // arm is the line from the apex centre to this point.
        const double cl = ((left.Start(n - 1) + left.End(n - 1)) + (left.Start(n - 2) + left.End(n - 2))) / 4.0;
        const double cr = ((right.Start(n - 1) + right.End(n - 1)) + (right.Start(n - 2) + right.End(n - 2))) / 4.0;
        const double sL = b - cl, sR = cr - b;
        int fitL = 0, fitR = 0;
        for (int k = 0; k < n; ++k) {
            // With b = 50, cl = 40 and n = 20 the line stands at 45 in row 10. At least two thirds
            // of the rows of each arm must have the line within their ink, which a curved arm
            // tends to miss.
            const double xl = b - k * sL / n, xr = b + k * sR / n;
            fitL += left.Start(k) <= xl && xl <= left.End(k);
            fitR += right.Start(k) <= xr && xr <= right.End(k);
        }
        if (3 * fitL < 2 * n || 3 * fitR < 2 * n)
            return false;
    }
    shape = {a, b, n, L, R};
    return true;
}

// Tries the ink runs of the window's centre column from the top and takes the first that passes as
// a wedge, apex down for direction 1 and up otherwise. It returns 1 with the box and the arm
// widths, or 0 with all three outputs untouched. The arm tables are scratch and overwritten by
// every run tried.
int CPageRecognizer::TraceWedge(const ShortRect& window, int u, int w, const MarkBuffers& buffers, int direction,
                                ShortRect& out, int& leftWidth, int& rightWidth) const
{
    ShortRect W;
    if (!ClipWindow(bitmap, W, window.left, window.top, window.right, window.bottom) || w <= 0 || !Usable(buffers))
        return 0;
    const int X = (W.left + W.right) / 2;
    const int d = direction == 1 ? 1 : 0;
    Arm left{buffers.left, buffers.capacity / 2}, right{buffers.right, buffers.capacity / 2};
    int found = 0;
    ForEachColumnRun(bitmap, X, W.top, W.bottom, [&](int top, int bottom) {
        WedgeShape s;
        if (!TraceArms(*this, W, u, w, buffers, d, top, bottom, WedgeKind::Wedge, left, right, s))
            return false;
        ShortRect r;
        if (d == 1)
            SetShortRect(r, s.L, s.apexRow - s.n, s.R, s.apexRow);
        else
            SetShortRect(r, s.L, s.apexRow, s.R, s.apexRow + s.n);
        const int ww = W.right - W.left;
        // The open end may be at most half as wide again as the window: 30 pixels for a window of
        // 20.
        if (r.right - r.left > ww + ww / 2)
            return false;
        // The arms share most of their ink, so the wedge is filled or a mere stroke. It still
        // counts as found and ends the search, but the widths of -1 let callers that want an open
        // wedge turn it down.
        if (5 * CountDifferences(left, right, s.n) < 3 * s.n) {
            leftWidth = rightWidth = -1;
        } else {
            ArmWidths(left, right, s.n, leftWidth, rightWidth);
        }
        out = r;
        found = 1;
        return true;
    });
    return found;
}

// Works like TraceWedge with the looser limits of an arc, but turns down a filled shape at once
// and also asks for a dot between the arms. A run that fails any of this only moves the search on
// to the next run.
int CPageRecognizer::TraceFermataArc(const ShortRect& window, int u, int w, const MarkBuffers& buffers, int direction,
                                     ShortRect& out, int& leftWidth, int& rightWidth) const
{
    ShortRect W;
    if (!ClipWindow(bitmap, W, window.left, window.top, window.right, window.bottom) || w <= 0 || !Usable(buffers))
        return 0;
    const int X = (W.left + W.right) / 2;
    const int d = direction == 1 ? 1 : 0;
    Arm left{buffers.left, buffers.capacity / 2}, right{buffers.right, buffers.capacity / 2};
    int found = 0;
    ForEachColumnRun(bitmap, X, W.top, W.bottom, [&](int top, int bottom) {
        WedgeShape s;
        if (!TraceArms(*this, W, u, w, buffers, d, top, bottom, WedgeKind::Arc, left, right, s))
            return false;
        if (5 * CountDifferences(left, right, s.n) < 3 * s.n)
            return false;
        int lw = 0, rw = 0;
        ArmWidths(left, right, s.n, lw, rw);
        // The arms of one arc are about equally thick: neither mean may be more than twice the
        // other. Two zero widths pass here, and the callers' lw > 0 drops them.
        if (lw > 2 * rw || rw > 2 * lw)
            return false;
        ShortRect r;
        if (d == 1)
            SetShortRect(r, s.L, s.apexRow - s.n, s.R, s.apexRow);
        else
            SetShortRect(r, s.L, s.apexRow, s.R, s.apexRow + s.n);
        // The dot inside the arc.
        const int half = s.n / 2 + (s.n / 2) % 2;
        // Picks a row about three quarters of the way to the open end, where the gap between the
        // arms is wide enough to frame the dot. n = 20 gives half = 10 and e = 14; n = 22 gives
        // half = 12 and e = 16.
        const int e = (half + s.n) / 2 - 1;
        if (e < 0 || e >= s.n)
            return false;
        const int S = (r.top + r.bottom) / 2;
        ShortRect dotWindow;
        // The window spans the gap between the inner edges and runs n rows from the middle of the
        // arc toward its open side. It must be set before the dot search, which overwrites the
        // tables that these edges are read from.
        SetShortRect(dotWindow, left.End(e), d == 0 ? S : S - s.n, right.Start(e), d == 0 ? S + s.n : S);
        // The dot search reuses the arm tables as its scratch.
        ShortRect dot;
        if (FindDot(dotWindow, buffers.left, buffers.right, buffers.capacity, 2, s.R - s.L, 0, dot) == 0)
            return false;
        r.bottom = std::max(r.bottom, dot.bottom);
        leftWidth = lw;
        rightWidth = rw;
        out = r;
        found = 1;
        return true;
    });
    return found;
}

// Looks for a wedge lying on its side with the tip at the right. From the ink in the centre column
// it walks right to the tip, then follows both arms back to the left, so the tables are indexed by
// columns left of the tip. It returns 1 and fills out, or returns 0 without touching it.
int CPageRecognizer::FindAccentWedge(const ShortRect& window, int u, int w, const MarkBuffers& buffers,
                                     ShortRect& out) const
{
    ShortRect W;
    if (!ClipWindow(bitmap, W, window.left, window.top, window.right, window.bottom) || w <= 0 || !Usable(buffers))
        return 0;
    const int X = (W.left + W.right) / 2;
    const int ww = W.right - W.left, wh = W.bottom - W.top;
    Arm upper{buffers.left, buffers.capacity / 2}, lower{buffers.right, buffers.capacity / 2};
    int found = 0;
    ForEachColumnRun(bitmap, X, W.top, W.bottom, [&](int top, int bottom) {
        // A run that started above the window belongs to something reaching in from outside.
        // Below, an overhang of up to u is accepted.
        if (top < W.top || bottom + 1 > W.bottom + u)
            return false;
        Span h;
        if (!InkRun(bitmap, X, top, true, h) || h.Width() + 1 > 2 * ww)
            return false;
        // Tip walk to the right.
        int f = (top + bottom) / 2, tip = -1, tipRow = f;
        // The walk follows the ink to the right until it meets white or a row run more than twice
        // as wide as the window. The last good column becomes the tip, and the middle of its
        // vertical run the tip row.
        for (int column = X; column < bitmap.Width(); ++column) {
            Span r, vr;
            if (!InkRun(bitmap, column, f, true, r) || r.Width() + 1 > 2 * ww)
                break;
            // The pixel has just been seen to be ink, so the result need not be checked.
            InkRun(bitmap, column, f, false, vr);
            const int mid = (vr.start + vr.last) / 2;
            tip = column;
            tipRow = mid;
            const int r0 = FindWidestRowRight(column, vr.start, vr.last, 0, 2 * wh);
            const int r1 = FindWidestRowRight(column, vr.start, vr.last, 1, 2 * wh);
            // Of the two proposed rows the one nearer to the middle of the stroke is taken, which
            // keeps the walk from drifting along an edge.
            f = std::abs(r1 - mid) < std::abs(r0 - mid) ? r1 : r0;
        }
        if (tip < 0)
            return false;
        // The two arms, walked left from the tip.
        auto traceArm = [&](Arm& arm, bool isUpper) {
            arm.count = 0;
            int prevTop = tipRow, prevBottom = tipRow;
            for (int k = 0; k <= 2 * ww; ++k) {
                const int column = tip - k;
                int row = tipRow;
                if (k > 0) {
                    const int mid = (prevTop + prevBottom) / 2;
                    // The upper arm searches only the upper half of its previous run and the lower
                    // arm only the lower half. At the tip both start in the same run, and this is
                    // what separates them.
                    row = isUpper ? FindWidestRowLeft(column, prevTop, mid, 0, 2 * wh)
                                  : FindWidestRowLeft(column, mid, prevBottom, 1, 2 * wh);
                }
                Span vr;
                // White, the page edge or a run of at least half the window's height ends the arm;
                // what has been traced up to there is kept.
                if (!InkRun(bitmap, column, row, false, vr) || 2 * (vr.Width() + 1) >= wh)
                    return true;
                if (!isUpper && arm.count >= 2 * ww)
                    return false;
                if (!arm.Push(vr.start, vr.last))
                    return false;
                prevTop = vr.start;
                prevBottom = vr.last;
            }
            // Only the upper arm can get here, cut off after 2 * ww + 1 columns and still
            // accepted. The lower arm has returned false by then, as it may not hold more than 2 *
            // ww.
            return isUpper;
        };
        if (!traceArm(upper, true) || !traceArm(lower, false))
            return false;
        const int nu = upper.count, nd = lower.count;
        // Arms of equal length that differ in fewer than a third of their values are one stroke
        // and not two.
        if (nu == nd && 3 * CountDifferences(upper, lower, nu) < 2 * nu)
            return false;
        if (nd > 2 * nu || nu > 2 * nd)
            return false;
        // The even number of columns used. For w = 20 it must lie between 15 and 60.
        const int n = std::min(nu, nd) & ~1;
        if (n < 2 || n < w - w / 4 || n > 3 * w)
            return false;
        if (tip - n / 2 < W.left || tip - n / 2 > W.right || tip - n > W.right)
            return false;
        // Rows grow downward, so going left from the tip the upper edge must have smaller values
        // at the middle and again at the end, and the lower edge larger ones.
        if (!(upper.Start(n - 1) < upper.Start(n / 2) && upper.Start(n / 2) < upper.Start(0)))
            return false;
        if (!(lower.End(0) < lower.End(n / 2) && lower.End(n / 2) < lower.End(n - 1)))
            return false;
        int tops[1024], bottoms[1024];
        if (n > 1024)
            return false;
        for (int j = 0; j < n; ++j) {
            tops[j] = upper.Start(j);
            bottoms[j] = lower.End(j);
        }
        // Slanted edges are asked for more than 3 points a column. For n = 20 the upper edge
        // passes with three steps of one pixel and sixteen level ones, 36 + 32 = 68, but fails
        // with two, 24 + 34 = 58.
        if (Straightness(tops, n, -1, 12, 2, 14) <= 3 * n || Straightness(bottoms, n, 1, 11, 2, 12) <= 3 * n)
            return false;
        const double cu = ((upper.Start(n - 1) + upper.End(n - 1)) + (upper.Start(n - 2) + upper.End(n - 2))) / 4.0;
        const double cd = ((lower.Start(n - 1) + lower.End(n - 1)) + (lower.Start(n - 2) + lower.End(n - 2))) / 4.0;
        const double s1 = tipRow - cu, s2 = cd - tipRow;
        int fitU = 0, fitD = 0;
        for (int j = 0; j < n; ++j) {
            // The same line test as for the upright wedge, drawn from the tip, but here three
            // quarters of the columns must have the line within the arm's ink.
            const double eu = tipRow - j * s1 / n, ed = tipRow + j * s2 / n;
            fitU += upper.Start(j) <= eu && eu <= upper.End(j);
            fitD += lower.Start(j) <= ed && ed <= lower.End(j);
        }
        if (4 * fitU < 3 * n || 4 * fitD < 3 * n)
            return false;
        SetShortRect(out, tip - n, upper.Start(n - 1), tip, lower.End(n - 1));
        found = 1;
        return true;
    });
    return found;
}

// Looks for a thick bar with a leg going down at each end. Row ink finds the bar's height, column
// ink its length, and the column runs its legs. Bands are tried from the bottom of the window up,
// and a band that fails leaves i above it, so that the search goes on with the next one.
int CPageRecognizer::FindDownBowMark(const ShortRect& window, int u, int w, const MarkBuffers& buffers,
                                     ShortRect& out) const
{
    (void)u;
    ShortRect W;
    if (!ClipWindow(bitmap, W, window.left, window.top, window.right, window.bottom) || w <= 0 || !Usable(buffers))
        return 0;
    const int ww = W.right - W.left;
    const int rows = std::min(W.bottom - W.top, buffers.capacity);
    if (rows <= 0)
        return 0;
    ShortRect rowsRect = W;
    rowsRect.bottom = int16_t(W.top + rows);
    int mn = 0, mx = 0, mean = 0;
    bitmap.RowProfile(rowsRect, mn, mx, mean, buffers.left);
    const int16_t* profile = buffers.left;
    for (int i = rows - 1; i >= 0;) {
        if (2 * profile[i] < ww) {
            --i;
            continue;
        }
        const int found = i;
        while (i >= 0 && 2 * profile[i] >= ww)
            --i;
        const int boxTop = W.top + std::max(i, 0);
        const int boxBottom = W.top + found; // exclusive
        // For band rows 10 to 14, found is 14 and i stops at 9, which gives h = 5. A single row at
        // the very top of the window gives 0 and is passed over.
        const int h = boxBottom - boxTop;
        if (h <= 0)
            continue;
        // The bar may stick out of the window, so a third of the window's width is added on both
        // sides where the page allows it.
        const int left = std::max(0, W.left - ww / 3), right = std::min(bitmap.Width(), W.right + ww / 3);
        if (right - left > buffers.capacity)
            continue;
        ShortRect box;
        SetShortRect(box, left, boxTop, right, boxBottom);
        bitmap.ColumnProfile(box, mn, mx, mean, buffers.right);
        const int16_t* columns = buffers.right;
        const int middle = (right - left) / 2;
        int a = middle, b = middle;
        // From the middle the bar runs on over columns inked for at least half its height. If the
        // middle column itself fails, a equals b and the length test drops the band.
        while (a > 0 && 2 * columns[a] >= h)
            --a;
        while (b < right - left - 1 && 2 * columns[b] >= h)
            ++b;
        const int barLeft = left + a, barRight = left + b, length = barRight - barLeft;
        if (a == 0 || length < w)
            continue;
        const int midRow = (boxTop + boxBottom) / 2;
        auto reachesDown = [&](int x, Span& s) {
            // A leg must go on below the bar by more than about the bar's own height.
            return InkRun(bitmap, x, midRow, false, s) && s.last > boxTop + 2 * h;
        };
        int leftLeg = -1, rightLeg = -1, lowest = 0;
        // Each leg is searched from a quarter of the length in toward its end, so the first column
        // found is the inner side of the leg. A bar from 100 to 120 tries columns 105 down to 100,
        // then 115 up to 120.
        for (int x = barLeft + length / 4; x >= barLeft; --x) {
            Span s;
            if (reachesDown(x, s)) {
                leftLeg = x;
                lowest = std::max(lowest, s.last);
                break;
            }
        }
        for (int x = barLeft + 3 * length / 4; x <= barRight; ++x) {
            Span s;
            if (reachesDown(x, s)) {
                rightLeg = x;
                lowest = std::max(lowest, s.last);
                break;
            }
        }
        if (leftLeg < 0 || rightLeg < 0)
            continue;
        bool clear = true;
        for (int x = leftLeg + 1; x < rightLeg && clear; ++x) {
            Span s;
            // Between the legs no column may reach down like a leg, nor rise more than the bar's
            // height above it; otherwise the ink is a filled block or part of something larger.
            if (InkRun(bitmap, x, midRow, false, s) && (s.last > boxTop + 2 * h || s.start < boxTop - h))
                clear = false;
        }
        if (!clear)
            continue;
        SetShortRect(out, barLeft, boxTop, barRight, lowest);
        return 1;
    }
    return 0;
}

// Looks for a short level stroke. Row ink proposes bands, column ink gives the stroke's ends, and
// the runs through it show whether it is free of other ink. Direction 1 searches from the top down
// and 0 from the bottom up, so that the tenuto test meets the band nearest the note group first.
int CPageRecognizer::FindTenutoLine(const ShortRect& window, int u, int w, const MarkBuffers& buffers, ShortRect& out,
                                    int direction) const
{
    // How far ink may stick out beyond the window or the stroke's box: 7 pixels for w = 20.
    const int H = w / 3 + 1;
    ShortRect W;
    if (!ClipWindow(bitmap, W, window.left, window.top, window.right, window.bottom) || w <= 0 || !Usable(buffers))
        return 0;
    ShortRect wide;
    if (!ClipWindow(bitmap, wide, W.left - w / 2, W.top, W.right + w / 2, W.bottom))
        return 0;
    const int width = wide.right - wide.left;
    const int rows = std::min(wide.bottom - wide.top, buffers.capacity);
    if (rows <= 0 || width > buffers.capacity)
        return 0;
    ShortRect rowsRect = wide;
    rowsRect.bottom = int16_t(wide.top + rows);
    int mn = 0, mx = 0, mean = 0;
    bitmap.RowProfile(rowsRect, mn, mx, mean, buffers.left);
    int16_t* profile = buffers.left;
    for (int i = 0; i < rows; ++i)
        if (profile[i] >= width - 2)
            profile[i] = 0;
    const int step = direction == 1 ? 1 : -1;
    for (int i = direction == 1 ? 0 : rows - 1; i >= 0 && i < rows;) {
        // A band starts only above half of w but goes on at exactly half. The first row therefore
        // always meets the inner loop's condition, and i moves on.
        if (2 * profile[i] <= w) {
            i += step;
            continue;
        }
        const int first = i;
        while (i >= 0 && i < rows && 2 * profile[i] >= w)
            i += step;
        int I = wide.top + std::min(first, i - step), J = wide.top + std::max(first, i - step) + 1;
        const int bandRows = J - I;
        if (bandRows < 2 || bandRows > 2 * u / 3)
            continue;
        if (direction == 1) {
            --I;
            --J;
        }
        if (I < 0 || J <= I)
            continue;
        ShortRect band;
        SetShortRect(band, wide.left, I, wide.right, J);
        bitmap.ColumnProfile(band, mn, mx, mean, buffers.right);
        const int16_t* columns = buffers.right;
        const int mid = width / 2;
        int at = -1;
        // Takes the fullest column nearest to the middle, the left one when two are equally near,
        // so that the stroke grows from its own centre.
        for (int k = 0; k <= width && at < 0; ++k) {
            if (mid - k >= 0 && columns[mid - k] == mx)
                at = mid - k;
            else if (mid + k < width && columns[mid + k] == mx)
                at = mid + k;
        }
        if (at < 0)
            continue;
        // A column belongs to the stroke when its ink is more than a quarter of the way from the
        // least to the most: over 2 for a range of 0 to 8. If all columns are equal nothing grows,
        // and the length test rejects the band.
        const int level = (mx + 3 * mn) / 4;
        int a = at, b = at;
        while (a > 0 && columns[a - 1] > level)
            --a;
        while (b < width - 1 && columns[b + 1] > level)
            ++b;
        const int t = wide.left + a, E = wide.left + b;
        if (E - t < w - w / 4 || E - t > 2 * w)
            continue;
        const int centre = (t + E) / 2;
        if (centre < W.left || centre > W.right)
            continue;
        if (W.left - t > H || E - W.right > H || (W.left - t) + (E - W.right) > 2 * H)
            continue;
        bool ok = true;
        // The stroke must stand free. A row through its centre may run at most H past either end;
        // white rows pass.
        for (int y = I; y <= J && ok; ++y) {
            Span s;
            if (InkRun(bitmap, centre, y, true, s) && (s.Width() + 1 > 2 * w || s.start < t - H || s.last > E + H))
                ok = false;
        }
        const int midRow = (I + J) / 2;
        // The same check upright: no column run may be taller than two thirds of u or reach more
        // than H above or below the band. It keeps out stems and thick signs that cross the
        // stroke.
        for (int x = t; x <= E && ok; ++x) {
            Span s;
            if (InkRun(bitmap, x, midRow, false, s)
                && (3 * (s.Width() + 1) > 2 * u || s.start < I - H || s.last > J + H))
                ok = false;
        }
        // From a corner it goes to the far end of the vertical run and looks at the row there. Ink
        // leading outward by more than H means that the stroke goes on as a slope or curve. A
        // white corner passes.
        auto endCheck = [&](int x, int y, bool atTop, bool leftEnd) {
            Span v, h;
            if (!InkRun(bitmap, x, y, false, v))
                return true;
            if (!InkRun(bitmap, x, atTop ? v.start : v.last, true, h))
                return true;
            return leftEnd ? h.start >= t - H : h.last <= E + H;
        };
        ok = ok && endCheck(t, I, true, true) && endCheck(t, J, false, true) && endCheck(E - 1, I, true, false)
             && endCheck(E - 1, J, false, false);
        if (!ok)
            continue;
        ShortRect line;
        SetShortRect(line, t, I, E, J);
        if (!bitmap.IsValidProfileRect(line) || E - t > buffers.capacity)
            continue;
        // This overwrites the column table of the band, which is no longer needed; the row table
        // in the left buffer must stay intact for the bands still to come.
        bitmap.ColumnProfile(line, mn, mx, mean, buffers.right);
        // The stroke must be solid: for a height of 6 the mean column ink has to be at least 5.
        if (3 * mean > 2 * (J - I)) {
            out = line;
            return 1;
        }
    }
    return 0;
}

namespace {

struct Windows {
    ShortRect above;
    ShortRect below;
};

// The windows start at the group itself and reach past the stave's outer line, so they take in the
// part of the stave between the group and that line. The height is at least reach, and more for a
// group inside the stave.
Windows MarkWindows(const MarkArea& area, int reach)
{
    const ShortRect& g = area.group;
    Windows w;
    SetShortRect(w.above, g.left, std::min<int>(g.top, area.topLineY) - reach, g.right, g.top);
    SetShortRect(w.below, g.left, g.bottom, g.right, std::max<int>(g.bottom, area.bottomLineY) + reach);
    return w;
}

} // namespace

// Reports bit 0x10 for a mark above and 0x20 for one below. A rectangle is set only together with
// its bit, and both can be set in one call.
int CPageRecognizer::FindAccentMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above,
                                     ShortRect& below) const
{
    const Windows win = MarkWindows(area, 6 * area.u);
    int mask = 0;
    if (FindAccentWedge(win.above, area.u, area.w, buffers, above))
        mask |= 0x10;
    if (FindAccentWedge(win.below, area.u, area.w, buffers, below))
        mask |= 0x20;
    return mask;
}

// Reports an open wedge pointing away from the group: apex up above it (0x40), apex down below it
// (0x80). The result goes through r because TraceWedge also fills its output for a filled wedge,
// which lw > 0 then turns down.
int CPageRecognizer::FindSoftAccentMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above,
                                         ShortRect& below) const
{
    const Windows win = MarkWindows(area, 6 * area.u);
    int mask = 0;
    int lw = 0, rw = 0;
    ShortRect r;
    if (TraceWedge(win.below, area.u, area.w, buffers, 1, r, lw, rw) && lw > 0) {
        below = r;
        mask |= 0x80;
    }
    if (TraceWedge(win.above, area.u, area.w, buffers, 0, r, lw, rw) && lw > 0) {
        above = r;
        mask |= 0x40;
    }
    return mask;
}

// Reports bit 2 for the barred mark and bit 1 for an open wedge with its apex down, both searched
// only above the group.
int CPageRecognizer::FindBowingMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& downBow,
                                     ShortRect& upBow) const
{
    const ShortRect& g = area.group;
    const int m = std::min<int>(g.top, area.topLineY);
    ShortRect bar;
    // This window ends at the higher of the group's top and the stave's top line, so the stave
    // lines do not get into the row profile as bars. The wedge search below takes the longer
    // window down to the group.
    SetShortRect(bar, g.left, m - 6 * area.u, g.right, m);
    int mask = 0;
    if (FindDownBowMark(bar, area.u, area.w, buffers, downBow))
        mask |= 2;
    const Windows win = MarkWindows(area, 6 * area.u);
    int lw = 0, rw = 0;
    ShortRect r;
    if (TraceWedge(win.above, area.u, area.w, buffers, 1, r, lw, rw) && lw > 0) {
        upBow = r;
        mask |= 1;
    }
    return mask;
}

// Reports bit 4 for an arc above, apex up, and bit 8 for one below, apex down. Both windows lie
// wholly outside the stave and the group, 6 * u high. As the arc test keeps the widths within a
// factor of two, lw > 0 implies that the right arm has width too.
int CPageRecognizer::FindFermataMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above,
                                      ShortRect& below) const
{
    const ShortRect& g = area.group;
    const int m = std::min<int>(g.top, area.topLineY), M = std::max<int>(g.bottom, area.bottomLineY);
    ShortRect up, down;
    SetShortRect(up, g.left, m - 6 * area.u, g.right, m);
    SetShortRect(down, g.left, M, g.right, M + 6 * area.u);
    int mask = 0;
    int lw = 0, rw = 0;
    ShortRect r;
    if (TraceFermataArc(up, area.u, area.w, buffers, 0, r, lw, rw) && lw > 0) {
        above = r;
        mask |= 4;
    }
    if (TraceFermataArc(down, area.u, area.w, buffers, 1, r, lw, rw) && lw > 0) {
        below = r;
        mask |= 8;
    }
    return mask;
}

// Looks close to the group, first below it and then above, and returns at the first dot. Unlike
// the other mark tests it thus reports at most one side, 0x800 or 0x400.
int CPageRecognizer::FindStaccatoMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above,
                                       ShortRect& below) const
{
    const ShortRect& g = area.group;
    const int u = area.u;
    // For u = 20 the window is 30 rows high and the limits passed to the dot search are lo = 4 and
    // hi = 15. From u = 28 on lo grows with u: 5 for u = 40.
    const int s = u + (u + 1) / 2;
    const int lo = u < 28 ? 4 : (u + 4) / 8;
    const int hi = u - (u + 2) / 4;
    if (!Usable(buffers))
        return 0;
    ShortRect window, clipped;
    SetShortRect(window, g.left, g.bottom, g.right, g.bottom + s);
    if (ClipWindow(bitmap, clipped, window.left, window.top, window.right, window.bottom)
        && FindDot(clipped, buffers.right, buffers.left, buffers.capacity, lo, hi, lo, below))
        return 0x800;
    SetShortRect(window, g.left, g.top - s, g.right, g.top);
    if (ClipWindow(bitmap, clipped, window.left, window.top, window.right, window.bottom)
        && FindDot(clipped, buffers.right, buffers.left, buffers.capacity, lo, hi, lo, above))
        return 0x400;
    return 0;
}

// Reports 0x200 for a stroke below and 0x100 for one above, within 3 * u of the group. The
// directions make each search run outward from the group, so the nearest stroke that fits is
// taken.
int CPageRecognizer::FindTenutoMarks(const MarkArea& area, const MarkBuffers& buffers, ShortRect& above,
                                     ShortRect& below) const
{
    const ShortRect& g = area.group;
    ShortRect window;
    int mask = 0;
    SetShortRect(window, g.left, g.bottom, g.right, g.bottom + 3 * area.u);
    if (FindTenutoLine(window, area.u, area.w, buffers, below, 1))
        mask |= 0x200;
    SetShortRect(window, g.left, g.top - 3 * area.u, g.right, g.top);
    if (FindTenutoLine(window, area.u, area.w, buffers, above, 0))
        mask |= 0x100;
    return mask;
}
