/*
 * Tests slurs and ties, the two arc symbols that are listed with a staff and drawn as one piece
 * per bar they cross. A slur runs between two markers and collects the stems between them, while a
 * tie joins two note heads that point back at it, so most tests check both sides of such links.
 * The tests go from record bytes through shape, handle drags, links, deletion and pasting to a
 * whole score saved and read. Heights are words in 1/256 of a staff step, with placement bits
 * above them, and control points are offsets from the ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "ArcFixture.h"
#include "score/edit/NoteOperations.h"
#include "score/edit/SpanOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Clef.h"
#include "score/symbols/SlurTie.h"

namespace {

// A slur body: staff, markers and hidden, four points, voice, extension, flag.
std::vector<uint8_t> SlurBody(int32_t startHeight, int32_t endHeight, int8_t voice)
{
    // The sizes add up to 48 bytes: three 32-bit words and one byte make 13, the four points add
    // 32, so the voice byte sits at offset 45, followed by the extension and the flag.
    std::vector<uint8_t> bytes;
    Put32(bytes, 7);
    Put32(bytes, 0);
    Put32(bytes, 0);
    bytes.push_back(0);
    for (const ArcPoint point : {ArcPoint{5, startHeight}, ArcPoint{600, 375}, ArcPoint{600, 375},
                                 ArcPoint{9, endHeight}}) {
        Put32(bytes, static_cast<uint32_t>(point.x));
        Put32(bytes, static_cast<uint32_t>(point.y));
    }
    bytes.push_back(static_cast<uint8_t>(voice));
    // 0x99 is 0x80 plus 0x19, and only the low seven bits come back as the extension value, 25.
    bytes.push_back(0x99);
    bytes.push_back(1);
    return bytes;
}

// ---------------------------------------------------------------- records

TEST(SlurRecord, BodyRoundTripsAndFileHeightsGetTheOwnStaff)
{
    CSlurChunkData slur(1);
    // No placement bits: the own staff's bit is added; a staff-above word stays.
    ReadDataBody(slur, SlurBody(0x00800A00, 0x20800400, 2));
    // The start height gains 0x08000000, turning 0x00800A00 into 0x08800A00. The end height
    // already carries 0x20000000 and must not get a second placement bit.
    EXPECT_EQ(slur.GetEndHeight(true), 0x08800A00);
    EXPECT_EQ(slur.GetEndHeight(false), 0x20800400);
    EXPECT_EQ(slur.GetVoice(), 2);
    EXPECT_EQ(slur.GetExtendValue(), 0x19);
    EXPECT_TRUE(slur.GetExtendFlag());
    EXPECT_TRUE(slur.GetStoredFlag());

    const std::vector<uint8_t> written = DataBody(slur);
    // The written record is compared with its own second writing and not with the input, since the
    // start height was changed on reading.
    EXPECT_EQ(written.size(), 48u);
    CSlurChunkData again(2);
    ReadDataBody(again, written);
    EXPECT_EQ(DataBody(again), written);
}

struct VoiceByteCase {
    int8_t stored;
    int voice;
    uint8_t written;
};

class SlurVoiceByte : public ::testing::TestWithParam<VoiceByteCase> {};

// A voice byte picks a voice slot; one outside -1..3 must never index the slots.
TEST_P(SlurVoiceByte, ReadsAsAVoiceOrAsNoVoice)
{
    const VoiceByteCase c = GetParam();
    ArcFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    // One stem in each of the four voices, so the number of covered stems tells which voices the
    // slur takes: 4 for -1, 1 for a real voice, 0 for no voice.
    for (int slot = 0; slot < 4; ++slot)
        grid.AddStem(grid.AddColumn(measure, 8000), slot, 4, {{Own(0x8002 + slot), 0}});
    CSlurChunkData* slur = grid.AddSlur(measure, 1000, measure, 20000);
    ASSERT_NE(slur, nullptr);
    std::vector<uint8_t> body = DataBody(*slur);
    body[45] = static_cast<uint8_t>(c.stored);
    ReadDataBody(*slur, body);
    EXPECT_EQ(slur->GetVoice(), c.voice);
    // Reading drops the marker links; the live ones are kept for the walk.
    slur->CollectCoveredStems();
    const std::size_t covered = c.voice == -1 ? 4u : c.voice == CSlurChunkData::kNoVoice ? 0u : 1u;
    EXPECT_EQ(slur->GetCoveredStems().size(), covered);
    // Values out of range are written as 0x7F, which reads as no voice again, so a second round
    // trip gives the same result.
    EXPECT_EQ(DataBody(*slur)[45], c.written);
}

INSTANTIATE_TEST_SUITE_P(Bytes, SlurVoiceByte,
                         ::testing::Values(VoiceByteCase{-1, -1, 0xFF}, VoiceByteCase{0, 0, 0},
                                           VoiceByteCase{3, 3, 3},
                                           VoiceByteCase{4, CSlurChunkData::kNoVoice, 0x7F},
                                           VoiceByteCase{-2, CSlurChunkData::kNoVoice, 0x7F},
                                           VoiceByteCase{127, CSlurChunkData::kNoVoice, 0x7F},
                                           VoiceByteCase{-128, CSlurChunkData::kNoVoice, 0x7F}));

TEST(SlurCover, StemsAndSlurKnowEachOtherOnceThroughCollectAndRelease)
{
    ArcFixture grid(1, 2);
    std::vector<CStemChunk*> stems;
    for (int bar = 0; bar < 2; ++bar)
        for (int32_t x : {4000, 12000})
            stems.push_back(grid.AddStem(grid.AddColumn(grid.Measure(bar, 0), x), 0, 4, {{Own(0x8004), 0}}));
    CSlurChunkData* slur = grid.AddSlur(grid.Measure(0, 0), 1000, grid.Measure(1, 0), 20000);
    ASSERT_NE(slur, nullptr);
    // Checks the relation from both sides: the slur's list in order, and for each stem either
    // exactly this slur or nothing.
    const auto expectCovered = [&](const std::vector<CStemChunk*>& covered) {
        EXPECT_EQ(slur->GetCoveredStems(), covered);
        for (CStemChunk* stem : stems) {
            const bool in = std::find(covered.begin(), covered.end(), stem) != covered.end();
            EXPECT_EQ(stem->GetSlurs(), in ? std::vector<CSlurChunkData*>{slur} : std::vector<CSlurChunkData*>{});
        }
    };
    slur->CollectCoveredStems();
    // The second collection must not enter a stem twice. The same holds for adding stems[2] below,
    // which is already covered.
    slur->CollectCoveredStems();
    expectCovered(stems);
    // Leaving from the stem's side also removes the stem from the slur's list. A later collection
    // finds it again, because the stem still stands between the markers.
    stems[1]->LeaveSlur(slur);
    slur->AddCoveredStem(stems[2]);
    expectCovered({stems[0], stems[2], stems[3]});
    slur->ReleaseCoveredStems();
    expectCovered({});
    slur->CollectCoveredStems();
    expectCovered(stems);
}

TEST(TieRecord, BodyNamesTheHeadsAndOnlyHeadsLink)
{
    ArcFixture grid;
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 20000, Own(0x8002));
    CNoteChunk* second = grid.AddSingleNote(grid.Measure(1, 0), 4000, Own(0x8002));
    CTieChunkData* tie = grid.AddTie(first, second);
    tie->SetBelow(false);
    const std::vector<uint8_t> body = DataBody(*tie);
    ASSERT_EQ(body.size(), 54u);

    CTieChunkData loaded(99);
    // Reading a tie only stores the ids of its heads; Link turns an id into a pointer when the
    // matching object is offered.
    ReadDataBody(loaded, body);
    // A stem that happens to carry a pending id is no head.
    loaded.Link(first->GetStem());
    EXPECT_EQ(loaded.GetFirstNote(), nullptr);
    loaded.Link(second);
    EXPECT_EQ(loaded.GetSecondNote(), nullptr) << "second already holds the live tie";
    EXPECT_FALSE(loaded.IsBelow());
    EXPECT_EQ(loaded.GetPoint(1), tie->GetPoint(1));

    // The reader of older files names the heads by slot.
    CNoteChunk* free = grid.AddSingleNote(grid.Measure(2, 0), 4000, Own(0x8002));
    CTieChunkData older(100);
    // Slot 1 is the second head, so linking sets that head's incoming tie.
    older.SetPendingNoteId(1, free->GetId());
    older.Link(free);
    EXPECT_EQ(older.GetSecondNote(), free);
    EXPECT_EQ(free->GetTieIn(), &older);
    // The tie is a local object while the head belongs to the grid, so the link is taken apart
    // before the tie goes out of scope.
    older.RemoveNote(free);
}

// ---------------------------------------------------------------- slur shape

struct NormalizeCase {
    const char* name;
    int32_t difference; // end height - start height
    bool upwards;
    int32_t first;
    int32_t second;
};

class SlurNormalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(SlurNormalize, ControlOffsetsFollowTheHeightDifference)
{
    const NormalizeCase c = GetParam();
    CSlurChunkData slur(1);
    // The start height is an own-staff word four steps up, 4 * 256 = 0x400; the cases move only
    // the end height against it.
    const int32_t start = 0x08800400;
    slur.SetPoint(CArcChunkData::kStartPoint, {0, start});
    slur.SetPoint(CArcChunkData::kEndPoint, {0, start + c.difference});
    // With a null transaction the change is applied directly, without an action that could be
    // undone.
    slur.SetDirectionUndoable(nullptr, c.upwards);
    slur.NormalizeShapeUndoable(nullptr);
    EXPECT_EQ(slur.GetPoint(1).y, c.first);
    EXPECT_EQ(slur.GetPoint(2).y, c.second);
    EXPECT_EQ(slur.GetPoint(1).x, 600);
    EXPECT_EQ(slur.CurvesDownward(), !c.upwards);
}

// Below a difference of 768, which is three steps, both controls get the same offset of 768. From
// 768 on they differ: for an upward curve the larger offset, 576, goes to the control beside the
// lower end, for a downward curve to the one beside the higher end. Downward offsets are negative.
INSTANTIATE_TEST_SUITE_P(
    Differences, SlurNormalize,
    ::testing::Values(NormalizeCase{"Up767Lower", -767, true, 768, 768},
                      NormalizeCase{"Down767Higher", 767, false, -768, -768},
                      NormalizeCase{"Up768Lower", -768, true, 375, 576},
                      NormalizeCase{"Up768Higher", 768, true, 576, 375},
                      NormalizeCase{"Down768Lower", -768, false, -576, -375},
                      NormalizeCase{"Down768Higher", 768, false, -375, -576}),
    [](const auto& info) { return info.param.name; });

TEST(SlurShape, NewSlurAndItsOffsets)
{
    CSlurChunkData slur(1);
    EXPECT_EQ(slur.GetEndHeight(true), 0x08800A00);
    EXPECT_EQ(slur.GetPoint(1), (ArcPoint{600, 375}));
    EXPECT_EQ(slur.GetVoice(), -1);
    EXPECT_EQ(slur.GetExtendValue(), 25);
    EXPECT_EQ(slur.GetStartOffset(609), -342);
    EXPECT_EQ(slur.GetEndOffset(609), 171);
}

TEST(SlurShape, PlacedBelowClearsTheLowestNotesByTwoSteps)
{
    ArcFixture grid(1, 2);
    CStemChunk* first = grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 8000), 0, 4,
                                     {{Own(0x8002), 0}, {Own(0x8006), 0}});
    CStemChunk* last = grid.AddStem(grid.AddColumn(grid.Measure(1, 0), 8000), 0, 4, {{Own(0x7FFE), 0}});
    CSlurChunkData* slur = grid.AddSlur(grid.Measure(0, 0), 1000, grid.Measure(1, 0), 20000);
    ASSERT_EQ(slur->GetCoveredStems(), (std::vector<CStemChunk*>{first, last}));
    EXPECT_TRUE(slur->StartsAtEvent(first->GetVerticalEvent()));
    EXPECT_TRUE(slur->EndsAtEvent(last->GetVerticalEvent()));

    // Two steps are 2 * 256 = 512 below the lowest position of each end's own column. The two ends
    // are placed separately, so they need not have the same height.
    slur->PlaceAboveOrBelow(nullptr, true);
    EXPECT_EQ(slur->GetEndHeight(true), first->GetVerticalEvent()->GetBottomPosition() - 512);
    EXPECT_EQ(slur->GetEndHeight(false), last->GetVerticalEvent()->GetBottomPosition() - 512);
    EXPECT_TRUE(slur->CurvesDownward());
}

TEST(SlurShape, HandleDragsSnapCloseControlsToOneStep)
{
    ArcFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CSlurChunkData* slur = grid.AddSlur(measure, 4000, measure, 20000);
    auto* piece = static_cast<CSlurChunk*>(slur->GetStartChunk());
    ASSERT_NE(piece, nullptr);
    const int32_t start = slur->GetEndHeight(true);
    const std::array<ArcPoint, 4> curve = piece->ComputeCurve(piece->FrameFrom(0).first,
                                                              piece->FrameFrom(0).second, false);
    CChunkDrag drag;
    // The handle codes follow the point numbers, so the first code is the start point and the next
    // one is control point 1.
    drag.kind = CSlurChunk::kFirstHandleCode + 1;
    struct Case {
        int32_t height;
        int32_t offset;
    };
    // An offset of less than one step (256) is pushed out to a full step on the side it was
    // dragged to: 100 becomes 256 and -100 becomes -256. Exactly 0 goes to -256, while 300 is kept
    // as it is.
    for (const Case c : {Case{start + 100, 256}, Case{start - 100, -256}, Case{start, -256},
                         Case{start + 300, 300}, Case{start - 256, -256}}) {
        piece->ChangeBasePitch(drag, curve[0].x + 900, c.height, nullptr);
        EXPECT_EQ(slur->GetPoint(1), (ArcPoint{900, c.offset})) << c.height - start;
    }
    // Dragged left of the start the control point stays at the start.
    piece->ChangeBasePitch(drag, curve[0].x - 50, start + 1000, nullptr);
    EXPECT_EQ(slur->GetPoint(1).x, 0);

    // The start handle dragged where it stands leaves the begin marker there.
    const int32_t before = slur->GetBegin()->GetXPosition();
    drag.kind = CSlurChunk::kFirstHandleCode;
    piece->ChangeBasePitch(drag, curve[0].x, start, nullptr);
    // The position passes through a conversion between the drawn curve and the marker, so a
    // difference of one unit is allowed.
    EXPECT_NEAR(slur->GetBegin()->GetXPosition(), before, 1);
}

TEST(SlurShape, PointDragsInOneActionMerge)
{
    ArcFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CSlurChunkData* slur = grid.AddSlur(measure, 4000, measure, 20000);
    // The operations are only constructed here. SetPoint puts the slur where the first one would
    // have left it, so that the next one starts from that state, as in a running drag.
    COpArcChangePoint first(*slur, 1, {700, 500});
    slur->SetPoint(1, {700, 500});
    COpArcChangePoint next(*slur, 1, {800, 600});
    COpArcChangePoint otherPoint(*slur, 2, {800, 600});
    EXPECT_TRUE(first.CanMerge(next));
    // Merging depends on the point: an operation on point 2 must stay apart, or its old position
    // would be lost.
    EXPECT_FALSE(first.CanMerge(otherPoint));

    slur->SetPoint(1, {600, 375});
    grid.Act([&](CEditTransaction* t) {
        // Ten steps end at 600 + 100 and 375 + 10. One Undo must return to the values before the
        // first step, not to those of step nine.
        for (int step = 1; step <= 10; ++step)
            slur->SetPointUndoable(t, 1, {600 + step * 10, 375 + step});
    });
    EXPECT_EQ(slur->GetPoint(1), (ArcPoint{700, 385}));
    grid.History().Undo();
    EXPECT_EQ(slur->GetPoint(1), (ArcPoint{600, 375}));
}

TEST(SlurShape, ExtensionChangeIsUndoable)
{
    ArcFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CSlurChunkData* slur = grid.AddSlur(measure, 4000, measure, 20000);
    grid.Act([&](CEditTransaction* t) { slur->ChangeExtendUndoable(t, 40, false); });
    EXPECT_EQ(slur->GetExtendValue(), 40);
    EXPECT_TRUE(slur->GetExtendFlag());
    // The change moved the value from 25 to 40 and also set the flag, so the undo has to bring
    // back both.
    grid.History().Undo();
    EXPECT_EQ(slur->GetExtendValue(), 25);
    EXPECT_FALSE(slur->GetExtendFlag());
}

TEST(SlurShape, PiecesAnswerTheLegatoTools)
{
    ArcFixture grid(1, 1);
    CSlurChunkData* slur = grid.AddSlur(grid.Measure(0, 0), 4000, grid.Measure(0, 0), 20000);
    CLongChunk* piece = slur->GetStartChunk();
    struct Case {
        uint32_t flags;
        int32_t tool;
        uint32_t options;
        bool accepted;
    };
    // By these cases option 1 is enough without flags. Flag 0x40 takes the slur's own tool 16436
    // or tool 0 but not 16414, flags 0x100, 0x400 and 0x100000 take the unrelated id 5, and 0x10
    // needs 0x10000 beside it and tool 0.
    for (const Case c : {Case{0, 0, 1, true}, Case{0x40, 16436, 0, true}, Case{0x40, 0, 0, true},
                         Case{0x40, 16414, 0, false}, Case{0x100, 5, 0, true}, Case{0x400, 5, 0, true},
                         Case{0x100000, 5, 0, true}, Case{0x10010, 0, 0, true}, Case{0x10010, 3, 0, false},
                         Case{0x10, 0, 0, false}, Case{0, 0, 0, false}})
        EXPECT_EQ(piece->AcceptsTool(nullptr, c.flags, c.tool, c.options), c.accepted)
            << std::hex << c.flags << " " << std::dec << c.tool;
    EXPECT_EQ(piece->GetToolCommandId(), 16436);
    // A piece answers with the id of the whole slur, so pieces in different bars are known as one
    // symbol.
    EXPECT_EQ(piece->GetSymbolId(), slur->GetId());
}

// ---------------------------------------------------------------- tie shape

struct HeightCase {
    const char* name;
    int32_t length;
    int32_t height;
};

class TieHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(TieHeight, GrowsWithTheLengthInLineSpacings)
{
    EXPECT_EQ(CTieChunkData::GetCurveHeight(609, GetParam().length), GetParam().height);
}

// With a spacing of 609 the upper limits belong to the lower class: exactly 8 spacings still give
// 256 and one unit more gives 512, and the same happens at 16 with 512 and 768. At the low end
// exactly one spacing already counts as the next class, 128 instead of 48.
INSTANTIATE_TEST_SUITE_P(Lengths, TieHeight,
                         ::testing::Values(HeightCase{"BelowOneSpacing", 608, 48},
                                           HeightCase{"OneSpacing", 609, 128},
                                           HeightCase{"FourSpacings", 4 * 609, 256},
                                           HeightCase{"EightSpacings", 8 * 609, 256},
                                           HeightCase{"EightSpacingsAndOne", 8 * 609 + 1, 512},
                                           HeightCase{"SixteenSpacings", 16 * 609, 512},
                                           HeightCase{"BeyondSixteen", 16 * 609 + 1, 768}),
                         [](const auto& info) { return info.param.name; });

TEST(TieShape, AcrossABarlineTheArcSpansBothStems)
{
    ArcFixture grid;
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 24000, Own(0x8002));
    CNoteChunk* second = grid.AddSingleNote(grid.Measure(1, 0), 3000, Own(0x8002));
    CTieChunkData* tie = grid.AddTie(first, second);
    ASSERT_EQ(tie->GetPieceCount(), 2);
    const CLongChunk* a = tie->GetPieces()[0];
    const CLongChunk* b = tie->GetPieces()[1];
    EXPECT_EQ(a->GetMeasure(), grid.Measure(0, 0));
    EXPECT_EQ(b->GetMeasure(), grid.Measure(1, 0));
    EXPECT_EQ(a->GetStartX(), first->GetStem()->GetDrawX(-1));
    EXPECT_EQ(b->GetEndX(), second->GetStem()->GetDrawX(-1));
    // The length is the sum of the pieces and not a distance between the stems, because each piece
    // has the x positions of its own bar.
    const int32_t total = (a->GetEndX() - a->GetStartX()) + (b->GetEndX() - b->GetStartX());
    EXPECT_EQ(tie->GetTotalLength(), total);

    // Below by default: the ends a step and an eighth under the heads, the
    // curve as high as the length gives, its controls a third in.
    const int32_t height = CTieChunkData::GetCurveHeight(CMeasure::kDefaultLineSpacing, total);
    // 288 is one step of 256 plus an eighth of a step, 32. A staff word times 256 gives the height
    // of the head.
    EXPECT_EQ(tie->GetEndHeight(true), Own(0x8002) * 256 - 288);
    EXPECT_EQ(tie->GetEndHeight(false), Own(0x8002) * 256 - 288);
    EXPECT_EQ(tie->GetPoint(1), (ArcPoint{total / 3, -height}));
    EXPECT_EQ(tie->GetPoint(2), (ArcPoint{total / 3, -height}));

    tie->SetProperty(CTieChunkData::kBelowProperty, 0);
    // Setting the property does not lay the tie out again by itself here, so the layout is run
    // before the heights and controls are read. Their signs then flip while their sizes stay.
    tie->LayoutMeasureChunks();
    EXPECT_EQ(tie->GetEndHeight(true), Own(0x8002) * 256 + 288);
    EXPECT_EQ(tie->GetPoint(1).y, height);
    EXPECT_EQ(tie->GetVoice(), 0);
}

TEST(TieShape, HeadsOutOfOrderOrWithoutStemsGetNoPieces)
{
    ArcFixture grid;
    CNoteChunk* early = grid.AddSingleNote(grid.Measure(0, 0), 4000, Own(0x8002));
    CNoteChunk* late = grid.AddSingleNote(grid.Measure(2, 0), 4000, Own(0x8002));
    // The first head stands in a later bar than the second, so there is no span to draw and the
    // tie gets no pieces.
    CTieChunkData* backwards = grid.AddTie(late, early);
    EXPECT_EQ(backwards->GetPieceCount(), 0);
    CNoteChunk loose(grid.doc.NewObjectId(), Own(0x8002));
    CTieChunkData* unstemmed = grid.AddTie(early, &loose);
    EXPECT_EQ(unstemmed->GetPieceCount(), 0);
    // The loose head is a local object that dies before the grid, so the tie has to let go of it
    // first.
    unstemmed->RemoveNote(&loose);
}

// ---------------------------------------------------------------- tie links

TEST(TieLinks, HeadsKnowTheirTiesAndOneTieEachWay)
{
    ArcFixture grid;
    CNoteChunk* a = grid.AddSingleNote(grid.Measure(0, 0), 4000, Own(0x8002));
    CNoteChunk* b = grid.AddSingleNote(grid.Measure(0, 0), 9000, Own(0x8002));
    CNoteChunk* c = grid.AddSingleNote(grid.Measure(1, 0), 4000, Own(0x8002));
    CTieChunkData* ab = grid.AddTie(a, b);
    EXPECT_EQ(a->GetTieOut(), ab);
    EXPECT_EQ(b->GetTieIn(), ab);
    EXPECT_TRUE(ab->HasSamePitch());

    // a is tied out already, and no head is tied to itself.
    auto* other = static_cast<CTieChunkData*>(
        CreateLongChunkData(*grid.Staff(0), CTieChunkData::kTag, grid.doc.NewObjectId(), 0));
    // Slot 0 needs a head without an outgoing tie, and a already has one. A refused head leaves
    // the existing link as it was.
    EXPECT_FALSE(other->SetNote(0, a));
    EXPECT_TRUE(other->SetNote(0, c));
    EXPECT_FALSE(other->SetNote(1, c));
    EXPECT_EQ(a->GetTieOut(), ab);

    // Taking away one head clears that head's link and leaves the tie incomplete; an incomplete
    // tie reports itself as hidden.
    ab->RemoveNote(b);
    EXPECT_EQ(b->GetTieIn(), nullptr);
    EXPECT_FALSE(ab->IsComplete());
    EXPECT_TRUE(ab->IsHidden());

    // Disposing of a tie clears the heads' links.
    ab->DisposeInto(nullptr);
    EXPECT_EQ(a->GetTieOut(), nullptr);
}

TEST(TieLinks, BothHeadsSelectedMarkTheTie)
{
    ArcFixture grid;
    CNoteChunk* a = grid.AddSingleNote(grid.Measure(0, 0), 4000, Own(0x8002));
    CNoteChunk* b = grid.AddSingleNote(grid.Measure(1, 0), 4000, Own(0x8002));
    CTieChunkData* tie = grid.AddTie(a, b);
    a->Select();
    // One selected head is not enough; the tie is marked once both are selected, and the heads are
    // then marked with it.
    EXPECT_FALSE(tie->UpdateMarked());
    b->Select();
    EXPECT_TRUE(tie->UpdateMarked());
    EXPECT_TRUE(a->IsMarked());
    EXPECT_TRUE(b->IsMarked());
    // A piece keeps a selected flag of its own.
    tie->GetStartChunk()->Select();
    EXPECT_FALSE(tie->IsSelected());
}

TEST(TieLinks, ChainWalksEndOnALoop)
{
    ArcFixture grid;
    CNoteChunk* a = grid.AddSingleNote(grid.Measure(0, 0), 4000, Own(0x8002));
    CNoteChunk* b = grid.AddSingleNote(grid.Measure(1, 0), 4000, Own(0x8002));
    CNoteChunk* c = grid.AddSingleNote(grid.Measure(2, 0), 4000, Own(0x8002));
    CNoteChunk* stranger = grid.AddSingleNote(grid.Measure(2, 0), 9000, Own(0x8005));
    CTieChunkData* ab = grid.AddTie(a, b);
    CTieChunkData* bc = grid.AddTie(b, c);
    // Direction 1 follows the ties forwards, -1 backwards, and 0 searches both ways, which is why
    // the backward head a is found from the second tie with 0 but not with 1.
    EXPECT_TRUE(ab->IsInChain(c, 1));
    EXPECT_TRUE(bc->IsInChain(a, -1));
    EXPECT_FALSE(bc->IsInChain(a, 1));
    EXPECT_TRUE(bc->IsInChain(a, 0));

    // What a damaged file can make: the last head tied back to the first.
    CTieChunkData* ca = grid.AddTie(c, a);
    ASSERT_TRUE(ca->IsComplete());
    for (const int direction : {-1, 0, 1}) {
        EXPECT_FALSE(ab->IsInChain(stranger, direction)) << direction;
        EXPECT_TRUE(ab->IsInChain(c, direction)) << direction;
    }
    // Both sides are the same call; the point is that following ties back from b through the ring
    // returns at all.
    EXPECT_EQ(b->GetMidiPitch(false), b->GetMidiPitch(false));
}

TEST(TieLinks, TiedSecondHeadSoundsTheFirstHeadsPitch)
{
    ArcFixture grid;
    grid.Act([&](CEditTransaction* t) {
        InsertClefUndoable(t, grid.Measure(0, 0), 0, t->NewObjectId())->ChangeKindUndoable(t, kClefTreble);
    });
    // F sharp at the end of one bar, tied over the barline to an F written plainly.
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 24000, Own(0x8001), kAccidentalSharp);
    CNoteChunk* second = grid.AddSingleNote(grid.Measure(1, 0), 3000, Own(0x8001));
    // The pitches depend on the clef, so the context of both bars is brought up to date before a
    // pitch is read.
    grid.Measure(0, 0)->UpdateClefAndKeyContext();
    grid.Measure(1, 0)->UpdateClefAndKeyContext();
    // One step above the bottom line of the treble clef is F4, MIDI 65, and the sharp makes it 66.
    // An accidental does not last past the barline, so the second head alone sounds 65.
    ASSERT_EQ(first->GetMidiPitch(false), 66);
    ASSERT_EQ(second->GetMidiPitch(true), 65);
    CTieChunkData* tie = grid.AddTie(first, second);
    EXPECT_EQ(second->GetTiedFromNote(), first);
    EXPECT_EQ(first->GetTiedToNote(), second);
    // The tie passes the altered pitch on to the second head; once the head is removed from the
    // tie it sounds its own 65 again.
    EXPECT_EQ(second->GetMidiPitch(false), 66);
    tie->RemoveNote(second);
    EXPECT_EQ(second->GetMidiPitch(false), 65);
}

TEST(TieLinks, StaffFixMovesOrDeletesTheTie)
{
    ArcFixture grid(2, 2);
    CNoteChunk* upper = grid.AddSingleNote(grid.Measure(0, 1), 24000, Own(0x8002));
    CNoteChunk* upperNext = grid.AddSingleNote(grid.Measure(1, 1), 3000, Own(0x8002));
    CNoteChunk* lower = grid.AddSingleNote(grid.Measure(1, 0), 3000, Own(0x8002));
    // Listed with staff 0 while its heads stand on staff 1: it moves there.
    CTieChunkData* moved = grid.AddTie(upper, upperNext, 0);
    grid.Act([&](CEditTransaction* t) { moved->FixStaffUndoable(t); });
    EXPECT_EQ(moved->GetStaff(), grid.Staff(1));
    grid.History().Undo();
    EXPECT_EQ(moved->GetStaff(), grid.Staff(0));

    // The heads now stand on different staves, so no staff suits the tie and the fix deletes it
    // instead of moving it.
    moved->RemoveNote(upperNext);
    moved->SetNote(1, lower);
    // The id is taken beforehand, since the tie must not be used through its pointer once it is
    // deleted.
    const int32_t id = moved->GetId();
    grid.Act([&](CEditTransaction* t) { moved->FixStaffUndoable(t); });
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(upper->GetTieOut(), nullptr);
}

// ---------------------------------------------------------------- deleting

TEST(ArcDelete, SlurDeleteAndUndoRestoreEveryRecord)
{
    ArcFixture grid;
    grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 8000), 1, 4, {{Own(0x8002), 0}});
    CSlurChunkData* slur = grid.AddSlur(grid.Measure(0, 0), 1000, grid.Measure(2, 0), 20000);
    const int32_t id = slur->GetId();
    grid.Act([&](CEditTransaction* t) {
        // The voice matches the stem's slot 1, so the slur still covers that stem and the count
        // after the undo means something.
        slur->ChangeVoiceUndoable(t, 1);
        slur->SetHiddenUndoable(t, true);
        slur->SetPointUndoable(t, 2, {444, -900});
        slur->ChangeExtendUndoable(t, 70, false);
    });
    ASSERT_EQ(slur->GetCoveredStems().size(), 1u);
    const std::vector<uint8_t> before = grid.Bytes();

    // Deleting any one piece, here the middle one, deletes the whole slur together with its pieces
    // in the other bars.
    grid.Act([&](CEditTransaction* t) { ASSERT_TRUE(slur->GetPieces()[1]->DeleteUndoable(t, 0)); },
             CSlurChunkData::kDeleteLabel);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(grid.Measure(0, 0)->FindFirstChunk(MakeTag("slu[")), nullptr);

    grid.History().Undo();
    // The restored slur is looked up by its id, because the old pointer may no longer be valid.
    auto* back = static_cast<CSlurChunkData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
    EXPECT_TRUE(back->IsHidden());
    // The undo brings back the records; the pieces and the covered stems are worked out again by
    // this update before they are counted.
    grid.Staff(0)->UpdateLongChunkData();
    EXPECT_EQ(back->GetPieceCount(), 3);
    EXPECT_EQ(back->GetCoveredStems().size(), 1u);
}

TEST(ArcDelete, TieDeleteAndUndoJoinTheHeadsAgain)
{
    ArcFixture grid;
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 24000, Own(0x8002));
    CNoteChunk* second = grid.AddSingleNote(grid.Measure(1, 0), 3000, Own(0x8002));
    CTieChunkData* tie = grid.AddTie(first, second);
    const int32_t id = tie->GetId();
    grid.Act([&](CEditTransaction* t) {
        tie->ChangePropertyUndoable(t, CTieChunkData::kBelowProperty, 0);
        tie->SetHiddenUndoable(t, true);
    });
    const std::vector<uint8_t> before = grid.Bytes();

    grid.Act([&](CEditTransaction* t) { ASSERT_TRUE(tie->GetStartChunk()->DeleteUndoable(t, 0)); },
             CTieChunkData::kDeleteLabel);
    EXPECT_EQ(grid.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(first->GetTieOut(), nullptr);
    EXPECT_EQ(second->GetTieIn(), nullptr);

    grid.History().Undo();
    auto* back = static_cast<CTieChunkData*>(grid.Staff(0)->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    // Deleting the tie left the heads in place, so their old pointers can be compared with the
    // restored tie's ends.
    EXPECT_EQ(back->GetFirstNote(), first);
    EXPECT_EQ(back->GetSecondNote(), second);
    EXPECT_FALSE(back->IsBelow());
    EXPECT_EQ(first->GetTieOut(), back);
    EXPECT_TRUE(SameBytes(grid.Bytes(), before));
}

TEST(ArcDelete, LoadedTieWithoutBothHeadsIsDiscarded)
{
    ArcFixture grid;
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 4000, Own(0x8002));
    auto* tie = static_cast<CTieChunkData*>(
        CreateLongChunkData(*grid.Staff(0), CTieChunkData::kTag, grid.doc.NewObjectId(), 0));
    // Only one of the two slots is filled, which is the state of a tie whose other head was not
    // found on loading. Discarding it also has to clear the link of the head that was found.
    tie->AddNote(first);
    RemovalList removed;
    EXPECT_TRUE(tie->DiscardIfIncomplete(removed));
    EXPECT_EQ(grid.CountData(CTieChunkData::kTag), 0);
    EXPECT_EQ(first->GetTieOut(), nullptr);
}

TEST(ArcDelete, HeadNamingATieThatDoesNotHoldItLetsGoOfIt)
{
    // What loading a damaged file gives: the head's record names a tie
    // whose record names other heads (here none), so the tie is discarded.
    ArcFixture grid;
    CNoteChunk* head = grid.AddSingleNote(grid.Measure(0, 0), 4000, Own(0x8002));
    auto* tie = static_cast<CTieChunkData*>(
        CreateLongChunkData(*grid.Staff(0), CTieChunkData::kTag, grid.doc.NewObjectId(), 0));
    // False stands for the outgoing side of the head. Link resolves the stored id, and
    // FixUpAfterLoad then drops the tie because the tie does not name this head.
    head->SetPendingTieId(false, tie->GetId());
    head->Link(tie);
    head->FixUpAfterLoad();
    EXPECT_EQ(head->GetTieOut(), nullptr);
    // A failed EXPECT does not end the test, so a link that is still there is cleared before the
    // tie is discarded, and the head is not left pointing at it.
    if (head->GetTieOut())
        head->SetTieLink(nullptr, false);
    RemovalList removed;
    EXPECT_TRUE(tie->DiscardIfIncomplete(removed));
}

// ---------------------------------------------------------------- pasting

class OneToOneMap : public ISpanMeasureMap {
public:
    explicit OneToOneMap(CStaff* target) : m_target(target) {}
    CMeasure* MapMeasure(const CMeasure& source, int32_t) const override
    {
        return m_target->GetMeasure(source.GetStaff()->FindMeasureIndex(&source));
    }

private:
    CStaff* m_target;
};

// Bar 0 to bar 1 and back.
class SwappedMap : public ISpanMeasureMap {
public:
    explicit SwappedMap(CStaff* target) : m_target(target) {}
    CMeasure* MapMeasure(const CMeasure& source, int32_t) const override
    {
        return m_target->GetMeasure(1 - source.GetStaff()->FindMeasureIndex(&source));
    }

private:
    CStaff* m_target;
};

// Answers null for each bar, as when the target has no bar to paste into.
class NoMap : public ISpanMeasureMap {
public:
    CMeasure* MapMeasure(const CMeasure&, int32_t) const override { return nullptr; }
};

TEST(ArcPaste, SlurCopyKeepsItsHeightOverTheFirstNote)
{
    ArcFixture grid(2, 2);
    grid.AddStem(grid.AddColumn(grid.Measure(0, 0), 8000), 0, 4, {{Own(0x8002), 0}});
    grid.AddStem(grid.AddColumn(grid.Measure(0, 1), 8000), 0, 4, {{Own(0x8005), 0}});
    CSlurChunkData* slur = grid.AddSlur(grid.Measure(0, 0), 1000, grid.Measure(1, 0), 30000);
    slur->ChangeExtendUndoable(nullptr, 60, true);
    OneToOneMap map(grid.Staff(1));
    grid.Act([&](CEditTransaction* t) { slur->CopyToStaff(*grid.Staff(1), t, map, 0); });
    ASSERT_EQ(grid.CountData(CSlurChunkData::kTag, 1), 1);
    auto* copy = static_cast<CSlurChunkData*>(grid.Staff(1)->GetLongChunkData().front().get());
    // The first note on the target staff is three steps higher (0x8005 against 0x8002), so the
    // copy's start rises by 3 * 256. The controls are offsets from the ends and stay the same.
    EXPECT_EQ(copy->GetEndHeight(true), slur->GetEndHeight(true) + 3 * 256);
    EXPECT_EQ(copy->GetExtendValue(), 60);
    EXPECT_EQ(copy->GetPoint(1), slur->GetPoint(1));

    // Ends that would land out of order, or off the staff, paste nothing.
    SwappedMap swapped(grid.Staff(1));
    NoMap none;
    grid.Act([&](CEditTransaction* t) {
        slur->CopyToStaff(*grid.Staff(1), t, swapped, 0);
        slur->CopyToStaff(*grid.Staff(1), t, none, 0);
    });
    EXPECT_EQ(grid.CountData(CSlurChunkData::kTag, 1), 1);
}

// Source heads to their pasted copies.
class HeadMap : public OneToOneMap {
public:
    HeadMap(CStaff* target, std::vector<std::pair<const CNoteChunk*, CNoteChunk*>> heads)
        : OneToOneMap(target), m_heads(std::move(heads))
    {
    }
    // Finds the copy by the source's id and gives null for an object that was not copied. The list
    // is short, so a plain search is enough.
    CScoreObject* MapObject(int32_t sourceId) const override
    {
        for (const auto& [source, copy] : m_heads)
            if (source->GetId() == sourceId)
                return copy;
        return nullptr;
    }

private:
    std::vector<std::pair<const CNoteChunk*, CNoteChunk*>> m_heads;
};

TEST(ArcPaste, TieJoinsThePastedHeads)
{
    ArcFixture grid(2, 2);
    CNoteChunk* first = grid.AddSingleNote(grid.Measure(0, 0), 24000, Own(0x8002));
    CNoteChunk* second = grid.AddSingleNote(grid.Measure(1, 0), 3000, Own(0x8002));
    CNoteChunk* firstCopy = grid.AddSingleNote(grid.Measure(0, 1), 24000, Own(0x8002));
    CNoteChunk* secondCopy = grid.AddSingleNote(grid.Measure(1, 1), 3000, Own(0x8002));
    CTieChunkData* tie = grid.AddTie(first, second);
    // The pasted heads must exist before the tie is copied, because the copy finds its ends
    // through this map.
    HeadMap map(grid.Staff(1), {{first, firstCopy}, {second, secondCopy}});
    grid.Act([&](CEditTransaction* t) { tie->CopyToStaff(*grid.Staff(1), t, map, 0); });
    ASSERT_EQ(grid.CountData(CTieChunkData::kTag, 1), 1);
    auto* copy = static_cast<CTieChunkData*>(grid.Staff(1)->GetLongChunkData().front().get());
    EXPECT_EQ(copy->GetFirstNote(), firstCopy);
    EXPECT_EQ(copy->GetSecondNote(), secondCopy);
    grid.History().Undo();
    EXPECT_EQ(grid.CountData(CTieChunkData::kTag, 1), 0);
    // Undoing the paste has to clear the copied head's link too, since the head itself was added
    // outside the action and stays.
    EXPECT_EQ(firstCopy->GetTieOut(), nullptr);
}

// ---------------------------------------------------------------- files

TEST(ArcEnf, TiesAndSlursAcrossBarlinesSaveReadAndSaveIdentically)
{
    CEnfTestScore source;
    CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    CEditTransaction& transaction = *source.doc.GetEditTransaction();
    transaction.Begin(44164);
    CEditTransaction* t = &transaction;
    // Inserts a column, a stem in voice 1 and one head. The stem gets an id chosen beforehand, so
    // it can be found in the column after the operation has created it.
    const auto head = [&](int system, int32_t x, int32_t word) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(t, grid.GetSystem(system)->GetMeasure(0), x);
        const int32_t id = t->NewObjectId();
        t->Record(std::make_unique<COpStemIns>(*column, 1, CStemChunk::kTag, 4, id));
        return InsertNoteUndoable(t, static_cast<CStemChunk*>(column->FindMemberById(id)), word);
    };
    CNoteChunk* first = head(0, 25000, Own(0x8003));
    CNoteChunk* second = head(1, 5000, Own(0x8003));
    CNoteChunk* third = head(2, 5000, Own(0x8003));
    CStaff* staff = grid.GetStaff(0);
    // The middle head is the second end of one tie and the first end of the next, so the file has
    // to keep its incoming and outgoing links apart.
    for (const auto& [from, to] : {std::pair{first, second}, std::pair{second, third}}) {
        const int32_t id = t->NewObjectId();
        t->Record(std::make_unique<COpLongChunkCreate>(*staff, CTieChunkData::kTag, id, 0));
        CLongChunkData* tie = staff->FindLongChunkData(id);
        tie->AssociateUndoable(t, from);
        tie->AssociateUndoable(t, to);
        tie->ChangePropertyUndoable(t, CTieChunkData::kBelowProperty, 0);
    }
    CSlurChunkData* slur = CSlurChunkData::CreateSlurUndoable(t, *grid.GetSystem(0)->GetMeasure(0), 1000,
                                                              *grid.GetSystem(2)->GetMeasure(0), 20000);
    ASSERT_NE(slur, nullptr);
    slur->ChangeVoiceUndoable(t, 1);
    slur->SetPointUndoable(t, 1, {800, -512});
    slur->ChangeExtendUndoable(t, 33, false);
    transaction.End();
    // Laid out after the action has ended, so that the pieces fit the finished ties and slur
    // before the score is saved.
    staff->UpdateLongChunkData();

    // Read ids are numbered afresh, so the first reading's save is the reference.
    CLoadedDocument reading(SaveToBytes(source.Score()));
    ASSERT_TRUE(reading.loaded);
    const std::vector<uint8_t> once = SaveToBytes(reading.Score());
    CLoadedDocument copy(once);
    ASSERT_TRUE(copy.loaded);
    EXPECT_TRUE(SameBytes(SaveToBytes(copy.Score()), once));

    CStaff* loaded = copy.Score().GetPart(0)->GetSystemManager().GetStaff(0);
    std::vector<CTieChunkData*> ties;
    CSlurChunkData* loadedSlur = nullptr;
    for (const auto& data : loaded->GetLongChunkData()) {
        // The staff keeps ties and slurs in one list, and the tag decides which cast is valid.
        if (data->GetTag() == CTieChunkData::kTag)
            ties.push_back(static_cast<CTieChunkData*>(data.get()));
        else if (data->GetTag() == CSlurChunkData::kTag)
            loadedSlur = static_cast<CSlurChunkData*>(data.get());
    }
    ASSERT_EQ(ties.size(), 2u);
    ASSERT_NE(loadedSlur, nullptr);
    EXPECT_EQ(ties[0]->GetPieceCount(), 2);
    EXPECT_EQ(ties[0]->GetSecondNote(), ties[1]->GetFirstNote());
    EXPECT_EQ(ties[1]->GetSecondNote()->GetTiedFromNote(), ties[0]->GetSecondNote());
    EXPECT_TRUE(ties[0]->IsInChain(ties[1]->GetSecondNote(), 1));
    EXPECT_EQ(loadedSlur->GetPieceCount(), 3);
    EXPECT_EQ(loadedSlur->GetVoice(), 1);
    // The three stems are in voice 1 like the slur, one in each bar, so the covered count shows
    // that the voice and the markers were read correctly.
    EXPECT_EQ(loadedSlur->GetCoveredStems().size(), 3u);
    EXPECT_EQ(loadedSlur->GetExtendValue(), 33);
}

// ---------------------------------------------------------------- curve

TEST(SlurShape, PiecesComputeOneCurve)
{
    ArcFixture grid;
    CSlurChunkData* slur = grid.AddSlur(grid.Measure(0, 0), 4000, grid.Measure(2, 0), 24000);
    ASSERT_EQ(slur->GetPieceCount(), 3);
    // Pieces laid side by side: each origin where the previous piece's system ends.
    std::vector<std::array<ArcPoint, 4>> curves;
    int32_t origin = 0;
    for (CLongChunk* piece : slur->GetPieces()) {
        auto* slurPiece = static_cast<CSlurChunk*>(piece);
        // FrameFrom gives the two ends of the whole slur as seen from this piece's origin. Each
        // piece therefore computes the complete curve, and equal results mean the drawn parts meet
        // at the system ends without a jump.
        const auto [left, right] = slurPiece->FrameFrom(origin);
        curves.push_back(slurPiece->ComputeCurve(left, right, true));
        origin += piece->GetMeasure()->GetScaledSystemWidth();
    }
    EXPECT_EQ(curves[0], curves[1]);
    EXPECT_EQ(curves[1], curves[2]);
}

} // namespace
