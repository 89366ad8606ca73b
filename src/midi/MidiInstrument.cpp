#include "midi/MidiInstrument.h"

#include <algorithm>

#include "platform/StringTable.h"
#include "score/Staff.h"

namespace {
constexpr uint32_t kPercussionName = 63037;
}

CMidiInstrument::CMidiInstrument(int32_t id, CMidiInstrumentList* list) : CMidiObject(id), m_list(list) {}

CMidiInstrument::~CMidiInstrument()
{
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
    m_staff = staff;
    m_staffVoice = voice;
    if (staff)
        staff->SetVoiceRecord(this, voice);
}

void CMidiInstrument::ClearStaffLink()
{
    m_staff = nullptr;
    m_staffVoice = -1;
}

int CMidiInstrument::GetProgram() const
{
    if (m_program != kFollowProgram)
        return m_program;
    return m_staff ? m_staff->GetTemplateProgram() : 0;
}

int32_t CMidiInstrument::GetTransposition() const
{
    if (m_transposition != kFollowTransposition)
        return m_transposition;
    return m_staff ? m_staff->GetTemplateTransposition() : 0;
}

void CMidiInstrument::SetChannel(uint8_t channel)
{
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
    if (m_staff && semitones == m_staff->GetTemplateTransposition())
        semitones = kFollowTransposition;
    m_transposition = semitones;
}

void CMidiInstrument::SetPan(int32_t value)
{
    m_pan = value;
    m_panSet = true;
}

void CMidiInstrument::SetMainVolume(int32_t value)
{
    m_mainVolume = value;
    m_volumeSet = true;
}

bool CMidiInstrument::HasSameChannel(const CMidiInstrument* other) const
{
    return !other || (other->m_channel == m_channel && other->m_port == m_port);
}

bool CMidiInstrument::HasOwnChannelAssignment() const
{
    const CMidiInstrument* reference = m_list ? m_list->GetReference() : nullptr;
    if (!reference)
        return m_ownChannelAssignment;
    return !HasSameChannel(reference);
}

bool CMidiInstrument::UsesListChannelAssignment() const
{
    const CMidiInstrument* reference = m_list ? m_list->GetReference() : nullptr;
    return reference && HasSameChannel(reference);
}

void CMidiInstrument::SetAsListReference(bool value)
{
    if (!m_list)
        return;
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
    m_reference = nullptr;
    m_percussion = nullptr;
    m_instruments.clear();
}

int32_t CMidiInstrumentList::NextId()
{
    return ++*m_idCounter;
}

CMidiInstrument* CMidiInstrumentList::CreateInstrument()
{
    m_instruments.push_back(std::make_unique<CMidiInstrument>(NextId(), this));
    return m_instruments.back().get();
}

CMidiInstrument* CMidiInstrumentList::AddInstrument(std::unique_ptr<CMidiInstrument> instrument)
{
    if (!instrument || Contains(instrument.get()))
        return instrument.release();
    instrument->SetList(this);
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
    if (!m_percussion) {
        m_percussion = CreateInstrument();
        m_percussion->SetName(LoadResString(kPercussionName));
        m_percussion->SetDrumFlag(true);
        m_percussion->SetProgram(0);
        m_percussion->SetTransposition(0);
    }
    return m_percussion;
}

void CMidiInstrumentList::SetCurrent(CMidiInstrument* instrument)
{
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
