// MIDI events: notes with their end markers and tie chains, channel events,
// their messages and file form, and their undoable edits.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "score/symbols/Note.h"
#include "EventDoc.h"
#include "FakePlaybackEngine.h"
#include "midi/MidiWalk.h"
#include "midi/PlaybackLink.h"

namespace {

// Returns the bytes the event writes for one layer: 0 for the played values, kMidiEnteredLayer for
// the entered ones. A failed write is reported, but the test goes on with whatever bytes there
// are.
std::vector<uint8_t> Written(const CMidiTrackEvent& event, int layer = 0)
{
    CMidiByteStream stream;
    EXPECT_TRUE(event.Write(stream, layer));
    return stream.GetBytes();
}

// The same for the bytes that end a duration event, which for a note are its note-off.
std::vector<uint8_t> WrittenEnd(const CMidiDurationEvent& event, int layer = 0)
{
    CMidiByteStream stream;
    EXPECT_TRUE(event.WriteEnd(stream, layer));
    return stream.GetBytes();
}

// Feeds an event its data bytes, without a status byte. The vector is taken by value, so the bytes
// stay alive until ReadData has returned.
bool Read(CMidiEvent& event, std::vector<uint8_t> bytes)
{
    CMidiByteStream stream(static_cast<int32_t>(bytes.size()), bytes.data());
    return event.ReadData(stream);
}

} // namespace

// ------------------------------------------------------------ notes

TEST(MidiNotes, ReadDataTurnsVelocityZeroIntoANoteOffAndChecksItsBytes)
{
    CMidiNote off(1, kMidiNote);
    off.SetReleaseVelocities(20, 21);
    // A note-on with velocity 0 counts as a note-off. Both velocity layers then get 64 instead of
    // 0, and the release velocity set before is left alone.
    ASSERT_TRUE(Read(off, {60, 0}));
    EXPECT_EQ(off.GetStatus(), kMidiNoteOff);
    EXPECT_EQ(off.GetVelocity(), 64);
    EXPECT_EQ(off.GetEnteredVelocity(), 64);
    EXPECT_EQ(off.GetReleaseVelocity(), 20);

    CMidiNote on(2, kMidiNote);
    // Both bytes are above 127 and are limited to it. Masking off the top bit would give key 16
    // instead.
    ASSERT_TRUE(Read(on, {0x90, 0xFF}));
    EXPECT_EQ(on.GetStatus(), kMidiNote);
    EXPECT_EQ(on.GetKey(), 127);
    EXPECT_EQ(on.GetVelocity(), 127);

    // A message cut short reads nothing past its end.
    CMidiNote cut(3, kMidiNote);
    EXPECT_FALSE(Read(cut, {60}));
    EXPECT_FALSE(Read(cut, {}));
    // The one byte that was there, 60, must not be stored either: a failed read leaves the key as
    // it was.
    EXPECT_EQ(cut.GetKey(), 0);
}

TEST(MidiNotes, MessagesAndFileFormOfBothLayers)
{
    CEventDoc doc;
    CMidiInstrument* instrument = doc.GetInstrumentList().CreateInstrument();
    instrument->SetChannel(2);
    instrument->SetTransposition(12);
    auto* note = static_cast<CMidiNote*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(5, 120, 100, 0, 60)));
    note->SetInstrument(instrument);
    note->SetEnteredVelocity(90);
    note->SetReleaseVelocity(33);

    // From the low byte up: 0x92 is a note-on for channel 2, 0x78 is key 120 and 0x64 is velocity
    // 100. The mask drops the top byte. The instrument's transposition is not in this message.
    EXPECT_EQ(note->GetShortMessage(1) & 0xFFFFFF, 0x647892);
    // The parameter -1 asks for the note's end: 0x82, key 120 and 0x21, the release velocity 33.
    EXPECT_EQ(note->GetShortMessage(-1) & 0xFFFFFF, 0x217882); // note-off with the release velocity
    ASSERT_NE(note->GetEndMarker(), nullptr);
    EXPECT_EQ(note->GetEndMarker()->GetShortMessage(1), note->GetShortMessage(-1));
    // The written key is transposed and kept to 127; the stored one is not.
    EXPECT_EQ(Written(*note), (std::vector<uint8_t>{0x92, 127, 100}));
    EXPECT_EQ(Written(*note, kMidiEnteredLayer), (std::vector<uint8_t>{0x92, 127, 90}));
    // In the written form the note-off carries the note's velocity of the chosen layer, here 100,
    // and not the release velocity 33 that the short message has.
    EXPECT_EQ(WrittenEnd(*note), (std::vector<uint8_t>{0x82, 127, 100}));
    EXPECT_EQ(Written(*note->GetEndMarker(), kMidiEnteredLayer), (std::vector<uint8_t>{0x82, 127, 90}));
    EXPECT_EQ(note->GetKey(), 120);
    instrument->SetTransposition(-3);
    // 120 - 3 = 117. The transposition is applied while writing, so changing it on the instrument
    // needs no change to the note.
    EXPECT_EQ(Written(*note), (std::vector<uint8_t>{0x92, 117, 100}));
}

TEST(MidiNotes, ATieChainHasOneEndMarkerOnItsLastNote)
{
    CEventDoc doc;
    CMidiMeasure* bar = doc.Bar(0);
    auto* a = static_cast<CMidiNote*>(bar->AddEvent(std::make_unique<CMidiNote>(11, 60, 80, 0, 100)));
    auto* b = static_cast<CMidiNote*>(bar->AddEvent(std::make_unique<CMidiNote>(12, 60, 80, 100, 100)));
    auto* c = static_cast<CMidiNote*>(bar->AddEvent(std::make_unique<CMidiNote>(13, 60, 80, 200, 100)));
    a->SetTieNext(b);
    b->SetTieNext(c);
    // A note added alone has its own end marker. Tying it to a next note takes that marker away,
    // since the sound now ends with the chain.
    EXPECT_EQ(a->GetEndMarker(), nullptr);
    EXPECT_EQ(b->GetEndMarker(), nullptr);
    ASSERT_NE(c->GetEndMarker(), nullptr);
    // Times are relative to the bar: the last note starts at 200 and lasts 100.
    EXPECT_EQ(c->GetEndMarker()->GetTime(), 300);
    EXPECT_EQ(a->GetChainEndMarker(), c->GetEndMarker());
    // Asked of the head, the sum runs over all three pieces: 100 + 100 + 100.
    EXPECT_EQ(a->GetTiedDuration(0), 300);
    int markers = 0;
    for (int i = 0; i < bar->GetEventCount(); ++i)
        markers += bar->GetEvent(i)->GetStatus() == kMidiNoteOff;
    EXPECT_EQ(markers, 1);

    // Shortened so that the second is last: the marker moves to its end.
    b->SetTieNext(nullptr);
    // The tie was undone first, so this note leaves as a chain of its own, with its own end
    // marker, and the two notes before it are untouched.
    bar->RemoveEvent(c, true);
    ASSERT_NE(b->GetEndMarker(), nullptr);
    // The second note now ends the chain, at 100 + 100 = 200.
    EXPECT_EQ(b->GetEndMarker()->GetTime(), 200);
    EXPECT_EQ(a->GetEndMarker(), nullptr);

    // Selecting one note answers for the chain.
    a->Select();
    EXPECT_TRUE(b->IsSelected());
}

