// Pages as scanners make them, read by the run as every entry point reads
// them: turned by 3 degrees either way, thin broken staff lines, 150 dpi, a
// lone stave, a last system of one bar, and a PDF page. The degraded copies in
// tests/fixtures/scan are made by tests/fixtures/scan/make-scan-fixtures.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "RunFixtures.h"
#include "PageTruth.h"
#include "images/pdf/PdfToTiff.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Rest.h"

namespace {

std::string ScanFixture(const char* name) { return TestSourceDir() + "/tests/fixtures/scan/" + name; }

struct Analysed {
    int pages = 0;
    int staves = 0;
    std::vector<int> systems;  // staves per system
    std::vector<int> lines;    // lines per stave
    std::vector<std::vector<int>> lineY;  // each stave's lines at its first cut
    std::vector<int> bars;     // barlines per stave
    std::vector<std::vector<int>> barX;  // each stave's barlines, their left x
    std::vector<std::vector<int>> barKind;  // and their kinds
    std::vector<std::vector<int>> barEnd;   // and their right x
    std::vector<std::pair<int, int>> ends;  // each stave's start and end x
    bool turned = false;
    int resolution = 0;
};

// Page analysis of the file's first page through a run, stopped once analysed.
Analysed AnalysePage(const std::string& path, bool layoutFinder = false) {
    Analysed out;
    RunDocument document;
    PageList pages;
    pages.Group("scan").Page(path);
    RecognitionOptions options = WithoutText();
    options.layoutStaveFinder = layoutFinder;
    CRecognitionRun run(*document.score, &pages.list, nullptr, options);
    run.Hooks().afterAnalysis = [&](CPageRecognizer& page, RecogPageInfo& info) {
        const CStaveTable& table = page.Staves();
        ++out.pages;
        out.staves = table.count;
        out.turned = !info.retryAllowed;
        out.resolution = page.resolution;
        for (int k = 0; k < table.count; ++k) {
            const CStaveRecord& st = table.records[size_t(k)];
            out.lines.push_back(st.First().lineCount);
            out.lineY.emplace_back(st.First().lineY, st.First().lineY + std::clamp(st.First().lineCount, 0, kMaxCutLines));
            out.bars.push_back(page.Barlines(k).Count() - 1);
            out.barX.emplace_back();
            out.barKind.emplace_back();
            out.barEnd.emplace_back();
            for (int j = 1; j < page.Barlines(k).Count(); ++j) {
                out.barX.back().push_back(page.Barlines(k)[j].x0);
                out.barKind.back().push_back(page.Barlines(k)[j].kind);
                out.barEnd.back().push_back(page.Barlines(k)[j].x1);
            }
            out.ends.emplace_back(st.startX, st.endX);
            if (k == 0 || !(st.systemLinks & LINK_PREVIOUS))
                out.systems.push_back(1);
            else
                ++out.systems.back();
        }
        return false;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    return out;
}

// The page recognised into the document's score, without text.
bool RecognisePage(RunDocument& document, const std::string& path) {
    PageList pages;
    pages.Group("scan").Page(path);
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    CHeadlessRecognitionProgress job(1);
    return run.RunRecognition(job);
}

struct ScannedCase {
    const char* name;
    std::string path;
    std::vector<int> systems;
    bool turned;
    int resolution = 0;  // expected when not 0
    bool layoutFinder = true;  // read by the layout finder as well
};

// Either stave finder the run offers reads every case.
TEST(ScannedPages, EveryStaveAndSystemIsFound) {
    const ScannedCase cases[] = {
        // Two piano systems, turned 3 degrees clockwise and anticlockwise, blurred and soiled.
        {"turned +3", ScanFixture("turned-plus3.tif"), {2, 2}, true},
        {"turned -3", ScanFixture("turned-minus3.tif"), {2, 2}, true},
        // Three single staves with lines 1.2 pixels thick at 300 dpi, broken by a light scan.
        {"thin lines", ScanFixture("thin-lines.tif"), {1, 1, 1}, false},
        // One and three staves on a page turned by 3 degrees, with noise and blur.
        {"lone stave turned", ScanFixture("lone-stave-turned.tif"), {1}, true},
        {"few staves turned", ScanFixture("few-staves-turned.tif"), {1, 1, 1}, true},
        // Lines one pixel thick left in dots and short dashes.
        {"dotted lines", ScanFixture("dotted-lines.tif"), {1, 1, 1}, false},
        // Three staves of lines 1.6 pixels thick at 300 dpi, copied at 200
        // dpi and thresholded lightly: their lines left in dots, some of them
        // a third inked, beside stems and ledger lines that keep their ink.
        // The layout finder finds no stave here.
        {"thin lines at 200 dpi", ScanFixture("thin-lines-200dpi.tif"), {1, 1, 1}, false, 0, false},
        // Two systems of four such staves at 200 dpi: the rows thickened
        // across the dots find a stave the first search missed, but not
        // every stave it found; the one stave joins those.
        {"quartet at 200 dpi", ScanFixture("quartet-200dpi.tif"), {4, 4}, false},
        // Two systems of three staves at 200 dpi, turned by 0.4 degrees,
        // lines a pixel thin: the first search finds two well-inked staves
        // of each system and joins the four into one system; the lines of
        // the others break where they step a row, and closing one-pixel
        // gaps finds them.
        {"trio at 200 dpi", ScanFixture("trio-200dpi.tif"), {3, 3}, false},
        // Two staves scanned at 150 dpi, turned by 2.4 degrees: the turned
        // page is wider, the paper and its resolution are not.
        {"150 dpi", ScanFixture("low-resolution.tif"), {1, 1}, true, 148},
        // One stave alone on an A4 page.
        {"one stave", PageFixture("one-stave.tif"), {1}, false},
        // Three piano systems, the last of one bar (a ninth of the width).
        {"last bar", PageFixture("last-bar.tif"), {2, 2, 2}, false},
        // Two piano systems: the first indented for the name, the last of two
        // bars starting left of it.
        {"last bars, first indented", PageFixture("last-bar-names.tif"), {2, 2}, false},
        // The same at 150 dpi, turned by 2.1 degrees and soiled: a clef or a
        // note hides a line of the short system where the search first looks.
        {"last bar at 150 dpi", ScanFixture("last-bar-150dpi.tif"), {2, 2, 2}, true, 148},
        // Staves of growing sizes with lines 4.5 pixels thick: the smallest
        // is a fifth smaller than most and still a stave of the page.
        {"sizes, thick lines", ScanFixture("sizes-thick-lines.tif"), std::vector<int>(11, 1), true},
        // Fourteen staves at 150 dpi, turned by 0.7 degrees, thresholded
        // light: the lines are left in dots a few pixels apart, which on the
        // straightened page the narrowest closing joins into one stave only.
        {"dotted lines at 150 dpi", ScanFixture("dotted-150dpi.tif"), std::vector<int>(14, 1), true, 148},
        // The same turned 0.56 degrees the other way: on the page with its
        // one-pixel gaps closed the layout finder traces three staves with
        // four lines; the wider closing's table has all fourteen with five.
        {"dotted lines at 150 dpi, turned back", ScanFixture("dotted-150dpi-turned-back.tif"), std::vector<int>(14, 1),
         false, 148},
        // Six staves at 200 dpi, the top two thresholded so light that
        // their lines are left in sparse dots, beside four well-inked ones:
        // the wider searches find the two apart from the four.
        {"dotted beside inked at 200 dpi", ScanFixture("dotted-top-200dpi.tif"), std::vector<int>(6, 1), false},
        // Four piano systems at 200 dpi, turned by 2 degrees, lines 1.2
        // pixels thick and soiled: on the straightened page heads and specks
        // between two lines of a stave lead the layout finder's chaining of
        // line pieces from one line onto the other.
        {"piano at 200 dpi, turned", ScanFixture("piano-200dpi-turned.tif"), {2, 2, 2, 2}, true},
    };
    for (const bool layout : {false, true})
        for (const ScannedCase& c : cases) {
            if (layout && !c.layoutFinder) continue;
            SCOPED_TRACE(layout ? "layout finder" : "classic finder");
            const Analysed a = AnalysePage(c.path, layout);
            int staves = 0;
            for (int n : c.systems) staves += n;
            EXPECT_EQ(a.pages, 1) << c.name;
            EXPECT_EQ(a.staves, staves) << c.name;
            EXPECT_EQ(a.systems, c.systems) << c.name;
            EXPECT_EQ(a.lines, std::vector<int>(size_t(staves), 5)) << c.name;
            if (c.turned) {
                EXPECT_TRUE(a.turned) << c.name << ": straightened before the localisers";
            }
            if (c.resolution) {
                EXPECT_EQ(a.resolution, c.resolution) << c.name;
            }
        }
}

// A small ossia stave over one bar is left to the ossia search by either
// stave finder: the page's systems are its two single staves. At 150 dpi,
// turned by 0.6 degrees and damaged, the ossia's gaps are traced as a stave
// of their own first.
TEST(ScannedPages, AnOssiaIsNoSystemOfItsOwn) {
    for (const std::string& path : {PageFixture("ossia.tif"), ScanFixture("ossia-150dpi.tif")})
        for (const bool layout : {false, true}) {
            SCOPED_TRACE(path);
            const Analysed a = AnalysePage(path, layout);
            EXPECT_EQ(a.systems, (std::vector<int>{1, 1})) << (layout ? "layout finder" : "classic finder");
            EXPECT_EQ(a.lines, (std::vector<int>{5, 5})) << (layout ? "layout finder" : "classic finder");
        }
}

// Every stave with five lines where it starts, four spacings tall and
// evenly spaced.
void ExpectFiveEvenLines(const Analysed& a, int spacing) {
    for (size_t k = 0; k < a.lineY.size(); ++k) {
        const std::vector<int>& y = a.lineY[k];
        ASSERT_EQ(y.size(), 5u) << "stave " << k;
        EXPECT_NEAR(y[4] - y[0], 4 * spacing, 3) << "stave " << k;
        for (size_t l = 1; l < 4; ++l)
            EXPECT_NEAR(y[l], y[0] + (y[4] - y[0]) * int(l) / 4.0, 1.5) << "stave " << k << ", line " << l;
    }
}

// Three single staves at 200 dpi, blurred and thresholded low: their lines
// (about 1.6 pixels) are left in dashes a few pixels apart, often a row off
// each other, while heads, stems and beams keep their ink. No search of the
// page as it is finds a stave, and the page was given up; with the rows'
// short gaps closed the classic finder finds staves on their own lines, each
// with its five lines evenly spaced, and the page is read.
TEST(ScannedPages, StaffLinesLeftInDashesAreFoundWithTheirGapsClosed) {
    const std::vector<std::vector<int>> lines = {
        {75, 90, 104, 118, 132}, {341, 355, 369, 383, 397}, {606, 620, 634, 648, 662}};
    const Analysed a = AnalysePage(ScanFixture("thin-dashes-200dpi.tif"));
    ASSERT_GE(a.staves, 1);
    ExpectFiveEvenLines(a, 14);
    for (size_t k = 0; k < a.lineY.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(a.lineY[k].size(), 5u);
        const auto own = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::vector<int>& y) { return std::abs(y[0] - a.lineY[k][0]) <= 3; });
        ASSERT_NE(own, lines.end()) << a.lineY[k][0];
        for (size_t l = 0; l < 5; ++l) EXPECT_NEAR(a.lineY[k][l], (*own)[l], 3);
    }
    RunDocument document;
    CScriptedMessages messages;
    EXPECT_TRUE(RecognisePage(document, ScanFixture("thin-dashes-200dpi.tif")));
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
    EXPECT_EQ(document.score->GetPartCount(), 1);
}

