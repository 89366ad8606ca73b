// The MIDI grid: the in-bar event order, bars, parts, tracks, times and the
// grid's undoable edits.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "settings/PropertiesOwner.h"
#include "FakePlaybackEngine.h"

namespace {

// A MIDI document (no score) with its own recording transaction; it records the track hints.
class CMidiDoc : public CScoreDocModel {
public:
    // The base class is built before the members, so its history and id counter exist when the
    // transaction takes them. The transaction is the last member and so is destroyed first, while
    // that history is still there.
    CMidiDoc() : transaction(this, &GetHistory(), GetIdCounter()) {}
    // The type of the hint decides what is kept: a hint of another type, or a null one, matches
    // neither cast and is dropped. For a removal the id comes from the hint itself, so the removed
    // track is not read here; for an insertion the track is asked for it.
    void UpdateMidiViews(void*, int code, CHint* hint) override
    {
        if (auto* removal = dynamic_cast<CMidiTrackRemoveHint*>(hint))
            trackHints.push_back({code, removal->track, removal->trackId});
        else if (auto* insertion = dynamic_cast<CMidiTrackInsertHint*>(hint))
            trackHints.push_back({code, insertion->track, insertion->track->GetId()});
    }
    // Holds copies of a hint's values, because the hint belongs to the caller and need not outlive
    // the call. After a removal the track pointer is good for comparing at most, so tests identify
    // a removed track by its id.
    struct TrackHint {
        int code;
        CMidiTrack* track;
        int32_t id;
    };
    // Dereferences without a check, so the document must have its MIDI object. The tests rely on
    // that right after construction, before a part has been added.
    CMidi& Midi() { return *GetMidi(); }
    std::vector<TrackHint> trackHints;
    CEditTransaction transaction;
};

// Bars of 4/4 in a part with its base track.
CMidiPart* PartWithBars(CMidi& midi, int bars)
{
    // The index equals the present count, so a new part goes after the others and two calls on one
    // document give parts 0 and 1.
    CMidiPart* part = midi.AddPart(midi.GetPartCount());
    // The flag gives a new bar measures on the tracks the part has at that moment, here the base
    // track alone. A track appended afterwards starts without measures in these bars, which
    // several tests depend on.
    for (int i = 0; i < bars; ++i)
        part->AppendSystem(true);
    return part;
}

// Writes the grid as text, so that undo and redo can be checked by comparing two strings. Ids are
// part of the text, so an object rebuilt under a new id shows up as a difference. Controller
// values, entered times and key signatures are not written, so a change in those alone goes
// unnoticed by the comparison.
std::string DumpGrid(const CMidi& midi)
{
    std::ostringstream out;
    out << "tpq " << midi.GetTicksPerQuarter() << "\n";
    for (int p = 0; p < midi.GetPartCount(); ++p) {
        const CMidiPart* part = midi.GetPart(p);
        out << "part " << part->GetId() << " first track " << part->GetFirstTrackNumber() << "\n";
        for (int b = 0; b < part->GetSystemCount(); ++b) {
            const CMidiSystem* bar = part->GetSystem(b);
            out << " bar " << bar->GetId() << " #" << bar->GetBarNumber() << " @" << bar->GetStartTime() << " "
                << bar->GetNumerator() << "/" << bar->GetDenominator() << " x" << bar->GetPasses() << " slots";
            // An empty slot is written as 0 instead of being skipped, so a measure that moves to
            // another track's slot changes the text.
            for (int t = 0; t < bar->GetSlotCount(); ++t)
                out << " " << (bar->GetMeasure(t) ? bar->GetMeasure(t)->GetId() : 0);
            out << "\n";
        }
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            const CMidiTrack* track = part->GetTrack(t);
            out << " track " << track->GetId() << " #" << track->GetIndex() << " '" << track->GetName() << "'";
            for (int m = 0; m < track->GetMeasureCount(); ++m) {
                const CMidiMeasure* measure = track->GetMeasure(m);
                out << " [" << measure->GetId() << "@" << measure->GetSystem()->GetBarNumber();
                // The hex setting of a stream lasts until it is changed, so it is switched back to
                // decimal right after the status. Otherwise the subtypes, times and ids that
                // follow would come out in hex too.
                for (int e = 0; e < measure->GetEventCount(); ++e)
                    out << " " << std::hex << measure->GetEvent(e)->GetStatus() << std::dec << "/"
                        << measure->GetEvent(e)->GetSubType() << "@" << measure->GetEvent(e)->GetTime();
                out << "]";
            }
            out << "\n";
        }
    }
    // The list pointer is checked in the loop condition, so a document without an instrument list
    // just adds no instrument lines.
    const CMidiInstrumentList* list = midi.GetInstrumentList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const CMidiInstrument* instrument = list->GetAt(i);
        out << "instrument " << instrument->GetId() << " p" << int(instrument->GetStoredProgram()) << " port "
            << instrument->GetPort() << " ch " << int(instrument->GetChannel()) << "\n";
    }
    return out.str();
}

// Takes the first row of the history's action list, or an empty string when there are no rows. The
// caller checks that there is exactly one undo step, so the first row can only be that step.
std::string LastUndoLabel(CScoreDocModel& doc)
{
    std::vector<std::string> rows;
    doc.GetHistory().FillActionList(rows, 57643);
    return rows.empty() ? std::string() : rows.front();
}

// A bare event of a status, for the searches.
std::unique_ptr<CMidiTrackEvent> Plain(int32_t id, int status, int32_t time)
{
    // The object is of the base event class whatever the status says. A note made here therefore
    // has no end marker, which keeps the event counts and ids in the search tests simple.
    auto event = std::make_unique<CMidiTrackEvent>(id, status);
    event->SetTimeAndData(time, time);
    return event;
}

// An event of the class for the status: a note (its own note-off comes later), a free
// note-off marker, a program change; a bare event for others.
std::unique_ptr<CMidiTrackEvent> Real(int32_t id, int status, int32_t time)
{
    std::unique_ptr<CMidiTrackEvent> event;
    switch (status) {
    case kMidiNote: event = std::make_unique<CMidiNote>(id, 60, 64, time, 5); break;
    // The null owner is what makes this marker a free one. Ids keeps it for that reason, while it
    // filters out the markers that belong to a note.
    case kMidiNoteOff: event = std::make_unique<CMidiDurationEndEvent>(id, nullptr); break;
    case kMidiProgramChange: event = std::make_unique<CMidiProgramChange>(id); break;
    default: event = std::make_unique<CMidiTrackEvent>(id, status); break;
    }
    // Set for each class after construction, since just the note is given a time by its
    // constructor.
    event->SetTimeAndData(time, time);
    return event;
}

std::unique_ptr<CMidiTrackEvent> Controller(int32_t id, int controller, int32_t value, int32_t time)
{
    auto event = std::make_unique<CMidiControlEvent>(id, controller, value);
    event->SetTimeAndData(time, time);
    return event;
}

std::unique_ptr<CMidiTrackEvent> EndOfTrack(int32_t id, int32_t time)
{
    auto event = std::make_unique<CMidiMetaEOT>(id);
    event->SetTimeAndData(time, time);
    return event;
}

// The ids in order, without the end markers that notes make for themselves.
std::vector<int32_t> Ids(const CMidiMeasure& measure)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < measure.GetEventCount(); ++i) {
        // Both conditions are needed: the cast finds markers, and the owner tells a note's own
        // marker from a free one made by Real. A bare event with the note-off status is of another
        // class and is kept.
        const auto* marker = dynamic_cast<const CMidiDurationEndEvent*>(measure.GetEvent(i));
        if (!marker || !marker->GetOwner())
            ids.push_back(measure.GetEvent(i)->GetId());
    }
    return ids;
}

} // namespace

// ------------------------------------------------------------ in-bar order

