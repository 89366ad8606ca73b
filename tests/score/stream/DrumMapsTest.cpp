/*
 * Checks CDrumMapSet, five tables of 25 slots that turn a staff position into a key number and
 * back, one table for each line count from 1 to 5. Each test starts from a fresh set with the
 * default table, edits it through SetKey, PlaceKey or FitToKeys, and reads it back by slot or by
 * position. Slot 0 is position 0x87FF8, so slot 8 is 0x88000, and a key of 0 marks an empty slot.
 * The last test sends a set through the streams.
 */
#include <gtest/gtest.h>

#include "score/stream/DrumMaps.h"
#include "score/stream/EnfStream.h"

TEST(DrumMaps, FreshSetHoldsTheDefaultTable)
{
    CDrumMapSet set;
    for (int kind = 1; kind <= 5; ++kind) {
        const auto& map = set.GetMap(kind);
        for (int slot = 0; slot < CDrumMapSet::kSlotCount; ++slot) {
            // Map kind reaches 2 * kind slots to either side of slots 10 to 14: map 1 fills 8 to
            // 16, map 5 all of 0 to 24.
            const bool inMap = slot >= 10 - 2 * kind && slot <= 14 + 2 * kind;
            EXPECT_EQ(map[static_cast<std::size_t>(slot)] != 0, inMap) << kind << "/" << slot;
        }
    }
    EXPECT_EQ(set.GetMap(5)[0], 36);
    EXPECT_EQ(set.GetMap(1)[12], 49);
    EXPECT_EQ(set.GetMap(5)[24], 81);
}

TEST(DrumMaps, LookUpsByLineCountAndPosition)
{
    CDrumMapSet set;
    EXPECT_EQ(set.GetKey(5, 0x87FF7), 0);
    EXPECT_EQ(set.GetKey(5, 0x88011), 0);
    EXPECT_EQ(set.GetKey(5, 0x87FF8), 36);
    for (int32_t p = CDrumMapSet::kFirstPosition; p <= CDrumMapSet::kLastPosition; ++p) {
        // A line count of 6 has no table of its own and falls back to map 1.
        EXPECT_EQ(set.GetKey(6, p), set.GetKey(1, p));
        // Line counts below 1 use map 1.
        EXPECT_EQ(set.GetKey(0, p), set.GetKey(1, p));
    }
    set.SetKey(0, 0x88000, 77);
    EXPECT_EQ(set.GetKey(1, 0x88000), 77);
    EXPECT_EQ(set.FindPosition(-3, 77), 0x88000);

    set.SetKey(5, 0x87FF8 + 3, 46); // 46 also sits at slot 8
    // Slots 3 and 8 both hold 46 now, and the search returns the lower one.
    EXPECT_EQ(set.FindPosition(5, 46), 0x87FF8 + 3);
    EXPECT_EQ(set.FindPosition(5, 127), -1);
}

TEST(DrumMaps, PlaceKeySwapsOrOverwrites)
{
    CDrumMapSet set;
    set.PlaceKey(1, 12, 46); // 46 is at slot 8; 49 moves there
    EXPECT_EQ(set.GetMap(1)[12], 46);
    EXPECT_EQ(set.GetMap(1)[8], 49);
    set.PlaceKey(1, 12, 100); // not in the map: overwrites
    EXPECT_EQ(set.GetMap(1)[12], 100);
    EXPECT_EQ(set.FindPosition(1, 46), -1);
}

TEST(DrumMaps, FitToKeysChoosesLinesAndPlacesKeys)
{
    struct Case {
        const char* name;
        std::vector<int> keys;
        int lines;
        int kind;
        std::vector<int> slots;
    };
    // Up to five keys go into slots 10 to 14; the six keys drop back to two lines and use slots 10
    // and 14 with their neighbours, leaving slot 12 alone.
    const Case cases[] = {
        {"one key", {38}, 1, 1, {12}},
        {"two keys", {36, 42}, 2, 2, {10, 14}},
        {"three keys", {36, 38, 42}, 3, 3, {10, 12, 14}},
        {"four keys", {35, 36, 38, 42}, 3, 3, {10, 11, 12, 14}},
        {"five keys", {35, 36, 38, 42, 46}, 3, 3, {10, 11, 12, 13, 14}},
        {"six keys", {35, 36, 38, 42, 46, 49}, 2, 2, {9, 10, 11, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        CDrumMapSet set;
        uint8_t used[256] = {};
        for (int key : c.keys)
            used[key] = 1;
        EXPECT_EQ(set.FitToKeys(used), c.lines) << c.name;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(set.GetMap(c.kind)[static_cast<std::size_t>(c.slots[i])], c.keys[i]) << c.name;
    }
}

TEST(DrumMaps, FitToKeysFillsMapFiveAroundItsMiddle)
{
    CDrumMapSet set;
    uint8_t none[256] = {};
    EXPECT_EQ(set.FitToKeys(none), 5);
    EXPECT_TRUE(set.Equals(CDrumMapSet()));

    // Seven keys: 36, 38, 42, 46 are in map 5 already and stay put; 100-102 go
    // to the middle slots whose keys are not used.
    uint8_t used[256] = {};
    for (int key : {36, 38, 42, 46, 100, 101, 102})
        used[key] = 1;
    EXPECT_EQ(set.FitToKeys(used), 5);
    const auto& map = set.GetMap(5);
    EXPECT_EQ(map[0], 36);
    EXPECT_EQ(map[6], 38);
    EXPECT_EQ(map[7], 42);
    EXPECT_EQ(map[8], 46);
    // The new keys fill the middle outwards: slot 12 first, then 13, then 11.
    EXPECT_EQ(map[12], 100);
    EXPECT_EQ(map[13], 101);
    EXPECT_EQ(map[11], 102);
}

TEST(DrumMaps, StreamFormByVersion)
{
    CDrumMapSet set;
    set.SetKey(1, 0x88000, 99);
    set.SetKey(5, 0x87FF8, 98);
    CEnfWriteStream out;
    set.Write(out);
    // Five maps of 25 one-byte slots.
    ASSERT_EQ(out.Length(), 125);

    CEnfReadStream current(out.Bytes(), 576);
    CDrumMapSet read;
    read.Read(current);
    EXPECT_TRUE(read.Equals(set));

    // Before 576 only map 5 is stored.
    std::vector<uint8_t> map5(25, 7);
    CEnfReadStream old(map5, 575);
    CDrumMapSet partial;
    partial.Read(old);
    EXPECT_EQ(old.Position(), 25);
    EXPECT_EQ(partial.GetMap(5)[0], 7);
    EXPECT_EQ(partial.GetMap(1), CDrumMapSet().GetMap(1));
}
