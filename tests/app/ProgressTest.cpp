// Progress jobs and the worker threads' requests to the user-interface thread.

#include "AppFixture.h"

#include <atomic>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QWidget>

#include "app/ProgressJob.h"
#include "platform/StringTable.h"
#include "platform/ui/UiRequests.h"

TEST(ProgressRanges, NestedRangesAsTheWorkedExample)
{
    CProgressRanges ranges;
    ranges.Reset();
    ranges.BeginSubRange(4);
    ranges.Step(1);
    EXPECT_DOUBLE_EQ(ranges.Value(), 0.25);
    // The inner ten steps fill the outer range's second quarter, from 0.25 to 0.5, so each adds
    // 0.025. The sum of ten such steps need not be exact, hence the tolerance.
    ranges.BeginSubRange(10);
    for (int n = 0; n < 10; ++n)
        ranges.Step(1);
    EXPECT_NEAR(ranges.Value(), 0.5, 1e-12);
    // Ending a range does not advance the one around it: the value falls back to 1 of 4, and the
    // outer Step(1) that follows counts the finished part.
    ranges.EndSubRange();
    EXPECT_DOUBLE_EQ(ranges.Value(), 0.25);
    ranges.Step(1);
    EXPECT_DOUBLE_EQ(ranges.Value(), 0.5);
    ranges.SetPos(4);
    EXPECT_DOUBLE_EQ(ranges.Value(), 1.0);
    ranges.EndSubRange();
    ranges.EndSubRange(); // empty stack: nothing happens
    EXPECT_DOUBLE_EQ(ranges.Value(), 0.0 + 0.0 * 1 + 0) << "back at the outermost range's state";
}

TEST(ProgressRanges, CombinedProgressOfWorkers)
{
    // One finished unit plus two halves makes 2 of 4. The later cases go past both ends: 5/4 is
    // held at 1 and -3/4 at 0.
    EXPECT_DOUBLE_EQ(CombinedProgress(1, 4, {0.5, 0.5}), 0.5);
    EXPECT_DOUBLE_EQ(CombinedProgress(0, 0, {0.25}), 0.25) << "a total of 0 counts as 1";
    EXPECT_DOUBLE_EQ(CombinedProgress(5, 4, {}), 1.0);
    EXPECT_DOUBLE_EQ(CombinedProgress(-3, 4, {}), 0.0);
}

TEST(ProgressRanges, TimesShowOnlyAboveOnePercent)
{
    // The "keep" texts show whether an output was written: at exactly 0.01 only the elapsed time
    // is, 3725 s being 1 h 2 min 5 s.
    std::string elapsed, total = "keep", remaining = "keep";
    FormatProgressTimes(0.01, 3725, elapsed, total, remaining);
    EXPECT_EQ(elapsed, "01:02:05");
    EXPECT_EQ(total, "keep");
    // 60 s for half the work gives 60 / 0.5 = 120 s in total, which leaves 60 s.
    FormatProgressTimes(0.5, 60, elapsed, total, remaining);
    EXPECT_EQ(total, "00:02:00");
    EXPECT_EQ(remaining, "00:01:00");
}

TEST(ProgressJob, RunsOnAWorkerShowsNoDialogForShortJobsAndReportsCancel)
{
    std::thread::id worker;
    CProgressJob quick([&](CProgressJob& job) {
        worker = std::this_thread::get_id();
        job.BeginSubRange(2);
        job.Step();
        return 42;
    });
    EXPECT_EQ(quick.Run(), 42);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(quick.DialogShown());
    // The body left its range of two open after one step, and the fraction is still readable once
    // Run has returned.
    EXPECT_DOUBLE_EQ(quick.Fraction(), 0.5);

    CProgressJob slow([&](CProgressJob& job) {
        while (!job.IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 7;
    });
    // The body loops until it is cancelled, so Run has to keep this thread's events going for the
    // timer to fire. The 900 ms also leave the dialog time to appear, and the result is still the
    // body's own 7.
    QTimer::singleShot(900, [&] { slow.Cancel(); });
    EXPECT_EQ(slow.Run(), 7);
    EXPECT_TRUE(slow.DialogShown());
}

// Whether the shown progress dialog offers a visible button (its Cancel).
TEST(ProgressJob, JobsThatCannotStopShowNoCancel)
{
    for (const bool cancellable : {true, false}) {
        std::atomic<bool> finish{false};
        CProgressJob job([&](CProgressJob&) {
            while (!finish)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return 1;
        });
        job.SetCancellable(cancellable);
        // Stays -1 if the timer never fires, which matches neither expected count.
        int buttons = -1;
        QTimer::singleShot(900, [&] {
            buttons = 0;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(top) && top->isVisible())
                    for (QPushButton* button : top->findChildren<QPushButton*>())
                        buttons += button->isVisible() ? 1 : 0;
            // Set last, after the counting, because it lets the worker return and the job end
            // while the dialog is still being examined.
            finish = true;
        });
        EXPECT_EQ(job.Run(), 1);
        EXPECT_TRUE(job.DialogShown());
        EXPECT_EQ(buttons, cancellable ? 1 : 0) << (cancellable ? "cancellable" : "runs to its end");
    }
}

