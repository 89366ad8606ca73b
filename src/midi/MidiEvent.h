#pragma once
// MIDI events: the leaves of the MIDI grid, each in one MIDI measure. The
// bases (times, short messages, file form, parameters, edits), channel and
// duration events with their end markers, and the meta events the bars keep.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiObject.h"

class CMidi;
class CMidiInstrument;
class CMidiMeasure;
class CMidiTrack;

// Status bytes of the event kinds (without a channel).
constexpr int kMidiNoteOff = 0x80;
constexpr int kMidiNote = 0x90;
constexpr int kMidiKeyPressure = 0xA0;
constexpr int kMidiController = 0xB0;
constexpr int kMidiProgramChange = 0xC0;
constexpr int kMidiChannelPressure = 0xD0;
constexpr int kMidiPitchBend = 0xE0;
constexpr int kMidiSysEx = 0xF0;
constexpr int kMidiSysCommon = 0xF7;
constexpr int kMidiMeta = 0xFF;
// Meta types and controller numbers the grid looks at.
constexpr int kMetaEndOfTrack = 0x2F;
constexpr int kMetaTempo = 0x51;
constexpr int kMetaTimeSignature = 0x58;
constexpr int kMetaKeySignature = 0x59;
constexpr int kControllerVolume = 7;
constexpr int kControllerPan = 10;
constexpr int kControllerSustain = 64;

class CMidiByteStream;
class CEditTransaction;
class CMidiNoteGroup;
class CMidiParam;

// Value layer of the texts and the file form: 1 the entered values, else the current ones.
constexpr int kMidiEnteredLayer = 1;

// Clamps a value to a MIDI data byte, 0 to 127.
int ClampMidiDataByte(int32_t value);
// The status name shown for a status byte; empty for others.
std::string GetMidiStatusName(int status);
// The name of a controller number (clamped to 0 to 127).
std::string GetControllerName(int controller);

class CMidiTrackEvent : public CMidiObject {
public:
    explicit CMidiTrackEvent(int32_t id, int status = 0) : CMidiObject(id), m_status(status) {}
    ~CMidiTrackEvent() override;

    CMidiMeasure* GetMeasure() const { return m_measure; }
    // Only the measure sets it, as it takes the event in or lets it go.
    void SetMeasure(CMidiMeasure* measure) { m_measure = measure; }
    // The status field (kind without a channel).
    int GetStatus() const { return m_status; }
    // The status of message i, with channel and port for channel events.
    virtual int GetStatus(int index) const;
    // The meta type of a meta event, the controller number of a controller; else 0.
    virtual int GetSubType() const { return 0; }
    // A controller's stored value (the sustain pedal sorts by it); 0 for others.
    virtual int32_t GetOrderValue() const { return 0; }

    // An unattached copy with the same id; null for a class that cannot copy.
    virtual std::unique_ptr<CMidiTrackEvent> Clone() const { return nullptr; }
    virtual bool HasDuration() const { return false; }
    virtual CMidiTrackEvent* GetPrimaryEvent() { return this; }

    // Current time from the start of the bar, in MIDI ticks.
    int32_t GetTime() const { return m_time; }
    virtual bool SetTime(int32_t time);
    int32_t GetEnteredTime() const { return m_enteredTime; }
    virtual bool SetEnteredTime(int32_t time);
    // Both layers, through the virtual setters.
    bool SetTimeAndData(int32_t current, int32_t entered);
    // Bar start + time; the time alone without a bar.
    int32_t GetAbsoluteTime() const;
    // Bar start + entered time; 0 without a bar.
    int32_t GetEnteredAbsoluteTime() const;
    CMidiTrack* GetTrack() const;
    CMidi* GetMidi() const;

    // Putting the event into a bar and taking it out (the measure owns its events).
    virtual bool AttachToMeasure(CMidiMeasure* measure);
    virtual bool DetachFromMeasure(CMidiMeasure* measure, bool destroy);
    // Called by the measure after it took the event in or let it go.
    virtual void OnAttached() {}
    // After the measure let the event go; track is the one it left (null for none).
    virtual void OnDetached(CMidiTrack* /*track*/) {}

    // Playback and file form.
    virtual int GetShortMessageCount() const { return 1; }
    virtual int32_t GetShortMessage(int /*index*/) const { return 0; }
    virtual std::string GetDisplayName() const { return {}; }
    virtual bool Write(CMidiByteStream& /*stream*/, int /*layer*/) const { return false; }
    virtual bool IsReal(bool strict) const;

