#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "recognition/StaveRecords.h"
#include "recognition/page/ClassicFinder.h"
#include "recognition/page/StaveExpectations.h"


TEST(ClassicFinder, RenderedPagesGiveEveryStaveAndItsLines) {
    for (int staves : {6, 10, 12}) {
        RenderedPage r = RenderStavePage(staves);
        CPageRecognizer page;
        ASSERT_EQ(r.page.Analyse(page, 300, false), 1) << staves;
        SCOPED_TRACE(staves);
        ExpectStavesMatch(page.Staves(), r.staves, 1);
        for (int k = 0; k < page.Staves().count; ++k) {
            EXPECT_NEAR(page.Staves().records[size_t(k)].startX, r.staves[size_t(k)].left, 8);
            EXPECT_NEAR(page.Staves().records[size_t(k)].endX, r.staves[size_t(k)].right, 8);
        }
        EXPECT_EQ(page.Staves().skew, 0);
    }
}

TEST(ClassicFinder, APageWithoutStaveLinesGivesNoStaves) {
    SyntheticPage s(1200, 1600);
    s.Fill(300, 300, 340, 1200);  // a vertical bar is no stave line
    CPageRecognizer page;
    EXPECT_EQ(s.Analyse(page, 300, false), 0);
    EXPECT_EQ(page.Staves().count, 0);
}

TEST(ClassicFinder, ABlackTopBorderStillLetsTheStavesBeFound) {
    RenderedPage r = RenderStavePage(6, 2480, 3508);
    r.page.Fill(0, 0, 2480, 40);
    CPageRecognizer page;
    ASSERT_EQ(r.page.Analyse(page, 300, false), 1);
    ExpectStavesMatch(page.Staves(), r.staves, 1);
}

TEST(ClassicFinder, AnIsolatedRuleIsDropped) {
    RenderedPage r = RenderStavePage(6, 2480, 3508);
    r.page.Fill(200, 3300, 2280, 3303);  // a rule far below every stave
    CPageRecognizer page;
    ASSERT_EQ(r.page.Analyse(page, 300, false), 1);
    ExpectStavesMatch(page.Staves(), r.staves, 1);
}

TEST(ClassicFinder, FortyStavesKeepThirtySixAndWarnOnce) {
    SyntheticPage s(1200, 6400);
    for (int k = 0; k < 40; ++k) s.DrawStave(100, 1100, 80 + 155 * k, 16, 2);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, false), 1);
    EXPECT_EQ(page.Staves().count, 36);
    EXPECT_EQ(page.report.Count("This version recognize up to 36 staves on page."), 1);
    // 200 lines cross the middle: the long-run table keeps its 198 and says so.
    EXPECT_EQ(page.report.entries.size(), 2u);
}

TEST(ClassicFinder, ShapesThatAreNoStaveGiveNoStave) {
    {
        // A black box with white stripes: more than 9/10 ink between its lines.
        SyntheticPage s(1600, 1200);
        s.Fill(200, 300, 1400, 400);
        for (int k = 0; k < 5; ++k) s.Fill(200, 310 + 20 * k, 1400, 311 + 20 * k, false);
        CPageRecognizer page;
        s.Analyse(page, 300, false);
        EXPECT_EQ(page.Staves().count, 0);
    }
    {
        // Shorter than an eighth of the page width (300), with the spacing
        // unit the traced ends reach beyond lines without a closing barline.
        SyntheticPage s(2400, 1200);
        s.DrawStave(1150, 1330, 400, 20, 3);
        CPageRecognizer page;
        s.Analyse(page, 300, false);
        EXPECT_EQ(page.Staves().count, 0);
    }
    {
        // Only two long runs.
        SyntheticPage s(1600, 1200);
        s.DrawStave(200, 1400, 400, 20, 3, 2);
        CPageRecognizer page;
        s.Analyse(page, 300, false);
        EXPECT_EQ(page.Staves().count, 0);
    }
}

TEST(ClassicFinder, ALoneStaveAndAShortLastSystemAreFound) {
    {
        // Five lines alone: four gaps give the spacing.
        SyntheticPage s(2480, 3508);
        s.DrawStave(120, 2360, 150, 21, 3);
        CPageRecognizer page;
        s.Analyse(page, 300, false);
        ASSERT_EQ(page.Staves().count, 1);
        EXPECT_EQ(page.Staves().records[0].First().lineCount, 5);
        EXPECT_EQ(page.Staves().records[0].spacing, 21);
    }
    {
        // Three staves across the page and a last one of a ninth of its
        // width, left of the middle the long runs are looked for at.
        SyntheticPage s(2480, 3508);
        for (int k = 0; k < 3; ++k) s.DrawStave(120, 2360, 200 + 600 * k, 21, 3);
        s.DrawStave(120, 390, 2000, 21, 3);
        CPageRecognizer page;
        s.Analyse(page, 300, false);
        const CStaveTable& t = page.Staves();
        ASSERT_EQ(t.count, 4);
        EXPECT_NEAR(t.records[3].First().lineY[0], 2000, 3);
        EXPECT_GE(t.records[3].endX, 390);
        EXPECT_LE(t.records[3].endX, 390 + page.spacingUnit) << "no barline closes it";
        EXPECT_EQ(t.records[3].First().lineCount, 5);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.records[size_t(k)].First().lineY[0], 200 + 600 * k, 3) << k;
    }
}

TEST(ClassicFinder, SideBySideGroupsAreSplitWithTheirFlags) {
    // Three rows of two staves side by side (200..1100 and 1300..2200,
    // spacing 20, lines three rows thick), one stave record a row across
    // both, joined into one system. Between the groups, on the lines `dotted`
    // (bits of line numbers), dots a row thick in a third of the columns at
    // random, as a light scan leaves a line; or specks a spacing clear of
    // the staves' ends.
    // A bare or specked gap splits the rows; lines running on in dots on
    // three lines or more are one stave across.
    struct Case {
        const char* name;
        int dotted, specks;
        bool split;
    };
    const Case cases[] = {
        {"a bare gap", 0, 0, true},
        {"lines in dots across the gap", 0x1f, 0, false},
        {"four lines in dots, one worn away", 0x1b, 0, false},
        {"three lines in dots", 0x15, 0, false},
        {"two lines in dots", 0x11, 0, true},
        {"specks in the gap", 0, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(2400, 1400);
        std::mt19937 random(11);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 3; ++k) {
            truth.push_back(s.DrawStave(200, 1100, 200 + 300 * k, 20, 3));
            s.DrawStave(1300, 2200, 200 + 300 * k, 20, 3);
            for (int j = 0; j < 5; ++j)
                for (int x = 1100; x < 1300; ++x)
                    if ((c.dotted >> j) & 1 && random() % 3 == 0) s.Set(x, truth.back().lineY[size_t(j)] + 1);
            for (int i = 0; i < c.specks; ++i) s.Set(1120 + int(random() % 160), 170 + 300 * k + int(random() % 140));
        }
        CPageRecognizer page;
        s.Load(page, 300);
        ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
        CStaveTable& t = page.Staves();
        t.Clear();
        t.count = 3;
        for (int k = 0; k < 3; ++k) {
            CStaveRecord& st = t.records[size_t(k)];
            st.spacing = 20;
            st.startX = 200;
            st.endX = 2200;
            st.sampleCount = 5;
            st.systemLinks = (k > 0 ? LINK_PREVIOUS : 0) | (k < 2 ? LINK_NEXT : 0);
            for (int i = 0; i < 5; ++i) {
                st.samples[i].x = 200 + 500 * i;
                st.samples[i].lineCount = 5;
                for (int j = 0; j < 5; ++j) st.samples[i].lineY[j] = truth[size_t(k)].lineY[size_t(j)];
            }
        }
        CClassicStaveFinder finder(page);
        finder.SplitStaveGroups();
        if (!c.split) {
            ASSERT_EQ(t.count, 3);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(t.records[size_t(k)].splitFlags, 0) << k;
                EXPECT_EQ(t.records[size_t(k)].endX, 2200) << k;
            }
            continue;
        }
        ASSERT_EQ(t.count, 6);
        const int expect[6] = {0x01 | 0x02, 0x01, 0x01 | 0x04, 0x10 | 0x20, 0x10, 0x10 | 0x40};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(t.records[size_t(k)].splitFlags, expect[k]) << k;
        EXPECT_NEAR(t.records[0].endX, 1100, 8);
        EXPECT_NEAR(t.records[3].startX, 1300, 8);
        EXPECT_EQ(t.records[3].samples[0].x, t.records[3].startX);
    }
}

TEST(LongRuns, BridgedRunsJoinShortGapsOnly) {
    SyntheticPage s(1200, 10);
    s.Fill(100, 2, 130, 3);   // 30
    s.Fill(134, 2, 170, 3);   // gap 4, run 36
    s.Fill(300, 5, 500, 6);   // a long run
    s.Fill(100, 7, 120, 8);
    s.Fill(160, 7, 180, 8);   // gap 40: not joined
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    CClassicStaveFinder finder(page);
    RowRun r = finder.BridgedRunAt(page.bitmap.RowRecord(2), 110);
    EXPECT_EQ(r.start, 100);
    EXPECT_EQ(r.end, 170);
    r = finder.BridgedRunAt(page.bitmap.RowRecord(2), 132);  // inside the gap
    EXPECT_EQ(r.length, 70);
    r = finder.BridgedRunAt(page.bitmap.RowRecord(5), 400);
    EXPECT_EQ(r.length, 200);
    r = finder.BridgedRunAt(page.bitmap.RowRecord(7), 110);
    EXPECT_EQ(r.length, 20);
    EXPECT_EQ(finder.BridgedRunAt(page.bitmap.RowRecord(7), 50).length, 0);
    EXPECT_EQ(finder.RowRunAt(page.bitmap.RowRecord(5), 1200).length, 0);
    EXPECT_EQ(finder.RowRunAt(page.bitmap.RowRecord(5), 300).end, 500);
}

