#pragma once
// Long operations as progress jobs: the job function runs on a worker
// thread while the user-interface thread shows a modal "Please Wait" dialog
// that appears only after the first 500 ms; progress comes in nested step
// ranges.

#include <atomic>
#include <functional>
#include <mutex>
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

    explicit CProgressJob(JobFunction job);
    ~CProgressJob() override;

    // Runs the job: on a worker thread under the dialog, or in the calling
    // thread without one while the synchronous-jobs flag is set.
    int Run();

    void SetText(const std::string& text) override;
    void BeginSubRange(int steps) override;
    void Step(int steps = 1) override;
    void EndSubRange() override;
    void SetPos(int n);
    void Reset();
    bool IsCancelled() const { return m_cancelled; }
    void Cancel() { m_cancelled = true; }
    double Fraction() const { return m_fraction; }
    std::string Text() const;
    // True once the dialog was shown (the job outlived the first 500 ms).
    bool DialogShown() const { return m_dialogShown; }

    static void SetSynchronous(bool synchronous);
    static bool IsSynchronous();

private:
    void Publish();

    JobFunction m_job;
    CProgressRanges m_ranges;
    std::atomic<double> m_fraction{0};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cancelled{false};
    bool m_dialogShown = false;
    mutable std::mutex m_textLock;
    std::string m_text;
    int m_result = 0;
};

// Combines one job per worker into one bar: completed / total plus each
// worker's value / total; a total of 0 counts as 1; clamped to 0..1.
double CombinedProgress(int completed, int total, const std::vector<double>& workerValues);
