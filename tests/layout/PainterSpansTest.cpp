// Brackets, braces, spanning-mark lines, tablature numbers, metronome marks
// and tablature stems on the recorder.

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "layout/MusicGlyphs.h"

namespace painter_spans_test {

namespace {

// Device units per staff space, so kTopY + 4 * S = kBottomY.
constexpr int S = 200;
// Fine positions of the own staff: the bottom line lies at device y 1800.
constexpr int32_t kFineBottom = 0x8800000;
// One step is half a space, 100 device units. Fine positions grow upwards while device y grows
// downwards: kFineBottom + 0x400 is four steps up, at y 1800 - 400 = 1400.
constexpr int32_t kFineStep = 256;
constexpr int kBottomY = 1800;
constexpr int kTopY = 1000;

// Returns the strings in recording order, halo copies included, so text drawn over a halo comes
// last.
std::vector<std::string> Texts(const CRecordingDeviceContext& dc)
{
    std::vector<std::string> texts;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Text))
        texts.push_back(p.text);
    return texts;
}

} // namespace

// Every test starts with one staff and the recorder attached. Tests that need other staves call
// Reset and register their own.
class SpansTest : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }
    // Expects all four stacks to be empty, so a test that pushes something itself must pop it
    // before calling this.
    void ExpectStacksRestored() { EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0})); }
};

TEST_F(SpansTest, BracketBarAndHooksStandThreeWidthsLeft)
{
    // b = max(1, trunc(274 x s / 100)): 274 at scale 100.
    painter.DrawBracket(5000, 1000, 3000);
    const auto fills = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    // With b = 274 the bar covers 4178 to 4452, leaving two bar widths free before x. Its height
    // is exactly the given span; both hooks are placed at its left edge.
    EXPECT_EQ(fills[0].rect, (DeviceRect{5000 - 3 * 274, 1000, 5000 - 2 * 274, 3000}));
    EXPECT_EQ(fills[0].brush, 0u) << "full-strength default colour";
    const auto glyphs = dc.OfKind(RecordedPrimitive::Glyphs);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].glyphs, std::vector<int>{kGlyphBracketHookTop});
    EXPECT_EQ(glyphs[0].At(), (DevicePoint{5000 - 822, 1000}));
    EXPECT_EQ(glyphs[1].glyphs, std::vector<int>{kGlyphBracketHookBottom});
    EXPECT_EQ(glyphs[1].At(), (DevicePoint{5000 - 822, 3000}));
    // The hooks use a font context of trunc(914 x s / 100).
    EXPECT_EQ(painter.FontContextSpace(), 914);
    ExpectStacksRestored();
}

TEST_F(SpansTest, SystemBracketAndBraceSpanFirstTopToLastBottom)
{
    // Removes the staff registered by SetUp, so that index 0 can be registered again with larger
    // distances.
    painter.Reset(kArrangeOneAtATime);
    painter.RegisterPageGeometry(&page, 75600, 106920, 0, 0, 0, 0, 0, 0, false);
    painter.RegisterStaffGeometry(Staff(0, 1000, 200, 1000));
    painter.RegisterStaffGeometry(Staff(1, 1000, 200, 1000));
    // Staff 0: lines 1000..1800; staff 1: 2800 + 1000 = 3800..4600.
    painter.DrawSystemBracket(&staffMarkers[0], &staffMarkers[1]);
    // The bracket is placed from x 0, which gives 0 - 3 * 274 = -822 and 0 - 2 * 274 = -548. It
    // runs from the first staff's top line to the second one's bottom line, across the gap between
    // them.
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::FillRect).at(0).rect, (DeviceRect{-822, 1000, -548, 4600}));

    dc.Clear();
    // The brace is a text character stretched to the span, not a music glyph, so height, width,
    // face and alignment of the font all matter to its shape.
    painter.DrawSystemBrace(&staffMarkers[0], &staffMarkers[1], true);
    const auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "{");
    // Ten ninths of the span 3600, width trunc(1524 x s / 100).
    EXPECT_EQ(texts[0].font.height, 4000);
    EXPECT_EQ(texts[0].font.width, 1524);
    EXPECT_EQ(texts[0].font.face, "Times New Roman");
    EXPECT_EQ(texts[0].align, kAlignBaselineRight);
    // Inset by four thick widths; the top moved by the glyph's origin (a quarter of the cell here).
    EXPECT_EQ(texts[0].At(), (DevicePoint{-4 * 274, 1000 + 1000}));
}

