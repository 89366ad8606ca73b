/*
 * Keeps the list of MIDI devices with their selection masks, and hands out ports and channels to
 * the instruments of documents. An output's port number is its device id plus one, and serves both
 * as its index in the output list and as its bit in the mask. Each output has sixteen channel
 * slots holding program, volume, pan and transposition; a multimap records which instruments sit
 * on which channel, and a second map counts their uses. Acquiring, releasing and moving
 * instruments keep the slots and both maps in step, and AutoAssignChannels lays out a whole
 * document by ever coarser sharing as channels run short. Slot edits are written first, then
 * reloaded by the instruments on that channel, then announced to the console.
 */
#include "playback/MidiPortManager.h"

#include <algorithm>
#include <set>

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "playback/MidiConsoleLink.h"
#include "playback/MidiPlayback.h"
#include "playback/PlaybackSettings.h"
#include "score/Staff.h"
#include "settings/PropertiesOwner.h"

const char* const kMidiMapperName = "MIDI Mapper";
const char* const kSoftwareSynthName = "VST plugins";

namespace {

// Set by the constructor and cleared by the destructor, so Get can create a manager again after
// Destroy.
CMidiPortManager* g_manager = nullptr;
constexpr const char* kSection = "Midi Devs";

// Answers 0 when there is no timer library, so callers can send commands without checking for it.
int SendCommand(uint32_t word)
{
    CTimerLibrary* library = GetTimerLibrary();
    return library ? library->MidiMessage(word, 0) : 0;
}

// Cuts at newlines and drops empty pieces, so a trailing newline adds no name. For "A\nB\n" the
// pieces end at 1 and 3; the next start is 4, equal to the size, which yields an empty piece, and
// start 5 ends the loop.
std::vector<std::string> SplitNames(const std::string& value)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= value.size()) {
        const size_t end = std::min(value.find('\n', start), value.size());
        if (end > start)
            names.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The mask of the first device (in list order) of each stored name.
template <typename Devices>
uint32_t MaskOfNames(const Devices& devices, const std::string& value)
{
    uint32_t mask = 0;
    for (const std::string& name : SplitNames(value))
        for (const auto& device : devices)
            if (device.GetName() == name) {
                mask |= MidiDeviceMaskBit(device.id);
                break;
            }
    // With no stored name matching a listed device, the first device is selected instead. Only an
    // empty device list gives 0 by this route.
    if (mask == 0 && !devices.empty())
        mask = MidiDeviceMaskBit(devices.front().id);
    return mask;
}

// The mapper has no entry among the numbered devices, so its record is filled in by hand. It
// claims all sixteen channels through the mask 0xFFFF.
CMidiOutDevice MapperRecord()
{
    CMidiOutDevice mapper;
    mapper.id = kMidiMapperId;
    CopyDeviceName(kMidiMapperName, mapper.caps.name);
    mapper.caps.technology = 5;
    mapper.caps.voices = 16;
    mapper.caps.notes = 1;
    mapper.caps.channelMask = 0xFFFF;
    mapper.caps.support = 2;
    return mapper;
}

// Decides whether an instrument takes part in channel assignment at all.
bool IsUsed(const CMidiInstrument* instrument)
{
    return instrument->GetEventUseCount() > 0;
}

// Decides who gets a channel of its own when channels are short: used instruments without notes
// are put together on one.
bool IsSounding(const CMidiInstrument* instrument)
{
    return instrument->GetNoteUseCount() > 0;
}

// Copies the pointers into a vector first, so callers walk a fixed list while they reassign or
// release instruments. A document without an instrument list gives an empty one.
std::vector<CMidiInstrument*> InstrumentsOf(CMidi& document)
{
    std::vector<CMidiInstrument*> result;
    if (CMidiInstrumentList* list = document.GetInstrumentList())
        for (int i = 0; i < list->GetCount(); ++i)
            result.push_back(list->GetAt(i));
    return result;
}

} // namespace

uint32_t MidiDeviceMaskBit(int id)
{
    if (id == kMidiMapperId)
        return 1;
    // Id 30 gives 1 << 31, the top bit. The range check keeps larger ids from shifting by 32 or
    // more, which is undefined for a 32-bit value; the 0 they get matches no mask.
    return id >= 0 && id < kMaxMidiDevices ? 1u << (id + 1) : 0;
}

bool IsMidiDeviceInMask(int id, uint32_t mask)
{
    return (MidiDeviceMaskBit(id) & mask) != 0;
}

bool CMidiOutDevice::IsDrumChannel(int channel) const
{
    if (channel < 0 || channel > 15 || banks.empty())
        return false;
    // A bank number past the end falls back to the last bank map. With the default drumMask
    // 0x0200, shifting right by 9 leaves bit 0 set, so channel 9 is the drum channel.
    const size_t bank = std::min<size_t>(channelSlots[channel].bank, banks.size() - 1);
    return (banks[bank].drumMask >> channel) & 1;
}

