// Voice edits of a column: reordering its voice slots by the voice
// assignment, swapping two voices, separating voices into columns, the voice
// layout inside the column, and the velocity of all its heads.

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/SymbolOperations.h"
#include "score/Measure.h"
#include "score/VerticalEventLayout.h"
#include "score/VoiceAssignment.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Added to a voice code to set a member apart from one with the same code. The sum is wrapped with
// & 0xFF to stay in 0 to 255, so 254 becomes 2.
constexpr int kVoiceCodeStep = 4;

// Accepts null, so a head's outgoing tie can be passed unchecked. Data with voice -1 is left as it
// is, and an equal voice makes no undoable change.
void FollowVoice(CEditTransaction* transaction, CLongChunkData* data, int voice)
{
    if (!data || data->GetVoice() == -1 || data->GetVoice() == voice)
        return;
    data->ChangeVoiceUndoable(transaction, voice);
}

} // namespace

// The result tells whether the slot order changed; a beam can still be given a new voice when it
// is false. follow governs tuplets, slurs, ties and octave lines, and only after a reorder.
bool CVerticalEventChunk::ReorderVoicesUndoable(CEditTransaction* transaction, bool follow)
{
    VoicePermutation order = kIdentityPermutation;
    {
        CVoiceAssignment context;
        AssignVerticalEventVoices(context, *this, order);
    }
    const bool reorder = order != kIdentityPermutation;
    if (reorder) {
        if (CEditTransaction::Records(transaction))
            transaction->Record(std::make_unique<COpVeReorderVoices>(*this, order));
        else
            ReorderSlots(order);
    }
    std::vector<CDurationChunk*> members;
    CollectMembers(members);
    for (CDurationChunk* member : members) {
        const int voice = member->GetVoiceSlot();
        if (reorder && follow) {
            // The loop runs over a copy of the list, so a change that alters the member's own list
            // cannot invalidate the iteration.
            for (CTupletChunkData* tuplet : std::vector<CTupletChunkData*>(member->GetTuplets()))
                FollowVoice(transaction, tuplet, voice);
            if (auto* stem = dynamic_cast<CStemChunk*>(member)) {
                for (CSlurChunkData* slur : std::vector<CSlurChunkData*>(stem->GetSlurs()))
                    if (slur->GetFirstCoveredEvent() == stem)
                        FollowVoice(transaction, slur, voice);
                for (const auto& head : stem->GetHeads())
                    FollowVoice(transaction, head->GetTieOut(), voice);
                for (CLongChunkData* line : std::vector<CLongChunkData*>(stem->GetOctaveLines()))
                    FollowVoice(transaction, line, voice);
            }
        }
        // This runs whatever reorder and follow say, so a beam whose voice differs from its
        // member's slot is brought into line even when the order was already right.
        CBeamChunkData* beam = member->GetBeam();
        if (beam && beam->GetVoice() != voice)
            beam->SetVoiceOfStemsUndoable(transaction, voice);
    }
    return reorder;
}

// Takes the first two selected members in slot order; a third is ignored, and with fewer than two
// nothing changes. What is exchanged is the voice code, not the slot.
bool CVerticalEventChunk::SwapVoicesUndoable(CEditTransaction* transaction)
{
    std::array<CDurationChunk*, 2> pair{};
    int found = 0;
    for (int slot = 0; slot < kSlotCount && found < 2; ++slot) {
        CDurationChunk* member = GetVoiceChunk(slot);
        if (member && member->IsSelected())
            pair[static_cast<std::size_t>(found++)] = member;
    }
    if (found < 2)
        return false;
    CDurationChunk& a = *pair[0];
    CDurationChunk& b = *pair[1];
    // Both codes are read first, because the first change below overwrites a's.
    const int codeA = a.GetVoiceCode();
    const int codeB = b.GetVoiceCode();
    if (codeA != codeB) {
        a.ChangeParamUndoable(transaction, CDurationChunk::kParamVoiceCode, codeB);
        b.ChangeParamUndoable(transaction, CDurationChunk::kParamVoiceCode, codeA);
    } else {
        // Exchanging equal codes would change nothing, so one member is raised: the one with the
        // smaller horizontal offset, or the lower slot if the offsets match. With codes 8 and 8
        // and offsets 0 and -10, b goes to 12.
        CDurationChunk& raised = b.GetHorizontalOffset() < a.GetHorizontalOffset() ? b : a;
        raised.ChangeParamUndoable(transaction, CDurationChunk::kParamVoiceCode,
                                   (codeA + kVoiceCodeStep) & 0xFF);
    }
    RebuildVoiceLayout();
    return true;
}

