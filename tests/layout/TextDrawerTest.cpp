// The text drawer and the painter's texts on the recorder.

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "score/records/TextStyles.h"
#include "layout/MusicGlyphs.h"
#include "layout/TextDataDrawer.h"
#include "score/symbols/TextLines.h"

namespace {

// Style 0 ("Default") has lfHeight -16: 16 x 127 x 0.75 = 1524 at scale 100.
constexpr int kH = 1524;
// The recorder makes each character half the font height wide.
constexpr int kW = kH / 2;

} // namespace

// The tests share the recording device, the style table and the painter of PainterTest. Each one
// starts with a single staff and drawing already begun, so drawer and painter calls can be made at
// once and read back from dc.
class TextDrawerTest : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }
};

TEST_F(TextDrawerTest, ThreeLineBlockOfHeightSixteen)
{
    // The number after the lines is the block's index into the style table, here style 0.
    const CTextLines lines({"one", "two", "three"}, 0);
    // 100.0 is the scale in percent at which style 0 gives kH. The last argument chooses the
    // alignment: false for left, true for centred.
    CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, false);
    EXPECT_EQ(drawer.LineHeight(), kH);
    EXPECT_EQ(drawer.GetTextHeight(), 3 * kH);
    // The widest line decides: "three" has five characters, so 5 x 762 = 3810.
    EXPECT_EQ(drawer.GetMaxLineWidth(), 5 * kW);
    EXPECT_EQ(drawer.GetMaxLineExtent(), 5 * kW);
    drawer.Draw(100, 200);
    const auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Texts are anchored at their bottom edge, so the first line of a block at 200 is placed
        // one line height lower: 1724, then 3248 and 4772.
        EXPECT_EQ(texts[i].At(), (DevicePoint{100, 200 + kH * (i + 1)}));
        EXPECT_EQ(texts[i].align, kAlignBottomLeft);
        EXPECT_EQ(texts[i].font.height, kH);
        EXPECT_EQ(texts[i].font.face, "Times New Roman");
    }
    dc.Clear();
    CTextDataDrawer centred(&dc, &lines, &styles, 100.0, true);
    centred.Draw(100, 200);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).at(0).align, kAlignBottomCentre);
}

TEST_F(TextDrawerTest, HitTestColumnsAndLines)
{
    const CTextLines lines({"abc", "Grüße"}, 0);
    CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, false);
    // 99 is no expected result, so an output that HitTest leaves unset fails the first case.
    int column = 99, line = 99;
    struct Case {
        int x, y, column, line;
    };
    const Case cases[] = {
        {0, 0, -1, 0},           // at 0: before the first character
        {-5, 0, -1, 0},
        {1, 0, 0, 0},
        {kW, 0, 0, 0},           // the first character's width reaches x
        {kW + 1, 0, 1, 0},
        {3 * kW, kH - 1, 2, 0},
        {3 * kW + 1, 0, 3, 0},   // past the end: the line's length
        {99999, kH, 5, 1},       // five characters, seven bytes
        {2 * kW + 1, kH + 5, 2, 1},
    };
    for (const Case& c : cases) {
        drawer.HitTest(c.x, c.y, column, line);
        EXPECT_EQ(column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(line, c.line) << c.x << "," << c.y;
    }
}

TEST_F(TextDrawerTest, UtfEightLineMeasuredPerCharacter)
{
    // The three escaped bytes are one character, so the second line counts four characters with
    // the space and "la".
    const CTextLines lines({"Grüße", "\xE2\x99\xAA la"}, 0);
    CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, false);
    EXPECT_EQ(drawer.GetLineWidth(0), 5 * kW);
    EXPECT_EQ(drawer.GetCharsWidth(0, 3), 3 * kW);
    // A count beyond the end is cut to the line's five characters.
    EXPECT_EQ(drawer.GetCharsWidth(0, 50), 5 * kW);
    // A character above 255, measured on demand.
    EXPECT_EQ(drawer.GetLineWidth(1), 4 * kW);
    EXPECT_EQ(drawer.GetCharsWidth(1, 1), kW);
}

TEST_F(TextDrawerTest, StyleOutsideTheTableDrawsWithTheFirstStyle)
{
    CTextLines lines({"x"}, 9);
    CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, false);
    // Index 9 lies outside the table, so the drawer works with style 0 and leaves the index in the
    // text alone.
    EXPECT_EQ(drawer.Style(), &styles.GetAt(0));
    EXPECT_EQ(lines.m_style, 9) << "the stored index stays";
    drawer.Draw(0, 0);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).size(), 1u);

    CETextStyleMgr none;
    // With an empty table there is no first style to fall back on. Drawing and hit testing must
    // still return, and sizes are zero.
    none.SetSize(0);
    CTextDataDrawer nothing(&dc, &lines, &none, 100.0, false);
    // The text drawn above has to go first, or the check for an empty record would fail.
    dc.Clear();
    nothing.Draw(0, 0);
    int column = 0, line = 0;
    nothing.HitTest(10, 10, column, line);
    EXPECT_EQ(nothing.GetTextHeight(), 0);
    EXPECT_EQ(nothing.GetLineWidth(0), 0);
    EXPECT_TRUE(dc.Primitives().empty());
}

