/*
 * Runs a long job on a worker thread while the calling thread keeps a modal progress dialog going,
 * or directly on the calling thread in synchronous mode. The job reports its steps to
 * CProgressRanges, which folds nested sub-ranges into one value; Publish clamps that into
 * m_fraction, and a timer reads it for the bar and the times. Text crosses between the threads
 * under m_textLock. The multithreaded job sums the fractions of its worker objects, and CThread is
 * a separate wrapper for a thread that can start suspended.
 */
#include "app/ProgressJob.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/StringTable.h"
#include "platform/ui/UiRequests.h"

namespace {

std::atomic<bool> g_synchronous{false};

// Formats seconds as hours, minutes and seconds: 3725 gives 01:02:05.
std::string Clock(int seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02i:%02i:%02i", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

void CProgressRanges::Reset()
{
    m_value = 0;
    m_count = 1;
    m_index = 0;
    m_step = 1.0;
    m_base = 0;
    m_stack.clear();
}

void CProgressRanges::Update()
{
    m_value = m_index * m_step + m_base;
}

void CProgressRanges::Step(int n)
{
    m_index += n;
    Update();
}

void CProgressRanges::SetPos(int n)
{
    m_index = n;
    Update();
}

// Splits the current step into n smaller ones. From a reset state, BeginSubRange(4) makes a step
// 0.25 and Step(1) moves to 0.25; BeginSubRange(5) there makes a step 0.05 from base 0.25, so
// Step(2) gives 0.35. A count below 1 is taken as 1 to avoid dividing by zero.
void CProgressRanges::BeginSubRange(int n)
{
    m_stack.push_back({m_value, m_step, m_base, m_count, m_index});
    m_count = std::max(n, 1);
    m_index = 0;
    m_step = m_step / m_count;
    m_base = m_value;
    Update();
}

// Goes back to the value held when the sub-range began, 0.25 in that example. The caller must then
// Step the outer range to count the finished part.
void CProgressRanges::EndSubRange()
{
    if (m_stack.empty())
        return;
    const Range range = m_stack.back();
    m_stack.pop_back();
    m_value = range.value;
    m_step = range.step;
    m_base = range.base;
    m_count = range.count;
    m_index = range.index;
}

// Scales the elapsed time by the fraction done: 30 seconds at 0.25 gives a total of 00:02:00 and
// 00:01:30 remaining. Up to 0.01 the estimate would be too rough, so total and remaining keep
// their previous text.
void FormatProgressTimes(double fraction, int elapsedSeconds, std::string& elapsed, std::string& total,
                         std::string& remaining)
{
    elapsed = Clock(elapsedSeconds);
    if (fraction > 0.01) {
        const int t = static_cast<int>(elapsedSeconds / fraction);
        total = Clock(t);
        remaining = Clock(t - elapsedSeconds);
    }
}

double CombinedProgress(int completed, int total, const std::vector<double>& workerValues)
{
    const double whole = total > 0 ? total : 1;
    double fraction = completed / whole;
    for (double value : workerValues)
        fraction += value / whole;
    return std::clamp(fraction, 0.0, 1.0);
}

namespace {

int64_t NowMilliseconds()
{
    // The steady clock does not jump when the system time is changed, so elapsed times stay right.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CProgressJob::CProgressJob(JobFunction job) : m_job(std::move(job)), m_clockStart(NowMilliseconds()) {}
CProgressJob::~CProgressJob() = default;

void CProgressJob::SetSynchronous(bool synchronous)
{
    g_synchronous = synchronous;
}

bool CProgressJob::IsSynchronous()
{
    return g_synchronous;
}

void CProgressJob::Publish()
{
    m_fraction = std::clamp(m_ranges.Value(), 0.0, 1.0);
}

void CProgressJob::SetText(const std::string& text)
{
    std::lock_guard lock(m_textLock);
    m_text = text;
}

void CProgressJob::SetTextId(uint32_t id)
{
    SetText(LoadResString(id));
}

void CProgressJob::SetTextIdQuiet(uint32_t id)
{
    SetText(LoadResString(id));
}

void CProgressJob::RestartClock()
{
    m_fraction = 0;
    m_clockStart = NowMilliseconds();
}

int CProgressJob::ElapsedSeconds() const
{
    return static_cast<int>(std::max<int64_t>(NowMilliseconds() - m_clockStart, 0) / 1000);
}

std::string CProgressJob::Text() const
{
    std::lock_guard lock(m_textLock);
    return m_text;
}

void CProgressJob::BeginSubRange(int steps)
{
    m_ranges.BeginSubRange(steps);
    Publish();
}

void CProgressJob::Step(int steps)
{
    m_ranges.Step(steps);
    Publish();
}

void CProgressJob::EndSubRange()
{
    // Not published: the restored value is that of the sub-range's start, and the bar would jump
    // back until the next Step.
    m_ranges.EndSubRange();
}

void CProgressJob::SetPos(int n)
{
    m_ranges.SetPos(n);
    Publish();
}

void CProgressJob::Reset()
{
    m_ranges.Reset();
    SetText({});
    Publish();
}

int CProgressJob::Run()
{
    m_done = false;
    if (g_synchronous) {
        m_result = m_job ? m_job(*this) : 0;
        m_done = true;
        return m_result;
    }
    return RunThreaded([this] { return m_job ? m_job(*this) : 0; });
}

int CProgressJob::RunThreaded(const std::function<int()>& job)
{
    m_done = false;
    QDialog dialog(ui_requests::GetMainWindow());
    dialog.setWindowTitle(QString::fromStdString(LoadResString(91300)));
    dialog.setModal(true);
    auto* layout = new QGridLayout(&dialog);
    auto* text = new QLabel(QString::fromStdString(LoadResString(63056)), &dialog);
    auto* bar = new QProgressBar(&dialog);
    bar->setRange(0, 1000);
    auto* times = new QLabel(&dialog);
    auto* cancel = new QPushButton(QString::fromStdString(LoadResString(91301)), &dialog);
    layout->addWidget(text, 0, 0, 1, 2);
    layout->addWidget(bar, 1, 0, 1, 2);
    layout->addWidget(times, 2, 0, 1, 2);
    layout->addWidget(cancel, 3, 1);
    cancel->setVisible(m_cancellable);
    // A click only requests the cancel; the dialog stays until the job function itself returns.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] {
        Cancel();
        cancel->setEnabled(false);
    });
    m_clockStart = NowMilliseconds();
    std::string elapsed, total, remaining;
    // A modal window that opens while the job runs (a message of the worker)
    // stays on top: the progress box waits until it is closed, or it would
    // block the answer the worker waits for.
    const QPointer<QWidget> modalAtStart = QApplication::activeModalWidget();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
        if (m_done)
            return;
        const double fraction = Fraction();
        bar->setValue(static_cast<int>(fraction * 1000));
        FormatProgressTimes(fraction, ElapsedSeconds(), elapsed, total, remaining);
        // An empty text, as after Reset, leaves the label as it was.
        const std::string current = Text();
        if (!current.empty())
            text->setText(QString::fromStdString(current));
        times->setText(QString::fromStdString(LoadResString(91302) + " " + elapsed + "   " + LoadResString(91303) +
                                              " " + remaining + "   " + LoadResString(91304) + " " + total));
        if (!dialog.isVisible() && QApplication::activeModalWidget() == modalAtStart) {
            m_dialogShown = true;
            dialog.show();
        }
    });
    std::thread worker([this, &job] {
        // The result is stored before m_done ends the loop below, and the join makes it readable
        // there.
        m_result = job();
        m_done = true;
    });
    // Only this timer opens the dialog, so a job that ends within the first half second never
    // shows it.
    timer.start(500);
    // Until the dialog shows (it is modal then) user input waits, so nothing
    // reaches the windows while the job runs.
    while (!m_done) {
        const auto flags = dialog.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents, 10);
        if (!m_done)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The worker uses this object and the job by reference, so it must have ended before the
    // function returns.
    worker.join();
    dialog.hide();
    return m_result;
}

