#pragma once
// A device context that draws nothing and logs every primitive with the
// state it was drawn in, so that tests can check what a symbol drew.
// Metrics are fixed fractions of the font height unless a test sets them;
// a text is half the font height wide per character (not per byte).

#include <map>
#include <string>
#include <vector>

#include "layout/DeviceContext.h"

struct RecordedPrimitive {
    enum Kind { FillRect, Polygon, Polyline, Glyphs, Text, Clip, ClearClip, Ellipse, Invert, Image };
    Kind kind = FillRect;
    DeviceRect rect;                 // FillRect, Ellipse, the target of Image
    std::vector<DevicePoint> points; // Polygon, Polyline; the point of Glyphs and Text
    std::vector<int> glyphs;         // Glyphs
    std::string text;                // Text
    std::vector<DeviceRect> clip;    // Clip; the region of Invert
    COLORREF colour = 0;             // Invert; the transparent colour of Image
    DevicePoint source;              // Image: the source corner
    int imageWidth = 0;              // Image: the whole image's size
    int imageHeight = 0;
    // State at the time of drawing.
    PenSpec pen;
    COLORREF brush = 0;
    COLORREF textColour = 0;
    int rop2 = kRop2CopyPen;
    unsigned align = 0;
    FontSpec font; // empty face when no font was selected

    DevicePoint At() const { return points.empty() ? DevicePoint{} : points.front(); }
};

class CRecordingDeviceContext final : public IDeviceContext {
public:
    CRecordingDeviceContext();
    ~CRecordingDeviceContext() override;

    const std::vector<RecordedPrimitive>& Primitives() const { return m_log; }
    void Clear() { m_log.clear(); }
    // The primitives of one kind, in order.
    std::vector<RecordedPrimitive> OfKind(RecordedPrimitive::Kind kind) const;
    // Every glyph drawn, in order, runs flattened.
    std::vector<int> GlyphsDrawn() const;
    int FontsCreated() const { return m_fontsCreated; }
    bool TransparentBackground() const { return m_transparent; }
    const PenSpec& Pen() const { return m_pen; }
    COLORREF Brush() const { return m_brush; }
    COLORREF TextColourNow() const { return m_textColour; }
    int Rop2() const { return m_rop2; }

    // Metrics answered for a glyph of the music font, in place of the defaults.
    void SetGlyphMetrics(int glyph, const GlyphMetrics& metrics) { m_glyphMetrics[glyph] = metrics; }

    void SetPen(const PenSpec& pen) override { m_pen = pen; }
    void SetBrush(COLORREF colour) override { m_brush = colour; }
    void SetTextColour(COLORREF colour) override { m_textColour = colour; }
    void SetRop2(int mode) override { m_rop2 = mode; }
    void SetTextAlign(unsigned align) override { m_align = align; }
    void SetTransparentBackground() override { m_transparent = true; }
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
    RecordedPrimitive& Add(RecordedPrimitive::Kind kind);

    std::vector<RecordedPrimitive> m_log;
    std::map<int, GlyphMetrics> m_glyphMetrics;
    PenSpec m_pen;
    COLORREF m_brush = 0xFFFFFF;
    COLORREF m_textColour = 0;
    int m_rop2 = kRop2CopyPen;
    unsigned m_align = 0;
    bool m_transparent = false;
    FontSpec m_font;
    int m_fontsCreated = 0;
};
