// The stroke scanner on drawn staves (spacing 20, lines' thickness total 15)
// and on stroke lists filled directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StrokeScanner.h"

namespace {

struct StrokePage : DrawnPage {
    std::vector<int16_t> profile = std::vector<int16_t>(400), widths = std::vector<int16_t>(400);
    // Above, on and below the stave of lines 100 to 180.
    ShortRect rects[3] = {{50, 40, 300, 100}, {50, 100, 300, 180}, {50, 180, 300, 240}};
    CStrokeScanner scanner{&bitmap};
    StrokePage() : DrawnPage(400, 400, 100) {}
    void Scan(int maxWidth = -1, const CStaveRecord* below = nullptr) {
        ASSERT_TRUE(Load());
        scanner.BeginStave(1);
        scanner.ScanMeasure(nullptr, &table.records[0], below, profile.data(), widths.data(), int(profile.size()),
                            rects, maxWidth);
    }
    std::vector<ShortRect> Strokes() const {
        std::vector<ShortRect> out;
        for (int i = 0; i < scanner.StrokeCount(); ++i) out.push_back(scanner.Stroke(i));
        return out;
    }
};

TEST(StrokeScanner, LengthMustExceedOneSpacing) {
    for (int rows : {20, 21}) {
        StrokePage p;
        p.Fill(100, 110, 102, 110 + rows);
        p.Scan();
        EXPECT_EQ(p.scanner.StrokeCount(), rows > 20 ? 1 : 0) << rows;
        if (rows > 20) {
            EXPECT_EQ(p.scanner.Stroke(0), (ShortRect{100, 110, 102, 131}));
        }
    }
}

TEST(StrokeScanner, WidthMustStayBelowTheMaximum) {
    EXPECT_EQ(CStrokeScanner::DefaultMaxWidth(15), 6);
    EXPECT_EQ(CStrokeScanner::DefaultMaxWidth(40), 13);
    for (int width : {5, 6}) {
        StrokePage p;
        p.Fill(100, 110, 100 + width, 160);
        p.Scan(6);
        EXPECT_EQ(p.scanner.StrokeCount(), width < 6 ? 1 : 0) << width;
    }
}

TEST(StrokeScanner, StemsThroughTheLinesOnePerColumnRightFirst) {
    StrokePage p;
    p.DrawLines();
    p.Fill(100, 110, 102, 175);  // inside the stave
    p.Fill(200, 60, 203, 150);   // from the band above into the stave: met in both, kept once
    p.Scan();
    const std::vector<ShortRect> strokes = p.Strokes();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], (ShortRect{200, 60, 203, 150}));
    EXPECT_EQ(strokes[1].left, 100);
    EXPECT_EQ(strokes[1].right, 102);
    EXPECT_EQ(strokes[1].top, 110);
    EXPECT_GE(strokes[1].bottom, 175);
    // A new stave empties the list, the same one keeps it.
    p.scanner.BeginStave(1);
    EXPECT_EQ(p.scanner.StrokeCount(), 2);
    p.scanner.BeginStave(2);
    EXPECT_EQ(p.scanner.StrokeCount(), 0);
}

TEST(StrokeScanner, StrokesNearerTheStaveBelowBelongToIt) {
    StrokePage p;
    CStaveRecord& below = AppendStave(p.table, 300, 20, 0, 400);
    for (ShortRect& r : p.rects) r = ShortRect{};
    p.Scan(-1, &below);
    EXPECT_FALSE(p.scanner.BelongsToStave({100, 250, 102, 290}));
    EXPECT_TRUE(p.scanner.BelongsToStave({100, 190, 102, 230}));
    EXPECT_TRUE(p.scanner.BelongsToStave({100, 120, 102, 160}));
}