// The height is ten ninths of the span, here 9 * 10 / 9 = 10. Equal top and bottom leave nothing
// to stretch, and then not even an empty text is recorded.
TEST_F(SpansTest, BraceOfNineUnitsIsTenHigh)
{
    painter.DrawBrace(100, 0, 9);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).at(0).font.height, 10);
    dc.Clear();
    painter.DrawBrace(100, 50, 50);
    EXPECT_TRUE(dc.Primitives().empty()) << "no span, no brace";
}

// The halo is made of bold zeros in the page colour, one per digit, drawn beside the number to
// blank out the staff line behind it. The number must come last, or the halo would cover it.
TEST_F(SpansTest, TablatureNumberOverItsHalo)
{
    painter.DrawTabFretNumber(1000, kFineBottom, 7);
    const auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 5u);
    // One unit more than the thin line width of 91, so 92.
    const int halo = 1 + 91;
    // 200 * 100 / 75 = 266, and half of that puts the top of the text at 1800 - 133 = 1667,
    // centring it on its line.
    const int haloHeight = S * 100 / 75; // kind 13: Arial bold
    std::vector<int> xs;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[i].text, "0");
        EXPECT_EQ(texts[i].font.weight, kFontWeightBold);
        EXPECT_EQ(texts[i].textColour, painter.Colour(kColourPageBackground));
        EXPECT_EQ(texts[i].align, kAlignTopCentre);
        EXPECT_EQ(texts[i].At().y, kBottomY - haloHeight / 2);
        xs.push_back(texts[i].At().x);
    }
    // The copies stand at 908, 954, 1046 and 1092, a whole and a half halo to each side, all at
    // the number's own height.
    EXPECT_EQ(xs, (std::vector<int>{1000 - halo, 1000 - halo / 2, 1000 + halo / 2, 1000 + halo}));
    EXPECT_EQ(texts[4].text, "7");
    EXPECT_EQ(texts[4].font.weight, kFontWeightNormal);
    EXPECT_EQ(texts[4].textColour, 0u);
    EXPECT_EQ(texts[4].At(), (DevicePoint{1000, kBottomY - haloHeight / 2}));
    ExpectStacksRestored();

    dc.Clear();
    painter.DrawTabFretNumber(1000, kFineBottom, 10);
    // The halo follows the digit count: two digits need two zeros in each copy.
    EXPECT_EQ(Texts(dc), (std::vector<std::string>{"00", "00", "00", "00", "10"}));
}

// Unlike numbers, text is aligned left, and its halo also spreads vertically, by 92 / 3 = 30 up
// and down. The text itself is again drawn last.
TEST_F(SpansTest, TablatureTextHasTwelveHaloCopies)
{
    painter.DrawTabString(1000, kFineBottom, "let ring");
    const auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 13u);
    const int halo = 92;
    const int top = kBottomY - (S * 100 / 75) / 2;
    EXPECT_EQ(texts[0].At(), (DevicePoint{1000 - halo, top - halo / 3}));
    EXPECT_EQ(texts[11].At(), (DevicePoint{1000 + halo, top + halo / 3}));
    EXPECT_EQ(texts[12].At(), (DevicePoint{1000, top}));
    EXPECT_EQ(texts[12].align, kAlignTopLeft);
    EXPECT_EQ(texts[12].textColour, 0u);
}

