// Edits of the selection and of positions and durations, from the measure
// up: the measure runs them over its columns, the staff over its measures,
// the system manager over its staves, the part and the score over theirs.

#include <algorithm>
#include <climits>

#include "score/edit/EditTransaction.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Stands for "no chunk matched". As the largest int32_t it gives way to every smaller position
// under std::min, so empty measures and staves drop out of a search without a special case.
constexpr int32_t kNoPosition = INT32_MAX;

// The columns of the measure that hold a selected member.
std::vector<CVerticalEventChunk*> SelectedColumns(const CMeasure& measure)
{
    // Works on its own copy of the list, and the filter finishes before the caller's loop starts.
    // An edit that changes the selection therefore cannot change which columns the pass visits.
    std::vector<CVerticalEventChunk*> columns = measure.GetVerticalEvents();
    std::erase_if(columns, [](const CVerticalEventChunk* column) { return !column->HasSelectedMember(0); });
    return columns;
}

// With selectedOnly false the selection plays no part. The search for the lowest position and the
// step that sets it both ask here, so they agree on which chunks take part.
bool TakesPosition(const CMeasureChunk& chunk, Tag tag, bool selectedOnly)
{
    return chunk.GetTag() == tag && (!selectedOnly || chunk.IsSelected());
}

// A staff's measure list may hold null entries. The staff passes skip them here, so an edit
// receives a present measure.
template <class Edit>
void EveryMeasure(const std::vector<CMeasure*>& measures, Edit edit)
{
    for (CMeasure* measure : measures)
        if (measure)
            edit(*measure);
}

// Dereferences each staff unchecked, so GetStaff must answer a staff for every index below
// GetStaffCount.
template <class Edit>
void EveryStaffOf(const CSystemManager& manager, Edit edit)
{
    for (int index = 0; index < manager.GetStaffCount(); ++index)
        edit(*manager.GetStaff(index));
}

// The first present measure reassigns the voices of it and the rest of the staff.
void ReassignVoicesOfStaff(CStaff& staff, CEditTransaction* transaction)
{
    // Stops after the first present measure, since that one call carries on through the staff. A
    // staff with null entries only is left alone.
    for (CMeasure* measure : staff.Measures())
        if (measure) {
            measure->ReassignVoices(transaction, false, false);
            return;
        }
}

} // namespace

// ------------------------------------------------------------ the measure

void CMeasure::ToggleStemFlagOfSelected(CEditTransaction* transaction)
{
    // The selection only picks the column. The toggle is asked of the column as a whole and is not
    // told which member was selected.
    for (CVerticalEventChunk* column : SelectedColumns(*this))
        column->ToggleBeamSideUndoable(transaction);
}

void CMeasure::ResetArticulationsOfSelected(CEditTransaction* transaction)
{
    // A default-constructed set is the reset state. It is also the value to compare with, so stems
    // that already match it get no change in the transaction.
    const CStemArticulations fresh;
    // Goes by stem, not by column: with one of two stems in a column selected, the other keeps its
    // articulations. The cast gives null for an empty slot and for a chunk that is no stem, and
    // both are passed over.
    for (CVerticalEventChunk* column : SelectedColumns(*this))
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(slot));
                stem && stem->IsSelected() && stem->GetArticulations() != fresh)
                stem->ChangeArticulationsUndoable(transaction, fresh);
}

void CMeasure::SetArticulationOfSelected(CEditTransaction* transaction, int articulation, bool above)
{
    // Unlike the reset above, this hands the change to the column without checking single stems,
    // so one selected member is enough to involve its column.
    for (CVerticalEventChunk* column : SelectedColumns(*this))
        column->ChangeArticulationUndoable(transaction, articulation, above);
}

void CMeasure::SeparateSelectedVoices(CEditTransaction* transaction)
{
    // The swap needs one selected member in the column. Columns without one keep their voices.
    for (CVerticalEventChunk* column : SelectedColumns(*this))
        column->SwapVoicesUndoable(transaction);
}

