#pragma once
// Atomic operations on the MIDI form. Their path (part, bar, track,
// measure, event) is resolved afresh on every execution; none merges.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "score/edit/Operation.h"

class CMidi;
class CMidiMeasure;
class CMidiInstrument;
class CMidiInstrumentList;
class CMidiObject;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;

class CMidiAtomOperation : public CAtomOperation {
public:
    enum Level { kPart, kSystem, kTrack, kMeasure, kEvent, kLevelCount };
    using IdPath = std::array<int32_t, kLevelCount>;
    using ObjectPath = std::array<CMidiObject*, kLevelCount>;

    void Bind(CScoreDocModel* document) override;
    bool IsSameTarget(const CAtomOperation& other) const override;

    // Finds a path in a MIDI document; levels deeper than depth take no part.
    static bool ResolvePath(CMidi* midi, const IdPath& ids, ObjectPath& objects, int depth);

    static void PathFromPart(const CMidiPart* part, IdPath& ids);
    static void PathFromTrack(const CMidiTrack* track, IdPath& ids);
    static void PathFromSystem(const CMidiSystem* system, bool withPart, IdPath& ids);
    static void PathFromMeasure(const CMidiMeasure* measure, IdPath& ids);

    const IdPath& GetIds() const { return m_ids; }
    CMidi* GetMidi() const { return m_midi; }

protected:
    CMidiAtomOperation() = default;
    explicit CMidiAtomOperation(CMidi* midi) : m_midi(midi) {}

    // Resolves the path in the bound document; false when a level is gone.
    bool Resolve();
    CMidiObject* PathObject(int level) const { return m_objects[static_cast<std::size_t>(level)]; }

    IdPath m_ids{};
    ObjectPath m_objects{};
    CMidi* m_midi = nullptr;
    int m_depth = kEvent;
};

// The time division of the MIDI document.
class COpMidiDivisionChg : public CMidiAtomOperation {
public:
    COpMidiDivisionChg(CMidi& midi, int newTicksPerQuarter);
    COpMidiDivisionChg(CMidi* midi, int oldTicksPerQuarter, int newTicksPerQuarter);

    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_oldTicksPerQuarter;
    int m_newTicksPerQuarter;
};

// A new bar of a part with the id at its place; it takes the metre of the bar before it.
class COpMidiSystemIns : public CMidiAtomOperation {
public:
    COpMidiSystemIns(CMidiPart& part, int32_t id, int index);
    COpMidiSystemIns(CMidi* midi, const IdPath& ids, int index);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_index;
};

// Takes a bar out of its part and destroys it (only the inverse of an insertion).
class COpMidiSystemDel : public CMidiAtomOperation {
public:
    COpMidiSystemDel(CMidi* midi, const IdPath& ids, int index);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_index;
};

