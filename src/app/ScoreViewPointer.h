/*
 * Lets the score editor and its text editor reach the view through two interfaces, without knowing
 * the widget itself. Calls from the controller are turned into work on the viewport, its scroll
 * state and its zoom; in the other direction, timer ticks go back to the controller and are
 * followed by a repaint. The adapter keeps only a reference to the view, so the view must outlive
 * it.
 */
#pragma once
// The score view's answers to the editor's mouse and text editor: page
// pixels of the visible area, the window timers, scrolling and zooming, and
// a device context to measure texts with.

#include <algorithm>
#include <map>
#include <memory>

#include <QImage>
#include <QPainter>
#include <QTimer>

#include "app/Melvora4View.h"
#include "editing/ScoreEditController.h"
#include "editing/TextEditor.h"
#include "layout/QtDeviceContext.h"

class CMelvora4View::CPointerAdapter final : public CScoreEditController::IPointerView, public ITextEditorView {
public:
    explicit CPointerAdapter(CMelvora4View& view) : m_view(view)
    {
        // The timers are made once, here; StartTimer and StopTimer ignore an id that isn't in this
        // list, so a new timer of the controller must be added to it.
        for (int id : {CScoreEditController::kTimerAutoScroll, CScoreEditController::kTimerViewsUpdate,
                       CScoreEditController::kTimerCaret, CScoreEditController::kTimerTabWait}) {
            QTimer& timer = m_timers[id];
            QObject::connect(&timer, &QTimer::timeout, &m_view, [this, id] {
                // Checked at each tick, since the timer belongs to the adapter and not to the
                // controller.
                if (m_view.m_controller)
                    m_view.m_controller->OnTimer(id);
                m_view.viewport()->update();
            });
        }
    }
    // In page pixels: a viewport of 800 by 600 scrolled to (0, 300) gives 0, 300, 800, 900.
    DeviceRect ClientRect() const override
    {
        const QRect area = m_view.viewport()->rect();
        const int x = m_view.m_scroll.X(), y = m_view.m_scroll.Y();
        return DeviceRect{x, y, x + area.width(), y + area.height()};
    }
    void StartTimer(int id, int periodMs) override
    {
        if (auto it = m_timers.find(id); it != m_timers.end())
            it->second.start(periodMs);
    }
    void StopTimer(int id) override
    {
        if (auto it = m_timers.find(id); it != m_timers.end())
            it->second.stop();
    }
    // Returns the distance really moved, which the limits may cut short: at y 980 with a limit of
    // 1000, a step of 50 returns 20, and the next one returns 0.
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
        // Painted at once rather than queued with update(), so the pages are already in their new
        // place when the caller goes on.
        m_view.viewport()->repaint();
        return vertical ? ny - y : nx - x;
    }
    void ZoomToBand(const CSelectionRect& band) override { m_view.ZoomToRect(band, 0); }
    void ZoomAround(int32_t x, int32_t y, double factor) override { m_view.ZoomAtPoint(x, y, factor); }
    void UpdateAllViews() override { m_view.UpdateViews(); }
    void InsertProgramChange(CMidiTrack* track, int32_t tick) override;

    // Texts are measured on a small image: fonts are sized in pixels, so
    // the widths are the view's.
    IDeviceContext* AcquireDC() override
    {
        // Only one context can be out at a time; a second request gets null until ReleaseDC, which
        // drops the current one whatever pointer it is given.
        if (m_measuring)
            return nullptr;
        m_measuring = std::make_unique<Measuring>();
        return &m_measuring->dc;
    }
    void ReleaseDC(IDeviceContext*) override { m_measuring.reset(); }

private:
    // The order of the members matters: each is built on the one above it, and destruction runs
    // backwards, so the painter ends before its image goes.
    struct Measuring {
        QImage image{1, 1, QImage::Format_RGB32};
        QPainter painter{&image};
        CQtDeviceContext dc{painter, nullptr};
    };

    CMelvora4View& m_view;
    std::map<int, QTimer> m_timers;
    std::unique_ptr<Measuring> m_measuring;
};
