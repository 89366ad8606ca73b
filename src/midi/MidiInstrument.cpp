/*
 * Keeps the instruments of a MIDI document and the list that owns them. An instrument linked to a
 * staff voice takes its name and drum flag from the staff, and also its program and transposition
 * while these are set to follow; an unlinked one answers from its own fields. A new port or
 * channel, a first use or the end of the last use marks it as changed, and the list's next refresh
 * then sorts the instruments and asks the port allocator for channels. For playback, ReadStateAt
 * takes pan, volume and program from the tracks, and SendSetup passes the result to the engine.
 * Undoable edits are recorded as operations in a transaction.
 */
#include "midi/MidiInstrument.h"
#include "midi/MidiChannelEvents.h"

#include <algorithm>
#include <unordered_map>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "platform/StringTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/records/InstrumentTable.h"
#include "score/Staff.h"

namespace {
constexpr uint32_t kPercussionName = 63037;
constexpr int32_t kLabelInsertInstrument = 44179;
constexpr int32_t kLabelDeleteInstrument = 44180;
constexpr int32_t kInstrLabelChangeInstrument = 44144;
constexpr int32_t kInstrLabelChangeControllerValue = 44147;
// Setting of the note colour mode in the MIDI views.
constexpr uint32_t kSettingNoteColourMode = 160;
constexpr int kControllerResetAll = 121;
constexpr int kControllerAllNotesOff = 123;

// The latest event of the class on the track at or before the time that plays on
// the instrument and matches.
template <typename T, typename Match>
T* FindOnInstrumentAt(const CMidiTrack* track, int32_t time, const CMidiInstrument* instrument, Match&& match)
{
    // ReadStateAt passes null for an instrument it found on no track; the callers then fall back
    // to their defaults.
    if (!track)
        return nullptr;
    // Walks backwards from the measure at the time, so the first hit is the latest one. This
    // relies on a measure keeping its events in time order.
    for (const CMidiMeasure* m = track->GetMeasureAtTime(time, false); m; m = m->GetPreviousMeasure()) {
        const int32_t start = m->GetSystem() ? m->GetSystem()->GetStartTime() : 0;
        for (int i = m->GetEventCount() - 1; i >= 0; --i) {
            auto* event = dynamic_cast<T*>(m->GetEvent(i));
            // Event times count from the start of the system, so both are added before comparing.
            // With a system start of 960, an event at 240 lies at 1200 and is passed over for a
            // time of 1000.
            if (event && start + event->GetTime() <= time && event->GetInstrument() == instrument && match(*event))
                return event;
        }
    }
    return nullptr;
}

CMidiControlEvent* FindControllerAt(const CMidiTrack* track, int32_t time, int controller,
                                    const CMidiInstrument* instrument)
{
    return FindOnInstrumentAt<CMidiControlEvent>(
        track, time, instrument, [controller](const CMidiControlEvent& e) { return e.GetController() == controller; });
}

} // namespace

CMidiInstrument::CMidiInstrument(int32_t id, CMidiInstrumentList* list) : CMidiObject(id), m_list(list) {}

CMidiInstrument::~CMidiInstrument()
{
    // Must come first: the engine is handed a reference to this object, which has to be whole
    // while the audition is stopped.
    if (IMidiPlaybackEngine* engine = GetMidiPlaybackEngine())
        engine->StopNoteAuditionForInstrument(*this);
    // The staff may hold another record for this voice by now, and that one must stay.
    if (m_staff && m_staff->PeekVoiceRecord(m_staffVoice) == this)
        m_staff->ForgetVoiceRecord(m_staffVoice);
    m_staff = nullptr;
}

CStaff* CMidiInstrument::GetStaffLink(int* voice) const
{
    if (voice)
        *voice = m_staffVoice;
    return m_staff;
}

