/*
 * Walks MIDI tracks with iterators that run forward or backward, follow a play order with repeats
 * or merge several tracks by time, and checks the events and times they yield. Seek places an
 * iterator, then each Next moves it to a position, whose event is null at a bar marker. The events
 * come from linked scores or from plain documents with notes at given ticks. The last two tests
 * compare cached play orders with fresh ones and check the start a playback sequence takes from
 * marked measures.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "PlayDocument.h"
#include "midi/MidiPlayOrder.h"
#include "midi/SyncedScore.h"
#include "playback/MidiIterator.h"
#include "playback/PlayOrderCache.h"
#include "score/edit/Operation.h"
#include "score/symbols/Barline.h"

using namespace play_test;
using namespace sync_test;

namespace {

bool IsNoteOn(const CMidiTrackEvent* event)
{
    return event && event->GetStatus() == 0x90;
}

// Casting a null or non-note event gives null, so -1 covers both; no key in these tests is
// negative, which lets -1 also stand for no note found.
int KeyOf(const CMidiTrackEvent* event)
{
    const auto* note = dynamic_cast<const CMidiNote*>(event);
    return note ? note->GetKey() : -1;
}

// Steps the iterator to its end: note-ons as "time:key", bar markers as "time:M", at most `limit` items.
template <typename Iterator>
std::string Walk(Iterator& iterator, int limit = 64)
{
    std::ostringstream out;
    int n = 0;
    // The limit is tested before Next, so the iterator is not moved past the last item written.
    // Note-offs and other events pass without being counted.
    while (n < limit && iterator.Next()) {
        const CMidiIteratorPosition& position = iterator.GetPosition();
        if (!position.event) {
            out << (n++ ? " " : "") << iterator.GetDefaultTime() << ":M";
        } else if (IsNoteOn(position.event)) {
            out << (n++ ? " " : "") << iterator.GetDefaultTime() << ":" << KeyOf(position.event);
        }
    }
    return out.str();
}

// A linked score of `systems` bars on `staves` staves with a quarter on each beat of the
// listed bars of staff 0 (keys 60 + bar * 4 + beat) and, when asked, staff 1 (keys 40 + ...).
struct RepeatScore {
    RepeatScore(int staves, int systems, const std::vector<int>& filled, bool secondStaff = false)
        : score(staves, systems)
    {
        for (int bar : filled)
            for (int beat = 0; beat < 4; ++beat) {
                // The last argument is a staff step, not a key: steps climb the scale, so step 0
                // sounds as 67 and step 4, the first beat of bar 1, as 74. Fourteen steps lower is
                // two octaves, which turns 67 into 43.
                score.AddNote(&score.Direct(), bar, 0, 2000 + beat * 2400, kQuarter, bar * 4 + beat);
                if (secondStaff)
                    score.AddNote(&score.Direct(), bar, 1, 2000 + beat * 2400, kQuarter, bar * 4 + beat - 14);
            }
    }
    // The sign sits on the start barline of the following system; a count of 2 plays the bars
    // before it twice in all.
    void RightRepeatBefore(int system)
    {
        CBarlineChunk* barline = score.System(system)->GetStartBarline();
        barline->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
        barline->SetParam(CBarlineChunk::kParamRepeatCount, 2);
    }
    CMidiPart* Part() { return score.Midi().GetPart(0); }
    CMidiTrack* Track(int staff) { return score.MidiMeasure(0, staff)->GetTrack(); }
    CSyncedScore score;
};

} // namespace

TEST(MidiIterators, SeeksFindTheEarliestAtOrAfterForwardAndTheLatestBeforeBackward)
{
    CPlayDoc doc(2);
    for (int i = 0; i < 8; ++i)
        doc.Note(i * 120, 60, 60 + i);
    struct Case {
        int32_t time;
        int forwardKey;  // first note-on yielded forward
        int backwardKey; // first note-on yielded backward (-1: none)
    };
    // The notes start at 0, 120 and so on up to 840. At 120 forward takes key 61 itself while
    // backward gives 60, because a forward seek includes its time and a backward one does not. At
    // 959 no note-on is left ahead, hence -1. The backward value for -5 is not compared.
    const Case cases[] = {{0, 60, -1}, {1, 61, 60}, {119, 61, 60}, {120, 61, 60}, {121, 62, 61},
                          {480, 64, 63}, {959, -1, 67}, {-5, 60, -1}};
    for (const Case& c : cases) {
        CMidiTrackIterator forward(true, doc.track, nullptr, false);
        forward.Seek(0, c.time);
        int key = -1;
        while (forward.Next())
            if (IsNoteOn(forward.GetPosition().event)) {
                key = KeyOf(forward.GetPosition().event);
                break;
            }
        EXPECT_EQ(key, c.forwardKey) << "forward " << c.time;

        CMidiTrackIterator backward(false, doc.track, nullptr, false);
        backward.Seek(0, c.time);
        key = -1;
        while (backward.Next())
            if (IsNoteOn(backward.GetPosition().event)) {
                key = KeyOf(backward.GetPosition().event);
                break;
            }
        if (c.time < 0)
            continue; // a negative seek starts backward from the end
        EXPECT_EQ(key, c.backwardKey) << "backward " << c.time;
    }
}

TEST(MidiIterators, PlayOrderSeeksAndEmptyBarsAndJumps)
{
    // Bars 0 1 | 0 1 2 by a right repeat before bar 2; notes only in bar 1.
    RepeatScore repeat(1, 3, {1});
    repeat.RightRepeatBefore(2);
    // Five entries of 480 ticks, bars 0 1 0 1 2, start at 0, 480, 960, 1440 and 1920. The test
    // keeps ownership, so the order must outlive the iterators that borrow it.
    auto order = repeat.Part()->BuildPlayOrder();
    ASSERT_EQ(order->GetCount(), 5);
    struct Case {
        const char* what;
        int32_t seek;
        const char* walk;
    };
    // Bar 1's first note is key 74, heard at 480 and again at 1440. Seeking to 481 misses it by
    // one tick and starts at 600. Bar 2 has no notes and is reached without a jump, so it adds
    // nothing to the walk.
    const Case cases[] = {
        // Bar 0 has no notes: passed over the first time, a marker when the repeat jumps to it.
        {"from the start", -1, "480:74 600:76 720:77 840:79 960:M 1440:74 1560:76 1680:77 1800:79"},
        {"start of entry 1", 480, "480:74 600:76 720:77 840:79 960:M 1440:74 1560:76 1680:77 1800:79"},
        {"inside entry 1", 481, "600:76 720:77 840:79 960:M 1440:74 1560:76 1680:77 1800:79"},
        // Bar 0 holds the clef's events: the seek enters it from entry 1, by the jump.
        {"start of the second pass", 960, "960:M 1440:74 1560:76 1680:77 1800:79"},
    };
    for (const Case& c : cases) {
        CMidiTrackIterator iterator(true, repeat.Track(0), order.get(), false);
        iterator.Seek(0, c.seek);
        EXPECT_EQ(Walk(iterator), c.walk) << c.what;
    }
}

TEST(MidiIterators, OneMarkerPerPartBeforeItsEventsAndSameTimesByTrack)
{
    // Two staves, both filled in bars 0 and 1, repeated once.
    RepeatScore repeat(2, 2, {0, 1}, true);
    repeat.RightRepeatBefore(1);
    // Order 0 | 0 1: the jump back to bar 0 comes at 480.
    CMidiFlatIterator flat(true, repeat.Part(), repeat.Part()->BuildPlayOrder().release(), true);
    flat.Seek(0, -1);
    // The entries start at 0, 480 and 960. The jump at 480 shows a single marker although two
    // tracks take it, and at equal times staff 0 comes before staff 1.
    const std::string walk = Walk(flat);
    // Keys are the staff steps' pitches: staff 0 from 67, staff 1 from 43.
    EXPECT_EQ(walk,
              "0:67 0:43 120:69 120:45 240:71 240:47 360:72 360:48 480:M 480:67 480:43 600:69 600:45 720:71 720:47 "
              "840:72 840:48 960:74 960:50 1080:76 1080:52 1200:77 1200:53 1320:79 1320:55");
}

TEST(MidiIterators, AMeasureRepeatingThePreviousOneSoundsItsEventsInItsOwnBar)
{
    CPlayDoc doc(3);
    doc.Note(0, 60, 60);
    doc.Note(240, 60, 62);
    doc.Note(960, 60, 70);
    // Bar 1 gets no notes of its own; bar 0's notes at 0 and 240 are heard again one bar later, at
    // 480 and 720.
    doc.Bar(1)->SetRepeatPreviousBar(true);
    CMidiTrackIterator iterator(true, doc.track, nullptr, false);
    iterator.Seek(0, 0);
    std::vector<std::string> seen;
    while (iterator.Next()) {
        const CMidiIteratorPosition& position = iterator.GetPosition();
        if (!IsNoteOn(position.event))
            continue;
        // The event still belongs to bar 0; the position's sounding measure is what tells that bar
        // 1 is playing it.
        seen.push_back(std::to_string(iterator.GetDefaultTime()) + ":" + std::to_string(KeyOf(position.event)) +
                       (position.sounding == doc.Bar(1) ? "@1" : ""));
        EXPECT_EQ(position.GetTime(), iterator.GetDefaultTime());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0:60", "240:62", "480:60@1", "720:62@1", "960:70"}));
}

TEST(MidiIterators, ReversingBeforeTheStartAndAtTheEnd)
{
    CPlayDoc doc(1);
    doc.Note(0, 60, 60);
    doc.Note(120, 60, 61);
    // Never stepped: reversed it is exhausted.
    CMidiTrackIterator fresh(true, doc.track, nullptr, false);
    // Seek alone makes no event current, so the reversal below has nothing to turn around on.
    fresh.Seek(0, 0);
    fresh.SetDirection(false);
    EXPECT_TRUE(fresh.IsAtEnd());
    EXPECT_FALSE(fresh.Next());
    // Exhausted forward: reversed it starts again from the last event.
    CMidiTrackIterator ran(true, doc.track, nullptr, false);
    ran.Seek(0, 0);
    while (ran.Next()) {
    }
    ASSERT_TRUE(ran.IsAtEnd());
    // Turning round swaps the end for the before-start state, so Next runs again; the first
    // note-on met backward is the last one, 61.
    ran.SetDirection(false);
    EXPECT_TRUE(ran.IsBeforeStart());
    int key = -1;
    while (ran.Next())
        if (IsNoteOn(ran.GetPosition().event)) {
            key = KeyOf(ran.GetPosition().event);
            break;
        }
    EXPECT_EQ(key, 61);
}

TEST(MidiIterators, ReversingAFlatIteratorInTheMiddleKeepsItsEvent)
{
    CPlayDoc doc(1);
    for (int i = 0; i < 4; ++i)
        doc.Note(i * 120, 60, 60 + i);
    CMidiFlatIterator flat(true, doc.GetMidi(), false);
    flat.Seek(0, 240);
    ASSERT_TRUE(flat.Next());
    ASSERT_EQ(KeyOf(flat.GetPosition().event), 62);
    // The event at 240 stays current through the turn, so the next note-on going back is 61 and 62
    // is not given twice.
    flat.SetDirection(false);
    EXPECT_EQ(KeyOf(flat.GetCurrentIterator()->GetPosition().event), 62);
    std::vector<int> keys;
    while (flat.Next())
        if (IsNoteOn(flat.GetPosition().event))
            keys.push_back(KeyOf(flat.GetPosition().event));
    EXPECT_EQ(keys, (std::vector<int>{61, 60}));
}

TEST(MidiIterators, AnEmptyFlatIteratorAnswersWithTheSentinels)
{
    CMidi empty;
    for (const bool forward : {true, false}) {
        CMidiFlatIterator flat(forward, &empty, true);
        flat.Seek(0, 0);
        EXPECT_FALSE(flat.Next());
        EXPECT_TRUE(flat.IsAtEnd());
        EXPECT_FALSE(flat.IsBeforeStart());
        EXPECT_EQ(flat.GetSystem(), nullptr);
        // The time lies as far off as possible in the running direction, so a comparison for the
        // nearest event would not choose an empty iterator.
        EXPECT_EQ(flat.GetDefaultTime(), forward ? INT32_MAX : INT32_MIN);
    }
}

TEST(MidiIterators, ASkippedEventNeverComesAndAnAddedTrackJoinsAtTheCurrentTime)
{
    CPlayDoc doc(2);
    for (int i = 0; i < 4; ++i)
        doc.Note(i * 120, 60, 60 + i);
    CMidiTrack* other = CMidiTrack::InsertMidiTrackEdit(&doc.transaction, doc.part, doc.part->GetTrackCount(), "b");
    ASSERT_NE(other, nullptr);
    CMidiMeasure* otherBar = doc.part->GetSystem(0)->GetMeasureOfTrack(other);
    CMidiNote* deleted = InsertMidiNoteEdit(&doc.transaction, otherBar, doc.instrument, 130, 30, 90, 100);
    ASSERT_NE(deleted, nullptr);
    InsertMidiNoteEdit(&doc.transaction, otherBar, doc.instrument, 250, 30, 91, 100);
    CMidiFlatIterator flat(true, doc.GetMidi(), false);
    flat.Seek(0, 0);
    do
        ASSERT_TRUE(flat.Next());
    while (KeyOf(flat.GetPosition().event) != 61);
    // The other track waits on the note at 130, which is deleted now: the note and its
    // note-off leave their measure, each told to the iterator first.
    flat.SkipEvent(deleted);
    flat.SkipEvent(deleted->GetEndMarker());
    ASSERT_TRUE(deleted->DeleteAsEdit(&doc.transaction));
    // A track inserted at 120, with notes before and after that time.
    CMidiTrack* added = CMidiTrack::InsertMidiTrackEdit(&doc.transaction, doc.part, doc.part->GetTrackCount(), "c");
    ASSERT_NE(added, nullptr);
    CMidiMeasure* addedBar = doc.part->GetSystem(0)->GetMeasureOfTrack(added);
    InsertMidiNoteEdit(&doc.transaction, addedBar, doc.instrument, 60, 30, 92, 100);
    InsertMidiNoteEdit(&doc.transaction, addedBar, doc.instrument, 300, 30, 93, 100);
    flat.AddTrack(added);
    std::vector<int> keys;
    while (flat.Next())
        if (IsNoteOn(flat.GetPosition().event))
            keys.push_back(KeyOf(flat.GetPosition().event));
    // Merged by time: 62 at 240, 91 at 250, 93 at 300, 63 at 360. Key 90 was skipped, and 92 at 60
    // already lies behind the current time of 120 when its track joins.
    EXPECT_EQ(keys, (std::vector<int>{62, 91, 93, 63}));
}

TEST(MidiIterators, KeptPlayOrdersMatchFreshOnesAfterEdits)
{
    RepeatScore repeat(1, 4, {0, 1, 2, 3});
    CPlayOrderCache cache(&repeat.score.Midi());
    const auto same = [&](const char* what) {
        CMidiPlayOrder* kept = cache.Get(repeat.Part());
        auto fresh = repeat.Part()->BuildPlayOrder();
        ASSERT_NE(kept, nullptr) << what;
        ASSERT_EQ(kept->GetCount(), fresh->GetCount()) << what;
        for (int i = 0; i < fresh->GetCount(); ++i) {
            EXPECT_EQ(kept->GetEntry(i).system, fresh->GetEntry(i).system) << what << " " << i;
            EXPECT_EQ(kept->GetStartTimeOfEntry(i), fresh->GetStartTimeOfEntry(i)) << what << " " << i;
        }
        EXPECT_EQ(kept->GetTotalLength(), fresh->GetTotalLength()) << what;
        // The times cover before the start, both sides of the first bar line at 480 and, with
        // 5000, past the end even after the metre change.
        for (int32_t t : {-1, 0, 479, 480, 1000, 5000})
            EXPECT_EQ(kept->FindEntryAtTime(t), fresh->FindEntryAtTime(t)) << what << " " << t;
    };
    same("initial");
    // A repeat, recorded as a step of the document's history.
    repeat.RightRepeatBefore(2);
    repeat.score.History().Push(nullptr);
    same("repeat");
    // A metre change makes bars longer (bar times recomputed).
    repeat.score.System(1)->SetTimeSignatureUndoable(&repeat.score.Direct(), 6, 4);
    repeat.score.Midi().FlushRegenerationQueues();
    same("metre");
    cache.Forget();
    same("forgotten");
}

TEST(PlaybackSequence, TheEarliestMarkedScoreMeasureSetsTheStart)
{
    // Declared first, the engine is destroyed last and so outlives the score and its sequence.
    CPlaybackFixture engine({"Synth"}, {}, "Synth\n");
    RepeatScore repeat(1, 4, {0, 1, 2, 3});
    auto* sequence = static_cast<CPlaybackSequence*>(repeat.score.Midi().GetPlaybackSequence(true));
    ASSERT_NE(sequence, nullptr);
    const int32_t third = repeat.Part()->GetSystem(2)->GetStartTime();
    ASSERT_GT(third, 0);
    // Bar 3 is marked before bar 2, so the earliest in time must win, not the first one marked.
    // Reset comes after the marks, as the start is checked against them only then.
    repeat.score.Measure(3, 0)->SetMarked(true);
    repeat.score.Measure(2, 0)->SetMarked(true);
    sequence->Reset();
    EXPECT_EQ(sequence->GetStartTime(), third);
    EXPECT_EQ(sequence->GetPosition(), third);
    // Marks gone: the whole piece from its start again.
    repeat.score.Measure(3, 0)->SetMarked(false);
    repeat.score.Measure(2, 0)->SetMarked(false);
    sequence->Reset();
    EXPECT_EQ(sequence->GetStartTime(), -1);
    EXPECT_EQ(sequence->GetPosition(), 0);
}