namespace {

// The page loaded with one stave of two samples, at startX and endX, its
// lines at lineY(line, x). False when the page does not encode.
template <class LineY>
bool LoadOneStave(CPageRecognizer& page, const SyntheticPage& s, int spacing, int startX, int endX, LineY lineY) {
    s.Load(page, 300);
    if (page.bitmap.Encode(page.imageInfo, s.Bits().data()) != 1) return false;
    page.Staves().count = 0;
    CStaveRecord& st = AppendStave(page.Staves(), 0, spacing, startX, endX);
    for (CStaveCut* cut : {&st.samples[0], &st.samples[1]})
        for (int j = 0; j < 5; ++j) cut->lineY[j] = lineY(j, cut->x);
    return true;
}

}  // namespace

TEST(StaveEnds, LinesStandingApartAreNoPartOfTheStave) {
    // Staves from 300 to 1500 (exclusive); tu 4, su 50 at 300 dpi.
    struct Case {
        const char* name;
        int lineLeft, lineRight;  // a full-height line, or none
        int startX, endX;         // as the tracing left them
        int expectStart, expectEnd;
    } cases[] = {
        {"plain stave", 0, 0, 300, 1499, 300, 1499},
        {"line apart before", 280, 284, 281, 1499, 300, 1499},
        {"line apart after", 1510, 1514, 300, 1512, 300, 1499},
        {"line one column apart after", 1501, 1505, 300, 1503, 300, 1499},
        {"final barline reached", 1494, 1500, 300, 1470, 300, 1500},
        {"opening barline kept", 300, 304, 300, 1499, 300, 1499},
    };
    for (const Case& c : cases) {
        SyntheticPage s(1700, 300);
        const StaveTruth truth = s.DrawStave(300, 1500, 100, 20, 3);
        if (c.lineRight > c.lineLeft) s.Fill(c.lineLeft, 98, c.lineRight, 185);
        CPageRecognizer page;
        ASSERT_TRUE(LoadOneStave(page, s, 20, c.startX, c.endX, [&](int j, int) { return truth.lineY[size_t(j)]; }));
        CStaveRecord& st = page.Staves().records[0];
        CClassicStaveFinder finder(page);
        finder.RefineLeftEnd(st);
        finder.RefineRightEnd(st);
        EXPECT_EQ(st.startX, c.expectStart) << c.name;
        EXPECT_EQ(st.First().x, c.expectStart) << c.name;
        EXPECT_EQ(st.endX, c.expectEnd) << c.name;
        EXPECT_EQ(st.Last().x, c.expectEnd) << c.name;
    }
}

TEST(StaveEnds, AnInnerLineTakenFromABeamBesideItsWornInkGoesBackBetweenTheOuterLines) {
    // A stave of spacing 20 from 300 to 1500, lines at 100 120 140 160 180;
    // over 300..440 the line `worn` is gone and a beam four rows thick lies
    // `beam` rows under its place. The re-centring of the first cut finds
    // the beam for it; the table as found puts it back.
    struct Case {
        const char* name;
        int worn, beam;
        int expect;  // the worn line at the first cut
    } cases[] = {
        {"third line, beam under it", 2, 6, 140},
        {"second line, beam over it", 1, -7, 120},
        {"a beam two rows off stays on it", 2, 2, 142},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(1700, 300);
        const StaveTruth truth = s.DrawStave(300, 1500, 100, 20, 1);
        const int y = truth.lineY[size_t(c.worn)];
        s.Fill(300, y, 440, y + 1, false);
        s.Fill(300, y + c.beam, 440, y + c.beam + 4);
        CPageRecognizer page;
        ASSERT_TRUE(LoadOneStave(page, s, 20, 300, 1499, [&](int j, int) { return truth.lineY[size_t(j)]; }));
        CClassicStaveFinder finder(page);
        finder.RefineStaveEnds();
        page.KeepInnerLinesEven();
        const CStaveCut& first = page.Staves().records[0].First();
        EXPECT_NEAR(first.lineY[c.worn], c.expect, 1);
        // The lines kept on their ink stay there.
        EXPECT_EQ(first.lineY[4], 180);
        EXPECT_EQ(page.Staves().records[0].Last().lineY[c.worn], y);
    }
}

TEST(StaveEnds, LinesAStepApartAroundALostLineStayAsFound) {
    // Lines at 100 121 142 184, the one at 163 worn away, under a row of
    // ledger lines at 79 taken for the top line: the stave reads as 79..184
    // of spacing 26, its inner lines on their ink a step of 21 apart. Making
    // them even between 79 and 184 would take two of them off it.
    SyntheticPage s(1700, 300);
    const int lineY[5] = {79, 100, 121, 142, 184};
    for (int y : {100, 121, 142, 184}) s.Fill(300, y, 1500, y + 2);
    for (int x = 400; x < 1400; x += 60) s.Fill(x, 79, x + 40, 81);
    CPageRecognizer page;
    ASSERT_TRUE(LoadOneStave(page, s, 26, 300, 1499, [&](int j, int) { return lineY[j]; }));
    page.KeepInnerLinesEven();
    const CStaveCut& first = page.Staves().records[0].First();
    for (int j = 0; j < 5; ++j) EXPECT_EQ(first.lineY[j], lineY[j]) << j;
}