TEST(StrokeScanner, MergeOrderCapacityAndContainment) {
    StrokePage p;
    CStrokeScanner& s = p.scanner;
    EXPECT_TRUE(s.AddStroke({10, 100, 12, 150}));
    EXPECT_TRUE(s.AddStroke({10, 120, 12, 300}));
    ASSERT_EQ(s.StrokeCount(), 1);
    EXPECT_EQ(s.Stroke(0), (ShortRect{10, 100, 12, 300}));
    // Nearly the same rows: the bounding box of both.
    s.AddStroke({30, 100, 32, 200});
    s.AddStroke({20, 100, 22, 200});
    s.AddStroke({20, 105, 23, 195});
    ASSERT_EQ(s.StrokeCount(), 3);
    EXPECT_EQ(s.Stroke(0), (ShortRect{30, 100, 32, 200}));
    EXPECT_EQ(s.Stroke(1), (ShortRect{20, 100, 23, 200}));
    EXPECT_EQ(s.Stroke(2).left, 10);
    // Neither mergeable nor apart: the one inside its neighbour goes.
    s.Reset();
    s.AddStroke({40, 100, 50, 200});
    s.AddStroke({44, 120, 46, 180});
    ASSERT_EQ(s.StrokeCount(), 2);
    s.RemoveContainedStrokes();
    ASSERT_EQ(s.StrokeCount(), 1);
    EXPECT_EQ(s.Stroke(0), (ShortRect{40, 100, 50, 200}));

    s.Reset();
    for (int i = 0; i < kMaxStrokes; ++i) ASSERT_TRUE(s.AddStroke({int16_t(3 * i), 0, int16_t(3 * i + 1), 50}));
    EXPECT_FALSE(s.AddStroke({int16_t(-10), 0, int16_t(-9), 50}));
    EXPECT_EQ(s.StrokeCount(), kMaxStrokes);
    for (int i = 1; i < kMaxStrokes; ++i) ASSERT_GT(s.Stroke(i - 1).left, s.Stroke(i).left);
}

TEST(StrokeScanner, LocatedClefsCutOrRefuseStrokes) {
    StrokePage p;
    ASSERT_TRUE(p.Load());
    CPageLocalizer localizer(&p.bitmap, &p.table, &p.info);
    localizer.clefs.AddItem(0, LTRBRect{90, 100, 130, 170}, 1);
    p.scanner.ScanMeasure(nullptr, &p.table.records[0], nullptr, p.profile.data(), p.widths.data(),
                          int(p.profile.size()), p.rects, -1);
    ShortRect inside{100, 110, 102, 160};
    EXPECT_FALSE(p.scanner.ClipByManager(&localizer.clefs, inside));
    ShortRect entering{100, 60, 102, 140};
    EXPECT_TRUE(p.scanner.ClipByManager(&localizer.clefs, entering));
    EXPECT_EQ(entering.bottom, 100);
    ShortRect beside{140, 60, 142, 140};
    EXPECT_TRUE(p.scanner.ClipByManager(&localizer.clefs, beside));
    EXPECT_EQ(beside.bottom, 140);
    // Through a drawn stem inside the clef: nothing is added.
    StrokePage q;
    q.Fill(100, 110, 102, 160);
    ASSERT_TRUE(q.Load());
    CPageLocalizer other(&q.bitmap, &q.table, &q.info);
    other.clefs.AddItem(0, LTRBRect{90, 100, 130, 170}, 1);
    q.scanner.clefs = &other.clefs;
    q.scanner.ScanMeasure(nullptr, &q.table.records[0], nullptr, q.profile.data(), q.widths.data(),
                          int(q.profile.size()), q.rects, -1);
    EXPECT_EQ(q.scanner.StrokeCount(), 0);
}

}  // namespace

TEST(StrokeScanner, AStaveLineAtTheStrokesTopDoesNotWidenIt) {
    // A 4-pixel stem whose top lies on the top line: the line's columns left
    // of it hold ink at its top row only and do not widen it past the maximum.
    StrokePage p;
    p.DrawLines();
    p.Fill(150, 100, 154, 170);
    p.Scan(6);
    ASSERT_EQ(p.scanner.StrokeCount(), 1);
    EXPECT_EQ(p.scanner.Stroke(0).left, 150);
    EXPECT_EQ(p.scanner.Stroke(0).right, 154);
}

