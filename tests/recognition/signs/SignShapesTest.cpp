// Fuzzy rules, the profile walks of the sign searches, the accidental scores
// and key signatures on small drawn staves.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "../StaveRecords.h"
#include "recognition/page/KeyDrawing.h"
#include "recognition/page/SyntheticPage.h"
#include "../RenderedPage.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/signs/FuzzyScore.h"
#include "recognition/signs/KeyTemplates.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/SignProfiles.h"
#include "recognition/signs/SymbolRectList.h"
#include "support/TestPaths.h"

namespace {

// The last entry of a table is the result row, not a rule: its input and membership receive the
// score. A table of one entry therefore has no rules and scores 0, although that entry was built
// with an input that would have full membership.
TEST(FuzzyScore, EmptyTablesAndWeightlessTablesScoreZero) {
    FuzzyRule one[1] = {MakeRule(1, 0, 0, 1, 1, 0.5)};
    EXPECT_EQ(FuzzyScore(one, 1), 0.0);
    EXPECT_EQ(one[0].membership, 0.0);
    // Both rules have full membership at 0.5, so a plain weighted mean would be 1. The weights add
    // up to only 0.00001, and such a table has to answer 0 instead of dividing by next to nothing.
    FuzzyRule light[3] = {MakeRule(0.000005, 0, 0, 1, 1, 0.5), MakeRule(0.000005, 0, 0, 1, 1, 0.5), {}};
    EXPECT_EQ(FuzzyScore(light, 3), 0.0);
    // The first rule holds fully (input 0.5 between 0 and 1), the second not at all (5 is past its
    // foot at 3), so the score is (1 * 1 + 3 * 0) / (1 + 3) = 0.25.
    FuzzyRule weighted[3] = {MakeRule(1, 0, 0, 1, 1, 0.5), MakeRule(3, 0, 1, 2, 3, 5), {}};
    EXPECT_DOUBLE_EQ(FuzzyScore(weighted, 3), 0.25);
    EXPECT_DOUBLE_EQ(weighted[2].input, 0.25);
    EXPECT_DOUBLE_EQ(weighted[2].membership, 0.25);
}

TEST(FuzzyScore, MembershipOnShouldersFeetAndNarrowEdges) {
    const FuzzyRule r = MakeRule(1, 0.2, 0.4, 0.6, 1.0);
    struct Case {
        double x;
        double m;
    };
    // On the slopes membership is linear: 0.3 gives (0.3 - 0.2) / (0.4 - 0.2) = 0.5 and 0.8 gives
    // (1.0 - 0.8) / (1.0 - 0.6) = 0.5. The feet themselves already count as 0, the shoulders as 1.
    for (Case c : {Case{0.4, 1}, Case{0.6, 1}, Case{0.5, 1}, Case{0.2, 0}, Case{1.0, 0}, Case{0.1, 0},
                   Case{1.1, 0}, Case{0.3, 0.5}, Case{0.8, 0.5}})
        EXPECT_NEAR(FuzzyMembership(r, c.x), c.m, 1e-12) << c.x;
    // Edges narrower than 0.00001 answer 0.5 between foot and shoulder.
    const FuzzyRule steep = MakeRule(1, 0.2, 0.200005, 0.6, 0.600009);
    // The edges here are 0.000005 and 0.000009 wide. Interpolating would give 0.2 at this point
    // and about 0.89 at the next, so an exact 0.5 shows that the division is skipped.
    EXPECT_EQ(FuzzyMembership(steep, 0.200001), 0.5);
    EXPECT_EQ(FuzzyMembership(steep, 0.600001), 0.5);
}

TEST(FuzzyScore, FilledHeadLineCrossingRule) {
    FuzzyRule rules[8];
    BuildFilledHeadRules(rules);
    EXPECT_EQ(FuzzyMembership(rules[5], 1), 1.0);
    EXPECT_EQ(FuzzyMembership(rules[5], 1.5), 1.0);
    EXPECT_EQ(FuzzyMembership(rules[5], 2), 0.0);
    // This refills the same array, so rule 0 below belongs to the hollow head's table and nothing
    // of the filled head's rules may be read after it.
    BuildHollowHeadRules(rules);
    EXPECT_EQ(FuzzyMembership(rules[0], 0.75), 1.0);
}

TEST(SignProfiles, FirstPeakFromLeft) {
    const int16_t v[] = {1, 5, 9, 4, 2, 10};
    // The last two arguments are the key and its tolerance: 9 is the first value within 2 of 10.
    // With tolerance 0 only the 10 at index 5 will do, even though no value follows it to show a
    // fall.
    EXPECT_EQ(FirstPeakFromLeft(v, 6, 10, 2), 2);
    EXPECT_EQ(FirstPeakFromLeft(v, 6, 10, 0), 5);
    // A key that does not occur: the walk stays inside the values.
    EXPECT_EQ(FirstPeakFromLeft(v, 6, 40, 0), 0);
    // The 10 lies beyond the three values given, so the search misses. A miss answers 0, which a
    // caller can't tell from a peak at index 0.
    EXPECT_EQ(FirstPeakFromLeft(v, 3, 10, 0), 0);
    EXPECT_EQ(FirstPeakFromLeft(v, 0, 10, 2), 0);
    const int16_t rising[] = {1, 9, 9, 9};
    // On a plateau the first of the equal values is the answer, here index 1, although the values
    // never fall again.
    EXPECT_EQ(FirstPeakFromLeft(rising, 4, 10, 2), 1);
}

TEST(SignProfiles, PeakBackwardFallsAndRanges) {
    const int16_t v[] = {10, 2, 4, 9, 5, 1};
    // The walk starts at index 5 and goes down: 1 and 5 are too far from 10, and 9 at index 3 is
    // within 2. With tolerance 0 it goes on to the 10 at index 0.
    EXPECT_EQ(FindPeakBackward(v, 5, 10, 2), 3);
    EXPECT_EQ(FindPeakBackward(v, 5, 10, 0), 0);
    // A miss is -1 here, unlike the 0 of FirstPeakFromLeft, because index 0 is a valid find for
    // this walk.
    EXPECT_EQ(FindPeakBackward(v, 2, 20, 1), -1);
    const int16_t twoFalls[] = {1, 5, 2, 2, 6, 3};
    const int16_t oneFall[] = {1, 5, 5, 2, 2, 2};
    // The falls are 5 to 2 and 6 to 3. In oneFall the equal neighbours count as neither rise nor
    // fall, which leaves only 5 to 2, and a single value has no neighbour to fall to.
    EXPECT_FALSE(HasAtMostOneFall(twoFalls, 6));
    EXPECT_TRUE(HasAtMostOneFall(oneFall, 6));
    EXPECT_TRUE(HasAtMostOneFall(twoFalls, 1));
    EXPECT_EQ(CountZeroEntries(v, 6), 0);
    const int16_t z[] = {0, 3, 0, 0};
    EXPECT_EQ(CountZeroEntries(z, 3), 2);
    EXPECT_EQ(LongestZeroRun(z, 4), 2);
    EXPECT_EQ(LongestZeroRun(z, 3), 1);
    EXPECT_EQ(LongestZeroRun(v, 6), 0);
    EXPECT_EQ(MinOfRange(v, 1, 4), 2);
    // The end of the range is inclusive: from 3 to 3 is the one value 9, not an empty range.
    EXPECT_EQ(MinOfRange(v, 3, 3), 9);
}

TEST(SignProfiles, AccidentalConfidence) {
    struct Case {
        int points, threshold, divisor, confidence;
    };
    // The expected values fit (points - threshold) * 1000 / divisor rounded down. For a sharp with
    // 33 and 27, 34 points give 1000 / 27 = 37 and 50 points give 17000 / 27 = 629. Points equal
    // to the threshold give 0, so a sign has to pass it by at least one.
    for (Case c : {Case{33, kSharpThreshold, kSharpDivisor, 0}, Case{34, kSharpThreshold, kSharpDivisor, 37},
                   Case{50, kSharpThreshold, kSharpDivisor, 629}, Case{18, kFlatThreshold, kFlatDivisor, 0},
                   Case{19, kFlatThreshold, kFlatDivisor, 111}, Case{27, kFlatThreshold, kFlatDivisor, 1000},
                   Case{28, kNaturalThreshold, kNaturalDivisor, 0},
                   Case{29, kNaturalThreshold, kNaturalDivisor, 41}, Case{42, kNaturalThreshold, kNaturalDivisor, 583}})
        EXPECT_EQ(AccidentalConfidence(c.points, c.threshold, c.divisor), c.confidence) << c.points;
}

TEST(KeyTemplates, AFlatRowAThicknessUnitLeftOfTheSharpRowWins) {
    const int T = 4;
    struct Case {
        int s, sharpLeft, f, flatLeft;
        uint16_t key;
    };
    // At 196 the flat row begins exactly T = 4 left of the sharp row and wins; at 197 the sharps
    // win. A row without accidentals loses wherever it begins, as the flats at 300 and the sharps
    // against a flat row at 100 show, and two such rows give 0.
    for (Case c : {Case{2, 200, 3, 200 - T, uint16_t(kKeyFlats + 3)}, Case{2, 200, 3, 200 - T + 1, uint16_t(kKeySharps + 2)},
                   Case{2, 200, 1, 150, uint16_t(kKeyFlats + 1)}, Case{0, 200, 3, 300, uint16_t(kKeyFlats + 3)},
                   Case{4, 200, 0, 100, uint16_t(kKeySharps + 4)}, Case{0, 0, 0, 0, 0}})
        EXPECT_EQ(ChooseKeyRow(c.s, c.sharpLeft, c.f, c.flatLeft, T), c.key) << c.flatLeft << " " << c.f;
}

TEST(KeyTemplates, PositionCodesAndRows) {
    CStaveCut cut;
    cut.lineCount = 5;
    for (int k = 0; k < 5; ++k) cut.lineY[k] = 100 + 20 * k;
    // Code 136 is the top line and each code lower is half a spacing further down: y = 100 + (136
    // - code) * 10, so 128 lands on the bottom line at 180. The same step carries on above and
    // below the stave.
    EXPECT_EQ(PositionCodeY(cut, 136), 100);
    EXPECT_EQ(PositionCodeY(cut, 135), 110);
    EXPECT_EQ(PositionCodeY(cut, 128), 180);
    EXPECT_EQ(PositionCodeY(cut, 137), 90);
    EXPECT_EQ(PositionCodeY(cut, 138), 80);
    EXPECT_EQ(PositionCodeY(cut, 127), 190);
    EXPECT_EQ(PositionCodeY(cut, 126), 200);
    // Row numbers count from 1 and come as sharps, then flats; 0 means the clef kind has no row.
    // Users of the table must check for 0 before subtracting 1 to index KeyAccidentalTemplates.
    for (int kind : {0, 6, 9, 10}) EXPECT_EQ(KeyTemplateRows(kind)[0], 0) << kind;
    EXPECT_EQ(KeyTemplateRows(7), (std::array<int, 2>{1, 2}));
    EXPECT_EQ(KeyTemplateRows(8), (std::array<int, 2>{9, 10}));
    EXPECT_EQ(KeyTemplateRows(4), (std::array<int, 2>{5, 6}));
}

// A drawn page with one stave for the key searches.
struct KeyPage {
    static constexpr int kSpacing = 20;
    static constexpr int kTop = 200;
    static constexpr int kLeft = 40;
    SyntheticPage page{900, 500};
    CPageRecognizer rec;
    // This refers to the stave table inside rec, so rec has to stay declared before it.
    CStaveTable& table = rec.Staves();

