// The octave-line scan: zones, dash blobs and groups, the mark's text, the
// hook's side and the filter between staves.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognition/signs/DrawnPage.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/ZoneScan.h"
#include "recognition/page/RecognitionFactories.h"

namespace {

struct TextAnswer : CRegionTextReader {
    std::string text;
    std::string ReadRegion(const XYWHRect&) override { return text; }
};

// Staves of spacing 20 (height 80) at the given tops on a page 800 wide.
struct ZonePage {
    DrawnPage page;
    std::unique_ptr<CPageLocalizer> loc;
    ZonePage(int height, std::vector<int> tops) : page(800, height, tops[0]) {
        for (size_t k = 1; k < tops.size(); ++k) AppendStave(page.table, tops[k], 20, 0, 800).columnBackground = 15;
        for (int k = 0; k < page.table.count; ++k)
            for (int l = 0; l < 5; ++l) page.Fill(0, tops[size_t(k)] + 20 * l - 1, 800, tops[size_t(k)] + 20 * l + 2);
    }
    void Load() {
        ASSERT_TRUE(page.Load());
        loc = std::make_unique<CPageLocalizer>(&page.bitmap, &page.table, &page.info);
        for (int k = 0; k < page.table.count; ++k)
            loc->GetOrCreateStave(k)->params.Init(&page.table.records[size_t(k)], &page.info, 24, 24, 0);
    }
    CZoneScan& Scan() { return *loc->zoneScan; }
    // Dashes 12 x 3 every 30 pixels from x, and just after the last one a
    // hook down (or up), too tall to be a dash itself.
    void DrawLine(int x, int y, int dashes, int hook) {
        for (int i = 0; i < dashes; ++i) page.Fill(x + 30 * i, y, x + 30 * i + 12, y + 3);
        const int end = x + 30 * (dashes - 1) + 12;
        if (hook > 0) page.Fill(end + 3, y, end + 6, y + 20);
        if (hook < 0) page.Fill(end + 3, y - 17, end + 6, y + 3);
        page.Fill(x - 24, y - 8, x - 10, y + 8);  // the 8
    }
};

TEST(ZoneScan, ZonesAboveAndBelowEachStave) {
    ZonePage p(600, {50, 300});
    p.Load();
    // The first stave lies less than two stave heights below row 0.
    EXPECT_EQ(p.Scan().ZoneAbove(0), (LTRBRect{0, 0, 800, 50}));
    EXPECT_EQ(p.Scan().ZoneBelow(0), (LTRBRect{0, 130, 800, 300}));
    EXPECT_EQ(p.Scan().ZoneAbove(1), (LTRBRect{0, 130, 800, 300}));
    EXPECT_EQ(p.Scan().ZoneBelow(1), (LTRBRect{0, 380, 800, 540}));
    // A zone reaching past the page's bottom is clipped.
    ZonePage low(420, {300});
    low.Load();
    EXPECT_EQ(low.Scan().ZoneBelow(0), (LTRBRect{0, 380, 800, 420}));
}

TEST(ZoneScan, BlobsAndGroups) {
    ZonePage p(600, {300});
    p.page.Fill(100, 200, 112, 203);  // a dash
    p.page.Fill(142, 200, 154, 203);  // gap 30: 1.5 spacings
    p.page.Fill(300, 200, 312, 203);  // alone
    p.page.Fill(400, 150, 412, 153);  // touching the zone's first row
    p.page.Fill(500, 200, 504, 211);  // 11 high: half a spacing plus one
    p.Load();
    CZoneScan& scan = p.Scan();
    scan.FindBlobs({0, 150, 800, 260}, 20);
    ASSERT_EQ(scan.blobs.size(), 3u);
    EXPECT_EQ(scan.blobs[0], (LTRBRect{100, 200, 112, 203}));
    EXPECT_EQ(scan.blobs[2].left, 300);
    scan.GroupDashes(20);
    ASSERT_EQ(scan.groups.size(), 1u);
    EXPECT_EQ(scan.groups[0].size(), 2u);
}

// A reader that places its characters.
struct PlacedAnswer : CRegionTextReader {
    std::vector<CRegionTextItem> items;
    std::string ReadRegion(const XYWHRect&) override { return {}; }
    std::vector<CRegionTextItem> ReadItems(const XYWHRect&) override { return items; }
};

TEST(ZoneScan, TheFirstItemReadingEightOrGIsTheMarkWhereItStands) {
    ZonePage p(600, {300});
    p.DrawLine(100, 220, 5, 1);
    p.Load();
    PlacedAnswer reader;
    reader.items = {{"x", "", {40, 200, 50, 230}}, {"8", "", {60, 205, 75, 232}}, {"v", "", {76, 215, 84, 232}}};
    p.Scan().Run(&reader);
    ASSERT_EQ(p.Scan().lines.size(), 1u);
    const CZoneItem& item = p.Scan().lines[0];
    EXPECT_EQ(item.rect.left, 60);
    EXPECT_EQ(item.rect.top, 205);
    EXPECT_EQ(item.rect.bottom, 232);
    reader.items = {{"x", "8", {40, 200, 50, 230}}};  // only an other reading of 8
    ZonePage q(600, {300});
    q.DrawLine(100, 220, 5, 1);
    q.Load();
    q.Scan().Run(&reader);
    EXPECT_TRUE(q.Scan().lines.empty());
}

TEST(ZoneScan, TheMarkMustReadEightOrG) {
    for (const char* text : {"8va", "g", "8", "x", ""}) {
        ZonePage p(600, {300});
        p.DrawLine(100, 220, 5, 1);
        p.Load();
        TextAnswer reader;
        reader.text = text;
        p.Scan().Run(&reader);
        const bool mark = text[0] == '8' || text[0] == 'g';
        ASSERT_EQ(p.Scan().lines.size(), mark ? 1u : 0u) << text;
        if (!mark) continue;
        const CZoneItem& item = p.Scan().lines[0];
        EXPECT_EQ(item.side, 1) << text;
        EXPECT_EQ(item.stave, 0);
        EXPECT_LE(item.rect.left, 80);
        EXPECT_TRUE(p.loc->HitsScannedZone({150, 215, 160, 225}));
    }
    // Without a reader nothing is read.
    ZonePage q(600, {300});
    q.DrawLine(100, 220, 5, 1);
    q.Load();
    q.Scan().Run(nullptr);
    EXPECT_TRUE(q.Scan().lines.empty());
}

TEST(ZoneScan, ARowOfLedgerLinesIsNoOctaveLine) {
    // Dashes 12 x 3 from row 220 (spacing 20) with heads 12 high the gap straight above
    // (side -1) or below (1) them: under every dash, or all but the last two.
    struct Case {
        const char* name;
        int gap, side;
        bool everyDash;
        size_t lines;
    };
    const Case cases[] = {
        {"heads a spacing above", 20, -1, true, 0},    {"heads a pixel further above", 21, -1, true, 1},
        {"heads a spacing below", 20, 1, true, 0},     {"heads a pixel further below", 21, 1, true, 1},
        {"two dashes clear of heads", 20, -1, false, 1},
    };
    for (const Case& c : cases) {
        ZonePage p(600, {300});
        p.DrawLine(100, 220, 5, 1);
        for (int i = 0; i < (c.everyDash ? 5 : 3); ++i) {
            const int x = 100 + 30 * i, top = c.side < 0 ? 220 - c.gap - 12 : 223 + c.gap;
            p.page.Fill(x, top, x + 12, top + 12);
        }
        p.Load();
        TextAnswer reader;
        reader.text = "8va";
        p.Scan().Run(&reader);
        EXPECT_EQ(p.Scan().lines.size(), c.lines) << c.name;
    }
}

TEST(ZoneScan, BelowTheStaveTheHookPointsUp) {
    ZonePage p(600, {100});
    p.DrawLine(100, 240, 5, -1);
    p.Load();
    TextAnswer reader;
    reader.text = "8vb";
    p.Scan().Run(&reader);
    ASSERT_EQ(p.Scan().lines.size(), 1u);
    EXPECT_EQ(p.Scan().lines[0].side, -1);
}

TEST(ZoneScan, OfTwoIntersectingItemsTheOneNearerItsStaveStays) {
    ZonePage p(700, {100, 350});
    p.Load();
    CZoneScan& scan = p.Scan();
    // Between the staves: 10 pixels below the first stave's bottom (middle 140)
    // and 80 above the second's top (middle 390).
    scan.lines.push_back({{}, {100, 190, 300, 205}, 0, 0});
    scan.lines.push_back({{}, {150, 195, 320, 215}, 1, 0});
    // Side 1 (above) but reaching below its stave's top line: removed.
    scan.lines.push_back({{}, {500, 330, 600, 360}, 1, 1});
    scan.FilterItems();
    ASSERT_EQ(scan.lines.size(), 1u);
    EXPECT_EQ(scan.lines[0].stave, 0);
}

}  // namespace
