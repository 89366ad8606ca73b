#pragma once
// The host of version 2 instrument and effect plug-ins: loading, the host
// callback, the calls into a plug-in, and the renderer that runs the chain.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "playback/synth/SynthRenderer.h"
#include "playback/vst/Vst2Abi.h"

class CVstEffect;
class CVstHost;
class CVstPlugin;
class QObject;

// The buffers of one plug-in; locked while it processes and while its outputs are read.
class CVstAudioBuffers : public std::mutex {
public:
    static constexpr size_t kOutputFloats = 24000;
    bool Allocate(int inputs, int outputs);
    void Free();
    float** Inputs() { return m_inputs.empty() ? nullptr : m_inputs.data(); }
    float** Outputs() { return m_outputTable.empty() ? nullptr : m_outputTable.data(); }
    int InputCount() const { return static_cast<int>(m_inputs.size()); }
    int OutputEntries() const { return static_cast<int>(m_outputTable.size()); }
    int OwnOutputs() const { return static_cast<int>(m_outputs.size()); }

private:
    std::vector<float*> m_inputs;
    std::vector<std::vector<float>> m_outputs;
    std::vector<float*> m_outputTable;
};

// The window that shows a plug-in's editor (recorded once opened in one).
class CVstEditorLink {
public:
    explicit CVstEditorLink(CVstEffect* effect) : m_effect(effect) {}
    bool GetRect(int& left, int& top, int& right, int& bottom) const;
    bool Open(void* window);
    bool Close();
    bool Idle();
    void* Window() const { return m_window; }

private:
    CVstEffect* m_effect;
    void* m_window = nullptr;
};

class CVstEffect {
public:
    // Inputs and outputs a plug-in may declare; beyond these it is refused.
    static constexpr int kMaxChannels = 64;

    CVstEffect() = default;
    ~CVstEffect();
    CVstEffect(const CVstEffect&) = delete;
    CVstEffect& operator=(const CVstEffect&) = delete;

    bool Attach(vst2::Effect* effect);
    void Detach();
    vst2::Effect* GetEffect() const { return m_effect; }
    CVstEditorLink* GetEditor() const { return m_editor.get(); }
    CVstAudioBuffers& Buffers() { return m_buffers; }

    bool Open();
    bool Close();
    bool SetSampleRate(float rate);
    bool SetBlockSize(int frames);
    bool Resume();
    bool Suspend();
    bool ProcessEvents(vst2::Events* events);
    bool SetParameter(int index, float value);
    bool GetParameter(int index, float& value);
    bool GetParameterName(int index, std::string& text);
    bool GetParameterLabel(int index, std::string& text);
    bool GetParameterDisplay(int index, std::string& text);
    bool GetParameterProperties(int index, vst2::ParameterProperties& properties);
    bool SetBypass(bool on);
    bool CanBypass();
    bool GetVendorString(std::string& text);
    bool GetProductString(std::string& text);
    bool Process(float** inputs, float** outputs, int frames);
    bool ProcessReplacing(float** inputs, float** outputs, int frames);
    bool HasEditor() const;
    bool CanReplace() const;
    // The effect's counts, bounded to what the host accepts.
    int NumInputs() const;
    int NumOutputs() const;
    int NumParams() const;

    vst2::IntPtr Dispatch(int32_t opcode, int32_t index = 0, vst2::IntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);

    std::atomic<bool> bypass{false};
    int bypassParameter = -1;

private:
    bool ReadText(int32_t opcode, int index, size_t interfaceBytes, std::string& text);

    vst2::Effect* m_effect = nullptr;
    std::unique_ptr<CVstEditorLink> m_editor;
    CVstAudioBuffers m_buffers;
};

class CVstPlugin {
public:
    virtual ~CVstPlugin();
    // Loads the file: only from the plug-in folders, by its resolved path.
    bool Load(const std::string& path);
    bool Instantiate();
    void Unload();
    // The path it was loaded from, as given.
    const std::string& Path() const { return m_path; }
    CVstEffect& Effect() { return m_effect; }
    bool IsLoaded() const { return m_library != nullptr; }
    // A scripted plug-in without a library (fuzzing, tests of the host).
    void SetEntryPoint(vst2::EntryPoint entry) { m_entry = entry; }

private:
    void* m_library = nullptr;
    vst2::EntryPoint m_entry = nullptr;
    std::string m_path;
    CVstEffect m_effect;
};

// The folders plug-ins load from: VST_PATH (colon-separated), else ~/.vst,
// /usr/local/lib/vst and /usr/lib/vst.
std::vector<std::string> VstPluginFolders();
// The resolved path of a plug-in file, or empty when it may not be loaded.
std::string ResolvePluginPath(const std::string& path);

