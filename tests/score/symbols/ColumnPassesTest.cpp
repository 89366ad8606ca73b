// The column's move limits, tool answers, display items and voice ranking,
// and the accidental pass that carries the key and the accidentals met so
// far through the columns of a staff.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "score/symbols/Clef.h"
#include "score/symbols/ColumnPasses.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

namespace {

class ColumnPasses : public ::testing::Test {
protected:
    // The pools outlive the chunks that hand their items back.
    CChunkItem::Pool handles;
    CChunkRect::Pool rects;
    // Declared after the pools because C++ destroys members in reverse order: the grid and its
    // chunks go first, while the pools still exist.
    CSymbolFixture grid{1, 1};
    CMeasure* measure = grid.Measure(0, 0);

    // The spacing a column keeps from its neighbours: a head width x 9/8 as a
    // share of the content width, plus a quarter of that.
    int32_t Spacing() const
    {
        // Positions are shares of 32768, the full content width. With a line spacing of 600 and a
        // width of 10000 this gives 600 * 9 / 8 = 675, then 675 * 32768 / 10000 = 2211, plus 2211
        // / 4 = 552, so 2763. The product is formed in 64 bits, and each division drops its
        // fraction, so the order of the operations matters for an exact match.
        const int32_t f = static_cast<int32_t>(int64_t{measure->GetLineSpacing()} * 9 / 8 * 32768
                                               / measure->GetContentWidth());
        return f + f / 4;
    }
};

// ---------------------------------------------------------------- move limits

struct ClampCase {
    const char* name;
    int32_t current;
    int32_t request;
    bool accepted;
    // The x to use, or kNeighbourLess / kNeighbourMore for the neighbour's x
    // less (plus) the spacing.
    int32_t use;
};

constexpr int32_t kPrevious = 4000;
constexpr int32_t kNext = 20000;
// Negative marks that no expected x uses; the spacing depends on the measure and is not known when
// the table is written.
constexpr int32_t kNeighbourLess = -100;
constexpr int32_t kNeighbourMore = -200;

TEST_F(ColumnPasses, ClampPositionKeepsTheSpacingAndNeverGoesBackwards)
{
    // The last two cases start inside the spacing, where the limit lies behind the column. From
    // 19990 the limit 20000 - spacing would turn a move to the right into one to the left, so the
    // column stays at 19990.
    const std::vector<ClampCase> cases = {
        {"free move right", 10000, 12000, true, 12000},
        {"free move left", 10000, 8000, true, 8000},
        {"stays put", 10000, 10000, true, 10000},
        {"right into the next column's spacing", 10000, kNext - 1, false, kNeighbourLess},
        {"right past the next column", 10000, kNext + 3000, false, kNeighbourLess},
        {"left into the previous column's spacing", 10000, kPrevious + 1, false, kNeighbourMore},
        {"already too close: right never moves back", kNext - 10, kNext - 5, false, kNext - 10},
        {"already too close: left never moves back", kPrevious + 10, kPrevious + 5, false,
         kPrevious + 10},
    };
    grid.AddColumn(measure, kPrevious);
    grid.AddColumn(measure, kNext);
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Added for one case and removed at its end, so the column has just the two fixed
        // neighbours.
        CVerticalEventChunk* column = grid.AddColumn(measure, c.current);
        int32_t use = -1;
        EXPECT_EQ(column->ClampPosition(c.request, use), c.accepted);
        const int32_t expected = c.use == kNeighbourLess   ? kNext - Spacing()
                                 : c.use == kNeighbourMore ? kPrevious + Spacing()
                                                           : c.use;
        EXPECT_EQ(use, expected);
        measure->RemoveChunk(column);
    }
}

TEST_F(ColumnPasses, NeighboursAtTheEndOfTheIntRangeStillKeepTheSpacing)
{
    // Stored positions: the spacing past the previous column lies beyond the int range.
    constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();
    // kHigh - 1 plus the spacing does not fit in 32 bits. A sum that wrapped to a negative limit
    // would let the request 5 through; here the move is refused and the column keeps kHigh.
    grid.AddColumn(measure, kHigh - 1);
    CVerticalEventChunk* column = grid.AddColumn(measure, kHigh);
    int32_t use = -1;
    EXPECT_FALSE(column->ClampPosition(5, use));
    EXPECT_EQ(use, kHigh);
}

