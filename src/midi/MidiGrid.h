#pragma once
// The cells of the MIDI grid below a part: bars across the tracks
// (CMidiSystem), tracks with their chain of measures, and the MIDI measure
// of one track in one bar, which keeps its events in the in-bar order.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "midi/MidiEvent.h"
#include "midi/MidiStyles.h"

// Undo label of a change of MIDI channel.
constexpr int32_t kLabelChangeMidiChannel = 44140;

class CEditTransaction;
class CMeasure;
class CMidiInstrument;
class CMidiProgramChange;
class CDrumData;
class CMidiNote;
class CMidiNoteGroup;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CStaff;
class CSystem;
struct CTimedLyricRecord;

class CMidiMeasure : public CMidiRangeSelectionObject {
public:
    explicit CMidiMeasure(int32_t id, CMidiTrack* track = nullptr, CMidiSystem* system = nullptr);
    ~CMidiMeasure() override;

    CMidiTrack* GetTrack() const { return m_track; }
    CMidiSystem* GetSystem() const { return m_system; }
    // Set by the track as it takes the measure into its chain.
    void SetTrack(CMidiTrack* track) { m_track = track; }
    void SetSystem(CMidiSystem* system) { m_system = system; }
    int GetChainIndex() const { return m_chainIndex; }
    void SetChainIndex(int index) { m_chainIndex = index; }
    CMeasure* GetScoreMeasure() const;
    CMidiMeasure* GetPreviousMeasure() const;
    CMidiMeasure* GetNextMeasure() const;

    // Events, always in the in-bar order.
    int GetEventCount() const { return static_cast<int>(m_events.size()); }
    CMidiTrackEvent* GetEvent(int index) const;
    // Takes the event in after every event it ties with; counts its instrument on the track.
    CMidiTrackEvent* AddEvent(std::unique_ptr<CMidiTrackEvent> event);
    // Takes the event out (the play sequence forgets it first) and hands it back.
    std::unique_ptr<CMidiTrackEvent> DetachEvent(CMidiTrackEvent* event);
    bool RemoveEvent(CMidiTrackEvent* event, bool destroy);
    // Moves an event to its place after its time changed, searching behind `after`
    // when given; among equal events it goes first.
    void ResortEvent(CMidiTrackEvent* event, const CMidiTrackEvent* after = nullptr);
    void SortEvents();
    void SortEventsByEnteredTime();
    void RemoveAllEvents();
    std::vector<std::unique_ptr<CMidiTrackEvent>> TakeAllEvents();

    // Searches.
    CMidiTrackEvent* GetNextEvent(const CMidiTrackEvent* event) const;
    CMidiTrackEvent* GetPreviousEvent(const CMidiTrackEvent* event) const;
    CMidiTrackEvent* FindNextEventOfKind(const CMidiTrackEvent* after, int status, int subtype) const;
    CMidiTrackEvent* FindPreviousEventOfKind(const CMidiTrackEvent* before, int status, int subtype) const;
    CMidiTrackEvent* FindFirstEventAt(int32_t time, bool useEntered) const;
    CMidiTrackEvent* FindLastEventBefore(int32_t time, bool useEntered) const;
    CMidiTrackEvent* FindFirstEventFromOfKind(int32_t time, int status, int subtype) const;
    CMidiTrackEvent* FindLastEventBeforeOfKind(int32_t time, int status, int subtype) const;
    CMidiTrackEvent* FindEventById(int32_t id) const;
    bool HasMarked() const;
    bool HasStoredMark() const;
    // The events' selection follows their marks (the quantiser takes the selected).
    void SelectMarked();

