#pragma once
// The staves and systems of a part, kept as a grid: every system has one
// measure per staff, every staff one measure slot per system.

#include <memory>
#include <vector>

#include <cstdint>

class CPart;
class CStaff;
class CSystem;

class CSystemManager {
public:
    CSystemManager();
    ~CSystemManager();
    CSystemManager(const CSystemManager&) = delete;
    CSystemManager& operator=(const CSystemManager&) = delete;

    CPart* GetPart() const { return m_part; }
    void SetPart(CPart* part) { m_part = part; }

    int GetStaffCount() const { return static_cast<int>(m_staves.size()); }
    int GetSystemCount() const { return static_cast<int>(m_systems.size()); }
    CStaff* GetStaff(int index) const;
    CSystem* GetSystem(int index) const;
    CStaff* FindStaffById(int32_t id) const;
    CSystem* FindSystemById(int32_t id) const;

    // Appends a staff and a system; later work keeps the grid through these.
    CStaff* AppendStaff(int32_t id);
    CSystem* AppendSystem(int32_t id);

private:
    CPart* m_part = nullptr;
    std::vector<std::unique_ptr<CSystem>> m_systems;
    std::vector<std::unique_ptr<CStaff>> m_staves;
};
