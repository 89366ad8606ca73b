// The score window's tools: tool boxes, bars and layouts, view commands,
// modes and keys.

#include "AppFixture.h"

#include <QComboBox>
#include <QPainter>
#include <QTest>

#include <tuple>

#include "app/CommandTable.h"
#include "app/ControlBars.h"
#include "app/TitleMenu.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "editing/ScoreEditController.h"
#include "layout/PageLine.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"
#include "score/System.h"
#include "midi/MidiGrid.h"
#include "settings/ui/PropertiesDialog.h"
#include "support/ModalScript.h"

using namespace edit_mode;

TEST(ToolBox, GridAndFlowLayoutsOfFiveSmallButtons)
{
    QWidget frame;
    CMVToolBox box(&frame, 600, "Test");
    box.SetCellSize(23, 23);
    box.SetColumnCount(2);
    for (int n = 0; n < 5; ++n)
        box.AddButton(100 + n, 1, 2, 3, 4);
    // Five buttons in two columns need three rows. With a margin of 2 on each side that is 2 * 23
    // + 4 = 50 wide and 3 * 23 + 4 = 73 high, and the third button starts the second row at 2 + 23
    // = 25.
    EXPECT_EQ(box.LayoutGrid(), QSize(50, 73));
    EXPECT_EQ(box.Controls()[2]->pos(), QPoint(2, 25));
    // The flow layout puts the buttons in one column: 23 + 4 = 27 wide and 5 * 23 + 4 = 119 high,
    // the last button at 2 + 4 * 23 = 94. GetSize then reports this latest layout.
    EXPECT_EQ(box.LayoutFlow(), QSize(27, 119));
    EXPECT_EQ(box.Controls()[4]->pos(), QPoint(2, 94));
    EXPECT_EQ(box.GetSize(), QSize(27, 119));
}

TEST(ToolBox, SeparatorsTurnWithTheLayoutAndButtonsSendTheirCommands)
{
    QWidget frame;
    CMVToolBox box(&frame, 600, "Test");
    std::vector<int> sent;
    box.SetCommandSink([&sent](int id) { sent.push_back(id); });
    CMVToolBoxBtn* button = box.AddButton(57600, 1, 2, 3, 4);
    box.AddSeparator();
    box.AddButton(57601, 5, 6, 7, 8);
    // No cell size is set here, so the buttons take 40 by 40. The separator is 10 wide between
    // them in a row, and 10 high between them in a column.
    EXPECT_EQ(box.LayoutGrid(), QSize(2 + 40 + 10 + 40 + 2, 44));
    EXPECT_EQ(box.Controls()[1]->size(), QSize(10, 40));
    box.LayoutFlow();
    EXPECT_EQ(box.Controls()[1]->size(), QSize(40, 10));

    // The update pass: without a handler a command is disabled.
    box.UpdateCommands([](int id) -> std::optional<CMVToolBox::CmdState> {
        // Only 57600 has a handler, which reports it enabled and checked. The empty answer for
        // 57601 means that nobody handles it.
        if (id == 57600)
            return CMVToolBox::CmdState{true, 1};
        return std::nullopt;
    });
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->GetCheck());
    EXPECT_EQ(button->ShownBitmap(), 4) << "checked shows the pressed picture";
    EXPECT_FALSE(box.Controls()[2]->isEnabled());
    // The four numbers given to AddButton are its pictures. The checked button shows its fourth, 4
    // of 1 to 4; the disabled one shows its third, 7 of 5 to 8.
    EXPECT_EQ(static_cast<CMVToolBoxBtn*>(box.Controls()[2])->ShownBitmap(), 7);

    frame.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(box.Controls()[2], Qt::LeftButton);
    EXPECT_EQ(sent, std::vector<int>{57600}) << "a disabled button sends nothing";
}

