// Staff lines redrawn thin and then damaged as a scan: they must stay on the
// page, thin, wherever a scanner would keep them.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <random>

#include "PageDamage.h"
#include "StaffLines.h"
#include "images/ImageRecord.h"

namespace {

constexpr int kWidth = 600, kHeight = 200, kLeft = 40, kRight = 560;

// One stave of lines three pixels thick, spaced 20 pixels, on white paper.
QImage DrawnStave(pagetruth::TruthPage& truth)
{
    QImage grey(kWidth, kHeight, QImage::Format_Grayscale8);
    grey.fill(255);
    pagetruth::TruthStave stave;
    stave.left = kLeft;
    stave.right = kRight;
    for (int line = 0; line < 5; ++line) {
        const int y = 60 + 20 * line;
        stave.lineY.push_back(y + 1);
        for (int yy = y; yy < y + 3; ++yy)
            std::fill(grey.scanLine(yy) + kLeft, grey.scanLine(yy) + kRight, uchar(0));
    }
    truth.staves.push_back(stave);
    return grey;
}

bool Ink(const ImageRecord* page, int x, int y)
{
    return y >= 0 && y < kHeight && (GetImageRow(page, y)[x / 8] & (0x80 >> (x % 8)));
}

struct Weight {
    const char* name;
    double lines;
    double angle;
};

TEST(StaffLines, ThinLinesSurviveTheDamage)
{
    const Weight cases[] = {
        {"one pixel, level", 1.0, 0.0},
        {"one pixel, turned", 1.0, 2.0},
        {"1.2 pixels, turned back", 1.2, -1.5},
        {"1.6 pixels, turned", 1.6, 2.5},
    };
    for (const Weight& c : cases) {
        SCOPED_TRACE(c.name);
        pagetruth::TruthPage truth;
        QImage grey = DrawnStave(truth);
        RedrawStaffLines(grey, truth, c.lines);
        // The harshest damage a scan copy draws: blur and a light threshold.
        PageDamage damage;
        damage.angle = c.angle;
        damage.blur = true;
        damage.noise = 25;
        damage.threshold = 90;
        SpareThinLines(damage, c.lines);
        std::mt19937 random(7);
        ApplyPageDamage(grey, damage, random);
        const ImagePtr page = BilevelPage(grey, damage.threshold, 300);
        ASSERT_TRUE(page);
        const double turn = c.angle * M_PI / 180;
        for (const int lineY : truth.staves[0].lineY) {
            int kept = 0, columns = 0, thick = 0;
            for (int x = kLeft + 20; x < kRight - 20; ++x) {
                // Where the turn about the centre took the line's middle.
                const double y = kHeight / 2.0 + (x - kWidth / 2.0) * std::sin(turn) +
                                 (lineY + 0.5 - kHeight / 2.0) * std::cos(turn);
                int rows = 0;
                for (int yy = int(std::floor(y)) - 3; yy <= int(std::floor(y)) + 3; ++yy)
                    rows += Ink(page.get(), x, yy);
                ++columns;
                kept += rows > 0;
                thick += rows > 3;
            }
            EXPECT_GT(kept, columns * 9 / 10) << "line at " << lineY;
            EXPECT_LT(thick, columns / 10) << "line at " << lineY;
        }
    }
}

TEST(StaffLines, UsualWeightsKeepTheDrawnDamage)
{
    for (const double lines : {0.0, 2.0, 4.5}) {
        PageDamage damage;
        damage.blur = true;
        damage.threshold = 90;
        SpareThinLines(damage, lines);
        EXPECT_TRUE(damage.blur) << lines;
        EXPECT_EQ(damage.threshold, 90) << lines;
    }
}

} // namespace

TEST(StaffLines, ScaledTruthLinesLieOnTheMiddleOfTheScaledInk)
{
    // As the copies are made: 300 dpi to 150, 200, 400 and 600 dpi.
    for (double f : {0.5, 2.0 / 3, 4.0 / 3, 2.0}) {
        SCOPED_TRACE(f);
        pagetruth::TruthPage truth;
        QImage grey = DrawnStave(truth);
        const QImage scaled = grey.scaled(int(std::lround(kWidth * f)), int(std::lround(kHeight * f)), Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
        ScaleTruth(truth, f);
        const int x = scaled.width() / 2;
        for (int line = 0; line < 5; ++line) {
            // The ink's middle in the scaled column, each row weighed by its darkness.
            double weight = 0, moment = 0;
            for (int y = 0; y < scaled.height(); ++y) {
                const double ink = 255 - scaled.constScanLine(y)[x];
                if (std::abs(y - truth.staves[0].lineY[size_t(line)]) > 10 * f) continue;
                weight += ink, moment += ink * y;
            }
            ASSERT_GT(weight, 0) << line;
            // The truth rounds to a whole row: within half a row and the smoothing's spread.
            EXPECT_LE(std::abs(moment / weight - truth.staves[0].lineY[size_t(line)]), 0.6) << line;
        }
        EXPECT_EQ(truth.staves[0].left, int(std::lround((kLeft + 0.5) * f - 0.5)));
    }
}
