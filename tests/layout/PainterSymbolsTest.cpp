// The music-font symbols of the score painter, checked on the recorder:
// which glyph, where, in which font and alignment.
// The fixture staff: space 200, top line at y 1000, scale 100.

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "layout/LayoutSettings.h"
#include "layout/MusicGlyphs.h"
#include "layout/paint/ChunkPaint.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/TimeSignature.h"
#include "score/Measure.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TablatureFixture.h"
#include "settings/PropertiesOwner.h"

namespace {

// Device units per staff space. The five lines therefore lie at y 1000, 1200, 1400, 1600 and 1800,
// and the expectations below are written in fractions of S wherever the painter scales with the
// staff.
constexpr int S = 200;
constexpr int kTop = 1000;
// The middle line is position word 0x88004. A step of 1 is half a space and counts upwards while y
// grows downwards: 0x88000 is the bottom line at 1800, 0x88005 lies at 1300 and 0x88008 is the top
// line at 1000. Fine positions are the same word shifted left by 8, with 256 parts to a step.
constexpr int kMiddle = 1400;

// One recorded glyph run: the codes drawn together, their reference point and the alignment that
// tells which side of the run the point marks. The cases fill it by position, so the order of the
// fields matters. The font is not part of it; tests that care about the font look at the primitive
// itself.
struct GlyphAt {
    std::vector<int> glyphs;
    DevicePoint at;
    unsigned align;
    bool operator==(const GlyphAt&) const = default;
};

// GoogleTest prints failed comparisons through this operator. It has to stand in the namespace of
// GlyphAt, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const GlyphAt& g)
{
    out << "{";
    for (int glyph : g.glyphs)
        out << glyph << " ";
    return out << "at " << g.at.x << "," << g.at.y << " align " << g.align << "}";
}

// Keeps the order of the recording, so comparing whole vectors also checks the drawing order.
// Texts, rectangles and polygons are filtered out and need their own check through OfKind.
std::vector<GlyphAt> Glyphs(const CRecordingDeviceContext& dc)
{
    std::vector<GlyphAt> found;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Glyphs))
        found.push_back({p.glyphs, p.At(), p.align});
    return found;
}

} // namespace

class SymbolTest : public PainterTest {
protected:
    // Leaves a staff and a running paint behind, so a test can call the Draw routines at once.
    // Tests that begin a paint again also select the staff again.
    void SetUp() override
    {
        OneStaff();
        Begin();
    }
};

// Each code is drawn at note size and then at grace size from the same point. The alignment is to
// the right, so the accidental ends at x 500 and grows leftwards.
TEST_F(SymbolTest, AccidentalCodesSelectTheirGlyphs)
{
    struct Case {
        // Adding 4 to a code picks the next glyph number at note size: 128 gives 31 and 132 gives
        // 32. The small glyphs don't follow that pattern, hence a column of their own.
        int code;
        int glyph;
        int smallGlyph;
    } cases[] = {
        {8, 39, 99},   {12, 40, 104},  {32, 35, 97},   {36, 36, 102}, {48, 37, 98},
        {52, 38, 103}, {128, 31, 95}, {132, 32, 100}, {192, 33, 96}, {196, 34, 101},
    };
    for (const Case& c : cases) {
        // The recorder accumulates, so each case starts from an empty one.
        dc.Clear();
        painter.DrawNoteAccidental(500, 0x88004, c.code);
        painter.DrawGraceAccidental(500, 0x88004, c.code);
        EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{{{c.glyph}, {500, kMiddle}, kAlignBaselineRight},
                                                    {{c.smallGlyph}, {500, kMiddle}, kAlignBaselineRight}}))
            << "code " << c.code;
    }
    dc.Clear();
    // Codes without a row in the table draw nothing: 4 and 64 count only together with other bits,
    // as in 132 and 192, and 200 mixes the codes 192 and 8.
    for (int code : {0, 4, 64, 200})
        painter.DrawNoteAccidental(500, 0x88004, code);
    EXPECT_TRUE(dc.Primitives().empty());
}