// A quartet page scanned at 150 dpi whose lines a light threshold left in
// single dots a spacing or more apart. The wider searches join beams and rows
// of heads into staves of their own that hold no barline, and the page was
// given up; searched once more on the dots joined along their rows, staves
// are found on their lines, five evenly spaced, holding barlines, and the
// page is read.
TEST(ScannedPages, StavesWhoseLinesAreLeftInFaintDotsAreFoundWhenNoStaveHoldsABar) {
    const Analysed a = AnalysePage(ScanFixture("faint-dots-150dpi.tif"));
    ASSERT_GE(a.staves, 3);
    ExpectFiveEvenLines(a, 10);
    EXPECT_GT(std::accumulate(a.bars.begin(), a.bars.end(), 0), 0);
    RunDocument document;
    CScriptedMessages messages;
    EXPECT_TRUE(RecognisePage(document, ScanFixture("faint-dots-150dpi.tif")));
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
}

// A worn stave at 200 dpi (a cut of a degraded page) whose lines are left in
// dots: it is traced off its lines, on rows of ledger lines and heads. Its
// own search finds two barlines there, but its table keeps none, and the page
// was given up. Such a stave is as bare as one where no barline was found:
// moved onto the lines its barlines end on, it holds them and the page is read.
TEST(ScannedPages, AStaveWhoseOwnBarlinesWereDroppedMovesOntoTheirLines) {
    const std::string path = ScanFixture("worn-stave-line-off-200dpi.tif");
    const Analysed a = AnalysePage(path);
    ASSERT_EQ(a.staves, 1);
    ExpectFiveEvenLines(a, 14);
    // Its top line, as the clef, key and barlines show it.
    EXPECT_NEAR(a.lineY[0][0], 140, 3);
    EXPECT_GE(a.bars[0], 6);
    RunDocument document;
    CScriptedMessages messages;
    EXPECT_TRUE(RecognisePage(document, path));
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
}

