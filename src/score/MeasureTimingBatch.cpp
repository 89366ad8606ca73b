/*
 * Puts off the duration recompute of measures, per thread, until the outermost batch closes.
 * Constructor and destructor count the nesting depth; Defer records a measure in a list and a set,
 * and Flush walks the list but runs only what the set still holds.
 */
#include "score/MeasureTimingBatch.h"

#include <unordered_set>
#include <vector>

#include "score/Measure.h"
#include "score/System.h"

namespace {

struct TimingBatchState {
    int depth = 0;
    bool flushing = false;
    // In the order first noted; `pending` tells which are still to run.
    std::vector<CMeasure*> noted;
    std::unordered_set<const CMeasure*> pending;
};

thread_local TimingBatchState t_batch;

} // namespace

CMeasureTimingBatch::CMeasureTimingBatch()
{
    ++t_batch.depth;
}

CMeasureTimingBatch::~CMeasureTimingBatch() noexcept(false)
{
    TimingBatchState& state = t_batch;
    if (--state.depth > 0)
        return;
    // More exceptions in flight than at construction means this scope is being unwound, so the
    // notes are dropped. Comparing counts lets a batch opened during another unwinding still
    // flush.
    if (std::uncaught_exceptions() > m_exceptions) {
        state.noted.clear();
        state.pending.clear();
        return;
    }
    Flush();
}

bool CMeasureTimingBatch::Defer(CMeasure& measure)
{
    TimingBatchState& state = t_batch;
    if (state.depth == 0 || state.flushing)
        return false;
    if (state.pending.insert(&measure).second)
        state.noted.push_back(&measure);
    return true;
}

void CMeasureTimingBatch::Forget(const CMeasure& measure)
{
    TimingBatchState& state = t_batch;
    // The pointer stays in `noted` and may dangle, so Flush must look it up in `pending` before
    // using it.
    if (!state.pending.empty())
        state.pending.erase(&measure);
}

void CMeasureTimingBatch::Flush()
{
    TimingBatchState& state = t_batch;
    if (state.flushing || state.noted.empty())
        return;
    // Nothing is noted while the measures recompute, so the list holds still.
    state.flushing = true;
    auto run = [&](CMeasure* measure) {
        if (state.pending.erase(measure))
            measure->RecomputeDurations(false);
    };
    try {
        // A system's noted measures run together, in staff order, where the first of them was noted.
        for (CMeasure* measure : state.noted) {
            if (!state.pending.count(measure))
                continue;
            if (CSystem* system = measure->GetSystem())
                for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
                    if (CMeasure* member = system->GetMeasure(slot))
                        run(member);
            // Covers a measure without a system; one already run through its system is no longer
            // pending, and nothing happens.
            run(measure);
        }
    } catch (...) {
        state.noted.clear();
        state.pending.clear();
        state.flushing = false;
        throw;
    }
    state.noted.clear();
    state.pending.clear();
    state.flushing = false;
}