void CMidiInstrument::SetStaffLink(CStaff* staff, int voice)
{
    if (staff == m_staff && voice == m_staffVoice)
        return;
    // The staff it leaves must not keep pointing at it.
    if (m_staff && m_staff->PeekVoiceRecord(m_staffVoice) == this)
        m_staff->ForgetVoiceRecord(m_staffVoice);
    // Both fields are set before the staff is told, so a call back with the same staff and voice
    // would end at the first check.
    m_staff = staff;
    m_staffVoice = voice;
    if (staff)
        staff->SetVoiceRecord(this, voice);
}

// Clears this side of the link without telling the staff, unlike SetStaffLink. Afterwards the
// destructor leaves the staff's record alone, so the caller has to deal with that side.
void CMidiInstrument::ClearStaffLink()
{
    m_staff = nullptr;
    m_staffVoice = -1;
}

// The own program wins; kFollowProgram means the staff template's program, or 0 without a staff.
int CMidiInstrument::GetProgram() const
{
    if (m_program != kFollowProgram)
        return m_program;
    return m_staff ? m_staff->GetTemplateProgram() : 0;
}

int CMidiInstrument::GetEffectiveProgram() const
{
    return m_overrideProgram != kFollowProgram ? m_overrideProgram : GetProgram();
}

void CMidiInstrument::SetOverrideProgram(uint8_t program)
{
    m_overrideProgram = program;
    // The allocator gets the resolved program, so clearing the override sends it the instrument's
    // own or template program instead of the marker.
    TellAllocator(IMidiPortAllocator::kProgram, GetEffectiveProgram());
}

std::string CMidiInstrument::GetName() const
{
    return m_staff ? m_staff->GetName() : m_name;
}

// Voice numbers and channels share this value, so a linked and an unlinked instrument can show the
// same index.
int CMidiInstrument::GetDisplayIndex() const
{
    return m_staff ? m_staffVoice : m_channel;
}

bool CMidiInstrument::IsDrum() const
{
    if (m_staff) {
        // For a linked instrument the template decides and m_drum is ignored; a staff without a
        // template entry counts as not percussion.
        const InstrumentTableEntry* entry = m_staff->FindTemplateEntry();
        return entry && entry->percussion != 0;
    }
    return m_drum;
}

CMidi* CMidiInstrument::GetMidi() const
{
    return m_list ? m_list->GetMidi() : nullptr;
}

std::unique_ptr<CMidiInstrument> CMidiInstrument::Clone() const
{
    // The copy has no staff to follow, so program, drum flag, name and transposition are resolved
    // to plain values here. It keeps the id, while pan, volume and override program are not
    // carried over.
    auto copy = std::make_unique<CMidiInstrument>(GetId());
    copy->m_program = static_cast<uint8_t>(GetProgram());
    copy->m_staffVoice = m_staffVoice;
    copy->m_port = m_port;
    copy->m_channel = m_channel;
    copy->m_nativeSounds = m_nativeSounds;
    copy->m_drum = IsDrum();
    copy->m_name = GetName();
    copy->SetTransposition(GetTransposition());
    return copy;
}

void CMidiInstrument::CopySettings(const CMidiInstrument& other)
{
    // Raw fields are copied, so a program or transposition that follows the staff goes on
    // following, now that of the receiving instrument. Channel and port go through their setters
    // because a difference must set m_changed. Name, staff link, pan and volume stay as they are.
    m_program = other.m_program;
    SetChannel(other.m_channel);
    SetPort(other.m_port);
    m_transposition = other.m_transposition;
    m_nativeSounds = other.m_nativeSounds;
    m_drum = other.m_drum;
}

void CMidiInstrument::AddUse(bool note)
{
    // Going from 0 to 1 use makes the instrument one that needs a channel, so the list has to look
    // at the allocation again. Further uses change nothing there.
    if (m_eventUses == 0)
        m_changed = true;
    ++m_eventUses;
    if (note)
        ++m_noteUses;
}

// Must pair with an earlier AddUse with the same note flag, since the counts are not checked
// against going below zero. The step from 1 to 0 marks the instrument as changed.
void CMidiInstrument::ReleaseUse(bool note)
{
    if (m_eventUses == 1)
        m_changed = true;
    --m_eventUses;
    if (note)
        --m_noteUses;
}

