// The between-staves analyser on drawn pages: one stave, lines 150 to 230
// (S = 20, H = 80, T = 15), filled heads 24 wide; arcs, hairpins, endings,
// tuplet numbers and digit candidates drawn around it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../ScriptedRecognition.h"
#include "DrawnPage.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/DigitCandidates.h"
#include "recognition/signs/LocBeam.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLineRuns.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/page/StaveTable.h"

namespace stave_gap_analyzer_test {

namespace {

struct GapPage : DrawnPage {
    CPageLocalizer loc{&bitmap, &table, &info};
    GapPage() : DrawnPage(800, 420, 150) { DrawLines(); }
    // A line of the given thickness (rows below each point).
    void Line(int x0, int y0, int x1, int y1, int thick) {
        const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= n; ++i) {
            const int x = x0 + (x1 - x0) * i / std::max(1, n);
            const int y = y0 + (y1 - y0) * i / std::max(1, n);
            Fill(x, y, x + 1, y + thick);
        }
    }
    // A parabola from (x0, y0) to (x1, y1) whose middle lies `rise` rows above the chord (negative: below).
    void Arc(int x0, int y0, int x1, int y1, int rise, int thick) {
        for (int x = x0; x <= x1; ++x) {
            const double t = double(x - x0) / (x1 - x0);
            const double y = y0 + (y1 - y0) * t - 4.0 * rise * t * (1 - t);
            const double tn = double(x + 1 - x0) / (x1 - x0);
            const double yn = y0 + (y1 - y0) * tn - 4.0 * rise * tn * (1 - tn);
            const int a = int(std::lround(std::min(y, yn))), b = int(std::lround(std::max(y, yn)));
            Fill(x, a, x + 1, std::max(a + thick, b + 1));
        }
    }
    CStaveGapAnalyzer& Ready(bool tuplets = false) {
        EXPECT_TRUE(Load());
        CStaveLocalizer* s = loc.GetOrCreateStave(0);
        s->params.Init(&table.records[0], &info, 24, 24, 0);
        s->params.transferBuffers = &loc.transfer;
        CStaveGapAnalyzer& gap = *loc.gapAnalyzer;
        gap.settings.tuplets = tuplets;
        return gap;
    }
    CStaveGapAnalyzer& Analysed(bool tuplets = false) {
        CStaveGapAnalyzer& gap = Ready(tuplets);
        gap.AnalysePage(1);
        return gap;
    }
    int Count(int kind) const {
        int n = 0;
        for (const auto& a : loc.gapAnalyzer->arcs) n += a->kind == kind;
        return n;
    }
};

// Answers one text for every region and remembers how often it was asked.
struct FixedReader : CRegionTextReader {
    std::string text;
    int calls = 0;
    explicit FixedReader(std::string t) : text(std::move(t)) {}
    std::string ReadRegion(const XYWHRect&) override {
        ++calls;
        return text;
    }
};

TEST(StaveGapAnalyzer, TheBandOfALoneStaveAndTheStrokesNeverExamined) {
    GapPage page;
    CStaveGapAnalyzer& gap = page.Ready();
    ASSERT_TRUE(gap.SelectStave(0));
    // y0 - 2H is below 0: the band starts at 0; y0 + 3H = 390 is inside the page.
    EXPECT_EQ(gap.BandOf(0), std::make_pair(0, 390));
    // A stroke on a stave line, or within (T / 5 + 2) / 2 = 2 rows of it, is no candidate.
    EXPECT_FALSE(gap.ExamineStroke(100, 150, 300, true));
    EXPECT_FALSE(gap.ExamineStroke(100, 172, 300, false));
    EXPECT_TRUE(gap.ExamineStroke(100, 173, 300, false));
    // Inside a known arc's rectangle: skipped.
    auto arc = std::make_unique<CArcheInfo>(&page.bitmap, &page.loc);
    arc->box = {200, 100, 300, 110};
    arc->kind = kArcSlur;
    gap.arcs.push_back(std::move(arc));
    EXPECT_FALSE(gap.ExamineStroke(250, 105, 400, true));
    EXPECT_TRUE(gap.ExamineStroke(310, 105, 400, true));
}

TEST(StaveGapAnalyzer, ACapOverTheStaveWithLevelEndsIsATieAndWithUnevenEndsASlur) {
    GapPage tie;
    tie.Arc(200, 125, 320, 125, 14, 3);
    CStaveGapAnalyzer& a = tie.Analysed();
    ASSERT_EQ(a.arcs.size(), 1u);
    EXPECT_EQ(a.arcs[0]->kind, kArcTie);
    EXPECT_EQ(a.arcs[0]->endsUp, 0);
    EXPECT_LE(a.arcs[0]->left.x, 204);
    EXPECT_GE(a.arcs[0]->right.x, 316);

    GapPage slur;
    slur.Arc(200, 135, 360, 100, 18, 3);
    CStaveGapAnalyzer& b = slur.Analysed();
    ASSERT_EQ(b.arcs.size(), 1u);
    EXPECT_EQ(b.arcs[0]->kind, kArcSlur);

    // A cup under the stave: its ends above its body.
    GapPage cup;
    cup.Arc(200, 255, 320, 255, -14, 3);
    CStaveGapAnalyzer& c = cup.Analysed();
    ASSERT_EQ(c.arcs.size(), 1u);
    EXPECT_EQ(c.arcs[0]->endsUp, 1);
    EXPECT_EQ(c.arcs[0]->kind, kArcTie);
}

TEST(StaveGapAnalyzer, FlatOrOverlongCurvesAreNoArcs) {
    // A very flat cup under the stave (3 rows deep) goes to the pedal-line search: a dashed one becomes a pedal line.
    GapPage flat;
    for (int x = 200; x < 600; x += 100) flat.Arc(x, 300, x + 89, 300, -2, 2);
    CStaveGapAnalyzer& a = flat.Analysed();
    EXPECT_TRUE(a.arcs.empty());
    EXPECT_EQ(flat.loc.longPedals.GetCount(), 1);
    // Wider than half the page with ends less than b = 10 from the stroke row: dropped.
    GapPage wide;
    wide.Arc(150, 120, 700, 120, 8, 3);
    EXPECT_TRUE(wide.Analysed().arcs.empty());
    // The same curve, deeper: an arc.
    GapPage deep;
    deep.Arc(150, 125, 700, 125, 20, 3);
    EXPECT_EQ(deep.Analysed().arcs.size(), 1u);
}

TEST(StaveGapAnalyzer, AStrokeOverABeamIsNotTraced) {
    GapPage page;
    page.Fill(200, 118, 330, 130);  // a beam, 12 rows thick
    CStaveGapAnalyzer& gap = page.Analysed();
    EXPECT_TRUE(gap.arcs.empty());
    ASSERT_TRUE(gap.SelectStave(0));
    EXPECT_FALSE(gap.IsThinStroke(200, 120, 330));
}

TEST(StaveGapAnalyzer, HairpinsBelowTheStave) {
    GapPage cresc;
    cresc.Line(200, 290, 420, 274, 2);
    cresc.Line(200, 290, 420, 306, 2);
    CStaveGapAnalyzer& a = cresc.Analysed();
    ASSERT_EQ(cresc.Count(kArcCrescendo), 1);
    EXPECT_EQ(cresc.Count(kArcDecrescendo), 0);
    EXPECT_EQ(a.arcs.size(), 1u);

    GapPage dim;
    dim.Line(200, 274, 420, 290, 2);
    dim.Line(200, 306, 420, 290, 2);
    dim.Analysed();
    EXPECT_EQ(dim.Count(kArcDecrescendo), 1);
    EXPECT_EQ(dim.Count(kArcCrescendo), 0);

    // Inside the stave a stroke never starts one.
    GapPage inside;
    CStaveGapAnalyzer& in = inside.Ready();
    ASSERT_TRUE(in.SelectStave(0));
    EXPECT_FALSE(in.CrescendoFromStroke(200, 190, 300));
    EXPECT_FALSE(in.DecrescendoFromStroke(200, 190, 300));
}

TEST(StaveGapAnalyzer, HairpinLegsMustBeAlike) {
    // The upper leg about 100 long; the lower one 130 (accepted) or 150 (refused): 0.4 x 100 = 40.
    for (auto [lowerEnd, found] : {std::pair{329, 1}, std::pair{349, 0}}) {
        SCOPED_TRACE(lowerEnd);
        GapPage page;
        page.Line(200, 290, 300, 283, 2);
        page.Line(200, 290, lowerEnd, 290 + (lowerEnd - 200) * 7 / 100, 2);
        page.Analysed();
        EXPECT_EQ(page.Count(kArcCrescendo), found);
    }
    // Shorter than two head widths, or opening less than 0.6 T: none.
    GapPage shortOne;
    shortOne.Line(200, 290, 244, 284, 2);
    shortOne.Line(200, 290, 244, 296, 2);
    shortOne.Analysed();
    EXPECT_EQ(shortOne.Count(kArcCrescendo), 0);
    GapPage narrow;
    narrow.Line(200, 290, 420, 286, 2);
    narrow.Line(200, 290, 420, 294, 2);
    narrow.Analysed();
    EXPECT_EQ(narrow.Count(kArcCrescendo), 0);
}

TEST(StaveGapAnalyzer, ADecrescendoReachedTwiceIsStoredOnce) {
    GapPage page;
    page.Line(200, 274, 420, 290, 2);
    page.Line(200, 306, 420, 290, 2);
    CStaveGapAnalyzer& gap = page.Ready();
    ASSERT_TRUE(gap.SelectStave(0));
    EXPECT_TRUE(gap.DecrescendoFromStroke(200, 274, 214));
    EXPECT_TRUE(gap.DecrescendoFromStroke(200, 274, 214));
    EXPECT_EQ(gap.arcs.size(), 1u);
}

TEST(StaveGapAnalyzer, OfTwoEqualOverlappingHairpinsTheEarlierIsEmitted) {
    GapPage page;
    CStaveGapAnalyzer& gap = page.Ready();
    for (int i = 0; i < 2; ++i) {
        auto h = std::make_unique<CArcheInfo>(&page.bitmap, &page.loc);
        h->kind = kArcCrescendo;
        h->box = {200, 270, 400, 310};
        gap.arcs.push_back(std::move(h));
    }
    EXPECT_FALSE(gap.IsHairpinDuplicate(0));
    EXPECT_TRUE(gap.IsHairpinDuplicate(1));
    // A larger one hides a smaller one it half covers, not the other way round.
    gap.arcs[1]->box = {200, 270, 420, 310};
    EXPECT_TRUE(gap.IsHairpinDuplicate(0));
    EXPECT_FALSE(gap.IsHairpinDuplicate(1));
    EXPECT_ANY_THROW(gap.IsHairpinDuplicate(2));
    // Arcs of the stave overlapping more than half of one's span.
    for (auto& a : gap.arcs) a->span = a->box;
    EXPECT_EQ(gap.CollectOverlappingArcs(0), std::vector<int>{1});
    gap.arcs[1]->span = {350, 270, 600, 310};
    EXPECT_TRUE(gap.CollectOverlappingArcs(0).empty());
}

TEST(StaveGapAnalyzer, EndingsAboveTheStaveWithTheirNumbers) {
    GapPage page;
    page.Fill(200, 100, 420, 102);   // the line
    page.Fill(200, 100, 202, 134);   // left hook, 1.7 spacings
    page.Fill(418, 100, 420, 134);   // right hook
    FixedReader reader("1., 2, x3");
    CStaveGapAnalyzer& gap = page.Ready();
    gap.settings.reader = &reader;
    gap.AnalysePage(1);
    ASSERT_EQ(gap.endings.size(), 1u);
    const CEnding& e = *gap.endings[0];
    EXPECT_EQ(e.stave, 0);
    EXPECT_TRUE(e.leftHook);
    EXPECT_TRUE(e.rightHook);
    EXPECT_EQ(e.numbers, 0b111);
    EXPECT_EQ(reader.calls, 1);

    // A right hook alone: no numbers read.
    GapPage right;
    right.Fill(200, 100, 420, 102);
    right.Fill(418, 100, 420, 134);
    FixedReader r2("1.");
    CStaveGapAnalyzer& g2 = right.Ready();
    g2.settings.reader = &r2;
    g2.AnalysePage(1);
    ASSERT_EQ(g2.endings.size(), 1u);
    EXPECT_FALSE(g2.endings[0]->leftHook);
    EXPECT_EQ(g2.endings[0]->numbers, 0);
    EXPECT_EQ(r2.calls, 0);

    // Shorter than five head widths, or a beam-thick line, is none.
    GapPage shortLine;
    shortLine.Fill(200, 100, 310, 102);
    shortLine.Fill(200, 100, 202, 134);
    EXPECT_TRUE(shortLine.Analysed().endings.empty());
    GapPage thick;
    thick.Fill(200, 100, 420, 110);
    thick.Fill(200, 100, 202, 134);
    EXPECT_TRUE(thick.Analysed().endings.empty());

    // Below the last stave: none.
    GapPage below;
    below.Fill(200, 300, 420, 302);
    below.Fill(200, 300, 202, 334);
    EXPECT_TRUE(below.Analysed().endings.empty());
}

TEST(StaveGapAnalyzer, TupletNumbersAndTheirGuards) {
    GapPage page;
    page.Fill(300, 100, 312, 122);  // a digit, a little taller than a line spacing
    FixedReader reader("3");
    CStaveGapAnalyzer& gap = page.Ready(true);
    ASSERT_TRUE(gap.SelectStave(0));
    gap.settings.reader = &reader;
    LTRBRect at;
    EXPECT_EQ(gap.ReadTupletNumber({290, 95, 322, 125}, at), 3);
    EXPECT_EQ(at, (LTRBRect{300, 100, 312, 122}));
    // A search mostly under a time signature gives none.
    page.loc.timeSignatures.push_back({280, 90, 330, 130});
    EXPECT_EQ(gap.ReadTupletNumber({290, 95, 322, 125}, at), -1);
    page.loc.timeSignatures.clear();
    // Out of 2..10: refused.
    reader.text = "1";
    EXPECT_EQ(gap.ReadTupletNumber({290, 95, 322, 125}, at), -1);
    // A known text box answers without the reader.
    reader.text = "5";
    reader.calls = 0;
    gap.settings.textBoxes = {{{300, 100, 12, 18}, "6"}};
    EXPECT_EQ(gap.ReadTupletNumber({290, 95, 322, 125}, at), 6);
    EXPECT_EQ(reader.calls, 0);
}

TEST(StaveGapAnalyzer, OnlyTextBoxesOfNumberSizeMostlyInTheWindowGiveTheNumber) {
    // The window {290, 95, 322, 125} holds a digit the reader reads as 5.
    struct Case {
        const char* what;
        GapTextBox box;
        int want;
    };
    const Case cases[] = {
        {"a digit in the window", {{300, 100, 12, 18}, "6"}, 6},
        {"a metronome figure grazing the window's top", {{290, 70, 40, 28}, "96)"}, 5},
        {"another number read with it as one wide word", {{200, 100, 130, 18}, "9 5"}, 5},
    };
    for (const Case& c : cases) {
        GapPage page;
        page.Fill(300, 100, 312, 122);
        FixedReader reader("5");
        CStaveGapAnalyzer& gap = page.Ready(true);
        ASSERT_TRUE(gap.SelectStave(0));
        gap.settings.reader = &reader;
        gap.settings.textBoxes = {c.box};
        LTRBRect at;
        EXPECT_EQ(gap.ReadTupletNumber({290, 95, 322, 125}, at), c.want) << c.what;
    }
}

TEST(StaveGapAnalyzer, OneThenZeroReadsOneFromTheOneAndTenFromTheZero) {
    GapPage page;
    page.Fill(300, 100, 310, 122);  // "1"
    page.Fill(313, 100, 323, 122);  // "0"
    struct Digits : CRegionTextReader {
        std::string ReadRegion(const XYWHRect& r) override { return r.x < 311 ? "1" : "0"; }
    } reader;
    CStaveGapAnalyzer& gap = page.Ready(true);
    ASSERT_TRUE(gap.SelectStave(0));
    gap.settings.reader = &reader;
    std::vector<LTRBRect> tried;
    LTRBRect at;
    EXPECT_EQ(gap.ReadNumber({300, 100, 310, 122}, at, false, tried, 0), 1);
    tried.clear();
    EXPECT_EQ(gap.ReadNumber({313, 100, 323, 122}, at, false, tried, 0), 10);
}

TEST(StaveGapAnalyzer, WithTupletsOffNoTupletIsBuiltOrFound) {
    GapPage page;
    // A bracket with two hooks and a 3 in its middle.
    page.Fill(200, 100, 400, 102);
    page.Fill(200, 100, 202, 115);
    page.Fill(398, 100, 400, 115);
    FixedReader reader("3");
    CStaveGapAnalyzer& off = page.Ready(false);
    off.settings.reader = &reader;
    off.AnalysePage(1);
    EXPECT_TRUE(off.tuplets.empty());
    EXPECT_EQ(off.FindTuplet({290, 100, 310, 120}), nullptr);
}

TEST(StaveGapAnalyzer, OnlyThreesFivesAndSixesStartABracketSearch) {
    for (int value : {4, 7, 3}) {
        SCOPED_TRACE(value);
        GapPage page;
        page.Fill(200, 100, 290, 102);  // a line left of the number, its hook down at its far end
        page.Fill(200, 100, 202, 115);
        CStaveGapAnalyzer& gap = page.Ready(true);
        CDigitCandidates digits(&page.loc);
        digits.items.push_back({{300, 92, 12, 18}, value});
        gap.settings.digits = &digits;
        ASSERT_TRUE(gap.SelectStave(0));
        gap.TupletsFromNumbers();
        if (value != 3) {
            EXPECT_TRUE(gap.tuplets.empty());
            continue;
        }
        // A one-sided bracket: kept for its other half, never valid alone.
        ASSERT_EQ(gap.tuplets.size(), 1u);
        EXPECT_FALSE(gap.tuplets[0]->HasBothHalves());
        EXPECT_FALSE(gap.IsValidTuplet(0));
        EXPECT_EQ(gap.tuplets[0]->direction, -1);
    }
}

TEST(StaveGapAnalyzer, BracketsBeamMarksAndArcsResolveDuplicates) {
    GapPage page;
    CStaveGapAnalyzer& gap = page.Ready(true);
    auto add = [&](int source, LTRBRect number) {
        auto t = std::make_unique<CTuplet>(&page.bitmap, &page.loc);
        t->SetLeftHalf({200, 100, 280, 110});
        t->SetRightHalf({320, 100, 400, 110});
        t->numberRect = number;
        t->source = source;
        t->direction = -1;
        gap.tuplets.push_back(std::move(t));
    };
    add(CTuplet::kArc, {290, 100, 310, 120});
    add(CTuplet::kBeam, {290, 100, 310, 120});
    add(CTuplet::kBracket, {290, 100, 310, 120});
    EXPECT_TRUE(gap.IsDuplicateTuplet(0));   // an arc mark loses to both
    EXPECT_TRUE(gap.IsDuplicateTuplet(1));   // a beam mark loses to the bracket
    EXPECT_FALSE(gap.IsDuplicateTuplet(2));  // the bracket wins
    // RemoveBeamTuplet leaves bracket and arc tuplets.
    EXPECT_FALSE(gap.RemoveBeamTuplet({290, 100, 310, 120}));
    EXPECT_EQ(gap.tuplets.size(), 3u);
    gap.tuplets.erase(gap.tuplets.begin() + 2);
    EXPECT_TRUE(gap.RemoveBeamTuplet({290, 100, 310, 120}));
    EXPECT_EQ(gap.tuplets.size(), 1u);
}

// A bracket found under a beam's number that lies on a long pedal line is no
// tuplet: it must not hide the beam's own tuplet of that number. A line inside
// a whole bracket is that bracket's half, read as a pedal line before the
// bracket was whole: it rejects neither tuplet, and the bracket wins.
TEST(StaveGapAnalyzer, APedalLineRejectsTupletsOnItButNotTheBracketItIsHalfOf) {
    struct Case {
        const char* what;
        LTRBRect pedal;  // empty: none
        bool beamValid, bracketValid;
    };
    const Case cases[] = {
        {"the bracket lies on a longer pedal line", {150, 128, 450, 142}, true, false},
        {"no pedal line: the bracket wins", {}, false, true},
        {"the bracket's right half read as a pedal line", {330, 128, 400, 134}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapPage page;
        CStaveGapAnalyzer& gap = page.Ready(true);
        auto add = [&](int source, int top) {
            auto t = std::make_unique<CTuplet>(&page.bitmap, &page.loc);
            t->SetLeftHalf({200, top, 280, top + 10});
            t->SetRightHalf({320, top, 400, top + 10});
            t->numberRect = {290, 100, 310, 120};
            t->source = source;
            t->direction = -1;
            gap.tuplets.push_back(std::move(t));
        };
        add(CTuplet::kBeam, 100);
        add(CTuplet::kBracket, 130);
        if (c.pedal.right > c.pedal.left)
            page.loc.longPedals.AddPedal(0, c.pedal, {});
        EXPECT_EQ(gap.IsValidTuplet(0), c.beamValid);
        EXPECT_EQ(gap.IsValidTuplet(1), c.bracketValid);
    }
}

// A number read past marks on a beam may be the number of a tuplet of the
// next stave: it yields to a tuplet that has that number, whatever its stave.
TEST(StaveGapAnalyzer, ANumberReadPastMarksOnABeamYieldsToATupletOfAnyStave) {
    struct Case {
        bool firstPushed, secondPushed;
        int secondStave;
        bool firstLoses, secondLoses;
    };
    const Case cases[] = {
        {false, true, 1, false, true},   // the beam of the stave below read past its marks
        {true, false, 1, true, false},   // the same, the pushed one first
        {false, false, 1, false, false}, // each stave keeps its own
        {true, true, 1, false, false},   // both pushed: neither yields
        {false, true, 0, false, true},   // one stave, one direction: the plain one wins
    };
    for (const Case& c : cases) {
        GapPage page;
        CStaveGapAnalyzer& gap = page.Ready(true);
        auto add = [&](bool pushed, int stave, int direction) {
            auto t = std::make_unique<CTuplet>(&page.bitmap, &page.loc);
            t->SetLeftHalf({200, 100, 280, 110});
            t->SetRightHalf({320, 100, 400, 110});
            t->numberRect = {290, 100, 310, 120};
            t->source = CTuplet::kBeam;
            t->stave = stave;
            t->direction = direction;
            t->pushedOut = pushed;
            gap.tuplets.push_back(std::move(t));
        };
        add(c.firstPushed, 0, 1);
        add(c.secondPushed, c.secondStave, c.secondStave == 0 ? 1 : -1);
        EXPECT_EQ(gap.IsDuplicateTuplet(0), c.firstLoses) << c.firstPushed << c.secondPushed << c.secondStave;
        EXPECT_EQ(gap.IsDuplicateTuplet(1), c.secondLoses) << c.firstPushed << c.secondPushed << c.secondStave;
    }
}

// A number between two staves read by a beam of each is the nearer beam's;
// half a bracket at the number, never emitted, hides no beam's tuplet.
TEST(StaveGapAnalyzer, ANumberOfTwoStavesBeamsGoesToTheNearerAndHalfABracketHidesNone) {
    // The first is a beam's tuplet of the upper stave, its number below.
    struct Case {
        int secondSource, secondStave, firstGap, secondGap;
        bool secondHalf, firstLoses, secondLoses;
    };
    const Case cases[] = {
        {CTuplet::kBeam, 1, 30, 12, false, true, false},    // the lower beam is nearer
        {CTuplet::kBeam, 1, 12, 30, false, false, true},    // the upper beam is nearer
        {CTuplet::kBeam, 1, 20, 20, false, false, true},    // as near: the first stays
        {CTuplet::kBeam, 1, -1, 12, false, false, false},   // a gap unknown: each keeps its own
        {CTuplet::kBracket, 0, 12, -1, true, false, false}, // half a bracket on the same side
    };
    for (const Case& c : cases) {
        GapPage page;
        CStaveGapAnalyzer& gap = page.Ready(true);
        auto add = [&](int source, int stave, int beamGap, bool half) {
            auto t = std::make_unique<CTuplet>(&page.bitmap, &page.loc);
            t->SetLeftHalf({200, 100, 280, 110});
            if (!half) t->SetRightHalf({320, 100, 400, 110});
            t->numberRect = {290, 100, 310, 120};
            t->source = source;
            t->stave = stave;
            t->direction = stave == 0 ? 1 : -1;
            t->beamGap = beamGap;
            gap.tuplets.push_back(std::move(t));
        };
        add(CTuplet::kBeam, 0, c.firstGap, false);
        add(c.secondSource, c.secondStave, c.secondGap, c.secondHalf);
        const auto row = &c - cases;
        EXPECT_EQ(gap.IsDuplicateTuplet(0), c.firstLoses) << row;
        EXPECT_EQ(gap.IsDuplicateTuplet(1), c.secondLoses) << row;
    }
}

// Brackets over the stave, hooks down, a digit between their halves: a
// slanted one whose rows hold runs shorter than a head, and level ones whose
// right half breaks three pixels before its hook, so that it is found only
// from the left half across the number.
TEST(StaveGapAnalyzer, SlantedBracketsAndHalvesCompletedAcrossTheirNumber) {
    struct Case {
        const char* what;
        int rise;        // rows the line climbs from its left end to its right
        bool breakRight; // the right half breaks before its hook
        bool rightHook;
        bool whole;
    };
    const Case cases[] = {
        {"slanted, both hooks", 14, false, true, true},
        {"slanted down, both hooks", -14, false, true, true},
        {"level, the right half broken before its hook", 0, true, true, true},
        {"level, the right half without a hook", 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapPage page;
        // Left half 200..290, digit 300..312, right half 322..412; the line at
        // row y(x) = 110 - rise * (x - 200) / 212.
        const auto rowAt = [&](int x) { return 110 - c.rise * (x - 200) / 212; };
        page.Line(200, rowAt(200), 290, rowAt(290), 2);
        page.Fill(200, rowAt(200), 202, rowAt(200) + 14);
        page.Fill(300, rowAt(306) - 20, 312, rowAt(306) + 2);
        const int breakAt = c.breakRight ? 400 : 412;
        page.Line(322, rowAt(322), breakAt, rowAt(breakAt), 2);
        if (c.breakRight)
            page.Line(403, rowAt(403), 412, rowAt(412), 2);
        if (c.rightHook)
            page.Fill(410, rowAt(412), 412, rowAt(412) + 14);
        FixedReader reader("3");
        CStaveGapAnalyzer& gap = page.Ready(true);
        gap.settings.reader = &reader;
        gap.AnalysePage(1);
        int valid = -1;
        for (int i = 0; i < int(gap.tuplets.size()); ++i)
            if (gap.IsValidTuplet(i))
                valid = i;
        if (!c.whole) {
            EXPECT_EQ(valid, -1);
            continue;
        }
        if (valid < 0) {
            ADD_FAILURE() << "no bracket";
            continue;
        }
        const CTuplet& t = *gap.tuplets[size_t(valid)];
        EXPECT_EQ(t.number, 3);
        EXPECT_EQ(t.direction, -1);
        EXPECT_LE(t.bracket.left, 201);
        EXPECT_GE(t.bracket.right, 411);
    }
}

TEST(StaveGapAnalyzer, ArcsOnATracedBracketAreDropped) {
    GapPage page;
    CStaveGapAnalyzer& gap = page.Ready(true);
    auto t = std::make_unique<CTuplet>(&page.bitmap, &page.loc);
    t->SetLeftHalf({200, 100, 280, 115});
    t->SetRightHalf({320, 100, 400, 115});
    t->source = CTuplet::kBracket;
    gap.tuplets.push_back(std::move(t));
    for (LTRBRect box : {LTRBRect{210, 102, 270, 112}, LTRBRect{500, 102, 560, 112}}) {
        auto a = std::make_unique<CArcheInfo>(&page.bitmap, &page.loc);
        a->kind = kArcSlur;
        a->box = box;
        gap.arcs.push_back(std::move(a));
    }
    gap.DropArcsOnBrackets();
    ASSERT_EQ(gap.arcs.size(), 1u);
    EXPECT_EQ(gap.arcs[0]->box.left, 500);
}

TEST(StaveGapAnalyzer, AGapKindTracerCrossesThreePixelsAndStopsAtFour) {
    for (int gap : {3, 4}) {
        SCOPED_TRACE(gap);
        GapPage page;
        page.Fill(100, 100, 200, 101);        // the stroke's row
        page.Fill(100 + gap, 101, 200, 102);  // the next row, after a white gap at the tracked end
        CStaveGapAnalyzer& a = page.Ready();
        ASSERT_TRUE(a.SelectStave(0));
        GapPoint end;
        ASSERT_TRUE(a.TraceEnd(100, 100, end, false, true, false, true, 0));
        EXPECT_EQ(end, gap == 3 ? (GapPoint{103, 101}) : (GapPoint{100, 100}));
    }
}

TEST(StaveGapAnalyzer, AStemRisingFromAStrokeEndPutsTheTipWhereTheSteadinessBegan) {
    GapPage page;
    page.Fill(100, 100, 200, 101);
    page.Fill(100, 101, 103, 140);  // a stem down from the left end
    CStaveGapAnalyzer& a = page.Ready();
    ASSERT_TRUE(a.SelectStave(0));
    GapPoint end;
    ASSERT_TRUE(a.TraceEnd(100, 100, end, false, true, false, true, 0));
    // The reference is taken on the stroke's row (k = 1) and k grows on every
    // steady row of the stem; when it passes b / 2 the tip goes k rows back
    // from that row: one row above the stroke's, whatever b is.
    EXPECT_EQ(end, (GapPoint{100, 99}));
}

TEST(StaveGapAnalyzer, OfTwoArcsWithACommonEndTheNewOneIsDropped) {
    GapPage page;
    page.Ready();
    CArcheInfo old(&page.bitmap, &page.loc), fresh(&page.bitmap, &page.loc);
    old.kind = fresh.kind = kArcSlur;
    old.box = {200, 100, 300, 104};
    old.left = {150, 120};
    old.right = {350, 120};
    old.UpdateSpan();
    fresh = old;
    fresh.box = {210, 98, 290, 102};
    fresh.right = {340, 118};
    fresh.UpdateSpan();
    EXPECT_TRUE(fresh.AbsorbInto(old));
    EXPECT_EQ(old.right, (GapPoint{350, 120}));  // the found one stays as it was
    // Apart: nothing in common.
    fresh.left = {400, 120};
    fresh.right = {500, 120};
    fresh.box = {420, 100, 480, 104};
    fresh.UpdateSpan();
    EXPECT_FALSE(fresh.AbsorbInto(old));
}

TEST(StaveGapAnalyzer, CleanUpDropsOppositeArcsMeetingAtAnEnd) {
    GapPage page;
    CStaveGapAnalyzer& gap = page.Ready();
    ASSERT_TRUE(gap.SelectStave(0));
    auto add = [&](int endsUp, GapPoint l, GapPoint r, LTRBRect box) {
        auto a = std::make_unique<CArcheInfo>(&page.bitmap, &page.loc);
        a->kind = kArcSlur;
        a->endsUp = endsUp;
        a->left = l;
        a->right = r;
        a->box = box;
        a->stave = 0;
        a->UpdateSpan();
        gap.arcs.push_back(std::move(a));
    };
    add(0, {200, 260}, {300, 260}, {220, 250, 280, 254});  // a cap under the stave
    add(1, {204, 262}, {400, 262}, {230, 270, 380, 274});  // a cup from nearly the same left end
    add(0, {500, 260}, {600, 260}, {520, 250, 580, 254});  // alone
    EXPECT_TRUE(gap.CleanUpArcs());
    ASSERT_EQ(gap.arcs.size(), 1u);
    EXPECT_EQ(gap.arcs[0]->left.x, 500);
    // A cup in the top margin above stave 0 goes.
    add(1, {200, 60}, {300, 60}, {220, 70, 280, 74});
    EXPECT_TRUE(gap.CleanUpArcs());
    EXPECT_EQ(gap.arcs.size(), 1u);
}

// Two heads of one step with a tie drawn under them (stems built from heads alone).
struct HeadPage : GapPage {
    explicit HeadPage(int gap) {
        Fill(200, 175, 224, 190);
        Fill(224 + gap, 175, 248 + gap, 190);
        Arc(212, 194, 236 + gap, 194, -9, 2);
    }
    CStaveGapAnalyzer& Heads(tessel::Tessel* engine, int gap) {
        CStaveGapAnalyzer& a = Ready();
        CStaveLocalizer* st = loc.GetStaveAt(0);
        st->AddStemSorted({224 + gap, 175, 248 + gap, 190});
        st->GetStem(0).AddNote(133, {224 + gap, 175, 248 + gap, 190});
        st->AddStemSorted({200, 175, 224, 190});
        st->GetStem(1).AddNote(133, {200, 175, 224, 190});
        a.settings.engine = engine;
        EXPECT_TRUE(a.SelectStave(0));
        return a;
    }
};

class TieBelowEngine : public tessel::Tessel {
public:
    int calls = 0;

protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
        if (dynamic_cast<tessel::ShortTieNet*>(&net)) {
            ++calls;
            d.classCode = 207;
        }
        return d;
    }
};

TEST(StaveGapAnalyzer, TiesBetweenHeadsOfOneStep) {
    TieBelowEngine engine;
    HeadPage near(40);
    CStaveGapAnalyzer& a = near.Heads(&engine, 40);
    a.TiesOfStave();
    // Reached from several rows of its search box, added once.
    ASSERT_EQ(a.arcs.size(), 1u);
    EXPECT_EQ(a.arcs[0]->kind, kArcTie);
    EXPECT_EQ(a.arcs[0]->endsUp, 1);
    EXPECT_GE(engine.calls, 1);

    // Further apart than H + s = 100: no search at all.
    TieBelowEngine far;
    HeadPage apart(110);
    CStaveGapAnalyzer& b = apart.Heads(&far, 110);
    b.TiesOfStave();
    EXPECT_TRUE(b.arcs.empty());
    EXPECT_EQ(far.calls, 0);

    // Without the classifier no tie comes from heads.
    HeadPage none(40);
    CStaveGapAnalyzer& c = none.Heads(nullptr, 40);
    c.TiesOfStave();
    EXPECT_TRUE(c.arcs.empty());
}

TEST(StaveGapAnalyzer, PedalLinesUnderTheStave) {
    // A dashed line under the stave is followed dash by dash.
    GapPage dashed;
    for (int x = 200; x < 600; x += 100) dashed.Fill(x, 300, x + 90, 302);
    CStaveGapAnalyzer& a = dashed.Ready();
    ASSERT_TRUE(a.SelectStave(0));
    EXPECT_TRUE(a.PedalLineFromBox({200, 282, 289, 302}, 0));
    ASSERT_EQ(dashed.loc.longPedals.GetCount(), 1);
    EXPECT_EQ(dashed.loc.longPedals.GetItem(0).rect.left, 200);
    EXPECT_EQ(dashed.loc.longPedals.GetItem(0).rect.right, 590);
    EXPECT_EQ(dashed.loc.longPedals.GetSteps(0), (std::vector<int32_t>{295, 395, 495}));
    // A piece that overlaps the stored line merges with it.
    EXPECT_TRUE(a.PedalLineFromBox({300, 282, 389, 302}, 0));
    EXPECT_EQ(dashed.loc.longPedals.GetCount(), 1);

    // A clean straight line with plain ends is none; nor anything above the stave's last line.
    GapPage clean;
    clean.Fill(200, 300, 600, 302);
    CStaveGapAnalyzer& b = clean.Ready();
    ASSERT_TRUE(b.SelectStave(0));
    EXPECT_FALSE(b.PedalLineFromBox({200, 282, 599, 302}, 0));
    GapPage above;
    for (int x = 200; x < 600; x += 100) above.Fill(x, 100, x + 90, 102);
    CStaveGapAnalyzer& c = above.Ready();
    ASSERT_TRUE(c.SelectStave(0));
    EXPECT_FALSE(c.PedalLineFromBox({200, 82, 289, 102}, 0));
    EXPECT_EQ(above.loc.longPedals.GetCount(), 0);
}

// Three stems with a head each (x 200, 300, 400), the first two under one
// beam; beam tuplets whose numbers lie on the fingerings at the first heads.
struct FingeringPage : GapPage {
    CStaveGapAnalyzer& gap;
    FingeringPage() : gap(Ready(true)) {
        CStaveLocalizer* st = loc.GetStaveAt(0);
        for (int x : {400, 300, 200}) {
            const int m = st->AddStemSorted({x, 175, x + 24, 190});
            st->GetStem(m).AddNote(133, {x, 175, x + 24, 190});
        }
        CStemBeamLine line;
        line.valid = 1;
        line.x0 = 224, line.y0 = 120, line.x1 = 324, line.y1 = 120;
        line.thickness = 8;
        line.lineCount = 1;
        loc.beams.NewBeam(line, 0, 2, 0);  // the stem at x 200 (the table runs right to left)
        loc.beams.GetBeam(0).AddStem(0, 1, 0);
        EXPECT_EQ(loc.beams.GetBeam(0).StemCount(), 2);
        // Fingers 1, 2 and 3 three times each far from the beam, so the fingering set is kept.
        for (int i = 0; i < 9; ++i) loc.fingerings.AddItem(0, {600 + 20 * i, 240, 610 + 20 * i, 256}, 1 + i % 3);
    }
    void Fingering(int x, int value, bool onTuplet) {
        const LTRBRect r{x, 150 - 30, x + 10, 150 - 14};
        loc.digitCandidates->items.push_back({{r.left, r.top, 10, 16}, value});
        if (!onTuplet) return;
        auto t = std::make_unique<CTuplet>(&bitmap, &loc);
        t->SetLeftHalf({x - 40, r.top, x, r.bottom});
        t->SetRightHalf({x + 10, r.top, x + 50, r.bottom});
        t->numberRect = r;
        t->number = 3;
        t->source = CTuplet::kBeam;
        t->direction = -1;
        gap.tuplets.push_back(std::move(t));
    }
};

TEST(StaveGapAnalyzer, FingeringsAtTwoStemsOfOneBeamStayAndTheirBeamTupletsGo) {
    FingeringPage page;
    page.Fingering(205, 4, true);
    page.Fingering(305, 5, true);
    page.loc.CollectFingerings();
    EXPECT_EQ(page.loc.fingerings.GetCount(), 11);
    page.loc.SeparateFingeringsFromTuplets();
    EXPECT_TRUE(page.gap.tuplets.empty());
    EXPECT_EQ(page.loc.fingerings.GetCount(), 11);
}

TEST(StaveGapAnalyzer, ALoneFingeringOnABeamTupletGoes) {
    FingeringPage page;
    page.Fingering(205, 4, true);
    page.loc.CollectFingerings();
    EXPECT_EQ(page.loc.fingerings.GetCount(), 10);
    page.loc.SeparateFingeringsFromTuplets();
    EXPECT_EQ(page.gap.tuplets.size(), 1u);
    EXPECT_EQ(page.loc.fingerings.GetCount(), 9);
}

// Two digits near the beam's heads: as numbers of beam tuplets (the table's
// beam index, -1 unknown) or plain (-2). Two fingerings of the beam's heads
// take its tuplets away; a digit far beside every head, or the number another
// beam read, is no fingering of them.
TEST(StaveGapAnalyzer, OnlyFingeringsOfABeamsHeadsTakeItsTupletsAway) {
    struct Digit {
        int x, y, beam;
    };
    struct Case {
        const char* what;
        std::vector<Digit> digits;
        size_t tupletsLeft;
    };
    const Case cases[] = {
        {"two numbers of unknown beams at the stems", {{205, 120, -1}, {305, 120, -1}}, 0},
        {"two numbers of this beam at the stems", {{205, 120, 0}, {305, 120, 0}}, 0},
        {"this beam's number and another beam's", {{205, 120, 0}, {305, 120, 1}}, 2},
        {"this beam's number and a digit beside the first head", {{205, 120, 0}, {170, 175, -2}}, 0},
        {"this beam's number and a digit far left of the first head", {{205, 120, 0}, {100, 175, -2}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FingeringPage page;
        for (const Digit& d : c.digits) {
            const LTRBRect r{d.x, d.y, d.x + 10, d.y + 16};
            page.loc.digitCandidates->items.push_back({{r.left, r.top, 10, 16}, 5});
            if (d.beam < -1) continue;
            auto t = std::make_unique<CTuplet>(&page.bitmap, &page.loc);
            t->SetLeftHalf({d.x - 40, r.top, d.x, r.bottom});
            t->SetRightHalf({d.x + 10, r.top, d.x + 50, r.bottom});
            t->numberRect = r;
            t->number = 5;
            t->source = CTuplet::kBeam;
            t->direction = -1;
            t->beam = d.beam;
            page.gap.tuplets.push_back(std::move(t));
        }
        page.loc.CollectFingerings();
        page.loc.SeparateFingeringsFromTuplets();
        EXPECT_EQ(page.gap.tuplets.size(), c.tupletsLeft);
    }
}

TEST(StaveLineRuns, TheUndisturbedPiecesOfEveryLine) {
    GapPage page;
    page.Fill(300, 140, 303, 240);  // a stem across every line
    page.Ready();
    CStaveLineRuns index(&page.loc);
    index.Build(page.bitmap);
    ASSERT_EQ(index.Staves().size(), 1u);
    ASSERT_EQ(index.Staves()[0].size(), 5u);
    for (const auto& line : index.Staves()[0]) {
        EXPECT_EQ(line.size(), 797u);  // 800 columns but the stem's three
        for (const XYWHRect& run : line) {
            EXPECT_TRUE(run.x < 300 || run.x > 302);
            EXPECT_EQ(run.height, 3);
        }
    }
    // Around the top line across the stem: one group of that line only.
    std::vector<CStaveLineRuns::Range> ranges;
    index.FindRuns({290, 145, 21, 10}, ranges);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].line, 0);
    EXPECT_EQ(ranges[0].end - ranges[0].first, 18);
    EXPECT_EQ(index.StaveRange({290, 145, 21, 10}), std::make_pair(0, 0));
    // Far below the stave: no stave, no ranges.
    EXPECT_EQ(index.StaveRange({290, 350, 21, 10}), std::make_pair(-1, -2));
    ranges.clear();
    index.FindRuns({290, 350, 21, 10}, ranges);
    EXPECT_TRUE(ranges.empty());
    // Right of every run: nothing; left of them all: the first run alone, which misses.
    EXPECT_EQ(CStaveLineRuns::RunIndexRange(index.Staves()[0][0], 900, 910), std::make_pair(0, -1));
    EXPECT_EQ(CStaveLineRuns::RunIndexRange(index.Staves()[0][0], -20, -10), std::make_pair(0, 0));
}

TEST(StaveLineRuns, ARectangleBetweenTwoStavesFarFromBothMeetsNone) {
    DrawnPage page(800, 420, 40);
    AppendStave(page.table, 300, 20, 0, 800).columnBackground = 15;
    for (int top : {40, 300})
        for (int l = 0; l < 5; ++l) page.Fill(0, top + 20 * l - 1, 800, top + 20 * l + 2);
    ASSERT_TRUE(page.Load());
    CPageLocalizer loc(&page.bitmap, &page.table, &page.info);
    for (int k = 0; k < 2; ++k) loc.GetOrCreateStave(k)->params.Init(&page.table.records[size_t(k)], &page.info, 24, 24, 0);
    CStaveLineRuns index(&loc);
    index.Build(page.bitmap);
    ASSERT_EQ(index.Staves().size(), 2u);
    // Rows 150 to 259 between the lines at 120 and 300.
    EXPECT_EQ(index.StaveRange({290, 150, 21, 110}), std::make_pair(-1, -2));
    std::vector<CStaveLineRuns::Range> ranges;
    index.FindRuns({290, 150, 21, 110}, ranges);
    EXPECT_TRUE(ranges.empty());
    // Reaching down to the lower stave's top line: that stave alone.
    EXPECT_EQ(index.StaveRange({290, 150, 21, 151}), std::make_pair(1, 1));
}

TEST(StaveGapAnalyzer, RandomInkNeverUpsetsTheAnalysis) {
    // Lines, curves and blobs anywhere, the page edges included: every trace
    // ends within the page and the lists stay sound.
    FixedReader reader("3");
    // Seed 359 once made a decrescendo whose far end passed its apex; 2295 a
    // run at the page's left edge.
    std::vector<unsigned> seeds{359, 2295};
    for (unsigned seed = 1; seed <= 40; ++seed) seeds.push_back(seed);
    for (unsigned seed : seeds) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        GapPage page;
        for (int i = 0; i < 25; ++i) {
            const int x0 = pick(-20, 820), y0 = pick(-20, 440), x1 = pick(-20, 820), y1 = pick(-20, 440);
            switch (pick(0, 3)) {
            case 0:
                page.Line(x0, y0, x1, y1, pick(1, 12));
                break;
            case 1:
                page.Arc(std::min(x0, x1), y0, std::max(x0, x1) + 1, y1, pick(-60, 60), pick(1, 5));
                break;
            case 2:
                page.Fill(x0, y0, x0 + pick(1, 40), y0 + pick(1, 40));
                break;
            default:
                for (int x = std::min(x0, x1); x < std::max(x0, x1); x += pick(4, 30)) page.Fill(x, y0, x + 3, y0 + 2);
            }
        }
        CStaveGapAnalyzer& gap = page.Ready(true);
        gap.settings.reader = &reader;
        gap.AnalysePage(1);
        for (const auto& a : gap.arcs) {
            EXPECT_LE(a->left.x, a->right.x);
            EXPECT_GE(a->left.x, 0);
            EXPECT_LT(a->right.x, 800);
        }
        for (int i = 0; i < int(gap.tuplets.size()); ++i) gap.IsValidTuplet(i);
        gap.Clear();
    }
}

TEST(StaveGapAnalyzer, APageHighCurveEndsItsTraces) {
    // A zigzag from the top of the page to its bottom, crossing the stave.
    GapPage page;
    for (int y = 0; y < 420; ++y) {
        const int x = 300 + int(120 * std::sin(y / 9.0));
        page.Fill(x, y, x + 40, y + 2);
    }
    CStaveGapAnalyzer& gap = page.Ready(true);
    gap.AnalysePage(1);
    // Whatever was traced ends on the page.
    const auto onPage = [](const GapPoint& p) { return p.x >= 0 && p.x < 800 && p.y >= 0 && p.y < 420; };
    const auto inside = [](const LTRBRect& r) {
        return r.left >= 0 && r.left <= r.right && r.right < 800 && r.top >= 0 && r.top <= r.bottom && r.bottom < 420;
    };
    for (const auto& arc : gap.arcs) {
        EXPECT_TRUE(onPage(arc->left)) << arc->left.x << "," << arc->left.y;
        EXPECT_TRUE(onPage(arc->right)) << arc->right.x << "," << arc->right.y;
        EXPECT_TRUE(inside(arc->box));
    }
    for (const auto& tuplet : gap.tuplets)
        EXPECT_TRUE(inside(tuplet->bracket) || tuplet->bracket == LTRBRect{});
    for (const auto& ending : gap.endings)
        EXPECT_TRUE(inside(ending->rect));
}

TEST(DigitCandidates, SizeSignsTextAndTheNetDecide) {
    GapPage page;
    page.Ready();
    auto script = std::make_shared<testing_support::RecognitionScript>();
    testing_support::ScriptedEngine engine(script);
    CDigitCandidates digits(&page.loc);
    const XYWHRect digit{300, 100, 12, 20};
    // The net's square: m = 60, side 30, centred on (305, 109).
    const XYWHRect window{305 - 15, 109 - 15, 30, 30};
    script->SetClass(window, 18);
    EXPECT_TRUE(digits.AddDigitCandidate(digit, 0, &engine, {}));
    ASSERT_EQ(digits.items.size(), 1u);
    EXPECT_EQ(digits.items[0].digit, 1);
    // Wider than tall: no digit.
    EXPECT_FALSE(digits.AddDigitCandidate({300, 100, 20, 12}, 0, &engine, {}));
    // Class 171 is none.
    script->SetClass(window, 171);
    EXPECT_FALSE(digits.AddDigitCandidate(digit, 0, &engine, {}));
    script->SetClass(window, 20);
    // "~" or "3" hides nothing; four letters covering it do.
    EXPECT_TRUE(digits.AddDigitCandidate(digit, 0, &engine, {{{300, 100, 12, 20}, "~"}, {{300, 100, 12, 20}, "3"}}));
    EXPECT_FALSE(digits.AddDigitCandidate(digit, 0, &engine, {{{300, 100, 12, 20}, "word"}}));
    // Covering 75 % of it (180 of 240 pixels) hides it; 70 % does not.
    EXPECT_FALSE(digits.AddDigitCandidate(digit, 0, &engine, {{{300, 105, 12, 15}, "word"}}));
    EXPECT_TRUE(digits.AddDigitCandidate(digit, 0, &engine, {{{300, 106, 12, 14}, "word"}}));
    // Under a located time signature: none.
    page.loc.timeSignatures.push_back({295, 150, 320, 230});
    EXPECT_FALSE(digits.AddDigitCandidate(digit, 0, &engine, {}));
    // A stave outside the page's staves: none.
    EXPECT_FALSE(digits.AddDigitCandidate(digit, 3, &engine, {}));
}

}  // namespace

