// Beams: stems joined by one line, a piece per measure, beam lines and
// hooks per piece, fitting, flipping, splitting, undo and the `bea-` record.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "score/edit/SpanOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Beam.h"
#include "score/symbols/BeamStems.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

namespace beam_test {

namespace {

// A stem's own beam lines are its duration code minus 4, so the eighth (5) has one line and the
// sixteenth (6) has two. The hook test relies on this arithmetic when it checks ownLines.
constexpr int kEighth = 5;
constexpr int kSixteenth = 6;
// Positive heights point a stem up and negative ones down. Both constants have the same size, so a
// turned stem can be compared with the opposite constant.
constexpr int32_t kUp = CStemChunk::kDefaultHeight;
constexpr int32_t kDown = -CStemChunk::kDefaultHeight;
// Beam heights are pitch words times 256, so a step sits eight bits up and the staff placement
// lies above it. This is the own-staff placement in that scale: kOwnFine | 0x801000 is step 0x8010
// on the beam's own staff.
constexpr int32_t kOwnFine = 0x08000000;
// Mask of the placement bits in a beam height. It is unsigned, so the heights are cast to uint32_t
// before they are masked and compared.
constexpr uint32_t kPlacement = 0x2F000000;

// Googletest builds a new fixture object for each TEST_F, so every test starts with its own grid.
// The exact counts of beams on the staff and of history entries depend on that.
class BeamTest : public ::testing::Test {
protected:
    // One staff and three systems, which gives room for a beam with a measure between its two
    // ends.
    BeamTest() : grid(1, 3) {}

    // The tests take the first staff's measure of a system, so Measure(0) and Measure(1) are
    // neighbours across a barline.
    CMeasure* Measure(int system) { return grid.Measure(system, 0); }
    CStaff* Staff() { return grid.Staff(0); }

    // Three stems in one measure, laid out.
    CBeamChunkData* Group(std::initializer_list<int> codes, int side = 1)
    {
        // The stems go in at rising x, so the beam's own order, which is by x, matches the order
        // of the codes. The beam is laid out but not fitted: both heights are still kNewHeight
        // when this returns, and the drag test undoes back to that value.
        std::vector<CStemChunk*> stems;
        int32_t x = 4000;
        for (const int code : codes) {
            stems.push_back(PutStem(grid, Measure(0), x, code, {0x8002}));
            stems.back()->SetPartialBeamSide(side);
            x += 6000;
        }
        CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, Staff());
        for (CStemChunk* stem : stems)
            beam->AddStem(stem);
        beam->LayoutMeasureChunks();
        return beam;
    }

    CSymbolFixture grid;
};

// ------------------------------------------------------------ beam lines and hooks

struct HookCase {
    // Goes into SCOPED_TRACE, so a failing check tells which row of the table it came from.
    const char* name;
    std::vector<int> codes;
    // Passed to SetPartialBeamSide on every stem of the case. It matters where a stem has more
    // lines than both neighbours: 1 puts the extra line on its right, 0 on its left. A stem at an
    // end of the beam has one side to use, so the value makes no difference there.
    int side;
    // Left and right lines of each stem after the hooks.
    std::vector<std::pair<int, int>> lines;
};

TEST_F(BeamTest, HooksGoWhereThePartialBeamSideAndTheEndsSay)
{
    // In the first row the middle sixteenth has two lines and its eighth neighbours one. One line
    // joins on both sides, and the second is a hook on the right, which gives {1, 2}. With side 0
    // the same stem gives {2, 1}. The outer ends have 0 because no line leaves the beam there.
    const HookCase cases[] = {
        {"eighth sixteenth eighth, default side: hook right", {kEighth, kSixteenth, kEighth}, 1,
         {{0, 1}, {1, 2}, {1, 0}}},
        {"eighth sixteenth eighth, side 0: hook left", {kEighth, kSixteenth, kEighth}, 0,
         {{0, 1}, {2, 1}, {1, 0}}},
        {"sixteenth last after an eighth: left whatever the side", {kEighth, kSixteenth}, 1,
         {{0, 1}, {2, 0}}},
        {"sixteenth first before an eighth: right whatever the side", {kSixteenth, kEighth}, 0,
         {{0, 2}, {1, 0}}},
        {"two sixteenths share both lines", {kSixteenth, kSixteenth}, 1, {{0, 2}, {2, 0}}},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new score per case keeps the stems and beams of earlier rows out of the measure.
        CSymbolFixture fresh(1, 1);
        CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, fresh.Staff(0));
        int32_t x = 4000;
        for (const int code : c.codes) {
            CStemChunk* stem = PutStem(fresh, fresh.Measure(0, 0), x, code, {0x8002});
            stem->SetPartialBeamSide(c.side);
            beam->AddStem(stem);
            x += 6000;
        }
        // The line records are worked out by the layout, so this has to come before they are read.
        beam->LayoutMeasureChunks();
        ASSERT_EQ(beam->GetPieceCount(), 1);
        const std::vector<BeamLineRecord>& records = beam->GetBeamPiece(0)->GetLineRecords();
        // The records hold one entry per stem plus one before the first and one after the last.
        // These two stand for neighbours in other measures. This beam has a single piece, so both
        // are equal to a default record.
        ASSERT_EQ(records.size(), c.codes.size() + 2);
        EXPECT_EQ(records.front(), BeamLineRecord{});
        EXPECT_EQ(records.back(), BeamLineRecord{});
        // Stem k is at records[k + 1], because entry 0 is the one before the first stem.
        for (std::size_t k = 0; k < c.lines.size(); ++k) {
            EXPECT_EQ(records[k + 1].leftLines, c.lines[k].first) << "stem " << k;
            EXPECT_EQ(records[k + 1].rightLines, c.lines[k].second) << "stem " << k;
            EXPECT_EQ(records[k + 1].ownLines, c.codes[k] - 4);
        }
    }
}