void CMidiInstrument::TellAllocator(int what, int32_t value) const
{
    if (IMidiPortAllocator* allocator = GetMidiPortAllocator())
        allocator->SetInstrumentValue(*this, static_cast<IMidiPortAllocator::Value>(what), value);
}

void CMidiInstrument::StorePan(int32_t value, bool byUser)
{
    m_pan = value;
    // Remembers whether the user chose the value or it was read from the track; SendPortFlags
    // reports this to the engine.
    m_panSet = byUser;
    TellAllocator(IMidiPortAllocator::kPan, value);
}

void CMidiInstrument::StoreVolume(int32_t value, bool byUser)
{
    m_mainVolume = value;
    m_volumeSet = byUser;
    TellAllocator(IMidiPortAllocator::kMainVolume, value);
}

void CMidiInstrument::ReadPanAt(const CMidiTrack* track, int32_t time)
{
    const CMidiControlEvent* event = FindControllerAt(track, time, kControllerPan, this);
    // Without a pan event the centre, 64, applies. Passing false also drops an earlier mark as set
    // by the user.
    StorePan(event ? event->GetCoarseValue() : 64, false);
}

void CMidiInstrument::ReadVolumeAt(const CMidiTrack* track, int32_t time)
{
    const CMidiControlEvent* event = FindControllerAt(track, time, kControllerVolume, this);
    // Without a volume event 100 applies, again not marked as set by the user.
    StoreVolume(event ? event->GetCoarseValue() : 100, false);
}

void CMidiInstrument::ReadProgramOverride(const CMidiTrack* track, int32_t time)
{
    const CMidiProgramChange* change =
        FindOnInstrumentAt<CMidiProgramChange>(track, time, this, [](const CMidiProgramChange&) { return true; });
    // No program change, or one that follows the instrument, clears the override, so
    // GetEffectiveProgram goes back to GetProgram.
    SetOverrideProgram(change && !change->FollowsInstrument() ? static_cast<uint8_t>(change->GetStoredProgram())
                                                              : kFollowProgram);
}

// Sets the controller at the time on the tracks that use this instrument and returns true if at
// least one of them was changed. For controllers 0 to 31 the value moves into the upper seven
// bits: volume 100 is stored as 12800. Other controllers store the value as given.
bool CMidiInstrument::SetControllerAsEdit(CEditTransaction* transaction, int32_t time, int controller, int value)
{
    CMidi* midi = GetMidi();
    if (!transaction || !m_list || !m_list->GetDocument() || !midi)
        return false;
    // Controllers 0-31 keep a fine part: the value is the coarse one.
    const int32_t stored = controller >= 0 && controller < 32 ? (value & 0x7F) << 7 : value;
    bool done = false;
    transaction->Begin(kInstrLabelChangeControllerValue);
    for (CMidiTrack* track = midi->GetNextTrack(nullptr); track; track = midi->GetNextTrack(track)) {
        if (track->GetUseCount(this) <= 0)
            continue;
        // An event already in force is changed where it stands, even if it lies before the time,
        // so the new value applies from that event on. A new event is inserted only when none is
        // found.
        if (CMidiControlEvent* event = FindControllerAt(track, time, controller, this)) {
            // The edit stands to the left of the or, so it still runs after an earlier track has
            // set done.
            done = event->SetControllerAndValueAsEdit(transaction, controller, stored) || done;
            continue;
        }
        // The new event needs a time relative to its system: time 1000 in a system starting at 960
        // gives 40. A track without a measure or system there is left out.
        CMidiMeasure* measure = track->GetMeasureAtTime(time, false);
        if (measure && measure->GetSystem())
            done = InsertMidiControlEventEdit(transaction, measure, this, time - measure->GetSystem()->GetStartTime(),
                                              controller, stored)
                   || done;
    }
    transaction->End();
    return done;
}

