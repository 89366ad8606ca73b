// Staff lines, ledger lines, barlines and repeat dots on the recorder.

#include <limits>

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "layout/MusicGlyphs.h"

namespace painter_lines_test {

namespace {

// Device units per staff space. The single staff runs from y 1000 to y 1800, four spaces of 200,
// and one staff step is half a space, 100 units.
constexpr int S = 200;
constexpr int kX0 = 10000;

// Holds only the horizontal part of a filled rectangle; vertical extents are checked separately.
// The defaulted comparison lets EXPECT_EQ compare whole vectors of bars.
struct Bar {
    int left;
    int width;
    bool operator==(const Bar&) const = default;
};

// Prints the left edge relative to kX0, so a thick bar centred on the origin reads {-137 +274} in
// a failure message.
std::ostream& operator<<(std::ostream& out, const Bar& bar)
{
    return out << "{" << bar.left - kX0 << " +" << bar.width << "}";
}

// Recording order is kept, so comparing the result checks drawing order too: the expected lists
// put the thick bar first even where the thin one stands to its left.
std::vector<Bar> Bars(const CRecordingDeviceContext& dc)
{
    std::vector<Bar> bars;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::FillRect))
        bars.push_back({p.rect.left, p.rect.right - p.rect.left});
    return bars;
}

// Matches only glyph runs made of a single dot. A repeat on one staff gives the same x twice, for
// its upper and its lower dot.
std::vector<int> DotXs(const CRecordingDeviceContext& dc)
{
    std::vector<int> xs;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Glyphs))
        if (p.glyphs == std::vector<int>{kGlyphDot})
            xs.push_back(p.At().x);
    return xs;
}

} // namespace

// The origin is set after Begin, and a test that calls BeginDrawing itself sets it again before it
// draws.
class LinesTest : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
        painter.SetOriginX(kX0);
    }
};

