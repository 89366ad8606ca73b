// The MIDI twins of marks and spanning symbols: tempo, velocity, length and
// ornament groups applied in the regeneration of linked scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SyncedScore.h"
#include "midi/ExpressionGroups.h"
#include "midi/MidiEvent.h"
#include "midi/MidiNoteGroup.h"
#include "midi/OrnamentGroups.h"
#include "midi/PerformanceStyles.h"
#include "settings/PropertiesOwner.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/SpanLines.h"

using namespace sync_test;

namespace {

// Copies the stem's whole articulation record, changes the bytes named by index and writes the
// record back. Bytes that are not listed keep their value, so a mark set by one call stays on
// until a later call clears it, and a length byte can be changed without repeating the flag beside
// it.
void SetMarks(CNoteChunk* note, const std::vector<std::pair<int, int>>& bytes)
{
    CStemChunk* stem = note->GetStem();
    CStemArticulations record = stem->GetArticulations();
    for (const auto& [index, value] : bytes)
        record[index] = static_cast<uint8_t>(value);
    // The record is a local copy, so the changes reach the stem only through this call.
    stem->SetArticulations(record);
}

// One sounding note in ticks, where a quarter is 120 and a full bar 480. The time counts from the
// start of the note's own bar, not from the start of the score.
struct Played {
    int32_t time;
    int32_t length;
    int key;
};

// Flushes the regeneration queues before reading, so marks set just before the call are already in
// the result. The values are copied out, which keeps an earlier result usable after a later
// regeneration replaces or moves the notes.
std::vector<Played> PlayedNotes(CSyncedScore& score, int system = 0, int staff = 0)
{
    score.Midi().FlushRegenerationQueues();
    std::vector<Played> played;
    for (CMidiNote* note : score.Notes(score.MidiMeasure(system, staff)))
        played.push_back({note->GetTime(), note->GetDuration(), note->GetKey()});
    return played;
}

// Collects the tempo events of the system's measure 0, whichever staff caused them. Times are
// absolute here, the system's start plus the event's time, unlike the bar-relative times of
// PlayedNotes.
std::vector<std::pair<int32_t, int>> Tempos(CSyncedScore& score, int system = 0)
{
    score.Midi().FlushRegenerationQueues();
    std::vector<std::pair<int32_t, int>> tempos;
    // The tempo that plays at each time: the last one there.
    CMidiMeasure* base = score.MidiMeasure(system, 0)->GetSystem()->GetMeasure(0);
    for (int e = 0; e < base->GetEventCount(); ++e)
        if (auto* tempo = dynamic_cast<CMidiTempo*>(base->GetEvent(e))) {
            const int32_t at = base->GetSystem()->GetStartTime() + tempo->GetTime();
            // A later event at the same time replaces the earlier one in the list. With 120 and
            // then 60 both at time 0, only the pair 0, 60 is left, so two fermatas starting
            // together count as one entry.
            if (!tempos.empty() && tempos.back().first == at)
                tempos.pop_back();
            tempos.emplace_back(at, tempo->GetBeatsPerMinute());
        }
    return tempos;
}

// Span values given directly, for the algorithms on their own.
class CFixedAccelerando : public CMidiAccelerando {
public:
    // The first two values bound the span in ticks, the last two are the tempo percentages at its
    // start and end.
    CFixedAccelerando(int32_t a, int32_t b, int32_t ps, int32_t pe) : CMidiAccelerando(-1), m_v{a, b, ps, pe} {}
    bool GetSpan(int32_t& a, int32_t& b, int32_t& ps, int32_t& pe) const override
    {
        a = m_v[0];
        b = m_v[1];
        ps = m_v[2];
        pe = m_v[3];
        return true;
    }

private:
    int32_t m_v[4];
};

class CFixedTrill : public CMidiTrill {
public:
    explicit CFixedTrill(int rate) : CMidiTrill(-1), m_rate(rate) {}
    // Reports a trill even when the rate is 0, so the group itself has to cope with that value.
    // The accidental is fixed at 0, which gives 69 as the upper key for a main note of 67.
    bool GetTrill(int& rate, int& accidental) const override
    {
        rate = m_rate;
        accidental = 0;
        return true;
    }

private:
    int m_rate;
};

// Four quarter notes in the first bar at 120 a minute: the ground of the span tests.
std::vector<CNoteChunk*> FourQuarters(CSyncedScore& score, CEditTransaction* t)
{
    // A fixed base of 120 lets the tests work out tempos by hand: 150 percent is 180 and 50
    // percent is 60.
    score.doc.GetScore()->SetDefaultTempoUndoable(nullptr, kQuarter, 0, 120);
    std::vector<CNoteChunk*> notes;
    // The notes lie 6000 apart from x = 2000, at 2000, 8000, 14000 and 20000, each one step higher
    // than the last. The span tests choose their x ranges to take in or leave out notes by these
    // positions.
    for (int k = 0; k < 4; ++k)
        notes.push_back(score.AddNote(t, 0, 0, 2000 + k * 6000, kQuarter, k));
    return notes;
}

} // namespace

TEST(ExpressionGroups, StaccatoShortensAndTenutoStopsAtTheLastBarEnd)
{
    // The score has a single bar, so the last note has no following bar to sound into. This is
    // what makes the tenuto below stop at 480.
    CSyncedScore score(1, 1);
    CEditTransaction* t = &score.Direct();
    std::vector<CNoteChunk*> notes;
    for (int k = 0; k < 4; ++k)
        notes.push_back(score.AddNote(t, 0, 0, 2000 + k * 6000, kQuarter, 0));
    // Each mark takes two bytes, a flag that turns it on and a percentage. For the staccato, 50
    // percent of 120 gives 60 ticks.
    SetMarks(notes[0], {{CStemArticulations::kStaccato, 1}, {CStemArticulations::kStaccatoLength, 50}});
    SetMarks(notes[3], {{CStemArticulations::kTenuto, 1}, {CStemArticulations::kTenutoLength, 10}});
    std::vector<Played> played = PlayedNotes(score);
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played[0].length, 60);
    EXPECT_EQ(played[1].length, 120);
    EXPECT_EQ(played[3].time, 360);
    // Ten percent more than 120 is 132, but a start at 360 leaves only 120 ticks before the bar
    // ends at 480.
    EXPECT_EQ(played[3].length, 120); // 132 cut at the bar end
    // The entered length stays the written one.
    EXPECT_EQ(score.Notes(score.MidiMeasure(0, 0))[0]->GetEnteredDuration(), 120);
    // The top bit turns the staccato off.
    SetMarks(notes[0], {{CStemArticulations::kStaccatoLength, 0x80 | 50}});
    // The staccato flag is still 1 and the low bits still hold 50. The top bit alone brings the
    // full 120 ticks back.
    EXPECT_EQ(PlayedNotes(score)[0].length, 120);
    score.ExpectSameAsFresh("articulations");
}

