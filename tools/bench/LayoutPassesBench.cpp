// Layout passes over large scores: the horizontal spacing of every bar and
// automatic beaming and the merge of nearby chords of every measure, each as one recorded action that is
// undone again, so every iteration does the same work. The argument is the
// bar count; the treble staff holds eight eighths a bar.

#include <benchmark/benchmark.h>

#include <map>

#include "LargeScore.h"
#include "score/edit/EditTransaction.h"
#include "score/System.h"

namespace {

using namespace large_score;

constexpr int kEighthCode = 5;

CLargeScore& Shared(int bars)
{
    static std::map<int, std::unique_ptr<CLargeScore>> scores;
    std::unique_ptr<CLargeScore>& slot = scores[bars];
    if (!slot)
        slot = Generate(bars, 8, kEighthCode);
    return *slot;
}

void BM_RespaceAll(benchmark::State& state)
{
    CLargeScore& large = Shared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        large.Transaction().Begin(kEditLabel);
        large.Grid().RespaceAll(&large.Transaction());
        large.Transaction().End();
        large.doc.GetHistory().Undo();
    }
}

void BM_AutoBeamMeasure(benchmark::State& state)
{
    CLargeScore& large = Shared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        large.Transaction().Begin(kEditLabel);
        for (int n = 0; n < large.Grid().GetSystemCount(); ++n)
            large.Grid().GetSystem(n)->AutoBeam(&large.Transaction());
        large.Transaction().End();
        large.doc.GetHistory().Undo();
    }
}

// After recognition every bar merges columns that lie close on the page.
void BM_MergeNearbyChords(benchmark::State& state)
{
    CLargeScore& large = Shared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        large.Transaction().Begin(kEditLabel);
        for (int n = 0; n < large.Grid().GetSystemCount(); ++n)
            large.Grid().GetSystem(n)->MergeNearbyChords(&large.Transaction());
        large.Transaction().End();
        large.doc.GetHistory().Undo();
    }
}

} // namespace

BENCHMARK(BM_RespaceAll)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoBeamMeasure)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeNearbyChords)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
