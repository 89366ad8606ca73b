// The horizontal layout inside a column: voice shifts over the step table
// and the accidental columns.

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "score/Measure.h"
#include "score/VerticalEventLayout.h"

namespace {

// A negative height turns a stem downwards; the tests below pass it to SetHeight before the layout
// runs.
constexpr int32_t kDown = -1792;

} // namespace

TEST(VerticalEventLayout, ASingleStemKeepsShiftZeroWithItsAccidentalJustLeft)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
    CStemChunk* stem = grid.AddStem(column, 0, 4, {{Own(0x8004), kAccidentalSharp}});
    // A stale offset of 7 is planted so that the zero checked below has to be written by
    // LayoutVoices and cannot be a leftover default.
    stem->SetHorizontalOffset(7);
    column->LayoutVoices();
    EXPECT_EQ(stem->GetHorizontalOffset(), 0);
    EXPECT_EQ(stem->GetFirstNote()->GetAccidentalOffset(), -1);
}

TEST(VerticalEventLayout, RestShiftsBesideAnUnshiftedDownStem)
{
    struct Row {
        int code;
        int32_t restStep;
        int shift;
    };
    // A quarter rest covers its step - 3 to + 4 in the table.
    const Row rows[] = {
        {4, 0x8004, 4},  // reaches the head's neighbour steps
        {4, 0x8002, 1},  // reaches only the stem
        {5, 0x8002, 6},  // beside the unbeamed flag of an eighth
        {4, 0x7FF0, 0},  // clear of everything
    };
    // Each row gets a new grid, so no offset carries over. In the values given to Own, the rest at
    // 0x8004 covers 0x8001 to 0x8008 and so meets the head at 0x8008, the one at 0x8002 ends two
    // steps short at 0x8006, and the one at 0x7FF0 ends twenty steps below the head at 0x7FF4.
    for (const Row& row : rows) {
        CNoteStemFixture grid;
        CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
        CStemChunk* stem = grid.AddStem(column, 0, row.code, {{Own(0x8008), 0}});
        stem->SetHeight(kDown);
        CRestChunk* rest = grid.AddRest(column, 1, 4);
        rest->SetPositionWord(Own(row.restStep));
        column->LayoutVoices();
        // The stem in slot 0 keeps its place in each row; only the rest in slot 1 gives way.
        EXPECT_EQ(stem->GetHorizontalOffset(), 0);
        EXPECT_EQ(rest->GetHorizontalOffset(), row.shift) << std::hex << row.restStep << " code " << row.code;
    }
}

TEST(VerticalEventLayout, SharpsShareAColumnSixStepsApartAndStepAsideWhenAdjacent)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
    CStemChunk* stem =
        grid.AddStem(column, 0, 4, {{Own(0x8000), kAccidentalSharp}, {Own(0x8006), kAccidentalSharp}});
    column->LayoutVoices();
    EXPECT_EQ(stem->GetHeads()[0]->GetAccidentalOffset(), -1);
    EXPECT_EQ(stem->GetHeads()[1]->GetAccidentalOffset(), -1);

    CVerticalEventChunk* second = grid.AddColumn(grid.Measure(0, 0), 16000);
    CStemChunk* chord =
        grid.AddStem(second, 0, 4, {{Own(0x8000), kAccidentalSharp}, {Own(0x8001), kAccidentalSharp}});
    second->LayoutVoices();
    // The upper sharp stands beside the heads, the lower one a sharp's width further left.
    EXPECT_EQ(chord->FindNoteByPitch(Own(0x8001))->GetAccidentalOffset(), -1);
    EXPECT_EQ(chord->FindNoteByPitch(Own(0x8000))->GetAccidentalOffset(), -5);
}

TEST(VerticalEventLayout, AStemWithoutHeadsLeavesEveryOffsetAtZero)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
    CStemChunk* empty = grid.AddStem(column, 0, 4);
    CRestChunk* rest = grid.AddRest(column, 1, 4);
    // Both offsets start non-zero, so the layout has to reset them even though the stem has no
    // head to measure from.
    empty->SetHorizontalOffset(3);
    rest->SetHorizontalOffset(5);
    column->LayoutVoices();
    EXPECT_EQ(empty->GetHorizontalOffset(), 0);
    EXPECT_EQ(rest->GetHorizontalOffset(), 0);
}

TEST(VerticalEventLayout, TheVoiceOrderFollowsASwap)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
    CStemChunk* a = grid.AddStem(column, 0, 4, {{Own(0x8004), 0}});
    CStemChunk* b = grid.AddStem(column, 1, 4, {{Own(0x8003), 0}});
    column->LayoutVoices();
    EXPECT_EQ(a->GetHorizontalOffset(), 0);
    EXPECT_GT(b->GetHorizontalOffset(), 0);
    a->Select();
    b->Select();
    // No LayoutVoices call follows the swap: the action itself has to refresh the offsets. The
    // stem now in slot 0 returns to zero and the other one moves aside.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(column->SwapVoicesUndoable(t)); });
    EXPECT_EQ(b->GetHorizontalOffset(), 0);
    EXPECT_GT(a->GetHorizontalOffset(), 0);
}

TEST(VerticalEventLayout, DamagedPitchWordsStayInsideTheStepTable)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 8000);
    // These words skip Own and lie near the two ends of int32_t, far outside normal steps. The
    // cast further down is needed because 0x80000010 does not fit int32_t and braces reject
    // narrowing.
    CStemChunk* wild = grid.AddStem(column, 0, 9, {{0x7FFFFFF0, kAccidentalDoubleSharp}, {Own(0x8000), 0}});
    wild->SetHeight(kDown);
    CStemChunk* other = grid.AddStem(column, 1, 5, {{static_cast<int32_t>(0x80000010), kAccidentalFlat}});
    grid.AddRest(column, 2, 9)->SetPositionWord(0x7FFFFFFF);
    column->LayoutVoices();
    // The exact shift is left open; what counts is that the layout finishes and gives no negative
    // offset.
    EXPECT_GE(other->GetHorizontalOffset(), 0);
}
