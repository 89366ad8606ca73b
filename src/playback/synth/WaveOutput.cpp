/*
 * Carries rendered audio from float blocks to a sink. CVstOutWaveDevice cuts a block into chunks,
 * converts them into buffers of a fixed pool and queues their headers; the sink's worker thread
 * consumes each header and reports it done, which frees the buffer for reuse. The queued sinks
 * share that thread and queue and differ in their open, consume, pace and close hooks. A device
 * must be open before a header is prepared, and a header prepared before it is written. Closing
 * ends the worker before the pool is freed, since queued headers point into it.
 */
#include "playback/synth/WaveOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <portaudio.h>

namespace {
// Locks within a time limit (a plain mutex polled, which every thread checker understands).
std::unique_lock<std::mutex> LockWithin(std::mutex& mutex, std::chrono::milliseconds limit)
{
    // The lock is tried at least once, even with a zero limit. On timeout the returned lock owns
    // nothing, so callers have to test owns_lock() if they depend on it.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= end)
            return std::unique_lock<std::mutex>(mutex, std::defer_lock);
        std::this_thread::yield();
    }
    return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
}
} // namespace

// ------------------------------------------------------------------ queued sink

CQueuedWaveSink::~CQueuedWaveSink()
{
    // Subclasses close in their own destructors; this only ends the thread.
    std::unique_lock<std::mutex> lock(m_mutex);
    // Set under the mutex so that Run cannot check its condition, miss the change and then sleep
    // through the notification.
    m_quit = true;
    m_wake.notify_all();
    lock.unlock();
    if (m_thread.joinable())
        m_thread.join();
}

bool CQueuedWaveSink::Open(const WaveFormat& format, DoneCallback done)
{
    if (m_open)
        return false;
    m_format = format;
    // Nothing has been started at this point, so a failed OnOpen needs no thread to be undone. The
    // callback and flags are set before the thread starts because Run reads m_done without the
    // lock.
    if (!OnOpen(format))
        return false;
    m_done = std::move(done);
    m_quit = false;
    m_open = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool CQueuedWaveSink::Close()
{
    if (!m_open)
        return true;
    // Hands back the headers still waiting; once m_quit is set, Run leaves without looking at the
    // queue.
    Reset();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // The worker has to be gone before OnClose, or Consume could still be using the file or stream
    // being closed.
    if (m_thread.joinable())
        m_thread.join();
    m_open = false;
    OnClose();
    return true;
}

bool CQueuedWaveSink::Write(WaveHeader* header)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || !header)
        return false;
    // Only the pointer is queued: the header and its data must stay valid and unchanged until the
    // done callback gets them.
    m_queue.push_back(header);
    m_wake.notify_all();
    return true;
}

bool CQueuedWaveSink::Reset()
{
    std::deque<WaveHeader*> returned;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for the header in progress, whose callback Run makes before clearing m_consuming.
        // Calling Reset from that callback would wait for itself forever.
        m_idle.wait(lock, [this] { return !m_consuming; });
        returned.swap(m_queue);
    }
    // Called without the mutex, so a callback may write to the sink or take locks of its own.
    for (WaveHeader* header : returned)
        if (m_done)
            m_done(header);
    return true;
}

void CQueuedWaveSink::SetHold(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
    }
    m_wake.notify_all();
}

void CQueuedWaveSink::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Quitting overrides a hold, so a held sink can still be closed.
        m_wake.wait(lock, [this] { return m_quit || (!m_hold && !m_queue.empty()); });
        if (m_quit)
            break;
        WaveHeader* header = m_queue.front();
        m_queue.pop_front();
        m_consuming = true;
        // Consuming and pacing can take as long as the audio lasts; without the lock, Write and
        // SetHold need not wait for them. A header goes back through m_done even when Consume
        // fails, so its buffer is not lost to the pool.
        lock.unlock();
        Consume(header->data, header->bufferLength);
        Pace(header->bufferLength);
        if (m_done)
            m_done(header);
        lock.lock();
        m_consuming = false;
        m_idle.notify_all();
    }
}

void CNullWaveSink::Pace(uint32_t bytes)
{
    if (!m_realTime || Format().avgBytesPerSec == 0)
        return;
    // 3528 bytes at 176400 bytes per second sleep 20000 microseconds. The 64-bit product is needed
    // because 32 bits would overflow from 4295 bytes on.
    std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{bytes} * 1000000 / Format().avgBytesPerSec));
}

