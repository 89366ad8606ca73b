/*
 * Tests image records down to their memory: creation and refusal, layout, resolution, copying and
 * cutting, ink, the shell that holds many records, import of DIBs and the printed messages.
 * Records come from MakeImage ready for use, or from NewImage as empty ones that a call under test
 * fills. Results are read through the accessors and also straight from header and pixels, so a
 * changed layout fails here. Refusals are checked by their result, and in places also for leaving
 * the record empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImageTestSupport.h"
#include "images/ImageConvert.h"
#include "images/ImageRecord.h"

namespace {

TEST(ImageRecord, InitImageRefusesUnknownKindsAndSizes)
{
    ImagePtr record(NewImage());
    for (int kind : {5, 8, -1, 100})
        EXPECT_EQ(InitImage(record.get(), 10, 10, kind), IMAGE_BAD_ARGUMENT) << "kind " << kind;
    EXPECT_EQ(InitImage(record.get(), 0, 10, IMAGE_GREY), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(InitImage(record.get(), 10, -3, IMAGE_GREY), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(InitImage(record.get(), kMaxImageSide + 1, 10, IMAGE_BILEVEL), IMAGE_BAD_ARGUMENT);
    // Each side allowed, but the block over the limit.
    EXPECT_EQ(InitImage(record.get(), kMaxImageSide, kMaxImageSide, IMAGE_RGB32), IMAGE_BAD_ARGUMENT);
    // None of the refused calls may have attached a block to the record.
    EXPECT_EQ(record->header, nullptr);
    // A null record is reported with a different code from a bad kind or size.
    EXPECT_EQ(InitImage(nullptr, 10, 10, IMAGE_GREY), IMAGE_NO_MEMORY);
}

TEST(ImageRecord, KindsLayoutAndPalettes)
{
    struct Case {
        int kind, readsBack, bitCount, entries;
    };
    // Both 8-bit kinds read back as 1 while their palettes are untouched. The copy and extract
    // tests change a palette entry before they expect an image to count as IMAGE_PALETTE8.
    const Case cases[] = {{IMAGE_BILEVEL, 0, 1, 2},  {IMAGE_GREY, 1, 8, 256},  {IMAGE_RGB24, 2, 24, 0},
                          {IMAGE_PALETTE8, 1, 8, 256}, {IMAGE_GREY4, 4, 4, 16}, {IMAGE_RGB32, 6, 32, 0},
                          {IMAGE_TWO_BYTE, 7, 16, 256}};
    for (const Case& c : cases) {
        ImagePtr record = MakeImage(c.kind, 7, 3);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(GetImageKind(record.get()), c.readsBack);
        EXPECT_EQ(GetImageBitCountWord(record.get()), c.bitCount);
        EXPECT_EQ(int(record->header->biClrUsed), c.entries);
        EXPECT_EQ(record->header->biSizeImage, uint32_t(record->stride * 3));
        // Header, palette and pixels share one block: 40 bytes, then 4 per palette entry. Bilevel
        // pixels therefore start at byte 48 and those of an 8-bit image at 1064.
        EXPECT_EQ(record->pixels, reinterpret_cast<uint8_t*>(record->header) + 40 + 4 * c.entries);
        // Rows are stored bottom-up. With three rows the top one starts at 2 * stride, the step to
        // the next is negative, row 2 is the first in memory, and row 3 is out of range.
        EXPECT_EQ(GetImageTopRow(record.get()), record->pixels + 2 * record->stride);
        EXPECT_EQ(GetImageRowStep(record.get()), -record->stride);
        EXPECT_EQ(GetImageRow(record.get(), 2), record->pixels);
        EXPECT_EQ(GetImageRow(record.get(), 3), nullptr);
    }
    ImagePtr bilevel = MakeImage(IMAGE_BILEVEL, 1, 1);
    const RGBQUAD* palette = GetImagePalette(bilevel.get());
    EXPECT_EQ(palette[0].rgbRed, 255);
    EXPECT_EQ(palette[1].rgbRed, 0);
    ImagePtr grey4 = MakeImage(IMAGE_GREY4, 1, 1);
    EXPECT_EQ(GetImagePalette(grey4.get())[15].rgbGreen, 255);
    // Sixteen greys from 0 to 255 lie 255 / 15 = 17 apart.
    EXPECT_EQ(GetImagePalette(grey4.get())[1].rgbGreen, 17);
}

TEST(ImageRecord, StrideIsAMultipleOfFour)
{
    struct Case {
        int kind, width, stride;
    };
    // 33 bilevel pixels need 5 bytes and are padded to 8; 5 RGB24 pixels need 15 and become 16; 9
    // four-bit pixels need 5 and become 8.
    const Case cases[] = {{IMAGE_BILEVEL, 1, 4}, {IMAGE_BILEVEL, 33, 8}, {IMAGE_RGB24, 5, 16},
                          {IMAGE_GREY, 4, 4},    {IMAGE_GREY, 5, 8},     {IMAGE_GREY4, 9, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(GetImageStride(MakeImage(c.kind, c.width, 2).get()), c.stride) << c.kind << " " << c.width;
}

TEST(ImageRecord, ResolutionIsKeptAsDpiTimes39)
{
    ImagePtr record = MakeImage(IMAGE_BILEVEL, 8, 8);
    EXPECT_EQ(GetImageXDpi(record.get()), 200);
    EXPECT_EQ(GetImageYDpi(record.get()), 200);
    SetImageXDpi(record.get(), 300);
    EXPECT_EQ(record->header->biXPelsPerMeter, 11700);
    EXPECT_EQ(GetImageXDpi(record.get()), 300);
    // CopyImage rounds each field down to a multiple of 39.
    SetImageYPelsPerMeter(record.get(), 11811);
    ImagePtr copy(NewImage());
    ASSERT_EQ(CopyImage(copy.get(), record.get()), IMAGE_OK);
    // 11811 / 39 is 302 with 33 left over, and 302 * 39 = 11778.
    EXPECT_EQ(copy->header->biYPelsPerMeter, 11778);
}

TEST(ImageRecord, CopyImageCopiesRowsPalettePlacementAndTag)
{
    ImagePtr source = MakeImage(IMAGE_PALETTE8, 13, 5);
    FillPattern(source.get());
    // A coloured entry makes the palette differ from the grey one, so the copy must carry it over
    // to read back as IMAGE_PALETTE8.
    GetImagePalette(source.get())[7] = RGBQUAD{1, 2, 3, 0};
    source->tag = 42;
    source->originX = 3.5;
    source->angle = 0.25;
    ImagePtr copy = MakeImage(IMAGE_BILEVEL, 2, 2);  // an old block is replaced
    ASSERT_EQ(CopyImage(copy.get(), source.get()), IMAGE_OK);
    EXPECT_EQ(GetImageKind(copy.get()), IMAGE_PALETTE8);
    // Whole strides are compared, so the padding at the end of each row must be copied too.
    EXPECT_EQ(std::memcmp(copy->pixels, source->pixels, size_t(source->stride) * 5), 0);
    EXPECT_EQ(GetImagePalette(copy.get())[7].rgbGreen, 2);
    EXPECT_EQ(copy->tag, 42);
    EXPECT_EQ(copy->originX, 3.5);
    EXPECT_EQ(copy->angle, 0.25);
}

TEST(ImageRecord, SubImagesClipAndMoveThePlacement)
{
    ImagePtr source = MakeImage(IMAGE_BILEVEL, 40, 30);
    FillPattern(source.get());
    struct Case {
        int x, y, w, h;
        int expectW, expectH;  // 0: refused
    };
    // Too large a width or height is cut to what remains, as in 30 - 25 = 5 rows, but a negative
    // start is refused and not moved to 0.
    const Case cases[] = {
        {30, 0, 10, 5, 10, 5},  // x + w exactly the width
        {30, 0, 15, 5, 10, 5},  // beyond: clipped
        {10, 25, 5, 50, 5, 5},  // rows clipped
        {3, 2, 33, 4, 33, 4},   // across five bytes from inside one
        {40, 0, 5, 5, 0, 0},    // nothing left after clipping
        {-1, 0, 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        ImagePtr part(CopySubImage(source.get(), c.x, c.y, c.w, c.h));
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        if (c.expectW == 0) {
            EXPECT_EQ(part, nullptr);
            continue;
        }
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(GetImageWidth(part.get()), c.expectW);
        EXPECT_EQ(GetImageHeight(part.get()), c.expectH);
        for (int y = 0; y < c.expectH; ++y)
            for (int x = 0; x < c.expectW; ++x)
                ASSERT_EQ(PixelSet(part.get(), x, y), PixelSet(source.get(), c.x + x, c.y + y));
    }
    source->angle = 1.0;
    SetImageXDpi(source.get(), 300);
    ImagePtr part(CopySubImage(source.get(), 10, 20, 5, 5));
    // The origin comes out as minus the cut's corner; the source's angle of 1.0 is carried over
    // but does not turn that offset.
    EXPECT_EQ(part->originX, -10);
    EXPECT_EQ(part->originY, -20);
    EXPECT_DOUBLE_EQ(part->angle, 1.0);
    EXPECT_EQ(GetImageXDpi(part.get()), 300);
}

TEST(ImageRecord, ExtractRectCopiesByteKindsAndRefusesPaletteKinds)
{
    for (int kind : {IMAGE_GREY, IMAGE_RGB24, IMAGE_RGB32, IMAGE_TWO_BYTE}) {
        ImagePtr source = MakeImage(kind, 9, 6);
        FillPattern(source.get(), unsigned(kind));
        ImagePtr part(NewImage());
        ASSERT_EQ(ExtractRect(part.get(), source.get(), 2, 1, 5, 4), IMAGE_OK);
        // The cut starts at column 2, row 1, so for RGB24 each row is compared from byte 6 over 15
        // bytes.
        const int bytes = GetImageBitCount(source.get()) / 8;
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(std::memcmp(GetImageRow(part.get(), y), GetImageRow(source.get(), y + 1) + 2 * bytes,
                                  size_t(5 * bytes)), 0);
    }
    ImagePtr palette = MakeImage(IMAGE_PALETTE8, 8, 8);
    // Changing one entry keeps the image from passing as plain grey, which ExtractRect accepts.
    GetImagePalette(palette.get())[0].rgbRed = 9;
    ImagePtr part(NewImage());
    EXPECT_EQ(ExtractRect(part.get(), palette.get(), 0, 0, 2, 2), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(ExtractRect(part.get(), MakeImage(IMAGE_GREY4, 8, 8).get(), 0, 0, 2, 2), IMAGE_BAD_ARGUMENT);
    // Columns 4 to 8 pass the width of 8. Unlike CopySubImage, ExtractRect refuses this and does
    // not clip.
    EXPECT_EQ(ExtractRect(part.get(), MakeImage(IMAGE_GREY, 8, 8).get(), 4, 0, 5, 2), IMAGE_BAD_ARGUMENT);
}

TEST(ImageRecord, UniformImagesAndInk)
{
    for (int kind : {IMAGE_BILEVEL, IMAGE_GREY4, IMAGE_GREY, IMAGE_TWO_BYTE, IMAGE_RGB24, IMAGE_RGB32}) {
        ImagePtr page = MakeImage(kind, 21, 9);
        SCOPED_TRACE(kind);
        EXPECT_EQ(IsUniformImage(page.get()), 1);
        // Flips one bit in the last row, so a scan that stops early would miss it. The byte lies
        // within the pixels and not in the padding: the bilevel stride is 4, so byte 1 is hit,
        // which holds pixel 15 of 21.
        GetImageRow(page.get(), 8)[GetImageStride(page.get()) / 2 - 1] ^= 0x01;
        EXPECT_EQ(IsUniformImage(page.get()), 0);
    }
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 16, 4);
    EXPECT_EQ(SetBilevelRect(page.get(), 0, 0, 8, 4, 1), IMAGE_OK);
    // 8 of 16 columns are ink over the full height.
    EXPECT_DOUBLE_EQ(InkFraction(page.get()), 0.5);
    // A rectangle reaching outside is clipped, never written past the image.
    EXPECT_EQ(SetBilevelRect(page.get(), 12, 2, 100, 100, 1), IMAGE_OK);
    EXPECT_TRUE(PixelSet(page.get(), 15, 3));
    EXPECT_EQ(SetBilevelRect(MakeImage(IMAGE_GREY, 4, 4).get(), 0, 0, 1, 1, 1), IMAGE_NO_MEMORY);
}

TEST(ImageShell, GrowsBy128AndOwnsItsPages)
{
    ShellPtr shell(NewShell());
    // 129 pages are one more than the first 128 places hold, so the last one forces the shell to
    // grow.
    for (int i = 0; i < 129; ++i) {
        ImagePtr page = MakeImage(IMAGE_BILEVEL, 4, 4);
        page->tag = i;
        // Remember the block now, because the page's header is null after the move. Finding the
        // same address in the shell shows that the pixels were not copied.
        uint8_t* block = reinterpret_cast<uint8_t*>(page->header);
        ASSERT_EQ(PutInShell(shell.get(), page.get()), IMAGE_OK);
        EXPECT_EQ(page->header, nullptr);  // the block moved into the shell
        EXPECT_EQ(reinterpret_cast<uint8_t*>(GetShellImage(shell.get(), i)->header), block);
        EXPECT_EQ(shell->capacity, i < 128 ? 128 : 256);
    }
    EXPECT_EQ(shell->count, 129);
    EXPECT_EQ(GetShellImage(shell.get(), 128)->tag, 128);
    EXPECT_EQ(GetShellImage(shell.get(), 129), nullptr);
    EXPECT_EQ(GetShellImage(shell.get(), -1), nullptr);
}

// A 1-bit DIB, 8 x 2, whose left half is the first palette colour.
std::vector<uint8_t> PackedBilevelDib(uint32_t first, uint32_t second)
{
    // A 40-byte header, two palette entries of 4 bytes, and two rows padded to 4 bytes each.
    std::vector<uint8_t> dib(40 + 8 + 8, 0);
    BITMAPINFOHEADER header{40, 8, 2, 1, 1, 0, 8, 11811, 11811, 2, 2};
    std::memcpy(dib.data(), &header, 40);
    std::memcpy(dib.data() + 40, &first, 4);
    std::memcpy(dib.data() + 44, &second, 4);
    // Bytes 48 and 52 begin the two rows. 0x0f has four clear bits, which pick the first colour,
    // then four set bits for the second.
    dib[48] = dib[52] = 0x0f;
    return dib;
}

TEST(ImageRecord, DibsMakeSetBitsTheDarkerColour)
{
    const uint32_t black = 0x000000, white = 0xffffff;
    for (auto [first, second] : {std::pair{black, white}, std::pair{white, black}}) {
        const std::vector<uint8_t> dib = PackedBilevelDib(first, second);
        ImagePtr record(NewImageFromHDib(dib.data(), dib.size()));
        ASSERT_NE(record, nullptr);
        // Left half is black in both files.
        const bool leftBlack = first == black;
        // With black first, the clear bits of the left half are the dark ones and must come out
        // set. With white first, the stored bits already fit.
        EXPECT_EQ(PixelSet(record.get(), 0, 0), leftBlack);
        EXPECT_EQ(PixelSet(record.get(), 7, 1), !leftBlack);
        // 11811 * 0.0254 is 300 after rounding, while dividing by the record's own factor of 39
        // would give 302.
        EXPECT_EQ(GetImageXDpi(record.get()), 300);  // 11811 pels per metre

        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
        const auto* palette = reinterpret_cast<const RGBQUAD*>(dib.data() + 40);
        ImagePtr withPalette(ImageFromDib(header, palette, dib.data() + 48, 8));
        EXPECT_EQ(PixelSet(withPalette.get(), 0, 0), leftBlack);
        // Without a palette there are no colours to compare, so the bits are kept and the left
        // half stays clear in both rounds.
        ImagePtr asStored(ImageFromDib(header, nullptr, dib.data() + 48, 8));
        EXPECT_FALSE(PixelSet(asStored.get(), 0, 0));
    }
}

TEST(ImageRecord, DamagedDibsAreRefused)
{
    const std::vector<uint8_t> good = PackedBilevelDib(0, 0xffffff);
    // Changes one header field of a good DIB and leaves the other bytes alone, so a refusal can be
    // put down to that field.
    auto withHeader = [&](auto change) {
        std::vector<uint8_t> dib = good;
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib.data(), 40);
        change(header);
        std::memcpy(dib.data(), &header, 40);
        return dib;
    };
    // Some sizes are picked to wrap in 32-bit arithmetic: 0xfffffff0 + 40 would become 24, and
    // 0x40000000 entries of 4 bytes would become 0. A size check done in 32 bits could then let
    // them through. A negative height, which marks a top-down DIB, is refused as well.
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.end() - 1),  // short of its bits
        std::vector<uint8_t>(good.begin(), good.begin() + 39),
        withHeader([](BITMAPINFOHEADER& h) { h.biHeight = -2; }),
        withHeader([](BITMAPINFOHEADER& h) { h.biWidth = 0; }),
        withHeader([](BITMAPINFOHEADER& h) { h.biSize = 12; }),
        withHeader([](BITMAPINFOHEADER& h) { h.biSize = 0xfffffff0u; }),
        withHeader([](BITMAPINFOHEADER& h) { h.biClrUsed = 0x40000000u; }),
        withHeader([](BITMAPINFOHEADER& h) { h.biHeight = 0x7fffffff; }),
        withHeader([](BITMAPINFOHEADER& h) { h.biBitCount = 16; }),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        ImagePtr record(NewImage());
        EXPECT_EQ(ImageFromHDib(record.get(), bad[i].data(), bad[i].size()), IMAGE_NO_MEMORY) << i;
        EXPECT_EQ(record->header, nullptr) << i;
    }
    // 100 x 100 pixels of 8 bits need 10000 bytes, but 16 are given.
    BITMAPINFOHEADER header{40, 100, 100, 1, 8, 0, 0, 0, 0, 0, 0};
    const uint8_t bits[16] = {};
    EXPECT_EQ(ImageFromDib(&header, nullptr, bits, sizeof bits), nullptr);
}

TEST(ImageRecord, MessagesPrintWithTheirLevelMark)
{
    // Capture must start before the first message. Level 3 prints nothing, level 1 gets the mark
    // and a closing full stop, a null name drops the name and its colon, and ReportError prints in
    // the same form as level 1.
    testing::internal::CaptureStderr();
    ReportMessage("Rotate", 3, "not shown %d", 1);
    ReportMessage("Invert", 1, "Image type not handled");
    ReportMessage(nullptr, 1, "plain %s", "text");
    ReportError("AddImage", "Out of memory");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "**** Invert: Image type not handled.\n**** plain text.\n**** AddImage: Out of memory.\n");
}

}  // namespace
