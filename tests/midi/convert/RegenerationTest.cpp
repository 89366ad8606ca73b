// Score measures written again from edited MIDI measures of a linked score.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "midi/MidiMetaEvents.h"
#include "midi/SyncedScore.h"
#include "midi/ScoreSync.h"
#include "midi/convert/ScoreRegeneration.h"
#include "score/Measure.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Beam.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Rest.h"

using namespace sync_test;

namespace {

// Edits MIDI events of a linked score and checks the score bars that regeneration writes from
// them. A test typically builds notes through Direct(), flushes the queues, keeps the score's
// bytes, then changes events and regenerates between Begin and End of one transaction. Afterwards
// it looks at the new bar, compares the MIDI form with a freshly linked one and undoes the step to
// get the kept bytes back. Stems and events of a rewritten bar have to be fetched again, because
// pointers taken before the regeneration belong to the old content.
constexpr int kEighth = 5;

// Returns null both for a column past the end and for a slot that holds something other than a
// stem, such as a rest, so callers assert the result before using it. columnIndex counts from 0
// and must not be negative.
CStemChunk* StemOf(CMeasure* measure, int columnIndex, int slot = 0)
{
    const std::vector<CVerticalEventChunk*> columns = measure->GetVerticalEvents();
    if (columnIndex >= static_cast<int>(columns.size()))
        return nullptr;
    return dynamic_cast<CStemChunk*>(columns[static_cast<std::size_t>(columnIndex)]->GetVoiceChunk(slot));
}

// Gives the first match in the bar, or null. The status test passes over note objects that are not
// plain notes. Call it again after a regeneration instead of keeping the pointer.
CMidiNote* NoteWithKey(CSyncedScore& s, CMidiMeasure* measure, int key)
{
    for (CMidiNote* note : s.Notes(measure))
        if (note->GetKey() == key && note->GetStatus() == kMidiNote)
            return note;
    return nullptr;
}

// Undo of the step brings back the score's bytes, and the MIDI form follows the score.
void ExpectOneUndoStep(CSyncedScore& s, const std::vector<uint8_t>& before)
{
    // Exactly one step may be undone, so the edit and everything the regeneration did must share
    // one history entry. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(s.History().Undo(), 1);
    EXPECT_EQ(s.Bytes(), before);
    s.ExpectSameAsFresh("undo");
}

} // namespace

TEST(ScoreRegeneration, AListWithoutLinkedMeasuresChangesNothing)
{
    CSyncedScore s(1, 2);
    s.AddNote(&s.Direct(), 0, 0, 2000, kHalf, 0);
    s.Midi().FlushRegenerationQueues();
    CMidiMeasure* measure = s.MidiMeasure(0, 0);
    // Kept so that the link can be put back at the end, before s is destroyed.
    CMeasure* scoreMeasure = measure->GetScoreMeasure();
    measure->SetScorePartner(nullptr);
    const std::vector<uint8_t> bytes = s.Bytes();
    const std::string midi = Dump(s.Midi());
    CEditTransaction& t = s.Transaction();
    t.Begin(44164);
    RegenerateMeasures({}, &t);
    // A measure without a score partner and a null entry are both passed over, just as the empty
    // list is.
    RegenerateMeasures({measure, nullptr}, &t);
    t.End();
    EXPECT_EQ(s.Bytes(), bytes);
    EXPECT_EQ(Dump(s.Midi()), midi);
    // Regeneration must leave the sync switched on even when it had nothing to write.
    EXPECT_TRUE(IsScoreSyncEnabled());
    measure->SetScorePartner(scoreMeasure);
}

