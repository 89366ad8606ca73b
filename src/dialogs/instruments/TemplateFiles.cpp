/*
 * Moves named drum maps and tablature tunings between text files and collections keyed by shown
 * name. Loading clears a collection and fills it through the stream readers; saving builds the
 * complete text first and passes it to WriteWhole. Drum maps are stored as raw bytes found by
 * position, tunings as decimal numbers. Tab templates carry a mark for the program's own file,
 * which keeps them out of the user's file on saving. The two Find functions go the other way, from
 * values back to a name.
 */
#include "dialogs/instruments/TemplateFiles.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/DataFolders.h"
#include "platform/ReplacementFile.h"
#include "platform/StringTable.h"

#ifndef MELVORA_BUILD_DATA_DIR
#define MELVORA_BUILD_DATA_DIR ""
#endif

namespace {

constexpr const char* kDrumSetFile = "drumset_templates.dat";
constexpr const char* kTabFile = "tab_templates.dat";
constexpr uint32_t kDefaultTemplateName = 50069;
constexpr int kMapValues = CDrumMapSet::kMapCount * CDrumMapSet::kSlotCount;

std::filesystem::path UserFile(const char* name)
{
    // With no user folder the path stays empty instead of becoming a bare file name in the current
    // directory; WriteWhole then refuses it.
    const auto folder = GetUserDataFolder();
    return folder.empty() ? std::filesystem::path() : folder / name;
}

bool WriteWhole(const std::filesystem::path& path, const std::string& text)
{
    if (path.empty())
        return false;
    std::error_code error;
    // This overload reports through error instead of throwing; the value is not looked at, so the
    // result rests on the file steps that follow.
    std::filesystem::create_directories(path.parent_path(), error);
    CReplacementFile file(path.string());
    // The chain stops at the first failed step, so Commit is reached only after the text was
    // written and the file closed.
    return file.Create() >= 0 && file.Write(text.data(), text.size()) && file.Close() && file.Commit();
}

void AddDefaultDrumSet(DrumSetTemplates& templates)
{
    const std::string name = LoadResString(kDefaultTemplateName);
    templates[name] = DrumSetTemplate{name, CDrumMapSet()};
}

} // namespace

void SetDrumMap(CDrumMapSet& set, int kind, const CDrumMapSet::Map& map)
{
    // The map counts from 0 and SetKey by position, so slot 0 goes to kFirstPosition.
    for (int slot = 0; slot < CDrumMapSet::kSlotCount; ++slot)
        set.SetKey(kind, CDrumMapSet::kFirstPosition + slot, map[static_cast<std::size_t>(slot)]);
}

// The readers take a name with >>, which ends at white space, so "Rock Kit" has to be stored as
// "Rock_Kit". An underscore typed in a name reads back as a blank.
std::string StoredTemplateName(const std::string& name)
{
    std::string stored = name;
    std::replace(stored.begin(), stored.end(), ' ', '_');
    return stored;
}

std::string ShownTemplateName(const std::string& storedName)
{
    std::string shown = storedName;
    std::replace(shown.begin(), shown.end(), '_', ' ');
    return shown;
}

// ---------------------------------------------------------------- percussion maps

void ReadDrumSetTemplates(DrumSetTemplates& templates, std::istream& in)
{
    int ignored = 0, maps = 0, positions = 0;
    // The first number must be present but its value is unused. The other two must match this
    // build's sizes, because a record carries no length of its own.
    if (!(in >> ignored >> maps >> positions) || maps != CDrumMapSet::kMapCount
        || positions != CDrumMapSet::kSlotCount) {
        AddDefaultDrumSet(templates);
        return;
    }
    while (in.good()) {
        std::string word;
        // Skips the line break before the record and stops at the blank after the name, which the
        // first get below then reads.
        if (!(in >> word) || word.empty())
            break;
        // Each value is one blank and one byte, read by position so that
        // bytes of white space come back in their place.
        std::array<char, kMapValues> bytes{};
        bool whole = true;
        for (char& byte : bytes) {
            char blank = 0;
            if (!in.get(blank) || !in.get(byte)) {
                whole = false;
                break;
            }
        }
        if (!whole)
            break; // a record cut short is dropped
        DrumSetTemplate entry{word, CDrumMapSet()};
        for (int kind = 1; kind <= CDrumMapSet::kMapCount; ++kind) {
            CDrumMapSet::Map map{};
            // The bytes lie map after map: with 25 slots, kind 2 and slot 3 come from byte 1 * 25
            // + 3 = 28. The cast to uint8_t brings values above 127 back unchanged.
            for (int slot = 0; slot < CDrumMapSet::kSlotCount; ++slot)
                map[static_cast<std::size_t>(slot)] =
                    static_cast<uint8_t>(bytes[static_cast<std::size_t>((kind - 1) * CDrumMapSet::kSlotCount + slot)]);
            SetDrumMap(entry.maps, kind, map);
        }
        // The key is the shown name while the entry keeps the stored word; a later record with the
        // same shown name replaces the earlier one.
        templates[ShownTemplateName(word)] = entry;
    }
}

