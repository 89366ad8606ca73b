// The software synthesiser's plug-in commands in the shell: VST Playback
// Setup with its mod-wheel setting, the first plug-in's editor, the idle pass,
// and the console, editor and presets hint when a score opens.

#include "AppFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include "app/CommandTable.h"
#include "app/VstCommands.h"
#include "dialogs/instruments/ui/SelectPresetsDlg.h"
#include "playback/PlaybackSettings.h"
#include "playback/synth/SynthTestSupport.h"
#include "playback/ui/MidiConsole.h"
#include "playback/ui/VstSetupDialog.h"
#include "support/ModalScript.h"

namespace vst_commands_test {

using namespace synth_test;

namespace {

// Looks an action up by its visible text, the string resource textId, among all descendants of the
// frame. The result is null when no action has that text, so the tests assert on it first.
QAction* ActionOf(CMainFrame& frame, int textId)
{
    const QString text = QString::fromStdString(LoadResString(static_cast<uint32_t>(textId)));
    for (QAction* action : frame.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The synthesiser open on the test plug-in, rendering into memory.
struct RunningSynth {
    // The plug-in path and the environment are set before OutOpen, so that the player opens with
    // them. With a clock fixed at 1000, no timer thread and a memory sink, opening needs neither
    // an audio device nor running time.
    explicit RunningSynth(IPropertiesOwner& settings)
    {
        ::setenv("VST_PATH", TestPluginDir().c_str(), 1);
        settings.SetSettingString(CNativeSoundsPlayer::kSettingPlugins, PluginPath("testsynth") + "\n");
        SynthEnvironment environment;
        environment.clock = [] { return 1000u; };
        environment.timerThread = false;
        environment.sink = [] { return std::unique_ptr<IWaveSink>(std::make_unique<CMemoryWaveSink>()); };
        SetSynthEnvironment(environment);
        EXPECT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
        // Drops the entries made while opening, so a test sees just what it causes itself.
        ClearPluginLog();
    }
    // Closes the player before the environment goes back to its defaults, so closing still runs
    // with the clock and sink it was opened with.
    ~RunningSynth()
    {
        CNativeSoundsPlayer::OutClose(0);
        SetSynthEnvironment({});
    }
};

} // namespace

TEST_F(AppTest, PlaybackSetupPutsInTheModWheelSettingAndStoresItOnlyAfterOk)
{
    CMelvora4App& app = StartQuiet();
    app.SetSettingBool(kSettingModWheelVelocity, true);
    bool shownWith = false;
    // The handler is registered before the command, because OnCommand comes back after the dialog
    // has closed. The handler has to end the dialog itself, or the test would hang there.
    WhenModalShows<CNativePlaybackSetupDialog>([&](CNativePlaybackSetupDialog& dialog) {
        shownWith = dialog.UseModWheel();
        dialog.SetUseModWheel(false);
        dialog.reject();
    });
    app.OnCommand(ID_VST_SETUP);
    EXPECT_TRUE(shownWith);
    EXPECT_TRUE(app.GetSettingBool(kSettingModWheelVelocity)) << "Cancel";

    WhenModalShows<CNativePlaybackSetupDialog>([](CNativePlaybackSetupDialog& dialog) {
        EXPECT_TRUE(dialog.isModal());
        dialog.SetUseModWheel(false);
        dialog.accept();
    });
    app.OnCommand(ID_VST_SETUP);
    EXPECT_FALSE(app.GetSettingBool(kSettingModWheelVelocity));
    ASSERT_NE(ActionOf(*app.GetMainFrame(), 97350), nullptr);
}

TEST_F(AppTest, TheEditorCommandFollowsTheFirstPluginsEditorAndTheIdlePassKeepsItIdled)
{
    CMelvora4App& app = StartQuiet();
    QAction* editor = ActionOf(*app.GetMainFrame(), 97351);
    ASSERT_NE(editor, nullptr);
    app.GetMainFrame()->UpdateCommands();
    EXPECT_FALSE(editor->isEnabled()) << "no synthesiser runs";
    // Calling OnCommand directly goes past the disabled action, so the command itself has to cope
    // with there being no player.
    app.OnCommand(ID_VST_EDITOR);

    RunningSynth synth(app);
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    app.GetMainFrame()->UpdateCommands();
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_FALSE(editor->isChecked());
    // One command both opens and closes the editor. No UpdateCommands call follows, so the check
    // mark has to be up to date when OnCommand returns.
    app.OnCommand(ID_VST_EDITOR);
    EXPECT_TRUE(player->IsEditorVisible(0));
    EXPECT_TRUE(editor->isChecked());

    // The event loop idles the editor while it is open.
    ClearPluginLog();
    QEventLoop loop;
    // Runs the loop for five repeat intervals but asks for two idle calls, which leaves slack for
    // a slow machine.
    QTimer::singleShot(5 * CVstIdlePass::kRepeatMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(CountOf(PluginLog(), "edit idle"), 2u) << PluginLog();

    app.OnCommand(ID_VST_EDITOR);
    EXPECT_FALSE(player->IsEditorVisible(0));
    EXPECT_FALSE(editor->isChecked());
}

TEST_F(AppTest, WithThePluginPlayerAnOpenedScoreGetsConsoleEditorAndThePresetsHint)
{
    // Written before StartQuiet, so the application already finds the value when it starts.
    WriteProfileSetting(83, 1);
    // The first case answers OK and leaves the box alone: both windows stay and setting 546 stays
    // true. The second ticks the box and cancels: both windows go, yet the setting turns false, so
    // the tick counts on Cancel too.
    struct Case {
        bool ok;
        bool dontShow;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        CMelvora4App& app = StartQuiet();
        app.SetSettingBool(546, true);
        RunningSynth synth(app);
        CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
        bool hinted = false;
        WhenModalShows<CSelectPresetsDlg>([&](CSelectPresetsDlg& hint) {
            hinted = true;
            EXPECT_TRUE(CMidiConsole::GetOpen() && CMidiConsole::GetOpen()->isVisible());
            EXPECT_TRUE(player->IsEditorVisible(0)) << "the editor shows before the hint";
            if (c.dontShow)
                QTest::mouseClick(hint.DontShowBox(), Qt::LeftButton);
            c.ok ? hint.accept() : hint.reject();
        });
        ASSERT_NE(app.OpenDocumentFile(score), nullptr);
        for (int n = 0; n < 30 && !hinted; ++n)
            ProcessEvents(100); // the view's start timer ticks once a second
        ProcessEvents();
        ASSERT_TRUE(hinted) << c.ok;
        EXPECT_EQ(app.GetSettingBool(546), !c.dontShow) << c.ok;
        CMidiConsole* console = CMidiConsole::GetOpen();
        EXPECT_EQ(console && console->isVisible(), c.ok);
        EXPECT_EQ(player->IsEditorVisible(0), c.ok);
        if (c.ok) {
            // QRect::bottom() is top + height - 1, the last row inside the frame. A console at top
            // 0 with height 100 has bottom 99, so the editor belongs at 100.
            const QRect editor = dynamic_cast<QWidget*>(player->EditorWindow(0))->frameGeometry();
            EXPECT_EQ(editor.top(), console->frameGeometry().bottom() + 1) << "just below the console";
            console->OnCloseButton();
        }
        // Ends the application while synth is still alive; synth closes the player afterwards, at
        // the end of the pass.
        apps.clear();
    }
}

TEST_F(AppTest, ThePluginWindowsStayUsableWhileTheSetupDialogRuns)
{
    CMelvora4App& app = StartQuiet();
    RunningSynth synth(app);
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    // Counts the mouse presses that reach the editor. Returning false lets the event go on to the
    // editor as usual.
    struct Presses : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::MouseButtonPress;
            return false;
        }
    } presses;
    bool ran = false;
    WhenModalShows<CNativePlaybackSetupDialog>([&](CNativePlaybackSetupDialog& dialog) {
        ran = true;
        // The first plug-in has to be selected before button 2019 is pressed; the press brings up
        // the editor window fetched next.
        dialog.ListBox()->setCurrentRow(0);
        QTest::mouseClick(dialog.Button(2019), Qt::LeftButton);
        auto* editor = dynamic_cast<QWidget*>(player->EditorWindow(0));
        ASSERT_NE(editor, nullptr);
        editor->installEventFilter(&presses);
        // Through the window system, where a modal dialog blocks the windows it covers.
        QTest::mouseClick(editor->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        dialog.reject();
    });
    app.OnCommand(ID_VST_SETUP);
    ASSERT_TRUE(ran);
    EXPECT_EQ(presses.count, 1) << "the editor takes the click while the setup dialog is modal";
}

}  // namespace vst_commands_test
