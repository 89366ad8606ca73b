#pragma once
// Tests and tables over engine symbol-type codes. A character's code is its
// ASCII value minus 31; 171 stands for none of a net's classes.

#include <cstdint>

inline constexpr int32_t kNoneOfTheClasses = 171;

// Engine code of a printable ASCII character.
constexpr int32_t CharacterCode(char c)
{
    return static_cast<int32_t>(c) - 31;
}

bool IsDigitCode(int32_t code);
bool IsLetterCode(int32_t code);
bool IsAlphanumeric(int32_t code);
bool HasAscender(int32_t code);
bool HasDescender(int32_t code);

struct TimeSignature {
    int32_t numerator = -1;
    int32_t denominator = -1;

    friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};

// Numerator and denominator of a whole-time-signature code; (-1, -1) for any other.
TimeSignature TimeSignatureOfCode(int32_t code);
// Code of a whole time signature, 0 when the pair has none.
int32_t TimeSignatureCode(int32_t numerator, int32_t denominator);
// Number shown by a time-signature number code (172 .. 190), -1 for any other.
int32_t TimeSignDigitValue(int32_t code);
