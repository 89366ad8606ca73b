/*
 * Implements the behaviour MIDI events share: bar-relative times in a current and an entered
 * layer, parameter names and edits, instrument counting, lengths with end markers, creation by
 * status and the order within a bar. An event reaches its track, part and document through the
 * measure that holds it, so an unattached event finds none of them. A parameter edit runs from
 * ApplyParam through an AsEdit method to an operation recorded in the transaction, while the plain
 * setters change fields directly. A duration event keeps its end as a second event in the same bar
 * and moves that marker when its own time or length changes.
 */
#include "midi/MidiEvent.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "score/edit/EditTransaction.h"
#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiOperations.h"
#include "midi/MidiParam.h"
#include "midi/MidiPart.h"
#include "platform/StringTable.h"
#include "score/Chunk.h"
#include "score/Measure.h"
#include "score/symbols/DurationChunk.h"

namespace {

constexpr uint32_t kStringParamStatus = 20708;
constexpr uint32_t kStringParamTime = 20709;
constexpr uint32_t kStringParamDuration = 20710;
constexpr uint32_t kStringParamChannel = 20711;
constexpr uint32_t kStringParamFirst = 20712; // "P1" to "P5"
constexpr uint32_t kStringParamPitch = 20718;
constexpr uint32_t kStringParamVoice = 25005;
// Start of a block of 128 consecutive strings, 20580 to 20707, one per controller number.
constexpr uint32_t kStringControllerNames = 20580;
// The label constants name the undo steps and are passed to CEditTransaction::Begin.
constexpr int32_t kLabelChangeStartTime = 44152;
constexpr int32_t kEventLabelChangeVoice = 44095;
constexpr int32_t kEventLabelChangeChannel = 44140;

// The format must take exactly one int; a result longer than 31 characters is cut off by snprintf.
std::string Format(const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

int ClampMidiDataByte(int32_t value)
{
    return std::clamp<int32_t>(value, 0, 127);
}

// The mask drops a port held in the upper bits but keeps the channel bits, so callers pass the
// status field without a channel: 0x90 finds a name, 0x93 gives an empty string.
std::string GetMidiStatusName(int status)
{
    switch (status & 0xFF) {
    case 0x80: return LoadResString(20485);
    case 0x90: return LoadResString(20484);
    case 0xA0: return LoadResString(20486);
    case 0xB0: return LoadResString(20487);
    case 0xC0: return LoadResString(20488);
    case 0xD0: return LoadResString(20489);
    case 0xE0: return LoadResString(20490);
    case 0xF0:
    case 0xF7: return LoadResString(20491);
    case 0xFF: return LoadResString(20492);
    default: return {};
    }
}

// The clamp keeps the id inside the block of controller names: controller 64 loads 20580 + 64 =
// 20644, and 200 is read as 127.
std::string GetControllerName(int controller)
{
    return LoadResString(kStringControllerNames + static_cast<uint32_t>(std::clamp(controller, 0, 127)));
}

// ------------------------------------------------------------ track events

CMidiTrackEvent::~CMidiTrackEvent()
{
    // Open parameters point back at this event, so they have to drop that pointer before the
    // object is gone.
    for (CMidiParam* param : m_params)
        param->ForgetEvent();
    m_params.clear();
    // A generating group drops the event from its list.
    if (CMidiNoteGroup* group = m_group) {
        // Cleared before the call, so the event no longer refers to the group while the group
        // removes it.
        m_group = nullptr;
        group->ForgetEvent(this);
    }
    Unlink();
}

void CMidiTrackEvent::RemoveOpenParam(CMidiParam* param)
{
    m_params.erase(std::remove(m_params.begin(), m_params.end(), param), m_params.end());
}

// Only the start time (index 2) is editable at this level, and only inside a measure, since the
// edit needs a bar to move from. Derived classes handle their own indices first and fall back to
// this.
std::unique_ptr<CMidiParam> CMidiTrackEvent::CreateParam(int index)
{
    if (index == 2 && m_measure)
        return std::make_unique<CMidiTimeParam>(this, index, std::string());
    return nullptr;
}

// Accepts only the start time, parameter 2. Duration parameters are ruled out explicitly so that a
// length is never applied as a position. True means the parameter was of the right kind, even if
// the time was already the requested one and nothing was recorded.
bool CMidiTrackEvent::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    auto* time = dynamic_cast<CMidiTimeParam*>(param);
    if (!transaction || !time || param->GetNumber() != 2 || dynamic_cast<CMidiDurationParam*>(param) || !m_measure)
        return false;
    transaction->Begin(kLabelChangeStartTime);
    MoveAsEdit(transaction, time->GetValue());
    // The measure is tested again because the move has run in between. Measures tied to a score
    // measure skip the instrument lookup.
    if (m_measure && !m_measure->GetScoreMeasure())
        ResolveInstrument(transaction);
    transaction->End();
    return true;
}

int CMidiTrackEvent::GetStatus(int) const
{
    return m_status;
}

bool CMidiTrackEvent::SetTime(int32_t time)
{
    m_time = time;
    return true;
}

bool CMidiTrackEvent::SetEnteredTime(int32_t time)
{
    m_enteredTime = time;
    return true;
}

// Goes through the virtual setters, so for a duration event the end marker follows both layers.
bool CMidiTrackEvent::SetTimeAndData(int32_t current, int32_t entered)
{
    SetTime(current);
    SetEnteredTime(entered);
    return true;
}

// With a bar starting at 1920 and a stored time of 480 the result is 2400.
int32_t CMidiTrackEvent::GetAbsoluteTime() const
{
    const CMidiSystem* bar = m_measure ? m_measure->GetSystem() : nullptr;
    return bar ? bar->GetStartTime() + m_time : m_time;
}

int32_t CMidiTrackEvent::GetEnteredAbsoluteTime() const
{
    const CMidiSystem* bar = m_measure ? m_measure->GetSystem() : nullptr;
    return bar ? bar->GetStartTime() + m_enteredTime : 0;
}

CMidiTrack* CMidiTrackEvent::GetTrack() const
{
    return m_measure ? m_measure->GetTrack() : nullptr;
}

// Climbs from measure to track to part to document and gives null as soon as one link is absent,
// so callers must test the result.
CMidi* CMidiTrackEvent::GetMidi() const
{
    const CMidiTrack* track = GetTrack();
    const CMidiPart* part = track ? track->GetPart() : nullptr;
    return part ? part->GetDocument() : nullptr;
}

// Fails if the event already sits in any measure, including the given one; it has to be detached
// first. On success the raw pointer is wrapped in a unique_ptr, so the caller must have released
// its own ownership before the call or the event would be deleted twice.
bool CMidiTrackEvent::AttachToMeasure(CMidiMeasure* measure)
{
    if (!measure || measure == m_measure || m_measure)
        return false;
    // The measure owns its events: the caller hands this one over.
    measure->AddEvent(std::unique_ptr<CMidiTrackEvent>(this));
    return true;
}

bool CMidiTrackEvent::DetachFromMeasure(CMidiMeasure* measure, bool destroy)
{
    if (!measure || measure != m_measure)
        return false;
    return measure->RemoveEvent(this, destroy);
}

// An event generated by a note group exists only in the performance, so it counts as real only
// when the test is not strict.
bool CMidiTrackEvent::IsReal(bool strict) const
{
    return !(strict && m_group);
}

std::string CMidiTrackEvent::GetParamName(int index) const
{
    switch (index) {
    case 0: return LoadResString(kStringParamStatus);
    case 1: {
        // An event in a measure linked to the score is edited by voice, otherwise by channel, so
        // parameter 1 changes its name accordingly.
        const bool linked = m_measure && m_measure->GetScoreMeasure();
        return LoadResString(linked ? kStringParamVoice : kStringParamChannel);
    }
    case 2: return LoadResString(kStringParamTime);
    case 3: return LoadResString(kStringParamDuration);
    case 4: return LoadResString(kStringParamPitch);
    default:
        // Indices 5 to 9 map to consecutive strings: index 7 loads 20712 + 2 = 20714, "P3".
        if (index >= 5 && index <= 9)
            return LoadResString(kStringParamFirst + static_cast<uint32_t>(index - 5));
        return {};
    }
}

std::string CMidiTrackEvent::GetParamText(int index, int layer) const
{
    if (index == 0)
        return GetMidiStatusName(m_status);
    if (index == 2 && m_measure && m_measure->GetSystem()) {
        const int32_t time = layer == kMidiEnteredLayer ? GetEnteredAbsoluteTime() : GetAbsoluteTime();
        const CMidiPart* part = m_measure->GetSystem()->GetPart();
        return part ? part->FormatTime(time) : std::string();
    }
    return {};
}

// Compares with the current time only; the entered time plays no part in deciding whether there is
// anything to move. The result reports whether the operation was recorded, not whether the end of
// track changed.
bool CMidiTrackEvent::MoveAsEdit(CEditTransaction* transaction, int32_t absoluteTime)
{
    if (!m_measure || absoluteTime == GetAbsoluteTime())
        return false;
    // Fetched before the operation runs, because the move may change the event's measure and the
    // end of track to update is the one of the original track.
    CMidiTrack* track = GetTrack();
    const bool done = transaction && transaction->Record(std::make_unique<COpMidiEventTimeChg>(*this, absoluteTime));
    if (track)
        track->UpdateEndOfTrackAsEdit(transaction);
    return done;
}

bool CMidiTrackEvent::DeleteEventAsEdit(CEditTransaction* transaction)
{
    // Taken before the deletion, since GetTrack goes through the measure and the event may have
    // left it afterwards.
    CMidiTrack* track = GetTrack();
    if (!transaction || !m_measure)
        return false;
    const bool done = RecordDeletion(transaction);
    if (track)
        track->UpdateEndOfTrackAsEdit(transaction);
    return done;
}

bool CMidiTrackEvent::RecordDeletion(CEditTransaction* transaction)
{
    if (!transaction || !m_measure)
        return false;
    RecordDefaultValues(transaction);
    return transaction->Record(std::make_unique<COpMidiEventDel>(*this));
}

bool CMidiTrackEvent::DeleteAsEdit(CEditTransaction* transaction)
{
    return DeleteEventAsEdit(transaction);
}

// ------------------------------------------------------------ channel events

CMidiEvent::~CMidiEvent()
{
    // Gives back the use count on the instrument and the track. This has to happen here, while the
    // measure pointer that leads to the track is still intact in the base object.
    SetInstrument(nullptr);
}

void CMidiEvent::SetInstrument(CMidiInstrument* instrument)
{
    MoveToInstrument(instrument, true);
}

// Keeps the use counts on the instrument and on the track in step: the old pair is decremented and
// the new pair incremented, with notes counted apart from other events. Passing the current
// instrument changes nothing. With refresh false the channel allocation is left as it is, and the
// caller has to refresh it.
void CMidiEvent::MoveToInstrument(CMidiInstrument* instrument, bool refresh)
{
    if (instrument == m_instrument)
        return;
    CMidiTrack* track = GetTrack();
    const bool note = GetStatus() == kMidiNote;
    // Switched first, so that this event is never taken for the old instrument's automatic
    // program change that the track may delete.
    CMidiInstrument* old = m_instrument;
    m_instrument = instrument;
    if (old) {
        old->ReleaseUse(note);
        if (track)
            track->UncountInstrument(old, note, true);
    }
    if (instrument) {
        instrument->AddUse(note);
        if (track)
            track->CountInstrument(instrument, note, true);
    }
    if (refresh)
        if (CMidi* midi = GetMidi())
            midi->RefreshChannelAllocation();
}

int CMidiEvent::GetChannel() const
{
    return m_instrument ? m_instrument->GetChannel() : -1;
}

int CMidiEvent::GetStatus(int) const
{
    if (!m_instrument)
        return GetStatus();
    // A note (0x90) on channel 3 of port 1 gives 0x01000093; channels count from 0 here.
    return GetStatus() | (m_instrument->GetChannel() & 0x0F) | ((m_instrument->GetPort() & 0xFF) << 24);
}

bool CMidiEvent::WriteMessages(CMidiByteStream& stream, int bytesPerMessage) const
{
    // Messages are numbered from 1. The first one gets no delta here, because only the ones after
    // it are preceded by a zero byte.
    for (int i = 1; i <= GetShortMessageCount(); ++i) {
        if (i > 1 && !stream.WriteByte(0))
            return false;
        // Bytes go out lowest first, so the status in the low byte leads: 0x643C90 with three
        // bytes per message is written as 90 3C 64.
        const auto message = static_cast<uint32_t>(GetShortMessage(i));
        for (int b = 0; b < bytesPerMessage; ++b)
            if (!stream.WriteByte(static_cast<int>((message >> (8 * b)) & 0xFF)))
                return false;
    }
    return true;
}

std::string CMidiEvent::GetParamName(int index) const
{
    return CMidiTrackEvent::GetParamName(index);
}

std::string CMidiEvent::GetParamText(int index, int layer) const
{
    if (index == 1)
        return Format("%d", GetChannel() + 1);
    return CMidiTrackEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiEvent::CreateParam(int index)
{
    if (index == 1)
        return std::make_unique<CMidiChannelParam>(GetChannel(), this, index, std::string());
    return CMidiTrackEvent::CreateParam(index);
}

// Parameter 1 means a voice for an event with a score partner and a channel for one without; other
// numbers go to the base class. True says that the parameter was accepted, not that an edit was
// recorded, because the results of the edit calls are not passed on.
bool CMidiEvent::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 1)
        return CMidiTrackEvent::ApplyParam(transaction, param);
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!transaction || !numeric)
        return false;
    if (GetScorePartner()) {
        transaction->Begin(kEventLabelChangeVoice);
        // The remainder keeps the voice in 0 to 3 for values that are not negative: 5 becomes
        // voice 1. The channel below is reduced to 0 to 15 in the same way.
        SetVoiceAsEdit(transaction, numeric->GetValue() % 4);
        transaction->End();
        if (GetMeasure())
            if (CMeasure* score = GetMeasure()->GetScoreMeasure())
                score->ReassignVoicesHere(transaction);
    } else {
        transaction->Begin(kEventLabelChangeChannel);
        SetChannelAsEdit(transaction, numeric->GetValue() % 16);
        transaction->End();
    }
    return true;
}

