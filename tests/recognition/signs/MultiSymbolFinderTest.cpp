#include <gtest/gtest.h>

#include "recognition/signs/DrawnPage.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/MultiSymbolFinder.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/WorkImageMask.h"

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

// A rest finder answering by rules; the value tells the two tests apart.
struct ScriptedRests : CRestCandidateTest {
    std::function<bool(const LTRBRect&, int&)> first = [](const LTRBRect&, int&) { return false; };
    std::function<bool(const LTRBRect&, int&)> second = [](const LTRBRect&, int&) { return false; };
    std::vector<LTRBRect> asked, askedAgain;
    bool Test(LTRBRect& rect, int, int& kind, int& value) override {
        asked.push_back(rect);
        value = 90;
        return first(rect, kind);
    }
    bool SecondTest(LTRBRect& rect, int, int& kind, int& value) override {
        askedAgain.push_back(rect);
        value = 114;
        return second(rect, kind);
    }
};

const CLocMgr::KeyedData& RestItem(const CLocMgr& rests, int i) {
    return static_cast<const CLocMgr::KeyedData&>(rests.GetItem(i));
}

TEST(MultiSymbolFinder, RestsAreTriedFirstAndFlaggedRestsTakeTheCandidateAbove) {
    FinderPage p(600, 300, 150);
    ASSERT_TRUE(p.Load());
    Recorder heads;
    ScriptedRests rests;
    // Alone the lower part is an eighth rest, with the flag above it a sixteenth.
    rests.first = [](const LTRBRect& r, int& kind) {
        if (r.bottom != 200 || r.left > 100) return false;
        kind = r.top == 170 ? 5 : 6;
        return true;
    };
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kRests | CMultiSymbolFinder::kOverlap |
                                    CMultiSymbolFinder::kMarks);
    f.restFinder = &rests;
    f.rests = &p.loc.rests;
    f.overlapFinder = &heads;
    auto& list = f.Candidates();
    list.push_back({100, 170, 112, 200});  // the rest's lower part
    list.push_back({100, 100, 110, 120});  // too far above: 50 rows over a 31-row rest
    list.push_back({98, 160, 110, 166});   // the flag: 4 rows above, within half the width
    list.push_back({400, 100, 410, 110});  // far away
    f.RunPasses();
    ASSERT_EQ(p.loc.rests.GetCount(), 1);
    const CLocMgr::KeyedData& item = RestItem(p.loc.rests, 0);
    EXPECT_EQ(item.rect, (LTRBRect{98, 160, 112, 200}));
    EXPECT_EQ(item.key, 6);
    EXPECT_EQ(item.value, 90);
    // The rest and its flag reach neither the overlap finder nor the marks.
    for (const LTRBRect& r : heads.offered) EXPECT_NE(r.bottom, 200);
    for (const LTRBRect& r : p.marks.offered) EXPECT_NE(r.bottom, 200);
    for (const LTRBRect& r : rests.asked) EXPECT_NE(r.bottom, 166) << "the flag is asked only joined";
    std::vector<XYWHRect> left;
    f.CollectRemaining(left);
    EXPECT_EQ(left.size(), 2u);
}

TEST(MultiSymbolFinder, AFlagThatSpoilsTheRestIsNotJoined) {
    FinderPage p(600, 300, 150);
    ASSERT_TRUE(p.Load());
    ScriptedRests rests;
    rests.first = [](const LTRBRect& r, int& kind) {
        kind = 7;
        return r.top == 170;  // the joined shape is no rest
    };
    CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kRests);
    f.restFinder = &rests;
    f.rests = &p.loc.rests;
    f.Candidates().push_back({100, 170, 112, 200});
    f.Candidates().push_back({98, 160, 110, 166});
    f.RunPasses();
    ASSERT_EQ(p.loc.rests.GetCount(), 1);
    EXPECT_EQ(RestItem(p.loc.rests, 0).rect, (LTRBRect{100, 170, 112, 200}));
    EXPECT_EQ(RestItem(p.loc.rests, 0).key, 7);
    std::vector<XYWHRect> left;
    f.CollectRemaining(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].y, 160);
}

// On the unmasked page too a flagged rest takes the flag cut off above it,
// while the joined shape is still a rest.
TEST(MultiSymbolFinder, TheSecondRestTestJoinsTheFlagAbove) {
    struct Case {
        bool joinedIsRest;
        LTRBRect rect;
        int key;
        size_t left;
    };
    for (const Case& c : {Case{true, {98, 160, 112, 200}, 7, 0}, Case{false, {100, 170, 112, 200}, 6, 1}}) {
        FinderPage p(600, 300, 150);
        ASSERT_TRUE(p.Load());
        ScriptedRests rests;
        // The first test takes nothing; alone the lower part is a sixteenth.
        rests.second = [&](const LTRBRect& r, int& kind) {
            if (r.bottom != 200) return false;
            kind = r.top == 170 ? 6 : 7;
            return r.top == 170 || c.joinedIsRest;
        };
        CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kRests);
        f.restFinder = &rests;
        f.rests = &p.loc.rests;
        f.Candidates().push_back({98, 160, 110, 166});  // the flag, offered first
        f.Candidates().push_back({100, 170, 112, 200});
        f.RunPasses();
        ASSERT_EQ(p.loc.rests.GetCount(), 1) << c.joinedIsRest;
        EXPECT_EQ(RestItem(p.loc.rests, 0).rect, c.rect);
        EXPECT_EQ(RestItem(p.loc.rests, 0).key, c.key);
        EXPECT_EQ(RestItem(p.loc.rests, 0).value, 114);
        std::vector<XYWHRect> left;
        f.CollectRemaining(left);
        EXPECT_EQ(left.size(), c.left) << c.joinedIsRest;
    }
}