    KeyPage() { page.DrawStave(kLeft, 860, kTop, kSpacing, 3); }
    int LineY(int k) const { return kTop + 1 + k * kSpacing; }
    int CodeY(int code) const { return StaveCodeY(LineY(0), kSpacing, code); }
    // A sharp centred at (cx, y): two strokes three spaces tall, two thick bars.
    void Sharp(int cx, int y) {
        // Right and bottom ends are exclusive: the whole sharp inks columns cx - 10 to cx + 10 and
        // rows y - 28 to y + 27. The right upright stands two rows lower than the left one. The
        // boxes and steps used in the tests depend on these sizes.
        page.Fill(cx - 6, y - 28, cx - 3, y + 26);
        page.Fill(cx + 4, y - 26, cx + 7, y + 28);
        page.Fill(cx - 10, y - 12, cx + 11, y - 7);
        page.Fill(cx - 10, y + 7, cx + 11, y + 12);
    }
    // A flat whose bowl centre is at y: a stem from two spaces above, a bowl to its right.
    void Flat(int x, int y) {
        page.Fill(x, y - 44, x + 3, y + 11);
        // The bowl is a band up to four columns wide whose outer edge moves with the row: 10 from
        // x at the top, 14 at y, and 14 - 30 / 4 = 7 at the last row, where the band starts at x +
        // 3 and so meets the stem again.
        for (int r = y - 8; r < y + 11; ++r) {
            const int reach = r < y ? 10 + (r - (y - 8)) / 2 : 14 - (r - y) * 3 / 4;
            page.Fill(x + std::max(reach - 4, 3), r, x + reach, r + 1);
        }
        // Closes the bowl at the top; without it the band there would begin at x + 6 and leave
        // white between it and the stem.
        page.Fill(x + 3, y - 8, x + 10, y - 5);
    }
    // Everything must be drawn before this call, since it hands the page's bits to the recognizer.
    // The table is cleared first so that records[0] is the drawn stave with known lines and ends,
    // whatever the table held. A failed ASSERT leaves only this method; the calling test runs on.
    void Load() {
        page.Load(rec, 300);
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
        table.Clear();
        AppendStave(table, LineY(0), kSpacing, kLeft, 860);
    }
    // rects[0] goes in as the clef's rectangle, and its right edge is where the key is looked for.
    // When a key is found the accidentals' rectangles are written from rects[0] on, replacing the
    // clef; without a template it stays. The array is rebuilt on each call, so no result leaks
    // into the next.
    uint16_t Key(int clefKind, int clefRight, std::array<ShortRect, 8>& rects, int afterClef = 1) {
        rects = {};
        rects[0] = ShortRect{int16_t(kLeft), int16_t(LineY(0)), int16_t(clefRight), int16_t(LineY(4))};
        return rec.LocateKeySignature(afterClef, clefKind, rects.data(), table.records[0]);
    }
};

TEST(KeySignature, NoTemplateNoKey) {
    KeyPage k;
    k.Sharp(140, k.CodeY(136));
    k.Load();
    std::array<ShortRect, 8> rects;
    for (int kind : {0, 10}) {
        EXPECT_EQ(k.Key(kind, 100, rects), 0) << kind;
        EXPECT_EQ(rects[0].right, 100);
    }
    // A treble clef an octave up reads its key as the treble clef does.
    const int treble = k.Key(1, 100, rects);
    EXPECT_NE(treble, 0);
    // KeyTemplateRows(6) starts with 0, so this clef gets its key only because LocateKeySignature
    // treats it as kind 1. Comparing with a nonzero treble result keeps two failures from passing
    // as equal.
    EXPECT_EQ(k.Key(6, 100, rects), treble);
}

TEST(KeySignature, TwoTrebleSharps) {
    KeyPage k;
    k.Sharp(130, k.CodeY(136));
    k.Sharp(160, k.CodeY(133));
    k.Load();
    std::array<ShortRect, 8> rects;
    // 258 is 0x102: the high byte tells sharps (1) from flats (2), the low byte is the count.
    ASSERT_EQ(k.Key(1, 110, rects), 258);
    EXPECT_LT(rects[0].left, 130);
    EXPECT_GT(rects[0].right, 130);
    EXPECT_LT(rects[1].left, 160);
    EXPECT_GT(rects[1].right, 160);
    // Neighbouring boxes may share two columns at most.
    EXPECT_LE(rects[0].right, rects[1].left + 2);
}

TEST(KeySignature, WornLinesBrokenBetweenClefAndSharpAreNoStaveEnd) {
    // Thin worn lines all break together at a column or two between the clef
    // and a lone sharp; where they stop for good the stave ends before it.
    struct Case {
        int from, to;
        uint16_t key;
    };
    for (Case c : {Case{115, 116, 0x101}, Case{115, 117, 0x101}, Case{114, 860, 0}}) {
        KeyPage k;
        // The last argument false wipes ink instead of drawing it, here over all five lines. The
        // sharp is drawn afterwards and stays whole in each case; only the lines between the
        // clef's end at 110 and the sharp's first column at 120 differ.
        k.page.Fill(c.from, k.LineY(0) - 2, c.to, k.LineY(4) + 3, false);
        k.Sharp(130, k.CodeY(136));
        k.Load();
        std::array<ShortRect, 8> rects;
        EXPECT_EQ(k.Key(1, 110, rects), c.key) << c.from << "-" << c.to;
    }
}

TEST(KeySignature, WornSharpsLeaningOnTheNextAreNoStrokes) {
    // Four bass sharps drawn bold, as ink spreads on worn copies; set tight, a
    // sharp's box takes in its neighbour's upright. A stem beside a sharp, paper
    // past it, still refuses the sharp.
    struct Case {
        int step;
        bool stem;
        uint16_t key;
    };
    // A bold sharp is 23 columns wide, so step 24 leaves one white column between neighbours,
    // while 19 and 18 make them overlap. With the stem the second sharp is refused and the key
    // ends there: one sharp, not three.
    for (Case c : {Case{24, false, 0x104}, Case{19, false, 0x104}, Case{18, false, 0x104}, Case{24, true, 0x101},
                   Case{18, true, 0x101}}) {
        KeyPage k;
        const int codes[4] = {134, 131, 135, 132};
        // Each sharp is drawn five times, shifted 0, 0, 1, 1 and 2 columns right and from 2 rows
        // up to 2 down. That widens its strokes by two columns and thickens its bars from 5 to 9
        // rows.
        for (int i = 0; i < 4; ++i)
            for (int d = 0; d < 5; ++d) k.Sharp(130 + i * c.step + d / 2, k.CodeY(codes[i]) + d - 2);
        // A stem up from the second sharp's right upright to above the stave.
        if (c.stem) k.page.Fill(130 + c.step + 4, k.LineY(0) - 20, 130 + c.step + 7, k.CodeY(131));
        k.Load();
        std::array<ShortRect, 8> rects;
        EXPECT_EQ(k.Key(2, 110, rects), c.key) << c.step << (c.stem ? " stem" : "");
    }
}

TEST(KeySignature, SharpScoreOnItsBox) {
    KeyPage k;
    const int y = k.CodeY(134);
    k.Sharp(200, y);
    k.Load();
    int points = 0;
    ShortRect out{};
    // The box leaves a margin round the ink, which covers columns 190 to 210 and rows y - 28 to y
    // + 27.
    const ShortRect box{int16_t(189), int16_t(y - 32), int16_t(212), int16_t(y + 32)};
    EXPECT_GT(k.rec.ScoreSharp(box, &out, y, 11, 32, 80, &points), 0) << points;
    EXPECT_EQ(out, box);
    // Blank paper: no sharp, the rectangle kept.
    ShortRect blank{int16_t(600), int16_t(20), int16_t(623), int16_t(84)};
    ShortRect kept{1, 2, 3, 4};
    // A score of 0 must leave the output rectangle untouched, so a caller may pass one that
    // already holds an earlier find.
    EXPECT_EQ(k.rec.ScoreSharp(blank, &kept, 52, 11, 32, 80), 0);
    EXPECT_EQ(kept, (ShortRect{1, 2, 3, 4}));
}

TEST(KeySignature, SharpWithDashedUprights) {
    // Both uprights broken across the middle, as worn hairlines break: a gap
    // of two rows is a key's dashed sharp, never a note's; five rows are none.
    struct Case {
        int gap;
        bool dashed, found;
    };
    for (Case c : {Case{2, false, false}, Case{2, true, true}, Case{5, true, false}}) {
        KeyPage k;
        const int y = k.CodeY(135);
        k.Sharp(200, y);
        // The wiped rows lie between the two bars, which end at y - 8 and begin again at y + 7, so
        // only the uprights break. Code 135 is a space, which keeps the stave lines out of the gap
        // as well.
        k.page.Fill(190, y - 1, 210, y - 1 + c.gap, false);
        k.Load();
        int points = 0;
        const ShortRect box{int16_t(189), int16_t(y - 32), int16_t(212), int16_t(y + 32)};
        EXPECT_EQ(k.rec.ScoreSharp(box, nullptr, y, 11, 32, 80, &points, c.dashed) > 0, c.found)
            << c.gap << (c.dashed ? " dashed " : " ") << points;
    }
}

TEST(KeySignature, ThreeTrebleFlats) {
    KeyPage k;
    k.Flat(130, k.CodeY(132));
    k.Flat(155, k.CodeY(135));
    k.Flat(180, k.CodeY(131));
    k.Load();
    std::array<ShortRect, 8> rects;
    EXPECT_EQ(k.Key(1, 115, rects), 0x203);
}

TEST(KeySignature, WindowsOutsideThePageReadEmpty) {
    KeyPage k;
    k.Load();
    const CPageRecognizer::SignProfile p = k.rec.SignColumnProfile(0, -50, -40, -10, -5);
    // Columns off the page still count: -50 to -10 gives 40 entries, all without ink, so indexes
    // into a profile keep matching the window asked for.
    EXPECT_EQ(p.count, 40);
    EXPECT_EQ(p.max, 0);
    std::array<ShortRect, 8> rects;
    // Here the clef ends past the stave's right end at 860, below it ends left of the page. Both
    // must give no key rather than a search with a reversed or negative range.
    EXPECT_EQ(k.Key(1, 890, rects), 0);
    EXPECT_EQ(k.Key(2, -200, rects), 0);
}

}  // namespace

