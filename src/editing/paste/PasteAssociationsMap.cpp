/*
 * Keeps the links a paste builds from fragment ids to pasted objects, and from fragment measures
 * with a position to target measures. Lookups answer only what is still in the live set, which an
 * outside watch can shrink while the maps keep their entries. Text styles go through two maps
 * owned elsewhere, which Clear leaves attached.
 */
#include "editing/paste/PasteAssociationsMap.h"

#include "score/Measure.h"

void CPasteAssociationsMap::Associate(int32_t sourceId, CScoreObject* target)
{
    if (!target || target->GetTag() == CMeasure::kTag)
        return;
    // Only a first association enters the live set, so a refused duplicate cannot make its target
    // answerable.
    if (m_objects.emplace(sourceId, target).second)
        m_live.insert(target);
}

void CPasteAssociationsMap::AddPositionAssociation(int32_t sourceMeasureId, int32_t position, CMeasure* target)
{
    if (target && m_positions[sourceMeasureId].emplace(position, target).second)
        m_live.insert(target);
}

CMeasure* CPasteAssociationsMap::FindAtPosition(int32_t sourceMeasureId, int32_t position) const
{
    const auto measure = m_positions.find(sourceMeasureId);
    if (measure == m_positions.end())
        return nullptr;
    // With entries at 0 and 480, positions 480 and 500 both give the entry at 480, and -1 gives
    // null. A dead entry is not replaced by the one before it.
    const auto above = measure->second.upper_bound(position);
    if (above == measure->second.begin())
        return nullptr;
    CMeasure* found = std::prev(above)->second;
    return m_live.count(found) ? found : nullptr;
}

void CPasteAssociationsMap::Clear()
{
    m_objects.clear();
    m_positions.clear();
    m_live.clear();
}

CMeasure* CPasteAssociationsMap::MapMeasure(const CMeasure& source, int32_t x) const
{
    return FindAtPosition(source.GetId(), 0);
}

CScoreObject* CPasteAssociationsMap::MapObject(int32_t sourceId) const
{
    const auto found = m_objects.find(sourceId);
    if (found == m_objects.end() || !m_live.count(found->second))
        return nullptr;
    return found->second;
}

bool CPasteAssociationsMap::MapTextStyle(int sourceStyle, int& targetStyle) const
{
    if (!m_styleMap)
        return false;
    const auto found = m_styleMap->find(sourceStyle);
    if (found == m_styleMap->end())
        return false;
    targetStyle = found->second;
    return true;
}

void CPasteAssociationsMap::AddUsedStyle(int style)
{
    if (m_usedStyles)
        m_usedStyles->emplace(style, style);
}
