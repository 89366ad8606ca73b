// The spanning-symbol framework on a kind of the tests' own: pieces per
// measure, layout, handles and drags, record bodies, linking, deletion,
// moving to the markers' staff, and the file round trip.

#include <algorithm>

#include <gtest/gtest.h>

#include "score/edit/SpanOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanTestKind.h"
#include "score/symbols/SymbolFixture.h"

namespace {

// The tags keep three sorts of object apart: data objects in a staff's list, and begin and end
// marker chunks in measures. Pieces have a tag of their own, which the tests build with
// SpanTag(kData, span::kPieceMark) when they search a measure for leftovers.
constexpr Tag kData = CTestSpanKind::kDataTag;
constexpr Tag kBegin = CTestSpanKind::kBeginTag;
constexpr Tag kEnd = CTestSpanKind::kEndTag;

// Adds to the symbol fixture's grid what spanning symbols need. A measure is addressed as (system,
// staff), so a symbol along one staff crosses systems 0, 1, 2 and so on, one measure in each.
class CSpanFixture : public CSymbolFixture {
public:
    // One staff and four systems suffice while a symbol stays on its staff; tests that move or
    // copy between staves ask for two staves.
    CSpanFixture(int staves = 1, int systems = 4) : CSymbolFixture(staves, systems) {}

    // A symbol made without undo and rebuilt, as the staff's update leaves it.
    CTestSpanData* Span(CMeasure* from, int32_t fromX, CMeasure* to, int32_t toX, int staff = 0)
    {
        // The null transaction keeps the creation out of the undo history, so a later Undo() takes
        // back the test's own edit and leaves the symbol in place.
        CLongChunkData* data =
            CreateLongChunkUndoable(nullptr, *Staff(staff), kData, 0, *from, fromX, *to, toX);
        // The callers read GetPieces() straight away, and it is this update that lays the pieces
        // out between the markers.
        Staff(staff)->UpdateLongChunkData();
        // The cast holds because the fixture's kind member makes CTestSpanData the class for
        // kData. It has no runtime check.
        return static_cast<CTestSpanData*>(data);
    }

    // The staff's measures of systems first..last, as a page line holds them.
    std::vector<CMeasure*> Line(int first, int last, int staff = 0)
    {
        // Both ends count: Line(0, 3) gives four measures, Line(2, 3) two.
        std::vector<CMeasure*> line;
        for (int system = first; system <= last; ++system)
            line.push_back(Measure(system, staff));
        return line;
    }

    static int32_t DrawX(const CLongChunkEnd& marker)
    {
        // The marker must sit in a measure, since the pointer is used unchecked. Its position is
        // relative to the measure, so the drawn x needs that measure's content left edge and
        // width.
        const CMeasure& measure = *marker.GetMeasure();
        return marker.GetDrawX(measure.GetContentLeft(), measure.GetContentWidth());
    }

    static std::vector<int32_t> PieceIds(const CLongChunkData& data)
    {
        // Ids show whether a rebuild kept a piece or replaced it with a new one, which comparing
        // measures or counts would not reveal.
        std::vector<int32_t> ids;
        for (const CLongChunk* piece : data.GetPieces())
            ids.push_back(piece->GetId());
        return ids;
    }

    // Lives as long as the fixture, so symbols of kData are made as CTestSpanData throughout the
    // test. Tests that work without the fixture declare a kind of their own.
    CTestSpanKind kind;
};

// ------------------------------------------------------------ pieces and layout

TEST(LongChunkPieces, OneMeasureGivesOnePieceBetweenTheMarkers)
{
    // Positions run from 0 to 0x8000 across a measure, so 0x2000 and 0x6000 lie at a quarter and
    // three quarters of its width.
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(1, 0), 0x2000, grid.Measure(1, 0), 0x6000);
    ASSERT_EQ(span->GetPieceCount(), 1);
    const CLongChunk& piece = *span->GetPieces()[0];
    EXPECT_EQ(piece.GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(piece.GetStartX(), CSpanFixture::DrawX(*span->GetBegin()));
    EXPECT_EQ(piece.GetEndX(), CSpanFixture::DrawX(*span->GetEnd()));
    EXPECT_LT(piece.GetStartX(), piece.GetEndX());
    // These lengths add up the other pieces of the symbol, so a lone piece has nothing before or
    // after it and is both first and last.
    EXPECT_EQ(piece.GetLengthBefore(), 0);
    EXPECT_EQ(piece.GetLengthAfter(), 0);
    EXPECT_TRUE(piece.IsFirst());
    EXPECT_TRUE(piece.IsLast());
    // The piece's own position is that of neither marker: 0x7FFF is one unit short of the right
    // edge at 0x8000.
    EXPECT_EQ(piece.GetXPosition(), 0x7FFF);
    EXPECT_EQ(piece.GetSymbolId(), span->GetId());
    EXPECT_TRUE(span->IsComplete());
}

TEST(LongChunkPieces, ThreeMeasuresWithTheMiddleSpanningItsMeasure)
{
    // The symbol starts halfway through measure 0 and ends a quarter into measure 2, so measure 1
    // holds no marker, yet must get a piece.
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x4000, grid.Measure(2, 0), 0x2000);
    ASSERT_EQ(span->GetPieceCount(), 3);
    const auto& pieces = span->GetPieces();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pieces[i]->GetMeasure(), grid.Measure(i, 0));
    const CLongChunk& first = *pieces[0];
    const CLongChunk& middle = *pieces[1];
    const CLongChunk& last = *pieces[2];
    // A side without a marker runs to the measure's edge, which is 0 on the left and the scaled
    // system width on the right. The first piece follows this rule on its right side, the last on
    // its left, the middle one on both.
    EXPECT_EQ(middle.GetStartX(), 0);
    EXPECT_EQ(middle.GetEndX(), grid.Measure(1, 0)->GetScaledSystemWidth());
    EXPECT_EQ(first.GetEndX(), grid.Measure(0, 0)->GetScaledSystemWidth());
    EXPECT_EQ(last.GetStartX(), 0);
    // The lengths are taken from the pieces themselves, so the sums below hold for whatever widths
    // the fixture's measures have.
    const int32_t firstLength = first.GetEndX() - first.GetStartX();
    const int32_t middleLength = middle.GetEndX() - middle.GetStartX();
    const int32_t lastLength = last.GetEndX() - last.GetStartX();
    // Each piece knows how much of the symbol lies on either side of it. With lengths a, b and c,
    // the first has b + c after it, the middle has a before and c after, and the last has a + b
    // before it.
    EXPECT_EQ(middle.GetLengthBefore(), firstLength);
    EXPECT_EQ(middle.GetLengthAfter(), lastLength);
    EXPECT_EQ(first.GetLengthAfter(), middleLength + lastLength);
    EXPECT_EQ(last.GetLengthBefore(), firstLength + middleLength);
    EXPECT_FALSE(middle.IsFirst());
    EXPECT_FALSE(middle.IsLast());

    // The extents continue the virtual line past the handles' offsets.
    const int32_t space = middle.GetSpace();
    EXPECT_EQ(middle.GetStartExtent(space), firstLength - CTestSpanData::StartOffsetFor(space));
    EXPECT_EQ(middle.GetEndExtent(space), lastLength + CTestSpanData::EndOffsetFor(space));
    // At the symbol's own ends the extent is plain 0, not 0 minus or plus the handle's offset.
    // There the offset comes from GetFirstStartOffset or GetLastEndOffset instead, and a piece
    // that isn't first gives 0 for the former.
    EXPECT_EQ(first.GetStartExtent(space), 0);
    EXPECT_EQ(last.GetEndExtent(space), 0);
    EXPECT_EQ(first.GetFirstStartOffset(space), CTestSpanData::StartOffsetFor(space));
    EXPECT_EQ(middle.GetFirstStartOffset(space), 0);
    EXPECT_EQ(last.GetLastEndOffset(space), CTestSpanData::EndOffsetFor(space));
}