TEST(MidiEventOrder, RowsOfTheInBarOrderAndAStrictWeakOrder)
{
    // One row is a set of events and the id order expected after they were added one by one. The
    // events come from a function because they are held by unique_ptr and cannot be copied out of
    // a const table. Ids need to be unique within a row only.
    struct Row {
        const char* name;
        std::function<std::vector<std::unique_ptr<CMidiTrackEvent>>()> events; // in insertion order
        std::vector<int32_t> expected;
    };
    using List = std::vector<std::unique_ptr<CMidiTrackEvent>>;
    // Unique pointers cannot be moved out of a braced initializer list, so the vector is filled by
    // a fold over the comma operator. That runs from left to right, which makes the argument order
    // the insertion order that the rows talk about.
    const auto list = [](auto... events) {
        List made;
        (made.push_back(std::move(events)), ...);
        return made;
    };
    // Ids follow the insertion order, so {2, 1} means that the event added second was put first,
    // and {1, 2} that the two kept their order.
    const Row rows[] = {
        {"note-off marker before a note at one time",
         [&] { return list(Real(1, kMidiNote, 10), Real(2, kMidiNoteOff, 10)); }, {2, 1}},
        {"two note-offs in insertion order",
         [&] { return list(Real(1, kMidiNoteOff, 10), Real(2, kMidiNoteOff, 10)); }, {1, 2}},
        {"program change before a controller",
         [&] { return list(Controller(1, 7, 100, 0), Real(2, kMidiProgramChange, 0)); }, {2, 1}},
        {"sustain 0 before 127, inserted 127 first",
         [&] { return list(Controller(1, 64, 127, 5), Controller(2, 64, 0, 5)); }, {2, 1}},
        {"sustain 0 before 127, inserted 0 first",
         [&] { return list(Controller(1, 64, 0, 5), Controller(2, 64, 127, 5)); }, {1, 2}},
        {"pedal before a volume controller",
         [&] { return list(Controller(1, 7, 100, 5), Controller(2, 64, 0, 5)); }, {2, 1}},
        {"pedal before a volume controller of a lower value",
         [&] { return list(Controller(1, 7, 0, 5), Controller(2, 64, 127, 5)); }, {2, 1}},
        {"end of track after everything at its time",
         [&] {
             // All five share time 20, so the result shows the whole ranking at once: note-off
             // marker 3, program change 4, pedal 5, note 2 and end of track 1. The end of track is
             // added first to show that being early does not help it.
             return list(EndOfTrack(1, 20), Real(2, kMidiNote, 20), Real(3, kMidiNoteOff, 20),
                         Real(4, kMidiProgramChange, 20), Controller(5, 64, 0, 20));
         },
         {3, 4, 5, 2, 1}},
        {"time goes first", [&] { return list(Real(1, kMidiNoteOff, 30), Real(2, kMidiNote, 29)); }, {2, 1}},
        {"two program changes in insertion order",
         [&] { return list(Real(1, kMidiProgramChange, 0), Real(2, kMidiProgramChange, 0)); }, {1, 2}},
    };
    // The measures own the events and are kept until the end of the test, because the list below
    // holds plain pointers into them for the comparisons after the loop.
    std::vector<std::unique_ptr<CMidiMeasure>> measures;
    // Collects what AddEvent returns, so end markers that notes make for themselves are not among
    // the compared events.
    std::vector<const CMidiTrackEvent*> all;
    for (const Row& row : rows) {
        measures.push_back(std::make_unique<CMidiMeasure>(0));
        for (auto& event : row.events())
            all.push_back(measures.back()->AddEvent(std::move(event)));
        EXPECT_EQ(Ids(*measures.back()), row.expected) << row.name;
    }
    // A strict weak order over every pair and triple of the table's events.
    const auto less = MidiEventOrderLess;
    // Two events are equivalent when neither goes before the other. This relation must be
    // transitive as well, or a standard sort given the comparison has undefined behaviour. Special
    // rules such as the one for pedal values are where that could break, so it is tested apart
    // from plain transitivity.
    const auto equivalent = [&](const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
        return !less(a, b) && !less(b, a);
    };
    // The ten rows give 23 events, so the inner loop sees 23 * 23 * 23 = 12167 triples. Events of
    // different rows are compared with each other too, which brings together kinds and times that
    // no single row mixes.
    for (const CMidiTrackEvent* a : all) {
        EXPECT_FALSE(less(a, a));
        for (const CMidiTrackEvent* b : all) {
            EXPECT_FALSE(less(a, b) && less(b, a));
            for (const CMidiTrackEvent* c : all) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
}

TEST(MidiEventOrder, ResortedEventGoesFirstAmongEqualsAndEnteredTimeIgnoresThePedal)
{
    CMidiMeasure measure(0);
    CMidiTrackEvent* a = measure.AddEvent(Plain(1, kMidiNote, 10));
    CMidiTrackEvent* b = measure.AddEvent(Plain(2, kMidiNote, 20));
    // Changing the time does not put the event in its new place by itself; ResortEvent does that.
    // Event 2 moves from 20 to 10, where event 1 already is, and lands before it, whereas an equal
    // event that is newly added goes behind.
    b->SetTime(10);
    measure.ResortEvent(b);
    EXPECT_EQ(Ids(measure), (std::vector<int32_t>{2, 1}));
    // Walking starts with null, which yields the first event, and ends with null after the last
    // one.
    EXPECT_EQ(measure.GetNextEvent(nullptr), b);
    EXPECT_EQ(measure.GetNextEvent(b), a);
    EXPECT_EQ(measure.GetNextEvent(a), nullptr);

    // By entered time a pedal is one of the other events: insertion order stays.
    CMidiMeasure entered(0);
    entered.AddEvent(Controller(1, 7, 100, 5));
    entered.AddEvent(Controller(2, 64, 0, 5));
    // The same two events at time 5 are sorted by both rules in turn. Entered time gives 1, 2, and
    // the in-bar order then puts pedal 2 before volume controller 1, so the order in a measure
    // depends on which sort ran last.
    entered.SortEventsByEnteredTime();
    EXPECT_EQ(Ids(entered), (std::vector<int32_t>{1, 2}));
    entered.SortEvents();
    EXPECT_EQ(Ids(entered), (std::vector<int32_t>{2, 1}));
}

TEST(MidiMeasure, SearchesAndMarks)
{
    // The bar holds event 1 at 0, controller 2 and note 3 both at 10, and controller 4 at 30. The
    // shared time 10 shows which of two equal events a search picks.
    CMidiMeasure measure(0);
    measure.AddEvent(Plain(1, kMidiNote, 0));
    measure.AddEvent(Controller(2, 7, 5, 10));
    measure.AddEvent(Plain(3, kMidiNote, 10));
    measure.AddEvent(Controller(4, 7, 9, 30));
    EXPECT_EQ(measure.FindFirstEventAt(10, false)->GetId(), 2);
    EXPECT_EQ(measure.FindFirstEventAt(31, false), nullptr);
    // The limit itself is excluded: before 10 only event 1 counts, though two events lie at 10,
    // and before 0 there is nothing, which gives null.
    EXPECT_EQ(measure.FindLastEventBefore(10, false)->GetId(), 1);
    EXPECT_EQ(measure.FindLastEventBefore(0, false), nullptr);
    // Starting from 11 skips controller 2 at 10 and finds controller 4. The backward search from
    // 30 in turn leaves out controller 4, which lies exactly there, and finds controller 2.
    EXPECT_EQ(measure.FindFirstEventFromOfKind(11, kMidiController, 7)->GetId(), 4);
    EXPECT_EQ(measure.FindLastEventBeforeOfKind(30, kMidiController, 7)->GetId(), 2);
    // A null start means the whole bar in the direction of the search: forward from the beginning
    // finds note 1, backward from the end passes controller 4 and finds note 3.
    EXPECT_EQ(measure.FindNextEventOfKind(nullptr, kMidiNote, -1)->GetId(), 1);
    EXPECT_EQ(measure.FindPreviousEventOfKind(nullptr, kMidiNote, -1)->GetId(), 3);
    EXPECT_EQ(measure.FindEventById(4)->GetTime(), 30);

    // The mark and the stored mark are two separate flags. Marking event 3 makes HasMarked true
    // and leaves HasStoredMark false until an event gets a stored mark of its own.
    EXPECT_FALSE(measure.HasMarked());
    measure.FindEventById(3)->Mark();
    EXPECT_TRUE(measure.HasMarked());
    EXPECT_FALSE(measure.HasStoredMark());
    measure.SetStoredMark(true); // the measure's own stored mark does not count
    EXPECT_FALSE(measure.HasStoredMark());
    measure.FindEventById(1)->SetStoredMark(true);
    EXPECT_TRUE(measure.HasStoredMark());
    EXPECT_EQ(measure.GetScoreMeasure(), nullptr);
}

TEST(MidiEventOrder, AcrossBarsAndTheRegenerationOrder)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 2);
    part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
    // This third bar is made after the second track was appended, so it has measures in slots 0
    // and 1. The first two bars have a base measure only.
    part->AppendSystem(true);
    CMidiTrack* base = part->GetBaseTrack();
    // PlaceNewEvent takes a time counted from the start of the part and replaces the event's own
    // time of 0. Time 10 falls in bar 0 and 480 is the first tick of bar 1, so the event named
    // late has the larger time in bar but the earlier bar.
    CMidiTrackEvent* late = base->PlaceNewEvent(Plain(doc.NewObjectId(), kMidiNote, 0), 10);
    CMidiTrackEvent* early = base->PlaceNewEvent(Plain(doc.NewObjectId(), kMidiNote, 0), 480);
    CMidiTrackEvent* off = base->PlaceNewEvent(Plain(doc.NewObjectId(), kMidiNoteOff, 0), 480);
    EXPECT_TRUE(MidiEventOrderAcrossBars(late, early)); // bar 0 before bar 1, whatever the time in bar
    EXPECT_FALSE(MidiEventOrderAcrossBars(early, late));
    // Both lie in bar 1 at time 0, so the in-bar order decides and the note-off goes first
    // although it was placed last.
    EXPECT_TRUE(MidiEventOrderAcrossBars(off, early));
    // Null goes after an event, and null is not before null. The last part is needed for a strict
    // order, in which nothing goes before itself.
    EXPECT_TRUE(MidiEventOrderAcrossBars(late, nullptr));
    EXPECT_FALSE(MidiEventOrderAcrossBars(nullptr, late));
    EXPECT_FALSE(MidiEventOrderAcrossBars(nullptr, nullptr));

    const CMidiSystem* bar2 = part->GetSystem(2);
    // The bar decides first: a measure of bar 1 goes before one of bar 2, even though its track
    // number is the lower one and tracks run downwards within a bar.
    EXPECT_TRUE(MidiMeasureRegenOrder(part->GetSystem(1)->GetMeasure(0), bar2->GetMeasure(1)));
    EXPECT_TRUE(MidiMeasureRegenOrder(bar2->GetMeasure(1), bar2->GetMeasure(0))); // tracks descending
    EXPECT_FALSE(MidiMeasureRegenOrder(bar2->GetMeasure(0), bar2->GetMeasure(1)));
}

