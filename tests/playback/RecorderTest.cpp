// Recording through the real engine on the manual clock: messages played into
// the scripted input port become events of the target tracks.

#include <gtest/gtest.h>

#include <tuple>

#include "PlayDocument.h"
#include "score/edit/EditTransaction.h"
#include "midi/MidiChannelEvents.h"
#include "midi/SyncedScore.h"
#include "midi/convert/ScoreRegeneration.h"
#include "playback/MidiRecorder.h"
#include "playback/PlaybackSettings.h"

namespace recorder_test {

using namespace play_test;

namespace {

// The engine's clock counts microseconds while the tests speak in milliseconds. At the documents'
// default tempo a quarter is 500 ms and 120 ticks, so 250 ms is 60 ticks.
constexpr int64_t kMs = 1000;

// Notes of a track as (start, duration, key, velocity), in time order.
using NoteRow = std::tuple<int32_t, int32_t, int, int>;
// A note stores its time within its measure, so the start time of the measure's system is added to
// get ticks from the start of the piece.
std::vector<NoteRow> NotesOf(CMidiTrack* track)
{
    std::vector<NoteRow> rows;
    for (int m = 0; m < track->GetMeasureCount(); ++m) {
        const CMidiMeasure* measure = track->GetMeasure(m);
        for (int e = 0; e < measure->GetEventCount(); ++e)
            if (const auto* note = dynamic_cast<const CMidiNote*>(measure->GetEvent(e)))
                rows.emplace_back(measure->GetSystem()->GetStartTime() + note->GetTime(), note->GetDuration(),
                                  note->GetKey(), note->GetVelocity());
    }
    // Tuples sort by start, then duration, then key. Expected lists have to be written in that
    // order, and two keys struck together come out in key order only if they also last equally
    // long.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Events come in measure order. The pointers are borrowed from the track, so they are to be read
// before an undo or any other edit of it.
std::vector<const CMidiControlEvent*> ControllersOf(CMidiTrack* track)
{
    std::vector<const CMidiControlEvent*> result;
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
            if (const auto* event = dynamic_cast<const CMidiControlEvent*>(track->GetMeasure(m)->GetEvent(e)))
                result.push_back(event);
    return result;
}

// A four-bar MIDI document recording from the input "Keys" while "Synth" is the output.
struct Recording {
    // With no lead-in and no metronome, milliseconds after Start map straight to ticks of the
    // first bar, and the output holds no clicks. A test that wants either one sets it again before
    // Start.
    Recording() : engine({"Synth"}, {"Keys"}, "Synth\n", "Keys\n"), doc(4)
    {
        engine.Settings().SetSettingInt(kSettingLeadIn, 0);
        engine.Settings().SetSettingBool(kSettingMetronomeOn, false);
    }
    CMidiRecorder& Recorder() { return *doc.Sequence().EnsureRecorder(); }
    // The target tracks have to be set before this call. A failed assertion here leaves only this
    // helper, not the test that called it.
    void Start(int kind = kRecordFromDevices)
    {
        doc.GetMidi()->Record(kind);
        ASSERT_TRUE(engine.Playback().IsRecording());
        // Read once Record has returned, this is the zero point for the times given to At.
        start = engine.Clock().NowMicros();
    }
    // Runs to `ms` after the start, then plays the bytes into the input.
    void At(int64_t ms, std::vector<uint8_t> bytes)
    {
        // Times count from the start, not from the previous call: At(750) after At(500) runs the
        // clock 250 ms further. A time already reached does not move the clock, so the bytes are
        // fed at once and calls have to come in rising order.
        const int64_t now = engine.Clock().NowMicros();
        if (start + ms * kMs > now)
            RunFor(engine, start + ms * kMs - now);
        ASSERT_TRUE(engine.Input(0).Feed(bytes));
    }
    // Gives the engine 20 ms of clock time to take up the last bytes fed before a test stops it or
    // looks at the result.
    void Settle() { RunFor(engine, 20 * kMs); }
    std::vector<std::string> UndoRows()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, 57643);
        return rows;
    }

