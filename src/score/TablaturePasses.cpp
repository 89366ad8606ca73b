// The system manager's and the measure's tablature passes.

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/TabDurationFitter.h"

void CMeasure::Format()
{
    CTabDurationFitter().Fit(*this);
}

// Fits every measure of the tablature staves first, so the rhythm transfer that follows works on
// staves already formatted.
void CSystemManager::LinkTablatureStaves()
{
    for (int index = 0; index < GetStaffCount(); ++index) {
        CStaff* staff = GetStaff(index);
        if (!staff || !staff->IsTablatureStaff())
            continue;
        for (int slot = 0; slot < staff->GetMeasureCount(); ++slot)
            if (CMeasure* measure = staff->GetMeasure(slot))
                measure->Format();
    }
    // Staff 0 has no staff above it, so pairing starts at 1. A tablature staff directly below
    // another tablature staff or a percussion staff takes no rhythm.
    for (int index = 1; index < GetStaffCount(); ++index) {
        CStaff* staff = GetStaff(index);
        CStaff* above = GetStaff(index - 1);
        if (!staff || !above || !staff->IsTablatureStaff() || above->IsTablatureStaff() || above->IsPercussionStaff())
            continue;
        CTabRhythmTransfer().Transfer(*staff, *above);
    }
}
