/*
 * Checks what chunks share: their stored record, the display and geometry items they hold, and the
 * edits made to them in a measure. The record tests read hand-built big-endian bytes or compare
 * written ones. The grid tests edit chunks in two measures of successive systems through one
 * transaction; what is recorded between Begin and End is undone together, while a null transaction
 * applies an edit without recording it. Undo is mostly judged by comparing the written bytes of a
 * measure from before the edit with those after it, which also catches fields no getter is asked
 * for.
 */
#include <functional>

#include <gtest/gtest.h>

#include "GridFixture.h"
#include "TestChunk.h"
#include "score/edit/MeasureOperations.h"
#include "score/ChunkItems.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace chunk_test {

namespace {

// Emits the highest byte of each word first: 0x1200 gives 00 00 12 00.
std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    return bytes;
}

// A snapshot for comparing states. Two measures count as equal here if they write the same record,
// so anything the record does not store goes unnoticed.
std::vector<uint8_t> MeasureBytes(const CMeasure& measure)
{
    CEnfWriteStream stream;
    measure.Write(stream, false);
    return stream.Bytes();
}

// The position is set before the insertion, so the measure receives the column where it is meant
// to stand. The measure owns it; the returned pointer only borrows.
CVerticalEventChunk* AddColumn(CMeasure& measure, int32_t id, int32_t x)
{
    auto column = std::make_unique<CVerticalEventChunk>(id);
    column->SetXPosition(x);
    return static_cast<CVerticalEventChunk*>(measure.InsertChunk(std::move(column)));
}

CTestChunk* AddTestChunk(CMeasure& measure, int32_t id, int32_t x)
{
    auto chunk = std::make_unique<CTestChunk>(id);
    chunk->SetXPosition(x);
    return static_cast<CTestChunk*>(measure.InsertChunk(std::move(chunk)));
}

} // namespace

TEST(ChunkRecord, SimplePositionBodyByVersion)
{
    struct Case {
        const char* name;
        uint16_t version;
        uint32_t storedWord;
        std::vector<uint8_t> hiddenByte;
        int32_t expectedWord;
        bool expectedHidden;
    };
    // In the second case 0x00001200 has no placement bits and gains 0x08000000, which makes
    // 0x08001200. In the third, 0x01001200 already has one and must not gain another.
    const Case cases[] = {
        {"581 has a 12-byte body and stays visible", 581, 0x00001200, {}, 0x08001200, false},
        {"a word without placement bits gets the own staff", 582, 0x00001200, {0}, 0x08001200, false},
        {"a placed word stays as it is", 582, 0x01001200, {0}, 0x01001200, false},
        {"any hidden byte but 0 hides", 585, 0x08800C00, {7}, 0x08800C00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Measure id, x and position word make up the 12 bytes that every case has; the hidden
        // byte follows only where the case lists one.
        std::vector<uint8_t> body = BigEndian({0x11, 0x100, c.storedWord});
        body.insert(body.end(), c.hiddenByte.begin(), c.hiddenByte.end());
        CEnfReadStream stream(body, c.version);
        CTestChunk chunk(5);
        chunk.Read(stream);
        // Proves that the version chose the right length: reading a hidden byte at 581 would run
        // past the end, and leaving it out at 582 would stop one byte short.
        EXPECT_TRUE(stream.AtEnd());
        EXPECT_EQ(chunk.GetPositionWord(), c.expectedWord);
        EXPECT_EQ(chunk.IsHidden(), c.expectedHidden);
        EXPECT_EQ(chunk.GetXPosition(), 0x100);
        // The id is only remembered, as the chunk has not been put into a measure yet.
        EXPECT_EQ(chunk.GetPendingMeasureId(), 0x11);
    }
}

TEST(ChunkRecord, TruncatedBodyIsReportedNotRead)
{
    // Two words only: the position word and the hidden byte that version 585 has are missing.
    CEnfReadStream stream(BigEndian({0x11, 0x100}), 585);
    CTestChunk chunk(5);
    EXPECT_THROW(chunk.Read(stream), CCorruptFileError);
}

TEST(ChunkRecord, FrameHeaderBodyThenDependants)
{
    CTestChunk first(7, MakeTag("text"), 0x08801000);
    first.SetXPosition(300);
    first.SetHidden(true);
    // Each dependant id adds a bare 10-byte header between this record and the next chunk's.
    first.dependantIds = {21, 22};
    CTestChunk second(8);
    CEnfWriteStream stream;
    first.WriteWithHeader(stream, 0);
    second.WriteWithHeader(stream, 0);

    const auto& bytes = stream.Bytes();
    // text record: 10 header + measure id + x + word + hidden byte.
    ASSERT_EQ(bytes.size(), 23u + 10u + 10u + 23u);
    // The header is the tag, a 16-bit length that includes the header itself (10 + 4 + 4 + 4 + 1 =
    // 23) and the 32-bit id. The measure id is 0 because the chunk is in no measure, and x is 1 x
    // 256 + 44 = 300.
    const std::vector<uint8_t> expected = {'t', 'e', 'x', 't', 0, 23, 0, 0, 0, 7, 0, 0, 0, 0,
                                           0,   0,   1,   44,  8, 0x80, 0x10, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 23), expected);
    // Offset 9 is the low byte of the id in a header. The records start at 23, 33 and 43.
    EXPECT_EQ(bytes[23 + 9], 21);   // first dependant
    EXPECT_EQ(bytes[33 + 9], 22);   // second dependant
    EXPECT_EQ(bytes[43 + 9], 8);    // then the next chunk
}

