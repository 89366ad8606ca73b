#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "recognition/page/BarlineFinder.h"
#include "recognition/page/SyntheticPage.h"

namespace {

// Finds the staves with the layout finder (stable ends) and the barlines.
void FindBarlines(CPageRecognizer& page, const SyntheticPage& s, int dpi) {
    ASSERT_EQ(s.Analyse(page, dpi, true), 1);
    ASSERT_EQ(page.GetBarlines(), 1);
}

std::vector<BarlineEntry> Entries(CPageRecognizer& page, int stave) {
    std::vector<BarlineEntry> out;
    const BarlineTable& t = page.Barlines(stave);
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
        SetShortRect(p.rect, 100, 0, 160, 90);
        p.valid = true;
        p.values.assign(60, 12);  // stave lines only
        for (int i = 20; i < 20 + c.width; ++i) p.values[size_t(i)] = 86;
        p.min = 12;
        p.max = 86;
        p.mean = 12 + (86 - 12) * c.width / 60;
        CPageRecognizer page;
        page.SetResolution(300);
        CBarlineFinder finder(page);
        int x = 0, width = 0;
        EXPECT_EQ(finder.ThicknessTest(p, 40, 90, x, width), c.expect) << c.width;
        EXPECT_EQ(x, 120) << c.width;
        EXPECT_EQ(width, c.width) << c.width;
    }
}

TEST(Barlines, RunsOfFourThicknessUnitsAreNeverTested) {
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
    s.VerticalLine(1000, st.lineY.front() - 1, st.lineY.back() + 2, 12);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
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
        const int y = (st.lineY[size_t(space)] + st.lineY[size_t(space + 1)]) / 2;
        s.Fill(800 + gap + 4 + 8, y - 4, 800 + gap + 4 + 16, y + 4);
    }
    return s;
}

int KindNear(CPageRecognizer& page, int x) {
    for (const BarlineEntry& e : Entries(page, 0))
        if (std::abs(e.x0 - x) <= 4) return e.kind;
    return -1;
}

}  // namespace

TEST(Barlines, RepeatDotsBesideAThickThinPair) {
    const int tu = 4;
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
        ASSERT_GE(kind, 0) << c.name;
        EXPECT_EQ((kind & BL_REPEAT_DOTS) != 0, c.dots) << c.name;
    }
}

TEST(Barlines, AtLowResolutionABlurredThinLineIsAPixelWider) {
    // tu = 2 at 150 dpi: blur spreads a thin line by a pixel, so 2tu is
    // still thin up to 192 dpi; above (tu = 3 at 193, 4 at 300) 2tu is thick.
    // A thick line is widened as well: 4tu is still thick up to 192 dpi.
    struct Case {
        int dpi, width, expect;
    } cases[] = {{150, 3, BL_THIN}, {150, 4, BL_THIN},  {150, 5, BL_THICK}, {150, 8, BL_THICK},
                 {150, 10, 0},      {193, 6, BL_THICK}, {193, 12, 0},       {300, 8, BL_THICK}};
    for (const Case& c : cases) {
        PageProfile p;
        SetShortRect(p.rect, 100, 0, 160, 50);
        p.valid = true;
        p.values.assign(60, 10);
        for (int i = 20; i < 20 + c.width; ++i) p.values[size_t(i)] = 46;
        p.min = 10;
        p.max = 46;
        p.mean = 10 + (46 - 10) * c.width / 60;
        CPageRecognizer page;
        page.SetResolution(c.dpi);
        CBarlineFinder finder(page);
        int x = 0, width = 0;
        EXPECT_EQ(finder.ThicknessTest(p, 23, 50, x, width), c.expect) << c.dpi << " " << c.width;
    }
    // On a 150 dpi page, barlines four pixels wide through a lone stave.
    SyntheticPage s(1240, 400);
    auto st = s.DrawStave(100, 1140, 150, 10, 2);
    for (int x : {400, 700, 1000}) s.VerticalLine(x, st.lineY.front() - 1, st.lineY.back() + 2, 4);
    CPageRecognizer page;
    FindBarlines(page, s, 150);
    for (int x : {400, 700, 1000}) EXPECT_EQ(KindNear(page, x), BL_THIN) << x;
}

TEST(Barlines, LowResolutionVariantsUpTo192Dpi) {
    // A barline running a spacing above the stave: at low resolution the test
    // ends after the end checks and keeps it; above, too little is free
    // above the stave and it is refused.
    for (auto [dpi, kept] : {std::pair{192, true}, {193, false}}) {
        SyntheticPage s(1400, 500);
        auto st = s.DrawStave(150, 1250, 200, 16, 2);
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
    for (int k = 0; k < page.Staves().count; ++k) page.Staves().records[size_t(k)].startShift = 12;
    ASSERT_EQ(page.GetBarlines(), 1);
    for (int k = 0; k < page.Staves().count; ++k) EXPECT_EQ(page.Staves().records[size_t(k)].startShift, 0);
}

TEST(Barlines, SlopeRatioAndShiftsAgainstTheSystemsFirstStave) {
    SyntheticPage s(2000, 900);
    auto a = s.DrawStave(200, 1700, 200, 20, 3, 5, 30);
    auto b = s.DrawStave(200, 1700, 450, 20, 3, 5, 30);
    auto c = s.DrawStave(200, 1500, 700, 20, 3);
    s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 32, 4);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    ASSERT_EQ(page.Staves().count, 3);
    const CStaveRecord& first = page.Staves().records[0];
    const CStaveRecord& second = page.Staves().records[1];
    const CStaveRecord& alone = page.Staves().records[2];
    ASSERT_TRUE(first.systemLinks & LINK_NEXT);
    EXPECT_NEAR(first.drop, 50, 8);  // x pixels per pixel of drop
    EXPECT_EQ(first.leftShift, 0);
    EXPECT_EQ(first.shiftMode, 2);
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
    for (int j = 1; j < spaces.Count(); ++j) middle |= std::abs(spaces[j].x0 - 800) <= 8 && spaces[j].kind != 0;
    EXPECT_TRUE(middle);
    // The two staves' tables agree after the alignment.
    EXPECT_EQ(page.Barlines(0).Count(), page.Barlines(1).Count());
}