void CMidiInstrument::LoadChannelSlot()
{
    const IMidiPortAllocator* allocator = GetMidiPortAllocator();
    // A port outside the device list has no slot to read.
    if (!allocator || m_port < 0 || m_port >= allocator->GetOutputDeviceCount())
        return;
    const MidiChannelSlot slot = allocator->GetChannelSlot(m_port, m_channel);
    // Written straight to the fields because the values come from the allocator; the setters would
    // report them back to it and mark pan and volume as set by the user.
    m_overrideProgram = static_cast<uint8_t>(slot.program);
    m_pan = slot.pan;
    m_mainVolume = slot.mainVolume;
    // A value equal to the template's is stored as following, by the same rule as in
    // SetTransposition.
    m_transposition = m_staff && slot.transposition == m_staff->GetTemplateTransposition() ? kFollowTransposition
                                                                                          : slot.transposition;
}

// Packs the message from the low byte up: status with channel, controller, value, port. Controller
// 7 with value 100 on port 1 gives 0x016407 above the status byte. The masks cut larger numbers
// down, so they cannot spill into the next byte.
void CMidiInstrument::SendController(int controller, int value) const
{
    if (IMidiPlaybackEngine* engine = GetMidiPlaybackEngine())
        engine->SendShortMessage(static_cast<uint32_t>(kMidiController | (m_channel & 0x0F))
                                 | static_cast<uint32_t>(controller & 0x7F) << 8
                                 | static_cast<uint32_t>(value & 0x7F) << 16
                                 | static_cast<uint32_t>(m_port & 0xFF) << 24);
}

void CMidiInstrument::SendSetup() const
{
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (!engine)
        return;
    // The reset goes first so that it cannot undo the pan and volume sent below.
    SendController(kControllerResetAll, 0);
    // A program change has one data byte, so the third byte stays 0.
    engine->SendShortMessage(static_cast<uint32_t>(kMidiProgramChange | (m_channel & 0x0F))
                             | static_cast<uint32_t>(GetEffectiveProgram() & 0x7F) << 8
                             | static_cast<uint32_t>(m_port & 0xFF) << 24);
    engine->SendEngineMessage(kEngineMessageTransposition, m_port, m_channel, GetTransposition());
    SendController(kControllerPan, m_pan);
    SendController(kControllerVolume, m_mainVolume);
    SendPortFlags();
}

void CMidiInstrument::SendAllNotesOff() const
{
    SendController(kControllerAllNotesOff, 0);
}

void CMidiInstrument::SendPedalOff() const
{
    SendController(kControllerSustain, 0);
}

void CMidiInstrument::SendPortFlags() const
{
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (!engine)
        return;
    // The bits are independent: a pan set by the user together with an own channel assignment
    // gives 0x84.
    int flags = (m_panSet ? 4 : 0) | (m_volumeSet ? 2 : 0) | (HasOwnChannelAssignment() ? 0x80 : 0);
    engine->SendEngineMessage(kEngineMessagePortFlags, m_port, m_channel, flags);
}

uint32_t CMidiInstrument::GetColour() const
{
    // A staff instrument takes its colour from the settings: mode 1 by voice, for voices 0 to 3,
    // mode 2 by the template entry. If neither gives a colour the result is 0, not the channel
    // colour, which is kept for instruments without a complete staff link.
    if (m_staff && m_staff->GetPart() && m_staff->GetScore()) {
        const CScoreDocModel* document = m_list ? m_list->GetDocument() : nullptr;
        const IPropertiesOwner* settings = document ? document->GetApplicationSettings() : nullptr;
        if (settings && settings->GetSettingDword(kSettingNoteColourMode) == 1 && m_staffVoice >= 0
            && m_staffVoice < 4)
            return settings->GetSettingDword(kSettingVoiceColour + static_cast<uint32_t>(m_staffVoice));
        // Mode 2: the colour of the staff's instrument in the score's table.
        if (settings && settings->GetSettingDword(kSettingNoteColourMode) == 2)
            if (const InstrumentTableEntry* entry = m_staff->FindTemplateEntry())
                return static_cast<uint32_t>(entry->colour);
        return 0;
    }
    const IMidiPortAllocator* allocator = GetMidiPortAllocator();
    return allocator ? allocator->GetChannelColour(m_channel) : 0;
}

