// Converting a long MIDI file into a score: read, quantise with the dialog's
// defaults and convert, for a two-track piece of n bars (four notes and a
// chord per bar, a lyric and a tempo change every eight bars).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "score/Score.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Splits the value into seven-bit groups, lowest first, then writes them in reverse so the highest
// leads. Each byte but the last written has its top bit set: 480 becomes 0x83 0x60. Zero still
// gives one byte, and five bytes hold any 32-bit value.
void VarLen(Bytes& out, uint32_t value)
{
    uint8_t buffer[5];
    int n = 0;
    buffer[n++] = value & 0x7F;
    while (value >>= 7)
        buffer[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    while (n)
        out.push_back(buffer[--n]);
}

void Chunk(Bytes& out, const Bytes& body)
{
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The body length goes out as four bytes, highest first: 300 gives 0, 0, 1, 44.
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
}

struct Event {
    int64_t time;
    Bytes data;
};

// Turns absolute times into the deltas a track stores. Sorting first keeps each delta non-negative
// before the unsigned cast, and the stable sort leaves events at the same time in the order they
// were added.
Bytes Encode(std::vector<Event> events)
{
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    Bytes body;
    int64_t last = 0;
    for (const Event& event : events) {
        VarLen(body, static_cast<uint32_t>(event.time - last));
        last = event.time;
        body.insert(body.end(), event.data.begin(), event.data.end());
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    return body;
}

Bytes LongFile(int bars)
{
    const int tpq = 480;
    std::vector<Event> base, melody, bass;
    for (int bar = 0; bar < bars; ++bar) {
        const int64_t start = int64_t{bar} * 4 * tpq;
        if (bar % 8 == 0) {
            // Only every eighth bar gets here, so bar % 16 is 0 or 8 and the last byte alternates
            // between 0x20 and 0x28: successive tempos differ.
            base.push_back({start, {0xFF, 0x51, 3, 0x07, 0xA1, static_cast<uint8_t>(0x20 + bar % 16)}});
            melody.push_back({start, {0xFF, 0x05, 2, 'l', 'a'}});
        }
        // Each note lasts 469 ticks, so even a late one ends before the next begins: in bar 0, q =
        // 1 runs from 487 to 956 and q = 2 starts at 960.
        for (int q = 0; q < 4; ++q) {
            // Slightly uneven, as played: quantisation has work to do.
            const int64_t on = start + q * tpq + (q % 2 ? 7 : 0);
            const uint8_t key = static_cast<uint8_t>(64 + (bar + q) % 12);
            melody.push_back({on, {0x90, key, 80}});
            melody.push_back({on + tpq - 11, {0x80, key, 0}});
        }
        melody.push_back({start + 3 * tpq, {0xB0, 7, 100}});
        // Both keys are released three ticks before the bar ends, ahead of the same keys sounding
        // again in the next bar.
        for (uint8_t key : {uint8_t{36}, uint8_t{43}}) {
            bass.push_back({start, {0x91, key, 80}});
            bass.push_back({start + 4 * tpq - 3, {0x81, key, 0}});
        }
    }
    // The track count of 3 in the header must match the chunks appended below.
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, static_cast<uint8_t>(tpq >> 8), static_cast<uint8_t>(tpq)};
    Chunk(out, Encode(std::move(base)));
    Chunk(out, Encode(std::move(melody)));
    Chunk(out, Encode(std::move(bass)));
    return out;
}

void BM_ConvertLongMidiFile(benchmark::State& state)
{
    const Bytes file = LongFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CScoreDocModel source;
        CMidi& midi = *source.GetMidi();
        CMidiFileReader reader(static_cast<int32_t>(file.size()), file.data());
        if (!reader.Read(midi)) {
            state.SkipWithError("the file was refused");
            return;
        }
        CScoreDocModel target;
        target.SetScore(std::make_unique<CScore>(0, &target));
        // Built after the read because it takes the split flag from the filled document.
        const CMidi2ScoreDialogModel dialog(midi.IsSplitByChannel());
        CMidi2ScoreOptions options = dialog.GetOptions();
        options.maximumVoices = 1;
        benchmark::DoNotOptimize(ConvertMidiDocument(midi, options, target));
    }
}

} // namespace

BENCHMARK(BM_ConvertLongMidiFile)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1);