TEST(ProgressJob, QuietTextComesFromTheStringTableAndRestartingTheClockZeroesTheBar)
{
    CProgressJob job;
    job.SetTextIdQuiet(63056);
    EXPECT_EQ(job.Text(), LoadResString(63056));
    job.SetTextId(91321);
    EXPECT_EQ(job.Text(), LoadResString(91321));
    job.BeginSubRange(2);
    job.Step(1);
    ASSERT_DOUBLE_EQ(job.Fraction(), 0.5);
    job.RestartClock();
    EXPECT_EQ(job.Fraction(), 0.0);
    EXPECT_EQ(job.ElapsedSeconds(), 0);
    // The ranges stay: the next step shows where the job is.
    job.Step(1);
    // The position 1 of 2 outlived the restart, so this step makes 2 of 2 and not 1 of 2.
    EXPECT_DOUBLE_EQ(job.Fraction(), 1.0);
}

TEST(ProgressJob, SynchronousJobsRunInTheCallingThread)
{
    CProgressJob::SetSynchronous(true);
    std::thread::id ran;
    CProgressJob job([&](CProgressJob&) {
        ran = std::this_thread::get_id();
        return 3;
    });
    EXPECT_EQ(job.Run(), 3);
    // The switch is static and applies to every later job in the process, so it is put back before
    // the checks.
    CProgressJob::SetSynchronous(false);
    EXPECT_EQ(ran, std::this_thread::get_id());
    EXPECT_FALSE(job.DialogShown());
}

class UiRequests : public ::testing::Test {
protected:
    // The window and message box function set here outlast a test, but they refer to locals of its
    // body, so both are cleared before the next test.
    void TearDown() override
    {
        ui_requests::SetMainWindow(nullptr);
        ui_requests::SetMessageBoxFunction({});
    }
};

TEST_F(UiRequests, WithoutAMainWindowWorkersGetZeroAtOnce)
{
    ui_requests::SetMainWindow(nullptr);
    int result = -1;
    std::thread worker([&] { result = ui_requests::RunModalOnUiThread([] { return 5; }); });
    // This thread waits without handling events, so a request that queued for it instead of
    // returning 0 at once would hang here.
    worker.join();
    EXPECT_EQ(result, 0);
}

TEST_F(UiRequests, WorkersTakeTurnsAndAnIdOfZeroRepeatsTheText)
{
    QWidget window;
    ui_requests::SetMainWindow(&window);
    std::vector<std::pair<std::string, std::string>> shown;
    std::atomic<int> inside{0};
    bool overlapped = false;
    ui_requests::SetMessageBoxFunction([&](const std::string& text, const std::string& caption) {
        overlapped |= ++inside > 1;
        shown.emplace_back(text, caption);
        --inside;
        return IDCANCEL;
    });
    std::atomic<int> done{0};
    int first = 0, second = 0, third = 0;
    std::thread a([&] {
        first = ui_requests::MessageBoxByIdOnUiThread(162, 91324);
        // Zero for both ids shows the previous text and caption again, which is why the two
        // recorded pairs must be equal.
        second = ui_requests::MessageBoxByIdOnUiThread(0, 0);
        ++done;
    });
    std::thread b([&] {
        third = ui_requests::RunModalOnUiThread([] { return 9; });
        ++done;
    });
    // The workers' requests are carried out by this thread, so it handles events until both have
    // counted themselves done. Joining first would leave each side waiting for the other.
    while (done < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    a.join();
    b.join();
    EXPECT_EQ(first, IDCANCEL);
    EXPECT_EQ(second, IDCANCEL);
    EXPECT_EQ(third, 9);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0].first, "File corrupted");
    // On the user-interface thread itself the request runs at once.
    EXPECT_EQ(ui_requests::RunModalOnUiThread([] { return 4; }), 4);
}

TEST(MultithreadProgressJob, WorkersShareOneBarAndCancelReachesThemAll)
{
    CMultithreadProgressJob job(2, 4, [](CMultithreadProgressJob& self) {
        self.Worker(0).BeginSubRange(2);
        self.Worker(0).Step();
        self.AddCompleted(1);
        return 11;
    });
    EXPECT_EQ(job.Run(), 11);
    EXPECT_DOUBLE_EQ(job.GetProgress(), (1 + 0.5) / 4);
    // Drops worker 0's half step but keeps the completed unit, so 1.5 / 4 becomes 1 / 4.
    job.ResetWorker(0);
    job.ResetWorker(9); // outside: nothing
    EXPECT_DOUBLE_EQ(job.GetProgress(), 0.25);
    job.Cancel();
    EXPECT_TRUE(job.Worker(0).IsCancelled());
    EXPECT_TRUE(job.Worker(1).IsCancelled());

    CMultithreadProgressJob empty(1, 0, {});
    empty.Worker(0).SetPos(1);
    EXPECT_DOUBLE_EQ(empty.GetProgress(), 1.0) << "a total of 0 counts as 1, clamped";
}

TEST(Thread, RunsOnItsOwnThreadAndASuspendedOneWaitsForResume)
{
    struct CCounting final : CThread {
        void Run() override
        {
            ran = std::this_thread::get_id();
            ++runs;
        }
        std::atomic<int> runs{0};
        std::thread::id ran;
    };
    CCounting thread;
    ASSERT_TRUE(thread.Start(true));
    EXPECT_FALSE(thread.Start()) << "one thread per object";
    // Gives a thread that ignored the suspension time to show up in the run count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(thread.runs, 0);
    thread.Resume();
    // The thread id is not atomic, so it is read only after the join.
    thread.Join();
    EXPECT_EQ(thread.runs, 1);
    EXPECT_NE(thread.ran, std::this_thread::get_id());
}
