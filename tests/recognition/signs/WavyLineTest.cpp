#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "recognition/page/SyntheticPage.h"

namespace {

// A zig-zag stroke of the given width swinging by amplitude with a period.
void DrawWavy(SyntheticPage& s, int centre, int top, int bottom, int amplitude, int period, int stroke) {
    for (int y = top; y < bottom; ++y) {
        int phase = (y - top) % period;
        int offset = phase < period / 2 ? phase * 2 * amplitude / (period / 2) - amplitude
                                        : amplitude - (phase - period / 2) * 2 * amplitude / (period / 2);
        s.Fill(centre + offset - stroke / 2, y, centre + offset + stroke - stroke / 2, y + 1);
    }
}

// A stroke whose edges a scan left ragged: each row's left and right edge
// moved by -1, 0 or 1 on its own, around a centre that swings by amplitude
// (0: a straight line).
void DrawRagged(SyntheticPage& s, int centre, int top, int bottom, int amplitude, int period, int stroke,
                uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-1, 1);
    for (int y = top; y < bottom; ++y) {
        const int phase = (y - top) % period;
        const int offset = amplitude == 0 ? 0
                           : phase < period / 2
                               ? phase * 2 * amplitude / (period / 2) - amplitude
                               : amplitude - (phase - period / 2) * 2 * amplitude / (period / 2);
        const int left = centre + offset - stroke / 2 + jitter(random);
        const int right = centre + offset + stroke - stroke / 2 + jitter(random);
        s.Fill(left, y, right, y + 1);
    }
}

}  // namespace

TEST(WavyLine, HeightOfTwiceTheWidthPassesTheFirstTestOnePixelLessFails) {
    SyntheticPage s(200, 400);
    DrawWavy(s, 100, 50, 350, 3, 24, 6);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    std::vector<int16_t> buffer;
    int step = -1;
    IntRect box{80, 100, 120, 180};  // 40 wide, 80 high
    page.IsWavyLine(box, buffer, 1000, 60, &step);
    EXPECT_NE(step, 1);
    box = {80, 100, 120, 179};
    EXPECT_FALSE(page.IsWavyLine(box, buffer, 1000, 60, &step));
    EXPECT_EQ(step, 1);
    // The whole line passes and its box tightens around it.
    box = {80, 50, 120, 350};
    EXPECT_TRUE(page.IsWavyLine(box, buffer, 1000, 60, &step)) << step;
    EXPECT_GE(box.left, 80);
    EXPECT_LE(box.right, 120);
    EXPECT_TRUE(page.IsWavyLineBox(80, 50, 120, 350));
}

TEST(WavyLine, AStraightBarAndAnInterruptedLineFail) {
    SyntheticPage s(200, 400);
    s.VerticalLine(100, 50, 350, 4);
    DrawWavy(s, 40, 50, 350, 3, 24, 6);
    s.Fill(0, 200, 80, 201, false);  // an empty middle row
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    std::vector<int16_t> buffer;
    int step = 0;
    IntRect bar{90, 50, 114, 350};
    EXPECT_FALSE(page.IsWavyLine(bar, buffer, 1000, 60, &step));
    EXPECT_EQ(step, 8);  // edge ranges 0: no oscillation threshold
    IntRect broken{20, 50, 60, 350};
    EXPECT_FALSE(page.IsWavyLine(broken, buffer, 1000, 60, &step));
    EXPECT_EQ(step, 2);
}

TEST(WavyLine, OnlyEdgesSwingingInStepMakeAWavyLine) {
    // A scanned barline's or stem's ragged edges jitter a pixel each on its
    // own; where a mark crosses it (a beam's end, a hairpin) both edges widen,
    // and the edges' ranges give the jitter swings enough to count. A wavy
    // line's edges move together however ragged, a swing of two pixels too,
    // and a slur crossing it leaves it wavy.
    struct Case {
        const char* name;
        int amplitude;
        LTRBRect mark;
        bool wavy;
    } cases[] = {
        {"ragged straight line", 0, {}, false},
        {"ragged straight line crossed by a mark", 0, {93, 180, 108, 210}, false},
        {"ragged wavy line", 4, {}, true},
        {"ragged wavy line of a small swing", 2, {}, true},
        {"ragged wavy line crossed by a slur", 4, {92, 180, 110, 183}, true},
    };
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SyntheticPage s(200, 400);
            DrawRagged(s, 100, 50, 350, c.amplitude, 24, 6, seed);
            if (c.mark.right > c.mark.left) s.Fill(c.mark.left, c.mark.top, c.mark.right, c.mark.bottom);
            CPageRecognizer page;
            s.Load(page, 600);
            ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
            std::vector<int16_t> buffer;
            int step = -1;
            IntRect box{88, 50, 112, 350};
            EXPECT_EQ(page.IsWavyLine(box, buffer, 1000, 60, &step), c.wavy)
                << c.name << " seed " << seed << " step " << step;
            if (!c.wavy && c.mark.right > c.mark.left) {
                EXPECT_EQ(step, 10) << c.name << " seed " << seed;
            }
        }
    }
}

TEST(CleanWidthProfile, GapsAreFilledAndATrailingRunFallsToZero) {
    struct Case {
        const char* name;
        std::vector<int16_t> in, out;
    } cases[] = {
        {"inner gap interpolated", {4, -1, -1, 10}, {4, 6, 8, 10}},
        {"leading gap from 0 at 0", {-1, -1, 6}, {0, 3, 6}},
        {"trailing run: first falls, rest 0", {8, 8, -1, -1, -1}, {8, 8, 4, 0, 0}},
        {"nothing to fill", {1, 2, 3}, {1, 2, 3}},
    };
    for (auto& c : cases) {
        std::vector<int16_t> v = c.in;
        CPageRecognizer::CleanWidthProfile(v.data(), int(v.size()), 0, false);
        EXPECT_EQ(v, c.out) << c.name;
    }
    // Pruning: a value over the limit and a jump of more than 5 are gaps.
    std::vector<int16_t> v = {5, 5, 40, 5, 5, 12, 5, 5};
    CPageRecognizer::CleanWidthProfile(v.data(), int(v.size()), 20, true);
    for (int16_t x : v) EXPECT_LE(x, 12);
    EXPECT_EQ(v[2], 5);
}