// A denominator of 0 asks for a symbol: numerator 2 gives alla breve, 3 and 4 both give common
// time. Any other pair here becomes two digit runs whose glyph codes are the digits themselves, so
// 12/8 is the run {1, 2} above the run {8}, two spaces apart.
TEST_F(SymbolTest, TimeSignaturesDrawSymbolsOrDigitRuns)
{
    struct Case {
        int numerator;
        int denominator;
        // The small form is built with a space of 100. For 3/4 the numerator lands at 1000 - 100 -
        // 200 = 700 and the denominator at 900, so the lower digit stays half a staff space clear
        // of the top line.
        bool small;
        std::vector<GlyphAt> expected;
    } cases[] = {
        {2, 0, false, {{{kGlyphAllaBreve}, {0, kMiddle + S}, kAlignBaselineCentre}}},
        {4, 0, false, {{{kGlyphCommonTime}, {0, kMiddle}, kAlignBaselineCentre}}},
        {3, 0, false, {{{kGlyphCommonTime}, {0, kMiddle}, kAlignBaselineCentre}}},
        {12, 8, false,
         {{{1, 2}, {0, kMiddle}, kAlignBaselineCentre}, {{8}, {0, kMiddle + 2 * S}, kAlignBaselineCentre}}},
        // Small: half the space, above the staff.
        {3, 4, true,
         {{{3}, {0, kTop - 100 - S}, kAlignBaselineCentre}, {{4}, {0, kTop - S - 100 + 200}, kAlignBaselineCentre}}},
    };
    for (const Case& c : cases) {
        dc.Clear();
        painter.DrawTimeSignature(0, c.numerator, c.denominator, c.small);
        EXPECT_EQ(Glyphs(dc), c.expected) << c.numerator << "/" << c.denominator;
    }
}

TEST_F(SymbolTest, RestsSitByDurationCode)
{
    // Indexed by the duration code, with entry 0 unused. Positive values move the glyph down from
    // the middle line: code 2 sits a space higher at 1200, code 9 two spaces lower at 1800.
    const int offsets[] = {0, 0, -S, 0, S + S / 2, S, S + S / 2, S + S / 2, S + S / 2, 2 * S};
    for (int code = 1; code <= 9; ++code) {
        dc.Clear();
        painter.DrawRest(300, code, 0x88004);
        // The rest glyphs follow each other in the order of the codes, from 43 for code 1 to 51
        // for code 9.
        EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{{{42 + code}, {300, kMiddle + offsets[code]}, kAlignBaselineLeft}}))
            << "code " << code;
    }
    // Outside the staff, at half size: a quarter rest above with one dot.
    dc.Clear();
    painter.DrawRestOutside(300, 4, 1, true);
    // Reference height of the outside rest, 700. The quarter rest's usual drop of one and a half
    // spaces is halved with the size, from 300 to 150, so its glyph lands at 850.
    const int y = kTop - S / 2 - S;
    EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{{{46}, {400, y + 150}, kAlignBaselineLeft},
                                                {{kGlyphDot}, {400 + 150, y + 33}, kAlignBaselineCentre}}));
    // The last primitive is the dot, so this shows that the dot too uses the half-size font: 100 *
    // 480 / 75 = 640 instead of 1280.
    EXPECT_EQ(dc.Primitives().back().font.height, 100 * 480 / 75);
}