TEST_F(LinesTest, BarlineKindsAtScale100)
{
    // thin 91, gap 182, thick 274; half widths 46, 91, 137.
    const Bar thin{kX0, 91};
    const Bar thick{kX0 - 137, 274};
    // To the left the offset includes the thin bar's own width, 137 + 182 + 91 = 410; to the right
    // it is only 137 + 182 = 319, because Bar stores left edges.
    const Bar thinBeforeThick{kX0 - 410, 91};
    const Bar thinAfterThick{kX0 + 319, 91};
    // These cover -137 to -46 and 91 to 182, so two thin bars stand 137 apart, not the 182 that
    // separates thin from thick.
    const std::vector<Bar> twoThin{{kX0 - 137, 91}, {kX0 + 91, 91}};
    // The thin bar's outer edge lies at 319 + 91 = 410, and two more gaps of 182 give 774. The
    // left side mirrors this.
    const int dotsAfter = kX0 + 774;
    const int dotsBefore = kX0 - 774;
    struct Case {
        const char* name;
        int kind;
        // Overrides the kind: even a repeat in both directions shrinks to one thin bar without
        // dots.
        bool simpleOnly;
        // At a system end the half of a sign that opens the next measure is dropped: a start
        // repeat leaves a thin bar, a two-way repeat leaves an end repeat.
        bool atSystemEnd;
        std::vector<Bar> bars;
        std::vector<int> dots;
    } cases[] = {
        {"none", kBarlineNone, false, false, {}, {}},
        {"single", kBarlineSingle, false, false, {thin}, {}},
        {"double", kBarlineDouble, false, false, twoThin, {}},
        {"final", kBarlineFinal, false, false, {thick, thinBeforeThick}, {}},
        {"start repeat", kBarlineStartRepeat, false, false, {thick, thinAfterThick}, {dotsAfter, dotsAfter}},
        {"end repeat", kBarlineEndRepeat, false, false, {thick, thinBeforeThick}, {dotsBefore, dotsBefore}},
        {"both ways", kBarlineRepeatBoth, false, false, {thick, thinAfterThick, thinBeforeThick},
         {dotsAfter, dotsAfter, dotsBefore, dotsBefore}},
        {"kind 7 mid-system", kBarlineDoubleThick, false, false, {thick, thinAfterThick}, {dotsAfter, dotsAfter}},
        {"kind 8 mid-system", kBarlineFinalRepeat, false, false, {thick, thinAfterThick}, {dotsAfter, dotsAfter}},
        {"start repeat at the end", kBarlineStartRepeat, false, true, {thin}, {}},
        {"both ways at the end", kBarlineRepeatBoth, false, true, {thick, thinBeforeThick},
         {dotsBefore, dotsBefore}},
        {"kind 7 at the end", kBarlineDoubleThick, false, true, twoThin, {}},
        {"kind 8 at the end", kBarlineFinalRepeat, false, true, {thick, thinBeforeThick}, {}},
        {"simple only", kBarlineRepeatBoth, true, false, {thin}, {}},
        {"unknown kind", 9, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        dc.Clear();
        painter.DrawBarline(c.kind, c.simpleOnly, c.atSystemEnd);
        EXPECT_EQ(Bars(dc), c.bars) << c.name;
        EXPECT_EQ(DotXs(dc), c.dots) << c.name;
    }
    // Bars run from half a line above the top line to half a line below the bottom line.
    dc.Clear();
    painter.DrawBarline(kBarlineSingle, false, false);
    // 45 is half the line width of 91, rounded down. A single bar starts at the origin instead of
    // being centred on it.
    EXPECT_EQ(dc.Primitives()[0].rect, (DeviceRect{kX0, 1000 - 45, kX0 + 91, 1800 + 45}));
    // Repeat dots sit in the second and third spaces from the top.
    dc.Clear();
    painter.DrawRepeatDots(kX0);
    auto dots = dc.OfKind(RecordedPrimitive::Glyphs);
    ASSERT_EQ(dots.size(), 2u);
    // The second space is centred on 1000 + 200 + 100 = 1300, and the glyph is placed S / 3 = 66
    // lower, at 1366. The other dot follows one space down, at 1566.
    EXPECT_EQ(dots[0].At().y, 1000 + S + S / 2 + S / 3);
    EXPECT_EQ(dots[1].At().y, 1000 + 2 * S + S / 2 + S / 3);
}

class BarlineReachTest : public PainterTest {
protected:
    // Three staves (tops 1000, 2600, 4200; bottoms 1800, 3400, 5000); the
    // first carries the barline through all three.
    void ThreeStaves(bool middleHidden, bool middlePasses, bool lastJoins, std::vector<StaffXRange> ranges = {})
    {
        painter.Reset(kArrangeOneAtATime);
        painter.RegisterPageGeometry(&page, 75600, 106920, 0, 0, 0, 0, 0, 0, false);
        StaffRegistration first = Staff(0, 1000, 200, 400);
        first.barlineReach = 3;
        painter.RegisterStaffGeometry(first);
        // The second argument is the distance kept above a staff and the fourth the distance below
        // it, so this top is 1800 + 400 + 400 = 2600.
        StaffRegistration middle = Staff(1, 400, 200, 400);
        middle.joinAbove = true;
        middle.hidden = middleHidden;
        middle.passWhenHidden = middlePasses;
        middle.visibleRanges = std::move(ranges);
        painter.RegisterStaffGeometry(middle);
        StaffRegistration last = Staff(2, 400, 200, 400);
        last.joinAbove = lastJoins;
        painter.RegisterStaffGeometry(last);
        Begin(0);
        painter.SetOriginX(kX0);
        dc.Clear();
    }

    // The vertical extent of each bar drawn.
    std::vector<std::pair<int, int>> Spans()
    {
        std::vector<std::pair<int, int>> spans;
        for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::FillRect))
            spans.push_back({p.rect.top + 45, p.rect.bottom - 45});
        return spans;
    }
};

// A joining staff draws its bar from the top line of the staff above to its own bottom line, so it
// covers that staff's bar a second time.
TEST_F(BarlineReachTest, BarsJoinStavesByTheirFlags)
{
    using SpanList = std::vector<std::pair<int, int>>;
    ThreeStaves(false, false, false);
    painter.DrawBarline(kBarlineSingle, false, false);
    EXPECT_EQ(Spans(), (SpanList{{1000, 1800}, {1000, 3400}, {4200, 5000}}));

    ThreeStaves(false, false, false);
    // The last staff does not join by its own flag; the argument overrides that. Its bar starts at
    // 2600, the top of the staff directly above, not at the first staff.
    painter.DrawBarlineSegment(kX0, 91, true); // joining all
    EXPECT_EQ(Spans(), (SpanList{{1000, 1800}, {1000, 3400}, {2600, 5000}}));
}