namespace {

struct NaturalsCase : KeyPage {
    std::vector<int16_t> shapes = std::vector<int16_t>(64, 0);
    int firstY = 0;
    explicit NaturalsCase(bool second) {
        firstY = CodeY(135);
        DrawNatural(page, 300, firstY);
        if (second) DrawNatural(page, 322, CodeY(131));
        Load();
        // The list starts with four header words, the first being the number of words in use,
        // header included; 4 + 8 means two rectangles of four words. Only the uprights of the
        // first natural are listed. The second natural exists as ink alone, so the search has to
        // find it on the page.
        shapes[0] = 4 + 8;
        const int16_t r1[] = {300, int16_t(firstY - 28), 303, int16_t(firstY + 12)};
        const int16_t r2[] = {310, int16_t(firstY - 12), 313, int16_t(firstY + 28)};
        std::copy_n(r1, 4, shapes.begin() + 4);
        std::copy_n(r2, 4, shapes.begin() + 8);
    }
    int Find(ShortRect& rect) {
        // The rectangle is both input and output, so it is set back to the starting place before
        // every search.
        rect = ShortRect{270, int16_t(LineY(0)), 280, int16_t(LineY(4))};
        return rec.FindCancellingNaturals(1, 0x203, rect, table.records[0], shapes.data(), int(shapes.size()));
    }
};

}  // namespace

