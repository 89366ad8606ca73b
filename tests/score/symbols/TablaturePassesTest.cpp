// The tablature passes: fingering of a column, durations from spacing, the
// rhythm taken from the notation staff above, the part's linking pass and
// the conversion of a column for a staff kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "score/TabDurationFitter.h"
#include "score/TabFingering.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/TablatureFixture.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"

namespace tablature_passes_test {

namespace {

// Each test builds a small grid, runs one tablature pass over it and compares the strings, frets,
// duration codes, beams or tuplets it leaves. Fingering is reached directly with a given hand
// position, or through a column that takes the hand from the column before it. Durations come from
// the spacing when a measure is formatted, or from a notation staff whose pitches match. The
// linking pass chooses between these two sources. Where an edit runs inside a recorded action, one
// undo must bring back the exact bytes from before.
constexpr int kQuarter = 4;
constexpr int kEighth = 5;

// The pairs are sorted by string and then fret, so a comparison doesn't depend on the order in
// which the stem stores its notes.
std::vector<std::pair<int, int>> StringsAndFrets(const CTabulatureStemChunk& stem)
{
    std::vector<std::pair<int, int>> result;
    for (const auto& note : stem.GetNotes())
        result.emplace_back(note->GetString(), note->GetFret());
    std::sort(result.begin(), result.end());
    return result;
}

// ------------------------------------------------------------ fingering

TEST(TabFingering, ChoosesTheCheapestOrderKeepingAssignment)
{
    using Pairs = std::vector<std::pair<int, int>>;
    // Several placed notes may share one string; the pass has to spread them. The expected pairs
    // stand in sorted order, as StringsAndFrets returns them.
    struct Case {
        const char* name;
        int lines;
        int hand;
        std::vector<std::pair<int, int>> notes; // string, fret as placed
        Pairs expected;
    };
    // The six open keys are 52, 57, 62, 67, 71 and 76. In the second case the key is 67 + 16 = 83:
    // string 5 fret 7 costs 0 for the move, 7 for the fret and 7 as the lowest fret, 14 in all,
    // while string 4 fret 12 costs 5 + 12 + 12 = 29. In the eight-line case strings 6 and 7 both
    // give fret 5, so their prices are equal and the lower index wins.
    const Case cases[] = {
        {"an open string beats fret 5 on the string below", 6, 0, {{2, 5}}, {{3, 0}}},
        {"fret 7 near the hand beats fret 12", 6, 7, {{3, 16}}, {{5, 7}}},
        {"frets beyond the limits still get the cheapest strings", 6, 0, {{5, 24}, {5, 25}}, {{3, 33}, {4, 30}}},
        {"equal prices: the first string", 8, 0, {{7, 5}}, {{6, 5}}},
        {"a chord spread over three strings", 6, 0, {{0, 3}, {0, 7}, {0, 10}}, {{0, 3}, {1, 2}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTablatureFixture grid;
        grid.MakeTablature(0, c.lines);
        CTabulatureStemChunk* stem = grid.TabChord(grid.Measure(0, 0), 4000, 0, kQuarter, {});
        for (const auto& [string, fret] : c.notes) {
            CTabulatureNoteChunk* note = stem->CreateNote(grid.doc.NewObjectId());
            note->SetParam(CTabulatureNoteChunk::kParamString, string);
            note->SetParam(CTabulatureNoteChunk::kParamFret, fret);
        }
        // The hand position is passed in here, so the cases need no earlier column to set it.
        CTabFingering().Run(nullptr, *stem->GetVerticalEvent(), c.hand);
        EXPECT_EQ(StringsAndFrets(*stem), c.expected);
    }
}

// A candidate has one entry for each string, holding the note placed there and its fret. The price
// adds up the distance from the hand, the fret itself, the penalties and the lowest fret, so each
// expected sum is written out term by term.
TEST(TabFingering, PriceOfACandidate)
{
    CTabulatureNoteChunk a(1), b(2);
    CTabFingering::Candidate candidate(6);
    candidate[0] = {&a, 3};
    candidate[4] = {&b, 9};
    // |0-3|+3 + |0-9|+9, span 6 > 3: 600, lowest 3.
    EXPECT_EQ(CTabFingering::Score(candidate, 0), 6 + 18 + 600 + 3);
    candidate[4] = {&b, 6};
    EXPECT_EQ(CTabFingering::Score(candidate, 0), 6 + 12 + 3) << "a span of 3 costs nothing";
    candidate[0] = {&a, -1};
    candidate[4] = {&b, 0};
    // A negative fret: 10000 and |h - v| + v, and it is the lowest; an open string sets none.
    EXPECT_EQ(CTabFingering::Score(candidate, 2), 10000 + 3 - 1 + 2 - 1);
    candidate[0] = {&a, 13};
    // Clearing string 4 leaves fret 13 alone: 13 to move, 13 for the fret, 13 as the lowest, and
    // 1000 for passing the limit of its string.
    candidate[4] = {};
    EXPECT_EQ(CTabFingering::Score(candidate, 0), 1000 + 26 + 13) << "string 0 ends at fret 12";
    EXPECT_EQ(CTabFingering::StringLimit(2), 14);
    EXPECT_EQ(CTabFingering::StringLimit(3), 24);
}

// Six strings can hold six notes, so one of the seven must go. The first six keys are exactly the
// open strings; the seventh, 52 + 28 = 80, is the one left over.
TEST(TabFingering, SurplusNotesGoAndEveryChangeUndoes)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    // Seven notes: the open strings and one more above them.
    CTabulatureStemChunk* stem =
        grid.TabChord(grid.Measure(0, 0), 4000, 0, kQuarter, {{0, 0}, {0, 5}, {0, 10}, {0, 15}, {0, 19}, {0, 24}, {0, 28}});
    ASSERT_EQ(stem->GetNoteCount(), 7);
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) { stem->GetVerticalEvent()->AssignTabFingering(t); });
    ASSERT_EQ(stem->GetNoteCount(), 6);
    EXPECT_EQ(StringsAndFrets(*stem), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
    // Act puts the whole fingering into one action, so a single undo has to restore moved notes
    // and the deleted one together.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before) << "frets (5), strings (6) and the deleted note come back";
    ASSERT_EQ(grid.History().Redo(), 1);
    EXPECT_EQ(stem->GetNoteCount(), 6);
}

// The lowest fret of the earlier chord, 7, becomes the hand position. Both fingerings then cost
// 15: fret 1 costs 6 + 1, the other note costs 7 + 0 when open or 3 + 4 at fret 4, and the lowest
// fret adds 1. The tie goes to the lower string, 3. With the hand at 0 the open string wins by 3
// against 11.
TEST(TabFingering, HandPositionComesFromThePreviousColumn)
{
    using Pairs = std::vector<std::pair<int, int>>;
    // Keys 53 and 71: with the hand at 0 the open string 4, with the hand at 7 string 3 fret 4.
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CMeasure* measure = grid.Measure(0, 0);
    grid.TabChord(measure, 2000, 0, kQuarter, {{3, 7}, {2, 9}});
    CTabulatureStemChunk* stem = grid.TabChord(measure, 9000, 0, kQuarter, {{0, 1}, {4, 0}});
    stem->GetVerticalEvent()->AssignTabFingering(nullptr);
    EXPECT_EQ(StringsAndFrets(*stem), (Pairs{{0, 1}, {3, 4}}));

    // The same two keys start from the other fingering, so an unchanged result can't pass for a
    // correct one.
    CTablatureFixture alone;
    alone.MakeTablature(0, 6);
    CTabulatureStemChunk* first = alone.TabChord(alone.Measure(0, 0), 9000, 0, kQuarter, {{0, 1}, {3, 4}});
    first->GetVerticalEvent()->AssignTabFingering(nullptr);
    EXPECT_EQ(StringsAndFrets(*first), (Pairs{{0, 1}, {4, 0}})) << "no previous column: the hand at 0";

    // A previous hand above 24 counts as 0.
    CTablatureFixture high;
    // A hand taken as 30 would price both fingerings at 61 and the tie would go to string 3.
    // Ending on the open string 4 therefore shows that the hand was counted as 0.
    high.MakeTablature(0, 6);
    high.TabChord(high.Measure(0, 0), 2000, 0, kQuarter, {{5, 30}});
    CTabulatureStemChunk* after = high.TabChord(high.Measure(0, 0), 9000, 0, kQuarter, {{0, 1}, {3, 4}});
    after->GetVerticalEvent()->AssignTabFingering(nullptr);
    EXPECT_EQ(StringsAndFrets(*after), (Pairs{{0, 1}, {4, 0}}));
}

// The line count is stored data and may hold any value, so the search must limit the strings it
// tries by itself instead of relying on the staff.
TEST(TabFingering, DamagedLineCountsAndEmptyColumnsEndUnchangedOrBounded)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* rests = grid.AddColumn(measure, 2000);
    grid.AddRest(rests, 0, kQuarter);
    const std::vector<uint8_t> before = grid.Bytes();
    rests->AssignTabFingering(nullptr);
    EXPECT_EQ(grid.Bytes(), before) << "a column without tablature notes stays";