TEST(ToolBox, TheMiniConsoleHasFourButtonsInOneRowAndItsSlider)
{
    QWidget frame;
    CMVMiniConsole console(&frame, 501, "Mini Console");
    ASSERT_EQ(console.Controls().size(), 5u);
    EXPECT_EQ(console.LayoutGrid(), QSize(124, 44));
    // The first button takes up 31 and the next two 29 each, so after the margin of 2 the fourth
    // starts at 91.
    EXPECT_EQ(console.Controls()[3]->pos(), QPoint(2 + 31 + 29 + 29, 2));
    console.EnableConsole(true);
    // The first flag says whether there is a score document, the second whether recording is
    // available. Playing needs only the first, while 1174 needs recording too.
    EXPECT_FALSE(console.UpdateButton(1173, false, true).enabled) << "no score document";
    EXPECT_TRUE(console.UpdateButton(1173, true, false).enabled);
    EXPECT_FALSE(console.UpdateButton(1174, true, false).enabled) << "recording not available";
    console.EnableConsole(false);
    // A disabled console wins over both flags.
    EXPECT_FALSE(console.UpdateButton(1171, true, true).enabled);
}

// The palette set is one object for the whole program, so mode and tool would leak from test to
// test. It is reset after the base set-up and again before the base tear-down.
class ToolsTest : public AppTest {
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
    CMelvora4View& Open() { return OpenScoreView(); }
    // This goes through app, so a test must have called Open or set app from StartQuiet before it
    // asks for a bar.
    CControlBars& Bars() { return app->GetMainFrame()->ControlBars(); }
    // isHidden tells whether the bar itself was hidden. isVisible would also be false whenever a
    // parent window is not shown.
    bool Shown(int bar) { return !Bars().Bar(bar)->isHidden(); }
    uint32_t Mode() const { return CPaletteSet::Get().GetMode(); }

};

TEST_F(ToolsTest, LayoutsFollowTheViewAndComeBackAsTheUserLeftThem)
{
    app = &StartQuiet();
    // Layout 0 is the one without a document. Opening a score below moves to layout 1, which
    // brings in the console.
    EXPECT_EQ(Bars().CurrentLayout(), 0);
    EXPECT_TRUE(Shown(bar_id::kNavigator));
    EXPECT_TRUE(Shown(bar_id::kScore));
    EXPECT_FALSE(Shown(bar_id::kConsole));
    EXPECT_FALSE(Shown(bar_id::kMidi));

    document = app->OpenDocumentFile(score);
    ProcessEvents();
    EXPECT_EQ(Bars().CurrentLayout(), 1);
    EXPECT_TRUE(Shown(bar_id::kConsole));
    EXPECT_TRUE(Bars().Console()->IsConsoleEnabled()) << "score mode";
    EXPECT_FALSE(Shown(bar_id::kImage));

    // The user hides the navigator in layout 1; the image layout and back.
    app->OnCommand(32912);
    EXPECT_FALSE(Shown(bar_id::kNavigator));
    Bars().SetLayout(3, false);
    // Hiding the navigator was recorded for layout 1 alone, so layout 3 still shows it.
    EXPECT_TRUE(Shown(bar_id::kNavigator));
    EXPECT_TRUE(Shown(bar_id::kImage));
    EXPECT_FALSE(Shown(bar_id::kConsole));
    Bars().SetLayout(1, false);
    EXPECT_FALSE(Shown(bar_id::kNavigator)) << "layout 1 as the user left it";

    // Print preview stays until it is left explicitly.
    Bars().SetLayout(4, false);
    EXPECT_FALSE(Shown(bar_id::kMain));
    EXPECT_TRUE(Shown(bar_id::kPrintPreview));
    // Activating a score view would normally choose its layout, but in print preview it must not.
    // Only the direct SetLayout below leaves layout 4.
    Bars().OnViewKindActivated(view_kind::kScore, false);
    EXPECT_EQ(Bars().CurrentLayout(), 4);
    EXPECT_TRUE(Bars().UpdateCommand(34108)->enabled);
    Bars().SetLayout(1, true);
    EXPECT_FALSE(Bars().UpdateCommand(34108)->enabled) << "only in layout 4";

    // Reset Tools and Palettes: every layout from its defaults.
    app->OnCommand(32928);
    // The reset stays in the current layout but undoes the hidden navigator, and it forgets the
    // saved state of layout 3, which is not on screen.
    EXPECT_EQ(Bars().CurrentLayout(), 1);
    EXPECT_TRUE(Shown(bar_id::kNavigator));
    EXPECT_FALSE(Bars().IsLayoutSaved(3));

    // Closing the last view gives layout 0.
    app->OnCommand(ID_FILE_CLOSE);
    ProcessEvents();
    EXPECT_EQ(Bars().CurrentLayout(), 0);
    EXPECT_FALSE(Shown(bar_id::kConsole));
}

