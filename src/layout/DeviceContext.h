#pragma once
// The device context the score painter draws on: the small set of drawing
// state and primitives the painter needs. The program draws through a
// QPainter (QtDeviceContext.h); tests draw into a recorder
// (RecordingDeviceContext.h) and check the primitives it logged.
//
// Coordinates are device units, y growing downward. Colours are 0x00BBGGRR.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using COLORREF = uint32_t;

class QImage;

struct DevicePoint {
    int x = 0;
    int y = 0;
    bool operator==(const DevicePoint&) const = default;
};

// Right and bottom are exclusive, as with a device rectangle.
struct DeviceRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const DeviceRect&) const = default;
};

enum class PenStyle : uint8_t { Solid, Dash, Null, Dot };

struct PenSpec {
    COLORREF colour = 0;
    int width = 0; // 0 draws one device unit wide
    PenStyle style = PenStyle::Solid;
    bool operator==(const PenSpec&) const = default;
};

// Raster operations of the pen (the binary raster codes).
constexpr int kRop2CopyPen = 13;
constexpr int kRop2XorPen = 7;
constexpr int kRop2NotXorPen = 10;

// Text alignment: a horizontal and a vertical choice combined.
constexpr unsigned kAlignLeft = 0;
constexpr unsigned kAlignRight = 2;
constexpr unsigned kAlignCentre = 6;
constexpr unsigned kAlignTop = 0;
constexpr unsigned kAlignBottom = 8;
constexpr unsigned kAlignBaseline = 24;
constexpr unsigned kAlignBaselineLeft = kAlignBaseline | kAlignLeft;     // 24
constexpr unsigned kAlignBaselineRight = kAlignBaseline | kAlignRight;   // 26
constexpr unsigned kAlignBaselineCentre = kAlignBaseline | kAlignCentre; // 30
constexpr unsigned kAlignTopCentre = kAlignTop | kAlignCentre;           // 6
constexpr unsigned kAlignTopLeft = kAlignTop | kAlignLeft;               // 0
constexpr unsigned kAlignBottomLeft = kAlignBottom | kAlignLeft;         // 8
constexpr unsigned kAlignBottomCentre = kAlignBottom | kAlignCentre;     // 14

constexpr int kFontWeightNormal = 400;
constexpr int kFontWeightBold = 700;

// A font as the drawer asks for it. `music` marks the music font, whose
// characters are glyph indices (MusicGlyphs.h) rather than text.
struct FontSpec {
    std::string face;
    int height = 0; // cell height, device units
    int width = 0;  // average character width, 0 for the face's own
    int weight = kFontWeightNormal;
    bool italic = false;
    bool underline = false;
    bool music = false;
    // The height is the character (em) height instead, as a text style gives it.
    bool characterHeight = false;
    bool operator==(const FontSpec&) const = default;
};

// A font made by one device context for itself.
class CDeviceFont {
public:
    explicit CDeviceFont(FontSpec spec) : m_spec(std::move(spec)) {}
    virtual ~CDeviceFont() = default;
    const FontSpec& Spec() const { return m_spec; }

private:
    FontSpec m_spec;
};

// Outline metrics of one glyph of the selected font: the ink box and where
// it lies from the pen point (originY is the ink top above the baseline),
// and the distance to the next pen point.
struct GlyphMetrics {
    int blackBoxWidth = 0;
    int blackBoxHeight = 0;
    int originX = 0;
    int originY = 0;
    int advance = 0;
};

struct TextExtent {
    int width = 0;
    int height = 0;
};

// A space in a run of music glyphs.
constexpr int kGlyphRunSpace = -1;

class IDeviceContext {
public:
    virtual ~IDeviceContext() = default;

    // ---- state; the painter keeps the stacks, the context only the current value
    virtual void SetPen(const PenSpec& pen) = 0;
    virtual void SetBrush(COLORREF colour) = 0;
    virtual void SetTextColour(COLORREF colour) = 0;
    virtual void SetRop2(int mode) = 0;
    virtual void SetTextAlign(unsigned align) = 0;
    virtual void SetTransparentBackground() = 0;
    // Null when the face cannot be made; the caller then draws with no font.
    virtual std::unique_ptr<CDeviceFont> CreateFont(const FontSpec& spec) = 0;
    // The context keeps what it needs of the font; the caller may destroy it
    // afterwards. Null selects no font (nothing is drawn as text).
    virtual void SelectFont(const CDeviceFont* font) = 0;
    // Drawing is limited to the union of the rectangles (none: nothing
    // draws) until ClearClip.
    virtual void SetClipRects(const std::vector<DeviceRect>& rects) = 0;
    virtual void ClearClip() = 0;

    // ---- primitives
    // The rectangle filled with the brush, no outline.
    virtual void FillRect(const DeviceRect& rect) = 0;
    // Outlined with the pen and filled with the brush.
    virtual void Polygon(const std::vector<DevicePoint>& points) = 0;
    // From the first point to the last with the pen; the last point is not drawn.
    virtual void Polyline(const std::vector<DevicePoint>& points) = 0;
    // Music glyphs of the selected music font, placed by the text alignment.
    virtual void DrawGlyphs(DevicePoint at, const std::vector<int>& glyphs) = 0;
    // UTF-8 text in the selected font, placed by the text alignment.
    virtual void DrawText(DevicePoint at, const std::string& text) = 0;
    // The ellipse inside the rectangle, outlined with the pen and filled with the brush.
    virtual void Ellipse(const DeviceRect& rect) = 0;
    // Exclusive-or of the colour over the region (disjoint rectangles):
    // the same call again restores what was there. Left out where the
    // target has no raster operations.
    virtual void InvertRegion(const std::vector<DeviceRect>& region, COLORREF colour) = 0;
    // The part of the image from `source` on, as large as `target`, drawn
    // unscaled at the target's corner, leaving out pixels of the
    // transparent colour. The image is not changed.
    virtual void DrawTransparentImage(const DeviceRect& target, const QImage& image, DevicePoint source,
                                      COLORREF transparent) = 0;

    // ---- metrics of the selected font
    // A glyph index of the music font, or a character of a text font.
    virtual GlyphMetrics MeasureGlyph(int glyph) = 0;
    virtual TextExtent MeasureText(const std::string& text) = 0;
};
