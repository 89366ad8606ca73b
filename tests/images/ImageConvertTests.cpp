/*
 * Checks the conversions between colour, grey and bilevel images, along with the threshold choice,
 * histogram, reduction and inversion they build on. In these bilevel images a set bit is ink,
 * which becomes grey 0, and a clear bit becomes 255; thresholding goes back the other way by
 * setting the bits of pixels below the threshold. Some functions fill a separate destination made
 * by NewImage, while ImageToGrey, ImageToBilevel and Invert change the image they are given.
 * Expected values are mostly worked out by hand from tiny pages, except for one test that uses
 * generated noise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "ImageTestSupport.h"
#include "images/ImageConvert.h"
#include "images/ImageRecord.h"

namespace {

// Fills just the width bytes of each row, so any padding up to the stride keeps what MakeImage put
// there.
ImagePtr GreyFilled(int width, int height, uint8_t value)
{
    ImagePtr page = MakeImage(IMAGE_GREY, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(GetImageRow(page.get(), y), value, size_t(width));
    return page;
}

TEST(AutoThreshold, OneValueGivesTwentyAndNeverAbove254)
{
    for (int value : {0, 37, 200, 255}) {
        // With a single grey there are no two classes to part, so the result is the bare offset of
        // 20 whatever the grey is.
        ImagePtr page = GreyFilled(9, 7, uint8_t(value));
        EXPECT_EQ(ComputeAutoThreshold(page.get()), 20) << value;
    }
    // A pure-white page thresholded at its own level stays white.
    ImagePtr white = GreyFilled(16, 4, 255);
    ImagePtr bilevel(NewImage());
    // No pixel of 255 lies below the threshold of 20, so the page gets no ink.
    ASSERT_EQ(ThresholdToBilevel(bilevel.get(), white.get(), ComputeAutoThreshold(white.get())), IMAGE_OK);
    EXPECT_EQ(InkFraction(bilevel.get()), 0);
    // Ink near 250 on paper at 255: the best split lies high and is capped.
    ImagePtr light = GreyFilled(10, 10, 255);
    for (int x = 0; x < 10; ++x)
        GetImageRow(light.get(), 3)[x] = 250;
    // 250 + 20 would be 270, beyond any grey. The cap of 254 still parts the two levels, because
    // 250 is below it and 255 is not.
    EXPECT_EQ(ComputeAutoThreshold(light.get()), 254);
    EXPECT_EQ(ComputeAutoThreshold(MakeImage(IMAGE_RGB24, 2, 2).get()), IMAGE_BAD_ARGUMENT);
}

TEST(AutoThreshold, SplitsInkFromPaper)
{
    // Pixel counts per grey level in a 20-pixel row. Every split between two
    // used levels that separates the same classes scores the same, and the
    // lowest such level wins; the answer is that level + 20, at most 254.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> levels;  // grey, pixels
        int threshold;
    } cases[] = {
        {"ink and paper", {{40, 10}, {200, 10}}, 60},
        {"light ink goes with the ink", {{40, 9}, {60, 2}, {200, 9}}, 80},
        {"dark paper goes with the paper", {{40, 9}, {180, 2}, {200, 9}}, 60},
        {"split at 233 stays below the cap", {{233, 10}, {255, 10}}, 253},
        {"split at 234 reaches the cap", {{234, 10}, {255, 10}}, 254},
        {"split at 235 is capped", {{235, 10}, {255, 10}}, 254},
    };
    for (const Case& c : cases) {
        ImagePtr page = MakeImage(IMAGE_GREY, 20, 1);
        uint8_t* row = GetImageRow(page.get(), 0);
        int x = 0;
        for (const auto& [grey, pixels] : c.levels)
            for (int i = 0; i < pixels; ++i)
                row[x++] = uint8_t(grey);
        // The counts of each case must add up to the row width, or part of the row would hold
        // greys the case does not list.
        ASSERT_EQ(x, 20) << c.name;
        // With greys 40, 60 and 200 the best split falls after 60, giving 60 + 20 = 80; with 180
        // in place of 60 it falls after 40, giving 60. Near the cap, 233 gives 253, 234 gives
        // exactly 254, and 235 would give 255 but is cut to 254.
        EXPECT_EQ(ComputeAutoThreshold(page.get()), c.threshold) << c.name;
    }
}

TEST(AutoThreshold, NoisyPaperWithLittleInkStaysPaper)
{
    // A scanned page: white paper under strong grey noise (clipped at 255)
    // and a little ink, spread over the dark greys as smoothed edges make it.
    // The best split of the whole page lies in the paper's noise; the
    // threshold must still part the ink from the paper.
    struct Case {
        const char* name;
        int inkPerMille;
        double noise;
    } cases[] = {
        {"one per cent of ink", 10, 35},
        {"half a per cent of ink", 5, 30},
        {"two per cent of ink", 20, 35},
    };
    for (const Case& c : cases) {
        // The fixed seed repeats the generator's sequence, but the standard leaves the
        // distributions' algorithms open, so another library may produce a different page. The
        // checks below are bounds, not exact counts.
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0, c.noise);
        std::uniform_real_distribution<double> inkLevel(0, 160);
        std::uniform_int_distribution<int> perMille(0, 999);
        constexpr int kSide = 400;
        ImagePtr page = MakeImage(IMAGE_GREY, kSide, kSide);
        std::vector<bool> ink;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // Records in row order which pixels were made as ink, since their grey alone
                // cannot tell afterwards. The counting loop walks the page in the same order with
                // i.
                ink.push_back(perMille(random) < c.inkPerMille);
                const double level = ink.back() ? inkLevel(random) : 255 + noise(random);
                // About half the paper values exceed 255 before clipping. Without the clamp the
                // cast would wrap them, turning 260 into 4 and so into false ink.
                GetImageRow(page.get(), y)[x] = uint8_t(std::clamp(std::lround(level), 0L, 255L));
            }
        const int t = ComputeAutoThreshold(page.get());
        int inkKept = 0, inkAll = 0, paperLost = 0;
        for (int y = 0, i = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x, ++i) {
                // Strictly below t is ink, the same rule ThresholdToBilevel follows.
                const bool dark = GetImageRow(page.get(), y)[x] < t;
                inkAll += ink[size_t(i)];
                inkKept += ink[size_t(i)] && dark;
                paperLost += !ink[size_t(i)] && dark;
            }
        // Ink greys are spread evenly from 0 to 160, so keeping nine tenths of them needs a
        // threshold of roughly 145 or more. The paper limit is 1600 of 160000 pixels; with a noise
        // of 35 that is passed at about 255 - 2.33 * 35 = 173. The threshold must land between the
        // two.
        EXPECT_GT(inkKept, inkAll * 9 / 10) << c.name << ", threshold " << t;
        EXPECT_LT(paperLost, kSide * kSide / 100) << c.name << ", threshold " << t;
    }
}

TEST(Histogram, FractionsOfAllPixels)
{
    ImagePtr page = GreyFilled(20, 20, 200);
    for (int y = 0; y < 20; ++y)
        GetImageRow(page.get(), y)[19] = 210;
    double bins[256];
    // Column 19 holds 20 of the 400 pixels, so its bin is 0.05: the bins are shares of the page,
    // not counts.
    ASSERT_EQ(ComputeHistogram(page.get(), bins), IMAGE_OK);
    EXPECT_DOUBLE_EQ(bins[210], 20.0 / 400);
    EXPECT_DOUBLE_EQ(bins[200], 380.0 / 400);
}

TEST(Threshold, BelowTBecomesBlack)
{
    // Eleven columns put three pixels in a second byte. Column 10 is its bit 0x20, and the five
    // bits below that are padding.
    ImagePtr page = GreyFilled(11, 1, 255);
    uint8_t* row = GetImageRow(page.get(), 0);
    row[0] = 99;   // t - 1
    row[1] = 100;  // t
    row[10] = 0;
    SetImageXDpi(page.get(), 300);
    ImagePtr bilevel(NewImage());
    ASSERT_EQ(ThresholdToBilevel(bilevel.get(), page.get(), 100), IMAGE_OK);
    EXPECT_TRUE(PixelSet(bilevel.get(), 0, 0));
    EXPECT_FALSE(PixelSet(bilevel.get(), 1, 0));
    EXPECT_TRUE(PixelSet(bilevel.get(), 10, 0));
    EXPECT_EQ(GetImageRow(bilevel.get(), 0)[1] & 0x1f, 0);  // unused low bits clear
    // The resolution must travel to the new image along with the pixels.
    EXPECT_EQ(GetImageXDpi(bilevel.get()), 300);
}

TEST(Conversions, GreyFromEachKind)
{
    ImagePtr rgb24 = MakeImage(IMAGE_RGB24, 3, 2);
    // Three bytes per pixel, so an offset of 3 is column 1. (10 + 20 + 31) / 3 truncates to 20,
    // the grey the table expects.
    uint8_t* px = GetImageRow(rgb24.get(), 1) + 3;
    px[0] = 10, px[1] = 20, px[2] = 31;
    ImagePtr rgb32 = MakeImage(IMAGE_RGB32, 3, 2);
    px = GetImageRow(rgb32.get(), 1) + 4;
    // The fourth byte must not count: averaging it in would give 316 / 4 = 79.
    px[0] = 10, px[1] = 20, px[2] = 31, px[3] = 255;
    ImagePtr two = MakeImage(IMAGE_TWO_BYTE, 3, 2);
    px = GetImageRow(two.get(), 1) + 2;
    // The first byte of the pair is the grey; the 99 in the second must have no effect.
    px[0] = 20, px[1] = 99;
    ImagePtr bilevel = MakeImage(IMAGE_BILEVEL, 3, 2);
    SetBilevelRect(bilevel.get(), 1, 1, 1, 1, 1);
    struct Case {
        ImageRecord* source;
        uint8_t expected;  // at (1, 1); 0 elsewhere for colour, 255 for bilevel
    };
    for (const Case& c : {Case{rgb24.get(), 20}, Case{rgb32.get(), 20}, Case{two.get(), 20},
                          Case{bilevel.get(), 0}}) {
        SCOPED_TRACE(GetImageKind(c.source));
        // The conversion works in place, so the same record changes kind and its old pixels are
        // gone.
        ASSERT_EQ(ImageToGrey(c.source), IMAGE_OK);
        EXPECT_EQ(GetImageKind(c.source), IMAGE_GREY);
        EXPECT_EQ(GreyAt(c.source, 1, 1), c.expected);
    }
    // This page was turned into grey by the last pass of the loop, so it can be read as grey here.
    EXPECT_EQ(GreyAt(bilevel.get(), 0, 0), 255);
}

TEST(Conversions, BilevelRowsBecomeGreyAcrossWholeBytesAndTheirTails)
{
    // 21 columns: two whole bytes and a tail of five; ink on a diagonal band.
    ImagePtr bilevel = MakeImage(IMAGE_BILEVEL, 21, 6);
    // Row y has ink in columns 3y to 3y + 2. Row 2 (6 to 8) and row 5 (15 to 17) each cross a byte
    // boundary, and row 5 also reaches into the tail.
    for (int y = 0; y < 6; ++y)
        SetBilevelRect(bilevel.get(), 3 * y, y, 3, 1, 1);
    for (bool inverted : {false, true}) {
        ImagePtr grey(NewImage());
        ASSERT_EQ(BilevelToGrey(grey.get(), bilevel.get(), inverted), IMAGE_OK);
        const int ink = inverted ? 255 : 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 21; ++x)
                EXPECT_EQ(GreyAt(grey.get(), x, y), x >= 3 * y && x < 3 * y + 3 ? ink : 255 - ink) << x << "," << y;
    }
}

TEST(Conversions, UnhandledKindsLeaveTheImageAsItWas)
{
    ImagePtr grey4 = MakeImage(IMAGE_GREY4, 5, 5);
    FillPattern(grey4.get());
    // An unchanged header pointer shows that the refused calls did not swap in another buffer.
    const BITMAPINFOHEADER* before = grey4->header;
    // An unhandled kind is reported as IMAGE_NO_MEMORY by these two, whereas ComputeAutoThreshold
    // and Invert answer IMAGE_BAD_ARGUMENT.
    EXPECT_EQ(ImageToBilevel(grey4.get(), 128), IMAGE_NO_MEMORY);
    EXPECT_EQ(ImageToGrey(grey4.get()), IMAGE_NO_MEMORY);
    EXPECT_EQ(grey4->header, before);
    EXPECT_EQ(GetImageKind(grey4.get()), IMAGE_GREY4);

    ImagePtr rgb = MakeImage(IMAGE_RGB24, 4, 4);
    std::memset(rgb->pixels, 255, size_t(rgb->stride) * 4);
    // Bytes 3 to 5 of row 2 are the pixel at (1, 2), the one black pixel on a white page.
    GetImageRow(rgb.get(), 2)[3] = 0, GetImageRow(rgb.get(), 2)[4] = 0, GetImageRow(rgb.get(), 2)[5] = 0;
    ASSERT_EQ(ImageToBilevel(rgb.get(), 128), IMAGE_OK);
    EXPECT_TRUE(PixelSet(rgb.get(), 1, 2));
    // The divisor is 4 rows of 8 bits, 32, and not the 16 real pixels.
    EXPECT_DOUBLE_EQ(InkFraction(rgb.get()), 1.0 / 32);  // one whole byte per row counted

    // Both calls give up ownership of the source; the caller gets a new grey image, or nullptr for
    // another kind.
    ImagePtr grey(NewGreyFromRgb24(MakeImage(IMAGE_RGB24, 2, 2).release()));
    EXPECT_EQ(GetImageKind(grey.get()), IMAGE_GREY);
    EXPECT_EQ(NewGreyFromRgb24(MakeImage(IMAGE_GREY, 2, 2).release()), nullptr);
}

TEST(Reduction, BoxesAndHalvingAgree)
{
    ImagePtr black = MakeImage(IMAGE_BILEVEL, 100, 100);
    SetBilevelRect(black.get(), 0, 0, 100, 100, 1);
    // 50 is an exact half, while 30 and 7 do not divide 100 and give boxes of uneven size. Solid
    // black must come out as 0 in each case, which fails if a box is divided by the wrong area.
    for (int size : {30, 50, 7}) {
        ImagePtr grey(NewImage());
        ASSERT_EQ(ScaleBilevelToGrey(grey.get(), black.get(), size, size), IMAGE_OK);
        EXPECT_EQ(GetImageWidth(grey.get()), size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(GreyAt(grey.get(), x, y), 0) << size;
    }
    // One black pixel in a 2 x 2 block, in a whole byte and in the partial tail.
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 22, 4);
    // After halving, (3, 1) falls in block (1, 0), (20, 2) in block (10, 1), and the 2 x 2 square
    // at (8, 2) fills block (4, 1).
    SetBilevelRect(page.get(), 3, 1, 1, 1, 1);
    SetBilevelRect(page.get(), 20, 2, 1, 1, 1);
    SetBilevelRect(page.get(), 8, 2, 2, 2, 1);
    ImagePtr half(NewImage());
    ASSERT_EQ(HalveBilevelToGrey(half.get(), page.get()), IMAGE_OK);
    ASSERT_EQ(GetImageWidth(half.get()), 11);
    // Three of the four pixels are white, and 3 * 255 / 4 truncates to 191.
    EXPECT_EQ(GreyAt(half.get(), 1, 0), 191);
    EXPECT_EQ(GreyAt(half.get(), 10, 1), 191);
    EXPECT_EQ(GreyAt(half.get(), 4, 1), 0);
    EXPECT_EQ(GreyAt(half.get(), 0, 0), 255);
    // The box path gives the same greys for an odd reduction of the same rule.
    ImagePtr boxes(NewImage());
    ASSERT_EQ(ScaleBilevelToGrey(boxes.get(), page.get(), 11, 1), IMAGE_OK);
    // Each box is 2 columns by 4 rows. Box 4 holds the 2 x 2 square, so 4 of its 8 pixels are
    // black and the grey is 255 - 127 = 128.
    EXPECT_EQ(GreyAt(boxes.get(), 4, 0), 255 - 4 * 255 / 8);
    // Enlarging keeps every box inside the source.
    ImagePtr tiny = MakeImage(IMAGE_BILEVEL, 2, 2);
    ImagePtr large(NewImage());
    // The last target column, 8, maps to source column 8 * 2 / 9 = 1, and row 6 to 6 * 2 / 7 = 1,
    // both still inside.
    ASSERT_EQ(ScaleBilevelToGrey(large.get(), tiny.get(), 9, 7), IMAGE_OK);
    EXPECT_EQ(GreyAt(large.get(), 8, 6), 255);

    ImagePtr small(ScaleToBilevel(page.get(), 11, 2, 200));
    ASSERT_NE(small, nullptr);
    // One black pixel in four gives a grey of 191, which is below 200 and so stays ink; a
    // threshold of 128 would lose it.
    EXPECT_TRUE(PixelSet(small.get(), 1, 0));
}

TEST(Invert, TwiceRestoresAndOtherKindsAreRefused)
{
    for (int kind : {IMAGE_BILEVEL, IMAGE_GREY}) {
        ImagePtr page = MakeImage(kind, 13, 3);
        FillPattern(page.get());
        ImagePtr copy(NewImage());
        CopyImage(copy.get(), page.get());
        ASSERT_EQ(Invert(page.get()), IMAGE_OK);
        EXPECT_FALSE(SamePixels(page.get(), copy.get()));
        if (kind == IMAGE_GREY) {
            EXPECT_EQ(GreyAt(page.get(), 4, 1), 255 - GreyAt(copy.get(), 4, 1));
        }
        ASSERT_EQ(Invert(page.get()), IMAGE_OK);
        EXPECT_TRUE(SamePixels(page.get(), copy.get()));
    }
    ImagePtr colour = MakeImage(IMAGE_RGB24, 4, 4);
    FillPattern(colour.get());
    ImagePtr copy(NewImage());
    CopyImage(copy.get(), colour.get());
    // Capturing has to start before the two calls whose messages are compared below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Invert(colour.get()), IMAGE_BAD_ARGUMENT);
    // InvertImage returns IMAGE_OK even for a kind that Invert refuses, so only the message and
    // the unchanged pixels show that nothing was done.
    EXPECT_EQ(InvertImage(colour.get()), IMAGE_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "**** Invert: Image type not handled.\n**** Invert: Image type not handled.\n");
    EXPECT_TRUE(SamePixels(colour.get(), copy.get()));
}

}  // namespace