// Sends left and right as separate words, with the port in bits 16-22 and the volume in the low 16
// bits, which is why both are clamped to 65535. The general volume follows the louder side: left
// 32768 and right 0 give 3276800 / 65535 = 50 percent.
void CMidiOutDevice::SendVolumes() const
{
    const auto port = static_cast<uint32_t>(GetPort()) & 0x7F;
    const auto left = static_cast<uint32_t>(std::clamp(leftVolume, 0, 65535));
    const auto right = static_cast<uint32_t>(std::clamp(rightVolume, 0, 65535));
    SendCommand(0x83000000u | port << 16 | left);
    SendCommand(0x84000000u | port << 16 | right);
    SendPortVolumePercent(GetPort(), std::max(left, right) * 100 / 65535);
}

void SendTranspositionCommand(int semitones)
{
    // The low twelve bits carry the semitones in two's complement, so -1 becomes 0xFFF and the
    // whole word 0x82FFFFFF. Without the mask, the sign bits of a negative value would overwrite
    // the command byte.
    SendCommand(0x82000000u | 0xFFFu << 12 | (static_cast<uint32_t>(semitones) & 0xFFF));
}

void SendPortVolumePercent(int port, uint32_t percent)
{
    SendCommand(0x85000000u | (static_cast<uint32_t>(port) & 0x7F) << 16 | (percent & 0xFFFF));
}

// The mapper comes first and device id n follows at index n + 1, so a record's index equals its
// port number. The manager indexes its outputs by port and relies on this order.
std::vector<CMidiOutDevice> EnumerateMidiOutDevices()
{
    std::vector<CMidiOutDevice> devices{MapperRecord()};
    CTimerLibrary* library = GetTimerLibrary();
    const unsigned count = library ? std::min<unsigned>(library->MidiOutGetNumDevs(), kMaxMidiDevices) : 0;
    for (unsigned id = 0; id < count; ++id) {
        CMidiOutDevice device;
        device.id = static_cast<int>(id);
        // A device that fails the query stays in the list with blank capabilities. Skipping it
        // would shift later records away from their port numbers.
        if (library->MidiOutGetDevCapsA(id, &device.caps, sizeof device.caps) != 0)
            device.caps = MidiOutCaps{};
        devices.push_back(device);
    }
    return devices;
}

std::vector<CMidiInDevice> EnumerateMidiInDevices()
{
    std::vector<CMidiInDevice> devices;
    CTimerLibrary* library = GetTimerLibrary();
    // The cap matches the 31 mask bits left beside the mapper's bit; a device beyond it could not
    // be selected.
    const unsigned count = library ? std::min<unsigned>(library->MidiInGetNumDevs(), kMaxMidiDevices) : 0;
    for (unsigned id = 0; id < count; ++id) {
        CMidiInDevice device;
        device.id = static_cast<int>(id);
        if (library->MidiInGetDevCapsA(id, &device.caps, sizeof device.caps) != 0)
            device.caps = MidiInCaps{};
        devices.push_back(device);
    }
    return devices;
}

uint32_t LoadMidiOutSelection()
{
    const std::vector<CMidiOutDevice> devices = EnumerateMidiOutDevices();
    std::string value = CProfile::App().GetProfileString(kSection, "OutDevNames", "");
    // With nothing stored, a device bearing the software synthesizer's name is preferred. If there
    // is none, the value stays empty and MaskOfNames picks the first record, the MIDI Mapper.
    if (value.empty() && !devices.empty())
        for (const CMidiOutDevice& device : devices)
            if (device.GetName() == kSoftwareSynthName) {
                value = std::string(kSoftwareSynthName) + "\n";
                break;
            }
    return MaskOfNames(devices, value);
}

uint32_t LoadMidiInSelection()
{
    const std::vector<CMidiInDevice> devices = EnumerateMidiInDevices();
    // With nothing stored, the first input device is selected, which is bit 1 for id 0. Without
    // input devices the mask is 0.
    return MaskOfNames(devices, CProfile::App().GetProfileString(kSection, "InpDevNames", ""));
}

uint32_t GetMidiChannelColor(int channel)
{
    // The second modulo brings negative channels into range: -1 % 16 is -1 in C++, plus 16 is 15,
    // so channel -1 uses the colour of channel 15.
    return PlaybackPrefDword(kSettingChannelColour + static_cast<uint32_t>(((channel % 16) + 16) % 16));
}

uint32_t GetMidiInputMask()
{
    return CMidiPortManager::Get()->GetInputMask();
}

bool StartEchoIfEnabled()
{
    if (!PlaybackSettingBool(kSettingEcho))
        return true;
    CTimerLibrary* library = GetTimerLibrary();
    const CMidiPortManager* ports = CMidiPortManager::Get();
    return library && library->StartEcho(ports->GetInputMask(), ports->GetOutputMask()) == 1;
}

// ------------------------------------------------------------------ the manager

CMidiPortManager* CMidiPortManager::Get()
{
    // The result of new is not kept here because the constructor stores itself in g_manager.
    if (!g_manager)
        new CMidiPortManager();
    return g_manager;
}

CMidiPortManager* CMidiPortManager::Peek()
{
    return g_manager;
}

void CMidiPortManager::Destroy()
{
    delete g_manager;
}

