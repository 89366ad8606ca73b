// The shared part of the key-signature recognisers: step patterns, rule
// lists, candidate records and the stem measurements on a drawn stave.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "DrawnPage.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/KeySignatureRecognizer.h"
#include "recognition/signs/LocMgrKeySign.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

TEST(KeyStepPatterns, FlatsAndSharpsOfEveryClefKind) {
    using Steps = std::array<int, 7>;
    struct Case {
        int kind;
        int clef;
        Steps steps;
    };
    const Case cases[] = {
        {kKeyFlat, kPatternTreble, {4, 1, 5, 2, 6, 3, 7}},
        {kKeyFlat, kPatternBass, {6, 3, 7, 4, 8, 5, 9}},  // F flat under the stave
        {kKeyFlat, kPatternTenor, {3, 0, 4, 1, 5, 2, 6}},
        {kKeyFlat, kPatternAlto, {5, 2, 6, 3, 7, 4, 8}},
        {kKeyFlat, kPatternNone, {-1, -1, -1, -1, -1, -1, -1}},
        {kKeyFlat, kPatternSoprano, {2, 6, 3, 7, 4, 8, 5}},
        {kKeySharp, kPatternTreble, {0, 3, -1, 2, 5, 1, 4}},
        {kKeySharp, kPatternBass, {2, 5, 1, 4, 7, 3, 6}},  // the B-major sharps on their own steps
        {kKeySharp, kPatternTenor, {6, 2, 5, 1, 4, 0, 3}},
        {kKeySharp, kPatternAlto, {1, 4, 0, 3, 6, 2, 5}},
        {kKeySharp, kPatternNone, {-1, -1, -1, -1, -1, -1, -1}},
        {kKeySharp, kPatternSoprano, {5, 1, 4, 0, 3, -1, -1}},
    };
    for (const Case& c : cases) {
        Steps steps{};
        ASSERT_TRUE(GetKeyStepPattern(c.kind, c.clef, steps));
        EXPECT_EQ(steps, c.steps) << c.kind << " " << c.clef;
    }
    Steps untouched{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(GetKeyStepPattern(kKeyFlat, 6, untouched));
    EXPECT_FALSE(GetKeyStepPattern(2, kPatternTreble, untouched));
    EXPECT_EQ(untouched, (Steps{9, 9, 9, 9, 9, 9, 9}));
}

TEST(KeyRecogniserRecords, RuleListsAndCandidates) {
    ProfileRuleList list;
    for (int k = 0; k < 20; ++k) EXPECT_TRUE(list.Add(k, 500, k % 2 == 0));
    EXPECT_FALSE(list.Add(20, 500, true));
    EXPECT_EQ(list.count, 20);
    EXPECT_TRUE(ProfileRuleList::Holds({0, 750, 1}, 750));
    EXPECT_FALSE(ProfileRuleList::Holds({0, 750, 1}, 749));
    EXPECT_TRUE(ProfileRuleList::Holds({0, 400, 0}, 400));
    EXPECT_FALSE(ProfileRuleList::Holds({0, 400, 0}, 401));

    KeySigCandidate c;
    c.Init(3, 1, kKeyFlat, 0);
    EXPECT_EQ(c.Bounds(), XYWHRect{});
    c.rects[0] = {10, 20, 5, 30};
    c.rects[1] = {30, 10, 6, 20};
    c.rects[2] = {90, 0, 9, 9};  // not in use
    c.count = 2;
    EXPECT_EQ(c.Bounds(), (XYWHRect{10, 10, 26, 40}));
    c.Clear();
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.stave, 3);
}

struct KeyStave {
    DrawnPage page{400, 200, 40};  // lines at 40, 60, 80, 100 and 120
    KeyStaveView view;
    void Load() {
        ASSERT_TRUE(page.Load());
        view = {&page.bitmap, &page.table.records[0], 20, nullptr};
    }
};

