// The stem's head arrangement in two head columns, its widths, head sharing,
// its handle and its hit rectangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/StemFixture.h"

namespace {

// A pitch word carries the staff in its high bits and the position on that staff in its low
// sixteen. Positions count in steps, so kOwn | 0x8002 and kOwn | 0x8003 are a second apart.
constexpr int32_t kOwn = 0x80000;
constexpr int32_t kBelow = 0x10000;
constexpr int kL = CStemChunk::kLeftColumn;
constexpr int kR = CStemChunk::kRightColumn;
// Head sharing hangs on this document preference. The sharing tests set it themselves first, so
// they do not rely on its initial value.
constexpr uint32_t kShareHeads = 8225;

class StemLayout : public ::testing::Test, protected CStemFixture {
protected:
    // Follows the order of GetHeads, lowest pitch word first, so a whole chord can be compared
    // with one list of columns.
    static std::vector<int> Sides(const CStemChunk& stem)
    {
        std::vector<int> sides;
        for (const auto& head : stem.GetHeads())
            sides.push_back(head->GetColumnSide());
        return sides;
    }

    void SetSharing(bool on) { grid.doc.SetPrefBool(kShareHeads, on); }
};

// ---------------------------------------------------------------- arrangement

TEST_F(StemLayout, HeadArrangement)
{
    // The cases follow one rule. An up stem keeps its heads left, counted from the lowest; a down
    // stem keeps them right, counted from the highest. A head within one step of the previous head
    // on the same staff takes the other column, and the next one returns. Three seconds thus give
    // left, right, left on an up stem. In the unison on a down stem the upper head stays right and
    // the other goes left, which reads left, right from the lowest.
    struct ArrangeCase {
        const char* name;
        std::vector<int32_t> words; // lowest first
        bool down;
        std::vector<int> sides;     // lowest first
        bool second;
    };
    const std::vector<ArrangeCase> cases = {
        {"seconds on an up stem", {kOwn | 0x8000, kOwn | 0x8001, kOwn | 0x8002}, false,
         {kL, kR, kL}, true},
        {"seconds on a down stem", {kOwn | 0x8000, kOwn | 0x8001, kOwn | 0x8002}, true,
         {kR, kL, kR}, true},
        {"a unison on an up stem", {kOwn | 0x8004, kOwn | 0x8004}, false, {kL, kR}, true},
        {"a unison on a down stem", {kOwn | 0x8004, kOwn | 0x8004}, true, {kL, kR}, true},
        {"thirds on an up stem", {kOwn | 0x8000, kOwn | 0x8002, kOwn | 0x8004, kOwn | 0x8006},
         false, {kL, kL, kL, kL}, false},
        {"thirds on a down stem", {kOwn | 0x8000, kOwn | 0x8002, kOwn | 0x8004, kOwn | 0x8006},
         true, {kR, kR, kR, kR}, false},
        {"four seconds on an up stem", {kOwn | 0x8000, kOwn | 0x8001, kOwn | 0x8002, kOwn | 0x8003},
         false, {kL, kR, kL, kR}, true},
        {"a second above a third", {kOwn | 0x8000, kOwn | 0x8002, kOwn | 0x8003}, false,
         {kL, kL, kR}, true},
        {"a head on the staff below never pairs", {kBelow | 0x8008, kOwn | 0x8000}, false,
         {kL, kL}, false},
    };
    // Each case gets a column of its own, 1000 further on, so no two stems meet in one column.
    int32_t x = 1000;
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStemChunk* stem = AddStem(x, 4, 0, c.words, c.down ? -1792 : 1792);
        x += 1000;
        // The expected sides hold for one direction only, so a wrong direction ends the test here.
        ASSERT_EQ(stem->IsStemDown(), c.down);
        EXPECT_EQ(Sides(*stem), c.sides);
        EXPECT_EQ(stem->HasSecondInterval(), c.second);
    }
}

TEST_F(StemLayout, BrevesAndWholeNotesArrangeAsDownStems)
{
    CStemChunk* whole = AddStem(1000, 2, 0, {kOwn | 0x8003, kOwn | 0x8004}, 1792);
    EXPECT_EQ(Sides(*whole), (std::vector<int>{kL, kR}));
}

