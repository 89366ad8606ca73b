#pragma once
// The tool box's slider control and the mini console's spring-loaded tempo
// slider, which speeds playback up or slows it down while it is held off
// its middle.

#include <cstdint>
#include <functional>

#include "dialogs/palettes/ui/ToolBox.h"

class CMVToolBoxSlider : public CMVToolBoxCtrl {
public:
    static constexpr int kThumbWidth = 15, kThumbHeight = 16;
    CMVToolBoxSlider(CMVToolBox* box, QWidget* parent, int id, int width, int height);
    int GetCmdId() const override { return m_id; }
    virtual void SetPos(int position);
    int GetPos() const { return m_position; }
    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    // Where the thumb's left edge is drawn.
    int ThumbX() const;
    bool IsDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    int PositionAt(int x) const;
    void EndDrag();

    CMVToolBox* m_box;
    int m_id;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 50;
    bool m_dragging = false;
    bool m_hover = false;
    bool m_inSetPos = false;
};

class CMVTempoToolBoxSlider final : public CMVToolBoxSlider {
public:
    static constexpr uint32_t kMessageCode = 157;
    static constexpr int kMiddle = 50;
    using MessageSink = std::function<void(uint32_t message, int32_t target)>;

    CMVTempoToolBoxSlider(CMVToolBox* box, QWidget* parent, int id, int width, int height);
    void SetPos(int position) override;
    // The packed control message for a position.
    static uint32_t TempoMessage(int position);
    // Where the message goes: the playback library's message entry once it is wired.
    static void SetMessageSink(MessageSink sink);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
