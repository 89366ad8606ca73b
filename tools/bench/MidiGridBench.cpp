// Building and re-timing a MIDI part: N bars of four tracks, four events per
// bar and track placed by absolute time, then the ticks per quarter halved
// (every event is placed again and the bars are extended to hold them).

#include <benchmark/benchmark.h>

#include <memory>

#include "editing/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"

namespace {

void BuildAndRetime(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CScoreDocModel doc;
        CMidi& midi = *doc.GetMidi();
        CMidiPart* part = midi.AddPart(0);
        for (int t = 1; t < 4; ++t)
            part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
        for (int b = 0; b < bars; ++b)
            part->AppendSystem(true);
        for (int t = 0; t < 4; ++t) {
            CMidiTrack* track = part->GetTrack(t);
            for (int b = 0; b < bars; ++b)
                for (int k = 0; k < 4; ++k)
                    track->PlaceNewEvent(std::make_unique<CMidiControlEvent>(doc.NewObjectId(), 7, k),
                                         b * 480 + k * 120 + t);
        }
        midi.ChangeTicksPerQuarter(nullptr, 60);
        benchmark::DoNotOptimize(part->GetSystemCount());
    }
    state.SetComplexityN(bars);
}

} // namespace

BENCHMARK(BuildAndRetime)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
