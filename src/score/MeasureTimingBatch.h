#pragma once
// Measure timing put off over a run of edits. While a batch lives on this
// thread, a measure asked to recompute its durations is only noted; when the
// outermost batch ends (or Flush runs) each noted measure recomputes once, a
// system's measures in staff order. Times read inside the batch are the ones
// from before it, so a batch encloses only edits that read no times.

#include <exception>

class CMeasure;

class CMeasureTimingBatch {
public:
    CMeasureTimingBatch();
    // Recomputes what was noted, unless an exception is leaving the scope.
    ~CMeasureTimingBatch() noexcept(false);
    CMeasureTimingBatch(const CMeasureTimingBatch&) = delete;
    CMeasureTimingBatch& operator=(const CMeasureTimingBatch&) = delete;

    // Recomputes every measure noted on this thread so far; batches stay open.
    static void Flush();
    // True when a batch took the recompute and noted the measure.
    static bool Defer(CMeasure& measure);
    // A measure being destroyed leaves the notes.
    static void Forget(const CMeasure& measure);

private:
    int m_exceptions = std::uncaught_exceptions();
};