TEST(KeyRecogniserMeasures, StepsStrokesAndInk) {
    KeyStave s;
    s.page.Fill(100, 30, 102, 90);  // a stroke from above the stave to step 5
    s.Load();
    EXPECT_EQ(s.view.StepY(100, 0), 40);
    EXPECT_EQ(s.view.StepY(100, 3), 70);
    EXPECT_EQ(s.view.BlackCount(100, 30, 102, 90), 120);
    EXPECT_EQ(s.view.BlackCount(-2, 30, 102, 90), 0);  // not wholly inside the page
    EXPECT_EQ(s.view.BlackCount(390, 30, 402, 90), 0);
    const XYWHRect stroke{100, 30, 2, 60};
    EXPECT_TRUE(s.view.CrossesStep(stroke, 0));
    EXPECT_TRUE(s.view.CrossesStep(stroke, 4));
    EXPECT_FALSE(s.view.CrossesStep(stroke, 5));  // y 90 is its end
    EXPECT_TRUE(s.view.CoversStepBand(stroke, 3));
    EXPECT_FALSE(s.view.CoversStepBand(stroke, 7));
    EXPECT_FALSE(s.view.CrossesStep({100, 30, 0, 60}, 2));
}

TEST(KeyRecogniserMeasures, RefineStemColumn) {
    {
        KeyStave blank;
        blank.Load();
        EXPECT_EQ(blank.view.RefineStemColumn(150, 3), 150);  // blank paper: x itself
    }
    KeyStave s;
    s.page.Fill(203, 40, 206, 110);  // a stem three columns wide, right of x
    s.Load();
    const int x = s.view.RefineStemColumn(200, 3);
    EXPECT_GE(x, 202);
    EXPECT_LE(x, 204);
}

TEST(KeyRecogniserMeasures, StemPairsAndMatchingStems) {
    KeyStave s;
    s.page.Fill(100, 45, 102, 115);  // a sharp's two stems, 8 columns apart
    s.page.Fill(108, 41, 110, 111);
    s.page.Fill(200, 50, 202, 90);   // two stems of 80 and 60 pixels: 750 per mille
    s.page.Fill(210, 50, 212, 80);
    s.page.Fill(220, 50, 222, 81);   // 62 of 80: 775 per mille
    s.Load();
    ProfileRuleList a, b;
    a.step = b.step = 3;
    a.Add(1, 750, true);
    a.Add(3, 750, true);
    a.Add(5, 750, true);
    b.Add(1, 750, true);
    b.Add(3, 750, true);
    XYWHRect first, second;
    s.view.FindStemPair({90, 0, 30, 0}, a, b, first, second);
    EXPECT_EQ(first.x, 100);
    EXPECT_EQ(first.width, 2);
    EXPECT_EQ(first.y, s.view.StepY(90, 0));
    EXPECT_EQ(second.x, 108);
    EXPECT_EQ(second.y, first.y);
    EXPECT_EQ(second.height, first.height);
    // Nothing where no column meets the rules.
    s.view.FindStemPair({300, 0, 30, 0}, a, b, first, second);
    EXPECT_EQ(first, XYWHRect{});
    EXPECT_EQ(second, XYWHRect{});

    EXPECT_FALSE(s.view.StemsMatch({200, 40, 2, 60}, {210, 40, 2, 60}));
    EXPECT_TRUE(s.view.StemsMatch({200, 40, 2, 60}, {220, 40, 2, 60}));
    EXPECT_FALSE(s.view.StemsMatch({300, 40, 2, 60}, {310, 40, 2, 60}));  // two empty boxes
}

}  // namespace

#include "../RenderedPage.h"

