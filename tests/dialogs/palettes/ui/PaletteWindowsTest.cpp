// The palette windows and their fly-outs, the tool box sliders, the mini
// console's slider and play state, the custom tool dialogs and the pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "dialogs/palettes/PaletteLayout.h"
#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/ui/CustomToolDialogs.h"
#include "dialogs/palettes/ui/PaletteBitmaps.h"
#include "dialogs/palettes/ui/PaletteWindows.h"
#include "dialogs/palettes/ui/ToolBoxSlider.h"
#include "support/TestSupport.h"

namespace {

// The program's QApplication comes from the environment GuchEditorTest.cpp registers.

using namespace palette_layout;

// Checks the palette windows against the layout table and drives them with simulated mouse input,
// comparing the command ids they post. Palettes is the shared setup: it shows a main window,
// creates the palettes and collects their commands in posted. The free helpers let waiting events
// run and send moves and releases to the widget that took the press, as a drag needs. The sliders,
// the console and the custom dialogs are tested without it, with sinks or scripted messages
// standing in for the program.
struct Palettes {
    QMainWindow frame;
    // Declared before windows, whose callback appends to it. Members are destroyed in reverse
    // order, so the windows go before the list and the frame they refer to. The callback holds
    // this, so a Palettes object must not be copied or moved.
    std::vector<int> posted;
    CPaletteWindows windows{&frame, [this](int command) { posted.push_back(command); }};
    Palettes()
    {
        frame.resize(800, 600);
        frame.show();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here does not stop the test.
        EXPECT_TRUE(windows.CreatePalettes());
    }
    // Searches by the current command and returns null if no button has it. A button takes over
    // the command chosen in its fly-out, so a pointer should be fetched before the command
    // changes.
    CMVToolBoxBtn* Button(int palette, int command) const
    {
        for (CMVToolBoxCtrl* control : windows.Palette(palette)->Controls())
            if (control->GetCmdId() == command)
                return static_cast<CMVToolBoxBtn*>(control);
        return nullptr;
    }
};

void Settle()
{
    // Handling one event can queue others, so a single round may leave window moves and shows
    // unfinished.
    for (int n = 0; n < 3; ++n)
        QCoreApplication::processEvents();
}

// A left-button release at a screen point, as the held button sees it.
void ReleaseAt(QWidget* held, QPoint global)
{
    // The local point may lie outside the held widget. The global point is what tells the button
    // which window the mouse was released over.
    const QPointF local = held->mapFromGlobal(global);
    QMouseEvent event(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(held, &event);
}

void MoveHeld(QWidget* widget, int x)
{
    // The x value may lie outside the widget, as in a real drag that leaves it. The event names no
    // changed button but reports the left one as held.
    const QPointF local(x, widget->height() / 2);
    QMouseEvent event(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(PaletteWindowsUi, PalettesAndFlyoutsFollowTheLayoutTable)
{
    Palettes p;
    for (int i = 0; i < kPaletteCount; ++i) {
        SCOPED_TRACE(i);
        const CPaletteBar* bar = p.windows.Palette(i);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetId(), 16384 + i);
        EXPECT_FALSE(p.windows.IsPaletteShown(i)) << "hidden until placed";
        // Both the bar and the frame it floats in count as palette windows; a plain main window,
        // checked further down, does not.
        EXPECT_TRUE(CPaletteWindows::IsPaletteWindow(bar));
        EXPECT_TRUE(CPaletteWindows::IsPaletteWindow(bar->FloatFrame()));
        const Palette& layout = GetPalette(i);
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(bar->Controls().size(), layout.buttons.size());
        for (std::size_t b = 0; b < layout.buttons.size(); ++b) {
            auto* button = static_cast<CMVToolBoxBtn*>(bar->Controls()[b]);
            EXPECT_EQ(button->GetCmdId(), layout.buttons[b].command);
            EXPECT_EQ(button->size(), QSize(layout.cellWidth, layout.cellHeight));
            const int base = layout.buttons[b].base;
            // The four states are not stored in rising order: base 41012 gives 41012, 41015, 41014
            // and 41013.
            EXPECT_EQ(button->BitmapIds(), (std::array<int, 4>{base, base + 3, base + 2, base + 1}));
            CMVToolBox* flyout = button->GetFlyout();
            // A fly-out number of 0 in the table means the button has none. Other numbers count
            // from kFirstFlyoutId, which is taken off to get the index.
            EXPECT_EQ(flyout != nullptr, layout.buttons[b].flyout != 0);
            if (flyout) {
                EXPECT_EQ(flyout->GetOwner(), button);
                EXPECT_EQ(p.windows.Flyout(layout.buttons[b].flyout - kFirstFlyoutId), flyout);
                for (CMVToolBoxCtrl* inner : flyout->Controls())
                    EXPECT_EQ(inner->size(), button->size()) << "the owner's cell size";
            }
        }
    }
    QMainWindow other;
    EXPECT_FALSE(CPaletteWindows::IsPaletteWindow(&other));
    // The key signatures: eight columns, the blank in all four states under command -1.
    CMVToolBox* keys = p.windows.Flyout(16380 - kFirstFlyoutId);
    ASSERT_NE(keys, nullptr);
    // Puts the controls into their grid places, which the position checks below depend on.
    keys->LayoutGrid();
    // With eight columns, index 8 is the first cell of the second row. Its position is the margin
    // of 2 plus one cell height of 36, and index 9 lies one cell width of 23 further right.
    auto* blank = static_cast<CMVToolBoxBtn*>(keys->Controls()[8]);
    EXPECT_EQ(blank->GetCmdId(), -1);
    EXPECT_EQ(blank->BitmapIds(), (std::array<int, 4>{41744, 41744, 41744, 41744}));
    EXPECT_EQ(blank->pos(), QPoint(2, 2 + 36));
    EXPECT_EQ(keys->Controls()[9]->pos(), QPoint(2 + 23, 2 + 36)) << "F major under G major";
    QTest::mouseClick(blank, Qt::LeftButton);
    EXPECT_TRUE(p.posted.empty()) << "the place holder ignores clicks";
    // Prompts and tips.
    CMVToolBoxBtn* quarter = p.Button(0, 16403);
    // The tip and the status text are separate: this tip adds (3) to the status text, and the
    // rehearsal button below has a shorter tip than status.
    EXPECT_EQ(quarter->toolTip(), "Note 1/4 (3)");
    EXPECT_EQ(quarter->statusTip(), "Note 1/4");
    EXPECT_EQ(p.Button(2, 16447)->toolTip(), "Treble Clef");
    EXPECT_EQ(p.Button(6, 16536)->toolTip(), "Rehearsal");
    EXPECT_EQ(p.Button(6, 16536)->statusTip(), "Rehearsal mark");
}

TEST(PaletteWindowsUi, RehearsalLettersSwitchTheTenButtonsAndTheOwner)
{
    Palettes p;
    CMVToolBox* flyout = p.windows.Flyout(0);
    ASSERT_NE(flyout, nullptr);
    p.windows.UpdateRehearsalMarkButtons(true);
    for (int k = 0; k < 10; ++k) {
        // The letter pictures lie 8 apart, so button 1 starts at 41589 and uses 41589, 41592,
        // 41591 and 41590.
        const int base = 41581 + 8 * k;
        EXPECT_EQ(static_cast<CMVToolBoxBtn*>(flyout->Controls()[static_cast<std::size_t>(k)])->BitmapIds(),
                  (std::array<int, 4>{base, base + 3, base + 2, base + 1}));
    }
    // The button that owns the fly-out takes the picture of the first letter, and goes back to
    // 41577 when letters are switched off.
    EXPECT_EQ(p.Button(6, 16536)->BitmapIds()[0], 41581);
    EXPECT_EQ(p.Button(6, 16551)->BitmapIds()[0], 41681) << "other buttons keep theirs";
    p.windows.UpdateRehearsalMarkButtons(false);
    EXPECT_EQ(p.Button(6, 16536)->BitmapIds()[0], 41577);
}

TEST(PaletteWindowsUi, HoldingAButtonPopsItsFlyoutUp)
{
    Palettes p;
    // Palettes start hidden. This one must be on the screen at a known place, because the
    // fly-out's position is worked out from the button's screen position.
    p.windows.ShowPalette(0, true);
    p.windows.FloatPalette(0, 100, 100);
    Settle();
    // Kept as a pointer, since the button's command changes several times below and a search for
    // 16403 would then fail.
    CMVToolBoxBtn* owner = p.Button(0, 16403);
    CMVToolBox* flyout = owner->GetFlyout();
    // The press starts the timer and nothing more: no command is posted and the fly-out stays
    // closed until the delay has passed.
    QTest::mousePress(owner, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(owner->IsTimerRunning());
    EXPECT_FALSE(flyout->IsBarShown());
    EXPECT_TRUE(p.posted.empty());
    // Runs the event loop while waiting, so the timer can fire; the extra 200 ms leave room for a
    // slow machine.
    QTest::qWait(CMVToolBoxBtn::kFlyoutDelay + 200);
    EXPECT_EQ(p.posted, std::vector<int>{16403}) << "the command is posted";
    EXPECT_TRUE(flyout->IsBarShown());
    Settle();
    // The frame is raised by the height of its caption, so the buttons inside it, and not the
    // caption, line up with the top of the owner.
    const QPoint corner = owner->mapToGlobal(QPoint(owner->width(), 0)) - QPoint(0, CMVFloatFrame::kCaptionHeight);
    EXPECT_EQ(flyout->FloatFrame()->pos(), corner);
    // Released over the 1/16 note: the owner shows it, the fly-out closes.
    CMVToolBoxBtn* sixteenth = nullptr;
    for (CMVToolBoxCtrl* control : flyout->Controls())
        if (control->GetCmdId() == 16405)
            sixteenth = static_cast<CMVToolBoxBtn*>(control);
    ASSERT_NE(sixteenth, nullptr);
    ReleaseAt(owner, sixteenth->mapToGlobal(QPoint(5, 5)));
    // The owner takes over both the command and the pictures of the button under the mouse, and
    // the new command is posted.
    EXPECT_EQ(owner->GetCmdId(), 16405);
    EXPECT_EQ(owner->BitmapIds()[0], 41020);
    EXPECT_EQ(p.posted.back(), 16405);
    EXPECT_FALSE(flyout->IsBarShown());
    Settle();

    // With Ctrl at once; a fly-out dragged away stays open.
    p.posted.clear();
    // Ctrl skips the delay. The command posted is 16405, the one the owner took over, and not its
    // first one.
    QTest::mousePress(owner, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    Settle();
    EXPECT_TRUE(flyout->IsBarShown());
    EXPECT_EQ(p.posted, std::vector<int>{16405});
    ReleaseAt(owner, owner->mapToGlobal(QPoint(5, 5)));
    // Moving the frame tears the fly-out off. A click in it still changes the owner but no longer
    // closes it, unlike the release further up.
    flyout->FloatFrame()->move(flyout->FloatFrame()->pos() + QPoint(40, 40));
    QTest::mouseClick(static_cast<QWidget*>(flyout->Controls()[0]), Qt::LeftButton);
    EXPECT_EQ(owner->GetCmdId(), 16400);
    EXPECT_TRUE(flyout->IsBarShown()) << "torn off";
    // Choosing a tool elsewhere makes the owner show it.
    p.windows.PressCommand(0, 16408);
    EXPECT_EQ(owner->GetCmdId(), 16408);
    // Closing the fly-outs, then the owners back to their first buttons.
    p.windows.CloseFlyouts();
    EXPECT_FALSE(flyout->IsBarShown());
    p.windows.ResetControls();
    // The owners get back both their first command and its picture, whatever was chosen in
    // between.
    EXPECT_EQ(owner->GetCmdId(), 16403);
    EXPECT_EQ(owner->BitmapIds()[0], 41012);
}

TEST(PaletteWindowsUi, ButtonStatesAndPlacingThroughThePaletteSet)
{
    Palettes p;
    CPaletteSet set;
    // The set places and shows palettes through this object, so it has to be given before the
    // positions are applied.
    set.SetWindows(&p.windows);
    set.ResetPalettePositions();
    EXPECT_TRUE(set.SyncPalettePositions(false));
    const PaletteRect work = p.windows.WorkArea();
    // After a reset the first palette sits in the top left corner of the work area and is shown,
    // while palette 6 stays hidden.
    EXPECT_EQ(p.windows.FrameRect(0).x, work.x);
    EXPECT_EQ(p.windows.FrameRect(0).y, work.y);
    EXPECT_TRUE(p.windows.IsPaletteShown(0));
    EXPECT_FALSE(p.windows.IsPaletteShown(6));
    Settle();
    EXPECT_TRUE(p.windows.Palette(0)->FloatFrame()->isVisible());
    set.SelectTool(16404);
    // The quarter's owner took the eighth; both carry the check.
    EXPECT_TRUE(p.Button(0, 16404)->GetCheck());
    EXPECT_TRUE(p.Button(0, 16410)->isEnabled()) << "beams follow an eighth";
    // With a tool other than an eighth note the beam button is disabled again, and a command found
    // in two palettes is checked in both.
    set.SelectTool(16416);
    EXPECT_TRUE(p.Button(3, 16416)->GetCheck()) << "the articulation palette's sharp too";
    EXPECT_FALSE(p.Button(0, 16410)->isEnabled());
    set.HidePalettes();
    Settle();
    for (int i = 0; i < kPaletteCount; ++i)
        EXPECT_FALSE(p.windows.Palette(i)->FloatFrame()->isVisible()) << i;
    // Replaces the keyboard query with one that reports the modifier as held; toggling a palette
    // then beeps once.
    p.windows.SetModifierSource([] { return true; });
    set.TogglePalette(16385, 0);
    EXPECT_EQ(p.windows.BeepCount(), 1);
}

TEST(PaletteWindowsUi, SliderPositionsAndCommands)
{
    QMainWindow frame;
    CMVToolBox box(&frame, 900, "Box");
    std::vector<int> sent, posted;
    box.SetCommandSink([&posted](int id) { posted.push_back(id); });
    auto* slider = new CMVToolBoxSlider(&box, &box, 77, 120, 16);
    // Runs while SetPos is still at work. The nested call must be ignored, or it would move the
    // slider to 10 and send the command over and over.
    box.SetImmediateSink([&sent, slider](int id) {
        sent.push_back(id);
        slider->SetPos(10); // nested: ignored
    });
    EXPECT_EQ(slider->GetPos(), 50);
    // The thumb travels 105 pixels over positions 0 to 100; position 50 gives 52.5, cut to 52.
    EXPECT_EQ(slider->ThumbX(), 50 * 105 / 100);
    // Positions are held between 0 and 100, so 150 becomes 100 and -5 becomes 0. Setting the
    // position uses the immediate sink and posts nothing.
    slider->SetPos(150);
    EXPECT_EQ(slider->GetPos(), 100);
    EXPECT_EQ(slider->ThumbX(), 105);
    EXPECT_EQ(sent, std::vector<int>{77});
    slider->SetPos(100);
    EXPECT_EQ(sent.size(), 1u) << "its current value sends nothing";
    slider->SetPos(-5);
    EXPECT_EQ(slider->GetPos(), 0);
    EXPECT_EQ(slider->ThumbX(), 0);
    EXPECT_TRUE(posted.empty());
    // A drag: the position follows the pointer; the release posts the id.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(7, 8));
    // The result is 50.47, cut to 50. The 7 taken off is where the press began, so the thumb
    // starts from 0.
    MoveHeld(slider, 60); // 100 x (60 - 7) / 105
    EXPECT_EQ(slider->GetPos(), 50);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(60, 8));
    EXPECT_EQ(posted, std::vector<int>{77});
}

TEST(PaletteWindowsUi, TempoSliderSpringsBackAndConsoleFollowsItsFlag)
{
    QMainWindow frame;
    CMVMiniConsole console(&frame, 501, "Mini Console");
    std::vector<int> posted;
    console.SetCommandSink([&posted](int id) { posted.push_back(id); });
    std::vector<uint32_t> messages;
    // The sink is shared by all tempo sliders and holds a local list, so it is removed again below
    // before that list goes away.
    CMVTempoToolBoxSlider::SetMessageSink([&messages](uint32_t message, int32_t target) {
        EXPECT_EQ(target, -1);
        messages.push_back(message);
    });
    // Both layouts give the same size, which follows from the slider: 2 + 120 + 2 is 124 wide and
    // 26 + 16 + 2 is 44 high.
    EXPECT_EQ(console.LayoutGrid(), QSize(124, 44));
    EXPECT_EQ(console.LayoutFlow(), QSize(124, 44));
    ASSERT_EQ(console.Controls().size(), 5u);
    CMVTempoToolBoxSlider* slider = console.TempoSlider();
    EXPECT_EQ(slider->pos(), QPoint(2, 26));
    EXPECT_EQ(slider->size(), QSize(120, 16));
    EXPECT_EQ(slider->GetCmdId(), 1175);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(60, 8));
    MoveHeld(slider, 0);
    MoveHeld(slider, 200);
    // The message packs 157 from bit 24, one value from bit 12 and one in the low 12 bits. The
    // left end sends 100 and 300, the right end 300 and 100. These two come from the moves, so the
    // press sent none.
    EXPECT_EQ(messages, (std::vector<uint32_t>{0x9D06412Cu, 0x9D12C064u}));
    EXPECT_TRUE(posted.empty()) << "no command while moving";
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    // Letting go returns the slider to 50 and sends 100 and 100, so the change lasts no longer
    // than the drag. The command is posted at this point.
    EXPECT_EQ(messages.back(), 0x9D064064u);
    EXPECT_EQ(slider->GetPos(), 50);
    EXPECT_EQ(posted, std::vector<int>{1175});
    // Position 25 lies between the two: the low value is 300 at 0, 200 here and 100 at 50.
    EXPECT_EQ(CMVTempoToolBoxSlider::TempoMessage(25), (157u << 24) | (100u << 12) | 200u);
    CMVTempoToolBoxSlider::SetMessageSink(nullptr);

    console.EnableConsole(false);
    EXPECT_FALSE(slider->isEnabled());
    console.EnableConsole(true);
    EXPECT_TRUE(slider->isEnabled());
    // Update: no score document disables; Record follows recording; the others the flag.
    EXPECT_FALSE(console.UpdateButton(1173, false, true).enabled);
    // The second argument says whether there is a score document and the third whether recording
    // applies. Button 1174 needs the third, while 1171 is enabled without it as long as the
    // console flag is on.
    EXPECT_TRUE(console.UpdateButton(1174, true, true).enabled);
    EXPECT_FALSE(console.UpdateButton(1174, true, false).enabled);
    EXPECT_TRUE(console.UpdateButton(1171, true, false).enabled);
    console.EnableConsole(false);
    EXPECT_FALSE(console.UpdateButton(1171, true, true).enabled);
    // Hint 13 sets Play/Pause and Record from the MIDI twin.
    const auto checked = [&console](int id) { return console.FindButton(id)->GetCheck(); };
    console.OnDocumentHint(13, CMVMiniConsole::PlayState{true, false, false, true});
    EXPECT_TRUE(checked(1173));
    EXPECT_TRUE(checked(1174));
    // This state would uncheck the buttons if it were used, so the check that remains shows that
    // the hint was ignored.
    console.OnDocumentHint(12, CMVMiniConsole::PlayState{});
    EXPECT_TRUE(checked(1173)) << "other hints change nothing";
    console.OnDocumentHint(13, std::nullopt);
    EXPECT_TRUE(checked(1173)) << "no twin";
    // A playing state with the second value set counts as paused, so 1173 is unchecked although
    // the first value is still true.
    console.OnDocumentHint(13, CMVMiniConsole::PlayState{true, true, false, false});
    EXPECT_FALSE(checked(1173)) << "paused";
    EXPECT_FALSE(checked(1174));
}

TEST(PaletteWindowsUi, CustomDialogsCheckTheirNumbers)
{
    // Catches the error messages, so a refused value does not stop the test at a message box.
    CScriptedMessages messages;
    struct Case {
        int command;
        int field;
        const char* text;
        bool accepted;
    };
    // The cases sit on both sides of each limit: 1 to 65535 for the rest and the time signature, 1
    // to 64 for the group. A time signature takes 300 in its second field, so it is not held to
    // powers of two.
    const Case cases[] = {
        {palette_cmd::kMultiRest, 0, "300", true},    {palette_cmd::kMultiRest, 0, "65535", true},
        {palette_cmd::kMultiRest, 0, "1", true},      {palette_cmd::kMultiRest, 0, "0", false},
        {palette_cmd::kMultiRest, 0, "65536", false}, {palette_cmd::kMultiRest, 0, "-1", false},
        {palette_cmd::kMultiRest, 0, "x", false},     {palette_cmd::kCustomTime, 0, "0", false},
        {palette_cmd::kCustomTime, 1, "65536", false}, {palette_cmd::kCustomTime, 1, "300", true},
        {palette_cmd::kCustomGroup, 0, "0", false},   {palette_cmd::kCustomGroup, 1, "65", false},
        {palette_cmd::kCustomGroup, 1, "64", true},   {palette_cmd::kCustomGroup, 0, "1", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.command) + " " + test.text);
        std::unique_ptr<CPalCustomDialog> dialog;
        if (test.command == palette_cmd::kMultiRest)
            dialog = std::make_unique<CPalCustomRestDlg>();
        else if (test.command == palette_cmd::kCustomTime)
            dialog = std::make_unique<CPalCustomTimeSignatureDlg>();
        else
            dialog = std::make_unique<CPalCustomRhytmicGroupDlg>();
        // Gives the fields valid values first, so that the one text changed below decides the
        // outcome.
        dialog->SetValue(0, 4);
        dialog->SetValue(1, 4);
        dialog->show();
        dialog->Edit(test.field)->setText(QString::fromLatin1(test.text));
        // The messages pile up over all cases, so each case counts from where the last one ended.
        const std::size_t before = messages.Messages().size();
        dialog->accept();
        // A refused value leaves the dialog open with one message, and the stored value remains 4.
        EXPECT_EQ(dialog->result() == QDialog::Accepted, test.accepted);
        EXPECT_EQ(messages.Messages().size() - before, test.accepted ? 0u : 1u);
        if (test.accepted) {
            EXPECT_EQ(dialog->Value(test.field), QString::fromLatin1(test.text).toInt());
        }
        else
            EXPECT_EQ(dialog->Value(test.field), 4) << "kept";
    }
    EXPECT_TRUE(messages.Shown(94520));
    EXPECT_TRUE(messages.Shown(94521));
    // The last refused case is 65 in the group dialog, since the two after it are accepted.
    // Reordering the cases changes which text is found here.
    EXPECT_EQ(messages.Messages().back().text, "Please enter an integer between 1 and 64.");
}

TEST(PaletteWindowsUi, RestDialogThroughThePaletteSet)
{
    std::array<uint16_t, 5> values{2, 4, 4, 3, 1};
    QString shown;
    // RunCustomToolDialog blocks in its own event loop, so the input has to be queued beforehand.
    // The timer fires inside that loop, when the dialog is the active modal window.
    QTimer::singleShot(0, [&shown] {
        auto* dialog = static_cast<CPalCustomDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->Edit(0)->text();
        dialog->Edit(0)->setText(QStringLiteral("300"));
        dialog->accept();
    });
    EXPECT_TRUE(RunCustomToolDialog(nullptr, palette_cmd::kMultiRest, values));
    EXPECT_EQ(shown, "2");
    // Accepting writes the number into the caller's array; the dialog had started from the 2 that
    // was there.
    EXPECT_EQ(values[0], 300);
    // Cancel keeps the values.
    QTimer::singleShot(0, [] {
        auto* dialog = static_cast<CPalCustomDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Edit(0)->setText(QStringLiteral("9"));
        dialog->Edit(1)->setText(QStringLiteral("9"));
        dialog->reject();
    });
    EXPECT_FALSE(RunCustomToolDialog(nullptr, palette_cmd::kCustomGroup, values));
    // Compares the whole array: 300 from the first dialog is still there, and the two nines were
    // dropped.
    EXPECT_EQ(values, (std::array<uint16_t, 5>{300, 4, 4, 3, 1}));
}

TEST(PaletteWindowsUi, EveryPictureIsThere)
{
    std::vector<std::pair<int, QSize>> bases;
    for (int i = 0; i < kPaletteCount; ++i) {
        const Palette& palette = GetPalette(i);
        for (const Button& button : palette.buttons) {
            bases.emplace_back(button.base, QSize(palette.cellWidth, palette.cellHeight));
            // A button without a fly-out gives null here and is skipped. Pictures in a fly-out
            // must have the cell size of the palette that opens it.
            if (const Flyout* flyout = GetFlyout(button.flyout))
                for (const Button& inner : flyout->buttons)
                    bases.emplace_back(inner.base, QSize(palette.cellWidth, palette.cellHeight));
        }
    }
    // The letter pictures do not appear in the table's bases, so they are added by hand.
    for (int k = 0; k < 10; ++k)
        bases.emplace_back(RehearsalBase(16536 + k, true), QSize(23, 23));
    for (const auto& [base, size] : bases) {
        // The place holder uses a single picture for all its states; other buttons have four, from
        // base to base + 3.
        const int states = base == kPlaceHolderBitmap ? 1 : 4;
        for (int state = 0; state < states; ++state) {
            const QPixmap picture = LoadPaletteBitmap(base + state);
            // Stops at the first picture that is not there, because the size of an empty one would
            // say nothing.
            ASSERT_FALSE(picture.isNull()) << base + state;
            // Compares sizes after dividing by the picture's pixel ratio, so a picture drawn for a
            // dense screen still matches its cell.
            EXPECT_EQ(picture.deviceIndependentSize().toSize(), size) << base + state;
        }
    }
    for (int id : {334, 668, 669, 670, 671, 672})
        EXPECT_FALSE(LoadPaletteBitmap(id).isNull()) << id;
    for (int id = 652; id <= 667; ++id)
        EXPECT_FALSE(LoadPaletteBitmap(id).isNull()) << id;
    // Some of these lie right beside a valid range: 651 and 673 around 652 to 672, 333 before 334,
    // and 41745 after the place holder's single picture. Loading them must give an empty picture.
    for (int id : {41745, 673, 651, 333, 40999})
        EXPECT_TRUE(LoadPaletteBitmap(id).isNull()) << id;
}
