#pragma once
// What the application shell calls of the playback engine: start-up, exit,
// the message filter and the main frame's device commands.

#include <cstdint>
#include <functional>

class IPropertiesOwner;
class QEvent;
struct MidiDeviceChoice;

// Start-up, after the main frame exists: the playback window and its timer
// library (44178 when it cannot come up), the port manager, echo when
// setting 1429 is on. False when the library did not load.
bool StartPlaybackEngine(IPropertiesOwner* applicationSettings);
// Exit: the playback window, the port manager and the key map, in this order;
// then the library, and the settings are let go.
void ShutDownPlaybackEngine();
// The application's message filter: the library's messages 0x506-0x509 and
// 0x50B go to the playback window, every other message is first offered to
// the computer-keyboard note map. True when the message was taken.
bool FilterPlaybackMessage(QEvent* event);

// Command 22433 "Midi &Devices...": stops playback and edits the devices;
// `afterApplied` runs when the choice was applied (the documents refresh
// their instruments and the console is told code 0). True when applied.
bool OnMidiDevicesCommand(const std::function<void()>& afterApplied);
// Command 22452 "T&hru": switches setting 1429 and starts or stops the echo.
void OnThruCommand();
// Its check mark.
bool IsThruChecked();

bool IsPlaybackLibraryLoaded();
// Every sounding note on every port ends (the library's all-notes-off), when a library is loaded.
void MidiPanic();
// The library is loaded and an input device is selected.
bool IsRecordingAvailable();
// The default key code of a note (IApplicationSchemaServices::GetNoteKeyCode).
uint32_t GetNoteKeyCode(int note);

// The devices dialog the command runs (the shell installs the MIDI dialogs' one at start-up).
void SetMidiDeviceDialogRunner(std::function<bool(MidiDeviceChoice&)> runner);
