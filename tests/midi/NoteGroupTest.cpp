// Note groups with stand-in kinds: membership, which ornament plays, the
// application order, generated-item reuse, and the part's regeneration queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EventDoc.h"
#include "SyncedScore.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNoteGroup.h"

using namespace sync_test;

namespace {

// Logs its applications; generates one note a quarter after each of its notes
// in the measure, and with tempo set one tempo event at the measure's start.
class CStandIn : public CMidiNormalNoteAddingGroup {
public:
    // The log may be null for tests that look only at membership or generated notes.
    CStandIn(int kind, std::vector<std::string>* log, std::string name)
        : CMidiNormalNoteAddingGroup(kind, -1), m_log(log), m_name(std::move(name))
    {
    }
    void Apply(CMidiMeasure* measure) override
    {
        if (m_log)
            m_log->push_back(m_name + "@" + std::to_string(measure->GetSystem()->GetBarNumber()) + "."
                             + std::to_string(measure->GetTrack()->GetIndex()));
        if (!generate)
            return;
        // Generation has to sit between BeginNotes and EndNotes, which let a repeated application
        // take up the group's earlier notes again instead of making new ones.
        BeginNotes(measure);
        // The loop runs over a copy, so changes to the group's note list while generating cannot
        // upset the iteration. A group may span several measures, hence the test for this one;
        // notes on which another ornament takes precedence are skipped.
        for (CMidiNote* note : std::vector<CMidiNote*>(GetNotes()))
            if (note->GetMeasure() == measure && NoteGroupApplies(note, this))
                GenerateNote(*this, *note, note->GetAbsoluteTime() + 30, 10);
        EndNotes(*this);
    }
    bool generate = false;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class CTempoStandIn : public CMidiNormalEventAddingGroup {
public:
    CTempoStandIn() : CMidiNormalEventAddingGroup(CMidiNoteGroup::kAccelerando, -1) {}
    void Apply(CMidiMeasure* measure) override
    {
        BeginEvents(measure);
        // The tempo always goes into the base track's measure of the bar, whichever track's
        // measure the group is applied to.
        CMidiMeasure* base = measure->GetSystem()->GetMeasure(0);
        // The time passed is absolute, bar start plus 5; the event later reports 5, its time
        // within the measure.
        GenerateTempo(*this, base, measure->GetSystem()->GetStartTime() + 5, 400000);
        EndEvents(*this);
    }
};

// The measure owns the note; the returned pointer is borrowed. Adding a note also adds its
// note-off, so a measure's event count grows by two.
CMidiNote* AddNote(CEventDoc& doc, CMidiMeasure* measure, int32_t time, int key, int32_t length = 60)
{
    auto note = std::make_unique<CMidiNote>(doc.NewObjectId(), key, 80, time, length);
    return static_cast<CMidiNote*>(measure->AddEvent(std::move(note)));
}

} // namespace

TEST(NoteGroups, OnlyTheFirstOrnamentPlaysButAGlissandoPlaysAfterOne)
{
    CEventDoc doc;
    CMidiNote* note = AddNote(doc, doc.Bar(0), 0, 60);
    CStandIn trill(CMidiNoteGroup::kTrill, nullptr, "trill");
    CStandIn mordent(CMidiNoteGroup::kMordentFirst, nullptr, "mordent");
    CStandIn glissando(CMidiNoteGroup::kGlissando, nullptr, "glissando");
    CStandIn accent(CMidiNoteGroup::kAccentFirst, nullptr, "accent");
    CStandIn swing(CMidiNoteGroup::kSwing, nullptr, "swing");
    CStandIn absent(CMidiNoteGroup::kTurn, nullptr, "absent");
    // Joining works from either side: the group takes a note here, and the note takes a group on
    // the next line. The order of joining matters, because the first ornament to join is the one
    // that plays.
    ASSERT_TRUE(trill.AddNote(note));
    ASSERT_TRUE(note->AddGroup(&mordent));
    glissando.AddNote(note);
    accent.AddNote(note);
    EXPECT_TRUE(NoteGroupApplies(note, &trill));
    EXPECT_FALSE(NoteGroupApplies(note, &mordent));
    EXPECT_TRUE(NoteGroupApplies(note, &glissando));
    EXPECT_TRUE(NoteGroupApplies(note, &accent)); // not an ornament: always
    // A group the note never joined does not apply, whatever its kind.
    EXPECT_FALSE(NoteGroupApplies(note, &absent));
    // A style before them all stops every ornament.
    CMidiNote* styled = AddNote(doc, doc.Bar(0), 100, 62);
    swing.AddNote(styled);
    glissando.AddNote(styled);
    EXPECT_FALSE(NoteGroupApplies(styled, &glissando));
    // Membership is mutual and single.
    EXPECT_FALSE(trill.AddNote(note));
    // The refused second AddNote leaves the four groups joined above: trill, mordent, glissando
    // and accent.
    EXPECT_EQ(note->GetGroups().size(), 4u);
    EXPECT_EQ(trill.GetMeasures(), std::vector<CMidiMeasure*>{doc.Bar(0)});
    // The measure lists each group once however many of its notes it holds: glissando has two
    // here, and with swing the total is five.
    EXPECT_EQ(doc.Bar(0)->GetGroups().size(), 5u);
}

TEST(NoteGroups, LastNoteLeavingAMeasureUnregistersAndItsGeneratedNotesGo)
{
    CEventDoc doc;
    CStandIn group(CMidiNoteGroup::kTrill, nullptr, "g");
    group.generate = true;
    CMidiNote* first = AddNote(doc, doc.Bar(0), 0, 60);
    CMidiNote* second = AddNote(doc, doc.Bar(1), 0, 62);
    group.AddNote(first);
    group.AddNote(second);
    EXPECT_EQ(group.GetMeasures().size(), 2u);
    // UpdateNoteGroups only queues a measure; the groups are applied when the part's queue is
    // flushed, so the generated notes must not be looked for before that.
    for (int b = 0; b < 2; ++b)
        doc.Bar(b)->UpdateNoteGroups(true);
    doc.part->FlushRegenerationQueue(true);
    ASSERT_EQ(group.Items().size(), 2u);
    // The id is kept rather than the pointer: an equal id after the second flush shows that the
    // note was reused, not replaced.
    const int32_t reusedId = group.Items()[0]->GetId();
    EXPECT_EQ(group.Items()[1]->GetMeasure(), doc.Bar(1));
    EXPECT_EQ(doc.Bar(1)->GetEventCount(), 4); // two notes and their note-offs
    // Applying again reuses the generated notes.
    doc.Bar(0)->UpdateNoteGroups(true);
    doc.part->FlushRegenerationQueue(true);
    EXPECT_EQ(group.Items()[0]->GetId(), reusedId);

    // This was the group's only note in bar 1, so group and measure drop each other at once. The
    // note generated there is checked after the next flush, although only bar 0 is queued for it.
    group.RemoveNote(second);
    EXPECT_EQ(group.GetMeasures(), std::vector<CMidiMeasure*>{doc.Bar(0)});
    EXPECT_TRUE(doc.Bar(1)->GetGroups().empty());
    doc.Bar(0)->UpdateNoteGroups(true);
    doc.part->FlushRegenerationQueue(true);
    ASSERT_EQ(group.Items().size(), 1u);
    EXPECT_EQ(group.Items()[0]->GetMeasure(), doc.Bar(0));
    // The user's note and its note-off may remain in bar 1; what must be gone is anything that
    // names a generating group.
    for (int e = 0; e < doc.Bar(1)->GetEventCount(); ++e)
        EXPECT_EQ(doc.Bar(1)->GetEvent(e)->GetGeneratingGroup(), nullptr);
}

TEST(NoteGroups, GroupsOfOneKindApplyInTheOrderOfTheirFirstNote)
{
    CEventDoc doc;
    std::vector<std::string> log;
    CStandIn late(CMidiNoteGroup::kStaccato, &log, "late");
    CStandIn early(CMidiNoteGroup::kStaccato, &log, "early");
    CStandIn fermata(CMidiNoteGroup::kFermata, &log, "fermata");
    late.AddNote(AddNote(doc, doc.Bar(0), 200, 60));
    early.AddNote(AddNote(doc, doc.Bar(0), 100, 60));
    fermata.AddNote(AddNote(doc, doc.Bar(0), 300, 60));
    doc.Bar(0)->UpdateNoteGroups(false);
    doc.part->FlushRegenerationQueue(true);
    // Kind comes before time: the fermata goes first although its note is the latest, at 300.
    // Within the staccato kind the first note decides, 100 before 200, not the order in which the
    // groups were made.
    EXPECT_EQ(log, (std::vector<std::string>{"fermata@0.0", "early@0.0", "late@0.0"}));
}

TEST(NoteGroups, FlushingATrackTwoMeasureAlsoRegeneratesTheBaseMeasure)
{
    CEventDoc doc;
    // Each added track gets one measure per bar, so that every system can be asked for its measure
    // 2 below.
    for (int n = 0; n < 2; ++n) {
        CMidiTrack* track = doc.part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), doc.part));
        for (int b = 0; b < doc.part->GetSystemCount(); ++b)
            track->InsertMeasureAt(b, std::make_unique<CMidiMeasure>(doc.NewObjectId()), doc.part->GetSystem(b));
    }
    ASSERT_EQ(doc.part->GetTrackCount(), 3);
    std::vector<std::string> log;
    CStandIn onBase(CMidiNoteGroup::kTrill, &log, "base");
    CStandIn onTwo(CMidiNoteGroup::kTrill, &log, "two");
    onBase.AddNote(AddNote(doc, doc.part->GetSystem(2)->GetMeasure(0), 0, 60));
    onTwo.AddNote(AddNote(doc, doc.part->GetSystem(2)->GetMeasure(2), 0, 60));
    doc.part->GetSystem(2)->GetMeasure(2)->UpdateNoteGroups(false);
    // Only the measure on track 2 is queued; the base measure joins in during the flush, without
    // an entry of its own.
    ASSERT_EQ(doc.part->GetRegenerationQueue().size(), 1u);
    doc.part->FlushRegenerationQueue(true);
    // The base track's measure comes last within its bar.
    EXPECT_EQ(log, (std::vector<std::string>{"two@2.2", "base@2.0"}));
    EXPECT_TRUE(doc.part->GetRegenerationQueue().empty());
}

