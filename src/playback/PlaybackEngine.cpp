/*
 * Connects the application shell to the playback window, the port manager, the keyboard note map
 * and the timer library. Start-up stores the settings first, because the echo check reads them,
 * and exit lets them go last. In between, the functions here route messages and carry out the
 * device and echo commands on those shared objects.
 */
#include "playback/PlaybackEngine.h"

#include "platform/TimerLibrary.h"
#include "playback/KeyboardNoteMap.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackMessages.h"
#include "playback/PlaybackSettings.h"
#include "settings/PropertiesOwner.h"

// The devices dialog lives with the MIDI dialogs, above the engine; the shell passes it in.
namespace {
MidiDeviceDialogRunner g_deviceDialog;
}

void SetMidiDeviceDialogRunner(std::function<bool(MidiDeviceChoice&)> runner)
{
    g_deviceDialog = std::move(runner);
}

bool StartPlaybackEngine(IPropertiesOwner* applicationSettings)
{
    SetPlaybackSettings(applicationSettings);
    const bool loaded = CMidiPlayback::GetMidiPlayback(true)->LoadTimerLibrary();
    CMidiPortManager::Get();
    // Echo starts after the port manager has been obtained, and is tried even if the library did
    // not load.
    if (PlaybackSettingBool(kSettingEcho))
        StartEchoIfEnabled();
    return loaded;
}

void ShutDownPlaybackEngine()
{
    CMidiPlayback::Destroy();
    CMidiPortManager::Destroy();
    DestroyNoteAuditionPlayer();
    SetTimerLibrary(nullptr);
    // The settings' owner (the application) goes next.
    SetPlaybackSettings(nullptr);
}

void MidiPanic()
{
    if (CTimerLibrary* library = GetTimerLibrary())
        library->AllNotesOff();
}

bool FilterPlaybackMessage(QEvent* event)
{
    const unsigned message = CPlaybackMessageEvent::MessageOf(event);
    if ((message >= kTimerMsgPeriod && message <= kTimerMsgInputEvent) || message == kTimerMsgB) {
        CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false);
        // A message in the library's range is not offered to the keyboard map, even when there is
        // no playback window to take it.
        return playback && playback->PreTranslateMessage(event);
    }
    CKeyboardNoteMap* keys = GetNoteAuditionPlayer();
    return keys && keys->PreTranslateKey(event);
}

bool OnMidiDevicesCommand(const std::function<void()>& afterApplied)
{
    // Playback stops before the dialog opens, so it stays stopped even if the user cancels.
    CMidiPlayback::GetMidiPlayback(true)->StopPlaying();
    if (!CMidiPortManager::Get()->EditDevices(g_deviceDialog))
        return false;
    if (afterApplied)
        afterApplied();
    return true;
}

void OnThruCommand()
{
    IPropertiesOwner* settings = GetPlaybackSettings();
    if (!settings)
        return;
    const bool on = !settings->GetSettingBool(kSettingEcho);
    settings->SetSettingBool(kSettingEcho, on);
    CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(true);
    if (on)
        StartEchoIfEnabled();
    else
        playback->StopEchoChecked();
}

bool IsThruChecked()
{
    return PlaybackSettingBool(kSettingEcho);
}

bool IsPlaybackLibraryLoaded()
{
    CMidiPlayback::GetMidiPlayback(true);
    return IsTimerLibraryLoaded();
}

bool IsRecordingAvailable()
{
    // Bit 0 of the mask does not count as an input: a mask of 1 gives false, while 2 or 3 gives
    // true.
    return IsPlaybackLibraryLoaded() && (CMidiPortManager::Get()->GetInputMask() & ~1u) != 0;
}

uint32_t GetNoteKeyCode(int note)
{
    return DefaultKeyForNote(note);
}
