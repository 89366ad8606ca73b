// The key-signature manager: located keys, their bounds, emission to the
// page score and the accidentals marked in the mask.

#include <gtest/gtest.h>

#include "layout/PageFormat.h"
#include "recognition/StaveRecords.h"
#include "recognition/localisers/LocMgrKeySign.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/run/PageBitmap.h"
#include "recognition/run/PageScoreBuilder.h"
#include "recognition/run/StaveTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/KeySignature.h"

namespace {

// A page of 1000 by 400 pixels with one stave, described alike to the image info, the stave table
// and the score builder. The localizer is given the addresses of table and info, so a KeyPage has
// to outlive it; the tests declare it first.
struct KeyPage {
    CPageImageInfo info;
    CStaveTable table;
    CPageScoreBuilder builder;
    KeyPage() {
        info.width = 1000;
        info.height = 400;
        AppendStave(table, 100, 20, 50, 950);
        builder.CreatePart();
        CPageFormat format;
        format.SetSizeFromPixels(1000, 400, 300);
        builder.Start("", 0, format, 300, 400);
        builder.TakeStaveTable(table);
    }
};

TEST(KeySignManager, LocatedKeysKeepEightAccidentalsAndTheirBounds) {
    KeyPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    ShortRect rects[9];
    // Box i starts 20 pixels right of the one before and 1 lower, so the bounds show which boxes
    // were counted in.
    for (int i = 0; i < 9; ++i) rects[i] = ShortRect{int16_t(100 + 20 * i), int16_t(90 + i), int16_t(115 + 20 * i), int16_t(140 + i)};
    const auto& key = loc.keySigns.AddLocatedKey(0, 0, 9, rects);
    EXPECT_EQ(key.count, 8);
    EXPECT_EQ(key.recognised, 0);
    // The eighth box ends at 115 + 140 = 255 and 140 + 7 = 147. The ninth would have stretched the
    // bounds to 275 and 148.
    EXPECT_EQ(key.rect, (LTRBRect{100, 90, 255, 147}));
    EXPECT_EQ(loc.keySigns.AddLocatedKey(0, 1, 0, rects).rect, LTRBRect{});
    // A negative count is taken as 0, and the null array is then accepted. Keys without
    // accidentals are still records, hence three below.
    EXPECT_EQ(loc.keySigns.AddLocatedKey(0, 1, -3, nullptr).count, 0);
    EXPECT_EQ(loc.keySigns.GetCount(), 3);
    loc.ResetAll();
    EXPECT_EQ(loc.keySigns.GetCount(), 0);
}

TEST(KeySignManager, NaturalsJoinTheBoundsAndANinthIsDropped) {
    CLocMgrKeySign::TKeySignData key;
    key.Init(2, 1);
    EXPECT_TRUE(key.AddNatural({10, 20, 15, 60}));
    EXPECT_EQ(key.rect, (LTRBRect{10, 20, 15, 60}));
    EXPECT_TRUE(key.AddAccidental({30, 10, 40, 50}));
    EXPECT_EQ(key.rect, (LTRBRect{10, 10, 40, 60}));
    // With the one added above these make eight naturals; the accidental between them takes none
    // of their places.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(key.AddNatural({50, 20, 55, 60}));
    EXPECT_FALSE(key.AddNatural({500, 20, 505, 60}));
    EXPECT_EQ(key.naturalCount, 8);
    // The refused natural reached to 505, so 55 shows that it left the bounds alone.
    EXPECT_EQ(key.rect.right, 55);
}

TEST(KeySignManager, EmittedAsAKeySignatureChunk) {
    KeyPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    const ShortRect flats[3] = {{120, 95, 132, 130}, {134, 105, 146, 140}, {148, 90, 160, 125}};
    loc.keySigns.AddLocatedKey(0, 1, 3, flats);
    // Emission writes into the score held by the builder, so the key is read back from the
    // builder's part, first system, first measure.
    loc.EmitAll(page.builder, 0);
    CMeasure* measure = page.builder.GetPart()->GetSystemManager().GetSystem(0)->GetMeasure(0);
    CKeySignatureChunk* key = measure->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 3);
    EXPECT_EQ(key->GetKind(), kKeyKindFlats);
}

}  // namespace
