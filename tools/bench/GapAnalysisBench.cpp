// The between-staves analysis of a 12-stave page (six systems of two
// staves) with 40 slurs and ties over the staves and 8 hairpins under them,
// and the emission of what it found into a page score.
#include <benchmark/benchmark.h>

#include <cmath>

#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "TwelveStavePage.h"
#include "score/PageFormat.h"

namespace {

void Ink(CWorkImage& image, int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y) image.SetInk(x, y);
}

}  // namespace

static void BM_BetweenStavesAnalysisAndEmission(benchmark::State& state) {
    TwelveStavePage page;
    CPageImageInfo& info = page.info;
    CStaveTable& table = page.table;
    CWorkImage& image = page.image;
    int arcs = 0;
    for (int k = 0; k < 12; ++k) {
        const int top = TwelveStavePage::Top(k);
        // Arcs over the stave: caps 150 pixels wide, 14 high.
        for (int a = 0; a < 4 && arcs < 40; ++a, ++arcs) {
            const int x0 = 250 + 500 * a + 37 * (k % 3);
            for (int x = x0; x <= x0 + 150; ++x) {
                const double t = (x - x0) / 150.0;
                const int y = int(std::lround(top - 25 - 56.0 * t * (1 - t)));
                Ink(image, x, y, y + 3);
            }
        }
        // A crescendo under every second stave (under the lower stave of each system).
        if (k % 2 == 1 && k < 12)
            for (int x = 400; x <= 700; ++x) {
                const int d = (x - 400) * 16 / 300;
                Ink(image, x, top + 130 - d, top + 132 - d);
                Ink(image, x, top + 130 + d, top + 132 + d);
            }
    }
    int16_t spacing = 20, thickness = 3;
    CPageBitmap bitmap(&info, &spacing, &thickness);
    bitmap.Encode(info, image.bits.data());
    CPageFormat format;
    format.SetSizeFromPixels(info.width, info.height, 300);
    CPageLocalizer loc(&bitmap, &table, &info);
    for (auto _ : state) {
        state.PauseTiming();
        CPageScoreBuilder builder;
        builder.CreatePart();
        builder.Start("", 0, format, 300, info.height);
        builder.TakeStaveTable(table);
        for (int k = 0; k < 12; ++k) {
            CStaveLocalizer* stave = loc.GetOrCreateStave(k);
            stave->params.Init(&table.records[size_t(k)], &info, 24, 24, 0);
            stave->params.transferBuffers = &loc.transfer;
        }
        state.ResumeTiming();
        loc.gapAnalyzer->AnalysePage(12);
        const int placed = loc.gapAnalyzer->Emit(builder, 0);
        state.PauseTiming();
        state.counters["arcs"] = double(loc.gapAnalyzer->arcs.size());
        state.counters["placed"] = placed;
        builder.Finish();
        loc.ResetAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BetweenStavesAnalysisAndEmission)->Unit(benchmark::kMillisecond);
