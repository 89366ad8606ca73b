// omrpages page... [--finder classic|layout] [--overlay out.png]
// Runs page analysis on every page of TIFF, BMP and PDF files as a
// recognition run reads it (the same loading, thresholds and retries: a
// turned page is straightened and read again) and prints each page's
// systems and staves; with --overlay, writes the last page with the staves
// drawn over it. Exits with 1 when a page shows no staves.

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PageInputs.h"
#include "PageOverlay.h"
#include "score/edit/ScoreDocModel.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "score/Score.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: omrpages page... [--finder classic|layout] [--overlay out.png]\n");
    return 2;
}

void PrintPage(CPageRecognizer& page, const RecogPageInfo& info) {
    const CStaveTable& table = page.Staves();
    std::printf("%s\n", PageLabel(info.fileName, info.pageIndex).c_str());
    std::printf("page %dx%d, %d dpi, skew %d, %d staves%s\n", page.imageInfo.width, page.imageInfo.height,
                page.resolution, table.skew, table.count, info.retryAllowed ? "" : ", turned");
    int system = 0;
    for (int k = 0; k < table.count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        // A system opens at the first stave or at one without a link back, and its end is found by
        // following the forward links. With staves 1-2 and 3-4 linked, "system 1: staves 1-2" is
        // printed before stave 1 and "system 2: staves 3-4" before stave 3.
        if (k == 0 || !(st.systemLinks & LINK_PREVIOUS)) {
            int last = k;
            while (last + 1 < table.count && (table.records[size_t(last)].systemLinks & LINK_NEXT)) ++last;
            std::printf("system %d: staves %d-%d\n", ++system, k + 1, last + 1);
        }
        std::printf("stave %d: spacing %d, ends %d..%d, links system 0x%x end 0x%x barline 0x%x, split 0x%x, skew drop %d\n",
                    k + 1, st.spacing, st.startX, st.endX, st.systemLinks, st.endLinks, st.barlineLinks, st.splitFlags, st.drop);
        for (int i = 0; i < st.sampleCount; ++i) {
            std::printf("  sample x %d:", st.samples[i].x);
            for (int j = 0; j < st.samples[i].lineCount; ++j) std::printf(" %d", st.samples[i].lineY[j]);
            std::printf("\n");
        }
        const BarlineTable& bars = page.Barlines(k);
        // Entry 0 is not a listed barline, so a count of 1 prints as 0 and the loop starts at 1.
        std::printf("  barlines %d:", bars.Count() - 1);
        for (int j = 1; j < bars.Count(); ++j) std::printf(" %d-%d kind 0x%x", bars[j].x0, bars[j].x1, bars[j].kind);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    const char* overlay = nullptr;
    RecognitionOptions options;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails this test, falls through to the dash test
        // and ends in the usage text. For the same reason a file whose name starts with a dash has
        // to be given with a path, as in "./-a.tif".
        if (!std::strcmp(argv[i], "--finder") && i + 1 < argc) {
            std::string finder = argv[++i];
            if (finder != "classic" && finder != "layout") return Usage();
            options.layoutStaveFinder = finder == "layout";
        } else if (!std::strcmp(argv[i], "--overlay") && i + 1 < argc) {
            overlay = argv[++i];
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    if (inputs.empty()) return Usage();
    CPrintedMessages printed("omrpages");
    // The service is installed by address, so the object has to live until the run is over; as a
    // local of main declared before the run, it does.
    SetMessageService(&printed);
    CRecogList list;
    CPageInputs pages("omrpages");
    if (pages.AddPages(list, inputs) == 0) return 1;
    // QGuiApplication keeps referring to its argc and argv, so they are locals that outlive it.
    // They hold just the program name, which keeps Qt from interpreting the tool's own options.
    int qtArgc = 1;
    char name[] = "omrpages";
    char* qtArgv[] = {name, nullptr};
    // The platform has to be set before the application object is made, since Qt chooses its
    // plugin then; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qtArgc, qtArgv);

    // One worker, so that the pages print in order; each page stops once analysed.
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    CRecognitionRun run(*document.GetScore(), &list, nullptr, options);
    bool empty = false;
    int analysed = 0;
    QImage drawn;
    // The hook changes plain locals of main by reference and takes no lock, which relies on the
    // single worker: with more, the counters, the picture and the printed lines would need
    // guarding.
    run.Hooks().afterAnalysis = [&](CPageRecognizer& page, RecogPageInfo& info) {
        PrintPage(page, info);
        ++analysed;
        // Once set, this stays set: one page without staves decides the exit code, whatever
        // follows.
        empty |= page.Staves().count <= 0;
        // Each page with a bilevel image replaces the picture before it, so the last one analysed
        // is saved.
        if (overlay && info.bilevel) drawn = DrawPageOverlay(PageRowsFromImage(*info.bilevel, page.imageInfo), page);
        return false;
    };
    CHeadlessRecognitionProgress job(1);
    run.RunRecognition(job);
    // The picture is still null when no analysed page had a bilevel image; that ends in the same
    // message as a failed save.
    if (overlay && (drawn.isNull() || !SaveOverlay(drawn, overlay))) {
        std::fprintf(stderr, "omrpages: %s: cannot be written\n", overlay);
        return 1;
    }
    // A page that never reached the hook counts as a failure too: two pages analysed out of three
    // give 1 even if both show staves.
    return empty || analysed < list.PageCount() ? 1 : 0;
}
