#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "Windows.h"
#include "support/TestPaths.h"

namespace {

netcrops::TruthPage Fixture()
{
    netcrops::TruthPage page;
    EXPECT_TRUE(netcrops::ReadTruth(TestSourceDir() + "/tests/fixtures/netcrops/page.glyphs", page));
    return page;
}

// The glyph list of a small page: stave lines 50 to 90 (spacing 10, height 40).
TEST(NetWindows, ReadsTheGlyphList)
{
    const netcrops::TruthPage page = Fixture();
    ASSERT_EQ(page.staves.size(), 1u);
    EXPECT_EQ(page.staves[0].Spacing(), 10);
    EXPECT_EQ(page.staves[0].Height(), 40);
    ASSERT_EQ(page.glyphs.size(), 9u);
    EXPECT_EQ(page.glyphs[0].kind, "head");
    EXPECT_EQ(page.glyphs[0].details, (std::vector<int>{2, -3}));
    EXPECT_EQ(page.width, 400);
}

// Each net's positive windows, computed by hand from the callers' rules.
TEST(NetWindows, PositivesAreTheCallersWindows)
{
    const netcrops::TruthPage page = Fixture();
    const struct {
        const char* net;
        XYWHRect window;
        int32_t label;
    } cases[] = {
        {"noteheadsNet", {90, 71, 30, 30}, 170},          // side 2 x (3S / 2) on the head's centre
        {"solidNoteheadsNet", {91, 71, 31, 31}, 170},     // side 3S + 1
        {"stemNotesSpacesNet", {90, 71, 30, 30}, 169},    // staff position -3: a space
        {"stemMiddlesNet", {96, 51, 30, 30}, 191},        // 3S on the stem's middle
        {"flagNet", {92, 35, 40, 40}, 202},               // stave height on the stem's x, the flag's y
        {"restsNet", {134, 47, 41, 41}, 115},             // D + 1 on an eighth rest
        {"dotNet", {111, 65, 40, 40}, 15},                // stave height on the dot
        {"wholeNotesNet", {241, 55, 30, 30}, 97},
        {"wholeNotesOnSpacesNet", {241, 55, 30, 30}, 97}, // staff position -1
        {"semicircleTimeSignNet", {187, 50, 41, 41}, 125}, // the stave's band, squared about the sign
        {"timeSignNumbersNet", {20, 50, 15, 20}, 174},    // 3 above the middle line
        {"timeSignNumbersNet", {20, 70, 15, 20}, 175},    // 4 below it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.net);
        const std::vector<netcrops::LabelledWindow> windows = netcrops::WindowsOf(c.net, page, 1, false);
        const bool found = std::any_of(windows.begin(), windows.end(), [&](const netcrops::LabelledWindow& w) {
            return w.rect == c.window && w.label == c.label;
        });
        EXPECT_TRUE(found);
        // The window labels back to its glyph; moved two spacings away it is nothing.
        EXPECT_EQ(netcrops::LabelOf(c.net, c.window, page), c.label);
        XYWHRect away = c.window;
        away.y += 25;
        away.x += 25;
        EXPECT_EQ(netcrops::LabelOf(c.net, away, page), 171);
    }
    // The musical-symbols net reads the glyph's own box; other ink is its code 96.
    const struct {
        XYWHRect window;
        int32_t label;
    } symbols[] = {{{300, 52, 8, 26}, 121}, {{150, 60, 10, 15}, 115}, {{20, 50, 15, 40}, 129}, {{200, 55, 15, 30}, 125}};
    const std::vector<netcrops::LabelledWindow> all = netcrops::WindowsOf("musicalSymbolsNet", page, 1, false);
    for (const auto& c : symbols) {
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const netcrops::LabelledWindow& w) {
            return w.rect == c.window && w.label == c.label;
        }));
        EXPECT_EQ(netcrops::LabelOf("musicalSymbolsNet", c.window, page), c.label);
        EXPECT_EQ(netcrops::LabelOf("musicalSymbolsNet", {c.window.x + 20, c.window.y, c.window.width, c.window.height},
                                    page),
                  96);
    }
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const netcrops::LabelledWindow& w) {
        return w.rect == XYWHRect{100, 82, 12, 9} && w.label == 96; // a note head
    }));
    // A whole note on a space is none of the on-line net's heads, and a filled head none of the whole-note nets'.
    for (const netcrops::LabelledWindow& w : netcrops::WindowsOf("wholeNotesOnLinesNet", page, 1, false))
        EXPECT_EQ(w.label, 171);
    EXPECT_EQ(netcrops::LabelOf("wholeNotesNet", {90, 71, 30, 30}, page), 171);
    // The note-head net's window a staff step off the head is none, cut and harvested.
    const std::vector<netcrops::LabelledWindow> heads = netcrops::WindowsOf("noteheadsNet", page, 1, false);
    for (const XYWHRect off : {XYWHRect{90, 66, 30, 30}, XYWHRect{90, 76, 30, 30}}) {
        EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [&](const netcrops::LabelledWindow& w) {
            return w.rect == off && w.label == 171;
        }));
        EXPECT_EQ(netcrops::LabelOf("noteheadsNet", off, page), 171);
    }
    EXPECT_EQ(netcrops::LabelOf("noteheadsNet", {90, 70, 30, 30}, page), 170);
}

