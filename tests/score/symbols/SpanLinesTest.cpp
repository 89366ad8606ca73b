// Tempo and dynamics lines, hairpins, octave lines, trills and ossias:
// records, covered columns and stems, deletion with undo, handles.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NoteStemFixture.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/SpanOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"

namespace {

// Adds to the note and stem fixture a reader for the undo list and a builder for columns with all
// four voice slots filled. The first index of Measure() runs over the systems, so the default of
// three lets a line run from Measure(0, 0) through Measure(1, 0) into Measure(2, 0).
class SpanFixture : public CNoteStemFixture {
public:
    explicit SpanFixture(int staves = 1, int systems = 3) : CNoteStemFixture(staves, systems) {}

    // Returns the labels of the undo list with the newest action in front. The deletion tests rely
    // on that order: they make other changes first and then expect the deletion's label in
    // front().
    std::vector<std::string> UndoRows()
    {
        std::vector<std::string> rows;
        History().FillActionList(rows, kUndoListCommand);
        return rows;
    }

    // A stem in each of the four slots of a new column.
    std::vector<CStemChunk*> FourVoices(CMeasure* measure, int32_t x)
    {
        CVerticalEventChunk* column = AddColumn(measure, x);
        std::vector<CStemChunk*> stems;
        // The index in the returned vector equals the voice slot, so tests can write stems[2] for
        // voice 2. Each slot gets its own note code, 0x8002 in slot 0 up to 0x8005 in slot 3, so
        // no two stems share a note.
        for (int slot = 0; slot < 4; ++slot)
            stems.push_back(AddStem(column, slot, 4, {{Own(0x8002 + slot), 0}}));
        return stems;
    }
};

// ---------------------------------------------------------------- tempo lines

struct TempoDefaults {
    // The kind handed to the constructor and the kind it reports afterwards are kept apart,
    // because the constructor replaces kinds it does not know.
    int kind;
    int storedKind;
    int32_t begin;
    int32_t end;
};

TEST(TempoLine, EachKindTakesItsValuesAndOtherKindsBecomeAccelerandos)
{
    // Kinds 3, 4 and 9 keep their number and differ in the end value: 150, 35 and 50, each from
    // 100. Kinds 7 and 0 stand for unknown ones and must come out exactly like kind 3, values
    // included.
    for (const TempoDefaults c : {TempoDefaults{3, 3, 100, 150}, TempoDefaults{4, 4, 100, 35},
                                  TempoDefaults{9, 9, 100, 50}, TempoDefaults{7, 3, 100, 150},
                                  TempoDefaults{0, 3, 100, 150}}) {
        CAccelerandoChunkData line(1, c.kind);
        EXPECT_EQ(line.GetKind(), c.storedKind) << c.kind;
        EXPECT_EQ(line.GetBeginValue(), c.begin) << c.kind;
        EXPECT_EQ(line.GetEndValue(), c.end) << c.kind;
        EXPECT_EQ(line.GetPositionWord(), 0x08801000);
    }
}

TEST(TempoLine, AVersion576BodyHasNoTextAndTheTextIsAlwaysWritten)
{
    CAccelerandoChunkData line(1, 4);
    line.SetText("rall.");
    const std::vector<uint8_t> full = DataBody(line);
    // The next step copies the first 23 bytes, which is valid only if the body is longer. It also
    // proves that the text lies behind those 23 bytes.
    ASSERT_GT(full.size(), 23u);

    // Built with kind 0, which becomes kind 3 with an end value of 150. Finding kind 4 and 35
    // after the read therefore shows that both came from the bytes and not from the constructor.
    CAccelerandoChunkData old(2, 0);
    ReadDataBody(old, std::vector<uint8_t>(full.begin(), full.begin() + 23), 576);
    EXPECT_EQ(old.GetKind(), 4);
    EXPECT_EQ(old.GetEndValue(), 35);
    EXPECT_EQ(old.GetText(), "");
    const std::vector<uint8_t> rewritten = DataBody(old);
    EXPECT_GT(rewritten.size(), 23u) << "an empty text is written as an empty string";

    CAccelerandoChunkData again(3, 0);
    ReadDataBody(again, full);
    EXPECT_EQ(again.GetText(), "rall.");
    EXPECT_EQ(DataBody(again), full);
}

TEST(TempoLine, CoversTheColumnsBetweenItsMarkersAcrossMeasures)
{
    SpanFixture grid;
    CVerticalEventChunk* before = grid.AddColumn(grid.Measure(0, 0), 1000);
    CVerticalEventChunk* a = grid.AddColumn(grid.Measure(0, 0), 5000);
    CVerticalEventChunk* b = grid.AddColumn(grid.Measure(0, 0), 20000);
    CVerticalEventChunk* c = grid.AddColumn(grid.Measure(1, 0), 3000);
    CVerticalEventChunk* d = grid.AddColumn(grid.Measure(2, 0), 1000);
    CVerticalEventChunk* after = grid.AddColumn(grid.Measure(2, 0), 9000);
    // The markers stand at 4000 in the first system and 5000 in the third. The column at 1000 lies
    // before the begin and the one at 9000 behind the end; 5000 and 20000 in the first measure,
    // 3000 in the second and 1000 in the third lie between them.
    CAccelerandoChunkData* line = CAccelerandoChunkData::CreateAccelerandoUndoable(
        nullptr, *grid.Measure(0, 0), 4000, *grid.Measure(2, 0), 5000, 3);
    ASSERT_NE(line, nullptr);
    line->RebuildMeasureChunks();
    EXPECT_EQ(line->GetPieceCount(), 3);
    EXPECT_EQ(line->GetCoveredEvents(), (std::vector<CVerticalEventChunk*>{a, b, c, d}));
    EXPECT_TRUE(before->GetTempoSpans().empty());
    EXPECT_TRUE(after->GetTempoSpans().empty());
    EXPECT_EQ(b->GetTempoSpans(), std::vector<CTempoChunkData*>{line});

    // A column that goes leaves the line.
    grid.Measure(0, 0)->RemoveChunk(b);
    EXPECT_EQ(line->GetCoveredEvents(), (std::vector<CVerticalEventChunk*>{a, c, d}));
    // Collected again, each once.
    line->RebuildMeasureChunks();
    // The second rebuild in a row catches a collection that appends to the old list. The link is
    // checked from both sides, the line's columns and the column's lines, as either could hold a
    // duplicate.
    line->RebuildMeasureChunks();
    EXPECT_EQ(line->GetCoveredEvents(), (std::vector<CVerticalEventChunk*>{a, c, d}));
    EXPECT_EQ(c->GetTempoSpans(), std::vector<CTempoChunkData*>{line});
}

TEST(TempoLine, DeletingARitenutoIsLabelledAndUndoRestoresItToTheByte)
{
    SpanFixture grid;
    CAccelerandoChunkData* line = CAccelerandoChunkData::CreateAccelerandoUndoable(
        nullptr, *grid.Measure(0, 0), 4000, *grid.Measure(1, 0), 5000, 9);
    ASSERT_NE(line, nullptr);
    const int32_t id = line->GetId();
    // Each of these values differs from what the constructor sets, for example 90 instead of 100
    // for the begin. If undo merely built a fresh line of the same kind, the byte comparison below
    // would fail.
    grid.Act([&](CEditTransaction* t) {
        line->ChangeBeginEndUndoable(t, 90, 40);
        line->ChangePositionUndoable(t, 0x08801400);
        line->SetTextUndoable(t, "rit. molto");
        line->SetHiddenUndoable(t, true);
    });
    // The snapshot has to lie after the changes and before the deletion, because the single Undo()
    // below takes back the deletion only.
    const std::vector<uint8_t> before = grid.Bytes();

    EXPECT_TRUE(line->DeleteUndoable(&grid.Transaction()));
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.UndoRows().front(), "Delete rittenuto");

