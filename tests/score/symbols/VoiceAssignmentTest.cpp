// Voice order of a column: the candidates scored against the next column,
// the simple assignment by pitch, and the voice edits built on them.

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "score/Measure.h"
#include "score/VoiceAssignment.h"

namespace voice_assignment_test {

namespace {

// The negative height makes a stem point down. Stems that never pass through Down keep the height
// the fixture gave them and count as stem up in the order checks.
constexpr int32_t kDown = -1792;

// Hands back the stem it was given, so the call can wrap AddStem within a single statement.
CStemChunk* Down(CStemChunk* stem)
{
    stem->SetHeight(kDown);
    return stem;
}

// Runs the assignment with a fresh context, so no state carries over from an earlier call. In the
// result, entry n is the old slot whose voice belongs in slot n. A return other than 1 fails the
// test but does not stop it, and the order is still handed back.
VoicePermutation Assign(const CVerticalEventChunk& column)
{
    CVoiceAssignment context;
    VoicePermutation order{};
    EXPECT_EQ(AssignVerticalEventVoices(context, column, order), 1);
    return order;
}

} // namespace

TEST(VoiceAssignment, SimpleAssignmentFillsFreeSlotsFromTheHighestLowNote)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    // The last column of the part: no reference, so the simple assignment answers.
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    // Slot 1 stays empty. From the top the pitches are 0x8006 in slot 2, 0x8003 in slot 3 and
    // 0x8000 in slot 0, and the empty slot comes last, which gives 2, 3, 0, 1.
    grid.AddStem(column, 0, 4, {{Own(0x8000), 0}});
    grid.AddStem(column, 2, 4, {{Own(0x8006), 0}});
    grid.AddStem(column, 3, 4, {{Own(0x8003), 0}});
    VoicePermutation simple{};
    AssignVoicesSimply(*column, simple);
    EXPECT_EQ(simple, (VoicePermutation{2, 3, 0, 1}));
    // The full assignment must agree with the direct call, which shows that it falls back to the
    // simple order when there is no following column.
    EXPECT_EQ(Assign(*column), simple);
}

TEST(VoiceAssignment, AmongEqualLowNotesTheStemUpComesFirstAndFixedVoicesStay)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
    // Both stems share the low note 0x8004, so pitch cannot separate them. The downward one sits
    // in slot 0 to make sure a mere keeping of the slots would give the wrong answer.
    Down(grid.AddStem(column, 0, 4, {{Own(0x8004), 0}}));
    grid.AddStem(column, 1, 4, {{Own(0x8004), 0}});
    VoicePermutation order{};
    AssignVoicesSimply(*column, order);
    EXPECT_EQ(order, (VoicePermutation{1, 0, 2, 3}));

    // A fixed first voice keeps its slot; the free ones sort among themselves.
    column->GetVoiceChunk(0)->SetPermanentVoice(0);
    // The new highest note would take slot 0 by pitch, but that slot is held by the fixed voice.
    // It gets slot 1 instead, the free 0x8004 moves to slot 2 and the empty old slot 2 ends up
    // last: 0, 3, 1, 2.
    grid.AddStem(column, 3, 4, {{Own(0x8009), 0}});
    AssignVoicesSimply(*column, order);
    EXPECT_EQ(order, (VoicePermutation{0, 3, 1, 2}));
}

TEST(VoiceAssignment, FixedVoicesKeepTheIdentityAgainstTheReference)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    CStemChunk* low = grid.AddStem(column, 0, 4, {{Own(0x8000), 0}});
    CStemChunk* high = grid.AddStem(column, 1, 4, {{Own(0x8008), 0}});
    CVerticalEventChunk* next = grid.AddColumn(measure, 12000);
    // The next column carries the same two pitches in opposite slots, so matching it requires a
    // swap.
    grid.AddStem(next, 0, 4, {{Own(0x8008), 0}});
    grid.AddStem(next, 1, 4, {{Own(0x8000), 0}});
    measure->RecomputeDurations(false);
    // Free voices follow the reference: the high stem goes to slot 0.
    EXPECT_EQ(Assign(*column), (VoicePermutation{1, 0, 2, 3}));
    // With both voices fixed to the slots they already occupy, the reference can no longer move
    // them, although it still favours the swap.
    low->SetPermanentVoice(0);
    high->SetPermanentVoice(1);
    EXPECT_EQ(Assign(*column), kIdentityPermutation);
}