TEST_F(ToolsTest, StatusPanesFollowTheKindOfTheActiveView)
{
    app = &StartQuiet();
    CMVStatusBar& status = app->GetMainFrame()->StatusBar();
    struct Case {
        int kind;
        bool part, page, position, format, zoom;
    };
    // Kind 0 stands for no active view and disables all five panes. A MIDI view has no format
    // pane, and an image view no part pane.
    const Case cases[] = {{0, false, false, false, false, false},
                          {view_kind::kScore, true, true, true, true, true},
                          {view_kind::kMidi, true, true, true, false, true},
                          {view_kind::kImage, false, true, true, true, true}};
    for (const Case& c : cases) {
        status.EnablePanesForView(c.kind);
        EXPECT_EQ(status.Pane(1)->isEnabled(), c.part) << c.kind;
        EXPECT_EQ(status.Pane(2)->isEnabled(), c.page) << c.kind;
        EXPECT_EQ(status.Pane(3)->isEnabled(), c.position) << c.kind;
        EXPECT_EQ(status.Pane(4)->isEnabled(), c.format) << c.kind;
        EXPECT_EQ(status.Pane(10)->isEnabled(), c.zoom) << c.kind;
    }
}

TEST_F(ToolsTest, ZoomTwiceReturnsToTheModeBefore)
{
    Open();
    // Select is chosen first so that there is a mode other than insert to come back to. The first
    // 375 remembers it and enters zoom, the second restores it.
    app->OnCommand(32855); // select
    app->OnCommand(375);
    EXPECT_EQ(Mode() & kGroup, kZoom);
    app->OnCommand(375);
    EXPECT_EQ(Mode() & kGroup, kSelect);

    // When zoom itself was in force before, insert mode.
    CPaletteSet::Get().SetSavedModeWord(kZoom);
    app->OnCommand(375);
    // Entering zoom has just stored the select mode again, so the saved word is overwritten a
    // second time. Leaving zoom then finds zoom as the mode to return to, which would go nowhere,
    // and falls back to insert.
    CPaletteSet::Get().SetSavedModeWord(kZoom);
    app->OnCommand(375);
    EXPECT_EQ(Mode() & kGroup, kInsert);
}

TEST_F(ToolsTest, KeyDWithTheDotCurrentFlipsInsertAndDelete)
{
    Open();
    // The first press only picks the dot, in insert mode. The toggle starts with the second press,
    // when the dot is already the current tool.
    app->OnCommand(32848);
    EXPECT_EQ(CPaletteSet::Get().GetCurrentTool(), 16432);
    EXPECT_EQ(Mode() & (kInsert | kDelete), kInsert);
    app->OnCommand(32848);
    EXPECT_EQ(Mode() & (kInsert | kDelete), kDelete);
    app->OnCommand(32848);
    EXPECT_EQ(Mode() & (kInsert | kDelete), kInsert);
}

