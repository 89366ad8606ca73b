// Page sheets, margins, numbers, images and staff bands on the recorder.

#include <gtest/gtest.h>

#include <QImage>

#include "PainterFixture.h"

// Puts one page and two staves in front of the painter at a chosen scale, then starts drawing on
// the recorder with staff 0 selected. Device units are layout units times scale / 100, so at scale
// 100 the expected numbers can be read as layout units.
class PageSheetTest : public PainterTest {
protected:
    // One page 10000 x 14000 at the origin; one staff whose top line lies at 3000.
    void SetUpPage(double scale)
    {
        // The scale has to be set before the registrations, because staff geometry is stored
        // already scaled. A test that changes the scale calls the whole set-up again.
        painter.SetScale(scale);
        painter.Reset(kArrangeOneAtATime);
        painter.RegisterPageGeometry(&page, 10000, 14000, 0, 0, 0, 0, 0, 0, false);
        // Staff 0 has 3000 above its top line, four spaces of 200 and 1000 below, so it ends at
        // 4800. Staff 1 starts there: its top line is at 4800 + 1000 = 5800 and it ends at 6600 +
        // 1000 = 7600.
        painter.RegisterStaffGeometry(Staff(0, 3000, 200, 1000));
        painter.RegisterStaffGeometry(Staff(1, 1000, 200, 1000));
        Begin();
    }
};

TEST_F(PageSheetTest, SheetAndShadow)
{
    SetUpPage(100.0);
    painter.DrawPageSheet(&page, false);
    const auto sheet = dc.OfKind(RecordedPrimitive::Polygon);
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0].points, (std::vector<DevicePoint>{{0, 0}, {10000, 0}, {10000, 14000}, {0, 14000}}));
    EXPECT_EQ(sheet[0].pen, (PenSpec{0, 1, PenStyle::Solid}));
    EXPECT_EQ(sheet[0].brush, painter.Colour(kColourPageBackground));
    // The shadow: 1 + trunc(457 x s / 100) = 458 wide.
    const auto shadow = dc.OfKind(RecordedPrimitive::FillRect);
    // The shadow is two strips, one under the sheet and one to its right, both shifted by the
    // shadow width. They share the corner from (10000, 14000) to (10458, 14458).
    ASSERT_EQ(shadow.size(), 2u);
    EXPECT_EQ(shadow[0].rect, (DeviceRect{458, 14000, 10458, 14458}));
    EXPECT_EQ(shadow[1].rect, (DeviceRect{10000, 458, 10458, 14458}));
    EXPECT_EQ(shadow[0].brush, 0x888888u);

    dc.Clear();
    // The second argument swaps the fill for the image background. The stack depths of zero
    // afterwards show that the call takes off whatever it pushes.
    painter.DrawPageSheet(&page, true);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polygon).at(0).brush, painter.Colour(kColourImageBackground));
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));

    // At scale 1 the shadow is 1 + 4 = 5 wide.
    dc.Clear();
    // The page is now 100 x 140 device units. 457 x 1 / 100 truncates to 4, and the added 1 keeps
    // a shadow visible even at tiny scales.
    SetUpPage(1.0);
    painter.DrawPageSheet(&page, false);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).at(1).rect, (DeviceRect{100, 5, 105, 145}));
    dc.Clear();
    painter.DrawPageSheet(&staffMarkers[5], false);
    EXPECT_TRUE(dc.Primitives().empty()) << "an object registered as no page";
}

TEST_F(PageSheetTest, MarginsFrame)
{
    SetUpPage(10.0);
    // The distances are given as top, bottom, left and right. At scale 10 the top is 1000 -> 100,
    // the bottom 14000 - 2000 -> 1200, the left 500 -> 50 and the right 10000 - 700 -> 930. The
    // first point is repeated to close the frame.
    painter.DrawPageMargins(&page, 1000, 2000, 500, 700);
    const auto frame = dc.OfKind(RecordedPrimitive::Polyline).at(0);
    EXPECT_EQ(frame.points, (std::vector<DevicePoint>{{50, 100}, {930, 100}, {930, 1200}, {50, 1200}, {50, 100}}));
    EXPECT_EQ(frame.pen.colour, painter.Colour(kColourMargins));
    EXPECT_EQ(frame.pen.width, 1);
}

