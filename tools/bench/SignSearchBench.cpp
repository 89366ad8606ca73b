// Start signs of a 12-stave page (300 dpi, A4): each stave's start clef and
// its key signature by the templates, as the step "start-signs" of the sign driver runs them.
// Staves alternate two treble sharps and three flats; one core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "recognition/page/PageRecognizer.h"

namespace {

struct SignsPage {
    static constexpr int kWidth = 2480, kHeight = 3508, kSpacing = 20;
    int stride = PageStride(kWidth);
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(stride) * kHeight, 0);
    CPageRecognizer page;

    void Fill(int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) bits[size_t(kHeight - 1 - y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    void Sharp(int cx, int y) {
        Fill(cx - 6, y - 28, cx - 3, y + 26);
        Fill(cx + 4, y - 26, cx + 7, y + 28);
        Fill(cx - 10, y - 12, cx + 11, y - 7);
        Fill(cx - 10, y + 7, cx + 11, y + 12);
    }
    void Flat(int x, int y) {
        Fill(x, y - 44, x + 3, y + 11);
        Fill(x + 3, y - 8, x + 12, y - 4);
        Fill(x + 10, y - 6, x + 14, y + 6);
        Fill(x + 3, y + 6, x + 12, y + 11);
    }
    SignsPage() {
        page.SetResolution(300);
        page.imageInfo.width = kWidth;
        page.imageInfo.height = kHeight;
        page.imageInfo.stride = uint16_t(stride);
        page.imageInfo.size = stride * kHeight;
        CStaveTable& table = page.Staves();
        table.Clear();
        for (int k = 0; k < 12; ++k) {
            const int top = 260 + k * 270;
            for (int line = 0; line < 5; ++line) Fill(200, top + line * kSpacing, kWidth - 200, top + line * kSpacing + 3);
            if (k % 2 == 0) {
                Sharp(330, top + 1);
                Sharp(360, top + 1 + 3 * kSpacing / 2);
            } else {
                Flat(320, top + 1 + 3 * kSpacing);
                Flat(345, top + 1 + 3 * kSpacing / 2);
                Flat(370, top + 1 + 7 * kSpacing / 2);
            }
            CStaveRecord& r = table.records[size_t(table.count++)];
            r.spacing = kSpacing;
            r.startX = 200;
            r.endX = kWidth - 200;
            r.sampleCount = 2;
            for (int s = 0; s < 2; ++s) {
                r.samples[s].x = s ? r.endX : r.startX;
                r.samples[s].lineCount = 5;
                for (int l = 0; l < 5; ++l) r.samples[s].lineY[l] = top + 1 + l * kSpacing;
            }
        }
        page.bitmap.Encode(page.imageInfo, bits.data());
    }
};

}  // namespace

static void BM_StartSignsPerPage(benchmark::State& state) {
    SignsPage p;
    for (auto _ : state) {
        int keys = 0;
        for (int k = 0; k < 12; ++k) {
            const CStaveRecord& stave = p.page.Staves().records[size_t(k)];
            ShortRect rects[8] = {};
            p.page.LocateStartClef(stave, k, rects[0]);
            rects[0] = ShortRect{200, int16_t(stave.samples[0].lineY[0]), 300, int16_t(stave.samples[0].lineY[4])};
            keys += p.page.LocateKeySignature(1, 1, rects, stave) & 0xFF;
        }
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_StartSignsPerPage)->Unit(benchmark::kMicrosecond);

#include <string>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"

namespace {

// tests/fixtures/pages/staves-12 analysed up to its barlines.
struct RenderedSignsPage {
    CPageRecognizer page;
    bool ok = false;
    RenderedSignsPage() {
        int code = 0;
        const std::string path = std::string(MELVORA_SOURCE_DIR) + "/tests/fixtures/pages/staves-12.tif";
        ShellPtr shell(LoadImageShellBilevel(path.c_str(), 0, &code));
        const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
        if (!record) return;
        page.SetPageValues(*GetImageHeader(record));
        const std::vector<uint8_t> bits = PageRowsFromImage(*record, page.imageInfo);
        ok = page.BuildPageRuns(bits.data(), bits.size()) == 1 && page.GetSystems() && page.GetBarlines() == 1;
    }
};

}  // namespace

// The clef and key work of the steps "start-signs" and "clef-changes" on a rendered 12-stave page: the
// start clef searches and the key templates of every stave, then the clef
// change searches of every barline stretch.
static void BM_RenderedClefsAndKeysPerPage(benchmark::State& state) {
    RenderedSignsPage p;
    if (!p.ok || p.page.Staves().count < 12) {
        state.SkipWithError("staves-12.tif not analysed");
        return;
    }
    std::vector<CPageRecognizer::ClefFound> found;
    for (auto _ : state) {
        int hits = 0;
        for (int k = 0; k < p.page.Staves().count; ++k) {
            const CStaveRecord& stave = p.page.Staves().records[size_t(k)];
            ShortRect rects[8] = {};
            const int kind = p.page.LocateStartClef(stave, k, rects[0]);
            hits += kind + (p.page.LocateKeySignature(1, kind, rects, stave) & 0xFF);
            const BarlineTable& bars = p.page.Barlines(k);
            for (int i = 1; i + 1 < bars.Count(); ++i) {
                found.clear();
                p.page.LocateClefChangesAfterBarline(std::max<int>(bars[i].x1, rects[0].right), bars[i + 1].x0,
                                                     stave, found);
                hits += int(found.size());
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_RenderedClefsAndKeysPerPage)->Unit(benchmark::kMillisecond);

#include "recognition/engine/Tessel.h"
#include "recognition/signs/PageLocalizer.h"

// The key-signature recognisers of the step "stems-and-heads" on the rendered 12-stave page:
// the six groups over every stave, their merge into the manager. The
// engine's nets are not loaded, so no box is confirmed and every profile
// search runs the page's full width.
static void BM_RenderedKeyRecognisersPerPage(benchmark::State& state) {
    RenderedSignsPage p;
    if (!p.ok || p.page.Staves().count < 12) {
        state.SkipWithError("staves-12.tif not analysed");
        return;
    }
    tessel::Tessel engine;
    CPageLocalizer localizer(p.page);
    for (int k = 0; k < p.page.Staves().count; ++k) localizer.GetOrCreateStave(k);
    for (auto _ : state) {
        localizer.keySigns.RunRecognisers(&engine);
        benchmark::DoNotOptimize(localizer.keySigns.GetCount());
    }
}
BENCHMARK(BM_RenderedKeyRecognisersPerPage)->Unit(benchmark::kMillisecond);
