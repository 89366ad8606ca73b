// The stemless note-head test and the shape moments it judges heads by.

#include "recognition/signs/StemlessHeads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"

// ---- Shape moments.

namespace {

// (i - n / 2) / r raised to the power, for i in 0 .. n - 1.
std::vector<double> Powers(int n, double r, int power)
{
    std::vector<double> out(static_cast<size_t>(n));
    // The middle index n / 2 maps to 0, so n = 5 gives offsets -2 .. 2 and n = 4 gives -2 .. 1.
    // Power 0 gives ones throughout, since std::pow(0, 0) is 1.
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = std::pow((i - n / 2) / r, power);
    return out;
}

double Diagonal(int w, int h)
{
    return std::sqrt(double(h) * h + double(w) * w) / 2;
}

} // namespace

void CShapeMoments::Compute(int ax0, int ay0, int ax1, int ay1)
{
    x0 = ax0, y0 = ay0, x1 = std::max(ax0, ax1), y1 = std::max(ay0, ay1);
    count = 0;
    const int W = x1 - x0;
    // The mask spans the whole box; only pixels on the page are visited below, so the part off the
    // page stays white.
    black.assign(size_t(W) * size_t(y1 - y0), 0);
    // Down each column run by run.
    const int top = std::max(y0, 0), bottom = std::min(y1, bitmap.Height());
    for (int x = std::max(x0, 0); x < std::min(x1, bitmap.Width()); ++x)
        for (int y = top; y < bottom;) {
            int start = y, end = 0;
            const bool ink = bitmap.FindColumnRun(x, start, end) == 0;
            // The clamp moves y on by at least one row whatever end comes back, so the loop
            // terminates.
            end = std::clamp(end, y + 1, bottom);
            if (ink)
                for (; y < end; ++y, ++count)
                    black[size_t(y - y0) * size_t(W) + size_t(x - x0)] = 1;
            y = end;
        }
    // Cleared before the early return, so a box without ink or under two pixels wide or high does
    // not keep the previous box's values.
    mu20 = mu02 = mu11 = mu30 = mu03 = mu21 = mu12 = 0;
    const int H = y1 - y0;
    if (count == 0 || W < 2 || H < 2)
        return;
    const double R = Diagonal(W, H);
    std::array<std::vector<double>, 4> px, py;
    for (int k = 0; k < 4; ++k)
        px[size_t(k)] = Powers(W, R, k), py[size_t(k)] = Powers(H, R, k);
    const auto moment = [&](int a, int b) { return Sum(px[size_t(a)], py[size_t(b)]); };
    const double xc = moment(1, 0), yc = moment(0, 1);
    const double M11 = moment(1, 1), M20 = moment(2, 0), M02 = moment(0, 2), M03 = moment(0, 3);
    const double M30 = moment(3, 0), M12 = moment(1, 2), M21 = moment(2, 1);
    // Raw means become central ones, so the ink's position in the box drops out. A fully black 2 x
    // 2 box has R = 1.414 and offsets -0.707 and 0: M20 = 0.25, xc = -0.354 and mu20 = 0.125,
    // which makes Invariant1 0.25 and Invariant2 0.
    mu20 = M20 - xc * xc;
    mu02 = M02 - yc * yc;
    mu11 = M11 - xc * yc;
    mu30 = M30 - 3 * xc * M20 + 2 * xc * xc * xc;
    mu03 = M03 - 3 * yc * M02 + 2 * yc * yc * yc;
    mu21 = M21 - yc * M20 - 2 * xc * M11 + 2 * xc * xc * yc;
    mu12 = M12 - xc * M02 - 2 * yc * M11 + 2 * xc * yc * yc;
}

double CShapeMoments::Sum(const std::vector<double>& px, const std::vector<double>& py) const
{
    const size_t W = px.size();
    double sum = 0;
    for (size_t y = 0; y < py.size(); ++y)
        for (size_t x = 0; x < W; ++x)
            if (black[y * W + x])
                sum += px[x] * py[y];
    return sum / count;
}

