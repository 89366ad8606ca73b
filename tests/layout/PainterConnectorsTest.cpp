// The connecting line of a cross-staff chord on the recorder: its pen, its
// ends pulled in by half a space, and its dashes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "PainterFixture.h"

namespace {

// Builds a fine position on the own staff: the step moves up by 8 bits, which leaves a zero
// fraction in the low byte. Fine(0x8000) is the bottom line and Fine(0x8008) the top line.
constexpr int32_t Fine(int32_t step)
{
    return (kPosOwnStaff | step) << 8;
}

class Connectors : public PainterTest {
protected:
    // The staff must be registered before Begin() selects it.
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    std::vector<RecordedPrimitive> Lines() const { return dc.OfKind(RecordedPrimitive::Polyline); }
    int HalfSpace() const { return painter.StaffSpace() / 2; }
};

TEST_F(Connectors, SolidLineInTheVoiceColourWithItsEndsPulledIn)
{
    struct SolidCase {
        const char* name;
        int x, endX;
        int32_t position, endPosition;
        int direction; // +1 left to right
    };
    // One case for each direction. At scale 100 the line from 1000 to 3000 is drawn from 1100 to
    // 2900, and the one from 5000 to 2500 from 4900 to 2600.
    const std::vector<SolidCase> cases = {
        {"rising to the right", 1000, 3000, Fine(0x8002), Fine(0x800C), 1},
        {"falling to the left", 5000, 2500, Fine(0x800A), Fine(0x7FF8), -1},
    };
    for (const SolidCase& c : cases) {
        SCOPED_TRACE(c.name);
        dc.Clear();
        const auto depths = painter.StackDepths();
        painter.DrawConnectingLine(c.x, c.position, c.endX, c.endPosition, false, 2, kStateSelected);
        const std::vector<RecordedPrimitive> lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        // The sign turns the shift towards the other end: a line drawn leftwards starts further
        // left and ends further right. The heights are not adjusted, even on a sloping line.
        const int half = HalfSpace() * c.direction;
        EXPECT_EQ(lines[0].points,
                  (std::vector<DevicePoint>{{painter.DeviceX(c.x) + half, painter.YOfFinePosition(c.position)},
                                            {painter.DeviceX(c.endX) - half,
                                             painter.YOfFinePosition(c.endPosition)}}));
        EXPECT_EQ(lines[0].pen.colour, painter.GetStateColour(2, kStateSelected));
        EXPECT_EQ(lines[0].pen.width, painter.LineWidth());
        EXPECT_EQ(lines[0].pen.style, PenStyle::Solid);
        EXPECT_EQ(painter.StackDepths(), depths);
    }
    // The voice changes the colour.
    dc.Clear();
    painter.DrawConnectingLine(1000, Fine(0x8002), 3000, Fine(0x8002), false, 0, 0);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].pen.colour, painter.GetStateColour(0, 0));
}

TEST_F(Connectors, DashesAndGapsOfHalfASpaceAlongTheLongerAxis)
{
    struct DashCase {
        const char* name;
        int x, endX;
        int32_t position, endPosition;
        std::size_t dashes;
    };
    // With a space of 200 the ends come in by 100 and the dashes are 100 long.
    const std::vector<DashCase> cases = {
        {"level, 1800 long", 1000, 3000, Fine(0x8004), Fine(0x8004), 9},
        {"level, ending inside a dash", 1000, 3050, Fine(0x8004), Fine(0x8004), 10},
        {"sloping, right to left", 6000, 3000, Fine(0x8000), Fine(0x8008), 14},
        {"steep: stepped along y", 1000, 1400, Fine(0x8000), Fine(0x8014), 10},
    };
    // The literal 100 and 200 below hold just for this half space, so the test stops here if the
    // fixture's staff changes.
    ASSERT_EQ(HalfSpace(), 100);
    for (const DashCase& c : cases) {
        SCOPED_TRACE(c.name);
        dc.Clear();
        painter.DrawConnectingLine(c.x, c.position, c.endX, c.endPosition, true, 1, 0);
        const std::vector<RecordedPrimitive> lines = Lines();
        ASSERT_EQ(lines.size(), c.dashes);
        const int direction = c.x <= c.endX ? 1 : -1;
        const DevicePoint start{painter.DeviceX(c.x) + 100 * direction, painter.YOfFinePosition(c.position)};
        const DevicePoint end{painter.DeviceX(c.endX) - 100 * direction, painter.YOfFinePosition(c.endPosition)};
        // The axis with the longer distance carries the dashes; on a tie it is x.
        const bool alongX = std::abs(end.x - start.x) >= std::abs(end.y - start.y);
        // Signed distance from the start along that axis: negative for lines running left or up,
        // which is why the lengths are compared as absolute values.
        const auto along = [&](DevicePoint p) { return alongX ? p.x - start.x : p.y - start.y; };
        const int run = along(end);
        EXPECT_EQ(lines.front().points.front(), start);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].points.size(), 2u);
            const int from = along(lines[i].points[0]);
            const int to = along(lines[i].points[1]);
            // Dash i starts 2i dashes in and runs one dash, or to the end.
            EXPECT_EQ(std::abs(from), static_cast<int>(200 * i)) << i;
            EXPECT_EQ(std::abs(to), std::min(std::abs(from) + 100, std::abs(run))) << i;
            // Every end lies on the line.
            for (const DevicePoint& p : lines[i].points) {
                const int across = alongX ? p.y - start.y : p.x - start.x;
                const int total = alongX ? end.y - start.y : end.x - start.x;
                // The product is formed in 64 bits and the division truncates toward zero. In the
                // right-to-left case total is -800 and run -2800, so the end of the first dash, at
                // -100, lies 80000 / -2800 = -28 across.
                EXPECT_EQ(across, static_cast<int>(static_cast<int64_t>(total) * along(p) / run)) << i;
            }
            EXPECT_EQ(lines[i].pen.colour, painter.GetStateColour(1, 0));
        }
    }
}

TEST_F(Connectors, NothingWithoutADeviceOrAStaff)
{
    // This painter has a device but no staff, while the fixture's painter below has a staff but no
    // device any more. Either lack alone must keep the recorder empty.
    CScorePainter unplaced(nullptr);
    unplaced.BeginDrawing(&dc, false, false);
    unplaced.DrawConnectingLine(1000, Fine(0x8004), 3000, Fine(0x8004), false, 0, 0);
    painter.EndDrawing();
    painter.DrawConnectingLine(1000, Fine(0x8004), 3000, Fine(0x8004), false, 0, 0);
    EXPECT_TRUE(dc.Primitives().empty());
}

} // namespace