TEST_F(BarlineReachTest, HiddenStavesAreSkippedOrPassedThrough)
{
    using SpanList = std::vector<std::pair<int, int>>;
    // Hidden, no visible ranges, no passing: the last staff stands alone.
    ThreeStaves(true, false, true);
    painter.DrawBarline(kBarlineEndRepeat, false, false);
    // The thick bar goes through all staves before the thin one begins, which is why the pair of
    // spans appears twice.
    EXPECT_EQ(Spans(), (SpanList{{1000, 1800}, {4200, 5000}, {1000, 1800}, {4200, 5000}}));
    EXPECT_EQ(DotXs(dc).size(), 4u); // two staves of two dots

    // A hidden staff that lets barlines pass: the last staff joins the first.
    ThreeStaves(true, true, true);
    painter.DrawBarline(kBarlineSingle, false, false);
    EXPECT_EQ(Spans(), (SpanList{{1000, 1800}, {1000, 5000}}));

    // Visible over the origin's x: drawn as any staff.
    ThreeStaves(true, false, true, {{kX0 - 100, kX0 + 100}});
    painter.DrawBarline(kBarlineSingle, false, false);
    EXPECT_EQ(Spans(), (SpanList{{1000, 1800}, {1000, 3400}, {2600, 5000}}));
    painter.DrawRepeatDots(kX0);
    EXPECT_EQ(DotXs(dc).size(), 6u);
}

TEST_F(LinesTest, HiddenFlagAndVisibleRanges)
{
    StaffGeometry staff;
    EXPECT_FALSE(painter.IsStaffHiddenAt(staff, 5));
    staff.hidden = true;
    EXPECT_TRUE(painter.IsStaffHiddenAt(staff, 5));
    staff.visibleRanges = {{0, 5}, {10, 20}};
    // Both ends of a range count as visible: 5 and 20 are shown, 6 and 21 are hidden. With no
    // ranges the hidden flag holds at every x.
    for (int x : {0, 5, 10, 20})
        EXPECT_FALSE(painter.IsStaffHiddenAt(staff, x)) << x;
    for (int x : {-1, 6, 9, 21})
        EXPECT_TRUE(painter.IsStaffHiddenAt(staff, x)) << x;

    painter.SetOriginX(100);
    painter.ClipToVisibleRanges({{0, 500}, {1000, 1500}});
    auto clips = dc.OfKind(RecordedPrimitive::Clip);
    ASSERT_EQ(clips.size(), 1u);
    // The ranges are shifted by the origin, so 0 to 500 becomes 100 to 600, and they go out
    // together as one clip of two rectangles.
    EXPECT_EQ(clips[0].clip, (std::vector<DeviceRect>{{100, 0, 600, 32000}, {1100, 0, 1600, 32000}}));
    painter.ClearClipRegion();
    EXPECT_EQ(dc.Primitives().back().kind, RecordedPrimitive::ClearClip);
}

TEST_F(LinesTest, StaffLinesOfAMeasure)
{
    // Leaves an entry on the stacks, so the later comparison of depths shows that drawing removes
    // its own entries and not the caller's.
    painter.PushStateColour(kStateFullStrength, -1);
    const auto depths = painter.StackDepths();
    painter.DrawStaffLines(5, 0x88000, 0, 1000, false, false, false, false);
    auto rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Lines are drawn from the bottom up, i = 0 at y 1800 and i = 4 at y 1000. Each is 45 + 46
        // = 91 thick and runs one unit past the width of 1000.
        EXPECT_EQ(rects[i].rect, (DeviceRect{kX0, 1800 - 2 * i * 100 - 45, kX0 + 1001, 1800 - 2 * i * 100 + 46}));
        EXPECT_EQ(rects[i].brush, 0u);
    }
    EXPECT_EQ(painter.StackDepths(), depths);

    // Lines 1 and 3 skipped, the background filled, the centre sign drawn.
    dc.Clear();
    // A set bit skips the line of that index, leaving those at 1800, 1400 and 1000. With the
    // background, which must come first to lie beneath them, that makes four rectangles.
    painter.DrawStaffLines(5, 0x88000, 0b01010, 1000, true, false, false, true);
    rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0].rect, (DeviceRect{kX0, 1000, kX0 + 1000, 1800}));
    EXPECT_EQ(rects[0].brush, painter.Colour(kColourPageBackground));
    EXPECT_EQ(rects[2].rect.top, 1400 - 45);
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{kGlyphMeasureCentre}));
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Glyphs)[0].At(), (DevicePoint{kX0 + 500, 1400}));
    EXPECT_EQ(painter.StackDepths(), depths);
}