// ------------------------------------------------------------ pieces

TEST_F(BeamTest, OnePieceInOneMeasureAndOneInEachMeasureAcrossBarlines)
{
    CStemChunk* a = PutStem(grid, Measure(0), 20000, kEighth, {0x8002});
    CStemChunk* b = PutStem(grid, Measure(0), 28000, kEighth, {0x8003});
    // The stems are passed in reverse on purpose: AddStem has to put them in order of x, whatever
    // the order of the calls.
    CBeamChunkData* beam = Beam(Staff(), {b, a});
    ASSERT_EQ(beam->GetPieceCount(), 1);
    EXPECT_EQ(beam->GetStems(), (std::vector<CStemChunk*>{a, b})) << "sorted by x";
    EXPECT_EQ(a->GetBeamPiece(), beam->GetBeamPiece(0));
    EXPECT_FALSE(beam->SpansMeasures());

    // A stem two bars on: a piece in each measure, the middle one without stems.
    CStemChunk* c = PutStem(grid, Measure(2), 3000, kSixteenth, {0x8004});
    // The beam goes from measure 0 to measure 2, so adding one stem creates two pieces: one for
    // the stem's measure and one for the measure in between, which has no stems.
    beam->AddStem(c);
    ASSERT_EQ(beam->GetPieceCount(), 3);
    EXPECT_TRUE(beam->SpansMeasures());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(beam->GetBeamPiece(i)->GetMeasure(), Measure(i));
    EXPECT_EQ(beam->GetBeamPiece(0)->GetStems(), (std::vector<CStemChunk*>{a, b}));
    EXPECT_TRUE(beam->GetBeamPiece(1)->GetStems().empty());
    EXPECT_EQ(beam->GetBeamPiece(2)->GetStems(), (std::vector<CStemChunk*>{c}));
    EXPECT_EQ(c->GetBeamPiece(), beam->GetBeamPiece(2));
    // Kept so that the check after RemoveStem can tell the surviving piece from one that was made
    // anew.
    const int32_t firstPieceId = beam->GetBeamPiece(0)->GetId();

    beam->LayoutMeasureChunks();
    const CBeamChunk* first = beam->GetBeamPiece(0);
    const CBeamChunk* middle = beam->GetBeamPiece(1);
    const CBeamChunk* last = beam->GetBeamPiece(2);
    // The outer ends of the beam sit at the drawn x of the first and last stem, while a piece
    // without stems runs over its whole measure, from 0 to the scaled system width.
    EXPECT_EQ(first->GetStartX(), a->GetDrawX(-1));
    EXPECT_EQ(last->GetEndX(), c->GetDrawX(-1));
    EXPECT_EQ(middle->GetStartX(), 0);
    EXPECT_EQ(middle->GetEndX(), Measure(1)->GetScaledSystemWidth());
    const int32_t total = (first->GetEndX() - first->GetStartX()) + (middle->GetEndX() - middle->GetStartX())
                          + (last->GetEndX() - last->GetStartX());
    EXPECT_EQ(beam->GetTotalLength(), total);
    // The length before a piece is measured along the beam from its start, so for the middle piece
    // it is exactly the length of the first.
    EXPECT_EQ(middle->GetLengthBefore(), first->GetEndX() - first->GetStartX());

    // The piece without stems carries the lines that pass through it: the
    // eighth's one line on the left, the sixteenth's two on the right.
    const std::vector<BeamLineRecord>& through = middle->GetLineRecords();
    // With no stems of its own the piece has just the two outer records, one at each barline.
    // Their x counts from the start of the piece, so the right one is at the piece's full length.
    ASSERT_EQ(through.size(), 2u);
    EXPECT_EQ(through[0].rightLines, 1);
    EXPECT_EQ(through[1].leftLines, 2);
    EXPECT_EQ(through[1].x, middle->GetEndX() - middle->GetStartX());
    // The pieces around it see the neighbours beyond the barlines.
    EXPECT_EQ(first->GetLineRecords().back().leftLines, 2);
    EXPECT_EQ(last->GetLineRecords().front().rightLines, 1);

    // Dropping the last stem takes the two later pieces away and keeps the first.
    beam->RemoveStem(c);
    // Removing c has to undo all that adding it did: the extra pieces leave their measures, and
    // the stem forgets both the beam and its piece. The first piece remains the same object by id.
    EXPECT_EQ(beam->GetPieceCount(), 1);
    EXPECT_EQ(beam->GetBeamPiece(0)->GetId(), firstPieceId);
    EXPECT_EQ(c->GetBeam(), nullptr);
    EXPECT_EQ(c->GetBeamPiece(), nullptr);
    EXPECT_TRUE(Measure(2)->FindFirstChunk(CBeamChunk::kTag) == nullptr);
}

