/*
 * Checks how a measure is read, written, edited and searched, using GoogleTest. The record tests
 * build bodies byte by byte, read them into a CMeasure and compare the bytes it writes back, so a
 * written record also serves as a snapshot of the measure's state. The grid tests share a fixture
 * of two staves by three systems and its transaction: an edit runs between Begin and End, and Undo
 * on the grid's history must then bring the snapshot back. Chunks handed to InsertChunk belong to
 * the measure, and the tests keep plain pointers to them for comparison.
 */
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "GridFixture.h"
#include "TestChunk.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace measure_test {

namespace {

// Builds big-endian test input. Each call appends to bytes and returns the same object, so a
// record can be written as one chain in field order.
class CBytes {
public:
    CBytes& U8(uint32_t value) { return Put(value, 1); }
    CBytes& U16(uint32_t value) { return Put(value, 2); }
    CBytes& U32(uint32_t value) { return Put(value, 4); }
    std::vector<uint8_t> bytes;

private:
    // Emits the n lowest bytes of value, highest first: Put(0x1F4, 2) appends 01 then F4. Bits
    // above those n bytes are dropped, and n must stay within 1 to 4 so that the shift stays below
    // 32.
    CBytes& Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
};

// A measure body of a version, with the fields that version stores.
std::vector<uint8_t> MeasureBody(uint16_t version, const std::vector<uint32_t>& chunkIds = {})
{
    CBytes body;
    // These 22 bytes are common to all versions: three 4-byte values, the space above (1000), the
    // space below (1200) and a 2-byte line spacing (500).
    body.U32(0x21).U32(0x22).U32(0).U32(1000).U32(1200).U16(500);
    // The thresholds add up, so a newer body holds the fields of the older ones as well. Version
    // 575 gets just the position word, while 585 gets all three groups.
    if (version >= 518)
        body.U32(0x087FF000);
    // The line base comes before the line count, the same order in which Write puts them out.
    if (version >= 576)
        body.U32(0x8002).U32(3);
    if (version >= 580)
        body.U32(2);
    // The id count is the last two bytes when chunkIds is empty; CraftedRecordsFailCleanly relies
    // on this to replace it.
    body.U16(0xFFFF).U8(1).U8(0).U16(static_cast<uint32_t>(chunkIds.size()));
    for (const uint32_t id : chunkIds)
        body.U32(id);
    return body.bytes;
}

// Captures the measure as its serialized record. Comparing two such results covers all that Write
// stores, but not state that is left out of the record.
std::vector<uint8_t> Written(const CMeasure& measure)
{
    CEnfWriteStream stream;
    measure.Write(stream, false);
    return stream.Bytes();
}

// The body of the first record, as a reader sees it.
std::vector<uint8_t> BodyOf(const std::vector<uint8_t>& record)
{
    // Bytes 4 and 5 hold the record length, high byte first. It counts from the start of the
    // record, header included, which is why the end below is begin plus length and not the body
    // start plus length.
    const std::size_t length = (std::size_t{record[4]} << 8) | record[5];
    return {record.begin() + kRecordHeaderSize, record.begin() + static_cast<std::ptrdiff_t>(length)};
}

CVerticalEventChunk* AddColumn(CMeasure& measure, int32_t id, int32_t x)
{
    // The position is set before the insert because InsertChunk places a chunk by its x. The
    // measure takes ownership, so the returned pointer is good only while the measure keeps the
    // column.
    auto column = std::make_unique<CVerticalEventChunk>(id);
    column->SetXPosition(x);
    return static_cast<CVerticalEventChunk*>(measure.InsertChunk(std::move(column)));
}

CClefChunk* AddClef(CMeasure& measure, int32_t id, int32_t x, int kind)
{
    auto clef = std::make_unique<CClefChunk>(id);
    clef->SetKind(kind);
    clef->SetXPosition(x);
    return static_cast<CClefChunk*>(measure.InsertChunk(std::move(clef)));
}

} // namespace

