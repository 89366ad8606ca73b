// Reading a generated format-1 file of 16 tracks and about a million events
// (notes as note-on and note-off, a controller every beat), reported as
// events read per second; and a file of one note held over every bar (the
// argument is the bar count), which the reader ties over the bars.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiFileReader.h"

namespace {

constexpr int kTracks = 16;
constexpr int kBeatsPerTrack = 12500;

std::vector<uint8_t> MakeFile(int64_t& events)
{
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, 0x01, 0xE0};
    events = 0;
    for (int t = 0; t < kTracks; ++t) {
        CMidiByteStream track;
        const int channel = t % 16;
        for (int beat = 0; beat < kBeatsPerTrack; ++beat) {
            const int key = 36 + (beat * 7 + t) % 48;
            // A controller, then two eighth notes.
            const uint8_t bytes[] = {0x00, static_cast<uint8_t>(0xB0 | channel), 1, static_cast<uint8_t>(beat % 128),
                                     0x00, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), 80,
                                     0x81, 0x70, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0,
                                     0x00, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key + 2), 70,
                                     0x81, 0x70, static_cast<uint8_t>(key + 2), 0};
            track.WriteBytes(sizeof bytes, bytes);
            events += 5;
        }
        const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
        track.WriteBytes(4, end);
        ++events;
        const std::vector<uint8_t> body = track.GetBytes();
        const uint8_t header[] = {'M', 'T', 'r', 'k', static_cast<uint8_t>(body.size() >> 24),
                                  static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                                  static_cast<uint8_t>(body.size())};
        file.insert(file.end(), header, header + 8);
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

// Each iteration reads the file into a new document.
void ReadEach(benchmark::State& state, const std::vector<uint8_t>& file)
{
    for (auto _ : state) {
        auto doc = std::make_unique<CScoreDocModel>();
        CMidiFileReader reader(static_cast<int32_t>(file.size()), file.data());
        if (!reader.Read(*doc->GetMidi()))
            state.SkipWithError("the file was refused");
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}

void MidiFileRead(benchmark::State& state)
{
    int64_t events = 0;
    ReadEach(state, MakeFile(events));
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events * state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// Format 0, a quarter of 480 ticks, 4/4: one note held from the first bar to the end of the last.
std::vector<uint8_t> HeldNoteFile(int bars)
{
    CMidiByteStream track;
    const uint8_t on[] = {0x00, 0x90, 60, 80};
    track.WriteBytes(sizeof on, on);
    uint32_t delta = static_cast<uint32_t>(bars) * 1920;
    uint8_t length[5];
    int count = 0;
    length[4 - count++] = delta & 0x7F;
    while (delta >>= 7)
        length[4 - count++] = static_cast<uint8_t>(0x80 | (delta & 0x7F));
    track.WriteBytes(count, length + 5 - count);
    const uint8_t off[] = {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    track.WriteBytes(sizeof off, off);
    const std::vector<uint8_t> body = track.GetBytes();
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                 'M', 'T', 'r', 'k', static_cast<uint8_t>(body.size() >> 24),
                                 static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                                 static_cast<uint8_t>(body.size())};
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void MidiFileReadHeldNote(benchmark::State& state)
{
    ReadEach(state, HeldNoteFile(static_cast<int>(state.range(0))));
}

} // namespace

BENCHMARK(MidiFileRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MidiFileReadHeldNote)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(3);
