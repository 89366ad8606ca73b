#include "score/Staff.h"

#include "score/Measure.h"

CStaff::CStaff(int32_t id, CSystemManager* manager) : CScoreObject(kTag, id), m_manager(manager) {}

CMeasure* CStaff::FindMeasureById(int32_t id) const
{
    for (CMeasure* measure : m_measures)
        if (measure && measure->GetId() == id)
            return measure;
    return nullptr;
}
