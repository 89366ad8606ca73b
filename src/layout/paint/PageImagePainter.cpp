/*
 * Draws a framed message in place of a page image. One function draws on a painter that already
 * has a device context; the other wraps a QImage in a context and painter of its own, brackets the
 * drawing with BeginDrawing and EndDrawing, and calls the first. Pens, brushes and text colours
 * are pushed and popped in equal numbers.
 */
#include "layout/paint/PageImagePaint.h"

#include <QImage>
#include <QPainter>

#include "layout/QtDeviceContext.h"
#include "layout/ScorePainter.h"
#include "platform/StringTable.h"
#include "score/PageImages.h"

namespace {

constexpr uint32_t kImageNotFoundText = 46035;
constexpr int kNotFoundMargin = 2;
constexpr int kNotFoundFontHeight = 16;
constexpr const char* kNotFoundFace = "MS Sans Serif";
constexpr COLORREF kBlack = 0x000000;

} // namespace

void PaintMissingPageImage(CScorePainter& painter, const CPageImage& image, int width, int height)
{
    IDeviceContext* dc = painter.GetDC();
    if (!dc)
        return;
    // A fresh device context's pen and brush: the frame outlined black on white.
    painter.PushPen(kBlack, 0, PenStyle::Solid);
    painter.PushBrush(kWhite);
    painter.PushTextColour(kBlack);
    // The far corners lie one pixel inside the size: 200 by 100 reaches 199, 99.
    dc->Polygon({{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}});

    std::unique_ptr<CDeviceFont> font = dc->CreateFont(FontSpec{kNotFoundFace, kNotFoundFontHeight});
    dc->SelectFont(font.get());
    dc->SetTextAlign(kAlignTopLeft);
    dc->SetClipRects({DeviceRect{kNotFoundMargin, kNotFoundMargin, width - kNotFoundMargin, height - kNotFoundMargin}});
    // Pages count from zero, so page 0 is shown as 1.
    const std::string text =
        FormatResString(kImageNotFoundText, {image.Path(), std::to_string(int64_t{image.Page()} + 1)});
    // Lines break only at the text's own line feeds.
    int y = kNotFoundMargin;
    // An empty line only moves y on: "a\n\nb" draws at 2 and 34.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            dc->DrawText({kNotFoundMargin, y}, text.substr(start, end - start));
        y += kNotFoundFontHeight;
        start = end + 1;
    }
    dc->ClearClip();
    // The font is deselected before its owner destroys it on return.
    dc->SelectFont(nullptr);
    painter.PopTextColours(1);
    painter.PopBrushes(1);
    painter.PopPens(1);
}

void DrawMissingPageImage(QImage& canvas, const CPageImage& image)
{
    QPainter qtPainter(&canvas);
    CQtDeviceContext dc(qtPainter, nullptr);
    CScorePainter painter(nullptr);
    painter.BeginDrawing(&dc, true, false);
    PaintMissingPageImage(painter, image, canvas.width(), canvas.height());
    painter.EndDrawing();
}
