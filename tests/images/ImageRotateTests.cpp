/*
 * Turns small synthetic pages and checks where the pixels land, through Rotate,
 * RotateImageInPlace, DeskewImage and ShearRow. Quarter and half turns are compared pixel by
 * pixel, while free angles are judged by where the ink lies or what fills the corners. Two ink
 * conventions meet here: the turns take a set bit as black, the deskew tests take a clear bit as
 * ink, so a bilevel page passed from one to the other must be inverted in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "ImageTestSupport.h"
#include "images/ImageConvert.h"
#include "images/ImageRecord.h"
#include "images/ImageRotate.h"

namespace {

// EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed turn
// the caller still gets the target, and the angle in the message tells which call it was.
ImagePtr Turned(const ImageRecord* source, double angle, int white = 1)
{
    ImagePtr target(NewImage());
    EXPECT_EQ(Rotate(target.get(), source, angle, white), IMAGE_OK) << angle;
    return target;
}

// Grey pixels are reduced to zero or not zero, so that one comparison serves both depths.
bool PixelOf(const ImageRecord* record, int x, int y)
{
    return GetImageBitCount(record) == 1 ? PixelSet(record, x, y) : GreyAt(record, x, y) != 0;
}

TEST(Rotate, AnglesComeIntoRangeOnce)
{
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 21, 13);
    FillPattern(page.get());
    // 450 - 360 = 90 and 540 - 360 = 180, while -270 + 360 = 90, so each pair must give identical
    // pictures.
    EXPECT_TRUE(SamePixels(Turned(page.get(), 450).get(), Turned(page.get(), 90).get()));
    EXPECT_TRUE(SamePixels(Turned(page.get(), -180).get(), Turned(page.get(), 180).get()));
    EXPECT_TRUE(SamePixels(Turned(page.get(), 540).get(), Turned(page.get(), 180).get()));
    EXPECT_TRUE(SamePixels(Turned(page.get(), -270).get(), Turned(page.get(), 90).get()));
    ImagePtr copy = Turned(page.get(), 0);
    EXPECT_TRUE(SamePixels(copy.get(), page.get()));
    // A half turn keeps the width of 21; a quarter turn would give 13.
    EXPECT_EQ(GetImageWidth(Turned(page.get(), 540).get()), 21);
    ImagePtr target(NewImage());
    // NaN lies in no range and has to be refused as an argument.
    EXPECT_EQ(Rotate(target.get(), page.get(), std::nan(""), 1), IMAGE_BAD_ARGUMENT);
}

TEST(Rotate, QuarterAndHalfTurnsMapEveryPixel)
{
    // Widths with and without whole bytes, bilevel and grey.
    for (int kind : {IMAGE_BILEVEL, IMAGE_GREY}) {
        // In bilevel, 100 pixels end 4 bits into the thirteenth byte and 19 pixels end 3 bits into
        // the third. The height of 50 becomes the row width after a quarter turn and ends 2 bits
        // into the seventh byte.
        for (int width : {100, 19}) {
            const int height = 50;
            SCOPED_TRACE(testing::Message() << "kind " << kind << " width " << width);
            ImagePtr page = MakeImage(kind, width, height);
            FillPattern(page.get(), unsigned(width));
            SetImageXDpi(page.get(), 300);
            ImagePtr left = Turned(page.get(), 90);
            ImagePtr right = Turned(page.get(), -90);
            ImagePtr half = Turned(page.get(), 180);
            // These must be fatal: the loop below reads the turned pages at positions derived from
            // these sizes.
            ASSERT_EQ(GetImageWidth(left.get()), height);
            ASSERT_EQ(GetImageHeight(left.get()), width);
            EXPECT_EQ(GetImageXDpi(left.get()), 300);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool v = PixelOf(page.get(), x, y);
                    // Positive angles turn counter-clockwise. With width 100, source pixel (99, 0)
                    // goes to (0, 0) at 90 degrees; with height 50, source pixel (0, 0) goes to
                    // (49, 0) at -90 and to (99, 49) at 180.
                    ASSERT_EQ(PixelOf(left.get(), y, width - 1 - x), v);
                    ASSERT_EQ(PixelOf(right.get(), height - 1 - y, x), v);
                    ASSERT_EQ(PixelOf(half.get(), width - 1 - x, height - 1 - y), v);
                }
            }
        }
    }
    // The source's top-right pixel is the target's top-left after 90.
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 100, 50);
    SetBilevelRect(page.get(), 99, 0, 1, 1, 1);
    ImagePtr left = Turned(page.get(), 90);
    EXPECT_TRUE(PixelSet(left.get(), 0, 0));
    // The target is 50 pixels wide, but the expected total is 6 whole bytes times 8 bits times 100
    // rows, or 4800: the last two columns are not in InkFraction's count.
    EXPECT_DOUBLE_EQ(InkFraction(left.get()), 1.0 / (6 * 8 * 100));
    // The record keeps the turn in radians, though Rotate takes degrees.
    EXPECT_DOUBLE_EQ(left->angle, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(left->originY, 100);
}

TEST(Rotate, InPlaceSwapsTheResolutionsOnQuarterTurns)
{
    for (double angle : {90.0, -90.0, 270.0}) {
        // A new page for each angle, since the turn replaces the page's own size and resolutions.
        ImagePtr page = MakeImage(IMAGE_BILEVEL, 30, 20);
        SetImageXDpi(page.get(), 300);
        SetImageYDpi(page.get(), 200);
        ASSERT_EQ(RotateImageInPlace(page.get(), angle), IMAGE_OK);
        EXPECT_EQ(GetImageWidth(page.get()), 20);
        EXPECT_EQ(GetImageXDpi(page.get()), 200) << angle;
        EXPECT_EQ(GetImageYDpi(page.get()), 300) << angle;
    }
    ImagePtr colour = MakeImage(IMAGE_RGB24, 4, 4);
    testing::internal::CaptureStderr();
    // For a kind it cannot turn, the in-place call returns a different code from Rotate, which
    // gives IMAGE_BAD_ARGUMENT in ExposedCornersTakeTheFill. The message on stderr is the same.
    EXPECT_EQ(RotateImageInPlace(colour.get(), 90), IMAGE_NO_MEMORY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "**** Rotate: Image type not supported.\n");
    EXPECT_EQ(GetImageWidth(colour.get()), 4);
}

// Mean row of the ink (grey 0 or a set bit) less the image's middle row:
// negative when the ink lies above the middle.
double InkAboveOrBelow(const ImageRecord* record)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < GetImageHeight(record); ++y) {
        for (int x = 0; x < GetImageWidth(record); ++x) {
            // Only a grey of exactly 0 counts as ink; any lighter value is passed over.
            if (GetImageBitCount(record) == 1 ? PixelSet(record, x, y) : GreyAt(record, x, y) == 0) {
                sum += y;
                ++count;
            }
        }
    }
    // For 101 rows the middle is row 50. A picture without ink gives 0, which fails the caller's
    // test for an offset above 5.
    return count ? sum / count - (GetImageHeight(record) - 1) / 2.0 : 0;
}

TEST(Rotate, SensesOfThePaths)
{
    // A horizontal ink line from the centre to the right edge: after a
    // counter-clockwise turn its right end lies above the centre.
    const int size = 101;
    ImagePtr grey = MakeImage(IMAGE_GREY, size, size);
    std::memset(grey->pixels, 255, size_t(grey->stride) * size);
    // Columns 50 to 100: 51 bytes end exactly at the last pixel of the row.
    std::memset(GetImageRow(grey.get(), 50) + 50, 0, 51);
    ImagePtr bilevel = MakeImage(IMAGE_BILEVEL, size, size);
    SetBilevelRect(bilevel.get(), 50, 50, 51, 1, 1);

    struct Case {
        const ImageRecord* source;
        double angle;
        bool counterClockwise;
    };
    // The sense depends on kind and angle: grey turns counter-clockwise at 90 but clockwise at 89
    // and 30, while bilevel is counter-clockwise at all its angles here.
    for (const Case& c : {Case{grey.get(), 90, true}, Case{grey.get(), 89, false}, Case{bilevel.get(), 89, true},
                          Case{bilevel.get(), 90, true}, Case{grey.get(), 30, false}, Case{bilevel.get(), 30, true}}) {
        SCOPED_TRACE(testing::Message() << "kind " << GetImageKind(c.source) << " angle " << c.angle);
        ImagePtr turned = Turned(c.source, c.angle);
        const double offset = InkAboveOrBelow(turned.get());
        // The line is about 50 pixels long from the centre, so its mean row moves by about 25 at
        // 90 degrees and 12.5 at 30, well past this limit.
        EXPECT_GT(std::fabs(offset), 5);
        EXPECT_EQ(offset < 0, c.counterClockwise) << offset;
    }
}

TEST(Rotate, ExposedCornersTakeTheFill)
{
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 60, 40);
    SetBilevelRect(page.get(), 0, 0, 60, 40, 1);  // all ink: corners show the fill only
    ImagePtr white = Turned(page.get(), 30, 1);
    ImagePtr black = Turned(page.get(), 30, 0);
    // The new width is 40 sin 30 + 60 cos 30 = 20 + 51.96, and adding 0.5 before the cut rounds it
    // to 72.
    EXPECT_EQ(GetImageWidth(white.get()), int(40 * 0.5 + 60 * std::cos(std::numbers::pi / 6) + 0.5));
    EXPECT_FALSE(PixelSet(white.get(), 0, 0));
    EXPECT_TRUE(PixelSet(black.get(), 0, 0));
    // The centre is still ink, so the clear corner above comes from the fill and not from an empty
    // target.
    EXPECT_TRUE(PixelSet(black.get(), GetImageWidth(black.get()) / 2, GetImageHeight(black.get()) / 2));

    ImagePtr grey = MakeImage(IMAGE_GREY, 60, 40);  // all black
    EXPECT_EQ(GreyAt(Turned(grey.get(), 30, 1).get(), 0, 0), 255);
    EXPECT_EQ(GreyAt(Turned(grey.get(), 30, 0).get(), 0, 0), 0);

    ImagePtr colour = MakeImage(IMAGE_RGB24, 10, 10);
    ImagePtr target(NewImage());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Rotate(target.get(), colour.get(), 45, 1), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "**** Rotate: Image type not supported.\n");
}

TEST(Deskew, NothingWithoutApplyOrAngle)
{
    for (int kind : {IMAGE_BILEVEL, IMAGE_GREY, IMAGE_RGB24, IMAGE_TWO_BYTE}) {
        ImagePtr page = MakeImage(kind, 33, 17);
        FillPattern(page.get());
        ImagePtr copy(NewImage());
        CopyImage(copy.get(), page.get());
        // The third argument says whether to apply the turn. Without it the result is 0; with it,
        // an angle of 0 gives 1 and leaves the page as it was, even for colour.
        EXPECT_EQ(DeskewImage(page.get(), 3, 0), 0);
        EXPECT_TRUE(SamePixels(page.get(), copy.get()));
        EXPECT_EQ(DeskewImage(page.get(), 0, 1), 1);
        EXPECT_TRUE(SamePixels(page.get(), copy.get())) << kind;
    }
    ImagePtr colour = MakeImage(IMAGE_RGB32, 8, 8);
    EXPECT_EQ(DeskewImage(colour.get(), 1, 1), IMAGE_BAD_ARGUMENT);
}

TEST(Deskew, EdgeStripsFillWithPaper)
{
    // Picture convention: ink is clear, paper set. An all-ink page shows
    // what the shears bring in from the edges.
    ImagePtr page = MakeImage(IMAGE_BILEVEL, 200, 150);
    // A new record is all clear bits, which is all ink here. One degree moves the picture about
    // 3.5 rows across 200 columns, so fill shows only close to the edges, and the page keeps its
    // size.
    EXPECT_EQ(DeskewImage(page.get(), 1, 1), 1);
    EXPECT_EQ(GetImageWidth(page.get()), 200);
    EXPECT_EQ(GetImageHeight(page.get()), 150);
    EXPECT_TRUE(PixelSet(page.get(), 0, 0));
    EXPECT_TRUE(PixelSet(page.get(), 0, 149));
    EXPECT_TRUE(PixelSet(page.get(), 199, 0));
    EXPECT_FALSE(PixelSet(page.get(), 100, 75));
    // Padding stays paper: 200 pixels leave 24 padding bits per row.
    EXPECT_EQ(GetImageRow(page.get(), 75)[27], 0xff);

    ImagePtr grey = MakeImage(IMAGE_GREY, 200, 150);
    std::memset(grey->pixels, 255, size_t(grey->stride) * 150);
    EXPECT_EQ(DeskewImage(grey.get(), -1, 1), 1);
    // In grey the strips are filled with 0, so the page is set to 255 to make them visible.
    EXPECT_EQ(GreyAt(grey.get(), 0, 149), 0);
    EXPECT_EQ(GreyAt(grey.get(), 100, 75), 255);
}

// For each of five staff lines, the rows at which the columns away from the
// edges cross it (ink is a clear bit, the picture convention).
std::vector<std::vector<int>> StaffLineRows(const ImageRecord* page)
{
    std::vector<std::vector<int>> lines(5);
    for (int x = 150; x < GetImageWidth(page) - 150; ++x) {
        std::vector<int> rows;
        for (int y = 0; y < GetImageHeight(page); ++y) {
            // A line two rows thick counts once, because the row right after a recorded one is
            // skipped. A third row would be recorded again, and the column then fails the count of
            // five.
            if (!PixelSet(page, x, y) && (rows.empty() || rows.back() + 1 < y))
                rows.push_back(y);
        }
        if (rows.size() != 5)
            continue;  // the forward turn may leave a hole in a line
        for (size_t line = 0; line < 5; ++line)
            lines[line].push_back(rows[line]);
    }
    return lines;
}

TEST(Deskew, UndoesAForwardTurnOfStaffLines)
{
    // A page in the library convention (set bit black) with five staff lines.
    const int width = 800, height = 500;
    ImagePtr page = MakeImage(IMAGE_BILEVEL, width, height);
    for (int line = 0; line < 5; ++line)
        SetBilevelRect(page.get(), 60, 200 + line * 12, width - 120, 1, 1);

    ImagePtr turned = Turned(page.get(), 1, 1);  // forward path, counter-clockwise
    // Rotate filled the corners with clear bits as paper; after inverting they are set, as
    // DeskewImage expects.
    ASSERT_EQ(Invert(turned.get()), IMAGE_OK);   // picture convention: ink clear
    const auto before = StaffLineRows(turned.get());
    // Fatal, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(before[0].empty());
    // The turned page is about 809 pixels wide, which leaves some 509 columns between the margins;
    // at one degree the line climbs about 8.9 rows over them.
    EXPECT_GT(before[0].front() - before[0].back(), 8);  // rising to the right

    // The same positive angle undoes the turn, because the two functions turn a bilevel page in
    // opposite senses.
    ASSERT_EQ(DeskewImage(turned.get(), 1, 1), 1);  // clockwise
    const auto after = StaffLineRows(turned.get());
    ASSERT_GT(after[0].size(), 400u);
    for (const std::vector<int>& rows : after) {
        std::vector<int> sorted = rows;
        // nth_element reorders its input, so it works on a copy. A median is not pulled away by a
        // few stray columns.
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int median = sorted[sorted.size() / 2];
        // One row of play is allowed, since whole-pixel shears leave small steps in a line.
        for (int row : rows)
            ASSERT_LE(std::abs(row - median), 1) << "median " << median;
    }
}

TEST(Shears, BitRowsMoveWholePixelsAndFillWithPaper)
{
    uint8_t row[8] = {0x00, 0x0f, 0xf0, 0x00, 0, 0, 0, 0};  // 40 pixels, padding after
    // Three set bits enter on the left (0xe0) and 0x0f 0xf0 becomes 0x01 0xfe. The three bytes
    // after pixel 40 are set to paper too.
    ShearRow(row, 40, 1, 8, 3);
    const uint8_t right[8] = {0xe0, 0x01, 0xfe, 0x00, 0x00, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::memcmp(row, right, 8), 0);
    // Works on the result of the first shift: 11 is one byte and 3 bits, so 0x01 0xfe becomes 0x0f
    // 0xf0 and 11 paper bits enter on the right, as 0x07 0xff.
    ShearRow(row, 40, 1, 8, -11);
    const uint8_t left[8] = {0x0f, 0xf0, 0x00, 0x07, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::memcmp(row, left, 8), 0);
    EXPECT_EQ(BitReverseTable[1], 128);
    EXPECT_EQ(BitReverseTable[3], 192);
}

}  // namespace
