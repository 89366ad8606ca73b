// Staff-wide edits of the selection: beams and stem directions, chords,
// permanent voices, tuplets by rhythm, articulations, voices, positions,
// duration parameters and lyric hyphenation, with their forwards through the
// system manager, the part and the score. Each undoable edit restores the
// records byte for byte and keeps the grid whole.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "UndoRoundTrip.h"
#include "score/LyricLines.h"
#include "score/WordDictionary.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/Tuplet.h"

namespace staff_beam_edits_test {

namespace {

// Builds small grids of measures, selects some of their stems and runs one edit at a time,
// entering at the staff, the system manager, the part or the score. Setup mostly bypasses the undo
// history, by direct calls or a null transaction, while the edit under test runs in a transaction
// of its own. The fixture's two Expect helpers wrap such an edit, and the checks that follow them
// read the edited state through pointers taken beforehand. Tests that loop over a table of cases
// build a fresh local grid for each case, so no beam, selection or history carries over.
constexpr int kEighth = 5;
constexpr int kQuarter = 4;

class StaffBeamEdits : public ::testing::Test {
protected:
    // The arguments are staves, then systems: two staves with two measures each.
    CNoteStemFixture grid{2, 2};

    CStaff* Staff(int index = 0) { return grid.Staff(index); }
    CSystemManager& Manager() { return grid.Manager(); }

    // A stem of the code in slot 0 of a new column at x, with one head.
    CStemChunk* Stem(int system, int32_t x, int code, int staff = 0, int slot = 0)
    {
        // The head's step is the same for every stem made here, so stems differ only in place and
        // code, and two of one code start with equal heights.
        CStemChunk* stem = grid.AddStem(grid.AddColumn(grid.Measure(system, staff), x), slot, code, {{Own(0x8004), 0}});
        grid.Measure(system, staff)->RecomputeDurations(false);
        return stem;
    }
    // Fills staff 0 of a system from x 1000 in steps of 4000, so three codes give columns at 1000,
    // 5000 and 9000; the tuplet ranges below rely on these places. The stems come back selected
    // unless select is false.
    std::vector<CStemChunk*> Stems(int system, std::initializer_list<int> codes, bool select = true)
    {
        std::vector<CStemChunk*> stems;
        int32_t x = 1000;
        for (int code : codes) {
            stems.push_back(Stem(system, x, code));
            if (select)
                stems.back()->Select();
            x += 4000;
        }
        return stems;
    }
    // Beams stems of the first measure of staff 0, and only that one, so stems of another system
    // must not be passed. The null transaction keeps the beam out of the undo history. The list
    // must not be empty, since the answer is read from its first stem; it is null if no beam was
    // made.
    CBeamChunkData* Beam(const std::vector<CStemChunk*>& stems)
    {
        std::vector<CDurationChunk*> chunks(stems.begin(), stems.end());
        grid.Measure(0, 0)->BeamChunks(nullptr, chunks);
        return stems.front()->GetBeam();
    }
    // Counts every long chunk of the staff, whatever its kind, so the number means beams only
    // while the staff holds no tie, slur or tuplet.
    int BeamCount(int staff = 0) { return static_cast<int>(Staff(staff)->GetLongChunkData().size()); }