TEST(ChunkItems, DisplayAndGeometryItemsGoBackToTheirPools)
{
    // Both pools are declared outside the inner block because the chunk gives its items back to
    // them when it is destroyed, so they have to outlive it.
    CChunkRect::Pool rects;
    CChunkItem::Pool items;
    rects.Grow(10);
    items.Grow(10);
    {
        CTestChunk chunk(1);
        const int32_t a = rects.Take();
        const int32_t b = rects.Take();
        rects[a].Set(&chunk, 0, 0, 1, 1, 0);
        chunk.AddDisplayItem(&rects, a);
        chunk.AddDisplayItem(&rects, b);
        // Adding the same item twice must not list it twice; otherwise one removal would not leave
        // b alone.
        chunk.AddDisplayItem(&rects, a);
        EXPECT_EQ(chunk.GetFirstDisplayItem(), &rects[a]);
        EXPECT_EQ(chunk.FindDisplayItem(&chunk), &rects[a]);

        // Without release the record stays taken but forgets the chunk.
        chunk.RemoveDisplayItem(a, false);
        EXPECT_EQ(chunk.GetDisplayItems(), std::vector<int32_t>{b});
        EXPECT_EQ(rects[a].GetChunk(), nullptr);
        EXPECT_EQ(rects.FreeCount(), 8);

        std::vector<int32_t> list;
        chunk.CreateDisplayItems(items, list, CChunkFrame{120, 900, nullptr});
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(items[list[0]].X(), 120);
        EXPECT_EQ(items[list[0]].PositionWord(), chunk.GetPositionWord());
        EXPECT_EQ(items[list[0]].Kind(), 3);
        EXPECT_EQ(items.FreeCount(), 9);
        // The chunk no longer lists this record, so its destructor will not return it, and the
        // count below would be 9 without this line. The other rect and the geometry item come back
        // when the block ends.
        rects.Release(a);
    }
    EXPECT_EQ(rects.FreeCount(), 10);
    EXPECT_EQ(items.FreeCount(), 10);
}

class ChunkInGrid : public ::testing::Test {
protected:
    // Declared first because the references below are bound to parts of it, and members are
    // initialised in the order of their declaration.
    CGridFixture grid{1, 2};
    CMeasure& measure = *grid.Measure(0, 0);
    CMeasure& next = *grid.Measure(1, 0);
    CEditTransaction& t = grid.Transaction();

