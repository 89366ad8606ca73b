// Converting a long MIDI file into a score: read, quantise with the dialog's
// defaults and convert, for a two-track piece of n bars (four notes and a
// chord per bar, a lyric and a tempo change every eight bars).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "editing/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "score/Score.h"

namespace {

using Bytes = std::vector<uint8_t>;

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
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
}

Bytes LongFile(int bars)
{
    const int tpq = 480;
    Bytes base, melody, bass;
    for (int bar = 0; bar < bars; ++bar) {
        VarLen(base, bar == 0 ? 0 : 4 * tpq);
        base.insert(base.end(), {0xFF, 0x51, 3, 0x07, 0xA1, static_cast<uint8_t>(bar % 8 == 0 ? 0x20 : 0x21)});
        for (int q = 0; q < 4; ++q) {
            VarLen(melody, q == 0 && bar % 8 == 0 ? 0 : 0);
            if (q == 0 && bar % 8 == 0)
                melody.insert(melody.end(), {0xFF, 0x05, 2, 'l', 'a', 0});
            else
                melody.insert(melody.end(), {0x90, static_cast<uint8_t>(60 + q), 0});
            VarLen(melody, 0);
            melody.insert(melody.end(), {0x90, static_cast<uint8_t>(64 + (bar + q) % 12), 80});
            VarLen(melody, static_cast<uint32_t>(tpq - 7 + (q % 2) * 11));
            melody.insert(melody.end(), {0x80, static_cast<uint8_t>(64 + (bar + q) % 12), 0});
            VarLen(melody, static_cast<uint32_t>(7 - (q % 2) * 11 + ((q % 2) ? 0 : 0)));
            melody.insert(melody.end(), {0xB0, 7, 100});
        }
        VarLen(bass, 0);
        bass.insert(bass.end(), {0x91, 36, 80});
        VarLen(bass, 0);
        bass.insert(bass.end(), {0x91, 43, 80});
        VarLen(bass, 4 * tpq - 3);
        bass.insert(bass.end(), {0x81, 36, 0});
        VarLen(bass, 0);
        bass.insert(bass.end(), {0x81, 43, 0});
        VarLen(bass, 3);
        bass.insert(bass.end(), {0xB1, 7, 90});
    }
    for (Bytes* track : {&base, &melody, &bass})
        track->insert(track->end(), {0, 0xFF, 0x2F, 0});
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, static_cast<uint8_t>(tpq >> 8), static_cast<uint8_t>(tpq)};
    Chunk(out, base);
    Chunk(out, melody);
    Chunk(out, bass);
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
        const CMidi2ScoreDialogModel dialog(midi.IsSplitByChannel());
        CMidi2ScoreOptions options = dialog.GetOptions();
        options.maximumVoices = 1;
        benchmark::DoNotOptimize(ConvertMidiDocument(midi, options, target));
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_ConvertLongMidiFile)->Arg(500)->Arg(2000)->Arg(12000)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Complexity();
