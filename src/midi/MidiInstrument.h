#pragma once
// The playback instrument of one voice of a score staff (or of one channel
// of a MIDI file), and the document's list of them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiObject.h"

class CEditTransaction;
class CMidi;
class CMidiInstrumentList;
class CMidiTrack;
class CScoreDocModel;
class CStaff;

// Settings 1554-1557: the note colours of voices 1 to 4 in the MIDI views.
constexpr uint32_t kSettingVoiceColour = 1554;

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
    // The override program of a program change that does not follow the instrument, else GetProgram.
    int GetEffectiveProgram() const;
    uint8_t GetOverrideProgram() const { return m_overrideProgram; }
    void SetOverrideProgram(uint8_t program);
    // The transposition: the own one, else the staff instrument's; 0 without a link.
    int32_t GetTransposition() const;
    bool HasOwnProgram() const { return m_program != kFollowProgram; }
    bool HasOwnTransposition() const { return m_transposition != kFollowTransposition; }
    // The staff instrument's percussion setting when linked, else the drum flag.
    bool IsDrum() const;
    // The staff's name when linked, else the own name.
    std::string GetName() const;
    // The staff voice when linked, else the channel.
    int GetDisplayIndex() const;
    CMidi* GetMidi() const;
    // A list-less copy carrying the effective values, with the same id.
    std::unique_ptr<CMidiInstrument> Clone() const;
    void CopySettings(const CMidiInstrument& other);

    // Uses by channel events (counted by the events as they take and leave the instrument).
    int GetEventUseCount() const { return m_eventUses; }
    int GetNoteUseCount() const { return m_noteUses; }
    void AddUse(bool note);
    void ReleaseUse(bool note);

    // The pan and volume in force on a track at a time (64 and 100 without controllers).
    void ReadPanAt(const CMidiTrack* track, int32_t time);
    void ReadVolumeAt(const CMidiTrack* track, int32_t time);
    // The program of the latest program change on this instrument that does not follow it.
    void ReadProgramOverride(const CMidiTrack* track, int32_t time);
    // Takes the values of its port's channel slot; a port outside the device list changes nothing.
    void LoadChannelSlot();
    // Messages to the playback engine.
    void SendSetup() const;
    void SendAllNotesOff() const;
    void SendPedalOff() const;
    void SendPortFlags() const;
    // The colour of its notes in the MIDI views.
    uint32_t GetColour() const;

    // Edits.
    bool DeleteAsEdit(CEditTransaction* transaction);
    bool SetProgramAsEdit(CEditTransaction* transaction, int program);
    // On every track using it: the controller in force at the time takes the (coarse)
    // value, or a new one is inserted there; one undo step.
    bool SetControllerAsEdit(CEditTransaction* transaction, int32_t time, int controller, int value);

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

    // A locked instrument keeps the port and channel it was given.
    bool IsChannelLocked() const { return m_channelLocked; }
    void SetChannelLocked(bool value) { m_channelLocked = value; }

    bool IsChanged() const { return m_changed; }
    void SetChanged(bool value) { m_changed = value; }

private:
    void SendController(int controller, int value) const;
    // Values the user set are flagged; values read from a track are not.
    void StorePan(int32_t value, bool byUser);
    void StoreVolume(int32_t value, bool byUser);
    void TellAllocator(int what, int32_t value) const;

    CMidiInstrumentList* m_list;
    int m_eventUses = 0;
    int m_noteUses = 0;
    bool m_changed = false;
    bool m_channelLocked = false;
    CStaff* m_staff = nullptr;
    int m_staffVoice = -1;
    uint8_t m_program = kFollowProgram;
    uint8_t m_overrideProgram = kFollowProgram;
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

    // The document the list belongs to, and the MIDI document used without one.
    void SetDocument(CScoreDocModel* document) { m_document = document; }
    CScoreDocModel* GetDocument() const { return m_document; }
    void SetMidi(CMidi* midi) { m_midi = midi; }
    CMidi* GetMidi() const;

    CMidiInstrument* CreateInstrument();
    // Takes the instrument in; one with id -1 gets the next id. Nothing when already listed.
    CMidiInstrument* AddInstrument(std::unique_ptr<CMidiInstrument> instrument);
    void RemoveInstrument(CMidiInstrument* instrument);
    bool Contains(const CMidiInstrument* instrument) const;
    CMidiInstrument* FindById(int32_t id) const;
    // Made on first use, with the pan and volume the linked score stores for it.
    CMidiInstrument* GetPercussionInstrument();
    // Null until the percussion instrument is made.
    CMidiInstrument* FindPercussionInstrument() const { return m_percussion; }
    CMidiInstrument* GetReference() const { return m_reference; }
    // Null or one of this list's instruments; others are ignored.
    void SetCurrent(CMidiInstrument* instrument);
    void MarkAllChanged();
    // The first instrument on the channel, after the allocation is refreshed.
    CMidiInstrument* FindByChannel(int channel);
    // A linked track's voice record (voice clamped to 0-3), else the instrument of the
    // channel (clamped to 0-15), inserted as an edit when there is none.
    CMidiInstrument* GetInstrumentForVoice(CEditTransaction* transaction, const CMidiTrack* track, int voiceOrChannel,
                                           int program, bool drum);
    // Re-sorts and reallocates when an instrument changed; false while one waits for a channel.
    bool RefreshChannelAllocation();
    void SendSetupOfUsed() const;
    void SendPedalOff() const;
    // Pan and volume of every used instrument at a time, read from the tracks that use it.
    void ReadStateAt(int32_t time);
    void DeleteUnusedAsEdit(CEditTransaction* transaction);

    int GetCount() const { return static_cast<int>(m_instruments.size()); }
    CMidiInstrument* GetAt(int index) const;

private:
    int32_t NextId();

    std::vector<std::unique_ptr<CMidiInstrument>> m_instruments;
    CMidiInstrument* m_reference = nullptr;
    CMidiInstrument* m_percussion = nullptr;
    CScoreDocModel* m_document = nullptr;
    CMidi* m_midi = nullptr;
    int32_t* m_idCounter;
    int32_t m_ownCounter = 0;
};

// The order of the instrument list: linked instruments in score order, then by port and channel.
bool MidiInstrumentOrderLess(const CMidiInstrument* x, const CMidiInstrument* y);

// Inserts an instrument into the MIDI document's list as one undo step; the new instrument.
CMidiInstrument* InsertMidiInstrumentEdit(CEditTransaction* transaction, CMidi* midi, int program, int port,
                                          int channel, bool drum, bool native);
