// The flag finder on a drawn up-stem (spacing 20, stave extent 80): flag
// strokes traced beside its top, counted by the scripted flag net.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "recognition/page/SyntheticPage.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/PageRecognizer.h"

namespace {

// The flag net answers one class for the first window and the second class
// (when set) for any later one; the other nets are not loaded.
// With byWindow set, it answers each window by that function instead.
class FlagEngine : public tessel::Tessel {
public:
    int flagClass = 0;
    int laterClass = -1;
    int calls = 0;
    std::vector<XYWHRect> windows;
    std::function<int(const XYWHRect&)> byWindow;

protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        if (dynamic_cast<tessel::FlagNet*>(&net)) {
            d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
            d.classCode = byWindow ? byWindow(rect) : calls > 0 && laterClass >= 0 ? laterClass : flagClass;
            ++calls;
            windows.push_back(rect);
        }
        return d;
    }
};

struct FlagPage {
    SyntheticPage page{400, 400};
    CPageRecognizer rec;
    FlagEngine engine;
    std::vector<int16_t> b4 = std::vector<int16_t>(1000), b5 = std::vector<int16_t>(1000);
    const ShortRect stem{100, 100, 103, 200};
    CPageRecognizer::FlagStave Stave(bool withoutNet = true) {
        CPageRecognizer::FlagStave fs;
        fs.spacing = 20;
        fs.extent = 80;
        fs.lineCount = 5;
        fs.thickness = 15;
        fs.headWidth = 24;
        fs.buffer4 = b4.data();
        fs.buffer5 = b5.data();
        fs.capacity = int(b4.size());
        fs.countWithoutNet = withoutNet;
        return fs;
    }
    // A flag stroke leaving the stem's right side at row top and falling right.
    void Flag(int top) {
        for (int y = top; y < top + 40; ++y) {
            const int x = 103 + (y - top) * 3 / 5;
            page.Fill(x - 2, y, x + 6, y + 1);
        }
    }
    void Load() {
        page.Fill(100, 100, 103, 200);
        page.Load(rec, 300);
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, page.Bits().data()), 1);
        rec.engine = &engine;
    }
};

TEST(StemFlags, NothingRightOfTheStemGivesNoFlag) {
    FlagPage p;
    p.Load();
    ShortRect flag{1, 2, 3, 4};
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), 0);
    EXPECT_EQ(flag, (ShortRect{1, 2, 3, 4}));
    EXPECT_EQ(p.engine.calls, 0);
}

TEST(StemFlags, TheFlagNetCountsTracedStrokes) {
    FlagPage p;
    p.Flag(100);
    p.Flag(118);
    p.Load();
    ShortRect flag{};
    // Without the net the traced strokes count; 171 is no flag; 202 + n - 1 gives n.
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), 2);
    EXPECT_GE(flag.top, 100);
    EXPECT_GT(flag.right, 110);
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave(false)), 0);
    p.engine.flagClass = 171;
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), 0);
    p.engine.flagClass = 203;
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), 2);
    p.engine.flagClass = 205;
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), 4);
}

TEST(StemFlags, TheRectangleStretchedToTheOpenEndIsClassifiedWhenTheFirstWindowIsRefused) {
    // Thin print lost the first of two flags: the stroke traced starts three
    // quarters of a spacing below the stem's top.
    FlagPage p;
    p.Flag(115);
    p.Load();
    struct Case {
        int first, later, flags;
        size_t windows;
    };
    // Refused, then seen stretched or not (then the windows just above and
    // below are asked: the first of them refuses); a count of the first window stands.
    for (const Case& k : {Case{171, 203, 2, 2}, Case{171, 171, 0, 3}, Case{203, 202, 2, 1}, Case{202, 171, 1, 1},
                          Case{202, 204, 1, 1}}) {
        p.engine.calls = 0;
        p.engine.windows.clear();
        p.engine.flagClass = k.first;
        p.engine.laterClass = k.later;
        ShortRect flag{};
        EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), k.flags) << k.first << " " << k.later;
        ASSERT_EQ(p.engine.windows.size(), k.windows) << k.first << " " << k.later;
        const XYWHRect& first = p.engine.windows[0];
        EXPECT_GT(flag.top, 110);
        EXPECT_EQ(first.y, (flag.top + flag.bottom) / 2 - 40);
        if (k.windows < 2) continue;
        const XYWHRect& again = p.engine.windows[1];
        EXPECT_EQ(again.y, (100 + flag.bottom) / 2 - 40);
        EXPECT_EQ(again.x, first.x);
        EXPECT_EQ(again.width, 80);
        EXPECT_EQ(again.height, 80);
    }
}