// Staves with lines 1.2 pixels thick at 200 dpi, turned by 2.5 degrees: on
// the straightened page the lines break where they step a row, and pieces of
// clefs, keys, notes and words lie along them. The layout finder finds every
// stave with its five lines evenly spaced where it starts.
TEST(ScannedPages, TheLayoutFinderPlacesTheLinesOfThinTurnedStaves) {
    const struct {
        const char* file;
        size_t staves;
        int spacing;
    } cases[] = {
        // Seven alto staves: the first search leaves a line out of one.
        {"alto-200dpi-turned.tif", 7, 14},
        // Two systems of four choir staves: a piece of a sign at a stave's
        // start lies off its line.
        {"choir-200dpi-turned.tif", 8, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Analysed a = AnalysePage(ScanFixture(c.file), true);
        EXPECT_TRUE(a.turned);
        ASSERT_EQ(a.lineY.size(), c.staves);
        ExpectFiveEvenLines(a, c.spacing);
    }
}

// Scanned pages the classic finder reads whole: the layout finder reads them
// the same way, every stave with its five lines evenly spaced in the truth's
// systems.
TEST(ScannedPages, BothFindersFindEveryStaveWithItsFiveLines) {
    const struct {
        const char* name;
        int spacing;
    } cases[] = {
        // Fifteen alto staves at 150 dpi: a stave's third line is left in
        // pieces too short to follow, and the stave was read with four lines
        // and a double gap. More ink lies along that row than in the spaces
        // beside it, and the line is drawn where the stave's spacing puts it.
        {"alto-150dpi", 10},
        // Four piano systems at 200 dpi, lines 1.2 pixels thick, turned 2
        // degrees: closing the gaps of the straightened page's rows breaks
        // the last system's lines into groups of two and three, which made
        // that table the longer one and it was taken.
        {"piano-200dpi-turned-back", 14},
    };
    for (const auto& c : cases)
        for (const bool layout : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (layout ? ", layout finder" : ", classic finder"));
            pagetruth::TruthPage truth;
            ASSERT_TRUE(pagetruth::ReadPageTruth(ScanFixture((std::string(c.name) + ".truth").c_str()), truth));
            const Analysed a = AnalysePage(ScanFixture((std::string(c.name) + ".tif").c_str()), layout);
            EXPECT_EQ(a.systems, truth.systems);
            ASSERT_EQ(a.lineY.size(), truth.staves.size());
            ExpectFiveEvenLines(a, c.spacing);
        }
}