    // Notes: key range (a note of no length is stepped over), keys used, voices used.
    void RecomputeNoteRange();
    int GetLowestKey() const { return m_lowestKey; }
    int GetHighestKey() const { return m_highestKey; }
    void AccumulateKeys(int64_t& sum, int& count, bool keys[256]) const;
    void ComputeVoiceUse();
    bool IsVoiceUsed(int voice) const { return voice >= 0 && voice < 4 && m_voiceUse[voice]; }
    // Moves the key of every own note heading its tie chain (only marked ones when asked).
    void TransposeAsEdit(CEditTransaction* transaction, int semitones, bool onlyMarked);
    // The automatic drum track's bar: emptied and filled from the style (the first measure
    // keeps its pan and volume); left empty without one.
    void FillFromDrumPattern(CDrumData* pattern);
    // Hands each event to the track of its channel when the base track is split.
    void MoveEventsToChannelTracks(const std::vector<CMidiTrack*>& tracksByChannel, CMidiTrack* defaultTrack);

    // Instrument uses of the events, counted on the track.
    void RecountInstrumentUses();
    void UncountInstrumentUses();

    // Note groups acting on the measure, in kind and first-time order; both sides of
    // the registration.
    const std::vector<CMidiNoteGroup*>& GetGroups() const { return m_groups; }
    bool AddGroup(CMidiNoteGroup* group);
    bool RemoveGroup(CMidiNoteGroup* group);
    void RemoveAllGroups();
    // Queues the measure in its part's queue; with propagate the groups say what else.
    void UpdateNoteGroups(bool propagate);
    // Restores every event from the score but generated ones; with apply the groups follow.
    void ResetEvents(bool apply);
    void ApplyGroups();
    // Generated notes give way to notes of their key in the same staff voice.
    void ResolveNoteOverlaps();
    // Of tempo events at one time the last stays; earlier generated ones go.
    void RemoveSupersededTempos();
    bool RepeatsPreviousBar() const { return m_repeatPrevious; }
    void SetRepeatPreviousBar(bool value) { m_repeatPrevious = value; }

    // Bar and track.
    int32_t GetBarLength() const;
    int32_t GetTicksPerBeat() const;
    void GetTimeSignature(int& numerator, int& denominator, int& clocks, int& thirtySeconds) const;
    int32_t ScoreDurationToTicks(int32_t duration) const;
    CMidiMetaKeySignature* GetKeySignatureEvent(bool fallbackToFirstTrack) const;
    void SetBarKeySignature(int key, bool minor);
    void RemoveBarKeySignature();
    // Linked, the score measure takes the key and this track's key-signature event of the bar
    // the mode; unlinked, the bar's event changes, or one is inserted at time 0 (then null).
    CMidiMetaKeySignature* SetKeySignatureAsEdit(CEditTransaction* transaction, int key, bool minor);
    // The lyrics of the bar, one list per column (linked: a record per lyric line of each
    // score column; else one per lyric event), before the bar's played length.
    void CollectLyrics(std::vector<std::vector<CTimedLyricRecord>>& result) const;
    void FlushPartRegenerationQueue(bool apply);

    // Edits.
    static CMidiMeasure* InsertMeasureAsEdit(CEditTransaction* transaction, CMidiTrack* track, CMidiSystem* bar);
    // Records the deletion of the events (values first, so that undo brings them back), then the measure's.
    bool DeleteAsEdit(CEditTransaction* transaction);
    void DeleteAllEventsAsEdit(CEditTransaction* transaction);

protected:
    void GetChildren(std::vector<CMidiObject*>& children) const override;
    int32_t GetRangeEnd() const override;
    void MarkRangeInChildren(uint32_t voiceMask) override;

private:
    using EventList = std::vector<std::unique_ptr<CMidiTrackEvent>>;
    EventList::iterator Find(const CMidiTrackEvent* event);
    EventList::const_iterator Find(const CMidiTrackEvent* event) const;
    void CountEvent(CMidiTrackEvent& event, bool add, bool automatic = false);

