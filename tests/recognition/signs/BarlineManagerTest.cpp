#include <gtest/gtest.h>

#include "recognition/StaveRecords.h"
#include "recognition/signs/DrawnPage.h"
#include "recognition/signs/LocMgrBarline.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Rest.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Two staves joined in one system (rows 100..180 and 300..380), then a
// stave of its own (500..580); lines 20 apart, from x 50 to 950.
struct SystemsPage {
    CPageImageInfo info;
    CStaveTable table;
    SystemsPage() {
        info.width = 1000;
        info.height = 700;
        for (int top : {100, 300, 500}) AppendStave(table, top, 20, 50, 950);
        table.records[0].systemLinks = LINK_NEXT;
        table.records[1].systemLinks = LINK_PREVIOUS;
    }
};

// The builder over the page's staves: one system of two staves, then one of one.
struct BuiltPage : SystemsPage {
    CPageScoreBuilder builder;
    BuiltPage() {
        builder.CreatePart();
        CPageFormat format;
        format.SetSizeFromPixels(1000, 700, 300);
        builder.Start("", 0, format, 300, 700);
        builder.TakeStaveTable(table);
    }
    CSystemManager& Manager() { return builder.GetPart()->GetSystemManager(); }
};

TEST(BarlineManager, FittedBarlinesSplitTheirSystemOccupiedAreasNever) {
    BuiltPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    // An occupied area, a fitted double barline of the first system and a final one of the second.
    loc.barlines.AddBarline(0, {300, 100, 303, 380}, true, 1);
    loc.barlines.AddBarline(0, {600, 100, 603, 380}, false, CBarlineChunk::kDouble, 550);
    loc.barlines.AddBarline(2, {940, 500, 950, 580}, false, CBarlineChunk::kFinal, 890);
    EXPECT_EQ(loc.barlines.EmitAll(page.builder, 0), 0);
    CSystemManager& m = page.Manager();
    ASSERT_EQ(m.GetSystemCount(), 3);
    EXPECT_EQ(m.GetSystem(0)->GetEndBarline()->GetKind(), CBarlineChunk::kDouble);
    EXPECT_EQ(m.GetSystem(0)->GetWidth(), 550 * 9144 / 300);
    EXPECT_EQ(m.GetSystem(1)->GetEndBarline()->GetKind(), CBarlineChunk::kSingle);
    EXPECT_EQ(m.GetSystem(2)->GetEndBarline()->GetKind(), CBarlineChunk::kFinal);
}

TEST(PageLocalizer, EmissionSplitsTheBarsBeforePlacingSymbolsInThem) {
    BuiltPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    loc.rests.AddSymbol(0, {700, 130, 710, 150}, 4, 0);
    loc.clefs.AddItem(1, {55, 290, 75, 390}, 2);
    loc.barlines.AddBarline(0, {600, 100, 603, 380}, false, CBarlineChunk::kSingle, 550);
    loc.EmitAll(page.builder, 0);
    CSystemManager& m = page.Manager();
    ASSERT_EQ(m.GetSystemCount(), 3);
    EXPECT_EQ(m.GetSystem(0)->GetMeasure(0)->CountVerticalEvents(), 0);
    EXPECT_EQ(m.GetSystem(1)->GetMeasure(0)->CountVerticalEvents(), 1);
    ASSERT_NE(m.GetSystem(0)->GetMeasure(1)->GetStartClef(), nullptr);
    EXPECT_EQ(m.GetSystem(0)->GetMeasure(1)->GetStartClef()->GetKind(), 2);
}

