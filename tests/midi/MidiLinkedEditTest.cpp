// Edits of MIDI events twinned with score objects: they go to the score twin,
// and the score's bytes change as one undo step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "score/records/DrumData.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiParam.h"
#include "midi/MidiPart.h"
#include "score/GridFixture.h"
#include "score/records/InstrumentTable.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "settings/PropertiesOwner.h"

namespace {

// A score of one staff and two bars with a MIDI part linked to it by hand
// (part, bars, the staff's track and its measures).
class CLinkedDoc : public CGridFixture {
public:
    CLinkedDoc() : CGridFixture(1, 2)
    {
        // The links are made from the top down: the part, then the track, then the bars with their
        // measures.
        CMidi* midi = doc.GetMidi();
        midiPart = midi->AddPart(0);
        midiPart->SetScorePartner(part);
        track = midiPart->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), midiPart));
        track->SetScorePartner(Staff(0));
        // The track has to be in the part before the bars are appended, because the loop
        // dereferences the measure that each new bar holds for this track.
        for (int k = 0; k < 2; ++k) {
            CMidiSystem* bar = midiPart->AppendSystem(true);
            bar->SetScorePartner(System(k));
            bar->GetMeasureOfTrack(track)->SetScorePartner(Measure(k, 0));
        }
    }
    ~CLinkedDoc()
    {
        // The score goes first; its links to the MIDI side go with it.
        doc.GetMidi()->Clear();
    }
    CMidiMeasure* Bar(int k) { return midiPart->GetSystem(k)->GetMeasureOfTrack(track); }
    // A score MIDI chunk with its MIDI twin in the same bar.
    template <typename T>
    T* Twin(int k, const char* tag, int32_t valueB, int32_t valueC, CMidiChunk** chunkOut)
    {
        CMidiChunkRecord record;
        record.tag = MakeTag(tag);
        record.time = 10;
        record.channel = 0;
        record.valueB = valueB;
        record.valueC = valueC;
        // With a null transaction the chunk goes in unrecorded, so the history stays empty and a
        // later undo count of 1 stands for the tested edit alone.
        CMidiChunk* chunk = InsertMidiChunkUndoable(nullptr, Measure(k, 0), doc.NewObjectId(), record);
        // The measure takes ownership of the event; the pointer handed back to the test is only
        // borrowed.
        auto* event = static_cast<T*>(Bar(k)->AddEvent(std::make_unique<T>(doc.NewObjectId())));
        event->SetTimeAndData(10, 10);
        event->SetScorePartner(chunk);
        *chunkOut = chunk;
        return event;
    }
    CMidiPart* midiPart = nullptr;
    CMidiTrack* track = nullptr;
};

} // namespace

