#include <gtest/gtest.h>

#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/StaveTable.h"

namespace {

// One stave with the given line count, lines 10 rows apart from row top,
// samples at x = 0 and x = 64; columnBackground 20 gives bands of +-2 rows.
CStaveTable OneStave(int lines, int top, int right = 64) {
    CStaveTable t;
    t.count = 1;
    CStaveRecord& r = t.records[0];
    r.columnBackground = 20;
    r.spacing = 10;
    r.sampleCount = 2;
    for (int k = 0; k < 2; ++k) {
        r.samples[k].x = k ? right : 0;
        r.samples[k].lineCount = lines;
        for (int l = 0; l < lines; ++l) r.samples[k].lineY[l] = top + 10 * l;
    }
    return t;
}

void Ink(CWorkImage& img) {
    for (auto& b : img.bits) b = 0;
}

int InkIn(const CWorkImage& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += img.IsInk(x, y);
    return n;
}

TEST(WorkImageMask, SpansTouchOnlyTheirBits) {
    CWorkImage img(40, 10);
    Ink(img);
    CWorkImageMask mask(nullptr);
    mask.Attach(&img, CStaveTable{}, 0);
    const auto before = img.bits;
    mask.EraseSpan(3, 5, 5);
    EXPECT_EQ(img.bits, before);
    mask.EraseSpan(3, 2, 5);  // columns 2..4 of byte 0
    EXPECT_EQ(img.Row(3)[0], 0x38);
    EXPECT_EQ(InkIn(img, 0, 0, 40, 10), 400 - 3);
    mask.PaintSpan(3, 0, 40);
    mask.EraseSpan(4, 6, 21);  // across bytes
    EXPECT_EQ(InkIn(img, 0, 4, 40, 5), 40 - 15);
    EXPECT_TRUE(img.IsInk(5, 4));
    EXPECT_FALSE(img.IsInk(6, 4));
    EXPECT_FALSE(img.IsInk(20, 4));
    EXPECT_TRUE(img.IsInk(21, 4));
}

TEST(WorkImageMask, LineClippingKeepsTheStaveLines) {
    CWorkImage img(64, 60);
    Ink(img);
    CWorkImageMask mask(nullptr);
    mask.Attach(&img, OneStave(1, 20), 2);  // four pieces of 16 columns
    EXPECT_EQ(mask.LineRects().size(), 4u);
    EXPECT_EQ(mask.EraseStep(), 14);
    mask.EraseRect({0, 10, 64, 30});
    EXPECT_EQ(InkIn(img, 0, 10, 64, 18), 0);
    // Row 20 lies in the bands: the pieces that begin or end inside a band are cut there.
    EXPECT_GT(InkIn(img, 0, 20, 64, 21), 0);
    mask.SetNoLineClipping(true);
    mask.EraseRect({0, 10, 64, 30});
    EXPECT_EQ(InkIn(img, 0, 10, 64, 30), 0);
    mask.RedrawStaveLines();
    EXPECT_EQ(InkIn(img, 0, 18, 64, 23), 64 * 5);
}

TEST(WorkImageMask, OwnLineCountsAndClippedBands) {
    for (int lines : {6, 4}) {
        CWorkImage img(64, 100);
        CWorkImageMask mask(nullptr);
        mask.Attach(&img, OneStave(lines, 10), 0);
        ASSERT_EQ(int(mask.LineRects().size()), lines);
        mask.RedrawStaveLines();
        for (int l = 0; l < lines; ++l) EXPECT_TRUE(img.IsInk(30, 10 + 10 * l)) << lines << " " << l;
    }
    // Bands past the image's bottom and right edges are painted only inside it.
    CWorkImage img(40, 12);
    CWorkImageMask mask(nullptr);
    mask.Attach(&img, OneStave(2, 10, 64), 0);
    mask.RedrawStaveLines();
    EXPECT_EQ(InkIn(img, 0, 8, 40, 12), 40 * 4);
    mask.EraseRect({-5, -5, 100, 100});
    mask.PaintSpan(12, 0, 40);
    mask.PaintSpan(-1, 0, 40);
}

TEST(WorkImageMask, Bands) {
    CWorkImage img(64, 64);
    Ink(img);
    CWorkImageMask mask(nullptr);
    mask.Attach(&img, CStaveTable{}, 0);
    mask.EraseBand(10, 20, 30, 50, 20, 30);
    EXPECT_EQ(InkIn(img, 10, 20, 50, 30), 0);
    EXPECT_EQ(InkIn(img, 0, 0, 64, 64), 64 * 64 - 40 * 10);
    // A slanted band: its top edge rises to the right.
    CWorkImage slant(64, 64);
    Ink(slant);
    mask.ReplaceWorkImage(&slant);
    mask.EraseBand(0, 20, 30, 40, 10, 20);
    EXPECT_FALSE(slant.IsInk(2, 25));
    EXPECT_TRUE(slant.IsInk(2, 12));
    EXPECT_FALSE(slant.IsInk(38, 12));
}

TEST(WorkImageMask, CopyRestoreAndRebuild) {
    CWorkImage img(32, 16);
    Ink(img);
    CPageImageInfo info;
    info.width = 32;
    info.height = 16;
    int16_t su = 10, tu = 1;
    CPageBitmap bitmap(&info, &su, &tu);
    CWorkImageMask mask(&bitmap);
    mask.Attach(&img, CStaveTable{}, 0);
    const auto saved = mask.CopyWorkImage();
    mask.EraseRect({0, 0, 32, 16});
    EXPECT_EQ(InkIn(img, 0, 0, 32, 16), 0);
    mask.RestoreRect({4, 4, 8, 8}, *saved);
    EXPECT_EQ(InkIn(img, 0, 0, 32, 16), 16);
    ASSERT_EQ(mask.RebuildImageRuns(), 1);
    int start = 4, end = 0;
    EXPECT_EQ(bitmap.FindRowRun(start, end, 5), 0);  // ink run in row 5
}

}  // namespace

