// The mordent tracer on drawn zigzags and on outlines given directly.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrawnPage.h"
#include "recognition/signs/MordentTracer.h"

namespace {

using Columns = std::vector<std::pair<int16_t, int16_t>>;

// Top outline: a valley at x = 0, peaks at p/2, 3p/2, 5p/2 - k; the bottom
// outline leads by k. Ends on the last peaks, or extra columns after them.
Columns Zigzag(int peaks, int p = 12, int amp = 4, int thick = 8, int k = 3, int y0 = 100, int extra = 0) {
    Columns c;
    const int n = (2 * peaks - 1) * p / 2 - k + 1 + extra;
    for (int x = 0; x < n; ++x) {
        const int t = y0 + int(std::lround(amp * std::cos(2 * M_PI * x / p)));
        const int b = y0 + thick + int(std::lround(amp * std::cos(2 * M_PI * (x + k) / p)));
        c.push_back({int16_t(t), int16_t(b)});
    }
    return c;
}

// Signs above a stave that lies lower on the page (lines 150 to 230).
struct MordentPage : DrawnPage {
    MordentPage() : DrawnPage(200, 200, 150) {}
    void Draw(const Columns& c, int x0) {
        for (size_t k = 0; k < c.size(); ++k)
            for (int y = c[k].first; y < c[k].second; ++y) Set(x0 + int(k), y);
    }
    void Load() { ASSERT_TRUE(DrawnPage::Load()); }
};

TEST(MordentTracer, ZigzagScores) {
    MordentPage p;
    p.Load();
    CMordentTracer tracer(p.bitmap, p.params);
    EXPECT_DOUBLE_EQ(tracer.ZigzagScore(Zigzag(3)), 1.0);
    EXPECT_EQ(tracer.ZigzagScore(Zigzag(5)), 0.0);
    Columns flat(30, {int16_t(100), int16_t(105)});
    EXPECT_EQ(tracer.ZigzagScore(flat), 0.0);
    EXPECT_EQ(tracer.ZigzagScore({}), 0.0);
    EXPECT_TRUE(IntervalsOverlap(2, 5, 4, 8));
    EXPECT_TRUE(IntervalsOverlap(6, 8, 4, 8));
    EXPECT_FALSE(IntervalsOverlap(8, 9, 4, 8));
    EXPECT_FALSE(IntervalsOverlap(1, 4, 4, 8));
}

TEST(MordentTracer, FindsAZigzagAboveAndItsCrossingStroke) {
    for (bool crossed : {false, true}) {
        MordentPage p;
        const Columns z = Zigzag(3);
        p.Draw(z, 60);  // columns 60 .. 87, rows 96 .. 113
        if (crossed) p.Fill(72, 90, 74, 116);
        p.Fill(68, 130, 80, 140);  // the note group
        p.Load();
        CMordentTracer tracer(p.bitmap, p.params);
        const LTRBRect group{68, 130, 80, 140};
        ASSERT_TRUE(tracer.Find(group, -1)) << crossed;
        EXPECT_EQ(tracer.kind, crossed ? 2 : 0);
        EXPECT_EQ(tracer.above, 1);
        EXPECT_EQ(tracer.bounds.left, 60);
        EXPECT_EQ(tracer.bounds.right, 60 + int(z.size()));
        // Downward from the group there is nothing.
        EXPECT_FALSE(tracer.Find(group, 1));
        EXPECT_EQ(tracer.kind, 3);
    }
}

TEST(MordentTracer, AZigzagScoringAtLeastPointEightyNineIsAFind) {
    // Cut short by three columns, or run on by three.
    struct Case {
        int extra;
        double score;
    };
    for (Case c : {Case{-3, 0.9125}, Case{3, 0.8875}}) {
        MordentPage p;
        const Columns z = Zigzag(3, 12, 4, 8, 3, 100, c.extra);
        p.Draw(z, 60);
        p.Fill(68, 130, 80, 140);
        p.Load();
        CMordentTracer tracer(p.bitmap, p.params);
        EXPECT_DOUBLE_EQ(tracer.ZigzagScore(z), c.score) << c.extra;
        EXPECT_EQ(tracer.Find(LTRBRect{68, 130, 80, 140}, -1), c.score >= 0.89) << c.extra;
        if (c.score >= 0.89) {
            EXPECT_EQ(tracer.kind, 0);
            EXPECT_EQ(tracer.bounds.right, 60 + int(z.size()));
        }
    }
}

TEST(MordentTracer, BlobsTooLargeOrTooNarrowAreNeverScored) {
    struct Case {
        int left, top, right, bottom;
    };
    // sp = 20: wider than 50, taller than 42 or narrower than 20.
    for (Case c : {Case{40, 60, 95, 100}, Case{60, 50, 80, 95}, Case{70, 90, 85, 100}}) {
        MordentPage p;
        p.Fill(c.left, c.top, c.right, c.bottom);
        p.Load();
        CMordentTracer tracer(p.bitmap, p.params);
        EXPECT_FALSE(tracer.Find(LTRBRect{70, 130, 80, 140}, -1));
        EXPECT_TRUE(tracer.columns.empty());
    }
}

TEST(MordentTracer, GrowToInkAndNoStave) {
    MordentPage p;
    p.Fill(70, 40, 72, 120);
    p.Load();
    CMordentTracer tracer(p.bitmap, p.params);
    LTRBRect box{70, 100, 72, 120};
    tracer.GrowToInk(box, -1);
    EXPECT_EQ(box.top, 40);
    CStaveParams none;
    CMordentTracer blind(p.bitmap, none);
    EXPECT_FALSE(blind.Find(box, 0));
}

}  // namespace

