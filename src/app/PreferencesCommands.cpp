// Program Preferences (35023) and Document Preferences (35024).

#include "app/Melvora4App.h"

#include "app/CommandTable.h"
#include "app/MainFrame.h"
#include "app/Melvora4Doc.h"
#include "app/Melvora4View.h"
#include "score/records/InstrumentTable.h"
#include "dialogs/palettes/PaletteSet.h"
#include "midi/PerformanceStyles.h"
#include "score/Score.h"
#include "settings/PropertiesOwner.h"
#include "settings/ui/PropertiesDialog.h"

namespace {

constexpr uint32_t kPreferencesRehearsalStyle = 8224;

std::vector<std::string> InstrumentTableNames()
{
    const CInstrumentTable table;
    std::vector<std::string> names;
    for (int n = 0; n < table.GetCount(); ++n)
        names.push_back(table.GetInstrumentTableEntryName(n));
    return names;
}

} // namespace

// Both commands share the apply and instrument name hooks. They differ in whose settings are
// edited and in who receives the commands the dialog sends: the application for program
// preferences, the active view for document preferences.
void CMelvora4App::OnPreferences(int id)
{
    CMainFrame* frame = m_mainFrame.get();
    // Apply refreshes the current score view's document.
    auto refreshCurrent = [frame] {
        // The active document is looked up at each call, not captured, so Apply acts on whatever
        // is active at that moment.
        CMelvora4Doc* document = frame ? frame->ActiveDocument() : nullptr;
        CScore* score = document ? document->GetScore() : nullptr;
        if (score) {
            // "Lock to Time Signature" reaches the MIDI bars as "Play as written" does.
            score->SyncPlaybackSwitches();
            score->RecomputeAllMeasures();
            score->RefreshParts();
            if (const IPropertiesOwner* settings = score->GetDocProperties())
                CPaletteSet::Get().SetRehearsalLetters(settings->GetPrefInt(kPreferencesRehearsalStyle) == 1);
            ApplyPlaybackStyles(document->GetMidi());
            document->UpdateAllViews(nullptr, 0);
        }
        // Repaints the frame even when no score is open, as program preferences can be applied
        // without one.
        if (frame)
            frame->update();
    };
    CPropertiesDialogHooks hooks;
    hooks.applied = refreshCurrent;
    hooks.instrumentNames = InstrumentTableNames;

    if (id == ID_PROGRAM_PREFERENCES) {
        hooks.sendCommand = [this](uint32_t command) { OnCommand(static_cast<int>(command)); };
        RunPrefDialog(*this, std::move(hooks), 0, 0, frame);
        return;
    }
    CMelvora4Doc* document = frame ? frame->ActiveDocument() : nullptr;
    CMelvora4View* view = frame ? frame->ActiveView() : nullptr;
    CScore* score = document ? document->GetScore() : nullptr;
    IPropertiesOwner* settings = score ? score->GetDocProperties() : nullptr;
    // Without an open score there are no document settings to edit, so no dialog opens.
    if (!settings)
        return;
    hooks.sendCommand = [view](uint32_t command) {
        if (view)
            view->OnCommand(static_cast<int>(command));
    };
    RunPrefDialog(*settings, std::move(hooks), 1, 0, frame);
    // Done once the dialog has returned, whatever its outcome, because its result is not examined
    // here. Bars are therefore renumbered and the views refreshed even if nothing was applied.
    score->RenumberAllBars();
    document->UpdateAllViews(nullptr, 0);
}
