#pragma once
// A walk over the measures of a part that stand under a time signature.

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/VerticalEvent.h"

// Calls visit(measure, used) for each measure under a time signature, staff by
// staff; used flags the voice slots that hold chunks.
template <typename Visit>
void ForEachTimedMeasure(CSystemManager& manager, Visit visit) {
    for (int s = 0; s < manager.GetStaffCount(); ++s) {
        CStaff* staff = manager.GetStaff(s);
        for (int m = 0; staff && m < staff->GetMeasureCount(); ++m) {
            CMeasure* measure = staff->GetMeasure(m);
            if (!measure || !measure->GetTimeSignature()) continue;
            bool used[CVerticalEventChunk::kSlotCount] = {};
            measure->GetUsedVoices(used);
            visit(*measure, used);
        }
    }
}
