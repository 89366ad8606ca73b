#pragma once
// What the new-score dialog opens with and hands back: its settings block,
// the system templates and their staff table, the page format and setup.
// The dialog's window works on it; a caller may use it without the window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "score/PageFormat.h"
#include "score/SystemTemplates.h"

class IPropertiesOwner;
struct CNewScoreSettings;

// The settings block of the dialog, in its order.
struct CNewScoreFields {
    std::string title;
    std::string composer;
    int32_t systemType = 0;
    int32_t autoClefs = 1;
    int32_t lineSpacing = 0;
    std::string partName;
    int32_t titleShown = 1;
    int32_t composerShown = 1;
    int32_t staves = 0;
    int32_t systems = 0;
    int32_t measures = 0;
    int32_t staffSpacing = 0;
    int32_t systemSpacing = 0;
    int32_t further = 0;
    int32_t tempoValue = 4;
    int32_t tempoDots = 0;
    int32_t tempo = 120;
    std::array<int32_t, 64> valueA{};
    std::array<int32_t, 64> valueB{};
};

// The range of a number field.
struct FieldRange {
    int low, high;
};

class CNewScoreData {
public:
    static constexpr int kCustom = 17;
    static constexpr int kTypeCount = 18;
    static constexpr FieldRange kStavesRange{1, 32}, kSystemsRange{1, 32}, kMeasuresRange{1, 16},
        kStaffSpacingRange{72, 720}, kSystemSpacingRange{120, 1200}, kLineSpacingRange{18, 180};

    // One entry of the system-type list.
    struct Entry {
        int templateIndex;
        std::string name;
        int staffCount;
        bool partMode;
    };

    // Loads "SysTempl.dat" from `dataFolder`; settings 224 to 230 come from `settings`.
    CNewScoreData(IPropertiesOwner* settings, const std::filesystem::path& dataFolder);

    // Opening: the type from setting 224, the list decoded, the page format
    // reset and the selected type's template applied.
    void Open(bool newScoreMode);
    bool NewScoreMode() const { return m_newScoreMode; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // The list position of the current system type.
    int SelectedPosition() const;
    int TemplateIndexOf(int position) const;
    void LoadSystemTemplate(int index, bool forced);
    // The six number fields are edited only for Custom.
    bool CustomFieldsEnabled() const { return m_fields.systemType == kCustom; }
    // A new list selection (the fields already read).
    void ChangeSystemType(int position);
    // OK's changes, once the fields have been read.
    void Accept();
    // The record score creation takes.
    CNewScoreSettings ToSettings() const;

    CNewScoreFields& Fields() { return m_fields; }
    const CNewScoreFields& Fields() const { return m_fields; }
    const SystemTemplateSet& Templates() const { return m_templates; }
    SystemStaffTable& StaffTable() { return m_table; }
    const SystemStaffTable& StaffTable() const { return m_table; }
    CPageFormat& PageFormat() { return m_pageFormat; }
    const CPageFormat& PageFormat() const { return m_pageFormat; }
    CPageTemplates& PageSetup() { return m_pageSetup; }
    const CPageTemplates& PageSetup() const { return m_pageSetup; }
    IPropertiesOwner* Settings() const { return m_settings; }

private:
    void TakeCustomNumbers();
    void StoreCustomNumbers();

    IPropertiesOwner* m_settings;
    SystemTemplateSet m_templates;
    SystemStaffTable m_table;
    CNewScoreFields m_fields;
    CPageFormat m_pageFormat;
    CPageTemplates m_pageSetup;
    std::vector<Entry> m_entries;
    bool m_newScoreMode = true;
};

// Where "SysTempl.dat" and the "Templates" folder are: the installed data
// folder, else the build tree's.
std::filesystem::path NewScoreDataFolder();
// Tests point it elsewhere; answers the folder set before (empty: none).
std::filesystem::path SetNewScoreDataFolder(std::filesystem::path folder);
