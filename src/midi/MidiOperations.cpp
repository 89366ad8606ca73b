/*
 * Carries out edits of the MIDI document as operations that build their own inverse. An operation
 * names its target by an id path (part, bar, track, measure, event), and Resolve looks the objects
 * up anew when it runs, so a path still works after an object was deleted and made again under its
 * old id. Constructors that take live objects read the old values from them and so must run before
 * the change. Those that take a CMidi and ids serve CreateInverse, which swaps old and new values
 * or answers an insertion with a deletion.
 */
#include "midi/MidiOperations.h"

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

// Without a document m_midi becomes null, and ResolvePath then fails before it looks anything up.
void CMidiAtomOperation::Bind(CScoreDocModel* document)
{
    m_midi = document ? document->GetMidi() : nullptr;
}

// Merge kind 0 means the operation never merges. Otherwise both the kind and the complete id path
// must agree; the ids are compared rather than m_objects, because those pointers are only as fresh
// as the last Resolve.
bool CMidiAtomOperation::IsSameTarget(const CAtomOperation& other) const
{
    const auto* midi = dynamic_cast<const CMidiAtomOperation*>(&other);
    return GetMergeKind() != 0 && GetMergeKind() == other.GetMergeKind() && midi
           && midi->m_ids == m_ids;
}

// Walks down from the part, no further than depth, and records each object it finds. An id of 0
// means the path does not name that level, so it is passed over; a nonzero id that finds nothing
// fails the walk. Levels that were not visited keep their earlier entry in objects, so success
// alone does not prove that a given pointer is set.
bool CMidiAtomOperation::ResolvePath(CMidi* midi, const IdPath& ids, ObjectPath& objects, int depth)
{
    if (!midi)
        return false;
    // A negative depth asks for no lookup at all. COpMidiInstrumentBase uses that, since its first
    // id belongs to an instrument and not to a part.
    if (ids[kPart] == 0 || depth < 0)
        return true;
    CMidiPart* part = midi->FindPartById(ids[kPart]);
    objects[kPart] = part;
    if (!part)
        return false;

    // Bar and track are separate branches under the part: a path may name one, both or neither.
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
    // Either parent can lead to the measure, and the bar is asked first when both were found. With
    // neither there is nowhere to search, so a nonzero measure id fails.
    CMidiMeasure* measure = system ? system->FindMeasureById(ids[kMeasure])
                            : track ? track->FindMeasureById(ids[kMeasure])
                                    : nullptr;
    objects[kMeasure] = measure;
    if (!measure)
        return false;

    // The event is searched only inside the measure of the path. A path therefore goes stale when
    // its event moves to another bar, which is why the moving operations keep m_landed.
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

// A null track clears its own slot but leaves the part id as the caller had it.
void CMidiAtomOperation::PathFromTrack(const CMidiTrack* track, IdPath& ids)
{
    ids[kTrack] = track ? track->GetId() : 0;
    if (track)
        PathFromPart(track->GetPart(), ids);
}

// withPart is false where a track in the same path already supplied the part id.
void CMidiAtomOperation::PathFromSystem(const CMidiSystem* system, bool withPart, IdPath& ids)
{
    ids[kSystem] = system ? system->GetId() : 0;
    if (withPart && system)
        PathFromPart(system->GetPart(), ids);
}

// The part id arrives through the track, so the bar adds only its own. For a null measure the
// higher levels stay untouched.
void CMidiAtomOperation::PathFromMeasure(const CMidiMeasure* measure, IdPath& ids)
{
    ids[kMeasure] = measure ? measure->GetId() : 0;
    if (!measure)
        return;
    PathFromTrack(measure->GetTrack(), ids);
    PathFromSystem(measure->GetSystem(), false, ids);
}

// The stored depth sets how much must already exist: insertions stop at the parent, deletions and
// changes go down to the object itself.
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

// The division belongs to the whole document, so no id path is involved and a bound m_midi is the
// only condition.
bool COpMidiDivisionChg::Execute()
{
    if (!m_midi)
        return false;
    m_midi->SetTicksPerQuarter(m_newTicksPerQuarter);
    return true;
}

// The arguments are old, then new. A change from 480 to 960 gives an inverse with old 960 and new
// 480, and the inverse of that one is the original change again.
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
    // The id in the kSystem slot names a bar that does not exist yet. Resolving one level deeper
    // would look for it and fail every insertion.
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
    // An id already used in the part is refused, so that a path with this id leads to one bar
    // only.
    if (!part || part->FindSystemById(m_ids[kSystem]))
        return false;
    CMidiSystem* bar = part->InsertSystem(m_ids[kSystem], m_index, false);
    // The new bar takes the metre of the bar before it.
    if (const CMidiSystem* previous = bar->GetPrevious())
        bar->SetMetre(previous->GetNumerator(), previous->GetDenominator(), previous->GetClocks(),
                      previous->GetThirtySeconds());
    return true;
}