TEST(ScoreRegeneration, AVelocityChangeRewritesTheBarKeepingItsLook)
{
    CSyncedScore s(1, 2);
    CEditTransaction* d = &s.Direct();
    // A chord with a turned stem and an articulation, a lyric, then two beamed eighths.
    CNoteChunk* low = s.AddNote(d, 0, 0, 2000, kQuarter, 0);
    CStemChunk* chord = low->GetStem();
    InsertNoteUndoable(d, chord, kOwnStaffCode | (kPitchStep + 4));
    chord->ChangeHeightUndoable(d, -1792);
    chord->ChangeArticulationUndoable(d, 1, true);
    chord->GetVerticalEvent()->SetLyricTextUndoable(d, 0, "la", ' ');
    CStemChunk* a = s.AddNote(d, 0, 0, 12000, kEighth, 2)->GetStem();
    CStemChunk* b = s.AddNote(d, 0, 0, 16000, kEighth, 3)->GetStem();
    s.Measure(0, 0)->BeamChunks(d, {a, b});
    s.AddNote(d, 0, 0, 22000, kHalf, 1);
    s.AddNote(d, 1, 0, 2000, kWhole, 0);
    s.Midi().FlushRegenerationQueues();
    const std::vector<uint8_t> before = s.Bytes();
    // Position and velocity are copied as values now, since the bar's stems are replaced and chord
    // and low are not to be read after the regeneration.
    const int32_t chordX = chord->GetVerticalEvent()->GetXPosition();
    const int lowVelocity = low->GetVelocity();

    CMidiMeasure* measure = s.MidiMeasure(0, 0);
    // The key of the upper head picks one note out of the chord. Only that head may come back with
    // velocity 33, while the lower one keeps lowVelocity.
    const int upper = chord->GetHeads()[1]->GetMidiPitch(true);
    CEditTransaction& t = s.Transaction();
    t.Begin(44164);
    // The MIDI view's own change of the event, then the regeneration of its bar.
    NoteWithKey(s, measure, upper)->SetVelocities(33, 33);
    std::vector<CMidiMeasure*> list{measure};
    RegenerateMeasures(list, &t);
    t.End();

    CMeasure* bar = s.Measure(0, 0);
    CStemChunk* made = StemOf(bar, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetHeadCount(), 2);
    EXPECT_EQ(made->GetHeads()[1]->GetVelocity(), 33);
    EXPECT_EQ(made->GetHeads()[0]->GetVelocity(), lowVelocity);
    EXPECT_EQ(made->GetHeight(), -1792);
    // A default CStemArticulations means none are set, so being unequal to it shows that the
    // articulation came through.
    EXPECT_FALSE(made->GetArticulations() == CStemArticulations());
    EXPECT_EQ(made->GetVerticalEvent()->GetXPosition(), chordX);
    ASSERT_GT(made->GetVerticalEvent()->GetLyricCount(), 0);
    EXPECT_EQ(made->GetVerticalEvent()->GetLyric(0).text, "la");
    CStemChunk* first = StemOf(bar, 1);
    CStemChunk* second = StemOf(bar, 2);
    ASSERT_TRUE(first && second);
    // Checked for null first, because two stems without a beam would also compare equal in the
    // next check.
    ASSERT_NE(first->GetBeam(), nullptr);
    EXPECT_EQ(first->GetBeam(), second->GetBeam());
    // The bar's events are those a fresh link makes of the rewritten score.
    EXPECT_EQ(NoteWithKey(s, measure, upper)->GetVelocity(), 33);
    // This comes before the undo, while the regenerated state is still there to compare.
    s.ExpectSameAsFresh("regenerated");
    EXPECT_TRUE(IsScoreSyncEnabled());
    ExpectOneUndoStep(s, before);
}