// Staves whose lines a light scan left in dots or lost are found with their
// five lines where the truth, turned as the page, puts them.
TEST(ScannedPages, StaveLinesStandWhereTheTruthPutsThem) {
    const struct {
        const char* name;
        size_t placed;     // the staves whose lines are asserted, from the top
        size_t leastBars;  // barlines found on the first stave, each at a true one
    } cases[] = {
        // A piano system at 150 dpi, turned by 0.6 degrees and thresholded
        // light: its lines are left in dots ten to forty pixels apart, too far
        // apart for any closing of the page's rows, and no stave was found.
        // Joined along the rows where they stand alone, both staves are found.
        // (The barlines are dots as well and are not found.)
        {"piano-dots-150dpi", 2, 0},
        // Two treble staves at 200 dpi, turned by 0.4 degrees: the first
        // stave's top line is lost, and the row of ledger lines under the
        // heads above it was taken for its fifth line, a line high, so that
        // no barline crossed it. Its barlines, running a line past that
        // stave, place it. (The second stave's fourth line is read three
        // pixels off beside its clef, where its lines start.)
        {"grace-slur-200dpi", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = std::string(c.name);
        pagetruth::TruthPage truth;
        ASSERT_TRUE(pagetruth::ReadPageTruth(ScanFixture((stem + ".truth").c_str()), truth));
        const Analysed a = AnalysePage(ScanFixture((stem + ".tif").c_str()));
        ASSERT_EQ(a.staves, int(truth.staves.size()));
        const double turn = truth.skew * 3.14159265358979 / 180;
        const double cx = truth.width / 2.0, cy = truth.height / 2.0;
        for (size_t k = 0; k < c.placed; ++k) {
            ASSERT_EQ(a.lineY[k].size(), 5u) << "stave " << k;
            const double x = a.ends[k].first;
            for (size_t l = 0; l < 5; ++l) {
                const double y = cy + (x - cx) * std::sin(turn) + (truth.staves[k].lineY[l] - cy) * std::cos(turn);
                EXPECT_NEAR(a.lineY[k][l], y, 2.5) << "stave " << k << ", line " << l;
            }
        }
        EXPECT_GE(a.barX[0].size(), c.leastBars);
        const double y = truth.staves[0].lineY[2];
        for (int found : a.barX[0]) {
            double nearest = 1e9;
            for (const auto& bar : truth.staves[0].bars)
                nearest = std::min(nearest, std::abs(cx + (bar.first - cx) * std::cos(turn) - (y - cy) * std::sin(turn) - found));
            EXPECT_LE(nearest, 3.0) << "barline at " << found;
        }
    }
}

// Staff lines and barlines about a pixel thin at 200 dpi, left in dots and
// dashes by a light scan: the page's one-pixel gaps close before its
// barlines are sought, and every barline is found.
TEST(ScannedPages, BarlinesOnThinBrokenLinesAreFound) {
    const std::string path = ScanFixture("thin-bars.tif");
    pagetruth::TruthPage truth;
    ASSERT_TRUE(pagetruth::ReadPageTruth(ScanFixture("thin-bars.truth"), truth));
    std::vector<int> bars;
    for (const pagetruth::TruthStave& st : truth.staves) bars.push_back(int(st.bars.size()));
    const Analysed a = AnalysePage(path);
    EXPECT_EQ(a.systems, truth.systems);
    EXPECT_EQ(a.bars, bars);
}

// Pages of thin lines at 200 dpi turned by only 0.3 degrees: the ink
// profile along the lines reads that slight turn, and the page is read as it
// is. The strips of the broken lines read a turn five to eight times larger;
// turned by that, the page lost staves and barlines.
TEST(ScannedPages, APageTurnedTooSlightlyIsReadAsItIs) {
    const struct {
        const char* fixture;
        std::vector<int> systems;
        std::vector<int> bars;  // barlines per stave, as on the drawn page
    } cases[] = {
        {"quartet-200dpi-slight-turn.tif", {4, 4}, {4, 4, 4, 4, 6, 6, 6, 6}},
        {"trio-200dpi-slight-turn.tif", {3, 3, 3}, {5, 5, 5, 5, 5, 5, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const Analysed a = AnalysePage(ScanFixture(c.fixture));
        EXPECT_FALSE(a.turned);
        EXPECT_EQ(a.systems, c.systems);
        EXPECT_EQ(a.lines, std::vector<int>(c.bars.size(), 5));
        EXPECT_EQ(a.bars, c.bars);
    }
}

// Two piano systems at 200 dpi, turned by 0.35 degrees and read as they
// are: some lines are too faint to follow from the middle, where they are
// found, to the stave's start. They drop with the stave's other lines, a
// spacing apart where the clef and key stand.
TEST(ScannedPages, FaintLinesOnAPageLeftSlantedDropWithTheirStave) {
    const Analysed a = AnalysePage(ScanFixture("piano-sharps-200dpi-slight-turn.tif"));
    EXPECT_FALSE(a.turned);
    ASSERT_EQ(a.systems, (std::vector<int>{2, 2}));
    for (size_t k = 0; k < a.lineY.size(); ++k) {
        ASSERT_EQ(a.lineY[k].size(), 5u) << "stave " << k;
        for (size_t l = 1; l < 5; ++l) EXPECT_NEAR(a.lineY[k][l] - a.lineY[k][l - 1], 14, 1) << "stave " << k << ", line " << l;
    }
}

// Four staves at 150 dpi, turned and blurred: the thin barline halfway along
// each stave, three or four pixels wide there, is found on every stave.
TEST(ScannedPages, AtLowResolutionBlurredThinBarlinesAreFound) {
    const Analysed a = AnalysePage(ScanFixture("treble-150dpi.tif"));
    EXPECT_TRUE(a.turned);
    ASSERT_EQ(a.systems, (std::vector<int>{1, 1, 1, 1}));
    ASSERT_EQ(a.barX.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const auto [start, end] = a.ends[k];
        const int third = (end - start) / 3;
        bool middle = false;
        for (int x : a.barX[k]) middle |= x > start + third && x < end - third;
        EXPECT_TRUE(middle) << "stave " << k;
    }
}

// At 150 dpi blur joins the thin and the thick line closing each stave into
// one dark run, wider than a thick line: the thick line is still found,
// ending at the stave's end, with the thin line just left of it.
TEST(ScannedPages, AtLowResolutionTheClosingThinThickPairIsFound) {
    const struct {
        const char* file;
        size_t staves;
    } cases[] = {{"treble-150dpi.tif", 4}, {"low-resolution.tif", 2}};
    for (const auto& c : cases) {
        const Analysed a = AnalysePage(ScanFixture(c.file));
        ASSERT_EQ(a.barKind.size(), c.staves) << c.file;
        int thin = 0;
        for (size_t k = 0; k < c.staves; ++k) {
            const std::vector<int>& kinds = a.barKind[k];
            ASSERT_FALSE(kinds.empty()) << c.file << " stave " << k;
            const int end = a.ends[k].second;
            EXPECT_EQ(kinds.back(), BL_THICK) << c.file << " stave " << k;
            EXPECT_LE(std::abs(a.barEnd[k].back() - end), 2) << c.file << " stave " << k;
            EXPECT_GE(a.barX[k].back(), end - 12) << c.file << " stave " << k;
            const size_t n = kinds.size();
            thin += n >= 2 && kinds[n - 2] == BL_THIN && a.barX[k][n - 2] >= end - 20;
        }
        // Blur may leave one thin line in the thick one's shadow.
        EXPECT_GE(thin, int(c.staves) - 1) << c.file;
    }
}

// At 300 dpi, turned and damaged: each stave's closing pair stands a
// thickness unit apart, its gap inked here and there by the blur. Both lines
// of every pair are found at the stave's end, as far apart as the truth's.
TEST(ScannedPages, AClosingPairWhoseGapBlurInkedKeepsBothLines) {
    pagetruth::TruthPage truth;
    ASSERT_TRUE(pagetruth::ReadPageTruth(ScanFixture("closing-pair-300dpi-turned.truth"), truth));
    const Analysed a = AnalysePage(ScanFixture("closing-pair-300dpi-turned.tif"));
    ASSERT_TRUE(a.turned);
    ASSERT_EQ(a.systems, truth.systems);
    for (size_t k = 0; k < truth.staves.size(); ++k) {
        const auto& bars = truth.staves[k].bars;
        ASSERT_GE(bars.size(), 2u);
        const int apart = bars.back().first - bars[bars.size() - 2].first;
        const int end = a.ends[k].second, spacing = truth.staves[k].Spacing();
        bool pair = false;
        for (size_t i = 0; i + 1 < a.barX[k].size(); ++i)
            pair |= a.barX[k][i] >= end - 2 * spacing && std::abs(a.barX[k][i + 1] - a.barX[k][i] - apart) <= 2;
        EXPECT_TRUE(pair) << "stave " << k;
    }
}

// Two choir systems at 150 dpi, lines a pixel thick, lightly turned: the
// second system's lines are left in dots along stretches a few spacings
// long. Those stretches are no gap between staves side by side: the system
// stays one of four staves, each holding the truth's barlines of its first
// bars (after the system's opening line).
TEST(ScannedPages, LinesInDotsAreNoGapBetweenStavesSideBySide) {
    pagetruth::TruthPage truth;
    ASSERT_TRUE(pagetruth::ReadPageTruth(ScanFixture("choir-dots-150dpi.truth"), truth));
    ASSERT_EQ(truth.systems, (std::vector<int>{4, 4}));
    const Analysed a = AnalysePage(ScanFixture("choir-dots-150dpi.tif"));
    ASSERT_GE(a.systems.size(), 2u);
    ASSERT_EQ(a.systems[1], 4);
    const size_t first = size_t(a.systems[0]);
    for (size_t k = 0; k < 4; ++k) {
        const auto& bars = truth.staves[4 + k].bars;
        ASSERT_GE(bars.size(), 3u);
        for (size_t b = 1; b < 3; ++b) {
            const auto& found = a.barX[first + k];
            const bool near = std::any_of(found.begin(), found.end(), [&](int x) { return std::abs(x - bars[b].first) <= 4; });
            EXPECT_TRUE(near) << "stave " << k << " bar at " << bars[b].first;
        }
    }
}

// Two choir systems at 200 dpi, lines a pixel thick, turned 2.8 degrees: on
// the page turned back, a stave of the second system keeps its lines only as
// single dots along their rows. Found on those rows, it joins its system,
// which stays one of four staves, each holding the truth's barlines.
TEST(ScannedPages, StavesInSingleDotsOnAPageTurnedBackAreFound) {
    pagetruth::TruthPage truth;
    ASSERT_TRUE(pagetruth::ReadPageTruth(ScanFixture("choir-dots-200dpi-turned.truth"), truth));
    ASSERT_EQ(truth.systems, (std::vector<int>{4, 4}));
    const Analysed a = AnalysePage(ScanFixture("choir-dots-200dpi-turned.tif"));
    EXPECT_TRUE(a.turned);
    ASSERT_EQ(a.systems, (std::vector<int>{4, 4}));
    for (size_t k = 4; k < 8; ++k)
        EXPECT_GE(a.bars[k], int(truth.staves[k].bars.size())) << "stave " << k;
}

// The PDF of the one-bar page goes through the image documents' conversion.
TEST(ScannedPages, APdfPageIsReadThroughTheImageConversion) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string tiff = folder.filePath("last-bar.tif").toStdString();
    CScriptedMessages messages;
    ASSERT_TRUE(ConvertPdfToTiff(ScanFixture("last-bar.pdf"), tiff));
    const Analysed a = AnalysePage(tiff);
    EXPECT_EQ(a.staves, 6);
    EXPECT_EQ(a.systems, (std::vector<int>{2, 2, 2}));
}

// Stems drawn thin, copied at 200 dpi with a light threshold, are left in
// dots that wander between two columns: every note keeps its stem and value
// (duration codes: 3 half, 4 quarter, 5 eighth; "r" a rest). On the other
// copies the top of a stem (a quarter's in the third bar, the half's ending
// the sixth) is dots split by short white gaps.
TEST(ScannedPages, StemsLeftInDotsKeepTheirNotesValues) {
    const std::vector<std::string> want = {"n4 n4 n4 n4", "n5 n5 n4 n3", "n4 n5 n5 n4 n4", "n3 n4 n4",
                                           "n5 n5 n4 n5 r5 n4", "n4 n4 n3", "n4 n5 n5 n4 n4", "n4 n4 n3"};
    for (const char* fixture : {"thin-stems-200dpi.tif", "dotted-stems-200dpi.tif", "dotted-stems-half-200dpi.tif"}) {
        RunDocument document;
        CScriptedMessages messages;
        ASSERT_TRUE(RecognisePage(document, ScanFixture(fixture))) << fixture;
        ASSERT_EQ(document.score->GetPartCount(), 1) << fixture;
        const CSystemManager& grid = document.score->GetPart(0)->GetSystemManager();
        std::vector<std::string> bars;
        for (int s = 0; s < grid.GetSystemCount(); ++s) {
            std::string bar;
            ForEachColumnMember(grid.GetSystem(s)->GetMeasure(0), [&bar](const CDurationChunk& member) {
                bar += std::string(bar.empty() ? "" : " ") + (member.GetTag() == CRestChunk::kTag ? "r" : "n") +
                       std::to_string(member.GetDurationCode());
            });
            bars.push_back(bar);
        }
        EXPECT_EQ(bars, want) << fixture;
    }
}

// A treble stave of notes on ledger lines above it (ledger-row-above.musicxml
// engraved by MuseScore 3), clean and worn at 200 dpi: on the worn copy the
// row of ledger lines stays whole where the bottom line is left in dots, so
// the lines are first traced a line high and hold no barline; the barlines
// end on the stave's own outer lines, and the stave moves down onto them.
TEST(ScannedPages, AStaveTracedALineHighMovesOntoItsBarlines) {
    struct LinesCase {
        const char* name;
        std::vector<int> lineY;
    };
    const LinesCase cases[] = {
        {"ledger-row-above.tif", {471, 492, 513, 534, 555}},
        {"ledger-row-above-worn.tif", {314, 328, 342, 356, 370}},
    };
    for (const LinesCase& c : cases) {
        const Analysed a = AnalysePage(PageFixture(c.name));
        ASSERT_EQ(a.staves, 1) << c.name;
        ASSERT_EQ(a.lineY[0].size(), 5u) << c.name;
        for (size_t l = 0; l < 5; ++l) EXPECT_NEAR(a.lineY[0][l], c.lineY[l], 1) << c.name << ", line " << l;
        EXPECT_EQ(a.bars, std::vector<int>{8}) << c.name;
    }
}

// A four-stave choir system cut from a scan at 150 dpi, its lines left in
// dashes, each stave's barlines its own, ending in a closing pair. The system
// pass finds only the start line and the closing pair across the system; the
// pair is one bar's end, not two barlines past the start, so the staves are
// searched each and every stave holds its four barlines inside the system.
TEST(ScannedPages, AClosingPairAloneLeavesEachStaveToItsOwnSearch) {
    const std::vector<int> inner = {394, 610, 847, 1026};
    const Analysed a = AnalysePage(ScanFixture("choir-closing-pair-150dpi.tif"));
    ASSERT_EQ(a.staves, 4);
    EXPECT_EQ(a.systems, std::vector<int>{4});
    for (size_t k = 0; k < a.barX.size(); ++k) {
        SCOPED_TRACE(k);
        for (int x : inner)
            EXPECT_TRUE(std::any_of(a.barX[k].begin(), a.barX[k].end(), [x](int b) { return std::abs(b - x) <= 3; }))
                << x;
        ASSERT_FALSE(a.barX[k].empty());
        EXPECT_GT(a.barX[k].back(), 1170);
    }
}

// The top of a worn page at 200 dpi, its title over two systems of three
// staves whose lines are left in dots. Straightened, the title's letters,
// their tops and feet in rows a spacing apart, were traced as a short stave
// of its own and read as a system. Its lines hold little more ink than the
// rows between them, it holds no barline and runs a fraction of the page's
// staves: it is no stave, and the page holds the six staves of its systems.
TEST(ScannedPages, ATitleTracedAsAStaveIsNoStave) {
    const Analysed a = AnalysePage(ScanFixture("title-over-worn-staves-200dpi.tif"));
    EXPECT_EQ(a.staves, 6);
    for (size_t k = 0; k < a.lineY.size(); ++k) {
        ASSERT_FALSE(a.lineY[k].empty()) << k;
        EXPECT_GT(a.lineY[k][0], 300) << k;
    }
}

// A lone stave is a page the run reads into bars, not a failed page.
TEST(ScannedPages, AOneStavePageIsRecognisedIntoItsBars) {
    RunDocument document;
    CScriptedMessages messages;
    ASSERT_TRUE(RecognisePage(document, PageFixture("one-stave.tif")));
    EXPECT_TRUE(messages.Messages().empty());
    ASSERT_EQ(document.score->GetPartCount(), 1);
    const CSystemManager& bars = document.score->GetPart(0)->GetSystemManager();
    EXPECT_EQ(bars.GetStaffCount(), 1);
    EXPECT_EQ(bars.GetSystemCount(), 4);
}

}  // namespace
