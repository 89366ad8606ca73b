#include <gtest/gtest.h>

#include "recognition/localisers/DrawnPage.h"
#include "recognition/localisers/MultiSymbolFinder.h"
#include "recognition/localisers/PageLocalizer.h"

namespace {

// Records every offer; accepts rectangles the rule accepts.
struct Recorder : CCandidateRecognizer {
    std::function<bool(const LTRBRect&)> accept = [](const LTRBRect&) { return false; };
    std::vector<LTRBRect> offered;
    std::vector<int> staves;
    bool Try(LTRBRect& rect, int stave) override {
        offered.push_back(rect);
        staves.push_back(stave);
        return accept(rect);
    }
};

struct FinderPage {
    DrawnPage page;
    CPageLocalizer loc{&page.bitmap, &page.table, &page.info};
    Recorder marks;
    FinderPage(int w, int h, int staveTop) : page(w, h, staveTop) {}
    bool Load() {
        page.DrawLines();
        return page.Load();
    }
    CMultiSymbolFinder Finder(uint32_t mode) {
        CMultiSymbolFinder f(page.bitmap, page.table, loc);
        f.mode = mode;
        f.markChecker = &marks;
        return f;
    }
};

TEST(MultiSymbolFinder, DriverModeCutsOnlyTheZonesAroundTheStave) {
    FinderPage p(400, 300, 120);  // lines at 120 .. 200
    p.page.Fill(50, 40, 70, 60);    // above
    p.page.Fill(150, 135, 165, 150);  // inside the stave
    p.page.Fill(250, 240, 275, 255);  // below
    ASSERT_TRUE(p.Load());
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kDriverMode);
    f.Run();
    ASSERT_EQ(p.marks.offered.size(), 2u);
    for (const LTRBRect& r : p.marks.offered) EXPECT_TRUE(r.bottom < 120 || r.top > 200);
    EXPECT_EQ(p.marks.staves, (std::vector<int>{0, 0}));
    // The candidate above covers its blob to the pixel.
    std::vector<XYWHRect> left;
    f.CollectRemaining(left);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], (XYWHRect{50, 40, 20, 20}));
    // With the stave zones as well the middle blob is offered too.
    p.marks.offered.clear();
    CMultiSymbolFinder all = p.Finder(CMultiSymbolFinder::kDriverMode | CMultiSymbolFinder::kStaveZones);
    all.Run();
    EXPECT_EQ(p.marks.offered.size(), 3u);
}

TEST(MultiSymbolFinder, ZonesReachingOffThePageAreClipped) {
    // The stave ends 10 rows above the page's bottom: its zone reaches off the page.
    FinderPage p(300, 150, 50);  // lines at 50 .. 130
    p.page.Fill(40, 10, 50, 20);
    p.page.Fill(50, 20, 60, 30);  // meets the first at a corner: one piece
    p.page.Fill(200, 134, 215, 148);  // below the bottom line, in the stave's zone
    ASSERT_TRUE(p.Load());
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kMarks | CMultiSymbolFinder::kGapZones);
    f.Run();
    ASSERT_GE(p.marks.offered.size(), 1u);
    EXPECT_EQ(p.marks.offered[0], (LTRBRect{40, 10, 59, 29}));
    p.marks.offered.clear();
    CMultiSymbolFinder stave = p.Finder(CMultiSymbolFinder::kMarks | CMultiSymbolFinder::kStaveZones);
    stave.Run();
    bool found = false;
    for (const LTRBRect& r : p.marks.offered) found |= r.left <= 200 && r.right >= 214 && r.bottom >= 147;
    EXPECT_TRUE(found);
}

