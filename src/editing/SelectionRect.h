#pragma once
// A rubber-band rectangle dragged with the mouse: anchor, current and
// previous corner, each in screen pixels and score units.

#include <cstdint>

struct DeviceRect;

struct SelectionPoint {
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    int32_t scoreX = 0;
    int32_t scoreY = 0;
};

class CSelectionRect {
public:
    CSelectionRect() = default;
    virtual ~CSelectionRect() = default;

    void Init(const SelectionPoint& point);
    void Update(const SelectionPoint& point);
    SelectionPoint GetAnchor() const { return m_anchor; }
    SelectionPoint GetCurrent() const { return m_current; }
    SelectionPoint GetPrevious() const { return m_previous; }
    void UpdateDirection() { m_upward = m_current.pixelY < m_anchor.pixelY; }
    bool IsUpward() const { return m_upward; }
    // More than 40 pixels from the anchor along either axis.
    bool IsLarge() const;

    // The frame from the anchor to the previous corner (none on the first
    // call) and to the current corner; takes the offset as the new drag
    // offset and answers `rect` moved by (previous offset - new offset).
    DeviceRect GetDragRects(bool& hasPrevious, DeviceRect& previous, DeviceRect& current, const DeviceRect& rect,
                            int offsetX, int offsetY);

private:
    SelectionPoint m_anchor;
    SelectionPoint m_current;
    SelectionPoint m_previous;
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
    int32_t m_previousOffsetX = 0;
    int32_t m_previousOffsetY = 0;
    bool m_firstDraw = true;
    bool m_upward = false;
};
