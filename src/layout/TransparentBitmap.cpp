// A bitmap drawn with one colour transparent.

#include "layout/TransparentBitmap.h"

#include <QImage>
#include <QPainter>

void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y, int width, int height,
                           COLORREF transparent, int sourceX, int sourceY)
{
    if (width <= 0 || height <= 0 || bitmap.isNull())
        return;
    const QRect wanted(sourceX, sourceY, width, height);
    // Clipping may move the left or top edge; the drawing position below makes up for it.
    const QRect part = wanted.intersected(bitmap.rect());
    if (part.isEmpty())
        return;
    // A copy of the part: the caller's bitmap stays as it is.
    QImage region = bitmap.copy(part).convertToFormat(QImage::Format_ARGB32);
    // COLORREF has red in the low byte and QRgb has blue there, so 0x0000FF becomes qRgb(255, 0,
    // 0).
    const QRgb key = qRgb(transparent & 0xFF, (transparent >> 8) & 0xFF, (transparent >> 16) & 0xFF);
    for (int row = 0; row < region.height(); ++row) {
        auto* pixels = reinterpret_cast<QRgb*>(region.scanLine(row));
        // Alpha is left out of the comparison. A match becomes fully transparent, which SourceOver
        // leaves undrawn.
        for (int column = 0; column < region.width(); ++column)
            if ((pixels[column] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                pixels[column] = 0;
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // With sourceX = -5 the part starts at 0 and is drawn at x + 5.
    painter.drawImage(QPoint(x + part.left() - sourceX, y + part.top() - sourceY), region);
    painter.restore();
}
