// Stems and their heads on drawn pages (spacing 20, stave lines 100 to 180,
// stave height H = 80) and on stem records filled directly: the head slots,
// validation, splits, conflicts, the ledger-line count, the stem passes and
// the emission's codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/signs/LineSearchArea.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"
#include "recognition/signs/StrokeScanner.h"
#include "recognition/page/PageRecognizer.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Stem.h"

namespace note_stems_test {

namespace {

struct StemPage : DrawnPage {
    CPageLocalizer loc{&bitmap, &table, &info};
    StemPage(int w = 600, int h = 400) : DrawnPage(w, h, 100) {}
    void Init() {
        ASSERT_TRUE(Load());
        CStaveLocalizer* s = loc.GetOrCreateStave(0);
        s->params.Init(&table.records[0], &info, 24, 24, 0);
        s->params.transferBuffers = &loc.transfer;
        for (int b = 0; b < kTransferBufferCount - 1; ++b) loc.transfer.buffers[size_t(b)].assign(4096, 0);
    }
    CStaveParams& Params() { return loc.GetOrCreateStave(0)->params; }
};

CLocNoteHead Head(int step, int top, int side, int filled = 1) {
    CLocNoteHead h;
    h.taken = 1;
    h.step = step;
    h.side = side;
    h.filled = filled;
    h.rect = {100, top, 124, top + 18};
    h.accidentalKind = -1;
    return h;
}

CLocStem StemWith(const LTRBRect& rect, std::initializer_list<CLocNoteHead> heads, int down = 0) {
    CLocStem s;
    s.stemRect = s.extent = rect;
    s.down = down;
    for (const CLocNoteHead& h : heads) s.heads[size_t(s.headCount++)] = h;
    s.UpdateHeadBoxes();
    s.SortHeads();
    return s;
}

TEST(StemHeads, SidesOfTheHeadsAgainstTheDirection) {
    // An up-stem whose one head stands right of its line loses it; validation then rejects it.
    CLocStem one = StemWith({124, 60, 127, 170}, {Head(130, 150, 0)});
    EXPECT_EQ(one.CheckHeadSides(nullptr), 1);
    EXPECT_EQ(one.headCount, 0);
    CLocStem again = StemWith({124, 60, 127, 170}, {Head(130, 150, 0)});
    CStaveParams params;
    params.staveHeight = 80;
    EXPECT_EQ(again.ValidateStem(params), 1);
    // Steps 133, 134, 136 with side marks 1, 0, 1: a second on the other side, then a third: all stay.
    // (The search fills the slots left side first, top down.)
    CLocStem chord = StemWith({124, 40, 127, 170}, {Head(136, 110, 1), Head(133, 140, 1), Head(134, 130, 0)});
    EXPECT_EQ(chord.CheckHeadSides(nullptr), 0);
    EXPECT_EQ(chord.headCount, 3);
    // Two heads on one step: the second met goes.
    CLocStem twice = StemWith({124, 40, 127, 170}, {Head(130, 150, 1), Head(130, 150, 1)});
    EXPECT_EQ(twice.CheckHeadSides(nullptr), 1);
    EXPECT_EQ(twice.headCount, 1);
}

// Between counts of dots the smaller wins a tie; against none a count of
// dots does, as a chord's dots are often set beside other heads than their own.
TEST(StemHeads, DotsTallyToTheMostFrequentCountTheSmallerOnATieDotsOverNone) {
    struct Case {
        std::vector<int> dots;
        int want;
    };
    for (const Case& c : {Case{{1, 1, 2}, 1}, Case{{1, 2}, 1}, Case{{0, 2, 2}, 2}, Case{{0, 1}, 1}, Case{{0, 0, 1}, 0},
                          Case{{0, 0, 2, 2}, 2}, Case{{}, 0}}) {
        CLocStem s;
        for (int d : c.dots) {
            CLocNoteHead h = Head(130, 150, 1);
            h.dots = d;
            h.dotsRect = {130, 150, 134, 154};
            s.heads[size_t(s.headCount++)] = h;
        }
        s.UpdateHeadBoxes();
        s.TallyDots();
        EXPECT_EQ(s.dots, c.want) << c.dots.size() << " heads";
    }
}

TEST(StemHeads, ValidationRejectsShortStemsAndKeepsOneKindOfHead) {
    CStaveParams params;
    params.staveHeight = 80;
    // 3H/8 = 30: a stem of 30 rows goes whatever its heads, one of 31 may stay.
    for (int height : {30, 31}) {
        CLocStem s = StemWith({124, 162 - height, 127, 162}, {Head(130, 153, 1)});
        EXPECT_EQ(s.ValidateStem(params), height <= 30 ? 1 : 0) << height;
    }
    // Two filled heads and one hollow one: the filled stay.
    CLocStem mixed = StemWith({124, 40, 127, 170}, {Head(129, 150, 1), Head(131, 130, 1, 0), Head(133, 110, 1)});
    EXPECT_EQ(mixed.ValidateStem(params), 0);
    ASSERT_EQ(mixed.headCount, 2);
    EXPECT_TRUE(mixed.heads[0].filled && mixed.heads[1].filled);
}

// Heads 18 rows high at rows 130 and 150, H/4 = 20. Hollow heads over the
// whole of a short line (repeat dots, a flag, a bracket on a worn copy) are no
// chord; filled heads and a lone hollow head are left to the other tests.
TEST(StemHeads, HollowHeadsFillingAShortLineAreNoChord) {
    CStaveParams params;
    params.staveHeight = 80;
    struct Case {
        const char* name;
        LTRBRect stem;
        int filled, heads, down, want;
    } cases[] = {
        {"up, 18 rows past the top head", {124, 112, 127, 170}, 0, 2, 0, 1},
        {"up, 20 rows past the top head", {124, 110, 127, 170}, 0, 2, 0, 0},
        {"up, a full stem", {124, 60, 127, 170}, 0, 2, 0, 0},
        {"down, 18 rows past the bottom head", {124, 128, 127, 186}, 0, 2, 1, 1},
        {"down, 20 rows past the bottom head", {124, 128, 127, 188}, 0, 2, 1, 0},
        {"filled heads", {124, 112, 127, 170}, 1, 2, 0, 0},
        {"one hollow head", {124, 112, 127, 170}, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const int side = c.down ? 0 : 1;  // heads left of an up-stem, right of a down-stem
        CLocStem s = c.heads == 2
                         ? StemWith(c.stem, {Head(132, 130, side, c.filled), Head(130, 150, side, c.filled)}, c.down)
                         : StemWith(c.stem, {Head(130, 150, side, c.filled)}, c.down);
        EXPECT_EQ(s.ValidateStem(params), c.want) << c.name;
    }
}

// A blob beside a stroke three spaces under or over the stave (lines 100 to
// 180, spacing 20): a note there stands on ledger lines, the first of them
// across its columns between it and the stave, broken or not; a letter of the
// words has none and is refused. A head in the space past the first ledger
// line, which may run along its edge, is not asked. A head closing a stem
// whose other end holds a beam is a note even where a worn copy lost its
// ledger lines whole; a beam at the head's own end proves nothing.
TEST(StemHeads, AHeadFarOutsideTheStaveNeedsItsFirstLedgerLine) {
    struct Case {
        const char* name;
        bool above;
        int centre;  // rows past the outer line
        int ledgers;  // ledger lines drawn toward the head
        bool broken;  // each line in 3-pixel dashes, a third of it inked
        int want;
        int beam = 0;  // a beam met at the stem's far end (1) or at the head's end (-1)
    } cases[] = {
        {"under, no ledger lines", false, 60, 0, false, 1},
        {"under, two ledger lines", false, 60, 2, false, 0},
        {"under, two broken ledger lines", false, 60, 2, true, 0},
        {"under, on the second ledger line", false, 40, 2, false, 0},
        {"under, past the first ledger line, none drawn", false, 30, 0, false, 0},
        {"over, no ledger lines", true, 60, 0, false, 1},
        {"over, two ledger lines", true, 60, 2, false, 0},
        {"under, no ledger lines, beamed at the far end", false, 60, 0, false, 0, 1},
        {"over, no ledger lines, beamed at the far end", true, 60, 0, false, 0, 1},
        {"under, no ledger lines, beamed at the head's end", false, 60, 0, false, 1, -1},
        {"over, no ledger lines, beamed at the head's end", true, 60, 0, false, 1, -1},
    };
    for (const Case& c : cases) {
        StemPage p;
        p.DrawLines();
        const int centre = c.above ? 100 - c.centre : 180 + c.centre;
        for (int k = 1; k <= c.ledgers; ++k) {
            const int y = c.above ? 100 - 20 * k : 180 + 20 * k;
            for (int x = 94; x < 132; x += c.broken ? 9 : 38) p.Fill(x, y - 1, std::min(x + (c.broken ? 3 : 38), 132), y + 2);
        }
        // Under the stave the head left of an up-stem, over it right of a down-stem.
        const LTRBRect stem = c.above ? LTRBRect{97, centre - 9, 100, centre + 60} : LTRBRect{124, centre - 60, 127, centre + 9};
        p.Fill(100, centre - 9, 124, centre + 9);
        p.Fill(stem.left, stem.top, stem.right, stem.bottom);
        p.Init();
        CLocStem s(&p.loc);
        s.stemRect = s.extent = stem;
        s.down = c.above ? 1 : 0;
        if (c.beam != 0) s.beamEnds[size_t((c.beam > 0) == c.above ? 1 : 0)].leftMet = 1;
        s.heads[size_t(s.headCount++)] = Head(132, centre - 9, c.above ? 0 : 1);
        s.UpdateHeadBoxes();
        s.SortHeads();
        EXPECT_EQ(s.ValidateStem(p.Params()), c.want) << c.name;
    }
}

TEST(StemHeads, HollowFilledHollowDropsTheFilledHeadUnlessItOutscoresBoth) {
    CStaveParams params;
    params.staveHeight = 80;
    struct Case {
        double hollowAbove, filled, hollowBelow;
        bool filledStays;
    };
    // A hollow head also read as filled a step off: the filled reading is the
    // weaker one. On thin print a clean filled head is flanked by weaker
    // hollow readings of the windows half on it and half on a stave line.
    for (const Case& c : {Case{0.85, 0.81, 0.69, false}, Case{0.78, 1.0, 0.70, true}, Case{0.8, 0.8, 0.7, false},
                          Case{0.8, 0.8005, 0.7, false}}) {
        CLocNoteHead above = Head(135, 100, 0, 0), head = Head(134, 110, 0, 1), below = Head(133, 120, 0, 0);
        above.score = c.hollowAbove, head.score = c.filled, below.score = c.hollowBelow;
        CLocStem s = StemWith({124, 90, 127, 200}, {above, head, below}, 1);
        s.SelectHeads(params);
        if (c.filledStays) {
            ASSERT_EQ(s.headCount, 1) << c.filled;
            EXPECT_EQ(s.heads[0].step, 134);
            EXPECT_EQ(s.heads[0].filled, 1);
            EXPECT_EQ(s.mayCarryFlags, 1);
        } else {
            ASSERT_EQ(s.headCount, 2) << c.filled;
            EXPECT_EQ(s.heads[0].filled + s.heads[1].filled, 0);
            EXPECT_EQ(s.mayCarryFlags, 0);
        }
    }
}

TEST(StemHeads, ASecondAtTheStemTopKeepsItsLeftHeadOverAHalfSeenHollowReading) {
    CStaveParams params;
    params.staveHeight = 80;
    // A down-stem's second: step 131 right of the line, 130 left of it. The
    // window at 130 right of the line, half on the head at 131, reads hollow.
    // Only where that reading overlaps the head a step off does it give way.
    for (const int hollowTop : {100, 112}) {
        CLocNoteHead left = Head(130, 100, 1), upper = Head(131, 90, 0), hollow = Head(130, hollowTop, 0, 0);
        left.score = upper.score = 1.0, hollow.score = 0.74;
        CLocStem s = StemWith({124, 95, 127, 200}, {left, upper, hollow}, 1);
        s.SelectHeads(params);
        const bool overlaps = hollowTop < 108;
        ASSERT_EQ(s.headCount, overlaps ? 2 : 1) << hollowTop;
        EXPECT_TRUE(s.HasHeadAtStep(131));
        EXPECT_EQ(s.HasHeadAtStep(130), overlaps);
        for (int i = 0; i < s.headCount; ++i) EXPECT_EQ(s.heads[size_t(i)].filled, 1);
    }
}

TEST(StemHeads, SplitsAtTheSmallestGapAndChecksRoomFirst) {
    CLocStem s;
    s.stemRect = s.extent = {124, 60, 127, 200};
    for (int centre : {100, 110, 160}) {
        CLocNoteHead h = Head(130 - centre / 10, centre - 5, 1);
        h.rect.bottom = centre + 5;
        s.heads[size_t(s.headCount++)] = h;
    }
    s.UpdateHeadBoxes();
    CLocStem lower;
    s.SplitAtGap(lower);
    EXPECT_EQ(s.stemRect.bottom, 105);
    EXPECT_EQ(lower.stemRect.top, 106);
    EXPECT_EQ(s.headCount, 1);
    ASSERT_EQ(lower.headCount, 2);
    EXPECT_EQ(s.down, 0);
    EXPECT_EQ(lower.down, 1);
    // Capacity of a stem is its 16 slots; AddNote refuses the 17th.
    CLocStem full;
    for (int i = 0; i < kMaxHeads; ++i) full.AddNote(120 + i, {0, i * 10, 10, i * 10 + 8});
    EXPECT_THROW(full.AddNote(140, {0, 200, 10, 208}), CLocExc_NoEmptyNote);
    EXPECT_EQ(full.headCount, kMaxHeads);
}

// Repeat dots beside a barline (stave lines 100 to 180): two dots in the two
// middle spaces within a spacing of a thin line are the repeat's, read as one
// or not. A note's dot among them leaves its head; a stem of hollow heads over
// them and the line between them goes. A lone dot before a plain barline, a
// dotted chord's two dots and a half note's full stem beside a repeat stay.
TEST(StemHeads, RepeatDotsAreNoNotesDotsNorStems) {
    struct Case {
        const char* name;
        int kind;                   // the barline's kind, at x 400 to 403 (a repeat's thin line)
        bool upper, lower;          // the dots drawn left (x 380) or right (x 415) of the line
        int dotsX;
        LTRBRect stem;              // the note's stem
        std::vector<int> headTops;  // its heads (x 340 to 362 left of the line, 412 to 432 right)
        bool filled, flag, dotted;  // heads filled, a flag, each head given the dot beside it
        bool keepsDots, keepsStem;
    } cases[] = {
        {"an eighth before a closing repeat read as a plain barline", CBarlineChunk::kSingle, true, true, 380,
         {360, 90, 362, 160}, {151}, true, true, true, false, true},
        {"an eighth before a closing repeat read as one", CBarlineChunk::kRightRepeat, true, true, 380,
         {360, 90, 362, 160}, {151}, true, true, true, false, true},
        {"a dotted eighth before a plain barline", CBarlineChunk::kSingle, false, true, 380, {360, 90, 362, 160},
         {151}, true, true, true, true, true},
        {"a dotted chord of two heads in the middle spaces", CBarlineChunk::kSingle, true, true, 380,
         {360, 70, 362, 140}, {121, 141}, true, false, true, true, true},
        {"the dots right of an opening repeat read as a half note", CBarlineChunk::kLeftRepeat, true, true, 415,
         {418, 128, 420, 152}, {151}, false, false, false, true, false},
        {"the same where the barline was read as a plain one", CBarlineChunk::kSingle, true, true, 415,
         {418, 128, 420, 152}, {151}, false, false, false, true, false},
        {"a half note after an opening repeat", CBarlineChunk::kLeftRepeat, true, true, 415, {432, 80, 434, 152},
         {141}, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StemPage page;
        page.DrawLines();
        page.Fill(400, 100, 404, 181);
        if (c.upper) page.Fill(c.dotsX, 126, c.dotsX + 8, 134);
        if (c.lower) page.Fill(c.dotsX, 146, c.dotsX + 8, 154);
        page.Init();
        page.loc.barlines.AddBarline(0, {400, 100, 404, 181}, false, c.kind);
        CStaveLocalizer& stave = *page.loc.GetOrCreateStave(0);
        CLocStem& stem = stave.GetStem(stave.AddStemSorted(c.stem));
        stem.extent = c.stem;
        const bool left = c.stem.left < 400;
        for (int top : c.headTops) {
            CLocNoteHead head = Head(0, top, left ? 1 : 0, c.filled);
            head.rect = left ? LTRBRect{340, top, 362, top + 18} : LTRBRect{412, top, 432, top + 18};
            if (c.dotted) {
                const int dotTop = top < 140 ? 126 : 146;
                head.dots = 1;
                head.dotsRect = {c.dotsX, dotTop, c.dotsX + 8, dotTop + 8};
            }
            stem.heads[size_t(stem.headCount++)] = head;
        }
        stem.flagCount = c.flag ? 1 : 0;
        stem.UpdateHeadBoxes();
        stem.SortHeads();
        stem.TallyDots();
        page.loc.DropDotsOfOtherSigns();
        ASSERT_EQ(stave.StemCount(), c.keepsStem ? 1 : 0);
        if (!c.keepsStem) continue;
        int dots = 0;
        for (int k = 0; k < stave.GetStem(0).headCount; ++k) dots += stave.GetStem(0).heads[size_t(k)].dots;
        EXPECT_EQ(dots, c.keepsDots && c.dotted ? int(c.headTops.size()) : 0);
    }
}

TEST(StemConflicts, SharedHeadsFlagsAndTheEndOfTheRepairLoop) {
    CStaveParams params;
    params.staveHeight = 80;
    int side = -1;
    // Two up-stems sharing their head with equal scores: the left one goes.
    CLocStem a = StemWith({124, 60, 127, 160}, {Head(130, 140, 1)});
    CLocStem b = StemWith({126, 60, 129, 160}, {Head(130, 140, 1)});
    EXPECT_EQ(a.SharesHeadsWith(b, side, params), 1);
    EXPECT_EQ(side, 1);
    // An up- and a down-stem sharing their one head: both stay.
    CLocStem up = StemWith({124, 60, 127, 160}, {Head(130, 140, 1)});
    CLocStem down = StemWith({98, 140, 101, 240}, {Head(130, 140, 0)}, 1);
    side = -1;
    EXPECT_EQ(up.SharesHeadsWith(down, side, params), 0);
    EXPECT_EQ(up.headCount, 1);
    EXPECT_EQ(down.headCount, 1);
    // A stem just right of a flagged stem, within H/3, same direction, heads left of its line: it goes.
    CLocStem flagged = StemWith({124, 60, 127, 160}, {Head(130, 140, 1)});
    flagged.flagCount = 1;
    flagged.flagRect = {127, 60, 140, 100};
    CLocStem next = StemWith({130, 60, 133, 160}, {Head(131, 120, 1)});
    next.headsBox = {110, 60, 130, 160};
    side = -1;
    EXPECT_EQ(flagged.FlagHitsStem(next, side, params), 1);
    EXPECT_EQ(side, 0);
    // Opposite stems of two heads each sharing one, the lines overlapping and
    // no blank stretch on either: the repairs change nothing and the test ends.
    CLocStem u2 = StemWith({124, 60, 127, 160}, {Head(130, 140, 1), Head(134, 100, 1)});
    CLocStem d2 = StemWith({124, 100, 127, 220}, {Head(130, 140, 0), Head(126, 180, 0)}, 1);
    side = -1;
    const int result = u2.SharesHeadsWith(d2, side, params);
    EXPECT_GE(result, 0);
}

// Two voices in unison on one head (step 131, columns 100..124) where one
// holds a chord: the stem down at the head's left edge, the stem up at its
// right edge. Both keep the head and their other heads. Without a page a
// stem runs where its rectangle lies.
TEST(StemConflicts, AUnisonHeadBetweenAStemDownAndAChordsStemUpStaysInBoth) {
    CStaveParams params;
    params.staveHeight = 80;
    const auto right = [](int step, int top) {
        CLocNoteHead h = Head(step, top, 0);
        h.rect.left += 27, h.rect.right += 27;
        return h;
    };
    struct Case {
        const char* what;
        CLocStem up, down;
        int upHeads, downHeads;
    };
    const Case cases[] = {
        {"a chord up ending in a second over the lower voice's note",
         StemWith({124, 60, 127, 158}, {Head(136, 95, 1), right(132, 131), Head(131, 140, 1)}),
         StemWith({97, 140, 100, 240}, {Head(131, 140, 0)}, 1), 3, 1},
        {"a chord up over the lower voice's note",
         StemWith({124, 60, 127, 158}, {Head(135, 104, 1), Head(133, 122, 1), Head(131, 140, 1)}),
         StemWith({97, 140, 100, 240}, {Head(131, 140, 0)}, 1), 3, 1},
        {"the upper voice's note on a chord down",
         StemWith({124, 60, 127, 158}, {Head(131, 140, 1)}),
         StemWith({97, 140, 100, 240}, {Head(131, 140, 0), Head(129, 158, 0), Head(127, 176, 0)}, 1), 1, 3},
    };
    for (const Case& c : cases) {
        CLocStem up = c.up, down = c.down;
        int side = -1;
        EXPECT_EQ(up.SharesHeadsWith(down, side, params), 0) << c.what;
        EXPECT_EQ(up.headCount, c.upHeads) << c.what;
        EXPECT_EQ(down.headCount, c.downHeads) << c.what;
        EXPECT_TRUE(up.HasHeadAtStep(131)) << c.what;
        EXPECT_TRUE(down.HasHeadAtStep(131)) << c.what;
    }
    // The head is the stem down's only where the stem up ends at a head a
    // third above it (voices a third apart in one column) or where the voices
    // cross in one column, the lower voice's head above, both stems running
    // past both heads.
    struct Apart {
        const char* what;
        CLocStem up, down;
        int own, theirs;
    };
    const Apart apart[] = {
        {"a third apart", StemWith({124, 60, 127, 127}, {Head(133, 118, 1), Head(131, 140, 1)}),
         StemWith({97, 140, 100, 240}, {Head(131, 140, 0)}, 1), 133, 131},
        {"crossed", StemWith({124, 60, 127, 176}, {Head(135, 104, 1), Head(129, 158, 1)}),
         StemWith({97, 104, 100, 240}, {Head(135, 104, 0)}, 1), 129, 135},
    };
    for (const Apart& c : apart) {
        CLocStem up = c.up, down = c.down;
        int side = -1;
        up.SharesHeadsWith(down, side, params);
        EXPECT_TRUE(up.HasHeadAtStep(c.own)) << c.what;
        EXPECT_FALSE(up.HasHeadAtStep(c.theirs)) << c.what;
        EXPECT_TRUE(down.HasHeadAtStep(c.theirs)) << c.what;
    }
    // One line through the head, up and down: the head is one stem's only.
    CLocStem up = StemWith({124, 60, 127, 158}, {Head(135, 104, 1), Head(131, 140, 1)});
    CLocStem down = StemWith({124, 140, 127, 240}, {Head(131, 140, 1), Head(128, 185, 1)}, 1);
    int side = -1;
    up.SharesHeadsWith(down, side, params);
    EXPECT_NE(up.HasHeadAtStep(131), down.HasHeadAtStep(131));
}

// Drawn: a stem up whose head sits a third above the lower voice's head in
// one column (heads at rows 120 and 140 from column 100, the lower one's ink
// running over the stem up's columns), the stem down at the lower head's left
// edge, its line worn through below the head. The stem up's record runs on
// through the lower head; its own line ends at its head or reaches the lower
// head.
TEST(StemConflicts, AStemUpEndingAtTheHeadAboveLeavesTheLowerVoicesHead) {
    struct Case {
        const char* what;
        int upInkBottom;  // the last row of the stem up's line
        bool upKeeps;     // the stem up keeps the lower head as a chord note
    } cases[] = {
        {"the line ends at its own head", 129, false},
        {"the line runs on to the lower head (a unison)", 158, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StemPage page;
        page.DrawLines();
        page.Fill(100, 120, 125, 138);
        page.Fill(100, 140, 128, 158);
        page.Fill(124, 60, 127, c.upInkBottom + 1);
        page.Fill(97, 140, 100, 169);  // worn through rows 169..172
        page.Fill(97, 173, 100, 241);
        page.Init();
        CLocStem up = StemWith({124, 60, 127, 158}, {Head(133, 120, 1), Head(131, 140, 1)});
        CLocStem down = StemWith({97, 140, 100, 240}, {Head(131, 140, 0)}, 1);
        up.SetOwner(&page.loc);
        down.SetOwner(&page.loc);
        int side = -1;
        EXPECT_EQ(up.SharesHeadsWith(down, side, page.Params()), 0);
        EXPECT_TRUE(up.HasHeadAtStep(133));
        EXPECT_EQ(up.HasHeadAtStep(131), c.upKeeps);
        EXPECT_TRUE(down.HasHeadAtStep(131));
    }
}

TEST(StemConflicts, AFlagTailTracedAsAStemGoesThoughItsHeadsMissTheFlaggedStem) {
    CStaveParams params;
    params.staveHeight = 80;
    // An up-stem at x 100..103 with three flags over rows 60..140, columns up to 122.
    const auto flagged = [] {
        CLocStem f = StemWith({100, 60, 103, 200}, {Head(126, 180, 1)});
        f.heads[0].rect = {76, 180, 100, 198};
        f.UpdateHeadBoxes();
        f.flagCount = 3;
        f.flagRect = {103, 60, 122, 140};
        return f;
    };
    struct Case {
        LTRBRect tail;
        int down;
        int conflict;
    };
    const Case cases[] = {
        {{117, 90, 120, 160}, 0, 1},   // its top inside the flag's box
        {{117, 150, 120, 220}, 0, 0},  // its top below the flag
        {{124, 90, 127, 160}, 0, 0},   // right of the flag's columns
        {{117, 40, 120, 110}, 1, 0},   // pointing the other way
        {{117, 70, 120, 130}, 1, 1},   // pointing the other way, end to end inside the box
        {{117, 60, 120, 140}, 1, 1},   // the same, the box's full height
        {{117, 59, 120, 130}, 1, 0},   // the same, a row above the box
    };
    for (const Case& c : cases) {
        // Heads beside the tail's line, clear of the flagged stem.
        CLocNoteHead h = Head(131, c.tail.bottom - 18, 0);
        h.rect = {106, c.tail.bottom - 18, 130, c.tail.bottom};
        CLocStem tail = StemWith(c.tail, {h}, c.down);
        CLocStem f = flagged();
        int side = -1;
        EXPECT_EQ(f.FlagHitsStem(tail, side, params), c.conflict) << c.tail.left << "," << c.tail.top;
        if (c.conflict) {
            EXPECT_EQ(side, 0);
        }
        EXPECT_EQ(tail.headCount, 1);
        CLocStem g = flagged();
        CLocStem t2 = StemWith(c.tail, {h}, c.down);
        side = -1;
        EXPECT_EQ(t2.FlagHitsStem(g, side, params), c.conflict);
        if (c.conflict) {
            EXPECT_EQ(side, 1);
        }
    }
}

TEST(StemConflicts, ASignBeforeASecondOfTwoVoicesGoesToTheHeadAtItsStep) {
    CStaveParams params;
    params.staveHeight = 72;
    // The upper voice's head (step 131, rows 100..118) left of its up-stem;
    // the lower voice's head right of its down-stem, rows 109..127.
    struct Case {
        const char* what;
        int kind;
        LTRBRect sign;
        int rightStep;
        int rightKind;
        bool leftFirst;
        bool moves;
        int shift = 0;  // the lower head and its stem moved right by this
        int rightDown = 1;
    };
    const Case cases[] = {
        {"flat, bowl at the lower head", 32, {80, 82, 94, 127}, 130, -1, true, true},
        {"the same from the other stem", 32, {80, 82, 94, 127}, 130, -1, false, true},
        {"flat, bowl at its own head", 32, {80, 73, 94, 118}, 130, -1, true, false},
        {"sharp, middle at the lower head", 128, {80, 95, 94, 141}, 130, -1, true, true},
        {"natural, middle at its own head", 8, {80, 86, 94, 132}, 130, -1, true, false},
        {"a third apart", 32, {80, 82, 94, 127}, 129, -1, true, false},
        {"the lower head has its own sign", 32, {80, 82, 94, 127}, 130, 8, true, false},
        {"the lower head half a head on", 32, {80, 82, 94, 127}, 130, -1, true, true, 8},
        {"the lower head a note later", 32, {80, 82, 94, 127}, 130, -1, true, false, 30},
        {"both stems up", 32, {80, 82, 94, 127}, 130, -1, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLocNoteHead upper = Head(131, 100, 0);
        upper.accidentalKind = c.kind;
        upper.accidentalRect = c.sign;
        CLocNoteHead lower = Head(c.rightStep, 109, 1, 0);
        lower.rect = {128 + c.shift, 109, 152 + c.shift, 127};
        lower.accidentalKind = c.rightKind;
        if (c.rightKind != -1) lower.accidentalRect = {132, 95, 140, 141};
        CLocStem up = StemWith({124, 30, 127, 110}, {upper});
        CLocStem down = StemWith({128 + c.shift, 118, 131 + c.shift, 200}, {lower}, c.rightDown);
        if (c.leftFirst) up.ResolveSharedNotes(down, params);
        else down.ResolveSharedNotes(up, params);
        ASSERT_EQ(up.headCount, 1);
        ASSERT_EQ(down.headCount, 1);
        EXPECT_EQ(up.heads[0].accidentalKind, c.moves ? -1 : c.kind);
        EXPECT_EQ(down.heads[0].accidentalKind, c.moves ? c.kind : c.rightKind);
        if (c.moves) {
            EXPECT_EQ(down.heads[0].accidentalRect, c.sign);
            EXPECT_LE(down.extent.left, c.sign.left);
        }
    }
    // The sign of the head right of the other is not passed leftwards.
    CLocNoteHead right = Head(130, 109, 1, 0);
    right.rect = {128, 109, 152, 127};
    right.accidentalKind = 32;
    right.accidentalRect = {108, 73, 122, 118};
    CLocStem down = StemWith({128, 118, 131, 200}, {right}, 1);
    CLocStem up = StemWith({124, 30, 127, 110}, {Head(131, 100, 0)});
    up.ResolveSharedNotes(down, params);
    EXPECT_EQ(down.heads[0].accidentalKind, 32);
    EXPECT_EQ(up.heads[0].accidentalKind, -1);
}

TEST(StemSearch, RefinementErrorsProbesAndFullTables) {
    StemPage p;
    p.DrawLines();
    p.Init();
    CLocStem empty(&p.loc);
    EXPECT_THROW(empty.Refine(p.Params()), CLocExc_BadRect);
    // A probe stem beside a filled head finds it and adds no head width to the stave's means.
    p.Fill(100, 131, 124, 149);  // a head on the middle line
    p.Fill(121, 60, 124, 145);
    ASSERT_TRUE(p.Load());
    CLocStem probe(&p.loc);
    probe.stemRect = probe.extent = {121, 60, 124, 145};
    const int filledCount = p.Params().filledCount;
    EXPECT_EQ(probe.RefineTrial(p.Params()), 1);
    EXPECT_EQ(p.Params().filledCount, filledCount);
    ASSERT_EQ(probe.headCount, 1);
    EXPECT_EQ(probe.heads[0].step, 132);
    EXPECT_EQ(probe.heads[0].filled, 1);
    EXPECT_EQ(probe.heads[0].dots, 0);
    // The same as a table stem adds the head's width.
    CLocStem stem(&p.loc);
    stem.stemRect = stem.extent = {121, 60, 124, 145};
    EXPECT_EQ(stem.Refine(p.Params()), 1);
    EXPECT_EQ(p.Params().filledCount, filledCount + 1);
    EXPECT_EQ(stem.DurationCode(0), 4);
}

TEST(StemHeads, FullSlotsStillChooseAmongTheHeadsTaken) {
    // A long line with heads on the lines left of it and ink all along its
    // right side: more windows pass than the slots hold. The slots fill
    // top down; the heads taken are then chosen as usual, so no two on one
    // side stand a step apart.
    StemPage p;
    p.DrawLines();
    p.Init();
    p.Fill(121, 10, 124, 390);
    p.Fill(124, 11, 148, 379);
    for (int y = 20; y <= 360; y += 20) p.Fill(97, y - 9, 121, y + 9);
    ASSERT_TRUE(p.Load());
    CLocStem stem(&p.loc);
    stem.stemRect = stem.extent = {121, 10, 124, 390};
    stem.Refine(p.Params());
    EXPECT_EQ(stem.headsFull, 1);
    ASSERT_GE(stem.headCount, 14);
    for (int i = 0; i < stem.headCount; ++i)
        for (int j = i + 1; j < stem.headCount; ++j) {
            const CLocNoteHead& a = stem.heads[size_t(i)];
            const CLocNoteHead& b = stem.heads[size_t(j)];
            EXPECT_FALSE(a.side == b.side && std::abs(a.step - b.step) < 2) << a.step << " " << b.step;
        }
    // The rows tried are those nearest the stave: four spacings above it to five below.
    EXPECT_TRUE(stem.HasHeadAtStep(144));
    EXPECT_TRUE(stem.HasHeadAtStep(118));
}

TEST(StemHeads, AHeadCentredBeyondABeamAtTheStemsEndIsNotTaken) {
    // A filled head on the middle line (centre row 140) left of an up-stem.
    // With a beam met at the bottom end whose line starts at row 139, the
    // head the test finds lies on the beam's side of its limit and is not
    // taken; with the beam's line at row 160 it is.
    for (const int beamTop : {139, 160}) {
        StemPage p;
        p.DrawLines();
        p.Init();
        p.Fill(100, 131, 124, 149);
        p.Fill(121, 60, 124, 145);
        ASSERT_TRUE(p.Load());
        CLocStem stem(&p.loc);
        stem.stemRect = stem.extent = {121, 60, 124, 145};
        ASSERT_GT(stem.CollectHeadCandidates(p.Params()), 0);
        stem.beamEnds[1] = {1, 0, 145, beamTop, beamTop, -4, 0.0};
        stem.TakeHeadCandidates(p.Params());
        int onMiddleLine = 0;
        for (int i = 0; i < stem.headCount; ++i) onMiddleLine += stem.heads[size_t(i)].step == 132 ? 1 : 0;
        EXPECT_EQ(onMiddleLine, beamTop == 139 ? 0 : 1) << beamTop;
    }
}

TEST(StemHeads, AHeadPlaceASteepBeamCrossesBesideTheStemIsNotTaken) {
    // A filled blob on the middle line (centre row 140) right of a stem whose
    // bottom end meets a beam at row 152: the beam's line, rising toward the
    // blob's side, runs over its place (the beam's own ink beside the stem).
    // Level, or falling away on either side, the line leaves the blob clear
    // and it is taken.
    struct Case {
        const char* what;
        int leftMet, rightMet;
        double slope;
        bool taken;
    };
    for (const Case& c : std::vector<Case>{{"level", 0, 1, 0.0, true},
                                          {"rising over the blob", 0, 1, -0.8, false},
                                          {"falling away from it", 0, 1, 0.8, true},
                                          {"falling away on the other side", 1, 0, -0.8, true}}) {
        StemPage p;
        p.DrawLines();
        p.Fill(121, 131, 145, 149);
        p.Fill(121, 60, 124, 160);
        p.Init();
        CLocStem stem(&p.loc);
        stem.stemRect = stem.extent = {121, 60, 124, 160};
        stem.beamEnds[1] = {c.leftMet, c.rightMet, 160, 152, 152, -8, c.slope};
        stem.CollectHeadCandidates(p.Params());
        stem.TakeHeadCandidates(p.Params());
        int onMiddleLine = 0;
        for (int i = 0; i < stem.headCount; ++i) onMiddleLine += stem.heads[size_t(i)].step == 132 ? 1 : 0;
        EXPECT_EQ(onMiddleLine, c.taken ? 1 : 0) << c.what;
    }
}

TEST(StemHeads, ABlobCarriedOnByAShortStrokeIsNoDot) {
    StemPage p;
    p.DrawLines();
    p.Fill(132, 125, 140, 133);  // a dot in the space above the middle line
    p.Fill(200, 125, 208, 133);  // a flat's bowl under its stem
    p.Fill(200, 105, 202, 125);
    p.Fill(260, 131, 268, 139);  // a dot resting on the middle line
    p.Fill(320, 125, 328, 133);  // a natural's bar between its strokes
    p.Fill(320, 133, 322, 150);
    p.Fill(380, 125, 388, 133);  // a petal whose ring starts at its lower right corner
    p.Fill(388, 133, 394, 135);
    p.Fill(440, 125, 448, 133);  // a dot with ink two columns off its corner
    p.Fill(450, 133, 456, 135);
    ASSERT_TRUE(p.Load());
    EXPECT_FALSE(BlobJoinsAStroke(p.bitmap, XYWHRect{132, 125, 8, 8}));
    EXPECT_TRUE(BlobJoinsAStroke(p.bitmap, XYWHRect{200, 125, 8, 8}));
    EXPECT_FALSE(BlobJoinsAStroke(p.bitmap, XYWHRect{260, 131, 8, 8}));
    EXPECT_TRUE(BlobJoinsAStroke(p.bitmap, XYWHRect{320, 125, 8, 8}));
    EXPECT_TRUE(BlobJoinsAStroke(p.bitmap, XYWHRect{380, 125, 8, 8}));
    EXPECT_FALSE(BlobJoinsAStroke(p.bitmap, XYWHRect{440, 125, 8, 8}));
}

TEST(LedgerLines, WindowsPeaksAndStacks) {
    StemPage p(400, 400);
    p.DrawLines();
    // Three ledger lines below the stave at 200, 220, 240 over x 100 to 140.
    for (int y : {200, 220, 240}) p.Fill(100, y - 1, 140, y + 2);
    p.Init();
    CStaveCut cut = p.table.records[0].samples[0];
    int32_t lines[32];
    int listed = -1, top = 7;
    LTRBRect box;
    // A window 3 pixels wide: nothing, the box upside down, the top step untouched.
    const LTRBRect narrow{100, 190, 103, 260};
    EXPECT_EQ(CountLedgerLinesInWindow(narrow, cut, lines, listed, top, box, 32, {}, p.Params(), p.bitmap), 0);
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(top, 7);
    EXPECT_EQ(box, (LTRBRect{100, 260, 103, 190}));
    // The stack: three lines counted, listed top to bottom with the stave lines in the window.
    const LTRBRect window{105, 150, 135, 260};
    EXPECT_EQ(CountLedgerLinesInWindow(window, cut, lines, listed, top, box, 32, {}, p.Params(), p.bitmap), 3);
    ASSERT_EQ(listed, 6);
    // Stave lines 160 and 180, the three found, then the expected position 260.
    EXPECT_EQ(lines[0], 160);
    EXPECT_EQ(lines[2], 200);
    EXPECT_EQ(lines[4], 240);
    EXPECT_EQ(lines[5], 260);
    EXPECT_EQ(top, 130);
    EXPECT_EQ(box.top, 200);
    // With a spacing below 2 the walks would not move: nothing.
    CStaveCut flat = cut;
    for (int k = 0; k < 5; ++k) flat.lineY[k] = 100;
    EXPECT_EQ(CountLedgerLinesInWindow(window, flat, lines, listed, top, box, 32, {}, p.Params(), p.bitmap), 0);
    EXPECT_EQ(listed, 0);
}

TEST(StemPasses, StrokesBecomeStemsAndCandidatesUpToTheirTables) {
    StemPage p;
    p.Init();
    CStrokeScanner first(&p.bitmap), second(&p.bitmap);
    // 255 strokes make 255 stems; a 256th throws and no candidate is classified.
    for (int count : {255, 256}) {
        CStaveLocalizer& stave = *p.loc.GetOrCreateStave(0);
        stave.Reset();
        stave.params.Init(&p.table.records[0], &p.info, 24, 24, 0);
        first.Reset();
        for (int i = 0; i < count; ++i) ASSERT_TRUE(first.AddStroke({int16_t(2 * i), 10, int16_t(2 * i + 1), 60}));
        if (count == 255) {
            stave.LocateStems(&p.loc.transfer, first, second);
            EXPECT_EQ(stave.StemCount(), 255);
        } else {
            EXPECT_THROW(stave.LocateStems(&p.loc.transfer, first, second), CLocExc_NoEmptyStem);
            EXPECT_EQ(stave.StemCount(), 255);
        }
    }
    // Candidates covering 500 per mille of a stem go, 499 stay.
    CStaveLocalizer& stave = *p.loc.GetOrCreateStave(0);
    stave.Reset();
    stave.params.Init(&p.table.records[0], &p.info, 24, 24, 0);
    first.Reset();
    second.Reset();
    first.AddStroke({100, 0, 110, 100});  // area 1000
    second.AddStroke({300, 0, 310, 100});
    second.AddStroke({100, 50, 110, 150});  // overlap 500 of 1000
    second.AddStroke({200, 0, 210, 100});
    stave.LocateStems(&p.loc.transfer, first, second);
    EXPECT_EQ(stave.candidateCount, 2);
    // Median stem width of 3, 1, 2, 4 is 3.
    stave.Reset();
    stave.params.Init(&p.table.records[0], &p.info, 24, 24, 0);
    int x = 500;
    for (int w : {3, 1, 2, 4}) stave.AddStemSorted({x -= 20, 10, x + w, 60});
    stave.ComputeMedianStemWidth();
    EXPECT_EQ(stave.medianStemWidth, 3);
    // Stems at most 2 pixels wide everywhere: thin stems.
    p.loc.thinStems = false;
    stave.Reset();
    stave.AddStemSorted({10, 10, 12, 60});
    stave.AddStemSorted({30, 10, 31, 60});
    p.loc.CheckThinStems();
    EXPECT_TRUE(p.loc.thinStems);
    // A stem one pixel left of x goes, one at x stays.
    stave.Reset();
    stave.AddStemSorted({99, 10, 101, 60});
    stave.AddStemSorted({100, 10, 102, 60});
    const int32_t xs[1] = {100};
    p.loc.DropStemsBeforeX(xs, 1);
    ASSERT_EQ(stave.StemCount(), 1);
    EXPECT_EQ(stave.GetStem(0).stemRect.left, 100);
}

TEST(SignRects, InsertKeepsTheOrderAndRefusesAFullList) {
    std::vector<int16_t> list(3000, 0);
    list[0] = 4;
    ASSERT_TRUE(CPageRecognizer::InsertSignRect({10, 3, 20, 13}, list.data()));
    ASSERT_TRUE(CPageRecognizer::InsertSignRect({5, 3, 15, 13}, list.data()));
    ASSERT_TRUE(CPageRecognizer::InsertSignRect({10, 1, 20, 11}, list.data()));
    EXPECT_EQ(list[0], 16);
    EXPECT_EQ(list[4], 5);
    EXPECT_EQ(list[8], 10);
    EXPECT_EQ(list[9], 1);
    EXPECT_EQ(list[12], 10);
    EXPECT_EQ(list[13], 3);
    EXPECT_EQ(list[1], 8);  // the entry inserted last
    while (list[0] < 3000) ASSERT_TRUE(CPageRecognizer::InsertSignRect({1, 1, 2, 2}, list.data()));
    EXPECT_FALSE(CPageRecognizer::InsertSignRect({1, 1, 2, 2}, list.data()));
    EXPECT_EQ(list[0], 3000);
}

TEST(StemEmission, DurationCodesAndMarks) {
    CLocStem whole;
    whole.AddNote(130, {100, 140, 124, 158});
    EXPECT_EQ(whole.DurationCode(0), 2);
    CLocStem beamed = StemWith({124, 60, 127, 160}, {Head(130, 140, 1)});
    beamed.beamEnds[1].leftMet = 2;
    beamed.beamEnds[1].rightMet = 1;
    EXPECT_EQ(beamed.DurationCode(1), 6);
    // Hollow heads: a half note, unless a beam meets the stem (a head shared
    // with the other voice's half note); flags are not counted on them.
    beamed.mayCarryFlags = 0;
    EXPECT_EQ(beamed.DurationCode(1), 6);
    EXPECT_EQ(beamed.DurationCode(0), 3);
    CLocStem flagged = StemWith({124, 60, 127, 160}, {Head(130, 140, 1)});
    flagged.flagCount = 2;
    EXPECT_EQ(flagged.DurationCode(0), 6);
    flagged.mayCarryFlags = 0;
    EXPECT_EQ(flagged.DurationCode(0), 3);
}

TEST(StemEmission, BeamThickInkLeavingAPlainStemsTipIsRecordedBySide) {
    // An up-stem (tip row 40) and a down-stem (tip row 200) off the stave;
    // beam thickness 10, runs of 5 rows at least, 16 columns beside the stem.
    struct Case {
        bool down;
        LTRBRect ink;   // drawn beside the stem
        LTRBRect gap;   // cleared again
        int sides;
        const char* why;
    };
    const Case cases[] = {
        {false, {}, {}, 0, "a bare stem"},
        {false, {124, 40, 146, 50}, {}, 2, "a beam leaving the tip to the right"},
        {false, {100, 42, 121, 51}, {}, 1, "to the left, a little below the tip"},
        {false, {124, 40, 146, 50}, {130, 40, 133, 50}, 2, "worn through in three columns"},
        {false, {124, 40, 146, 50}, {128, 40, 136, 50}, 0, "worn through in eight: too little is left"},
        {false, {124, 40, 132, 50}, {}, 0, "a stub shorter than three quarters of the reach"},
        {false, {90, 40, 160, 43}, {}, 0, "a thin line across the tip"},
        {false, {124, 36, 148, 56}, {}, 0, "a head beside the tip"},
        {false, {124, 80, 146, 90}, {}, 0, "a beam far down the stem"},
        {true, {124, 190, 140, 200}, {}, 2, "a flag's root at a down-stem's tip"},
        {true, {124, 40, 146, 50}, {}, 0, "the same ink at the down-stem's head end"},
    };
    for (const Case& c : cases) {
        StemPage p;
        const LTRBRect stem = c.down ? LTRBRect{121, 110, 124, 200} : LTRBRect{121, 40, 124, 135};
        p.Fill(stem.left, stem.top, stem.right, stem.bottom);
        p.Fill(c.ink.left, c.ink.top, c.ink.right, c.ink.bottom);
        for (int y = c.gap.top; y < c.gap.bottom; ++y)
            for (int x = c.gap.left; x < c.gap.right; ++x) p.Clear(x, y);
        ASSERT_TRUE(p.Load());
        EXPECT_EQ(TipInkSides(p.bitmap, stem, c.down, 16, 10, 5), c.sides) << c.why;
    }
}

TEST(StemEmission, MarksBecomeArticulationBytesAndTheFermata) {
    struct Case {
        int32_t mask;
        int byte;
        int value;
        int fermata;
    };
    for (const Case& c : {Case{0x400, CStemArticulations::kStaccato, 255, 0},
                          Case{0x800, CStemArticulations::kStaccato, 1, 0},
                          Case{0xC00, CStemArticulations::kStaccato, 1, 0},
                          Case{0x10, CStemArticulations::kAccent, 255, 0},
                          Case{0x200, CStemArticulations::kTenuto, 1, 0},
                          Case{0x1, CStemArticulations::kBowing, 254, 0},
                          Case{0x4, CStemArticulations::kStaccato, 0, -1},
                          Case{0x8, CStemArticulations::kStaccato, 0, 1}}) {
        CStemArticulations a;
        int fermata = 7;
        ArticulationsFromMarks(c.mask, a, fermata);
        EXPECT_EQ(a[c.byte], c.value) << std::hex << c.mask;
        EXPECT_EQ(fermata, c.fermata) << std::hex << c.mask;
    }
}

TEST(StemBeams, AttachingALineToAnEndThatHoldsOneChangesNothing) {
    CLocStem s = StemWith({124, 60, 127, 160}, {Head(130, 140, 1)});
    // Reaching 1.5 thicknesses left of the stem only: left count 1.
    EXPECT_EQ(s.AttachBeamLine(60, 100, 125, 8, 0.0, 0), 1);
    EXPECT_EQ(s.beamEnds[0].leftMet, 1);
    EXPECT_EQ(s.beamEnds[0].rightMet, 0);
    const CLocStem before = s;
    EXPECT_EQ(s.AttachBeamLine(70, 80, 200, 8, 0.0, 0), 0);
    EXPECT_EQ(s.beamEnds[0].firstY, before.beamEnds[0].firstY);
    EXPECT_EQ(s.stemRect, before.stemRect);
    XYWHRect none;
    s.BeamSpanAtEnd(1, 2, none);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

}  // namespace

namespace {

// Line rows (one pixel, x 110 to 490) at the given ys on a page of one stave.
struct OssiaPage {
    CPageRecognizer rec;
    CPageLocalizer loc{rec};
    explicit OssiaPage(const std::vector<int>& rows, int staves = 1) {
        DrawnPage drawn(600, 400, 300);
        for (int y : rows) drawn.Fill(110, y, 490, y + 1);
        rec.imageInfo = drawn.info;
        rec.SetResolution(300);
        EXPECT_EQ(rec.bitmap.Encode(rec.imageInfo, drawn.bits.data()), 1);
        for (int k = 0; k < staves; ++k) AppendStave(rec.Staves(), 300, 10, 0, 600);
    }
    bool Find(int& right) { return loc.FindOssiaInMeasure(rec, 10, {100, 50, 500, 250}, 0, true, right); }
};

}  // namespace

TEST(Ossias, FiveEvenLineRowsMakeAStaveInAFreeTable) {
    int right = 0;
    OssiaPage even({60, 70, 80, 90, 100});
    ASSERT_TRUE(even.Find(right));
    EXPECT_EQ(even.rec.Staves().count, 2);
    const CStaveRecord& ossia = even.rec.Staves().records[0];
    EXPECT_EQ(ossia.skipMark, 1);
    EXPECT_EQ(ossia.spacing, 10);
    EXPECT_EQ(ossia.samples[0].lineY[4] - ossia.samples[0].lineY[0], 40);
    EXPECT_GE(right, 490);
    // The stave it was inserted above is joined to it.
    EXPECT_TRUE(even.rec.Staves().records[1].systemLinks & LINK_PREVIOUS);
    // Four rows, uneven gaps, and a full table find nothing and insert nothing.
    OssiaPage four({60, 70, 80, 90});
    EXPECT_FALSE(four.Find(right));
    OssiaPage uneven({60, 70, 80, 93, 106});
    EXPECT_FALSE(uneven.Find(right));
    OssiaPage full({60, 70, 80, 90, 100}, kMaxStaves);
    EXPECT_FALSE(full.Find(right));
    EXPECT_EQ(full.rec.Staves().count, kMaxStaves);
}

TEST(MeasureBands, BandsStayOnThePageAndOffTheNeighbouringStaves) {
    OssiaPage page({});
    CStaveTable& table = page.rec.Staves();
    table.count = 0;
    AppendStave(table, 30, 20, 0, 600);   // lines 30 to 110: the band above would start above row 0
    AppendStave(table, 190, 20, 0, 600);  // lines 190 to 270
    CPageRecognizer::CMeasureBands first, second;
    page.rec.ComputeStaveBands(0, first);
    page.rec.ComputeStaveBands(1, second);
    EXPECT_EQ(first.above.top, 0);
    EXPECT_LE(first.stave.bottom, 190);
    EXPECT_LE(first.below.bottom, 190);
    EXPECT_GE(second.above.top, 110);
    EXPECT_GE(second.stave.top, 110);
    EXPECT_LE(second.below.bottom, 400);
    // A measure between barlines; one whose left barline lies within a spacing of the end has none.
    BarlineTable bars;
    bars.Reset();
    bars.Append({300, 30, 303, 110, BL_THIN});
    bars.Append({590, 30, 593, 110, BL_THIN});
    CPageRecognizer::CMeasureBands m;
    ASSERT_TRUE(page.rec.ComputeMeasureBands(2, 0, bars, m));
    EXPECT_GT(m.stave.left, 303);
    EXPECT_LT(m.stave.right, 590);
    EXPECT_FALSE(page.rec.ComputeMeasureBands(3, 0, bars, m));
}

// The stave-wide head scan on a head in the second space (rows 122 to 139,
// columns 200 to 225), with a head test that accepts windows centred on
// that space only: the windows of the head's columns make one candidate;
// a long beam across it takes it away.
TEST(HeadCandidates, OneCandidatePerHeadAndNoneUnderABeam) {
    StemPage p(600, 400);
    p.DrawLines();
    p.Fill(200, 122, 226, 139);
    p.Init();
    int asked = 0;
    p.loc.headTest = [&](CLocNoteHead& slot, const HeadWindowQuery& q, const CStaveParams&) {
        ++asked;
        slot.rect = q.window;
        return (q.window.top + q.window.bottom) / 2 == 130 ? 1 : 0;
    };
    CStaveLocalizer& stave = *p.loc.GetOrCreateStave(0);
    int width = 0, height = 0;
    HeadSizeAtCut(stave.params, p.table.records[0].samples[0], width, height);
    const int w = (width + 1) / 2;
    p.loc.FindNoteHeads();
    // The head columns at the space and on the two lines around it are asked; nothing else is.
    EXPECT_EQ(asked, 3 * 26);
    ASSERT_EQ(stave.noteHeadCandidates.size(), 1u);
    EXPECT_EQ(stave.noteHeadCandidates[0], (XYWHRect{200 - w, 121, 225 + w - (200 - w), 18}));
    CLocStem& stem = stave.GetStem(stave.AddStemSorted({260, 60, 263, 140}));
    CStemBeamLine& beam = stem.GetBeamEntry(0);
    beam.valid = 1;
    beam.x0 = 180, beam.y0 = 125, beam.x1 = 262, beam.y1 = 133, beam.thickness = 5;
    stave.DropHeadCandidatesOnBeams();
    EXPECT_TRUE(stave.noteHeadCandidates.empty());
}

// A head over two steps gives two candidates one above the other; as a
// group they give way to what probe stems at the group's edges find (here
// nothing: the probes' windows are refused).
TEST(HeadCandidates, AGroupGivesWayToWhatItsProbesFind) {
    StemPage p(600, 400);
    p.DrawLines();
    p.Fill(200, 122, 226, 149);
    p.Init();
    std::set<int> probes;
    p.loc.headTest = [&](CLocNoteHead& slot, const HeadWindowQuery& q, const CStaveParams&) {
        if (q.stem.width > 0) {
            probes.insert(q.stem.x);
            return 0;
        }
        slot.rect = q.window;
        const int centre = (q.window.top + q.window.bottom) / 2;
        return centre == 130 || centre == 140 ? 1 : 0;
    };
    CStaveLocalizer& stave = *p.loc.GetOrCreateStave(0);
    int width = 0, height = 0;
    HeadSizeAtCut(stave.params, p.table.records[0].samples[0], width, height);
    const int w = (width + 1) / 2, left = 200 - w, groupWidth = 225 + w - left;
    stave.FindHeadCandidates();
    EXPECT_TRUE(stave.noteHeadCandidates.empty());
    EXPECT_EQ(probes, (std::set<int>{left, left + groupWidth - 3}));
}

// A region 1.75 spacings wide is probed along its left edge only; one a
// pixel wider along both edges.
TEST(HeadCandidates, ProbesAtOneOrBothEdges) {
    StemPage p(600, 400);
    p.DrawLines();
    p.Init();
    std::set<int> probes;
    p.loc.headTest = [&](CLocNoteHead&, const HeadWindowQuery& q, const CStaveParams&) {
        probes.insert(q.stem.x);
        return 0;
    };
    CStaveLocalizer& stave = *p.loc.GetOrCreateStave(0);
    std::vector<XYWHRect> found;
    stave.ProbeHeads({100, 100, 35, 60}, found);
    EXPECT_EQ(probes, (std::set<int>{100}));
    probes.clear();
    stave.ProbeHeads({100, 100, 36, 60}, found);
    EXPECT_EQ(probes, (std::set<int>{100, 133}));
    EXPECT_TRUE(found.empty());
}

// With u = 4 a run starting right after the group before joins it; one
// further off starts a group of its own, widened by u / 2 each side.
TEST(MeasureColumnGroups, RunsOfTheThreeBandsMergeByX) {
    CPageRecognizer::CColumnGroupLists l;
    const auto add = [](auto& list, std::initializer_list<int16_t> entry) {
        std::copy(entry.begin(), entry.end(), list.begin() + list[0]);
        list[0] = int16_t(list[0] + 4);
    };
    add(l.stave, {10, 5, 40, 50});
    add(l.above, {15, 5, 20, 10});
    add(l.below, {30, 3, 4, 90});
    CPageRecognizer::MergeColumnRuns(l.groups.data(), l.above.data(), l.stave.data(), l.below.data(), 4);
    ASSERT_EQ(l.groups[0], 12);
    EXPECT_EQ((std::vector<int16_t>(l.groups.begin() + 4, l.groups.begin() + 12)),
              (std::vector<int16_t>{8, 16, 10, 50, 28, 7, 8, 90}));
    // A measure whose band above is empty has no groups.
    OssiaPage page({});
    CPageRecognizer::CMeasureBands bands;
    page.rec.ComputeStaveBands(0, bands);
    bands.above.bottom = bands.above.top;
    EXPECT_FALSE(page.rec.FindMeasureColumnGroups(0, l, bands));
}

TEST(LedgerLines, AnEvenPlateauGivesItsLowerMiddleRow) {
    StemPage p(400, 400);
    p.DrawLines();
    p.Fill(100, 199, 140, 203);  // four equal rows 199 to 202 below the stave
    p.Init();
    CStaveCut cut = p.table.records[0].samples[0];
    int32_t lines[32];
    int listed = 0, top = 0;
    LTRBRect box;
    EXPECT_EQ(CountLedgerLinesInWindow({105, 190, 135, 215}, cut, lines, listed, top, box, 32, {}, p.Params(), p.bitmap),
              1);
    ASSERT_EQ(listed, 1);
    EXPECT_EQ(lines[0], 201);
}

// Ledger lines between a note and its stave: two drawn above (80, 60) and
// two below (200, 220); a note on the stave counts none, and a note whose
// search reaches fewer positions counts only those it reaches.
TEST(LedgerLines, CountedBetweenANoteAndItsStave) {
    StemPage p(400, 400);
    p.DrawLines();
    for (int y : {80, 60, 200, 220}) p.Fill(96, y - 1, 130, y + 2);
    p.Init();
    struct Case {
        int code;
        LTRBRect head;
        int lines;
    };
    for (const Case& c : {Case{140, {100, 50, 124, 70}, 2}, Case{138, {100, 70, 124, 90}, 1},
                          Case{124, {100, 210, 124, 230}, 2}, Case{126, {100, 190, 124, 210}, 1},
                          Case{132, {100, 130, 124, 150}, 0}, Case{136, {100, 90, 124, 110}, 0}})
        EXPECT_EQ(CountLinesToStave(p.loc, c.code, c.head, 0), c.lines) << c.code;
    // No ink beside the note: nothing is counted.
    EXPECT_EQ(CountLinesToStave(p.loc, 140, {300, 50, 324, 70}, 0), 0);
}

namespace {

// A stem at x 200..203, rows 100..210, with one filled head right of its top
// and two flag strokes rising right from its bottom; no flag net is loaded,
// so the traced strokes are the count.
struct FlaggedStemPage {
    CPageRecognizer rec;
    std::unique_ptr<CPageLocalizer> loc;
    FlaggedStemPage() {
        DrawnPage drawn(600, 400, 100);
        drawn.Fill(200, 100, 203, 210);
        drawn.Fill(203, 92, 227, 110);
        for (int bottom : {210, 192})
            for (int y = bottom - 40; y < bottom; ++y) {
                const int x = 203 + (bottom - 1 - y) * 3 / 5;
                drawn.Fill(x - 2, y, x + 6, y + 1);
            }
        loc = LocalizeDrawnPage(rec, drawn, 100);
    }
    CStaveParams& Params() { return loc->GetOrCreateStave(0)->params; }
    // The stem as refinement left it: flags looked for with the stem pointing up.
    CLocStem Stem() {
        CLocStem s(loc.get());
        s.stemRect = s.extent = {200, 100, 203, 210};
        CLocNoteHead h = Head(136, 92, 0);
        h.rect = {203, 92, 227, 110};
        s.heads[0] = h;
        s.headCount = 1;
        s.UpdateHeadBoxes();
        s.SortHeads();
        s.down = 0;
        s.flagEnd = 0;
        return s;
    }
};

}  // namespace

TEST(StemHeads, FlagsAreLookedForAgainWhenValidationTurnsTheStem) {
    FlaggedStemPage page;
    // The flag finder at the open end sees both strokes.
    CLocStem down = page.Stem();
    down.down = 1;
    down.SearchFlags(page.Params());
    EXPECT_EQ(down.flagCount, 2);
    EXPECT_EQ(down.flagEnd, 1);
    EXPECT_EQ(down.flagRect.bottom, 210);

    // Searched at the top, the head right of the line turns the stem down:
    // the flags at its bottom are found.
    CLocStem turned = page.Stem();
    EXPECT_EQ(turned.ValidateStem(page.Params()), 0);
    EXPECT_EQ(turned.down, 1);
    EXPECT_EQ(turned.flagCount, 2);
    EXPECT_EQ(turned.flagEnd, 1);

    // Searched at the end that stays open: validation keeps the finder's answer.
    CLocStem kept = page.Stem();
    kept.flagEnd = 1;
    EXPECT_EQ(kept.ValidateStem(page.Params()), 0);
    EXPECT_EQ(kept.flagCount, 0);
}

// A worn quarter rest's upper stroke read as a hollow head with its lower
// stroke as a stem reaches about a spacing past the head; a half note's stem
// reaches two and a half spacings or more. Spacing 20.
TEST(StemHeads, AHollowHeadsStemReachingASpacingAndAHalfIsARestsStroke) {
    StemPage page;
    page.Init();
    struct Case {
        const char* what;
        int down, reach, filled, flags, beamed;
        bool shortStem;
    };
    const Case cases[] = {
        {"up, a spacing past the head", 0, 20, 0, 0, 0, true},
        {"down, a spacing and a half past the head", 1, 30, 0, 0, 0, true},
        {"up, a half note's stem", 0, 60, 0, 0, 0, false},
        {"down, a shortened stem of two spacings", 1, 40, 0, 0, 0, false},
        {"a filled head", 0, 20, 1, 0, 0, false},
        {"a flag", 0, 20, 0, 1, 0, false},
        {"a beam", 1, 20, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CLocNoteHead h = Head(4, 120, c.down ? 0 : 1, c.filled);
        const LTRBRect rect = c.down ? LTRBRect{100, 120, 102, 138 + c.reach} : LTRBRect{122, 120 - c.reach, 124, 138};
        CLocStem s = StemWith(rect, {h}, c.down);
        s.flagCount = c.flags;
        s.beamEnds[c.down].leftMet = c.beamed;
        EXPECT_EQ(s.ShortOfHollowHeads(page.Params()), c.shortStem);
    }
}

// A drawn hollow head on the middle line (rows 131 to 149) left of an up-stroke:
// a half note where the stroke runs on three spacings past it, none where it
// reaches one spacing (a rest's strokes).
TEST(StemHeads, AHollowHeadOnAStrokeReachingASpacingPastItIsNoHalfNote) {
    for (const int top : {60, 111}) {
        SCOPED_TRACE(top);
        StemPage p;
        p.DrawLines();
        p.Init();
        for (int y = 131; y < 149; ++y)
            for (int x = 100; x < 124; ++x)
                if (y < 135 || y >= 145 || x < 105 || x >= 119) p.Set(x, y);
        p.Fill(121, top, 124, 145);
        ASSERT_TRUE(p.Load());
        CLocStem stem(&p.loc);
        stem.stemRect = stem.extent = {121, top, 124, 145};
        ASSERT_EQ(stem.Refine(p.Params()), 1);
        ASSERT_EQ(stem.headCount, 1);
        EXPECT_EQ(stem.heads[0].filled, 0);
        EXPECT_EQ(stem.ValidateStem(p.Params()), top == 60 ? 0 : 1);
    }
}

// A filled head on the middle line (rows 131 to 149) left of an up-stroke
// whose ink stops at the head's top row or up to half a spacing above it, the
// joint worn away. Beamed at its top the stroke still finds its head a
// spacing past its end, and then ends there; without a beam, with the head a
// spacing and a half below it or with beams at both ends it finds none. A
// head the test reads there under half a spacing tall (a ledger line's dash)
// is refused.
TEST(StemHeads, ABeamedStemWornOffItsHeadFindsItASpacingOn) {
    struct Case {
        const char* what;
        int stemBottom;
        bool beamTop, beamBottom;
        int heads;
        int readRows = 0;  // the head test reads a filled head this tall past row 115, none drawn; 0: the page's test
    };
    const Case cases[] = {
        {"beamed, worn at the joint", 131, true, false, 1},
        {"beamed, a line's gap above the head", 128, true, false, 1},
        {"beamed, half a spacing above the head", 121, true, false, 1},
        {"no beam", 131, false, false, 0},
        {"beamed, the head a spacing and a half on", 111, true, false, 0},
        {"beams at both ends", 131, true, true, 0},
        {"beamed, a head read a spacing on", 111, true, false, 1, 18},
        {"beamed, a dash four rows tall read a spacing on", 111, true, false, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StemPage p;
        p.DrawLines();
        p.Init();
        if (c.readRows == 0) p.Fill(100, 131, 121, 149);
        p.Fill(121, 60, 124, c.stemBottom);
        if (c.beamTop) p.Fill(121, 60, 200, 68);
        ASSERT_TRUE(p.Load());
        if (c.readRows > 0)
            p.loc.headTest = [rows = c.readRows](CLocNoteHead& slot, const HeadWindowQuery& q, const CStaveParams&) {
                const int centre = (q.window.top + q.window.bottom) / 2;
                if (q.sideMark != 1 || centre <= 115) return 0;
                slot.rect = {q.window.left, centre - rows / 2, q.window.right, centre + rows / 2};
                slot.filled = 1;
                slot.score = 1.0;
                return 1;
            };
        CLocStem stem(&p.loc);
        stem.stemRect = stem.extent = {121, 60, 124, c.stemBottom};
        for (int e = 0; e < 2; ++e) {
            if (!(e == 0 ? c.beamTop : c.beamBottom)) continue;
            CLocBeamEnd& end = stem.beamEnds[size_t(e)];
            end.rightMet = 1;
            end.firstY = end.leftPos = end.rightPos = e == 0 ? 60 : c.stemBottom - 8;
            end.thickness = 8;
        }
        EXPECT_EQ(stem.Refine(p.Params()), c.heads);
        EXPECT_EQ(stem.headCount, c.heads);
        if (c.heads == 0 || stem.headCount == 0) continue;
        if (c.readRows == 0) {
            EXPECT_EQ(stem.heads[0].step, 132);
        }
        EXPECT_GT(stem.stemRect.bottom, c.stemBottom);
    }
}

// A stem over rows 40 to 160 of columns 300 and 301 with a white gap of
// three rows (50 to 52) in its top third. The examination moves the top to
// the gap's end unless no beam starts below it, the stem keeps to two
// columns, and either the stave's dotted stems bridge such a gap and above
// it is the stem's own ink with little of another sign beside it, or the
// stroke scan follows over such a gap (six rows) and above it is the lower
// half of a head on the stem's right, a quarter spacing tall to a spacing.
TEST(StemExamination, AGapADottedStemBridgesKeepsTheTop) {
    struct Case {
        const char* name;
        int bridged;             // the stave's dotted-stem gap, 0 on other staves
        int top;                 // the stem's first row: from there to row 50 inked
        int beside0, beside1;    // rows of ink left of the stem, none when equal
        int across0, across1;    // rows of a line crossing the stem, none when equal
        bool beam;               // a beam from the stem's right at rows 53 to 61
        int right;               // the stem's columns end (302: two columns)
        int wantTop;
        bool head = false;       // from top to row 50 a head's lower half right of the stem
        int gapRows = 3;         // the white rows from row 50
    } cases[] = {
        {"another stave", 0, 40, 0, 0, 0, 0, false, 302, 52},
        {"a gap the joined scan bridges", 3, 40, 0, 0, 0, 0, false, 302, 40},
        {"a gap longer than the joined scan bridges", 2, 40, 0, 0, 0, 0, false, 302, 52},
        {"a sign's edge above the gap", 3, 40, 40, 50, 0, 0, false, 302, 52},
        {"a line crossing the stem above the gap", 3, 40, 0, 0, 44, 46, false, 302, 40},
        {"the same on another stave", 0, 40, 0, 0, 44, 46, false, 302, 52},
        {"a line alone above the gap", 3, 47, 0, 0, 47, 50, false, 302, 52},
        {"a beam starting below the gap", 3, 40, 0, 0, 0, 0, true, 302, 52},
        {"a stem three columns wide", 3, 40, 0, 0, 0, 0, false, 303, 52},
        {"a head's lower half right of the stem above the gap", 3, 40, 0, 0, 0, 0, false, 302, 40, true},
        {"the same crossed by a line", 3, 40, 0, 0, 44, 45, false, 302, 40, true},
        {"the same on another stave", 0, 40, 0, 0, 0, 0, false, 302, 40, true},
        {"the same over a gap of six rows", 3, 40, 0, 0, 0, 0, false, 302, 40, true, 6},
        {"the same over a gap of seven rows", 3, 40, 0, 0, 0, 0, false, 302, 56, true, 7},
        {"ink right of the stem on five rows", 3, 45, 0, 0, 0, 0, false, 302, 45, true},
        {"ink right of the stem on four rows", 3, 46, 0, 0, 0, 0, false, 302, 52, true},
        {"ink right of the stem on nineteen rows", 3, 31, 0, 0, 0, 0, false, 302, 31, true},
        {"ink right of the stem on a spacing of rows", 3, 30, 0, 0, 0, 0, false, 302, 52, true},
    };
    for (const Case& c : cases) {
        StemPage p;
        p.Fill(300, c.top, c.right, 50);
        p.Fill(300, 50 + c.gapRows, c.right, 160);
        p.Fill(288, c.beside0, 300, c.beside1);
        p.Fill(280, c.across0, 320, c.across1);
        if (c.beam) p.Fill(302, 53, 400, 62);
        for (int y = c.top; c.head && y < 50; ++y) p.Fill(c.right, y, c.right + 18 - (y - c.top) / 2, y + 1);
        p.Init();
        p.Params().dottedStemGap = c.bridged;
        CLocStem stem(&p.loc);
        stem.stemRect = stem.extent = {300, c.top, c.right, 160};
        stem.Examine(p.Params(), false);
        EXPECT_EQ(stem.stemRect.top, c.wantTop) << c.name;
        EXPECT_EQ(stem.recognizedBeams[0].valid != 0, c.beam) << c.name;
    }
}

// A beamed stem down whose upper part wore to dots: the stroke found runs from
// the beam (rows 192 to 200) up to row 110 only. Over dots one row tall every
// gap+1 rows it reaches the filled head above it (rows 72 to 90, its left edge
// on the stem, a stub under it) where the gaps are at most 0.45 spacing, a
// stave line crossing counting for no white; not over longer gaps or white
// alone, not more than 1.5 spacing away, not without the beam, not to a
// grace-sized head, and not where its end lies in a head already.
TEST(StemExamination, ABeamedStemWornToDotsReachesItsHead) {
    struct Case {
        const char* what;
        int gap;         // white rows between the dots; 0: no dots at all
        bool beam;
        int headWidth;   // the head's width (a spacing is 20)
        int top;         // the stroke's top as found
        bool reaches;
        bool line = false;  // a stave line over rows 99 to 101
    } cases[] = {
        {"gaps of five rows", 5, true, 24, 110, true},
        {"gaps of nine rows", 9, true, 24, 110, true},
        {"gaps of ten rows", 10, true, 24, 110, false},
        {"white alone", 0, true, 24, 110, false},
        {"dots over two spacings", 5, true, 24, 130, false},
        {"no beam", 5, false, 24, 110, false},
        {"a grace-sized head", 5, true, 16, 110, false},
        {"its end in the head already", 5, true, 24, 84, false},
        {"gaps of five rows across a stave line", 5, true, 24, 110, true, true},
        {"a stave line between two gaps of eight rows", 0, true, 24, 110, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StemPage p;
        if (c.line) p.Fill(0, 99, 600, 102);
        const double rx = c.headWidth / 2.0, cx = 300 + rx;
        for (int y = 72; y < 91; ++y)
            for (int x = 300; x < 300 + c.headWidth; ++x)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) / (rx * rx) + (y - 81.0) * (y - 81.0) / 81.0 <= 1.0) p.Set(x, y);
        p.Fill(300, 81, 302, 91);
        for (int y = 91 + c.gap; c.gap > 0 && y < c.top; y += c.gap + 1) p.Fill(300, y, 302, y + 1);
        p.Fill(300, c.top, 302, 200);
        if (c.beam) p.Fill(300, 192, 420, 200);
        p.Init();
        CStaveLocalizer& stave = *p.loc.GetOrCreateStave(0);
        stave.AddStemSorted({300, c.top, 302, 200});
        p.loc.ExamineStems();
        ASSERT_EQ(stave.StemCount(), 1);
        const int top = stave.GetStem(0).stemRect.top;
        if (c.reaches) {
            EXPECT_GE(top, 72);
            EXPECT_LE(top, 81);
        } else {
            EXPECT_EQ(top, c.top);
        }
    }
}

// The windows left of a stem down in the middle of the stave, each passed by
// the head test as a hollow head (as a worn page may fool it): where a barline
// runs through a window's far side, above and below it, the window is the
// white between two lines, no head. A drawn ring there stays a head, the
// middle one of three stacked in thirds too (their sides meet in one column).
TEST(StemHeads, TheWhiteBetweenABarlineAndAStemIsNoHollowHead) {
    struct Case {
        const char* what;
        int barlineLeft;  // 0: no barline
        int rings;        // hollow heads drawn left of the stem: 1 on the middle line, 3 in thirds
        bool kept;        // the window on the middle line is taken as a hollow head
    };
    const Case cases[] = {
        {"a barline at the window's far side", 77, 0, false},
        {"a barline a little inside it", 78, 0, false},
        {"no barline", 0, 0, true},
        {"a ring, the barline half a spacing off", 63, 1, true},
        {"three rings in thirds", 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StemPage p;
        p.DrawLines();
        if (c.barlineLeft > 0) p.Fill(c.barlineLeft, 99, c.barlineLeft + 3, 182);
        p.Fill(100, 110, 103, 190);  // the stem down
        for (int k = 0; k < c.rings; ++k) {
            const int centre = c.rings == 1 ? 140 : 120 + 20 * k;
            for (int y = centre - 10; y < centre + 10; ++y)
                for (int x = 76; x < 100; ++x)
                    if (y < centre - 5 || y >= centre + 5 || x < 81 || x >= 95) p.Set(x, y);
        }
        p.Init();
        p.loc.headTest = [](CLocNoteHead& slot, const HeadWindowQuery& q, const CStaveParams&) {
            if (q.sideMark != 1) return 0;
            slot.rect = q.window;
            slot.filled = 0;
            return 1;
        };
        CLocStem stem(&p.loc);
        stem.stemRect = stem.extent = {100, 110, 103, 190};
        stem.down = 1;
        ASSERT_GT(stem.CollectHeadCandidates(p.Params()), 0);
        stem.TakeHeadCandidates(p.Params());
        EXPECT_EQ(stem.HasHeadAtStep(132), c.kept);
    }
}

// Blurred chords: filled heads a third apart on one up-stem whose white
// between them has filled in, so the column reads as one tall blob and the
// head search reads one head at the step between. The blob of two (three)
// heads' height, centred on the head read, is the heads a third apart; so is
// a triad's blob whose head read sits a step inside the head at the stem's
// end (its far head read too or not). A lone head, one with a staccato dot
// run into it below or above, and a head whose stem stops short of the other
// head of the blob (a head of another voice) or runs on past the blob stay.
TEST(StemHeads, ABlurredThirdOrTriadOnAStemIsReadAsItsHeads) {
    struct Case {
        const char* name;
        std::vector<int> centres;  // drawn head centres on the lines 120, 140, 160
        int readStep;              // the one head the search read
        bool dotBelow;
        int stemBottom;          // 0: at the last head
        std::vector<int> steps;  // the steps kept
        int alsoRead = 0;        // another head read, its step
        bool dotAbove = false;
    };
    const Case cases[] = {
        {"third", {120, 140}, 133, false, 0, {132, 134}},
        {"triad", {120, 140, 160}, 132, false, 0, {130, 132, 134}},
        {"lone head", {140}, 132, false, 0, {132}},
        {"head and dot", {140}, 132, true, 0, {132}},
        {"two voices", {120, 140}, 133, false, 124, {133}},
        {"stem past the blob", {120, 140}, 133, false, 175, {133}},
        {"triad read a step above its lowest head", {120, 140, 160}, 131, false, 0, {130, 132, 134}},
        {"the same, its top head read too", {120, 140, 160}, 131, false, 0, {130, 132, 134}, 134},
        {"head and dot above", {140}, 132, false, 0, {132}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StemPage p;
        p.DrawLines();
        for (int centre : c.centres)
            for (int y = centre - 10; y <= centre + 10; ++y)
                for (int x = 100; x < 124; ++x) {
                    const double dx = (x - 111.5) / 12.0, dy = (y - centre) / 10.5;
                    if (dx * dx + dy * dy <= 1.0) p.Set(x, y);
                }
        // The blur fills the white between heads a third apart.
        if (c.centres.size() > 1) p.Fill(100, c.centres.front(), 124, c.centres.back());
        if (c.dotBelow) p.Fill(107, 150, 117, 167);
        if (c.dotAbove) p.Fill(107, 113, 117, 130);
        const int bottom = c.stemBottom ? c.stemBottom : c.centres.back() + 4;
        p.Fill(121, 40, 124, bottom);
        p.Init();
        const int y = 140 - (c.readStep - 132) * 10;
        CLocStem stem = StemWith({121, 40, 124, bottom}, {Head(c.readStep, y - 9, 1)});
        if (c.alsoRead) {
            stem.heads[size_t(stem.headCount++)] = Head(c.alsoRead, 140 - (c.alsoRead - 132) * 10 - 9, 1);
            stem.UpdateHeadBoxes();
            stem.SortHeads();
        }
        stem.owner = &p.loc;
        stem.SelectHeads(p.Params());
        std::vector<int> steps;
        for (int i = 0; i < stem.headCount; ++i) {
            steps.push_back(stem.heads[size_t(i)].step);
            EXPECT_EQ(stem.heads[size_t(i)].CentreY(), 140 - (stem.heads[size_t(i)].step - 132) * 10);
        }
        std::sort(steps.begin(), steps.end());
        EXPECT_EQ(steps, c.steps);
    }
}

// A plain stem (no beam) worn to single dots near its head, one pixel
// wandering between its two columns with white gaps of two to four rows,
// ends short of the head where its solid part begins. Across the dots, a
// ledger line and the head's edge it reaches the head; not where its other
// end holds a head already, nor across a white stretch longer than the
// dots' gaps, nor from a stroke too short or too wide for a stem, nor on
// the head's wrong side (a flag's body, a sign's stroke), nor to a head
// carrying a stem of its own. A flag at the other end is no head.
TEST(StemExamination, APlainStemWornToDotsReachesItsHeadAcrossThem) {
    enum Other { kNothing, kFlag, kHead };
    struct Case {
        const char* name;
        bool down;           // stem down from a head on the second ledger line above, else up from below
        Other other;         // what the stroke's solid end holds
        int longGap;         // white rows cut into the dots next to the head, none when 0
        bool reaches;
        int solid = 42;      // the rows of the stroke's solid part
        int width = 2;       // its columns; the stave's other stems are two wide
        bool wrongSide = false;  // the stem on the head's other side
        bool headsOwnStem = false;  // a solid stem up from the head's right edge
    } cases[] = {
        {"stem down, worn across the first ledger line", true, kNothing, 0, true},
        {"stem up, worn across the stave's last line and a ledger line", false, kNothing, 0, true},
        {"stem up with a flag at its top", false, kFlag, 0, true},
        {"a head at the stroke's other end", true, kHead, 0, false},
        {"a white stretch of half a spacing before the head", true, kNothing, 10, false},
        {"a solid part shorter than a spacing", true, kNothing, 0, false, 19},
        {"a stroke two columns wider than the stave's stems", true, kNothing, 0, false, 42, 4},
        {"a stroke down from a head's right edge", true, kNothing, 0, false, 42, 2, true},
        {"a stroke up from a head's left edge", false, kNothing, 0, false, 42, 2, true},
        {"a head with a solid stem of its own", true, kNothing, 0, false, 42, 2, false, true},
    };
    for (const Case& c : cases) {
        StemPage p;
        p.DrawLines();
        const int dir = c.down ? 1 : -1, head = c.down ? 60 : 220;
        for (int ledger = head; ledger != (c.down ? 100 : 180); ledger += 20 * dir) p.Fill(93, ledger - 1, 131, ledger + 2);
        const auto drawHead = [&](int cx, int cy) {
            for (int y = cy - 9; y <= cy + 9; ++y)
                for (int x = cx - 12; x < cx + 12; ++x) {
                    const double dx = (x - cx + 0.5) / 12.0, dy = (y - cy) / 8.5;
                    if (dx * dx + dy * dy <= 1.0) p.Set(x, y);
                }
        };
        drawHead(112, head);
        // Stem down on the head's left, up on its right.
        const int column = c.down != c.wrongSide ? 100 : 122;
        for (int k = 0; k < 24; ++k) {
            static const std::set<int> gaps = {3, 4, 9, 10, 16, 17, 18, 19};
            if (gaps.count(k) || k < c.longGap) continue;
            p.Set(column + (k / 3) % 2, head + dir * (9 + k));
        }
        const int solidNear = head + dir * 33, solidFar = solidNear + dir * c.solid;
        p.Fill(column, std::min(solidNear, solidFar), column + c.width, std::max(solidNear, solidFar));
        if (c.other == kHead) drawHead(112, solidFar);
        for (int k = 0; c.other == kFlag && k < 30; ++k)
            p.Fill(column + 2 + k / 2, solidFar + k, column + 7 + k / 2, solidFar + k + 1);
        for (int x : {300, 400, 500}) p.Fill(x, 100, x + 2, 170);
        if (c.headsOwnStem) p.Fill(122, head - 58, 124, head);
        p.Init();
        CStaveLocalizer& stave = *p.loc.GetOrCreateStave(0);
        const LTRBRect stroke = {column, std::min(solidNear, solidFar), column + c.width, std::max(solidNear, solidFar)};
        for (int x : {300, 400, 500}) stave.AddStemSorted({x, 100, x + 2, 170});
        if (c.headsOwnStem) stave.AddStemSorted({122, head - 58, 124, head});
        const int index = stave.AddStemSorted(stroke);
        stave.ComputeMedianStemWidth();
        p.loc.ExamineStems();
        const LTRBRect& r = stave.GetStem(index).stemRect;
        if (c.reaches) {
            // Past the head's centre.
            EXPECT_TRUE(c.down ? r.top < head - 4 : r.bottom > head + 4) << c.name;
        } else {
            EXPECT_EQ(c.down ? r.top : r.bottom, c.down ? stroke.top : stroke.bottom) << c.name;
        }
    }
}

// A lone hollow head read on a line whose ring lies in the space beside it,
// blur joining its near arc to the line, sits in that space. A ring on the
// line, a filled head and a ring with other ink on the line's far side stay.
TEST(StemHeads, AHollowHeadReadOnALineItsRingJoinsIsReadInTheSpace) {
    struct Case {
        const char* what;
        int ringCentre;  // y of the ring drawn (rows centre - 10 to centre + 9)
        bool filled;     // a filled head drawn instead
        bool slurBelow;  // a stroke under the line at rows 108-109
        int readStep, step;
    };
    const Case cases[] = {
        {"a ring above the top line, run into it", 90, false, false, 136, 137},
        {"a ring below the bottom line, run into it", 190, false, false, 128, 127},
        {"a ring on the top line", 100, false, false, 136, 136},
        {"a filled head above the top line", 90, true, false, 136, 136},
        {"a ring above the top line, a stroke under it", 90, false, true, 136, 136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StemPage p;
        p.DrawLines();
        for (int y = c.ringCentre - 10; y < c.ringCentre + 10; ++y)
            for (int x = 100; x < 124; ++x)
                if (c.filled || y < c.ringCentre - 5 || y >= c.ringCentre + 5 || x < 105 || x >= 119) p.Set(x, y);
        if (c.slurBelow) p.Fill(90, 108, 140, 110);
        p.Fill(124, 20, 127, c.ringCentre);  // the stem up
        p.Init();
        const int y = 140 - (c.readStep - 132) * 10;
        CLocNoteHead h = Head(c.readStep, y - 9, 1, 0);
        CLocStem stem = StemWith({124, 20, 127, c.ringCentre}, {h});
        stem.owner = &p.loc;
        stem.SelectHeads(p.Params());
        ASSERT_EQ(stem.headCount, 1);
        EXPECT_EQ(stem.heads[0].step, c.step);
        EXPECT_EQ(stem.heads[0].CentreY(), 140 - (c.step - 132) * 10);
    }
}

}  // namespace note_stems_test


