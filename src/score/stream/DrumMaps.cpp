/*
 * Keeps five tables of 25 percussion keys, one per staff line count, and converts between staff
 * positions and keys through them. Lookups take a visible line count, which MapIndex turns into a
 * table, and a pitch word, whose distance from kFirstPosition is the slot. FitToKeys rearranges
 * the tables around the keys flagged as used, by swapping through PlaceKey or by overwriting
 * unused entries. Read and Write move the raw tables through the score streams.
 */
#include "score/stream/DrumMaps.h"

#include <vector>

#include "score/stream/EnfStream.h"

namespace {

constexpr uint16_t kFirstVersionWithAllDrumMaps = 576;

constexpr std::array<uint8_t, CDrumMapSet::kSlotCount> kDefaultKeys = {
    36, 61, 60, 63, 35, 37, 38, 42, 46, 44, 45, 69, 49,
    51, 53, 74, 54, 55, 56, 76, 57, 75, 59, 79, 81};

// Map for a visible line count; counts below 1 use map 1.
std::size_t MapIndex(int lines)
{
    // Counts above 5 wrap round: 6 lines give index 0, 7 lines give index 1.
    if (lines < 1)
        return 0;
    return static_cast<std::size_t>((lines - 1) % CDrumMapSet::kMapCount);
}

} // namespace

void InitDrumMap(int kind, CDrumMapSet::Map& map)
{
    map.fill(0);
    if (kind < 1 || kind > CDrumMapSet::kMapCount)
        return;
    // The filled range is centred on slot 12 and grows by two slots at each end per kind: kind 1
    // fills 8 to 16, kind 5 fills 0 to 24. The other slots stay 0.
    for (int slot = 10 - 2 * kind; slot <= 14 + 2 * kind; ++slot)
        map[static_cast<std::size_t>(slot)] = kDefaultKeys[static_cast<std::size_t>(slot)];
}

CDrumMapSet::CDrumMapSet()
{
    ResetAll();
}

void CDrumMapSet::ResetAll()
{
    for (int kind = 1; kind <= kMapCount; ++kind)
        InitDrumMap(kind, m_maps[static_cast<std::size_t>(kind - 1)]);
}

CDrumMapSet::Map& CDrumMapSet::MapFor(int lines)
{
    return m_maps[MapIndex(lines)];
}

const CDrumMapSet::Map& CDrumMapSet::MapFor(int lines) const
{
    return m_maps[MapIndex(lines)];
}

int CDrumMapSet::GetKey(int lines, int32_t position) const
{
    if (position < kFirstPosition || position > kLastPosition)
        return 0;
    return MapFor(lines)[static_cast<std::size_t>(position - kFirstPosition)];
}

// A key of 0 finds the first empty slot, since empty slots hold 0.
int32_t CDrumMapSet::FindPosition(int lines, int key) const
{
    const Map& map = MapFor(lines);
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (map[static_cast<std::size_t>(slot)] == key)
            return kFirstPosition + slot;
    return -1;
}

void CDrumMapSet::SetKey(int lines, int32_t position, int key)
{
    if (position < kFirstPosition || position > kLastPosition)
        return;
    MapFor(lines)[static_cast<std::size_t>(position - kFirstPosition)] = static_cast<uint8_t>(key);
}

void CDrumMapSet::PlaceKey(int kind, int slot, int key)
{
    if (kind < 1 || kind > kMapCount || slot < 0 || slot >= kSlotCount)
        return;
    Map& map = m_maps[static_cast<std::size_t>(kind - 1)];
    // Only the first entry holding the key is swapped. If the map lacks the key, the one displaced
    // from the slot drops out of the map.
    for (auto& entry : map) {
        if (entry == key) {
            entry = map[static_cast<std::size_t>(slot)];
            break;
        }
    }
    map[static_cast<std::size_t>(slot)] = static_cast<uint8_t>(key);
}

int CDrumMapSet::FitToKeys(const uint8_t* used)
{
    std::vector<int> keys;
    for (int key = 0; key < 256; ++key)
        if (used[key])
            keys.push_back(key);

    // The keys are in ascending order, so the lowest goes to the first slot listed. Each case
    // lists as many slots as there are keys, which keeps i in range.
    auto placeAll = [&](int kind, std::initializer_list<int> slots) {
        std::size_t i = 0;
        for (const int slot : slots)
            PlaceKey(kind, slot, keys[i++]);
    };
    switch (keys.size()) {
    case 1:
        placeAll(1, {12});
        return 1;
    case 2:
        placeAll(2, {10, 14});
        return 2;
    case 3:
        placeAll(3, {10, 12, 14});
        return 3;
    case 4:
        placeAll(3, {10, 11, 12, 14});
        return 3;
    case 5:
        placeAll(3, {10, 11, 12, 13, 14});
        return 3;
    case 6:
        placeAll(2, {9, 10, 11, 13, 14, 15});
        return 2;
    default:
        break;
    }
    // No keys, or seven and more, use the five-line map. Keys already in it stay put; each other
    // key takes the slot nearest to 12 whose entry is unused, trying 12, 13, 11, 14, 10 and so on.
    Map& map = m_maps[kMapCount - 1];
    for (const int key : keys) {
        bool held = false;
        for (const uint8_t entry : map)
            held = held || entry == key;
        if (held)
            continue;
        for (int d = 0; d <= 11; ++d) {
            const int above = 12 + d;
            const int below = 12 - d;
            int slot = -1;
            if (!used[map[static_cast<std::size_t>(above)]])
                slot = above;
            else if (!used[map[static_cast<std::size_t>(below)]])
                slot = below;
            if (slot >= 0) {
                map[static_cast<std::size_t>(slot)] = static_cast<uint8_t>(key);
                break;
            }
        }
    }
    return kMapCount;
}

void CDrumMapSet::Read(CEnfReadStream& stream)
{
    if (stream.Version() >= kFirstVersionWithAllDrumMaps) {
        for (Map& map : m_maps)
            stream.ReadBytes(map.data(), kSlotCount);
    } else {
        // Older data holds a single map, which goes to the five-line map; the other four keep what
        // they had.
        stream.ReadBytes(m_maps[kMapCount - 1].data(), kSlotCount);
    }
}

void CDrumMapSet::Write(CEnfWriteStream& stream) const
{
    for (const Map& map : m_maps)
        stream.WriteBytes(map.data(), kSlotCount);
}