CMidiPortManager::CMidiPortManager()
{
    // Registered before anything else runs, so a call to Get made during construction finds this
    // object instead of creating another.
    g_manager = this;
    // Allocation changes reach the open console unless a caller installs its own notifier.
    m_notifyConsole = [](int code) { NotifyMidiConsole(nullptr, code, nullptr); };
    SetMidiPortAllocator(this);
    m_outputs = EnumerateMidiOutDevices();
    m_outputMask = LoadMidiOutSelection();
    m_inputs = EnumerateMidiInDevices();
    m_inputMask = LoadMidiInSelection();
    if (m_outputMask == 0)
        m_outputMask = 1;
    if (CTimerLibrary* library = GetTimerLibrary())
        library->EnableSound(m_outputMask);
}

CMidiPortManager::~CMidiPortManager()
{
    // An allocator installed by someone else in the meantime is left in place.
    if (GetMidiPortAllocator() == this)
        SetMidiPortAllocator(nullptr);
    g_manager = nullptr;
}

void CMidiPortManager::SetDevices(std::vector<CMidiOutDevice> outputs, uint32_t outputMask,
                                  std::vector<CMidiInDevice> inputs, uint32_t inputMask)
{
    m_outputs = std::move(outputs);
    m_outputMask = outputMask;
    m_inputs = std::move(inputs);
    m_inputMask = inputMask;
}

// The lowest set bit is also the port number, since both are the device id plus one: mask 6
// (binary 110) gives port 1. An empty mask gives -1, which callers must handle before using it as
// an index.
int CMidiPortManager::GetFirstOutputDevice() const
{
    for (int bit = 0; bit < 32; ++bit)
        if (m_outputMask & (1u << bit))
            return bit;
    return -1;
}

// An unknown port or channel gives a default-constructed result. The drum flag is not stored in
// the slot but worked out from the port's current bank maps.
MidiChannelSlot CMidiPortManager::GetChannelSlot(int port, int channel) const
{
    MidiChannelSlot result;
    const CMidiChannelSlot* slot = GetSlot(port, channel);
    if (!slot)
        return result;
    result.program = slot->program;
    result.mainVolume = slot->volume;
    result.pan = slot->pan;
    result.transposition = slot->transposition;
    result.drum = m_outputs[static_cast<size_t>(port)].IsDrumChannel(channel);
    return result;
}

// The range check for slot access: null means the port is not in the list or the channel is
// outside 0-15. It does not ask whether the port is selected.
const CMidiChannelSlot* CMidiPortManager::GetSlot(int port, int channel) const
{
    if (port < 0 || static_cast<size_t>(port) >= m_outputs.size() || channel < 0 || channel > 15)
        return nullptr;
    return &m_outputs[static_cast<size_t>(port)].channelSlots[channel];
}

void CMidiPortManager::TakeBankMaps(const std::vector<CMidiOutDevice>& records)
{
    for (const CMidiOutDevice& record : records)
        for (CMidiOutDevice& own : m_outputs)
            if (own.GetPort() == record.GetPort())
                own.banks = record.banks.empty() ? std::vector<CMidiBankMap>(1) : record.banks;
}

// Only the bank maps return from the copy, so changes the dialog makes to other fields, such as
// channel slots, are dropped. A missing runner counts as cancel.
bool CMidiPortManager::EditInstrumentSettings(const InstrumentSettingsRunner& runDialog)
{
    std::vector<CMidiOutDevice> copy = m_outputs;
    if (!runDialog || !runDialog(copy))
        return false;
    TakeBankMaps(copy);
    return true;
}

std::vector<PortComboItem> ListPortComboItems(const std::vector<CMidiOutDevice>& outputs, uint32_t mask,
                                              int labelKind, bool withAll)
{
    constexpr uint32_t kAllDevices = 24658;
    std::vector<PortComboItem> items;
    // Counts the selected outputs first, because the entry for all devices is added only when
    // there are at least two to choose from.
    const auto active = std::count_if(outputs.begin(), outputs.end(),
                                      [mask](const CMidiOutDevice& device) { return device.IsSelected(mask); });
    if (withAll && active > 1)
        items.push_back({LoadResString(kAllDevices), -1});
    for (const CMidiOutDevice& device : outputs) {
        if (!device.IsSelected(mask))
            continue;
        const int port = device.GetPort();
        std::string label = labelKind == 0   ? std::to_string(port)
                            : labelKind == 1 ? std::string(1, static_cast<char>('A' + port))
                                             : device.GetName();
        items.push_back({std::move(label), port});
    }
    return items;
}

void CMidiPortManager::SendDeviceVolumes() const
{
    for (const CMidiOutDevice& device : m_outputs)
        if (device.IsSelected(m_outputMask))
            device.SendVolumes();
}

