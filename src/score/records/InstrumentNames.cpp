/*
 * Answers display names for MIDI programs and drum keys from string resources or from two custom
 * lists in memory, and moves those lists to and from an INI-like text file. A lookup maps the
 * number to a resource id through a table of sets and falls back on a numbered placeholder. The
 * custom lists and the settings pointer are shared by the whole process. SetCustomNamesSettings
 * has to run before LoadCustomNamesAtStart, or no stored path is found and the General MIDI names
 * are used.
 */
#include "score/records/InstrumentNames.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/CodePage.h"
#include "platform/ReplacementFile.h"
#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr int kNameCount = 128;
constexpr std::size_t kValueCapacity = 1024; // 1023 characters
constexpr const char* kInstrumentSection = "InstrumentNames";
constexpr const char* kDrumSection = "DrumNames";

// A number n from firstNumber to firstNumber + count - 1 takes string firstStringId + n -
// firstNumber: key 38 in set 7 gives 22301 + 38 - 35 = 22304. A firstStringId of 0 marks a set
// without texts. The row's position in kNameSets is the set number.
struct InstrumentNameSet {
    int titleId;
    int firstStringId;
    int firstNumber;
    int count;
};

// Sets 2 and 3 show the General MIDI texts, 8 and 9 those of the General
// MIDI drums; the numeric sets name nothing.
constexpr std::array<InstrumentNameSet, kNameSetCount> kNameSets = {{
    {20756, 22001, 0, 128},
    {20757, 22129, 0, 128},
    {20758, 22001, 0, 128},
    {20759, 22001, 0, 128},
    {20760, 0, 0, 0},
    {20761, 0, 0, 128},
    {20762, 0, 0, 0},
    {20763, 22301, 35, 47},
    {20764, 22301, 35, 47},
    {20765, 22301, 35, 47},
    {20766, 0, 0, 0},
    {20767, 0, 0, 128},
}};

using NameList = std::array<std::string, kNameCount>;

// Hands out the live array, so callers check the index with IsNumber first. The names are empty
// until a setter, a reset or a parsed file fills them.
NameList& CustomInstrumentNames()
{
    static NameList names;
    return names;
}

NameList& CustomDrumNames()
{
    static NameList names;
    return names;
}

// Returns a reference to the pointer itself so that SetCustomNamesSettings can assign through it.
// The settings object is borrowed and has to outlive its use here.
IPropertiesOwner*& Settings()
{
    static IPropertiesOwner* settings = nullptr;
    return settings;
}

bool IsNumber(int n)
{
    return n >= 0 && n < kNameCount;
}

std::string Trimmed(std::string_view text)
{
    const char* blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

void StorePath(const std::string& path)
{
    if (IPropertiesOwner* settings = Settings())
        settings->SetSettingString(kSettingCustomNamesFile, path);
}

} // namespace

// The custom set answers its stored text even when that is empty; the placeholder serves the other
// sets. Set 11 reads as plain numbers here, because the custom drum names are reached only through
// GetDrumName.
std::string GetInstrumentName(int n, int set)
{
    if (set == kCustomInstrumentNameSet)
        return IsNumber(n) ? CustomInstrumentNames()[static_cast<std::size_t>(n)] : std::string();
    std::string text;
    if (set >= 0 && set < kNameSetCount) {
        const InstrumentNameSet& row = kNameSets[static_cast<std::size_t>(set)];
        if (row.firstStringId != 0 && n >= row.firstNumber && n < row.firstNumber + row.count)
            text = LoadResString(static_cast<uint32_t>(row.firstStringId + n - row.firstNumber));
    }
    // An unknown set, a number outside the row's range and an empty resource text all end here:
    // key 34 in set 7 reads " - 35 - ". The addition is unsigned so that the largest int does not
    // overflow.
    if (text.empty())
        text = " - " + std::to_string(static_cast<unsigned>(n) + 1U) + " - ";
    return text;
}

std::string GetDrumName(int n, int set)
{
    if (set == kCustomDrumNameSet)
        return IsNumber(n) ? CustomDrumNames()[static_cast<std::size_t>(n)] : std::string();
    return GetInstrumentName(n, set);
}

std::string GetNameSetTitle(int set)
{
    if (set < 0 || set >= kNameSetCount)
        return std::string();
    return LoadResString(static_cast<uint32_t>(kNameSets[static_cast<std::size_t>(set)].titleId));
}

void SetCustomInstrumentName(int n, std::string_view text)
{
    if (IsNumber(n))
        CustomInstrumentNames()[static_cast<std::size_t>(n)] = std::string(text);
}

