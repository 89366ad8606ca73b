// Chunk list managers: collecting by tag, narrowing to a staff, score order
// and the vertical range of the listed columns.

#include <memory>

#include <gtest/gtest.h>

#include "score/ChunkLists.h"
#include "score/TestChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"
#include "score/symbols/Tablature.h"

namespace {

// A stand-in stem: a duration chunk with the stem tag and a given extent.
class CFakeStem : public CDurationChunk {
public:
    // The list managers go by the tag, so this passes for a stem while its extent is whatever the
    // test passes in, with no notes needed.
    CFakeStem(int32_t id, int32_t top, int32_t bottom)
        : CDurationChunk(MakeTag("stem"), id, 4, 0), m_top(top), m_bottom(bottom)
    {
    }
    int32_t GetToolCommandId() const override { return 0; }
    void ClearHighlight() override {}
    bool AddNote(CNoteChunk*) override { return false; }
    void RemoveNote(CNoteChunk*) override {}
    bool HasNoteHeads() const override { return true; }
    int GetAccidentalSpace() const override { return 0; }
    int GetWidth() const override { return 0; }
    int32_t GetTop() const override { return m_top; }
    int32_t GetBottom() const override { return m_bottom; }
    // The pitch queries give the same values as the extent, so a test need not care which of them
    // a column asks for.
    int32_t GetTopPitch() const override { return m_top; }
    int32_t GetBottomPitch() const override { return m_bottom; }
    bool MovePitchUndoable(CEditTransaction*, int, int) override { return false; }
    bool IsOnStaffAbove() const override { return false; }
    bool IsOnStaffBelow() const override { return false; }
    bool IsOnOwnStaff() const override { return true; }
    CDurationChunk* GetTiedStem(int) const override { return nullptr; }

private:
    int32_t m_top;
    int32_t m_bottom;
};

class ChunkLists : public ::testing::Test {
protected:
    // Two systems of two staves; Measure takes the system first and the staff second.
    CSymbolFixture grid{2, 2};

    CFakeStem* AddStem(CVerticalEventChunk* column, int slot, int32_t top, int32_t bottom)
    {
        // Held as a pointer to the base class because AddMember takes the unique_ptr by reference,
        // and a pointer to the derived type would not bind to it.
        std::unique_ptr<CDurationChunk> stem =
            std::make_unique<CFakeStem>(grid.doc.NewObjectId(), top, bottom);
        // Read before AddMember, which may empty the unique_ptr. It is handed out only if the
        // column accepted the stem, since otherwise the object does not outlive this call.
        CDurationChunk* raw = stem.get();
        return column->AddMember(stem, slot) ? static_cast<CFakeStem*>(raw) : nullptr;
    }

    // A real stem with heads at the staff steps.
    std::vector<CNoteChunk*> AddChord(CVerticalEventChunk* column, std::initializer_list<int32_t> steps)
    {
        auto owned = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), 4, 0);
        CStemChunk* stem = owned.get();
        std::unique_ptr<CDurationChunk> member = std::move(owned);
        std::vector<CNoteChunk*> heads;
        // A refused stem gives an empty list, so callers should check the size before they index
        // it.
        if (!column->AddMember(member, -1))
            return heads;
        for (int32_t step : steps) {
            // The step fills the low bits of the pitch word: 0x8002 becomes 0x88002. The heads are
            // returned in the order given, not by pitch.
            auto head = std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), 0x80000 | step);
            heads.push_back(head.get());
            stem->AddNote(head.release());
        }
        return heads;
    }
};

} // namespace