TEST_F(ColumnPasses, XZeroBecomesOneAndIsRefused)
{
    CVerticalEventChunk* column = grid.AddColumn(measure, 5000);
    for (int32_t request : {0, -7}) {
        int32_t use = -1;
        // A refusal still hands back the nearest x to use. Zero and negative requests both give 1,
        // and the output pointer may be null when just the answer is wanted.
        EXPECT_FALSE(column->ClampMove(request, &use)) << request;
        EXPECT_EQ(use, 1) << request;
        EXPECT_FALSE(column->ClampMove(request, nullptr));
    }
    // The drag path asks the same question.
    int32_t corrected = 0;
    EXPECT_FALSE(column->AcceptsXPosition(0, corrected));
    EXPECT_EQ(corrected, 1);
}

TEST_F(ColumnPasses, AClefAtXZeroNeverLimitsAMove)
{
    InsertClefInMeasure(*measure, 0, grid.doc.NewObjectId());
    CVerticalEventChunk* column = grid.AddColumn(measure, 5000);
    int32_t use = -1;
    // The request 1 is far closer to the clef at 0 than the spacing, yet it is accepted.
    EXPECT_TRUE(column->ClampPosition(1, use));
    EXPECT_EQ(use, 1);
}

TEST_F(ColumnPasses, AClefInsideTheMeasureLimitsLikeAColumn)
{
    InsertClefInMeasure(*measure, 12000, grid.doc.NewObjectId());
    CVerticalEventChunk* column = grid.AddColumn(measure, 5000);
    int32_t use = -1;
    EXPECT_FALSE(column->ClampPosition(12000, use));
    EXPECT_EQ(use, 12000 - Spacing());
    // A second column on the clef's other side checks the limit from the right: 12001 is pushed
    // out to 12000 + spacing.
    CVerticalEventChunk* after = grid.AddColumn(measure, 20000);
    EXPECT_FALSE(after->ClampPosition(12001, use));
    EXPECT_EQ(use, 12000 + Spacing());
}

TEST_F(ColumnPasses, ADraggedColumnStopsAtItsNeighbour)
{
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    grid.AddColumn(measure, kNext);
    // ChangeBasePitch is also how a horizontal drag reaches a column: with this kind of drag the
    // pointer's x on the page becomes a position, and the same neighbour limit applies.
    CChunkDrag drag;
    drag.kind = CChunkDrag::kHorizontal;
    // A pointer far right of the next column.
    column->ChangeBasePitch(drag, measure->GetContentLeft() + measure->GetContentWidth() - 1, 0,
                            nullptr);
    EXPECT_EQ(column->GetXPosition(), kNext - Spacing());
}

TEST_F(ColumnPasses, ARecordedMoveUndoes)
{
    CVerticalEventChunk* first = grid.AddColumn(measure, 4000);
    grid.AddRest(first, 0, 4);
    CVerticalEventChunk* second = grid.AddColumn(measure, 16000);
    grid.AddRest(second, 0, 4);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    // 24000 lies past the neighbour at 16000. MoveUndoable does not apply the neighbour limit
    // itself, so a caller that wants it has to ask ClampMove or ClampPosition first.
    grid.Act([&](CEditTransaction* t) { EXPECT_TRUE(first->MoveUndoable(t, 24000)); });
    EXPECT_EQ(first->GetXPosition(), 24000);
    // The list stays in x order.
    EXPECT_EQ(measure->FindFirstChunk(CVerticalEventChunk::kTag), second);
    grid.History().Undo();
    EXPECT_EQ(first->GetXPosition(), 4000);
    EXPECT_EQ(CSymbolFixture::Image(*measure), before);
}

// ---------------------------------------------------------------- tools

