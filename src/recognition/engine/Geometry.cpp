/*
 * Does the integer arithmetic on rectangles and line segments, and the rounding that the feature
 * vector uses. Rectangles come as position with size or as edges, where the far edge lies one past
 * the last pixel, so converting is plain addition or subtraction. Segment tests run through
 * SegmentsIntersect, which orders the ends, rejects segments that are clearly apart and hands the
 * rest to a routine for parallel, vertical or sloped pairs. Nothing is kept between calls.
 */
#include "recognition/engine/Geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

LTRBRect XYWHToLTRB(const XYWHRect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

XYWHRect LTRBToXYWH(const LTRBRect& r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void LTRBToXYWH(const LTRBRect& r, XYWHRect& out)
{
    out = LTRBToXYWH(r);
}

void SetRect(LTRBRect& out, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    out = {left, top, right, bottom};
}

void XYWHToRECT(const XYWHRect& r, LTRBRect& out)
{
    SetRect(out, r.x, r.y, r.x + r.width, r.y + r.height);
}

ShortRect XYWHToShortRect(const XYWHRect& r)
{
    // The far edges are added in 32 bits and then cut: an edge of 40000 becomes 40000 - 65536 =
    // -25536.
    return {static_cast<int16_t>(r.x), static_cast<int16_t>(r.y), static_cast<int16_t>(r.x + r.width),
            static_cast<int16_t>(r.y + r.height)};
}

namespace {

// Length of the common part of [aStart, aStart + aLength) and [bStart, bStart + bLength).
int32_t RangeOverlap(int32_t aStart, int32_t aLength, int32_t bStart, int32_t bLength)
{
    const int32_t start = std::max(aStart, bStart);
    const int32_t end = std::min(aStart + aLength, bStart + bLength);
    // Ranges that lie apart give a negative difference, which is raised to 0. Start 0 with length
    // 10 and start 6 with length 6 share 10 - 6 = 4.
    return std::max(0, end - start);
}

// Rows (or columns) strictly between two ranges given by start and length, plus one.
int32_t RangeGap(int32_t aStart, int32_t aLength, int32_t bStart, int32_t bLength)
{
    // Works on the last covered positions, so touching ranges give 1 and overlapping ones 0: rows
    // 0 to 9 against a range from row 13 give 13 - 9 = 4.
    const int32_t aLast = aStart + aLength - 1;
    const int32_t bLast = bStart + bLength - 1;
    if (bLast < aStart)
        return aStart - bLast;
    if (aLast < bStart)
        return bStart - aLast;
    return 0;
}

} // namespace

int32_t RectOverlapWidth(const XYWHRect& a, const XYWHRect& b)
{
    return RangeOverlap(a.x, a.width, b.x, b.width);
}

int32_t RectOverlapHeight(const XYWHRect& a, const XYWHRect& b)
{
    return RangeOverlap(a.y, a.height, b.y, b.height);
}

int32_t RectOverlapArea(const XYWHRect& a, const XYWHRect& b)
{
    // Both lengths are at least 0, so the product is 0 as soon as the rectangles miss each other
    // along one axis.
    return RectOverlapHeight(a, b) * RectOverlapWidth(a, b);
}

bool MostlyOverlaps(const XYWHRect& a, const XYWHRect& b)
{
    // Either rectangle may meet the 40 %, so a 10 x 10 box inside a 100 x 100 one passes with 1000
    // >= 400. Without the test for overlap > 0, an empty rectangle would pass as 0 >= 0.
    const int64_t overlap = RectOverlapArea(a, b);
    return overlap > 0
           && (overlap * 10 >= 4 * int64_t(a.width) * a.height || overlap * 10 >= 4 * int64_t(b.width) * b.height);
}

int32_t RectVerticalGap(const XYWHRect& a, const XYWHRect& b)
{
    return RangeGap(a.y, a.height, b.y, b.height);
}

int32_t RectHorizontalGap(const XYWHRect& a, const XYWHRect& b)
{
    return RangeGap(a.x, a.width, b.x, b.width);
}

XYWHRect UnionXYWH(const XYWHRect& a, const XYWHRect& b)
{
    XYWHRect u;
    u.x = std::min(a.x, b.x);
    u.y = std::min(a.y, b.y);
    // Far edge minus the near edge found above, so x and y must be set first. {0, 0, 4, 4} and
    // {10, 2, 3, 3} give {0, 0, 13, 5}.
    u.width = std::max(a.x + a.width, b.x + b.width) - u.x;
    u.height = std::max(a.y + a.height, b.y + b.height) - u.y;
    return u;
}

bool XYWHContains(const XYWHRect& r, const XYWHRect& o)
{
    return o.x >= r.x && o.x + o.width <= r.x + r.width && o.y >= r.y && o.y + o.height <= r.y + r.height;
}

void CLineSegment::Set(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t rows)
{
    x0 = fromX;
    y0 = fromY;
    x1 = toX;
    y1 = toY;
    thickness = rows;
}

void CLineSegment::FromRect(const LTRBRect& ends, int32_t rows)
{
    Set(ends.left, ends.top, ends.right, ends.bottom, rows);
}

// Expects x0 not to exceed x1, while y0 and y1 may come in either order. Ends at rows 5 and 7 with
// thickness 3 cover rows 5 to 9, a height of 7 + 3 - 5 = 5.
XYWHRect CLineSegment::GetBounds() const
{
    const int32_t top = std::min(y0, y1);
    return {x0, top, x1 - x0 + 1, std::max(y0, y1) + thickness - top};
}

namespace {

// A segment's ends ordered left to right, widened to 64 bits for products that would overflow 32.
// Whole points are swapped, which keeps the slope; y stays unordered, hence Top and Bottom.
struct Ends {
    int64_t x0, y0, x1, y1;

    explicit Ends(const CLineSegment& s) : x0(s.x0), y0(s.y0), x1(s.x1), y1(s.y1)
    {
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
    }
    int64_t Top() const { return std::min(y0, y1); }
    int64_t Bottom() const { return std::max(y0, y1); }
    int64_t Dx() const { return x1 - x0; }
    int64_t Dy() const { return y1 - y0; }
    bool Vertical() const { return x0 == x1; }
};

bool ParallelMeet(const Ends& a, const Ends& b)
{
    if (a.Vertical()) {
        const auto within = [&](int64_t y) { return y >= b.Top() && y <= b.Bottom(); };
        return within(a.y0) || within(a.y1);
    }
    // Compares the direction between the two midpoints, in doubled coordinates to avoid halves,
    // with a's slope. For (0,0)-(4,2) and (2,1)-(6,3) both sides are 8, so they share a line.
    if (a.Dy() * (b.x0 + b.x1 - a.x0 - a.x1) != a.Dx() * (b.y0 + b.y1 - a.y0 - a.y1))
        return false; // not on one line
    return !(a.x0 < b.x0 && b.x1 < a.x1);
}

bool SlopedMeet(const Ends& a, const Ends& b, PixelPoint* meeting)
{
    // Neither segment is vertical here, so both divisions have a non-zero divisor. Each line is
    // taken as y = c + s * x, with c derived from the midpoint.
    const float sA = static_cast<float>(a.Dy()) / static_cast<float>(a.Dx());
    const float cA = (static_cast<float>(a.y0 + a.y1) - static_cast<float>(a.x0 + a.x1) * sA) * 0.5f;
    const float sB = static_cast<float>(b.Dy()) / static_cast<float>(b.Dx());
    const float cB = (static_cast<float>(b.y0 + b.y1) - static_cast<float>(b.x0 + b.x1) * sB) * 0.5f;
    if (sA == sB)
        return false; // slopes that differ only beyond single precision
    // The meeting point is cut to whole pixels: (0,0)-(10,10) and (0,9)-(9,0) cross at 4.5 and
    // report (4,4). Only x is checked against the ends, because on a sloped line x also fixes y.
    const float x = std::trunc((cB - cA) / (sA - sB));
    if (!(x >= static_cast<float>(a.x0) && x <= static_cast<float>(a.x1) && x >= static_cast<float>(b.x0)
          && x <= static_cast<float>(b.x1)))
        return false;
    if (meeting)
        *meeting = {static_cast<int32_t>(x), static_cast<int32_t>(std::trunc(cA + sA * x))};
    return true;
}

bool VerticalMeet(const Ends& vertical, const Ends& other, PixelPoint* meeting)
{
    const int64_t xv = vertical.x0;
    // Height of the other line at column xv, worked out from its doubled midpoint. For xv = 4 and
    // (0,0)-(10,5) it is (-2 * 5 / 10 + 5) / 2 = 2. The other's Dx is not zero, since two
    // verticals count as parallel, and the caller has already checked that xv lies within its x
    // range.
    const int64_t y = ((2 * xv - other.x0 - other.x1) * other.Dy() / other.Dx() + other.y0 + other.y1) / 2;
    if (y < vertical.Top() || y > vertical.Bottom())
        return false;
    if (meeting)
        *meeting = {static_cast<int32_t>(xv), static_cast<int32_t>(y)};
    return true;
}

} // namespace

bool SegmentsIntersect(const CLineSegment& segmentA, const CLineSegment& segmentB, bool* parallel, PixelPoint* meeting)
{
    const Ends a(segmentA);
    const Ends b(segmentB);
    // These early returns leave parallel and meeting untouched, so a caller reading them after a
    // false result must have set them beforehand.
    if (a.x1 < b.x0 || b.x1 < a.x0)
        return false;
    if (a.Bottom() < b.Top() || b.Bottom() < a.Top())
        return false;

    // Slopes are compared by cross-multiplying, which is exact and needs no division for vertical
    // segments. Parallel pairs never write meeting.
    if (b.Dx() * a.Dy() == b.Dy() * a.Dx()) {
        if (parallel)
            *parallel = true;
        return ParallelMeet(a, b);
    }
    if (parallel)
        *parallel = false;
    if (a.Vertical())
        return VerticalMeet(a, b, meeting);
    if (b.Vertical())
        return VerticalMeet(b, a, meeting);
    return SlopedMeet(a, b, meeting);
}

// The sides run along the last covered pixels, so {10, 10, 5, 5} has its right side at column 14.
// A segment wholly inside touches no side and gives false. Thickness plays no part.
bool RectIntersectsSegment(const XYWHRect& r, const CLineSegment& segment)
{
    const int32_t right = RightEdge(r);
    const int32_t bottom = BottomEdge(r);
    CLineSegment side;
    side.Set(r.x, r.y, right, r.y, 0);
    if (SegmentsIntersect(segment, side))
        return true;
    side.Set(r.x, bottom, right, bottom, 0);
    if (SegmentsIntersect(segment, side))
        return true;
    side.Set(right, r.y, right, bottom, 0);
    if (SegmentsIntersect(segment, side))
        return true;
    side.Set(r.x, r.y, r.x, bottom, 0);
    return SegmentsIntersect(segment, side);
}

void UnionXYWH(XYWHRect& out, const XYWHRect& a, const XYWHRect& b)
{
    // out is cleared before a and b are read, so it must be neither of them; UnionXYWHInPlace
    // serves that case.
    out = XYWHRect{};
    out = UnionXYWH(a, b);
}

void UnionXYWHInPlace(XYWHRect& r, const XYWHRect& other)
{
    r = UnionXYWH(r, other);
}

bool IntersectsXYWH(const XYWHRect& a, const XYWHRect& b)
{
    // The strict comparison also means that an empty rectangle intersects nothing, even when it
    // lies inside the other.
    return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width)
           && std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
}

bool IsEmptyXYWH(const XYWHRect& r)
{
    return r.width == 0 || r.height == 0;
}

bool ShortRectToRECT(LTRBRect& out, const ShortRect& r)
{
    SetRect(out, r.left, r.top, r.right, r.bottom);
    return true;
}

ShortRect& RECTToShortRect(ShortRect& out, const LTRBRect& r)
{
    out.left = int16_t(r.left);
    out.top = int16_t(r.top);
    out.right = int16_t(r.right);
    out.bottom = int16_t(r.bottom);
    return out;
}

int32_t RoundFeatureValue(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Rounds in two steps, first on the second decimal, then on the first, each carrying only when
    // the digit exceeds 5. 2.57 becomes 257, then 267, 26.7, 36.7 and at last 3; 2.54 has 5 as its
    // first decimal and stays 2.
    double p = value * 100.0;
    if (std::fmod(std::trunc(p), 10.0) > 5.0)
        p += 10.0;
    double q = p / 10.0;
    if (std::fmod(std::trunc(q), 10.0) > 5.0)
        q += 10.0;
    const double result = std::trunc(q / 10.0);
    // Clamped first, because converting a double outside the int32_t range is undefined.
    return static_cast<int32_t>(std::clamp(result, double(INT32_MIN), double(INT32_MAX)));
}
