#pragma once
// The root of a document's MIDI form: its parts, time division, initial
// tempo, styles, snap grid, play range and port volumes. It is the MIDI
// twin of the score.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiObject.h"
#include "midi/MidiStyles.h"
#include "platform/Hint.h"

class CEditTransaction;
class CMidiInstrument;
class CMidiInstrumentList;
class CMidiPart;
class CMidiPlaybackSequence;
class CMidiTempo;
class CMidiTrack;
class CScore;
class CScoreDocModel;

// View hints of the MIDI views: a part is about to go (7), went (8), came (9).
constexpr int kHintMidiPartRemoving = 7;
constexpr int kHintMidiPartRemoved = 8;
constexpr int kHintMidiPartInserted = 9;
constexpr int kHintMidiInstrumentList = 19;

class CMidiPartRemoveHint : public CHint {
public:
    CMidiPartRemoveHint(int code, CMidiPart* part, int32_t partId)
        : CHint(code), part(part), partId(partId)
    {
    }
    CMidiPart* part;
    int32_t partId;
};

class CMidiPartInsertHint : public CHint {
public:
    CMidiPartInsertHint(int code, CMidiPart* part) : CHint(code), part(part) {}
    CMidiPart* part;
};

// Snap commands of the MIDI views.
constexpr int kSnapNothing = 22401;
constexpr int kSnapEighth = 22404;

class CMidi : public CMidiRangeSelectionObject {
public:
    static constexpr int kPortCount = 32;
    static constexpr uint32_t kFullVolume = 0xFFFF;
    static constexpr int kDefaultTicksPerQuarter = 120;

    CMidi();
    ~CMidi() override;

    // Structure and navigation.
    int GetPartCount() const { return static_cast<int>(m_parts.size()); }
    CMidiPart* GetPart(int index) const;
    int GetPartIndex(const CMidiPart* part) const;
    CMidiPart* FindPartById(int32_t id) const;
    CMidiPart* GetNextPart(const CMidiPart* part) const;
    CMidiPart* GetPreviousPart(const CMidiPart* part) const;
    CMidiTrack* GetNextTrack(const CMidiTrack* track) const;
    CMidiTrack* GetPreviousTrack(const CMidiTrack* track) const;
    CMidiTrack* GetFirstTrack() const;
    bool InsertPart(int index, std::unique_ptr<CMidiPart> part);
    CMidiPart* AddPart(int index);
    // Takes the part out; with deletePart it is destroyed, else handed back.
    std::unique_ptr<CMidiPart> RemovePart(CMidiPart* part, bool deletePart);
    void Clear();

    // Twin and document.
    void SetScore(CScore* score);
    void SetDocument(CScoreDocModel* document);
    CScore* GetScore() const;
    // The score lays out what the step just ended marked stale, else every part.
    void RefreshScoreLayout();
    CScoreDocModel* GetDocument() const { return m_document; }
    CEditTransaction* GetEditTransaction() const;
    int32_t NewObjectId();
    int32_t* GetObjectIdCounter() const;
    bool HasRecordingView() const;
    void SetNativeSoundsMode(bool nativeSounds);
    // The document-wide flag alone; the instruments keep theirs.
    void SetNativeSoundsFlag(bool nativeSounds) { m_nativeSounds = nativeSounds; }
    bool UsesNativeSounds() const { return m_nativeSounds; }
    // An integer application setting through the document; 0 without one.
    int32_t GetSettingInt(uint32_t id) const;
    uint32_t GetSettingDword(uint32_t id) const;

    // Instruments: the document's list, or the own one without a document.
    CMidiInstrumentList* GetInstrumentList() const;
    void SetOwnInstrumentList(CMidiInstrumentList* list) { m_ownInstrumentList = list; }
    CMidiInstrument* NewInstrument();
    CMidiInstrument* NewInstrumentForChannel(int channel);
    bool RefreshChannelAllocation();

    // Time.
    int GetTicksPerQuarter() const { return m_ticksPerQuarter; }
    int32_t TicksOfNoteValue(int noteValueCode) const;
    int32_t TicksToMilliseconds(int32_t ticks) const;
    int32_t GetEndTime() const;
    // Bars of part 0 that the end time reaches.
    int32_t GetBarCount() const;
    void GetBarBeatTick(int32_t time, int32_t& bar, int32_t& beat, int32_t& tick) const;
    int32_t GetTimeOfBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const;
    std::string FormatTime(int32_t time) const;
    int32_t ParseTime(const std::string& text) const;
    // The latest tempo event strictly before the time on the base track of part 0.
    CMidiTempo* FindTempoEvent(int32_t time) const;
    CMidiTempo* GetInitialTempo() const { return m_initialTempo; }
    void UpdateInitialTempo();
    // Called by the tempo event as it is destroyed.
    void ForgetInitialTempo(CMidiTempo* tempo);
    void ChangeTicksPerQuarter(CEditTransaction* transaction, int ticksPerQuarter);
    void SetTicksPerQuarter(int ticksPerQuarter);
    bool IsSplitByChannel() const { return m_splitByChannel; }
    // A file read as one track leaves the flag clear until its tracks are split once.
    void SetSplitByChannel(bool split) { m_splitByChannel = split; }
    void SplitByChannelOnce(bool byChannel);

