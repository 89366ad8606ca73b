/*
 * Exercises a column with four voice slots: how members enter, leave and change slots, what an
 * empty or sparse column answers, how its record is read, linked and written, and how edits are
 * undone. Most tests build the column inside a measure through CSymbolFixture and then query it.
 * Edits that must be undoable run inside Act, and after History().Undo() the measure's byte image
 * or chunk count is compared with its earlier state. Two record tests use a bare column without a
 * grid and feed it bytes from ColumnBody; there the body must be read before Link, because linking
 * matches members against the ids listed in it.
 */
#include <gtest/gtest.h>

#include "SymbolFixture.h"
#include "score/edit/SymbolOperations.h"
#include "score/symbols/Clef.h"
#include "score/symbols/VerticalEvent.h"

namespace {

TEST(VerticalEvent, EmptyColumnAnswersNothing)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 2000);
    EXPECT_EQ(column->FindFreeVoiceSlot(), 0);
    EXPECT_FALSE(column->HasMembers());
    EXPECT_FALSE(column->HasContent());
    EXPECT_EQ(column->GetLongestVoiceLength(true), 0);
    EXPECT_EQ(column->GetShortestVoiceLength(false), 0);
    EXPECT_EQ(column->GetVoiceLength(0, true), 0);
    // With no members the box is inside out, with left and top at the largest int32_t and right
    // and bottom at 0, so a caller must check for content before using it as a rectangle.
    EXPECT_EQ(column->GetImageLeft(), 0x7fffffff);
    EXPECT_EQ(column->GetImageTop(), 0x7fffffff);
    EXPECT_EQ(column->GetImageRight(), 0);
    EXPECT_EQ(column->GetImageBottom(), 0);
    // Positions use the opposite extremes from the image edges: top is 0 and bottom the largest
    // value.
    EXPECT_EQ(column->GetTopPosition(), 0);
    EXPECT_EQ(column->GetBottomPosition(), 0x7fffffff);
    EXPECT_EQ(column->NextVoiceChunk(nullptr), nullptr);
    // Slots run from 0 to 3, so index 4 is refused even though nothing occupies it.
    EXPECT_FALSE(column->IsSlotFree(4));
    // The addresses are compared: the column hands back the shared default clef itself, not an
    // equal copy.
    EXPECT_EQ(column->GetClef(), &CClefChunk::DefaultClef());
    EXPECT_EQ(measure->GetChunkCount(), 1);
    EXPECT_TRUE(column->RemoveIfEmpty());
    EXPECT_EQ(measure->GetChunkCount(), 0);
}

TEST(VerticalEvent, LoadedColumnWithoutMembersIsDiscarded)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* full = grid.AddColumn(measure, 1000);
    grid.AddRest(full, 0, 4);
    CVerticalEventChunk* empty = grid.AddColumn(measure, 2000);
    RemovalList removed;
    EXPECT_FALSE(full->DiscardIfIncomplete(removed));
    // Only the column without members reports true and adds an entry to the removal list; the one
    // holding a rest stays in the measure.
    EXPECT_TRUE(empty->DiscardIfIncomplete(removed));
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(measure->GetChunkCount(), 1);
}

TEST(VerticalEvent, MembersInSlotsOneAndThree)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 2000);
    CRestChunk* second = grid.AddRest(column, 1, 4);
    CRestChunk* fourth = grid.AddRest(column, 3, 3);
    // A null argument starts the walk, which steps over the empty slots 0 and 2 and ends with null
    // after slot 3.
    EXPECT_EQ(column->NextVoiceChunk(nullptr), second);
    EXPECT_EQ(column->NextVoiceChunk(second), fourth);
    EXPECT_EQ(column->NextVoiceChunk(fourth), nullptr);
    EXPECT_EQ(column->FindFreeVoiceSlot(), 0);
    EXPECT_EQ(column->CountVoices(false), 2);
    EXPECT_EQ(column->CountVoices(true), 0);
    // The rest with code 3 lasts twice as long as the one with code 4: 2 * 43008 = 86016.
    EXPECT_EQ(column->GetLongestVoiceLength(true), 86016);
    EXPECT_EQ(column->GetShortestVoiceLength(true), 43008);
    EXPECT_FALSE(column->RemoveIfEmpty());
}

TEST(VerticalEvent, OccupiedSlotRefusesAndTheCallerKeepsTheChunk)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 0);
    grid.AddRest(column, 2, 4);
    std::unique_ptr<CDurationChunk> rest = std::make_unique<CRestChunk>(500, 4, 0);
    rest->SetVoiceSlot(2);
    // AddMember takes the pointer by reference and empties it only on success. On refusal the
    // caller still owns the chunk, whose slot and missing column are as before.
    EXPECT_FALSE(column->AddMember(rest, 2));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetVerticalEvent(), nullptr);
    EXPECT_EQ(rest->GetVoiceSlot(), 2);

    // Slot -1 asks for the first free slot. Slot 2 is taken, so the chunk lands in slot 0.
    ASSERT_TRUE(column->AddMember(rest, -1));
    CDurationChunk* member = column->FindMemberById(500);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->GetVoiceSlot(), 0);

    // Detaching gives ownership back and clears both the slot and the column link, so the same
    // chunk can be added again.
    std::unique_ptr<CDurationChunk> detached = member->DetachFromVerticalEvent();
    EXPECT_EQ(detached->GetVoiceSlot(), -1);
    EXPECT_EQ(detached->GetVerticalEvent(), nullptr);
    ASSERT_TRUE(column->AddMember(detached, -1));
    EXPECT_EQ(column->GetVoiceChunk(0)->GetId(), 500);
}