TEST(MeasureRecord, FieldsByVersionAndByteIdenticalRewrite)
{
    struct Case {
        uint16_t version;
        int32_t positionWord;
        int32_t lineCount;
        int32_t lineBase;
        uint32_t mask;
    };
    // Each version sits just below a threshold, or above the last one, so the rows show which
    // values a missing field falls back to. 517 has no position word and gets 0x087FF900; 575 has
    // no line fields and gets 5 lines with base 0x8000; 579 has no mask and gets 0.
    const Case cases[] = {
        {517, 0x087FF900, 5, 0x8000, 0},
        {575, 0x087FF000, 5, 0x8000, 0},
        {579, 0x087FF000, 3, 0x8002, 0},
        {585, 0x087FF000, 3, 0x8002, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CEnfReadStream stream(MeasureBody(c.version), c.version);
        CMeasure measure(40);
        measure.Read(stream);
        // Reading must use up the body exactly. A field read for the wrong version would leave
        // bytes over or run past the end.
        EXPECT_TRUE(stream.AtEnd());
        EXPECT_EQ(measure.GetSpaceAbove(), 1000);
        EXPECT_EQ(measure.GetSpaceBelow(), 1200);
        EXPECT_EQ(measure.GetLineSpacing(), 500);
        EXPECT_EQ(measure.GetPositionWord(), c.positionWord);
        EXPECT_EQ(measure.GetLineCount(), c.lineCount);
        EXPECT_EQ(measure.GetLineBase(), c.lineBase);
        EXPECT_EQ(measure.GetHiddenLineMask(), c.mask);
        EXPECT_FALSE(measure.GetRecogRect().HasPage());
        EXPECT_TRUE(measure.IsShown());

        const auto first = Written(measure);
        // The line base goes before the line count.
        const std::size_t base = kRecordHeaderSize + 12 + 8 + 2 + 4;
        // The offset adds three 4-byte values, two spaces, the line spacing and the position word.
        // Both line fields are 4 bytes, high byte first, so base + 2 is the second lowest byte of
        // the line base (0x80 for 0x8002) and base + 7 the lowest byte of the line count.
        EXPECT_EQ(first[base + 2], c.lineBase >> 8 & 0xFF);
        EXPECT_EQ(first[base + 7], c.lineCount);
        // Write uses the newest layout whatever version was read, so the second read must be given
        // kNewestEnfVersion. Values filled in as defaults the first time are now stored fields,
        // and the second write must repeat them byte for byte.
        CEnfReadStream again(BodyOf(first), kNewestEnfVersion);
        CMeasure copy(40);
        copy.Read(again);
        EXPECT_EQ(Written(copy), first);
    }
}

TEST(MeasureRecord, CraftedRecordsFailCleanly)
{
    // Claims three chunk ids but holds one.
    auto body = MeasureBody(585);
    // Cuts off the zero id count so that the tail can put a count of 3 in its place. Only one id
    // follows, so Read runs out of bytes at the second one and must throw.
    body.resize(body.size() - 2);
    CBytes tail;
    tail.U16(3).U32(7);
    body.insert(body.end(), tail.bytes.begin(), tail.bytes.end());
    CMeasure measure(40);
    CEnfReadStream stream(body, 585);
    EXPECT_THROW(measure.Read(stream), CCorruptFileError);

    // A huge stored line count with a mask must not shift past 32 bits.
    CMeasure lines(41);
    lines.SetParam(CMeasure::kLineCount, 40);
    lines.SetParam(CMeasure::kHiddenLineMask, 0x80000001);
    // Mask bits 0 and 31 hide one line each, so 40 - 2 = 38. Lines past the 32nd have no bit in
    // the mask and count as visible.
    EXPECT_EQ(lines.GetVisibleLineCount(), 38);
}

TEST(MeasureRecord, ChunksKeepFileOrderAtOneX)
{
    // The id list is the file order under test: 31 before 30, 31 a second time, and 33, which will
    // turn out not to belong here.
    CEnfReadStream stream(MeasureBody(585, {31, 30, 32, 31, 33}), 585);
    CMeasure measure(40);
    measure.Read(stream);

    // 31 and 30 share x 100; 32 lies left of them; 33 names another measure.
    struct Spec {
        int32_t id;
        int32_t measureId;
        int32_t x;
    };
    std::vector<std::unique_ptr<CTestChunk>> chunks;
    for (const Spec& spec : {Spec{30, 40, 100}, Spec{31, 40, 100}, Spec{32, 40, 50}, Spec{33, 41, 0}}) {
        CBytes body;
        body.U32(static_cast<uint32_t>(spec.measureId))
            .U32(static_cast<uint32_t>(spec.x))
            .U32(0x08801000)
            .U8(0);
        CEnfReadStream chunkStream(body.bytes, 585);
        // A tag a measure lists when it reads its chunks.
        chunks.push_back(std::make_unique<CTestChunk>(spec.id, MakeTag("text")));
        chunks.back()->Read(chunkStream);
    }
    ScoreObjectList objects;
    // The object list is filled backwards, 33 to 30, so the expected order cannot come from it by
    // accident. It has to come from the ids the measure read.
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        objects.push_back(it->get());
    IdMap ids;
    BuildIdMap(objects, ids);
    // Links are resolved in both directions before FixUpAfterLoad: the measure finds its chunks by
    // id, then the chunks find their measure. The map given to the chunks knows only measure 40,
    // so chunk 33, which names 41, ends up with none.
    measure.ResolveLinks(ids);
    for (auto& chunk : chunks)
        chunk->ResolveLinks({{40, &measure}});
    measure.FixUpAfterLoad();

    ASSERT_EQ(measure.GetChunkCount(), 3); // 31 listed twice enters once; 33 stays out
    // Sorting by x puts 32 (x 50) first. 31 and 30 tie at 100 and keep their listed order, so the
    // sort has to be stable.
    EXPECT_EQ(measure.GetChunks()[0]->GetId(), 32);
    EXPECT_EQ(measure.GetChunks()[1]->GetId(), 31);
    EXPECT_EQ(measure.GetChunks()[2]->GetId(), 30);
    // Chunk 33 stays with the vector, which will delete it. The release loop therefore stops after
    // indexes 0 to 2, the chunks 30, 31 and 32; without it those would be deleted twice.
    EXPECT_EQ(chunks[3]->GetMeasure(), nullptr);
    // The measure owns what it listed.
    for (std::size_t i = 0; i < 3; ++i)
        (void)chunks[i].release();

    auto later = std::make_unique<CTestChunk>(34);
    later->SetXPosition(100);
    measure.InsertChunk(std::move(later));
    // The new chunk shares x 100 with 31 and 30 and goes behind them, giving 32, 31, 30, 34.
    EXPECT_EQ(measure.GetChunks()[3]->GetId(), 34);
    for (CMeasureChunk* chunk : measure.GetChunks())
        EXPECT_EQ(chunk->GetMeasure(), &measure);
}

TEST(MeasureLines, LineCountAndVisibleLines)
{
    struct Case {
        int32_t count;
        int32_t storedCount;
        uint32_t mask;
        int32_t base;
        int32_t visible;
    };
    // Two lines are stored as three with mask 2, which hides the middle one: 3 - 1 = 2 visible.
    // The other counts are stored as they are with an empty mask, and the line base changes with
    // the count.
    for (const Case& c : {Case{2, 3, 2, 0x8002, 2}, Case{1, 1, 0, 0x8004, 1},
                          Case{5, 5, 0, 0x8000, 5}, Case{6, 6, 0, 0x7FFF, 6}}) {
        SCOPED_TRACE(c.count);
        CMeasure measure(1);
        measure.SetLineCount(c.count);
        EXPECT_EQ(measure.GetLineCount(), c.storedCount);
        EXPECT_EQ(measure.GetHiddenLineMask(), c.mask);
        EXPECT_EQ(measure.GetLineBase(), c.base);
        EXPECT_EQ(measure.GetVisibleLineCount(), c.visible);
    }
}

TEST(MeasureParams, NumberedParametersAndStringPitch)
{
    CMeasure measure(1);
    for (int n = 0; n < CMeasure::kParamCount; ++n) {
        measure.SetParam(n, 100 + n);
        EXPECT_EQ(measure.GetParam(n), 100 + n);
    }
    // 7 lies outside the parameter range, so the write is ignored and the read answers 0 instead
    // of failing.
    measure.SetParam(7, 5);
    EXPECT_EQ(measure.GetParam(7), 0);
    measure.SetLineCount(6);
    EXPECT_EQ(measure.GetStringPitch(0, 0), 52);
    measure.SetLineCount(4);
    EXPECT_EQ(measure.GetStringPitch(5, 1), 65);
    // Index 6 has no string pitch to add, so the result is just the second argument.
    EXPECT_EQ(measure.GetStringPitch(6, 1), 1);
}

// Gives each test a fresh grid. The declaration order matters: measure and t refer into grid, so
// grid must be constructed first. In grid.Measure the first index picks the system and the second
// the staff.
class MeasureInGrid : public ::testing::Test {
protected:
    CGridFixture grid{2, 3};
    CMeasure& measure = *grid.Measure(0, 0);
    CEditTransaction& t = grid.Transaction();

    int32_t NewId() { return grid.doc.NewObjectId(); }
};

TEST_F(MeasureInGrid, TheClefInForceIsTheLastOneNotAfterX)
{
    CClefChunk* treble = AddClef(measure, NewId(), 0, kClefTreble);
    AddColumn(measure, NewId(), 100);
    CClefChunk* bass = AddClef(measure, NewId(), 200, kClefBass);
    // The clefs are inserted directly, so the clef context is applied before the start and end
    // clefs are asked for.
    measure.ApplyClefContext(nullptr);
    EXPECT_EQ(measure.GetStartClef(), treble);
    EXPECT_EQ(measure.GetEndClef(), bass);
    EXPECT_EQ(measure.GetClefAt(50), treble);
    // A clef beyond x is not yet in force, even as the first chunk beyond it.
    EXPECT_EQ(measure.GetClefAt(150), treble);
    EXPECT_EQ(measure.GetClefAt(199), treble);
    // The comparison includes the clef's own position: at 199 the treble clef still holds, at 200
    // the bass clef takes over.
    EXPECT_EQ(measure.GetClefAt(200), bass);
    EXPECT_EQ(measure.GetClefAt(kMeasureWidthUnits), bass);
    EXPECT_EQ(measure.GetOwnStartClef(), treble);
}

TEST_F(MeasureInGrid, AClefRangeRestoresTheClefInForceAtItsEnd)
{
    AddClef(measure, NewId(), 0, kClefTreble);
    AddClef(measure, NewId(), 20000, kClefBass);
    measure.ApplyClefContext(nullptr);
    // The clef at 20000 is the first chunk beyond 10000, yet the treble clef is in force there.
    constexpr int kAlto = 4;
    t.Begin(0);
    // The range needs two clefs: alto at 5000, and at 10000 a copy of the clef that was in force
    // there before the edit. Taking the next clef in the list instead would bring the bass clef
    // forward from 20000 to 10000.
    measure.SetClefRangeUndoable(&t, kAlto, 5000, 10000);
    t.End();
    std::vector<std::pair<int32_t, int>> clefs;
    for (CMeasureChunk* chunk : measure.GetChunks())
        if (auto* clef = dynamic_cast<CClefChunk*>(chunk))
            clefs.emplace_back(clef->GetXPosition(), clef->GetKind());
    EXPECT_EQ(clefs, (std::vector<std::pair<int32_t, int>>{
                         {0, kClefTreble}, {5000, kAlto}, {10000, kClefTreble}, {20000, kClefBass}}));
}

TEST_F(MeasureInGrid, NavigationAcrossAndAlong)
{
    CMeasure* below = grid.Measure(0, 1);
    CMeasure* nextBar = grid.Measure(1, 0);
    EXPECT_EQ(measure.GetStaffIndex(), 0);
    EXPECT_EQ(measure.GetNextSystemMeasure(), nextBar);
    EXPECT_EQ(nextBar->GetPreviousSystemMeasure(), &measure);
    EXPECT_EQ(measure.GetPreviousSystemMeasure(), nullptr);
    EXPECT_EQ(grid.Measure(2, 0)->GetNextSystemMeasure(), nullptr);
    EXPECT_EQ(measure.GetMeasureBelow(false), below);
    EXPECT_EQ(below->GetMeasureAbove(false), &measure);
    below->SetLaidOut(false);
    // Passing true skips measures that are not laid out. With two staves there is no other
    // candidate below, so the answer is null.
    EXPECT_EQ(measure.GetMeasureBelow(true), nullptr);
    EXPECT_EQ(measure.GetIndexInStaff(), 0);
    EXPECT_EQ(nextBar->GetIndexInStaff(), 1);
    EXPECT_EQ(measure.GetScore(), grid.doc.GetScore());
}

TEST_F(MeasureInGrid, LinearTimeAndPositionUse64Bits)
{
    EXPECT_EQ(measure.GetBarLength(), 0x2A000);
    // 0x1F800 is 129024, three quarters of the bar length 172032, and three quarters of 32768 is
    // 24576. The product 129024 * 32768 is about 4.2 billion, too big for a signed 32-bit integer,
    // so the multiplication has to be done in 64 bits before dividing.
    EXPECT_EQ(measure.TimeToFraction(0x1F800), 24576);
    EXPECT_EQ(measure.FractionToTime(32768), 172032);
    EXPECT_EQ(measure.FractionToTime(32000), 168000);
}

TEST_F(MeasureInGrid, SymbolWidthFractionStaysInRangeForDamagedValues)
{
    struct Row {
        int32_t spacing, width, fraction;
    };
    // 9/8 of the spacing over the system width, in measure units; out-of-range values clamp.
    const Row rows[] = {{800, 30000, 983}, {65535, 1, INT32_MAX}, {INT32_MAX, 30000, INT32_MAX}, {-800, 30000, 0}};
    for (const Row& row : rows) {
        measure.SetParam(CMeasure::kLineSpacing, row.spacing);
        grid.System(0)->SetWidth(row.width);
        EXPECT_EQ(measure.GetSymbolWidthFraction(), row.fraction) << row.spacing << " / " << row.width;
    }
}

TEST_F(MeasureInGrid, NearestColumnKeepsTheLeftOneOnATie)
{
    CVerticalEventChunk* left = AddColumn(measure, NewId(), 1000);
    CVerticalEventChunk* right = AddColumn(measure, NewId(), 3000);
    // 2000 is 1000 units from both columns. The second argument limits the side: 0 looks both ways
    // and keeps the left one on a tie, 1 looks to the right, and -1 to the left, where nothing
    // lies before 900.
    EXPECT_EQ(measure.FindNearestVerticalEvent(2000, 0), left);
    EXPECT_EQ(measure.FindNearestVerticalEvent(2000, 1), right);
    EXPECT_EQ(measure.FindNearestVerticalEvent(900, -1), nullptr);
    // Without a starting column, the forward search begins at the first one and the backward
    // search at the last.
    EXPECT_EQ(measure.FindNextVerticalEvent(nullptr), left);
    EXPECT_EQ(measure.FindPreviousVerticalEvent(nullptr), right);
    EXPECT_EQ(measure.FindVerticalEventAtX(3000, true, false), right);
}

TEST_F(MeasureInGrid, UndoableSettersRestoreTheRecord)
{
    struct Step {
        const char* name;
        std::function<void(CMeasure&)> edit;
    };
    CPageRect rect;
    rect.Set(0, PixelRect{10, 20, 300, 400});
    const Step steps[] = {
        {"parameter", [&](CMeasure& m) { m.SetParamUndoable(&t, CMeasure::kLineSpacing, 700); }},
        {"spacing", [&](CMeasure& m) { m.SetSpacingUndoable(&t, 1, 2, 3); }},
        {"scale", [&](CMeasure& m) { m.ScaleSpacingUndoable(&t, 150); }},
        {"show", [&](CMeasure& m) { m.SetVisibleUndoable(&t, !m.IsShown()); }},
        {"repeat", [&](CMeasure& m) { m.SetRepeatLastUndoable(&t, true); }},
        {"rectangle", [&](CMeasure& m) { m.SetRecogRectUndoable(&t, rect); }},
        {"repeat sign", [&](CMeasure& m) { m.InsertRepeatLastUndoable(&t); }},
    };
    // Added outside any transaction, so it is part of the state before each step and no undo
    // removes it.
    AddColumn(measure, NewId(), 5000);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = Written(measure);
        t.Begin(0);
        step.edit(measure);
        t.End();
        // Guards against an edit that changes nothing, for which the comparison after the undo
        // would pass without proving anything.
        EXPECT_NE(Written(measure), before);
        ASSERT_EQ(grid.History().Undo(), 1);
        EXPECT_EQ(Written(measure), before);
    }
}

