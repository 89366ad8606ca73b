// A plug-in for the host's tests: one sine per sounding note at its key's
// frequency, amplitude from velocity, parameters "Gain" and "bypass", an
// editor that only logs, and a log of every call it receives. Variants are
// built from the same source; one has ten parameters, the fourth with integer
// limits 1 and 16.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "playback/vst/Vst2Abi.h"

namespace {

// Guards g_instances as well as the log. It is not recursive, so Log must not be called while it
// is held.
std::mutex g_logMutex;
std::string g_log;
int g_canBypass = 0;
// The host is given the address of this rectangle, so it has to outlive the call. All instances
// share it.
vst2::EditorRect g_editorRect{};
struct Instance;
// Every instance made; they go when the library is unloaded.
std::vector<std::unique_ptr<Instance>> g_instances;

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += line;
    g_log += '\n';
}

// phase is in radians, step in radians per frame.
struct Voice {
    double phase = 0;
    double step = 0;
    float amplitude = 0;
};

// A MIDI event waiting for the next block; frame counts from the start of that block.
struct Pending {
    int frame;
    unsigned char status, key, velocity;
};

// effect.object points back to the instance, so it must stay at one address. That is why
// g_instances holds pointers and not the objects.
struct Instance {
    vst2::Effect effect{};
    vst2::HostCallback host = nullptr;
    float gain = 1.0f;
    // Merely the stored value of parameter 1; rendering does not look at it.
    float bypass = 0.0f;
    float values[10] = {};
    void* window = nullptr; // the editor's, while open
    // By key number, so a key has at most one voice.
    std::map<int, Voice> voices;
    std::vector<Pending> pending;
    double rate = 44100;
};

// Works only once Create has filled in the object field.
Instance* Of(vst2::Effect* e)
{
    return static_cast<Instance*>(e->object);
}

void Apply(Instance& in, const Pending& p)
{
    // The low four bits are the channel. They are dropped, so all channels share the same voices.
    const int type = p.status & 0xF0;
    // A note-on with velocity 0 counts as a note-off and falls through to the branch below.
    if (type == 0x90 && p.velocity > 0) {
        Voice v;
        // Key 69 is 440 Hz and every 12 keys double it, so key 81 is 880 Hz. At 44100 Hz key 69
        // advances about 0.0627 radians per frame. The rate is read here once, so changing it
        // later leaves sounding notes as they are.
        v.step = 2 * M_PI * 440.0 * std::pow(2.0, (p.key - 69) / 12.0) / in.rate;
        // Velocity 127 gives a peak of 0.5, velocity 64 about 0.25.
        v.amplitude = static_cast<float>(p.velocity) / 127.0f * 0.5f;
        // Striking a key that already sounds replaces its voice and starts the phase again at 0.
        in.voices[p.key] = v;
    } else if (type == 0x80 || type == 0x90) {
        in.voices.erase(p.key);
    }
}

void Render(vst2::Effect* e, float** outputs, int32_t frames, bool accumulate)
{
    Instance& in = *Of(e);
    size_t next = 0;
    for (int32_t f = 0; f < frames; ++f) {
        // Events are taken in the order they came, which must be by rising frame: one that is
        // early but stands behind a later one waits for it. An event at frame 100 is applied
        // before sample 100 is made, so it is already heard there.
        while (next < in.pending.size() && in.pending[next].frame <= f)
            Apply(in, in.pending[next++]);
        float sample = 0;
        for (auto& [key, v] : in.voices) {
            sample += v.amplitude * static_cast<float>(std::sin(v.phase));
            // Kept below one full turn so that a long note does not lose precision.
            v.phase = std::fmod(v.phase + v.step, 2 * M_PI);
        }
        sample *= in.gain;
        for (int c = 0; c < 2; ++c)
            outputs[c][f] = accumulate ? outputs[c][f] + sample : sample;
    }
    // Events at or beyond the end of the block are applied now, so they take effect from the start
    // of the next block and not at their own offset.
    while (next < in.pending.size())
        Apply(in, in.pending[next++]);
    in.pending.clear();
}