// Works on a copy, so cancelling leaves the manager untouched. After OK the setting and device
// lists are taken over first, then echo is stopped, the masks are replaced, and echo is started
// again with the new ones.
bool CMidiPortManager::EditDevices(const MidiDeviceDialogRunner& runDialog)
{
    MidiDeviceChoice choice;
    choice.outputs = m_outputs;
    choice.inputs = m_inputs;
    choice.outputMask = m_outputMask;
    choice.inputMask = m_inputMask;
    choice.modWheelVelocity = PlaybackSettingBool(kSettingModWheelVelocity);
    if (!runDialog || !runDialog(choice))
        return false;
    if (IPropertiesOwner* settings = GetPlaybackSettings())
        settings->SetSettingBool(kSettingModWheelVelocity, choice.modWheelVelocity);
    // Runs after the setting is stored, so a callback that reads it sees the new choice.
    if (m_recomputeScores)
        m_recomputeScores();
    // Slots and banks of the devices that stay are kept.
    std::vector<CMidiOutDevice> outputs = choice.outputs;
    // Id and name must both match, as an id is just a position in the enumeration and may come to
    // stand for another device. Matching devices keep the manager's own slots, so the programs and
    // volumes of allocated instruments outlast the dialog.
    for (CMidiOutDevice& device : outputs)
        for (const CMidiOutDevice& own : m_outputs)
            if (own.id == device.id && own.GetName() == device.GetName())
                std::copy(std::begin(own.channelSlots), std::end(own.channelSlots), std::begin(device.channelSlots));
    m_outputs = std::move(outputs);
    m_inputs = choice.inputs;
    // Echo runs on the masks it was started with, so it is stopped before they change.
    CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(true);
    if (!playback || !playback->StopEchoChecked())
        return false;
    TakeBankMaps(choice.outputs);
    m_outputMask = choice.outputMask;
    if (CTimerLibrary* library = GetTimerLibrary())
        library->EnableSound(m_outputMask);
    m_inputMask = choice.inputMask;
    // StartEchoIfEnabled reads both masks back through Get, so they must be stored by now.
    return StartEchoIfEnabled();
}

// ------------------------------------------------------------------ channel searches

bool CMidiPortManager::IsSelectedPort(int port) const
{
    return port >= 0 && static_cast<size_t>(port) < m_outputs.size() &&
           m_outputs[static_cast<size_t>(port)].IsSelected(m_outputMask);
}

// Searches the selected outputs in port order, then by channel. A failed search sets both results
// to 0 rather than leaving them as they were.
bool CMidiPortManager::FindFirstChannelOfKind(int& port, int& channel, bool drum) const
{
    for (size_t p = 0; p < m_outputs.size(); ++p) {
        if (!m_outputs[p].IsSelected(m_outputMask))
            continue;
        for (int c = 0; c < 16; ++c)
            if (m_outputs[p].IsDrumChannel(c) == drum) {
                port = static_cast<int>(p);
                channel = c;
                return true;
            }
    }
    port = channel = 0;
    return false;
}

// Free means that the slot's program is 255. A failed search leaves port 0, channel 0, which
// AcquireInstrument goes on to use.
bool CMidiPortManager::FindFreeChannel(int& port, int& channel, bool drum) const
{
    for (size_t p = 0; p < m_outputs.size(); ++p) {
        if (!m_outputs[p].IsSelected(m_outputMask))
            continue;
        for (int c = 0; c < 16; ++c)
            if (m_outputs[p].IsDrumChannel(c) == drum && m_outputs[p].channelSlots[c].program == 255) {
                port = static_cast<int>(p);
                channel = c;
                return true;
            }
    }
    port = channel = 0;
    return false;
}

// Continues strictly after the given place: from port 1, channel 15, the starting port has nothing
// left and the search goes on at channel 0 of port 2. A failed search resets both values to 0, so
// the previous position is lost.
bool CMidiPortManager::NextChannelOfKind(int& port, int& channel, bool drum) const
{
    for (size_t p = static_cast<size_t>(std::max(port, 0)); p < m_outputs.size(); ++p) {
        if (!m_outputs[p].IsSelected(m_outputMask))
            continue;
        for (int c = static_cast<int>(p) == port ? channel + 1 : 0; c < 16; ++c)
            if (m_outputs[p].IsDrumChannel(c) == drum) {
                port = static_cast<int>(p);
                channel = c;
                return true;
            }
    }
    port = channel = 0;
    return false;
}

// Unused here means absent from the given locked map; slots and current allocations are not looked
// at.
bool CMidiPortManager::FindNextUnusedChannel(int& port, int& channel, bool drum, const ChannelMap& locked) const
{
    while (NextChannelOfKind(port, channel, drum))
        if (locked.count({port, channel}) == 0)
            return true;
    return false;
}

// The first channel needs its own check because FindNextUnusedChannel starts after the place it is
// given.
bool CMidiPortManager::FindFirstUnusedChannel(int& port, int& channel, bool drum, const ChannelMap& locked) const
{
    if (!FindFirstChannelOfKind(port, channel, drum))
        return false;
    if (locked.count({port, channel}) == 0)
        return true;
    return FindNextUnusedChannel(port, channel, drum, locked);
}

bool CMidiPortManager::FindFirstDrumChannel(int& port, int& channel) const
{
    return FindFirstChannelOfKind(port, channel, true);
}

// Counts the channels of selected outputs only. One selected device with the default bank map
// gives 15 non-drum channels and 1 drum channel.
void CMidiPortManager::CountChannels(int& nonDrum, int& drum) const
{
    nonDrum = drum = 0;
    for (const CMidiOutDevice& device : m_outputs)
        if (device.IsSelected(m_outputMask))
            for (int c = 0; c < 16; ++c)
                ++(device.IsDrumChannel(c) ? drum : nonDrum);
}

// ------------------------------------------------------------------ allocation

CMidiOutDevice* CMidiPortManager::FindOutputByPort(int port)
{
    for (CMidiOutDevice& device : m_outputs)
        if (device.GetPort() == port)
            return &device;
    return nullptr;
}