// ------------------------------------------------------------ bars

TEST(MidiBars, NewBarsAndTheirTimeSignatureEvents)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 3);
    const CMidiSystem* first = part->GetSystem(0);
    EXPECT_EQ(first->GetNumerator(), 4);
    EXPECT_EQ(first->GetDenominator(), 4);
    EXPECT_EQ(first->GetClocks(), 120);
    EXPECT_EQ(first->GetThirtySeconds(), 8);
    EXPECT_EQ(first->GetPasses(), 1);
    EXPECT_TRUE(first->HasMetreLength());
    EXPECT_EQ(first->GetLength(), 480);
    EXPECT_NE(first->GetTimeSignatureEvent(), nullptr);          // the first bar
    EXPECT_EQ(part->GetSystem(1)->GetTimeSignatureEvent(), nullptr); // same metre as before

    // A bar appended after a bar of another metre takes its metre and needs no event.
    part->GetSystem(2)->SetMetre(3, 4, 24, 8);
    // Bar 2 was 4/4 like the bar before it and had no event. Changing it to 3/4 makes the metres
    // differ, and that is when a bar gets its time signature event.
    EXPECT_NE(part->GetSystem(2)->GetTimeSignatureEvent(), nullptr);
    // AppendSystem does not look at the bar before: it makes a 4/4 bar after a 3/4 one.
    // InsertSystemAsEdit is different and takes over the previous metre, as
    // AnInsertedBarTakesThePreviousMetre checks.
    CMidiSystem* appended = part->AppendSystem(true);
    EXPECT_EQ(appended->GetNumerator(), 4); // a bar made by the part is 4/4 ...
    EXPECT_NE(appended->GetTimeSignatureEvent(), nullptr); // ... and differs from 3/4
    // Two bars of 480 ticks and the 3/4 bar of 3 * 120 = 360 ticks put bar 3 at 1320, so the
    // changed length counts in the start times of later bars.
    EXPECT_EQ(part->GetSystem(3)->GetStartTime(), 480 * 2 + 360);
}

TEST(MidiBars, ABarIsAtLeastOneTickLong)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 1);
    CMidiSystem* bar = part->GetSystem(0);
    struct Case {
        int numerator;
        int denominator;
        int tpq;
        int32_t length;
    };
    // A length is the numerator times four quarters over the denominator, in whole ticks and at
    // least 1. 1/8 at one tick per quarter would be half a tick and becomes 1, 2/4 gives 2, and
    // 3/4 at 120 gives 360. A zero numerator or denominator also gives 1, so a zero denominator
    // must not be divided by.
    const Case cases[] = {{0, 4, 120, 1}, {4, 0, 120, 1}, {1, 8, 1, 1}, {1, 4, 1, 1}, {2, 4, 1, 2}, {3, 4, 120, 360}};
    for (const Case& c : cases) {
        bar->SetMetre(c.numerator, c.denominator, 24, 8);
        EXPECT_EQ(bar->GetLengthAt(c.tpq), c.length) << c.numerator << "/" << c.denominator << " at " << c.tpq;
    }
    // A zero-metre bar still ends: finding the bar for a later time appends bars of their own length.
    bar->SetMetre(0, 4, 24, 8);
    // The zero-metre bar covers tick 0 alone, so time 5 lies behind it. One appended 4/4 bar
    // covers ticks 1 to 480, which is enough, and the part ends at 481. With bars of length 0 the
    // search for a bar containing time 5 would have nothing to advance by.
    EXPECT_NE(part->GetSystemAtTimeCreating(5, false), nullptr);
    EXPECT_EQ(part->GetEndTime(), 1 + 480);
}

TEST(MidiBars, KeySignatureEqualToThePreviousBarsRemovesTheBarsOwn)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 3);
    part->GetSystem(0)->SetKeySignature(0, 2, false);
    part->GetSystem(1)->SetKeySignature(0, 3, false);
    // GetOwnKeySignature gives the key stored at the bar itself, or null. GetKeySignature gives
    // the key in force, which may come from an earlier bar, so a bar without its own key still
    // answers there.
    ASSERT_NE(part->GetSystem(1)->GetOwnKeySignature(0), nullptr);
    EXPECT_EQ(part->GetSystem(2)->GetKeySignature(0)->GetKey(), 3); // in force from bar 1
    // Bar 0 already has key 2, so bar 1 drops its own key 3 instead of storing a second 2. It then
    // reads 2 from bar 0.
    part->GetSystem(1)->SetKeySignature(0, 2, false);
    EXPECT_EQ(part->GetSystem(1)->GetOwnKeySignature(0), nullptr);
    EXPECT_EQ(part->GetSystem(1)->GetKeySignature(0)->GetKey(), 2);
    // Setting the key in force changes nothing.
    part->GetSystem(2)->SetKeySignature(0, 2, false);
    EXPECT_EQ(part->GetSystem(2)->GetOwnKeySignature(0), nullptr);
    part->GetSystem(2)->SetKeySignature(0, -1, true);
    ASSERT_NE(part->GetSystem(2)->GetOwnKeySignature(0), nullptr);
    // The key can also be taken away through a measure of the bar. The measure in slot 0 removes
    // the key stored under index 0, and the bar has none of its own afterwards.
    part->GetSystem(2)->GetMeasure(0)->RemoveBarKeySignature();
    EXPECT_EQ(part->GetSystem(2)->GetOwnKeySignature(0), nullptr);
}

