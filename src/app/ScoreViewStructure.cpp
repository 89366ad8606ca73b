// The score view's structure commands of the context menu: systems and
// staves of the current line, through the editing controller.

#include "app/Melvora4View.h"

#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "dialogs/layout/ui/RelinkDlg.h"
#include "dialogs/instruments/ui/InstrumentTemplatesDialog.h"
#include "dialogs/layout/ui/SpacingDlg.h"
#include "dialogs/layout/ui/SystemDlg.h"
#include "score/Part.h"
#include "score/Score.h"
#include "editing/ScoreEditController.h"
#include "score/records/InstrumentTable.h"

namespace {

constexpr int kInsertSystemAbove = 32827;
constexpr int kInsertSystemBelow = 32830;
constexpr int kRemoveSystem = 32833;
constexpr int kRemoveStaff = 32921;
constexpr int kStaffSpacing = 35025;
constexpr int kPartLinking = 32939;
constexpr int kSystemManager = 32819;
constexpr int kInsertStaff = 32917;

} // namespace

// Serves both the staff spacing and the part linking command, telling them apart by the id alone.
// DoModal blocks until the dialog closes, so the setup before it and the cleanup after it bracket
// the whole time the dialog is open. Without a controller, or with a busy document, it returns
// before any mark is set.
void CMelvora4View::RunLayoutDialog(int id)
{
    EnsureController();
    if (!m_controller || m_document->IsBusyDocument())
        return;
    const bool spacing = id == kStaffSpacing;
    // Both marks are set before the repaint is requested, so a paint that happens while the dialog
    // is open finds them in place. For part linking the second mark is explicitly set to false. An
    // early return added below this point would have to clear both again.
    m_controller->SetLayoutDialogMark(true);
    m_controller->SetSpacingDialogMark(spacing);
    viewport()->update();
    std::unique_ptr<CEMFPrevNextDialog> dialog;
    if (spacing)
        dialog = std::make_unique<CENFSpacingDlg>(window());
    else
        dialog = std::make_unique<CRelinkDlg>(window());
    dialog->SetController(m_controller.get());
    dialog->SetPreferences(m_app);
    // The callback holds this local by reference, so it may run only while this function is still
    // active. It remembers the page last scrolled to; redraws on the same page therefore leave the
    // user's scroll position alone.
    int shownPage = m_controller->GetPageIndex();
    // A step to another page scrolls the view to it.
    dialog->SetViewRedraw([this, &shownPage] {
        if (m_controller->GetPageIndex() != shownPage) {
            shownPage = m_controller->GetPageIndex();
            const DevicePoint origin = m_controller->GetPageOrigin();
            ScrollToPoint(origin.x, origin.y, 2);
        }
        OnUpdate(nullptr, 0, nullptr);
    });
    dialog->DoModal();
    m_controller->SetLayoutDialogMark(false);
    m_controller->SetSpacingDialogMark(false);
    viewport()->update();
    m_document->UpdateAllViews(nullptr, 0);
}