TEST_F(BeamTest, StemsStandOnTheLineAndRestsAreRefused)
{
    CStemChunk* a = PutStem(grid, Measure(0), 4000, kEighth, {0x8002});
    CStemChunk* b = PutStem(grid, Measure(0), 12000, kEighth, {0x8002});
    CStemChunk* c = PutStem(grid, Measure(0), 20000, kEighth, {0x8002});
    CBeamChunkData* beam = Beam(Staff(), {a, b, c});
    // A rest can be passed to AddStem, so the refusal happens inside it at run time. The stem
    // count and the rest's beam pointer must both stay as they were.
    CRestChunk* rest = grid.AddRest(grid.AddColumn(Measure(0), 30000), 0, kEighth);
    beam->AddStem(rest);
    EXPECT_EQ(beam->GetStemCount(), 3);
    EXPECT_EQ(rest->GetBeam(), nullptr);

    // The ends are set by hand to steps 0x800A and 0x800E, a rise of 4 * 256 = 1024. The stems are
    // evenly spaced, so the middle one ends half way, 512 above the start, at step 0x800C.
    beam->SetStartHeight(kOwnFine | (0x800A << 8));
    beam->SetEndHeight(kOwnFine | (0x800E << 8));
    beam->LayoutMeasureChunks();
    // Each stem's up end lies on the line at its x.
    const double start = beam->GetStartHeight();
    const double slope = (beam->GetEndHeight() - start) / beam->GetTotalLength();
    for (CStemChunk* stem : {a, b, c}) {
        const double along = stem->GetDrawX(-1) - a->GetDrawX(-1);
        // The cast cuts off the fraction, so the expected value is worked out in the same way as a
        // stored integer height, from the start height plus slope times distance.
        EXPECT_EQ(stem->GetTop(), static_cast<int32_t>(start + along * slope));
    }
    EXPECT_EQ(a->GetTop(), beam->GetStartHeight());
    EXPECT_EQ(c->GetTop(), beam->GetEndHeight());
}

// ------------------------------------------------------------ fitting and flipping