TEST(MidiNotes, AChainNoteLeavingSplitsTheChainAndEachPartKeepsOneEndMarker)
{
    CEventDoc doc;
    CMidiMeasure* bar = doc.Bar(0);
    std::vector<CMidiNote*> notes;
    // Five notes of 100 ticks, end to end from 0 to 500, which the next loop ties into one chain.
    for (int i = 0; i < 5; ++i)
        notes.push_back(static_cast<CMidiNote*>(
            bar->AddEvent(std::make_unique<CMidiNote>(20 + i, 60, 80, 100 * i, 100))));
    for (int i = 0; i + 1 < 5; ++i)
        notes[size_t(i)]->SetTieNext(notes[size_t(i) + 1]);
    // Counts afresh on each call, so it can be asked again after each removal.
    auto markers = [&] {
        int count = 0;
        for (int i = 0; i < bar->GetEventCount(); ++i)
            count += bar->GetEvent(i)->GetStatus() == kMidiNoteOff;
        return count;
    };
    ASSERT_EQ(markers(), 1);

    // No tie is undone by hand this time: RemoveEvent itself has to split the chain. Notes 0 and 1
    // then end at 200 and notes 3 and 4 at 500, each pair with one end marker.
    bar->RemoveEvent(notes[2], true);  // the middle note goes
    ASSERT_NE(notes[1]->GetEndMarker(), nullptr);
    EXPECT_EQ(notes[1]->GetEndMarker()->GetTime(), 200);
    EXPECT_EQ(notes[3]->GetTiePrevious(), nullptr);
    EXPECT_EQ(notes[3]->GetChainEndMarker(), notes[4]->GetEndMarker());
    EXPECT_EQ(markers(), 2);

    // Note 4 becomes a chain of one. Its marker was already at 400 + 100 = 500 and stays there.
    bar->RemoveEvent(notes[3], true);  // a chain's head goes
    EXPECT_EQ(notes[4]->GetTiePrevious(), nullptr);
    ASSERT_NE(notes[4]->GetEndMarker(), nullptr);
    EXPECT_EQ(notes[4]->GetEndMarker()->GetTime(), 500);
    // Note 0 is now the last of its chain, so it must get a marker at its own end, 100.
    bar->RemoveEvent(notes[1], true);  // a chain's last goes
    ASSERT_NE(notes[0]->GetEndMarker(), nullptr);
    EXPECT_EQ(notes[0]->GetEndMarker()->GetTime(), 100);
    // One marker for note 0 and one for note 4: none is left over from the notes that went.
    EXPECT_EQ(markers(), 2);
}

TEST(MidiNotes, ALinkedChainOfLengthZeroHasNoEndMarker)
{
    CEventDoc doc;
    CNoteChunk head(900, 0x88004);
    auto* note = static_cast<CMidiNote*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(5, 60, 80, 10, 0)));
    ASSERT_NE(note->GetEndMarker(), nullptr); // unlinked, length 0: a note-off at its start
    head.SetMidiPartner(note);
    EXPECT_EQ(head.GetMidiNote(), note);
    // The rule depends on the link to a notehead, so after linking the marker is brought up to
    // date before it is checked.
    note->UpdateEndMarker();
    EXPECT_EQ(note->GetEndMarker(), nullptr);
    // A length above zero brings the marker back without a call to UpdateEndMarker: 10 + 1 = 11.
    note->SetDuration(1);
    ASSERT_NE(note->GetEndMarker(), nullptr);
    EXPECT_EQ(note->GetEndMarker()->GetTime(), 11);
    // Unlinks while both head and note still exist, so neither is left pointing at the other.
    head.SetMidiPartner(nullptr);
}

TEST(MidiNotes, AZeroLengthNoteAtTheBarsEndIsNotReal)
{
    CEventDoc doc;
    const int32_t length = doc.part->GetSystem(0)->GetPlayedLength();
    struct Row {
        int32_t time;
        int32_t duration;
        bool real;
    };
    // Both conditions are needed for a note not to be real: it starts at the bar's end and has no
    // length. One tick earlier, or one tick longer, it is real, and so is a note of no length at
    // the bar's start.
    const Row rows[] = {{length, 0, false}, {length - 1, 0, true}, {length, 1, true}, {0, 0, true}};
    for (const Row& row : rows) {
        auto* note = static_cast<CMidiNote*>(
            doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 60, 80, row.time, row.duration)));
        // The flag makes no difference to these rows, so both values are expected to give the same
        // answer.
        EXPECT_EQ(note->IsReal(false), row.real) << row.time << " " << row.duration;
        EXPECT_EQ(note->IsReal(true), row.real) << row.time << " " << row.duration;
    }
}

TEST(MidiNotes, CloneKeepsTheIdAndLeavesTheEnteredDurationZero)
{
    CMidiNote note(77, 64, 70, 10, 40);
    note.SetEnteredDuration(44);
    // The clone takes over the id as well, so it does not count as a new event of the document.
    // The entered duration of 44 is not copied; code that needs it in the clone has to set it.
    const std::unique_ptr<CMidiTrackEvent> clone = note.Clone();
    const auto* copy = dynamic_cast<const CMidiNote*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetId(), 77);
    EXPECT_EQ(copy->GetKey(), 64);
    EXPECT_EQ(copy->GetDuration(), 40);
    EXPECT_EQ(copy->GetEnteredDuration(), 0);
    EXPECT_EQ(copy->GetTime(), 10);
}

TEST(MidiNotes, NoteNames)
{
    // The octave is the key divided by 12 without a remainder, and the remainder picks the name:
    // 127 = 10 * 12 + 7 gives G-10, and 71 = 5 * 12 + 11 gives B-5.
    const std::pair<int, const char*> rows[] = {{60, "C-5"}, {61, "C#-5"}, {64, "E-5"}, {65, "F-5"},
                                                {0, "C-0"},  {127, "G-10"}, {71, "B-5"}};
    for (const auto& [key, name] : rows)
        EXPECT_EQ(MidiNoteName(key), name) << key;
    EXPECT_EQ(MidiNoteNameWithoutOctave(66), "F#");
}

