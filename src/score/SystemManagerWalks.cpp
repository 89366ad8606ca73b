// The system manager's walks over all systems or all staves, and the edits
// it makes across the whole grid.

#include <algorithm>
#include <limits>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/edit/MeasureOperations.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/TimeSignature.h"

namespace {

constexpr int32_t kChangeControllerLabel = 44147;
constexpr int32_t kPanLeft = 114;
constexpr int32_t kPanRight = 14;
// Bracketing bits that the grand-staff brackets own; the others are kept.
constexpr int32_t kGrandStaffMask = 0x770;
// The upper and lower values share bit 0x100, which is also the whole inner value, and each keeps
// one further bit of its own. All three must stay inside kGrandStaffMask, because only bits in the
// mask are cleared before new ones are set.
constexpr int32_t kGrandStaffUpper = 0x300;
constexpr int32_t kGrandStaffLower = 0x500;
constexpr int32_t kGrandStaffInner = 0x100;
constexpr int32_t kCommonTimeNumerator = 4;
constexpr int32_t kSymbolDenominator = 0;

} // namespace

// ------------------------------------------------------------ staves

CStaff* CSystemManager::CreateStaffMeasuresFromTemplateUndoable(CEditTransaction* transaction,
                                                                int32_t staffId, CStaff* templateStaff)
{
    // The staff must already be in the grid: an unknown id gives nullptr and changes nothing. Its
    // index is then the measure slot to fill in every system.
    CStaff* staff = FindStaffById(staffId);
    if (!staff)
        return nullptr;
    const int slot = staff->GetStaffIndex();
    for (int index = 0; index < GetSystemCount(); ++index) {
        CSystem* system = GetSystem(index);
        // A system that already has a measure in this slot is passed over entirely, so its measure
        // keeps its own format and no id is drawn for it.
        if (!system || system->GetMeasure(slot))
            continue;
        CreateMeasureWithId(transaction, *system, *staff, NewId());
        const CMeasure* model = templateStaff ? system->GetMeasure(templateStaff->GetStaffIndex()) : nullptr;
        // The new measure is looked up again in its slot because CreateMeasureWithId returns
        // nothing. Without a template staff, or where the template has no measure in this system,
        // the measure stays as it was created.
        if (CMeasure* created = system->GetMeasure(slot); model && created)
            model->CopyFormatTo(created, transaction, true, false);
    }
    const CSystem* first = GetFirstSystem();
    const CMeasure* model = first && templateStaff ? first->GetMeasure(templateStaff->GetStaffIndex()) : nullptr;
    CMeasure* target = first ? first->GetMeasure(slot) : nullptr;
    // The clef is inserted first and then changed to the template's kind, and both steps go
    // through the transaction. This runs once, after the loop, since only the first system's
    // measure needs a starting clef.
    if (model && model->GetStartClef() && target)
        if (CClefChunk* clef = InsertClefUndoable(transaction, target, 0, NewId()))
            clef->ChangeKindUndoable(transaction, model->GetStartClef()->GetKind());
    return staff;
}

void CSystemManager::SetGrandStaffBracketsUndoable(CEditTransaction* transaction)
{
    if (GetNonOssiaStaffCount() != 2)
        return;
    // Counts the normal staves passed so far, from the top. An ossia staff met while the count is
    // 1 lies between the pair; one above the upper or below the lower staff gets no bits, so it
    // loses any grand-staff bits it had.
    int normalSeen = 0;
    for (const auto& staff : m_staves) {
        int32_t bits = 0;
        if (!staff->IsOssia())
            bits = ++normalSeen == 1 ? kGrandStaffUpper : kGrandStaffLower;
        else if (normalSeen == 1)
            bits = kGrandStaffInner; // an ossia staff inside the pair
        // Clears the masked bits before setting the new ones, so running it again gives the same
        // result. An upper staff holding 0x073 keeps 0x003 and ends as 0x303.
        staff->SetBracketingUndoable(transaction, (staff->GetBracketing() & ~kGrandStaffMask) | bits);
    }
}

void CSystemManager::PanStaffPairUndoable(CEditTransaction* transaction, CStaff* upper, CStaff* lower)
{
    // Begin and End enclose both staves, so the two pan changes belong to one labelled group. They
    // must stay paired under the same null test. Either staff may be null and is then skipped.
    if (transaction)
        transaction->Begin(kChangeControllerLabel);
    if (upper)
        upper->SetPanUndoable(transaction, kPanLeft);
    if (lower)
        lower->SetPanUndoable(transaction, kPanRight);
    if (transaction)
        transaction->End();
}

void CSystemManager::GetVoiceInstruments(std::array<int32_t, kVoiceTableSize>& table) const
{
    // Zeroing first matters because the loop writes only the rows of existing staves. Rows past
    // the last staff stay 0, and staves beyond kMaxStaves have no row at all.
    table.fill(0);
    for (int index = 0; index < std::min(GetStaffCount(), kMaxStaves); ++index)
        for (int voice = 0; voice < CStaff::kVoiceCount; ++voice)
            table[static_cast<std::size_t>(index * CStaff::kVoiceCount + voice)] =
                GetStaff(index)->GetVoiceInstrument(voice);
}

void CSystemManager::DeleteUncheckedVoicesUndoable(CEditTransaction* transaction,
                                                   const std::array<int32_t, kVoiceTableSize>& table)
{
    // Reads the table with the same layout that GetVoiceInstruments writes: with four voices a
    // staff, voice 1 of staff 2 is entry 2 * 4 + 1 = 9. Staves beyond kMaxStaves have no entries
    // and keep their voices.
    for (int index = 0; index < std::min(GetStaffCount(), kMaxStaves); ++index)
        for (int voice = 0; voice < CStaff::kVoiceCount; ++voice) {
            if (table[static_cast<std::size_t>(index * CStaff::kVoiceCount + voice)] != 0)
                continue;
            for (CMeasure* measure : GetStaff(index)->Measures())
                if (measure)
                    measure->DeleteVoiceUndoable(transaction, voice);
        }
}