TEST(MidiBars, PassesCountInPlayedBarsAndTimes)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 3);
    // Bar 1 is played three times, so the played bars are 0, 1, 1, 1, 2. That makes five played
    // bars from three written ones, and bar 2 starts after four of them, at 1920.
    part->GetSystem(1)->SetPasses(3);
    EXPECT_EQ(part->GetPlayedBarCount(), 5);
    EXPECT_EQ(part->GetSystem(2)->GetStartTime(), 480 * 4);
    EXPECT_EQ(part->GetPlayedBarIndex(part->GetSystem(2)), 4);
    // The first argument counts played bars from 0, not written ones, and beats and ticks count
    // from 0 as well. Played bar 4 is therefore written bar 2.
    EXPECT_EQ(part->GetTimeOfBarBeatTick(2, 0, 0), 480 * 2); // the second pass of bar 1
    EXPECT_EQ(part->GetTimeOfBarBeatTick(4, 1, 7), 480 * 4 + 120 + 7);
    EXPECT_EQ(part->GetTimeOfBarBeatTick(6, 0, 0), 480 * 6); // past the end: the last bar repeats
    // Five beats are one bar of four and one beat more, so played bar 1 becomes bar 2 with beat 1:
    // 960 + 120 = 1080.
    EXPECT_EQ(part->GetTimeOfBarBeatTick(1, 5, 0), 480 * 2 + 120); // beats carry into bars
    EXPECT_EQ(part->GetTimeOfBarBeatTick(0, 5, 0), 600);            // but not from bar 0
    EXPECT_EQ(part->GetTimeOfBarBeatTick(-1, 0, 0), 0);
    int32_t bar = 0;
    int32_t beat = 0;
    int32_t tick = 0;
    // Time 1690 is 1440 + 250. The first part is three played bars, so this is the third pass of
    // bar 1, and 250 ticks are two beats of 120 and 10 ticks.
    part->GetBarBeatTick(480 * 3 + 250, bar, beat, tick);
    EXPECT_EQ(bar, 3);
    EXPECT_EQ(beat, 2);
    EXPECT_EQ(tick, 10);
    // A pass count below 1 is raised to 1, since a bar played no times would take no time and
    // vanish from the played bars.
    part->GetSystem(1)->SetPasses(0);
    EXPECT_EQ(part->GetSystem(1)->GetPasses(), 1);
    EXPECT_EQ(part->GetPlayedBarCount(), 3);
}

TEST(MidiBars, FindingABarByTime)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 3);
    struct Case {
        int32_t time;
        bool strict;
        int bar;
    };
    // The strict search gives a bar line to the bar that ends there: 480 is in bar 1 normally, in
    // bar 0 when strict, and 481 is in bar 1 either way. Time 0 has no bar before it and stays in
    // bar 0. Times outside the part give the nearest bar, the last for 5000 and the first for -3.
    const Case cases[] = {{0, false, 0},   {0, true, 0},   {479, false, 0}, {480, false, 1},
                          {480, true, 0},  {481, true, 1}, {5000, false, 2}, {-3, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(part->FindSystemAtTime(c.time, c.strict)->GetBarNumber(), c.bar) << c.time << " " << c.strict;
    // Time 2400 is the start of bar 5, and the part has bars 0 to 2, so three bars are appended.
    // The plain search above would have returned the last bar and left the part as it was.
    EXPECT_EQ(part->GetSystemAtTimeCreating(480 * 5, false)->GetBarNumber(), 5);
    EXPECT_EQ(part->GetSystemCount(), 6);
}

// ------------------------------------------------------------ parts and tracks

TEST(MidiParts, TrackCountsHintsAndFirstTrackNumbers)
{
    CMidiDoc doc;
    CMidiPart* first = PartWithBars(doc.Midi(), 2);
    CMidiPart* second = PartWithBars(doc.Midi(), 1);
    EXPECT_EQ(first->GetTrackCount(), 1);
    // With the flag set the base track is left out of the count, so a part with just its base
    // track has none.
    EXPECT_EQ(first->GetTrackCount(true), 0);
    EXPECT_TRUE(first->GetBaseTrack()->IsBaseTrack());
    // Tracks are numbered through the whole document. The first part has one track, numbered 0, so
    // the second part begins at 1 and shifts to 2 when the first part gets another track.
    EXPECT_EQ(second->GetFirstTrackNumber(), 1);

    // Cleared so that the next count covers the hints of the tested call alone. Appending sends a
    // single hint with code 6, and removing sends two, code 4 and then code 5.
    doc.trackHints.clear();
    CMidiTrack* added = first->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), first));
    EXPECT_EQ(first->GetTrackCount(true), 1);
    ASSERT_EQ(doc.trackHints.size(), 1u);
    EXPECT_EQ(doc.trackHints[0].code, 6);
    EXPECT_EQ(doc.trackHints[0].track, added);
    EXPECT_EQ(second->GetFirstTrackNumber(), 2);
    EXPECT_EQ(added->GetGlobalIndex(), 1);
    // Each bar gets a slot for the new track, even though the track has no measures yet, so slot
    // numbers and track indexes keep matching.
    EXPECT_EQ(first->GetSystem(1)->GetSlotCount(), 2);

    doc.trackHints.clear();
    // The id is read before the removal, because the result of RemoveTrack is dropped and the
    // track must not be used afterwards. The last hint is compared by id for the same reason.
    const int32_t id = added->GetId();
    first->RemoveTrack(added, true);
    ASSERT_EQ(doc.trackHints.size(), 2u);
    EXPECT_EQ(doc.trackHints[0].code, 4);
    EXPECT_EQ(doc.trackHints[1].code, 5);
    EXPECT_EQ(doc.trackHints[1].id, id);
    EXPECT_EQ(second->GetFirstTrackNumber(), 1);
    EXPECT_EQ(first->GetSystem(1)->GetSlotCount(), 1);
    // A track of another part is ignored.
    EXPECT_EQ(first->RemoveTrack(second->GetBaseTrack(), true), nullptr);
    EXPECT_EQ(second->GetTrackCount(), 1);
}

TEST(MidiParts, InsertingATrackWithMeasuresFillsTheBarsAndAppendsMore)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 2);
    auto track = std::make_unique<CMidiTrack>(doc.NewObjectId(), part);
    // A loose track with three measures of its own.
    for (int i = 0; i < 3; ++i)
        track->InsertMeasureAt(i, std::make_unique<CMidiMeasure>(doc.NewObjectId()), nullptr);
    // InsertTrack takes over the ownership, so the plain pointer has to be fetched before the move
    // leaves the unique pointer empty.
    CMidiTrack* inserted = track.get();
    // The track brings three measures for two bars. They are assigned to the bars in order, and
    // for the third one the part appends a bar. The checks below go both ways, from the bar to the
    // measure and from the measure back to its bar.
    part->InsertTrack(1, std::move(track));
    ASSERT_EQ(part->GetSystemCount(), 3);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(part->GetSystem(b)->GetMeasure(1), inserted->GetMeasure(b)) << b;
        EXPECT_EQ(inserted->GetMeasure(b)->GetSystem(), part->GetSystem(b)) << b;
    }
    EXPECT_EQ(part->GetSystem(2)->GetMeasure(0), nullptr); // the appended bar has no base measure
}

TEST(MidiParts, RemovingABarRemovesItsMeasures)
{
    // Without a score partner: with the all-tracks flag every track's measure goes.
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 3);
    part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
    // The second track was appended to existing bars and has no measures there. Making a fourth
    // bar with the flag set gives both tracks a measure, so the second track has exactly one and
    // the base track four.
    part->InsertSystem(doc.NewObjectId(), 3, true);
    CMidiSystem* middle = part->GetSystem(1);
    ASSERT_EQ(part->GetTrack(1)->GetMeasureCount(), 1);
    // RemoveSystem hands the bar back to the caller, and reset destroys it at once. The remaining
    // bars close up: the old bar 2 becomes bar 1 and starts at 480.
    part->RemoveSystem(middle, true).reset();
    EXPECT_EQ(part->GetSystemCount(), 3);
    EXPECT_EQ(part->GetBaseTrack()->GetMeasureCount(), 3);
    EXPECT_EQ(part->GetSystem(1)->GetStartTime(), 480);
    EXPECT_EQ(part->GetSystem(2)->GetBarNumber(), 2);

    // A linked part keeps the measures that have score partners.
    CPart scorePart(doc.NewObjectId());
    part->SetScorePartner(&scorePart);
    CMeasure scoreMeasure(doc.NewObjectId());
    // The two measures are the two cases to compare: one in bar 0 with a score partner, and the
    // second track's single measure, in the last bar, without one.
    CMidiMeasure* linked = part->GetSystem(0)->GetMeasure(0);
    linked->SetScorePartner(&scoreMeasure);
    CMidiMeasure* loose = part->GetSystem(2)->GetMeasure(1);
    ASSERT_NE(loose, nullptr);
    // The bar goes but its linked measure stays in the track, with no bar to point to. The measure
    // without a partner sits in another bar and is not touched yet.
    part->RemoveSystem(part->GetSystem(0), false).reset();
    EXPECT_EQ(part->GetBaseTrack()->FindMeasureById(linked->GetId()), linked);
    EXPECT_EQ(linked->GetSystem(), nullptr);
    EXPECT_EQ(part->GetTrack(1)->FindMeasureById(loose->GetId()), loose);
    // Two bars are left after the last removal, so index 1 is now the bar that was index 2, the
    // one with the loose measure.
    part->RemoveSystem(part->GetSystem(1), false).reset();
    EXPECT_EQ(part->GetTrack(1)->GetMeasureCount(), 0); // no score partner: it went
    // The score part and score measure were declared after the document and are destroyed before
    // it. The links are cut here so that the MIDI objects do not keep pointers to them.
    linked->SetScorePartner(nullptr);
    part->SetScorePartner(nullptr);
}