#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

TEST(PageLocalizer, MaskingErasesStemsAndItemsAndKeepsTheStaveLines) {
    CStaveTable table = OneStave(5, 10);
    CPageImageInfo info;
    info.width = 64;
    info.height = 80;
    CWorkImage img(64, 80);
    Ink(img);
    CPageLocalizer loc(nullptr, &table, &info);
    loc.GetOrCreateStave(0)->AddStemSorted({40, 5, 41, 60});
    loc.clefs.AddItem(0, {2, 5, 10, 55}, 2);
    loc.rests.AddSymbol(0, {20, 22, 25, 28}, 4, 0);
    loc.MaskLocatedSymbols(img);
    ASSERT_NE(loc.SavedMask(), nullptr);
    EXPECT_EQ(InkIn(*loc.SavedMask(), 0, 0, 64, 80), 64 * 80);
    EXPECT_EQ(InkIn(img, 40, 5, 41, 8), 0);    // the stem above the stave line band (right edges exclusive)
    EXPECT_EQ(InkIn(img, 2, 13, 10, 18), 0);   // the clef between two lines
    EXPECT_EQ(InkIn(img, 20, 23, 25, 28), 0);  // the rest
    for (int line = 0; line < 5; ++line) EXPECT_EQ(InkIn(img, 0, 10 + 10 * line, 64, 11 + 10 * line), 64) << line;
    EXPECT_TRUE(img.IsInk(30, 35));
    loc.ResetAll();
    EXPECT_EQ(loc.SavedMask(), nullptr);
}

// One stave (lines at rows 100..140) over an inked page whose runs the
// masking encodes again; heads as the stem search leaves them.
struct MaskedPage {
    CStaveTable table = OneStave(5, 100, 200);
    CPageImageInfo info;
    int16_t spacingUnit = 10, thicknessUnit = 1;
    CPageBitmap bitmap{&info, &spacingUnit, &thicknessUnit};
    CWorkImage img{200, 220};
    CPageLocalizer loc{&bitmap, &table, &info};

