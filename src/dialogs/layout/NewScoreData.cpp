/*
 * Holds the state behind the new-score dialog and turns it into the record for score creation.
 * Open chooses a system type and fills the staff table and the number fields from its template;
 * ChangeSystemType does the same for a new selection. Accept writes the Custom numbers into the
 * table and the settings, and ToSettings then gathers fields, table and page setup. Accept must
 * come before ToSettings, which takes its staves from the table and would otherwise miss the
 * Custom edits. The settings pointer may be null; numbers are then neither read nor stored.
 */
#include "dialogs/layout/NewScoreData.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/DataFolders.h"
#include "platform/StringTable.h"
#include "score/NewScoreSettings.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kLastSystemType = 224;
// Custom staves, systems, staff spacing, system spacing, line spacing, measures.
constexpr uint32_t kCustomStaves = 225, kCustomSystems = 226, kCustomStaffSpacing = 227,
                   kCustomSystemSpacing = 228, kCustomLineSpacing = 229, kCustomMeasures = 230;
constexpr uint32_t kUntitled = 24613;

// The system types as the list codes them: part-mode mark, staff count,
// tablature and percussion marks, then the name.
constexpr const char* kCodedTypes[CNewScoreData::kTypeCount] = {
    "+01--Solo / Part", "+02--Piano",         "-03--Vocal, Piano",   "-03--Solo, Piano",   "-01T-TAB only",
    "-02T-Guitar and TAB", "-02--SA, TB",     "-04--SA, TB, Piano",  "-04--S, A, T, B",    "-06--S, A, T, B, Piano",
    "+02--Duet",        "+03--Organ",         "-04--Quartet",        "-05--Quintet",       "-11--Small Orchestra",
    "-16--Orchestra",   "+01-PDrum",          "-01--Custom",
};

std::filesystem::path& FolderOverride()
{
    static std::filesystem::path folder;
    return folder;
}

} // namespace

// Hands back the former folder so that a caller can restore it later; an empty path removes the
// override.
std::filesystem::path SetNewScoreDataFolder(std::filesystem::path folder)
{
    return std::exchange(FolderOverride(), std::move(folder));
}

std::filesystem::path NewScoreDataFolder()
{
    if (!FolderOverride().empty())
        return FolderOverride();
#ifdef MELVORA_BUILD_DATA_DIR
    return GetProgramDataFolder(SystemTemplateSet::kFileName, MELVORA_BUILD_DATA_DIR);
#else
    return GetProgramDataFolder(SystemTemplateSet::kFileName, {});
#endif
}

// Keeps the settings pointer without owning it, so the settings must outlive this object.
CNewScoreData::CNewScoreData(IPropertiesOwner* settings, const std::filesystem::path& dataFolder)
    : m_settings(settings), m_pageSetup(settings)
{
    m_templates.Load(dataFolder.string());
    m_table.Reset();
    m_fields.title = LoadResString(kUntitled);
}

// Without settings the fields keep the values they had.
void CNewScoreData::TakeCustomNumbers()
{
    if (!m_settings)
        return;
    m_fields.staves = m_settings->GetSettingInt(kCustomStaves);
    m_fields.systems = m_settings->GetSettingInt(kCustomSystems);
    m_fields.measures = m_settings->GetSettingInt(kCustomMeasures);
    m_fields.staffSpacing = m_settings->GetSettingInt(kCustomStaffSpacing);
    m_fields.systemSpacing = m_settings->GetSettingInt(kCustomSystemSpacing);
    m_fields.lineSpacing = m_settings->GetSettingInt(kCustomLineSpacing);
}

void CNewScoreData::StoreCustomNumbers()
{
    if (!m_settings)
        return;
    m_settings->SetSettingInt(kCustomStaves, m_fields.staves);
    m_settings->SetSettingInt(kCustomSystems, m_fields.systems);
    m_settings->SetSettingInt(kCustomMeasures, m_fields.measures);
    m_settings->SetSettingInt(kCustomStaffSpacing, m_fields.staffSpacing);
    m_settings->SetSettingInt(kCustomSystemSpacing, m_fields.systemSpacing);
    m_settings->SetSettingInt(kCustomLineSpacing, m_fields.lineSpacing);
}