TEST(CancellingNaturals, ThreeFlatsFromTheSecond) {
    NaturalsCase with(true);
    ShortRect rect;
    // The flats of a treble key stand on 132, 135, 131. The natural found first is on 135, the
    // second place, so the naturals to expect are those on 135 and 131: two, not three. Both must
    // be there to count.
    EXPECT_EQ(with.Find(rect), 2);
    EXPECT_EQ(rect.left, 300);
    EXPECT_GE(rect.right, 335);
    NaturalsCase without(false);
    // With the natural on 131 missing the answer is 0, yet the rectangle still covers the one
    // natural that was found, 300 to 313.
    EXPECT_EQ(without.Find(rect), 0);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.right, 313);
}

TEST(CancellingNaturals, FailuresCollapseTheRectangle) {
    NaturalsCase c(true);
    ShortRect rect;
    // A sharp key in force: the natural's place is no sharp of the treble row before... 136, 133 only.
    rect = ShortRect{270, int16_t(c.LineY(0)), 280, int16_t(c.LineY(4))};
    EXPECT_EQ(c.rec.FindCancellingNaturals(1, 0x102, rect, c.table.records[0], c.shapes.data(), 64), 0);
    EXPECT_EQ(rect.left, rect.right);
    // The empty rectangle lies halfway between the starting place and the first shape, at 285.
    // With a single shape, below, it stays at 270.
    EXPECT_EQ(rect.left, (270 + 300) / 2);
    // One shape only.
    c.shapes[0] = 8;
    EXPECT_EQ(c.Find(rect), 0);
    EXPECT_EQ(rect.left, 270);
    EXPECT_EQ(rect.right, 270);
    // A damaged count reads no further than the list.
    c.shapes[0] = 30000;
    // The last argument is the real length of the list and overrides the count in word 0: 30000
    // claimed, 8 words read.
    EXPECT_EQ(c.rec.FindCancellingNaturals(1, 0x203, rect, c.table.records[0], c.shapes.data(), 8), 0);
}