// A tenuto of 50 percent makes the last quarter 180 ticks long. From 360 it would end at 540, so
// 120 ticks stay in the first bar and the other 60 become a note at time 0 of the second.
TEST(ExpressionGroups, TenutoPastABarLineContinuesInATiedNoteThatRegenerationRemoves)
{
    CSyncedScore score(1, 2);
    CEditTransaction* t = &score.Direct();
    for (int k = 0; k < 3; ++k)
        score.AddNote(t, 0, 0, 2000 + k * 6000, kQuarter, 0);
    CNoteChunk* last = score.AddNote(t, 0, 0, 20000, kQuarter, 0);
    // The whole note stands on another step, so its key differs from 67 and the search below can
    // tell it from the continuation, which starts at the same time.
    score.AddNote(t, 1, 0, 2000, kWhole, 4);
    SetMarks(last, {{CStemArticulations::kTenuto, 1}, {CStemArticulations::kTenutoLength, 50}});
    std::vector<Played> second = PlayedNotes(score, 1);
    ASSERT_EQ(second.size(), 2u);
    const auto continuation = std::find_if(second.begin(), second.end(), [](const Played& p) { return p.key == 67; });
    ASSERT_NE(continuation, second.end());
    EXPECT_EQ(continuation->time, 0);
    EXPECT_EQ(continuation->length, 60);
    // Only the flag is cleared and the length byte keeps its 50. The continuation must go all the
    // same, which leaves the whole note alone in the second bar.
    SetMarks(last, {{CStemArticulations::kTenuto, 0}});
    EXPECT_EQ(PlayedNotes(score, 1).size(), 1u);
    score.ExpectSameAsFresh("tenuto off");
}

// Each case replaces one quarter note of 120 ticks by several shorter ones and then checks that
// clearing the marks brings the single note back. The mordents split it into 15, 15 and 90 ticks,
// the turn into five notes of 24.
TEST(OrnamentGroups, MordentTurnAndTremoloCutTheWrittenNote)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> marks;
        std::vector<Played> wanted; // keys relative to the written note (67)
    };
    // In the tremolo rows the number of slots doubles with each stroke: one stroke gives 2 slots
    // of 60 ticks, two give 4 of 30. A note sounds for two thirds of its slot, hence the lengths
    // 40 and 20.
    const Case cases[] = {
        {"mordent", {{CStemArticulations::kMordent, 1}}, {{0, 15, 0}, {15, 15, 2}, {30, 90, 0}}},
        {"lower mordent", {{CStemArticulations::kInvertedMordent, 1}}, {{0, 15, 0}, {15, 15, -2}, {30, 90, 0}}},
        {"turn", {{CStemArticulations::kTurn, 1}}, {{0, 24, 0}, {24, 24, -2}, {48, 24, 0}, {72, 24, 2}, {96, 24, 0}}},
        {"tremolo", {{CStemArticulations::kTremolo, 2}}, {{0, 20, 0}, {30, 20, 0}, {60, 20, 0}, {90, 20, 0}}},
        {"one stroke", {{CStemArticulations::kTremolo, 1}}, {{0, 40, 0}, {60, 40, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncedScore score(1, 1);
        CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
        SetMarks(note, c.marks);
        const std::vector<Played> played = PlayedNotes(score);
        // The sizes have to match before the loop, because it indexes the wanted list by the
        // position of the played note.
        ASSERT_EQ(played.size(), c.wanted.size());
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].time, c.wanted[i].time) << i;
            EXPECT_EQ(played[i].length, c.wanted[i].length) << i;
            EXPECT_EQ(played[i].key - 67, c.wanted[i].key) << i;
        }
        score.ExpectSameAsFresh(c.name);
        // Taking the mark away leaves the written note alone.
        SetMarks(note, {{CStemArticulations::kMordent, 0}, {CStemArticulations::kInvertedMordent, 0},
                        {CStemArticulations::kTurn, 0}, {CStemArticulations::kTremolo, 0}});
        const std::vector<Played> plain = PlayedNotes(score);
        // One note of the full length shows that the ornament did not leave its extra notes or the
        // shortened first length behind.
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(plain[0].length, 120);
    }
}

TEST(OrnamentGroups, AFilesLargeStrokeCountCountsAsFourAndNotesKeepATick)
{
    CSyncedScore score(1, 1);
    CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
    // The value 200 fits into the byte, so it reaches the tremolo group unchanged and is limited
    // there. Four strokes on a quarter give 2 to the power of 4, so 16 notes.
    SetMarks(note, {{CStemArticulations::kTremolo, 200}});
    const std::vector<Played> played = PlayedNotes(score);
    ASSERT_EQ(played.size(), 16u); // slots of 7.5 ticks over 120
    for (const Played& p : played)
        EXPECT_GE(p.length, 1);
    // The last of the 16 slots starts at 15 * 7.5 = 112.5, which is rounded up to 113.
    EXPECT_EQ(played.back().time, 113);
}

