/*
 * Sorts symbol codes by range tests on characters and by two time-signature encodings: a table of
 * whole signatures, searched in both directions, and a run of codes that each show one number. The
 * functions keep no state and answer an unmatched code with false or a marker value instead of
 * failing.
 */
#include "recognition/engine/SymbolCodes.h"

#include <array>

namespace {

struct WholeTimeSignature {
    int32_t code;
    TimeSignature signature;
};

// Codes and signatures must each stay unique here, as both lookups return the first match.
constexpr std::array<WholeTimeSignature, 18> kWholeTimeSignatures{{
    {127, {2, 2}},
    {128, {2, 4}},
    {129, {3, 4}},
    {130, {4, 4}},
    {131, {3, 8}},
    {132, {6, 8}},
    {152, {1, 2}},
    {153, {5, 8}},
    {154, {7, 8}},
    {155, {9, 8}},
    {156, {12, 8}},
    {160, {5, 4}},
    {161, {6, 4}},
    {162, {7, 4}},
    {163, {2, 1}},
    {164, {4, 1}},
    {165, {3, 2}},
    {166, {4, 2}},
}};

constexpr int32_t kFirstTimeSignNumber = 172; // shows 1
constexpr int32_t kLastTimeSignNumber = 190;  // shows 19

} // namespace

bool IsDigitCode(int32_t code)
{
    // With the shift of 31 the digits are codes 17 to 26.
    return code >= CharacterCode('0') && code <= CharacterCode('9');
}

bool IsLetterCode(int32_t code)
{
    return (code >= CharacterCode('A') && code <= CharacterCode('Z'))
           || (code >= CharacterCode('a') && code <= CharacterCode('z'));
}

bool IsAlphanumeric(int32_t code)
{
    return IsDigitCode(code) || IsLetterCode(code);
}

// Every capital and digit counts as tall; among the small letters so do the dotted i and j, and t.
bool HasAscender(int32_t code)
{
    if ((code >= CharacterCode('A') && code <= CharacterCode('Z')) || IsDigitCode(code))
        return true;
    for (char c : {'b', 'd', 'f', 'h', 'i', 'j', 'k', 'l', 't'})
        if (code == CharacterCode(c))
            return true;
    return false;
}

bool HasDescender(int32_t code)
{
    for (char c : {'g', 'j', 'p', 'q', 'y'})
        if (code == CharacterCode(c))
            return true;
    return false;
}

TimeSignature TimeSignatureOfCode(int32_t code)
{
    for (const auto& entry : kWholeTimeSignatures)
        if (entry.code == code)
            return entry.signature;
    return {};
}

int32_t TimeSignatureCode(int32_t numerator, int32_t denominator)
{
    for (const auto& entry : kWholeTimeSignatures)
        if (entry.signature == TimeSignature{numerator, denominator})
            return entry.code;
    return 0;
}

// The numbers run without gaps, so 172 gives 172 - 171 = 1 and 183 gives 12.
int32_t TimeSignDigitValue(int32_t code)
{
    if (code < kFirstTimeSignNumber || code > kLastTimeSignNumber)
        return -1;
    return code - (kFirstTimeSignNumber - 1);
}