TEST(StaveEnds, CutsTracedOffTheirLinesDottedInkGoOntoIt) {
    // A 150 dpi scan: a stave of spacing 10 from 100 to 1100 whose lines are
    // dots two rows tall (rows y and y + 1 of 200 210 220 230 240), one
    // column in `every`; the cuts at both ends traced at `traced`.
    struct Case {
        const char* name;
        int every;
        int traced[5];
        bool beamUnderThird;  // a beam four rows thick touching the third line's ink from below
        int noise;            // speckle per mille
    } cases[] = {
        {"a line a row above its ink", 3, {200, 210, 220, 229, 240}, false, 0},
        {"the stave two rows low as a whole", 3, {202, 212, 222, 232, 242}, false, 0},
        {"lines too sparse alone, two rows high together", 30, {198, 208, 218, 228, 238}, false, 0},
        {"lines on their ink's lower row stay", 3, {201, 211, 221, 231, 241}, false, 0},
        {"a beam under a line on its ink leaves it", 3, {200, 210, 220, 230, 240}, true, 0},
        {"speckle beside lines on their ink leaves them", 3, {200, 210, 220, 230, 240}, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(1200, 400);
        for (int j = 0; j < 5; ++j)
            for (int x = 100; x < 1100; x += c.every) s.Fill(x, 200 + 10 * j, x + 1, 202 + 10 * j);
        if (c.beamUnderThird) s.Fill(100, 222, 1100, 226);
        if (c.noise) s.Noise(7, c.noise);
        CPageRecognizer page;
        ASSERT_TRUE(LoadOneStave(page, s, 10, 100, 1099, [&](int j, int) { return c.traced[j]; }));
        page.PlaceCutsOnLineInk();
        const CStaveRecord& st = page.Staves().records[0];
        for (const CStaveCut* cut : {&st.First(), &st.Last()})
            for (int j = 0; j < 5; ++j) {
                // On the ink: the row traced where it lay there, else one of the two.
                const int y = cut->lineY[j], ink = 200 + 10 * j;
                if (c.traced[j] == ink || c.traced[j] == ink + 1)
                    EXPECT_EQ(y, c.traced[j]) << "line " << j << " at " << cut->x;
                else
                    EXPECT_TRUE(y == ink || y == ink + 1) << "line " << j << " at " << cut->x << ": " << y;
            }
    }
}

TEST(ClassicFinder, AStaveOfMoreThanTwelveLinesKeepsTwelveAndIsReported) {
    const std::string cut = "A stave of more than 12 lines keeps its first 12 lines.";
    SyntheticPage s(2000, 900);
    for (int top : {30, 330, 630})
        for (int k = 0; k < 14; ++k) s.Fill(200, top + 20 * k, 1800, top + 20 * k + 2);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    CClassicStaveFinder finder(page);
    page.Staves().Clear();
    for (int lines : {12, 13, 14, 13}) {
        CStaveTrace trace;
        trace.firstSlot = 1;
        trace.endSlot = 1 + lines;
        trace.spacing = 20;
        trace.outer[0] = {200, lines, 1};
        trace.outer[1] = {1800, lines, 1};
        const int top = 30 + 300 * (page.Staves().count % 3);
        for (int k = 0; k < lines; ++k)
            trace.lines[size_t(1 + k)].points = {{200, top + 20 * k}, {1000, top + 20 * k}, {1800, top + 20 * k}};
        const int before = page.report.Count(cut);
        ASSERT_TRUE(finder.AddStaveRecord(trace)) << lines;
        const CStaveRecord& st = page.Staves().records[size_t(page.Staves().count - 1)];
        EXPECT_EQ(st.First().lineCount, std::min(lines, 12)) << lines;
        EXPECT_EQ(st.First().lineY[11], top + 20 * 11) << lines;
        // Said once per page, however many staves are cut.
        EXPECT_EQ(page.report.Count(cut), lines > 12 || before ? 1 : 0) << lines;
    }
}

TEST(ClassicFinder, LinesWithInkOverAShortStretchOnlyMakeNoStave) {
    // Five lines drawn whole at the top, a quarter of their length below.
    SyntheticPage s(2000, 700);
    for (int k = 0; k < 5; ++k) {
        s.Fill(200, 100 + 20 * k, 1800, 102 + 20 * k);
        s.Fill(1000, 400 + 20 * k, 1400, 402 + 20 * k);
    }
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    CClassicStaveFinder finder(page);
    page.Staves().Clear();
    for (int top : {100, 400}) {
        CStaveTrace trace;
        trace.firstSlot = 1;
        trace.endSlot = 6;
        trace.spacing = 20;
        trace.outer[0] = {200, 5, 1};
        trace.outer[1] = {1800, 5, 1};
        for (int k = 0; k < 5; ++k)
            trace.lines[size_t(1 + k)].points = {{200, top + 20 * k}, {1000, top + 20 * k}, {1800, top + 20 * k}};
        EXPECT_EQ(finder.AddStaveRecord(trace), top == 100) << top;
    }
}

TEST(ClassicFinder, ARunThatJoinedHalfASpacingOffLeavesTheSpacingAlone) {
    // Two short runs below the stave joined the candidate 18 and 12 rows
    // apart and pulled its spacing from 20 down to 15; once they are dropped
    // the stave's ends are read with its own spacing and every line keeps its row.
    SyntheticPage s(2000, 400);
    const StaveTruth truth = s.DrawStave(200, 1800, 100, 20, 3);
    const int bottom = truth.lineY[4];
    s.Fill(900, bottom + 17, 960, bottom + 20);
    s.Fill(900, bottom + 29, 960, bottom + 32);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    page.Staves().Clear();
    CClassicStaveFinder finder(page);
    CStaveTrace trace;
    trace.firstSlot = trace.endSlot = 4;
    trace.spacing = 15;
    for (int y : truth.lineY) trace.lines[size_t(trace.endSlot++)].points = {{200, y}, {600, y}, {1400, y}, {1800, y}};
    for (int dy : {18, 30})
        trace.lines[size_t(trace.endSlot++)].points = {{890, bottom + dy}, {900, bottom + dy}, {960, bottom + dy}, {970, bottom + dy}};
    ASSERT_EQ(trace.LineCount(), 7);
    finder.ClusterLineEnds(trace, 0);
    finder.ClusterLineEnds(trace, 1);
    finder.BalanceLines(trace, true);
    finder.BalanceLines(trace, false);
    ASSERT_EQ(trace.LineCount(), 5);
    EXPECT_EQ(trace.spacing, 20);
    finder.ReachStaveEnds(trace, false, 0);
    finder.ReachStaveEnds(trace, true, 1);
    ASSERT_TRUE(finder.AddStaveRecord(trace));
    const CStaveRecord& st = page.Staves().records[0];
    for (int i = 0; i < st.sampleCount; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(st.samples[i].lineY[j], truth.lineY[size_t(j)], 1) << i << " " << j;
}

namespace {

struct CandidateLine {
    int left, right, y;
};

// The rows of the lines the finder keeps of a candidate of level lines
// (spacing 21) on a 300 dpi page, once balanced as the finder does.
std::vector<int> KeptLines(const SyntheticPage& s, const std::vector<CandidateLine>& lines) {
    CPageRecognizer page;
    s.Load(page, 300);
    if (page.bitmap.Encode(page.imageInfo, s.Bits().data()) != 1) return {};
    page.Staves().Clear();
    CClassicStaveFinder finder(page);
    CStaveTrace trace;
    trace.firstSlot = trace.endSlot = 4;
    trace.spacing = 21;
    for (const CandidateLine& l : lines)
        trace.lines[size_t(trace.endSlot++)].points = {{l.left - 10, l.y}, {l.left, l.y}, {l.right, l.y}, {l.right + 10, l.y}};
    finder.BalanceLines(trace, true);
    finder.BalanceLines(trace, false);
    std::vector<int> kept;
    for (int k = trace.firstSlot; k < trace.endSlot; ++k) kept.push_back(trace.lines[size_t(k)].points[1].y);
    return kept;
}

}  // namespace

TEST(ClassicFinder, AStaveLineFoundNearTheMiddleOutweighsABeamAboveTheStave) {
    // A beam a spacing above the stave and a dash above it joined the
    // candidate as lines; the bottom line, broken at the middle, was found
    // there alone and so is shorter than either. The lines kept are the
    // stave's own: the one with ink all along the stave.
    SyntheticPage s(2400, 500);
    const StaveTruth truth = s.DrawStave(150, 2350, 150, 21, 2);
    const int top = truth.lineY[0];
    s.Fill(1100, top - 21, 1360, top - 17);
    s.Fill(1120, top - 42, 1349, top - 40);
    std::vector<CandidateLine> lines = {{1120, 1349, top - 41}, {1100, 1360, top - 19}};
    for (size_t j = 0; j < 4; ++j) lines.push_back({160, 2340, truth.lineY[j]});
    lines.push_back({1170, 1341, truth.lineY[4]});
    EXPECT_EQ(KeptLines(s, lines), truth.lineY);
}

TEST(ClassicFinder, AnOuterLineWornToDotsOutweighsARowOfLedgerLines) {
    // Heads on and beside ledger lines crowd the row a spacing beyond one
    // outer line, and the other outer line is worn to a dot in every third
    // column: the row holds more ink near it than the worn line does, but
    // hardly any of it stands apart from the heads. The lines kept are the
    // stave's own, for either side.
    for (const bool above : {true, false}) {
        SCOPED_TRACE(above);
        SyntheticPage s(2400, 500);
        const StaveTruth truth = s.DrawStave(150, 2350, 200, 21, 2);
        const int worn = truth.lineY[above ? 4 : 0];
        for (int x = 150; x < 2350; ++x)
            if (x % 3) s.Fill(x, worn - 1, x + 1, worn + 1, false);
        const int row = above ? truth.lineY[0] - 21 : truth.lineY[4] + 21;
        const int side = above ? -1 : 1;
        for (int x = 400; x < 1900; x += 50) {
            s.Fill(x - 7, row - 1, x + 35, row + 1);
            // Heads a spacing high on the ledger line and in the space
            // between it and the stave, in turn.
            const int centre = (x / 50) % 2 ? row : row - side * 10;
            s.Fill(x, centre - 11, x + 28, centre + 12);
        }
        std::vector<CandidateLine> lines;
        if (above) lines.push_back({390, 1920, row});
        for (int y : truth.lineY) lines.push_back({160, 2340, y});
        if (!above) lines.push_back({390, 1920, row});
        EXPECT_EQ(KeptLines(s, lines), truth.lineY);
    }
}

TEST(ClassicFinder, AStaveTracedALineOffIsLeftAsTraced) {
    // The bottom line lost and a row of lines a spacing above the top one:
    // the tracing takes the row for the stave's top line. Its barlines, which
    // end on the stave's own lines, are left to the barline search; the
    // finder keeps the record as traced, a line high, either way.
    for (const bool barlines : {false, true}) {
        SCOPED_TRACE(barlines);
        SyntheticPage s(2400, 500);
        const StaveTruth truth = s.DrawStave(150, 2350, 150, 21, 2);
        s.Fill(150, truth.lineY[4] - 1, 2350, truth.lineY[4] + 1, false);
        s.Fill(150, truth.lineY[0] - 22, 2350, truth.lineY[0] - 20);
        if (barlines)
            for (int x : {700, 1300, 1900, 2347}) s.VerticalLine(x, truth.lineY[0] - 1, truth.lineY[4] + 1, 3);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, false), 1);
        ASSERT_EQ(page.Staves().count, 1);
        const CStaveCut& cut = page.Staves().records[0].First();
        ASSERT_EQ(cut.lineCount, 5);
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(cut.lineY[j], truth.lineY[0] + 21 * (j - 1), 1) << j;
    }
}

namespace {

// A stave of lines one pixel thick, as a worn print thins them: every line
// steps a row up or down at random from pixel to pixel and breaks for two
// pixels after every seven.
StaveTruth DrawWornStave(SyntheticPage& page, int left, int right, int top, int spacing, int drop, uint32_t seed) {
    std::mt19937 random(seed);
    StaveTruth truth{{}, left, right, spacing, drop};
    for (int k = 0; k < 5; ++k) {
        const int y0 = top + k * spacing;
        truth.lineY.push_back(y0);
        for (int x = left; x < right; ++x) {
            if ((x - left) % 9 >= 7) continue;
            const int dy = int(int64_t(drop) * (x - left) / (right - left));
            page.Set(x, y0 + dy + int(random() % 3) - 1);
        }
    }
    return truth;
}

}  // namespace

TEST(ClassicFinder, WornThinLinesAreTracedOnThickenedRows) {
    for (int drop : {0, 30, -30}) {
        SCOPED_TRACE(drop);
        SyntheticPage s(2480, 1300);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 4; ++k) truth.push_back(DrawWornStave(s, 150, 2330, 150 + k * 280, 17, drop, 7 + k));
        CPageRecognizer page;
        const int built = s.Analyse(page, 300, false);
        EXPECT_FALSE(page.HasMeasurableStave());
        std::vector<uint8_t> bits = s.Bits();
        EXPECT_EQ(page.FindStavesOnThickenedLines(bits, built, false), 1);
        ASSERT_TRUE(page.HasMeasurableStave());
        ExpectStavesMatch(page.Staves(), truth, 2);
        EXPECT_EQ(page.Staves().skew > 0, drop > 0);
        EXPECT_EQ(page.Staves().skew < 0, drop < 0);
        // The run tables are those of the page as drawn.
        for (int y : {149, 150, 151, 700}) {
            int ink = 0;
            for (int x = 0; x < s.Width(); ++x) ink += s.Get(x, y);
            EXPECT_EQ(page.bitmap.RowRecord(y)[RUN_INK_COUNT], ink) << y;
        }
    }
}

