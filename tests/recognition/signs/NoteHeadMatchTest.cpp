// The note-head test on drawn heads: the full-box rule, the width
// estimates, the thresholds of the rule sets and the net's last word.

#include <gtest/gtest.h>

#include "DrawnPage.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/NoteHeadMatch.h"
#include "recognition/signs/NoteHeadTest.h"
#include "recognition/signs/PageLocalizer.h"

namespace {

constexpr NoteHeadStave kStave{24, 26, 80, 20, 15};

// A drawn head: a solid box.
struct HeadPage {
    DrawnPage page{200, 200, 40};
    void Box(int l, int t, int r, int b) { page.Fill(l, t, r, b); }
};

TEST(NoteHeadTest, AFullBoxIsAFilledHeadWithScoreOne) {
    HeadPage h;
    h.Box(100, 110, 124, 128);  // 24 x 18, all ink
    ASSERT_TRUE(h.page.Load());
    CLocNoteHead slot;
    NoteHeadMatch match;
    const LTRBRect search{100, 110, 124, 128};
    EXPECT_EQ(MatchNoteHead(slot, h.page.bitmap, false, 3, search, kStave, false, {}, &match), 1);
    EXPECT_EQ(slot.taken, 1);
    EXPECT_EQ(slot.filled, 1);
    EXPECT_DOUBLE_EQ(slot.score, 1.0);
    EXPECT_EQ(slot.step, 3);
    EXPECT_EQ(slot.side, 0);
    EXPECT_EQ(slot.rect.left, 100);

    // The same box scored directly; half empty it is refused without rules.
    int16_t profile[64];
    ASSERT_EQ(HeadColumnProfile(h.page.bitmap, search, profile, 64), 24);
    double score = 0;
    EXPECT_EQ(ScoreFilledHead(h.page.bitmap, search, false, profile, kStave, score), 1);
    EXPECT_DOUBLE_EQ(score, 1.0);
    const LTRBRect wider{100, 110, 160, 128};
    ASSERT_EQ(HeadColumnProfile(h.page.bitmap, wider, profile, 64), 60);
    score = -1;
    EXPECT_EQ(ScoreFilledHead(h.page.bitmap, wider, false, profile, kStave, score), 0);
    EXPECT_EQ(score, -1);  // refused before any rule was scored
}

TEST(NoteHeadTest, EmptyPaperAndDegenerateWindowsFindNothing) {
    HeadPage h;
    ASSERT_TRUE(h.page.Load());
    CLocNoteHead slot;
    EXPECT_EQ(MatchNoteHead(slot, h.page.bitmap, true, 0, {100, 110, 124, 128}, kStave), 0);
    EXPECT_EQ(slot.taken, 0);
    EXPECT_EQ(slot.side, 1);
    EXPECT_EQ(MatchNoteHead(slot, h.page.bitmap, false, 0, {100, 110, 100, 128}, kStave), 0);
    EXPECT_EQ(MatchNoteHead(slot, h.page.bitmap, false, 0, {-400, -300, -380, -290}, kStave), 0);
    EXPECT_EQ(MatchNoteHead(slot, h.page.bitmap, true, 0, {190, 190, 240, 230}, kStave), 0);
    NoteHeadStave noWidths = kStave;
    noWidths.filledWidth = noWidths.hollowWidth = 1;
    int16_t profile[8] = {};
    double score = 0;
    int shapeOk = 7;
    EXPECT_EQ(ScoreFilledHead(h.page.bitmap, {100, 110, 108, 118}, false, profile, noWidths, score), 0);
    EXPECT_EQ(ScoreHollowHead(h.page.bitmap, {100, 110, 108, 118}, false, 1, profile, noWidths, score, &shapeOk), 0);
    EXPECT_EQ(shapeOk, 0);
}

TEST(NoteHeadTest, ThresholdsAreNotPassedByEqualScores) {
    EXPECT_TRUE(HollowStageOnePasses(0.75));
    EXPECT_FALSE(HollowStageOnePasses(0.7499));
    EXPECT_FALSE(HollowHeadAccepted(0.9));
    EXPECT_TRUE(HollowHeadAccepted(0.9001));
    EXPECT_FALSE(FilledHeadAccepted(0.85));
    EXPECT_TRUE(FilledHeadAccepted(0.8501));
}

TEST(NoteHeadTest, TheNetHasTheLastWordOnHollowHeads) {
    struct Case {
        int netClass;
        int taken;
        int filled;
    };
    for (const Case c : {Case{kNetFilledHead, 1, 1}, Case{kNetNoHead, 0, 0}, Case{kNetHollowHead, 1, 0}, Case{0, 1, 0}}) {
        CLocNoteHead slot;
        slot.taken = 1;
        slot.filled = 0;
        ApplyHeadNetClass(slot, c.netClass);
        EXPECT_EQ(slot.taken, c.taken) << c.netClass;
        EXPECT_EQ(slot.filled, c.filled) << c.netClass;
    }
    // The square the net sees: 2 * (3 * spacing / 2) around the head.
    EXPECT_EQ(HeadSquare({100, 110, 124, 128}, 20), (XYWHRect{81, 88, 60, 60}));
}

TEST(NoteHeadTest, WidthEstimates) {
    //                     a filled head of 6 columns, then paper
    const int16_t filled[] = {9, 10, 10, 10, 10, 9, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(FilledHeadWidth(filled, 12, 6, 10, false), 7);
    EXPECT_EQ(FilledHeadWidth(filled, 0, 6, 10, false), 0);
    const int16_t fromEnd[] = {0, 0, 0, 0, 0, 0, 9, 10, 10, 10, 10, 9};
    EXPECT_EQ(FilledHeadWidth(fromEnd, 12, 6, 10, true), 7);
    //                     a ring: two walls and the white inside
    const int16_t ring[] = {8, 8, 2, 2, 2, 2, 8, 8, 0, 0, 0, 0};
    EXPECT_EQ(HollowHeadWidth(ring, 12, 8, false), 8);
    EXPECT_EQ(HollowHeadWidth(ring, 0, 8, false), 0);
}

}  // namespace

#include "../RenderedPage.h"

namespace {

// tests/fixtures/pages/piano: the first quarter (stem down, head right of
// it) and the first half note of the upper stave; stave height 83.
TEST(NoteHeadTest, RenderedQuarterAndHalfHeads) {
    CPageRecognizer page;
    ASSERT_TRUE(LoadRenderedPage(page, "piano.tif", false));
    const NoteHeadStave stave{24, 26, 83, 21, 15};
    struct Case {
        LTRBRect search;
        int filled;
    };
    for (const Case c : {Case{{298, 137, 324, 159}, 1}, Case{{1072, 137, 1098, 159}, 0}}) {
        CLocNoteHead slot;
        NoteHeadMatch match;
        EXPECT_EQ(MatchNoteHead(slot, page.bitmap, false, 5, c.search, stave, false, {}, &match), 1)
            << c.search.left << " score " << slot.score;
        EXPECT_EQ(slot.filled, c.filled) << c.search.left;
        EXPECT_NEAR(slot.rect.right - slot.rect.left, 28, 4) << c.search.left;
        // The net is asked about hollow heads only: 170 makes one filled, 171 takes it back.
        int asked = 0;
        const NoteHeadNet filledNet = [&](const XYWHRect&) { return ++asked, kNetFilledHead; };
        EXPECT_EQ(MatchNoteHead(slot, page.bitmap, false, 5, c.search, stave, true, filledNet), 1);
        EXPECT_EQ(slot.filled, 1);
        EXPECT_EQ(asked, c.filled ? 0 : 1);
        const NoteHeadNet noneNet = [](const XYWHRect&) { return kNetNoHead; };
        EXPECT_EQ(MatchNoteHead(slot, page.bitmap, false, 5, c.search, stave, true, noneNet), c.filled);
        EXPECT_EQ(slot.taken, c.filled);
    }
}

}  // namespace

namespace {

// Noise: heads of every size and side, partly or wholly off the page.
TEST(NoteHeadTest, NoisePagesAndWindowsOffThePage) {
    HeadPage h;
    uint32_t state = 12345;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            state = state * 1103515245u + 12345u;
            if ((state >> 16) % 1000 < 350) h.page.Set(x, y);
        }
    ASSERT_TRUE(h.page.Load());
    for (int left : {-30, 0, 60, 185, 199})
        for (int top : {-20, 0, 90, 195})
            for (int w : {2, 12, 26, 60})
                for (bool leftward : {false, true}) {
                    CLocNoteHead slot;
                    MatchNoteHead(slot, h.page.bitmap, leftward, top % 3, {left, top, left + w, top + w * 3 / 4},
                                  kStave, true, [](const XYWHRect&) { return kNetHollowHead; });
                    EXPECT_GE(slot.score, 0.0);
                    EXPECT_LE(slot.score, 1.0);
                }
}

// The ink measures of a window: a line through a filled head is left out of
// its measures but its rows join the head's; a ring is hollow; a line on the
// window's near side only, or a window cut by the page, holds no head.
TEST(NoteHeadTest, TheInkMeasuresOfAWindow) {
    HeadPage h;
    h.Box(100, 110, 124, 128);  // filled, 24 x 18
    h.Box(60, 118, 200, 121);   // a line through it, on past the window's right
    h.Box(20, 150, 44, 168);    // a ring 4 thick once its middle is cleared: hollow
    h.Box(0, 60, 50, 62);       // a line ending inside the next window
    for (int y = 154; y < 164; ++y)
        for (int x = 24; x < 40; ++x) h.page.bits[size_t((199 - y) * h.page.info.stride + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    ASSERT_TRUE(h.page.Load());
    struct Case {
        LTRBRect window;
        int sideMark, found, filled;
        LTRBRect rect;
    };
    const Case cases[] = {
        {{100, 110, 124, 128}, 0, 1, 1, {100, 110, 124, 128}},   // the line's rows left out, then joined
        {{100, 110, 124, 128}, 1, 1, 1, {100, 110, 124, 128}},   // far side to the left: the line runs there too
        {{20, 150, 44, 168}, 0, 1, 0, {20, 150, 44, 168}},
        {{30, 55, 54, 67}, 0, 0, 0, {}},                          // the line stops before the far side: no head
        {{190, 110, 214, 128}, 0, 0, 0, {}},                      // cut by the page's right edge
        {{100, 110, 103, 128}, 0, 0, 0, {}},                      // under 4 columns
    };
    for (const Case& c : cases) {
        CLocNoteHead slot;
        HeadWindowQuery q{c.sideMark, 0, c.window, {}, {}};
        ASSERT_EQ(InkHeadTest(h.page.bitmap, slot, q), c.found) << c.window.left << " " << c.sideMark;
        if (!c.found) continue;
        EXPECT_EQ(slot.filled, c.filled) << c.window.left;
        EXPECT_EQ(slot.rect.left, c.rect.left);
        EXPECT_EQ(slot.rect.top, c.rect.top);
        EXPECT_EQ(slot.rect.right, c.rect.right);
        EXPECT_EQ(slot.rect.bottom, c.rect.bottom);
    }
}

TEST(NoteHeadTest, TheHeadWindowsOfTheStemsAreMeasuredByIt) {
    HeadPage h;
    h.Box(100, 110, 124, 128);  // a full box: the test's score 1.0
    ASSERT_TRUE(h.page.Load());
    CPageLocalizer loc(&h.page.bitmap, &h.page.table, &h.page.info);
    CStaveParams params;
    params.stave = &h.page.table.records[0];
    params.filledWidth = 24, params.hollowWidth = 26, params.staveHeight = 80;
    CLocNoteHead slot;
    HeadWindowQuery q{0, 3, {100, 110, 124, 128}, {98, 60, 2, 68}, {}};
    ASSERT_EQ(TestHeadWindow(loc, slot, q, params), 1);
    EXPECT_EQ(slot.filled, 1);
    EXPECT_DOUBLE_EQ(slot.score, 1.0);
    EXPECT_EQ(slot.taken, 0);  // the caller marks the slot
    // Blank paper holds no head, whatever the rules.
    q.window = {30, 150, 54, 168};
    EXPECT_EQ(TestHeadWindow(loc, slot, q, params), 0);
    // A test of the page's own replaces both.
    int asked = 0;
    loc.headTest = [&](CLocNoteHead&, const HeadWindowQuery&, const CStaveParams&) { return ++asked, 0; };
    q.window = {100, 110, 124, 128};
    EXPECT_EQ(TestHeadWindow(loc, slot, q, params), 0);
    EXPECT_EQ(asked, 1);
}

}  // namespace

namespace {

bool SameSlot(const CLocNoteHead& a, const CLocNoteHead& b) {
    return a.value0 == b.value0 && a.value1 == b.value1 && a.taken == b.taken && a.rect == b.rect &&
           a.side == b.side && a.filled == b.filled && a.score == b.score && a.step == b.step &&
           a.accidentalRect == b.accidentalRect && a.accidentalKind == b.accidentalKind &&
           a.accidentalScore == b.accidentalScore && a.dots == b.dots && a.dotsRect == b.dotsRect &&
           a.value13 == b.value13 && a.final0 == b.final0 && a.final1 == b.final1 && a.value15 == b.value15 &&
           a.staveOffset == b.staveOffset && a.owner == b.owner;
}

// A window asked again answers, and leaves the slot, as the test itself
// does, whatever the slot held before: heads the note-head test measures,
// heads only the ink measures take, blank paper and windows off the page.
TEST(NoteHeadTest, AMemoOfTheAnswersAnswersAsTheTest) {
    HeadPage h;
    h.Box(100, 110, 124, 128);  // filled
    h.Box(60, 118, 200, 121);   // a line through it
    h.Box(20, 150, 44, 168);    // a ring once its middle is cleared
    h.Box(140, 40, 170, 44);    // a bar over a post: ink, but no head's shape
    h.Box(140, 40, 146, 60);
    for (int y = 154; y < 164; ++y)
        for (int x = 24; x < 40; ++x) h.page.bits[size_t((199 - y) * h.page.info.stride + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    ASSERT_TRUE(h.page.Load());
    CPageLocalizer loc(&h.page.bitmap, &h.page.table, &h.page.info);
    CStaveParams params;
    params.stave = &h.page.table.records[0];
    params.filledWidth = 24, params.hollowWidth = 26, params.staveHeight = 80;
    const LTRBRect windows[] = {{100, 110, 124, 128}, {98, 108, 126, 130}, {20, 150, 44, 168}, {18, 149, 46, 169},
                                {140, 40, 170, 60},   {138, 38, 160, 56},  {30, 150, 54, 168}, {60, 60, 84, 78},
                                {190, 110, 214, 128}, {-10, 20, 14, 38}};
    CLocNoteHead before[2];
    before[1].step = 77, before[1].side = 1, before[1].taken = 1, before[1].filled = 1, before[1].score = 0.25;
    before[1].rect = {1, 2, 3, 4}, before[1].final1 = 1, before[1].owner = &loc;
    HeadWindowMemo memo;
    // Both kinds of head are among the cases: those the note-head test
    // measures (it sets the step) and those only the ink measures take.
    bool measured = false, inkOnly = false;
    for (int round = 0; round < 2; ++round)
        for (const LTRBRect& w : windows)
            for (const int side : {0, 1})
                for (const CLocNoteHead& start : before) {
                    const HeadWindowQuery q{side, 133, w, {98, 60, 2, 68}, {}};
                    CLocNoteHead tested = start, remembered = start;
                    const int answer = TestHeadWindow(loc, tested, q, params);
                    EXPECT_EQ(memo.Test(loc, remembered, q, params), answer) << w.left << " " << side;
                    EXPECT_TRUE(SameSlot(tested, remembered)) << w.left << " " << side << " round " << round;
                    if (answer == 1 && &start == &before[1]) (tested.step == 133 ? measured : inkOnly) = true;
                }
    EXPECT_TRUE(measured);
    EXPECT_TRUE(inkOnly);
    // A test of the page's own is asked every time.
    int asked = 0;
    loc.headTest = [&](CLocNoteHead&, const HeadWindowQuery&, const CStaveParams&) { return ++asked, 1; };
    CLocNoteHead slot;
    const HeadWindowQuery q{0, 133, windows[0], {}, {}};
    EXPECT_EQ(memo.Test(loc, slot, q, params), 1);
    EXPECT_EQ(memo.Test(loc, slot, q, params), 1);
    EXPECT_EQ(asked, 2);
}

}  // namespace
