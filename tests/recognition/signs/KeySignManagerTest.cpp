// The key-signature manager: located keys, their bounds, emission to the
// page score and the accidentals marked in the mask.

#include <gtest/gtest.h>

#include "recognition/StaveRecords.h"
#include "recognition/signs/LocMgrKeySign.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/KeySignature.h"

namespace key_sign_manager_test {

namespace {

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
    for (int i = 0; i < 9; ++i) rects[i] = ShortRect{int16_t(100 + 20 * i), int16_t(90 + i), int16_t(115 + 20 * i), int16_t(140 + i)};
    const auto& key = loc.keySigns.AddLocatedKey(0, 0, 9, rects);
    EXPECT_EQ(key.count, 8);
    EXPECT_EQ(key.recognised, 0);
    EXPECT_EQ(key.rect, (LTRBRect{100, 90, 255, 147}));
    EXPECT_EQ(loc.keySigns.AddLocatedKey(0, 1, 0, rects).rect, LTRBRect{});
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
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(key.AddNatural({50, 20, 55, 60}));
    EXPECT_FALSE(key.AddNatural({500, 20, 505, 60}));
    EXPECT_EQ(key.naturalCount, 8);
    EXPECT_EQ(key.rect.right, 55);
}

TEST(KeySignManager, EmittedAsAKeySignatureChunk) {
    KeyPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    const ShortRect flats[3] = {{120, 95, 132, 130}, {134, 105, 146, 140}, {148, 90, 160, 125}};
    loc.keySigns.AddLocatedKey(0, 1, 3, flats);
    loc.EmitAll(page.builder, 0);
    CMeasure* measure = page.builder.GetPart()->GetSystemManager().GetSystem(0)->GetMeasure(0);
    CKeySignatureChunk* key = measure->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 3);
    EXPECT_EQ(key->GetKind(), kKeyKindFlats);
}

using Result = CLocMgrKeySign::TSignatureResult;

Result MakeResult(int stave, int type, int x, int width, int count) {
    Result r;
    r.stave = stave;
    r.type = type;
    r.count = count;
    for (int i = 0; i < count; ++i) r.rects[size_t(i)] = XYWHRect{x + i * width / count, 100, width / count, 40};
    return r;
}

TEST(KeySignManager, DuplicateResultsKeepTheLongerRowThenTheLeftOne) {
    // Three flats 100..160 against two sharps 40 wide: the overlap per mille of the narrower.
    struct Case {
        int sharpsX;
        size_t flatsLeft, sharpsLeft;
    };
    for (Case c : {Case{152, 1, 0}, Case{154, 1, 0}, Case{155, 1, 1}, Case{90, 1, 0}}) {
        CLocMgrKeySign::ResultGroups groups;
        groups[0].push_back(MakeResult(0, 0, c.sharpsX, 40, 2));
        groups[3].push_back(MakeResult(0, 1, 100, 60, 3));
        groups[3].push_back(MakeResult(1, 1, c.sharpsX, 40, 2));  // another stave: never a conflict
        CLocMgrKeySign::RemoveDuplicateResults(groups);
        EXPECT_EQ(groups[3].size(), c.flatsLeft + 1) << c.sharpsX;
        EXPECT_EQ(groups[0].size(), c.sharpsLeft) << c.sharpsX;
    }
    // Equal counts: the one further left stays, whichever group it is in.
    CLocMgrKeySign::ResultGroups groups;
    groups[0].push_back(MakeResult(0, 0, 120, 40, 2));
    groups[5].push_back(MakeResult(0, 0, 110, 40, 2));
    CLocMgrKeySign::RemoveDuplicateResults(groups);
    ASSERT_EQ(groups[5].size(), 1u);
    EXPECT_TRUE(groups[0].empty());
}

TEST(KeySignManager, NaturalsJoinAKeyUpToThreeSpacesAway) {
    for (int gap : {60, 61}) {
        KeyPage page;
        CPageLocalizer loc(nullptr, &page.table, &page.info);
        const ShortRect sharps[2] = {{300, 90, 312, 130}, {315, 100, 327, 140}};
        loc.keySigns.AddLocatedKey(0, 0, 2, sharps);
        // Two naturals whose box ends gap pixels left of the key.
        Result naturals = MakeResult(0, 2, 300 - gap - 29, 30, 2);
        EXPECT_TRUE(loc.keySigns.AddRecognisedNaturals(naturals));
        // Naturals inside the key are refused.
        EXPECT_FALSE(loc.keySigns.AddRecognisedNaturals(MakeResult(0, 3, 302, 20, 1)));
        if (gap == 60) {
            ASSERT_EQ(loc.keySigns.GetCount(), 1);
            EXPECT_EQ(loc.keySigns.GetKey(0).naturalCount, 2);
            EXPECT_EQ(loc.keySigns.GetKey(0).rect.left, 300 - gap - 29);
        } else {
            ASSERT_EQ(loc.keySigns.GetCount(), 2);
            const auto& cancel = loc.keySigns.GetKey(1);
            EXPECT_EQ(cancel.count, 0);
            EXPECT_EQ(cancel.naturalCount, 2);
            EXPECT_EQ(cancel.flats, 1);
            loc.keySigns.RemoveItem(0);
            loc.keySigns.EmitAll(page.builder, 0);
            CKeySignatureChunk* key =
                page.builder.GetPart()->GetSystemManager().GetSystem(0)->GetMeasure(0)->GetKeySignature();
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->GetCount(), 0);
            EXPECT_EQ(key->GetKind(), kKeyKindFlats);
        }
    }
}

