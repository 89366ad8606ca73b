// The column's member fan-out: what it asks of its members, which members
// it visits (all, stems only, selected ones), and that its edits undo.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "NoteStemFixture.h"
#include "score/Staff.h"
#include "score/symbols/HeadEdits.h"
#include "score/symbols/SlurTie.h"

namespace {

constexpr int kLeft = CStemChunk::kLeftColumn;
constexpr int kRight = CStemChunk::kRightColumn;

// A column with slot 0 empty, a chord in slot 1, a rest in slot 2 and a
// single head in slot 3.
class FanOut : public ::testing::Test {
protected:
    // Members are initialised from top to bottom, and the later ones are made through the grid,
    // the measure and the column, so this order has to stay. GoogleTest builds the fixture anew
    // for every test.
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    CStemChunk* chord = grid.AddStem(column, 1, 4, {{Own(0x8002), 0}, {Own(0x8006), kAccidentalSharp}});
    CRestChunk* rest = grid.AddRest(column, 2, 4);
    CStemChunk* single = grid.AddStem(column, 3, 4, {{Own(0x8004), 0}});
};

// Kinds in the stem's head order, so a test can compare a whole chord at once.
std::vector<int> HeadKinds(const CStemChunk& stem)
{
    std::vector<int> kinds;
    for (const auto& head : stem.GetHeads())
        kinds.push_back(head->GetHeadKind());
    return kinds;
}

TEST_F(FanOut, CollectionsFollowTheSlotsAndSkipEmptyOnes)
{
    std::vector<CDurationChunk*> members;
    column->CollectMembers(members);
    EXPECT_EQ(members, (std::vector<CDurationChunk*>{chord, rest, single}));

    std::vector<CDurationChunk*> selected;
    column->CollectSelected(selected);
    EXPECT_TRUE(selected.empty());
    // Selected in the order slot 3, slot 2; the result still comes back in slot order.
    single->Select();
    rest->Select();
    column->CollectSelected(selected);
    EXPECT_EQ(selected, (std::vector<CDurationChunk*>{rest, single}));

    std::set<CNoteChunk*> heads;
    column->CollectNoteHeads(heads);
    EXPECT_EQ(heads, (std::set<CNoteChunk*>{chord->GetHeads()[0].get(), chord->GetHeads()[1].get(),
                                             single->GetFirstNote()}));

    // Each head with the pitch it sounds, in slot order and the stem's head order.
    NotePitchList notes;
    column->CollectNotes(notes);
    // The rest adds nothing, so three pairs remain: two from the chord and one from the single
    // stem.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].first, chord->GetHeads()[0].get());
    EXPECT_EQ(notes[2].first, single->GetFirstNote());
    for (const auto& [head, pitch] : notes)
        EXPECT_EQ(pitch, head->GetMidiPitch(false));
}

TEST_F(FanOut, HeadWidthsCountOnlyHeadsFoundOnAPage)
{
    chord->GetHeads()[0]->SetPageRect(CPageRect().Set(0, {100, 0, 130, 0}));
    single->GetFirstNote()->SetPageRect(CPageRect().Set(2, {400, 0, 425, 0}));
    // Starting from 5 and 1 shows that the method adds to the caller's totals and does not reset
    // them. The widths are 130 - 100 = 30 and 425 - 400 = 25; the chord's other head was given no
    // page rectangle and is left out of both sum and count.
    int32_t sum = 5;
    int count = 1;
    column->SumNoteHeadWidths(sum, count);
    EXPECT_EQ(sum, 5 + 30 + 25);
    EXPECT_EQ(count, 1 + 2);
}

TEST_F(FanOut, HeadWidthsOfDamagedRectanglesAreKeptInRange)
{
    // A stored rectangle from one end of the int range to the other.
    constexpr int32_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();
    // The width would be 2^32 - 1, which a 32-bit int cannot hold, so the sum stops at the largest
    // int. The head still counts as one.
    chord->GetHeads()[0]->SetPageRect(CPageRect().Set(0, {kLow, 0, kHigh, 0}));
    int32_t sum = 5;
    int count = 0;
    column->SumNoteHeadWidths(sum, count);
    EXPECT_EQ(sum, kHigh);
    EXPECT_EQ(count, 1);
}

TEST_F(FanOut, RefreshingHeadsRenewsTheirPitchCaches)
{
    // A stale 0 in the caches makes sure that the values compared below were written by
    // RefreshNoteHeads.
    for (CStemChunk* stem : {chord, single})
        for (const auto& head : stem->GetHeads())
            head->StoreMidiPitchCache(0);
    column->RefreshNoteHeads();
    for (CStemChunk* stem : {chord, single})
        for (const auto& head : stem->GetHeads())
            EXPECT_EQ(head->GetMidiPitchCache(), head->GetMidiPitch(false));
}

TEST_F(FanOut, LayingOutArrangesEveryStemAgain)
{
    CNoteChunk* second = grid.AddHead(single, Own(0x8005));
    ASSERT_NE(second, nullptr);
    // Every head starts on the right, so those expected on the left must have been moved. Steps
    // 0x8004 and 0x8005 are neighbours and cannot share a side; the chord's 0x8002 and 0x8006 are
    // four steps apart and can.
    for (CStemChunk* stem : {chord, single})
        for (const auto& head : stem->GetHeads())
            head->SetColumnSide(kRight);
    column->LayOutMembers();
    // Up stems: heads in the left column, the upper of a second on the right.
    EXPECT_EQ(chord->GetHeads()[0]->GetColumnSide(), kLeft);
    EXPECT_EQ(chord->GetHeads()[1]->GetColumnSide(), kLeft);
    EXPECT_EQ(single->GetFirstNote()->GetColumnSide(), kLeft);
    EXPECT_EQ(second->GetColumnSide(), kRight);
    EXPECT_TRUE(single->HasSecondInterval());
}

TEST_F(FanOut, MarkingVoices)
{
    struct MarkCase {
        const char* name;
        std::vector<int> voiceSlots;
        bool clearOthers;
        std::vector<bool> marked; // chord, rest, single
        bool columnMarked;
    };
    const std::vector<MarkCase> cases = {
        {"two voices, others kept", {1, 3}, false, {true, true, true}, true},
        {"one voice, others cleared", {1}, true, {true, false, false}, true},
        {"only the empty slot", {0}, true, {false, false, false}, false},
        {"no voices, others kept", {}, false, {true, true, true}, false},
        {"slots beyond the column", {4, -1}, true, {false, false, false}, false},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks the members too, which is why the cases that keep the others expect the rest
        // marked. The column's own mark follows the listed slots: it is set when at least one of
        // them holds a member, so an empty list clears it even while the members stay marked.
        column->SetMarked(true);
        column->MarkVoices(c.voiceSlots, c.clearOthers);
        EXPECT_EQ((std::vector<bool>{chord->IsMarked(), rest->IsMarked(), single->IsMarked()}), c.marked);
        EXPECT_EQ(column->IsMarked(), c.columnMarked);
        // A stem's heads carry its mark.
        EXPECT_EQ(chord->GetHeads()[1]->IsMarked(), c.marked[0]);
    }
}

// Each edit of the selection changes the selected members only, and one undo
// brings the measure back byte for byte.
TEST_F(FanOut, SelectedEditsReachTheSelectionAndUndo)
{
    CStemArticulations staccato;
    staccato.SetSigned(CStemArticulations::kStaccato, -1);
    chord->SetArticulations(staccato);
    single->SetArticulations(staccato);
    // The chord stays unselected as the control: it has the same staccato, and the checks expect
    // it unchanged.
    single->Select();
    rest->Select();

    struct EditCase {
        const char* name;
        std::function<void(CEditTransaction*)> edit;
        std::function<void()> check;
    };
    const std::vector<EditCase> cases = {
        {"shift by two steps",
         [&](CEditTransaction* t) { column->ShiftSelectedUndoable(t, 2, 0); },
         [&] {
             // Two steps up: 0x8004 + 2 = 0x8006. The rest moves by the same two from its default
             // position.
             EXPECT_EQ(single->GetFirstNote()->GetPitchWord(), Own(0x8006));
             EXPECT_EQ(rest->GetPositionWord(), CRestChunk::kDefaultPositionWord + 2);
             EXPECT_EQ(chord->GetHeads()[0]->GetPitchWord(), Own(0x8002));
         }},
        {"shift to the staff below",
         [&](CEditTransaction* t) { column->ShiftSelectedUndoable(t, 0, 1); },
         [&] {
             // The staff part of the word changes and the step stays 0x8004.
             EXPECT_EQ(single->GetFirstNote()->GetPitchWord(), kStaffBelowCode | 0x8004);
             EXPECT_EQ(chord->GetHeads()[1]->GetPitchWord(), Own(0x8006));
         }},
        {"toggle the partial-beam side",
         [&](CEditTransaction* t) { column->ToggleBeamSideUndoable(t); },
         [&] {
             // The unselected chord still shows the side 1 that the toggle turned to 0 here.
             EXPECT_EQ(single->GetPartialBeamSide(), 0);
             EXPECT_EQ(chord->GetPartialBeamSide(), 1);
         }},
        {"an accent below",
         [&](CEditTransaction* t) { column->ChangeArticulationUndoable(t, 3, false); },
         [&] {
             EXPECT_EQ(single->GetArticulations().Signed(CStemArticulations::kAccent), 1);
             EXPECT_EQ(chord->GetArticulations().Signed(CStemArticulations::kAccent), 0);
         }},
        {"head kind of the selected stems",
         [&](CEditTransaction* t) { column->SetHeadKindsUndoable(t, 3); },
         [&] {
             // This overload takes no model and works on the selection.
             EXPECT_EQ(HeadKinds(*single), (std::vector<int>{3}));
             EXPECT_EQ(HeadKinds(*chord), (std::vector<int>{0, 0}));
         }},
        {"clear the articulations",
         [&](CEditTransaction* t) { column->ClearArticulationsUndoable(t); },
         [&] {
             EXPECT_EQ(single->GetArticulations(), CStemArticulations());
             EXPECT_EQ(chord->GetArticulations(), staccato);
         }},
    };
    // The cases run one after another on the same column, so each later one relies on the undo
    // before it for its starting state, and on the stems and the rest keeping their addresses.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
        grid.Act(c.edit);
        c.check();
        EXPECT_NE(CSymbolFixture::Image(*measure), before);
        grid.History().Undo();
        EXPECT_EQ(CSymbolFixture::Image(*measure), before);
    }
}