bool CMemoryWaveSink::Consume(const char* bytes, uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_samplesMutex);
    const size_t old = m_samples.size();
    // Counts whole 16-bit samples; an odd last byte is dropped, so 5 bytes add 2 samples.
    m_samples.resize(old + count / 2);
    std::memcpy(m_samples.data() + old, bytes, count / 2 * 2);
    return true;
}

std::vector<int16_t> CMemoryWaveSink::Samples() const
{
    std::lock_guard<std::mutex> lock(m_samplesMutex);
    return m_samples;
}

size_t CMemoryWaveSink::SampleCount() const
{
    std::lock_guard<std::mutex> lock(m_samplesMutex);
    return m_samples.size();
}

// ------------------------------------------------------------------ WAV file

namespace {
// Writes the low byte first whatever the byte order of the machine: 44100 (0xAC44) in 4 bytes
// becomes 44 AC 00 00.
void PutLe(std::vector<unsigned char>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::vector<unsigned char> WavHeaderBytes(const WaveFormat& f, uint64_t dataBytes)
{
    // The RIFF size is the data plus 36, the 44 header bytes less the 8 of the RIFF tag and size.
    // The cap keeps that sum within 32 bits for very long recordings.
    const auto data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLe(out, 36 + data, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, f.formatTag, 2);
    PutLe(out, f.channels, 2);
    PutLe(out, f.samplesPerSec, 4);
    PutLe(out, f.avgBytesPerSec, 4);
    PutLe(out, f.blockAlign, 2);
    PutLe(out, f.bitsPerSample, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, data, 4);
    return out;
}
} // namespace

CWavFileSink::~CWavFileSink()
{
    // Closed here while the worker's virtual calls still reach this class; in the base destructor
    // they no longer would.
    Close();
}

bool CWavFileSink::Fail()
{
    // Latches the failure for whoever supplied the flag, as the worker ignores what Consume
    // returns. Returning false lets callers write "|| Fail()".
    if (m_failed)
        m_failed->store(true);
    return false;
}

bool CWavFileSink::OnOpen(const WaveFormat& format)
{
    m_file = std::fopen(m_path.c_str(), "wb");
    if (!m_file)
        return Fail();
    m_bytes = 0;
    // The length is not known yet, so a header for zero bytes holds the place until OnClose
    // overwrites it.
    const auto header = WavHeaderBytes(format, 0);
    return std::fwrite(header.data(), 1, header.size(), m_file) == header.size() || Fail();
}

bool CWavFileSink::Consume(const char* bytes, uint32_t count)
{
    if (!m_file)
        return Fail();
    m_bytes += count;
    return std::fwrite(bytes, 1, count, m_file) == count || Fail();
}

void CWavFileSink::OnClose()
{
    if (!m_file)
        return;
    const auto header = WavHeaderBytes(Format(), m_bytes);
    const bool rewound = std::fseek(m_file, 0, SEEK_SET) == 0 &&
                         std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
    // The result of fclose counts too, because buffered data may reach the disk, and fail, only
    // then.
    if (std::fclose(m_file) != 0 || !rewound)
        Fail();
    m_file = nullptr;
}

// ------------------------------------------------------------------ PortAudio

CPortAudioSink::~CPortAudioSink()
{
    Close();
}

bool CPortAudioSink::HasDevice()
{
    if (Pa_Initialize() != paNoError)
        return false;
    const bool has = Pa_GetDefaultOutputDevice() != paNoDevice;
    // PortAudio counts its initialisations, so this pair leaves a stream opened elsewhere in the
    // process running.
    Pa_Terminate();
    return has;
}

bool CPortAudioSink::OnOpen(const WaveFormat& format)
{
    // The stream is opened as paInt16, so other sample sizes are refused, and before
    // Pa_Initialize, which leaves nothing to terminate.
    if (format.bitsPerSample != 16 || Pa_Initialize() != paNoError)
        return false;
    m_initialised = true;
    PaStream* stream = nullptr;
    // No input channels, and no callback, which selects the blocking mode that Pa_WriteStream
    // needs. 882 frames are 20 ms at 44100 Hz.
    if (Pa_OpenDefaultStream(&stream, 0, format.channels, paInt16, format.samplesPerSec, 882, nullptr, nullptr) !=
            paNoError ||
        Pa_StartStream(stream) != paNoError) {
        if (stream)
            Pa_CloseStream(stream);
        Pa_Terminate();
        m_initialised = false;
        return false;
    }
    m_stream = stream;
    return true;
}

bool CPortAudioSink::Consume(const char* bytes, uint32_t count)
{
    if (!m_stream || Format().blockAlign == 0)
        return false;
    // PortAudio counts in frames: 3528 bytes of 16-bit stereo are 882. The call blocks until there
    // is room, which paces the worker.
    return Pa_WriteStream(static_cast<PaStream*>(m_stream), bytes, count / Format().blockAlign) == paNoError;
}

void CPortAudioSink::OnClose()
{
    if (m_stream) {
        // Stopping lets the audio already written play out; the stream must be closed before
        // Pa_Terminate.
        Pa_StopStream(static_cast<PaStream*>(m_stream));
        Pa_CloseStream(static_cast<PaStream*>(m_stream));
        m_stream = nullptr;
    }
    if (m_initialised)
        Pa_Terminate();
    m_initialised = false;
}

namespace {
WaveSinkFactory& SinkFactory()
{
    // Built on first use, so it can be set even during static initialisation of other files.
    static WaveSinkFactory factory;
    return factory;
}
} // namespace

void SetWaveSinkFactory(WaveSinkFactory factory)
{
    SinkFactory() = std::move(factory);
}

std::unique_ptr<IWaveSink> CreateWaveSink()
{
    if (SinkFactory())
        return SinkFactory()();
    return std::make_unique<CPortAudioSink>();
}

// ------------------------------------------------------------------ devices

bool CWaveDevice::Open(const WaveFormat& format, uint32_t)
{
    m_format = std::make_unique<WaveFormat>(format);
    return true;
}

bool CWaveDevice::Close()
{
    m_format.reset();
    return true;
}

COutWaveDevice::COutWaveDevice(std::unique_ptr<IWaveSink> sink) : m_sink(std::move(sink)) {}

COutWaveDevice::~COutWaveDevice()
{
    // The sink's callback captures this device, so its worker must end before the device does.
    if (m_open && m_sink)
        m_sink->Close();
}

unsigned COutWaveDevice::GetNumDevs()
{
    // An installed factory counts as a device without asking PortAudio.
    return SinkFactory() || CPortAudioSink::HasDevice() ? 1 : 0;
}

bool COutWaveDevice::Open(const WaveFormat& format, uint32_t flags)
{
    CWaveDevice::Open(format, flags);
    // Completion is reported only through a callback function; other notification types are
    // refused.
    if ((flags & kCallbackTypeMask) != kCallbackFunction || !m_sink ||
        !m_sink->Open(format, [this](WaveHeader* header) { OnDone(header); })) {
        Close();
        return false;
    }
    m_open = true;
    return true;
}

bool COutWaveDevice::Close()
{
    bool ok = true;
    if (m_open && m_sink)
        ok = m_sink->Close();
    m_open = false;
    CWaveDevice::Close();
    return ok;
}

bool COutWaveDevice::Reset()
{
    return m_open && m_sink->Reset();
}

bool COutWaveDevice::Prepare(WaveHeader* header)
{
    if (!m_open || !header)
        return false;
    // A reused header still carries the done flag of its last round.
    header->flags = (header->flags | kWaveHeaderPrepared) & ~kWaveHeaderDone;
    return true;
}

bool COutWaveDevice::Unprepare(WaveHeader* header)
{
    if (!header)
        return false;
    header->flags &= ~kWaveHeaderPrepared;
    return true;
}

bool COutWaveDevice::Write(WaveHeader* header)
{
    return m_open && header && (header->flags & kWaveHeaderPrepared) && m_sink->Write(header);
}

void COutWaveDevice::PutSample(WaveHeader* header, uint32_t frame, uint32_t channel, int16_t sample) const
{
    const WaveFormat* format = Format();
    if (!format || !header || channel >= format->channels)
        return;
    // Computed in 64 bits so a large frame number cannot wrap past the checks. In 16-bit stereo,
    // frame 10 of channel 1 lies at 10 * 4 + 2 = 42. Samples outside the buffer or the channels
    // are dropped silently.
    const uint64_t frameStart = uint64_t{frame} * format->blockAlign;
    if (frameStart > header->bufferLength)
        return;
    const uint64_t bytesPerSample = format->bitsPerSample / 8;
    const uint64_t at = frameStart + channel * bytesPerSample;
    if (format->bitsPerSample == 16) {
        if (at + 2 <= header->bufferLength)
            std::memcpy(header->data + at, &sample, 2);
    } else if (format->bitsPerSample == 8) {
        // 8-bit samples are unsigned around 128: -32768 becomes 0, 0 becomes 128 and 32767 becomes
        // 255.
        if (at < header->bufferLength)
            header->data[at] = static_cast<char>(static_cast<uint8_t>(sample / 256 + 128));
    }
}

// ------------------------------------------------------------------ capture sink

void CWaveCaptureSink::Init(size_t buffers, size_t bytes, uint16_t channels, uint32_t sampleRate,
                            uint16_t bitsPerSample)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The sample buffers are allocated up front, so Capture can reuse them instead of allocating
    // while audio plays.
    m_free.assign(buffers, std::vector<char>(bytes));
    m_filled.clear();
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_bits = bitsPerSample;
    m_stopped = false;
}

