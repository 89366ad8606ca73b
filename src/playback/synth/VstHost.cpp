/*
 * Loads VST 2 plug-ins from a limited set of folders, runs them as a chain of instruments and
 * effects, and offers the result as one MIDI output device. The static Out functions at the end
 * own a single CNativeSoundsPlayer: OutOpen builds and starts it, OutShortMsg feeds its renderer,
 * OutClose stops and deletes it. Starting goes through load, instantiate, open and render;
 * stopping takes the reverse path, because the render chain and the editor windows point into the
 * plug-ins. Calls from a plug-in arrive at the static HostCallback, which finds the host through a
 * global and the wrapper through a registry keyed by the plug-in's own effect pointer.
 */
#include "playback/synth/VstHost.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include <dlfcn.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "platform/TimerLibrary.h"
#include "playback/PlaybackSettings.h"
#include "playback/synth/WaveOutput.h"
#include "settings/PropertiesOwner.h"

using vst2::IntPtr;

namespace {
// Answers of the plug-in written into buffers this much larger than the interface's.
constexpr size_t kTextBufferBytes = 512;

CVstHost* g_host = nullptr;
// The wrapper whose callback is being served on this thread. It is per thread because the render
// thread and the UI thread can both be inside a plug-in at the same time.
thread_local CVstEffect* t_current = nullptr;
// Maps the raw effect pointer a plug-in passes back to its wrapper. The map is created by the
// first Register and deleted when the last entry goes, so null means that no effect is attached.
std::map<vst2::Effect*, CVstEffect*>* g_registry = nullptr;

// Registering the same effect again replaces its owner.
void Register(vst2::Effect* effect, CVstEffect* owner)
{
    if (!g_registry)
        g_registry = new std::map<vst2::Effect*, CVstEffect*>;
    (*g_registry)[effect] = owner;
}

// Erasing an effect that was not registered changes nothing.
void Unregister(vst2::Effect* effect)
{
    if (!g_registry)
        return;
    g_registry->erase(effect);
    if (g_registry->empty()) {
        delete g_registry;
        g_registry = nullptr;
    }
}

// Returns the absolute path with symbolic links and ".." resolved, or an empty string when the
// path does not exist or cannot be read.
std::string RealPath(const std::string& path)
{
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The target needs room for kMaxVendorStrLen bytes even for a short text, since strncpy fills the
// rest with zeros. It writes no terminator when the text is too long, hence the explicit one.
void CopyCut(char* target, const char* text)
{
    if (!target)
        return;
    std::strncpy(target, text, vst2::kMaxVendorStrLen - 1);
    target[vst2::kMaxVendorStrLen - 1] = 0;
}
} // namespace

// ------------------------------------------------------------------ plug-in folders

std::vector<std::string> VstPluginFolders()
{
    std::vector<std::string> folders;
    // A non-empty VST_PATH replaces the default folders instead of adding to them.
    if (const char* env = std::getenv("VST_PATH"); env && *env) {
        std::string list(env);
        size_t start = 0;
        while (start <= list.size()) {
            // Empty entries are dropped. For "/a::/b" the ends found are 2, 3 and 6, which gives
            // "/a", nothing and "/b"; start then becomes 7, past the size of 6, and the loop ends.
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start)
                folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return folders;
    }
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::string(home) + "/.vst");
    folders.emplace_back("/usr/local/lib/vst");
    folders.emplace_back("/usr/lib/vst");
    return folders;
}

// Returns the resolved path of a regular file that lies below one of the plug-in folders,
// otherwise an empty string. Both sides are resolved before they are compared, so a link inside a
// folder that leads outside it is refused, while a folder that is itself a link still works.
std::string ResolvePluginPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return {};
    const std::string resolved = RealPath(path);
    struct stat info{};
    if (resolved.empty() || ::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    for (const std::string& folder : VstPluginFolders()) {
        if (folder.empty() || folder[0] != '/')
            continue;
        std::string root = RealPath(folder);
        if (root.empty())
            continue;
        // The closing slash makes the prefix test stop at a folder boundary: "/usr/lib/vst/"
        // matches "/usr/lib/vst/a.so" but not "/usr/lib/vst-old/a.so".
        if (root.back() != '/')
            root += '/';
        if (resolved.compare(0, root.size(), root) == 0)
            return resolved;
    }
    return {};
}

// ------------------------------------------------------------------ buffers and editor

bool CVstAudioBuffers::Allocate(int inputs, int outputs)
{
    // Builds one silent buffer per output and a table of pointers to them. The table points into
    // m_outputs, so the two are always rebuilt or freed together. If memory runs out, everything
    // is released and the answer is false.
    try {
        m_inputs.assign(static_cast<size_t>(std::max(inputs, 0)), nullptr);
        m_outputs.clear();
        m_outputTable.clear();
        if (outputs > 0) {
            for (int i = 0; i < outputs; ++i)
                m_outputs.emplace_back(kOutputFloats, 0.0f);
            // The table has at least two entries, so that a mono plug-in can be read as stereo:
            // with one output both entries point to channel 0. With no outputs the table stays
            // empty.
            for (int i = 0; i < std::max(2, outputs); ++i)
                m_outputTable.push_back(m_outputs[static_cast<size_t>(i < outputs ? i : 0)].data());
        }
    } catch (const std::bad_alloc&) {
        Free();
        return false;
    }
    return true;
}

void CVstAudioBuffers::Free()
{
    m_inputs = {};
    m_outputs = {};
    m_outputTable = {};
}

// The rectangle belongs to the plug-in, so its values are copied out at once. Right and bottom are
// raised to left and top if needed, which keeps width and height from being negative. On false the
// arguments are left untouched.
bool CVstEditorLink::GetRect(int& left, int& top, int& right, int& bottom) const
{
    vst2::EditorRect* rect = nullptr;
    m_effect->Dispatch(vst2::effEditGetRect, 0, 0, &rect);
    if (!rect)
        return false;
    const vst2::EditorRect copy = *rect;
    left = copy.left;
    top = copy.top;
    right = std::max<int>(copy.right, copy.left);
    bottom = std::max<int>(copy.bottom, copy.top);
    return true;
}

