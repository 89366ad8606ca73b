#include "editing/paste/PasteAssociationsMap.h"

#include "score/Measure.h"

void CPasteAssociationsMap::Associate(int32_t sourceId, CScoreObject* target)
{
    if (!target || target->GetTag() == CMeasure::kTag)
        return;
    m_objects.emplace(sourceId, target);
}

void CPasteAssociationsMap::AddPositionAssociation(int32_t sourceMeasureId, int32_t position, CMeasure* target)
{
    if (target)
        m_positions[sourceMeasureId].emplace(position, target);
}

CMeasure* CPasteAssociationsMap::FindAtPosition(int32_t sourceMeasureId, int32_t position) const
{
    const auto measure = m_positions.find(sourceMeasureId);
    if (measure == m_positions.end())
        return nullptr;
    const auto above = measure->second.upper_bound(position);
    if (above == measure->second.begin())
        return nullptr;
    return std::prev(above)->second;
}

void CPasteAssociationsMap::Clear()
{
    m_objects.clear();
    m_positions.clear();
}

CMeasure* CPasteAssociationsMap::MapMeasure(const CMeasure& source, int32_t x) const
{
    return FindAtPosition(source.GetId(), 0);
}

CScoreObject* CPasteAssociationsMap::MapObject(int32_t sourceId) const
{
    const auto found = m_objects.find(sourceId);
    return found == m_objects.end() ? nullptr : found->second;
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