TEST(MidiNotes, PlacedOverThreeBarsAndShortened)
{
    CEventDoc doc;
    const int32_t bar = doc.part->GetSystem(0)->GetLength();
    auto* note = static_cast<CMidiNote*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(5, 60, 80, 0, 10)));
    // Half a bar is left in bar 0, a whole one fits into bar 1, and the last half goes to bar 2,
    // which makes the full length of two bars.
    ASSERT_TRUE(doc.track->PlaceNote(note, bar / 2, 2 * bar));
    ASSERT_NE(note->GetTieNext(), nullptr);
    CMidiNote* second = note->GetTieNext();
    ASSERT_NE(second->GetTieNext(), nullptr);
    CMidiNote* third = second->GetTieNext();
    EXPECT_EQ(note->GetDuration(), bar / 2);
    EXPECT_EQ(second->GetMeasure(), doc.Bar(1));
    EXPECT_EQ(second->GetDuration(), bar);
    EXPECT_EQ(third->GetMeasure(), doc.Bar(2));
    EXPECT_EQ(third->GetTime(), 0);
    EXPECT_EQ(third->GetDuration(), bar / 2);
    EXPECT_EQ(note->GetTiedDuration(0), 2 * bar);
    // The end marker can be reached from the head, although it belongs to the last piece and lies
    // in another bar.
    EXPECT_EQ(note->GetChainEndMarker(), third->GetEndMarker());

    // Placing the same head again fits the chain to the new length. The second piece is kept and
    // cut to half a bar; the third goes together with its end marker, so bar 2 is empty
    // afterwards.
    ASSERT_TRUE(doc.track->PlaceNote(note, bar / 2, bar));
    ASSERT_EQ(note->GetTieNext(), second);
    EXPECT_EQ(second->GetTieNext(), nullptr);
    EXPECT_EQ(doc.Bar(2)->GetEventCount(), 0);
    EXPECT_EQ(note->GetTiedDuration(0), bar);
    ASSERT_NE(second->GetEndMarker(), nullptr);
    // Relative to bar 1: the note starts half a bar into bar 0 and lasts one bar.
    EXPECT_EQ(second->GetEndMarker()->GetTime(), bar / 2);
}

// ------------------------------------------------------------ channel events

TEST(MidiChannelEvents, ControllersOf14BitsAndOf7)
{
    CMidiControlEvent volume(1);
    ASSERT_TRUE(Read(volume, {7, 100}));
    // For controllers of 14 bits the file's byte is the upper seven bits, hence the factor 128.
    EXPECT_EQ(volume.GetValue(), 100 * 128);
    // The fine part fills the lower seven bits and leaves the coarse part alone: 12800 + 5 =
    // 12805.
    volume.SetFineValue(5); // the file's controller 39
    EXPECT_EQ(volume.GetValue(), 100 * 128 + 5);
    EXPECT_EQ(volume.GetParamCount(), 7);
    EXPECT_EQ(volume.GetParamText(5, 0), "100");
    EXPECT_EQ(volume.GetParamText(6, 0), "5");
    EXPECT_EQ(volume.GetParamText(0, 0), "@ Volume");
    EXPECT_EQ(volume.GetParamName(5), "MSB");
    EXPECT_EQ(volume.GetParamName(6), "LSB");
    // Message 1 carries the coarse part under controller 7, message 2 the fine part under 7 + 32 =
    // 39.
    EXPECT_EQ(volume.GetShortMessage(1), 0xB0 | (7 << 8) | (100 << 16));
    EXPECT_EQ(volume.GetShortMessage(2), 0xB0 | (39 << 8) | (5 << 16));

    CMidiControlEvent pedal(2);
    // Controller 64 has a single value of 7 bits, so it is not multiplied by 128. It also has one
    // parameter less than the volume, and the name at index 6 is empty.
    ASSERT_TRUE(Read(pedal, {64, 127}));
    EXPECT_EQ(pedal.GetValue(), 127);
    EXPECT_EQ(pedal.GetParamCount(), 6);
    EXPECT_EQ(pedal.GetParamName(5), "Value");
    EXPECT_EQ(pedal.GetParamName(6), "");
    EXPECT_EQ(pedal.GetShortMessage(1), 0xB0 | (64 << 8) | (127 << 16));

    // Damaged data: a short message reads nothing, a high byte counts as 127.
    CMidiControlEvent cut(3);
    EXPECT_FALSE(Read(cut, {7}));
    // The controller number 7 was there but its value was missing, so the event keeps the -1 of an
    // unset controller.
    EXPECT_EQ(cut.GetController(), -1);
    CMidiControlEvent high(4);
    ASSERT_TRUE(Read(high, {0x85, 0x90}));
    EXPECT_EQ(high.GetController(), 127);
    EXPECT_EQ(high.GetShortMessage(1) & 0xFFFF00, (127 << 8) | (127 << 16));
}

TEST(MidiChannelEvents, PitchBendPressureAndProgramBytes)
{
    // The value is stored with 8192 added, low seven bits first. 0 becomes 8192, which is 0x00 and
    // 0x40; -8192 becomes 0; 8191 becomes 16383, which is 0x7F twice.
    const std::pair<int, std::vector<uint8_t>> bends[] = {
        {0, {0xE0, 0x00, 0x40}}, {-8192, {0xE0, 0x00, 0x00}}, {8191, {0xE0, 0x7F, 0x7F}}};
    for (const auto& [value, bytes] : bends) {
        CMidiPitchBend bend(1);
        bend.SetValue(value);
        EXPECT_EQ(Written(bend), bytes) << value;
        CMidiPitchBend back(2);
        // Reads back the two data bytes without the status byte, so each value must come through
        // writing and reading unchanged.
        ASSERT_TRUE(Read(back, {bytes[1], bytes[2]}));
        EXPECT_EQ(back.GetValue(), value);
    }
    CMidiPitchBend cut(3);
    EXPECT_FALSE(Read(cut, {0x10}));

    CMidiChannelPressure pressure(4);
    // Channel pressure has one data byte and key pressure two, which is why a single byte is
    // enough here and too short for the key pressure below.
    ASSERT_TRUE(Read(pressure, {0x33}));
    EXPECT_EQ(Written(pressure), (std::vector<uint8_t>{0xD0, 0x33}));
    EXPECT_FALSE(Read(pressure, {}));

    CMidiKeyPressure key(5);
    EXPECT_FALSE(Read(key, {60}));
    ASSERT_TRUE(Read(key, {60, 20}));
    EXPECT_EQ(key.GetShortMessage(1), 0xA0 | (60 << 8) | (20 << 16));
    // The key is shown by its note name, not as the number 60.
    EXPECT_EQ(key.GetParamText(4, 0), "C-5");

    CMidiProgramChange program(6);
    EXPECT_FALSE(Read(program, {}));
    ASSERT_TRUE(Read(program, {0xFF}));
    EXPECT_EQ(program.GetProgram(), 127);
    // A program change has one data byte, so the third byte of the message stays zero.
    EXPECT_EQ(program.GetShortMessage(1), 0xC0 | (127 << 8));
    EXPECT_EQ(Written(program), (std::vector<uint8_t>{0xC0, 127}));
}

