/*
 * Keeps a drag rectangle's anchor and its two latest corners, and works out the old and new frames
 * that a redraw needs.
 */
#include "editing/SelectionRect.h"

#include <cstdlib>

#include "layout/DeviceContext.h"

void CSelectionRect::Init(const SelectionPoint& point)
{
    m_anchor = m_current = m_previous = point;
}

void CSelectionRect::Update(const SelectionPoint& point)
{
    // The old corner has to be saved before it is overwritten.
    m_previous = m_current;
    m_current = point;
}

bool CSelectionRect::IsLarge() const
{
    // Widened to 64 bits so that the subtraction cannot overflow; 41 pixels count as large, 40 do
    // not.
    const int64_t dx = std::llabs(int64_t{m_current.pixelX} - m_anchor.pixelX);
    const int64_t dy = std::llabs(int64_t{m_current.pixelY} - m_anchor.pixelY);
    return dx > 40 || dy > 40;
}

DeviceRect CSelectionRect::GetDragRects(bool& hasPrevious, DeviceRect& previous, DeviceRect& current,
                                        const DeviceRect& rect, int offsetX, int offsetY)
{
    current = {m_anchor.pixelX, m_anchor.pixelY, m_current.pixelX, m_current.pixelY};
    previous = {m_anchor.pixelX, m_anchor.pixelY, m_previous.pixelX, m_previous.pixelY};
    hasPrevious = !m_firstDraw;
    m_firstDraw = false;
    m_previousOffsetX = m_offsetX;
    m_previousOffsetY = m_offsetY;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    // When the offset goes from 10 to 25, dx is -15 and the rectangle moves left.
    const int dx = m_previousOffsetX - m_offsetX;
    const int dy = m_previousOffsetY - m_offsetY;
    return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}