TEST(StemFlags, WhereBothWindowsAreRefusedACountTheWindowsJustAboveAndBelowAgreeOnHolds) {
    // Two flags from the stem's top.
    FlagPage p;
    p.Flag(100);
    p.Flag(118);
    p.Load();
    struct Case {
        int above, below, flags;
    };
    // Extent 80: the windows lie 3 rows (80 / 32, rounded) above and below.
    for (const Case& k : {Case{203, 203, 2}, Case{203, 171, 0}, Case{171, 202, 0}, Case{202, 203, 0}}) {
        int firstY = -1;
        p.engine.windows.clear();
        p.engine.byWindow = [&](const XYWHRect& w) {
            if (firstY < 0) firstY = w.y;
            return w.y == firstY - 3 ? k.above : w.y == firstY + 3 ? k.below : 171;
        };
        ShortRect flag{};
        EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), k.flags) << k.above << " " << k.below;
    }
    // A count the first window gives asks no more.
    p.engine.windows.clear();
    p.engine.byWindow = [](const XYWHRect&) { return 203; };
    ShortRect flag{};
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, p.Stave()), 2);
    EXPECT_EQ(p.engine.windows.size(), 1u);
}

TEST(StemFlags, OnAStemAboutAsTallAsTheStaveTwoStrokesOutvoteTheNetsNoFlag) {
    // Stem rows 100..180 (the stave extent, 80): the net's window holds the
    // head's end too. Two traced strokes stand against its 171, one does not;
    // on the taller stem of the test above 171 still means no flag.
    const ShortRect shortStem{100, 100, 103, 180};
    for (int strokes : {1, 2}) {
        FlagPage p;
        p.Flag(100);
        if (strokes == 2) p.Flag(118);
        p.Load();
        p.engine.flagClass = 171;
        ShortRect flag{};
        EXPECT_EQ(p.rec.FindStemFlags(shortStem, true, flag, p.Stave()), strokes == 2 ? 2 : 0) << strokes;
    }
}

TEST(StemFlags, AtMostSixStrokesAreTraced) {
    FlagPage p;
    for (int k = 0; k < 9; ++k) p.Flag(100 + 10 * k);
    p.Load();
    std::vector<int16_t> values(100);
    for (int r = 0; r < 100; ++r) values[size_t(r)] = int16_t((r % 10) < 5 ? 2 + 3 * (r % 10) : 0);
    ShortRect flag{};
    EXPECT_LE(p.rec.TraceFlagStrokes(p.stem, true, values.data(), 100, p.Stave(), flag), 6);
}

TEST(StemFlags, TheBandFinderCountsBandsThatAreNotSolid) {
    FlagPage p;
    for (int y = 100; y < 120; ++y) p.page.Fill(103 + (y - 100) / 3, y, 115 + (y - 100) / 3, y + 1);
    p.page.Fill(103, 150, 127, 170);  // a solid block: a head, not a flag
    p.Load();
    ShortRect flag{};
    EXPECT_EQ(p.rec.FindStemFlagsByBands(p.stem, true, flag, p.Stave()), 1);
    EXPECT_LT(flag.bottom, 150);
}

}  // namespace

TEST(StemFlags, AThinStrokeIsFollowedAlongItsRightEdgeThroughABodyJoiningIt) {
    // Thin print: a three-pixel stroke leaves the stem's top; eight rows of a
    // second flag's body join it from the stem's side; the stroke goes on below.
    // Summed line thickness 5: the body alone is longer than the misses allowed.
    FlagPage p;
    p.page.Fill(103, 100, 110, 106);
    const auto strokeX = [](int y) { return 105 + (y - 100) * 2 / 5; };
    for (int y = 100; y < 150; ++y) p.page.Fill(strokeX(y), y, strokeX(y) + 3, y + 1);
    for (int y = 126; y < 134; ++y) p.page.Fill(108, y, strokeX(y) + 3, y + 1);
    p.Load();
    CPageRecognizer::FlagStave fs = p.Stave();
    fs.thickness = 5;
    ShortRect flag{};
    EXPECT_EQ(p.rec.FindStemFlags(p.stem, true, flag, fs), 1);
    EXPECT_GE(flag.bottom, 146);
    EXPECT_LE(flag.bottom, 151);
}