TEST(MidiChannelEvents, AProgramChangeThatFollowsItsInstrument)
{
    CEventDoc doc;
    CMidiInstrument* instrument = doc.GetInstrumentList().CreateInstrument();
    instrument->SetProgram(40);
    auto* program =
        static_cast<CMidiProgramChange*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiProgramChange>(9)));
    program->SetInstrument(instrument);
    // From here on the event takes its program from the instrument, and an edit of the event's
    // program has to reach the instrument.
    program->SetFollowsInstrument(true);
    EXPECT_EQ(program->GetProgram(), 40);
    // Called without Begin and End around it, yet a single Undo takes the change back.
    EXPECT_TRUE(program->SetProgramAsEdit(&doc.transaction, 12));
    EXPECT_EQ(instrument->GetProgram(), 12);
    EXPECT_EQ(program->GetProgram(), 12);
    doc.GetHistory().Undo();
    EXPECT_EQ(instrument->GetProgram(), 40);
    // After the undo the program is 40 again, so setting 40 is no change: the call returns false
    // and must not leave an empty step in the history.
    EXPECT_FALSE(program->SetProgramAsEdit(&doc.transaction, 40)); // unchanged: nothing recorded
    EXPECT_EQ(doc.GetHistory().UndoCount(), 0);
}

TEST(MidiEvents, StatusTableMakesNoNoteOff)
{
    // 0x80 gives no event because note-offs exist only as the end markers that notes keep for
    // themselves. 0x70 is below the range of status bytes.
    const std::pair<int, bool> rows[] = {{0x80, false}, {0x90, true}, {0xA0, true}, {0xB0, true},
                                         {0xC0, true},  {0xD0, true}, {0xE0, true}, {0x70, false}};
    for (const auto& [status, made] : rows)
        EXPECT_EQ(CreateMidiEvent(1, status, 0, nullptr) != nullptr, made) << status;
    CEventDoc doc;
    const int before = doc.Bar(1)->GetEventCount();
    // The insertion must fail the same way: null comes back and the bar keeps its number of
    // events.
    EXPECT_EQ(InsertEventAsEdit<CMidiTrackEvent>(&doc.transaction, doc.Bar(1), 0, kMidiNoteOff, 0), nullptr);
    EXPECT_EQ(doc.Bar(1)->GetEventCount(), before);
}

// ------------------------------------------------------------ edits

TEST(MidiEventEdits, EachIsOneUndoStepAndUndoRedoRestoresTheGrid)
{
    struct Case {
        const char* label;
        // Gets the document with a note and a controller already in bar 0; a case ignores what it
        // does not need.
        std::function<void(CEventDoc&, CMidiNote&, CMidiControlEvent&)> edit;
    };
    const Case cases[] = {
        {"Insert midi event",
         [](CEventDoc& d, CMidiNote&, CMidiControlEvent&) {
             // An ASSERT inside the lambda leaves only the lambda. The loop below still runs its
             // own checks for the case.
             ASSERT_NE(InsertMidiNoteEdit(&d.transaction, d.Bar(1), nullptr, 10, 30, 62, 90), nullptr);
         }},
        {"Insert midi event",
         [](CEventDoc& d, CMidiNote&, CMidiControlEvent&) {
             ASSERT_NE(InsertMidiPitchBendEdit(&d.transaction, d.Bar(1), nullptr, 10, -300), nullptr);
         }},
        {"Delete midi event", [](CEventDoc& d, CMidiNote& n, CMidiControlEvent&) { n.DeleteAsEdit(&d.transaction); }},
        {"Delete midi event",
         [](CEventDoc& d, CMidiNote&, CMidiControlEvent& c) { c.DeleteAsEdit(&d.transaction); }},
        {"Remove midi measure",
         [](CEventDoc& d, CMidiNote&, CMidiControlEvent&) { d.Bar(0)->DeleteAsEdit(&d.transaction); }},
    };
    for (const Case& c : cases) {
        // A new document for each case, so the history can hold one step at most from the edit
        // being tested.
        CEventDoc doc;
        CMidiInstrument* instrument = doc.GetInstrumentList().CreateInstrument();
        instrument->SetChannel(4);
        // Added directly and not as an edit, so the history is still empty when the case runs.
        auto* note = static_cast<CMidiNote*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(501, 64, 77, 20, 50)));
        note->SetInstrument(instrument);
        auto* control =
            static_cast<CMidiControlEvent*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiControlEvent>(502, 10, 90)));
        control->SetInstrument(instrument);
        // The states are compared as text. Undo must give back this one and Redo the one taken
        // after the edit, so a change that is only partly undone shows up as a difference.
        const std::string before = Dump(doc);

        c.edit(doc, *note, *control);
        const std::string after = Dump(doc);
        // Guards against an edit that does nothing, for which the undo and redo checks would pass
        // without testing anything.
        EXPECT_NE(after, before) << c.label;
        EXPECT_EQ(doc.GetHistory().UndoCount(), 1) << c.label;
        EXPECT_EQ(doc.LastLabel(), c.label);
        doc.GetHistory().Undo();
        EXPECT_EQ(Dump(doc), before) << c.label;
        doc.GetHistory().Redo();
        EXPECT_EQ(Dump(doc), after) << c.label;
    }
}

