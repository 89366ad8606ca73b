/*
 * Measures, converts and joins rectangles whose right and bottom edges lie one past the last
 * pixel, and reads the stave spacing for the localisers.
 */
#pragma once
// Rectangle and stave helpers shared by the localisers.

#include <algorithm>
#include <cstdint>

#include "recognition/engine/Geometry.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/StaveParams.h"

inline int Width(const LTRBRect& r)
{
    return r.right - r.left;
}
inline int Height(const LTRBRect& r)
{
    return r.bottom - r.top;
}

inline XYWHRect Box(const LTRBRect& r)
{
    return LTRBToXYWH(r);
}
inline LTRBRect Edges(const XYWHRect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
inline LTRBRect Union(const LTRBRect& a, const LTRBRect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

inline ShortRect ToShort(const LTRBRect& r)
{
    // Values beyond 16 bits stick at the end of the range instead of wrapping: 40000 becomes
    // 32767.
    const auto c = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    return {c(r.left), c(r.top), c(r.right), c(r.bottom)};
}

inline int Spacing(const CStaveParams& params)
{
    // A result of 0 stands for a missing stave, so test it before dividing.
    return params.stave ? params.stave->spacing : 0;
}