TEST_F(SymbolTest, NoteHeadsByDurationShapeAndSide)
{
    // The stem line is centred on the note's x, so at width 60 and x 1000 it covers 970 to 1030.
    // The heads are placed against these two edges.
    const int lw = painter.LineWidth(); // 60
    // The baseline of a head lies below its position by half a space, rounded up, plus one unit:
    // 1400 + 100 + 1 = 1501.
    const int headY = kMiddle + (S + 1) / 2 + 1;
    struct Case {
        int code;
        // A head that isn't on the right starts at the stem's left edge, 970. With this flag it is
        // right-aligned and ends at the right edge, 1030. Either way it overlaps the full width of
        // the stem line, so no gap shows.
        bool right;
        // Shape 0 takes the head from the duration code. Shape 3 replaces the glyph of a quarter
        // by 141 and leaves its place unchanged.
        int shape;
        // Whole notes and breves have no stem and are shifted by a quarter space: the whole head
        // starts at 970 + 60 - 50 = 980, the breve ends at 970 + 60 + 50 = 1080 and is also 50
        // lower.
        GlyphAt expected;
    } cases[] = {
        {4, false, 0, {{kGlyphFilledHead}, {1000 - lw / 2, headY}, kAlignBaselineLeft}},
        {3, false, 0, {{kGlyphHollowHead}, {1000 - lw / 2, headY}, kAlignBaselineLeft}},
        {5, true, 0, {{kGlyphFilledHead}, {1000 - lw / 2 + lw, headY}, kAlignBaselineRight}},
        {4, false, 3, {{141}, {1000 - lw / 2, headY}, kAlignBaselineLeft}},
        {2, false, 0, {{kGlyphWholeHead}, {1000 - lw / 2 + lw - S / 4, headY}, kAlignBaselineLeft}},
        {1, true, 0, {{kGlyphBreveHead}, {1000 - lw / 2 + lw + S / 4, headY + (S + 2) / 4}, kAlignBaselineRight}},
    };
    for (const Case& c : cases) {
        dc.Clear();
        painter.DrawNote(1000, c.code, 0x88004, c.right, c.shape);
        EXPECT_EQ(Glyphs(dc), std::vector<GlyphAt>{c.expected}) << "code " << c.code;
    }
}

// The stem length is signed and counted in 1/256 steps, positive for up. 7 * 256 is seven steps of
// 100 units, or three and a half spaces.
TEST_F(SymbolTest, StemsRunFromTheNoteToTheTipWithFlags)
{
    const int lw = painter.LineWidth();
    // An eighth, stem up 3.5 spaces from the middle line.
    painter.DrawStem(1000, 5, 0x88004, 0x88004, 7 * 256, false, 0, false);
    // 1400 - 700 = 700. The stem rectangle runs from here to the note, so its top stays smaller
    // than its bottom. The flag's baseline is three spaces below the tip, at 1300.
    const int tip = kMiddle - 7 * S / 2;
    auto rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect, (DeviceRect{1000 - lw / 2, tip, 1000 - lw / 2 + lw, kMiddle}));
    EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{{{kGlyphFlagFirst}, {1000 - lw / 2, tip + 3 * S}, kAlignBaselineLeft}}));

    // A sixteenth, stem down, with two tremolo strokes drawn below the tip.
    dc.Clear();
    painter.DrawStem(1000, 6, 0x88004, 0x88004, -7 * 256, false, 2, false);
    // 1400 + 700 = 2100. The flag of a downward stem is the glyph after the upward one and is
    // aligned by its bottom. The tremolo is centred on the note's x, 1000, not on the stem's left
    // edge where the flag starts.
    const int downTip = kMiddle + 7 * S / 2;
    EXPECT_EQ(Glyphs(dc),
              (std::vector<GlyphAt>{{{kGlyphFlagSecond + 1}, {1000 - lw / 2, downTip + 3 * S}, kAlignBottomLeft},
                                    {{kGlyphTremoloBase + 2}, {1000, downTip + S / 2 + 2 * S}, kAlignBottomCentre}}));

    // Whole notes have no stem; grace flags come from their own set.
    dc.Clear();
    painter.DrawStem(1000, 2, 0x88004, 0x88004, 7 * 256, false, 0, false);
    EXPECT_TRUE(dc.Primitives().empty());
    // The stroke count of 1 passed here adds no tremolo glyph to the grace stem: the flag is the
    // only glyph recorded.
    painter.DrawStem(1000, 7, 0x88004, 0x88004, 7 * 256, true, 1, false);
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{kGlyphGraceFlag3First}));
}

