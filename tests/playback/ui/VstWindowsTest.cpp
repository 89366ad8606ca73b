/*
 * Tests the editor and parameter windows of the plug-ins through the running CNativeSoundsPlayer,
 * which creates, shows, hides and destroys them by plug-in index. The test plug-ins write the
 * editor calls they receive to a log, and the tests count its entries to see what reached a
 * plug-in and for which window. Host callbacks are called directly to play the plug-in's part,
 * once from a second thread. The last test does without the player and puts a scripted effect
 * behind the dialog.
 */
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "playback/synth/SynthTestSupport.h"
#include "playback/ui/VstWindows.h"

using namespace synth_test;

namespace {

// The synthesiser running the given test plug-ins, its windows made by the user interface.
struct VstWindowsTest : ::testing::Test {
    // By default index 0 is testsynth, used for the editor tests, and index 1 is testsynth_params,
    // whose ten parameters serve the panel tests.
    explicit VstWindowsTest(const std::string& plugins = PluginPath("testsynth") + "\n" +
                                                         PluginPath("testsynth_params") + "\n")
        : environment(plugins)
    {
        InstallVstWindows();
        SetPluginEditorRect(0, 0);
        // EXPECT is used because the ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
        player = CNativeSoundsPlayer::Instance();
        // Clears what opening the device logged, so later counts cover only the test's own
        // actions.
        ClearPluginLog();
    }
    ~VstWindowsTest() override { SetVstWindowMaker({}); }

    CVstEffect& Effect(int index) { return player->GetPlugin(static_cast<size_t>(index))->Effect(); }
    // Null when the player has no editor window for this index, which the tests use to tell
    // whether one was made.
    CVstEditorWnd* Editor(int index) { return dynamic_cast<CVstEditorWnd*>(player->EditorWindow(index)); }
    CNativeEffectParamsDialog* Parameters(int index)
    {
        return dynamic_cast<CNativeEffectParamsDialog*>(player->ParametersWindow(index));
    }
    // The log writes a window as its decimal handle. The editor must exist when this is called, so
    // a test that destroys it has to fetch the text beforehand.
    std::string WindowText(int index) { return std::to_string(Editor(index)->winId()); }

    CSynthTestEnvironment environment;
    CNativeSoundsPlayer* player = nullptr;
};

// Takes the place of the setup dialog and counts how often it is told to update. Tests register a
// local object, so they must set the view back to null before it goes out of scope.
struct Closed final : IVstSetupView {
    int count = 0;
    void UpdateButtons() override { ++count; }
};

// Lists the names of the rows that exist now, from top to bottom. Parameters scrolled out of view
// have no row and do not appear.
std::vector<std::string> RowNames(const CNativeEffectParamsPanel& panel)
{
    std::vector<std::string> names;
    for (const CNativeEffectParamControls* row : panel.Rows())
        names.push_back(row->Label(1)->text().toStdString());
    return names;
}

// A plug-in without a library, with the given parameter count.
vst2::Effect g_scripted{};

// Answers 0 to every request, so the scripted effect offers no names, properties or editor.
vst2::IntPtr ScriptedDispatcher(vst2::Effect*, int32_t, int32_t, vst2::IntPtr, void*, float)
{
    return 0;
}
float ScriptedGet(vst2::Effect*, int32_t)
{
    return 0.5f;
}
void ScriptedSet(vst2::Effect*, int32_t, float) {}
// Hands out the one global effect, so a test must fill in its fields before the plug-in is
// instantiated.
vst2::Effect* ScriptedEntry(vst2::HostCallback)
{
    return &g_scripted;
}

} // namespace