TEST(MidiLinkedEdits, ValueEditsGoToTheScoreTwin)
{
    struct Case {
        const char* name;
        // Makes the twin pair and edits the event; answers the event's value afterwards.
        std::function<int(CLinkedDoc&, CMidiChunk*&, bool edit)> run;
        // A pointer to member lets one loop check whichever record field the case writes: valueC
        // for channel pressure, valueB for the other three.
        int32_t CMidiChunkRecord::*field;
        int32_t wanted;
    };
    const Case cases[] = {
        {"pitch bend",
         [](CLinkedDoc& d, CMidiChunk*& chunk, bool edit) {
             auto* e = d.Twin<CMidiPitchBend>(0, "bend", 0, 0, &chunk);
             if (edit)
                 e->SetValueAsEdit(&d.Transaction(), -300);
             return e->GetValue();
         },
         &CMidiChunkRecord::valueB, -300},
        {"channel pressure",
         [](CLinkedDoc& d, CMidiChunk*& chunk, bool edit) {
             auto* e = d.Twin<CMidiChannelPressure>(0, "chpr", 0, 0, &chunk);
             if (edit)
                 e->SetValueAsEdit(&d.Transaction(), 77);
             return e->GetValue();
         },
         &CMidiChunkRecord::valueC, 77},
        {"key pressure",
         [](CLinkedDoc& d, CMidiChunk*& chunk, bool edit) {
             auto* e = d.Twin<CMidiKeyPressure>(0, "kepr", 0, 0, &chunk);
             if (edit)
                 e->SetKeyAsEdit(&d.Transaction(), 61);
             return e->GetKey();
         },
         &CMidiChunkRecord::valueB, 61},
        {"program change",
         [](CLinkedDoc& d, CMidiChunk*& chunk, bool edit) {
             auto* e = d.Twin<CMidiProgramChange>(0, "pchg", 0, 0, &chunk);
             if (edit)
                 e->SetProgramAsEdit(&d.Transaction(), 40);
             return e->GetProgram();
         },
         &CMidiChunkRecord::valueB, 40},
    };
    for (const Case& c : cases) {
        // This document gets the twin pair but no edit. Its bytes serve as the baseline for the
        // second document, which works because both are built by the same steps and so must
        // serialize alike.
        CLinkedDoc doc;
        CMidiChunk* chunk = nullptr;
        c.run(doc, chunk, false);
        ASSERT_NE(chunk, nullptr) << c.name;
        const std::vector<uint8_t> before = doc.Bytes();
        // The twins are made with zeros in valueB and valueC, so the old value is 0 in these cases
        // and differs from the wanted one.
        const int32_t old = chunk->GetRecord().*c.field;

        CLinkedDoc edited;
        CMidiChunk* twin = nullptr;
        // The caller opens the step here and the edit joins it. The twin pair is also made between
        // Begin and End, but without a transaction, so it is not part of the step.
        edited.Transaction().Begin(44148);
        const int value = c.run(edited, twin, true);
        edited.Transaction().End();
        // The chunk changed and the event re-read it; no MIDI edit of its own was recorded.
        EXPECT_EQ(twin->GetRecord().*c.field, c.wanted) << c.name;
        EXPECT_EQ(value, c.wanted) << c.name;
        EXPECT_NE(edited.Bytes(), before) << c.name;
        EXPECT_EQ(edited.History().UndoCount(), 1) << c.name;
        // Undo takes back the value but not the chunk, which was never recorded. That is why twin
        // can still be read afterwards, and why the bytes must match a document that holds an
        // unedited chunk.
        edited.History().Undo();
        EXPECT_EQ(twin->GetRecord().*c.field, old) << c.name;
        EXPECT_EQ(edited.Bytes(), before) << c.name;
    }
}

TEST(MidiLinkedEdits, ParameterOneIsTheVoiceAndGoesToTheScore)
{
    CLinkedDoc doc;
    CMidiChunk* chunk = nullptr;
    auto* bend = doc.Twin<CMidiPitchBend>(0, "bend", 0, 0, &chunk);
    EXPECT_EQ(bend->GetParamName(1), "Voice");
    // The parameter comes back as a base pointer, and the cast checks that index 1 yields the
    // channel kind. The unique pointer keeps ownership, so voice is valid only as long as param
    // lives.
    auto param = bend->CreateParam(1);
    auto* voice = dynamic_cast<CMidiChannelParam*>(param.get());
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->IsVoice());
    // Voices count from zero, so a maximum of 3 means four choices, and the editor needs one item
    // and one colour for each.
    EXPECT_EQ(voice->GetMaximum(), 3);
    const SMidiParamEditor list = voice->CreateEditor();
    EXPECT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.colours.size(), 4u);

    // Applied, the score twin takes the voice in one step.
    voice->SetValue(2);
    const std::vector<uint8_t> before = doc.Bytes();
    EXPECT_TRUE(voice->Apply(&doc.Transaction()));
    // The chunk keeps the voice in its channel field, which Twin set to 0, so the applied 2 is a
    // real change.
    EXPECT_EQ(chunk->GetRecord().channel, 2);
    EXPECT_EQ(doc.History().UndoCount(), 1);
    std::vector<std::string> labels;
    doc.History().FillActionList(labels, 57643);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Change voice");
    doc.History().Undo();
    EXPECT_EQ(doc.Bytes(), before);
}

