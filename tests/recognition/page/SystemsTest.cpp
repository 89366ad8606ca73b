/*
 * Checks how staves are linked into systems and how the page skew is measured. The link tests draw
 * staves with or without vertical lines at their ends, run the analysis with the layout finder and
 * read the link bits of neighbouring records. The table of skew cases needs no drawing: SetStave
 * fills the records by hand and MeasureSkew is called directly. The last test draws slanted staves
 * and takes the whole path.
 */
#include <gtest/gtest.h>

#include "recognition/page/SyntheticPage.h"

TEST(Systems, ALoneStaveHasNoLinks) {
    SyntheticPage s(1600, 600);
    s.DrawStave(150, 1450, 200, 20, 3);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    ASSERT_EQ(page.Staves().count, 1);
    EXPECT_EQ(page.Staves().records[0].systemLinks & (LINK_NEXT | LINK_PREVIOUS), 0);
    EXPECT_EQ(page.Staves().records[0].endLinks & (LINK_NEXT | LINK_PREVIOUS), 0);
}

TEST(Systems, TwoStavesJoinedAtTheLeftStartAtTheLine) {
    SyntheticPage s(1600, 800);
    auto a = s.DrawStave(200, 1450, 200, 20, 3);
    auto b = s.DrawStave(200, 1450, 400, 20, 3);
    // lineY holds the middle row of a three-row line, so -1 reaches its top row and +2, an
    // exclusive bound, takes in its last one: rows 200 to 482 here.
    s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 2, 4);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    ASSERT_EQ(page.Staves().count, 2);
    const CStaveRecord& up = page.Staves().records[0];
    const CStaveRecord& lo = page.Staves().records[1];
    EXPECT_TRUE(up.systemLinks & LINK_NEXT);
    EXPECT_FALSE(up.systemLinks & LINK_PREVIOUS);
    EXPECT_TRUE(lo.systemLinks & LINK_PREVIOUS);
    EXPECT_FALSE(lo.systemLinks & LINK_NEXT);
    for (const CStaveRecord* st : {&up, &lo}) {
        // The joining line covers columns 200 to 203, so the start may lie on it or up to one
        // thickness unit to its left.
        EXPECT_GE(st->startX, 200 - page.thicknessUnit);
        EXPECT_LE(st->startX, 204);
        // The first sample has to sit at the start, wherever the joining line has put it.
        EXPECT_EQ(st->samples[0].x, st->startX);
    }
    // Without the line the staves stay apart.
    SyntheticPage t(1600, 800);
    t.DrawStave(200, 1450, 200, 20, 3);
    t.DrawStave(200, 1450, 400, 20, 3);
    CPageRecognizer apart;
    ASSERT_EQ(t.Analyse(apart, 300, true), 1);
    EXPECT_EQ(apart.Staves().records[0].systemLinks & LINK_NEXT, 0);
    EXPECT_EQ(apart.Staves().records[1].systemLinks & LINK_PREVIOUS, 0);
}

TEST(Systems, APianoPageLinksEveryPairAtTheRight) {
    SyntheticPage s(1600, 2200);
    for (int pair = 0; pair < 4; ++pair) {
        int top = 150 + pair * 500;
        auto a = s.DrawStave(200, 1450, top, 20, 3);
        auto b = s.DrawStave(200, 1450, top + 170, 20, 3);
        s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 2, 4);
        // Pair 2 gets no line at the right, yet the loop below expects its end links too, so they
        // cannot come from a line of its own.
        if (pair != 2) s.VerticalLine(1446, a.lineY.front() - 1, b.lineY.back() + 2, 4);
    }
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    ASSERT_EQ(page.Staves().count, 8);
    for (int k = 0; k < 8; k += 2) {
        EXPECT_TRUE(page.Staves().records[size_t(k)].endLinks & LINK_NEXT) << k;
        EXPECT_TRUE(page.Staves().records[size_t(k + 1)].endLinks & LINK_PREVIOUS) << k;
        EXPECT_TRUE(page.Staves().records[size_t(k)].systemLinks & LINK_NEXT) << k;
        // The lower stave of a pair must not link on to the next pair; each system ends after two
        // staves.
        EXPECT_FALSE(page.Staves().records[size_t(k + 1)].systemLinks & LINK_NEXT) << k;
    }
}

