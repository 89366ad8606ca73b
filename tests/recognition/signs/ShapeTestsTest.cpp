// Small-shape tests on drawn windows: run extents, dots and the accidentals
// in front of note heads (and one cut from an engraved page).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../ScriptedRecognition.h"
#include "recognition/page/SyntheticPage.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/SignProfiles.h"
#include "support/TestPaths.h"

namespace {

struct ShapePage {
    SyntheticPage page;
    CPageRecognizer rec;
    explicit ShapePage(int width = 400, int height = 300) : page(width, height) {}
    void Load() {
        page.Load(rec, 300);
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
    }
    // A solid disc of radius r centred at (cx, cy).
    void Disc(int cx, int cy, int r) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r + r) page.Set(x, y);
    }
};

TEST(RunExtents, NoInkAnswersTheModesStartOrEnd) {
    ShapePage p;
    p.Load();
    EXPECT_EQ(p.rec.FindWidestRowRight(50, 10, 20, 1, 100), 20);
    EXPECT_EQ(p.rec.FindWidestRowRight(50, 10, 20, 0, 100), 10);
    EXPECT_EQ(p.rec.FindWidestRowLeft(50, 10, 20, 1, 100), 20);
    EXPECT_EQ(p.rec.FindLongestColumnDown(10, 20, 50, 1, 100), 20);
    EXPECT_EQ(p.rec.FindLongestColumnUp(10, 20, 50, -1, 100), 10);
}

TEST(RunExtents, LimitAndSides) {
    ShapePage p;
    // Row 30: a run 40..59 (20 wide); row 31: 45..54; column 100: rows 60..79.
    p.page.Fill(40, 30, 60, 31);
    p.page.Fill(45, 31, 55, 32);
    p.page.Fill(100, 60, 101, 80);
    p.page.Fill(102, 65, 103, 70);
    p.Load();
    // Each finder at, and one below, a limit equal to the run's length.
    EXPECT_EQ(p.rec.FindWidestRowRight(50, 30, 31, 0, 21), 30);  // 10 right of x beats 5
    EXPECT_EQ(p.rec.FindWidestRowRight(50, 30, 31, 0, 20), 31);  // the 20-wide run measures 0
    EXPECT_EQ(p.rec.FindWidestRowLeft(50, 30, 31, 0, 21), 30);
    EXPECT_EQ(p.rec.FindWidestRowLeft(50, 30, 31, 0, 20), 31);
    EXPECT_EQ(p.rec.FindLongestColumnDown(100, 102, 66, -1, 21), 100);
    EXPECT_EQ(p.rec.FindLongestColumnDown(100, 102, 66, -1, 20), 102);
    EXPECT_EQ(p.rec.FindLongestColumnUp(100, 102, 68, -1, 21), 100);
    EXPECT_EQ(p.rec.FindLongestColumnUp(100, 102, 68, -1, 20), 102);
    // Mode 1 takes the last of equal measures, mode 0 the first.
    p.page.Fill(0, 0, 1, 1);
    EXPECT_EQ(p.rec.FindWidestRowRight(41, 30, 31, 1, 100), 30);
}

TEST(RunExtents, ColumnsFromTheMiddle) {
    ShapePage p;
    for (int x : {20, 22, 24, 26}) p.page.Fill(x, 50, x + 1, 60);
    p.Load();
    // Two columns: the first without looking (its measure is 0 here).
    EXPECT_EQ(p.rec.FindLongestColumnDown(21, 22, 50, 0, 100), 21);
    // 20..26: mid 23, then 22/24 (equal): the nearer to the left wins.
    EXPECT_EQ(p.rec.FindLongestColumnDown(20, 26, 50, 0, 100), 22);
    EXPECT_EQ(p.rec.FindLongestColumnDown(20, 26, 50, 1, 100), 26);
    EXPECT_EQ(p.rec.FindLongestColumnDown(20, 26, 50, -1, 100), 20);
}

