// The editor's long score-wide commands on the large scores: Format Score
// with every step, Unify Score with every option (each then undone), Go
// To the last measure, and a slur and a hairpin from the first note to the
// last (each then undone). The argument is the bar count.

#include <benchmark/benchmark.h>

#include "LargeScore.h"

#include <map>
#include <memory>

#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"

namespace {

using namespace large_score;

// Times score-wide editor commands on generated scores that are kept for the whole run. Each score
// is built once per bar count, together with a controller working on its score and transaction,
// and later benchmarks with the same count get the same object. A command that changes the score
// must therefore be undone before the next pass, or later timings would measure a different score.
// Format and Unify get their settings from callbacks installed in place of the dialogs, while the
// slur and the hairpin work on a selection of the first and last notes.
struct CWideScore {
    std::unique_ptr<CLargeScore> large;
    // Declared after the score because members are destroyed in reverse order: the controller
    // holds pointers into the score and has to go first.
    std::unique_ptr<CScoreEditController> controller;
};

CWideScore& Wide(int bars)
{
    static std::map<int, std::unique_ptr<CWideScore>> scores;
    std::unique_ptr<CWideScore>& slot = scores[bars];
    // Only the first request for a bar count pays for generation. Callers ask before their timing
    // loop, so this cost is not measured.
    if (!slot) {
        slot = std::make_unique<CWideScore>();
        slot->large = Generate(bars);
        CScore& score = *slot->large->doc.GetScore();
        score.RefreshParts(nullptr);
        slot->controller = std::make_unique<CScoreEditController>(&score, &slot->large->Transaction(),
                                                                  slot->large->doc.GetIdCounter());
        slot->controller->SyncPosition();
    }
    return *slot;
}

void Undo(CWideScore& wide)
{
    // The parts are refreshed only if something was undone, which repeats the step done when the
    // score was first prepared.
    if (wide.large->doc.GetHistory().Undo())
        wide.large->doc.GetScore()->RefreshParts(nullptr);
}

void BM_FormatScoreEveryStep(benchmark::State& state)
{
    CWideScore& wide = Wide(static_cast<int>(state.range(0)));
    CScoreDialogs dialogs;
    // Answers in place of the user: it fills in every step and returns 1, so the command runs
    // unattended.
    dialogs.formatScore = [](CFormatScoreValues& values) {
        values.setIndents = 1;
        values.firstIndent = 0.5;
        values.setMeasures = 1;
        values.measuresPerSystem = 4;
        values.setSpacing = 1;
        values.spaceBetween = 0.4;
        values.spaceOver = 0.25;
        values.spaceBelow = 0.25;
        values.scaleScore = 1;
        values.scale = 90;
        values.applyPunctuation = 1;
        return 1;
    };
    SetScoreDialogs(std::move(dialogs));
    for (auto _ : state) {
        benchmark::DoNotOptimize(wide.controller->FormatScore());
        // The undo is left out of the timing here, unlike in the slur and hairpin benchmarks,
        // where it is part of the result.
        state.PauseTiming();
        Undo(wide);
        state.ResumeTiming();
    }
    // The callbacks are installed globally, so they are replaced by empty ones to keep these
    // settings from reaching later benchmarks.
    SetScoreDialogs({});
}

void BM_UnifyScoreEveryOption(benchmark::State& state)
{
    CWideScore& wide = Wide(static_cast<int>(state.range(0)));
    CStructureDialogs dialogs;
    dialogs.unifyScore = [](CUnifyScoreValues& values) {
        values.keys = true;
        values.times = true;
        values.clefs = true;
        values.spacing = true;
        values.spacingBasis = 1;
        return 1;
    };
    SetStructureDialogs(std::move(dialogs));
    for (auto _ : state) {
        benchmark::DoNotOptimize(wide.controller->UnifySignatures());
        state.PauseTiming();
        Undo(wide);
        state.ResumeTiming();
    }
    SetStructureDialogs({});
}

void BM_GoToLastMeasure(benchmark::State& state)
{
    CWideScore& wide = Wide(static_cast<int>(state.range(0)));
    const int last = wide.large->Grid().GetLastSystem()->GetBarNumber();
    for (auto _ : state) {
        benchmark::DoNotOptimize(wide.controller->GoToTarget(2, last));
        // Moves to another target so that the next pass does not start where its first jump ends.
        // Both jumps are timed, so the result covers the pair.
        benchmark::DoNotOptimize(wide.controller->GoToTarget(0, 1));
    }
}

// The first and the last treble note of the score.
CScoreSelection FirstAndLast(CWideScore& wide)
{
    CSystemManager& grid = wide.large->Grid();
    CScoreSelection selection;
    // Relies on the first and last measures having at least one vertical event, since front() and
    // back() are undefined on an empty list.
    selection.AddChunk(grid.GetSystem(0)->GetMeasure(0)->GetVerticalEvents().front()->GetVoiceChunk(0));
    selection.AddChunk(grid.GetLastSystem()->GetMeasure(0)->GetVerticalEvents().back()->GetVoiceChunk(0));
    return selection;
}

void BM_SlurOverTheScoreAndUndo(benchmark::State& state)
{
    CWideScore& wide = Wide(static_cast<int>(state.range(0)));
    // Selected once and reused by every pass, so the undo has to leave these two chunks in place.
    const CScoreSelection selection = FirstAndLast(wide);
    for (auto _ : state) {
        benchmark::DoNotOptimize(wide.controller->InsertSlur(selection, false, false));
        Undo(wide);
    }
}

void BM_HairpinOverTheScoreAndUndo(benchmark::State& state)
{
    constexpr int kHairpinTool = 16504;
    CWideScore& wide = Wide(static_cast<int>(state.range(0)));
    const CScoreSelection selection = FirstAndLast(wide);
    for (auto _ : state) {
        benchmark::DoNotOptimize(wide.controller->InsertSpanLine(selection, kHairpinTool, false, false));
        Undo(wide);
    }
}

} // namespace

// The fixed count runs the command once for each size, so the figure is a single measurement and
// not an average.
BENCHMARK(BM_FormatScoreEveryStep)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnifyScoreEveryOption)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);
// With no fixed count, the library repeats the function with growing iteration counts until the
// time is long enough; the cached score keeps these repeats cheap.
BENCHMARK(BM_GoToLastMeasure)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlurOverTheScoreAndUndo)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HairpinOverTheScoreAndUndo)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(2);
