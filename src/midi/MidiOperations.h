#pragma once
// Atomic operations on the MIDI form. Their path (part, bar, track,
// measure, event) is resolved afresh on every execution; none merges.

#include <array>
#include <cstdint>

#include "editing/Operation.h"

class CMidi;
class CMidiMeasure;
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