namespace {

// The columns a recogniser pass keeps for a stave (cuts, step rows, band
// counts, profile windows, refined stems) answer as the measurements made
// afresh, on rendered staves with their keys and on one of them read as
// slanted, whose rows change along it.
TEST(KeyRecogniserMeasures, KeptColumnsAnswerAsFreshMeasurements) {
    CPageRecognizer page;
    ASSERT_TRUE(LoadRenderedPage(page, "keys.tif"));
    const CStaveTable& table = page.Staves();
    ASSERT_GE(table.count, 4);
    auto slanted = std::make_unique<CStaveRecord>(table.records[0]);
    ASSERT_GE(slanted->sampleCount, 2);
    for (int l = 0; l < 5; ++l) slanted->Last().lineY[l] += 23;
    for (int k : {0, 3, -1}) {
        const CStaveRecord& stave = k < 0 ? *slanted : table.records[size_t(k)];
        const int sp = stave.spacing;
        const int left = std::max(0, stave.First().x - 2 * sp);
        const int right = std::min<int>(page.bitmap.Width(), stave.Last().x + 2 * sp);
        const KeyStaveView fresh{&page.bitmap, &stave, sp, nullptr};
        KeyStaveView kept = fresh;
        kept.CacheCuts(left, right);
        ASSERT_NE(kept.columns, nullptr);
        for (int x = left; x < right; x += 7)
            for (int step = -6; step <= 14; ++step) ASSERT_EQ(kept.StepY(x, step), fresh.StepY(x, step)) << x;
        // Every profile window of the spaces the rules read (and of a line) as
        // its columns counted one by one over the band of its own column.
        const KeyStaveColumns& columns = *kept.columns;
        for (int step : {-3, -1, 1, 3, 5, 7, 9, 4}) {
            const KeyStaveColumns::Window* row = columns.WindowRow(step);
            ASSERT_NE(row, nullptr);
            for (int i = 0; i < columns.Count(); ++i) {
                const int x = left + i, y0 = fresh.StepY(x, step - 1), y1 = fresh.StepY(x, step + 1);
                if (x + 4 > page.bitmap.Width() || y0 < 0 || y1 > page.bitmap.Height()) continue;
                int ink[4];
                for (int c = 0; c < 4; ++c) ink[c] = fresh.BlackCount(x + c, y0, x + c + 1, y1);
                const KeyStaveColumns::Window& w = row[i];
                for (int o = 0; o < 3; ++o) ASSERT_EQ(w.pairs[o], ink[o] + ink[o + 1]) << step << " " << x;
                ASSERT_EQ(w.least, std::min({w.pairs[0], w.pairs[1], w.pairs[2]}));
                ASSERT_EQ(w.most, std::max({w.pairs[0], w.pairs[1], w.pairs[2]}));
                ASSERT_EQ(w.area, 2 * (y1 - y0));
            }
        }
        for (int side = 0; side < 3; ++side)
            for (int step = -1; step <= 9; ++step) {
                ProfileRuleList list;
                BuildStepRules(step, list, side);
                // Every search a few columns long, so a hit in one is no hit in the next.
                for (int x = left - 3; x < right; x += 11) {
                    const XYWHRect range{x, 0, 40, 0};
                    ASSERT_EQ(kept.FindProfileColumn(range, list), fresh.FindProfileColumn(range, list))
                        << "stave " << k << " step " << step << " side " << side << " x " << x;
                }
                // Asked twice: the second answer is the kept one.
                for (int x = left + 20; x < right - 20; x += 97)
                    for (int again = 0; again < 2; ++again)
                        ASSERT_EQ(kept.RefineStemColumn(x, step), fresh.RefineStemColumn(x, step)) << x;
            }
        // Searches to the stave's end, which later ones of the same rules answer
        // from: starts from the right, then from the left between them.
        for (int step = -1; step <= 9; ++step) {
            ProfileRuleList list;
            BuildStepRules(step, list, 0);
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; i < 90; ++i) {
                    const int x = pass == 0 ? right - 30 - 23 * i : left + 11 + 23 * i;
                    if (x < left || x >= right - 20) continue;
                    const XYWHRect range{x, 0, right - 9 - x, 0};
                    int a = 0, b = 0;
                    ASSERT_EQ(kept.FindProfileColumn(range, list, &a), fresh.FindProfileColumn(range, list, &b))
                        << "stave " << k << " step " << step << " x " << x;
                    ASSERT_EQ(a, b) << x;
                }
        }
    }
}