    // Parameters shown in the views.
    virtual int GetParamCount() const { return 6; }
    virtual std::string GetParamName(int index) const;
    virtual std::string GetParamText(int index, int layer) const;
    // The typed parameter of an index; null for an index the event does not offer.
    virtual std::unique_ptr<CMidiParam> CreateParam(int index);
    // Applies a parameter as one undo step; false for a parameter of the wrong kind.
    virtual bool ApplyParam(CEditTransaction* transaction, CMidiParam* param);
    // The number a numeric parameter shows, for parameters read without their text.
    virtual bool GetParamValue(int /*index*/, int /*layer*/, int32_t& /*value*/) const { return false; }
    // Parameters open on this event; they are told when it is destroyed.
    void AddOpenParam(CMidiParam* param) { m_params.push_back(param); }
    void RemoveOpenParam(CMidiParam* param);

    // Edits.
    virtual void ResolveInstrument(CEditTransaction* /*transaction*/) {}
    virtual bool MoveAsEdit(CEditTransaction* transaction, int32_t absoluteTime);
    virtual bool DeleteAsEdit(CEditTransaction* transaction);
    virtual CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction*, CMidiMeasure*, int32_t) { return nullptr; }
    // Records the values back to those of a new event, then the deletion, so that
    // undo re-creates the event and restores them; no step of its own.
    bool RecordDeletion(CEditTransaction* transaction);
    virtual void RecordDefaultValues(CEditTransaction* /*transaction*/) {}

    CMidiNoteGroup* GetGeneratingGroup() const { return m_group; }
    // Shown in actual-playback mode (0) always; in edit mode (1) not when only the performance has it.
    bool IsShownInMode(int mode) const { return mode == 0 || !m_group; }
    void SetGeneratingGroup(CMidiNoteGroup* group) { m_group = group; }

    // The measure keeps its events in order of insertion within one rank.
    int64_t GetOrderSequence() const { return m_sequence; }
    void SetOrderSequence(int64_t sequence) { m_sequence = sequence; }

protected:
    void SetStatusField(int status) { m_status = status; }
    // The base deletion: the operation, then the end of track stays last.
    bool DeleteEventAsEdit(CEditTransaction* transaction);

private:
    int m_status;
    CMidiMeasure* m_measure = nullptr;
    int32_t m_time = 0;
    int32_t m_enteredTime = 0;
    int64_t m_sequence = 0;
    CMidiNoteGroup* m_group = nullptr;
    std::vector<CMidiParam*> m_params;
};

// A channel-voice event: it plays on an instrument, whose uses it counts.
class CMidiEvent : public CMidiTrackEvent {
public:
    CMidiEvent(int32_t id, int status) : CMidiTrackEvent(id, status) {}
    ~CMidiEvent() override;
    using CMidiTrackEvent::GetStatus;

    CMidiInstrument* GetInstrument() const { return m_instrument; }
    // Moves the event to another instrument, counting the uses on both and on the track.
    virtual void SetInstrument(CMidiInstrument* instrument);
    // The instrument is going away: forget it without counting.
    void ForgetInstrument() { m_instrument = nullptr; }
    // The instrument's channel, -1 without one.
    virtual int GetChannel() const;
    // status | channel | port << 24 with an instrument, else the status.
    int GetStatus(int index) const override;
    // Reads the data bytes (no status byte); false when they are not all there.
    virtual bool ReadData(CMidiByteStream& stream) = 0;

    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;

    // Hands a voice change to the score partner; nothing without one.
    virtual bool SetVoiceAsEdit(CEditTransaction* transaction, int voice);
    virtual bool SetChannelAsEdit(CEditTransaction* transaction, int channel);
    bool SetInstrumentAsEdit(CEditTransaction* transaction, CMidiInstrument* instrument);
    void ResolveInstrument(CEditTransaction* transaction) override;
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override { SetInstrumentAsEdit(transaction, nullptr); }

protected:
    // Moves this event alone to the instrument; optionally refreshes the channel allocation.
    void MoveToInstrument(CMidiInstrument* instrument, bool refresh);
    // Writes messages 1..count, each after the first preceded by a zero delta.
    bool WriteMessages(CMidiByteStream& stream, int bytesPerMessage) const;

private:
    CMidiInstrument* m_instrument = nullptr;
};

// An event with a length, whose end is an end marker in the same bar.
class CMidiDurationEndEvent;
class CMidiDurationEvent : public CMidiEvent {
public:
    CMidiDurationEvent(int32_t id, int status, int endStatus) : CMidiEvent(id, status), m_endStatus(endStatus) {}
    ~CMidiDurationEvent() override;