TEST_F(SpansTest, HairpinArmsOpenFromTheMiddle)
{
    const int32_t upper = kFineBottom + 2 * kFineStep; // y 1600
    // The flag puts the open end at the right. The point lies midway between the two positions, at
    // (1600 + 1800) / 2 = 1700, and one polyline of three points draws both arms.
    painter.DrawHairpin(1000, 0, 9000, 5000, true, kFineBottom, upper);
    auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points, (std::vector<DevicePoint>{{5000, 1600}, {1000, 1700}, {5000, 1800}}));
    EXPECT_EQ(lines[0].pen.width, 91);
    const auto clip = dc.OfKind(RecordedPrimitive::Clip).at(0).clip.at(0);
    // The clip reaches 92 beyond the arms, one more than the pen width, so their thick ends are
    // not cut off. Left and right come from the second and third arguments.
    EXPECT_EQ(clip, (DeviceRect{0, 1600 - 92, 9000, 1800 + 92}));

    dc.Clear();
    painter.DrawHairpin(1000, 0, 9000, 5000, false, kFineBottom, upper);
    lines = dc.OfKind(RecordedPrimitive::Polyline);
    // Without the flag the same shape is mirrored: the point moves to the right end and the arms
    // open at 1000.
    EXPECT_EQ(lines.at(0).points, (std::vector<DevicePoint>{{1000, 1600}, {5000, 1700}, {1000, 1800}}));
    ExpectStacksRestored();
}

TEST_F(SpansTest, OctaveHookPointsUpAtOrBelowTheBottomLine)
{
    struct Case {
        int32_t position;
        int hookDy; // device: negative is up
    };
    // One fine step (256) is half a space: 100 device units.
    for (const Case c : {Case{kFineBottom - 1, -100}, Case{kFineBottom, -100}, Case{kFineBottom + 1, 100}}) {
        dc.Clear();
        painter.DrawOctaveLine(true, 1000, 0, 9000, 5000, false, c.position);
        EXPECT_EQ(Texts(dc), std::vector<std::string>{"8vb"});
        const auto lines = dc.OfKind(RecordedPrimitive::Polyline);
        ASSERT_EQ(lines.size(), 2u);
        // Read back from the drawing instead of computed, so the check covers only the hook's
        // direction and length, not how a single fine unit rounds.
        const int y = lines[0].points[0].y;
        // The word takes three and a half spaces, so the dashes start at 1000 + 700 = 1700. The
        // hook is a separate polyline because its pen is solid.
        EXPECT_EQ(lines[0].points, (std::vector<DevicePoint>{{1000 + 7 * S / 2, y}, {5000, y}}));
        EXPECT_EQ(lines[0].pen.style, PenStyle::Dash);
        EXPECT_EQ(lines[1].pen.style, PenStyle::Solid);
        EXPECT_EQ(lines[1].points[1].y - y, c.hookDy) << std::hex << c.position;
    }
    // No room after the word: the word alone.
    dc.Clear();
    // The end equals the point where the line would start, so its length is zero and both line and
    // hook are left out.
    painter.DrawOctaveLine(true, 1000, 0, 9000, 1000 + 7 * S / 2, true, kFineBottom);
    EXPECT_EQ(Texts(dc), std::vector<std::string>{"8va"});
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Polyline).empty());
    ExpectStacksRestored();
}

TEST_F(SpansTest, TrillWaveStartsTwoSpacesAfterTheSign)
{
    // The recorder's wave glyph advances a quarter of the music cell: 1280 / 4 = 320.
    painter.DrawTrillLine(true, 1000, 0, 9000, 1000 + 2 * S + 1600, kFineBottom + 0x400, 0);
    const auto glyphs = dc.OfKind(RecordedPrimitive::Glyphs);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].glyphs, std::vector<int>{kGlyphTrill});
    EXPECT_EQ(glyphs[1].glyphs, std::vector<int>(5, kGlyphTrillWave));
    EXPECT_EQ(glyphs[1].At(), (DevicePoint{1000 + 2 * S, 1400}));
    // The clip reaches one space above and below the sign's y of 1400.
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Clip).at(0).clip.at(0), (DeviceRect{0, 1200, 9000, 1600}));

    // An end at or before the start of the wave gives no wave, and a negative length must not turn
    // into a glyph count. The last argument, 32, selects the sign with a flat.
    for (int end : {1000 + 2 * S, 1000 + 2 * S - 50}) {
        dc.Clear();
        painter.DrawTrillLine(true, 1000, 0, 9000, end, kFineBottom, 32);
        EXPECT_EQ(dc.GlyphsDrawn(), std::vector<int>{kGlyphTrillFlat}) << "no room: the sign alone";
    }
}