TEST(ClefManager, TrebleLikeClefsAreMaskedTaller) {
    SystemsPage page;
    CWorkImage img(1000, 700);
    for (auto& b : img.bits) b = 0;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    loc.mask.Attach(&img, CStaveTable{}, 0);
    loc.clefs.AddItem(0, {100, 120, 110, 180}, 0x01);  // grown by 10 rows at both ends
    loc.clefs.AddItem(0, {200, 120, 210, 180}, 0x81);  // negative as a signed byte: as it is
    loc.clefs.AddItem(0, {300, 120, 310, 180}, 0x02);
    loc.clefs.MarkInMask(loc.mask);
    EXPECT_FALSE(img.IsInk(105, 111));
    EXPECT_TRUE(img.IsInk(105, 109));
    EXPECT_FALSE(img.IsInk(105, 189));
    for (int x : {205, 305}) {
        EXPECT_TRUE(img.IsInk(x, 115)) << x;
        EXPECT_FALSE(img.IsInk(x, 125)) << x;
    }
}

TEST(BarlineManager, RecordsSortedAndPageRectsMarked) {
    SystemsPage page;
    CWorkImage img(1000, 700);
    for (auto& b : img.bits) b = 0;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    loc.mask.Attach(&img, CStaveTable{}, 0);
    CLocMgrBarline& m = loc.barlines;
    m.AddBarline(1, {400, 300, 403, 381}, false, 3, 350);  // fitted: builder x relative to the item
    m.AddBarline(0, {200, 100, 203, 181}, true, 1);
    m.AddBarline(0, {200, 100, 202, 181}, false, 1);
    EXPECT_EQ(m.GetItem(0).rect.right, 202);  // later added goes first among equal left edges
    EXPECT_EQ(m.GetItem(2).stave, 1);
    EXPECT_EQ(static_cast<CLocMgrBarline::BarlineData&>(m.GetItem(2)).builderX, 350);
    EXPECT_EQ(static_cast<CLocMgrBarline::BarlineData&>(m.GetItem(1)).occupiedOnly, 1);
    // The mask and the overlap test read the page rectangle.
    m.MarkInMask(loc.mask);
    EXPECT_FALSE(img.IsInk(401, 340));
    EXPECT_FALSE(img.IsInk(202, 150));
    EXPECT_TRUE(img.IsInk(351, 340));
    EXPECT_EQ(m.MaxOverlap({400, 300, 410, 310}), 30);
    m.Clear();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.MaxOverlap({400, 300, 410, 310}), 0);
}

TEST(BarlineManager, StemPiecesGroupedAndCheckedBySystem) {
    SystemsPage page;
    // A piece over stave 0 at x 600..602 and one over stave 1, one column
    // wide, 2 or 3 px left of it: joined, the group crosses the whole system.
    for (auto [x, groups] : {std::pair{598, 1u}, std::pair{597, 0u}}) {
        CPageLocalizer loc(nullptr, &page.table, &page.info);
        CLocMgrBarline& m = loc.barlines;
        m.AddStemLine({600, 100, 3, 81});
        m.AddStemLine({x, 300, 1, 81});
        m.Prepare();
        ASSERT_EQ(m.LineGroups().size(), groups) << x;
        if (groups) {
            const auto& g = m.LineGroups()[0];
            EXPECT_EQ(g.firstStave, 0);
            EXPECT_EQ(g.count, 1);
            EXPECT_EQ(g.rects[0].x, 598);
            EXPECT_EQ(g.rects[0].width, 5);
            EXPECT_EQ(g.rects[0].y, 100);
            EXPECT_EQ(g.rects[0].height, 381 - 100);
        }
    }
    // A group over a stave of its own, and one over only part of a system.
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    CLocMgrBarline& m = loc.barlines;
    m.AddStemLine({800, 500, 3, 81});
    m.AddStemLine({700, 100, 3, 81});
    m.Prepare();
    ASSERT_EQ(m.LineGroups().size(), 1u);
    EXPECT_EQ(m.LineGroups()[0].firstStave, 2);
}