TEST(MidiEventEdits, KeyOfAnUnlinkedTiedNoteChangesTheChain)
{
    CEventDoc doc;
    const int32_t bar = doc.part->GetSystem(0)->GetLength();
    auto* note = static_cast<CMidiNote*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(5, 60, 80, 0, 10)));
    ASSERT_TRUE(doc.track->PlaceNote(note, 0, 3 * bar));
    doc.transaction.Begin(137);
    // Called on the head alone; the edit itself has to carry the new key through the ties to the
    // other two pieces.
    EXPECT_TRUE(note->SetKeyAsEdit(&doc.transaction, 67));
    doc.transaction.End();
    for (CMidiNote* n = note; n; n = n->GetTieNext())
        EXPECT_EQ(n->GetKey(), 67);
    doc.GetHistory().Undo();
    int count = 0;
    // Counting the pieces shows that the ties are whole as well. With a broken chain the loop
    // would end early and the keys alone would still look right.
    for (CMidiNote* n = note; n; n = n->GetTieNext(), ++count)
        EXPECT_EQ(n->GetKey(), 60);
    EXPECT_EQ(count, 3);
}

TEST(MidiEventEdits, ANoteMovedFromBarThreeToFiveComesBackOnUndo)
{
    CEventDoc doc;
    auto* note = static_cast<CMidiNote*>(doc.Bar(2)->AddEvent(std::make_unique<CMidiNote>(5, 60, 80, 30, 10)));
    doc.transaction.Begin(44152);
    // The target is an absolute time, while GetTime is relative to the bar: bar index 4 plus 30
    // leaves the note's own time at 30.
    EXPECT_TRUE(note->MoveAsEdit(&doc.transaction, doc.BarStart(4) + 30));
    doc.transaction.End();
    EXPECT_EQ(note->GetMeasure(), doc.Bar(4));
    // The same note object is asked after undo and redo, so the edit has to move it between bars
    // and must not replace it with a copy.
    doc.GetHistory().Undo();
    EXPECT_EQ(note->GetMeasure(), doc.Bar(2));
    EXPECT_EQ(note->GetTime(), 30);
    doc.GetHistory().Redo();
    EXPECT_EQ(note->GetMeasure(), doc.Bar(4));
}

TEST(MidiEventEdits, AChannelWithoutAnInstrumentGetsOne)
{
    CEventDoc doc;
    CMidiInstrument* old = doc.GetInstrumentList().CreateInstrument();
    old->SetChannel(0);
    auto* event =
        static_cast<CMidiPitchBend*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiPitchBend>(doc.NewObjectId())));
    event->SetInstrument(old);
    const int count = doc.GetInstrumentList().GetCount();
    doc.transaction.Begin(44140);
    // No instrument in the list has channel 9, so the edit creates one and switches the event to
    // it. The old instrument keeps channel 0 for other events that may use it.
    EXPECT_TRUE(event->SetChannelAsEdit(&doc.transaction, 9));
    doc.transaction.End();
    ASSERT_NE(event->GetInstrument(), old);
    EXPECT_EQ(event->GetChannel(), 9);
    CMidiInstrument* made = event->GetInstrument();
    EXPECT_EQ(doc.GetInstrumentList().GetCount(), count + 1);
    doc.GetHistory().Undo();
    // Undo gives the event its old instrument back, but the new instrument stays in the list, so
    // the pointer to it is still valid.
    EXPECT_EQ(event->GetInstrument(), old);
    EXPECT_TRUE(doc.GetInstrumentList().Contains(made));
}

TEST(MidiTrackInstruments, FirstInstrumentAndInstrumentAtATime)
{
    CEventDoc doc;
    CMidiInstrumentList& list = doc.GetInstrumentList();
    CMidiInstrument* piano = list.CreateInstrument();
    CMidiInstrument* strings = list.CreateInstrument();
    CMidiInstrument* organ = list.CreateInstrument();
    EXPECT_EQ(doc.track->GetFirstInstrument(), nullptr);
    auto* note = static_cast<CMidiNote*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(5, 60, 80, 0, 10)));
    note->SetInstrument(piano);
    EXPECT_EQ(doc.track->GetFirstInstrument(), piano);
    // A program change in a later bar wins over the first note.
    const int32_t at = doc.BarStart(2) + 5;
    auto* change = static_cast<CMidiProgramChange*>(
        doc.track->PlaceNewEvent(std::make_unique<CMidiProgramChange>(6), at));
    change->SetInstrument(strings);
    EXPECT_EQ(doc.track->GetFirstInstrument(), strings);
    auto* later = static_cast<CMidiProgramChange*>(
        doc.track->PlaceNewEvent(std::make_unique<CMidiProgramChange>(7), doc.BarStart(4)));
    later->SetInstrument(organ);
    // Only program changes count for the instrument at a time. The piano of the first note is not
    // used, so there is no answer before the first change.
    EXPECT_EQ(doc.track->GetInstrumentAt(at - 1), nullptr);
    // A change is in force from its own tick on: at its time it counts, one tick earlier it does
    // not.
    EXPECT_EQ(doc.track->GetInstrumentAt(at), strings);
    EXPECT_EQ(doc.track->GetInstrumentAt(doc.BarStart(4) - 1), strings);
    EXPECT_EQ(doc.track->GetInstrumentAt(doc.BarStart(4)), organ);
}

// ------------------------------------------------------------ measure walks

TEST(MidiMeasureNotes, RangeKeysAndVoicesSteppingOverNotesOfNoLength)
{
    CEventDoc doc;
    CMidiMeasure* bar = doc.Bar(0);
    // Note 72 has no length but has a voice of its own, and voice 7 lies outside the four that are
    // tracked. These two rows separate the rules checked below.
    const struct {
        int key;
        int32_t time, duration;
        int voice;
    } notes[] = {{60, 0, 10, 0}, {72, 5, 0, 3}, {48, 10, 10, 1}, {50, 20, 10, 7}};
    for (const auto& n : notes) {
        auto* note = static_cast<CMidiNote*>(
            bar->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), n.key, 80, n.time, n.duration)));
        note->SetVoice(n.voice);
    }
    bar->RecomputeNoteRange();
    EXPECT_EQ(bar->GetLowestKey(), 48);
    EXPECT_EQ(bar->GetHighestKey(), 60); // 72 has no length
    doc.track->RecomputeNoteRange();
    EXPECT_EQ(doc.track->GetLowestKey(), 48);
    EXPECT_EQ(doc.track->GetHighestKey(), 60);
    doc.Bar(1)->RecomputeNoteRange();
    // A bar without notes reports -1, which is below every valid key.
    EXPECT_EQ(doc.Bar(1)->GetLowestKey(), -1);

    int64_t sum = 0;
    int count = 0;
    bool keys[256] = {};
    // Unlike the key range, this takes in the note without length: four notes with the sum 230.
    // The caller starts the sum, the count and the table at zero.
    bar->AccumulateKeys(sum, count, keys);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(sum, 60 + 72 + 48 + 50);
    EXPECT_TRUE(keys[72]);
    EXPECT_FALSE(keys[61]);

    bar->ComputeVoiceUse();
    // Voice 3 is used only by the note without length and still counts. Voice 2 has no note.
    const bool used[] = {true, true, false, true};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(bar->IsVoiceUsed(v), used[v]) << v;
    // The voice is outside the table, so the answer is false although a note has it.
    EXPECT_FALSE(bar->IsVoiceUsed(7));
}

