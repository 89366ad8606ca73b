// Articulation and bowing marks drawn around a note group.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/page/SyntheticPage.h"
#include "recognition/signs/MarkTraces.h"
#include "recognition/page/PageRecognizer.h"

namespace {

// A note group (one head) under a stave whose lines are far away, u = 20.
struct MarkTracePage {
    SyntheticPage page{500, 400};
    CPageRecognizer rec;
    // The buffers below hold raw pointers into these two vectors, so the vectors must be declared
    // first and never resized. A copied page would still point into the tables of the page it was
    // copied from.
    std::vector<int16_t> left = std::vector<int16_t>(1024), right = std::vector<int16_t>(1024);
    CPageRecognizer::MarkBuffers buffers{left.data(), right.data(), 1024};
    CPageRecognizer::MarkArea area;
    // Only area.w follows the argument; the drawn head and the group rectangle stay 24 wide. A
    // test can thus move the width gate while the picture stays the same.
    MarkTracePage(int w = 24) {
        area.group = ShortRect{200, 200, 224, 217};
        area.u = 20;
        area.w = w;
        area.topLineY = 250;
        area.bottomLineY = 170;
        page.Fill(200, 200, 224, 217);
    }
    // Draw first, then load: the recognizer's bitmap is encoded from the page's bits at this
    // moment, so later strokes would not reach it. A failed assertion leaves only this function,
    // and the calling test runs on.
    void Load() {
        page.Load(rec, 300);
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
    }
    // Stamps t x t squares at samples less than half a pixel apart along the longer axis, so the
    // stroke has no gaps. The added 1 keeps steps above zero for a line of no length. With t = 3,
    // a sample at column 200 fills columns 199 to 201.
    void Line(double x0, double y0, double x1, double y1, int t) {
        const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) * 2 + 1;
        for (int i = 0; i <= steps; ++i) {
            const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
            page.Fill(int(std::lround(x)) - t / 2, int(std::lround(y)) - t / 2, int(std::lround(x)) - t / 2 + t,
                      int(std::lround(y)) - t / 2 + t);
        }
    }
    // An accent of the given width above the group, its tip right, 14 tall.
    void Accent(int width) {
        // Centres the accent on the head's middle column 212: a width of 24 puts the tip at 224
        // and the open ends at 200. The stroke centres span rows 168 to 182, clear of the head's
        // top at 200.
        const int tip = 200 + (24 + width) / 2, y = 175;
        Line(tip - width, y - 7, tip, y, 3);
        Line(tip - width, y + 7, tip, y, 3);
    }
};

TEST(AccentMarks, WidthAgainstTheHeadWidth) {
    // The accent measures n = 26 columns (its strokes are 3 thick): found for
    // head widths w with w - w / 4 <= n <= 3w, that is 9 to 34.
    {
        MarkTracePage p;
        p.Accent(24);
        p.Load();
        ShortRect above{}, below{};
        ASSERT_EQ(p.rec.FindAccentMarks(p.area, p.buffers, above, below), 0x10);
        ASSERT_EQ(above.right - above.left, 26);
    }
    struct Case {
        int w;
        bool found;
    };
    // Each pair straddles one limit for n = 26, with w / 4 rounded down. 3w gives 27 for 9 but 24
    // for 8; w - w / 4 gives 26 for 34 but 27 for 35.
    for (Case c : {Case{9, true}, Case{8, false}, Case{34, true}, Case{35, false}}) {
        MarkTracePage p(c.w);
        p.Accent(24);
        p.Load();
        ShortRect above{}, below{};
        const int mask = p.rec.FindAccentMarks(p.area, p.buffers, above, below);
        EXPECT_EQ(mask, c.found ? 0x10 : 0) << c.w;
        if (c.found) {
            EXPECT_NEAR(above.right, 224, 2) << c.w;
            EXPECT_NEAR(above.left, 200, 3) << c.w;
        }
    }
    MarkTracePage none;
    none.Load();
    ShortRect above{}, below{};
    EXPECT_EQ(none.rec.FindAccentMarks(none.area, none.buffers, above, below), 0);
}

