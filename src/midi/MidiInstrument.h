#pragma once
// The playback instrument of one voice of a score staff (or of one channel
// of a MIDI file), and the document's list of them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiObject.h"

class CMidiInstrumentList;
class CStaff;

class CMidiInstrument : public CMidiObject {
public:
    static constexpr uint8_t kFollowProgram = 255;
    static constexpr int32_t kFollowTransposition = 100;

    explicit CMidiInstrument(int32_t id = -1, CMidiInstrumentList* list = nullptr);
    ~CMidiInstrument() override;

    CMidiInstrumentList* GetList() const { return m_list; }
    void SetList(CMidiInstrumentList* list) { m_list = list; }

    // The linked staff and voice; linking makes the staff take this instrument for the voice.
    CStaff* GetStaffLink(int* voice = nullptr) const;
    void SetStaffLink(CStaff* staff, int voice);
    // Forgets the link without telling the staff (the staff is letting go).
    void ClearStaffLink();

    // Stored values (255 / 100: follow the staff's instrument).
    uint8_t GetStoredProgram() const { return m_program; }
    int32_t GetStoredTransposition() const { return m_transposition; }
    uint8_t GetChannel() const { return m_channel; }
    int32_t GetPort() const { return m_port; }
    bool UsesNativeSounds() const { return m_nativeSounds; }
    int32_t GetPan() const { return m_pan; }
    int32_t GetMainVolume() const { return m_mainVolume; }
    bool IsPanSet() const { return m_panSet; }
    bool IsVolumeSet() const { return m_volumeSet; }
    bool GetOwnChannelFlag() const { return m_ownChannelAssignment; }
    bool IsDrumFlag() const { return m_drum; }
    const std::string& GetOwnName() const { return m_name; }

    // The program: the own one, else the staff instrument's; 0 without a link.
    int GetProgram() const;
    // The transposition: the own one, else the staff instrument's; 0 without a link.
    int32_t GetTransposition() const;

    void SetProgram(uint8_t program) { m_program = program; }
    void SetChannel(uint8_t channel);
    void SetPort(int32_t port);
    void SetUseNativeSounds(bool value) { m_nativeSounds = value; }
    void SetDrumFlag(bool value) { m_drum = value; }
    // Stores 100 when the value equals the linked staff instrument's transposition.
    void SetTransposition(int32_t semitones);
    void SetPan(int32_t value);
    void SetMainVolume(int32_t value);
    void SetName(std::string name) { m_name = std::move(name); }

    bool HasSameChannel(const CMidiInstrument* other) const;
    bool HasOwnChannelAssignment() const;
    bool UsesListChannelAssignment() const;
    void SetAsListReference(bool value);
    // Gives the flag to this and every instrument of the list with the same channel and port.
    void SetOwnChannelAssignment(bool value);

    bool IsChanged() const { return m_changed; }
    void SetChanged(bool value) { m_changed = value; }

private:
    CMidiInstrumentList* m_list;
    bool m_changed = false;
    CStaff* m_staff = nullptr;
    int m_staffVoice = -1;
    uint8_t m_program = kFollowProgram;
    uint8_t m_channel = 0;
    int32_t m_port = 0;
    bool m_nativeSounds = false;
    bool m_drum = false;
    int32_t m_transposition = kFollowTransposition;
    int32_t m_pan = 64;
    int32_t m_mainVolume = 100;
    bool m_ownChannelAssignment = false;
    bool m_panSet = false;
    bool m_volumeSet = false;
    std::string m_name;
};

class CMidiInstrumentList {
public:
    // Without a counter the list numbers its instruments itself.
    explicit CMidiInstrumentList(int32_t* idCounter = nullptr);
    ~CMidiInstrumentList();
    CMidiInstrumentList(const CMidiInstrumentList&) = delete;
    CMidiInstrumentList& operator=(const CMidiInstrumentList&) = delete;

    CMidiInstrument* CreateInstrument();
    // Takes the instrument in; one with id -1 gets the next id. Nothing when already listed.
    CMidiInstrument* AddInstrument(std::unique_ptr<CMidiInstrument> instrument);
    void RemoveInstrument(CMidiInstrument* instrument);
    bool Contains(const CMidiInstrument* instrument) const;
    CMidiInstrument* FindById(int32_t id) const;
    CMidiInstrument* GetPercussionInstrument();
    CMidiInstrument* GetReference() const { return m_reference; }
    // Null or one of this list's instruments; others are ignored.
    void SetCurrent(CMidiInstrument* instrument);
    void MarkAllChanged();

    int GetCount() const { return static_cast<int>(m_instruments.size()); }
    CMidiInstrument* GetAt(int index) const;

private:
    int32_t NextId();

    std::vector<std::unique_ptr<CMidiInstrument>> m_instruments;
    CMidiInstrument* m_reference = nullptr;
    CMidiInstrument* m_percussion = nullptr;
    int32_t* m_idCounter;
    int32_t m_ownCounter = 0;
};