int32_t CMeasure::GetLowestPosition(Tag tag, bool selectedOnly) const
{
    // Starts at the marker, so a measure with no matching chunk answers kNoPosition. Callers must
    // test for it before using the result as a position.
    int32_t lowest = kNoPosition;
    for (const auto& chunk : m_chunks)
        if (TakesPosition(*chunk, tag, selectedOnly))
            lowest = std::min(lowest, chunk->GetPositionWord());
    return lowest;
}

void CMeasure::SetPositionsUndoable(CEditTransaction* transaction, Tag tag, bool selectedOnly, int32_t position)
{
    // Chunks already at the position are skipped, which keeps moves without effect out of the
    // transaction.
    for (CMeasureChunk* chunk : GetChunks())
        if (TakesPosition(*chunk, tag, selectedOnly) && chunk->GetPositionWord() != position)
            chunk->SetPositionUndoable(transaction, position);
}

void CMeasure::SetDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value, bool stems,
                                        bool rests)
{
    // The selection is not looked at here: each column and voice slot of the measure is visited,
    // and only the two flags narrow the choice.
    for (CVerticalEventChunk* column : GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
            CDurationChunk* chunk = column->GetVoiceChunk(slot);
            if (!chunk)
                continue;
            // A voice chunk without the rest tag counts as a stem. With stems true and rests
            // false, a column holding a stem and a rest has just the stem changed.
            const bool rest = chunk->GetTag() == CRestChunk::kTag;
            // The comparison keeps a chunk that already has the value from being changed, and
            // recorded, again.
            if ((rest ? rests : stems) && chunk->GetParam(parameter) != value)
                chunk->ChangeParamUndoable(transaction, parameter, value);
        }
}

bool CMeasure::RefreshStemLinks(CEditTransaction* transaction)
{
    bool changed = false;
    // The relink stands left of the || on purpose. With the operands swapped, the first stem that
    // reports a change would short-circuit the rest, and their ties would not be relinked.
    for (CVerticalEventChunk* column : GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(slot)))
                changed = stem->RelinkTiesUndoable(transaction) || changed;
    // Tells the staff whether its spanning symbols need a rebuild. The measure does not rebuild
    // them itself.
    return changed;
}

void CMeasure::RefreshVoiceChunks()
{
    // No transaction goes down to the columns, so this pass hands them nothing to record an undo
    // step in. The same holds for RelayoutEvents.
    for (CVerticalEventChunk* column : GetVerticalEvents())
        column->LayOutMembers();
}

void CMeasure::RelayoutEvents()
{
    for (const CVerticalEventChunk* column : GetVerticalEvents())
        column->RebuildVoiceLayout();
}

// ------------------------------------------------------------ the staff

void CStaff::RefreshStemLinks(CEditTransaction* transaction)
{
    bool changed = false;
    // The measure's call comes first in the || here too, so later measures are still refreshed
    // once one has changed. If none changed, the spanning symbols stay as they are.
    EveryMeasure(m_measures, [&](CMeasure& measure) { changed = measure.RefreshStemLinks(transaction) || changed; });
    // One rebuild of the spanning symbols for the whole staff.
    if (changed)
        UpdateLongChunkData();
}

void CStaff::RefreshVoiceChunks()
{
    EveryMeasure(m_measures, [](CMeasure& measure) { measure.RefreshVoiceChunks(); });
}

void CStaff::RelayoutEvents()
{
    EveryMeasure(m_measures, [](CMeasure& measure) { measure.RelayoutEvents(); });
}

void CStaff::SeparateSelectedVoices(CEditTransaction* transaction)
{
    EveryMeasure(m_measures, [&](CMeasure& measure) { measure.SeparateSelectedVoices(transaction); });
}

void CStaff::ToggleStemFlagOfSelected(CEditTransaction* transaction)
{
    EveryMeasure(m_measures, [&](CMeasure& measure) { measure.ToggleStemFlagOfSelected(transaction); });
}

void CStaff::ResetArticulationsOfSelected(CEditTransaction* transaction)
{
    EveryMeasure(m_measures, [&](CMeasure& measure) { measure.ResetArticulationsOfSelected(transaction); });
}

