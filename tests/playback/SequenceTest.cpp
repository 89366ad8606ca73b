/*
 * Runs short documents of 480-tick bars through the playback engine and compares what leaves it
 * with exact times and keys. Time passes only as the tests run it, so a note at tick 120 is
 * expected at 500 ms sharp. Three things are looked at: the messages reaching the output port, the
 * command words given to the timer library, and the hints sent to views and console. The engine is
 * declared before the document in each test, and tests that look at one action clear what was
 * collected just before it.
 */
#include <gtest/gtest.h>

#include "PlayDocument.h"
#include "midi/MidiChannelEvents.h"
#include "platform/TimerLibrary.h"
#include "playback/MidiConsoleLink.h"
#include "playback/MidiPortManager.h"
#include "playback/PlayHints.h"

namespace sequence_test {

using namespace play_test;

namespace {

// Microseconds in a millisecond, as the engine's clock counts microseconds.
constexpr int64_t kMs = 1000;

// Four bars of quarter notes, keys 60, 61, ...
void FillQuarters(CPlayDoc& doc, int bars)
{
    // One quarter each 120 ticks. The keys repeat after 24 notes, so in the four bars used here
    // each key from 60 to 75 occurs once and tells which quarter is sounding.
    for (int i = 0; i < bars * 4; ++i)
        doc.Note(i * 120, 120, 60 + i % 24);
}

} // namespace

// Sixteen quarters of 500 ms start at 0 to 7500 ms and the last one ends at 8000 ms, inside the 10
// s limit given to RunToStop. After its natural end the sequence is rewound, not paused.
TEST(PlaybackSequence, FourBarsOfQuartersPlayOnTimeThenStopAndReset)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    FillQuarters(doc, 4);
    doc.GetMidi()->Play();
    ASSERT_TRUE(engine.Playback().IsPlaying());
    EXPECT_FALSE(doc.Sequence().IsRewound());
    RunToStop(engine, 10'000 * kMs);
    EXPECT_FALSE(engine.Playback().IsPlaying());
    std::vector<std::pair<int64_t, int>> expected;
    for (int i = 0; i < 16; ++i)
        expected.emplace_back(i * 500, 60 + i);
    EXPECT_EQ(NoteOns(engine), expected);
    EXPECT_EQ(NoteOffs(engine).size(), 16u);
    EXPECT_EQ(NoteOffs(engine).back().first, 8000);
    // Stopped by the request after the last record and reset to the start.
    EXPECT_TRUE(doc.Sequence().IsRewound());
    EXPECT_EQ(doc.Sequence().GetPosition(), 0);
    EXPECT_FALSE(doc.GetMidi()->IsPaused());
}

TEST(PlaybackSequence, TenThousandEventsPlayEveryWordOnceAcrossRefills)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    // 5,000 notes of 24 ticks: 10,000 words, more than two buffers of 4096.
    CPlayDoc doc(250);
    // 5000 notes of 24 ticks fill the 250 bars of 480 ticks exactly, without rests. Each note-off
    // falls at the time of the next note-on.
    for (int i = 0; i < 5000; ++i)
        doc.Note(i * 24, 24, 40 + i % 50);
    doc.GetMidi()->Play();
    RunToStop(engine, 700'000 * kMs, 20 * kMs);
    EXPECT_FALSE(engine.Playback().IsPlaying());
    const auto ons = NoteOns(engine);
    const auto offs = NoteOffs(engine);
    ASSERT_EQ(ons.size(), 5000u);
    ASSERT_EQ(offs.size(), 5000u);
    // Comparing by index makes a word lost or sent twice at a refill visible, as it would shift
    // every later entry.
    for (int i = 0; i < 5000; ++i) {
        // 24 ticks at 120 a quarter and 500 ms a quarter: 100 ms.
        ASSERT_EQ(ons[static_cast<size_t>(i)], std::make_pair(int64_t{i} * 100, 40 + i % 50)) << i;
        ASSERT_EQ(offs[static_cast<size_t>(i)], std::make_pair(int64_t{i + 1} * 100, 40 + i % 50)) << i;
    }
}

TEST(PlaybackSequence, ActivationSendsResetTimeBaseTempoAndTranspositionInOrder)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(2);
    doc.GetMidi()->SetTransposition(-3);
    CMidiPlaybackSequence* sequence = doc.GetMidi()->GetPlaybackSequence(true);
    // Drops the words sent while the sequence was being created, so only those of the activation
    // are left.
    engine.ClearWords();
    engine.Playback().SetSequence(sequence);
    std::vector<uint32_t> commands;
    for (uint32_t word : engine.Words())
        if ((word >> 24) >= 0x80)
            commands.push_back(word);
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0] >> 24, 0x98u);
    // The time base, 120 ticks a quarter, is shifted up by 10 bits, giving 0x8801E000.
    EXPECT_EQ(commands[1], 0x88000000u | 120u << 10);
    EXPECT_EQ(commands[2], 0x89000000u | 500000u);
    // The transposition takes the low 12 bits in two's complement, so -3 becomes 0xFFD. Below it
    // 12 set bits fill the upper field, and the whole word is 0x82FFFFFD.
    EXPECT_EQ(commands[3], 0x82000000u | 0xFFFu << 12 | (static_cast<uint32_t>(-3) & 0xFFF));
}