void CWaveCaptureSink::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
}

bool CWaveCaptureSink::IsStopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

bool CWaveCaptureSink::Capture(const char* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A chunk is refused whole when the sink is stopped, no buffer is free or the buffer is too
    // small.
    if (m_stopped || m_free.empty() || m_free.back().size() < count)
        return false;
    std::vector<char> buffer = std::move(m_free.back());
    m_free.pop_back();
    const size_t capacity = buffer.size();
    std::memcpy(buffer.data(), bytes, count);
    // The size now records the length of the chunk; the capacity keeps the full size for Collect
    // to restore.
    buffer.resize(count);
    buffer.reserve(capacity);
    m_filled.push_back(std::move(buffer));
    return true;
}

void CWaveCaptureSink::Collect(std::vector<int16_t>& samples)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& buffer : m_filled) {
        const size_t old = samples.size();
        samples.resize(old + buffer.size() / 2);
        std::memcpy(samples.data() + old, buffer.data(), buffer.size() / 2 * 2);
        // Without this, a buffer that held a short chunk would stay short, and Capture would
        // refuse the next full one.
        buffer.resize(buffer.capacity());
        m_free.push_back(std::move(buffer));
    }
    m_filled.clear();
}

// ------------------------------------------------------------------ synthesiser output

CVstOutWaveDevice::CVstOutWaveDevice(std::unique_ptr<IWaveSink> sink) : COutWaveDevice(std::move(sink)) {}

