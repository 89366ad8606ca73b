// Draws lines of text in the Liberation and DejaVu fonts at 300 dpi and saves them as
// a 1-bit Group 4 TIFF: the fixture of the glyph-finder tests.
//   textfixture <output.tif>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"

namespace {

constexpr int kDpi = 300;
constexpr int kWidth = 1400;

struct Line {
    const char* family;
    int points;
    const char* text;
};

// Kept in step with tests/recognition/text/TextFixtureTest.cpp.
constexpr Line kLines[] = {
    {"Liberation Serif", 12, "Allegro con brio"},
    {"Liberation Sans", 10, "Andante cantabile"},
    {"DejaVu Sans", 14, "Tempo primo"},
    {"DejaVu Serif", 11, "Lento assai"},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: textfixture <output.tif>\n");
        return 2;
    }
    // Qt needs the application object before fonts can be looked up or text drawn.
    QGuiApplication app(argc, argv);
    // Whole-number division: 300 * 20 / 72 gives 83 pixels.
    const int lineStep = kDpi * 20 / 72;  // 20 points
    // One step more than there are lines leaves room below the last baseline: four lines give 83 *
    // 5 = 415 rows, with the last baseline at 332.
    const int height = lineStep * (static_cast<int>(std::size(kLines)) + 1);
    QImage canvas(kWidth, height, QImage::Format_RGB32);
    // Dots per metre, 11811 for 300 dpi. Qt turns point sizes into pixels by this value, so it is
    // set before the painter opens: 12 points become 50 pixels.
    canvas.setDotsPerMeterX(kDpi * 10000 / 254);
    canvas.setDotsPerMeterY(kDpi * 10000 / 254);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setPen(Qt::black);
        int baseline = lineStep;
        for (const Line& line : kLines) {
            QFont font(line.family);
            font.setPointSize(line.points);
            // Qt would quietly draw with a substitute font, so a missing family ends the run
            // before a file is written.
            if (!QFontDatabase::families().contains(line.family)) {
                std::fprintf(stderr, "font %s is missing\n", line.family);
                return 1;
            }
            painter.setFont(font);
            painter.drawText(60, baseline, QString::fromLatin1(line.text));
            baseline += lineStep;
        }
    }
    ImagePtr record(NewBilevelImage(height, kWidth));
    if (!record)
        return 1;
    // Format_RGB32 stores one 32-bit QRgb per pixel, which is what allows this cast.
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        uint8_t* row = GetImageRow(record.get(), y);
        // Dark pixels become 1 bits, leftmost pixel in the high bit: x = 10 sets 0x20 in byte 1.
        // Bits are only ever added, so the row has to start as zeros.
        for (int x = 0; x < kWidth; ++x)
            if (qGray(pixels[x]) < 128)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    // The canvas resolution does not travel with the copied bits, so the record gets its own.
    SetImageXDpi(record.get(), kDpi);
    SetImageYDpi(record.get(), kDpi);
    return SaveImage(argv[1], record.get(), FORMAT_TIFF_G4) == 0 ? 0 : 1;
}
