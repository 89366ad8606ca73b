/*
 * Turns a number and a name set into a text to show. The fixed sets take theirs from the string
 * table through kNameSets, while set 5 reads the array that SetCustomInstrumentName fills.
 */
#include "dialogs/instruments/InstrumentNames.h"

#include <array>
#include <string>

#include "platform/StringTable.h"

namespace {

constexpr int kNameCount = 128;

// One row maps count numbers from firstNumber on to consecutive string ids; a firstStringId of 0
// means the set has no texts.
struct InstrumentNameSet {
    int firstStringId;
    int firstNumber;
    int count;
};

// Sets 2 and 3 show the General MIDI texts, 8 and 9 those of the General
// MIDI drums; the numeric sets name nothing.
constexpr std::array<InstrumentNameSet, 12> kNameSets = {{
    {22001, 0, 128},
    {22129, 0, 128},
    {22001, 0, 128},
    {22001, 0, 128},
    {0, 0, 0},
    {0, 0, 128},
    {0, 0, 0},
    {22301, 35, 47},
    {22301, 35, 47},
    {22301, 35, 47},
    {0, 0, 0},
    {0, 0, 128},
}};

std::array<std::string, kNameCount>& CustomInstrumentNames()
{
    static std::array<std::string, kNameCount> names;
    return names;
}

bool IsNumber(int n)
{
    return n >= 0 && n < kNameCount;
}

} // namespace

std::string GetInstrumentName(int n, int set)
{
    // An unset custom name comes back empty, without the numbered placeholder used below.
    if (set == kCustomInstrumentNameSet)
        return IsNumber(n) ? CustomInstrumentNames()[static_cast<std::size_t>(n)] : std::string();
    std::string text;
    if (set >= 0 && set < static_cast<int>(kNameSets.size())) {
        const InstrumentNameSet& row = kNameSets[static_cast<std::size_t>(set)];
        // Set 7 covers 35 to 81: number 36 gives string 22301 + 36 - 35 = 22302.
        if (row.firstStringId != 0 && n >= row.firstNumber && n < row.firstNumber + row.count)
            text = LoadResString(static_cast<uint32_t>(row.firstStringId + n - row.firstNumber));
    }
    // Number 0 gives " - 1 - "; adding as unsigned avoids signed overflow.
    if (text.empty())
        text = " - " + std::to_string(static_cast<unsigned>(n) + 1U) + " - ";
    return text;
}

void SetCustomInstrumentName(int n, std::string_view text)
{
    if (IsNumber(n))
        CustomInstrumentNames()[static_cast<std::size_t>(n)] = std::string(text);
}
