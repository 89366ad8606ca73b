#pragma once
// Wave output: a device that plays 16-bit PCM buffers through a sink (the
// sound card, a WAV file, memory or nowhere), and the synthesisers' output,
// which turns float blocks into 20 ms chunks on a fixed pool of ten buffers.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct WaveFormat {
    uint16_t formatTag = 1; // PCM
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
};

// Header flags.
constexpr uint32_t kWaveHeaderDone = 0x01;
constexpr uint32_t kWaveHeaderPrepared = 0x02;

struct WaveHeader {
    char* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uint32_t flags = 0;
};

// Open flags: how the device reports a returned buffer.
constexpr uint32_t kCallbackTypeMask = 0x70000;
constexpr uint32_t kCallbackFunction = 0x30000;
constexpr uint32_t kCallbackEvent = 0x50000;
constexpr uint32_t kCallbackWindow = 0x10000;

// Where written buffers go. A sink hands every written header back through
// `done`, on a thread of its own, once it has taken the samples.
class IWaveSink {
public:
    using DoneCallback = std::function<void(WaveHeader*)>;
    virtual ~IWaveSink() = default;
    virtual bool Open(const WaveFormat& format, DoneCallback done) = 0;
    virtual bool Close() = 0;
    virtual bool Write(WaveHeader* header) = 0;
    // Hands every header still queued back at once.
    virtual bool Reset() = 0;
};

// A sink with a queue and a thread that consumes one header at a time.
class CQueuedWaveSink : public IWaveSink {
public:
    // Subclasses close in their own destructors, while their Consume still exists.
    ~CQueuedWaveSink() override;
    bool Open(const WaveFormat& format, DoneCallback done) override;
    bool Close() override;
    bool Write(WaveHeader* header) override;
    bool Reset() override;
    // Held: written headers stay queued until released (tests of a full pool).
    void SetHold(bool hold);

protected:
    // Takes the samples of one header; answers false on a write error.
    virtual bool Consume(const char* bytes, uint32_t count) = 0;
    virtual bool OnOpen(const WaveFormat&) { return true; }
    virtual void OnClose() {}
    // Real-time sinks wait here until the chunk would have been heard.
    virtual void Pace(uint32_t) {}
    const WaveFormat& Format() const { return m_format; }

private:
    void Run();

    WaveFormat m_format;
    DoneCallback m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<WaveHeader*> m_queue;
    std::thread m_thread;
    bool m_open = false;
    bool m_quit = false;
    bool m_hold = false;
    bool m_consuming = false;
};

// Drops the samples; optionally at the pace of real time.
class CNullWaveSink : public CQueuedWaveSink {
public:
    explicit CNullWaveSink(bool realTime = false) : m_realTime(realTime) {}
    ~CNullWaveSink() override { Close(); }

protected:
    bool Consume(const char*, uint32_t) override { return true; }
    void Pace(uint32_t bytes) override;

private:
    bool m_realTime;
};

// Keeps every sample in memory (interleaved 16-bit).
class CMemoryWaveSink : public CQueuedWaveSink {
public:
    ~CMemoryWaveSink() override { Close(); }
    std::vector<int16_t> Samples() const;
    size_t SampleCount() const;

protected:
    bool Consume(const char* bytes, uint32_t count) override;

private:
    mutable std::mutex m_samplesMutex;
    std::vector<int16_t> m_samples;
};

// Writes a WAV file; its sizes are filled in when the sink closes.
class CWavFileSink : public CQueuedWaveSink {
public:
    // `failed` (optional) is set when the file cannot be opened, written or closed.
    explicit CWavFileSink(std::string path, std::shared_ptr<std::atomic<bool>> failed = nullptr)
        : m_path(std::move(path)), m_failed(std::move(failed))
    {
    }
    ~CWavFileSink() override;
    uint64_t BytesWritten() const { return m_bytes; }

protected:
    bool OnOpen(const WaveFormat& format) override;
    void OnClose() override;
    bool Consume(const char* bytes, uint32_t count) override;

private:
    bool Fail();

    std::string m_path;
    std::shared_ptr<std::atomic<bool>> m_failed;
    std::FILE* m_file = nullptr;
    uint64_t m_bytes = 0;
};