TEST(SystemPass, LinesThroughTheGapsAreFollowedThroughEveryStave) {
    // Three staves joined by barlines through both gaps, a thick closing line.
    SyntheticPage s(1600, 1000);
    std::vector<StaveTruth> st;
    for (int k = 0; k < 3; ++k) st.push_back(s.DrawStave(200, 1400, 150 + 250 * k, 20, 3));
    const int top = st.front().lineY.front() - 1, bottom = st.back().lineY.back() + 2;
    const std::vector<int> thin = {200, 600, 1000};
    for (int x : thin) s.VerticalLine(x, top, bottom, 4);
    s.VerticalLine(1388, top, bottom, 12);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    ASSERT_EQ(page.Staves().count, 3);
    const int tu = page.thicknessUnit;
    for (int k = 0; k < 3; ++k) {
        const CStaveRecord& rec = page.Staves().records[size_t(k)];
        EXPECT_TRUE(rec.barlineLinks & LINK_LEFT_LINE) << "stave " << k << " taken by the system pass";
        EXPECT_EQ((rec.barlineLinks & LINK_NEXT) != 0, k < 2) << k;
        EXPECT_EQ((rec.barlineLinks & LINK_PREVIOUS) != 0, k > 0) << k;
        auto entries = Entries(page, k);
        ASSERT_EQ(entries.size(), 4u) << k;
        for (size_t j = 0; j < 3; ++j) {
            EXPECT_LE(std::abs(entries[j].x0 - thin[j]), 2 * tu) << k << "/" << j;
            EXPECT_EQ(entries[j].kind, BL_THIN) << k << "/" << j;
        }
        EXPECT_LE(std::abs(entries[3].x0 - 1388), 2 * tu) << k;
        EXPECT_EQ(entries[3].kind, BL_THICK) << k;
        // The rows of every entry are the stave's own.
        EXPECT_LE(std::abs(entries[1].y0 - (st[size_t(k)].lineY.front() - tu)), 2) << k;
    }
}

TEST(SystemPass, AStartLineAndClefsInTheGapsLeaveEachStaveItsOwnBarlines) {
    // Three staves joined by a start line and a closing line, each stave's
    // barlines its own (they stop at its outer lines). With `clefs`, a clef's
    // spine beside the start line runs from a stave into the gaps: the system
    // pass follows the start line, the spines and the closing line, none of
    // them an inner barline, and every stave is searched for its own.
    for (const bool clefs : {false, true}) {
        SCOPED_TRACE(clefs);
        SyntheticPage s(1600, 1000);
        std::vector<StaveTruth> st;
        for (int k = 0; k < 3; ++k) st.push_back(s.DrawStave(200, 1400, 150 + 180 * k, 20, 3));
        const int top = st.front().lineY.front() - 1, bottom = st.back().lineY.back() + 2;
        s.VerticalLine(200, top, bottom, 4);
        s.VerticalLine(1396, top, bottom, 4);
        const std::vector<int> own = {600, 1000};
        for (const StaveTruth& t : st) {
            for (const int x : own) s.VerticalLine(x, t.lineY.front() - 1, t.lineY.back() + 2, 4);
            if (clefs) s.VerticalLine(224, t.lineY.front() - 30, t.lineY.back() + 40, 5);
        }
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        ASSERT_EQ(page.Staves().count, 3);
        const int tu = page.thicknessUnit;
        for (int k = 0; k < 3; ++k)
            for (const int x : own) {
                bool found = false;
                for (const BarlineEntry& e : Entries(page, k)) found |= std::abs(e.x0 - x) <= 2 * tu;
                EXPECT_TRUE(found) << "stave " << k << " x " << x;
            }
    }
}

TEST(SystemPass, ALineRunningOnIntoTheOpenGapIsRefused) {
    for (bool runsOn : {false, true}) {
        SyntheticPage s(1600, 900);
        auto a = s.DrawStave(200, 1400, 250, 20, 3);
        auto b = s.DrawStave(200, 1400, 450, 20, 3);
        for (int x : {200, 600, 1396}) s.VerticalLine(x, a.lineY.front() - 1, b.lineY.back() + 2, 4);
        // A line through the gap that may run on far above the system.
        s.VerticalLine(1000, a.lineY.front() - (runsOn ? 120 : 1), b.lineY.back() + 2, 4);
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        ASSERT_EQ(page.Staves().count, 2);
        for (int k = 0; k < 2; ++k) {
            bool found = false;
            for (const BarlineEntry& e : Entries(page, k)) found |= std::abs(e.x0 - 1000) <= 8;
            EXPECT_EQ(found, !runsOn) << "stave " << k << (runsOn ? " runs on" : " ends");
            EXPECT_EQ(page.Barlines(k).Count(), runsOn ? 4 : 5) << k;
        }
    }
}

TEST(SystemPass, ARaggedLineThroughTheGapCrossedByAMarkIsABarline) {
    // A scan leaves a barline's edges ragged a pixel each on its own; a mark
    // crossing it in the gap (a hairpin's end, a dynamic) widens it there.
    // Its edges do not swing in step: it is no wavy line.
    for (bool crossed : {false, true}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SyntheticPage s(3200, 1400);
            auto a = s.DrawStave(400, 2800, 300, 40, 5);
            auto b = s.DrawStave(400, 2800, 700, 40, 5);
            const int top = a.lineY.front() - 2, bottom = b.lineY.back() + 3;
            for (int x : {400, 2794}) s.VerticalLine(x, top, bottom, 6);
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> jitter(-1, 1);
            for (int y = top; y < bottom; ++y) s.Fill(1600 - 3 + jitter(random), y, 1600 + 3 + jitter(random), y + 1);
            if (crossed) s.Fill(1593, 560, 1608, 590);
            CPageRecognizer page;
            FindBarlines(page, s, 600);
            ASSERT_EQ(page.Staves().count, 2);
            for (int k = 0; k < 2; ++k) {
                bool found = false;
                for (const BarlineEntry& e : Entries(page, k)) found |= std::abs(e.x0 - 1600) <= 8;
                EXPECT_TRUE(found) << "stave " << k << (crossed ? " crossed" : "") << " seed " << seed;
            }
        }
    }
}

TEST(SystemPass, SpaceBarlinesMergeOntoTheFirstStave) {
    // Hand-made staves and space tables; tu = 4.
    SyntheticPage s(1600, 900);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    CStaveTable& t = page.Staves();
    t.count = 3;
    for (int k = 0; k < 3; ++k) {
        CStaveRecord& st = t.records[size_t(k)];
        st.spacing = 20;
        st.startX = 200;
        st.endX = 1400;
        st.sampleCount = 2;
        st.systemLinks = (k > 0 ? LINK_PREVIOUS : 0) | (k < 2 ? LINK_NEXT : 0);
        st.shiftMode = 2;
        for (int i = 0; i < 2; ++i) {
            st.samples[i].x = i ? 1400 : 200;
            st.samples[i].lineCount = 5;
            for (int j = 0; j < 5; ++j) st.samples[i].lineY[j] = 100 + 200 * k + 20 * j;
        }
    }
    auto add = [&](int stave, int x0, int width, int kind) {
        page.SpaceBarlines(stave).Append({int16_t(x0), int16_t(100 + 200 * stave - 90), int16_t(x0 + width),
                                          int16_t(100 + 200 * stave - 10), int16_t(kind)});
    };
    add(1, 500, 4, BL_THIN);
    add(2, 505, 4, BL_THIN);   // within 1.5tu of 500 (three staves): merged away
    add(2, 506 + 1, 4, BL_THIN);  // 7 right of 500: over the tolerance
    add(1, 700, 4, 0);         // refused in the gap test
    add(2, 150, 4, BL_THIN);   // ends left of its stave's start
    add(1, 900, 4, BL_THIN);
    add(2, 906 + 1, 4, 5);     // 7 right of 900: a further line, moved tu right
    CBarlineFinder finder(page);
    finder.MergeSpaceBarlines(0, 2);
    const BarlineTable& merged = page.SpaceBarlines(0);
    ASSERT_EQ(merged.Count(), 5);
    const int expect[4][2] = {{500, 504}, {507 + 4, 511 + 4}, {900, 904}, {907 + 4, 911 + 4}};
    for (int j = 1; j < 5; ++j) {
        EXPECT_EQ(merged[j].x0, expect[j - 1][0]) << j;
        EXPECT_EQ(merged[j].x1, expect[j - 1][1]) << j;
        EXPECT_EQ(merged[j].kind, BL_THICK) << j;
        EXPECT_EQ(merged[j].y0, 100 - 4) << j;  // the first stave's top line - tu
        EXPECT_EQ(merged[j].y1 - merged[j].y0, 80) << j;
    }
}