TEST_F(ColumnPasses, ToolAnswers)
{
    CVerticalEventChunk* ordinary = grid.AddColumn(measure, 4000);
    CVerticalEventChunk* grace = grid.AddColumn(measure, 8000);
    grace->SetGrace(true);
    CVerticalEventChunk* full = grid.AddColumn(measure, 12000);
    // Four members fill the column's four slots, which leaves no room for another note or rest.
    for (int slot = 0; slot < 4; ++slot)
        grid.AddRest(full, slot, 4);

    struct ToolCase {
        const char* name;
        CVerticalEventChunk* column;
        // Bits of the question. In the cases below 0x10 goes with placing the tool, 0x2000 added
        // to it lets an otherwise refused tool through, and 0x1000 is accepted even by a full
        // column.
        uint32_t query;
        int32_t tool;
        uint32_t options;
        bool accepted;
    };
    // Options bit 0 refuses even query 0x1000, which is otherwise accepted. Notes run from 16400
    // for the breve to 16408 for 1/128, and the matching rest is 22 higher, as 16403 and 16425 for
    // the quarter. A grace column takes the eighth and thirty-second notes, 16404 and 16406, and
    // refuses the values next to that range, 16403 and 16407.
    const std::vector<ToolCase> cases = {
        {"options bit 0 refuses", ordinary, 0x10, 16526, 1, false},
        {"options bit 0 refuses a general query", ordinary, 0x1000, 0, 1, false},
        {"ritenuto on an ordinary column", ordinary, 0x10, 16526, 0, true},
        {"accelerando on a grace column", grace, 0x10, 16527, 0, true},
        {"decel. on a grace column", grace, 0x10, 16552, 0, true},
        {"lyric on an ordinary column", ordinary, 0x10, 16530, 0, true},
        {"lyric on a grace column", grace, 0x10, 16530, 0, false},
        {"breve note on an ordinary column", ordinary, 0x10, 16400, 0, true},
        {"1/128 note on an ordinary column", ordinary, 0x10, 16408, 0, true},
        {"breve rest on an ordinary column", ordinary, 0x10, 16422, 0, true},
        {"1/128 rest on an ordinary column", ordinary, 0x10, 16430, 0, true},
        {"eighth note on a grace column", grace, 0x10, 16404, 0, true},
        {"thirty-second note on a grace column", grace, 0x10, 16406, 0, true},
        {"quarter note on a grace column", grace, 0x10, 16403, 0, false},
        {"sixty-fourth note on a grace column", grace, 0x10, 16407, 0, false},
        {"eighth rest on a grace column", grace, 0x10, 16426, 0, false},
        {"note on a full column", full, 0x10, 16403, 0, false},
        {"rest on a full column", full, 0x10, 16425, 0, false},
        {"placing another tool", ordinary, 0x10, 16434, 0, false},
        {"placing another tool with 0x2000", ordinary, 0x10 | 0x2000, 16434, 0, true},
        {"query 0x1000", full, 0x1000, 16434, 0, true},
        {"query 0x40", ordinary, 0x40, 16403, 0, false},
    };
    for (const ToolCase& c : cases)
        EXPECT_EQ(c.column->AcceptsTool(nullptr, c.query, c.tool, c.options), c.accepted)
            << c.name;
}

TEST(ColumnTools, TheLyricToolIsRefusedOnAnOssiaStaff)
{
    CSymbolFixture grid(0, 0);
    // The grid starts without staves of its own, so Measure(0, 0) below belongs to this ossia
    // staff.
    grid.Manager().InsertStaff(grid.doc.NewObjectId(), CStaff::kOssiaAbove, 0);
    grid.Manager().InsertSystemAt(0, CGridFixture::kWidth);
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 4000);
    EXPECT_FALSE(column->AcceptsTool(nullptr, 0x10, 16530, 0));
    // The ritenuto tool is still accepted, so the refusal concerns the lyric tool and not the
    // column.
    EXPECT_TRUE(column->AcceptsTool(nullptr, 0x10, 16526, 0));
}

// ---------------------------------------------------------------- voice codes

