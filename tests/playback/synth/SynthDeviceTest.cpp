/*
 * Drives the software synthesiser through its static device calls and checks result codes, queued
 * messages, timer requests and rendered samples. Most tests build a CSynthTestEnvironment with a
 * plug-in list first, then open device 0, because opening creates the player instance whose
 * renderer the helpers reach. Messages wait in the renderer's event list until a block takes them;
 * blocks come from advancing the manual clock or from calling RenderBlock directly, and end up in
 * a memory sink. The last test runs on a real timer thread instead.
 */
#include <gtest/gtest.h>

#include "SynthTestSupport.h"
#include "platform/TimerLibrary.h"

using namespace synth_test;

namespace {

std::string Line(const std::string& name)
{
    // The line feed ends the entry and makes it count, so several results can be joined with + to
    // form a chain.
    return PluginPath(name) + "\n";
}

// Valid only while device 0 is open: Instance() is dereferenced unchecked, and it is null after a
// refused open.
CVstRenderer& Renderer()
{
    return CNativeSoundsPlayer::Instance()->Renderer();
}

// Sends a note on and lets the clock run for `ms`, rendering blocks; answers channel 0's samples.
std::vector<int16_t> PlayNote(CSynthTestEnvironment& env, int key, int velocity, uint32_t ms)
{
    // Packs status, key and velocity into bits 0, 8 and 16 upwards: key 69 at velocity 100 becomes
    // 0x644590.
    CNativeSoundsPlayer::OutShortMsg(0, 0x90u | static_cast<uint32_t>(key) << 8 | static_cast<uint32_t>(velocity) << 16);
    env.Advance(Renderer(), ms);
    // The sink keeps everything since it was made, so a second call also returns the first note's
    // samples. Callers must remember the earlier length to find the new part.
    return env.LastSink()->Samples();
}

} // namespace

TEST(SoftwareSynth, TheDeviceCountFollowsThePluginList)
{
    // A path without its line feed does not count, an empty first line ends the list, and two
    // plug-ins still form one device, since they are played as a chain.
    const struct {
        const char* list;
        unsigned count;
    } cases[] = {{"", 0}, {"/a.so", 0}, {"\n/a.so\n", 0}, {"/a.so\n", 1}, {"/a.so\n/b.so\n", 1}};
    for (const auto& c : cases) {
        CSynthTestEnvironment env(c.list);
        EXPECT_EQ(CNativeSoundsPlayer::OutGetNumDevs(), c.count) << c.list;
    }
    CSynthTestEnvironment env("");
    EXPECT_EQ(CNativeSoundsPlayer::OutOpen(0), kMidiNoDevice);
    EXPECT_EQ(CNativeSoundsPlayer::Instance(), nullptr);
}

TEST(SoftwareSynth, OpenAndCloseAnswerTheirResultCodes)
{
    CSynthTestEnvironment env(Line("testsynth"));
    // Before a successful open there is no handle, so close, reset and messages are all refused.
    // The same answer returns after the close at the end.
    EXPECT_EQ(CNativeSoundsPlayer::OutClose(0), kMmInvalidHandle);
    EXPECT_EQ(CNativeSoundsPlayer::OutReset(0), kMmInvalidHandle);
    EXPECT_EQ(CNativeSoundsPlayer::OutShortMsg(0, 0x90), kMmInvalidHandle);
    EXPECT_EQ(CNativeSoundsPlayer::OutOpen(1), kMmBadDeviceId);
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    EXPECT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmAllocated);
    EXPECT_EQ(CNativeSoundsPlayer::OutReset(0), kMmNoError);
    EXPECT_TRUE(Renderer().IsTimerRunning());
    uint32_t volume = 0;
    EXPECT_EQ(CNativeSoundsPlayer::OutGetVolume(0, &volume), kMmNotSupported);
    EXPECT_EQ(CNativeSoundsPlayer::OutSetVolume(0, 0xFFFF), kMmNotSupported);
    EXPECT_EQ(CNativeSoundsPlayer::OutClose(0), kMmNoError);
    EXPECT_EQ(CNativeSoundsPlayer::OutClose(0), kMmInvalidHandle);
}