TEST(LongChunkPieces, MovingTheEndOneMeasureRightKeepsEveryPieceAndAddsOne)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x1000);
    const std::vector<int32_t> before = CSpanFixture::PieceIds(*span);
    ASSERT_EQ(before.size(), 2u);
    // Moving the marker and laying out the pieces are separate steps, so the test rebuilds by hand
    // after each change of measure.
    span->GetEnd()->ChangeMeasureUndoable(nullptr, grid.Measure(2, 0));
    span->RebuildMeasureChunks();
    const std::vector<int32_t> after = CSpanFixture::PieceIds(*span);
    ASSERT_EQ(after.size(), 3u);
    // The rebuild reuses the pieces whose measures are still covered, so their ids stay the same.
    // Replacing them would break whatever refers to a piece by id.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    // The added piece needs an id of its own; one already used by another piece would make the two
    // indistinguishable.
    EXPECT_EQ(std::count(before.begin(), before.end(), after[2]), 0);
    EXPECT_EQ(span->GetPieces()[2]->GetMeasure(), grid.Measure(2, 0));

    // Moving it back deletes the third piece from its measure.
    span->GetEnd()->ChangeMeasureUndoable(nullptr, grid.Measure(1, 0));
    span->RebuildMeasureChunks();
    EXPECT_EQ(CSpanFixture::PieceIds(*span), before);
    // The piece must leave the measure's chunk list as well as the data object's list, or the
    // measure would keep a piece that belongs to nothing.
    EXPECT_EQ(grid.Measure(2, 0)->FindFirstChunk(SpanTag(kData, span::kPieceMark)), nullptr);
}

TEST(LongChunkPieces, WithoutBothMarkersOrAnIdCounterNoPieceIsMade)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x1000);
    // Removing the chunk destroys the marker, and that empties the data object's end slot, so
    // GetEnd() gives null rather than a dangling pointer.
    grid.Measure(1, 0)->RemoveChunk(span->GetEnd());
    EXPECT_EQ(span->GetEnd(), nullptr);
    EXPECT_FALSE(span->IsComplete());
    // The two pieces from before the removal still exist here. The rebuild has to take them away,
    // not just refrain from making new ones.
    span->RebuildMeasureChunks();
    EXPECT_EQ(span->GetPieceCount(), 0);
    EXPECT_EQ(grid.Measure(0, 0)->FindFirstChunk(SpanTag(kData, span::kPieceMark)), nullptr);
}

TEST(LongChunkPieces, AnEndTheWalkNeverReachesMakesNoPieces)
{
    // Out of order on one staff, or on another staff: without the check the
    // pieces ran from the begin to the end of its staff.
    struct Case {
        const char* name;
        int beginSystem;
        int endSystem;
        int endStaff;
    };
    // In the first case the begin is in system 2 and the end in system 0, so walking right from
    // the begin runs off the staff. In the second the order is right, but the end sits on staff 1,
    // where a walk along staff 0 doesn't come.
    const Case cases[] = {
        {"end measure before the begin measure", 2, 0, 0},
        {"end on the staff below", 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpanFixture grid(2, 4);
        CTestSpanData* span =
            grid.Span(grid.Measure(c.beginSystem, 0), 0x1000, grid.Measure(c.endSystem, c.endStaff), 0x1000);
        // Creation itself succeeds for such markers: the data object exists and merely has no
        // pieces.
        ASSERT_NE(span, nullptr);
        EXPECT_EQ(span->GetPieceCount(), 0);
        for (int system = 0; system < 4; ++system)
            EXPECT_EQ(grid.Measure(system, 0)->FindFirstChunk(SpanTag(kData, span::kPieceMark)), nullptr);
    }
}

// ------------------------------------------------------------ handles and drags

TEST(LongChunkHandles, FirstAndLastPieceCarryTheHandlesWithTheirOffsets)
{
    // The pool outlives the pieces, which give their items back.
    CChunkItem::Pool pool;
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x3000);
    std::vector<int32_t> items;
    CLongChunk& first = *span->GetPieces()[0];
    CLongChunk& last = *span->GetPieces()[1];
    // The braces give the left x, the right x and the measure the piece is drawn in. The begin
    // handle lands on the left value, 100.
    first.CreateDisplayItems(pool, items, {100, 900, grid.Measure(0, 0)});
    // This piece is first but not last, so it adds one item. The list is shared: the next piece
    // appends its index after this one, and each index leads into the pool.
    ASSERT_EQ(items.size(), 1u);
    const CChunkItem& begin = pool[items[0]];
    EXPECT_EQ(begin.X(), 100);
    EXPECT_EQ(begin.Flags(), static_cast<uint32_t>(CChunkItem::kBeginHandle));
    EXPECT_EQ(begin.PositionWord(), span->GetPositionWord());
    // The item stands at the plain edge and carries the handle's offset separately, so code that
    // works from the pointer has to take the offset off again.
    EXPECT_EQ(begin.Offset(), CTestSpanData::StartOffsetFor(first.GetSpace()));
    EXPECT_EQ(begin.GetChunk(), &first);
    last.CreateDisplayItems(pool, items, {1000, 1900, grid.Measure(1, 0)});
    ASSERT_EQ(items.size(), 2u);
    // The last piece puts its end handle at the right x it was given, 1900, not at the left one.
    EXPECT_EQ(pool[items[1]].X(), 1900);
    EXPECT_EQ(pool[items[1]].Flags(), static_cast<uint32_t>(CChunkItem::kEndHandle));
    EXPECT_EQ(pool[items[1]].Offset(), CTestSpanData::EndOffsetFor(last.GetSpace()));
    // The piece also keeps a record of the items it made. Those are what it hands back to the pool
    // when it goes, hence the declaration order above.
    EXPECT_EQ(first.GetGeometryItems().size(), 1u);
}