TEST_F(StemLayout, ColumnExtentsPerStaff)
{
    // The head on the staff below sorts first and stays left. On the own staff 0x7FFE starts left,
    // 0x7FFF is a second above it and goes right, and 0x8006 is left again.
    CStemChunk* stem =
        AddStem(1000, 4, 0, {kBelow | 0x8007, kOwn | 0x7FFE, kOwn | 0x7FFF, kOwn | 0x8006});
    // The extents hold positions without the staff code, because the staff is already given by the
    // second index.
    const CStemChunk::HeadColumnExtents& columns = stem->GetHeadColumns();
    // Index 0 the staff above, 1 the own staff, 2 the staff below.
    EXPECT_EQ(columns.highest[kL][1], 0x8006);
    EXPECT_EQ(columns.lowest[kL][1], 0x7FFE);
    EXPECT_EQ(columns.highest[kR][1], 0x7FFF);
    EXPECT_EQ(columns.lowest[kR][1], 0x7FFF);
    EXPECT_EQ(columns.highest[kL][2], 0x8007);
    EXPECT_EQ(columns.lowest[kL][2], 0x8007);
    // A column with no heads on a staff keeps these two marker values, so they must be ruled out
    // before an extent is used as a position.
    EXPECT_EQ(columns.highest[kL][0], CStemChunk::kNoHighest);
    EXPECT_EQ(columns.lowest[kR][0], CStemChunk::kNoLowest);
    EXPECT_TRUE(stem->HasLeftColumnHeads());
    EXPECT_TRUE(stem->HasRightColumnHeads());

    // Re-arranged after the head moved: the second is gone.
    stem->GetHeads()[1]->SetPitchWord(kOwn | 0x7FFC, true);
    // The head went from 0x7FFE to 0x7FFC, now three steps below 0x7FFF. Sorting comes before
    // arranging because seconds are found between neighbours in pitch order.
    stem->SortHeads();
    stem->ArrangeNoteHeads();
    EXPECT_FALSE(stem->HasRightColumnHeads());
    EXPECT_FALSE(stem->HasSecondInterval());
}

// ---------------------------------------------------------------- widths

TEST_F(StemLayout, Widths)
{
    // Widths count in quarters of a head: 4 for the normal column, 4 more for a second column or
    // for the flag of an up stem, plus the offset. Flag and second column use the same room on the
    // right, so the sixteenth with a second and an offset of 1 gives 4 + 4 + 1 = 9.
    struct WidthCase {
        const char* name;
        int code;
        std::vector<int32_t> words;
        int32_t height;
        int offset;
        int width;
    };
    const std::vector<WidthCase> cases = {
        {"an unbeamed eighth, normal column only", 5, {kOwn | 0x8002}, 1792, 0, 8},
        {"the same with an offset", 5, {kOwn | 0x8002}, 1792, 3, 11},
        {"an unbeamed eighth pointing down", 5, {kOwn | 0x8002}, -1792, 0, 4},
        {"a quarter", 4, {kOwn | 0x8002}, 1792, 0, 4},
        {"a quarter with a second", 4, {kOwn | 0x8002, kOwn | 0x8003}, 1792, 0, 8},
        {"a sixteenth with a second", 6, {kOwn | 0x8002, kOwn | 0x8003}, 1792, 1, 9},
    };
    int32_t x = 1000;
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStemChunk* stem = AddStem(x, c.code, 0, c.words, c.height);
        x += 1000;
        // Set after AddStem has arranged the heads: the width takes in the offset without a new
        // arrangement.
        stem->SetHorizontalOffset(c.offset);
        EXPECT_EQ(stem->GetWidth(), c.width);
    }
}

TEST_F(StemLayout, AccidentalSpaceIsTheWidestSignLessItsOffset)
{
    CStemChunk* stem = AddStem(1000, 4, 0, {});
    EXPECT_EQ(stem->GetAccidentalSpace(), 0);
    CNoteChunk* sharp = AddHead(stem, kOwn | 0x8001, 128);
    CNoteChunk* flat = AddHead(stem, kOwn | 0x8004, 32);
    AddHead(stem, kOwn | 0x8006, 0);
    // Each sign needs its width less its offset, and the largest need counts, not the sum. The
    // first sign is 4 wide and needs 4 + 4 = 8, against 3 for the second. At offset 2 the first
    // needs only 2, so the second decides with 3.
    sharp->SetAccidentalOffset(-4);
    flat->SetAccidentalOffset(0);
    EXPECT_EQ(stem->GetAccidentalSpace(), 8);
    sharp->SetAccidentalOffset(2);
    EXPECT_EQ(stem->GetAccidentalSpace(), 3);
}

TEST_F(StemLayout, DrawXAddsTheLeftColumnAndTheOffset)
{
    constexpr int32_t kUnit = 800;
    CStemChunk* stem = AddStem(16384, 4, 0, {kOwn | 0x8002});
    // Column positions divide the measure into 32768 parts, so 16384 is the middle of its content.
    const int32_t columnX = measure->GetContentLeft() + measure->GetContentWidth() / 2;
    EXPECT_EQ(stem->GetHeadWidth(kUnit), 900);
    EXPECT_EQ(stem->GetDrawX(kUnit), columnX + 900);
    stem->SetHorizontalOffset(3);
    // The offset counts quarters of the head width: 900 * 3 / 4 = 675, on top of the 900 for the
    // left column.
    EXPECT_EQ(stem->GetDrawX(kUnit), columnX + 900 + 900 * 3 / 4);
    stem->SetHeight(-1792);
    // Arranging again after the turn puts the head in the right column, so the 900 for the left
    // one drops out.
    stem->ArrangeNoteHeads();
    EXPECT_EQ(stem->GetDrawX(kUnit), columnX + 900 * 3 / 4);
}

