// The Transpose command: the sheet, the range as a selection set, and the
// transposition job as one "Transpose" step run under the progress dialog.

#include "app/Melvora4View.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ProgressJob.h"
#include "dialogs/palettes/Transposition.h"
#include "dialogs/palettes/ui/TransposeSheet.h"
#include "score/edit/EditTransaction.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "editing/TransposeJob.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "platform/MessageService.h"
#include "platform/ui/UiRequests.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kTransposeCommand = 32851;
constexpr int32_t kTransposeLabel = 44184;
constexpr uint32_t kTransposeFailed = 24744;

// The clef in force at the measure's first column (treble without one).
int ClefAtFirstGroup(const CMeasure& measure)
{
    // Passing null asks for the first event of the measure. A measure without events is looked up
    // at position 0 instead.
    const CVerticalEventChunk* first = measure.FindNextVerticalEvent(nullptr);
    const CClefChunk* clef = measure.GetClefAt(first ? first->GetXPosition() : 0);
    return clef ? clef->GetKind() : kClefTreble;
}

// Staff order, then system order: each staff's measures run left to right.
void SortMeasures(std::vector<CMeasure*>& measures)
{
    // Pairs compare by their first member and then by the second, so staff 0 in system 5 comes
    // before staff 1 in system 0. A measure without a system sorts as if it were in system 0.
    const auto order = [](const CMeasure* measure) {
        const CSystem* system = measure->GetSystem();
        return std::pair{measure->GetStaffIndex(), system ? system->GetIndex() : 0};
    };
    std::stable_sort(measures.begin(), measures.end(),
                     [&](const CMeasure* a, const CMeasure* b) { return order(a) < order(b); });
    // unique drops only neighbouring equal pointers, so it has to come after the sort, which
    // brings measures with the same staff and system together.
    measures.erase(std::unique(measures.begin(), measures.end()), measures.end());
}

// The chord editor, asked from the job's worker, runs on the user-interface thread.
class CChordEditorOnUiThread {
public:
    // Installing an empty editor is how the current one is obtained: the setter hands back what
    // was installed before, and it is kept for the destructor.
    CChordEditorOnUiThread() : m_previous(SetGuitarChordEditor({}))
    {
        GuitarChordEditor previous = m_previous;
        // The replacement captures its own copy of the previous editor. The inner lambda writes
        // into a local of this call, so RunModalOnUiThread has to finish before the result is
        // returned. If no editor was installed, a default result goes back to the job.
        SetGuitarChordEditor([previous](CGuitarChordChunk& chord, IPropertiesOwner* properties, int start) {
            GuitarChordEditResult result;
            if (previous)
                ui_requests::RunModalOnUiThread([&] {
                    result = previous(chord, properties, start);
                    return 0;
                });
            return result;
        });
    }
    // Restoring here ties the redirection to a scope, so the original editor returns on whatever
    // path the scope is left. Copying is disabled because a second object would restore the editor
    // a second time, possibly while the first is still in use.
    ~CChordEditorOnUiThread() { SetGuitarChordEditor(m_previous); }
    CChordEditorOnUiThread(const CChordEditorOnUiThread&) = delete;
    CChordEditorOnUiThread& operator=(const CChordEditorOnUiThread&) = delete;

private:
    GuitarChordEditor m_previous;
};

} // namespace

// Runs the job under the progress dialog with the document busy; false when it failed.
bool RunTransposeJob(CTransposeJob& job, CScoreDocModel* document)
{
    if (document)
        document->SetBusy(true);
    // The redirection must be in place before the progress run starts the job, and as a local it
    // lasts until this function returns.
    CChordEditorOnUiThread editor;
    CProgressJob progress([&](CProgressJob& running) { return job.Run(&running) ? 1 : 0; });
    const bool ok = progress.Run() != 0;
    if (document)
        document->SetBusy(false);
    return ok;
}

// Needs a controller with a score and a document that is not busy. Foreign ids give nullopt, which
// differs from a disabled state.
std::optional<CMelvora4View::CommandState> CMelvora4View::TransposeCommandState(int id)
{
    if (id != kTransposeCommand)
        return std::nullopt;
    const bool enabled = m_controller && m_controller->GetScore() && !m_document->IsBusyDocument();
    return CommandState{enabled, -1};
}