TEST(NoteGroups, AGeneratedTempoDeletedByHandComesBackWithANewId)
{
    CEventDoc doc;
    CTempoStandIn group;
    group.AddNote(AddNote(doc, doc.Bar(1), 0, 60));
    doc.Bar(1)->UpdateNoteGroups(false);
    doc.part->FlushRegenerationQueue(true);
    ASSERT_EQ(group.Items().size(), 1u);
    CMidiTrackEvent* tempo = group.Items()[0];
    // Copied now, because the event must not be touched after RemoveEvent below.
    const int32_t oldId = tempo->GetId();
    EXPECT_EQ(tempo->GetGeneratingGroup(), &group);
    EXPECT_EQ(tempo->GetTime(), 5);
    // Deleting the event also takes it off the group's item list, so the next application finds
    // nothing to reuse and makes a new event with a new id.
    tempo->GetMeasure()->RemoveEvent(tempo, true);
    EXPECT_TRUE(group.Items().empty());
    doc.Bar(1)->UpdateNoteGroups(false);
    doc.part->FlushRegenerationQueue(true);
    ASSERT_EQ(group.Items().size(), 1u);
    EXPECT_NE(group.Items()[0]->GetId(), oldId);
}

TEST(NoteGroups, OfTempoEventsAtOneTimeTheLastAndTheUsersStay)
{
    // The group outlives the events that name it.
    CTempoStandIn group;
    CEventDoc doc;
    CMidiMeasure* measure = doc.Bar(0);
    const auto tempo = [&](bool generated) {
        auto made = std::make_unique<CMidiTempo>(doc.NewObjectId(), doc.GetMidi());
        // All three events share time 40, so only their order and their origin can decide which of
        // them stay.
        made->SetTimeAndData(40, 40);
        if (generated)
            made->SetGeneratingGroup(&group);
        return measure->AddEvent(std::move(made));
    };
    CMidiTrackEvent* first = tempo(true);
    CMidiTrackEvent* user = tempo(false);
    CMidiTrackEvent* last = tempo(true);
    // Saved before the call, since this event is the one expected to be deleted.
    const int32_t firstId = first->GetId();
    // The first generated tempo gives way to the last one. The user's tempo stays although it too
    // is followed by another at the same time.
    measure->RemoveSupersededTempos();
    EXPECT_EQ(measure->FindEventById(firstId), nullptr);
    EXPECT_EQ(measure->FindEventById(user->GetId()), user);
    EXPECT_EQ(measure->FindEventById(last->GetId()), last);
}