// The change is made on the score side, not on this event. Duration chunks have their own
// permanent voice change, whose result is returned; for other chunks true only means that the call
// was made.
bool CMidiEvent::SetVoiceAsEdit(CEditTransaction* transaction, int voice)
{
    CChunk* partner = dynamic_cast<CChunk*>(GetScorePartner());
    if (!partner || !transaction)
        return false;
    if (auto* timed = dynamic_cast<CDurationChunk*>(partner))
        return timed->ChangePermanentVoiceUndoable(transaction, voice);
    partner->ChangeVoice(transaction, voice);
    return true;
}

bool CMidiEvent::SetChannelAsEdit(CEditTransaction* transaction, int channel)
{
    return transaction && GetMeasure() && transaction->Record(std::make_unique<COpMidiEventChanChg>(*this, channel));
}

bool CMidiEvent::SetInstrumentAsEdit(CEditTransaction* transaction, CMidiInstrument* instrument)
{
    if (instrument == m_instrument)
        return false;
    // Without an open transaction, or outside a measure, the instrument is switched at once and no
    // undo is recorded.
    if (!transaction || !transaction->IsOpen() || !GetMeasure()) {
        SetInstrument(instrument);
        return true;
    }
    return transaction->Record(std::make_unique<COpMidiEventInstrChg>(*this, instrument));
}