// ---------------------------------------------------------------- head sharing

TEST_F(StemLayout, HeadSharing)
{
    // Two stems can use one head if their dots agree and the head looks the same for both: two
    // halves, or a quarter and an eighth, but not a half and a quarter. Whole notes share nothing.
    struct ShareCase {
        const char* name;
        int codeA, dotsA, codeB, dotsB;
        bool shared;
    };
    const std::vector<ShareCase> cases = {
        {"two quarters", 4, 0, 4, 0, true},
        {"two dotted quarters", 4, 1, 4, 1, true},
        {"a half and a quarter", 3, 0, 4, 0, false},
        {"two halves", 3, 0, 3, 0, true},
        {"a quarter and an eighth", 4, 0, 5, 0, true},
        {"a dotted and a plain quarter", 4, 1, 4, 0, false},
        {"two whole notes", 2, 0, 2, 0, false},
    };
    SetSharing(true);
    int32_t x = 1000;
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVerticalEventChunk* column = grid.AddColumn(measure, x);
        x += 1000;
        // With a column given, AddStem ignores its x. The two heights are opposite because chords
        // pointing the same way cannot share.
        CStemChunk* up = AddStem(0, c.codeA, c.dotsA, {kOwn | 0x8004}, 1792, column);
        CStemChunk* down = AddStem(0, c.codeB, c.dotsB, {kOwn | 0x8004}, -1792, column);
        const CNoteChunk& a = *up->GetHeads()[0];
        const CNoteChunk& b = *down->GetHeads()[0];
        EXPECT_EQ(up->CanShareHead(a, b), c.shared);
        // The chord check is only put to stems that draw a line, which codes up to 2 do not.
        if (c.codeA > 2 && c.codeB > 2) {
            EXPECT_EQ(up->CanShareHeadsWith(*down), c.shared);
        }
    }
}

TEST_F(StemLayout, NothingIsSharedWhilePreference8225IsOff)
{
    SetSharing(false);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    CStemChunk* up = AddStem(0, 4, 0, {kOwn | 0x8004}, 1792, column);
    CStemChunk* down = AddStem(0, 4, 0, {kOwn | 0x8004}, -1792, column);
    EXPECT_FALSE(up->CanShareHead(*up->GetHeads()[0], *down->GetHeads()[0]));
    EXPECT_FALSE(up->CanShareHeadsWith(*down));
    // The stems stay untouched, so the answer follows the preference as it stands at the call.
    SetSharing(true);
    EXPECT_TRUE(up->CanShareHeadsWith(*down));
}

TEST_F(StemLayout, StemsThatCannotShareHeads)
{
    SetSharing(true);
    CVerticalEventChunk* column = grid.AddColumn(measure, 4000);
    CStemChunk* up = AddStem(0, 4, 0, {kOwn | 0x8004, kOwn | 0x8006}, 1792, column);
    CStemChunk* alsoUp = AddStem(0, 4, 0, {kOwn | 0x8004}, 1792, column);
    // Pointing the same way.
    EXPECT_FALSE(up->CanShareHeadsWith(*alsoUp));
    // Wholly above the other chord.
    CStemChunk* high = AddStem(0, 4, 0, {kOwn | 0x8007, kOwn | 0x8009}, -1792, column);
    // The up chord ends at 0x8006 and this one starts at 0x8007, so their ranges do not meet,
    // whichever stem is asked.
    EXPECT_FALSE(up->CanShareHeadsWith(*high));
    EXPECT_FALSE(high->CanShareHeadsWith(*up));
    // Overlapping chords pair from the lowest upwards: (4, 4) and (6, 8).
    CStemChunk* down = AddStem(0, 4, 0, {kOwn | 0x8004, kOwn | 0x8008}, -1792, column);
    // The upper pair differs in pitch, which does not keep the chords from sharing the head at
    // 0x8004.
    EXPECT_TRUE(up->CanShareHeadsWith(*down));
}

// ---------------------------------------------------------------- items

