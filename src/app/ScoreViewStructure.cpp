// The score view's structure commands of the context menu: systems and
// staves of the current line, through the editing controller.

#include "app/Melvora4View.h"

#include "app/Melvora4Doc.h"
#include "editing/ScoreEditController.h"

namespace {

constexpr int kInsertSystemAbove = 32827;
constexpr int kInsertSystemBelow = 32830;
constexpr int kRemoveSystem = 32833;
constexpr int kRemoveStaff = 32921;

} // namespace

bool CMelvora4View::OnStructureCommand(int id)
{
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
    default: return std::nullopt;
    }
}
