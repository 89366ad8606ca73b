#pragma once
// Key-signature templates: the stave positions of the seven accidentals of a
// key per clef, as position codes (128 the bottom line, 136 the top line,
// one step per half space).

#include <array>
#include <cstdint>

struct CStaveCut;

// Rows 1 to 10 (index row - 1): treble sharps, flats; C on line 1 sharps, flats;
// alto sharps, flats; tenor sharps, flats; bass sharps, flats.
extern const std::array<std::array<uint8_t, 7>, 10> KeyAccidentalTemplates;

// The template rows (1 to 10) of a clef kind: {sharps, flats}; {0, 0} for a
// kind without templates.
std::array<int, 2> KeyTemplateRows(int clefKind);

// y of a position code at a stave cut of five lines.
int PositionCodeY(const CStaveCut& cut, int code);

inline constexpr int kSharpMarker = 16;
inline constexpr int kFlatMarker = 1;
inline constexpr uint16_t kKeySharps = 0x100;
inline constexpr uint16_t kKeyFlats = 0x200;

// The key of a sharp row of s accidentals starting at sharpLeft and a flat
// row of f starting at flatLeft: when both are found the flats win only if
// their row starts at least a thickness unit left of the sharps'; then the
// longer row. kKeySharps + s, kKeyFlats + f, or 0.
inline uint16_t ChooseKeyRow(int s, int sharpLeft, int f, int flatLeft, int thickness)
{
    if (s && f) {
        if (flatLeft + thickness > sharpLeft)
            f = 0;
        else
            s = 0;
    }
    if (s > f)
        return uint16_t(s + kKeySharps);
    if (f > s)
        return uint16_t(f + kKeyFlats);
    return 0;
}
