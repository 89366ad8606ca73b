/*
 * Sizes the list of alternatives, a negative count becoming zero before the unsigned cast, and
 * copies a rectangle into the four fields.
 */
#include "recognition/engine/SymbolData.h"

#include <algorithm>

namespace tessel {

ComplexSymbolData::ComplexSymbolData(const XYWHRect& rect, int alternatives)
    : m_alternatives(static_cast<std::size_t>(std::max(alternatives, 0)))
{
    SetRect(rect);
}

void ComplexSymbolData::SetRect(const XYWHRect& rect)
{
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
}

} // namespace tessel
