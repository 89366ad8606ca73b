// The controller's selection set: emptiness, common voice, measures kept,
// measure blocks, the tool filter and subtraction.

#include <gtest/gtest.h>

#include "editing/ScoreSelection.h"
#include "layout/LayoutScore.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/symbols/Stem.h"

namespace {

// Staff and system are zero-based and used unchecked, so they must lie within the staff and system
// counts given to the CLayoutScore constructor.
CMeasure* MeasureAt(CLayoutScore& s, int staff, int system)
{
    return s.part->GetSystemManager().GetStaff(staff)->GetMeasure(system);
}

} // namespace

TEST(ScoreSelection, AnEmptyBandLeavesAnEmptySet)
{
    CScoreSelection set;
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.GetCommonVoice(), -2);
    EXPECT_EQ(set.GetFirstMeasure(-1), nullptr);
    // With no measures the first number exceeds the last, so a loop from first to last runs zero
    // times.
    EXPECT_EQ(set.GetFirstBarNumber(), INT32_MAX);
    EXPECT_EQ(set.GetLastBarNumber(), -1);
    set.FilterByTool(0xFFFFFFFF, 16403);
    set.CollectMeasures();
    EXPECT_TRUE(set.IsEmpty());
}

TEST(ScoreSelection, CommonVoiceOfTheChunks)
{
    CStemChunk a(1, 4, 0), b(2, 4, 0), c(3, 4, 0);
    a.SetVoiceSlot(1);
    b.SetVoiceSlot(1);
    c.SetVoiceSlot(2);
    CScoreSelection set;
    set.AddChunk(&a);
    set.AddChunk(&b);
    EXPECT_EQ(set.GetCommonVoice(), 1);
    set.AddChunk(&c);
    // Three kinds of answer: the shared slot when all chunks agree (1 here), -1 when they differ
    // (1, 1, 2), and -2 when there are no chunks.
    EXPECT_EQ(set.GetCommonVoice(), -1);
    set.ClearChunks();
    EXPECT_EQ(set.GetCommonVoice(), -2);
}

TEST(ScoreSelection, MeasuresAreKeptWhenTheChunksBringNone)
{
    CLayoutScore s(2, 3);
    CScoreSelection set;
    set.AddMeasure(MeasureAt(s, 1, 2));
    CStemChunk loose(1, 4, 0); // a stem in no measure
    set.AddChunk(&loose);
    // The loose stem yields no measure, so collecting must leave the hand-added one in place
    // instead of emptying the list.
    set.CollectMeasures();
    ASSERT_EQ(set.Measures().size(), 1u);
    EXPECT_EQ(set.Measures()[0], MeasureAt(s, 1, 2));
}

TEST(ScoreSelection, AMeasureBlockSpansTheOuterStavesAndSystems)
{
    CLayoutScore s(3, 6);
    CScoreSelection set;
    // The later corner goes in first, so the lookups below can't pass by returning the measure
    // added first.
    set.AddMeasure(MeasureAt(s, 2, 5));
    set.AddMeasure(MeasureAt(s, 0, 3));
    EXPECT_EQ(set.GetFirstMeasure(-1), MeasureAt(s, 0, 3));
    EXPECT_EQ(set.GetFirstMeasure(2), MeasureAt(s, 2, 5));
    // The argument picks a staff, with -1 accepting any. Staff 1 lies between the corners but
    // holds nothing until the block is selected.
    EXPECT_EQ(set.GetFirstMeasure(1), nullptr);
    set.SelectMeasureBlock(s.part->GetSystemManager());
    // Corners (staff 2, system 5) and (staff 0, system 3) span staves 0 to 2 and systems 3 to 5,
    // nine measures. The vectors are compared in order, so staff must stay the outer loop.
    std::vector<CMeasure*> expected;
    for (int staff = 0; staff <= 2; ++staff)
        for (int system = 3; system <= 5; ++system)
            expected.push_back(MeasureAt(s, staff, system));
    EXPECT_EQ(set.Measures(), expected);
    for (CMeasure* measure : expected)
        EXPECT_TRUE(measure->HasBlockMark());
    EXPECT_FALSE(MeasureAt(s, 0, 2)->HasBlockMark());

    set.MarkSelected();
    EXPECT_TRUE(MeasureAt(s, 1, 4)->IsMeasureSelected());

    // Subtracting keeps this set's order and drops the chunks.
    CScoreSelection other;
    other.AddMeasure(MeasureAt(s, 1, 4));
    CStemChunk stem(1, 4, 0);
    set.AddChunk(&stem);
    const auto rest = set.Subtract(other);
    // Nine measures less the one in the other set leaves eight.
    EXPECT_EQ(rest->Measures().size(), 8u);
    EXPECT_FALSE(rest->ContainsMeasure(MeasureAt(s, 1, 4)));
    EXPECT_TRUE(rest->Chunks().empty());
}