// Renders blocks through the chain of plug-ins.
class CVstRenderer : public CSynthRenderer {
public:
    explicit CVstRenderer(CVstHost* host) : m_host(host) {}
    ~CVstRenderer() override;
    vst2::TimeInfo* GetTimeInfo() { return &m_timeInfo; }
    size_t ChainLength() const { return m_chain.size(); }

protected:
    bool OpenSource() override;
    void CloseSource() override;
    void Render(const uint32_t* pairs, size_t pairCount, uint32_t frames, uint32_t blockTime, float* left,
                float* right) override;

private:
    void ProcessPlugin(CVstEffect& effect, float** inputs, uint32_t frames, vst2::Events* events);

    CVstHost* m_host;
    std::vector<CVstEffect*> m_chain;
    vst2::TimeInfo m_timeInfo{};
};

// The single host of the process.
class CVstHost {
public:
    static constexpr float kSampleRate = 44100.0f;
    static constexpr int kBlockSize = 4410;

    CVstHost();
    virtual ~CVstHost();
    CVstHost(const CVstHost&) = delete;
    CVstHost& operator=(const CVstHost&) = delete;

    static CVstHost* Get();
    static vst2::IntPtr HostCallback(vst2::Effect* effect, int32_t opcode, int32_t index, vst2::IntPtr value,
                                     void* ptr, float opt);

    virtual bool Start();
    virtual bool Stop();
    virtual bool LoadPlugins() { return false; }
    // The path of the plug-in that made the last Start fail; empty when none
    // did (the output failed, or the list was empty).
    const std::string& FailedPath() const { return m_failedPath; }
    bool IdleEditors();
    size_t PluginCount() const { return m_plugins.size(); }
    CVstPlugin* GetPlugin(size_t index) const { return index < m_plugins.size() ? m_plugins[index].get() : nullptr; }
    CVstRenderer& Renderer() { return m_renderer; }
    // The plug-in whose callback this thread is answering.
    static CVstEffect* CurrentPlugin();
    // The registered effect of an effect structure, or null.
    static CVstEffect* FindEffect(vst2::Effect* effect);

    vst2::IntPtr Dispatch(CVstEffect* plugin, int32_t opcode, int32_t index, vst2::IntPtr value, void* ptr,
                          float opt);

protected:
    CVstPlugin* AddPlugin();
    void SetFailedPath(const std::string& path) { m_failedPath = path; }
    bool OpenPlugins();
    bool ClosePlugins();
    void UnloadPlugins();

    // Handlers that differ between the base host and the synthesiser's.
    virtual vst2::IntPtr OnAutomate(int32_t index, float value);
    virtual vst2::IntPtr OnVersion() { return 0; }
    virtual vst2::IntPtr OnPinConnected() { return 0; }
    virtual vst2::IntPtr OnGetTime() { return 0; }
    virtual vst2::IntPtr OnGetSampleRate() { return 0; }
    virtual vst2::IntPtr OnGetBlockSize() { return 0; }
    virtual vst2::IntPtr OnGetVendorString(char*) { return 1; }
    virtual vst2::IntPtr OnGetProductString(char*) { return 1; }
    virtual vst2::IntPtr OnGetVendorVersion() { return 0; }
    virtual vst2::IntPtr OnSizeWindow(int32_t width, int32_t height);
    // Yes (1) or no (0) to a capability named exactly as the table spells it.
    virtual vst2::IntPtr CanDo(const char* capability);
    virtual bool CanSendVstEvents() const { return false; }
    virtual bool CanOpenFileSelector() const { return false; }

private:
    std::vector<std::unique_ptr<CVstPlugin>> m_plugins;
    CVstRenderer m_renderer{this};
    std::string m_failedPath;
};

// Told when the user closes one of the synthesiser's plug-in windows.
class CVstWndListener {
public:
    virtual ~CVstWndListener() = default;
    virtual void OnWindowClosed() = 0;
};

// A window the synthesiser keeps for one of its plug-ins: the editor or the
// parameter dialog. User-interface thread only.
class IVstPluginWindow {
public:
    virtual ~IVstPluginWindow() = default;
    // Shows it; with a top coordinate, first moves it to the right edge of the desktop at that height.
    virtual void ShowWindow(std::optional<int> top) = 0;
    virtual void HideWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    // Editors: the client area becomes width x height.
    virtual void SetClientSize(int /*width*/, int /*height*/) {}
    // Parameter dialogs: the row of the parameter follows the plug-in.
    virtual void UpdateParam(int /*index*/) {}
};