// Swaps the instrument for the one the document's list gives for the same channel, for instance
// after a move in time. The port has to match too; if the list returns an instrument on another
// port, the event keeps the one it has.
void CMidiEvent::ResolveInstrument(CEditTransaction* transaction)
{
    CMidiTrack* track = GetTrack();
    CMidi* midi = GetMidi();
    CMidiInstrumentList* list = midi ? midi->GetInstrumentList() : nullptr;
    if (!track || !list || !m_instrument)
        return;
    CMidiInstrument* found = list->FindByChannel(m_instrument->GetChannel());
    if (found && found != m_instrument && found->GetPort() == m_instrument->GetPort())
        SetInstrumentAsEdit(transaction, found);
}

bool CMidiEvent::DeleteAsEdit(CEditTransaction* transaction)
{
    // The instrument and the values are recorded before the deletion.
    return DeleteEventAsEdit(transaction);
}

// ------------------------------------------------------------ duration events

CMidiDurationEvent::~CMidiDurationEvent()
{
    // Done while the measure pointer is still set and before the CMidiEvent destructor runs, so
    // the marker does not stay in the bar pointing at a dead owner.
    DeleteEndMarker();
}

void CMidiDurationEvent::ForgetEndMarker(const CMidiDurationEndEvent* marker)
{
    if (m_endMarker == marker)
        m_endMarker = nullptr;
}