// The trill group is attached by hand to the MIDI twin of a written note, so the alternation is
// tested without a trill symbol in the score. A rate of 8 cuts the quarter into eight notes of 15
// ticks.
TEST(OrnamentGroups, TrillAlternatesMainAndUpperAndAMordentAddedLaterDoesNotPlay)
{
    CSyncedScore score(1, 1);
    CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
    // Regeneration has to run first, as the group takes the MIDI twin of the written note and not
    // the note itself.
    score.Midi().FlushRegenerationQueues();
    CFixedTrill trill(8);
    trill.AddNote(note->GetMidiNote());
    // The group has no symbol in the score that would queue a regeneration, so the measure is told
    // directly to apply its note groups.
    score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    std::vector<Played> played = PlayedNotes(score);
    ASSERT_EQ(played.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(played[i].time, 15 * i);
        EXPECT_EQ(played[i].length, 15);
        EXPECT_EQ(played[i].key, i % 2 == 0 ? 67 : 69);
    }
    // On its own the mordent would turn the quarter into three notes. The count stays at eight, so
    // the trill already on the note wins.
    SetMarks(note, {{CStemArticulations::kMordent, 1}});
    played = PlayedNotes(score);
    EXPECT_EQ(played.size(), 8u); // the trill alone
    // Without a rate the note plays as written.
    CFixedTrill still(0);
    // The second score keeps the trill and the mordent of the first out of this check. A rate of 0
    // must neither divide the note nor remove it.
    CSyncedScore other(1, 1);
    CNoteChunk* plain = other.AddNote(&other.Direct(), 0, 0, 2000, kQuarter, 0);
    other.Midi().FlushRegenerationQueues();
    still.AddNote(plain->GetMidiNote());
    other.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    EXPECT_EQ(PlayedNotes(other).size(), 1u);
}

TEST(ExpressionGroups, AccelerandoStepsTheTempoAndReturnsAtTheSpanEnd)
{
    CSyncedScore score(1, 1);
    score.doc.GetScore()->SetDefaultTempoUndoable(nullptr, kQuarter, 0, 120);
    CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kWhole, 0);
    score.Midi().FlushRegenerationQueues();
    // The span covers 400 of the whole note's 480 ticks and runs from 100 to 150 percent, which is
    // 120 to 180 at the default tempo.
    CFixedAccelerando accelerando(0, 400, 100, 150);
    accelerando.AddNote(note->GetMidiNote());
    score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    const auto tempos = Tempos(score);
    // The eleven entries are the start at 0, nine steps of 40 ticks up to 360, and the return to
    // 120 at 400.
    ASSERT_EQ(tempos.size(), 11u);
    EXPECT_EQ(tempos[0], std::make_pair(0, 120));
    // The rise is spread over 360 ticks, the time of the last step, and not over the full 400, so
    // the end tempo is reached before the span closes. The division cuts off the fraction: at 40
    // it is 2400 / 360 = 6, which gives 126.
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(tempos[k], std::make_pair(40 * k, 120 + (40 * k * 60) / 360)) << k;
    EXPECT_EQ(tempos[1].second, 126);
    EXPECT_EQ(tempos[9].second, 180);
    EXPECT_EQ(tempos[10], std::make_pair(400, 120));
    // Applying again reuses the events.
    const int32_t id = accelerando.Items().front()->GetId();
    // A second run must leave the same number of tempos. The unchanged id of the first item shows
    // that the old event was kept and not replaced by an equal one.
    score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    EXPECT_EQ(Tempos(score).size(), 11u);
    EXPECT_EQ(accelerando.Items().front()->GetId(), id);
}

// An end percentage far below zero would lead to a zero or negative tempo. Each event must still
// have a length per quarter above 0 and of at most 60000000 microseconds, which is one beat a
// minute.
TEST(ExpressionGroups, AccelerandoOfAFilesPercentagesNeverGivesATempoBelowOne)
{
    CSyncedScore score(1, 1);
    CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kWhole, 0);
    score.Midi().FlushRegenerationQueues();
    CFixedAccelerando accelerando(0, 400, 100, -32768);
    accelerando.AddNote(note->GetMidiNote());
    score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    score.Midi().FlushRegenerationQueues();
    // Without this check an empty group would pass the test, since the loop below would not run at
    // all.
    ASSERT_FALSE(accelerando.Items().empty());
    for (CMidiTrackEvent* event : accelerando.Items()) {
        auto* tempo = dynamic_cast<CMidiTempo*>(event);
        ASSERT_NE(tempo, nullptr);
        EXPECT_GT(tempo->GetMicrosecondsPerQuarter(), 0u);
        EXPECT_LE(tempo->GetMicrosecondsPerQuarter(), 60000000u);
    }
}

// Fifty percent of 120 gives 60 from the start of the chunk, and the default returns where its
// quarter ends at 120. Both staves write into the same tempo track, so overlapping fermatas have
// to agree on the tempo at each end.
TEST(ExpressionGroups, FermataSlowsTheTempoWhileItsChunkSounds)
{
    CSyncedScore score(2, 1);
    score.doc.GetScore()->SetDefaultTempoUndoable(nullptr, kQuarter, 0, 120);
    CNoteChunk* upper = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
    upper->GetStem()->SetFermataPercent(50);
    upper->GetStem()->SetFermata(1);
    auto tempos = Tempos(score);
    ASSERT_EQ(tempos.size(), 2u);
    EXPECT_EQ(tempos[0], std::make_pair(0, 60));
    EXPECT_EQ(tempos[1], std::make_pair(120, 120));
    // A second fermata on the other staff, ending later: the first one's end keeps it slow.
    CNoteChunk* lower = score.AddNote(&score.Direct(), 0, 1, 2000, kHalf, 0);
    lower->GetStem()->SetFermataPercent(50);
    lower->GetStem()->SetFermata(1);
    tempos = Tempos(score);
    ASSERT_EQ(tempos.size(), 3u);
    EXPECT_EQ(tempos[0], std::make_pair(0, 60));
    // The upper fermata ends here and would bring back 120, but the lower half note still sounds
    // until 240. The event therefore repeats 60.
    EXPECT_EQ(tempos[1], std::make_pair(120, 60));
    EXPECT_EQ(tempos[2], std::make_pair(240, 120));
    score.ExpectSameAsFresh("fermatas");
    // With both fermatas off, only the default at 0 may be left. A remaining event at 120 or 240
    // would show up in the count.
    lower->GetStem()->SetFermata(0);
    upper->GetStem()->SetFermata(0);
    tempos = Tempos(score);
    ASSERT_EQ(tempos.size(), 1u);
    EXPECT_EQ(tempos[0], std::make_pair(0, 120));
}