// Without a step of the caller's, the key goes to the score measure (and the
// bar's key event takes the mode) as one undo step; the bar's form too.
TEST(MidiLinkedEdits, AKeySignatureChangeIsOneUndoStep)
{
    CLinkedDoc doc;
    const std::vector<uint8_t> before = doc.Bytes();
    // No Begin comes before this call, so the edit has to open and close a step by itself.
    doc.Bar(0)->SetKeySignatureAsEdit(&doc.Transaction(), -3, true);
    ASSERT_NE(doc.Measure(0, 0)->GetKeySignature(), nullptr);
    // The key was given as -3 but the count reads 3: GetCount gives the number of accidentals
    // without their direction.
    EXPECT_EQ(doc.Measure(0, 0)->GetKeySignature()->GetCount(), 3);
    EXPECT_EQ(doc.History().UndoCount(), 1);
    std::vector<std::string> labels;
    doc.History().FillActionList(labels, 57643);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Change key signature");
    doc.History().Undo();
    EXPECT_EQ(doc.Bytes(), before);

    // The same edit through the bar instead of one measure. The first step has been undone by now,
    // so the history again counts one step, and the bytes go back to the same snapshot.
    doc.midiPart->GetSystem(1)->SetKeySignatureAsEdit(&doc.Transaction(), 2, false);
    ASSERT_NE(doc.Measure(1, 0)->GetKeySignature(), nullptr);
    EXPECT_EQ(doc.Measure(1, 0)->GetKeySignature()->GetCount(), 2);
    EXPECT_EQ(doc.History().UndoCount(), 1);
    doc.History().Undo();
    EXPECT_EQ(doc.Bytes(), before);
}

TEST(MidiLinkedEdits, InsertingIntoARepeatingMeasureClearsItsFlagInTheSameStep)
{
    CLinkedDoc doc;
    // The flag is set directly and outside the history, and the snapshot is taken after it. Undo
    // must therefore bring the flag back along with removing the note.
    doc.Measure(1, 0)->SetRepeatLast(true);
    const std::vector<uint8_t> before = doc.Bytes();
    // The null instrument shows that a note can be inserted without one; the call opens its own
    // step, as no Begin precedes it.
    ASSERT_NE(InsertMidiNoteEdit(&doc.Transaction(), doc.Bar(1), nullptr, 0, 30, 60, 90), nullptr);
    EXPECT_FALSE(doc.Measure(1, 0)->IsRepeatLast());
    EXPECT_EQ(doc.History().UndoCount(), 1);
    doc.History().Undo();
    EXPECT_TRUE(doc.Measure(1, 0)->IsRepeatLast());
    EXPECT_EQ(doc.Bytes(), before);
}

TEST(MidiLinkedEdits, DeletingALinkedEventDeletesItsChunk)
{
    CLinkedDoc doc;
    CMidiChunk* chunk = nullptr;
    auto* bend = doc.Twin<CMidiPitchBend>(0, "bend", 0, 5, &chunk);
    // The id is kept because the chunk leaves the measure on deletion. Looking it up by id avoids
    // touching a pointer that may no longer be valid.
    const int32_t id = chunk->GetId();
    const std::vector<uint8_t> before = doc.Bytes();
    EXPECT_TRUE(bend->DeleteAsEdit(&doc.Transaction()));
    EXPECT_EQ(doc.Measure(0, 0)->FindChunkById(id), nullptr);
    EXPECT_EQ(doc.History().UndoCount(), 1);
    doc.History().Undo();
    // Undo has to restore the chunk under its old id, since other objects and the saved bytes may
    // refer to it.
    EXPECT_NE(doc.Measure(0, 0)->FindChunkById(id), nullptr);
    EXPECT_EQ(doc.Bytes(), before);
}

