#pragma once
// Atomic operations on the MIDI form. Their path (part, bar, track,
// measure, event) is resolved afresh on every execution; none merges.

#include <array>
#include <cstdint>
#include <string>

#include "editing/Operation.h"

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
