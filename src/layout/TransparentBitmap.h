#pragma once
// Drawing a bitmap with one colour left out: the scanned page image under
// the recognised score, and the views' own images.

#include <cstdint>

using COLORREF = uint32_t;

class QImage;
class QPainter;

// Draws the width x height part of the bitmap that starts at (sourceX,
// sourceY) unscaled at (x, y), leaving out every pixel of the transparent
// colour (0x00BBGGRR) so that what lies below shows through. Parts outside
// the bitmap draw nothing; the bitmap itself is not changed.
void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y, int width, int height,
                           COLORREF transparent, int sourceX, int sourceY);