CMultithreadProgressJob::CMultithreadProgressJob(int workers, int total, MultiJobFunction job)
    : m_total(total), m_multiJob(std::move(job))
{
    for (int n = 0; n < std::max(workers, 1); ++n)
        m_workers.push_back(std::make_unique<CProgressJob>());
}

int CMultithreadProgressJob::Run()
{
    return RunThreaded([this] { return m_multiJob ? m_multiJob(*this) : 0; });
}

void CMultithreadProgressJob::ResetWorker(int index)
{
    if (index >= 0 && index < WorkerCount())
        m_workers[static_cast<std::size_t>(index)]->Reset();
}

double CMultithreadProgressJob::GetProgress() const
{
    std::vector<double> values;
    for (const auto& worker : m_workers)
        values.push_back(worker->CProgressJob::Fraction());
    return CombinedProgress(m_completed, m_total, values);
}

void CMultithreadProgressJob::Cancel()
{
    // The request is passed on to each worker, so code that sees only its own worker object can
    // notice it too.
    CProgressJob::Cancel();
    for (const auto& worker : m_workers)
        worker->Cancel();
}

CThread::~CThread()
{
    // Destroying a std::thread that is still joinable would end the program.
    Join();
}

bool CThread::Start(bool suspended)
{
    // A thread that has finished but was not joined still counts, so Join must come before another
    // Start. False is also returned when the system cannot create a thread.
    if (m_thread.joinable())
        return false;
    m_suspended = suspended;
    try {
        m_thread = std::thread([this] {
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return !m_suspended; });
            }
            Run();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CThread::Resume()
{
    {
        // Changed under the lock, so the wake-up cannot fall between the waiting thread's test of
        // the flag and its sleep.
        std::lock_guard lock(m_lock);
        m_suspended = false;
    }
    m_wake.notify_all();
}

void CThread::Join()
{
    if (!m_thread.joinable())
        return;
    // A thread still suspended would never end, so it is released first and carries out its whole
    // Run before the join returns.
    Resume();
    m_thread.join();
}