namespace {

// A one-pixel stem left in dots that take turns between columns 100 and 101:
// nine rows in one, then nine in the other, one row shared, so that either
// column alone has gaps of seven rows and the two together none.
void DrawDottedStem(DrawnPage& p, int top, int bottom) {
    for (int y = top; y < bottom; y += 16) {
        p.Fill(100, y, 101, std::min(y + 9, bottom));
        p.Fill(101, std::min(y + 8, bottom), 102, std::min(y + 17, bottom));
    }
}

}  // namespace

TEST(StrokeScanner, ADottedStemIsOneStrokeOnTheJoinedColumns) {
    StrokePage p;
    DrawDottedStem(p, 110, 170);
    p.Scan();
    EXPECT_EQ(p.scanner.StrokeCount(), 0);
    CJoinedColumnsPage joined;
    ASSERT_TRUE(joined.Build(p.bitmap));
    EXPECT_TRUE(joined.IsOf(p.bitmap));
    CStrokeScanner scanner(&joined.Bitmap());
    scanner.BeginStave(1);
    scanner.ScanMeasure(nullptr, &p.table.records[0], nullptr, p.profile.data(), p.widths.data(),
                        int(p.profile.size()), p.rects, -1);
    ASSERT_EQ(scanner.StrokeCount(), 1);
    const ShortRect stroke = CJoinedColumnsPage::PageColumns(p.bitmap, scanner.Stroke(0));
    EXPECT_EQ(stroke, (ShortRect{100, 110, 102, 170}));
    p.bitmap.Release();
    EXPECT_FALSE(joined.IsOf(p.bitmap));
}

TEST(StrokeScanner, AJoinedStrokeKeepsTheColumnsItsInkNeeds) {
    // Column 100 and its neighbour 101 over rows 100 to 160 (60 rows): an
    // edge column goes under 15 rows of ink, or beside a column of 54.
    struct Case {
        const char* name;
        int left, right;  // rows of ink in columns 100 and 101
        int16_t wantLeft, wantRight;
    } cases[] = {
        {"dots in both columns", 30, 30, 100, 102},
        {"a quarter in the right column", 53, 15, 100, 102},
        {"under a quarter in the right column", 53, 14, 100, 101},
        {"a quarter in the left column", 15, 53, 100, 102},
        {"under a quarter in the left column", 14, 53, 101, 102},
        {"a solid left column beside ragged ink", 54, 30, 100, 101},
        {"a solid right column beside ragged ink", 30, 54, 101, 102},
        {"both columns sparse: one stays", 10, 10, 101, 102},
    };
    for (const Case& c : cases) {
        StrokePage p;
        p.Fill(100, 100, 101, 100 + c.left);
        p.Fill(101, 160 - c.right, 102, 160);
        ASSERT_TRUE(p.Load());
        const ShortRect got = CJoinedColumnsPage::PageColumns(p.bitmap, {100, 100, 101, 160});
        EXPECT_EQ(got, (ShortRect{c.wantLeft, 100, c.wantRight, 160})) << c.name;
    }
}

TEST(StrokeScanner, AJoinedStrokeReplacesOnlyStrokesItOutgrows) {
    // The list holds rows 100 to 150 of column 100; the gap tolerance is 6.
    struct Case {
        const char* name;
        ShortRect joined;
        std::vector<ShortRect> want;
    } cases[] = {
        {"six rows longer, one column", {100, 97, 101, 153}, {{100, 100, 101, 150}}},
        {"seven rows longer", {100, 97, 101, 154}, {{100, 97, 101, 154}}},
        {"as long, a second column", {100, 100, 102, 150}, {{100, 100, 102, 150}}},
        {"beside it, a column apart", {102, 60, 103, 150}, {{102, 60, 103, 150}, {100, 100, 101, 150}}},
    };
    for (const Case& c : cases) {
        StrokePage p;
        CStrokeScanner& s = p.scanner;
        s.gapTolerance = 6;
        s.AddStroke({100, 100, 101, 150});
        s.TakeInStrokes({c.joined});
        EXPECT_EQ(p.Strokes(), c.want) << c.name;
    }
}