void CVerticalEventChunk::LayoutVoices() const
{
    CVerticalEventLayout(*this).Run();
}

void CVerticalEventChunk::RebuildVoiceLayout() const
{
    LayoutVoices();
}

// Integer mean with the fraction dropped: 80, 85 and 91 give 256 / 3 = 85. Empty slots and members
// that are not stems fail the cast and are skipped; a column without heads gives 0.
int CVerticalEventChunk::GetAverageVelocity() const
{
    int64_t sum = 0;
    int64_t count = 0;
    for (const auto& member : m_slots) {
        const auto* stem = dynamic_cast<const CStemChunk*>(member.get());
        if (!stem)
            continue;
        for (const auto& head : stem->GetHeads()) {
            sum += head->GetEffectiveVelocity();
            ++count;
        }
    }
    return count == 0 ? 0 : static_cast<int>(sum / count);
}

void CVerticalEventChunk::SetVelocity(CEditTransaction* transaction, int velocity)
{
    for (const auto& member : m_slots) {
        const auto* stem = dynamic_cast<const CStemChunk*>(member.get());
        if (!stem)
            continue;
        for (const auto& head : stem->GetHeads())
            head->SetVelocityUndoable(transaction, velocity);
    }
}

int CVerticalEventChunk::CountNoteHeads() const
{
    int count = 0;
    for (const auto& member : m_slots)
        if (const auto* stem = dynamic_cast<const CStemChunk*>(member.get()))
            count += stem->GetHeadCount();
    return count;
}

bool CVerticalEventChunk::SeparateVoicesUndoable(CEditTransaction* transaction)
{
    return SeparateMembersUndoable(transaction, true);
}

bool CVerticalEventChunk::SplitVoices(CEditTransaction* transaction)
{
    return SeparateMembersUndoable(transaction, false);
}

// Without a measure or a recording transaction it returns false before touching anything.
// selectedOnly leaves the unselected members in this column.
bool CVerticalEventChunk::SeparateMembersUndoable(CEditTransaction* transaction, bool selectedOnly)
{
    CMeasure* measure = GetMeasure();
    if (!measure || !CEditTransaction::Records(transaction))
        return false;
    const CMeasureChunk* previous = measure->FindPreviousChunk(this, kTag);
    const CMeasureChunk* next = measure->FindNextChunk(this, kTag);
    const int64_t xp = previous ? previous->GetXPosition() : 0;
    const int64_t xn = next ? next->GetXPosition() : 0x8000;
    const int64_t x = GetXPosition();
    // c lies a third of the way from this column to the next, e a third of the way back to the
    // previous. With xp 0, x 900 and xn 1800, c is 1200 and e is 600.
    const int64_t c = (xn + 2 * x) / 3;
    const int64_t e = (xp + 2 * x) / 3;
    std::array<int, kSlotCount> orderedSlots{};
    const int n = GetSlotsByVoiceCode(orderedSlots);
    // The members are noted before the loop, as moving one out of the column empties its slot.
    std::array<CDurationChunk*, kSlotCount> members{};
    for (int k = 0; k < n; ++k)
        members[static_cast<std::size_t>(k)] = GetVoiceChunk(orderedSlots[static_cast<std::size_t>(k)]);
    bool moved = false;
    for (int k = 0; k < n; ++k) {
        CDurationChunk* member = members[static_cast<std::size_t>(k)];
        if (!member || (selectedOnly && !member->IsSelected()))
            continue;
        // k counts skipped members too, so a place depends on the voice order and not on the
        // selection. With e 600, c 1200 and n 3 the targets are 600, 800 and 1000; c itself is not
        // reached.
        const auto target = static_cast<int32_t>(e + (c - e) * k / n);
        CVerticalEventChunk* column = InsertVerticalEventUndoable(transaction, measure, target);
        if (!column)
            continue;
        member->ChangeVerticalEventUndoable(transaction, column);
        MoveUndoable(transaction, GetXPosition());
        column->MoveUndoable(transaction, column->GetXPosition());
        MoveUndoable(transaction, GetXPosition());
        moved = true;
    }
    return moved;
}