void CStaff::SetArticulationOfSelected(CEditTransaction* transaction, int articulation, bool above)
{
    EveryMeasure(m_measures,
                 [&](CMeasure& measure) { measure.SetArticulationOfSelected(transaction, articulation, above); });
}

void CStaff::SplitSelectedEvents(CEditTransaction* transaction)
{
    // Split the whole staff first: the reassignment below runs on from the first measure and has
    // to see the final events. Done inside the loop, it would repeat for each measure on events
    // still to be split.
    EveryMeasure(m_measures, [&](CMeasure& measure) { measure.SplitSelectedEvents(transaction); });
    // Runs whether or not a measure had anything to split.
    ReassignVoicesOfStaff(*this, transaction);
}

void CStaff::MergeSelectedEvents(CEditTransaction* transaction)
{
    // Same order as the split: merge in all measures, then reassign the voices once for the staff.
    EveryMeasure(m_measures, [&](CMeasure& measure) { measure.MergeSelectedEvents(transaction); });
    ReassignVoicesOfStaff(*this, transaction);
}

int32_t CStaff::GetLowestPosition(Tag tag, bool selectedOnly) const
{
    // A measure without a match contributes kNoPosition, which std::min ignores as soon as another
    // measure has a real position. With no match at all the marker goes on to the manager.
    int32_t lowest = kNoPosition;
    for (const CMeasure* measure : m_measures)
        if (measure)
            lowest = std::min(lowest, measure->GetLowestPosition(tag, selectedOnly));
    return lowest;
}

void CStaff::SetPositionsUndoable(CEditTransaction* transaction, Tag tag, bool selectedOnly, int32_t position)
{
    // The position comes from the caller and is not worked out per staff. The manager passes the
    // lowest one over all its staves, which lines them up with each other.
    EveryMeasure(m_measures,
                 [&](CMeasure& measure) { measure.SetPositionsUndoable(transaction, tag, selectedOnly, position); });
}

void CStaff::ChangeDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value, bool stems,
                                         bool rests)
{
    EveryMeasure(m_measures, [&](CMeasure& measure) {
        measure.SetDurationParamUndoable(transaction, parameter, value, stems, rests);
    });
}

// ------------------------------------------------------------ the system manager

void CSystemManager::BeamSelectedNotesUndoable(CEditTransaction* transaction)
{
    // Acts as a toggle, decided for each staff by itself: if the unbeam answers true, no new beams
    // are made there, otherwise both directions are tried for voices 1 to kVoiceCount. One staff
    // can thus lose beams while another gains them.
    EveryStaffOf(*this, [&](CStaff& staff) {
        if (!staff.UnbeamSelectedUndoable(transaction))
            for (int direction = 0; direction < 2; ++direction)
                for (int voice = 1; voice <= CStaff::kVoiceCount; ++voice)
                    staff.BeamVoiceUndoable(transaction, voice, direction);
        // Follows both branches, so single leftovers are dealt with after unbeaming as well as
        // after beaming.
        staff.UnbeamSingletonsUndoable(transaction);
        // Comes last, so the spanning data is rebuilt from the beams as they finally stand.
        staff.RebuildLongChunkData(transaction);
    });
}

bool CSystemManager::FlipStemsUndoable(CEditTransaction* transaction)
{
    // Collects the answers without stopping at the first true one, so the remaining staves are
    // still flipped. CPart uses the result to decide whether to deselect.
    bool any = false;
    EveryStaffOf(*this, [&](CStaff& staff) {
        if (staff.FlipStemsUndoable(transaction))
            any = true;
    });
    return any;
}

void CSystemManager::SplitChordsUndoable(CEditTransaction* transaction)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.SplitChordsUndoable(transaction); });
}

void CSystemManager::SplitSelectedEvents(CEditTransaction* transaction)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.SplitSelectedEvents(transaction); });
}

void CSystemManager::MergeSelectedEvents(CEditTransaction* transaction)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.MergeSelectedEvents(transaction); });
}

