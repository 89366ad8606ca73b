#pragma once
// The 56-byte chord record of a guitar-chord symbol: the chord's name
// fields and its fret diagram.

#include <array>
#include <cstddef>
#include <cstdint>

struct CGuitarChunkData {
    // Default number of strings (high nibble) and of fret rows shown (low nibble).
    static constexpr uint8_t kDefaultStringsAndFrets = 0x65;
    static constexpr int kMaxStrings = 16;

    // String entry bits.
    static constexpr uint16_t kFretMask = 0x000F;
    static constexpr uint16_t kPlayed = 0x0010;
    static constexpr uint16_t kMuted = 0x0020;
    static constexpr uint16_t kBarreStart = 0x0080;
    static constexpr int kBarreRowShift = 8;      // bits 8-11: the barre's fret row
    static constexpr int kBarreLastShift = 12;    // bits 12-15: the barre's last string

    uint8_t root = 0; // bits 0-5 letter (1 C ... 7 B), 0x40 sharp, 0x80 flat
    uint8_t bass = 0; // the same, 0 for none
    std::array<char, 4> quality{};
    std::array<char, 6> extension{};
    std::array<char, 10> addition{};
    uint8_t stringsAndFrets = 0; // byte 22
    uint8_t baseFret = 0;        // byte 23, low nibble
    std::array<uint16_t, kMaxStrings> strings{}; // from byte 24

    int StringCount() const { return stringsAndFrets >> 4; }
    int RowCount() const { return stringsAndFrets & 0x0F; }
    int BaseFret() const { return baseFret & 0x0F; }

    bool operator==(const CGuitarChunkData&) const = default;
};

static_assert(sizeof(CGuitarChunkData) == 56);
static_assert(offsetof(CGuitarChunkData, stringsAndFrets) == 22);
static_assert(offsetof(CGuitarChunkData, strings) == 24);