double CShapeMoments::Moment(int a, int b) const
{
    const int W = x1 - x0, H = y1 - y0;
    if (count == 0 || W < 2 || H < 2)
        return 0;
    const double R = Diagonal(W, H);
    return Sum(Powers(W, R, a), Powers(H, R, b));
}

double CShapeMoments::Invariant1() const
{
    return mu20 + mu02;
}
double CShapeMoments::Invariant2() const
{
    // The difference of the two principal spreads of the ink, 0 for a round shape and larger the
    // more elongated it is.
    return std::sqrt((mu20 - mu02) * (mu20 - mu02) + 4 * mu11 * mu11);
}
double CShapeMoments::Invariant3() const
{
    return std::sqrt(std::pow(mu30 - 3 * mu12, 2) + std::pow(3 * mu21 - mu03, 2));
}
double CShapeMoments::Invariant4() const
{
    return std::sqrt(std::pow(mu30 + mu12, 2) + std::pow(mu21 + mu03, 2));
}
double CShapeMoments::Invariant5() const
{
    const double a = mu30 + mu12, b = mu21 + mu03;
    // The inner expression can be negative, and without std::abs the root would then be NaN.
    return std::sqrt(
        std::abs((mu30 - 3 * mu12) * a * (a * a - 3 * b * b) + (3 * mu21 - mu03) * b * (3 * a * a - b * b)));
}
double CShapeMoments::Invariant6() const
{
    const double a = mu30 + mu12, b = mu21 + mu03;
    return std::sqrt(std::abs((mu20 - mu02) * (a * a - b * b) + 4 * mu11 * a * b));
}

// ---- The head test.

CStemlessHeadTest::CStemlessHeadTest(ILocPage& p) : page(p), bitmap(p.Bitmap())
{
    // Sized to the page's width, because FindHeads hands this buffer to ColumnProfile without
    // telling it a size.
    if (bitmap)
        profile.assign(size_t(std::max(bitmap->Width(), 1)), 0);
}

bool CStemlessHeadTest::Black(int x, int y) const
{
    // Off the page counts as white, so the edge walks below may probe past the border.
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->Width() || y >= bitmap->Height())
        return false;
    int start = y, end = 0;
    return bitmap->FindColumnRun(x, start, end) == 0;
}

int CStemlessHeadTest::ColumnRunLength(int x, int y) const
{
    if (!Black(x, y))
        return 0;
    int start = y, end = 0;
    bitmap->FindColumnRun(x, start, end);
    return end - start;
}

bool CStemlessHeadTest::SetStave(int n)
{
    // Every stave slot of the page counts, not only the first 36.
    if (n < 0 || n >= kMaxLocStaves || n >= page.GetStaveCount() || !bitmap)
        return false;
    stave = page.GetStaveAt(n);
    if (!stave || !stave->params.stave || stave->params.stave->spacing <= 0)
        return false;
    staveIndex = n;
    d = stave->params.stave->spacing;
    T = stave->params.stave->columnBackground;
    return true;
}