    // Twenty notes on a staff whose stored line count is huge: 32 strings at most.
    CTabulatureStemChunk* stem = grid.TabChord(measure, 9000, 0, kQuarter, {});
    for (int i = 0; i < 20; ++i) {
        CTabulatureNoteChunk* note = stem->CreateNote(grid.doc.NewObjectId());
        note->SetParam(CTabulatureNoteChunk::kParamFret, 3 * i);
    }
    // The stem is kept between rounds, so each count works on the notes the round before it left.
    // That is why only an upper bound of 20 is checked.
    for (const int32_t lines : {0x7FFFFFFF, -5, 0}) {
        SCOPED_TRACE(lines);
        measure->SetLineCount(lines);
        stem->GetVerticalEvent()->AssignTabFingering(nullptr);
        EXPECT_LE(stem->GetNoteCount(), 20);
        for (const auto& note : stem->GetNotes())
            EXPECT_LT(note->GetString(), 32);
    }
}

// ------------------------------------------------------------ durations from spacing

TEST(TabDurationFitter, EqualQuartersOfA44BarBecomeQuarters)
{
    CTablatureFixture grid(2, 1);
    grid.MakeTablature(1, 6);
    grid.System(0)->SetTimeSignatureUndoable(nullptr, 4, 4);
    CMeasure* measure = grid.Measure(0, 1);
    const int32_t base = 2000;
    // A measure's positions end at 0x8000, so a quarter is (32768 - 2000) / 4 = 7692 units. The
    // last column at 25076 then has the same distance to the end as the others have to their
    // neighbours.
    const int32_t quarter = (0x8000 - base) / 4;
    // The stems start with code 7, so a quarter at the end can only come from the fitting done by
    // Format.
    std::vector<CTabulatureStemChunk*> stems;
    for (int i = 0; i < 4; ++i)
        stems.push_back(grid.TabChord(measure, base + i * quarter, 0, 7, {{0, i}}));
    measure->Format();
    for (CTabulatureStemChunk* stem : stems) {
        EXPECT_EQ(stem->GetDurationCode(), kQuarter);
        EXPECT_EQ(stem->GetDots(), 0);
    }
}

// The columns stand one unit apart, a span too short for any value, and must fall to code 9
// instead of getting no value.
TEST(TabDurationFitter, SpansShorterThanEveryValueGetTheShortest)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CMeasure* measure = grid.Measure(0, 0);
    std::vector<CTabulatureStemChunk*> stems;
    for (int i = 0; i < 5; ++i)
        stems.push_back(grid.TabChord(measure, 1000 + i, 0, kQuarter, {{0, i}}));
    measure->Format();
    // The last stem is left out because its span runs to the end of the measure and is long.
    for (std::size_t i = 0; i + 1 < stems.size(); ++i)
        EXPECT_EQ(stems[i]->GetDurationCode(), 9) << i;
}

