// The last symbols of a 12-stave page: the symbol finder with the
// container's mode (arpeggio pieces, trills, measure repeats), the page
// symbol set over what it leaves, the tablature pass and the chord-diagram
// search above every stave, with the built-in nets loaded.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

#include <CImg.h>

#include "recognition/engine/Tessel.h"
#include "recognition/signs/ArpeggioLines.h"
#include "recognition/signs/ChordDiagrams.h"
#include "recognition/signs/MeasureRepeatTest.h"
#include "recognition/signs/MultiSymbolFinder.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/PageSymbolSet.h"
#include "recognition/signs/RunTracer.h"
#include "recognition/signs/StaveLineRuns.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/TabulatureReader.h"
#include "recognition/signs/TrillChecker.h"
#include "recognition/page/BarlineTable.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "TwelveStavePage.h"

namespace {

// Draws a synthetic page of twelve staves into a bitmap, then times one complete symbol search
// over it. The encoded bitmap, the trace image made from it, the nets and the barline tables are
// built once and shared by all passes. The page localiser is reset, untimed, at the start of each
// pass, and the finders write to it or borrow objects from it. Data flows one way: the
// multi-symbol finder runs first, the rectangles it leaves go to the symbol set, and the tablature
// pass and the chord-diagram search follow.
void Fill(CWorkImage& image, int l, int t, int r, int b) {
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) image.SetInk(x, y);
}

// Coordinates are relative to the stave's top line, and rectangles exclude their right and bottom
// edges, so heads 18 rows high at a pitch of 20 leave two blank rows between them.
void Draw(TwelveStavePage& page) {
    CWorkImage& image = page.image;
    for (int k = 0; k < 12; ++k) {
        const int top = TwelveStavePage::Top(k);
        // Four chords of three filled heads, an arpeggio before each.
        for (int c = 0; c < 4; ++c) {
            const int x = 400 + 450 * c;
            for (int h = 0; h < 3; ++h) Fill(image, x, top + 20 + 20 * h, x + 24, top + 38 + 20 * h);
            Fill(image, x + 22, top - 20, x + 25, top + 80);
            for (int y = top + 10; y < top + 80; ++y) {
                // One wave takes 16 rows and swings 3 pixels either way. The 3-pixel stroke
                // therefore stays within columns x - 19 to x - 11, leaving ten blank columns
                // before the heads, so the two never merge into one shape.
                const int dx = int(std::lround(3 * std::sin((y - top) * 2 * M_PI / 16.0)));
                Fill(image, x - 16 + dx, y, x - 13 + dx, y + 1);
            }
        }
        // A "tr" above, a percent sign in the last bar.
        Fill(image, 1502, top - 60, 1506, top - 36);
        Fill(image, 1500, top - 54, 1510, top - 51);
        Fill(image, 1512, top - 52, 1516, top - 36);
        Fill(image, 1516, top - 52, 1523, top - 49);
        for (int y = top + 22; y <= top + 58; ++y) {
            // Multiplying before dividing keeps the slope in integers: the top row gives 36 * 24 /
            // 36 = 24, so the slash starts at 2230 and comes down to 2206 at the bottom row.
            const int cx = 2206 + (top + 58 - y) * 24 / 36;
            Fill(image, cx, y, cx + 6, y + 1);
        }
        Fill(image, 2200, top + 25, 2207, top + 32);
        Fill(image, 2227, top + 48, 2234, top + 55);
        // A chord diagram above every upper stave.
        if (k % 2 == 0) {
            // The grid is 62 pixels each way: the last string starts at 12 * 5 = 60 and is 2 wide.
            // It ends 48 rows above the stave, inside the window searched later.
            const int x = 900, y = top - 110;
            for (int s = 0; s < 6; ++s) Fill(image, x + 12 * s, y, x + 12 * s + 2, y + 62);
            Fill(image, x, y, x + 62, y + 4);
            for (int f = 1; f < 6; ++f) Fill(image, x, y + 12 * f, x + 62, y + 12 * f + 2);
            Fill(image, x + 9, y + 5, x + 17, y + 11);
        }
    }
}

}  // namespace

