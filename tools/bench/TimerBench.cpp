// The timer library on the real clock: 10,000 words about 2 ms apart played
// to a capture output; lateness against the schedule (p50, p99, max, in
// microseconds) reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/MidiCapturePort.h"
#include "platform/TimerLibrary.h"

namespace {

// Measures how late the timer library delivers a steady stream of words on a real clock. The
// benchmark hands a clock and a capture output to the library but keeps a plain reference to each,
// so it can read times and entries itself. It fills the circular buffer before starting the timer,
// tops it up while waiting for the output, then compares capture times with the computed schedule.
// The window class drops its messages, since progress is read from the output's count.
class CQuietWindow : public ITimerWindow {
public:
    void PostTimerMessage(unsigned, intptr_t, intptr_t) override {}
};

void TimerLateness(benchmark::State& state)
{
    constexpr int kWords = 10000;
    constexpr int64_t kTicksPerQuarter = 960;
    constexpr int64_t kTempo = 500000;
    constexpr int32_t kStep = 4; // 2.08 ms
    for (auto _ : state) {
        auto clock = std::make_unique<CSteadyTimerClock>();
        const ITimerClock& time = *clock;
        CTimerLibrary library(std::move(clock), nullptr, true);
        auto capture = std::make_unique<CCaptureMidiOut>("Capture", time);
        CCaptureMidiOut* output = capture.get();
        library.AddOutputPort(std::move(capture));
        CQuietWindow window;
        library.InitializeDll(&window);
        library.EnableSound(0b10);
        library.MidiMessage(0x88000000u | static_cast<uint32_t>(kTicksPerQuarter) << 10, 0);
        library.MidiMessage(0x89000000u | static_cast<uint32_t>(kTempo), -1);
        TimerBufferHandle buffer = library.AllocCircularBuffer(kTimerBufferRecords);
        int put = 0;
        auto fill = [&] {
            TimerEventRecord record;
            while (put < kWords) {
                record.time = put * kStep;
                record.word = 0x01000090u | static_cast<uint32_t>(put % 2 ? 0 : 64) << 16 | 60u << 8;
                // A refused record leaves put unchanged, so the next fill offers the same word
                // again and none is lost.
                if (library.PutEvent(buffer, record) != 1)
                    break;
                ++put;
            }
        };
        fill();
        const int64_t start = time.NowMicros();
        library.StartTimer(1, 0, 0, -1, 0, &window, buffer, 0, 0b10);
        while (output->Count() < static_cast<size_t>(kWords)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fill();
        }
        library.StopTimer();
        std::vector<int64_t> late;
        const auto entries = output->Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            // Multiplying before dividing stops rounding loss from adding up: word 3 is due 3 * 4
            // * 500000 / 960 = 6250 after start, where a step already rounded to 2083 would give
            // 6249.
            const int64_t due = start + static_cast<int64_t>(i) * kStep * kTempo / kTicksPerQuarter;
            late.push_back(std::max<int64_t>(entries[i].micros - due, 0));
        }
        std::sort(late.begin(), late.end());
        state.counters["p50_us"] = static_cast<double>(late[late.size() / 2]);
        state.counters["p99_us"] = static_cast<double>(late[late.size() * 99 / 100]);
        state.counters["max_us"] = static_cast<double>(late.back());
    }
}
BENCHMARK(TimerLateness)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