TEST_F(ColumnPasses, VoiceCodesRankTheMembersByTheirLeftEdge)
{
    struct RankCase {
        const char* name;
        std::array<int32_t, 4> left; // -1: empty slot
        std::array<int, 4> codes;    // 0: empty slot
    };
    // A code is 10 plus the rank from the left: edges 300, 100 and 200 rank 2, 0 and 1 and give
    // 12, 10 and 11. An empty slot takes no rank, so the ranks have no gaps. In the last case the
    // edge 3 is as small as a rank and is still ranked like the others.
    const std::vector<RankCase> cases = {
        {"three members", {300, 100, 200, -1}, {12, 10, 11, 0}},
        {"ties go to the lower slot", {50, 50, -1, 20}, {11, 12, 0, 10}},
        {"gaps between slots", {-1, 900, -1, 400}, {0, 11, 0, 10}},
        {"an edge already a rank keeps it", {3, 70, -1, -1}, {10, 11, 0, 0}},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
        for (int slot = 0; slot < 4; ++slot) {
            if (c.left[static_cast<std::size_t>(slot)] < 0)
                continue;
            CRestChunk* rest = grid.AddRest(column, slot, 4);
            CPageRect rect;
            rect.pageIndex = 0;
            rect.left = c.left[static_cast<std::size_t>(slot)];
            rest->SetPageRect(rect);
        }
        column->RankVoicesByImage();
        for (int slot = 0; slot < 4; ++slot) {
            const CDurationChunk* member = column->GetVoiceChunk(slot);
            EXPECT_EQ(member ? member->GetVoiceCode() : 0, c.codes[static_cast<std::size_t>(slot)])
                << "slot " << slot;
        }
        measure->RemoveChunk(column);
    }
}

// ---------------------------------------------------------------- display items

// A damaged frame at the far right of the range keeps the head's handle in the middle.
TEST(NoteDisplayItems, TheHandleOfAFarFrameIsItsMiddle)
{
    CChunkItem::Pool pool;  // outlives the note, which gives its items back
    CNoteChunk note(1, 0x88004, 8);
    std::vector<int32_t> items;
    CChunkFrame frame;
    // The two edges add up to more than a 32-bit int holds, so the middle has to come from the
    // width: (1705320963 - 1705320278) / 2 = 342, and 1705320278 + 342 = 1705320620.
    frame.left = 1705320278;
    frame.right = 1705320963;
    note.CreateDisplayItems(pool, items, frame);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(pool[items[0]].X(), 1705320620);
}

TEST_F(ColumnPasses, TwoLinkedHandlesAtTheColumnsX)
{
    // 16384 is half of 32768, so the handles stand halfway across the frame: 1000 + (3000 - 1000)
    // / 2 = 2000.
    CVerticalEventChunk* column = grid.AddColumn(measure, 16384);
    CChunkItem::Pool& pool = handles;
    std::vector<int32_t> items;
    CChunkFrame frame;
    frame.left = 1000;
    frame.right = 3000;
    column->CreateDisplayItems(pool, items, frame);
    ASSERT_EQ(items.size(), 2U);
    const CChunkItem& upper = pool[items[0]];
    const CChunkItem& lower = pool[items[1]];
    EXPECT_EQ(upper.X(), 2000);
    EXPECT_EQ(lower.X(), 2000);
    EXPECT_EQ(upper.PositionWord(), 0x801200);
    EXPECT_EQ(lower.PositionWord(), 0x7FF600);
    EXPECT_EQ(upper.Kind(), 2);
    EXPECT_EQ(lower.Kind(), 2);
    EXPECT_EQ(upper.GetChunk(), column);
    // Partners both ways, through the link (the offset stays free).
    EXPECT_EQ(upper.GetLink(), items[1]);
    EXPECT_EQ(lower.GetLink(), items[0]);
    EXPECT_EQ(upper.Offset(), 0);
    EXPECT_EQ(column->GetGeometryItems().size(), 2U);
    // The pool grew by a thousand for the first item.
    EXPECT_EQ(pool.Capacity(), 1000);
}

