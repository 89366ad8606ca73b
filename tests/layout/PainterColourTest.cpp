// Colours by symbol state, the colour table from the settings, and the
// painter's state stacks.

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include <set>

#include "score/edit/ScoreDocModel.h"
#include "settings/PropertiesOwner.h"

// The flags have a fixed order, and the first one set picks the colour; the voice counts only when
// none of the overriding flags is set. Without full strength some colours are mixed with the page:
// black at a third gives 255 - 255 / 3 = 0xAA in each channel, and 0xCC becomes 255 - 51 / 3 =
// 0xEE. The slur case passes the full-strength flag, so it expects the table colour itself.
TEST_F(PainterTest, StateColoursFollowTheFirstMatchingFlag)
{
    // Defaults: black symbols on a white page, voices black, red, green, blue.
    struct Case {
        const char* name;
        int voice;
        uint32_t flags;
        COLORREF given;
        COLORREF expected;
    } cases[] = {
        {"plain symbol fades to a third", -1, 0, 0, 0xAAAAAA},
        {"full strength", -1, kStateFullStrength, 0, 0x000000},
        {"black wins over everything", 1, kStateBlack | kStateSelected | kStateHighlighted, 0, 0},
        {"page background", -1, kStatePageBackground | kStateSelected, 0, 0xFFFFFF},
        {"highlighted event before highlighted", -1, kStateHighlightedEvent | kStateHighlighted, 0,
         0xFFD639},
        {"highlighted keeps strength", -1, kStateHighlighted | kStateSelected, 0, 0x00FFFF},
        {"selected keeps strength", -1, kStateSelected, 0, 0x408080},
        {"slur colour fades", -1, kStateSlurColour | kStateFullStrength, 0, 0x804000},
        {"hidden without voice", -1, kStateHidden | kStateFullStrength, 0, 0x999999},
        {"hidden second voice", 1, kStateHidden | kStateFullStrength, 0, 0x9999FF},
        {"given colour", -1, kStateGivenColour | kStateFullStrength, 0x123456, 0x123456},
        {"voice colour", 1, kStateFullStrength, 0, 0x0000CC},
        {"fourth voice faded", 3, 0, 0, 0xEEAAAA},
        {"voice out of range colours as no voice", 9, kStateFullStrength, 0, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(painter.GetStateColour(c.voice, c.flags, c.given), c.expected) << c.name;

    // With voice colouring off, voice 1 gets the same colours as no voice, for hidden symbols too.
    painter.SetVoiceColouring(false);
    EXPECT_EQ(painter.GetStateColour(1, kStateFullStrength, 0), 0x000000u);
    EXPECT_EQ(painter.GetStateColour(1, kStateHidden | kStateFullStrength, 0), 0x999999u);
    // One eighth of the default colour over the page.
    EXPECT_EQ(painter.GetFaintDefaultColour(), 0xDFDFDFu);
}

TEST_F(PainterTest, BeginDrawingReadsTheColourTableThroughTheDocumentsSettings)
{
    IPropertiesOwner settings;
    settings.BeginPrefSet(false);
    for (uint32_t id = 1552; id <= 1570; ++id)
        settings.DefineDword(id, false, id); // each colour names its setting
    CScoreDocModel document;
    painter.SetDocumentModel(&document);
    // A document without application settings: the schema's colours.
    painter.BeginDrawing(&dc, false, false);
    EXPECT_EQ(painter.Colour(kColourVoice1 + 1), 0x0000CCu);
    EXPECT_EQ(painter.Colour(kColourSlurs), 0x804000u);
    // New settings take effect at the next BeginDrawing, which reads the table afresh.
    document.SetApplicationSettings(&settings);
    painter.SetScale(250.0);
    painter.BeginDrawing(&dc, true, true);
    EXPECT_EQ(painter.Colour(kColourError), 1553u);
    EXPECT_EQ(painter.Colour(kColourImageBackground), 1561u);
    EXPECT_EQ(painter.Colour(kColourHiddenVoice1 + 2), 1562u);
    EXPECT_EQ(painter.Colour(kColourHighlightedEvent), 1567u);
    EXPECT_EQ(painter.Colour(kColourPageBackground), 1566u);
    EXPECT_EQ(painter.Colour(kColourSlurs), 1570u);
    EXPECT_TRUE(painter.IsMonochrome());
    EXPECT_TRUE(painter.IsOutput());
    // The line width follows the scale, 150 at 250. In proportion that would be 0.6 at scale 1,
    // where the width is held at 1 so that lines don't vanish.
    EXPECT_EQ(painter.LineWidth(), 150);
    painter.SetScale(1.0);
    painter.BeginDrawing(&dc, false, false);
    EXPECT_EQ(painter.LineWidth(), 1);
    // Every slot reads its own setting, each once.
    std::set<COLORREF> read;
    // A set drops duplicates, so two slots reading the same setting would leave it smaller than
    // the slot count. It is also sorted, which makes its first and last entries the lowest and
    // highest id read.
    for (int slot = 0; slot < kColourSlotCount; ++slot)
        read.insert(painter.Colour(slot));
    EXPECT_EQ(read.size(), static_cast<size_t>(kColourSlotCount));
    EXPECT_EQ(*read.begin(), 1552u);
    EXPECT_EQ(*read.rbegin(), 1570u);
    // Settings that go away leave the defaults at the next paint.
    document.SetApplicationSettings(nullptr);
    painter.BeginDrawing(&dc, false, false);
    EXPECT_EQ(painter.Colour(kColourPageBackground), 0xFFFFFFu);
    // The document is a local and ends before the fixture's painter, so the painter has to let go
    // of it here.
    painter.SetDocumentModel(nullptr);
}

TEST_F(PainterTest, PushesAndPopsRestoreTheDeviceState)
{
    painter.BeginDrawing(&dc, false, false);
    // One state colour sets pen, brush and text colour together, so it adds an entry to three
    // stacks.
    painter.PushStateColour(kStateSelected, -1);
    EXPECT_EQ(dc.Pen(), (PenSpec{0x408080, 0, PenStyle::Solid}));
    EXPECT_EQ(dc.Brush(), 0x408080u);
    EXPECT_EQ(dc.TextColourNow(), 0x408080u);
    painter.PushPen(0x0000FF, 3, PenStyle::Dash);
    painter.PushROP2(kRop2XorPen);
    // Two pens lie on their stack, the state colour's and the dashed one; brush, text colour and
    // raster operation have one entry each.
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{2, 1, 1, 1}));

    painter.PopROP2(1);
    // Takes off just the dashed pen, so the state colour's pen shows again while brush and text
    // colour stay as they are.
    painter.PopPens(1);
    EXPECT_EQ(dc.Rop2(), kRop2CopyPen);
    EXPECT_EQ(dc.Pen().colour, 0x408080u);
    painter.PopColour(1);
    EXPECT_EQ(dc.Pen(), PenSpec{});
    EXPECT_EQ(dc.Brush(), 0xFFFFFFu);
    EXPECT_EQ(dc.TextColourNow(), 0u);
    // More pops than pushes leave the defaults.
    painter.PopColour(3);
    painter.PopROP2(2);
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(dc.Brush(), 0xFFFFFFu);

    // Without a device nothing is pushed.
    painter.EndDrawing();
    painter.PushColour(0x123456);
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}
