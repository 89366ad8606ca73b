/*
 * Shows a frameless start-up window and paints its picture entirely in code. OnInitDialog places
 * and shows the window and starts the timer; after that either the timer or a call to CloseSplash
 * ends it, whichever comes first. Both ways stop the timer before closing the window.
 */
#include "app/Splash.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/StringTable.h"

QRect SplashGeometry(const QRect& workArea)
{
    return QRect(workArea.width() / 2 - 227, workArea.height() / 2 - 274, 454, 548);
}

// The timer is a child of the widget and is deleted with it, so the destructor has nothing to do.
// The window is shown without taking the focus.
CSplash::CSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), m_timer(new QTimer(this))
{
    setObjectName("Splash");
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_timer->setSingleShot(false);
    m_timer->setInterval(kCloseMilliseconds);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kCloseTimer); });
}

CSplash::~CSplash() = default;

void CSplash::OnInitDialog()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the fallback area has the size of the window itself, which puts it at 0, 0.
    setGeometry(SplashGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 454, 548)));
    show();
    m_timer->start();
}

void CSplash::OnTimer(int id)
{
    if (id != kCloseTimer)
        return;
    m_timer->stop();
    close();
}

void CSplash::CloseSplash()
{
    m_timer->stop();
    close();
}

bool CSplash::IsTimerRunning() const
{
    return m_timer->isActive();
}

int CSplash::TimerInterval() const
{
    return m_timer->interval();
}

void CSplash::paintEvent(QPaintEvent*)
{
    // The picture: a staff with a few notes under the program's name.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(250, 248, 240));
    sky.setColorAt(1, QColor(214, 222, 236));
    painter.fillRect(rect(), sky);
    painter.setPen(QPen(QColor(60, 70, 90), 2));
    // The rectangle is drawn inset so that the two pixel wide pen stays inside the window.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));

    const int left = 40, right = width() - 40, top = 300, gap = 14;
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    for (int line = 0; line < 5; ++line)
        painter.drawLine(left, top + line * gap, right, top + line * gap);
    painter.drawLine(left, top, left, top + 4 * gap);
    painter.drawLine(right, top, right, top + 4 * gap);
    // Rising notes: step in half spaces from the bottom line.
    const int steps[] = {-2, 0, 2, 4, 5, 7, 9, 11};
    painter.setBrush(QColor(30, 30, 30));
    int x = left + 40;
    for (const int step : steps) {
        // Step 0 lies on the bottom line at 356, and each step is 7 pixels. Step -2 gives 370,
        // exactly where the ledger line is drawn.
        const double y = top + 4 * gap - step * gap / 2.0;
        // The tilt applies to the note head alone; restoring the painter keeps the stem upright.
        painter.save();
        painter.translate(x, y);
        painter.rotate(-20);
        painter.drawEllipse(QPointF(0, 0), 8.5, 6);
        painter.restore();
        // Notes below the middle line, step 4, get a stem up on the right; the others get one down
        // on the left.
        const bool up = step < 4;
        painter.drawLine(QPointF(x + (up ? 7.5 : -7.5), y), QPointF(x + (up ? 7.5 : -7.5), y + (up ? -45 : 45)));
        // Ledger line below the staff.
        if (step <= -2)
            painter.drawLine(QPointF(x - 14, top + 5 * gap), QPointF(x + 14, top + 5 * gap));
        // At a width of 454 this is 42, so eight notes run from x 80 to 374.
        x += (right - left - 80) / 7;
    }

    QFont title = font();
    title.setPixelSize(64);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(40, 52, 84));
    painter.drawText(QRect(0, 120, width(), 100), Qt::AlignCenter, QString::fromStdString(LoadResString(91324)));
}