    CMidiTrack* m_track;
    CMidiSystem* m_system;
    int m_chainIndex = -1;
    EventList m_events;
    std::vector<CMidiNoteGroup*> m_groups;
    int64_t m_nextSequence = 0;
    int64_t m_firstSequence = 0;
    bool m_repeatPrevious = false;
    int m_lowestKey = -1;
    int m_highestKey = -1;
    bool m_voiceUse[4] = {false, false, false, false};
};

class CMidiTrack : public CMidiRangeSelectionObject {
public:
    explicit CMidiTrack(int32_t id, CMidiPart* part = nullptr);
    ~CMidiTrack() override;

    CMidiPart* GetPart() const { return m_part; }
    void SetPart(CMidiPart* part) { m_part = part; }
    CStaff* GetStaff() const;
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    int GetGlobalIndex() const;
    bool IsBaseTrack() const { return m_baseTrack; }
    void SetBaseTrack(bool value) { m_baseTrack = value; }
    bool IsEditable() const { return m_editable; }
    void SetEditable(bool value) { m_editable = value; }
    bool IsAutomaticDrumTrack() const;
    CMidiStylesGroup& GetStyles() { return m_styles; }

    // Names.
    const std::string& GetName() const { return m_name; }
    std::string GetDisplayName() const;
    // "Part 1, Track 2: name"; the short form ("2: name") also serves a document of one part.
    std::string GetLabel(bool shortForm) const;
    // Linked, the staff is renamed as an edit; false for a track of its own (its name
    // event comes with the meta events).
    bool SetNameAsEdit(CEditTransaction* transaction, const std::string& name);
    void SetOwnName(std::string name) { m_name = std::move(name); }

    // The measure chain, one measure per bar in bar order.
    int GetMeasureCount() const { return static_cast<int>(m_measures.size()); }
    CMidiMeasure* GetMeasure(int index) const;
    CMidiMeasure* GetFirstMeasure() const { return GetMeasure(0); }
    CMidiMeasure* GetLastMeasure() const { return GetMeasure(GetMeasureCount() - 1); }
    // Without a bar the measure goes into the bar at the track's measure count (appended when missing).
    CMidiMeasure* AppendMeasure(std::unique_ptr<CMidiMeasure> measure, CMidiSystem* bar = nullptr);
    CMidiMeasure* InsertMeasureAt(int index, std::unique_ptr<CMidiMeasure> measure, CMidiSystem* bar);
    // The chain index a measure of the bar takes (the count of this track's measures before it).
    int GetChainIndexForBar(const CMidiSystem* bar) const;
    // Takes the measure out; handed back unless deleted. With shift the later bars'
    // slots of this track move one bar back.
    std::unique_ptr<CMidiMeasure> RemoveMeasure(CMidiMeasure* measure, bool shift, bool deleteIt);
    void ClearMeasureChain(bool deleteThem);
    CMidiMeasure* FindMeasureById(int32_t id) const;
    CMidiMeasure* GetMeasureAtTime(int32_t time, bool strict) const;

    // Events by time.
    bool PlaceEvent(CMidiTrackEvent* event, int32_t time, bool allowAtEnd);
    bool MoveEvent(CMidiTrackEvent* event, int32_t time) { return PlaceEvent(event, time, false); }
    // Puts a free event at a track time, appending bars as needed.
    CMidiTrackEvent* PlaceNewEvent(std::unique_ptr<CMidiTrackEvent> event, int32_t time);
    // Places a note at a track time and lays its length over the bars as tied notes;
    // continuations are reused, surplus ones deleted.
    bool PlaceNote(CMidiNote* note, int32_t time, int32_t length);
    // Keeps the end of track after the last event, as an edit.
    void UpdateEndOfTrackAsEdit(CEditTransaction* transaction, bool toBarEnd = false);
    CMidiMetaEOT* GetEndOfTrack() const { return m_endOfTrack; }
    void PlaceEndOfTrack(int32_t time);
    void PlaceEndOfTrackAtEnd();
    void ReleaseEndOfTrack(CMidiMetaEOT* event);
    CMidiTrackEvent* FindEventAt(int32_t time, int status, int subtype) const;
    // The latest event of the kind before the time (subtype -1: any).
    CMidiTrackEvent* FindLatestEvent(int32_t time, int status, int subtype) const;
    // Re-places every event at its absolute time after the ticks per quarter changed.
    void ReplaceEvents(int oldTicksPerQuarter);