void CSystemManager::AlignSelectionVerticallyUndoable(CEditTransaction* transaction)
{
    // Counted once for the whole manager, before any edit: 0 does nothing, 1 splits, 2 or more
    // merges. Three events selected on three staves count as 3, so each staff is asked to merge
    // although it holds only one of them.
    const int selected = CountSelectedEvents();
    if (selected == 1)
        SplitSelectedEvents(transaction);
    else if (selected > 1)
        MergeSelectedEvents(transaction);
}

void CSystemManager::SeparateSelectedVoicesUndoable(CEditTransaction* transaction)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.SeparateSelectedVoices(transaction); });
}

void CSystemManager::ToggleStemFlagOfSelectedUndoable(CEditTransaction* transaction)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.ToggleStemFlagOfSelected(transaction); });
}

void CSystemManager::SetArticulationOfSelectedUndoable(CEditTransaction* transaction, int articulation, bool above)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.SetArticulationOfSelected(transaction, articulation, above); });
}

void CSystemManager::ClearPermanentVoicesUndoable(CEditTransaction* transaction)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.ClearPermanentVoicesUndoable(transaction); });
}

void CSystemManager::ChangeTupletRatioUndoable(CEditTransaction* transaction, int actual, int normal,
                                               const std::string& label)
{
    EveryStaffOf(*this, [&](CStaff& staff) { staff.ChangeTupletRatioUndoable(transaction, actual, normal, label); });
}

void CSystemManager::CreateTupletsByPatternUndoable(CEditTransaction* transaction, const std::string& pattern,
                                                    int actual, int normal, const std::string& label)
{
    // The pattern passes down as it came. Reading it and matching it to the notes is left to the
    // staff.
    EveryStaffOf(*this, [&](CStaff& staff) {
        staff.CreateTupletsByPatternUndoable(transaction, pattern, actual, normal, label);
    });
}

void CSystemManager::ChangeDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value,
                                                 bool stems, bool rests)
{
    // Reaches down through staff and measure to each voice chunk, selected or not. Only stems and
    // rests limit it.
    EveryStaffOf(*this, [&](CStaff& staff) {
        staff.ChangeDurationParamUndoable(transaction, parameter, value, stems, rests);
    });
}

bool CSystemManager::AlignPositionsUndoable(CEditTransaction* transaction, Tag tag, bool selectedOnly)
{
    // The search must finish over all staves before the first one is set. Staves with lowest
    // positions 300 and 120 both end at 120; setting each while searching would leave the first at
    // 300.
    int32_t lowest = kNoPosition;
    EveryStaffOf(*this, [&](const CStaff& staff) { lowest = std::min(lowest, staff.GetLowestPosition(tag, selectedOnly)); });
    // Answers false if no chunk matched. A true result means that matching chunks exist, not that
    // one moved, since they may all have been at the lowest position already.
    if (lowest == kNoPosition)
        return false;
    EveryStaffOf(*this, [&](CStaff& staff) { staff.SetPositionsUndoable(transaction, tag, selectedOnly, lowest); });
    return true;
}

void CSystemManager::RelayoutEvents()
{
    EveryStaffOf(*this, [](CStaff& staff) { staff.RelayoutEvents(); });
}

// ------------------------------------------------------------ the part

namespace {

// The manager's edit, then every system deselected; answers the system count.
template <class Edit>
int ThenDeselect(CPart& part, Edit edit)
{
    // The edit has to come before DeselectAll, because the edits find their targets through the
    // selection. The count is returned even if the edit changed nothing.
    CSystemManager& manager = part.GetSystemManager();
    edit(manager);
    manager.DeselectAll();
    return manager.GetSystemCount();
}

} // namespace

int CPart::BeamSelectedNotesUndoable(CEditTransaction* transaction)
{
    return ThenDeselect(*this, [&](CSystemManager& manager) { manager.BeamSelectedNotesUndoable(transaction); });
}