TEST(LongChunkHandles, DraggingTheEndHandleMovesTheMarkerAndThePositionWordUndoably)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(0, 0), 0x3000);
    const std::vector<uint8_t> before = grid.Bytes();
    CMeasure& measure = *grid.Measure(0, 0);
    const int32_t space = measure.GetLineSpacing();
    // The pointer at the middle of the content, plus the end offset the handle carries.
    const int32_t pointer = measure.GetXOffset() + measure.GetContentLeft() + measure.GetContentWidth() / 2
                            + CTestSpanData::EndOffsetFor(space);
    CChunkDrag drag;
    // A symbol inside one measure has a single piece with both handles, so the drag must say which
    // of them is held.
    drag.kind = CChunkItem::kEndHandle;
    // The measures the marker may move through; here this is the whole staff.
    drag.measures = grid.Line(0, 3);
    grid.Act([&](CEditTransaction* t) { span->GetPieces()[0]->ChangeBasePitch(drag, pointer, 0x08801200, t); });
    // Turning a drawn x back into a position divides whole numbers, so the result may be a unit or
    // two away from 0x4000.
    EXPECT_NEAR(span->GetEnd()->GetXPosition(), 0x4000, 2);
    EXPECT_EQ(span->GetPositionWord(), 0x08801200);
    // The piece's edge agrees with the moved marker although the test calls no rebuild itself.
    EXPECT_EQ(span->GetPieces()[0]->GetEndX(), CSpanFixture::DrawX(*span->GetEnd()));
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    // 0x08800C00 is the position word the symbol had before the drag. Undo must bring it back
    // along with the marker.
    EXPECT_EQ(span->GetPositionWord(), 0x08800C00);
}

// One marker move. The position counts from the left edge of the measure the marker is in before
// the move, so it may be negative or beyond 0x8000; the expected x counts from the measure it ends
// in.
struct MoveCase {
    const char* name;
    bool moveBegin;
    int beginSystem;
    int32_t beginX;
    int endSystem;
    int32_t endX;
    int32_t position;
    int expectedSystem;
    int32_t expectedX;
};

TEST(LongChunkHandles, MarkerMovesFollowTheRules)
{
    // Each move crosses one barline at most: 0x8001 and 0x10001 both end at 1 in the next measure,
    // although 0x10001 lies two widths out. Going left, -1 becomes 0x8000 - 1 = 0x7FFF. At the
    // ends of the line the marker stops at 0x8000 or 0. Within one measure the markers stay a unit
    // apart, so a begin sent to 0x5000 with the end at 0x3000 stops at 0x2FFF.
    const MoveCase cases[] = {
        {"begin stops one unit before the end", true, 1, 0x1000, 1, 0x3000, 0x5000, 1, 0x2FFF},
        {"end stops one unit after the begin", false, 1, 0x3000, 1, 0x5000, 0x1000, 1, 0x3001},
        {"past the right edge into the next measure", false, 1, 0x1000, 1, 0x3000, 0x10001, 2, 1},
        {"just past the right edge", false, 1, 0x1000, 1, 0x3000, 0x8001, 2, 1},
        {"the right edge itself stays", false, 1, 0x1000, 1, 0x3000, 0x8000, 1, 0x8000},
        {"left of the edge into the previous measure", true, 1, 0x1000, 2, 0x3000, -1, 0, 0x7FFF},
        {"off the line's last measure", false, 1, 0x1000, 3, 0x3000, 0x9000, 3, 0x8000},
        {"off the line's first measure", true, 0, 0x1000, 2, 0x3000, -0x100, 0, 0},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid for each case, since a move leaves the markers changed and nothing is
        // undone here.
        CSpanFixture grid;
        CTestSpanData* span = grid.Span(grid.Measure(c.beginSystem, 0), c.beginX,
                                        grid.Measure(c.endSystem, 0), c.endX);
        CLongChunkEnd* marker = c.moveBegin ? span->GetBegin() : span->GetEnd();
        marker->MoveUndoable(grid.Line(0, 3), c.position, nullptr);
        EXPECT_EQ(marker->GetMeasure(), grid.Measure(c.expectedSystem, 0));
        EXPECT_EQ(marker->GetXPosition(), c.expectedX);
    }
}

TEST(LongChunkHandles, AMoveIntoAHiddenMeasureShowsItAndUndoHidesItAgain)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x3000);
    // Hidden before the snapshot is taken, so the comparison after Undo() also covers the
    // measure's hidden state.
    grid.Measure(2, 0)->SetShown(false);
    const std::vector<uint8_t> before = grid.Bytes();
    // 0x9000 is past the right edge at 0x8000, so the end leaves measure 1 for the hidden measure
    // 2. Showing that measure must go into the same transaction, or one Undo() would leave it
    // visible.
    grid.Act([&](CEditTransaction* t) { span->GetEnd()->MoveUndoable(grid.Line(0, 3), 0x9000, t); });
    EXPECT_EQ(span->GetEnd()->GetMeasure(), grid.Measure(2, 0));
    EXPECT_TRUE(grid.Measure(2, 0)->IsShown());
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    EXPECT_FALSE(grid.Measure(2, 0)->IsShown());
}

TEST(LongChunkHandles, ADragOnAnotherLineDoesNothing)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x3000);
    // The line holds systems 2 and 3, while the end marker is in system 1. With its own measure
    // not on the line there is nothing to count from, so both measure and position stay.
    span->GetEnd()->DragTo(0, grid.Line(2, 3), nullptr);
    EXPECT_EQ(span->GetEnd()->GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(span->GetEnd()->GetXPosition(), 0x3000);
}