TEST(ClassicFinder, OnATurnedPageTheThickenedRowsWinWhenTheyReachFarther) {
    // Staves printed well on the left and worn on the right: the plain pass
    // stops where the wear begins.
    SyntheticPage s(2480, 1300);
    for (int k = 0; k < 4; ++k) {
        s.DrawStave(150, 1200, 150 + k * 280, 17, 2);
        DrawWornStave(s, 1200, 2330, 150 + k * 280, 17, 0, 11 + k);
    }
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned);
        CPageRecognizer page;
        const int built = s.Analyse(page, 300, false);
        ASSERT_TRUE(page.HasMeasurableStave());
        ASSERT_EQ(page.Staves().count, 4);
        ASSERT_LT(page.Staves().records[0].endX, 2000);
        EXPECT_EQ(page.FindStavesOnThickenedLines(s.Bits(), built, turned), 1);
        ASSERT_EQ(page.Staves().count, 4);
        for (int k = 0; k < 4; ++k) {
            const CStaveRecord& st = page.Staves().records[size_t(k)];
            if (turned) {
                EXPECT_NEAR(st.endX, 2330, 8) << k;
            }
            else
                EXPECT_LT(st.endX, 2000) << k;
            EXPECT_EQ(page.Staves().currentRecord, &page.Staves().records[size_t(page.Staves().current)]);
        }
    }
}

namespace {

// A stave as a blurred scan leaves it: every line two rows full, the row
// under it inked in `below` of ten columns and the row over it in `above`
// (seeded), so that its ink's middle lies between rows. The truth holds
// each line's ink middle times ten.
StaveTruth DrawBlurredStave(SyntheticPage& page, int left, int right, int top, int spacing, int above, int below,
                            uint32_t seed) {
    std::mt19937 random(seed);
    StaveTruth truth{{}, left, right, spacing, 0};
    for (int k = 0; k < 5; ++k) {
        const int y0 = top + k * spacing;
        int64_t rows = 0, count = 0;
        for (int x = left; x < right; ++x) {
            const bool up = int(random() % 10) < above, down = int(random() % 10) < below;
            page.Set(x, y0), page.Set(x, y0 + 1);
            if (up) page.Set(x, y0 - 1);
            if (down) page.Set(x, y0 + 2);
            rows += 2 * y0 + 1 + (up ? y0 - 1 : 0) + (down ? y0 + 2 : 0);
            count += 2 + up + down;
        }
        truth.lineY.push_back(int(rows * 10 / count));
    }
    return truth;
}

}  // namespace

TEST(ClassicFinder, BlurredLinesArePlacedOnTheMiddleOfTheirInk) {
    // A 150 dpi scan: lines three rows thick in places, spacing 10; the
    // rows half inked beside a line pull it their way.
    struct Case {
        int above, below;
    };
    for (const Case c : {Case{1, 6}, Case{6, 1}, Case{0, 0}, Case{2, 6}}) {
        SCOPED_TRACE(testing::Message() << c.above << " " << c.below);
        SyntheticPage s(1240, 700);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 4; ++k) truth.push_back(DrawBlurredStave(s, 75, 1165, 80 + k * 150, 10, c.above, c.below, 31 + k));
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 150, false), 1);
        ASSERT_EQ(page.Staves().count, 4);
        for (int k = 0; k < 4; ++k) {
            const CStaveRecord& st = page.Staves().records[size_t(k)];
            for (int i = 0; i < st.sampleCount; ++i)
                for (int j = 0; j < 5; ++j)
                    EXPECT_LE(std::abs(10 * st.samples[i].lineY[j] - truth[size_t(k)].lineY[size_t(j)]), 5)
                        << "stave " << k << " sample " << i << " line " << j;
        }
    }
}

TEST(ClassicFinder, AStrokeBesideALineAtTheStaveStartLeavesItInItsBand) {
    // Lines two rows thick; just right of the stave's start a sign's stroke
    // inks the row under each line along a third of the first sample's
    // window, as a clef does: no blurred edge, so the line keeps its band.
    SyntheticPage s(2480, 600);
    const StaveTruth st = s.DrawStave(150, 2330, 200, 20, 2);
    for (int y : st.lineY) s.Fill(160, y + 1, 195, y + 2);
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 300, false), 1);
    ASSERT_EQ(page.Staves().count, 1);
    const CStaveCut& first = page.Staves().records[0].First();
    ASSERT_EQ(first.lineCount, 5);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(first.lineY[j], st.lineY[size_t(j)] - 1) << j;
}

TEST(ClassicFinder, PagesWithMeasurableStavesAreNotAnalysedAgain) {
    RenderedPage r = RenderStavePage(6);
    CPageRecognizer page;
    ASSERT_EQ(r.page.Analyse(page, 300, false), 1);
    ASSERT_TRUE(page.HasMeasurableStave());
    // Rows the finder would thicken are never read: a page of no ink answers as before.
    const std::vector<uint8_t> blank(r.page.Bits().size(), 0);
    EXPECT_EQ(page.FindStavesOnThickenedLines(blank, 1, false), 1);
    ExpectStavesMatch(page.Staves(), r.staves, 1);
}

TEST(ThickenedRows, InkSpreadsOneRowUpAndDownAndShortGapsClose) {
    // Rows of 32 pixels in a page of 5 rows; only the middle one holds ink.
    CPageImageInfo info;
    info.width = 32;
    info.height = 5;
    info.stride = 4;
    info.size = 20;
    std::vector<uint8_t> bits(20, 0);
    bits[8] = 0b10010001;  // gaps of 2 and 3 pixels
    bits[9] = 0b10000000;  // then a long one up to the last pixel
    bits[11] = 0b00000001;
    const std::vector<uint8_t> thick = ThickenedRows(bits, info, 2);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const bool inked = row >= 1 && row <= 3;
        EXPECT_EQ(thick[size_t(row * 4)], inked ? 0b11110001 : 0);
        EXPECT_EQ(thick[size_t(row * 4 + 1)], inked ? 0b10000000 : 0);
        EXPECT_EQ(thick[size_t(row * 4 + 3)], inked ? 0b00000001 : 0);
    }
}

