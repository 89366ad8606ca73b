// The part's layout commands of Format Score, Unify Score and Add Empty
// Pages: indents, distances, spacing, signatures and appended systems.

#include <algorithm>

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

// Wider than any line: layout puts such a system on a line of its own.
constexpr int32_t kLineOfItsOwn = 429496729;

} // namespace

void CPart::SetFirstLineIndentUndoable(CEditTransaction* transaction, int32_t indent)
{
    CSystemManager& manager = GetSystemManager();
    for (int n = 0; n < manager.GetSystemCount(); ++n) {
        CSystem* system = manager.GetSystem(n);
        system->SetParamUndoable(transaction, 1, n == 0 ? indent : 0);
        system->SetParamUndoable(transaction, 2, 0);
    }
}

void CPart::RespaceAllSystems(CEditTransaction* transaction)
{
    GetSystemManager().Respace(transaction);
}

void CPart::UnifyKeySignaturesBySystemUndoable(CEditTransaction* transaction)
{
    CSystemManager& manager = GetSystemManager();
    for (int n = 0; n < manager.GetSystemCount(); ++n)
        manager.GetSystem(n)->UnifyKeySignaturesUndoable(transaction);
}

void CPart::ResetTimeSignaturesUndoable(CEditTransaction* transaction)
{
    GetSystemManager().ResetTimeSignaturesUndoable(transaction);
}

void CPart::CopyLayoutFromUndoable(CEditTransaction* transaction, const CSystem* model)
{
    if (model)
        GetSystemManager().CopyLayoutFromUndoable(transaction, model);
}

void CPart::AppendSystemsUndoable(CEditTransaction* transaction, int lines, int perLine)
{
    perLine = std::max(perLine, 1);
    CSystemManager& manager = GetSystemManager();
    CSystem* last = manager.GetLastSystem();
    if (!last)
        return;
    const auto append = [&](int32_t width) {
        CSystem* added = manager.InsertSystemUndoable(transaction, manager.GetSystemCount(), false);
        if (!added)
            return added;
        added->ResizeUndoable(transaction, width);
        added->ShowAllMeasuresUndoable(transaction);
        last->CopyParamsFromUndoable(added, transaction, true, false);
        return added;
    };
    for (int line = 0; line < lines; ++line) {
        CSystem* first = append(kLineOfItsOwn);
        if (!first)
            break;
        RefreshLayout();
        // Its laid-out width is the line's: the line's systems share it.
        const int32_t width = std::max<int32_t>(first->GetEffectiveWidth() / perLine, 1);
        first->ResizeUndoable(transaction, width);
        for (int n = 1; n < perLine; ++n)
            if (!append(width))
                break;
    }
    RefreshLayout();
}