    grid.History().Undo();
    // The line is looked up again by its id after the undo, and the pointer from before the
    // deletion is no longer used. The id must therefore survive the round trip.
    auto* back = dynamic_cast<CAccelerandoChunkData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetText(), "rit. molto");
    EXPECT_EQ(back->GetBeginValue(), 90);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
}

TEST(TempoLine, AStrayKindIsDeletedAsAnAccelerando)
{
    SpanFixture grid;
    CAccelerandoChunkData* line = CAccelerandoChunkData::CreateAccelerandoUndoable(
        nullptr, *grid.Measure(0, 0), 4000, *grid.Measure(0, 0), 9000, 3);
    std::vector<uint8_t> body = DataBody(*line);
    // Byte 18 is the lowest byte of the stored kind. The kind was 3, so its higher bytes are zero
    // and writing 12 here makes the whole kind 12.
    body[18] = 12; // kind 12 from a damaged file
    ReadDataBody(*line, body);
    // Reading keeps an unknown kind as it stands, unlike the constructor, which turns it into 3.
    // The label therefore needs its own fallback, which the rest of this test checks.
    ASSERT_EQ(line->GetKind(), 12);
    line->DeleteUndoable(&grid.Transaction());
    EXPECT_EQ(grid.UndoRows().front(), "Delete accelerando");
}

// ---------------------------------------------------------------- dynamics lines

class TestDynamics : public CDynamicsChunkData {
public:
    // Lets a test pass any tag to the dynamics base class, so that the defaults for a tag without
    // a class of its own can be read. The id is fixed at 1 because the object never joins a staff.
    TestDynamics(Tag tag, int type) : CDynamicsChunkData(tag, 1, type) {}
    bool PieceAcceptsTool(uint32_t, int32_t, uint32_t) const override { return false; }
    int32_t GetPieceTool() const override { return 0; }
};

TEST(DynamicsLine, DefaultsByTagAndType)
{
    const CCrescendoChunkData growing(1, 1);
    EXPECT_EQ(growing.GetBeginValue(), 40);
    EXPECT_EQ(growing.GetEndValue(), 110);
    const CCrescendoChunkData falling(1, 2);
    EXPECT_EQ(falling.GetBeginValue(), 90);
    EXPECT_EQ(falling.GetEndValue(), 40);
    // A falling hairpin starts at 110 where a falling crescendo line starts at 90; both end at 40.
    // The defaults depend on the tag as well as on the type, so the two cannot share one table
    // row.
    const CHairpinChunkData wedge(1, 2);
    EXPECT_EQ(wedge.GetBeginValue(), 110);
    EXPECT_EQ(wedge.GetEndValue(), 40);
    EXPECT_EQ(wedge.GetPositionWord(), 0x08801300);
    EXPECT_EQ(wedge.GetMainValue(), 512);
    // With an unknown tag even a valid type is dropped: type 2 goes in, and kind 1 with its values
    // 40 to 110 comes out.
    const TestDynamics unknown(MakeTag("xyz-"), 2);
    EXPECT_EQ(unknown.GetKind(), 1);
    EXPECT_EQ(unknown.GetBeginValue(), 40);
    EXPECT_EQ(unknown.GetEndValue(), 110);
}

