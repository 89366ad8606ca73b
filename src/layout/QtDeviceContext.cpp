// The QPainter device context.

#include "layout/QtDeviceContext.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

#include "layout/MusicGlyphShapes.h"
#include "layout/TransparentBitmap.h"

namespace {

// A COLORREF keeps red in its lowest byte, then green, then blue, so 0xFF8000 becomes red 0, green
// 128, blue 255.
QColor ToQColor(COLORREF colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// A text font made for one device: the Qt font sized to the asked cell height.
class CQtFont final : public CDeviceFont {
public:
    // The base keeps the spec and this class adds the Qt font made from it. SelectFont finds it
    // again with a dynamic_cast, which fails for the plain CDeviceFont of a music font.
    CQtFont(const FontSpec& spec, QFont font) : CDeviceFont(spec), m_font(std::move(font)) {}
    const QFont& Font() const { return m_font; }

private:
    QFont m_font;
};

// The face is sized in two passes: the asked height is tried as the em, the resulting cell is
// measured, and the em is scaled by height / cell. A height of 20 that measures 23 gives 20 * 20 /
// 23 = 17.4, so 17 pixels. With characterHeight set the asked height already is the em and the
// second pass is skipped.
QFont MakeTextFont(const FontSpec& spec)
{
    QFont font(QString::fromStdString(spec.face));
    // Qt refuses a pixel size of zero or less, so such heights become 1.
    const int height = std::max(1, spec.height);
    font.setPixelSize(height);
    font.setWeight(spec.weight >= kFontWeightBold ? QFont::Bold : QFont::Normal);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    // A cell height (ascent and descent) becomes the em that fills it.
    const int cell = spec.characterHeight ? 0 : QFontMetrics(font).height();
    if (cell > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * height / cell))));
    // An asked average character width stretches the face.
    if (spec.width > 0) {
        // Measured after the final pixel size is set, since the stretch is a percentage of that
        // size's own width: an asked 6 against an average of 8 gives 75. The clamp keeps to the
        // range setStretch accepts.
        const int average = QFontMetrics(font).averageCharWidth();
        if (average > 0)
            font.setStretch(std::clamp(spec.width * 100 / average, 1, 4000));
    }
    return font;
}

// Where the baseline point of something `width` wide lies for the alignment.
QPointF AlignedOrigin(DevicePoint at, unsigned align, double width, double ascent, double descent)
{
    double x = at.x;
    // Centre is compared as a whole mask and before right, so the test holds even if the two
    // constants share a bit.
    if ((align & kAlignCentre) == kAlignCentre)
        x -= width / 2.0;
    else if (align & kAlignRight)
        x -= width;
    // With neither baseline nor bottom asked, the point is the cell's top. For y 100, ascent 16
    // and descent 4 the baseline lies at 116 for top, 96 for bottom and 100 for baseline.
    double y = at.y;
    if ((align & kAlignBaseline) != kAlignBaseline)
        y += (align & kAlignBottom) ? -descent : ascent;
    return {x, y};
}

} // namespace

// The painter is held by reference and must outlive this object. White and black go into the
// members only; the painter keeps its own pen and brush until SetPen and SetBrush are called.
CQtDeviceContext::CQtDeviceContext(QPainter& painter, std::shared_ptr<const CMusicGlyphShapes> shapes)
    : m_painter(painter), m_shapes(std::move(shapes)), m_brush(Qt::white), m_textColour(Qt::black)
{
}

CQtDeviceContext::~CQtDeviceContext() = default;

void CQtDeviceContext::SetPen(const PenSpec& pen)
{
    if (pen.style == PenStyle::Null) {
        m_painter.setPen(Qt::NoPen);
        return;
    }
    QPen qpen(ToQColor(pen.colour));
    // A Qt pen of width 0 is cosmetic and ignores scaling, so the width is kept at 1 or more.
    qpen.setWidth(std::max(1, pen.width));
    qpen.setStyle(pen.style == PenStyle::Dash  ? Qt::DashLine
                  : pen.style == PenStyle::Dot ? Qt::DotLine
                                               : Qt::SolidLine);
    // Flat caps end a stroke exactly at its end points; Qt's default square cap would lengthen it
    // by half the pen width at both ends.
    qpen.setCapStyle(Qt::FlatCap);
    m_painter.setPen(qpen);
}

void CQtDeviceContext::SetBrush(COLORREF colour)
{
    // The colour is kept twice: FillRect reads the member, while polygons and ellipses are filled
    // with the painter's brush.
    m_brush = ToQColor(colour);
    m_painter.setBrush(m_brush);
}

void CQtDeviceContext::SetTextColour(COLORREF colour)
{
    // Not passed to the painter, whose pen belongs to SetPen. DrawGlyphs and DrawText apply this
    // colour themselves.
    m_textColour = ToQColor(colour);
}

