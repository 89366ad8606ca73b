// The score document's transport in the shell: Play-Pause (and its Space bar
// accelerator), Stop, Rewind and "Set Play Range", with their menu states.

#include "AppFixture.h"

#include <QAction>
#include <QTest>

#include "app/CommandTable.h"
#include "midi/Midi.h"
#include "midiviews/dialogs/MidiPlayRangeDialog.h"
#include "playback/MidiPlayback.h"

namespace {

// Returns the first action anywhere below the frame whose text matches exactly, so the mnemonic
// ampersand and the trailing dots must be passed too. If nothing matches, the test is marked as
// failed and the result is null, which callers must check before they use it.
QAction* ActionWithText(CMainFrame& frame, const char* text)
{
    for (QAction* action : frame.findChildren<QAction*>())
        if (action->text() == QString::fromUtf8(text))
            return action;
    // ADD_FAILURE records the failure without leaving the function. The ASSERT macros return void
    // and would not compile in a function that returns a pointer.
    ADD_FAILURE() << "no action " << text;
    return nullptr;
}

} // namespace

TEST_F(AppTest, TransportCommandsPlayPauseStopAndRewindTheActiveScore)
{
    CMelvora4App& app = Start();
    CMainFrame& frame = *app.GetMainFrame();
    const char* texts[] = {"Play-Pause", "Stop", "Rewind", "Set Play &Range..."};
    std::vector<QAction*> actions;
    for (const char* text : texts)
        actions.push_back(ActionWithText(frame, text));
    // A failed lookup above does not stop the test, so this does, before the loops below
    // dereference a null action.
    ASSERT_EQ(std::count(actions.begin(), actions.end(), nullptr), 0);
    // The enabled states are refreshed explicitly before they are read, here without a document
    // and again once the score is open.
    frame.UpdateCommands();
    for (QAction* action : actions)
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString() << " without a document";

    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ProcessEvents();
    CMidi* midi = document->GetMidi();
    ASSERT_NE(midi, nullptr);
    frame.UpdateCommands();
    for (QAction* action : actions)
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    app.OnCommand(ID_PLAY_PAUSE);
    EXPECT_TRUE(midi->IsPlaying());
    app.OnCommand(ID_PLAY_PAUSE);
    EXPECT_FALSE(midi->IsPlaying());
    // IsPlaying is false both when paused and when stopped. Only IsPaused tells the two apart,
    // which is why both are checked after Stop as well.
    EXPECT_TRUE(midi->IsPaused()) << "a second Play-Pause pauses";
    app.OnCommand(ID_PLAY_PAUSE);
    EXPECT_TRUE(midi->IsPlaying()) << "and a third goes on";
    app.OnCommand(ID_PLAY_STOP);
    EXPECT_FALSE(midi->IsPlaying());
    EXPECT_FALSE(midi->IsPaused()) << "Stop goes back to the start";

    // Rewind stops and forgets the play start time.
    midi->SetPlayStartTime(480);
    // Rewind needs something to undo: a start time of 480 and a running playback.
    app.OnCommand(ID_PLAY_PAUSE);
    ASSERT_TRUE(midi->IsPlaying());
    app.OnCommand(ID_PLAY_REWIND);
    EXPECT_FALSE(midi->IsPlaying());
    EXPECT_FALSE(midi->IsPaused());
    // -1 stands for no start time, since 0 would be a valid position.
    EXPECT_EQ(midi->GetPlayStartTime(), -1);

    // The Space bar is Play-Pause's accelerator.
    frame.activateWindow();
    ProcessEvents();
    // Qt reports no focus widget when the window did not get activated, and then the key goes to
    // the frame itself.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
    QTest::keyClick(focus, Qt::Key_Space);
    ProcessEvents();
    // The key arrives under its own command id, not ID_PLAY_PAUSE, and must still start playback.
    EXPECT_TRUE(Posted(ID_PLAY_PAUSE_KEY));
    EXPECT_TRUE(midi->IsPlaying());
    // Playback has to be stopped here, or the next check would pass even if command 1173 did
    // nothing.
    app.OnCommand(ID_PLAY_STOP);

    // The mini console's buttons do the same on the active score.
    app.OnCommand(1173);
    EXPECT_TRUE(midi->IsPlaying());
    app.OnCommand(1172);
    EXPECT_FALSE(midi->IsPlaying());
}

TEST_F(AppTest, SetPlayRangeShowsOneDialogThatFollowsTheActiveScoreAndGoesWithIt)
{
    CMelvora4App& app = Start();
    CMainFrame& frame = *app.GetMainFrame();
    const std::string second = folder.File("second.enf");
    WriteBytes(second, TwoPageScore());
    CMelvora4Doc* one = app.OpenDocumentFile(score);
    CMelvora4Doc* two = app.OpenDocumentFile(second);
    ASSERT_TRUE(one && two);
    ProcessEvents();
    // The document opened last is the active one, so the dialog is expected to start on it.
    ASSERT_EQ(frame.ActiveDocument(), two);

    app.OnCommand(ID_PLAY_RANGE);
    CMidiPlayRangeDialog* dialog = CMidiPlayRangeDialog::Get();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->GetMidi(), two->GetMidi());
    app.OnCommand(ID_PLAY_RANGE);
    // The same pointer proves that a repeated command neither closes nor replaces the dialog.
    EXPECT_EQ(CMidiPlayRangeDialog::Get(), dialog) << "one dialog";

    // Another score window becomes active: the dialog works on its document.
    frame.ActivateFrame(one);
    ProcessEvents();
    EXPECT_EQ(CMidiPlayRangeDialog::Get(), dialog);
    EXPECT_EQ(dialog->GetMidi(), one->GetMidi());

    // Its document closes: the dialog goes too.
    app.CloseDocument(one);
    ProcessEvents();
    // Get() is asked again because the saved pointer must not be used once the dialog is gone.
    EXPECT_EQ(CMidiPlayRangeDialog::Get(), nullptr);
}

TEST_F(AppTest, ExternalTimerSynchroStartAndMetronomeToggleTheirSettingsAndChecks)
{
    CMelvora4App& app = Start();
    CMainFrame& frame = *app.GetMainFrame();
    const struct {
        int command;
        uint32_t setting;
        const char* text;
    } toggles[] = {{22450, 1430, "E&xternal timer"}, {22451, 1440, "S&ynchro start"}, {22453, 1431, "&Metronome"}};
    for (const auto& toggle : toggles) {
        QAction* action = ActionWithText(frame, toggle.text);
        ASSERT_NE(action, nullptr);
        // The starting value is read instead of assumed, so the test holds whatever the defaults
        // are.
        const bool before = app.GetSettingBool(toggle.setting);
        app.OnCommand(toggle.command);
        EXPECT_EQ(app.GetSettingBool(toggle.setting), !before) << toggle.text;
        // The check mark is compared only after UpdateCommands has carried the new setting over to
        // the action.
        frame.UpdateCommands();
        EXPECT_TRUE(action->isEnabled());
        EXPECT_EQ(action->isChecked(), !before) << toggle.text;
        // A second toggle must bring the old value back, which also leaves the setting as it was
        // found.
        app.OnCommand(toggle.command);
        EXPECT_EQ(app.GetSettingBool(toggle.setting), before);
    }
}