TEST(SystemPass, WidthTestClassesTwoThicknessUnitsAndWideLines) {
    // tu = 4: g = 8; up to g thin, up to max(tu, 3) + 2g = 20 thick, wider wide.
    for (auto [width, expect] : {std::pair{8, int(BL_THIN)}, {9, int(BL_THICK)}, {20, int(BL_THICK)}, {21, int(BL_WIDE)}}) {
        PageProfile p;
        SetShortRect(p.rect, 100, 0, 160, 90);
        p.valid = true;
        p.values.assign(60, 12);
        for (int i = 20; i < 20 + width; ++i) p.values[size_t(i)] = 86;
        p.min = 12;
        p.max = 86;
        CPageRecognizer page;
        page.SetResolution(300);
        CBarlineFinder finder(page);
        int x = 0, w = 0;
        EXPECT_EQ(finder.WidthTest(p, 60, x, w), expect) << width;
        EXPECT_EQ(x, 120) << width;
        EXPECT_EQ(w, width) << width;
    }
}

TEST(SystemPass, GapLineWidthNeedsASharpEdge) {
    // A core of 4 columns at the maximum with shoulders: the outer extent
    // may exceed the core by less than 1.5tu = 6 columns.
    for (auto [shoulder, expect] : {std::pair{2, int(BL_THICK)}, {3, 0}}) {
        PageProfile p;
        SetShortRect(p.rect, 0, 0, 40, 60);
        p.valid = true;
        p.values.assign(40, 0);
        for (int i = 18; i < 22; ++i) p.values[size_t(i)] = 60;
        for (int i = 1; i <= shoulder; ++i) p.values[size_t(18 - i)] = p.values[size_t(21 + i)] = 20;
        p.max = 60;
        CPageRecognizer page;
        page.SetResolution(300);
        CBarlineFinder finder(page);
        int x = 0, w = 0;
        EXPECT_EQ(finder.GapLineWidthTest(p, 10, 60, x, w), expect) << shoulder;
        if (expect) {
            EXPECT_EQ(w, 4 + 2 * shoulder);
        }
    }
}

TEST(SystemPass, ThickLineTestRefusesALineRunningOnAndKeepsOneInTheStave) {
    for (auto [above, expect] : {std::pair{1, 1}, {60, -1}}) {
        SyntheticPage s(1600, 600);
        auto st = s.DrawStave(200, 1400, 200, 20, 3);
        s.VerticalLine(800, st.lineY.front() - above, st.lineY.back() + 2, 12);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, true), 1);
        CBarlineFinder finder(page);
        CStaveRecord& rec = page.Staves().records[0];
        finder.ColumnBackground(rec);
        const BarlineEntry line{800, int16_t(st.lineY.front() - 5), 812, int16_t(st.lineY.back() + 5), BL_THICK};
        EXPECT_EQ(finder.ThickLineTest(0, line), expect) << above;
    }
}

TEST(Barlines, ANarrowStrokeLeftOfJoinedStavesLinksThem) {
    for (bool stroke : {true, false}) {
        SyntheticPage s(1600, 900);
        auto a = s.DrawStave(200, 1400, 200, 20, 3);
        auto b = s.DrawStave(200, 1400, 400, 20, 3);
        s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 2, 4);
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
    for (int x = 140; x < 2280; x += 20) s.VerticalLine(x, st.lineY.front() - 1, st.lineY.back() + 2, 3);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    EXPECT_EQ(page.report.Count("A stave shows more than 99 vertical line candidates; those beyond them are left out."), 1);
    EXPECT_LE(page.Barlines(0).Count(), kBarlineSlots);
}

TEST(Barlines, ABraceLeftOfJoinedStavesLinksThemByCurve) {
    struct Case {
        const char* name;
        bool brace;
        int curve;
    } cases[] = {{"brace", true, 1}, {"straight bar", false, 0}};
    for (const Case& c : cases) {
        SyntheticPage s(1600, 900);
        auto a = s.DrawStave(200, 1400, 250, 20, 3);
        auto b = s.DrawStave(200, 1400, 450, 20, 3);
        s.VerticalLine(200, a.lineY.front() - 1, b.lineY.back() + 2, 4);
        if (c.brace)
            s.Brace(184, a.lineY.front() - 4, b.lineY.back() + 4, 26, 10);
        else
            s.VerticalLine(170, a.lineY.front() - 4, b.lineY.back() + 4, 8);
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        ASSERT_EQ(page.Staves().count, 2) << c.name;
        EXPECT_EQ(page.Staves().records[0].curveLinks, c.curve ? LINK_NEXT : 0) << c.name;
        EXPECT_EQ(page.Staves().records[1].curveLinks, c.curve ? LINK_PREVIOUS : 0) << c.name;
    }
}

// A lone stave closed by two lines 5 px apart (closer than 1.5tu) or 6 px
// apart: both lines are kept, the last one reaching past the stave's end.
TEST(Barlines, AClosingPairKeepsBothLines) {
    struct Case {
        int gap;
        int lastWidth;
    };
    for (const Case c : {Case{5, 5}, Case{6, 5}, Case{5, 13}, Case{6, 13}}) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " width " << c.lastWidth);
        SyntheticPage s(1800, 600);
        StaveTruth st = s.DrawStave(200, 1400, 200, 20, 3);
        const int last = 1402 - c.lastWidth, first = last - c.gap - 5;
        s.VerticalLine(700, st.lineY.front() - 1, st.lineY.back() + 2, 5);
        s.VerticalLine(first, st.lineY.front() - 1, st.lineY.back() + 2, 5);
        s.VerticalLine(last, st.lineY.front() - 1, st.lineY.back() + 2, c.lastWidth);
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        const int tu = page.thicknessUnit;
        for (int x : {700, first, last}) {
            bool found = false;
            for (const BarlineEntry& e : Entries(page, 0)) found |= std::abs(e.x0 - x) <= 2 * tu;
            EXPECT_TRUE(found) << "barline " << x;
        }
    }
}