TEST_F(FanOut, HeadKindsAfterAModelReachEveryStemThatMatches)
{
    // A second quarter chord with the model's head and another one.
    CVerticalEventChunk* other = grid.AddColumn(measure, 16000);
    CStemChunk* down = grid.AddStem(other, 0, 4, {{Own(0x8002), 0}, {Own(0x8004), 0}});
    CStemChunk* half = grid.AddStem(other, 1, 3, {{Own(0x8002), 0}});
    const CNoteChunk* model = chord->GetHeads()[0].get();
    // The first call already gives the model kind 2, and the second must still match the other
    // chord's head of kind 0, so a match cannot depend on the head kind. Matching heads alone are
    // changed: the chord's second head, with another pitch and a sharp, keeps 0.
    grid.Act([&](CEditTransaction* t) {
        column->SetHeadKindsUndoable(t, model, 2);
        other->SetHeadKindsUndoable(t, model, 2);
    });
    EXPECT_EQ(HeadKinds(*chord), (std::vector<int>{2, 0}));
    EXPECT_EQ(HeadKinds(*single), (std::vector<int>{0}));
    EXPECT_EQ(HeadKinds(*down), (std::vector<int>{2, 0}));
    // A half note is not like the model's quarter.
    EXPECT_EQ(HeadKinds(*half), (std::vector<int>{0}));

    // Without a model every head of every stem, selected or not.
    grid.Act([&](CEditTransaction* t) { column->SetHeadKindsUndoable(t, nullptr, 4); });
    EXPECT_EQ(HeadKinds(*chord), (std::vector<int>{4, 4}));
    EXPECT_EQ(HeadKinds(*single), (std::vector<int>{4}));
}