TEST(MultiSymbolFinder, PairsAreTriedWithinFourSpacings) {
    // Spacing 20: pairs may span 80 pixels each way.
    FinderPage p(600, 300, 150);
    p.page.Fill(20, 40, 40, 60);   // pair A: union 60 x 40
    p.page.Fill(60, 60, 80, 80);
    p.page.Fill(300, 40, 320, 60);  // pair B: union 100 wide
    p.page.Fill(380, 40, 400, 60);
    ASSERT_TRUE(p.Load());
    // Only the union of pair A is accepted.
    p.marks.accept = [](const LTRBRect& r) { return r.right - r.left == 59 && r.bottom - r.top == 39; };
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kDriverMode);
    f.Run();
    int pairsTried = 0;
    for (const LTRBRect& r : p.marks.offered) {
        EXPECT_LE(r.right - r.left, 80);
        pairsTried += r.right - r.left > 20;
    }
    EXPECT_EQ(pairsTried, 1);
    std::vector<XYWHRect> left;
    f.CollectRemaining(left);
    // Both parts of the accepted pair are used; pair B stays.
    ASSERT_EQ(left.size(), 2u);
    for (const XYWHRect& r : left) EXPECT_GE(r.x, 300);
}

TEST(MultiSymbolFinder, NestedCandidatesAreNeverPairedAndUsedFlagsHoldAtZero) {
    FinderPage p(300, 300, 150);
    ASSERT_TRUE(p.Load());
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kDriverMode);
    auto& list = f.Candidates();
    list.push_back({10, 10, 50, 50});
    list.push_back({20, 20, 30, 30});  // inside the first
    f.PairPass();
    EXPECT_TRUE(p.marks.offered.empty());
    // A candidate at x = 0 that is accepted counts as used.
    list.clear();
    list.push_back({0, 10, 10, 20});
    p.marks.accept = [](const LTRBRect& r) { return r.left == 0; };
    f.RunPasses();
    std::vector<XYWHRect> left;
    f.CollectRemaining(left);
    EXPECT_TRUE(left.empty());
}

TEST(MultiSymbolFinder, TouchingCandidatesAreUnited) {
    FinderPage p(300, 300, 150);
    ASSERT_TRUE(p.Load());
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kDriverMode);
    f.AddCandidate({0, 0, 10, 10});
    f.AddCandidate({10, 10, 20, 20});  // shares a corner
    ASSERT_EQ(f.Candidates().size(), 1u);
    EXPECT_EQ(f.Candidates()[0].right, 20);
    f.AddCandidate({30, 0, 40, 5});
    EXPECT_EQ(f.Candidates().size(), 2u);
    f.AddCandidate({5, 0, 35, 2});  // reaches both
    ASSERT_EQ(f.Candidates().size(), 1u);
    const auto& c = f.Candidates()[0];
    EXPECT_EQ((LTRBRect{c.left, c.top, c.right, c.bottom}), (LTRBRect{0, 0, 40, 20}));
}

TEST(MultiSymbolFinder, CancellingAfterSegmentationRatesNothing) {
    FinderPage p(300, 300, 150);
    p.page.Fill(50, 40, 70, 60);
    ASSERT_TRUE(p.Load());
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kDriverMode);
    f.cancelled = [] { return true; };
    f.Run();
    EXPECT_EQ(f.Candidates().size(), 1u);
    EXPECT_EQ(f.offers, 0);
    EXPECT_TRUE(p.marks.offered.empty());
}

TEST(MultiSymbolFinder, Segments) {
    const int16_t v[] = {0, 2, 3, 1, 0, 5, 5, 0, 1};
    int s = 0, e = 0, next = 0;
    ASSERT_TRUE(NextSegment(v, 0, 9, 0, 1, s, e, next));
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 4);  // continues while at or above the level
    ASSERT_TRUE(NextSegment(v, next, 9, 0, 1, s, e, next));
    EXPECT_EQ(s, 5);
    EXPECT_EQ(e, 7);
    EXPECT_FALSE(NextSegment(v, next, 9, 0, 1, s, e, next));
    // A bridge carries a short segment over a short gap.
    const int16_t w[] = {0, 2, 0, 3, 0, 0, 0};
    ASSERT_TRUE(NextSegment(w, 0, 7, 2, 1, s, e, next));
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 4);
    ASSERT_TRUE(NextSegment(w, 0, 7, 0, 1, s, e, next));
    EXPECT_EQ(e, 2);
}

}  // namespace
