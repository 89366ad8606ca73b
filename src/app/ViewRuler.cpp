/*
 * Computes a ruler's scale, paints the band and lets its markers be dragged. Drawing turns a
 * marker's score position into pixels through the zoom, page origin and scroll position, and
 * ToScore reverses this for the mouse. A drag runs through BeginDrag, Drag and EndDrag, which
 * share m_dragId; 0 there means no drag, so a marker with id 0 can't be picked. Mouse coordinates
 * include the corner square, which is subtracted before conversion.
 */
#include "app/ViewRuler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QTransform>

namespace {

// Takes the colour as 0xRRGGBB: 0x00C400 gives red 0, green 196, blue 0.
QColor Rgb(uint32_t value)
{
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

} // namespace

// Labels start at the first whole unit on the page origin's grid and count away from that origin
// in both directions. With unit 40, scroll 0, origin 100 and end 200, the first label is at 100 -
// 40 * 2 = 20, and labels at 20, 60, 100, 140 and 180 read 2, 1, 0, 1, 2.
RulerScale ComputeRulerScale(double unit, int scroll, int origin, int end)
{
    RulerScale scale;
    scale.unit = std::max(unit, 1e-9);
    const double a = -scroll;
    const double b = origin;
    const double s = scale.unit;
    const double first = a + b - s * std::trunc(b / s);
    // Unit 12 needs ceil(2.5) = 3 units, so labels stand 36 pixels apart. The small subtraction
    // keeps a rounding error just above a whole number from adding another unit.
    scale.labelStep = s * std::max(1.0, std::ceil(30.0 / s - 1e-9));
    const double step = scale.labelStep;
    // A unit below one pixel truncates to 0, which must not become the divisor.
    const int divisor = std::max(1, static_cast<int>(s));
    // Running half a step past the end keeps a label whose centre lies just outside but whose text
    // may reach in. The size limit bounds the loop for extreme input.
    for (double x = first; x < end + step / 2 && scale.labels.size() < 10000; x += step) {
        scale.labels.push_back(x);
        scale.values.push_back(std::abs(static_cast<int>(x - a - b) / divisor));
    }
    scale.ticks = step == s;
    return scale;
}

void CViewRuler::AddMarker(int position, int id, bool side, bool bar, uint32_t fill, uint32_t shadow,
                           uint32_t highlight)
{
    RulerMarker marker;
    marker.position = std::max(position, 0);
    marker.id = id;
    marker.side = side;
    marker.bar = bar;
    marker.fill = fill;
    marker.shadow = shadow;
    marker.highlight = highlight;
    m_markers.push_back(marker);
}

void CViewRuler::AddDefaultMarker(int position, int id, bool side, bool bar)
{
    AddMarker(position, id, side, bar, 0x00C400, 0x008000, 0x00FF00);
}

void CViewRuler::Draw(QPainter& painter, int length, double unit, int scroll, int pageOrigin, int pageLength,
                      double zoom) const
{
    const QPalette palette;
    const QColor face = palette.color(QPalette::Button);
    painter.save();
    // Draw as the horizontal ruler; the vertical one swaps the axes, so
    // its outer edge (x 0) is the horizontal ruler's top edge (y 0).
    const QTransform base = painter.transform();
    // This matrix maps (x, y) to (y, x) and is combined with the caller's transform.
    if (m_vertical)
        painter.setTransform(QTransform(0, 1, 1, 0, 0, 0), true);
    painter.fillRect(0, 0, length, kThickness, face);
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(0, 0, length, 0);
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(0, kThickness - 1, length, kThickness - 1);
    // From here x 0 is the first pixel after the corner square, as the scale's labels expect.
    painter.translate(kThickness, 0);
    const int start = pageOrigin - scroll;
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(start, 3, pageLength, 14);
    const RulerScale scale = ComputeRulerScale(unit, scroll, pageOrigin, length);
    QFont font("Arial");
    font.setPixelSize(10);
    painter.setFont(font);
    for (std::size_t n = 0; n < scale.labels.size(); ++n) {
        const QString text = QString::number(scale.values[n]);
        const int x = static_cast<int>(scale.labels[n]);
        if (!m_vertical) {
            painter.drawText(QRect(x - 20, 3, 40, 10), Qt::AlignCenter, text);
            continue;
        }
        // The vertical ruler's labels read turned by 90 degrees.
        painter.save();
        // Swapped axes would mirror the glyphs, so the label uses the caller's transform. That
        // also drops the shift past the corner, which is why kThickness is added again.
        painter.setTransform(base);
        painter.translate(3, x + kThickness);
        painter.rotate(-90);
        painter.drawText(QRect(-20, 0, 40, 10), Qt::AlignCenter, text);
        painter.restore();
    }
    if (scale.ticks && !scale.labels.empty()) {
        const double s = scale.unit;
        // With unit 40 and a first label at 20, half ticks fall at 0, 40, 80 and the shorter
        // quarter ticks at 10, 30, 50.
        for (double x = scale.labels.front() - s / 2; x < length; x += s)
            painter.drawLine(QPointF(x, 8), QPointF(x, 12));
        for (double x = scale.labels.front() - s / 4; x < length; x += s / 2)
            painter.drawLine(QPointF(x, 9), QPointF(x, 11));
    }
    for (const RulerMarker& marker : m_markers) {
        // Position 200 at zoom 50 with the page starting at pixel 70 lands on 100 + 70 = 170.
        const int p = static_cast<int>(marker.position * zoom / 100) + start;
        QPolygon shape;
        if (marker.side)
            shape << QPoint(p, 9) << QPoint(p + 5, 4) << QPoint(p + 5, 2) << QPoint(p - 5, 2) << QPoint(p - 5, 4);
        else
            shape << QPoint(p, 10) << QPoint(p + 5, 15) << QPoint(p + 5, 17) << QPoint(p - 5, 17)
                  << QPoint(p - 5, 15);
        painter.setPen(Qt::black);
        painter.setBrush(Rgb(marker.fill));
        painter.drawPolygon(shape);
    }
    painter.restore();
    // The corner comes last and in the caller's coordinates, so it covers whatever a scrolled page
    // or marker drew to the left of the scale.
    painter.fillRect(0, 0, kThickness, kThickness, face);
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(18, 0, 18, 18);
    painter.drawLine(18, 18, 0, 18);
}

int CViewRuler::ToScore(int coordinate, const Placement& at)
{
    if (at.zoom <= 0)
        return 0;
    // Reverses the marker mapping in Draw: pixel 170 with scroll 30, origin 100 and zoom 50 gives
    // (30 + 170 - 100) * 100 / 50 = 200.
    return static_cast<int>((static_cast<double>(at.scroll) + coordinate - at.pageOrigin) * 100 / at.zoom);
}

bool CViewRuler::BeginDrag(int x, int y, const Placement& at)
{
    m_dragId = 0;
    const int along = (m_vertical ? y : x) - kThickness;
    const int position = ToScore(along, at);
    // Five screen pixels expressed in score units: 10 at zoom 50. The comparison below is strict,
    // so a distance of exactly 10 misses.
    const int tolerance = at.zoom > 0 ? static_cast<int>(5 * 100 / at.zoom) : 0;
    const bool outer = m_vertical ? x < 10 : y < 10;
    // The loop doesn't stop at a hit, so of overlapping markers the one painted last, on top,
    // wins.
    for (const RulerMarker& marker : m_markers)
        if (marker.side == outer && std::abs(marker.position - position) < tolerance)
            m_dragId = marker.id;
    return m_dragId != 0;
}

void CViewRuler::Drag(int coordinate, const Placement& at)
{
    if (m_dragId == 0)
        return;
    const int position = std::max(0, ToScore(coordinate - kThickness, at));
    for (RulerMarker& marker : m_markers)
        if (marker.id == m_dragId)
            marker.position = position;
}

bool CViewRuler::EndDrag(int& id, int& position)
{
    // The drag is over whatever the search finds. If the markers were cleared meanwhile, the
    // result is false and both outputs keep their values.
    const int dragged = m_dragId;
    m_dragId = 0;
    for (const RulerMarker& marker : m_markers) {
        if (dragged != 0 && marker.id == dragged) {
            id = dragged;
            position = marker.position;
            return true;
        }
    }
    return false;
}
