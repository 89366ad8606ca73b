// scoretempl: writes the score templates of the new-score dialog, one ENF
// file per system type of "SysTempl.dat" (Custom is built from the dialog
// and has none), each a score of that type's staves and systems.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "score/edit/ScoreDocModel.h"
#include "score/EnfWriter.h"
#include "score/NewScoreSettings.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/SystemTemplates.h"

namespace {

// The index of the Custom entry in the template set: main skips it, and SettingsOf passes it as
// the template index of every score.
constexpr int kCustom = 17;

// Turns one system type into the settings the dialog would hand over. The score is built as Custom
// with its staves listed one by one, while kind keeps the real type's index.
CNewScoreSettings SettingsOf(const SystemTemplateSet& set, int index)
{
    SystemStaffTable table;
    table.Reset();
    FillSystemTemplateStaves(table, set, index, 0);
    CNewScoreSettings settings;
    settings.templateIndex = kCustom;
    settings.kind = index;
    settings.insertClefs = true;
    settings.titleFlag = true;
    settings.composerFlag = true;
    settings.lineCount = table.systemCount;
    settings.measuresPerLine = table.measuresPerSystem;
    // Entry 0 is read even when the type has no staves.
    settings.staffSize = table.entries[0].lineSpacing;
    settings.firstSpacing = table.entries[0].spacingBelow;
    // The last staff's spacing closes the system; with no staves this falls back to entry 0
    // instead of index -1.
    const int last = table.staffCount > 0 ? table.staffCount - 1 : 0;
    settings.secondSpacing = table.entries[static_cast<std::size_t>(last)].spacingBelow;
    for (int i = 0; i < table.staffCount; ++i) {
        const SystemStaffEntry& entry = table.entries[static_cast<std::size_t>(i)];
        settings.staves.push_back({entry.staffTemplate, entry.bracketing});
        // The staff list grows as needed, but the clef and key tables have a fixed size, so staves
        // past kTableSize go into the list alone.
        if (i < CNewScoreSettings::kTableSize) {
            settings.clefCodes[static_cast<std::size_t>(i)] = entry.valueA;
            settings.keyValues[static_cast<std::size_t>(i)] = entry.valueB;
        }
    }
    return settings;
}

} // namespace

// Returns 3 for wrong arguments, 1 for an empty template set or a score that cannot be built, and
// 2 for a file that cannot be written. The first failure ends the run, and the files written
// before it stay in the folder.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: scoretempl SysTempl.dat out-folder\n");
        return 3;
    }
    SystemTemplateSet set;
    set.Read(std::string(argv[1]));
    if (set.Count() == 0) {
        std::fprintf(stderr, "%s: no templates\n", argv[1]);
        return 1;
    }
    const std::filesystem::path folder = argv[2];
    // An existing folder is accepted; one that cannot be created throws.
    std::filesystem::create_directories(folder);
    for (int index = 0; index < set.Count(); ++index) {
        if (index == kCustom)
            continue;
        // Declared before the score, which is given its address, so that the score is destroyed
        // first.
        CScoreDocModel document;
        auto score = std::make_unique<CScore>(0, &document);
        if (!score->NewFromTemplate(&document, SettingsOf(set, index), set, folder.string())) {
            std::fprintf(stderr, "%s: not built\n", set.At(index).key.c_str());
            return 1;
        }
        // A percussion system's staves are percussion staves.
        if (set.At(index).percussion)
            for (int p = 0; p < score->GetPartCount(); ++p) {
                // Staves are reached through each part's own system manager, so every part has to
                // be visited.
                const CSystemManager& grid = score->GetPart(p)->GetSystemManager();
                for (int s = 0; s < grid.GetStaffCount(); ++s)
                    if (CStaff* staff = grid.GetStaff(s))
                        staff->ConvertToPercussionUndoable(nullptr, nullptr);
            }
        // The file name comes from the template set itself, so it must be unique there or a later
        // score overwrites an earlier one.
        const std::string path = (folder / set.At(index).file).string();
        if (!SaveEnf(*score, path)) {
            std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
            return 2;
        }
    }
    return 0;
}
