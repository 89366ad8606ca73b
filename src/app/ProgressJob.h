#pragma once
// Long operations as progress jobs: the job function runs on a worker
// thread while the user-interface thread shows a modal "Please Wait" dialog
// that appears only after the first 500 ms; progress comes in nested step
// ranges.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "score/ProgressJob.h"

// The nested step ranges of a job: value = index x step + base.
class CProgressRanges {
public:
    void Reset();
    void Step(int n);
    void SetPos(int n);
    void BeginSubRange(int n);
    // No-op on an empty stack.
    void EndSubRange();
    double Value() const { return m_value; }

private:
    struct Range {
        double value, step, base;
        int count, index;
    };
    void Update();

    double m_value = 0;
    double m_step = 1.0;
    double m_base = 0;
    int m_count = 1;
    int m_index = 0;
    std::vector<Range> m_stack;
};

// Elapsed, total and remaining texts as "%02i:%02i:%02i"; total and
// remaining only once the fraction exceeds 0.01 (else they keep `total`/`remaining`).
void FormatProgressTimes(double fraction, int elapsedSeconds, std::string& elapsed, std::string& total,
                         std::string& remaining);

class CProgressJob : public IProgressJob {
public:
    using JobFunction = std::function<int(CProgressJob&)>;

    // Without a function the job only reports (a worker's share of a multi-worker job).
    explicit CProgressJob(JobFunction job = {});
    ~CProgressJob() override;

    // Runs the job: on a worker thread under the dialog, or in the calling
    // thread without one while the synchronous-jobs flag is set.
    int Run();

    void SetText(const std::string& text) override;
    // The text of a string id; the quiet form is the same here (the dialog polls, nothing is pumped).
    void SetTextId(uint32_t id);
    void SetTextIdQuiet(uint32_t id);
    // Fraction 0 and the times count again from now.
    void RestartClock();
    // Whole seconds since the job's dialog was made or the clock last restarted.
    int ElapsedSeconds() const;
    void BeginSubRange(int steps) override;
    void Step(int steps = 1) override;
    void EndSubRange() override;
    void SetPos(int n);
    void Reset();
    bool IsCancelled() const override { return m_cancelled; }
    virtual void Cancel() { m_cancelled = true; }
    // Jobs that cannot stop half-way show no Cancel button.
    void SetCancellable(bool cancellable) { m_cancellable = cancellable; }
    bool IsCancellable() const { return m_cancellable; }
    // The fraction the dialog shows.
    virtual double Fraction() const { return m_fraction; }
    std::string Text() const;
    // True once the dialog was shown (the job outlived the first 500 ms).
    bool DialogShown() const { return m_dialogShown; }

    static void SetSynchronous(bool synchronous);
    static bool IsSynchronous();

protected:
    // Runs `job` on a worker thread under the dialog.
    int RunThreaded(const std::function<int()>& job);

private:
    void Publish();

    JobFunction m_job;
    CProgressRanges m_ranges;
    std::atomic<double> m_fraction{0};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<int64_t> m_clockStart;
    bool m_dialogShown = false;
    bool m_cancellable = true;
    mutable std::mutex m_textLock;
    std::string m_text;
    int m_result = 0;
};

// Combines one job per worker into one bar: completed / total plus each
// worker's value / total; a total of 0 counts as 1; clamped to 0..1.
double CombinedProgress(int completed, int total, const std::vector<double>& workerValues);

// One job whose work items several workers share: each worker reports into
// its own job, finished items count for all; one bar shows the whole.
class CMultithreadProgressJob final : public CProgressJob {
public:
    using MultiJobFunction = std::function<int(CMultithreadProgressJob&)>;

    CMultithreadProgressJob(int workers, int total, MultiJobFunction job);
    // Always on a worker thread under the dialog.
    int Run();
    int WorkerCount() const { return static_cast<int>(m_workers.size()); }
    CProgressJob& Worker(int index) { return *m_workers.at(static_cast<std::size_t>(index)); }
    void ResetWorker(int index);
    void AddCompleted(int items) { m_completed += items; }
    double GetProgress() const;
    double Fraction() const override { return GetProgress(); }
    // Cancels every worker's job too.
    void Cancel() override;

private:
    int m_total;
    std::atomic<int> m_completed{0};
    std::vector<std::unique_ptr<CProgressJob>> m_workers;
    MultiJobFunction m_multiJob;
};

// A worker that runs one operation on a thread of its own; created
// suspended, it waits for Resume. The recognition workers derive from it.
class CThread {
public:
    CThread() = default;
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    virtual void Run() = 0;
    // True when the thread was created.
    bool Start(bool suspended = false);
    void Resume();
    // Waits for Run to return (a suspended thread is resumed first).
    void Join();

private:
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_suspended = false;
};