TEST(MidiMeasureNotes, AResortedNoteTakesItsEndMarkerAlong)
{
    CEventDoc doc;
    CMidiMeasure* bar = doc.Bar(0);
    auto* a = static_cast<CMidiNote*>(bar->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 60, 80, 10, 30)));
    bar->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 62, 80, 20, 10));
    // Moved behind the other note's end: its own end marker must still follow it.
    a->CMidiTrackEvent::SetTime(200);
    // The time was set through the base class, past the note's own SetTime, so the bar's order is
    // out of date until this call. The note now lies behind the other one's end at 30, and its end
    // marker has to come after it.
    bar->ResortEvent(a);
    // Gives the place in the bar's order, or -1 for an event that is not in it.
    const auto index = [&](const CMidiTrackEvent* e) {
        for (int i = 0; i < bar->GetEventCount(); ++i)
            if (bar->GetEvent(i) == e)
                return i;
        return -1;
    };
    ASSERT_NE(a->GetEndMarker(), nullptr);
    // The bar plays in this order, so a marker ahead of its note would end the note before it
    // starts.
    EXPECT_GT(index(a->GetEndMarker()), index(a));
}

TEST(MidiMeasureNotes, TransposingMovesChainHeadsAndClamps)
{
    CEventDoc doc;
    const int32_t length = doc.part->GetSystem(0)->GetLength();
    auto* tied = static_cast<CMidiNote*>(doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 60, 80, 0, 10)));
    ASSERT_TRUE(doc.track->PlaceNote(tied, 0, 2 * length));
    auto* high = static_cast<CMidiNote*>(doc.Bar(2)->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 125, 80, 0, 10)));
    auto* marked = static_cast<CMidiNote*>(doc.Bar(3)->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 40, 80, 0, 10)));
    doc.transaction.Begin(137);
    // With false all notes are moved, marked or not. 125 + 5 = 130 is limited to 127.
    doc.track->TransposeAsEdit(&doc.transaction, 5, false);
    doc.transaction.End();
    EXPECT_EQ(tied->GetKey(), 65);
    // The second piece is moved once, through its head. If the loop also moved it by itself it
    // would end at 70.
    EXPECT_EQ(tied->GetTieNext()->GetKey(), 65);
    EXPECT_EQ(high->GetKey(), 127);
    EXPECT_EQ(marked->GetKey(), 45);
    EXPECT_EQ(doc.GetHistory().UndoCount(), 1);
    doc.GetHistory().Undo();
    EXPECT_EQ(tied->GetTieNext()->GetKey(), 60);
    // Undo restores the stored key. Subtracting 5 from the limited 127 would give 122.
    EXPECT_EQ(high->GetKey(), 125);

    marked->Mark();
    doc.transaction.Begin(137);
    // With true only marked notes move: 40 - 50 = -10 is limited to 0, and the unmarked chain
    // keeps its 60.
    doc.track->TransposeAsEdit(&doc.transaction, -50, true);
    doc.transaction.End();
    EXPECT_EQ(marked->GetKey(), 0);
    EXPECT_EQ(tied->GetKey(), 60);
}

// ------------------------------------------------------------ splitting by channel

TEST(MidiSplit, ABaseTrackSplitsIntoOneTrackPerChannel)
{
    CEventDoc doc;
    CMidi* midi = doc.GetMidi();
    CMidiInstrument* first = doc.GetInstrumentList().CreateInstrument();
    first->SetChannel(0);
    CMidiInstrument* third = doc.GetInstrumentList().CreateInstrument();
    third->SetChannel(2);
    // Puts a note of 20 ticks at time 10 into a bar of the base track; the instrument decides the
    // channel by which it is split.
    const auto note = [&](int bar, CMidiInstrument* instrument, int key) {
        auto* made = static_cast<CMidiNote*>(
            doc.Bar(bar)->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), key, 80, 10, 20)));
        made->SetInstrument(instrument);
        return made;
    };
    CMidiNote* a = note(0, third, 64);
    CMidiNote* b = note(1, first, 60);
    CMidiNote* c = note(1, third, 67);
    auto* tempo = doc.Bar(1)->AddEvent(std::make_unique<CMidiTempo>(doc.NewObjectId(), midi));
    auto* key = static_cast<CMidiMetaKeySignature*>(
        doc.Bar(1)->AddEvent(std::make_unique<CMidiMetaKeySignature>(doc.NewObjectId(), 2, false)));
    CMidiTimeSignature* metre = doc.part->GetSystem(0)->GetTimeSignatureEvent();
    ASSERT_NE(metre, nullptr);

    // The flag is what keeps a second split from running, so it has to be cleared before the
    // first.
    midi->SetSplitByChannel(false);
    midi->SplitByChannelOnce(true);
    EXPECT_TRUE(midi->IsSplitByChannel());
    // The base track stays and one track is added for each of the channels 0 and 2.
    ASSERT_EQ(doc.part->GetTrackCount(), 3);
    CMidiTrack* one = doc.part->GetTrack(1);
    CMidiTrack* three = doc.part->GetTrack(2);
    // The new tracks follow the order of the channels, not of the notes: channel 0 comes first
    // although the earliest note is on channel 2.
    EXPECT_EQ(b->GetTrack(), one);
    EXPECT_EQ(a->GetTrack(), three);
    EXPECT_EQ(c->GetTrack(), three);
    // The end marker has to move with its note, or the note-off would stay behind on the base
    // track.
    EXPECT_EQ(a->GetEndMarker()->GetMeasure(), a->GetMeasure());
    EXPECT_EQ(tempo->GetTrack(), doc.track);
    EXPECT_EQ(metre->GetTrack(), doc.track);
    // The event itself stays on the base track, and each new track gets a key signature of its own
    // with the same key, as the loop checks.
    EXPECT_EQ(key->GetTrack(), doc.track);
    for (int t = 1; t < 3; ++t) {
        ASSERT_NE(doc.part->GetSystem(1)->GetKeySignature(t), nullptr) << t;
        EXPECT_EQ(doc.part->GetSystem(1)->GetKeySignature(t)->GetKey(), 2) << t;
        // A track needs one measure for each system of the part, also where it has no notes.
        EXPECT_EQ(doc.part->GetTrack(t)->GetMeasureCount(), doc.part->GetSystemCount()) << t;
    }
    // The use counts move with the events: the base track no longer uses this instrument, and the
    // new track uses it twice.
    EXPECT_EQ(doc.track->GetUseCount(third), 0);
    EXPECT_EQ(three->GetUseCount(third), 2);

    // Only once.
    midi->SplitByChannelOnce(true);
    EXPECT_EQ(doc.part->GetTrackCount(), 3);
}

