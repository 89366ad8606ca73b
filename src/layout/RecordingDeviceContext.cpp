// The recording device context of the tests.

#include "layout/RecordingDeviceContext.h"

#include <QImage>

CRecordingDeviceContext::CRecordingDeviceContext() = default;
CRecordingDeviceContext::~CRecordingDeviceContext() = default;

// The entries are copied, so the result stays valid after Clear or further drawing.
std::vector<RecordedPrimitive> CRecordingDeviceContext::OfKind(RecordedPrimitive::Kind kind) const
{
    std::vector<RecordedPrimitive> found;
    for (const RecordedPrimitive& p : m_log)
        if (p.kind == kind)
            found.push_back(p);
    return found;
}

std::vector<int> CRecordingDeviceContext::GlyphsDrawn() const
{
    std::vector<int> glyphs;
    // Runs are appended whole, so entries that only stand for a space in a run are listed too.
    for (const RecordedPrimitive& p : m_log)
        if (p.kind == RecordedPrimitive::Glyphs)
            glyphs.insert(glyphs.end(), p.glyphs.begin(), p.glyphs.end());
    return glyphs;
}

std::unique_ptr<CDeviceFont> CRecordingDeviceContext::CreateFont(const FontSpec& spec)
{
    // Clear empties the log but leaves this count running.
    ++m_fontsCreated;
    return std::make_unique<CDeviceFont>(spec);
}

void CRecordingDeviceContext::SelectFont(const CDeviceFont* font)
{
    // Null goes back to a default spec, which later primitives are stamped with and the default
    // metrics are computed from.
    m_font = font ? font->Spec() : FontSpec{};
}

// Stamps a new entry with the current state; the caller then fills in the fields of its kind. The
// reference points into m_log, so it must not be used after another Add or a Clear, which may move
// or destroy the entry.
RecordedPrimitive& CRecordingDeviceContext::Add(RecordedPrimitive::Kind kind)
{
    RecordedPrimitive& p = m_log.emplace_back();
    p.kind = kind;
    p.pen = m_pen;
    p.brush = m_brush;
    p.textColour = m_textColour;
    p.rop2 = m_rop2;
    p.align = m_align;
    p.font = m_font;
    return p;
}

void CRecordingDeviceContext::SetClipRects(const std::vector<DeviceRect>& rects)
{
    // Clip changes are logged in sequence with the drawing. Other entries do not carry the clip,
    // so it has to be read from the order of the log.
    Add(RecordedPrimitive::Clip).clip = rects;
}

void CRecordingDeviceContext::ClearClip()
{
    Add(RecordedPrimitive::ClearClip);
}

void CRecordingDeviceContext::FillRect(const DeviceRect& rect)
{
    Add(RecordedPrimitive::FillRect).rect = rect;
}

void CRecordingDeviceContext::Polygon(const std::vector<DevicePoint>& points)
{
    Add(RecordedPrimitive::Polygon).points = points;
}

void CRecordingDeviceContext::Polyline(const std::vector<DevicePoint>& points)
{
    Add(RecordedPrimitive::Polyline).points = points;
}

void CRecordingDeviceContext::DrawGlyphs(DevicePoint at, const std::vector<int>& glyphs)
{
    RecordedPrimitive& p = Add(RecordedPrimitive::Glyphs);
    // The point is logged as given; alignment is not applied to it but recorded beside it.
    p.points = {at};
    p.glyphs = glyphs;
}

void CRecordingDeviceContext::DrawText(DevicePoint at, const std::string& text)
{
    RecordedPrimitive& p = Add(RecordedPrimitive::Text);
    p.points = {at};
    p.text = text;
}

void CRecordingDeviceContext::Ellipse(const DeviceRect& rect)
{
    Add(RecordedPrimitive::Ellipse).rect = rect;
}

void CRecordingDeviceContext::InvertRegion(const std::vector<DeviceRect>& region, COLORREF colour)
{
    RecordedPrimitive& p = Add(RecordedPrimitive::Invert);
    p.clip = region;
    p.colour = colour;
}

void CRecordingDeviceContext::DrawTransparentImage(const DeviceRect& target, const QImage& image,
                                                   DevicePoint source, COLORREF transparent)
{
    RecordedPrimitive& p = Add(RecordedPrimitive::Image);
    p.rect = target;
    p.source = source;
    p.colour = transparent;
    // Only the image's size is kept, not its pixels.
    p.imageWidth = image.width();
    p.imageHeight = image.height();
}

GlyphMetrics CRecordingDeviceContext::MeasureGlyph(int glyph)
{
    // Metrics set by a test win whatever font is selected.
    if (auto it = m_glyphMetrics.find(glyph); it != m_glyphMetrics.end())
        return it->second;
    // A glyph a quarter of the cell wide and high, its ink on the baseline.
    const int quarter = m_font.height / 4;
    // At a font height of 40 this is a 10 by 10 box with advance 10; originY equals the height, so
    // the ink's bottom sits on the baseline.
    return GlyphMetrics{quarter, quarter, 0, quarter, quarter};
}

TextExtent CRecordingDeviceContext::MeasureText(const std::string& text)
{
    int characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. At height 25, "né" is
    // three bytes but two characters, so 2 * 12 = 24 wide.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++characters;
    return TextExtent{characters * (m_font.height / 2), m_font.height};
}