TEST_F(SymbolTest, AChordsStemRunsThroughEveryHead)
{
    // Heads on the bottom and the middle line; the tip is 3.5 spaces beyond
    // the head nearest to it, the line reaches back to the far head.
    const int lw = painter.LineWidth();
    const int bottomLine = kTop + 4 * S;
    struct Case {
        int length;
        DeviceRect line;
    };
    // Stem up, the near head is the middle line: the tip is at 1400 - 700 = 700 and the line goes
    // down to 1800. Stem down, the near head is the bottom line: the tip is at 1800 + 700 = 2500
    // and the line goes up to 1400.
    const Case cases[] = {
        {7 * 256, {1000 - lw / 2, kMiddle - 7 * S / 2, 1000 - lw / 2 + lw, bottomLine}},
        {-7 * 256, {1000 - lw / 2, kMiddle, 1000 - lw / 2 + lw, bottomLine + 7 * S / 2}},
    };
    for (const Case& c : cases) {
        dc.Clear();
        painter.DrawStem(1000, 4, 0x88000, 0x88004, c.length, false, 0, false);
        auto rects = dc.OfKind(RecordedPrimitive::FillRect);
        // Code 4 carries no flag, and the two heads share one line rather than getting a rectangle
        // each. The size has to hold before the element is read.
        ASSERT_EQ(rects.size(), 1u) << c.length;
        EXPECT_EQ(rects[0].rect, c.line) << c.length;
    }
}

TEST_F(SymbolTest, ArticulationsStackAwayFromTheNotes)
{
    // Staccato below, fermata above, the turn-like ornament 5 above with a sharp over it.
    std::vector<uint8_t> record(15, 0);
    record[0] = 1;
    record[5] = 0x80;
    record[13] = 128;
    // The two words are where stacking starts: 0x88009 is one step above the top line, 0x87FFF one
    // step below the bottom line.
    painter.DrawArticulations(0, 0x88009, 0x87FFF, record, -1);
    // Expectations are converted by the painter itself, so this test is about the stacking in
    // steps and not about the conversion to device units.
    const auto y = [&](int32_t word) { return painter.YOfPosition(word); };
    EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{
                              {{52}, {0, y(0x87FFF)}, kAlignBaselineCentre},
                              // raised to one and a half spaces above the staff
                              {{57}, {0, y(0x8800B)}, kAlignBaselineCentre},
                              {{kGlyphSmallSharp}, {0, y(0x8800E)}, kAlignBaselineCentre},
                              {{kGlyphFermataAbove}, {0, y(0x88010)}, kAlignBaselineCentre},
                          }));

    // sf and sfz together, below the notes; a short record reads as zeros.
    dc.Clear();
    // Byte 9 holds a bit per accent text, so 3 asks for both. Each text moves two steps, one
    // space, further down: 0x87FFD and then 0x87FFB, with the baseline another half space lower.
    const uint8_t accents[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    painter.DrawArticulations(0, 0x88009, 0x87FFF, accents, 0);
    auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "sf");
    EXPECT_EQ(texts[0].At().y, y(0x87FFD) + S / 2);
    EXPECT_EQ(texts[1].text, "sfz");
    EXPECT_EQ(texts[1].At().y, y(0x87FFB) + S / 2);
}

TEST_F(SymbolTest, ClefsWithOctaveDigits)
{
    painter.DrawClef(6, 0, 0x88002, false);
    const int y = painter.YOfPosition(0x88002);
    EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{{{kGlyphClefKind1}, {0, y}, kAlignBaselineLeft}}));
    auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "8");
    // The digit of clef 6 stands above: half a space to the right and three spaces up from the
    // clef's position.
    EXPECT_EQ(texts[0].At(), (DevicePoint{S / 2, y - 3 * S}));
    EXPECT_EQ(texts[0].font.face, "Times New Roman");
    EXPECT_EQ(texts[0].font.weight, kFontWeightBold);

    dc.Clear();
    painter.DrawClef(9, 0, 0x88006, true);
    // The small clef shrinks the offsets of its digit along with the glyph, to three quarters of a
    // space, 150. Clef 9 has its digit below, at x 300 and 450 under the position.
    const int d = 3 * S / 4;
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{kGlyphClefKind2 + kGlyphSmallClefOffset}));
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text)[0].At(), (DevicePoint{2 * d, painter.YOfPosition(0x88006) + 3 * d}));

    dc.Clear();
    painter.DrawClef(11, 0, 0x88006, false); // the tablature letters
    EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).size(), 3u);
    painter.DrawClef(10, 0, 0x88004, false);
    // The recorder still holds the tablature letters, but those are texts, so the last glyph run
    // is clef 10. It starts one space to the right of the x passed in.
    EXPECT_EQ(Glyphs(dc).back(), (GlyphAt{{kGlyphClefKind10}, {S, kMiddle}, kAlignBaselineLeft}));
}

