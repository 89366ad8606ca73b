/*
 * Plays the plug-in's part against CVstHost by calling its static callback directly, and checks
 * how CNativeSoundsPlayer loads, starts and releases the test libraries. Tests that need the
 * player first build a CSynthTestEnvironment holding the plug-in list text, then call OutOpen(0),
 * and only then reach effects through the player. Others put a plain CVstHost on the stack or rely
 * on there being none. Host, player and loaded libraries are shared by the whole process, so each
 * test depends on the one before leaving nothing behind. What a plug-in was asked, and in what
 * order, is read from the log it keeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

#include "SynthTestSupport.h"
#include "support/TestSupport.h"
#include "support/TestPaths.h"

namespace vst_host_test {

using namespace synth_test;

namespace {

// The line feed belongs to the entry: a path without one at the end of the list is not loaded.
std::string Line(const std::string& name)
{
    return PluginPath(name) + "\n";
}

// Passes its arguments on unchanged to the callback a plug-in receives at its entry point. The
// defaults are zero, so a test names just the values its opcode needs.
vst2::IntPtr Ask(vst2::Effect* effect, int32_t opcode, int32_t index = 0, vst2::IntPtr value = 0,
                 void* ptr = nullptr, float opt = 0)
{
    return CVstHost::HostCallback(effect, opcode, index, value, ptr, opt);
}

// Null when there is no player or it holds no plug-in, so a failed start shows up in the caller's
// assertion rather than as a crash. The pointer is good only while that plug-in stays loaded.
vst2::Effect* FirstEffect()
{
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    return player && player->PluginCount() ? player->GetPlugin(0)->Effect().GetEffect() : nullptr;
}

} // namespace

TEST(VstHost, TheSynthesisersHostAnswersWithItsOwnValues)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    vst2::Effect* effect = FirstEffect();
    ASSERT_NE(effect, nullptr);
    // Asked inside the entry point, before the effect was registered.
    EXPECT_NE(PluginLog().find("entry version 2400"), std::string::npos);
    EXPECT_EQ(Ask(effect, vst2::audioMasterVersion), 2400);
    EXPECT_EQ(Ask(effect, vst2::audioMasterGetVendorVersion), 1058);
    EXPECT_EQ(Ask(effect, vst2::audioMasterGetSampleRate), 44100);
    // 4410 frames at 44100 Hz make a block of 100 ms.
    EXPECT_EQ(Ask(effect, vst2::audioMasterGetBlockSize), 4410);
    EXPECT_EQ(Ask(effect, vst2::audioMasterPinConnected), 1);
    char text[64];
    // With no zero byte left in the buffer, the comparison below holds only if the host writes the
    // terminator itself.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(Ask(effect, vst2::audioMasterGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Korvanta Corporation");
    // The answer is an address carried in an integer, so it is cast back before use.
    const auto* time = reinterpret_cast<const vst2::TimeInfo*>(Ask(effect, vst2::audioMasterGetTime));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->sampleRate, 44100.0);
    EXPECT_EQ(time->tempo, 120.0);
    EXPECT_EQ(time->timeSigNumerator, 4);
    // Opcode 5, unknown opcodes above 49 and the answers that are constants.
    for (int32_t opcode : {5, 50, 60, 3, 6, 8, 14, 25, 36, 38, 40, 42, 47})
        EXPECT_EQ(Ask(effect, opcode), 1) << opcode;
    for (int32_t opcode : {2, 10, 13, 18, 24, 31, 35, 39, 41, 45, 46, 49})
        EXPECT_EQ(Ask(effect, opcode), 0) << opcode;
}

TEST(VstHost, CapabilitiesAreComparedExactly)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    vst2::Effect* effect = FirstEffect();
    // The refused names include two that differ from accepted ones only in letter case and one
    // that merely begins with an accepted name. A comparison that ignored case or stopped at a
    // prefix would answer 1 for them.
    const struct {
        const char* name;
        vst2::IntPtr answer;
    } cases[] = {{"sendVstEvents", 1},     {"sendVstMidiEvent", 1},  {"sendVstTimeInfo", 1}, {"sizeWindow", 1},
                 {"openFileSelector", 1},  {"closeFileSelector", 1}, {"receiveVstEvents", 0}, {"offline", 0},
                 {"supportShell", 0},      {"SendVstEvents", 0},     {"sizewindow", 0},      {"", 0},
                 {"sendVstMidiEventFlagIsRealtime", 0}};
    for (const auto& c : cases) {
        // The callback takes a plain void pointer, so the constant text is copied into a writable
        // string first.
        std::string name = c.name;
        EXPECT_EQ(Ask(effect, vst2::audioMasterCanDo, 0, 0, name.data()), c.answer) << c.name;
    }
    // No name at all: ptr is null here, and the answer must be 0 without reading it.
    EXPECT_EQ(Ask(effect, vst2::audioMasterCanDo), 0);
}

TEST(VstHost, TheBaseHostAnswersTheBaseDefaults)
{
    // Never used by name: the static callback finds the host that exists, and this one has no
    // derived class to supply values.
    CVstHost host;
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterVersion), 0);
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterGetSampleRate), 0);
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterGetBlockSize), 0);
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterGetTime), 0);
    std::string name = "sendVstEvents";
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterCanDo, 0, 0, name.data()), 0);
    name = "sizeWindow";
    // The one answer here that is not 0, so it also shows that the callback reached the host
    // object above.
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterCanDo, 0, 0, name.data()), 1);
    // Unregistered: no current plug-in, so no editor window.
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterSizeWindow, 100, 100), 0);
}

TEST(VstHost, WithoutAHostEveryCallbackAnswers0)
{
    // A host left over from an earlier test would make the answers below meaningless, so the test
    // stops here if there is one.
    ASSERT_EQ(CVstHost::Get(), nullptr);
    EXPECT_EQ(Ask(nullptr, vst2::audioMasterVersion), 0);
    EXPECT_EQ(Ask(nullptr, 5), 0);
}

TEST(VstHost, APluginWithoutEditorHasNoLinkAndGets0ForSizeWindow)
{
    // The order matters: index 0 is the build without an editor, index 1 the one with it.
    CSynthTestEnvironment env(Line("testsynth_noeditor") + Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    ASSERT_EQ(player->PluginCount(), 2u);
    EXPECT_EQ(player->GetPlugin(0)->Effect().GetEditor(), nullptr);
    EXPECT_NE(player->GetPlugin(1)->Effect().GetEditor(), nullptr);
    EXPECT_EQ(Ask(player->GetPlugin(0)->Effect().GetEffect(), vst2::audioMasterSizeWindow, 200, 100), 0);
    // An editor not opened in a window answers 0 as well.
    EXPECT_EQ(Ask(player->GetPlugin(1)->Effect().GetEffect(), vst2::audioMasterSizeWindow, 200, 100), 0);
}

TEST(VstHost, StartOpensEveryPluginInOrderAndStopClosesThem)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    const std::string opened = PluginLog();
    // Each line reads "op", opcode, index, value, and for the sample rate the rate as well. The
    // plug-in is opened, told 44100 Hz and a block of 11025, switched on, switched off, given the
    // block of 4410 and switched on again. Searching for one unbroken text means that another
    // logged call in between would fail the test too.
    EXPECT_NE(opened.find("op 0 0 0\nop 10 0 0 44100\nop 11 0 11025\nop 12 0 1\nop 12 0 0\nop 11 0 4410\nop 12 0 1\n"),
              std::string::npos)
        << opened;
    ClearPluginLog();
    auto log = PluginFunction<const char* (*)()>("TestSynthLog");
    ASSERT_EQ(CNativeSoundsPlayer::OutClose(0), kMmNoError);
    EXPECT_EQ(CNativeSoundsPlayer::Instance(), nullptr);
    EXPECT_EQ(PluginLog(), ""); // unloaded
    (void)log;
}

// The engine timer is stopped without the player's lock: a tick that wants the
// player (here through the clock it reads) ends, and closing does not hang.
TEST(VstHost, ClosingWhileATickWantsThePlayerEnds)
{
    CSynthTestEnvironment env(Line("testsynth"), true);
    SynthEnvironment environment = GetSynthEnvironment();
    // OutOpen may read the clock on this thread as well; the id keeps such a read from using up
    // the one delayed call.
    const std::thread::id caller = std::this_thread::get_id();
    // Both flags are shared pointers because the clock is copied into the environment, and every
    // copy must see the same flags.
    auto armed = std::make_shared<std::atomic<bool>>(true);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    environment.clock = [caller, armed, entered] {
        // The exchange lets a single call through. Later ticks just return the time.
        if (std::this_thread::get_id() != caller && armed->exchange(false)) {
            entered->store(true);
            // The pause gives the closing thread time to get under way before this tick asks for
            // the player.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            CNativeSoundsPlayer::Instance();
        }
        return SteadyEngineMillis();
    };
    SetSynthEnvironment(environment);
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    // Without a limit, a timer that never ticks would keep the loop running for good.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!entered->load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered->load());
    auto closed = std::make_shared<std::promise<unsigned>>();
    std::future<unsigned> result = closed->get_future();
    // The thread is detached and owns the promise jointly, so a close that hangs can be reported
    // after ten seconds instead of blocking this test in a join.
    std::thread([closed] { closed->set_value(CNativeSoundsPlayer::OutClose(0)); }).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "closing waits for a tick that waits for the player's lock";
        // An ordinary exit would run destructors that might wait for the same stuck threads.
        std::_Exit(1);
    }
    EXPECT_EQ(result.get(), kMmNoError);
    EXPECT_EQ(CNativeSoundsPlayer::Instance(), nullptr);
}

TEST(VstHost, TheListLoadsOnlyLinesEndedByALineFeed)
{
    // The second path has no line feed, so one of the two plug-ins is loaded.
    CSynthTestEnvironment env(Line("testsynth") + PluginPath("testsynth_noeditor"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    EXPECT_EQ(CNativeSoundsPlayer::Instance()->PluginCount(), 1u);
}

TEST(VstHost, AnyPluginThatDoesNotLoadFailsTheStartAndUnloadsTheOthers)
{
    CTempFolder outside;
    const std::string escaping = TestPluginDir() + "/escaping.so";
    // A link left by an interrupted run would make create_symlink throw.
    std::filesystem::remove(escaping);
    // The copy is a plug-in that loads from its usual folder, so its place is the only reason to
    // refuse it.
    std::filesystem::copy_file(PluginPath("testsynth_noeditor"), outside.File("copy.so"));
    std::filesystem::create_symlink(outside.File("copy.so"), escaping);
    // Every list begins with a plug-in that loads, so each failure happens with one library
    // already held.
    const std::string failing[] = {
        Line("testsynth") + "/nonexistent/plugin.so\n",
        Line("testsynth") + "\n",                                    // an empty line
        Line("testsynth") + Line("testsynth_badmagic"),              //
        Line("testsynth") + Line("testsynth_null"),                  //
        Line("testsynth") + outside.File("copy.so") + "\n",          // outside the plug-in folders
        Line("testsynth") + escaping + "\n",                         // a link that leads outside
        Line("testsynth") + "testsynth.so\n",                        // not absolute
        Line("testsynth") + TestPluginDir() + "/.\n",                  // a folder
    };
    // The dlopen check uses RTLD_NOLOAD, which gives a handle only for a library still in the
    // process. Null therefore proves that the good plug-in was released along with the failed one.
    for (const std::string& list : failing) {
        CSynthTestEnvironment env(list);
        EXPECT_EQ(CNativeSoundsPlayer::OutOpen(0), kMidiNoDevice) << list;
        EXPECT_EQ(CNativeSoundsPlayer::Instance(), nullptr);
        // The first plug-in was loaded, then let go again.
        EXPECT_EQ(::dlopen(PluginPath("testsynth").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << list;
    }
    // The link sits in the plug-in folder that other tests use.
    std::filesystem::remove(escaping);
}

TEST(VstHost, APluginWithOnlyMainLoads)
{
    // This build exports its entry point as "main" and has no VSTPluginMain, so the loader has to
    // try both names.
    CSynthTestEnvironment env(Line("testsynth_mainonly"));
    EXPECT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
}

TEST(VstHost, TheBaseHostTurnsABypassParameterIntoBypass)
{
    // Runs once with a plug-in that handles bypass itself and once with one that does not.
    for (bool canBypass : {true, false}) {
        CVstHost host; // answers opcode 0 with bypass handling
        CVstPlugin plugin;
        ::setenv("VST_PATH", TestPluginDir().c_str(), 1);
        ASSERT_TRUE(plugin.Load(PluginPath("testsynth")));
        ASSERT_TRUE(plugin.Instantiate());
        // The switch is a global inside the plug-in library, so it can be set only after Load.
        SetPluginCanBypass(canBypass);
        ClearPluginLog();
        vst2::Effect* effect = plugin.Effect().GetEffect();
        // Parameter 0 is "Gain": not remembered, nothing done.
        Ask(effect, vst2::audioMasterAutomate, 0, 0, nullptr, 1.0f);
        EXPECT_EQ(plugin.Effect().bypassParameter, -1);
        // Parameter 1 is "ByPass".
        Ask(effect, vst2::audioMasterAutomate, 1, 0, nullptr, 0.999f);
        // 0.999 is enough to remember the parameter but still means off; only the full 1.0 below
        // turns bypass on.
        EXPECT_EQ(plugin.Effect().bypassParameter, 1);
        EXPECT_FALSE(plugin.Effect().bypass);
        Ask(effect, vst2::audioMasterAutomate, 1, 0, nullptr, 1.0f);
        const std::string log = PluginLog();
        if (canBypass) {
            EXPECT_NE(log.find("bypass 0\n"), std::string::npos) << log;
            EXPECT_NE(log.find("bypass 1\n"), std::string::npos) << log;
            // The plug-in was told through its own bypass call, so the host's flag stays clear
            // even after 1.0.
            EXPECT_FALSE(plugin.Effect().bypass);
        } else {
            // A plug-in that cannot bypass gets no such call; the host keeps the state in its own
            // flag instead.
            EXPECT_EQ(log.find("bypass "), std::string::npos) << log;
            EXPECT_TRUE(plugin.Effect().bypass);
        }
        // Put back before Unload, while the library that holds the switch is still there.
        SetPluginCanBypass(false);
        plugin.Unload();
    }
}

TEST(VstHost, TextsThePluginWritesAreCutAtTheInterfaceSize)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CVstEffect& effect = CNativeSoundsPlayer::Instance()->GetPlugin(0)->Effect();
    std::string text;
    EXPECT_TRUE(effect.GetParameterName(0, text));
    EXPECT_EQ(text, "Gain");
    EXPECT_TRUE(effect.GetVendorString(text));
    EXPECT_EQ(text, "Test maker");
    EXPECT_TRUE(effect.GetProductString(text));
    EXPECT_EQ(text, "Test synth");
    EXPECT_EQ(effect.NumParams(), 2);
    vst2::ParameterProperties properties{};
    // This build has no case for that opcode, so its dispatcher returns 0 and the wrapper reports
    // false.
    EXPECT_FALSE(effect.GetParameterProperties(0, properties));
}

TEST(VstHost, CallsIntoAnEffectWithoutStructureReportFalse)
{
    // Nothing was loaded, so there are no function pointers to call. Each wrapper has to notice
    // that and answer false rather than follow a null pointer.
    CVstEffect effect;
    std::string text;
    float value = 0;
    EXPECT_FALSE(effect.Open());
    EXPECT_FALSE(effect.Close());
    EXPECT_FALSE(effect.Resume());
    EXPECT_FALSE(effect.SetBypass(true));
    EXPECT_FALSE(effect.CanBypass());
    EXPECT_FALSE(effect.GetParameter(0, value));
    EXPECT_FALSE(effect.GetParameterName(0, text));
    EXPECT_FALSE(effect.HasEditor());
}

TEST(VstHost, TheDefaultPluginListIsEmptyHere)
{
    // The setup list test that stores the defaults and then expects no device relies on this being
    // empty.
    EXPECT_EQ(GetDefaultPlugins(), "");
}

}  // namespace vst_host_test