// ------------------------------------------------------------ records

std::vector<uint8_t> CraftedDataBody(int32_t staff, int32_t begin, int32_t end, uint8_t hidden)
{
    // The base fields in file order: staff id, begin marker id, end marker id, then one byte for
    // hidden. That makes 4 + 4 + 4 + 1 = 13 bytes.
    std::vector<uint8_t> bytes;
    Put32(bytes, static_cast<uint32_t>(staff));
    Put32(bytes, static_cast<uint32_t>(begin));
    Put32(bytes, static_cast<uint32_t>(end));
    bytes.push_back(hidden);
    return bytes;
}

TEST(LongChunkRecords, DataBodyIs13BytesAndMarkerBody12)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(2, 0), 0x3000);
    span->SetHidden(true);
    EXPECT_EQ(DataBody(*span), CraftedDataBody(grid.Staff(0)->GetId(), span->GetBegin()->GetId(),
                                               span->GetEnd()->GetId(), 1));

    // A marker stores its measure's id, its position and its data object's id, four bytes each.
    // The link is thus written on both sides, as the data body names its markers too.
    std::vector<uint8_t> marker;
    Put32(marker, static_cast<uint32_t>(grid.Measure(2, 0)->GetId()));
    Put32(marker, 0x3000);
    Put32(marker, static_cast<uint32_t>(span->GetId()));
    EXPECT_EQ(BodyOf(*span->GetEnd()), marker);

    // A marker without a data object writes 0.
    CLongChunkEnd lone(kEnd, 77);
    EXPECT_EQ(BodyOf(lone).size(), 12u);
    // Bytes 8 to 11 hold the data id, so index 11 is the last byte of that field.
    EXPECT_EQ(BodyOf(lone)[11], 0);
}

TEST(LongChunkRecords, ReadingTheBaseBody)
{
    struct Case {
        const char* name;
        uint8_t hidden;
        bool readsHidden;
        // Any value but 0 reads as hidden, and writing always gives 0 or 1. A body with 2 in that
        // byte therefore comes back with 1.
        uint8_t writtenHidden;
    } cases[] = {{"visible", 0, false, 0}, {"hidden", 1, true, 1}, {"hidden byte 2", 2, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestSpanData data(kData, 40, 0);
        CEnfReadStream stream(CraftedDataBody(0, 0, 0, c.hidden), kNewestEnfVersion);
        data.Read(stream);
        EXPECT_EQ(data.IsHidden(), c.readsHidden);
        // Reading keeps just the staff's id; finding the staff object is left to the linking that
        // follows.
        EXPECT_EQ(data.GetPendingStaffId(), 0);
        // An object fresh from its record has no markers yet. Rebuilding it in that state must end
        // with no pieces and not touch a missing marker.
        data.RebuildMeasureChunks();
        EXPECT_EQ(data.GetPieceCount(), 0);
        EXPECT_EQ(DataBody(data), CraftedDataBody(0, 0, 0, c.writtenHidden));
    }
    // A short record ends in an error, not a read past the buffer.
    CTestSpanData data(kData, 40, 0);
    // Twelve bytes are enough for the three ids but leave nothing for the hidden byte, so the last
    // read is the one that throws.
    CEnfReadStream stream(std::vector<uint8_t>(12, 0), kNewestEnfVersion);
    EXPECT_THROW(data.Read(stream), CCorruptFileError);
}

// Links every object to every other, as the loader does through the id map.
void LinkAll(const std::vector<CScoreObject*>& objects)
{
    // The map is filled from the whole list before the first object resolves its links, so an
    // object can refer to one that comes later in the list.
    IdMap ids;
    BuildIdMap(objects, ids);
    for (CScoreObject* object : objects)
        object->ResolveLinks(ids);
}

TEST(LongChunkRecords, MarkersLinkOnlyToTheirOwnSpanningData)
{
    // Data 10 names markers 11 and 12; the markers name 10.
    const auto readData = [](CLongChunkData& data, int32_t begin, int32_t end) {
        CEnfReadStream stream(CraftedDataBody(0, begin, end, 0), kNewestEnfVersion);
        data.Read(stream);
    };
    const auto readMarker = [](CLongChunkEnd& marker, int32_t dataId) {
        std::vector<uint8_t> body;
        // Measure id 0: these markers sit in no measure, since this test is about the link to the
        // data object alone.
        Put32(body, 0);
        Put32(body, 0x1000);
        Put32(body, static_cast<uint32_t>(dataId));
        ReadBody(marker, body);
    };
    CTestSpanKind kind;
    {
        SCOPED_TRACE("matching data object");
        CTestSpanData data(kData, 10, 0);
        CLongChunkEnd begin(kBegin, 11);
        CLongChunkEnd end(kEnd, 12);
        readData(data, 11, 12);
        readMarker(begin, 10);
        readMarker(end, 10);
        // The data object stands between its markers, so one marker resolves before it and the
        // other after it. Both must end up linked.
        LinkAll({&begin, &data, &end});
        EXPECT_EQ(data.GetBegin(), &begin);
        EXPECT_EQ(data.GetEnd(), &end);
        EXPECT_TRUE(begin.IsBegin());
        EXPECT_TRUE(end.IsEnd());
    }
    {
        SCOPED_TRACE("a measure and a note with the data id");
        // The ids do lead to objects, just not to spanning data: 10 is a measure and 20 a note. A
        // marker has to check what it found before treating it as a data object.
        CMeasure measure(10);
        CNoteChunk note(20, 0x8000);
        CLongChunkEnd toMeasure(kBegin, 11);
        CLongChunkEnd toNote(kEnd, 12);
        readMarker(toMeasure, 10);
        readMarker(toNote, 20);
        LinkAll({&measure, &note, &toMeasure, &toNote});
        EXPECT_EQ(toMeasure.GetData(), nullptr);
        EXPECT_EQ(toNote.GetData(), nullptr);
        // Dropped as for a missing data object.
        EXPECT_EQ(toMeasure.GetVoice(), -1);
        // Without a data object there is no symbol to delete, so the call reports false. The
        // voice, which belongs to the data object, falls back to -1.
        EXPECT_FALSE(toMeasure.DeleteUndoable(nullptr, 0));
        EXPECT_EQ(BodyOf(toNote)[11], 0);
    }
    {
        SCOPED_TRACE("another family's data object and markers");
        // Here the ids match on both sides, but marker 11 has the test kind's begin tag while the
        // data object is a \"tup-\". The link also needs tags of one family, so the begin slot
        // stays empty and the \"tup]\" marker takes the end slot.
        CTestSpanData tuplet(MakeTag("tup-"), 10, 0);
        CLongChunkEnd begin(kBegin, 11);
        CLongChunkEnd foreignEnd(MakeTag("tup]"), 12);
        readData(tuplet, 11, 12);
        readMarker(begin, 10);
        readMarker(foreignEnd, 10);
        LinkAll({&tuplet, &begin, &foreignEnd});
        EXPECT_EQ(begin.GetData(), nullptr);
        EXPECT_EQ(tuplet.GetBegin(), nullptr);
        EXPECT_EQ(tuplet.GetEnd(), &foreignEnd);
    }
    {
        SCOPED_TRACE("two markers for one slot");
        // Both markers claim data 10 as their begin, but the data object names 11. Its own choice
        // decides.
        CTestSpanData data(kData, 10, 0);
        CLongChunkEnd named(kBegin, 11);
        CLongChunkEnd intruder(kBegin, 13);
        readData(data, 11, 0);
        readMarker(intruder, 10);
        readMarker(named, 10);
        // The intruder comes first in the list on purpose: being early must not win it the slot.
        // It ends without a data object, so it can't later act on a symbol that doesn't know it.
        LinkAll({&intruder, &data, &named});
        EXPECT_EQ(data.GetBegin(), &named);
        EXPECT_EQ(intruder.GetData(), nullptr);
    }
}

TEST(LongChunkRecords, DestroyingEitherSideClearsTheOther)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x3000);
    // Fetched before the data object is detached, because the test doesn't go through span again
    // after that.
    CLongChunkEnd* begin = span->GetBegin();
    grid.Measure(1, 0)->RemoveChunk(span->GetEnd());
    EXPECT_EQ(span->GetEnd(), nullptr);
    DetachLongChunkData(span);
    EXPECT_EQ(begin->GetData(), nullptr);
    EXPECT_TRUE(grid.Staff(0)->GetLongChunkData().empty());
    // The pieces depend on the data object and must leave their measures with it, though the begin
    // marker itself stays behind.
    for (int system = 0; system < 2; ++system)
        EXPECT_EQ(grid.Measure(system, 0)->FindFirstChunk(SpanTag(kData, span::kPieceMark)), nullptr);
}