    // Declared before the document, so the engine is built first and is still there while the
    // document is being destroyed.
    CPlaybackFixture engine;
    CPlayDoc doc;
    int64_t start = 0;
};

} // namespace

// Feeds two notes, one ended by a note-off and one by a note-on of velocity 0, and a volume pair.
// The durations follow from the gaps: 250 ms between press and release is 60 ticks.
TEST(Recorder, NotesPlayedIntoTheInputBecomeNotesAtTheirTimesInOneUndoStep)
{
    Recording rec;
    rec.Recorder().SetSingleTarget(rec.doc.track);
    rec.Start();
    rec.At(500, {0x90, 60, 100}); // tick 120
    rec.At(750, {0x80, 60, 0});
    rec.At(1000, {0x90, 62, 90});
    rec.At(1250, {0x90, 62, 0});   // a silent note-on ends the note
    rec.At(1300, {0x80, 64, 0});   // nothing pending: ignored
    rec.At(1500, {0xB0, 7, 100});  // volume, then its fine part at the same time
    // Fed directly, without running the clock, so that both halves of the volume carry the same
    // time and can join into one event.
    ASSERT_TRUE(rec.engine.Input(0).Feed({0xB0, 39, 5}));
    rec.Settle();
    rec.engine.Playback().StopPlaying();
    EXPECT_FALSE(rec.engine.Playback().IsRecording());

    EXPECT_EQ(NotesOf(rec.doc.track), (std::vector<NoteRow>{{120, 60, 60, 100}, {240, 60, 62, 90}}));
    const auto controllers = ControllersOf(rec.doc.track);
    ASSERT_EQ(controllers.size(), 1u) << "one 14-bit volume event";
    EXPECT_EQ(controllers[0]->GetController(), 7);
    // The coarse part counts 128 steps: 100 * 128 + 5 = 12805.
    EXPECT_EQ(controllers[0]->GetValue(), 100 * 128 + 5);
    const auto rows = rec.UndoRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "Record midi");
    rec.doc.GetHistory().Undo();
    EXPECT_TRUE(NotesOf(rec.doc.track).empty()) << "the whole recording is one step";
}

// Two lead-in bars of 4 * 500 ms put the recording's start at 4000 ms. The note at 4250 ms is
// therefore 250 ms into the piece, tick 60, while the one at 1000 ms leaves no trace in the track.
TEST(Recorder, LeadInClicksOnTheMetronomeSettingsAndDropsNotesPlayedInside)
{
    Recording rec;
    IPropertiesOwner& settings = rec.engine.Settings();
    settings.SetSettingInt(kSettingLeadIn, 2);
    settings.SetSettingBool(kSettingMetronomeOn, true);
    settings.SetSettingBool(kSettingPrimaryBeat, true);
    settings.SetSettingBool(kSettingSecondaryBeat, true);
    settings.SetSettingInt(kSettingMetronomePort, 1);
    // Channels count from 0 in this setting, so 9 shows up as the low digit of the note-on status
    // 0x99.
    settings.SetSettingInt(kSettingMetronomeChannel, 9);
    settings.SetSettingInt(kSettingPrimaryPitch, 76);
    settings.SetSettingInt(kSettingSecondaryPitch, 77);
    settings.SetSettingInt(kSettingPrimaryVolume, 120);
    settings.SetSettingInt(kSettingSecondaryVolume, 90);
    rec.Recorder().SetSingleTarget(rec.doc.track);
    // The offset is negative because the lead-in lies before tick 0: two bars of 480 ticks.
    EXPECT_EQ(rec.Recorder().GetLeadInOffset(kRecordFromDevices), -960);
    rec.Start();
    rec.At(1000, {0x90, 50, 100}); // inside the two lead-in bars of 2000 ms
    rec.At(1200, {0x80, 50, 0});
    rec.At(4250, {0x90, 60, 100}); // a quarter after the recording's start
    rec.At(4500, {0x80, 60, 0});
    rec.Settle();
    rec.engine.Playback().StopPlaying();

    EXPECT_EQ(NotesOf(rec.doc.track), (std::vector<NoteRow>{{60, 60, 60, 100}}));
    std::vector<std::pair<int64_t, uint32_t>> clicks;
    // Keeps note-ons of the metronome channel. The velocity sits above bit 16, and requiring it to
    // be above 0 leaves out silent note-ons that merely end a click.
    for (const auto& entry : rec.engine.Output(0).Entries())
        if ((entry.message & 0xFF) == 0x99 && (entry.message >> 16) > 0)
            clicks.emplace_back((entry.micros - rec.start) / kMs, entry.message & 0xFFFFFF);
    // Eight clicks fill the lead-in and the ninth, at 4000 ms, is the first beat of the recording
    // itself. It shows that the metronome goes on without a gap.
    ASSERT_GE(clicks.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(clicks[i].first, static_cast<int64_t>(i) * 500) << i;
        // The word holds velocity, key and status from high to low: 0x784C99 is velocity 120, key
        // 76, and 0x5A4D99 is velocity 90, key 77. Each fourth click, counted from the first, is a
        // primary beat.
        EXPECT_EQ(clicks[i].second, i % 4 == 0 ? 0x784C99u : 0x5A4D99u) << i;
    }
}