// Id and index both go along, so deleting and inserting in turn brings a bar back at the same
// position under the same id.
std::unique_ptr<COperation> COpMidiSystemIns::CreateInverse()
{
    return std::make_unique<COpMidiSystemDel>(m_midi, m_ids, m_index);
}

COpMidiSystemDel::COpMidiSystemDel(CMidi* midi, const IdPath& ids, int index) : CMidiAtomOperation(midi), m_index(index)
{
    m_ids = ids;
    // Here the bar has to exist, so the lookup goes down to it.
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
    // RemoveSystem hands the bar back and nobody keeps it, so reset destroys it here. The entry in
    // m_objects still points at the dead bar until the next Resolve and must not be used before
    // that.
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
    // A measure hangs on two parents, so the path names both its track and its bar. The lookup
    // stops above the measure, whose id is still to be created.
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
    // A track has at most one measure in a bar. If there is one already the insertion is refused,
    // whatever id that measure has.
    if (!bar || !track || bar->GetMeasureOfTrack(track))
        return false;
    // The position in the track's chain is worked out from the bar at this moment, so the
    // operation stores no index. The track takes over the new measure, and a null answer counts as
    // failure.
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
    // The document can be reached only through track and part. If the track has no part, m_midi is
    // null and Execute fails.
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
    // Resolve also succeeds for a path with zero ids, so both pointers need their own test.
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
    // Only the part has to exist; the track id is the one about to be created.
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
    // A second track with the same id would make FindTrackById ambiguous, so it is refused before
    // anything is built.
    if (!part || part->FindTrackById(m_ids[kTrack]))
        return false;
    // The track gets its name while the operation still owns it, and then passes to the part
    // complete.
    auto track = std::make_unique<CMidiTrack>(m_ids[kTrack], part);
    track->SetOwnName(m_name);
    return part->InsertTrack(m_index, std::move(track));
}

// Index and name travel with the deletion although it does not need them to run: its own inverse
// has to build the track again from them.
std::unique_ptr<COperation> COpMidiTrackIns::CreateInverse()
{
    return std::make_unique<COpMidiTrackDel>(m_midi, m_ids, m_index, m_name);
}

// Index and name are read now because the track cannot be asked once it has been removed.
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
    // No track takes part in this path, so the part id has to come from the bar itself, hence
    // true.
    PathFromSystem(&bar, true, m_ids);
    m_depth = kSystem;
}

// Takes the metres in the order old, new. CreateInverse passes them crosswise.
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
    // The four values are one metre and change in a single call, so the bar is never left with a
    // new numerator over an old denominator.
    bar->SetMetre(m_new.numerator, m_new.denominator, m_new.clocks, m_new.thirtySeconds);
    return true;
}

// After a change from 4/4 to 3/4 the inverse holds 3/4 as old and 4/4 as new. The clock and
// thirty-second values go back with them.
std::unique_ptr<COperation> COpMidiTimeSignatureChg::CreateInverse()
{
    return std::make_unique<COpMidiTimeSignatureChg>(m_midi, m_ids, m_new, m_old);
}

// ------------------------------------------------------------ instruments

COpMidiInstrumentBase::COpMidiInstrumentBase(CMidi* midi, int32_t instrumentId) : CMidiAtomOperation(midi)
{
    // The kPart slot is borrowed for the instrument id. A depth of -1 keeps ResolvePath from
    // searching for a part with that number, while IsSameTarget can still tell two instruments
    // apart by the slot.
    m_ids[kPart] = instrumentId;
    m_depth = -1;
}

CMidiInstrumentList* COpMidiInstrumentBase::GetList() const
{
    return m_midi ? m_midi->GetInstrumentList() : nullptr;
}

// The search by id is repeated on each call, so an instrument that was deleted and inserted again
// under the same id in between is found.
CMidiInstrument* COpMidiInstrumentBase::ResolveInstrument() const
{
    CMidiInstrumentList* list = GetList();
    return list ? list->FindById(GetInstrumentId()) : nullptr;
}

// Records the stored program as the old value, so the instrument must not have been changed yet.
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
    // The program is narrowed to eight bits here, so the caller has to keep it within 0 to 255.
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
    // The id must be free, just as for bars and tracks.
    if (!list || list->FindById(GetInstrumentId()))
        return false;
    // All values are set while the operation owns the instrument, so the list receives it fully
    // configured. AddInstrument then takes it over, and null from it is reported as failure.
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

// Copies every value COpMidiInstrumentIns needs, because the inverse has to rebuild the instrument
// after the original is gone.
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
    // GetList cannot be null at this point: ResolveInstrument has just found the instrument
    // through the same list.
    GetList()->RemoveInstrument(instrument);
    return true;
}