    // The drawing x of a position in the first measure.
    int32_t PointerAt(double fraction) const
    {
        // Fractions above 1 give a pointer to the right of the measure, which the drag tests use
        // to overshoot.
        return measure.GetXOffset() + measure.GetContentLeft()
               + static_cast<int32_t>(measure.GetContentWidth() * fraction);
    }
    // Tests take the expected position from the pointer rather than from the fraction, since
    // PointerAt has already cut the pointer to a whole number and the exact value may not come
    // back.
    int32_t PositionOfPointer(int32_t x) const
    {
        return static_cast<int32_t>(static_cast<double>(x - measure.GetContentLeft())
                                    / measure.GetContentWidth() * 32768);
    }
};

TEST_F(ChunkInGrid, GetTimeInterpolatesBetweenColumnsIn64Bits)
{
    CTestChunk* chunk = AddTestChunk(measure, grid.doc.NewObjectId(), 32000);
    // An empty 4/4 bar: 32000 x 172032 / 32768 overflows 32 bits.
    EXPECT_EQ(chunk->GetTime(), 168000);

    // The columns lie at 8192 and 24576, so 16384 is halfway between them and the expected time is
    // half of 43008, which is 21504.
    CVerticalEventChunk* left = AddColumn(measure, grid.doc.NewObjectId(), 8192);
    CVerticalEventChunk* right = AddColumn(measure, grid.doc.NewObjectId(), 24576);
    MoveMeasureChunk(*chunk, 16384);
    left->SetTime(0);
    right->SetTime(43008);
    EXPECT_EQ(chunk->GetTime(), 21504);

    // A chunk outside a measure has nothing to interpolate in and answers 0.
    CTestChunk loose(99);
    EXPECT_EQ(loose.GetTime(), 0);
}

TEST_F(ChunkInGrid, HorizontalDragStopsAtTheRightEdge)
{
    auto owned = std::make_unique<CPlainTestChunk>(grid.doc.NewObjectId());
    owned->SetXPosition(100);
    auto* chunk = static_cast<CPlainTestChunk*>(measure.InsertChunk(std::move(owned)));
    CChunkDrag drag;
    drag.kind = CChunkDrag::kHorizontal;
    drag.measures = {&measure};
    t.Begin(0);
    // The pointer is half a measure past the edge, and a horizontal drag has to stop at 32768 and
    // stay in its measure.
    chunk->ChangeBasePitch(drag, PointerAt(1.5), 0, &t);
    t.End();
    EXPECT_EQ(chunk->GetXPosition(), 32768);
    EXPECT_EQ(chunk->GetMeasure(), &measure);

    // A refused position takes the chunk's own correction.
    chunk->refuseFrom = 0;
    // Every position in the measure is refused, including the quarter point asked for. The
    // correction of 5000 lies in the refused range too and is still taken, so it is not tested
    // again.
    chunk->refuseTo = 32768;
    chunk->correction = 5000;
    chunk->ChangeBasePitch(drag, PointerAt(0.25), 0, nullptr);
    EXPECT_EQ(chunk->GetXPosition(), 5000);

    // A position-word chunk ignores horizontal drags.
    CTestChunk* placed = AddTestChunk(measure, grid.doc.NewObjectId(), 100);
    placed->ChangeBasePitch(drag, PointerAt(0.5), 0, nullptr);
    EXPECT_EQ(placed->GetXPosition(), 100);
}

