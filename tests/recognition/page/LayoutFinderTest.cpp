#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "recognition/page/LayoutStaveFinder.h"
#include "recognition/page/StaveExpectations.h"


TEST(LayoutFinder, RenderedPagesGiveEveryStaveAndItsLines) {
    for (int staves : {6, 10, 12}) {
        RenderedPage r = RenderStavePage(staves);
        CPageRecognizer page;
        ASSERT_EQ(r.page.Analyse(page, 300, true), 1) << staves;
        SCOPED_TRACE(staves);
        ExpectStavesMatch(page.Staves(), r.staves, 1);
        for (int k = 0; k < page.Staves().count; ++k) {
            EXPECT_EQ(page.Staves().records[size_t(k)].sampleCount, 9);
            EXPECT_NEAR(page.Staves().records[size_t(k)].startX, r.staves[size_t(k)].left, 4);
            EXPECT_NEAR(page.Staves().records[size_t(k)].endX, r.staves[size_t(k)].right, 4);
            EXPECT_EQ(page.Staves().records[size_t(k)].systemLinks & (LINK_NEXT | LINK_PREVIOUS), 0);
        }
        EXPECT_TRUE(page.report.entries.empty());
    }
}

TEST(LayoutFinder, StavesOfFourLinesOrFewerGiveNone) {
    for (int lines : {4, 3}) {
        SyntheticPage s(1200, 900);
        for (int k = 0; k < 4; ++k) s.DrawStave(100, 1100, 100 + 200 * k, 20, 3, lines);
        CPageRecognizer page;
        EXPECT_EQ(s.Analyse(page, 300, true), 0) << lines;
        EXPECT_EQ(page.Staves().count, 0);
    }
}

TEST(LayoutFinder, GroupsOfSevenOrMoreLinesAreSplitAtTheLargestGap) {
    // Seven lines, a gap of 2.5 spacings after the fifth: split (seven or
    // more lines) although the gap is below three times the smallest; six
    // lines with the same gap stay one group.
    for (auto [upper, split] : {std::pair{5, true}, {4, false}}) {
        SyntheticPage s(1200, 900);
        auto a = s.DrawStave(100, 1100, 100, 20, 3, upper);
        s.DrawStave(100, 1100, a.lineY.back() - 1 + 50, 20, 3, 2);
        s.DrawStave(100, 1100, 500, 20, 3, 5);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, true), 1);
        bool whole = false;
        for (int k = 0; k < page.Staves().count; ++k)
            whole |= page.Staves().records[size_t(k)].samples[0].lineCount == upper + 2;
        EXPECT_EQ(whole, !split) << upper;
    }

    // Six lines with one wide gap (three times the smallest) are split; with a
    // gap just below that they are not.
    for (auto [gap, split] : {std::pair{60, true}, {58, false}}) {
        SyntheticPage t(1200, 900);
        auto a = t.DrawStave(100, 1100, 100, 20, 3, 3);
        t.DrawStave(100, 1100, a.lineY.back() - 1 + gap, 20, 3, 3);
        t.DrawStave(100, 1100, 500, 20, 3, 5);
        CPageRecognizer p;
        ASSERT_EQ(t.Analyse(p, 300, true), 1) << gap;
        bool sixLines = false;
        for (int k = 0; k < p.Staves().count; ++k) sixLines |= p.Staves().records[size_t(k)].samples[0].lineCount == 6;
        EXPECT_EQ(sixLines, !split) << gap;
    }
}

TEST(LayoutFinder, MoreThanThirtySixCandidatesKeepTheFirstInReadingOrder) {
    SyntheticPage s(1000, 6000);
    for (int k = 0; k < 40; ++k) s.DrawStave(80, 920, 60 + 145 * k, 16, 2);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    EXPECT_EQ(page.Staves().count, 36);
    EXPECT_EQ(page.report.Count("This version recognize up to 36 staves on page."), 1);
    for (int k = 1; k < 36; ++k)
        EXPECT_LT(page.Staves().records[size_t(k - 1)].samples[0].lineY[0], page.Staves().records[size_t(k)].samples[0].lineY[0]);
}

