#pragma once
// The containers of the MIDI grid below a part: bars across the tracks
// (CMidiSystem), tracks, and the MIDI measure of one track in one bar.

#include <memory>
#include <vector>

#include "midi/MidiEvent.h"

class CMidiPart;
class CMidiSystem;
class CMidiTrack;

class CMidiMeasure : public CMidiRangeSelectionObject {
public:
    CMidiMeasure(int32_t id, CMidiTrack* track, CMidiSystem* system);
    ~CMidiMeasure() override;

    CMidiTrack* GetTrack() const { return m_track; }
    CMidiSystem* GetSystem() const { return m_system; }
    int GetEventCount() const { return static_cast<int>(m_events.size()); }
    // Takes the event into the measure.
    void AddEvent(std::unique_ptr<CMidiTrackEvent> event);
    // Takes the event out of the measure and gives it back to the caller.
    std::unique_ptr<CMidiTrackEvent> DetachEvent(CMidiTrackEvent* event);
    CMidiTrackEvent* FindEventById(int32_t id) const;

protected:
    void GetChildren(std::vector<CMidiObject*>& children) const override;

private:
    CMidiTrack* m_track;
    CMidiSystem* m_system;
    std::vector<std::unique_ptr<CMidiTrackEvent>> m_events;
};

class CMidiTrack : public CMidiRangeSelectionObject {
public:
    CMidiTrack(int32_t id, CMidiPart* part);
    ~CMidiTrack() override;

    CMidiPart* GetPart() const { return m_part; }
    int GetMeasureCount() const { return static_cast<int>(m_measures.size()); }
    CMidiMeasure* GetMeasure(int index) const;
    CMidiMeasure* AppendMeasure(std::unique_ptr<CMidiMeasure> measure);
    CMidiMeasure* FindMeasureById(int32_t id) const;

protected:
    void GetChildren(std::vector<CMidiObject*>& children) const override;

private:
    CMidiPart* m_part;
    std::vector<std::unique_ptr<CMidiMeasure>> m_measures;
};

// One bar across the tracks of a part: a measure slot per track.
class CMidiSystem : public CMidiObject {
public:
    CMidiSystem(int32_t id, CMidiPart* part) : CMidiObject(id), m_part(part) {}

    CMidiPart* GetPart() const { return m_part; }
    std::vector<CMidiMeasure*>& Measures() { return m_measures; }
    CMidiMeasure* FindMeasureById(int32_t id) const;

private:
    CMidiPart* m_part;
    std::vector<CMidiMeasure*> m_measures;
};