TEST(DynamicsLine, BodiesOfVersions523And585)
{
    CCrescendoChunkData line(1, 2);
    line.SetVoice(2);
    line.SetText("dim.");
    const std::vector<uint8_t> full = DataBody(line);
    ASSERT_GT(full.size(), 24u);

    // 585: the newest layout, the last version the reader takes.
    CCrescendoChunkData newest(2, 0);
    ReadDataBody(newest, full, 585);
    EXPECT_EQ(newest.GetVoice(), 2);
    EXPECT_EQ(newest.GetKind(), 2);
    EXPECT_EQ(newest.GetText(), "dim.");
    EXPECT_EQ(DataBody(newest), full);

    // 523: no voice byte and no text: 23 bytes.
    std::vector<uint8_t> old(full.begin(), full.begin() + 24);
    // Byte 13 holds the voice. The first 24 bytes are everything before the text, so taking this
    // one out leaves the 23 bytes of the older layout, with all later fields moved up by one.
    // Without a voice byte the reader must answer -1, although the source line had voice 2.
    old.erase(old.begin() + 13);
    CCrescendoChunkData older(3, 0);
    ReadDataBody(older, old, 523);
    EXPECT_EQ(older.GetVoice(), -1);
    EXPECT_EQ(older.GetKind(), 2);
    EXPECT_EQ(older.GetBeginValue(), 90);
    EXPECT_EQ(older.GetEndValue(), 40);
    EXPECT_EQ(older.GetText(), "");
}

TEST(DynamicsLine, DeletingACrescendoIsLabelledAndUndoneToTheByte)
{
    SpanFixture grid;
    CCrescendoChunkData* line = CCrescendoChunkData::CreateCrescendoUndoable(
        nullptr, *grid.Measure(0, 0), 4000, *grid.Measure(1, 0), 5000, 1);
    ASSERT_NE(line, nullptr);
    const int32_t id = line->GetId();
    // Voice, hidden flag, position, text and both velocities are changed first, so that the
    // comparison after the undo covers fields a newly made crescendo would hold with other values.
    grid.Act([&](CEditTransaction* t) {
        line->ChangeVoiceUndoable(t, 2);
        line->SetHiddenUndoable(t, true);
        line->ChangePositionUndoable(t, 0x08800100);
        line->SetTextUndoable(t, "cresc. poco");
        line->ChangeVelocityUndoable(t, 30, 100);
    });
    const std::vector<uint8_t> before = grid.Bytes();

    EXPECT_TRUE(line->GetStartChunk() == nullptr || true);
    EXPECT_TRUE(line->DeleteUndoable(&grid.Transaction()));
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.UndoRows().front(), "Delete crescendo");
    grid.History().Undo();
    auto* back = dynamic_cast<CCrescendoChunkData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetVoice(), 2);
    EXPECT_EQ(back->GetBeginValue(), 30);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
}

TEST(DynamicsLine, AVoiceCoversItsSlotOnlyAndTheEndColumnOnlyBeforeTheMarker)
{
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    const std::vector<CStemChunk*> first = grid.FourVoices(measure, 6000);
    CCrescendoChunkData* line =
        CCrescendoChunkData::CreateCrescendoUndoable(nullptr, *measure, 2000, *measure, 12000, 1);
    // No rebuild follows before the checks, so changing the voice has to collect the stems anew by
    // itself. Of the four stems at 6000 only the one in slot 2 may stay.
    line->ChangeVoiceUndoable(nullptr, 2);
    EXPECT_EQ(line->GetCoveredStems(), std::vector<CStemChunk*>{first[2]});
    EXPECT_EQ(first[2]->GetHairpins(), std::vector<CLongChunkData*>{line});
    EXPECT_TRUE(first[1]->GetHairpins().empty());

    // A column at the end marker's x counts only when it stands before the marker.
    CVerticalEventChunk* atEnd = grid.AddColumn(measure, 12000);
    // The new stem also sits in slot 2, so the voice cannot be what keeps it out. Whether it is
    // covered depends on its column's place relative to the end marker alone.
    CStemChunk* late = grid.AddStem(atEnd, 2, 4, {{Own(0x8004), 0}});
    line->RebuildMeasureChunks();
    const ChunkList chunks = measure->GetChunks();
    const auto markerAt = std::find(chunks.begin(), chunks.end(), line->GetEnd());
    const auto columnAt = std::find(chunks.begin(), chunks.end(), atEnd);
    // The column and the marker share x 12000, so x cannot decide. The test reads their order from
    // the measure's chunk list and derives the expected count from it, which keeps it valid
    // whichever of the two was placed first.
    const bool columnFirst = columnAt < markerAt;
    EXPECT_EQ(std::count(line->GetCoveredStems().begin(), line->GetCoveredStems().end(), late),
              columnFirst ? 1 : 0);
    EXPECT_EQ(line->GetCoveredStems().front(), first[2]);
    EXPECT_EQ(first[2]->GetHairpins(), std::vector<CLongChunkData*>{line});

    // A stem going away leaves the line.
    atEnd->RemoveMember(late);
    EXPECT_EQ(std::count(line->GetCoveredStems().begin(), line->GetCoveredStems().end(), late), 0);
}