TEST(SoftwareSynth, CapsNeedTheirExactSize)
{
    MidiOutCaps caps;
    // A marker value: it must survive each refused call, which shows that a wrong size leaves the
    // structure untouched.
    caps.voices = 99;
    for (unsigned size : {0u, 51u, 53u}) {
        EXPECT_EQ(CNativeSoundsPlayer::OutGetDevCaps(0, &caps, size), kMmInvalidParam);
        EXPECT_EQ(caps.voices, 99);
    }
    EXPECT_EQ(CNativeSoundsPlayer::OutGetDevCaps(0, nullptr, 52), kMmInvalidParam);
    ASSERT_EQ(sizeof(MidiOutCaps), 52u);
    EXPECT_EQ(CNativeSoundsPlayer::OutGetDevCaps(0, &caps, 52), kMmNoError);
    EXPECT_STREQ(caps.name, "VST plugins");
    EXPECT_EQ(caps.technology, 7);
    EXPECT_EQ(caps.voices, 16);
    EXPECT_EQ(caps.notes, 1);
    EXPECT_EQ(caps.channelMask, 0xFFFF);
}

// Velocities of 91 and more pass unchanged; the lower cases agree with seven ninths rounded down,
// so 60 gives 46.67 and is queued as 46.
TEST(SoftwareSynth, ANoteOnQueuesExpressionFirstAndItsVelocityScaled)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    const struct {
        uint32_t velocity;
        uint32_t scaled;
    } cases[] = {{100, 100}, {91, 91}, {90, 70}, {60, 46}, {45, 35}, {0, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(CNativeSoundsPlayer::OutShortMsg(0, 0x92u | 0x3Cu << 8 | c.velocity << 16), kMmNoError);
        // The list holds pairs of message and time, so one note on adds four values: expression,
        // its time, the note, its time. The indexes below count back from the end because earlier
        // cases stay queued.
        const std::vector<uint32_t> values = Renderer().EventValues();
        ASSERT_GE(values.size(), 4u);
        // Controller 11 goes to the note's own channel and carries the velocity as it was before
        // scaling.
        EXPECT_EQ(values[values.size() - 4], 0xB2u | 11u << 8 | c.velocity << 16) << c.velocity;
        EXPECT_EQ(values[values.size() - 2], 0x92u | 0x3Cu << 8 | c.scaled << 16) << c.velocity;
        EXPECT_EQ(values[values.size() - 1], env.Now());
    }
    // Other messages pass as they are.
    ASSERT_EQ(CNativeSoundsPlayer::OutShortMsg(0, 0x403C82), kMmNoError);
    EXPECT_EQ(Renderer().EventValues()[Renderer().EventValues().size() - 2], 0x403C82u);
}

TEST(SoftwareSynth, TheEventListHoldsAThousandMessagesUntilTheNextBlock)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    // The manual clock stands still here, so no block empties the list while it fills.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(CNativeSoundsPlayer::OutShortMsg(0, 0xB0 | 7 << 8), kMmNoError) << i;
    EXPECT_EQ(CNativeSoundsPlayer::OutShortMsg(0, 0xB0 | 7 << 8), kMidiNotReady);
    // A note on whose expression is refused is refused too.
    EXPECT_EQ(CNativeSoundsPlayer::OutShortMsg(0, 0x90 | 60 << 8 | 100 << 16), kMidiNotReady);
    // A block is due only when more than 20 ms have passed, hence 21. Rendering it takes all the
    // queued messages and makes room again.
    env.Advance(Renderer(), 21);
    EXPECT_TRUE(Renderer().EventValues().empty());
    EXPECT_EQ(CNativeSoundsPlayer::OutShortMsg(0, 0xB0 | 7 << 8), kMmNoError);
}

