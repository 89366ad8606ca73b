// Geometry registration, positions and page placement of the score painter.

#include <gtest/gtest.h>

#include "PainterFixture.h"

// Steps count upwards from the bottom line at 0x8000 and y grows downwards. With a space of 200 a
// step is 100, so the top line, eight steps up, lies at 1800 - 800 = 1000.
TEST_F(PainterTest, StaffPositionsMapToDeviceY)
{
    OneStaff();
    Begin();
    const StaffGeometry* staff = painter.CurrentStaffGeometry();
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->topLineY, 1000);
    EXPECT_EQ(staff->space, 200);
    EXPECT_EQ(painter.YOfPosition(0x88008), 1000);
    EXPECT_EQ(painter.YOfPosition(0x88000), 1800);
    EXPECT_EQ(painter.YOfPosition(0x88009), 900);
    EXPECT_EQ(painter.YOfPosition(0x8004), 1400); // no reference bits: own staff
    EXPECT_DOUBLE_EQ(painter.YOfPositionExact(0x88009), 900.0);
    // Half a step up: the fraction 128 of 255 of a step of 100.
    EXPECT_EQ(painter.YOfFinePosition((0x88000 << 8) | 128), 1800 - 100 * 128 / 255);
    // The fraction counts in 255ths, not 256ths, so 255 is a whole step and lands on 1700, the
    // place of the next step.
    EXPECT_DOUBLE_EQ(painter.YOfFinePositionExact((0x88000 << 8) | 255), 1700.0);
}

TEST_F(PainterTest, ReferencesBeyondThePageShiftBySpaceAboveAndBelow)
{
    painter.Reset(kArrangeOneAtATime);
    painter.RegisterPageGeometry(&page, 75600, 106920, 0, 0, 0, 0, 0, 0, false);
    painter.RegisterStaffGeometry(Staff(0, 1000, 200, 600));
    painter.RegisterStaffGeometry(Staff(1, 400, 200, 700));
    Begin(0);
    // The staff below starts after 800 (staff height) + 600 + 400.
    EXPECT_EQ(painter.YOfPosition(0x8008 | kPosNextStaff), 2800);
    // Staff 0 is the first on the page, so there is no staff above to measure from; its top line
    // moves up by its own space above instead.
    EXPECT_EQ(painter.YOfPosition(0x8008 | kPosPreviousStaff), 1000 - 1000);
    Begin(1);
    EXPECT_EQ(painter.YOfPosition(0x8008 | kPosPreviousStaff), 1000);
    // The last staff has none below it, so its own space below is added: 2800 + 700 = 3500.
    EXPECT_EQ(painter.YOfPosition(0x8008 | kPosNextStaff), 2800 + 700);
    // The fine form agrees with the word form.
    EXPECT_EQ(painter.YOfFinePosition((0x8008 | kPosNextStaff) << 8), 2800 + 700);
}