TEST_F(ColumnPasses, MarkerItem)
{
    CVerticalEventChunk* column = grid.AddColumn(measure, 16384);
    CChunkRect::Pool& pool = rects;
    std::vector<int32_t> items;
    column->CreateMarkerItem(pool, 40, 160, items);
    ASSERT_EQ(items.size(), 1U);
    const CChunkRect& marker = pool[items[0]];
    // Half the content width for x 16384, then the offset 40 and 9/16 of 160, which is 90: the
    // marker stands 130 to the right of the column.
    const int32_t x =
        measure->GetContentLeft() + measure->GetContentWidth() / 2 + 40 + 160 * 9 / 16;
    EXPECT_EQ(marker.Left(), x);
    EXPECT_EQ(marker.Right(), x + 1);
    EXPECT_EQ(marker.TopWord(), 0x87FF500);
    EXPECT_EQ(marker.BottomWord(), 0x87FF000);
    EXPECT_EQ(marker.Flags(), 0x10U);
}

TEST_F(ColumnPasses, SpacingItemHoldsTheMembersAndHasAMinimumWidth)
{
    constexpr int32_t kUnit = 600;
    CVerticalEventChunk* column = grid.AddColumn(measure, 8192);
    CRestChunk* rest = grid.AddRest(column, 0, 4);
    const int32_t x0 = measure->GetContentLeft() + measure->GetContentWidth() / 4 + 100;
    // Taken from the rest itself, so the test follows the rest's own geometry and checks how the
    // column combines it.
    const CRestChunk::HitBox box = rest->ComputeHitBox(x0, kUnit);

    CChunkRect::Pool& pool = rects;
    std::vector<int32_t> items;
    column->CreateSpacingItem(pool, 100, kUnit, items, 0);
    // The rest's own item comes first (hit and drawn by the rest), then the column's.
    ASSERT_EQ(items.size(), 2U);
    const CChunkRect& own = pool[items.front()];
    EXPECT_EQ(own.GetChunk(), rest);
    EXPECT_EQ(own.Left(), box.left);
    EXPECT_EQ(own.Right(), box.right);
    EXPECT_EQ(own.TopWord(), box.top);
    EXPECT_EQ(own.BottomWord(), box.bottom);
    // The rest keeps the address of the item in the pool, so the two pointers are the same.
    EXPECT_EQ(rest->GetFirstDisplayItem(), &own);
    const CChunkRect& rect = pool[items.back()];
    // The column starts from a span of width one at x0, joins the rest's box to it and grows the
    // result by one on each side.
    EXPECT_EQ(rect.Left(), std::min(x0, box.left) - 1);
    const int32_t mergedLeft = std::min(x0, box.left);
    const int32_t mergedRight = std::max(x0 + 1, box.right);
    // The minimum width counts from the widened left edge: 600 * 9 / 8 = 675. Position words grow
    // upwards, so the top gains one and the bottom loses one.
    EXPECT_EQ(rect.Right(), std::max(mergedRight + 1, mergedLeft - 1 + kUnit * 9 / 8));
    EXPECT_EQ(rect.TopWord(), box.top + 1);
    EXPECT_EQ(rect.BottomWord(), box.bottom - 1);

    // A hidden member takes part only when hidden symbols are shown.
    rest->SetHidden(true);
    items.clear();
    column->CreateSpacingItem(pool, 100, kUnit, items, 0);
    // With the rest left out the column's own narrow span remains, so the minimum width decides
    // the right edge.
    const CChunkRect& empty = pool[items.back()];
    EXPECT_EQ(empty.Left(), x0 - 1);
    EXPECT_EQ(empty.Right(), x0 - 1 + kUnit * 9 / 8);
    items.clear();
    // Flag 0x08 shows hidden symbols, which brings the rest's box back into the union.
    column->CreateSpacingItem(pool, 100, kUnit, items, 0x08);
    EXPECT_EQ(pool[items.back()].TopWord(), box.top + 1);

    // A grace column is at least 9/16 of the unit wide.
    column->SetGrace(true);
    rest->SetHidden(true);
    items.clear();
    // 600 * 9 / 16 is 337 once the fraction is dropped.
    column->CreateSpacingItem(pool, 100, kUnit, items, 0);
    EXPECT_EQ(pool[items.back()].Right(), x0 - 1 + kUnit * 9 / 16);
}