TEST_F(TextDrawerTest, StoredHeightsOfEitherSignOrHugeGiveOneLineHeight)
{
    const CTextLines lines({"abc"}, 5);
    tagETextStyle style = styles.GetAt(0);
    // Style 0 stores -16. The same size with a positive sign must give the same line height.
    style.font.lfHeight = 16;
    styles.SetStyle(5, style);
    EXPECT_EQ(CTextDataDrawer(&dc, &lines, &styles, 100.0, false).LineHeight(), kH);
    // INT32_MIN has no positive counterpart in 32 bits, so its sign can't simply be flipped. Both
    // extremes end at the upper limit of 1 << 20 = 1048576.
    for (int32_t height : {INT32_MIN, INT32_MAX}) {
        style.font.lfHeight = height;
        styles.SetStyle(5, style);
        CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, false);
        EXPECT_EQ(drawer.LineHeight(), 1 << 20);
        int column = 0, line = 0;
        drawer.HitTest(10, INT32_MAX, column, line);
        // The line is not limited to the lines present: the block has one line, yet 2147483647 /
        // 1048576 gives 2047.
        EXPECT_EQ(line, INT32_MAX / (1 << 20));
        // The line's bottom would lie beyond the largest int; the test asks only that the call
        // returns.
        drawer.Draw(INT32_MAX, INT32_MAX);
    }
}

TEST_F(TextDrawerTest, StyleScaledBelowOneUnitDividesNothing)
{
    const CTextLines lines({"abc"}, 0);
    CTextDataDrawer drawer(&dc, &lines, &styles, 0.01, false);
    EXPECT_EQ(drawer.LineHeight(), 0);
    int column = 5, line = 5;
    drawer.HitTest(10, 500, column, line);
    EXPECT_EQ(line, 0);
    // The lyric extender's pattern has no width at that scale: nothing drawn.
    painter.SetScale(0.01);
    painter.DrawLyricLine(0, 5000, kFineBottomLine, 0, 0, "_", false);
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Text).empty());
}

TEST_F(TextDrawerTest, CaretDrawnByExclusiveOrAndStateRestored)
{
    const CTextLines lines({"abc", "de"}, 0);
    CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, false);
    drawer.SetPainter(&painter);
    drawer.DrawCaret(100, 200, 2, 1);
    const auto lines2 = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines2.size(), 2u);
    // x is 100 + 1524 - 1 = 1623. The caret starts a tenth of a line below the text, at 200 + 3048
    // + 152 = 3400, and ends 1.2 lines higher, at 3400 - 1524 - 304 = 1572.
    const int x = 100 + 2 * kW - 1;
    const int bottom = 200 + kH * 2 + kH / 10;
    EXPECT_EQ(lines2[0].points, (std::vector<DevicePoint>{{x, bottom}, {x, bottom - kH - kH / 5}}));
    // The second stroke lies one unit to the right, which makes the caret two units wide.
    EXPECT_EQ(lines2[1].points.front().x, x + 1);
    // Exclusive or with white inverts what lies beneath, so drawing the same caret twice restores
    // the picture.
    EXPECT_EQ(lines2[0].rop2, kRop2XorPen);
    EXPECT_EQ(lines2[0].pen.colour, 0xFFFFFFu);
    EXPECT_EQ(dc.Rop2(), kRop2CopyPen);
    EXPECT_EQ(dc.Pen(), PenSpec{});
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}

TEST_F(TextDrawerTest, SelectionOverTwoLines)
{
    const CTextLines lines({"abcd", "efg", "hi"}, 0);
    CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, false);
    drawer.DrawSelection(100, 0, 1, 0, 1, 2);
    const auto rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 3u);
    const auto base = [](int line) { return kH * (line + 1) + kH / 10; };
    EXPECT_EQ(rects[0].rect, (DeviceRect{99 + kW, static_cast<int>(base(0) - 1.2 * kH), 99 + 4 * kW, base(0)}));
    EXPECT_EQ(rects[1].rect.left, 99);
    EXPECT_EQ(rects[1].rect.right, 99 + 3 * kW);
    EXPECT_EQ(rects[2].rect, (DeviceRect{99, static_cast<int>(base(2) - 1.2 * kH), 99 + kW, base(2)}));
    dc.Clear();
    // Start and end on the same line give one rectangle, from column 1 to column 3.
    drawer.DrawSelection(100, 0, 1, 1, 3, 1);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).at(0).rect.right, 99 + 3 * kW);
}