TEST_F(SymbolTest, KeySignaturesDrawNaturalsThenAccidentals)
{
    // Three sharps after five: two naturals, then three sharps.
    const int32_t naturals[] = {0x88001, 0x88005};
    const int32_t sharps[] = {0x88008, 0x88005, 0x88009};
    // 128 is the same code that selects glyph 31 as a note's accidental; 39 is the glyph of code
    // 8. The position lists are drawn in the order given.
    painter.DrawKeySignature(0, 128, naturals, sharps);
    std::vector<int> xs;
    for (const GlyphAt& g : Glyphs(dc))
        xs.push_back(g.at.x);
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>{39, 39, 31, 31, 31}));
    // Half a space of margin and then one space per sign, with no extra gap where the sharps
    // begin: 100, 300, 500, 700, 900.
    EXPECT_EQ(xs, (std::vector<int>{S / 2, S / 2 + S, S / 2 + 2 * S, S / 2 + 3 * S, S / 2 + 4 * S}));
    EXPECT_EQ(Glyphs(dc)[2].at.y, kTop);
}

TEST_F(SymbolTest, VoltasNumberTheirEndings)
{
    // The endings are a bit set: 5 has bits 0 and 2 set, which read as endings 1 and 3. The 9 is
    // the thickness of the bracket lines.
    painter.DrawVoltaStart(100, 5, 9);
    auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, " 1. 3.");
    EXPECT_EQ(texts[0].At(), (DevicePoint{100, kTop - 2 * S}));
    EXPECT_EQ(texts[0].align, kAlignBaselineLeft);
    EXPECT_EQ(texts[0].font.face, "Arial");
    EXPECT_EQ(texts[0].font.height, S * 168 / 75);
    // 1000 - 850 = 150. The vertical hook goes down from here to 950, a quarter space above the
    // staff, and the horizontal line runs four spaces to the right.
    const int hookTop = kTop - 17 * S / 4;
    auto rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect, (DeviceRect{100, hookTop, 109, kTop - S / 4}));
    EXPECT_EQ(rects[1].rect, (DeviceRect{100, hookTop, 100 + 4 * S, hookTop + 9}));

    dc.Clear();
    painter.SetOriginX(1000);
    // The closing side is measured leftwards from the origin, so at origin 1000 the hook stands at
    // 818 and its line starts two spaces before it, at 418.
    painter.DrawVoltas(false, false, 0, true); // no endings: only the closing hook
    rects = dc.OfKind(RecordedPrimitive::FillRect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect.left, 1000 - 182);
    EXPECT_EQ(rects[1].rect.left, 1000 - 182 - 2 * S);
    EXPECT_TRUE(dc.OfKind(RecordedPrimitive::Text).empty());
}

TEST_F(SymbolTest, TextFontsComeFromTheDocumentOrFallBack)
{
    painter.DrawDynamic(0, 0x88004 << 8, 8);
    auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "f");
    // Without a document the built-in font applies, 200 * 160 / 75 = 426 high after truncation.
    EXPECT_EQ(texts[0].font, (FontSpec{"Times New Roman", S * 160 / 75, 0, kFontWeightBold, true, false, false}));

    IPropertiesOwner document;
    document.BeginPrefSet(false);
    // 8268 names the face, 8269 decides on bold, 8270 and 8271 set the two flags after the weight,
    // and 8272 is a size in percent.
    document.DefineString(8268, false, "Liberation Serif", false);
    document.DefineBool(8269, false, false);
    document.DefineBool(8270, false, true);
    document.DefineBool(8271, false, true);
    document.DefineInt(8272, false, 150);
    painter.SetDocument(&document);
    painter.BeginDrawing(&dc, false, false); // fonts are made anew per paint
    painter.SelectStaffGeometry(&staffMarkers[0]);
    dc.Clear();
    painter.DrawDynamicString(0, 0x88004 << 8, "molto f");
    texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 1u);
    // The order of the integer divisions shows in the height: 200 * 200 / 75 gives 533, and 150
    // percent of it gives 799. Scaling first and dividing once would give 800.
    EXPECT_EQ(texts[0].font,
              (FontSpec{"Liberation Serif", 150 * (S * 200 / 75) / 100, 0, kFontWeightNormal, true, true, false}));
    EXPECT_EQ(texts[0].At().y, kMiddle + S / 2);
    // The document is a local object and the painter belongs to the fixture, so the pointer is
    // taken back before the document goes out of scope.
    painter.SetDocument(nullptr);
}