    void ExpectUndoable(const std::function<void(CEditTransaction*)>& edit) { ExpectUndoRoundTrip(grid, edit); }
    void ExpectNoChange(const std::function<void(CEditTransaction*)>& edit) { ExpectNoRecordChange(grid, edit); }
};

} // namespace

// ------------------------------------------------------------ beams

TEST_F(StaffBeamEdits, BeamingTakesTheSelectedShortStemsOfEachVoiceAndDirection)
{
    const auto stems = Stems(0, {kEighth, kEighth, kQuarter, kEighth, 6});
    // A down stem goes to a beam of its own direction: alone, it gets none.
    stems[4]->SetHeight(-1792);
    grid.Manager().DeselectAll();
    for (CStemChunk* stem : stems)
        stem->Select();
    ExpectUndoable([&](CEditTransaction* t) { grid.part->BeamSelectedNotesUndoable(t); });
    // The quarter between the eighths neither joins the beam nor breaks it: stems 0, 1 and 3 share
    // one beam of three.
    ASSERT_NE(stems[0]->GetBeam(), nullptr);
    EXPECT_EQ(stems[1]->GetBeam(), stems[0]->GetBeam());
    EXPECT_EQ(stems[3]->GetBeam(), stems[0]->GetBeam());
    EXPECT_EQ(stems[0]->GetBeam()->GetStemCount(), 3);
    EXPECT_FALSE(stems[2]->HasBeam());
    EXPECT_FALSE(stems[4]->HasBeam());
    EXPECT_EQ(BeamCount(), 1);
    // The part ends with everything deselected.
    EXPECT_FALSE(stems[0]->IsSelected());
}

TEST_F(StaffBeamEdits, BeamingASelectionThatIsOneBeamTakesTheBeamOff)
{
    const auto stems = Stems(0, {kEighth, kEighth, kEighth});
    ASSERT_NE(Beam(stems), nullptr);
    // The selection is exactly the three stems of the beam, and for that case the beaming command
    // works as a toggle.
    ExpectUndoable([&](CEditTransaction* t) { Manager().BeamSelectedNotesUndoable(t); });
    for (const CStemChunk* stem : stems)
        EXPECT_FALSE(stem->HasBeam());
    EXPECT_EQ(BeamCount(), 0);
}

TEST_F(StaffBeamEdits, BeamingStemsOfTwoBeamsJoinsThemInOne)
{
    const auto stems = Stems(0, {kEighth, kEighth, kEighth, kEighth});
    Beam({stems[0], stems[1]});
    Beam({stems[2], stems[3]});
    // Makes sure the start really is two beams, so that the single beam afterwards comes from the
    // edit.
    ASSERT_EQ(BeamCount(), 2);
    ExpectUndoable([&](CEditTransaction* t) { Manager().BeamSelectedNotesUndoable(t); });
    EXPECT_EQ(BeamCount(), 1);
    ASSERT_NE(stems[0]->GetBeam(), nullptr);
    EXPECT_EQ(stems[0]->GetBeam()->GetStemCount(), 4);
}

TEST_F(StaffBeamEdits, UnbeamSelectedAnswersWhetherTheSelectionWasOneWholeBeam)
{
    // The selected numbers index four stems, of which the first two are always beamed;
    // beamSecondPair beams the last two as well. The answer is true only when the selection is one
    // beam and nothing else.
    struct Case {
        const char* name;
        std::vector<int> selected;
        bool beamSecondPair;
        bool answer;
    };
    const Case cases[] = {
        {"all stems of one beam", {0, 1}, false, true},
        {"one beam, one unbeamed stem", {0, 1, 2}, false, false},
        {"two beams", {0, 1, 2, 3}, true, false},
        {"nothing selected", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNoteStemFixture local{1, 1};
        std::vector<CDurationChunk*> stems;
        for (int i = 0; i < 4; ++i)
            stems.push_back(local.AddStem(local.AddColumn(local.Measure(0, 0), 1000 + 4000 * i), 0, kEighth,
                                          {{Own(0x8004), 0}}));
        local.Measure(0, 0)->BeamChunks(nullptr, {stems[0], stems[1]});
        if (c.beamSecondPair)
            local.Measure(0, 0)->BeamChunks(nullptr, {stems[2], stems[3]});
        for (int index : c.selected)
            stems[static_cast<std::size_t>(index)]->Select();
        // Starts as the opposite of the expected answer, so an edit that never ran could not pass
        // by chance.
        bool answer = !c.answer;
        local.Act([&](CEditTransaction* t) { answer = local.Staff(0)->UnbeamSelectedUndoable(t); });
        EXPECT_EQ(answer, c.answer);
        // The answer tells nothing about whether beams were removed: with two beams selected it is
        // false, yet all four stems must have lost theirs.
        for (int index : c.selected)
            EXPECT_FALSE(stems[static_cast<std::size_t>(index)]->HasBeam()) << index;
    }
}

TEST_F(StaffBeamEdits, SingletonsLeaveTheirBeamsWhateverTheSelection)
{
    // Nothing is selected here, because the edit has to find lone stems without help from the
    // selection.
    const auto stems = Stems(0, {kEighth, kEighth, kEighth}, false);
    CBeamChunkData* pair = Beam({stems[0], stems[1]});
    ASSERT_NE(pair, nullptr);
    // A beam left with one stem.
    grid.Act([&](CEditTransaction* t) { pair->DeassociateUndoable(t, stems[1]); });
    ExpectUndoable([&](CEditTransaction* t) { Staff()->UnbeamSingletonsUndoable(t); });
    EXPECT_FALSE(stems[0]->HasBeam());
    // Taking the stem out and rebuilding the staff's list are two separate edits, each with its
    // own undo; the beam count is expected to be zero only after the second.
    ExpectUndoable([&](CEditTransaction* t) { Staff()->RebuildLongChunkData(t); });
    EXPECT_EQ(BeamCount(), 0);
}

// ------------------------------------------------------------ stems

TEST_F(StaffBeamEdits, FlippingTurnsFreeStemsAndEachSelectedBeamOnce)
{
    const auto beamed = Stems(0, {kEighth, kEighth});
    ASSERT_NE(Beam(beamed), nullptr);
    CStemChunk* free = Stem(1, 1000, kQuarter);
    free->Select();
    CStemChunk* other = Stem(1, 5000, kQuarter);
    // One height serves for both quarters, as they are built alike; the unselected one must still
    // have it after the flip.
    const int32_t freeHeight = free->GetHeight();
    const bool beamDown = beamed[0]->IsStemDown();
    int answer = 0;
    ExpectUndoable([&](CEditTransaction* t) { answer = grid.part->FlipStemsUndoable(t); });
    // Both systems hold something selected, so the answer equals the system count of two; with an
    // empty selection it is 0, as checked at the end.
    EXPECT_EQ(answer, grid.Manager().GetSystemCount());
    EXPECT_EQ(free->GetHeight(), -freeHeight);
    EXPECT_EQ(other->GetHeight(), freeHeight);
    // Both selected stems of the beam asked; the beam turned once.
    EXPECT_NE(beamed[0]->IsStemDown(), beamDown);
    EXPECT_NE(beamed[1]->IsStemDown(), beamDown);

    grid.Manager().DeselectAll();
    grid.Act([&](CEditTransaction* t) { answer = grid.part->FlipStemsUndoable(t); });
    EXPECT_EQ(answer, 0);
}

TEST_F(StaffBeamEdits, ChordsSplitOnlyWithAnEvenNumberOfHeads)
{
    struct Case {
        const char* name;
        int heads;
        bool split;
    };
    const Case cases[] = {{"one head", 1, false}, {"two heads", 2, true}, {"three heads", 3, false},
                          {"four heads", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNoteStemFixture local{1, 1};
        CVerticalEventChunk* column = local.AddColumn(local.Measure(0, 0), 2000);
        CStemChunk* stem = local.AddStem(column, 0, kQuarter);
        // The heads lie two steps apart: four of them take 0x8000, 0x8002, 0x8004 and 0x8006.
        for (int i = 0; i < c.heads; ++i)
            local.AddHead(stem, Own(0x8000 + 2 * i));
        stem->Select();
        const std::vector<uint8_t> before = local.Bytes();
        local.Act([&](CEditTransaction* t) { local.part->SplitChordsUndoable(t); });
        // A split leaves half the heads on the stem and gives the column a second voice: four
        // heads become two and two. With one or three heads the column keeps its single voice and
        // the stem all its heads.
        EXPECT_EQ(column->CountVoices(false), c.split ? 2 : 1);
        EXPECT_EQ(stem->GetHeadCount(), c.split ? c.heads / 2 : c.heads);
        EXPECT_TRUE(local.GridHolds());
        if (c.split) {
            ASSERT_EQ(local.History().Undo(), 1);
            EXPECT_EQ(local.Bytes(), before);
        }
    }
}

TEST_F(StaffBeamEdits, DefaultVoicesClearOnlyTheSelectedPermanentVoices)
{
    const auto stems = Stems(0, {kQuarter, kQuarter});
    // Both stems get permanent voice 0 in a step of their own, so there is something to clear
    // before the edit under test begins.
    grid.Act([&](CEditTransaction* t) {
        for (CStemChunk* stem : stems)
            stem->ChangePermanentVoiceUndoable(t, 0);
    });
    stems[1]->Deselect();
    ExpectUndoable([&](CEditTransaction* t) { grid.part->ClearPermanentVoicesUndoable(t); });
    // A cleared voice reads as -1, because 0 is itself a permanent voice that can be set, as the
    // other stem shows.
    EXPECT_EQ(stems[0]->GetPermanentVoice(), -1);
    EXPECT_EQ(stems[1]->GetPermanentVoice(), 0);
}

TEST_F(StaffBeamEdits, StemFlagArticulationsAndVoicesOfTheSelection)
{
    const auto stems = Stems(0, {kEighth, kEighth});
    // The second stem stays unselected through the whole test and serves as the control for each
    // edit.
    stems[1]->Deselect();
    const int side = stems[0]->GetPartialBeamSide();
    ExpectUndoable([&](CEditTransaction* t) { grid.part->ToggleStemFlagOfSelectedUndoable(t); });
    // The flag works as a toggle between two sides: 0 turns to 1, and anything else goes back to
    // 0.
    EXPECT_EQ(stems[0]->GetPartialBeamSide(), side == 0 ? 1 : 0);
    EXPECT_EQ(stems[1]->GetPartialBeamSide(), side);

    // Selected again, so this step does not depend on what the previous edit left of the
    // selection.
    stems[0]->Select();
    ExpectUndoable([&](CEditTransaction* t) { grid.part->SetArticulationOfSelected(t, 1, true); });
    EXPECT_EQ(stems[0]->GetArticulations().Signed(CStemArticulations::kStaccato), -1);
    EXPECT_EQ(stems[1]->GetArticulations().Signed(CStemArticulations::kStaccato), 0);

    int staves = 0;
    ExpectUndoable([&](CEditTransaction* t) { staves = grid.part->ResetArticulationsOfSelected(t); });
    // Both staves are counted in the answer, although only staff 0 has any stems.
    EXPECT_EQ(staves, 2);
    EXPECT_EQ(stems[0]->GetArticulations(), CStemArticulations());
}

TEST_F(StaffBeamEdits, AligningVerticallySplitsOneColumnAndMergesSeveral)
{
    // One column with two voices: aligning splits it.
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 2000);
    // Two voices in slots 0 and 1 share the column, and selecting just one of them is enough for
    // the column to be split.
    CStemChunk* upper = grid.AddStem(column, 0, kQuarter, {{Own(0x8008), 0}});
    grid.AddStem(column, 1, kQuarter, {{Own(0x8002), 0}});
    // These stems bypass the Stem helper, so the durations have to be recomputed here.
    grid.Measure(0, 0)->RecomputeDurations(false);
    upper->Select();
    ExpectUndoable([&](CEditTransaction* t) { grid.part->AlignSelectionVerticallyUndoable(t); });
    EXPECT_EQ(grid.Measure(0, 0)->CountVerticalEvents(), 2);

    // Two selected columns: aligning merges them.
    CStemChunk* a = Stem(1, 1000, kQuarter);
    CStemChunk* b = Stem(1, 5000, kQuarter);
    a->Select();
    b->Select();
    ExpectUndoable([&](CEditTransaction* t) { grid.part->AlignSelectionVerticallyUndoable(t); });
    // The measure held exactly the columns at 1000 and 5000, so a count of one means that they
    // were merged.
    EXPECT_EQ(grid.Measure(1, 0)->CountVerticalEvents(), 1);

    // Nothing selected: nothing happens.
    ExpectNoChange([&](CEditTransaction* t) { grid.part->AlignSelectionVerticallyUndoable(t); });
}

// ------------------------------------------------------------ durations and positions

TEST_F(StaffBeamEdits, DurationParametersReachStemsAndRestsAsAsked)
{
    // The two flags are passed on as they are; all four combinations are tried on a measure with
    // one stem and one rest.
    struct Case {
        const char* name;
        bool stems, rests;
    };
    const Case cases[] = {{"stems", true, false}, {"rests", false, true}, {"both", true, true}, {"neither", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNoteStemFixture local{1, 1};
        CStemChunk* stem = local.AddStem(local.AddColumn(local.Measure(0, 0), 1000), 0, kQuarter, {{Own(0x8004), 0}});
        CRestChunk* rest = local.AddRest(local.AddColumn(local.Measure(0, 0), 5000), 0, kQuarter);
        // With a null transaction the change is applied directly, which is enough to see whom it
        // reaches. Undo is tested once, after the loop, on the shared grid.
        local.doc.GetScore()->ChangeDurationParamUndoable(nullptr, CDurationChunk::kParamFermata, 1, c.stems, c.rests);
        EXPECT_EQ(stem->GetFermata(), c.stems ? 1 : 0);
        EXPECT_EQ(rest->GetFermata(), c.rests ? 1 : 0);
    }
    Stem(0, 1000, kQuarter);
    ExpectUndoable([&](CEditTransaction* t) {
        grid.doc.GetScore()->ChangeDurationParamUndoable(t, CDurationChunk::kParamFermata, 1, true, true);
    });
}

TEST_F(StaffBeamEdits, LowestPositionsAreSharedAcrossTheStavesOfAPart)
{
    // Only the insertion runs in a transaction; the position word is written directly afterwards,
    // so it is already in place when a round trip begins.
    const auto text = [&](int system, int staff, int32_t word) {
        CTextChunk* chunk = nullptr;
        grid.Act([&](CEditTransaction* t) { chunk = InsertTextUndoable(t, grid.Measure(system, staff), 1000); });
        chunk->SetPositionWord(word);
        return chunk;
    };
    // Starts as true, so the false expected below must come from the call itself.
    bool aligned = true;
    grid.Act([&](CEditTransaction* t) { aligned = grid.doc.GetScore()->AlignLowestPositions(t, CTextChunk::kTag, false); });
    EXPECT_FALSE(aligned);
    // With no text on the staff the answer is the largest 32-bit signed value, above any position
    // a text could lower it to.
    EXPECT_EQ(Staff(0)->GetLowestPosition(CTextChunk::kTag, false), 0x7FFFFFFF);

    CTextChunk* high = text(0, 0, 0x08802000);
    CTextChunk* low = text(1, 1, 0x08801000);
    CTextChunk* selectedHigh = text(1, 0, 0x08803000);
    selectedHigh->Select();
    // The lowest position is the smallest word. Staff 0 holds 0x08802000 and 0x08803000, so the
    // first wins; with the last argument true only the selected text counts, and the second is the
    // answer.
    EXPECT_EQ(Staff(0)->GetLowestPosition(CTextChunk::kTag, false), 0x08802000);
    EXPECT_EQ(Staff(0)->GetLowestPosition(CTextChunk::kTag, true), 0x08803000);
    ExpectUndoable([&](CEditTransaction* t) { aligned = grid.doc.GetScore()->AlignLowestPositions(t, CTextChunk::kTag, false); });
    EXPECT_TRUE(aligned);
    // The smallest word, 0x08801000, stands on staff 1 alone, so the texts of staff 0 can only get
    // it if the minimum is taken over both staves.
    for (const CTextChunk* chunk : {high, low, selectedHigh})
        EXPECT_EQ(chunk->GetPositionWord(), 0x08801000);
}

// ------------------------------------------------------------ tuplets

TEST_F(StaffBeamEdits, TupletsFollowTheRhythmOfEachBeamWithTheRestsAroundIt)
{
    // A pattern has two characters for each duration: here E0 is an eighth stem and e0 an eighth
    // rest. A beam gets its tuplet only if the whole pattern fits, including a rest that it asks
    // for before the beam.
    struct Case {
        const char* name;
        std::string pattern;
        bool restBefore;
        bool made;
    };
    const Case cases[] = {
        {"three eighths", "E0E0E0", false, true},
        {"another rhythm", "E0E0F0", false, false},
        {"a rest before", "e0E0E0E0", true, true},
        {"a rest the bar lacks", "e0E0E0E0", false, false},
        {"odd length", "E0E0E", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNoteStemFixture local{1, 1};
        // The rest at 500 comes ahead of the stems, which stand at 2000, 6000 and 10000.
        if (c.restBefore)
            local.AddRest(local.AddColumn(local.Measure(0, 0), 500), 0, kEighth);
        std::vector<CDurationChunk*> stems;
        for (int i = 0; i < 3; ++i)
            stems.push_back(local.AddStem(local.AddColumn(local.Measure(0, 0), 2000 + 4000 * i), 0, kEighth,
                                          {{Own(0x8004), 0}}));
        local.Measure(0, 0)->BeamChunks(nullptr, stems);
        // Taken after the beam is made, which is outside the history, so undoing the tuplet must
        // lead back to the beamed stems.
        const std::vector<uint8_t> before = local.Bytes();
        local.Act([&](CEditTransaction* t) { local.doc.GetScore()->CreateTupletsByPatternUndoable(t, c.pattern, 3, 2, "3"); });
        EXPECT_EQ(stems[0]->GetTuplets().size(), c.made ? 1u : 0u);
        if (!c.made)
            continue;
        const CTupletChunkData* tuplet = stems[0]->GetTuplet(0);
        // The pattern is asked of the finished tuplet, so in the case with a rest it also shows
        // that the rest became part of it.
        EXPECT_EQ(tuplet->GetRhythmPattern(), c.pattern);
        EXPECT_EQ(tuplet->GetActualCount(), 3);
        EXPECT_EQ(tuplet->GetNormalCount(), 2);
        EXPECT_TRUE(local.GridHolds());
        // A beam already in a tuplet takes no second one: nothing is recorded.
        local.Act([&](CEditTransaction* t) { local.Staff(0)->CreateTupletsByPatternUndoable(t, c.pattern, 3, 2, "3"); });
        EXPECT_EQ(stems[0]->GetTuplets().size(), 1u);
        EXPECT_EQ(local.History().UndoCount(), 1);
        ASSERT_EQ(local.History().Undo(), 1);
        EXPECT_EQ(local.Bytes(), before);
    }
}

TEST_F(StaffBeamEdits, TupletRatioTextsAndVisibilityChangeByRatio)
{
    const auto stems = Stems(0, {kEighth, kEighth, kEighth}, false);
    const auto later = Stems(1, {kEighth, kEighth, kEighth}, false);
    // The range from 999 to 9001 just encloses the columns at 1000, 5000 and 9000.
    CTupletChunkData* first = CreateTupletUndoable(nullptr, grid.Measure(0, 0), 999, grid.Measure(0, 0), 9001);
    CTupletChunkData* second = CreateTupletUndoable(nullptr, grid.Measure(1, 0), 999, grid.Measure(1, 0), 9001);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    second->SetRatio(5, 4, "5");
    // The first tuplet was never given a ratio, yet the change for 3:2 finds it, so that is what a
    // new tuplet of three eighths has. The second, now 5:4, is passed over.
    ExpectUndoable([&](CEditTransaction* t) { grid.doc.GetScore()->ChangeTupletRatioUndoable(t, 3, 2, "3:2"); });
    EXPECT_EQ(first->GetLabel(), "3:2");
    EXPECT_EQ(second->GetLabel(), "5");

    ExpectUndoable([&](CEditTransaction* t) { Staff()->SetTupletsHiddenUndoable(t, 3, 2, first->GetBegin(), true); });
    EXPECT_TRUE(first->IsHidden());
    EXPECT_FALSE(second->IsHidden());
    // With the same ratio as the first, the second tuplet can now be hidden too; as the first is
    // hidden already, the next edit has only this one left to change.
    second->SetRatio(3, 2, "3");
    // From the first measure on, the next measure's tuplet follows.
    ExpectUndoable([&](CEditTransaction* t) { Staff()->SetTupletsHiddenUndoable(t, 3, 2, stems[0]->GetVerticalEvent(), true); });
    EXPECT_TRUE(second->IsHidden());
    (void)later;
}

TEST(TupletVisibility, TheWalkStopsAtABarWithoutTuplets)
{
    // One staff and three systems, with tuplets in the first and last, so the middle bar has none.
    CNoteStemFixture grid{1, 3};
    std::vector<CTupletChunkData*> tuplets;
    for (int system : {0, 2}) {
        for (int i = 0; i < 3; ++i)
            grid.AddStem(grid.AddColumn(grid.Measure(system, 0), 1000 + 4000 * i), 0, kEighth, {{Own(0x8004), 0}});
        tuplets.push_back(CreateTupletUndoable(nullptr, grid.Measure(system, 0), 999, grid.Measure(system, 0), 9001));
        ASSERT_NE(tuplets.back(), nullptr);
    }
    // The last tuplet has the same 3:2 ratio as the first, so only the bar between them can keep
    // it visible.
    ExpectUndoRoundTrip(grid, [&](CEditTransaction* t) {
        grid.Staff(0)->SetTupletsHiddenUndoable(t, 3, 2, tuplets[0]->GetBegin(), true);
    });
    EXPECT_TRUE(tuplets[0]->IsHidden());
    EXPECT_FALSE(tuplets[1]->IsHidden());
}

// ------------------------------------------------------------ lyrics

namespace {

// Moves the first syllable mark of every word one letter to the left.
class CScriptedDictionary : public CWordDictionary {
public:
    int SyllablePass(CLyricLine& line, IProgressJob*) override
    {
        ++passes;
        bool marked = false;
        // Starts at 1 because a mark changes places with the letter before it. Only the first mark
        // of a word moves: "lem|on|ade" becomes "le|mon|ade". A space begins a new word, and a
        // mark right after a space stays, as moving it would take it into the word before.
        for (std::size_t i = 1; i < line.text.size(); ++i) {
            if (line.text[i] == ' ')
                marked = false;
            else if (line.text[i] == '|' && !marked && line.text[i - 1] != ' ') {
                std::swap(line.text[i], line.text[i - 1]);
                marked = true;
            }
        }
        return 0;
    }
    // Drops every asterisk and ignores the flag, so "on*" gives "on".
    std::string CleanWildcards(const std::string& text, bool) const override
    {
        std::string clean;
        for (char c : text)
            if (c != '*')
                clean += c;
        return clean;
    }
    // Counts the calls, so the test can tell one pass over a joined line from one pass for each
    // bar.
    int passes = 0;
};

} // namespace

TEST(LyricSyllables, BoundariesFallAfterEverySpaceAndBar)
{
    CLyricLine line;
    line.text = "lem|on is";
    CWordDictionary::SplitLyricSyllables(line);
    // Each number is where a syllable starts, and the last is the length of the text. The bar at
    // index 3 gives 4, the space at 6 gives 7, and the nine characters give 9.
    EXPECT_EQ(line.numbers, (std::vector<int>{0, 4, 7, 9}));
}

TEST_F(StaffBeamEdits, LyricsAreHyphenatedAgainSyllableBySyllable)
{
    CStemChunk* first = Stem(0, 1000, kQuarter);
    CStemChunk* second = Stem(0, 5000, kQuarter);
    CStemChunk* third = Stem(1, 1000, kQuarter);
    CVerticalEventChunk* a = first->GetVerticalEvent();
    CVerticalEventChunk* b = second->GetVerticalEvent();
    CVerticalEventChunk* c = third->GetVerticalEvent();
    // The three separators differ in the joined line: the hyphen becomes a bar inside a word,
    // while the space and the underscore both become a space. The underscore therefore cannot be
    // recovered from the line.
    a->SetLyricTextUndoable(nullptr, 0, "lem", '-');
    b->SetLyricTextUndoable(nullptr, 0, "on*", ' ');
    c->SetLyricTextUndoable(nullptr, 0, "sing", '_');

    // Without a dictionary the syllables stand as they are.
    ExpectNoChange([&](CEditTransaction* t) { Staff()->RehyphenateLyricsUndoable(t, nullptr, nullptr); });

    CScriptedDictionary dictionary;
    ExpectUndoable([&](CEditTransaction* t) { Staff()->RehyphenateLyricsUndoable(t, &dictionary, nullptr); });
    // The syllables lie in two bars, yet one pass handles them all as a single line.
    EXPECT_EQ(dictionary.passes, 1);
    // "lem|on* sing " reads "le|mon* sing ": the wildcard goes, the extender stays.
    EXPECT_EQ(a->GetLyric(0).text, "le");
    EXPECT_EQ(a->GetLyric(0).separator, '-');
    EXPECT_EQ(b->GetLyric(0).text, "mon");
    EXPECT_EQ(b->GetLyric(0).separator, ' ');
    // This word has no syllable mark to move, so its text and separator must come through
    // untouched.
    EXPECT_EQ(c->GetLyric(0).text, "sing");
    EXPECT_EQ(c->GetLyric(0).separator, '_');
}

}  // namespace staff_beam_edits_test