    // Instrument use counts.
    // With automatic set (single events coming, going or changing instrument), a staff's
    // track and the automatic drum track keep one program change per instrument that
    // follows it, at time 0 of the first measure, while the instrument has other uses.
    void CountInstrument(CMidiInstrument* instrument, bool note, bool automatic = false);
    void UncountInstrument(CMidiInstrument* instrument, bool note, bool automatic = false);
    CMidiProgramChange* FindAutomaticProgramChange(const CMidiInstrument* instrument) const;
    // Deletes the instrument's automatic program change when it is the instrument's only use.
    void DropUnusedAutomaticProgramChange(const CMidiInstrument* instrument);
    bool HasAutomaticProgramChanges() const;
    int GetUseCount(const CMidiInstrument* instrument) const;
    int GetNoteUseCount(const CMidiInstrument* instrument) const;
    const std::map<CMidiInstrument*, int>& GetUseMap() const { return m_useMap; }
    // The instrument of the first program change, else of the first note; else the
    // staff's first voice record; else the first one in use.
    CMidiInstrument* GetFirstInstrument() const;
    // Lowest and highest key over the measures (-1 without notes).
    void RecomputeNoteRange();
    int GetLowestKey() const { return m_lowestKey; }
    int GetHighestKey() const { return m_highestKey; }
    void TransposeAsEdit(CEditTransaction* transaction, int semitones, bool onlyMarked);
    // The latest program change at or before the time whose instrument has the port and channel.
    CMidiProgramChange* FindProgramChangeBefore(int32_t time, int port, int channel) const;
    // The per-track reassignment: the track's own program changes, then the part's latest
    // before the event, then the track's instrument at the event's time. One step.
    void ReassignInstruments(CEditTransaction* transaction);
    // The automatic drum track fills its measures from the bar on from the score's drum styles.
    void RefillDrumTrack(int fromBar);
    // Linked: the first instrument; else that of the latest program change at or before the time.
    CMidiInstrument* GetInstrumentAt(int32_t time) const;

    // Edits of a track without a staff partner.
    static CMidiTrack* InsertMidiTrackEdit(CEditTransaction* transaction, CMidiPart* part, int index,
                                           const std::string& name);
    bool DeleteTrackAsEdit(CEditTransaction* transaction);

protected:
    void GetChildren(std::vector<CMidiObject*>& children) const override;
    int32_t GetRangeEnd() const override;
    void MarkRangeInChildren(uint32_t voiceMask) override;

private:
    void RenumberChain(int from);
    CMidiMetaEOT* EnsureEndOfTrack();
    void PutEndOfTrack(int32_t time);

    CMidiPart* m_part;
    std::vector<std::unique_ptr<CMidiMeasure>> m_measures;
    std::unordered_map<int32_t, CMidiMeasure*> m_measureIds;
    CMidiMetaEOT* m_endOfTrack = nullptr;
    // Owned here while it stands in no measure.
    std::unique_ptr<CMidiMetaEOT> m_freeEndOfTrack;
    std::map<CMidiInstrument*, int> m_useMap;
    std::map<CMidiInstrument*, int> m_noteMap;
    void EnsureAutomaticProgramChange(CMidiInstrument* instrument);
    int m_lowestKey = -1;
    int m_highestKey = -1;
    // Hint 19: an instrument gained its first note or lost its last.
    void SendInstrumentListHint();
    std::string m_name;
    bool m_baseTrack = false;
    bool m_editable = true;
    int m_index = -1;
    CMidiStylesGroup m_styles;
};