// Returns true for its own id even when there is nothing to transpose or the user cancels; false
// means only that the id is not the Transpose command.
bool CMelvora4View::OnTransposeCommand(int id)
{
    if (id != kTransposeCommand)
        return false;
    CScoreEditController* controller = m_controller.get();
    CPart* part = controller ? controller->GetCurrentPart() : nullptr;
    if (!part || !m_app || m_document->IsBusyDocument())
        return true;
    CSystemManager& manager = part->GetSystemManager();

    TransposeSheetInput input;
    input.settings.Load(*m_app);
    // A clone is kept because SelectRange further down works on the controller's own selection,
    // while the choice "selection" must still find the measures that were selected when the sheet
    // opened. It stays null when there was no usable selection.
    std::unique_ptr<CScoreSelection> selection;
    if (controller->GetSelection() && !controller->GetSelection()->IsEmpty()) {
        selection = controller->CloneSelection();
        if (selection)
            selection->CollectMeasures();
        // A selection that yields no measures is treated as none. This also guarantees that
        // front() below is called on a filled vector.
        if (selection && selection->Measures().empty())
            selection.reset();
    }
    // The measure the Type page shows.
    CMeasure* shown = nullptr;
    if (selection) {
        // The sort works on a copy, so the order inside the selection itself is untouched. The
        // first entry is then the leftmost selected measure of the topmost selected staff.
        std::vector<CMeasure*> measures = selection->Measures();
        SortMeasures(measures);
        shown = measures.front();
        input.hasSelection = true;
        input.selectionFirst = selection->GetFirstBarNumber();
        input.selectionLast = selection->GetLastBarNumber();
    } else {
        CPageLine* line = controller->GetCurrentLine();
        CSystem* system = line ? line->FirstSystem() : nullptr;
        shown = system ? system->GetMeasure(0) : nullptr;
        if (!shown)
            shown = manager.GetFirstMeasure(false);
    }
    // With no measure to show, or no key signature in it, the key falls back to 0. The key and
    // clef found here are used twice: to fill the sheet and later as the old key and shown clef of
    // the job.
    input.key = shown && shown->GetKeySignature() ? shown->GetKeySignature()->GetMidiKey() : 0;
    input.clef = shown ? ClefAtFirstGroup(*shown) : kClefTreble;
    // A missing staff still adds an empty name, so that the position in the list remains equal to
    // the staff index.
    for (int n = 0; n < manager.GetStaffCount(); ++n)
        input.staffNames.push_back(manager.GetStaff(n) ? manager.GetStaff(n)->GetName() : std::string());
    CLineStaff* row = controller->GetCurrentStaffRow();
    input.currentStaff = row ? std::max(0, row->GetStaffIndex()) : 0;
    input.firstMeasure = manager.GetFirstBarNumber();
    input.lastMeasure = manager.GetLastBarNumber();
    if (!input.hasSelection) {
        input.selectionFirst = input.firstMeasure;
        input.selectionLast = input.lastMeasure;
    }

    CTransposeSheet sheet(input, this);
    if (sheet.exec() == QDialog::Accepted) {
        const TransposeSheetResult result = sheet.Result();
        result.settings.Save(*m_app);
        std::vector<CMeasure*> measures;
        if (result.range == 1 && selection) {
            measures = selection->Measures();
        } else {
            // Both ends stay -1 unless the sheet returned a bar range (2). Range 1 without a kept
            // selection also arrives here with -1 for both.
            int first = -1;
            int last = -1;
            if (result.range == 2) {
                const CSystem* from = manager.FindSystemByBarNumber(result.from);
                const CSystem* through = manager.FindSystemByBarNumber(result.through);
                // Bar numbers are turned into system indices. A start that is not found becomes
                // the first system and an end that is not found becomes the last one, so with 12
                // systems the fallback range is 0 to 11.
                first = from ? from->GetIndex() : 0;
                last = through ? through->GetIndex() : manager.GetSystemCount() - 1;
            }
            controller->SelectRange(first, last, result.staff);
            if (const CScoreSelection* range = controller->GetSelection())
                measures = range->Measures();
        }
        // Sorted again because these measures come straight from a selection, and the earlier sort
        // was applied to a separate copy.
        SortMeasures(measures);

        TransposeJobOptions options;
        options.type = result.settings.type;
        options.strategy = result.settings.strategy;
        options.adjustStems = result.settings.Has(TransposeSettings::kAdjustStems);
        options.moveRests = result.settings.Has(TransposeSettings::kMoveRests);
        options.transposeSymbols = result.settings.Has(TransposeSettings::kTransposeSymbols);
        options.voice = result.voice;
        options.oldKey = input.key;
        options.newKey = result.newKey;
        options.shownClef = input.clef;
        CTransposeJob job(std::move(measures), options);
        const int ask = result.settings.Has(TransposeSettings::kAskChord) ? 1 : 0;
        CEditTransaction* transaction = m_document->GetEditTransaction();
        // Begin and End enclose the whole job, which makes all its edits one undo step under this
        // label. End is reached after a failed run too.
        transaction->Begin(kTransposeLabel);
        // The meaning of the two middle arguments depends on the type: new clef and octaves, key
        // difference and direction, or half steps and direction. For a key change the difference
        // is taken from the folded old key, so a folded key of 1 and a new key of 3 pass 2.
        switch (options.type) {
        case kTransposeClef: job.SetParameters(transaction, result.newClef, result.settings.octaves, ask); break;
        case kTransposeKey:
            job.SetParameters(transaction, result.newKey - FoldKey(input.key), result.settings.direction, ask);
            break;
        default: job.SetParameters(transaction, result.settings.halfSteps, result.settings.direction, ask); break;
        }
        RunTransposeJob(job, m_document);
        transaction->End();
        // The return value of the run is not used; failure is read from the job itself, and the
        // message appears after the step is closed and the document is no longer busy.
        if (job.HasFailed())
            ShowMessage(kTransposeFailed, MB_OK | MB_ICONWARNING);
    }
    // Reached after Cancel as well as after a run. It also removes the range that SelectRange put
    // into the controller to collect the measures.
    controller->ClearSelection(true);
    controller->SyncPosition();
    m_document->UpdateAllViews(nullptr, 0);
    return true;
}
