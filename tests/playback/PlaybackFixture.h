#pragma once
// A playback engine on a manual clock: the timer library with capture
// outputs, the playback window, the port manager and the application
// settings the engine reads, all torn down at the end of the scope.

#include <memory>
#include <string>
#include <vector>

#include "platform/MidiCapturePort.h"
#include "platform/TimerLibrary.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"

class CMidiPlayback;
class CMidiPortManager;

class CPlaybackFixture {
public:
    // Outputs and inputs the library lists after the MIDI Mapper (device ids 0, 1, ...).
    explicit CPlaybackFixture(const std::vector<std::string>& outputs = {"Capture A", "Capture B"},
                              const std::vector<std::string>& inputs = {}, const std::string& outNames = "",
                              const std::string& inNames = "");
    // On a library of the caller's (the steady clock and the machine's ports); `outNames` selects outputs.
    CPlaybackFixture(std::unique_ptr<CTimerLibrary> library, const std::string& outNames);
    ~CPlaybackFixture();

    CTimerLibrary& Library() { return *m_library; }
    CManualTimerClock& Clock() { return *m_clock; }
    CCaptureMidiOut& Output(size_t index) { return *m_outputs.at(index); }
    CScriptedMidiIn& Input(size_t index) { return *m_inputs.at(index); }
    IPropertiesOwner& Settings() { return m_settings; }
    CMidiPortManager& Ports();
    CMidiPlayback& Playback();
    // Every MidiMessage call, in order.
    const std::vector<uint32_t>& Words() const { return *m_words; }
    void ClearWords() { m_words->clear(); }
    // Channel words that reached capture output `index` (status, data 1, data 2).
    std::vector<uint32_t> Sent(size_t index);
    // Delivers the posted Qt events.
    static void Deliver();

private:
    void DefineSettings();
    void Install(std::unique_ptr<CTimerLibrary> library);

    CTempProfile m_profile;
    IPropertiesOwner m_settings;
    CManualTimerClock* m_clock = nullptr;
    CTimerLibrary* m_library = nullptr;
    std::vector<CCaptureMidiOut*> m_outputs;
    std::vector<CScriptedMidiIn*> m_inputs;
    std::shared_ptr<std::vector<uint32_t>> m_words = std::make_shared<std::vector<uint32_t>>();
};
