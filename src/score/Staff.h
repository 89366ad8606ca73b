#pragma once
// One staff of a part: a measure slot per system of the part.

#include <vector>

#include "score/ScoreObject.h"

class CMeasure;
class CSystemManager;

class CStaff : public CScoreObject {
public:
    static constexpr Tag kTag = MakeTag("staf");

    CStaff(int32_t id, CSystemManager* manager);

    CSystemManager* GetSystemManager() const { return m_manager; }
    // The measure of each system, in system order; the systems own them.
    std::vector<CMeasure*>& Measures() { return m_measures; }
    CMeasure* FindMeasureById(int32_t id) const;

private:
    CSystemManager* m_manager;
    std::vector<CMeasure*> m_measures;
};
