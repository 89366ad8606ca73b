// Rests on a drawn stave (lines at 100 to 180, spacing 20): block rests,
// the candidate limits, the column roughness and the rests net.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../ScriptedRecognition.h"
#include "DrawnPage.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/RestShapeRecognizer.h"
#include "recognition/page/PageRecognizer.h"
#include "support/TestPaths.h"

namespace rest_shape_test {

namespace {

struct RestPage : DrawnPage {
    std::shared_ptr<testing_support::RecognitionScript> script =
        std::make_shared<testing_support::RecognitionScript>();
    testing_support::ScriptedEngine engine{script};
    std::unique_ptr<CPageLocalizer> localizer;
    std::unique_ptr<CRestShapeRecognizer> rests;
    RestPage() : DrawnPage(400, 400, 100) { DrawLines(); }
    void Load() {
        ASSERT_TRUE(DrawnPage::Load());
        localizer = std::make_unique<CPageLocalizer>(&bitmap, &table, &info);
        rests = std::make_unique<CRestShapeRecognizer>(localizer.get(), &bitmap, &table, &engine);
    }
    int Recognize(LTRBRect& box, int& confidence) {
        int code = 0;
        rests->RecognizeRest(box, 0, code, confidence);
        return code;
    }
};

TEST(RestShape, BlocksHangOrStand) {
    struct Case {
        int top;
        int code;
    };
    // 13 rows (0.65 s) by 30 columns (1.5 s): under the second line, on the middle line.
    for (Case c : {Case{121, 2}, Case{127, 3}}) {
        RestPage p;
        p.Fill(200, c.top, 230, c.top + 13);
        p.Load();
        LTRBRect box{200, c.top, 230, c.top + 13};
        int confidence = -1;
        EXPECT_EQ(p.Recognize(box, confidence), c.code) << c.top;
        EXPECT_EQ(box, (LTRBRect{200, c.top, 230, c.top + 13}));
        EXPECT_NEAR(p.rests->blockScore, 1.0, 0.01);
    }
}

TEST(RestShape, CandidatesTooSmallOrTooFar) {
    struct Case {
        LTRBRect ink;
        const char* why;
    };
    for (Case c : {Case{{200, 230, 215, 246}, "not taller than a spacing"},
                   Case{{200, 110, 209, 170}, "not wider than half a spacing"},
                   Case{{200, 270, 215, 320}, "more than four spacings below"},
                   Case{{200, 0, 215, 15}, "more than four spacings above"}}) {
        RestPage p;
        p.Fill(c.ink.left, c.ink.top, c.ink.right, c.ink.bottom);
        p.Load();
        LTRBRect box = c.ink;
        int confidence = 0;
        EXPECT_EQ(p.Recognize(box, confidence), 0) << c.why;
    }
    RestPage p;
    p.Load();
    LTRBRect box{200, 121, 230, 134};
    int code = 9, confidence = 9;
    EXPECT_FALSE(p.rests->RecognizeRest(box, 36, code, confidence));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(p.rests->RecognizeRest(box, 1, code, confidence));  // no such stave
}

TEST(RestShape, RoughColumnProfiles) {
    struct Case {
        int counts[5];
        bool rough;
    };
    for (Case c : {Case{{2, 9, 9, 2, 10}, true}, Case{{2, 9, 9, 3, 10}, false}, Case{{2, 9, 12, 16, 16}, false},
                   Case{{2, 18, 18, 18, 18}, true}}) {
        RestPage p;
        for (int i = 0; i < 5; ++i) p.Fill(300 + i, 250, 301 + i, 250 + c.counts[i]);
        p.Load();
        p.rests->SelectStave(LTRBRect{300, 250, 305, 270}, 0);
        EXPECT_EQ(p.rests->IsRoughColumnProfile(LTRBRect{300, 250, 305, 270}), c.rough) << c.counts[3];
        EXPECT_FALSE(p.rests->IsRoughColumnProfile(LTRBRect{300, 250, 301, 270}));
    }
}

// The square the net sees around a rectangle: side 81 (the stave's span + 1).
XYWHRect NetSquare(const XYWHRect& r) {
    const int cx = (2 * r.x + r.width - 1) / 2, cy = (2 * r.y + r.height - 1) / 2;
    return {cx - 40, cy - 40, 81, 81};
}

// Inside the stave the joins decide; outside, a block ending within two
// spacings of the top line is a half rest.
TEST(RestNet, BlockClassesByTheirJoins) {
    struct Case {
        XYWHRect block;
        int code;
        int classId;
    };
    for (Case c : {Case{{200, 121, 30, 13}, 2, 112}, Case{{200, 127, 30, 13}, 3, 113},
                   Case{{200, 88, 30, 13}, 3, 113}, Case{{200, 185, 30, 13}, 2, 112}}) {
        RestPage p;
        p.Fill(c.block.x, c.block.y, c.block.x + c.block.width, c.block.y + c.block.height);
        p.Load();
        p.script->SetClass(NetSquare(c.block), 194, 0.75f);
        tessel::SymbolData result;
        int code = 0;
        p.rests->ClassifyRestByNet(result, c.block, 0, code);
        EXPECT_EQ(code, c.code) << c.block.y;
        EXPECT_EQ(result.classCode, c.classId) << c.block.y;
        EXPECT_EQ(result.Rect(), c.block);
        EXPECT_FLOAT_EQ(result.score, 0.75f);
    }
}

// A block the net calls a whole or half rest is one only if it stands free:
// ink running on, as thick, a spacing past either end is a beam's piece.
TEST(RestNet, ABlockWhoseInkRunsOnPastItIsNoRest) {
    using BlockEngine = testing_support::OneNetEngine<tessel::RestsNet, 194>;
    // A beam 8 rows thick falling a row in four columns from x 150 to 310.
    auto slopingBeam = [](RestPage& p) {
        for (int x = 150; x < 310; ++x) p.Fill(x, 110 + (x - 150) / 4, x + 1, 118 + (x - 150) / 4);
    };
    struct Case {
        const char* what;
        XYWHRect block;  // the block the net is asked about, drawn unless beam
        int code;
    };
    const XYWHRect hanging{200, 121, 30, 13};  // under the second line
    for (Case c : {Case{"beam on to the right, thinner", hanging, kNoRest},
                   Case{"beam on to the left", hanging, kNoRest},
                   Case{"beam rising on to the right", hanging, kNoRest},
                   Case{"beam", {200, 122, 30, 15}, kNoRest}, Case{"free", hanging, 2},
                   Case{"dot after it", hanging, 2}, Case{"stem beside it", hanging, 2},
                   Case{"ledger line across it", hanging, 2}}) {
        RestPage p;
        const std::string what = c.what;
        if (what == "beam") slopingBeam(p);
        else p.Fill(c.block.x, c.block.y, c.block.x + c.block.width, c.block.y + c.block.height);
        if (what == "beam on to the right, thinner") p.Fill(230, 121, 300, 131);
        if (what == "beam on to the left") p.Fill(140, 121, 200, 134);
        if (what == "beam rising on to the right")
            for (int x = 230; x < 300; ++x) p.Fill(x, 121 - (x - 230) / 5, x + 1, 134 - (x - 230) / 5);
        if (what == "dot after it") p.Fill(236, 124, 245, 133);
        if (what == "stem beside it") p.Fill(236, 60, 239, 134);
        if (what == "ledger line across it") p.Fill(192, 128, 238, 131);
        p.Load();
        BlockEngine engine;
        CRestShapeRecognizer rests(p.localizer.get(), &p.bitmap, &p.table, &engine);
        tessel::SymbolData result;
        int code = 0;
        rests.ClassifyRestByNet(result, c.block, 0, code);
        EXPECT_EQ(code, c.code) << what;
    }
}

TEST(RestNet, NarrowCandidatesCompletionAndUnknownClasses) {
    RestPage p;
    p.Fill(200, 110, 209, 140);
    p.Fill(300, 120, 315, 150);
    p.Load();
    tessel::SymbolData result;
    int code = 0;
    // Narrower than half a spacing: the net is never asked, the code untouched.
    p.rests->ClassifyRestByNet(result, XYWHRect{200, 110, 9, 30}, 0, code);
    EXPECT_EQ(p.script->classifyCalls, 0);
    EXPECT_EQ(code, 0);
    // A lower part of class 198, 30 rows tall, completed upward to 45.
    const XYWHRect part{300, 120, 15, 30};
    p.script->SetClass(NetSquare(part), 198);
    p.rests->ClassifyRestByNet(result, part, 0, code);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(result.classCode, 114);
    EXPECT_EQ(result.Rect(), (XYWHRect{300, 105, 15, 45}));
    // An unmapped class and the unscripted (unloaded) answer: 15 and nothing.
    for (int classId : {120, 0}) {
        p.script->SetClass(NetSquare(part), classId);
        code = 0;
        p.rests->ClassifyRestByNet(result, part, 0, code);
        EXPECT_EQ(code, kNoRest);
        EXPECT_EQ(result.Rect(), (XYWHRect{}));
        EXPECT_EQ(result.classCode, 0);
    }
    // Off the page: all zero, no net.
    const int calls = p.script->classifyCalls;
    p.rests->ClassifyRestByNet(result, XYWHRect{-10, 120, 30, 30}, 0, code);
    EXPECT_EQ(p.script->classifyCalls, calls);
}

}  // namespace

namespace {

// Thick line from (x0, y0) to (x1, y1).
void Stroke(DrawnPage& p, double x0, double y0, double x1, double y1, int t) {
    const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) * 2 + 1;
    for (int i = 0; i <= steps; ++i) {
        const int x = int(std::lround(x0 + (x1 - x0) * i / steps)), y = int(std::lround(y0 + (y1 - y0) * i / steps));
        p.Fill(x - t / 2, y - t / 2, x - t / 2 + t, y - t / 2 + t);
    }
}

// An eighth-rest head and flag at (x, y), its stem running down-left to y + 34.
void EighthRest(DrawnPage& p, int x, int y) {
    for (int yy = y; yy < y + 13; ++yy)
        for (int xx = x; xx < x + 13; ++xx)
            if (std::hypot(xx - (x + 6), yy - (y + 6)) <= 6.3) p.Set(xx, yy);
    Stroke(p, x + 6, y + 10, x + 21, y + 5, 3);
    Stroke(p, x + 21, y + 5, x + 13, y + 34, 3);
}

TEST(FlaggedRests, EighthRestOnItsHeadAndStem) {
    RestPage p;
    EighthRest(p, 250, 220);
    p.Load();
    LTRBRect box{250, 220, 273, 256};
    int code = 0, confidence = 0;
    ASSERT_TRUE(p.rests->RecognizeRest(box, 0, code, confidence));
    EXPECT_EQ(code, 5);
    EXPECT_EQ(confidence, 90 + 2);
    EXPECT_EQ(box, (LTRBRect{250, 220, 274, 256}));
    EXPECT_EQ(p.rests->heads[0].box, (LTRBRect{250, 220, 262, 233}));
    EXPECT_EQ(p.rests->stemBox, (LTRBRect{262, 228, 266, 256}));
    // The quarter scorer, asked on the same box, refuses it.
    int c = 0;
    EXPECT_FALSE(p.rests->IsQuarterRest(box, c));
}

TEST(FlaggedRests, StemSearchWithoutInkAtTheBottom) {
    RestPage p;
    p.Fill(250, 220, 262, 232);
    p.Load();
    const LTRBRect box{250, 220, 272, 256};
    ASSERT_TRUE(p.rests->SelectStave(box, 0));
    p.rests->FindStem(box);
    EXPECT_EQ(p.rests->stemBox, (LTRBRect{250, 220, 250, 256}));
    EXPECT_EQ(p.rests->stemLength, 0.0);
    EXPECT_EQ(p.rests->stemWidth, 0.0);
}

// A sixteenth rest: two heads a spacing apart, the lower one shifted left by
// shift, the stem's top reach columns right of x.
void SixteenthRest(DrawnPage& p, int x, int y, int shift, int reach = 27) {
    for (int k = 0; k < 2; ++k) {
        const int hx = x + 6 - k * shift, hy = y + k * 20;
        for (int yy = hy; yy < hy + 13; ++yy)
            for (int xx = hx; xx < hx + 13; ++xx)
                if (std::hypot(xx - (hx + 6), yy - (hy + 6)) <= 6.3) p.Set(xx, yy);
        const int sx = x + reach - k * 5;
        Stroke(p, hx + 6, hy + 10, sx, hy + 5, 3);
    }
    Stroke(p, x + reach, y + 5, x + 15, y + 54, 3);
}

TEST(FlaggedRests, SixteenthRest) {
    RestPage p;
    SixteenthRest(p, 250, 200, 6);
    p.Load();
    LTRBRect box{250, 200, 280, 256};
    int code = 0, confidence = 0;
    ASSERT_TRUE(p.rests->RecognizeRest(box, 0, code, confidence));
    EXPECT_EQ(code, 6);
    EXPECT_EQ(p.rests->heads[2].box.left, 257);
    EXPECT_EQ(p.rests->heads[0].box.left, 250);
}

// The hand-drawn sixteenth's two blots down the left side over a stem; a
// single blot, or one whose worn, thickened stave line runs on beside it,
// is not two heads.
TEST(FlaggedRests, TwoHeadsOverAStemDownTheLeftSide) {
    enum Shape { TwoBlots, OneBlot, OneBlotOnAWornLine };
    for (Shape shape : {TwoBlots, OneBlot, OneBlotOnAWornLine}) {
        RestPage p;
        p.Fill(250, 124, 272, 134);
        p.Fill(250, 134, 256, 144);
        if (shape == TwoBlots)
            p.Fill(250, 144, 270, 154);
        if (shape == OneBlotOnAWornLine) {
            p.Fill(250, 137, 300, 144);
            for (int y = 137; y < 144; ++y)
                for (int x = 270; x < 274; ++x) p.Clear(x, y);
        }
        Stroke(p, 268, 154, 262, 176, 3);
        p.Load();
        const LTRBRect box{250, 122, 280, 178};
        ASSERT_TRUE(p.rests->SelectStave(box, 0));
        EXPECT_EQ(p.rests->TwoHeadsOverStem(box), shape == TwoBlots) << "shape " << shape;
    }
}

TEST(FlaggedRests, ARoundUpperHeadEndsAtItsOwnRightEdge) {
    // The upper head's first row below its top is white at its left column
    // (the half-height column); its right edge is not the box's however
    // near the stem's top stands.
    for (int reach : {27, 24, 22}) {
        RestPage p;
        SixteenthRest(p, 250, 200, 6, reach);
        p.Load();
        LTRBRect box{250, 200, 250 + reach + 3, 256};
        int code = 0, confidence = 0;
        ASSERT_TRUE(p.rests->RecognizeRest(box, 0, code, confidence)) << reach;
        EXPECT_EQ(code, 6) << reach;
        const LTRBRect& upper = p.rests->heads[2].box;
        EXPECT_EQ(upper.left, 257) << reach;
        EXPECT_LE(upper.right, 269) << reach;
    }
}

// A thirty-second rest: three round heads a spacing apart, each shifted
// left of the one above, flags to a stem from (x + 30, y + 5) to (x + 12, y + 74).
void ThirtySecondRest(DrawnPage& p, int x, int y) {
    for (int k = 0; k < 3; ++k) {
        const double hx = x + 13 - 6 * k, hy = y + 7 + 20 * k;
        for (int yy = int(hy) - 7; yy <= int(hy) + 7; ++yy)
            for (int xx = int(hx) - 7; xx <= int(hx) + 7; ++xx)
                if (std::hypot(xx - hx, yy - hy) <= 6.3) p.Set(xx, yy);
        Stroke(p, hx, hy + 4, x + 30 - 18.0 * (20 * k) / 69, hy - 2, 3);
    }
    Stroke(p, x + 30, y + 5, x + 12, y + 74, 3);
}

// A thirty-second rest cut from a worn copy (spacing 21): the rows between
// its stave lines, a row of the widest gaps left out to fit spacing 20.
const char* const kWornThirtySecond[] = {
        "......................#",
        "....................####",
        "..................#######",
        ".................#########",
        "................##########........##",
        "...............############......###",
        "...............############.....####",
        "................###########.....####",
        "................############...####",
        "................#############.#####",
        ".................##################",
        "..................#################",
        "...................###############",
        "....................##############",
        "......................###......##",
        "..............................###",
        "......##....#..#..#...........####.....#",
        "..............##............#####",
        "..............#####.........####",
        "...........########........####",
        "...........#########.......####",
        "..........##########........###",
        "..........###########......####",
        ".........#############.....###",
        ".........############....#####",
        ".........#############...#####",
        "..........####################",
        "..........###################",
        "...........##################",
        "............################",
        "............#..#####.....####",
        ".........................####",
        ".........................####",
        ".....##.#..#..#.........#####..........#",
        "..#....................#####..#",
        "......#######..........####",
        ".....#########........#####",
        ".....##########........####",
        ".....###########......####",
        "....############.....#####",
        "....############.....#####",
        "....#############..#######",
        "....######################",
        ".....####################",
        ".....####################",
        "......###################",
        "........##########.#####",
        ".............#.....#####",
        "...................#####",
        "...................#####",
        ".....#.##.#..#....#####................#",
        ".................#####",
        ".................#####",
        ".................#####",
        ".................####",
        "................#####",
        "................#####",
        "...............#####",
        "................######",
        "................#####",
        "...............######",
        "...............#####",
        "...............######",
        "...............#####",
        "..............#####",
        "..............######",
        "..............#####",
        ".......##.##.#######",
};

TEST(FlaggedRests, AThickenedThirtySecondRestKeepsItsRoundHeadsWidth) {
    // Wear thickens the heads into round dots whose first rows fall short of
    // the head's left column: each head is as wide as its upper half, not as
    // its first row inked there (before, the upper and middle heads came out
    // under half a spacing wide and the rest was refused). The drawn rest
    // reads alike.
    for (const bool worn : {true, false}) {
        RestPage p;
        if (worn) {
            int row = 0;
            for (const int top : {102, 122, 142, 162})
                for (int y = top; y < top + 17; ++y, ++row)
                    for (int x = 0; kWornThirtySecond[row][x]; ++x)
                        if (kWornThirtySecond[row][x] == '#') p.Set(250 + x, y);
        } else {
            ThirtySecondRest(p, 255, 104);
        }
        p.Load();
        LTRBRect box{258, 102, 289, 179};
        int code = 0, confidence = 0;
        p.rests->RecognizeRest(box, 0, code, confidence);
        EXPECT_EQ(code, 7) << worn;
        for (const CRestShapeRecognizer::Head* head : {&p.rests->heads[2], &p.rests->heads[1]})
            EXPECT_GE(head->box.right - head->box.left, 11) << worn;
    }
}

TEST(FlaggedRests, AStemCrossingANickedStaveLineGoesOnPastIt) {
    // A sixteenth rest in the stave at three heights, the line at 160 crossing
    // its stem under the lower head, whole or cleared for four columns right
    // of the stem: the stem is followed past the line either way.
    for (int y : {112, 116, 118})
        for (int nick : {0, 4}) {
            RestPage p;
            SixteenthRest(p, 250, y, 6);
            const int cx = int(std::lround(277 - 12.0 * (160 - (y + 5)) / 49));
            for (int row = 159; row <= 161; ++row)
                for (int x = cx + 2; x < cx + 2 + nick; ++x) p.Clear(x, row);
            p.Load();
            LTRBRect box{250, y, 281, y + 56};
            int code = 0, confidence = 0;
            p.rests->RecognizeRest(box, 0, code, confidence);
            EXPECT_EQ(code, 6) << y << " " << nick;
            EXPECT_LT(p.rests->stemBox.top, 159) << y << " " << nick;
        }
}

// The real lower head, moved right by shift columns.
class MovedLowerHead : public CRestShapeRecognizer {
public:
    using CRestShapeRecognizer::CRestShapeRecognizer;
    int shift = 0;
    void FindSixteenthLowerHead(const LTRBRect& box) override {
        CRestShapeRecognizer::FindSixteenthLowerHead(box);
        heads[0].box.left += shift;
        heads[0].box.right += shift;
    }
};

TEST(FlaggedRests, ASixteenthWhoseUpperHeadLiesLeftOfItsLowerHeadIsRefused) {
    // Drawn, the heads start at 257 (upper) and 250 (lower).
    RestPage p;
    SixteenthRest(p, 250, 200, 6);
    p.Load();
    for (int shift : {0, 7, 8}) {
        MovedLowerHead rests(p.localizer.get(), &p.bitmap, &p.table, &p.engine);
        rests.shift = shift;
        LTRBRect box{250, 200, 280, 256};
        ASSERT_TRUE(rests.SelectStave(box, 0));
        int confidence = 0;
        EXPECT_EQ(rests.IsSixteenthRest(box, confidence), shift <= 7) << shift;
        EXPECT_EQ(rests.heads[2].box.left - rests.heads[0].box.left, 7 - shift) << shift;
    }
}

// Scorers standing in for the eighth and the quarter scorer, and a quarter
// score that answers from a list, each call noting its box.
class StandInRests : public CRestShapeRecognizer {
public:
    using CRestShapeRecognizer::CRestShapeRecognizer;
    bool eighth = true, quarter = true, realQuarter = false;
    int eighthCalls = 0, quarterCalls = 0;
    std::vector<double> scores;
    std::vector<LTRBRect> scored;
    bool IsEighthRest(LTRBRect&, int& confidence) override {
        ++eighthCalls;
        confidence = 91;
        return eighth;
    }
    bool IsQuarterRest(LTRBRect& box, int& confidence) override {
        ++quarterCalls;
        if (realQuarter) return CRestShapeRecognizer::IsQuarterRest(box, confidence);
        confidence = 92;
        return quarter;
    }

protected:
    double ScoreQuarter(const LTRBRect& box) override {
        scored.push_back(box);
        return scored.size() <= scores.size() ? scores[scored.size() - 1] : 0.0;
    }
};

TEST(FlaggedRests, WhenTheEighthAndTheQuarterScorerBothPassTheEighthWins) {
    RestPage p;
    EighthRest(p, 250, 220);
    p.Load();
    for (bool eighth : {true, false}) {
        StandInRests rests(p.localizer.get(), &p.bitmap, &p.table, &p.engine);
        rests.eighth = eighth;
        LTRBRect box{250, 220, 273, 256};
        int code = 0, confidence = 0;
        ASSERT_TRUE(rests.RecognizeRest(box, 0, code, confidence)) << eighth;
        EXPECT_EQ(code, eighth ? 5 : 4);
        EXPECT_EQ(confidence, eighth ? 91 : 92);
        EXPECT_EQ(rests.eighthCalls, 1);
        EXPECT_EQ(rests.quarterCalls, eighth ? 0 : 1);
    }
}

TEST(RestShape, AQuarterScoringBetweenPointSevenAndTheThresholdIsMeasuredAgainOnTheCallersBox) {
    // A solid bar: the fitting lifts its bottom, so the fitted box is not the caller's.
    RestPage p;
    p.Fill(250, 120, 262, 160);
    p.Load();
    const LTRBRect handed{250, 120, 262, 160};
    struct Case {
        std::vector<double> scores;
        size_t calls;
        bool found;
    };
    for (const Case& c : {Case{{0.8, 0.9}, 2, true}, Case{{0.8, 0.8}, 2, false}, Case{{0.69}, 1, false},
                          Case{{0.9}, 1, true}}) {
        StandInRests rests(p.localizer.get(), &p.bitmap, &p.table, &p.engine);
        ASSERT_TRUE(rests.SelectStave(handed, 0));
        rests.scores = c.scores;
        LTRBRect box = handed;
        int confidence = 0;
        EXPECT_EQ(rests.CRestShapeRecognizer::IsQuarterRest(box, confidence), c.found) << c.scores[0];
        ASSERT_EQ(rests.scored.size(), c.calls) << c.scores[0];
        EXPECT_NE(rests.scored[0], handed);
        if (c.calls == 2) {
            EXPECT_EQ(rests.scored[1], handed);
        }
        EXPECT_EQ(confidence, int(100 * c.scores.back()));
    }
}

}  // namespace