TEST(SoftwareSynth, TheEngineTimerRequestsOneBlockPerPeriodAndCarriesTheLateness)
{
    uint32_t now = 100;
    std::vector<uint32_t> requests;
    CPlayerEngineTimer timer;
    // Both lambdas capture by reference, so assigning to `now` moves the timer's clock. Each
    // request is stored as one number: period 20 at time 122 gives 200122.
    timer.Init([&](uint32_t period, uint32_t time) { requests.push_back(period * 10000 + time); }, [&] { return now; },
               false);
    ASSERT_TRUE(timer.Start(20));
    EXPECT_EQ(timer.Delay(), 2u);
    // 22 ms have passed since the start at 100: one request, and the 2 ms beyond the period are
    // carried into the next.
    now = 122;
    timer.OnTick();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], 20u * 10000 + 122);
    EXPECT_EQ(timer.Carry(), 2u);
    // 18 ms later the carry makes up the period exactly: no request.
    now = 140;
    timer.OnTick();
    EXPECT_EQ(requests.size(), 1u);
    // 19 ms since the last request plus the carry of 2 make 21, which exceeds 20 and leaves a
    // carry of 1.
    now = 141;
    timer.OnTick();
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(timer.Carry(), 1u);

    // Exactly 20 ms without a carry is not yet more than the period.
    timer.SetLastRequest(200, 0);
    now = 220;
    timer.OnTick();
    EXPECT_EQ(requests.size(), 2u);
    // The clock wrapped: the time since 0 counts.
    timer.SetLastRequest(0xFFFFFFF0u, 0);
    // Counting from 0 gives 25 ms and a carry of 5; a modular difference would give 41 ms and a
    // carry of 21.
    now = 25;
    timer.OnTick();
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(timer.Carry(), 5u);
    EXPECT_TRUE(timer.Stop());
    EXPECT_FALSE(timer.Start(0));
}

TEST(SoftwareSynth, TheTestPluginSoundsAtItsKeyWithAmplitudeFromVelocity)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    const std::vector<int16_t> samples = PlayNote(env, 69, 100, 200);
    // Samples are interleaved stereo, so this asks for 4410 frames, or 100 ms.
    ASSERT_GE(samples.size(), 2u * 44100 / 10);
    // One chain member: not scaled. 100/127 of half the full scale.
    EXPECT_NEAR(ToneLevel(samples, 2205, 4410, 440.0), 100.0 / 127 * 0.5, 0.01);
    // 466.16 Hz is the next key up, so a sound one semitone off would fail here.
    EXPECT_LT(ToneLevel(samples, 2205, 4410, 466.16), 0.01);
    EXPECT_NEAR(PeakOf(samples, 2205, 4410), 100.0 / 127 * 0.5 * 32767, 100);
}