bool CMidiInstrument::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction)
        return false;
    transaction->Begin(kLabelDeleteInstrument);
    // The operation may take this object out of its list, so no member is touched after Record.
    const bool done = transaction->Record(std::make_unique<COpMidiInstrumentDel>(*this));
    transaction->End();
    return done;
}

bool CMidiInstrument::SetProgramAsEdit(CEditTransaction* transaction, int program)
{
    // Compares the resolved program, so choosing the program the staff template already gives
    // changes nothing and the instrument goes on following.
    if (GetProgram() == program)
        return false;
    if (!transaction) {
        // Without a transaction the value is written directly and there is nothing to undo.
        SetProgram(static_cast<uint8_t>(program));
        return true;
    }
    transaction->Begin(kInstrLabelChangeInstrument);
    // The staff call gives no result that is used here, so that branch reports success.
    bool done = true;
    if (m_staff)
        m_staff->SetVoiceInstrumentUndoable(transaction, m_staffVoice, program);
    else
        done = transaction->Record(std::make_unique<COpMidiInstrumentChg>(*this, program));
    transaction->End();
    return done;
}

int32_t CMidiInstrument::GetTransposition() const
{
    if (m_transposition != kFollowTransposition)
        return m_transposition;
    return m_staff ? m_staff->GetTemplateTransposition() : 0;
}

void CMidiInstrument::SetChannel(uint8_t channel)
{
    // Only a real change sets the mark; setting the same channel again causes no new allocation.
    if (channel != m_channel)
        m_changed = true;
    m_channel = channel;
}

void CMidiInstrument::SetPort(int32_t port)
{
    if (port != m_port)
        m_changed = true;
    m_port = port;
}

void CMidiInstrument::SetTransposition(int32_t semitones)
{
    // A value equal to the template's is stored as following, so a later change of the template's
    // transposition carries over. With a template of -2, setting -2 stores the marker and setting
    // 0 stores 0.
    if (m_staff && semitones == m_staff->GetTemplateTransposition())
        semitones = kFollowTransposition;
    m_transposition = semitones;
    TellAllocator(IMidiPortAllocator::kTransposition, semitones);
}

void CMidiInstrument::SetPan(int32_t value)
{
    StorePan(value, true);
}

void CMidiInstrument::SetMainVolume(int32_t value)
{
    StoreVolume(value, true);
}

// Null counts as the same channel, so callers for whom a missing instrument means something else
// must test for it first.
bool CMidiInstrument::HasSameChannel(const CMidiInstrument* other) const
{
    return !other || (other->m_channel == m_channel && other->m_port == m_port);
}

bool CMidiInstrument::HasOwnChannelAssignment() const
{
    // A list reference decides by comparing port and channel; the stored flag counts only while
    // there is no reference.
    const CMidiInstrument* reference = m_list ? m_list->GetReference() : nullptr;
    if (!reference)
        return m_ownChannelAssignment;
    return !HasSameChannel(reference);
}

// Not the plain opposite of HasOwnChannelAssignment: without a reference this is false whatever
// the flag says.
bool CMidiInstrument::UsesListChannelAssignment() const
{
    const CMidiInstrument* reference = m_list ? m_list->GetReference() : nullptr;
    return reference && HasSameChannel(reference);
}

void CMidiInstrument::SetAsListReference(bool value)
{
    if (!m_list)
        return;
    // Switching off clears the reference also when it is another instrument on the same port and
    // channel.
    if (value)
        m_list->SetCurrent(this);
    else if (m_list->GetReference() && m_list->GetReference()->HasSameChannel(this))
        m_list->SetCurrent(nullptr);
}