// A column record as a file holds it: measure, x, grace, slots, arpeggio, lyrics.
std::vector<uint8_t> ColumnBody(int32_t measureId, std::array<int32_t, 4> members)
{
    // Tests rely on these offsets: two four-byte fields put the grace byte at 8, and the four slot
    // ids start at 9.
    std::vector<uint8_t> body;
    Put32(body, static_cast<uint32_t>(measureId));
    Put32(body, 0x1000);
    body.push_back(3); // grace, any non-zero
    for (int32_t id : members)
        Put32(body, static_cast<uint32_t>(id));
    Put32(body, 0); // arpeggio
    // Two lyric entries follow: the first takes eight bytes up to the final letter, the second is
    // a single byte.
    body.push_back(2);
    body.push_back(0); // a syllable follows
    body.push_back(0);
    body.push_back('-');
    body.push_back(3); // UTF-8 string record
    Put16(body, 2);
    body.push_back('l');
    body.push_back('a');
    body.push_back(1); // empty record
    return body;
}

TEST(VerticalEventRecord, ReadsAndWritesByteForByte)
{
    CVerticalEventChunk column(40);
    const std::vector<uint8_t> body = ColumnBody(0, {0, 0, 0, 0});
    std::vector<uint8_t> expected = body;
    // Any non-zero grace byte reads as true and is written back as 1, so the 3 at offset 8 is the
    // one byte that changes.
    expected[8] = 1;
    ReadBody(column, body);
    EXPECT_TRUE(column.IsGrace());
    EXPECT_EQ(column.GetXPosition(), 0x1000);
    ASSERT_EQ(column.GetLyricCount(), 2);
    EXPECT_EQ(column.GetLyric(0).text, "la");
    EXPECT_EQ(column.GetLyric(0).separator, '-');
    EXPECT_TRUE(column.GetLyric(1).empty);
    // An index past the two stored lyrics yields an empty lyric.
    EXPECT_TRUE(column.GetLyric(5).empty);
    EXPECT_EQ(BodyOf(column), expected);
}

TEST(VerticalEventRecord, LinkingPutsEachListedMemberIntoItsSlotOnce)
{
    CVerticalEventChunk column(40);
    // Member 7 is listed in slots 0 and 2; member 8 in slot 3 says it is in slot 9.
    ReadBody(column, ColumnBody(0, {7, 0, 7, 8}));
    auto first = std::make_unique<CRestChunk>(7, 4, 0);
    auto second = std::make_unique<CRestChunk>(8, 4, 0);
    std::vector<uint8_t> memberBody;
    // The 40 equals the column's id. Both bytes of 9 lie outside slots 0 to 3, so after linking
    // the slot comes from the column's list and the permanent voice reads -1.
    Put32(memberBody, 40);
    memberBody.push_back(9);
    memberBody.push_back(9);
    Put16(memberBody, 4);
    for (int i = 0; i < 5; ++i)
        memberBody.push_back(0);
    Put16(memberBody, 0xFFFF);
    Put32(memberBody, CRestChunk::kDefaultPositionWord);
    ReadBody(*second, memberBody);

    // The reader hands both over; the column owns them from here on.
    CRestChunk* firstRaw = first.release();
    // Without release() the unique_ptr would delete a rest that the column also deletes.
    CRestChunk* secondRaw = second.release();
    column.Link(firstRaw);
    // Linking the same member again must neither move it out of slot 0 nor place it in slot 2 as
    // well.
    column.Link(firstRaw);
    secondRaw->Link(&column);
    column.Link(secondRaw);

    EXPECT_EQ(column.GetVoiceChunk(0), firstRaw);
    EXPECT_EQ(column.GetVoiceChunk(2), nullptr);
    EXPECT_EQ(column.GetVoiceChunk(3), secondRaw);
    EXPECT_EQ(firstRaw->GetVoiceSlot(), 0);
    EXPECT_EQ(secondRaw->GetVoiceSlot(), 3);
    EXPECT_EQ(secondRaw->GetPermanentVoice(), -1);
    EXPECT_EQ(secondRaw->GetVerticalEvent(), &column);
}