TEST(MidiSplit, WithoutChannelsOneTrackTakesThemAll)
{
    CEventDoc doc;
    CMidiInstrument* first = doc.GetInstrumentList().CreateInstrument();
    first->SetChannel(0);
    CMidiInstrument* third = doc.GetInstrumentList().CreateInstrument();
    third->SetChannel(2);
    for (CMidiInstrument* instrument : {first, third}) {
        auto* made = static_cast<CMidiNote*>(
            doc.Bar(0)->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 60, 80, 10, 20)));
        made->SetInstrument(instrument);
    }
    doc.GetMidi()->SetSplitByChannel(false);
    // With false the channels are not told apart: both notes go to a single new track, and the
    // base track is left using no instrument.
    doc.GetMidi()->SplitByChannelOnce(false);
    ASSERT_EQ(doc.part->GetTrackCount(), 2);
    EXPECT_EQ(doc.part->GetTrack(1)->GetUseCount(first), 1);
    EXPECT_EQ(doc.part->GetTrack(1)->GetUseCount(third), 1);
    EXPECT_TRUE(doc.track->GetUseMap().empty());
}

// ------------------------------------------------------------ instruments over time

namespace {

// The document's systems exist before this track does, so it gets one empty measure for each of
// them here. Without them AddTo would have no bar to put an event into.
CMidiTrack* AddTrackWithMeasures(CEventDoc& doc)
{
    CMidiTrack* track = doc.part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), doc.part));
    for (int b = 0; b < doc.part->GetSystemCount(); ++b)
        track->AppendMeasure(std::make_unique<CMidiMeasure>(doc.NewObjectId()), doc.part->GetSystem(b));
    return track;
}

// The time is relative to the bar and is set before the event is added, because the bar sorts it
// in by its time. The bar owns the event; the returned pointer has the type that was passed in.
template <typename T> T* AddTo(CMidiTrack* track, int bar, int32_t time, std::unique_ptr<T> event)
{
    event->SetTimeAndData(time, time);
    return static_cast<T*>(track->GetMeasure(bar)->AddEvent(std::move(event)));
}

} // namespace

TEST(MidiPartWalk, EventsOfAllTracksInTimeOrderLowerTrackFirst)
{
    CEventDoc doc;
    CMidiTrack* second = AddTrackWithMeasures(doc);
    const int32_t bar = doc.part->GetSystem(0)->GetLength();
    // Made before the other event of the same time but on the higher track, so the expected order
    // cannot come from the order of creation.
    auto* a = AddTo(second, 0, 5, std::make_unique<CMidiPitchBend>(doc.NewObjectId()));
    auto* b = AddTo(doc.track, 0, 5, std::make_unique<CMidiPitchBend>(doc.NewObjectId()));
    auto* c = AddTo(doc.track, 1, 0, std::make_unique<CMidiPitchBend>(doc.NewObjectId()));
    // The last tick of bar 0 must still come before the first of bar 1, although the other track
    // holds the later event.
    auto* d = AddTo(second, 0, bar - 1, std::make_unique<CMidiPitchBend>(doc.NewObjectId()));
    std::vector<CMidiTrackEvent*> seen;
    CMidiPartWalk walk(doc.part);
    // The document has other events too, such as its time signature; the walk returns them as well
    // and the cast leaves them out.
    for (CMidiTrackEvent* e = walk.Next(); e; e = walk.Next())
        if (dynamic_cast<CMidiPitchBend*>(e))
            seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<CMidiTrackEvent*>{b, a, d, c}));

    // An event added before the walk's place is not met, and none is met twice.
    CMidiPartWalk again(doc.part);
    std::vector<CMidiTrackEvent*> order;
    for (CMidiTrackEvent* e = again.Next(); e; e = again.Next()) {
        // The walk stands at time 5 when an event is put in at 0 of the same bar, which moves the
        // later ones up by one place. A walk that only kept an index would return this event
        // again.
        if (e == b)
            AddTo(doc.track, 0, 0, std::make_unique<CMidiPitchBend>(doc.NewObjectId()));
        if (dynamic_cast<CMidiPitchBend*>(e))
            order.push_back(e);
    }
    EXPECT_EQ(order, (std::vector<CMidiTrackEvent*>{b, a, d, c}));
}

TEST(MidiTrackInstruments, EventsTakeTheInstrumentOfTheLatestProgramChangeOnTheirChannel)
{
    CEventDoc doc;
    CMidiTrack* second = AddTrackWithMeasures(doc);
    CMidiInstrument* old = doc.GetInstrumentList().CreateInstrument();
    old->SetChannel(3);
    CMidiInstrument* fresh = doc.GetInstrumentList().CreateInstrument();
    fresh->SetChannel(3);
    CMidiInstrument* other = doc.GetInstrumentList().CreateInstrument();
    other->SetChannel(4);
    auto* change = AddTo(doc.track, 1, 0, std::make_unique<CMidiProgramChange>(doc.NewObjectId()));
    change->SetInstrument(fresh);
    const auto note = [&](CMidiTrack* track, int bar, CMidiInstrument* instrument) {
        auto* made = AddTo(track, bar, 10, std::make_unique<CMidiNote>(doc.NewObjectId(), 60, 80, 10, 10));
        made->SetInstrument(instrument);
        return made;
    };
    CMidiNote* before = note(doc.track, 0, old);
    CMidiNote* after = note(doc.track, 2, old);
    CMidiNote* elsewhere = note(second, 3, old);
    CMidiNote* otherChannel = note(doc.track, 3, other);

    // The program change in bar 1 brings in the new instrument for channel 3. Earlier events and
    // those on other channels have to keep theirs.
    doc.part->ReassignInstrumentsAfterChannelChange(&doc.transaction);
    EXPECT_EQ(before->GetInstrument(), old);
    EXPECT_EQ(after->GetInstrument(), fresh);
    EXPECT_EQ(elsewhere->GetInstrument(), fresh); // through the part's map
    // Channel 4 has no program change, so nothing replaces its instrument.
    EXPECT_EQ(otherChannel->GetInstrument(), other);
    // Both changed notes, on two tracks, are part of a single step.
    EXPECT_EQ(doc.GetHistory().UndoCount(), 1);
    EXPECT_EQ(doc.LastLabel(), "Change midi channel");
    doc.GetHistory().Undo();
    EXPECT_EQ(after->GetInstrument(), old);
    EXPECT_EQ(elsewhere->GetInstrument(), old);

    // The track's own form finds the part's latest change for a track without one.
    second->ReassignInstruments(&doc.transaction);
    EXPECT_EQ(elsewhere->GetInstrument(), fresh);
    // The search includes the given time: at the start of bar 1 it finds the change, one tick
    // before it finds nothing.
    EXPECT_EQ(doc.part->FindProgramChangeBefore(doc.BarStart(1) - 1, 0, 3), nullptr);
    EXPECT_EQ(doc.part->FindProgramChangeBefore(doc.BarStart(1), 0, 3), change);
}

