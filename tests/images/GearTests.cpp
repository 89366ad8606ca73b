/*
 * Exercises CGear from loading and saving TIFF pages to fitting, zooming and drawing them. Test
 * pages start in the file convention, where a set bit is ink, while a loaded gear holds a bilevel
 * page the other way round, with paper as the set bits. Several tests therefore check which
 * convention an image is in after a load, a save or a call to NormaliseBilevel. Pages passed to
 * TakeImage are released first, so the gear owns them from then on.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ImageTestSupport.h"
#include "images/Gear.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "support/TestSupport.h"

namespace {

// A mostly white page in the file convention: a set bit is ink.
ImagePtr InkPage(int width, int height)
{
    ImagePtr page = MakeImage(IMAGE_BILEVEL, width, height);
    SetBilevelRect(page.get(), 0, 0, width, height, 0);
    // The ink is a bar over columns 2 to 6 of row 3, so later checks can use (3, 3) as ink and (0,
    // 0) as paper.
    SetBilevelRect(page.get(), 2, 3, 5, 1, 1);
    SetImageXDpi(page.get(), 300);
    SetImageYDpi(page.get(), 300);
    return page;
}

void WritePages(const std::string& path, int count)
{
    std::vector<ImagePtr> pages;
    // These pointers only borrow the images; the vector above must outlive the SaveImages call.
    std::vector<const ImageRecord*> raw;
    for (int i = 0; i < count; ++i) {
        pages.push_back(InkPage(40, 30));
        raw.push_back(pages.back().get());
    }
    // A failed ASSERT in a helper returns from the helper only, so the calling test would carry on
    // without its file.
    ASSERT_EQ(SaveImages(path.c_str(), raw.data(), count, FORMAT_TIFF_G4), IMAGE_OK);
}

TEST(Gear, LoadsPagesAndRefusesMissingOnes)
{
    CTempFolder folder;
    const std::string path = folder.File("two.tif");
    WritePages(path, 2);
    CGear gear;
    // Pages count from 1 here: in a two-page file both 3 and 0 are refused and 2 is the last page.
    // Save counts its pages from 0.
    EXPECT_EQ(gear.LoadFromFile(path.c_str(), 3, 0), GEAR_NO_SUCH_PAGE);
    EXPECT_EQ(gear.Image(), nullptr);
    EXPECT_EQ(gear.LoadFromFile(path.c_str(), 0, 0), GEAR_NO_SUCH_PAGE);
    EXPECT_EQ(gear.LoadFromFile(path.c_str(), 2, 0), 0);
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(gear.GetSize(&w, &h, &bits), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(bits, 1);
    // A file that does not exist gives -1, while one that exists but cannot be decoded gives
    // GEAR_LOAD_FAILED.
    EXPECT_EQ(gear.LoadFromFile(folder.File("none.tif").c_str(), 1, 0), -1);
    WriteFileBytes(folder.File("junk.tif"), {1, 2, 3, 4, 5});
    EXPECT_EQ(gear.LoadFromFile(folder.File("junk.tif").c_str(), 1, 0), GEAR_LOAD_FAILED);
}

TEST(Gear, PictureConventionInMemoryFileConventionOnDisk)
{
    CTempFolder folder;
    const std::string path = folder.File("page.tif");
    WritePages(path, 1);
    CGear gear;
    ASSERT_EQ(gear.LoadFromFile(path.c_str(), 1, 0), 0);
    EXPECT_TRUE(PixelSet(gear.Image(), 0, 0)) << "paper is a set bit in a picture";
    EXPECT_FALSE(PixelSet(gear.Image(), 3, 3)) << "ink is a clear bit";
    // Entry 0 stays light and entry 1 dark although paper is now the set bits; the drawing test
    // below sets both entries itself.
    const RGBQUAD* palette = GetImagePalette(gear.Image());
    EXPECT_EQ(palette[0].rgbRed, 255);
    EXPECT_EQ(palette[1].rgbRed, 0);

    const std::string saved = folder.File("saved.tif");
    ASSERT_EQ(gear.Save(saved.c_str(), FORMAT_TIFF_G4, 0), 0);
    int code = 0;
    // The saved file is read through LoadImageShell because a gear would turn the bits round again
    // and hide what is on disk.
    ShellPtr shell(LoadImageShell(saved.c_str(), &code));
    ASSERT_TRUE(shell);
    EXPECT_FALSE(PixelSet(GetShellImage(shell.get(), 0), 0, 0));
    EXPECT_TRUE(PixelSet(GetShellImage(shell.get(), 0), 3, 3));
    EXPECT_TRUE(PixelSet(gear.Image(), 0, 0)) << "the picture keeps its convention after a save";
}

TEST(Gear, SavingPageZeroThenOneMakesTwoPages)
{
    CTempFolder folder;
    const std::string path = folder.File("scan.tif");
    CGear first, second;
    first.TakeImage(InkPage(40, 30).release());
    // InkPage gives the file convention, so the page is normalised to the one a loaded gear holds
    // before it is saved.
    NormaliseBilevel(first.Handle());
    second.TakeImage(InkPage(20, 10).release());
    NormaliseBilevel(second.Handle());
    ASSERT_EQ(first.Save(path.c_str(), FORMAT_TIFF_G4, 0), 0);
    ASSERT_EQ(second.Save(path.c_str(), FORMAT_TIFF_G4, 1), 0);
    int count = 0;
    ASSERT_EQ(GetImageFilePageCount(path.c_str(), &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(first.Save(path.c_str(), FORMAT_TIFF_G4, 0), 0);
    ASSERT_EQ(GetImageFilePageCount(path.c_str(), &count), 0);
    EXPECT_EQ(count, 1) << "page 0 starts the file again";
}

TEST(Gear, FitToWindow)
{
    struct Case {
        int w, h, cw, ch;
        QRect rect;
        int zoom;
    };
    // For 1000 x 2000 in 500 x 500 the height limits the scale to 0.25. The width becomes 250, and
    // (500 - 250) / 2 leaves 125 on each side, so the columns run from 125 to 374 inclusive.
    const Case cases[] = {
        {1000, 2000, 500, 500, QRect(QPoint(125, 0), QPoint(374, 499)), 25},
        {2000, 1000, 500, 500, QRect(QPoint(0, 125), QPoint(499, 374)), 25},
        {3000, 3000, 1000, 1000, QRect(0, 0, 1000, 1000), 33},
        // m = 0.41666: its third decimal (6) adds one to 41.
        {1200, 1200, 500, 500, QRect(0, 0, 500, 500), 42},
    };
    for (const Case& c : cases) {
        CGear gear;
        gear.TakeImage(MakeImage(IMAGE_BILEVEL, c.w, c.h).release());
        QRect rect;
        int zoom = 0;
        ASSERT_EQ(gear.FitToWindow(c.cw, c.ch, &rect, &zoom), 0);
        EXPECT_EQ(rect, c.rect) << c.w << "x" << c.h;
        EXPECT_EQ(zoom, c.zoom) << c.w << "x" << c.h;
    }
    CGear empty;
    EXPECT_EQ(empty.FitToWindow(500, 500, nullptr, nullptr), -1);
    CGear gear;
    gear.TakeImage(MakeImage(IMAGE_BILEVEL, 10, 10).release());
    EXPECT_EQ(gear.FitToWindow(0, 500, nullptr, nullptr), -1);
}

TEST(Gear, DisplayCopyOnlyBelowFullSize)
{
    CGear gear;
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 130, 130);
    SetBilevelRect(page.get(), 0, 0, 130, 130, 1);
    gear.TakeImage(page.release());
    EXPECT_EQ(gear.DisplayCopy(), nullptr);
    gear.SetZoom(10);
    ASSERT_NE(gear.DisplayCopy(), nullptr);
    EXPECT_EQ(GetImageWidth(gear.DisplayCopy()), 13);
    const ImageRecord* copy = gear.DisplayCopy();
    gear.SetZoom(10);
    EXPECT_EQ(gear.DisplayCopy(), copy) << "same zoom with a copy does nothing";
    // Going back to 100 drops the copy. Without this step the next SetZoom(10) would keep the old
    // copy and miss the pixel changed below.
    gear.SetZoom(100);
    EXPECT_EQ(gear.DisplayCopy(), nullptr);

    // One ink pixel in a box of 10 x 10 (100 pixels) is lost; in a box of 3 x 3 (9) it stays.
    SetBilevelRect(gear.Image(), 5, 5, 1, 1, 0);
    gear.SetZoom(10);
    EXPECT_TRUE(PixelSet(gear.DisplayCopy(), 0, 0));
    gear.SetZoom(34);
    ASSERT_NE(gear.DisplayCopy(), nullptr);
    EXPECT_FALSE(PixelSet(gear.DisplayCopy(), 2, 2)) << "box 2 holds columns and rows 5 to 7";
}

TEST(Gear, NormaliseLeavesAMostlySetPageAndDraws)
{
    // 60 of the 100 bits are set, so the page already counts as mostly paper and must not be
    // turned round.
    ImageRecord* image = MakeImage(IMAGE_BILEVEL, 10, 10).release();
    SetBilevelRect(image, 0, 0, 10, 6, 1);
    NormaliseBilevel(&image);
    EXPECT_TRUE(PixelSet(image, 0, 0));
    EXPECT_FALSE(PixelSet(image, 0, 8));
    CGear gear;
    gear.TakeImage(image);
    // Viewers choose the colours: ink (clear bits) red, paper (set bits) white.
    RGBQUAD* palette = GetImagePalette(gear.Image());
    // RGBQUAD stores blue, green, red, so the third value of 255 makes this entry red.
    palette[0] = RGBQUAD{0, 0, 255, 0};
    palette[1] = RGBQUAD{255, 255, 255, 0};
    QImage target(10, 10, QImage::Format_RGB32);
    // Green is in neither palette entry, so a pixel that Draw leaves untouched fails the checks.
    target.fill(Qt::green);
    QPainter painter(&target);
    EXPECT_EQ(gear.Draw(painter, QRect(0, 0, 10, 10), 100, false), 0);
    painter.end();
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(0, 8), qRgb(255, 0, 0));
    EXPECT_EQ(NormaliseBilevel(nullptr), -1);
}

} // namespace