std::unique_ptr<COperation> COpMidiInstrumentDel::CreateInverse()
{
    return std::make_unique<COpMidiInstrumentIns>(m_midi, GetInstrumentId(), m_values);
}

// ------------------------------------------------------------ events

namespace {

CMidi* MidiOfEvent(const CMidiTrackEvent& event)
{
    return event.GetMidi();
}

} // namespace

COpMidiEventBase::COpMidiEventBase(CMidiTrackEvent& event) : CMidiAtomOperation(MidiOfEvent(event))
{
    PathFromMeasure(event.GetMeasure(), m_ids);
    m_ids[kEvent] = event.GetId();
    // Resolve replaces this pointer when the path leads down to the event. With a measure id of 0
    // the walk ends above the event level, and the pointer set here stays in place for Target.
    m_objects[kEvent] = &event;
    m_depth = kEvent;
}

COpMidiEventBase::COpMidiEventBase(CMidi* midi, const IdPath& ids) : CMidiAtomOperation(midi)
{
    m_ids = ids;
    m_depth = kEvent;
}

// Walks the path anew on each call and gives null if any named level is gone. Derived operations
// should hold the result no longer than one Execute.
CMidiTrackEvent* COpMidiEventBase::Target()
{
    return Resolve() ? static_cast<CMidiTrackEvent*>(PathObject(kEvent)) : nullptr;
}

COpMidiEventIns::COpMidiEventIns(CMidiMeasure& measure, int32_t id, int32_t time, int status, int kind)
    : CMidiAtomOperation(measure.GetTrack() && measure.GetTrack()->GetPart()
                             ? measure.GetTrack()->GetPart()->GetDocument()
                             : nullptr),
      m_time(time), m_status(status), m_kind(kind)
{
    PathFromMeasure(&measure, m_ids);
    m_ids[kEvent] = id;
    // The measure must exist, the event must not: its id is checked separately in Execute.
    m_depth = kMeasure;
}

COpMidiEventIns::COpMidiEventIns(CMidi* midi, const IdPath& ids, int32_t time, int status, int kind)
    : CMidiAtomOperation(midi), m_time(time), m_status(status), m_kind(kind)
{
    m_ids = ids;
    m_depth = kMeasure;
}

bool COpMidiEventIns::Execute()
{
    if (!Resolve())
        return false;
    auto* measure = static_cast<CMidiMeasure*>(PathObject(kMeasure));
    // Two events of one measure may not share an id, or later paths could reach the wrong one.
    if (!measure || measure->FindEventById(m_ids[kEvent]))
        return false;
    // An event that cannot be made for this status and kind ends the operation here, with the
    // measure still unchanged.
    std::unique_ptr<CMidiTrackEvent> event = CreateMidiEvent(m_ids[kEvent], m_status, m_kind, m_midi);
    if (!event)
        return false;
    // The time is set before the event joins, so the measure receives it already at its place. It
    // is the value GetTime reports, not the absolute time the moving operations work with.
    event->SetTimeAndData(m_time, m_time);
    measure->AddEvent(std::move(event));
    return true;
}

std::unique_ptr<COperation> COpMidiEventIns::CreateInverse()
{
    return std::make_unique<COpMidiEventDel>(m_midi, m_ids, m_time, m_status, m_kind);
}

// The subtype tells meta events apart, so only they record one; for any other status the kind is
// 0. Both values are what CreateMidiEvent needs to make the same sort of event again.
COpMidiEventDel::COpMidiEventDel(CMidiTrackEvent& event)
    : COpMidiEventBase(event), m_time(event.GetTime()), m_status(event.GetStatus()),
      m_kind(event.GetStatus() == kMidiMeta ? event.GetSubType() : 0)
{
}

COpMidiEventDel::COpMidiEventDel(CMidi* midi, const IdPath& ids, int32_t time, int status, int kind)
    : COpMidiEventBase(midi, ids), m_time(time), m_status(status), m_kind(kind)
{
}

bool COpMidiEventDel::Execute()
{
    CMidiTrackEvent* event = Target();
    // RemoveEvent's answer becomes the result, so a refusal by the measure is passed on.
    return event && event->GetMeasure()->RemoveEvent(event, true);
}

// The inverse carries the path, time, status and kind. Other contents of the event, such as key
// and velocity, are outside this operation.
std::unique_ptr<COperation> COpMidiEventDel::CreateInverse()
{
    return std::make_unique<COpMidiEventIns>(m_midi, m_ids, m_time, m_status, m_kind);
}