// A new empty measure of a track in a bar.
class COpMidiMeasureIns : public CMidiAtomOperation {
public:
    COpMidiMeasureIns(CMidiTrack& track, CMidiSystem& bar, int32_t id);
    COpMidiMeasureIns(CMidi* midi, const IdPath& ids);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpMidiMeasureDel : public CMidiAtomOperation {
public:
    explicit COpMidiMeasureDel(CMidiMeasure& measure);
    COpMidiMeasureDel(CMidi* midi, const IdPath& ids);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// A new track with the id, index and name in a part.
class COpMidiTrackIns : public CMidiAtomOperation {
public:
    COpMidiTrackIns(CMidiPart& part, int32_t id, int index, std::string name);
    COpMidiTrackIns(CMidi* midi, const IdPath& ids, int index, std::string name);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_index;
    std::string m_name;
};

class COpMidiTrackDel : public CMidiAtomOperation {
public:
    explicit COpMidiTrackDel(CMidiTrack& track);
    COpMidiTrackDel(CMidi* midi, const IdPath& ids, int index, std::string name);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_index;
    std::string m_name;
};

// The metre of a bar, through its set-metre operation.
class COpMidiTimeSignatureChg : public CMidiAtomOperation {
public:
    struct Metre {
        int numerator;
        int denominator;
        int clocks;
        int thirtySeconds;
    };
    COpMidiTimeSignatureChg(CMidiSystem& bar, int numerator, int denominator, int clocks, int thirtySeconds);
    COpMidiTimeSignatureChg(CMidi* midi, const IdPath& ids, const Metre& oldMetre, const Metre& newMetre);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    Metre m_old;
    Metre m_new;
};

// Operations on an instrument of the document's list, found by its id when they execute.
class COpMidiInstrumentBase : public CMidiAtomOperation {
public:
    int32_t GetInstrumentId() const { return m_ids[kPart]; }

protected:
    COpMidiInstrumentBase(CMidi* midi, int32_t instrumentId);
    CMidiInstrumentList* GetList() const;
    CMidiInstrument* ResolveInstrument() const;
};

class COpMidiInstrumentChg : public COpMidiInstrumentBase {
public:
    COpMidiInstrumentChg(CMidiInstrument& instrument, int program);
    COpMidiInstrumentChg(CMidi* midi, int32_t instrumentId, int oldProgram, int newProgram);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_old;
    int m_new;
};

struct MidiInstrumentValues {
    int program = 0;
    int port = 0;
    int channel = 0;
    bool drum = false;
    bool native = false;
};

class COpMidiInstrumentIns : public COpMidiInstrumentBase {
public:
    COpMidiInstrumentIns(CMidi* midi, int32_t id, int program, int port, int channel, bool drum, bool native);
    COpMidiInstrumentIns(CMidi* midi, int32_t id, const MidiInstrumentValues& values);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    MidiInstrumentValues m_values;
};

class COpMidiInstrumentDel : public COpMidiInstrumentBase {
public:
    explicit COpMidiInstrumentDel(CMidiInstrument& instrument);
    COpMidiInstrumentDel(CMidi* midi, int32_t id, const MidiInstrumentValues& values);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    MidiInstrumentValues m_values;
};

// ------------------------------------------------------------ events

class CMidiEvent;
class CMidiNote;
class CMidiChannelPressure;
class CMidiControlEvent;
class CMidiPitchBend;
class CMidiProgramChange;

// The base of the operations on one event, addressed through its measure.
class COpMidiEventBase : public CMidiAtomOperation {
protected:
    explicit COpMidiEventBase(CMidiTrackEvent& event);
    COpMidiEventBase(CMidi* midi, const IdPath& ids);
    // The resolved event, null when the path is gone.
    CMidiTrackEvent* Target();
    template <typename T> T* TargetAs() { return dynamic_cast<T*>(Target()); }
};

// Creates an event of a status (and meta kind) with the id at a time in the measure.
class COpMidiEventIns : public CMidiAtomOperation {
public:
    COpMidiEventIns(CMidiMeasure& measure, int32_t id, int32_t time, int status, int kind);
    COpMidiEventIns(CMidi* midi, const IdPath& ids, int32_t time, int status, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int32_t m_time;
    int m_status;
    int m_kind;
};

class COpMidiEventDel : public COpMidiEventBase {
public:
    explicit COpMidiEventDel(CMidiTrackEvent& event);
    COpMidiEventDel(CMidi* midi, const IdPath& ids, int32_t time, int status, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int32_t m_time;
    int m_status;
    int m_kind;
};

// Moves an event (a note with its tie chain) to an absolute time through its track.
class COpMidiEventTimeChg : public COpMidiEventBase {
public:
    COpMidiEventTimeChg(CMidiTrackEvent& event, int32_t time);
    COpMidiEventTimeChg(CMidi* midi, const IdPath& ids, int32_t oldTime, int32_t newTime);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int32_t m_old;
    int32_t m_new;
    IdPath m_landed{};
};

// A note's absolute time and tied duration.
class COpMidiEventTimeDurationChg : public COpMidiEventBase {
public:
    COpMidiEventTimeDurationChg(CMidiNote& note, int32_t time, int32_t duration);
    COpMidiEventTimeDurationChg(CMidi* midi, const IdPath& ids, int32_t oldTime, int32_t oldDuration,
                                int32_t newTime, int32_t newDuration);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int32_t m_oldTime;
    int32_t m_oldDuration;
    int32_t m_newTime;
    int32_t m_newDuration;
    IdPath m_landed{};
};

// A note's duration over its tie chain.
class COpMidiEventDurationChg : public COpMidiEventBase {
public:
    COpMidiEventDurationChg(CMidiNote& note, int32_t duration);
    COpMidiEventDurationChg(CMidi* midi, const IdPath& ids, int32_t oldDuration, int32_t newDuration);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int32_t m_old;
    int32_t m_new;
};

// Key and velocity of a note; an unlinked note's key goes to its whole tie chain.
class COpMidiNoteChg : public COpMidiEventBase {
public:
    COpMidiNoteChg(CMidiNote& note, int key, int velocity);
    COpMidiNoteChg(CMidi* midi, const IdPath& ids, int oldKey, int oldVelocity, int newKey, int newVelocity);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_oldKey;
    int m_oldVelocity;
    int m_newKey;
    int m_newVelocity;
};

// The channel of an event: it moves to the channel's instrument, made when missing.
class COpMidiEventChanChg : public COpMidiEventBase {
public:
    COpMidiEventChanChg(CMidiEvent& event, int channel);
    COpMidiEventChanChg(CMidi* midi, const IdPath& ids, int oldChannel, int newChannel);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_old;
    int m_new;
};

// The instrument of an event, by instrument id (0: none).
class COpMidiEventInstrChg : public COpMidiEventBase {
public:
    COpMidiEventInstrChg(CMidiEvent& event, CMidiInstrument* instrument);
    COpMidiEventInstrChg(CMidi* midi, const IdPath& ids, int32_t oldId, int32_t newId);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int32_t m_old;
    int32_t m_new;
};

// A program change's follow flag, then its program.
class COpMidiPChChg : public COpMidiEventBase {
public:
    COpMidiPChChg(CMidiProgramChange& event, int program, bool follows);
    COpMidiPChChg(CMidi* midi, const IdPath& ids, int oldProgram, bool oldFollows, int newProgram, bool newFollows);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_oldProgram;
    bool m_oldFollows;
    int m_newProgram;
    bool m_newFollows;
};

class COpMidiChannelPressureChg : public COpMidiEventBase {
public:
    COpMidiChannelPressureChg(CMidiChannelPressure& event, int value);
    COpMidiChannelPressureChg(CMidi* midi, const IdPath& ids, int oldValue, int newValue);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    int m_old;
    int m_new;
};

// The key (as the base changes the pressure), then the pressure.
class COpMidiKeyPressureChg : public COpMidiChannelPressureChg {
public:
    COpMidiKeyPressureChg(CMidiChannelPressure& event, int pressure, int key);
    COpMidiKeyPressureChg(CMidi* midi, const IdPath& ids, int oldPressure, int oldKey, int newPressure, int newKey);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_oldKey;
    int m_newKey;
};

class COpMidiControlChg : public COpMidiEventBase {
public:
    COpMidiControlChg(CMidiControlEvent& event, int controller, int32_t value);
    COpMidiControlChg(CMidi* midi, const IdPath& ids, int oldController, int32_t oldValue, int newController,
                      int32_t newValue);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_oldController;
    int32_t m_oldValue;
    int m_newController;
    int32_t m_newValue;
};

class COpMidiPitchBendChg : public COpMidiEventBase {
public:
    COpMidiPitchBendChg(CMidiPitchBend& event, int value);
    COpMidiPitchBendChg(CMidi* midi, const IdPath& ids, int oldValue, int newValue);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_old;
    int m_new;
};

// ------------------------------------------------------------ meta and system events

class CMidiTempo;
class CMidiMetaKeySignature;
class CMidiMetaNumber;
class CMidiMetaEvent;
class CMidiMetaSMPTE;
class CMidiMetaText;
class CMidiInstrumentNameText;
class CMidiSysExEvent;

// One value of one event, old and new; the inverse exchanges them.
template <typename Event, typename Value>
class COpMidiEventValue : public COpMidiEventBase {
public:
    bool Execute() override
    {
        CMidiTrackEvent* event = Target();
        return event && Apply(*event, m_new);
    }

protected:
    COpMidiEventValue(Event& event, Value oldValue, Value newValue)
        : COpMidiEventBase(event), m_old(std::move(oldValue)), m_new(std::move(newValue))
    {
    }
    COpMidiEventValue(CMidi* midi, const IdPath& ids, Value oldValue, Value newValue)
        : COpMidiEventBase(midi, ids), m_old(std::move(oldValue)), m_new(std::move(newValue))
    {
    }
    // Checks the event's class and sets the value.
    virtual bool Apply(CMidiTrackEvent& event, const Value& value) = 0;

    Value m_old;
    Value m_new;
};

class COpMidiTempoChg : public COpMidiEventValue<CMidiTempo, uint32_t> {
public:
    COpMidiTempoChg(CMidiTempo& event, uint32_t microseconds);
    COpMidiTempoChg(CMidi* midi, const IdPath& ids, uint32_t oldValue, uint32_t newValue)
        : COpMidiEventValue(midi, ids, oldValue, newValue)
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const uint32_t& value) override;
};

// Sharps or flats and the mode.
class COpMidiKeySignatureChg : public COpMidiEventValue<CMidiMetaKeySignature, std::pair<int, bool>> {
public:
    COpMidiKeySignatureChg(CMidiMetaKeySignature& event, int key, bool minor);
    COpMidiKeySignatureChg(CMidi* midi, const IdPath& ids, std::pair<int, bool> oldValue,
                           std::pair<int, bool> newValue)
        : COpMidiEventValue(midi, ids, oldValue, newValue)
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const std::pair<int, bool>& value) override;
};

class COpMidiMetaNumberChg : public COpMidiEventValue<CMidiMetaNumber, uint32_t> {
public:
    COpMidiMetaNumberChg(CMidiMetaNumber& event, uint32_t value);
    COpMidiMetaNumberChg(CMidi* midi, const IdPath& ids, uint32_t oldValue, uint32_t newValue)
        : COpMidiEventValue(midi, ids, oldValue, newValue)
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const uint32_t& value) override;
};

// The data bytes of a meta event, through its SetDataBytes.
class COpMidiMetaDataChg : public COpMidiEventValue<CMidiMetaEvent, std::vector<uint8_t>> {
public:
    COpMidiMetaDataChg(CMidiMetaEvent& event, std::vector<uint8_t> bytes);
    COpMidiMetaDataChg(CMidi* midi, const IdPath& ids, std::vector<uint8_t> oldValue, std::vector<uint8_t> newValue)
        : COpMidiEventValue(midi, ids, std::move(oldValue), std::move(newValue))
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const std::vector<uint8_t>& value) override;
};

