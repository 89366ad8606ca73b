#pragma once
// The visitors a measure chunk keeps in the other staves of its staff group
// (a pedal mark, a long pedal's step): one per staff, in the staff's measure
// of the home chunk's system, at the home's x. A visitor answers ForgetOwner.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"

namespace group_flags {
constexpr int32_t kMember = 0x100;
constexpr int32_t kFirst = 0x200;
constexpr int32_t kLast = 0x400;
} // namespace group_flags

template <class Visitor>
class CGroupVisitors {
public:
    const std::vector<Visitor*>& Get() const { return m_visitors; }

    Visitor* Find(const CStaff* staff) const
    {
        for (Visitor* visitor : m_visitors)
            if (visitor->GetStaff() == staff)
                return visitor;
        return nullptr;
    }

    void Forget(Visitor* visitor)
    {
        m_visitors.erase(std::remove(m_visitors.begin(), m_visitors.end(), visitor), m_visitors.end());
    }

    // Visitors of another system or outside the group go, the others take
    // the home's x, and each staff of the group without one gets one from
    // make(id) (ids from the staff's counter).
    template <class Make>
    void Update(const CMeasureChunk& home, Make make)
    {
        const CMeasure* own = home.GetMeasure();
        CStaff* staff = own ? own->GetStaff() : nullptr;
        CSystem* system = own ? own->GetSystem() : nullptr;
        // A copy: each removal shortens the list.
        const std::vector<Visitor*> visitors = m_visitors;
        for (Visitor* visitor : visitors) {
            CMeasure* measure = visitor->GetMeasure();
            const bool stray = !measure || !staff || measure->GetSystem() != system || !measure->GetStaff()
                               || !staff->IsConnectedTo(measure->GetStaff());
            if (stray) {
                Forget(visitor);
                visitor->ForgetOwner();
                if (measure)
                    measure->RemoveChunk(visitor);
            } else if (visitor->GetXPosition() != home.GetXPosition()) {
                visitor->CMeasureChunk::SetXPosition(home.GetXPosition());
                measure->SortChunks();
            }
        }
        if (!staff || !system || (staff->GetBracketing() & group_flags::kMember) == 0)
            return;
        const auto visit = [&](CStaff* other) {
            if (Find(other))
                return;
            CMeasure* target = other->GetMeasure(system->GetIndex());
            if (!target || target->GetSystem() != system)
                return;
            int32_t* counter = other->GetIdCounter();
            std::unique_ptr<Visitor> visitor = make(counter ? ++*counter : 0);
            visitor->CMeasureChunk::SetXPosition(home.GetXPosition());
            m_visitors.push_back(visitor.get());
            target->InsertChunk(std::move(visitor));
        };
        // Upwards to the group's first staff, downwards to its last.
        for (CStaff* above = staff; (above->GetBracketing() & group_flags::kFirst) == 0;) {
            above = above->GetPreviousStaff();
            if (!above || (above->GetBracketing() & group_flags::kMember) == 0)
                break;
            visit(above);
        }
        for (CStaff* below = staff; (below->GetBracketing() & group_flags::kLast) == 0;) {
            below = below->GetNextStaff();
            if (!below || (below->GetBracketing() & group_flags::kMember) == 0)
                break;
            visit(below);
        }
    }

    // Every visitor leaves its measure; quietly (the score is going) without
    // the measure's recomputation.
    void RemoveAll(bool quietly)
    {
        while (!m_visitors.empty()) {
            Visitor* visitor = m_visitors.back();
            m_visitors.pop_back();
            visitor->ForgetOwner();
            if (CMeasure* measure = visitor->GetMeasure()) {
                if (quietly)
                    measure->DropChunkQuietly(visitor);
                else
                    measure->RemoveChunk(visitor);
            }
        }
    }

private:
    std::vector<Visitor*> m_visitors;
};