void CMidiInstrument::SetOwnChannelAssignment(bool value)
{
    m_ownChannelAssignment = value;
    if (!m_list)
        return;
    // The assignment belongs to the port and channel, so the other instruments of the list that
    // share both get the same flag.
    for (int i = 0; i < m_list->GetCount(); ++i) {
        CMidiInstrument* other = m_list->GetAt(i);
        if (other != this && other->HasSameChannel(this))
            other->m_ownChannelAssignment = value;
    }
}

// ------------------------------------------------------------ list

CMidiInstrumentList::CMidiInstrumentList(int32_t* idCounter)
    : m_idCounter(idCounter ? idCounter : &m_ownCounter)
{
}

CMidiInstrumentList::~CMidiInstrumentList()
{
    // The plain pointers are cleared first, so they do not dangle while the instruments are being
    // destroyed.
    m_reference = nullptr;
    m_percussion = nullptr;
    m_instruments.clear();
}

int32_t CMidiInstrumentList::NextId()
{
    // The counter holds the last number given out: at 41 the next id is 42. It may belong to the
    // caller, and must then outlive the list.
    return ++*m_idCounter;
}

CMidiInstrument* CMidiInstrumentList::CreateInstrument()
{
    m_instruments.push_back(std::make_unique<CMidiInstrument>(NextId(), this));
    return m_instruments.back().get();
}

CMidiInstrument* CMidiInstrumentList::AddInstrument(std::unique_ptr<CMidiInstrument> instrument)
{
    // An instrument already in the list is owned there, so this second unique_ptr has to let go of
    // it or it would be deleted twice. Null comes back as null.
    if (!instrument || Contains(instrument.get()))
        return instrument.release();
    instrument->SetList(this);
    // An id of -1 means none was given yet; another id is kept, so FindById can still find the
    // instrument under it.
    if (instrument->GetId() == -1)
        instrument->SetId(NextId());
    m_instruments.push_back(std::move(instrument));
    return m_instruments.back().get();
}

void CMidiInstrumentList::RemoveInstrument(CMidiInstrument* instrument)
{
    const auto it = std::find_if(m_instruments.begin(), m_instruments.end(),
                                 [instrument](const auto& owned) { return owned.get() == instrument; });
    if (it == m_instruments.end())
        return;
    // Both shortcuts must be cleared before the erase, which destroys the instrument; the caller's
    // pointer is invalid after it.
    if (m_reference == instrument)
        m_reference = nullptr;
    if (m_percussion == instrument)
        m_percussion = nullptr;
    m_instruments.erase(it);
}

bool CMidiInstrumentList::Contains(const CMidiInstrument* instrument) const
{
    return std::any_of(m_instruments.begin(), m_instruments.end(),
                       [instrument](const auto& owned) { return owned.get() == instrument; });
}

CMidiInstrument* CMidiInstrumentList::FindById(int32_t id) const
{
    for (const auto& instrument : m_instruments)
        if (instrument->GetId() == id)
            return instrument.get();
    return nullptr;
}

CMidiInstrument* CMidiInstrumentList::GetPercussionInstrument()
{
    // Made on first request and then kept; it is an ordinary member of the list, but
    // DeleteUnusedAsEdit spares it.
    if (!m_percussion) {
        m_percussion = CreateInstrument();
        m_percussion->SetName(LoadResString(kPercussionName));
        m_percussion->SetDrumFlag(true);
        m_percussion->SetProgram(0);
        m_percussion->SetTransposition(0);
        if (const CScore* score = GetMidi() ? GetMidi()->GetScore() : nullptr) {
            // Levels from a file may be anything; controllers carry 0 to 127.
            m_percussion->SetPan(std::clamp(score->GetPercussionPan(), 0, 127));
            m_percussion->SetMainVolume(std::clamp(score->GetPercussionVolume(), 0, 127));
        }
    }
    return m_percussion;
}