TEST(MidiParts, MarkingARangeGoesDownToTheEventsOfTheBarsItTouches)
{
    CMidiDoc doc;
    CMidi& midi = doc.Midi();
    CMidiPart* part = PartWithBars(midi, 3);
    CMidiTrack* base = part->GetBaseTrack();
    CMidiInstrument* channel1 = doc.GetInstrumentList().CreateInstrument();
    channel1->SetChannel(1);
    // Makes a controller that plays on channel 1 and places it at a time counted from the start of
    // the part. The instrument gives the event its channel, and that is what the channel mask is
    // checked against.
    const auto controllerAt = [&](int32_t time) {
        auto event = std::make_unique<CMidiControlEvent>(doc.NewObjectId(), 7, 0);
        event->SetInstrument(channel1);
        return base->PlaceNewEvent(std::move(event), time);
    };
    // Bar 1 runs from 480 to 960, which is exactly the range marked below. The controllers at 100
    // and 1000 lie in the bars on each side, the one at 500 and the tempo at 700 inside.
    CMidiTrackEvent* before = controllerAt(100);
    CMidiTrackEvent* inside = controllerAt(500);
    CMidiTrackEvent* meta = base->PlaceNewEvent(std::make_unique<CMidiTempo>(doc.NewObjectId(), nullptr), 700);
    CMidiTrackEvent* after = controllerAt(1000);

    // The mask has one bit per channel, so 1u << 1 selects channel 1. The end of the range is the
    // first tick of bar 2, and that does not count as touching the bar.
    midi.MarkRange(480, 960, 1u << 1);
    EXPECT_FALSE(before->IsMarked());
    EXPECT_TRUE(inside->IsMarked());
    EXPECT_TRUE(meta->IsMarked());
    EXPECT_FALSE(after->IsMarked());
    EXPECT_TRUE(part->GetSystem(1)->GetBaseMeasure()->HasMarked());

    // Marks last until they are taken off, so those of the previous range must go before the next
    // one is checked.
    midi.UnmarkAll(true);
    midi.MarkRange(480, 960, 1u << 0); // channel 1 is not in the mask; meta events always are
    EXPECT_FALSE(inside->IsMarked());
    EXPECT_TRUE(meta->IsMarked());

    midi.UnmarkAll(true);
    midi.MarkRange(5000, 6000, 1u << 1); // from the end on: the whole document
    EXPECT_TRUE(before->IsMarked());
    EXPECT_TRUE(after->IsMarked());
    EXPECT_EQ(midi.GetMarkedFrom(), -1);
}

// ------------------------------------------------------------ times

TEST(MidiTimes, FormatAndParse)
{
    CMidiDoc doc;
    IPropertiesOwner settings;
    // Setting 1282 picks the way times are written and read: 0 is bar, beat and tick, and 1 is a
    // plain tick count. The same calls are tested under both values.
    settings.BeginSettingSet(false);
    settings.DefineInt(1282, false, 0);
    doc.SetApplicationSettings(&settings);
    CMidi& midi = doc.Midi();
    EXPECT_EQ(midi.FormatTime(0), "");
    CMidiPart* part = PartWithBars(midi, 4);
    // Bars and beats are shown from 1 and ticks from 0, with four digits. 1090 is two bars of 480,
    // one beat of 120 and 10 ticks, which gives 3:2:0010.
    EXPECT_EQ(midi.FormatTime(0), "1:1:0000");
    EXPECT_EQ(midi.FormatTime(480 * 2 + 130), "3:2:0010");
    struct Case {
        const char* text;
        int32_t time;
    };
    // Bars and beats are read from 1, so a 0 in either is an error and gives -1, as do a negative
    // tick and an empty text. A missing tick counts as 0. A bar number too large for the result
    // gives INT32_MAX instead of wrapping round.
    const Case barBeatTick[] = {{"3:2:0", 480 * 2 + 120}, {"0:1:0", -1}, {"1:0:0", -1}, {"1:1", 0},
                                {"2:1:5", 485},           {"", -1},      {"1:1:-1", -1},
                                {"99999999999:1:0", INT32_MAX}};
    for (const Case& c : barBeatTick)
        EXPECT_EQ(midi.ParseTime(c.text), c.time) << c.text;

    settings.SetSettingInt(1282, 1);
    EXPECT_EQ(midi.FormatTime(1234), "1234");
    // In tick form a leading number is enough, so 12abc gives 12. 0x is refused even though it
    // begins with a zero, while a plain 0 is accepted. An empty text is 0 here but an error in bar
    // form.
    const Case ticks[] = {{"12abc", 12}, {"", 0}, {"0", 0}, {"0x", -1}, {"abc", -1}, {"7", 7}};
    for (const Case& c : ticks)
        EXPECT_EQ(midi.ParseTime(c.text), c.time) << c.text;
    // The setting still asks for plain ticks at this point, yet FormatBarBeatTick writes the bar
    // form. It takes bar and beat from 0 and shows them from 1.
    EXPECT_EQ(part->FormatBarBeatTick(0, 0, 5), "1:1:0005");
    // The settings object is declared after the document and is destroyed before it, so it is
    // detached while both exist.
    doc.SetApplicationSettings(nullptr);
}

TEST(MidiTimes, BarCountAndPlayRange)
{
    CMidiDoc doc;
    CMidi& midi = doc.Midi();
    EXPECT_EQ(midi.GetBarCount(), 0);
    EXPECT_EQ(midi.GetPlayRangeStart(), 0);
    CMidiPart* part = midi.AddPart(0);
    // A part without bars.
    midi.SetPlayRange(1, 2, false, false);
    EXPECT_EQ(midi.GetPlayRangeStart(), -1);
    EXPECT_EQ(midi.GetPlayRangeEnd(), -1);
    // The range set above is not repeated after the bars are added. It is kept as bar numbers and
    // turned into ticks when asked for: bars 1 and 2 run from 480 to 1440, the end of bar 2.
    for (int i = 0; i < 4; ++i)
        part->AppendSystem(true);
    EXPECT_EQ(midi.GetBarCount(), 4); // the end time lies on a bar line
    EXPECT_EQ(midi.GetPlayRangeStart(), 480);
    EXPECT_EQ(midi.GetPlayRangeEnd(), 480 * 3);
    // The first bar lies behind the last one and is brought down to it, so 9 becomes 2 and the
    // start is 960. The last flag moves the end to the end of the document at 1920, whatever the
    // last bar says.
    midi.SetPlayRange(9, 2, false, true);
    EXPECT_EQ(midi.GetPlayRangeStart(), 480 * 2);
    EXPECT_EQ(midi.GetPlayRangeEnd(), 480 * 4);
    // With the first flag set the range is the whole document and the two bar numbers do not
    // matter. Its end is one tick past 1920, so an event exactly at the end time is inside.
    midi.SetPlayRange(0, 0, true, false);
    EXPECT_EQ(midi.GetPlayRangeStart(), 0);
    EXPECT_EQ(midi.GetPlayRangeEnd(), 480 * 4 + 1);
    // The last bar grows to 600 ticks, which puts the end at 3 * 480 + 600 = 2040, no longer a
    // multiple of 480. The bar count must stay 4.
    part->GetLastSystem()->SetMetre(5, 4, 24, 8);
    part->GetSystem(0)->SetMetre(4, 4, 24, 8);
    EXPECT_EQ(midi.GetBarCount(), 4);
}

