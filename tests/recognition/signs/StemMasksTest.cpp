// The rectangles that erase a stem and its heads, and the parts restored
// outside the stave (stave lines at 100, 120, 140, 160, 180; S = 20).

#include <gtest/gtest.h>

#include <vector>

#include "../StaveRecords.h"
#include "DrawnPage.h"
#include "recognition/signs/LocStem.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/WorkImageMask.h"

namespace {

struct MaskPage : DrawnPage {
    CPageLocalizer loc{&bitmap, &table, &info};
    CWorkImage image{200, 300};
    MaskPage() : DrawnPage(200, 300, 100) {
        EXPECT_TRUE(Load());
        params.staveHeight = 80;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) image.SetInk(x, y);
        loc.mask.Attach(&image, CStaveTable{}, 0);
    }
    int Ink() const {
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) n += image.IsInk(x, y);
        return n;
    }
};

TEST(StemMasks, StemAndHeadRectangles) {
    CStaveParams p;
    CStaveTable table;
    p.stave = &AppendStave(table, 100, 20, 0, 200);
    // Widened by the stem's width, at least 2; S/4 = 5 up and down.
    EXPECT_EQ(StemMaskRect({50, 60, 51, 150}, p), (LTRBRect{48, 55, 53, 155}));
    EXPECT_EQ(StemMaskRect({50, 60, 54, 150}, p), (LTRBRect{46, 55, 58, 155}));
    // A head 16 high grows by 4 each way: ending one pixel below line 140 it is cut back to it;
    // ending on it keeps its bottom; a top one pixel above line 120 comes down to it.
    EXPECT_EQ(HeadMaskRect({40, 121, 60, 137}, p).bottom, 140);
    EXPECT_EQ(HeadMaskRect({40, 120, 60, 136}, p).bottom, 140);
    EXPECT_EQ(HeadMaskRect({40, 123, 60, 139}, p).top, 120);
    EXPECT_EQ(HeadMaskRect({40, 100, 60, 116}, p).top, 100);
    EXPECT_EQ(HeadMaskRect({40, 99, 60, 115}, p).top, 95);  // S/4 above the line: kept
}

TEST(StemMasks, MaskingErasesAndRestoresOutsideTheStave) {
    MaskPage page;
    CLocStem stem(&page.loc);
    stem.stemRect = {50, 60, 53, 150};
    // Heads only, no accidental: nothing goes.
    const int all = page.Ink();
    stem.MaskRects(page.loc.mask, true, page.params);
    EXPECT_EQ(page.Ink(), all);
    stem.MaskRects(page.loc.mask, false, page.params);
    EXPECT_EQ(page.Ink(), all - 9 * 100);  // columns 47 .. 55, rows 55 .. 154
    // The saved full image comes back above the top line (rows 55 .. 99).
    CWorkImage saved(200, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x) saved.SetInk(x, y);
    EXPECT_EQ(stem.RestoreOutsideStave(page.loc.mask, saved, page.params), 1);
    EXPECT_EQ(page.Ink(), all - 9 * 55);
    // A stem wholly inside the stave restores nothing.
    stem.stemRect = {80, 110, 83, 170};
    EXPECT_EQ(stem.RestoreOutsideStave(page.loc.mask, saved, page.params), 0);
}

}  // namespace