TEST(ClosedGaps, GapsOfAPixelCloseAlongRowsAndColumnsWithoutThickening) {
    // A page of 8 rows of 16 pixels (stride 2).
    CPageImageInfo info;
    info.width = 16;
    info.height = 8;
    info.stride = 2;
    info.size = 16;
    struct Case {
        const char* name;
        std::vector<uint16_t> rows;  // one word a row, the leftmost pixel the highest bit
        std::vector<uint16_t> closed;
    };
    const Case cases[] = {
        {"a one-pixel gap in a row closes, a two-pixel one stays",
         {0, 0, 0b1011001000000000, 0, 0, 0, 0, 0},
         {0, 0, 0b1111001000000000, 0, 0, 0, 0, 0}},
        {"a one-row gap in a column closes, a two-row one stays",
         {0b0100000000000000, 0, 0b0100000000000000, 0, 0, 0b0100000000000000, 0, 0},
         {0b0100000000000000, 0b0100000000000000, 0b0100000000000000, 0, 0, 0b0100000000000000, 0, 0}},
        {"lone ink grows no wider or taller",
         {0, 0, 0, 0b0001000000000000, 0, 0, 0, 0},
         {0, 0, 0, 0b0001000000000000, 0, 0, 0, 0}},
        {"a diagonal step is no gap",
         {0, 0b1000000000000000, 0b0100000000000000, 0, 0, 0, 0, 0},
         {0, 0b1000000000000000, 0b0100000000000000, 0, 0, 0, 0, 0}},
        {"the gap across a row's last byte closes",
         {0, 0, 0, 0, 0b0000000101000000, 0, 0, 0},
         {0, 0, 0, 0, 0b0000000111000000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits;
        for (uint16_t row : c.rows) bits.insert(bits.end(), {uint8_t(row >> 8), uint8_t(row & 0xFF)});
        const std::vector<uint8_t> closed = ClosedGaps(bits, info, 1, 1);
        ASSERT_EQ(closed.size(), bits.size());
        for (size_t row = 0; row < c.closed.size(); ++row) {
            EXPECT_EQ((closed[2 * row] << 8) | closed[2 * row + 1], c.closed[row]) << "row " << row;
        }
    }
}

TEST(LineRowsJoined, DotsOfALineJoinAlongTheirRowAndNowhereElse) {
    // A page of 24 rows of 256 pixels; gaps of up to 40 pixels close where a
    // row holds 3 dots within 16 pixels either way of the gap's middle and
    // twice the ink of the rows (three together) 4 above and below.
    CPageImageInfo info;
    info.width = 256;
    info.height = 24;
    info.stride = 32;
    info.size = 24 * 32;
    const LineRowJoin join{16, 40, 4, 3, 2};
    struct Dots {
        int row, from, to, step;
    };
    // Rows of dots 10 apart, each row's shifted by 5 from the last.
    const auto TextBlock = [](int top, int bottom) {
        std::vector<Dots> rows;
        for (int row = top; row <= bottom; ++row) rows.push_back({row, 20 + 5 * (row & 1), 236, 10});
        return rows;
    };
    struct Case {
        const char* name;
        std::vector<Dots> dots;
        std::vector<std::pair<int, int>> joined;  // row, first and last pixel inked after: from the dots
        int firstJoined, lastJoined;
    };
    const Case cases[] = {
        {"dots 10 apart along a row join from the first to the last", {{10, 20, 230, 10}}, {{10, 0}}, 20, 230},
        {"dots 48 apart stay dots", {{10, 0, 240, 48}}, {}, 0, 0},
        {"a block of text inks the rows beside a row alike: nothing joins", TextBlock(4, 20), {}, 0, 0},
        {"two dots alone are too few", {{10, 100, 120, 20}}, {}, 0, 0},
        {"a line beside a sparser row two line widths off still joins", {{10, 20, 230, 10}, {14, 20, 236, 48}},
         {{10, 0}}, 20, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits(size_t(info.size), 0);
        const auto set = [&](std::vector<uint8_t>& to, int row, int x) {
            to[size_t(row) * 32 + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        };
        for (const Dots& d : c.dots)
            for (int x = d.from; x <= d.to; x += d.step) set(bits, d.row, x);
        std::vector<uint8_t> expected(bits);
        for (const auto& [row, unused] : c.joined)
            for (int x = c.firstJoined; x <= c.lastJoined; ++x) set(expected, row, x);
        const std::vector<uint8_t> joined = LineRowsJoined(bits, info, join);
        ASSERT_EQ(joined.size(), bits.size());
        for (int row = 0; row < info.height; ++row)
            for (int x = 0; x < info.width; ++x) {
                const size_t at = size_t(row) * 32 + size_t(x >> 3);
                const uint8_t mask = uint8_t(0x80 >> (x & 7));
                ASSERT_EQ((joined[at] & mask) != 0, (expected[at] & mask) != 0) << "row " << row << ", pixel " << x;
            }
    }
    // A damaged page description returns the rows as they are.
    CPageImageInfo damaged = info;
    damaged.height = 1000;
    const std::vector<uint8_t> rows(size_t(info.size), 0xA5);
    EXPECT_EQ(LineRowsJoined(rows, damaged, join), rows);
}

TEST(OverlapsEveryBand, OnlyATableKeepingEveryStaveFoundBeforeOverlapsThemAll) {
    // Two staves of spacing 14: lines 300-356 and 600-656, so rows 286-370
    // and 586-670 with a spacing either side.
    CStaveTable table;
    table.count = 2;
    for (int k = 0; k < 2; ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        st.spacing = 14;
        st.sampleCount = 2;
        for (int i = 0; i < 2; ++i) {
            st.samples[i].lineCount = 5;
            for (int line = 0; line < 5; ++line) st.samples[i].lineY[line] = 300 * (k + 1) + 14 * line + i;
        }
    }
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bands;
        bool overlaps;
    };
    const Case cases[] = {
        {"no stave found before", {}, true},
        {"the same staves", {{286, 371}, {586, 671}}, true},
        {"a stave found two lines lower", {{314, 398}}, true},
        {"a stave below both is lost", {{286, 371}, {900, 984}}, false},
        {"a stave between them is lost", {{420, 540}}, false},
        {"rows touching a band's last row", {{371, 380}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverlapsEveryBand(table, c.bands), c.overlaps);
    }
    // A damaged count: none is no stave, too many reads the table's records
    // only, and records without lines overlap nothing.
    CStaveTable damaged = table;
    damaged.count = -3;
    EXPECT_FALSE(OverlapsEveryBand(damaged, {{286, 371}}));
    EXPECT_TRUE(OverlapsEveryBand(damaged, {}));
    damaged.count = 1000;
    EXPECT_TRUE(OverlapsEveryBand(damaged, {{286, 371}, {586, 671}}));
    EXPECT_FALSE(OverlapsEveryBand(damaged, {{-5, 5}}));
}

TEST(ClassicFinder, StavesAddedFromJoinedDotsGiveWayToTheTableFoundBefore) {
    // Two staves of worn lines, and below them, for `dotted`, a stave left
    // in dots of three pixels by two, 30 apart, further than the widest
    // closing reaches: only the rows joined along their dots build it.
    for (const bool dotted : {true, false}) {
        SCOPED_TRACE(dotted);
        SyntheticPage s(2480, 1300);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 2; ++k) truth.push_back(DrawWornStave(s, 150, 2330, 150 + k * 280, 17, 0, 21 + k));
        for (int k = 0; dotted && k < 5; ++k)
            for (int x = 150; x < 2330; x += 30) s.Fill(x, 710 + 17 * k, x + 2, 711 + 17 * k);
        CPageRecognizer page;
        std::vector<uint8_t> bits = s.Bits();
        int built = page.FindStavesOnThickenedLines(bits, s.Analyse(page, 300, false), false);
        ASSERT_TRUE(page.HasMeasurableStave());
        ASSERT_EQ(page.Staves().count, 2);
        page.MendBrokenLines(bits, built, false);
        ASSERT_EQ(built, 1);
        ASSERT_EQ(page.Staves().count, dotted ? 3 : 2);
        if (dotted) {
            EXPECT_NEAR(page.Staves().records[2].First().lineY[0], 710, 2);
        }
        EXPECT_EQ(page.DropStavesAcrossWideGaps(), dotted);
        ExpectStavesMatch(page.Staves(), truth, 2);
        EXPECT_EQ(page.Staves().currentRecord, &page.Staves().records[0]);
        // Once dropped, the table stays.
        EXPECT_FALSE(page.DropStavesAcrossWideGaps());
        ExpectStavesMatch(page.Staves(), truth, 2);
    }
}

TEST(ClassicFinder, JoinedDotsOfAnOddSpacingTakeNoTablesPlace) {
    // Two staves of worn lines, spacing 17, and below them five rows of dots
    // 26 apart, further apart than the closings reach: the joined rows build
    // a stave of that spacing, but a table with it holds no more staves of
    // the page's spacing, and the table found first stays.
    SyntheticPage s(2480, 1300);
    std::vector<StaveTruth> truth;
    for (int k = 0; k < 2; ++k) truth.push_back(DrawWornStave(s, 150, 2330, 150 + k * 280, 17, 0, 21 + k));
    for (int k = 0; k < 5; ++k)
        for (int x = 150; x < 2330; x += 30) s.Fill(x, 710 + 26 * k, x + 2, 711 + 26 * k);
    CPageRecognizer page;
    std::vector<uint8_t> bits = s.Bits();
    int built = page.FindStavesOnThickenedLines(bits, s.Analyse(page, 300, false), false);
    ASSERT_EQ(page.Staves().count, 2);
    page.MendBrokenLines(bits, built, false);
    ASSERT_EQ(built, 1);
    ExpectStavesMatch(page.Staves(), truth, 2);
    EXPECT_FALSE(page.DropStavesAcrossWideGaps());
}

TEST(ClassicFinder, AStaveTheWiderClosingLosesStaysBesideItsNewStaves) {
    // At 200 dpi, spacing 14: two staves of lines one row thick, broken for
    // two pixels after every seven, found on the page as it is; below them
    // two staves of pixels a row off their lines at random, four apart,
    // which only the closing across a quarter spacing unit joins. For
    // `specks` the first stave's spaces hold specks six to eleven pixels
    // apart (a noisy scan): that closing joins them into bands across its
    // lines, and its table, of more staves, has lost the first.
    for (const bool specks : {true, false}) {
        SCOPED_TRACE(specks);
        SyntheticPage s(1650, 1200);
        std::vector<StaveTruth> truth;
        std::mt19937 random(33);
        for (const int top : {150, 400, 650, 900}) {
            truth.push_back({{}, 100, 1550, 14, 0});
            for (int k = 0; k < 5; ++k) {
                const int y = top + 14 * k;
                truth.back().lineY.push_back(y);
                for (int x = 100; x < 1550; ++x)
                    if (top > 400 ? (x - 100) % 4 == 0 : (x - 100) % 9 < 7) s.Set(x, top > 400 ? y + int(random() % 3) - 1 : y);
            }
        }
        for (int y = 136; specks && y < 220; ++y)
            for (int x = 100 + int(random() % 6); x < 1550; x += 6 + int(random() % 6))
                if ((y - 136) % 14 > 2 && (y - 136) % 14 < 12) s.Set(x, y);
        CPageRecognizer page;
        std::vector<uint8_t> bits = s.Bits();
        int built = page.FindStavesOnThickenedLines(bits, s.Analyse(page, 200, false), false);
        ASSERT_EQ(page.Staves().count, 2);
        page.MendBrokenLines(bits, built, false);
        ASSERT_EQ(built, 1);
        ExpectStavesMatch(page.Staves(), truth, 2);
        EXPECT_EQ(page.Staves().currentRecord, &page.Staves().records[0]);
        // The staves of the wider closing give way as a whole.
        EXPECT_TRUE(page.DropStavesAcrossWideGaps());
        ExpectStavesMatch(page.Staves(), {truth[0], truth[1]}, 2);
    }
}

TEST(ClassicFinder, AStaveWhoseLinesWearToDotsRunsOnWhereTheWiderClosingJoinsThem) {
    // At 200 dpi, spacing 14: three staves apart (no system), lines one row
    // thick broken for two pixels after every seven; from x 800 on the middle
    // stave's lines are pixels a row off their lines at random, four apart,
    // up to `dotsEnd`, which only the closing across a quarter spacing unit
    // joins. The other staves end at `othersEnd`. The middle stave runs on
    // to the dots' end, no further than the others run; its cuts before keep
    // their places. Without dots it ends as before. With `leftLine` each
    // stave starts at a line of its height (a stave alone all the same).
    const struct {
        int othersEnd, dotsEnd;
        bool leftLine;
    } cases[] = {{1550, 1550, false}, {1550, 1300, false}, {1200, 1550, false}, {1550, 800, false}, {1550, 1550, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.othersEnd << " " << c.dotsEnd << " " << c.leftLine);
        SyntheticPage s(1650, 900);
        std::vector<StaveTruth> truth;
        std::mt19937 random(41);
        for (const int top : {150, 400, 650}) {
            const bool worn = top == 400;
            truth.push_back({{}, 100, worn ? c.dotsEnd : c.othersEnd, 14, 0});
            for (int k = 0; k < 5; ++k) {
                const int y = top + 14 * k;
                truth.back().lineY.push_back(y);
                for (int x = 100; x < (worn ? 800 : c.othersEnd); ++x)
                    if ((x - 100) % 9 < 7) s.Set(x, y);
                for (int x = 800; worn && x < c.dotsEnd; x += 4) s.Set(x, y + int(random() % 3) - 1);
            }
            if (c.leftLine) s.VerticalLine(100, top, top + 4 * 14 + 1, 2);
        }
        CPageRecognizer page;
        std::vector<uint8_t> bits = s.Bits();
        int built = page.FindStavesOnThickenedLines(bits, s.Analyse(page, 200, false), false);
        ASSERT_EQ(page.Staves().count, 3);
        const CStaveRecord before = page.Staves().records[1];
        EXPECT_LT(before.endX, 900);
        page.MendBrokenLines(bits, built, false);
        ASSERT_EQ(built, 1);
        ExpectStavesMatch(page.Staves(), truth, 2);
        const CStaveRecord& st = page.Staves().records[1];
        const int margin = std::max(page.Staves().records[0].endX, page.Staves().records[2].endX);
        if (c.dotsEnd > 800) {
            EXPECT_LE(st.endX, margin);
            EXPECT_GE(st.endX, std::min(margin, c.dotsEnd) - 2 * 14);
        } else {
            EXPECT_EQ(st.endX, before.endX);
        }
        for (int i = 0; i + 1 < before.sampleCount; ++i) EXPECT_EQ(st.samples[i].x, before.samples[i].x);
    }
}

TEST(ClassicFinder, AStaveOfThePageAsItIsReplacesShortStavesTheMendingTookOverItsLines) {
    // Three staves at 200 dpi, spacing 14, found on the page as it is. The
    // mended table holds the middle one otherwise: traced three lines high
    // along a beam group's stretch (a fifth of the stave), in two halves side
    // by side, a line high along its whole length, or on its lines but short.
    SyntheticPage s(1650, 900);
    std::vector<StaveTruth> truth;
    for (const int top : {150, 400, 650}) truth.push_back(s.DrawStave(100, 1550, top, 14, 2));
    CPageRecognizer page;
    ASSERT_EQ(s.Analyse(page, 200, false), 1);
    ExpectStavesMatch(page.Staves(), truth, 1);
    const CStaveTable plain = page.Staves();
    const auto lifted = [](CStaveRecord st, int lines, int from, int to) {
        for (int i = 0; i < st.sampleCount; ++i)
            for (int j = 0; j < st.samples[i].lineCount; ++j) st.samples[i].lineY[j] -= 14 * lines;
        st.startX = from;
        st.endX = to;
        return st;
    };
    const CStaveRecord middle = plain.records[1];
    const struct {
        const char* what;
        std::vector<CStaveRecord> over;
        bool replaced;
    } cases[] = {
        {"three lines high along a beam's stretch", {lifted(middle, 3, 100, 400)}, true},
        {"two halves side by side", {lifted(middle, 0, 100, 800), lifted(middle, 0, 820, 1550)}, false},
        {"a line high along its length", {lifted(middle, 1, 100, 1550)}, false},
        {"on its lines along a fifth of it", {lifted(middle, 0, 100, 400)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStaveTable& table = page.Staves();
        table = plain;
        table.records[1] = c.over[0];
        if (c.over.size() > 1) {
            table.records[3] = table.records[2];
            table.records[2] = c.over[1];
            table.count = 4;
        }
        const CStaveTable mended = table;
        page.KeepLongerStaves(plain);
        if (c.replaced) {
            ExpectStavesMatch(page.Staves(), truth, 1);
            continue;
        }
        ASSERT_EQ(page.Staves().count, mended.count);
        for (int k = 0; k < mended.count; ++k) {
            EXPECT_EQ(page.Staves().records[size_t(k)].startX, mended.records[size_t(k)].startX) << k;
            EXPECT_EQ(page.Staves().records[size_t(k)].First().lineY[0], mended.records[size_t(k)].First().lineY[0]) << k;
        }
    }
}

namespace {

// Three staves of spacing 14 at 200 dpi, lines three rows thick, falling 8
// pixels over their 1400 as on a page left slanted; leftOut(stave, line, x)
// leaves a column of a line out.
template <class LeftOut>
std::vector<StaveTruth> DrawFallingStaves(SyntheticPage& s, LeftOut leftOut) {
    const int left = 120, right = 1520, spacing = 14, drop = 8;
    std::vector<StaveTruth> truth;
    for (int k = 0; k < 3; ++k) {
        const int top = 120 + 200 * k;
        truth.push_back({{}, left, right, spacing, drop});
        for (int j = 0; j < 5; ++j) {
            truth.back().lineY.push_back(top + j * spacing + 1);
            for (int x = left; x < right; ++x) {
                if (leftOut(k, j, x)) continue;
                const int y = top + j * spacing + drop * (x - left) / (right - left);
                s.Fill(x, y, x + 1, y + 3);
            }
        }
    }
    return truth;
}

}  // namespace

TEST(ClassicFinder, ALineFollowedOverPartOfTheStaveDropsWithTheOthers) {
    // Staves at 200 dpi falling 8 pixels over their 1400, on a page left
    // slanted: on the middle one a line is left in sparse dots but for a
    // stretch at the page's middle, which no following carries on from.
    // Sampled beyond that stretch it drops with the stave's other lines,
    // not flat at the stretch's height (five pixels off at the right end;
    // the tracing reads the lines' middles on whole rows, two pixels off).
    // With `hooked`, another line of that stave runs on past its right end
    // bending down as a slur's end does; the longest line, it sets no slant.
    const struct {
        int dotted, hooked;
    } cases[] = {{-1, -1}, {4, -1}, {1, -1}, {1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dotted << " " << c.hooked);
        SyntheticPage s(1653, 700);
        const std::vector<StaveTruth> truth = DrawFallingStaves(s, [&](int k, int j, int x) {
            return k == 1 && j == c.dotted && std::abs(x - s.Width() / 2) > 90 && x % 12 != 0;
        });
        const int right = truth[1].right, top = truth[1].lineY[0] - 1, spacing = truth[1].spacing;
        for (int x = right; c.hooked >= 0 && x < right + 100; ++x) {
            const int y = top + c.hooked * spacing + truth[1].drop + 16 * (x - right) / 100;
            s.Fill(x, y, x + 1, y + 3);
        }
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 200, false), 1);
        ExpectStavesMatch(page.Staves(), truth, 3);
    }
}

TEST(ClassicFinder, AStaveWhoseInnerLinesWoreAwayWholeIsFoundOnItsOtherLines) {
    // Staves at 200 dpi falling 8 pixels, on a page left slanted. On the
    // middle one, inner lines are gone whole (a thin line across two pixel
    // rows under a light threshold): the lines left stand two or three
    // spacings apart, and the stave is traced on five lines, those between
    // carried along their neighbours. Lines 1 and 5 alone are no stave.
    const struct {
        const char* name;
        unsigned gone;  // the middle stave's lines gone, bit j for line j
        bool found;
    } cases[] = {{"second and third gone", 0x6, true},
                 {"third and fourth gone", 0xc, true},
                 {"third gone", 0x4, true},
                 {"three inner lines gone", 0xe, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(1653, 700);
        std::vector<StaveTruth> truth =
            DrawFallingStaves(s, [&](int k, int j, int) { return k == 1 && (c.gone >> j & 1u); });
        if (!c.found) truth.erase(truth.begin() + 1);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 200, false), 1);
        ExpectStavesMatch(page.Staves(), truth, 3);
    }
}

TEST(ClassicFinder, AStretchBesideAnOuterLineLeavesTheStaveOnItsOwnLines) {
    // Staves at 200 dpi falling 8 pixels, on a page left slanted. On the
    // middle one a beam's stretch lies a spacing beyond one outer line at the
    // page's middle, and the inner line next to the other outer line is worn
    // to a dot in every sixth column: the candidate takes the stretch for a
    // line and the copies balanced around it stop before that outer line.
    // The stave is traced on its own five lines (with the stretch above, a
    // line high before).
    for (const bool above : {true, false}) {
        SCOPED_TRACE(above);
        SyntheticPage s(1653, 700);
        const std::vector<StaveTruth> truth =
            DrawFallingStaves(s, [&](int k, int j, int x) { return k == 1 && j == (above ? 3 : 1) && x % 6 != 0; });
        const StaveTruth& t = truth[1];
        const auto yAt = [&](int top, int x) { return top + t.drop * (x - t.left) / (t.right - t.left); };
        const int mid = s.Width() / 2;
        const int beam = t.lineY[0] - 1 + (above ? -t.spacing : 5 * t.spacing);
        for (int x = mid - 60; x < mid + 50; ++x) s.Fill(x, yAt(beam, x) - 2, x + 1, yAt(beam, x) + 5);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 200, false), 1);
        ExpectStavesMatch(page.Staves(), truth, 3);
    }
}

