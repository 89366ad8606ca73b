// Building and re-timing a MIDI part: N bars of four tracks, four events per
// bar and track placed by absolute time, then the ticks per quarter halved
// (every event is placed again and the bars are extended to hold them).
// The whole run and its three phases are measured apart.

#include <benchmark/benchmark.h>

#include <memory>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"

namespace {

enum Phase { kAll, kBars, kEvents, kRetime };

void Run(benchmark::State& state, Phase phase)
{
    const int bars = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (phase != kAll && phase != kBars)
            state.PauseTiming();
        auto doc = std::make_unique<CScoreDocModel>();
        CMidi& midi = *doc->GetMidi();
        CMidiPart* part = midi.AddPart(0);
        for (int t = 1; t < 4; ++t)
            part->AppendTrack(std::make_unique<CMidiTrack>(doc->NewObjectId(), part));
        for (int b = 0; b < bars; ++b)
            part->AppendSystem(true);
        if (phase == kBars)
            state.PauseTiming();
        if (phase == kEvents)
            state.ResumeTiming();
        for (int t = 0; t < 4; ++t) {
            CMidiTrack* track = part->GetTrack(t);
            for (int b = 0; b < bars; ++b)
                for (int k = 0; k < 4; ++k)
                    track->PlaceNewEvent(std::make_unique<CMidiControlEvent>(doc->NewObjectId(), 7, k),
                                         b * 480 + k * 120 + t);
        }
        if (phase == kEvents)
            state.PauseTiming();
        if (phase == kRetime)
            state.ResumeTiming();
        midi.ChangeTicksPerQuarter(nullptr, 60);
        benchmark::DoNotOptimize(part->GetSystemCount());
        if (phase == kRetime)
            state.PauseTiming();
        doc.reset();
        if (phase != kAll)
            state.ResumeTiming();
    }
    state.SetComplexityN(bars);
}

void BuildAndRetime(benchmark::State& state)
{
    Run(state, kAll);
}

void BuildBars(benchmark::State& state)
{
    Run(state, kBars);
}

void PlaceEvents(benchmark::State& state)
{
    Run(state, kEvents);
}

void Retime(benchmark::State& state)
{
    Run(state, kRetime);
}

} // namespace

BENCHMARK(BuildAndRetime)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildBars)->Arg(2000)->Arg(12000)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaceEvents)->Arg(2000)->Arg(12000)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(Retime)->Arg(2000)->Arg(12000)->Arg(48000)->Unit(benchmark::kMillisecond);