TEST(ScoreSelection, BarNumbersOfTheSystemsHoldingTheMeasures)
{
    CLayoutScore s(1, 4);
    CScoreSelection set;
    set.AddMeasure(MeasureAt(s, 0, 2));
    set.AddMeasure(MeasureAt(s, 0, 1));
    const CSystemManager& grid = s.part->GetSystemManager();
    EXPECT_EQ(set.GetFirstBarNumber(), std::min(grid.GetSystem(1)->GetBarNumber(), grid.GetSystem(2)->GetBarNumber()));
    EXPECT_EQ(set.GetLastBarNumber(), std::max(grid.GetSystem(1)->GetBarNumber(), grid.GetSystem(2)->GetBarNumber()));
}

namespace {

// A stem that logs the tool test and answers from its voice slot.
class CProbeStem final : public CStemChunk {
public:
    explicit CProbeStem(int32_t id) : CStemChunk(id, 4, 0) {}
    // The rectangle is ignored and the result is whatever the test put in accept.
    bool AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options) override
    {
        flags = queryFlags;
        seenTool = tool;
        seenOptions = options;
        return accept;
    }
    bool accept = true;
    uint32_t flags = 0;
    int32_t seenTool = 0;
    // Starts nonzero so that the later check for 0 proves the filter really passed 0.
    uint32_t seenOptions = 7;
};

} // namespace

TEST(ScoreSelection, FilterByToolPassesTheGroupOfTheModeWordAndTheTool)
{
    CProbeStem kept(1), dropped(2);
    dropped.accept = false;
    CChunkRect a, b, empty;
    a.Set(&kept, 0, 0x8008, 10, 0x8000, 0);
    b.Set(&dropped, 0, 0x8008, 10, 0x8000, 0);
    empty.Set(nullptr, 0, 0x8008, 10, 0x8000, 0);
    CScoreSelection set;
    set.AddItem(a);
    set.AddItem(empty);
    set.AddItem(b);
    set.AddItem(a);
    // Added directly, without an item, to show that filtering rebuilds the chunk list from the
    // items. Items a, empty, b, a give kept, nothing, a refusal, kept.
    set.AddChunk(&dropped);
    set.FilterByTool(0xFFFFFFFF, 16416);
    EXPECT_EQ(kept.flags, 0x0130BF58u);
    EXPECT_EQ(kept.seenTool, 16416);
    EXPECT_EQ(kept.seenOptions, 0u);
    EXPECT_EQ(set.Chunks(), (std::vector<CChunk*>{&kept, &kept})) << "a chunk hit twice is listed twice";
    // Filtering narrows the chunks only; the item whose chunk was refused stays in the set.
    EXPECT_TRUE(set.ContainsItem(&b));
}

// The items live in a pool that moves them when it grows: the set follows them.
TEST(ScoreSelection, ItemsFollowTheirPoolWhenItGrows)
{
    CChunkRect::Pool pool;
    // Slots are kept as indices because growing the pool invalidates element addresses.
    const int32_t first = pool.Take();
    const int32_t second = pool.Take();
    pool[first].Set(nullptr, 1, 0x8008, 10, 0x8000, 0);
    pool[second].Set(nullptr, 20, 0x8008, 30, 0x8000, 0);
    CChunkRect loose;
    CScoreSelection set;
    set.AddItem(pool[first]);
    set.AddItem(loose);
    set.AddItem(pool[second]);
    // Cloned before the growth, so the copy has to follow the moved items as well.
    const std::unique_ptr<CScoreSelection> copy = set.Clone();
    pool.Grow(pool.NextCapacity());
    // Indexing the pool again yields the new addresses, while the item outside the pool must keep
    // its old one and its place in the middle.
    EXPECT_EQ(set.Items(), (std::vector<CChunkRect*>{&pool[first], &loose, &pool[second]}));
    EXPECT_EQ(copy->Items(), set.Items());
    EXPECT_TRUE(set.ContainsItem(&pool[second]));
    EXPECT_EQ(set.Items()[2]->Left(), 20);
    CScoreSelection some;
    some.AddItem(pool[first]);
    EXPECT_EQ(set.Subtract(some)->Items(), (std::vector<CChunkRect*>{&loose, &pool[second]}));
}
