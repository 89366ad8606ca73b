#pragma once
// Sizing a window by the edge the user drags. The window system of the
// program's home names that edge; here it is read from which sides of the
// geometry moved, and the sizing rules of a window work on it.

#include <QRect>
#include <QSize>

// The dragged edge or corner, coded as the window system codes it.
enum SizingEdge : int {
    kSizingNone = 0,
    kSizingLeft = 1,
    kSizingRight = 2,
    kSizingTop = 3,
    kSizingTopLeft = 4,
    kSizingTopRight = 5,
    kSizingBottom = 6,
    kSizingBottomLeft = 7,
    kSizingBottomRight = 8,
};

// The edge dragged from `before` to `proposed`: a side that moved while the
// opposite side stayed. None when the window only moved or kept its size.
SizingEdge InferSizingEdge(const QRect& before, const QRect& proposed);

bool DragsLeftSide(SizingEdge edge);
bool DragsTopSide(SizingEdge edge);

// `proposed` with its width and height brought within minimum..maximum by
// moving the dragged side: the left (top) side when the drag holds it, else
// the right (bottom) side.
QRect FitAtDraggedEdge(const QRect& proposed, SizingEdge edge, QSize minimum, QSize maximum);
