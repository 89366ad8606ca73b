/*
 * Turns key presses into MIDI note messages through a map from 16-bit key code to note, filled
 * from the playback settings, the default table or the item data of a list. Activate must come
 * first: it sets the mode and picks the output device, and until then key events are ignored. An
 * event runs from PreTranslateKey, or a direct OnKeyDown or OnKeyUp call, into SendKey, which
 * looks up the note and hands a packed word to the timer library.
 */
#include "playback/KeyboardNoteMap.h"

#include <map>

#include <QKeyEvent>
#include <QKeySequence>

#include "platform/VirtualKeys.h"
#include "playback/PlaybackSettings.h"
#include "settings/PropertiesOwner.h"

namespace {

CKeyboardNoteMap* g_keyMap = nullptr;

// VkKeyScan of the default characters: an unshifted key's virtual-key code.
constexpr std::pair<int, uint32_t> kDefaultKeys[] = {
    {35, 'Z'}, {36, 'X'}, {38, 'C'}, {40, 'V'}, {41, 'A'}, {42, 'N'}, {44, 'M'}, {45, 'S'},
    {46, 0xBC}, {48, 'D'}, {49, 'J'}, {51, 'H'}, {54, 'B'}, {63, 'G'}, {64, 'F'}, {81, 'K'},
};

} // namespace

uint32_t DefaultKeyForNote(int note)
{
    for (const auto& [n, key] : kDefaultKeys)
        if (n == note)
            return key;
    return 0;
}

std::string KeyCodeName(uint32_t keyCode)
{
    const int qtKey = QtKeyOfVirtualKey(static_cast<int>(keyCode & 0x3FFF));
    if (qtKey == 0)
        return {};
    int combined = qtKey;
    if (keyCode & kKeyCodeShift)
        combined |= Qt::SHIFT;
    if (keyCode & kKeyCodeCtrl)
        combined |= Qt::CTRL;
    return QKeySequence(combined).toString(QKeySequence::NativeText).toStdString();
}

CKeyboardNoteMap::CKeyboardNoteMap() : m_keys(17)
{
    g_keyMap = this;
    LoadFromSettings();
}

CKeyboardNoteMap::~CKeyboardNoteMap()
{
    if (g_keyMap == this)
        g_keyMap = nullptr;
}

// The settings hold one key per note, while the map runs from key to note. Notes are read upwards,
// so when two share a key the higher note keeps it.
void CKeyboardNoteMap::LoadFromSettings()
{
    m_keys.clear();
    for (int note = 0; note < 128; ++note)
        if (const uint32_t key = PlaybackSettingDword(kSettingNoteKey + static_cast<uint32_t>(note)); key != 0)
            m_keys[static_cast<uint16_t>(key)] = static_cast<uint8_t>(note);
}

void CKeyboardNoteMap::SaveToSettings() const
{
    IPropertiesOwner* settings = GetPlaybackSettings();
    if (!settings)
        return;
    // All 128 entries are zeroed first, so a note that has lost its key does not get it back on
    // the next load.
    for (uint32_t note = 0; note < 128; ++note)
        settings->SetSettingDword(kSettingNoteKey + note, 0);
    for (const auto& [key, note] : m_keys)
        settings->SetSettingDword(kSettingNoteKey + note, key);
}

void CKeyboardNoteMap::LoadDefaults()
{
    m_keys.clear();
    for (int note = 0; note < 128; ++note)
        if (const uint32_t key = DefaultKeyForNote(note); key != 0)
            m_keys[static_cast<uint16_t>(key)] = static_cast<uint8_t>(note);
}

void CKeyboardNoteMap::LoadFromListBox(const std::vector<uint32_t>& items)
{
    m_keys.clear();
    for (const uint32_t item : items)
        m_keys[static_cast<uint16_t>(item & 0xFFFF)] = static_cast<uint8_t>((item >> 16) & 0xFF);
}

void CKeyboardNoteMap::FillListBox(std::vector<uint32_t>& items) const
{
    items.clear();
    // In key order, so the list does not depend on the hash layout.
    const std::map<uint16_t, uint8_t> ordered(m_keys.begin(), m_keys.end());
    // Note 35 on 'Z' (0x5A) is packed as 0x0023005A.
    for (const auto& [key, note] : ordered)
        items.push_back(key | static_cast<uint32_t>(note) << 16);
}

