#pragma once
// The score view's answers to the editor's mouse: page pixels of the
// visible area, the two window timers, scrolling and zooming.

#include <algorithm>

#include <QTimer>

#include "app/Melvora4View.h"
#include "editing/ScoreEditController.h"

class CMelvora4View::CPointerAdapter final : public CScoreEditController::IPointerView {
public:
    explicit CPointerAdapter(CMelvora4View& view) : m_view(view)
    {
        for (int id : {CScoreEditController::kTimerAutoScroll, CScoreEditController::kTimerViewsUpdate}) {
            QTimer& timer = Timer(id);
            QObject::connect(&timer, &QTimer::timeout, &m_view, [this, id] {
                if (m_view.m_controller)
                    m_view.m_controller->OnTimer(id);
                m_view.viewport()->update();
            });
        }
    }
    DeviceRect ClientRect() const override
    {
        const QRect area = m_view.viewport()->rect();
        const int x = m_view.m_scroll.X(), y = m_view.m_scroll.Y();
        return DeviceRect{x, y, x + area.width(), y + area.height()};
    }
    void StartTimer(int id, int periodMs) override { Timer(id).start(periodMs); }
    void StopTimer(int id) override { Timer(id).stop(); }
    int ScrollBy(bool vertical, int step) override
    {
        CScrollState& scroll = m_view.m_scroll;
        const int x = scroll.X(), y = scroll.Y();
        const int nx = vertical ? x : std::clamp(x + step, 0, scroll.LimitX());
        const int ny = vertical ? std::clamp(y + step, 0, scroll.LimitY()) : y;
        if (nx == x && ny == y)
            return 0;
        scroll.ScrollToPosition(nx, ny);
        m_view.SyncBars();
        m_view.viewport()->repaint();
        return vertical ? ny - y : nx - x;
    }
    void ZoomToBand(const CSelectionRect& band) override { m_view.ZoomToRect(band, 0); }
    void ZoomAround(int32_t x, int32_t y, double factor) override { m_view.ZoomAtPoint(x, y, factor); }
    void UpdateAllViews() override { m_view.UpdateViews(); }

private:
    QTimer& Timer(int id) { return id == CScoreEditController::kTimerAutoScroll ? m_autoScroll : m_viewsUpdate; }

    CMelvora4View& m_view;
    QTimer m_autoScroll;
    QTimer m_viewsUpdate;
};