TEST(ScoreRegeneration, MeasuresOfTwoStavesAreEachWrittenFromTheirOwnStaff)
{
    CSyncedScore s(2, 2);
    CEditTransaction* d = &s.Direct();
    s.AddNote(d, 0, 0, 2000, kWhole, 0);
    s.AddNote(d, 0, 1, 2000, kWhole, -2);
    s.Midi().FlushRegenerationQueues();
    const std::vector<uint8_t> before = s.Bytes();
    CMidiMeasure* top = s.MidiMeasure(0, 0);
    CMidiMeasure* bottom = s.MidiMeasure(0, 1);
    // The old keys are read before the edits, as the expected pitches are counted from them.
    const int topKey = s.Notes(top).front()->GetKey();
    const int bottomKey = s.Notes(bottom).front()->GetKey();
    CEditTransaction& t = s.Transaction();
    t.Begin(44164);
    s.Notes(top).front()->SetKey(topKey + 2);
    s.Notes(bottom).front()->SetKey(bottomKey - 1);
    // The lower staff is listed first on purpose: the result must not depend on the order of the
    // list. The keys move by +2 and -1, so a mix-up of the staves would show in the pitches.
    RegenerateMeasures({bottom, top}, &t);
    t.End();
    ASSERT_NE(StemOf(s.Measure(0, 0), 0), nullptr);
    ASSERT_NE(StemOf(s.Measure(0, 1), 0), nullptr);
    EXPECT_EQ(StemOf(s.Measure(0, 0), 0)->GetFirstNote()->GetMidiPitch(true), topKey + 2);
    EXPECT_EQ(StemOf(s.Measure(0, 1), 0)->GetFirstNote()->GetMidiPitch(true), bottomKey - 1);
    // One head each: neither staff has taken in the other's note.
    EXPECT_EQ(StemOf(s.Measure(0, 0), 0)->GetHeadCount(), 1);
    EXPECT_EQ(StemOf(s.Measure(0, 1), 0)->GetHeadCount(), 1);
    s.ExpectSameAsFresh("two staves");
    ExpectOneUndoStep(s, before);
}

TEST(ScoreRegeneration, TieChainsQueueTheirBarsAndTiesIntoOtherBarsComeBack)
{
    CSyncedScore s(1, 4);
    CEditTransaction* d = &s.Direct();
    std::vector<CNoteChunk*> heads;
    for (int k = 0; k < 3; ++k)
        heads.push_back(s.AddNote(d, k, 0, 2000, kWhole, 0));
    s.AddNote(d, 3, 0, 2000, kWhole, 3);
    heads[0]->CreateTieUndoable(d, heads[1], false, false);
    heads[1]->CreateTieUndoable(d, heads[2], false, false);
    s.Midi().FlushRegenerationQueues();
    // Makes sure that the ties exist on the MIDI side too, since the chain is followed from a MIDI
    // note.
    ASSERT_EQ(heads[0]->GetMidiNote()->GetTieNext(), heads[1]->GetMidiNote());

    // From the middle note: all three bars, in bar order, each once; a listed one stays.
    std::vector<CMidiMeasure*> list{s.MidiMeasure(3, 0), s.MidiMeasure(1, 0)};
    // The list goes in as bars 3, 1. The chain of bar 1 reaches back to 0 and on to 2, and bar 1
    // is not added twice, which gives 0, 1, 2, 3.
    QueueTieChainMeasures(heads[1]->GetMidiNote(), list);
    const std::vector<CMidiMeasure*> wanted{s.MidiMeasure(0, 0), s.MidiMeasure(1, 0), s.MidiMeasure(2, 0),
                                            s.MidiMeasure(3, 0)};
    EXPECT_EQ(list, wanted);

    // Only the middle bar: its ties into the bars on either side come back.
    const std::vector<uint8_t> before = s.Bytes();
    CMidiMeasure* middle = s.MidiMeasure(1, 0);
    CEditTransaction& t = s.Transaction();
    t.Begin(44164);
    CMidiNote* edited = s.Notes(middle).front();
    edited->SetVelocities(40, 40);
    RegenerateMeasures({middle}, &t);
    t.End();
    // The middle head is a new object, so heads[1] is no longer used. heads[0] and heads[2] lie in
    // bars that were not listed and can still be asked for their ties.
    CNoteChunk* made = StemOf(s.Measure(1, 0), 0)->GetFirstNote();
    EXPECT_EQ(heads[0]->GetTiedToNote(), made);
    EXPECT_EQ(made->GetTiedToNote(), heads[2]);
    EXPECT_EQ(made->GetVelocity(), 40);
    s.ExpectSameAsFresh("middle bar");
    ExpectOneUndoStep(s, before);
}