TEST(RunExtents, DiagonalProfile) {
    ShapePage p;
    p.page.Fill(10, 10, 20, 11);  // a bar on row 10
    p.Load();
    std::array<int16_t, 16> v{};
    int large = 0, small = 0;
    EXPECT_EQ(p.rec.DiagonalRunProfile({10, 10}, {20, 20}, v.data(), large, small, 1), 10);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(p.rec.DiagonalRunProfile({10, 0}, {20, 10}, v.data(), large, small, -1), 10);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(large, 1);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(p.rec.DiagonalRunProfile({10, 0}, {10, 10}, v.data(), large, small, 1), 0);
}

TEST(RunExtents, PeakBackwardAndCornerOverlap) {
    const int16_t v[] = {3, 8, 12, 9, 1};
    EXPECT_EQ(FindPeakBackward(v, 4, 8, 5), 1);  // 12 was seen first, the key still answers
    const ShortRect a{0, 0, 10, 10};
    EXPECT_EQ(CornerOverlapPermille(a, a), 1000);
    EXPECT_EQ(CornerOverlapPermille(ShortRect{5, 5, 5, 9}, a), 0);
    EXPECT_EQ(CornerOverlapPermille(a, ShortRect{5, 0, 15, 10}), 500);
    EXPECT_EQ(CornerOverlapPermille(ShortRect{5, 0, 15, 10}, ShortRect{0, 0, 20, 10}), 1000);
    // A cross without held corners: 0.
    EXPECT_EQ(CornerOverlapPermille(ShortRect{0, 4, 20, 6}, ShortRect{8, 0, 12, 20}), 0);
    EXPECT_EQ(CentredXYWH(10, 20, 5, 4), (XYWHRect{8, 18, 5, 4}));
}

struct DotPage : ShapePage {
    std::vector<int16_t> profile = std::vector<int16_t>(512);
    std::vector<int16_t> edges = std::vector<int16_t>(512);
    int Find(const ShortRect& window, int lo, int hi, int margin, ShortRect& out) {
        return rec.FindDot(window, profile.data(), edges.data(), 512, lo, hi, margin, out);
    }
};

TEST(DotSearch, RoundDotFoundSquareBarNot) {
    DotPage p;
    p.Disc(60, 50, 5);
    p.page.Fill(100, 20, 140, 26);  // a flat bar: not a dot
    p.Load();
    ShortRect out{};
    const int x = p.Find(ShortRect{40, 40, 80, 60}, 4, 14, 0, out);
    EXPECT_EQ(x, 65);
    EXPECT_NEAR(out.left, 55, 1);
    EXPECT_NEAR(out.right, 65, 1);
    EXPECT_EQ(out.top, 45);
    EXPECT_EQ(out.bottom, 56);
    EXPECT_EQ(p.Find(ShortRect{90, 10, 150, 40}, 4, 14, 0, out), 0);
    // Empty, inverted and off-page windows.
    EXPECT_EQ(p.Find(ShortRect{40, 60, 80, 40}, 4, 14, 0, out), 0);
    EXPECT_EQ(p.Find(ShortRect{-500, -500, -400, -400}, 4, 14, 0, out), 0);
    EXPECT_EQ(p.Find(ShortRect{40, 40, 80, 60}, 14, 4, 0, out), 0);
}

TEST(DotSearch, TwoDotsOnePerCall) {
    DotPage p;
    p.Disc(60, 50, 5);
    p.Disc(90, 50, 5);
    p.Load();
    ShortRect out{};
    ShortRect window{40, 40, 120, 60};
    const int first = p.Find(window, 4, 14, 0, out);
    ASSERT_EQ(first, 65);
    window.left = int16_t(first + 1);
    ASSERT_EQ(p.Find(window, 4, 14, 0, out), 95);
    EXPECT_NEAR(out.left, 85, 1);
    window.left = 96;
    EXPECT_EQ(p.Find(window, 4, 14, 0, out), 0);
}

TEST(DotSearch, MarginRefusesTheLastColumns) {
    DotPage p;
    p.Disc(60, 50, 5);
    p.Load();
    ShortRect out{};
    // R2 = 64 or 65; window right 72: margin 6 keeps it, 8 refuses it.
    ShortRect window{40, 40, 72, 60};
    EXPECT_GT(p.Find(window, 4, 14, 0, out), 0);
    const int r2 = out.right;
    EXPECT_GT(p.Find(window, 4, 14, 72 - r2 - 1, out), 0);
    EXPECT_EQ(p.Find(window, 4, 14, 72 - r2, out), 0);
}