// A non-null m_window marks the editor as open; Close relies on it. It is set after the plug-in
// has handled the call, whatever the plug-in answered.
bool CVstEditorLink::Open(void* window)
{
    m_effect->Dispatch(vst2::effEditOpen, 0, 0, window);
    m_window = window;
    return true;
}

// Sends effEditClose once for an open editor; a second call finds m_window null and returns false.
bool CVstEditorLink::Close()
{
    if (!m_window)
        return false;
    m_effect->Dispatch(vst2::effEditClose);
    m_window = nullptr;
    return true;
}

bool CVstEditorLink::Idle()
{
    m_effect->Dispatch(vst2::effEditIdle);
    return true;
}

// ------------------------------------------------------------------ effect

CVstEffect::~CVstEffect()
{
    Detach();
}

// Takes over an effect created by the plug-in's entry point. Registration comes before the checks
// on the channel counts, so a refusal goes through Detach, which takes the entry out again. Both
// counts must lie in 0 to kMaxChannels, and an editor link exists just for plug-ins that announce
// an editor.
bool CVstEffect::Attach(vst2::Effect* effect)
{
    if (!effect || effect->magic != vst2::kEffectMagic)
        return false;
    const int inputs = effect->numInputs;
    const int outputs = effect->numOutputs;
    m_effect = effect;
    Register(effect, this);
    if (inputs < 0 || inputs > kMaxChannels || outputs < 0 || outputs > kMaxChannels ||
        !m_buffers.Allocate(inputs, outputs)) {
        Detach();
        return false;
    }
    if (effect->flags & vst2::effFlagsHasEditor)
        m_editor = std::make_unique<CVstEditorLink>(this);
    return true;
}

// The order matters: closing the editor still dispatches through m_effect, and Unregister needs it
// as the key, so it is cleared last. This does not send effClose; that is the task of Close.
void CVstEffect::Detach()
{
    if (m_editor) {
        m_editor->Close();
        m_editor.reset();
    }
    m_buffers.Free();
    if (m_effect)
        Unregister(m_effect);
    m_effect = nullptr;
}

// All opcodes sent to the plug-in pass here. Without an attached effect or a dispatcher the answer
// is 0, the same value a plug-in may give for "no".
IntPtr CVstEffect::Dispatch(int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    if (!m_effect || !m_effect->dispatcher)
        return 0;
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
}

// As with the other calls below that return true after dispatching, the result says that an effect
// was there to be called, not that the plug-in accepted the request.
bool CVstEffect::Open()
{
    if (!m_effect)
        return false;
    Dispatch(vst2::effOpen);
    return true;
}

// The editor is closed and dropped before effClose, because a VST 2 plug-in normally destroys its
// effect while handling that opcode. A later Detach then finds no editor to dispatch to and uses
// m_effect merely as a registry key.
bool CVstEffect::Close()
{
    if (!m_effect)
        return false;
    if (m_editor) {
        m_editor->Close();
        m_editor.reset();
    }
    Dispatch(vst2::effClose);
    return true;
}

bool CVstEffect::SetSampleRate(float rate)
{
    if (!m_effect)
        return false;
    Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
    return true;
}

bool CVstEffect::SetBlockSize(int frames)
{
    if (!m_effect)
        return false;
    Dispatch(vst2::effSetBlockSize, 0, frames);
    return true;
}

// effMainsChanged with 1 switches processing on; Suspend sends the same opcode with 0.
bool CVstEffect::Resume()
{
    if (!m_effect)
        return false;
    Dispatch(vst2::effMainsChanged, 0, 1);
    return true;
}

bool CVstEffect::Suspend()
{
    if (!m_effect)
        return false;
    Dispatch(vst2::effMainsChanged, 0, 0);
    return true;
}

bool CVstEffect::ProcessEvents(vst2::Events* events)
{
    if (!m_effect)
        return false;
    Dispatch(vst2::effProcessEvents, 0, 0, events);
    return true;
}

bool CVstEffect::SetParameter(int index, float value)
{
    if (!m_effect || !m_effect->setParameter)
        return false;
    m_effect->setParameter(m_effect, index, value);
    return true;
}

bool CVstEffect::GetParameter(int index, float& value)
{
    if (!m_effect || !m_effect->getParameter)
        return false;
    value = m_effect->getParameter(m_effect, index);
    return true;
}

// Lets the plug-in write into a larger zeroed buffer and then cuts the text to the interface's
// length. With interfaceBytes of 8, an answer of 12 characters comes back as its first 7. The
// caller must pass a size from 1 to kTextBufferBytes.
bool CVstEffect::ReadText(int32_t opcode, int index, size_t interfaceBytes, std::string& text)
{
    if (!m_effect)
        return false;
    char buffer[kTextBufferBytes] = {};
    Dispatch(opcode, index, 0, buffer);
    buffer[interfaceBytes - 1] = 0;
    text.assign(buffer, ::strnlen(buffer, interfaceBytes - 1));
    return true;
}

bool CVstEffect::GetParameterName(int index, std::string& text)
{
    return ReadText(vst2::effGetParamName, index, vst2::kParamNameBytes, text);
}

bool CVstEffect::GetParameterLabel(int index, std::string& text)
{
    return ReadText(vst2::effGetParamLabel, index, vst2::kParamLabelBytes, text);
}

bool CVstEffect::GetParameterDisplay(int index, std::string& text)
{
    return ReadText(vst2::effGetParamDisplay, index, vst2::kParamDisplayBytes, text);
}

bool CVstEffect::GetVendorString(std::string& text)
{
    return ReadText(vst2::effGetVendorString, 0, vst2::kVendorBufferBytes, text);
}

