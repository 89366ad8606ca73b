#include <gtest/gtest.h>

#include "PlayDocument.h"
#include "midi/MidiChannelEvents.h"
#include "midi/SyncedScore.h"
#include "platform/TimerLibrary.h"
#include "score/symbols/Barline.h"

using namespace play_test;
using namespace sync_test;

namespace {

constexpr int64_t kMs = 1000;

// Milliseconds of a tick at 500000 microseconds a quarter and 120 ticks a quarter.
int64_t Ms(int32_t ticks)
{
    return int64_t{ticks} * 500000 / 120 / 1000;
}

} // namespace

TEST(PlaybackFeeder, OverlappingNotesOfOnePitchSendOnlyTheLaterNoteOff)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(1);
    doc.Note(0, 240, 60);   // ends at 240
    doc.Note(120, 240, 60); // starts inside it, ends at 360
    doc.Note(120, 60, 64);  // another key is not touched
    doc.GetMidi()->Play();
    RunToStop(engine, 5000 * kMs);
    EXPECT_EQ(NoteOns(engine), (std::vector<std::pair<int64_t, int>>{{0, 60}, {Ms(120), 60}, {Ms(120), 64}}));
    EXPECT_EQ(NoteOffs(engine), (std::vector<std::pair<int64_t, int>>{{Ms(180), 64}, {Ms(360), 60}}));
}

TEST(PlaybackFeeder, ANoteOnAtTheRangesEndIsNotPlayedButOtherEventsThereAre)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(2);
    doc.Note(360, 120, 60);
    doc.Note(480, 120, 61); // exactly at the end of bar 1
    auto* control = InsertEventAsEdit<CMidiControlEvent>(&doc.transaction, doc.Bar(1), 0, 0xB0, 0);
    ASSERT_NE(control, nullptr);
    control->SetInstrument(doc.instrument);
    doc.GetMidi()->SetPlayRange(0, 0, false, false);
    doc.GetMidi()->Play();
    RunToStop(engine, 5000 * kMs);
    EXPECT_EQ(NoteOns(engine), (std::vector<std::pair<int64_t, int>>{{Ms(360), 60}}));
    bool controllerAtEnd = false;
    const auto word = static_cast<uint32_t>(control->GetShortMessage(1)) & 0xFFFFFF;
    for (const auto& entry : engine.Output(0).Entries())
        if (entry.message == word && entry.micros == Ms(480) * kMs)
            controllerAtEnd = true;
    EXPECT_TRUE(controllerAtEnd);
    EXPECT_FALSE(engine.Playback().IsPlaying());
}

TEST(PlaybackFeeder, WithLoopTheEndGoesBackToTheStartAndWithoutItPlaybackStops)
{
    for (const bool loop : {false, true}) {
        CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
        CPlayDoc doc(2);
        doc.Note(480, 120, 60);
        doc.Note(720, 120, 62);
        doc.GetMidi()->SetPlayRange(1, 1, false, loop);
        doc.GetMidi()->Play();
        RunToStop(engine, 6000 * kMs);
        const auto ons = NoteOns(engine);
        if (!loop) {
            EXPECT_FALSE(engine.Playback().IsPlaying());
            // Started at the range's start (bar 2), one tick early.
            EXPECT_EQ(ons, (std::vector<std::pair<int64_t, int>>{{Ms(1), 60}, {Ms(241), 62}}));
            continue;
        }
        EXPECT_TRUE(engine.Playback().IsPlaying());
        // The loop marker at the end (960) puts the library back at 480: every bar again.
        ASSERT_GE(ons.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(ons[i].second, i % 2 ? 62 : 60) << i;
            EXPECT_EQ(ons[i].first, Ms(1) + Ms(240) * static_cast<int64_t>(i)) << i;
        }
        // Highlights still come after a loop.
        EXPECT_GE(doc.recorder.Of(kHintPlayHighlight).size(), 8u);
        doc.GetMidi()->Stop();
    }
}

TEST(PlaybackFeeder, HighlightsComeOnAndOffPerNote)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(1);
    CMidiNote* first = doc.Note(0, 120, 60);
    CMidiNote* second = doc.Note(240, 120, 62);
    doc.GetMidi()->Play();
    RunToStop(engine, 5000 * kMs);
    std::vector<std::pair<const CMidiTrackEvent*, bool>> seen;
    for (const SeenHint& hint : doc.recorder.Of(kHintPlayHighlight))
        seen.emplace_back(hint.event, hint.on);
    EXPECT_EQ(seen, (std::vector<std::pair<const CMidiTrackEvent*, bool>>{
                        {first, true}, {first, false}, {second, true}, {second, false}}));
    // Stopped: one time hint that says so.
    const auto times = doc.recorder.Of(kHintPlayTime);
    ASSERT_FALSE(times.empty());
    EXPECT_FALSE(times.back().on);
    EXPECT_FALSE(times.back().midiViews);
}