TEST_F(TextDrawerTest, LyricsInTheirStyleAndExtenders)
{
    // Style 1 ("Lyric") is 13 high and blue: h = trunc(13 x 127 x 0.75) = 1238.
    const int h = 1238;
    const int y = painter.GetLyricLineY(kFineBottomLine, 1, 8);
    EXPECT_EQ(y, 1800 - h + h);
    painter.DrawLyric(1000, kFineBottomLine, 0, 0, "la");
    auto text = dc.OfKind(RecordedPrimitive::Text).at(0);
    EXPECT_EQ(text.textColour, styles.GetAt(1).colour);
    EXPECT_EQ(text.align, kAlignBottomCentre);
    // The anchor is the bottom of the line, hence 1800 + 1238 = 3038.
    EXPECT_EQ(text.At(), (DevicePoint{1000, 1800 + h}));

    // A pattern wider than the gap still draws one copy.
    dc.Clear();
    // One "_" is 1238 / 2 = 619 wide and the gap only 100.
    painter.DrawLyricLine(1000, 1100, kFineBottomLine, 0, 0, "_", false);
    text = dc.OfKind(RecordedPrimitive::Text).at(0);
    EXPECT_EQ(text.text, "_");
    EXPECT_EQ(text.align, kAlignBottomLeft);
    // A gap of three patterns and a half: n = 3, four copies from x.
    dc.Clear();
    // The gap is 3 x 619 + 309 = 2166. Dividing by 619 gives 3, and one more copy is always added.
    painter.DrawLyricLine(1000, 1000 + 3 * (h / 2) + h / 4, kFineBottomLine, 0, 0, "_", false);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).at(0).text, "____");
    // Snapped to the pattern's grid.
    dc.Clear();
    painter.DrawLyricLine(1000, 1000 + 3 * (h / 2) + h / 4, kFineBottomLine, 0, 0, "_", true);
    text = dc.OfKind(RecordedPrimitive::Text).at(0);
    EXPECT_EQ(text.At().x % (h / 2), 0);
    // An end before the start draws nothing; monochrome lyrics are black.
    dc.Clear();
    painter.DrawLyricLine(3000, 1000, kFineBottomLine, 0, 0, "_", false);
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Text).empty());
    painter.BeginDrawing(&dc, true, false);
    painter.SelectStaffGeometry(&staffMarkers[0]);
    painter.DrawLyric(1000, kFineBottomLine, 0, 0, "la");
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).at(0).textColour, 0u);
}

TEST_F(TextDrawerTest, TitleComposerAndPartNameOnARegisteredPage)
{
    painter.Reset(kArrangeOneAtATime);
    // The expected places below come from the page width 20000, the top 2000 and the right inset
    // 1500.
    painter.RegisterPageGeometry(&page, 20000, 30000, 1000, 2000, 1500, 0, 0, 0, false);
    StaffRegistration staff = Staff(0, 3000, 200, 1000);
    painter.RegisterStaffGeometry(staff);
    // Title: style 2 (-32): h = trunc(32 x 127 x 0.75) = 3048; "Song" 4 x 1524 wide.
    painter.DrawTitle(500, "Song");
    auto text = dc.OfKind(RecordedPrimitive::Text).at(0);
    // The title is centred on the page, so its left edge is 10000 - 3048 = 6952. Its bottom comes
    // out at 2500, since the height is taken off and added again.
    EXPECT_EQ(text.At(), (DevicePoint{10000 - 2 * 1524, 2000 + 500 - 3048 + 3048}));
    EXPECT_EQ(text.font.height, 3048);
    EXPECT_EQ(text.font.weight, kFontWeightBold);
    EXPECT_EQ(text.textColour, styles.GetAt(2).colour);

    dc.Clear();
    painter.DrawComposer(500, "Anon");
    text = dc.OfKind(RecordedPrimitive::Text).at(0);
    // lfHeight is negative here, hence the minus sign. Multiplying before dividing truncates only
    // once, as the drawer's height does.
    const int h3 = -styles.GetAt(3).font.lfHeight * 127 * 3 / 4;
    EXPECT_EQ(text.At().x + 4 * (h3 / 2), 20000 - 1500) << "right-aligned at the right inset";
    EXPECT_EQ(text.At().y, 2500);

    // Part name: centred on the staff (top line 2000 + 3000 = 5000, height 800).
    dc.Clear();
    painter.DrawPartName(&staffMarkers[0], "Flute", 300, false);
    text = dc.OfKind(RecordedPrimitive::Text).at(0);
    const int h4 = -styles.GetAt(4).font.lfHeight * 127 * 3 / 4;
    // The middle of the staff is 5400. Half the text height above it is the top, and a full height
    // further down is the bottom anchor.
    EXPECT_EQ(text.At(), (DevicePoint{300, 5000 + 400 - h4 / 2 + h4}));
    dc.Clear();
    // The last argument selects a font of three quarters the size.
    painter.DrawPartName(&staffMarkers[0], "Fl.", 300, true);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).at(0).font.height,
              static_cast<int>(-styles.GetAt(4).font.lfHeight * 127 * 0.75 * 0.75));
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}