TEST(ClassicFinder, ACandidateSlidesOntoTheLineBeyondOnlyOverItsStavesLines) {
    // A stave of spacing 20 at 300 dpi, its fourth line worn to a dot in
    // every sixth column. A candidate of a short stretch above the top line
    // and the four lines under it slides onto the fifth; one of four stacked
    // beams over a bar and the top line keeps its place, though the row a
    // spacing of its own under the top line touches the second line.
    const struct {
        const char* name;
        std::vector<int> rows;  // the candidate's lines, top down
        int spacing;
        int firstRow;           // its top line after the slide
    } cases[] = {{"stretch", {280, 300, 320, 340, 360}, 20, 300}, {"beams", {236, 252, 268, 284, 300}, 16, 236}};
    SyntheticPage s(2000, 700);
    for (int k = 0; k < 5; ++k)
        for (int x = 200; x < 1800; ++x)
            if (k != 3 || x % 6 == 0) s.Fill(x, 300 + 20 * k, x + 1, 303 + 20 * k);
    s.Fill(1000, 278, 1200, 283);
    for (int y : {236, 252, 268, 284}) s.Fill(1000, y - 2, 1400, y + 3);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    CClassicStaveFinder finder(page);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStaveTrace trace;
        trace.firstSlot = 1;
        trace.endSlot = 6;
        trace.spacing = c.spacing;
        for (int k = 0; k < 5; ++k) {
            const int y = c.rows[size_t(k)];
            const bool whole = y >= 300 && y != 360;
            const int left = whole ? 200 : 1000, right = whole ? 1800 : (y == 280 ? 1200 : 1400);
            trace.lines[size_t(1 + k)].points = {{left, y}, {(left + right) / 2, y}, {right, y}};
        }
        finder.SlideOntoLineBeyond(trace);
        ASSERT_EQ(trace.LineCount(), 5);
        EXPECT_EQ(trace.lines[size_t(trace.firstSlot)].points[1].y, c.firstRow);
    }
}

