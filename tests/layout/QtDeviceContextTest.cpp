// The QPainter device context, drawn off screen on an image with the music
// font of the machine. Skipped when the font package is not installed.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "layout/MusicFontDrawer.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/MusicGlyphs.h"
#include "layout/QtDeviceContext.h"
#include "layout/ScorePainter.h"
#include "support/QtGuiEnvironment.h"

namespace qt_device_context_test {

namespace {

[[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

struct Ink {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
    double CentreY() const { return (top + bottom) / 2.0; }
};

// The box of dark (or, with `red`, reddish) pixels inside the area.
Ink FindInk(const QImage& image, QRect area, bool red = false)
{
    Ink ink;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool hit = red ? (c.red() > 150 && c.green() < 100 && c.blue() < 100) : qGray(c.rgb()) < 128;
            if (!hit)
                continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

} // namespace

class QtDrawingTest : public ::testing::Test {
protected:
    // Staff space 20 pixels: the top line at y 100, the middle line at 140,
    // the bottom line at 180.
    static constexpr int kSpace = 20;
    static constexpr int kTop = 100;
    static constexpr int kMiddle = 140;

    static void SetUpTestSuite()
    {
        if (const auto file = CMusicGlyphShapes::FindFontFile())
            s_shapes = CMusicGlyphShapes::Load(*file);
    }
    static void TearDownTestSuite() { s_shapes.reset(); }

    void SetUp() override
    {
        if (!s_shapes)
            GTEST_SKIP() << "the music font (package lilypond-fonts) is not installed";
        image.fill(Qt::white);
        qpainter = std::make_unique<QPainter>(&image);
        dc = std::make_unique<CQtDeviceContext>(*qpainter, s_shapes);
        painter.SetScale(10.0);
        painter.Reset(kArrangeOneAtATime);
        painter.RegisterPageGeometry(&page, 8000, 4000, 0, 0, 0, 0, 0, 0, false);
        StaffRegistration staff;
        staff.staffObject = &page;
        staff.spaceAbove = 1000;
        staff.space = 200;
        staff.spaceBelow = 1000;
        painter.RegisterStaffGeometry(staff);
        painter.GetAverageStaffSpace();
        painter.BeginDrawing(dc.get(), false, false);
        painter.SelectStaffGeometry(&page);
        painter.PushStateColour(kStateFullStrength, -1);
    }

    void TearDown() override
    {
        if (!s_shapes)
            return;
        painter.PopColour(1);
        painter.EndDrawing();
        qpainter->end();
    }

    static std::shared_ptr<const CMusicGlyphShapes> s_shapes;
    QImage image{800, 300, QImage::Format_ARGB32};
    std::unique_ptr<QPainter> qpainter;
    std::unique_ptr<CQtDeviceContext> dc;
    CScorePainter painter{nullptr};
    int page = 0;
};

std::shared_ptr<const CMusicGlyphShapes> QtDrawingTest::s_shapes;

TEST_F(QtDrawingTest, EveryDrawnGlyphIndexHasAnOutline)
{
    for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
        const bool unused = glyph == 30 || (glyph >= 59 && glyph <= 66) || (glyph >= 78 && glyph <= 87);
        const MusicGlyphShape* shape = s_shapes->Shape(glyph);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->path.isEmpty(), unused) << "glyph " << glyph;
    }
    EXPECT_EQ(s_shapes->Shape(kGlyphCount), nullptr);
    EXPECT_EQ(s_shapes->Shape(-1), nullptr);
}

TEST_F(QtDrawingTest, HeadsRestsAndAccidentalsLandOnTheirStaffPositions)
{
    // A filled head on the middle line, about one space high.
    painter.DrawNote(1000, 4, 0x88004, false, 0);
    const Ink head = FindInk(image, {90, 100, 60, 100});
    ASSERT_FALSE(head.Empty());
    EXPECT_NEAR(head.CentreY(), kMiddle, 2.0);
    EXPECT_NEAR(head.bottom - head.top + 1, kSpace, 3);
    EXPECT_NEAR(head.left, 100 - painter.LineWidth() / 2, 2);

    // A sharp centred on the top line, ending at the x given.
    painter.DrawNoteAccidental(2000, 0x88008, 128);
    const Ink sharp = FindInk(image, {150, 40, 55, 120});
    ASSERT_FALSE(sharp.Empty());
    EXPECT_NEAR(sharp.CentreY(), kTop, 2.0);
    EXPECT_NEAR(sharp.right, 200, 2);

    // A whole rest hangs from the fourth line; a half rest sits on the middle line.
    painter.DrawRest(3000, 2, 0x88004);
    const Ink whole = FindInk(image, {290, 80, 40, 120});
    ASSERT_FALSE(whole.Empty());
    EXPECT_NEAR(whole.top, kMiddle - kSpace, 2);
    painter.DrawRest(4000, 3, 0x88004);
    const Ink half = FindInk(image, {390, 80, 40, 120});
    ASSERT_FALSE(half.Empty());
    EXPECT_NEAR(half.bottom, kMiddle, 2);

    // Common time centred on the middle line.
    painter.DrawTimeSignature(5000, 4, 0, false);
    const Ink common = FindInk(image, {470, 80, 60, 120});
    ASSERT_FALSE(common.Empty());
    EXPECT_NEAR(common.CentreY(), kMiddle, 2.0);
    EXPECT_NEAR((common.left + common.right) / 2.0, 500, 2.0);
}

TEST_F(QtDrawingTest, StaffLinesBarlinesAndTextInk)
{
    painter.DrawStaffLines(5, 0x88000, 0, 6000, false, false, false, false);
    for (int line = 0; line < 5; ++line) {
        const Ink ink = FindInk(image, {20, kTop + line * kSpace - 3, 10, 7});
        ASSERT_FALSE(ink.Empty()) << "line " << line;
        EXPECT_NEAR(ink.CentreY(), kTop + line * kSpace, 1.0);
    }
    painter.SetOriginX(7000);
    painter.DrawBarline(kBarlineFinal, false, false);
    const Ink thick = FindInk(image, {697, 120, 6, 10});
    EXPECT_FALSE(thick.Empty());

    painter.SetOriginX(1000);
    painter.DrawMeasureNumber(12);
    // Above the staff line (9 pixels thick at this scale).
    const Ink number = FindInk(image, {60, 40, 80, 54});
    ASSERT_FALSE(number.Empty());
    EXPECT_LE(number.bottom, kTop - kSpace / 2 + 1);
}

TEST_F(QtDrawingTest, GlyphsTakeTheTextColourAndMetricsScale)
{
    painter.PushStateColour(kStateGivenColour | kStateFullStrength, -1, 0x0000FF);
    painter.DrawClef(1, 200, 0x88002, false);
    painter.PopColour(1);
    const Ink clef = FindInk(image, {0, 0, 120, 300}, true);
    ASSERT_FALSE(clef.Empty());
    // The treble clef spans about seven spaces around its line.
    EXPECT_NEAR(clef.bottom - clef.top, 7 * kSpace, 2 * kSpace);

    painter.SetFontContext(dc.get(), 20, 20, 10.0);
    painter.SelectFontKind(kFontMusic);
    const GlyphMetrics wave = dc->MeasureGlyph(kGlyphTrillWave);
    EXPECT_GT(wave.advance, 0);
    const GlyphMetrics arpeggio = dc->MeasureGlyph(kGlyphArpeggioWave);
    EXPECT_GT(arpeggio.blackBoxHeight, 0);
    EXPECT_EQ(dc->MeasureGlyph(30).advance, 0); // an index that draws nothing
}

TEST_F(QtDrawingTest, TextFacesResolveToInstalledFonts)
{
    FontSpec spec{"Times New Roman", 40, 0, kFontWeightBold, true, false, false};
    const auto font = dc->CreateFont(spec);
    dc->SelectFont(font.get());
    const TextExtent extent = dc->MeasureText("Allegro");
    EXPECT_GT(extent.width, 40);
    EXPECT_NEAR(extent.height, 40, 4); // the cell height asked for
}

TEST_F(QtDrawingTest, AStyleHeightIsTheCharacterHeightNotTheCell)
{
    FontSpec cell{"Times New Roman", 40};
    FontSpec character = cell;
    character.characterHeight = true;
    const auto cellFont = dc->CreateFont(cell);
    const auto characterFont = dc->CreateFont(character);
    dc->SelectFont(cellFont.get());
    const TextExtent inCell = dc->MeasureText("Allegro");
    dc->SelectFont(characterFont.get());
    const TextExtent inCharacter = dc->MeasureText("Allegro");
    EXPECT_NEAR(inCell.height, 40, 4);
    // The cell holds the character height and the room above and below it.
    EXPECT_GT(inCharacter.height, 43);
    EXPECT_GT(inCharacter.width, inCell.width);
}

TEST_F(QtDrawingTest, TextGlyphMetricsMeasureTheInk)
{
    const auto font = dc->CreateFont(FontSpec{"Times New Roman", 60});
    dc->SelectFont(font.get());
    const GlyphMetrics dash = dc->MeasureGlyph('-');
    const GlyphMetrics brace = dc->MeasureGlyph('{');
    // A dash is a thin mark well below the top of the cell; a brace is tall.
    EXPECT_GT(dash.blackBoxHeight, 0);
    EXPECT_LT(dash.blackBoxHeight, 10);
    EXPECT_LT(dash.originY, 30);
    EXPECT_GT(dash.originY, dash.blackBoxHeight);
    EXPECT_GT(brace.blackBoxHeight, 40);
    EXPECT_GT(brace.originY, dash.originY);
}

TEST_F(QtDrawingTest, MeasureRepeatSignIsCentredOnItsPoint)
{
    EXPECT_EQ(CMusicFontDrawer::FontCodeGlyph('\x8B'), kGlyphMeasureRepeat);
    // A drawer of its own at a space of 16 pixels, as a MIDI view sets it up.
    CMusicFontDrawer drawer;
    drawer.SetFontContext(dc.get(), 16, 16, 1.0);
    drawer.DrawMeasureRepeatSign(400, 150);
    const Ink ink = FindInk(image, {300, 60, 200, 180});
    ASSERT_FALSE(ink.Empty());
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 400, 2.0);
    EXPECT_NEAR(ink.CentreY(), 150, 2.0);
    // Two spaces high, the slash through the centre.
    EXPECT_NEAR(ink.bottom - ink.top + 1, 32, 3);
    EXPECT_LT(qGray(image.pixel(400, 150)), 128);
    // The dots left of the slash's top and right of its foot stay apart from it.
    EXPECT_GE(qGray(image.pixel(400 - 14, 150 - 16)), 128);
}

}  // namespace qt_device_context_test