TEST(SoftAccentMarks, TwoStrokesFoundOneThickStrokeNot) {
    for (bool solid : {false, true}) {
        MarkTracePage p;
        // A wedge with its apex down below the group, 22 rows tall.
        const int apexY = 250, apexX = 212;
        if (solid) {
            for (int y = apexY - 22; y <= apexY; ++y) {
                // The solid wedge keeps the outline of the two strokes: 25 columns (200 to 224) at
                // its top row 228, 3 at the apex. Only the filled inside differs between the
                // passes.
                const int half = (apexY - y) / 2 + 1;
                p.page.Fill(apexX - half, y, apexX + half + 1, y + 1);
            }
        } else {
            p.Line(apexX - 11, apexY - 22, apexX, apexY, 3);
            p.Line(apexX + 11, apexY - 22, apexX, apexY, 3);
        }
        p.Load();
        ShortRect r{};
        int lw = 0, rw = 0;
        const ShortRect window{200, 217, 224, 217 + 120};
        // The trace itself succeeds for both shapes; the stroke widths tell them apart. Both start
        // at 0, so neither expected result can come from a value left unwritten.
        ASSERT_EQ(p.rec.TraceWedge(window, 20, 24, p.buffers, 1, r, lw, rw), 1) << solid;
        if (solid) {
            EXPECT_EQ(lw, -1);
            EXPECT_EQ(rw, -1);
        } else {
            EXPECT_GT(lw, 0);
            EXPECT_GT(rw, 0);
        }
        ShortRect above{}, below{};
        EXPECT_EQ(p.rec.FindSoftAccentMarks(p.area, p.buffers, above, below), solid ? 0 : 0x80);
    }
}

TEST(BowingMarks, DownBowNeedsBothLegsAndNoStem) {
    enum Variant { Whole, NoRightLeg, Stem };
    for (Variant v : {Whole, NoRightLeg, Stem}) {
        MarkTracePage p;
        // m = 170 (the top line); the bar hangs 50 rows above it.
        p.page.Fill(198, 120, 227, 125);
        p.page.Fill(198, 125, 201, 142);
        if (v != NoRightLeg) p.page.Fill(224, 125, 227, 142);
        // The stem cuts through the bar between the legs and sticks out above and below. Bar and
        // both legs remain whole, so the stem alone must cause the refusal.
        if (v == Stem) p.page.Fill(211, 100, 213, 160);
        p.Load();
        ShortRect down{}, up{};
        const int mask = p.rec.FindBowingMarks(p.area, p.buffers, down, up);
        // Only the down-bow bit is compared; whatever the search reports for an up-bow does not
        // affect this test.
        EXPECT_EQ(mask & 2, v == Whole ? 2 : 0) << v;
        if (v == Whole) {
            EXPECT_EQ(down.top, 119);  // the row above the bar
            // The legs are filled up to, but not including, row 142, so 141 is their last inked
            // row.
            EXPECT_EQ(down.bottom, 141);
        }
    }
}

TEST(FermataMarks, ArcNeedsItsDot) {
    for (bool dot : {true, false}) {
        MarkTracePage p;
        // An arc open downward above the group, radius 18, centre (212, 150).
        for (int y = 130; y <= 150; ++y)
            for (int x = 190; x <= 234; ++x) {
                // The ring keeps whole columns 193 to 231 on its lowest row, since 19 is within
                // the outer radius and 20 is not. The edge checks below rest on these two numbers.
                const double r = std::hypot(x - 212, y - 150);
                if (r >= 16 && r <= 19.5 && y <= 150) p.page.Set(x, y);
            }
        // The dot is 7 pixels across and sits 5 rows above the arc's open side, well inside the
        // inner radius of 16, so it never touches the arc.
        if (dot)
            for (int y = 142; y <= 148; ++y)
                for (int x = 209; x <= 215; ++x)
                    if (std::hypot(x - 212, y - 145) <= 3.3) p.page.Set(x, y);
        p.Load();
        ShortRect above{}, below{};
        EXPECT_EQ(p.rec.FindFermataMarks(p.area, p.buffers, above, below), dot ? 4 : 0);
        if (dot) {
            EXPECT_NEAR(above.left, 193, 2);
            EXPECT_NEAR(above.right, 231, 2);
        }
    }
}