TEST(ScoreRegeneration, AWholeTrackAndAMovedNote)
{
    CSyncedScore s(1, 2);
    CEditTransaction* d = &s.Direct();
    s.AddNote(d, 0, 0, 2000, kHalf, 0);
    s.AddNote(d, 0, 0, 18000, kHalf, 2);
    s.AddNote(d, 1, 0, 2000, kWhole, 4);
    s.Midi().FlushRegenerationQueues();
    const std::vector<uint8_t> before = s.Bytes();
    CMidiMeasure* measure = s.MidiMeasure(0, 0);
    CMidiNote* second = s.Notes(measure)[1];
    // Two half notes fill this bar, so a fourth of its length is a quarter note.
    const int32_t quarter = measure->GetBarLength() / 4;
    CEditTransaction& t = s.Transaction();
    t.Begin(44164);
    // The second half note starts a quarter later and lasts a quarter.
    second->SetTimeAndData(3 * quarter, 3 * quarter);
    // Without the shorter length the note would run from 3 to 5 quarters, past the bar end at 4.
    second->SetDurations(quarter, quarter);
    // The start time was changed in place, so the event has to be sorted into the bar again before
    // the bar is read.
    measure->ResortEvent(second);
    // Takes the whole track, so bar 1 is covered as well although nothing in it was edited.
    RegenerateStaffFromTrack(measure->GetTrack(), &t);
    t.End();
    // Half note, quarter rest, quarter note.
    const std::vector<CVerticalEventChunk*> columns = s.Measure(0, 0)->GetVerticalEvents();
    // The first note ends at 2 quarters and the moved one starts at 3; the gap must become a rest
    // with a column of its own.
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_NE(dynamic_cast<CStemChunk*>(columns[0]->GetVoiceChunk(0)), nullptr);
    EXPECT_NE(dynamic_cast<CRestChunk*>(columns[1]->GetVoiceChunk(0)), nullptr);
    auto* last = dynamic_cast<CStemChunk*>(columns[2]->GetVoiceChunk(0));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetDurationCode(), kQuarter);
    EXPECT_LT(columns[0]->GetXPosition(), columns[1]->GetXPosition());
    EXPECT_LT(columns[1]->GetXPosition(), columns[2]->GetXPosition());
    s.ExpectSameAsFresh("moved");
    ExpectOneUndoStep(s, before);
}

