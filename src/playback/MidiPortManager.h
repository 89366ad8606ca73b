#pragma once
// The port manager: the MIDI output and input devices, their selection masks
// (remembered in the profile section "Midi Devs"), per-device volumes, echo,
// and the allocation of ports and channels to the instruments of documents.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "midi/PlaybackLink.h"
#include "platform/TimerLibrary.h"

class CMidi;
class CMidiInstrument;

// Devices of each kind listed beside the MIDI Mapper: one mask bit each (bits 1-31).
constexpr int kMaxMidiDevices = 31;
constexpr int kMidiMapperId = -1;
extern const char* const kMidiMapperName;
extern const char* const kSoftwareSynthName;

// Bit 0 for the MIDI Mapper, bit id + 1 for devices 0-30, none beyond.
uint32_t MidiDeviceMaskBit(int id);
bool IsMidiDeviceInMask(int id, uint32_t mask);

// Command words to the timer library: the general transposition in semitones (0x82)
// and a port's general volume in percent (0x85).
void SendTranspositionCommand(int semitones);
void SendPortVolumePercent(int port, uint32_t percent);

struct CMidiBankMap {
    int nameSet = 0;
    int drumKit = 6;
    uint16_t drumMask = 0x0200;
};

struct CMidiChannelSlot {
    uint16_t bank = 0;
    uint8_t program = 255; // 255: free
    int volume = 100;
    int pan = 64;
    int8_t transposition = 0;
};

struct CMidiOutDevice {
    int id = kMidiMapperId;
    MidiOutCaps caps;
    int leftVolume = 65535;
    int rightVolume = 65535;
    std::vector<CMidiBankMap> banks = std::vector<CMidiBankMap>(1);
    CMidiChannelSlot channelSlots[16];

    int GetPort() const { return id + 1; }
    std::string GetName() const { return caps.name; }
    bool IsSelected(uint32_t mask) const { return IsMidiDeviceInMask(id, mask); }
    bool IsDrumChannel(int channel) const;
    void SendVolumes() const;
};

struct CMidiInDevice {
    int id = 0;
    MidiInCaps caps;
    std::string GetName() const { return caps.name; }
};

std::vector<CMidiOutDevice> EnumerateMidiOutDevices();
std::vector<CMidiInDevice> EnumerateMidiInDevices();
uint32_t LoadMidiOutSelection();
uint32_t LoadMidiInSelection();
// The channel colour setting of a channel (wrapped into 0-15).
uint32_t GetMidiChannelColor(int channel);
uint32_t GetMidiInputMask();
// When echo (setting 1429) is on: StartEcho with both masks, true when it answers 1; else true.
bool StartEchoIfEnabled();

// The items of a port combo box: "All devices" (data -1) first when asked and
// more than one output is active, then each active output by its port number
// (labelKind 0), letter (1, "A" for port 0) or name (2), its port as data.
struct PortComboItem {
    std::string label;
    int data = 0;
};
std::vector<PortComboItem> ListPortComboItems(const std::vector<CMidiOutDevice>& outputs, uint32_t mask,
                                              int labelKind, bool withAll);

// Runs the instrument settings dialog modally on a copy of the outputs; true on OK.
using InstrumentSettingsRunner = std::function<bool(std::vector<CMidiOutDevice>&)>;

// What the devices dialog edits.
struct MidiDeviceChoice {
    std::vector<CMidiOutDevice> outputs;
    std::vector<CMidiInDevice> inputs;
    uint32_t outputMask = 0;
    uint32_t inputMask = 0;
    bool modWheelVelocity = false;
};
// Runs the devices dialog modally on the choice; true on OK.
using MidiDeviceDialogRunner = std::function<bool(MidiDeviceChoice&)>;

class CMidiPortManager : public IMidiPortAllocator {
public:
    using ChannelKey = std::pair<int, int>;
    using ChannelMap = std::multimap<ChannelKey, CMidiInstrument*>;

    // The single manager, created on first use (and installed as the port allocator).
    static CMidiPortManager* Get();
    static CMidiPortManager* Peek();
    static void Destroy();

    CMidiPortManager();
    ~CMidiPortManager() override;

    // Devices.
    const std::vector<CMidiOutDevice>& GetOutputs() const { return m_outputs; }
    // The record of an output by its port number (device id + 1), or null.
    CMidiOutDevice* FindOutputByPort(int port);
    const std::vector<CMidiInDevice>& GetInputs() const { return m_inputs; }
    uint32_t GetOutputMask() const { return m_outputMask; }
    uint32_t GetInputMask() const { return m_inputMask; }
    bool EditDevices(const MidiDeviceDialogRunner& runDialog);
    void TakeBankMaps(const std::vector<CMidiOutDevice>& records);
    // The dialog edits a copy of the outputs; OK hands their bank maps back.
    bool EditInstrumentSettings(const InstrumentSettingsRunner& runDialog);
    void SendDeviceVolumes() const;
    // What the shell runs when setting 1825 changes (every open score recomputes its measures).
    void SetRecomputeScores(std::function<void()> recompute) { m_recomputeScores = std::move(recompute); }
    // The playback console's change notification (codes 15-18).
    void SetConsoleNotifier(std::function<void(int)> notify) { m_notifyConsole = std::move(notify); }