void ReadDrumSetTemplates(DrumSetTemplates& templates, const std::filesystem::path& path)
{
    // Binary mode keeps text translation, where a platform has it, from altering map bytes that
    // look like line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        AddDefaultDrumSet(templates);
        return;
    }
    ReadDrumSetTemplates(templates, in);
}

void LoadDrumSetTemplates(DrumSetTemplates& templates)
{
    templates.clear();
    ReadDrumSetTemplates(templates, UserFile(kDrumSetFile));
}

bool WriteDrumSetTemplates(const DrumSetTemplates& templates, const std::filesystem::path& path)
{
    return WriteWhole(path, DrumSetTemplatesText(templates));
}

std::string DrumSetTemplatesText(const DrumSetTemplates& templates)
{
    // The 5 and 25 must equal kMapCount and kSlotCount, or the reader turns the file down and
    // gives the default template. No line end follows, since each record begins with its own.
    std::string text = "0\n5\n25";
    for (const auto& [name, entry] : templates) {
        text += '\n';
        text += entry.storedName;
        for (int kind = 1; kind <= CDrumMapSet::kMapCount; ++kind)
            for (uint8_t byte : entry.maps.GetMap(kind)) {
                text += ' ';
                text += static_cast<char>(byte);
            }
    }
    return text;
}

void SaveDrumSetTemplates(const DrumSetTemplates& templates)
{
    WriteDrumSetTemplates(templates, UserFile(kDrumSetFile));
}

std::string FindDrumSetTemplateName(const DrumSetTemplates& templates, const CDrumMapSet& set)
{
    // When several templates hold equal maps, the first in name order wins.
    for (const auto& [name, entry] : templates)
        if (entry.maps == set)
            return name;
    return {};
}

// ---------------------------------------------------------------- tablature

void ReadTabTemplates(TabTemplates& templates, std::istream& in, bool programTemplate)
{
    while (in.good()) {
        std::string word;
        if (!(in >> word) || word.empty())
            break;
        TabTemplate entry{word, 0, {}, programTemplate};
        // A count that is not a number ends the reading; the templates already added stay.
        if (!(in >> entry.count))
            break;
        // Tested before the resize below, where a negative count would turn into a huge size.
        if (entry.count < 0 || entry.count > TabTuning::kMaxStrings) {
            // Skip the rest of the line: such a template never reaches a tuning.
            std::string rest;
            std::getline(in, rest);
            continue;
        }
        entry.tunings.resize(static_cast<std::size_t>(entry.count));
        bool whole = true;
        for (int& key : entry.tunings)
            if (!(in >> key)) {
                whole = false;
                break;
            }
        if (!whole)
            break;
        templates[ShownTemplateName(word)] = std::move(entry);
    }
}

void ReadTabTemplates(TabTemplates& templates, const std::filesystem::path& path, bool programTemplate)
{
    std::ifstream in(path);
    // A file that cannot be opened adds nothing; unlike the drum maps, tunings get no default
    // entry.
    if (in)
        ReadTabTemplates(templates, in, programTemplate);
}

void LoadTabTemplates(TabTemplates& templates)
{
    templates.clear();
    ReadTabTemplates(templates, GetProgramDataFolder(kTabFile, MELVORA_BUILD_DATA_DIR) / kTabFile, true);
    // Must come second: a user's entry then replaces the program's of that name and, marked false,
    // is written again on saving.
    ReadTabTemplates(templates, UserFile(kTabFile), false);
}

bool WriteTabTemplates(const TabTemplates& templates, const std::filesystem::path& path)
{
    return WriteWhole(path, TabTemplatesText(templates));
}

std::string TabTemplatesText(const TabTemplates& templates)
{
    std::ostringstream out;
    for (const auto& [name, entry] : templates) {
        if (entry.programTemplate)
            continue;
        // A line reads like "My_Bass 4 43 38 33 28": stored word, count, then that many keys.
        out << entry.storedName << ' ' << entry.count;
        for (int key : entry.tunings)
            out << ' ' << key;
        out << '\n';
    }
    return out.str();
}

void SaveTabTemplates(const TabTemplates& templates)
{
    WriteTabTemplates(templates, UserFile(kTabFile));
}

std::string FindTabTemplateName(const TabTemplates& templates, const TabTuning& tuning)
{
    for (const auto& [name, entry] : templates) {
        // The size test keeps std::equal inside tunings. Only the strings in use are compared, so
        // leftover keys beyond count do not matter.
        if (entry.count != tuning.count || static_cast<int>(entry.tunings.size()) < tuning.count)
            continue;
        if (std::equal(tuning.key.begin(), tuning.key.begin() + tuning.count, entry.tunings.begin()))
            return name;
    }
    return {};
}