// The position waits for the first note: played 3000 ms after Start, which would otherwise be tick
// 720, it is written at tick 0. Its length is still measured, 500 ms giving 120 ticks.
TEST(Recorder, ASynchroStartHasNoLeadInWhateverTheSettingHolds)
{
    Recording rec;
    rec.engine.Settings().SetSettingInt(kSettingLeadIn, 3);
    rec.engine.Settings().SetSettingBool(kSettingSynchroStart, true);
    rec.Recorder().SetSingleTarget(rec.doc.track);
    EXPECT_EQ(CMidiRecorder::GetLeadInMeasures(kRecordFromDevices), 0);
    EXPECT_EQ(rec.Recorder().GetLeadInOffset(kRecordFromDevices), 0);
    rec.Start();
    rec.At(3000, {0x90, 60, 100}); // the recording starts with this note
    rec.At(3500, {0x80, 60, 0});
    rec.Settle();
    rec.engine.Playback().StopPlaying();
    EXPECT_EQ(NotesOf(rec.doc.track), (std::vector<NoteRow>{{0, 120, 60, 100}}));
}

TEST(Recorder, TwoTargetsSplitTheKeysAtTheFirstTargetsLimit)
{
    Recording rec;
    CMidiTrack* second = CMidiTrack::InsertMidiTrackEdit(&rec.doc.transaction, rec.doc.part, 2, "left");
    ASSERT_NE(second, nullptr);
    // A limit is the highest key its target takes: 60 itself goes to the first track and 61 to the
    // second. The last limit, 128, lies above every MIDI key, so the second track takes all the
    // rest.
    rec.Recorder().SetTargets({rec.doc.track, second}, {60, 128});
    rec.Start();
    for (const int key : {59, 60, 61, 72}) {
        ASSERT_TRUE(rec.engine.Input(0).Feed({0x90, static_cast<uint8_t>(key), 100}));
    }
    // The clock moves only for this release, and the others follow at the same moment. All four
    // notes so get equal durations, which NotesOf needs to list them in key order.
    rec.At(500, {0x80, 59, 0});
    for (const int key : {60, 61, 72})
        ASSERT_TRUE(rec.engine.Input(0).Feed({0x80, static_cast<uint8_t>(key), 0}));
    rec.Settle();
    rec.engine.Playback().StopPlaying();
    std::vector<int> first;
    std::vector<int> other;
    for (const auto& row : NotesOf(rec.doc.track))
        first.push_back(std::get<2>(row));
    for (const auto& row : NotesOf(second))
        other.push_back(std::get<2>(row));
    EXPECT_EQ(first, (std::vector<int>{59, 60}));
    EXPECT_EQ(other, (std::vector<int>{61, 72}));
}

