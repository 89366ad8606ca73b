// A new score from the new-score settings and the system templates.

#include <algorithm>
#include <filesystem>

#include "score/NewScoreSettings.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemTemplates.h"
#include "score/records/InstrumentTable.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr int kCustomTemplate = 17;

// The built-in line-up of a staff count.
const char* LineUpKey(std::size_t staves)
{
    switch (staves) {
    case 1:
        return "IDR_ST_SYSTEM_SOLO_PART";
    case 2:
        return "IDR_ST_SYSTEM_PIANO";
    case 3:
        return "IDR_ST_SYSTEM_VOCAL_PIANO";
    case 4:
        return "IDR_ST_SYSTEM_QUARTET";
    default:
        return "IDR_ST_SYSTEM_ORCHESTRA";
    }
}

} // namespace

bool CScore::NewFromTemplate(CScoreDocModel* document, CNewScoreSettings settings, const SystemTemplateSet& templates,
                             const std::string& templateFolder)
{
    SetDocument(document);
    int index = settings.templateIndex;
    const bool custom = index == kCustomTemplate;
    // An index at or past the last template gives way to the built-in line-up for the staff count,
    // so three staves look up IDR_ST_SYSTEM_VOCAL_PIANO.
    if (index >= templates.Count() - 1)
        index = templates.FindByKey(LineUpKey(settings.staves.size()));
    // The custom index may have been caught by the fallback above, so it is put back.
    if (custom)
        index = kCustomTemplate;
    // Catches a negative index from the settings as well as a negative result of the key search.
    if (index < 0)
        return false;
    if (!custom) {
        if (index >= templates.Count())
            return false;
        const std::filesystem::path path = std::filesystem::path(templateFolder) / templates.At(index).file;
        CEnfReadStream stream(path.string(), document);
        // A missing file leaves the stream empty, which the loader refuses.
        stream.LoadFile();
        if (!LoadEnf(document, stream))
            return false;
    }
    // Drops whatever instruments the template file brought in, so that the score starts from a
    // default table.
    SetInstrumentTable(CInstrumentTable());
    if (custom && settings.staves.empty()) {
        // Without the dialog's staves, the custom template's own.
        SystemStaffTable table;
        table.Reset();
        FillSystemTemplateStaves(table, templates, index, settings.pageTemplates.GetPaperKind());
        // Two limits apply: the staff table's own size bounds the loop, while the clef and key
        // arrays are filled only up to kTableSize, so staves beyond that are still added, but
        // without codes.
        for (int i = 0; i < table.staffCount && i < SystemStaffTable::kEntries; ++i) {
            const SystemStaffEntry& entry = table.entries[static_cast<std::size_t>(i)];
            settings.staves.push_back({entry.staffTemplate, entry.bracketing});
            if (i < CNewScoreSettings::kTableSize) {
                settings.clefCodes[static_cast<std::size_t>(i)] = entry.valueA;
                settings.keyValues[static_cast<std::size_t>(i)] = entry.valueB;
            }
        }
    }
    SetTitle(settings.title);
    SetComposer(settings.composer);
    // A custom score has loaded no file, so its part is made here from the settings, whose staves
    // were filled in above if the caller gave none.
    if (custom)
        InsertPartFromSettingsUndoable(GetPartCount(), nullptr, settings);
    SetTempo(settings.tempoUnit, settings.tempoDots, settings.tempoBeats);
    RenumberPartIndexes();
    RefreshParts(nullptr);
    // A score loaded from a file takes the page setup on top of what the template brought, then
    // refreshes again.
    if (!custom) {
        ApplyNewScoreSettings(nullptr, settings.pageSetup, true, nullptr);
        RefreshParts(nullptr);
    }
    return true;
}