TEST(Barlines, AClosingPairWhoseGapBlurFilledKeepsBothLines) {
    // A closing pair whose gap a blurred scan inks in some rows; the stave's
    // lines end at the thick line or run on a little in speckle. At 200 dpi
    // (tu 3, spacing 13) the lines stand two pixels apart; at 300 dpi (tu 4,
    // spacing 20) four, a thickness unit, with a speck or two in the gap.
    struct Case {
        int dpi, spacing, line, gap, thin, thick;
        int everyRow;  // the gap is inked in one row of every everyRow
        int runOn;
    };
    const Case cases[] = {
        {200, 13, 2, 2, 5, 10, 4, 0}, {200, 13, 2, 2, 5, 10, 5, 0}, {200, 13, 2, 2, 5, 10, 4, 9},
        {200, 13, 2, 2, 5, 10, 5, 9}, {300, 20, 4, 4, 6, 15, 30, 0}, {300, 20, 4, 4, 6, 15, 25, 0},
        {300, 20, 4, 4, 6, 15, 30, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, gap inked every " << c.everyRow << " rows, lines run on "
                                        << c.runOn);
        SyntheticPage s(1500, 400);
        StaveTruth st = s.DrawStave(150, 1290 + c.thick + c.runOn, 150, c.spacing, c.line);
        const int top = st.lineY.front() - 1, bottom = st.lineY.back() + 2;
        const int thick = 1290, thin = thick - c.gap - c.thin;
        s.VerticalLine(700, top, bottom, 4);
        s.VerticalLine(thin, top, bottom, c.thin);
        s.VerticalLine(thick, top, bottom, c.thick);
        for (int y = top; y < bottom; y += c.everyRow) s.Fill(thin + c.thin, y, thick, y + 1);
        CPageRecognizer page;
        FindBarlines(page, s, c.dpi);
        ASSERT_EQ(page.thicknessUnit, c.dpi == 200 ? 3 : 4);
        for (int x : {700, thin, thick}) EXPECT_GE(KindNear(page, x), 0) << "barline " << x;
    }
}

TEST(Barlines, StaveLinesPrintedThickerBesideABarlineLeaveItABarline) {
    // A 200 dpi scan: lines two pixels thick, three of them three pixels
    // beside a barline on the one side, the other or both, with and without
    // a tie crossing the line. A block of a head's size against it darkens a
    // strip in rows of its own and still refuses the line.
    struct Case {
        bool left, right, tie, head;
        bool barline;
    };
    const Case cases[] = {{true, false, false, false, true}, {false, true, false, false, true},
                          {true, true, false, false, true},  {true, false, true, false, true},
                          {false, false, true, false, true}, {true, false, false, true, false}};
    for (const Case& c : cases) {
        SyntheticPage s(1400, 600);
        const StaveTruth t = s.DrawStave(150, 1250, 200, 14, 2);
        const int top = t.lineY.front() - 1, bottom = t.lineY.back() + 2;
        for (int x : {150, 1247}) s.VerticalLine(x, top, bottom, 3);
        s.VerticalLine(700, top, bottom, 3);
        for (int k : {0, 2, 4}) {
            const int y = t.lineY[size_t(k)];
            if (c.left) s.Fill(680, y - 1, 700, y + 2);
            if (c.right) s.Fill(703, y - 1, 723, y + 2);
        }
        if (c.tie) s.Fill(660, t.lineY[0] + 6, 740, t.lineY[0] + 8);
        if (c.head) s.Fill(703, t.lineY[2] - 6, 716, t.lineY[2] + 7);
        CPageRecognizer page;
        FindBarlines(page, s, 200);
        ASSERT_EQ(page.Staves().count, 1);
        bool found = false;
        for (const BarlineEntry& e : Entries(page, 0)) found |= std::abs(e.x0 - 700) <= 3;
        EXPECT_EQ(found, c.barline) << c.left << c.right << c.tie << c.head;
    }
}

TEST(Barlines, TheColumnInkOfBrokenThinLinesCountsAPixelALine) {
    // Lines two pixels thick; the stave is found whole, then each line is
    // broken in places of its own, so that a column crosses ink in one or
    // two lines only.
    SyntheticPage s(1600, 600);
    const StaveTruth t = s.DrawStave(200, 1400, 200, 20, 2);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, true), 1);
    ASSERT_GE(page.Staves().count, 1);
    CBarlineFinder finder(page);
    CStaveRecord& st = page.Staves().records[0];
    finder.ColumnBackground(st);
    EXPECT_EQ(st.columnBackground, 10);
    for (size_t k = 0; k < t.lineY.size(); ++k)
        for (int x = t.left; x < t.right; ++x)
            if ((x / 2 + int(k)) % 5 > 1) s.Fill(x, t.lineY[k] - 1, x + 1, t.lineY[k] + 1, false);
    page.bitmap.Release();
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    finder.ColumnBackground(st);
    EXPECT_EQ(st.columnBackground, 5);
}

