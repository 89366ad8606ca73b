#include "midi/MidiGrid.h"

#include <algorithm>

CMidiMeasure::CMidiMeasure(int32_t id, CMidiTrack* track, CMidiSystem* system)
    : CMidiRangeSelectionObject(id), m_track(track), m_system(system)
{
}

CMidiMeasure::~CMidiMeasure() = default;

void CMidiMeasure::AddEvent(std::unique_ptr<CMidiTrackEvent> event)
{
    event->SetMeasure(this);
    m_events.push_back(std::move(event));
}

std::unique_ptr<CMidiTrackEvent> CMidiMeasure::DetachEvent(CMidiTrackEvent* event)
{
    const auto it = std::find_if(m_events.begin(), m_events.end(),
                                 [event](const auto& held) { return held.get() == event; });
    if (it == m_events.end())
        return nullptr;
    auto detached = std::move(*it);
    m_events.erase(it);
    detached->SetMeasure(nullptr);
    return detached;
}

CMidiTrackEvent* CMidiMeasure::FindEventById(int32_t id) const
{
    for (const auto& event : m_events)
        if (event->GetId() == id)
            return event.get();
    return nullptr;
}

void CMidiMeasure::GetChildren(std::vector<CMidiObject*>& children) const
{
    for (const auto& event : m_events)
        children.push_back(event.get());
}

CMidiTrack::CMidiTrack(int32_t id, CMidiPart* part) : CMidiRangeSelectionObject(id), m_part(part) {}

CMidiTrack::~CMidiTrack() = default;

CMidiMeasure* CMidiTrack::GetMeasure(int index) const
{
    if (index < 0 || index >= GetMeasureCount())
        return nullptr;
    return m_measures[static_cast<std::size_t>(index)].get();
}

CMidiMeasure* CMidiTrack::AppendMeasure(std::unique_ptr<CMidiMeasure> measure)
{
    m_measures.push_back(std::move(measure));
    return m_measures.back().get();
}

CMidiMeasure* CMidiTrack::FindMeasureById(int32_t id) const
{
    for (const auto& measure : m_measures)
        if (measure->GetId() == id)
            return measure.get();
    return nullptr;
}

void CMidiTrack::GetChildren(std::vector<CMidiObject*>& children) const
{
    for (const auto& measure : m_measures)
        children.push_back(measure.get());
}

CMidiMeasure* CMidiSystem::FindMeasureById(int32_t id) const
{
    for (CMidiMeasure* measure : m_measures)
        if (measure && measure->GetId() == id)
            return measure;
    return nullptr;
}