void CNewScoreData::Open(bool newScoreMode)
{
    m_newScoreMode = newScoreMode;
    int type = m_settings ? m_settings->GetSettingInt(kLastSystemType) : 0;
    // Open's last step fills only the table for Custom, so the numbers taken here survive. For
    // another type LoadSystemTemplate replaces them.
    if (type == kCustom)
        TakeCustomNumbers();

    // The list, from its coded texts; a type without its template is left
    // out, except Custom, which starts from the defaults.
    m_entries.clear();
    for (int index = 0; index < kTypeCount; ++index) {
        const std::string coded = kCodedTypes[index];
        // The code has fixed columns: sign, two digits, two marks, then the name from column 5.
        // "-04--S, A, T, B" gives 4 staves and the name "S, A, T, B"; a leading '+' keeps the
        // entry in the list when newScoreMode is false.
        const int staves = (coded[1] - '0') * 10 + (coded[2] - '0');
        if (staves == 0 || (index != kCustom && index >= m_templates.Count()))
            continue;
        m_entries.push_back({index, coded.substr(5), staves, coded[0] == '+'});
    }
    // Reset before a template is applied, because the paper kind is passed along when the staff
    // table is filled.
    m_pageFormat = CPageFormat{};
    m_pageFormat.orientation = kPortrait;
    // A stored number outside 0 to 17 falls back to type 1, Piano.
    if (type > kCustom || type < 0)
        type = 1;
    if (!newScoreMode) {
        type = 0;
        std::erase_if(m_entries, [](const Entry& entry) { return !entry.partMode; });
    }
    const bool listed = std::any_of(m_entries.begin(), m_entries.end(),
                                    [type](const Entry& entry) { return entry.templateIndex == type; });
    // The wanted type may have been left out of the list, so the first entry takes its place. The
    // list can be empty only outside new-score mode, where Custom is filtered out as well.
    if (!listed)
        type = m_entries.empty() ? kCustom : m_entries.front().templateIndex;
    m_fields.systemType = type;
    if (type == kCustom)
        FillSystemTemplateStaves(m_table, m_templates, kCustom, m_pageFormat.paperKind);
    else
        LoadSystemTemplate(type, true);
}

// A list position is not a template index, because entries can be missing. With all templates
// loaded and newScoreMode false, the list holds indices 0, 1, 10, 11 and 16, so Duet, index 10, is
// at position 2. Gives -1 when the current type is not listed.
int CNewScoreData::SelectedPosition() const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].templateIndex == m_fields.systemType)
            return static_cast<int>(i);
    return -1;
}

// The reverse of SelectedPosition. A position outside the list comes back unchanged, except that
// an empty list outside new-score mode gives 0.
int CNewScoreData::TemplateIndexOf(int position) const
{
    if (position >= 0 && position < static_cast<int>(m_entries.size()))
        return m_entries[static_cast<std::size_t>(position)].templateIndex;
    if (!m_newScoreMode && m_entries.empty())
        return 0;
    return position;
}

void CNewScoreData::LoadSystemTemplate(int index, bool forced)
{
    // An unforced change to Custom leaves the table as the previous type filled it, so Custom
    // starts from that type's staves.
    if (index == kCustom && !forced)
        return;
    FillSystemTemplateStaves(m_table, m_templates, index, m_pageFormat.paperKind);
    m_fields.systems = m_table.systemCount;
    m_fields.staves = m_table.staffCount;
    m_fields.measures = m_table.measuresPerSystem;
    m_fields.staffSpacing = m_table.entries[0].spacingBelow;
    // The last staff's gap is the distance to the next system. For two staves the staff spacing
    // comes from entry 0 and the system spacing from entry 1; with one staff both come from entry
    // 0. The clamp also turns a count of zero into entry 0 instead of -1.
    const int last = std::clamp<int>(m_table.staffCount - 1, 0, SystemStaffTable::kEntries - 1);
    m_fields.systemSpacing = m_table.entries[static_cast<std::size_t>(last)].spacingBelow;
    m_fields.lineSpacing = m_table.entries[0].lineSpacing;
    for (std::size_t i = 0; i < m_fields.valueA.size(); ++i) {
        m_fields.valueA[i] = m_table.entries[i].valueA;
        m_fields.valueB[i] = m_table.entries[i].valueB;
    }
}

