// Sustain-pedal marks and the visitors that carry them to the other staves
// of their staff group.

#include <algorithm>

#include "layout/ScorePainter.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/PlacedMarks.h"

namespace {

constexpr int32_t kGroupMember = 0x100;
constexpr int32_t kGroupFirst = 0x200;
constexpr int32_t kGroupLast = 0x400;

} // namespace

CPedalBaseChunk::CPedalBaseChunk(Tag tag, int32_t id, int kind)
    : CSimpleMeasureChunk(tag, id, kind, kind == kPress ? 3 : 2, kPedalPositionWord)
{
}

int CPedalBaseChunk::GetEventVoice(int index) const
{
    return GetKind() == kPress ? (index / 2) % 4 : index % 4;
}

int CPedalBaseChunk::GetEventValue(int index) const
{
    return GetKind() == kPress && index % 2 == 1 ? 127 : 0;
}

bool CPedalBaseChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                         int32_t time)
{
    return MoveChunkToMidiTime(*this, transaction, measure, time);
}

const CPlacedToolRule& CPedalBaseChunk::ToolRule() const
{
    static const CPlacedToolRule rule{{{16532, 16533}}, false, true, false, true};
    return rule;
}

// ---------------------------------------------------------------- visitor

CVisitingPedalChunk::CVisitingPedalChunk(int32_t id, CPedalChunk* owner)
    : CPedalBaseChunk(kTag, id, owner ? owner->GetKind() : 0), m_owner(owner)
{
}

CVisitingPedalChunk::~CVisitingPedalChunk()
{
    if (m_owner)
        m_owner->ForgetVisitor(this);
}

bool CVisitingPedalChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                             int32_t time)
{
    return m_owner && m_owner->MoveToTimeUndoable(transaction, measure, time);
}

// ---------------------------------------------------------------- mark

CPedalChunk::CPedalChunk(int32_t id, int kind) : CPedalBaseChunk(kTag, id, kind) {}

CPedalChunk::~CPedalChunk()
{
    // The score may be going: the visitors leave without recomputation.
    while (!m_visitors.empty()) {
        CVisitingPedalChunk* visitor = m_visitors.back();
        m_visitors.pop_back();
        visitor->ForgetOwner();
        if (CMeasure* measure = visitor->GetMeasure())
            measure->DropChunkQuietly(visitor);
    }
}

void CPedalChunk::Draw(CScorePainter& painter, CChunkRect& item, uint32_t flags, int32_t)
{
    BeginMarkDrawing(painter, flags);
    painter.DrawPedal(item.ReferenceX(), GetPositionWord(), GetKind());
    painter.PopColour(1);
}

bool CPedalChunk::AttachToMeasure(CMeasure* measure)
{
    if (!CPedalBaseChunk::AttachToMeasure(measure))
        return false;
    UpdateVisitors();
    return true;
}

bool CPedalChunk::DetachFromMeasure(CMeasure* measure, bool deleting)
{
    if (!CPedalBaseChunk::DetachFromMeasure(measure, deleting))
        return false;
    RemoveAllVisitors();
    return true;
}

void CPedalChunk::SetXPosition(int32_t x)
{
    CPedalBaseChunk::SetXPosition(x);
    UpdateVisitors();
}

CVisitingPedalChunk* CPedalChunk::FindVisitor(const CStaff* staff) const
{
    for (CVisitingPedalChunk* visitor : m_visitors)
        if (visitor->GetStaff() == staff)
            return visitor;
    return nullptr;
}

CVisitingPedalChunk* CPedalChunk::CreateVisitor(CStaff* staff)
{
    CMeasure* own = GetMeasure();
    CSystem* system = own ? own->GetSystem() : nullptr;
    if (!staff || !system)
        return nullptr;
    CMeasure* target = staff->GetMeasure(system->GetIndex());
    int32_t* counter = staff->GetIdCounter();
    if (!target || target->GetSystem() != system)
        return nullptr;
    const int32_t id = counter ? ++*counter : 0;
    auto visitor = std::make_unique<CVisitingPedalChunk>(id, this);
    visitor->SetXPosition(GetXPosition());
    CVisitingPedalChunk* placed = visitor.get();
    m_visitors.push_back(placed);
    target->InsertChunk(std::move(visitor));
    return placed;
}

void CPedalChunk::RemoveStrayVisitors()
{
    CMeasure* own = GetMeasure();
    CStaff* ownStaff = own ? own->GetStaff() : nullptr;
    CSystem* system = own ? own->GetSystem() : nullptr;
    // A copy: each removal shortens the list.
    const std::vector<CVisitingPedalChunk*> visitors = m_visitors;
    for (CVisitingPedalChunk* visitor : visitors) {
        CMeasure* measure = visitor->GetMeasure();
        const bool stray = !measure || !ownStaff || measure->GetSystem() != system
                           || !measure->GetStaff() || !ownStaff->IsConnectedTo(measure->GetStaff());
        if (!stray)
            continue;
        ForgetVisitor(visitor);
        visitor->ForgetOwner();
        if (measure)
            measure->RemoveChunk(visitor);
    }
}

void CPedalChunk::SyncVisitorPositions()
{
    for (CVisitingPedalChunk* visitor : m_visitors)
        if (visitor->GetXPosition() != GetXPosition()) {
            visitor->CMeasureChunk::SetXPosition(GetXPosition());
            if (CMeasure* measure = visitor->GetMeasure())
                measure->SortChunks();
        }
}

void CPedalChunk::CreateMissingVisitors()
{
    CMeasure* own = GetMeasure();
    CStaff* staff = own ? own->GetStaff() : nullptr;
    if (!staff || (staff->GetBracketing() & kGroupMember) == 0)
        return;
    // Upwards to the group's first staff, downwards to its last.
    for (CStaff* above = staff; (above->GetBracketing() & kGroupFirst) == 0;) {
        above = above->GetPreviousStaff();
        if (!above || (above->GetBracketing() & kGroupMember) == 0)
            break;
        if (!FindVisitor(above))
            CreateVisitor(above);
    }
    for (CStaff* below = staff; (below->GetBracketing() & kGroupLast) == 0;) {
        below = below->GetNextStaff();
        if (!below || (below->GetBracketing() & kGroupMember) == 0)
            break;
        if (!FindVisitor(below))
            CreateVisitor(below);
    }
}

void CPedalChunk::UpdateVisitors()
{
    RemoveStrayVisitors();
    SyncVisitorPositions();
    CreateMissingVisitors();
}

void CPedalChunk::RemoveAllVisitors()
{
    while (!m_visitors.empty()) {
        CVisitingPedalChunk* visitor = m_visitors.back();
        m_visitors.pop_back();
        visitor->ForgetOwner();
        if (CMeasure* measure = visitor->GetMeasure())
            measure->RemoveChunk(visitor);
    }
}

void CPedalChunk::ForgetVisitor(CVisitingPedalChunk* visitor)
{
    m_visitors.erase(std::remove(m_visitors.begin(), m_visitors.end(), visitor), m_visitors.end());
}