TEST(PlaybackSequence, APlayRangeStartingAtZeroIsNoStart)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    struct Case {
        int first;
        int32_t start;
    };
    // Bars count from 0, so bar 1 starts at 480 and bar 3 at 1440. A range from bar 0 gives -1,
    // meaning no start of its own, and the position is then 0.
    for (const Case c : {Case{0, -1}, Case{1, 480}, Case{3, 1440}}) {
        doc.GetMidi()->SetPlayRange(c.first, 3, false, false);
        // The range takes effect on the position through this reset.
        doc.Sequence().Reset();
        EXPECT_EQ(doc.Sequence().GetStartTime(), c.start) << c.first;
        EXPECT_EQ(doc.Sequence().GetPosition(), std::max(c.start, 0)) << c.first;
    }
}

TEST(PlaybackSequence, TimesPastTheLastBarCountExtraPasses)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(2);
    CPlaybackSequence& sequence = doc.Sequence();
    // Bars of 480 ticks: the last starts at 480 and ends at 960.
    const std::pair<int32_t, int> cases[] = {{959, 0}, {960, 1}, {1439, 1}, {1440, 2}, {2400, 4}};
    for (const auto& [time, pass] : cases) {
        sequence.UpdateTime(time);
        EXPECT_EQ(sequence.GetBarPass(), pass) << time;
        EXPECT_EQ(sequence.GetCurrentBar(), doc.part->GetSystem(1)) << time;
    }
    // Going back inside the piece clears the passes again.
    sequence.UpdateTime(100);
    EXPECT_EQ(sequence.GetBarPass(), 0);
    EXPECT_EQ(sequence.GetCurrentBar(), doc.part->GetSystem(0));
}

TEST(PlaybackSequence, ASeekWhileStoppedOnlyMovesAndTellsTheViews)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    FillQuarters(doc, 4);
    CPlaybackSequence& sequence = doc.Sequence();
    // Filling the document may have sent hints too. Clearing them lets the test count exactly one
    // time hint for the seek.
    doc.recorder.hints.clear();
    sequence.SeekTo(960);
    EXPECT_FALSE(engine.Playback().IsPlaying());
    EXPECT_EQ(sequence.GetPosition(), 960);
    EXPECT_EQ(sequence.GetScoreTime(), 960);
    const auto times = doc.recorder.Of(kHintPlayTime);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_TRUE(times[0].midiViews);
    EXPECT_EQ(times[0].time, 960);
    EXPECT_TRUE(engine.Output(0).Entries().empty());
}