TEST_F(PainterTest, StepAtYRoundsToTheNearestStepAndLinesOnly)
{
    OneStaff();
    Begin();
    struct Case {
        int y;
        int step;
        int lineStep;
    } cases[] = {
        {1000, 0x8008, 0x8008}, {1049, 0x8008, 0x8008}, {1051, 0x8007, 0x8008}, {1800, 0x8000, 0x8000},
        {1120, 0x8007, 0x8006}, {1250, 0x8005, 0x8006}, {900, 0x8009, 0x800A},  {700, 0x800B, 0x800C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(painter.StepAtY(c.y, 0, 0), c.step) << "y " << c.y;
        EXPECT_EQ(painter.LineStepAtY(c.y, 0, 0), c.lineStep) << "y " << c.y;
        // Lines are the even steps and spaces the odd ones, counted from the bottom line at
        // 0x8000.
        EXPECT_EQ(painter.LineStepAtY(c.y, 0, 0) % 2, 0);
    }
    EXPECT_EQ(painter.PositionAtY(1800, false, 0), 0x88000);
    EXPECT_EQ(painter.LinePositionAtY(1120), 0x88006);
    EXPECT_EQ(painter.StepAtY(1000, 3, 0), 0); // no such page
}

TEST_F(PainterTest, FinePositionAtYInvertsYOfFinePosition)
{
    OneStaff();
    Begin();
    // A fraction of a step is less than half a unit here (100 / 255), so turning y into a fine
    // position and back may miss by one unit at most.
    for (int y : {1000, 1010, 1060, 1333, 1799}) {
        const int32_t fine = painter.FinePositionAtY(y, false, 0);
        EXPECT_NEAR(painter.YOfFinePosition(fine), y, 1) << "y " << y;
    }
}

class NeighbourSnapTest : public PainterTest {
protected:
    // Two staves of one part (numbers 0 and 1), 800 apart, or a second
    // staff with the given flags.
    void TwoStaves(bool noSnapBelow, bool noSnapAbove, int secondNumber = 1)
    {
        // Starts from an empty page each time, so a test can lay out several pairs in turn. Reset
        // drops the earlier geometry, so call Begin again afterwards to select a staff.
        painter.Reset(kArrangeOneAtATime);
        painter.RegisterPageGeometry(&page, 75600, 106920, 0, 0, 0, 0, 0, 0, false);
        StaffRegistration first = Staff(0, 1000, 200, 400);
        first.noSnapBelow = noSnapBelow;
        painter.RegisterStaffGeometry(first);
        StaffRegistration second = Staff(1, 400, 200, 400);
        second.noSnapAbove = noSnapAbove;
        // Only the number changes; the staff object is still marker 1, so Begin(1) finds this
        // staff whatever its number.
        second.staffNumber = secondNumber;
        painter.RegisterStaffGeometry(second);
    }
};

TEST_F(NeighbourSnapTest, PositionsMoveToANeighbourOnlyBeyondTheThresholds)
{
    // The bottom line of the first staff is at 1800 and that of the second at 3400. A position
    // counts from the bottom line of the staff it ends up on: y 2700 is (3400 - 2700) / 100 = 7
    // steps up on the second, or nine steps below the first, 0x7FF7, when moving is switched off.
    TwoStaves(false, false);
    Begin(0); // bottom line at 1800, next staff top line at 2600
    // Midway (2200): 4 steps below the first staff, 4 above the second:
    // the neighbour's step 0x800C is not below 0x8008, so the own staff keeps it.
    EXPECT_EQ(painter.PositionAtY(2200, true, 0), 0x7FFC | kPosOwnStaff);
    // Closer to the second staff: its step 0x8007 lies below its top line.
    EXPECT_EQ(painter.PositionAtY(2700, true, 0), 0x8007 | kPosNextStaff);
    // With a hint for the next staff, any point below the own bottom line goes.
    EXPECT_EQ(painter.PositionAtY(1900, true, kPosNextStaff), 0x800F | kPosNextStaff);
    EXPECT_EQ(painter.PositionAtY(2700, false, 0), 0x7FF7 | kPosOwnStaff);

    Begin(1);
    EXPECT_EQ(painter.PositionAtY(1700, true, 0), 0x8001 | kPosPreviousStaff);
    // 2500 lies just above the second staff, yet the hint takes it to the first one: (1800 - 2500)
    // / 100 = -7, hence 0x7FF9.
    EXPECT_EQ(painter.PositionAtY(2500, true, kPosPreviousStaff), 0x7FF9 | kPosPreviousStaff);
}

TEST_F(NeighbourSnapTest, SnapFlagsAndOtherPartsKeepTheOwnStaff)
{
    // Both heights, 2700 from the first staff and 1700 from the second, move to the neighbour when
    // no flag is set, so a kept reference is due to the flag or the staff number.
    TwoStaves(true, false);
    Begin(0);
    // The mask keeps the reference bits and drops the step, since just the choice of staff matters
    // here.
    EXPECT_EQ(painter.PositionAtY(2700, true, 0) & 0x2F0000, kPosOwnStaff);
    TwoStaves(false, true);
    Begin(1);
    EXPECT_EQ(painter.PositionAtY(1700, true, 0) & 0x2F0000, kPosOwnStaff);
    TwoStaves(false, false, 5); // a staff of another part
    Begin(0);
    EXPECT_EQ(painter.PositionAtY(2700, true, 0) & 0x2F0000, kPosOwnStaff);
}

TEST_F(PainterTest, PagesFlowByArrangement)
{
    struct Case {
        int arrangement;
        std::vector<bool> newRow;
        std::vector<DevicePoint> origins;
    } cases[] = {
        {kArrangeSideBySide, {false, false}, {{3600, 3600}, {3600 + 1000 + 1371, 3600}}},
        {kArrangeOneBelowOther, {false, false}, {{3600, 3600}, {3600, 3600 + 2000 + 1371}}},
        {kArrangeOneBelowOtherAlt, {false, false}, {{3600, 3600}, {3600, 3600 + 2000 + 1371}}},
        {kArrangeOneAtATime, {false, false}, {{0, 0}, {0, 0}}},
        {kArrangeTwoPerRow,
         {false, false, false, false},
         {{3600, 3600}, {5971, 3600}, {3600, 6971}, {5971, 6971}}},
        // A new row asked early starts the next page on a row of its own.
        {kArrangeTwoPerRow, {true, false, false}, {{3600, 3600}, {3600, 6971}, {5971, 6971}}},
    };
    for (const Case& c : cases) {
        painter.Reset(c.arrangement);
        for (size_t i = 0; i < c.newRow.size(); ++i) {
            painter.RegisterPageGeometry(&staffMarkers[i], 1000, 2000, 0, 0, 0, 0, 0, 0, c.newRow[i]);
            // The origin is checked right after each registration, as a page gets its place then
            // and pages added later don't decide it.
            EXPECT_EQ(painter.PageOrigin(static_cast<int>(i)), c.origins[i])
                << "arrangement " << c.arrangement << " page " << i;
        }
    }
}

TEST_F(PainterTest, PageHitTestsAndDeviceRectangles)
{
    painter.SetScale(50.0);
    painter.Reset(kArrangeSideBySide);
    painter.RegisterPageGeometry(&staffMarkers[0], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
    painter.RegisterPageGeometry(&staffMarkers[1], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
    // The point is in layout units, while the rectangles below are in device units: at scale 50
    // the left edge of 3600 becomes 1800.
    EXPECT_EQ(painter.PageAtPoint({3700, 3700}), 0);
    EXPECT_EQ(painter.PageAtPoint({6000, 3700}), 1);
    EXPECT_EQ(painter.PageAtPoint({4700, 3700}), -1); // in the gap
    EXPECT_EQ(painter.PageRectDevice(0), (DeviceRect{1800, 1800, 2300, 2800}));
    // The extra 229 is the width of the sheet's shadow, 1 + trunc(457 x 50 / 100).
    EXPECT_EQ(painter.PageRectDeviceWithGap(0), (DeviceRect{1800, 1800, 2300 + 229, 2800 + 229}));
    // 5971 x 50 / 100 is 2985.5, and the fraction is cut off.
    EXPECT_EQ(painter.PageOriginDevice(1), (DevicePoint{2985, 1800}));
    // There are just two pages, so index 2 gives an empty rectangle instead of reading past the
    // end.
    EXPECT_EQ(painter.PageRectDevice(2), DeviceRect{});
    EXPECT_EQ(painter.RightMost(), 3600 + 1000 + 1371 + 1000);
    EXPECT_EQ(painter.BottomMost(), 3600 + 2000);
}

TEST_F(PainterTest, PageHitTestsFindTheFirstPageHoldingThePoint)
{
    // Mixed sizes in every arrangement, a new row asked early, overlapping
    // pages and a page of negative width from a damaged format.
    struct Size {
        int width, height;
        bool newRow;
    };
    const std::vector<Size> mixed = {{1000, 2000, false}, {1500, 1200, false}, {800, 2600, true},
                                     {1200, 1200, false}, {1000, 2000, false}, {700, 500, false}};
    // The middle page has its right edge left of its left edge, so it holds no point. It must not
    // keep the search from finding the pages around it.
    const std::vector<Size> damaged = {{1000, 2000, false}, {-500, 2000, false}, {1000, 2000, false}};
    const struct {
        int arrangement;
        const std::vector<Size>& pages;
    } cases[] = {{kArrangeSideBySide, mixed},    {kArrangeOneBelowOther, mixed}, {kArrangeTwoPerRow, mixed},
                 {kArrangeOneAtATime, mixed},    {kArrangeSideBySide, damaged},  {kArrangeTwoPerRow, damaged}};
    for (const auto& c : cases) {
        painter.Reset(c.arrangement);
        for (size_t i = 0; i < c.pages.size(); ++i)
            painter.RegisterPageGeometry(&staffMarkers[i], c.pages[i].width, c.pages[i].height, 0, 0, 0, 0, 0, 0,
                                         c.pages[i].newRow);
        const std::vector<PageGeometry>& pages = painter.Pages();
        // A plain search to compare with: the left and top edges belong to a page, the right and
        // bottom ones don't, and the lowest index wins where pages overlap, as they do one at a
        // time.
        const auto firstHolding = [&pages](DevicePoint p) {
            for (size_t i = 0; i < pages.size(); ++i)
                if (p.x >= pages[i].left && p.x < pages[i].right && p.y >= pages[i].top && p.y < pages[i].bottom)
                    return static_cast<int>(i);
            return -1;
        };
        for (const PageGeometry& page : pages)
            for (int x : {page.left - 1, page.left, (page.left + page.right) / 2, page.right - 1, page.right})
                for (int y : {page.top - 1, page.top, (page.top + page.bottom) / 2, page.bottom - 1, page.bottom})
                    EXPECT_EQ(painter.PageAtPoint({x, y}), firstHolding({x, y}))
                        << "arrangement " << c.arrangement << " at " << x << "," << y;
        // The corner lies outside the pages where they start at 3600, but inside the first page
        // when they are shown one at a time.
        EXPECT_EQ(painter.PageAtPoint({0, 0}), firstHolding({0, 0}));
    }
}

TEST_F(PainterTest, StaffRegistrationScalesAndKeepsFlags)
{
    painter.SetScale(1.0);
    painter.Reset(kArrangeOneAtATime);
    painter.RegisterPageGeometry(&page, 75600, 106920, 300, 500, 0, 0, 100, 100, false);
    StaffRegistration staff = Staff(0, 1000, 100, 300);
    staff.xOffset = 50;
    staff.joinAbove = true;
    staff.passWhenHidden = true;
    painter.RegisterStaffGeometry(staff);
    const StaffGeometry& record = painter.Pages()[0].staves[0];
    EXPECT_EQ(record.space, 2); // 1 device unit, stored as 2
    // The exact space keeps the unrounded 1.0, so a calculation that needs the true scale doesn't
    // pick up the raised value of 2.
    EXPECT_DOUBLE_EQ(record.exactSpace, 1.0);
    EXPECT_EQ(record.topLineY, 17); // (500 + 100 + 100 + 1000) x 1 / 100
    // Stays in layout units, 300 + 50, unlike the vertical values, which are stored scaled.
    EXPECT_EQ(record.originX, 350);
    EXPECT_EQ(record.flags, kStaffJoinAbove | kStaffPassWhenHidden);
    EXPECT_EQ(record.spaceBelow, 3);
}

TEST_F(PainterTest, AverageStaffSpaceLeavesOutTheSmallestAndLargest)
{
    // With four staves the outer two are dropped: (150 + 250) / 2 = 200. Two staves leave nothing
    // to average after that, and 100 and 300 give 100, not their mean. A page without staves gives
    // 0.
    struct Case {
        std::vector<int> spaces;
        int average;
    } cases[] = {
        {{100, 200, 200, 300}, 200},
        {{100, 150, 250, 300}, 200},
        {{150, 150}, 150},
        {{100, 300}, 100},
        {{}, 0},
    };
    for (const Case& c : cases) {
        painter.Reset(kArrangeOneAtATime);
        painter.RegisterPageGeometry(&page, 75600, 106920, 0, 0, 0, 0, 0, 0, false);
        for (size_t i = 0; i < c.spaces.size(); ++i)
            painter.RegisterStaffGeometry(Staff(static_cast<int>(i), 100, c.spaces[i], 100));
        EXPECT_EQ(painter.GetAverageStaffSpace(), c.average);
    }
}

TEST_F(PainterTest, UnregisteredObjectsSelectTheFirstStaffAndNothingDrawsWithoutGeometry)
{
    OneStaff();
    int stranger = 0;
    painter.BeginDrawing(&dc, false, false);
    // An unknown object falls back to the first staff of the first page, so drawing still has a
    // geometry, while the current object remains the one that was passed.
    painter.SelectStaffGeometry(&stranger);
    EXPECT_EQ(painter.CurrentPage(), 0);
    EXPECT_EQ(painter.CurrentStaff(), 0);
    EXPECT_EQ(painter.GetCurrentObject(), &stranger);

    // Reset drops the geometry but the device stays attached, so the empty recording below comes
    // from the missing staff and not from a missing device.
    painter.Reset(kArrangeOneAtATime);
    painter.SelectStaffGeometry(&stranger);
    painter.DrawRest(0, 4, 0x88004);
    painter.DrawStaffLines(5, 0x88000, 0, 1000, true, false, false, true);
    painter.DrawBarline(kBarlineFinal, false, false);
    EXPECT_TRUE(dc.Primitives().empty());
    EXPECT_EQ(painter.YOfPosition(0x88004), 0);
}

TEST_F(PainterTest, OriginsMoveXAndStackUp)
{
    OneStaff(50.0);
    painter.RegisterStaffGeometry(Staff(1, 100, 200, 100));
    Begin();
    painter.SetOriginFromStaff();
    EXPECT_EQ(painter.DeviceX(1000), 500);
    // Saves the origin of 0, so that the change to 3000 can be taken back by PopOrigin.
    painter.PushOrigin();
    painter.SetOriginX(3000);
    // The origin is added before scaling: (3000 - 1) x 50 / 100 = 1499.5.
    EXPECT_EQ(painter.DeviceX(-1), 1499); // truncated toward zero
    painter.PopOrigin();
    EXPECT_EQ(painter.GetOriginX(), 0);
    painter.PopOrigin(); // nothing left: no change
    EXPECT_EQ(painter.GetOriginX(), 0);
}