TEST(MidiTrackInstruments, AStaffTrackKeepsOneAutomaticProgramChangePerUsedInstrument)
{
    CLinkedDoc doc;
    CMidiInstrument* piano = doc.doc.GetInstrumentList().CreateInstrument();
    CMidiInstrument* organ = doc.doc.GetInstrumentList().CreateInstrument();
    // Puts a note for the piano into the given bar. The instrument is assigned when the note
    // already sits in the bar, so the assignment itself must register the use with the track.
    const auto note = [&](int bar, int32_t time) {
        auto* made = static_cast<CMidiNote*>(
            doc.Bar(bar)->AddEvent(std::make_unique<CMidiNote>(doc.doc.NewObjectId(), 60, 80, time, 20)));
        made->SetInstrument(piano);
        return made;
    };
    // Counts the program changes in the first bar only, which is where the automatic ones are
    // kept; each comparison adds 0 or 1.
    const auto changes = [&] {
        int count = 0;
        for (int i = 0; i < doc.Bar(0)->GetEventCount(); ++i)
            count += doc.Bar(0)->GetEvent(i)->GetStatus() == kMidiProgramChange;
        return count;
    };
    CMidiNote* first = note(1, 50);
    CMidiProgramChange* automatic = doc.track->FindAutomaticProgramChange(piano);
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->FollowsInstrument());
    // The note is in the second bar at time 50, yet its program change goes to the very start of
    // the track, so the instrument is set up before any of its notes.
    EXPECT_EQ(automatic->GetMeasure(), doc.Bar(0));
    EXPECT_EQ(automatic->GetTime(), 0);
    // Two uses: the note and the automatic program change itself. A count of 1 on a linked track
    // thus means that only the change is left and nothing needs it.
    EXPECT_EQ(doc.track->GetUseCount(piano), 2);
    CMidiNote* second = note(1, 70);
    // The second note finds the existing change and adds no other.
    EXPECT_EQ(changes(), 1);

    // Removing one of two uses keeps it; removing the last other use deletes it.
    doc.Bar(1)->RemoveEvent(first, true);
    EXPECT_EQ(doc.track->FindAutomaticProgramChange(piano), automatic);
    // Moving the last note to another instrument hands the change over.
    second->SetInstrument(organ);
    EXPECT_EQ(doc.track->FindAutomaticProgramChange(piano), nullptr);
    EXPECT_NE(doc.track->FindAutomaticProgramChange(organ), nullptr);
    EXPECT_EQ(changes(), 1);
    // This was the organ's last note, so its program change goes too and the use count falls to 0,
    // not to 1.
    doc.Bar(1)->RemoveEvent(second, true);
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(doc.track->GetUseCount(organ), 0);

    // As an edit: the insertion brings it and undo takes both away.
    ASSERT_NE(InsertMidiNoteEdit(&doc.Transaction(), doc.Bar(1), piano, 0, 30, 60, 90), nullptr);
    EXPECT_NE(doc.track->FindAutomaticProgramChange(piano), nullptr);
    doc.History().Undo();
    EXPECT_EQ(changes(), 0);
    // Redo must bring back the program change together with the note, although the edit asked only
    // for the note.
    doc.History().Redo();
    EXPECT_EQ(changes(), 1);
}