void SetCustomDrumName(int n, std::string_view text)
{
    if (IsNumber(n))
        CustomDrumNames()[static_cast<std::size_t>(n)] = std::string(text);
}

// Set 7 has texts for keys 35 to 81 only, so the other custom drum names become numbered
// placeholders.
void ResetCustomNames()
{
    for (int n = 0; n < kNameCount; ++n) {
        SetCustomInstrumentName(n, GetInstrumentName(n, 0));
        SetCustomDrumName(n, GetDrumName(n, 7));
    }
}

void SetCustomNamesSettings(IPropertiesOwner* settings)
{
    Settings() = settings;
}

// Sets 5 and 11 write out the custom lists themselves. Both sections hold all 128 numbers, since
// ParseCustomNamesText turns a number left out into an empty name.
std::string FormatCustomNamesText(int instrumentSet, int drumSet)
{
    std::string text = std::string("[") + kInstrumentSection + "]\n";
    for (int n = 0; n < kNameCount; ++n)
        text += std::to_string(n) + "=" + GetInstrumentName(n, instrumentSet) + "\n";
    text += std::string("[") + kDrumSection + "]\n";
    for (int n = 0; n < kNameCount; ++n)
        text += std::to_string(n) + "=" + GetDrumName(n, drumSet) + "\n";
    return text;
}

// Replaces both lists completely: a section or number the text lacks ends as an empty name, not as
// the earlier one.
void ParseCustomNamesText(std::string_view bytes)
{
    // UTF-8 when the bytes are valid UTF-8, else code page 1252.
    std::string text = DecodeToUtf8(bytes, kEncodingUtf8);
    if (text != bytes)
        text = DecodeToUtf8(bytes, kEncodingCp1252);

    // Sections and keys as an INI reader sees them: the first of a repeated
    // section or key counts; names compare without case.
    std::map<std::string, std::map<int, std::string>> values;
    std::string section;
    bool firstOfSection = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the text size; start then becomes size + 1, which
        // stops the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            section = Trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            for (char& c : section)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A repeated section is recognised by its map entry, so the entry is made at once,
            // even if no key follows. Before the first section header the flag is false and key
            // lines are dropped.
            firstOfSection = values.find(section) == values.end();
            values[section];
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || !firstOfSection)
            continue;
        const std::string key = Trimmed(line.substr(0, equals));
        // Three digits at most keep std::stoi from going out of range. The comparison with
        // std::to_string below turns down leading zeros: "7" counts, "007" does not.
        if (key.empty() || key.size() > 3 || key.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int n = std::stoi(key);
        if (IsNumber(n) && std::to_string(n) == key)
            values[section].emplace(n, line.substr(equals + 1));
    }

    // Section names are stored in lower case, so the constant is lowered before the lookup. Blanks
    // around a value are not kept.
    const auto valueOf = [&values](const char* name, int n) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto s = values.find(lower);
        if (s == values.end())
            return std::string();
        const auto v = s->second.find(n);
        if (v == s->second.end())
            return std::string();
        // Fewer bytes than the buffer holds are fewer characters too.
        return Trimmed(v->second.size() < kValueCapacity ? v->second : FitToCapacity(v->second, kValueCapacity));
    };
    for (int n = 0; n < kNameCount; ++n) {
        SetCustomInstrumentName(n, valueOf(kInstrumentSection, n));
        SetCustomDrumName(n, valueOf(kDrumSection, n));
    }
}

// Any regular file that can be read is accepted, whatever it holds. The path is stored only after
// parsing, so a failure leaves both the setting and the lists alone.
bool ReadCustomNamesFile(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    ParseCustomNamesText(bytes);
    StorePath(path);
    return true;
}

bool WriteCustomNamesFile(int instrumentSet, int drumSet, const std::string& path)
{
    if (path.empty())
        return false;
    const std::string text = FormatCustomNamesText(instrumentSet, drumSet);
    CReplacementFile file(path);
    // The chain stops at the first failure, so Commit runs only after a good Close, and the
    // setting changes only after Commit. The custom lists in memory are not touched.
    if (file.Create() < 0 || !file.Write(text.data(), text.size()) || !file.Close() || !file.Commit())
        return false;
    StorePath(path);
    return true;
}

std::string GetCustomNamesFilePath()
{
    return Settings() ? Settings()->GetSettingString(kSettingCustomNamesFile) : std::string();
}

void LoadCustomNamesAtStart()
{
    // Without settings, or with an empty path, the read fails at once and the General MIDI names
    // are loaded.
    if (!ReadCustomNamesFile(GetCustomNamesFilePath()))
        ResetCustomNames();
}
