/*
 * Checks the image helpers used around recognition: scaling a glyph and centring it in a net
 * input, filling, inverting, judging how dark a page is and converting page records. In glyphs ink
 * is 0 and paper is 255. ScaleGlyph and FitToNetInput are tested side by side, because the fitted
 * picture is the scaled glyph placed on paper.
 */
#include <gtest/gtest.h>

#include <CImg.h>

#include <algorithm>
#include <stdexcept>

#include "NetTestSupport.h"
#include "images/ImageRecord.h"
#include "recognition/engine/EngineImage.h"

namespace {

using tessel::Image;

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1 of image are ink (0), the rest paper.
void ExpectInkBlock(const Image& image, int x0, int x1, int y0, int y1)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            // ASSERT leaves this helper at the first wrong pixel, so a misplaced block gives one
            // message and not hundreds.
            ASSERT_EQ(image(x, y), inside ? 0 : 255) << "at " << x << "," << y;
        }
}

Image Glyph(int width, int height, unsigned char level)
{
    Image glyph(width, height, 1, 1);
    glyph.fill(level);
    return glyph;
}

struct FitCase {
    const char* name;
    int width;
    int height;
    int scaledWidth;
    int scaledHeight;
    int atX;
    int atY;
};

TEST(EngineImageTest, FitToNetInputKeepsProportionsAndCentres)
{
    // One factor serves both axes. 10 x 40 gets a width of 10 x 29 / 40 = 7.25, so 7, and starts
    // at column (29 - 7) / 2 = 11. 20 x 10 gets a height of 14.5, which becomes 15.
    const FitCase cases[] = {
        {"tall glyph shrinks by boxes", 10, 40, 7, 29, 11, 0},
        {"wide glyph grows linearly", 20, 10, 29, 15, 0, 7},
        {"one pixel grows to the whole input", 1, 1, 29, 29, 0, 0},
        {"exact size", 29, 29, 29, 29, 0, 0},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Image ink = Glyph(c.width, c.height, 0);
        const Image scaled = tessel::ScaleGlyph(ink, 29, 29, true);
        EXPECT_EQ(scaled.width(), c.scaledWidth);
        EXPECT_EQ(scaled.height(), c.scaledHeight);
        const Image fitted = tessel::FitToNetInput(ink, 29, 29);
        ASSERT_EQ(fitted.width(), 29);
        ASSERT_EQ(fitted.height(), 29);
        ExpectInkBlock(fitted, c.atX, c.atX + c.scaledWidth, c.atY, c.atY + c.scaledHeight);
    }
}

TEST(EngineImageTest, BoxAverageLeavesOutTheLastColumnAndRowWhenBoxesAreFull)
{
    // 58 x 58 halves exactly; the last box covers column and row 56 only.
    Image glyph = Glyph(58, 58, 255);
    glyph.draw_rectangle(57, 0, 57, 57, std::array<unsigned char, 1>{0}.data());
    glyph.draw_rectangle(0, 57, 57, 57, std::array<unsigned char, 1>{0}.data());
    Image scaled = tessel::ScaleGlyph(glyph, 29, 29, true);
    ASSERT_EQ(scaled.width(), 29);
    // Column and row 57 belong to no box, so their ink must not darken the result.
    EXPECT_EQ(scaled.min(), 255);

    glyph.fill(255);
    glyph(56, 10) = 0; // the box of (28, 5) is column 56, rows 10 and 11
    scaled = tessel::ScaleGlyph(glyph, 29, 29, true);
    // One ink and one paper pixel average 127.5, and the fraction is dropped.
    EXPECT_EQ(scaled(28, 5), 255 / 2);
}

TEST(EngineImageTest, BoxAverageTakesTheLastColumnWhenABoxWouldBeEmpty)
{
    // 4 x 1 into 2 x 1: boxes 0..1 and 2 (column 3 left out by the clamp).
    Image glyph(4, 1, 1, 1);
    const unsigned char row[] = {0, 100, 200, 255};
    std::copy(std::begin(row), std::end(row), glyph.data());
    const Image scaled = tessel::ScaleGlyph(glyph, 2, 2, true);
    ASSERT_EQ(scaled.width(), 2);
    ASSERT_EQ(scaled.height(), 1);
    // 0 and 100 average to 50. Column 2 stands alone with 200; taking in the 255 would give 227.
    // The single row is also the last one and still counts, since its box would otherwise be
    // empty.
    EXPECT_EQ(scaled(0, 0), 50);
    EXPECT_EQ(scaled(1, 0), 200);

    // Without kept proportions the target size is used as given, so one row becomes two.
    const Image stretched = tessel::ScaleGlyph(glyph, 2, 2, false);
    EXPECT_EQ(stretched.width(), 2);
    EXPECT_EQ(stretched.height(), 2);
}