TEST_F(MeasureInGrid, ScalingAndCopyingTheFormat)
{
    measure.ScaleSpacingUndoable(nullptr, 150);
    // The results here fit a starting spacing of 609, with fractions dropped: 609 * 150 / 100 =
    // 913.
    EXPECT_EQ(measure.GetLineSpacing(), 913);

    CMeasure& normal = *grid.Measure(1, 0);
    CMeasure& ossia = *grid.Measure(1, 1);
    grid.Staff(1)->SetOssiaKind(1);
    normal.CopyFormatTo(&ossia, nullptr, false, false);
    // Copying to an ossia staff takes three quarters of the line spacing, 609 * 3 / 4 = 456, and a
    // quarter of the spaces.
    EXPECT_EQ(ossia.GetLineSpacing(), 456);
    EXPECT_EQ(ossia.GetSpaceAbove(), 571);
    EXPECT_EQ(ossia.GetSpaceBelow(), 571);
    ossia.CopyFormatTo(grid.Measure(2, 0), nullptr, false, false);
    // Copying back to a normal staff reverses the factors: 456 * 4 / 3 = 608 and 571 * 4 = 2284.
    // The lost fractions do not return, so the round trip ends one below 609.
    EXPECT_EQ(grid.Measure(2, 0)->GetLineSpacing(), 608);
    EXPECT_EQ(grid.Measure(2, 0)->GetSpaceAbove(), 2284);
}