bool CStemlessHeadTest::FindHeads(const LTRBRect& box, int n)
{
    group.count = 0;
    if (!SetStave(n))
        return false;
    // With d = 20 a box of 60 rows gives int(60 / 18) = 3 bands. The count is fixed before white
    // rows at the top are skipped, so 12 such rows leave bands (60 - 12) / 3 = 16 high. A box
    // lower than 0.9 d gets no band.
    bandCount = int((box.bottom - box.top) / (0.9 * d));
    int top = box.top;
    for (; top < box.bottom; ++top) {
        int start = box.left, end = 0;
        if (!(bitmap->FindRowRun(start, end, top) == 1 && start <= box.left && end > box.right))
            break;
    }
    const int bh = bandCount > 0 ? (box.bottom - top) / bandCount : box.bottom - top;
    for (int i = 0; i < bandCount; ++i) {
        LTRBRect b{box.left, top + i * bh, box.right, top + (i + 1) * bh};
        // TryHead refines b in place, so neighbours are sought around the fitted head, not the
        // band.
        if (TryHead(b)) {
            TryNeighbours(b);
            continue;
        }
        if (Width(box) <= 2 || Width(b) <= 0 || Height(b) <= 0)
            continue;
        int lo = 0, hi = 0, mean = 0;
        ShortRect r;
        RECTToShortRect(r, b);
        const int columns = bitmap->ColumnProfile(r, lo, hi, mean, profile.data());
        if (columns <= 0)
            continue;
        int k = 0;
        // Second chance for a rejected band: it is cut just after the first column with the lowest
        // profile value, and what lies to the right is tried. The profile covers b as the failed
        // attempt left it.
        while (k < Width(b) - 1 && profile[size_t(k)] != lo)
            ++k;
        b.left = b.left + k + 1;
        if (TryHead(b))
            TryNeighbours(b);
    }
    // Comes last, so a head the net drops here has already blocked its stave step for the other
    // bands and entered the mean head size.
    FilterByNet();
    return group.count > 0;
}

void CStemlessHeadTest::FilterByNet()
{
    const CPageRecognizer* recognizer = page.Recognizer();
    tessel::Tessel* engine = recognizer ? recognizer->engine : nullptr;
    // The net sees a square about three spacings wide: d = 20 gives a = 30 and a side of 60.
    const int a = int(3 * d / 2);
    CStemlessHeadGroup kept;
    for (int k = 0; k < group.count; ++k) {
        const LTRBRect& r = group.rects[size_t(k)];
        const XYWHRect square{(r.left + r.right - 1) / 2 - a, (r.top + r.bottom - 1) / 2 - a, 2 * a, 2 * a};
        // A head whose square leaves the page is kept without asking the net. One whose square
        // fits is dropped unless the engine answers class 97, so also when there is no engine.
        if (page.IsRectInPage(square) && (!engine || engine->ClassifyWholeNote(square).classCode != 97))
            continue;
        kept.Add(r, group.steps[size_t(k)]);
    }
    group = kept;
}

bool CStemlessHeadTest::TryHead(LTRBRect& b)
{
    // Needs d and the stave, which FindHeads sets through SetStave. b stays changed even when the
    // head is refused.
    if (!RefineBox(b) || TestHead(b) != 1)
        return false;
    // A full group still returns true, so the search goes on; only the overflow flag tells that
    // the head was not stored.
    if (group.count < kMaxGroupHeads)
        group.Add(b, currentStep);
    else
        page.Overflows() |= ILocPage::kGroupHeadsFull;
    return true;
}

void CStemlessHeadTest::TryNeighbours(const LTRBRect& box)
{
    const int l = box.left, t = box.top, r = box.right, b = box.bottom, w = r - l, f = (b - t) / 2;
    const auto attempt = [&](LTRBRect first, LTRBRect second) {
        if (TryHead(first))
            return true;
        return TryHead(second);
    };
    // Each attempt tries the box directly beside the head, then one overlapping it by about three
    // tenths. For l = 100 and r = 132 the left tries span 68 .. 100 and, with s7 = 22, 78 .. 110.
    // The shift by half a height matters because TestHead refuses a second head on the same step.
    const int s7 = int(0.7 * w);
    attempt({2 * l - r, t + f, l, b + f}, {l - s7, t + f, r - s7, b + f});
    attempt({r, t + f, 2 * r - l, b + f}, {l + s7, t + f, r + s7, b + f});
    if (!attempt({r, t - f, 2 * r - l, b - f}, {l + s7, t - f, r + s7, b - f}))
        return;
    attempt({2 * l - r, t - f, l, b - f}, {l - s7, t - f, r - s7, b - f});
}