// In step time the clock does not set the positions or lengths: notes get the step's length
// however briefly the keys are held. The position moves on only when no key is down, so keys that
// overlap form one chord.
TEST(Recorder, StepTimeChordsStartAtTheStepAndMoveOnAfterTheLastKey)
{
    Recording rec;
    rec.Recorder().SetSingleTarget(rec.doc.track);
    rec.Start(kRecordStepTime);
    CPlaybackSequence& sequence = rec.doc.Sequence();
    EXPECT_EQ(sequence.GetScoreTime(), 0);
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0x90, 60, 100}, {0x90, 64, 100}, {0x80, 60, 0}}) {
        ASSERT_TRUE(rec.engine.Input(0).Feed(bytes));
        // Settling after each message lets the recorder handle it alone, so the position is
        // checked with one key released and the other still held.
        rec.Settle();
    }
    EXPECT_EQ(sequence.GetScoreTime(), 0) << "one key of the chord is still down";
    ASSERT_TRUE(rec.engine.Input(0).Feed({0x80, 64, 0}));
    rec.Settle();
    // The step is a quarter until a command changes it, hence 120 ticks, although the keys were
    // down for well under 100 ms of clock time.
    EXPECT_EQ(sequence.GetScoreTime(), 120);
    EXPECT_EQ(NotesOf(rec.doc.track), (std::vector<NoteRow>{{0, 120, 60, 100}, {0, 120, 64, 100}}));

    // An eighth, then a step back: the eighth goes and the position with it.
    rec.Recorder().OnStepCommand(319);
    ASSERT_TRUE(rec.engine.Input(0).Feed({0x90, 67, 80}));
    ASSERT_TRUE(rec.engine.Input(0).Feed({0x80, 67, 0}));
    rec.Settle();
    // The eighth adds 60 ticks to the 120 of the chord before it.
    EXPECT_EQ(sequence.GetScoreTime(), 180);
    EXPECT_EQ(NotesOf(rec.doc.track).size(), 3u);
    rec.Recorder().OnStepCommand(kStepUndo);
    EXPECT_EQ(sequence.GetScoreTime(), 120);
    EXPECT_EQ(NotesOf(rec.doc.track), (std::vector<NoteRow>{{0, 120, 60, 100}, {0, 120, 64, 100}}));
    // Undo again: the whole chord.
    rec.Recorder().OnStepCommand(kStepUndo);
    EXPECT_TRUE(NotesOf(rec.doc.track).empty());
    // Beats and bars move the step position.
    rec.Recorder().OnStepCommand(kStepNextBar);
    EXPECT_EQ(sequence.GetScoreTime(), 480);
    rec.Recorder().OnStepCommand(kStepNextBeat);
    EXPECT_EQ(sequence.GetScoreTime(), 600);
    // Position 600 lies in the second bar, which starts at 480. The command goes to the start of
    // the bar before, not back to the start of the current one.
    rec.Recorder().OnStepCommand(kStepPreviousBar);
    EXPECT_EQ(sequence.GetScoreTime(), 0);
    rec.engine.Playback().StopPlaying();
}

