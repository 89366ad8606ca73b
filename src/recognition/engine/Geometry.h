#pragma once
// Pixel rectangles, thick line segments and the rounding of measured values,
// shared by the engine and the localisers.
// Pure functions without state.

#include <cstdint>

// A rectangle covering columns x .. x + width - 1 and rows y .. y + height - 1.
struct XYWHRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const XYWHRect&, const XYWHRect&) = default;
};

// Edge rectangle: right and bottom lie one past the last column and row.
// It also stands where the platform's RECT is asked for.
struct LTRBRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    friend bool operator==(const LTRBRect&, const LTRBRect&) = default;
};

// The same four edges as 16-bit values.
struct ShortRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;

    friend bool operator==(const ShortRect&, const ShortRect&) = default;
};

struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// Last covered column and row.
inline int32_t RightEdge(const XYWHRect& r)
{
    return r.x + r.width - 1;
}
inline int32_t BottomEdge(const XYWHRect& r)
{
    return r.y + r.height - 1;
}

LTRBRect XYWHToLTRB(const XYWHRect& r);
XYWHRect LTRBToXYWH(const LTRBRect& r);
void LTRBToXYWH(const LTRBRect& r, XYWHRect& out);
void SetRect(LTRBRect& out, int32_t left, int32_t top, int32_t right, int32_t bottom);
void XYWHToRECT(const XYWHRect& r, LTRBRect& out);
ShortRect XYWHToShortRect(const XYWHRect& r);

int32_t RectOverlapWidth(const XYWHRect& a, const XYWHRect& b);
int32_t RectOverlapHeight(const XYWHRect& a, const XYWHRect& b);
int32_t RectOverlapArea(const XYWHRect& a, const XYWHRect& b);
// The overlap covers at least 40 % of either rectangle.
bool MostlyOverlaps(const XYWHRect& a, const XYWHRect& b);
int32_t RectVerticalGap(const XYWHRect& a, const XYWHRect& b);
int32_t RectHorizontalGap(const XYWHRect& a, const XYWHRect& b);

// Bounding rectangle of both.
XYWHRect UnionXYWH(const XYWHRect& a, const XYWHRect& b);
// The output form: out is cleared, then set to the bounding rectangle. An empty
// rectangle still widens the union to its position.
void UnionXYWH(XYWHRect& out, const XYWHRect& a, const XYWHRect& b);
void UnionXYWHInPlace(XYWHRect& r, const XYWHRect& other);
// Overlap with positive area: an edge shared is no overlap.
bool IntersectsXYWH(const XYWHRect& a, const XYWHRect& b);
bool IsEmptyXYWH(const XYWHRect& r);
// 16-bit and 32-bit edge rectangles; the 32-bit values are cut to 16 bits.
bool ShortRectToRECT(LTRBRect& out, const ShortRect& r);
ShortRect& RECTToShortRect(ShortRect& out, const LTRBRect& r);
// True when o lies inside r, edges included.
bool XYWHContains(const XYWHRect& r, const XYWHRect& o);

// A line from (x0, y0) to (x1, y1), thickness rows thick downwards.
class CLineSegment {
public:
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t thickness = 0;

    void Set(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t rows);
    // Ends from the four values of an edge record (left, top, right, bottom).
    void FromRect(const LTRBRect& ends, int32_t rows);
    XYWHRect GetBounds() const;
};

// Whether the centre lines of a and b meet. parallel (optional) is set when they
// are parallel, cleared otherwise; meeting (optional) gets the meeting point of
// segments that are not parallel.
bool SegmentsIntersect(const CLineSegment& a, const CLineSegment& b, bool* parallel = nullptr,
                       PixelPoint* meeting = nullptr);
// Whether the segment crosses one of the rectangle's four sides.
bool RectIntersectsSegment(const XYWHRect& r, const CLineSegment& segment);

// Integer part, plus 1 from a fraction of 0.56 on; negative values cut toward zero.
int32_t RoundFeatureValue(double value);
