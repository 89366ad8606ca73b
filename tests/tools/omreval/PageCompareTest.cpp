// The comparison of a recognised page with its truth file (tools/omreval).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "PageCompare.h"
#include "PageTruth.h"

namespace {

using omreval::FoundContext;
using omreval::FoundHead;
using omreval::FoundPage;
using omreval::FoundStave;
using omreval::PageScore;

pagetruth::TruthPage TruthOf(const std::string& text) {
    // Each test runs in its own process beside the others: one file per process.
    const std::string path =
        ::testing::TempDir() + "omreval-truth-" + std::to_string(::getpid()) + ".glyphs";
    std::ofstream(path) << text;
    pagetruth::TruthPage page;
    EXPECT_TRUE(pagetruth::ReadPageTruth(path, page));
    std::remove(path.c_str());
    return page;
}

// One stave (spacing 20) with three barlines, as the training pages write it.
const char* const kStave =
    "size 1000 600\nskew 0\n"
    "stave 100 900 100 120 140 160 180\nbar 400 403\nbar 700 703\nbar 897 900\n";

FoundStave StaveAsFound() {
    FoundStave st;
    st.x = 150;
    st.lineY = {100, 121, 140, 160, 181};
    st.bars = {{399, 404}, {896, 901}};  // the middle barline missed
    return st;
}

FoundHead Head(int x, int y, int pitch, int log, int dots = 0) {
    FoundHead h;
    h.box = {x - 12, y - 10, x + 12, y + 10};
    h.pitch = pitch, h.durationLog = log, h.dots = dots;
    return h;
}

TEST(PageCompare, StavesWithinAPixelAndABarlineMissed) {
    FoundPage found;
    found.staves = {StaveAsFound()};
    PageScore s = omreval::ComparePage(TruthOf(kStave), found);
    EXPECT_EQ(s.staves.truth, 1);
    EXPECT_EQ(s.staves.right, 1);
    EXPECT_EQ(s.bars.truth, 3);
    EXPECT_EQ(s.bars.right, 2);
    // A line two pixels off fails the stave but its barlines still count.
    found.staves[0].lineY[2] = 142;
    s = omreval::ComparePage(TruthOf(kStave), found);
    EXPECT_EQ(s.staves.right, 0);
    EXPECT_EQ(s.bars.right, 2);
    // Lines as thick as a high resolution draws them: a line lies right within
    // its ink's half thickness of the truth.
    struct Case {
        int thickness, off, right;
    };
    for (const Case& c : {Case{1, 2, 0}, Case{3, 2, 0}, Case{4, 2, 1}, Case{10, 4, 1}, Case{10, -5, 1}, Case{10, 6, 0}}) {
        found.thickness = c.thickness;
        found.staves[0].lineY[2] = 140 + c.off;
        EXPECT_EQ(omreval::ComparePage(TruthOf(kStave), found).staves.right, c.right)
            << "thickness " << c.thickness << ", off " << c.off;
    }
    found.thickness = 1;
    // No glyph list: notes, clefs, keys and metres are not scored.
    EXPECT_EQ(s.notes.truth + s.clefs.truth + s.keys.truth + s.times.truth, 0);
    EXPECT_NE(omreval::Describe(s).find("clefs n/a"), std::string::npos);
}

TEST(PageCompare, APageIsWholeWithEveryStaveInTheTruthsSystems) {
    // Two staves in one system, as a scanned copy's truth gives them.
    const std::string twoStaves = std::string(kStave) + "stave 100 900 300 320 340 360 380\nsystems 2\n";
    FoundStave lower = StaveAsFound();
    for (int& y : lower.lineY) y += 200;
    FoundPage found;
    found.staves = {StaveAsFound(), lower};
    found.systems = {2};
    EXPECT_EQ(omreval::ComparePage(TruthOf(twoStaves), found).pages.right, 1);
    found.systems = {1, 1};
    EXPECT_EQ(omreval::ComparePage(TruthOf(twoStaves), found).pages.right, 0) << "the system came apart";
    found.staves.pop_back();
    found.systems = {1};
    const PageScore lost = omreval::ComparePage(TruthOf(twoStaves), found);
    EXPECT_EQ(lost.pages.truth, 1);
    EXPECT_EQ(lost.pages.right, 0) << "a stave lost";
    // Without systems in the truth every stave found is enough.
    EXPECT_EQ(omreval::ComparePage(TruthOf(kStave), found).pages.right, 1);
}

TEST(PageCompare, HeadsScoreByPitchAndDurationWithDots) {
    const std::string truth = std::string(kStave) +
                              // a quarter g' and a dotted half b', a chord of a second (a', b'), an eighth d''
                              "glyph 188 130 212 150 head 2 -2 67 0 2\n"
                              "glyph 238 120 262 140 head 1 0 71 1 1\n"
                              "glyph 288 130 312 150 head 2 -1 69 0 2\n"
                              "glyph 312 120 336 140 head 2 0 71 0 2\n"
                              "glyph 488 100 512 120 head 2 3 74 0 3\n"
                              "glyph 588 100 612 120 head 2 3 74 0 2\n"
                              // an older list's heads have no pitch, or no note duration, and are not scored
                              "glyph 688 100 712 120 head 2 3\n"
                              "glyph 788 100 812 120 head 2 3 74 0\n";
    FoundPage found;
    found.heads = {Head(200, 140, 67, 2),   // right
                   Head(250, 130, 71, 1),   // dot missing
                   Head(324, 130, 71, 2),   // the chord's heads, listed upper first
                   Head(300, 140, 69, 2),   //
                   Head(500, 112, 72, 3),   // a step low
                   Head(800, 140, 60, 2)};  // nothing there
    const PageScore s = omreval::ComparePage(TruthOf(truth), found);
    EXPECT_EQ(s.notes.truth, 6);
    EXPECT_EQ(s.headsFound, 5);
    EXPECT_EQ(s.pitchRight, 4);
    EXPECT_EQ(s.durationRight, 4);
    EXPECT_EQ(s.notes.right, 3);
    EXPECT_EQ(s.extraHeads, 1);
}

TEST(PageCompare, SignsAreTheContextInEffectAndCourtesySignsAreLeftOut) {
    const std::string truth = std::string(kStave) +
                              "glyph 105 85 130 195 clef 1 0\n"
                              "glyph 135 95 160 150 key 2\n"
                              "glyph 165 100 185 180 time 4 4 1\n"
                              "glyph 410 100 430 180 time 3 8 0\n"
                              "glyph 720 100 740 180 clef 2 1\n"
                              // after the last barline: a courtesy sign
                              "glyph 905 100 925 180 time 6 8 0\n";
    FoundPage found;
    found.contextAt = [](int x, int y) {
        FoundContext c;
        c.found = y > 80 && y < 200;
        c.clef = x < 700 ? 1 : 4;  // alto read where bass stands
        c.key = 2;
        c.numerator = x < 400 ? 4 : 3;
        c.denominator = x < 400 ? 0 : 8;
        return c;
    };
    PageScore s = omreval::ComparePage(TruthOf(truth), found);
    EXPECT_EQ(s.clefs.truth, 2);
    EXPECT_EQ(s.clefs.right, 1);
    EXPECT_EQ(s.keys.truth, 1);
    EXPECT_EQ(s.keys.right, 1);
    EXPECT_EQ(s.times.truth, 2);
    EXPECT_EQ(s.times.right, 2);
    // 4/4 in figures where the symbol stands is wrong.
    found.contextAt = [](int, int) {
        FoundContext c;
        c.found = true, c.clef = 1, c.key = 2, c.numerator = 4, c.denominator = 4;
        return c;
    };
    s = omreval::ComparePage(TruthOf(truth), found);
    EXPECT_EQ(s.times.right, 0);
}

TEST(PageCompare, ADegradedPageIsComparedWhereItsTruthWasTurned) {
    // Turned by 2 degrees about the centre (500, 300): the lines measured at
    // x 150 lie 12.4 pixels higher, the middle barline 5.4 pixels further right.
    const double turn = 2 * M_PI / 180;
    std::string text = kStave;
    text.replace(text.find("skew 0"), 6, "skew 2");
    FoundStave st;
    st.x = 150;
    for (int y : {100, 120, 140, 160, 180}) {
        const double u = (150 - 500 + (y - 300) * std::sin(turn)) / std::cos(turn);
        st.lineY.push_back(int(std::lround(300 + u * std::sin(turn) + (y - 300) * std::cos(turn))));
    }
    const double barX = 500 + (701.5 - 500) * std::cos(turn) - (140 - 300) * std::sin(turn);
    st.bars = {{int(barX) - 2, int(barX) + 2}};
    FoundPage found;
    found.staves = {st};
    PageScore s = omreval::ComparePage(TruthOf(text), found);
    EXPECT_EQ(s.staves.right, 1);
    EXPECT_EQ(s.bars.right, 1);
    // The same found stave against the unturned truth is wrong.
    s = omreval::ComparePage(TruthOf(kStave), found);
    EXPECT_EQ(s.staves.right + s.bars.right, 0);
}

}  // namespace
