#include "midi/MidiOperations.h"

#include "editing/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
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

// ------------------------------------------------------------ bars

COpMidiSystemIns::COpMidiSystemIns(CMidiPart& part, int32_t id, int index)
    : CMidiAtomOperation(part.GetDocument()), m_index(index)
{
    PathFromPart(&part, m_ids);
    m_ids[kSystem] = id;
    m_depth = kPart;
}

COpMidiSystemIns::COpMidiSystemIns(CMidi* midi, const IdPath& ids, int index) : CMidiAtomOperation(midi), m_index(index)
{
    m_ids = ids;
    m_depth = kPart;
}

bool COpMidiSystemIns::Execute()
{
    if (!Resolve())
        return false;
    auto* part = static_cast<CMidiPart*>(PathObject(kPart));
    if (!part || part->FindSystemById(m_ids[kSystem]))
        return false;
    CMidiSystem* bar = part->InsertSystem(m_ids[kSystem], m_index, false);
    // The new bar takes the metre of the bar before it.
    if (const CMidiSystem* previous = bar->GetPrevious())
        bar->SetMetre(previous->GetNumerator(), previous->GetDenominator(), previous->GetClocks(),
                      previous->GetThirtySeconds());
    return true;
}

std::unique_ptr<COperation> COpMidiSystemIns::CreateInverse()
{
    return std::make_unique<COpMidiSystemDel>(m_midi, m_ids, m_index);
}

COpMidiSystemDel::COpMidiSystemDel(CMidi* midi, const IdPath& ids, int index) : CMidiAtomOperation(midi), m_index(index)
{
    m_ids = ids;
    m_depth = kSystem;
}

bool COpMidiSystemDel::Execute()
{
    if (!Resolve())
        return false;
    auto* part = static_cast<CMidiPart*>(PathObject(kPart));
    auto* bar = static_cast<CMidiSystem*>(PathObject(kSystem));
    if (!part || !bar)
        return false;
    part->RemoveSystem(bar, true).reset();
    return true;
}

std::unique_ptr<COperation> COpMidiSystemDel::CreateInverse()
{
    return std::make_unique<COpMidiSystemIns>(m_midi, m_ids, m_index);
}

// ------------------------------------------------------------ measures

COpMidiMeasureIns::COpMidiMeasureIns(CMidiTrack& track, CMidiSystem& bar, int32_t id)
    : CMidiAtomOperation(track.GetPart() ? track.GetPart()->GetDocument() : nullptr)
{
    PathFromTrack(&track, m_ids);
    PathFromSystem(&bar, false, m_ids);
    m_ids[kMeasure] = id;
    m_depth = kTrack;
}

COpMidiMeasureIns::COpMidiMeasureIns(CMidi* midi, const IdPath& ids) : CMidiAtomOperation(midi)
{
    m_ids = ids;
    m_depth = kTrack;
}

bool COpMidiMeasureIns::Execute()
{
    if (!Resolve())
        return false;
    auto* bar = static_cast<CMidiSystem*>(PathObject(kSystem));
    auto* track = static_cast<CMidiTrack*>(PathObject(kTrack));
    if (!bar || !track || bar->GetMeasureOfTrack(track))
        return false;
    return track->InsertMeasureAt(track->GetChainIndexForBar(bar), std::make_unique<CMidiMeasure>(m_ids[kMeasure]),
                                  bar)
           != nullptr;
}

std::unique_ptr<COperation> COpMidiMeasureIns::CreateInverse()
{
    return std::make_unique<COpMidiMeasureDel>(m_midi, m_ids);
}

COpMidiMeasureDel::COpMidiMeasureDel(CMidiMeasure& measure) : CMidiAtomOperation()
{
    PathFromMeasure(&measure, m_ids);
    if (const CMidiTrack* track = measure.GetTrack())
        m_midi = track->GetPart() ? track->GetPart()->GetDocument() : nullptr;
    m_depth = kMeasure;
}

COpMidiMeasureDel::COpMidiMeasureDel(CMidi* midi, const IdPath& ids) : CMidiAtomOperation(midi)
{
    m_ids = ids;
    m_depth = kMeasure;
}

