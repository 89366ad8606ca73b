#pragma once
// The play order of a part: its bars in the order they sound, each as often
// as it sounds, with repeats, alternative endings and jumps unfolded.

#include <cstdint>
#include <vector>

class CMidiSystem;
class CPart;
class CSystem;

struct CMidiPlayOrderEntry {
    int systemNumber = -1;
    CSystem* system = nullptr;
    // How often the system was entered before this entry.
    int pass = 0;
};

class CMidiPlayOrder {
public:
    CMidiPlayOrder() { m_entries.reserve(kReserved); }

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    const CMidiPlayOrderEntry& GetEntry(int index) const { return m_entries[static_cast<std::size_t>(index)]; }
    const CMidiPlayOrderEntry& GetLastEntry() const { return m_entries.back(); }
    void Append(const CMidiPlayOrderEntry& entry)
    {
        m_entries.push_back(entry);
        m_starts.clear();
    }
    void Clear()
    {
        m_entries.clear();
        m_entries.reserve(kReserved);
        m_starts.clear();
    }
    // Bar lengths changed: the entries' start times are summed again on the next question.
    void ForgetTimes() { m_starts.clear(); }

    int FindEntryOfSystem(const CSystem* system) const;
    // Tries the neighbouring systems, next and previous in turn, when the system has no entry.
    int FindEntryNearSystem(const CSystem* system, bool forward, bool backward) const;
    // The MIDI twin of the entry's system; null out of range.
    CMidiSystem* GetMidiSystem(int index) const;
    // The played lengths of the entries before it.
    int32_t GetStartTimeOfEntry(int index) const;
    int32_t GetTotalLength() const;
    int FindEntryAtTime(int32_t time) const;

    // Unfolds the whole part: repeats, endings and jumps.
    void BuildUnfolded(CPart* part);

private:
    static constexpr std::size_t kReserved = 100;
    // The start time of every entry and the total, summed on first use.
    const std::vector<int64_t>& Starts() const;

    std::vector<CMidiPlayOrderEntry> m_entries;
    mutable std::vector<int64_t> m_starts;
};
