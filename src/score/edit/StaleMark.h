#pragma once
// What an action changed, as the layout at the end of a command needs it:
// the systems whose measures and page lines are stale, whether the change
// holds for the measures after them (dynamics, tempi) so that every measure
// is recomputed, or a change of the structure (systems in or out, staves,
// signatures reaching on, page formats, part widths) that only a layout of
// the parts will answer.

#include <cstddef>
#include <cstdint>
#include <vector>

class CStaleMark {
public:
    // Past this many systems laying out their lines one by one costs more
    // than laying out the part: the mark turns structural.
    static constexpr std::size_t kMaxSystems = 64;

    // A system by id; ids below 1 name no system and mark the structure.
    void MarkSystem(int32_t systemId);
    void MarkStructure() { m_structure = true; }
    // Every measure is recomputed; the lines stay as the systems mark them.
    void MarkAllMeasures() { m_allMeasures = true; }
    void Merge(const CStaleMark& other);

    bool IsStructural() const { return m_structure; }
    bool AreAllMeasuresStale() const { return m_structure || m_allMeasures; }
    bool IsEmpty() const { return !m_structure && m_systemIds.empty(); }
    // Distinct, in the order first marked.
    const std::vector<int32_t>& GetSystemIds() const { return m_systemIds; }

private:
    bool m_structure = false;
    bool m_allMeasures = false;
    std::vector<int32_t> m_systemIds;
};
