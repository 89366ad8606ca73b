/*
 * Checks that a part's staves, systems, measures and barlines form one consistent grid, and stops
 * at the first mismatch with a text that names it. The staves are checked first, then each system
 * with its cells and its two barlines; the cell checks use staff pointers that the first loop has
 * already proved present. Nothing in the grid is changed.
 */
#include "score/GridCheck.h"

#include <set>

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"

namespace {

// Gives back false so that a check can set the text and leave in one return. A caller without a
// string passes null and gets the result alone.
bool Fail(std::string* problem, std::string text)
{
    if (problem)
        *problem = std::move(text);
    return false;
}

} // namespace

bool CheckGridInvariants(const CSystemManager& manager, std::string* problem)
{
    const int staffCount = manager.GetStaffCount();
    const int systemCount = manager.GetSystemCount();
    // One set serves staves, systems and measures alike, so a pointer met twice anywhere in the
    // grid shows up as a failed insert.
    std::set<const void*> seen;

    for (int i = 0; i < staffCount; ++i) {
        const CStaff* staff = manager.GetStaff(i);
        if (!staff)
            return Fail(problem, "staff " + std::to_string(i) + " is missing");
        if (!seen.insert(staff).second)
            return Fail(problem, "staff " + std::to_string(i) + " is listed twice");
        if (staff->GetStaffIndex() != i)
            return Fail(problem, "staff " + std::to_string(i) + " has index " + std::to_string(staff->GetStaffIndex()));
        if (staff->GetSystemManager() != &manager)
            return Fail(problem, "staff " + std::to_string(i) + " belongs to another manager");
        // Must hold before the second loop, which asks this staff for slots 0 to systemCount - 1.
        if (staff->GetMeasureCount() != systemCount)
            return Fail(problem, "staff " + std::to_string(i) + " has " + std::to_string(staff->GetMeasureCount())
                                     + " slots for " + std::to_string(systemCount) + " systems");
    }

    for (int k = 0; k < systemCount; ++k) {
        const CSystem* system = manager.GetSystem(k);
        const std::string name = "system " + std::to_string(k);
        if (!system)
            return Fail(problem, name + " is missing");
        if (!seen.insert(system).second)
            return Fail(problem, name + " is listed twice");
        if (system->GetSystemIndex() != k)
            return Fail(problem, name + " has index " + std::to_string(system->GetSystemIndex()));
        if (system->GetSystemManager() != &manager)
            return Fail(problem, name + " belongs to another manager");
        if (system->GetMeasureCount() != staffCount)
            return Fail(problem, name + " has " + std::to_string(system->GetMeasureCount()) + " slots for "
                                     + std::to_string(staffCount) + " staves");
        for (int i = 0; i < staffCount; ++i) {
            const CMeasure* measure = system->GetMeasure(i);
            const CStaff* staff = manager.GetStaff(i);
            const std::string cell = name + ", staff " + std::to_string(i);
            if (!measure)
                return Fail(problem, cell + " has no measure");
            if (!seen.insert(measure).second)
                return Fail(problem, cell + " holds a measure held elsewhere");
            // The measure found through the system must be the one the staff has at the same
            // position, and must point back to both.
            if (staff->GetMeasure(k) != measure)
                return Fail(problem, cell + ": the staff names another measure");
            if (measure->GetSystem() != system || measure->GetStaff() != staff)
                return Fail(problem, cell + ": the measure points elsewhere");
        }

        const CBarlineChunk* start = system->GetStartBarline();
        const CBarlineChunk* end = system->GetEndBarline();
        if (!start || !end)
            return Fail(problem, name + " lacks a barline");
        if (start == end)
            return Fail(problem, name + " starts and ends at one barline");
        if (start->GetNextSystem() != system || end->GetPreviousSystem() != system)
            return Fail(problem, name + ": its barlines name other systems");
        // For k = 0 this asks for index -1, and the last system asks for index systemCount below;
        // null is the expected answer there, so the outer barlines must name no neighbour.
        const CSystem* previous = manager.GetSystem(k - 1);
        const CSystem* next = manager.GetSystem(k + 1);
        if (start->GetPreviousSystem() != previous || end->GetNextSystem() != next)
            return Fail(problem, name + ": its barlines are not shared with its neighbours");
        // The two systems must hold the same barline object, not two that name the same
        // neighbours.
        if (previous && previous->GetEndBarline() != start)
            return Fail(problem, name + ": the previous system ends at another barline");
    }
    return true;
}
