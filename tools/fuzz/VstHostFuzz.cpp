// The plug-in host reading what a plug-in answers: a scripted plug-in, built
// in the process, takes its effect fields, texts, parameter properties and
// editor rectangle from the input, and goes through instantiation, opening,
// one rendered block, the parameter readers and stop.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "playback/PlaybackSettings.h"
#include "playback/synth/SynthRenderer.h"
#include "playback/synth/VstHost.h"
#include "playback/synth/WaveOutput.h"

namespace {

// A cursor over the input that hands out zeros past its end, so a short input still answers every
// question the host asks.
class CInput {
public:
    CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    void Bytes(void* target, size_t count)
    {
        auto* out = static_cast<uint8_t*>(target);
        for (size_t i = 0; i < count; ++i)
            out[i] = Byte();
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The plug-in callbacks are plain functions and carry no context, so the run's input reaches them
// through this pointer; it must be set before any of them is called.
CInput* g_input = nullptr;
// Static, because the host goes on using an effect after Entry returns; two match the one or two
// plug-ins that LoadPlugins adds.
vst2::Effect g_effects[2];
int g_next = 0;
vst2::EditorRect g_rect;

// Writes up to 300 bytes of input, not always ended by a zero.
void WriteText(void* ptr)
{
    if (!ptr)
        return;
    // Two bytes give a length from 0 to 318, that is 255 + 255 / 4.
    const size_t length = g_input->Byte() + g_input->Byte() / 4;
    g_input->Bytes(ptr, length);
}

vst2::IntPtr Dispatcher(vst2::Effect*, int32_t opcode, int32_t, vst2::IntPtr, void* ptr, float)
{
    switch (opcode) {
    case vst2::effGetParamName:
    case vst2::effGetParamLabel:
    case vst2::effGetParamDisplay:
    case vst2::effGetVendorString:
    case vst2::effGetProductString: WriteText(ptr); return 1;
    case vst2::effGetParameterProperties:
        if (ptr)
            g_input->Bytes(ptr, sizeof(vst2::ParameterProperties));
        return g_input->Byte() & 1;
    case vst2::effEditGetRect:
        g_input->Bytes(&g_rect, sizeof g_rect);
        // A null rectangle still comes with the answer 1, so success alone does not tell the host
        // that there is a rectangle. g_rect is static since its address outlives the call.
        if (ptr)
            *static_cast<vst2::EditorRect**>(ptr) = (g_input->Byte() & 1) ? &g_rect : nullptr;
        return 1;
    case vst2::effCanDo: return g_input->Byte() & 1;
    default: return g_input->Byte();
    }
}

void Process(vst2::Effect* effect, float**, float** outputs, int32_t frames)
{
    // numOutputs can be any int from the input, so at most 8 channels are written; zero or a
    // negative count writes none. Samples run from -128 / 64 = -2.0 to 127 / 64, beyond full
    // scale.
    for (int32_t c = 0; c < effect->numOutputs && c < 8; ++c)
        for (int32_t f = 0; f < frames; ++f)
            outputs[c][f] = static_cast<float>(static_cast<int8_t>(g_input->Byte())) / 64.0f;
}

void SetParameter(vst2::Effect*, int32_t, float) {}
float GetParameter(vst2::Effect*, int32_t)
{
    return static_cast<float>(g_input->Byte()) / 255.0f;
}

vst2::Effect* Entry(vst2::HostCallback host)
{
    host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0);
    if (g_input->Byte() == 0)
        return nullptr;
    vst2::Effect& g_effect = g_effects[g_next++ % 2];
    std::memset(&g_effect, 0, sizeof g_effect);
    // Seven byte values in eight give the right magic; the eighth puts any number in its place.
    g_effect.magic = (g_input->Byte() & 7) ? vst2::kEffectMagic : g_input->Int();
    g_effect.dispatcher = Dispatcher;
    g_effect.process = Process;
    g_effect.processReplacing = Process;
    g_effect.setParameter = SetParameter;
    g_effect.getParameter = GetParameter;
    g_effect.numParams = g_input->Int();
    // A first byte with remainder 8 takes a whole int, of any size or sign; otherwise a second
    // byte gives 0 to 8. Bytes 3 and 20 give 20 % 9 = 2.
    g_effect.numInputs = g_input->Byte() % 9 == 8 ? g_input->Int() : g_input->Byte() % 9;
    g_effect.numOutputs = g_input->Byte() % 9 == 8 ? g_input->Int() : g_input->Byte() % 9;
    g_effect.flags = g_input->Int();
    return &g_effect;
}

class CScriptedHost : public CNativeSoundsPlayer {
public:
    bool LoadPlugins() override
    {
        const int count = 1 + (g_input->Byte() & 1);
        for (int i = 0; i < count; ++i)
            AddPlugin()->SetEntryPoint(&Entry);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInput input(data, size);
    g_input = &input;
    g_next = 0;
    SynthEnvironment environment;
    // A clock that stands still and no timer thread leave the outcome to the input alone.
    environment.clock = [] { return 1000u; };
    environment.timerThread = false;
    environment.sink = [] { return std::unique_ptr<IWaveSink>(std::make_unique<CNullWaveSink>()); };
    SetSynthEnvironment(environment);
    {
        // The inner scope destroys the host while g_input and the environment are still in place,
        // as a plug-in called during destruction would read the input.
        CScriptedHost host;
        if (host.Start() && host.Renderer().StartTimer()) {
            // A MIDI note-on packed low byte first: status 0x90, key 60, velocity 100, together
            // 0x643C90.
            host.Renderer().AddEvent(0x90 | 60 << 8 | 100 << 16);
            host.Renderer().RenderBlock(882, 2, 1000);
            for (size_t p = 0; p < host.PluginCount(); ++p) {
                CVstEffect& effect = host.GetPlugin(p)->Effect();
                std::string text;
                float value = 0;
                for (int i = 0; i < std::min(effect.NumParams(), 4); ++i) {
                    effect.GetParameterName(i, text);
                    effect.GetParameterLabel(i, text);
                    effect.GetParameterDisplay(i, text);
                    effect.GetParameter(i, value);
                    vst2::ParameterProperties properties;
                    effect.GetParameterProperties(i, properties);
                }
                effect.GetVendorString(text);
                effect.GetProductString(text);
                int left = 0, top = 0, right = 0, bottom = 0;
                if (CVstEditorLink* editor = effect.GetEditor())
                    editor->GetRect(left, top, right, bottom);
                CVstHost::HostCallback(effect.GetEffect(), vst2::audioMasterAutomate, g_input->Byte() % 4, 0, nullptr,
                                       1.0f);
            }
        }
        host.Stop();
    }
    SetSynthEnvironment({});
    g_input = nullptr;
    return 0;
}