TEST(SymbolRectList, SortedInsertAndFullList) {
    std::vector<int16_t> list(kSymbolRectListWords, 0);
    ClearSymbolRectList(list.data());
    EXPECT_EQ(InsertSymbolRect(50, 10, 60, 20, list.data()), 1);
    EXPECT_EQ(InsertSymbolRect(20, 10, 30, 20, list.data()), 1);
    EXPECT_EQ(InsertSymbolRect(50, 5, 55, 8, list.data()), 1);
    EXPECT_EQ(InsertSymbolRect(50, 5, 56, 9, list.data()), 1);  // before the equal one
    EXPECT_EQ(list[0], 20);
    // Word 1 is the offset of the latest insert: the rectangle 50 to 56 went in at word 8, behind
    // the one at 20 and before the others at 50.
    EXPECT_EQ(list[1], 8);
    const int16_t lefts[] = {20, 50, 50, 50};
    const int16_t rights[] = {30, 56, 55, 60};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[size_t(4 + 4 * i)], lefts[i]);
        EXPECT_EQ(list[size_t(4 + 4 * i + 2)], rights[i]);
    }
    ClearSymbolRectList(list.data());
    int inserted = 0;
    for (int i = 0; i < 800; ++i) inserted += InsertSymbolRect(int16_t(800 - i), 0, int16_t(801 - i), 1, list.data());
    // Lefts run down from 800, so every insert goes to the front and shifts the rest. The list is
    // full at 3000 words: (3000 - 4) / 4 = 749 rectangles. The last one taken has left 800 - 748 =
    // 52, and the remaining 51 calls answer 0 and change nothing.
    EXPECT_EQ(inserted, 749);
    EXPECT_EQ(list[0], 3000);
    EXPECT_EQ(list[4], 52);
    list[0] = 2998;  // damaged
    EXPECT_EQ(InsertSymbolRect(1, 1, 2, 2, list.data()), 0);
}