TEST(MidiTrackInstruments, ProgramOverrideAndControllerEdits)
{
    CEventDoc doc;
    CMidiInstrument* piano = doc.GetInstrumentList().CreateInstrument();
    auto* change = AddTo(doc.track, 1, 0, std::make_unique<CMidiProgramChange>(doc.NewObjectId()));
    change->SetInstrument(piano);
    change->SetProgram(40);
    // Before the program change none is in force, so the instrument falls back to its own program.
    piano->ReadProgramOverride(doc.track, doc.BarStart(1) - 1);
    EXPECT_EQ(piano->GetOverrideProgram(), CMidiInstrument::kFollowProgram);
    piano->ReadProgramOverride(doc.track, doc.BarStart(1));
    EXPECT_EQ(piano->GetOverrideProgram(), 40);
    // A change that follows the instrument holds no program of its own, so it must not override
    // the instrument's, even though it is in force at the later time.
    change->SetFollowsInstrument(true);
    piano->ReadProgramOverride(doc.track, doc.BarStart(3));
    EXPECT_EQ(piano->GetOverrideProgram(), CMidiInstrument::kFollowProgram);

    // No volume in force: one is inserted at the time; then that one changes.
    const int32_t at = doc.BarStart(2) + 7;
    // The event goes to the exact time: bar index 2 at tick 7.
    ASSERT_TRUE(piano->SetControllerAsEdit(&doc.transaction, at, kControllerVolume, 90));
    EXPECT_EQ(doc.LastLabel(), "Change controller value");
    auto* volume = dynamic_cast<CMidiControlEvent*>(doc.Bar(2)->FindFirstEventFromOfKind(7, kMidiController, 7));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetTime(), 7);
    EXPECT_EQ(volume->GetCoarseValue(), 90);
    EXPECT_EQ(volume->GetInstrument(), piano);
    // The volume from bar 2 is still in force at bar 4, so its value changes there and no second
    // event is made.
    ASSERT_TRUE(piano->SetControllerAsEdit(&doc.transaction, doc.BarStart(4), kControllerVolume, 70));
    EXPECT_EQ(volume->GetCoarseValue(), 70);
    EXPECT_EQ(doc.GetHistory().UndoCount(), 2);
    // Takes back only the second step: the inserted event stays and has its first value, 90,
    // again.
    doc.GetHistory().Undo();
    EXPECT_EQ(volume->GetCoarseValue(), 90);
}


TEST(MidiNotes, AHeadAuditionsThroughItsMidiNote)
{
    CEventDoc doc;
    // Made after the document, so it is destroyed first and no engine is installed while the
    // document goes.
    CFakePlaybackEngine engine;
    CNoteChunk head(900, 0x88004);
    head.Audition(); // no twin: silent
    EXPECT_TRUE(engine.heard.empty());

    CMidiInstrument* piano = doc.GetInstrumentList().CreateInstrument();
    auto* change = static_cast<CMidiProgramChange*>(
        doc.Bar(0)->AddEvent(std::make_unique<CMidiProgramChange>(doc.NewObjectId())));
    change->SetInstrument(piano);
    auto* note = static_cast<CMidiNote*>(doc.Bar(1)->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), 64, 80, 0, 90)));
    // The note has no instrument of its own yet, and the program change in the bar before is the
    // only source for one.
    head.SetMidiPartner(note);
    head.Audition();
    // Without an instrument of its own the track's instrument at its time plays it.
    ASSERT_EQ(engine.heard.size(), 1u);
    EXPECT_EQ(engine.heard[0].key, 64);
    // Half of the note's 90 ticks.
    EXPECT_EQ(engine.heard[0].ticks, 45);
    EXPECT_EQ(engine.heard[0].instrument, piano);
    EXPECT_FALSE(engine.heard[0].held);
    CMidiInstrument* organ = doc.GetInstrumentList().CreateInstrument();
    note->SetInstrument(organ);
    head.Audition();
    // The note's own instrument goes ahead of the one the program change gives.
    EXPECT_EQ(engine.heard.back().instrument, organ);
    // Unlinks before the head is destroyed, while the note is still in the document.
    head.SetMidiPartner(nullptr);
}

TEST(MidiTrackNames, LabelsOfTracksAndParts)
{
    CEventDoc doc;
    CMidiTrack* second = AddTrackWithMeasures(doc);
    EXPECT_EQ(second->GetLabel(false), "1"); // one part: the short form
    second->SetOwnName("Flute");
    // A track's own name is added to the number and does not replace it.
    EXPECT_EQ(second->GetLabel(false), "1: Flute");
    EXPECT_EQ(doc.part->GetLabel(false), "Score Part  1");
    doc.part->SetOwnName("Winds");
    EXPECT_EQ(doc.part->GetLabel(false), "Score Part  1: Winds");
    // With true the label leaves out the words and keeps the number and the name.
    EXPECT_EQ(doc.part->GetLabel(true), "1: Winds");

    // With a second part a track number alone is ambiguous, so the long labels now name the part
    // too. They count tracks from 1, which makes this one track 2, while the short label keeps its
    // 1.
    doc.GetMidi()->AddPart(1);
    EXPECT_EQ(second->GetLabel(false), "Part  1, Track  2: Flute");
    EXPECT_EQ(doc.track->GetLabel(false), "Part  1, Track  1");
    EXPECT_EQ(second->GetLabel(true), "1: Flute");
    // A track of its own is not renamed here.
    EXPECT_FALSE(second->SetNameAsEdit(&doc.transaction, "Oboe"));
}