TEST(Barlines, AStaveHoldingNoBarlineMovesOntoTheLinesItsBarlinesEndOn) {
    // Two staves of spacing 20 (the second holds its barlines throughout);
    // the first is put in the table `offset` lines off its drawn lines, as
    // rows of ledger lines taken for outer lines leave it.
    struct Case {
        const char* name;
        int offset;
        bool barlines;  // drawn across the first stave
        bool moved;
    };
    const Case cases[] = {
        {"traced a line high", -1, true, true},
        {"traced a line low", 1, true, true},
        {"traced two lines high", -2, true, true},
        {"no barline drawn", -1, false, false},
        {"traced on its lines", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(2000, 900);
        const StaveTruth first = s.DrawStave(200, 1800, 200, 20, 3);
        const StaveTruth second = s.DrawStave(200, 1800, 600, 20, 3);
        for (int x : {600, 1000, 1400, 1796}) {
            if (c.barlines) s.VerticalLine(x, first.lineY.front() - 1, first.lineY.back() + 2, 4);
            s.VerticalLine(x, second.lineY.front() - 1, second.lineY.back() + 2, 4);
        }
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        ASSERT_EQ(page.Staves().count, 2);
        CStaveRecord& st = page.Staves().records[0];
        for (int i = 0; i < st.sampleCount; ++i)
            for (int l = 0; l < st.samples[i].lineCount; ++l) st.samples[i].lineY[l] += 20 * c.offset;
        const CStaveRecord placed = st;
        const CStaveTable unsearched = page.Staves();
        ASSERT_EQ(page.GetBarlines(), 1);
        ASSERT_EQ(page.Barlines(0).Count() > 1, c.offset == 0 && c.barlines);
        const std::vector<BarlineEntry> before = Entries(page, 1);
        EXPECT_EQ(page.MoveStavesOntoBarlines(unsearched), c.moved);
        // Moved, the barlines are sought again; else they stay as found.
        if (c.moved) {
            ASSERT_EQ(page.GetBarlines(), 1);
        }
        const CStaveCut& cut = page.Staves().records[0].First();
        ASSERT_EQ(cut.lineCount, 5);
        for (int l = 0; l < 5; ++l) {
            const int want = c.moved ? first.lineY[size_t(l)] : placed.First().lineY[l];
            EXPECT_NEAR(cut.lineY[l], want, 1) << "line " << l;
        }
        // The tables are those of the staves as they stand.
        EXPECT_EQ(page.Barlines(0).Count() - 1, c.moved || (c.offset == 0 && c.barlines) ? 4 : 0);
        EXPECT_EQ(page.Barlines(1).Count() - 1, 4);
        if (!c.moved) {
            const std::vector<BarlineEntry> after = Entries(page, 1);
            ASSERT_EQ(after.size(), before.size());
            for (size_t j = 0; j < after.size(); ++j) EXPECT_EQ(after[j].x0, before[j].x0) << j;
        }
    }
    // A table of another count than the one searched is no table to move.
    SyntheticPage s(2000, 500);
    s.DrawStave(200, 1800, 200, 20, 3);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    CStaveTable other = page.Staves();
    other.count = 2;
    EXPECT_FALSE(page.MoveStavesOntoBarlines(other));
    other.count = -1;
    EXPECT_FALSE(page.MoveStavesOntoBarlines(other));
}

namespace {

// The stave's record put `placed` lines below the lines it was found
// on, at every sample.
void PlaceStave(CPageRecognizer& page, int stave, int placed, int spacing) {
    CStaveRecord& st = page.Staves().records[size_t(stave)];
    for (int i = 0; i < st.sampleCount; ++i)
        for (int l = 0; l < st.samples[i].lineCount; ++l) st.samples[i].lineY[l] += spacing * placed;
}

void ExpectLines(CPageRecognizer& page, int stave, const std::vector<int>& want) {
    const CStaveRecord& st = page.Staves().records[size_t(stave)];
    for (int i = 0; i < st.sampleCount; ++i) {
        ASSERT_EQ(st.samples[i].lineCount, 5);
        for (size_t l = 0; l < 5; ++l) EXPECT_NEAR(st.samples[i].lineY[l], want[l], 1) << "sample " << i << " line " << l;
    }
}

}  // namespace

TEST(Barlines, AStaveTracedOffItsLinesMovesOntoItsBarlines) {
    // A stave of lines two pixels thick, spacing 21, at 300 dpi: outer lines
    // lost as a light threshold loses them, short ledger lines where the
    // tracing took a row of them for a line (the row a few pixels off the
    // stave's spacing or on it), and the record placed as it was traced.
    // Barlines cross the stave's own five lines, or stems run from heads on
    // the second line down to a beam a spacing under the stave.
    const std::vector<int> four = {700, 1300, 1900, 2347}, three = {900, 1600, 2347};
    const struct {
        const char* what;
        std::vector<int> lost;  // lines erased
        int placed;             // lines the record lies below the stave's own
        int rowOff;             // the ledger row's offset from the stave's spacing
        std::vector<int> barlines;
        bool stems;
        bool onTruth;  // after: the stave's own lines, else the record as placed
    } cases[] = {
        {"bottom line lost, traced a line high", {4}, -1, 0, four, false, true},
        {"two bottom lines lost, traced two lines high", {3, 4}, -2, 0, four, false, true},
        {"top line lost, traced a line low", {0}, 1, 0, four, false, true},
        {"three barlines, traced a line high onto a row 3 px higher", {4}, -1, -3, three, false, true},
        {"three barlines, traced a line low onto a row 3 px lower", {0}, 1, 3, three, false, true},
        {"no line lost, on its lines", {}, 0, 0, four, false, true},
        {"no barline crosses it", {4}, -1, 0, {}, false, false},
        {"on its lines, stems from heads on the second line to a beam under it", {}, 0, 0, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticPage s(2400, 500);
        const StaveTruth truth = s.DrawStave(150, 2350, 150, 21, 2);
        auto lineAt = [&](int k) { return truth.lineY[0] + 21 * k + (k < 0 || k > 4 ? c.rowOff : 0); };
        for (int k : {c.placed, c.placed + 4})
            if (k < 0 || k > 4)
                for (int x = 400; x < 2200; x += 300) s.Fill(x, lineAt(k) - 1, x + 40, lineAt(k) + 1);
        for (int x : c.barlines) s.VerticalLine(x, truth.lineY[0] - 1, truth.lineY[4] + 1, 3);
        if (c.stems) {
            for (int x = 600; x < 1800; x += 300) {
                for (int stem = x; stem < x + 200; stem += 50) {
                    s.Fill(stem + 3, truth.lineY[1] - 10, stem + 30, truth.lineY[1] + 10);
                    s.VerticalLine(stem, truth.lineY[1], lineAt(5) + 1, 3);
                }
                s.Fill(x, lineAt(5) - 8, x + 153, lineAt(5) + 1);
            }
        }
        // Found on the whole stave, then its lines worn away.
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        ASSERT_EQ(page.Staves().count, 1);
        for (int k : c.lost) s.Fill(150, truth.lineY[size_t(k)] - 1, 2350, truth.lineY[size_t(k)] + 1, false);
        page.bitmap.Release();
        ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
        // Placed as traced.
        CStaveRecord& st = page.Staves().records[0];
        for (int i = 0; i < st.sampleCount; ++i)
            for (int j = 0; j < 5; ++j) st.samples[i].lineY[j] = lineAt(j + c.placed);
        const CStaveTable unsearched = page.Staves();
        ASSERT_EQ(page.GetBarlines(), 1);
        const bool moved = c.onTruth && c.placed != 0;
        EXPECT_EQ(page.MoveStavesOntoBarlines(unsearched), moved);
        if (moved) {
            ASSERT_EQ(page.GetBarlines(), 1);
        }
        std::vector<int> want;
        for (int j = 0; j < 5; ++j) want.push_back(lineAt(c.onTruth ? j : j + c.placed));
        ExpectLines(page, 0, want);
        EXPECT_EQ(page.OwnBarlines(0), c.onTruth ? int(c.barlines.size()) : 0);
    }
}

TEST(Barlines, AStaveOfASystemHoldingOnlyItsNeighboursBarlinesMoves) {
    // A system of three staves joined by a line at their left end; the
    // middle one is put in the table a line high. Barlines cross each stave
    // alone (the alignment copies them into the middle one, which holds none
    // of its own) or run through the gaps, crossing the middle stave as
    // placed too. Either finder.
    for (const bool layout : {true, false})
        for (const bool joined : {false, true}) {
            SCOPED_TRACE(testing::Message() << (layout ? "layout" : "classic") << (joined ? " joined" : " apart"));
            SyntheticPage s(2000, 1300);
            std::vector<StaveTruth> staves;
            for (int top : {200, 500, 800}) staves.push_back(s.DrawStave(200, 1800, top, 20, 3));
            s.VerticalLine(200, staves.front().lineY.front() - 1, staves.back().lineY.back() + 2, 3);
            for (int x : {600, 1000, 1400, 1796}) {
                if (joined) s.VerticalLine(x, staves.front().lineY.front() - 1, staves.back().lineY.back() + 2, 4);
                else
                    for (const StaveTruth& t : staves) s.VerticalLine(x, t.lineY.front() - 1, t.lineY.back() + 2, 4);
            }
            CPageRecognizer page;
            ASSERT_EQ(s.Analyse(page, 300, layout), 1);
            ASSERT_EQ(page.Staves().count, 3);
            ASSERT_TRUE(page.Staves().records[0].systemLinks & LINK_NEXT);
            ASSERT_TRUE(page.Staves().records[1].systemLinks & LINK_NEXT);
            PlaceStave(page, 1, -1, 20);
            const CStaveTable unsearched = page.Staves();
            ASSERT_EQ(page.GetBarlines(), 1);
            std::vector<std::vector<BarlineEntry>> before;
            for (int k = 0; k < 3; ++k) before.push_back(Entries(page, k));
            if (!joined) {
                EXPECT_LE(page.OwnBarlines(1), 1);
            }
            EXPECT_EQ(page.MoveStavesOntoBarlines(unsearched), !joined);
            if (!joined) {
                ASSERT_EQ(page.GetBarlines(), 1);
                ExpectLines(page, 1, staves[1].lineY);
                // Its own barlines, the system's start line among them, as its neighbours'.
                EXPECT_GE(page.OwnBarlines(1), 4);
                EXPECT_EQ(page.OwnBarlines(1), page.OwnBarlines(0));
                continue;
            }
            std::vector<int> placed;
            for (int y : staves[1].lineY) placed.push_back(y - 20);
            ExpectLines(page, 1, placed);
            for (int k = 0; k < 3; ++k) {
                const std::vector<BarlineEntry> after = Entries(page, k);
                ASSERT_EQ(after.size(), before[size_t(k)].size()) << k;
                for (size_t j = 0; j < after.size(); ++j) {
                    EXPECT_EQ(after[j].x0, before[size_t(k)][j].x0) << k << " " << j;
                    EXPECT_EQ(after[j].x1, before[size_t(k)][j].x1) << k << " " << j;
                    EXPECT_EQ(after[j].kind, before[size_t(k)][j].kind) << k << " " << j;
                }
            }
        }
}

TEST(Barlines, AStaveWhoseSystemsBarlinesRunOnOrFallShortASpacingMovesOntoTheirEnds) {
    // Two staves joined by barlines through their gap, as a piano's; one is
    // put in the table a line off, the outer line beyond it lost. The
    // system's barlines cross it at every placement; past its traced outer
    // line they run on a spacing and stop where its own line was, or, where
    // the traced line is a row of ledger lines outside the system, they start
    // a spacing inside it. Barlines a wear broke for a few rows under the top
    // line still start on it. Two barlines past the system's start are
    // enough; a stave traced wider than its system's other stave (from a row
    // over it down into its own lines) is no stave a line off. A stave traced
    // on the third row of ledger lines moves by two lines, then by one. A
    // stave traced two lines off, its two far lines lost, has the barlines
    // run on two spacings past it and moves two lines.
    const std::vector<int> three = {200, 1000, 1796};
    const struct {
        const char* what;
        int stave, placed;
        bool moved;
        bool broken = false;
        std::vector<int> columns = {200, 600, 1000, 1400, 1796};
        int wider = 0;  // pixels the traced spacing exceeds the stave's
        int lost = 1;   // outer lines lost beyond the traced stave
    } cases[] = {
        {"lower stave a line high", 1, -1, true},
        {"upper stave a line low", 0, 1, true},
        {"upper stave a line high on ledger lines", 0, -1, true},
        {"lower stave a line low on ledger lines", 1, 1, true},
        {"lower stave on its lines", 1, 0, false},
        {"upper stave on its lines", 0, 0, false},
        {"upper stave on its lines, barlines broken under its top line", 0, 0, false, true},
        {"upper stave a line high on ledger lines, two barlines in the system", 0, -1, true, false, three},
        {"lower stave a line low on ledger lines, two barlines in the system", 1, 1, true, false, three},
        {"upper stave traced wider from a row over it, two barlines in the system", 0, -1, false, false, three, 3},
        {"upper stave three lines high on ledger rows", 0, -3, true},
        {"lower stave three lines low on ledger rows", 1, 3, true},
        {"lower stave two lines high, its two lower lines lost", 1, -2, true, false, {200, 600, 1000, 1400, 1796}, 0, 2},
        {"upper stave two lines low, its two upper lines lost", 0, 2, true, false, {200, 600, 1000, 1400, 1796}, 0, 2},
        {"lower stave two lines high, two barlines in the system", 1, -2, true, false, three, 0, 2},
    };
    for (const bool layout : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (layout ? "layout " : "classic ") << c.what);
            SyntheticPage s(2000, 900);
            const std::vector<StaveTruth> staves = {s.DrawStave(200, 1800, 200, 20, 3), s.DrawStave(200, 1800, 450, 20, 3)};
            const auto barlines = [&] {
                for (int x : c.columns) s.VerticalLine(x, staves[0].lineY.front() - 1, staves[1].lineY.back() + 2, 4);
            };
            barlines();
            CPageRecognizer page;
            ASSERT_EQ(s.Analyse(page, 300, layout), 1);
            ASSERT_EQ(page.Staves().count, 2);
            ASSERT_TRUE(page.Staves().records[0].systemLinks & LINK_NEXT);
            if (c.broken) {
                const int top = staves[0].lineY.front();
                for (int x : c.columns) s.Fill(x - 2, top + 3, x + 3, top + 9, false);
                page.bitmap.Release();
                ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
            }
            std::vector<int> want = staves[size_t(c.stave)].lineY;
            if (c.wider) {
                // Traced from a row of ledger pieces over the stave, the top line
                // at a spacing and its width over it, the others wider apart.
                const int spacing = 20 + c.wider, top = staves[0].lineY.front() - spacing - 1;
                for (int x = 300; x < 1700; x += 200) s.Fill(x, top - 1, x + 40, top + 2);
                page.bitmap.Release();
                ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
                CStaveRecord& st = page.Staves().records[size_t(c.stave)];
                st.spacing = spacing;
                want.clear();
                for (int l = 0; l < 5; ++l) want.push_back(top + l * spacing);
                for (int i = 0; i < st.sampleCount; ++i)
                    for (int l = 0; l < st.samples[i].lineCount; ++l) st.samples[i].lineY[l] = want[size_t(l)];
            } else if (c.placed != 0) {
                const std::vector<int>& lines = staves[size_t(c.stave)].lineY;
                for (int l = 0; l < c.lost; ++l) {
                    const int lost = lines[size_t(c.placed < 0 ? 4 - l : l)];
                    s.Fill(200, lost - 2, 1800, lost + 2, false);
                }
                barlines();
                // Rows of ledger lines where the traced lines lie outside the system.
                for (int row = 1; row <= std::abs(c.placed) && (c.stave == 0) == (c.placed < 0); ++row) {
                    const int ledgers = c.placed < 0 ? lines.front() - 20 * row : lines.back() + 20 * row;
                    for (int x = 300; x < 1700; x += 200) s.Fill(x, ledgers - 1, x + 40, ledgers + 2);
                }
                page.bitmap.Release();
                ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
                PlaceStave(page, c.stave, c.placed, 20);
            }
            const CStaveTable unsearched = page.Staves();
            ASSERT_EQ(page.GetBarlines(), 1);
            const int own = int(c.columns.size()) - 1;
            // Three lines off, the stave holds none of them.
            if (std::abs(c.placed) <= 1) {
                ASSERT_GE(page.OwnBarlines(c.stave), own);
            }
            EXPECT_EQ(page.MoveStavesOntoBarlines(unsearched), c.moved);
            if (c.moved) {
                ASSERT_EQ(page.GetBarlines(), 1);
            }
            ExpectLines(page, c.stave, want);
            EXPECT_GE(page.OwnBarlines(c.stave), own);
        }
}

TEST(Barlines, AStaveTracedOffItsWornLinesMovesWhereItsSystemsStrokesEnd) {
    // A system of a stave with its own barlines over a pair joined by
    // barlines through their gap, as a voice over a piano; spacing 20 at 300
    // dpi. One stave of the pair is put in the table `placed` pixels off its
    // lines, as beams and ledger rows taken for worn lines leave it. The
    // first stave's barlines, at the same columns, start on the pair's top
    // line and stop on its bottom line: the stave moves there, its lines a
    // spacing apart as the first stave's, on the lines' middle rows (the
    // barlines end on the lines' outer edges, half a thick line off).
    const struct {
        const char* what;
        int stave, placed;
        bool throughAll;  // the barlines run from the first stave's top line
        bool linesGone;   // the misplaced stave's lines erased whole
        bool moved;
        int thickness = 3;
    } cases[] = {
        {"upper stave half a spacing high", 1, -11, false, false, true},
        {"lower stave two lines high", 2, -40, false, false, true},
        {"lower stave half a spacing low", 2, 9, false, false, true},
        {"upper stave half a spacing high, lines five rows thick", 1, -11, false, false, true, 5},
        {"lower stave on its lines", 2, 0, false, false, false},
        {"upper stave a quarter spacing high", 1, -5, false, false, false},
        {"barlines through the whole system", 1, -11, true, false, false},
        {"its lines gone whole", 2, -40, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticPage s(2000, 1100);
        const int t = c.thickness;
        const std::vector<StaveTruth> staves = {s.DrawStave(200, 1800, 200, 20, t), s.DrawStave(200, 1800, 500, 20, t),
                                                s.DrawStave(200, 1800, 750, 20, t)};
        const auto barlines = [&] {
            const auto top = [&](int k) { return staves[size_t(k)].lineY.front() - t / 2; };
            const auto bottom = [&](int k) { return staves[size_t(k)].lineY.back() + t / 2 + 1; };
            s.VerticalLine(200, top(0), bottom(2), 3);
            for (int x : {600, 1000, 1400, 1796}) {
                if (c.throughAll) {
                    s.VerticalLine(x, top(0), bottom(2), 4);
                    continue;
                }
                s.VerticalLine(x, top(0), bottom(0), 4);
                s.VerticalLine(x, top(1), bottom(2), 4);
            }
        };
        barlines();
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, false), 1);
        // The lines erased after the staves are traced.
        if (c.linesGone) {
            for (int y : staves[size_t(c.stave)].lineY) s.Fill(200, y - t, 1800, y + t + 1, false);
            barlines();
            page.bitmap.Release();
            ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
        }
        ASSERT_EQ(page.Staves().count, 3);
        ASSERT_TRUE(page.Staves().records[0].systemLinks & LINK_NEXT);
        ASSERT_TRUE(page.Staves().records[1].systemLinks & LINK_NEXT);
        PlaceStave(page, c.stave, c.placed, 1);
        ASSERT_EQ(page.GetBarlines(), 1);
        EXPECT_EQ(page.MoveStavesOntoModelStrokes(), c.moved ? 1 : 0);
        std::vector<int> want = staves[size_t(c.stave)].lineY;
        if (!c.moved)
            for (int& y : want) y += c.placed;
        ExpectLines(page, c.stave, want);
        // The other staves stay on their lines.
        for (int k = 0; k < 3; ++k)
            if (k != c.stave) ExpectLines(page, k, staves[size_t(k)].lineY);
        if (c.moved) {
            EXPECT_GE(page.Barlines(c.stave).Count() - 1, 4);
        }
    }
}