TEST(StaveGapAnalyzer, EndingsAcrossBeamedStemEndsOrOverDenseBandsAreNone) {
    // The line of an ending with both hooks over the stave.
    auto ending = [](GapPage& page) {
        page.Fill(200, 100, 420, 102);
        page.Fill(200, 100, 202, 134);
        page.Fill(418, 100, 420, 134);
    };
    GapPage plain;
    ending(plain);
    EXPECT_EQ(plain.Analysed().endings.size(), 1u);

    // A stem with a head whose top end carries beams on rows 96 to 104: the line crosses them.
    struct Case {
        int beamTop, beamBottom, heads;
        bool crosses;
    };
    for (const Case c : {Case{96, 104, 1, true}, Case{60, 80, 1, false}, Case{96, 104, 0, false}}) {
        SCOPED_TRACE(c.beamTop);
        GapPage page;
        ending(page);
        CStaveGapAnalyzer& gap = page.Ready();
        CStaveLocalizer* st = page.loc.GetStaveAt(0);
        CLocStem& stem = st->GetStem(st->AddStemSorted({300, 60, 303, 190}));
        if (c.heads) stem.AddNote(133, {280, 178, 303, 192});
        stem.stemRect = {300, 60, 303, 190};
        stem.beamEnds[0].leftMet = 1;
        stem.beamEnds[0].firstY = c.beamTop;
        stem.beamEnds[0].leftPos = c.beamBottom;
        ASSERT_TRUE(gap.SelectStave(0));
        EXPECT_EQ(gap.CrossesStemEnd({200, 100, 420, 101}), c.crosses);
        gap.AnalysePage(1);
        EXPECT_EQ(gap.endings.size(), c.crosses ? 0u : 1u);
    }

    // Dense ink from the line's left end over its lower half and a third of its width, no stave there.
    GapPage dense;
    ending(dense);
    dense.Fill(200, 124, 300, 130);
    CStaveGapAnalyzer& d = dense.Ready();
    ASSERT_TRUE(d.SelectStave(0));
    EXPECT_TRUE(d.HasDenseBandOutsideStaves({200, 100, 420, 134}));
    d.AnalysePage(1);
    EXPECT_TRUE(d.endings.empty());
    GapPage narrow;
    ending(narrow);
    // A narrower band, or one in the upper half, is allowed.
    narrow.Fill(200, 124, 240, 130);
    narrow.Fill(200, 104, 420, 110);
    CStaveGapAnalyzer& n = narrow.Ready();
    ASSERT_TRUE(n.SelectStave(0));
    EXPECT_FALSE(n.HasDenseBandOutsideStaves({200, 100, 420, 134}));
}