// An engine whose musical-symbols net answers code for boxes centred on one of its areas.
class AreaEngine : public tessel::Tessel {
public:
    std::vector<std::pair<XYWHRect, int>> areas;
    int calls = 0;

protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& r) override {
        tessel::SymbolData d;
        if (!dynamic_cast<tessel::MusicalSymbolsNet*>(&net)) return d;
        ++calls;
        const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        for (const auto& [a, code] : areas)
            if (cx >= a.x && cx < a.x + a.width && cy >= a.y && cy < a.y + a.height) d.classCode = code;
        return d;
    }
};

// A drawn stave (spacing 20, top line at 40) with its page localiser.
struct KeyPage {
    DrawnPage page;
    CPageLocalizer loc{&page.bitmap, &page.table, &page.info};
    AreaEngine engine;
    explicit KeyPage(int width = 600) : page(width, 200, 40) {}
    int StepY(int s) const { return 40 + 10 * s; }
    // A sharp centred on step s, its stems at x and x + 8; the engine calls it one.
    void Sharp(int x, int s) {
        page.Fill(x, StepY(s - 3), x + 2, StepY(s + 3));
        page.Fill(x + 8, StepY(s - 3), x + 10, StepY(s + 3));
        page.Fill(x - 3, StepY(s - 1) - 2, x + 13, StepY(s - 1) + 2);
        page.Fill(x - 3, StepY(s + 1) - 2, x + 13, StepY(s + 1) + 2);
        engine.areas.push_back({{x - 3, StepY(s - 3), 16, StepY(s + 3) - StepY(s - 3)}, kSharpCode});
    }
    // n pairs of F and C sharps, 60 pixels apart.
    void SharpPairs(int n) {
        for (int k = 0; k < n; ++k) {
            Sharp(100 + 60 * k, 0);
            Sharp(122 + 60 * k, 3);
        }
    }
    CStaveLocalizer& Stave() { return *loc.GetOrCreateStave(0); }
    bool Load() { return page.Load(); }
};

TEST(KeyRecognisers, TrebleSharpsOnADrawnStave) {
    KeyPage p;
    p.Sharp(100, 0);   // F
    p.Sharp(122, 3);   // C
    p.Sharp(144, -1);  // G
    p.Sharp(300, 0);   // a lone sharp is no key
    ASSERT_TRUE(p.Load());
    p.Stave();
    TrebleSharpSignatureRecognizer r(p.loc, &p.engine);
    std::array<KeySigCandidate, kKeySigCandidates> buffer{};
    ASSERT_EQ(r.Run(buffer.data()), 1);
    EXPECT_EQ(buffer[0].count, 3);
    EXPECT_EQ(buffer[0].kind, kKeySharp);
    EXPECT_EQ(buffer[0].clef, kPatternTreble);
    EXPECT_LE(buffer[0].rects[0].x, 100);
    EXPECT_GE(buffer[0].rects[2].x + buffer[0].rects[2].width, 154);

    // Without the engine's word nothing is a sharp.
    TrebleSharpSignatureRecognizer blind(p.loc, nullptr);
    EXPECT_EQ(blind.Run(buffer.data()), 0);
}

TEST(KeyRecognisers, SharpColumnsTooCloseOrTooFarAreNoPair) {
    // minGap (3 sp + 2) / 4 = 15 and maxGap (3 sp + 1) / 2 = 30 columns.
    for (const auto& [gap, pair] : {std::pair{14, false}, std::pair{16, true}, std::pair{29, true}, std::pair{33, false}}) {
        KeyPage p;
        p.Sharp(100, 0);
        p.Sharp(100 + gap, 3);
        ASSERT_TRUE(p.Load());
        p.Stave();
        TrebleSharpSignatureRecognizer r(p.loc, &p.engine);
        std::array<KeySigCandidate, kKeySigCandidates> buffer{};
        EXPECT_EQ(r.Run(buffer.data()), pair ? 1 : 0) << gap;
    }
}

