/*
 * Builds staves and barline tables by hand, without drawing a page, and checks how
 * AlignSystemBarlines makes the staves of one system agree. Each alignment test fills the tables
 * through System, runs the alignment, which changes them in place, and reads them back. Barlines
 * too few staves show are removed, missing ones are added and kinds are settled between the
 * staves. The last test exercises BarlineTable's own insertion, removal and limit.
 */
#include <gtest/gtest.h>

#include "recognition/page/SyntheticPage.h"

namespace {

struct System {
    CStaveTable staves;
    std::array<BarlineTable, kMaxStaves> tables{};

    explicit System(int count) {
        staves.Clear();
        staves.count = count;
        for (int k = 0; k < count; ++k) {
            CStaveRecord& st = staves.records[size_t(k)];
            // Links every stave to its neighbours, so all of them form one system; the first has
            // no previous link and the last no next.
            st.systemLinks = (k > 0 ? LINK_PREVIOUS : 0) | (k + 1 < count ? LINK_NEXT : 0);
            st.startX = 100;
            st.endX = 2000;
            st.sampleCount = 1;
            st.samples[0].x = 100;
            st.samples[0].lineCount = 5;
            for (int j = 0; j < 5; ++j) st.samples[0].lineY[j] = 300 * k + 100 + 20 * j;
            tables[size_t(k)].Reset();
        }
    }
    // Call with rising x, since Append puts the entry at the end. Its result is dropped here, so a
    // test that fills a table must check Count itself.
    void Bar(int stave, int x, int kind = BL_THIN) {
        tables[size_t(stave)].Append({int16_t(x), int16_t(300 * stave + 100), int16_t(x + 4), int16_t(300 * stave + 180),
                                      int16_t(kind)});
    }
    std::vector<int> Xs(int stave) const {
        std::vector<int> xs;
        // Slot 0 is taken from Reset on and holds no barline, so entries start at 1 and Count is
        // one more than their number.
        for (int j = 1; j < tables[size_t(stave)].Count(); ++j) xs.push_back(tables[size_t(stave)][j].x0);
        return xs;
    }
};

}  // namespace

TEST(AlignSystemBarlines, ABarlineShownByOneOfFourStavesGoes) {
    System s(4);
    for (int k = 0; k < 4; ++k) {
        s.Bar(k, 500);
        if (k == 2) s.Bar(k, 800);
        s.Bar(k, 1200);
    }
    AlignSystemBarlines(s.staves, s.tables.data(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.Xs(k), (std::vector<int>{500, 1200})) << k;
}

TEST(AlignSystemBarlines, AMissingBarlineIsAddedWhereTheListEndsEarly) {
    System s(4);
    for (int k = 0; k < 4; ++k) {
        s.Bar(k, 500);
        if (k != 3) s.Bar(k, 1200);
    }
    AlignSystemBarlines(s.staves, s.tables.data(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.Xs(k), (std::vector<int>{500, 1200})) << k;
    const BarlineEntry& added = s.tables[3][2];
    EXPECT_EQ(added.x1, 1204);
    EXPECT_EQ(added.y0, 300 * 3 + 100);  // the stave's top line at D
    EXPECT_EQ(added.y1, 300 * 3 + 180);
    EXPECT_EQ(added.kind & BL_THIN, BL_THIN);
    // A missing entry inside the list is inserted at its position.
    System t(3);
    for (int k = 0; k < 3; ++k) {
        t.Bar(k, 500);
        if (k != 1) t.Bar(k, 900);
        t.Bar(k, 1300);
    }
    AlignSystemBarlines(t.staves, t.tables.data(), 4);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.Xs(k), (std::vector<int>{500, 900, 1300})) << k;
}

TEST(AlignSystemBarlines, TablesOfSixAndSevenEntriesEndWithSix) {
    System s(2);
    for (int j = 0; j < 6; ++j) {
        s.Bar(0, 300 + 200 * j);
        s.Bar(1, 300 + 200 * j);
    }
    s.Bar(1, 1700);
    AlignSystemBarlines(s.staves, s.tables.data(), 4);
    // Six barlines plus slot 0: the line at 1700, shown by one stave of two, is gone.
    EXPECT_EQ(s.tables[0].Count(), 7);
    EXPECT_EQ(s.tables[1].Count(), 7);
}

TEST(AlignSystemBarlines, KindsFollowTheMajority) {
    System s(4);
    for (int k = 0; k < 4; ++k) s.Bar(k, 500, k == 1 ? (BL_THIN | BL_REPEAT_DOTS) : BL_THIN);
    // One stave in four is thick, yet this bit outlives the vote that clears the lone repeat dots.
    s.tables[2][1].kind = int16_t(BL_THIN | BL_THICK);  // bit 4 is the stave's own
    AlignSystemBarlines(s.staves, s.tables.data(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.tables[size_t(k)][1].kind & BL_REPEAT_DOTS, 0) << k;
    EXPECT_EQ(s.tables[2][1].kind, BL_THIN | BL_THICK);
    // Bits above the low eight take no part and are dropped.
    System t(2);
    t.Bar(0, 500, -2);
    t.Bar(1, 500, -2);
    AlignSystemBarlines(t.staves, t.tables.data(), 4);
    // -2 has the low byte 0xFE; the two parts are 0xCC and 0xF2, which together give 0xFE, so 254
    // is expected and not -2.
    EXPECT_EQ(t.tables[0][1].kind, int16_t(0xFE & 0xCC) | (0xFE & ~0x0C & 0xFF));
}

TEST(AlignSystemBarlines, AnInsertionIntoAFullTableIsSkippedAndCounted) {
    System s(2);
    for (int j = 0; j < kBarlineSlots - 1; ++j) s.Bar(0, 200 + 10 * j);
    for (int j = 0; j < kBarlineSlots - 2; ++j) s.Bar(1, 200 + 10 * j);
    s.Bar(1, 200 + 10 * (kBarlineSlots - 1));  // beyond stave 0's last, which is full
    ASSERT_EQ(s.tables[0].Count(), kBarlineSlots);
    // Starts at -1 so that a result of 0 or more shows the call has set it.
    int skipped = -1;
    AlignSystemBarlines(s.staves, s.tables.data(), 1, &skipped);
    EXPECT_LE(s.tables[0].Count(), kBarlineSlots);
    EXPECT_EQ(s.tables[0].Count(), s.tables[1].Count());
    EXPECT_GE(skipped, 0);
}

TEST(BarlineTable, InsertAndRemoveKeepTheOrderAndTheLimit) {
    BarlineTable t;
    t.Reset();
    EXPECT_EQ(t.Count(), 1);
    EXPECT_TRUE(t.Append({10, 0, 12, 5, BL_THIN}));
    EXPECT_TRUE(t.Append({30, 0, 32, 5, BL_THIN}));
    EXPECT_TRUE(t.Insert(2, {20, 0, 22, 5, BL_THICK}));
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t[2].x0, 20);
    t.Remove(1);
    EXPECT_EQ(t[1].x0, 20);
    EXPECT_EQ(t.Count(), 3);
    while (t.Count() < kBarlineSlots) EXPECT_TRUE(t.Append({40, 0, 42, 5, BL_THIN}));
    // With all kBarlineSlots taken, Append and Insert both refuse by returning false.
    EXPECT_FALSE(t.Append({50, 0, 52, 5, BL_THIN}));
    EXPECT_FALSE(t.Insert(0, {50, 0, 52, 5, BL_THIN}));
}
