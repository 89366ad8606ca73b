#pragma once
// What a recognition run reports to the job that runs it: one progress row
// per worker, the finished-page count and total, the main text, the cancel
// flag and CancelAll, and the wait cursor of the page being prepared. The
// shell's multithreaded progress job implements it; tools and tests use the
// headless one below.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "score/ProgressJob.h"

class IRecognitionProgress {
public:
    virtual ~IRecognitionProgress() = default;
    // Rows, one per worker: the run starts this many workers.
    virtual int GetRowCount() const = 0;
    virtual IProgressJob* GetRow(int n) = 0;
    virtual void ResetRow(int n) = 0;
    virtual void SetRowText(int n, const std::string& text) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetFinishedPages(int finished, int total) = 0;
    virtual void CountFinishedPage() = 0;
    virtual void RestartTimer() {}
    virtual bool IsCancelled() const = 0;
    // Marks every row and sets the cancel flag.
    virtual void CancelAll() = 0;
    // The wait cursor while a page is prepared and recognised (raised once a
    // page, lowered however the page ends); the shell shows it on its own thread.
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

// Keeps the figures in memory; safe to call from any thread.
class CHeadlessRecognitionProgress : public IRecognitionProgress {
public:
    explicit CHeadlessRecognitionProgress(int rows);
    ~CHeadlessRecognitionProgress() override;

    int GetRowCount() const override { return int(m_rows.size()); }
    IProgressJob* GetRow(int n) override;
    void ResetRow(int n) override;
    void SetRowText(int n, const std::string& text) override;
    void SetText(const std::string& text) override;
    void SetFinishedPages(int finished, int total) override;
    void CountFinishedPage() override;
    bool IsCancelled() const override { return m_cancelled.load(); }
    void CancelAll() override { m_cancelled.store(true); }
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    std::string GetText() const;
    std::string GetRowText(int n) const;
    int GetFinishedPages() const;
    int GetTotalPages() const;
    // Raises less lowers, and the most raised at once.
    int GetWaitCursorCount() const;
    int GetWaitCursorPeak() const;
    // Every row's steps taken, for checks that the rows moved.
    int GetRowSteps(int n) const;

private:
    class Row;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Row>> m_rows;
    std::string m_text;
    int m_finished = 0;
    int m_total = 0;
    int m_waitCursor = 0;
    int m_waitPeak = 0;
    std::atomic<bool> m_cancelled{false};
};
