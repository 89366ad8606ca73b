#pragma once
// What the MIDI document asks of the playback engine. The playback engine
// installs itself here; without it nothing plays and nothing needs stopping.

#include <cstdint>
#include <memory>

class CMidi;
class CMidiInstrument;
class CMidiTrack;
class CMidiTrackEvent;
class CTimerBuffer;

// The playback state of one document.
class CMidiPlaybackSequence {
public:
    virtual ~CMidiPlaybackSequence() = default;
    virtual bool IsPlaying() const = 0;
    virtual bool GetRecordFlag() const = 0;
    virtual void SetRecordFlag(bool record) = 0;
    // 1 when the sequence plays in timer-data mode.
    virtual int GetStartMode() const = 0;
    // False after the sequence played until it is reset.
    virtual bool IsRewound() const = 0;
    virtual void Reset() = 0;
    virtual void EnsureIterator() = 0;
    virtual void EnsureBuffers() = 0;
    // The feeder and recorder take a track in or let it go (nothing before set-up).
    virtual void RegisterTrack(CMidiTrack*) {}
    virtual void UnregisterTrack(CMidiTrack*) {}
    // An event is leaving its measure: the sequence stops pointing at it.
    virtual void ForgetEvent(CMidiTrackEvent*) {}

    // What the playback window asks of the current sequence.
    virtual CMidi* GetMidi() const { return nullptr; }
    // Made current: resets the library, sends time base and tempo, allocates channels.
    virtual bool Activate() { return true; }
    virtual void OnStopped() {}
    virtual void PrepareStart() {}
    virtual void PrepareRecording(int /*kind*/) {}
    virtual bool HasFeeder() const { return false; }
    virtual bool HasRecorder() const { return false; }
    virtual int32_t GetPosition() const { return 0; }
    virtual int32_t GetEndTime() const { return 0; }
    // The played length and beat of the bar at the position, in ticks.
    virtual int32_t GetBarLength() const { return 0; }
    virtual int32_t GetBeatLength() const { return 0; }
    virtual CTimerBuffer* GetOutputBuffer() const { return nullptr; }
    virtual CTimerBuffer* GetInputBuffer() const { return nullptr; }
    // The recorder's keyboard port and drum channel (0x97), -1 for the other record kinds.
    virtual int GetKeyboardRecordPort() const { return -1; }
    virtual int GetKeyboardRecordChannel() const { return -1; }
    // The library's notifications.
    virtual void OnPeriod(int32_t /*time*/) {}
    virtual void OnEventsTaken(int32_t /*time*/, void* /*lastUser*/) {}
    virtual void OnOutputRequest() {}
    virtual void OnInputEvents() {}

    // Transport of the document's commands, views and console.
    // 0 normal playback, 1 shuttle (played time is score time, no end).
    virtual void SetStartMode(int /*mode*/) {}
    // Moves to a score time (restarting when playing); to a played time; by bars.
    virtual void SeekTo(int32_t /*scoreTime*/) {}
    virtual void MoveTo(int32_t /*playedTime*/) {}
    virtual void MoveByBars(int /*count*/) {}
    // While shuttling: plays from the last shuttle position to this one.
    virtual void ShuttleTo(int32_t /*playedTime*/) {}
    // A tempo the user set (microseconds per quarter), and back to the document's.
    virtual void SetTempo(uint32_t /*microsecondsPerQuarter*/) {}
    virtual void ResetTempo() {}
    virtual void ReloadSettings() {}
    virtual int32_t GetScoreTime() const { return 0; }
};

class IMidiPlaybackEngine {
public:
    virtual ~IMidiPlaybackEngine() = default;
    virtual std::unique_ptr<CMidiPlaybackSequence> CreateSequence(CMidi& document) = 0;
    virtual CMidiPlaybackSequence* GetCurrentSequence() const = 0;
    virtual void SetCurrentSequence(CMidiPlaybackSequence* sequence) = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsRecording() const = 0;
    // Stops playback and recording: timer stopped, all notes off.
    virtual void StopPlaying() = 0;
    virtual void Start() = 0;
    // A recording of a kind (0 input devices, 1 drum kit, 2 step time); without one of its own, a start.
    virtual void StartRecording(int /*kind*/) { Start(); }
    virtual void StartPreview(int mode) = 0;
    // Stops the note audition when it sounds an instrument of the document.
    virtual void StopNoteAuditionFor(const CMidi& document) = 0;
    // True when playback goes through the software synthesiser.
    virtual bool UsesSoftwareSynthesiser() const = 0;
    // Stops the note audition when it sounds this instrument (which is going away).
    virtual void StopNoteAuditionForInstrument(const CMidiInstrument&) {}
    // Plays one note for preview on the instrument; the note-off follows after the ticks
    // unless held.
    virtual void AuditionNote(int /*key*/, int32_t /*ticks*/, CMidiInstrument* /*instrument*/, bool /*held*/) {}
    // A packed short message: status and channel, two data bytes, the output port.
    virtual void SendShortMessage(uint32_t) {}
    // A message of the engine itself (129 port flags, 130 transposition).
    virtual void SendEngineMessage(int /*code*/, int /*port*/, int /*channel*/, int32_t /*value*/) {}
};

// Engine message codes.
constexpr int kEngineMessagePortFlags = 129;
constexpr int kEngineMessageTransposition = 130;

// One channel of an output device as the port allocator keeps it.
struct MidiChannelSlot {
    int program = 0;
    int mainVolume = 100;
    int pan = 64;
    int transposition = 0;
    bool drum = false;
};

// The playback engine's allocator of output ports and channels.
class IMidiPortAllocator {
public:
    enum Value { kProgram, kPan, kMainVolume, kTransposition };

    virtual ~IMidiPortAllocator() = default;
    // False while the instrument holds an allocated channel: the list then
    // leaves the assignment alone.
    virtual bool IsPlaced(const CMidiInstrument& instrument) const = 0;
    virtual bool ReallocateChannels(CMidi& document) = 0;
    // The lowest selected output device, -1 when none.
    virtual int GetFirstOutputDevice() const = 0;
    virtual int GetOutputDeviceCount() const = 0;
    virtual MidiChannelSlot GetChannelSlot(int port, int channel) const = 0;
    // A value of an instrument changed: the allocator's channel takes it.
    virtual void SetInstrumentValue(const CMidiInstrument& instrument, Value what, int32_t value) = 0;
    virtual uint32_t GetChannelColour(int channel) const = 0;
};

// The installed engine, or null.
IMidiPlaybackEngine* GetMidiPlaybackEngine();
void SetMidiPlaybackEngine(IMidiPlaybackEngine* engine);
// The installed port allocator, or null.
IMidiPortAllocator* GetMidiPortAllocator();
void SetMidiPortAllocator(IMidiPortAllocator* allocator);