TEST_F(PageSheetTest, PageNumberAlignments)
{
    SetUpPage(10.0);
    struct Case {
        int alignment;
        bool atTop;
        DevicePoint at;
        unsigned align;
    };
    // The sign of the alignment decides: negative is left, zero centred, positive right, so -7
    // acts like -1. The centre lies between the margins, not the page edges: (500 + 9300) / 2 =
    // 4900 -> 490. At the bottom the distance counts upwards: 14000 - 300 -> 1370.
    const Case cases[] = {
        {-1, true, {50, 30}, kAlignBaselineLeft},
        {1, true, {930, 30}, kAlignBaselineRight},
        {0, true, {490, 30}, kAlignBaselineCentre},
        {0, false, {490, 1370}, kAlignBaselineCentre},
        {-7, false, {50, 1370}, kAlignBaselineLeft},
    };
    for (const Case& c : cases) {
        dc.Clear();
        painter.DrawPageNumber(&page, c.atTop, 300, 500, 700, c.alignment, 12);
        const auto text = dc.OfKind(RecordedPrimitive::Text);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].text, "12");
        EXPECT_EQ(text[0].At(), c.at) << c.alignment;
        EXPECT_EQ(text[0].align, c.align);
        EXPECT_EQ(text[0].font.face, "Arial");
        // Font context trunc(1000 x s / 100) = 100: kind 12 is 100 x 160 / 75 high.
        EXPECT_EQ(text[0].font.height, 213);
        EXPECT_EQ(text[0].textColour, painter.Colour(kColourDefault));
    }
}

TEST_F(PageSheetTest, PageImageCutByTheVisibleRectangle)
{
    SetUpPage(10.0);
    // At scale 10 the page is 1000 x 1400 device units, as large as the scan, so a source point
    // equals its offset on the page. The visible right edge of 5000 is cut to the page's 1000.
    const QImage scan(1000, 1400, QImage::Format_RGB32);
    painter.DrawPageImage(&page, scan, DeviceRect{200, 300, 5000, 900});
    const auto images = dc.OfKind(RecordedPrimitive::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rect, (DeviceRect{200, 300, 1000, 900}));
    EXPECT_EQ(images[0].source, (DevicePoint{200, 300}));
    EXPECT_EQ(images[0].colour, 0xFFFFFFu);
    dc.Clear();
    // Both rectangles touch the page without overlapping it: one starts at its right edge, the
    // other ends at its top edge. A cut of zero width or height must draw nothing.
    for (const DeviceRect& outside : {DeviceRect{1000, 0, 2000, 500}, DeviceRect{0, -50, 500, 0}})
        painter.DrawPageImage(&page, scan, outside);
    EXPECT_TRUE(dc.Primitives().empty());
}

TEST_F(PageSheetTest, HighlightBandsAndOrigins)
{
    SetUpPage(100.0);
    // Staff 0: lines 3000..3800, space above 3000, below 1000; staff 1: 5800..6600.
    painter.DrawSystemHighlight(&staffMarkers[0], &staffMarkers[1]);
    auto fills = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    // One fill covers both staves, from 3000 - 3000 = 0 to 6600 + 1000 = 7600, and stays 10 units
    // inside the page on either side.
    EXPECT_EQ(fills[0].rect, (DeviceRect{10, 0, 9990, 7600}));
    EXPECT_EQ(fills[0].brush, painter.GetFaintDefaultColour());

    dc.Clear();
    painter.DrawStaffBands(&staffMarkers[0], &staffMarkers[1]);
    fills = dc.OfKind(RecordedPrimitive::FillRect);
    // Each staff gets a line two units high at the top and at the bottom of its band. The second
    // and third fall together, because the band of staff 0 ends at 4800, where that of staff 1
    // begins.
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[0].rect, (DeviceRect{10, 0, 9990, 2}));
    EXPECT_EQ(fills[1].rect, (DeviceRect{10, 4800, 9990, 4802}));
    EXPECT_EQ(fills[2].rect, (DeviceRect{10, 4800, 9990, 4802}));
    EXPECT_EQ(fills[3].rect, (DeviceRect{10, 7600, 9990, 7602}));
    EXPECT_EQ(fills[0].brush, painter.GetStateColour(-1, kStateHighlighted));

    EXPECT_EQ(painter.GetStaffBandOrigin(&staffMarkers[1]), (DevicePoint{10, 4800}));
    EXPECT_EQ(painter.GetStaffHeight(&staffMarkers[1]), 800);
    // The page was never registered as a staff, so its height is 0 rather than that of the
    // selected staff.
    EXPECT_EQ(painter.GetStaffHeight(&page), 0);
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}