TEST(Barlines, AMovedStaveStartsWhereItsOwnLinesStart) {
    // A lone stave put in the table a line high, its start measured there:
    // a mark left of its start, over two spacings above its top line, lies
    // within the reach of that measure. Moved onto its barlines, the stave
    // starts where its lines do again.
    SyntheticPage s(2400, 500);
    const StaveTruth truth = s.DrawStave(200, 2350, 150, 21, 2);
    for (int x : {700, 1300, 1900, 2347}) s.VerticalLine(x, truth.lineY[0] - 1, truth.lineY[4] + 1, 3);
    s.Fill(188, truth.lineY[0] - 55, 200, truth.lineY[0] - 45);
    CPageRecognizer page;
    FindBarlines(page, s, 300);
    ASSERT_EQ(page.Staves().count, 1);
    const int start = page.Staves().records[0].startX;
    EXPECT_NEAR(start, 200, 2);
    PlaceStave(page, 0, -1, 21);
    ASSERT_EQ(page.GetSystems(), 1);
    ASSERT_LT(page.Staves().records[0].startX, 190);
    const CStaveTable unsearched = page.Staves();
    ASSERT_EQ(page.GetBarlines(), 1);
    EXPECT_TRUE(page.MoveStavesOntoBarlines(unsearched));
    ExpectLines(page, 0, truth.lineY);
    EXPECT_EQ(page.Staves().records[0].startX, start);
    EXPECT_EQ(page.Staves().records[0].samples[0].x, start);
}

