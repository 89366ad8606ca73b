// omrpages page.tif [--finder classic|layout] [--overlay out.png]
// Runs page analysis on one TIFF or BMP page and prints its systems and
// staves; with --overlay, writes the page with the staves drawn over it.

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PageOverlay.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/run/PageRecognizer.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: omrpages page.tif [--finder classic|layout] [--overlay out.png]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* overlay = nullptr;
    bool layout = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--finder") && i + 1 < argc) {
            std::string finder = argv[++i];
            if (finder != "classic" && finder != "layout") return Usage();
            layout = finder == "layout";
        } else if (!std::strcmp(argv[i], "--overlay") && i + 1 < argc) {
            overlay = argv[++i];
        } else if (argv[i][0] == '-' || input) {
            return Usage();
        } else {
            input = argv[i];
        }
    }
    if (!input) return Usage();
    int code = 0;
    ShellPtr shell(LoadImageShellBilevel(input, 0, &code));
    const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
    if (!record || GetImageKind(record) != IMAGE_BILEVEL) {
        std::fprintf(stderr, "omrpages: %s: not a readable TIFF or BMP page\n", input);
        return 1;
    }
    CPageRecognizer page;
    page.options.layoutStaveFinder = layout;
    page.SetPageValues(*GetImageHeader(record));
    const std::vector<uint8_t> bits = PageRowsFromImage(*record, page.imageInfo);
    const int result = page.BuildPageRuns(bits.data(), bits.size()) && page.GetBarlines();
    for (const PageReportEntry& entry : page.report.entries)
        std::fprintf(stderr, "omrpages: %s%s%s\n", entry.caption.c_str(), entry.caption.empty() ? "" : ": ", entry.text.c_str());
    if (!result) {
        std::fprintf(stderr, "omrpages: %s: page refused (%s finder found no staves or the page could not be encoded)\n",
                     input, layout ? "layout" : "classic");
        return 1;
    }
    const CStaveTable& table = page.Staves();
    std::printf("page %dx%d, %d dpi, skew %d, %d staves\n", page.imageInfo.width, page.imageInfo.height, page.resolution,
                table.skew, table.count);
    int system = 0;
    for (int k = 0; k < table.count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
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
        std::printf("  barlines %d:", bars.Count() - 1);
        for (int j = 1; j < bars.Count(); ++j) std::printf(" %d-%d kind 0x%x", bars[j].x0, bars[j].x1, bars[j].kind);
        std::printf("\n");
    }
    if (overlay) {
        int qtArgc = 1;
        char name[] = "omrpages";
        char* qtArgv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(qtArgc, qtArgv);
        if (!SaveOverlay(DrawPageOverlay(bits, page), overlay)) {
            std::fprintf(stderr, "omrpages: %s: cannot be written\n", overlay);
            return 1;
        }
    }
    return 0;
}