// ------------------------------------------------------------ deleting and staves

TEST(LongChunkEditing, DeletingThroughAPieceAndUndoRestoresTheSymbol)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(2, 0), 0x3000);
    // Undo finds the symbol again by its id. The test looks it up afresh instead of relying on the
    // old pointer, which deletion may have left without an object.
    const int32_t id = span->GetId();
    span->SetHidden(true);
    span->SetText("rit.");
    span->SetVoice(2);
    const std::vector<uint8_t> before = grid.Bytes();
    // The middle piece is in a measure without markers, yet deleting it takes the whole symbol:
    // data object, both markers and the other pieces.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(span->GetPieces()[1]->DeleteUndoable(t, 0)); });
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.Measure(0, 0)->FindFirstChunk(kBegin), nullptr);
    EXPECT_EQ(grid.Measure(1, 0)->FindFirstChunk(SpanTag(kData, span::kPieceMark)), nullptr);
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    auto* restored = static_cast<CTestSpanData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->IsHidden());
    EXPECT_EQ(restored->GetText(), "rit.");
    EXPECT_EQ(restored->GetVoice(), 2);
    // The pieces are laid out from the restored markers by this update, after which the symbol has
    // its three again.
    grid.Staff(0)->UpdateLongChunkData();
    EXPECT_EQ(restored->GetPieceCount(), 3);
    grid.History().Redo();
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
}

TEST(LongChunkEditing, FixStaffWithMarkersOnTwoStavesDeletesAndUndoRestores)
{
    CSpanFixture grid(2, 3);
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(2, 0), 0x3000);
    const int32_t id = span->GetId();
    // The end marker moves to staff 1 while the begin and the data object stay on staff 0. This is
    // an action of its own, so the later Undo() returns to this split state and not to the
    // original one.
    grid.Act([&](CEditTransaction* t) { span->GetEnd()->ChangeMeasureUndoable(t, grid.Measure(2, 1)); });
    const std::vector<uint8_t> before = grid.Bytes();
    // With the markers on different staves no single staff can hold the symbol, so it is deleted,
    // including the marker on staff 1.
    grid.Act([&](CEditTransaction* t) { span->FixStaffUndoable(t); });
    EXPECT_TRUE(grid.Staff(0)->GetLongChunkData().empty());
    EXPECT_TRUE(grid.Staff(1)->GetLongChunkData().empty());
    EXPECT_EQ(grid.Measure(2, 1)->FindFirstChunk(kEnd), nullptr);
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    ASSERT_NE(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id)->GetEnd()->GetMeasure(), grid.Measure(2, 1));
}

TEST(LongChunkEditing, FixStaffWithBothMarkersOnAnotherStaffRecreatesItThere)
{
    CSpanFixture grid(2, 3);
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(2, 0), 0x3000);
    // A symbol whose markers are on its own staff. The same call must leave this one alone, which
    // is why staff 0 still has one symbol at the end.
    CLongChunkData* kept = grid.Span(grid.Measure(1, 0), 0x1000, grid.Measure(1, 0), 0x2000);
    span->SetMainValue(7);
    span->SetPositionWord(0x08801400);
    const int32_t id = span->GetId();
    // Both markers change staff, but the data object is still listed by staff 0. That mismatch is
    // what FixStaffUndoable settles.
    grid.Act([&](CEditTransaction* t) {
        span->GetBegin()->ChangeMeasureUndoable(t, grid.Measure(0, 1));
        span->GetEnd()->ChangeMeasureUndoable(t, grid.Measure(2, 1));
    });
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) {
        span->FixStaffUndoable(t);
        kept->FixStaffUndoable(t);
    });
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.Staff(0)->GetLongChunkData().size(), 1u);
    ASSERT_EQ(grid.Staff(1)->GetLongChunkData().size(), 1u);
    // The symbol on staff 1 is a new object, so its values are checked one by one: tag, main
    // value, position word, and each marker's measure and position.
    auto& copy = static_cast<CTestSpanData&>(*grid.Staff(1)->GetLongChunkData()[0]);
    EXPECT_EQ(copy.GetTag(), kData);
    EXPECT_EQ(copy.GetMainValue(), 7);
    EXPECT_EQ(copy.GetPositionWord(), 0x08801400);
    ASSERT_NE(copy.GetBegin(), nullptr);
    EXPECT_EQ(copy.GetBegin()->GetMeasure(), grid.Measure(0, 1));
    EXPECT_EQ(copy.GetBegin()->GetXPosition(), 0x1000);
    EXPECT_EQ(copy.GetEnd()->GetMeasure(), grid.Measure(2, 1));
    EXPECT_EQ(copy.GetEnd()->GetXPosition(), 0x3000);
    // Exactly one marker pair stays in each of those measures.
    EXPECT_EQ(grid.Measure(0, 1)->FindNextChunk(grid.Measure(0, 1)->FindFirstChunk(kBegin), kBegin), nullptr);
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    EXPECT_NE(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_TRUE(grid.Staff(1)->GetLongChunkData().empty());
}

