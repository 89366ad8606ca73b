// Stave localisers of a 12-stave page: made, given stems, and reset for the
// next page, as a worker does per page.
#include <benchmark/benchmark.h>

#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/StaveLocalizer.h"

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
