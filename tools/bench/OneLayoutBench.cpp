// One note written by a click into the first bar of the middle page, with
// its line laid out, then its undo laid out as the program lays out an undo.
// The argument is the bar count. "whole_part" recomputes every measure and
// lays the score out twice after the undo and registers every page, as an
// undo of a structural change does.

#include <benchmark/benchmark.h>

#include "BarCounts.h"
#include "LargeScoreEditor.h"

#include <map>
#include <memory>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/HistoryLayout.h"
#include "score/edit/Operation.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/ScorePainter.h"

namespace {

using namespace large_score;

struct COneLayoutScore {
    std::unique_ptr<CLargeScore> large;
    std::unique_ptr<CScoreEditController> controller;
};

COneLayoutScore& Score(int bars)
{
    static std::map<int, std::unique_ptr<COneLayoutScore>> scores;
    std::unique_ptr<COneLayoutScore>& slot = scores[bars];
    if (!slot) {
        slot = std::make_unique<COneLayoutScore>();
        slot->large = Generate(bars);
        slot->controller = MakeController(*slot->large);
        TurnPages(*slot->controller, static_cast<int>(slot->large->doc.GetScore()->GetAllPages().size()) / 2 - 1);
    }
    return *slot;
}

// A quarter-note click between the first two notes of the current line's first bar.
bool NoteClick(benchmark::State& state, CScoreEditController& controller, SelectionPoint& point)
{
    CLineStaff* row = controller.GetCurrentStaffRow();
    if (!row) {
        state.SkipWithError("no staff row on the middle page");
        return false;
    }
    CPaletteSet& palettes = CPaletteSet::Get();
    palettes.Reset();
    palettes.SetModeBits(edit_mode::kGroup, edit_mode::kInsert);
    palettes.SelectTool(16403);
    controller.GetPainter().SelectStaffGeometry(row);
    const int32_t x = row->GetXStart() + 3000 + row->GetStaffSpace() * 9 / 8;
    point = controller.MakePoint(x, controller.GetPainter().YOfPosition(kOwnStaffCode | kPitchStep));
    return true;
}

// The undo and its layout: what the action marked stale where it allows,
// else (or always, for the whole part) every measure and both passes over
// every part.
void UndoWithLayout(COneLayoutScore& edited, bool wholePart)
{
    CScore& score = *edited.large->doc.GetScore();
    CUndoHistory& history = edited.large->doc.GetHistory();
    history.Undo();
    if (wholePart)
        score.RecomputeAllMeasures();
    if (wholePart || !RefreshAfterHistoryStep(score, history.GetLastStep())) {
        score.RefreshParts(nullptr);
        score.RefreshParts(nullptr);
    }
    edited.controller->SyncPosition();
}

void BM_NoteWithItsLayout(benchmark::State& state)
{
    COneLayoutScore& edited = Score(static_cast<int>(state.range(0)));
    CScoreEditController& controller = *edited.controller;
    SelectionPoint point;
    if (!NoteClick(state, controller, point))
        return;
    for (auto _ : state) {
        controller.InsertAtPoint(point, false);
        state.PauseTiming();
        UndoWithLayout(edited, false);
        edited.large->doc.GetHistory().TruncateRedo();
        state.ResumeTiming();
    }
    CPaletteSet::Get().Reset();
}

void BM_UndoWithItsLayout(benchmark::State& state, bool wholePart)
{
    COneLayoutScore& edited = Score(static_cast<int>(state.range(0)));
    CScoreEditController& controller = *edited.controller;
    SelectionPoint point;
    if (!NoteClick(state, controller, point))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        controller.InsertAtPoint(point, false);
        state.ResumeTiming();
        UndoWithLayout(edited, wholePart);
        state.PauseTiming();
        edited.large->doc.GetHistory().TruncateRedo();
        state.ResumeTiming();
    }
    CPaletteSet::Get().Reset();
}

} // namespace

BENCHMARK(BM_NoteWithItsLayout)->Apply(bar_counts::AtEachCount);
BENCHMARK_CAPTURE(BM_UndoWithItsLayout, line, false)->Apply(bar_counts::AtEachCount);
BENCHMARK_CAPTURE(BM_UndoWithItsLayout, whole_part, true)->Apply(bar_counts::AtEachCount);