namespace {

// Moves an event to an absolute time through its track (a note keeps its tied length);
// the ids of where it went.
bool MoveEventTo(CMidiTrackEvent& event, int32_t time, const int32_t* duration,
                 CMidiAtomOperation::IdPath& ids)
{
    // An event without a track cannot be placed, and ids keeps what the caller put in.
    CMidiTrack* track = event.GetTrack();
    if (!track)
        return false;
    bool done;
    // A null duration means that only the start moves. The note then passes its whole tied length
    // back in, so a note held over a bar line is not cut to its first piece.
    if (auto* note = dynamic_cast<CMidiNote*>(&event))
        done = track->PlaceNote(note, time, duration ? *duration : note->GetTiedDuration(0));
    else
        done = track->PlaceEvent(&event, time, event.GetStatus() == kMidiMeta);
    // The path is taken after the move, when the event already answers with its new measure. After
    // a failure ids still holds the caller's path.
    if (done) {
        CMidiAtomOperation::PathFromMeasure(event.GetMeasure(), ids);
        ids[CMidiAtomOperation::kEvent] = event.GetId();
    }
    return done;
}

} // namespace

// Old and new are absolute times, so they stay valid whichever bar the event ends up in.
COpMidiEventTimeChg::COpMidiEventTimeChg(CMidiTrackEvent& event, int32_t time)
    : COpMidiEventBase(event), m_old(event.GetAbsoluteTime()), m_new(time)
{
}

COpMidiEventTimeChg::COpMidiEventTimeChg(CMidi* midi, const IdPath& ids, int32_t oldTime, int32_t newTime)
    : COpMidiEventBase(midi, ids), m_old(oldTime), m_new(newTime)
{
}

bool COpMidiEventTimeChg::Execute()
{
    CMidiTrackEvent* event = Target();
    // Starting from m_ids leaves a usable path in m_landed even if the move fails, and drops the
    // result of an earlier run.
    m_landed = m_ids;
    return event && MoveEventTo(*event, m_new, nullptr, m_landed);
}

// Must be called after Execute, because only then does m_landed name the bar the event reached.
// Take an event moved from 480 to 2400 into the next bar: the inverse gets that bar's path, old
// 2400 and new 480. If m_landed has no event id, m_ids is used.
std::unique_ptr<COperation> COpMidiEventTimeChg::CreateInverse()
{
    // Undo finds the event where it went.
    return std::make_unique<COpMidiEventTimeChg>(m_midi, m_landed[kEvent] ? m_landed : m_ids, m_new, m_old);
}

// The old length is the one over all tied pieces, to match what PlaceNote is given in MoveEventTo.
COpMidiEventTimeDurationChg::COpMidiEventTimeDurationChg(CMidiNote& note, int32_t time, int32_t duration)
    : COpMidiEventBase(note), m_oldTime(note.GetAbsoluteTime()), m_oldDuration(note.GetTiedDuration(0)),
      m_newTime(time), m_newDuration(duration)
{
}

COpMidiEventTimeDurationChg::COpMidiEventTimeDurationChg(CMidi* midi, const IdPath& ids, int32_t oldTime,
                                                         int32_t oldDuration, int32_t newTime, int32_t newDuration)
    : COpMidiEventBase(midi, ids), m_oldTime(oldTime), m_oldDuration(oldDuration), m_newTime(newTime),
      m_newDuration(newDuration)
{
}

bool COpMidiEventTimeDurationChg::Execute()
{
    auto* note = TargetAs<CMidiNote>();
    m_landed = m_ids;
    // Passing the address of the new length makes MoveEventTo use it in place of the note's own.
    // Start and length thus change in one PlaceNote call, with no state between them.
    return note && MoveEventTo(*note, m_newTime, &m_newDuration, m_landed);
}

// As with the plain move, the path comes from m_landed, so Execute has to run first.
std::unique_ptr<COperation> COpMidiEventTimeDurationChg::CreateInverse()
{
    return std::make_unique<COpMidiEventTimeDurationChg>(m_midi, m_landed[kEvent] ? m_landed : m_ids, m_newTime, m_newDuration, m_oldTime,
                                                         m_oldDuration);
}

COpMidiEventDurationChg::COpMidiEventDurationChg(CMidiNote& note, int32_t duration)
    : COpMidiEventBase(note), m_old(note.GetTiedDuration(0)), m_new(duration)
{
}

COpMidiEventDurationChg::COpMidiEventDurationChg(CMidi* midi, const IdPath& ids, int32_t oldDuration,
                                                 int32_t newDuration)
    : COpMidiEventBase(midi, ids), m_old(oldDuration), m_new(newDuration)
{
}

// Places the note at its present absolute time with another length. Going through the track,
// rather than setting a length on the note, lets the tied pieces be dealt with as in a move. A
// note outside any track is refused.
bool COpMidiEventDurationChg::Execute()
{
    auto* note = TargetAs<CMidiNote>();
    CMidiTrack* track = note ? note->GetTrack() : nullptr;
    return track && track->PlaceNote(note, note->GetAbsoluteTime(), m_new);
}

// The start stays where it was, so m_ids still leads to the note and no landed path is kept.
std::unique_ptr<COperation> COpMidiEventDurationChg::CreateInverse()
{
    return std::make_unique<COpMidiEventDurationChg>(m_midi, m_ids, m_new, m_old);
}