int CMidiPortManager::GetUseCount(const CMidiInstrument* instrument) const
{
    const auto found = m_useCounts.find(instrument);
    return found == m_useCounts.end() ? 0 : found->second;
}

void CMidiPortManager::Notify(int code) const
{
    if (m_notifyConsole)
        m_notifyConsole(code);
}

// Leaves the use counts to the caller. The instrument must still be alive, since its port and
// channel are read for the lookup.
void CMidiPortManager::Unmap(const CMidiInstrument* instrument)
{
    // Looked up under its place of now; an instrument moved behind the allocator's back is found anyway.
    ChannelKey key{instrument->GetPort(), instrument->GetChannel()};
    auto range = m_channelMap.equal_range(key);
    auto found = std::find_if(range.first, range.second, [&](const auto& entry) { return entry.second == instrument; });
    if (found == range.second) {
        found = std::find_if(m_channelMap.begin(), m_channelMap.end(),
                             [&](const auto& entry) { return entry.second == instrument; });
        if (found == m_channelMap.end())
            return;
        // The slot to free is the one the instrument was mapped under, not the place it reports
        // now.
        key = found->first;
    }
    m_channelMap.erase(found);
    // Several instruments may share a channel, so the slot is marked free only when the last of
    // them has left.
    if (m_channelMap.count(key) == 0)
        if (CMidiChannelSlot* slot = MutableSlot(key.first, key.second))
            slot->program = 255;
}

CMidiChannelSlot* CMidiPortManager::MutableSlot(int port, int channel)
{
    return const_cast<CMidiChannelSlot*>(GetSlot(port, channel));
}

// Puts the instrument on the channel, loads the slot from its values and starts its use count at
// 1, whatever the count was before; Place restores the old count afterwards. A null instrument
// marks the slot free without touching the maps.
bool CMidiPortManager::AssignChannel(int port, int channel, CMidiInstrument* instrument)
{
    if (!instrument) {
        if (CMidiChannelSlot* slot = MutableSlot(port, channel))
            slot->program = 255;
        return true;
    }
    // The free-channel search runs only when the requested slot does not exist, and writes its
    // find straight into port and channel.
    if (!GetSlot(port, channel) && !FindFreeChannel(port, channel, instrument->IsDrum())) {
        // A port outside the list or no channel: placed as an acquisition places it.
        port = 0;
        channel = 0;
    }
    // Done before the port and channel change, so the old entry is found under the old place and
    // its slot is released.
    if (IsAllocated(instrument))
        Unmap(instrument);
    if (instrument->GetPort() != port)
        instrument->SetPort(port);
    if (instrument->GetChannel() != channel)
        instrument->SetChannel(static_cast<uint8_t>(channel));
    if (CMidiChannelSlot* slot = MutableSlot(port, channel)) {
        // Clamping to 127 keeps an occupied slot from holding 255, which would make
        // FindFreeChannel take it for free.
        slot->program = static_cast<uint8_t>(std::clamp(instrument->GetProgram(), 0, 127));
        slot->transposition = static_cast<int8_t>(std::clamp(instrument->GetTransposition(), -127, 127));
        slot->pan = instrument->GetPan();
        slot->volume = instrument->GetMainVolume();
    }
    // Comes after the port, channel and slot are set, so the setup is sent for the new place.
    instrument->SendSetup();
    m_useCounts[instrument] = 1;
    m_channelMap.emplace(ChannelKey{port, channel}, instrument);
    return true;
}

// Counts uses: a second acquisition only raises the count and leaves the place alone. A locked
// instrument asks for its own port and channel even if others are there; the rest get the first
// free channel of their kind.
bool CMidiPortManager::AcquireInstrument(CMidiInstrument* instrument)
{
    if (!instrument)
        return false;
    if (IsAllocated(instrument)) {
        ++m_useCounts[instrument];
        return true;
    }
    if (instrument->IsChannelLocked())
        return AssignChannel(instrument->GetPort(), instrument->GetChannel(), instrument);
    int port = 0;
    int channel = 0;
    // When nothing is free, port and channel are 0 and the instrument shares that channel.
    FindFreeChannel(port, channel, instrument->IsDrum());
    return AssignChannel(port, channel, instrument);
}

// After two acquisitions the first release lowers the count from 2 to 1 and returns; the second
// reaches 0, drops the entry and leaves the channel. An instrument that is not allocated is
// ignored.
void CMidiPortManager::ReleaseInstrument(CMidiInstrument* instrument)
{
    auto found = m_useCounts.find(instrument);
    if (found == m_useCounts.end())
        return;
    if (--found->second > 0)
        return;
    m_useCounts.erase(found);
    Unmap(instrument);
}

// Drops the instrument whatever its use count. It must be called while the object still exists,
// because Unmap reads its port and channel.
void CMidiPortManager::ForgetInstrument(const CMidiInstrument* instrument)
{
    if (m_useCounts.erase(instrument) != 0)
        Unmap(instrument);
}

// Instruments already allocated do not gain a use here. The list receives just those newly
// allocated, so a caller can later release exactly these.
bool CMidiPortManager::AllocateDocument(CMidi& document, std::vector<CMidiInstrument*>* allocated)
{
    const bool result = document.RefreshChannelAllocation();
    for (CMidiInstrument* instrument : InstrumentsOf(document))
        if (IsUsed(instrument) && !IsAllocated(instrument)) {
            AssignChannel(instrument->GetPort(), instrument->GetChannel(), instrument);
            if (allocated)
                allocated->push_back(instrument);
        }
    return result;
}

