#pragma once
// MIDI events: the leaves of the MIDI grid, each in one MIDI measure. These
// are the bases the grid needs (status, subtype, both times, the instrument
// of a channel event) and the meta events the bars keep as value records.

#include <cstdint>

#include "midi/MidiObject.h"

class CMidi;
class CMidiInstrument;
class CMidiMeasure;
class CMidiTrack;

// Status bytes of the event kinds (without a channel).
constexpr int kMidiNoteOff = 0x80;
constexpr int kMidiNote = 0x90;
constexpr int kMidiController = 0xB0;
constexpr int kMidiProgramChange = 0xC0;
constexpr int kMidiMeta = 0xFF;
// Meta types and controller numbers the grid looks at.
constexpr int kMetaEndOfTrack = 0x2F;
constexpr int kMetaTempo = 0x51;
constexpr int kMetaTimeSignature = 0x58;
constexpr int kMetaKeySignature = 0x59;
constexpr int kControllerVolume = 7;
constexpr int kControllerPan = 10;
constexpr int kControllerSustain = 64;

class CMidiTrackEvent : public CMidiObject {
public:
    explicit CMidiTrackEvent(int32_t id, int status = 0) : CMidiObject(id), m_status(status) {}
    ~CMidiTrackEvent() override = default;

    CMidiMeasure* GetMeasure() const { return m_measure; }
    // Only the measure sets it, as it takes the event in or lets it go.
    void SetMeasure(CMidiMeasure* measure) { m_measure = measure; }
    int GetStatus() const { return m_status; }
    // The meta type of a meta event, the controller number of a controller; else 0.
    virtual int GetSubType() const { return 0; }
    // A controller's stored value (the sustain pedal sorts by it); 0 for others.
    virtual int32_t GetOrderValue() const { return 0; }

    // Current time from the start of the bar, in MIDI ticks.
    int32_t GetTime() const { return m_time; }
    void SetTime(int32_t time) { m_time = time; }
    int32_t GetEnteredTime() const { return m_enteredTime; }
    void SetEnteredTime(int32_t time) { m_enteredTime = time; }
    void SetTimeAndData(int32_t current, int32_t entered)
    {
        m_time = current;
        m_enteredTime = entered;
    }
    // Bar start + time; the time alone without a bar.
    int32_t GetAbsoluteTime() const;
    CMidiTrack* GetTrack() const;
    CMidi* GetMidi() const;

    // The measure keeps its events in order of insertion within one rank.
    int64_t GetOrderSequence() const { return m_sequence; }
    void SetOrderSequence(int64_t sequence) { m_sequence = sequence; }

private:
    int m_status;
    CMidiMeasure* m_measure = nullptr;
    int32_t m_time = 0;
    int32_t m_enteredTime = 0;
    int64_t m_sequence = 0;
};

// A channel-voice event: it plays on an instrument, whose uses it counts.
class CMidiEvent : public CMidiTrackEvent {
public:
    CMidiEvent(int32_t id, int status) : CMidiTrackEvent(id, status) {}
    ~CMidiEvent() override;

    CMidiInstrument* GetInstrument() const { return m_instrument; }
    // Moves the event to another instrument, counting the uses on both and on the track.
    void SetInstrument(CMidiInstrument* instrument);
    // The instrument is going away: forget it without counting.
    void ForgetInstrument() { m_instrument = nullptr; }
    // The instrument's channel, -1 without one.
    int GetChannel() const;

private:
    CMidiInstrument* m_instrument = nullptr;
};

// A controller change; the stored value is 14 bits, the coarse value its bits 7-13.
class CMidiControlEvent : public CMidiEvent {
public:
    CMidiControlEvent(int32_t id, int controller, int32_t value)
        : CMidiEvent(id, kMidiController), m_controller(controller), m_value(value)
    {
    }
    int GetSubType() const override { return m_controller; }
    int32_t GetOrderValue() const override { return m_value; }
    int GetController() const { return m_controller; }
    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    int GetCoarseValue() const { return (m_value >> 7) & 0x7F; }

private:
    int m_controller;
    int32_t m_value;
};

class CMidiMetaEvent : public CMidiTrackEvent {
public:
    CMidiMetaEvent(int32_t id, int kind) : CMidiTrackEvent(id, kMidiMeta), m_kind(kind) {}
    int GetKind() const { return m_kind; }
    int GetSubType() const override { return m_kind; }

private:
    int m_kind;
};

// The end of a track; the track owns it while it sits in no measure.
class CMidiMetaEOT : public CMidiMetaEvent {
public:
    explicit CMidiMetaEOT(int32_t id) : CMidiMetaEvent(id, kMetaEndOfTrack) {}
    ~CMidiMetaEOT() override;
    void SetOwnerTrack(CMidiTrack* track) { m_ownerTrack = track; }

private:
    CMidiTrack* m_ownerTrack = nullptr;
};

// The time signature of a bar: it reads its values from the bar it stands in.
class CMidiTimeSignature : public CMidiMetaEvent {
public:
    explicit CMidiTimeSignature(int32_t id) : CMidiMetaEvent(id, kMetaTimeSignature) {}
};

class CMidiMetaKeySignature : public CMidiMetaEvent {
public:
    CMidiMetaKeySignature(int32_t id, int sharpsOrFlats, bool minor)
        : CMidiMetaEvent(id, kMetaKeySignature), m_key(sharpsOrFlats), m_minor(minor)
    {
    }
    int GetKey() const { return m_key; }
    bool IsMinor() const { return m_minor; }
    void SetKey(int key, bool minor)
    {
        m_key = key;
        m_minor = minor;
    }

private:
    int m_key;
    bool m_minor;
};

// A tempo change, in microseconds per quarter note.
class CMidiTempo : public CMidiMetaEvent {
public:
    static constexpr int kKind = kMetaTempo;

    // The MIDI document is told when the event goes, in case it is its initial tempo.
    CMidiTempo(int32_t id, CMidi* document) : CMidiMetaEvent(id, kKind), m_document(document) {}
    ~CMidiTempo() override;

    uint32_t GetMicrosecondsPerQuarter() const { return m_microsecondsPerQuarter; }
    void SetMicrosecondsPerQuarter(uint32_t value) { m_microsecondsPerQuarter = value; }
    // 60000000 / quarter notes per minute; 0 for a tempo that is not positive.
    void SetQuarterTempo(int quarterNotesPerMinute);

private:
    CMidi* m_document;
    uint32_t m_microsecondsPerQuarter = 500000;
};

// The in-bar event order: a strict weak order on one key per event (time,
// rank, pedal value, insertion order).
bool MidiEventOrderLess(const CMidiTrackEvent* x, const CMidiTrackEvent* y);
// The same on the entered times, without the sustain pedal's rank.
bool MidiEventOrderByEnteredTime(const CMidiTrackEvent* x, const CMidiTrackEvent* y);