TEST_F(BeamTest, FittingKeepsBothEndsFiveStepsClearOfEveryNote)
{
    struct Case {
        const char* name;
        int32_t height;
        int outer;
        int inner;
    };
    // The middle note lies far from the line the outer stems alone would give.
    const Case cases[] = {
        {"stems up, high middle note", kUp, 0x8000, 0x800C},
        {"stems down, low middle note", kDown, 0x8008, 0x7FF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSymbolFixture fresh(1, 1);
        CMeasure* measure = fresh.Measure(0, 0);
        CStemChunk* first = PutStem(fresh, measure, 4000, kEighth, {c.outer}, c.height);
        CStemChunk* middle = PutStem(fresh, measure, 12000, kEighth, {c.inner}, c.height);
        // The last note is one step above the first, so the outer tips alone would give a slanted
        // line. A level result therefore shows that the middle note decided both ends.
        CStemChunk* last = PutStem(fresh, measure, 20000, kEighth, {c.outer + 1}, c.height);
        CBeamChunkData* beam = Beam(fresh.Staff(0), {first, middle, last});
        beam->FitToStems(nullptr);
        const bool up = c.height > 0;
        for (const int32_t end : {beam->GetStartHeight(), beam->GetEndHeight()}) {
            // Fitting must leave the line in the own-staff placement. A step sum that ran into the
            // placement bits would show up here.
            EXPECT_EQ(static_cast<uint32_t>(end) & kPlacement, static_cast<uint32_t>(kOwnFine));
            for (const CStemChunk* stem : {first, middle, last}) {
                if (up) {
                    EXPECT_GE(end, (stem->GetTopPitch() + 5) * 256);
                }
                else
                    EXPECT_LE(end, (stem->GetBottomPitch() - 5) * 256);
            }
        }
        // The far note decides: the line is level, exactly five steps from it.
        const int32_t limit = (up ? middle->GetTopPitch() + 5 : middle->GetBottomPitch() - 5) * 256;
        EXPECT_EQ(beam->GetStartHeight(), limit);
        EXPECT_EQ(beam->GetEndHeight(), limit);
    }
}

TEST_F(BeamTest, FittingFollowsTheStemTipsWhenTheyAreClear)
{
    // The first tip is at 0x8007, and the last note needs the line at 0x8002 + 5 = 0x8007 or
    // above. The distance is just met, so the limit counts as clear and the tip is not moved. A
    // change to the default height or to the five steps breaks this balance.
    CStemChunk* first = PutStem(grid, Measure(0), 4000, kEighth, {0x8000});
    // The first tip lies exactly five steps above the last note: it stays.
    CStemChunk* last = PutStem(grid, Measure(0), 20000, kEighth, {0x8002});
    CBeamChunkData* beam = Beam(Staff(), {first, last});
    beam->FitToStems(nullptr);
    EXPECT_EQ(beam->GetStartHeight(), (kOwnStaffCode | 0x8000) * 256 + kUp);
    EXPECT_EQ(beam->GetEndHeight(), (kOwnStaffCode | 0x8002) * 256 + kUp);
    EXPECT_EQ(beam->GetFirstTip(), beam->GetStartHeight());
    // The tips differ as the two notes do, by two steps of 256 each, because both stems have the
    // same length.
    EXPECT_EQ(beam->GetTipDifference(), 2 * 256);
}

TEST_F(BeamTest, FittingFlipsALastStemThatPointsTheOtherWayAndUndoBringsItBack)
{
    CStemChunk* first = PutStem(grid, Measure(0), 4000, kEighth, {0x8002}, kUp);
    // The last stem stands in the next measure and points down, so fitting has to reach across the
    // barline to turn it.
    CStemChunk* last = PutStem(grid, Measure(1), 4000, kEighth, {0x8003}, kDown);
    CBeamChunkData* beam = Beam(Staff(), {first, last});
    // The beam was built outside any transaction, so the fitting is the one entry in the history.
    // A single undo has to bring back both the turned stem and the unfitted heights.
    grid.Act([&](CEditTransaction* t) { beam->FitToStems(t); });
    EXPECT_EQ(last->GetHeight(), kUp);
    EXPECT_EQ(beam->GetEndHeight(), (kOwnStaffCode | 0x8003) * 256 + kUp);

    grid.History().Undo();
    EXPECT_EQ(last->GetHeight(), kDown);
    EXPECT_EQ(beam->GetEndHeight(), CBeamChunkData::kNewHeight);
    EXPECT_EQ(beam->GetStartHeight(), CBeamChunkData::kNewHeight);
}

TEST_F(BeamTest, FlipMirrorsTheLineAboutTheNotesAndTurnsUpStemsDown)
{
    CStemChunk* first = PutStem(grid, Measure(0), 4000, kEighth, {0x8002, 0x8004});
    CStemChunk* last = PutStem(grid, Measure(0), 20000, kEighth, {0x8006});
    CBeamChunkData* beam = Beam(Staff(), {first, last});
    beam->FitToStems(nullptr);
    const int32_t start = beam->GetStartHeight();
    const int32_t end = beam->GetEndHeight();
    beam->FlipUndoable(nullptr);
    // Mirrored about the middle of the first and the last stem's notes.
    EXPECT_EQ(beam->GetStartHeight(), ((kOwnStaffCode | 0x8002) + (kOwnStaffCode | 0x8004)) * 256 - start);
    EXPECT_EQ(beam->GetEndHeight(), (kOwnStaffCode | 0x8006) * 2 * 256 - end);
    EXPECT_EQ(first->GetHeight(), kDown);
    EXPECT_EQ(last->GetHeight(), kDown);
}

TEST_F(BeamTest, SetHeightKeepsThePlacementBitsOfBothEndsEqual)
{
    CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, Staff());
    // The height of a new beam: own-staff placement with step 0x8010.
    EXPECT_EQ(beam->GetStartHeight(), 0x8801000);
    beam->SetStartHeight(0x20801000);
    // Setting one end copies its placement bits to the other and leaves the other's lower bits
    // alone. The last call shows this: the end becomes 0x01802000, and the start keeps 0x801000
    // but takes the 0x01, giving 0x01801000.
    EXPECT_EQ(beam->GetEndHeight(), 0x20801000);
    beam->SetEndHeight(0x01802000);
    EXPECT_EQ(beam->GetStartHeight(), 0x01801000);
    EXPECT_EQ(beam->GetEndHeight(), 0x01802000);
}

// ------------------------------------------------------------ undoable edits