TEST_F(MeasureInGrid, DeleteAndUndoRestoresTheMeasure)
{
    const int32_t id = measure.GetId();
    // The record is filled with distinctive values before the delete, so a measure rebuilt with
    // default fields would not match the snapshot.
    measure.SetSpacingUndoable(nullptr, 1500, 1700, 650);
    measure.SetParam(CMeasure::kPositionWord, 0x087FF000);
    measure.SetLineCount(3);
    CPageRect rect;
    rect.Set(1, PixelRect{5, 6, 70, 80});
    measure.SetRecogRect(rect);
    measure.SetShown(true);
    AddColumn(measure, NewId(), 9000);
    const auto before = Written(measure);

    t.Begin(0);
    measure.DeleteUndoable(&t);
    t.End();
    EXPECT_EQ(grid.System(0)->GetMeasure(0), nullptr);
    ASSERT_EQ(grid.History().Undo(), 1);
    // The measure is looked up again through its system instead of using the old reference, since
    // the delete took it out of the grid. The staff must then list the same object as the system.
    CMeasure* restored = grid.System(0)->GetMeasure(0);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetId(), id);
    EXPECT_EQ(Written(*restored), before);
    EXPECT_EQ(grid.Staff(0)->GetMeasure(0), restored);
    EXPECT_TRUE(grid.GridHolds());
}