void CMidiInstrumentList::SetCurrent(CMidiInstrument* instrument)
{
    // Null clears the reference. An instrument of another list is ignored, since this list could
    // not clear the pointer when that one is deleted.
    if (!instrument || Contains(instrument))
        m_reference = instrument;
}

void CMidiInstrumentList::MarkAllChanged()
{
    for (const auto& instrument : m_instruments)
        instrument->SetChanged(true);
}

CMidiInstrument* CMidiInstrumentList::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_instruments[static_cast<std::size_t>(index)].get();
}

CMidi* CMidiInstrumentList::GetMidi() const
{
    // A document's MIDI takes precedence; m_midi serves a list without a document.
    if (m_document)
        return m_document->GetMidi();
    return m_midi;
}

CMidiInstrument* CMidiInstrumentList::FindByChannel(int channel)
{
    // The refresh may give out new channels and reorder the list, so it has to run before the
    // search. The port is not compared, and the first match wins.
    RefreshChannelAllocation();
    for (const auto& instrument : m_instruments)
        if (instrument->GetChannel() == channel)
            return instrument.get();
    return nullptr;
}

CMidiInstrument* CMidiInstrumentList::GetInstrumentForVoice(CEditTransaction* transaction, const CMidiTrack* track,
                                                            int voiceOrChannel, int program, bool drum)
{
    // On a staff track the number is a voice, limited to 0 to 3; otherwise it is a channel,
    // limited to 0 to 15. So 5 means voice 3 on a staff track and channel 5 elsewhere. Program and
    // drum matter only if a new instrument has to be made.
    if (CStaff* staff = track ? track->GetStaff() : nullptr)
        return staff->GetVoiceRecord(std::clamp(voiceOrChannel, 0, 3), m_document);
    const int channel = std::clamp(voiceOrChannel, 0, 15);
    if (CMidiInstrument* found = FindByChannel(channel))
        return found;
    const IMidiPortAllocator* allocator = GetMidiPortAllocator();
    // A negative first device becomes port 0.
    const int port = allocator ? std::max(allocator->GetFirstOutputDevice(), 0) : 0;
    CMidiInstrument* created = InsertMidiInstrumentEdit(transaction, GetMidi(), program, port, channel, drum, true);
    if (created)
        created->SetTransposition(0);
    return created;
}

bool CMidiInstrumentList::RefreshChannelAllocation()
{
    if (!m_document)
        return true;
    IMidiPortAllocator* allocator = GetMidiPortAllocator();
    // Leaves before the marks are cleared, so a later call still sees the pending changes.
    if (allocator)
        for (const auto& instrument : m_instruments)
            if (!allocator->IsPlaced(*instrument))
                return false;
    bool changed = false;
    // Runs through the whole list even after a change is found, because the marks of the rest must
    // be cleared too.
    for (const auto& instrument : m_instruments) {
        changed = changed || instrument->IsChanged();
        instrument->SetChanged(false);
    }
    if (!changed)
        return true;
    // Sorting moves the owning pointers, not the instruments: pointers to them stay valid, but
    // indexes used with GetAt may now name others. Equal instruments keep their order.
    std::stable_sort(m_instruments.begin(), m_instruments.end(), [](const auto& x, const auto& y) {
        return MidiInstrumentOrderLess(x.get(), y.get());
    });
    CMidi* midi = GetMidi();
    if (!allocator || !midi)
        return true;
    return allocator->ReallocateChannels(*midi);
}

void CMidiInstrumentList::SendSetupOfUsed() const
{
    for (const auto& instrument : m_instruments)
        if (instrument->GetEventUseCount() != 0)
            instrument->SendSetup();
}

// Unlike SendSetupOfUsed, this also reaches instruments without events.
void CMidiInstrumentList::SendPedalOff() const
{
    for (const auto& instrument : m_instruments)
        instrument->SendPedalOff();
}

