/*
 * Tracks a rectangle or line that the mouse drags out in an image view, and paints it. HitTest
 * turns a point into a hit code, BeginTrack takes such a code as the drag's mode, TrackTo moves
 * the sides that the mode names, and EndTrack sets the mode back to kNone and can put the sides in
 * order. The sides may cross while a drag runs, so DrawFrame goes through Ordered, whereas
 * DrawLine takes the raw corners and so keeps the direction of the line.
 */
#include "images/ui/ToolTracker.h"

#include <algorithm>
#include <utility>

void ToolTracker::Reset()
{
    *this = ToolTracker();
}

QRect ToolTracker::Ordered() const
{
    const int l = std::min(left, right), r = std::max(left, right);
    const int t = std::min(top, bottom), b = std::max(top, bottom);
    return QRect(l, t, r - l, b - t);
}

int ToolTracker::HitTest(int x, int y) const
{
    // While a drag runs its mode is the answer wherever the point lies, so the hit code holds when
    // the mouse leaves the handle.
    if (mode != kNone)
        return mode;
    if (IsEmpty() || x < left - kHandle || x >= right + kHandle || y < top - kHandle || y >= bottom + kHandle)
        return kNone;
    // Each side is hit within kHandle pixels either way. With left 10 and right 50, at mid-height,
    // x from 6 to 13 is the left side, 14 to 45 the inside and 46 to 53 the right side.
    const int l = left + kHandle, t = top + kHandle, r = right - kHandle, b = bottom - kHandle;
    if (x >= l && x < r && y >= t && y < b)
        return kInside;
    if (x < r && x > l)
        return y >= b ? kBottom : kTop;
    if (x <= l)
        return y < t ? kTopLeft : (y >= b ? kBottomLeft : kLeft);
    return y < t ? kTopRight : (y >= b ? kBottomRight : kRight);
}

int ToolTracker::BeginTrack(int x, int y, int startMode)
{
    // A press outside the selection starts a new one: the sides collapse onto the point and the
    // bottom-right corner follows the mouse.
    if (startMode == kNone) {
        left = right = x;
        top = bottom = y;
        startMode = kBottomRight;
    }
    mode = startMode;
    captured = true;
    lastX = x;
    lastY = y;
    return mode;
}

void ToolTracker::TrackTo(int x, int y)
{
    switch (mode) {
    case kNone: return;
    case kInside:
        left += x - lastX;
        right += x - lastX;
        top += y - lastY;
        bottom += y - lastY;
        break;
    case kLeft: left = x; break;
    case kRight: right = x; break;
    case kTop: top = y; break;
    case kBottom: bottom = y; break;
    case kTopLeft: top = y, left = x; break;
    case kBottomRight: bottom = y, right = x; break;
    case kTopRight: top = y, right = x; break;
    case kBottomLeft: bottom = y, left = x; break;
    default: return;
    }
    lastX = x;
    lastY = y;
}

int ToolTracker::EndTrack(bool normalise)
{
    mode = kNone;
    captured = false;
    if (!normalise)
        return 1;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // After the swaps just a zero width or height counts as empty: a drag from (5, 5) to (20, 5)
    // ends as the point (5, 5).
    if (IsEmpty()) {
        right = left;
        bottom = top;
        return 0;
    }
    return 1;
}

void ToolTracker::DrawLine(QPainter& painter, QPoint offset, int width, const QColor& colour,
                           QPainter::CompositionMode mode) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(mode);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPoint from = QPoint(left, top) + offset, to = QPoint(right, bottom) + offset;
    if (from == to)
        painter.drawPoint(from);
    else
        painter.drawLine(from, to);
    painter.restore();
}

void ToolTracker::DrawFrame(QPainter& painter, QPoint offset) const
{
    const QRect frame = Ordered().translated(offset);
    if (frame.width() < 1 && frame.height() < 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Black under "not xor" inverts what lies beneath.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Four bands, each pixel of the outline once.
    const int w = std::max(frame.width(), 1), h = std::max(frame.height(), 1);
    const int x = frame.left(), y = frame.top();
    painter.drawRect(QRect(x, y, w, 1));
    if (h > 1)
        painter.drawRect(QRect(x, y + h - 1, w, 1));
    // The side bands leave out the corner pixels, since a pixel inverted twice would vanish from
    // the outline.
    if (h > 2) {
        painter.drawRect(QRect(x, y + 1, 1, h - 2));
        if (w > 1)
            painter.drawRect(QRect(x + w - 1, y + 1, 1, h - 2));
    }
    painter.restore();
}