TEST(Barlines, ALoneStavesBarlineWhoseColumnsANoisyScanNickedByTurnsIsFound) {
    // 200 dpi, spacing 14: a barline two pixels wide whose columns lose a
    // row by turns, every six rows, so that neither runs a spacing whole.
    // Across its width it runs through the stave; a line from the second
    // line down, or one open across both columns for a thickness unit (3
    // rows), is no barline of a lone stave.
    struct Case {
        const char* what;
        int fromLine, gap;
        bool found;
    } cases[] = {{"through the stave", 0, 0, true},
                 {"from the second line", 1, 0, false},
                 {"open for three rows", 0, 3, false}};
    for (const Case& c : cases) {
        SyntheticPage s(1654, 500);
        const StaveTruth st = s.DrawStave(100, 1550, 200, 14, 2);
        const int x = 800, top = st.lineY[size_t(c.fromLine)] - 1, bottom = st.lineY.back() + 2;
        for (int y = top; y < bottom; ++y) {
            if ((y - top) % 12 != 6) s.Set(x, y);
            if ((y - top) % 12 != 0) s.Set(x + 1, y);
        }
        if (c.gap) s.Fill(x, st.lineY[2] + 3, x + 2, st.lineY[2] + 3 + c.gap, false);
        CPageRecognizer page;
        FindBarlines(page, s, 200);
        EXPECT_EQ(KindNear(page, x) > 0, c.found) << c.what;
    }
}

