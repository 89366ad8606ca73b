// samplepages: the program's sample page images. Draws the first page of an
// ENF score with the score painter at 300 dots per inch and writes it as a
// one-bit Group 4 TIFF. Usage: samplepages FILE.enf OUT.tif
// (the build makes Chorale.tif from the sonatina fixture this way).

#include <cstdio>
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include "EnfRender.h"
#include "images/ImageFile.h"
#include "PageDamage.h"
#include "images/ImageRecord.h"

namespace {

constexpr int kDpi = 300;

// Dark pixels become set (ink) bits of a bilevel record.
ImagePtr BilevelFrom(const QImage& picture)
{
    return BilevelPage(picture.convertToFormat(QImage::Format_Grayscale8), 128, kDpi);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: samplepages FILE.enf OUT.tif\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::filesystem::path scratch = std::filesystem::path(argv[2]).parent_path() / "samplepages.tmp";
    std::error_code error;
    std::filesystem::remove_all(scratch, error);
    const EnfRenderResult result = RenderEnfFile(argv[1], scratch.string(), kDpi);
    if (!result.ok || result.files.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], result.message.c_str());
        return 1;
    }
    const ImagePtr page = BilevelFrom(QImage(QString::fromStdString(result.files.front())));
    std::filesystem::remove_all(scratch, error);
    if (!page || SaveImage(argv[2], page.get(), FORMAT_TIFF_G4) != IMAGE_OK) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