TEST_F(PageSheetTest, SystemMarkerAndGuides)
{
    SetUpPage(100.0);
    // The vertical offset counts from the top line of the selected staff: the tip lies at 3000 +
    // 40 = 3040, with the other corners 7 above and below. The returned rectangle bounds the
    // triangle.
    const DeviceRect marker = painter.DrawSystemMarker(500, 40);
    EXPECT_EQ(marker, (DeviceRect{490, 3033, 497, 3047}));
    const auto triangle = dc.OfKind(RecordedPrimitive::Polygon).at(0);
    EXPECT_EQ(triangle.points, (std::vector<DevicePoint>{{490, 3033}, {497, 3040}, {490, 3047}}));
    EXPECT_EQ(triangle.brush, painter.GetStateColour(-1, kStateHighlighted));
    EXPECT_EQ(triangle.pen.colour, painter.GetStateColour(-1, kStateFullStrength));

    dc.Clear();
    // The low byte of a fine position is a fraction of a step, so 0x400 is four whole steps. With
    // a step of 100 the line starts at 3800 - 400 = 3400.
    painter.DrawInsertionLine(1000, kFineBottomLine + 0x400);
    auto line = dc.OfKind(RecordedPrimitive::Polyline).at(0);
    // Down to three and a half spaces below the bottom line.
    EXPECT_EQ(line.points, (std::vector<DevicePoint>{{1000, 3400}, {1000, 3800 + 700}}));
    EXPECT_EQ(line.pen, (PenSpec{0x00AA00, 3, PenStyle::Solid}));
    dc.Clear();
    painter.DrawHorizontalGuide(1000, 2000, kFineBottomLine);
    painter.DrawVerticalGuide(1000, kFineBottomLine, kFineBottomLine + 0x400);
    const auto guides = dc.OfKind(RecordedPrimitive::Polyline);
    EXPECT_EQ(guides.at(0).points, (std::vector<DevicePoint>{{1000, 3800}, {2000, 3800}}));
    EXPECT_EQ(guides.at(1).points, (std::vector<DevicePoint>{{1000, 3800}, {1000, 3400}}));
    EXPECT_EQ(guides.at(1).pen, (PenSpec{0x0080FF, 3, PenStyle::Solid}));

    // Without a device the marker is not drawn, and the empty rectangle tells the caller that
    // there is nothing on the screen.
    painter.EndDrawing();
    dc.Clear();
    EXPECT_EQ(painter.DrawSystemMarker(500, 40), DeviceRect{});
    EXPECT_TRUE(dc.Primitives().empty());
}

TEST_F(PageSheetTest, DragFrameRegion)
{
    SetUpPage(100.0);
    const DeviceRect rect{10, 10, 50, 40};
    painter.DrawDragRect(rect, 2, 2, nullptr, 0, 0, nullptr, nullptr);
    auto inverted = dc.OfKind(RecordedPrimitive::Invert);
    ASSERT_EQ(inverted.size(), 1u);
    EXPECT_EQ(inverted[0].colour, 0x808080u);
    // Adds up the rectangles of the clip region. The sum equals the covered area only as long as
    // they don't overlap.
    const auto area = [](const std::vector<DeviceRect>& region) {
        int sum = 0;
        for (const DeviceRect& r : region)
            sum += (r.right - r.left) * (r.bottom - r.top);
        return sum;
    };
    // A frame 2 units thick is the full rectangle less its inside: 1200 - 936 = 264.
    EXPECT_EQ(area(inverted[0].clip), 40 * 30 - 36 * 26);

    // Moved one unit right: only the columns that differ are inverted.
    dc.Clear();
    const DeviceRect moved{11, 10, 51, 40};
    // Inverting a pixel twice restores it, so erasing the old frame and drawing the new one comes
    // down to the pixels in exactly one of them. The old sides cover columns 10, 11, 48 and 49,
    // the new ones 11, 12, 49 and 50.
    painter.DrawDragRect(moved, 2, 2, &rect, 2, 2, nullptr, nullptr);
    inverted = dc.OfKind(RecordedPrimitive::Invert);
    ASSERT_EQ(inverted.size(), 1u);
    // Columns 10, 12, 48 and 50 between the bands (26 rows each); the bands
    // differ in columns 10 and 50, two rows each.
    EXPECT_EQ(area(inverted[0].clip), 4 * 26 + 2 * 2 * 2);

    // Clipped frames, and the same frame twice inverts nothing.
    dc.Clear();
    const DeviceRect clip{0, 0, 30, 100};
    painter.DrawDragRect(rect, 2, 2, nullptr, 0, 0, &clip, nullptr);
    const auto clipped = dc.OfKind(RecordedPrimitive::Invert);
    ASSERT_EQ(clipped.size(), 1u);
    for (const DeviceRect& r : clipped[0].clip)
        EXPECT_LE(r.right, 30);
    dc.Clear();
    painter.DrawDragRect(rect, 2, 2, &rect, 2, 2, nullptr, nullptr);
    EXPECT_TRUE(dc.Primitives().empty());
}