TEST_F(MeasureInGrid, SplitRefusesTheEdgesAndScalesTheRest)
{
    CMeasure& target = *grid.Measure(1, 0);
    const int32_t left = measure.GetContentLeft();
    // A split at either edge would leave one side without width, so it is refused.
    EXPECT_FALSE(measure.SplitUndoable(left, &target, nullptr));
    EXPECT_FALSE(measure.SplitUndoable(left + measure.GetContentWidth(), &target, nullptr));

    CVerticalEventChunk* early = AddColumn(measure, NewId(), 8192);
    CVerticalEventChunk* late = AddColumn(measure, NewId(), 24576);
    t.Begin(0);
    ASSERT_TRUE(measure.SplitUndoable(left + measure.GetContentWidth() / 2, &target, &t));
    t.End();
    EXPECT_EQ(early->GetMeasure(), &measure);
    // Each half is stretched to a full measure, which doubles distances: 8192 * 2 = 16384, and for
    // the late column (24576 - 16384) * 2 = 16384 in the target. The tolerance of 4 leaves room
    // for integer rounding.
    EXPECT_NEAR(early->GetXPosition(), 16384, 4);
    EXPECT_EQ(late->GetMeasure(), &target);
    EXPECT_NEAR(late->GetXPosition(), 16384, 4);
    ASSERT_EQ(grid.History().Undo(), 1);
    EXPECT_EQ(late->GetMeasure(), &measure);
    // Undo must give the exact old position. Scaling back from the rounded value could miss it by
    // a few units.
    EXPECT_EQ(late->GetXPosition(), 24576);
}

