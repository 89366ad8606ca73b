// The score clipboard on a 12,000-bar score: copying N bars of both staves
// (only the marked bars are written and read back), and pasting them
// at a barline in each mode and at a position in a measure, each with its
// undo. The argument is N.

#include <benchmark/benchmark.h>

#include "LargeScore.h"

#include <map>
#include <memory>

#include "score/edit/EditTransaction.h"
#include "editing/paste/ScorePaster.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

using namespace large_score;

// Bar indexes run from 0, so the largest argument, 4000, marks bars 3000 to 6999, well inside the
// 12,000. The paste at bar 6000 then lands within the copied range.
constexpr int kScoreBars = 12000;
constexpr int kFirstCopied = 3000;

// Built on the first call and shared by every benchmark here, so each one has to leave it as it
// found it: selection cleared, paste undone.
CLargeScore& Score()
{
    static std::unique_ptr<CLargeScore> score = Generate(kScoreBars);
    return *score;
}

// Marks or unmarks the half-open range from kFirstCopied on every staff. Clearing needs the same
// count as marking, or some bars stay selected.
void Select(CLargeScore& large, int bars, bool selected)
{
    CSystemManager& grid = large.Grid();
    for (int bar = kFirstCopied; bar < kFirstCopied + bars; ++bar)
        for (int staff = 0; staff < grid.GetStaffCount(); ++staff) {
            CMeasure* measure = grid.GetSystem(bar)->GetMeasure(staff);
            if (selected)
                measure->SelectMeasure();
            else
                measure->DeselectMeasure();
        }
}

// A paster holding N bars of the large score, one per N.
CScorePaster& Copied(int bars)
{
    static std::map<int, std::unique_ptr<CScorePaster>> pasters;
    std::unique_ptr<CScorePaster>& slot = pasters[bars];
    // The copy is made once per N, by whichever paste benchmark asks first; the later modes reuse
    // it.
    if (!slot) {
        slot = std::make_unique<CScorePaster>();
        slot->SetShowDialog(false);
        CLargeScore& large = Score();
        Select(large, bars, true);
        slot->CopyPart(*large.doc.GetScore()->GetPart(0), true, true);
        // Marks left here would widen the next copy: a paster for 250 bars made after one for 1000
        // would take all 1000.
        Select(large, bars, false);
    }
    return *slot;
}

void BM_CopyBars(benchmark::State& state)
{
    CLargeScore& large = Score();
    const int bars = static_cast<int>(state.range(0));
    // Marked once before the loop, so the timing covers the copy alone.
    Select(large, bars, true);
    CScorePaster paster;
    for (auto _ : state) {
        paster.CopyPart(*large.doc.GetScore()->GetPart(0), true, true);
        benchmark::DoNotOptimize(paster.GetFragmentPart());
    }
    Select(large, bars, false);
}

enum class Mode { kMerge, kInsert, kReplace, kPosition };

void PasteAndUndo(benchmark::State& state, Mode mode)
{
    CLargeScore& large = Score();
    CScorePaster& paster = Copied(static_cast<int>(state.range(0)));
    CPasteContext& context = paster.GetContext();
    // The paster, and its context with it, is shared by all modes of one N, so both flags are
    // written each time. Otherwise the insert run's true would carry over into the replace run.
    // Merge and position leave both false.
    context.insertNewBars = mode == Mode::kInsert;
    context.replace = mode == Mode::kReplace;
    CEditTransaction& t = large.Transaction();
    for (auto _ : state) {
        if (mode == Mode::kPosition) {
            // Only this branch opens and closes the transaction itself; the barline paste is
            // handed it unopened.
            t.Begin(kPasteLabel);
            paster.PasteAtVerticalEvent(large.Grid().GetSystem(6000)->GetMeasure(0), 9000, &t, false);
            t.End();
        } else {
            paster.PasteAtBarline(large.Grid(), 6000, &t, mode == Mode::kReplace);
        }
        // Timed together with the paste. It also restores the score, so each pass pastes into the
        // same unpasted bars.
        large.doc.GetHistory().Undo();
    }
    large.doc.GetHistory().TruncateRedo();
}

void BM_PasteMergeAndUndo(benchmark::State& state) { PasteAndUndo(state, Mode::kMerge); }
void BM_PasteInsertAndUndo(benchmark::State& state) { PasteAndUndo(state, Mode::kInsert); }
void BM_PasteReplaceAndUndo(benchmark::State& state) { PasteAndUndo(state, Mode::kReplace); }
void BM_PasteAtPositionAndUndo(benchmark::State& state) { PasteAndUndo(state, Mode::kPosition); }

#define MELVORA_PASTE_BENCH(name) \
    BENCHMARK(name)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_CopyBars)->Arg(2)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
MELVORA_PASTE_BENCH(BM_PasteMergeAndUndo);
MELVORA_PASTE_BENCH(BM_PasteInsertAndUndo);
MELVORA_PASTE_BENCH(BM_PasteReplaceAndUndo);
MELVORA_PASTE_BENCH(BM_PasteAtPositionAndUndo);

} // namespace