// One bar across the tracks of a part: its start, metre, passes and a measure slot per track.
class CMidiSystem : public CMidiObject {
public:
    static constexpr int kDefaultClocks = 120;
    static constexpr int kDefaultThirtySeconds = 8;

    explicit CMidiSystem(int32_t id, CMidiPart* part = nullptr) : CMidiObject(id), m_part(part) {}
    ~CMidiSystem() override;

    CMidiPart* GetPart() const { return m_part; }
    void SetPart(CMidiPart* part) { m_part = part; }
    CSystem* GetScoreSystem() const;
    int GetBarNumber() const { return m_barNumber; }
    void SetBarNumber(int number) { m_barNumber = number; }
    CMidiSystem* GetNext() const;
    CMidiSystem* GetPrevious() const;

    // Times.
    int32_t GetStartTime() const { return m_startTime; }
    void SetStartTime(int32_t time) { m_startTime = time; }
    // The played bars before this one (the pass counts of the earlier bars).
    int32_t GetPlayedIndex() const { return m_playedIndex; }
    void SetPlayedIndex(int32_t index) { m_playedIndex = index; }
    // TPQ x 4 x numerator / denominator (or the score system's length), at least 1 tick.
    int32_t GetLength() const;
    int32_t GetLengthAt(int ticksPerQuarter) const;
    int32_t GetPlayedLength() const;
    int32_t GetPlayedLengthAt(int ticksPerQuarter) const;
    int32_t GetEndTime() const;
    int32_t GetTicksPerBeat() const;
    // Beats and ticks of a time within the bar.
    void SplitTime(int32_t time, int32_t& beat, int32_t& tick) const;
    // A length from this bar's start as whole played bars (walking on through later bars,
    // each in its own metre), then beats and ticks of the rest; and back.
    void TimeToBarBeatTick(int32_t offset, int32_t& bars, int32_t& beats, int32_t& ticks) const;
    int32_t BarBeatTickToTime(int32_t bars, int32_t beats, int32_t ticks) const;
    int GetPasses() const { return m_passes; }
    void SetPasses(int passes);
    bool HasMetreLength() const { return m_metreLength; }
    void SetMetreLengthFlag(bool flag);
    // Stores the flag and queues the bar's measures when it changes (answers whether it
    // did); the caller recomputes start times and flushes the queue, once for many bars.
    bool StoreMetreLengthFlag(bool flag);
    void RecomputeStartTimes();

    // Metre.
    int GetNumerator() const { return m_numerator; }
    int GetDenominator() const { return m_denominator; }
    int GetClocks() const { return m_clocks; }
    int GetThirtySeconds() const { return m_thirtySeconds; }
    bool HasSameMetre(const CMidiSystem& other) const;
    // Writes the metre into this bar and the following ones up to the next own time signature.
    void SetMetre(int numerator, int denominator, int clocks, int thirtySeconds);
    // Gives the base-track measure a time-signature event when it is the first bar or its metre changes.
    void EnsureTimeSignatureEvent();
    CMidiTimeSignature* GetTimeSignatureEvent() const;
    CMidiTimeSignature* ChangeMetre(CEditTransaction* transaction, int numerator, int denominator);
    // The score system's multi-measure rest (a count of bars), changed through the score.
    bool HasScoreMultiRest() const;
    bool SetScoreMultiRestAsEdit(CEditTransaction* transaction, int32_t count);
    bool ClearScoreMultiRestAsEdit(CEditTransaction* transaction);

