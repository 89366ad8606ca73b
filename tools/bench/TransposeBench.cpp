// A key change over every measure of the large scores (notes kept closest,
// keys changed, ties repaired, the score laid out again), then its undo.
// The argument is the bar count.

#include <benchmark/benchmark.h>

#include "BarCounts.h"
#include "LargeScore.h"

#include <map>
#include <memory>
#include <vector>

#include "dialogs/palettes/Transposition.h"
#include "editing/TransposeJob.h"

namespace {

using namespace large_score;

CLargeScore& Score(int bars)
{
    static std::map<int, std::unique_ptr<CLargeScore>> scores;
    std::unique_ptr<CLargeScore>& slot = scores[bars];
    if (!slot) {
        slot = Generate(bars);
        slot->doc.GetScore()->RefreshParts(nullptr);
    }
    return *slot;
}

std::vector<CMeasure*> AllMeasures(CSystemManager& grid)
{
    std::vector<CMeasure*> measures;
    for (int staff = 0; staff < grid.GetStaffCount(); ++staff)
        for (int system = 0; system < grid.GetSystemCount(); ++system)
            if (CMeasure* measure = grid.GetSystem(system)->GetMeasure(staff))
                measures.push_back(measure);
    return measures;
}

void BM_KeyChangeWholeScore(benchmark::State& state)
{
    CLargeScore& large = Score(static_cast<int>(state.range(0)));
    TransposeJobOptions options;
    options.type = kTransposeKey;
    for (auto _ : state) {
        CTransposeJob job(AllMeasures(large.Grid()), options);
        large.Transaction().Begin(44184);
        job.SetParameters(&large.Transaction(), 2, kMoveClosest, 0);
        benchmark::DoNotOptimize(job.Run(nullptr));
        large.Transaction().End();
        state.PauseTiming();
        large.doc.GetHistory().Undo();
        state.ResumeTiming();
    }
    large.doc.GetHistory().TruncateRedo();
}

} // namespace

BENCHMARK(BM_KeyChangeWholeScore)->Apply(bar_counts::AtEachCount);