// The default sound output through PortAudio (blocking writes pace the queue).
class CPortAudioSink : public CQueuedWaveSink {
public:
    ~CPortAudioSink() override;
    // True when PortAudio has a default output device.
    static bool HasDevice();

protected:
    bool OnOpen(const WaveFormat& format) override;
    void OnClose() override;
    bool Consume(const char* bytes, uint32_t count) override;

private:
    void* m_stream = nullptr;
    bool m_initialised = false;
};

// The sink the synthesisers open: PortAudio unless replaced (tests, tools).
using WaveSinkFactory = std::function<std::unique_ptr<IWaveSink>()>;
void SetWaveSinkFactory(WaveSinkFactory factory);
std::unique_ptr<IWaveSink> CreateWaveSink();

// Keeps the format copy a device was opened with.
class CWaveDevice {
public:
    virtual ~CWaveDevice() = default;
    virtual bool Open(const WaveFormat& format, uint32_t flags);
    virtual bool Close();
    const WaveFormat* Format() const { return m_format.get(); }

protected:
    std::unique_ptr<WaveFormat> m_format;
};

// One open output over a sink.
class COutWaveDevice : public CWaveDevice {
public:
    explicit COutWaveDevice(std::unique_ptr<IWaveSink> sink);
    ~COutWaveDevice() override;
    static unsigned GetNumDevs();
    bool Open(const WaveFormat& format, uint32_t flags) override;
    bool Close() override;
    bool Reset();
    bool Prepare(WaveHeader* header);
    bool Unprepare(WaveHeader* header);
    bool Write(WaveHeader* header);
    bool IsOpen() const { return m_open; }
    // Stores one 16-bit (or 8-bit) sample at a frame and channel of a buffer.
    void PutSample(WaveHeader* header, uint32_t frame, uint32_t channel, int16_t sample) const;
    IWaveSink* Sink() const { return m_sink.get(); }

protected:
    virtual void OnDone(WaveHeader*) {}

private:
    std::unique_ptr<IWaveSink> m_sink;
    bool m_open = false;
};

// Copies of the written chunks, for tests and tools: a pool of free buffers
// and a list of filled ones, taken away by the consumer.
class CWaveCaptureSink {
public:
    void Init(size_t buffers, size_t bytes, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);
    void Stop();
    bool IsStopped() const;
    // Copies a chunk into the next free buffer; false when none is free or large enough.
    bool Capture(const char* bytes, size_t count);
    // Moves the filled buffers' samples to the end of `samples` and frees the buffers.
    void Collect(std::vector<int16_t>& samples);
    uint16_t Channels() const { return m_channels; }
    uint32_t SampleRate() const { return m_sampleRate; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<char>> m_free;
    std::deque<std::vector<char>> m_filled;
    uint16_t m_channels = 0;
    uint32_t m_sampleRate = 0;
    uint16_t m_bits = 0;
    bool m_stopped = false;
};

// The synthesisers' output: float blocks to a pool of ten 20 ms buffers.
class CVstOutWaveDevice : public COutWaveDevice {
public:
    static constexpr size_t kBufferCount = 10;

    explicit CVstOutWaveDevice(std::unique_ptr<IWaveSink> sink);
    ~CVstOutWaveDevice() override;
    bool Open(const WaveFormat& format, uint32_t flags) override;
    bool Close() override;
    // Bytes of one buffer: block alignment x ceil(rate / 10) / 5.
    uint32_t ChunkBytes() const;
    bool WriteBlock(const float* left, const float* right, uint32_t frames);
    size_t QueuedCount() const;
    size_t BufferCount() const { return m_allocated ? kBufferCount : 0; }
    // Attaches a sink (null detaches); answers the sink detached, which the caller deletes.
    std::unique_ptr<CWaveCaptureSink> SetCaptureSink(std::unique_ptr<CWaveCaptureSink> sink);
    CWaveCaptureSink* CaptureSink() const { return m_capture.get(); }
    // A float sample as the 16-bit value written.
    static int16_t ToSample(float x);

protected:
    void OnDone(WaveHeader* header) override;

private:
    struct Buffer {
        WaveHeader header;
        std::vector<char> data;
        std::atomic<bool> queued{false};
    };
    bool AllocateBuffers();
    void FreeBuffers();

    std::array<Buffer, kBufferCount> m_pool;
    bool m_allocated = false;
    std::mutex m_mutex;
    std::unique_ptr<CWaveCaptureSink> m_capture;
};