TEST(LongChunkEditing, DeletingAStaffTakesItsSymbolsAndUndoBringsThemBack)
{
    CSpanFixture grid(2, 3);
    // The last argument has to name the staff the measures are on. Left at 0, the data object
    // would belong to staff 0 while its markers sat on staff 1.
    grid.Span(grid.Measure(0, 1), 0x1000, grid.Measure(2, 1), 0x3000, 1);
    grid.Span(grid.Measure(1, 1), 0x1000, grid.Measure(1, 1), 0x3000, 1);
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) { grid.Staff(1)->DeleteUndoable(t); });
    EXPECT_EQ(grid.Manager().GetStaffCount(), 1);
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    // Both symbols return, the one across three bars and the one inside a single bar.
    EXPECT_EQ(grid.Staff(1)->GetLongChunkData().size(), 2u);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(LongChunkEditing, AppendingAStaffRehomesItsSymbols)
{
    CSpanFixture grid(2, 2);
    CTestSpanData* span = grid.Span(grid.Measure(0, 1), 0x1000, grid.Measure(1, 1), 0x3000, 1);
    // A staff outside the grid that ends with this test, before the grid does. The symbol has to
    // be back on staff 1 by then, as a staff owns the data objects in its list.
    CStaff other(999);
    // Changing the staff moves the object itself from one list to the other. No copy is made, so
    // the span pointer stays good through both moves.
    span->SetStaff(&other);
    EXPECT_TRUE(grid.Staff(1)->GetLongChunkData().empty());
    EXPECT_EQ(other.FindLongChunkData(span->GetId()), span);
    grid.Staff(1)->AppendStaff(other);
    EXPECT_TRUE(other.GetLongChunkData().empty());
    EXPECT_EQ(span->GetStaff(), grid.Staff(1));
    EXPECT_EQ(grid.Staff(1)->FindLongChunkData(span->GetId()), span);
}

// Pastes staff 0 onto staff 1, bar for bar.
class CStaffToStaffMap : public ISpanMeasureMap {
public:
    explicit CStaffToStaffMap(CSpanFixture& grid) : m_grid(grid) {}
    CMeasure* MapMeasure(const CMeasure& source, int32_t) const override
    {
        // Measures are matched by address and the position is ignored. The loop covers four
        // systems, so the grid needs at least four and two staves. A measure that isn't on staff 0
        // gives null.
        for (int system = 0; system < 4; ++system)
            if (m_grid.Measure(system, 0) == &source)
                return m_grid.Measure(system, 1);
        return nullptr;
    }

private:
    // Held by reference, so the grid must outlive the map.
    CSpanFixture& m_grid;
};

TEST(LongChunkEditing, CopiesLandWhereTheOffsetTakesThem)
{
    struct Case {
        const char* name;
        int beginSystem;
        int32_t beginX;
        int endSystem;
        int32_t endX;
        int32_t offset;
        int expectedBeginSystem;
        int32_t expectedBeginX;
        int expectedEndSystem;
        int32_t expectedEndX;
    } cases[] = {
        {"within the bars", 0, 0x1000, 1, 0x2000, 0x100, 0, 0x1100, 1, 0x2100},
        {"on into the next bar", 0, 0x7000, 1, 0x2000, 0x2000, 1, 0x1000, 1, 0x4000},
        {"past the last bar of the staff", 2, 0x1000, 3, 0x7000, 0x2000, 2, 0x3000, 3, 0x9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpanFixture grid(2, 4);
        CTestSpanData* span = grid.Span(grid.Measure(c.beginSystem, 0), c.beginX, grid.Measure(c.endSystem, 0), c.endX);
        // A value other than the default 0, so the check on the copy shows that it was carried
        // over.
        span->SetMainValue(9);
        const CStaffToStaffMap map(grid);
        grid.Act([&](CEditTransaction* t) { span->CopyToStaff(*grid.Staff(1), t, map, c.offset); });
        ASSERT_EQ(grid.Staff(1)->GetLongChunkData().size(), 1u);
        auto& copy = static_cast<CTestSpanData&>(*grid.Staff(1)->GetLongChunkData()[0]);
        EXPECT_EQ(copy.GetMainValue(), 9);
        ASSERT_NE(copy.GetBegin(), nullptr);
        ASSERT_NE(copy.GetEnd(), nullptr);
        EXPECT_EQ(copy.GetBegin()->GetMeasure(), grid.Measure(c.expectedBeginSystem, 1));
        EXPECT_EQ(copy.GetBegin()->GetXPosition(), c.expectedBeginX);
        EXPECT_EQ(copy.GetEnd()->GetMeasure(), grid.Measure(c.expectedEndSystem, 1));
        EXPECT_EQ(copy.GetEnd()->GetXPosition(), c.expectedEndX);
        grid.History().Undo();
        EXPECT_TRUE(grid.Staff(1)->GetLongChunkData().empty());
    }
}

TEST(LongChunkEditing, ValueSettersRecordAndUndo)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x3000);
    const std::vector<uint8_t> before = grid.Bytes();
    // Five setters share one transaction, so the single Undo() below has to take back all five
    // values.
    grid.Act([&](CEditTransaction* t) {
        span->SetHiddenUndoable(t, true);
        span->ChangeMainValueUndoable(t, 5);
        span->ChangeVoiceUndoable(t, 1);
        span->SetTextUndoable(t, "cresc.");
        span->ChangePositionUndoable(t, 0x08800800);
    });
    EXPECT_TRUE(span->IsHidden());
    // A piece answers from its data object, so hiding the symbol hides its pieces without a
    // rebuild.
    EXPECT_TRUE(span->GetPieces()[0]->IsHidden());
    // Property 0 is the main value just set to 5. Index 3 answers 0.
    EXPECT_EQ(span->GetProperty(0), 5);
    EXPECT_EQ(span->GetProperty(3), 0);
    EXPECT_EQ(span->GetVoice(), 1);
    EXPECT_EQ(span->GetText(), "cresc.");
    EXPECT_TRUE(span->HasText());
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    EXPECT_FALSE(span->IsHidden());
    EXPECT_EQ(span->GetMainValue(), 0);
    // -1 is the state of a symbol with no voice assigned, and here also the value it had before
    // the change.
    EXPECT_EQ(span->GetVoice(), -1);
    EXPECT_EQ(span->GetText(), "");
    EXPECT_EQ(span->GetPositionWord(), 0x08800C00);
}