    MaskedPage() {
        info.width = 200;
        info.height = 220;
        Ink(img);
        loc.GetOrCreateStave(0)->params.staveHeight = 40;
    }
    static CLocNoteHead Head(int step, const LTRBRect& rect, int side) {
        CLocNoteHead h;
        h.taken = 1;
        h.step = step;
        h.side = side;
        h.filled = 1;
        h.rect = rect;
        return h;
    }
    // Stems go in right to left, as the stave's table keeps them.
    CLocStem& Add(const LTRBRect& stem, std::initializer_list<CLocNoteHead> heads, int down) {
        CLocStem s(&loc);
        s.stemRect = s.extent = stem;
        s.down = down;
        for (const CLocNoteHead& h : heads) s.heads[size_t(s.headCount++)] = h;
        s.UpdateHeadBoxes();
        s.SortHeads();
        CStaveLocalizer& stave = *loc.GetOrCreateStave(0);
        return stave.InsertStem(stave.StemCount(), s);
    }
    // The times the page's runs are built by the masking.
    int Encodings() {
        const uint64_t before = bitmap.Generation();
        loc.MaskLocatedSymbols(img);
        return int(bitmap.Generation() - before);
    }
};

TEST(PageLocalizer, MaskingEndsAfterTheRecountWhenNoStemHoldsAHead) {
    // Stems without heads: the recount finds none and the pass ends. With a
    // head and its sign the second masking runs, erases nothing the first
    // did not and paints the same lines back, so the runs are built once.
    struct Case {
        const char* what;
        bool head;
        int heads;
    };
    const Case cases[] = {{"stems without heads", false, 0}, {"a head with a sign", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaskedPage page;
        page.Add({150, 60, 153, 130}, {}, 0);
        CLocNoteHead head = MaskedPage::Head(131, {40, 100, 60, 118}, 1);
        head.accidentalKind = 128;
        head.accidentalRect = {20, 92, 32, 126};
        head.accidentalScore = 5;
        if (c.head)
            page.Add({60, 90, 63, 170}, {head}, 1);
        else
            page.Add({60, 90, 63, 170}, {}, 1);
        EXPECT_EQ(page.Encodings(), 1);
        EXPECT_EQ(page.loc.RecountNoteHeads(), c.heads);
        for (int line = 0; line < 5; ++line) EXPECT_TRUE(page.img.IsInk(25, 100 + 10 * line)) << line;
        EXPECT_EQ(InkIn(page.img, 20, 103, 32, 108), c.head ? 0 : 12 * 5);
        EXPECT_EQ(InkIn(page.img, 150, 60, 153, 90), 0);
    }
}

TEST(PageLocalizer, MaskingLetsStemsThatMeetSettleTheirSharedHeads) {
    // Two voices a second apart at one column: the flat before both, found by
    // the upper head, stands at the lower head's step and goes to it. Moved
    // half a head on, the lower voice's box no longer meets the upper's and
    // the pass leaves both alone.
    struct Case {
        const char* what;
        int shift;
        bool moves;
    };
    const Case cases[] = {{"boxes meet", 0, true}, {"boxes apart", 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaskedPage page;
        CLocNoteHead upper = MaskedPage::Head(131, {100, 100, 124, 118}, 0);
        upper.accidentalKind = 32;
        upper.accidentalRect = {80, 82, 94, 127};
        page.Add({128 + c.shift, 118, 131 + c.shift, 200},
                 {MaskedPage::Head(130, {128 + c.shift, 109, 152 + c.shift, 127}, 1)}, 1);
        page.Add({124, 30, 129, 110}, {upper}, 0);
        EXPECT_EQ(page.Encodings(), 1);
        CStaveLocalizer& stave = *page.loc.GetStaveAt(0);
        ASSERT_EQ(stave.StemCount(), 2);
        const CLocStem& down = stave.GetStem(0);
        const CLocStem& up = stave.GetStem(1);
        ASSERT_EQ(down.headCount, 1);
        ASSERT_EQ(up.headCount, 1);
        EXPECT_EQ(down.heads[0].accidentalKind, c.moves ? 32 : -1);
        EXPECT_EQ(up.heads[0].accidentalKind, c.moves ? -1 : 32);
    }
}

}  // namespace
