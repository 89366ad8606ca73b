/*
 * Runs the block cycle shared by the software synthesisers. AddEvent queues messages with their
 * times; the engine timer asks for a block once a period has passed; the render thread copies the
 * queue, calls the subclass's Render and writes the result to the wave output. Start prepares the
 * source, buffers, output and thread, but blocks are rendered only after StartTimer. Stop undoes
 * this from the timer inwards and frees the source last. The event list and the thread hand-over
 * have separate locks, so messages can be queued while a block is rendering.
 */
#include "playback/synth/SynthRenderer.h"

#include <algorithm>
#include <chrono>

#include "playback/synth/WaveOutput.h"

uint32_t SteadyEngineMillis()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast makes the count wrap after 2^32 ms, about 49.7 days, so users of it must work with
    // differences.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {
SynthEnvironment& Environment()
{
    static SynthEnvironment environment;
    return environment;
}
} // namespace

void SetSynthEnvironment(SynthEnvironment environment)
{
    // Renderers copy the clock and thread choice in Start, so a change affects only those started
    // later. There is no lock: set it while no renderer is starting.
    Environment() = std::move(environment);
}

const SynthEnvironment& GetSynthEnvironment()
{
    return Environment();
}

// ------------------------------------------------------------------ engine timer

CPlayerEngineTimer::~CPlayerEngineTimer()
{
    Stop();
}

void CPlayerEngineTimer::Init(Request request, EngineClock clock, bool ownThread)
{
    m_request = std::move(request);
    m_clock = clock ? std::move(clock) : EngineClock(SteadyEngineMillis);
    m_ownThread = ownThread;
}

uint32_t CPlayerEngineTimer::Now() const
{
    return m_clock ? m_clock() : SteadyEngineMillis();
}

bool CPlayerEngineTimer::Start(uint32_t period)
{
    if (period < kMinPeriod || m_running)
        return false;
    // The timer checks about ten times a period: 20 ms gives a 2 ms delay, and periods below 20 ms
    // give 1 ms.
    m_delay = std::max(period / 10, kMinPeriod);
    m_period = period;
    // The fields OnTick reads are set before the thread exists, since they have no lock of their
    // own.
    m_lastRequest = Now();
    m_carry = 0;
    m_running = true;
    if (m_ownThread) {
        m_quit = false;
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            Stop();
            return false;
        }
    }
    return true;
}

// Joins the timer thread, so it must not be called from within the request callback. Without a
// thread it just resets the state.
bool CPlayerEngineTimer::Stop()
{
    if (m_thread.joinable()) {
        {
            // Setting the flag under the mutex keeps Run from missing the wake-up between testing
            // it and going to sleep.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    m_running = false;
    m_period = 0;
    return true;
}

void CPlayerEngineTimer::SetLastRequest(uint32_t time, uint32_t carry)
{
    m_lastRequest = time;
    m_carry = carry;
}

void CPlayerEngineTimer::Run()
{
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        // Deadlines are added to the previous one, not to the present time, so the length of a
        // tick causes no drift.
        next += std::chrono::milliseconds(m_delay);
        if (m_wake.wait_until(lock, next, [this] { return m_quit; }))
            break;
        // The request runs unlocked, so Stop can set the flag meanwhile.
        lock.unlock();
        OnTick();
        lock.lock();
    }
}

void CPlayerEngineTimer::OnTick()
{
    const uint32_t now = Now();
    uint32_t elapsed = now - m_lastRequest;
    // The clock has wrapped: counting restarts from 0, and the milliseconds before the wrap are
    // not counted.
    if (m_lastRequest > now) {
        m_lastRequest = 0;
        elapsed = now;
    }
    // The period must be exceeded, not just reached. With period 20 and a start at 0, the first
    // request comes at 21 with carry 1, the next at 41. After a delay until 47 the carry is 27, so
    // a tick at 49 (2 + 27 = 29) asks again and leaves 9: lost time is caught up by one request
    // per tick.
    if (elapsed + m_carry <= m_period)
        return;
    m_lastRequest = now;
    m_carry = elapsed + m_carry - m_period;
    if (m_request)
        m_request(m_period, now);
}

// ------------------------------------------------------------------ render thread

CVstRenderThread::~CVstRenderThread()
{
    Stop();
}

bool CVstRenderThread::Start(CSynthRenderer* renderer)
{
    if (m_thread.joinable())
        return false;
    m_renderer = renderer;
    m_quit = false;
    m_signalled = false;
    m_busy = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    m_running = true;
    return true;
}

bool CVstRenderThread::Stop()
{
    // Cleared first so that new requests are refused while the thread ends.
    m_running = false;
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // A block handed over but not begun is dropped at quit, so busy is cleared here and waiters
    // are released.
    m_busy = false;
    m_idle.notify_all();
    m_renderer = nullptr;
    return true;
}

bool CVstRenderThread::Request(uint32_t frames, uint32_t blockTime)
{
    if (!m_running.load())
        return false;
    bool expected = false;
    // Claims the thread atomically. A request made while it is busy is refused, not queued; the
    // waiting messages stay in the event list for a later block.
    if (!m_busy.compare_exchange_strong(expected, true))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames = frames;
        m_blockTime = blockTime;
        m_channels = 2;
        m_signalled = true;
    }
    m_wake.notify_all();
    return true;
}

void CVstRenderThread::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once when nothing was handed over; the quit flag keeps a waiter from hanging when
    // the thread stops.
    m_idle.wait(lock, [this] { return !m_busy.load() || m_quit; });
}

void CVstRenderThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_signalled || m_quit; });
        if (m_quit)
            break;
        m_signalled = false;
        // The values are copied under the lock, and rendering then runs without it.
        const uint32_t frames = m_frames;
        const uint32_t time = m_blockTime;
        const uint32_t channels = m_channels;
        lock.unlock();
        if (m_renderer)
            m_renderer->RenderBlock(frames, channels, time);
        lock.lock();
        // Cleared under the mutex, so WaitIdle cannot miss the notification between its test and
        // its wait.
        m_busy = false;
        m_idle.notify_all();
    }
}

// ------------------------------------------------------------------ renderer

CSynthRenderer::CSynthRenderer() = default;

CSynthRenderer::~CSynthRenderer()
{
    // Subclasses stop in their own destructors, while their sources exist.
    m_thread.Stop();
}

uint32_t CSynthRenderer::Now() const
{
    return m_clock ? m_clock() : SteadyEngineMillis();
}

// Every failing step goes through Stop, which copes with parts that were never built. The source
// opens first, before any thread can ask it to render.
bool CSynthRenderer::Start()
{
    const SynthEnvironment& environment = GetSynthEnvironment();
    m_clock = environment.clock;
    m_timerThread = environment.timerThread;
    if (!OpenSource()) {
        Stop();
        return false;
    }
    m_timer.Init([this](uint32_t period, uint32_t now) { RequestBlock(period, now); }, m_clock, m_timerThread);
    try {
        {
            std::lock_guard<std::mutex> lock(m_eventLock);
            m_events.clear();
            // Room for the full list is reserved now, so AddEvent does not have to reallocate
            // while holding the lock.
            m_events.reserve(kMaxEventValues);
            m_eventsAllocated = true;
        }
        for (int c = 0; c < 2; ++c) {
            m_input[c].assign(kSynthSampleRate, 0.0f);
            m_output[c].assign(32000, 0.0f);
        }
    } catch (const std::bad_alloc&) {
        Stop();
        return false;
    }
    std::unique_ptr<IWaveSink> sink = environment.sink ? environment.sink() : CreateWaveSink();
    if (!sink) {
        Stop();
        return false;
    }
    m_wave = std::make_unique<CVstOutWaveDevice>(std::move(sink));
    WaveFormat format;
    if (!m_wave->Open(format, kCallbackFunction) || !m_thread.Start(this)) {
        Stop();
        return false;
    }
    return true;
}

bool CSynthRenderer::Stop()
{
    // The timer goes first, so that no request reaches a stopping thread.
    const bool timer = m_timer.Stop();
    const bool thread = m_thread.Stop();
    bool closed = true;
    if (m_wave) {
        // Gives queued blocks up to 20 × 50 ms, one second, to play before the device is closed.
        for (int i = 0; i < 20 && m_wave->QueuedCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closed = m_wave->Close();
        m_wave.reset();
    }
    for (int c = 0; c < 2; ++c) {
        m_input[c] = {};
        m_output[c] = {};
    }
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_events = {};
        m_eventsAllocated = false;
    }
    // The render thread has been joined by now, so nothing is still using the source.
    CloseSource();
    return thread && closed && timer;
}

bool CSynthRenderer::StartTimer()
{
    if (m_timerRunning)
        return true;
    const size_t buffers = m_wave ? m_wave->BufferCount() : 0;
    // Spreads 200 ms over the buffers: 10 buffers give a period of 20 ms. Without any, 10 ms is
    // used.
    const uint32_t period = buffers ? static_cast<uint32_t>(200 / buffers) : 10;
    m_lastPeriod = period;
    if (!m_timer.Start(period))
        return false;
    m_timerRunning = true;
    return true;
}

bool CSynthRenderer::StopTimer()
{
    m_timerRunning = false;
    return m_timer.Stop();
}

bool CSynthRenderer::AddEvent(uint32_t message)
{
    const uint32_t now = Now();
    std::lock_guard<std::mutex> lock(m_eventLock);
    // A pair needs two free places: 1998 values still take one more, 2000 refuse it. The list
    // holds at most 1000 messages, and a refused message is lost.
    if (!m_eventsAllocated || m_events.size() >= kMaxEventValues - 1)
        return false;
    m_events.push_back(message);
    m_events.push_back(now);
    return true;
}

std::vector<uint32_t> CSynthRenderer::EventValues() const
{
    std::lock_guard<std::mutex> lock(m_eventLock);
    return m_events;
}

void CSynthRenderer::RequestBlock(uint32_t period, uint32_t blockTime)
{
    // Stored before the request because Render subtracts it from the block time to find where the
    // block starts.
    m_lastPeriod = period;
    // 20 ms gives 882 frames.
    const auto frames = static_cast<uint32_t>(period / 1000.0 * kSynthSampleRate);
    m_thread.Request(frames, blockTime);
}

void CSynthRenderer::TickAndWait()
{
    // Ticks on the caller's thread; the timer's fields are not locked, so a timer with its own
    // thread must not be driven this way.
    m_timer.OnTick();
    m_thread.WaitIdle();
}

void CSynthRenderer::RenderBlock(uint32_t frames, uint32_t, uint32_t blockTime)
{
    if (!m_timerRunning)
        return;
    // 4410 frames are 100 ms, well within the 32000 samples of the output buffers.
    frames = std::min(frames, kSynthMaxBlock);
    std::vector<uint32_t> pairs;
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        // Works on a copy, so AddEvent is not held up while the block renders.
        pairs.assign(m_events.begin(), m_events.end());
    }
    const size_t taken = pairs.size();
    Render(pairs.data(), taken / 2, frames, blockTime, m_output[0].data(), m_output[1].data());
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        // Removes just the values that were copied: with 6 taken and 2 added during rendering, the
        // 2 stay for the next block.
        m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(taken, m_events.size())));
    }
    if (m_wave)
        m_wave->WriteBlock(m_output[0].data(), m_output[1].data(), frames);
    OnBlockRendered(frames);
}
