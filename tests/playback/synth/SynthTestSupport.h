#pragma once
// What the synthesiser tests share: the test plug-in's folder and log, a
// settings set holding the plug-in list, a manual engine clock and sinks
// that keep every sample.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include "playback/PlaybackSettings.h"
#include "playback/synth/SynthRenderer.h"
#include "playback/synth/VstHost.h"
#include "playback/synth/WaveOutput.h"
#include "settings/PropertiesOwner.h"
#include "support/TestPaths.h"

// The folder the test plug-in and its variants are built into.
inline std::string TestPluginDir() { return TestBuildDir() + "/tests/playback/synth/plugins"; }

namespace synth_test {

inline std::string PluginPath(const std::string& name)
{
    return TestPluginDir() + "/" + name + ".so";
}

// A plug-in list as setting 1824 holds it: each path ended by a line feed.
inline std::string Lines(std::initializer_list<std::string> paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += path + '\n';
    return text;
}

// The test plug-in's own functions, while the host has it loaded.
template <typename Fn>
Fn PluginFunction(const char* name, const std::string& variant = "testsynth")
{
    void* handle = ::dlopen(PluginPath(variant).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    ::dlclose(handle);
    return fn;
}

inline std::string PluginLog(const std::string& variant = "testsynth")
{
    auto fn = PluginFunction<const char* (*)()>("TestSynthLog", variant);
    return fn ? std::string(fn()) : std::string();
}

inline void ClearPluginLog(const std::string& variant = "testsynth")
{
    if (auto fn = PluginFunction<void (*)()>("TestSynthClearLog", variant))
        fn();
}

// The rectangle the plug-in's editor asks for (0 x 0 until set).
inline void SetPluginEditorRect(int width, int height, const std::string& variant = "testsynth")
{
    if (auto fn = PluginFunction<void (*)(int, int)>("TestSynthSetEditorRect", variant))
        fn(width, height);
}

inline void SetPluginCanBypass(bool can)
{
    if (auto fn = PluginFunction<void (*)(int)>("TestSynthSetCanBypass"))
        fn(can ? 1 : 0);
}

inline size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Waits until the sink has taken every written buffer.
inline void WaitDrained(const CVstOutWaveDevice* wave)
{
    while (wave && wave->QueuedCount() > 0)
        std::this_thread::yield();
}

// The settings, clock and sinks of synthesisers made while it lives.
class CSynthTestEnvironment {
public:
    explicit CSynthTestEnvironment(const std::string& plugins = "", bool timerThread = false)
    {
        ::setenv("VST_PATH", TestPluginDir().c_str(), 1);
        m_settings.BeginSettingSet(false);
        m_settings.DefineString(CNativeSoundsPlayer::kSettingPlugins, false, plugins, true);
        SetPlaybackSettings(&m_settings);
        SynthEnvironment environment;
        auto now = m_now;
        if (!timerThread)
            environment.clock = [now] { return now->load(); };
        environment.timerThread = timerThread;
        auto sinks = m_sinks;
        environment.sink = [sinks] {
            auto sink = std::make_unique<CMemoryWaveSink>();
            sinks->push_back(sink.get());
            return std::unique_ptr<IWaveSink>(std::move(sink));
        };
        SetSynthEnvironment(environment);
    }
    ~CSynthTestEnvironment()
    {
        if (CNativeSoundsPlayer::Instance())
            CNativeSoundsPlayer::OutClose(0);
        SetSynthEnvironment({});
        SetPlaybackSettings(nullptr);
    }
    void SetPlugins(const std::string& plugins)
    {
        m_settings.SetSettingString(CNativeSoundsPlayer::kSettingPlugins, plugins);
    }
    IPropertiesOwner& Settings() { return m_settings; }
    uint32_t Now() const { return m_now->load(); }
    void SetNow(uint32_t ms) { m_now->store(ms); }
    std::shared_ptr<std::atomic<uint32_t>> Clock() const { return m_now; }
    CMemoryWaveSink* LastSink() const { return m_sinks->empty() ? nullptr : m_sinks->back(); }

    // Moves the clock a millisecond at a time, ticking the renderer's timer each time.
    void Advance(CSynthRenderer& renderer, uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            m_now->fetch_add(1);
            renderer.TickAndWait();
            WaitDrained(renderer.WaveOutput());
        }
    }

private:
    IPropertiesOwner m_settings;
    std::shared_ptr<std::atomic<uint32_t>> m_now = std::make_shared<std::atomic<uint32_t>>(1000);
    std::shared_ptr<std::vector<CMemoryWaveSink*>> m_sinks = std::make_shared<std::vector<CMemoryWaveSink*>>();
};

// Amplitude of one frequency in a stretch of one channel of interleaved
// stereo samples (Hann window, so that neighbouring keys stay apart).
inline double ToneLevel(const std::vector<int16_t>& samples, size_t firstFrame, size_t frames, double frequency,
                        int channel = 0)
{
    const double w = 2 * M_PI * frequency / 44100.0;
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < frames && (firstFrame + i) * 2 + 1 < samples.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(frames));
        const double x = hann * samples[(firstFrame + i) * 2 + static_cast<size_t>(channel)] / 32768.0;
        re += x * std::cos(w * static_cast<double>(i));
        im += x * std::sin(w * static_cast<double>(i));
    }
    return std::sqrt(re * re + im * im) / static_cast<double>(frames) * 4;
}

inline double KeyFrequency(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// Peak absolute value of channel 0 over a stretch of frames.
inline int PeakOf(const std::vector<int16_t>& samples, size_t firstFrame, size_t frames)
{
    int peak = 0;
    for (size_t i = firstFrame; i < firstFrame + frames && i * 2 < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i * 2])));
    return peak;
}

} // namespace synth_test
