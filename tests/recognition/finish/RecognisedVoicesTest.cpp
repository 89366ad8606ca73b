// Voices of a recognised bar sorted by stem direction.

#include <gtest/gtest.h>

#include "score/symbols/NoteStemFixture.h"
#include "score/Measure.h"
#include "score/edit/TupletOperations.h"
#include "recognition/finish/RecognisedVoices.h"
#include "score/symbols/Tuplet.h"

namespace recognised_voices_test {

namespace {

constexpr int32_t kUp = 1792;
constexpr int32_t kDown = -1792;
constexpr int kHalf = 3;
constexpr int kQuarter = 4;
constexpr int kEighth = 5;
constexpr int kSixteenth = 6;
constexpr int32_t kQuarterTicks = 43008;
constexpr int32_t kHeadWidth = 27;

CStemChunk* Point(CStemChunk* stem, int32_t height)
{
    stem->SetHeight(height);
    return stem;
}

// A stem of one head drawn from x to x plus a head's width on the page.
CStemChunk* Drawn(CStemChunk* stem, int32_t left)
{
    CPageRect rect;
    rect.pageIndex = 0;
    rect.left = left;
    rect.right = left + kHeadWidth;
    stem->GetFirstNote()->SetPageRect(rect);
    return stem;
}

int32_t TopStepIn(const CVerticalEventChunk& column, int slot)
{
    const CDurationChunk* member = column.GetVoiceChunk(slot);
    return member ? StepOf(member->GetTopPitch()) : -1;
}

// The bar's last column: both voices end on notes of the value and dots
// given, drawn at x left when left is above 0; the bar's times computed.
CVerticalEventChunk* AddLastColumn(CNoteStemFixture& grid, CMeasure* measure, int code, int dots, int32_t left = 0)
{
    CVerticalEventChunk* last = grid.AddColumn(measure, 16000);
    CStemChunk* upper = Point(grid.AddStem(last, 0, code, {{Own(0x8008), 0}}, dots), kUp);
    CStemChunk* lower = Point(grid.AddStem(last, 1, code, {{Own(0x8001), 0}}, dots), kDown);
    if (left > 0) {
        Drawn(upper, left);
        Drawn(lower, left);
    }
    measure->RecomputeDurations(false);
    return last;
}

bool SplitColumns(CNoteStemFixture& grid, CMeasure& measure)
{
    bool split = false;
    grid.Act([&](CEditTransaction* transaction) { split = SplitStaggeredColumns(measure, transaction); });
    return split;
}

} // namespace

// Upper voice: two halves, stems up. Lower voice: two quarters and a half,
// stems down, but its first stem read up beside the upper voice's first.
TEST(RecognisedVoices, TwoStemsTheSameWayInOneColumnGoByPitch)
{
    for (const bool upperFirst : {true, false}) {
        CNoteStemFixture grid;
        CMeasure* measure = grid.Measure(0, 0);
        CVerticalEventChunk* first = grid.AddColumn(measure, 4000);
        Point(grid.AddStem(first, upperFirst ? 0 : 1, kHalf, {{Own(0x8008), 0}}), kUp);
        Point(grid.AddStem(first, upperFirst ? 1 : 0, kQuarter, {{Own(0x8002), 0}}), kUp);
        CVerticalEventChunk* second = grid.AddColumn(measure, 10000);
        Point(grid.AddStem(second, 0, kQuarter, {{Own(0x8001), 0}}), kDown);
        CVerticalEventChunk* third = grid.AddColumn(measure, 16000);
        Point(grid.AddStem(third, 0, kHalf, {{Own(0x8000), 0}}), kDown);
        Point(grid.AddStem(third, 1, kHalf, {{Own(0x8007), 0}}), kUp);
        measure->RecomputeDurations(false);

        EXPECT_TRUE(SeparateVoicesByStem(*measure, nullptr)) << upperFirst;
        EXPECT_EQ(TopStepIn(*first, 0), 0x8008) << upperFirst;
        EXPECT_EQ(TopStepIn(*first, 1), 0x8002) << upperFirst;
        EXPECT_EQ(TopStepIn(*second, 1), 0x8001) << upperFirst;
        EXPECT_EQ(TopStepIn(*third, 0), 0x8007) << upperFirst;
        EXPECT_EQ(TopStepIn(*third, 1), 0x8000) << upperFirst;
        EXPECT_EQ(third->GetTime() - first->GetTime(), 2 * (second->GetTime() - first->GetTime())) << upperFirst;
    }
}

// Upper voice: a dotted quarter, an eighth and a half; lower voice: two
// quarters and a half. The lower voice's second quarter and the upper
// voice's eighth were put in one column: where their heads stand apart the
// quarter sounds when its own voice reaches it, a beat into the bar.
TEST(RecognisedVoices, AColumnOfTwoVoicesWhoseHeadsStandApartIsSplitWhereOneVoiceWaits)
{
    struct Case {
        const char* name;
        int32_t lowerStep;   // the lower quarter's head
        int32_t lowerLeft;   // where it is drawn; the upper eighth's head at 226
        int lastCode;        // the value of both voices' last notes, and its dots
        int lastDots;
        bool split;
    };
    const Case cases[] = {
        {"apart", 0x8002, 199, kHalf, 0, true},
        // Heads a step from each other are set aside and sound together.
        {"a step apart", 0x8008, 199, kHalf, 0, false},
        // Heads one above the other stand in one column.
        {"one above the other", 0x8002, 226, kHalf, 0, false},
        // Dotted quarters last: the bar fits as it is and would fall short.
        {"the bar fits as it is", 0x8002, 199, kQuarter, 1, false},
    };
    for (const Case& c : cases) {
        CNoteStemFixture grid;
        CMeasure* measure = grid.Measure(0, 0);
        CVerticalEventChunk* first = grid.AddColumn(measure, 2000);
        Drawn(Point(grid.AddStem(first, 0, kQuarter, {{Own(0x8008), 0}}, 1), kUp), 100);
        Drawn(Point(grid.AddStem(first, 1, kQuarter, {{Own(0x8002), 0}}), kDown), 100);
        CVerticalEventChunk* shared = grid.AddColumn(measure, 9000);
        Drawn(Point(grid.AddStem(shared, 0, kEighth, {{Own(0x8009), 0}}), kUp), 226);
        CStemChunk* lower = Drawn(Point(grid.AddStem(shared, 1, kQuarter, {{Own(c.lowerStep), 0}}), kDown), c.lowerLeft);
        CVerticalEventChunk* last = AddLastColumn(grid, measure, c.lastCode, c.lastDots, 300);
        ASSERT_EQ(shared->GetTime(), 3 * kQuarterTicks / 2) << c.name;
        const size_t columns = measure->GetVerticalEvents().size();
        EXPECT_EQ(SplitColumns(grid, *measure), c.split) << c.name;
        if (!c.split) {
            EXPECT_EQ(lower->GetVerticalEvent(), shared) << c.name;
            EXPECT_EQ(lower->GetVoiceSlot(), 1) << c.name;
            EXPECT_EQ(measure->GetVerticalEvents().size(), columns) << c.name;
            EXPECT_EQ(shared->GetTime(), 3 * kQuarterTicks / 2) << c.name;
            continue;
        }
        ASSERT_NE(lower->GetVerticalEvent(), shared) << c.name;
        EXPECT_EQ(lower->GetVoiceSlot(), 1) << c.name;
        EXPECT_EQ(lower->GetVerticalEvent()->GetTime(), kQuarterTicks) << c.name;
        EXPECT_EQ(shared->GetTime(), 3 * kQuarterTicks / 2) << c.name;
        EXPECT_EQ(last->GetTime(), 2 * kQuarterTicks) << c.name;
        EXPECT_EQ(measure->GetDuration(), 4 * kQuarterTicks) << c.name;
    }
}

// Upper voice: a quarter, a quarter and a half; lower voice: a dotted
// quarter, an eighth and a half. The upper voice's second quarter and the
// lower voice's eighth, one of them a rest, were put in one column: a rest
// stands where its own voice reaches it, so the member whose voice ends first
// sounds before the column (a tuplet's member over the other voice's rest,
// the other voice's rest under a tuplet's member), when the bar then fits better.
TEST(RecognisedVoices, ARestAndTheOtherVoicesNoteInOneColumnEachSoundWhenTheirVoiceReachesThem)
{
    struct Case {
        const char* name;
        bool restFirst;  // the upper quarter a rest and the lower eighth a note, or the other way round
        int lastCode;    // the value of both voices' last notes, and its dots
        int lastDots;
        bool split;
    };
    const Case cases[] = {
        {"a rest whose voice ends first", true, kHalf, 0, true},
        {"a note whose voice ends first, over a rest", false, kHalf, 0, true},
        // Dotted quarters last: the bar fits as it is and would fall short.
        {"the bar fits as it is", true, kQuarter, 1, false},
    };
    for (const Case& c : cases) {
        CNoteStemFixture grid;
        CMeasure* measure = grid.Measure(0, 0);
        CVerticalEventChunk* first = grid.AddColumn(measure, 2000);
        Point(grid.AddStem(first, 0, kQuarter, {{Own(0x8008), 0}}), kUp);
        Point(grid.AddStem(first, 1, kQuarter, {{Own(0x8002), 0}}, 1), kDown);
        CVerticalEventChunk* shared = grid.AddColumn(measure, 9000);
        CDurationChunk* early = nullptr;
        if (c.restFirst) {
            early = grid.AddRest(shared, 0, kQuarter);
            Point(grid.AddStem(shared, 1, kEighth, {{Own(0x8001), 0}}), kDown);
        } else {
            early = Point(grid.AddStem(shared, 0, kQuarter, {{Own(0x8009), 0}}), kUp);
            grid.AddRest(shared, 1, kEighth);
        }
        ASSERT_NE(early, nullptr) << c.name;
        CVerticalEventChunk* last = AddLastColumn(grid, measure, c.lastCode, c.lastDots);
        ASSERT_EQ(shared->GetTime(), 3 * kQuarterTicks / 2) << c.name;
        const size_t columns = measure->GetVerticalEvents().size();
        EXPECT_EQ(SplitColumns(grid, *measure), c.split) << c.name;
        if (!c.split) {
            EXPECT_EQ(early->GetVerticalEvent(), shared) << c.name;
            EXPECT_EQ(measure->GetVerticalEvents().size(), columns) << c.name;
            continue;
        }
        EXPECT_NE(early->GetVerticalEvent(), shared) << c.name;
        if (early->GetVerticalEvent() == shared)
            continue;
        EXPECT_EQ(early->GetVoiceSlot(), 0) << c.name;
        EXPECT_EQ(early->GetVerticalEvent()->GetTime(), kQuarterTicks) << c.name;
        EXPECT_EQ(shared->GetTime(), 3 * kQuarterTicks / 2) << c.name;
        EXPECT_EQ(last->GetTime(), 2 * kQuarterTicks) << c.name;
        EXPECT_EQ(measure->GetDuration(), 4 * kQuarterTicks) << c.name;
    }

    // Two quintuplets of sixteenths end six ticks short of the other voice's
    // half (their units rounded): no note stands apart there, though the bar,
    // a quarter too long in the upper voice alone, would fit six ticks better.
    CNoteStemFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    std::vector<CVerticalEventChunk*> columns;
    for (int i = 0; i < 10; ++i) {
        columns.push_back(grid.AddColumn(measure, 2000 + 600 * i));
        Point(grid.AddStem(columns.back(), 0, kSixteenth, {{Own(0x8008), 0}}), kUp);
    }
    Point(grid.AddStem(columns[0], 1, kHalf, {{Own(0x8001), 0}}), kDown);
    for (int first : {0, 5}) {
        CTupletChunkData* tuplet = CreateTupletUndoable(nullptr, measure, 1999 + 600 * first, measure, 2001 + 600 * (first + 4));
        ASSERT_NE(tuplet, nullptr);
        tuplet->SetRatioFromCount(5);
        tuplet->SetVoice(0);
    }
    grid.Staff(0)->UpdateLongChunkData();
    CVerticalEventChunk* shared = grid.AddColumn(measure, 9000);
    CStemChunk* half = Point(grid.AddStem(shared, 0, kHalf, {{Own(0x8008), 0}}), kUp);
    grid.AddRest(shared, 1, kHalf);
    Point(grid.AddStem(grid.AddColumn(measure, 12000), 0, kQuarter, {{Own(0x8008), 0}}), kUp);
    measure->RecomputeDurations(false);
    ASSERT_EQ(shared->GetTime(), 2 * kQuarterTicks);
    ASSERT_LT(columns[9]->GetTime() + columns[9]->GetVoiceLength(0, true), 2 * kQuarterTicks - 4);
    EXPECT_FALSE(SplitColumns(grid, *measure));
    EXPECT_EQ(half->GetVerticalEvent(), shared);
}

}  // namespace recognised_voices_test