TEST_F(BeamTest, DragsOfOneEndMergeAndUndoAsOne)
{
    CBeamChunkData* beam = Group({kEighth, kEighth, kEighth});
    CBeamChunk* piece = beam->GetBeamPiece(0);
    CChunkDrag start;
    // The kind of the drag chooses which end of the beam ChangeBasePitch moves.
    start.kind = CBeamChunk::kStartHandle;
    CChunkDrag end;
    end.kind = CBeamChunk::kEndHandle;
    grid.Act([&](CEditTransaction* t) {
        piece->ChangeBasePitch(start, 0, kOwnFine | 0x801000, t);
        // The pitch is an absolute position, not a distance, so the second call replaces the
        // first. All three pitches have the same placement, so moving one end does not disturb the
        // other.
        piece->ChangeBasePitch(start, 0, kOwnFine | 0x801200, t);
        piece->ChangeBasePitch(end, 0, kOwnFine | 0x801400, t);
    });
    EXPECT_EQ(beam->GetStartHeight(), kOwnFine | 0x801200);
    EXPECT_EQ(beam->GetEndHeight(), kOwnFine | 0x801400);
    ASSERT_EQ(grid.History().Size(), 1u);
    grid.History().Undo();
    EXPECT_EQ(beam->GetStartHeight(), CBeamChunkData::kNewHeight);
    EXPECT_EQ(beam->GetEndHeight(), CBeamChunkData::kNewHeight);
}