bool CStemlessHeadTest::RefineBox(LTRBRect& b)
{
    // A box too narrow for a head is widened from its left edge: with d = 20 a width of 24 becomes
    // 40, or the mean width once heads have been accepted.
    if (Width(b) / d < 1.3)
        b.right = b.left + (acceptedHeads == 0 ? int(2 * d) : int(meanHeadWidth));
    page.ClipRECTToPage(b);
    if (Width(b) <= 0 || Height(b) <= 0)
        return false;
    // Rows are judged across the current width and columns at the current middle row, so each cut
    // can change the other's result. That is why both are repeated, the columns after
    // CompleteHollow may have moved the middle.
    TrimRows(b);
    TrimColumns(b);
    TrimRows(b);
    CompleteHollow(b);
    TrimColumns(b);
    page.ClipRECTToPage(b);
    return Height(b) > 0.5 * d && Width(b) > 0.5 * d;
}

void CStemlessHeadTest::TrimRows(LTRBRect& b) const
{
    const auto open = [&](int y, bool fromLeft, int w) {
        if (y < 0 || y >= bitmap->Height())
            return false;
        int start = fromLeft ? b.left : b.right - 1, end = 0;
        if (start < 0 || start >= bitmap->Width() || bitmap->FindRowRun(start, end, y) != 1)
            return false;
        return fromLeft ? end - b.left > 0.5 * w : b.right - start > 0.5 * w;
    };
    const auto trim = [&](bool upper) {
        const int w = Width(b), h = Height(b);
        for (const bool fromLeft : {true, false}) {
            int largest = -1;
            // The farthest open row within the half decides, even with closed rows before it: rows
            // 0 and 3 open move the top down by 4. The right edge is consulted only when the left
            // finds nothing.
            for (int i = 0; i < h / 2; ++i)
                if (open(upper ? b.top + i : b.bottom - 1 - i, fromLeft, w))
                    largest = i;
            if (largest < 0)
                continue;
            if (upper)
                b.top += 1 + largest;
            else
                b.bottom -= 1 + largest;
            return;
        }
    };
    trim(true);
    trim(false);
}

void CStemlessHeadTest::TrimColumns(LTRBRect& b) const
{
    const int ym = (b.top + b.bottom) / 2, w = Width(b), h = Height(b);
    const double g = std::max(2.0, 0.1 * d);
    // Left outward while the column's run does not grow past the last one.
    for (int r = w; b.left > 0 && Black(b.left, ym);) {
        // A run as long as the last one is passed only if the next column is shorter, so the walk
        // does not slide along a line of constant thickness.
        const int L = ColumnRunLength(b.left, ym);
        if (L > r || (L == r && ColumnRunLength(b.left - 1, ym) >= r))
            break;
        --b.left;
        r = L;
    }
    while (b.left < b.right && !Black(b.left, ym))
        ++b.left;
    // Columns with a short run, such as a line's stub, are shaved off; for d = 20 that is 8 pixels
    // or less. Two quick growths in a row mean the rim begins: runs of 3, 6 and 9 with g = 2 stop
    // at the first.
    while (b.left <= b.right && ColumnRunLength(b.left, ym) <= int(std::ceil(0.4 * d))) {
        const int L0 = ColumnRunLength(b.left, ym), L1 = ColumnRunLength(b.left + 1, ym);
        if (L1 - L0 > g && ColumnRunLength(b.left + 2, ym) - L1 > g)
            break;
        ++b.left;
    }
    // Right outward, the runs clipped to the box's rows.
    const auto clipped = [&](int x) {
        if (!Black(x, ym))
            return 0;
        int start = ym, end = 0;
        bitmap->FindColumnRun(x, start, end);
        return std::min(end, b.bottom) - std::max(start, b.top);
    };
    for (int r = h, count = 0; b.right + 1 < bitmap->Width();) {
        const int c = b.right + 1;
        const int L = clipped(c);
        if (!Black(c, ym) || L > r)
            break;
        // Short columns that stop shrinking look like a line leaving the head. After the first, r
        // is read from the column ahead, so further short ones count too unless they grow. From
        // b.right = 50 three steps reach 53, and the fourth sets 49.
        if (L == r && L < 0.5 * d) {
            if (++count > 3) {
                b.right -= count;
                break;
            }
            const int far = ColumnRunLength(b.right + 2, ym);
            if (far > r)
                break;
            ++b.right;
            r = far;
            continue;
        }
        ++b.right;
        count = 0;
        r = L;
    }
    ++b.right;
    while (b.right > b.left && !Black(b.right, ym))
        --b.right;
    while (b.right >= b.left && ColumnRunLength(b.right, ym) < 0.4 * d) {
        const int L0 = ColumnRunLength(b.right, ym), L1 = ColumnRunLength(b.right - 1, ym);
        if (L1 - L0 > g && ColumnRunLength(b.right - 2, ym) - L1 > g)
            break;
        --b.right;
    }
}

