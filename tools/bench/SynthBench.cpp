// enfplay's rendering speed: a generated 100-bar two-staff score played
// through the whole playback path into a null sink, by the General MIDI
// Mapper (argument 0) or the test plug-in (argument 1). The counter is the
// rendering speed in times real time.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <QCoreApplication>

#include "playback/render/DocumentRender.h"
#include "LargeScore.h"
#include "score/edit/ScoreDocModel.h"
#include "playback/synth/WaveOutput.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"

namespace {

void BM_EnfPlayRendering(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    const bool plugin = state.range(0) == 1;
    const auto large = large_score::Generate(100);
    EnfPlayOptions options;
    options.tailMs = 0;
    if (plugin) {
        ::setenv("VST_PATH", MELVORA_TEST_PLUGIN_DIR, 1);
        options.plugins = std::string(MELVORA_TEST_PLUGIN_DIR) + "/testsynth.so\n";
    }
    double played = 0;
    double seconds = 0;
    for (auto _ : state) {
        CScoreDocModel doc;
        auto score = std::make_unique<CScore>(0, &doc);
        CEnfReadStream stream(large->bytes, 0, &doc);
        if (!score->LoadEnf(&doc, stream)) {
            state.SkipWithError("the generated score does not load");
            return;
        }
        doc.SetScore(std::move(score));
        const EnfPlayResult result = PlayDocument(doc, std::make_unique<CNullWaveSink>(), options);
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        played += static_cast<double>(result.playedMs) / 1000.0;
        seconds += result.renderSeconds;
    }
    state.counters["x_real_time"] = seconds > 0 ? played / seconds : 0;
    state.counters["played_s"] = played / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_EnfPlayRendering)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