void ProcessReplacing(vst2::Effect* e, float**, float** outputs, int32_t frames)
{
    Render(e, outputs, frames, false);
}

// Adds to what the buffers already hold, so the caller must have filled or cleared them first.
void Process(vst2::Effect* e, float**, float** outputs, int32_t frames)
{
    Render(e, outputs, frames, true);
}

#ifdef TESTSYNTH_PARAMS
constexpr int kParams = 10;
constexpr int kChannelParam = 3;
#else
constexpr int kParams = 2;
#endif

// An index out of range is ignored. The value itself is stored without being limited to 0 to 1.
void SetParameter(vst2::Effect* e, int32_t index, float value)
{
#ifdef TESTSYNTH_PARAMS
    if (index >= 0 && index < kParams)
        Of(e)->values[index] = value;
#else
    if (index == 0)
        Of(e)->gain = value;
    else if (index == 1)
        Of(e)->bypass = value;
#endif
}

float GetParameter(vst2::Effect* e, int32_t index)
{
#ifdef TESTSYNTH_PARAMS
    return index >= 0 && index < kParams ? Of(e)->values[index] : 0.0f;
#else
    return index == 0 ? Of(e)->gain : index == 1 ? Of(e)->bypass : 0.0f;
#endif
}

void ParamName(int index, char* text)
{
#ifdef TESTSYNTH_PARAMS
    // "Channel" has no placeholder; the extra argument is then evaluated and ignored.
    std::snprintf(text, 32, index == kChannelParam ? "Channel" : "Param %d", index);
#else
    std::strcpy(text, index == 0 ? "Gain" : index == 1 ? "ByPass" : "");
#endif
}

void ParamDisplay(vst2::Effect* e, int index, char* text)
{
#ifdef TESTSYNTH_PARAMS
    std::snprintf(text, 8, "%.2f", static_cast<double>(GetParameter(e, index)));
#else
    (void)e;
    (void)index;
    // Fixed text: it does not follow the gain when that changes.
    std::strcpy(text, "1.0");
#endif
}

// As a decimal number, so that a test can compare a window in the log with the one it passed.
std::string PointerText(const void* p)
{
    return std::to_string(reinterpret_cast<uintptr_t>(p));
}

// Logs the call before acting on it, so even opcodes without a case, which return 0, can be seen
// in the log. Switching on, for example, reads "op 12 0 1".
vst2::IntPtr Dispatcher(vst2::Effect* e, int32_t opcode, int32_t index, vst2::IntPtr value, void* ptr, float opt)
{
    Instance& in = *Of(e);
    std::string line = "op " + std::to_string(opcode) + " " + std::to_string(index) + " " +
                       std::to_string(static_cast<long long>(value));
    // This opcode carries its value in opt, which the line would otherwise leave out.
    if (opcode == vst2::effSetSampleRate)
        line += " " + std::to_string(static_cast<int>(opt));
    // Events are logged one by one in their own case, as "midi" lines with status, key, velocity
    // and frame.
    if (opcode != vst2::effProcessEvents)
        Log(line);
    switch (opcode) {
    case vst2::effSetSampleRate: in.rate = opt; return 1;
    case vst2::effGetParamName: ParamName(index, static_cast<char*>(ptr)); return 1;
    case vst2::effGetParamLabel: std::strcpy(static_cast<char*>(ptr), index == 0 ? "dB" : ""); return 1;
    case vst2::effGetParamDisplay: ParamDisplay(e, index, static_cast<char*>(ptr)); return 1;
#ifdef TESTSYNTH_PARAMS
    case vst2::effGetParameterProperties: {
        if (index != kChannelParam)
            return 0;
        auto* properties = static_cast<vst2::ParameterProperties*>(ptr);
        properties->flags = vst2::kParameterUsesIntegerMinMax;
        properties->minInteger = 1;
        properties->maxInteger = 16;
        return 1;
    }
#endif
    case vst2::effEditGetRect:
        *static_cast<vst2::EditorRect**>(ptr) = &g_editorRect;
        return 1;
    case vst2::effEditOpen:
        in.window = ptr;
        Log("edit open " + PointerText(ptr));
        return 1;
    case vst2::effEditClose:
        // Logged before the field is cleared, so that the line names the window that was open.
        Log("edit close " + PointerText(in.window));
        in.window = nullptr;
        return 1;
    case vst2::effEditIdle: Log("edit idle " + PointerText(in.window)); return 1;
    case vst2::effGetVendorString: std::strcpy(static_cast<char*>(ptr), "Test maker"); return 1;
    case vst2::effGetProductString: std::strcpy(static_cast<char*>(ptr), "Test synth"); return 1;
    case vst2::effCanDo:
        return ptr && std::strcmp(static_cast<const char*>(ptr), "bypass") == 0 && g_canBypass ? 1 : 0;
    case vst2::effSetBypass: Log("bypass " + std::to_string(static_cast<long long>(value))); return 1;
    case vst2::effProcessEvents: {
        const auto* events = static_cast<const vst2::Events*>(ptr);
        for (int32_t i = 0; events && i < events->numEvents; ++i) {
            const vst2::MidiEvent* m = events->events[i];
            Pending p{m->deltaFrames, static_cast<unsigned char>(m->midiData[0]),
                      static_cast<unsigned char>(m->midiData[1]), static_cast<unsigned char>(m->midiData[2])};
            Log("midi " + std::to_string(p.status) + " " + std::to_string(p.key) + " " +
                std::to_string(p.velocity) + " at " + std::to_string(p.frame));
            // The event is copied, since the host's memory need not last beyond this call. It is
            // heard at the next Render.
            in.pending.push_back(p);
        }
        return 1;
    }
    default: return 0;
    }
}