void CStemlessHeadTest::CompleteHollow(LTRBRect& b) const
{
    if (int(Height(b) / d) >= 1)
        return;
    const auto walk = [&](int& edge, int direction) {
        int x = (b.left + b.right) / 2, steps = 0;
        for (;;) {
            const int row = direction > 0 ? edge : edge - 1;
            if (row < 0 || row >= bitmap->Height())
                break;
            int start = x, end = 0;
            // The white run must lie strictly between the box's sides, or the hole is not closed
            // there. x then follows the run's middle, so a slanted hole is not lost.
            if (bitmap->FindRowRun(start, end, row) != 1 || start <= b.left || end >= b.right)
                break;
            edge += direction;
            x = (start + end) / 2;
            ++steps;
        }
        return std::make_pair(steps, x);
    };
    auto [steps, x] = walk(b.bottom, 1);
    if (steps > 0)
        for (;;) {
            const int row = b.bottom + 1;
            if (row >= bitmap->Height())
                break;
            int start = x, end = 0;
            if (bitmap->FindRowRun(start, end, row) != 0 || start <= b.left || end > b.right)
                break;
            ++b.bottom;
            x = (start + end) / 2;
        }
    walk(b.top, -1);
}

void CStemlessHeadTest::FindCrossingLine(const LTRBRect& b)
{
    crossing = false;
    const int h = Height(b), ym = (b.top + b.bottom) / 2;
    if (h < 4)
        return;
    const auto crosses = [&](int y) {
        int start = b.left, end = 0;
        return y >= 0 && y < bitmap->Height() && bitmap->FindRowRun(start, end, y) == 0 && start <= b.left
               && end >= b.right;
    };
    // Searched from the middle outwards; the first line found decides. With b.top = 90, b.bottom =
    // 110 and ink across rows 102 .. 104, r = 102, j = 2 and middle = 103; 3 <= min(13, 7), so the
    // line crosses.
    for (int k = 0; k < h / 4; ++k)
        for (const int sign : {-1, 1}) {
            const int r = ym + sign * k;
            if (!crosses(r))
                continue;
            int j = 0;
            while (crosses(r + sign * (j + 1)))
                ++j;
            const int middle = r + sign * ((j + 1) / 2);
            crossingY = middle;
            crossing = std::abs(middle - ym) <= std::min(middle - b.top, b.bottom - middle);
            return;
        }
}

