/*
 * Draws ink on small white images and checks the objects VerScanner makes of it. Scan runs a new
 * scanner over a rectangle and takes its objects, and BoundsOf reduces them to their boxes for
 * comparison. The cases cover how ink in neighbouring columns joins, which grey still counts as
 * ink, the order of the results and the clipping to the rectangle.
 */
#include <gtest/gtest.h>

#include <CImg.h>

#include "NetTestSupport.h"
#include "recognition/engine/VerScanner.h"

namespace {

using tessel::ColumnRun;

// The scanner ends with this call, so the objects have to be taken out of it first. EXPECT is used
// because ASSERT can't stand in a function that returns a value.
tessel::VerObjectList Scan(const tessel::ImagePtr& image, XYWHRect rect)
{
    tessel::VerScanner scanner(image, rect.x, rect.y, rect.width, rect.height);
    EXPECT_TRUE(scanner.Run());
    return scanner.TakeObjects();
}

// Keeps the order of the list, so comparing the result checks the order of the objects as well as
// their boxes.
std::vector<XYWHRect> BoundsOf(const tessel::VerObjectList& objects)
{
    std::vector<XYWHRect> bounds;
    for (const auto& object : objects)
        bounds.push_back(object->Bounds());
    return bounds;
}

TEST(VerScannerTest, PaperAloneHasNoObjects)
{
    EXPECT_TRUE(Scan(enginetest::WhiteImage(20, 10), {0, 0, 20, 10}).empty());
}

TEST(VerScannerTest, SinglePixelAndCornerNeighbours)
{
    const tessel::ImagePtr image = enginetest::WhiteImage(20, 10);
    (*image)(5, 5) = 0;
    EXPECT_EQ(BoundsOf(Scan(image, {0, 0, 20, 10})), (std::vector<XYWHRect>{{5, 5, 1, 1}}));
    (*image)(6, 4) = 0; // touches (5, 5) at a corner only
    (*image)(7, 5) = 0;
    // (7, 5) joins through the corner of (6, 4). Columns 5 to 7 and rows 4 to 5 give a box 3 wide
    // and 2 high.
    EXPECT_EQ(BoundsOf(Scan(image, {0, 0, 20, 10})), (std::vector<XYWHRect>{{5, 4, 3, 2}}));
    (*image)(9, 5) = 0; // a column of paper between
    EXPECT_EQ(Scan(image, {0, 0, 20, 10}).size(), 2u);
}

TEST(VerScannerTest, ArmsOfAGreaterThanSignMerge)
{
    const tessel::ImagePtr image = enginetest::WhiteImage(10, 10);
    // The arms run from (1, 1) and (1, 7) and meet in (4, 4). Up to column 3 they don't touch, so
    // two objects already begun have to become one.
    for (int i = 0; i <= 3; ++i) {
        (*image)(1 + i, 1 + i) = 0;
        (*image)(1 + i, 7 - i) = 0;
    }
    const tessel::VerObjectList objects = Scan(image, {0, 0, 10, 10});
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->Bounds(), (XYWHRect{1, 1, 4, 7}));
    const auto& columns = objects[0]->ColumnRuns();
    // A run gives its first and last row, both inclusive, so a single pixel at row 7 is {7, 7}.
    EXPECT_EQ(columns.at(1), (std::vector<ColumnRun>{{1, 1}, {7, 7}}));
    EXPECT_EQ(columns.at(3), (std::vector<ColumnRun>{{3, 3}, {5, 5}}));
    EXPECT_EQ(columns.at(4), (std::vector<ColumnRun>{{4, 4}}));
}

TEST(VerScannerTest, GreyLevelsUpTo170AreInk)
{
    const tessel::ImagePtr image = enginetest::WhiteImage(20, 10);
    enginetest::Ink(*image, {2, 1, 1, 8}, 170);
    enginetest::Ink(*image, {6, 1, 1, 8}, 171);
    EXPECT_EQ(BoundsOf(Scan(image, {0, 0, 20, 10})), (std::vector<XYWHRect>{{2, 1, 1, 8}}));
}

TEST(VerScannerTest, ObjectsComeInTheOrderTheyAreFinished)
{
    const tessel::ImagePtr image = enginetest::WhiteImage(20, 12);
    enginetest::Ink(*image, {1, 0, 2, 2});  // A, finished at column 3
    enginetest::Ink(*image, {1, 5, 2, 2});  // B, finished at column 3 too, later in the active list
    enginetest::Ink(*image, {8, 9, 4, 2});  // C, finished at column 12
    enginetest::Ink(*image, {10, 0, 5, 2}); // D, still open at the last column
    // The scan is 15 columns wide and D fills columns 10 to 14, so no paper column follows to
    // close it.
    const std::vector<XYWHRect> found = BoundsOf(Scan(image, {0, 0, 15, 12}));
    // A and B end in the same column, and B, the later in the active list, is expected first.
    EXPECT_EQ(found, (std::vector<XYWHRect>{{1, 5, 2, 2}, {1, 0, 2, 2}, {8, 9, 4, 2}, {10, 0, 5, 2}}));
}

TEST(VerScannerTest, RectangleLimitsTheScan)
{
    const tessel::ImagePtr image = enginetest::WhiteImage(20, 10);
    enginetest::Ink(*image, {2, 2, 3, 6});
    enginetest::Ink(*image, {12, 2, 3, 6});
    // Zero rectangle: the whole image.
    EXPECT_EQ(Scan(image, {0, 0, 0, 0}).size(), 2u);
    // Cut through the first object's rows: runs end at the rectangle's bottom.
    EXPECT_EQ(BoundsOf(Scan(image, {0, 0, 10, 5})), (std::vector<XYWHRect>{{2, 2, 3, 3}}));
    // Partly outside the image: nothing is read beyond it.
    EXPECT_EQ(BoundsOf(Scan(image, {10, -5, 30, 30})), (std::vector<XYWHRect>{{12, 2, 3, 6}}));
    // A rectangle wholly off the image is no failure: Scan still expects Run to return true, and
    // the list is empty.
    EXPECT_TRUE(Scan(image, {-50, -50, 10, 10}).empty());
}

TEST(VerScannerTest, RunStartsAfreshAndTakeEmpties)
{
    const tessel::ImagePtr image = enginetest::WhiteImage(20, 10);
    enginetest::Ink(*image, {2, 2, 3, 6});
    tessel::VerScanner scanner(image, 0, 0, 20, 10);
    scanner.Run();
    scanner.Run();
    // A second Run that added to the results of the first would give two objects here.
    EXPECT_EQ(scanner.TakeObjects().size(), 1u);
    EXPECT_TRUE(scanner.TakeObjects().empty());
    EXPECT_EQ(scanner.Parameter(), 0);
}

} // namespace
