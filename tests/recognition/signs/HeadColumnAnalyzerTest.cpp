// The head-column analyser on drawn stems: solid heads beside the stem,
// hollow ones refused, probes at one y looked at once, windows off the
// page, and the choice among overlapping candidates.

#include <gtest/gtest.h>

#include "DrawnPage.h"
#include "recognition/signs/HeadColumnAnalyzer.h"
#include "recognition/signs/PageLocalizer.h"

namespace head_column_analyzer_test {

namespace {

struct StemPage {
    DrawnPage page{300, 240, 60};
    CPageLocalizer loc{&page.bitmap, &page.table, &page.info};
    CHeadColumnAnalyzer analyser;
    const XYWHRect stem{150, 40, 3, 120};
    StemPage() { page.Fill(stem.x, stem.y, stem.x + stem.width, stem.y + stem.height); }
    void Start() {
        ASSERT_TRUE(page.Load());
        analyser.Init(stem, &loc, &page.params, 20);
    }
};

TEST(HeadColumnAnalyzer, ASolidHeadBesideTheStemIsACandidateAHollowOneIsNot) {
    StemPage p;
    p.page.Fill(130, 142, 151, 158);  // a filled head left of the stem at y 150
    p.page.Fill(153, 52, 174, 56);    // a hollow head right of it at y 60
    p.page.Fill(153, 64, 174, 68);
    p.page.Fill(153, 52, 157, 68);
    p.page.Fill(170, 52, 174, 68);
    p.Start();
    p.analyser.AddProbe(129, 150);
    p.analyser.AddProbe(136, 60);
    p.analyser.AddProbe(130, 150);  // the same y again: only the first is looked at
    p.analyser.Run();
    ASSERT_EQ(p.analyser.CandidateCount(), 1);
    const CLocNoteHead& c = p.analyser.Candidate(0);
    EXPECT_EQ(c.step, 129);
    EXPECT_EQ(c.side, 1);  // left of the stem
    EXPECT_GT(c.value0, 600);
    EXPECT_GE(c.rect.left, 130);  // the densest 20 columns take the stem in
    EXPECT_LE(c.rect.left, 134);
    EXPECT_EQ(c.rect.right - c.rect.left, 20);
    EXPECT_EQ(c.rect.top, 140);
}

TEST(HeadColumnAnalyzer, StavesWithALineSpacingBelowFourGiveNoCandidates) {
    StemPage p;
    p.page.Fill(147, 147, 151, 151);
    ASSERT_TRUE(p.page.Load());
    p.analyser.Init(p.stem, &p.loc, &p.page.params, 3);
    p.analyser.AddProbe(129, 150);
    p.analyser.Run();
    EXPECT_EQ(p.analyser.CandidateCount(), 0);
}

TEST(HeadColumnAnalyzer, AProbeWhoseWindowLeavesThePageGivesNothing) {
    StemPage p;
    p.page.Fill(130, 0, 151, 12);
    p.Start();
    p.analyser.AddProbe(140, 5);  // the window starts 5 rows above the page
    p.analyser.Run();
    EXPECT_EQ(p.analyser.CandidateCount(), 0);
}

TEST(HeadColumnAnalyzer, OfOverlappingCandidatesTheDenserStays) {
    StemPage p;
    p.Start();
    // Two overlapping candidates: a group of two keeps one, the denser.
    p.analyser.AppendCandidate({130, 100, 150, 120}, 800, 131);
    p.analyser.AppendCandidate({130, 105, 150, 125}, 900, 130);
    // A candidate apart forms its own group and stays.
    p.analyser.AppendCandidate({130, 160, 150, 180}, 700, 127);
    p.analyser.SelectHeads();
    ASSERT_EQ(p.analyser.CandidateCount(), 2);
    EXPECT_EQ(p.analyser.Candidate(0).value0, 900);
    EXPECT_EQ(p.analyser.Candidate(1).value0, 700);
    // Equal densities: the first in index order.
    StemPage q;
    q.Start();
    q.analyser.AppendCandidate({130, 100, 150, 120}, 800, 131);
    q.analyser.AppendCandidate({130, 105, 150, 125}, 800, 130);
    q.analyser.SelectHeads();
    ASSERT_EQ(q.analyser.CandidateCount(), 1);
    EXPECT_EQ(q.analyser.Candidate(0).step, 131);
}

TEST(HeadColumnAnalyzer, TheBetterSetRules) {
    using V = std::vector<int>;
    EXPECT_TRUE(CHeadColumnAnalyzer::IsBetterSet({}, {500}));
    EXPECT_FALSE(CHeadColumnAnalyzer::IsBetterSet({500}, {}));
    EXPECT_FALSE(CHeadColumnAnalyzer::IsBetterSet(V{900}, V{799, 799}));  // the densest differs by 101
    EXPECT_TRUE(CHeadColumnAnalyzer::IsBetterSet(V{700}, V{801}));
    EXPECT_TRUE(CHeadColumnAnalyzer::IsBetterSet(V{900}, V{850, 820}));   // more members of an even set
    EXPECT_FALSE(CHeadColumnAnalyzer::IsBetterSet(V{850, 820}, V{900}));
    EXPECT_TRUE(CHeadColumnAnalyzer::IsBetterSet(V{800, 600}, V{750}));   // a higher mean
    EXPECT_FALSE(CHeadColumnAnalyzer::IsBetterSet(V{700}, V{700}));      // equal means: A stays
}

}  // namespace

}  // namespace head_column_analyzer_test