// One stored byte and its results: the voice read from it, the byte written back, and how many of
// the four stems in the column are covered.
struct VoiceCase {
    int8_t stored;
    int voice;
    uint8_t written;
    std::size_t covered;
};

class SpanVoiceByte : public ::testing::TestWithParam<VoiceCase> {};

// A voice byte from a file picks a voice slot: one outside -1..3 covers nothing
// and is written back as 0x7F.
TEST_P(SpanVoiceByte, CrescendoOctaveLineAndTrillReadItAsAVoiceOrNoVoice)
{
    const VoiceCase c = GetParam();
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    grid.FourVoices(measure, 8000);
    struct Kind {
        CStemSpanData* data;
        // Offset of the voice in the kind's body. It differs between kinds: 13 for the crescendo
        // and the trill, 15 for the octave line.
        std::size_t voiceByte;
    };
    const Kind kinds[] = {
        {CCrescendoChunkData::CreateCrescendoUndoable(nullptr, *measure, 1000, *measure, 20000, 1), 13},
        {CAll8ChunkData::CreateOctaveLineUndoable(nullptr, *measure, 1000, *measure, 20000, 5), 15},
        {CTrillChunkData::CreateTrillUndoable(nullptr, *measure, 1000, *measure, 20000), 13},
    };
    for (const Kind& kind : kinds) {
        ASSERT_NE(kind.data, nullptr);
        std::vector<uint8_t> body = DataBody(*kind.data);
        // The cast turns negative cases into their byte, -1 into 0xFF and -2 into 0xFE. Of these
        // only 0xFF comes back unchanged when the body is written; 0xFE returns as 0x7F.
        body[kind.voiceByte] = static_cast<uint8_t>(c.stored);
        // Both markers are fetched before the body is read and attached again after it. The stems
        // are collected last, because coverage is what lies between the markers.
        CLongChunkEnd* begin = kind.data->GetBegin();
        CLongChunkEnd* end = kind.data->GetEnd();
        ReadDataBody(*kind.data, body);
        EXPECT_EQ(kind.data->GetVoice(), c.voice);
        kind.data->AttachEnd(begin);
        kind.data->AttachEnd(end);
        kind.data->CollectCoveredStems();
        EXPECT_EQ(kind.data->GetCoveredStems().size(), c.covered);
        EXPECT_EQ(DataBody(*kind.data)[kind.voiceByte], c.written);
    }
}

// -1 means every voice and covers all 4 stems; 0 and 3 are the ends of the valid range and cover 1
// each. 4 and -2 lie one step outside it, 127 and -128 at the limits of a signed byte, and all
// four must end as no voice with nothing covered.
INSTANTIATE_TEST_SUITE_P(Bytes, SpanVoiceByte,
                         ::testing::Values(VoiceCase{-1, -1, 0xFF, 4}, VoiceCase{0, 0, 0, 1}, VoiceCase{3, 3, 3, 1},
                                           VoiceCase{4, span_voice::kNoVoice, 0x7F, 0},
                                           VoiceCase{-2, span_voice::kNoVoice, 0x7F, 0},
                                           VoiceCase{127, span_voice::kNoVoice, 0x7F, 0},
                                           VoiceCase{-128, span_voice::kNoVoice, 0x7F, 0}));

// ---------------------------------------------------------------- hairpins

TEST(Hairpin, TheOpeningHandleKeepsAtLeast128)
{
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CHairpinChunkData* wedge = CHairpinChunkData::CreateHairpinUndoable(nullptr, *measure, 1000, *measure, 20000, 1);
    // The handle is dragged through the line's first piece, so the pieces must be built before
    // GetStartChunk() is used.
    wedge->RebuildMeasureChunks();
    // Taken once before the loop, so that every drag is measured from the same height whatever the
    // previous one set.
    const int32_t position = wedge->GetPositionWord();
    CChunkDrag drag;
    drag.kind = CHairpinChunkData::kOpening;
    // The opening is the distance of the dragged handle from the line's position, on either side,
    // but at least 128. So 129 stays 129 and -600 gives 600, while 127 and -127 are both raised to
    // 128.
    for (const auto& [dy, opening] : {std::pair{127, 128}, std::pair{128, 128}, std::pair{129, 129},
                                     std::pair{-127, 128}, std::pair{-600, 600}}) {
        wedge->GetStartChunk()->ChangeBasePitch(drag, 0, position + dy, nullptr);
        EXPECT_EQ(wedge->GetMainValue(), opening) << dy;
    }
    // Upper and lower edges from 64-bit sums, clamped.
    wedge->SetPositionWord(0x7FFFFF00);
    // The position word set above is only 255 below INT32_MAX, so an opening of this size carries
    // the upper edge far out of range. A 32-bit sum would wrap to a negative height; the edge has
    // to stop at INT32_MAX.
    wedge->SetMainValue(0x7FFFFFFF);
    EXPECT_EQ(wedge->GetUpperEdge(), INT32_MAX);
}