// ---------------------------------------------------------------- accidental pass

struct SoundingCase {
    const char* name;
    int staff;  // 0 treble, 1 bass
    int column; // columns of a staff, left to right
    // Low part of the pitch word, counted from 0x8000; the test adds 0x80000 when it makes the
    // head.
    int32_t step;
    // Accidental code. In this table adding 4 marks a courtesy sign, 132 = 128 + 4 and 12 = 8 + 4,
    // which leaves the sounding pitch alone.
    int accidental;
    // Expected MIDI pitch with everything met so far: an accidental holds for its own step and
    // octave until another replaces it. After the natural on F5, F5 stays 77 while F4 keeps the
    // key's sharp and sounds 66.
    int pitch;
};

// Treble with two sharps (F, C); bass with three flats (B, E, A).
const std::vector<SoundingCase> kSoundingCases = {
    {"treble F5 takes the key's sharp", 0, 0, 0x8008, 0, 78},
    {"treble C5 takes the key's sharp", 0, 0, 0x8005, 0, 73},
    {"treble G4 with a courtesy sharp sounds plain", 0, 0, 0x8002, 132, 67},
    {"treble F5 with a natural", 0, 1, 0x8008, 8, 77},
    {"treble F4 keeps the key in its own octave", 0, 1, 0x8001, 0, 66},
    {"treble F5 after the natural", 0, 2, 0x8008, 0, 77},
    {"treble E4 with a flat", 0, 2, 0x8000, 32, 63},
    {"treble middle C with a double sharp", 0, 2, 0x7FFE, 192, 62},
    {"treble E4 after its flat", 0, 3, 0x8000, 0, 63},
    {"treble F5 with a sharp again", 0, 3, 0x8008, 128, 78},
    {"bass B2 takes the key's flat", 1, 0, 0x8002, 0, 46},
    {"bass E3 takes the key's flat", 1, 0, 0x8005, 0, 51},
    {"bass A2 with a sharp", 1, 0, 0x8001, 128, 46},
    {"bass D3 with a double flat", 1, 1, 0x8004, 48, 48},
    {"bass A2 after its sharp", 1, 1, 0x8001, 0, 46},
    {"bass A3 keeps the key's flat", 1, 1, 0x8008, 0, 56},
    {"bass G2 plain", 1, 2, 0x8000, 0, 43},
    {"bass D3 after its double flat", 1, 2, 0x8004, 0, 48},
    {"bass C3 with a courtesy natural keeps the state", 1, 2, 0x8003, 12, 48},
};

TEST(AccidentalPass, SoundingPitchesThroughKeysAndAccidentals)
{
    CSymbolFixture grid(2, 1);
    CMeasure* treble = grid.Measure(0, 0);
    CMeasure* bass = grid.Measure(0, 1);
    treble->SetStartClefKindUndoable(nullptr, kClefTreble);
    bass->SetStartClefKindUndoable(nullptr, kClefBass);
    treble->SetKeySignatureUndoable(nullptr, 2, kSharpKind, false);
    bass->SetKeySignatureUndoable(nullptr, 3, kFlatKind, false);

    std::map<std::pair<int, int>, CStemChunk*> stems;
    std::vector<CNoteChunk*> heads;
    for (const SoundingCase& c : kSoundingCases) {
        // A reference into the map, null the first time a staff and column pair is seen. Setting
        // it below fills the entry, so later heads of the same column join the same stem.
        CStemChunk*& stem = stems[{c.staff, c.column}];
        if (!stem) {
            CMeasure* measure = c.staff == 0 ? treble : bass;
            CVerticalEventChunk* column = grid.AddColumn(measure, 4000 + 6000 * c.column);
            auto owned = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), 4, 0);
            // Keeps a plain pointer before ownership moves to the column. AddMember works on a
            // pointer to the base type, hence the extra variable.
            stem = owned.get();
            std::unique_ptr<CDurationChunk> member = std::move(owned);
            ASSERT_TRUE(column->AddMember(member, -1));
        }
        auto head =
            std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), 0x80000 | c.step, c.accidental);
        heads.push_back(head.get());
        ASSERT_TRUE(stem->AddNote(head.release()));
    }
    // The pass runs after the last head is added, because it carries accidentals from column to
    // column and the pitches below depend on it.
    treble->UpdateClefAndKeyContext();
    bass->UpdateClefAndKeyContext();
    for (std::size_t i = 0; i < kSoundingCases.size(); ++i)
        EXPECT_EQ(heads[i]->GetMidiPitch(false), kSoundingCases[i].pitch) << kSoundingCases[i].name;
}

