// Score regeneration from a MIDI edit in large scores: two bars in the middle
// of the treble staff rewritten from their MIDI measures, then undone. The
// argument is the bar count.

#include <benchmark/benchmark.h>

#include "LargeScore.h"

#include <map>
#include <memory>
#include <vector>

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/convert/ScoreRegeneration.h"

namespace {

using namespace large_score;

CLargeScore& Linked(int bars)
{
    static std::map<int, std::unique_ptr<CLargeScore>> scores;
    std::unique_ptr<CLargeScore>& slot = scores[bars];
    if (!slot) {
        slot = Generate(bars);
        slot->doc.GetMidi()->SetScore(nullptr);
        slot->doc.GetMidi()->SetScore(slot->doc.GetScore());
    }
    return *slot;
}

// The treble staff's MIDI measures of the two middle bars.
std::vector<CMidiMeasure*> MiddleBars(CLargeScore& large, int bars)
{
    std::vector<CMidiMeasure*> list;
    for (int b : {bars / 2, bars / 2 + 1})
        list.push_back(large.Grid().GetSystem(b)->GetMeasure(0)->GetMidiMeasure());
    return list;
}

void BM_RegenerateTwoBars(benchmark::State& state)
{
    CLargeScore& large = Linked(static_cast<int>(state.range(0)));
    const std::vector<CMidiMeasure*> list = MiddleBars(large, static_cast<int>(state.range(0)));
    CEditTransaction& t = large.Transaction();
    for (auto _ : state) {
        t.Begin(kEditLabel);
        RegenerateMeasures(list, &t);
        t.End();
        // The undo is timed by the benchmark below.
        state.PauseTiming();
        large.doc.GetHistory().Undo();
        state.ResumeTiming();
        benchmark::DoNotOptimize(list.front()->GetEventCount());
    }
}

void BM_RegenerateTwoBarsAndUndo(benchmark::State& state)
{
    CLargeScore& large = Linked(static_cast<int>(state.range(0)));
    const std::vector<CMidiMeasure*> list = MiddleBars(large, static_cast<int>(state.range(0)));
    CEditTransaction& t = large.Transaction();
    for (auto _ : state) {
        t.Begin(kEditLabel);
        RegenerateMeasures(list, &t);
        t.End();
        large.doc.GetHistory().Undo();
        benchmark::DoNotOptimize(list.front()->GetEventCount());
    }
}

} // namespace

BENCHMARK(BM_RegenerateTwoBars)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerateTwoBarsAndUndo)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