// The tally runs over the measures of one system and takes the most frequent length. Lengths are
// in units where a whole note is 0x2A000, so the half rest on the third staff gives 0x15000.
TEST(TabDurationFitter, PrevailingBarLengthTalliesNoZeroLengths)
{
    // Two measures shorter than a sixteenth round to 0; without the mend 0
    // would win the tally and every percentage would be infinite.
    CTablatureFixture grid(4, 1);
    grid.MakeTablature(3, 6);
    grid.AddRest(grid.AddColumn(grid.Measure(0, 0), 2000), 0, 9);
    grid.AddRest(grid.AddColumn(grid.Measure(0, 1), 2000), 0, 9);
    grid.AddRest(grid.AddColumn(grid.Measure(0, 2), 2000), 0, 3);
    grid.Manager().RecomputeMeasures();
    // The short measures do have a duration; they become 0 only when rounded for the tally, which
    // is the case wanted here.
    ASSERT_GT(grid.Measure(0, 0)->GetDuration(), 0);
    EXPECT_EQ(CTabDurationFitter::GetPrevailingBarLength(*grid.System(0)), 0x15000);

    // A time signature of no length is not tallied either; with nothing left a whole note.
    CTablatureFixture empty(2, 1);
    empty.MakeTablature(1, 6);
    CTimeSignatureChunk* signature = empty.System(0)->SetTimeSignatureUndoable(nullptr, 4, 4);
    ASSERT_NE(signature, nullptr);
    // This leaves a time signature that is present but has length 0, which the next assertion
    // confirms before the fallback is tested.
    signature->SetTime(1, 0x40000000, true);
    ASSERT_EQ(signature->GetTimeSignatureLength(), 0);
    EXPECT_EQ(CTabDurationFitter::GetPrevailingBarLength(*empty.System(0)), 0x2A000);
    CTabulatureStemChunk* stem = empty.TabChord(empty.Measure(0, 1), 3000, 0, kQuarter, {{0, 1}});
    empty.Measure(0, 1)->Format();
    EXPECT_EQ(stem->GetDurationCode(), 2) << "the whole bar from its only event";

    // Equal counts: the length entered first.
    CTablatureFixture tie(3, 1);
    // A half and a quarter are counted once each, so the result depends only on which measure is
    // visited first.
    tie.MakeTablature(2, 6);
    tie.AddRest(tie.AddColumn(tie.Measure(0, 0), 2000), 0, 3);
    tie.AddRest(tie.AddColumn(tie.Measure(0, 1), 2000), 0, kQuarter);
    tie.Manager().RecomputeMeasures();
    EXPECT_EQ(CTabDurationFitter::GetPrevailingBarLength(*tie.System(0)), 0x15000);
}

