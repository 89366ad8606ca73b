// Small-shape tests on drawn windows: run extents, dots and the accidentals
// in front of note heads.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "../ScriptedRecognition.h"
#include "SyntheticPage.h"
#include "recognition/run/PageRecognizer.h"
#include "recognition/run/SignProfiles.h"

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

}  // namespace