void CMidiInstrumentList::ReadStateAt(int32_t time)
{
    CMidi* midi = GetMidi();
    // Maps an instrument to one track that uses it. With several, the last in track order stays:
    // used on the first and third, it is read from the third.
    std::unordered_map<const CMidiInstrument*, const CMidiTrack*> users;
    for (const CMidiTrack* track = midi ? midi->GetNextTrack(nullptr) : nullptr; track;
         track = midi->GetNextTrack(track))
        for (const auto& [instrument, count] : track->GetUseMap())
            if (count > 0)
                users[instrument] = track;
    for (const auto& instrument : m_instruments) {
        if (instrument->GetEventUseCount() == 0)
            continue;
        const auto it = users.find(instrument.get());
        // An instrument found on no track is read with null, which gives pan 64, volume 100 and no
        // override.
        const CMidiTrack* track = it == users.end() ? nullptr : it->second;
        instrument->ReadPanAt(track, time);
        instrument->ReadVolumeAt(track, time);
        instrument->ReadProgramOverride(track, time);
    }
}

void CMidiInstrumentList::DeleteUnusedAsEdit(CEditTransaction* transaction)
{
    if (!transaction)
        return;
    transaction->Begin(0);
    // A staff voice's record is the staff's own: deleting it would lose the voice's
    // settings (a new record is made on first use) and undo could not link it back.
    std::vector<CMidiInstrument*> unused;
    for (const auto& instrument : m_instruments)
        if (instrument->GetEventUseCount() == 0 && instrument.get() != m_percussion && !instrument->GetStaffLink())
            unused.push_back(instrument.get());
    // Recorded in a second pass, since deleting during the first could change m_instruments while
    // it is being walked.
    for (CMidiInstrument* instrument : unused)
        transaction->Record(std::make_unique<COpMidiInstrumentDel>(*instrument));
    transaction->End();
}

// Puts staff instruments before the others, ordered by part, staff and voice; the others go by
// port, then channel. Equal instruments compare as not less in both directions, which the sort
// requires.
bool MidiInstrumentOrderLess(const CMidiInstrument* x, const CMidiInstrument* y)
{
    int xVoice = -1;
    int yVoice = -1;
    const CStaff* xs = x->GetStaffLink(&xVoice);
    const CStaff* ys = y->GetStaffLink(&yVoice);
    if (xs && !ys)
        return true;
    if (!xs && ys)
        return false;
    if (xs && ys) {
        if (xs == ys)
            return xVoice < yVoice;
        const CPart* xp = xs->GetPart();
        const CPart* yp = ys->GetPart();
        if (xp == yp)
            return xs->GetIndex() < ys->GetIndex();
        // A staff without a part counts as -1 and so comes before parts numbered from 0.
        const int xi = xp ? xp->GetPartIndex() : -1;
        const int yi = yp ? yp->GetPartIndex() : -1;
        return xi < yi;
    }
    if (x->GetPort() != y->GetPort())
        return x->GetPort() < y->GetPort();
    return static_cast<unsigned>(x->GetChannel()) < static_cast<unsigned>(y->GetChannel());
}

CMidiInstrument* InsertMidiInstrumentEdit(CEditTransaction* transaction, CMidi* midi, int program, int port,
                                          int channel, bool drum, bool native)
{
    CMidiInstrumentList* list = midi ? midi->GetInstrumentList() : nullptr;
    if (!list)
        return nullptr;
    // The id is drawn beforehand because the operation is handed over below, and the id is then
    // the way to find what it made.
    const int32_t id = transaction ? transaction->NewObjectId() : midi->NewObjectId();
    auto operation = std::make_unique<COpMidiInstrumentIns>(midi, id, program, port, channel, drum, native);
    // When the transaction does not record, the operation is run at once and discarded.
    if (CEditTransaction::Records(transaction)) {
        transaction->Begin(kLabelInsertInstrument);
        transaction->Record(std::move(operation));
        transaction->End();
    } else {
        operation->Execute();
    }
    // Gives null if the operation put no instrument with this id into the list.
    return list->FindById(id);
}
