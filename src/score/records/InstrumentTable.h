#pragma once
// The score's instrument templates: up to 256 entries, each a name, an
// abbreviation, a MIDI program (or drum key), a playback transposition and a
// display colour. Staves refer to a template by its index. The table is a
// plain value: dialogs edit a copy and the undo step keeps old and new.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CEnfReadStream;
class CEnfWriteStream;

// Score files from this version on no longer carry four unused bytes per entry.
constexpr uint16_t kFirstVersionWithoutInstrumentPadding = 276;

struct InstrumentTableEntry {
    static constexpr std::size_t kNameCapacity = 26;         // 25 characters
    static constexpr std::size_t kAbbreviationCapacity = 12; // 11 characters

    int16_t id = 0; // equals the index after any add or merge
    std::string name;
    std::string abbreviation;
    int16_t program = 0; // MIDI program, or drum key of a percussion template
    int16_t transposition = 0;
    int32_t colour = 0; // 0x00BBGGRR
    uint8_t percussion = 0;

    bool operator==(const InstrumentTableEntry&) const = default;
};

class CInstrumentTable {
public:
    static constexpr int kMaxEntries = 256;

    // The user's "instemp.def", or the built-in table when that fails.
    CInstrumentTable();

    int GetCount() const { return m_count; }
    int GetInstrumentNameSet() const { return m_instrumentNameSet; }
    int GetDrumNameSet() const { return m_drumNameSet; }
    void SetCount(int count);
    void SetNameSets(int instrumentNameSet, int drumNameSet);

    // Entry n below the count; anything else throws std::out_of_range.
    const InstrumentTableEntry& Entry(int n) const;
    InstrumentTableEntry& Entry(int n);

    // Texts of entry n; empty when n is not an entry (staves carry indexes
    // from files).
    std::string GetInstrumentTableEntryName(int n) const;
    std::string GetInstrumentShortName(int n) const;
    // Copy a text in, cut to 25 or 11 characters.
    void SetInstrumentTableEntryName(int n, std::string_view text);
    void SetInstrumentShortName(int n, std::string_view text);

    // Appends a "Piano" entry with program 0; -1 when the table is full.
    int AddDefaultEntry();
    // The first entry equal to entry `index` of the other table in every
    // field but the id; -1 when none.
    int FindEqualEntry(const CInstrumentTable& other, int index) const;
    // An equal entry's index, else the index of an appended copy; -1 when full.
    int AddEntry(const CInstrumentTable& other, int index);
    // indexMap[i] = AddEntry(other, i) for every entry of the other table.
    void MergeFrom(const CInstrumentTable& other, std::vector<int>& indexMap);
    int FindByName(std::string_view name) const;
    int FindByProgramAndName(std::string_view name, int program) const;

    // Instrument-template text (code page 1252), over the current content.
    // False on a count below 1, an entry line out of order, a table that
    // would grow past 256 entries, or a line that lacks its fields.
    bool ParseTemplateText(std::string_view text);
    // The table as instrument-template text.
    std::string FormatTemplateText() const;
    bool LoadTemplateFile(const std::string& path);
    bool WriteTemplateFile(const std::string& path) const;
    // "instemp.def" in the user data folder.
    bool LoadUserTemplates();
    bool LoadBuiltInDefaults();

    // The score file's record. The drum name set is not part of it.
    void ReadFromScore(CEnfReadStream& stream);
    void WriteToScore(CEnfWriteStream& stream) const;

    // Counts, name sets and the entries in use.
    bool operator==(const CInstrumentTable& other) const;

private:
    int16_t m_count = 0;
    int16_t m_instrumentNameSet = 0;
    int16_t m_drumNameSet = 0;
    std::array<InstrumentTableEntry, kMaxEntries> m_entries{};
};

bool LoadUserInstrumentTemplates(CInstrumentTable& table);
bool SaveUserInstrumentTemplates(const CInstrumentTable& table);