void CQtDeviceContext::SetRop2(int mode)
{
    // Every mode other than the two exclusive-or ones is drawn as ordinary source-over painting.
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    if (mode == kRop2XorPen)
        composition = QPainter::RasterOp_SourceXorDestination;
    else if (mode == kRop2NotXorPen)
        composition = QPainter::RasterOp_NotSourceXorDestination;
    const bool xorMode = composition != QPainter::CompositionMode_SourceOver;
    // Raster operations exist on raster devices only: elsewhere (a printer)
    // the marks drawn in them are left out.
    m_marksLeftOut = xorMode && !m_painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    // Nothing on the painter has been changed at this point, and m_xor keeps its value. A later
    // call with an ordinary mode clears m_marksLeftOut and drawing resumes.
    if (m_marksLeftOut)
        return;
    m_painter.setCompositionMode(composition);
    // Blended edge pixels would not come back when the mark is drawn again.
    if (xorMode && !m_xor) {
        // The hint is saved only on entering from an ordinary mode. Going straight from one
        // exclusive-or mode to the other must not save the hint already switched off, or leaving
        // would not bring antialiasing back.
        m_antialiasBeforeXor = m_painter.testRenderHint(QPainter::Antialiasing);
        m_painter.setRenderHint(QPainter::Antialiasing, false);
    } else if (!xorMode && m_xor) {
        m_painter.setRenderHint(QPainter::Antialiasing, m_antialiasBeforeXor);
    }
    m_xor = xorMode;
}

void CQtDeviceContext::SetTransparentBackground()
{
    m_painter.setBackgroundMode(Qt::TransparentMode);
}

std::unique_ptr<CDeviceFont> CQtDeviceContext::CreateFont(const FontSpec& spec)
{
    // Music glyphs are filled outlines scaled from the spec's height, so no Qt font is needed for
    // them.
    if (spec.music)
        return std::make_unique<CDeviceFont>(spec);
    return std::make_unique<CQtFont>(spec, MakeTextFont(spec));
}

// Spec and Qt font are copied, so the font object is not used after the call. For null or a music
// font m_font keeps the last text face, but the text methods check m_fontSelected and
// m_fontSpec.music before reading it.
void CQtDeviceContext::SelectFont(const CDeviceFont* font)
{
    m_fontSelected = font != nullptr;
    m_fontSpec = font ? font->Spec() : FontSpec{};
    if (const auto* textFont = dynamic_cast<const CQtFont*>(font))
        m_font = textFont->Font();
}

void CQtDeviceContext::SetClipRects(const std::vector<DeviceRect>& rects)
{
    // The rectangles are united into one region, which replaces the clip set before. Right and
    // bottom are exclusive: left 10 and right 30 give a width of 20.
    QRegion region;
    for (const DeviceRect& r : rects)
        region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    m_painter.setClipRegion(region);
}

void CQtDeviceContext::ClearClip()
{
    m_painter.setClipping(false);
}

void CQtDeviceContext::FillRect(const DeviceRect& rect)
{
    if (m_marksLeftOut)
        return;
    m_painter.fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), m_brush);
}

// Filled with the painter's brush and outlined with the current pen; Qt closes the shape from the
// last point to the first.
void CQtDeviceContext::Polygon(const std::vector<DevicePoint>& points)
{
    if (m_marksLeftOut)
        return;
    QPolygon polygon;
    for (const DevicePoint& p : points)
        polygon << QPoint(p.x, p.y);
    m_painter.drawPolygon(polygon);
}

void CQtDeviceContext::Polyline(const std::vector<DevicePoint>& points)
{
    if (m_marksLeftOut)
        return;
    QPolygon polygon;
    for (const DevicePoint& p : points)
        polygon << QPoint(p.x, p.y);
    m_painter.drawPolyline(polygon);
}

void CQtDeviceContext::Ellipse(const DeviceRect& rect)
{
    if (m_marksLeftOut)
        return;
    // The rectangle's right and bottom are exclusive; Qt's ellipse includes its outline's pixels.
    m_painter.drawEllipse(QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1));
}

void CQtDeviceContext::InvertRegion(const std::vector<DeviceRect>& region, COLORREF colour)
{
    // The engine is asked directly, because m_marksLeftOut only reflects the last SetRop2 call.
    if (region.empty() || !m_painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        return;
    // Saving and restoring brings back the composition mode and antialiasing that SetRop2 set, so
    // its members stay true. Inside, a second call with the same region and colour undoes the
    // first, and rectangles that overlap within one call cancel out where they overlap.
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const DeviceRect& r : region)
        m_painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), ToQColor(colour));
    m_painter.restore();
}

void CQtDeviceContext::DrawTransparentImage(const DeviceRect& target, const QImage& image, DevicePoint source,
                                            COLORREF transparent)
{
    DrawTransparentBitmap(m_painter, image, target.left, target.top, target.right - target.left,
                          target.bottom - target.top, transparent, source.x, source.y);
}

