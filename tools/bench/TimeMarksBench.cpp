// The signs of this page stage on a rendered 12-stave page (300 dpi, A4):
// the symbol search of the step "symbol-search" with the mark checker, the time signatures
// at the stave starts with the system vote, the octave-line zone scan and
// the multi-measure rest tests of every measure box; one core.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/MultiRestFinder.h"
#include "recognition/signs/MultiSymbolFinder.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/ZoneScan.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/signs/TimeSignatures.h"

namespace {

struct Reader : CRegionTextReader {
    std::string ReadRegion(const XYWHRect&) override { return "8"; }
};

struct MarksPage {
    CPageRecognizer page;
    std::unique_ptr<CPageLocalizer> loc;
    bool ok = false;
    MarksPage() {
        int code = 0;
        const std::string path = std::string(MELVORA_SOURCE_DIR) + "/tests/fixtures/pages/notes-12.tif";
        ShellPtr shell(LoadImageShellBilevel(path.c_str(), 0, &code));
        const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
        if (!record) return;
        page.SetPageValues(*GetImageHeader(record));
        const std::vector<uint8_t> bits = PageRowsFromImage(*record, page.imageInfo);
        ok = page.BuildPageRuns(bits.data(), bits.size()) == 1 && page.GetSystems() && page.GetBarlines() == 1;
        loc = std::make_unique<CPageLocalizer>(page);
        for (int k = 0; k < page.Staves().count; ++k)
            loc->GetOrCreateStave(k)->params.Init(&page.Staves().records[size_t(k)], &page.imageInfo, 24, 24, 0);
    }
};

}  // namespace

static void BM_TimeSignaturesMarksZonesAndRestsPerPage(benchmark::State& state) {
    MarksPage p;
    if (!p.ok || p.page.Staves().count < 12) {
        state.SkipWithError("notes-12.tif not analysed");
        return;
    }
    const CStaveTable& staves = p.page.Staves();
    Reader reader;
    for (auto _ : state) {
        p.loc->marks->Clear();
        p.loc->zoneScan->Reset();
        // The step "symbol-search": the zones outside the staves, rated by the mark checker.
        CMultiSymbolFinder finder(p.page.bitmap, staves, *p.loc);
        finder.mode = CMultiSymbolFinder::kDriverMode;
        CMarkChecker checker(*p.loc, staves, true, nullptr);
        finder.markChecker = &checker;
        finder.Run();
        // The time signatures right of every stave's start, voted per stave.
        CTimeSignatureReader times(p.page);
        int found = 0;
        for (int k = 0; k < staves.count; ++k) {
            const CStaveRecord& stave = staves.records[size_t(k)];
            ShortRect rect{int16_t(stave.startX), int16_t(stave.First().lineY[0]), int16_t(stave.startX + 80),
                           int16_t(stave.First().lineY[4])};
            found += VoteTimeSignature({times.FindTimeSignature(rect, stave)}) != 0;
        }
        // The step "octave-zones" and the multi-rest tests of the step "stave-measures".
        p.loc->zoneScan->Run(&reader);
        int rests = 0;
        for (int k = 0; k < staves.count; ++k) {
            CMultiRestFinder rest(p.page.bitmap, staves.records[size_t(k)], &reader);
            CPageRecognizer::CMeasureBands bands;
            for (int b = 1; b <= p.page.Barlines(k).Count(); ++b) {
                if (!p.page.ComputeMeasureBands(b, k, p.page.Barlines(k), bands)) break;
                rests += rest.Test(bands.stave);
            }
        }
        benchmark::DoNotOptimize(found + rests + finder.offers);
    }
}
BENCHMARK(BM_TimeSignaturesMarksZonesAndRestsPerPage)->Unit(benchmark::kMillisecond);
