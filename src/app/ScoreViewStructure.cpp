// The score view's structure commands of the context menu: systems and
// staves of the current line, through the editing controller.

#include "app/Melvora4View.h"

#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "dialogs/layout/ui/RelinkDlg.h"
#include "dialogs/layout/ui/SpacingDlg.h"
#include "editing/ScoreEditController.h"

namespace {

constexpr int kInsertSystemAbove = 32827;
constexpr int kInsertSystemBelow = 32830;
constexpr int kRemoveSystem = 32833;
constexpr int kRemoveStaff = 32921;
constexpr int kStaffSpacing = 35025;
constexpr int kPartLinking = 32939;

} // namespace

void CMelvora4View::RunLayoutDialog(int id)
{
    EnsureController();
    if (!m_controller || m_document->IsBusyDocument())
        return;
    const bool spacing = id == kStaffSpacing;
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

bool CMelvora4View::OnStructureCommand(int id)
{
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

std::optional<CMelvora4View::CommandState> CMelvora4View::StructureCommandState(int id)
{
    switch (id) {
    case kInsertSystemAbove:
    case kInsertSystemBelow:
    case kRemoveSystem: return CommandState{m_controller != nullptr, -1};
    case kRemoveStaff: return CommandState{m_controller && m_controller->CanRemoveStaff(), -1};
    case kStaffSpacing:
    case kPartLinking:
        return CommandState{m_controller && m_controller->GetCurrentLine() && !m_document->IsBusyDocument(), -1};
    default: return std::nullopt;
    }
}