void CStemlessHeadTest::MeasureHoleAt(const LTRBRect& b, int xm, int& width, int& height, double& rising,
                                      int& meanWidth) const
{
    // A height left at 0 fails TestHead's limits, so the early returns below amount to no hole.
    width = height = meanWidth = 0;
    rising = 1;
    const int ym = (b.top + b.bottom) / 2;
    const int lo0 = b.top + 1, hi0 = b.bottom - 1;
    if (hi0 <= lo0)
        return;
    // The vertical extent of the hole right of the middle column.
    int lo = INT32_MAX, hi = INT32_MIN;
    for (int x = xm; x < b.right; ++x) {
        int s = lo0, e = hi0;
        if (Black(x, ym)) {
            int start = ym, end = 0;
            bitmap->FindColumnRun(x, start, end);
            s = std::max(start, lo0);
            e = std::min(end, hi0);
            if (e <= s)
                s = lo0, e = hi0;
        }
        if (x > xm && s > lo && e < hi)
            break;
        lo = std::min(lo, s);
        hi = std::max(hi, e);
    }
    int sum = 0, rows = 0, thin = 0;
    for (int y = lo; y < hi; ++y, ++rows) {
        // An inked row adds no width but still counts in rows, which lowers meanWidth.
        if (Black(xm, y))
            continue;
        int start = xm, end = 0;
        bitmap->FindRowRun(start, end, y);
        sum += end - start;
        width = std::max(width, end - start);
        int rimStart = start - 1, rimEnd = 0;
        if (rimStart >= 0 && bitmap->FindRowRun(rimStart, rimEnd, y) == 0 && rimEnd - rimStart < 5)
            ++thin;
    }
    if (thin > 5)
        width = 0;
    meanWidth = rows > 0 ? sum / rows : 0;
    // Hole height and rising share over the rim below the middle.
    // (The row just below the box counts: a half cut off by a line rests on it.)
    int rb = ym;
    while (rb <= b.bottom && !Black(xm, rb))
        ++rb;
    if (rb > b.bottom)
        return;
    int start = xm, end = 0;
    bitmap->FindRowRun(start, end, rb);
    start = std::max(start, b.left);
    end = std::min(end, b.right);
    if (end <= start)
        return;
    int previous = b.top, risingCount = 0;
    for (int x = start; x < end; ++x) {
        int s = ym, e = 0;
        if (bitmap->FindColumnRun(x, s, e) == 1)
            height = std::max(height, std::min(e, b.bottom) - std::max(s, b.top));
        s = std::max(s, b.top);
        // y grows downward, so this counts climbing upper ends. With b.top = 8, ends at 12, 10, 9,
        // 9, 10 climb twice: 2 / 5 = 0.4, just too much for TestHead.
        if (s < previous)
            ++risingCount;
        previous = s;
    }
    rising = double(risingCount) / (end - start);
}

void CStemlessHeadTest::MeasureHole(const LTRBRect& b)
{
    const int xm = (b.left + b.right) / 2;
    if (!crossing) {
        MeasureHoleAt(b, xm, holeWidth, holeHeight, risingShare, meanHoleWidth);
        const auto open = [&](int y) {
            int start = xm, end = 0;
            return bitmap->FindRowRun(start, end, y) == 1 && start > b.left && end < b.right
                   && end - start > 0.4 * Width(b);
        };
        // A wide white run next to the top or bottom edge means the rim is missing there; -1 fails
        // TestHead's width limit.
        if (open(b.top + 1) || open(b.bottom - 2))
            holeWidth = -1;
        return;
    }
    // The line cuts the hole in two: each half measured on its own.
    int lineTop = crossingY, lineBottom = crossingY + 1;
    if (Black(xm, crossingY)) {
        int start = crossingY, end = 0;
        bitmap->FindColumnRun(xm, start, end);
        lineTop = start;
        lineBottom = end;
    }
    // The line may be at most G rows thick: T = 50 gives 12, T = 20 the floor of 9. A thicker one
    // leaves holeHeight 0, and the head is refused.
    const int G = std::max(9, T / 5 + 2);
    holeWidth = holeHeight = 0;
    risingShare = 0;
    meanHoleWidth = 0;
    if (lineBottom - lineTop > G || lineTop <= b.top || lineBottom >= b.bottom)
        return;
    for (const LTRBRect& half :
         {LTRBRect{b.left, b.top, b.right, lineTop}, LTRBRect{b.left, lineBottom, b.right, b.bottom}}) {
        int w = 0, H = 0, mean = 0;
        double rising = 0;
        MeasureHoleAt(half, xm, w, H, rising, mean);
        // Both halves must show a hole of at most 0.8 spacing. With d = 20, halves of 7 and 4 and
        // a line of 3 give holeHeight 14; only the 7 reaches 0.3 d and counts for risingShare.
        if (H <= 0 || H / d > 0.8) {
            holeHeight = 0;
            return;
        }
        holeWidth = std::max(holeWidth, w);
        holeHeight += H;
        meanHoleWidth = std::max(meanHoleWidth, mean);
        if (H >= 0.3 * d)
            risingShare = std::max(risingShare, rising);
    }
    holeHeight += lineBottom - lineTop;
}