// Negatives: every other glyph's window and random spots away from the positives.
TEST(NetWindows, NegativesStayOffThePositives)
{
    const netcrops::TruthPage page = Fixture();
    const std::vector<netcrops::LabelledWindow> windows = netcrops::WindowsOf("dotNet", page, 7, true);
    int negatives = 0;
    for (const netcrops::LabelledWindow& w : windows) {
        if (w.label != 171)
            continue;
        ++negatives;
        const double cx = w.rect.x + (w.rect.width - 1) / 2.0, cy = w.rect.y + (w.rect.height - 1) / 2.0;
        EXPECT_FALSE(std::abs(cx - 131.5) < 2 && std::abs(cy - 85.5) < 2);
    }
    EXPECT_GE(negatives, 20);
    // Seeded: the same seed gives the same windows.
    const std::vector<netcrops::LabelledWindow> again = netcrops::WindowsOf("dotNet", page, 7, true);
    ASSERT_EQ(again.size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(again[i].rect, windows[i].rect);
}

// Flags may be cut also moved a little around the finder's window (stave height
// 40, spacing 10: at most 1 + 5 pixels down or up, 1 + 2 across), seeded, and
// every moved copy still labels back to its flag as a harvested window would.
TEST(NetWindows, FlagsAreCutMovedAroundTheirWindow)
{
    const netcrops::TruthPage page = Fixture();
    const std::vector<netcrops::LabelledWindow> windows = netcrops::WindowsOf("flagNet", page, 3, true, 2);
    bool moved = false;
    for (const netcrops::LabelledWindow& w : windows) {
        if (w.label != 202)
            continue;
        EXPECT_LE(std::abs(w.rect.x - 92), 3);
        EXPECT_LE(std::abs(w.rect.y - 35), 6);
        EXPECT_EQ(w.rect.width, 40);
        moved |= std::abs(w.rect.y - 35) > 1;
        EXPECT_EQ(netcrops::LabelOf("flagNet", w.rect, page), 202);
    }
    EXPECT_TRUE(moved);
    const std::vector<netcrops::LabelledWindow> again = netcrops::WindowsOf("flagNet", page, 3, true, 2);
    ASSERT_EQ(again.size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(again[i].rect, windows[i].rect);
}

// The windows of the nets added with the second generator's marks, and the
// labels of key-signature accidentals, staccato dots and double dots.
TEST(NetWindows, MarksOfTheSecondGenerator)
{
    const std::string path = ::testing::TempDir() + "netcrops-marks-" + std::to_string(::getpid()) + ".glyphs";
    std::ofstream(path) << "size 400 200\nskew 0\nstave 10 390 50 60 70 80 90\nbar 388 390\n"
                           "glyph 100 20 116 34 script 2\n"  // a trill
                           "glyph 150 100 170 112 pedal 1\n" // Ped.
                           "glyph 200 92 230 98 tie -1\n"    // a tie below
                           "glyph 260 60 280 80 simile 1\n"
                           "glyph 300 30 306 38 finger 3\n"
                           "glyph 130 95 134 99 script 1\n"  // a staccato dot
                           "glyph 330 66 345 70 dots 2\n"
                           "glyph 20 45 50 85 key 3\n"
                           "glyph 360 100 366 108 tuplet 6\n"
                           "glyph 370 30 376 38 finger 6\n";
    netcrops::TruthPage page;
    ASSERT_TRUE(netcrops::ReadTruth(path, page));
    std::remove(path.c_str());
    const struct {
        const char* net;
        XYWHRect window;
        int32_t label;
    } cases[] = {
        {"TrillNet", {92, 10, 32, 32}, 201},       // side 2 x max(w, h) on the sign
        {"pedalsNet", {148, 94, 25, 25}, 158},     // the larger side grown by an eighth each way
        {"shortTieNet", {195, 75, 40, 40}, 207},   // stave height on the tie
        {"SimileMarkNet", {250, 50, 40, 40}, 193}, // stave height on the sign
        {"SingleDigitsNet", {296, 27, 12, 12}, 20}, // (2m + 2) / 4, m = 3 x max(w, h)
        {"SingleDigitsNet", {356, 97, 12, 12}, 23}, // a tuplet's 6 is a class of its own
        {"dotNet", {111, 76, 40, 40}, 15},         // a staccato dot is a dot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.net);
        const std::vector<netcrops::LabelledWindow> windows = netcrops::WindowsOf(c.net, page, 1, false);
        EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const netcrops::LabelledWindow& w) {
            return w.rect == c.window && w.label == c.label;
        }));
        EXPECT_EQ(netcrops::LabelOf(c.net, c.window, page), c.label);
    }
    // No fingering reaches 6: such a mark is no digit's positive.
    EXPECT_NE(netcrops::LabelOf("SingleDigitsNet", {366, 27, 12, 12}, page), 23);
    // Either dot of a double dot is a dot for the callers' windows.
    EXPECT_EQ(netcrops::LabelOf("dotNet", {313, 48, 40, 40}, page), 15);
    // A candidate as narrow as one of the key's three sharps is a sharp; the whole key is other ink.
    EXPECT_EQ(netcrops::LabelOf("musicalSymbolsNet", {30, 50, 9, 20}, page), 120);
    EXPECT_EQ(netcrops::LabelOf("musicalSymbolsNet", {20, 50, 30, 30}, page), 96);
    // The key recognisers' boxes beside a sharp may stick out by a third of a spacing, no more.
    EXPECT_EQ(netcrops::LabelOf("musicalSymbolsNet", {42, 50, 11, 20}, page), 120);
    EXPECT_EQ(netcrops::LabelOf("musicalSymbolsNet", {30, 42, 9, 20}, page), 120);
    EXPECT_EQ(netcrops::LabelOf("musicalSymbolsNet", {44, 50, 11, 20}, page), 96);
}

