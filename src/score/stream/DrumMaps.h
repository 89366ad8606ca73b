#pragma once
// The drum maps of a percussion staff: for each visible line count 1 to 5,
// which General MIDI percussion key sits at each of 25 staff positions.

#include <array>
#include <cstdint>

class CEnfReadStream;
class CEnfWriteStream;

class CDrumMapSet {
public:
    static constexpr int kMapCount = 5;
    static constexpr int kSlotCount = 25;
    // The pitch word of slot 0: eight steps below a five-line staff's bottom line.
    static constexpr int32_t kFirstPosition = 0x87FF8;
    static constexpr int32_t kLastPosition = kFirstPosition + kSlotCount - 1;

    using Map = std::array<uint8_t, kSlotCount>;

    CDrumMapSet();

    void ResetAll();
    // The key at a pitch word in the map for `lines` visible lines; 0 outside the map.
    int GetKey(int lines, int32_t position) const;
    // The pitch word of the lowest slot holding the key, or -1.
    int32_t FindPosition(int lines, int key) const;
    void SetKey(int lines, int32_t position, int key);
    // Moves a key to a slot of map `kind`; the key it displaces takes the moved key's old slot.
    void PlaceKey(int kind, int slot, int key);
    // Arranges the maps around the used keys (256 flags by key number) and
    // answers the number of staff lines to give the staff.
    int FitToKeys(const uint8_t* used);
    bool Equals(const CDrumMapSet& other) const { return m_maps == other.m_maps; }
    bool operator==(const CDrumMapSet& other) const { return Equals(other); }

    void Read(CEnfReadStream& stream);
    void Write(CEnfWriteStream& stream) const;

    // Map 1 to 5.
    const Map& GetMap(int kind) const { return m_maps[static_cast<std::size_t>(kind - 1)]; }

private:
    Map& MapFor(int lines);
    const Map& MapFor(int lines) const;

    std::array<Map, kMapCount> m_maps{};
};

// Clears one map and fills it with the defaults of kind 1 to 5.
void InitDrumMap(int kind, CDrumMapSet::Map& map);