bool COpMidiMeasureDel::Execute()
{
    if (!Resolve())
        return false;
    auto* track = static_cast<CMidiTrack*>(PathObject(kTrack));
    auto* measure = static_cast<CMidiMeasure*>(PathObject(kMeasure));
    if (!track || !measure)
        return false;
    track->RemoveMeasure(measure, false, true);
    return true;
}

std::unique_ptr<COperation> COpMidiMeasureDel::CreateInverse()
{
    return std::make_unique<COpMidiMeasureIns>(m_midi, m_ids);
}

// ------------------------------------------------------------ tracks

COpMidiTrackIns::COpMidiTrackIns(CMidiPart& part, int32_t id, int index, std::string name)
    : CMidiAtomOperation(part.GetDocument()), m_index(index), m_name(std::move(name))
{
    PathFromPart(&part, m_ids);
    m_ids[kTrack] = id;
    m_depth = kPart;
}

COpMidiTrackIns::COpMidiTrackIns(CMidi* midi, const IdPath& ids, int index, std::string name)
    : CMidiAtomOperation(midi), m_index(index), m_name(std::move(name))
{
    m_ids = ids;
    m_depth = kPart;
}

bool COpMidiTrackIns::Execute()
{
    if (!Resolve())
        return false;
    auto* part = static_cast<CMidiPart*>(PathObject(kPart));
    if (!part || part->FindTrackById(m_ids[kTrack]))
        return false;
    auto track = std::make_unique<CMidiTrack>(m_ids[kTrack], part);
    track->SetOwnName(m_name);
    return part->InsertTrack(m_index, std::move(track));
}

std::unique_ptr<COperation> COpMidiTrackIns::CreateInverse()
{
    return std::make_unique<COpMidiTrackDel>(m_midi, m_ids, m_index, m_name);
}

COpMidiTrackDel::COpMidiTrackDel(CMidiTrack& track)
    : CMidiAtomOperation(track.GetPart() ? track.GetPart()->GetDocument() : nullptr), m_index(track.GetIndex()),
      m_name(track.GetDisplayName())
{
    PathFromTrack(&track, m_ids);
    m_depth = kTrack;
}

COpMidiTrackDel::COpMidiTrackDel(CMidi* midi, const IdPath& ids, int index, std::string name)
    : CMidiAtomOperation(midi), m_index(index), m_name(std::move(name))
{
    m_ids = ids;
    m_depth = kTrack;
}

bool COpMidiTrackDel::Execute()
{
    if (!Resolve())
        return false;
    auto* part = static_cast<CMidiPart*>(PathObject(kPart));
    auto* track = static_cast<CMidiTrack*>(PathObject(kTrack));
    if (!part || !track)
        return false;
    part->RemoveTrack(track, true);
    return true;
}

std::unique_ptr<COperation> COpMidiTrackDel::CreateInverse()
{
    return std::make_unique<COpMidiTrackIns>(m_midi, m_ids, m_index, m_name);
}

// ------------------------------------------------------------ metre

COpMidiTimeSignatureChg::COpMidiTimeSignatureChg(CMidiSystem& bar, int numerator, int denominator, int clocks,
                                                 int thirtySeconds)
    : CMidiAtomOperation(bar.GetPart() ? bar.GetPart()->GetDocument() : nullptr),
      m_old{bar.GetNumerator(), bar.GetDenominator(), bar.GetClocks(), bar.GetThirtySeconds()},
      m_new{numerator, denominator, clocks, thirtySeconds}
{
    PathFromSystem(&bar, true, m_ids);
    m_depth = kSystem;
}

COpMidiTimeSignatureChg::COpMidiTimeSignatureChg(CMidi* midi, const IdPath& ids, const Metre& oldMetre,
                                                 const Metre& newMetre)
    : CMidiAtomOperation(midi), m_old(oldMetre), m_new(newMetre)
{
    m_ids = ids;
    m_depth = kSystem;
}

bool COpMidiTimeSignatureChg::Execute()
{
    if (!Resolve())
        return false;
    auto* bar = static_cast<CMidiSystem*>(PathObject(kSystem));
    if (!bar)
        return false;
    bar->SetMetre(m_new.numerator, m_new.denominator, m_new.clocks, m_new.thirtySeconds);
    return true;
}