TEST(KeySignManager, RecognisedKeysAgainstHeldOnes) {
    KeyPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    const ShortRect four[4] = {{100, 90, 110, 130}, {112, 90, 122, 130}, {124, 90, 134, 130}, {150, 90, 160, 130}};
    loc.keySigns.AddLocatedKey(0, 1, 4, four);
    const XYWHRect three[3] = {{100, 90, 10, 40}, {112, 90, 10, 40}, {124, 90, 10, 40}};
    // The held fourth flat stands apart (gap 16 > 2 x 2): the three are kept, the four removed.
    EXPECT_TRUE(loc.keySigns.AddRecognisedKey(0, 1, 3, three));
    ASSERT_EQ(loc.keySigns.GetCount(), 1);
    EXPECT_EQ(loc.keySigns.GetKey(0).count, 3);
    // The same key again is explained by the held one; sharps replace it.
    EXPECT_FALSE(loc.keySigns.AddRecognisedKey(0, 1, 3, three));
    EXPECT_TRUE(loc.keySigns.AddRecognisedKey(0, 0, 2, three));
    ASSERT_EQ(loc.keySigns.GetCount(), 1);
    EXPECT_EQ(loc.keySigns.GetKey(0).flats, 0);
    CLocMgrKeySign::TKeySignData added, held;
    added.Init(0, 1);
    held.Init(0, 1);
    for (const ShortRect& r : four) held.AddAccidental({r.left, r.top, r.right, r.bottom});
    for (int i = 0; i < 2; ++i) added.AddAccidental(held.accidentals[size_t(i)]);
    EXPECT_FALSE(CLocMgrKeySign::HasDetachedTail(added, held));  // fewer than 3
    added.AddAccidental(held.accidentals[2]);
    EXPECT_TRUE(CLocMgrKeySign::HasDetachedTail(added, held));
    held.accidentals[3].left = 138;  // gap 4 = 2 x 2: not apart
    EXPECT_FALSE(CLocMgrKeySign::HasDetachedTail(added, held));
}

TEST(KeySignManager, ARecognisedKeysLastSignInATimeSignatureIsDropped) {
    // Seven flats 12 pixels apart; a time signature located over some of them.
    // Over the last only, that sign is a digit; over more, the time signature
    // was read from the signs and the key stands whole.
    struct Case {
        int firstCovered, covered;
        int count;
    };
    for (Case c : {Case{6, 1, 6}, Case{4, 3, 7}, Case{0, 0, 7}}) {
        KeyPage page;
        CPageLocalizer loc(nullptr, &page.table, &page.info);
        XYWHRect seven[7];
        for (int i = 0; i < 7; ++i) seven[i] = XYWHRect{100 + 12 * i, 90, 10, 40};
        if (c.covered > 0) {
            const int left = 100 + 12 * c.firstCovered;
            loc.timeSigns.AddComponent(true, 0, LTRBRect{left, 100, left + 12 * c.covered - 2, 180}, 3, 8);
        }
        ASSERT_TRUE(loc.keySigns.AddRecognisedKey(0, 1, 7, seven)) << c.firstCovered;
        EXPECT_EQ(loc.keySigns.GetKey(0).count, c.count) << c.firstCovered;
    }
    // A lone sign in the time signature makes no key.
    KeyPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    loc.timeSigns.AddComponent(true, 0, LTRBRect{100, 100, 110, 180}, 3, 8);
    const XYWHRect one[1] = {{100, 90, 10, 40}};
    EXPECT_FALSE(loc.keySigns.AddRecognisedKey(0, 1, 1, one));
    EXPECT_EQ(loc.keySigns.GetCount(), 0);
}