COpMidiNoteChg::COpMidiNoteChg(CMidiNote& note, int key, int velocity)
    : COpMidiEventBase(note), m_oldKey(note.GetKey()), m_oldVelocity(note.GetVelocity()), m_newKey(key),
      m_newVelocity(velocity)
{
}

COpMidiNoteChg::COpMidiNoteChg(CMidi* midi, const IdPath& ids, int oldKey, int oldVelocity, int newKey,
                               int newVelocity)
    : COpMidiEventBase(midi, ids), m_oldKey(oldKey), m_oldVelocity(oldVelocity), m_newKey(newKey),
      m_newVelocity(newVelocity)
{
}

bool COpMidiNoteChg::Execute()
{
    auto* note = TargetAs<CMidiNote>();
    if (!note)
        return false;
    note->SetKey(m_newKey);
    // Both velocities of the note get the same value, while the old one is recorded from
    // GetVelocity alone.
    note->SetVelocities(m_newVelocity, m_newVelocity);
    // Without a score twin the tied notes have to be kept on one pitch here. If B in a chain A, B,
    // C is changed, the first loop sets C and the second sets A. With a twin the tied notes are
    // left alone. The velocity is not spread in either case.
    if (!note->GetScorePartner()) {
        // The comparison with note ends the loop if the ties ever lead back to the start.
        for (CMidiNote* n = note->GetTieNext(); n && n != note; n = n->GetTieNext())
            n->SetKey(m_newKey);
        for (CMidiNote* n = note->GetTiePrevious(); n && n != note; n = n->GetTiePrevious())
            n->SetKey(m_newKey);
    }
    return true;
}

std::unique_ptr<COperation> COpMidiNoteChg::CreateInverse()
{
    return std::make_unique<COpMidiNoteChg>(m_midi, m_ids, m_newKey, m_newVelocity, m_oldKey, m_oldVelocity);
}

// Works with channel numbers; -1 records that the event had no instrument.
COpMidiEventChanChg::COpMidiEventChanChg(CMidiEvent& event, int channel)
    : COpMidiEventBase(event), m_old(event.GetInstrument() ? event.GetInstrument()->GetChannel() : -1), m_new(channel)
{
}

COpMidiEventChanChg::COpMidiEventChanChg(CMidi* midi, const IdPath& ids, int oldChannel, int newChannel)
    : COpMidiEventBase(midi, ids), m_old(oldChannel), m_new(newChannel)
{
}

bool COpMidiEventChanChg::Execute()
{
    auto* event = TargetAs<CMidiEvent>();
    CMidiInstrumentList* list = m_midi ? m_midi->GetInstrumentList() : nullptr;
    // A negative channel names no instrument, so it is refused before any lookup or creation.
    if (!event || !list || m_new < 0)
        return false;
    CMidiInstrument* instrument = list->FindByChannel(m_new);
    // When no instrument plays on the channel yet, one is made for it. That can add to the
    // instrument list, and CreateInverse does not take the addition back: it only points the event
    // at the old channel again.
    if (!instrument)
        instrument = m_midi->NewInstrumentForChannel(m_new);
    if (!instrument)
        return false;
    event->SetInstrument(instrument);
    return true;
}

std::unique_ptr<COperation> COpMidiEventChanChg::CreateInverse()
{
    return std::make_unique<COpMidiEventChanChg>(m_midi, m_ids, m_new, m_old);
}

// Instruments are kept as ids, with 0 for none, so the operation holds no pointer to an instrument
// that may be deleted later.
COpMidiEventInstrChg::COpMidiEventInstrChg(CMidiEvent& event, CMidiInstrument* instrument)
    : COpMidiEventBase(event), m_old(event.GetInstrument() ? event.GetInstrument()->GetId() : 0),
      m_new(instrument ? instrument->GetId() : 0)
{
}

COpMidiEventInstrChg::COpMidiEventInstrChg(CMidi* midi, const IdPath& ids, int32_t oldId, int32_t newId)
    : COpMidiEventBase(midi, ids), m_old(oldId), m_new(newId)
{
}

bool COpMidiEventInstrChg::Execute()
{
    auto* event = TargetAs<CMidiEvent>();
    CMidiInstrumentList* list = m_midi ? m_midi->GetInstrumentList() : nullptr;
    if (!event)
        return false;
    CMidiInstrument* instrument = m_new != 0 && list ? list->FindById(m_new) : nullptr;
    // A missing instrument is an error only if one was asked for. An id of 0 goes on and takes the
    // instrument away from the event.
    if (m_new != 0 && !instrument)
        return false;
    event->SetInstrument(instrument);
    return true;
}

std::unique_ptr<COperation> COpMidiEventInstrChg::CreateInverse()
{
    return std::make_unique<COpMidiEventInstrChg>(m_midi, m_ids, m_new, m_old);
}

