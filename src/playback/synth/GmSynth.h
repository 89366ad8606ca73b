#pragma once
// The General MIDI software synthesiser that stands as the "MIDI Mapper":
// FluidSynth rendering 20 ms blocks through the synthesisers' wave output.

#include <memory>
#include <string>

#include "platform/TimerLibrary.h"
#include "playback/synth/SynthRenderer.h"

class CTimerLibrary;

// Debian's sound font folder, and the font found there (empty when none).
extern const char* const kSoundFontFolder;
std::string FindGeneralMidiSoundFont();

struct GmSynthOptions {
    // Empty: FindGeneralMidiSoundFont.
    std::string soundFont;
    bool reverb = true;
    bool chorus = true;
};

class CGmRenderer : public CSynthRenderer {
public:
    explicit CGmRenderer(GmSynthOptions options) : m_options(std::move(options)) {}
    ~CGmRenderer() override;
    bool HasSoundFont() const { return m_font >= 0; }

protected:
    bool OpenSource() override;
    void CloseSource() override;
    void Render(const uint32_t* pairs, size_t pairCount, uint32_t frames, uint32_t blockTime, float* left,
                float* right) override;

private:
    void Apply(uint32_t message);

    GmSynthOptions m_options;
    void* m_settings = nullptr;
    void* m_synth = nullptr;
    int m_font = -1;
};

// What kept the Mapper from sounding, once per failure: the user is told by
// the caller on the user-interface thread (TakeSynthProblem clears it).
enum class SynthProblem { kNone, kNoSoundDevice, kNoSoundFont };
SynthProblem TakeSynthProblem();

// The MIDI Mapper port: starts its synthesiser when opened; silent without a
// sound font. A failed start is not tried again by later messages (each try
// probes the sound system), only after the port was closed.
class CGmMidiPort : public IMidiOutPort {
public:
    explicit CGmMidiPort(GmSynthOptions options = {}) : m_options(std::move(options)) {}
    ~CGmMidiPort() override;
    std::string GetName() const override { return "MIDI Mapper"; }
    bool Open() override;
    void Close() override;
    void Send(const uint8_t* bytes, size_t count) override;
    CGmRenderer* Renderer() const { return m_renderer.get(); }

private:
    GmSynthOptions m_options;
    std::unique_ptr<CGmRenderer> m_renderer;
    bool m_failed = false;
};

// Registers the "VST plugins" output's routines with a library and makes the
// Mapper its General MIDI synthesiser.
void InstallSynthesisers(CTimerLibrary& library, GmSynthOptions options = {});
// The application's start-up, before the engine starts: every library the
// playback engine loads gets the synthesisers; without a sound font the user
// is told once (94700). Nothing is done when a library factory is already set.
void InstallSoftwareSynthesisers();