TEST(VerticalEventRecord, MarkedOnlyWritesUnmarkedMembersAsZero)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 0);
    CRestChunk* marked = grid.AddRest(column, 0, 4);
    CRestChunk* unmarked = grid.AddRest(column, 1, 4);
    marked->Select();
    // Marks are derived from the selection, so this has to run before the marked-only write below.
    EXPECT_TRUE(column->UpdateMarked());
    EXPECT_TRUE(marked->IsMarked());
    EXPECT_FALSE(unmarked->IsMarked());

    CEnfWriteStream stream;
    column->WriteWithHeader(stream, 1);
    CEnfReadStream reader(stream.Bytes(), kNewestEnfVersion);
    // Skips the header and the nine body bytes for measure, x and grace, which leaves the reader
    // at the id of slot 0.
    reader.Skip(kRecordHeaderSize + 9);
    EXPECT_EQ(reader.ReadI32(), marked->GetId());
    EXPECT_EQ(reader.ReadI32(), 0);
}

TEST(VerticalEventSlots, ReorderAndItsInverse)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 0);
    CRestChunk* a = grid.AddRest(column, 0, 4);
    CRestChunk* b = grid.AddRest(column, 1, 5);
    CRestChunk* c = grid.AddRest(column, 3, 6);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);

    // Entry i names the old slot that feeds new slot i. With {1, 2, 3, 0}, slot 0 takes b from 1,
    // slot 1 takes the empty 2, slot 2 takes c from 3 and slot 3 takes a from 0. The inverse swaps
    // index and value: old slot 0 went to 3, so its first entry is 3.
    COpVeReorderVoices op(*column, {1, 2, 3, 0});
    auto inverse = op.CreateInverse();
    EXPECT_EQ(static_cast<COpVeReorderVoices&>(*inverse).GetOrder(),
              (COpVeReorderVoices::Order{3, 0, 1, 2}));

    grid.Act([&](CEditTransaction* t) {
        t->Record(std::make_unique<COpVeReorderVoices>(*column, COpVeReorderVoices::Order{1, 2, 3, 0}));
    });
    EXPECT_EQ(column->GetVoiceChunk(0), b);
    EXPECT_EQ(column->GetVoiceChunk(1), nullptr);
    EXPECT_EQ(column->GetVoiceChunk(2), c);
    EXPECT_EQ(column->GetVoiceChunk(3), a);
    EXPECT_EQ(a->GetVoiceSlot(), 3);
    grid.History().Undo();
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

TEST(VerticalEventSlots, GraceFlagIsUndoable)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 0);
    grid.AddRest(column, 0, 4);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    grid.Act([&](CEditTransaction* t) { column->SetGraceUndoable(t, true); });
    EXPECT_TRUE(column->IsGrace());
    grid.History().Undo();
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

TEST(VerticalEventSlots, SlotsByVoiceCode)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 0);
    grid.AddRest(column, 0, 4)->SetParam(CDurationChunk::kParamVoiceCode, 12);
    grid.AddRest(column, 2, 4)->SetParam(CDurationChunk::kParamVoiceCode, 10);
    grid.AddRest(column, 3, 4)->SetParam(CDurationChunk::kParamVoiceCode, 11);
    std::array<int, 4> voiceSlots{};
    // The result is indexed by voice code minus 10 and holds slots: code 10 sits in slot 2, 11 in
    // slot 3 and 12 in slot 0.
    ASSERT_EQ(column->GetSlotsByVoiceCode(voiceSlots), 3);
    EXPECT_EQ(voiceSlots[0], 2);
    EXPECT_EQ(voiceSlots[1], 3);
    EXPECT_EQ(voiceSlots[2], 0);
}

TEST(VerticalEventNavigation, NextAndPreviousAcrossSystems)
{
    CSymbolFixture grid(1, 2);
    CVerticalEventChunk* first = grid.AddColumn(grid.Measure(0, 0), 1000);
    CVerticalEventChunk* grace = grid.AddColumn(grid.Measure(0, 0), 2000);
    grace->SetGrace(true);
    CVerticalEventChunk* next = grid.AddColumn(grid.Measure(1, 0), 500);
    EXPECT_EQ(first->GetNext(true, false), grace);
    // The first flag keeps the search from passing into the other system, the second skips grace
    // columns. With both set, the grace column is passed over and nothing else is left.
    EXPECT_EQ(first->GetNext(true, true), nullptr);
    EXPECT_EQ(first->GetNext(false, true), next);
    EXPECT_EQ(next->GetPrevious(false, false), grace);
    EXPECT_EQ(next->GetPrevious(false, true), first);
    EXPECT_EQ(next->GetPrevious(true, false), nullptr);
}

TEST(VerticalEventInsertion, InsertedColumnIsRemovedByUndo)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = nullptr;
    grid.Act([&](CEditTransaction* t) { column = InsertVerticalEventUndoable(t, measure, 3000); });
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->GetXPosition(), 3000);
    // Undo takes the inserted column out again, so from here on the test looks only at the
    // measure.
    grid.History().Undo();
    EXPECT_EQ(measure->GetChunkCount(), 0);
}

} // namespace
