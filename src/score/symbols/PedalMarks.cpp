// Sustain-pedal marks and the visitors that carry them to the other staves
// of their staff group.

#include <algorithm>

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/PlacedMarks.h"

// The widths 3 and 2 match those CPedalChunk::UpdateWidth sets after loading, so both must change
// together.
CPedalBaseChunk::CPedalBaseChunk(Tag tag, int32_t id, int kind)
    : CSimpleMeasureChunk(tag, id, kind, kind == kPress ? 3 : 2, kPedalPositionWord)
{
}

int CPedalBaseChunk::GetEventVoice(int index) const
{
    // A press has two neighbouring events per voice: indexes 0 to 7 give voices 0,0,1,1,2,2,3,3.
    // Other kinds have one event per voice.
    return GetKind() == kPress ? (index / 2) % 4 : index % 4;
}

int CPedalBaseChunk::GetEventValue(int index) const
{
    // In each press pair the even index releases and the odd one presses: index 4 is 0 and index 5
    // is 127, both for voice 2.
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
    // The owner is null once ForgetOwner has been called, and then there is no list to leave.
    if (m_owner)
        m_owner->ForgetVisitor(this);
}

bool CVisitingPedalChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                             int32_t time)
{
    // A visitor has no place of its own, so the owning mark is moved instead; without an owner the
    // move fails.
    return m_owner && m_owner->MoveToTimeUndoable(transaction, measure, time);
}

// ---------------------------------------------------------------- mark

CPedalChunk::CPedalChunk(int32_t id, int kind) : CPedalBaseChunk(kTag, id, kind) {}

CPedalChunk::~CPedalChunk()
{
    // The score may be going: the visitors leave without recomputation.
    m_visitors.RemoveAll(true);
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
    // Visitors go on each successful detach, not just on deletion; AttachToMeasure makes them
    // again.
    RemoveAllVisitors();
    return true;
}

void CPedalChunk::SetXPosition(int32_t x)
{
    CPedalBaseChunk::SetXPosition(x);
    // CreateSimpleMeasureChunk sets x before inserting the mark, so this update also runs while
    // there is no measure.
    UpdateVisitors();
}

void CPedalChunk::UpdateVisitors()
{
    m_visitors.Update(*this, [this](int32_t id) { return std::make_unique<CVisitingPedalChunk>(id, this); });
}
