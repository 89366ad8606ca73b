#pragma once
// Names of MIDI programs and drum keys in the twelve name sets: sets 0 to 5
// name programs, 6 to 11 drum keys; sets 5 and 11 are the user's own lists,
// kept in ".CIF" instrument-name files.

#include <cstdint>
#include <string>
#include <string_view>

class IPropertiesOwner;

constexpr int kCustomInstrumentNameSet = 5;
constexpr int kCustomDrumNameSet = 11;
constexpr int kNameSetCount = 12;
// The setting holding the path of the names file last read or written.
constexpr uint32_t kSettingCustomNamesFile = 147;

// Program n (0 to 127) in a name set; a number without a text in its set
// reads as " - <n + 1> - ".
std::string GetInstrumentName(int n, int set);
// Key n in a drum name set; only set 11 answers the custom drum names.
std::string GetDrumName(int n, int set);
// The set's title ("General Midi" ... "Custom").
std::string GetNameSetTitle(int set);

// Custom name n (0 to 127); other n change nothing.
void SetCustomInstrumentName(int n, std::string_view text);
void SetCustomDrumName(int n, std::string_view text);
// Both custom lists from the General Midi program and drum names.
void ResetCustomNames();

// The settings that keep the names file's path (null: none are kept).
void SetCustomNamesSettings(IPropertiesOwner* settings);
// The path in the setting, or "".
std::string GetCustomNamesFilePath();
// Loads both custom lists from a names file; on failure they stay as they were.
bool ReadCustomNamesFile(const std::string& path);
// Writes a names file from two sets, replacing the old file only when the
// whole file was written.
bool WriteCustomNamesFile(int instrumentSet, int drumSet, const std::string& path);
// The file named by the setting, or the General Midi names; silent.
void LoadCustomNamesAtStart();

// The names file's text from two sets, and the reading of one into the lists.
std::string FormatCustomNamesText(int instrumentSet, int drumSet);
void ParseCustomNamesText(std::string_view bytes);