TEST(VoiceAssignment, AGraceColumnOpeningItsMeasureUsesTheSimpleAssignment)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* grace = grid.AddColumn(measure, 1000);
    grace->SetGrace(true);
    grid.AddStem(grace, 0, 5, {{Own(0x8000), 0}});
    grid.AddStem(grace, 1, 5, {{Own(0x8008), 0}});
    CVerticalEventChunk* main = grid.AddColumn(measure, 4000);
    // The main column repeats the grace column's pitches slot for slot, so matching it would keep
    // the identity. The expected 1, 0 therefore points to the order by pitch, with 0x8008 first.
    grid.AddStem(main, 0, 4, {{Own(0x8000), 0}});
    grid.AddStem(main, 1, 4, {{Own(0x8008), 0}});
    measure->RecomputeDurations(false);
    EXPECT_EQ(Assign(*grace), (VoicePermutation{1, 0, 2, 3}));
}

TEST(VoiceAssignment, EqualCostsGoToTheFirstPermutationInLexicographicOrder)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    grid.AddRest(column, 0, 4);
    grid.AddRest(column, 1, 4);
    CVerticalEventChunk* next = grid.AddColumn(measure, 12000);
    // The rests of the next column sit in the two slots that are empty here, so both rests have to
    // move, and nothing in their pitch or length tells them apart.
    grid.AddRest(next, 2, 4);
    grid.AddRest(next, 3, 4);
    measure->RecomputeDurations(false);
    // Both rests go to slots 2 and 3 either way round at the same cost:
    // 2301 comes before 2310.
    EXPECT_EQ(Assign(*column), (VoicePermutation{2, 3, 0, 1}));
}

TEST(VoiceAssignment, ScoringTermsAndRanks)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    grid.AddRest(column, 0, 3);
    grid.AddRest(column, 1, 4);
    grid.AddRest(column, 3, 3);
    measure->RecomputeDurations(false);
    CVoicesStruct s;
    // Slot 2 is left without a member, so the count is 3 while the entries stay indexed by slot:
    // the third rest is entry 3, not entry 2.
    s.Init(column, nullptr);
    EXPECT_EQ(s.count, 3);
    // A rank is the position of the first equal end in the sorted list. With none at 0, the
    // quarter at 1 and the halves at 2 and 3, both halves get rank 2.
    s.Rank(0);
    // Ends: half, quarter, none, half -> sorted -1, quarter, half, half.
    EXPECT_EQ(s.entries[0]->rank, 2);
    EXPECT_EQ(s.entries[1]->rank, 1);
    EXPECT_EQ(s.entries[3]->rank, 2);
    // The argument alters the ranking of the same entries: with 2 the quarter drops from rank 1 to
    // rank 0.
    s.Rank(2);
    EXPECT_EQ(s.entries[1]->rank, 0);

    // Each empty voice costs ten million; the pitch term never exceeds 999.
    CVoicesStruct empty;
    empty.Init(nullptr, nullptr);
    // Four empty slots at ten million each make 40,000,000, with no other term added.
    EXPECT_EQ(ScoreCandidate(empty, empty, kIdentityPermutation), 40'000'000);
    CVerticalEventChunk* far = grid.AddColumn(measure, 9000);
    grid.AddStem(far, 0, 4, {{Own(0x8000), 0}});
    CVerticalEventChunk* near = grid.AddColumn(measure, 10000);
    // The two notes lie 0x1000, or 4096, apart, far enough to drive the pitch term to its limit.
    grid.AddStem(near, 0, 4, {{Own(0x9000), 0}});
    CVoicesStruct a;
    CVoicesStruct b;
    a.Init(far, nullptr);
    b.Init(near, nullptr);
    // Three slots are empty on both sides, which costs 30,000,000. The matched pair adds (-10,000
    // + 999) * 10 = -90,010, so the total is 29,909,990.
    EXPECT_EQ(ScoreCandidate(a, b, kIdentityPermutation), 30'000'000 + (-10 * 1000 + 999) * 10);
}