// Both links are cut before the measure is asked to destroy the marker: otherwise the marker's
// destructor would call back into this event through ForgetEndMarker. A marker that already has
// another owner keeps that owner link.
void CMidiDurationEvent::DeleteEndMarker()
{
    CMidiDurationEndEvent* marker = m_endMarker;
    if (!marker)
        return;
    m_endMarker = nullptr;
    if (marker->GetOwner() == this)
        marker->SetOwner(nullptr);
    // A marker in no bar is held by whoever took it out of its bar.
    if (CMidiMeasure* measure = marker->GetMeasure())
        measure->RemoveEvent(marker, true);
}

// Writes the fields past the virtual setters, so the end marker is neither created nor moved; the
// caller has to place it.
void CMidiDurationEvent::StoreTimes(int32_t current, int32_t entered)
{
    CMidiTrackEvent::SetTime(current);
    CMidiTrackEvent::SetEnteredTime(entered);
}

void CMidiDurationEvent::PlaceEndMarker()
{
    if (!m_endMarker)
        return;
    // Each layer is summed on its own: time 480 with duration 240 puts the marker at 720, even if
    // that lies beyond the end of the bar.
    m_endMarker->SetTimeAndData(GetTime() + m_duration, GetEnteredTime() + m_enteredDuration);
    if (CMidiMeasure* measure = GetMeasure()) {
        if (!m_endMarker->GetMeasure()) {
            m_endMarker->SetMeasure(nullptr);
            // From here on the measure owns the marker, and m_endMarker is only a reference to it.
            measure->AddEvent(std::unique_ptr<CMidiTrackEvent>(m_endMarker));
        }
        // The event is passed along as the one to follow. For a zero length the order key alone
        // would put a note-off ahead of its own note, as note-offs rank first within one time.
        if (m_endMarker->GetMeasure() == measure)
            measure->ResortEvent(m_endMarker, this);
    }
}