// Tick 960 is the ninth quarter, key 68. The tempo set by hand has to outlive the restart, or the
// quarters would be 500 ms apart again.
TEST(PlaybackSequence, ASeekWhilePlayingRestartsThereAndKeepsTheUsersTempo)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    FillQuarters(doc, 4);
    doc.GetMidi()->Play();
    CPlaybackSequence& sequence = doc.Sequence();
    RunFor(engine, 600 * kMs);
    sequence.SetTempo(250000); // twice as fast
    engine.Output(0).Clear();
    // Playback has been running for 600 ms already, so the expected times are counted from the
    // moment of the seek.
    const int64_t at = engine.Clock().NowMicros() / 1000;
    sequence.SeekTo(960);
    EXPECT_TRUE(engine.Playback().IsPlaying());
    EXPECT_TRUE(sequence.IsTempoSetByUser());
    EXPECT_EQ(sequence.GetTempo(), 250000u);
    RunFor(engine, 600 * kMs);
    const auto ons = NoteOns(engine);
    ASSERT_GE(ons.size(), 3u);
    // Bar 3 starts with key 68 one tick after the restart (the library starts a tick
    // before the position; a tick is 2.08 ms at this tempo), the next quarters 250 ms apart.
    EXPECT_EQ(ons[0], std::make_pair(at + 2, 68));
    EXPECT_EQ(ons[1], std::make_pair(at + 252, 69));
    EXPECT_EQ(ons[2], std::make_pair(at + 502, 70));
}

TEST(PlaybackSequence, RemovingTheDocumentWhilePlayingStopsAndDestroysTheSequence)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    // Held by pointer so that the document can be destroyed in the middle of playback while the
    // engine lives on.
    auto doc = std::make_unique<CPlayDoc>(4);
    FillQuarters(*doc, 4);
    doc->GetMidi()->Play();
    RunFor(engine, 700 * kMs);
    ASSERT_TRUE(engine.Playback().IsPlaying());
    doc.reset();
    EXPECT_FALSE(engine.Playback().IsPlaying());
    EXPECT_EQ(engine.Playback().GetCurrentSequence(), nullptr);
    // Nothing more sounds, and late messages of the library find no sequence.
    engine.Output(0).Clear();
    RunFor(engine, 1000 * kMs);
    EXPECT_TRUE(NoteOns(engine).empty());
}

TEST(PlaybackSequence, PauseKeepsThePositionAndPlayGoesOnFromThere)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    FillQuarters(doc, 4);
    CMidi& midi = *doc.GetMidi();
    midi.Play();
    // 1200 ms are 288 ticks, between the quarters at 240 and 360. The check allows that whole
    // range and does not depend on the exact tick of the pause.
    RunFor(engine, 1200 * kMs);
    midi.StopEngine();
    EXPECT_TRUE(midi.IsPaused());
    const int32_t position = doc.Sequence().GetPosition();
    EXPECT_GE(position, 240);
    EXPECT_LT(position, 360);
    engine.Output(0).Clear();
    midi.Play();
    RunFor(engine, 1000 * kMs);
    const auto ons = NoteOns(engine);
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(ons.front().second, 63); // the quarter at 360 comes next
}

TEST(PlaybackSequence, MoveByBarsStepsThroughBarsAndThePassesPastTheLast)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    CPlaybackSequence& sequence = doc.Sequence();
    // Bars of 480 ticks: 0, 480, 960, 1440; past the last, passes of 480.
    struct Case {
        int32_t from;
        int count;
        int32_t to;
    };
    // A move lands on a bar start: from 100 one bar on is 480, and from 500 one bar back is 0, not
    // 480. Past the last bar the count goes on in steps of 480, so 960 by 10 is 5760, and going
    // back leads through the passes into the real bars. Before the start it stays at 0.
    const Case cases[] = {
        {0, 1, 480},       {0, 2, 960},     {100, 1, 480},   {500, -1, 0},  {0, -1, 0},
        {1440, 1, 1920},   {1920, 2, 2880}, {2880, -3, 1440}, {2880, -4, 960}, {960, 10, 5760},
        {700, 0, 700}, // no count, no move
    };
    for (const Case& c : cases) {
        sequence.MoveTo(c.from);
        sequence.MoveByBars(c.count);
        EXPECT_EQ(sequence.GetPosition(), c.to) << c.from << " by " << c.count;
    }
    EXPECT_FALSE(engine.Playback().IsPlaying()) << "moves while stopped do not start";
}

