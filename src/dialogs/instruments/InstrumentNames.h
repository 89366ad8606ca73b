#pragma once
// Names of MIDI programs and drum keys in the twelve name sets: sets 0 to 5
// name programs, 6 to 11 drum keys; sets 5 and 11 are the user's own lists.

#include <string>
#include <string_view>

constexpr int kCustomInstrumentNameSet = 5;
constexpr int kCustomDrumNameSet = 11;

// Program n (0 to 127) in a name set; a number without a text in its set
// reads as " - <n + 1> - ".
std::string GetInstrumentName(int n, int set);

// Custom instrument name n (0 to 127); other n change nothing.
void SetCustomInstrumentName(int n, std::string_view text);