// Any different marker held before is deleted first, so the event never has two. Attaching the
// current marker again only sets its owner and places it anew.
void CMidiDurationEvent::AttachEndMarker(CMidiDurationEndEvent* marker)
{
    if (m_endMarker && m_endMarker != marker)
        DeleteEndMarker();
    m_endMarker = marker;
    marker->SetOwner(this);
    PlaceEndMarker();
}

void CMidiDurationEvent::CreateEndMarker()
{
    CMidi* midi = GetMidi();
    // The marker takes its id from the document, or 0 if there is none. It is a bare pointer until
    // PlaceEndMarker hands it to the measure, which is why UpdateEndMarker calls this only inside
    // a measure.
    AttachEndMarker(new CMidiDurationEndEvent(midi ? midi->NewObjectId() : 0, this));
}

// Keeps the rule that a marker exists only while the event is in a measure and its duration is not
// negative. A zero duration still has a marker. An existing marker is not moved here, so the
// setters call PlaceEndMarker afterwards.
void CMidiDurationEvent::UpdateEndMarker()
{
    if (!GetMeasure()) {
        DeleteEndMarker();
        return;
    }
    if (m_duration >= 0 && !m_endMarker)
        CreateEndMarker();
    else if (m_duration < 0)
        DeleteEndMarker();
}

bool CMidiDurationEvent::SetTime(int32_t time)
{
    if (time == GetTime())
        return true;
    CMidiTrackEvent::SetTime(time);
    UpdateEndMarker();
    PlaceEndMarker();
    return true;
}

bool CMidiDurationEvent::SetEnteredTime(int32_t time)
{
    CMidiTrackEvent::SetEnteredTime(time);
    // Stored directly and without resorting, because the order within the bar follows the current
    // times.
    if (m_endMarker)
        m_endMarker->CMidiTrackEvent::SetEnteredTime(time + m_enteredDuration);
    return true;
}

bool CMidiDurationEvent::SetDuration(int32_t duration)
{
    if (duration == m_duration)
        return true;
    m_duration = duration;
    UpdateEndMarker();
    PlaceEndMarker();
    return true;
}

bool CMidiDurationEvent::SetEnteredDuration(int32_t duration)
{
    if (duration == m_enteredDuration)
        return true;
    m_enteredDuration = duration;
    if (m_endMarker)
        m_endMarker->CMidiTrackEvent::SetEnteredTime(GetEnteredTime() + duration);
    return true;
}