bool CVstEffect::GetProductString(std::string& text)
{
    return ReadText(vst2::effGetProductString, 0, vst2::kVendorBufferBytes, text);
}

bool CVstEffect::GetParameterProperties(int index, vst2::ParameterProperties& properties)
{
    if (!m_effect)
        return false;
    // Room beyond the record for a plug-in that writes past it.
    alignas(vst2::ParameterProperties) char buffer[kTextBufferBytes] = {};
    // The record is copied out and tidied even when the plug-in does not answer 1, so the caller
    // gets terminated labels and an ordered integer range along with false.
    const bool ok = Dispatch(vst2::effGetParameterProperties, index, 0, buffer) == 1;
    std::memcpy(&properties, buffer, sizeof properties);
    properties.label[sizeof properties.label - 1] = 0;
    properties.shortLabel[sizeof properties.shortLabel - 1] = 0;
    properties.categoryLabel[sizeof properties.categoryLabel - 1] = 0;
    if (properties.maxInteger < properties.minInteger)
        std::swap(properties.minInteger, properties.maxInteger);
    return ok;
}

bool CVstEffect::SetBypass(bool on)
{
    if (!m_effect)
        return false;
    Dispatch(vst2::effSetBypass, 0, on ? 1 : 0);
    return true;
}

bool CVstEffect::CanBypass()
{
    if (!m_effect)
        return false;
    // A writable array is needed because Dispatch takes a plain void pointer, to which a string
    // literal does not convert.
    char text[] = "bypass";
    return Dispatch(vst2::effCanDo, 0, 0, text) == 1;
}

// The older accumulating call, which adds to what the outputs already hold; ProcessPlugin
// therefore clears them first.
bool CVstEffect::Process(float** inputs, float** outputs, int frames)
{
    if (!m_effect || !m_effect->process)
        return false;
    m_effect->process(m_effect, inputs, outputs, frames);
    return true;
}

bool CVstEffect::ProcessReplacing(float** inputs, float** outputs, int frames)
{
    if (!m_effect || !m_effect->processReplacing)
        return false;
    m_effect->processReplacing(m_effect, inputs, outputs, frames);
    return true;
}

bool CVstEffect::HasEditor() const
{
    return m_effect && (m_effect->flags & vst2::effFlagsHasEditor);
}

bool CVstEffect::CanReplace() const
{
    return m_effect && (m_effect->flags & vst2::effFlagsCanReplacing);
}

// This and NumOutputs answer from the buffers made in Attach, not from the plug-in's own fields,
// so the counts agree with the memory that was allocated.
int CVstEffect::NumInputs() const
{
    return m_buffers.InputCount();
}

int CVstEffect::NumOutputs() const
{
    return m_buffers.OwnOutputs();
}

// The plug-in's number is limited to 0 to 4096, which bounds loops over the parameters if it
// reports nonsense.
int CVstEffect::NumParams() const
{
    return m_effect ? std::clamp(m_effect->numParams, 0, 4096) : 0;
}

// ------------------------------------------------------------------ plug-in

CVstPlugin::~CVstPlugin()
{
    Unload();
}

bool CVstPlugin::Load(const std::string& path)
{
    // Stored before any check, so that the host can name the path of a plug-in that failed to
    // load.
    m_path = path;
    const std::string resolved = ResolvePluginPath(path);
    if (resolved.empty())
        return false;
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of rendering. RTLD_LOCAL
    // keeps one plug-in's symbols from being used to resolve those of another, which matters since
    // they export the same entry names.
    void* library = ::dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    // Plug-ins of the older style export their entry point as "main".
    void* entry = ::dlsym(library, "VSTPluginMain");
    if (!entry)
        entry = ::dlsym(library, "main");
    if (!entry) {
        ::dlclose(library);
        return false;
    }
    m_library = library;
    m_entry = reinterpret_cast<vst2::EntryPoint>(entry);
    return true;
}

// The entry point may already call the host back before it returns. The effect is not registered
// at that time, so such calls are served with a null plugin.
bool CVstPlugin::Instantiate()
{
    if (!m_entry)
        return false;
    vst2::Effect* effect = m_entry(&CVstHost::HostCallback);
    return effect && m_effect.Attach(effect);
}

// The effect is detached while the library is still mapped, because closing an open editor runs
// code in it.
void CVstPlugin::Unload()
{
    m_effect.Detach();
    if (m_library)
        ::dlclose(m_library);
    m_library = nullptr;
    m_entry = nullptr;
}

// ------------------------------------------------------------------ renderer

CVstRenderer::~CVstRenderer()
{
    Stop();
}

// Collects pointers to the effects in the order of the host's plug-ins. The host owns them, so
// rendering has to stop before they are unloaded.
bool CVstRenderer::OpenSource()
{
    m_chain.clear();
    for (size_t i = 0; i < m_host->PluginCount(); ++i) {
        CVstPlugin* plugin = m_host->GetPlugin(i);
        if (!plugin)
            return false;
        m_chain.push_back(&plugin->Effect());
    }
    // The song position starts again at zero, at 120 beats a minute in 4/4 time. Frame rate 1
    // picks the second entry of the table in Render, 25 frames a second.
    m_timeInfo = vst2::TimeInfo{};
    m_timeInfo.sampleRate = kSynthSampleRate;
    m_timeInfo.tempo = 120;
    m_timeInfo.timeSigNumerator = 4;
    m_timeInfo.timeSigDenominator = 4;
    m_timeInfo.smpteFrameRate = 1;
    return true;
}

void CVstRenderer::CloseSource()
{
    m_chain.clear();
}