static void BM_RemainingSymbolsOfATwelveStavePage(benchmark::State& state) {
    TwelveStavePage page;
    Draw(page);
    int16_t spacing = 20, thickness = 3;
    CPageBitmap bitmap(&page.info, &spacing, &thickness);
    // The drawing must be complete by now, because the pixels are encoded here and the trace image
    // is derived from the result.
    bitmap.Encode(page.info, page.image.bits.data());
    tessel::Tessel engine;
    engine.LoadAllNets();
    tessel::Image traceImage = TraceImageOf(bitmap);
    // The engine's pointer gets a heap copy of its own, since traceImage is a local that the
    // tracer and the localiser also use.
    engine.SetImage(tessel::ImagePtr(new tessel::Image(traceImage)));
    CRunTracer tracer(traceImage);
    std::array<BarlineTable, kMaxStaves> bars;
    for (int k = 0; k < 12; ++k) {
        bars[size_t(k)].Reset();
        for (int x : {120, 850, 1300, 1750, 2358})
            bars[size_t(k)].Append({int16_t(x), int16_t(TwelveStavePage::Top(k)), int16_t(x + 2),
                                    int16_t(TwelveStavePage::Top(k) + 80), BL_THIN});
    }
    CPageLocalizer loc(&bitmap, &page.table, &page.info);
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without the reset, a pass would start with the symbols found by the one before. The
        // stave localisers are then fetched and set up again before any finder runs.
        loc.ResetAll();
        for (int k = 0; k < 12; ++k) {
            CStaveLocalizer* s = loc.GetOrCreateStave(k);
            s->params.Init(&page.table.records[size_t(k)], &page.info, 24, 24, 0);
            s->params.transferBuffers = &loc.transfer;
        }
        loc.runTracer = &tracer;
        loc.traceImage = &traceImage;
        state.ResumeTiming();

        CMultiSymbolFinder finder(bitmap, page.table, loc);
        finder.mode = ~uint32_t(CMultiSymbolFinder::kNotRead32 | CMultiSymbolFinder::kMarks);
        CTrillFinder trills(loc, &engine, nullptr);
        CMeasureRepeatFinder repeats(loc, &engine);
        // Borrowed from the localiser, so the count read at the end of the pass comes from the
        // same object the finder was given.
        finder.arpeggioLines = loc.arpeggios.get();
        finder.trillFinder = &trills;
        finder.repeatFinder = &repeats;
        finder.Run();
        std::vector<XYWHRect> remaining;
        finder.CollectRemaining(remaining);
        CStaveLineRuns runs(&loc);
        runs.Build(bitmap);
        CPageSymbolSet set(&engine);
        set.localiser = &loc;
        set.lineRuns = &runs;
        set.mask = &traceImage;
        set.Collect(remaining);
        set.Dispatch();
        loc.tabulature->Run(bars.data(), nullptr);
        CChordDiagramSearch chords(bitmap, loc, 4, 6, false);
        for (int k = 0; k < 12; ++k) {
            const int top = TwelveStavePage::Top(k);
            // The window begins just under the 80-row box of the stave above, or at the page edge
            // for the first stave, and is never taller than 160 rows.
            const int from = k == 0 ? 0 : TwelveStavePage::Top(k - 1) + 81;
            chords.FindChordDiagrams(k, {120, std::max(from, top - 4 - 160), 2380, top - 4});
            found += int(chords.found.size());
        }
        found += loc.arpeggios->Count() + int(set.refined.size());
        benchmark::DoNotOptimize(found);
        loc.runTracer = nullptr;
        loc.traceImage = nullptr;
    }
    // The reset comes at the start of a pass and not at its end, so these counters show what the
    // last pass left, not a sum over the passes.
    state.counters["arpeggios"] = loc.arpeggios->Count();
    state.counters["diagrams"] = loc.guitarChords.GetCount();
}
BENCHMARK(BM_RemainingSymbolsOfATwelveStavePage)->Unit(benchmark::kMillisecond);
