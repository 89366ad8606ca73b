#pragma once
// What the MIDI document asks of the playback engine. The playback engine
// installs itself here; without it nothing plays and nothing needs stopping.

#include <cstdint>
#include <memory>

class CMidi;
class CMidiInstrument;
class CMidiTrack;
class CMidiTrackEvent;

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
    // False while the instrument is not yet placed on a channel.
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