// Stems without heads leave their staves; those clear of every note head
// and accidental of the page become stem pieces of the barline manager.
TEST(BarlineManager, HeadlessStemsClearOfHeadsBecomeStemPieces) {
    SystemsPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    for (int n = 0; n < 3; ++n) loc.GetOrCreateStave(n);
    CStaveLocalizer& upper = *loc.GetStaveAt(0);
    CStaveLocalizer& lower = *loc.GetStaveAt(1);
    // A barline broken between the staves, and two strokes down over the lower stave's note.
    for (int x : {600, 401, 385}) upper.AddStemSorted({x, 100, x + 3, x == 600 ? 181 : 381});
    lower.AddStemSorted({600, 300, 603, 381});
    CLocStem& note = lower.GetStem(lower.AddStemSorted({420, 300, 422, 360}));
    CLocNoteHead head;
    head.taken = 1;
    head.rect = {402, 350, 420, 366};
    head.accidentalKind = 1;
    head.accidentalRect = {380, 340, 392, 370};
    note.AppendHeadRecord(head, true);
    loc.RemoveHeadlessStems();
    EXPECT_EQ(upper.StemCount(), 0);
    ASSERT_EQ(lower.StemCount(), 1);
    EXPECT_EQ(lower.GetStem(0).stemRect.left, 420);
    loc.barlines.Prepare();
    ASSERT_EQ(loc.barlines.LineGroups().size(), 1u);
    EXPECT_EQ(loc.barlines.LineGroups()[0].bounds.x, 600);
    EXPECT_EQ(loc.barlines.LineGroups()[0].firstStave, 0);
}

TEST(BarlineManager, AStrokeEndingInAHookBesideItIsNoBarline) {
    // A headless stroke (x 300 .. 303) from the first space's middle to the
    // bottom line of the stave at 100 .. 180; above it, in the free rows
    // 105 .. 109, the line goes on alone, crossed by a slur (ink to both
    // sides), or ends in a rest's hook: ink beside it on one side.
    struct Case {
        int left, right;  // the ink over rows 105 .. 109 beside the line
        bool barline;
    };
    for (const Case c : {Case{300, 304, true}, Case{280, 324, true}, Case{290, 304, false}, Case{300, 314, false},
                         Case{300, 309, true}}) {
        SCOPED_TRACE(c.left * 1000 + c.right);
        DrawnPage drawn(600, 260, 100);
        drawn.DrawLines();
        drawn.Fill(300, 100, 304, 182);
        drawn.Fill(c.left, 105, c.right, 110);
        CPageRecognizer rec;
        const auto loc = LocalizeDrawnPage(rec, drawn, 100);
        loc->barlines.AddStemLine({300, 110, 4, 72});
        loc->barlines.Prepare();
        EXPECT_EQ(loc->barlines.LineGroups().size(), c.barline ? 1u : 0u);
    }
}

TEST(BarlineManager, EachArpeggioLineRemovesAtMostOneGroup) {
    SystemsPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    CLocMgrBarline& m = loc.barlines;
    for (int x : {300, 310, 700}) m.AddStemLine({x, 100, 3, 281});
    m.Prepare();
    ASSERT_EQ(m.LineGroups().size(), 3u);
    // One line over both close groups takes the first; one beside every group takes none.
    EXPECT_EQ(m.RemoveOverlapping({ShortRect{300, 150, 312, 160}, ShortRect{500, 100, 510, 380}}), 1);
    ASSERT_EQ(m.LineGroups().size(), 2u);
    EXPECT_EQ(m.LineGroups()[0].bounds.x, 310);
    // Touching the last column counts; one column short does not.
    EXPECT_EQ(m.RemoveOverlapping({ShortRect{690, 100, 699, 380}}), 0);
    EXPECT_EQ(m.RemoveOverlapping({ShortRect{690, 100, 700, 380}}), 1);
    EXPECT_EQ(m.LineGroups().size(), 1u);
}

TEST(PageLocalizer, FindStavesForRect) {
    SystemsPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    std::vector<int> found;
    EXPECT_EQ(loc.FindStavesForRect({100, 150, 5, 300}, found), 2);
    EXPECT_EQ(found, (std::vector<int>{0, 1}));
    EXPECT_EQ(loc.FindStavesForRect({100, 181, 5, 119}, found), 0);  // between the staves
    EXPECT_EQ(loc.FindStavesForRect({960, 100, 5, 50}, found), 0);    // right of the staves
}

}  // namespace