TEST_F(ToolsTest, ShiftHoldsTheNudgeModeAndShiftDigitsChooseRests)
{
    CMelvora4View& view = Open();
    app->OnCommand(16403);
    QTest::keyPress(&view, Qt::Key_Shift);
    // The extra bit marks a nudge mode that lasts only while Shift is held. Releasing the key
    // brings back insert mode and the note tool chosen before.
    EXPECT_EQ(Mode() & kGroup, kNudge | kTempNudge);
    EXPECT_EQ(CPaletteSet::Get().GetCursor(), (ToolCursor{ToolCursor::Program, 212}));
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::SizeAllCursor);
    QTest::keyRelease(&view, Qt::Key_Shift);
    EXPECT_EQ(Mode() & kGroup, kInsert);
    EXPECT_EQ(CPaletteSet::Get().GetCurrentTool(), 16403);

    // Shift+3 arrives as the number sign key. It picks the rest 16425, yet the nudge mode stays on
    // while Shift is down, so the tool is read after the release.
    QTest::keyPress(&view, Qt::Key_NumberSign, Qt::ShiftModifier);
    EXPECT_EQ(Mode() & kGroup, kNudge | kTempNudge) << "re-armed while Shift stays down";
    QTest::keyRelease(&view, Qt::Key_Shift);
    EXPECT_EQ(CPaletteSet::Get().GetCurrentTool(), 16425);

    // Shift+8, Ctrl+4 and E do nothing.
    const uint32_t before = Mode();
    // Emptied here because the list still holds the commands from the steps above.
    commands.clear();
    QTest::keyClick(&view, Qt::Key_Asterisk, Qt::ShiftModifier);
    QTest::keyRelease(&view, Qt::Key_Shift);
    QTest::keyClick(&view, Qt::Key_4, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_E);
    ProcessEvents();
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(Mode(), before);
    EXPECT_EQ(CPaletteSet::Get().GetCurrentTool(), 16425);

    // Letters post their commands: 3 the quarter note, Ctrl+3 the sharp.
    QTest::keyClick(&view, Qt::Key_3);
    QTest::keyClick(&view, Qt::Key_3, Qt::ControlModifier);
    // Keys post their commands rather than run them, so they are recorded only once the events are
    // processed.
    ProcessEvents();
    EXPECT_EQ(commands, (std::vector<int>{16403, 16416}));
}