TEST(StaveGapAnalyzer, TheCurveTracerOnAndOffTheStaveLines) {
    GapPage page;
    // A blob 16 rows tall (beyond two thirds of a spacing) on line 190 at x 300..309, a thin curve into it.
    page.Fill(300, 182, 310, 198);
    page.Line(280, 186, 299, 189, 2);
    // A second blob off the lines, a thin curve into it.
    page.Fill(600, 95, 610, 111);
    page.Line(580, 100, 599, 102, 2);
    CStaveGapAnalyzer& gap = page.Ready();
    ASSERT_TRUE(gap.SelectStave(0));
    struct Case {
        int top, bottom, x, line;
    };
    for (const Case c : {Case{149, 151, 100, 150}, Case{165, 172, 100, 170}, Case{160, 163, 100, -1},
                         Case{152, 154, 100, -1}, Case{120, 125, 100, -1}}) {
        SCOPED_TRACE(c.top);
        EXPECT_EQ(gap.TouchesStaveLine(c.top, c.bottom, c.x), c.line);
    }
    // Past the blob on the line the curve is thin again on line 190 within (s + 1) / 2 + 1 = 11 columns.
    CStaveGapAnalyzer::RunList runs{{188, 190}};
    const int thin = gap.FindThinColumn(runs, 299, +1);
    EXPECT_EQ(thin, 310);
    // The blob off the lines is never jumped.
    CStaveGapAnalyzer::RunList off{{101, 103}};
    EXPECT_EQ(gap.FindThinColumn(off, 599, +1), -1);
}

