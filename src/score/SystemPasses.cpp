// Queries over a bar's measures and the operations it forwards to each of them.

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"

// ------------------------------------------------------------ queries

bool CSystem::HasRepeatLastMeasure() const
{
    return std::any_of(m_measures.begin(), m_measures.end(),
                       [](const auto& measure) { return measure && measure->IsRepeatLast(); });
}

bool CSystem::HasFlaggedMeasure(int count) const
{
    // Only the first `count` slots are looked at. Clamping keeps the end iterator inside the
    // vector: a count of 5 over 3 measures checks 3, and a negative count checks none and answers
    // false.
    const auto end = m_measures.begin() + std::clamp(count, 0, GetMeasureCount());
    return std::any_of(m_measures.begin(), end,
                       [](const auto& measure) { return measure && measure->IsWrongDuration(); });
}

// Adds to the caller's map without clearing it, so totals can build up over several systems.
// Hidden measures are left out, and the time signature, which belongs to the system, counts once
// and only where it is owned.
void CSystem::CountChunkTags(std::map<Tag, int>& counts) const
{
    for (const auto& measure : m_measures)
        if (measure && measure->IsShown())
            measure->CountTags(counts);
    if (OwnsTimeSignature())
        ++counts[CTimeSignatureChunk::kTag];
}

void CSystem::CollectShownStaves(std::vector<bool>& shown) const
{
    // The vector only grows, so one vector can be passed through systems of different sizes. An
    // entry once true stays true: {true, false} met by hidden, shown, shown becomes {true, true,
    // true}.
    if (shown.size() < m_measures.size())
        shown.resize(m_measures.size(), false);
    for (std::size_t slot = 0; slot < m_measures.size(); ++slot)
        shown[slot] = shown[slot] || (m_measures[slot] && m_measures[slot]->IsShown());
}

void CSystem::CreateMissingMeasures()
{
    if (!m_manager)
        return;
    // Slot numbers equal staff indexes, which is how the staff for an empty slot is found. The
    // loop fills existing slots and does not add any. The measures are made directly, with no
    // transaction, and an id is drawn only when one is needed.
    for (int slot = 0; slot < GetMeasureCount(); ++slot)
        if (CStaff* staff = m_manager->GetStaff(slot); staff && !GetMeasure(slot))
            CreateMeasure(*this, *staff, m_manager->NewId());
}

IPropertiesOwner* CSystem::GetDocProperties() const
{
    // The first measure present answers for the whole system; a system without measures gives
    // nullptr.
    for (const auto& measure : m_measures)
        if (measure)
            return measure->GetDocumentProperties();
    return nullptr;
}

// ------------------------------------------------------------ forwarding

void CSystem::DeselectAll()
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->DeselectAll();
    // The time signature hangs on the system and not on a measure, so the loop above does not
    // reach it.
    if (m_timeSignature)
        m_timeSignature->Deselect();
}

void CSystem::ClearMeasureSelection()
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->DeselectMeasure();
}

void CSystem::ClearHighlights()
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->ClearHighlights();
    // Jumps hang on a barline and carry their own highlight, so they are cleared along with it.
    const auto unhighlight = [](CBarlineChunk* barline) {
        if (!barline)
            return;
        barline->Unhighlight();
        for (int index = 0; index < barline->GetJumpCount(); ++index)
            barline->GetJumpAt(index)->Unhighlight();
    };
    unhighlight(m_endBarline);
    // The start barline of a later bar is the end barline of the one before.
    if (m_systemIndex == 0)
        unhighlight(m_startBarline);
    if (m_timeSignature)
        m_timeSignature->Unhighlight();
}

int CSystem::CountSelectedEvents() const
{
    int count = 0;
    for (const auto& measure : m_measures)
        if (measure)
            count += measure->CountSelectedEvents();
    return count;
}

void CSystem::DeleteInvalidChunksUndoable(CEditTransaction* transaction)
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->DeleteInvalidChunksUndoable(transaction);
}

void CSystem::DeleteSelectionUndoable(CEditTransaction* transaction)
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->DeleteSelectionUndoable(transaction);
}

void CSystem::ShiftPageImageIndexes(int offset)
{
    for (const auto& measure : m_measures) {
        // A measure without a page has no index to shift and must keep that state. For the others
        // an offset of 3 turns page 2 into page 5; the result is not checked against any range.
        if (!measure || !measure->GetRecogRect().HasPage())
            continue;
        CPageRect rect = measure->GetRecogRect();
        rect.pageIndex += offset;
        measure->SetRecogRect(rect);
    }
}

void CSystem::InsertMeasureRests(CEditTransaction* transaction)
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->InsertMeasureRest(transaction);
}

void CSystem::ReapplyKeySignaturesUndoable(CEditTransaction* transaction)
{
    // Only owned signatures are applied again, each with its present count, kind and show-change
    // setting. A measure that merely follows an earlier signature is left to that signature's
    // owner.
    for (const auto& measure : m_measures)
        if (measure && measure->OwnsKeySignature()) {
            CKeySignatureChunk* key = measure->GetKeySignature();
            key->ChangeUndoable(transaction, key->GetCount(), key->GetKind(), key->GetShowChange());
        }
}

bool CSystem::TakeStavesFromUndoable(CSystem* other, CEditTransaction* transaction)
{
    // The call is turned round: the other system does the work and stacks itself into this one. A
    // null system gives false and changes nothing.
    return other && other->StackIntoUndoable(this, transaction);
}