TEST(DotSearch, DotTouchingALineIsTrimmedOrRefused) {
    for (int notch : {0, 1}) {
        for (int thickness : {2, 5}) {
            DotPage p;
            p.page.Fill(0, 40, 400, 40 + thickness);  // a stave line
            p.Disc(60, 40 + thickness + 6, 6);          // hanging under it
            p.page.Fill(60, 46 + thickness - 6, 61, 46 + thickness - 5);
            if (notch) p.page.Fill(59, 40, 62, 41, false);  // the line's top row broken at the dot's centre
            p.Load();
            ShortRect out{};
            const int x = p.Find(ShortRect{40, 30, 90, 70}, 4, 16, 0, out);
            // Line rows at the traced top with ink at the centre are cut away;
            // otherwise the line counts, and more than a quarter of the dot refuses it.
            if (notch && thickness == 5) {
                EXPECT_EQ(x, 0) << thickness;
            } else {
                EXPECT_GT(x, 0) << notch << " " << thickness;
                EXPECT_GE(out.top, 40 + thickness) << notch << " " << thickness;
            }
        }
    }
}

TEST(DotSearch, BuffersBoundTheTrace) {
    DotPage p;
    p.Disc(60, 50, 5);
    p.Load();
    ShortRect out{};
    // Two entries: the profile holds two rows, the edge table one row.
    EXPECT_EQ(p.rec.FindDot(ShortRect{40, 40, 80, 60}, p.profile.data(), p.edges.data(), 2, 4, 14, 0, out), 0);
    EXPECT_GT(p.rec.FindDot(ShortRect{40, 40, 80, 60}, p.profile.data(), p.edges.data(), 30, 4, 14, 0, out), 0);
}

TEST(DotSearch, DotNearAndTheNet) {
    DotPage p;
    p.Disc(60, 50, 5);
    p.Load();
    const CPageRecognizer::DotStave stave{5, 15, 20, 80};
    XYWHRect out{1, 1, 1, 1};
    p.rec.FindDotNear(out, XYWHRect{100, 100, 50, 50}, nullptr, 0, stave);
    EXPECT_EQ(out.width * out.height, 0);
    p.rec.FindDotNear(out, XYWHRect{40, 35, 40, 30}, nullptr, 0, stave);
    EXPECT_EQ(out.x, 55);
    EXPECT_EQ(out.y, 45);
    EXPECT_EQ(out.width, 11);
    // The avoid list refuses it.
    const XYWHRect avoid{50, 40, 8, 8};
    p.rec.FindDotNear(out, XYWHRect{40, 35, 40, 30}, &avoid, 1, stave);
    EXPECT_EQ(out.width * out.height, 0);
    // Cut by the window above and below: never accepted.
    p.rec.FindDotNear(out, XYWHRect{40, 48, 40, 4}, nullptr, 0, stave);
    EXPECT_EQ(out.width * out.height, 0);

    // IsDot: no engine, an unloaded net, a patch off the page, the scripted class 15.
    EXPECT_FALSE(p.rec.IsDot(XYWHRect{55, 45, 11, 11}, 20));
    auto script = std::make_shared<testing_support::RecognitionScript>();
    testing_support::ScriptedEngine engine(script);
    p.rec.engine = &engine;
    EXPECT_FALSE(p.rec.IsDot(XYWHRect{55, 45, 11, 11}, 20));
    script->SetClass(XYWHRect{50, 40, 20, 20}, 15);
    EXPECT_TRUE(p.rec.IsDot(XYWHRect{55, 45, 11, 11}, 20));
    EXPECT_FALSE(p.rec.IsDot(XYWHRect{55, 45, 11, 11}, 0));
    const int calls = script->classifyCalls;
    EXPECT_FALSE(p.rec.IsDot(XYWHRect{0, 0, 4, 4}, 20));
    EXPECT_EQ(script->classifyCalls, calls);
    p.rec.engine = nullptr;
}