TEST_F(BeamTest, DeleteAndUndoRestoreStemsAndHeights)
{
    CBeamChunkData* beam = Group({kEighth, kSixteenth, kEighth});
    beam->FitToStems(nullptr);
    const int32_t id = beam->GetId();
    // A copy, taken while the beam still has its stems. The checks after deletion and undo need
    // the list when the beam no longer holds it.
    const std::vector<CStemChunk*> stems = beam->GetStems();
    const int32_t start = beam->GetStartHeight();
    const int32_t end = beam->GetEndHeight();

    // Deleting one piece removes the whole beam: its data leaves the staff, the piece leaves the
    // measure and the stems lose their links.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(beam->GetBeamPiece(0)->DeleteUndoable(t, 0)); });
    EXPECT_EQ(Staff()->FindLongChunkData(id), nullptr);
    EXPECT_EQ(Measure(0)->FindFirstChunk(CBeamChunk::kTag), nullptr);
    for (CStemChunk* stem : stems) {
        EXPECT_EQ(stem->GetBeam(), nullptr);
        EXPECT_EQ(stem->GetBeamPiece(), nullptr);
    }

    grid.History().Undo();
    // The beam is looked up again by id instead of through the old pointer, so the test does not
    // depend on undo returning the same object.
    auto* back = dynamic_cast<CBeamChunkData*>(Staff()->FindLongChunkData(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetStems(), stems);
    EXPECT_EQ(back->GetStartHeight(), start);
    EXPECT_EQ(back->GetEndHeight(), end);
    EXPECT_EQ(back->GetPieceCount(), 1);
    for (CStemChunk* stem : stems)
        EXPECT_EQ(stem->GetBeam(), back);

    grid.History().Redo();
    EXPECT_EQ(Staff()->FindLongChunkData(id), nullptr);
}

TEST_F(BeamTest, SplitAndMergeMoveStemsBetweenBeams)
{
    CBeamChunkData* beam = Group({kEighth, kEighth, kEighth});
    std::vector<CStemChunk*> stems = beam->GetStems();
    // The beam that is called keeps the stem it is given, and the stems beyond it move to a new
    // beam. A beam with a single stem is allowed to remain.
    grid.Act([&](CEditTransaction* t) { beam->SplitAfterUndoable(t, stems[0]); });
    EXPECT_EQ(beam->GetStems(), std::vector<CStemChunk*>{stems[0]});
    CBeamChunkData* split = stems[1]->GetBeam();
    ASSERT_NE(split, nullptr);
    ASSERT_NE(split, beam);
    EXPECT_EQ(split->GetStems(), (std::vector<CStemChunk*>{stems[1], stems[2]}));
    EXPECT_EQ(Staff()->GetLongChunkData().size(), 2u);

    // Merging empties the second beam and takes it off the staff, so the count goes back to one.
    grid.Act([&](CEditTransaction* t) { beam->MergeUndoable(t, split); });
    EXPECT_EQ(beam->GetStems(), stems);
    EXPECT_EQ(Staff()->GetLongChunkData().size(), 1u);

    // Two undos, one for each transaction: the first takes back the merge and the second the
    // split. The stems are then together in the original beam.
    grid.History().Undo();
    grid.History().Undo();
    EXPECT_EQ(beam->GetStems(), stems);
    EXPECT_EQ(Staff()->GetLongChunkData().size(), 1u);

    // Nothing to split off at the ends.
    beam->SplitAfterUndoable(nullptr, stems[2]);
    beam->SplitBeforeUndoable(nullptr, stems[0]);
    EXPECT_EQ(Staff()->GetLongChunkData().size(), 1u);
    // The called beam again keeps the stem it is given, here the last one, and loses the two
    // before it.
    beam->SplitBeforeUndoable(nullptr, stems[2]);
    EXPECT_EQ(beam->GetStems(), std::vector<CStemChunk*>{stems[2]});
}

TEST_F(BeamTest, StemsOnTwoStavesDeleteTheBeam)
{
    CSymbolFixture two(2, 1);
    CStemChunk* a = PutStem(two, two.Measure(0, 0), 4000, kEighth, {0x8002});
    CStemChunk* b = PutStem(two, two.Measure(0, 1), 12000, kEighth, {0x8002});
    CBeamChunkData* beam = Beam(two.Staff(0), {a, b});
    const int32_t id = beam->GetId();
    // One stem is on each staff, so there is no single staff the beam could belong to, and it is
    // deleted. That also frees b for the second half of the test.
    two.Act([&](CEditTransaction* t) { beam->FixStaffUndoable(t); });
    EXPECT_EQ(two.Staff(0)->FindLongChunkData(id), nullptr);
    EXPECT_EQ(a->GetBeam(), nullptr);

    // Stems all on another staff: the beam moves there.
    CBeamChunkData* moved = Beam(two.Staff(0), {b});
    two.Act([&](CEditTransaction* t) { moved->FixStaffUndoable(t); });
    // The move keeps the same object and the same id. The beam has to be found on the new staff
    // and no longer on the old one.
    EXPECT_EQ(moved->GetStaff(), two.Staff(1));
    EXPECT_EQ(two.Staff(1)->FindLongChunkData(moved->GetId()), moved);
    EXPECT_EQ(two.Staff(0)->FindLongChunkData(moved->GetId()), nullptr);
}

TEST_F(BeamTest, TheBeamedEighthLeavesNoRoomForAFlag)
{
    CStemChunk* alone = PutStem(grid, Measure(0), 4000, kEighth, {0x8002});
    alone->SetHorizontalOffset(2);
    // The width is the horizontal offset plus 8 for an eighth with a flag, and plus 4 once a beam
    // takes the flag's place. The offset of 2 is there to show that it counts in both cases.
    EXPECT_EQ(alone->GetWidth(), 2 + 8);
    CStemChunk* beamed = PutStem(grid, Measure(0), 12000, kEighth, {0x8002});
    CStemChunk* other = PutStem(grid, Measure(0), 20000, kEighth, {0x8002});
    beamed->SetHorizontalOffset(2);
    Beam(Staff(), {beamed, other});
    EXPECT_EQ(beamed->GetWidth(), 2 + 4);
}

// ------------------------------------------------------------ the record

TEST_F(BeamTest, RecordBodyAndTheLinksOfADamagedFile)
{
    CBeamChunkData* beam = Group({kEighth, kEighth});
    beam->SetStartHeight(kOwnFine | 0x801000);
    beam->SetEndHeight(kOwnFine | 0x801300);
    CEnfWriteStream stream;
    beam->WriteBody(stream);
    const std::vector<uint8_t> body = stream.Bytes();
    // 13 bytes are three 32-bit values and one byte, then come a 16-bit stem count, 4 bytes for
    // each of the two stem ids and two 32-bit heights: 31 bytes in all.
    ASSERT_EQ(body.size(), 13u + 2 + 2 * 4 + 8);

    std::vector<uint8_t> expected;
    Put32(expected, static_cast<uint32_t>(Staff()->GetId()));
    Put32(expected, 0);
    Put32(expected, 0);
    expected.push_back(0);
    Put16(expected, 2);
    for (const CStemChunk* stem : beam->GetStems())
        Put32(expected, static_cast<uint32_t>(stem->GetId()));
    Put32(expected, static_cast<uint32_t>(kOwnFine | 0x801000));
    Put32(expected, static_cast<uint32_t>(kOwnFine | 0x801300));
    EXPECT_EQ(body, expected);

    // Read back: heights, and stems only where both records name each other.
    CBeamChunkData copy(beam->GetId());
    CEnfReadStream in(body, kNewestEnfVersion);
    copy.Read(in);
    EXPECT_EQ(copy.GetStartHeight(), kOwnFine | 0x801000);
    EXPECT_EQ(copy.GetEndHeight(), kOwnFine | 0x801300);
    // Reading stores just the stem ids. The stems themselves join later through Link.
    EXPECT_EQ(copy.GetPendingMemberCount(), 2);
    CStemChunk named(beam->GetStems()[0]->GetId(), kEighth, 0);
    named.AddPendingLinkId(copy.GetId());
    CStemChunk silent(beam->GetStems()[1]->GetId(), kEighth, 0);
    CStemChunk stranger(77777, kEighth, 0);
    stranger.AddPendingLinkId(copy.GetId());
    // Of the stems passed, one is listed and names the beam, one is listed but does not name it,
    // and one names it but is not listed. Only the first gets in, and linking it a second time
    // must not add it twice.
    copy.Link(&named);
    copy.Link(&silent);
    copy.Link(&stranger);
    copy.Link(&named);
    EXPECT_EQ(copy.GetStems(), std::vector<CStemChunk*>{&named});
    // A stem that did not take this beam as its own is let go after loading.
    copy.FixUpAfterLoad();
    EXPECT_TRUE(copy.GetStems().empty());

    // A body that ends early fails in the stream, not past the buffer.
    std::vector<uint8_t> cut(body.begin(), body.begin() + 19);
    CBeamChunkData broken(1);
    CEnfReadStream shortStream(cut, kNewestEnfVersion);
    EXPECT_ANY_THROW(broken.Read(shortStream));
}

TEST(BeamFile, BeamsAcrossBarlinesSaveReadAndSaveAgainIdentically)
{
    CEnfTestScore source;
    CScoreDocModel& doc = source.doc;
    CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    CEditTransaction& transaction = *doc.GetEditTransaction();
    transaction.Begin(44164);
    // Builds a stem with one note through the undoable calls. It uses the transaction opened
    // above, so it has to run before End.
    const auto stemAt = [&](int system, int32_t x, int code, int step) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(&transaction, grid.GetSystem(system)->GetMeasure(0), x);
        CStemChunk* stem = GetOrInsertVoiceStem(&transaction, column, 0, code);
        InsertNoteUndoable(&transaction, stem, kOwnStaffCode | step);
        return stem;
    };
    // The first beam takes a in system 0 and b and c in system 1, so it crosses a barline and has
    // two pieces. The second beam stays inside system 1.
    CStemChunk* a = stemAt(0, 26000, kEighth, 0x8002);
    CStemChunk* b = stemAt(1, 6000, kSixteenth, 0x8004);
    CStemChunk* c = stemAt(1, 12000, kEighth, 0x8003);
    CStemChunk* d = stemAt(1, 20000, kEighth, 0x8001);
    CStemChunk* e = stemAt(1, 26000, kEighth, 0x8005);
    CBeamChunkData* across = CreateBeamDataUndoable(&transaction, grid.GetStaff(0));
    CBeamChunkData* inside = CreateBeamDataUndoable(&transaction, grid.GetStaff(0));
    for (CStemChunk* stem : {a, b, c})
        across->AssociateUndoable(&transaction, stem);
    for (CStemChunk* stem : {d, e})
        inside->AssociateUndoable(&transaction, stem);
    across->FitToStems(&transaction);
    inside->FitToStems(&transaction);
    transaction.End();
    ASSERT_EQ(across->GetPieceCount(), 2);

    CLoadedDocument first(SaveToBytes(source.Score()));
    ASSERT_TRUE(first.loaded);
    // The comparison starts from a document that has itself been loaded. The bytes of the very
    // first save are not compared, just the two saves made after loading.
    const std::vector<uint8_t> once = SaveToBytes(first.Score());
    CLoadedDocument second(once);
    ASSERT_TRUE(second.loaded);
    EXPECT_EQ(SaveToBytes(second.Score()), once);

    CStaff* staff = second.Score().GetPart(0)->GetSystemManager().GetStaff(0);
    std::vector<CBeamChunkData*> beams;
    // The staff's list can hold other kinds of long chunk data, so the beams are picked out by
    // type. They come in the order they were created, which makes beams[0] the one across the
    // barline.
    for (const auto& data : staff->GetLongChunkData())
        if (auto* beam = dynamic_cast<CBeamChunkData*>(data.get()))
            beams.push_back(beam);
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_EQ(beams[0]->GetStemCount(), 3);
    EXPECT_EQ(beams[0]->GetPieceCount(), 2);
    EXPECT_EQ(beams[0]->GetStartHeight(), across->GetStartHeight());
    EXPECT_EQ(beams[0]->GetEndHeight(), across->GetEndHeight());
    EXPECT_EQ(beams[1]->GetStemCount(), 2);
    EXPECT_EQ(beams[1]->GetPieceCount(), 1);
    for (const CStemChunk* stem : beams[0]->GetStems())
        EXPECT_EQ(stem->GetBeam(), beams[0]);
}