// Two bars apart in a long score: only they are written again, in the key that
// runs into them from an earlier bar, with their beams and lyrics.
TEST(ScoreRegeneration, InALongScoreOnlyTheListedBarsAreRewritten)
{
    constexpr int kBars = 40;
    // Not neighbours: bars 21 and 22 lie between them and must stay as they are, which a rewrite
    // of the range from first to last would break.
    constexpr std::array<int, 2> kRegenerated{20, 23};
    CSyncedScore s(2, kBars);
    CEditTransaction* d = &s.Direct();
    // The key is set in bar 5 only, well before the listed bars, so they can get it only by
    // looking back through the score.
    for (int staff = 0; staff < 2; ++staff)
        InsertKeySignatureUndoable(d, s.doc.NewObjectId(), s.Measure(5, staff))->ChangeUndoable(d, 2, 128, false);
    for (int bar = 0; bar < kBars; ++bar) {
        CStemChunk* a = s.AddNote(d, bar, 0, 2000, kEighth, bar % 5)->GetStem();
        CStemChunk* b = s.AddNote(d, bar, 0, 6000, kEighth, 2)->GetStem();
        s.Measure(bar, 0)->BeamChunks(d, {a, b});
        a->GetVerticalEvent()->SetLyricTextUndoable(d, 0, "la", ' ');
        s.AddNote(d, bar, 0, 12000, kQuarter, 1);
        s.AddNote(d, bar, 0, 20000, kHalf, 3);
        s.AddNote(d, bar, 1, 2000, kWhole, -3);
    }
    s.Link();
    s.Midi().FlushRegenerationQueues();
    // Writes a single bar to bytes. Comparing bar by bar tells which ones changed, where the bytes
    // of the whole score could only tell that something did.
    const auto barBytes = [&s](int bar) {
        CEnfWriteStream stream;
        s.System(bar)->Write(stream, false);
        return stream.Bytes();
    };
    std::vector<std::vector<uint8_t>> before;
    for (int bar = 0; bar < kBars; ++bar)
        before.push_back(barBytes(bar));
    const std::vector<uint8_t> all = s.Bytes();

    std::vector<CMidiMeasure*> list;
    for (int bar : kRegenerated)
        list.push_back(s.MidiMeasure(bar, 0));
    CEditTransaction& t = s.Transaction();
    t.Begin(44164);
    // The last note is the half note. A velocity change leaves the rhythm alone, so the four
    // columns, the beam and the lyric must all come back.
    for (CMidiMeasure* measure : list)
        s.Notes(measure).back()->SetVelocities(33, 33);
    RegenerateMeasures(list, &t);
    t.End();

    for (int bar = 0; bar < kBars; ++bar) {
        const bool listed = std::find(kRegenerated.begin(), kRegenerated.end(), bar) != kRegenerated.end();
        // Works both ways: a listed bar must differ, through its new velocity at least, and an
        // unlisted one must match byte for byte.
        EXPECT_EQ(barBytes(bar) != before[static_cast<std::size_t>(bar)], listed) << "bar " << bar;
    }
    for (int bar : kRegenerated) {
        CMeasure* measure = s.Measure(bar, 0);
        // Two eighths, a quarter and a half note, each in its own column.
        ASSERT_EQ(measure->GetVerticalEvents().size(), 4u) << bar;
        CStemChunk* first = StemOf(measure, 0);
        CStemChunk* second = StemOf(measure, 1);
        ASSERT_TRUE(first && second) << bar;
        ASSERT_NE(first->GetBeam(), nullptr) << bar;
        EXPECT_EQ(first->GetBeam(), second->GetBeam()) << bar;
        ASSERT_GT(first->GetVerticalEvent()->GetLyricCount(), 0) << bar;
        EXPECT_EQ(first->GetVerticalEvent()->GetLyric(0).text, "la") << bar;
        // The bar sees the two-accidental key of bar 5 but must not own one: a key signature
        // written into the bar would pass the count and fail the next check.
        EXPECT_EQ(measure->GetKeySignature()->GetCount(), 2) << bar;
        EXPECT_FALSE(measure->OwnsKeySignature()) << bar;
    }
    s.ExpectSameAsFresh("regenerated");
    ExpectOneUndoStep(s, all);
}

