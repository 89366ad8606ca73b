// The editing of whole bars: split, join, delete, remove, copy settings, swap.

#include <algorithm>
#include <map>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/GridSeams.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"

// Edits whole bars: splitting, joining, deleting, copying settings, and moving measures between
// staves or bars. Methods that take a transaction pass it down to measures, signatures and
// barlines; where a step has its own operation object, it is recorded if the transaction records
// and carried out directly otherwise. Swapping two measures is the building block for ossia swaps,
// staff reordering and stacking one bar under another. Deletion runs in a fixed order: signatures
// move to the next bar, contents are cleared, and the system goes last. An unrecorded deletion
// destroys the object, so callers must not touch it afterwards.
CSystem* CSystem::SplitUndoable(int32_t position, CEditTransaction* transaction)
{
    if (!m_manager)
        return nullptr;
    // Read before the resizes below, since both halves are computed from the undivided width:
    // 10000 split at 3000 gives bars of 3000 and 7000.
    const int32_t width = m_effectiveWidth;
    CSystem* created = m_manager->InsertSystemUndoable(transaction, GetIndex() + 1, true);
    if (!created)
        return nullptr;
    const int slotCount = std::min(GetMeasureCount(), created->GetMeasureCount());
    for (int slot = 0; slot < slotCount; ++slot)
        if (GetMeasure(slot) && created->GetMeasure(slot))
            GetMeasure(slot)->SplitUndoable(position, created->GetMeasure(slot), transaction);
    ResizeUndoable(transaction, position);
    created->ResizeUndoable(transaction, width - position);
    // The multi-bar rest count goes to the wider right part when the cut lies in the left half,
    // and otherwise stays here. With width 10000, a cut at 3000 moves it and a cut at 5000 does
    // not.
    if (m_multiRest != 0 && position < width / 2) {
        const int32_t count = m_multiRest;
        created->SetMultiRestUndoable(transaction, count);
        SetMultiRestUndoable(transaction, 0);
    }
    // Visibility is copied along with the measure format, which also means parameter 4 is left out
    // of the copy.
    CopyParamsFromUndoable(created, transaction, true, false);
    return created;
}

// Joins the other bar's measures onto this one slot by slot, skipping slots where either side has
// no measure. The other bar itself is not removed here.
void CSystem::AppendMeasuresUndoable(CSystem* other, CEditTransaction* transaction, bool flag)
{
    if (!other || other == this)
        return;
    // Taken before the join, so the larger of the two rest counts is known whatever joining does
    // to either bar.
    const int32_t count = std::max(m_multiRest, other->m_multiRest);
    const int slotCount = std::min(GetMeasureCount(), other->GetMeasureCount());
    int events = 0;
    for (int slot = 0; slot < slotCount; ++slot)
        if (GetMeasure(slot) && other->GetMeasure(slot))
            GetMeasure(slot)->JoinUndoable(other->GetMeasure(slot), transaction, flag);
    // Counted after the join, so events that came from the other bar matter too: a multi-bar rest
    // is set only if the joined bar has no vertical events.
    events = CountVerticalEvents();
    if (count != 0 && events == 0)
        SetMultiRestUndoable(transaction, count);
}

void CSystem::DeleteUndoable(CEditTransaction* transaction)
{
    // Must come first, while this bar still has its clefs and signatures; the last bar has no
    // successor and hands nothing on.
    if (CSystem* next = GetNext())
        HandOverSignaturesUndoable(transaction, next);
    // Parameters 0 to 4 go back to 0, the value a new system starts with, as recorded steps, so
    // that undo can restore the former values on the re-created system. Without recording there is
    // nothing to restore.
    if (CEditTransaction::Records(transaction)) {
        for (int number = 0; number <= 4; ++number)
            SetParamUndoable(transaction, number, 0);
        // Undo re-creates a locked system: unlocking is brought back too.
        SetParamUndoable(transaction, kLockParam, 1);
    }
    for (int slot = GetMeasureCount() - 1; slot >= 0; --slot)
        if (CMeasure* measure = GetMeasure(slot))
            measure->DeleteUndoable(transaction);
    PrepareDeleteUndoable(transaction);
    // Has to be the last statement: the direct branch destroys this system, so no member may be
    // used after it.
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpSystemDel>(*this, true));
    else
        Remove(true, nullptr);
}