TEST_F(SpansTest, WordOfALineOnlyWhereTheLineStartsAtTheSymbol)
{
    // The piece that starts at the symbol: the word and the dashed line after 10S.
    painter.DrawCrescendoWithLine(1000, kFineBottom, true, 0, true, 1000, 1000, 9000, 8000);
    EXPECT_EQ(Texts(dc), std::vector<std::string>{"crescendo"});
    auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].points.front().x, 1000 + 10 * S);
    EXPECT_EQ(lines[0].pen.colour, painter.GetStateColour(-1, kStateHidden));
    EXPECT_EQ(lines[1].points[1].y, kBottomY - 100) << "hook up at or below the middle line";
    ExpectStacksRestored();

    // A later piece of the same line: no word.
    dc.Clear();
    // This call passes 0 and 500 where the first piece passes the symbol's x twice. The line and
    // its hook are still drawn.
    painter.DrawCrescendoWithLine(1000, kFineBottom, false, 0, true, 0, 500, 9000, 8000);
    EXPECT_TRUE(Texts(dc).empty());
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polyline).size(), 2u);

    // Tempo changes start their line 5S after x; no dashes, no line.
    dc.Clear();
    // Nine steps above the bottom line is y 900, higher than the top line, so the hook turns down,
    // back towards the staff.
    painter.DrawTempoChangeWithLine(1000, kFineBottom + 0x900, 9, 0, true, 1000, 1000, 9000, 8000);
    EXPECT_EQ(Texts(dc), std::vector<std::string>{"rit."});
    lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].points.front().x, 1000 + 5 * S);
    EXPECT_EQ(lines[1].points[1].y - lines[1].points[0].y, 100) << "hook down above the middle line";
    dc.Clear();
    // With the line switched off neither dashes nor hook appear, but the word stays.
    painter.DrawTempoChangeWithLine(1000, kFineBottom, 3, 0, false, 1000, 1000, 9000, 8000);
    EXPECT_EQ(Texts(dc), std::vector<std::string>{"accel."});
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Polyline).empty());
}

TEST_F(SpansTest, TextWithLineStartsAfterItsCharacters)
{
    // Five characters (seven bytes): the line starts 5S after x.
    painter.DrawTempoTextWithLine(1000, kFineBottom, "rallé", 0, true, 1000, 1000, 9000, 8000);
    EXPECT_EQ(Texts(dc), std::vector<std::string>{"rallé"});
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polyline).at(0).points.front().x, 1000 + 5 * S);
    dc.Clear();
    // One space is kept per character, so four characters start the line at 1000 + 800 = 1800. The
    // fixed words above have fixed distances instead.
    painter.DrawDynamicTextWithLine(1000, kFineBottom, "dim.", 0, true, 1000, 1000, 9000, 8000);
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polyline).at(0).points.front().x, 1000 + 4 * S);
}

TEST_F(SpansTest, PedalLineNotchesAtItsChanges)
{
    const int32_t up = kFineBottom + 2 * kFineStep; // y 1600
    // A change is measured from the second argument, so 2000 becomes x 500 + 2000 = 2500.
    const std::vector<int> changes{2000};
    painter.DrawPedalLine(1000, 500, 9000, 6000, kFineBottom, up, changes);
    const auto lines = dc.OfKind(RecordedPrimitive::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // At a change the line rises to 1700, halfway to the upper position, from one space before to
    // one space after. The whole pedal is one polyline, ends included.
    EXPECT_EQ(lines[0].points, (std::vector<DevicePoint>{{1000, 1600},
                                                         {1000, 1800},
                                                         {2500 - S, 1800},
                                                         {2500, 1700},
                                                         {2500 + S, 1800},
                                                         {6000, 1800},
                                                         {6000, 1600}}));
    // The clip is one unit larger than the drawing area on every side, so points on its edge stay
    // inside.
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Clip).at(0).clip.at(0), (DeviceRect{499, 1599, 9001, 1801}));

    dc.Clear();
    painter.DrawPedalBracket(1000, 500, 9000, 6000, kFineBottom, up);
    // The bracket has the pedal line's outline without notches, hence four points.
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Polyline).at(0).points,
              (std::vector<DevicePoint>{{1000, 1600}, {1000, 1800}, {6000, 1800}, {6000, 1600}}));
}