// Program and follow flag are recorded together, because the stored program alone does not say
// which of the two the event plays by.
COpMidiPChChg::COpMidiPChChg(CMidiProgramChange& event, int program, bool follows)
    : COpMidiEventBase(event), m_oldProgram(event.GetStoredProgram()), m_oldFollows(event.FollowsInstrument()),
      m_newProgram(program), m_newFollows(follows)
{
}

COpMidiPChChg::COpMidiPChChg(CMidi* midi, const IdPath& ids, int oldProgram, bool oldFollows, int newProgram,
                             bool newFollows)
    : COpMidiEventBase(midi, ids), m_oldProgram(oldProgram), m_oldFollows(oldFollows), m_newProgram(newProgram),
      m_newFollows(newFollows)
{
}

bool COpMidiPChChg::Execute()
{
    auto* event = TargetAs<CMidiProgramChange>();
    if (!event)
        return false;
    // The event's own value only: one that follows its instrument must not
    // write it into the instrument (its stored value is stale while it follows).
    event->SetFollowsInstrument(false);
    event->SetProgram(m_newProgram);
    // The follow flag goes on last, once the event's own program has been written.
    event->SetFollowsInstrument(m_newFollows);
    return true;
}

// Passes both pairs crosswise, so undo restores the stored program even for an event that goes
// back to following its instrument.
std::unique_ptr<COperation> COpMidiPChChg::CreateInverse()
{
    return std::make_unique<COpMidiPChChg>(m_midi, m_ids, m_newProgram, m_newFollows, m_oldProgram, m_oldFollows);
}

COpMidiChannelPressureChg::COpMidiChannelPressureChg(CMidiChannelPressure& event, int value)
    : COpMidiEventBase(event), m_old(event.GetValue()), m_new(value)
{
}

COpMidiChannelPressureChg::COpMidiChannelPressureChg(CMidi* midi, const IdPath& ids, int oldValue, int newValue)
    : COpMidiEventBase(midi, ids), m_old(oldValue), m_new(newValue)
{
}

// TargetAs gives null if the path no longer leads to an event of this type, and the operation then
// changes nothing.
bool COpMidiChannelPressureChg::Execute()
{
    auto* event = TargetAs<CMidiChannelPressure>();
    if (!event)
        return false;
    event->SetValue(m_new);
    return true;
}

std::unique_ptr<COperation> COpMidiChannelPressureChg::CreateInverse()
{
    return std::make_unique<COpMidiChannelPressureChg>(m_midi, m_ids, m_new, m_old);
}

// Accepts the base type, so the key is read only after a type check and is otherwise 0. Execute
// asks for a CMidiKeyPressure and refuses any other event.
COpMidiKeyPressureChg::COpMidiKeyPressureChg(CMidiChannelPressure& event, int pressure, int key)
    : COpMidiChannelPressureChg(event, pressure),
      m_oldKey(dynamic_cast<CMidiKeyPressure*>(&event) ? static_cast<CMidiKeyPressure&>(event).GetKey() : 0),
      m_newKey(key)
{
}

COpMidiKeyPressureChg::COpMidiKeyPressureChg(CMidi* midi, const IdPath& ids, int oldPressure, int oldKey,
                                             int newPressure, int newKey)
    : COpMidiChannelPressureChg(midi, ids, oldPressure, newPressure), m_oldKey(oldKey), m_newKey(newKey)
{
}

bool COpMidiKeyPressureChg::Execute()
{
    auto* event = TargetAs<CMidiKeyPressure>();
    if (!event)
        return false;
    // Only the key is written here; the base class finds the event again and writes the pressure.
    // Its lookup uses the same path, and changing the key does not disturb that.
    event->SetKey(m_newKey);
    return COpMidiChannelPressureChg::Execute();
}

// Needs its own version, since the inverse of the base class would restore the pressure and forget
// the key. The order is pressure, key for the old pair and then for the new one.
std::unique_ptr<COperation> COpMidiKeyPressureChg::CreateInverse()
{
    return std::make_unique<COpMidiKeyPressureChg>(m_midi, m_ids, m_new, m_newKey, m_old, m_oldKey);
}

// Controller number and value are changed as a pair, as a value has no meaning without its
// controller.
COpMidiControlChg::COpMidiControlChg(CMidiControlEvent& event, int controller, int32_t value)
    : COpMidiEventBase(event), m_oldController(event.GetController()), m_oldValue(event.GetValue()),
      m_newController(controller), m_newValue(value)
{
}

COpMidiControlChg::COpMidiControlChg(CMidi* midi, const IdPath& ids, int oldController, int32_t oldValue,
                                     int newController, int32_t newValue)
    : COpMidiEventBase(midi, ids), m_oldController(oldController), m_oldValue(oldValue),
      m_newController(newController), m_newValue(newValue)
{
}

