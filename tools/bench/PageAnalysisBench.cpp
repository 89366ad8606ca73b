// Page analysis on a 300-dpi A4 page (2480 x 3508) of 12 staves with a few
// barlines and some speckle: the two encodings and the two stave finders
// apart, the barline finder (lone staves, and six two-stave systems joined by
// barlines through their gaps), then the whole stage with each finder, and the
// turn read from ink profiles. One core.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "recognition/page/PageRecognizer.h"
#include "recognition/page/PageSkew.h"

namespace {

struct A4Page {
    static constexpr int kWidth = 2480, kHeight = 3508;
    int stride = PageStride(kWidth);
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(stride) * kHeight, 0);

    void Set(int x, int y) { bits[size_t(kHeight - 1 - y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8)); }
    void Fill(int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) Set(x, y);
    }
    explicit A4Page(bool systems = false) {
        const int margin = 200, spacing = 22, thickness = 3;
        for (int k = 0; k < 12; ++k) {
            const int top = 260 + k * 270;
            for (int line = 0; line < 5; ++line) Fill(margin, top + line * spacing, kWidth - margin, top + line * spacing + thickness);
            // In systems, the upper stave's lines run on to the lower one's.
            const int bottom = systems && k % 2 == 0 ? top + 270 + 4 * spacing + thickness : top + 4 * spacing + thickness;
            if (systems && k % 2 == 0) Fill(margin, top, margin + 4, bottom);
            for (int bar = 1; bar <= 4; ++bar) {
                const int x = margin + bar * (kWidth - 2 * margin) / 4 - 4;
                Fill(x, top, x + 4, bottom);
            }
            for (int note = 0; note < 24; ++note) {  // note-head-like blobs
                const int x = margin + 80 + note * 85, y = top + (note % 9) * spacing / 2;
                Fill(x, y - 9, x + 26, y + 9);
            }
        }
        std::mt19937 random(3);
        for (int i = 0; i < 20000; ++i) Set(int(random() % kWidth), int(random() % kHeight));
    }
    void Load(CPageRecognizer& page) const {
        page.SetResolution(300);
        page.imageInfo.width = kWidth;
        page.imageInfo.height = kHeight;
        page.imageInfo.stride = uint16_t(stride);
        page.imageInfo.size = stride * kHeight;
    }
};

const A4Page& Page(bool systems = false) {
    static const A4Page lone(false), joined(true);
    return systems ? joined : lone;
}

void BM_EncodeRows(benchmark::State& state) {
    CPageRecognizer page;
    Page().Load(page);
    CRunTable table;
    for (auto _ : state) benchmark::DoNotOptimize(EncodeRowRuns(page.imageInfo, Page().bits.data(), table));
}
BENCHMARK(BM_EncodeRows)->Unit(benchmark::kMillisecond);

void BM_EncodeColumns(benchmark::State& state) {
    CPageRecognizer page;
    Page().Load(page);
    CRunTable table;
    for (auto _ : state) benchmark::DoNotOptimize(EncodeColumnRuns(page.imageInfo, Page().bits.data(), table));
}
BENCHMARK(BM_EncodeColumns)->Unit(benchmark::kMillisecond);

void BM_Finder(benchmark::State& state) {
    CPageRecognizer page;
    Page().Load(page);
    page.bitmap.Encode(page.imageInfo, Page().bits.data());
    const bool layout = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(layout ? page.RunLayoutStaveFinder() : page.FindStavesClassic());
    state.counters["staves"] = page.Staves().count;
}
BENCHMARK(BM_Finder)->Arg(0)->Arg(1)->ArgNames({"layout"})->Unit(benchmark::kMillisecond);

void BM_Barlines(benchmark::State& state) {
    CPageRecognizer page;
    const A4Page& a4 = Page(state.range(0) != 0);
    a4.Load(page);
    page.BuildPageRuns(a4.bits.data(), a4.bits.size());
    for (auto _ : state) benchmark::DoNotOptimize(page.GetBarlines());
    state.counters["joined"] = page.Staves().records[0].barlineLinks;
}
BENCHMARK(BM_Barlines)->Arg(0)->Arg(1)->ArgNames({"systems"})->Unit(benchmark::kMillisecond);

void BM_WholeStage(benchmark::State& state) {
    CPageRecognizer page;
    Page().Load(page);
    page.options.layoutStaveFinder = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.BuildPageRuns(Page().bits.data(), Page().bits.size()));
        benchmark::DoNotOptimize(page.GetBarlines());
    }
    state.counters["staves"] = page.Staves().count;
}
BENCHMARK(BM_WholeStage)->Arg(0)->Arg(1)->ArgNames({"layout"})->Unit(benchmark::kMillisecond);

// The turn of a page from ink profiles along slanted lines, asked only of
// pages the stave-line test finds no level staves on, before a turned
// retry (target: about the time of the whole stage).
void BM_ProfileSkew(benchmark::State& state) {
    CPageRecognizer page;
    Page().Load(page);
    for (auto _ : state) benchmark::DoNotOptimize(SharpestProfileSlope(Page().bits, page.imageInfo, 3.5));
}
BENCHMARK(BM_ProfileSkew)->Unit(benchmark::kMillisecond);

}  // namespace