vst2::Effect* Create(vst2::HostCallback host)
{
    // There is no effect yet, so the question goes out with a null one, and the host has to answer
    // it from inside the entry point.
    const vst2::IntPtr version = host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0);
    Log("entry version " + std::to_string(static_cast<long long>(version)));
#ifdef TESTSYNTH_NULL_EFFECT
    return nullptr;
#endif
    auto* in = new Instance;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_instances.emplace_back(in);
    }
    in->host = host;
    vst2::Effect& e = in->effect;
    e.magic = vst2::kEffectMagic;
#ifdef TESTSYNTH_BAD_MAGIC
    // Makes this build one that loads and answers but that the host must turn away.
    e.magic = 0x12345678;
#endif
    e.dispatcher = Dispatcher;
    e.process = Process;
    e.processReplacing = ProcessReplacing;
    e.setParameter = SetParameter;
    e.getParameter = GetParameter;
    e.numParams = kParams;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = vst2::effFlagsCanReplacing;
#ifndef TESTSYNTH_NO_EDITOR
    e.flags |= vst2::effFlagsHasEditor;
#endif
    // Must be set before returning, because every later call finds its instance through it.
    e.object = in;
    return &e;
}

} // namespace

extern "C" {
#ifdef TESTSYNTH_MAIN_ONLY
// C++ reserves the name main, so the function has another name in the source and the label gives
// it that symbol in the library.
__attribute__((visibility("default"))) vst2::Effect* TestSynthMain(vst2::HostCallback host) __asm__("main");
vst2::Effect* TestSynthMain(vst2::HostCallback host)
{
    return Create(host);
}
#else
__attribute__((visibility("default"))) vst2::Effect* VSTPluginMain(vst2::HostCallback host)
{
    return Create(host);
}
#endif

__attribute__((visibility("default"))) const char* TestSynthLog()
{
    // The caller gets a pointer into this copy, so further logging does not disturb it. It is good
    // until the next call or until the library is unloaded.
    static std::string copy;
    std::lock_guard<std::mutex> lock(g_logMutex);
    copy = g_log;
    return copy.c_str();
}

__attribute__((visibility("default"))) void TestSynthClearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

// Applies to all instances and stays until it is set again or the library is loaded afresh.
__attribute__((visibility("default"))) void TestSynthSetCanBypass(int can)
{
    g_canBypass = can;
}

__attribute__((visibility("default"))) void TestSynthSetEditorRect(int width, int height)
{
    // Height goes in third and width fourth, the reverse of the parameters.
    g_editorRect = vst2::EditorRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
}
}
