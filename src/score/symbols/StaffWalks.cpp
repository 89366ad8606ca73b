// Walks over a staff's chunks across measures, in staff order.

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The first answer of find in the chunk's measure and then each following
// (or preceding) measure of the staff, started afresh there.
template <class Result, class Find>
Result* WalkMeasures(const CMeasure* measure, bool forward, Find find)
{
    // A null measure, as for a chunk that sits in none, ends the walk before find is called, so
    // the finders can use their measure unchecked.
    if (!measure)
        return nullptr;
    // The true flag marks the starting measure, where the search resumes from the caller's chunk.
    // That chunk is no position in the other measures, so the finders get false there and pass
    // null to search the measure from its edge.
    if (Result* found = find(measure, true))
        return found;
    // A measure without a match is stepped over, and the walk ends with null where the chain of
    // system measures ends.
    for (const CMeasure* next = forward ? measure->GetNextSystemMeasure() : measure->GetPreviousSystemMeasure();
         next; next = forward ? next->GetNextSystemMeasure() : next->GetPreviousSystemMeasure())
        if (Result* found = find(next, false))
            return found;
    return nullptr;
}

} // namespace

// Nothing of this staff object is consulted: the walk starts from the chunk's own measure and
// follows the links between measures.
CMeasureChunk* CStaff::GetNextChunk(const CMeasureChunk* chunk, Tag tag) const
{
    if (!chunk)
        return nullptr;
    // Capturing by reference holds because WalkMeasures calls the lambda before it returns and
    // does not keep it.
    return WalkMeasures<CMeasureChunk>(chunk->GetMeasure(), true, [&](const CMeasure* measure, bool own) {
        return measure->FindNextChunk(own ? chunk : nullptr, tag);
    });
}

CDurationChunk* CStaff::GetNextDurationChunk(const CDurationChunk* chunk) const
{
    if (!chunk)
        return nullptr;
    return WalkMeasures<CDurationChunk>(chunk->GetMeasure(), true, [&](const CMeasure* measure, bool own) {
        return measure->FindNextDurationChunk(own ? chunk : nullptr);
    });
}

CDurationChunk* CStaff::GetNextVoiceChunk(const CDurationChunk* chunk, int voice) const
{
    if (!chunk)
        return nullptr;
    return WalkMeasures<CDurationChunk>(chunk->GetMeasure(), true, [&](const CMeasure* measure, bool own) {
        return measure->FindNextVoiceChunk(own ? chunk : nullptr, voice);
    });
}

CDurationChunk* CStaff::GetPreviousVoiceChunk(const CDurationChunk* chunk, int voice) const
{
    if (!chunk)
        return nullptr;
    return WalkMeasures<CDurationChunk>(chunk->GetMeasure(), false, [&](const CMeasure* measure, bool own) {
        return measure->FindPreviousVoiceChunk(own ? chunk : nullptr, voice);
    });
}

CVerticalEventChunk* CStaff::GetNextVerticalEvent(const CVerticalEventChunk* event) const
{
    // The cast rests on the tag filter, and a null event is already answered by GetNextChunk.
    return static_cast<CVerticalEventChunk*>(GetNextChunk(event, CVerticalEventChunk::kTag));
}

CVerticalEventChunk* CStaff::GetPreviousVerticalEvent(const CVerticalEventChunk* event) const
{
    if (!event)
        return nullptr;
    return WalkMeasures<CVerticalEventChunk>(event->GetMeasure(), false, [&](const CMeasure* measure, bool own) {
        return static_cast<CVerticalEventChunk*>(measure->FindPreviousChunk(own ? event : nullptr,
                                                                            CVerticalEventChunk::kTag));
    });
}

// Searches with the measure's own vertical-event finder instead of by tag, so that finder decides
// which events count as ordinary.
CVerticalEventChunk* CStaff::GetNextOrdinaryEvent(const CVerticalEventChunk* event) const
{
    if (!event)
        return nullptr;
    return WalkMeasures<CVerticalEventChunk>(event->GetMeasure(), true, [&](const CMeasure* measure, bool own) {
        return measure->FindNextVerticalEvent(own ? event : nullptr);
    });
}

CVerticalEventChunk* CStaff::GetPreviousOrdinaryEvent(const CVerticalEventChunk* event) const
{
    if (!event)
        return nullptr;
    return WalkMeasures<CVerticalEventChunk>(event->GetMeasure(), false, [&](const CMeasure* measure, bool own) {
        return measure->FindPreviousVerticalEvent(own ? event : nullptr);
    });
}