TEST(PlaybackSequence, MoveByBarsWhilePlayingGoesOnFromTheNewBar)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    FillQuarters(doc, 4);
    doc.GetMidi()->Play();
    RunFor(engine, 300 * kMs);
    engine.Output(0).Clear();
    // At 300 ms playback is still in the first bar, so two bars on is tick 960, where key 68
    // starts.
    doc.Sequence().MoveByBars(2);
    EXPECT_TRUE(engine.Playback().IsPlaying());
    RunFor(engine, 300 * kMs);
    const auto ons = NoteOns(engine);
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(ons.front().second, 68) << "the first quarter of bar 3";
}

TEST(PlaybackSequence, ReloadSettingsSendsTimeBaseTheDocumentsTempoAndTransposition)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(2);
    CPlaybackSequence& sequence = doc.Sequence();
    // The sequence is activated before the words are cleared. Otherwise the activation's own time
    // base, tempo and transposition could satisfy the checks below.
    engine.Playback().SetSequence(&sequence);
    // A tempo set by hand, which the reload has to give up for the document's 500000.
    sequence.SetTempo(250000);
    doc.GetMidi()->SetTransposition(5);
    engine.ClearWords();
    sequence.ReloadSettings();
    std::vector<uint32_t> commands;
    for (uint32_t word : engine.Words())
        if ((word >> 24) >= 0x80)
            commands.push_back(word);
    // Looks for a word anywhere in the list, as this test does not fix the order of the commands.
    const auto has = [&](uint32_t word) { return std::find(commands.begin(), commands.end(), word) != commands.end(); };
    EXPECT_TRUE(has(0x88000000u | 120u << 10));
    EXPECT_TRUE(has(0x89000000u | 500000u)) << "the document's tempo again";
    EXPECT_TRUE(has(0x82000000u | 0xFFFu << 12 | 5u));
    EXPECT_FALSE(sequence.IsTempoSetByUser());
    // The selected device's volumes go out again.
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](uint32_t word) { return (word >> 24) == 0x85; }));
}

namespace {
// An open console as the engine sees it: the codes it is told.
struct CConsoleProbe : IMidiConsoleSink {
    // Registers itself for as long as it lives. The document is only borrowed, so a probe has to
    // be declared after the document and is then destroyed before it.
    explicit CConsoleProbe(CMidi* shown) : midi(shown) { InstallMidiConsole(this); }
    ~CConsoleProbe() override { RemoveMidiConsole(this); }
    void OnMidiChange(int code) override { codes.push_back(code); }
    CMidi* GetShownMidi() const override { return midi; }
    // Position updates come through a call of their own and carry no code, so they are counted
    // apart.
    void UpdatePosition() override { ++positions; }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    CMidi* midi;
    std::vector<int> codes;
    int positions = 0;
};
} // namespace

TEST(PlaybackSequence, TheConsoleHearsPlaybackStateTemposAndTheMovingTime)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(4);
    FillQuarters(doc, 4);
    // Installed before Play, so that the hints of the start and the tempo sent by the activation
    // are heard.
    CConsoleProbe console(doc.GetMidi());
    doc.GetMidi()->Play();
    EXPECT_GE(console.Count(kHintPlaybackState), 1) << "playback started";
    EXPECT_GE(console.Count(kConsoleTempoSent), 1) << "the activation sent the tempo";
    RunFor(engine, 200 * kMs);
    EXPECT_GT(console.positions, 0) << "the time moved";
    // The activation has already raised the count, so the change made by hand is measured against
    // this value. The playback states below are handled the same way.
    const int tempos = console.Count(kConsoleTempoSent);
    doc.Sequence().SetTempo(400000);
    EXPECT_GT(console.Count(kConsoleTempoSent), tempos);
    const int states = console.Count(kHintPlaybackState);
    doc.GetMidi()->StopEngine();
    EXPECT_GT(console.Count(kHintPlaybackState), states) << "playback stopped";
}

}  // namespace sequence_test