TEST_F(MeasureInGrid, MeasureRestSitsInTheMiddleOfTheBar)
{
    CEditTransaction direct(&grid.doc, nullptr, grid.doc.GetIdCounter());
    CRestChunk* rest = measure.InsertMeasureRest(&direct);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetDurationCode(), 2);
    ASSERT_NE(rest->GetVerticalEvent(), nullptr);
    // 16384 is half of the 32768 units of a measure. The rest is centred by the position of its
    // column, yet that column still counts as time 0 for the inserts below.
    EXPECT_EQ(rest->GetVerticalEvent()->GetXPosition(), 16384);
    EXPECT_EQ(measure.GetWholeMeasureRest(), rest);
    // The slot is taken now.
    // Alone in its voice the whole rest's column starts the bar: its slot 0 is taken there.
    EXPECT_EQ(measure.InsertRestAt(&direct, 0.0, 512, 0), nullptr);
    // Bits 7 and 6: a dotted quarter, in the free slot of that column.
    CRestChunk* dotted = measure.InsertRestAt(&direct, 0.0, 0xC0, 1);
    ASSERT_NE(dotted, nullptr);
    EXPECT_EQ(dotted->GetDurationCode(), 4);
    EXPECT_EQ(dotted->GetDots(), 1);
    EXPECT_EQ(dotted->GetVerticalEvent(), rest->GetVerticalEvent());
}

