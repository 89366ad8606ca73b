/*
 * Pins down the one-bit image class against the raw record beneath it: how pixels map to stored
 * bytes, how ink is filled, pasted and counted, and how records are copied or taken over. Pixel
 * rows count from the top while storage starts at the bottom, and rows are padded to 4 bytes. Two
 * tests compare popcounts of raw bytes with CountInk to show that the padding stays clear. The
 * iterator tests reach the same pixels through a moving position, with grey values in place of
 * bits.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "images/ImageRecord.h"
#include "recognition/engine/Geometry.h"
#include "recognition/engine/GlyphImage.h"

namespace {

// Byte b of stored row r (0 the bottom row) of the image's record.
uint8_t StoredByte(const CImage& image, int32_t storedRow, int32_t b)
{
    const ImageRecord* record = image.GetRecord();
    return record->pixels[static_cast<size_t>(storedRow) * static_cast<size_t>(record->stride) + b];
}

}  // namespace

TEST(BilevelImage, RowLayout)
{
    // Nine pixels need 2 bytes, padded to 4. The step is negative because the next row down lies
    // at a lower address. Pixels fill a byte from its top bit, so x = 8 is 0x80 of byte 1.
    CImage image(9, 1);
    EXPECT_EQ(image.RowBytes(), 4);
    EXPECT_EQ(image.RowStep(), -4);
    image.SetBit(8, 0, true);
    EXPECT_EQ(StoredByte(image, 0, 0), 0);
    EXPECT_EQ(StoredByte(image, 0, 1), 0x80);

    // Rows are stored bottom-up: (0, 0) is in the last stored row.
    CImage tall(3, 2);
    tall.SetBit(0, 0, true);
    EXPECT_EQ(StoredByte(tall, 1, 0), 0x80);
    EXPECT_EQ(StoredByte(tall, 0, 0), 0);
    EXPECT_EQ(tall.RowPointer(0), tall.GetRecord()->pixels + tall.RowBytes());
    EXPECT_EQ(tall.RowPointer(0) + tall.RowStep(), tall.RowPointer(1));
    EXPECT_EQ(tall.GetBit(0, 0), 1);
    EXPECT_EQ(tall.GetBit(0, 1), 0);
    EXPECT_EQ(tall.GetBit(-1, 0), 0) << "outside reads white";
    EXPECT_EQ(tall.GetBit(3, 0), 0);
}

TEST(BilevelImage, EmptyImages)
{
    for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 3}}) {
        CImage image(width, height);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetRecord(), nullptr);
        image.Fill(1);
        EXPECT_EQ(image.CountInk(0, 0, 10, 10), 0);
    }
    ImagePtr grey(NewImage());
    ASSERT_EQ(InitImage(grey.get(), 4, 4, IMAGE_GREY), IMAGE_OK);
    CImage fromGrey(grey.get());
    EXPECT_EQ(fromGrey.GetWidth(), 0) << "only bilevel records are taken";
    CImage attached;
    attached.Attach(grey.release());
    EXPECT_EQ(attached.GetRecord(), nullptr);
}

TEST(BilevelImage, FillKeepsRowPaddingClear)
{
    // Widths 1 to 65 cover each possible amount of padding: width 9 leaves 23 spare bits in its 4
    // bytes, width 32 leaves none. The popcount sees the spare bits, CountInk does not.
    for (int32_t width = 1; width <= 65; ++width) {
        CImage image(width, 1);
        image.Fill(1);
        EXPECT_EQ(image.CountInk(0, 0, width, 1), width) << width;
        const uint8_t* row = image.RowPointer(0);
        int32_t bits = 0;
        for (int32_t b = 0; b < image.RowBytes(); ++b)
            bits += __builtin_popcount(row[b]);
        EXPECT_EQ(bits, width) << "padding of width " << width;
        image.Fill(0);
        EXPECT_EQ(image.CountInk(0, 0, width, 1), 0);
    }
}

TEST(BilevelImage, PasteWritesOnlyWhatFits)
{
    CImage source(10, 10);
    source.Fill(1);
    CImage target(8, 8);
    target.Paste(5, 5, source);
    // From (5, 5) on, 8 - 5 = 3 columns and 3 rows fit, so 9 pixels land; the second count shows
    // that they are all in that corner.
    EXPECT_EQ(target.CountInk(0, 0, 8, 8), 9);
    EXPECT_EQ(target.CountInk(5, 5, 8, 8), 9);

    // Clear source pixels clear the target as well.
    CImage white(2, 2);
    target.Fill(1);
    target.Paste(0, 0, white);
    EXPECT_EQ(target.CountInk(0, 0, 8, 8), 64 - 4);
    EXPECT_EQ(target.GetBit(1, 1), 0);
    EXPECT_EQ(target.GetBit(2, 2), 1);
}

TEST(BilevelImage, PasteCopiesEveryPixelAtAnyOffset)
{
    // A source of uneven width with a pattern no byte shift maps onto itself,
    // pasted over a target half set at offsets across byte edges and past
    // every side; each target pixel is checked against the pixel it should hold.
    CImage source(21, 7);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 21; ++x)
            source.SetBit(x, y, (x * 7 + y * 3) % 5 < 2 || x == 20);
    // (8, 2) is a whole-byte shift, (3, 1) and (13, 0) are not. (-5, -2), (-9, 3) and (30, 4) are
    // cut off at the edges, and at (-21, 0) and (40, 0) nothing overlaps, so the target must stay
    // a checkerboard.
    for (const auto& [x0, y0] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{8, 2}, std::pair{13, 0}, std::pair{-5, -2},
                                 std::pair{-9, 3}, std::pair{30, 4}, std::pair{-21, 0}, std::pair{40, 0}}) {
        CImage target(37, 9);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 37; ++x)
                target.SetBit(x, y, (x + y) % 2 == 0);
        target.Paste(x0, y0, source);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 37; ++x) {
                const bool inside = x - x0 >= 0 && x - x0 < 21 && y - y0 >= 0 && y - y0 < 7;
                const int expected = inside ? source.GetBit(x - x0, y - y0) : (x + y) % 2 == 0;
                ASSERT_EQ(target.GetBit(x, y), expected) << "offset " << x0 << "," << y0 << " at " << x << "," << y;
            }
        // Nothing lands in the row padding.
        int32_t bits = 0;
        for (int32_t b = 0; b < target.RowBytes(); ++b)
            bits += __builtin_popcount(target.RowPointer(0)[b]);
        EXPECT_EQ(bits, target.CountInk(0, 0, 37, 1)) << "offset " << x0 << "," << y0;
    }
}

TEST(BilevelImage, CountInkInRectangles)
{
    CImage image(20, 3);
    image.Fill(1);
    struct Case {
        LTRBRect rect;
        int32_t ink;
    };
    // right and bottom are exclusive: columns 7 and 8 of one row give 2, across a byte border. A
    // rectangle reaching outside is clipped to 20 x 3 = 60, and empty or inverted ones count 0.
    for (const Case& c : {Case{{0, 0, 20, 3}, 60}, Case{{3, 0, 13, 1}, 10}, Case{{7, 1, 9, 2}, 2},
                          Case{{-5, -5, 100, 100}, 60}, Case{{5, 0, 5, 3}, 0}, Case{{9, 2, 8, 1}, 0}})
        EXPECT_EQ(image.CountInk(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom), c.ink);
}

TEST(BilevelImage, RecordCopyAndAttach)
{
    ImagePtr record(NewBilevelImage(4, 12));
    ASSERT_NE(record, nullptr);
    CImage copy(record.get());
    EXPECT_EQ(copy.GetWidth(), 12);
    EXPECT_EQ(copy.GetHeight(), 4);
    EXPECT_NE(copy.GetRecord(), record.get());
    copy.Fill(1);
    copy.SetBit(3, 2, false);
    EXPECT_EQ(InkFraction(record.get()), 0.0) << "the caller's record stays as it was";

    CImage attached;
    ImageRecord* raw = record.release();
    attached.Attach(raw);
    EXPECT_EQ(attached.GetRecord(), raw) << "Attach takes the record without copying";
    attached.SetBit(11, 3, true);
    // Column 11 is bit 3 from the top of byte 1: 0x80 >> 3 = 0x10. raw shows the write because the
    // image works on that very record.
    EXPECT_EQ(GetImageRow(raw, 3)[1], 0x10);
    attached.Attach(nullptr);
    EXPECT_EQ(attached.GetWidth(), 0);
    EXPECT_EQ(attached.GetHeight(), 0);
}

TEST(BilevelImageIterator, StepsReadsAndWrites)
{
    CImage image(17, 3);
    CBilevelImageIterator it(image);
    EXPECT_EQ(it.Get(), 255);
    // 126 still becomes ink, which reads back as 0; 127 is already white, which reads back as 255.
    it.Set(126);
    EXPECT_EQ(image.GetBit(0, 0), 1);
    EXPECT_EQ(it.Get(), 0);
    it.Set(127);
    EXPECT_EQ(image.GetBit(0, 0), 0);

    // Across byte borders both ways.
    for (int32_t x = 0; x < 16; ++x)
        it.NextX();
    EXPECT_EQ(it.GetX(), 16);
    it.Set(0);
    EXPECT_EQ(image.GetBit(16, 0), 1);
    it.PrevX();
    it.PrevX();
    it.Set(0);
    EXPECT_EQ(image.GetBit(14, 0), 1);
    it.NextY();
    it.NextY();
    it.Set(10);
    EXPECT_EQ(image.GetBit(14, 2), 1);
    EXPECT_EQ(it.GetRowPointer(), image.RowPointer(2));
    it.PrevY();
    EXPECT_EQ(it.Get(), 255);
    it.SetXY(8, 1);
    it.Set(0);
    EXPECT_EQ(image.GetBit(8, 1), 1);
    it.SetX(16);
    it.SetY(2);
    EXPECT_EQ(it.Get(), 255);
    it.SetY(0);
    EXPECT_EQ(it.GetGrey(), 0.0f);
    float r = -1, g = -1, b = -1;
    it.GetRGB(r, g, b);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
    // The four are (16, 0), (14, 0), (14, 2) and (8, 1); (0, 0) was cleared again.
    EXPECT_EQ(image.CountInk(0, 0, 17, 3), 4);
}

TEST(BilevelImageIterator, WalksEveryPixelOfNarrowImages)
{
    for (int32_t width = 1; width <= 65; ++width) {
        CImage image(width, 1);
        CBilevelImageIterator it(image);
        for (int32_t x = 0; x < width; ++x, it.NextX())
            it.Set(x % 2 == 0 ? 0 : 255);
        // The iterator now stands one past the last pixel, so PrevX comes before Get. At width 64
        // that position is already beyond the row's 8 bytes.
        for (int32_t x = width - 1; x >= 0; --x) {
            it.PrevX();
            EXPECT_EQ(it.Get(), x % 2 == 0 ? 0 : 255) << width << " " << x;
        }
        EXPECT_EQ(image.CountInk(0, 0, width, 1), (width + 1) / 2);
    }
}
