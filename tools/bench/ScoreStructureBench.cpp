// Score Structure on the large scores: the unchanged grid of a two-staff
// score built into a new document (every staff copied through the paste
// engine with its voices), and the same score joined with itself. The
// argument is the bar count.

#include <benchmark/benchmark.h>

#include "LargeScore.h"

#include <map>
#include <memory>
#include <vector>

#include "app/ScoreStructure.h"
#include "dialogs/layout/ScrStrucModel.h"

namespace {

using namespace large_score;

CLargeScore& Source(int bars)
{
    static std::map<int, std::unique_ptr<CLargeScore>> scores;
    std::unique_ptr<CLargeScore>& slot = scores[bars];
    if (!slot) {
        slot = Generate(bars);
        slot->doc.GetScore()->RefreshParts(nullptr);
    }
    return *slot;
}

void BuildInto(const CScrStrucDoc& description, benchmark::State& state)
{
    CScoreDocModel target;
    target.SetScore(std::make_unique<CScore>(target.NewObjectId(), &target));
    CScoreStructure4 builder;
    builder.SetDescription(description);
    for (const CScrStrucScorePart& scorePart : description.scoreParts)
        builder.BuildScorePart(&target, scorePart, nullptr);
    state.PauseTiming();
    // The new score goes outside the timing.
    target.SetScore(nullptr);
    state.ResumeTiming();
}

void Run(benchmark::State& state, bool join)
{
    CLargeScore& large = Source(static_cast<int>(state.range(0)));
    std::vector<CScrStrucSource> sources = {{&large.doc, "large"}};
    if (join)
        sources.push_back({&large.doc, "again"});
    CScrStrucGrid grid;
    CScrStrucModel model(grid, sources);
    if (join) {
        grid.Column(CScrStrucGrid::kScoreParts)[0].SetSelected(true);
        grid.Column(CScrStrucGrid::kScoreParts)[1].SetSelected(true);
        grid.JoinSelected();
    }
    std::vector<CScrStrucDoc> list;
    model.BuildDocList(grid, list);
    for (auto _ : state)
        BuildInto(list.front(), state);
    state.SetComplexityN(state.range(0));
}

void BM_ScoreStructureUnchanged(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(BM_ScoreStructureUnchanged)->Arg(1500)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScoreStructureJoinedWithItself(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(BM_ScoreStructureJoinedWithItself)->Arg(1500)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