// Takes one use from each allocated instrument of the document; those acquired more than once stay
// on their channels.
void CMidiPortManager::ReleaseDocument(CMidi& document)
{
    for (CMidiInstrument* instrument : InstrumentsOf(document))
        ReleaseInstrument(instrument);
}

void CMidiPortManager::Place(CMidiInstrument* instrument, int port, int channel)
{
    if (instrument->GetPort() == port && instrument->GetChannel() == channel)
        return;
    if (!IsAllocated(instrument)) {
        instrument->SetPort(port);
        instrument->SetChannel(static_cast<uint8_t>(channel));
        return;
    }
    // An allocated instrument moves with its slot and keeps its use count.
    const int uses = m_useCounts[instrument];
    // With the count erased, AssignChannel no longer sees the instrument as allocated and does not
    // unmap it a second time. It then sets the count to 1, so the saved number is written back
    // last.
    m_useCounts.erase(instrument);
    Unmap(instrument);
    AssignChannel(port, channel, instrument);
    m_useCounts[instrument] = uses;
}

// Lets the instruments sharing a channel reload its slot, so the slot must already hold the new
// value.
void CMidiPortManager::UpdateInstrumentsOfChannel(int port, int channel)
{
    auto range = m_channelMap.equal_range({port, channel});
    for (auto it = range.first; it != range.second; ++it)
        it->second->LoadChannelSlot();
}

void CMidiPortManager::SetInstrumentValue(const CMidiInstrument& instrument, Value what, int32_t value)
{
    // The interface passes a const reference, while the setters need a mutable instrument for
    // their map lookups.
    auto* target = const_cast<CMidiInstrument*>(&instrument);
    switch (what) {
    case kProgram:
        SetChannelProgram(value, target);
        break;
    case kPan:
        SetChannelPan(value, target);
        break;
    case kMainVolume:
        SetChannelVolume(value, target);
        break;
    case kTransposition:
        SetChannelTransposition(value, target);
        break;
    }
}

// An instrument that is not allocated has no slot of its own to edit, so the call ends without a
// notification.
template <typename Edit>
void CMidiPortManager::EditAllocatedSlot(CMidiInstrument* instrument, int code, Edit edit)
{
    if (!instrument || !IsAllocated(instrument))
        return;
    if (CMidiChannelSlot* slot = MutableSlot(instrument->GetPort(), instrument->GetChannel()))
        edit(*slot);
    UpdateInstrumentsOfChannel(instrument->GetPort(), instrument->GetChannel());
    Notify(code);
}

void CMidiPortManager::SetChannelVolume(int value, CMidiInstrument* instrument)
{
    EditAllocatedSlot(instrument, 15, [&](CMidiChannelSlot& slot) { slot.volume = value; });
}

void CMidiPortManager::SetChannelPan(int value, CMidiInstrument* instrument)
{
    EditAllocatedSlot(instrument, 16, [&](CMidiChannelSlot& slot) { slot.pan = value; });
}

void CMidiPortManager::SetChannelTransposition(int value, CMidiInstrument* instrument)
{
    // The instrument stores 100 for "follow the staff": the slot keeps the value in force.
    EditAllocatedSlot(instrument, 17, [&](CMidiChannelSlot& slot) {
        const int semitones = value == CMidiInstrument::kFollowTransposition ? instrument->GetTransposition() : value;
        slot.transposition = static_cast<int8_t>(std::clamp(semitones, -127, 127));
    });
}

// Unlike the other setters, this one also acts on an instrument without an allocation: its whole
// document is laid out again. The console is notified with 18 in both cases.
void CMidiPortManager::SetChannelProgram(int value, CMidiInstrument* instrument)
{
    if (!instrument)
        return;
    if (IsAllocated(instrument)) {
        if (CMidiChannelSlot* slot = MutableSlot(instrument->GetPort(), instrument->GetChannel()))
            slot->program = static_cast<uint8_t>(std::clamp(value, 0, 255));
        UpdateInstrumentsOfChannel(instrument->GetPort(), instrument->GetChannel());
    } else if (CMidi* document = instrument->GetMidi()) {
        AutoAssignChannels(*document);
    }
    Notify(18);
}

