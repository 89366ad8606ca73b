// omrpages page.tif [--finder classic|layout] [--overlay out.png]
// Runs page analysis on one TIFF or BMP page and prints its systems and
// staves; with --overlay, writes the page with the staves drawn over it.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/run/PageRecognizer.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: omrpages page.tif [--finder classic|layout] [--overlay out.png]\n");
    return 2;
}

void WriteOverlay(const char* path, const std::vector<uint8_t>& bits, CPageRecognizer& page) {
    const CPageImageInfo& info = page.imageInfo;
    QImage image(info.width, info.height, QImage::Format_RGB32);
    for (int y = 0; y < info.height; ++y) {
        const uint8_t* row = bits.data() + size_t(info.height - 1 - y) * info.stride;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < info.width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? qRgb(150, 150, 150) : qRgb(255, 255, 255);
    }
    QPainter painter(&image);
    const CStaveTable& table = page.Staves();
    for (int k = 0; k < table.count; ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        painter.setPen(QPen(QColor(220, 0, 0), 1));
        for (int j = 0; j < st.samples[0].lineCount; ++j)
            for (int i = 1; i < st.sampleCount; ++i)
                painter.drawLine(st.samples[i - 1].x, st.samples[i - 1].lineY[j], st.samples[i].x, st.samples[i].lineY[j]);
        painter.setPen(QPen(QColor(0, 120, 0), 2));
        painter.drawText(std::max(0, st.startX - 40), st.samples[0].lineY[0] + 12, QString::number(k + 1));
        if (st.systemLinks & LINK_NEXT && k + 1 < table.count) {
            painter.setPen(QPen(QColor(0, 0, 220), 3));
            const CStaveRecord& next = table.records[size_t(k + 1)];
            painter.drawLine(st.startX - 6, st.samples[0].lineY[0], st.startX - 6,
                             next.samples[0].lineY[std::max(0, next.samples[0].lineCount - 1)]);
        }
        const BarlineTable& bars = page.Barlines(k);
        painter.setPen(QPen(QColor(255, 140, 0), 1));
        for (int j = 1; j < bars.Count(); ++j) painter.drawRect(bars[j].x0, bars[j].y0, bars[j].x1 - bars[j].x0, bars[j].y1 - bars[j].y0);
    }
    painter.end();
    image.save(path, "PNG");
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
        WriteOverlay(overlay, bits, page);
    }
    return 0;
}