// The second dot of a pair, too worn for the plain search, right of a dot
// (a disc of radius 3 at x 60): a blob of its size and rows, mostly ink and
// clear of other ink, less than two dots' widths after it; a worn stave line
// through it does not count.
TEST(DotSearch, WornTwin) {
    enum Ink { kTwin = 1, kHole = 2, kFar = 4, kBig = 8, kSpeck = 16, kLow = 32, kLine = 64, kTouch = 128 };
    struct Case {
        int ink;
        bool found;
    };
    const Case cases[] = {
        {kTwin, true},
        {kTwin | kHole, true},           // a ragged dot with a notch
        {kTwin | kLine, true},           // a broken stave line under both
        {kTwin | kSpeck, true},          // a speck before it is passed over
        {kTwin | kFar, false},           // two widths or more after it
        {kBig, false},                   // a head, not a dot
        {kTwin | kLow, false},           // in other rows
        {kTwin | kTouch, false},         // joined to a stroke
        {0, false},
    };
    for (const Case& c : cases) {
        ShapePage p;
        p.Disc(60, 50, 3);
        const int cx = c.ink & kFar ? 82 : 70, cy = c.ink & kLow ? 56 : 50;
        if (c.ink & kTwin) p.Disc(cx, cy, 3);
        if (c.ink & kHole) p.page.Fill(cx - 1, cy - 3, cx + 2, cy - 1, false);
        if (c.ink & kBig) p.Disc(74, 50, 7);
        if (c.ink & kSpeck) p.page.Set(65, 50);
        if (c.ink & kTouch) p.page.Fill(cx + 2, 20, cx + 4, 50);
        if (c.ink & kLine)
            for (int x = 0; x < 200; x += 6) p.page.Fill(x, 52, x + 5, 54);  // dashes with one-pixel gaps
        p.Load();
        ShortRect first{}, second{};
        SetShortRect(first, 57, 47, 63, 54);  // as the plain search gives the disc
        EXPECT_EQ(p.rec.FindWornTwin(first, 9, second), c.found) << c.ink;
        if (c.found && p.rec.FindWornTwin(first, 9, second)) {
            EXPECT_NEAR(second.left, cx - 3, 1) << c.ink;
            EXPECT_NEAR(second.right, cx + 3, 1) << c.ink;
        }
    }
}

// A dot that a tie starts at: the thick ink of about a third of a head's
// width is the dot; thin strokes, ink cut by the window or on a stave line, a
// head's block, a beam, a dot too small beside a wider head or a flag's end
// joined to its stem are not.
TEST(DotSearch, DotOnAStroke) {
    enum Ink { kDot = 1, kTie = 2, kHead = 4, kBeam = 8, kCross = 16, kLine = 32, kSpan = 64, kStem = 128 };
    struct Case {
        int ink;
        XYWHRect window;
        int headWidth;
        bool found;
    };
    const XYWHRect window{40, 35, 40, 30};
    const Case cases[] = {
        {kDot | kTie, window, 24, true},
        {kDot, window, 24, false},                       // a free dot: the plain search's
        {kDot | kTie, XYWHRect{40, 48, 40, 12}, 24, false},  // cut by the window
        {kDot | kTie, window, 32, false},                // small beside the head
        {kTie, window, 24, false},
        {kHead | kTie, window, 24, false},
        {kBeam, window, 24, false},
        {kCross, window, 24, false},
        {kTie | kLine, window, 24, false},  // a tie crossing a stave line
        {kDot | kSpan, window, 24, false},  // a dot on a stave line
        {kDot | kStem, window, 24, false},  // a flag's end
    };
    const CPageRecognizer::DotStave stave{5, 15, 20, 80};
    for (const Case& c : cases) {
        ShapePage p;
        if (c.ink & kDot) p.Disc(60, 50, 4);
        // A tie three rows thick from the dot's lower left, falling to the right.
        if (c.ink & kTie)
            for (int x = 50; x < 100; ++x)
                for (int y = 0; y < 3; ++y) p.page.Set(x, 53 + (x - 50) / 6 + y);
        if (c.ink & kHead) p.page.Fill(50, 44, 71, 57);
        if (c.ink & kLine) p.page.Fill(0, 57, 200, 60);
        if (c.ink & kStem) {
            p.page.Fill(48, 10, 51, 90);
            p.page.Fill(51, 48, 57, 50);
        }
        if (c.ink & kSpan) p.page.Fill(0, 53, 200, 56);
        if (c.ink & kBeam) p.page.Fill(30, 46, 95, 55);
        if (c.ink & kCross) {
            p.page.Fill(58, 36, 61, 64);
            p.page.Fill(45, 49, 75, 52);
        }
        p.Load();
        XYWHRect out{1, 1, 1, 1};
        p.rec.FindDotOnStroke(out, c.window, stave, c.headWidth);
        EXPECT_EQ(out.width > 0 && out.height > 0, c.found) << c.ink << " at y " << c.window.y << " beside "
                                                            << c.headWidth;
        if (c.found) {
            // The dot, and the tie's rows under it at most.
            EXPECT_NEAR(out.x + out.width / 2, 60, 1);
            EXPECT_LE(out.y, 46);
            EXPECT_GE(out.y + out.height, 54);
            EXPECT_LE(out.width, 11);
            EXPECT_LE(out.height, 14);
        }
    }
}