TEST(MarkTraces, SharedTracesAnswerAsFreshOnes) {
    // A wedge below the group, a dotted arc above it and one below, and lines
    // across the centre column; the tests asked in turn over windows of many
    // heights (so arms cut at one height run on at the next) and with short
    // arm tables, sharing their traces, answer as each traced afresh.
    MarkTracePage p;
    p.Line(201, 228, 212, 250, 3);
    p.Line(223, 228, 212, 250, 3);
    for (int cy : {150, 330})
        for (int y = cy - 20; y <= cy + 20; ++y)
            for (int x = 190; x <= 234; ++x) {
                // The lower arc mirrors the upper one: it keeps the rows from its centre down, and
                // its dot moves 5 rows down instead of up.
                const double r = std::hypot(x - 212, y - cy);
                if (r >= 16 && r <= 19.5 && (cy == 150 ? y <= cy : y >= cy)) p.page.Set(x, y);
                if (std::hypot(x - 212, y - (cy == 150 ? cy - 5 : cy + 5)) <= 3.3) p.page.Set(x, y);
            }
    p.page.Fill(150, 270, 280, 273);
    p.page.Fill(150, 290, 280, 292);
    p.page.Fill(150, 110, 280, 113);
    p.Load();
    struct Answer {
        int found = 0, leftWidth = 0, rightWidth = 0;
        ShortRect out{};
        // Equality covers the widths and the rectangle too, so a shared trace that finds the same
        // mark with other measurements still fails.
        bool operator==(const Answer&) const = default;
    };
    const auto ask = [&](bool arc, const ShortRect& window, int direction, const CPageRecognizer::MarkBuffers& b) {
        Answer a;
        a.found = arc ? p.rec.TraceFermataArc(window, 20, 24, b, direction, a.out, a.leftWidth, a.rightWidth)
                      : p.rec.TraceWedge(window, 20, 24, b, direction, a.out, a.leftWidth, a.rightWidth);
        return a;
    };
    // Two empty answers are equal as well. Counting the finds shows that the comparisons did not
    // pass merely because no window held a mark.
    int found = 0;
    for (int capacity : {1024, 24, 12}) {
        // A new set of traces for each capacity, so arms followed with one table length are not
        // carried over to another. Both buffer sets use the same two arm tables, and the fresh
        // question is asked first each time.
        CPageRecognizer::MarkTraces traces;
        CPageRecognizer::MarkBuffers shared = p.buffers, fresh = p.buffers;
        shared.capacity = fresh.capacity = capacity;
        shared.traces = &traces;
        // The heights go up and down on purpose of the comparison: traces begun in a tall window
        // are asked about in a short one, and the other way round.
        for (int height : {140, 6, 30, 12, 60, 20, 90}) {
            for (int edge : {0, 15, 24, 40, 53}) {
                for (int direction : {1, 0}) {
                    for (bool arc : {true, false}) {
                        // The windows lie edge rows away from the group on either side. The
                        // largest one below ends at row 217 + 53 + 140 = 410, past the page's 400
                        // rows, so clipping is compared too.
                        const ShortRect below{200, int16_t(217 + edge), 224, int16_t(217 + edge + height)};
                        const ShortRect above{200, int16_t(200 - edge - height), 224, int16_t(200 - edge)};
                        for (const ShortRect& window : {below, above}) {
                            const Answer a = ask(arc, window, direction, fresh);
                            EXPECT_TRUE(ask(arc, window, direction, shared) == a)
                                << capacity << " " << height << " " << edge << " " << direction << " " << arc;
                            found += a.found;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GE(found, 6);  // the marks are found where the windows hold them
}

TEST(StaccatoMarks, SmallestDotBelowTwentyEight) {
    struct Case {
        int side;
        int mask;
    };
    // u = 20: dots of 4 to 15 pixels; 3 is too small.
    for (Case c : {Case{3, 0}, Case{4, 0x800}, Case{6, 0x800}}) {
        MarkTracePage p;
        p.page.Fill(210, 222, 210 + c.side, 222 + c.side);
        p.Load();
        ShortRect above{}, below{};
        EXPECT_EQ(p.rec.FindStaccatoMarks(p.area, p.buffers, above, below), c.mask) << c.side;
    }
    // Below wins: no second search above.
    MarkTracePage both;
    both.page.Fill(210, 222, 216, 228);
    both.page.Fill(210, 190, 216, 196);
    both.Load();
    // Filled with ones so that any write shows, even one that clears the rectangle. The dot above
    // is as large as the one below and would be a candidate if it were searched for.
    ShortRect above{1, 1, 1, 1}, below{};
    EXPECT_EQ(both.rec.FindStaccatoMarks(both.area, both.buffers, above, below), 0x800);
    EXPECT_EQ(above, (ShortRect{1, 1, 1, 1}));
}

TEST(TenutoMarks, BandsOfOneRowAndCrossingLines) {
    struct Case {
        int rows;
        int mask;
    };
    for (Case c : {Case{1, 0}, Case{2, 0x100}, Case{4, 0x100}}) {
        MarkTracePage p;
        p.page.Fill(200, 185, 224, 185 + c.rows);
        p.Load();
        ShortRect above{}, below{};
        EXPECT_EQ(p.rec.FindTenutoMarks(p.area, p.buffers, above, below), c.mask) << c.rows;
    }
    // A line across the whole widened window is no band; one running on into a slur fails its ends.
    MarkTracePage p;
    // Three rows thick, between the accepted 2 and 4 above, so the length causes the refusal and
    // not the thickness.
    p.page.Fill(100, 185, 400, 188);
    p.Load();
    ShortRect above{}, below{};
    EXPECT_EQ(p.rec.FindTenutoMarks(p.area, p.buffers, above, below), 0);
    MarkTracePage slur;
    slur.page.Fill(200, 185, 224, 188);
    // The slur starts on the band's middle row 186 with the same thickness, so it joins the band's
    // right end without a gap and climbs 10 rows from there.
    slur.Line(224, 186, 290, 176, 3);
    slur.Load();
    EXPECT_EQ(slur.rec.FindTenutoMarks(slur.area, slur.buffers, above, below), 0);
}

TEST(MarkTests, NoBuffersOrWindowsOffThePage) {
    MarkTracePage p;
    p.Accent(24);
    p.Load();
    ShortRect a{}, b{};
    // The page holds an accent that is found with proper buffers, so the zero for accents comes
    // from the missing arm tables.
    CPageRecognizer::MarkBuffers none{};
    EXPECT_EQ(p.rec.FindAccentMarks(p.area, none, a, b), 0);
    EXPECT_EQ(p.rec.FindStaccatoMarks(p.area, none, a, b), 0);
    EXPECT_EQ(p.rec.FindBowingMarks(p.area, none, a, b), 0);
    // The stave lines move off the page together with the group, so windows measured from either
    // lie outside it. The buffers are the proper ones here, which leaves the position as the only
    // reason for a zero.
    CPageRecognizer::MarkArea off = p.area;
    off.group = ShortRect{-300, -300, -200, -280};
    off.topLineY = -400;
    off.bottomLineY = -250;
    EXPECT_EQ(p.rec.FindAccentMarks(off, p.buffers, a, b), 0);
    EXPECT_EQ(p.rec.FindFermataMarks(off, p.buffers, a, b), 0);
    EXPECT_EQ(p.rec.FindTenutoMarks(off, p.buffers, a, b), 0);
}

}  // namespace