    // Allocation.
    bool IsAllocated(const CMidiInstrument* instrument) const { return m_useCounts.count(instrument) != 0; }
    int GetUseCount(const CMidiInstrument* instrument) const;
    const ChannelMap& GetChannelMap() const { return m_channelMap; }
    const CMidiChannelSlot* GetSlot(int port, int channel) const;
    bool AssignChannel(int port, int channel, CMidiInstrument* instrument);
    bool AcquireInstrument(CMidiInstrument* instrument);
    void ReleaseInstrument(CMidiInstrument* instrument);
    // Allocates the used instruments that are not yet allocated; `allocated` receives them.
    bool AllocateDocument(CMidi& document, std::vector<CMidiInstrument*>* allocated = nullptr);
    void ReleaseDocument(CMidi& document);
    // An instrument is going away: it leaves the use counts and the channel map.
    void ForgetInstrument(const CMidiInstrument* instrument);
    bool AutoAssignChannels(CMidi& document);
    bool MoveInstrument(CMidiInstrument* instrument, int port, int channel);
    void SetChannelVolume(int value, CMidiInstrument* instrument);
    void SetChannelPan(int value, CMidiInstrument* instrument);
    void SetChannelTransposition(int value, CMidiInstrument* instrument);
    void SetChannelProgram(int value, CMidiInstrument* instrument);
    bool FindFirstDrumChannel(int& port, int& channel) const;
    bool FindFirstChannelOfKind(int& port, int& channel, bool drum) const;
    bool FindFreeChannel(int& port, int& channel, bool drum) const;
    bool NextChannelOfKind(int& port, int& channel, bool drum) const;
    bool FindFirstUnusedChannel(int& port, int& channel, bool drum, const ChannelMap& locked) const;
    bool FindNextUnusedChannel(int& port, int& channel, bool drum, const ChannelMap& locked) const;
    void CountChannels(int& nonDrum, int& drum) const;
    ChannelMap CollectLockedInstruments(CMidi& document, bool drum);

    // IMidiPortAllocator
    bool IsPlaced(const CMidiInstrument& instrument) const override { return !IsAllocated(&instrument); }
    bool ReallocateChannels(CMidi& document) override { return AutoAssignChannels(document); }
    int GetFirstOutputDevice() const override;
    int GetOutputDeviceCount() const override { return static_cast<int>(m_outputs.size()); }
    MidiChannelSlot GetChannelSlot(int port, int channel) const override;
    void SetInstrumentValue(const CMidiInstrument& instrument, Value what, int32_t value) override;
    uint32_t GetChannelColour(int channel) const override { return GetMidiChannelColor(channel); }

    // Tests: device lists and masks without the library and profile.
    void SetDevices(std::vector<CMidiOutDevice> outputs, uint32_t outputMask, std::vector<CMidiInDevice> inputs,
                    uint32_t inputMask);

private:
    bool IsSelectedPort(int port) const;
    CMidiChannelSlot* MutableSlot(int port, int channel);
    // Edits the slot of an allocated instrument, refreshes its sharers and notifies code.
    template <typename Edit>
    void EditAllocatedSlot(CMidiInstrument* instrument, int code, Edit edit);
    // Gives the instrument a port and channel; an allocated one whose place changes is allocated anew.
    void Place(CMidiInstrument* instrument, int port, int channel);
    // Takes the instrument out of the channel map; frees the slot when nobody else is on it.
    void Unmap(const CMidiInstrument* instrument);
    void UpdateInstrumentsOfChannel(int port, int channel);
    void Notify(int code) const;
    bool AssignEachOwn(CMidi& document, bool drum);
    bool AssignSoundingOwn(CMidi& document, bool drum);
    bool AssignByGroups(CMidi& document);
    bool AssignAllOneDrumChannel(CMidi& document);
    template <typename Fn>
    void ForEachCandidate(CMidi& document, bool drum, Fn fn);

    std::vector<CMidiOutDevice> m_outputs;
    uint32_t m_outputMask = 1;
    std::vector<CMidiInDevice> m_inputs;
    uint32_t m_inputMask = 0;
    std::map<const CMidiInstrument*, int> m_useCounts;
    ChannelMap m_channelMap;
    std::function<void()> m_recomputeScores;
    std::function<void(int)> m_notifyConsole;
};
