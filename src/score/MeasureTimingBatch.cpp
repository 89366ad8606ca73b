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
    if (!state.pending.empty())
        state.pending.erase(&measure);
}

void CMeasureTimingBatch::Flush()
{
    TimingBatchState& state = t_batch;
    if (state.flushing || state.noted.empty())
        return;
    state.flushing = true;
    const std::vector<CMeasure*> noted = std::move(state.noted);
    state.noted.clear();
    std::unordered_set<const CSystem*> systems;
    auto run = [&](CMeasure* measure) {
        if (state.pending.erase(measure))
            measure->RecomputeDurations(false);
    };
    try {
        for (CMeasure* measure : noted) {
            if (!state.pending.count(measure))
                continue;
            CSystem* system = measure->GetSystem();
            if (system && systems.insert(system).second)
                for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
                    if (CMeasure* member = system->GetMeasure(slot))
                        run(member);
            run(measure);
        }
    } catch (...) {
        state.pending.clear();
        state.flushing = false;
        throw;
    }
    state.pending.clear();
    state.flushing = false;
}