TEST_F(ChunkLists, CollectTakesTheAcceptedTagsInSourceOrderWithoutClearing)
{
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CRestChunk* rest = grid.AddRest(column, 0, 4);
    CFakeStem* stem = AddStem(column, 1, 0, 0);
    auto* text = static_cast<CTestChunk*>(
        grid.Measure(0, 0)->InsertChunk(std::make_unique<CTestChunk>(grid.doc.NewObjectId())));
    // The stem stands before the rest here although the rest was added to the column first, so the
    // result shows that the source order counts. The null entry must be skipped.
    const ScoreObjectList source{text, stem, nullptr, column, rest};

    CDurationChunkListManager durations;
    EXPECT_EQ(durations.Collect(source), 2);
    EXPECT_EQ(durations.GetList(), (std::vector<CChunk*>{stem, rest}));
    // Collect returns the number added by this call, while GetCount covers the whole list: 2 + 1 =
    // 3. A chunk that is already listed is added again.
    EXPECT_EQ(durations.Collect({rest}), 1);
    EXPECT_EQ(durations.GetCount(), 3);
    EXPECT_EQ(durations.GetLast(), rest);

    CStemListManager stems;
    EXPECT_EQ(stems.Collect(source), 1);
    EXPECT_EQ(stems.GetFirst(), stem);

    CVeListManager columns;
    EXPECT_EQ(columns.Collect(source), 1);
    EXPECT_EQ(columns.GetFirst(), column);
}

TEST_F(ChunkLists, FilterByStaffKeepsOnlyPlacedChunksOfThatStaff)
{
    CVerticalEventChunk* upper = grid.AddColumn(grid.Measure(1, 0), 500);
    CVerticalEventChunk* lower = grid.AddColumn(grid.Measure(0, 1), 500);
    CRestChunk* onUpper = grid.AddRest(upper, 0, 4);
    CRestChunk* onLower = grid.AddRest(lower, 0, 4);
    // Neither a rest outside a column nor a column outside a measure has a staff.
    CRestChunk loose(grid.doc.NewObjectId(), 4, 0);
    CVerticalEventChunk unplaced(grid.doc.NewObjectId());

    CDurationChunkListManager durations;
    durations.Collect({onLower, &loose, onUpper});
    // The return value is the number of chunks left.
    EXPECT_EQ(durations.FilterByStaff(grid.Staff(0)), 1);
    EXPECT_EQ(durations.GetFirst(), onUpper);

    CVeListManager columns;
    columns.Collect({upper, &unplaced, lower});
    EXPECT_EQ(columns.FilterByStaff(grid.Staff(1)), 1);
    EXPECT_EQ(columns.GetFirst(), lower);
    // A filter narrows the list in place. The column of staff 0 went with the call before, so
    // nothing is left to find.
    EXPECT_EQ(columns.FilterByStaff(grid.Staff(0)), 0);
    EXPECT_TRUE(columns.IsEmpty());
}

TEST_F(ChunkLists, SortOrdersBySystemThenXAndKeepsTies)
{
    // Has the smallest x of the three columns but lies in the second system, so it must sort last.
    CVerticalEventChunk* late = grid.AddColumn(grid.Measure(1, 0), 100);
    CVerticalEventChunk* right = grid.AddColumn(grid.Measure(0, 0), 20000);
    CVerticalEventChunk* left = grid.AddColumn(grid.Measure(0, 0), 3000);
    CRestChunk* lateRest = grid.AddRest(late, 0, 4);
    CRestChunk* rightRest = grid.AddRest(right, 0, 4);
    // Two stems of one column keep the order in which they were collected.
    CFakeStem* second = AddStem(left, 1, 0, 0);
    CFakeStem* first = AddStem(left, 2, 0, 0);
    // Without a column it has no system or x of its own, and it sorts before the placed chunks.
    CRestChunk loose(grid.doc.NewObjectId(), 4, 0);

    CDurationChunkListManager durations;
    // The slots run against the collecting order: first sits in slot 2 and second in slot 1. Both
    // share x 3000, so only a stable sort that ignores slots keeps first ahead.
    durations.Collect({lateRest, first, rightRest, &loose, second});
    durations.Sort();
    EXPECT_EQ(durations.GetList(),
              (std::vector<CChunk*>{&loose, first, second, rightRest, lateRest}));

    CVeListManager columns;
    columns.Collect({late, right, left});
    columns.Sort();
    EXPECT_EQ(columns.GetList(), (std::vector<CChunk*>{left, right, late}));
}

