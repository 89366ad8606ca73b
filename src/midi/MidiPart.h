#pragma once
// The MIDI twin of a score part: its tracks and its bars.

#include <memory>
#include <vector>

#include "midi/MidiObject.h"

class CMidi;
class CMidiSystem;
class CMidiTrack;
class CPart;

class CMidiPart : public CMidiRangeSelectionObject {
public:
    CMidiPart(int32_t id, CMidi* document);
    ~CMidiPart() override;

    CMidi* GetDocument() const { return m_document; }
    // The part's position in its document, kept by the document.
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    // The score part this part mirrors, or null.
    CPart* GetScorePart() const;

    // Prepares a new part of a document (its first bar and tracks come from synchronisation).
    void Initialize() {}

    int GetTrackCount() const { return static_cast<int>(m_tracks.size()); }
    CMidiTrack* GetTrack(int index) const;
    CMidiTrack* AppendTrack(std::unique_ptr<CMidiTrack> track);
    CMidiTrack* FindTrackById(int32_t id) const;
    int GetSystemCount() const { return static_cast<int>(m_systems.size()); }
    CMidiSystem* GetSystem(int index) const;
    CMidiSystem* AppendSystem(std::unique_ptr<CMidiSystem> system);
    CMidiSystem* FindSystemById(int32_t id) const;

    // The end of the part's last event, in ticks from the part's start.
    int32_t GetEndTime() const { return 0; }

protected:
    void GetChildren(std::vector<CMidiObject*>& children) const override;
    int32_t GetRangeEnd() const override { return GetEndTime(); }

private:
    CMidi* m_document;
    int m_index = 0;
    std::vector<std::unique_ptr<CMidiTrack>> m_tracks;
    std::vector<std::unique_ptr<CMidiSystem>> m_systems;
};