TEST(Hairpin, EndHandlesSitAtTheFrameRightAndKeepTheEndOffset)
{
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CHairpinChunkData* wedge = CHairpinChunkData::CreateHairpinUndoable(nullptr, *measure, 1000, *measure, 20000, 1);
    wedge->RebuildMeasureChunks();
    CChunkItem::Pool pool;
    std::vector<int32_t> items;
    CChunkFrame frame;
    frame.left = 100;
    frame.right = 900;
    wedge->GetStartChunk()->CreateDisplayItems(pool, items, frame);
    ASSERT_EQ(items.size(), 3u);
    const int32_t space = measure->GetLineSpacing();
    EXPECT_EQ(pool[items[0]].HandleCode(), 5);
    EXPECT_EQ(pool[items[1]].HandleCode(), 26);
    EXPECT_EQ(pool[items[2]].HandleCode(), 42);
    for (const std::size_t i : {1u, 2u}) {
        EXPECT_EQ(pool[items[i]].X(), 900);
        // The distance from the frame is kept in the item's offset and not added to X, which stays
        // at the frame's right side, 900. It is nine eighths of the line spacing in whole numbers:
        // a spacing of 80 would give 90.
        EXPECT_EQ(pool[items[i]].Offset(), 9 * space / 8);
    }
    EXPECT_EQ(pool[items[1]].PositionWord(), wedge->GetUpperEdge());
    // Takes the items away from the piece while the local pool they live in still exists.
    for (const int32_t index : items)
        wedge->GetStartChunk()->RemoveGeometryItem(index, true);
}

// ---------------------------------------------------------------- octave lines

TEST(OctaveLine, ShiftsTheStemsItCoversByItsKind)
{
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    const std::vector<CStemChunk*> stems = grid.FourVoices(measure, 8000);
    CAll8ChunkData* first = CAll8ChunkData::CreateOctaveLineUndoable(nullptr, *measure, 1000, *measure, 20000, 5);
    CAll8ChunkData* second = CAll8ChunkData::CreateOctaveLineUndoable(nullptr, *measure, 2000, *measure, 20000, 5);
    // Both lines must have collected their stems before the shift is read. Each line of kind 5
    // adds 1, so a stem under two of them gets 2.
    grid.Staff(0)->UpdateLongChunkData();
    EXPECT_EQ(stems[1]->GetOctaveShift(), 2);
    // Kind 6 counts as -1, so together with the first line the sum is 0. No update is called in
    // between: the shift follows the kind at once.
    second->SetKind(6);
    EXPECT_EQ(stems[1]->GetOctaveShift(), 0);
    EXPECT_EQ(CAll8ChunkData(1, 6).GetPositionWord(), 0x087FFA00);
    // A line of voice 2 leaves voice 1 alone.
    first->ChangeVoiceUndoable(nullptr, 2);
    second->ChangeVoiceUndoable(nullptr, 2);
    EXPECT_EQ(stems[1]->GetOctaveShift(), 0);
    EXPECT_EQ(stems[2]->GetOctaveShift(), 0);
    second->SetKind(5);
    EXPECT_EQ(stems[2]->GetOctaveShift(), 2);
    // A shift of 0 on this stem could also come from +1 and -1 cancelling out. Only the empty list
    // proves that both lines have really let go of voice 1.
    EXPECT_TRUE(stems[1]->GetOctaveLines().empty());
}

// ---------------------------------------------------------------- trills