bool COpMidiControlChg::Execute()
{
    auto* event = TargetAs<CMidiControlEvent>();
    if (!event)
        return false;
    // Must be worked out before SetController, which overwrites the old number. Changing a sustain
    // event to another controller also alters its sorting, and afterwards only the new number
    // could be seen.
    const bool pedal = event->GetController() == kControllerSustain || m_newController == kControllerSustain;
    event->SetController(m_newController);
    event->SetValue(m_newValue);
    // Only the sustain pedal sorts by its value.
    if (CMidiMeasure* measure = event->GetMeasure(); measure && pedal)
        measure->ResortEvent(event);
    return true;
}

// Undoing a change to or from the sustain pedal runs through Execute as well, so the event is
// sorted again on the way back.
std::unique_ptr<COperation> COpMidiControlChg::CreateInverse()
{
    return std::make_unique<COpMidiControlChg>(m_midi, m_ids, m_newController, m_newValue, m_oldController,
                                               m_oldValue);
}

COpMidiPitchBendChg::COpMidiPitchBendChg(CMidiPitchBend& event, int value)
    : COpMidiEventBase(event), m_old(event.GetValue()), m_new(value)
{
}

COpMidiPitchBendChg::COpMidiPitchBendChg(CMidi* midi, const IdPath& ids, int oldValue, int newValue)
    : COpMidiEventBase(midi, ids), m_old(oldValue), m_new(newValue)
{
}

// The position of the event does not depend on the bend, so nothing has to be sorted afterwards.
bool COpMidiPitchBendChg::Execute()
{
    auto* event = TargetAs<CMidiPitchBend>();
    if (!event)
        return false;
    event->SetValue(m_new);
    return true;
}

std::unique_ptr<COperation> COpMidiPitchBendChg::CreateInverse()
{
    return std::make_unique<COpMidiPitchBendChg>(m_midi, m_ids, m_new, m_old);
}

// ------------------------------------------------------------ meta and system events

COpMidiTempoChg::COpMidiTempoChg(CMidiTempo& event, uint32_t microseconds)
    : COpMidiEventValue(event, event.GetMicrosecondsPerQuarter(), microseconds)
{
}

// Writes the value it is given and does not look at m_new. The tempo is the time of one quarter
// note in microseconds: 120 quarters a minute are 60000000 / 120 = 500000.
bool COpMidiTempoChg::Apply(CMidiTrackEvent& target, const uint32_t& value)
{
    auto* found = dynamic_cast<CMidiTempo*>(&target);
    if (!found)
        return false;
    CMidiTempo& event = *found;
    event.SetMicrosecondsPerQuarter(value);
    return true;
}

std::unique_ptr<COperation> COpMidiTempoChg::CreateInverse()
{
    return std::make_unique<COpMidiTempoChg>(m_midi, m_ids, m_new, m_old);
}

// Key and mode form one value, so a change from major to minor with the same key is recorded too.
COpMidiKeySignatureChg::COpMidiKeySignatureChg(CMidiMetaKeySignature& event, int key, bool minor)
    : COpMidiEventValue(event, {event.GetKey(), event.IsMinor()}, {key, minor})
{
}

// The cast guards against a path that leads to another type of event; in that case nothing is
// written.
bool COpMidiKeySignatureChg::Apply(CMidiTrackEvent& target, const std::pair<int, bool>& value)
{
    auto* found = dynamic_cast<CMidiMetaKeySignature*>(&target);
    if (!found)
        return false;
    CMidiMetaKeySignature& event = *found;
    event.SetKey(value.first, value.second);
    return true;
}

std::unique_ptr<COperation> COpMidiKeySignatureChg::CreateInverse()
{
    return std::make_unique<COpMidiKeySignatureChg>(m_midi, m_ids, m_new, m_old);
}

COpMidiMetaNumberChg::COpMidiMetaNumberChg(CMidiMetaNumber& event, uint32_t value)
    : COpMidiEventValue(event, event.GetValue(), value)
{
}

// The number goes in as it is, with no range check at this level.
bool COpMidiMetaNumberChg::Apply(CMidiTrackEvent& target, const uint32_t& value)
{
    auto* found = dynamic_cast<CMidiMetaNumber*>(&target);
    if (!found)
        return false;
    CMidiMetaNumber& event = *found;
    event.SetValue(value);
    return true;
}

std::unique_ptr<COperation> COpMidiMetaNumberChg::CreateInverse()
{
    return std::make_unique<COpMidiMetaNumberChg>(m_midi, m_ids, m_new, m_old);
}

// Keeps full copies of the old and the new bytes, so the operation does not depend on the event's
// own buffer.
COpMidiMetaDataChg::COpMidiMetaDataChg(CMidiMetaEvent& event, std::vector<uint8_t> bytes)
    : COpMidiEventValue(event, event.GetDataBytes(), std::move(bytes))
{
}