// ------------------------------------------------------------ rhythm from notation

class TabRhythm : public ::testing::Test {
protected:
    // Staff 0 carries the notation and staff 1 the tablature below it. Two systems give each staff
    // two measures, which the transfer needs in order to judge how many of them match.
    TabRhythm() : grid(2, 2) { grid.MakeTablature(1, 6); }

    // A notation stem with one head at the step, in a new column at x.
    CStemChunk* Notation(int system, int32_t x, int code, int32_t step, int dots = 0)
    {
        // Column, stem, head and dots go into one action; the stem pointer is carried out of the
        // lambda through this variable.
        CStemChunk* stem = nullptr;
        grid.Act([&](CEditTransaction* t) {
            CVerticalEventChunk* column = grid.AddColumn(grid.Measure(system, 0), x);
            stem = GetOrInsertVoiceStem(t, column, 0, code);
            InsertNoteUndoable(t, stem, kOwnStaffCode | step);
            stem->ChangeDotsUndoable(t, dots, false);
        });
        return stem;
    }

    // A tablature stem playing the notation stem's pitch (fret from string 0).
    CTabulatureStemChunk* Tab(int system, int32_t x, const CStemChunk* like, int transpose = 0)
    {
        // The fret is the wanted key minus the open key of string 0, so the tablature sounds the
        // same pitch wherever it would be played by hand. A transpose of 1 gives another pitch
        // class and so an event without a partner. The stem starts as a quarter, which makes a
        // transferred value visible.
        const int pitch = like->GetFirstNote()->GetMidiPitch(false) + transpose;
        const int fret = pitch - grid.Measure(system, 1)->GetStringPitch(0, 0);
        return grid.TabChord(grid.Measure(system, 1), x, 0, kQuarter, {{0, fret}});
    }