TEST(ExpressionGroups, CrescendoStepsVelocitiesOverItsNotes)
{
    CSyncedScore score(1, 1);
    std::vector<CNoteChunk*> notes;
    for (int k = 0; k < 3; ++k)
        notes.push_back(score.AddNote(&score.Direct(), 0, 0, 2000 + k * 6000, kQuarter, 0));
    score.Midi().FlushRegenerationQueues();
    // The span data is built by hand and never placed in a measure. It only supplies the start and
    // end velocity to the group, whose notes are added one by one below.
    CCrescendoChunkData span(score.doc.NewObjectId(), 0);
    span.SetBeginValue(40);
    span.SetEndValue(100);
    CMidiCrescendo crescendo(-1);
    crescendo.SetScorePartner(&span);
    for (CNoteChunk* note : notes)
        crescendo.AddNote(note->GetMidiNote());
    score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    score.Midi().FlushRegenerationQueues();
    std::vector<CMidiNote*> played = score.Notes(score.MidiMeasure(0, 0));
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0]->GetVelocity(), 40);
    // The middle one of three evenly spaced notes gets half of the rise: 40 + 60 / 2 = 70.
    EXPECT_EQ(played[1]->GetVelocity(), 70);
    EXPECT_EQ(played[2]->GetVelocity(), 100);
    // One note takes the start velocity.
    crescendo.RemoveNote(played[0]);
    crescendo.RemoveNote(played[2]);
    // The middle note is now the only member. It drops from 70 to 40 because a single note has no
    // distance over which the velocity could rise.
    score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    score.Midi().FlushRegenerationQueues();
    EXPECT_EQ(score.Notes(score.MidiMeasure(0, 0))[1]->GetVelocity(), 40);
    // The group was given only the address of the span, a local of this test, so the link is cut
    // before the two go out of scope.
    crescendo.SetScorePartner(nullptr);
}

TEST(ExpressionGroups, VelocityAsModulationWritesTheAverageAsController1)
{
    CSyncedScore score(1, 1);
    CNoteChunk* low = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
    // The second head joins the stem of the first, so the group finds two velocities in one chunk.
    CNoteChunk* high = InsertNoteUndoable(&score.Direct(), low->GetStem(), kOwnStaffCode | (kPitchStep + 2));
    low->SetVelocity(64);
    high->SetVelocity(96);
    score.Midi().FlushRegenerationQueues();
    CMidiVelocityAsMod modulation(-1);
    modulation.SetChunk(low->GetStem());
    score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
    score.Midi().FlushRegenerationQueues();
    ASSERT_NE(modulation.GetController(), nullptr);
    EXPECT_EQ(modulation.GetController()->GetController(), 1);
    // The average of 64 and 96 is 80, scaled to the 14-bit range: 80 * 16383 / 128 = 10239.375,
    // cut to 10239.
    EXPECT_EQ(modulation.GetController()->GetValue(), 10239);
    EXPECT_EQ(modulation.GetController()->GetMeasure(), score.MidiMeasure(0, 0));
}

TEST(ExpressionGroups, EditingAndUndoingUnderMarksMatchesAFreshBuild)
{
    CSyncedScore score(1, 2);
    CEditTransaction* direct = &score.Direct();
    CNoteChunk* first = score.AddNote(direct, 0, 0, 2000, kQuarter, 0);
    CNoteChunk* second = score.AddNote(direct, 0, 0, 8000, kQuarter, 1);
    score.AddNote(direct, 1, 0, 2000, kHalf, 2);
    // Two marks on one stem make the groups work on the same note, so the result depends on their
    // order. The edit and its undo must reproduce that order, not just each group's own effect.
    SetMarks(first, {{CStemArticulations::kStaccato, 1}, {CStemArticulations::kMordent, 1}});
    SetMarks(second, {{CStemArticulations::kTurn, 1}, {CStemArticulations::kAccent, 1}});
    second->GetStem()->SetFermata(1);
    score.ExpectSameAsFresh("before");
    CEditTransaction& t = score.Transaction();
    // The pitch change goes between Begin and End of the transaction, so the single Undo below can
    // take it back. The marks were set outside it and stay in force through both steps.
    t.Begin(44164);
    first->ChangePitchUndoable(&t, kOwnStaffCode | (kPitchStep + 3), false);
    t.End();
    score.ExpectSameAsFresh("edit");
    ASSERT_EQ(score.History().Undo(), 1);
    score.ExpectSameAsFresh("undo");
}

