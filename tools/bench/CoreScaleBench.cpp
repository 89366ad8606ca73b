// How the core's whole-score operations grow with the score: opening a file
// (read, measures recomputed, laid out), inserting 1,000 slurs in one step,
// and pasting 100 bars as new bars, each edit then undone. The argument is
// the bar count. Saving and deleting a staff are in ScoreBench, the key
// change of every measure in TransposeBench, at the same sizes.

#include <benchmark/benchmark.h>

#include "BarCounts.h"
#include "LargeScore.h"

#include <map>
#include <memory>

#include "score/edit/EditTransaction.h"
#include "editing/paste/ScorePaster.h"
#include "score/symbols/SlurTie.h"

namespace {

using namespace large_score;

constexpr int kSlurs = 1000;
constexpr int kPastedBars = 100;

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

void BM_OpenAndLayOut(benchmark::State& state)
{
    CLargeScore& large = Score(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bool loaded = false;
        std::unique_ptr<CScoreDocModel> doc = Load(large.bytes, loaded);
        if (loaded) {
            doc->GetScore()->RecomputeAllMeasures();
            doc->GetScore()->RefreshParts(nullptr);
        }
        state.PauseTiming();
        if (!loaded)
            state.SkipWithError("the file was refused");
        doc.reset();
        state.ResumeTiming();
    }
}

// Slurs over the half bars of the upper staff, spread evenly over the score.
void BM_InsertSlursAndUndo(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    CLargeScore& large = Score(bars);
    CEditTransaction& t = large.Transaction();
    for (auto _ : state) {
        t.Begin(kEditLabel);
        for (int slur = 0; slur < kSlurs; ++slur) {
            const int half = static_cast<int>(static_cast<int64_t>(slur) * 2 * bars / kSlurs);
            CMeasure& measure = *large.Grid().GetSystem(half / 2)->GetMeasure(0);
            const int32_t from = half % 2 ? 16900 : 1900;
            CSlurChunkData::CreateSlurUndoable(&t, measure, from, measure, from + 7700);
        }
        t.End();
        large.doc.GetHistory().Undo();
    }
    large.doc.GetHistory().TruncateRedo();
}

void BM_PasteBarsAndUndo(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    CLargeScore& large = Score(bars);
    CSystemManager& grid = large.Grid();
    auto select = [&](bool selected) {
        for (int bar = 0; bar < kPastedBars; ++bar)
            for (int staff = 0; staff < grid.GetStaffCount(); ++staff) {
                CMeasure* measure = grid.GetSystem(bar)->GetMeasure(staff);
                selected ? measure->SelectMeasure() : measure->DeselectMeasure();
            }
    };
    CScorePaster paster;
    paster.SetShowDialog(false);
    select(true);
    paster.CopyPart(*large.doc.GetScore()->GetPart(0), true, true);
    select(false);
    paster.GetContext().insertNewBars = true;
    for (auto _ : state) {
        paster.PasteAtBarline(grid, bars / 2, &large.Transaction(), false);
        large.doc.GetHistory().Undo();
    }
    large.doc.GetHistory().TruncateRedo();
}

#define MELVORA_CORE_SCALE_BENCH(name) BENCHMARK(name)->Apply(bar_counts::AtEachCount)

MELVORA_CORE_SCALE_BENCH(BM_OpenAndLayOut);
MELVORA_CORE_SCALE_BENCH(BM_InsertSlursAndUndo);
MELVORA_CORE_SCALE_BENCH(BM_PasteBarsAndUndo);

} // namespace