void CNewScoreData::ChangeSystemType(int position)
{
    const int index = TemplateIndexOf(position);
    m_fields.systemType = index;
    // Stored as soon as the type is selected, without waiting for Accept.
    if (m_settings)
        m_settings->SetSettingInt(kLastSystemType, index);
    LoadSystemTemplate(index, false);
    // Must follow LoadSystemTemplate, which returns early for Custom and leaves the previous
    // type's numbers in the fields; the stored ones replace them here.
    if (index == kCustom)
        TakeCustomNumbers();
}

void CNewScoreData::Accept()
{
    // Applies to every type, not just Custom: a staff spacing of 300 with a system spacing of 200
    // raises the latter to 300.
    if (m_fields.systemSpacing < m_fields.staffSpacing)
        m_fields.systemSpacing = m_fields.staffSpacing;
    if (m_fields.systemType == kCustom) {
        // Limits the table to 1 to 32 staves, so 40 gives 32 and 0 gives 1.
        const int staves = std::clamp(m_fields.staves, kStavesRange.low, kStavesRange.high);
        m_table.staffCount = static_cast<uint16_t>(staves);
        m_table.systemCount = static_cast<uint16_t>(m_fields.systems);
        m_table.measuresPerSystem = static_cast<uint16_t>(m_fields.measures);
        for (int i = 0; i < staves; ++i) {
            SystemStaffEntry& entry = m_table.entries[static_cast<std::size_t>(i)];
            // Mirrors how LoadSystemTemplate reads the table: with three staves, entries 0 and 1
            // get the staff spacing and entry 2 the system spacing. Bracketing is not touched and
            // stays as the table had it.
            entry.spacingBelow = static_cast<uint16_t>(i < staves - 1 ? m_fields.staffSpacing : m_fields.systemSpacing);
            entry.staffTemplate = static_cast<uint8_t>(i);
        }
        StoreCustomNumbers();
    }
}

// Changes nothing here, so it can be called repeatedly. The system count goes into lineCount and
// the line spacing into staffSize.
CNewScoreSettings CNewScoreData::ToSettings() const
{
    CNewScoreSettings settings;
    settings.templateIndex = m_fields.systemType;
    settings.kind = m_fields.systemType;
    settings.title = m_fields.title;
    settings.composer = m_fields.composer;
    settings.insertClefs = m_fields.autoClefs != 0;
    settings.staffSize = m_fields.lineSpacing;
    settings.partName = m_fields.partName;
    settings.titleFlag = m_fields.titleShown != 0;
    settings.composerFlag = m_fields.composerShown != 0;
    settings.lineCount = m_fields.systems;
    settings.measuresPerLine = m_fields.measures;
    settings.firstSpacing = m_fields.staffSpacing;
    settings.secondSpacing = m_fields.systemSpacing;
    settings.clefCodes = m_fields.valueA;
    settings.keyValues = m_fields.valueB;
    // Keeps the loop inside the table's array even if the stored count is larger.
    const int staves = std::min<int>(m_table.staffCount, SystemStaffTable::kEntries);
    for (int i = 0; i < staves; ++i) {
        const SystemStaffEntry& entry = m_table.entries[static_cast<std::size_t>(i)];
        settings.staves.push_back({entry.staffTemplate, entry.bracketing});
    }
    settings.tempoUnit = m_fields.tempoValue;
    settings.tempoDots = m_fields.tempoDots;
    settings.tempoBeats = m_fields.tempo;
    settings.orientation = m_pageFormat.orientation;
    settings.pageTemplates = m_pageSetup;
    // The page formats are copied slot by slot, in addition to the whole page setup above.
    for (int slot = 0; slot < CPageTemplates::kTemplateCount; ++slot)
        settings.pageSetup.formats[static_cast<std::size_t>(slot)] = m_pageSetup.FormatAt(slot);
    settings.pageSetup.values = {m_pageSetup.GetMode(), m_pageSetup.GetPaperKind(), m_pageSetup.GetOrientation(), 0};
    return settings;
}
