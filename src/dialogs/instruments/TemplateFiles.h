#pragma once
// Named templates of percussion maps ("drumset_templates.dat") and of custom
// tablature tunings ("tab_templates.dat"). A name is stored as one word with
// its blanks written as underscores and shown with blanks.

#include <array>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "score/stream/DrumMaps.h"

// Replaces map `kind` (1 to 5) of the set.
void SetDrumMap(CDrumMapSet& set, int kind, const CDrumMapSet::Map& map);

struct DrumSetTemplate {
    std::string storedName;
    CDrumMapSet maps;
};

// By shown name, in name order.
using DrumSetTemplates = std::map<std::string, DrumSetTemplate>;

// Replaces the collection with the user's templates.
void LoadDrumSetTemplates(DrumSetTemplates& templates);
// Adds the file's templates; a missing or damaged header gives one "<default>".
void ReadDrumSetTemplates(DrumSetTemplates& templates, const std::filesystem::path& path);
void ReadDrumSetTemplates(DrumSetTemplates& templates, std::istream& in);
// Writes the user's file whole; a failed write leaves the old file.
void SaveDrumSetTemplates(const DrumSetTemplates& templates);
bool WriteDrumSetTemplates(const DrumSetTemplates& templates, const std::filesystem::path& path);
// The file's text.
std::string DrumSetTemplatesText(const DrumSetTemplates& templates);
// The first template whose maps equal the set, or an empty name.
std::string FindDrumSetTemplateName(const DrumSetTemplates& templates, const CDrumMapSet& set);

// A tablature tuning: the MIDI key of strings 1 to 20 and the strings in use.
struct TabTuning {
    static constexpr int kMaxStrings = 20;
    std::array<int, kMaxStrings> key{};
    int count = 0;
};

struct TabTemplate {
    std::string storedName;
    int count = 0;
    std::vector<int> tunings;
    bool programTemplate = false;
};

using TabTemplates = std::map<std::string, TabTemplate>;

// The program's templates, then the user's, which replace those of their name.
void LoadTabTemplates(TabTemplates& templates);
// Adds the file's templates; more than 20 strings or a negative count is skipped.
void ReadTabTemplates(TabTemplates& templates, const std::filesystem::path& path, bool programTemplate);
void ReadTabTemplates(TabTemplates& templates, std::istream& in, bool programTemplate);
// Writes the user's templates (never the program's) to the user's file.
void SaveTabTemplates(const TabTemplates& templates);
bool WriteTabTemplates(const TabTemplates& templates, const std::filesystem::path& path);
// The file's text: the templates not from the program's file.
std::string TabTemplatesText(const TabTemplates& templates);
// The name of the first template with the tuning's count and keys, or an empty name.
std::string FindTabTemplateName(const TabTemplates& templates, const TabTuning& tuning);

// The stored word of a name, and the name of a stored word.
std::string StoredTemplateName(const std::string& name);
std::string ShownTemplateName(const std::string& storedName);
