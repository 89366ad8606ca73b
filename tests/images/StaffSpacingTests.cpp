/*
 * Draws pages of staves with known gap, thickness and slope, and checks that the estimator finds
 * the spacing and skew again. Estimate takes over the page it is given and deletes it, so each
 * call needs a newly made one. The last test feeds line positions straight to FindStripStaves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "images/Gear.h"
#include "images/ImageRecord.h"
#include "images/StaffSpacing.h"

namespace {

// A picture (set bits paper) with staves of `lines` lines `gap` rows apart,
// each line `thickness` rows, turned so that rows grow by `slope` per column.
ImageRecord* StavesPage(int gap, int lines, int thickness, double slope, int width = 1700, int height = 2200)
{
    ImageRecord* page = NewImage();
    InitImage(page, height, width, IMAGE_BILEVEL);
    SetBilevelRect(page, 0, 0, width, height, 1);
    for (int top = 150; top + lines * gap < height - 150; top += lines * gap + 120) {
        for (int line = 0; line < lines; ++line) {
            // Drawn in pieces four columns wide, so a sloping line becomes a stair of level steps.
            for (int x = 0; x < width; x += 4) {
                const int y = top + line * gap + int(std::lround(x * slope));
                if (y >= 0 && y + thickness < height)
                    SetBilevelRect(page, x, y, 4, thickness, 0);
            }
        }
    }
    return page;
}

double Estimate(ImageRecord* page, int dpi, int* spacing)
{
    // The estimator gets the address of the pointer; what it holds afterwards is what is deleted.
    const double skew = EstimateStaffSpacingAndSkew(&page, true, spacing, dpi);
    DeleteImage(page);
    return skew;
}

TEST(StaffSpacing, LevelStavesGiveTheirSpacing)
{
    int spacing = -1;
    EXPECT_DOUBLE_EQ(Estimate(StavesPage(23, 5, 2, 0), 300, &spacing), 0.0);
    EXPECT_EQ(spacing, 23);
    EXPECT_DOUBLE_EQ(Estimate(StavesPage(15, 5, 2, 0), 300, &spacing), 0.0);
    EXPECT_EQ(spacing, 15);
}

TEST(StaffSpacing, TurnedPageGivesItsSkew)
{
    int spacing = 0;
    // The number is degrees per radian. Rows that grow to the right by one degree give a skew of
    // -1, so the sign is opposite to the slope.
    const double skew = Estimate(StavesPage(23, 5, 2, std::tan(1.0 / 57.29577950560105)), 300, &spacing);
    EXPECT_NEAR(skew, -1.0, 0.1);
    EXPECT_EQ(spacing, 23);
    EXPECT_NEAR(Estimate(StavesPage(23, 5, 2, -std::tan(0.5 / 57.29577950560105)), 300, &spacing), 0.5, 0.1);
}

TEST(StaffSpacing, NoMusicNoSkew)
{
    ImageRecord* page = NewImage();
    InitImage(page, 2200, 1700, IMAGE_BILEVEL);
    SetBilevelRect(page, 0, 0, 1700, 2200, 1);
    int spacing = -1;
    EXPECT_DOUBLE_EQ(Estimate(page, 300, &spacing), 0.0);
    // Starting from -1 shows that the spacing is written even when no staff is found.
    EXPECT_EQ(spacing, 0);
    EXPECT_DOUBLE_EQ(EstimateStaffSpacingAndSkew(nullptr, true, &spacing, 300), 0.0);
}

TEST(StaffSpacing, ThickRunsAreNoLines)
{
    // Runs of 5 rows: lines only while 5 < dpi / 5 + 2.
    struct Case {
        int dpi;
        int spacing;
    };
    // At 15 dpi the limit is 3 + 2 = 5 and 5 is not below it; at 20 it is 6 and the lines count;
    // at 10 it is 4.
    for (const Case c : {Case{15, 0}, Case{20, 23}, Case{10, 0}}) {
        int spacing = -1;
        Estimate(StavesPage(23, 5, 5, 0), c.dpi, &spacing);
        EXPECT_EQ(spacing, c.spacing) << c.dpi;
    }
}

TEST(StaffSpacing, SixLinesAreTwoStaves)
{
    // Every run of five lines is a staff, named by the row of its last line: 100 to 180, then 120
    // to 200. The x is the one passed in.
    const std::vector<StripStaff> staves = FindStripStaves({100, 120, 140, 160, 180, 200}, 48);
    ASSERT_EQ(staves.size(), 2u);
    EXPECT_EQ(staves[0].y, 180);
    EXPECT_EQ(staves[1].y, 200);
    EXPECT_EQ(staves[1].x, 48);
    // A gap 4 rows off the last breaks the staff; 3 keeps it.
    EXPECT_EQ(FindStripStaves({100, 124, 144, 164, 184}, 0).size(), 0u);
    EXPECT_EQ(FindStripStaves({100, 123, 143, 163, 183}, 0).size(), 1u);
}

} // namespace