TEST(KeySignManager, SmallRecognisedKeysBesideAFlagAreDroppedTheHeldRectangleStays) {
    KeyPage page;
    CPageLocalizer loc(nullptr, &page.table, &page.info);
    const XYWHRect two[2] = {{100, 90, 10, 40}, {112, 90, 10, 40}};
    const ShortRect located[2] = {{100, 150, 110, 190}, {112, 150, 122, 190}};
    loc.keySigns.AddRecognisedKey(0, 0, 2, two);
    loc.keySigns.AddLocatedKey(0, 0, 2, located);
    CStaveLocalizer* stave = loc.GetOrCreateStave(0);
    // Flags 19 and 20 pixels right of the keys' right edge (122), spacing 20.
    for (int x : {400, 141, 142}) {
        const int m = stave->AddStemSorted({x, 80, x + 2, 200});
        stave->GetStem(m).flagRect = LTRBRect{x, 80, x + 12, 200};
    }
    ASSERT_EQ(stave->StemCount(), 3);
    const LTRBRect before = loc.keySigns.GetKey(1).rect;
    loc.keySigns.DropKeysOnStems();
    ASSERT_EQ(loc.keySigns.GetCount(), 1);
    EXPECT_EQ(loc.keySigns.GetKey(0).recognised, 0);
    EXPECT_EQ(loc.keySigns.GetKey(0).rect, before);
    // Stems under accidentals leave the stave.
    stave->AddStemSorted({104, 95, 106, 185});
    loc.keySigns.MarkAccidentals();
    EXPECT_EQ(stave->StemCount(), 3);
}

TEST(KeySignManager, SmallRecognisedKeysJustLeftOfAChordsHeadsAreDropped) {
    // A chord's natural and sharp read as a two-sharp key: heads within a
    // line spacing (20) right of the key, level with its signs (within half
    // a spacing of their middle, 110, or as flats of their note two spacings
    // under their top, 130), drop it; farther heads, heads off the signs'
    // level, or a stem there without heads, leave it.
    struct Case {
        int headLeft;
        bool withHead;
        int headTop;
        int flats;
        int keysLeft;
    };
    for (const Case& c : {Case{141, true, 100, 0, 0}, Case{142, true, 100, 0, 1}, Case{126, false, 100, 0, 1},
                          Case{141, true, 93, 0, 0}, Case{141, true, 92, 0, 1}, Case{141, true, 113, 0, 0},
                          Case{141, true, 114, 0, 1}, Case{141, true, 123, 1, 0}, Case{141, true, 100, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.headLeft << " " << c.headTop << " " << c.flats);
        KeyPage page;
        CPageLocalizer loc(nullptr, &page.table, &page.info);
        const XYWHRect two[2] = {{100, 90, 10, 40}, {112, 90, 10, 40}};
        loc.keySigns.AddRecognisedKey(0, c.flats, 2, two);
        CStaveLocalizer* stave = loc.GetOrCreateStave(0);
        const int m = stave->AddStemSorted({c.headLeft + 18, 60, c.headLeft + 20, 125});
        CLocStem& stem = stave->GetStem(m);
        const LTRBRect head{c.headLeft, c.headTop, c.headLeft + 20, c.headTop + 15};
        if (c.withHead) stem.AddNote(2, head);
        else stem.headsBox = head;
        loc.keySigns.DropKeysOnStems();
        EXPECT_EQ(loc.keySigns.GetCount(), c.keysLeft);
    }
}

TEST(KeySignManager, AOneFlatKeyAfterABarlineLevelWithTheNextHeadIsThatNotesOwn) {
    // A flat located after a barline (its box centred on its note, 110) with
    // a head level with it just right: the note's accidental, no key; at a
    // line's start, or off the head's level, the key stays.
    struct Case {
        bool afterBarline;
        int headTop;
        int keysLeft;
    };
    for (const Case& c : {Case{true, 103, 0}, Case{false, 103, 1}, Case{true, 114, 1}}) {
        SCOPED_TRACE(testing::Message() << c.afterBarline << " " << c.headTop);
        KeyPage page;
        CPageLocalizer loc(nullptr, &page.table, &page.info);
        const ShortRect flat[1] = {{100, 90, 112, 130}};
        loc.keySigns.AddLocatedKey(0, 1, 1, flat).afterBarline = c.afterBarline;
        CStaveLocalizer* stave = loc.GetOrCreateStave(0);
        const int m = stave->AddStemSorted({138, 60, 140, 125});
        stave->GetStem(m).AddNote(2, LTRBRect{120, c.headTop, 140, c.headTop + 15});
        loc.keySigns.DropKeysOnStems();
        EXPECT_EQ(loc.keySigns.GetCount(), c.keysLeft);
    }
}

}  // namespace

}  // namespace key_sign_manager_test
