#include "midi/MidiOperations.h"

#include "editing/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"

void CMidiAtomOperation::Bind(CScoreDocModel* document)
{
    m_midi = document ? document->GetMidi() : nullptr;
}

bool CMidiAtomOperation::IsSameTarget(const CAtomOperation& other) const
{
    const auto* midi = dynamic_cast<const CMidiAtomOperation*>(&other);
    return GetMergeKind() != 0 && GetMergeKind() == other.GetMergeKind() && midi
           && midi->m_ids == m_ids;
}

bool CMidiAtomOperation::ResolvePath(CMidi* midi, const IdPath& ids, ObjectPath& objects, int depth)
{
    if (!midi)
        return false;
    if (ids[kPart] == 0 || depth < 0)
        return true;
    CMidiPart* part = midi->FindPartById(ids[kPart]);
    objects[kPart] = part;
    if (!part)
        return false;

    CMidiTrack* track = nullptr;
    CMidiSystem* system = nullptr;
    if (depth >= kSystem && ids[kSystem] != 0) {
        system = part->FindSystemById(ids[kSystem]);
        objects[kSystem] = system;
        if (!system)
            return false;
    }
    if (depth >= kTrack && ids[kTrack] != 0) {
        track = part->FindTrackById(ids[kTrack]);
        objects[kTrack] = track;
        if (!track)
            return false;
    }

    if (ids[kMeasure] == 0 || depth < kMeasure)
        return true;
    CMidiMeasure* measure = system ? system->FindMeasureById(ids[kMeasure])
                            : track ? track->FindMeasureById(ids[kMeasure])
                                    : nullptr;
    objects[kMeasure] = measure;
    if (!measure)
        return false;

    if (depth >= kEvent && ids[kEvent] != 0) {
        CMidiTrackEvent* event = measure->FindEventById(ids[kEvent]);
        objects[kEvent] = event;
        if (!event)
            return false;
    }
    return true;
}

void CMidiAtomOperation::PathFromPart(const CMidiPart* part, IdPath& ids)
{
    ids[kPart] = part ? part->GetId() : 0;
}

void CMidiAtomOperation::PathFromTrack(const CMidiTrack* track, IdPath& ids)
{
    ids[kTrack] = track ? track->GetId() : 0;
    if (track)
        PathFromPart(track->GetPart(), ids);
}

void CMidiAtomOperation::PathFromSystem(const CMidiSystem* system, bool withPart, IdPath& ids)
{
    ids[kSystem] = system ? system->GetId() : 0;
    if (withPart && system)
        PathFromPart(system->GetPart(), ids);
}

void CMidiAtomOperation::PathFromMeasure(const CMidiMeasure* measure, IdPath& ids)
{
    ids[kMeasure] = measure ? measure->GetId() : 0;
    if (!measure)
        return;
    PathFromTrack(measure->GetTrack(), ids);
    PathFromSystem(measure->GetSystem(), false, ids);
}

bool CMidiAtomOperation::Resolve()
{
    return ResolvePath(m_midi, m_ids, m_objects, m_depth);
}

COpMidiDivisionChg::COpMidiDivisionChg(CMidi& midi, int newTicksPerQuarter)
    : CMidiAtomOperation(&midi), m_oldTicksPerQuarter(midi.GetTicksPerQuarter()),
      m_newTicksPerQuarter(newTicksPerQuarter)
{
}

COpMidiDivisionChg::COpMidiDivisionChg(CMidi* midi, int oldTicksPerQuarter, int newTicksPerQuarter)
    : CMidiAtomOperation(midi), m_oldTicksPerQuarter(oldTicksPerQuarter),
      m_newTicksPerQuarter(newTicksPerQuarter)
{
}

bool COpMidiDivisionChg::Execute()
{
    if (!m_midi)
        return false;
    m_midi->SetTicksPerQuarter(m_newTicksPerQuarter);
    return true;
}

std::unique_ptr<COperation> COpMidiDivisionChg::CreateInverse()
{
    return std::make_unique<COpMidiDivisionChg>(m_midi, m_newTicksPerQuarter, m_oldTicksPerQuarter);
}
