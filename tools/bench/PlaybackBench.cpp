// Playback of a large two-staff score: a seek to bar 11,000 while stopped
// (the kept play order answers it) and one refill of the feeder's buffer
// there, on the timer library's manual clock; then 30 seconds played from
// there on the real timer. The argument is the bar count.

#include <benchmark/benchmark.h>

#include "LargeScore.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "platform/MidiCapturePort.h"
#include "platform/TimerLibrary.h"
#include "settings/PropertiesOwner.h"
#include "playback/MidiPlayback.h"
#include "playback/PlaybackFeeder.h"
#include "playback/PlaybackSequence.h"
#include "playback/PlaybackSettings.h"

namespace {

using namespace large_score;

struct CPlayedScore {
    // The library plays the score (by default one on the manual clock); its buffers are its own.
    explicit CPlayedScore(int bars, std::unique_ptr<CTimerLibrary> library = nullptr) : large(Generate(bars))
    {
        if (!library)
            library = std::make_unique<CTimerLibrary>(std::make_unique<CManualTimerClock>(), nullptr, false);
        CTimerLibrary* raw = library.get();
        SetTimerLibrary(std::move(library));
        raw->InitializeDll(CMidiPlayback::GetMidiPlayback(true));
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

namespace {

// 30 seconds of playback from bar 11,000 through the feeder on the real timer
// into a capture output (as the MIDI Mapper), with the Qt event loop handling
// the library's notifications; lateness of every record against its schedule.
void BM_PlayThirtySecondsAtBar(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "melvora_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    static IPropertiesOwner settings;
    DefinePlaybackSettingDefaults(settings);
    SetPlaybackSettings(&settings);
    const int bars = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto clock = std::make_unique<CSteadyTimerClock>();
        const ITimerClock& time = *clock;
        auto library = std::make_unique<CTimerLibrary>(std::move(clock), nullptr, true);
        auto capture = std::make_unique<CCaptureMidiOut>("Capture", time);
        CCaptureMidiOut* output = capture.get();
        library->SetMapperPort(std::move(capture));
        std::mutex lock;
        std::vector<int64_t> late;
        late.reserve(100000);
        library->SetLatenessObserver([&](int64_t micros) {
            std::lock_guard<std::mutex> guard(lock);
            late.push_back(std::max<int64_t>(micros, 0));
        });
        state.PauseTiming();
        CPlayedScore played(bars, std::move(library));
        state.ResumeTiming();
        CMidi* midi = played.large->doc.GetMidi();
        played.sequence->SeekTo(played.BarStart(bars * 11 / 12));
        midi->Play();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end && midi->IsPlaying())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        midi->Stop();
        std::vector<int64_t> sorted;
        {
            std::lock_guard<std::mutex> guard(lock);
            sorted = late;
        }
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            sorted.push_back(-1);
        state.counters["records"] = static_cast<double>(late.size());
        state.counters["sent"] = static_cast<double>(output->Count());
        state.counters["p50_us"] = static_cast<double>(sorted[sorted.size() / 2]);
        state.counters["p99_us"] = static_cast<double>(sorted[sorted.size() * 99 / 100]);
        state.counters["max_us"] = static_cast<double>(sorted.back());
        // The other benchmarks go on with a library on the manual clock.
        auto manual = std::make_unique<CTimerLibrary>(std::make_unique<CManualTimerClock>(), nullptr, false);
        manual->InitializeDll(nullptr);
        SetTimerLibrary(std::move(manual));
    }
}

} // namespace

BENCHMARK(BM_PlayThirtySecondsAtBar)->Arg(12000)->Iterations(1)->Unit(benchmark::kSecond);