// A stave (spacing 20, lines 3 thick, top line at 100) with heads and accidentals.
struct AccidentalPage : ShapePage {
    static constexpr int kTop = 100;
    static constexpr int kSpacing = 20;
    std::vector<int16_t> buffer = std::vector<int16_t>(1024);
    CStaveCut cut;
    AccidentalPage() : ShapePage(600, 300) {
        page.DrawStave(20, 580, kTop, kSpacing, 3);
        cut.lineCount = 5;
        for (int k = 0; k < 5; ++k) cut.lineY[k] = kTop + 1 + k * kSpacing;
    }
    // y of a stave step (128 bottom line, 136 top line).
    int StepY(int step) const { return cut.lineY[4] - (step - 128) * kSpacing / 2; }
    ShortRect Head(int left, int step) {
        const int y = StepY(step);
        for (int yy = y - 8; yy <= y + 8; ++yy)
            for (int x = left; x < left + 24; ++x) {
                const double dx = (x - (left + 11.5)) / 12.0, dy = (yy - y) / 8.5;
                if (dx * dx + dy * dy <= 1.0) page.Set(x, yy);
            }
        return ShortRect{int16_t(left), int16_t(y - 8), int16_t(left + 24), int16_t(y + 9)};
    }
    // Two strokes three spaces tall, the right one lower; two thick rising bars.
    void Sharp(int cx, int y) {
        page.Fill(cx - 6, y - 26, cx - 3, y + 24);
        page.Fill(cx + 3, y - 24, cx + 6, y + 26);
        for (int x = cx - 8; x <= cx + 8; ++x) {
            const int rise = (x - cx) / 4;
            page.Fill(x, y - 13 - rise, x + 1, y - 6 - rise);
            page.Fill(x, y + 6 - rise, x + 1, y + 13 - rise);
        }
    }
    // An engraved sharp 24 wide from x: thin strokes, the right one higher,
    // and thick rising bars that run 6 past each stroke.
    void EngravedSharp(int x, int y) {
        page.Fill(x + 6, y - 25, x + 9, y + 28);
        page.Fill(x + 15, y - 28, x + 18, y + 25);
        for (int c = x; c < x + 24; ++c) {
            const int rise = (c - x) / 6;
            page.Fill(c, y - 12 - rise, c + 1, y - 4 - rise);
            page.Fill(c, y + 4 - rise, c + 1, y + 12 - rise);
        }
    }
    void Flat(int x, int y) {
        page.Fill(x, y - 44, x + 3, y + 11);
        for (int r = y - 8; r < y + 11; ++r) {
            const int reach = r < y ? 13 + (r - (y - 8)) / 2 : 17 - (r - y) * 4 / 5;
            page.Fill(x + std::max(reach - 5, 3), r, x + reach, r + 1);
        }
        page.Fill(x + 3, y - 8, x + 13, y - 5);
    }
    // The left stroke reaches higher, the right one lower; rising bars.
    void Natural(int x, int y) {
        page.Fill(x, y - 26, x + 3, y + 12);
        page.Fill(x + 10, y - 12, x + 13, y + 26);
        for (int c = x; c < x + 13; ++c) {
            const int rise = (c - x) / 2 - 3;
            page.Fill(c, y - 11 - rise, c + 1, y - 5 - rise);
            page.Fill(c, y + 5 - rise, c + 1, y + 11 - rise);
        }
    }
    // An x of two thick diagonals with square ends, about a space wide.
    void DoubleSharp(int cx, int y) {
        for (int k = -8; k <= 8; ++k) {
            page.Fill(cx + k - 1, y + k - 1, cx + k + 2, y + k + 1);
            page.Fill(cx + k - 1, y - k - 1, cx + k + 2, y - k + 1);
        }
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) page.Fill(cx + sx * 8 - 3, y + sy * 8 - 3, cx + sx * 8 + 3, y + sy * 8 + 3);
    }
    int Find(std::vector<ShortRect>& heads, std::vector<int32_t>& values) {
        Load();
        rec.FindHeadAccidentals(heads.data(), values.data(), int(heads.size()), buffer.data(), int(buffer.size()),
                                cut);
        return values.empty() ? -1 : values[0];
    }
};

