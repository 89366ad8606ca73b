#include "score/System.h"

#include "score/Measure.h"

CSystem::CSystem(int32_t id, int slotCount, CSystemManager* manager, int systemIndex)
    : CScoreObject(kTag, id), m_systemIndex(systemIndex), m_manager(manager),
      m_measures(static_cast<std::size_t>(slotCount))
{
}

CSystem::~CSystem() = default;

CMeasure* CSystem::GetMeasure(int slot) const
{
    if (slot < 0 || slot >= GetMeasureCount())
        return nullptr;
    return m_measures[static_cast<std::size_t>(slot)].get();
}

void CSystem::SetMeasure(int slot, std::unique_ptr<CMeasure> measure)
{
    if (slot < 0 || slot >= GetMeasureCount())
        return;
    if (measure)
        measure->SetSystem(this);
    m_measures[static_cast<std::size_t>(slot)] = std::move(measure);
}

CMeasure* CSystem::FindMeasureById(int32_t id) const
{
    for (const auto& measure : m_measures)
        if (measure && measure->GetId() == id)
            return measure.get();
    return nullptr;
}
