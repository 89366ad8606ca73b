#include <CImg.h>
#include <gtest/gtest.h>

#include "recognition/signs/RunTracer.h"
#include "recognition/signs/StemlessHeads.h"
#include "recognition/signs/DrawnPage.h"

namespace {

// A white image (255) with ink (0) drawn into it.
struct InkImage {
    tessel::Image image;
    InkImage(int w, int h) : image(w, h, 1, 1, 255) {}
    void Fill(int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) image(x, y) = 0;
    }
};

TEST(RunTracer, TracesPiecesEightConnected) {
    InkImage ink(60, 40);
    ink.Fill(5, 5, 6, 6);  // a lone pixel
    // Two squares meeting only at a corner.
    ink.Fill(20, 10, 24, 14);
    ink.Fill(24, 14, 28, 18);
    // A U shape: its arms join only through the bottom row.
    ink.Fill(40, 5, 42, 20);
    ink.Fill(50, 5, 52, 20);
    ink.Fill(40, 20, 52, 22);
    CRunTracer tracer(ink.image);
    EXPECT_EQ(tracer.Trace(5, 5), (XYWHRect{5, 5, 1, 1}));
    EXPECT_EQ(tracer.Trace(20, 10), (XYWHRect{20, 10, 8, 8}));
    EXPECT_EQ(tracer.Trace(27, 17), (XYWHRect{20, 10, 8, 8}));
    EXPECT_EQ(tracer.Trace(51, 5), (XYWHRect{40, 5, 12, 17}));
    // A background seed traces the white piece around it.
    const XYWHRect inside = tracer.Trace(45, 10);
    EXPECT_EQ(inside.x, 0);  // the hole of the U is open above: all of the paper
    EXPECT_EQ(inside.width, 60);
}

TEST(RunTracer, LimitsAndRegions) {
    InkImage ink(80, 40);
    ink.Fill(10, 10, 36, 12);  // 26 wide, 2 high
    CRunTracer tracer(ink.image);
    tracer.maxWidth = tracer.maxHeight = 25;
    EXPECT_EQ(tracer.Trace(10, 10), XYWHRect{});
    tracer.maxWidth = 26;
    EXPECT_EQ(tracer.Trace(10, 10), (XYWHRect{10, 10, 26, 2}));
    // One limit set and the other 0: every piece fails.
    tracer.maxHeight = 0;
    EXPECT_EQ(tracer.Trace(10, 10), XYWHRect{});
    tracer.maxWidth = 0;
    EXPECT_EQ(tracer.Trace(10, 10), (XYWHRect{10, 10, 26, 2}));
    // A narrower region stops the runs at its edges, and rows outside it are not visited.
    const XYWHRect region{15, 11, 10, 20};
    EXPECT_EQ(tracer.Trace(20, 11, &region), (XYWHRect{15, 11, 10, 1}));
    // A seed outside the region, or off the image, answers the empty rectangle.
    EXPECT_EQ(tracer.Trace(12, 10, &region), XYWHRect{});
    EXPECT_EQ(tracer.Trace(-1, 5), XYWHRect{});
    EXPECT_EQ(tracer.Trace(80, 5), XYWHRect{});
    const XYWHRect offPage{70, 30, 40, 40};
    EXPECT_EQ(tracer.Trace(75, 35, &offPage), (XYWHRect{70, 30, 10, 10}));
}

TEST(RunTracer, SeedFinders) {
    InkImage ink(40, 40);
    ink.Fill(12, 20, 14, 21);
    ink.Fill(25, 8, 26, 9);
    const XYWHRect all{0, 0, 40, 40};
    EXPECT_EQ(FirstSeedTopDown(ink.image, all), (PixelPoint{25, 8}));
    EXPECT_EQ(FirstSeedBottomUp(ink.image, all), (PixelPoint{12, 20}));
    EXPECT_EQ(FirstSeedTopDown(ink.image, (XYWHRect{0, 0, 10, 40})), (PixelPoint{-1, -1}));
    EXPECT_EQ(FirstSeedBottomUp(ink.image, (XYWHRect{30, 30, 20, 20})), (PixelPoint{-1, -1}));
    // The spiral finds the ink nearest the centre.
    EXPECT_EQ(SeedNearCentre(ink.image, (XYWHRect{5, 15, 15, 11})), (PixelPoint{12, 20}));
    EXPECT_EQ(SeedNearCentre(ink.image, (XYWHRect{12, 20, 1, 1})), (PixelPoint{12, 20}));
    // Only a far corner inked in a wide, low rectangle: the spiral leaves it first.
    InkImage corner(40, 40);
    corner.Fill(0, 10, 1, 11);
    EXPECT_EQ(SeedNearCentre(corner.image, (XYWHRect{0, 10, 30, 5})), (PixelPoint{-1, -1}));
    EXPECT_EQ(SeedNearCentre(corner.image, (XYWHRect{0, 0, 21, 21})), (PixelPoint{0, 10}));
}

TEST(ShapeMoments, SymmetricShapesHaveNoOddInvariants) {
    DrawnPage page(200, 100, 300);
    // A plus sign and a ring: centrally symmetric.
    page.Fill(20, 10, 26, 40);
    page.Fill(8, 22, 38, 28);
    page.Fill(60, 10, 90, 14);
    page.Fill(60, 36, 90, 40);
    page.Fill(60, 10, 64, 40);
    page.Fill(86, 10, 90, 40);
    // An L, moved by (7, 3) inside its box.
    page.Fill(110, 10, 116, 40);
    page.Fill(110, 34, 130, 40);
    ASSERT_TRUE(page.Load());
    CShapeMoments m(page.bitmap);
    for (const LTRBRect& box : {LTRBRect{8, 10, 38, 40}, LTRBRect{60, 10, 90, 40}}) {
        m.Compute(box.left, box.top, box.right, box.bottom);
        EXPECT_GT(m.Invariant1(), 0.01);
        EXPECT_NEAR(m.Invariant3(), 0.0, 1e-3);
        EXPECT_NEAR(m.Invariant4(), 0.0, 1e-3);
        EXPECT_NEAR(m.Invariant5(), 0.0, 1e-3);
        EXPECT_NEAR(m.Invariant6(), 0.0, 1e-3);
    }
    m.Compute(105, 5, 140, 50);
    const double l[6] = {m.Invariant1(), m.Invariant2(), m.Invariant3(), m.Invariant4(), m.Invariant5(), m.Invariant6()};
    EXPECT_GT(l[3], 0.01);
    m.Compute(98, 2, 133, 47);
    const double moved[6] = {m.Invariant1(), m.Invariant2(), m.Invariant3(),
                             m.Invariant4(), m.Invariant5(), m.Invariant6()};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(moved[i], l[i], 1e-9) << i;
    // Boxes under 2 pixels on a side: all 0.
    m.Compute(110, 10, 111, 40);
    EXPECT_EQ(m.Invariant4(), 0.0);
    m.Compute(110, 10, 130, 11);
    EXPECT_EQ(m.Invariant1(), 0.0);
}

}  // namespace