TEST(LayoutFinder, SideBySideStavesFallIntoTwoBlocks) {
    SyntheticPage s(2000, 1000);
    for (int k = 0; k < 3; ++k) {
        s.DrawStave(100, 900, 100 + 250 * k, 20, 3);
        s.DrawStave(1100, 1900, 100 + 250 * k, 20, 3);
    }
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    const CStaveTable& t = page.Staves();
    ASSERT_EQ(t.count, 6);
    const int expect[6] = {0x01 | 0x02, 0x01, 0x01 | 0x04, 0x10 | 0x20, 0x10, 0x10 | 0x40};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t.records[size_t(k)].splitFlags, expect[k]) << k;
    EXPECT_LT(t.records[0].startX, 1000);
    EXPECT_GT(t.records[3].startX, 1000);
}

TEST(LayoutFinder, NoTwoLineGroupGivesPageSpacingTwenty) {
    // Thin rules only: no group ever holds two lines.
    SyntheticPage s(1200, 900);
    s.Fill(100, 300, 1100, 303);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    const uint16_t size[2] = {1200, 900};
    CLayoutStaveFinder finder(&page.bitmap, size);
    EXPECT_FALSE(finder.Run());
    EXPECT_EQ(finder.PageSpacing(), -1);
    // A five-line stave far from a lone rule: spacing from the stave; a page
    // of single lines beside one real stave keeps the stave's spacing.
    SyntheticPage t(1200, 900);
    t.DrawStave(100, 1100, 100, 20, 3);
    CPageRecognizer p2;
    t.Load(p2, 300);
    ASSERT_EQ(p2.bitmap.Encode(p2.imageInfo, t.Bits().data()), 1);
    CLayoutStaveFinder f2(&p2.bitmap, size);
    ASSERT_TRUE(f2.Run());
    EXPECT_EQ(f2.PageSpacing(), 20);
}

TEST(LayoutFinder, BlankAndBlackPagesGiveNoStaves) {
    SyntheticPage blank(500, 400);
    CPageRecognizer page;
    EXPECT_EQ(blank.Analyse(page, 300, true), 0);
    SyntheticPage black(500, 400);
    black.Fill(0, 0, 500, 400);
    EXPECT_EQ(black.Analyse(page, 300, true), 0);
    EXPECT_EQ(page.Staves().count, 0);
}

namespace {

// A stave of five lines 20 pixels apart from x 100 to 1500, its top line at top.
StaveTruth WideStave(int top) {
    StaveTruth st;
    st.left = 100;
    st.right = 1500;
    st.spacing = 20;
    for (int line = 0; line < 5; ++line) st.lineY.push_back(top + line * 20);
    return st;
}

}  // namespace

TEST(LayoutFinder, LinesBrokenIntoStretchesAreJoined) {
    // Three staves whose lines a light scan left in stretches 120 to 150
    // pixels long, 30 to 100 apart; some lines lost up to 250 pixels at
    // their start. Each piece alone is shorter than a tenth of the page.
    SyntheticPage s(1600, 900);
    std::mt19937 random(4093);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<StaveTruth> truth;
    for (const int top : {100, 350, 600}) {
        const StaveTruth st = WideStave(top);
        for (int line = 0; line < 5; ++line) {
            const int y = st.lineY[size_t(line)];
            for (int x = 100 + (line % 2 ? between(0, 250) : 0); x < 1500;) {
                const int end = std::min(1500, x + between(120, 150));
                s.Fill(x, y - 1, end, y + 1);
                x = end + between(30, 100);
            }
            s.Fill(1460, y - 1, 1500, y + 1);
        }
        truth.push_back(st);
    }
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    ExpectStavesMatch(page.Staves(), truth, 1);
}

TEST(LayoutFinder, ALineLeftInShortDashesIsDrawnWhereTheStaveSpacingPutsIt) {
    // Three staves; one line of the middle stave left in dashes 30 pixels
    // long, 45 apart: too short and too far apart to chain or join. With
    // ink along its row the stave gets its line; with none the stave keeps
    // four lines and is no stave of five.
    const struct {
        const char* name;
        int line;  // the middle stave's line left in dashes
        bool inked;
    } cases[] = {
        {"a middle line in dashes", 2, true},
        {"the bottom line in dashes", 4, true},
        {"the top line in dashes", 0, true},
        {"a middle line lost", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(1600, 900);
        std::vector<StaveTruth> truth;
        for (const int top : {100, 350, 600}) {
            const StaveTruth st = WideStave(top);
            for (int line = 0; line < 5; ++line) {
                const int y = st.lineY[size_t(line)];
                if (top != 350 || line != c.line)
                    s.Fill(100, y - 1, 1500, y + 1);
                else if (c.inked)
                    for (int x = 100; x < 1500; x += 75) s.Fill(x, y - 1, std::min(1500, x + 30), y + 1);
            }
            truth.push_back(st);
        }
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, true), 1);
        if (c.inked) {
            ExpectStavesMatch(page.Staves(), truth, 1);
            continue;
        }
        for (int k = 0; k < page.Staves().count; ++k) {
            const CStaveCut& cut = page.Staves().records[size_t(k)].First();
            EXPECT_FALSE(cut.lineCount == 5 && std::abs(cut.lineY[0] - 350) <= 20) << "stave " << k;
        }
    }
}

