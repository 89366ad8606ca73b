// The clean-up after the remaining symbols (heads under rests, accidentals on
// a rest's ink, keys over a note's own accidental, a dot two voices share,
// staccatos on dots, marks on other symbols or held twice, dynamics inside
// words), the masking of pedal and dynamics marks, the emission order, and the
// jump-sign search round the measure starts.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/signs/DigitCandidates.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace remaining_clean_up_test {

namespace {

// Stave tops at the given rows (spacing 20, height 80), x 50 .. 950.
struct Page {
    CPageImageInfo info;
    CStaveTable table;
    std::unique_ptr<CPageLocalizer> loc;
    explicit Page(std::initializer_list<int> tops) {
        info.width = 1000;
        info.height = 1200;
        for (int top : tops) AppendStave(table, top, 20, 50, 950).columnBackground = 10;
        loc = std::make_unique<CPageLocalizer>(nullptr, &table, &info);
        for (int i = 0; i < table.count; ++i)
            loc->GetOrCreateStave(i)->params.Init(&table.records[size_t(i)], &info, 20, 22, 0);
    }
    CStaveLocalizer& Stave(int n) { return *loc->GetStaveAt(n); }
    // A stem with its line at stem and its extent joined with the heads.
    CLocStem& AddStem(int n, const LTRBRect& stem, std::initializer_list<LTRBRect> heads = {}) {
        CLocStem& s = Stave(n).GetStem(Stave(n).AddStemSorted(stem));
        for (const LTRBRect& h : heads) AddHead(s, h);
        return s;
    }
    static CLocNoteHead& AddHead(CLocStem& s, const LTRBRect& rect) {
        CLocNoteHead& h = s.heads[size_t(s.headCount++)];
        h.taken = 1;
        h.rect = rect;
        h.step = 130;
        s.UpdateExtent(true);
        return h;
    }
    CLocStem& StemAt(int n, int left) {
        for (int m = 0; m < Stave(n).StemCount(); ++m)
            if (Stave(n).GetStem(m).stemRect.left == left) return Stave(n).GetStem(m);
        throw std::runtime_error("no stem");
    }
};

TEST(StemCleanUp, AccidentalsUnderAKeySignature) {
    // The head 200 .. 220 wide; the key's rectangle 100 .. 190.
    const LTRBRect key{100, 80, 190, 140};
    struct Case {
        LTRBRect accidental;
        bool recognised;
        int signs;
        int heads;
        bool answer;
        int conflict;
        bool keepsAccidental;
    };
    const std::vector<Case> cases = {
        {{180, 95, 190, 118}, false, 2, 1, true, 1, true},    // 10 from its head: the note's own
        {{150, 95, 160, 118}, false, 2, 1, true, 0, false},   // 40 away: the key's
        {{180, 95, 190, 118}, true, 3, 1, true, 0, false},    // a recognised key of three over one head
        {{180, 95, 190, 118}, true, 3, 2, true, 1, true},     // ... over a chord
        {{180, 95, 190, 118}, true, 2, 1, true, 1, true},     // a recognised key of two
        {{192, 95, 198, 118}, false, 2, 1, false, 0, true},   // clear of the key
    };
    for (const Case& c : cases) {
        CLocStem stem;
        CLocNoteHead& h = Page::AddHead(stem, {200, 100, 220, 112});
        h.accidentalRect = c.accidental;
        h.accidentalKind = 2;
        h.accidentalScore = 90;
        if (c.heads > 1) Page::AddHead(stem, {200, 120, 220, 132});
        int conflict = 0;
        EXPECT_EQ(stem.DropAccidentalsUnder(key, c.recognised, c.signs, conflict), c.answer) << c.accidental.left;
        EXPECT_EQ(conflict, c.conflict) << c.accidental.left;
        EXPECT_EQ(stem.heads[0].accidentalKind != -1, c.keepsAccidental) << c.accidental.left;
        if (!c.keepsAccidental) {
            EXPECT_EQ(stem.heads[0].accidentalScore, 0);
        }
    }
}

TEST(StemCleanUp, HeadsUnderEighthAndSixteenthRests) {
    Page page({60});
    CLocMgrRest& rests = page.loc->rests;
    // Stave height 80: a stem up to 40 left of a rest is trimmed by it.
    rests.AddSymbol(0, {300, 80, 316, 120}, 5, 0);
    rests.AddSymbol(0, {150, 80, 166, 120}, 6, 0);
    rests.AddSymbol(0, {600, 80, 616, 120}, 4, 0);  // a quarter rest trims nothing
    page.AddStem(0, {340, 60, 342, 110}, {{302, 90, 314, 102}});                       // right of the rest
    page.AddStem(0, {290, 40, 292, 140}, {{296, 90, 312, 102}, {270, 130, 288, 142}});  // 10 left
    page.AddStem(0, {200, 40, 202, 140}, {{300, 90, 312, 102}});                       // 100 left: ends the walk
    page.AddStem(0, {140, 40, 142, 140}, {{150, 90, 164, 102}, {152, 100, 170, 140}});  // the second rest's
    page.AddStem(0, {590, 40, 592, 140}, {{600, 90, 612, 102}});
    page.loc->CleanUpRemainingSymbols();
    EXPECT_EQ(page.StemAt(0, 340).headCount, 1);
    ASSERT_EQ(page.StemAt(0, 290).headCount, 1);
    EXPECT_EQ(page.StemAt(0, 290).heads[0].rect, (LTRBRect{270, 130, 288, 142}));
    EXPECT_EQ(page.StemAt(0, 200).headCount, 1);
    // Only the head more than half inside the rest goes.
    ASSERT_EQ(page.StemAt(0, 140).headCount, 1);
    EXPECT_EQ(page.StemAt(0, 140).heads[0].rect, (LTRBRect{152, 100, 170, 140}));
    EXPECT_EQ(page.StemAt(0, 590).headCount, 1);
}

// A sixteenth rest just before a note, its ink read as the head's natural
// too: a sign meeting the rest's box and standing half a spacing or more
// from its head is the rest's ink. One nearer its head, or clear of the
// rest, stays the head's.
TEST(StemCleanUp, AnAccidentalOnARestsInkGoes) {
    struct Case {
        const char* what;
        LTRBRect accidental;
        int headLeft;
        bool kept;
    };
    const Case cases[] = {
        {"a spacing from its head, in the rest", {305, 84, 316, 130}, 336, false},
        {"half a spacing from its head, in the rest", {305, 84, 316, 130}, 326, false},
        {"under half a spacing from its head", {305, 84, 316, 130}, 325, true},
        {"clear of the rest", {318, 84, 326, 130}, 346, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page({60});
        page.loc->rests.AddSymbol(0, {300, 80, 316, 120}, 6, 0);
        const int stemLeft = c.headLeft + 14;
        CLocStem& stem = page.AddStem(0, {stemLeft, 40, stemLeft + 2, 104}, {{c.headLeft, 95, c.headLeft + 14, 107}});
        stem.heads[0].accidentalRect = c.accidental;
        stem.heads[0].accidentalKind = 8;
        stem.heads[0].accidentalScore = 333;
        page.loc->CleanUpRemainingSymbols();
        const CLocNoteHead& h = page.StemAt(0, stemLeft).heads[0];
        EXPECT_EQ(h.accidentalKind == 8, c.kept);
        if (!c.kept) {
            EXPECT_EQ(h.accidentalScore, 0);
        }
    }
}

TEST(StemCleanUp, AKeyOverANotesOwnAccidentalGoes) {
    // Per case a key of two signs on a stave of its own (top 60) and the next
    // head's accidental under the key's second sign.
    struct Case {
        int flats;
        ShortRect signs[2];
        LTRBRect stem, head, accidental;
        int kind;
        bool keyStays;
    };
    const ShortRect sharps[2] = {{100, 60, 112, 100}, {114, 70, 126, 110}};
    const ShortRect flats[2] = {{100, 50, 112, 90}, {114, 60, 126, 100}};
    const std::vector<Case> cases = {
        // The sharp taken as the key's second stands 4 from its head: the head's.
        {0, {sharps[0], sharps[1]}, {150, 40, 152, 110}, {130, 98, 150, 110}, {116, 80, 126, 110}, 1, false},
        // An accidental under the key far from its head is the key's.
        {0, {sharps[0], sharps[1]}, {170, 40, 172, 110}, {150, 98, 170, 110}, {114, 80, 124, 110}, 1, true},
        // A flat 4 from its head whose bowl (80 to 100) is a step below the head: the key's.
        {1, {flats[0], flats[1]}, {150, 20, 152, 90}, {130, 70, 150, 90}, {114, 60, 126, 100}, 32, true},
        // The same flat with the head on its bowl: the head's.
        {1, {flats[0], flats[1]}, {150, 20, 152, 100}, {130, 80, 150, 100}, {114, 60, 126, 100}, 32, false},
    };
    for (const Case& c : cases) {
        Page page({60});
        page.loc->keySigns.AddLocatedKey(0, c.flats, 2, c.signs);
        CLocStem& stem = page.AddStem(0, c.stem);
        CLocNoteHead& h = Page::AddHead(stem, c.head);
        h.accidentalRect = c.accidental;
        h.accidentalKind = c.kind;
        stem.UpdateExtent(true);
        page.loc->CleanUpRemainingSymbols();
        EXPECT_EQ(page.loc->keySigns.GetCount(), c.keyStays ? 1 : 0) << c.head.top;
        EXPECT_EQ(page.StemAt(0, c.stem.left).heads[0].accidentalKind, c.keyStays ? -1 : c.kind) << c.head.top;
    }
}

TEST(StemCleanUp, HollowHeadsInAKeysSignsAreTheirCounters) {
    // A key change of three sharps (x 200 .. 246) on a stave of its own (top
    // 60); per case one stem beside it whose heads are listed with whether
    // each stays. On worn copies the counter of a sharp or natural next to a
    // stroke of its neighbour reads as a hollow head on a short stem.
    const ShortRect sharps[3] = {{200, 50, 214, 94}, {216, 70, 230, 114}, {232, 40, 246, 84}};
    struct Head {
        LTRBRect rect;
        bool filled;
        bool stays;
    };
    struct Case {
        const char* what;
        LTRBRect stem;
        std::vector<Head> heads;
    };
    const std::vector<Case> cases = {
        {"the first sharp's counter on the stroke left of it", {196, 66, 198, 110}, {{{200, 66, 214, 78}, false, false}}},
        {"two counters under one stroke", {214, 60, 216, 120}, {{{216, 80, 230, 92}, false, false}, {{232, 56, 246, 68}, false, false}}},
        {"a counter and a head below the key", {230, 50, 232, 140}, {{{232, 56, 246, 68}, false, false}, {{232, 126, 250, 138}, false, true}}},
        {"a filled head in a sign", {214, 60, 216, 120}, {{{216, 86, 230, 98}, true, true}}},
        {"a hollow head just right of the key", {270, 90, 272, 140}, {{{252, 80, 270, 92}, false, true}}},
    };
    for (const Case& c : cases) {
        Page page({60});
        page.loc->keySigns.AddLocatedKey(0, 0, 3, sharps);
        CLocStem& stem = page.AddStem(0, c.stem);
        for (const Head& h : c.heads) Page::AddHead(stem, h.rect).filled = h.filled ? 1 : 0;
        stem.UpdateExtent(true);
        page.loc->CleanUpRemainingSymbols();
        const CLocStem& after = page.StemAt(0, c.stem.left);
        std::vector<LTRBRect> kept, expected;
        for (int i = 0; i < after.headCount; ++i) kept.push_back(after.heads[size_t(i)].rect);
        for (const Head& h : c.heads)
            if (h.stays) expected.push_back(h.rect);
        EXPECT_EQ(kept, expected) << c.what;
        EXPECT_EQ(page.loc->keySigns.GetCount(), 1) << c.what;
    }
}

namespace {

// A natural drawn as engraved (spacing 20): the left stroke from above its
// counter, the right one on below it, two bars between them; the counter's
// middle at (left + 7, mid).
void DrawNatural(DrawnPage& page, int left, int mid) {
    page.Fill(left, mid - 25, left + 3, mid + 10);
    page.Fill(left + 12, mid - 10, left + 15, mid + 25);
    page.Fill(left, mid - 9, left + 15, mid - 5);
    page.Fill(left, mid + 5, left + 15, mid + 9);
}

// A hollow head's outline, three pixels thick, round (cx, cy).
void DrawHollowHead(DrawnPage& page, int cx, int cy) {
    const auto inside = [](double dx, double dy, double rx, double ry) {
        return (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1.0;
    };
    for (int y = cy - 9; y <= cy + 9; ++y)
        for (int x = cx - 11; x <= cx + 11; ++x)
            if (inside(x - cx, y - cy, 11.5, 9.5) && !inside(x - cx, y - cy, 8.5, 6.5)) page.Set(x, y);
}

}  // namespace

TEST(StemCleanUp, HollowHeadsCrossedByAStrokeAreANaturalsCounter) {
    // On worn copies a natural's left stroke reads as a short stem and its
    // counter, between the strokes, as a hollow head. A head's outline is
    // curved: no straight stroke crosses it.
    struct Case {
        const char* what;
        int naturalLeft, naturalMid;  // no natural when left is 0
        bool noteDrawn;               // a half note at x 378 .. 400 in the space 120 .. 140
        LTRBRect stem, head;
        bool filled;
        bool stays;
        bool beamedOther = false;  // the far-side stem is a located eighth's, beamed, short as a sign's stroke
    };
    const std::vector<Case> cases = {
        {"a natural's counter in a space", 200, 130, false, {200, 105, 202, 139}, {204, 120, 226, 140}, false, false},
        {"a natural's counter on a line", 200, 140, false, {200, 115, 202, 149}, {204, 130, 226, 150}, false, false},
        {"a counter whose next stroke stands past two thirds of the box", 0, 0, false, {200, 105, 202, 139},
         {204, 120, 226, 140}, false, false},
        {"a counter between a bracket and a barline", 0, 0, false, {300, 112, 302, 148}, {304, 120, 326, 140}, false,
         false},
        {"a filled head there", 200, 130, false, {200, 105, 202, 139}, {204, 120, 226, 140}, true, true},
        {"a half note", 0, 0, true, {397, 60, 399, 130}, {378, 121, 400, 139}, false, true},
        {"a half note its natural touches", 363, 130, true, {397, 60, 399, 130}, {378, 121, 400, 139}, false, true},
        {"a half note, stem down, another voice's stem on its far side", 0, 0, true, {378, 130, 380, 200},
         {378, 121, 400, 139}, false, true},
        {"a half note, stem down, another voice's short beamed stem on its far side", 0, 0, true, {378, 130, 380, 200},
         {378, 121, 400, 139}, false, true, true},
    };
    for (const Case& c : cases) {
        DrawnPage drawn(600, 300, 100);
        drawn.DrawLines();
        if (c.naturalLeft) DrawNatural(drawn, c.naturalLeft, c.naturalMid);
        if (!c.naturalLeft && !c.noteDrawn) {
            // A key change's strokes set wide: the cancelling natural's
            // stroke read as the stem, the next sign's stroke far across.
            drawn.Fill(200, 105, 203, 140);
            drawn.Fill(219, 112, 222, 150);
            // A bracket's stroke read as the stem, the barline beyond it
            // running the stave's height.
            drawn.Fill(300, 112, 303, 148);
            drawn.Fill(319, 99, 322, 182);
        }
        if (c.noteDrawn) {
            DrawHollowHead(drawn, 389, 130);
            if (c.stem.left > 389) {
                drawn.Fill(397, 60, 400, 131);
            } else {
                // Its own stem down; another voice's stem from a head above
                // meets its right side.
                drawn.Fill(378, 130, 381, 200);
                drawn.Fill(396, c.beamedOther ? 85 : 60, 399, 137);
                // At a unison the other voice's eighth stands on the same
                // head, its beam over it.
                if (c.beamedOther) drawn.Fill(396, 85, 440, 91);
            }
        }
        ASSERT_TRUE(drawn.Load());
        CPageLocalizer loc(&drawn.bitmap, &drawn.table, &drawn.info);
        CStaveLocalizer& stave = *loc.GetOrCreateStave(0);
        stave.params.Init(&drawn.table.records[0], &drawn.info, 20, 22, 0);
        CLocStem& stem = stave.GetStem(stave.AddStemSorted(c.stem));
        Page::AddHead(stem, c.head).filled = c.filled ? 1 : 0;
        if (c.beamedOther) {
            CLocStem& other = stave.GetStem(stave.AddStemSorted({396, 85, 398, 130}));
            Page::AddHead(other, c.head);
            other.beamEnds[0].rightMet = 1;
        }
        loc.DropHollowHeadsCrossedByStrokes();
        // The stroke read as a stem goes with its counter.
        ASSERT_EQ(stave.StemCount(), (c.stays ? 1 : 0) + (c.beamedOther ? 1 : 0)) << c.what;
        for (int m = 0; m < stave.StemCount(); ++m) {
            EXPECT_EQ(stave.GetStem(m).headCount, 1) << c.what << " stem " << m;
        }
    }
}

TEST(StemCleanUp, MarksOnOtherSymbolsAreReleased) {
    Page page({60});
    CPageLocalizer& loc = *page.loc;
    loc.guitar.AddItem(0, {100, 0, 200, 40}, 0);
    loc.rests.AddSymbol(0, {400, 80, 416, 120}, 5, 0);
    loc.rests.AddSymbol(0, {600, 80, 616, 120}, 4, 0);
    (*loc.marks)[3].AddItem(0, {800, 150, 830, 180});  // p
    struct Case {
        int left;
        int flag;
        int slot;
        LTRBRect mark;
        bool released;
    };
    const std::vector<Case> cases = {
        {150, 2, 1, {145, 30, 160, 45}, true},       // on a chord diagram
        {160, 4, 2, {155, 30, 170, 45}, true},
        {170, 0x400, 10, {165, 30, 175, 45}, false},  // a staccato is not asked
        {405, 1, 0, {398, 110, 410, 125}, true},     // on an eighth rest
        {605, 1, 0, {598, 110, 610, 125}, false},    // a quarter rest
        {410, 0x80, 7, {400, 110, 412, 125}, true},
        {815, 0x80, 7, {810, 170, 822, 182}, true},  // on a p
        {870, 0x80, 7, {865, 170, 875, 182}, false},
    };
    for (const Case& c : cases) {
        CLocStem& s = page.AddStem(0, {c.left, 50, c.left + 2, 100});
        s.markMask = c.flag;
        s.marks[size_t(c.slot)] = c.mark;
    }
    loc.ReleaseMarksOnSymbols();
    for (const Case& c : cases) {
        const CLocStem& s = page.StemAt(0, c.left);
        EXPECT_EQ(s.markMask == 0, c.released) << c.left;
        if (c.released) {
            EXPECT_EQ(s.marks[size_t(c.slot)], LTRBRect{}) << c.left;
        }
    }
}

TEST(StemCleanUp, AMarkTwoStemsCarryStaysOnOne) {
    // Staccatos over the top (slot 10): the stem farther from the mark loses
    // it; on equal distances the stem further left.
    for (const bool equal : {false, true}) {
        Page page({60});
        CLocStem& right = page.AddStem(0, {320, 100, 322, 160}, {{300, 150, 320, 162}});
        CLocStem& left = page.AddStem(0, {310, equal ? 100 : 90, 312, 160}, {{292, 140, 310, 152}});
        right.markMask = left.markMask = 0x400;
        right.marks[10] = {302, 80, 312, 86};
        left.marks[10] = {303, equal ? 80 : 82, 313, 88};
        // A third stem clear of both keeps its own.
        CLocStem& apart = page.AddStem(0, {500, 100, 502, 160}, {{480, 150, 500, 162}});
        apart.markMask = 0x400;
        apart.marks[10] = {485, 80, 495, 86};
        page.loc->ReleaseMarksOnSymbols();
        // right: 20 from its top, left: 8 (or 20 with its top at 100).
        EXPECT_EQ(page.StemAt(0, 320).markMask, equal ? 0x400 : 0) << equal;
        EXPECT_EQ(page.StemAt(0, 310).markMask, equal ? 0 : 0x400) << equal;
        EXPECT_EQ(page.StemAt(0, 500).markMask, 0x400);
    }
}

TEST(StemCleanUp, AMarkBetweenStavesStaysWithTheNearerStem) {
    // An accent under a stem of the upper stave (flag 0x20, slot 5) that a
    // stem of the lower stave carries over itself (0x10, slot 4).
    struct Case {
        LTRBRect upperMark, lowerMark;
        int upperMask, lowerMask;
    };
    const std::vector<Case> cases = {
        // Near the upper stem's centre (y 135): the lower stem lets go.
        {{295, 200, 310, 208}, {295, 205, 310, 212}, 0x20, 0},
        // Near the lower stem (centre 305, its mark 59 away; the upper 109).
        {{295, 240, 310, 248}, {295, 242, 310, 250}, 0, 0x10},
        // Apart: both stay.
        {{295, 180, 310, 188}, {295, 242, 310, 250}, 0x20, 0x10},
    };
    for (const Case& c : cases) {
        Page page({60, 260});
        CLocStem& upper = page.AddStem(0, {300, 100, 302, 170});
        upper.markMask = 0x20;
        upper.marks[5] = c.upperMark;
        CLocStem& lower = page.AddStem(1, {300, 270, 302, 340});
        lower.markMask = 0x10;
        lower.marks[4] = c.lowerMark;
        page.loc->ResolveMarksAcrossStaves();
        EXPECT_EQ(page.StemAt(0, 300).markMask, c.upperMask) << c.upperMark.top;
        EXPECT_EQ(page.StemAt(1, 300).markMask, c.lowerMask) << c.upperMark.top;
    }
}

TEST(StemCleanUp, AStaccatoOnAHeadsDotGoesWithTheNearerHead) {
    // A stem at x 306 with a staccato, and a head of a stem on the stave
    // (or a neighbour) whose dot lies where the staccato is: the head is 260
    // (squared) from its dot; the stem's head 968 (far) or 200 (near) from it.
    // A second head of the dotted stem may lie in the staccato.
    const LTRBRect staccato{303, 320, 311, 328}, apart{400, 250, 408, 258};
    const LTRBRect far{320, 296, 338, 308}, near{300, 304, 318, 316};
    struct Case {
        const char* name;
        int dotStave;
        int mask;
        LTRBRect above, below, head;
        int maskAfter, headsAfter;
    };
    const std::vector<Case> cases = {
        {"the dot's head is nearer", 1, 0x800, {}, staccato, far, 0, 2},
        {"the staccato's head is nearer", 1, 0x800, {}, staccato, near, 0x800, 1},
        {"both staccato marks go", 1, 0xC00, staccato, apart, far, 0, 2},
        // The mark above is tested, not the stem line across the dot.
        {"above: its own mark", 1, 0x400, apart, {}, far, 0x400, 2},
        {"the stave below", 2, 0x800, {}, staccato, far, 0, 2},
        {"two staves off", 3, 0x800, {}, staccato, far, 0x800, 2},
    };
    for (const Case& c : cases) {
        Page page({60, 260, 460, 660});
        CLocStem& dotted =
            page.AddStem(c.dotStave, {300, 250, 302, 330}, {{282, 320, 300, 332}, {304, 322, 310, 328}});
        dotted.heads[0].dots = 1;
        dotted.heads[0].dotsRect = {304, 321, 310, 327};
        dotted.TallyDots();
        CLocStem& stem = page.AddStem(1, {306, 260, 308, 335}, {c.head});
        stem.markMask = c.mask;
        stem.marks[10] = c.above;
        stem.marks[11] = c.below;
        page.loc->CleanUpRemainingSymbols();
        EXPECT_EQ(page.StemAt(1, 306).markMask, c.maskAfter) << c.name;
        const CLocStem& after = page.StemAt(c.dotStave, 300);
        ASSERT_EQ(after.headCount, c.headsAfter) << c.name;
        EXPECT_EQ(after.heads[0].dots, 1) << c.name;
    }
}

TEST(StemCleanUp, ADotSharedByTwoVoicesStaysWithTheHeadInItsSpace) {
    // One stave, lines at 260 .. 340: step 133 the space 280 .. 300, 132 and
    // 134 the lines below and above it. Two voices' heads in one column at x
    // 300 .. 318, one on an up-stem (at x 318), one on a down-stem (at x 300);
    // the dots each head was given. A line head's dot lies in the space above
    // it on an up-stem, below it on a down-stem.
    const LTRBRect inSpace{340, 287, 346, 293}, spaceAbove{340, 267, 346, 273};
    const LTRBRect space{300, 281, 318, 299}, lineAbove{300, 271, 318, 289}, lineBelow{300, 291, 318, 309};
    struct Head {
        LTRBRect rect;
        int step;
        LTRBRect dot;
    };
    struct Case {
        const char* name;
        Head up, down;
        int upDots, downDots;
    };
    const std::vector<Case> cases = {
        {"the up-stem's line head above loses the space's dot", {lineAbove, 134, inSpace}, {space, 133, inSpace}, 0,
         1},
        {"the down-stem's line head below loses it", {space, 133, inSpace}, {lineBelow, 132, inSpace}, 1, 0},
        {"a down-stem's line head above the space keeps it", {space, 133, inSpace}, {lineAbove, 134, inSpace}, 1, 1},
        {"an up-stem's line head below the space keeps it", {lineBelow, 132, inSpace}, {space, 133, inSpace}, 1, 1},
        {"a dot of its own in the space above stays", {lineAbove, 134, spaceAbove}, {space, 133, inSpace}, 1, 1},
        {"two line heads keep a shared dot", {lineAbove, 134, inSpace}, {lineBelow, 132, inSpace}, 1, 1},
    };
    for (const Case& c : cases) {
        Page page({260});
        const auto add = [&](const Head& h, bool up) {
            const int y = (h.rect.top + h.rect.bottom) / 2;
            CLocStem& stem = up ? page.AddStem(0, {318, y - 70, 320, y}, {h.rect})
                                : page.AddStem(0, {300, y, 302, y + 70}, {h.rect});
            stem.heads[0].step = h.step;
            stem.heads[0].dots = 1;
            stem.heads[0].dotsRect = h.dot;
            stem.TallyDots();
        };
        add(c.up, true);
        add(c.down, false);
        page.loc->CleanUpRemainingSymbols();
        const CLocStem& up = page.StemAt(0, 318);
        const CLocStem& down = page.StemAt(0, 300);
        EXPECT_EQ(up.heads[0].dots, c.upDots) << c.name;
        EXPECT_EQ(up.dots, c.upDots) << c.name;
        EXPECT_EQ(down.heads[0].dots, c.downDots) << c.name;
        EXPECT_EQ(down.dots, c.downDots) << c.name;
    }
}

TEST(StemCleanUp, ALineHeadLeavingASharedDotTakesTheDotOnItsOwnSide) {
    // A drawn stave, lines at 260 .. 340; a space head (step 133) and a line
    // head beside it, both given the dot in the space 280 .. 300. The line
    // head's own side may hold a dot of its own, drawn, in the next space.
    struct Case {
        const char* name;
        bool lineUp;
        LTRBRect lineHead;
        int lineStep;
        bool ownDot;
        int dotCentre;  // of the line head's dot after, 0 for none
    };
    const std::vector<Case> cases = {
        {"down-stem, its dot below drawn", false, {300, 291, 318, 309}, 132, true, 310},
        {"down-stem, no dot below", false, {300, 291, 318, 309}, 132, false, 0},
        {"up-stem, its dot above drawn", true, {300, 271, 318, 289}, 134, true, 270},
    };
    const LTRBRect shared{340, 286, 348, 294}, space{300, 281, 318, 299};
    for (const Case& c : cases) {
        DrawnPage drawn(600, 500, 260);
        drawn.DrawLines();
        drawn.Fill(shared.left, shared.top, shared.right, shared.bottom);
        if (c.ownDot) drawn.Fill(340, c.dotCentre - 4, 348, c.dotCentre + 4);
        CPageRecognizer rec;
        auto loc = LocalizeDrawnPage(rec, drawn, 260);
        CStaveLocalizer& stave = *loc->GetStaveAt(0);
        const auto add = [&](const LTRBRect& head, int step, bool up) -> CLocStem& {
            const int y = (head.top + head.bottom) / 2;
            const LTRBRect line = up ? LTRBRect{318, y - 70, 320, y} : LTRBRect{300, y, 302, y + 70};
            CLocStem& stem = stave.GetStem(stave.AddStemSorted(line));
            CLocNoteHead& h = stem.heads[size_t(stem.headCount++)];
            h.taken = 1;
            h.rect = head;
            h.step = step;
            h.dots = 1;
            h.dotsRect = shared;
            stem.UpdateExtent(true);
            stem.TallyDots();
            return stem;
        };
        add(space, 133, !c.lineUp);
        add(c.lineHead, c.lineStep, c.lineUp);
        loc->CleanUpRemainingSymbols();
        const int lineLeft = c.lineUp ? 318 : 300;
        for (int m = 0; m < stave.StemCount(); ++m) {
            const CLocStem& stem = stave.GetStem(m);
            const CLocNoteHead& h = stem.heads[0];
            if (stem.stemRect.left != lineLeft) {
                EXPECT_EQ(h.dots, 1) << c.name;
                continue;
            }
            EXPECT_EQ(h.dots, c.dotCentre ? 1 : 0) << c.name;
            if (c.dotCentre) {
                EXPECT_NEAR((h.dotsRect.top + h.dotsRect.bottom) / 2, c.dotCentre, 1) << c.name;
            }
        }
    }
}

TEST(StemCleanUp, DynamicsInsideWordsGo) {
    // Mark managers: 3 p, 7 f, 8 ff, 12 sfz.
    struct Case {
        std::string word;
        int mark;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"forte", 7, true}, {"ff", 8, false}, {"fp", 7, true},  {"mp", 3, true},
        {"poco", 3, true},  {"p", 3, false},  {"sfz", 12, false}, {"sfzp", 12, true},
        {"più", 3, true},   {"pi", 12, false},
    };
    for (const Case& c : cases) {
        Page page({60});
        CSymbol& mark = (*page.loc->marks)[c.mark];
        mark.AddItem(0, {100, 180, 120, 200});
        mark.AddItem(0, {400, 180, 420, 200});  // not under the word
        page.loc->RemoveSymbolsInText({GapTextBox{{95, 178, 60, 24}, c.word}});
        EXPECT_EQ(mark.GetCount(), c.removed ? 1 : 2) << c.word;
        if (c.removed) {
            EXPECT_EQ(mark.GetItem(0).rect.left, 400) << c.word;
        }
    }
}

TEST(StemCleanUp, PedalAndDynamicsMarksAreMasked) {
    DrawnPage drawn(300, 300, 100);
    ASSERT_TRUE(drawn.Load());
    CPageLocalizer loc(&drawn.bitmap, &drawn.table, &drawn.info);
    CWorkImage image(300, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) image.SetInk(x, y);
    const std::vector<std::tuple<int, int, bool>> marks = {
        {CMarkManagers::kPed, 10, true}, {CMarkManagers::kStar, 40, true}, {3, 70, true},  {7, 100, true},
        {11, 130, true},                 {12, 160, true},                  {0, 190, false}, {9, 220, false},
    };
    for (const auto& [index, x, masked] : marks) (*loc.marks)[index].AddItem(0, {x, 20, x + 20, 40});
    loc.MaskLocatedSymbols(image);
    for (const auto& [index, x, masked] : marks) EXPECT_EQ(image.IsInk(x + 10, 30), !masked) << index;
}

// A page score of one stave (top line 60) and one bar, 1000 x 1200 at 100 dpi.
struct BuilderPage {
    Page page{{60}};
    CPageScoreBuilder builder;
    CSystem* system = nullptr;
    BuilderPage() {
        builder.CreatePart();
        CPageFormat format;
        format.SetSizeFromPixels(1000, 1200, 100);
        builder.Start("page.tif", 0, format, 100, 1200);
        EXPECT_TRUE(builder.TakeStaveTable(page.table));
        system = builder.GetPart()->GetSystemManager().GetSystem(0);
    }
};

TEST(EmitAll, NotesComeBeforeWhatStandsOnThemOrAsksForEmptyBars) {
    BuilderPage p;
    ASSERT_NE(p.system, nullptr);
    CPageLocalizer& loc = *p.page.loc;
    std::vector<CPageLocalizer::EmitGroup> order;
    loc.emitWatch = [&](CPageLocalizer::EmitGroup group, int) { order.push_back(group); };
    // A quarter rest in the bar, and a bar repeat for empty bars only.
    loc.rests.AddSymbol(0, {500, 85, 515, 115}, 4, 0);
    loc.measureRepeats.AddItem(0, {600, 60, 620, 140}, 1);
    loc.EmitAll(p.builder, 0);
    EXPECT_GT(p.system->GetMeasure(0)->GetChunkCount(), 0);
    EXPECT_FALSE(p.system->GetMeasure(0)->IsRepeatLast());
    using G = CPageLocalizer::EmitGroup;
    const std::vector<G> want = {
        G::kEmitBarlines,       G::kEmitKeySignatures, G::kEmitTimeSignatures, G::kEmitClefs,    G::kEmitBeams,
        G::kEmitStems,          G::kEmitRests,         G::kEmitArpeggios,      G::kEmitMarks,    G::kEmitBetweenStaves,
        G::kEmitJumps,          G::kEmitMultiRests,    G::kEmitGraceNotes,     G::kEmitMeasureRepeats,
        G::kEmitLongPedals,     G::kEmitZones,         G::kEmitTrills,         G::kEmitTabulature, G::kEmitFingerings};
    EXPECT_EQ(order, want);
}

// A stave at rows 200 .. 280 (spacing 20) on a 600 x 400 page.
struct JumpPage : DrawnPage {
    CPageLocalizer loc{&bitmap, &table, &info};
    std::vector<char> answers;  // what the model is asked to say, in turn
    int asked = 0;
    JumpPage() : DrawnPage(600, 400, 200) {
        DrawLines();
        loc.jumpClassifier = [this](const CImage&) {
            ++asked;
            return answers.empty() ? '0' : answers[size_t(std::min<int>(asked, int(answers.size())) - 1)];
        };
    }
    // A ring 3 pixels thick, with or without an upright bar through it.
    void Ring(int l, int t, int r, int b, bool bar) {
        Fill(l, t, r, t + 3);
        Fill(l, b - 3, r, b);
        Fill(l, t, l + 3, b);
        Fill(r - 3, t, r, b);
        if (bar) Fill((l + r) / 2 - 1, t - 6, (l + r) / 2 + 2, b + 6);
    }
};

TEST(JumpSigns, ASignAboveTheStaveJoinsTheJumps) {
    JumpPage page;
    page.Fill(300, 100, 340, 150);  // over the stave, clear of it
    page.Fill(150, 170, 170, 230);  // reaching into the stave: never clear
    ASSERT_TRUE(page.Load());
    page.answers = {'S'};
    int rightEdge = 0;
    page.loc.ScanMeasureProfiles(0, {310, 80, 600, 290}, rightEdge);
    ASSERT_EQ(page.loc.jumps.GetCount(), 1);
    const auto& item = static_cast<const CLocMgr::ValueData&>(page.loc.jumps.GetItem(0));
    EXPECT_EQ(item.rect, (LTRBRect{300, 100, 340, 150}));
    EXPECT_EQ(item.value, 'S');
    EXPECT_EQ(item.stave, 0);
    EXPECT_EQ(rightEdge, 339);
    EXPECT_EQ(page.asked, 1);
    // The next window starts right of what was looked at.
    page.loc.ScanMeasureProfiles(0, {330, 80, 600, 290}, rightEdge);
    EXPECT_EQ(page.asked, 1);
    EXPECT_EQ(rightEdge, 410);
    // The sign reaching into the stave is found from its own window, and refused.
    rightEdge = 0;
    page.loc.ScanMeasureProfiles(0, {160, 80, 600, 290}, rightEdge);
    EXPECT_EQ(page.loc.jumps.GetCount(), 1);
}

TEST(JumpSigns, TheModelsAnswers) {
    struct Case {
        char answer;
        bool bar;
        bool kept;
    };
    const std::vector<Case> cases = {
        {'C', true, true}, {'C', false, false}, {'S', false, true}, {'0', true, false}, {' ', true, false}};
    for (const Case& c : cases) {
        JumpPage page;
        page.Ring(300, 100, 340, 150, c.bar);
        ASSERT_TRUE(page.Load());
        page.answers = {c.answer};
        int rightEdge = 0;
        EXPECT_EQ(page.loc.CheckJumpSign({300, 100, 340, 150}, 0, rightEdge), c.kept) << c.answer << c.bar;
        EXPECT_EQ(page.loc.jumps.GetCount(), c.kept ? 1 : 0) << c.answer << c.bar;
    }
}

TEST(JumpSigns, NothingOnTheStaveOrOnAChordDiagramIsASign) {
    // Lines of a worn page broken round a sign on the stave (rows 200 .. 280).
    JumpPage page;
    DrawnPage bare(600, 400, 200);
    page.bits = bare.bits;
    page.Fill(300, 210, 340, 260);
    page.Fill(400, 100, 440, 150);
    ASSERT_TRUE(page.Load());
    page.answers = {'S'};
    page.loc.guitar.AddItem(0, {390, 60, 460, 160}, 0);
    int rightEdge = 0;
    EXPECT_FALSE(page.loc.CheckJumpSign({300, 210, 340, 260}, 0, rightEdge));
    EXPECT_FALSE(page.loc.CheckJumpSign({400, 100, 440, 150}, 0, rightEdge));
    EXPECT_EQ(page.asked, 0);
    page.loc.guitar.Clear();
    EXPECT_TRUE(page.loc.CheckJumpSign({400, 100, 440, 150}, 0, rightEdge));
}

TEST(JumpSigns, ALargerHeldSignStaysAndASmallerGoes) {
    JumpPage page;
    page.Fill(300, 100, 340, 150);
    ASSERT_TRUE(page.Load());
    page.answers = {'S'};
    page.loc.jumps.AddItem(0, {290, 90, 350, 160}, 'C');
    int rightEdge = 0;
    EXPECT_FALSE(page.loc.CheckJumpSign({300, 100, 340, 150}, 0, rightEdge));
    EXPECT_EQ(page.asked, 0);
    EXPECT_EQ(page.loc.jumps.GetItem(0).rect, (LTRBRect{290, 90, 350, 160}));
    page.loc.jumps.Clear();
    page.loc.jumps.AddItem(0, {305, 105, 330, 140}, 'C');
    EXPECT_TRUE(page.loc.CheckJumpSign({300, 100, 340, 150}, 0, rightEdge));
    ASSERT_EQ(page.loc.jumps.GetCount(), 1);
    EXPECT_EQ(page.loc.jumps.GetItem(0).rect, (LTRBRect{300, 100, 340, 150}));
    // Lower than one and a half spacings: not looked at.
    EXPECT_FALSE(page.loc.CheckJumpSign({300, 100, 340, 129}, 0, rightEdge));
}

}  // namespace

}  // namespace remaining_clean_up_test
