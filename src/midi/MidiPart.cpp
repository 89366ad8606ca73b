#include "midi/MidiPart.h"

#include "midi/MidiGrid.h"
#include "score/Part.h"

CMidiPart::CMidiPart(int32_t id, CMidi* document) : CMidiRangeSelectionObject(id), m_document(document) {}

CMidiPart::~CMidiPart()
{
    // Measures go with their tracks; the bars only refer to them.
    m_tracks.clear();
    m_systems.clear();
}

CPart* CMidiPart::GetScorePart() const
{
    return dynamic_cast<CPart*>(GetScorePartner());
}

CMidiTrack* CMidiPart::GetTrack(int index) const
{
    if (index < 0 || index >= GetTrackCount())
        return nullptr;
    return m_tracks[static_cast<std::size_t>(index)].get();
}

CMidiTrack* CMidiPart::AppendTrack(std::unique_ptr<CMidiTrack> track)
{
    m_tracks.push_back(std::move(track));
    return m_tracks.back().get();
}

CMidiTrack* CMidiPart::FindTrackById(int32_t id) const
{
    for (const auto& track : m_tracks)
        if (track->GetId() == id)
            return track.get();
    return nullptr;
}

CMidiSystem* CMidiPart::GetSystem(int index) const
{
    if (index < 0 || index >= GetSystemCount())
        return nullptr;
    return m_systems[static_cast<std::size_t>(index)].get();
}

CMidiSystem* CMidiPart::AppendSystem(std::unique_ptr<CMidiSystem> system)
{
    m_systems.push_back(std::move(system));
    return m_systems.back().get();
}

CMidiSystem* CMidiPart::FindSystemById(int32_t id) const
{
    for (const auto& system : m_systems)
        if (system->GetId() == id)
            return system.get();
    return nullptr;
}

void CMidiPart::GetChildren(std::vector<CMidiObject*>& children) const
{
    for (const auto& track : m_tracks)
        children.push_back(track.get());
}