void CSystemManager::RemapStaffTemplates(CEditTransaction* transaction, const std::vector<int32_t>& table)
{
    for (const auto& staff : m_staves) {
        const int32_t number = staff->GetTemplateNumber();
        // A number outside the table, negative ones included, has no replacement, so the staff
        // keeps its template.
        if (number < 0 || static_cast<std::size_t>(number) >= table.size())
            continue;
        // Each staff is visited once and mapped from its old number, so swaps work: with the table
        // {0, 2, 1} a staff on 1 takes 2 and is not mapped back. An entry equal to its own index
        // records no edit.
        if (table[static_cast<std::size_t>(number)] != number)
            staff->ApplyTemplateUndoable(transaction, table[static_cast<std::size_t>(number)]);
    }
}

void CSystemManager::RechainSignatures()
{
    for (const auto& staff : m_staves)
        if (staff) {
            staff->ChainKeySignatures();
            staff->RecomputeClefs();
        }
}

// ------------------------------------------------------------ systems

void CSystemManager::ResetTimeSignaturesUndoable(CEditTransaction* transaction)
{
    for (int index = 1; index < GetSystemCount(); ++index) {
        CSystem* system = GetSystem(index);
        if (!system->GetTimeSignature()) {
            if (CTimeSignatureChunk* inserted = InsertTimeSignatureUndoable(transaction, GetFirstSystem(), NewId()))
                inserted->ChangeUndoable(transaction, kCommonTimeNumerator, kSymbolDenominator, true);
        } else if (system->OwnsTimeSignature()) {
            // Only the system that owns its signature deletes it; a system can have one without
            // owning it, and then there is nothing of its own to remove.
            system->GetTimeSignature()->DeleteUndoable(transaction, 0);
        }
    }
}

void CSystemManager::CopyLayoutFromUndoable(CEditTransaction* transaction, const CSystem* source)
{
    if (!source)
        return;
    for (const auto& system : m_systems) {
        if (system.get() == source)
            continue;
        system->SetParamUndoable(transaction, 0, source->GetParam(0));
        // The systems may differ in slot count, so only slots present in both are copied: 3 in the
        // source and 2 here means slots 0 and 1.
        const int slotCount = std::min(source->GetMeasureCount(), system->GetMeasureCount());
        for (int slot = 0; slot < slotCount; ++slot) {
            const CMeasure* model = source->GetMeasure(slot);
            CMeasure* target = system->GetMeasure(slot);
            // The layout test applies to the source measure alone, so a target that is not laid
            // out still takes the values.
            if (!model || !target || !model->IsLaidOut())
                continue;
            for (const int number : {CMeasure::kSpaceAbove, CMeasure::kSpaceBelow, CMeasure::kLineSpacing,
                                     CMeasure::kPositionWord})
                target->SetParamUndoable(transaction, number, model->GetParam(number));
        }
    }
}

void CSystemManager::ShiftPageImageIndexes(int offset)
{
    for (const auto& system : m_systems)
        system->ShiftPageImageIndexes(offset);
}

void CSystemManager::DeselectAll()
{
    for (const auto& system : m_systems)
        system->DeselectAll();
}

int CSystemManager::CountSelectedEvents() const
{
    int count = 0;
    for (const auto& system : m_systems)
        count += system->CountSelectedEvents();
    return count;
}

void CSystemManager::RecomputeMeasures()
{
    for (const auto& system : m_systems)
        system->RecomputeMeasures();
}

void CSystemManager::SyncPlaybackSwitches()
{
    // One recount of start times and one regeneration for all the bars that changed.
    CMidiPart* part = nullptr;
    // Starts at the largest int so that the first changed bar replaces it. If bars 7 and 4
    // changed, the lengths are settled from 4 on.
    int from = std::numeric_limits<int>::max();
    for (const auto& system : m_systems) {
        CMidiSystem* bar = system->GetMidiSystem();
        // The order of the tests matters: the flag is stored for every system that has a playback
        // bar, even when that bar belongs to no part. Only a bar whose store reports true and that
        // has a part counts for the recount.
        if (bar && bar->StoreMetreLengthFlag(system->GetPlaybackSwitch()) && bar->GetPart()) {
            part = bar->GetPart();
            from = std::min(from, bar->GetBarNumber());
        }
    }
    // A null part means that no bar asked for a recount, and `from` then still holds its starting
    // value, which must not be used.
    if (part)
        part->SettleBarLengths(from);
}

namespace {

// The staff's spanning symbols that lack what they span (markers, stems, members)
// go; a snapshot, since each deletion leaves the staff's list.
void DeleteEmptyLongChunkData(CStaff& staff, CEditTransaction* transaction)
{
    std::vector<CLongChunkData*> empty;
    for (const auto& data : staff.GetLongChunkData())
        if (data && !data->IsComplete())
            empty.push_back(data.get());
    for (CLongChunkData* data : empty)
        data->DeleteUndoable(transaction);
}

} // namespace

void CSystemManager::DeleteInvalidChunksUndoable(CEditTransaction* transaction)
{
    // Measures are cleaned before the staves' spanning symbols, so each symbol's completeness is
    // judged by what the measures still hold afterwards.
    for (const auto& system : m_systems)
        system->DeleteInvalidChunksUndoable(transaction);
    for (const auto& staff : m_staves)
        if (staff)
            DeleteEmptyLongChunkData(*staff, transaction);
}