TEST_F(SpansTest, TremoloBeamsAfterTheFirstAreHalfThick)
{
    // With the last argument true the beams are stacked upwards from the position, with false
    // downwards.
    painter.DrawTremoloBeams(3, 2000, 0, 1000, 1000, 3000, kFineBottom, true);
    const auto beams = dc.OfKind(RecordedPrimitive::Polygon);
    const auto clips = dc.OfKind(RecordedPrimitive::Clip);
    ASSERT_EQ(beams.size(), 3u);
    // The first beam 187 above the position, full thickness (187 fine = 73 device);
    // the others 375 apart, half as thick and kept half a space inside the clip.
    const int first = painter.YOfFinePosition(kFineBottom + 187);
    EXPECT_EQ(beams[0].points[0].y, first);
    EXPECT_EQ(beams[0].points[3].y, painter.YOfFinePosition(kFineBottom));
    // The second beam's top lies at 187 + 375 = 562 and its lower edge 93, half of 187, below
    // that, at 469. Points 0 and 3 are the top and bottom corners of one end.
    EXPECT_EQ(beams[1].points[0].y, painter.YOfFinePosition(kFineBottom + 187 + 375));
    EXPECT_EQ(beams[1].points[3].y, painter.YOfFinePosition(kFineBottom + 187 + 375 - 93));
    EXPECT_EQ(clips[0].clip.at(0).left, 1000);
    // The first beam fills the clip from 1000; the later ones are held to 1100 and 2900.
    EXPECT_EQ(clips[1].clip.at(0).left, 1000 + S / 2);
    EXPECT_EQ(clips[2].clip.at(0).right, 3000 - S / 2);

    dc.Clear();
    painter.DrawTremoloBeams(2, 2000, 0, 1000, 1000, 3000, kFineBottom, false);
    const auto down = dc.OfKind(RecordedPrimitive::Polygon);
    // Stacked downwards, the second beam starts 375 below the position.
    EXPECT_EQ(down.at(1).points[0].y, painter.YOfFinePosition(kFineBottom - 375));
}

TEST_F(SpansTest, GlissandoAndTablatureFramePens)
{
    // The glissando has no colour argument and takes the colour on top of the text colour stack,
    // which this push makes recognisable.
    painter.PushTextColour(0x123456);
    painter.DrawGlissando(1000, kFineBottom, 3000, kFineBottom + 0x400, 0, 9000);
    const auto line = dc.OfKind(RecordedPrimitive::Polyline).at(0);
    EXPECT_EQ(line.pen.colour, 0x123456u);
    EXPECT_EQ(line.pen.width, 2);
    EXPECT_EQ(line.points, (std::vector<DevicePoint>{{1000, 1800}, {3000, 1400}}));
    // Must come before the final stack check, which expects every stack to be empty.
    painter.PopTextColours(1);

    dc.Clear();
    painter.DrawTabNoteFrame(1000, kFineBottom + 0x400, 2000, kFineBottom);
    const auto frame = dc.OfKind(RecordedPrimitive::Polyline).at(0);
    EXPECT_EQ(frame.pen.colour, 0x0000AAu);
    // Twice the thin line width of 91. The frame's pen colour is fixed and does not follow the
    // text colour stack.
    EXPECT_EQ(frame.pen.width, 182);
    EXPECT_EQ(frame.points.front(), (DevicePoint{1000, 1400}));
    EXPECT_EQ(frame.points[2], (DevicePoint{2000, 1800}));
    ExpectStacksRestored();
}

