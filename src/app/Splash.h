#pragma once
// The start-up picture: a window without frame in the middle of the work
// area, closed by the application once the command line is handled, or by
// itself after three seconds.

#include <QRect>
#include <QWidget>

class QTimer;

// The splash window's place for a work area: 454 x 548 pixels centred on it
// (halves rounded toward zero).
QRect SplashGeometry(const QRect& workArea);

class CSplash final : public QWidget {
public:
    static constexpr int kCloseTimer = 16;
    static constexpr int kCloseMilliseconds = 3000;

    CSplash();
    ~CSplash() override;

    // Places the window, shows it and starts timer 16.
    void OnInitDialog();
    // Timer 16 stops itself and closes the window; other timers do nothing here.
    void OnTimer(int id);
    // Stops timer 16 and closes the window.
    void CloseSplash();
    bool IsTimerRunning() const;
    int TimerInterval() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
};