// Runs the system dialog for two commands; insert says which one opened it. Apart from the early
// return at the top, both outcomes of the dialog end in the same cleanup: the mark is cleared, the
// parts are refreshed, the position is synchronised and the views are updated.
void CMelvora4View::RunSystemManager(bool insert)
{
    EnsureController();
    if (!m_controller || m_document->IsBusyDocument())
        return;
    // The request is a static of the dialog class, so it is set before the dialog object is
    // constructed. It is written for both commands, which keeps a true from an earlier insert from
    // carrying over.
    CEMFSystemDlg::SetInsertRequest(insert);
    m_controller->SetLayoutDialogMark(true);
    viewport()->update();
    CEMFSystemDlg dialog(window());
    dialog.SetController(m_controller.get());
    dialog.SetPreferences(m_app);
    dialog.SetViewRedraw([this] { OnUpdate(nullptr, 0, nullptr); });
    dialog.SetWheelSink([this](QWheelEvent* event) { wheelEvent(event); });
    // The templates dialog works on its own copy of the table. The caller's table is overwritten
    // only after Accepted; otherwise false is returned and the table stays as it was.
    dialog.SetTemplatesRunner([&dialog, this](CInstrumentTable& table) {
        CInstrumentTemplatesDialog templates(&dialog);
        templates.m_table = table;
        templates.SetInstrumentSettingsRunner([this] { m_app->OnInstrumentSettingsCommand(); });
        if (templates.DoModal() != QDialog::Accepted)
            return false;
        table = templates.m_table;
        return true;
    });
    dialog.SetCommandSink([this](int command) { m_app->PostCommand(command); });
    const int result = dialog.DoModal();
    if (result == CEMFSystemDlg::kResultNewDocument) {
        // The position is synchronised before the current part is asked for, because that part is
        // handed to OpenFromSystem as the source. If no document comes back, the branch ends and
        // just the common cleanup follows.
        m_controller->SyncPosition();
        CPart* part = m_controller->GetCurrentPart();
        if (CMelvora4Doc* made = m_app->OpenFromSystem(*m_document, part)) {
            made->GetScore()->CopyPlainSettings(*m_document->GetScore());
            // The description goes to the copy without undo history.
            CEditTransaction direct(made, nullptr, made->GetIdCounter());
            if (CPart* first = made->GetScore()->GetPart(0))
                dialog.ApplyToNewDocument(&direct, *first);
            made->UpdateAllViews(nullptr, 0);
        }
    }
    m_controller->SetLayoutDialogMark(false);
    if (m_document->GetScore())
        m_document->GetScore()->RefreshParts(nullptr);
    m_controller->SyncPosition();
    viewport()->update();
    m_document->UpdateAllViews(nullptr, 0);
}

// The result says whether the id belongs to this group, not whether anything changed: a known
// command returns true even when a missing controller or a busy document stops it. False leaves
// the id to other handlers. The two dialog commands leave early because their runners make these
// checks and update the views themselves.
bool CMelvora4View::OnStructureCommand(int id)
{
    if (id == kSystemManager || id == kInsertStaff) {
        RunSystemManager(id == kInsertStaff);
        return true;
    }
    if (id == kStaffSpacing || id == kPartLinking) {
        RunLayoutDialog(id);
        return true;
    }
    if (id != kInsertSystemAbove && id != kInsertSystemBelow && id != kRemoveSystem && id != kRemoveStaff)
        return false;
    EnsureController();
    if (!m_controller || m_document->IsBusyDocument())
        return true;
    switch (id) {
    case kInsertSystemAbove: m_controller->InsertSystemAbove(); break;
    case kInsertSystemBelow: m_controller->InsertSystemBelow(); break;
    case kRemoveSystem: m_controller->RemoveSystem(); break;
    case kRemoveStaff: m_controller->RemoveStaff(); break;
    default: break;
    }
    viewport()->update();
    m_document->UpdateAllViews(nullptr, 0);
    return true;
}

// Returns nullopt for ids outside this group. Unlike the command handlers it does not create the
// controller, so until one exists these commands are reported as disabled. The pointer is tested
// first in each condition, which keeps the later calls from going through null.
std::optional<CMelvora4View::CommandState> CMelvora4View::StructureCommandState(int id)
{
    switch (id) {
    case kInsertSystemAbove:
    case kInsertSystemBelow:
    case kRemoveSystem: return CommandState{m_controller != nullptr, -1};
    case kRemoveStaff: return CommandState{m_controller && m_controller->CanRemoveStaff(), -1};
    case kStaffSpacing:
    case kPartLinking:
    case kSystemManager:
    case kInsertStaff:
        return CommandState{m_controller && m_controller->GetCurrentLine() && !m_document->IsBusyDocument(), -1};
    default: return std::nullopt;
    }
}