TEST_F(SpansTest, TempoMarkCharactersByNoteCode)
{
    struct Case {
        int code;
        std::vector<int> glyphs;
    };
    // From code 5 on, the flag glyph is kGlyphFlagFirst + code - 5, so code 9 uses the fifth flag.
    // Codes outside 2 to 9 must not index past these glyphs.
    const Case cases[] = {
        {2, {kGlyphWholeHead}},
        {3, {kGlyphMetronomeHalf}},
        {4, {kGlyphMetronomeQuarter}},
        {5, {kGlyphMetronomeQuarter, kGlyphFlagFirst}},
        {6, {kGlyphMetronomeQuarter, kGlyphFlagFirst + 1}},
        {7, {kGlyphMetronomeQuarter, kGlyphFlagFirst + 2}},
        {8, {kGlyphMetronomeQuarter, kGlyphFlagFirst + 3}},
        {9, {kGlyphMetronomeQuarter, kGlyphFlagFirst + 4}},
        // Unknown codes: a quarter note without flag.
        {1, {kGlyphMetronomeQuarter}},
        {10, {kGlyphMetronomeQuarter}},
        {-3, {kGlyphMetronomeQuarter}},
    };
    for (const Case& c : cases) {
        dc.Clear();
        painter.DrawTempoMark(1000, kFineBottom + 0xC00, c.code, 0, 96);
        EXPECT_EQ(dc.GlyphsDrawn(), c.glyphs) << "code " << c.code;
        // The spaces belong to the text: one before the equals sign and two after the number.
        EXPECT_EQ(Texts(dc), std::vector<std::string>{" = 96  "});
    }
    // Three quarters of the space: the music cell 150 x 480 / 75 = 960.
    const auto head = dc.OfKind(RecordedPrimitive::Glyphs).at(0);
    EXPECT_EQ(head.font.height, 960);
    const auto text = dc.OfKind(RecordedPrimitive::Text).at(0);
    EXPECT_EQ(text.font.face, "Times New Roman");
    EXPECT_TRUE(text.font.italic);
    // Gives 480, half the cell height of the music glyphs beside it.
    EXPECT_EQ(text.font.height, 150 * 240 / 75);
}

TEST_F(SpansTest, TempoMarkDotsFollowTheHead)
{
    painter.DrawTempoMark(1000, kFineBottom + 0xC00, 4, 2, 120);
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{kGlyphMetronomeQuarter, kGlyphDot, kGlyphDot}));
    const auto glyphs = dc.OfKind(RecordedPrimitive::Glyphs);
    // Recorder metrics: a quarter of the 960 cell wide, high and advancing (240).
    // The head's ink stands on y at x: drawn at (x - 0, y + 240 - 240).
    const int y = painter.YOfFinePosition(kFineBottom + 0xC00);
    EXPECT_EQ(glyphs[0].At(), (DevicePoint{1000, y}));
    EXPECT_LT(glyphs[0].At().x, glyphs[1].At().x);
    // Dots advance by one and a half dot widths, 360 units. The text follows the last dot, so more
    // dots push it to the right.
    EXPECT_EQ(glyphs[2].At().x - glyphs[1].At().x, 3 * 240 / 2);
    const auto text = dc.OfKind(RecordedPrimitive::Text).at(0);
    EXPECT_EQ(text.text, " = 120  ");
    EXPECT_GT(text.At().x, glyphs[2].At().x);
    EXPECT_EQ(text.At().y, y);
}