TEST(StaveGapAnalyzer, EveryCurveLeavingABoxIsTracedOnce) {
    GapPage page;
    // Two thin curves rising from rows 120 and 126 of a box to the stave's top line.
    page.Line(200, 120, 260, 148, 2);
    page.Line(200, 126, 250, 148, 2);
    CStaveGapAnalyzer& gap = page.Ready();
    ASSERT_TRUE(gap.SelectStave(0));
    std::vector<GapCurve> curves;
    gap.CurvesFromBox({200, 110, 240, 135}, +1, curves);
    ASSERT_EQ(curves.size(), 2u);
    for (const GapCurve& c : curves) {
        EXPECT_LE(c.start.x, 202);
        EXPECT_GE(c.end.x, 245);
    }
    // A curve that vanishes in the air is none.
    GapPage air;
    air.Line(200, 100, 240, 90, 2);
    CStaveGapAnalyzer& a = air.Ready();
    ASSERT_TRUE(a.SelectStave(0));
    std::vector<GapCurve> none;
    a.CurvesFromBox({200, 80, 230, 110}, +1, none);
    EXPECT_TRUE(none.empty());
}

TEST(StaveGapAnalyzer, TheHeadsAnArcJoinsAreTheNearestPairAroundIt) {
    GapPage page;
    CStaveGapAnalyzer& gap = page.Ready();
    CStaveLocalizer* st = page.loc.GetStaveAt(0);
    // Heads on one step at x 200, 300 and 400 (stems right to left in the table).
    for (int x : {400, 300, 200}) {
        const int m = st->AddStemSorted({x + 22, 120, x + 24, 180});
        st->GetStem(m).AddNote(133, {x, 172, x + 24, 188});
    }
    ASSERT_TRUE(gap.SelectStave(0));
    struct Case {
        GapPoint L, R;
        int segment;  // left x of a 20 wide segment
        int a, b;     // left x of the joined heads (neighbours on the step only); -1 none
    };
    for (const Case c : {Case{{212, 165}, {312, 165}, 250, 200, 300}, Case{{312, 165}, {412, 165}, 350, 300, 400},
                         Case{{212, 165}, {412, 165}, 300, 300, 400}, Case{{212, 165}, {312, 165}, 150, -1, -1}}) {
        SCOPED_TRACE(c.segment);
        LTRBRect a, b;
        const bool found = gap.FindJoinedHeads(c.segment, 140, 20, c.L, c.R, true, a, b);
        EXPECT_EQ(found, c.a >= 0);
        if (found) {
            EXPECT_EQ(a.left, c.a);
            EXPECT_EQ(b.left, c.b);
        }
    }
    // Without heads nothing is joined and the ends stay.
    GapPage bare;
    CStaveGapAnalyzer& g = bare.Ready();
    ASSERT_TRUE(g.SelectStave(0));
    GapPoint L{212, 165}, R{312, 165};
    g.RefineArcEnds(250, 140, 20, L, R, true);
    EXPECT_EQ(L, (GapPoint{212, 165}));
    EXPECT_EQ(R, (GapPoint{312, 165}));
}

