/*
 * Sliders painted from bitmaps that turn a mouse drag into a position between a minimum and a
 * maximum. A drag goes from the pointer's x through PositionAt to the virtual SetPos, which
 * clamps, stores, reports the change and repaints. The plain slider reports to its tool box at
 * once while it moves and posts the same command on release. The tempo slider sends a packed
 * message to one sink shared by all tempo sliders instead, and returns to its middle when let go.
 */
#include "dialogs/palettes/ui/ToolBoxSlider.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace {

// Empty until SetMessageSink is called, so SetPos tests it before each message.
CMVTempoToolBoxSlider::MessageSink& TempoSink()
{
    static CMVTempoToolBoxSlider::MessageSink sink;
    return sink;
}

QPixmap Picture(int id)
{
    return CMVToolBox::LoadBitmap(id);
}

} // namespace

CMVToolBoxSlider::CMVToolBoxSlider(CMVToolBox* box, QWidget* parent, int id, int width, int height)
    : CMVToolBoxCtrl(parent, width, height), m_box(box), m_id(id)
{
    setObjectName(QString::number(id));
    setMouseTracking(true);
}

int CMVToolBoxSlider::ThumbX() const
{
    return (m_position - m_minimum) * (m_width - kThumbWidth) / (m_maximum - m_minimum);
}

// Inverse of ThumbX with the thumb centred on the pointer: at width 115, x 57 gives 100 * (57 - 7)
// / 100 = 50. Past the ends the result leaves the range, and SetPos clamps it.
int CMVToolBoxSlider::PositionAt(int x) const
{
    return m_minimum + (m_maximum - m_minimum) * (x - kThumbWidth / 2) / (m_width - kThumbWidth);
}

void CMVToolBoxSlider::SetPos(int position)
{
    if (m_inSetPos)
        return;
    // The command's handler may call SetPos again while it runs; the flag drops such nested calls.
    m_inSetPos = true;
    position = std::clamp(position, m_minimum, m_maximum);
    if (position != m_position) {
        m_position = position;
        m_box->SendCommandNow(m_id);
        update();
    }
    m_inSetPos = false;
}

void CMVToolBoxSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const QPixmap track = Picture(isEnabled() ? 668 : 669);
    if (!track.isNull())
        painter.drawPixmap(rect(), track);
    const int thumb = !isEnabled() ? 672 : (m_hover || m_dragging) ? 671 : 670;
    const QPixmap picture = Picture(thumb);
    if (!picture.isNull())
        painter.drawPixmap(QRect(ThumbX(), (height() - kThumbHeight) / 2, kThumbWidth, kThumbHeight), picture);
}

void CMVToolBoxSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    update();
}

void CMVToolBoxSlider::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_dragging)
        SetPos(PositionAt(static_cast<int>(event->position().x())));
    m_hover = true;
    update();
}

void CMVToolBoxSlider::EndDrag()
{
    m_dragging = false;
    update();
}

void CMVToolBoxSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    EndDrag();
    m_box->SendCommand(m_id);
}

void CMVToolBoxSlider::enterEvent(QEnterEvent*)
{
    setCursor(Qt::ArrowCursor);
}

void CMVToolBoxSlider::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

// ---- the tempo slider

CMVTempoToolBoxSlider::CMVTempoToolBoxSlider(CMVToolBox* box, QWidget* parent, int id, int width, int height)
    : CMVToolBoxSlider(box, parent, id, width, height)
{
}

void CMVTempoToolBoxSlider::SetMessageSink(MessageSink sink)
{
    TempoSink() = std::move(sink);
}

// Position 75 gives fast 200 and slow 100, packed as 0x9D0C8064; at the middle both are 100.
uint32_t CMVTempoToolBoxSlider::TempoMessage(int position)
{
    // Slow-down and speed-up in percent, each 100 to 300.
    const int slow = position < kMiddle ? 100 + 200 * (kMiddle - position) / kMiddle : 100;
    const int fast = position > kMiddle ? 100 + 200 * (position - kMiddle) / kMiddle : 100;
    return kMessageCode << 24 | (static_cast<uint32_t>(fast) & 0xFFF) << 12 | (static_cast<uint32_t>(slow) & 0xFFF);
}

void CMVTempoToolBoxSlider::SetPos(int position)
{
    position = std::clamp(position, m_minimum, m_maximum);
    // An unchanged position sends nothing, so a release at the middle adds no message.
    if (position == m_position)
        return;
    m_position = position;
    if (TempoSink())
        TempoSink()(TempoMessage(position), -1);
    update();
}

void CMVTempoToolBoxSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    EndDrag();
    // Spring back to the middle: the tempo offset lasts only while held.
    SetPos(kMiddle);
    m_box->SendCommand(m_id);
}