TEST(MidiTrackInstruments, DeletingTheAutomaticProgramChangeAndUndoLeaveTheInstrumentsProgram)
{
    CLinkedDoc doc;
    CMidiInstrument* piano = doc.doc.GetInstrumentList().CreateInstrument();
    ASSERT_EQ(piano->GetStoredProgram(), CMidiInstrument::kFollowProgram);
    auto* note = static_cast<CMidiNote*>(
        doc.Bar(1)->AddEvent(std::make_unique<CMidiNote>(doc.doc.NewObjectId(), 60, 80, 0, 20)));
    // The note goes into the second bar, so the first bar holds nothing but the automatic change
    // and can be emptied while the piano is still in use.
    note->SetInstrument(piano);
    ASSERT_NE(doc.track->FindAutomaticProgramChange(piano), nullptr);
    const std::vector<uint8_t> before = doc.Bytes();

    doc.Transaction().Begin(0);
    // Deletes the automatic change on its own, without removing the note that called for it.
    doc.Bar(0)->DeleteAllEventsAsEdit(&doc.Transaction());
    doc.Transaction().End();
    EXPECT_EQ(piano->GetStoredProgram(), CMidiInstrument::kFollowProgram);
    ASSERT_EQ(doc.History().Undo(), 1);
    // Neither the deletion nor the undo may write a concrete program into the instrument. If one
    // did, the instrument would stop following its staff although the user never chose a program.
    EXPECT_EQ(piano->GetStoredProgram(), CMidiInstrument::kFollowProgram);
    EXPECT_NE(doc.track->FindAutomaticProgramChange(piano), nullptr);
    EXPECT_EQ(doc.Bytes(), before);
}

TEST(MidiTrackInstruments, AnUnlinkedTrackMakesNoAutomaticProgramChange)
{
    CLinkedDoc doc;
    // The link is cut before the first note is added, so the track counts as a plain MIDI track
    // when the instrument is assigned.
    doc.track->SetScorePartner(nullptr);
    CMidiInstrument* piano = doc.doc.GetInstrumentList().CreateInstrument();
    auto* note = static_cast<CMidiNote*>(
        doc.Bar(1)->AddEvent(std::make_unique<CMidiNote>(doc.doc.NewObjectId(), 60, 80, 0, 20)));
    note->SetInstrument(piano);
    EXPECT_EQ(doc.track->FindAutomaticProgramChange(piano), nullptr);
    // Here only the note counts; the linked track above showed 2 because of its automatic change.
    EXPECT_EQ(doc.track->GetUseCount(piano), 1);
}

