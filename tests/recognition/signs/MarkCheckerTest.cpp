// Dynamics and pedal marks: the size gates, the invariant distance, the
// letter tests, the checker's choice and the emission.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognition/engine/Nets.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/DrawnPage.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/System.h"
#include "score/symbols/PlacedMarks.h"

namespace {

// The pedal net answers one class.
class PedalEngine : public tessel::Tessel {
public:
    int answer = 0;

protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect&) override {
        tessel::SymbolData d;
        if (dynamic_cast<tessel::PedalsNet*>(&net)) d.classCode = answer;
        return d;
    }
};

MarkFeatures Features(const std::array<int32_t, 6>& values, int ink = 0) {
    return {values[0], values[1], values[2], values[3], values[4], values[5], ink};
}

// A page with one stave (spacing 20, lines at 300 .. 380) and marks drawn below it.
struct MarkPage {
    DrawnPage page{900, 600, 300};
    CPageLocalizer loc{&page.bitmap, &page.table, &page.info};
    PedalEngine engine;
    MarkPage() { page.DrawLines(); }
    bool Load() { return page.Load(); }
    CSymbol& Mark(int i) { return (*loc.marks)[i]; }
    CMarkChecker Checker(bool pedals = true) { return CMarkChecker(loc, page.table, pedals, &engine); }
    // A p of 30 x 32 at (x, y): a lead-in, the stem with its descender, the bowl.
    void DrawP(int x, int y, int width = 30) {
        page.Fill(x, y, x + 6, y + 3);
        page.Fill(x + 6, y, x + 11, y + 32);
        page.Fill(x + 11, y, x + width, y + 4);
        page.Fill(x + 11, y + 14, x + width, y + 18);
        page.Fill(x + width - 4, y, x + width, y + 18);
    }
    // A star 20 x 20: arms 5 thick crossing at its middle.
    void DrawStar(int x, int y) {
        page.Fill(x, y + 8, x + 20, y + 13);
        page.Fill(x + 8, y, x + 13, y + 20);
    }
    // An m of three stems joined by arches at the top, 28 wide and 18 high.
    void DrawM(int x, int y) {
        page.Fill(x, y, x + 28, y + 3);
        for (int s : {0, 12, 24}) page.Fill(x + s, y, x + s + 4, y + 18);
    }
};

TEST(DynamicMarks, APWithPsInvariantsIsRatedZeroAndItsGateHolds) {
    MarkPage p;
    p.DrawP(100, 420);
    p.DrawP(300, 420, 60);  // 3 spacings wide
    ASSERT_TRUE(p.Load());
    CMarkChecker checker = p.Checker();  // gives the managers the stave table
    const CSymbol& piano = p.Mark(3);
    EXPECT_EQ(piano.typeId, 16510);
    const MarkFeatures ps = Features(piano.reference);
    EXPECT_EQ(p.Mark(3).Recognize({100, 420, 130, 452}, 0, ps), 0);
    EXPECT_EQ(p.Mark(3).Recognize({300, 420, 360, 452}, 0, ps), -1);
    // The sixth invariant must not be 0.
    MarkFeatures flat = ps;
    flat[5] = 0;
    EXPECT_EQ(p.Mark(3).Recognize({100, 420, 130, 452}, 0, flat), -1);
    // A plain block of the same size is no p.
    MarkPage block;
    block.page.Fill(100, 420, 130, 452);
    ASSERT_TRUE(block.Load());
    CMarkChecker other = block.Checker();
    EXPECT_EQ(block.Mark(3).Recognize({100, 420, 130, 452}, 0, ps), -1);
    // Through the checker the p is grown from a part of it and added.
    checker.featureSource = [&](const LTRBRect&) { return ps; };
    LTRBRect candidate{108, 425, 120, 440};
    ASSERT_TRUE(checker.Check(candidate, 0));
    EXPECT_EQ(candidate, (LTRBRect{100, 420, 130, 452}));
    EXPECT_EQ(p.Mark(3).GetCount(), 1);
    // A second candidate inside the tested rectangle is skipped.
    LTRBRect inside{110, 430, 115, 440};
    EXPECT_FALSE(checker.Check(inside, 0));
}

TEST(DynamicMarks, AnMLeftOfAPMakesAnMp) {
    MarkPage p;
    p.DrawM(72, 420);  // its arch touches the p's lead-in
    p.DrawP(100, 420);
    ASSERT_TRUE(p.Load());
    CMarkChecker checker = p.Checker();
    const MarkFeatures ps = Features(p.Mark(3).reference), mps = Features(p.Mark(4).reference);
    // The p alone measures as a p; the rectangle reaching the m as an mp.
    checker.featureSource = [&](const LTRBRect& r) { return r.left < 100 ? mps : ps; };
    LTRBRect candidate{100, 420, 130, 452};
    ASSERT_TRUE(checker.Check(candidate, 0));
    EXPECT_EQ(p.Mark(4).GetCount(), 1);
    EXPECT_EQ(p.Mark(3).GetCount(), 0);
    EXPECT_EQ(candidate.left, 72);
}