namespace {

// Makes a stave from two samples, one at each end, with only the top line's height filled in. The
// difference topLast - topFirst is the drop that MeasureSkew is expected to store.
void SetStave(CStaveRecord& st, int startX, int endX, int topFirst, int topLast) {
    st.startX = startX;
    st.endX = endX;
    st.sampleCount = 2;
    st.samples[0].x = startX;
    st.samples[0].lineCount = 5;
    st.samples[0].lineY[0] = topFirst;
    st.samples[1].x = endX;
    st.samples[1].lineCount = 5;
    st.samples[1].lineY[0] = topLast;
}

}  // namespace

TEST(Skew, DropsOfTheStavesGiveThePageSkew) {
    // Skew is columns per pixel of drop, negative for rising staves and 0 for a level page: 1500 /
    // 30 = 50. The last case rounds to nearest by adding half the divisor, 1508 / 16 = 94. Level
    // staves win when they are 2 of 6, but not when they are 1 of 5 or 2 of 9.
    struct Case {
        const char* name;
        std::vector<int> drops;
        int skew;
    } cases[] = {
        {"all fall 30 over 1500", {30, 30, 30, 30, 30, 30}, 50},
        {"all rise 30 over 1500", {-30, -30, -30}, -50},
        {"level staves and one steep", {0, 0, 0, 0, 0, 60}, 0},
        {"one level among four falling", {0, 30, 30, 30, 30}, 50},
        {"two level among four falling", {0, 0, 30, 30, 30, 30}, 0},
        {"two level among seven falling", {0, 0, 30, 30, 30, 30, 30, 30, 30}, 50},
        {"drops of 15 count as level", {15, 15, 15}, 0},
        {"a drop of 16 falls", {16, 16}, (1500 + 8) / 16},
    };
    for (const Case& c : cases) {
        CPageRecognizer page;
        page.SetResolution(300);
        CStaveTable& t = page.Staves();
        t.Clear();
        t.count = int(c.drops.size());
        for (size_t k = 0; k < c.drops.size(); ++k) SetStave(t.records[k], 100, 1600, 100 + 200 * int(k), 100 + 200 * int(k) + c.drops[k]);
        EXPECT_EQ(page.MeasureSkew(), c.skew) << c.name;
        EXPECT_EQ(t.skew, c.skew) << c.name;
        EXPECT_EQ(t.records[0].drop, c.drops[0]) << c.name;
    }
    // Short staves (16 spacing units or less) keep drop 0.
    CPageRecognizer page;
    page.SetResolution(300);
    page.Staves().count = 1;
    // A fall of 60 is well above the 16 that counts as falling, so the zeros below show the length
    // limit at work on these 800 columns.
    SetStave(page.Staves().records[0], 100, 900, 100, 160);
    EXPECT_EQ(page.MeasureSkew(), 0);
    EXPECT_EQ(page.Staves().records[0].drop, 0);
}

TEST(Skew, RenderedSlantedPageFallsAndGetsItsSkew) {
    SyntheticPage s(2000, 1400);
    std::vector<StaveTruth> truth;
    for (int k = 0; k < 4; ++k) truth.push_back(s.DrawStave(200, 1700, 150 + 300 * k, 20, 3, 5, 30));
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    ASSERT_EQ(page.Staves().count, 4);
    // Segment ends fall short of the line's ends, so the measured drop is a
    // little below the drawn one.
    EXPECT_NEAR(page.Staves().skew, 50, 8);
}
