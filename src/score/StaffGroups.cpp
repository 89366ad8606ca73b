/*
 * Holds the bracketing flags of a part's staves as editable entries and writes them back in one
 * go. The constructor copies the flags, the join and normalise methods change only the copies, and
 * Apply hands the differing ones to the staves. Callers that insert entries or set flags by hand
 * can finish with NormaliseAll, so that each run has its ends before Apply.
 */
#include "score/StaffGroups.h"

#include "score/edit/EditTransaction.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

namespace {

constexpr int kChangeBracketingLabel = 44106; // "Change bracketing"

} // namespace

CStaffGroupModel::CStaffGroupModel(CPart& part) : m_part(&part)
{
    CSystemManager& manager = part.GetSystemManager();
    for (int index = 0; index < manager.GetStaffCount(); ++index)
        if (CStaff* staff = manager.GetStaff(index))
            m_entries.push_back({staff, staff->GetBracketing()});
}

std::string CStaffGroupModel::GetEntryName(int index) const
{
    return GetEntry(index).staff->GetName();
}

void CStaffGroupModel::InsertEntry(int index, CStaff* staff)
{
    if (!staff || index < 0 || index > GetEntryCount())
        return;
    m_entries.insert(m_entries.begin() + index, Entry{staff, staff->GetBracketing()});
}

void CStaffGroupModel::InsertStaff(int index, CStaff* staff, CStaff* neighbour)
{
    InsertEntry(index, staff);
    // An index equal to the old count passes here because the insertion has just made the list
    // longer.
    if (!neighbour || index < 0 || index >= GetEntryCount())
        return;
    int neighbourIndex = -1;
    for (int i = 0; i < GetEntryCount(); ++i)
        if (i != index && GetEntry(i).staff == neighbour)
            neighbourIndex = i;
    if (neighbourIndex < 0)
        return;
    // The neighbour only decides the side; the join itself uses the entry directly next to the new
    // one.
    const bool above = neighbourIndex < index;
    for (const CStaffGroupBits& bits : {kBarlineGroup, kBracketGroup, kGrandStaffGroup}) {
        if (above)
            JoinPrevious(index, bits);
        else
            JoinNext(index, bits);
    }
}

bool CStaffGroupModel::IsOssiaEntry(int index) const
{
    return GetEntry(index).staff->IsOssia();
}

// Joining at a run's end moves the end bit over to the new entry. With JoinPrevious after barline
// flags 0x3, 0x5 the end bit is 0x4: the neighbour drops to 0x1 and the new entry becomes 0x5,
// giving 0x3, 0x1, 0x5.
void CStaffGroupModel::Join(int i, int neighbourIndex, const CStaffGroupBits& bits, bool fromBelow)
{
    if (i < 0 || i >= GetEntryCount() || neighbourIndex < 0 || neighbourIndex >= GetEntryCount())
        return;
    int32_t& own = Flags(i);
    int32_t& neighbour = Flags(neighbourIndex);
    // Joining the run below takes its first bit; the run above, its last.
    const int32_t end = fromBelow ? bits.first : bits.last;
    // A neighbour outside a group of this kind takes the entry out too; bits of the other kinds
    // stay.
    if ((neighbour & bits.member) == 0) {
        own &= ~(bits.member | bits.first | bits.last);
        return;
    }
    own &= ~(bits.first | bits.last);
    if (IsOssiaEntry(i)) {
        if ((neighbour & end) != 0) {
            // Beside a run's end an ossia forms a barline group of its own.
            if (bits.member == kBarlineGroup.member)
                own |= bits.member | bits.first | bits.last;
        } else {
            own |= bits.member;
        }
        return;
    }
    own |= bits.member;
    if ((neighbour & end) != 0) {
        neighbour &= ~end;
        own |= end;
    }
}

void CStaffGroupModel::JoinNext(int i, const CStaffGroupBits& bits)
{
    Join(i, i + 1, bits, true);
}

void CStaffGroupModel::JoinPrevious(int i, const CStaffGroupBits& bits)
{
    Join(i, i - 1, bits, false);
}

// Each entry is judged against its neighbours as they stand now, so ends added earlier in the pass
// count. Flags 0x1, 0x1, 0 become 0x3, 0x5, 0.
void CStaffGroupModel::Normalise(const CStaffGroupBits& bits)
{
    for (int i = 0; i < GetEntryCount(); ++i) {
        int32_t& own = Flags(i);
        if ((own & bits.member) == 0)
            continue;
        const int32_t previous = i > 0 ? Flags(i - 1) : 0;
        const int32_t next = i + 1 < GetEntryCount() ? Flags(i + 1) : 0;
        if ((previous & bits.member) == 0 || (previous & bits.last) != 0)
            own |= bits.first;
        if ((next & bits.member) == 0 || (next & bits.first) != 0)
            own |= bits.last;
    }
}

void CStaffGroupModel::NormaliseAll()
{
    for (const CStaffGroupBits& bits : {kBarlineGroup, kBracketGroup, kGrandStaffGroup})
        Normalise(bits);
}

void CStaffGroupModel::Apply(CEditTransaction* transaction)
{
    if (transaction)
        transaction->Begin(kChangeBracketingLabel);
    for (const Entry& entry : m_entries)
        if (entry.staff->GetBracketing() != entry.flags)
            entry.staff->SetBracketingUndoable(transaction, entry.flags);
    if (m_part)
        m_part->RefreshLayout();
    if (transaction)
        transaction->End();
}
