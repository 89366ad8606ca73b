#pragma once
// A working copy of the bracketing flags of a part's staves, edited as a
// whole (staff insertion, the bracketing dialog) and applied in one step.

#include <cstdint>
#include <string>
#include <vector>

class CEditTransaction;
class CPart;
class CStaff;

// Bracketing bits per group kind: member, first of run, last of run.
struct CStaffGroupBits {
    int32_t member;
    int32_t first;
    int32_t last;
};
constexpr CStaffGroupBits kBarlineGroup{0x1, 0x2, 0x4};
constexpr CStaffGroupBits kBracketGroup{0x10, 0x20, 0x40};
constexpr CStaffGroupBits kGrandStaffGroup{0x100, 0x200, 0x400};

class CStaffGroupModel {
public:
    struct Entry {
        CStaff* staff;
        int32_t flags;
    };

    // One entry per staff of the part's manager, with its current flags.
    explicit CStaffGroupModel(CPart& part);

    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    const Entry& GetEntry(int index) const { return m_entries[static_cast<std::size_t>(index)]; }
    int32_t GetFlags(int index) const { return GetEntry(index).flags; }
    void SetFlags(int index, int32_t flags) { m_entries[static_cast<std::size_t>(index)].flags = flags; }
    std::string GetEntryName(int index) const;

    // An entry for the staff, with its flags, before position index.
    void InsertEntry(int index, CStaff* staff);
    // Inserts the entry and joins the neighbour's groups of all three kinds.
    void InsertStaff(int index, CStaff* staff, CStaff* neighbour);
    // The entry takes the group membership of the entry below (above).
    void JoinNext(int index, const CStaffGroupBits& bits);
    void JoinPrevious(int index, const CStaffGroupBits& bits);
    // Adds the first and last bits the runs lack; never removes a bit.
    void Normalise(const CStaffGroupBits& bits);
    void NormaliseAll();
    // "Change bracketing": every staff whose flags differ takes the entry's.
    void Apply(CEditTransaction* transaction);

private:
    int32_t& Flags(int index) { return m_entries[static_cast<std::size_t>(index)].flags; }
    // The entry joins the neighbour's run of one kind (the run below or above).
    void Join(int index, int neighbourIndex, const CStaffGroupBits& bits, bool fromBelow);
    bool IsOssiaEntry(int index) const;

    CPart* m_part;
    std::vector<Entry> m_entries;
};