// Two rests of different codes share one music font of height 1280. The count runs on through the
// test, so the change to a space of 150 makes it 2, with a height of 960.
TEST_F(SymbolTest, FontsAreMadeOncePerFontContext)
{
    painter.DrawRest(0, 4, 0x88004);
    painter.DrawRest(500, 5, 0x88004);
    EXPECT_EQ(dc.FontsCreated(), 1);
    EXPECT_EQ(painter.FontHeight(kFontMusic), S * 480 / 75);
    // A staff of another size makes the font again.
    painter.RegisterStaffGeometry(Staff(1, 500, 150, 500));
    painter.SelectStaffGeometry(&staffMarkers[1]);
    painter.DrawRest(0, 4, 0x88004);
    EXPECT_EQ(dc.FontsCreated(), 2);
    EXPECT_EQ(dc.Primitives().back().font.height, 150 * 480 / 75);
}

TEST_F(SymbolTest, JumpsDrawTextsAndSigns)
{
    const int fine = 0x88004 << 8;
    struct Case {
        int kind;
        // Null marks a kind without text; align and x are then not looked at. Kind 10 has neither
        // text nor glyph and draws nothing.
        const char* text;
        unsigned align;
        int x;
        std::vector<int> glyphs;
    } cases[] = {
        {1, "d.c. al coda", kAlignBaselineRight, S, {}},
        {5, "Fine", kAlignBaselineRight, S, {}},
        {11, "D.C.", kAlignBaselineCentre, 0, {}},
        {12, "D.S.", kAlignBaselineCentre, 0, {}},
        {6, nullptr, 0, 0, {kGlyphSegno}},
        {8, nullptr, 0, 0, {kGlyphCoda}},
        {9, "To Coda", kAlignBaselineRight, 0, {kGlyphRunSpace, kGlyphCoda}},
        {10, nullptr, 0, 0, {}},
    };
    for (const Case& c : cases) {
        dc.Clear();
        painter.DrawJump(0, fine, c.kind);
        auto texts = dc.OfKind(RecordedPrimitive::Text);
        if (c.text) {
            ASSERT_EQ(texts.size(), 1u) << "kind " << c.kind;
            EXPECT_EQ(texts[0].text, c.text);
            EXPECT_EQ(texts[0].align, c.align);
            EXPECT_EQ(texts[0].At().x, c.x);
        } else {
            EXPECT_TRUE(texts.empty()) << "kind " << c.kind;
        }
        EXPECT_EQ(dc.GlyphsDrawn(), c.glyphs) << "kind " << c.kind;
    }
    // The signs use the larger sign font.
    painter.DrawJump(0, fine, 8);
    // 200 * 576 / 75 = 1536, against 1280 for the ordinary music font.
    EXPECT_EQ(dc.Primitives().back().font.height, S * 576 / 75);
}