double CQtDeviceContext::MusicSpace() const
{
    return m_fontSpec.height / CMusicGlyphShapes::kCellHeight;
}

void CQtDeviceContext::DrawGlyphs(DevicePoint at, const std::vector<int>& glyphs)
{
    if (m_marksLeftOut)
        return;
    if (!m_shapes || !m_fontSelected || !m_fontSpec.music || glyphs.empty())
        return;
    const double space = MusicSpace();
    // Lay the run out in staff spaces, then place it by the alignment.
    QPainterPath run;
    // The pen position is in staff spaces. A kGlyphRunSpace moves it without ink; a glyph with no
    // shape is skipped and does not move it.
    double pen = 0.0;
    for (int glyph : glyphs) {
        if (glyph == kGlyphRunSpace) {
            pen += m_shapes->SpaceAdvance();
            continue;
        }
        const MusicGlyphShape* shape = m_shapes->Shape(glyph);
        if (!shape)
            continue;
        run.addPath(shape->path.translated(pen, 0.0));
        pen += shape->advance;
    }
    if (run.isEmpty())
        return;
    // Ink reaching past the last advance counts towards the width. With pen 2.0, ink ending at 2.3
    // and a space of 5 units the width is 11.5, so centring shifts the run left by 5.75.
    const double width = std::max(pen, run.boundingRect().right()) * space;
    const QPointF origin = AlignedOrigin(at, m_align, width, CMusicGlyphShapes::kAscent * space,
                                         CMusicGlyphShapes::kDescent * space);
    // Qt applies the later call to the points first: the run is scaled and then moved. Swapping
    // the calls would scale the origin, which is already in device units.
    QTransform place;
    place.translate(origin.x(), origin.y());
    place.scale(space, space);
    m_painter.fillPath(place.map(run), m_textColour);
}

void CQtDeviceContext::DrawText(DevicePoint at, const std::string& text)
{
    if (m_marksLeftOut)
        return;
    if (!m_fontSelected || m_fontSpec.music || text.empty())
        return;
    const QString qtext = QString::fromStdString(text);
    const QFontMetrics metrics(m_font);
    const QPointF origin =
        AlignedOrigin(at, m_align, metrics.horizontalAdvance(qtext), metrics.ascent(), metrics.descent());
    // The font and pen are changed for this text only, so the pen chosen by SetPen survives.
    m_painter.save();
    m_painter.setFont(m_font);
    m_painter.setPen(m_textColour);
    m_painter.drawText(origin, qtext);
    m_painter.restore();
}

GlyphMetrics CQtDeviceContext::MeasureGlyph(int glyph)
{
    if (m_fontSelected && !m_fontSpec.music) {
        // In a text font the glyph is a character.
        if (glyph <= 0 || glyph > 0x10FFFF)
            return {};
        const QFontMetrics metrics(m_font);
        // A code above 0xFFFF becomes two UTF-16 units here, which a single QChar cannot hold,
        // hence the two ways of measuring below.
        const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&glyph), 1);
        // The ink's box: a string's bounding rectangle spans the whole cell.
        const QRect ink = glyph <= 0xFFFF ? metrics.boundingRect(QChar(static_cast<char16_t>(glyph)))
                                          : metrics.tightBoundingRect(text);
        // Qt's y grows downwards from the baseline, so ink starting at -12 is reported as an
        // originY of 12 above it.
        return {ink.width(), ink.height(), ink.left(), -ink.top(), metrics.horizontalAdvance(text)};
    }
    if (!m_shapes || !m_fontSelected || !m_fontSpec.music)
        return {};
    const MusicGlyphShape* shape = m_shapes->Shape(glyph);
    if (!shape || shape->path.isEmpty())
        return {};
    const double space = MusicSpace();
    const QRectF ink = shape->path.boundingRect();
    GlyphMetrics metrics;
    // Sizes and the top round up, the left edge down, the advance to the nearest. At 4.5 units per
    // space a width of 1.2 gives 5.4, so 6, while an advance of 1.2 gives 5.
    metrics.blackBoxWidth = static_cast<int>(std::ceil(ink.width() * space));
    metrics.blackBoxHeight = static_cast<int>(std::ceil(ink.height() * space));
    metrics.originX = static_cast<int>(std::floor(ink.left() * space));
    metrics.originY = static_cast<int>(std::ceil(-ink.top() * space));
    metrics.advance = static_cast<int>(std::lround(shape->advance * space));
    return metrics;
}

TextExtent CQtDeviceContext::MeasureText(const std::string& text)
{
    if (!m_fontSelected || m_fontSpec.music)
        return {};
    const QFontMetrics metrics(m_font);
    // The height is that of the font, the same for any text, not the height of this text's ink.
    return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}