TEST(MidiDrumTrack, FilledFromTheScoresStylesBarByBarAndPass)
{
    CLinkedDoc doc;
    CMidi* midi = doc.doc.GetMidi();
    ASSERT_EQ(midi->GetScore(), doc.doc.GetScore());
    CDrumDataList& styles = doc.doc.GetScore()->GetDrumDataList();
    styles.AppendSection("beat", 0);
    CDrumData* beat = nullptr;
    // Styles are reached through the list's current position, so the search moves it. The loop
    // stops as soon as the name matches, which leaves the found style current.
    for (int i = 0; i < styles.GetCount() && !beat; ++i) {
        styles.SetCurrent(i);
        if (styles.GetCurrent()->GetName() == "beat")
            beat = styles.GetCurrent();
    }
    ASSERT_NE(beat, nullptr);
    // Two notes a bar, on the first and the second beat.
    beat->AddEntry({0, 0, 0, 36, 500, 100});
    // The second value moves the note by one beat and the fourth comes out as its key, so the two
    // entries are expected as 36 at time 0 and 38 one quarter later.
    beat->AddEntry({0, 1, 0, 38, 2000, 90});
    // Set before the drum track is made, so that the first filling already covers both passes of
    // this bar.
    doc.midiPart->GetSystem(1)->SetPasses(2);

    // Choosing the part creates the track and fills it at once; no refill is called before the
    // notes are checked.
    CMidiTrack* drums = midi->SetDrumTrackPart(doc.midiPart);
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(doc.midiPart->GetAutomaticDrumTrack(), drums);
    EXPECT_FALSE(drums->IsEditable());
    EXPECT_EQ(drums->GetDisplayName(), "Automatic drum track");
    ASSERT_EQ(drums->GetMeasureCount(), 2);
    // Collects time and key of the notes in one drum bar. The status check leaves out the
    // controllers, which share the measure with the notes.
    const auto notes = [&](int bar) {
        std::vector<std::pair<int32_t, int>> found;
        const CMidiMeasure* measure = drums->GetMeasure(bar);
        for (int i = 0; i < measure->GetEventCount(); ++i)
            if (const auto* note = dynamic_cast<const CMidiNote*>(measure->GetEvent(i));
                note && note->GetStatus() == kMidiNote) {
                found.emplace_back(note->GetTime(), note->GetKey());
                EXPECT_TRUE(note->GetInstrument()->IsDrum());
                // The remainder gives the position within a pass, so a note must end inside its
                // own pass. For 38 at length + q it is q, and q plus the duration may not exceed
                // the bar's length.
                EXPECT_LE(note->GetTime() % doc.midiPart->GetSystem(bar)->GetLength() + note->GetDuration(),
                          doc.midiPart->GetSystem(bar)->GetLength());
            }
        return found;
    };
    const int32_t q = midi->GetTicksPerQuarter();
    const int32_t length = doc.midiPart->GetSystem(0)->GetLength();
    EXPECT_EQ(notes(0), (std::vector<std::pair<int32_t, int>>{{0, 36}, {q, 38}}));
    // The second pass repeats the pattern one bar length later in the same measure. The length was
    // taken from the first bar, which fits because both bars have the same metre.
    EXPECT_EQ(notes(1), (std::vector<std::pair<int32_t, int>>{{0, 36}, {q, 38}, {length, 36}, {length + q, 38}}));
    // The first bar keeps pan and volume controllers.
    EXPECT_NE(drums->GetMeasure(0)->FindFirstEventFromOfKind(0, kMidiController, kControllerPan), nullptr);
    EXPECT_NE(drums->GetMeasure(0)->FindFirstEventFromOfKind(0, kMidiController, kControllerVolume), nullptr);
    EXPECT_EQ(drums->GetMeasure(1)->FindFirstEventFromOfKind(0, kMidiController, kControllerPan), nullptr);

    // A silent style empties the bars; the controllers stay.
    styles.Clear();
    // One call with 0 renews both bars, as the two checks below require.
    drums->RefillDrumTrack(0);
    EXPECT_TRUE(notes(0).empty());
    EXPECT_TRUE(notes(1).empty());
    EXPECT_NE(drums->GetMeasure(0)->FindFirstEventFromOfKind(0, kMidiController, kControllerVolume), nullptr);

    // Another part taking the drums deletes this part's track.
    midi->SetDrumTrackPart(nullptr);
    EXPECT_EQ(doc.midiPart->GetAutomaticDrumTrack(), nullptr);
    EXPECT_EQ(doc.midiPart->GetTrackCount(), 2);
}

TEST(MidiTrackNames, ALinkedTrackRenamesItsStaffAsAnEdit)
{
    CLinkedDoc doc;
    // A copy, not a reference, because the rename below changes the staff's own string.
    const std::string old = doc.Staff(0)->GetName();
    // Setting the name it already has is refused and records nothing, so the undo count further
    // down is 1 and not 2.
    EXPECT_FALSE(doc.track->SetNameAsEdit(&doc.Transaction(), old));
    EXPECT_TRUE(doc.track->SetNameAsEdit(&doc.Transaction(), "Cello"));
    EXPECT_EQ(doc.Staff(0)->GetName(), "Cello");
    // The linked track shows the staff's name, so the rename is visible on both sides after one
    // edit.
    EXPECT_EQ(doc.track->GetDisplayName(), "Cello");
    EXPECT_EQ(doc.History().UndoCount(), 1);
    doc.History().Undo();
    EXPECT_EQ(doc.Staff(0)->GetName(), old);
}