TEST(DynamicMarks, APpWhoseLettersOverlapKeepsItsLeftP) {
    // Each p with a foot serif left of its stem, the second p's lead-in on the
    // first one's bowl: the least-inked columns of the left half are the first
    // p's serif, and a cut there would leave no p.
    MarkPage p;
    p.DrawP(100, 420);
    p.page.Fill(100, 449, 116, 452);
    p.DrawP(128, 420);
    p.page.Fill(128, 449, 144, 452);
    ASSERT_TRUE(p.Load());
    CMarkChecker checker = p.Checker();
    auto& pp = static_cast<CDynamicSymbol&>(p.Mark(2));
    const LTRBRect whole{100, 420, 158, 452};
    EXPECT_TRUE(pp.HasLetterPLeft(whole, 0));
    EXPECT_TRUE(pp.HasLetterPRight(whole, 0));
    EXPECT_EQ(pp.Recognize(whole, 0, Features(pp.reference)), 0);
}

// sf (spacing 20): an s 18 wide and 20 high at (x, y), an f whose stem rises
// 12 rows above it; the s's top arc begins arcLeft right of its left edge.
void DrawSf(MarkPage& p, int x, int y, int arcLeft) {
    p.page.Fill(x + arcLeft, y, x + 18, y + 4);     // the top arc
    p.page.Fill(x, y + 4, x + 6, y + 10);           // the upper bowl's left side
    p.page.Fill(x + 13, y + 4, x + 18, y + 6);      // its terminal
    p.page.Fill(x + 4, y + 10, x + 12, y + 14);     // the spine
    p.page.Fill(x + 12, y + 14, x + 18, y + 19);    // the lower bowl's right side
    p.page.Fill(x, y + 15, x + 5, y + 17);          // its terminal
    p.page.Fill(x, y + 19, x + 16, y + 23);         // the bottom arc
    p.page.Fill(x + 30, y - 12, x + 36, y + 31);    // the f's stem
    p.page.Fill(x + 36, y - 12, x + 45, y - 9);     // its hook
    p.page.Fill(x + 24, y, x + 45, y + 4);          // its crossbar
}

TEST(DynamicMarks, TheSfIsolatesItsS) {
    // A spine narrower than the top arc makes an s; one as wide does not.
    for (const auto& [arcLeft, rated] : std::vector<std::pair<int, int>>{{3, 0}, {10, -1}}) {
        MarkPage p;
        DrawSf(p, 100, 432, arcLeft);
        ASSERT_TRUE(p.Load());
        CMarkChecker checker = p.Checker();
        auto& sf = static_cast<CDynamicSF&>(p.Mark(11));
        const LTRBRect whole{100, 420, 145, 463};
        EXPECT_EQ(sf.Recognize(whole, 0, Features(sf.reference)), rated) << arcLeft;
        LTRBRect s;
        if (rated == 0) {
            ASSERT_TRUE(sf.IsolateS(whole, 0, s));
            EXPECT_EQ(s.top, 432);
            EXPECT_EQ(s.bottom, 452);  // down to the bottom arc
            EXPECT_EQ(s.left, 100);
        }
    }
    // A stroke through the s's whole lower part is no s.
    MarkPage p;
    DrawSf(p, 100, 432, 3);
    p.page.Fill(108, 442, 110, 455);
    ASSERT_TRUE(p.Load());
    CMarkChecker checker = p.Checker();
    LTRBRect s;
    EXPECT_FALSE(static_cast<CDynamicSF&>(p.Mark(11)).IsolateS({100, 420, 145, 463}, 0, s));
}

TEST(DynamicMarks, RatingsBelowEightyWin) {
    EXPECT_EQ(CMarkChecker::BestRating({-1, 80, -1}), -1);
    EXPECT_EQ(CMarkChecker::BestRating({-1, 79, 80}), 1);
    EXPECT_EQ(CMarkChecker::BestRating({30, 12, 12}), 1);  // the first of equal ratings
    EXPECT_EQ(CMarkChecker::BestRating({}), -1);
}

TEST(DynamicMarks, KindsOfTheEmittedMarks) {
    MarkPage p;
    ASSERT_TRUE(p.Load());
    // Table order: pppp, ppp, pp, p, mp, fp, mf, f, ff, fff, ffff, sf, sfz.
    const int kinds[13] = {0, 0, 4, 5, 6, 15, 7, 8, 9, 0, 0, 0, 0};
    for (int i = 0; i < CMarkManagers::kDynamics; ++i)
        EXPECT_EQ(static_cast<CDynamicSymbol&>(p.Mark(i)).Kind(), kinds[i]) << i;
    // The kinds that are never recognised answer -1 to anything.
    const MarkFeatures any{};
    for (int i : {0, 1, 9, 10}) EXPECT_EQ(p.Mark(i).Recognize({0, 0, 50, 50}, 0, any), -1) << i;
}