int CStemlessHeadTest::StaveStep(const LTRBRect& b) const
{
    CStaveCut cut;
    if (!stave->CutAt((b.left + b.right) / 2, cut) || cut.lineCount < 5)
        return 0;
    const int ym = (b.top + b.bottom) / 2;
    const int topLine = cut.lineY[0], bottomLine = cut.lineY[4];
    // Steps count half spacings up from the bottom line, which is 128; the top line is 136, and
    // within the stave even steps are lines and odd ones spaces. With d = 20 and the bottom line
    // at 200, ym = 170 gives l = 3 and step 131.
    const double l = (bottomLine - ym) / (0.5 * d);
    const int t = int(l) + (l - std::trunc(l) > 0.5 ? 1 : 0);
    const bool odd = t % 2 != 0;
    // A head with a line through it belongs on an even step, one without on an odd step. When t
    // disagrees, the step is worked out again below.
    if ((!crossing && odd) || (crossing && !odd))
        return 128 + t;
    if (ym <= topLine - 0.5 * d || ym >= bottomLine + 0.5 * d)
        return 128 + t - 1;
    if (crossing) {
        for (int i = 0; i < 5; ++i)
            if (std::abs(ym - cut.lineY[i]) < 0.5 * d)
                return 128 + 8 - 2 * i;
        return 128 + t - 1;
    }
    // With d = 20 and the bottom line at 200, ym = 162 rounds to t = 4, yet it lies between the
    // lines at 160 and 180 (i = 2), so the step is 131.
    for (int i = 0; i < 4; ++i)
        if (cut.lineY[i] < ym && ym < cut.lineY[i + 1])
            return 128 + 7 - 2 * i;
    return 128 + t - 1;
}

int CStemlessHeadTest::CountStrokes(const LTRBRect& b) const
{
    const int s = int(0.2 * d), ym = (b.top + b.bottom) / 2, xm = (b.left + b.right) / 2;
    const auto runs = [&](int y, bool middle) {
        int count = 0;
        for (int x = b.left; x < b.right;) {
            int start = x, end = 0;
            const int colour = bitmap->FindRowRun(start, end, y);
            end = std::min(end, b.right);
            if (end <= x)
                break;
            if (colour == 0) {
                const int length = end - std::max(start, b.left);
                const int mid = (std::max(start, b.left) + end) / 2;
                if (!middle) {
                    if (length > 2 || ColumnRunLength(mid, y) > s)
                        ++count;
                } else if (length >= 3 && !(crossing && ColumnRunLength(mid, y) <= s)) {
                    const int edge = start <= xm ? std::max(start, b.left) : end - 1;
                    // Ink nearer the centre than either side lies in the hole, and 9 exceeds the
                    // limit of 2. In a box 100 .. 140 a run starting at 115 has 5 < min(15, 24).
                    if (std::abs(edge - xm) < std::min(edge - b.left, b.right - 1 - edge))
                        return 9;
                    ++count;
                }
            }
            x = end;
        }
        return count;
    };
    int best = runs((b.top + ym) / 2, false);
    if (best > 2)
        return best;
    best = std::max(best, runs(ym, true));
    if (best > 2)
        return best;
    return std::max(best, runs((ym + b.bottom) / 2, false));
}