// A beam record that lists the stem ids, read into a fresh object.
std::unique_ptr<CBeamChunkData> ReadBeam(int32_t id, std::initializer_list<int32_t> stemIds)
{
    // The same field order as the record test checks: three 32-bit values, one byte, the stem
    // count, the stem ids, then the two heights. The beam is put on no staff, so the caller owns
    // it.
    std::vector<uint8_t> body;
    Put32(body, 0);
    Put32(body, 0);
    Put32(body, 0);
    body.push_back(0);
    Put16(body, static_cast<uint32_t>(stemIds.size()));
    for (const int32_t stemId : stemIds)
        Put32(body, static_cast<uint32_t>(stemId));
    Put32(body, CBeamChunkData::kNewHeight);
    Put32(body, CBeamChunkData::kNewHeight);
    auto beam = std::make_unique<CBeamChunkData>(id);
    CEnfReadStream stream(body, kNewestEnfVersion);
    beam->Read(stream);
    return beam;
}

TEST(BeamLinks, AStemThatTwoBeamsListStaysInTheOneItNames)
{
    // Both beams list stem 10, which names both: it joins the first it links.
    std::unique_ptr<CBeamChunkData> first = ReadBeam(1, {10});
    std::unique_ptr<CBeamChunkData> second = ReadBeam(2, {10});
    CStemChunk stem(10, kEighth, 0);
    stem.AddPendingLinkId(1);
    stem.AddPendingLinkId(2);
    // The second beam accepts the stem at this point, since each names the other. The stem then
    // links to the first beam and keeps it, so the second is left with a stem that belongs
    // elsewhere until FixUpAfterLoad drops it.
    second->Link(&stem); // the second beam links before the stem does
    stem.Link(first.get());
    stem.Link(second.get());
    first->Link(&stem);
    EXPECT_EQ(stem.GetBeam(), first.get());
    EXPECT_TRUE(first->HasStem(&stem));
    first->FixUpAfterLoad();
    second->FixUpAfterLoad();
    EXPECT_TRUE(first->HasStem(&stem));
    EXPECT_FALSE(second->HasStem(&stem));
    // Destroying a beam that gave up the stem must not touch the stem's link. Destroying the one
    // it belongs to must clear it, or the stem would point to a dead object.
    second.reset();
    EXPECT_EQ(stem.GetBeam(), first.get());
    first.reset();
    EXPECT_EQ(stem.GetBeam(), nullptr);
}