TEST(PedalMarks, GatesOfThePressSignAndTheStar) {
    MarkPage p;
    // Stars below the stave, their arms crossing at the middle row; the
    // second one crossed by a stem.
    p.DrawStar(100, 420);
    p.DrawStar(300, 420);
    p.page.Fill(309, 380, 312, 480);
    // A full-width row far from the middle makes no star.
    p.DrawStar(500, 420);
    p.page.Fill(500, 421, 520, 423);
    ASSERT_TRUE(p.Load());
    CMarkChecker checker = p.Checker();
    CSymbol& star = p.Mark(CMarkManagers::kStar);
    const auto ref = star.reference;
    EXPECT_EQ(star.Recognize({100, 420, 120, 440}, 0, Features(ref, 175)), 0);
    EXPECT_EQ(star.Recognize({100, 420, 120, 440}, 0, Features(ref, 159)), -1);  // under 40 % full
    EXPECT_EQ(star.Recognize({100, 420, 120, 440}, 0, Features(ref, 160)), 0);
    EXPECT_EQ(star.Recognize({300, 420, 320, 440}, 0, Features(ref, 175)), -1);  // a stem through it
    EXPECT_EQ(star.Recognize({500, 420, 520, 440}, 0, Features(ref, 215)), -1);
    // A press sign 2.8 spacings wide never is one.
    CSymbol& ped = p.Mark(CMarkManagers::kPed);
    EXPECT_EQ(ped.Recognize({100, 420, 156, 456}, 0, Features(ped.reference)), -1);
}

TEST(PedalMarks, TheOptionAndTheNetDecide) {
    for (int pass = 0; pass < 3; ++pass) {
        MarkPage p;
        p.DrawStar(100, 420);
        ASSERT_TRUE(p.Load());
        p.engine.answer = pass == 2 ? 158 : 159;  // the press sign's class does not confirm a star
        CMarkChecker checker = p.Checker(pass != 0);
        const auto ref = p.Mark(CMarkManagers::kStar).reference;
        checker.featureSource = [&](const LTRBRect&) { return Features(ref, 175); };
        LTRBRect candidate{102, 422, 118, 438};
        const bool added = checker.Check(candidate, 0);
        EXPECT_EQ(added, pass == 1) << pass;
        EXPECT_EQ(p.Mark(CMarkManagers::kStar).GetCount(), pass == 1 ? 1 : 0) << pass;
    }
}

// The marks' emission: kinds by manager, each item on its own stave's line.
TEST(MarkEmission, PedalsAndDynamicsReachTheirStaves) {
    MarkPage p;
    AppendStave(p.page.table, 480, 20, 0, 900);  // a second line, not joined to the first
    ASSERT_TRUE(p.Load());
    CMarkChecker checker = p.Checker();
    CSymbol& ped = p.Mark(CMarkManagers::kPed);
    ped.AddItem(1, {300, 570, 360, 590});
    ped.AddItem(0, {500, 400, 560, 420});
    p.Mark(CMarkManagers::kStar).AddItem(0, {200, 400, 220, 420});
    p.Mark(3).AddItem(1, {100, 566, 130, 598});  // p
    p.Mark(11).AddItem(0, {700, 400, 750, 440});  // sf: located, not emitted
    CPageScoreBuilder builder;
    builder.CreatePart();
    CPageFormat format;
    format.SetSizeFromPixels(p.page.width, p.page.height, 300);
    builder.Start("", 0, format, 300, p.page.height);
    builder.TakeStaveTable(p.page.table);
    EXPECT_EQ(p.loc.marks->EmitAll(builder, 0), 4);
    const auto& lines = builder.PageSystems();
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::vector<int>> pedals(2), dynamics(2);
    for (size_t line = 0; line < 2; ++line)
        for (CMeasureChunk* chunk : lines[line]->GetMeasure(0)->GetChunks()) {
            if (auto* pedal = dynamic_cast<CPedalChunk*>(chunk)) pedals[line].push_back(pedal->GetKind());
            if (auto* dynamic = dynamic_cast<CDynaSymbolChunk*>(chunk)) dynamics[line].push_back(dynamic->GetKind());
        }
    std::sort(pedals[0].begin(), pedals[0].end());
    EXPECT_EQ(pedals, (std::vector<std::vector<int>>{{0, 1}, {1}}));  // star 0, press sign 1
    EXPECT_EQ(dynamics, (std::vector<std::vector<int>>{{}, {5}}));
}

}  // namespace