TEST(EngineImageTest, OnlyGreyGlyphsScale)
{
    const Image colour(10, 10, 1, 3, 0);
    // Caught by hand because the message is checked too, which EXPECT_THROW does not do.
    try {
        tessel::FitToNetInput(colour, 29, 29);
        FAIL() << "a colour glyph scaled";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "only scaling grayscale images supported");
    }
    EXPECT_THROW(tessel::ScaleGlyph(colour, 29, 29, false), std::runtime_error);
}

TEST(EngineImageTest, EmptyGlyphScalesToNothing)
{
    const Image empty;
    EXPECT_TRUE(tessel::ScaleGlyph(empty, 29, 29, true).is_empty());
    const Image fitted = tessel::FitToNetInput(empty, 29, 29);
    ASSERT_EQ(fitted.width(), 29);
    // An empty glyph still yields a full-sized input, with nothing but paper.
    EXPECT_EQ(fitted.min(), 255);
}

TEST(EngineImageTest, MakeFillAndFullRect)
{
    const tessel::ImagePtr grey = tessel::MakeEngineImage(4, 3, tessel::kImageGrey);
    EXPECT_EQ(grey->spectrum(), 1);
    EXPECT_EQ(tessel::ImageFullRect(*grey), (XYWHRect{0, 0, 4, 3}));
    tessel::FillImage(*grey, 0x123456);
    // A grey image takes the lowest byte of the colour; a colour image takes the bytes from the
    // highest down.
    EXPECT_EQ((*grey)(3, 2), 0x56);
    tessel::FillImageRect(*grey, {2, 1, 10, 10}, 7); // clipped to the image
    EXPECT_EQ((*grey)(1, 1), 0x56);
    EXPECT_EQ((*grey)(2, 1), 7);
    EXPECT_EQ((*grey)(3, 2), 7);

    const tessel::ImagePtr colour = tessel::MakeEngineImage(2, 2, tessel::kImageColour);
    ASSERT_EQ(colour->spectrum(), 3);
    tessel::FillImage(*colour, 0x112233);
    EXPECT_EQ((*colour)(1, 1, 0, 0), 0x11);
    EXPECT_EQ((*colour)(1, 1, 0, 1), 0x22);
    EXPECT_EQ((*colour)(1, 1, 0, 2), 0x33);

    EXPECT_TRUE(tessel::MakeEngineImage(5, 5, tessel::kImageNoChannels)->is_empty());
    Image twoPlanes(2, 2, 1, 2, 9);
    // Two channels are neither grey nor colour, and such an image stays unchanged.
    tessel::FillImage(twoPlanes, 0);
    EXPECT_EQ(twoPlanes.min(), 9);
}

TEST(EngineImageTest, DarkPagesAndInversion)
{
    Image page(4, 2, 1, 1, 255);
    // A page is dark when more than half of its pixels are, and 127 still counts as dark.
    page(0, 0) = page(1, 0) = page(2, 0) = 127; // 3 of 8 dark
    EXPECT_FALSE(tessel::IsMostlyDark(page));
    page(3, 0) = 0; // exactly half
    EXPECT_FALSE(tessel::IsMostlyDark(page));
    page(0, 1) = 10;
    EXPECT_TRUE(tessel::IsMostlyDark(page));

    Image large(300, 300, 1, 1, 200); // counted in several blocks
    // 45000 of 90000 pixels is exactly half, so a single further dark pixel tips the result.
    std::fill(large.data(), large.data() + 45000, 100);
    EXPECT_FALSE(tessel::IsMostlyDark(large));
    large(0, 150) = 127;
    EXPECT_TRUE(tessel::IsMostlyDark(large));
    tessel::InvertEngineImage(page);
    EXPECT_EQ(page(0, 0), 128);
    EXPECT_EQ(page(3, 0), 255);
    EXPECT_EQ(page(3, 1), 0);
    // The three pixels of 127 are now 128, which counts as light, so 3 of 8 are dark. Were 128
    // dark, it would be 6 of 8.
    EXPECT_FALSE(tessel::IsMostlyDark(page));
}

} // namespace

TEST(EngineImage, PageImageRowsAreCopiedTopFirst)
{
    std::unique_ptr<ImageRecord, ImageRecordDeleter> grey(NewImage());
    ASSERT_EQ(InitImage(grey.get(), 2, 3, IMAGE_GREY), 0);
    // InitImage takes rows before columns. The value 10 * y + x differs for each pixel, so swapped
    // axes would show.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            GetImageRow(grey.get(), y)[x] = static_cast<uint8_t>(10 * y + x);
    const auto image = ImageToCImg(grey.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 3);
    EXPECT_EQ(image->height(), 2);
    EXPECT_EQ((*image)(2, 0), 2);
    EXPECT_EQ((*image)(0, 1), 10);

    std::unique_ptr<ImageRecord, ImageRecordDeleter> bilevel(NewBilevelImage(2, 3));
    EXPECT_EQ(ImageToCImg(bilevel.get()), nullptr);
    EXPECT_EQ(ImageToCImg(nullptr), nullptr);
}