// Stored pitch words can be anything a damaged file holds: fitting and
// pasting work them out without overflowing.
class StemCopyMap : public ISpanMeasureMap {
public:
    // Pairs of a source stem and its copy. The map does not own the stems, so they have to outlive
    // it.
    StemCopyMap(std::vector<std::pair<const CStemChunk*, CStemChunk*>> stems) : m_stems(std::move(stems)) {}
    // This map knows stems only, so it has no measure to offer.
    CMeasure* MapMeasure(const CMeasure&, int32_t) const override { return nullptr; }
    CScoreObject* MapObject(int32_t sourceId) const override
    {
        // Looks for the source id and returns the paired copy, or null for an id outside the
        // pairs.
        for (const auto& [source, copy] : m_stems)
            if (source->GetId() == sourceId)
                return copy;
        return nullptr;
    }

private:
    std::vector<std::pair<const CStemChunk*, CStemChunk*>> m_stems;
};

TEST(BeamStoredValues, PitchWordsFarOutOfRangeClampTheLineInsteadOfOverflowing)
{
    // A step 2^24 above the source: its height shift is 2^32, which wraps to nothing in 32 bits.
    constexpr int kFarStep = 0x01008000;
    CSymbolFixture grid(2, 1);
    CMeasure* source = grid.Measure(0, 0);
    CMeasure* target = grid.Measure(0, 1);
    CStemChunk* first = PutStem(grid, source, 4000, kEighth, {0x8000});
    CStemChunk* last = PutStem(grid, source, 12000, kEighth, {0x8002});
    CBeamChunkData* beam = Beam(grid.Staff(0), {first, last});
    beam->FitToStems(nullptr);
    CStemChunk* firstCopy = PutStem(grid, target, 4000, kEighth, {kFarStep});
    // Both copies are the same 2^24 steps above their sources, so both ends of the line have to be
    // clamped, not just one.
    CStemChunk* lastCopy = PutStem(grid, target, 12000, kEighth, {kFarStep + 2});
    StemCopyMap map({{first, firstCopy}, {last, lastCopy}});
    beam->CopyToStaff(*grid.Staff(1), nullptr, map, 0);
    // The target staff had stems but no beam, so the first entry in its list is the copy.
    auto* copy = dynamic_cast<CBeamChunkData*>(grid.Staff(1)->GetLongChunkData().front().get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetStartHeight(), INT32_MAX);
    EXPECT_EQ(copy->GetEndHeight(), INT32_MAX);

    // Fitting to those heads keeps the line on its own staff.
    copy->FitToStems(nullptr);
    // INT32_MAX has all the bits of the mask set, so the clamped line is not in the own-staff
    // placement. Fitting has to put that placement back on both ends even though the heads are
    // still far out of range.
    EXPECT_EQ(static_cast<uint32_t>(copy->GetStartHeight()) & kPlacement, static_cast<uint32_t>(kOwnFine));
    EXPECT_EQ(static_cast<uint32_t>(copy->GetEndHeight()) & kPlacement, static_cast<uint32_t>(kOwnFine));
}

} // namespace

}  // namespace beam_test
