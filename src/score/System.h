#pragma once
// One bar of a part taken across all its staves: one measure per staff.

#include <memory>
#include <vector>

#include "score/ScoreObject.h"

class CMeasure;
class CSystemManager;

class CSystem : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("syst");

    CSystem(int32_t id, int slotCount, CSystemManager* manager, int systemIndex);
    ~CSystem() override;

    CSystemManager* GetSystemManager() const { return m_manager; }
    int GetSystemIndex() const { return m_systemIndex; }
    int GetMeasureCount() const { return static_cast<int>(m_measures.size()); }
    CMeasure* GetMeasure(int slot) const;
    // Puts a measure into a slot (the system owns it), releasing any measure there.
    void SetMeasure(int slot, std::unique_ptr<CMeasure> measure);
    // The first measure with that id, or null.
    CMeasure* FindMeasureById(int32_t id) const;

private:
    int m_systemIndex;
    CSystemManager* m_manager;
    std::vector<std::unique_ptr<CMeasure>> m_measures;
};