TEST_F(ChunkInGrid, PositionDragBeyondTheEdgeMovesIntoTheNextSystem)
{
    CTestChunk* chunk = AddTestChunk(measure, grid.doc.NewObjectId(), 100);
    // Both measures are recorded because the chunk leaves one and enters the other, and undo has
    // to restore the two.
    const auto before = MeasureBytes(measure);
    const auto nextBefore = MeasureBytes(next);
    CChunkDrag drag;
    drag.kind = CChunkDrag::kPositionWord;
    // The order matters: a chunk dragged past the edge of one measure goes on into the one listed
    // after it.
    drag.measures = {&measure, &next};
    const int32_t pointer = PointerAt(40000.0 / 32768);
    const int32_t position = PositionOfPointer(pointer);
    // Guards the premise; with a position inside the measure the rest would test nothing.
    ASSERT_GT(position, 32768);

    t.Begin(0);
    chunk->ChangeBasePitch(drag, pointer, 0x08801000, &t);
    t.End();
    EXPECT_EQ(chunk->GetMeasure(), &next);
    // One full measure width is taken off, so a position near 40000 lands near 7232 in the next
    // measure.
    EXPECT_EQ(chunk->GetXPosition(), position - 32768);
    EXPECT_EQ(chunk->GetPositionWord(), 0x08801000);
    EXPECT_FALSE(measure.ContainsChunk(chunk));

    // A single undo has to take back the change of measure, the new x and the new position word.
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(MeasureBytes(measure), before);
    EXPECT_EQ(MeasureBytes(next), nextBefore);

    // In the last measure of the drag the position is kept as computed.
    CTestChunk* other = AddTestChunk(next, grid.doc.NewObjectId(), 100);
    drag.measures = {&next};
    other->ChangeBasePitch(drag, PointerAt(40000.0 / 32768), 0x08801000, nullptr);
    EXPECT_EQ(other->GetMeasure(), &next);
    EXPECT_EQ(other->GetXPosition(), position);
}