TEST_F(ToolsTest, PageDownIsNextPageAndTheRulersKeepTheArrow)
{
    CMelvora4View& view = Open();
    ASSERT_NE(view.GetController(), nullptr);
    EXPECT_EQ(view.GetController()->GetPageIndex(), 0);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(view.GetController()->GetPageIndex(), 1);
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(view.GetController()->GetPageIndex(), 0);

    app->OnCommand(33207); // hand
    // A point close to the top edge hits the ruler instead of the viewport. The hand cursor
    // belongs to the viewport alone.
    QWidget* ruler = view.childAt(QPoint(100, 5));
    ASSERT_NE(ruler, nullptr);
    EXPECT_NE(ruler, view.viewport());
    EXPECT_EQ(ruler->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(ToolsTest, MeasureNumbersOffAndOnRestoreTheStyle)
{
    Open();
    EXPECT_EQ(document->GetPrefInt(8243), 2);
    app->OnCommand(63591);
    EXPECT_EQ(document->GetPrefInt(8243), 0);
    // Switching the numbers off stores the style, here 2, in setting 8299 before preference 8243
    // becomes 0. Switching them on copies it back.
    EXPECT_EQ(document->GetSettingInt(8299), 2);
    app->OnCommand(63591);
    EXPECT_EQ(document->GetPrefInt(8243), 2);
    // With style 3, off and on again must give 3. This shows that the style in force is
    // remembered, not a fixed 2.
    document->SetPrefInt(8243, 3);
    app->OnCommand(63591);
    app->OnCommand(63591);
    EXPECT_EQ(document->GetPrefInt(8243), 3);
}

TEST_F(ToolsTest, VelocityTwiceHidesTheCurveAndTempoSwitchesIt)
{
    CMelvora4View& view = Open();
    CScoreEditController& controller = *view.GetController();
    app->OnCommand(32988);
    EXPECT_EQ(controller.GetGraphicalMode(), 3);
    EXPECT_TRUE(controller.IsVelocityEditing());
    app->OnCommand(32988);
    EXPECT_EQ(controller.GetGraphicalMode(), 0);
    EXPECT_FALSE(controller.IsBusy());
    // Velocity is on again when the tempo command arrives. Mode 3 covers both curves, so the mode
    // stays while tempo replaces velocity; only one of them is edited at a time.
    app->OnCommand(32988);
    app->OnCommand(32989);
    EXPECT_EQ(controller.GetGraphicalMode(), 3);
    EXPECT_TRUE(controller.IsTempoEditing());
    EXPECT_FALSE(controller.IsVelocityEditing());
    EXPECT_EQ(controller.GetShownGraphs(), CPageLine::kTempoGraph);
}

TEST_F(ToolsTest, VoiceColouringSetsItsSettingAndTheButtonsImages)
{
    CMelvora4View& view = Open();
    app->SetSettingDword(160, 0x12345);
    app->OnCommand(115);
    // 0x12345 loses its high half and becomes 0x2345, then the low two bits take the choice. 115
    // is choice 0 and gives 0x2344; 117 is choice 2 and gives 0x2346. The other bits of the low
    // half are kept.
    EXPECT_EQ(app->GetSettingDword(160), 0x2344u) << "high half cleared, low two bits the choice";
    EXPECT_EQ(Bars().VisibilityButton()->BitmapIds(), (std::array<int, 4>{649, 651, 650, 648}));
    app->OnCommand(117);
    EXPECT_EQ(app->GetSettingDword(160), 0x2346u);
    EXPECT_EQ(Bars().VisibilityButton()->BitmapIds(), (std::array<int, 4>{645, 647, 646, 644}));
    app->OnCommand(302);
    EXPECT_EQ(view.GetController()->GetCurrentVoice(), 3);
    EXPECT_EQ(Bars().VoiceButton()->BitmapIds(), (std::array<int, 4>{637, 639, 638, 636}));
    // The choices exclude one another: after 117 only its own menu entry is checked, even though
    // the current voice was changed in between.
    EXPECT_EQ(view.UpdateCommand(117)->checked, 1);
    EXPECT_EQ(view.UpdateCommand(116)->checked, 0);
}

TEST_F(ToolsTest, APartnerCommandGivenToTheImagePaneActsInTheScorePane)
{
    CMelvora4View& view = Open();
    // This command adds the image pane beside the score. Both panes hold the same view class,
    // which is what the casts rely on.
    app->OnCommand(33218);
    CEMFSplitter& splitter = app->GetMainFrame()->FrameOf(document)->GetSplitter();
    auto* image = static_cast<CMelvora4View*>(splitter.ImagePane());
    ASSERT_NE(image, nullptr);
    auto* scorePane = static_cast<CMelvora4View*>(splitter.ScorePane());
    EXPECT_EQ(image->ScorePaneView(), scorePane);
    // The image pane has no velocity curve to edit, so it passes the command to its partner. The
    // check therefore looks at the score pane's controller.
    image->OnCommand(32988);
    ASSERT_NE(scorePane->GetController(), nullptr);
    EXPECT_TRUE(scorePane->GetController()->IsVelocityEditing());
    (void)view;
}

TEST_F(ToolsTest, AViewModeReachesTheScoreAndTheStatusBar)
{
    Open();
    app->OnCommand(905);
    EXPECT_EQ(document->GetScore()->GetViewMode(), 1);
    CMVStatusBar& bar = app->GetMainFrame()->StatusBar();
    // One icon is current at a time: 905 marks pane 7, and 904 moves the mark to pane 6 and sets 7
    // back to normal.
    EXPECT_EQ(bar.GetIconState(7), CMVStatusBar::kIconCurrent) << "the vertical paging pane";
    app->OnCommand(904);
    EXPECT_EQ(document->GetScore()->GetViewMode(), 0);
    EXPECT_EQ(bar.GetIconState(6), CMVStatusBar::kIconCurrent);
    EXPECT_EQ(bar.GetIconState(7), CMVStatusBar::kIconNormal);
    EXPECT_EQ(app->GetMainFrame()->ActiveView()->UpdateCommand(904)->checked, 1);
}

TEST_F(ToolsTest, TheHiddenSymbolsHintClearsItsPreferenceOnlyWhenTicked)
{
    Open();
    ASSERT_TRUE(app->GetPrefBool(1061));
    // The answer 0 leaves the box in the hint unticked, so the preference stays and the hint will
    // come again.
    messages.AnswerCheck(0);
    app->OnCommand(33159);
    EXPECT_TRUE(Mode() & kHiddenSymbols);
    EXPECT_TRUE(messages.Shown(132));
    EXPECT_TRUE(app->GetPrefBool(1061)) << "not ticked";
    app->OnCommand(33159); // off: no hint
    EXPECT_EQ(messages.Messages().size(), 1u);
    messages.AnswerCheck(1);
    app->OnCommand(33159);
    EXPECT_FALSE(app->GetPrefBool(1061));
    app->OnCommand(33159);
    app->OnCommand(33159);
    // Only two of the three switches to on showed the hint: the first, and the one where the box
    // was ticked. The last came after the preference was cleared, and switching off does not show
    // it.
    EXPECT_EQ(messages.Messages().size(), 2u) << "silenced";
}

TEST_F(ToolsTest, TheContextMenuOpensInPropertiesModeOrWithoutATool)
{
    CMelvora4View& view = Open();
    // This is a static question answered from the shared palette state, so no view is needed. A
    // chosen tool keeps the right button for itself, except in properties mode.
    EXPECT_TRUE(CMelvora4View::RightPressOpensMenu()) << "insert mode, no tool";
    app->OnCommand(16403);
    EXPECT_FALSE(CMelvora4View::RightPressOpensMenu());
    app->OnCommand(33186);
    EXPECT_TRUE(CMelvora4View::RightPressOpensMenu());

    const auto menu = view.BuildContextMenu();
    EXPECT_EQ(menu->Title(), "Score Properties");
    const QList<QAction*> actions = menu->actions();
    // The list is indexed below, so a menu that is too short must stop the test here.
    ASSERT_GE(actions.size(), 12);
    EXPECT_FALSE(actions[0]->isEnabled()) << "the title";
    int submenus = 0;
    // An entry without a submenu has a null menu; the comparison adds 1 for the others.
    for (QAction* action : actions)
        submenus += action->menu() != nullptr;
    EXPECT_EQ(submenus, 4);
    EXPECT_EQ(actions.back()->text(), "Go To...");
}

TEST(TitleMenu, AGradientOnlyWhenTheCaptionColoursDiffer)
{
    CTitleMenu menu;
    menu.AddTitle("Score Properties");
    const QSize size = menu.MeasureTitle();
    EXPECT_EQ(size.height(), QFontMetrics(menu.BoldFont()).height() + 2);
    const auto draw = [&](QColor a, QColor b) {
        menu.SetCaptionColours(a, b, Qt::white);
        QImage image(size, QImage::Format_RGB32);
        // A new image has undefined pixels, so it is filled before drawing. Anything DrawTitle
        // left out would then show as black.
        image.fill(Qt::black);
        QPainter painter(&image);
        menu.DrawTitle(painter, image.rect());
        // The two pixels lie at opposite ends of the top row. A plain title gives them the same
        // colour, a gradient running from a to b does not.
        return std::pair{image.pixelColor(0, 0), image.pixelColor(size.width() - 2, 0)};
    };
    const auto plain = draw(QColor(0, 0, 128), QColor(0, 0, 128));
    EXPECT_EQ(plain.first, plain.second);
    const auto gradient = draw(QColor(0, 0, 128), QColor(200, 200, 255));
    EXPECT_NE(gradient.first, gradient.second);
}

TEST_F(ToolsTest, EscapeIsCommandTwo)
{
    CMelvora4View& view = Open();
    app->OnCommand(16403);
    ASSERT_EQ(CPaletteSet::Get().GetCurrentTool(), 16403);
    QTest::keyClick(&view, Qt::Key_Escape);
    // Escape gives up the tool as well as the mode: it ends in properties mode with no tool.
    EXPECT_EQ(Mode() & kGroup, kProperties);
    EXPECT_EQ(CPaletteSet::Get().GetCurrentTool(), 0);
}

TEST_F(ToolsTest, RulersCarryTheControllersMarkersAndApplyTheirMoves)
{
    CMelvora4View& view = Open();
    // The rulers get their markers from the controller during an update, so one is forced before
    // they are read.
    document->UpdateAllViews(nullptr, 0);
    const auto has = [](const CViewRuler& ruler, int id) {
        for (const RulerMarker& marker : ruler.Markers())
            if (marker.id == id)
                return true;
        return false;
    };
    EXPECT_TRUE(has(view.HorizontalRuler(), 256));
    EXPECT_TRUE(has(view.VerticalRuler(), 1280));
    CPageLine* line = view.GetController()->GetCurrentLine();
    ASSERT_NE(line, nullptr);
    const int32_t indent = line->GetLeftIndent();
    int position = 0;
    for (const RulerMarker& marker : view.HorizontalRuler().Markers())
        if (marker.id == 256)
            position = marker.position;
    // The move is given as a new marker position. Shifting marker 256 by 300 must change the left
    // indent by the same 300, and as a single undo step.
    view.ApplyRulerMarker(256, position + 300);
    // The current line is asked for anew after the move and after the undo, so the test does not
    // depend on the old pointer outliving a new layout.
    EXPECT_EQ(view.GetController()->GetCurrentLine()->GetLeftIndent(), indent + 300);
    EXPECT_TRUE(document->GetHistory().CanUndo());
    app->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(view.GetController()->GetCurrentLine()->GetLeftIndent(), indent);

    app->OnCommand(33207); // hand: no markers
    // The hand mode takes the markers away only when the rulers are filled again, hence another
    // update.
    document->UpdateAllViews(nullptr, 0);
    EXPECT_TRUE(view.HorizontalRuler().Markers().empty());
    EXPECT_TRUE(view.VerticalRuler().Markers().empty());
}

TEST_F(ToolsTest, ContextMenuInsertsAndRemovesSystems)
{
    CMelvora4View& view = Open();
    CScore* score = document->GetScore();
    const int systems = score->GetPart(0)->GetSystemManager().GetSystemCount();
    // The update answer is empty when the view does not handle the command, so this is checked
    // before it is read.
    ASSERT_TRUE(view.UpdateCommand(32830).has_value());
    EXPECT_TRUE(view.UpdateCommand(32830)->enabled);
    view.OnCommand(32830);
    EXPECT_EQ(score->GetPart(0)->GetSystemManager().GetSystemCount(), systems + 1);
    app->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(score->GetPart(0)->GetSystemManager().GetSystemCount(), systems);
    // Whether a staff can be removed depends on the score, so the menu state is compared with the
    // controller's own answer instead of a fixed value.
    EXPECT_EQ(view.UpdateCommand(32921)->enabled, view.GetController()->CanRemoveStaff());
    EXPECT_NE(FindCommand(ID_PROGRAM_PREFERENCES), nullptr);
    EXPECT_NE(FindCommand(ID_DOCUMENT_PREFERENCES), nullptr);
}

// What the MIDI bars play: per bar its metre flag, start and length.
std::vector<std::tuple<bool, int32_t, int32_t>> MidiBars(const CScore& score)
{
    // The values are copied out, so a list taken earlier stays as it was when the bars are
    // computed again. Systems without a MIDI bar are left out.
    std::vector<std::tuple<bool, int32_t, int32_t>> bars;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager& systems = score.GetPart(p)->GetSystemManager();
        for (int s = 0; s < systems.GetSystemCount(); ++s)
            if (const CMidiSystem* bar = systems.GetSystem(s)->GetMidiSystem())
                bars.emplace_back(bar->HasMetreLength(), bar->GetStartTime(), bar->GetLength());
    }
    return bars;
}

TEST_F(ToolsTest, LockToTimeSignatureFromDocumentPreferencesPlaysAsTheMenuCommandDoes)
{
    Open();
    CScore* score = document->GetScore();
    ASSERT_NE(score, nullptr);
    CSystemManager& systems = score->GetPart(0)->GetSystemManager();
    ASSERT_GT(systems.GetSystemCount(), 1);
    // Every second system, starting with the first, gets the parameter, so the score mixes both
    // kinds. The recompute afterwards carries it into the MIDI bars.
    for (int s = 0; s < systems.GetSystemCount(); s += 2)
        systems.GetSystem(s)->SetParam(5, 1);
    score->RecomputeAllMeasures();
    const auto locked = MidiBars(*score);
    ASSERT_FALSE(locked.empty());
    // The first bar must start out locked, or the change made by the command below would prove
    // nothing.
    ASSERT_TRUE(std::get<0>(locked.front())) << "the first system keeps its bars to the metre";

    app->OnCommand(32770);  // "Play as written"
    const auto byCommand = MidiBars(*score);
    EXPECT_FALSE(std::get<0>(byCommand.front()));
    app->OnCommand(32770);
    // The whole list is compared, so a second 32770 must bring back the mix of locked and unlocked
    // systems with their starts and lengths.
    EXPECT_EQ(MidiBars(*score), locked) << "back as it was";

    // The handler is set before the command because the dialog is modal: OnCommand returns only
    // after accept has closed it.
    OnNextModal<CDialogPropertiesManager>([](CDialogPropertiesManager& dialog) {
        auto* list = qobject_cast<QComboBox*>(dialog.Window(8321));  // "Lock to Time Signature:"
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->currentIndex(), 0);
        list->setCurrentIndex(1);  // "Play all measures as written"
        dialog.accept();
    });
    app->OnCommand(ID_DOCUMENT_PREFERENCES);
    ASSERT_EQ(score->GetDocProperties()->GetPrefInt(8321), 1);
    // The dialog's second entry must give the same flags, starts and lengths as the menu command
    // did, not just store the preference.
    EXPECT_EQ(MidiBars(*score), byCommand);
}