TEST(MidiTimes, TempoEventsAreFoundBeforeATime)
{
    CMidiDoc doc;
    CMidi& midi = doc.Midi();
    CMidiPart* part = PartWithBars(midi, 4);
    auto tempo = std::make_unique<CMidiTempo>(doc.NewObjectId(), nullptr);
    CMidiTrackEvent* placed = part->GetBaseTrack()->PlaceNewEvent(std::move(tempo), 500);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(midi.FindTempoEvent(500), nullptr); // strictly before
    EXPECT_EQ(midi.FindTempoEvent(501), placed);
    EXPECT_EQ(midi.FindTempoEvent(480 * 4), placed);
}

TEST(MidiTicksPerQuarter, AMidiFileKeepsEveryEventsTickAndGetsBarsForThem)
{
    CMidiDoc doc;
    CMidi& midi = doc.Midi();
    // Set before the bars are made, so each 4/4 bar is 4 * 480 = 1920 ticks long.
    midi.SetTicksPerQuarter(480);
    CMidiPart* part = PartWithBars(midi, 4);
    ASSERT_EQ(part->GetEndTime(), 1920 * 4);
    CMidiTrack* track = part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
    // An appended track has no measures in existing bars, so it is given one for each bar before
    // the events are placed.
    for (int b = 0; b < 4; ++b)
        track->InsertMeasureAt(b, std::make_unique<CMidiMeasure>(doc.NewObjectId()), part->GetSystem(b));
    // The times lie on both sides of the old bar line at 1920 and of the new one at 480, and
    // include the first and the last tick of the part. These are the places where an event could
    // slip into the wrong bar.
    const int32_t times[] = {0, 479, 480, 1919, 1920, 4000, 7679};
    std::vector<CMidiTrackEvent*> events;
    for (int32_t time : times)
        events.push_back(track->PlaceNewEvent(Controller(doc.NewObjectId(), 7, 1, 0), time));
    const std::string before = DumpGrid(midi);

    doc.transaction.Begin(44201);
    midi.ChangeTicksPerQuarter(&doc.transaction, 120);
    doc.transaction.End();
    EXPECT_EQ(midi.GetTicksPerQuarter(), 120);
    // The ticks of the events are not scaled; the bars are. A bar shrinks from 1920 to 480 ticks,
    // so the same 7680 ticks need 16 bars instead of 4.
    EXPECT_EQ(part->GetSystemCount(), 16);
    // Reads through the pointers taken before the change. The change, its undo and its redo must
    // therefore move these very events between measures and not replace them with copies.
    const auto checkTimes = [&](const char* when) {
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i]->GetAbsoluteTime(), times[i]) << when << " " << i;
    };
    checkTimes("after the change");
    // Tick 1920 was the start of bar 1 and is now the start of bar 4, because 1920 / 480 = 4.
    EXPECT_EQ(events[4]->GetMeasure()->GetSystem()->GetBarNumber(), 4);
    const std::string after = DumpGrid(midi);

    doc.GetHistory().Undo();
    EXPECT_EQ(midi.GetTicksPerQuarter(), 480);
    EXPECT_EQ(part->GetSystemCount(), 4);
    checkTimes("after undo");
    EXPECT_EQ(DumpGrid(midi), before);
    doc.GetHistory().Redo();
    checkTimes("after redo");
    EXPECT_EQ(DumpGrid(midi), after);
}

TEST(MidiTracks, PlacingEventsByTimeMovesThemAcrossBars)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 2);
    CMidiTrack* base = part->GetBaseTrack();
    CMidiTrackEvent* event = base->PlaceNewEvent(Controller(doc.NewObjectId(), 7, 1, 0), 100);
    EXPECT_EQ(event->GetMeasure(), part->GetSystem(0)->GetBaseMeasure());
    EXPECT_TRUE(base->PlaceEvent(event, 470, false));
    EXPECT_EQ(event->GetTime(), 470);
    EXPECT_TRUE(base->PlaceEvent(event, 480, true)); // the bar's end with the allowance
    EXPECT_EQ(event->GetMeasure(), part->GetSystem(0)->GetBaseMeasure());
    EXPECT_EQ(event->GetTime(), 480);
    // Brings the event back inside bar 0, so that the next call tests the step over the bar line
    // from an ordinary position.
    EXPECT_TRUE(base->PlaceEvent(event, 470, false));
    EXPECT_TRUE(base->MoveEvent(event, 480)); // without the allowance it goes to the next bar
    EXPECT_EQ(event->GetMeasure(), part->GetSystem(1)->GetBaseMeasure());
    EXPECT_EQ(event->GetTime(), 0);
    // Time 1445 is tick 5 of bar 3. The part has bars 0 and 1, so bars 2 and 3 are appended.
    EXPECT_TRUE(base->MoveEvent(event, 480 * 3 + 5)); // bars are appended
    EXPECT_EQ(part->GetSystemCount(), 4);
    EXPECT_EQ(event->GetAbsoluteTime(), 480 * 3 + 5);
    EXPECT_EQ(base->FindEventAt(480 * 3 + 5, kMidiController, 7), event);
    // The latest event is looked for strictly before the given time: the event at 1445 is found
    // from 1446 but not from 1445. FindEventAt above matches the exact time.
    EXPECT_EQ(base->FindLatestEvent(480 * 3 + 6, kMidiController, 7), event);
    EXPECT_EQ(base->FindLatestEvent(480 * 3 + 5, kMidiController, 7), nullptr);

    // The end of the track lies on the end of the last bar. It stays there at in-bar time 480,
    // where an ordinary event would go to a new bar, so marking the end does not make the part
    // longer.
    base->PlaceEndOfTrack(480 * 4);
    ASSERT_NE(base->GetEndOfTrack(), nullptr);
    EXPECT_EQ(base->GetEndOfTrack()->GetMeasure(), part->GetSystem(3)->GetBaseMeasure());
    EXPECT_EQ(base->GetEndOfTrack()->GetTime(), 480);
}

TEST(MidiTracks, APlacedEventKeepsItsEnteredTimeWithItWhenBothWereTheSame)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 2);
    CMidiTrack* base = part->GetBaseTrack();
    CMidiTrackEvent* together = base->PlaceNewEvent(Controller(doc.NewObjectId(), 7, 1, 0), 100);
    CMidiTrackEvent* apart = base->PlaceNewEvent(Controller(doc.NewObjectId(), 10, 1, 0), 100);
    // SetTime changes the played time and leaves the entered time at 100. From here on the two
    // times differ, and that difference decides how PlaceEvent treats the event.
    apart->SetTime(110); // played later than entered
    EXPECT_TRUE(base->PlaceEvent(together, 200, false));
    EXPECT_EQ(together->GetEnteredTime(), 200);
    // Time 510 is tick 30 of bar 1. The entered time follows as a time in the new bar, so it is 30
    // as well and not 510.
    EXPECT_TRUE(base->MoveEvent(together, 480 + 30)); // into the next bar
    EXPECT_EQ(together->GetTime(), 30);
    EXPECT_EQ(together->GetEnteredTime(), 30);
    EXPECT_TRUE(base->PlaceEvent(apart, 300, false));
    EXPECT_EQ(apart->GetTime(), 300);
    EXPECT_EQ(apart->GetEnteredTime(), 100) << "a humanised event keeps its entered time";
}

// ------------------------------------------------------------ instruments

TEST(MidiInstruments, StaffFallbacksAndOverrides)
{
    CMidiDoc doc;
    CStaff staff(doc.NewObjectId());
    CMidiInstrument* voice = staff.GetVoiceRecord(1);
    staff.ApplyTemplateUndoable(nullptr, 1);
    // A stored program of 255 means that the voice has none of its own, and GetProgram then
    // answers with the one from the staff's template.
    EXPECT_EQ(voice->GetStoredProgram(), 255);
    EXPECT_EQ(voice->GetProgram(), staff.GetTemplateProgram());
    // Setting the very value of the staff is not stored as a number: 100 is kept instead, meaning
    // that the voice follows the staff. HasOwnTransposition is therefore false.
    voice->SetTransposition(staff.GetTemplateTransposition());
    EXPECT_EQ(voice->GetStoredTransposition(), 100);
    EXPECT_FALSE(voice->HasOwnTransposition());
    EXPECT_EQ(voice->GetEffectiveProgram(), voice->GetProgram());
    // The override goes before both the voice's own program and the template's. Before it was set,
    // the effective program was the same as GetProgram.
    voice->SetOverrideProgram(33);
    EXPECT_EQ(voice->GetEffectiveProgram(), 33);
    EXPECT_EQ(voice->GetDisplayIndex(), 1);
}