// One code is one step, so an octave is seven codes: 135 - 7 = 128 for the alto clef and 136 - 7 =
// 129 for the treble. The drawn sharp is the same in kind; only the clef decides whether the lower
// place is tried.
TEST(KeySignature, OctaveRetryOnlyForCClefs) {
    {
        KeyPage k;  // alto: the first sharp's 135 is tried at 128
        k.Sharp(135, k.CodeY(128));
        k.Load();
        std::array<ShortRect, 8> rects;
        EXPECT_EQ(k.Key(4, 110, rects), 0x101);
    }
    {
        KeyPage k;  // treble: 136 is not retried at 129
        k.Sharp(135, k.CodeY(129));
        k.Load();
        std::array<ShortRect, 8> rects;
        EXPECT_EQ(k.Key(1, 110, rects), 0);
    }
}

TEST(KeySignature, NoisePagesAndStavesAtThePageEdges) {
    KeyPage k;
    k.page.Noise(7, 150);
    k.Load();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(-100, 1000);
    std::array<ShortRect, 8> rects;
    // The seeds are fixed, so a failure can be repeated. Clef kinds run from 0 to 10, those
    // without templates included, and clef ends reach beyond both sides of the 900 wide page.
    // Apart from the count limit of 7, the calls only have to return.
    for (int i = 0; i < 200; ++i) {
        const int kind = i % 11;
        const int right = x(random);
        const uint16_t key = k.Key(kind, right, rects, i % 2);
        EXPECT_LE(key & 0xFF, 7);
        ShortRect found{};
        k.rec.LocateStartClef(k.table.records[0], 0, found);
        std::vector<int16_t> shapes(40);
        for (auto& v : shapes) v = int16_t(x(random));
        // Counts from 0 to 49 against a list of 40 words: some are shorter than the header, some
        // are not whole rectangles, some run past the end.
        shapes[0] = int16_t(i % 50);
        ShortRect r{int16_t(right), 0, int16_t(right + 10), 10};
        k.rec.FindCancellingNaturals(kind, uint16_t(0x100 + i % 9 + (i % 3 == 0 ? 0x100 : 0)), r, k.table.records[0],
                                     shapes.data(), int(shapes.size()));
    }
    // A stave hanging over the page's top and left edges.
    CStaveRecord edge = k.table.records[0];
    // The record is a copy, so the table's own stave is unharmed. Its lines lie at -60, -40, -20,
    // 0 and 20, three of them above the page.
    for (int s = 0; s < 2; ++s)
        for (int l = 0; l < 5; ++l) edge.samples[s].lineY[l] = -60 + 20 * l;
    edge.startX = -30;
    rects = {};
    rects[0] = ShortRect{-30, -60, 5, 20};
    for (int kind = 1; kind <= 8; ++kind) EXPECT_EQ(k.rec.LocateKeySignature(1, kind, rects.data(), edge) & 0xFF00, 0);
    ShortRect found{};
    EXPECT_EQ(k.rec.LocateStartClef(edge, 0, found), 0);
}

