// Playback of a large two-staff score: a seek to bar 11,000 while stopped
// (the kept play order answers it) and one refill of the feeder's buffer
// there, on the timer library's manual clock. The argument is the bar count.

#include <benchmark/benchmark.h>

#include "LargeScore.h"

#include <map>
#include <memory>

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "platform/TimerLibrary.h"
#include "playback/MidiPlayback.h"
#include "playback/PlaybackFeeder.h"
#include "playback/PlaybackSequence.h"

namespace {

using namespace large_score;

struct CPlayedScore {
    explicit CPlayedScore(int bars) : large(Generate(bars))
    {
        auto library = std::make_unique<CTimerLibrary>(std::make_unique<CManualTimerClock>(), nullptr, false);
        library->InitializeDll(nullptr);
        SetTimerLibrary(std::move(library));
        CMidiPlayback::GetMidiPlayback(true);
        CMidi* midi = large->doc.GetMidi();
        midi->SetScore(nullptr);
        midi->SetScore(large->doc.GetScore());
        sequence = static_cast<CPlaybackSequence*>(midi->GetPlaybackSequence(true));
    }
    int32_t BarStart(int bar) const
    {
        return large->doc.GetMidi()->GetPart(0)->GetSystem(bar)->GetStartTime();
    }
    std::unique_ptr<CLargeScore> large;
    CPlaybackSequence* sequence = nullptr;
};

CPlayedScore& Cached(int bars)
{
    static std::map<int, std::unique_ptr<CPlayedScore>> scores;
    std::unique_ptr<CPlayedScore>& slot = scores[bars];
    if (!slot)
        slot = std::make_unique<CPlayedScore>(bars);
    return *slot;
}

void BM_SeekToBar(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    CPlayedScore& played = Cached(bars);
    const int32_t near = played.BarStart(bars * 11 / 12);
    const int32_t far = played.BarStart(bars / 12);
    bool toggle = false;
    for (auto _ : state) {
        played.sequence->SeekTo((toggle = !toggle) ? near : far);
        benchmark::DoNotOptimize(played.sequence->GetPosition());
    }
}

void BM_RefillAtBar(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    CPlayedScore& played = Cached(bars);
    played.sequence->SeekTo(played.BarStart(bars * 11 / 12));
    CMidiPlaybackFeeder* feeder = played.sequence->EnsureFeeder();
    for (auto _ : state) {
        state.PauseTiming();
        feeder->Reset();
        state.ResumeTiming();
        // Priming seeks there and fills the 4096-record buffer.
        feeder->Prime();
        benchmark::DoNotOptimize(feeder->GetTakenCount());
    }
}

} // namespace

BENCHMARK(BM_SeekToBar)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillAtBar)->Arg(12000)->Unit(benchmark::kMicrosecond);
