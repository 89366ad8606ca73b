#include "midi/NoteNames.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr int kFlatsKind = 32;
constexpr int kSharpsKind = 128;
constexpr int kMaxSigns = 7;

// A cell of the note-name table: step and accidental code (0 double flat,
// 1 flat, 2 none, 3 sharp, 4 double sharp).
struct NameCell {
    int8_t step;
    int8_t code;
};

constexpr int kColumns = 2 * kMaxSigns + 1;

// Rows: pitch class; columns: 7 flats ... none ... 7 sharps.
// clang-format off
constexpr std::array<std::array<NameCell, kColumns>, 12> kNames = {{
    // 0: Dbb C C C C C C | C | C C C B# C B# B#
    {{{1,0},{0,2},{0,2},{0,2},{0,2},{0,2},{0,2},{0,2},{0,2},{0,2},{0,2},{6,3},{0,2},{6,3},{6,3}}},
    // 1: Db x6 C# | Db | C# x7
    {{{1,1},{1,1},{1,1},{1,1},{1,1},{1,1},{0,3},{1,1},{0,3},{0,3},{0,3},{0,3},{0,3},{0,3},{0,3}}},
    // 2: Ebb D Ebb D D D D | D | D D D D D C## D
    {{{2,0},{1,2},{2,0},{1,2},{1,2},{1,2},{1,2},{1,2},{1,2},{1,2},{1,2},{1,2},{1,2},{0,4},{1,2}}},
    // 3: Eb x7 | Eb | D# Eb D# D# D# D# D#
    {{{2,1},{2,1},{2,1},{2,1},{2,1},{2,1},{2,1},{2,1},{1,3},{2,1},{1,3},{1,3},{1,3},{1,3},{1,3}}},
    // 4: Fb Fb Fb E Fb E E | E | E x7
    {{{3,1},{3,1},{3,1},{2,2},{3,1},{2,2},{2,2},{2,2},{2,2},{2,2},{2,2},{2,2},{2,2},{2,2},{2,2}}},
    // 5: F x7 | F | F F E# F E# E# E#
    {{{3,2},{3,2},{3,2},{3,2},{3,2},{3,2},{3,2},{3,2},{3,2},{3,2},{2,3},{3,2},{2,3},{2,3},{2,3}}},
    // 6: Gb Gb Gb Gb Gb F# Gb | F# | F# x7
    {{{4,1},{4,1},{4,1},{4,1},{4,1},{3,3},{4,1},{3,3},{3,3},{3,3},{3,3},{3,3},{3,3},{3,3},{3,3}}},
    // 7: G Abb G G G G G | G | G G G G F## G F##
    {{{4,2},{5,0},{4,2},{4,2},{4,2},{4,2},{4,2},{4,2},{4,2},{4,2},{4,2},{4,2},{3,4},{4,2},{3,4}}},
    // 8: Ab x7 | G# | Ab G# G# G# G# G# G#
    {{{5,1},{5,1},{5,1},{5,1},{5,1},{5,1},{5,1},{4,3},{5,1},{4,3},{4,3},{4,3},{4,3},{4,3},{4,3}}},
    // 9: Bbb Bbb A Bbb A A A | A | A A A A A A G##
    {{{6,0},{6,0},{5,2},{6,0},{5,2},{5,2},{5,2},{5,2},{5,2},{5,2},{5,2},{5,2},{5,2},{5,2},{4,4}}},
    // 10: Bb x7 | Bb | Bb A# Bb A# A# A# A#
    {{{6,1},{6,1},{6,1},{6,1},{6,1},{6,1},{6,1},{6,1},{6,1},{5,3},{6,1},{5,3},{5,3},{5,3},{5,3}}},
    // 11: Cb Cb Cb Cb B Cb B | B | B x7
    {{{0,1},{0,1},{0,1},{0,1},{6,2},{0,1},{6,2},{6,2},{6,2},{6,2},{6,2},{6,2},{6,2},{6,2},{6,2}}},
}};
// clang-format on

constexpr std::array<int, 5> kAccidentalBytes = {48, 32, 0, 128, 192};

int FloorDiv(int value, int divisor)
{
    const int quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

} // namespace

MidiKeyName NameMidiKey(int key, int keySignatureKind, int keySignatureCount)
{
    const int count = std::clamp(keySignatureCount, 0, kMaxSigns);
    int column = kMaxSigns;
    if (keySignatureKind == kFlatsKind)
        column -= count;
    else if (keySignatureKind == kSharpsKind)
        column += count;
    // A floor division keeps any key, also a negative one, inside the table.
    const int octave = FloorDiv(key, 12);
    // Not key - octave x 12: that leaves the int range for the lowest keys.
    const int pitchClass = (key % 12 + 12) % 12;
    const NameCell cell = kNames[static_cast<std::size_t>(pitchClass)][static_cast<std::size_t>(column)];
    MidiKeyName name;
    name.step = cell.step;
    name.accidental = kAccidentalBytes[static_cast<std::size_t>(cell.code)];
    name.octave = octave;
    if (pitchClass == 0 && cell.step == 6)
        name.octave -= 1;
    else if (pitchClass == 11 && cell.step == 0)
        name.octave += 1;
    return name;
}
