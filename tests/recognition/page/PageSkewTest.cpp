// The slope of a page's staff lines read from profiles along slanted lines.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SyntheticPage.h"
#include "recognition/page/PageSkew.h"

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180;

CPageImageInfo InfoOf(const SyntheticPage& page) {
    CPageImageInfo info;
    info.width = uint16_t(page.Width());
    info.height = uint16_t(page.Height());
    info.stride = PageStride(page.Width());
    info.size = info.stride * info.height;
    return info;
}

// One stave of one-pixel lines turned by degrees, two pixels in five wiped
// out at random, with noise: the lines of a light scan of a lone stave.
SyntheticPage BrokenStave(double degrees, uint32_t seed) {
    SyntheticPage page(1240, 1754);
    const int left = 60, right = 1180;
    page.DrawStave(left, right, 700, 20, 1, 5, int(std::lround(std::tan(degrees * kRadians) * (right - left))));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> fifth(0, 4);
    for (int y = 600; y < 1000; ++y)
        for (int x = left; x < right; ++x)
            if (page.Get(x, y) && fifth(random) < 2) page.Set(x, y, false);
    page.Noise(seed, 5);
    return page;
}

TEST(PageSkew, ReadsTheTurnOfALoneBrokenStave) {
    for (const double degrees : {3.0, -3.0, 1.7, -0.8}) {
        const SyntheticPage page = BrokenStave(degrees, 7);
        const double slope = SharpestProfileSlope(page.Bits(), InfoOf(page), 3.5);
        EXPECT_NEAR(std::atan(slope) / kRadians, degrees, 0.1) << degrees;
    }
}

TEST(PageSkew, ALevelOrEmptyPageAnswersLevel) {
    const SyntheticPage level = BrokenStave(0, 3);
    EXPECT_EQ(SharpestProfileSlope(level.Bits(), InfoOf(level), 3.5), 0);
    SyntheticPage empty(1240, 1754);
    EXPECT_EQ(SharpestProfileSlope(empty.Bits(), InfoOf(empty), 3.5), 0);
    // Bits shorter than the page are refused, not read past.
    CPageImageInfo info = InfoOf(level);
    std::vector<uint8_t> cut(level.Bits().begin(), level.Bits().begin() + 100);
    EXPECT_EQ(SharpestProfileSlope(cut, info, 3.5), 0);
}

}  // namespace