// The target's voice count is checked again before each slot, so moving stops once it reaches
// kSlotCount. The result counts the members that really changed column.
int CVerticalEventChunk::MoveSelectedMembersTo(CEditTransaction* transaction, CVerticalEventChunk& target)
{
    int moved = 0;
    for (int slot = 0; slot < kSlotCount && target.CountVoices(false) < kSlotCount; ++slot) {
        CDurationChunk* member = GetVoiceChunk(slot);
        if (!member || !member->IsSelected())
            continue;
        member->Deselect();
        member->ChangeParamUndoable(transaction, CDurationChunk::kParamVoiceCode,
                                    (member->GetVoiceCode() + kVoiceCodeStep) & 0xFF);
        const CBeamChunkData* beam = member->GetBeam();
        bool sharesBeam = false;
        // Without a beam the loop is skipped; otherwise null would match the null beam of an
        // unbeamed member. A member stays behind if its beam already has a member in the target.
        for (int other = 0; beam && other < kSlotCount && !sharesBeam; ++other)
            if (const CDurationChunk* theirs = target.GetVoiceChunk(other))
                sharesBeam = theirs->GetBeam() == beam;
        if (!sharesBeam && member->ChangeVerticalEventUndoable(transaction, &target))
            ++moved;
    }
    return moved;
}

// Takes members whether selected or not, and changes a voice code only where two clash. Notes
// merged into a tablature stem are not counted in the result.
int CVerticalEventChunk::MergeInto(CEditTransaction* transaction, CVerticalEventChunk& target)
{
    int moved = 0;
    for (int slot = 0; slot < kSlotCount && target.CountVoices(false) < kSlotCount; ++slot) {
        CDurationChunk* member = GetVoiceChunk(slot);
        if (!member)
            continue;
        const CBeamChunkData* beam = member->GetBeam();
        bool sharesBeam = false;
        // No early exit, because besides the beam each clash of voice codes is settled here. Codes
        // are read anew for each slot: ours, raised from 0 to 4, can clash again with a later 4.
        for (int other = 0; other < kSlotCount; ++other) {
            CDurationChunk* theirs = target.GetVoiceChunk(other);
            if (!theirs)
                continue;
            if (beam && theirs->GetBeam() == beam)
                sharesBeam = true;
            if (theirs->GetVoiceCode() != member->GetVoiceCode())
                continue;
            // A rest counts as pointing up.
            const auto* theirStem = dynamic_cast<const CStemChunk*>(theirs);
            const auto* ourStem = dynamic_cast<const CStemChunk*>(member);
            const bool theirsUp = !theirStem || !theirStem->IsStemDown();
            const bool oursDown = ourStem && ourStem->IsStemDown();
            // Ours is raised unless theirs points up and ours down. With both codes 8, an up-stem
            // there and a down-stem here give 12 and 8; two up-stems give 8 and 12.
            CDurationChunk& raised = theirsUp && oursDown ? *theirs : *member;
            raised.ChangeParamUndoable(transaction, CDurationChunk::kParamVoiceCode,
                                       (raised.GetVoiceCode() + kVoiceCodeStep) & 0xFF);
        }
        if (sharesBeam)
            continue;
        // A tablature stem meeting one in its slot gives it its notes.
        auto* ourTab = dynamic_cast<CTabulatureStemChunk*>(member);
        auto* theirTab = ourTab ? dynamic_cast<CTabulatureStemChunk*>(target.GetVoiceChunk(slot)) : nullptr;
        if (theirTab)
            theirTab->MergeNotesFrom(transaction, *ourTab);
        else if (member->ChangeVerticalEventUndoable(transaction, &target))
            ++moved;
    }
    return moved;
}