namespace {

// A chord of heads at the steps in one column, quarter notes.
CStemChunk* AddChord(CSyncedScore& score, int staff, int32_t x, const std::vector<int>& steps, int code = kQuarter)
{
    CEditTransaction* t = &score.Direct();
    // The first step creates the stem and the remaining ones are inserted on it. The list must not
    // be empty, as its first element is read without a check.
    CNoteChunk* first = score.AddNote(t, 0, staff, x, code, steps.front());
    for (std::size_t i = 1; i < steps.size(); ++i)
        InsertNoteUndoable(t, first->GetStem(), kOwnStaffCode | (kPitchStep + steps[i]));
    return first->GetStem();
}

// Sorts by key, so index 0 is the lowest note of the chord whatever order the notes are stored in.
// It also expects each note to end at 120, so it suits only quarter chords at the start of the
// bar.
std::vector<std::pair<int, int32_t>> StartsByKey(CSyncedScore& score, int staff = 0)
{
    std::vector<std::pair<int, int32_t>> starts;
    for (const Played& p : PlayedNotes(score, 0, staff)) {
        starts.emplace_back(p.key, p.time);
        EXPECT_EQ(p.time + p.length, 120) << "key " << p.key;
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

} // namespace

TEST(ExpressionGroups, ArpeggioRollsTheChordUpOrDownAndEveryNoteEndsWhereItDid)
{
    // Kind 0 rolls from the lowest note up, the down arrow from the highest note down. The delays
    // are the same 0, 20 and 40 ticks, only handed out in the opposite order.
    for (const int kind : {0, CArpeggioChunk::kArrowDown}) {
        SCOPED_TRACE(kind);
        CSyncedScore score(1, 1);
        CStemChunk* stem = AddChord(score, 0, 2000, {-2, 0, 2}); // C E G
        CArpeggioChunk* arpeggio = CreateArpeggio(*stem->GetVerticalEvent(), score.doc.NewObjectId(), kind);
        ASSERT_NE(arpeggio, nullptr);
        arpeggio->SetLinkedProperty(64);
        // The roll takes 60 ticks, half of the quarter, shared by three notes: 60 / 3 = 20 between
        // starts. A later start must shorten the note by as much, which the helper checks.
        const auto starts = StartsByKey(score);
        ASSERT_EQ(starts.size(), 3u);
        if (kind == 0) {
            EXPECT_EQ(starts[0].second, 0);
            EXPECT_EQ(starts[1].second, 20);
            EXPECT_EQ(starts[2].second, 40);
        } else {
            EXPECT_EQ(starts[2].second, 0);
            EXPECT_EQ(starts[1].second, 20);
            EXPECT_EQ(starts[0].second, 40);
        }
        score.ExpectSameAsFresh("arpeggio");
    }
}

TEST(ExpressionGroups, AChordWithALaterNoteIsNotRolledAndAChainRollsAcrossStaves)
{
    CSyncedScore score(2, 1);
    CStemChunk* upper = AddChord(score, 0, 2000, {0, 2});
    CStemChunk* lower = AddChord(score, 1, 2000, {-4, -2});
    CArpeggioChunk* top = CreateArpeggio(*upper->GetVerticalEvent(), score.doc.NewObjectId(), 0);
    CArpeggioChunk* bottom = CreateArpeggio(*lower->GetVerticalEvent(), score.doc.NewObjectId(), 0);
    top->SetLinkedProperty(64);
    bottom->SetLinkedProperty(64);
    // Without the connection each staff would roll its two notes by itself and both would begin at
    // 0. Connected, the four notes share one roll.
    ConnectArpeggios(*top, *bottom, true);
    score.Midi().FlushRegenerationQueues();
    // Four keys in two tracks, W = 60, steps of 15: one roll over both staves.
    std::vector<int32_t> starts;
    for (int staff = 0; staff < 2; ++staff)
        for (const Played& p : PlayedNotes(score, 0, staff))
            starts.push_back(p.time);
    // Sorting mixes the staves, so the check covers the set of start times and not which note has
    // which.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 15, 30, 45}));
    score.ExpectSameAsFresh("chain");

    CSyncedScore later(1, 1);
    CStemChunk* chord = AddChord(later, 0, 2000, {0, 2});
    CArpeggioChunk* arpeggio = CreateArpeggio(*chord->GetVerticalEvent(), later.doc.NewObjectId(), 0);
    arpeggio->SetLinkedProperty(64);
    later.Midi().FlushRegenerationQueues();
    // A group stepping one note later first: the chord no longer starts together.
    CMidiNote* moved = later.Notes(later.MidiMeasure(0, 0)).back();
    // The time is changed directly on the MIDI note and Apply is then called on the group without
    // a flush between, so the group meets a chord whose notes start at 0 and 10.
    moved->SetTime(10);
    std::vector<CMidiNote*> notes = later.Notes(later.MidiMeasure(0, 0));
    auto* group = dynamic_cast<CMidiArpeggio*>(arpeggio->GetMidiPartner());
    ASSERT_NE(group, nullptr);
    group->Apply(later.MidiMeasure(0, 0));
    EXPECT_EQ(moved->GetTime(), 10);
    // A roll would have delayed one of the notes. The untouched note stays at 0 and the moved one
    // at 10, so the group left the chord as it found it.
    for (CMidiNote* note : notes)
        if (note != moved) {
            EXPECT_EQ(note->GetTime(), 0);
        }
}

TEST(OrnamentGroups, AlternatingTremoloAndGlissandoFillTheirSpans)
{
    {
        SCOPED_TRACE("alternating tremolo");
        CSyncedScore score(1, 1);
        CNoteChunk* a = score.AddNote(&score.Direct(), 0, 0, 2000, kHalf, 0);
        CNoteChunk* b = score.AddNote(&score.Direct(), 0, 0, 14000, kHalf, 2);
        // The two halves as written (a score tremolo would also halve what they sound).
        class CFixedAltTremolo : public CMidiAltTremolo {
        public:
            explicit CFixedAltTremolo(int strokes) : CMidiAltTremolo(-1), m_strokes(strokes) {}
            bool GetStrokes(int& strokes) const override
            {
                strokes = m_strokes;
                return true;
            }
            int m_strokes;
        };
        score.Midi().FlushRegenerationQueues();
        CFixedAltTremolo tremolo(3);
        tremolo.AddNote(a->GetMidiNote());
        tremolo.AddNote(b->GetMidiNote());
        score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
        const std::vector<Played> played = PlayedNotes(score);
        // Two halves make 480 ticks. Three strokes give 8 slots for each quarter, so 4 * 8 = 32
        // slots of 15 ticks, with 10 of them sounding. The keys alternate over the whole span, not
        // only within each half.
        ASSERT_EQ(played.size(), 32u);
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].time, static_cast<int32_t>(15 * i));
            EXPECT_EQ(played[i].length, 10);
            EXPECT_EQ(played[i].key, i % 2 == 0 ? 67 : 71);
        }
        EXPECT_EQ(played.back().time, 465);
        // A file's stroke count of 200 counts as 4: slots of 7.5 ticks.
        tremolo.m_strokes = 200;
        score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
        const std::vector<Played> fine = PlayedNotes(score);
        ASSERT_EQ(fine.size(), 64u);
        for (const Played& p : fine)
            EXPECT_GE(p.length, 1);
        // Takes the notes out of the group while the score that holds them still exists.
        tremolo.RemoveAllNotes();
    }
    {
        SCOPED_TRACE("glissando");
        CSyncedScore score(1, 1);
        // Four steps below the step for key 67 gives key 60, which leaves exactly six semitones
        // between the two ends, 61 to 66.
        CNoteChunk* a = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, -4); // C 60
        score.Midi().FlushRegenerationQueues();
        CMidiNote* start = a->GetMidiNote();
        ASSERT_EQ(start->GetKey(), 60);
        // An end note of key 67 100 ticks later, given directly.
        class CFixedGlissando : public CMidiGlissando {
        public:
            CFixedGlissando(CMidiNote* a, CMidiNote* b) : CMidiGlissando(-1), m_a(a), m_b(b) {}
            bool GetEnds(CMidiNote*& s, CMidiNote*& e, bool& chained) const override
            {
                s = m_a;
                e = m_b;
                chained = false;
                return true;
            }
            CMidiNote* m_a;
            CMidiNote* m_b;
        };
        auto end = std::make_unique<CMidiNote>(score.doc.NewObjectId(), 67, 100, 100, 20);
        // The note is moved into the measure, so from here on it is reached through the returned
        // pointer and the local owner must not be used. The cast is valid because the added event
        // is the CMidiNote made just above.
        CMidiNote* b = static_cast<CMidiNote*>(score.MidiMeasure(0, 0)->AddEvent(std::move(end)));
        CFixedGlissando glissando(start, b);
        glissando.AddNote(start);
        glissando.AddNote(b);
        score.MidiMeasure(0, 0)->UpdateNoteGroups(true);
        score.Midi().FlushRegenerationQueues();
        std::vector<Played> played;
        for (CMidiNote* note : score.Notes(score.MidiMeasure(0, 0)))
            played.push_back({note->GetTime(), note->GetDuration(), note->GetKey()});
        // The start note, six notes in between and the end note. The start note itself is cut to
        // 15 ticks to make room.
        ASSERT_EQ(played.size(), 8u);
        EXPECT_EQ(played[0].key, 60);
        EXPECT_EQ(played[0].length, 15);
        // Seven slots over 100 ticks are 14.29 each. The starts follow 15 + k * 100 / 7, rounded
        // to the nearest tick: for k = 2 that is 43.57, so 44, and for k = 5 it is 86.43, so 86.
        const int32_t starts[] = {15, 29, 44, 58, 72, 86};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(played[1 + k].key, 61 + k);
            EXPECT_EQ(played[1 + k].time, starts[k]);
        }
        // The last inserted note starts at 86 and lasts 15, so it reaches one tick past the end
        // note's start at 100.
        EXPECT_EQ(played[6].time + played[6].length, 101);
        glissando.RemoveAllNotes();
    }
}