TEST(HeadAccidentals, EachKindOnADrawnHead) {
    // Sharps and naturals in a space and on a line: the shape scores see the
    // whole sign, so a natural is not taken for a sharp nor missed.
    struct Case {
        const char* name;
        int code;
        int step;
    };
    for (Case c : {Case{"sharp", 128, 131}, Case{"sharp", 128, 130}, Case{"flat", 32, 131},
                   Case{"natural", 8, 130}, Case{"natural", 8, 131}, Case{"natural", 8, 133},
                   Case{"double sharp", 192, 131}, Case{"double flat", 48, 131}, Case{"none", 0, 131}}) {
        AccidentalPage p;
        const int step = c.step;
        const int y = p.StepY(step);
        std::vector<ShortRect> heads{p.Head(300, step)};
        std::vector<int32_t> values{step};
        const std::string name = c.name;
        if (name == "sharp") p.Sharp(284, y);
        if (name == "flat") p.Flat(280, y);
        if (name == "natural") p.Natural(282, y);
        if (name == "double sharp") p.DoubleSharp(286, y);
        if (name == "double flat") {
            p.Flat(280, y);
            p.Flat(262, y);
        }
        EXPECT_EQ(p.Find(heads, values), c.code) << name << " at step " << step;
        if (c.code != 0) {
            EXPECT_LT(heads[0].right, 300) << name;
            EXPECT_LT(heads[0].left, 290) << name;
        } else {
            EXPECT_EQ(heads[0].left, 300);
        }
    }
}

TEST(HeadAccidentals, SharpWhoseBarsOverhangItsStrokes) {
    // The bars reach as far left of the left stroke as the right stroke lies
    // from it: the sign's left edge is found past them, on a line and in a
    // space, alone and with a chord head above.
    for (int step : {130, 131, 133})
        for (bool chord : {false, true}) {
            AccidentalPage p;
            const int y = p.StepY(step);
            p.EngravedSharp(272, y);
            std::vector<ShortRect> heads{p.Head(300, step)};
            std::vector<int32_t> values{step};
            if (chord) {
                heads.push_back(p.Head(300, step + 2));
                values.push_back(step + 2);
            }
            EXPECT_EQ(p.Find(heads, values), 128) << step << " chord " << chord;
            EXPECT_LE(heads[0].left, 274) << step;
            EXPECT_GE(heads[0].right, 294) << step;
            if (chord) {
                EXPECT_EQ(values[1], 0) << step;
            }
        }
}

TEST(HeadAccidentals, NaturalLeftOfAFlatStaysAFlat) {
    for (int step : {130}) {
        AccidentalPage p;
        const int y = p.StepY(step);
        p.Flat(280, y);
        p.Natural(266, y);
        std::vector<ShortRect> heads{p.Head(300, step)};
        std::vector<int32_t> values{step};
        EXPECT_EQ(p.Find(heads, values), 32) << step;
        EXPECT_LE(heads[0].left, 267) << step;
        EXPECT_GE(heads[0].right, 295) << step;
    }
}