TEST_F(TextDrawerTest, TitleWithTooFewStylesUsesTheFirst)
{
    // The title asks for style 2, which is now outside the table, so it gets the height of style
    // 0.
    styles.SetSize(1);
    painter.DrawTitle(0, "Song");
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).at(0).font.height, kH);
    styles.SetSize(0);
    dc.Clear();
    painter.DrawTitle(0, "Song");
    painter.DrawComposer(0, "Anon");
    painter.DrawPartName(&staffMarkers[0], "Flute", 0, false);
    painter.DrawLyric(0, kFineBottomLine, 0, 0, "la");
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Text).empty());
}

TEST_F(TextDrawerTest, TextBlockAtItsPosition)
{
    const CTextLines lines({"a", "b"}, 0);
    painter.SetOriginX(500);
    painter.DrawTextBlock(1000, kFineBottomLine + 0x400, lines);
    const auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 2u);
    // The origin moves the block to 500 + 1000 = 1500. Its top is at 1400, so the line bottoms are
    // 2924 and 4448.
    EXPECT_EQ(texts[0].At(), (DevicePoint{1500, 1400 + kH}));
    EXPECT_EQ(texts[1].At(), (DevicePoint{1500, 1400 + 2 * kH}));
}

TEST_F(TextDrawerTest, ChordNameCutAtFlatsAndSharps)
{
    painter.SetFontContext(&dc, 200, 200, 100.0);
    // Each lower-case b is cut out and drawn as a flat glyph, and the text around it stays in
    // separate pieces.
    painter.DrawChordName(5000, 3000, "Ebm7b5", false);
    const auto& log = dc.Primitives();
    std::vector<std::string> pieces;
    for (const RecordedPrimitive& p : log) {
        if (p.kind == RecordedPrimitive::Text)
            pieces.push_back(p.text);
        else if (p.kind == RecordedPrimitive::Glyphs)
            pieces.push_back(p.glyphs == std::vector<int>{kGlyphFlat} ? "<flat>" : "<glyph>");
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"E", "<flat>", "m7", "<flat>", "5"}));
    // Chord scale trunc(100 x 20 / 3) = 666; without a document, kind 2 for the
    // text (666 x 200 / 75 ... by the fallback 200 x 160 / 75 = 426) and kind 17 for accidentals.
    const int textH = 200 * 160 / 75;
    const int charW = textH / 2;
    const int accidentalCell = 666 * 408 / 75;
    const int flatW = accidentalCell / 4;
    // Four letters and digits of 213 and two flats of 3623 / 4 = 905 make 852 + 1810 = 2662. The
    // name is centred, so it starts at 5000 - 1331 = 3669.
    const int total = 4 * charW + 2 * flatW;
    std::vector<DevicePoint> at;
    for (const RecordedPrimitive& p : log)
        if (p.kind == RecordedPrimitive::Text || p.kind == RecordedPrimitive::Glyphs)
            at.push_back(p.At());
    EXPECT_EQ(at[0], (DevicePoint{5000 - total / 2, 3000}));
    // The flat follows the "E" at 3669 + 213 = 3882 and is raised by a tenth of its cell, to 3000
    // - 362 = 2638.
    EXPECT_EQ(at[1], (DevicePoint{5000 - total / 2 + charW, 3000 - accidentalCell / 10}));
    // Three characters and two flats come before the "5": 3669 + 639 + 1810 = 6118.
    EXPECT_EQ(at[4].x, 5000 - total / 2 + 3 * charW + 2 * flatW);

    dc.Clear();
    // The capital B is the root and stays text; only the lower-case b becomes a flat.
    painter.DrawChordName(5000, 3000, "Bb", false);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).at(0).text, "B");
    EXPECT_EQ(dc.GlyphsDrawn(), std::vector<int>{kGlyphFlat});
    dc.Clear();
    painter.DrawChordName(5000, 3000, "F#", true);
    const auto sharp = dc.OfKind(RecordedPrimitive::Glyphs).at(0);
    EXPECT_EQ(sharp.glyphs, std::vector<int>{kGlyphSharp});
    // The cell is 666 x 306 / 75 = 2717, and the sharp is raised by a sixth of it, 452, to 2548.
    EXPECT_EQ(sharp.font.height, 666 * 306 / 75);
    EXPECT_EQ(sharp.At().y, 3000 - (666 * 306 / 75) / 6);
}