// Any meta event is accepted, since CMidiMetaEvent is the common type. The bytes replace the
// event's data as a whole.
bool COpMidiMetaDataChg::Apply(CMidiTrackEvent& target, const std::vector<uint8_t>& value)
{
    auto* found = dynamic_cast<CMidiMetaEvent*>(&target);
    if (!found)
        return false;
    CMidiMetaEvent& event = *found;
    event.SetDataBytes(value);
    return true;
}

std::unique_ptr<COperation> COpMidiMetaDataChg::CreateInverse()
{
    return std::make_unique<COpMidiMetaDataChg>(m_midi, m_ids, m_new, m_old);
}

// The old bytes come from GetData, and Apply writes them back through the SetDataBytes of the same
// class, so both sides use one layout.
COpMidiSysExChg::COpMidiSysExChg(CMidiSysExEvent& event, std::vector<uint8_t> bytes)
    : COpMidiEventValue(event, event.GetData(), std::move(bytes))
{
}

// Naming the class in the SetDataBytes call turns virtual dispatch off. An override in a derived
// event type would otherwise receive bytes in a different layout.
bool COpMidiSysExChg::Apply(CMidiTrackEvent& target, const std::vector<uint8_t>& value)
{
    auto* found = dynamic_cast<CMidiSysExEvent*>(&target);
    if (!found)
        return false;
    CMidiSysExEvent& event = *found;
    // The data without a system-common event's type byte.
    event.CMidiSysExEvent::SetDataBytes(value);
    return true;
}

std::unique_ptr<COperation> COpMidiSysExChg::CreateInverse()
{
    return std::make_unique<COpMidiSysExChg>(m_midi, m_ids, m_new, m_old);
}

// The packed time and its fraction are stored as a pair, so an undo cannot restore one without the
// other.
COpMidiSMPTEChg::COpMidiSMPTEChg(CMidiMetaSMPTE& event, uint32_t packed, int fraction)
    : COpMidiEventValue(event, {event.GetPacked(), event.GetFraction()}, {packed, fraction})
{
}

// Both parts reach the event in a single SetValue call, packed time first.
bool COpMidiSMPTEChg::Apply(CMidiTrackEvent& target, const std::pair<uint32_t, int>& value)
{
    auto* found = dynamic_cast<CMidiMetaSMPTE*>(&target);
    if (!found)
        return false;
    CMidiMetaSMPTE& event = *found;
    event.SetValue(value.first, value.second);
    return true;
}

std::unique_ptr<COperation> COpMidiSMPTEChg::CreateInverse()
{
    return std::make_unique<COpMidiSMPTEChg>(m_midi, m_ids, m_new, m_old);
}

// Old and new text are both held as byte strings; the old one is read from the event before the
// new one is moved in.
COpMidiTextChg::COpMidiTextChg(CMidiMetaText& event, std::string text)
    : COpMidiEventValue(event, event.GetTextBytes(), std::move(text))
{
}

bool COpMidiTextChg::Apply(CMidiTrackEvent& target, const std::string& value)
{
    auto* found = dynamic_cast<CMidiMetaText*>(&target);
    if (!found)
        return false;
    CMidiMetaText& event = *found;
    event.SetText(value);
    return true;
}

std::unique_ptr<COperation> COpMidiTextChg::CreateInverse()
{
    return std::make_unique<COpMidiTextChg>(m_midi, m_ids, m_new, m_old);
}

// Holds instrument ids with 0 for none, following the same convention as COpMidiEventInstrChg.
COpMidiTextInstrChg::COpMidiTextInstrChg(CMidiInstrumentNameText& event, CMidiInstrument* instrument)
    : COpMidiEventValue(event, event.GetInstrument() ? event.GetInstrument()->GetId() : 0,
                        instrument ? instrument->GetId() : 0)
{
}

bool COpMidiTextInstrChg::Apply(CMidiTrackEvent& target, const int32_t& value)
{
    auto* found = dynamic_cast<CMidiInstrumentNameText*>(&target);
    if (!found)
        return false;
    CMidiInstrumentNameText& event = *found;
    CMidiInstrumentList* list = m_midi ? m_midi->GetInstrumentList() : nullptr;
    CMidiInstrument* instrument = value != 0 && list ? list->FindById(value) : nullptr;
    // Fails if an instrument was asked for but the list or the id is missing, and the text event
    // keeps the one it had. A value of 0 passes and clears it.
    if (value != 0 && !instrument)
        return false;
    event.SetInstrument(instrument);
    return true;
}

// Only the two ids are swapped. The instrument is searched again when the inverse runs, so it has
// to be back in the list by then.
std::unique_ptr<COperation> COpMidiTextInstrChg::CreateInverse()
{
    return std::make_unique<COpMidiTextInstrChg>(m_midi, m_ids, m_new, m_old);
}