TEST(LongChunkEditing, MarksAndSelectionGoThroughTheDataObject)
{
    CSpanFixture grid;
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(1, 0), 0x3000);
    // The mark is kept once, in the data object. Setting it through the end marker therefore shows
    // at the begin marker too, and clearing it on the data object clears both.
    span->GetEnd()->SetMarked(true);
    EXPECT_TRUE(span->IsMarked());
    EXPECT_TRUE(span->GetBegin()->IsMarked());
    span->SetMarked(false);
    EXPECT_FALSE(span->GetEnd()->IsMarked());
    // UpdateMarked() takes the mark from the selection. Nothing is selected yet, so it reports
    // false; after a piece is selected it reports true and the markers count as marked.
    EXPECT_FALSE(span->UpdateMarked());
    span->GetPieces()[1]->Select();
    EXPECT_TRUE(span->IsSelected());
    EXPECT_TRUE(span->GetPieces()[0]->IsSelected());
    EXPECT_TRUE(span->UpdateMarked());
    EXPECT_TRUE(span->GetBegin()->IsMarked());
    EXPECT_TRUE(grid.Staff(0)->UpdateMarked());

    // Mark and selection are separate states, so both are cleared before the voice filter is
    // tried.
    span->SetMarked(false);
    span->Deselect();
    // The filter lets voice 2 through. A symbol in voice 1 stays unmarked, whether asked directly
    // or through its begin marker, but one with voice -1 belongs to no particular voice and is
    // marked.
    const int voices[] = {2};
    span->SetVoice(1);
    span->MarkIfVoice(voices, 1);
    EXPECT_FALSE(span->IsMarked());
    span->GetBegin()->MarkIfVoice(voices, 1);
    EXPECT_FALSE(span->IsMarked());
    span->SetVoice(-1);
    span->MarkIfVoice(voices, 1);
    EXPECT_TRUE(span->IsMarked());
}

// ------------------------------------------------------------ the file

TEST(LongChunkFile, SymbolsAcrossBarsSurviveSaveReadSave)
{
    // Declared before the documents, so it is destroyed after them and CTestSpanData stays the
    // class for kData during both loads.
    CTestSpanKind kind;
    CEnfTestScore source;
    CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    CStaff& staff = *grid.GetStaff(1);
    CLongChunkData* across = CreateLongChunkUndoable(nullptr, staff, kData, 3, *grid.GetSystem(0)->GetMeasure(1),
                                                     0x2000, *grid.GetSystem(2)->GetMeasure(1), 0x5000);
    across->SetHidden(true);
    CreateLongChunkUndoable(nullptr, staff, kData, 0, *grid.GetSystem(1)->GetMeasure(1), 0x1000,
                            *grid.GetSystem(1)->GetMeasure(1), 0x7000);
    // Staff 1 now has two symbols, one over three bars and hidden, the other inside the middle
    // bar. The bar in system 1 thus holds chunks of both, which linking must keep apart.
    staff.UpdateLongChunkData();
    const std::vector<uint8_t> saved = SaveToBytes(source.Score());

    // Reading numbers the objects afresh; from then on the file stays the same.
    CLoadedDocument first(saved);
    ASSERT_TRUE(first.loaded);
    const std::vector<uint8_t> once = SaveToBytes(first.Score());
    CLoadedDocument loaded(once);
    ASSERT_TRUE(loaded.loaded);
    EXPECT_EQ(SaveToBytes(loaded.Score()), once);

    CSystemManager& readGrid = loaded.Score().GetPart(0)->GetSystemManager();
    CStaff& readStaff = *readGrid.GetStaff(1);
    ASSERT_EQ(readStaff.GetLongChunkData().size(), 2u);
    // The file keeps the order of the staff's list, so index 0 is the symbol across the bars.
    CLongChunkData& read = *readStaff.GetLongChunkData()[0];
    EXPECT_EQ(read.GetKind(), 0);
    EXPECT_TRUE(read.IsHidden());
    EXPECT_EQ(read.GetStaff(), &readStaff);
    ASSERT_NE(read.GetBegin(), nullptr);
    ASSERT_NE(read.GetEnd(), nullptr);
    EXPECT_EQ(read.GetBegin()->GetXPosition(), 0x2000);
    EXPECT_EQ(read.GetEnd()->GetMeasure(), readGrid.GetSystem(2)->GetMeasure(1));
    // The test calls no update on the loaded staff, so these pieces come from the loading itself.
    ASSERT_EQ(read.GetPieceCount(), 3);
    EXPECT_EQ(read.GetPieces()[1]->GetMeasure(), readGrid.GetSystem(1)->GetMeasure(1));
    EXPECT_EQ(readStaff.GetLongChunkData()[1]->GetPieceCount(), 1);
}