CVstOutWaveDevice::~CVstOutWaveDevice()
{
    if (m_capture)
        m_capture->Stop();
    m_capture.reset();
    // Close must run before the pool is destroyed: the base destructor would stop the worker only
    // after its buffers were gone.
    if (IsOpen())
        Close();
    FreeBuffers();
}

bool CVstOutWaveDevice::Open(const WaveFormat& format, uint32_t flags)
{
    if (!COutWaveDevice::Open(format, flags))
        return false;
    // Comes after the base Open, which stores the format that the buffer size depends on.
    if (!AllocateBuffers()) {
        Close();
        return false;
    }
    return true;
}

bool CVstOutWaveDevice::Close()
{
    if (m_capture)
        m_capture->Stop();
    if (QueuedCount() > 0)
        Reset();
    for (Buffer& buffer : m_pool)
        if (buffer.header.flags & kWaveHeaderPrepared)
            Unprepare(&buffer.header);
    // Joins the sink's worker, after which nothing reads the pool and it can be freed.
    const bool closed = COutWaveDevice::Close();
    FreeBuffers();
    return closed;
}

uint32_t CVstOutWaveDevice::ChunkBytes() const
{
    const WaveFormat* format = Format();
    if (!format)
        return 0;
    // A fifth of a tenth of a second, the tenth rounded up to whole frames. For 44100 Hz 16-bit
    // stereo: 4410 frames * 4 bytes / 5 = 3528 bytes, or 20 ms.
    return format->blockAlign * ((format->samplesPerSec + 9) / 10) / 5;
}

bool CVstOutWaveDevice::AllocateBuffers()
{
    const uint32_t bytes = ChunkBytes();
    if (bytes == 0)
        return false;
    try {
        for (Buffer& buffer : m_pool) {
            buffer.data.assign(bytes, 0);
            buffer.header = WaveHeader{};
            buffer.header.data = buffer.data.data();
            buffer.header.bufferLength = bytes;
            buffer.queued = false;
        }
    } catch (const std::bad_alloc&) {
        FreeBuffers();
        return false;
    }
    m_allocated = true;
    return true;
}

void CVstOutWaveDevice::FreeBuffers()
{
    for (Buffer& buffer : m_pool) {
        buffer.data.clear();
        buffer.data.shrink_to_fit();
        buffer.header = WaveHeader{};
        buffer.queued = false;
    }
    m_allocated = false;
}

