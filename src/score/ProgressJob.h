#pragma once
// What a long model pass reports to the progress job that runs it. The
// application shell implements it with its progress dialog (and runs the
// pass on a worker thread); the model only calls it, from the pass's thread.

#include <string>

class IProgressJob {
public:
    virtual ~IProgressJob() = default;
    // The text the dialog shows.
    virtual void SetText(const std::string& text) = 0;
    // Opens a range of `steps` steps nested in the current step.
    virtual void BeginSubRange(int steps) = 0;
    virtual void Step(int steps = 1) = 0;
    virtual void EndSubRange() = 0;
    // True once the user asked the job to stop; the pass ends at its next check.
    virtual bool IsCancelled() const { return false; }
};