TEST_F(StemLayout, StemEndHandleOnlyForUnbeamedStemsWithALine)
{
    CChunkFrame frame;
    frame.left = 1000;
    frame.right = 9000;
    // The fixture's pool is used, not a local one, because the stems live on in the grid after the
    // test body and hand their items back later.
    CChunkItem::Pool& pool = handles;
    std::vector<int32_t> items;
    CStemChunk* whole = AddStem(16384, 2, 0, {kOwn | 0x8002});
    whole->CreateDisplayItems(pool, items, frame);
    EXPECT_TRUE(items.empty());

    CStemChunk* quarter = AddStem(8192, 4, 0, {kOwn | 0x8002});
    quarter->CreateDisplayItems(pool, items, frame);
    ASSERT_EQ(items.size(), 1U);
    const CChunkItem& handle = pool[items[0]];
    // 8192 of 32768 parts is a quarter of the frame's 8000 units, so the handle stands at 3000.
    EXPECT_EQ(handle.X(), 1000 + 8000 / 4);
    EXPECT_EQ(handle.PositionWord(), quarter->GetStemTip());
    EXPECT_EQ(handle.Kind(), 1);
    EXPECT_EQ(handle.HandleCode(), CChunkDrag::kStemEnd);
}

TEST_F(StemLayout, HitRectanglesOfTheChordAndItsMarkLayers)
{
    constexpr int32_t kUnit = 800;
    CStemChunk* stem = AddStem(16384, 5, 0, {kOwn | 0x8002});
    // A negative value puts the fermata above the chord, which calls for the layer with flags 512.
    stem->SetFermata(-1);
    CChunkRect::Pool& pool = rects;
    const int32_t column = pool.Take();
    pool[column].SetEmpty(nullptr, 100000, 100001, 100000);
    std::vector<int32_t> list;
    stem->AddHitRects(pool, pool[column], kUnit, 10, list);

    const int32_t x = stem->GetDrawX(kUnit) + 10;
    const CChunkRect* chord = nullptr;
    const CChunkRect* above = nullptr;
    for (int32_t index : list) {
        // The wanted rectangles are picked by owner, flags and top, not by their place in the
        // list.
        if (pool[index].GetChunk() != stem)
            continue;
        if (pool[index].Flags() == 512)
            above = &pool[index];
        else if (pool[index].Flags() == 0 && pool[index].TopWord() == stem->GetTop())
            chord = &pool[index];
    }
    ASSERT_NE(chord, nullptr);
    ASSERT_NE(above, nullptr);
    // Left-column head, and room for the flag on the right.
    EXPECT_EQ(chord->Left(), x - 900);
    EXPECT_EQ(chord->Right(), x + 900);
    EXPECT_EQ(chord->BottomWord(), stem->GetBottom());
    // The layer begins 512 above the chord, two steps of 256, and is 1024 high.
    EXPECT_EQ(above->TopWord(), stem->GetTop() + 1536);
    EXPECT_EQ(above->BottomWord(), stem->GetTop() + 512);
    // The column's rectangle now holds the chord.
    EXPECT_EQ(pool[column].Left(), x - 900);
    // The column's top is the chord's own, not the 1536 higher edge of the marks: a mark layer
    // does not enlarge the column.
    EXPECT_EQ(pool[column].TopWord(), stem->GetTop());
    EXPECT_EQ(pool[column].BottomWord(), stem->GetBottom());
}

TEST_F(StemLayout, MarkLayersOfAHeadAtTheTopOfTheRangeStayInside)
{
    // A stored pitch word whose position lies 255 below the largest int: the
    // layer above starts 1536 higher, which only a kept-in-range sum can hold.
    CStemChunk* stem = AddStem(16384, 4, 0, {0x7FFFFF}, 0);
    // This is a copy, so the change reaches the stem only through SetArticulations.
    CStemArticulations marks = stem->GetArticulations();
    marks.SetSigned(CStemArticulations::kStaccato, -1);
    stem->SetArticulations(marks);
    // 0x7FFFFF * 256 is 0x7FFFFF00, and a height of 0 adds nothing to it.
    ASSERT_EQ(stem->GetTop(), std::numeric_limits<int32_t>::max() - 255);
    const int32_t column = rects.Take();
    rects[column].Set(nullptr, 100000, 0x1000000, 100001, 0x20FFFF00, 100000);
    std::vector<int32_t> list;
    stem->AddHitRects(rects, rects[column], 800, 0, list);
    const auto above = std::find_if(list.begin(), list.end(),
                                    [&](int32_t index) { return rects[index].Flags() == 512; });
    ASSERT_NE(above, list.end());
    EXPECT_EQ(rects[*above].TopWord(), std::numeric_limits<int32_t>::max());
    // Even the lower edge, 512 up, passes the limit by 257, so both edges stop at the largest int.
    EXPECT_EQ(rects[*above].BottomWord(), std::numeric_limits<int32_t>::max());
}

} // namespace
