/*
 * Checks how a window of a one-bit image becomes a 64 x 64 grid, and what is measured on a window.
 * SetGlyph trims light rows at top and bottom and centres the ink by its centroid, while
 * SetGlyphPlain just resamples the window; Renormalize rebuilds the grid from the image.
 * SetNormalized switches GetPixel between that grid and the raw window, and -1 means outside in
 * both. The run walkers and the moments are tested on raw windows, whose pixels can be checked by
 * eye against the drawn images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"

namespace {

// An image from rows of '#' (ink) and '.' (white).
CImage ImageOf(const std::vector<std::string>& rows)
{
    CImage image(static_cast<int32_t>(rows.front().size()), static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            image.SetBit(static_cast<int32_t>(x), static_cast<int32_t>(y), rows[y][x] == '#');
    return image;
}

LTRBRect SizeRect(int32_t width, int32_t height) { return {0, 0, width, height}; }

int CountGridInk(const CPictureInterface& picture)
{
    int ink = 0;
    for (int32_t x = 0; x < kGlyphGridSize; ++x)
        for (int32_t y = 0; y < kGlyphGridSize; ++y)
            ink += picture.GetPixel(x, y) == 1 ? 1 : 0;
    return ink;
}

}  // namespace

TEST(GlyphImage, BitsReadBackAndOutsideIsWhite)
{
    CImage image(37, 3);  // rows padded to 8 bytes
    image.SetBit(0, 0, true);
    image.SetBit(36, 2, true);
    image.SetBit(9, 1, true);
    image.SetBit(9, 1, false);
    EXPECT_EQ(image.GetBit(0, 0), 1);
    EXPECT_EQ(image.GetBit(36, 2), 1);
    EXPECT_EQ(image.GetBit(9, 1), 0);
    EXPECT_EQ(image.GetBit(36, 0), 0);
    EXPECT_EQ(image.GetBit(-1, 0), 0);
    EXPECT_EQ(image.GetBit(37, 2), 0);
    EXPECT_EQ(image.GetBit(0, 3), 0);
    EXPECT_EQ(CImage(-4, 5).GetWidth(), 0);
}

TEST(GlyphPicture, RawReadingOfAWindow)
{
    const CImage image = ImageOf({
        "......",
        "..##..",
        "..#...",
        "......",
    });
    CNormalizedPictureInterface picture;
    picture.SetNormalized(false);
    picture.SetGlyphPlain(&image, SizeRect(3, 3), 1, 1);  // columns 1..3, rows 1..3
    EXPECT_FALSE(picture.IsNormalized()) << "a set-up keeps the reading";
    // GetWidth is the last column minus the first, 3 - 1 = 2, yet columns 0, 1 and 2 can be read;
    // -1 starts at column 3.
    EXPECT_EQ(picture.GetWidth(), 2);
    EXPECT_EQ(picture.GetHeight(), 2);
    EXPECT_EQ(picture.GetPixel(0, 0), 0);
    EXPECT_EQ(picture.GetPixel(1, 0), 1);
    EXPECT_EQ(picture.GetPixel(2, 0), 1);
    EXPECT_EQ(picture.GetPixel(1, 1), 1);
    EXPECT_EQ(picture.GetPixel(3, 0), -1);
    EXPECT_EQ(picture.GetPixel(0, 3), -1);
    EXPECT_EQ(picture.GetPixel(-1, 0), -1);

    picture.SetNormalized(true);
    EXPECT_EQ(picture.GetWidth(), 64);
    EXPECT_EQ(picture.GetPixel(64, 0), -1);
    EXPECT_EQ(picture.GetPixel(-1, 0), -1);
    EXPECT_EQ(picture.GetPixel(0, 64), -1);

    // A window one column wide still has width 1.
    picture.SetNormalized(false);
    picture.SetGlyphPlain(&image, SizeRect(1, 3), 2, 0);
    EXPECT_EQ(picture.GetWidth(), 1);
}

TEST(GlyphPicture, WithoutAnImage)
{
    CNormalizedPictureInterface picture;
    picture.SetGlyph(nullptr, SizeRect(10, 10), 0, 0);
    EXPECT_EQ(CountGridInk(picture), 0) << "centroid normalisation yields white";
    picture.SetGlyphPlain(nullptr, SizeRect(10, 10), 0, 0);
    EXPECT_EQ(CountGridInk(picture), 64 * 64) << "plain resampling yields ink";
    picture.SetNormalized(false);
    EXPECT_EQ(picture.GetPixel(0, 0), -1);

    CNormalizedPictureInterfaceOld whole;
    whole.SetImage(nullptr, 0);
    EXPECT_EQ(CountGridInk(whole), 64 * 64);
}

TEST(GlyphPicture, RunWalkers)
{
    const CImage image = ImageOf({
        ".####...",
        "#...#..#",
        ".#..#.#.",
        "..#.##..",
        "...#....",
    });
    CNormalizedPictureInterface picture;
    picture.SetNormalized(false);
    picture.SetGlyphPlain(&image, SizeRect(8, 5), 0, 0);
    PixelPoint first;
    PixelPoint end;
    int32_t length = 0;

    // A run is the stretch of equal pixels through the start point. The walker returns their
    // colour, first is the run's first pixel and end the one just past it, so the length is 5 - 1
    // = 4 here.
    EXPECT_EQ(picture.GetHorizontalRun({2, 0}, first, end, length), 1);
    EXPECT_EQ(first, (PixelPoint{1, 0}));
    EXPECT_EQ(end, (PixelPoint{5, 0}));
    EXPECT_EQ(length, 4);

    // A white run stops at the window's edge.
    EXPECT_EQ(picture.GetHorizontalRun({6, 0}, first, end, length), 0);
    EXPECT_EQ(first, (PixelPoint{5, 0}));
    EXPECT_EQ(end, (PixelPoint{8, 0}));
    EXPECT_EQ(length, 3);

    EXPECT_EQ(picture.GetVerticalRun({4, 2}, first, end, length), 1);
    EXPECT_EQ(first, (PixelPoint{4, 0}));
    EXPECT_EQ(end, (PixelPoint{4, 4}));
    EXPECT_EQ(length, 4);

    // Diagonals go from upper left to lower right: (0, 1), (1, 2), (2, 3), (3, 4). The exclusive
    // end (4, 5) lies below the window's last row.
    EXPECT_EQ(picture.GetDiagonalRun({1, 2}, first, end, length), 1);
    EXPECT_EQ(first, (PixelPoint{0, 1}));
    EXPECT_EQ(end, (PixelPoint{4, 5}));
    EXPECT_EQ(length, 4);

    EXPECT_EQ(picture.GetAntiDiagonalRun({6, 2}, first, end, length), 1);
    EXPECT_EQ(first, (PixelPoint{5, 3}));
    EXPECT_EQ(end, (PixelPoint{8, 0}));
    EXPECT_EQ(length, 3);

    // Starting outside, both ends come back as the start point itself, with length 0.
    EXPECT_EQ(picture.GetHorizontalRun({-1, 2}, first, end, length), -1);
    EXPECT_EQ(first, (PixelPoint{-1, 2}));
    EXPECT_EQ(end, (PixelPoint{-1, 2}));
    EXPECT_EQ(length, 0);
}

// The trimming threshold is round(0.1 x width span), at most 3: a top row with that
// much ink is trimmed, one more pixel keeps it.
TEST(GlyphPicture, TrimmingThresholdFollowsTheWidth)
{
    struct Case {
        int32_t span;
        int32_t threshold;
    };
    // Exact halves go down in these cases: 0.5 gives 0 and 2.5 gives 2, while 2.6 gives 3. At span
    // 60 the 6 is capped at 3.
    for (const Case c : {Case{5, 0}, Case{6, 1}, Case{9, 1}, Case{25, 2}, Case{26, 3}, Case{60, 3}}) {
        for (int32_t extra : {0, 1}) {
            const int32_t width = c.span + 1;
            CImage image(width, 12);
            // Inks columns 0, 2, 4 and 6 as far as needed. Four are set only at widths of 27 and
            // more, so no column repeats and the ink count is exact.
            for (int32_t x = 0; x < c.threshold + extra; ++x)
                image.SetBit(x * 2 % width, 0, true);
            for (int32_t y = 1; y < 12; ++y)
                for (int32_t x = 0; x < width; ++x)
                    image.SetBit(x, y, true);
            CNormalizedPictureInterface picture;
            picture.SetGlyph(&image, SizeRect(width, 12), 0, 0);
            EXPECT_EQ(picture.GetTop(), extra == 0 ? 1 : 0) << "span " << c.span << " extra " << extra;
            EXPECT_EQ(picture.GetBottom(), 11);
        }
    }
}

TEST(GlyphPicture, TrimmingFromBothEndsAndOfAnEmptyWindow)
{
    const CImage image = ImageOf({
        "..........",
        "..........",
        "...####...",
        "...####...",
        "...#......",
        "..........",
    });
    CNormalizedPictureInterface picture;
    // A span of 9 allows round(0.9) = 1 pixel: rows 0, 1, 4 and 5 go, leaving 2 and 3.
    picture.SetGlyph(&image, SizeRect(10, 6), 0, 0);
    EXPECT_EQ(picture.GetTop(), 2);
    EXPECT_EQ(picture.GetBottom(), 3) << "a row with one pixel of a 9-pixel span is light";

    const CImage blank(10, 6);
    picture.SetGlyph(&blank, SizeRect(10, 6), 0, 0);
    // Each row is light, so the trimmed range is inverted. It has to be taken as no rows at all,
    // hence -1 even at (0, 0) in raw reading.
    EXPECT_LT(picture.GetBottom(), picture.GetTop());
    EXPECT_EQ(CountGridInk(picture), 0);
    picture.SetNormalized(false);
    EXPECT_EQ(picture.GetPixel(0, 0), -1);
}

TEST(GlyphPicture, SingleInkPixelFillsTheCentralCells)
{
    // Width span 5: nothing is trimmed; the pixel lies inside the summed columns 0..4.
    CImage image(6, 1);
    image.SetBit(3, 0, true);
    CNormalizedPictureInterface picture;
    picture.SetGlyph(&image, SizeRect(6, 1), 0, 0);
    // The one ink pixel is divided by the 5 summed columns, not by the 6 of the window.
    EXPECT_DOUBLE_EQ(picture.GetInkDensity(), 1.0 / 5.0);
    for (int32_t x = 0; x < 64; ++x)
        for (int32_t y = 0; y < 64; ++y)
            ASSERT_EQ(picture.GetPixel(x, y), x >= 1 && x <= 49 && y >= 1 && y <= 49 ? 1 : 0) << x << "," << y;

    // The block runs from 1 to 49, so 25 is its middle and 50 the first cell past it; rebuilding
    // from the unchanged image must give the same grid.
    EXPECT_TRUE(picture.Renormalize(0));
    EXPECT_EQ(picture.GetPixel(25, 25), 1);
    EXPECT_EQ(picture.GetPixel(50, 25), 0);
}

TEST(GlyphPicture, CentroidNormalisationCentresTheGlyph)
{
    // A solid 9 x 9 square far off in a larger window.
    CImage image(40, 30);
    for (int32_t y = 15; y < 24; ++y)
        for (int32_t x = 25; x < 34; ++x)
            image.SetBit(x, y, true);
    CNormalizedPictureInterface picture;
    picture.SetGlyph(&image, SizeRect(40, 30), 0, 0);
    EXPECT_EQ(picture.GetTop(), 15);
    EXPECT_EQ(picture.GetBottom(), 23);
    EXPECT_EQ(picture.GetPixel(32, 32), 1);
    EXPECT_EQ(picture.GetPixel(0, 0), 0);
    EXPECT_EQ(picture.GetPixel(63, 63), 0);
    // The square's cells form a block around the middle.
    int32_t minX = 64, maxX = -1;
    for (int32_t x = 0; x < 64; ++x) {
        if (picture.GetPixel(x, 32) == 1) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    }
    EXPECT_LE(std::abs((32 - minX) - (maxX - 32)), 8);
    EXPECT_GT(maxX - minX, 24);
}

TEST(GlyphPicture, PlainResamplingCopiesAWindowOfSpan64)
{
    CImage image(70, 70);
    // 65 shares no factor with 7 or 3, so each pattern is a permutation with one pixel per row and
    // column, and a shifted or swapped axis moves ink to other cells.
    for (int32_t i = 0; i < 65; ++i) {
        image.SetBit(3 + i, 2 + (i * 7) % 65, true);
        image.SetBit(3 + (i * 3) % 65, 2 + i, true);
    }
    CNormalizedPictureInterface picture;
    // 65 columns span 64, so the sampling step is 64 / 64 = 1 and cell x reads column x + 3. The
    // grid leaves out column and row 64 of the window, which raw reading of the cut copy still
    // reaches below.
    picture.SetGlyphPlain(&image, SizeRect(65, 65), 3, 2);
    CNormalizedPictureInterfaceOld whole;
    CImage cut(65, 65);
    for (int32_t y = 0; y < 65; ++y)
        for (int32_t x = 0; x < 65; ++x)
            cut.SetBit(x, y, image.GetBit(x + 3, y + 2) != 0);
    whole.SetImage(&cut, 0);
    for (int32_t x = 0; x < 64; ++x) {
        for (int32_t y = 0; y < 64; ++y) {
            ASSERT_EQ(picture.GetPixel(x, y), image.GetBit(x + 3, y + 2)) << x << "," << y;
            ASSERT_EQ(whole.GetPixel(x, y), cut.GetBit(x, y)) << x << "," << y;
        }
    }
    whole.SetNormalized(false);
    EXPECT_EQ(whole.GetWidth(), 64);
    EXPECT_EQ(whole.GetPixel(64, 64), cut.GetBit(64, 64));
    EXPECT_EQ(whole.GetPixel(65, 0), -1);

    // Renormalising picks up a changed image.
    whole.SetNormalized(true);
    cut.SetBit(0, 0, whole.GetPixel(0, 0) == 0);
    // Read after the image changed: the grid still holds the old value, so it is a stored copy
    // until Renormalize.
    const int before = whole.GetPixel(0, 0);
    EXPECT_TRUE(whole.Renormalize(0));
    EXPECT_NE(whole.GetPixel(0, 0), before);
}

TEST(GlyphPicture, PlainResamplingOfDegenerateWindows)
{
    const CImage image = ImageOf({"#.", "..", "#."});
    CNormalizedPictureInterface picture;
    // One column wide: round(x / 64) reaches 1 from x = 36 on, one column past the
    // window, and those samples read as ink.
    picture.SetGlyphPlain(&image, SizeRect(1, 3), 1, 0);
    // Column 1 is white throughout, so the ink comes from the 64 - 36 = 28 grid columns that
    // sample past the window.
    EXPECT_EQ(CountGridInk(picture), 28 * 64);
    EXPECT_EQ(picture.GetPixel(35, 0), 0);
    EXPECT_EQ(picture.GetPixel(36, 0), 1);
    picture.SetGlyphPlain(&image, SizeRect(1, 3), 0, 0);
    EXPECT_EQ(picture.GetPixel(5, 0), 1);
    // Grid row 20 samples 20 x 2 / 64 = 0.625, rounded to image row 1, which is white.
    EXPECT_EQ(picture.GetPixel(5, 20), 0);
    // No columns at all: every sample lies outside and reads as ink.
    picture.SetGlyphPlain(&image, SizeRect(0, 3), 1, 0);
    EXPECT_EQ(CountGridInk(picture), 64 * 64);
}

TEST(GlyphMoments, MassDensityAndCentroid)
{
    const CImage image = ImageOf({
        ".....",
        ".#...",
        ".....",
        "...#.",
        ".....",
    });
    CNormalizedPictureInterface picture;
    picture.SetNormalized(false);
    picture.SetGlyphPlain(&image, SizeRect(5, 5), 0, 0);
    CGlyphMoments moments;
    moments.Measure(picture);
    EXPECT_DOUBLE_EQ(moments.GetMass(), 2.0);
    // The divisor is the product of the spans, 4 x 4 = 16, not the 25 pixels. The first moment is
    // (1 + 3) / 16, and dividing it by the density of 2 / 16 gives the centroid 2.
    EXPECT_DOUBLE_EQ(moments.GetDensity(), 2.0 / 16.0);
    EXPECT_DOUBLE_EQ(moments.GetMoment(1, 0), 4.0 / 16.0);
    EXPECT_DOUBLE_EQ(moments.GetMoment(0, 1), 4.0 / 16.0);
    EXPECT_DOUBLE_EQ(moments.GetMoment(2, 0), 0.0);
    EXPECT_DOUBLE_EQ(moments.GetCentroidX(), 2.0);
    EXPECT_EQ(moments.GetRoundedCentroid(), (PixelPoint{2, 2}));

    moments.Clear();
    EXPECT_DOUBLE_EQ(moments.GetMass(), 0.0);
    const CImage blank(5, 5);
    picture.SetGlyphPlain(&blank, SizeRect(5, 5), 0, 0);
    moments.Measure(picture);
    // No ink means no mass to divide by; the centroid falls back to the origin.
    EXPECT_EQ(moments.GetRoundedCentroid(), (PixelPoint{0, 0}));
}
