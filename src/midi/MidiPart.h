#pragma once
// The MIDI twin of a score part: a chain of bars and a vector of tracks.
// Track 0 is the base track, which holds the bar-wide meta events.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "midi/MidiObject.h"
#include "midi/MidiStyles.h"
#include "platform/Hint.h"

class CEditTransaction;
class CMidi;
class CMidiMeasure;
class CMidiSystem;
class CMidiTrack;
class CMidiProgramChange;
class CMidiPlayOrder;
class CPart;

// View hints of the MIDI views: a track is about to go (4), went (5), came (6).
constexpr int kHintMidiTrackRemoving = 4;
constexpr int kHintMidiTrackRemoved = 5;
constexpr int kHintMidiTrackInserted = 6;

class CMidiTrackRemoveHint : public CHint {
public:
    CMidiTrackRemoveHint(int code, CMidiTrack* track, int32_t trackId) : CHint(code), track(track), trackId(trackId)
    {
    }
    CMidiTrack* track;
    int32_t trackId;
};

class CMidiTrackInsertHint : public CHint {
public:
    CMidiTrackInsertHint(int code, CMidiTrack* track) : CHint(code), track(track) {}
    CMidiTrack* track;
};

class CMidiPart : public CMidiRangeSelectionObject {
public:
    CMidiPart(int32_t id, CMidi* document);
    ~CMidiPart() override;

    CMidi* GetDocument() const { return m_document; }
    // The part's position in its document, kept by the document.
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    // The document-wide number of the part's track 0.
    int GetFirstTrackNumber() const { return m_firstTrackNumber; }
    void SetFirstTrackNumber(int number) { m_firstTrackNumber = number; }
    // The score part this part mirrors, or null.
    CPart* GetScorePart() const;
    // The score lays out what the step just ended marked stale, else this part.
    void RefreshScoreLayout();
    std::string GetName() const;
    // "Score Part 1: name", or "1: name" in the short form.
    std::string GetLabel(bool shortForm) const;
    void SetOwnName(std::string name) { m_name = std::move(name); }
    CMidiStylesGroup& GetStyles() { return m_styles; }

    // Prepares a new part of a document: one base track.
    void Initialize() { ResetTracks(); }

    // Tracks.
    int GetTrackCount(bool excludeBase = false) const;
    CMidiTrack* GetTrack(int index) const;
    CMidiTrack* GetBaseTrack() const { return GetTrack(0); }
    int GetTrackIndex(const CMidiTrack* track) const;
    CMidiTrack* FindTrackById(int32_t id) const;
    bool InsertTrack(int index, std::unique_ptr<CMidiTrack> track);
    CMidiTrack* AppendTrack(std::unique_ptr<CMidiTrack> track);
    // Takes the track out (keeping its measure chain); handed back unless deleted.
    std::unique_ptr<CMidiTrack> RemoveTrack(CMidiTrack* track, bool deleteIt);
    void ResetTracks();
    bool CanDeleteTrack(const CMidiTrack* track) const;
    CMidiTrack* GetAutomaticDrumTrack() const { return m_drumTrack; }
    // Refilled when it exists; else made (not editable, a measure in every bar) and filled.
    CMidiTrack* GetOrCreateAutomaticDrumTrack();
    void DeleteAutomaticDrumTrack();
    // Gives the base track's channels tracks of their own (or one track for all of them
    // without byChannel) and hands them their events; nothing without bars or tracks.
    void SplitBaseTrackByChannel(bool byChannel);
    // Walks the events in time order: each channel event takes the instrument of the latest
    // program change on its port and channel (its track's first, else the part's). One step.
    void ReassignInstrumentsAfterChannelChange(CEditTransaction* transaction);
    // The latest program change at or before the time on the port and channel, over all tracks.
    CMidiProgramChange* FindProgramChangeBefore(int32_t time, int port, int channel) const;