TEST(KeyRecognisers, AShortStaveAndTheNoneClefGiveNothing) {
    KeyPage p;
    p.Sharp(100, 0);
    p.Sharp(122, 3);
    p.page.table.records[0].samples[1].x = 19;  // the stave ends 19 pixels right of its start
    ASSERT_TRUE(p.Load());
    p.Stave();
    std::array<KeySigCandidate, kKeySigCandidates> buffer{};
    TrebleSharpSignatureRecognizer treble(p.loc, &p.engine);
    EXPECT_EQ(treble.Run(buffer.data()), 0);
    NaturalSignatureRecognizer naturals(p.loc, &p.engine);
    EXPECT_EQ(naturals.Run(buffer.data()), 0);
    FlatSignatureRecognizer flats(p.loc, &p.engine, kPatternAlto);
    EXPECT_EQ(flats.Run(buffer.data()), 0);

    // The kind without steps: no rules, no pair test passes.
    FlatSignatureRecognizer none(p.loc, &p.engine, kPatternNone);
    EXPECT_EQ(none.Rules(0).alwaysCount + none.Rules(0).spacingCount, 0);
    CClefSharpSignatureRecognizer c(p.loc, &p.engine);
    std::array<int, 7> steps{};
    GetKeyStepPattern(kKeySharp, kPatternNone, steps);
    c.UsePattern(&steps);
    EXPECT_FALSE(c.CheckPair({100, 10, 2, 60}, {108, 10, 2, 60}, {122, 40, 2, 60}, {130, 40, 2, 60}));
}

TEST(KeyRecognisers, AGroupHoldsAtMost128Candidates) {
    // 70 sharp pairs on one stave: the scan stops at the buffer's end.
    KeyPage p(70 * 60 + 200);
    p.SharpPairs(70);
    ASSERT_TRUE(p.Load());
    p.Stave();
    std::array<KeySigCandidate, kKeySigCandidates> buffer{};
    TrebleSharpSignatureRecognizer r(p.loc, &p.engine);
    EXPECT_EQ(r.Run(buffer.data()), 70);
    SharpSignatureRecognizer* base = &r;
    EXPECT_EQ(base->ScanStave(p.Stave(), buffer.data(), 100), kKeySigCandidates);
    EXPECT_EQ(p.loc.overflows, 0);
}

TEST(KeyRecognisers, AFullGroupKeepsWhatItHoldsAndThePageNotesIt) {
    KeyPage p(130 * 60 + 200);
    p.SharpPairs(130);
    ASSERT_TRUE(p.Load());
    p.Stave();
    p.loc.keySigns.RunRecognisers(&p.engine);
    EXPECT_EQ(p.loc.keySigns.candidates[0].size(), size_t(CLocMgrKeySign::kResultsPerGroup));
    EXPECT_NE(p.loc.overflows & CPageLocalizer::kKeyCandidatesFull, 0);
    // The overlapping duplicates gone, every held pair is a key of two sharps.
    ASSERT_GT(p.loc.keySigns.GetCount(), 0);
    EXPECT_EQ(p.loc.keySigns.GetKey(0).count, 2);
}

TEST(KeyRecognisers, StepRulesOfLinesAndSpaces) {
    ProfileRuleList line, space, above;
    BuildStepRules(4, line);
    EXPECT_EQ(line.step, 4);
    ASSERT_EQ(line.count, 2 + 2);  // 3 and 5 at least 600; -1 and 9 at most 350
    EXPECT_EQ(line.rules[0].step, 3);
    EXPECT_EQ(line.rules[2].step, -1);
    EXPECT_EQ(line.rules[3].step, 9);
    BuildStepRules(3, space);
    ASSERT_EQ(space.count, 1 + 3);  // 3 at least 750; -1 and 7 at most 400; 9 at most 350
    EXPECT_EQ(space.rules[1].threshold, 400);
    EXPECT_EQ(space.rules[3].threshold, 350);
    BuildStepRules(3, above, 1);
    EXPECT_EQ(above.count, 2);  // only -1 of the far rules
}