// A metre splits at the middle line of its own stave, where the image shows it: on
// a skewed page the glyph boxes are in the turned image while the stave lines are not.
TEST(NetWindows, MetresSplitAtTheirOwnStavesMiddleLineInTheImage)
{
    const std::string path = ::testing::TempDir() + "netcrops-skew-" + std::to_string(::getpid()) + ".glyphs";
    // Turned by 2 degrees about (200, 100), the middle line (70) lies at y 64 by x 28.
    std::ofstream(path) << "size 400 200\nskew 2\nstave 10 390 50 60 70 80 90\nstave 10 390 130 140 150 160 170\n"
                           "glyph 21 44 36 84 time 3 4 0\n";
    netcrops::TruthPage page;
    ASSERT_TRUE(netcrops::ReadTruth(path, page));
    std::remove(path.c_str());
    const std::vector<netcrops::LabelledWindow> windows = netcrops::WindowsOf("timeSignNumbersNet", page, 1, false);
    for (const netcrops::LabelledWindow& half : {netcrops::LabelledWindow{{21, 44, 15, 20}, 174},
                                                 netcrops::LabelledWindow{{21, 64, 15, 20}, 175}}) {
        EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const netcrops::LabelledWindow& w) {
            return w.rect == half.rect && w.label == half.label;
        }));
    }
    // A harvested window centred a little below the image's middle line is the lower number.
    EXPECT_EQ(netcrops::LabelOf("timeSignNumbersNet", {21, 57, 15, 20}, page), 175);
    EXPECT_EQ(netcrops::LabelOf("timeSignNumbersNet", {21, 50, 15, 20}, page), 174);
    // Below the metre, on the next stave (which has none), a window is nothing.
    EXPECT_EQ(netcrops::LabelOf("timeSignNumbersNet", {21, 120, 15, 20}, page), 171);
}

// A window of a page the run turned is moved back into the glyph list's frame
// (a quarter turn: the turned image is 200 x 400, and its point (x, y) was (y, 200 - x)).
TEST(NetWindows, WindowsOfATurnedPageTurnBack)
{
    const netcrops::TruthPage page = Fixture();
    EXPECT_EQ(netcrops::UnturnedWindow({49, 299, 3, 3}, 90, 200, 400, page), (XYWHRect{299, 149, 3, 3}));
    EXPECT_EQ(netcrops::UnturnedWindow({49, 299, 3, 3}, 0, 400, 200, page), (XYWHRect{49, 299, 3, 3}));
}

} // namespace
