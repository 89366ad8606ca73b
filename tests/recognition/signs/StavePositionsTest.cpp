// A stave cut's stray line: four of five lines evenly spaced put the fifth
// back where print has it; anything less clear is left as found.

#include <gtest/gtest.h>

#include <array>

#include "recognition/page/StaveTable.h"
#include "recognition/signs/StavePositions.h"

namespace {

TEST(StaveCutLines, AStrayLineOfFiveIsPutWhereTheOtherFourHaveIt) {
    struct Case {
        const char* what;
        std::array<int, 5> found;
        std::array<int, 5> want;
    };
    const Case cases[] = {
        {"even lines", {320, 334, 348, 362, 376}, {320, 334, 348, 362, 376}},
        {"a pixel of rounding", {320, 334, 349, 362, 376}, {320, 334, 349, 362, 376}},
        // A worn fourth line followed up into a head a sixth of a spacing.
        {"fourth line three pixels up", {320, 334, 348, 359, 376}, {320, 334, 348, 362, 376}},
        {"top line four pixels down", {104, 120, 140, 160, 180}, {100, 120, 140, 160, 180}},
        {"spacing on a turned page", {100, 121, 142, 163, 190}, {100, 121, 142, 163, 184}},
        // Less than a sixth of a spacing: left.
        {"two pixels off at 14", {320, 334, 348, 360, 376}, {320, 334, 348, 360, 376}},
        // Two lines off: no four agree, nothing is moved.
        {"two stray lines", {320, 331, 348, 359, 376}, {320, 331, 348, 359, 376}},
    };
    for (const Case& c : cases) {
        CStaveCut cut;
        cut.lineCount = 5;
        for (int k = 0; k < 5; ++k) cut.lineY[k] = c.found[size_t(k)];
        const bool moved = EvenOutStrayLine(cut);
        EXPECT_EQ(moved, c.found != c.want) << c.what;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(cut.lineY[k], c.want[size_t(k)]) << c.what << " line " << k;
    }
}

TEST(StaveCutLines, CutsOfOtherLineCountsAreLeft) {
    for (int lines : {4, 6}) {
        CStaveCut cut;
        cut.lineCount = lines;
        for (int k = 0; k < lines; ++k) cut.lineY[k] = 100 + 20 * k + (k == 2 ? 6 : 0);
        EXPECT_FALSE(EvenOutStrayLine(cut)) << lines;
        EXPECT_EQ(cut.lineY[2], 146) << lines;
    }
}

}  // namespace