class COpMidiSysExChg : public COpMidiEventValue<CMidiSysExEvent, std::vector<uint8_t>> {
public:
    COpMidiSysExChg(CMidiSysExEvent& event, std::vector<uint8_t> bytes);
    COpMidiSysExChg(CMidi* midi, const IdPath& ids, std::vector<uint8_t> oldValue, std::vector<uint8_t> newValue)
        : COpMidiEventValue(midi, ids, std::move(oldValue), std::move(newValue))
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const std::vector<uint8_t>& value) override;
};

// The packed hours, minutes, seconds and frames, and the fractional frames.
class COpMidiSMPTEChg : public COpMidiEventValue<CMidiMetaSMPTE, std::pair<uint32_t, int>> {
public:
    COpMidiSMPTEChg(CMidiMetaSMPTE& event, uint32_t packed, int fraction);
    COpMidiSMPTEChg(CMidi* midi, const IdPath& ids, std::pair<uint32_t, int> oldValue,
                    std::pair<uint32_t, int> newValue)
        : COpMidiEventValue(midi, ids, oldValue, newValue)
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const std::pair<uint32_t, int>& value) override;
};

// The text of a text event, as its stored bytes.
class COpMidiTextChg : public COpMidiEventValue<CMidiMetaText, std::string> {
public:
    COpMidiTextChg(CMidiMetaText& event, std::string text);
    COpMidiTextChg(CMidi* midi, const IdPath& ids, std::string oldValue, std::string newValue)
        : COpMidiEventValue(midi, ids, std::move(oldValue), std::move(newValue))
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const std::string& value) override;
};

// The instrument an instrument-name text names, by instrument id (0: none).
class COpMidiTextInstrChg : public COpMidiEventValue<CMidiInstrumentNameText, int32_t> {
public:
    COpMidiTextInstrChg(CMidiInstrumentNameText& event, CMidiInstrument* instrument);
    COpMidiTextInstrChg(CMidi* midi, const IdPath& ids, int32_t oldValue, int32_t newValue)
        : COpMidiEventValue(midi, ids, oldValue, newValue)
    {
    }
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    bool Apply(CMidiTrackEvent& event, const int32_t& value) override;
};