// Last recorded steps before the system goes. The width and both barline kinds are set to the
// values they already have, so no new value is requested; then a time signature owned by this bar
// is deleted and the measures are cleared.
void CSystem::PrepareDeleteUndoable(CEditTransaction* transaction)
{
    ResizeUndoable(transaction, m_width);
    if (m_startBarline)
        m_startBarline->ChangeParamUndoable(transaction, CBarlineChunk::kParamKind, m_startBarline->GetKind());
    if (m_endBarline)
        m_endBarline->ChangeParamUndoable(transaction, CBarlineChunk::kParamKind, m_endBarline->GetKind());
    if (OwnsTimeSignature())
        TimeSignatureDeleteUndoable(m_timeSignature, transaction);
    for (const auto& measure : m_measures)
        if (measure)
            measure->ClearUndoable(transaction, false);
}

void CSystem::HandOverSignaturesUndoable(CEditTransaction* transaction, CSystem* other)
{
    if (!other)
        return;
    // A bar with its own time signature keeps it, so a 3/4 here reaches the next bar only if that
    // bar has none of its own. In the other case this signature stays for the caller to deal with.
    if (OwnsTimeSignature() && !other->OwnsTimeSignature() && m_manager) {
        // The values are copied out first because the signature is deleted before its replacement
        // is inserted and given them.
        const int32_t numerator = m_timeSignature->GetNumerator();
        const int32_t denominator = m_timeSignature->GetDenominator();
        const bool showChange = m_timeSignature->GetShowChange();
        m_timeSignature->DeleteUndoable(transaction, 0);
        if (CTimeSignatureChunk* moved = InsertTimeSignatureUndoable(transaction, other, m_manager->NewId()))
            moved->ChangeUndoable(transaction, numerator, denominator, showChange);
    }
    const int slotCount = std::min(GetMeasureCount(), other->GetMeasureCount());
    for (int slot = 0; slot < slotCount; ++slot)
        if (GetMeasure(slot) && other->GetMeasure(slot))
            GetMeasure(slot)->MoveClefAndKeyTo(transaction, other->GetMeasure(slot));
}

void CSystem::Remove(bool keepEndBarline, RemovalList* removed)
{
    // Holds the system alive after the manager has let go of it, so that the members read below
    // are still valid.
    std::unique_ptr<CSystem> self;
    if (m_manager)
        self = m_manager->RemoveSystem(this, keepEndBarline, removed);
    // The list receives bare pointers to this system and its measures. Once the owner above is
    // released they serve only to recognise what was removed and must not be dereferenced.
    if (removed) {
        removed->push_back(this);
        for (const auto& measure : m_measures)
            if (measure)
                removed->push_back(measure.get());
    }
    // `self` owns this system when the manager listed it; it is destroyed here.
}

// After a true result this object may be destroyed, so the caller must drop its pointer. False
// means nothing was changed.
bool CSystem::RemoveIfEmpty(RemovalList* removed, bool edgesOnly)
{
    if (!IsEmpty())
        return false;
    // With edgesOnly, one of the two conditions is enough: an empty bar stays only if it is empty
    // neither through to the end nor back to the start.
    if (edgesOnly && !IsEmptyToEnd() && !IsEmptyToStart())
        return false;
    Remove(false, removed);
    return true;
}

// Despite the name, the copy runs from this system to the target. The lock to the time signature,
// parameter 5, is not copied.
void CSystem::CopyParamsFromUndoable(CSystem* target, CEditTransaction* transaction, bool withVisibility,
                                     bool keepLines)
{
    if (!target || target == this)
        return;
    const int slotCount = std::min(GetMeasureCount(), target->GetMeasureCount());
    for (int slot = 0; slot < slotCount; ++slot)
        if (GetMeasure(slot) && target->GetMeasure(slot))
            GetMeasure(slot)->CopyFormatTo(target->GetMeasure(slot), transaction, withVisibility, keepLines);
    for (int number = 0; number <= 3; ++number)
        target->SetParamUndoable(transaction, number, GetParam(number));
    if (!withVisibility)
        target->SetParamUndoable(transaction, 4, GetParam(4));
}

// This system only supplies the manager; the measures exchanged are those at staffA/systemA and
// staffB/systemB. Both systems may be the same bar, as when staves are reordered within it.
void CSystem::SwapMeasuresUndoable(CEditTransaction* transaction, CStaff* staffA, CSystem* systemA, CStaff* staffB,
                                   CSystem* systemB)
{
    if (!staffA || !systemA || !staffB || !systemB || !m_manager)
        return;
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpSwapMeasures>(*staffA, *systemA, *staffB, *systemB));
    else
        m_manager->SwapMeasures(staffA, systemA->GetIndex(), staffB, systemB->GetIndex());
}

