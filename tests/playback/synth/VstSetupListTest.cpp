/*
 * Checks the editable plug-in list first by itself, then together with the player. CVstSetupList
 * takes the setting's text, keeps entries, a selection and a changed mark, and derives from these
 * and the player which buttons are enabled. ApplyPluginList writes the list's text to the setting
 * and, given a player, restarts it with that list. The setting is written even when the restart
 * fails, so a test must look at the result and the setting separately.
 */
#include <gtest/gtest.h>

#include "playback/synth/VstSetupList.h"
#include "playback/synth/SynthTestSupport.h"

using namespace synth_test;

TEST(VstSetupList, TheInstrumentStaysFirstAndOnlyNeighboursBelowItMove)
{
    CVstSetupList list;
    list.Load(Lines({"a", "b", "c"}));
    struct Case {
        int selected;
        bool up, down;
    };
    // Entry 0 never moves. Entry 1 cannot go up, since that would displace the instrument, and
    // entry 2 is the last, so it cannot go down.
    for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}}) {
        list.Select(c.selected);
        const auto b = list.GetButtons(nullptr);
        EXPECT_EQ(b.moveUp, c.up) << c.selected;
        EXPECT_EQ(b.moveDown, c.down) << c.selected;
        EXPECT_TRUE(b.change && b.remove) << c.selected;
    }
    list.Select(2);
    // The selection travels with the entry: "c" goes from 2 to 1 and stays selected, so a second
    // call acts on the same entry.
    list.MoveUp();
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(list.Selected(), 1);
    EXPECT_TRUE(list.IsChanged());
    list.MoveUp(); // not above the instrument
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"a", "c", "b"}));
    list.MoveDown();
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.Selected(), 2);

    // "c" is selected at index 2 and goes. No neighbour is selected in its place, which is why
    // every button checked below is off.
    list.Remove();
    EXPECT_EQ(list.Selected(), -1);
    const auto b = list.GetButtons(nullptr);
    EXPECT_FALSE(b.change || b.remove || b.moveUp || b.moveDown || b.editor || b.parameters);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"a", "b"}));
}

TEST(VstSetupList, EveryEndedPieceIsAnEntryAndOnlyNonEmptyOnesAreSaved)
{
    CVstSetupList list;
    // Three line feeds end three pieces: "a", an empty one and "b". The text after the last line
    // feed is dropped. The empty piece remains an entry but is left out of SettingText.
    list.Load("a\n\nb\nleft over");
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_FALSE(list.IsChanged());
    EXPECT_EQ(list.SettingText(), "a\nb\n");
    list.SetDefaults("");
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_TRUE(list.IsChanged());
    EXPECT_EQ(list.SettingText(), "");
    // Unlike Load, SetDefaults accepts a last path without a line feed.
    list.SetDefaults("/x/y.so");
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/x/y.so"}));
}

TEST(VstSetupList, OnlyRegularFilesInsideThePluginFoldersAreUsable)
{
    CSynthTestEnvironment environment;
    EXPECT_TRUE(IsUsablePluginPath(PluginPath("testsynth")));
    EXPECT_FALSE(IsUsablePluginPath(TestPluginDir()));
    // The path climbs out and names a file that does not exist.
    EXPECT_FALSE(IsUsablePluginPath(TestPluginDir() + "/../plugins/missing.so"));
    EXPECT_FALSE(IsUsablePluginPath("testsynth.so"));
    // A regular file, so it is the place outside the plug-in folders that rules it out.
    EXPECT_FALSE(IsUsablePluginPath(TestBuildDir() + "/CMakeCache.txt"));
    EXPECT_NE(PluginFoldersText().find(TestPluginDir()), std::string::npos);
}

TEST(VstSetupList, ApplyRestartsTheRunningSynthesiserWithTheSavedList)
{
    CSynthTestEnvironment environment(Lines({PluginPath("testsynth")}));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    CVstSetupList list;
    list.Load(environment.Settings().GetSettingString(CNativeSoundsPlayer::kSettingPlugins));
    list.Select(0);
    EXPECT_TRUE(list.GetButtons(player).editor);
    // An empty entry may stand in the list; the saved setting below shows that it is skipped.
    list.Add("");
    list.Add(PluginPath("testsynth_params"));
    // The list now differs from what the player is running, so it can be applied.
    auto b = list.GetButtons(player);
    EXPECT_TRUE(b.apply);
    EXPECT_FALSE(b.editor || b.parameters);

    std::string failed;
    ASSERT_TRUE(ApplyPluginList(list, player, failed));
    EXPECT_EQ(environment.Settings().GetSettingString(CNativeSoundsPlayer::kSettingPlugins),
              Lines({PluginPath("testsynth"), PluginPath("testsynth_params")}));
    ASSERT_EQ(player->PluginCount(), 2u);
    // Ten parameters identify the other build, so the order of the list was kept.
    EXPECT_EQ(player->GetPlugin(1)->Effect().NumParams(), 10);
    // The restart happens inside the same player object, so the pointer taken before it still
    // holds.
    EXPECT_EQ(CNativeSoundsPlayer::Instance(), player);
    EXPECT_TRUE(player->Renderer().IsTimerRunning());
    EXPECT_NE(player->Renderer().WaveOutput(), nullptr);
}

TEST(VstSetupList, AListThatDoesNotStartNamesThePluginThatFailed)
{
    CSynthTestEnvironment environment(Lines({PluginPath("testsynth")}));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    // One file is there but gives an effect with the wrong magic, the other does not exist. The
    // second round starts from a player that the first left without plug-ins.
    for (const std::string& bad : {PluginPath("testsynth_badmagic"), PluginPath("missing")}) {
        CVstSetupList list;
        list.Load(Lines({PluginPath("testsynth"), bad}));
        std::string failed;
        EXPECT_FALSE(ApplyPluginList(list, player, failed)) << bad;
        // The good plug-in comes first in the list, so naming simply the first entry would be
        // wrong.
        EXPECT_EQ(failed, bad);
        EXPECT_EQ(player->PluginCount(), 0u) << "no plug-in of a failed list plays";
        // Saved all the same.
        EXPECT_EQ(environment.Settings().GetSettingString(CNativeSoundsPlayer::kSettingPlugins), list.SettingText());
    }
}

TEST(VstSetupList, AnEmptyListStoredWithoutSynthesiserLeavesNoDevice)
{
    CSynthTestEnvironment environment(Lines({PluginPath("testsynth")}));
    // No synthesiser has been opened: the device count follows from the stored list alone.
    EXPECT_EQ(CNativeSoundsPlayer::OutGetNumDevs(), 1u);
    CVstSetupList list;
    list.Load(environment.Settings().GetSettingString(CNativeSoundsPlayer::kSettingPlugins));
    list.SetDefaults(GetDefaultPlugins());
    EXPECT_FALSE(list.GetButtons(nullptr).apply) << "Apply needs a running synthesiser";
    std::string failed;
    // With no player there is nothing to restart, so storing the text is enough for success.
    EXPECT_TRUE(ApplyPluginList(list, nullptr, failed));
    EXPECT_EQ(environment.Settings().GetSettingString(CNativeSoundsPlayer::kSettingPlugins), "");
    EXPECT_EQ(CNativeSoundsPlayer::OutGetNumDevs(), 0u);
}
