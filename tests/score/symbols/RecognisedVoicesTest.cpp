// Voices of a recognised bar sorted by stem direction.

#include <gtest/gtest.h>

#include "NoteStemFixture.h"
#include "score/Measure.h"
#include "score/symbols/RecognisedVoices.h"

namespace recognised_voices_test {

namespace {

// The sign of the height carries the stem's direction, positive for up. Both have the same size,
// so direction is all that sets them apart.
constexpr int32_t kUp = 1792;
constexpr int32_t kDown = -1792;
constexpr int kHalf = 3;
constexpr int kQuarter = 4;

// Returns the stem so that it can be wrapped around AddStem in one line.
CStemChunk* Point(CStemChunk* stem, int32_t height)
{
    stem->SetHeight(height);
    return stem;
}

// An empty slot gives -1, which equals none of the expected pitches, so a voice missing from its
// slot fails the check.
int32_t TopStepIn(const CVerticalEventChunk& column, int slot)
{
    const CDurationChunk* member = column.GetVoiceChunk(slot);
    return member ? StepOf(member->GetTopPitch()) : -1;
}

} // namespace

// Upper voice: two halves, stems up. Lower voice: two quarters and a half,
// stems down, but its first stem read up beside the upper voice's first.
TEST(RecognisedVoices, TwoStemsTheSameWayInOneColumnGoByPitch)
{
    // The second round swaps the slots in the first column. The result must be the same, which
    // shows that pitch decides and not the slot a stem came in.
    for (const bool upperFirst : {true, false}) {
        CNoteStemFixture grid;
        CMeasure* measure = grid.Measure(0, 0);
        CVerticalEventChunk* first = grid.AddColumn(measure, 4000);
        Point(grid.AddStem(first, upperFirst ? 0 : 1, kHalf, {{Own(0x8008), 0}}), kUp);
        Point(grid.AddStem(first, upperFirst ? 1 : 0, kQuarter, {{Own(0x8002), 0}}), kUp);
        CVerticalEventChunk* second = grid.AddColumn(measure, 10000);
        // The lower voice's later stems start in slot 0 and must end in slot 1, as the direction
        // of their stems demands.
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
        // The two quarters in the lower voice must fill the upper voice's half, so the third
        // column starts twice as far from the first as the second does.
        EXPECT_EQ(third->GetTime() - first->GetTime(), 2 * (second->GetTime() - first->GetTime())) << upperFirst;
    }
}

}  // namespace recognised_voices_test