// The pairs hold a message followed by its time, so message i is at 2 * i and its time at 2 * i +
// 1. The events are built once and the same list goes to every effect that is not skipped.
void CVstRenderer::Render(const uint32_t* pairs, size_t pairCount, uint32_t frames, uint32_t blockTime,
                          float* left, float* right)
{
    static constexpr double kFrameRates[] = {24, 25, 24, 30, 29.97, 30};
    m_timeInfo.nanoSeconds = static_cast<double>(Now()) * 1e6;
    const double seconds = m_timeInfo.samplePos / m_timeInfo.sampleRate;
    // Position in quarter notes: 2 seconds at tempo 120 give 2 * 120 / 60 = 4.
    m_timeInfo.ppqPos = seconds * m_timeInfo.tempo / 60.0;
    const int rate = std::clamp(m_timeInfo.smpteFrameRate, 0, 5);
    // The part of the current second in 80ths of a frame: half a second at 25 frames gives 0.5 *
    // 25 * 80 = 1000.
    m_timeInfo.smpteOffset = static_cast<int32_t>((seconds - std::floor(seconds)) * kFrameRates[rate] * 80.0);

    // The block's events. A message is placed at its time after the block
    // time, within the block and never before the one queued ahead of it.
    std::vector<vst2::MidiEvent> records(pairCount);
    std::vector<char> storage;
    vst2::Events* events = nullptr;
    if (pairCount > 0) {
        // Events ends in an array of pointers that is longer than its declaration, so the room is
        // computed as the header plus one pointer per message. The storage and the records must
        // both outlive the calls to the plug-ins, which get pointers into them.
        storage.assign(offsetof(vst2::Events, events) + pairCount * sizeof(vst2::MidiEvent*), 0);
        events = reinterpret_cast<vst2::Events*>(storage.data());
        events->numEvents = static_cast<int32_t>(pairCount);
        int64_t previous = 0;
        for (size_t i = 0; i < pairCount; ++i) {
            vst2::MidiEvent& e = records[i];
            e.type = vst2::kVstMidiType;
            e.byteSize = sizeof(vst2::MidiEvent);
            // A unit of time counts as 44 frames. With 512 frames, a message 5 after the block
            // time lands on frame 220, one 3 before it gives -132 and lands on 0, and one 12 after
            // it gives 528 and lands on 511. Subtracting unsigned and then reading the result as
            // signed keeps this right when the clock wraps: time 2 and block time 0xFFFFFFFE
            // differ by 4.
            const int64_t delta = static_cast<int64_t>(static_cast<int32_t>(pairs[2 * i + 1] - blockTime)) * 44;
            // The lower bound is the previous position, which keeps the order of the queue. The
            // upper bound requires a block of at least one frame.
            previous = std::clamp<int64_t>(delta, previous, static_cast<int64_t>(frames) - 1);
            e.deltaFrames = static_cast<int32_t>(previous);
            e.flags = vst2::kVstMidiEventIsRealtime;
            const uint32_t message = pairs[2 * i];
            // The first byte in memory is the low byte of the message on a little-endian machine,
            // so the status byte comes first, as the plug-in expects.
            std::memcpy(e.midiData, &message, 4);
            events->events[i] = &records[i];
        }
    }
    // Sent in a block without messages, so that effects still get their effProcessEvents call
    // before processing.
    vst2::Events empty{};

    float* inputs[2] = {const_cast<float*>(SilentInput(0)), const_cast<float*>(SilentInput(1))};
    float** current = inputs;
    CVstEffect* last = nullptr;
    // The first active effect hears silence and each later one hears the outputs of the one before
    // it. After an effect without outputs the chain falls back to silence.
    for (CVstEffect* effect : m_chain) {
        if (!effect->GetEffect() || effect->bypass)
            continue;
        ProcessPlugin(*effect, current, frames, events ? events : &empty);
        last = effect;
        current = effect->Buffers().Outputs() ? effect->Buffers().Outputs() : inputs;
    }
    if (last && last->Buffers().Outputs()) {
        // The level falls with the length of the chain, bypassed effects included: four plug-ins
        // give sqrt(1/4) = 0.5.
        const float gain = std::sqrt(1.0f / static_cast<float>(m_chain.size()));
        std::lock_guard<std::mutex> lock(last->Buffers());
        // Index 1 is valid for a mono plug-in too, since its output table repeats channel 0.
        float** out = last->Buffers().Outputs();
        for (uint32_t f = 0; f < frames; ++f) {
            left[f] = gain * out[0][f];
            right[f] = gain * out[1][f];
        }
    } else {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }
    // Advanced after processing, so a plug-in that asks for the time during the block gets the
    // position of the block's first frame.
    m_timeInfo.samplePos += frames;
}

// Runs one effect with its buffers locked. The events go first, because they apply to the block
// that is processed right after them.
void CVstRenderer::ProcessPlugin(CVstEffect& effect, float** inputs, uint32_t frames, vst2::Events* events)
{
    CVstAudioBuffers& buffers = effect.Buffers();
    std::lock_guard<std::mutex> lock(buffers);
    effect.ProcessEvents(events);
    // The first two channels come from the chain and further ones are silent: a plug-in with four
    // inputs gets inputs 0 and 1, then silence twice.
    float** own = buffers.Inputs();
    for (int i = 0; i < buffers.InputCount(); ++i)
        own[i] = i < 2 ? inputs[i] : const_cast<float*>(SilentInput(0));
    float** outputs = buffers.Outputs();
    for (int i = 0; i < buffers.OwnOutputs(); ++i)
        std::fill(outputs[i], outputs[i] + frames, 0.0f);
    const auto count = static_cast<int>(frames);
    if (effect.CanReplace())
        effect.ProcessReplacing(own, outputs, count);
    else
        effect.Process(own, outputs, count);
}

// ------------------------------------------------------------------ host

CVstHost::CVstHost()
{
    // The callback has no parameter that names a host, so the host constructed last is the one
    // that receives the plug-ins' calls.
    g_host = this;
}

CVstHost::~CVstHost()
{
    // The class is named explicitly since the derived part is already gone here. The pointer is
    // cleared after stopping, so that plug-ins can still call the host while they close.
    CVstHost::Stop();
    if (g_host == this)
        g_host = nullptr;
}

CVstHost* CVstHost::Get()
{
    return g_host;
}

CVstEffect* CVstHost::CurrentPlugin()
{
    return t_current;
}