TEST(KeySignature, DrawnRowsOnEveryClef) {
    struct Clef {
        int kind;
        int maxFlats;
    };
    for (Clef clef : {Clef{1, 6}, Clef{2, 6}, Clef{4, 7}, Clef{5, 7}}) {
        const std::array<int, 2> rows = KeyTemplateRows(clef.kind);
        for (int flats = 0; flats < 2; ++flats) {
            // The row number from KeyTemplateRows counts from 1, hence the - 1. The test draws
            // each key from the same codes the search uses, so it checks the finding of the signs,
            // not the codes themselves.
            const auto& codes = KeyAccidentalTemplates[size_t(rows[size_t(flats)] - 1)];
            for (int n = 0; n <= (flats ? clef.maxFlats : 7); ++n) {
                KeyPage k;
                for (int i = 0; i < n; ++i) {
                    if (flats) k.Flat(125 + 24 * i, k.CodeY(codes[size_t(i)]));
                    else k.Sharp(130 + 26 * i, k.CodeY(codes[size_t(i)]));
                }
                k.Load();
                std::array<ShortRect, 8> rects;
                // No accidentals give plain 0, not a base value with count 0.
                const int expected = n == 0 ? 0 : n + (flats ? kKeyFlats : kKeySharps);
                EXPECT_EQ(k.Key(clef.kind, 110, rects), expected)
                    << "clef " << clef.kind << (flats ? " flats " : " sharps ") << n;
            }
        }
    }
}