TEST_F(VstWindowsTest, AnEditorWithoutSizeGets800By400AndOpensInItsOwnWindow)
{
    ASSERT_TRUE(player->ShowEditor(0));
    CVstEditorWnd* editor = Editor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(player->IsEditorVisible(0));
    EXPECT_EQ(editor->size(), QSize(800, 400));
    // The plug-in must be opened exactly once and be given the handle of the very window the
    // player made.
    EXPECT_EQ(CountOf(PluginLog(), "edit open " + WindowText(0) + "\n"), 1u) << PluginLog();
    EXPECT_EQ(Effect(0).GetEditor()->Window(), reinterpret_cast<void*>(editor->winId()));

    // Idling reaches the open editor only.
    ClearPluginLog();
    EXPECT_TRUE(player->IdleEditors());
    EXPECT_EQ(CountOf(PluginLog(), "edit idle " + WindowText(0)), 1u);

    // The plug-in resizes its window; a plug-in without a window is told no.
    EXPECT_EQ(CVstHost::HostCallback(Effect(0).GetEffect(), vst2::audioMasterSizeWindow, 320, 240, nullptr, 0), 1);
    EXPECT_EQ(editor->size(), QSize(320, 240));
    // Plug-in 1 has no editor open, so the same request is answered with 0 and not with 1.
    EXPECT_EQ(CVstHost::HostCallback(Effect(1).GetEffect(), vst2::audioMasterSizeWindow, 320, 240, nullptr, 0), 0);
}

TEST_F(VstWindowsTest, AnEditorRectangleGivesTheClientArea)
{
    SetPluginEditorRect(500, 300);
    // The second argument is the window's vertical position, read back below as y.
    ASSERT_TRUE(player->ShowEditor(0, 40));
    EXPECT_EQ(Editor(0)->size(), QSize(500, 300));
    EXPECT_EQ(Editor(0)->y(), 40);
}