// Every key on treble and bass: each letter of one octave sounds as the key
// says, and the drawn accidentals name the letters of the key in their order.
TEST(AccidentalPass, EveryKeyOnTrebleAndBass)
{
    const std::string sharpOrder = "FCGDAEB";
    const std::string flatOrder = "BEADGCF";
    const std::string letters = "CDEFGAB";
    const std::array<int, 7> naturalSemitones = {0, 2, 4, 5, 7, 9, 11};
    struct Staff {
        const char* name;
        int clef;
        int32_t stepOfC;    // stored step of the octave's C
        // Index into letters: 2 is E and 4 is G.
        int bottomLetter;   // letter of the bottom line
        int pitchOfC;
    };
    const Staff staves[] = {{"treble", kClefTreble, 0x7FFE, 2, 60}, {"bass", kClefBass, 0x8003, 4, 48}};

    for (const int kind : {kSharpKind, kFlatKind}) {
        const std::string& order = kind == kSharpKind ? sharpOrder : flatOrder;
        for (int count = 0; count <= 7; ++count) {
            // The first letters of the order, as many as count says, are the altered ones: three
            // sharps give FCG.
            const std::string altered = order.substr(0, static_cast<std::size_t>(count));
            CSymbolFixture grid(2, 1);
            for (int s = 0; s < 2; ++s) {
                const Staff& staff = staves[s];
                SCOPED_TRACE(std::string(staff.name) + " " + std::to_string(count)
                             + (kind == kSharpKind ? " sharps" : " flats"));
                CMeasure* measure = grid.Measure(0, s);
                measure->SetStartClefKindUndoable(nullptr, staff.clef);
                measure->SetKeySignatureUndoable(nullptr, count, kind, false);
                CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
                auto owned = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), 4, 0);
                CStemChunk* stem = owned.get();
                std::unique_ptr<CDurationChunk> member = std::move(owned);
                ASSERT_TRUE(column->AddMember(member, -1));
                std::vector<CNoteChunk*> heads;
                // One stem carries a head on each of seven neighbouring steps, without
                // accidentals, so the key alone can alter them.
                for (int letter = 0; letter < 7; ++letter) {
                    auto head = std::make_unique<CNoteChunk>(grid.doc.NewObjectId(),
                                                             0x80000 | (staff.stepOfC + letter), 0);
                    heads.push_back(head.get());
                    ASSERT_TRUE(stem->AddNote(head.release()));
                }
                measure->UpdateClefAndKeyContext();

                for (int letter = 0; letter < 7; ++letter) {
                    const bool isAltered = altered.find(letters[letter]) != std::string::npos;
                    const int alteration = isAltered ? (kind == kSharpKind ? 1 : -1) : 0;
                    // For example B with one flat on the treble staff: 60 + 11 - 1 = 70.
                    EXPECT_EQ(heads[letter]->GetMidiPitch(false),
                              staff.pitchOfC + naturalSemitones[letter] + alteration)
                        << letters[letter];
                }

                // The key signature has to exist even when count is 0, where drawn and altered are
                // both empty.
                ASSERT_NE(measure->GetKeySignature(), nullptr);
                std::string drawn;
                for (int32_t position : measure->GetKeySignature()->ComputeGlyphs(staff.clef, true).accidentals) {
                    const int stepAboveBottom = (position & 0xFFFF) - 0x8000;
                    // A sign on treble step 0x8008 is 8 above the bottom line E: (8 + 2 + 7) % 7 =
                    // 3, which is F. Adding 7 keeps the remainder from going negative for a sign a
                    // little below the bottom line.
                    drawn += letters[static_cast<std::size_t>((stepAboveBottom + staff.bottomLetter + 7) % 7)];
                }
                EXPECT_EQ(drawn, altered);
            }
        }
    }
}