TEST(ClassicFinder, ASmallStaveOverABarOfTheStaveUnderItIsLeftToTheOssiaSearch) {
    // Three staves of spacing 14 at 200 dpi with barlines, and a short
    // stave over the middle one's second bar, its bottom line `gap` above
    // that stave's top line. Only a small one over part of the stave under
    // it is an ossia; a stave of full size, one two thirds as long as the
    // stave under it or one standing well apart stays a stave of the page.
    const struct {
        const char* what;
        int spacing, left, right, gap;
        bool kept;
    } cases[] = {
        {"ossia of 0.7 size, 2.5 spaces above", 10, 540, 940, 35, false},
        {"full size", 14, 540, 940, 35, true},
        {"small, two thirds as long as the stave under it", 10, 540, 1550, 35, true},
        {"small, six spaces above", 10, 540, 940, 84, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticPage s(1653, 1000);
        for (int k = 0; k < 3; ++k) {
            const int top = 200 + 250 * k;
            s.DrawStave(100, 1550, top, 14, 2);
            for (int x : {100, 540, 940, 1548}) s.VerticalLine(x, top, top + 58, 2);
        }
        const int top = 450 - c.gap - 4 * c.spacing - 2;
        s.DrawStave(c.left, c.right, top, c.spacing, 2);
        for (int x : {c.left, c.right - 2}) s.VerticalLine(x, top, top + 4 * c.spacing + 2, 2);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 200, false), 1);
        const CStaveTable& t = page.Staves();
        ASSERT_EQ(t.count, c.kept ? 4 : 3);
        for (int k = 0; k < t.count; ++k) EXPECT_EQ(t.records[size_t(k)].spacing, k == 1 && c.kept ? c.spacing : 14) << k;
        EXPECT_NEAR(t.records[c.kept ? 2 : 1].First().lineY[0], 450, 2);
    }
}

TEST(StaveEnds, LinesLeftInDotsRunOnToTheStavesEnds) {
    // A stave of spacing 20 at 300 dpi, lines two rows thick, falling `drop`
    // pixels over 1400, traced from 500 to 1100 only: left and right of that
    // its lines are drawn in dots one column in `every` on the lines
    // `dotted` (bits of line numbers), from 300 to 1700. Only three lines or
    // more in dots carry the ends on, to the dots' ends (the left end as the
    // systems measure it, within a spacing), or, in sparser dots, all five
    // lines; noise alone and two lines in dots leave them.
    struct Case {
        const char* name;
        int dotted, every, drop, noise, startX, endX;
    };
    const Case cases[] = {
        {"dots", 0x1f, 2, 0, 0, 300, 1700},
        {"dots on a falling page", 0x1f, 2, 10, 0, 300, 1700},
        {"one line lost", 0x17, 2, 0, 0, 300, 1700},
        {"two lines in dots", 0x11, 2, 0, 0, 500, 1100},
        {"nothing beyond", 0, 2, 0, 0, 500, 1100},
        {"noise beyond", 0, 2, 0, 20, 500, 1100},
        {"dots with noise", 0x1f, 2, 0, 20, 300, 1700},
        {"sparse dots on every line", 0x1f, 4, 0, 0, 300, 1700},
        {"sparse dots on a falling page", 0x1f, 4, 10, 0, 300, 1700},
        {"sparse dots, one line lost", 0x17, 4, 0, 0, 500, 1100},
        {"speckle beyond", 0, 2, 0, 40, 500, 1100},
    };
    const int left = 300, right = 1700, spacing = 20, top = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(2000, 500);
        if (c.noise) s.Noise(7, c.noise);
        const auto lineY = [&](int j, int x) { return top + j * spacing + c.drop * (x - left) / (right - left); };
        for (int j = 0; j < 5; ++j)
            for (int x = left; x < right; ++x) {
                const bool traced = x >= 500 && x < 1100;
                if (traced || ((c.dotted >> j) & 1 && x % c.every == 0)) s.Fill(x, lineY(j, x), x + 1, lineY(j, x) + 2);
            }
        CPageRecognizer page;
        ASSERT_TRUE(LoadOneStave(page, s, spacing, 500, 1100, lineY));
        page.RunStavesOnInDots();
        const CStaveRecord& out = page.Staves().records[0];
        EXPECT_NEAR(out.startX, c.startX, spacing);
        EXPECT_NEAR(out.endX, c.endX, 3);
        ASSERT_EQ(out.First().x, out.startX);
        ASSERT_EQ(out.Last().x, out.endX);
        for (const CStaveCut* cut : {&out.First(), &out.Last()})
            for (int j = 0; j < 5; ++j) EXPECT_NEAR(cut->lineY[j], lineY(j, cut->x), 1) << cut->x << " " << j;
    }
}

TEST(StaveEnds, LinesLeftInSingleDotsRunOnNoFurtherThanTheOtherStaves) {
    // Two staves of spacing 20 at 300 dpi: the upper one whole from 300 to
    // 1700, the lower one traced from 500 to 1100 only; left and right of
    // that its lines `dotted` (bits of line numbers) hold a single dot one
    // column in 40 (two spacings) from 300 to `dotsEnd`, right of the
    // tracing crossed by stems in dots where `stems`. Three lines or more in
    // single dots carry its right end on, to the dots' end (a dot alone at
    // the end is a speck) but no further than the upper stave's end; its
    // left end stays (the first system's staves are indented for names); two
    // lines in dots, speckle, or a stave alone on the page leave the ends.
    struct Case {
        const char* name;
        int dotted, dotsEnd, noise;
        bool alone;
        int endX;
        bool stems = false;
        uint32_t seed = 7;
    };
    const Case cases[] = {
        {"single dots on every line", 0x1f, 1700, 0, false, 1641},
        {"single dots on three lines", 0x15, 1700, 0, false, 1641},
        {"single dots past the other stave's end", 0x1f, 1950, 0, false, 1641},
        {"single dots crossed by stems in dots", 0x1f, 1700, 0, false, 1641, true},
        {"single dots on two lines", 0x11, 1700, 0, false, 1100},
        {"speckle beyond", 0, 1700, 20, false, 1100},
        {"light speckle beyond", 0, 1700, 2, false, 1100, false, 6},
        {"lighter speckle beyond", 0, 1700, 1, false, 1100, false, 1},
        {"a stave alone", 0x1f, 1700, 0, true, 1100},
    };
    const int spacing = 20, top = 450;
    const auto lineY = [&](int j, int) { return top + j * spacing; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(2000, 700);
        if (c.noise) s.Noise(c.seed, c.noise);
        if (!c.alone) s.DrawStave(300, 1700, 150, spacing, 2);
        for (int j = 0; j < 5; ++j)
            for (int x = 300; x < c.dotsEnd; ++x) {
                const bool traced = x >= 500 && x < 1100;
                if (traced || ((c.dotted >> j) & 1 && x % 40 == 0)) s.Fill(x, lineY(j, x), x + 1, lineY(j, x) + 2);
            }
        for (int x = 1135; c.stems && x < c.dotsEnd; x += 50)
            for (int y = top - 30; y < top + 4 * spacing + 30; y += 3) s.Fill(x, y, x + 2, y + 1);
        CPageRecognizer page;
        s.Load(page, 300);
        ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
        page.Staves().count = 0;
        if (!c.alone) AppendStave(page.Staves(), 150, spacing, 300, 1700);
        AppendStave(page.Staves(), top, spacing, 500, 1100);
        page.RunStavesOnInDots();
        const CStaveRecord& out = page.Staves().records[c.alone ? 0 : 1];
        EXPECT_NEAR(out.startX, 500, 2);
        EXPECT_NEAR(out.endX, c.endX, 3);
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(out.Last().lineY[j], lineY(j, out.endX), 1) << j;
    }
}

TEST(ClassicFinder, AnOuterLineTracedOntoItsNeighbourGoesBackToTheSpacing) {
    // A stave of spacing 20 at 300 dpi, lines three rows thick from 200 to
    // 1800. Its candidate's outer line is traced at `end` rows at the left
    // end, at its own row at the middle and right (a worn line followed onto
    // heads beside it), the other lines on their rows but `inner` for the
    // second. Where the lines inside are even, an outer line a quarter of a
    // spacing nearer than theirs goes back to it; otherwise, or further out,
    // it stays as traced. One on its neighbour's row is that line taken
    // twice: the candidate is refused, as a line off (a row above a stave
    // whose top line it took for its second) is.
    const struct {
        const char* name;
        int line, end, inner;
        int firstY;  // the line's row at the left end after; -1: refused
    } cases[] = {
        {"top line slid towards the second", 0, 310, 320, 300},
        {"bottom line slid towards the fourth", 4, 372, 320, 380},
        {"top line onto a beam above", 0, 290, 320, 290},
        {"top line three rows off", 0, 303, 320, 303},
        {"top line slid, the second off too", 0, 310, 326, 310},
        {"top line on the second's row", 0, 319, 320, -1},
    };
    SyntheticPage s(2000, 700);
    for (int k = 0; k < 5; ++k) s.Fill(200, 300 + 20 * k, 1800, 303 + 20 * k);
    CPageRecognizer page;
    s.Load(page, 300);
    ASSERT_EQ(page.bitmap.Encode(page.imageInfo, s.Bits().data()), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.Staves().Clear();
        CClassicStaveFinder finder(page);
        CStaveTrace trace;
        trace.firstSlot = 1;
        trace.endSlot = 6;
        trace.spacing = 20;
        for (int k = 0; k < 5; ++k) {
            const int y = k == 1 ? c.inner : 300 + 20 * k;
            trace.lines[size_t(1 + k)].points = {{200, k == c.line ? c.end : y}, {1000, y}, {1800, y}};
        }
        for (int side = 0; side < 2; ++side) {
            trace.outer[side] = {side == 0 ? 200 : 1800, 5, 1};
            trace.second[side] = trace.outer[side];
        }
        ASSERT_EQ(finder.AddStaveRecord(trace), c.firstY >= 0);
        if (c.firstY < 0) continue;
        const CStaveRecord& st = page.Staves().records[0];
        EXPECT_EQ(st.First().x, 200);
        EXPECT_EQ(st.First().lineY[c.line], c.firstY);
        EXPECT_EQ(st.Last().lineY[c.line], 300 + 20 * c.line);
    }
}

