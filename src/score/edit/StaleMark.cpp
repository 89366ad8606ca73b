/*
 * Collects the distinct ids of changed systems until a structural change, an id below 1 or too
 * many systems makes the mark structural.
 */
#include "score/edit/StaleMark.h"

#include <algorithm>

void CStaleMark::MarkSystem(int32_t systemId)
{
    if (m_structure)
        return;
    if (systemId < 1) {
        MarkStructure();
        return;
    }
    // Operations of one bar come in runs: the last one marked is the likeliest.
    if (!m_systemIds.empty() && m_systemIds.back() == systemId)
        return;
    if (std::find(m_systemIds.begin(), m_systemIds.end(), systemId) != m_systemIds.end())
        return;
    // With 64 ids listed, a further distinct one makes the mark structural instead of being
    // stored.
    if (m_systemIds.size() >= kMaxSystems) {
        MarkStructure();
        return;
    }
    m_systemIds.push_back(systemId);
}

void CStaleMark::Merge(const CStaleMark& other)
{
    if (other.m_structure)
        MarkStructure();
    if (other.m_allMeasures)
        MarkAllMeasures();
    for (const int32_t id : other.m_systemIds)
        MarkSystem(id);
}
