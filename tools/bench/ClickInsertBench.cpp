// Click insertion on the large scores: an eighth note written into a bar in
// the middle of the score with auto-beaming and auto-spacing on, then its
// undo. The argument is the bar count. A click lays out its own line; the
// whole-part figure is what it cost before.

#include <benchmark/benchmark.h>

#include "LargeScoreEditor.h"

#include <map>
#include <memory>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"
#include "score/Part.h"

namespace {

using namespace large_score;

struct CClickScore {
    std::unique_ptr<CLargeScore> large;
    std::unique_ptr<CScoreEditController> controller;
};

// One laid-out score per bar count, its controller on the middle page.
CClickScore& Clicks(int bars)
{
    static std::map<int, std::unique_ptr<CClickScore>> scores;
    std::unique_ptr<CClickScore>& slot = scores[bars];
    if (!slot) {
        slot = std::make_unique<CClickScore>();
        slot->large = Generate(bars);
        slot->controller = MakeController(*slot->large);
        CScoreEditController& controller = *slot->controller;
        TurnPages(controller, static_cast<int>(slot->large->doc.GetScore()->GetAllPages().size()) / 2 - 1);
        const DeviceRect page = controller.GetPainter().PageRectDeviceWithGap(controller.GetPageIndex());
        CRecordingDeviceContext dc;
        controller.Draw(&dc, &page);
    }
    return *slot;
}

// The x of a click between the first two notes of the middle page's first
// bar, where the head centres under the pointer; false without a row.
bool ClickX(benchmark::State& state, CScoreEditController& controller, int32_t& x)
{
    CLineStaff* row = controller.GetCurrentStaffRow();
    if (!row) {
        state.SkipWithError("no staff row on the middle page");
        return false;
    }
    x = row->GetXStart() + 3000 + row->GetStaffSpace() * 9 / 8;
    return true;
}

// Insert mode with auto-beaming and auto-spacing, no tool.
CPaletteSet& ArmInsertMode()
{
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.Reset();
    palettes.SetModeBits(edit_mode::kGroup | edit_mode::kAutoBeaming | edit_mode::kAutoSpacing,
                         edit_mode::kInsert | edit_mode::kAutoBeaming | edit_mode::kAutoSpacing);
    return palettes;
}

// The insertion and its undo; with `wholePart` also what a click cost while
// every click laid the whole part out: the part paginated and every page
// registered again.
void BM_InsertNoteAndUndo(benchmark::State& state, bool wholePart)
{
    CClickScore& clicks = Clicks(static_cast<int>(state.range(0)));
    CScoreEditController& controller = *clicks.controller;
    CPaletteSet& palettes = ArmInsertMode();
    int32_t x = 0;
    if (!ClickX(state, controller, x))
        return;
    CUndoHistory& history = clicks.large->doc.GetHistory();
    for (auto _ : state) {
        controller.InsertNoteAt(x, 5, kPitchStep, 0, false, false, false);
        if (wholePart) {
            controller.GetCurrentPart()->RefreshLayout();
            controller.SyncPosition();
        }
        history.Undo();
        history.TruncateRedo();
    }
    palettes.Reset();
}

// The whole click: the dispatch, the insertion and its line laid out again.
void BM_ClickWithLineLayoutAndUndo(benchmark::State& state)
{
    CClickScore& clicks = Clicks(static_cast<int>(state.range(0)));
    CScoreEditController& controller = *clicks.controller;
    CPaletteSet& palettes = ArmInsertMode();
    palettes.SelectTool(16404);
    int32_t x = 0;
    if (!ClickX(state, controller, x))
        return;
    controller.GetPainter().SelectStaffGeometry(controller.GetCurrentStaffRow());
    const int y = controller.GetPainter().YOfPosition(kOwnStaffCode | kPitchStep);
    CUndoHistory& history = clicks.large->doc.GetHistory();
    for (auto _ : state) {
        controller.InsertAtPoint(controller.MakePoint(x, y), false);
        history.Undo();
        history.TruncateRedo();
    }
    palettes.Reset();
}

} // namespace

BENCHMARK_CAPTURE(BM_InsertNoteAndUndo, alone, false)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickWithLineLayoutAndUndo)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsertNoteAndUndo, whole_part_layout, true)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
