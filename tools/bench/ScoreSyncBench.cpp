// The score's MIDI twin in large scores: the whole build when a score is
// linked, and one note edit in the middle with its undo, whose
// synchronisation and flush touch only that measure. The argument is the
// bar count.

#include <benchmark/benchmark.h>

#include "LargeScore.h"

#include <map>
#include <memory>

#include "midi/Midi.h"
#include "midi/MidiPart.h"

namespace {

using namespace large_score;

CLargeScore& Cached(int bars)
{
    static std::map<int, std::unique_ptr<CLargeScore>> scores;
    std::unique_ptr<CLargeScore>& slot = scores[bars];
    if (!slot)
        slot = Generate(bars);
    return *slot;
}

void Link(CLargeScore& large)
{
    CMidi* midi = large.doc.GetMidi();
    midi->SetScore(nullptr);
    midi->SetScore(large.doc.GetScore());
}

void BM_LinkScoreToMidi(benchmark::State& state)
{
    CLargeScore& large = Cached(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Link(large);
        benchmark::DoNotOptimize(large.doc.GetMidi()->GetPartCount());
    }
}

void BM_SyncOneNoteEditAndUndo(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    CLargeScore& large = Cached(bars);
    Link(large);
    CMeasure* measure = large.Grid().GetSystem(bars / 2)->GetMeasure(0);
    auto* column = static_cast<CVerticalEventChunk*>(measure->FindFirstChunk(CVerticalEventChunk::kTag));
    auto* stem = static_cast<CStemChunk*>(column->GetVoiceChunk(0));
    CNoteChunk* note = stem->GetFirstNote();
    CEditTransaction& t = large.Transaction();
    for (auto _ : state) {
        t.Begin(kEditLabel);
        note->ChangePitchUndoable(&t, kOwnStaffCode | (kPitchStep + 3), true);
        t.End();
        large.doc.GetHistory().Undo();
        benchmark::DoNotOptimize(note->GetMidiNote());
    }
}

} // namespace

BENCHMARK(BM_LinkScoreToMidi)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncOneNoteEditAndUndo)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMicrosecond);