// A sixteenth rest whose box ends on the top line (150) reaches down over
// its stem cut off there, and is a thirty-second rest when that reads as one;
// nothing thin going on below, a stroke running into a head and one still
// going a spacing below the line (a slur) leave it as it is.
TEST(MultiSymbolFinder, AFlaggedRestTakesItsStemCutOffBelowALine) {
    struct Case {
        const char* what;
        std::vector<LTRBRect> ink;  // right and bottom exclusive
        LTRBRect rect;
        int key;
    };
    const std::vector<Case> cases = {
        {"stem to the next line", {{102, 150, 105, 171}}, {100, 90, 112, 171}, 7},
        {"stem leaning left, ending between the lines", {{104, 150, 107, 157}, {102, 157, 105, 162}}, {100, 90, 112, 161}, 7},
        {"nothing below", {}, {100, 90, 112, 150}, 6},
        {"into a head", {{102, 150, 105, 156}, {96, 156, 112, 168}}, {100, 90, 112, 150}, 6},
        {"a slur going on", {{102, 150, 105, 200}}, {100, 90, 112, 150}, 6},
    };
    for (const Case& c : cases) {
        FinderPage p(600, 300, 150);
        for (const LTRBRect& r : c.ink) p.page.Fill(r.left, r.top, r.right, r.bottom);
        ASSERT_TRUE(p.Load());
        ScriptedRests rests;
        rests.second = [](const LTRBRect& r, int& kind) {
            kind = r.bottom > 152 ? 7 : 6;
            return r.top == 90;
        };
        CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kRests);
        f.restFinder = &rests;
        f.rests = &p.loc.rests;
        f.Candidates().push_back({100, 90, 112, 150});
        f.RunPasses();
        ASSERT_EQ(p.loc.rests.GetCount(), 1) << c.what;
        EXPECT_EQ(RestItem(p.loc.rests, 0).rect, c.rect) << c.what;
        EXPECT_EQ(RestItem(p.loc.rests, 0).key, c.key) << c.what;
    }
}

TEST(MultiSymbolFinder, TheSecondRestTestSeesThePageBeforeMaskingOnEveryWayOut) {
    FinderPage p(600, 300, 150);
    p.page.Fill(300, 40, 320, 60);
    p.page.Fill(450, 40, 470, 60);
    ASSERT_TRUE(p.Load());
    CWorkImage image(600, 300);
    for (int y = 40; y < 60; ++y)
        for (int x = 300; x < 320; ++x) image.SetInk(x, y), image.SetInk(x + 150, y);
    p.loc.MaskLocatedSymbols(image);
    p.loc.mask.EraseRect({300, 40, 320, 60});
    p.loc.mask.RebuildImageRuns();
    auto ink = [&](int x, int y) {
        int start = y, end = 0;
        return p.page.bitmap.FindColumnRun(x, start, end) == 0;
    };
    ASSERT_FALSE(ink(310, 50));
    for (bool throws : {false, true}) {
        p.loc.rests.Clear();
        ScriptedRests rests;
        bool sawInk = false;
        rests.second = [&](const LTRBRect& r, int& kind) {
            sawInk = ink(310, 50);
            if (throws && r.left == 450) throw CLocExc_NoMemory();
            kind = 4;
            return r.left == 300;
        };
        CMultiSymbolFinder f = p.Finder(CMultiSymbolFinder::kRests);
        f.restFinder = &rests;
        f.rests = &p.loc.rests;
        f.imageOwner = &p.loc;
        f.Candidates().push_back({300, 40, 319, 59});
        f.Candidates().push_back({450, 40, 469, 59});
        f.RunPasses();
        EXPECT_EQ(rests.asked.size(), 2u);
        EXPECT_EQ(rests.askedAgain.size(), 2u);
        EXPECT_TRUE(sawInk);
        EXPECT_FALSE(ink(310, 50)) << "the masked image is back";
        ASSERT_EQ(p.loc.rests.GetCount(), 1);
        EXPECT_EQ(RestItem(p.loc.rests, 0).key, 4);
        EXPECT_EQ(RestItem(p.loc.rests, 0).value, 114);
        std::vector<XYWHRect> left;
        f.CollectRemaining(left);
        // A throwing second test takes its candidate all the same.
        EXPECT_EQ(left.size(), throws ? 0u : 1u);
    }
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