TEST_F(ToolsTest, QuickReferenceOfferShowsWhenTheGuideShipsAndTheSettingIsOn)
{
    app = &StartQuiet();
    app->SetSettingBool(82, false);
    app->OnCommand(32885);
    EXPECT_TRUE(messages.Messages().empty()) << "turned off: nothing offered";
    app->SetSettingBool(82, true);
    // The No is prepared before the offer appears, so the guide is not opened.
    messages.Answer(IDNO);
    app->OnCommand(32885);
    EXPECT_TRUE(messages.Shown(64218)) << "the guide ships: offered";
}

// A tool's cursor is drawn from its button picture; delete mode strikes it through.
TEST_F(ToolsTest, ToolCursorsAreDrawnFromTheToolsPicture)
{
    CMelvora4View& view = Open();
    app->OnCommand(16403);
    ASSERT_EQ(CPaletteSet::Get().GetCursor().kind, ToolCursor::Library);
    // The cursor is copied, because the viewport gets another one when the mode changes below.
    const QCursor insert = view.viewport()->cursor();
    EXPECT_EQ(insert.shape(), Qt::BitmapCursor);
    EXPECT_FALSE(insert.pixmap().isNull());
    EXPECT_EQ(insert.hotSpot(), QPoint(4, 4));
    app->OnCommand(32836);  // delete mode, the same tool
    ASSERT_NE(Mode() & kDelete, 0u);
    const QCursor erase = view.viewport()->cursor();
    EXPECT_EQ(erase.shape(), Qt::BitmapCursor);
    // Pixmaps cannot be compared directly, so both are turned into images. The tool is the same,
    // and the difference comes from the strike of delete mode.
    EXPECT_NE(erase.pixmap().toImage(), insert.pixmap().toImage());
}
