#pragma once
// The rectangle tracker of the image view's tools: a selection with eight
// handles, or while a drag runs a line from (left, top) to (right, bottom).

#include <QColor>
#include <QPainter>

struct ToolTracker {
    // Hit codes, also the modes of a drag.
    enum Hit {
        kNone = 0,
        kInside,
        kLeft,
        kRight,
        kTop,
        kBottom,
        kTopLeft,
        kBottomRight,
        kTopRight,
        kBottomLeft,
    };
    static constexpr int kHandle = 4;

    // In view coordinates; not kept in order while a drag runs.
    int left = 0, top = 0, right = 0, bottom = 0;
    int lastX = 0, lastY = 0;
    int mode = kNone;
    // The view holds the mouse for the drag.
    bool captured = false;

    void Reset();
    void Empty() { left = top = right = bottom = 0; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // The rectangle put in order (right and bottom exclusive).
    QRect Ordered() const;
    int HitTest(int x, int y) const;
    int BeginTrack(int x, int y, int startMode);
    void TrackTo(int x, int y);
    // Ends the drag; with normalise the rectangle is put in order and an
    // empty one collapses to its top-left point (answer 0).
    int EndTrack(bool normalise);

    // The line, shifted by offset, with a solid pen; the painter's pen and
    // composition come back as they were.
    void DrawLine(QPainter& painter, QPoint offset, int width, const QColor& colour,
                  QPainter::CompositionMode mode) const;
    // The outline, inverted, so that a second drawing removes it.
    void DrawFrame(QPainter& painter, QPoint offset) const;
};