    int GetTransposition() const { return m_transposition; }
    void SetTransposition(int semitones);
    uint32_t GetLeftPortVolume(int port) const;
    void SetLeftPortVolume(int port, uint32_t volume);
    uint32_t GetRightPortVolume(int port) const;
    void SetRightPortVolume(int port, uint32_t volume);

    // Snap and play range.
    int32_t SetSnap(int command);
    int GetSnapCommand() const { return m_snapCommand; }
    int32_t GetSnapGrid() const { return m_snapGrid; }
    void SetPlayStartTime(int32_t ticks) { m_playStartTime = ticks; }
    int32_t GetPlayStartTime() const { return m_playStartTime; }
    bool PlaysWholePiece() const { return m_playWholePiece; }
    bool LoopsPlayRange() const { return m_loopPlayRange; }
    // Bars counted from 0, as the playback range dialog stores them.
    void SetPlayRange(int firstBar, int lastBar, bool wholePiece, bool loop);
    int GetPlayRangeFirstBar() const { return m_playRangeFirstBar; }
    int GetPlayRangeLastBar() const { return m_playRangeLastBar; }
    int32_t GetPlayRangeStart() const;
    int32_t GetPlayRangeEnd() const;

    // Styles: the document's group passes them on to every part and track.
    CMidiStylesGroup& GetStyles() { return m_styles; }
    void AddStyle(CMidiStyle* style);
    void RemoveStyle(int kind);
    void RefreshStyles();
    void FlushRegenerationQueues();
    // The part that plays the score's automatic drum track, or null; a part
    // that leaves the document stops being it.
    CMidiPart* GetDrumTrackPart() const { return m_drumTrackPart; }
    // The part's automatic drum track (made on demand), or null without a part.
    CMidiTrack* SetDrumTrackPart(CMidiPart* part);

    // Playback.
    CMidiPlaybackSequence* GetPlaybackSequence(bool withBuffers);
    // The sequence when there is one, without making it.
    CMidiPlaybackSequence* PeekPlaybackSequence() const { return m_sequence.get(); }
    void ReleasePlaybackSequence();
    void Play();
    // Records into the sequence's targets: 0 from the input devices, 1 the drum kit, 2 step time.
    void Record(int kind = 0);
    void PlayPreview(int mode);
    void Stop();
    void StopEngine();
    void StopUnlessRecording();
    bool IsPlaying() const;
    bool IsRecording() const;
    bool IsPaused() const;
    bool IsPlayingInTimerDataMode() const;

protected:
    void GetChildren(std::vector<CMidiObject*>& children) const override;
    int32_t GetRangeEnd() const override { return GetEndTime(); }

private:
    void RenumberParts(int from);
    // Makes the engine play this document's sequence.
    void AttachToEngine();
    // Plays (or records) this document's sequence.
    void StartEngine(bool record);

    CScoreDocModel* m_document = nullptr;
    bool m_nativeSounds = false;
    int m_ticksPerQuarter = kDefaultTicksPerQuarter;
    bool m_splitByChannel = true;
    std::vector<std::unique_ptr<CMidiPart>> m_parts;
    // Owned here while it sits in no measure; a measure owns the events it holds.
    CMidiTempo* m_initialTempo = nullptr;
    std::unique_ptr<CMidiPlaybackSequence> m_sequence;
    std::array<uint32_t, kPortCount> m_leftPortVolume;
    std::array<uint32_t, kPortCount> m_rightPortVolume;
    int m_transposition = 0;
    CMidiStylesGroup m_styles;
    int32_t m_snapGrid = 1;
    int m_snapCommand = kSnapEighth;
    int32_t m_playStartTime = -1;
    int m_playRangeFirstBar = 0;
    int m_playRangeLastBar = 0;
    bool m_playWholePiece = true;
    bool m_loopPlayRange = false;
    CMidiInstrumentList* m_ownInstrumentList = nullptr;
    CMidiPart* m_drumTrackPart = nullptr;
};

// Milliseconds of a tick count at a division and a tempo in microseconds per quarter.
int32_t MidiTicksToMilliseconds(int ticksPerQuarter, int32_t ticks, uint32_t microsecondsPerQuarter);
