/*
 * Drives the plug-in setup dialog by clicking its buttons by id and compares three things: the
 * dialog's own list, the stored setting and the running player. Adding (2012), replacing (2016),
 * removing (3) and the defaults (2182) edit only the dialog's list. Apply (20900) and OK (1) store
 * it and restart the player with it, while Cancel (2) drops it. The window buttons 2019 and 2024
 * act on the running player, so they are usable only while the list matches what runs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "playback/synth/SynthTestSupport.h"
#include "playback/ui/VstSetupDialog.h"
#include "playback/ui/VstWindows.h"
#include "support/TestSupport.h"

using namespace synth_test;

namespace {

// Starts each test with two plug-ins in the setting. The file chooser and the window maker are
// static, so the destructor clears both to keep one test's callbacks out of the next.
struct VstSetupDialogTest : ::testing::Test {
    VstSetupDialogTest() : environment(Lines({PluginPath("testsynth"), PluginPath("testsynth_params")}))
    {
        InstallVstWindows();
        SetPluginEditorRect(0, 0);
    }
    ~VstSetupDialogTest() override
    {
        CNativePlaybackSetupDialog::SetFileChooser({});
        SetVstWindowMaker({});
    }
    void Click(CNativePlaybackSetupDialog& dialog, int id)
    {
        QPushButton* button = dialog.Button(id);
        // A disabled button would swallow the click silently, so that is checked first. A failure
        // here leaves only Click; the calling test carries on.
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Reads the stored setting, one plug-in path per line, and so does not show edits still
    // pending in the dialog.
    std::string Setting() { return environment.Settings().GetSettingString(CNativeSoundsPlayer::kSettingPlugins); }
    // Stands in for the file dialog and also checks that it would open in the plug-in folder. The
    // answer stays in force for later clicks until it is replaced; an empty path acts as a
    // cancelled dialog.
    void ChooseNext(const std::string& path)
    {
        CNativePlaybackSetupDialog::SetFileChooser([path](QWidget*, const std::string& folder) {
            EXPECT_EQ(folder, TestPluginDir());
            return path;
        });
    }

    CSynthTestEnvironment environment;
    CScriptedMessages messages;
};

} // namespace

TEST_F(VstSetupDialogTest, ApplyRestartsWithTheListAndTheWindowButtonsWaitForIt)
{
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CNativePlaybackSetupDialog dialog;
    dialog.show();
    ASSERT_EQ(dialog.ListBox()->count(), 2);
    // Apply stays disabled until the list differs from the stored one.
    EXPECT_FALSE(dialog.Button(20900)->isEnabled());
    dialog.ListBox()->setCurrentRow(1);
    EXPECT_TRUE(dialog.Button(2019)->isEnabled());
    EXPECT_TRUE(dialog.Button(2024)->isEnabled());

    ChooseNext(PluginPath("testsynth_noeditor"));
    Click(dialog, 2012);
    EXPECT_EQ(dialog.ListBox()->count(), 3);
    EXPECT_FALSE(dialog.Button(2019)->isEnabled()) << "the list no longer matches what runs";
    EXPECT_FALSE(dialog.Button(2024)->isEnabled());
    Click(dialog, 20900);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_FALSE(dialog.List().IsChanged());
    EXPECT_EQ(Setting(), Lines({PluginPath("testsynth"), PluginPath("testsynth_params"), PluginPath("testsynth_noeditor")}));
    // The player has really been restarted with all three plug-ins, which is why the window
    // buttons come back on.
    EXPECT_EQ(CNativeSoundsPlayer::Instance()->PluginCount(), 3u);
    EXPECT_TRUE(dialog.Button(2019)->isEnabled());
}

TEST_F(VstSetupDialogTest, TheEditorButtonFollowsTheWindowAlsoWhenTheUserClosesIt)
{
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    CNativePlaybackSetupDialog dialog;
    dialog.ListBox()->setCurrentRow(0);
    Click(dialog, 2019);
    EXPECT_TRUE(player->IsEditorVisible(0));
    EXPECT_EQ(dialog.Button(2019)->text(), "Hide Editor");
    // Closes the window itself, past the dialog's button. The caption can only return to "Show
    // Editor" if the window reports its closing to the dialog.
    dynamic_cast<QWidget*>(player->EditorWindow(0))->close();
    EXPECT_EQ(dialog.Button(2019)->text(), "Show Editor");
    Click(dialog, 2024);
    EXPECT_EQ(dialog.Button(2024)->text(), "Hide Parameters");
    // The same button toggles: the first click opened the parameters and this one hides them.
    Click(dialog, 2024);
    EXPECT_FALSE(player->AreParametersVisible(0));
    EXPECT_EQ(dialog.Button(2024)->text(), "Show Parameters");
}

TEST_F(VstSetupDialogTest, AFailedApplySaysWhichPluginAndKeepsTheChangedFlag)
{
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CNativePlaybackSetupDialog dialog;
    ChooseNext(PluginPath("testsynth_badmagic"));
    Click(dialog, 2012);
    Click(dialog, 20900);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 90101u);
    EXPECT_NE(messages.Messages()[0].text.find(PluginPath("testsynth_badmagic")), std::string::npos);
    EXPECT_NE(messages.Messages()[0].text.find(TestPluginDir()), std::string::npos);
    // A failed Apply must not count as applied. The flag stays set and the button enabled, so the
    // user can try again.
    EXPECT_TRUE(dialog.List().IsChanged());
    EXPECT_TRUE(dialog.Button(20900)->isEnabled());

    // OK tries again, tells again, and closes with the list saved.
    Click(dialog, 1);
    EXPECT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK stores the list even though one plug-in cannot be loaded; the failure is reported but
    // does not hold the dialog open.
    EXPECT_EQ(Setting(), Lines({PluginPath("testsynth"), PluginPath("testsynth_params"), PluginPath("testsynth_badmagic")}));
}

TEST_F(VstSetupDialogTest, AFileOutsideThePluginFoldersIsNotAdded)
{
    CNativePlaybackSetupDialog dialog;
    // CMake writes this file into its build directory, so the path exists and is not refused for
    // being missing.
    ChooseNext(TestBuildDir() + "/CMakeCache.txt");
    Click(dialog, 2012);
    EXPECT_TRUE(messages.Shown(97352));
    EXPECT_EQ(dialog.ListBox()->count(), 2);
    EXPECT_FALSE(dialog.List().IsChanged());
    // A cancelled file dialog changes nothing either.
    ChooseNext("");
    dialog.ListBox()->setCurrentRow(1);
    Click(dialog, 2016);
    EXPECT_FALSE(dialog.List().IsChanged());
    ChooseNext(PluginPath("testsynth_noeditor"));
    // Replacing works in place: row 1 gets the new path and stays the selected row.
    Click(dialog, 2016);
    EXPECT_EQ(dialog.ListBox()->item(1)->text().toStdString(), PluginPath("testsynth_noeditor"));
    EXPECT_EQ(dialog.ListBox()->currentRow(), 1);
}

TEST_F(VstSetupDialogTest, DefaultPluginsThenOkStoresAnEmptyListAndCancelKeepsIt)
{
    {
        CNativePlaybackSetupDialog dialog;
        Click(dialog, 2182);
        EXPECT_EQ(dialog.ListBox()->count(), 0);
        EXPECT_TRUE(dialog.List().IsChanged());
        // The emptied list is dropped with the dialog, and the setting still names both plug-ins.
        Click(dialog, 2);
        EXPECT_EQ(Setting(), Lines({PluginPath("testsynth"), PluginPath("testsynth_params")}));
    }
    CNativePlaybackSetupDialog dialog;
    Click(dialog, 2182);
    Click(dialog, 1);
    EXPECT_EQ(Setting(), "");
    // An empty list is a valid choice: it leaves no synthesiser device to offer and raises no
    // message.
    EXPECT_EQ(CNativeSoundsPlayer::OutGetNumDevs(), 0u);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(VstSetupDialogTest, RemoveLeavesNothingSelected)
{
    CNativePlaybackSetupDialog dialog;
    dialog.SetUseModWheel(true);
    EXPECT_TRUE(dialog.UseModWheel());
    dialog.ListBox()->setCurrentRow(1);
    Click(dialog, 3);
    EXPECT_EQ(dialog.ListBox()->count(), 1);
    // A QListWidget normally makes a neighbour current when the current row is removed. The dialog
    // has to clear that, and with no selection the buttons that need one, Remove included, go
    // disabled.
    EXPECT_EQ(dialog.ListBox()->currentRow(), -1);
    for (int id : {2016, 3, 2017, 2018})
        EXPECT_FALSE(dialog.Button(id)->isEnabled()) << id;
}