void CSystem::SwapOssiaMeasuresUndoable(CEditTransaction* transaction, CStaff* staffA, CSystem* systemA,
                                        CStaff* staffB, CSystem* systemB)
{
    if (!staffA || !staffB || !systemA || !systemB)
        return;
    for (const bool above : {true, false}) {
        const int countA = above ? staffA->CountOssiaAbove() : staffA->CountOssiaBelow();
        const int countB = above ? staffB->CountOssiaAbove() : staffB->CountOssiaBelow();
        // The counts were read before any staff is created, and the larger one rules. With two
        // ossias on A and one on B, the second round creates B's missing staff from A's, then
        // swaps.
        for (int i = 0; i < std::max(countA, countB); ++i) {
            CStaff* ossiaA = above ? staffA->GetOssiaAbove(i) : staffA->GetOssiaBelow(i);
            CStaff* ossiaB = above ? staffB->GetOssiaAbove(i) : staffB->GetOssiaBelow(i);
            if (!ossiaA)
                ossiaA = above ? staffA->GetOrCreateOssiaAbove(transaction, i, ossiaB)
                               : staffA->GetOrCreateOssiaBelow(transaction, i, ossiaB);
            if (!ossiaB)
                ossiaB = above ? staffB->GetOrCreateOssiaAbove(transaction, i, ossiaA)
                               : staffB->GetOrCreateOssiaBelow(transaction, i, ossiaA);
            if (ossiaA && ossiaB)
                SwapMeasuresUndoable(transaction, ossiaA, systemA, ossiaB, systemB);
        }
    }
}

void CSystem::ReorderStavesUndoable(const std::vector<int>& targets, int expectedCount,
                                    CEditTransaction* transaction, int mode)
{
    // With mode 8 the run goes on while the following systems fit; a loop,
    // since a part may have thousands of bars.
    constexpr int kRunToTheEnd = 8;
    // The run ends at the first bar that does not fit; bars already reordered keep their new
    // order.
    for (CSystem* system = this; system; system = mode == kRunToTheEnd ? system->GetNext() : nullptr)
        if (!system->ReorderOwnStavesUndoable(targets, expectedCount, transaction))
            return;
}

// Plans all moves first and swaps only once the plan is complete, so a false result leaves this
// bar unchanged.
bool CSystem::ReorderOwnStavesUndoable(const std::vector<int>& targets, int expectedCount,
                                       CEditTransaction* transaction)
{
    if (!m_manager || CountShownMeasures() != expectedCount)
        return false;
    // Targets that do not increase could close a cycle of moves; such a list is refused.
    const int normalStaves = m_manager->GetNonOssiaStaffCount();
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i] < 0 || targets[i] >= normalStaves || (i > 0 && targets[i] <= targets[i - 1]))
            return false;

    struct Move {
        int to;
        bool active;
    };
    std::multimap<int, Move> moves;
    std::size_t next = 0;
    for (int j = 0; j < normalStaves; ++j) {
        const CMeasure* measure = GetNonOssiaMeasure(j);
        if (!measure || !measure->IsShown())
            continue;
        // More shown normal staves than targets: refused. Surplus targets at the end of the list
        // are simply not used.
        if (next >= targets.size())
            return false;
        const int target = targets[next++];
        if (target != j)
            moves.insert({j, Move{target, true}});
    }
    // Chains h -> t1 -> t2 ...: a move onto a shown measure carries that measure on.
    const std::size_t bound = static_cast<std::size_t>(normalStaves) * static_cast<std::size_t>(normalStaves) + 1;
    // Shown staves 0 and 1 with targets 1 and 2 give 0->1 and 1->2. Since 1 is occupied, 1->2 is
    // switched off and 0->2 added behind 0->1. Swapping 0 with 1, then 0 with 2, puts the old 0 on
    // 1 and the old 1 on 2. New moves share the key of the current one and are inserted after it,
    // so this loop reaches them too.
    for (auto it = moves.begin(); it != moves.end() && moves.size() <= bound; ++it) {
        if (!it->second.active)
            continue;
        const int h = it->first;
        const int v = it->second.to;
        const CMeasure* landing = GetNonOssiaMeasure(v);
        if (!landing || !landing->IsShown())
            continue;
        const auto range = moves.equal_range(v);
        std::vector<int> carried;
        for (auto chained = range.first; chained != range.second; ++chained)
            if (chained->second.active) {
                chained->second.active = false;
                carried.push_back(chained->second.to);
            }
        for (const int w : carried)
            moves.insert({h, Move{w, true}});
    }
    // The limit is the square of the staff count plus one, 17 for four staves; a plan growing past
    // it is dropped before any swap.
    if (moves.size() > bound)
        return false;
    // The order matters: moves with the same source run in the order they were inserted, and each
    // later one picks up the measure the previous swap left on the source staff.
    for (const auto& [from, move] : moves) {
        if (!move.active)
            continue;
        CStaff* staffFrom = m_manager->GetNonOssiaStaff(from);
        CStaff* staffTo = m_manager->GetNonOssiaStaff(move.to);
        SwapMeasuresUndoable(transaction, staffFrom, this, staffTo, this);
        SwapOssiaMeasuresUndoable(transaction, staffFrom, this, staffTo, this);
    }
    return true;
}