// Two beamed eighths share 120 ticks as 80 and 40 in place of 60 and 60. A third eighth has no
// partner and keeps its 60 ticks at its straight start of 120.
TEST(PerformanceStyles, SwingPlaysBeamedEighthPairsLongShort)
{
    struct Case {
        const char* name;
        int count;
        bool tuplet;
        std::vector<std::pair<int32_t, int32_t>> wanted;
    };
    const Case cases[] = {
        {"pair", 2, false, {{0, 80}, {80, 40}}},
        {"three", 3, false, {{0, 80}, {80, 40}, {120, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncedScore score(1, 1);
        CEditTransaction* t = &score.Direct();
        CBeamChunkData* beam = CreateBeamDataUndoable(t, score.Staff(0));
        for (int k = 0; k < c.count; ++k) {
            CNoteChunk* note = score.AddNote(t, 0, 0, 2000 + 3000 * k, 5, 0);
            // Eighths swing only under a common beam, so each stem is tied to the same beam data
            // before the style is applied.
            beam->AssociateUndoable(t, note->GetStem());
        }
        score.doc.SetPrefBool(8322, true);
        // Setting the preference does not add the style by itself in this test. This call brings
        // the styles in line with it, both when it goes on and when it goes off.
        ApplyPlaybackStyles(&score.Midi());
        std::vector<Played> played = PlayedNotes(score);
        ASSERT_EQ(played.size(), c.wanted.size());
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].time, c.wanted[i].first) << i;
            EXPECT_EQ(played[i].length, c.wanted[i].second) << i;
        }
        score.ExpectSameAsFresh("swing kept");
        CMidiPart* part = score.Midi().GetPart(0);
        score.doc.SetPrefBool(8322, false);
        ApplyPlaybackStyles(&score.Midi());
        // The style is looked up in the score, in the part and in each track, because one left at
        // a lower level could go on swinging after the preference is off.
        EXPECT_EQ(score.Midi().GetStyles().FindStyle(CMidiStyle::kKindSwing), nullptr);
        EXPECT_EQ(part->GetStyles().FindStyle(CMidiStyle::kKindSwing), nullptr);
        for (int tr = 0; tr < part->GetTrackCount(); ++tr)
            EXPECT_EQ(part->GetTrack(tr)->GetStyles().FindStyle(CMidiStyle::kKindSwing), nullptr);
        played = PlayedNotes(score);
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].time, static_cast<int32_t>(60 * i));
            EXPECT_EQ(played[i].length, 60);
        }
    }
}

TEST(PerformanceStyles, TiedOrUnbeamedEighthsNeverSwing)
{
    CSyncedScore score(1, 1);
    CEditTransaction* t = &score.Direct();
    // Two unbeamed eighths.
    score.AddNote(t, 0, 0, 2000, 5, 0);
    score.AddNote(t, 0, 0, 5000, 5, 0);
    // The style is added directly here, without the preference. With a beam the two notes would be
    // 80 and 40 long, without one both stay at 60.
    score.Midi().AddStyle(new CStyleSwing());
    for (const Played& p : PlayedNotes(score))
        EXPECT_EQ(p.length, 60);
}