int CPart::FlipStemsUndoable(CEditTransaction* transaction)
{
    CSystemManager& manager = GetSystemManager();
    // Does not use ThenDeselect, because a flip that changed nothing must answer 0 and keep the
    // selection as it was.
    if (!manager.FlipStemsUndoable(transaction))
        return 0;
    manager.DeselectAll();
    return manager.GetSystemCount();
}

int CPart::SplitChordsUndoable(CEditTransaction* transaction)
{
    return ThenDeselect(*this, [&](CSystemManager& manager) { manager.SplitChordsUndoable(transaction); });
}

int CPart::AlignSelectionVerticallyUndoable(CEditTransaction* transaction)
{
    return ThenDeselect(*this,
                        [&](CSystemManager& manager) { manager.AlignSelectionVerticallyUndoable(transaction); });
}

int CPart::SeparateSelectedVoicesUndoable(CEditTransaction* transaction)
{
    return ThenDeselect(*this, [&](CSystemManager& manager) { manager.SeparateSelectedVoicesUndoable(transaction); });
}

int CPart::ToggleStemFlagOfSelectedUndoable(CEditTransaction* transaction)
{
    return ThenDeselect(*this,
                        [&](CSystemManager& manager) { manager.ToggleStemFlagOfSelectedUndoable(transaction); });
}

int CPart::ClearPermanentVoicesUndoable(CEditTransaction* transaction)
{
    return ThenDeselect(*this, [&](CSystemManager& manager) { manager.ClearPermanentVoicesUndoable(transaction); });
}

int CPart::ResetArticulationsOfSelected(CEditTransaction* transaction)
{
    CSystemManager& manager = GetSystemManager();
    EveryStaffOf(manager, [&](CStaff& staff) { staff.ResetArticulationsOfSelected(transaction); });
    // Answers the number of staves, where the edits above answer the number of systems, and leaves
    // the selection in place.
    return manager.GetStaffCount();
}

void CPart::SetArticulationOfSelected(CEditTransaction* transaction, int articulation, bool above)
{
    // Keeps the selection too, and gives no count back.
    GetSystemManager().SetArticulationOfSelectedUndoable(transaction, articulation, above);
}

// ------------------------------------------------------------ the score

void CScore::ChangeDurationParamUndoable(CEditTransaction* transaction, int parameter, int32_t value, bool stems,
                                         bool rests)
{
    // Covers the parts one after another under the same transaction. GetPart must answer a part
    // for every index below GetPartCount, as it is dereferenced unchecked.
    for (int index = 0; index < GetPartCount(); ++index)
        GetPart(index)->GetSystemManager().ChangeDurationParamUndoable(transaction, parameter, value, stems, rests);
}

void CScore::ChangeTupletRatioUndoable(CEditTransaction* transaction, int actual, int normal,
                                       const std::string& label)
{
    for (int index = 0; index < GetPartCount(); ++index)
        GetPart(index)->GetSystemManager().ChangeTupletRatioUndoable(transaction, actual, normal, label);
}

void CScore::CreateTupletsByPatternUndoable(CEditTransaction* transaction, const std::string& pattern, int actual,
                                            int normal, const std::string& label)
{
    for (int index = 0; index < GetPartCount(); ++index)
        GetPart(index)->GetSystemManager().CreateTupletsByPatternUndoable(transaction, pattern, actual, normal,
                                                                          label);
}

bool CScore::AlignLowestPositions(CEditTransaction* transaction, Tag tag, bool selectedOnly)
{
    // Each part is aligned to its own lowest position, not to one shared by the score: parts with
    // lowest positions 120 and 80 keep these two values. The result is true once one part had a
    // matching chunk.
    bool any = false;
    for (int index = 0; index < GetPartCount(); ++index)
        if (GetPart(index)->GetSystemManager().AlignPositionsUndoable(transaction, tag, selectedOnly))
            any = true;
    return any;
}

void CScore::RelayoutEvents()
{
    for (int index = 0; index < GetPartCount(); ++index)
        GetPart(index)->GetSystemManager().RelayoutEvents();
}