TEST(MidiInstruments, PanAndVolumeReadFromTheTrack)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 2);
    CMidiInstrument* instrument = doc.GetInstrumentList().CreateInstrument();
    CMidiInstrument* other = doc.GetInstrumentList().CreateInstrument();
    // Odd values are set first to show that reading replaces them. No event is found on the track,
    // so the defaults 64 and 100 take their place and the pan does not count as set.
    instrument->SetPan(5);
    instrument->SetMainVolume(6);
    CMidiTrack* base = part->GetBaseTrack();
    instrument->ReadPanAt(base, 900);
    instrument->ReadVolumeAt(base, 900);
    EXPECT_EQ(instrument->GetPan(), 64);
    EXPECT_EQ(instrument->GetMainVolume(), 100);
    EXPECT_FALSE(instrument->IsPanSet());
    // The event value has 14 bits and the pan is in the upper seven, so 20 << 7 = 2560 is read
    // back as 20.
    auto pan = std::make_unique<CMidiControlEvent>(doc.NewObjectId(), 10, 20 << 7);
    pan->SetInstrument(instrument);
    base->PlaceNewEvent(std::move(pan), 300);
    // This pan lies at 600, later than the one at 300 and still before 900. Without a check of the
    // instrument the reading at 900 would give 99 instead of 20.
    auto foreign = std::make_unique<CMidiControlEvent>(doc.NewObjectId(), 10, 99 << 7);
    foreign->SetInstrument(other);
    base->PlaceNewEvent(std::move(foreign), 600);
    EXPECT_EQ(base->GetUseCount(instrument), 1);
    EXPECT_EQ(instrument->GetEventUseCount(), 1);
    instrument->ReadPanAt(base, 900);
    EXPECT_EQ(instrument->GetPan(), 20);
    // One tick before the event there is no pan in force, and the reading goes back to the default
    // instead of keeping the 20 read before.
    instrument->ReadPanAt(base, 299);
    EXPECT_EQ(instrument->GetPan(), 64);
    instrument->ReadPanAt(base, 300); // at the time counts
    EXPECT_EQ(instrument->GetPan(), 20);
}

TEST(MidiInstruments, InstrumentForVoiceClampsVoiceAndChannel)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 1);
    CMidiInstrumentList& list = doc.GetInstrumentList();
    // On a track without a staff the first number is a channel and is limited to 15, so 20 becomes
    // 15. The next call asks for 15 directly and finds the same instrument, although its other
    // number is 0 and not 5.
    CMidiInstrument* made = list.GetInstrumentForVoice(&doc.transaction, part->GetBaseTrack(), 20, 5, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetChannel(), 15);
    EXPECT_EQ(list.GetInstrumentForVoice(&doc.transaction, part->GetBaseTrack(), 15, 0, false), made);

    CStaff staff(doc.NewObjectId());
    CMidiTrack* linked = part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
    linked->SetScorePartner(&staff);
    // On a track linked to a staff the same argument is a voice and is limited to 3. Asking for 7
    // gives the staff's own record of voice 3, and no instrument is made.
    EXPECT_EQ(list.GetInstrumentForVoice(&doc.transaction, linked, 7, 0, false), staff.GetVoiceRecord(3));
    // The staff is destroyed before the document, which was declared earlier, so the track must
    // let go of it here.
    linked->SetScorePartner(nullptr);
}

TEST(MidiInstruments, UnusedOnesGoButPercussionStays)
{
    CMidiDoc doc;
    CMidiInstrumentList& list = doc.GetInstrumentList();
    CMidiInstrument* percussion = list.GetPercussionInstrument();
    CMidiInstrument* used = list.CreateInstrument();
    // This third instrument has no user and is the one to be deleted. The percussion instrument
    // has no user either and is kept all the same, and the second one is held by the event below.
    list.CreateInstrument();
    CMidiProgramChange event(doc.NewObjectId());
    event.SetInstrument(used);
    list.DeleteUnusedAsEdit(&doc.transaction);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.Contains(percussion));
    EXPECT_EQ(percussion->GetOwnName(), "Percussion");
    EXPECT_TRUE(list.Contains(used));
    doc.GetHistory().Undo();
    EXPECT_EQ(list.GetCount(), 3);
    event.SetInstrument(nullptr);
}

TEST(MidiInstruments, ChannelAllocationSortsOnlyAfterAChange)
{
    CMidiDoc doc;
    CMidiInstrumentList& list = doc.GetInstrumentList();
    CMidiInstrument* a = list.CreateInstrument();
    CMidiInstrument* b = list.CreateInstrument();
    // The ports are set against the list order: a comes first in the list with port 2, b second
    // with port 1. A sort by port therefore shows as a swap.
    a->SetPort(2);
    b->SetPort(1);
    // Setting the ports has marked both instruments as changed, so the flags are cleared to get
    // the state in which nothing needs sorting.
    a->SetChanged(false);
    b->SetChanged(false);
    EXPECT_TRUE(list.RefreshChannelAllocation());
    EXPECT_EQ(list.GetAt(0), a); // nothing changed: not re-sorted
    // The channel does not affect which of the two goes first; it just marks a as changed. The
    // refresh then sorts the whole list, puts b with port 1 first, and clears the flag.
    a->SetChannel(3);
    EXPECT_TRUE(list.RefreshChannelAllocation());
    EXPECT_EQ(list.GetAt(0), b);
    EXPECT_FALSE(a->IsChanged());
}

// ------------------------------------------------------------ edits

TEST(MidiEdits, EachIsOneUndoStepAndUndoRedoRestoresTheGrid)
{
    // An edit together with the label it must leave in the undo list. The edits open no
    // transaction of their own here, so each call has to make its own undo step.
    struct Case {
        const char* label;
        std::function<void(CMidiDoc&, CMidiPart&)> edit;
    };
    const Case cases[] = {
        {"Add midi system",
         [](CMidiDoc& d, CMidiPart& p) { CMidiSystem::InsertSystemAsEdit(&d.transaction, &p, 1); }},
        {"Add midi measure",
         [](CMidiDoc& d, CMidiPart& p) {
             // The setup below gives the second track measures in bars 0 and 1 only, so bar 2 has
             // the empty slot this edit needs.
             CMidiMeasure::InsertMeasureAsEdit(&d.transaction, p.GetTrack(1), p.GetSystem(2));
         }},
        {"Remove midi measure",
         [](CMidiDoc& d, CMidiPart& p) { p.GetSystem(1)->GetMeasure(1)->DeleteAsEdit(&d.transaction); }},
        {"Add midi track",
         [](CMidiDoc& d, CMidiPart& p) { CMidiTrack::InsertMidiTrackEdit(&d.transaction, &p, 1, "Strings"); }},
        {"Remove midi track", [](CMidiDoc& d, CMidiPart& p) { p.GetTrack(1)->DeleteTrackAsEdit(&d.transaction); }},
        {"Insert instrument",
         [](CMidiDoc& d, CMidiPart&) { InsertMidiInstrumentEdit(&d.transaction, d.GetMidi(), 40, 0, 3, false, true); }},
        {"Delete instrument",
         [](CMidiDoc& d, CMidiPart&) { d.GetInstrumentList().GetAt(0)->DeleteAsEdit(&d.transaction); }},
        {"Change instrument",
         [](CMidiDoc& d, CMidiPart&) { d.GetInstrumentList().GetAt(0)->SetProgramAsEdit(&d.transaction, 12); }},
    };
    // Each case starts from a new document, so the single undo step counted below can only come
    // from its own edit.
    for (const Case& c : cases) {
        CMidiDoc doc;
        CMidiPart* part = PartWithBars(doc.Midi(), 3);
        // A last bar of another metre makes the insertion of a bar harder to undo, as start times
        // and time signature events have to come back too.
        part->GetSystem(2)->SetMetre(3, 4, 24, 8);
        CMidiTrack* second = part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
        second->SetOwnName("Piano");
        for (int b = 0; b < 2; ++b)
            second->InsertMeasureAt(b, std::make_unique<CMidiMeasure>(doc.NewObjectId()), part->GetSystem(b));
        // This is instrument 0 for the delete and change cases. It has program 7, so changing it
        // to 12 is a real change.
        doc.GetInstrumentList().CreateInstrument()->SetProgram(7);
        const std::string before = DumpGrid(doc.Midi());

        c.edit(doc, *part);
        const std::string after = DumpGrid(doc.Midi());
        // Without this check an edit that does nothing would pass the comparisons after undo and
        // redo.
        EXPECT_NE(after, before) << c.label;
        EXPECT_EQ(doc.GetHistory().UndoCount(), 1) << c.label;
        EXPECT_EQ(LastUndoLabel(doc), c.label);
        doc.GetHistory().Undo();
        EXPECT_EQ(DumpGrid(doc.Midi()), before) << c.label;
        doc.GetHistory().Redo();
        EXPECT_EQ(DumpGrid(doc.Midi()), after) << c.label;
    }
}