TEST(PerformanceStyles, RandomizerWithoutRangesChangesNothingAndASeedRepeats)
{
    CSyncedScore score(1, 2);
    for (int k = 0; k < 4; ++k) {
        score.AddNote(&score.Direct(), 0, 0, 2000 + 6000 * k, kQuarter, k);
        score.AddNote(&score.Direct(), 1, 0, 2000 + 6000 * k, kQuarter, -k);
    }
    score.Midi().FlushRegenerationQueues();
    const std::string plain = Dump(score.Midi());
    // With both ranges at 0 the style is present but has nothing to shift, so the dump must match
    // the one taken before it was added.
    auto* still = new CMidiRandomStyle(0, 0);
    score.Midi().AddStyle(still);
    EXPECT_EQ(Dump(score.Midi()), plain);
    score.Midi().RemoveStyle(CMidiStyle::kKindRandomizer);

    auto* random = new CMidiRandomStyle(40, 50);
    score.Midi().AddStyle(random);
    // The seed is set right before each refresh, since drawing random numbers moves the generator
    // on. An equal second dump also shows that a refresh starts from the written notes and does
    // not add new offsets to the old ones.
    random->Seed(7);
    score.Midi().RefreshStyles();
    const std::string first = Dump(score.Midi());
    random->Seed(7);
    score.Midi().RefreshStyles();
    EXPECT_EQ(Dump(score.Midi()), first);
    // Guards against a style that changes nothing, which would also give two equal dumps.
    EXPECT_NE(first, plain);
    // Every note stays in its bar.
    for (int b = 0; b < 2; ++b)
        for (CMidiNote* note : score.Notes(score.MidiMeasure(b, 0))) {
            EXPECT_GE(note->GetTime(), 0);
            EXPECT_LT(note->GetTime(), score.MidiMeasure(b, 0)->GetBarLength());
        }
    score.Midi().RemoveStyle(CMidiStyle::kKindRandomizer);
    // Taking the style away must bring back the exact dump from before, so the random offsets may
    // not be left in the notes.
    EXPECT_EQ(Dump(score.Midi()), plain);
}

TEST(ExpressionGroups, SpanningSymbolsOfTheScorePlayAndSurviveAnEditAndItsUndo)
{
    CSyncedScore score(1, 1);
    CEditTransaction* t = &score.Direct();
    const std::vector<CNoteChunk*> notes = FourQuarters(score, t);
    CMeasure& measure = *score.Measure(0, 0);
    // Legato 25 % over the first three: 150, 150, and the last up to the latest end.
    CSlurChunkData* slur = CSlurChunkData::CreateSlurUndoable(t, measure, 1500, measure, 14500);
    ASSERT_NE(slur, nullptr);
    slur->RebuildMeasureChunks();
    // The range from x = 1500 to 14500 takes in the notes at 2000, 8000 and 14000 but not the one
    // at 20000. The covered stems are checked first, as the lengths below depend on them.
    ASSERT_EQ(slur->GetCoveredStems().size(), 3u);
    slur->SetExtend(25, true);
    std::vector<Played> played = PlayedNotes(score);
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played[0].length, 150);
    EXPECT_EQ(played[1].length, 150);
    // The third note starts at 240 and would reach 390 with its 25 percent. It stops at 360, the
    // latest written end under the slur, so it keeps 120 ticks.
    EXPECT_EQ(played[2].length, 120);
    EXPECT_EQ(played[3].length, 120);
    // The percentage stays at 25 and only the switch goes off, so the lengths must return to the
    // written ones.
    slur->SetExtend(25, false);
    EXPECT_EQ(PlayedNotes(score)[0].length, 120);

    // A hairpin from 40 to 100 over the first three notes.
    CHairpinChunkData* hairpin = CHairpinChunkData::CreateHairpinUndoable(t, measure, 1500, measure, 14500, 0);
    ASSERT_NE(hairpin, nullptr);
    hairpin->RecordVelocityUndoable(nullptr, 40, 100);
    hairpin->RebuildMeasureChunks();
    ASSERT_EQ(hairpin->GetCoveredStems().size(), 3u);
    score.Midi().FlushRegenerationQueues();
    std::vector<CMidiNote*> twins = score.Notes(score.MidiMeasure(0, 0));
    EXPECT_EQ(twins[0]->GetVelocity(), 40);
    EXPECT_EQ(twins[1]->GetVelocity(), 70);
    EXPECT_EQ(twins[2]->GetVelocity(), 100);

    // A trill on the last note: eight notes of 15.
    CTrillChunkData* trill = CTrillChunkData::CreateTrillUndoable(t, measure, 19500, measure, 23000);
    ASSERT_NE(trill, nullptr);
    trill->SetValue(8);
    trill->RebuildMeasureChunks();
    // The range from 19500 to 23000 takes in only the last note, at 20000.
    ASSERT_EQ(trill->GetCoveredStems().size(), 1u);
    // Three notes as written and eight of the trill make 11.
    EXPECT_EQ(PlayedNotes(score).size(), 11u);
    score.ExpectSameAsFresh("spans");

    CEditTransaction& edit = score.Transaction();
    edit.Begin(44164);
    // The second note lies under the slur and the hairpin and the fourth carries the trill, so one
    // edit makes all three groups run again on changed notes.
    notes[1]->ChangePitchUndoable(&edit, kOwnStaffCode | (kPitchStep + 5), false);
    notes[3]->ChangePitchUndoable(&edit, kOwnStaffCode | (kPitchStep + 6), false);
    edit.End();
    score.ExpectSameAsFresh("edit");
    ASSERT_EQ(score.History().Undo(), 1);
    score.ExpectSameAsFresh("undo");
    EXPECT_EQ(PlayedNotes(score).size(), 11u);
}