namespace {

// An engine whose dot net calls every patch a dot.
class DotEverywhere : public tessel::Tessel {
protected:
    tessel::SymbolData Classify(tessel::LearnedNet&, const XYWHRect& rect) override {
        tessel::SymbolData d;
        d.x = rect.x;
        d.y = rect.y;
        d.width = rect.width;
        d.height = rect.height;
        d.classCode = 15;
        return d;
    }
};

TEST(RestEmission, DotsAndFermataAroundARest) {
    for (bool marks : {false, true}) {
        RestPage p;
        p.Fill(200, 121, 230, 134);  // a whole rest under the second line
        if (marks) {
            for (int y = 127 - 5; y <= 127 + 5; ++y)
                for (int x = 244 - 5; x <= 244 + 5; ++x)
                    if (std::hypot(x - 244, y - 127) <= 4.3) p.Set(x, y);
            for (int y = 55; y <= 80; ++y)
                for (int x = 190; x <= 240; ++x) {
                    const double r = std::hypot(x - 215, y - 80);
                    if (r >= 16 && r <= 19.5) p.Set(x, y);
                    if (std::hypot(x - 215, y - 75) <= 3.3) p.Set(x, y);
                }
        }
        p.Load();
        CPageRecognizer page;
        page.imageInfo = p.info;
        ASSERT_EQ(page.bitmap.Encode(page.imageInfo, p.bits.data()), 1);
        DotEverywhere engine;
        page.engine = &engine;
        CLocMgr::KeyedData item;
        item.rect = {200, 121, 230, 134};
        item.key = 2;
        int dots = 0, fermata = 0;
        CLocMgrRest::AnalyseRest(page, p.table.records[0], item, dots, fermata);
        EXPECT_EQ(dots, marks ? 1 : 0);
        EXPECT_EQ(fermata, marks ? -1 : 0);
        if (marks) {
            EXPECT_NEAR(item.mark.left, 197, 3);
        }
        // Without the net the dot is still counted by the solid-blob check.
        page.engine = nullptr;
        dots = fermata = 0;
        CLocMgrRest::AnalyseRest(page, p.table.records[0], item, dots, fermata);
        EXPECT_EQ(dots, marks ? 1 : 0);
    }
}

}  // namespace