TEST(MidiInstruments, ALinkedInstrumentTakesDrumsAndColourFromItsStaffsInstrument)
{
    CLinkedDoc doc;
    IPropertiesOwner settings;
    settings.BeginSettingSet(false);
    // Setting 160 selects where a linked instrument gets its colour: 2 takes it from the staff's
    // instrument entry, 1 from the voice colour settings, and 0 gives 0.
    settings.DefineDword(160, false, 2);
    // Each colour setting gets a value built from its own id, so a colour read later tells which
    // setting it came from.
    for (uint32_t id = 1554; id <= 1557; ++id)
        settings.DefineDword(id, false, 0x1000 + id);
    doc.doc.SetApplicationSettings(&settings);
    CInstrumentTable& table = doc.doc.GetScore()->GetInstrumentTable();
    const int entry = table.AddDefaultEntry();
    ASSERT_GE(entry, 0);
    table.Entry(entry).colour = 0x123456;
    table.Entry(entry).percussion = 1;
    doc.Staff(0)->SetInstrumentIndex(entry);

    CMidiInstrument* linked = doc.doc.GetInstrumentList().CreateInstrument();
    // Linked as voice 1. With colours taken from the settings this leads to 1554 + 1 = 1555, the
    // id expected below.
    linked->SetStaffLink(doc.Staff(0), 1);
    EXPECT_TRUE(linked->IsDrum());
    EXPECT_EQ(linked->GetColour(), 0x123456u);
    settings.SetSettingDword(160, 1);
    EXPECT_EQ(linked->GetColour(), 0x1000u + 1555u);
    settings.SetSettingDword(160, 0);
    EXPECT_EQ(linked->GetColour(), 0u);
    // The table entry is changed after linking and the instrument follows at once, so the drum
    // state is looked up on each call and not copied when the link is made.
    table.Entry(entry).percussion = 0;
    EXPECT_FALSE(linked->IsDrum());
    // The drum flag counts only without a link.
    linked->SetDrumFlag(true);
    EXPECT_FALSE(linked->IsDrum());
    // The flag set while linked had no effect then, but it was kept, and it takes over as soon as
    // the link is gone.
    linked->SetStaffLink(nullptr, -1);
    EXPECT_TRUE(linked->IsDrum());
    // The settings object is declared after the document and so is destroyed before it; the
    // document must let go of the pointer first.
    doc.doc.SetApplicationSettings(nullptr);
}

TEST(MidiLinkedEdits, BarAndTrackEditsOfALinkedPartGoThroughTheScore)
{
    struct Case {
        const char* name;
        std::function<void(CLinkedDoc&)> edit;
        std::function<bool(CLinkedDoc&)> changed;
    };
    const Case cases[] = {
        {"multi-measure rest",
         [](CLinkedDoc& d) {
             d.Transaction().Begin(44088);
             // The matching check reads the rest from both the MIDI bar and the score bar, so the
             // edit has to show on both sides.
             EXPECT_TRUE(d.midiPart->GetSystem(1)->SetScoreMultiRestAsEdit(&d.Transaction(), 4));
             d.Transaction().End();
         },
         [](CLinkedDoc& d) { return d.midiPart->GetSystem(1)->HasScoreMultiRest() && d.System(1)->GetMultiRest() == 4; }},
        {"metre",
         [](CLinkedDoc& d) {
             d.Transaction().Begin(44068);
             // The second bar shares the metre of the first until now; the change makes it own a
             // time signature, which is what the check looks for.
             d.midiPart->GetSystem(1)->ChangeMetre(&d.Transaction(), 3, 4);
             d.Transaction().End();
         },
         [](CLinkedDoc& d) { return d.System(1)->OwnsTimeSignature(); }},
        {"bar",
         [](CLinkedDoc& d) {
             d.Transaction().Begin(44001);
             // The edit names only the MIDI part, but the check counts the score's bars, which
             // must grow from two to three.
             CMidiSystem::InsertSystemAsEdit(&d.Transaction(), d.midiPart, 1);
             d.Transaction().End();
         },
         [](CLinkedDoc& d) { return d.Manager().GetSystemCount() == 3; }},
        {"track",
         [](CLinkedDoc& d) { CMidiTrack::InsertMidiTrackEdit(&d.Transaction(), d.midiPart, 2, "Viola"); },
         [](CLinkedDoc& d) {
             // The new staff shows its bars.
             return d.Manager().GetStaffCount() == 2 && d.Staff(1)->GetName() == "Viola"
                    && d.Staff(1)->GetMeasure(0)->IsShown() && d.Staff(1)->GetMeasure(1)->IsShown();
         }},
    };
    for (const Case& c : cases) {
        CLinkedDoc doc;
        const std::vector<uint8_t> before = doc.Bytes();
        // The check must fail before the edit, otherwise its success afterwards would prove
        // nothing.
        EXPECT_FALSE(c.changed(doc)) << c.name;
        c.edit(doc);
        EXPECT_TRUE(c.changed(doc)) << c.name;
        // Three of the edits run inside a step opened by the case, while the track edit opens its
        // own. Either way exactly one step may result.
        EXPECT_EQ(doc.History().UndoCount(), 1) << c.name;
        doc.History().Undo();
        EXPECT_FALSE(c.changed(doc)) << c.name;
        EXPECT_EQ(doc.Bytes(), before) << c.name;
    }
}

