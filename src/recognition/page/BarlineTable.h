#pragma once
// Barline tables: one per stave, 150 slots of five 16-bit values; slot 0
// holds the slot count (1 when empty) and counters, the entries follow.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct CStaveTable;

inline constexpr int kBarlineSlots = 150;

enum BarlineKind : int16_t {
    BL_PARTIAL = 0x01,
    BL_THIN = 0x02,
    BL_THICK = 0x04,
    BL_STAVE_START = 0x08,
    BL_REPEAT_DOTS = 0x10,
    BL_WIDE = 0x20,
};

struct BarlineEntry {
    int16_t x0 = 0;
    int16_t y0 = 0;
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t kind = 0;
};

struct BarlineTable {
    std::array<BarlineEntry, kBarlineSlots> entries{};

    int Count() const; // slot count, at least 1 and at most 150
    void SetCount(int count);
    void Reset()
    {
        entries = {};
        SetCount(1);
    }
    BarlineEntry& operator[](int slot) { return entries[size_t(slot)]; }
    const BarlineEntry& operator[](int slot) const { return entries[size_t(slot)]; }
    // Inserts at slot (later entries move up); false when the table is full.
    bool Insert(int slot, const BarlineEntry& entry);
    void Remove(int slot);
    // Appends an entry; false when the table is full.
    bool Append(const BarlineEntry& entry) { return Insert(Count(), entry); }
};

// Aligns the barline tables of every system (systems = stave records joined
// by systemLinks bit 4): removes lines too few staves show, inserts missing
// ones, cuts the tables to one length and votes on the kinds. Insertions a
// full table cannot take are counted in skipped. Returns 1.
int AlignSystemBarlines(CStaveTable& staves, BarlineTable* tables, int thicknessUnit, int* skipped = nullptr);
// The same over the given systems (first stave, stave count), e.g. the page
// score builder's system items.
int AlignSystemBarlines(CStaveTable& staves, BarlineTable* tables, int thicknessUnit,
                        const std::vector<std::pair<int, int>>& systems, int* skipped = nullptr);