CVstEffect* CVstHost::FindEffect(vst2::Effect* effect)
{
    if (!g_registry || !effect)
        return nullptr;
    const auto found = g_registry->find(effect);
    return found == g_registry->end() ? nullptr : found->second;
}

// Static, so that it fits the plug-in interface's plain function pointer. An unknown or null
// effect is passed on as a null plugin, which the handlers have to accept.
IntPtr CVstHost::HostCallback(vst2::Effect* effect, int32_t opcode, int32_t index, IntPtr value, void* ptr,
                              float opt)
{
    CVstHost* host = g_host;
    if (!host)
        return 0;
    return host->Dispatch(FindEffect(effect), opcode, index, value, ptr, opt);
}

IntPtr CVstHost::Dispatch(CVstEffect* plugin, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt)
{
    using namespace vst2;
    // Callbacks can nest: a handler may call the plug-in, which calls the host again on the same
    // thread. The outer wrapper is therefore kept and put back on the way out.
    CVstEffect* const outer = t_current;
    t_current = plugin;
    IntPtr result = 1;
    switch (opcode) {
    case audioMasterAutomate: result = OnAutomate(index, opt); break;
    case audioMasterVersion: result = OnVersion(); break;
    case audioMasterPinConnected: result = OnPinConnected(); break;
    case audioMasterGetTime: result = OnGetTime(); break;
    case audioMasterSizeWindow: result = OnSizeWindow(index, static_cast<int32_t>(value)); break;
    case audioMasterGetSampleRate: result = OnGetSampleRate(); break;
    case audioMasterGetBlockSize: result = OnGetBlockSize(); break;
    case audioMasterGetVendorString: result = OnGetVendorString(static_cast<char*>(ptr)); break;
    case audioMasterGetProductString: result = OnGetProductString(static_cast<char*>(ptr)); break;
    case audioMasterGetVendorVersion: result = OnGetVendorVersion(); break;
    case audioMasterCanDo: result = CanDo(static_cast<const char*>(ptr)); break;
    case audioMasterGetLanguage: result = 1; break;
    case audioMasterCurrentId:
    case audioMasterTempoAt:
    case audioMasterGetNumAutomatableParameters:
    case audioMasterGetParameterQuantization:
    case audioMasterIOChanged:
    case audioMasterGetInputLatency:
    case audioMasterGetOutputLatency:
    case audioMasterGetPreviousPlug:
    case audioMasterGetNextPlug:
    case audioMasterWillReplaceOrAccumulate:
    case audioMasterGetCurrentProcessLevel:
    case audioMasterGetAutomationState:
    case audioMasterOfflineGetCurrentPass:
    case audioMasterOfflineGetCurrentMetaPass:
    case audioMasterGetOutputSpeakerArrangement:
    case audioMasterVendorSpecific:
    case audioMasterOpenWindow:
    case audioMasterGetDirectory:
    case audioMasterOpenFileSelector:
    case audioMasterCloseFileSelector:
    case audioMasterGetInputSpeakerArrangement: result = 0; break;
    // An opcode that is not listed is answered with 1, or 0 when it is negative.
    default: result = opcode < 0 ? 0 : 1; break;
    }
    t_current = outer;
    return result;
}

IntPtr CVstHost::OnAutomate(int32_t index, float value)
{
    CVstEffect* plugin = CurrentPlugin();
    if (!plugin)
        return 1;
    // Until the bypass parameter is known, the name of each changed parameter is looked up; the
    // first one called "bypass" in any case is remembered by its index. The value -1 means not
    // found yet.
    if (plugin->bypassParameter == -1) {
        std::string name;
        plugin->GetParameterName(index, name);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name != "bypass")
            return 1;
        plugin->bypassParameter = index;
    }
    if (index == plugin->bypassParameter) {
        // A plug-in that supports bypassing is told to do so itself. For others the flag is set,
        // and Render then leaves the effect out of the chain. Just a value of exactly 1 counts as
        // on.
        if (plugin->CanBypass())
            plugin->SetBypass(value == 1.0f);
        else
            plugin->bypass = (value == 1.0f);
    }
    return 1;
}

// Resizes nothing here; the answer says whether the current plug-in has an open editor.
IntPtr CVstHost::OnSizeWindow(int32_t, int32_t)
{
    CVstEffect* plugin = CurrentPlugin();
    return plugin && plugin->GetEditor() && plugin->GetEditor()->Window() ? 1 : 0;
}

IntPtr CVstHost::CanDo(const char* capability)
{
    if (!capability)
        return 0;
    struct Answer {
        const char* name;
        int yes; // 1 yes, 0 no, 2 events (synthesiser), 3 file selector (synthesiser)
    };
    static const Answer kAnswers[] = {
        {"sendVstEvents", 2},       {"sendVstMidiEvent", 2},     {"sendVstTimeInfo", 1},
        {"receiveVstEvents", 0},    {"receiveVstMidiEvent", 0},  {"receiveVstTimeInfo", 0},
        {"reportConnectionChanges", 0}, {"acceptIOChanges", 0},  {"sizeWindow", 1},
        {"asyncProcessing", 0},     {"offline", 0},              {"supplyIdle", 0},
        {"supportShell", 0},        {"openFileSelector", 3},     {"editFile", 0},
        {"closeFileSelector", 3},   {"startStopProcess", 0},     {"shellCategory", 0},
        {"sendVstMidiEventFlagIsRealtime", 0},
    };
    // The comparison is exact and case-sensitive, and reads at most 256 characters of the
    // plug-in's text. A capability missing from the table gets 0.
    const std::string asked(capability, ::strnlen(capability, 256));
    for (const Answer& answer : kAnswers)
        if (asked == answer.name) {
            if (answer.yes == 2)
                return CanSendVstEvents() ? 1 : 0;
            if (answer.yes == 3)
                return CanOpenFileSelector() ? 1 : 0;
            return answer.yes;
        }
    return 0;
}