TEST(NoteGroups, AGeneratedNoteInsideALongerOwnNoteMovesToItsEndOrGoes)
{
    // The wanted values matter only when stays is true. A note from 60 with length 240 ends at
    // 300, 60 past the own note's end at 240, so it is moved to 240 with length 60. With 180 it
    // ends exactly at 240, nothing is left over and it goes; with 181 one tick remains.
    struct Case {
        int32_t start;
        int32_t length;
        bool stays;
        int32_t wantedStart;
        int32_t wantedLength;
    };
    // The own note plays 0 to 240 (a half note in a bar of 480).
    const Case cases[] = {
        {60, 240, true, 240, 60},
        {60, 180, false, 0, 0},
        {60, 181, true, 240, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        CStandIn group(CMidiNoteGroup::kTrill, nullptr, "trill");
        CSyncedScore score(1, 1);
        score.AddNote(&score.Direct(), 0, 0, 0, kHalf, 0);
        // Pending regeneration is worked off first, so that the measure holds its played notes
        // before one is added by hand.
        score.Midi().FlushRegenerationQueues();
        CMidiMeasure* measure = score.MidiMeasure(0, 0);
        std::vector<CMidiNote*> own = score.Notes(measure);
        ASSERT_EQ(own.size(), 1u);
        ASSERT_EQ(own[0]->GetDuration(), 240);
        auto made = std::make_unique<CMidiNote>(score.doc.NewObjectId(), *own[0]);
        made->SetTimeAndData(c.start, c.start);
        made->SetDurations(c.length, c.length);
        // This mark is what makes the copy a generated note, the one that yields; without it there
        // would be two own notes.
        made->SetGeneratingGroup(&group);
        auto* generated = static_cast<CMidiNote*>(measure->AddEvent(std::move(made)));
        // Both notes need the same instrument, since overlaps are resolved per staff voice and the
        // instrument carries that link.
        generated->SetInstrument(own[0]->GetInstrument());
        const int32_t id = generated->GetId();
        measure->ResolveNoteOverlaps();
        // Looked up by id because the call above may have deleted the note, leaving the old
        // pointer unusable.
        CMidiNote* left = dynamic_cast<CMidiNote*>(measure->FindEventById(id));
        ASSERT_EQ(left != nullptr, c.stays);
        if (left) {
            EXPECT_EQ(left->GetTime(), c.wantedStart);
            EXPECT_EQ(left->GetDuration(), c.wantedLength);
        }
        // The own note is never shortened to make room; only the generated one changes.
        EXPECT_EQ(own[0]->GetDuration(), 240);
    }
}

// A staff voice outside 0 to 3 has no slot in the overlap table: such notes are passed over.
TEST(NoteGroups, OverlapsOfNotesOutsideTheFourStaffVoicesAreLeftAlone)
{
    CStandIn group(CMidiNoteGroup::kTrill, nullptr, "trill");
    CSyncedScore score(1, 1);
    CMidiInstrument outside;
    // Voice 5 lies outside the table's range of 0 to 3.
    outside.SetStaffLink(score.Staff(0), 5);
    CMidiMeasure* measure = score.MidiMeasure(0, 0);
    auto own = std::make_unique<CMidiNote>(score.doc.NewObjectId(), 60, 80, 0, 240);
    auto* ownNote = static_cast<CMidiNote*>(measure->AddEvent(std::move(own)));
    ownNote->SetInstrument(&outside);
    // This note runs from 60 to 160, wholly inside the own note's 0 to 240. In a voice from 0 to 3
    // it would be removed, so its unchanged time and length show that the pair was passed over.
    auto made = std::make_unique<CMidiNote>(score.doc.NewObjectId(), 60, 80, 60, 100);
    made->SetGeneratingGroup(&group);
    auto* generated = static_cast<CMidiNote*>(measure->AddEvent(std::move(made)));
    generated->SetInstrument(&outside);
    measure->ResolveNoteOverlaps();
    EXPECT_EQ(generated->GetTime(), 60);
    EXPECT_EQ(generated->GetDuration(), 100);
    // The instrument is declared after the score and so is destroyed first. Both notes that refer
    // to it have to leave the measure, and its staff link has to be cleared, while everything
    // still exists.
    measure->RemoveEvent(generated, true);
    measure->RemoveEvent(ownNote, true);
    outside.ClearStaffLink();
}