TEST(VoiceEdits, ReorderRecordsOnlyAnotherOrderAndUndoRestoresTheSlots)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    CStemChunk* low = grid.AddStem(column, 0, 4, {{Own(0x8000), 0}});
    CStemChunk* high = grid.AddStem(column, 1, 4, {{Own(0x8006), 0}});
    // The image covers the whole measure, so the comparison after the undo also catches changes
    // outside the two slots.
    const auto before = CSymbolFixture::Image(*measure);

    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(column->ReorderVoicesUndoable(t, true)); });
    EXPECT_EQ(column->GetVoiceChunk(0), high);
    EXPECT_EQ(column->GetVoiceChunk(1), low);
    // A failed undo ends the test here, since the slot checks below would only repeat that
    // failure.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(column->GetVoiceChunk(0), low);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);

    // Already in order: nothing is recorded.
    column->ReorderSlots({1, 0, 2, 3});
    // The count is taken after the direct reorder and compared with itself later, so it does not
    // depend on what the earlier edit and its undo left in the history.
    const int undoable = grid.History().UndoCount();
    grid.Act([&](CEditTransaction* t) { EXPECT_FALSE(column->ReorderVoicesUndoable(t, true)); });
    EXPECT_EQ(grid.History().UndoCount(), undoable);
}

TEST(VoiceEdits, SwappingEqualVoiceCodesRaisesOnlyOneByFour)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
    CStemChunk* a = grid.AddStem(column, 0, 4, {{Own(0x8000), 0}});
    CStemChunk* b = grid.AddStem(column, 1, 4, {{Own(0x8006), 0}});
    a->SetParam(CDurationChunk::kParamVoiceCode, 1);
    b->SetParam(CDurationChunk::kParamVoiceCode, 2);
    // Nothing is selected yet, so the swap refuses and the codes stay 1 and 2.
    grid.Act([&](CEditTransaction* t) { EXPECT_FALSE(column->SwapVoicesUndoable(t)); });
    a->Select();
    b->Select();
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(column->SwapVoicesUndoable(t)); });
    EXPECT_EQ(a->GetVoiceCode(), 2);
    EXPECT_EQ(b->GetVoiceCode(), 1);
    // The swap left a with code 2, so this gives both voices the same code. It is set outside a
    // transaction, which makes 2 the value that the undo below must bring back.
    b->SetParam(CDurationChunk::kParamVoiceCode, 2);
    b->SetHorizontalOffset(4);
    a->SetHorizontalOffset(0);
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(column->SwapVoicesUndoable(t)); });
    // Exchanging equal codes would change nothing, so one voice goes from 2 to 6 and the other
    // keeps 2. The sum of 8 leaves open which of the two was raised.
    EXPECT_EQ(a->GetVoiceCode() + b->GetVoiceCode(), 2 + 6);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(a->GetVoiceCode(), 2);
    EXPECT_EQ(b->GetVoiceCode(), 2);
}

TEST(VoiceEdits, SeparatingThreeSelectedVoicesMakesThreeColumnsAndLeavesTheColumnEmpty)
{
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    grid.AddRest(grid.AddColumn(measure, 3000), 0, 4);
    CVerticalEventChunk* column = grid.AddColumn(measure, 12000);
    grid.AddStem(column, 0, 4, {{Own(0x8000), 0}})->Select();
    grid.AddStem(column, 1, 4, {{Own(0x8004), 0}})->Select();
    grid.AddRest(column, 2, 4)->Select();
    grid.AddRest(grid.AddColumn(measure, 24000), 0, 4);
    // Each limit lies a third of the way from the column at 12000 to its neighbour: e is 9000 and
    // c is 16000.
    const int64_t e = (3000 + 2 * 12000) / 3;
    const int64_t c = (24000 + 2 * 12000) / 3;
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(column->SeparateVoicesUndoable(t)); });
    EXPECT_FALSE(column->HasMembers());
    // Only columns with members are collected, which leaves out the emptied one at 12000. The new
    // columns start at e and advance by a third of the 7000 between the limits: 9000, 11333 and
    // 13666 after integer division. None is placed on c itself.
    std::vector<int32_t> xs;
    for (CMeasureChunk* chunk : measure->GetChunks())
        if (chunk->GetTag() == CVerticalEventChunk::kTag && static_cast<CVerticalEventChunk*>(chunk)->HasMembers())
            xs.push_back(chunk->GetXPosition());
    EXPECT_EQ(xs, (std::vector<int32_t>{3000, static_cast<int32_t>(e), static_cast<int32_t>(e + (c - e) / 3),
                                        static_cast<int32_t>(e + 2 * (c - e) / 3), 24000}));
}

}  // namespace voice_assignment_test