CVstPlugin* CVstHost::AddPlugin()
{
    m_plugins.push_back(std::make_unique<CVstPlugin>());
    return m_plugins.back().get();
}

// Brings up all plug-ins or none: the libraries are all loaded first, then instantiated, then
// opened, and any failure ends in Stop. The failing path is noted before that, because Stop
// empties the list.
bool CVstHost::Start()
{
    m_failedPath.clear();
    bool ok = LoadPlugins();
    // Loading ends at the first failure, so the culprit is the plug-in added last.
    if (!ok && !m_plugins.empty())
        m_failedPath = m_plugins.back()->Path();
    for (size_t i = 0; ok && i < m_plugins.size(); ++i)
        if (!(ok = m_plugins[i]->Instantiate()))
            m_failedPath = m_plugins[i]->Path();
    ok = ok && OpenPlugins() && m_renderer.Start();
    if (!ok)
        Stop();
    return ok;
}

bool CVstHost::OpenPlugins()
{
    for (auto& plugin : m_plugins) {
        CVstEffect& effect = plugin->Effect();
        if (!effect.GetEffect())
            return false;
        effect.Open();
        effect.SetSampleRate(kSampleRate);
        effect.SetBlockSize(11025);
        effect.Resume();
        // The plug-in is suspended around the second SetBlockSize because a VST 2 host changes the
        // block size while processing is off. The size that stays in force is kBlockSize.
        effect.Suspend();
        effect.SetBlockSize(kBlockSize);
        effect.Resume();
    }
    return true;
}

// A plug-in without an effect makes the answer false but does not keep the others from being
// closed.
bool CVstHost::ClosePlugins()
{
    bool ok = true;
    for (auto& plugin : m_plugins) {
        CVstEffect& effect = plugin->Effect();
        if (!effect.GetEffect()) {
            ok = false;
            continue;
        }
        effect.Suspend();
        effect.Close();
    }
    return ok;
}

void CVstHost::UnloadPlugins()
{
    while (!m_plugins.empty()) {
        // The plug-in leaves the list before it is unloaded, so a callback made meanwhile does not
        // find it there. It is destroyed at the end of the pass.
        std::unique_ptr<CVstPlugin> plugin = std::move(m_plugins.front());
        m_plugins.erase(m_plugins.begin());
        plugin->Unload();
    }
}

// Rendering ends before the plug-ins are closed and unloaded, since the renderer holds pointers to
// their effects. Each call stands before "&& ok", so it runs even if an earlier step failed.
bool CVstHost::Stop()
{
    bool ok = m_renderer.StopTimer();
    ok = m_renderer.Stop() && ok;
    ok = ClosePlugins() && ok;
    UnloadPlugins();
    return ok;
}

// Gives time to the editors that are open and tells the caller whether there were any.
bool CVstHost::IdleEditors()
{
    bool any = false;
    for (auto& plugin : m_plugins)
        if (CVstEditorLink* editor = plugin->Effect().GetEditor(); editor && editor->Window()) {
            editor->Idle();
            any = true;
        }
    return any;
}

// ------------------------------------------------------------------ the synthesiser

namespace {
// The player's lock guards the pointer and the calls that feed the player;
// threads are never stopped while it is held (a timer tick or a render may
// want it). Opening, closing and restarting go one at a time under their own lock.
std::mutex g_playerMutex;
// Where both locks are needed, this one is taken first. Taking them the other way round could
// deadlock against Restart or OutClose.
std::mutex g_lifeMutex;
// The open device's player, or null. It is published by OutOpen once the player runs, and deleted
// by OutClose.
CNativeSoundsPlayer* g_player = nullptr;
VstWindowMaker g_windowMaker;
// Not owned here; null while no setup view is registered.
IVstSetupView* g_setupView = nullptr;

// Without an application object there is no UI thread, so the answer is false.
bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::string PluginSetting()
{
    IPropertiesOwner* settings = GetPlaybackSettings();
    return settings ? settings->GetSettingString(CNativeSoundsPlayer::kSettingPlugins) : std::string();
}
} // namespace

std::string GetDefaultPlugins()
{
    // The two instruments proposed elsewhere are found through a registry this platform lacks.
    return {};
}

void SetVstWindowMaker(VstWindowMaker maker)
{
    g_windowMaker = std::move(maker);
}

void SetOpenSetupView(IVstSetupView* view)
{
    g_setupView = view;
}

IVstSetupView* OpenSetupView()
{
    return g_setupView;
}

CNativeSoundsPlayer::CNativeSoundsPlayer()
{
    // The context object lives in the application's thread, so that calls queued to it run there.
    // Qt drops the calls still pending when the object is destroyed. Without an application there
    // is no context, and changes reported on other threads are not shown.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        m_uiContext = std::make_unique<QObject>();
        if (m_uiContext->thread() != app->thread())
            m_uiContext->moveToThread(app->thread());
    }
}

CNativeSoundsPlayer::~CNativeSoundsPlayer()
{
    // Stops while the window maps still exist; the base destructor then stops once more with an
    // empty plug-in list.
    CNativeSoundsPlayer::Stop();
}

// The windows go first, because their editor links belong to the plug-ins that the base class
// unloads.
bool CNativeSoundsPlayer::Stop()
{
    DestroyWindows();
    return CVstHost::Stop();
}

bool CNativeSoundsPlayer::Restart()
{
    std::lock_guard<std::mutex> life(g_lifeMutex);
    // Nothing reaches the player while it restarts.
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(g_playerMutex);
        // A player that is not the published one can be restarted too; it is not published
        // afterwards.
        current = g_player == this;
        if (current)
            g_player = nullptr;
    }
    Renderer().StopTimer();
    Stop();
    const bool ok = Start();
    Renderer().StartTimer();
    if (current) {
        std::lock_guard<std::mutex> lock(g_playerMutex);
        // Put back even if Start failed, so that OutClose can still find the player and delete it.
        g_player = this;
    }
    return ok;
}