// Selection wins over error, and the error colour is left out when printing or in monochrome.
TEST_F(LinesTest, MeasureBackgroundsBySelectionAndError)
{
    struct Case {
        const char* name;
        bool selected;
        bool error;
        bool monochrome;
        bool output;
        int slot; // -1: no background
    } cases[] = {
        {"selected", true, true, false, false, kColourSelectedMeasure},
        {"error", false, true, false, false, kColourError},
        {"error when printing", false, true, false, true, -1},
        {"error in monochrome", false, true, true, false, -1},
        {"plain", false, false, false, false, -1},
    };
    for (const Case& c : cases) {
        painter.BeginDrawing(&dc, c.monochrome, c.output);
        painter.SetOriginX(kX0);
        dc.Clear();
        // With zero staff lines, a recorded rectangle can only be the background.
        painter.DrawStaffLines(0, 0x88000, 0, 1000, false, c.selected, c.error, false);
        auto rects = dc.OfKind(RecordedPrimitive::FillRect);
        if (c.slot < 0) {
            EXPECT_TRUE(rects.empty()) << c.name;
        } else {
            ASSERT_EQ(rects.size(), 1u) << c.name;
            EXPECT_EQ(rects[0].brush, painter.Colour(c.slot)) << c.name;
        }
        EXPECT_EQ(dc.Brush(), 0xFFFFFFu) << c.name; // popped again
    }
}

TEST_F(LinesTest, LedgerLinesReachByHeadSide)
{
    painter.SetOriginX(0);
    // The lowest left note three steps below the bottom line, the right ones on the staff.
    painter.DrawLedgerLines(1000, 0x7FFD, 0x8004, 0x8000, 0x8004, 0, 0x8000, 0x8008);
    auto rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect, (DeviceRect{1000 - 3 * S / 2, 2000 - 45, 1000 + S / 2, 2000 + 46}));

    // Above the staff with head kind 1, only the left notes reach the second line.
    dc.Clear();
    // The left notes reach 0x800C and the right ones 0x800A. The line at 0x800A serves both sides;
    // the one at 0x800C is extended only to the left.
    painter.DrawLedgerLines(1000, 0x8000, 0x800C, 0x8000, 0x800A, 1, 0x8000, 0x8008);
    rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect.left, 1000 - 6 * S / 4);
    EXPECT_EQ(rects[0].rect.right, 1000 + 6 * S / 4);
    EXPECT_EQ(rects[1].rect.left, 1000 - 6 * S / 4);
    EXPECT_EQ(rects[1].rect.right, 1000 + S / 2);

    // Far-off notes are limited to 50 steps: 25 lines.
    dc.Clear();
    painter.DrawLedgerLines(1000, 0, 0x8004, 0, 0x8004, 2, 0x8000, 0x8008);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).size(), 25u);

    // Staff steps at the ends of the range (a damaged file) still end after 25 lines each way.
    dc.Clear();
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // Each note is one step outside the staff, too near for a ledger line. Stepping two below kMin
    // + 1 would overflow an int, so the limit must be applied without leaving the range.
    painter.DrawLedgerLines(1000, kMin, kMax, kMin, kMax, 0, kMin + 1, kMax - 1);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).size(), 0u);
    // Sixty steps each way are cut to 50, giving 25 + 25 lines. The recorder needs no clearing
    // because the call before drew no rectangles.
    painter.DrawLedgerLines(1000, kMin, kMax, kMin, kMax, 0, kMin + 60, kMax - 60);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).size(), 50u);
}

// Uses the base fixture because the staff needs its own scale. At a thickness of one unit the
// ledger line becomes a two-point polyline instead of a filled rectangle.
TEST_F(PainterTest, LedgerLinesOneUnitThinAreLines)
{
    OneStaff(1.0);
    Begin();
    painter.DrawLedgerLines(1000, 0x7FFE, 0x8004, 0x7FFE, 0x8004, 0, 0x8000, 0x8008);
    auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points.size(), 2u);
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::FillRect).empty());
}

}  // namespace painter_lines_test
