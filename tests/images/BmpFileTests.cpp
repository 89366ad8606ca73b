/*
 * Checks reading and saving of BMP files with tiny pictures whose bytes can be worked out by hand.
 * In the reading tests the bytes go to a temporary folder first and then through the ordinary or
 * the bilevel loader, which hands back a shell of images and stores a format or error code. The
 * saving tests run the other way: a patterned image is saved, read back and compared pixel by
 * pixel, and for a bilevel file the header fields are checked too. Each test has its own folder,
 * so no file is shared between them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ImageTestSupport.h"
#include "images/BmpFile.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "support/TestSupport.h"

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xffffff;

// Copies the bytes instead of casting the pointer, since header fields sit at offsets such as 2
// and 10 that are not aligned for 32 bits. Four bytes must be present from `at` on.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

ShellPtr LoadFile(const std::string& path, const std::vector<uint8_t>& bytes, int* code, bool bilevel = false)
{
    WriteFileBytes(path, bytes);
    return ShellPtr(bilevel ? LoadBmpBilevel(path.c_str(), code) : LoadBmp(path.c_str(), code));
}

TEST(BmpRead, BilevelPaletteOrderDoesNotChangeTheBits)
{
    CTempFolder folder;
    // 10 x 2; the file's index 0 is the left three pixels of each row.
    const std::vector<uint8_t> indexZeroLeft = {0x1f, 0xff, 0, 0, 0x1f, 0xff, 0, 0};
    // 0xe0 is 1110 0000, the opposite of 0x1f in the first eight pixels. The palette is swapped as
    // well, so both files show the same picture. Ten pixels take two bytes, padded to the four
    // that a BMP row needs.
    const std::vector<uint8_t> indexOneLeft = {0xe0, 0x00, 0, 0, 0xe0, 0x00, 0, 0};
    int code = 0;
    // Both files show black on the left.
    ShellPtr a = LoadFile(folder.File("a.bmp"), MakeBmp(1, 10, 2, {kBlack, kWhite}, indexZeroLeft), &code);
    ShellPtr b = LoadFile(folder.File("b.bmp"), MakeBmp(1, 10, 2, {kWhite, kBlack}, indexOneLeft), &code);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(code, FORMAT_BMP);
    const ImageRecord* pageA = GetShellImage(a.get(), 0);
    EXPECT_TRUE(SamePixels(pageA, GetShellImage(b.get(), 0)));
    EXPECT_TRUE(PixelSet(pageA, 0, 0));
    EXPECT_TRUE(PixelSet(pageA, 2, 1));
    // The fourth pixel is the first white one, which fixes the edge from the other side.
    EXPECT_FALSE(PixelSet(pageA, 3, 0));
    EXPECT_EQ(GetImageXDpi(pageA), 200);
}

TEST(BmpRead, GreyRampEitherWayReadsTheSame)
{
    CTempFolder folder;
    std::vector<uint32_t> ramp(256), reversed(256);
    for (uint32_t i = 0; i < 256; ++i) {
        // Multiplying by 0x010101 puts the same value in all three colours: 100 becomes 0x646464.
        ramp[i] = i * 0x010101;
        reversed[i] = (255 - i) * 0x010101;
    }
    int code = 0;
    ShellPtr normal = LoadFile(folder.File("n.bmp"), MakeBmp(8, 3, 1, ramp, {0, 100, 255, 0}), &code);
    // In the reversed ramp index 155 holds 255 - 155 = 100, so the bytes 255, 155, 0 show the same
    // greys as 0, 100, 255 above.
    ShellPtr flipped = LoadFile(folder.File("f.bmp"), MakeBmp(8, 3, 1, reversed, {255, 155, 0, 0}), &code);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(flipped, nullptr);
    const ImageRecord* page = GetShellImage(normal.get(), 0);
    EXPECT_EQ(GetImageKind(page), IMAGE_GREY);
    EXPECT_EQ(GreyAt(page, 1, 0), 100);
    EXPECT_TRUE(SamePixels(page, GetShellImage(flipped.get(), 0)));

    // Black must become a set pixel and white a clear one. The grey of 100 between them is left
    // unchecked.
    ShellPtr bilevel = LoadFile(folder.File("n.bmp"), MakeBmp(8, 3, 1, ramp, {0, 100, 255, 0}), &code, true);
    ASSERT_NE(bilevel, nullptr);
    EXPECT_EQ(GetImageKind(GetShellImage(bilevel.get(), 0)), IMAGE_BILEVEL);
    EXPECT_TRUE(PixelSet(GetShellImage(bilevel.get(), 0), 0, 0));
    EXPECT_FALSE(PixelSet(GetShellImage(bilevel.get(), 0), 2, 0));
}

TEST(BmpRead, ColourLoadsAsStoredButNotBilevel)
{
    CTempFolder folder;
    const std::string path = folder.File("c.bmp");
    // Two pixels of three bytes, and two zero bytes to fill the row up to eight.
    const std::vector<uint8_t> bits = {1, 2, 3, 4, 5, 6, 0, 0};
    int code = 0;
    ShellPtr shell = LoadFile(path, MakeBmp(24, 2, 1, {}, bits), &code);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(GetImageKind(GetShellImage(shell.get(), 0)), IMAGE_RGB24);
    // The last byte of the second pixel is still 6; with the outer colours swapped it would be 4.
    EXPECT_EQ(GetImageRow(GetShellImage(shell.get(), 0), 0)[5], 6);
    EXPECT_EQ(LoadFile(path, MakeBmp(24, 2, 1, {}, bits), &code, true), nullptr);
    // The file from the line above is still on disk, so the general loader meets the same colour
    // picture.
    EXPECT_EQ(LoadImageShellBilevel(path.c_str(), 0, &code), nullptr);
}

TEST(BmpRead, CompressedFilesAreRefusedWith1025)
{
    CTempFolder folder;
    const std::string path = folder.File("rle.bmp");
    const std::vector<uint8_t> rle = {2, 0, 0, 1};  // RLE8: two pixels, end of bitmap
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i)
        ramp[i] = i * 0x010101;
    int code = 0;
    EXPECT_EQ(LoadFile(path, MakeBmp(8, 2, 1, ramp, rle, 1), &code), nullptr);
    EXPECT_EQ(code, FORMAT_BMP_COMPRESSED);
    // Cleared so that the next check cannot pass on the value left by the first load.
    code = 0;
    EXPECT_EQ(LoadImageShell(path.c_str(), &code), nullptr);
    EXPECT_EQ(code, FORMAT_BMP_COMPRESSED);
    int count = 7;
    EXPECT_EQ(GetImageFilePageCount(path.c_str(), &count), IMAGE_COMPRESSED_BMP);
}

TEST(BmpSave, BilevelBitsAt62AndResolutionKept)
{
    CTempFolder folder;
    const std::string path = folder.File("saved.bmp");
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 37, 11);
    FillPattern(page.get(), 5);
    SetImageXDpi(page.get(), 300);
    SetImageYDpi(page.get(), 300);
    ASSERT_EQ(SaveImage(path.c_str(), page.get(), FORMAT_BMP), IMAGE_OK);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 62u);
    EXPECT_EQ(Read32(bytes, 10), 62u);
    EXPECT_EQ(Read32(bytes, 2), bytes.size());
    // 37 pixels need 5 bytes, padded to 8 a row, for 11 rows: 62 + 88 = 150 bytes. The 62 are the
    // 14 and 40 bytes of the two headers and two colours of 4 bytes.
    EXPECT_EQ(bytes.size(), 62u + 8 * 11);
    // The horizontal resolution in pixels per metre, counted as 39 to the inch value: 300 x 39 =
    // 11700. Reading it back must give 300 again.
    EXPECT_EQ(Read32(bytes, 14 + 24), 11700u);
    EXPECT_EQ(Read32(bytes, 54), kWhite);  // index 0 white, set bits black
    int code = 0;
    ShellPtr back(LoadImageShell(path.c_str(), &code));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(code, FORMAT_BMP);
    EXPECT_TRUE(SamePixels(GetShellImage(back.get(), 0), page.get()));
    EXPECT_EQ(GetImageXDpi(GetShellImage(back.get(), 0)), 300);
}

TEST(BmpSave, EveryKindRoundTrips)
{
    CTempFolder folder;
    for (int kind : {IMAGE_GREY, IMAGE_GREY4, IMAGE_RGB24, IMAGE_RGB32, IMAGE_TWO_BYTE}) {
        SCOPED_TRACE(kind);
        const std::string path = folder.File("k" + std::to_string(kind) + ".bmp");
        ImagePtr page = MakeImage(kind, 7, 5);
        FillPattern(page.get(), unsigned(kind));
        ShellPtr shell(NewShell());
        ImagePtr copy(NewImage());
        // The shell gets a copy, so the original stays at hand for the comparison.
        CopyImage(copy.get(), page.get());
        PutInShell(shell.get(), copy.get());
        ASSERT_EQ(SaveShell(path.c_str(), shell.get(), FORMAT_BMP), IMAGE_OK);
        int code = 0;
        ShellPtr back(LoadImageShell(path.c_str(), &code));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(SamePixels(GetShellImage(back.get(), 0), page.get()));
    }
    ShellPtr empty(NewShell());
    EXPECT_EQ(SaveBmp(folder.File("e.bmp").c_str(), empty.get()), IMAGE_BAD_ARGUMENT);
    ImagePtr page = MakeImage(IMAGE_GREY, 2, 2);
    // The folder does not exist, so the file cannot be opened and the failure must come back as a
    // write error.
    EXPECT_EQ(SaveImage(folder.File("no/such/dir.bmp").c_str(), page.get(), FORMAT_BMP), IMAGE_BMP_WRITE);
}

}  // namespace