int CSystem::FindOrAddFreeStaff(CEditTransaction* transaction, CStaff*& staff)
{
    staff = nullptr;
    if (!m_manager)
        return 0;
    int lastShown = -1;
    for (int slot = GetMeasureCount() - 1; slot >= 0; --slot)
        if (GetMeasure(slot) && GetMeasure(slot)->IsShown()) {
            lastShown = slot;
            break;
        }
    if (lastShown < 0)
        return 0;
    // Only the staff directly below the last shown one counts as free; hidden staves further up
    // are ignored. With four slots and slot 2 shown last, slot 3 is used; with slot 3 shown last,
    // a staff must be added.
    if (lastShown + 1 < GetMeasureCount()) {
        staff = GetMeasureStaff(lastShown + 1);
        return 0;
    }
    if (!m_manager->CanAddStaff())
        return 0;
    staff = m_manager->InsertStaffUndoable(transaction, CStaff::kNormalStaff, m_manager->GetStaffCount());
    return staff ? 1 : 0;
}

bool CSystem::StackIntoUndoable(CSystem* other, CEditTransaction* transaction)
{
    if (!other || other == this || !m_manager)
        return false;
    // The slot count is read again in each round because a staff may be inserted during the loop.
    // Each swap gives the other bar a new lowest shown staff, so the next search lands below it
    // and the order of staves is kept.
    for (int slot = 0; slot < GetMeasureCount(); ++slot) {
        if (!HasShownMeasureFrom(slot) || !GetMeasure(slot) || !GetMeasure(slot)->IsShown())
            continue;
        CStaff* source = GetMeasureStaff(slot);
        CStaff* free = nullptr;
        const int inserted = other->FindOrAddFreeStaff(transaction, free);
        // Swaps made in earlier rounds stay in place when this returns false, and this bar is not
        // deleted.
        if (!free || !source)
            return false;
        // A newly inserted staff takes bracketing and template from its source; an existing free
        // staff keeps its own.
        if (inserted) {
            free->SetBracketingUndoable(transaction, source->GetBracketing());
            free->ApplyTemplateUndoable(transaction, source->GetTemplateNumber());
        }
        SwapMeasuresUndoable(transaction, free, other, source, this);
    }
    DeleteUndoable(transaction);
    return true;
}

void CSystem::UnifyKeySignaturesUndoable(CEditTransaction* transaction)
{
    CMeasure* reference = GetFirstShownMeasure();
    if (!reference)
        reference = GetMeasure(0);
    if (!reference)
        return;
    // Null when the reference measure only inherits its key; the other measures then lose their
    // own signatures instead of receiving one.
    CKeySignatureChunk* key = reference->OwnsKeySignature() ? reference->GetKeySignature() : nullptr;
    for (const auto& measure : m_measures) {
        if (!measure || measure.get() == reference)
            continue;
        if (measure->OwnsKeySignature()) {
            CKeySignatureChunk* own = measure->GetKeySignature();
            if (key)
                own->ChangeUndoable(transaction, key->GetCount(), key->GetKind(), key->GetShowChange());
            else
                own->DeleteUndoable(transaction, 0);
        } else if (key && m_manager) {
            if (CKeySignatureChunk* inserted =
                    InsertKeySignatureUndoable(transaction, m_manager->NewId(), measure.get()))
                inserted->ChangeUndoable(transaction, key->GetCount(), key->GetKind(), key->GetShowChange());
        }
    }
}

// Works without a transaction and only on an empty bar, giving the following measure a start clef
// like the one in force at the end of this bar.
void CSystem::CarryClefsForward(int32_t* idCounter)
{
    if (!idCounter || !IsEmpty())
        return;
    for (const auto& measure : m_measures) {
        if (!measure || !measure->GetEndClef())
            continue;
        CMeasure* following = measure->GetNextSystemMeasure();
        if (!following)
            continue;
        // The same clef object at the end of the previous measure means that this bar brought no
        // clef change, so there is nothing to carry on.
        const CMeasure* before = measure->GetPreviousSystemMeasure();
        if (before && before->GetEndClef() == measure->GetEndClef())
            continue;
        // The counter holds the last id used and is raised first: at 41, the new clef gets 42.
        following->CreateStartClefLike(*measure->GetEndClef(), ++*idCounter);
    }
}