// Drum keys reach the recorder as words sent through the timer library instead of bytes fed to an
// input port, and the undo step gets a label of its own.
TEST(Recorder, TheDrumKitRecordsOnThePercussionInstrumentUnderItsOwnLabel)
{
    Recording rec;
    rec.Recorder().SetSingleTarget(rec.doc.track);
    rec.Start(kRecordDrumKit);
    RunFor(rec.engine, 250 * kMs);
    // The low 24 bits are a channel message: status 0x99, key 0x24 (36), velocity 0x64 (100). The
    // matching release below has status 0x89 and the same key.
    rec.engine.Library().MidiMessage(0x9E000000u | 0x642499u, 0); // a key: bass drum on
    RunFor(rec.engine, 250 * kMs);
    rec.engine.Library().MidiMessage(0x9E000000u | 0x002489u, 0);
    rec.Settle();
    rec.engine.Playback().StopPlaying();
    const CMidiNote* note = nullptr;
    // The cast leaves null for events that are not notes, so the outer condition goes on to the
    // next measure until the inner loop breaks on the first note.
    for (int m = 0; m < rec.doc.track->GetMeasureCount() && !note; ++m)
        for (int e = 0; e < rec.doc.track->GetMeasure(m)->GetEventCount(); ++e)
            if ((note = dynamic_cast<const CMidiNote*>(rec.doc.track->GetMeasure(m)->GetEvent(e))))
                break;
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetKey(), 36);
    // Pressed 250 ms after the start, which is 60 ticks.
    EXPECT_EQ(note->GetTime(), 60);
    EXPECT_EQ(note->GetInstrument(), rec.doc.GetMidi()->GetInstrumentList()->GetPercussionInstrument());
    ASSERT_FALSE(rec.UndoRows().empty());
    EXPECT_EQ(rec.UndoRows()[0], "Record virtual drum kit");
}

// Here the stop comes from the input, as the MIDI stop byte 0xFC, and the test itself never calls
// StopPlaying. Messages already waiting behind the stop still count.
TEST(Recorder, AStopMessageEndsTheRecordingAfterItsBatchAndHeldNotesAreKept)
{
    Recording rec;
    rec.Recorder().SetSingleTarget(rec.doc.track);
    rec.Start();
    rec.At(500, {0x90, 60, 100});
    rec.At(750, {0x90, 64, 100});
    // In one batch: a stop, then a key released after it.
    ASSERT_TRUE(rec.engine.Input(0).Feed({0xFC}));
    // The clock does not run between these two feeds, which keeps the release in the stop's batch.
    ASSERT_TRUE(rec.engine.Input(0).Feed({0x80, 60, 0}));
    rec.Settle();
    EXPECT_FALSE(rec.engine.Playback().IsRecording());
    // 60 ended by its key; 64, still held at the stop, ends there.
    const auto notes = NotesOf(rec.doc.track);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(std::get<2>(notes[0]), 60);
    // Held from 500 ms to 750 ms, so 60 ticks.
    EXPECT_EQ(std::get<1>(notes[0]), 60);
    EXPECT_EQ(std::get<2>(notes[1]), 64);
    // Key 64 goes down at the very moment the stop is fed, so the only sure thing about its length
    // is that it is not zero.
    EXPECT_GE(std::get<1>(notes[1]), 1);
    EXPECT_EQ(rec.UndoRows().size(), 1u);
}

// Both effects are checked with no clock run in between: the recording has ended by the time
// OnTrackRemoved returns.
TEST(Recorder, RemovingTheLastTargetStopsTheRecording)
{
    Recording rec;
    rec.Recorder().SetSingleTarget(rec.doc.track);
    rec.Start();
    rec.Recorder().OnTrackRemoved(rec.doc.track);
    EXPECT_FALSE(rec.engine.Playback().IsRecording());
    EXPECT_FALSE(rec.Recorder().HasTargets());
}