    // Bars.
    int GetSystemCount() const { return static_cast<int>(m_systems.size()); }
    CMidiSystem* GetSystem(int index) const;
    CMidiSystem* GetFirstSystem() const { return GetSystem(0); }
    CMidiSystem* GetLastSystem() const { return GetSystem(GetSystemCount() - 1); }
    CMidiSystem* InsertSystem(int32_t id, int index, bool allTracks);
    CMidiSystem* AppendSystem(bool allTracks);
    // Takes the bar out; handed back to the caller, who may destroy it.
    std::unique_ptr<CMidiSystem> RemoveSystem(CMidiSystem* bar, bool allTracks);
    CMidiSystem* FindSystemById(int32_t id) const;
    int GetBarNumberOf(const CMidiSystem* bar) const;
    // The last bar starting at or before the time (strictly before with strict); the first when none.
    CMidiSystem* FindSystemAtTime(int32_t time, bool strict) const;
    // Appends bars until one holds the time.
    CMidiSystem* GetSystemAtTimeCreating(int32_t time, bool strict);
    // The same as an edit: new bars are recorded as undoable bar insertions.
    CMidiSystem* GetSystemAtTimeCreating(CEditTransaction* transaction, int32_t time, bool strict);
    int32_t GetPlayedBarCount() const;
    int32_t GetPlayedBarIndex(const CMidiSystem* bar) const;
    int32_t GetEndTime() const;
    // Start times and played indexes from the bar at `from` on.
    void RecomputeStartTimes(int from);
    // After bars from `from` on changed their length: start times, every track's end
    // at the last bar's end, and the queued measures regenerated.
    void SettleBarLengths(int from);
    // Changes whenever bar times are recomputed (bars added, removed, resized, repeated).
    uint64_t GetTimesRevision() const { return m_timesRevision; }
    void RecomputeGroups(int oldTicksPerQuarter);

    // Positions as bar, beat and tick (all counted from 0).
    void GetBarBeatTick(int32_t time, int32_t& bar, int32_t& beat, int32_t& tick) const;
    int32_t GetTimeOfBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const;
    std::string FormatTime(int32_t time) const;
    std::string FormatBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const;
    int32_t ParseTime(const std::string& text) const;

    // Measures waiting for their note groups to be applied again, in the regeneration
    // order (bar, then track index descending).
    const std::vector<CMidiMeasure*>& GetRegenerationQueue() const;
    // Queued measures not yet expanded by a flush, in the order they came.
    const std::vector<CMidiMeasure*>& GetPendingRegeneration() const { return m_pending; }
    void QueueForRegeneration(CMidiMeasure* measure);
    void UnqueueMeasure(const CMidiMeasure* measure);
    // Expands the queue (groups' dirty measures, the base track's measure of each bar),
    // recomputes start times from the first score-length bar, resets every queued
    // measure, then with apply re-applies their groups.
    void FlushRegenerationQueue(bool apply);
    // The play order of a part with a score partner (null otherwise), owned by the caller.
    std::unique_ptr<CMidiPlayOrder> BuildPlayOrder() const;

protected:
    void GetChildren(std::vector<CMidiObject*>& children) const override;
    int32_t GetRangeEnd() const override { return GetEndTime(); }

private:
    void RenumberTracks(int from);
    void RenumberBars(int from);
    void SendTrackHint(int code, CMidiTrack* track, int32_t trackId);

    CMidi* m_document;
    int m_index = 0;
    uint64_t m_timesRevision = 0;
    int m_firstTrackNumber = 0;
    std::string m_name;
    std::vector<std::unique_ptr<CMidiTrack>> m_tracks;
    std::vector<std::unique_ptr<CMidiSystem>> m_systems;
    std::unordered_map<int32_t, CMidiSystem*> m_systemIds;
    CMidiTrack* m_drumTrack = nullptr;
    mutable std::vector<CMidiMeasure*> m_regenerationQueue;
    mutable bool m_queueSorted = true;
    std::vector<CMidiMeasure*> m_pending;
    std::unordered_set<const CMidiMeasure*> m_queued;
    std::unordered_set<const CMidiMeasure*> m_regenerating;
    CMidiStylesGroup m_styles;
};