TEST_F(ChunkLists, TopAndBottomSpanTheListedColumns)
{
    CStemListManager stems;
    // Greater values lie higher, so the top is a maximum starting from 0 and the bottom a minimum
    // starting from 0x7FFFFFFF. An empty list returns these start values.
    EXPECT_EQ(stems.GetTop(), 0);
    EXPECT_EQ(stems.GetBottom(), 0x7FFFFFFF);
    CVeListManager columns;
    EXPECT_EQ(columns.GetTop(), 0);
    EXPECT_EQ(columns.GetBottom(), 0x7FFFFFFF);

    CVerticalEventChunk* a = grid.AddColumn(grid.Measure(0, 0), 1000);
    CVerticalEventChunk* b = grid.AddColumn(grid.Measure(0, 0), 9000);
    CFakeStem* high = AddStem(a, 0, 0x90000, 0x88000);
    // The column answers for every slot, not only the listed stem.
    AddStem(a, 1, 0x86000, 0x80000);
    CFakeStem* low = AddStem(b, 0, 0x87000, 0x84000);

    // The top is the larger of 0x90000 and 0x87000. The bottom is 0x80000, from the unlisted stem
    // in the first column, which lies below the 0x84000 of the second.
    stems.Collect({high, low});
    EXPECT_EQ(stems.GetTop(), 0x90000);
    EXPECT_EQ(stems.GetBottom(), 0x80000);

    // Only the second column is listed here, so the higher and lower stems of the first must not
    // count.
    columns.Collect({b});
    EXPECT_EQ(columns.GetTop(), 0x87000);
    EXPECT_EQ(columns.GetBottom(), 0x84000);
}

TEST_F(ChunkLists, NoteHeadsSortByColumnThenPitchAndNarrowToOneColumn)
{
    CVerticalEventChunk* first = grid.AddColumn(grid.Measure(0, 0), 1000);
    CVerticalEventChunk* second = grid.AddColumn(grid.Measure(0, 0), 6000);
    CVerticalEventChunk* lower = grid.AddColumn(grid.Measure(0, 1), 1000);
    // Given out of pitch order, so that the sort has work to do: ascending pitch is chord[1],
    // chord[2], chord[0].
    const std::vector<CNoteChunk*> chord = AddChord(first, {0x8006, 0x8002, 0x8004});
    const std::vector<CNoteChunk*> later = AddChord(second, {0x8001});
    const std::vector<CNoteChunk*> bass = AddChord(lower, {0x7FF0});
    ASSERT_EQ(chord.size(), 3u);
    // A tablature note is not a note head of this list.
    CTabulatureNoteChunk fret(grid.doc.NewObjectId());
    CNoteChunk loose(grid.doc.NewObjectId(), 0x80003);

    CNoteChunkListManager notes;
    // Seven go in and the tablature note is left out. The staff filter then drops the bass head
    // and the loose one, which has no stem to place it: 6 - 2 = 4.
    EXPECT_EQ(notes.Collect({later[0], &fret, chord[0], bass[0], chord[1], &loose, chord[2]}), 6);
    EXPECT_EQ(notes.FilterByStaff(grid.Staff(0)), 4);
    notes.Sort();
    EXPECT_EQ(notes.GetList(), (std::vector<CChunk*>{chord[1], chord[2], chord[0], later[0]}));

    // A head reaches its column through its stem. After the sort the first head belongs to the
    // first column, so the filter keeps the three chord heads and drops the later one.
    const auto* column = static_cast<CNoteChunk*>(notes.GetFirst())->GetStem()->GetVerticalEvent();
    EXPECT_EQ(notes.FilterByVerticalEvent(column), 3);
    int32_t lowest = 0, highest = 0;
    notes.GetPitchRange(lowest, highest);
    EXPECT_EQ(lowest, 0x88002);
    EXPECT_EQ(highest, 0x88006);

    // No listed head matches a null column, so the list is emptied. GetPitchRange then overwrites
    // both outputs with its start values instead of leaving the earlier range in them.
    EXPECT_EQ(notes.FilterByVerticalEvent(nullptr), 0);
    notes.GetPitchRange(lowest, highest);
    EXPECT_EQ(lowest, 0x7FFFFFFF);
    EXPECT_EQ(highest, 0);
}
