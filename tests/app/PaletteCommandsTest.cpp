// The main frame's palette commands: the Palettes menu, the F keys, the
// placement kept in the profile and each document's palette state.

#include <gtest/gtest.h>

#include <QMenu>

#include "AppFixture.h"
#include "app/MainFrame.h"
#include "app/Melvora4Doc.h"
#include "app/Melvora4View.h"
#include "app/PaletteCommands.h"
#include "dialogs/palettes/PaletteLayout.h"
#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/ui/PaletteWindows.h"
#include "score/Score.h"

namespace {

class PaletteCommandsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        CPaletteSet::Get().Reset();
    }
    void TearDown() override
    {
        CPaletteSet::Get().Reset();
        AppTest::TearDown();
    }
    CPaletteCommands& Commands() { return app->GetMainFrame()->Palettes(); }
    CPaletteWindows& Windows() { return Commands().Windows(); }
    bool Shown(int palette) { return Windows().IsPaletteShown(palette); }
    void Open()
    {
        app = &StartQuiet();
        app->GetMainFrame()->resize(900, 700);
        document = app->OpenDocumentFile(score);
        ASSERT_NE(document, nullptr);
        ProcessEvents();
    }

    CMelvora4App* app = nullptr;
    CMelvora4Doc* document = nullptr;
};

} // namespace

TEST_F(PaletteCommandsTest, PalettesWaitHiddenUntilAScoreOpens)
{
    app = &StartQuiet();
    for (int p = 0; p < 7; ++p)
        EXPECT_FALSE(Shown(p)) << p;
    document = app->OpenDocumentFile(score);
    ProcessEvents();
    // The default layout: the first four shown.
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(Shown(p), p < 4) << p;
    EXPECT_TRUE(CPaletteSet::Get().ArePalettesShown());
    EXPECT_EQ(CPaletteSet::Get().GetAttached(), &document->GetScore()->GetPaletteState());
    app->CloseDocument(document);
    ProcessEvents();
    for (int p = 0; p < 7; ++p)
        EXPECT_FALSE(Shown(p)) << p;
    EXPECT_EQ(CPaletteSet::Get().GetAttached(), nullptr);
}

TEST_F(PaletteCommandsTest, MenuRowsAndFunctionKeys)
{
    Open();
    // 16384-16390 toggle, with a check while shown.
    EXPECT_TRUE(Shown(0));
    app->OnCommand(16384);
    EXPECT_FALSE(Shown(0));
    EXPECT_EQ(Commands().UpdateCommand(16384)->checked, 0);
    app->OnCommand(16384);
    EXPECT_TRUE(Shown(0));
    EXPECT_EQ(Commands().UpdateCommand(16384)->checked, 1);
    // Hide All and Show All act on all seven.
    app->OnCommand(32898);
    for (int p = 0; p < 7; ++p)
        EXPECT_FALSE(Shown(p)) << p;
    app->OnCommand(32897);
    for (int p = 0; p < 7; ++p)
        EXPECT_TRUE(Shown(p)) << p;
    // F keys show their palette only while it is hidden.
    app->OnCommand(32898);
    struct Key {
        int number, palette;
    };
    for (const Key key : {Key{2, 0}, Key{3, 3}, Key{4, 2}, Key{5, 1}, Key{6, 5}, Key{7, 6}, Key{8, 4}}) {
        EXPECT_TRUE(Commands().OnFunctionKey(key.number));
        EXPECT_TRUE(Shown(key.palette)) << key.number;
        EXPECT_TRUE(Commands().OnFunctionKey(key.number));
        EXPECT_TRUE(Shown(key.palette)) << "a second press leaves it " << key.number;
    }
    // With Recycle on, each shown palette replaced the one before.
    EXPECT_TRUE(Shown(4));
    EXPECT_FALSE(Shown(5));
    EXPECT_TRUE(Commands().OnFunctionKey(9));
    EXPECT_TRUE(Shown(5)) << "F9 shows the Tempo palette like F6";
    EXPECT_FALSE(Commands().OnFunctionKey(10));
    // Recycle toggles setting 64.
    const bool recycle = app->GetPrefBool(64);
    app->OnCommand(99);
    EXPECT_NE(app->GetPrefBool(64), recycle);
    EXPECT_EQ(Commands().UpdateCommand(99)->checked, recycle ? 0 : 1);
    EXPECT_EQ(CPaletteSet::Get().GetRecycle(), !recycle);
    // Reset puts the palettes back at their default places.
    Windows().FloatPalette(0, 500, 400);
    app->OnCommand(32877);
    const PaletteRect work = Windows().WorkArea();
    EXPECT_EQ(Windows().FrameRect(0).x, work.x);
    EXPECT_EQ(Windows().FrameRect(0).y, work.y);
}

TEST_F(PaletteCommandsTest, PlacementSurvivesARestartAndTheMenuIsTheContextMenu)
{
    Open();
    const PaletteRect work = Windows().WorkArea();
    Windows().FloatPalette(2, work.x + 300, work.y + 200);
    app->OnCommand(16389);
    ASSERT_TRUE(Shown(5));
    app->GetMainFrame()->close();
    ProcessEvents();
    const auto stored = CProfile::App().GetProfileBinary("ControlBars", "Palettes");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 28u);
    const uint32_t word = (*stored)[8] | (*stored)[9] << 8 | (*stored)[10] << 16 | static_cast<uint32_t>((*stored)[11]) << 24;
    EXPECT_EQ(palette_layout::PositionX(word), work.x + 300);
    EXPECT_EQ(palette_layout::PositionY(word), work.y + 200);
    EXPECT_TRUE(palette_layout::PositionShown(word));

    // A new score with "Activate Smart Palettes" off finds them there (with it on,
    // a score without a palette record takes the default layout).
    apps.clear();
    ProcessEvents();
    CPaletteSet::Get().Reset();
    WriteProfileSetting(68, 0);
    Open();
    EXPECT_EQ(Windows().FrameRect(2).x, work.x + 300);
    EXPECT_TRUE(Shown(5));
    // The context menu is the Palettes menu; without one, message 114.
    CPaletteBar::SetMenuSource(nullptr);
    Windows().Palette(0)->OpenContextMenu(QPoint(10, 10));
    EXPECT_TRUE(messages.Shown(114));
}
