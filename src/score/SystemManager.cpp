#include "score/SystemManager.h"

#include "score/Staff.h"
#include "score/System.h"

CSystemManager::CSystemManager() = default;

CSystemManager::~CSystemManager()
{
    m_staves.clear();
    m_systems.clear();
}

CStaff* CSystemManager::GetStaff(int index) const
{
    if (index < 0 || index >= GetStaffCount())
        return nullptr;
    return m_staves[static_cast<std::size_t>(index)].get();
}

CSystem* CSystemManager::GetSystem(int index) const
{
    if (index < 0 || index >= GetSystemCount())
        return nullptr;
    return m_systems[static_cast<std::size_t>(index)].get();
}

CStaff* CSystemManager::FindStaffById(int32_t id) const
{
    for (const auto& staff : m_staves)
        if (staff->GetId() == id)
            return staff.get();
    return nullptr;
}

CSystem* CSystemManager::FindSystemById(int32_t id) const
{
    for (const auto& system : m_systems)
        if (system->GetId() == id)
            return system.get();
    return nullptr;
}

CStaff* CSystemManager::AppendStaff(int32_t id)
{
    m_staves.push_back(std::make_unique<CStaff>(id, this));
    return m_staves.back().get();
}

CSystem* CSystemManager::AppendSystem(int32_t id)
{
    m_systems.push_back(
        std::make_unique<CSystem>(id, GetStaffCount(), this, GetSystemCount()));
    return m_systems.back().get();
}