// In a score, the staff of the recorded track is written again in the recording's own step,
// as when the recording finishes: undo takes the note away and redo brings it back once.
TEST(Recorder, InAScoreRedoOfTheRecordingBringsTheNoteBackOnce)
{
    CPlaybackFixture engine({"Synth"}, {"Keys"}, "Synth\n", "Keys\n");
    engine.Settings().SetSettingInt(kSettingLeadIn, 0);
    engine.Settings().SetSettingBool(kSettingMetronomeOn, false);
    sync_test::CSyncedScore s(1, 2);
    s.AddNote(&s.Direct(), 0, 0, 2000, sync_test::kHalf, 0);
    // Regeneration still queued from adding the note has to be done before the snapshots below, or
    // its changes could be taken for those of the recording.
    s.Midi().FlushRegenerationQueues();
    // Channels assigned as the program assigns them when it opens a score,
    // its port manager there from start-up.
    engine.Ports();
    s.Midi().GetInstrumentList()->MarkAllChanged();
    ASSERT_TRUE(s.Midi().RefreshChannelAllocation());
    ASSERT_EQ(s.Staff(0)->PeekVoiceRecord(0)->GetPort(), 1) << "the first output";
    // Taken only after the channels are assigned, since the bytes hold ports and channels too. An
    // earlier snapshot would differ from the state that undo restores.
    const std::vector<uint8_t> before = s.Bytes();
    const std::string beforeMidi = sync_test::Dump(s.Midi());
    CMidiTrack* track = s.MidiMeasure(0, 0)->GetTrack();
    CStaff* staff = s.Staff(0);
    // Kept as pointers, to check after each undo that the staff still has the very same instrument
    // objects and not equal copies.
    std::vector<CMidiInstrument*> voices;
    for (int voice = 0; voice < CStaff::kVoiceCount; ++voice)
        voices.push_back(staff->PeekVoiceRecord(voice));
    // Reads the track anew at each call, because undo and redo replace its contents. Key 76 tells
    // the played note from the half note already in the bar.
    const auto count = [track] {
        const std::vector<NoteRow> rows = NotesOf(track);
        return std::count_if(rows.begin(), rows.end(), [](const NoteRow& row) { return std::get<2>(row) == 76; });
    };
    auto* sequence = static_cast<CPlaybackSequence*>(s.Midi().GetPlaybackSequence(true));
    CMidiRecorder& recorder = *sequence->EnsureRecorder();
    recorder.SetSingleTarget(track);
    // The staff is rewritten inside the recorder's own transaction, so notes and notation form one
    // history step. The single Undo and Redo calls below depend on that.
    recorder.SetFinishStep([track](CEditTransaction* transaction) { RegenerateStaffFromTrack(track, transaction); });
    s.Midi().Record(kRecordFromDevices);
    ASSERT_TRUE(engine.Playback().IsRecording());
    const int64_t start = engine.Clock().NowMicros();
    // A quarter is 600 ms: the note takes the bar's second half.
    RunFor(engine, 1200 * kMs);
    ASSERT_TRUE(engine.Input(0).Feed({0x90, 76, 100}));
    // Runs to 2400 ms after the start, the end of a bar of four 600 ms quarters, however much
    // clock time has gone by already.
    RunFor(engine, start + 2400 * kMs - engine.Clock().NowMicros());
    ASSERT_TRUE(engine.Input(0).Feed({0x80, 76, 0}));
    RunFor(engine, 20 * kMs);
    engine.Playback().StopPlaying();
    ASSERT_FALSE(engine.Playback().IsRecording());
    ASSERT_EQ(count(), 1) << sync_test::Dump(s.Midi());
    ASSERT_NE(s.Bytes(), before) << "the staff shows the note";
    const std::string doneMidi = sync_test::Dump(s.Midi());
    // The second round starts from a redone state instead of a freshly recorded one, so an object
    // lost or a note doubled by redo would show up there.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(s.History().Undo(), 1);
        EXPECT_EQ(sync_test::Dump(s.Midi()), beforeMidi);
        // The score as it was, byte for byte: voices, ports and channels too.
        const std::vector<uint8_t> undone = s.Bytes();
        ASSERT_EQ(undone.size(), before.size()) << round;
        // Comparing byte by byte names the first position that differs. The size check before it
        // keeps the index within both arrays.
        for (std::size_t i = 0; i < undone.size(); ++i)
            ASSERT_EQ(undone[i], before[i]) << round << " byte " << i;
        // Each voice keeps its own instrument: the recording deletes no staff's voice record.
        for (int voice = 0; voice < CStaff::kVoiceCount; ++voice)
            EXPECT_EQ(staff->PeekVoiceRecord(voice), voices[static_cast<std::size_t>(voice)]) << round << " " << voice;
        ASSERT_EQ(s.History().Redo(), 1);
        EXPECT_EQ(count(), 1) << round;
        EXPECT_EQ(sync_test::Dump(s.Midi()), doneMidi);
    }
}

}  // namespace recorder_test