TEST_F(SymbolTest, ArpeggiosTileTheSpanAndSkipAGlyphWithoutHeight)
{
    // The second staff gives the arpeggio a lower end on another staff: its middle line is at 3200
    // + 400 = 3600.
    painter.RegisterStaffGeometry(Staff(1, 400, 200, 400)); // top line at 3200
    // A wave glyph 100 high divides the span of 2600 evenly, which keeps the expected heights free
    // of rounding.
    dc.SetGlyphMetrics(kGlyphArpeggioWave, GlyphMetrics{50, 100, 0, 100, 50});
    painter.DrawArpeggio(0, &staffMarkers[0], 0x88008 << 8, &staffMarkers[1], 0x88004 << 8, true);
    // From 1000 to 3600: a whole number of glyphs, so g = 50.
    std::vector<int> ys;
    for (const GlyphAt& g : Glyphs(dc))
        ys.push_back(g.at.y);
    std::vector<int> expected;
    // The tiling starts at the bottom and goes up. It includes the tile at y 1000, which makes 27
    // glyphs, with baselines from 3650 up to 1050.
    for (int y = 3600; y >= 1000 - 50; y -= 100)
        expected.push_back(y + 50);
    EXPECT_EQ(ys, expected);
    auto polygons = dc.OfKind(RecordedPrimitive::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points, (std::vector<DevicePoint>{{0, 3644}, {-50, 3644}, {-25, 3700}}));
    EXPECT_EQ(painter.GetCurrentObject(), &staffMarkers[0]); // the selection is restored

    dc.Clear();
    // Empty metrics mean a step of zero. Tiling with it would never reach the end of the span, so
    // both wave routines have to draw nothing.
    dc.SetGlyphMetrics(kGlyphArpeggioWave, GlyphMetrics{});
    dc.SetGlyphMetrics(kGlyphTrillWave, GlyphMetrics{});
    painter.DrawArpeggio(0, &staffMarkers[0], 0x88008 << 8, &staffMarkers[1], 0x88004 << 8, true);
    painter.DrawTrillWave(0, 0, 1000);
    EXPECT_TRUE(dc.Primitives().empty());

    dc.SetGlyphMetrics(kGlyphTrillWave, GlyphMetrics{40, 10, 0, 10, 40});
    painter.DrawTrillWave(0, 0, 100);
    // With a width of 40 the waves start at 0, 40 and 80. The last one begins inside the span of
    // 100 and may run past its end.
    EXPECT_EQ(dc.GlyphsDrawn(), (std::vector<int>(3, kGlyphTrillWave)));
}

TEST_F(SymbolTest, MultiRestsAndMeasureNumbers)
{
    painter.DrawMultiRest(600, 12);
    EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{{{kGlyphMultiRest}, {600, kMiddle + S / 4 + S / 2}, kAlignBaselineCentre}}));
    auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "12");
    EXPECT_EQ(texts[0].At(), (DevicePoint{600, kTop - S / 2}));

    dc.Clear();
    painter.SetOriginX(700);
    // Number 0 stands for no number and leaves the recorder empty. The x of a drawn number is the
    // origin set before, not an argument.
    painter.DrawMeasureNumber(0);
    EXPECT_TRUE(dc.Primitives().empty());
    painter.DrawMeasureNumber(17);
    texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "17");
    EXPECT_EQ(texts[0].At(), (DevicePoint{700, kTop - S / 2}));
    EXPECT_EQ(texts[0].font.face, "Arial");
}

TEST_F(SymbolTest, MarksAtFinePositions)
{
    // The fraction 255/256 of a step comes out as a full 100 units after rounding, so y is 1300.
    const int fine = (0x88004 << 8) | 255; // one step above the middle line
    painter.DrawBreath(0, fine);
    painter.DrawPedal(0, fine, 1);
    painter.DrawRehearsal(0, fine, 3);
    // Letters and numbers are two glyph sets for the same mark: index 3 changes from 108 to 132
    // while its place stays the same.
    painter.SetRehearsalLetters(true);
    painter.DrawRehearsal(0, fine, 3);
    const int y = kMiddle - 100;
    EXPECT_EQ(Glyphs(dc), (std::vector<GlyphAt>{{{kGlyphBreathMark}, {0, y}, kAlignBaselineLeft},
                                                {{115}, {0, y + S}, kAlignBaselineLeft},
                                                {{108}, {0, y + S}, kAlignBaselineLeft},
                                                {{132}, {0, y + S}, kAlignBaselineLeft}}));
    dc.Clear();
    painter.DrawTempo(0, fine, 5);
    // Index 10 has no tempo word. It adds no text, so the expression is the second one recorded.
    painter.DrawTempo(0, fine, 10);
    painter.DrawExpression(0, fine, "dolce");
    auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Allegro");
    EXPECT_EQ(texts[1].text, "dolce");
}