TEST_F(FanOut, ClearingArticulationsDeletesTheStemsSlursAndUndoBringsThemBack)
{
    CSlurChunkData* slur = CSlurChunkData::CreateSlurUndoable(nullptr, *measure, 1000, *measure, 20000);
    ASSERT_NE(slur, nullptr);
    // After these two calls the stems know the slur. The assertion below guards that, since
    // otherwise the empty lists expected later would prove nothing.
    slur->RebuildMeasureChunks();
    slur->CollectCoveredStems();
    const int32_t slurId = slur->GetId();
    ASSERT_EQ(single->GetSlurs().size(), 1u);
    single->Select();

    // Only the single stem is selected, but the slur is one object that also covers the chord, so
    // deleting it takes it off the chord as well. From here on the slur is looked up by id,
    // because the old pointer may no longer be valid.
    grid.Act([&](CEditTransaction* t) { column->ClearArticulationsUndoable(t); });
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(slurId), nullptr);
    EXPECT_TRUE(single->GetSlurs().empty());
    EXPECT_TRUE(chord->GetSlurs().empty());

    grid.History().Undo();
    EXPECT_NE(grid.Staff(0)->FindLongChunkData(slurId), nullptr);

    // Nothing selected: nothing cleared.
    single->Deselect();
    CStemArticulations staccato;
    staccato.SetSigned(CStemArticulations::kStaccato, 1);
    single->SetArticulations(staccato);
    grid.Act([&](CEditTransaction* t) { column->ClearArticulationsUndoable(t); });
    EXPECT_EQ(single->GetArticulations(), staccato);
    EXPECT_NE(grid.Staff(0)->FindLongChunkData(slurId), nullptr);
}

TEST(ColumnFanOut, RepairingTiesReachesEveryStemOfTheColumn)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CStemChunk* first = grid.AddStem(grid.AddColumn(measure, 1000), 2, 4, {{Own(0x8002), 0}});
    CVerticalEventChunk* column = grid.AddColumn(measure, 2000);
    grid.AddRest(column, 0, 4);
    CStemChunk* second = grid.AddStem(column, 2, 4, {{Own(0x8002), 0}});
    // A tie that lost its first head: the voice's earlier head takes it back.
    CTieChunkData* half = nullptr;
    grid.Act([&](CEditTransaction* t) {
        // The span is created by its tag and returned as a more general type; the cast is right
        // because kTag asks for a tie.
        half = static_cast<CTieChunkData*>(CreateSpanDataUndoable(t, *grid.Staff(0), CTieChunkData::kTag));
    });
    ASSERT_NE(half, nullptr);
    // Only end 1 is attached. The repair has to find the other end by itself: same voice slot,
    // same pitch 0x8002, in the column before.
    half->SetNote(1, second->GetFirstNote());
    // The stem in slot 2 is reached past the rest; unselected stems count too.
    grid.Act([&](CEditTransaction* t) { column->RepairTiesUndoable(t); });
    EXPECT_EQ(second->GetFirstNote()->GetTiedFromNote(), first->GetFirstNote());
}

} // namespace
