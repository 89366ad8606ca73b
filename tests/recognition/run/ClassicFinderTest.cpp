/*
 * Tests the stave finder that runs when the layout option is off. Most tests draw a page, run the
 * analysis and compare the stave table with the drawn truth, some after adding a disturbance such
 * as a black border, a stray rule or too many staves. The last two call CClassicStaveFinder
 * directly; they load the page and encode its bitmap themselves, since no Analyse call does it for
 * them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "recognition/run/ClassicFinder.h"
#include "recognition/run/StaveExpectations.h"


TEST(ClassicFinder, RenderedPagesGiveEveryStaveAndItsLines) {
    for (int staves : {6, 10, 12}) {
        RenderedPage r = RenderStavePage(staves);
        CPageRecognizer page;
        ASSERT_EQ(r.page.Analyse(page, 300, false), 1) << staves;
        // Names the stave count in failures reported from inside ExpectStavesMatch, whose own
        // messages do not know it.
        SCOPED_TRACE(staves);
        ExpectStavesMatch(page.Staves(), r.staves, 1);
        for (int k = 0; k < page.Staves().count; ++k) {
            EXPECT_NEAR(page.Staves().records[size_t(k)].startX, r.staves[size_t(k)].left, 8);
            EXPECT_NEAR(page.Staves().records[size_t(k)].endX, r.staves[size_t(k)].right, 8);
        }
        EXPECT_EQ(page.Staves().skew, 0);
    }
}

TEST(ClassicFinder, APageWithoutStaveLinesGivesNoStaves) {
    SyntheticPage s(1200, 1600);
    s.Fill(300, 300, 340, 1200);  // a vertical bar is no stave line
    CPageRecognizer page;
    // Without staves the analysis returns 0, where the pages with staves return 1.
    EXPECT_EQ(s.Analyse(page, 300, false), 0);
    EXPECT_EQ(page.Staves().count, 0);
}

TEST(ClassicFinder, ABlackTopBorderStillLetsTheStavesBeFound) {
    RenderedPage r = RenderStavePage(6, 2480, 3508);
    r.page.Fill(0, 0, 2480, 40);
    CPageRecognizer page;
    ASSERT_EQ(r.page.Analyse(page, 300, false), 1);
    ExpectStavesMatch(page.Staves(), r.staves, 1);
}

TEST(ClassicFinder, AnIsolatedRuleIsDropped) {
    RenderedPage r = RenderStavePage(6, 2480, 3508);
    // The last stave ends at row 3086, so this rule lies more than 200 rows below it and has no
    // neighbours to form a stave with.
    r.page.Fill(200, 3300, 2280, 3303);  // a rule far below every stave
    CPageRecognizer page;
    ASSERT_EQ(r.page.Analyse(page, 300, false), 1);
    ExpectStavesMatch(page.Staves(), r.staves, 1);
}

TEST(ClassicFinder, FortyStavesKeepThirtySixAndWarnOnce) {
    SyntheticPage s(1200, 6400);
    // The last stave starts at 80 + 155 * 39 = 6125 and is 66 rows high, so all 40 fit on the page
    // and only the limit of 36 can drop any.
    for (int k = 0; k < 40; ++k) s.DrawStave(100, 1100, 80 + 155 * k, 16, 2);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, false), 1);
    EXPECT_EQ(page.Staves().count, 36);
    EXPECT_EQ(page.report.Count("This version recognize up to 36 staves on page."), 1);
    // 200 lines cross the middle: the long-run table keeps its 198 and says so.
    EXPECT_EQ(page.report.entries.size(), 2u);
}

TEST(ClassicFinder, ShapesThatAreNoStaveGiveNoStave) {
    {
        // A black box with white stripes: more than 9/10 ink between its lines.
        SyntheticPage s(1600, 1200);
        s.Fill(200, 300, 1400, 400);
        // Each white stripe is one row in 20, which leaves 19 of 20 rows black, or 95 percent ink.
        for (int k = 0; k < 5; ++k) s.Fill(200, 310 + 20 * k, 1400, 311 + 20 * k, false);
        CPageRecognizer page;
        // The return value is left open here and in the blocks below; only the empty stave table
        // matters.
        s.Analyse(page, 300, false);
        EXPECT_EQ(page.Staves().count, 0);
    }
    {
        // Shorter than an eighth of the page width.
        SyntheticPage s(2400, 1200);
        // The stave is 290 columns long, just under 2400 / 8 = 300, and still crosses the middle
        // of the page at 1200.
        s.DrawStave(1130, 1420, 400, 20, 3);
        CPageRecognizer page;
        s.Analyse(page, 300, false);
        EXPECT_EQ(page.Staves().count, 0);
    }
    {
        // Only two long runs.
        SyntheticPage s(1600, 1200);
        s.DrawStave(200, 1400, 400, 20, 3, 2);
        CPageRecognizer page;
        s.Analyse(page, 300, false);
        EXPECT_EQ(page.Staves().count, 0);
    }
}

TEST(ClassicFinder, SideBySideGroupsAreSplitWithTheirFlags) {
    SyntheticPage s(2400, 1400);
    std::vector<StaveTruth> truth;
    for (int k = 0; k < 3; ++k) {
        truth.push_back(s.DrawStave(200, 1100, 200 + 300 * k, 20, 3));
        // The right group shares its rows with the left one, so the truth of the left group serves
        // for both.
        s.DrawStave(1300, 2200, 200 + 300 * k, 20, 3);
    }
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    // One stave record per row across both groups, joined into one system.
    CStaveTable& t = page.Staves();
    t.Clear();
    t.count = 3;
    for (int k = 0; k < 3; ++k) {
        CStaveRecord& st = t.records[size_t(k)];
        st.spacing = 20;
        st.startX = 200;
        st.endX = 2200;
        st.sampleCount = 5;
        st.systemLinks = (k > 0 ? LINK_PREVIOUS : 0) | (k < 2 ? LINK_NEXT : 0);
        for (int i = 0; i < 5; ++i) {
            // The samples lie at 200, 700, 1200, 1700 and 2200; the middle one falls into the
            // white gap between the groups, which runs from 1100 to 1299.
            st.samples[i].x = 200 + 500 * i;
            st.samples[i].lineCount = 5;
            for (int j = 0; j < 5; ++j) st.samples[i].lineY[j] = truth[size_t(k)].lineY[size_t(j)];
        }
    }
    CClassicStaveFinder finder(page);
    finder.SplitStaveGroups();
    ASSERT_EQ(t.count, 6);
    // The left group comes first, then the right one, each from top to bottom. The left uses the
    // low four bits: 0x01 on each stave, 0x02 added on the first and 0x04 on the last. The right
    // has the same pattern shifted up by four bits.
    const int expect[6] = {0x01 | 0x02, 0x01, 0x01 | 0x04, 0x10 | 0x20, 0x10, 0x10 | 0x40};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t.records[size_t(k)].splitFlags, expect[k]) << k;
    EXPECT_NEAR(t.records[0].endX, 1100, 8);
    EXPECT_NEAR(t.records[3].startX, 1300, 8);
    // The right half needs its first sample at its new start, not at the old one of 200.
    EXPECT_EQ(t.records[3].samples[0].x, t.records[3].startX);
}

TEST(LongRuns, BridgedRunsJoinShortGapsOnly) {
    SyntheticPage s(1200, 10);
    s.Fill(100, 2, 130, 3);   // 30
    s.Fill(134, 2, 170, 3);   // gap 4, run 36
    s.Fill(300, 5, 500, 6);   // a long run
    s.Fill(100, 7, 120, 8);
    s.Fill(160, 7, 180, 8);   // gap 40: not joined
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    CClassicStaveFinder finder(page);
    RowRun r = finder.BridgedRunAt(page.bitmap.RowRecord(2), 110);
    EXPECT_EQ(r.start, 100);
    // The bridged gap counts towards the length: 30 + 4 + 36 = 70, from 100 to the exclusive end
    // 170.
    EXPECT_EQ(r.end, 170);
    r = finder.BridgedRunAt(page.bitmap.RowRecord(2), 132);  // inside the gap
    EXPECT_EQ(r.length, 70);
    r = finder.BridgedRunAt(page.bitmap.RowRecord(5), 400);
    EXPECT_EQ(r.length, 200);
    r = finder.BridgedRunAt(page.bitmap.RowRecord(7), 110);
    EXPECT_EQ(r.length, 20);
    // A white position that lies in no bridgeable gap gives length 0, not the nearest run.
    EXPECT_EQ(finder.BridgedRunAt(page.bitmap.RowRecord(7), 50).length, 0);
    // Column 1200 is one past the last, and asking there gives an empty run.
    EXPECT_EQ(finder.RowRunAt(page.bitmap.RowRecord(5), 1200).length, 0);
    // The first column of a run belongs to it, while its end is exclusive.
    EXPECT_EQ(finder.RowRunAt(page.bitmap.RowRecord(5), 300).end, 500);
}