// Blurred copies: a natural's counter fills in, a speck of paper breaks its
// right stroke below the body, and its closing parenthesis meets it in a
// row. The filled body looks like a flat's bowl, but the right stroke runs
// on more than a space below the head's middle, where a bowl has ended; and
// the parenthesis is still one where it meets the sign.
TEST(HeadAccidentals, ABlurredNaturalInParenthesesIsNoFlat) {
    struct Case {
        const char* sign;
        int step;
        int bow, half;  // the closing parenthesis: its bow and half height
        int broken;     // the row below the middle where the right stroke breaks, 0 for none
        int code;       // -1: anything but a flat
    };
    const Case cases[] = {
        {"natural", 131, 2, 12, 12, -1}, {"natural", 131, 3, 15, 14, -1}, {"natural", 132, 2, 15, 12, -1},
        {"natural", 131, 2, 15, 0, 8},   {"natural", 131, 3, 18, 0, 8},   {"flat", 131, 2, 15, 0, 32},
        {"flat", 132, 2, 15, 0, 32},     {"flat", 130, 0, 0, 0, 32},
    };
    for (const Case& c : cases) {
        AccidentalPage p;
        const int y = p.StepY(c.step);
        std::vector<ShortRect> heads{p.Head(312, c.step)};
        std::vector<int32_t> values{c.step};
        if (std::string(c.sign) == "natural") {
            p.Natural(282, y);
            p.page.Fill(282, y - 10, 295, y + 10);  // the counter blurred shut
            if (c.broken) p.page.Fill(290, y + c.broken, 300, y + c.broken + 1, false);
        } else {
            p.Flat(278, y);
        }
        if (c.half > 0) {
            for (int r = y - c.half; r <= y + c.half; ++r) {
                const int bow = int(std::lround(c.bow * (1.0 - double(r - y) * (r - y) / (c.half * c.half))));
                p.page.Fill(296 + bow, r, 299 + bow, r + 1);
            }
            p.page.Fill(294, y - 1, 297 + c.bow, y);  // where it meets the sign
        }
        const int code = p.Find(heads, values);
        if (c.code < 0)
            EXPECT_NE(code, 32) << c.sign << " at step " << c.step << " bow " << c.bow << " broken " << c.broken;
        else
            EXPECT_EQ(code, c.code) << c.sign << " at step " << c.step << " bow " << c.bow << " broken " << c.broken;
    }
}

TEST(HeadAccidentals, BarlineBetweenAccidentalAndHead) {
    for (bool barline : {false, true}) {
        AccidentalPage p;
        const int y = p.StepY(131);
        p.Sharp(284, y);
        if (barline) p.page.Fill(296, AccidentalPage::kTop, 298, AccidentalPage::kTop + 83);
        std::vector<ShortRect> heads{p.Head(300, 131)};
        std::vector<int32_t> values{131};
        EXPECT_EQ(p.Find(heads, values), barline ? 0 : 128);
    }
}

TEST(HeadAccidentals, ChordHeadsShareNoAccidental) {
    AccidentalPage p;
    // Heads a second apart; one sharp each, the upper one's further left.
    const ShortRect lower = p.Head(300, 131), upper = p.Head(324, 132);
    p.Sharp(284, p.StepY(131));
    p.Sharp(262, p.StepY(132));
    std::vector<ShortRect> heads{lower, upper};
    std::vector<int32_t> values{131, 132};
    p.Find(heads, values);
    EXPECT_EQ(values[0], 128);
    EXPECT_EQ(values[1], 128);
    EXPECT_GT(heads[0].left, 270);
    EXPECT_LT(heads[1].right, 276);
    EXPECT_LE(CornerOverlapPermille(heads[0], heads[1]), 500);
}

TEST(HeadAccidentals, SecondRightOfTheStemSearchesPastTheHeadLeftOfIt) {
    // A stem-down second: the lower head left of the stem, the upper one right
    // of it with a flat in front of the lower head. The upper head's search
    // starts at the stem and finds the flat once it is moved past the lower head.
    AccidentalPage p;
    const ShortRect upper = p.Head(300, 131), lower = p.Head(277, 130);
    p.page.Fill(299, p.StepY(131), 302, p.StepY(131) + 70);
    p.Flat(255, p.StepY(131));
    std::vector<ShortRect> heads{upper, lower};
    heads[0].left = 299;
    std::vector<int32_t> values{131, 130};
    p.Find(heads, values);
    EXPECT_EQ(values[0], 32);
    EXPECT_EQ(values[1], 0);
    EXPECT_LT(heads[0].right, 277);
}