int CStemlessHeadTest::CheckLedgers(const LTRBRect& b)
{
    ledgerFound = 0;
    ledgerExpected = -1;
    const int step = currentStep;
    // Steps 127 and 137 are the spaces touching the stave, so no ledger line is due up to there.
    if (step >= 127 && step <= 137)
        return 1;
    CStaveCut cut;
    if (!stave->CutAt((b.left + b.right) / 2, cut) || cut.lineCount < 5)
        return 0;
    // Integer division drops the half: step 124 expects 2 lines, step 139 expects 1.
    ledgerExpected = step < 127 ? (128 - step) / 2 : (step - 136) / 2;
    const int w = Width(b), tw = int(0.1 * w);
    LTRBRect window{b.left - tw, 0, b.right + int(0.1 * (w + tw)), 0};
    if (step > 136) {
        window.top = b.top + int(0.3 * d);
        window.bottom = int(cut.lineY[0] - 0.5 * d);
    } else {
        window.top = int(cut.lineY[4] + 0.5 * d);
        window.bottom = b.bottom - int(0.3 * d);
    }
    const int n = step > 136 ? step - 136 : 128 - step;
    std::array<int32_t, 20> lines{};
    int listed = 0, topStep = 0;
    LTRBRect box{};
    // The limit leaves room for two lines more than expected, so a surplus can show as a mismatch,
    // and stays within the 20 entries of lines.
    ledgerFound = CountLedgerLinesInWindow(window, cut, lines.data(), listed, topStep, box, std::min(n / 2 + 2, 20),
                                           LTRBRect{}, stave->params, *bitmap);
    return ledgerFound == ledgerExpected ? 1 : 0;
}

int CStemlessHeadTest::TestHead(const LTRBRect& b)
{
    const int w = Width(b), h = Height(b);
    // Has to run first, since MeasureHole, StaveStep and CountStrokes all read crossing.
    FindCrossingLine(b);
    for (int y = b.top + 1; y <= b.bottom - 2; ++y)
        if (CPageBitmap::CountInkInRecord(b.left, b.right, bitmap->RowRecord(y)) == 0)
            return 0;
    MeasureHole(b);
    currentStep = StaveStep(b);
    // One head per step in a group, which also refuses the same head found again by another try.
    for (int k = 0; k < group.count; ++k)
        if (group.steps[size_t(k)] == currentStep)
            return 0;
    strokeCount = CountStrokes(b);
    // Sizes are compared in spacings, so the limits suit staves of different size. Steps 117 ..
    // 145 reach from 11 half spacings below the bottom line to 9 above the top one.
    const bool shape = currentStep >= 117 && currentStep <= 145 && strokeCount < 3 && holeHeight / d > 0.49
                       && holeHeight / d < 1.01 && (crossing || meanHoleWidth > 3) && risingShare < 0.4
                       && holeWidth / d > 0.24 && holeWidth / d < 0.91 && w / d > (crossing ? 1.3 : 1.33) - 0.01
                       && w / d < 2.51 && h / d > 0.49 && h / d < 1.51;
    CShapeMoments moments(*bitmap);
    moments.Compute(b.left, b.top, b.right, b.bottom);
    const double I1 = moments.Invariant1(), I2 = moments.Invariant2();
    if (!shape)
        return 0;
    // With a line through the head, an I2 from 0.205 up to 0.23 passes only if the group already
    // holds a head: 0.21 is refused for the first and accepted for the second.
    const bool moment =
        crossing ? (I1 > 0.24 && I1 < 0.37 && ((I2 > 0.06 && I2 < 0.205) || (I2 > 0.2 && I2 < 0.23 && group.count > 0)))
                 : (I1 > 0.31 && I1 < 0.422 && I2 > 0.02 && I2 < 0.236);
    if (!moment || CheckLedgers(b) != 1)
        return 0;
    ++acceptedHeads;
    const double n = acceptedHeads;
    // Running means over the heads this object has accepted, not per box: widths 30 and 34 give 15
    // + 17 = 32. RefineBox uses the width for narrow boxes.
    meanHeadHeight = (n - 1) / n * meanHeadHeight + h / n;
    meanHeadWidth = (n - 1) / n * meanHeadWidth + w / n;
    return 1;
}