TEST_F(ChunkInGrid, UndoableSettersRecordAndUndoRestoresTheRecords)
{
    CTestChunk* chunk = AddTestChunk(measure, grid.doc.NewObjectId(), 2000);
    struct Step {
        const char* name;
        std::function<void(CTestChunk&)> edit;
    };
    // The steps share one chunk, so each has to leave it as it was found, or the next would start
    // from a different state.
    const Step steps[] = {
        {"move", [&](CTestChunk& c) { c.MoveUndoable(&t, 9000); }},
        {"hide", [&](CTestChunk& c) { c.SetHiddenUndoable(&t, true); }},
        {"position word", [&](CTestChunk& c) { c.SetPositionUndoable(&t, 0x08801400); }},
        {"change measure and move",
         [&](CTestChunk& c) { c.ChangeMeasureAndMoveUndoable(&t, &next, 700); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = MeasureBytes(measure);
        const auto nextBefore = MeasureBytes(next);
        t.Begin(0);
        step.edit(*chunk);
        t.End();
        // Without this an edit that did nothing would pass the undo comparison as well.
        EXPECT_NE(MeasureBytes(measure), before);
        ASSERT_EQ(grid.History().Undo(), 1);
        EXPECT_EQ(MeasureBytes(measure), before);
        EXPECT_EQ(MeasureBytes(next), nextBefore);
        // Shows that the step can be replayed after an undo; the second undo then restores the
        // start for the next step.
        ASSERT_EQ(grid.History().Redo(), 1);
        ASSERT_EQ(grid.History().Undo(), 1);
    }
}

TEST_F(ChunkInGrid, ConsecutiveMovesMergeIntoOne)
{
    CTestChunk* chunk = AddTestChunk(measure, grid.doc.NewObjectId(), 2000);
    t.Begin(0);
    chunk->MoveUndoable(&t, 2100);
    chunk->MoveUndoable(&t, 2200);
    chunk->MoveUndoable(&t, 2300);
    t.End();
    ASSERT_EQ(grid.History().Undo(), 1);
    // Back to the x before the first move; undoing just the last one would give 2200.
    EXPECT_EQ(chunk->GetXPosition(), 2000);
}

TEST_F(ChunkInGrid, DeletedColumnComesBackWithItsId)
{
    const int32_t id = grid.doc.NewObjectId();
    AddColumn(measure, id, 4096);
    const auto before = MeasureBytes(measure);
    t.Begin(0);
    // Checked first because the next line calls through the result.
    ASSERT_TRUE(measure.FindChunkById(id));
    static_cast<CMeasureChunk*>(measure.FindChunkById(id))->DeleteUndoable(&t, 0);
    t.End();
    EXPECT_EQ(measure.FindChunkById(id), nullptr);
    ASSERT_EQ(grid.History().Undo(), 1);
    // Looked up by id again instead of through a pointer kept from before, because the id is what
    // undo promises to bring back, not the address.
    ASSERT_NE(measure.FindChunkById(id), nullptr);
    EXPECT_EQ(MeasureBytes(measure), before);

    // Without recording the chunk goes at once.
    static_cast<CMeasureChunk*>(measure.FindChunkById(id))->DeleteUndoable(nullptr, 0);
    EXPECT_EQ(measure.FindChunkById(id), nullptr);
}

TEST_F(ChunkInGrid, InsertingANoteChunkIntoAMeasureIsRefused)
{
    t.Begin(0);
    // A refused operation makes Record return false, and a transaction with nothing recorded
    // leaves no entry in the history.
    EXPECT_FALSE(t.Record(std::make_unique<COpMeasureChunkIns>(measure, grid.doc.NewObjectId(),
                                                                MakeTag("note"), 0, 0)));
    t.End();
    EXPECT_EQ(grid.History().Size(), 0u);
    EXPECT_EQ(measure.GetChunkCount(), 0);
}

TEST_F(ChunkInGrid, AlignWithMeetsAtAPositionBothAccept)
{
    CTestChunk* a = AddTestChunk(measure, grid.doc.NewObjectId(), 1000);
    CTestChunk* b = AddTestChunk(measure, grid.doc.NewObjectId(), 3000);
    // Nothing is refused yet, so a simply moves to b's position and b stays where it is.
    EXPECT_TRUE(a->AlignWithUndoable(nullptr, *b));
    EXPECT_EQ(a->GetXPosition(), 3000);

    // a refuses 3000 and proposes 2500, which b accepts: both move there.
    a->SetXPosition(1000);
    a->refuseFrom = 2900;
    a->refuseTo = 3100;
    a->correction = 2500;
    EXPECT_TRUE(a->AlignWithUndoable(nullptr, *b));
    EXPECT_EQ(a->GetXPosition(), 2500);
    EXPECT_EQ(b->GetXPosition(), 2500);

    // Neither accepts the other's proposal: nothing moves.
    b->refuseFrom = 2400;
    b->refuseTo = 2600;
    b->correction = 3000;
    a->refuseFrom = 2900;
    a->refuseTo = 3100;
    // The part before moved b to 2500, so both chunks go back to their starting points, against
    // which the failed call is checked.
    b->SetXPosition(3000);
    a->SetXPosition(1000);
    EXPECT_FALSE(a->AlignWithUndoable(nullptr, *b));
    EXPECT_EQ(a->GetXPosition(), 1000);
    EXPECT_EQ(b->GetXPosition(), 3000);
}

TEST_F(ChunkInGrid, OrderKeyPutsTheSystemAboveThePosition)
{
    CTestChunk* a = AddTestChunk(measure, grid.doc.NewObjectId(), 30000);
    CTestChunk* b = AddTestChunk(next, grid.doc.NewObjectId(), 10);
    EXPECT_EQ(a->GetOrderKey(), 30000);
    // The system index fills the upper 32 bits and x the lower, so x 10 in the second system gives
    // 4294967306, well above 30000 in the first.
    EXPECT_EQ(b->GetOrderKey(), (int64_t{1} << 32) | 10);
    EXPECT_LT(a->GetOrderKey(), b->GetOrderKey());
}

}  // namespace chunk_test
