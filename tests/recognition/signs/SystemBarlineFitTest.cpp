// System barline fitting: the code table, the opening and closing lines, the
// barlines handed to the barline manager and the page's start fix.

#include <gtest/gtest.h>

#include <array>

#include "recognition/StaveRecords.h"
#include "recognition/signs/LocMgrBarline.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/SystemBarlineFit.h"
#include "recognition/page/BarlineTable.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "score/PageFormat.h"

namespace {

constexpr int kTu = 4;
// The dots kind is combined with a thin or thick kind by OR, so kThin | kDots is a thin line with
// repeat dots beside it.
constexpr int16_t kThin = BL_THIN, kThick = BL_THICK, kDots = BL_REPEAT_DOTS;

TEST(BarlineCodes, PairsTriplesAndSinglesGiveTheirCodeAndType) {
    struct Case {
        int left, right;
        // False for two lines too far apart to form a pair: two thin lines then give the single's
        // code 129, where close ones give 131.
        bool close;
        int code, type;
    };
    // Order matters: thin then thick gives 132, thick then thin 131. Dots beside a thin line count
    // only when they face a thick line or another dotted one, so dotted thin then plain thin is
    // still 131.
    const Case pairs[] = {
        {kThick, kThin | kDots, true, 136, 4}, {kThick, kThin, true, 131, 2},
        {kThin | kDots, kThick, true, 137, 5}, {kThin, kThick, true, 132, 3},
        {kThin, kThin, true, 131, 2},          {kThin | kDots, kThin | kDots, true, 139, 6},
        {kThin | kDots, kThin, true, 131, 2},  {kThin, kThin, false, 129, 1},
        {kThick, kThick, true, 131, 2},        {kThick, kThick | kDots, true, 143, 4},
        {kThick | kDots, kThick, true, 144, 5}, {kThick | kDots, kThick | kDots, true, 145, 6},
        {0, kThin, true, 129, 1},
    };
    for (const Case& c : pairs) {
        const int code = BarlineCodeForPair(c.left, c.right, c.close);
        EXPECT_EQ(code, c.code) << c.left << "," << c.right;
        EXPECT_EQ(BarlineTypeFromCode(code), c.type) << code;
    }
    // Only thin, thick, thin is tried as a real triple; thick, thin, thin falls back to the
    // single's code 129.
    EXPECT_EQ(BarlineCodeForTriple(kThin, kThick, kThin), 140);
    EXPECT_EQ(BarlineTypeFromCode(140), 6);
    EXPECT_EQ(BarlineCodeForTriple(kThick, kThin, kThin), 129);
    EXPECT_EQ(BarlineCodeForSingle(kThin), 129);
    EXPECT_EQ(BarlineCodeForSingle(kThick), 129);
    EXPECT_EQ(BarlineCodeForSingle(0), 128);
    // Codes whose type is not checked above. The empty code 128 and the unlisted 200 both give
    // type 1.
    const std::array<std::pair<int, int>, 8> others{{{133, 3}, {142, 3}, {146, 2}, {134, 4}, {135, 5}, {138, 6}, {128, 1}, {200, 1}}};
    for (auto [code, type] : others) EXPECT_EQ(BarlineTypeFromCode(code), type) << code;
}

// One system of `staves` staves from x 100 to 1000, lines 20 apart.
struct FitPage {
    CPageImageInfo info;
    CStaveTable table;
    std::array<BarlineTable, kMaxStaves> tables{};
    CPageScoreBuilder builder;
    // Declared after table and info, whose addresses it takes, because members are constructed in
    // declaration order.
    CPageLocalizer loc{nullptr, &table, &info};
    explicit FitPage(int staves) {
        info.width = 1200;
        info.height = 1200;
        // Every stave but the last is linked to the next, which makes them one system.
        for (int k = 0; k < staves; ++k)
            if (k + 1 < staves) AppendStave(table, 100 + 200 * k, 20, 100, 1000).systemLinks = LINK_NEXT;
            else AppendStave(table, 100 + 200 * k, 20, 100, 1000);
        // After a reset, slot 0 is already taken, so appended barlines start at index 1 and
        // Count() is one more than their number.
        for (auto& t : tables) t.Reset();
        builder.CreatePart();
        CPageFormat format;
        format.SetSizeFromPixels(1200, 1200, 300);
        builder.Start("", 0, format, 300, 1200);
        builder.TakeStaveTable(table);
    }
    void Add(int kind, int x0, int x1) {
        // The same columns go on every stave, while the rows follow each stave: the second one's
        // entry spans 300 to 380.
        for (int k = 0; k < table.count; ++k)
            tables[size_t(k)].Append({int16_t(x0), int16_t(100 + 200 * k), int16_t(x1), int16_t(180 + 200 * k), int16_t(kind)});
    }
    void Fit() { FitSystemBarlines(table, tables.data(), builder, loc.barlines, {kTu, 20}); }
    const CLocMgrBarline::BarlineData& Barline(int i) {
        // The cast relies on the manager holding only BarlineData items; i must be below
        // GetCount().
        return static_cast<const CLocMgrBarline::BarlineData&>(loc.barlines.GetItem(i));
    }
};

TEST(FitSystemBarlines, MergedPairsBecomeOneBarlineOfTheirType) {
    struct Case {
        int left, right, gap, type;
    };
    // The last case has the widest gap tried, 3 * 4 = 12: lines at 700 to 702 and 714 to 716 still
    // merge.
    const Case cases[] = {{kThick, kThin | kDots, 6, 4}, {kThin | kDots, kThick, 6, 5}, {kThin, kThick, 6, 3},
                          {kThin, kThin, 3 * kTu, 2}};
    for (const Case& c : cases) {
        FitPage page(2);
        page.Add(kThin, 101, 103);    // opening line
        page.Add(kThin, 400, 402);    // a single
        page.Add(c.left, 700, 700 + (c.left & kThick ? 7 : 2));
        const int x = 700 + (c.left & kThick ? 7 : 2) + c.gap;
        page.Add(c.right, x, x + (c.right & kThick ? 7 : 2));
        page.Add(kThin, 998, 1000);  // closing line
        page.Fit();
        // Only the single and the merged pair reach the manager; the opening and closing lines
        // stay in the tables.
        ASSERT_EQ(page.loc.barlines.GetCount(), 2) << c.type;
        EXPECT_EQ(page.Barline(0).type, 1);
        EXPECT_EQ(page.Barline(1).type, c.type);
        EXPECT_EQ(page.Barline(1).rect.left, 700);
        // builderX counts from the stave's left edge at 100, so page column 700 becomes 600.
        EXPECT_EQ(page.Barline(1).builderX, 700 - 100);
        EXPECT_EQ(page.Barline(1).rect.top, 100);      // page rows of the system
        // The last line of the second stave: 300 + 4 * 20 = 380.
        EXPECT_EQ(page.Barline(1).rect.bottom, 380);
        EXPECT_EQ(page.Barline(1).stave, 0);
        // Opening, single, merged pair and closing line on every stave.
        for (int k = 0; k < 2; ++k) EXPECT_EQ(page.tables[size_t(k)].Count(), 5) << c.type;
    }
}

TEST(FitSystemBarlines, ANarrowOpeningLineIsWidenedAroundTheLeftEdge) {
    // tu = 4, a 3-wide entry: L - 7 to L + 6; one 2tu or wider keeps its width from L.
    for (int width : {3, 8, 10}) {
        FitPage page(1);
        // Width counts both end columns. At exactly 2 * kTu, 102 to 109 is 8 wide and moves to 100
        // to 108.
        page.Add(kThin, 102, 102 + width - 1);
        page.Add(kThin, 500, 502);
        page.Add(kThin, 998, 1000);
        page.Fit();
        const BarlineEntry& e = page.tables[0][1];
        if (width < 2 * kTu) {
            EXPECT_EQ(e.x0, 100 - 7);
            EXPECT_EQ(e.x1, 100 + 6);
        } else {
            EXPECT_EQ(e.x0, 100);
            EXPECT_EQ(e.x1, 100 + width);
        }
    }
}

TEST(FitSystemBarlines, AClosingLineNearTheRightEndIsCentredOnIt) {
    // Stave height 80: within 10 px of R = 1000 the closing line is centred on R.
    for (int x1 : {990, 989}) {
        FitPage page(1);
        page.Add(kThin, 101, 103);
        page.Add(kThin, 500, 502);
        page.Add(kThin, x1 - 4, x1);
        page.Fit();
        const BarlineTable& t = page.tables[0];
        const BarlineEntry& e = t[t.Count() - 1];
        if (x1 == 990) {
            // The five columns 986 to 990 become 998 to 1002, so the width is kept. One pixel
            // further left, at 989, the line stays where it was.
            EXPECT_EQ(e.x0, 998);
            EXPECT_EQ(e.x1, 1002);
        } else {
            EXPECT_EQ(e.x0, x1 - 4);
        }
    }
}

TEST(FixSystemStarts, AFirstBarlineFarFromTheStartGetsAnOpeningEntry) {
    FitPage page(1);
    page.Add(kThin, 400, 402);
    page.Add(kThin, 700, 702);
    page.tables[0][0].x1 = 1;
    FixSystemStarts(page.table, page.tables.data(), page.builder, {kTu, 20});
    // Slot 0, the new opening entry and the two barlines, which move up one place.
    ASSERT_EQ(page.tables[0].Count(), 4);
    EXPECT_EQ(page.tables[0][1].x0, 100);
    EXPECT_EQ(page.tables[0][1].x1, 100 + kTu);
    EXPECT_EQ(page.tables[0][2].x0, 400);
    // Slot 0's x1 goes from 1 to 2 along with the insertion.
    EXPECT_EQ(page.tables[0][0].x1, 2);
    // A full table takes nothing more and says so.
    FitPage full(1);
    // Starts at 1 because slot 0 is taken, which fills the table exactly. The first line, at 304,
    // is far enough from the stave's start at 100 to call for an opening entry.
    for (int j = 1; j < kBarlineSlots; ++j) full.Add(kThin, 300 + 4 * j, 301 + 4 * j);
    full.tables[0][0].x1 = 1;
    PageReport report;
    FixSystemStarts(full.table, full.tables.data(), full.builder, {kTu, 20}, &report);
    EXPECT_EQ(full.tables[0].Count(), kBarlineSlots);
    EXPECT_EQ(report.entries.size(), 1u);
}

}  // namespace
