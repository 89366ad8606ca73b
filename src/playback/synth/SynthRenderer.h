#pragma once
// The block renderer of a software synthesiser: the event list that MIDI
// messages wait in, the render thread, the engine timer that asks for a block
// every period, and the wave output the blocks go to.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CSynthRenderer;
class CVstOutWaveDevice;
class IWaveSink;

constexpr uint32_t kSynthSampleRate = 44100;
// The largest block given to a plug-in.
constexpr uint32_t kSynthMaxBlock = 4410;

// The engine's millisecond clock (wrapping); the steady clock unless replaced.
using EngineClock = std::function<uint32_t()>;
uint32_t SteadyEngineMillis();

// How a synthesiser runs: its clock, whether the engine timer has a thread of
// its own (else the owner calls OnTick), and its sink.
struct SynthEnvironment {
    EngineClock clock;
    bool timerThread = true;
    std::function<std::unique_ptr<IWaveSink>()> sink;
};
void SetSynthEnvironment(SynthEnvironment environment);
const SynthEnvironment& GetSynthEnvironment();

// Asks for a block every period; one request per elapsed period, the lateness carried.
class CPlayerEngineTimer {
public:
    using Request = std::function<void(uint32_t period, uint32_t now)>;
    static constexpr uint32_t kMinPeriod = 1;
    static constexpr uint32_t kMaxPeriod = 1000000;

    virtual ~CPlayerEngineTimer();
    void Init(Request request, EngineClock clock, bool ownThread);
    bool Start(uint32_t period);
    bool Stop();
    virtual void OnTick();
    uint32_t Now() const;

    uint32_t Period() const { return m_period; }
    uint32_t Delay() const { return m_delay; }
    uint32_t Carry() const { return m_carry; }
    uint32_t LastRequest() const { return m_lastRequest; }
    void SetLastRequest(uint32_t time, uint32_t carry);
    bool IsRunning() const { return m_running; }

private:
    void Run();

    Request m_request;
    EngineClock m_clock;
    bool m_ownThread = true;
    uint32_t m_period = 0;
    uint32_t m_delay = 0;
    uint32_t m_carry = 0;
    uint32_t m_lastRequest = 0;
    bool m_running = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
};

// The render thread: woken for each block, busy until the block is rendered.
class CVstRenderThread {
public:
    ~CVstRenderThread();
    bool Start(CSynthRenderer* renderer);
    bool Stop();
    // Hands over a block; false while the previous one is still rendering.
    bool Request(uint32_t frames, uint32_t blockTime);
    bool IsBusy() const { return m_busy.load(); }
    bool IsRunning() const { return m_running.load(); }
    // Waits until the handed-over block has been rendered.
    void WaitIdle();

private:
    void Run();

    CSynthRenderer* m_renderer = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_signalled = false;
    bool m_quit = false;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_running{false};
    uint32_t m_frames = 0;
    uint32_t m_blockTime = 0;
    uint32_t m_channels = 2;
};

class CSynthRenderer {
public:
    // Pairs (message, time) the event list holds at most.
    static constexpr size_t kMaxEventValues = 2000;

    CSynthRenderer();
    virtual ~CSynthRenderer();
    CSynthRenderer(const CSynthRenderer&) = delete;
    CSynthRenderer& operator=(const CSynthRenderer&) = delete;

    bool Start();
    bool Stop();
    bool StartTimer();
    bool StopTimer();
    bool AddEvent(uint32_t message);
    void RequestBlock(uint32_t period, uint32_t blockTime);
    void RenderBlock(uint32_t frames, uint32_t channels, uint32_t blockTime);

    bool IsTimerRunning() const { return m_timerRunning.load(); }
    CPlayerEngineTimer& Timer() { return m_timer; }
    CVstRenderThread& Thread() { return m_thread; }
    CVstOutWaveDevice* WaveOutput() const { return m_wave.get(); }
    uint32_t Now() const;
    // The queued values (message, time, ...), for tests.
    std::vector<uint32_t> EventValues() const;
    // Runs the engine timer once and waits for the block it asked for (owner-driven timers).
    void TickAndWait();

protected:
    // Builds what renders (the chain, the synthesiser); false fails the start.
    virtual bool OpenSource() = 0;
    virtual void CloseSource() = 0;
    // Renders F frames into the two output buffers, given the block's pairs.
    virtual void Render(const uint32_t* pairs, size_t pairCount, uint32_t frames, uint32_t blockTime, float* left,
                        float* right) = 0;
    virtual void OnBlockRendered(uint32_t) {}
    uint32_t LastPeriod() const { return m_lastPeriod.load(); }
    const float* SilentInput(int channel) const { return m_input[channel].data(); }

private:
    EngineClock m_clock;
    std::atomic<bool> m_timerRunning{false};
    CVstRenderThread m_thread;
    mutable std::mutex m_eventLock;
    std::vector<uint32_t> m_events;
    bool m_eventsAllocated = false;
    CPlayerEngineTimer m_timer;
    std::vector<float> m_input[2];
    std::vector<float> m_output[2];
    std::unique_ptr<CVstOutWaveDevice> m_wave;
    std::atomic<uint32_t> m_lastPeriod{20};
    bool m_timerThread = true;
};