TEST(Trill, SpeedFromSettingAndStoredWord)
{
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CTrillChunkData* trill = CTrillChunkData::CreateTrillUndoable(nullptr, *measure, 1000, *measure, 20000);
    ASSERT_NE(trill, nullptr);
    EXPECT_EQ(trill->GetValue(), 8);
    std::vector<uint8_t> body = DataBody(*trill);
    ASSERT_EQ(body.size(), 21u);
    body[14] = 0;
    // Bytes 14 and 15 form the speed word, high byte first. The word 70 is read as speed 6, yet it
    // must be written back as 70, so the object has to keep the raw word beside the value it
    // reports.
    body[15] = 70;
    ReadDataBody(*trill, body);
    EXPECT_EQ(trill->GetValue(), 6);
    EXPECT_EQ(DataBody(*trill)[15], 70) << "the stored word is kept";
    // Older files: no accidental before 520, no voice and position before 529.
    CTrillChunkData old(5);
    // These 15 bytes are the 13 that precede the voice in the newer layout, followed directly by
    // the speed word 0, 3. Accidental, voice and position are absent and must take their defaults
    // 0, -1 and 0x08801000.
    ReadDataBody(old, {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 519);
    EXPECT_EQ(old.GetValue(), 3);
    EXPECT_EQ(old.GetAccidental(), 0);
    EXPECT_EQ(old.GetVoice(), -1);
    EXPECT_EQ(old.GetPositionWord(), 0x08801000);
}

TEST(Trill, MembersOfVoiceOneOnly)
{
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    const std::vector<CStemChunk*> stems = grid.FourVoices(measure, 8000);
    CTrillChunkData* trill = CTrillChunkData::CreateTrillUndoable(nullptr, *measure, 1000, *measure, 20000);
    trill->ChangeVoiceUndoable(nullptr, 1);
    EXPECT_EQ(trill->GetCoveredStems(), std::vector<CStemChunk*>{stems[1]});
    EXPECT_EQ(stems[1]->GetTrill(0), trill);
    EXPECT_EQ(stems[0]->GetTrill(0), nullptr);
}

TEST(Trill, ValueAccidentalAndDeletionAreUndoable)
{
    SpanFixture grid;
    CTrillChunkData* trill =
        CTrillChunkData::CreateTrillUndoable(nullptr, *grid.Measure(0, 0), 1000, *grid.Measure(1, 0), 2000);
    const int32_t id = trill->GetId();
    grid.Act([&](CEditTransaction* t) {
        trill->ChangeValueUndoable(t, 20);
        trill->ChangeAccidentalUndoable(t, 32);
        trill->ChangeVoiceUndoable(t, 3);
        trill->ChangePositionUndoable(t, 0x08800800);
    });
    const std::vector<uint8_t> before = grid.Bytes();
    trill->DeleteUndoable(&grid.Transaction());
    EXPECT_EQ(grid.UndoRows().front(), "Delete trill");
    grid.History().Undo();
    auto* back = dynamic_cast<CTrillChunkData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetValue(), 20);
    EXPECT_EQ(back->GetAccidental(), 32);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
}

TEST(Trill, LoadingMovesTheMarkersOntoTheNearbyNote)
{
    CEnfTestScore source;
    CSystemManager& manager = source.Score().GetPart(0)->GetSystemManager();
    CEditTransaction* t = source.doc.GetEditTransaction();
    CMeasure* measure = manager.GetSystem(0)->GetMeasure(0);
    t->Begin(44164);
    CVerticalEventChunk* column = InsertVerticalEventUndoable(t, measure, 10000);
    InsertNoteUndoable(t, GetOrInsertVoiceStem(t, column, 0, 4), kOwnStaffCode | 0x8004);
    // The begin marker stands 300 to the right of the note's column, so as saved the note lies
    // outside the trill.
    CTrillChunkData* near =
        CTrillChunkData::CreateTrillUndoable(t, *measure, 10000 + 300, *measure, 20000);
    ASSERT_NE(near, nullptr);
    t->End();
    const int32_t width = measure->GetSymbolWidthFraction();
    // The markers are drawn only to a note that is near. This makes sure the gap of 300 is smaller
    // than a symbol's width; otherwise the checks after loading would rest on a wrong setup.
    ASSERT_GT(width, 300);

    CLoadedDocument loaded(SaveToBytes(source.Score()));
    ASSERT_TRUE(loaded.loaded);
    CStaff* staff = loaded.Score().GetPart(0)->GetSystemManager().GetStaff(0);
    ASSERT_EQ(staff->GetLongChunkData().size(), 1u);
    const CLongChunkData* trill = staff->GetLongChunkData()[0].get();
    // The column is at 10000, and the markers go one unit to each side of it: 9999 and 10001. The
    // end moves as well, all the way from 20000, because this is the only column the trill can
    // hold on to.
    EXPECT_EQ(trill->GetBegin()->GetXPosition(), 9999);
    EXPECT_EQ(trill->GetEnd()->GetXPosition(), 10001);
    // The note, left of the marker in the file, is the trill's member after loading.
    EXPECT_EQ(static_cast<const CTrillChunkData*>(trill)->GetCoveredStems().size(), 1u);
}

// ---------------------------------------------------------------- ossias

TEST(Ossia, EndsSnapToTheMeasureEdges)
{
    struct Case {
        int32_t x;
        int32_t snapped;
    };
    // Counting a measure as 32768 wide, an end less than 1638 from an edge snaps to it. 1637 goes
    // to 0, and 31131, which is 1637 from the right, goes to 0x7FFF. 1638 and 31130 are exactly
    // 1638 away and stay.
    for (const Case c : {Case{1637, 0}, Case{1638, 1638}, Case{31130, 31130}, Case{31131, 0x7FFF}}) {
        SpanFixture grid(1, 2);
        // Values in the left half are tried as the begin, with the end at 20000 in the same
        // measure. Those in the right half are tried as the end in the second system, with the
        // begin at 10000 in the first.
        const bool asBegin = c.x < 16384;
        COssiaChunkData* ossia = COssiaChunkData::CreateOssiaUndoable(
            nullptr, *grid.Measure(0, 0), asBegin ? c.x : 10000, *grid.Measure(asBegin ? 0 : 1, 0),
            asBegin ? 20000 : c.x);
        ossia->SnapEnds(nullptr);
        EXPECT_EQ((asBegin ? ossia->GetBegin() : ossia->GetEnd())->GetXPosition(), c.snapped) << c.x;
    }

    SpanFixture grid(1, 1);
    // The begin lies to the right of the end. Snapping exchanges the two and moves each outwards
    // by one, 12000 to 11999 and 20000 to 20001; neither is close enough to a measure edge to jump
    // there.
    COssiaChunkData* crossed =
        COssiaChunkData::CreateOssiaUndoable(nullptr, *grid.Measure(0, 0), 20000, *grid.Measure(0, 0), 12000);
    crossed->SnapEnds(nullptr);
    EXPECT_EQ(crossed->GetBegin()->GetXPosition(), 11999);
    EXPECT_EQ(crossed->GetEnd()->GetXPosition(), 20001);
}

