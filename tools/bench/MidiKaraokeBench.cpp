// The karaoke view over a score of 12,000 bars whose upper staff sings two
// verses (four syllables a bar): a full rebuild of the lines with text
// scrolling and with ball scrolling (which aligns the lines), and a paint per
// play-time hint as playback walks through the piece.

#include <memory>

#include <benchmark/benchmark.h>

#include "LargeScore.h"
#include "midi/Midi.h"
#include "midiviews/MidiKaraokeView.h"
#include "playback/PlayHints.h"
#include "score/Measure.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"
#include "MidiViewBenchSupport.h"

namespace {

constexpr int kBars = 12000;

class CBenchKaraokeSettings : public IPropertiesOwner {
public:
    explicit CBenchKaraokeSettings(int scrolling)
    {
        BeginPrefSet(false);
        DefineDword(kKaraokeBackground, false, 0xFFFFFF);
        DefineDword(kKaraokeCurrentColour, false, 0x8000FF);
        DefineDword(kKaraokeLyricColour, false, 0x800040);
        DefineBool(kKaraokeShowDashes, false, false);
        DefineInt(kKaraokeScrolling, false, scrolling);
        DefineInt(kKaraokeBallFrequency, false, 0);
        DefineInt(kKaraokeTextSize, false, 2);
        DefineInt(kKaraokeBallImage, false, 0);
    }
};

struct KaraokeScene {
    KaraokeScene()
    {
        score = large_score::Generate(kBars);
        CSystemManager& grid = score->Grid();
        const char* syllables[][2] = {{"Ly", "Sing"}, {"ric", "a"}, {"lines", "long"}, {"here", "song"}};
        for (int bar = 0; bar < grid.GetSystemCount(); ++bar) {
            int column = 0;
            for (CMeasureChunk* chunk : grid.GetSystem(bar)->GetMeasure(0)->GetChunks())
                if (auto* vertical = dynamic_cast<CVerticalEventChunk*>(chunk)) {
                    for (int verse = 0; verse < 2; ++verse) {
                        CLyricRecord record;
                        record.Set(syllables[column % 4][verse], column % 2 ? ' ' : '-', verse);
                        vertical->SetLyric(record, verse);
                    }
                    ++column;
                }
        }
        CMidi* midi = score->doc.GetMidi();
        midi->SetScore(nullptr);
        midi->SetScore(score->doc.GetScore());
        midi->FlushRegenerationQueues();
    }
    std::unique_ptr<large_score::CLargeScore> score;
};

KaraokeScene& Scene()
{
    static std::unique_ptr<QApplication> app = MakeBenchApplication();
    static KaraokeScene scene;
    return scene;
}

// Argument: 0 text scrolling, 1 ball scrolling.
void BM_KaraokeRebuild(benchmark::State& state)
{
    KaraokeScene& scene = Scene();
    CBenchKaraokeSettings settings(static_cast<int>(state.range(0)));
    CMidiKaraokeView view(nullptr, &scene.score->doc, &settings);
    view.resize(1000, 300);
    for (auto _ : state) {
        view.OnUpdate(nullptr, 0, nullptr);
        benchmark::DoNotOptimize(view.GetLines().size());
    }
}
BENCHMARK(BM_KaraokeRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One paint per hint, the time moving on by 25 ms (12 ticks at 120 beats a minute).
void BM_KaraokePaintPerHint(benchmark::State& state)
{
    KaraokeScene& scene = Scene();
    CBenchKaraokeSettings settings(static_cast<int>(state.range(0)));
    CMidiKaraokeView view(nullptr, &scene.score->doc, &settings);
    view.resize(1000, 300);
    view.OnInitialUpdate();
    int32_t time = 0;
    for (auto _ : state) {
        time += 12;
        benchmark::DoNotOptimize(view.RenderAt(time).width());
    }
}
BENCHMARK(BM_KaraokePaintPerHint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