    CTablatureFixture grid;
};

// Only the first two notes of each measure are beamed, and the third is a dotted quarter, so the
// test sees codes, dots and beam membership carried over separately.
TEST_F(TabRhythm, BeamedEighthsAndAQuarterGiveTheirValuesAndOneNewBeam)
{
    std::vector<CTabulatureStemChunk*> tabs;
    for (int system = 0; system < 2; ++system) {
        CStemChunk* a = Notation(system, 4000, kEighth, 0x8002);
        CStemChunk* b = Notation(system, 8000, kEighth, 0x8004, 0);
        CStemChunk* c = Notation(system, 16000, kQuarter, 0x8006, 1);
        CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, grid.Staff(0));
        beam->AssociateUndoable(nullptr, a);
        beam->AssociateUndoable(nullptr, b);
        for (const auto& [x, stem] : {std::pair{4000, a}, {8000, b}, {16000, c}})
            tabs.push_back(Tab(system, x, stem));
    }
    EXPECT_TRUE(CTabRhythmTransfer().Transfer(*grid.Staff(1), *grid.Staff(0)));
    for (int system = 0; system < 2; ++system) {
        // Three stems were added for each system in order, so the stems of a system start at index
        // 3 * system.
        CTabulatureStemChunk* const* t = &tabs[static_cast<std::size_t>(3 * system)];
        EXPECT_EQ(t[0]->GetDurationCode(), kEighth);
        EXPECT_EQ(t[1]->GetDurationCode(), kEighth);
        EXPECT_EQ(t[2]->GetDurationCode(), kQuarter);
        EXPECT_EQ(t[2]->GetDots(), 1);
        ASSERT_NE(t[0]->GetBeam(), nullptr);
        EXPECT_EQ(t[0]->GetBeam(), t[1]->GetBeam());
        EXPECT_EQ(t[2]->GetBeam(), nullptr);
    }
    EXPECT_NE(tabs[0]->GetBeam(), tabs[3]->GetBeam()) << "one beam for each notation beam";
}

// Both measures hold the same three eighths, but only the first has a triplet. Exactly one copy on
// the tablature staff shows that the second measure gets none.
TEST_F(TabRhythm, ATripletGivesOneTupletOverItsThreeTablatureStems)
{
    std::vector<CStemChunk*> notes;
    std::vector<CTabulatureStemChunk*> tabs;
    for (int system = 0; system < 2; ++system)
        for (int i = 0; i < 3; ++i) {
            const int32_t x = 4000 + 6000 * i;
            notes.push_back(Notation(system, x, kEighth, 0x8002 + i));
            tabs.push_back(Tab(system, x, notes.back()));
        }
    // The columns stand at 4000, 10000 and 16000; the range reaches one unit past the outer ones
    // so that both are inside.
    CTupletChunkData* triplet = CreateTupletUndoable(nullptr, grid.Measure(0, 0), 3999, grid.Measure(0, 0), 16001);
    ASSERT_NE(triplet, nullptr);
    // The member count is read only after this update, on the notation staff here and on the
    // tablature staff after the transfer.
    grid.Staff(0)->UpdateLongChunkData();
    ASSERT_EQ(triplet->GetMemberCount(), 3);
    EXPECT_TRUE(CTabRhythmTransfer().Transfer(*grid.Staff(1), *grid.Staff(0)));
    grid.Staff(1)->UpdateLongChunkData();
    std::vector<CTupletChunkData*> copies;
    for (const auto& data : grid.Staff(1)->GetLongChunkData())
        if (data->GetTag() == CTupletChunkData::kTag)
            copies.push_back(static_cast<CTupletChunkData*>(data.get()));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->GetMemberCount(), 3);
    EXPECT_EQ(copies[0]->GetActualCount(), 3);
    EXPECT_EQ(copies[0]->GetLabel(), "3");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tabs[static_cast<std::size_t>(i)]->GetDurationCode(), kEighth);
}