TEST(PlaybackFeeder, ABackwardShuttleClearsOnceTurnsAroundAndSendsInverseWords)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(1);
    doc.Note(0, 60, 60);
    doc.Note(120, 60, 62);
    doc.Note(240, 60, 64);
    CMidi& midi = *doc.GetMidi();
    midi.PlayPreview(1);
    ASSERT_TRUE(midi.IsPlayingInTimerDataMode());
    CPlaybackSequence& sequence = doc.Sequence();
    sequence.ShuttleTo(300);
    CPlaybackFixture::Deliver();
    std::vector<uint32_t> forward;
    for (uint32_t message : engine.Sent(0))
        if ((message & 0xE0) == 0x80)
            forward.push_back(message & 0xFFFF);
    EXPECT_EQ(forward, (std::vector<uint32_t>{0x3C90, 0x3C80, 0x3E90, 0x3E80, 0x4090, 0x4080}));
    EXPECT_TRUE(sequence.GetFeeder()->IsForward());
    engine.Output(0).Clear();
    // Back over the last two notes: their words backward and inverted.
    sequence.ShuttleTo(100);
    CPlaybackFixture::Deliver();
    EXPECT_FALSE(sequence.GetFeeder()->IsForward());
    EXPECT_EQ(engine.Library().CBufGetDir(sequence.GetOutputBuffer()), -1);
    std::vector<uint32_t> backward;
    for (uint32_t message : engine.Sent(0))
        if ((message & 0xE0) == 0x80)
            backward.push_back(message & 0xFFFF);
    EXPECT_EQ(backward, (std::vector<uint32_t>{0x4090, 0x4080, 0x3E90, 0x3E80}));
    // Further back in the same direction: no second clearing, the first note's words.
    engine.Output(0).Clear();
    sequence.ShuttleTo(0);
    CPlaybackFixture::Deliver();
    backward.clear();
    for (uint32_t message : engine.Sent(0))
        if ((message & 0xE0) == 0x80)
            backward.push_back(message & 0xFFFF);
    EXPECT_EQ(backward, (std::vector<uint32_t>{0x3C90, 0x3C80}));
    midi.Stop();
}

TEST(PlaybackFeeder, ATieAcrossARepeatSoundsAgainAfterTheJumpAndHeldNotesEndThere)
{
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    // Bars 0 |: 1 :| 2, played 0 1 1 2. A whole note in bar 0 tied to bar 1's first
    // quarter; bar 1's last quarter tied into bar 2.
    CSyncedScore score(1, 3);
    CEditTransaction* t = &score.Direct();
    CNoteChunk* whole = score.AddNote(t, 0, 0, 2000, kWhole, 0);
    std::vector<CNoteChunk*> quarters;
    for (int beat = 0; beat < 4; ++beat)
        quarters.push_back(score.AddNote(t, 1, 0, 2000 + beat * 2400, kQuarter, beat == 0 ? 0 : beat + 2));
    CNoteChunk* last = score.AddNote(t, 2, 0, 2000, kQuarter, 5);
    // The MIDI twins are tied as the score's ties would tie them.
    whole->GetMidiNote()->SetTieNext(quarters[0]->GetMidiNote());
    quarters[3]->GetMidiNote()->SetTieNext(last->GetMidiNote());
    score.System(1)->GetStartBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
    CBarlineChunk* right = score.System(2)->GetStartBarline();
    right->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
    right->SetParam(CBarlineChunk::kParamRepeatCount, 2);
    CMidi& midi = score.Midi();
    if (CMidiTempo* tempo = midi.GetInitialTempo())
        tempo->SetMicrosecondsPerQuarter(500000);
    for (int i = 0; i < score.doc.GetInstrumentList().GetCount(); ++i)
        score.doc.GetInstrumentList().GetAt(i)->SetPort(1);
    midi.Play();
    ASSERT_TRUE(engine.Playback().IsPlaying());
    RunToStop(engine, 20'000 * kMs);
    // Keys: step 0 is 67; steps 3, 4, 5 are 72, 74, 76.
    EXPECT_EQ(NoteOns(engine), (std::vector<std::pair<int64_t, int>>{
                                   {0, 67},                                              // the whole note
                                   {Ms(600), 72}, {Ms(720), 74}, {Ms(840), 76},          // bar 1, first pass
                                   {Ms(960), 67},                                        // tie reached by the jump
                                   {Ms(1080), 72}, {Ms(1200), 74}, {Ms(1320), 76}}));     // bar 1 again
    EXPECT_EQ(NoteOffs(engine), (std::vector<std::pair<int64_t, int>>{
                                    {Ms(600), 67},                // end of the tied whole note
                                    {Ms(720), 72}, {Ms(840), 74},
                                    {Ms(960), 76},                // the held note ends at the jump
                                    {Ms(1080), 67}, {Ms(1200), 72}, {Ms(1320), 74},
                                    {Ms(1560), 76}}));            // the tie into bar 2
}

TEST(PlaybackFeeder, LoopingTheWholePieceStartsAgainAtTheEndOfTheData)
{
    // No range end: the data runs out, and the loop marker goes at the end of the
    // last bar (the exhausted iterator's own time would never come).
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    CPlayDoc doc(1);
    doc.Note(0, 120, 60);
    doc.Note(240, 120, 62);
    doc.GetMidi()->SetPlayRange(0, 0, true, true);
    doc.GetMidi()->Play();
    RunFor(engine, 4100 * kMs);
    EXPECT_TRUE(engine.Playback().IsPlaying());
    EXPECT_EQ(NoteOns(engine), (std::vector<std::pair<int64_t, int>>{
                                   {0, 60}, {Ms(240), 62}, {Ms(480), 60}, {Ms(720), 62}, {Ms(960), 60}}));
    doc.GetMidi()->Stop();
    EXPECT_FALSE(engine.Playback().IsPlaying());
}