TEST(ClassicFinder, LinesFollowedIntoANameBeforeTheStaveAreCutBackToTheStavesStart) {
    // Three staves of spacing 20 at 300 dpi from x 300; before the top one a
    // name of ring-shaped letters four pixels short of its start (the first
    // letter open), their tops and baselines a little inside two of its lines
    // as a name's x-height sits between them. The lines followed onto the
    // letters' strokes end apart and leave their rows there; they are cut
    // back, and the stave starts where its lines do.
    const struct {
        const char* name;
        int top, base;  // the letters' top and baseline, rows below the top line
    } cases[] = {{"x-height between lines 3 and 4", 43, 55},
                 {"x-height between lines 2 and 3", 23, 35},
                 {"capitals from line 2 to line 4", 23, 55}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(2480, 900);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 3; ++k) {
            const int top = 150 + 250 * k;
            truth.push_back({{}, 300, 2200, 20, 0});
            for (int j = 0; j < 5; ++j) {
                truth.back().lineY.push_back(top + 20 * j + 1);
                s.Fill(300, top + 20 * j, 2200, top + 20 * j + 3);
            }
        }
        for (int x = 296 - 18; x > 40; x -= 22) {
            const bool first = x - 22 <= 40;  // an open letter: its stem and top only
            s.Fill(x, 150 + c.top, x + 18, 150 + c.top + 3);
            s.Fill(x, 150 + c.top, x + 3, 150 + c.base);
            if (first) continue;
            s.Fill(x, 150 + c.base - 3, x + 18, 150 + c.base);
            s.Fill(x + 15, 150 + c.top, x + 18, 150 + c.base);
        }
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 300, false), 1);
        ExpectStavesMatch(page.Staves(), truth, 2);
        EXPECT_NEAR(page.Staves().records[0].startX, truth[0].left, 4);
    }
}

TEST(ClassicFinder, AStaveLeftInDotsIsFoundAfterTheStavesOfItsSystem) {
    // Four staves of spacing 10 at 150 dpi, lines two rows thick, each with
    // its own barlines at the same columns, the page falling 6 pixels. On the
    // second stave only the lines `dotted` (bits of line numbers) are left, in
    // a dot every fourth column; its barlines whole, in dots (every fifth row
    // gone) or gone. The finder traces the other three; the second is found
    // after them where its barlines span five lines at their spacing and two
    // of those lines hold dots along it. Dots without barlines, barlines over
    // a single line of dots, or dots within one bar, denser (every second
    // column: an ossia's lines), are no stave.
    // With `system`, a line at the start joins the four into a system: every
    // second row gone from the first stave's bottom line to the third's top
    // line, and its rows between the third and the fourth two columns apart
    // by turns, as a scan jags it. The plain page links none of them; the
    // third and fourth are linked as the thickened rows link them. The stave
    // found keeps those links and joins the system through the dots; where
    // the line leaves a gap of more than a spacing beside it (`broken`), it
    // stays on its own. Lines a light scan left in single dots a few
    // spacings apart are found the same way where the lines' rows hold far
    // more dots than the spaces' (speckle dots them alike).
    const struct {
        const char* name;
        unsigned dotted;
        int barlines;  // 0 gone, 1 whole, 2 in dots
        bool oneBar;   // the dots from the second barline to the third only
        bool found;
        bool system = false;
        bool broken = false;
        int every = 4;  // a dot every so many columns
        int noise = 0;  // speckle per mille
    } cases[] = {{"two lines in dots", 0x6, 1, false, true},
                 {"outer lines in dots, barlines in dots", 0x11, 2, false, true},
                 {"three lines in dots, barlines in dots", 0x15, 2, false, true},
                 {"lines in dots, no barlines", 0x1f, 0, false, false},
                 {"barlines over one line of dots", 0x4, 1, false, false},
                 {"barlines alone", 0x0, 1, false, false},
                 {"dots over one bar", 0x1f, 1, true, false},
                 {"a system, barlines in dots on the stave lost", 0x15, 2, false, true, true},
                 {"a system, lines in dots, no barlines", 0x1f, 0, false, false, true},
                 {"a system whose line is broken beside the stave lost", 0x15, 2, false, true, true, true},
                 {"lines in single dots a few spacings apart, barlines in dots", 0x1f, 2, false, true, false, false, 30},
                 {"lines in single dots a few spacings apart, no barlines", 0x1f, 0, false, false, false, false, 30},
                 {"barlines alone under speckle", 0x0, 1, false, false, false, false, 4, 5}};
    const int left = 80, right = 1160, spacing = 10, drop = 6;
    const int bars[] = {80, 330, 580, 830, 1156};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPage s(1240, 1000);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 4; ++k) {
            const int top = 120 + 220 * k;
            const auto y = [&](int j, int x) { return top + j * spacing + drop * (x - left) / (right - left); };
            truth.push_back({{}, left, right, spacing, drop});
            for (int j = 0; j < 5; ++j) {
                truth.back().lineY.push_back(top + j * spacing);
                for (int x = left; x < right; ++x)
                    if (k != 1 || ((c.dotted >> j & 1u) && x % (c.oneBar ? 2 : c.every) == 0 && (!c.oneBar || (x > bars[1] && x < bars[2]))))
                        s.Fill(x, y(j, x), x + 1, y(j, x) + 2);
            }
            for (const int b : bars) {
                if (k == 1 && c.barlines == 0) continue;
                for (int row = y(0, b); row < y(4, b) + 2; ++row)
                    if (k != 1 || c.barlines == 1 || row % 5 != 0) s.Fill(b, row, b + 3, row + 1);
            }
        }
        // The start line from the first stave's bottom line to the fourth's
        // top line, the third's rows holding its own barline.
        for (int row = 162; c.system && row < 780; ++row) {
            if ((row < 560 && row % 2 == 0) || (c.broken && row >= 450 && row < 465)) continue;
            if (row >= 560 && row < 602) continue;
            const int x = row < 602 || row % 2 ? left : left + 2;
            s.Fill(x, row, x + (row < 602 ? 3 : 1), row + 1);
        }
        if (c.noise) s.Noise(11, c.noise);
        if (!c.found) truth.erase(truth.begin() + 1);
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 150, false), 1);
        CStaveTable& table = page.Staves();
        ASSERT_EQ(table.count, 3) << "the finder traces the whole staves only";
        if (c.system) {
            ASSERT_FALSE(table.records[1].systemLinks & LINK_NEXT);
            table.records[1].systemLinks |= LINK_NEXT;
            table.records[2].systemLinks |= LINK_PREVIOUS;
        }
        // As a page is read: the barlines are searched first.
        page.GetBarlines();
        EXPECT_EQ(page.AddStavesAfterModels(), c.found ? 1 : 0);
        // The staves found keep their barlines (the one added, joined to its
        // system, its barlines in dots too), and a system its staves.
        for (int k = 0; k < table.count; ++k) {
            if (k != 1 || !c.found || (c.system && !c.broken)) {
                EXPECT_EQ(page.Barlines(k).Count() - 1, 5) << k;
            }
        }
        for (int k = c.found ? 0 : 1; c.system && k + 1 < table.count; ++k)
            EXPECT_EQ((table.records[size_t(k)].systemLinks & LINK_NEXT) != 0, !c.broken || k + 2 == table.count) << k;
        ExpectStavesMatch(table, truth, 2);
    }
}

TEST(ClassicFinder, AShortStaveOfUnevenLinesIsNoStave) {
    // Three staves of spacing 14 at 200 dpi and, between the first two, five
    // strokes three rows thick over 400 columns about a spacing apart that
    // slant each their own way (stacked beams, a bracket's ends): their gaps
    // change from one end to the other, where a stave's lines run parallel.
    // With `parallel`, the strokes are a short stave's lines and stay one.
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        SyntheticPage s(1653, 1100);
        std::vector<StaveTruth> truth;
        for (int k = 0; k < 3; ++k) truth.push_back(s.DrawStave(120, 1520, 150 + 350 * k, 14, 3));
        const int from = 700, to = 1100, top = 330;
        const int leftGaps[] = {20, 9, 15, 12}, rightGaps[] = {9, 20, 12, 15};
        for (int x = from; x < to; ++x) {
            int y = top;
            for (int j = 0; j < 5; ++j) {
                s.Fill(x, y, x + 1, y + 3);
                if (j < 4) y += parallel ? 14 : leftGaps[j] + (rightGaps[j] - leftGaps[j]) * (x - from) / (to - from);
            }
        }
        if (parallel) truth.insert(truth.begin() + 1, StaveTruth{{top + 1, top + 15, top + 29, top + 43, top + 57}, from, to, 14, 0});
        CPageRecognizer page;
        ASSERT_EQ(s.Analyse(page, 200, false), 1);
        ExpectStavesMatch(page.Staves(), truth, 3);
    }
}