    bool HasDuration() const override { return true; }
    int GetEndStatus() const { return m_endStatus; }
    CMidiDurationEndEvent* GetEndMarker() const { return m_endMarker; }
    int32_t GetDuration() const { return m_duration; }
    int32_t GetEnteredDuration() const { return m_enteredDuration; }
    virtual void UpdateEndMarker();
    virtual bool SetDuration(int32_t duration);
    virtual bool SetEnteredDuration(int32_t duration);
    virtual bool WriteEnd(CMidiByteStream& stream, int layer) const = 0;
    bool SetDurations(int32_t current, int32_t entered);
    // Stores both current values directly, then the end marker follows.
    void SetTimeAndDuration(int32_t time, int32_t duration);
    void DeleteEndMarker();

    bool SetTime(int32_t time) override;
    bool SetEnteredTime(int32_t time) override;
    void OnAttached() override { UpdateEndMarker(); }
    void OnDetached(CMidiTrack* /*track*/) override { UpdateEndMarker(); }
    std::string GetParamText(int index, int layer) const override;

    // The end marker forgets its owner or the owner its marker.
    void ForgetEndMarker(const CMidiDurationEndEvent* marker);

protected:
    void SetEndStatus(int status) { m_endStatus = status; }
    void StoreDurations(int32_t current, int32_t entered)
    {
        m_duration = current;
        m_enteredDuration = entered;
    }
    void StoreTimes(int32_t current, int32_t entered);
    // Makes a new end marker for this event and attaches it.
    void CreateEndMarker();
    // Takes over a marker (owner, times, place after this event).
    void AttachEndMarker(CMidiDurationEndEvent* marker);
    // Moves the marker to the event's end and places it after the event.
    void PlaceEndMarker();

private:
    int m_endStatus;
    CMidiDurationEndEvent* m_endMarker = nullptr;
    int32_t m_duration = 0;
    int32_t m_enteredDuration = 0;
};

// The end of a duration event (a note's note-off); it lives in its owner's bar.
class CMidiDurationEndEvent : public CMidiTrackEvent {
public:
    CMidiDurationEndEvent(int32_t id, CMidiDurationEvent* owner);
    ~CMidiDurationEndEvent() override;
    using CMidiTrackEvent::GetStatus;

    CMidiDurationEvent* GetOwner() const { return m_owner; }
    void SetOwner(CMidiDurationEvent* owner) { m_owner = owner; }
    CMidiDurationEvent* GetSecondaryOwner() const { return m_secondaryOwner; }
    void SetSecondaryOwner(CMidiDurationEvent* owner) { m_secondaryOwner = owner; }

    int GetShortMessageCount() const override;
    int GetStatus(int index) const override;
    int32_t GetShortMessage(int index) const override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    bool IsReal(bool strict) const override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;

private:
    CMidiDurationEvent* m_owner;
    CMidiDurationEvent* m_secondaryOwner = nullptr;
};

// A meta event (status 0xFF): a type byte and a data part, which its
// file form (Write) and ReadData define.
class CMidiMetaEvent : public CMidiTrackEvent {
public:
    CMidiMetaEvent(int32_t id, int kind) : CMidiTrackEvent(id, kMidiMeta), m_kind(kind) {}
    int GetKind() const { return m_kind; }
    int GetSubType() const override { return m_kind; }
    int GetShortMessageCount() const override { return 0; }

    // Reads the data part of the given length; false when it does not suffice.
    virtual bool ReadData(int32_t length, CMidiByteStream& stream) = 0;
    // The data part as the file form gives it, and back through ReadData.
    virtual std::vector<uint8_t> GetDataBytes() const;
    virtual void SetDataBytes(const std::vector<uint8_t>& bytes);
    // 0xFF, the type, then the length and the data.
    bool Write(CMidiByteStream& stream, int layer) const override;
    std::string GetParamText(int index, int layer) const override;

protected:
    // The length as a variable-length quantity, then the data.
    virtual bool WriteData(CMidiByteStream& stream, int layer) const = 0;
    // Hands the data bytes to a score meta-chunk partner as an edit; false without one.
    bool PushDataToScore(CEditTransaction* transaction);
    // One step labelled 44182: the partner chunk deletes itself, else the values go back
    // to those of a new event and the event is deleted.
    bool DeleteMetaAsEdit(CEditTransaction* transaction);

private:
    int m_kind;
};