TEST(KeyRecognisers, FlatStrokesRulesAndTheCheckOfStrokesToTheRight) {
    KeyPage p;
    // A treble B flat: its stem from the top line to step 5 and a bowl right of it above line 2.
    p.page.Fill(100, p.StepY(0), 102, p.StepY(5));
    p.page.Fill(102, p.StepY(3) - 2, 112, p.StepY(4) + 2);
    p.engine.areas.push_back({{96, 0, 24, 200}, kFlatCode});
    ASSERT_TRUE(p.Load());
    p.Stave();
    TrebleFlatSignatureRecognizer r(p.loc, &p.engine);
    ASSERT_TRUE(r.Bind(p.Stave()));
    const XYWHRect stroke{100, p.StepY(0), 2, p.StepY(5) - p.StepY(0)};
    for (const StrokeRule& rule : {StrokeRule{-1, 0, 0}, StrokeRule{1, 0, 1}, StrokeRule{5, 0, 1}, StrokeRule{7, 0, 0},
                                   StrokeRule{0, 1, 1}, StrokeRule{5, 1, 0}})
        EXPECT_TRUE(r.Holds(rule, stroke)) << rule.step << " " << int(rule.crosses);
    // On a line two boxes are tried, in a space four.
    p.engine.calls = 0;
    p.engine.areas.clear();
    EXPECT_EQ(r.ClassifyFlatAt(4, stroke, false), XYWHRect{});
    EXPECT_EQ(p.engine.calls, 2);
    p.engine.calls = 0;
    EXPECT_EQ(r.ClassifyFlatAt(3, stroke, false), XYWHRect{});
    EXPECT_EQ(p.engine.calls, 4);
    p.engine.areas.push_back({{96, 0, 24, 200}, kFlatCode});
    const XYWHRect box = r.ClassifyFlatAt(4, stroke, true);
    ASSERT_FALSE(IsEmptyXYWH(box));
    EXPECT_EQ(box.x, 100);
    EXPECT_EQ(box.width, 21);
    // A stroke to the right reaching lower than the box (a note stem) rejects it; one ending inside is passed over.
    r.SetStrokes({stroke, {110, 20, 2, 200}});
    EXPECT_EQ(r.ClassifyFlatAt(4, stroke, true), XYWHRect{});
    r.SetStrokes({stroke, {110, 20, 2, 30}});
    EXPECT_EQ(r.ClassifyFlatAt(4, stroke, true), box);
}

TEST(KeyRecognisers, OverlappingNaturalsKeepTheLongerOrTheMoreEvenOne) {
    std::array<KeySigCandidate, 4> b{};
    const auto make = [](KeySigCandidate& c, int x, std::initializer_list<int> widths) {
        c.Init(0, 0, 2, 0);
        int i = 0;
        for (int w : widths) {
            c.rects[size_t(i)] = {x + 20 * (i + 1), 40, w, 60};
            ++i;
        }
        c.count = i;
    };
    make(b[0], 100, {10, 14});      // spread 4
    make(b[1], 102, {12, 12});      // spread 0: stays
    make(b[2], 400, {12, 12});
    make(b[3], 401, {12, 12, 12});  // longer: stays
    EXPECT_EQ(NaturalSignatureRecognizer::WidthSpread(b[0]), 4);
    EXPECT_EQ(NaturalSignatureRecognizer::RemoveOverlappingNaturals(b.data(), 0, 4), 2);
    EXPECT_EQ(b[0].rects[0].x, 122);
    EXPECT_EQ(b[1].count, 3);
    // Equal spreads: the earlier one stays.
    make(b[0], 100, {12, 12});
    make(b[1], 101, {12, 12});
    EXPECT_EQ(NaturalSignatureRecognizer::RemoveOverlappingNaturals(b.data(), 0, 2), 1);
    EXPECT_EQ(b[0].rects[0].x, 120);
}

TEST(KeyRecognisers, NaturalPatternsCancelEveryKeyWithFFlatOnItsOwnStep) {
    const auto& patterns = NaturalSignatureRecognizer::GetCancellationPatterns();
    EXPECT_EQ(patterns[3], (std::array<int, 7>{6, 3, 7, 4, 8, 5, 9}));
    std::array<int, 7> steps{};
    GetKeyStepPattern(kKeySharp, kPatternBass, steps);
    EXPECT_EQ(patterns[2], steps);
    GetKeyStepPattern(kKeyFlat, kPatternAlto, steps);
    EXPECT_EQ(patterns[7], steps);
}

}  // namespace