size_t CVstOutWaveDevice::QueuedCount() const
{
    return static_cast<size_t>(
        std::count_if(m_pool.begin(), m_pool.end(), [](const Buffer& b) { return b.queued.load(); }));
}

int16_t CVstOutWaveDevice::ToSample(float x)
{
    // Clamps to -1..1 without a branch: 2.0 gives (3 - 1) / 2 = 1, and 0.5 gives (1.5 - 0.5) / 2 =
    // 0.5.
    const float y = (std::fabs(x + 1.0f) - std::fabs(x - 1.0f)) * 0.5f;
    // The scale and offset reach both ends of the 16-bit range without overflow: 1 gives 32767, -1
    // gives -32768 and 0 gives 0.
    return static_cast<int16_t>(std::trunc(y * 32767.505859375f - 0.5f));
}

bool CVstOutWaveDevice::WriteBlock(const float* left, const float* right, uint32_t frames)
{
    if (frames == 0)
        return true;
    if (!m_allocated || !IsOpen())
        return false;
    const uint32_t chunk = ((44100 + kBufferCount - 1) / kBufferCount) / 5;
    const uint32_t align = Format()->blockAlign;
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min(frames - done, chunk);
        Buffer* free = nullptr;
        for (Buffer& buffer : m_pool) {
            bool expected = false;
            // Claims a buffer in one atomic step, without m_mutex, as OnDone may be releasing
            // others on the sink's thread.
            if (buffer.queued.compare_exchange_strong(expected, true)) {
                free = &buffer;
                break;
            }
        }
        // Does not wait for a buffer. Chunks of this block queued earlier still play although the
        // result is false.
        if (!free)
            return false;
        WaveHeader* header = &free->header;
        // The last use may have shortened this to a partial chunk, and PutSample drops whatever
        // lies beyond it.
        header->bufferLength = static_cast<uint32_t>(free->data.size());
        for (uint32_t f = 0; f < n; ++f) {
            PutSample(header, f, 0, ToSample(left[done + f]));
            PutSample(header, f, 1, ToSample(right[done + f]));
        }
        header->bufferLength = n * align;
        header->bytesRecorded = n * align;
        std::unique_lock<std::mutex> lock = LockWithin(m_mutex, std::chrono::milliseconds(1000));
        // The chunk is skipped after a second without the lock, leaving a gap in the sound, and
        // the rest of the block goes on.
        if (!lock.owns_lock()) {
            free->queued = false;
            done += n;
            continue;
        }
        // m_mutex keeps SetCaptureSink from swapping the sink during the copy. A refused capture
        // does not stop playback.
        if (m_capture)
            m_capture->Capture(header->data, header->bufferLength);
        if (header->flags & kWaveHeaderPrepared)
            Unprepare(header);
        // Write takes the queued sink's mutex while m_mutex is held. That cannot deadlock with
        // OnDone, which the sink calls with its own mutex released.
        if (!Prepare(header) || !Write(header)) {
            free->queued = false;
            return false;
        }
        lock.unlock();
        done += n;
    }
    return true;
}

void CVstOutWaveDevice::OnDone(WaveHeader* header)
{
    // The pool never changes while the device is open, so the flags are
    // cleared even when the lock is not had within 1 ms.
    std::unique_lock<std::mutex> lock = LockWithin(m_mutex, std::chrono::milliseconds(1));
    for (Buffer& buffer : m_pool)
        if (&buffer.header == header) {
            // Set before queued is cleared, since from then on WriteBlock may claim the buffer and
            // change its header.
            header->flags |= kWaveHeaderDone;
            buffer.queued = false;
            break;
        }
}

std::unique_ptr<CWaveCaptureSink> CVstOutWaveDevice::SetCaptureSink(std::unique_ptr<CWaveCaptureSink> sink)
{
    if (sink) {
        const WaveFormat format = Format() ? *Format() : WaveFormat{};
        // 100 chunks of 20 ms hold about two seconds, so Collect has to be called more often than
        // that to lose nothing.
        sink->Init(100, ChunkBytes() ? ChunkBytes() : 3528, format.channels, format.samplesPerSec,
                   format.bitsPerSample);
    }
    std::unique_lock<std::mutex> lock = LockWithin(m_mutex, std::chrono::milliseconds(1000));
    // Nothing was swapped: the caller gets its own new sink back.
    if (!lock.owns_lock())
        return sink;
    if (m_capture)
        m_capture->Stop();
    // The previous sink goes to the caller, stopped but with its uncollected audio. Passing null
    // just ends the capture.
    std::swap(m_capture, sink);
    return sink;
}