TEST(StaveGapAnalyzer, NumberWindowsOnAStaveLineMoveOffItAndNoBoxIsReadTwice) {
    struct Recorder : CRegionTextReader {
        std::vector<XYWHRect> asked;
        std::string ReadRegion(const XYWHRect& r) override {
            asked.push_back(r);
            return r.height >= 20 && r.height <= 26 ? "3" : "";
        }
    };
    struct Case {
        int digitTop;
        LTRBRect window;
    };
    // A digit just above the top line with a window across it; one just below the fifth line.
    for (const Case c : {Case{124, {290, 135, 322, 165}}, Case{234, {290, 220, 322, 250}}}) {
        SCOPED_TRACE(c.digitTop);
        GapPage page;
        page.Fill(300, c.digitTop, 312, c.digitTop + 23);
        Recorder reader;
        CStaveGapAnalyzer& gap = page.Ready(true);
        ASSERT_TRUE(gap.SelectStave(0));
        gap.settings.reader = &reader;
        LTRBRect at;
        EXPECT_EQ(gap.ReadTupletNumber(c.window, at), 3);
        EXPECT_EQ(at, (LTRBRect{300, c.digitTop, 312, c.digitTop + 23}));
    }
    // Nothing readable: every box is asked once, the retry above the line included.
    GapPage page;
    page.Fill(300, 124, 312, 147);
    CStaveGapAnalyzer& gap = page.Ready(true);
    ASSERT_TRUE(gap.SelectStave(0));
    struct Once : CRegionTextReader {
        std::vector<XYWHRect> asked;
        std::string ReadRegion(const XYWHRect& r) override {
            asked.push_back(r);
            return "";
        }
    } once;
    gap.settings.reader = &once;
    LTRBRect at;
    EXPECT_EQ(gap.ReadTupletNumber({290, 135, 322, 165}, at), -1);
    EXPECT_FALSE(once.asked.empty());
    for (size_t i = 0; i < once.asked.size(); ++i)
        for (size_t j = i + 1; j < once.asked.size(); ++j) EXPECT_FALSE(once.asked[i] == once.asked[j]);
}

