/*
 * Works out which edge of a window a drag holds by comparing its geometry before and after, then
 * brings a proposed size into bounds by moving that edge alone. An edge from InferSizingEdge can
 * go straight to FitAtDraggedEdge, which asks DragsLeftSide and DragsTopSide which sides may move;
 * no state is kept between calls.
 */
#include "playback/ui/WindowSizing.h"

#include <algorithm>

SizingEdge InferSizingEdge(const QRect& before, const QRect& proposed)
{
    const bool left = proposed.left() != before.left();
    const bool right = proposed.right() != before.right();
    const bool top = proposed.top() != before.top();
    const bool bottom = proposed.bottom() != before.bottom();
    // Both sides of an axis moving is a move along it, not a drag.
    const int horizontal = left == right ? 0 : (left ? 1 : 2);
    const int vertical = top == bottom ? 0 : (top ? 1 : 2);
    constexpr SizingEdge kEdges[3][3] = {
        {kSizingNone, kSizingLeft, kSizingRight},
        {kSizingTop, kSizingTopLeft, kSizingTopRight},
        {kSizingBottom, kSizingBottomLeft, kSizingBottomRight},
    };
    return kEdges[vertical][horizontal];
}

bool DragsLeftSide(SizingEdge edge)
{
    return edge == kSizingLeft || edge == kSizingTopLeft || edge == kSizingBottomLeft;
}

bool DragsTopSide(SizingEdge edge)
{
    return edge == kSizingTop || edge == kSizingTopLeft || edge == kSizingTopRight;
}

QRect FitAtDraggedEdge(const QRect& proposed, SizingEdge edge, QSize minimum, QSize maximum)
{
    // A maximum below the minimum is raised to it, because std::clamp needs ordered bounds; the
    // minimum then wins.
    const int width = std::clamp(proposed.width(), minimum.width(), std::max(minimum.width(), maximum.width()));
    const int height = std::clamp(proposed.height(), minimum.height(), std::max(minimum.height(), maximum.height()));
    // The side that is not dragged stays where it is.
    const int x = DragsLeftSide(edge) ? proposed.x() + proposed.width() - width : proposed.x();
    // A top drag proposing y 100 and height 50 against a minimum of 80 gives y 70, so the bottom
    // stays at 150.
    const int y = DragsTopSide(edge) ? proposed.y() + proposed.height() - height : proposed.y();
    return {x, y, width, height};
}