// Each tablature measure has four events against three in the notation. Pairing by position in the
// list would give the second event the half note; pairing by pitch passes over it and finds the
// half at the third.
TEST_F(TabRhythm, OneExtraTablatureEventIsSkippedAndTheRestPair)
{
    std::vector<CTabulatureStemChunk*> tabs;
    for (int system = 0; system < 2; ++system) {
        CStemChunk* a = Notation(system, 4000, kEighth, 0x8002);
        CStemChunk* b = Notation(system, 12000, 3, 0x8004);
        CStemChunk* c = Notation(system, 20000, kEighth, 0x8006);
        tabs.push_back(Tab(system, 4000, a));
        tabs.push_back(Tab(system, 8000, a, 1)); // no partner
        tabs.push_back(Tab(system, 12000, b));
        tabs.push_back(Tab(system, 20000, c));
    }
    EXPECT_TRUE(CTabRhythmTransfer().Transfer(*grid.Staff(1), *grid.Staff(0)));
    for (int system = 0; system < 2; ++system) {
        CTabulatureStemChunk* const* t = &tabs[static_cast<std::size_t>(4 * system)];
        EXPECT_EQ(t[0]->GetDurationCode(), kEighth);
        EXPECT_EQ(t[1]->GetDurationCode(), kQuarter) << "the skipped event keeps its value";
        EXPECT_EQ(t[2]->GetDurationCode(), 3);
        EXPECT_EQ(t[3]->GetDurationCode(), kEighth);
    }
}

// One of two measures matches, which is exactly half and not enough. The matching measure must
// stay untouched as well, because the decision is made for the whole staff.
TEST_F(TabRhythm, StavesMatchingInHalfTheMeasuresOrFewerTransferNothing)
{
    std::vector<CTabulatureStemChunk*> tabs;
    for (int system = 0; system < 2; ++system) {
        CStemChunk* a = Notation(system, 4000, kEighth, 0x8002);
        CStemChunk* b = Notation(system, 12000, kEighth, 0x8004);
        // The second bar plays other pitch classes.
        const int shift = system == 1 ? 1 : 0;
        tabs.push_back(Tab(system, 4000, a, shift));
        tabs.push_back(Tab(system, 12000, b, shift));
    }
    EXPECT_FALSE(CTabRhythmTransfer().Transfer(*grid.Staff(1), *grid.Staff(0)));
    for (CTabulatureStemChunk* tab : tabs)
        EXPECT_EQ(tab->GetDurationCode(), kQuarter);
}

// The notation holds halves, while the spacing alone would give an eighth and a whole note. The
// two outcomes differ, so the codes tell which source the linking pass used.
TEST_F(TabRhythm, LinkingTakesTheNotationAboveButNotPercussion)
{
    for (int system = 0; system < 2; ++system) {
        CStemChunk* a = Notation(system, 4000, 3, 0x8002);
        CStemChunk* b = Notation(system, 8000, 3, 0x8004);
        Tab(system, 4000, a);
        Tab(system, 8000, b);
    }
    // The columns are collected again at each call, so the same lambda reads the state after
    // either linking pass.
    const auto codes = [&] {
        std::vector<int> result;
        for (int system = 0; system < 2; ++system) {
            std::vector<CVerticalEventChunk*> columns;
            grid.Measure(system, 1)->CollectVerticalEvents(columns);
            for (CVerticalEventChunk* column : columns)
                result.push_back(column->GetVoiceChunk(0)->GetDurationCode());
        }
        return result;
    };
    grid.Manager().LinkTablatureStaves();
    EXPECT_EQ(codes(), (std::vector<int>{3, 3, 3, 3}));

    // Under a percussion staff only the spacing speaks: from 4000 to 8000 an
    // eighth of the bar, then a whole note to its end.
    grid.SetStaffClef(0, kClefPercussion, 5);
    ASSERT_TRUE(grid.Staff(0)->IsPercussionStaff());
    grid.Manager().LinkTablatureStaves();
    EXPECT_EQ(codes(), (std::vector<int>{5, 2, 5, 2}));
}

