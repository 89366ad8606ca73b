// Symbol and staff properties on the large scores, each with its undo: a
// hairpin's values applied to every hairpin of the score (one in every fourth
// bar), and the staff dialog turning the treble staff into tablature over
// every system. The argument is the bar count.

#include <benchmark/benchmark.h>

#include "LargeScoreEditor.h"

#include <map>
#include <memory>

#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/PropertyDialogs.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "layout/LineStaff.h"
#include "layout/RecordingDeviceContext.h"
#include "score/symbols/LongChunk.h"

namespace {

using namespace large_score;

constexpr int kHairpinTool = 16504;
const Tag kHairpinPieceTag = MakeTag("dyn~");

// The controller is built on the score and declared after it, so it is destroyed first.
struct CPropertiesScore {
    std::unique_ptr<CLargeScore> large;
    std::unique_ptr<CScoreEditController> controller;
};

// One score per bar count with its hairpins, its controller on the middle page.
CPropertiesScore& Score(int bars)
{
    static std::map<int, std::unique_ptr<CPropertiesScore>> scores;
    std::unique_ptr<CPropertiesScore>& slot = scores[bars];
    // Everything in this block runs once per bar count, before a timed loop starts, so neither the
    // inserted hairpins nor the first drawing is measured.
    if (!slot) {
        slot = std::make_unique<CPropertiesScore>();
        slot->large = Generate(bars);
        slot->controller = MakeController(*slot->large);
        CScoreEditController& controller = *slot->controller;
        CSystemManager& grid = slot->large->Grid();
        // With 2000 bars this visits bars 0, 4, ... 1996, which is 500 insertions; 12,000 bars
        // give 3000.
        for (int bar = 0; bar < bars; bar += 4) {
            // A fresh selection per bar keeps each hairpin to the first-voice chunks of its own
            // bar on the top staff.
            CScoreSelection selection;
            for (CVerticalEventChunk* column : grid.GetSystem(bar)->GetMeasure(0)->GetVerticalEvents())
                selection.AddChunk(column->GetVoiceChunk(0));
            controller.InsertSpanLine(selection, kHairpinTool, false, false);
        }
        // Integer division: 40 or 41 pages both give 19.
        TurnPages(controller, static_cast<int>(slot->large->doc.GetScore()->GetAllPages().size()) / 2 - 1);
        CRecordingDeviceContext dc;
        controller.Draw(&dc, nullptr);
    }
    return *slot;
}

// Walks the current row's measures in order and returns the first chunk with the hairpin tag, or
// null when there is no row or no such chunk. The pointer belongs to the score and should not be
// kept across an edit or undo.
CChunk* FirstHairpinPiece(CScoreEditController& controller)
{
    CLineStaff* row = controller.GetCurrentStaffRow();
    if (!row)
        return nullptr;
    for (int n = 0; n < row->GetMeasureCount(); ++n)
        for (CMeasureChunk* chunk : row->GetMeasure(n)->GetChunks())
            if (chunk->GetTag() == kHairpinPieceTag)
                return chunk;
    return nullptr;
}

void BM_HairpinApplyToAllAndUndo(benchmark::State& state)
{
    CPropertiesScore& score = Score(static_cast<int>(state.range(0)));
    CScoreEditController& controller = *score.controller;
    CChunk* piece = FirstHairpinPiece(controller);
    // Tested before the dialog handlers are swapped, so this early return has nothing to restore.
    if (!piece) {
        state.SkipWithError("no hairpin on the middle page");
        return;
    }
    CPropertyDialogs dialogs;
    // Answers in place of the dialog, so the run needs no user. applyAll carries the values from
    // the one piece to every hairpin.
    dialogs.twoSlider = [](CDynaChunkProp& p) {
        p.MoveStart(60);
        p.MoveEnd(90);
        p.applyAll = true;
        return 1;
    };
    // The handlers are global to the program, so the previous ones are kept and put back after the
    // loop.
    const CPropertyDialogs previous = SetPropertyDialogs(std::move(dialogs));
    CUndoHistory& history = score.large->doc.GetHistory();
    for (auto _ : state) {
        if (!controller.EditHairpin(piece)) {
            state.SkipWithError("the hairpin dialog changed nothing");
            // Leaves the loop rather than the function, so that the handlers below are still
            // restored.
            break;
        }
        // Each pass must start from the original values, since applying the same ones twice could
        // count as no change and end the run with the error above.
        history.Undo();
        history.TruncateRedo();
        // The edit and its undo may have replaced the chunks, so the piece is looked up again
        // instead of reusing the old pointer. This lookup is part of the measured time.
        piece = FirstHairpinPiece(controller);
    }
    SetPropertyDialogs(previous);
}

void BM_StaffToTablatureAndUndo(benchmark::State& state)
{
    CPropertiesScore& score = Score(static_cast<int>(state.range(0)));
    CScoreEditController& controller = *score.controller;
    CPropertyDialogs dialogs;
    dialogs.staff = [](CStaffProp& p) {
        // The type is set along with its apply flag, which marks it as a value to take over.
        p.applyType = true;
        p.type = CStaffProp::kGuitarTab;
        p.scope = 1;
        return 1;
    };
    const CPropertyDialogs previous = SetPropertyDialogs(std::move(dialogs));
    CUndoHistory& history = score.large->doc.GetHistory();
    for (auto _ : state) {
        // The row is fetched on every pass, so no row pointer is held across the undo.
        controller.EditStaffProperties(controller.GetCurrentStaffRow(), false);
        history.Undo();
        history.TruncateRedo();
    }
    SetPropertyDialogs(previous);
}

} // namespace

BENCHMARK(BM_HairpinApplyToAllAndUndo)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
// The pass count is fixed at two instead of being left to the library. Both benchmarks use the
// same cached score per bar count, so the staff change also runs on a score with the hairpins in
// it.
BENCHMARK(BM_StaffToTablatureAndUndo)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(2);