TEST(MidiInstruments, AStaffVoiceAndItsInstrumentNeverOutliveTheirLink)
{
    CLinkedDoc doc;
    CStaff* staff = doc.Staff(0);
    CMidiInstrument* first = doc.doc.GetInstrumentList().CreateInstrument();
    CMidiInstrument* second = doc.doc.GetInstrumentList().CreateInstrument();
    first->SetStaffLink(staff, 2);
    EXPECT_EQ(staff->PeekVoiceRecord(2), first);
    // A new record for the voice unlinks the one it replaces.
    second->SetStaffLink(staff, 2);
    EXPECT_EQ(staff->PeekVoiceRecord(2), second);
    EXPECT_EQ(first->GetStaffLink(), nullptr);
    // An instrument leaving the staff takes its record along.
    second->SetStaffLink(nullptr, -1);
    EXPECT_EQ(staff->PeekVoiceRecord(2), nullptr);
    // Linked to voice 3 and then to voice 1 of the same staff: the second call must also clear the
    // old voice, or the staff would hold one instrument under two voices.
    first->SetStaffLink(staff, 3);
    first->SetStaffLink(staff, 1);
    EXPECT_EQ(staff->PeekVoiceRecord(3), nullptr);
    EXPECT_EQ(staff->PeekVoiceRecord(1), first);
}

TEST(MidiTrackDeletion, ALinkedTrackDeletesItsStaffAsOneScoreEdit)
{
    // Two staves are needed, so that one is left after the deletion; CLinkedDoc has just one, so
    // this test links part and tracks by hand.
    CGridFixture grid(2, 2);
    CMidiPart* midiPart = grid.doc.GetMidi()->AddPart(0);
    midiPart->SetScorePartner(grid.part);
    CMidiTrack* tracks[2] = {};
    for (int staff = 0; staff < 2; ++staff) {
        tracks[staff] = midiPart->AppendTrack(std::make_unique<CMidiTrack>(grid.doc.NewObjectId(), midiPart));
        tracks[staff]->SetScorePartner(grid.Staff(staff));
    }
    const std::vector<uint8_t> before = grid.Bytes();
    // The track itself is not used again after this call, since the edit may have taken it away
    // with its staff; the checks look only at the score.
    EXPECT_TRUE(tracks[1]->DeleteTrackAsEdit(&grid.Transaction()));
    EXPECT_EQ(grid.Manager().GetStaffCount(), 1);
    EXPECT_TRUE(grid.GridHolds());
    EXPECT_EQ(grid.History().UndoCount(), 1);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Manager().GetStaffCount(), 2);
    EXPECT_EQ(grid.Bytes(), before);
    // The plain fixture knows nothing of the MIDI links made here, so the test clears the MIDI
    // side itself, as the destructor of CLinkedDoc does.
    grid.doc.GetMidi()->Clear();
}
