#pragma once
// System templates: the kinds of score system a new score starts from, read
// from the text file "SysTempl.dat" beside the program, and the staff table
// of one system filled from a template.

#include <array>
#include <cstdint>
#include <istream>
#include <string>

struct SystemTemplateStaff {
    int32_t lineSpacingLetter = 0;
    int32_t lineSpacingA4 = 0;
    int32_t staffTemplate = 0;
    int32_t spacingLetter = 0;
    int32_t spacingA4 = 0;
    int32_t bracketing = 0;
    int32_t valueA = 0;
    int32_t valueB = 0;
};

struct SystemTemplate {
    static constexpr int kMaxStaves = 32;
    std::string key;
    std::string file;
    int32_t systemsLetter = 0;
    int32_t systemsA4 = 0;
    int32_t staffCount = 0;
    int32_t measuresPerSystem = 0;
    bool tablature = false;
    bool percussion = false;
    std::array<SystemTemplateStaff, kMaxStaves> staves{};
};

struct SystemStaffEntry {
    uint8_t lineSpacing = 100;
    uint8_t staffTemplate = 0;
    uint16_t spacingBelow = 200;
    uint16_t bracketing = 0;
    int32_t valueA = 1;
    int32_t valueB = 0;
};

struct SystemStaffTable {
    static constexpr int kEntries = 100;
    uint16_t systemCount = 0;
    uint16_t staffCount = 1;
    uint16_t measuresPerSystem = 3;
    std::array<SystemStaffEntry, kEntries> entries{};
    void Reset();
};

class SystemTemplateSet {
public:
    static constexpr int kSlots = 20;
    static constexpr const char* kFileName = "SysTempl.dat";

    // Empties the set and reads "SysTempl.dat" from the program's data folder.
    void Load(const std::string& folder);
    // Reads templates after those held. Only whole templates are kept: one cut
    // short or with a negative staff count ends the reading; one with more
    // than 32 staves is passed over.
    void Read(const std::string& path);
    void Read(std::istream& in);
    int FindByKey(const std::string& key) const;
    int Count() const { return m_count; }
    const SystemTemplate& At(int index) const { return m_templates[size_t(index)]; }

private:
    std::array<SystemTemplate, kSlots> m_templates{};
    int m_count = 0;
};

// The last four of six characters as a hexadecimal number; 0 for a token of another length.
int ParseTemplateHex(const std::string& token);
// Fills the table from template `index` (Letter values unless paperKind is 1,
// A4); entries past its staves get the defaults. An index outside the loaded
// templates fills defaults only. Answers 1.
int FillSystemTemplateStaves(SystemStaffTable& table, const SystemTemplateSet& set, int index, int paperKind);