TEST(LayoutFinder, AMiddleLineLostBesideNotesOrUnevenNeighboursIsDrawn) {
    // Three staves; the middle stave's middle line left in dashes too short
    // to chain. Heads fill the space above it here and there, or its outer
    // lines lie three pixels off their even places (a turned scan's lines
    // traced off their middles): the stave still gets its middle line.
    const struct {
        const char* name;
        bool heads;
        int outerOff;
    } cases[] = {
        {"heads in the space above", true, 0},
        {"outer lines off their places", false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(1600, 900);
        std::vector<StaveTruth> truth;
        for (const int top : {100, 350, 600}) {
            StaveTruth st = WideStave(top);
            if (top == 350) {
                st.lineY[0] -= c.outerOff;
                st.lineY[4] += c.outerOff;
            }
            for (int line = 0; line < 5; ++line) {
                const int y = st.lineY[size_t(line)];
                if (top != 350 || line != 2)
                    s.Fill(100, y - 1, 1500, y + 1);
                else
                    for (int x = 100; x < 1500; x += 75) s.Fill(x, y - 1, std::min(1500, x + 30), y + 1);
            }
            if (top == 350 && c.heads)
                for (int x = 140; x + 20 < 1480; x += 80) s.Fill(x, st.lineY[1] + 4, x + 20, st.lineY[2] - 4);
            truth.push_back(st);
        }
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, true), 1);
        ExpectStavesMatch(page.Staves(), truth, 1);
    }
}

TEST(LayoutFinder, ARowOfLedgerLinesAlongAStaveIsNoLineOfIt) {
    // Three staves; over the middle one a run of high notes leaves ledger
    // lines a spacing above its top line, `width` long every `every` pixels
    // across the stave. Chained, the row spans the stave but inks a fraction
    // of it: the stave keeps its five lines.
    for (auto [width, every] : {std::pair{45, 90}, {40, 120}}) {
        SCOPED_TRACE(every);
        SyntheticPage s(1600, 900);
        std::vector<StaveTruth> truth;
        for (const int top : {100, 350, 600}) {
            const StaveTruth st = WideStave(top);
            for (int line = 0; line < 5; ++line) s.Fill(100, st.lineY[size_t(line)] - 1, 1500, st.lineY[size_t(line)] + 1);
            truth.push_back(st);
        }
        const int ledger = truth[1].lineY[0] - (truth[1].lineY[1] - truth[1].lineY[0]);
        for (int x = 130; x + width < 1480; x += every) s.Fill(x, ledger - 1, x + width, ledger + 1);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, true), 1);
        ExpectStavesMatch(page.Staves(), truth, 1);
    }
}

TEST(LayoutFinder, LinesOfRaggedEndsGoWithTheLineAboveThem) {
    // Eight staves whose lines end anywhere within 60 pixels of the staves'
    // ends, as the damaged margins of a straightened scan leave them. The
    // box of a group of several staves spans the most ragged of all their
    // ends; lines fitting it by chance went apart from the rest of their
    // stave, which then fell into two groups of odd spacings.
    for (const uint32_t seed : {3u, 7u, 11u, 19u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> wander(-60, 60);
        SyntheticPage s(1800, 1400);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 8; ++k) {
            StaveTruth st = WideStave(100 + 150 * k);
            st.left = 200;
            st.right = 1600;
            for (const int y : st.lineY) s.Fill(200 + wander(random), y - 1, 1600 + wander(random), y + 1);
            truth.push_back(st);
        }
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, true), 1);
        ExpectStavesMatch(page.Staves(), truth, 1);
    }
}