// Moves to any listed port, selected or not, and lets the drum flag follow the kind of the target
// channel. For an allocated instrument the map entry and slot move too, and the use count is kept.
bool CMidiPortManager::MoveInstrument(CMidiInstrument* instrument, int port, int channel)
{
    if (!instrument || port < 0 || static_cast<size_t>(port) >= m_outputs.size() || channel < 0 || channel > 15)
        return false;
    const bool drum = m_outputs[static_cast<size_t>(port)].IsDrumChannel(channel);
    const bool allocated = IsAllocated(instrument);
    if (allocated) {
        // Port and channel are packed into eleven bits as port * 16 + channel. Moving from port 1,
        // channel 2 (18) to port 0, channel 9 (9) sends 0x9C012009.
        const uint32_t from = static_cast<uint32_t>(instrument->GetPort() * 16 + instrument->GetChannel()) & 0x7FF;
        const uint32_t to = static_cast<uint32_t>(port * 16 + channel) & 0x7FF;
        if (from != to)
            SendCommand(0x9C000000u | from << 12 | to);
        // Sent while the instrument still has its old port and channel, so notes sounding there
        // are ended before it leaves.
        instrument->SendAllNotesOff();
        const int uses = m_useCounts[instrument];
        Unmap(instrument);
        m_channelMap.emplace(ChannelKey{port, channel}, instrument);
        m_useCounts[instrument] = uses;
        auto* slot = MutableSlot(port, channel);
        slot->program = static_cast<uint8_t>(std::clamp(instrument->GetProgram(), 0, 127));
        slot->pan = instrument->GetPan();
        slot->volume = instrument->GetMainVolume();
        slot->transposition = static_cast<int8_t>(std::clamp(instrument->GetTransposition(), -127, 127));
    }
    instrument->SetDrumFlag(drum);
    instrument->SetPort(port);
    instrument->SetChannel(static_cast<uint8_t>(channel));
    // The setup has to wait until the new port and channel are set.
    if (allocated)
        instrument->SendSetup();
    return true;
}

// ------------------------------------------------------------------ automatic assignment

template <typename Fn>
void CMidiPortManager::ForEachCandidate(CMidi& document, bool drum, Fn fn)
{
    for (CMidiInstrument* instrument : InstrumentsOf(document))
        if (!instrument->IsChannelLocked() && instrument->IsDrum() == drum && IsUsed(instrument))
            fn(instrument);
}

// Besides collecting the locked instruments, it places them where they can play, so the channels
// in the returned map are the ones the layout must avoid. Several may share a channel, hence the
// multimap.
CMidiPortManager::ChannelMap CMidiPortManager::CollectLockedInstruments(CMidi& document, bool drum)
{
    ChannelMap locked;
    for (CMidiInstrument* instrument : InstrumentsOf(document)) {
        if (!instrument->IsChannelLocked() || instrument->IsDrum() != drum || !IsUsed(instrument))
            continue;
        int port = instrument->GetPort();
        // A locked instrument on an unselected port moves to the first selected one; with an empty
        // mask, -1 is raised to port 0.
        if (!IsSelectedPort(port))
            port = std::max(GetFirstOutputDevice(), 0);
        int channel = instrument->GetChannel();
        // A channel above 15 has no slot, so the first channel of the right kind on the port is
        // taken; 9 or 0 remains if the port has none.
        if (channel > 15) {
            channel = drum ? 9 : 0;
            if (static_cast<size_t>(port) < m_outputs.size())
                for (int c = 0; c < 16; ++c)
                    if (m_outputs[static_cast<size_t>(port)].IsDrumChannel(c) == drum) {
                        channel = c;
                        break;
                    }
        }
        Place(instrument, port, channel);
        locked.emplace(ChannelKey{port, channel}, instrument);
    }
    return locked;
}

// Meant for the case where the channels cover all used instruments of the kind, which the caller
// checks. The position moves on after each placement, passing over locked channels.
bool CMidiPortManager::AssignEachOwn(CMidi& document, bool drum)
{
    const ChannelMap locked = CollectLockedInstruments(document, drum);
    int port = 0;
    int channel = 0;
    FindFirstUnusedChannel(port, channel, drum, locked);
    ForEachCandidate(document, drum, [&](CMidiInstrument* instrument) {
        Place(instrument, port, channel);
        FindNextUnusedChannel(port, channel, drum, locked);
    });
    return true;
}

// Two passes: instruments with notes first get a channel each, then those without notes share the
// channel the search has reached. With 15 channels, 20 used and 14 sounding instruments, none
// locked, 14 get their own and 6 share the fifteenth.
bool CMidiPortManager::AssignSoundingOwn(CMidi& document, bool drum)
{
    const ChannelMap locked = CollectLockedInstruments(document, drum);
    int port = 0;
    int channel = 0;
    FindFirstUnusedChannel(port, channel, drum, locked);
    ForEachCandidate(document, drum, [&](CMidiInstrument* instrument) {
        if (!IsSounding(instrument))
            return;
        Place(instrument, port, channel);
        FindNextUnusedChannel(port, channel, drum, locked);
    });
    ForEachCandidate(document, drum, [&](CMidiInstrument* instrument) {
        if (!IsSounding(instrument))
            Place(instrument, port, channel);
    });
    return true;
}