// tests/fixtures/pages/keys: eight rendered staves, each a clef and a key
// signature without time signature (see keys.ly): the keys after the clef
// given and after the clef the clef search finds.
TEST(KeySignature, RenderedKeysAfterEachClef) {
    CPageRecognizer page;
    const bool analysed = LoadRenderedPage(page, "keys.tif");
    // Each report entry becomes a failure of its own before the ASSERT below can end the test, so
    // the reason for a failed analysis is printed.
    for (const auto& e : page.report.entries) ADD_FAILURE() << e.text;
    ASSERT_TRUE(analysed);
    ASSERT_EQ(page.Staves().count, 8);
    const struct {
        int clef;
        uint16_t key;
    } expected[] = {{1, 0x102}, {1, 0x203}, {2, 0x105}, {2, 0x204}, {4, 0x103}, {4, 0x206}, {5, 0x107}, {5, 0x202}};
    for (int k = 0; k < 8; ++k) {
        const CStaveRecord& stave = page.Staves().records[size_t(k)];
        const CStaveCut& cut = stave.First();
        const int top = cut.lineY[0], bottom = cut.lineY[4];
        // The clef ends where only the stave lines are left for a few columns
        // (half a space for the C clef, whose two bars stand a little apart).
        const int lines = page.SignColumnProfile(0, stave.startX + 2, top - 2 * stave.spacing, stave.startX + 10 * stave.spacing,
                                                 bottom + 2 * stave.spacing).min;
        int x = stave.startX + stave.spacing, clear = 0;
        const int gap = expected[k].clef >= 3 ? stave.spacing / 2 : 4;
        // The limit of 8 spacings ends the walk when no gap is found.
        while (x < stave.startX + 8 * stave.spacing && clear < gap) {
            const CPageRecognizer::SignProfile p = page.SignColumnProfile(0, x, top - 2 * stave.spacing, x + 1,
                                                                          bottom + 2 * stave.spacing);
            // One row more than the bare stave lines still counts as clear, and any fuller column
            // starts the count again, so only an unbroken run of clear columns ends the clef.
            clear = p.max <= lines + 1 ? clear + 1 : 0;
            ++x;
        }
        std::array<ShortRect, 8> rects{};
        // x has moved past the clear columns, so x - clear is the first of them: with columns 60
        // to 63 clear, x is 64 and the clef's right edge is 60.
        rects[0] = ShortRect{int16_t(stave.startX), int16_t(top), int16_t(x - clear), int16_t(bottom)};
        EXPECT_EQ(page.LocateKeySignature(1, expected[k].clef, rects.data(), stave), expected[k].key) << "stave " << k << " clef end " << x - clear << " from " << stave.startX;
        // Without being told: the clef search's own kind and rectangle.
        std::array<ShortRect, 8> found{};
        // LocateStartClef fills found[0], which then serves directly as the input rectangle of the
        // key search. A wrong clef kind therefore fails the key check too.
        const int kind = page.LocateStartClef(stave, k, found[0]);
        EXPECT_EQ(kind, expected[k].clef) << "stave " << k;
        EXPECT_EQ(page.LocateKeySignature(1, kind, found.data(), stave), expected[k].key) << "stave " << k;
    }
}