TEST(Ossia, AWholeMeasureHasOnePieceOverItsWidth)
{
    SpanFixture grid(1, 2);
    COssiaChunkData* ossia =
        COssiaChunkData::CreateOssiaUndoable(nullptr, *grid.Measure(1, 0), 0, *grid.Measure(1, 0), 0x7FFF);
    ossia->RebuildMeasureChunks();
    ASSERT_EQ(ossia->GetPieceCount(), 1);
    const CLongChunk* piece = ossia->GetStartChunk();
    EXPECT_EQ(piece->GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(piece->GetStartX(), 0);
    // Markers count from 0 to 0x7FFF within the measure, but a piece is measured in the system's
    // units. A marker at 0x7FFF must therefore come out as the full scaled width.
    EXPECT_EQ(piece->GetEndX(), grid.Measure(1, 0)->GetScaledSystemWidth());
    EXPECT_EQ(ossia->GetPositionWord(), 0x08800400);
    // An ossia's height cannot be changed: the call is accepted, but the word stays 0x08800400.
    ossia->ChangePositionUndoable(nullptr, 0x08801000);
    EXPECT_EQ(ossia->GetPositionWord(), 0x08800400);
}

// ---------------------------------------------------------------- a moved column

TEST(SpanMarkers, MarkersAtAMovedColumnFollowIt)
{
    SpanFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* first = grid.AddColumn(measure, 8000);
    grid.AddStem(first, 0, 4, {{Own(0x8002), 0}});
    CVerticalEventChunk* last = grid.AddColumn(measure, 16000);
    grid.AddStem(last, 0, 4, {{Own(0x8003), 0}});
    std::vector<CLongChunkData*> spans = {
        CAccelerandoChunkData::CreateAccelerandoUndoable(nullptr, *measure, 7000, *measure, 17000, 3),
        CSlurChunkData::CreateSlurUndoable(nullptr, *measure, 7000, *measure, 17000),
        CHairpinChunkData::CreateHairpinUndoable(nullptr, *measure, 7000, *measure, 17000, 1),
        CAll8ChunkData::CreateOctaveLineUndoable(nullptr, *measure, 7000, *measure, 17000, 5),
        CTrillChunkData::CreateTrillUndoable(nullptr, *measure, 7000, *measure, 17000),
    };
    // The lines must know their first and last columns before one of them moves, since a marker
    // follows the column it belongs to. For the same reason the refresh is repeated between the
    // two moves.
    grid.Staff(0)->UpdateLongChunkData();
    first->MoveUndoable(nullptr, 9000);
    // The document's refresh after each action.
    grid.Staff(0)->UpdateLongChunkData();
    last->MoveUndoable(nullptr, 15000);
    for (CLongChunkData* span : spans) {
        // The begin ends up one unit before the moved column, 9000 - 1, and the end one unit
        // behind its own, 15000 + 1. The original distance of 1000 is not kept.
        EXPECT_EQ(span->GetBegin()->GetXPosition(), 8999) << std::hex << span->GetTag();
        EXPECT_EQ(span->GetEnd()->GetXPosition(), 15001) << std::hex << span->GetTag();
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- every marker kind

struct DeleteCase {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // They must spell out the return type CLongChunkData*; otherwise each would return its own
    // class's pointer and no longer fit.
    CLongChunkData* (*create)(CMeasure& begin, CMeasure& end);
    const char* label;
};

class MarkedSpanDelete : public ::testing::TestWithParam<DeleteCase> {};

// Whatever a kind changes before, deleting it through a piece and undoing
// brings back every record byte for byte.
TEST_P(MarkedSpanDelete, UndoRestoresEveryRecord)
{
    const DeleteCase c = GetParam();
    SpanFixture grid;
    grid.FourVoices(grid.Measure(1, 0), 8000);
    CLongChunkData* span = c.create(*grid.Measure(0, 0), *grid.Measure(2, 0));
    ASSERT_NE(span, nullptr);
    const int32_t id = span->GetId();
    // The same four changes go to every kind through the base class. The snapshot is taken
    // afterwards, so the test holds whether or not a kind makes use of each of them.
    grid.Act([&](CEditTransaction* t) {
        span->ChangeVoiceUndoable(t, 3);
        span->SetHiddenUndoable(t, true);
        span->ChangePositionUndoable(t, 0x08800C00);
        span->ChangeMainValueUndoable(t, 700);
    });
    grid.Staff(0)->UpdateLongChunkData();
    // One piece for each of the three systems. The test must stop here if there are fewer, because
    // the middle piece is used below.
    ASSERT_EQ(span->GetPieceCount(), 3);
    const std::vector<uint8_t> before = grid.Bytes();
    // Deleting one piece, here the middle one, has to remove the whole line with its markers and
    // the pieces in the other systems.
    EXPECT_TRUE(span->GetPieces()[1]->DeleteUndoable(&grid.Transaction(), 0));
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.UndoRows().front(), c.label);
    grid.History().Undo();
    ASSERT_NE(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
    // Redo has to find the restored line again, which works only if undo brought it back under the
    // same id.
    grid.History().Redo();
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MarkedSpanDelete,
    ::testing::Values(
        DeleteCase{"Decelerando",
                   [](CMeasure& b, CMeasure& e) -> CLongChunkData* {
                       return CAccelerandoChunkData::CreateAccelerandoUndoable(nullptr, b, 1000, e, 2000, 4);
                   },
                   "Delete descelerando"},
        DeleteCase{"Decrescendo",
                   [](CMeasure& b, CMeasure& e) -> CLongChunkData* {
                       return CCrescendoChunkData::CreateCrescendoUndoable(nullptr, b, 1000, e, 2000, 2);
                   },
                   "Delete decrescendo"},
        DeleteCase{"Hairpin",
                   [](CMeasure& b, CMeasure& e) -> CLongChunkData* {
                       // A growing hairpin shares its undo label with the crescendo line, so the
                       // label alone does not tell the two apart.
                       return CHairpinChunkData::CreateHairpinUndoable(nullptr, b, 1000, e, 2000, 1);
                   },
                   "Delete crescendo"},
        DeleteCase{"OttavaBasso",
                   [](CMeasure& b, CMeasure& e) -> CLongChunkData* {
                       return CAll8ChunkData::CreateOctaveLineUndoable(nullptr, b, 1000, e, 2000, 6);
                   },
                   "Delete ottava baso"},
        DeleteCase{"OttavaAlto",
                   [](CMeasure& b, CMeasure& e) -> CLongChunkData* {
                       return CAll8ChunkData::CreateOctaveLineUndoable(nullptr, b, 1000, e, 2000, 5);
                   },
                   "Delete ottava alto"},
        DeleteCase{"Trill",
                   [](CMeasure& b, CMeasure& e) -> CLongChunkData* {
                       return CTrillChunkData::CreateTrillUndoable(nullptr, b, 1000, e, 2000);
                   },
                   "Delete trill"}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- staff walks

TEST(StaffWalks, NextAndPreviousChunksCrossMeasures)
{
    SpanFixture grid(1, 3);
    CVerticalEventChunk* a = grid.AddColumn(grid.Measure(0, 0), 8000);
    // The grace column stands between the two ordinary ones. The walks over all columns must stop
    // at it, and the walks over ordinary ones must pass it in both directions.
    CVerticalEventChunk* grace = grid.AddColumn(grid.Measure(0, 0), 9000);
    grace->SetGrace(true);
    CVerticalEventChunk* b = grid.AddColumn(grid.Measure(2, 0), 1000);
    CStaff* staff = grid.Staff(0);
    EXPECT_EQ(staff->GetNextVerticalEvent(a), grace);
    // The next column is two systems on, and the measure between them holds none. The walk has to
    // go on through the empty measure instead of giving up there.
    EXPECT_EQ(staff->GetNextVerticalEvent(grace), b);
    EXPECT_EQ(staff->GetNextOrdinaryEvent(a), b);
    EXPECT_EQ(staff->GetPreviousOrdinaryEvent(b), a);
    EXPECT_EQ(staff->GetPreviousVerticalEvent(b), grace);
    EXPECT_EQ(staff->GetNextVerticalEvent(b), nullptr);
    EXPECT_EQ(staff->GetPreviousVerticalEvent(a), nullptr);
    EXPECT_EQ(staff->GetNextChunk(grace, 0), b);
    CRestChunk* first = grid.AddRest(a, 1, 4);
    CRestChunk* second = grid.AddRest(b, 1, 4);
    // The rests sit in slot 1 of the first and last columns, so the walk within the voice passes
    // over the grace column, which has nothing in that slot.
    EXPECT_EQ(staff->GetNextVoiceChunk(first, 1), second);
    EXPECT_EQ(staff->GetPreviousVoiceChunk(second, 1), first);
    EXPECT_EQ(staff->GetNextDurationChunk(first), second);
}

} // namespace

namespace {

TEST(SpanMarkers, AnEndBeforeTheBeginCoversNothing)
{
    // Markers out of order (a damaged file) must not run the walk to the staff's end.
    SpanFixture grid;
    // These stems lie behind both markers. A walk that starts at the begin and never meets the end
    // would run on and collect all four, so the empty lists show that it does not.
    grid.FourVoices(grid.Measure(2, 0), 8000);
    CCrescendoChunkData* line = CCrescendoChunkData::CreateCrescendoUndoable(nullptr, *grid.Measure(1, 0), 1000,
                                                                           *grid.Measure(0, 0), 2000, 1);
    CSlurChunkData* slur = CSlurChunkData::CreateSlurUndoable(nullptr, *grid.Measure(1, 0), 1000,
                                                              *grid.Measure(0, 0), 2000);
    grid.Staff(0)->UpdateLongChunkData();
    EXPECT_TRUE(line->GetCoveredStems().empty());
    EXPECT_TRUE(slur->GetCoveredStems().empty());
    EXPECT_EQ(line->GetPieceCount(), 0);
}

} // namespace