// Used when even the sounding instruments outnumber the channels. Instruments with equal keys
// share a channel, and the keys are made coarser until the groups fit the budget: staff and
// program, staff alone, program and transposition, program alone. The staff keys are tried only
// for a document with a score.
bool CMidiPortManager::AssignByGroups(CMidi& document)
{
    using GroupMap = std::multimap<std::pair<int, int>, CMidiInstrument*>;
    const ChannelMap locked = CollectLockedInstruments(document, false);
    int lockedChannels = 0;
    // Jumping to upper_bound counts distinct channels, not instruments: locked entries on channels
    // 0, 0 and 3 of one port count as 2, so 15 non-drum channels leave a budget of 13.
    for (auto it = locked.begin(); it != locked.end(); it = locked.upper_bound(it->first))
        ++lockedChannels;
    int nonDrum = 0;
    int drumChannels = 0;
    CountChannels(nonDrum, drumChannels);
    const int budget = nonDrum - lockedChannels;
    auto build = [&](auto keyOf) {
        GroupMap groups;
        ForEachCandidate(document, false, [&](CMidiInstrument* instrument) {
            if (IsSounding(instrument))
                groups.emplace(keyOf(instrument), instrument);
        });
        return groups;
    };
    auto countGroups = [](const GroupMap& groups) {
        int count = 0;
        for (auto it = groups.begin(); it != groups.end(); it = groups.upper_bound(it->first))
            ++count;
        return count;
    };
    auto staffKey = [](const CMidiInstrument* instrument) {
        const CStaff* staff = instrument->GetStaffLink();
        // An instrument without a usable staff index is grouped by its negated program, so program
        // 40 gives -40 and stays apart from the staff indices, which start at 0.
        return staff && staff->GetIndexAmongNonOssia() >= 0 ? staff->GetIndexAmongNonOssia() : -instrument->GetProgram();
    };
    bool result = true;
    GroupMap groups;
    bool kept = false;
    if (document.GetScore()) {
        groups = build([&](const CMidiInstrument* i) { return std::pair{staffKey(i), i->GetProgram()}; });
        // Dropping the program merges the instruments of one staff: keys (0,0), (0,40) and (1,0)
        // are three groups, but become (0,0), (0,0) and (1,0), which are two.
        if (countGroups(groups) > budget)
            groups = build([&](const CMidiInstrument* i) { return std::pair{staffKey(i), 0}; });
        kept = countGroups(groups) <= budget;
    }
    if (!kept) {
        groups = build([](const CMidiInstrument* i) { return std::pair{i->GetProgram(), i->GetTransposition()}; });
        if (countGroups(groups) > budget)
            groups = build([](const CMidiInstrument* i) { return std::pair{i->GetProgram(), 0}; });
    }
    if (countGroups(groups) > budget)
        result = false;
    int port = 0;
    int channel = 0;
    FindFirstUnusedChannel(port, channel, false, locked);
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        const auto next = std::next(it);
        if (next != groups.end() || result)
            Place(it->second, port, channel);
        // The map is sorted, so members of a group are neighbours and the channel advances only
        // where the key changes. Running out of channels ends the placement with false.
        if (next != groups.end() && next->first != it->first && !FindNextUnusedChannel(port, channel, false, locked)) {
            result = false;
            break;
        }
    }
    FindNextUnusedChannel(port, channel, false, locked);
    // Instruments without notes were left out of the groups and the budget; they go together to
    // the one channel found by the extra search.
    ForEachCandidate(document, false, [&](CMidiInstrument* instrument) {
        if (!IsSounding(instrument))
            Place(instrument, port, channel);
    });
    return result;
}

bool CMidiPortManager::AssignAllOneDrumChannel(CMidi& document)
{
    const ChannelMap locked = CollectLockedInstruments(document, true);
    int port = 0;
    int channel = 0;
    // A locked drum instrument decides the shared channel, so the others join it; otherwise the
    // first drum channel is taken. Without a drum channel nothing is placed and the result is
    // false.
    if (!locked.empty()) {
        port = locked.begin()->first.first;
        channel = locked.begin()->first.second;
    } else if (!FindFirstChannelOfKind(port, channel, true)) {
        return false;
    }
    ForEachCandidate(document, true, [&](CMidiInstrument* instrument) { Place(instrument, port, channel); });
    return true;
}

// Compares the channels available with the instruments used and sounding, separately for drums and
// non-drums, and picks the least sharing that fits. Both kinds are laid out even if the first
// fails, since the results are combined only at the end.
bool CMidiPortManager::AutoAssignChannels(CMidi& document)
{
    int nonDrumChannels = 0;
    int drumChannels = 0;
    CountChannels(nonDrumChannels, drumChannels);
    int usedNonDrum = 0;
    int usedDrum = 0;
    int soundingNonDrum = 0;
    int soundingDrum = 0;
    for (const CMidiInstrument* instrument : InstrumentsOf(document)) {
        if (!IsUsed(instrument))
            continue;
        const bool sounding = IsSounding(instrument);
        if (instrument->IsDrum()) {
            ++usedDrum;
            soundingDrum += sounding;
        } else {
            ++usedNonDrum;
            soundingNonDrum += sounding;
        }
    }
    // Reserves one more drum channel for the used instruments without notes. With 1 drum channel,
    // 2 used and 1 sounding, the need becomes 2 and the choice falls to the single shared channel.
    if (soundingDrum < usedDrum)
        ++soundingDrum;
    bool nonDrumDone = false;
    if (nonDrumChannels >= usedNonDrum)
        nonDrumDone = AssignEachOwn(document, false);
    else if (nonDrumChannels >= soundingNonDrum + (soundingNonDrum < usedNonDrum ? 1 : 0))
        nonDrumDone = AssignSoundingOwn(document, false);
    else
        nonDrumDone = AssignByGroups(document);
    bool drumDone = false;
    if (drumChannels >= usedDrum)
        drumDone = AssignEachOwn(document, true);
    else if (drumChannels >= soundingDrum)
        drumDone = AssignSoundingOwn(document, true);
    else
        drumDone = AssignAllOneDrumChannel(document);
    return nonDrumDone && drumDone;
}