namespace {

// tests/fixtures/pages/rests (see rests.ly): three staves of rests, one
// between each pair of barlines; whole to thirty-second, the same dotted,
// then a quarter and a whole rest under fermatas and a plain quarter.
struct RenderedRests {
    CPageRecognizer page;
    std::vector<uint8_t> bits;
    std::unique_ptr<CPageLocalizer> localizer;
    std::unique_ptr<CRestShapeRecognizer> rests;

    bool Load(const std::string& file = "rests.tif") {
        int code = 0;
        const std::string path = TestSourceDir() + "/tests/fixtures/pages/" + file;
        ShellPtr shell(LoadImageShellBilevel(path.c_str(), 0, &code));
        const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
        if (!record) return false;
        page.SetPageValues(*GetImageHeader(record));
        bits = PageRowsFromImage(*record, page.imageInfo);
        if (page.BuildPageRuns(bits.data(), bits.size()) != 1) return false;
        localizer = std::make_unique<CPageLocalizer>(&page.bitmap, &page.Staves(), &page.imageInfo);
        rests = std::make_unique<CRestShapeRecognizer>(localizer.get(), &page.bitmap, &page.Staves(), nullptr);
        return true;
    }
    bool Black(int x, int y) const {
        const int stride = page.imageInfo.stride, h = page.imageInfo.height;
        return bits[size_t(h - 1 - y) * stride + x / 8] & (0x80 >> (x % 8));
    }
    // The first ink right of x0 within the stave (half a spacing above it, a
    // spacing below), stave lines left out: a row whose span is black wall to
    // wall is a line.
    LTRBRect InkFrom(int stave, int x0, int x1) const {
        const CStaveRecord& r = page.Staves().records[size_t(stave)];
        const int top = r.First().lineY[0] - r.spacing / 2, bottom = r.First().lineY[4] + r.spacing;
        auto lineRow = [&](int y) {
            int n = 0;
            for (int x = x0; x < x1; ++x) n += Black(x, y);
            return n >= (x1 - x0) * 9 / 10;
        };
        std::vector<bool> lines(size_t(bottom - top));
        for (int y = top; y < bottom; ++y) lines[size_t(y - top)] = lineRow(y);
        auto inkInColumn = [&](int x) {
            for (int y = top; y < bottom; ++y)
                if (!lines[size_t(y - top)] && Black(x, y)) return true;
            return false;
        };
        LTRBRect box{0, 0, 0, 0};
        int x = x0;
        // Shapes wholly above the top line (a fermata's dot) are passed by.
        while (x < x1) {
            while (x < x1 && !inkInColumn(x)) ++x;
            box.left = x;
            while (x < x1 && inkInColumn(x)) ++x;
            box.right = x;
            // Rows: the inkiest run of rows (two empty rows apart; line rows
            // neither end nor start one), leaving out a fermata's legs.
            box.top = bottom;
            box.bottom = top;
            int runTop = -1, runEnd = -1, runInk = 0, bestInk = 0, empty = 0;
            for (int y = top; y <= bottom; ++y) {
                int n = 0;
                if (y < bottom && !lines[size_t(y - top)])
                    for (int xx = box.left; xx < box.right; ++xx) n += Black(xx, y);
                else if (y < bottom)
                    continue;
                if (n > 0) {
                    if (runTop < 0) runTop = y;
                    runEnd = y + 1;
                    runInk += n;
                    empty = 0;
                } else if (++empty >= 2 || y == bottom) {
                    if (runTop >= 0 && runInk > bestInk) {
                        bestInk = runInk;
                        box.top = runTop;
                        box.bottom = runEnd;
                    }
                    runTop = -1;
                    runInk = 0;
                }
            }
            if (box.bottom > r.First().lineY[0]) break;
        }
        return box;
    }
};

TEST(RenderedRests, EachDurationItsCodeThenDotsAndFermatas) {
    RenderedRests p;
    ASSERT_TRUE(p.Load());
    for (const auto& e : p.page.report.entries) ADD_FAILURE() << e.text;
    ASSERT_EQ(p.page.Staves().count, 3);
    // Barline columns from rests.truth: a bar's rest lies between the previous line and the next.
    const std::vector<std::vector<int>> bars = {{119, 864, 1442, 1784, 2015, 2198, 2358},
                                                {119, 755, 1378, 1780, 2025, 2206, 2358},
                                                {119, 537, 1813, 2339}};
    const std::vector<std::vector<int>> codes = {{2, 3, 4, 5, 6, 7}, {2, 3, 4, 5, 6, 7}, {4, 2, 4}};
    for (int k = 0; k < 3; ++k) {
        const CStaveRecord& stave = p.page.Staves().records[size_t(k)];
        for (size_t j = 0; j < codes[size_t(k)].size(); ++j) {
            const int x0 = bars[size_t(k)][j] + 8, x1 = bars[size_t(k)][j + 1] - 2;
            const LTRBRect ink = p.InkFrom(k, x0, x1);
            LTRBRect box = ink;
            int code = 0, confidence = 0;
            p.rests->RecognizeRest(box, k, code, confidence);
            EXPECT_EQ(code, codes[size_t(k)][j]) << "stave " << k << " bar " << j << " ink " << ink.left << ","
                                                 << ink.top << "," << ink.right << "," << ink.bottom;
            CLocMgr::KeyedData item;
            item.rect = ink;
            item.key = code;
            int dots = 0, fermata = 0;
            CLocMgrRest::AnalyseRest(p.page, stave, item, dots, fermata);
            EXPECT_EQ(dots, k == 1 ? 1 : 0) << "stave " << k << " bar " << j;
            EXPECT_EQ(fermata, k == 2 && j < 2 ? -1 : 0) << "stave " << k << " bar " << j;
        }
    }
}

// tests/fixtures/pages/jazz-rests: two lines of a page in the handwritten
// style, whose sixteenth rests have heads joined to the stroke in blots; the
// eighth and quarter rests beside them keep their codes.
TEST(RenderedRests, HandDrawnRestsEachTheirCode) {
    RenderedRests p;
    ASSERT_TRUE(p.Load("jazz-rests.tif"));
    ASSERT_EQ(p.page.Staves().count, 2);
    // Each rest's ink, its box ending one past its last column and row.
    struct Case {
        int stave;
        LTRBRect ink;
        int code;
    };
    const Case cases[] = {
        {0, {1579, 87, 1608, 137}, 6}, {0, {1698, 87, 1727, 137}, 6}, {1, {1265, 382, 1295, 432}, 6},
        {0, {532, 87, 559, 125}, 5},   {0, {2210, 87, 2237, 125}, 5}, {1, {2241, 382, 2268, 420}, 5},
        {0, {1282, 75, 1308, 141}, 4}, {0, {2034, 75, 2060, 128}, 4},
    };
    for (const Case& c : cases) {
        LTRBRect box = c.ink;
        int code = 0, confidence = 0;
        p.rests->RecognizeRest(box, c.stave, code, confidence);
        EXPECT_EQ(code, c.code) << "stave " << c.stave << " ink " << c.ink.left << "," << c.ink.top;
    }
}

}  // namespace

}  // namespace rest_shape_test