void CNativeSoundsPlayer::DestroyWindows()
{
    // Each editor is closed while the window it draws into still exists.
    for (auto& [index, window] : m_editors) {
        CVstPlugin* plugin = GetPlugin(static_cast<size_t>(index));
        if (CVstEditorLink* link = plugin ? plugin->Effect().GetEditor() : nullptr)
            link->Close();
        window.reset();
    }
    m_editors.clear();
    m_parameters.clear();
}

bool CNativeSoundsPlayer::ShowEditor(int index, std::optional<int> top)
{
    // A window is made on the first request and kept, so later calls just show it again. It is
    // false if the plug-in has no editor or no window maker is set.
    auto it = m_editors.find(index);
    if (it == m_editors.end()) {
        CVstPlugin* plugin = index >= 0 ? GetPlugin(static_cast<size_t>(index)) : nullptr;
        CVstEditorLink* link = plugin && plugin->Effect().HasEditor() ? plugin->Effect().GetEditor() : nullptr;
        if (!link || !g_windowMaker.editor)
            return false;
        int left = 0, rectTop = 0, right = 0, bottom = 0;
        // Used for a side the plug-in gives no size for: a rectangle 640 wide and 0 high leads to
        // a window of 640 by 400.
        int width = 800, height = 400;
        if (link->GetRect(left, rectTop, right, bottom)) {
            if (right > left)
                width = right - left;
            if (bottom > rectTop)
                height = bottom - rectTop;
        }
        std::unique_ptr<IVstPluginWindow> window = g_windowMaker.editor(*link, width, height, this);
        if (!window)
            return false;
        it = m_editors.emplace(index, std::move(window)).first;
    }
    it->second->ShowWindow(top);
    return true;
}

bool CNativeSoundsPlayer::HideEditor(int index)
{
    const auto it = m_editors.find(index);
    if (it == m_editors.end())
        return false;
    it->second->HideWindow();
    return true;
}

bool CNativeSoundsPlayer::IsEditorVisible(int index) const
{
    const auto it = m_editors.find(index);
    return it != m_editors.end() && it->second->IsWindowVisible();
}

bool CNativeSoundsPlayer::ShowParameters(int index)
{
    auto it = m_parameters.find(index);
    if (it == m_parameters.end()) {
        if (!g_windowMaker.parameters)
            return false;
        // Unlike ShowEditor, a missing plug-in is passed on as null and the window maker decides;
        // no window means false.
        CVstPlugin* plugin = index >= 0 ? GetPlugin(static_cast<size_t>(index)) : nullptr;
        std::unique_ptr<IVstPluginWindow> window = g_windowMaker.parameters(plugin, this);
        if (!window)
            return false;
        it = m_parameters.emplace(index, std::move(window)).first;
    }
    it->second->ShowWindow(std::nullopt);
    return true;
}

bool CNativeSoundsPlayer::HideParameters(int index)
{
    const auto it = m_parameters.find(index);
    if (it == m_parameters.end())
        return false;
    it->second->HideWindow();
    return true;
}

bool CNativeSoundsPlayer::AreParametersVisible(int index) const
{
    const auto it = m_parameters.find(index);
    return it != m_parameters.end() && it->second->IsWindowVisible();
}

// The window stays owned by the map, so the pointer is good until DestroyWindows. Null means that
// none has been made for this index.
IVstPluginWindow* CNativeSoundsPlayer::EditorWindow(int index) const
{
    const auto it = m_editors.find(index);
    return it == m_editors.end() ? nullptr : it->second.get();
}

IVstPluginWindow* CNativeSoundsPlayer::ParametersWindow(int index) const
{
    const auto it = m_parameters.find(index);
    return it == m_parameters.end() ? nullptr : it->second.get();
}

void CNativeSoundsPlayer::OnWindowClosed()
{
    if (g_setupView)
        g_setupView->UpdateButtons();
}

// Compares addresses without looking into the effect, so it can be asked about a pointer whose
// effect is already gone. Null gives -1.
int CNativeSoundsPlayer::IndexOf(const CVstEffect* effect) const
{
    for (size_t i = 0; i < PluginCount(); ++i)
        if (&GetPlugin(i)->Effect() == effect)
            return static_cast<int>(i);
    return -1;
}

void CNativeSoundsPlayer::UpdateAutomated(CVstEffect* effect, int32_t index)
{
    // The effect may have gone while the update waited for this thread.
    const int plugin = IndexOf(effect);
    // The index test has to come first: it shows that the effect still exists before the pointer
    // is followed. The dialog is updated while the plug-in's editor is open.
    if (plugin < 0 || !effect->GetEditor() || !effect->GetEditor()->Window() || !m_editors.count(plugin))
        return;
    if (IVstPluginWindow* dialog = ParametersWindow(plugin))
        dialog->UpdateParam(index);
}

// Each path is ended by a line break, and text after the last one is ignored: "/x/a.so\n/x/b.so"
// loads just the first. An empty line fails, because an empty path does not resolve.
bool CNativeSoundsPlayer::LoadPlugins()
{
    const std::string text = PluginSetting();
    if (text.find('\n') == std::string::npos)
        return false;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string path = text.substr(start, end - start);
        start = end + 1;
        // The plug-in is added before it loads, so on failure it is the last in the list, where
        // Start looks for its path.
        if (!AddPlugin()->Load(path))
            return false;
    }
    return true;
}

IntPtr CNativeSoundsPlayer::OnAutomate(int32_t index, float)
{
    // The parameter dialog follows the plug-in's own changes; a call from the
    // render thread is handed over without waiting.
    CVstEffect* effect = CurrentPlugin();
    if (!effect)
        return 1;
    // The queued call carries the bare pointer, and UpdateAutomated checks it again when it runs.
    if (OnUiThread())
        UpdateAutomated(effect, index);
    else if (m_uiContext)
        QMetaObject::invokeMethod(
            m_uiContext.get(), [this, effect, index] { UpdateAutomated(effect, index); }, Qt::QueuedConnection);
    return 1;
}