// The marker's current position follows from the first call and its entered position from the
// second; only the result of the second is returned.
bool CMidiDurationEvent::SetDurations(int32_t current, int32_t entered)
{
    SetDuration(current);
    return SetEnteredDuration(entered);
}

// Sets both fields before touching the marker, so it moves once, straight to the new end, and
// never to a mix of new time and old length. Overrides of SetTime and SetDuration are not called.
void CMidiDurationEvent::SetTimeAndDuration(int32_t time, int32_t duration)
{
    CMidiTrackEvent::SetTime(time);
    m_duration = duration;
    UpdateEndMarker();
    PlaceEndMarker();
}

std::string CMidiDurationEvent::GetParamText(int index, int layer) const
{
    if (index != 3)
        return CMidiEvent::GetParamText(index, layer);
    return CMidiDurationParam::FormatLength(*this, layer == kMidiEnteredLayer ? m_enteredDuration : m_duration);
}

// ------------------------------------------------------------ end markers

CMidiDurationEndEvent::CMidiDurationEndEvent(int32_t id, CMidiDurationEvent* owner)
    : CMidiTrackEvent(id, owner ? owner->GetEndStatus() : kMidiNoteOff), m_owner(owner)
{
}

CMidiDurationEndEvent::~CMidiDurationEndEvent()
{
    // The owner holds a bare pointer to this marker and must drop it when the marker is destroyed
    // from the measure's side.
    if (m_owner)
        m_owner->ForgetEndMarker(this);
}

int CMidiDurationEndEvent::GetShortMessageCount() const
{
    return m_owner ? m_owner->GetShortMessageCount() : 0;
}

// The marker has no channel or port of its own and asks its owner. The negated index marks the
// request as one for the end: message 2 of the marker is message -2 of the owner. Without an owner
// only the plain status field is returned.
int CMidiDurationEndEvent::GetStatus(int index) const
{
    return m_owner ? m_owner->GetStatus(-index) : GetStatus();
}

int32_t CMidiDurationEndEvent::GetShortMessage(int index) const
{
    return m_owner ? m_owner->GetShortMessage(-index) : 0;
}

bool CMidiDurationEndEvent::Write(CMidiByteStream& stream, int layer) const
{
    // When the first owner is not real in this layer, for example a generated note in the entered
    // layer, the secondary owner writes the end instead. Without a secondary owner the first one
    // is still asked.
    if (m_secondaryOwner && m_owner && !m_owner->IsReal(layer != 0))
        return m_secondaryOwner->WriteEnd(stream, layer);
    return m_owner && m_owner->WriteEnd(stream, layer);
}

// A secondary owner makes the end real even if the first owner is only generated; a marker without
// an owner is never real.
bool CMidiDurationEndEvent::IsReal(bool strict) const
{
    return m_owner && (m_secondaryOwner || m_owner->IsReal(strict));
}

bool CMidiDurationEndEvent::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    // The note-off edits the first note of its tie chain; its time becomes that note's length.
    auto* note = dynamic_cast<CMidiNote*>(m_owner);
    if (!note || !param)
        return false;
    CMidiNote* first = note->GetFirstTiedNote();
    auto* time = dynamic_cast<CMidiTimeParam*>(param);
    // Anything but a new start time, such as a channel, is passed to the first note unchanged.
    if (param->GetNumber() != 2 || !time || dynamic_cast<CMidiDurationParam*>(param))
        return first->ApplyParam(transaction, param);
    if (!first->GetMeasure())
        return false;
    const int layer = param->GetLayer();
    // Start and entered value have to come from the same layer, or the difference would mix the
    // two timings.
    const int32_t start = layer == kMidiEnteredLayer ? first->GetEnteredAbsoluteTime() : first->GetAbsoluteTime();
    // An end at 1200 for a note starting at 960 gives a length of 240; an end before the start
    // gives 0, never a negative length. It is sent on as parameter 3, the duration.
    CMidiDurationParam length(std::max<int32_t>(time->GetValue() - start, 0), first, 3, std::string());
    length.SetLayer(layer);
    return first->ApplyParam(transaction, &length);
}

// ------------------------------------------------------------ creation by status

