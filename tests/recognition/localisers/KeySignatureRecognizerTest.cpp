// The shared part of the key-signature recognisers: step patterns, rule
// lists, candidate records and the stem measurements on a drawn stave.

#include <gtest/gtest.h>

#include "DrawnPage.h"
#include "recognition/localisers/KeySignatureRecognizer.h"

namespace {

// Steps count half stave spaces downwards from the top line, which is 0, in the order the
// accidentals are written. Treble flats begin with B on the middle line, 4, and E in the top
// space, 1. In the treble sharps -1 falls where G stands, just above the top line, while for
// kPatternNone it fills the whole row.
TEST(KeyStepPatterns, FlatsAndSharpsOfEveryClefKind) {
    using Steps = std::array<int, 7>;
    struct Case {
        int kind;
        int clef;
        Steps steps;
    };
    const Case cases[] = {
        {kKeyFlat, kPatternTreble, {4, 1, 5, 2, 6, 3, 7}},
        {kKeyFlat, kPatternBass, {6, 3, 7, 4, 8, 5, -1}},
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
    // 9 occurs in none of the patterns above, so a refused call that wrote to the array would
    // show.
    Steps untouched{9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(GetKeyStepPattern(kKeyFlat, 6, untouched));
    EXPECT_FALSE(GetKeyStepPattern(2, kPatternTreble, untouched));
    EXPECT_EQ(untouched, (Steps{9, 9, 9, 9, 9, 9, 9}));
}

TEST(KeyRecogniserRecords, RuleListsAndCandidates) {
    ProfileRuleList list;
    // Twenty rules fill the list; the next is refused and the count stays as it was.
    for (int k = 0; k < 20; ++k) EXPECT_TRUE(list.Add(k, 500, k % 2 == 0));
    EXPECT_FALSE(list.Add(20, 500, true));
    EXPECT_EQ(list.count, 20);
    // The last value of a rule sets its direction: 1 asks for at least the limit, 0 for at most.
    // The limit itself passes both ways.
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
    // The two boxes span x 10 to 36 and y 10 to 50, which gives 26 by 40. The third would have
    // raised the top to 0.
    EXPECT_EQ(c.Bounds(), (XYWHRect{10, 10, 26, 40}));
    c.Clear();
    EXPECT_EQ(c.count, 0);
    // Clear empties the candidate but leaves it on its stave.
    EXPECT_EQ(c.stave, 3);
}

// A stave with a space of 20 pixels, so one step is 10. The tests draw their strokes first and
// then call Load. The view points into page, so the view in a copied KeyStave would still refer to
// the page of the first one.
struct KeyStave {
    DrawnPage page{400, 200, 40};  // lines at 40, 60, 80, 100 and 120
    KeyStaveView view;
    void Load() {
        ASSERT_TRUE(page.Load());
        view = {&page.bitmap, &page.table.records[0], 20};
    }
};

TEST(KeyRecogniserMeasures, StepsStrokesAndInk) {
    KeyStave s;
    s.page.Fill(100, 30, 102, 90);  // a stroke from above the stave to step 5
    s.Load();
    EXPECT_EQ(s.view.StepY(100, 0), 40);
    EXPECT_EQ(s.view.StepY(100, 3), 70);
    // Right and bottom are exclusive: 2 columns by 60 rows.
    EXPECT_EQ(s.view.BlackCount(100, 30, 102, 90), 120);
    EXPECT_EQ(s.view.BlackCount(-2, 30, 102, 90), 0);  // not wholly inside the page
    // The right edge, 402, lies beyond the page width of 400, so the box is refused as a whole
    // instead of being clipped.
    EXPECT_EQ(s.view.BlackCount(390, 30, 402, 90), 0);
    const XYWHRect stroke{100, 30, 2, 60};
    EXPECT_TRUE(s.view.CrossesStep(stroke, 0));
    EXPECT_TRUE(s.view.CrossesStep(stroke, 4));
    EXPECT_FALSE(s.view.CrossesStep(stroke, 5));  // y 90 is its end
    EXPECT_TRUE(s.view.CoversStepBand(stroke, 3));
    EXPECT_FALSE(s.view.CoversStepBand(stroke, 7));
    // The rows do pass step 2 at y 60, but a box without width crosses nothing.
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
    // The stem fills columns 203 to 205. The bounds below ask that x moves right to the stem, with
    // some play, and not for one exact column.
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
    // The box gives only the columns to search, 90 to 119; its y and height are 0. The stems come
    // back starting at step 0, y 40, and not where their ink starts, at 45 and 41.
    s.view.FindStemPair({90, 0, 30, 0}, a, b, first, second);
    EXPECT_EQ(first.x, 100);
    EXPECT_EQ(first.width, 2);
    EXPECT_EQ(first.y, s.view.StepY(90, 0));
    EXPECT_EQ(second.x, 108);
    EXPECT_EQ(second.y, first.y);
    EXPECT_EQ(second.height, first.height);
    // Nothing where no column meets the rules.
    s.view.FindStemPair({300, 0, 30, 0}, a, b, first, second);
    // Both still held the pair found before, so this shows that a search without result empties
    // them.
    EXPECT_EQ(first, XYWHRect{});
    EXPECT_EQ(second, XYWHRect{});

    // The ink inside the boxes is compared, not their equal heights. 60 of 80 pixels, 750 per
    // mille, is not enough, while 62 of 80, 775 per mille, is.
    EXPECT_FALSE(s.view.StemsMatch({200, 40, 2, 60}, {210, 40, 2, 60}));
    EXPECT_TRUE(s.view.StemsMatch({200, 40, 2, 60}, {220, 40, 2, 60}));
    // Equal counts of 0 must not pass for a match.
    EXPECT_FALSE(s.view.StemsMatch({300, 40, 2, 60}, {310, 40, 2, 60}));  // two empty boxes
}

}  // namespace