TEST_F(VstWindowsTest, ClosingHidesTheEditorAndShowingReusesIt)
{
    Closed setup;
    SetOpenSetupView(&setup);
    ASSERT_TRUE(player->ShowEditor(0));
    CVstEditorWnd* editor = Editor(0);
    editor->close();
    EXPECT_FALSE(player->IsEditorVisible(0));
    EXPECT_EQ(setup.count, 1);
    EXPECT_FALSE(player->HideEditor(1)) << "no window of its own";
    ASSERT_TRUE(player->ShowEditor(0));
    // Closing only hides the window: the same object comes back, and the single "edit open" in the
    // log shows that the plug-in was not opened again.
    EXPECT_EQ(Editor(0), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(CountOf(PluginLog(), "edit open"), 1u);
    EXPECT_TRUE(player->HideEditor(0));
    EXPECT_FALSE(editor->isVisible());
    SetOpenSetupView(nullptr);
}

TEST_F(VstWindowsTest, StoppingClosesTheEditorWhileItsWindowStillExists)
{
    ASSERT_TRUE(player->ShowEditor(0));
    // Taken now, because the window is gone after Stop.
    const std::string id = WindowText(0);
    std::string logWhenDestroyed;
    // The signal is emitted while the window is being destroyed, so the copied log shows what had
    // happened by then. If "edit close" is already in it, the plug-in was closed before its parent
    // window went away.
    QObject::connect(Editor(0), &QObject::destroyed, [&] { logWhenDestroyed = PluginLog(); });
    player->ShowParameters(0);
    EXPECT_TRUE(player->Stop());
    EXPECT_EQ(player->EditorWindow(0), nullptr);
    EXPECT_EQ(player->ParametersWindow(0), nullptr);
    EXPECT_EQ(CountOf(logWhenDestroyed, "edit close " + id), 1u) << logWhenDestroyed;
}

TEST_F(VstWindowsTest, APluginWithoutEditorOrAnIndexPastTheListGetsNoEditor)
{
    environment.SetPlugins(PluginPath("testsynth_noeditor") + "\n");
    // The changed setting takes effect only when the player restarts.
    ASSERT_TRUE(player->Restart());
    EXPECT_FALSE(player->ShowEditor(0));
    // With one plug-in, 1 is the first index past the list and -1 lies before it; both must be
    // refused without a window.
    EXPECT_FALSE(player->ShowEditor(1));
    EXPECT_FALSE(player->ShowEditor(-1));
    EXPECT_EQ(player->EditorWindow(0), nullptr);
    // The parameter dialog of a missing plug-in opens empty.
    ASSERT_TRUE(player->ShowParameters(5));
    EXPECT_TRUE(Parameters(5)->Panel()->Rows().empty());
}

TEST_F(VstWindowsTest, TenParametersInAPanel100PixelsHighScrollFourAtATime)
{
    ASSERT_TRUE(player->ShowParameters(1));
    CNativeEffectParamsDialog* dialog = Parameters(1);
    EXPECT_EQ(dialog->findChild<QLabel*>("2110")->text(), "Plugin: Test synth");
    EXPECT_EQ(dialog->findChild<QLabel*>("2111")->text(), "Manufacturer: Test maker");
    CNativeEffectParamsPanel* panel = dialog->Panel();
    // Four rows fit into 100 pixels, so only four of the ten parameters get controls.
    panel->resize(panel->width(), 100);
    EXPECT_EQ(RowNames(*panel), (std::vector<std::string>{"Param 0", "Param 1", "Param 2", "Channel"}));
    // The range is 0 to 9 with a page of 4, which puts the last position at 9 - 4 + 1 = 6.
    // Scrolling to the end therefore shows parameters 6 to 9.
    EXPECT_EQ(dialog->GetScrollInfo(), (CNativeEffectParamsDialog::ScrollInfo{0, 9, 4, 0}));
    EXPECT_NE(panel->findChild<QWidget*>("20021"), nullptr) << "the fourth row's controls";

    dialog->ScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(RowNames(*panel), (std::vector<std::string>{"Param 6", "Param 7", "Param 8", "Param 9"}));
    EXPECT_EQ(dialog->GetScrollInfo().pos, 6);
    dialog->ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(dialog->GetScrollInfo().pos, 6) << "never past the last page";
    dialog->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(panel->FirstParam(), 5);
    EXPECT_EQ(RowNames(*panel).front(), "Param 5");
}

TEST_F(VstWindowsTest, LimitsComeFromIntegerPropertiesElseFromTheDisplayAt0And1)
{
    // Set before the dialog opens, because reading the limits moves the parameter to 0 and to 1
    // and must then restore it.
    Effect(1).SetParameter(0, 0.25f);
    ASSERT_TRUE(player->ShowParameters(1));
    CNativeEffectParamsPanel* panel = Parameters(1)->Panel();
    panel->resize(panel->width(), 100);
    const CNativeEffectParamControls* channel = panel->Rows().at(3);
    // The Channel parameter has integer properties, so its limits read 1 and 16. Parameter 0 has
    // none and shows the plug-in's own text for 0 and 1.
    EXPECT_EQ(channel->Label(2)->text(), "1");
    EXPECT_EQ(channel->Label(4)->text(), "16");
    const CNativeEffectParamControls* first = panel->Rows().at(0);
    EXPECT_EQ(first->Label(2)->text(), "0.00");
    EXPECT_EQ(first->Label(4)->text(), "1.00");
    EXPECT_EQ(first->ValueBox()->text(), "0.25");
    // The slider counts hundredths: 0.25 stands at 25.
    EXPECT_EQ(first->Slider()->value(), 25);
    float value = 0;
    Effect(1).GetParameter(0, value);
    EXPECT_FLOAT_EQ(value, 0.25f) << "the value is set back after reading the limits";
}

TEST_F(VstWindowsTest, TheRightArrowOnASliderAt40Sets041)
{
    Effect(1).SetParameter(2, 0.40f);
    ASSERT_TRUE(player->ShowParameters(1));
    CNativeEffectParamsPanel* panel = Parameters(1)->Panel();
    panel->resize(panel->width(), 100);
    CNativeEffectParamControls* row = panel->Rows().at(2);
    ASSERT_EQ(row->Slider()->value(), 40);
    // One key press moves the slider by one, from 40 to 41, and 41 / 100 gives 0.41. The End key
    // goes to 100, which is 1.0.
    QTest::keyClick(row->Slider(), Qt::Key_Right);
    float value = 0;
    Effect(1).GetParameter(2, value);
    EXPECT_FLOAT_EQ(value, 0.41f);
    EXPECT_EQ(row->ValueBox()->text(), "0.41");
    QTest::keyClick(row->Slider(), Qt::Key_End);
    Effect(1).GetParameter(2, value);
    EXPECT_FLOAT_EQ(value, 1.0f);
}

TEST_F(VstWindowsTest, AutomationFromTheRenderThreadReachesTheRowOnTheUserInterfaceThread)
{
    ASSERT_TRUE(player->ShowEditor(1));
    ASSERT_TRUE(player->ShowParameters(1));
    CNativeEffectParamsPanel* panel = Parameters(1)->Panel();
    panel->resize(panel->width(), 100);
    // Changes the effect without telling the panel, so the row keeps showing 0 until the
    // automation message is handled.
    Effect(1).SetParameter(2, 0.7f);
    vst2::Effect* effect = Effect(1).GetEffect();
    // This thread does not run its events until the other has returned.
    std::thread render([effect] { CVstHost::HostCallback(effect, vst2::audioMasterAutomate, 2, 0, nullptr, 0.7f); });
    render.join();
    CNativeEffectParamControls* row = panel->Rows().at(2);
    // Still 0 after the other thread has ended: the callback only queues the change. A row updated
    // straight from the render thread would already show 70 here, and widgets may be touched only
    // on the user interface thread.
    EXPECT_EQ(row->Slider()->value(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(row->Slider()->value(), 70);
    EXPECT_EQ(row->ValueBox()->text(), "0.70");
    // A parameter off the visible rows changes nothing.
    Effect(1).SetParameter(8, 0.9f);
    // Parameter 8 has no row while 0 to 3 are shown, so the message must neither fail nor add one.
    CVstHost::HostCallback(effect, vst2::audioMasterAutomate, 8, 0, nullptr, 0.9f);
    EXPECT_EQ(RowNames(*panel).size(), 4u);
}

TEST_F(VstWindowsTest, ClosingTheDialogTellsTheSetupAndOkOrCancelOnlyHide)
{
    Closed setup;
    SetOpenSetupView(&setup);
    ASSERT_TRUE(player->ShowParameters(0));
    CNativeEffectParamsDialog* dialog = Parameters(0);
    // The child named "1" is the OK button. It hides the dialog without telling the setup, so the
    // count stays 0, whereas closing the window below raises it to 1.
    QTest::mouseClick(dialog->findChild<QWidget*>("1"), Qt::LeftButton);
    EXPECT_FALSE(player->AreParametersVisible(0));
    EXPECT_EQ(setup.count, 0);
    ASSERT_TRUE(player->ShowParameters(0));
    // The hidden dialog is reused, so the pointer taken earlier stays valid for the rest of the
    // test.
    EXPECT_EQ(Parameters(0), dialog);
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(setup.count, 1);
    SetOpenSetupView(nullptr);
}

// Feeds the dialog parameter counts that no ordinary plug-in would give. It needs no running
// player, since the plug-in is made from an entry point and not loaded from a library.
TEST(VstParametersPanel, ACountBelow0GivesNoRowsAndAHugeOneOnlyTheVisibleRows)
{
    ::setenv("VST_PATH", TestPluginDir().c_str(), 1);
    g_scripted = vst2::Effect{};
    g_scripted.magic = vst2::kEffectMagic;
    g_scripted.dispatcher = ScriptedDispatcher;
    g_scripted.getParameter = ScriptedGet;
    g_scripted.setParameter = ScriptedSet;
    // A count of -3 gives no rows and an empty range ending at -1. A count of 1 << 30 still makes
    // only the four visible rows, and the scroll range stops at 4095, that is at 4096 parameters.
    for (const auto& [count, rows, last] : {std::tuple{-3, 0, -1}, std::tuple{1 << 30, 4, 4095}}) {
        g_scripted.numParams = count;
        CVstPlugin plugin;
        plugin.SetEntryPoint(ScriptedEntry);
        ASSERT_TRUE(plugin.Instantiate());
        CNativeEffectParamsDialog dialog(&plugin, nullptr);
        dialog.show();
        dialog.Panel()->resize(dialog.Panel()->width(), 100);
        EXPECT_EQ(static_cast<int>(dialog.Panel()->Rows().size()), rows) << count;
        EXPECT_EQ(dialog.GetScrollInfo().max, last) << count;
        // The effect is static and serves both passes, so it is detached from the plug-in before
        // this pass destroys the plug-in. The dialog, declared later, is destroyed before the
        // plug-in it points to.
        plugin.Effect().Detach();
    }
}