int CKeyboardNoteMap::NoteOfKey(uint32_t keyCode) const
{
    const auto found = m_keys.find(static_cast<uint16_t>(keyCode));
    return found == m_keys.end() ? -1 : found->second;
}

void CKeyboardNoteMap::Activate(int mode)
{
    m_active = true;
    m_mode = mode;
    // The old target is dropped first, so without a usable output device SendKey passes a device
    // mask of 0.
    m_target.reset();
    const CMidiPortManager* ports = CMidiPortManager::Get();
    const int port = ports->GetFirstOutputDevice();
    if (port >= 0 && static_cast<size_t>(port) < ports->GetOutputs().size())
        m_target = ports->GetOutputs()[static_cast<size_t>(port)];
}

void CKeyboardNoteMap::SendKey(int virtualKey, bool shift, bool ctrl, bool down)
{
    const uint32_t keyCode = (static_cast<uint32_t>(virtualKey) & 0x3FFF) | (shift ? kKeyCodeShift : 0) |
                             (ctrl ? kKeyCodeCtrl : 0);
    const int note = NoteOfKey(keyCode);
    if (note < 0)
        return;
    // Status, note and a fixed velocity of 85: note 36 pressed gives 0x552490, released 0x552480.
    const uint32_t noteWord = (down ? 0x90u : 0x80u) | static_cast<uint32_t>(note) << 8 |
                              static_cast<uint32_t>(85) << 16;
    uint32_t word = 0;
    if (m_mode == 1) {
        // Clearing bits 1 and 2 and then setting bits 0 and 3 turns the low four bits into channel
        // 9 whatever they held, so note 36 pressed becomes 0x9E552499.
        word = (0x9Eu << 24 | (noteWord & 0xFFFFFF)) & ~6u;
        word |= 9;
    } else {
        int port = 0;
        int channel = 0;
        if (!CMidiPortManager::Get()->FindFirstDrumChannel(port, channel))
            return;
        // The port goes into the top byte and the channel into the low four bits: port 1, channel
        // 9 and note 36 pressed give 0x01552499.
        word = (noteWord & 0xFFFFF0) | static_cast<uint32_t>(port) << 24 | static_cast<uint32_t>(channel);
    }
    CTimerLibrary* library = GetTimerLibrary();
    if (word != 0 && library)
        library->MidiMessage(word, static_cast<int32_t>(m_target ? MidiDeviceMaskBit(m_target->id) : 0));
}

void CKeyboardNoteMap::OnKeyDown(int virtualKey, int /*repeatCount*/, uint32_t keyFlags, bool shift, bool ctrl)
{
    // Bit 0x4000 marks the repeat of a held key, which would otherwise strike the note again and
    // again.
    if (!m_active || (keyFlags & 0x4000))
        return;
    SendKey(virtualKey, shift, ctrl, true);
}

void CKeyboardNoteMap::OnKeyUp(int virtualKey, bool shift, bool ctrl)
{
    if (!m_active)
        return;
    SendKey(virtualKey, shift, ctrl, false);
}

bool CKeyboardNoteMap::PreTranslateKey(QEvent* event)
{
    if (!m_active || m_mode != 1 || !event)
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const int virtualKey = VirtualKeyOfQtKey(key->key(), key->modifiers() & Qt::KeypadModifier);
    if (virtualKey == kVirtualKeySpace)
        return false;
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (event->type() == QEvent::KeyPress)
        OnKeyDown(virtualKey, key->count(), key->isAutoRepeat() ? 0x4000u : 0u, shift, ctrl);
    else if (!key->isAutoRepeat())
        OnKeyUp(virtualKey, shift, ctrl);
    // Keys without a note and repeated releases are consumed as well.
    return true;
}

CKeyboardNoteMap* GetNoteAuditionPlayer()
{
    // The constructor stores the new object in g_keyMap, so the result of new needs no keeping.
    if (!g_keyMap)
        new CKeyboardNoteMap();
    return g_keyMap;
}

void DestroyNoteAuditionPlayer()
{
    // The destructor clears g_keyMap, so a later GetNoteAuditionPlayer makes a new map.
    delete g_keyMap;
}
