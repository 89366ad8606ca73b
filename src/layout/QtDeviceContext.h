#pragma once
// The device context of the program: draws on a QPainter (a widget, an
// image or a printer). Music glyphs come from the music glyph outlines;
// text faces are resolved by fontconfig ("Times New Roman" and "Arial" to
// their metric-compatible Liberation faces). Exclusive-or modes draw
// without antialiasing, so that drawing a mark twice restores every pixel;
// on a target without raster operations (a printer) they draw nothing.

#include <memory>

#include <QColor>
#include <QFont>

#include "layout/DeviceContext.h"

class CMusicGlyphShapes;
class QPainter;

class CQtDeviceContext final : public IDeviceContext {
public:
    // `shapes` may be null: music glyphs then draw nothing.
    CQtDeviceContext(QPainter& painter, std::shared_ptr<const CMusicGlyphShapes> shapes);
    ~CQtDeviceContext() override;

    void SetPen(const PenSpec& pen) override;
    void SetBrush(COLORREF colour) override;
    void SetTextColour(COLORREF colour) override;
    void SetRop2(int mode) override;
    void SetTextAlign(unsigned align) override { m_align = align; }
    void SetTransparentBackground() override;
    std::unique_ptr<CDeviceFont> CreateFont(const FontSpec& spec) override;
    void SelectFont(const CDeviceFont* font) override;
    void SetClipRects(const std::vector<DeviceRect>& rects) override;
    void ClearClip() override;

    void FillRect(const DeviceRect& rect) override;
    void Polygon(const std::vector<DevicePoint>& points) override;
    void Polyline(const std::vector<DevicePoint>& points) override;
    void DrawGlyphs(DevicePoint at, const std::vector<int>& glyphs) override;
    void DrawText(DevicePoint at, const std::string& text) override;
    void Ellipse(const DeviceRect& rect) override;
    void InvertRegion(const std::vector<DeviceRect>& region, COLORREF colour) override;
    void DrawTransparentImage(const DeviceRect& target, const QImage& image, DevicePoint source,
                              COLORREF transparent) override;

    GlyphMetrics MeasureGlyph(int glyph) override;
    TextExtent MeasureText(const std::string& text) override;

private:
    // The staff space of the selected music font, in device units.
    double MusicSpace() const;

    QPainter& m_painter;
    std::shared_ptr<const CMusicGlyphShapes> m_shapes;
    QColor m_brush;
    QColor m_textColour;
    unsigned m_align = 0;
    bool m_fontSelected = false;
    FontSpec m_fontSpec;
    QFont m_font;
    // The antialiasing in force before an exclusive-or mode switched it off.
    bool m_antialiasBeforeXor = false;
    bool m_xor = false;
    // An exclusive-or mode was asked for on a target without raster operations.
    bool m_marksLeftOut = false;
};