TEST(AccidentalPass, StatesBeforeAndAfterEachColumn)
{
    CSymbolFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    measure->SetKeySignatureUndoable(nullptr, 1, kFlatKind, false);
    CVerticalEventChunk* rests = grid.AddColumn(measure, 2000);
    grid.AddRest(rests, 0, 4);
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    auto owned = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), 4, 0);
    CStemChunk* stem = owned.get();
    std::unique_ptr<CDurationChunk> member = std::move(owned);
    ASSERT_TRUE(column->AddMember(member, -1));
    // B4 on the treble middle line, naturalised.
    stem->AddNote(std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), 0x88004, 8).release());
    measure->UpdateClefAndKeyContext();

    // One row per octave and one entry per letter from C to B, holding the alteration. One flat
    // puts -1 on B, index 6, in every octave.
    AccidentalState key{};
    for (auto& octave : key)
        octave[6] = -1;
    EXPECT_EQ(rests->GetStateBefore(), key);
    EXPECT_EQ(rests->GetStateAfter(), key);
    EXPECT_EQ(column->GetStateBefore(), key);
    AccidentalState after = key;
    // Diatonic index 41 is 5 * 7 + 6, so the natural on B4 clears row 5, letter 6, and the other
    // octaves stay flat.
    after[5][6] = 0;
    EXPECT_EQ(column->GetStateAfter(), after);
    EXPECT_EQ(stem->GetHeads()[0]->GetDiatonicCache(), 41);
}

TEST(AccidentalPass, APercussionClefTakesNoAccidentals)
{
    CSymbolFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    measure->SetStartClefKindUndoable(nullptr, kClefPercussion);
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    auto owned = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), 4, 0);
    CStemChunk* stem = owned.get();
    std::unique_ptr<CDurationChunk> member = std::move(owned);
    ASSERT_TRUE(column->AddMember(member, -1));
    ASSERT_TRUE(stem->AddNote(std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), 0x88004, 128)
                                  .release()));
    measure->UpdateClefAndKeyContext();
    // The head carries the sharp code 128, which a pitched clef would enter in the state; here the
    // state stays all zero.
    EXPECT_EQ(column->GetStateAfter(), AccidentalState{});
}

TEST(AccidentalPass, AStepBelowTheClefsRangeChangesNoEntry)
{
    CSymbolFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 8000);
    auto owned = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), 4, 0);
    CStemChunk* stem = owned.get();
    std::unique_ptr<CDurationChunk> member = std::move(owned);
    ASSERT_TRUE(column->AddMember(member, -1));
    // A stored step far below the staff: its diatonic index is negative.
    auto lowHead = std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), 0x80000 | 0x0010, 128);
    CNoteChunk* low = lowHead.get();
    ASSERT_TRUE(stem->AddNote(lowHead.release()));
    auto flatHead = std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), 0x88000, 32);
    CNoteChunk* flat = flatHead.get();
    ASSERT_TRUE(stem->AddNote(flatHead.release()));
    measure->UpdateClefAndKeyContext();

    // Step 0x0010 is 32752 steps below 0x8000. A negative index must not reach the state table, so
    // its sharp leaves no entry and the pitch is held at 0.
    EXPECT_LT(low->ComputeDiatonicIndex(), 0);
    EXPECT_EQ(low->GetMidiPitch(false), 0);
    AccidentalState expected{};
    // Step 0x8000 on the treble clef has index 37 = 5 * 7 + 2; the flat in the same chord is still
    // entered.
    expected[5][2] = -1; // E4 flat
    EXPECT_EQ(column->GetStateAfter(), expected);
    EXPECT_EQ(flat->GetMidiPitch(false), 63);
}

} // namespace