// The end of a track; the track owns it while it sits in no measure.
class CMidiMetaEOT : public CMidiMetaEvent {
public:
    explicit CMidiMetaEOT(int32_t id) : CMidiMetaEvent(id, kMetaEndOfTrack) {}
    ~CMidiMetaEOT() override;
    void SetOwnerTrack(CMidiTrack* track) { m_ownerTrack = track; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool ReadData(int32_t, CMidiByteStream&) override { return true; }
    std::string GetParamName(int index) const override;
    bool MoveAsEdit(CEditTransaction* transaction, int32_t absoluteTime) override;
    bool DeleteAsEdit(CEditTransaction* transaction) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;

private:
    CMidiTrack* m_ownerTrack = nullptr;
};

// The time signature of a bar: it reads and writes the metre of the bar it
// stands in, and always sits at time 0.
class CMidiTimeSignature : public CMidiMetaEvent {
public:
    explicit CMidiTimeSignature(int32_t id) : CMidiMetaEvent(id, kMetaTimeSignature) {}

    // The bar's metre; 4, 4, 120, 8 in no bar.
    void GetMetre(int& numerator, int& denominator, int& clocks, int& thirtySeconds) const;
    bool SetTime(int32_t time) override;
    bool SetEnteredTime(int32_t time) override;
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    int GetShortMessageCount() const override { return 1; }
    int32_t GetShortMessage(int index) const override;
    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    int GetParamCount() const override { return 9; }
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetMetreAsEdit(CEditTransaction* transaction, int numerator, int denominator, int clocks,
                        int thirtySeconds);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction*) override {}
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;
};

class CMidiMetaKeySignature : public CMidiMetaEvent {
public:
    CMidiMetaKeySignature(int32_t id, int sharpsOrFlats, bool minor)
        : CMidiMetaEvent(id, kMetaKeySignature), m_key(std::clamp(sharpsOrFlats, -7, 7)), m_minor(minor)
    {
    }
    int GetKey() const { return m_key; }
    bool IsMinor() const { return m_minor; }
    void SetKey(int key, bool minor)
    {
        m_key = std::clamp(key, -7, 7);
        m_minor = minor;
    }
    void SetKey(int key) { m_key = std::clamp(key, -7, 7); }
    // Any value but 1 is major.
    void SetMinor(int minor) { m_minor = minor == 1; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    int GetParamCount() const override { return 7; }
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetKeyAsEdit(CEditTransaction* transaction, int key);
    bool SetModeAsEdit(CEditTransaction* transaction, bool minor);
    bool SetKeyAndModeAsEdit(CEditTransaction* transaction, int key, bool minor);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;

private:
    int m_key;
    bool m_minor;
};

// A tempo change, in microseconds per quarter note.
class CMidiTempo : public CMidiMetaEvent {
public:
    static constexpr int kKind = kMetaTempo;
    static constexpr uint32_t kDefaultTempo = 500000;

    // The MIDI document is told when the event goes, in case it is its initial tempo.
    CMidiTempo(int32_t id, CMidi* document) : CMidiMetaEvent(id, kKind), m_document(document) {}
    ~CMidiTempo() override;

    uint32_t GetMicrosecondsPerQuarter() const { return m_microsecondsPerQuarter; }
    void SetMicrosecondsPerQuarter(uint32_t value) { m_microsecondsPerQuarter = value; }
    // 60000000 / quarter notes per minute; 0 for a tempo that is not positive.
    void SetQuarterTempo(int quarterNotesPerMinute);
    // 60000000 / tempo; 0 for a tempo that is not positive.
    int GetBeatsPerMinute() const;

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    int GetShortMessageCount() const override { return 1; }
    int32_t GetShortMessage(int index) const override;
    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetTempoAsEdit(CEditTransaction* transaction, uint32_t microseconds);
    bool MoveAsEdit(CEditTransaction* transaction, int32_t absoluteTime) override;
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;

private:
    CMidi* m_document;
    uint32_t m_microsecondsPerQuarter = kDefaultTempo;
};

// Beats per minute of microseconds per quarter and back: 60000000 / value, 0 when not positive.
int ConvertTempoMicrosecondsBpm(int64_t value);

// A new event of the class for a status (and a meta type or system-common
// type as data byte); null for a status without a class.
std::unique_ptr<CMidiTrackEvent> CreateMidiEvent(int32_t id, int status, int data, CMidi* document);

// The in-bar event order: a strict weak order on one key per event (time,
// rank, pedal value, insertion order).
bool MidiEventOrderLess(const CMidiTrackEvent* x, const CMidiTrackEvent* y);
// The same on the entered times, without the sustain pedal's rank.
bool MidiEventOrderByEnteredTime(const CMidiTrackEvent* x, const CMidiTrackEvent* y);