    // Key signatures per track.
    // The key signature in force in the bar for the track; the bar's own one.
    CMidiMetaKeySignature* GetKeySignature(int trackIndex) const;
    CMidiMetaKeySignature* GetOwnKeySignature(int trackIndex) const;
    void SetKeySignature(int trackIndex, int sharpsOrFlats, bool minor);
    void RemoveKeySignature(int trackIndex);
    CMidiMetaKeySignature* GetFirstKeySignature() const;
    // Every measure of the bar changes its key signature as an edit.
    void SetKeySignatureAsEdit(CEditTransaction* transaction, int sharpsOrFlats, bool minor);
    // The tempo in force at the bar's start + 1 changes as an edit; without one a tempo
    // event is inserted at time 0 of the base track's measure.
    bool SetTempoAsEdit(CEditTransaction* transaction, uint32_t microseconds);

    // Measure slots.
    int GetSlotCount() const { return static_cast<int>(m_measures.size()); }
    CMidiMeasure* GetMeasure(int trackIndex) const;
    void SetMeasure(int trackIndex, CMidiMeasure* measure);
    CMidiMeasure* GetMeasureOfTrack(const CMidiTrack* track) const;
    CMidiMeasure* GetBaseMeasure() const { return GetMeasure(0); }
    void InsertTrackSlot(int index);
    // One empty slot per track.
    void ResetSlots(int trackCount) { m_measures.assign(static_cast<std::size_t>(std::max(trackCount, 0)), nullptr); }
    void RemoveTrackSlot(int index);
    CMidiMeasure* FindMeasureById(int32_t id) const;
    int GetTrackIndexOfMeasure(const CMidiMeasure* measure) const;
    CMidiMeasure* GetMeasureOfPreviousTrack(const CMidiMeasure* measure) const;
    CMidiMeasure* GetMeasureOfNextTrack(const CMidiMeasure* measure) const;
    void MoveEventsOfMeasure(CMidiMeasure* from, CMidiMeasure* to);
    bool FindFirstAndLastFilledTracks(int& first, int& last) const;

    static CMidiSystem* InsertSystemAsEdit(CEditTransaction* transaction, CMidiPart* part, int index);
    // Splits bars as edits so that the span from `time` for `length` ticks lies in ordinary
    // bars: multi-measure rests keep their whole bars before and after it, and bars are
    // appended where the part ends. Answers the bar that holds `time`.
    static CMidiSystem* PrepareBarsForSpanAsEdit(CEditTransaction* transaction, CMidiPart* part, int32_t time,
                                                 int32_t length);

private:
    int TicksPerQuarter() const;

    CMidiPart* m_part;
    std::vector<CMidiMeasure*> m_measures;
    int32_t m_startTime = 0;
    int32_t m_playedIndex = 0;
    int m_numerator = 4;
    int m_denominator = 4;
    int m_clocks = kDefaultClocks;
    int m_thirtySeconds = kDefaultThirtySeconds;
    int m_passes = 1;
    bool m_metreLength = true;
    int m_barNumber = -1;
};

// A length walked over the bars from a start bar, as TimeToBarBeatTick counts
// it. The start may then move on to a later bar and the walk goes on from where
// it stopped, so one length from each of a run of bars in order walks each bar
// once; any other start walks again.
class CMidiLengthWalk {
public:
    explicit CMidiLengthWalk(int32_t offset) : m_offset(offset) {}
    void MoveStart(const CMidiSystem& start);
    // Whole played bars, then beats and ticks of the rest, from the start.
    void Result(int32_t& bars, int32_t& beats, int32_t& ticks) const;

private:
    void Walk();

    int32_t m_offset;
    const CMidiSystem* m_start = nullptr;
    // Where the walk stopped, the length left and the played bars passed.
    const CMidiSystem* m_bar = nullptr;
    int64_t m_rest = 0;
    int64_t m_whole = 0;
};

// Events of different bars: the smaller bar number first, then the in-bar order; null sorts last.
bool MidiEventOrderAcrossBars(const CMidiTrackEvent* x, const CMidiTrackEvent* y);
// Measures waiting for regeneration: the smaller bar number first, then the larger document-wide track index.
bool MidiMeasureRegenOrder(const CMidiMeasure* x, const CMidiMeasure* y);
