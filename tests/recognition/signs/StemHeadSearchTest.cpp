// Heads beside a stem: the boxes tried, rows inside a beam zone left out,
// and the list's 16 places.

#include <gtest/gtest.h>

#include "DrawnPage.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StemHeadSearch.h"

namespace {

struct HeadSearchPage {
    DrawnPage page{300, 240, 60};  // lines at 60 to 140, spacing 20
    CPageLocalizer loc{&page.bitmap, &page.table, &page.info};
    CLocStem stem{&loc};
    HeadSearchPage() {
        page.DrawLines();
        page.Fill(150, 40, 153, 150);  // the stem
        // A hollow head left of the stem in the second space from the top (y 90).
        page.Fill(130, 82, 150, 85);
        page.Fill(130, 95, 150, 98);
        page.Fill(130, 82, 134, 98);
        page.Fill(146, 82, 150, 98);
        stem.stemRect = {150, 40, 153, 150};
    }
};

TEST(StemHeadSearch, TheListHoldsSixteenHeads) {
    StemHeadList list;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(list.Add({{i, 0, i + 1, 1}, 0, 128}));
    EXPECT_FALSE(list.Add({{99, 0, 100, 1}, 0, 130}));
    EXPECT_EQ(list.count, 16);
    EXPECT_EQ(list.entries[15].rect.left, 15);
}

TEST(StemHeadSearch, BoxesOffThePageOnAHeldStepOrOnAHeldHeadAreNotHandled) {
    HeadSearchPage p;
    ASSERT_TRUE(p.page.Load());
    p.page.params.staveHeight = 80;
    p.page.params.filledWidth = 20, p.page.params.hollowWidth = 20;
    CLocHeadCandidate candidates[1] = {{{130, 80, 150, 100}, 0, 133}};
    CStemHeadSearch search(p.stem, candidates, candidates + 1, p.page.params);
    StemHeadList list;
    EXPECT_FALSE(search.Try({-5, 80, 15, 100}, 0, 133, list));
    // Without the stem-note nets nothing is confirmed, but the test took the box.
    EXPECT_TRUE(search.Try({130, 80, 150, 100}, 0, 133, list));
    EXPECT_EQ(list.count, 0);
    // A head held at the step, or one the box mostly covers, keeps it from the test.
    p.stem.heads[0].rect = {131, 81, 151, 99};
    p.stem.heads[0].step = 133;
    p.stem.headCount = 1;
    EXPECT_FALSE(search.Try({130, 80, 150, 100}, 0, 133, list));
    p.stem.heads[0].step = 120;
    EXPECT_FALSE(search.Try({130, 80, 150, 100}, 0, 133, list));
}

TEST(StemHeadSearch, RowsInsideABeamZoneAreLeftOut) {
    HeadSearchPage p;
    ASSERT_TRUE(p.page.Load());
    // A beam met at the top end, its lines from y 40 to 50.
    p.stem.beamEnds[0].leftMet = 1;
    p.stem.beamEnds[0].firstY = 40;
    p.stem.beamEnds[0].leftPos = 50;
    CStemHeadSearch search(p.stem, nullptr, nullptr, p.page.params);
    StemHeadList list;
    search.Run(list);
    // The zone 40 to 50 grows by half a spacing each way: 30 to 60.
    EXPECT_FALSE(search.RowAllowed(45));
    EXPECT_FALSE(search.RowAllowed(59));
    EXPECT_TRUE(search.RowAllowed(61));
    EXPECT_TRUE(search.RowAllowed(155));   // the area reaches half a spacing below the stem
    EXPECT_FALSE(search.RowAllowed(161));
}

}  // namespace
