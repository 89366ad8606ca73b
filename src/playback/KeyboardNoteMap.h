#pragma once
// Computer-keyboard notes: keys of the computer keyboard play MIDI notes (the
// drums of the virtual drum kit), in play mode on the first drum channel, in
// record mode into the recording. Key codes keep the stored profile's
// meaning: bits 0-13 a Windows virtual-key code (a fixed US-layout table maps
// Qt keys to them), bit 14 Shift, bit 15 Ctrl.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/VirtualKeys.h"
#include "playback/MidiPortManager.h"

class QEvent;

constexpr uint32_t kKeyCodeShift = 0x4000;
constexpr uint32_t kKeyCodeCtrl = 0x8000;
constexpr int kVirtualKeySpace = 0x20;

// The key code that plays a note by default, 0 for none.
uint32_t DefaultKeyForNote(int note);
// The text of a key code ("Shift+Z"), from the Qt key's name.
std::string KeyCodeName(uint32_t keyCode);

class CKeyboardNoteMap {
public:
    CKeyboardNoteMap();
    ~CKeyboardNoteMap();
    CKeyboardNoteMap(const CKeyboardNoteMap&) = delete;
    CKeyboardNoteMap& operator=(const CKeyboardNoteMap&) = delete;

    void LoadFromSettings();
    void SaveToSettings() const;
    void LoadDefaults();
    // Exchange with the virtual drum kit list: item data = key code | note << 16.
    void LoadFromListBox(const std::vector<uint32_t>& items);
    void FillListBox(std::vector<uint32_t>& items) const;

    void Activate(int mode);
    void Deactivate() { m_active = false; }
    bool IsActive() const { return m_active; }
    int GetMode() const { return m_mode; }
    // The note of a key code, -1 for none.
    int NoteOfKey(uint32_t keyCode) const;

    void OnKeyDown(int virtualKey, int repeatCount, uint32_t keyFlags, bool shift, bool ctrl);
    void OnKeyUp(int virtualKey, bool shift, bool ctrl);
    // Record mode takes every key message but the space bar; true when consumed.
    bool PreTranslateKey(QEvent* event);

private:
    void SendKey(int virtualKey, bool shift, bool ctrl, bool down);

    bool m_active = false;
    int m_mode = 0;
    std::optional<CMidiOutDevice> m_target;
    std::unordered_map<uint16_t, uint8_t> m_keys;
};

// The single key map, created on first use; Destroy is the application's exit.
CKeyboardNoteMap* GetNoteAuditionPlayer();
void DestroyNoteAuditionPlayer();