TEST(LongChunkFile, ATakenAwayMakerLeavesTheProgramsOwnClassOfTheTag)
{
    CTestSpanKind kind;
    CEnfTestScore source;
    CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    CreateLongChunkUndoable(nullptr, *grid.GetStaff(0), kData, 0, *grid.GetSystem(0)->GetMeasure(0),
                            0x2000, *grid.GetSystem(1)->GetMeasure(0), 0x5000);
    const std::vector<uint8_t> saved = SaveToBytes(source.Score());
    {
        // A null maker takes the test class away for this tag. The file was saved with it, so the
        // records must still be readable by another class.
        RegisterLongChunkDataMaker(kData, nullptr);
        // Every data tag has a class of its own: the records read as that class, markers attached.
        CLoadedDocument loaded(saved);
        ASSERT_TRUE(loaded.loaded);
        const auto& list = loaded.Score().GetPart(0)->GetSystemManager().GetStaff(0)->GetLongChunkData();
        ASSERT_EQ(list.size(), 1u);
        // The cast fails because the object is of the program's own class, while the markers still
        // attach: linking goes by tag and id, not by the test's class.
        EXPECT_EQ(dynamic_cast<CTestSpanData*>(list[0].get()), nullptr);
        EXPECT_NE(list[0]->GetBegin(), nullptr);
        EXPECT_NE(list[0]->GetEnd(), nullptr);
        // The maker goes back in before the block ends, so the tag has its test class again for
        // whatever runs next.
        RegisterLongChunkDataMaker(kData, MakeTestSpan<kData>);
    }
}

TEST(LongChunkFile, ADataObjectListedByTwoStavesHasOneOwner)
{
    CTestSpanKind kind;
    CEnfTestScore source;
    CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    CLongChunkData* span = CreateLongChunkUndoable(nullptr, *grid.GetStaff(1), kData, 0,
                                                   *grid.GetSystem(0)->GetMeasure(1), 0x2000,
                                                   *grid.GetSystem(1)->GetMeasure(1), 0x5000);
    std::vector<uint8_t> bytes = SaveToBytes(source.Score());
    // Staff 0 lists the object as well: its empty id list at the record's end gets the id.
    const std::vector<EnfRecordInfo> records = Records(bytes);
    // The staff's record is found by tag and id together.
    const auto staff = std::find_if(records.begin(), records.end(), [&](const EnfRecordInfo& record) {
        return record.tag == CStaff::kTag && record.id == grid.GetStaff(0)->GetId();
    });
    ASSERT_NE(staff, records.end());
    // The length counts from the record's start, so offset plus length is the first byte after it,
    // and the byte before that is the count of the staff's id list.
    const std::size_t end = static_cast<std::size_t>(staff->offset) + staff->length;
    ASSERT_EQ(bytes[end - 1], 0);
    // The count goes from 0 to 1, and the id is then inserted right after it, at the end of the
    // record.
    bytes[end - 1] = 1;
    std::vector<uint8_t> id;
    Put32(id, static_cast<uint32_t>(span->GetId()));
    bytes.insert(bytes.begin() + static_cast<long>(end), id.begin(), id.end());
    // The record grew by the four bytes of one id, so its length must say so, or the reader would
    // take the id for the start of the next record. The length is stored in bytes 4 and 5, high
    // byte first. The insertion lies behind them, so the old offset still holds.
    const uint16_t length = static_cast<uint16_t>(staff->length + 4);
    bytes[static_cast<std::size_t>(staff->offset) + 4] = static_cast<uint8_t>(length >> 8);
    bytes[static_cast<std::size_t>(staff->offset) + 5] = static_cast<uint8_t>(length);

    CLoadedDocument loaded(bytes);
    ASSERT_TRUE(loaded.loaded);
    CSystemManager& readGrid = loaded.Score().GetPart(0)->GetSystemManager();
    // Both lists now name the object, but its own record names staff 1, and that staff gets it.
    // Two owners would each destroy it.
    EXPECT_TRUE(readGrid.GetStaff(0)->GetLongChunkData().empty());
    ASSERT_EQ(readGrid.GetStaff(1)->GetLongChunkData().size(), 1u);
    EXPECT_EQ(readGrid.GetStaff(1)->GetLongChunkData()[0]->GetPieceCount(), 2);
}

} // namespace

TEST(LongChunkEditing, AfterARelinkEverySymbolGoesWithItsMeasures)
{
    // Staff 1 is hidden everywhere; the relink moves staff 0's bars onto it.
    CSpanFixture grid(2, 3);
    // Each measure keeps its system and is merely set to not shown.
    for (int bar = 0; bar < 3; ++bar)
        grid.Measure(bar, 1)->SetSystem(grid.Measure(bar, 1)->GetSystem(), false);
    CTestSpanData* span = grid.Span(grid.Measure(0, 0), 0x1000, grid.Measure(2, 0), 0x3000);
    const std::vector<uint8_t> before = grid.Bytes();
    grid.Act([&](CEditTransaction* t) {
        // The reorder moves the measures, and the notification then lets the data objects follow
        // them to staff 1. Both belong to one transaction, so one Undo() restores bars and symbols
        // together.
        grid.System(0)->ReorderStavesUndoable({1}, 1, t, 8);
        grid.Manager().NotifyLongChunkData(t);
    });
    EXPECT_TRUE(grid.Staff(0)->GetLongChunkData().empty());
    ASSERT_EQ(grid.Staff(1)->GetLongChunkData().size(), 1u);
    // The markers travel inside their measures, so the begin keeps its position of 0x1000.
    EXPECT_EQ(grid.Staff(1)->GetLongChunkData()[0]->GetBegin()->GetXPosition(), 0x1000);
    grid.History().Undo();
    EXPECT_EQ(grid.Bytes(), before);
    EXPECT_EQ(grid.Staff(0)->GetLongChunkData().size(), 1u);
    (void)span;
}

// A data object of another class under the tie's tag (a kind registered in its
// place) is no tie: the heads find no tied note through it.
TEST(LongChunkTags, AnotherClassUnderTheTieTagTiesNothing)
{
    CNoteChunk note(1, 0, 0);
    // It carries the tie's tag but is a CTestSpanData, so a check of the tag alone would take it
    // for a tie.
    CTestSpanData other(MakeTag("tie-"), 2, 0);
    // The flag picks one of the note's two tie links. Both are set, so the lookup in each
    // direction meets the foreign object and must answer null.
    note.SetTieLink(&other, false);
    note.SetTieLink(&other, true);
    EXPECT_EQ(note.GetTiedToNote(), nullptr);
    EXPECT_EQ(note.GetTiedFromNote(), nullptr);
    // The data object is declared after the note and so is destroyed first. Clearing both links
    // keeps the note from holding a pointer to an object that is gone.
    note.SetTieLink(nullptr, false);
    note.SetTieLink(nullptr, true);
}
