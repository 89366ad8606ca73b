/*
 * Holds a set of ticks, one per non-ossia staff of the current part, and writes it to the current
 * line as an undoable edit. Load fills the ticks and the number required, SetLinked changes them,
 * and Apply accepts them only when the two numbers agree. Controller, part and line are fetched
 * anew in each operation, so the current line at Apply should still be the one Load read. Neither
 * Apply nor Merge reads the ticks again; that takes another Load.
 */
#include "dialogs/layout/RelinkEdit.h"

#include <cstdio>

#include "score/edit/EditTransaction.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "platform/MessageService.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

namespace relink {

CRelinkEdit::CRelinkEdit(CScoreEditController* controller) : m_controller(controller) {}

void CRelinkEdit::Load()
{
    // Everything is emptied first, so a missing controller or part leaves no rows and a required
    // count of 0.
    m_rows.clear();
    m_flags.clear();
    m_required = m_ticked = 0;
    m_pending = false;
    CPart* part = m_controller ? m_controller->GetCurrentPart() : nullptr;
    const CPageLine* line = m_controller ? m_controller->GetCurrentLine() : nullptr;
    if (!part)
        return;
    const CSystemManager& manager = part->GetSystemManager();
    const int staves = manager.GetNonOssiaStaffCount();
    m_flags.assign(static_cast<std::size_t>(staves), false);
    for (int n = 0; n < staves; ++n) {
        const CStaff* staff = manager.GetNonOssiaStaff(n);
        m_rows.push_back(staff ? staff->GetName() + "\t" + staff->GetAbbreviation() : std::string("\t"));
    }
    if (!line)
        return;
    // Ticks start out complete: a line showing staves 0 and 3 of a five-staff part gets flags
    // 1,0,0,1,0 and needs 2.
    m_required = m_ticked = line->CountNonOssiaStaves();
    for (int n = 0; n < m_required; ++n) {
        const CLineStaff* record = line->GetNonOssiaStaff(n);
        const int index = record ? record->GetIndexAmongNonOssia() : -1;
        if (index >= 0 && index < staves)
            m_flags[static_cast<std::size_t>(index)] = true;
    }
}

bool CRelinkEdit::IsLinked(int row) const
{
    return row >= 0 && row < StaffCount() && m_flags[static_cast<std::size_t>(row)];
}

void CRelinkEdit::SetLinked(int row, bool linked)
{
    if (row < 0 || row >= StaffCount())
        return;
    // The count moves only on a real change, so setting a row twice to the same value cannot upset
    // it.
    if (m_flags[static_cast<std::size_t>(row)] != linked)
        m_ticked += linked ? 1 : -1;
    m_flags[static_cast<std::size_t>(row)] = linked;
    m_pending = true;
}

bool CRelinkEdit::Apply(int scope)
{
    // Each staff of the line needs one ticked target. With 3 required and 1 ticked, the message is
    // kCheckMore with "2"; the changes stay pending.
    if (m_ticked != m_required) {
        char difference[16];
        std::snprintf(difference, sizeof difference, "%u",
                      static_cast<unsigned>(m_ticked > m_required ? m_ticked - m_required : m_required - m_ticked));
        ShowMessage(m_ticked < m_required ? kCheckMore : kUncheckSome, MB_OK | MB_ICONWARNING, {difference});
        return false;
    }
    m_pending = false;
    CPart* part = m_controller ? m_controller->GetCurrentPart() : nullptr;
    CPageLine* line = m_controller ? m_controller->GetCurrentLine() : nullptr;
    CEditTransaction* transaction = m_controller ? m_controller->GetTransaction() : nullptr;
    if (!part || !line || !transaction)
        return false;
    // Row numbers are gathered in ascending order: flags 0,1,0,1 give {1, 3}.
    std::vector<int> positions;
    for (int n = 0; n < StaffCount(); ++n)
        if (m_flags[static_cast<std::size_t>(n)])
            positions.push_back(n);
    // The move and the removal of unused ossia staves share one transaction, so one undo takes
    // back both.
    transaction->Begin(kRelinkLabel);
    line->ApplyStaffOrder(positions, static_cast<int>(positions.size()), transaction, scope);
    CSystemManager& manager = part->GetSystemManager();
    manager.NotifyLongChunkData(transaction);
    manager.RemoveUnusedOssiaStavesUndoable(transaction);
    transaction->End();
    return true;
}

bool CRelinkEdit::Merge(bool next)
{
    CPageLine* line = m_controller ? m_controller->GetCurrentLine() : nullptr;
    CEditTransaction* transaction = m_controller ? m_controller->GetTransaction() : nullptr;
    if (!line || !transaction)
        return false;
    // Asked before Begin, so a refusal opens no transaction.
    if (!(next ? line->CanMergeWithNext() : line->CanMergeWithPrevious()))
        return false;
    transaction->Begin(kMergeLabel);
    const bool merged = next ? line->MergeWithNextUndoable(transaction) : line->MergeWithPreviousUndoable(transaction);
    // A merge that failed part-way is taken back whole, in both directions.
    if (merged)
        transaction->End();
    else
        transaction->Cancel();
    m_controller->RefreshCurrentPart();
    return merged;
}

} // namespace relink