TEST(MidiEdits, AnInsertedBarTakesThePreviousMetre)
{
    CMidiDoc doc;
    CMidiPart* part = PartWithBars(doc.Midi(), 2);
    part->GetSystem(1)->SetMetre(3, 4, 24, 8);
    // Index 2 is the end of the part, so the new bar follows the 3/4 bar. It takes over that
    // metre, needs no time signature event because nothing changes, and the part is 480 + 360 +
    // 360 = 1200 ticks long.
    CMidiSystem* bar = CMidiSystem::InsertSystemAsEdit(&doc.transaction, part, 2);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetNumerator(), 3);
    EXPECT_EQ(bar->GetBaseMeasure() != nullptr, true);
    EXPECT_EQ(bar->GetTimeSignatureEvent(), nullptr);
    EXPECT_EQ(part->GetEndTime(), 480 + 360 * 2);
}

TEST(MidiDocument, CreateMidiDocumentMakesOnePartWithATrack)
{
    CMidiDoc doc;
    CMidiTrack* track = doc.CreateMidiDocument();
    ASSERT_NE(track, nullptr);
    CMidi& midi = doc.Midi();
    ASSERT_EQ(midi.GetPartCount(), 1);
    // The count leaves out the base track, so the returned track is the second one of the part and
    // has index 1.
    EXPECT_EQ(midi.GetPart(0)->GetTrackCount(true), 1);
    EXPECT_EQ(track->GetIndex(), 1);
    EXPECT_EQ(midi.GetPart(0)->GetSystemCount(), 1);
    EXPECT_NE(track->GetFirstMeasure(), nullptr);
    EXPECT_EQ(doc.CreateMidiDocument(), nullptr); // it has a MIDI form now
}

// ------------------------------------------------------------ engine seam

namespace {

// Stands in for the port allocator with fixed answers. It registers itself on construction and
// removes itself on destruction, so it must be declared before the objects that may ask it and
// live longer than they do.
class CFakeAllocator : public IMidiPortAllocator {
public:
    CFakeAllocator() { SetMidiPortAllocator(this); }
    ~CFakeAllocator() override { SetMidiPortAllocator(nullptr); }
    bool IsPlaced(const CMidiInstrument&) const override { return true; }
    bool ReallocateChannels(CMidi&) override { return true; }
    int GetFirstOutputDevice() const override { return 1; }
    int GetOutputDeviceCount() const override { return 2; }
    // The answer depends on the channel alone, so the values can be worked out: channel 3 has
    // program 43, and channel 9 is the one drum channel. The port is ignored, so refusing a bad
    // port is up to the caller.
    MidiChannelSlot GetChannelSlot(int, int channel) const override
    {
        MidiChannelSlot slot;
        slot.program = 40 + channel;
        slot.pan = 11;
        slot.mainVolume = 22;
        slot.transposition = -2;
        slot.drum = channel == 9;
        return slot;
    }
    void SetInstrumentValue(const CMidiInstrument&, Value, int32_t) override {}
    uint32_t GetChannelColour(int channel) const override { return 0x100u + static_cast<uint32_t>(channel); }
};

} // namespace

TEST(MidiInstruments, ChannelSlotsOfPortsOutsideTheDeviceListChangeNothing)
{
    CFakeAllocator allocator;
    struct Case {
        int port;
        bool loads;
    };
    // The allocator reports two output devices, so ports 0 and 1 are valid. -1 and 2 are the first
    // values outside on either side and must leave the instrument at its defaults.
    const Case cases[] = {{-1, false}, {0, true}, {1, true}, {2, false}};
    for (const Case& c : cases) {
        CMidiInstrument instrument(1);
        instrument.SetPort(c.port);
        instrument.SetChannel(3);
        instrument.LoadChannelSlot();
        EXPECT_EQ(instrument.GetOverrideProgram(), c.loads ? 43 : 255) << c.port;
        EXPECT_EQ(instrument.GetPan(), c.loads ? 11 : 64) << c.port;
        EXPECT_EQ(instrument.GetMainVolume(), c.loads ? 22 : 100) << c.port;
        EXPECT_EQ(instrument.GetStoredTransposition(), c.loads ? -2 : 100) << c.port;
    }
    CMidiDoc doc;
    // The port is the allocator's first output device, 1. The drum flag and the colour 0x100 + 9
    // also come from the allocator, for channel 9.
    CMidiInstrument* drums = doc.Midi().NewInstrumentForChannel(9);
    EXPECT_EQ(drums->GetPort(), 1);
    EXPECT_TRUE(drums->IsDrumFlag());
    EXPECT_TRUE(drums->UsesNativeSounds());
    EXPECT_EQ(drums->GetColour(), 0x109u);
}

TEST(MidiInstruments, ADestroyedInstrumentStopsItsAuditionAndStopSendsPedalOff)
{
    // Declared before the document so that it outlives it, as destroying an instrument still calls
    // the engine.
    CFakePlaybackEngine engine;
    CMidiDoc doc;
    CMidiInstrument* instrument = InsertMidiInstrumentEdit(&doc.transaction, doc.GetMidi(), 1, 0, 2, false, false);
    ASSERT_NE(instrument, nullptr);
    // The undo below destroys the instrument, so its id is copied while it can still be read.
    const int32_t id = instrument->GetId();
    doc.GetMidi()->Stop();
    ASSERT_EQ(engine.messages.size(), 1u);
    // A control change on channel 2 has the status byte 0xB2. The controller number 64 sits in the
    // second byte and the value 0 in the third, so the whole message is 0x40B2, the sustain pedal
    // released.
    EXPECT_EQ(engine.messages[0], 0xB0u | 2u | (64u << 8));
    doc.GetHistory().Undo(); // the insertion is taken back: the instrument is destroyed
    EXPECT_EQ(engine.stoppedFor, std::vector<int32_t>{id});
    EXPECT_EQ(doc.GetInstrumentList().FindById(id), nullptr);
}

TEST(MidiStyles, SharedStylesAreCountedAndPassedToPartsAndTracks)
{
    CMidiDoc doc;
    CMidi& midi = doc.Midi();
    CMidiPart* part = PartWithBars(midi, 1);
    CMidiTrack* track = part->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), part));
    auto* randomizer = new CMidiStyle(CMidiStyle::kKindRandomizer);
    auto* swing = new CMidiStyle(CMidiStyle::kKindSwing);
    // The randomizer was added first, yet the swing style ends up at index 0, because adding a
    // style keeps the randomizer at the end.
    midi.AddStyle(randomizer);
    midi.AddStyle(swing);
    EXPECT_EQ(randomizer->GetReferenceCount(), 3); // document, part, the non-base track
    EXPECT_EQ(midi.GetStyles().GetStyle(0), swing); // the randomizer stays last
    EXPECT_EQ(track->GetStyles().FindStyle(CMidiStyle::kKindSwing), swing);
    // Styles are passed from the document to its parts and on to their tracks, but not to the base
    // track.
    EXPECT_EQ(part->GetBaseTrack()->GetStyles().GetStyleCount(), 0);
    // Copying a group shares the style objects and adds one to their counts, from 3 to 4. Clear
    // gives that reference back, which is why the count is 3 again at the end.
    CMidiStylesGroup copy;
    copy.CopyFrom(track->GetStyles());
    EXPECT_EQ(copy.GetStyle(1), randomizer);
    EXPECT_EQ(randomizer->GetReferenceCount(), 4);
    copy.Clear();
    // Removing the style from the document also takes it from the part and the track, so no group
    // further down keeps a style that the document has dropped.
    midi.RemoveStyle(CMidiStyle::kKindSwing);
    EXPECT_EQ(midi.GetStyles().GetStyleCount(), 1);
    EXPECT_EQ(track->GetStyles().FindStyle(CMidiStyle::kKindSwing), nullptr);
    EXPECT_EQ(randomizer->GetReferenceCount(), 3);
}
