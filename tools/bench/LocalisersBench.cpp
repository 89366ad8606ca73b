// Stave localisers of a 12-stave page: made, given stems, and reset for the
// next page, as a worker does per page.
#include <benchmark/benchmark.h>

#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"

static void BM_StaveLocalisersPerPage(benchmark::State& state) {
    CPageLocalizer loc(nullptr, nullptr, nullptr);
    for (auto _ : state) {
        for (int s = 0; s < 12; ++s) {
            CStaveLocalizer* stave = loc.GetOrCreateStave(s);
            for (int i = 40; i-- > 0;) stave->AddStemSorted({40 * i, 0, 40 * i + 2, 60});  // right to left, as scanned
        }
        loc.ResetAll();
        benchmark::DoNotOptimize(loc.GetStaveCount());
    }
}
BENCHMARK(BM_StaveLocalisersPerPage)->Unit(benchmark::kMicrosecond);

// A 12-stave page (six systems of two staves) after its symbols were found:
// the builder takes the staves, the stave localisers are made, every manager
// marks the mask, everything is emitted (barlines split the systems into
// bars first) and the container is reset for the next page.
#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "TwelveStavePage.h"
#include "score/PageFormat.h"

static void BM_PageMaskingAndEmission(benchmark::State& state) {
    // The page bitmap is re-encoded from the masked image, as on a real page.
    TwelveStavePage page;
    CPageImageInfo& info = page.info;
    CStaveTable& table = page.table;
    CWorkImage& image = page.image;
    int16_t spacing = 20, thickness = 3;
    CPageBitmap bitmap(&info, &spacing, &thickness);
    bitmap.Encode(info, image.bits.data());
    CPageFormat format;
    format.SetSizeFromPixels(info.width, info.height, 300);
    CPageLocalizer loc(&bitmap, &table, &info);
    // A worker keeps its container from page to page: its stave localisers are made once.
    for (int k = 0; k < 12; ++k) loc.GetOrCreateStave(k);
    loc.ResetAll();
    for (auto _ : state) {
        CPageScoreBuilder builder;
        builder.CreatePart();
        builder.Start("", 0, format, 300, info.height);
        builder.TakeStaveTable(table);
        for (int k = 0; k < 12; ++k) {
            const int top = 150 + 250 * k;
            CStaveLocalizer* stave = loc.GetOrCreateStave(k);
            for (int i = 40; i-- > 0;) stave->AddStemSorted({150 + 55 * i, top - 20, 152 + 55 * i, top + 60});
            if (k % 2 == 0)
                for (int b = 1; b < 5; ++b)
                    loc.barlines.AddBarline(k, {120 + 448 * b, top, 124 + 448 * b, top + 330}, false, 1, 448 * b);
            loc.clefs.AddItem(k, {125, top - 10, 160, top + 90}, 1);
            for (int i = 0; i < 8; ++i) loc.rests.AddSymbol(k, {300 + 250 * i, top + 30, 312 + 250 * i, top + 60}, 4, 0);
        }
        loc.MaskLocatedSymbols(image);
        loc.EmitAll(builder, 0);
        builder.Finish();
        loc.ResetAll();
        benchmark::DoNotOptimize(builder.LastId());
    }
}
BENCHMARK(BM_PageMaskingAndEmission)->Unit(benchmark::kMicrosecond);