// ------------------------------------------------------------ staff kind conversion

TEST(TabConversion, AnEightNoteChordKeepsSixTablatureNotes)
{
    CTablatureFixture grid;
    grid.MakeTablature(0, 6);
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 4000);
    grid.Act([&](CEditTransaction* t) {
        CStemChunk* stem = GetOrInsertVoiceStem(t, column, 0, kEighth);
        // The heads lie two steps apart, giving eight different pitches for a staff of six
        // strings.
        for (int i = 0; i < 8; ++i)
            InsertNoteUndoable(t, stem, kOwnStaffCode | (0x8000 + 2 * i));
        GetOrInsertVoiceStem(t, column, 2, kQuarter);
    });
    ASSERT_EQ(column->GetVoiceChunk(0)->GetTag(), CStemChunk::kTag);
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) { column->ConvertForStaffKindUndoable(t, true); });
    // The slot is read again because the conversion replaces the stem by a chunk of another type;
    // a pointer to the old stem would not show the result.
    CDurationChunk* member = column->GetVoiceChunk(0);
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(member->GetTag(), CTabulatureStemChunk::kTag);
    EXPECT_EQ(member->GetDurationCode(), kEighth);
    EXPECT_EQ(static_cast<CTabulatureStemChunk*>(member)->GetNoteCount(), 6);
    EXPECT_EQ(column->GetVoiceChunk(2), nullptr);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(grid.Bytes(), before);
}

// The grid keeps its ordinary staff, and tablature stems are placed on it directly, as they would
// stand just after a change of staff kind.
TEST(TabConversion, TablatureStemsBecomeStemsWithTheSamePitches)
{
    CTablatureFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CTabulatureStemChunk* upper = grid.TabChord(measure, 4000, 0, kQuarter, {{0, 3}, {2, 2}});
    grid.TabChord(measure, 4000, 1, 3, {{1, 0}});
    upper->SetDots(1);
    // The pitches are taken now, because the conversion replaces the tablature stem that holds
    // these notes.
    std::vector<int> pitches;
    for (const auto& note : upper->GetNotes())
        pitches.push_back(note->GetMidiPitch(false));
    CVerticalEventChunk* column = upper->GetVerticalEvent();
    grid.Act([&](CEditTransaction* t) { column->ConvertForStaffKindUndoable(t, false); });
    ASSERT_EQ(column->GetVoiceChunk(0)->GetTag(), CStemChunk::kTag);
    auto* stem = static_cast<CStemChunk*>(column->GetVoiceChunk(0));
    EXPECT_EQ(stem->GetDots(), 1);
    std::vector<int> converted;
    for (const auto& head : stem->GetHeads())
        converted.push_back(head->GetMidiPitch(false));
    // Notes and heads may be stored in different orders, so both lists are sorted and only the set
    // of pitches is compared.
    std::sort(pitches.begin(), pitches.end());
    std::sort(converted.begin(), converted.end());
    EXPECT_EQ(converted, pitches);
    auto* lower = static_cast<CStemChunk*>(column->GetVoiceChunk(1));
    ASSERT_EQ(lower->GetTag(), CStemChunk::kTag);
    EXPECT_LT(lower->GetHeight(), 0) << "the second voice points down";
}

} // namespace

}  // namespace tablature_passes_test
