// scanpages page.tif out.(tif|bmp) [--seed S] [--turn DEG] [--lines PX] [--dpi N]
//           [--crop X0 Y0 X1 Y1] [--grey] [--clean] [--systems N...]
// Makes a scanned-looking copy of a drawn bilevel page and, beside it, the
// copy's truth (out.truth) from the page's own (page.truth): cropped first,
// staff lines redrawn PX pixels thick where nothing crosses them (1.6 gives
// grey edges; under 2 the damage leaves out the blur and thresholds darker,
// so that the lines stay thin and broken in places), scaled to N dpi, turned
// by DEG degrees clockwise about the centre (random up to 3 either way
// without --turn), then blurred, soiled and thresholded by a seeded damage
// unless --clean. --grey keeps the damaged page
// in 8-bit grey; a .bmp name writes a BMP, else a Group 4 (bilevel) or
// uncompressed (grey) TIFF. --systems gives the staves per system for the
// truth. A developer tool of the evaluation and the test fixtures.

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PageDamage.h"
#include "StaffLines.h"
#include "PageTruth.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: scanpages page.tif out.tif [--seed S] [--turn DEG] [--lines PX] [--dpi N] "
                         "[--crop X0 Y0 X1 Y1] [--grey] [--clean] [--systems N...]\n");
    return 2;
}

std::string Stem(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

QImage GreyOf(const ImageRecord& page)
{
    const int w = GetImageWidth(&page), h = GetImageHeight(&page);
    QImage grey(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = GetImageRow(&page, y);
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < w; ++x)
            out[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    }
    return grey;
}

void Crop(pagetruth::TruthPage& truth, int x0, int y0, int x1, int y1)
{
    std::vector<pagetruth::TruthStave> kept;
    for (pagetruth::TruthStave st : truth.staves) {
        if (st.lineY.empty() || st.lineY.front() < y0 || st.lineY.back() >= y1)
            continue;
        st.left = std::max(st.left, x0) - x0;
        st.right = std::min(st.right, x1) - x0;
        if (st.right <= st.left)
            continue;
        for (int& y : st.lineY)
            y -= y0;
        std::vector<std::pair<int, int>> bars;
        for (const auto& [a, b] : st.bars)
            if (a >= x0 && b <= x1)
                bars.emplace_back(a - x0, b - x0);
        st.bars = bars;
        kept.push_back(st);
    }
    truth.staves = kept;
}

ImagePtr GreyRecord(const QImage& grey, int dpi)
{
    ImagePtr record(NewImage());
    if (!record || InitImage(record.get(), grey.height(), grey.width(), IMAGE_GREY) != IMAGE_OK)
        return nullptr;
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(GetImageRow(record.get(), y), grey.constScanLine(y), size_t(grey.width()));
    SetImageXDpi(record.get(), dpi);
    SetImageYDpi(record.get(), dpi);
    return record;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    unsigned seed = 1;
    bool turnGiven = false, grey = false, clean = false;
    double turn = 0, lines = 0;
    int dpi = 0;
    int crop[4] = {0, 0, 0, 0};
    std::vector<int> systems;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--turn") && i + 1 < argc)
            turn = std::atof(argv[++i]), turnGiven = true;
        else if (!std::strcmp(argv[i], "--lines") && i + 1 < argc)
            lines = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--dpi") && i + 1 < argc)
            dpi = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--crop") && i + 4 < argc)
            for (int& c : crop)
                c = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--grey"))
            grey = true;
        else if (!std::strcmp(argv[i], "--clean"))
            clean = true;
        else if (!std::strcmp(argv[i], "--systems"))
            while (i + 1 < argc && argv[i + 1][0] != '-')
                systems.push_back(std::atoi(argv[++i]));
        else
            return Usage();
    }
    if (dpi < 0 || dpi > 1200 || lines < 0 || lines > 20 || std::fabs(turn) > 45)
        return Usage();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    int code = 0;
    ShellPtr shell(LoadImageShellBilevel(argv[1], 0, &code));
    const ImageRecord* page = shell ? GetShellImage(shell.get(), 0) : nullptr;
    if (!page || GetImageKind(page) != IMAGE_BILEVEL) {
        std::fprintf(stderr, "scanpages: %s: not a readable bilevel page\n", argv[1]);
        return 1;
    }
    const int from = std::max(1, GetImageXDpi(page));
    pagetruth::TruthPage truth;
    pagetruth::ReadPageTruth(Stem(argv[1]) + ".truth", truth);
    truth.glyphs.clear();
    QImage image = GreyOf(*page);
    if (crop[2] > crop[0] && crop[3] > crop[1]) {
        image = image.copy(crop[0], crop[1], crop[2] - crop[0], crop[3] - crop[1]);
        Crop(truth, crop[0], crop[1], crop[2], crop[3]);
    }
    if (lines > 0)
        RedrawStaffLines(image, truth, lines);
    const int to = dpi > 0 ? dpi : from;
    if (to != from) {
        const double f = double(to) / from;
        image = image.scaled(int(std::lround(image.width() * f)), int(std::lround(image.height() * f)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ScaleTruth(truth, f);
    }
    std::mt19937 random(seed);
    PageDamage damage = DrawPageDamage(random, 3.0);
    if (turnGiven)
        damage.angle = turn;
    if (lines > 0)
        SpareThinLines(damage, lines);
    if (clean) {
        image = TurnedPage(image, damage.angle);
    } else {
        ApplyPageDamage(image, damage, random);
    }
    const int threshold = clean ? 128 : damage.threshold;
    const std::string out = argv[2];
    const bool bmp = out.size() > 4 && out.compare(out.size() - 4, 4, ".bmp") == 0;
    const ImagePtr record = grey ? GreyRecord(image, to) : BilevelPage(image, threshold, to);
    const int format = bmp ? FORMAT_BMP : grey ? FORMAT_TIFF_NONE : FORMAT_TIFF_G4;
    if (!record || SaveImage(out.c_str(), record.get(), format) != IMAGE_OK) {
        std::fprintf(stderr, "scanpages: %s: cannot be written\n", out.c_str());
        return 1;
    }
    truth.width = image.width();
    truth.height = image.height();
    truth.skew = damage.angle;
    if (!systems.empty())
        truth.systems = systems;
    char comment[256];
    std::snprintf(comment, sizeof comment, "%s: from %s, seed %u, %d dpi, turned %.3f, lines %.1f%s", out.c_str(),
                  argv[1], seed, to, damage.angle, lines, clean ? ", clean" : ", damaged");
    if (!truth.staves.empty() && !pagetruth::WritePageTruth(Stem(out) + ".truth", truth, comment)) {
        std::fprintf(stderr, "scanpages: %s.truth: cannot be written\n", Stem(out).c_str());
        return 1;
    }
    return 0;
}