TEST_F(SpansTest, TabStemUpAndDownWithDots)
{
    const int lw = painter.LineWidth(); // 60
    // Below the staff: from a space under the bottom line down one and a half spaces.
    painter.DrawTabStem(1000, 5, 1, false);
    auto fills = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    // The stem spans x 970 to 1030 and y 2000 to 2300. Its right edge is the left edge plus lw,
    // which keeps the full width even when lw is odd and lw / 2 rounds down.
    EXPECT_EQ(fills[0].rect, (DeviceRect{1000 - lw / 2, kBottomY + S, 1000 - lw / 2 + lw, kBottomY + S + 3 * S / 2}));
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{kGlyphFlagSecond, kGlyphFilledHead, kGlyphDot}));
    auto glyphs = dc.OfKind(RecordedPrimitive::Glyphs);
    EXPECT_EQ(glyphs[0].font.height, (S / 2) * 480 / 75) << "half-size glyphs";
    const int left = 1000 - lw / 2;
    // 970 + 75 + 83 = 1128; the terms are divided one by one, and each rounds down.
    EXPECT_EQ(glyphs[2].At().x, left + 3 * S / 8 + 5 * S / 12);
    EXPECT_EQ(glyphs[2].At().y, kBottomY + S - S / 6 + (S / 2) / 3);

    // Above: shifted half a space right, from a space over the top line up.
    dc.Clear();
    painter.DrawTabStem(1000, 3, 2, true);
    fills = dc.OfKind(RecordedPrimitive::FillRect);
    const int upLeft = 1000 - lw / 2 + S / 2;
    // The left edge is 1000 - 30 + 100 = 1070, and the stem runs from 500 to 800. Code 3 gives a
    // hollow head without a flag, where code 5 above has a filled head and a flag.
    EXPECT_EQ(fills.at(0).rect, (DeviceRect{upLeft, kTopY - S - 3 * S / 2, upLeft + lw, kTopY - S}));
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{kGlyphHollowHead, kGlyphDot, kGlyphDot}));
    glyphs = dc.OfKind(RecordedPrimitive::Glyphs);
    EXPECT_EQ(glyphs[1].At().x, upLeft + 3 * S / 8 - 3 * S / 16);
    // The second dot is 3 * S / 8 = 75 units after the first: 1108 and 1183.
    EXPECT_EQ(glyphs[2].At().x, upLeft + 6 * S / 8 - 3 * S / 16);
    // Here the sixth of a space is rounded up, (200 + 5) / 6 = 34, while below the staff S / 6 is
    // rounded down to 33.
    EXPECT_EQ(glyphs[1].At().y, kTopY - S + (S + 5) / 6 + (S / 2) / 3);

    // Whole notes have no stem.
    dc.Clear();
    painter.DrawTabStem(1000, 2, 0, true);
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::FillRect).empty());
    EXPECT_EQ(dc.GlyphsDrawn(), std::vector<int>{kGlyphWholeHead});
}

TEST_F(SpansTest, StoredValuesOutsideTheGlyphTableDrawNothing)
{
    // The recorder is not cleared between calls, so the one check after the loop covers all of
    // them. Valid rehearsal numbers end at 9, and -1 and 2 lie outside the pedal values.
    for (int number : {-1, 10, 200}) {
        painter.DrawRehearsal(1000, kFineBottom, number);
        painter.DrawPedal(1000, kFineBottom, number < 0 ? -1 : 2);
    }
    EXPECT_TRUE(dc.GlyphsDrawn().empty());
    painter.DrawRehearsal(1000, kFineBottom, 9);
    painter.DrawPedal(1000, kFineBottom, 1);
    // The pedal glyph is found by subtracting the value from its base, while rehearsal numbers are
    // added to theirs.
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{kGlyphRehearsalNumberBase + 9, kGlyphPedalBase - 1}));
}

TEST_F(SpansTest, NothingWithoutADevice)
{
    // Detaches the recorder from the painter. The fixture still holds it, so its list can be read
    // afterwards to show that each of these calls returned without drawing.
    painter.EndDrawing();
    painter.DrawBracket(5000, 1000, 3000);
    painter.DrawBrace(5000, 1000, 3000);
    painter.DrawHairpin(1000, 0, 9000, 5000, true, kFineBottom, kFineBottom);
    painter.DrawTempoMark(1000, kFineBottom, 4, 1, 60);
    painter.DrawTabStem(1000, 5, 1, true);
    painter.DrawTabFretNumber(1000, kFineBottom, 3);
    painter.DrawPedalLine(1000, 0, 9000, 5000, kFineBottom, kFineBottom, {});
    EXPECT_TRUE(dc.Primitives().empty());
}

}  // namespace painter_spans_test
