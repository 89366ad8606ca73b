// Large scores: saving, reading back, tearing down, copying, and single
// undoable edits in the middle of the score with their undo. The argument is
// the bar count. Scores are generated through the model's own creation paths:
// one part, two staves (treble with four quarter notes a bar, bass with two
// halves), a key, a time signature and a clef at the start of each staff.

#include <benchmark/benchmark.h>

#include "BarCounts.h"
#include "LargeScore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

using namespace large_score;

// One generated score per bar count, shared by the benchmarks (edits are undone).
CLargeScore& Cached(int bars)
{
    static std::map<int, std::unique_ptr<CLargeScore>> scores;
    std::unique_ptr<CLargeScore>& slot = scores[bars];
    if (!slot)
        slot = Generate(bars);
    return *slot;
}

void BM_SaveEnf(benchmark::State& state)
{
    CLargeScore& large = Cached(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CEnfWriteStream stream;
        WriteEnf(*large.doc.GetScore(), stream);
        benchmark::DoNotOptimize(stream.Bytes().size());
    }
    // Bytes a second: equal at every size when saving grows linearly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(large.bytes.size()));
}

void BM_LoadEnf(benchmark::State& state)
{
    CLargeScore& large = Cached(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bool loaded = false;
        std::unique_ptr<CScoreDocModel> doc = Load(large.bytes, loaded);
        state.PauseTiming();
        if (!loaded)
            state.SkipWithError("the file was refused");
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(large.bytes.size()));
}

void BM_Teardown(benchmark::State& state)
{
    CLargeScore& large = Cached(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        bool loaded = false;
        std::unique_ptr<CScoreDocModel> doc = Load(large.bytes, loaded);
        state.ResumeTiming();
        doc.reset();
    }
}

void BM_CopyScore(benchmark::State& state)
{
    CLargeScore& large = Cached(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CScoreDocModel target;
        std::unique_ptr<CScore> copy = large.doc.GetScore()->CloneForDocument(&target, nullptr);
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}

// One undoable action in the middle of the score, then its undo.
template <class Edit>
void EditAndUndo(benchmark::State& state, Edit edit)
{
    CLargeScore& large = Cached(static_cast<int>(state.range(0)));
    const int middle = large.Grid().GetSystemCount() / 2;
    for (auto _ : state) {
        CEditTransaction& transaction = large.Transaction();
        transaction.Begin(kEditLabel);
        edit(large, middle, &transaction);
        transaction.End();
        if (large.doc.GetHistory().Undo() != 1)
            state.SkipWithError("nothing to undo");
    }
}

void BM_InsertBar(benchmark::State& state)
{
    EditAndUndo(state, [](CLargeScore& large, int middle, CEditTransaction* t) {
        large.Grid().InsertSystemUndoable(t, middle, false);
    });
}

void BM_DeleteBar(benchmark::State& state)
{
    EditAndUndo(state, [](CLargeScore& large, int middle, CEditTransaction* t) {
        large.Grid().GetSystem(middle)->DeleteUndoable(t);
    });
}

void BM_InsertNote(benchmark::State& state)
{
    EditAndUndo(state, [](CLargeScore& large, int middle, CEditTransaction* t) {
        CMeasure* measure = large.Grid().GetSystem(middle)->GetMeasure(0);
        CVerticalEventChunk* column = InsertVerticalEventUndoable(t, measure, 9000);
        InsertNoteUndoable(t, GetOrInsertVoiceStem(t, column, 0, 5), kOwnStaffCode | kPitchStep);
    });
}

void BM_ChangeTimeSignature(benchmark::State& state)
{
    EditAndUndo(state, [](CLargeScore& large, int middle, CEditTransaction* t) {
        large.Grid().GetSystem(middle)->SetTimeSignatureUndoable(t, 3, 4);
    });
}

void BM_ChangeOpeningClef(benchmark::State& state)
{
    EditAndUndo(state, [](CLargeScore& large, int, CEditTransaction* t) {
        large.Grid().GetSystem(0)->GetMeasure(0)->GetOwnStartClef()->ChangeKindUndoable(t, kClefBass);
    });
}

void BM_InsertStaff(benchmark::State& state)
{
    EditAndUndo(state, [](CLargeScore& large, int, CEditTransaction* t) {
        large.Grid().InsertStaffUndoable(t, CStaff::kNormalStaff, 1);
    });
}

void BM_DeleteStaff(benchmark::State& state)
{
    EditAndUndo(state, [](CLargeScore& large, int, CEditTransaction* t) { large.Grid().GetStaff(1)->DeleteUndoable(t); });
}

#define MELVORA_SCORE_BENCH(name) BENCHMARK(name)->Apply(bar_counts::AtEachCount)

MELVORA_SCORE_BENCH(BM_SaveEnf);
MELVORA_SCORE_BENCH(BM_LoadEnf);
MELVORA_SCORE_BENCH(BM_Teardown);
MELVORA_SCORE_BENCH(BM_CopyScore);
MELVORA_SCORE_BENCH(BM_InsertBar);
MELVORA_SCORE_BENCH(BM_DeleteBar);
MELVORA_SCORE_BENCH(BM_InsertNote);
MELVORA_SCORE_BENCH(BM_ChangeTimeSignature);
MELVORA_SCORE_BENCH(BM_ChangeOpeningClef);
MELVORA_SCORE_BENCH(BM_InsertStaff);
MELVORA_SCORE_BENCH(BM_DeleteStaff);

} // namespace
