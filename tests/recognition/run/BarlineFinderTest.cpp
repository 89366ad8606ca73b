/*
 * Draws staves with vertical lines of chosen width, height and distance, and checks which of them
 * end up as barlines, of what kind, and how they link staves. FindBarlines keeps the needed order:
 * Analyse fills the stave table before GetBarlines searches along those staves. Entries and
 * KindNear read a stave's table back by position, so the tests do not depend on how many other
 * candidates were kept. One test leaves out the page and feeds a hand-made profile to the
 * thickness test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "recognition/run/BarlineFinder.h"
#include "recognition/run/SyntheticPage.h"

namespace {

// Finds the staves with the layout finder (stable ends) and the barlines.
void FindBarlines(CPageRecognizer& page, const SyntheticPage& s, int dpi) {
    // The ASSERT macros need a function returning void, and a failure leaves only this helper: the
    // calling test carries on.
    ASSERT_EQ(s.Analyse(page, dpi, true), 1);
    ASSERT_EQ(page.GetBarlines(), 1);
}

std::vector<BarlineEntry> Entries(CPageRecognizer& page, int stave) {
    std::vector<BarlineEntry> out;
    const BarlineTable& t = page.Barlines(stave);
    // Entry 0 is no barline: a stave without any still has a count of 1, so reading starts at 1.
    for (int j = 1; j < t.Count(); ++j) out.push_back(t[j]);
    return out;
}

}  // namespace

TEST(Barlines, NoVerticalLinesLeaveEmptyTablesAndNoLinks) {
    SyntheticPage s(1600, 900);
    s.DrawStave(200, 1400, 200, 20, 3);
    s.DrawStave(200, 1400, 500, 20, 3);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(page.Barlines(k).Count(), 1) << k;
        EXPECT_EQ(page.Staves().records[size_t(k)].barlineLinks, 0) << k;
        EXPECT_EQ(page.Staves().records[size_t(k)].strokeLinks, 0) << k;
        EXPECT_EQ(page.Staves().records[size_t(k)].curveLinks, 0) << k;
    }
}

TEST(Barlines, RenderedBarlinesAreInTheirStavesTables) {
    SyntheticPage s(2000, 1400);
    // The last line covers columns 1796 to 1799 and so closes the staves, which end at 1800.
    std::vector<int> xs = {600, 1000, 1400, 1796};
    std::vector<StaveTruth> truth;
    for (int k = 0; k < 4; ++k) {
        truth.push_back(s.DrawStave(200, 1800, 150 + 300 * k, 20, 3));
        for (int x : xs) s.VerticalLine(x, truth.back().lineY.front() - 1, truth.back().lineY.back() + 2, 4);
    }
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    const int tu = page.thicknessUnit;
    for (int k = 0; k < 4; ++k) {
        auto entries = Entries(page, k);
        for (int x : xs) {
            bool found = false;
            // The kind is tested as a bit, since an entry may carry further flags such as the
            // repeat dots. The position may be off by two thickness units, 8 pixels at 300 dpi.
            for (const BarlineEntry& e : entries) found |= std::abs(e.x0 - x) <= 2 * tu && (e.kind & BL_THIN);
            EXPECT_TRUE(found) << "stave " << k << " barline " << x;
        }
        EXPECT_EQ(page.Staves().records[size_t(k)].startShift, 0);
    }
}

TEST(Barlines, ThicknessTestMakesTwoThicknessUnitsThick) {
    // tu = 4 at 300 dpi: a line 2tu - 1 wide is thin, 2tu wide thick, 4tu
    // wide nothing.
    struct Case {
        int width;
        int expect;
    } cases[] = {{7, BL_THIN}, {8, BL_THICK}, {15, BL_THICK}, {16, 0}};
    for (const Case& c : cases) {
        PageProfile p;
        // The rectangle spans columns 100 to 160 with one value for each, so the run starting at
        // index 20 lies at x = 120, the position expected back.
        SetShortRect(p.rect, 100, 0, 160, 90);
        p.valid = true;
        p.values.assign(60, 12);  // stave lines only
        for (int i = 20; i < 20 + c.width; ++i) p.values[size_t(i)] = 86;
        p.min = 12;
        p.max = 86;
        // The summary values are set by hand and have to agree with the columns. For width 7 the
        // integer mean is 12 + 74 * 7 / 60 = 20.
        p.mean = 12 + (86 - 12) * c.width / 60;
        CPageRecognizer page;
        page.SetResolution(300);
        CBarlineFinder finder(page);
        int x = 0, width = 0;
        EXPECT_EQ(finder.ThicknessTest(p, 40, 90, x, width), c.expect) << c.width;
        // Position and width are reported for the refused 16-pixel run as well, so a caller has to
        // look at the returned kind.
        EXPECT_EQ(x, 120) << c.width;
        EXPECT_EQ(width, c.width) << c.width;
    }
}

TEST(Barlines, RunsOfFourThicknessUnitsAreNeverTested) {
    // The thickness unit is 4 at 300 dpi, so 15 is the widest run still tested and 16 the first
    // one left out.
    for (auto [width, tested] : {std::pair{15, true}, {16, false}}) {
        SyntheticPage s(1600, 600);
        auto st = s.DrawStave(200, 1400, 200, 20, 3);
        s.VerticalLine(800, st.lineY.front() - 1, st.lineY.back() + 2, width);
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        bool found = false;
        for (const BarlineEntry& e : Entries(page, 0)) found |= std::abs(e.x0 - 800) <= 8;
        EXPECT_EQ(found, tested) << width;
    }
}

TEST(Barlines, TwoWidthClassesGiveThinAndThick) {
    SyntheticPage s(1600, 600);
    auto st = s.DrawStave(200, 1400, 200, 20, 3);
    s.VerticalLine(600, st.lineY.front() - 1, st.lineY.back() + 2, 4);
    // Three thickness units wide, which lies between the 8 pixels where thick begins and the 16
    // where testing stops.
    s.VerticalLine(1000, st.lineY.front() - 1, st.lineY.back() + 2, 12);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    // -1 stands for no entry at that place, so a missing line differs from an entry of kind 0.
    int thin = -1, thick = -1;
    for (const BarlineEntry& e : Entries(page, 0)) {
        if (std::abs(e.x0 - 600) <= 8) thin = e.kind;
        if (std::abs(e.x0 - 1000) <= 8) thick = e.kind;
    }
    EXPECT_EQ(thin, BL_THIN);
    EXPECT_EQ(thick, BL_THICK);
}

namespace {

// A thick then a thin line gap pixels apart (x0 to x0), with dots right of
// the thin line in the given spaces (0 to 3).
SyntheticPage RepeatPage(int gap, std::vector<int> spaces, StaveTruth& st) {
    SyntheticPage s(1600, 600);
    st = s.DrawStave(200, 1400, 200, 20, 3);
    const int top = st.lineY.front() - 1, bottom = st.lineY.back() + 2;
    s.VerticalLine(800, top, bottom, 10);        // thick
    s.VerticalLine(800 + gap, top, bottom, 4);   // thin
    for (int space : spaces) {
        // Halfway between the two lines around the space: space 1 lies between rows 221 and 241,
        // so y is 231 and the dot fills rows 227 to 234.
        const int y = (st.lineY[size_t(space)] + st.lineY[size_t(space + 1)]) / 2;
        // The dot starts 8 pixels right of the thin line, which is 4 wide. With a gap of 31 the
        // line covers 831 to 834 and the dot 843 to 850.
        s.Fill(800 + gap + 4 + 8, y - 4, 800 + gap + 4 + 16, y + 4);
    }
    return s;
}

// Returns the kind of the first entry of stave 0 within 4 pixels of x, or -1 if there is none. The
// narrow window keeps the thick line of a repeat pair from being taken for the thin one.
int KindNear(CPageRecognizer& page, int x) {
    for (const BarlineEntry& e : Entries(page, 0))
        if (std::abs(e.x0 - x) <= 4) return e.kind;
    return -1;
}

}  // namespace

TEST(Barlines, RepeatDotsBesideAThickThinPair) {
    const int tu = 4;
    // The gap runs from left edge to left edge: 31 pixels is the widest pair tested for dots and
    // 32 is too far. Dots count only when both middle spaces have one and the outer spaces are
    // empty.
    struct Case {
        const char* name;
        int gap;
        std::vector<int> spaces;
        bool dots;
    } cases[] = {
        {"middle spaces, 8tu - 1 apart", 8 * tu - 1, {1, 2}, true},
        {"middle spaces, 8tu apart: not tested", 8 * tu, {1, 2}, false},
        {"first space as well", 8 * tu - 1, {0, 1, 2}, false},
        {"fourth space as well", 8 * tu - 1, {1, 2, 3}, false},
        {"one middle space only", 8 * tu - 1, {1}, false},
    };
    for (const Case& c : cases) {
        StaveTruth st;
        SyntheticPage s = RepeatPage(c.gap, c.spaces, st);
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        const int kind = KindNear(page, 800 + c.gap);
        // This has to come before the flag test: -1 has every bit set and would pass as a line
        // with repeat dots.
        ASSERT_GE(kind, 0) << c.name;
        EXPECT_EQ((kind & BL_REPEAT_DOTS) != 0, c.dots) << c.name;
    }
}

TEST(Barlines, LowResolutionVariantsUpTo192Dpi) {
    // A barline running a spacing above the stave: at low resolution the test
    // ends after the end checks and keeps it; above, too little is free
    // above the stave and it is refused.
    for (auto [dpi, kept] : {std::pair{192, true}, {193, false}}) {
        // The same page is drawn for both cases; only the resolution passed to the analysis
        // differs.
        SyntheticPage s(1400, 500);
        auto st = s.DrawStave(150, 1250, 200, 16, 2);
        // The line starts at row 185 while the stave's top row is 200, so it sticks out by 15
        // rows.
        s.VerticalLine(700, st.lineY.front() - 16, st.lineY.back() + 2, 3);
        CPageRecognizer page;
        FindBarlines(page, s, dpi);
        EXPECT_EQ(KindNear(page, 700) >= 0, kept) << dpi;
    }
}

TEST(Barlines, EveryStartShiftIsClearedAfterwards) {
    SyntheticPage s(1600, 900);
    auto a = s.DrawStave(200, 1400, 200, 20, 3);
    auto b = s.DrawStave(200, 1400, 400, 20, 3);
    s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 2, 4);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    // The shifts are planted between the two stages, which is why this test does not use
    // FindBarlines. A nonzero value proves that GetBarlines itself resets them.
    for (int k = 0; k < page.Staves().count; ++k) page.Staves().records[size_t(k)].startShift = 12;
    ASSERT_EQ(page.GetBarlines(), 1);
    for (int k = 0; k < page.Staves().count; ++k) EXPECT_EQ(page.Staves().records[size_t(k)].startShift, 0);
}

TEST(Barlines, SlopeRatioAndShiftsAgainstTheSystemsFirstStave) {
    SyntheticPage s(2000, 900);
    auto a = s.DrawStave(200, 1700, 200, 20, 3, 5, 30);
    auto b = s.DrawStave(200, 1700, 450, 20, 3, 5, 30);
    // No vertical line reaches this stave, so it forms a system of its own; it is also level and
    // ends earlier than the other two.
    auto c = s.DrawStave(200, 1500, 700, 20, 3);
    s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 32, 4);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    ASSERT_EQ(page.Staves().count, 3);
    const CStaveRecord& first = page.Staves().records[0];
    const CStaveRecord& second = page.Staves().records[1];
    const CStaveRecord& alone = page.Staves().records[2];
    ASSERT_TRUE(first.systemLinks & LINK_NEXT);
    // After the barline stage drop holds a ratio and no longer the fall in pixels that MeasureSkew
    // stores: 1500 columns over 30 rows give 50.
    EXPECT_NEAR(first.drop, 50, 8);  // x pixels per pixel of drop
    EXPECT_EQ(first.leftShift, 0);
    EXPECT_EQ(first.shiftMode, 2);
    // Shifts are measured from the first stave of the system, which is why that stave's own left
    // shift is 0.
    EXPECT_EQ(second.leftShift, second.startX - first.startX);
    EXPECT_EQ(second.rightShift, second.endX - first.endX);
    EXPECT_EQ(alone.drop, 0);  // level, first of its own system
    EXPECT_EQ(alone.shiftMode, 2);
}

TEST(Barlines, ABarlineThroughTheGapLinksTheStaves) {
    SyntheticPage s(1600, 900);
    auto a = s.DrawStave(200, 1400, 200, 20, 3);
    auto b = s.DrawStave(200, 1400, 400, 20, 3);
    s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 2, 4);
    s.VerticalLine(1396, a.lineY.front() - 1, b.lineY.back() + 2, 4);
    s.VerticalLine(800, a.lineY.front() - 1, b.lineY.back() + 2, 4);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    ASSERT_EQ(page.Staves().count, 2);
    EXPECT_TRUE(page.Staves().records[0].barlineLinks & LINK_NEXT);
    EXPECT_TRUE(page.Staves().records[1].barlineLinks & LINK_PREVIOUS);
    bool middle = false;
    const BarlineTable& spaces = page.SpaceBarlines(1);
    // The line crossing the gap must be listed for the space as well, with a nonzero kind. Here
    // too reading starts at entry 1.
    for (int j = 1; j < spaces.Count(); ++j) middle |= std::abs(spaces[j].x0 - 800) <= 8 && spaces[j].kind != 0;
    EXPECT_TRUE(middle);
    // The two staves' tables agree after the alignment.
    EXPECT_EQ(page.Barlines(0).Count(), page.Barlines(1).Count());
}

TEST(Barlines, ANarrowStrokeLeftOfJoinedStavesLinksThem) {
    for (bool stroke : {true, false}) {
        SyntheticPage s(1600, 900);
        auto a = s.DrawStave(200, 1400, 200, 20, 3);
        auto b = s.DrawStave(200, 1400, 400, 20, 3);
        s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 2, 4);
        // The stroke covers columns 186 to 190, leaving 9 white columns before the joining line at
        // 200. The case without it shows that the joining line alone sets no stroke link.
        if (stroke) s.VerticalLine(186, a.lineY.front() - 10, b.lineY.back() + 10, 5);
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        ASSERT_EQ(page.Staves().count, 2);
        EXPECT_EQ((page.Staves().records[0].strokeLinks & LINK_NEXT) != 0, stroke);
        EXPECT_EQ((page.Staves().records[1].strokeLinks & LINK_PREVIOUS) != 0, stroke);
    }
}

TEST(Barlines, MoreThanNinetyNineCandidatesAreReported) {
    SyntheticPage s(2400, 400);
    auto st = s.DrawStave(100, 2300, 150, 20, 3);
    // Draws 107 lines, from x = 140 to 2260 in steps of 20, which is 8 more than the 99 candidates
    // kept.
    for (int x = 140; x < 2280; x += 20) s.VerticalLine(x, st.lineY.front() - 1, st.lineY.back() + 2, 3);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    // The message is looked up by its text, so rewording it in the finder means changing it here.
    EXPECT_EQ(page.report.Count("A stave shows more than 99 vertical line candidates; those beyond them are left out."), 1);
    EXPECT_LE(page.Barlines(0).Count(), kBarlineSlots);
}
