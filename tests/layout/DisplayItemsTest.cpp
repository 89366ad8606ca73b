// Display items of line staves: their records, hit tests and release.

#include <gtest/gtest.h>

#include <set>

#include "LayoutScore.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Takes every free record and answers whether each index came once.
bool FreeStackHoldsEachIndexOnce(CChunkRect::Pool& pool)
{
    std::set<int32_t> seen;
    const int32_t count = pool.FreeCount();
    for (int32_t i = 0; i < count; ++i)
        if (!seen.insert(pool.Take()).second)
            return false;
    return true;
}

struct ColumnScore : CLayoutScore {
    ColumnScore() : CLayoutScore(1, 2, 12000)
    {
        SetPrintable(30000, 100000);
        Act([&](CEditTransaction* t) {
            for (int bar = 0; bar < 2; ++bar) {
                CVerticalEventChunk* column = InsertVerticalEventUndoable(t, Measure(bar, 0), 8000);
                rests.push_back(InsertRestUndoable(t, column, 0, 4));
                columns.push_back(column);
            }
        });
        Layout();
        line = part->GetPage(0)->GetLine(0);
        line->RebuildItems(false);
        staff = line->GetLineStaff(0);
    }
    CPageLine* line = nullptr;
    CLineStaff* staff = nullptr;
    std::vector<CVerticalEventChunk*> columns;
    std::vector<CRestChunk*> rests;
};

} // namespace

TEST(ChunkRects, CornersAreNormalisedTouchingOverlapsAndAreasClamp)
{
    CChunkRect::Pool pool;
    const int32_t index = pool.Take();
    CChunkRect& rect = pool[index];
    rect.Set(nullptr, 300, 0x08800000, 100, 0x08800400, 7);
    EXPECT_EQ(rect.Left(), 100);
    EXPECT_EQ(rect.Right(), 300);
    EXPECT_EQ(rect.TopWord(), 0x08800400);
    EXPECT_EQ(rect.BottomWord(), 0x08800000);
    // Touching at an edge or a corner counts as overlapping; one unit off does not.
    EXPECT_TRUE(rect.Overlaps(300, 0x08800800, 400, 0x08800400));
    EXPECT_TRUE(rect.Overlaps(0, 0x08800000, 100, 0x087FF000));
    EXPECT_FALSE(rect.Overlaps(301, 0x08800800, 400, 0x08800400));
    EXPECT_TRUE(rect.Contains(100, 0x08800400));
    EXPECT_FALSE(rect.Contains(99, 0x08800400));
    EXPECT_EQ(rect.Area(), 200u * 0x400u);
    rect.Set(nullptr, 0, 0x08800000, 0x10000, 0x08800001, 0);
    EXPECT_EQ(rect.Area(), 0xFFFFu);
    rect.Set(nullptr, 0, 0x08800000, 0xFFFF, 0x08800001, 0);
    EXPECT_EQ(rect.Area(), 0xFFFFu);
    rect.Set(nullptr, 0, 0x08800000, 0xFFFE, 0x08800001, 0);
    EXPECT_EQ(rect.Area(), 0xFFFEu);
}

TEST(LineStaffItems, ARestIsHitByItsOwnItemAndBarlinesLast)
{
    ColumnScore s;
    ASSERT_TRUE(s.staff->AreRectsBuilt());
    const CChunkRect* own = s.rests[0]->GetFirstDisplayItem();
    ASSERT_NE(own, nullptr);
    const int32_t x = (own->Left() + own->Right()) / 2;
    const int32_t step = 0x80000 | ((own->TopWord() + own->BottomWord()) / 2 >> 8 & 0xFFFF);
    // The rest's own item is smaller than its column's and wins.
    const CChunkRect* hit = s.staff->FindRectAt(x, step, 0, 0, kToolOptionAll);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->GetChunk(), s.rests[0]);
    // The items are sorted smallest first.
    const auto& items = s.staff->GetRectItems();
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_LE((*s.staff->GetRectPool())[items[i - 1]].Area(), (*s.staff->GetRectPool())[items[i]].Area());
    // Between the bars only the barline's item holds the point.
    const int32_t barX = s.System(0)->GetEffectiveWidth();
    const CChunkRect* bar = s.staff->FindRectAt(barX, 0x88004, 0, 0, kToolOptionAll);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetChunk(), s.System(0)->GetEndBarline());
    EXPECT_NE(bar->Flags() & kItemBarline, 0u);
}

TEST(LineStaffItems, ADeletedDrawnChunkAndARebuildFreeNoIndexTwice)
{
    ColumnScore s;
    CChunkRect::Pool& pool = s.Score().GetRectPool();
    const std::size_t before = s.staff->GetRectItems().size() + s.staff->GetLyricItems().size();
    // The column and its rest give their items back while the line staff lists them.
    ASSERT_TRUE(s.columns[1]->DeleteUndoable(nullptr, 0));
    const std::size_t after = s.staff->GetRectItems().size() + s.staff->GetLyricItems().size();
    EXPECT_EQ(after, before - 3); // column, rest and the column's event marker
    s.line->RebuildItems(false);
    s.Layout();
    EXPECT_TRUE(FreeStackHoldsEachIndexOnce(pool));
}

// A pasted bar brings its own key and time; a key equal to the one before it
// is not drawn again, so the time signature stands where the key would.
TEST(LineStaffItems, AKeyRepeatingThePreviousOneGetsNoItem)
{
    CLayoutScore s(1, 3, 12000);
    s.SetPrintable(60000, 100000);
    CKeySignatureChunk* keys[3] = {};
    CTimeSignatureChunk* time = nullptr;
    s.Act([&](CEditTransaction* t) {
        for (int bar = 0; bar < 3; ++bar) {
            keys[bar] = InsertKeySignatureUndoable(t, t->NewObjectId(), s.Measure(bar, 0));
            ASSERT_NE(keys[bar], nullptr);
            keys[bar]->ChangeUndoable(t, bar == 2 ? 3 : 2, kSharpKind, true);
        }
        time = InsertTimeSignatureUndoable(t, s.System(1), t->NewObjectId());
        ASSERT_NE(time, nullptr);
    });
    s.Layout();
    CPageLine* line = s.part->GetPage(0)->GetLine(0);
    ASSERT_EQ(line->GetSystemCount(), 3);
    line->RebuildItems(false);
    EXPECT_FALSE(keys[0]->GetDisplayItems().empty()) << "the line's opening key";
    EXPECT_TRUE(keys[1]->GetDisplayItems().empty()) << "the same key again";
    EXPECT_FALSE(keys[2]->GetDisplayItems().empty()) << "a real change";
    ASSERT_NE(time->GetFirstDisplayItem(), nullptr);
    EXPECT_EQ(time->GetFirstDisplayItem()->Left() - s.Measure(1, 0)->GetXOffset(), line->GetEntries()[1].clefEnd);
}