TEST(PerformanceStyles, TripletEighthsNeverSwing)
{
    CSyncedScore score(1, 1);
    CEditTransaction* t = &score.Direct();
    CBeamChunkData* beam = CreateBeamDataUndoable(t, score.Staff(0));
    for (int k = 0; k < 3; ++k)
        beam->AssociateUndoable(t, score.AddNote(t, 0, 0, 2000 + 3000 * k, 5, 0)->GetStem());
    // The range from 1500 to 9000 covers the three eighths at x = 2000, 5000 and 8000.
    CTupletChunkData* tuplet = CreateTupletUndoable(t, score.Measure(0, 0), 1500, score.Measure(0, 0), 9000);
    ASSERT_NE(tuplet, nullptr);
    for (CStemChunk* stem : beam->GetStems())
        stem->JoinTuplet(tuplet);
    // The durations are computed again once all stems have joined the tuplet, so the straight
    // reading below already has the triplet lengths.
    score.Measure(0, 0)->RecomputeDurations(false);
    score.Midi().FlushRegenerationQueues();
    // Read before the style is added and used as the expected result. If the beam were taken for
    // an ordinary pair, the first two notes would differ.
    const std::vector<Played> straight = PlayedNotes(score);
    score.Midi().AddStyle(new CStyleSwing());
    const std::vector<Played> swung = PlayedNotes(score);
    ASSERT_EQ(swung.size(), straight.size());
    for (std::size_t i = 0; i < swung.size(); ++i) {
        EXPECT_EQ(swung[i].time, straight[i].time);
        EXPECT_EQ(swung[i].length, straight[i].length);
    }
}

TEST(ExpressionGroups, TheVelocityAsModulationSettingMakesAndRemovesTheGroup)
{
    CSyncedScore score(1, 1);
    IPropertiesOwner settings;
    settings.BeginSettingSet(false);
    settings.DefineBool(1825, false, true);
    score.doc.SetApplicationSettings(&settings);
    CNoteChunk* note = score.AddNote(&score.Direct(), 0, 0, 2000, kQuarter, 0);
    note->SetVelocity(64);
    score.Midi().FlushRegenerationQueues();
    // Reads the values anew on each call, so the same check serves before and after the setting
    // changes. Only controller number 1 counts.
    const auto controllers = [&score] {
        std::vector<int32_t> values;
        CMidiMeasure* measure = score.MidiMeasure(0, 0);
        for (int e = 0; e < measure->GetEventCount(); ++e)
            if (auto* control = dynamic_cast<CMidiControlEvent*>(measure->GetEvent(e)))
                if (control->GetController() == 1)
                    values.push_back(control->GetValue());
        return values;
    };
    // The single note is its own average: 64 * 16383 / 128 = 8191.5, cut to 8191.
    EXPECT_EQ(controllers(), std::vector<int32_t>{64 * 16383 / 128});
    score.ExpectSameAsFresh("modulation");
    settings.SetSettingBool(1825, false);
    // The stem is asked to look at the setting again, and the flush then carries the change into
    // the MIDI measure.
    note->GetStem()->UpdateVelocityModifier();
    score.Midi().FlushRegenerationQueues();
    EXPECT_TRUE(controllers().empty());
    // The settings object is declared after the score and so is destroyed before it. The document
    // must let go of the pointer while the object still exists.
    score.doc.SetApplicationSettings(nullptr);
}

// A value changed after the twin exists regenerates at once: no one flushes the queue.
TEST(ExpressionGroups, ChangingASpansValuesChangesPlaybackAtOnce)
{
    CSyncedScore score(1, 1);
    CEditTransaction* t = &score.Direct();
    FourQuarters(score, t);
    CMeasure& measure = *score.Measure(0, 0);
    CHairpinChunkData* hairpin = CHairpinChunkData::CreateHairpinUndoable(t, measure, 1500, measure, 14500, 0);
    ASSERT_NE(hairpin, nullptr);
    hairpin->RecordVelocityUndoable(nullptr, 40, 100);
    hairpin->RebuildMeasureChunks();
    CAccelerandoChunkData* accelerando =
        CAccelerandoChunkData::CreateAccelerandoUndoable(t, measure, 1500, measure, 24000, 3);
    ASSERT_NE(accelerando, nullptr);
    accelerando->RecordBeginEndUndoable(nullptr, 100, 150);
    accelerando->RebuildMeasureChunks();
    score.Midi().FlushRegenerationQueues();
    // Reads the notes without flushing, unlike PlayedNotes. A flush in here would hide a change
    // that was still waiting in the queue.
    const auto velocities = [&] {
        std::vector<int> out;
        for (CMidiNote* note : score.Notes(score.MidiMeasure(0, 0)))
            out.push_back(note->GetVelocity());
        return out;
    };
    // Starts from 0 and takes the highest tempo in the bar. The default of 120 is among the
    // events, so a slowing span gives 120 and only a quickening one gives more.
    const auto fastest = [&] {
        int bpm = 0;
        CMidiMeasure* base = score.MidiMeasure(0, 0)->GetSystem()->GetMeasure(0);
        for (int e = 0; e < base->GetEventCount(); ++e)
            if (auto* tempo = dynamic_cast<CMidiTempo*>(base->GetEvent(e)))
                bpm = std::max(bpm, tempo->GetBeatsPerMinute());
        return bpm;
    };
    ASSERT_EQ(velocities().size(), 4u);
    EXPECT_EQ(velocities()[0], 40);
    EXPECT_EQ(velocities()[2], 100);
    const int fastestBefore = fastest();
    EXPECT_GT(fastestBefore, 120);

    CEditTransaction& edit = score.Transaction();
    edit.Begin(44164);
    hairpin->RecordVelocityUndoable(&edit, 20, 60);
    // An end value of 50 percent turns the quickening into a slowing, so any tempo above 120 that
    // is still found must come from the old values.
    accelerando->RecordBeginEndUndoable(&edit, 100, 50);
    edit.End();
    EXPECT_EQ(velocities()[0], 20);
    // Halfway between 20 and 60. The middle note shows that the whole rise was computed again and
    // not only its ends.
    EXPECT_EQ(velocities()[1], 40);
    EXPECT_EQ(velocities()[2], 60);
    EXPECT_LE(fastest(), 120);
    score.ExpectSameAsFresh("changed values");
    // Both changes were recorded in one transaction, so a single Undo restores the velocities and
    // the tempo. The checks after it again read without a flush.
    ASSERT_EQ(score.History().Undo(), 1);
    EXPECT_EQ(velocities()[0], 40);
    EXPECT_EQ(velocities()[2], 100);
    EXPECT_EQ(fastest(), fastestBefore);
}