std::unique_ptr<CMidiTrackEvent> CreateMidiEvent(int32_t id, int status, int data, CMidi* document)
{
    // Matches the bare kind only, so a status with a channel, such as 0x93, gives null. So does a
    // note-off, because end markers are made by the events they belong to.
    switch (status) {
    case kMidiNote: return std::make_unique<CMidiNote>(id, kMidiNote);
    case kMidiKeyPressure: return std::make_unique<CMidiKeyPressure>(id);
    case kMidiController: return std::make_unique<CMidiControlEvent>(id);
    case kMidiProgramChange: return std::make_unique<CMidiProgramChange>(id);
    case kMidiChannelPressure: return std::make_unique<CMidiChannelPressure>(id);
    case kMidiPitchBend: return std::make_unique<CMidiPitchBend>(id);
    case kMidiSysEx: return std::make_unique<CMidiSysExEvent>(id);
    case kMidiSysCommon: return std::make_unique<CMidiSysCommon>(id, data);
    case kMidiMeta:
        switch (data) {
        case kMetaSequenceNumber:
        case kMetaChannelPrefix:
        case kMetaPortPrefix: return std::make_unique<CMidiMetaNumber>(id, data);
        // The listed types without a class of their own share the text class and keep their type
        // number in data.
        case kMetaText:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09: return std::make_unique<CMidiMetaText>(id, data);
        case kMetaCopyright: return std::make_unique<CMidiCopyrightText>(id);
        case kMetaTrackName: return std::make_unique<CMidiTrackNameText>(id);
        case kMetaInstrumentName: return std::make_unique<CMidiInstrumentNameText>(id);
        case kMetaLyric: return std::make_unique<CMidiLyricText>(id);
        case kMetaEndOfTrack: return std::make_unique<CMidiMetaEOT>(id);
        case kMetaTempo: return std::make_unique<CMidiTempo>(id, document);
        case kMetaSmpte: return std::make_unique<CMidiMetaSMPTE>(id);
        case kMetaTimeSignature: return std::make_unique<CMidiTimeSignature>(id);
        case kMetaKeySignature: return std::make_unique<CMidiMetaKeySignature>(id, 0, false);
        // Unlisted meta types are kept as data under their own type byte instead of being
        // rejected.
        default: return std::make_unique<CMidiMetaData>(id, data & 0xFF);
        }
    default: return nullptr;
    }
}

// ------------------------------------------------------------ order

namespace {

// Ranks within one time: note-off markers, program changes, sustain pedals
// (by value), everything else, the end of track.
enum Rank { kRankNoteOff, kRankProgram, kRankPedal, kRankOther, kRankEnd };

// Metas are handled by their full status first, because 0xFF masked with 0xF0 would look like a
// system exclusive. The end of track ranks last so that nothing at the same time follows it.
int RankOf(const CMidiTrackEvent& event, bool withPedal)
{
    const int status = event.GetStatus() & 0xF0;
    if (event.GetStatus() == kMidiMeta)
        return event.GetSubType() == kMetaEndOfTrack ? kRankEnd : kRankOther;
    if (status == kMidiNoteOff)
        return kRankNoteOff;
    if (status == kMidiProgramChange)
        return kRankProgram;
    if (withPedal && status == kMidiController && event.GetSubType() == kControllerSustain)
        return kRankPedal;
    return kRankOther;
}

// Tuples compare from left to right: time, rank, pedal value, insertion order. At time 480 a
// note-off comes first, then a sustain pedal of value 0, then one of value 127, then a note,
// whatever order they were inserted in. With entered times the pedal ranks among the other events,
// so its value is ignored and insertion order decides.
auto OrderKey(const CMidiTrackEvent& event, bool entered)
{
    const int rank = RankOf(event, !entered);
    const int32_t value = rank == kRankPedal ? event.GetOrderValue() : 0;
    return std::make_tuple(entered ? event.GetEnteredTime() : event.GetTime(), rank, value,
                           event.GetOrderSequence());
}

} // namespace

bool MidiEventOrderLess(const CMidiTrackEvent* x, const CMidiTrackEvent* y)
{
    return OrderKey(*x, false) < OrderKey(*y, false);
}

bool MidiEventOrderByEnteredTime(const CMidiTrackEvent* x, const CMidiTrackEvent* y)
{
    return OrderKey(*x, true) < OrderKey(*y, true);
}