TEST(MeasureLookups, FindMidiChunkByTagAndSubKind)
{
    CGridFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    InsertClefUndoable(nullptr, measure, 0, grid.doc.NewObjectId());
    auto add = [&](Tag tag, int32_t subKind, int32_t x) {
        CMeasureChunk* chunk = measure->InsertChunk(CreateMidiChunk(tag, grid.doc.NewObjectId(), subKind));
        // The chunk is inserted before it gets its position, so the list may be out of order until
        // SortChunks runs after the last add.
        chunk->SetXPosition(x);
        return chunk;
    };
    CMeasureChunk* control = add(CControlEvChunk::kTag, 0, 100);
    CMeasureChunk* text = add(CMetaEvChunk::kTag, 1, 200);
    CMeasureChunk* trackName = add(CMetaEvChunk::kTag, CMetaEvChunk::kTrackNameType, 300);
    measure->SortChunks();

    EXPECT_EQ(measure->FindMidiChunk(CMetaEvChunk::kTag, CMetaEvChunk::kTrackNameType), trackName);
    // A sub kind of -1 matches any, and the first hit in x order wins: the text at 200 comes
    // before the track name at 300.
    EXPECT_EQ(measure->FindMidiChunk(CMetaEvChunk::kTag, -1), text);
    EXPECT_EQ(measure->FindMidiChunk(CControlEvChunk::kTag, -1), control);
    EXPECT_EQ(measure->FindMidiChunk(CMetaEvChunk::kTag, 5), nullptr);
    EXPECT_EQ(measure->FindMidiChunk(CSysExEvChunk::kTag, -1), nullptr);
    // A chunk of another kind never answers, whatever its raw value.
    EXPECT_EQ(measure->FindMidiChunk(CClefChunk::kTag, -1), nullptr);
}

TEST(MeasureLookups, NextAndPreviousStartAtTheEndsWithoutAChunk)
{
    CGridFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    auto add = [&](Tag tag, int32_t x) {
        CMeasureChunk* chunk = measure->InsertChunk(CreateMidiChunk(tag, grid.doc.NewObjectId(), 0));
        chunk->SetXPosition(x);
        return chunk;
    };
    CMeasureChunk* first = add(CMetaEvChunk::kTag, 100);
    CMeasureChunk* control = add(CControlEvChunk::kTag, 200);
    CMeasureChunk* last = add(CMetaEvChunk::kTag, 300);
    measure->SortChunks();

    // Null starts the search from the outside, so the first chunk itself can be the answer. A
    // given chunk is never its own result.
    EXPECT_EQ(measure->FindNextChunk(nullptr, CMetaEvChunk::kTag), first);
    EXPECT_EQ(measure->FindNextChunk(first, CMetaEvChunk::kTag), last);
    EXPECT_EQ(measure->FindNextChunk(last, 0), nullptr);
    EXPECT_EQ(measure->FindPreviousChunk(nullptr, CMetaEvChunk::kTag), last);
    // Tag 0 accepts any kind, so the control chunk between the two meta chunks is found, where a
    // search by the meta tag would pass over it.
    EXPECT_EQ(measure->FindPreviousChunk(last, 0), control);
    EXPECT_EQ(measure->FindPreviousChunk(first, 0), nullptr);
    // A chunk of another measure finds nothing.
    CTestChunk stranger(999);
    EXPECT_EQ(measure->FindNextChunk(&stranger, 0), nullptr);
    EXPECT_EQ(measure->FindPreviousChunk(&stranger, 0), nullptr);
}

}  // namespace measure_test
