// The score's MIDI twin: the whole build, and the grid kept up edit by edit
// (with undo and redo) against a grid built afresh from the same score.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/ScoreSync.h"
#include "score/GridFixture.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Score.h"

#include "SmfTestSupport.h"
#include "SyncedScore.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiInstrument.h"
#include "score/EnfTestScore.h"
#include "score/EnfWriter.h"

using namespace sync_test;

TEST(ScoreSyncBuild, PartsBarsTracksAndMeasuresTakeTheirTwinsIds)
{
    // Two staves and three bars. Track 0 is the base track and belongs to no staff, so staff s has
    // track s + 1 and the part has three tracks.
    CSyncedScore score(2, 3);
    CMidi& midi = score.Midi();
    ASSERT_EQ(midi.GetPartCount(), 1);
    CMidiPart* part = midi.GetPart(0);
    EXPECT_EQ(part->GetId(), score.part->GetId());
    EXPECT_EQ(part->GetScorePart(), score.part);
    ASSERT_EQ(part->GetSystemCount(), 3);
    ASSERT_EQ(part->GetTrackCount(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(part->GetSystem(k)->GetId(), score.System(k)->GetId());
        EXPECT_EQ(part->GetSystem(k)->GetScoreSystem(), score.System(k));
        for (int s = 0; s < 2; ++s) {
            // Bar k of staff s is reached from both sides: the MIDI measure must carry the id of
            // the score's measure and sit in the track of that staff.
            CMidiMeasure* measure = score.MidiMeasure(k, s);
            ASSERT_NE(measure, nullptr);
            EXPECT_EQ(measure->GetId(), score.Measure(k, s)->GetId());
            EXPECT_EQ(measure->GetTrack(), part->GetTrack(s + 1));
        }
    }
    EXPECT_EQ(part->GetTrack(1)->GetId(), score.Staff(0)->GetId());
    // The initial tempo stands at time 0 of the base track.
    ASSERT_NE(midi.GetInitialTempo(), nullptr);
    EXPECT_EQ(midi.GetInitialTempo()->GetMeasure(), part->GetTrack(0)->GetMeasure(0));
}

TEST(ScoreSyncBuild, AnOssiaStaffGetsNoTrackAndShortStavesGetEmptyMeasures)
{
    CSyncedScore score(1, 2);
    // The ossia goes in as staff 1 without a transaction, and Link then brings the grid up to the
    // score. The count of two tracks shows that the number of staves does not fix the number of
    // tracks.
    score.Manager().InsertStaff(0, CStaff::kOssiaBelow, 1);
    ASSERT_TRUE(score.Staff(1)->IsOssia());
    score.Link();
    CMidiPart* part = score.Midi().GetPart(0);
    EXPECT_EQ(part->GetTrackCount(), 2); // base and the staff

    // A staff with fewer measures than bars gets empty measures in the rest.
    CStaff* staff = score.Staff(0);
    CMeasure* last = score.Measure(1, 0);
    ASSERT_NE(last, nullptr);
    // The measure gives up its MIDI partner before it leaves its slot, so that it does not point
    // to a twin of the earlier grid while it stands outside the staff.
    last->SetMidiPartner(nullptr);
    staff->SetMeasure(1, nullptr);
    score.Link();
    // The part and track are looked up again after Link instead of through the pointer taken
    // before it.
    CMidiTrack* track = score.Midi().GetPart(0)->GetTrack(1);
    ASSERT_EQ(track->GetMeasureCount(), 2);
    EXPECT_EQ(track->GetMeasure(1)->GetScoreMeasure(), nullptr);
    // Only the end of track stands in it.
    ASSERT_EQ(track->GetMeasure(1)->GetEventCount(), 1);
    EXPECT_EQ(track->GetMeasure(1)->GetEvent(0), track->GetEndOfTrack());
    // The measure was only lent out of the staff for the test; it returns to its slot before the
    // score is destroyed.
    staff->SetMeasure(1, last);
}

TEST(ScoreSyncBuild, NotesAreCutAtTheBarAndTiesJoinNotesOfOneKey)
{
    CSyncedScore score(1, 2);
    CEditTransaction* t = &score.Direct();
    // A whole note at the third beat runs past the bar.
    score.AddNote(t, 0, 0, 2000, kHalf, 0);
    // The half note before it fills two beats. In a bar of 480 ticks the whole note starts at 240
    // and would end at 720, so 240 ticks of it are left.
    CNoteChunk* longNote = score.AddNote(t, 0, 0, 20000, kWhole, 0);
    score.AddNote(t, 1, 0, 2000, kQuarter, 0);
    // New notes wait in the regeneration queues; the flush brings them to their final time and
    // duration before these are read.
    score.Midi().FlushRegenerationQueues();
    ASSERT_NE(longNote->GetMidiNote(), nullptr);
    CMidiNote* cut = longNote->GetMidiNote();
    const int32_t bar = cut->GetMeasure()->GetBarLength();
    EXPECT_EQ(cut->GetTime() + cut->GetDuration(), bar);

    // Tied to the note at time 0 of the next bar: same key, predecessor and successor.
    CNoteChunk* next = score.Measure(1, 0)->GetMidiMeasure() ? nullptr : nullptr;
    (void)next;
    // The note of the second bar is reached through the score: the first column of the measure,
    // the stem of voice 0 in it, then the first note on that stem.
    CVerticalEventChunk* column = static_cast<CVerticalEventChunk*>(score.Measure(1, 0)->FindFirstChunk(MakeTag("vert")));
    ASSERT_NE(column, nullptr);
    auto* stem = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    CNoteChunk* second = stem->GetFirstNote();
    ASSERT_EQ(second->GetMidiNote()->GetTime(), 0);
    // The tie is made between the score's notes, and the MIDI notes are expected to be linked in
    // both directions at once, with no flush in between.
    ASSERT_NE(longNote->CreateTieUndoable(t, second, false, false), nullptr);
    EXPECT_EQ(longNote->GetMidiNote()->GetTieNext(), second->GetMidiNote());
    EXPECT_EQ(second->GetMidiNote()->GetTiePrevious(), longNote->GetMidiNote());
    score.ExpectSameAsFresh("tied");

    // Of two keys they stay apart.
    second->SetPitchWord(kOwnStaffCode | (kPitchStep + 2), true);
    // The score's tie is still there. Two steps up the second note has another key, and the flush
    // must drop the MIDI link at both ends, since a tie holds between MIDI notes of one key alone.
    score.Midi().FlushRegenerationQueues();
    EXPECT_NE(second->GetMidiNote()->GetKey(), longNote->GetMidiNote()->GetKey());
    EXPECT_EQ(longNote->GetMidiNote()->GetTieNext(), nullptr);
    EXPECT_EQ(second->GetMidiNote()->GetTiePrevious(), nullptr);
    score.ExpectSameAsFresh("two keys");
}

TEST(ScoreSyncBuild, NoteStartingAtTheBarEndHasNoLength)
{
    CSyncedScore score(1, 1);
    CEditTransaction* t = &score.Direct();
    for (int k = 0; k < 5; ++k)
        score.AddNote(t, 0, 0, 2000 + k * 6000, kQuarter, k);
    // Five quarters in a bar of four: they start at 0, 120, 240, 360 and 480 ticks. The fourth
    // ends exactly at the bar's end; the fifth starts there and stays in the grid with a duration
    // of 0 instead of being dropped or running into the next bar.
    score.Midi().FlushRegenerationQueues();
    std::vector<CMidiNote*> notes = score.Notes(score.MidiMeasure(0, 0));
    ASSERT_EQ(notes.size(), 5u);
    const int32_t bar = score.MidiMeasure(0, 0)->GetBarLength();
    EXPECT_EQ(notes[3]->GetTime() + notes[3]->GetDuration(), bar);
    EXPECT_EQ(notes[4]->GetTime(), bar);
    EXPECT_EQ(notes[4]->GetDuration(), 0);
}

TEST(ScoreSyncBuild, LyricRecordsBecomeLyricEvents)
{
    struct Case {
        const char* text;
        uint8_t separator;
        bool empty;
        const char* wanted; // null: no lyric event
    };
    // A blank separator stays in the event as a trailing blank, while a hyphen or underscore is
    // left out. A lone underscore still makes an event, but with no text at all, whereas a record
    // marked empty makes none.
    const Case cases[] = {
        {"_", ' ', false, ""},
        {"la", ' ', false, "la "},
        {"la", '-', false, "la"},
        {"la", '_', false, "la"},
        {"", ' ', true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSyncedScore score(1, 1);
        CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
        CVerticalEventChunk* column = note->GetStem()->GetVerticalEvent();
        // Another syllable is set first, so that the record under test replaces an existing event.
        // For the empty record this means that the event has to be taken away, not merely that
        // none is made.
        CLyricRecord filled;
        filled.Set("first", ' ', 0);
        column->SetLyric(filled, 0);
        CLyricRecord record;
        record.text = c.text;
        record.separator = c.separator;
        record.empty = c.empty;
        column->SetLyric(record, 0);
        // The column's MIDI partner is its lyric event; without a partner the cast gives null,
        // which the last case expects.
        auto* lyric = dynamic_cast<CMidiLyricText*>(column->GetMidiPartner());
        if (!c.wanted) {
            EXPECT_EQ(lyric, nullptr);
            // Besides the link from the column, the event itself must be gone from the measure.
            EXPECT_EQ(score.MidiMeasure(0, 0)->FindNextEventOfKind(nullptr, kMidiMeta, kMetaLyric), nullptr);
        } else {
            ASSERT_NE(lyric, nullptr);
            EXPECT_EQ(lyric->GetText(), c.wanted);
            EXPECT_EQ(lyric->GetMeasure(), score.MidiMeasure(0, 0));
        }
        score.ExpectSameAsFresh("lyric");
    }
}

TEST(ScoreSyncBuild, MetreAndKeyOfTheBars)
{
    struct Case {
        int numerator;
        int denominator;
        int wantedNumerator;
        int wantedDenominator;
    };
    // A denominator of zero or less is replaced by the numerator, so 6 over 0 becomes 6/6 and 5
    // over -2 becomes 5/5. A denominator of 1 is valid and stays.
    const Case cases[] = {{3, 4, 3, 4}, {6, 0, 6, 6}, {5, -2, 5, 5}, {2, 1, 2, 1}};
    for (const Case& c : cases) {
        // The case is packed into one number for the failure text: 3/4 reads 304.
        SCOPED_TRACE(c.numerator * 100 + c.denominator);
        CSyncedScore score(1, 2);
        CTimeSignatureChunk* signature = score.System(0)->GetTimeSignature();
        ASSERT_NE(signature, nullptr);
        signature->SetTime(c.numerator, c.denominator, true);
        score.Link();
        // The signature was changed at system 0 alone, so bar 1 shows that the metre carries on to
        // the bars after it. The clocks and thirty-seconds do not depend on the metre: all cases
        // expect 120 and 8.
        for (int b = 0; b < 2; ++b) {
            CMidiSystem* bar = score.Midi().GetPart(0)->GetSystem(b);
            EXPECT_EQ(bar->GetNumerator(), c.wantedNumerator);
            EXPECT_EQ(bar->GetDenominator(), c.wantedDenominator);
            EXPECT_EQ(bar->GetClocks(), 120);
            EXPECT_EQ(bar->GetThirtySeconds(), 8);
        }
    }
    // No time signature: 4/4.
    CGridFixture bare(1, 1);
    // Detaching the score and attaching it again has the grid built from a score that holds no
    // time signature.
    bare.doc.GetMidi()->SetScore(nullptr);
    bare.doc.GetMidi()->SetScore(bare.doc.GetScore());
    CMidiSystem* bar = bare.doc.GetMidi()->GetPart(0)->GetSystem(0);
    EXPECT_EQ(bar->GetNumerator(), 4);
    EXPECT_EQ(bar->GetDenominator(), 4);

    // Three flats: key -3 major; and sharps positive.
    CSyncedScore keyed(1, 1);
    // The inserted signature gets its kind and count in a second call. The MIDI event holds both
    // in one signed number, negative for flats: three flats are -3, two sharps are 2.
    CKeySignatureChunk* key = InsertKeySignatureUndoable(&keyed.Direct(), keyed.doc.NewObjectId(), keyed.Measure(0, 0));
    key->ChangeUndoable(&keyed.Direct(), 3, kFlatKind, true);
    CMidiMetaKeySignature* event = keyed.MidiMeasure(0, 0)->GetKeySignatureEvent(false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetKey(), -3);
    EXPECT_FALSE(event->IsMinor());
    key->ChangeUndoable(&keyed.Direct(), 2, kSharpKind, true);
    // The event is looked up again rather than read through the earlier pointer, so the check
    // holds whether the change kept the event or replaced it.
    EXPECT_EQ(keyed.MidiMeasure(0, 0)->GetKeySignatureEvent(false)->GetKey(), 2);
    keyed.ExpectSameAsFresh("key");
}

// Unlocked bars (or every bar, played as written) last as long as their longest measure.
TEST(ScoreSyncIncremental, TheLockToTheTimeSignatureReachesTheBarsAtOnce)
{
    CSyncedScore score(1, 3);
    score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
    score.AddNote(&score.Direct(), 1, 0, 2000, kHalf, 0);
    score.Midi().FlushRegenerationQueues();
    CMidiPart* part = score.Midi().GetPart(0);
    // Taken while bar 0 is still locked and lasts four quarters; all starts below are counted in
    // this unit.
    const int32_t quarter = part->GetSystem(0)->GetLength() / 4;
    // The lambda captures part by reference, so it follows the pointer when that is set again
    // after a comparison.
    const auto starts = [&] {
        return std::vector<int32_t>{part->GetSystem(1)->GetStartTime(), part->GetSystem(2)->GetStartTime()};
    };
    ASSERT_EQ(starts(), (std::vector<int32_t>{4 * quarter, 8 * quarter}));
    score.System(0)->SetParam(CSystem::kLockParam, 0);
    // Bar 0 shrinks to its one quarter note. Bar 1 is still locked and lasts four quarters, so bar
    // 2 moves from 8 to 5 quarters.
    EXPECT_EQ(starts(), (std::vector<int32_t>{quarter, 5 * quarter}));
    score.ExpectSameAsFresh("one bar unlocked");
    part = score.Midi().GetPart(0);
    score.System(0)->SetParam(CSystem::kLockParam, 1);
    EXPECT_EQ(starts(), (std::vector<int32_t>{4 * quarter, 8 * quarter}));

    // Play as written: every bar at once, and back.
    score.doc.SetPrefInt(8321, 1);
    // Setting the preference is one step and handing it to the score's playback is another; the
    // starts are read after both.
    score.doc.GetScore()->SyncPlaybackSwitches();
    // Bar 0 lasts a quarter and bar 1 a half note, so bar 1 starts at 1 and bar 2 at 1 + 2 = 3
    // quarters. The locks of the bars themselves were not touched, which is why clearing the
    // preference brings back 4 and 8.
    EXPECT_EQ(starts(), (std::vector<int32_t>{quarter, 3 * quarter}));
    score.ExpectSameAsFresh("played as written");
    part = score.Midi().GetPart(0);
    score.doc.SetPrefInt(8321, 0);
    score.doc.GetScore()->SyncPlaybackSwitches();
    EXPECT_EQ(starts(), (std::vector<int32_t>{4 * quarter, 8 * quarter}));
    score.ExpectSameAsFresh("locked again");
}

// The percussion levels a file stores are those of the automatic drum track, and go back.
TEST(ScoreSyncBuild, ThePercussionLevelsOfTheFileReachTheDrumTrackAndAreSaved)
{
    CSyncedScore score(1, 2);
    // The first number is the pan, the second the volume. 300 is above the largest controller
    // value and is expected as 127, both in the drum track and in the saved file.
    score.doc.GetScore()->SetPercussionLevels(30, 300);
    score.Link();
    CMidiTrack* drums = score.Midi().SetDrumTrackPart(score.Midi().GetPart(0));
    ASSERT_NE(drums, nullptr);
    // Reads the first event of that controller from time 0 of the drum track's first bar; -1 means
    // there is none, as no controller value is negative.
    const auto controller = [&](int number) {
        const auto* event = dynamic_cast<const CMidiControlEvent*>(
            drums->GetMeasure(0)->FindFirstEventFromOfKind(0, kMidiController, number));
        return event ? event->GetCoarseValue() : -1;
    };
    EXPECT_EQ(controller(kControllerPan), 30);
    EXPECT_EQ(controller(kControllerVolume), 127);
    // The pan is changed on the MIDI instrument and not on the score, so the 50 found after
    // loading shows that saving takes the levels back from the drum track's instrument.
    score.Midi().GetInstrumentList()->GetPercussionInstrument()->SetPan(50);
    CEnfWriteStream stream;
    WriteEnf(*score.doc.GetScore(), stream);
    CLoadedDocument loaded(stream.Bytes());
    ASSERT_TRUE(loaded.loaded);
    EXPECT_EQ(loaded.Score().GetPercussionPan(), 50);
    EXPECT_EQ(loaded.Score().GetPercussionVolume(), 127);
    score.Midi().SetDrumTrackPart(nullptr);
}

TEST(ScoreSyncBuild, WithTheSwitchClearNoteChunksMakeNoNotes)
{
    CSyncedScore score(1, 1);
    EnableScoreSync(false);
    CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
    // The switch belongs to no single score, so it is set again right after the insert for the
    // tests that follow. It does not work backwards: the note added while it was clear still has
    // no MIDI note afterwards.
    EnableScoreSync(true);
    EXPECT_EQ(note->GetMidiNote(), nullptr);
    EXPECT_TRUE(score.Notes(score.MidiMeasure(0, 0)).empty());
}

TEST(ScoreSyncBuild, ADefaultTempoOfZeroGivesNoDivision)
{
    CSyncedScore score(1, 1);
    // The arguments are beat unit, dots and beats per minute. A tempo of 0 has no length of a beat
    // and is kept as 0 microseconds; 120 quarters a minute give 60,000,000 / 120 = 500,000.
    score.doc.GetScore()->SetDefaultTempoUndoable(nullptr, 4, 0, 0);
    score.Link();
    ASSERT_NE(score.Midi().GetInitialTempo(), nullptr);
    EXPECT_EQ(score.Midi().GetInitialTempo()->GetMicrosecondsPerQuarter(), 0u);
    score.doc.GetScore()->SetDefaultTempoUndoable(nullptr, 4, 0, 120);
    score.Link();
    EXPECT_EQ(score.Midi().GetInitialTempo()->GetMicrosecondsPerQuarter(), 500000u);
}

// Every edit, its undo and its redo leave the grid a fresh build would make.
TEST(ScoreSyncIncremental, KeptGridEqualsAFreshBuildAfterEveryEditUndoAndRedo)
{
    // An edit must make its changes through the transaction it is given, since the loop undoes and
    // redoes it as a single step.
    struct Step {
        const char* name;
        std::function<void(CSyncedScore&, CEditTransaction&)> edit;
    };
    // The edits start from both sides: most change the score, while a staff is deleted through its
    // MIDI track. The bars they name rely on the notes the loop puts in, such as the two notes of
    // equal pitch in bar 0 that the tie joins.
    const Step steps[] = {
        {"insert note", [](CSyncedScore& s, CEditTransaction& t) { s.AddNote(&t, 1, 0, 9000, kQuarter, 3); }},
        {"delete note",
         [](CSyncedScore& s, CEditTransaction& t) {
             auto* column = static_cast<CVerticalEventChunk*>(s.Measure(0, 0)->FindFirstChunk(MakeTag("vert")));
             column->DeleteUndoable(&t, 0);
         }},
        {"re-pitch",
         [](CSyncedScore& s, CEditTransaction& t) {
             auto* column = static_cast<CVerticalEventChunk*>(s.Measure(0, 0)->FindFirstChunk(MakeTag("vert")));
             static_cast<CStemChunk*>(column->GetVoiceChunk(0))->GetFirstNote()->ChangePitchUndoable(
                 &t, kOwnStaffCode | (kPitchStep + 4), true);
         }},
        {"tie",
         [](CSyncedScore& s, CEditTransaction& t) {
             auto* column = static_cast<CVerticalEventChunk*>(s.Measure(0, 0)->FindFirstChunk(MakeTag("vert")));
             static_cast<CStemChunk*>(column->GetVoiceChunk(0))->GetFirstNote()->TieToMatchingNoteUndoable(&t, false);
         }},
        {"velocity",
         [](CSyncedScore& s, CEditTransaction& t) {
             // Bar 1 of staff 1, so that the second track is covered by an edit of a single note
             // too.
             auto* column = static_cast<CVerticalEventChunk*>(s.Measure(1, 1)->FindFirstChunk(MakeTag("vert")));
             static_cast<CStemChunk*>(column->GetVoiceChunk(0))->GetFirstNote()->SetVelocityUndoable(&t, 33);
         }},
        {"time signature",
         [](CSyncedScore& s, CEditTransaction& t) { s.System(1)->SetTimeSignatureUndoable(&t, 3, 4); }},
        {"key signature",
         [](CSyncedScore& s, CEditTransaction& t) {
             // Insert and change share the transaction, so one undo has to take back both.
             InsertKeySignatureUndoable(&t, t.NewObjectId(), s.Measure(1, 0))->ChangeUndoable(&t, 3, kFlatKind, true);
         }},
        {"insert bar", [](CSyncedScore& s, CEditTransaction& t) { s.Manager().InsertSystemUndoable(&t, 1, false); }},
        {"delete bar", [](CSyncedScore& s, CEditTransaction& t) { s.System(1)->DeleteUndoable(&t); }},
        {"insert staff",
         [](CSyncedScore& s, CEditTransaction& t) { s.Manager().InsertStaffUndoable(&t, CStaff::kNormalStaff, 1); }},
        {"delete staff",
         [](CSyncedScore& s, CEditTransaction& t) { s.Staff(1)->GetMidiTrack()->DeleteTrackAsEdit(&t); }},
        {"tempo mark",
         [](CSyncedScore& s, CEditTransaction& t) {
             CTempoMarkChunk* mark = InsertTempoMarkUndoable(&t, s.Measure(1, 0), 6000, t.NewObjectId());
             mark->SetTempoUndoable(&t, 90);
         }},
        {"lyric",
         [](CSyncedScore& s, CEditTransaction& t) {
             auto* column = static_cast<CVerticalEventChunk*>(s.Measure(1, 0)->FindFirstChunk(MakeTag("vert")));
             column->SetLyricTextUndoable(&t, 0, "la", ' ');
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        CSyncedScore score(2, 3);
        CEditTransaction* direct = &score.Direct();
        // Staff 0 gets two half notes of one pitch in a bar, staff 1 a whole note. The pitch
        // changes with k, so the bars differ from one another and a bar lost or doubled shows in
        // the dump.
        for (int k = 0; k < 3; ++k) {
            score.AddNote(direct, k, 0, 2000, kHalf, k);
            score.AddNote(direct, k, 0, 18000, kHalf, k);
            score.AddNote(direct, k, 1, 2000, kWhole, -k);
        }
        // Checked before the edit, so that a difference found later comes from the edit and not
        // from the setup.
        score.ExpectSameAsFresh("before");
        const std::string before = Dump(score.Midi());
        CEditTransaction& t = score.Transaction();
        // Begin and End make one undo step of whatever the edit does, which is why one Undo and
        // one Redo are enough below.
        t.Begin(44164);
        step.edit(score, t);
        t.End();
        score.Midi().FlushRegenerationQueues();
        // A flush leaves nothing queued for the next one.
        for (int p = 0; p < score.Midi().GetPartCount(); ++p)
            EXPECT_TRUE(score.Midi().GetPart(p)->GetRegenerationQueue().empty());
        score.ExpectSameAsFresh("edit");
        const std::string edited = Dump(score.Midi());
        // A step that did nothing would pass all the comparisons with a fresh build, so the dump
        // must differ from the one before.
        EXPECT_NE(edited, before) << "the edit changed nothing";
        ASSERT_EQ(score.History().Undo(), 1);
        score.ExpectSameAsFresh("undo");
        ASSERT_EQ(score.History().Redo(), 1);
        score.ExpectSameAsFresh("redo");
    }
}

TEST(ScoreSyncMidiEdits, TheMainTempoBecomesTheScoresDefaultTempoInItsBeatUnit)
{
    CSyncedScore score(1, 2);
    // The score counts in half notes: 60 of them a minute are 120 quarters, or 500,000
    // microseconds for a quarter.
    score.doc.GetScore()->SetDefaultTempoUndoable(nullptr, kHalf, 0, 60);
    CMidiTempo* initial = score.Midi().GetInitialTempo();
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->GetMicrosecondsPerQuarter(), 500000u); // 60 halves = 120 quarters
    CEditTransaction& t = score.Transaction();
    t.Begin(44164);
    // 250,000 microseconds for a quarter are 240 quarters a minute. The score keeps the half note
    // as its unit, so its default tempo becomes 120, and that value gives back the same 250,000.
    EXPECT_TRUE(initial->SetTempoAsEdit(&t, 250000));
    t.End();
    int unit = 0, dots = 0, tempo = 0;
    score.doc.GetScore()->GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ(unit, kHalf);
    EXPECT_EQ(tempo, 120);
    EXPECT_EQ(score.Midi().GetInitialTempo()->GetMicrosecondsPerQuarter(), 250000u);
    score.ExpectSameAsFresh("tempo");
    ASSERT_EQ(score.History().Undo(), 1);
    EXPECT_EQ(score.Midi().GetInitialTempo()->GetMicrosecondsPerQuarter(), 500000u);
}

// The MIDI form of a score, written with the test-side writer: midicsv lists the
// score's notes, tempo and metre, and the reader reads the same notes back.
TEST(ScoreSyncFile, TheWrittenFormListsTheScoresNotesTempoAndMetre)
{
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "midicsv is not installed";
    CSyncedScore score(1, 2);
    // The metre and the tempo are set directly and reach the grid through Link; the notes come
    // after it and need just the flush.
    score.System(0)->GetTimeSignature()->SetTime(3, 4, true);
    score.doc.GetScore()->SetDefaultTempoUndoable(nullptr, kQuarter, 0, 90);
    score.Link();
    CEditTransaction* t = &score.Direct();
    score.AddNote(t, 0, 0, 2000, kQuarter, 0);
    score.AddNote(t, 0, 0, 14000, kHalf, 2);
    score.AddNote(t, 1, 0, 2000, kQuarter, 4);
    score.Midi().FlushRegenerationQueues();

    const Bytes bytes = WriteSmf(score.Midi());
    // The process id in the name keeps test runs at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("melvora-sync-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto mid = dir / "score.mid";
    const auto listed = dir / "score.csv";
    // The stream is a temporary, destroyed at the end of this statement, so the file is complete
    // and closed before midicsv opens it.
    std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(std::system(("midicsv '" + mid.string() + "' '" + listed.string() + "'").c_str()), 0);
    std::vector<std::string> notes;
    std::string tempo;
    std::string metre;
    std::ifstream in(listed);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string piece; std::getline(fields, piece, ',');) {
            // midicsv puts a blank after the comma; without trimming it the comparisons of the
            // record names below would fail.
            piece.erase(0, piece.find_first_not_of(' '));
            f.push_back(piece);
        }
        if (f.size() < 3)
            continue;
        // In a midicsv row f[1] is the time, f[4] the key and f[5] the velocity. A note-on with
        // velocity 0 ends a note, so it is not counted as one.
        if (f[2] == "Note_on_c" && f.size() > 5 && std::stoi(f[5]) > 0)
            notes.push_back(f[1] + " k" + f[4]);
        else if (f[2] == "Tempo")
            tempo = f[1] + " " + f[3];
        else if (f[2] == "Time_signature" && metre.empty())
            metre = f[3] + "/" + f[4];
    }
    std::filesystem::remove_all(dir);
    // A bar of 3/4 is 360 ticks long, so the first note of bar 1 is at 360. Steps 0, 2 and 4 sound
    // as keys 67, 71 and 74.
    EXPECT_EQ(notes, (std::vector<std::string>{"0 k67", "120 k71", "360 k74"}));
    // 60,000,000 / 90 is 666,666.67, cut to a whole number.
    EXPECT_EQ(tempo, "0 666666");
    EXPECT_EQ(metre, "3/2"); // the denominator as a power of two

    // The reader gets the same bytes from memory, not from the file, and fills a document with no
    // score behind it.
    CMidi read;
    CMidiFileReader reader(static_cast<int32_t>(bytes.size()), bytes.data());
    ASSERT_TRUE(reader.Read(read));
    std::vector<std::string> readNotes;
    for (int p = 0; p < read.GetPartCount(); ++p)
        for (int tr = 0; tr < read.GetPart(p)->GetTrackCount(); ++tr) {
            const CMidiTrack* track = read.GetPart(p)->GetTrack(tr);
            for (int m = 0; m < track->GetMeasureCount(); ++m)
                for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
                    if (auto* note = dynamic_cast<CMidiNote*>(track->GetMeasure(m)->GetEvent(e)))
                        readNotes.push_back(std::to_string(note->GetAbsoluteTime()) + " k"
                                            + std::to_string(note->GetKey()) + " d"
                                            + std::to_string(note->GetDuration()));
        }
    // The times are absolute, counted from the start of the piece and not of the bar. Durations,
    // which the midicsv rows do not state, are checked here as well.
    EXPECT_EQ(readNotes, (std::vector<std::string>{"0 k67 d120", "120 k71 d240", "360 k74 d120"}));
}

// Events inserted into a score-linked bar go into the score; the twin that the
// synchronisation made is returned, at the time asked for.
TEST(ScoreSyncMidiEdits, InsertsIntoALinkedBarLandInTheScore)
{
    // The last three fields are what the returned event must show; its time may differ from the
    // time asked for, as the lyric cases do.
    struct Case {
        const char* name;
        std::function<CMidiTrackEvent*(CSyncedScore&, CEditTransaction&, CMidiMeasure*)> insert;
        int status;
        int subType;
        int32_t time;
    };
    const Case cases[] = {
        {"key signature",
         [](CSyncedScore&, CEditTransaction& t, CMidiMeasure* m) {
             return InsertMidiKeySignatureEdit(&t, m, 0, -3, false);
         },
         kMidiMeta, kMetaKeySignature, 0},
        {"time signature",
         [](CSyncedScore&, CEditTransaction& t, CMidiMeasure* m) {
             return InsertMidiTimeSignatureEdit(&t, m, 0, 3, 4, 24, 8);
         },
         kMidiMeta, kMetaTimeSignature, 0},
        {"controller",
         [](CSyncedScore& s, CEditTransaction& t, CMidiMeasure* m) {
             // A controller needs the voice it is meant for, here voice 0 of the staff.
             return InsertMidiControlEventEdit(&t, m, s.Staff(0)->GetVoiceRecord(0, &s.doc), 240, 7, 90);
         },
         kMidiController, 7, 240},
        {"text",
         [](CSyncedScore&, CEditTransaction& t, CMidiMeasure* m) {
             return InsertMidiMetaTextEdit(&t, 1, m, 120, "cresc.");
         },
         kMidiMeta, 1, 120},
        {"tempo",
         [](CSyncedScore&, CEditTransaction& t, CMidiMeasure* m) { return InsertMidiTempoEdit(&t, m, 240, 750000); },
         kMidiMeta, kMetaTempo, 240},
        {"lyric on a chord",
         [](CSyncedScore&, CEditTransaction& t, CMidiMeasure* m) { return InsertMidiLyricEdit(&t, m, 10, "la-"); },
         kMidiMeta, kMetaLyric, 0},
        // In an empty bar: a new column with a whole rest, which starts the bar.
        {"lyric where no chord stands",
         [](CSyncedScore& s, CEditTransaction& t, CMidiMeasure*) {
             // Uses bar 0 and not the measure passed in, because the loop puts its chord into bar
             // 1. The syllable is asked for at 360, but the whole rest made for it starts at 0,
             // and the lyric with it.
             return InsertMidiLyricEdit(&t, s.MidiMeasure(0, 0), 360, "lo ");
         },
         kMidiMeta, kMetaLyric, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncedScore score(1, 2);
        score.AddNote(&score.Direct(), 1, 0, 2000, kHalf, 0);
        score.Midi().FlushRegenerationQueues();
        const std::string before = Dump(score.Midi());
        CMidiMeasure* measure = score.MidiMeasure(1, 0);
        CEditTransaction& t = score.Transaction();
        // As the view's command: one step around the insert.
        t.Begin(44181);
        CMidiTrackEvent* event = c.insert(score, t, measure);
        t.End();
        ASSERT_NE(event, nullptr);
        // These are read after End, so the returned event must still be the one in the grid once
        // the step is closed.
        EXPECT_EQ(event->GetStatus(), c.status);
        EXPECT_EQ(event->GetSubType(), c.subType);
        EXPECT_EQ(event->GetTime(), c.time);
        EXPECT_NE(event->GetMeasure(), nullptr);
        // The insert may change several things in the score, yet it has to leave a single step
        // that one undo takes back.
        EXPECT_EQ(score.History().UndoCount(), 1);
        score.ExpectSameAsFresh("insert");
        ASSERT_EQ(score.History().Undo(), 1);
        // Undo can leave work in the queues; the dump is compared once that is done.
        score.Midi().FlushRegenerationQueues();
        EXPECT_EQ(Dump(score.Midi()), before);
    }
    // The two lyric cases: a syllable on the chord, and a new column with a rest.
    CSyncedScore score(1, 2);
    // The chord is in bar 0 this time, so bar 1 is the empty one.
    score.AddNote(&score.Direct(), 0, 0, 2000, kHalf, 0);
    CMidiLyricText* on = InsertMidiLyricEdit(&score.Transaction(), score.MidiMeasure(0, 0), 10, "la-");
    ASSERT_NE(on, nullptr);
    // The hyphen is the separator and not part of the syllable, so the event's text is "la".
    EXPECT_EQ(on->GetText(), "la");
    EXPECT_EQ(on->GetScorePartner(), score.Measure(0, 0)->FindFirstChunk(MakeTag("vert")));
    CMidiLyricText* off = InsertMidiLyricEdit(&score.Transaction(), score.MidiMeasure(1, 0), 360, "lo ");
    ASSERT_NE(off, nullptr);
    auto* column = dynamic_cast<CVerticalEventChunk*>(off->GetScorePartner());
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->GetVoiceChunk(0), nullptr);
    // The column made for the syllable is not left empty: voice 0 holds a rest.
    EXPECT_EQ(column->GetVoiceChunk(0)->GetTag(), MakeTag("rest"));
}

// A span laid over multi-measure rests and past the part's end: the bars are
// split as one undo step so that it lies in ordinary bars.
TEST(ScoreSyncMidiEdits, PreparingBarsForASpanSplitsRestsAndAppendsBars)
{
    struct Case {
        const char* name;
        int32_t startBars;   // in bar lengths from bar 1's start, times 2
        int32_t lengthBars;  // times 2
        std::vector<int32_t> rests;  // the rest count of every bar after, 0 for an ordinary bar
        int heldBar;
    };
    // With bars of 480 ticks the rest runs from 480 to 4320. In the first case the span starts at
    // 480 + 7 * 240 = 2160 and ends at 2640, touching the rest's 4th and 5th bars. The rest of 8
    // is split into 3, two ordinary bars and 3, and the span starts in bar 2.
    const Case cases[] = {
        // Bar 1 stands for 8 bars; the span covers its 4th and 5th.
        {"inside a rest", 7, 2, {0, 3, 0, 0, 3, 0}, 2},
        {"at a rest's first bar", 0, 1, {0, 0, 7, 0}, 1},
        {"to a rest's last bar", 14, 2, {0, 7, 0, 0}, 2},
        // Past the end (bars 0, 1 x 8, 2 end at 10 bars): ordinary bars are appended.
        {"past the end", 20, 3, {0, 8, 0, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncedScore score(1, 3);
        // Set without a step of its own, so the undo count of 1 below belongs to the preparation
        // alone.
        score.System(1)->SetMultiRestUndoable(&score.Direct(), 8);
        score.Midi().FlushRegenerationQueues();
        CMidiPart* part = score.Midi().GetPart(0);
        const int32_t bar = part->GetSystem(0)->GetLength();
        ASSERT_GT(bar, 0);
        const std::vector<uint8_t> before = score.Bytes();
        const std::string midiBefore = Dump(score.Midi());
        CEditTransaction& t = score.Transaction();
        t.Begin(44174);
        // The case counts in half bars so that a span can start in the middle of a bar. Past the
        // end, 20 gives 480 + 4800 = 5280. The part ends at 4800, so three bars are appended up to
        // 6240, and the span from 5280 to 6000 starts in the second of them, bar 4.
        const int32_t time = bar + c.startBars * bar / 2;
        CMidiSystem* held = CMidiSystem::PrepareBarsForSpanAsEdit(&t, part, time, c.lengthBars * bar / 2);
        t.End();
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->GetBarNumber(), c.heldBar);
        // The returned bar is the one that holds the span's start; a start exactly on a barline
        // belongs to the bar that begins there.
        EXPECT_LE(held->GetStartTime(), time);
        EXPECT_GT(held->GetEndTime(), time);
        std::vector<int32_t> rests;
        for (int k = 0; k < score.Manager().GetSystemCount(); ++k)
            rests.push_back(score.System(k)->GetMultiRest());
        EXPECT_EQ(rests, c.rests);
        // The MIDI form follows the score, bar starts included.
        score.ExpectSameAsFresh(c.name);
        EXPECT_EQ(score.History().UndoCount(), 1);
        score.History().Undo();
        // The score is compared by its bytes and the grid by its dump, so the undo must restore
        // the split rest and remove appended bars in both.
        EXPECT_EQ(score.Bytes(), before);
        score.Midi().FlushRegenerationQueues();
        EXPECT_EQ(Dump(score.Midi()), midiBefore);
    }
}

// Clearing a linked measure takes the events of the MIDI form alone with it, as
// part of the same step.
TEST(ScoreSyncMidiEdits, ClearingAMeasureDeletesItsMidiOnlyEvents)
{
    CSyncedScore score(1, 2);
    score.AddNote(&score.Direct(), 1, 0, 2000, kHalf, 0);
    CMidiMeasure* measure = score.MidiMeasure(1, 0);
    // The bend is added straight to the MIDI measure, which takes ownership of it. No object of
    // the score stands for it, so clearing the score's chunks alone would not reach it.
    auto* bend = static_cast<CMidiPitchBend*>(measure->AddEvent(std::make_unique<CMidiPitchBend>(score.doc.NewObjectId())));
    bend->SetTimeAndData(240, 240);
    score.Midi().FlushRegenerationQueues();
    const std::string before = Dump(score.Midi());
    // Counts in the measure as it is at the time of the call, so the same lambda serves before and
    // after the clearing.
    const auto count = [&](int status) {
        int n = 0;
        for (int e = 0; e < measure->GetEventCount(); ++e)
            n += measure->GetEvent(e)->GetStatus() == status;
        return n;
    };
    ASSERT_EQ(count(kMidiPitchBend), 1);
    CEditTransaction& t = score.Transaction();
    t.Begin(44043);
    // The score's measure is cleared, not its twin. The note goes because its chunk goes; the bend
    // has to be deleted in the same transaction, or the undo below could not bring it back.
    score.Measure(1, 0)->ClearUndoable(&t, false);
    t.End();
    score.Midi().FlushRegenerationQueues();
    EXPECT_EQ(count(kMidiNote), 0);
    EXPECT_EQ(count(kMidiPitchBend), 0);
    score.History().Undo();
    score.Midi().FlushRegenerationQueues();
    // One undo restores the note from the score and the bend from the MIDI form, at its old time
    // and with its old data.
    EXPECT_EQ(Dump(score.Midi()), before);
}