TEST(Barlines, ABarlineWhoseSideColumnsAScanLeftHalfInkedIsThin) {
    // Full columns with columns half inked (every other row) beside them:
    // measured across its sides the line is neither thin nor thick; with
    // one such column on each side it is a thin line, with two on one side
    // (the stacked strokes of two numerals) it is none.
    struct Case {
        int dpi, spacing, full, left, right, kind;
    } cases[] = {{150, 10, 3, 1, 1, BL_THIN}, {200, 14, 4, 1, 1, BL_THIN}, {150, 10, 3, 2, 0, -1}};
    for (const Case& c : cases) {
        SyntheticPage s(c.dpi * 8, c.dpi * 2);
        const StaveTruth st = s.DrawStave(c.dpi / 2, c.dpi * 15 / 2, c.dpi, c.spacing, 2);
        const int top = st.lineY.front() - 1, bottom = st.lineY.back() + 2;
        const std::vector<int> xs = {c.dpi * 2, c.dpi * 4, c.dpi * 6};
        for (int x : xs) {
            s.VerticalLine(x, top, bottom, c.full);
            for (int y = top; y < bottom; y += 2) {
                for (int k = 1; k <= c.left; ++k) s.Set(x - k, y + k - 1);
                for (int k = 1; k <= c.right; ++k) s.Set(x + c.full + k - 1, y + k);
            }
        }
        CPageRecognizer page;
        FindBarlines(page, s, c.dpi);
        for (int x : xs)
            EXPECT_EQ(KindNear(page, x - c.left), c.kind) << c.dpi << " dpi, " << c.left << " and " << c.right << ", x " << x;
    }
}

TEST(Barlines, ASlurOverABarlineClearOfTheTopLineIsNoHead) {
    // A slur eight rows thick crossing above the barline and running on a
    // spacing right of it: clear of the top line it leaves the barline; ink
    // as tall that meets the line is the head of a stem down.
    struct Case {
        const char* what;
        int above;  // rows between the ink's bottom and the top line
        bool found;
    } cases[] = {{"slur clear of the line", 5, true}, {"head on the line", 0, false}};
    for (const Case& c : cases) {
        SyntheticPage s(1600, 600);
        const StaveTruth st = s.DrawStave(200, 1400, 200, 20, 3);
        const int top = st.lineY.front();
        s.VerticalLine(800, top - 1, st.lineY.back() + 2, 4);
        s.Fill(c.above ? 700 : 804, top - c.above - 8, 830, top - c.above);
        CPageRecognizer page;
        FindBarlines(page, s, 300);
        EXPECT_EQ(KindNear(page, 800) > 0, c.found) << c.what;
    }
}

TEST(SystemPass, StemsStandingOneAboveAnotherAreNoBarline) {
    // 150 dpi, four joined staves of spacing 10, and a line through the gaps
    // at x 600 handed to the system pass (heads in the gaps give a scan's
    // gap test such lines). A barline crosses every stave from its top line
    // to its bottom line; a degraded copy may break it in one stave of four
    // or in two, and the system keeps it. Stems from heads above the staves
    // that end at the middle line, in all four staves or in three, are no
    // barline, though speckle beside the stems dots the rows below their ends.
    struct Case {
        const char* what;
        int open;  // staves the line leaves open below their middle line
        bool stems, speckle, found;
    } cases[] = {{"a barline through the system", 0, false, false, true},
                 {"a barline broken in one stave", 1, false, false, true},
                 {"a barline broken in two staves", 2, false, false, true},
                 {"stems to the middle lines", 4, true, false, false},
                 {"stems, one through its stave", 3, true, false, false},
                 {"stems with speckle beside their ends", 4, true, true, false}};
    for (const Case& c : cases) {
        SyntheticPage s(1240, 700);
        std::vector<StaveTruth> st;
        for (int k = 0; k < 4; ++k) st.push_back(s.DrawStave(100, 1140, 120 + 100 * k, 10, 2));
        const int top = st.front().lineY.front() - 1, bottom = st.back().lineY.back() + 2;
        for (int bx : {100, 400, 850, 1137}) s.VerticalLine(bx, top, bottom, 3);
        const int x = 600;
        if (!c.stems) s.VerticalLine(x, top, bottom, 3);
        for (int k = 0; k < 4; ++k) {
            const std::vector<int>& y = st[size_t(k)].lineY;
            if (c.stems) {
                const int ledger = y.front() - 10;
                s.Fill(x - 4, ledger - 1, x + 16, ledger + 1);
                s.Fill(x, ledger - 11, x + 12, ledger - 1);
                s.VerticalLine(x, ledger - 6, k < c.open ? y[2] + 2 : y.back() + 2, 3);
                for (int row = y[2] + 2; c.speckle && row < y.back(); ++row) s.Set(row % 2 ? x - 2 : x + 4, row);
            } else if (k < c.open) {
                s.Fill(x, y[2] + 1, x + 3, y[3] - 1, false);
                s.Fill(x, y[3] + 1, x + 3, y[4] - 1, false);
            }
        }
        CPageRecognizer page;
        FindBarlines(page, s, 150);
        ASSERT_EQ(page.Staves().count, 4) << c.what;
        BarlineTable& merged = page.SpaceBarlines(0);
        if (merged.Count() == 5) {
            BarlineEntry line = merged[2];
            line.x0 = int16_t(x);
            line.x1 = int16_t(x + 3);
            ASSERT_TRUE(merged.Insert(3, line));
        }
        ASSERT_EQ(merged.Count(), 6) << c.what;
        CBarlineFinder finder(page);
        finder.SystemPass(0, 3, true);
        for (int k = 0; k < 4; ++k) {
            bool found = false;
            for (const BarlineEntry& e : Entries(page, k)) found |= std::abs(e.x0 - x) <= 6;
            EXPECT_EQ(found, c.found) << c.what << ", stave " << k;
            EXPECT_EQ(page.Barlines(k).Count(), c.found ? 6 : 5) << c.what << ", stave " << k;
        }
    }
}