std::unique_ptr<COperation> COpMidiTimeSignatureChg::CreateInverse()
{
    return std::make_unique<COpMidiTimeSignatureChg>(m_midi, m_ids, m_new, m_old);
}

// ------------------------------------------------------------ instruments

COpMidiInstrumentBase::COpMidiInstrumentBase(CMidi* midi, int32_t instrumentId) : CMidiAtomOperation(midi)
{
    m_ids[kPart] = instrumentId;
    m_depth = -1;
}

CMidiInstrumentList* COpMidiInstrumentBase::GetList() const
{
    return m_midi ? m_midi->GetInstrumentList() : nullptr;
}

CMidiInstrument* COpMidiInstrumentBase::ResolveInstrument() const
{
    CMidiInstrumentList* list = GetList();
    return list ? list->FindById(GetInstrumentId()) : nullptr;
}

COpMidiInstrumentChg::COpMidiInstrumentChg(CMidiInstrument& instrument, int program)
    : COpMidiInstrumentBase(instrument.GetMidi(), instrument.GetId()), m_old(instrument.GetStoredProgram()),
      m_new(program)
{
}

COpMidiInstrumentChg::COpMidiInstrumentChg(CMidi* midi, int32_t instrumentId, int oldProgram, int newProgram)
    : COpMidiInstrumentBase(midi, instrumentId), m_old(oldProgram), m_new(newProgram)
{
}

bool COpMidiInstrumentChg::Execute()
{
    CMidiInstrument* instrument = ResolveInstrument();
    if (!instrument)
        return false;
    instrument->SetProgram(static_cast<uint8_t>(m_new));
    return true;
}

std::unique_ptr<COperation> COpMidiInstrumentChg::CreateInverse()
{
    return std::make_unique<COpMidiInstrumentChg>(m_midi, GetInstrumentId(), m_new, m_old);
}

COpMidiInstrumentIns::COpMidiInstrumentIns(CMidi* midi, int32_t id, int program, int port, int channel, bool drum,
                                           bool native)
    : COpMidiInstrumentBase(midi, id), m_values{program, port, channel, drum, native}
{
}

COpMidiInstrumentIns::COpMidiInstrumentIns(CMidi* midi, int32_t id, const MidiInstrumentValues& values)
    : COpMidiInstrumentBase(midi, id), m_values(values)
{
}

bool COpMidiInstrumentIns::Execute()
{
    CMidiInstrumentList* list = GetList();
    if (!list || list->FindById(GetInstrumentId()))
        return false;
    auto instrument = std::make_unique<CMidiInstrument>(GetInstrumentId());
    instrument->SetProgram(static_cast<uint8_t>(m_values.program));
    instrument->SetPort(m_values.port);
    instrument->SetChannel(static_cast<uint8_t>(m_values.channel));
    instrument->SetDrumFlag(m_values.drum);
    instrument->SetUseNativeSounds(m_values.native);
    return list->AddInstrument(std::move(instrument)) != nullptr;
}

std::unique_ptr<COperation> COpMidiInstrumentIns::CreateInverse()
{
    return std::make_unique<COpMidiInstrumentDel>(m_midi, GetInstrumentId(), m_values);
}

COpMidiInstrumentDel::COpMidiInstrumentDel(CMidiInstrument& instrument)
    : COpMidiInstrumentBase(instrument.GetMidi(), instrument.GetId()),
      m_values{instrument.GetStoredProgram(), instrument.GetPort(), instrument.GetChannel(), instrument.IsDrumFlag(),
               instrument.UsesNativeSounds()}
{
}

COpMidiInstrumentDel::COpMidiInstrumentDel(CMidi* midi, int32_t id, const MidiInstrumentValues& values)
    : COpMidiInstrumentBase(midi, id), m_values(values)
{
}

bool COpMidiInstrumentDel::Execute()
{
    CMidiInstrument* instrument = ResolveInstrument();
    // Events point at the instruments they use: one in use stays.
    if (!instrument || instrument->GetEventUseCount() > 0)
        return false;
    GetList()->RemoveInstrument(instrument);
    return true;
}

std::unique_ptr<COperation> COpMidiInstrumentDel::CreateInverse()
{
    return std::make_unique<COpMidiInstrumentIns>(m_midi, GetInstrumentId(), m_values);
}