TEST(SoftwareSynth, AChainIsScaledByTheRootOfOneOverItsLengthAndTheLastInstrumentIsHeard)
{
    CSynthTestEnvironment env(Line("testsynth") + Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    CNativeSoundsPlayer* player = CNativeSoundsPlayer::Instance();
    ASSERT_EQ(player->PluginCount(), 2u);
    // The first instrument silenced: the chain still sounds, through the second one alone.
    player->GetPlugin(0)->Effect().SetParameter(0, 0.0f);
    std::vector<int16_t> samples = PlayNote(env, 69, 127, 200);
    // Two plug-ins give a factor of about 0.707, so full velocity yields 0.354 instead of 0.5.
    EXPECT_NEAR(ToneLevel(samples, 2205, 4410, 440.0), 0.5 * std::sqrt(0.5), 0.01);
    // The second one silenced: nothing, whatever the first one plays.
    player->GetPlugin(0)->Effect().SetParameter(0, 1.0f);
    player->GetPlugin(1)->Effect().SetParameter(0, 0.0f);
    // Half the sample count is the number of frames already played, where the new note's part
    // begins.
    const size_t from = samples.size() / 2;
    samples = PlayNote(env, 72, 127, 200);
    EXPECT_EQ(PeakOf(samples, from + 2205, 4410), 0);
    // A bypassed last plug-in leaves the first one's sound, still scaled by the chain's length.
    player->GetPlugin(1)->Effect().bypass = true;
    const size_t next = samples.size() / 2;
    samples = PlayNote(env, 76, 127, 200);
    // No note off was sent for the earlier keys, so the level is taken at key 76's own frequency
    // rather than as a peak.
    EXPECT_NEAR(ToneLevel(samples, next + 2205, 4410, KeyFrequency(76)), 0.5 * std::sqrt(0.5), 0.01);
}

TEST(SoftwareSynth, AMessageQueuedBeforeTheBlockTimeIsNotPlacedAfterALaterOne)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    ClearPluginLog();
    // A note on before the block's time, its note off 1 ms after it.
    CNativeSoundsPlayer::OutShortMsg(0, 0x90 | 60 << 8 | 100 << 16);
    env.SetNow(env.Now() + 2);
    CNativeSoundsPlayer::OutShortMsg(0, 0x80 | 60 << 8);
    // The block starts 1 ms after the note on and 1 ms before the note off. The first is moved up
    // to frame 0, the second lands at 44.1 frames, cut to 44.
    Renderer().RenderBlock(882, 2, env.Now() - 1);
    // Without this wait the samples could be read before the sink has taken the block.
    WaitDrained(Renderer().WaveOutput());
    const std::string log = PluginLog();
    EXPECT_NE(log.find("midi 144 60 100 at 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("midi 128 60 0 at 44\n"), std::string::npos) << log;
    const std::vector<int16_t> samples = env.LastSink()->Samples();
    ASSERT_EQ(samples.size(), 882u * 2);
    EXPECT_GT(PeakOf(samples, 0, 44), 1000);
    EXPECT_EQ(PeakOf(samples, 44, 838), 0);
}

TEST(SoftwareSynth, MessagesOfOneBlockKeepTheirOrderAndLandInsideIt)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    ClearPluginLog();
    CNativeSoundsPlayer::OutShortMsg(0, 0x80 | 61 << 8);
    env.SetNow(env.Now() + 100);
    CNativeSoundsPlayer::OutShortMsg(0, 0x80 | 62 << 8);
    env.SetNow(env.Now() - 50);
    CNativeSoundsPlayer::OutShortMsg(0, 0x80 | 63 << 8);
    // The block starts at the first message's time and lasts 20 ms. The others lie 100 and 50 ms
    // in, so both are held to the last frame, 881, in the order they were sent.
    Renderer().RenderBlock(882, 2, env.Now() - 50);
    const std::string log = PluginLog();
    EXPECT_NE(log.find("midi 128 61 0 at 0\nmidi 128 62 0 at 881\nmidi 128 63 0 at 881\n"), std::string::npos)
        << log;
}

TEST(SoftwareSynth, StoppingTheTimerRendersNothingAndRestartingItResumes)
{
    CSynthTestEnvironment env(Line("testsynth"));
    ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError);
    env.Advance(Renderer(), 41);
    const size_t before = env.LastSink()->SampleCount();
    // Blocks fall due at 21 ms and, with 1 ms carried, at 41 ms: two blocks of 882 stereo frames.
    EXPECT_EQ(before, 2u * 882 * 2);
    Renderer().StopTimer();
    // Even a direct call writes nothing while the timer is stopped.
    Renderer().RenderBlock(882, 2, env.Now());
    WaitDrained(Renderer().WaveOutput());
    EXPECT_EQ(env.LastSink()->SampleCount(), before);
    ASSERT_TRUE(Renderer().StartTimer());
    env.Advance(Renderer(), 21);
    EXPECT_EQ(env.LastSink()->SampleCount(), before + 882 * 2);
}

TEST(SoftwareSynthThreads, StartPlayAndStopWhileNotesSoundManyTimes)
{
    CSynthTestEnvironment env(Line("testsynth") + Line("testsynth_noeditor"), true);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(CNativeSoundsPlayer::OutOpen(0), kMmNoError) << round;
        std::thread player([] {
            // The result codes are ignored on purpose: once the other thread closes the device,
            // the remaining calls find no open handle.
            for (int i = 0; i < 200; ++i) {
                const auto key = static_cast<uint32_t>(48 + i % 24);
                CNativeSoundsPlayer::OutShortMsg(0, 0x90 | key << 8 | 100 << 16);
                if (i % 3 == 0)
                    CNativeSoundsPlayer::OutShortMsg(0, 0x80 | key << 8);
                if (i % 50 == 0)
                    CNativeSoundsPlayer::OutReset(0);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Closes after 0, 10, 20 or 30 ms, while the player's sleeps alone add up to at least 40
        // ms, so closing is meant to fall among its calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 10));
        EXPECT_EQ(CNativeSoundsPlayer::OutClose(0), kMmNoError) << round;
        // Joined before the next round opens the device, so that no late message from this round
        // reaches the new instance.
        player.join();
    }
}