// A digit net that reads a 3 wherever it is asked.
using ThreeEngine = testing_support::OneNetEngine<tessel::SingleDigitsNet, 20>;

TEST(StaveGapAnalyzer, AWornNumberInPiecesUnderTheStaveIsReadWhole) {
    // Reads a 5 only round the whole box of the digit drawn at 300, 250 .. 312, 271.
    struct FiveAround : CRegionTextReader {
        std::string ReadRegion(const XYWHRect& r) override {
            return r.x < 300 && r.y < 250 && r.x + r.width > 312 && r.y + r.height > 271 ? "5" : "";
        }
    };
    struct Case {
        const char* what;
        std::vector<LTRBRect> ink;
        LTRBRect window;
        int number;
        bool fiveAround = false;
    };
    // A worn 3 under the stave: its back and the ends of its arms, the thin strokes between worn away.
    const std::vector<LTRBRect> three{{308, 250, 312, 271}, {300, 250, 305, 253}, {300, 268, 305, 271}};
    const Case cases[] = {
        {"pieces of a digit", three, {290, 245, 322, 275}, 3},
        {"a serif 5 the digit net takes for a 3", three, {290, 245, 322, 275}, 5, true},
        {"their middle above the window", three, {290, 262, 322, 292}, -1},
        {"one piece: the text reader's", {{300, 250, 312, 271}}, {290, 245, 322, 275}, -1},
        {"two dots stacked", {{303, 252, 309, 258}, {303, 265, 309, 271}}, {290, 245, 322, 275}, -1},
        {"pieces spread taller than a digit", {{300, 240, 312, 244}, {300, 272, 312, 276}}, {290, 240, 322, 280}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapPage page;
        for (const LTRBRect& r : c.ink) page.Fill(r.left, r.top, r.right, r.bottom);
        FixedReader none("");
        FiveAround five;
        ThreeEngine engine;
        CStaveGapAnalyzer& gap = page.Ready(true);
        ASSERT_TRUE(gap.SelectStave(0));
        gap.settings.reader = c.fiveAround ? static_cast<CRegionTextReader*>(&five) : &none;
        gap.settings.engine = &engine;
        LTRBRect at;
        EXPECT_EQ(gap.ReadTupletNumber(c.window, at), c.number);
        if (c.number > 0) {
            EXPECT_EQ(at, (LTRBRect{300, 250, 312, 271}));
        }
    }
}

TEST(StaveGapAnalyzer, ANotchedPedalBracketIsOneLineAndNoArc) {
    // Hooks up at both ends and a notch climbing 22 rows at x 390..410.
    GapPage page;
    page.Fill(200, 300, 392, 303);
    page.Fill(408, 300, 600, 303);
    page.Fill(200, 280, 203, 303);
    page.Fill(597, 280, 600, 303);
    page.Line(392, 300, 400, 278, 3);
    page.Line(400, 278, 408, 300, 3);
    CStaveGapAnalyzer& gap = page.Analysed();
    EXPECT_TRUE(gap.arcs.empty());
    ASSERT_EQ(page.loc.longPedals.GetCount(), 1);
    EXPECT_LE(page.loc.longPedals.GetItem(0).rect.left, 203);
    EXPECT_GE(page.loc.longPedals.GetItem(0).rect.right, 597);
}

TEST(StaveGapAnalyzer, AnEndIsReachedFromACurveOnlyThroughInkAndTheRightWay) {
    GapPage page;
    page.Line(200, 140, 240, 120, 2);  // the rising left leg of a cap over the stave
    CStaveGapAnalyzer& gap = page.Ready();
    ASSERT_TRUE(gap.SelectStave(0));
    const GapCurve rising{{130, 131, 220}, {120, 121, 240}};
    EXPECT_TRUE(gap.CurveReachesPoint(rising, {200, 141}, +1, true));
    // No ink leads there, or the curve runs the way of a cup's left leg.
    EXPECT_FALSE(gap.CurveReachesPoint(rising, {200, 160}, +1, true));
    EXPECT_FALSE(gap.CurveReachesPoint(rising, {200, 141}, +1, false));
    // A point above the curve's end is outside a cap's window.
    EXPECT_FALSE(gap.CurveReachesPoint(rising, {200, 110}, +1, true));
}

TEST(StaveGapAnalyzer, TiesFromHeadsLongerThanTheStaveOrThroughAHeadAreRefused) {
    // Heads 80 apart are searched (within H + s) but the tie's ends lie more than H = 80 apart.
    TieBelowEngine longer;
    HeadPage wide(80);
    CStaveGapAnalyzer& a = wide.Heads(&longer, 80);
    a.TiesOfStave();
    EXPECT_TRUE(a.arcs.empty());
    EXPECT_EQ(longer.calls, 0);
    // A head of another step over the tie's middle.
    TieBelowEngine through;
    HeadPage near(40);
    CStaveGapAnalyzer& b = near.Heads(&through, 40);
    CStaveLocalizer* st = near.loc.GetStaveAt(0);
    st->GetStem(st->AddStemSorted({250, 120, 252, 212})).AddNote(120, {234, 192, 254, 212});
    b.TiesOfStave();
    EXPECT_TRUE(b.arcs.empty());
    EXPECT_EQ(through.calls, 0);
}

namespace {

// A beam at row 120 from x 224 to 424 over the stave's three stems.
void BeamOverThreeStems(CPageLocalizer& loc) {
    CStemBeamLine line;
    line.valid = 1;
    line.x0 = 224, line.y0 = 120, line.x1 = 424, line.y1 = 120;
    line.thickness = 8;
    line.lineCount = 1;
    loc.beams.NewBeam(line, 0, 2, 0);
    loc.beams.GetBeam(0).AddStem(0, 1, 0);
    loc.beams.GetBeam(0).AddStem(0, 0, 0);
}

}  // namespace

TEST(StaveGapAnalyzer, ABeamNumberOverAStretchOfTheBeamIsFoundByItsWalker) {
    // Three stems hanging from a beam at row 120 (x 224 to 424); a second
    // line joins the first two stems only, and the 3 stands over that stretch.
    GapPage page;
    page.Fill(255, 90, 267, 113);
    FixedReader reader("3");
    CStaveGapAnalyzer& gap = page.Ready(true);
    gap.settings.reader = &reader;
    CStaveLocalizer* st = page.loc.GetStaveAt(0);
    for (int x : {422, 322, 222}) st->AddStemSorted({x, 120, x + 2, 180});
    st->GetStem(2).beamEnds[0].rightMet = 2;
    st->GetStem(1).beamEnds[0].leftMet = 2;
    st->GetStem(1).beamEnds[0].rightMet = 1;
    st->GetStem(0).beamEnds[0].leftMet = 1;
    for (int k = 0; k < 3; ++k) st->GetStem(k).beamEnds[0].thickness = 8;
    BeamOverThreeStems(page.loc);
    ASSERT_TRUE(gap.SelectStave(0));
    gap.TupletsFromBeams();
    ASSERT_EQ(gap.tuplets.size(), 1u);
    const CTuplet& t = *gap.tuplets[0];
    EXPECT_EQ(t.source, CTuplet::kBeam);
    EXPECT_EQ(t.number, 3);
    EXPECT_EQ(t.numberRect, (LTRBRect{255, 90, 267, 113}));
    EXPECT_EQ(t.direction, -1);
    // Over the whole beam's middle half the number is not seen: without the second line there is none.
    for (int k = 0; k < 3; ++k) st->GetStem(k).beamEnds[0] = {};
    gap.tuplets.clear();
    gap.TupletsFromBeams();
    EXPECT_TRUE(gap.tuplets.empty());
}

TEST(StaveGapAnalyzer, InkRunningOnPastItIsNoNumberAmongTheHeads) {
    // Three stems hanging from a beam at row 120 to below the stave; ink that
    // reads as 3 stands past the middle stem's end, on the heads' side.
    struct Case {
        const char* what;
        bool speck, stroke;
        size_t tuplets;
    };
    const Case cases[] = {
        {"a digit standing free", false, false, 1},
        {"a speck touching it", true, false, 1},
        {"a stroke running on from it", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapPage page;
        page.Fill(316, 246, 330, 268);
        if (c.speck) page.Set(330, 250);
        if (c.stroke) page.Line(330, 250, 380, 238, 3);
        FixedReader reader("3");
        CStaveGapAnalyzer& gap = page.Ready(true);
        gap.settings.reader = &reader;
        CStaveLocalizer* st = page.loc.GetStaveAt(0);
        for (int x : {422, 322, 222}) st->AddStemSorted({x, 120, x + 2, 240});
        BeamOverThreeStems(page.loc);
        ASSERT_TRUE(gap.SelectStave(0));
        gap.TupletsFromBeams();
        EXPECT_EQ(gap.tuplets.size(), c.tuplets);
    }
}

TEST(StaveGapAnalyzer, ANumberUnderAWordIsALetterButAFreeNumberUnderATallBoxOrDashesIsNot) {
    // The number's ink is 12 by 22; the page's text boxes lie over it, with
    // ink beside the number: a stroke running on from it; a bracket (two
    // rows thick at the number's height, hooked at its ends); the same
    // line drawn above the number; letters.
    enum Beside { kNothing, kStroke, kBracket, kLineAbove, kLetters };
    struct Case {
        const char* what;
        GapTextBox box;
        Beside beside;
        bool other;
    };
    const Case cases[] = {
        {"no text there", {{600, 20, 40, 24}, "Fine"}, kNothing, false},
        {"a word of letters", {{290, 98, 60, 26}, "Fine"}, kNothing, true},
        {"a tall letter beside the number", {{290, 90, 60, 66}, "f"}, kNothing, true},
        {"beams and stems under a number read as letters", {{250, 96, 150, 80}, "mee"}, kNothing, false},
        {"strokes read round a number", {{250, 96, 150, 128}, "----e"}, kNothing, false},
        {"a tall box over ink running on past the number", {{250, 96, 150, 80}, "__a"}, kStroke, true},
        {"a dotted bracket read with its number", {{250, 96, 150, 26}, ",___-$~$"}, kNothing, false},
        {"a bracket's strokes read with letters", {{250, 96, 150, 26}, "s______J"}, kNothing, false},
        {"dashes joined to ink running on", {{250, 96, 150, 26}, "s______J"}, kStroke, true},
        {"a word with one hyphen", {{250, 96, 150, 26}, "poco-a"}, kNothing, true},
        {"a worn number read as a letter and a dash", {{300, 100, 12, 22}, "_@"}, kNothing, false},
        {"two letters on the number", {{300, 100, 12, 22}, "SJ"}, kNothing, true},
        {"a bracket read with its number, one dash", {{250, 96, 150, 26}, "-@*"}, kBracket, false},
        {"a bracket read with its number, no dash", {{250, 96, 150, 26}, "$,"}, kBracket, false},
        {"a line above the number's height", {{250, 90, 150, 32}, "-@*"}, kLineAbove, true},
        {"letters beside the number", {{250, 96, 150, 26}, "-@*"}, kLetters, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapPage page;
        page.Fill(300, 100, 312, 122);
        if (c.beside == kStroke) page.Line(312, 104, 340, 90, 3);
        if (c.beside == kBracket || c.beside == kLineAbove) {
            const int y = c.beside == kBracket ? 110 : 92;
            page.Fill(256, y, 296, y + 2);
            page.Fill(316, y, 394, y + 2);
            page.Fill(256, y, 258, y + 12);
            page.Fill(392, y, 394, y + 12);
        }
        if (c.beside == kLetters)
            for (int x = 256; x < 296; x += 10) page.Fill(x, 104, x + 6, 122);
        CStaveGapAnalyzer& gap = page.Ready(true);
        ASSERT_TRUE(gap.SelectStave(0));
        gap.settings.textBoxes = {c.box};
        EXPECT_EQ(gap.NumberIsOtherSymbol({300, 100, 312, 122}), c.other);
    }
}

TEST(StaveGapAnalyzer, UnderAnArcARestOrInkRunningOnIsNoTupletNumber) {
    // A cap over the stave from x 200 to 360, its top at row 100; ink that
    // the page's text reads as 3 stands under its middle, clear of the curve.
    struct Case {
        const char* what;
        bool rest, stroke;
        size_t tuplets;
    };
    const Case cases[] = {
        {"a digit standing free", false, false, 1},
        {"a rest located there", true, false, 0},
        {"a stroke running on from it", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapPage page;
        page.Arc(200, 140, 360, 140, 40, 3);
        page.Fill(274, 108, 286, 130);
        if (c.stroke) page.Line(286, 120, 330, 128, 3);
        CStaveGapAnalyzer& gap = page.Ready(true);
        gap.settings.textBoxes = {{{274, 108, 12, 22}, "3"}};
        if (c.rest) page.loc.rests.AddSymbol(0, {272, 106, 288, 134}, 1, 0);
        ASSERT_TRUE(gap.SelectStave(0));
        CArcheInfo arc(&page.bitmap, &page.loc);
        arc.kind = kArcSlur;
        arc.box = {265, 100, 295, 103};
        arc.span = {200, 100, 361, 143};
        arc.left = {200, 140};
        arc.right = {360, 140};
        EXPECT_EQ(gap.TupletFromArc(arc), c.tuplets > 0);
        EXPECT_EQ(gap.tuplets.size(), c.tuplets);
        if (c.tuplets && gap.tuplets.size() == 1) {
            EXPECT_EQ(gap.tuplets[0]->number, 3);
            EXPECT_EQ(gap.tuplets[0]->source, CTuplet::kArc);
            EXPECT_EQ(gap.tuplets[0]->numberRect, (LTRBRect{274, 108, 286, 130}));
        }
    }
}

TEST(StaveGapAnalyzer, ATieEndIsFollowedAcrossAStaveLineToItsTip) {
    // The right end of a tie under heads rises across the second line (169..171) to its tip at (330, 160).
    GapPage page;
    page.Line(300, 190, 330, 160, 2);
    CStaveGapAnalyzer& gap = page.Ready();
    ASSERT_TRUE(gap.SelectStave(0));
    const GapPoint end = gap.TraceTieEnd({190, 191, 300}, +1, -1);
    EXPECT_NEAR(end.x, 330, 1);
    EXPECT_NEAR(end.y, 160, 1);
    // A tie end that turns back down stops where it turned.
    GapPage turning;
    turning.Line(300, 190, 320, 175, 2);
    turning.Line(320, 175, 335, 186, 2);
    CStaveGapAnalyzer& g = turning.Ready();
    ASSERT_TRUE(g.SelectStave(0));
    const GapPoint tip = g.TraceTieEnd({190, 191, 300}, +1, -1);
    EXPECT_NEAR(tip.x, 320, 2);
    EXPECT_NEAR(tip.y, 175, 2);
}

TEST(StaveGapAnalyzer, ACutOutBoxTakesTheRectangleOfTheFirstDigitReadOnThePage) {
    GapPage page;
    page.Fill(300, 100, 312, 122);
    // Items as the page's reader gives them: a sign, a digit placed off the page, then the digit.
    struct Items : CRegionTextReader {
        int calls = 0;
        std::string ReadRegion(const XYWHRect&) override { return {}; }
        std::vector<CRegionTextItem> ReadItems(const XYWHRect&) override {
            ++calls;
            return {{"~", "", {296, 100, 299, 122}}, {"5", "", {790, 100, 802, 122}}, {"3", "", {301, 101, 311, 121}}};
        }
    } reader;
    CStaveGapAnalyzer& gap = page.Ready(true);
    ASSERT_TRUE(gap.SelectStave(0));
    gap.settings.reader = &reader;
    LTRBRect at;
    EXPECT_EQ(gap.ReadTupletNumber({290, 95, 322, 125}, at), 3);
    EXPECT_EQ(at, (LTRBRect{301, 101, 311, 121}));
    EXPECT_GE(reader.calls, 1);
    // The box itself: too short or too tall for a digit reads nothing and asks nobody.
    reader.calls = 0;
    for (LTRBRect box : {LTRBRect{300, 100, 312, 119}, LTRBRect{300, 40, 312, 101}}) {
        EXPECT_EQ(gap.ReadBox(box), -1);
    }
    EXPECT_EQ(reader.calls, 0);
    LTRBRect box{300, 100, 312, 122};
    EXPECT_EQ(gap.ReadBox(box), 3);
    EXPECT_EQ(box, (LTRBRect{301, 101, 311, 121}));
}

TEST(StaveGapAnalyzer, ASlurEndIsMovedOntoTheCurveLeavingItsHead) {
    // Heads on one step at x 200 and 300 between lines 170 and 190; a slur
    // over them from (205, 166) to (319, 166) crossing the top line.
    GapPage page;
    page.Fill(200, 173, 224, 188);
    page.Fill(300, 173, 324, 188);
    page.Arc(205, 166, 319, 166, 24, 2);
    CStaveGapAnalyzer& gap = page.Ready();
    CStaveLocalizer* st = page.loc.GetStaveAt(0);
    for (int x : {300, 200}) {
        const int m = st->AddStemSorted({x + 22, 120, x + 24, 180});
        st->GetStem(m).AddNote(133, {x, 173, x + 24, 188});
    }
    ASSERT_TRUE(gap.SelectStave(0));
    // The tips as the end tracers leave them; the segment is the slur's top.
    GapPoint L{205, 166}, R{319, 167};
    gap.RefineArcEnds(250, 142, 20, L, R, true);
    // Moved to the centre columns of the heads (211 and 311), on the slur's lower edge there.
    EXPECT_EQ(L.x, 211);
    EXPECT_EQ(R.x, 311);
    const auto ink = [&](int x, int y) {
        int s = y, e = y;
        return page.bitmap.FindColumnRun(x, s, e) == 0;
    };
    for (const GapPoint& p : {L, R}) {
        EXPECT_TRUE(ink(p.x, p.y));
        EXPECT_FALSE(ink(p.x, p.y + 1));
        EXPECT_LT(p.y, 166);
    }
}

TEST(StaveGapAnalyzer, HairpinLinesMayMeetInsideTheBoxOnlySoFar) {
    // Legs meeting 50 columns inside a box 170 wide (29 %): too far for a
    // crescendo (a quarter), allowed for a decrescendo (35 %); 10 columns in, both pass.
    struct Case {
        bool crescendo;
        int inside;
        bool passes;
    };
    for (const Case c : {Case{true, 50, false}, Case{false, 50, true}, Case{true, 10, true}, Case{false, 10, true}}) {
        SCOPED_TRACE(testing::Message() << c.crescendo << " " << c.inside);
        GapPage page;
        CArcheInfo h(&page.bitmap, &page.loc);
        h.kind = c.crescendo ? kArcCrescendo : kArcDecrescendo;
        const int width = 120 + c.inside;
        if (c.crescendo) {
            // Apex at x 300, open at 420.
            page.Line(300, 290, 420, 274, 2);
            page.Line(300, 290, 420, 306, 2);
            h.line1 = {420, 274, 300, 290};
            h.line2 = {420, 306, 300, 290};
            h.box = {420 - width, 274, 420, 308};
        } else {
            // Open at 200, apex at x 320.
            page.Line(200, 274, 320, 290, 2);
            page.Line(200, 306, 320, 290, 2);
            h.line1 = {320, 290, 200, 274};
            h.line2 = {320, 290, 200, 306};
            h.box = {200, 274, 200 + width, 308};
        }
        CStaveGapAnalyzer& gap = page.Ready();
        ASSERT_TRUE(gap.SelectStave(0));
        EXPECT_EQ(c.crescendo ? gap.CheckCrescendoInterior(h) : gap.CheckDecrescendoInterior(h), c.passes);
    }
}

TEST(StaveGapAnalyzer, EndingNumbersFollowEachOtherWithinTwoSpacings) {
    GapPage page;
    page.Fill(200, 100, 420, 102);
    page.Fill(200, 100, 202, 134);
    page.Fill(418, 100, 420, 134);
    // "1." then a letter (skipped, the cursor stays at 214), "2" 26 right of
    // the 1; a "3" 52 right of the 2 and a "4" far below the line are too far.
    struct Items : CRegionTextReader {
        std::string ReadRegion(const XYWHRect&) override { return {}; }
        std::vector<CRegionTextItem> ReadItems(const XYWHRect&) override {
            return {{"1", "", {206, 106, 214, 126}}, {".", "", {215, 122, 218, 126}},
                    {"x", "", {222, 106, 230, 126}}, {"2", "", {240, 106, 248, 126}},
                    {"3", "", {300, 106, 308, 126}}, {"4", "", {250, 150, 258, 170}}};
        }
    } reader;
    CStaveGapAnalyzer& gap = page.Ready();
    gap.settings.reader = &reader;
    gap.AnalysePage(1);
    ASSERT_EQ(gap.endings.size(), 1u);
    EXPECT_EQ(gap.endings[0]->numbers, 0b011);
}

}  // namespace stave_gap_analyzer_test