TEST_F(SymbolTest, NothingIsDrawnWithoutADevice)
{
    // Ending the paint takes the device away. The calls below cover glyph, text, line and tiling
    // routines, each of which has to return without touching the recorder.
    painter.EndDrawing();
    painter.DrawRest(0, 4, 0x88004);
    painter.DrawNote(0, 4, 0x88004, false, 0);
    painter.DrawTimeSignature(0, 4, 4, false);
    painter.DrawJump(0, 0x88004 << 8, 9);
    painter.DrawStaffLines(5, 0x88000, 0, 1000, true, true, false, true);
    painter.DrawBarline(kBarlineRepeatBoth, false, false);
    painter.DrawLedgerLines(0, 0x7FF0, 0x8000, 0x7FF0, 0x8000, 0, 0x8000, 0x8008);
    painter.DrawTrillWave(0, 0, 1000);
    EXPECT_TRUE(dc.Primitives().empty());
}

// A rest on tablature shows the rhythm outside the lines only with "Print note
// values" (preference 72); without it only on screen, when hidden symbols show.
// The time signature of a line that starts with tablature does the same.
TEST_F(SymbolTest, TablatureRestsAndTimeSignaturesFollowThePrintNoteValuesPreference)
{
    // The pool outlives the score: the rest's geometry item lives in it.
    CChunkItem::Pool pool;
    CTablatureFixture score;
    score.MakeTablature(0, 6);
    IPropertiesOwner settings;
    // The painter reads this preference through the score's settings, so changing it in the loop
    // is enough to affect the next paint.
    settings.BeginPrefSet(false);
    settings.DefineBool(layout_settings::kPrintNoteValues, false, true);
    score.doc.SetApplicationSettings(&settings);
    CMeasure* measure = score.Measure(0, 0);
    CRestChunk* rest = score.AddRest(score.AddColumn(measure, 4000), 0, 4);
    ASSERT_NE(rest, nullptr);
    ASSERT_TRUE(measure->IsTablature());
    std::vector<int32_t> items;
    rest->CreateDisplayItems(pool, items, CChunkFrame{3000, 5000});
    ASSERT_EQ(items.size(), 1u);
    CTimeSignatureChunk* signature = score.part->GetSystemManager().GetSystem(0)->SetTimeSignatureUndoable(nullptr, 3, 4);
    ASSERT_NE(signature, nullptr);
    CChunkRect restRect, signatureRect;
    restRect.Set(rest, 300, 0x88008, 500, 0x88000, 400);
    signatureRect.Set(signature, 300, 0x88008, 500, 0x88000, 400);
    struct Case {
        bool printValues;
        bool output;
        // Value 8 is the display flag for hidden symbols. It helps only while the preference is
        // off and the paint goes to the screen; on output the same flag draws nothing.
        uint32_t flags;
        bool drawn;
    } cases[] = {
        {true, false, 0, true},   {true, true, 0, true},   {false, false, 0, false},
        {false, false, 8, true},  {false, true, 8, false},
    };
    for (const Case& c : cases) {
        settings.SetPrefBool(layout_settings::kPrintNoteValues, c.printValues);
        // The two symbols have different classes, so the first pair spells out the base pointer
        // type and the second follows it.
        for (const auto& [chunk, rect] : {std::pair<CChunk*, CChunkRect*>{rest, &restRect}, {signature, &signatureRect}}) {
            painter.EndDrawing();
            // Screen or output is fixed when a paint begins, so each case needs a new one, and the
            // staff has to be selected again.
            painter.BeginDrawing(&dc, false, c.output);
            painter.SelectStaffGeometry(&staffMarkers[0]);
            dc.Clear();
            PaintChunkItem(painter, *chunk, *rect, c.flags, 0);
            EXPECT_EQ(!Glyphs(dc).empty(), c.drawn) << chunk->GetTag() << " " << c.printValues << c.output << c.flags;
        }
    }
    // The settings were declared after the score and are destroyed first, so the score lets go of
    // them here.
    score.doc.SetApplicationSettings(nullptr);
}
