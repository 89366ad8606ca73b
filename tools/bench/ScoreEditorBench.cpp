// The score editor on the large scores: mouse moves over the last page
// (hover, ghost note and stem preview), and Select All, Copy and Cut (with
// its undo) of the whole part. The argument is the bar count.

#include <benchmark/benchmark.h>

#include "LargeScoreEditor.h"

#include <map>
#include <memory>

#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "editing/paste/ScorePaster.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePainter.h"
#include "platform/MessageService.h"

namespace {

using namespace large_score;

struct CEditorScore {
    std::unique_ptr<CLargeScore> large;
    std::unique_ptr<CScoreEditController> controller;
    CScorePaster paster;
};

// One laid-out score per bar count, its controller on the last page.
CEditorScore& Editor(int bars)
{
    static std::map<int, std::unique_ptr<CEditorScore>> editors;
    std::unique_ptr<CEditorScore>& slot = editors[bars];
    if (!slot) {
        slot = std::make_unique<CEditorScore>();
        slot->large = Generate(bars);
        slot->controller = MakeController(*slot->large);
        CScoreEditController& controller = *slot->controller;
        controller.SetClipboard(&slot->paster);
        slot->paster.SetShowDialog(false);
        TurnPages(controller, static_cast<int>(slot->large->doc.GetScore()->GetAllPages().size()) - 1);
        // Drawing the last page builds its display items.
        const DeviceRect last = controller.GetPainter().PageRectDeviceWithGap(controller.GetPageIndex());
        CRecordingDeviceContext dc;
        controller.Draw(&dc, &last);
    }
    return *slot;
}

void BM_MouseMovesOnTheLastPage(benchmark::State& state)
{
    CScoreEditController& controller = *Editor(static_cast<int>(state.range(0))).controller;
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.Reset();
    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kInsert);
    palettes.SelectTool(16403);
    const DeviceRect page = controller.GetPainter().PageRectDeviceWithGap(controller.GetPageIndex());
    const int width = page.right - page.left;
    const int height = page.bottom - page.top;
    int step = 0;
    for (auto _ : state) {
        // A walk over the page's upper half, where the lines are.
        const int x = page.left + (step * 37) % std::max(width, 1);
        const int y = page.top + (step * 53) % std::max(height / 2, 1);
        benchmark::DoNotOptimize(controller.OnMouseMove(x, y, 0));
        ++step;
    }
    palettes.Reset();
}

void BM_SelectAll(benchmark::State& state)
{
    CScoreEditController& controller = *Editor(static_cast<int>(state.range(0))).controller;
    for (auto _ : state) {
        controller.SelectAll();
        state.PauseTiming();
        controller.ClearSelection(true);
        state.ResumeTiming();
    }
}

void BM_CopyWholePart(benchmark::State& state)
{
    CScoreEditController& controller = *Editor(static_cast<int>(state.range(0))).controller;
    for (auto _ : state) {
        state.PauseTiming();
        controller.SelectAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller.Copy());
    }
}

void BM_CutWholePartAndUndo(benchmark::State& state)
{
    CEditorScore& editor = Editor(static_cast<int>(state.range(0)));
    CScoreEditController& controller = *editor.controller;
    for (auto _ : state) {
        state.PauseTiming();
        controller.SelectAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller.Cut());
        editor.large->doc.GetHistory().Undo();
    }
    editor.large->doc.GetHistory().TruncateRedo();
}

BENCHMARK(BM_MouseMovesOnTheLastPage)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectAll)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWholePart)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutWholePartAndUndo)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);

} // namespace