TEST(HeadAccidentals, AHeadRightOfTheStemSearchesBetweenItsNeighbourAndTheNeighboursAccidental) {
    // A stem-down second: the upper head right of the stem with a flat just
    // in front of the lower head, the lower head with a natural further left.
    // The lower head reads the natural past the flat; the upper head then
    // searches from the lower head's left edge, not from the natural's.
    for (int gap : {4, 6}) {
        AccidentalPage p;
        const ShortRect upper = p.Head(300, 131), lower = p.Head(277, 130);
        p.page.Fill(299, p.StepY(131), 302, p.StepY(131) + 70);
        p.Flat(277 - gap - 17, p.StepY(131));
        p.Natural(277 - gap - 17 - 5 - 13, p.StepY(130));
        std::vector<ShortRect> heads{upper, lower};
        heads[0].left = 299;
        std::vector<int32_t> values{131, 130};
        p.Find(heads, values);
        EXPECT_EQ(values[0], 32) << gap;
        EXPECT_EQ(values[1], 8) << gap;
        EXPECT_LE(heads[1].right, heads[0].left) << gap;
    }
}

TEST(HeadAccidentals, ASignTwoHeadsReadGoesToTheHeadItLinesUpWith) {
    // A blurred stem-down second (tests/fixtures/accidentals, cut from an
    // engraved page): the upper head right of the stem, the lower one left of
    // it, a natural each. Both heads read the nearer natural, the lower one
    // with the better shape score; its middle lines up with the upper head,
    // so it is the upper head's and the lower head takes the further one.
    // (The stave lines at 48, 69, 90, 110 and 131.)
    int code = 0;
    ShellPtr shell(LoadImageShellBilevel((TestSourceDir() + "/tests/fixtures/accidentals/natural-second.tif").c_str(),
                                         0, &code));
    ImageRecord* image = shell ? GetShellImage(shell.get(), 0) : nullptr;
    ASSERT_NE(image, nullptr);
    ShapePage p(GetImageWidth(image), GetImageHeight(image));
    for (int y = 0; y < GetImageHeight(image); ++y)
        for (int x = 0; x < GetImageWidth(image); ++x)
            if (GetImageRow(image, y)[x / 8] & (0x80 >> (x % 8))) p.page.Set(x, y);
    p.Load();
    CStaveCut cut;
    cut.lineCount = 5;
    const int lines[5] = {48, 69, 90, 110, 131};
    for (int k = 0; k < 5; ++k) cut.lineY[k] = lines[k];
    // The heads as the blurred page gives them, the upper one read a few rows high.
    std::vector<ShortRect> heads{{107, 36, 134, 53}, {83, 48, 108, 65}};
    std::vector<int32_t> values{136, 135};
    std::vector<int16_t> buffer(1024);
    p.rec.FindHeadAccidentals(heads.data(), values.data(), 2, buffer.data(), int(buffer.size()), cut);
    EXPECT_EQ(values[0], 8);
    EXPECT_EQ(values[1], 8);
    EXPECT_GE(heads[0].left, 55);
    EXPECT_LE(heads[1].right, heads[0].left);
}

TEST(HeadAccidentals, BadInput) {
    AccidentalPage p;
    p.Load();
    std::vector<ShortRect> heads(20, p.Head(300, 131));
    std::vector<int32_t> values(20, 131);
    // More than 16 heads: the first 16 are looked at; nothing drawn, nothing found.
    EXPECT_FALSE(p.rec.FindHeadAccidentals(heads.data(), values.data(), 20, p.buffer.data(), 64, p.cut));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[size_t(i)], 0);
    CStaveCut flat = p.cut;
    flat.lineCount = 0;
    values.assign(20, 131);
    EXPECT_FALSE(p.rec.FindHeadAccidentals(heads.data(), values.data(), 1, p.buffer.data(), 64, flat));
    EXPECT_EQ(values[0], 0);
    // Heads at the page's left edge read the outside as empty.
    heads[0] = ShortRect{0, 140, 24, 157};
    EXPECT_FALSE(p.rec.FindHeadAccidentals(heads.data(), values.data(), 1, p.buffer.data(), 64, p.cut));
}

}  // namespace