// A note added to a linked track goes in outside the undo history, as the MIDI views and the
// recorder add it; the score follows by regeneration, in the bar of the note or the whole
// staff. Undo takes the note away, and redo brings back what the step made, the note once.
TEST(ScoreRegeneration, RedoOfAnAddedNoteMakesItOnce)
{
    // Both ways to regenerate after an insertion have to give the same undo and redo behaviour,
    // each on a fresh score.
    for (const bool wholeTrack : {false, true}) {
        SCOPED_TRACE(wholeTrack ? "whole track" : "tie chain bars");
        CSyncedScore s(1, 2);
        CEditTransaction* d = &s.Direct();
        s.AddNote(d, 0, 0, 2000, kHalf, 0);
        s.AddNote(d, 1, 0, 2000, kWhole, 2);
        s.Midi().FlushRegenerationQueues();
        const std::vector<uint8_t> before = s.Bytes();
        CMidiMeasure* measure = s.MidiMeasure(0, 0);
        CMidiInstrument* instrument = s.Notes(measure).front()->GetInstrument();
        const int32_t half = measure->GetBarLength() / 2;
        constexpr int kKey = 76;
        // Counts plain notes of the key over both bars. The measures are looked up on each call,
        // as undo and redo build the MIDI form anew.
        const auto count = [&s](int key) {
            int found = 0;
            for (int bar = 0; bar < 2; ++bar)
                for (CMidiNote* note : s.Notes(s.MidiMeasure(bar, 0)))
                    found += note->GetKey() == key && note->GetStatus() == kMidiNote;
            return found;
        };

        CEditTransaction& t = s.Transaction();
        t.Begin(44164);
        // A transaction with no history behind it: the insertion itself leaves no undo step. It
        // still draws on the document's id counter, so new ids do not clash with those given out
        // through t.
        CEditTransaction local(&s.doc, nullptr, s.doc.GetIdCounter());
        // Starts at half the bar and lasts half the bar, filling the space after the existing half
        // note.
        CMidiNote* added = InsertMidiNoteEdit(&local, measure, instrument, half, half, kKey, 90);
        ASSERT_NE(added, nullptr);
        added->SetVoice(0);
        if (wholeTrack) {
            RegenerateStaffFromTrack(measure->GetTrack(), &t);
        } else {
            std::vector<CMidiMeasure*> list;
            // The added note has no ties, so the list should end up with just its own bar.
            QueueTieChainMeasures(added, list);
            RegenerateMeasures(list, &t);
        }
        t.End();
        ASSERT_EQ(count(kKey), 1);
        s.ExpectSameAsFresh("added");
        // State after the step, taken once; both redo rounds are measured against it.
        const std::vector<uint8_t> done = s.Bytes();
        const std::string doneMidi = Dump(s.Midi());

        // The second round shows whether a redo leaves something behind that the next undo misses,
        // which would make the count grow.
        for (int round = 0; round < 2; ++round) {
            ExpectOneUndoStep(s, before);
            EXPECT_EQ(count(kKey), 0);
            ASSERT_EQ(s.History().Redo(), 1);
            EXPECT_EQ(count(kKey), 1) << round;
            EXPECT_EQ(s.Bytes(), done);
            EXPECT_EQ(Dump(s.Midi()), doneMidi);
            s.ExpectSameAsFresh("redone");
        }
    }
}

// The bar's note is its instrument's last use, so its automatic program change, which stands
// before it, goes with it while the bar is cleared: the lyric after them goes too, and the bar
// written again holds it once, linked to its column.
TEST(ScoreRegeneration, AnEventAfterTheLastUseOfAnInstrumentIsNotKeptBesideItsNewTwin)
{
    CSyncedScore s(1, 2);
    s.AddNote(&s.Direct(), 0, 0, 2000, kHalf, 0);
    s.Midi().FlushRegenerationQueues();
    const std::vector<uint8_t> before = s.Bytes();
    CMidiMeasure* measure = s.MidiMeasure(0, 0);
    // The bar is found again each time: a fresh comparison or an undo builds the MIDI form anew.
    const auto lyrics = [&s](bool linkedOnly) {
        // With linkedOnly false all lyric events of the bar count, otherwise just those with a
        // score partner.
        const CMidiMeasure* bar = s.MidiMeasure(0, 0);
        int found = 0;
        for (int e = 0; e < bar->GetEventCount(); ++e)
            if (const CMidiTrackEvent* event = bar->GetEvent(e); dynamic_cast<const CMidiLyricText*>(event))
                found += !linkedOnly || event->GetScorePartner();
        return found;
    };
    CEditTransaction& t = s.Transaction();
    t.Begin(44181);
    // Inserted through t itself, so the lyric belongs to the same undo step as the regeneration
    // that follows.
    ASSERT_NE(InsertMidiLyricEdit(&t, measure, 0, "la"), nullptr);
    RegenerateMeasures({measure}, &t);
    t.End();
    // The two counts work together: one lyric in all and one linked means that no unlinked
    // original stands beside the new event.
    EXPECT_EQ(lyrics(false), 1) << Dump(s.Midi());
    EXPECT_EQ(lyrics(true), 1);
    s.ExpectSameAsFresh("regenerated");
    // Taken after the comparison with a fresh link and before the undo, so that the redo at the
    // end has the finished state to match.
    const std::string done = Dump(s.Midi());
    ExpectOneUndoStep(s, before);
    EXPECT_EQ(lyrics(false), 0);
    ASSERT_EQ(s.History().Redo(), 1);
    EXPECT_EQ(Dump(s.Midi()), done);
}
