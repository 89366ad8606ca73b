// The horizontal ink of a drawn one-glyph music run, placed as the device
// places it: the advance box aligned at the run's point.
#pragma once

#include <algorithm>

#include "layout/MusicGlyphShapes.h"
#include "layout/RecordingDeviceContext.h"

struct GlyphInkSpan {
    double left;
    double right;
};

inline GlyphInkSpan GlyphInkOf(const RecordedPrimitive& p, const MusicGlyphShape& shape)
{
    const double space = p.font.height / CMusicGlyphShapes::kCellHeight;
    const QRectF box = shape.path.boundingRect();
    const double width = std::max(shape.advance, box.right()) * space;
    double origin = p.At().x;
    if ((p.align & kAlignCentre) == kAlignCentre)
        origin -= width / 2;
    else if (p.align & kAlignRight)
        origin -= width;
    return {origin + box.left() * space, origin + box.right() * space};
}