IntPtr CNativeSoundsPlayer::OnSizeWindow(int32_t width, int32_t height)
{
    CVstEffect* effect = CurrentPlugin();
    const int plugin = IndexOf(effect);
    // IndexOf gives -1 for a null effect, so testing it first protects the uses after it. Calls
    // from other threads are refused, because windows may be touched on the UI thread alone.
    if (plugin < 0 || !effect->GetEditor() || !effect->GetEditor()->Window() || !OnUiThread())
        return 0;
    IVstPluginWindow* window = EditorWindow(plugin);
    if (!window)
        return 0;
    window->SetClientSize(width, height);
    return 1;
}

IntPtr CNativeSoundsPlayer::OnGetTime()
{
    // The plug-in gets the address of the renderer's own record, not a copy, in the integer result
    // as VST 2 expects.
    return reinterpret_cast<IntPtr>(Renderer().GetTimeInfo());
}

IntPtr CNativeSoundsPlayer::OnGetVendorString(char* text)
{
    CopyCut(text, kVendor);
    return 1;
}

IntPtr CNativeSoundsPlayer::OnGetProductString(char* text)
{
    CopyCut(text, kProduct);
    return 1;
}

CNativeSoundsPlayer* CNativeSoundsPlayer::Instance()
{
    std::lock_guard<std::mutex> lock(g_playerMutex);
    return g_player;
}

unsigned CNativeSoundsPlayer::OutGetNumDevs()
{
    const std::string text = PluginSetting();
    const size_t end = text.find('\n');
    // One device is offered when the first line of the setting holds text; a setting that starts
    // with a line break gives 0.
    return end != std::string::npos && end > 0 ? 1 : 0;
}

unsigned CNativeSoundsPlayer::OutGetDevCaps(unsigned, MidiOutCaps* caps, unsigned size)
{
    // The size must match exactly, which rejects a caller built with another layout of the record.
    if (!caps || size != sizeof(MidiOutCaps))
        return kMmInvalidParam;
    *caps = MidiOutCaps{};
    CopyDeviceName("VST plugins", caps->name);
    caps->technology = 7;
    caps->voices = 16;
    caps->notes = 1;
    caps->channelMask = 0xFFFF;
    return kMmNoError;
}

unsigned CNativeSoundsPlayer::OutOpen(unsigned device)
{
    if (device != 0)
        return kMmBadDeviceId;
    // Held from the check to the publication, so two simultaneous opens cannot both create a
    // player.
    std::lock_guard<std::mutex> life(g_lifeMutex);
    if (Instance())
        return kMmAllocated;
    std::unique_ptr<CNativeSoundsPlayer> player;
    try {
        player = std::make_unique<CNativeSoundsPlayer>();
    } catch (const std::bad_alloc&) {
        return kMmNoMemory;
    }
    // On failure the unique_ptr destroys the player, and its destructor stops whatever had been
    // started.
    if (!player->Start() || !player->Renderer().StartTimer())
        return kMidiNoDevice;
    std::lock_guard<std::mutex> lock(g_playerMutex);
    g_player = player.release();
    return kMmNoError;
}

unsigned CNativeSoundsPlayer::OutClose(unsigned)
{
    std::lock_guard<std::mutex> life(g_lifeMutex);
    CNativeSoundsPlayer* player = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_playerMutex);
        // Taken out first, so that no new message reaches the player while it stops. If stopping
        // fails it is put back, and a later close can try again.
        player = std::exchange(g_player, nullptr);
    }
    if (!player)
        return kMmInvalidHandle;
    if (!player->Renderer().StopTimer() || !player->Stop()) {
        std::lock_guard<std::mutex> lock(g_playerMutex);
        g_player = player;
        return kMidiStillPlaying;
    }
    delete player;
    return kMmNoError;
}

unsigned CNativeSoundsPlayer::OutReset(unsigned)
{
    // Keeps OutClose from deleting the player between the lookup and the timer calls.
    std::lock_guard<std::mutex> life(g_lifeMutex);
    CNativeSoundsPlayer* player = Instance();
    if (!player)
        return kMmInvalidHandle;
    player->Renderer().StopTimer();
    player->Renderer().StartTimer();
    return kMmNoError;
}

unsigned CNativeSoundsPlayer::OutShortMsg(unsigned, uint32_t message)
{
    // Held over the calls to AddEvent, so the player cannot be deleted while a message is being
    // handed over.
    std::lock_guard<std::mutex> lock(g_playerMutex);
    if (!g_player)
        return kMmInvalidHandle;
    CVstRenderer& renderer = g_player->Renderer();
    // A note-on is preceded by controller 11, expression, carrying the note's velocity on the same
    // channel. Message 0x002D3C90, velocity 45, first sends 0x002D0BB0. If that cannot be queued,
    // the note is not sent either.
    if ((message & 0xF0) == 0x90) {
        const uint32_t channel = message & 0x0F;
        const uint32_t velocity = (message >> 16) & 0xFF;
        if (!renderer.AddEvent(0xB0 | channel | (11u << 8) | (velocity << 16)))
            return kMidiNotReady;
        // Velocities up to 90 are scaled by 70/90 and higher ones stay: 45 becomes 35, 90 becomes
        // 70, 91 stays 91. Zero stays zero, which keeps a note-on that means note-off intact.
        const uint32_t scaled = velocity > 90 ? velocity : velocity * 70 / 90;
        message = (message & 0xFF00FFFFu) | (scaled << 16);
    }
    return renderer.AddEvent(message) ? kMmNoError : kMidiNotReady;
}

// The caller's variable is left unwritten.
unsigned CNativeSoundsPlayer::OutGetVolume(unsigned, uint32_t*)
{
    return kMmNotSupported;
}

unsigned CNativeSoundsPlayer::OutSetVolume(unsigned, uint32_t)
{
    return kMmNotSupported;
}