// How the user interface makes the synthesiser's windows. An editor window
// opens the editor in itself (effEditOpen) and stays hidden; null on failure.
struct VstWindowMaker {
    std::function<std::unique_ptr<IVstPluginWindow>(CVstEditorLink& link, int width, int height,
                                                    CVstWndListener* listener)>
        editor;
    std::function<std::unique_ptr<IVstPluginWindow>(CVstPlugin* plugin, CVstWndListener* listener)> parameters;
};
void SetVstWindowMaker(VstWindowMaker maker);

// The open setup dialog, refreshed when a plug-in window closes.
class IVstSetupView {
public:
    virtual ~IVstSetupView() = default;
    virtual void UpdateButtons() = 0;
};
void SetOpenSetupView(IVstSetupView* view);
IVstSetupView* OpenSetupView();

// The software synthesiser behind the "VST plugins" output.
class CNativeSoundsPlayer : public CVstHost, public CVstWndListener {
public:
    static constexpr uint32_t kSettingPlugins = 1824;
    static constexpr const char* kVendor = "Korvanta Corporation";
    static constexpr const char* kProduct = "Melvora";

    CNativeSoundsPlayer();
    ~CNativeSoundsPlayer() override;
    bool Stop() override;
    bool LoadPlugins() override;
    // Stops and starts again with the plug-in list of the settings; false when it does not start.
    bool Restart();

    // The plug-in windows, by plug-in index (user-interface thread).
    bool ShowEditor(int index, std::optional<int> top = std::nullopt);
    bool HideEditor(int index);
    bool IsEditorVisible(int index) const;
    bool ShowParameters(int index);
    bool HideParameters(int index);
    bool AreParametersVisible(int index) const;
    IVstPluginWindow* EditorWindow(int index) const;
    IVstPluginWindow* ParametersWindow(int index) const;
    void OnWindowClosed() override;

    // The routines of the output, in the multimedia result convention.
    static unsigned OutGetNumDevs();
    static unsigned OutGetDevCaps(unsigned device, struct MidiOutCaps* caps, unsigned size);
    static unsigned OutOpen(unsigned device);
    static unsigned OutClose(unsigned device);
    static unsigned OutReset(unsigned device);
    static unsigned OutShortMsg(unsigned device, uint32_t message);
    static unsigned OutGetVolume(unsigned device, uint32_t* volume);
    static unsigned OutSetVolume(unsigned device, uint32_t volume);
    // The synthesiser while the output is open.
    static CNativeSoundsPlayer* Instance();

protected:
    vst2::IntPtr OnAutomate(int32_t index, float value) override;
    vst2::IntPtr OnVersion() override { return 2400; }
    vst2::IntPtr OnPinConnected() override { return 1; }
    vst2::IntPtr OnGetTime() override;
    vst2::IntPtr OnGetSampleRate() override { return 44100; }
    vst2::IntPtr OnGetBlockSize() override { return kBlockSize; }
    vst2::IntPtr OnGetVendorString(char* text) override;
    vst2::IntPtr OnGetProductString(char* text) override;
    vst2::IntPtr OnGetVendorVersion() override { return 1058; }
    vst2::IntPtr OnSizeWindow(int32_t width, int32_t height) override;
    bool CanSendVstEvents() const override { return true; }
    bool CanOpenFileSelector() const override { return true; }

private:
    // The parameter dialog of an automated plug-in follows it (user-interface thread).
    void UpdateAutomated(CVstEffect* effect, int32_t index);
    int IndexOf(const CVstEffect* effect) const;
    void DestroyWindows();

    std::map<int, std::unique_ptr<IVstPluginWindow>> m_editors;
    std::map<int, std::unique_ptr<IVstPluginWindow>> m_parameters;
    // Lives on the user-interface thread: automation from other threads is handed to it.
    std::unique_ptr<QObject> m_uiContext;
};

// Multimedia result codes the output answers.
constexpr unsigned kMmNoError = 0;
constexpr unsigned kMmBadDeviceId = 2;
constexpr unsigned kMmAllocated = 4;
constexpr unsigned kMmInvalidHandle = 5;
constexpr unsigned kMmNoMemory = 7;
constexpr unsigned kMmNotSupported = 8;
constexpr unsigned kMmInvalidParam = 11;
constexpr unsigned kMidiStillPlaying = 65;
constexpr unsigned kMidiNotReady = 67;
constexpr unsigned kMidiNoDevice = 68;

// The default instrument plug-in: none on this platform.
std::string GetDefaultPlugins();
