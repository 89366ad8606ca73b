/*
 * Plays timed MIDI records from a ring buffer against a tempo map, records incoming messages into
 * another buffer, and tells a window about progress through posted messages. Playing goes from
 * PutEvent through the buffer to ProcessDue, which hands channel words to Dispatch and control
 * words to TakeCommand; SendRaw is the last step before a port. Input ports call OnInput, which
 * records, echoes and drives the external clock. One lock guards the shared state: helpers such as
 * ProcessDue and TakeCommand expect it held, while entry points such as PutEvent take it
 * themselves.
 */
#include "platform/TimerLibrary.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include <pthread.h>
#include <sched.h>

// A ring of fixed size: head is the oldest record and count the number held, so full and empty
// stay distinct. Push needs a free place, Front and Pop need a record; the callers check Full or
// Empty first. With 4 places, head 3 and count 2, the next record goes to index (3 + 2) % 4 = 1.
class CTimerBuffer {
public:
    explicit CTimerBuffer(int capacity) : records(static_cast<size_t>(std::max(capacity, 1))) {}
    bool Full() const { return count == records.size(); }
    bool Empty() const { return count == 0; }
    const TimerEventRecord& Front() const { return records[head]; }
    void Push(const TimerEventRecord& record)
    {
        records[(head + count) % records.size()] = record;
        ++count;
    }
    void Pop()
    {
        head = (head + 1) % records.size();
        --count;
    }
    void Clear()
    {
        head = 0;
        count = 0;
        takenUnreported = false;
    }

    std::vector<TimerEventRecord> records;
    size_t head = 0;
    size_t count = 0;
    int direction = 1;
    // Each pending flag is set when its message is posted and cleared through the matching
    // SetPending call, so messages of one kind do not pile up in the window's queue.
    bool pendingPeriod = false;
    bool pendingTaken = false;
    bool pendingInput = false;
    // Records taken while a report was pending: told once the flag clears.
    bool takenUnreported = false;
    int32_t lastTakenTime = 0;
    void* lastTakenUser = nullptr;
};

// One entry of the output list; its position is the port number in a word's top byte. port points
// either into owned or to an object the library keeps in m_ownOutputs or m_mapperPort, and then
// owned stays null.
struct CTimerLibrary::OutPort {
    std::string name;
    IMidiOutPort* port = nullptr; // null: the silent MIDI Mapper or a custom device
    std::unique_ptr<IMidiOutPort> owned;
    int customDevice = -1;
    bool opened = false;
};

struct CTimerLibrary::InPort {
    std::string name;
    IMidiInPort* port = nullptr;
    std::unique_ptr<IMidiInPort> owned;
    bool opened = false;
};

namespace {

// Later than any real time, so std::min over due times needs no special case.
constexpr int64_t kNever = INT64_MAX;
constexpr int64_t kDefaultTempoMicros = 500000;
constexpr int kKeysPerPort = 16 * 128;
// Port and channel slots of the per-channel state (port * 16 + channel, 11 bits).
constexpr size_t kChannelSlots = 0x800;
// A metronome click sounds at most this long.
constexpr int64_t kLongestClickMicros = 100000;

// Program change and channel pressure carry one data byte, the other channel messages two.
// SendChannelWord filters out system messages before it asks.
int MessageLength(uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

std::unique_ptr<CTimerLibrary>& LoadedLibrary()
{
    static std::unique_ptr<CTimerLibrary> library;
    return library;
}

} // namespace

// Priority inheritance lifts a low-priority thread that holds the lock while the real-time timer
// thread waits for it; otherwise threads of middle priority could delay playback. The mutex is not
// recursive, so code that holds it must not call a method that locks.
CPriorityMutex::CPriorityMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CPriorityMutex::~CPriorityMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void CPriorityMutex::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void CPriorityMutex::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

bool CPriorityMutex::try_lock()
{
    return pthread_mutex_trylock(&m_mutex) == 0;
}

// Must count from the steady clock's own epoch, because ThreadMain turns these microseconds back
// into a steady_clock time point to sleep on.
int64_t CSteadyTimerClock::NowMicros() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CopyDeviceName(const std::string& name, char (&target)[32])
{
    // 31 bytes leave room for the NUL that memset provides. When a two-byte character lies on
    // bytes 30 and 31 of a longer name, the loop steps back to 30 and the character is left out
    // whole.
    size_t length = std::min<size_t>(name.size(), 31);
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    if (length < name.size())
        while (length > 0 && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80)
            --length;
    std::memset(target, 0, sizeof target);
    std::memcpy(target, name.data(), length);
}

CTimerLibrary::CTimerLibrary(std::unique_ptr<ITimerClock> clock, std::unique_ptr<IMidiPortSource> ports,
                             bool withThread)
    : m_clock(std::move(clock)), m_source(std::move(ports)), m_withThread(withThread)
{
    // The tempo list is sorted by tick and is never empty; the conversions read its front without
    // a check.
    m_tempo.push_back({0, kDefaultTempoMicros});
    m_channelTransposition.assign(kChannelSlots, 0);
    m_channelState.assign(kChannelSlots, 0);
}

CTimerLibrary::~CTimerLibrary()
{
    BeforeFreeDll();
}

int CTimerLibrary::InitializeDll(ITimerWindow* window)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (m_initialized)
        return 1;
    m_window = window;
    RescanPorts();
    if (m_withThread) {
        try {
            m_quit = false;
            m_thread = std::thread([this] { ThreadMain(); });
        } catch (const std::exception& error) {
            m_failure = error.what();
            return 0;
        }
    }
    m_initialized = true;
    return 1;
}

// Shuts down in a fixed order. The flags change under the lock, but the join runs without it,
// because the thread needs the lock to see m_quit. The inputs close next and the outputs last,
// after the sources that feed them. A second call finds nothing open, so the destructor may follow
// an explicit call.
void CTimerLibrary::BeforeFreeDll()
{
    {
        std::lock_guard<CPriorityMutex> guard(m_lock);
        m_quit = true;
        m_running = false;
        m_recording = false;
        m_echo = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    CloseInputs();
    std::lock_guard<CPriorityMutex> guard(m_lock);
    for (auto& out : m_outputs)
        if (out->opened) {
            if (out->port)
                out->port->Close();
            else if (out->customDevice >= 0 && m_custom.close)
                m_custom.close(static_cast<unsigned>(out->customDevice));
            out->opened = false;
        }
    m_initialized = false;
}

std::string CTimerLibrary::GetFailureReason() const
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return m_failure;
}

// ------------------------------------------------------------------ timer

int CTimerLibrary::SetTimerData(int /*play*/, int32_t barMs, int32_t beatMs, int32_t /*unused*/,
                                int32_t startTime, ITimerWindow* window, TimerBufferHandle buffer, uint32_t flags,
                                uint32_t outputMask)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    const bool known = std::any_of(m_buffers.begin(), m_buffers.end(), [&](const auto& b) { return b.get() == buffer; });
    if (!m_initialized || !known)
        return 0;
    m_output = buffer;
    m_window = window;
    m_timerFlags = flags;
    // The external clock comes through an open input; without one the timer is ours.
    m_external = (flags & kTimerFlagExternal) != 0 &&
                 std::any_of(m_inputs.begin(), m_inputs.end(), [](const auto& in) { return in->opened; });
    m_barMs = std::max(barMs, 0);
    m_beatMs = std::max(beatMs, 0);
    m_playMask = outputMask;
    m_anchorTick = std::max(startTime, 0);
    m_dataTime = m_anchorTick;
    // Without a running timer the buffer is played by GoToTime calls alone, until StartTimer or
    // StopTimer ends this mode.
    m_dataMode = !m_running;
    return 1;
}

int CTimerLibrary::StartTimer(int play, int32_t barMs, int32_t beatMs, int32_t unused, int32_t startTime,
                              ITimerWindow* window, TimerBufferHandle buffer, uint32_t flags, uint32_t outputMask)
{
    // Called before the lock is taken, because SetTimerData takes the same non-recursive lock.
    if (!SetTimerData(play, barMs, beatMs, unused, startTime, window, buffer, flags, outputMask))
        return 0;
    {
        std::lock_guard<CPriorityMutex> guard(m_lock);
        StopMetronome();
        m_leadTicks = 0;
        m_waitSynchro = false;
        StartTimeline(std::max(startTime, 0), m_clock->NowMicros());
        m_running = true;
        m_dataMode = false;
    }
    m_wake.notify_all();
    return 1;
}

// Stops time but leaves the records in the buffer and the notes sounding, apart from the
// metronome's click; AllNotesOff ends the notes.
int CTimerLibrary::StopTimer()
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_running = false;
    m_dataMode = false;
    m_waitSynchro = false;
    StopMetronome();
    return m_initialized ? 1 : 0;
}

// Works in two ways. In data mode it plays the buffer up to the given time at once; while the
// timer runs it only moves the timeline, and the records in the buffer are then measured against
// the new position.
int CTimerLibrary::GoToTime(int32_t time, ITimerWindow* window, TimerBufferHandle buffer, int /*unused*/)
{
    {
        std::lock_guard<CPriorityMutex> guard(m_lock);
        if (!m_initialized || buffer != m_output || (!m_running && !m_dataMode))
            return 0;
        m_window = window;
        if (m_dataMode) {
            PlayDataTo(std::max(time, 0));
            return 1;
        }
        // The caller's times count from the start of the lead-in, timeline ticks do not: with a
        // lead of 480, time 960 is tick 480.
        MoveTimeline(std::max<int64_t>(time, 0) - m_leadTicks, m_clock->NowMicros());
    }
    m_wake.notify_all();
    return 1;
}

// Sets both clocks to the start, the internal one through the tempo map and the external one as a
// tick count. On the external clock nothing falls due until a start or continue message sets
// m_externalStarted.
void CTimerLibrary::StartTimeline(int64_t startTick, int64_t now)
{
    ResetTempo(startTick, now);
    m_externalTick = startTick;
    m_externalRest = 0;
    m_externalRunning = false;
    m_externalStarted = false;
}

void CTimerLibrary::MoveTimeline(int64_t tick, int64_t now)
{
    ResetTempo(tick, now);
    m_externalTick = tick;
    m_externalRest = 0;
    if (m_metronomeOn && m_beatTicks > 0) {
        // The beat grid stays; the next click is the first beat from the new place.
        const int64_t beats = tick - m_clickOrigin;
        // Rounds up to a whole beat: with 120 ticks a beat, 250 ticks after the origin give beat 3
        // at 360, while 240 is itself beat 2.
        m_nextBeat = beats <= 0 ? 0 : (beats + m_beatTicks - 1) / m_beatTicks;
    }
}

int64_t CTimerLibrary::CurrentTick(int64_t now) const
{
    return m_external ? m_externalTick : MicrosToTick(now);
}

// Tells whether a tick has come, and in dueMicros when it falls due. On the internal clock that
// time may lie in the past, which ProcessDue uses to measure lateness; on the external clock a
// tick still ahead gives kNever, since OnClock calls ProcessDue itself.
bool CTimerLibrary::IsDue(int64_t tick, int64_t now, int64_t& dueMicros) const
{
    if (m_external) {
        // Times come with the external clock: nothing is due before it gets there.
        const bool due = m_externalStarted && tick <= m_externalTick;
        dueMicros = due ? now : kNever;
        return due;
    }
    dueMicros = TickToMicros(tick);
    return dueMicros <= now;
}

void CTimerLibrary::PlayDataTo(int32_t time)
{
    // Timer-data mode: the records between the last time and this one sound at
    // once, in the buffer's direction (backward with their inverse words).
    CTimerBuffer* buffer = m_output;
    const int64_t now = m_clock->NowMicros();
    bool took = false;
    // Stops at the first record beyond the time, so records must lie in playing order. Forward,
    // with records at 0, 120 and 240, time 120 takes the first two; backward, with 240, 120 and 0,
    // it takes 240 and 120.
    while (buffer && !buffer->Empty()) {
        const TimerEventRecord record = buffer->Front();
        const bool due = buffer->direction < 0 ? record.time >= time : record.time <= time;
        if (!due)
            break;
        buffer->Pop();
        const uint32_t word = buffer->direction < 0 ? record.inverse : record.word;
        // -1 means no tick of its own: a tempo change then applies from the current position, or
        // from the anchor while the timer stands.
        if ((word >> 24) >= 0x80)
            TakeCommand(word, -1, now);
        else
            Dispatch(word, m_playMask, now);
        NoteTaken(buffer, record);
        took = true;
    }
    m_dataTime = time;
    ReportTaken(buffer, took);
    if (buffer && !buffer->pendingPeriod) {
        buffer->pendingPeriod = true;
        Post(m_window, kTimerMsgPeriod, 0, time);
    }
}

void CTimerLibrary::NoteTaken(CTimerBuffer* buffer, const TimerEventRecord& record)
{
    buffer->takenUnreported = true;
    buffer->lastTakenTime = static_cast<int32_t>(Reported(record.time));
    buffer->lastTakenUser = record.user;
}

// Tells the window what was played and asks for more. While a taken message is pending, further
// records only update the stored time and user pointer, and one later message stands for them all.
// The request goes out once below the low-water mark until PutEvent re-arms it; a pass that
// drained the buffer asks in any case.
void CTimerLibrary::ReportTaken(CTimerBuffer* buffer, bool took)
{
    if (!buffer)
        return;
    if (buffer->takenUnreported && !buffer->pendingTaken) {
        buffer->pendingTaken = true;
        buffer->takenUnreported = false;
        Post(m_window, kTimerMsgTakenEvent, buffer->lastTakenTime, reinterpret_cast<intptr_t>(buffer->lastTakenUser));
        // An empty buffer asks again after the report, so that the end is seen once all is told.
        if (buffer->Empty())
            m_requestPosted = false;
    }
    if ((buffer->count < kTimerLowWater && !m_requestPosted) || (took && buffer->Empty())) {
        m_requestPosted = true;
        Post(m_window, kTimerMsgOutputRequest, 0, 0);
    }
}

// Restarts the tempo map at a position: entries up to startTick shrink to one that carries the
// tempo in force. From {0: 500000, 480: 400000, 960: 600000}, tick 500 gives {500: 400000, 960:
// 600000}. The anchor pair ties that tick to now, and a period message falls due at once.
void CTimerLibrary::ResetTempo(int64_t startTick, int64_t now)
{
    // The tempo in force at the start, then the changes still to come.
    int64_t current = m_tempo.front().microsPerQuarter;
    std::vector<TempoChange> later;
    for (const TempoChange& change : m_tempo) {
        if (change.tick <= startTick)
            current = change.microsPerQuarter;
        else
            later.push_back(change);
    }
    m_tempo.clear();
    m_tempo.push_back({startTick, current});
    m_tempo.insert(m_tempo.end(), later.begin(), later.end());
    m_anchorTick = startTick;
    m_anchorMicros = now;
    m_nextPeriod = now;
    m_requestPosted = false;
}

// Replaces an entry at the same tick or inserts one in order, so ticks stay unique and sorted.
void CTimerLibrary::SetTempoFrom(int64_t tick, int64_t microsPerQuarter)
{
    // Times already due keep their place: the anchor moves to the change when it lies behind it.
    auto at = std::lower_bound(m_tempo.begin(), m_tempo.end(), tick,
                               [](const TempoChange& change, int64_t t) { return change.tick < t; });
    if (at != m_tempo.end() && at->tick == tick)
        at->microsPerQuarter = microsPerQuarter;
    else
        m_tempo.insert(at, {tick, microsPerQuarter});
    // With the anchor at 480 and entries at 0 and 960, a change at 240 leaves one entry at 480
    // with the new tempo and the one at 960.
    if (tick < m_anchorTick) {
        // A change before the anchor only sets the tempo from the anchor on.
        int64_t current = kDefaultTempoMicros;
        std::vector<TempoChange> kept;
        for (const TempoChange& change : m_tempo) {
            if (change.tick <= m_anchorTick)
                current = change.microsPerQuarter;
            else
                kept.push_back(change);
        }
        m_tempo.clear();
        m_tempo.push_back({m_anchorTick, current});
        m_tempo.insert(m_tempo.end(), kept.begin(), kept.end());
    }
}

// Adds up the stretches between tempo changes, starting at the anchor. With 120 ticks a quarter,
// the anchor at tick 0 and time 0, 500000 microseconds a quarter and 250000 from tick 240 on, tick
// 360 is 1000000 + 250000 = 1250000. Ticks before the anchor are counted back at the first entry's
// tempo.
int64_t CTimerLibrary::TickToMicros(int64_t tick) const
{
    const int64_t tpq = std::max<int64_t>(m_ticksPerQuarter, 1);
    int64_t position = m_anchorTick;
    int64_t micros = m_anchorMicros;
    int64_t tempo = m_tempo.front().microsPerQuarter;
    if (tick <= position)
        return micros - (position - tick) * tempo / tpq;
    for (size_t i = 1; i < m_tempo.size() && m_tempo[i].tick < tick; ++i) {
        // Entries at or before the anchor only set the tempo; as stretches they would have
        // negative lengths. They occur when SetTimerData has moved the anchor but not the list.
        if (m_tempo[i].tick <= position) {
            tempo = m_tempo[i].microsPerQuarter;
            continue;
        }
        micros += (m_tempo[i].tick - position) * tempo / tpq;
        position = m_tempo[i].tick;
        tempo = m_tempo[i].microsPerQuarter;
    }
    return micros + (tick - position) * tempo / tpq;
}

// The inverse of TickToMicros over the same stretches, in whole ticks: in that example 1125000
// passes the change at 1000000 and gives 240 + 125000 * 120 / 250000 = 300. The tempo is held at 1
// or more because it divides.
int64_t CTimerLibrary::MicrosToTick(int64_t micros) const
{
    const int64_t tpq = std::max<int64_t>(m_ticksPerQuarter, 1);
    int64_t position = m_anchorTick;
    int64_t at = m_anchorMicros;
    int64_t tempo = std::max<int64_t>(m_tempo.front().microsPerQuarter, 1);
    if (micros <= at)
        return position - (at - micros) * tpq / tempo;
    for (size_t i = 1; i < m_tempo.size(); ++i) {
        if (m_tempo[i].tick <= position) {
            tempo = std::max<int64_t>(m_tempo[i].microsPerQuarter, 1);
            continue;
        }
        const int64_t end = at + (m_tempo[i].tick - position) * tempo / tpq;
        if (end > micros)
            break;
        at = end;
        position = m_tempo[i].tick;
        tempo = std::max<int64_t>(m_tempo[i].microsPerQuarter, 1);
    }
    return position + (micros - at) * tpq / tempo;
}

int32_t CTimerLibrary::GetCurrentTick() const
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return m_running ? static_cast<int32_t>(Reported(CurrentTick(m_clock->NowMicros()))) : 0;
}

bool CTimerLibrary::IsRunning() const
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return m_running;
}

bool CTimerLibrary::IsWaitingForSynchro() const
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return m_waitSynchro;
}

// Sleeps until the next due time and lets ProcessDue work under the lock, which the wait releases.
// Calls that change the timeline or the buffer notify m_wake, and each waking works out the due
// time anew, so a spurious one does no harm.
void CTimerLibrary::ThreadMain()
{
    // Real-time priority where the system allows it.
    sched_param param{};
    param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 1);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    std::unique_lock<CPriorityMutex> lock(m_lock);
    while (!m_quit) {
        const int64_t next = ProcessDue(m_clock->NowMicros());
        if (next == kNever)
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::microseconds(next)));
    }
}

// Drives the timer without a thread, for a manual clock only. The clock jumps from one due time to
// the next, so records are handled at their own times: with records due at 1000 and 2500, running
// to 3000 stops at both and ends with the clock at 3000.
void CTimerLibrary::RunUntil(int64_t micros)
{
    auto* manual = dynamic_cast<CManualTimerClock*>(m_clock.get());
    if (!manual)
        return;
    std::lock_guard<CPriorityMutex> guard(m_lock);
    for (;;) {
        const int64_t next = ProcessDue(manual->NowMicros());
        if (next > micros)
            break;
        manual->Set(std::max(next, manual->NowMicros()));
    }
    manual->Set(micros);
    ProcessDue(micros);
}

// One pass of the timer, under the lock: plays what is due, reports it, clicks the metronome and
// posts the period message. Returns the next time it has to run, or kNever while stopped, which
// makes the thread wait for a notification.
int64_t CTimerLibrary::ProcessDue(int64_t now)
{
    if (!m_running)
        return kNever;
    int64_t next = kNever;
    CTimerBuffer* buffer = m_output;
    bool took = false;
    while (buffer && !buffer->Empty()) {
        const TimerEventRecord record = buffer->Front();
        int64_t due = 0;
        if (!IsDue(record.time, now, due)) {
            next = due;
            break;
        }
        buffer->Pop();
        const uint32_t word = buffer->direction < 0 ? record.inverse : record.word;
        // The target tick is the low 24 bits of word in either direction. Records behind the
        // marker are measured on the moved timeline, so one that bears the target's tick is due at
        // once.
        if ((word >> 24) == 0x96) {
            // Loop marker: playback goes on from the new position.
            MoveTimeline(record.word & 0xFFFFFF, now);
        } else if ((word >> 24) >= 0x80) {
            // The record's own tick goes along, so a tempo change takes effect where it was
            // written even when the thread woke late.
            TakeCommand(word, record.time, now);
        } else {
            Dispatch(word, m_playMask, now);
        }
        took = true;
        NoteTaken(buffer, record);
        if (m_latenessObserver && !m_external)
            m_latenessObserver(m_clock->NowMicros() - due);
    }
    ReportTaken(buffer, took);
    next = std::min(next, ClickMetronome(now));
    if (now >= m_nextPeriod) {
        if (!buffer || !buffer->pendingPeriod) {
            if (buffer)
                buffer->pendingPeriod = true;
            Post(m_window, kTimerMsgPeriod, 0, static_cast<intptr_t>(Reported(CurrentTick(now))));
        }
        // Whole periods are added, so a late pass posts one message at most and the grid keeps its
        // phase.
        while (m_nextPeriod <= now)
            m_nextPeriod += kTimerPeriodMicros;
    }
    return std::min(next, m_nextPeriod);
}

// Called with the lock held, so PostTimerMessage must queue the message and not call back into the
// library on this thread.
void CTimerLibrary::Post(ITimerWindow* window, unsigned message, intptr_t wParam, intptr_t lParam)
{
    if (window)
        window->PostTimerMessage(message, wParam, lParam);
}

// ------------------------------------------------------------------ metronome

void CTimerLibrary::StartMetronome(int64_t originTick)
{
    StopMetronome();
    // Bar and beat come in milliseconds at the tempo of the start.
    int64_t tempo = m_tempo.front().microsPerQuarter;
    for (const TempoChange& change : m_tempo)
        if (change.tick <= originTick)
            tempo = change.microsPerQuarter;
    tempo = std::max<int64_t>(tempo, 1);
    // Rounded to the nearest tick: 500 ms at 500000 microseconds and 120 ticks a quarter are 120
    // ticks. A beat of 0 ticks leaves the metronome off, which also keeps it from being a divisor.
    m_beatTicks = (static_cast<int64_t>(m_beatMs) * 1000 * m_ticksPerQuarter + tempo / 2) / tempo;
    // A bar of 2000 ms with beats of 500 ms has 4 beats; at least 1, since the count is a divisor.
    m_beatsPerBar = m_beatMs > 0 ? std::max<int64_t>((m_barMs + m_beatMs / 2) / m_beatMs, 1) : 1;
    m_clickOrigin = originTick;
    m_nextBeat = 0;
    m_metronomeOn = m_beatTicks > 0 && (m_timerFlags & (kTimerFlagPrimaryBeat | kTimerFlagSecondaryBeat)) != 0;
}

void CTimerLibrary::StopMetronome()
{
    EndClick();
    m_metronomeOn = false;
}

// Uses the stored channel and key, so the click ends where it began even if the metronome settings
// changed meanwhile.
void CTimerLibrary::EndClick()
{
    if (m_clickPort >= 0) {
        const uint8_t off[3] = {static_cast<uint8_t>(0x80 | (m_clickBytes[0] & 0x0F)), m_clickBytes[1], 0};
        SendRaw(m_clickPort, off, 3);
    }
    m_clickPort = -1;
    m_clickOffMicros = kNever;
}

// Clicks the beats that are due while recording and returns the earlier of the next beat and the
// end of the sounding click. The loop runs until a beat lies ahead, and the counter moves on also
// for beats that stay silent.
int64_t CTimerLibrary::ClickMetronome(int64_t now)
{
    if (m_clickOffMicros <= now)
        EndClick();
    if (!m_metronomeOn || !m_recording)
        return m_clickOffMicros;
    int64_t next = kNever;
    for (;;) {
        int64_t due = 0;
        if (!IsDue(m_clickOrigin + m_nextBeat * m_beatTicks, now, due)) {
            next = due;
            break;
        }
        const bool primary = m_nextBeat % m_beatsPerBar == 0;
        ++m_nextBeat;
        // A beat already followed by the next one is passed over: no burst after a wait.
        int64_t following = 0;
        if (IsDue(m_clickOrigin + m_nextBeat * m_beatTicks, now, following) && !m_external)
            continue;
        if (!(m_timerFlags & (primary ? kTimerFlagPrimaryBeat : kTimerFlagSecondaryBeat)))
            continue;
        // Slots of m_metronome: 0 port, 1 channel, 2 and 3 velocity, 4 and 5 key, each pair with
        // the primary beat first; 6 is the number of lead-in bars. Commands 0x8A to 0x90 fill
        // them.
        const int port = m_metronome[0];
        const int velocity = std::clamp(m_metronome[primary ? 2 : 3], 0, 127);
        EndClick();
        if (port < 0 || static_cast<size_t>(port) >= m_outputs.size() || velocity == 0)
            continue;
        m_clickBytes[0] = static_cast<uint8_t>(0x90 | std::clamp(m_metronome[1], 0, 15));
        m_clickBytes[1] = static_cast<uint8_t>(std::clamp(m_metronome[primary ? 4 : 5], 0, 127));
        m_clickBytes[2] = static_cast<uint8_t>(velocity);
        // Goes straight to the port: the enabled mask, muting, transposition and port volume do
        // not apply to clicks.
        SendRaw(port, m_clickBytes, 3);
        m_clickPort = port;
        // Half a beat, but no more than the limit: a beat of 120 ms sounds for 60 ms, one of 500
        // ms for 100 ms.
        m_clickOffMicros = now + std::min<int64_t>(static_cast<int64_t>(m_beatMs) * 500, kLongestClickMicros);
    }
    return std::min(next, m_clickOffMicros);
}

// Follows the MIDI real-time messages: start goes back to the anchor, continue keeps the position,
// stop freezes it, and a clock advances it while running. ProcessDue runs right here, since the
// thread cannot foresee when the next clock comes.
void CTimerLibrary::OnClock(uint8_t status, int64_t now)
{
    switch (status) {
    case 0xFA: // start: from the start of the timeline
        m_externalRunning = true;
        m_externalStarted = true;
        m_externalTick = m_anchorTick;
        m_externalRest = 0;
        break;
    case 0xFB:
        m_externalRunning = true;
        m_externalStarted = true;
        break;
    case 0xFC:
        m_externalRunning = false;
        break;
    case 0xF8: // 24 clocks a quarter
        if (!m_externalRunning)
            return;
        // The remainder is carried along: 100 ticks a quarter add 4 a clock with 4 left over, and
        // after 24 clocks exactly 100.
        m_externalRest += m_ticksPerQuarter;
        m_externalTick += m_externalRest / 24;
        m_externalRest %= 24;
        break;
    default:
        return;
    }
    ProcessDue(now);
    m_wake.notify_all();
}

// ------------------------------------------------------------------ sound

uint32_t CTimerLibrary::EnabledMask() const
{
    return m_enabled;
}

// Replaces the whole mask, while DisableSound clears only the given bits. Bit n is entry n of the
// output list, and bit 0 is the mapper.
int CTimerLibrary::EnableSound(uint32_t outputMask)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_enabled = outputMask;
    // Enabled ports open now, so that they are connected before the first word.
    for (size_t port = 0; port < m_outputs.size() && port < 32; ++port)
        if ((outputMask & (1u << port)) && m_outputs[port]->port && !m_outputs[port]->opened)
            m_outputs[port]->opened = m_outputs[port]->port->Open();
    return m_initialized ? 1 : 0;
}

int CTimerLibrary::DisableSound(uint32_t outputMask)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_enabled &= ~outputMask;
    return m_initialized ? 1 : 0;
}

// Ends notes in two steps: first a note-off for each key the library knows to be sounding, also on
// disabled ports, then the all-notes-off controller, 123, on each channel of the enabled ones.
int CTimerLibrary::AllNotesOff()
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!m_initialized)
        return 0;
    EndClick();
    for (size_t port = 0; port < m_outputs.size() && port < 32; ++port) {
        EndSoundingNotes(static_cast<int>(port), -1);
        if (m_enabled & (1u << port))
            for (uint8_t channel = 0; channel < 16; ++channel) {
                const uint8_t bytes[3] = {static_cast<uint8_t>(0xB0 | channel), 123, 0};
                SendRaw(static_cast<int>(port), bytes, 3);
            }
    }
    return 1;
}

// The argument has two meanings: for a tempo command the tick from which it applies, for channel
// words the mask of outputs, where -1 names them all. The observer runs under the lock, so it must
// not call back into the library.
int CTimerLibrary::MidiMessage(uint32_t word, int32_t argument)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!m_initialized)
        return 0;
    if (m_observer)
        m_observer(word, argument);
    const int64_t now = m_clock->NowMicros();
    if ((word >> 24) >= 0x80) {
        TakeCommand(word, argument, now);
        return 1;
    }
    Dispatch(word, static_cast<uint32_t>(argument), now);
    return 1;
}

// Sends a channel word to the port in its top byte if both masks allow it. 0x02643C90 is port 2, a
// note-on on channel 0 with key 60 and velocity 100, and needs bit 2 in mask and in m_enabled.
void CTimerLibrary::Dispatch(uint32_t word, uint32_t mask, int64_t now)
{
    if ((word >> 24) >= 0x80) {
        TakeCommand(word, -1, now);
        return;
    }
    const int port = static_cast<int>(word >> 24);
    if (port >= 32 || !(mask & m_enabled & (1u << port)))
        return;
    SendChannelWord(port, word);
}

// Carries out control words, whose top byte is the command. argument is the tick of a tempo
// change, negative for the current position; the other commands do not read it. Unknown commands
// are ignored.
void CTimerLibrary::TakeCommand(uint32_t word, int32_t argument, int64_t now)
{
    const uint32_t command = word >> 24;
    const int32_t value = static_cast<int32_t>((word >> 8) & 0xFFFF);
    switch (command) {
    // Bits 12 to 22 hold port * 16 + channel: 0x81023080 mutes channel 3 of port 2. Eleven bits
    // also keep the index below kChannelSlots.
    case 0x81: {
        // Channel state: bit 0x80 mutes the channel, whose notes end at once.
        const size_t slot = (word >> 12) & 0x7FF;
        const uint8_t flags = static_cast<uint8_t>(word & 0xFF);
        if ((flags & 0x80) && !(m_channelState[slot] & 0x80))
            EndSoundingNotes(static_cast<int>(slot >> 4), static_cast<int>(slot & 0x0F));
        m_channelState[slot] = flags;
        break;
    }
    case 0x82: {
        // Twelve bits in two's complement: 0xFFE is 4094 - 4096 = -2.
        int32_t semitones = static_cast<int32_t>(word & 0xFFF);
        if (semitones & 0x800)
            semitones -= 0x1000;
        // All ones in bits 12-23: the general transposition; else one port and channel.
        if (((word >> 12) & 0xFFF) == 0xFFF)
            m_transposition = std::clamp(semitones, -24, 24);
        else
            m_channelTransposition[(word >> 12) & 0x7FF] = static_cast<int8_t>(std::clamp(semitones, -127, 127));
        break;
    }
    case 0x83:
    case 0x84: {
        // Left (0x83) and right (0x84) volume of a port; a custom device takes both.
        const auto port = static_cast<size_t>((word >> 16) & 0x7F);
        if (port >= m_portLeftRight.size())
            m_portLeftRight.resize(port + 1, 0xFFFFFFFF);
        uint32_t& volumes = m_portLeftRight[port];
        const uint32_t value = word & 0xFFFF;
        volumes = command == 0x83 ? (volumes & 0xFFFF0000) | value : (volumes & 0xFFFF) | value << 16;
        if (port < m_outputs.size() && m_outputs[port]->customDevice >= 0 && m_custom.setVolume)
            m_custom.setVolume(static_cast<unsigned>(m_outputs[port]->customDevice), volumes);
        break;
    }
    case 0x85: {
        const auto port = static_cast<size_t>((word >> 16) & 0x7F);
        if (port >= m_portVolume.size())
            m_portVolume.resize(port + 1, 100);
        m_portVolume[port] = std::clamp(static_cast<int>(word & 0xFFFF), 0, 100);
        break;
    }
    case 0x88: {
        const int64_t tpq = (word >> 10) & 0x3FFF;
        // The tick is read with the old unit before it changes, and MoveTimeline then ties the
        // same tick to now. A unit of 0 is ignored.
        if (tpq > 0) {
            // Keep the current position while the unit changes.
            const int64_t tick = m_running ? CurrentTick(now) : m_anchorTick;
            m_ticksPerQuarter = tpq;
            if (m_running)
                MoveTimeline(tick, now);
        }
        break;
    }
    case 0x89: {
        const int64_t micros = word & 0xFFFFFF;
        // A tempo of 0 leaves the tempo as it was.
        if (micros == 0)
            break;
        const int64_t tick = argument >= 0 ? argument : (m_running ? CurrentTick(now) : m_anchorTick);
        SetTempoFrom(tick, micros);
        break;
    }
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
    case 0x90:
        m_metronome[command - 0x8A] = value;
        break;
    case 0x91:
        m_mode = value;
        break;
    case 0x92:
        m_timerFlags = static_cast<uint32_t>(value);
        break;
    case 0x97:
        m_recordOutput = word;
        break;
    // Back to the defaults: no transposition, 120 ticks a quarter, one tempo from the anchor, full
    // port volume and no muted channel. Sounding notes are ended as well; the metronome settings
    // and the recording output stay.
    case 0x98:
        m_transposition = 0;
        m_ticksPerQuarter = 120;
        m_tempo.assign(1, {m_anchorTick, kDefaultTempoMicros});
        m_portVolume.clear();
        m_channelTransposition.assign(kChannelSlots, 0);
        m_channelState.assign(kChannelSlots, 0);
        for (size_t port = 0; port < m_outputs.size(); ++port)
            EndSoundingNotes(static_cast<int>(port), -1);
        break;
    case 0x9C: {
        // The notes of a moved channel end where they sound.
        const uint32_t from = (word >> 12) & 0x7FF;
        const uint32_t to = word & 0x7FF;
        if (from != to)
            EndSoundingNotes(static_cast<int>(from >> 4), static_cast<int>(from & 0x0F));
        break;
    }
    // A message handed in by the program is treated as if it were played: it can start a waiting
    // recording, is recorded, and sounds. EndSynchroWait comes first, so that the starting note is
    // stamped on the new timeline.
    case 0x9E: {
        const uint32_t message = word & 0xFFFFFF;
        if ((message & 0xF0) == 0x90 && (message >> 16 & 0x7F) > 0)
            EndSynchroWait(now);
        if (m_recording && m_input && !m_input->Full()) {
            TimerEventRecord record;
            record.time = static_cast<int32_t>(Reported(m_running ? CurrentTick(now) : m_anchorTick));
            record.word = message;
            m_input->Push(record);
            if (!m_input->pendingInput) {
                m_input->pendingInput = true;
                Post(m_window, kTimerMsgInputEvent, 0, 0);
            }
        }
        // The note sounds on the recording output when one is set.
        if ((m_recordOutput & 0x7FF000) != 0x7FF000) {
            const uint32_t port = (m_recordOutput >> 16) & 0x7F;
            const uint32_t channel = (m_recordOutput >> 12) & 0x0F;
            if (port < 32 && (m_enabled & (1u << port)))
                SendChannelWord(static_cast<int>(port), (message & 0xFFFFF0) | channel | port << 24);
        }
        break;
    }
    default:
        break;
    }
}

// Last treatment of a channel message before SendRaw. m_sounding remembers, under the key that was
// asked for, the key that was sent plus 1, with 0 for silence. When key 60 sounds as 62, its entry
// holds 63, and the note-off for 60 goes out for 62 even if the transposition has changed
// meanwhile.
void CTimerLibrary::SendChannelWord(int port, uint32_t word)
{
    uint8_t bytes[3] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>((word >> 8) & 0x7F),
                        static_cast<uint8_t>((word >> 16) & 0x7F)};
    if (bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return;
    const uint8_t kind = bytes[0] & 0xF0;
    const int channel = bytes[0] & 0x0F;
    if (static_cast<size_t>(port) >= m_sounding.size())
        m_sounding.resize(static_cast<size_t>(port) + 1);
    std::vector<uint8_t>& sounding = m_sounding[static_cast<size_t>(port)];
    if (sounding.empty())
        sounding.assign(kKeysPerPort, 0);
    const size_t slot = static_cast<size_t>(channel) * 128 + bytes[1];
    const size_t channelSlot = (static_cast<size_t>(port) * 16 + static_cast<size_t>(channel)) & 0x7FF;
    if (kind == 0x90 && bytes[2] > 0) {
        if (m_channelState[channelSlot] & 0x80)
            return; // muted
        // Channel 9 is the percussion channel of General MIDI, where a key selects an instrument
        // and not a pitch.
        if (channel != 9)
            bytes[1] = static_cast<uint8_t>(
                std::clamp(bytes[1] + m_transposition + m_channelTransposition[channelSlot], 0, 127));
        const int volume = static_cast<size_t>(port) < m_portVolume.size() ? m_portVolume[static_cast<size_t>(port)]
                                                                            : 100;
        // At least 1, because a note-on with velocity 0 means note-off: velocity 1 at volume 50
        // would otherwise become 0.
        if (volume < 100)
            bytes[2] = static_cast<uint8_t>(std::max(1, bytes[2] * volume / 100));
        sounding[slot] = static_cast<uint8_t>(bytes[1] + 1);
    } else if (kind == 0x80 || kind == 0x90) {
        // A note ends on the key it was started with.
        if (sounding[slot] == 0)
            return;
        bytes[1] = static_cast<uint8_t>(sounding[slot] - 1);
        sounding[slot] = 0;
    }
    SendRaw(port, bytes, static_cast<size_t>(MessageLength(bytes[0])));
}

// Sends a note-off for each remembered key of one channel, or of all channels when channel is -1,
// and clears the entries. The enabled mask is not asked, so notes end also on a port that has been
// disabled since.
void CTimerLibrary::EndSoundingNotes(int port, int channel)
{
    if (port < 0 || static_cast<size_t>(port) >= m_sounding.size())
        return;
    std::vector<uint8_t>& sounding = m_sounding[static_cast<size_t>(port)];
    if (sounding.empty())
        return;
    for (int c = 0; c < 16; ++c) {
        if (channel >= 0 && c != channel)
            continue;
        for (int key = 0; key < 128; ++key) {
            uint8_t& sent = sounding[static_cast<size_t>(c) * 128 + static_cast<size_t>(key)];
            if (sent == 0)
                continue;
            const uint8_t bytes[3] = {static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(sent - 1), 0};
            sent = 0;
            SendRaw(port, bytes, 3);
        }
    }
}

// Opens a port on first use; when that fails the message is dropped and the next one tries again.
// An entry with neither a port nor a custom device is silent.
void CTimerLibrary::SendRaw(int port, const uint8_t* bytes, size_t count)
{
    if (port < 0 || static_cast<size_t>(port) >= m_outputs.size())
        return;
    OutPort& out = *m_outputs[static_cast<size_t>(port)];
    if (out.port) {
        if (!out.opened)
            out.opened = out.port->Open();
        if (out.opened)
            out.port->Send(bytes, count);
    } else if (out.customDevice >= 0 && m_custom.shortMsg) {
        const auto device = static_cast<unsigned>(out.customDevice);
        if (!out.opened)
            out.opened = m_custom.open && m_custom.open(device) == 0;
        // Packs the bytes with the status lowest: 0x90, 0x3C, 0x64 become 0x00643C90.
        uint32_t message = 0;
        for (size_t i = 0; i < count; ++i)
            message |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        if (out.opened)
            m_custom.shortMsg(device, message);
    }
}

// ------------------------------------------------------------------ recording

int CTimerLibrary::StartRecord(int play, ITimerWindow* window, TimerBufferHandle output, TimerBufferHandle input,
                               int32_t startTime, int32_t endTime, int synchro, uint32_t inputMask)
{
    {
        std::lock_guard<CPriorityMutex> guard(m_lock);
        const bool known =
            std::any_of(m_buffers.begin(), m_buffers.end(), [&](const auto& b) { return b.get() == input; });
        if (!m_initialized || !known)
            return 0;
        m_input = input;
        m_window = window;
        m_endTime = endTime;
        m_recordIn = inputMask;
        m_recording = true;
        m_external = (m_timerFlags & kTimerFlagExternal) != 0 && inputMask != 0;
        m_leadTicks = 0;
        m_waitSynchro = false;
        StopMetronome();
        const int64_t now = m_clock->NowMicros();
        const int64_t start = std::max(startTime, 0);
        if (play && output) {
            m_output = output;
            if (synchro) {
                // Nothing runs until the first played note; there is no lead-in.
                StartTimeline(start, now);
                m_synchroStart = start;
                m_waitSynchro = true;
                m_running = false;
            } else {
                // Lead-in bars come before the start: times are told from the start of the lead-in.
                int64_t tempo = m_tempo.front().microsPerQuarter;
                for (const TempoChange& change : m_tempo)
                    if (change.tick <= start)
                        tempo = change.microsPerQuarter;
                const int64_t barTicks =
                    (static_cast<int64_t>(m_barMs) * 1000 * m_ticksPerQuarter + std::max<int64_t>(tempo, 1) / 2) /
                    std::max<int64_t>(tempo, 1);
                // A bar of 2000 ms at 500000 microseconds and 120 ticks a quarter is 480 ticks, so
                // two lead-in bars before a start at 1920 put the timeline at 960.
                m_leadTicks = std::clamp(m_metronome[6], 0, 99) * barTicks;
                StartTimeline(start - m_leadTicks, now);
                StartMetronome(start - m_leadTicks);
                m_running = true;
            }
        }
    }
    // Outside the block, because OpenInputs takes the lock itself.
    OpenInputs(inputMask);
    m_wake.notify_all();
    return 1;
}

// Leaves the timer running and the inputs open; what ends is the recording, a wait for the first
// note and the click.
int CTimerLibrary::StopRecord()
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_recording = false;
    m_waitSynchro = false;
    StopMetronome();
    return m_initialized ? 1 : 0;
}

// Restarts the timeline at the moment of the first note. Both callers run it before they stamp
// that note, which therefore lands on the start tick.
void CTimerLibrary::EndSynchroWait(int64_t now)
{
    if (!m_waitSynchro || !m_recording)
        return;
    m_waitSynchro = false;
    StartTimeline(m_synchroStart, now);
    StartMetronome(m_synchroStart);
    m_running = true;
    m_wake.notify_all();
}

int CTimerLibrary::StartEcho(uint32_t inputMask, uint32_t outputMask)
{
    {
        std::lock_guard<CPriorityMutex> guard(m_lock);
        if (!m_initialized)
            return 0;
        // Bit 1 of the caller's mask is input 0 here, whereas StartRecord's mask uses bit 0 for
        // it.
        m_echoIn = inputMask >> 1;
        m_echoOut = outputMask;
        m_echo = true;
    }
    OpenInputs(inputMask >> 1);
    return 1;
}

int CTimerLibrary::StopEcho()
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_echo = false;
    return m_initialized ? 1 : 0;
}

// Opens the named inputs that are not open yet; one that fails stays closed and is tried again
// next time. The receiver keeps the input's index, so the list must not change while a port is
// open, and RescanPorts leaves it alone then.
void CTimerLibrary::OpenInputs(uint32_t inputMask)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    for (size_t i = 0; i < m_inputs.size() && i < 32; ++i) {
        InPort& in = *m_inputs[i];
        if (in.opened || !(inputMask & (1u << i)) || !in.port)
            continue;
        const int index = static_cast<int>(i);
        in.opened = in.port->Open([this, index](const uint8_t* bytes, size_t count) { OnInput(index, bytes, count); });
    }
}

void CTimerLibrary::CloseInputs()
{
    // Ports close without the lock: a port may wait for its receiver to return.
    std::vector<IMidiInPort*> open;
    {
        std::lock_guard<CPriorityMutex> guard(m_lock);
        for (auto& in : m_inputs)
            if (in->opened) {
                open.push_back(in->port);
                in->opened = false;
            }
    }
    for (IMidiInPort* port : open)
        port->Close();
}

// Called by the ports through the receiver from OpenInputs. A message may start a waiting
// recording, is stored in the input buffer and is echoed, in that order. Input that does not begin
// with a status byte is dropped.
void CTimerLibrary::OnInput(int index, const uint8_t* bytes, size_t count)
{
    if (count == 0 || bytes[0] < 0x80)
        return;
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_inputs.size())
        return;
    const int64_t now = m_clock->NowMicros();
    const uint32_t bit = index < 32 ? 1u << index : 0;
    if (bytes[0] >= 0xF0) {
        // System messages: the clock when it is the timer, and a stop for the recording.
        if (m_external && m_running)
            OnClock(bytes[0], now);
        if (bytes[0] != 0xFC)
            return;
    }
    // Up to three bytes become one word: input 1 sending 0x90, 0x3C, 0x64 gives 0x643C90, recorded
    // as 0x01643C90.
    uint32_t word = bytes[0];
    if (bytes[0] < 0xF0)
        for (size_t i = 1; i < count && i < 3; ++i)
            word |= static_cast<uint32_t>(bytes[i] & 0x7F) << (8 * i);
    if ((m_recordIn & bit) && (word & 0xF0) == 0x90 && (word >> 16 & 0x7F) > 0)
        EndSynchroWait(now);
    if (m_recording && m_input && (m_recordIn & bit) && !m_input->Full()) {
        TimerEventRecord record;
        record.time = static_cast<int32_t>(Reported(m_running ? CurrentTick(now) : m_anchorTick));
        record.word = word | static_cast<uint32_t>(index) << 24;
        m_input->Push(record);
        if (!m_input->pendingInput) {
            m_input->pendingInput = true;
            Post(m_window, kTimerMsgInputEvent, 0, 0);
        }
    }
    if (m_echo && (m_echoIn & bit) && bytes[0] < 0xF0)
        for (size_t port = 0; port < m_outputs.size() && port < 32; ++port)
            if (m_echoOut & m_enabled & (1u << port))
                SendChannelWord(static_cast<int>(port), (word & 0xFFFFFF) | static_cast<uint32_t>(port) << 24);
}

// ------------------------------------------------------------------ buffers

namespace {
// Compares addresses, so nothing is read through a handle that is not in the list.
template <typename Buffers>
bool Owns(const Buffers& buffers, TimerBufferHandle handle)
{
    return handle && std::any_of(buffers.begin(), buffers.end(), [&](const auto& b) { return b.get() == handle; });
}
} // namespace

TimerBufferHandle CTimerLibrary::AllocCircularBuffer(int records)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (records <= 0 || records > 65536)
        return nullptr;
    m_buffers.push_back(std::make_unique<CTimerBuffer>(records));
    return m_buffers.back().get();
}

int CTimerLibrary::ClearCircularBuffer(TimerBufferHandle buffer)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!Owns(m_buffers, buffer))
        return 0;
    buffer->Clear();
    m_requestPosted = false;
    return 1;
}

int CTimerLibrary::FreeCircularBuffer(TimerBufferHandle buffer)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!Owns(m_buffers, buffer))
        return 0;
    // Detached first: ProcessDue and OnInput would otherwise go on using a deleted buffer.
    if (m_output == buffer) {
        m_output = nullptr;
        m_running = false;
    }
    if (m_input == buffer) {
        m_input = nullptr;
        m_recording = false;
    }
    m_buffers.erase(std::find_if(m_buffers.begin(), m_buffers.end(), [&](const auto& b) { return b.get() == buffer; }));
    return 1;
}

// An unknown handle counts as full here and as empty in IsBufEmpty, so loops that fill or drain it
// stop.
int CTimerLibrary::IsBufFull(TimerBufferHandle buffer) const
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return !Owns(m_buffers, buffer) || buffer->Full() ? 1 : 0;
}

int CTimerLibrary::IsBufEmpty(TimerBufferHandle buffer) const
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return !Owns(m_buffers, buffer) || buffer->Empty() ? 1 : 0;
}

// Adds one record, or returns 0 when the buffer is full or unknown. Records for playing must come
// in playing order, since ProcessDue looks only at the front. The notification matters because the
// new record may be due before the thread would wake.
int CTimerLibrary::PutEvent(TimerBufferHandle buffer, const TimerEventRecord& record)
{
    {
        std::lock_guard<CPriorityMutex> guard(m_lock);
        if (!Owns(m_buffers, buffer) || buffer->Full())
            return 0;
        buffer->Push(record);
        if (buffer == m_output)
            m_requestPosted = false;
    }
    m_wake.notify_all();
    return 1;
}

int CTimerLibrary::GetEvent(TimerBufferHandle buffer, TimerEventRecord* record)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!record || !Owns(m_buffers, buffer) || buffer->Empty())
        return 0;
    *record = buffer->Front();
    buffer->Pop();
    return 1;
}

int CTimerLibrary::CBufSetDir(TimerBufferHandle buffer, int direction)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!Owns(m_buffers, buffer))
        return 0;
    buffer->direction = direction < 0 ? -1 : 1;
    return 1;
}

int CTimerLibrary::CBufGetDir(TimerBufferHandle buffer) const
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return Owns(m_buffers, buffer) ? buffer->direction : 0;
}

int CTimerLibrary::SetPending_WM_PERIOD(TimerBufferHandle buffer, int value)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!Owns(m_buffers, buffer))
        return 0;
    buffer->pendingPeriod = value != 0;
    return 1;
}

int CTimerLibrary::SetPending_WM_TAKENEVENT(TimerBufferHandle buffer, int value)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!Owns(m_buffers, buffer))
        return 0;
    buffer->pendingTaken = value != 0;
    // Records were taken while the report was pending; the woken thread tells them through
    // ReportTaken.
    if (!buffer->pendingTaken && buffer->takenUnreported)
        m_wake.notify_all();
    return 1;
}

int CTimerLibrary::SetPending_WM_INPUTEVENT(TimerBufferHandle buffer, int value)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!Owns(m_buffers, buffer))
        return 0;
    buffer->pendingInput = value != 0;
    return 1;
}

// ------------------------------------------------------------------ devices

void CTimerLibrary::RescanPorts()
{
    // Port numbers are positions in these lists, so they stay fixed while words are being played
    // or recorded.
    if (m_running || m_recording)
        return;
    for (auto& out : m_outputs)
        if (out->opened && out->port)
            out->port->Close();
    m_outputs.clear();
    // The order sets the port numbers: the mapper is 0, then come the source's ports, up to 8
    // custom devices, and the ports added by the program.
    auto mapper = std::make_unique<OutPort>();
    mapper->name = "MIDI Mapper";
    mapper->port = m_mapperPort.get();
    m_outputs.push_back(std::move(mapper));
    if (m_source)
        for (auto& port : m_source->ListOutputs()) {
            auto out = std::make_unique<OutPort>();
            out->name = port->GetName();
            out->port = port.get();
            out->owned = std::move(port);
            m_outputs.push_back(std::move(out));
        }
    const unsigned custom = m_custom.getNumDevs ? std::min(m_custom.getNumDevs(), 8u) : 0;
    for (unsigned device = 0; device < custom; ++device) {
        auto out = std::make_unique<OutPort>();
        MidiOutCaps caps;
        if (m_custom.getDevCaps && m_custom.getDevCaps(device, &caps, sizeof caps) == 0) {
            caps.name[31] = 0;
            out->name = caps.name;
        }
        out->customDevice = static_cast<int>(device);
        m_outputs.push_back(std::move(out));
    }
    for (auto& port : m_ownOutputs) {
        auto out = std::make_unique<OutPort>();
        out->name = port->GetName();
        out->port = port.get();
        m_outputs.push_back(std::move(out));
    }
    // Inputs are listed again only while none is open.
    if (std::none_of(m_inputs.begin(), m_inputs.end(), [](const auto& in) { return in->opened; })) {
        m_inputs.clear();
        if (m_source)
            for (auto& port : m_source->ListInputs()) {
                auto in = std::make_unique<InPort>();
                in->name = port->GetName();
                in->port = port.get();
                in->owned = std::move(port);
                m_inputs.push_back(std::move(in));
            }
        for (auto& port : m_ownInputs) {
            auto in = std::make_unique<InPort>();
            in->name = port->GetName();
            in->port = port.get();
            m_inputs.push_back(std::move(in));
        }
    }
    // These tables are indexed by port number, which may now mean another port.
    m_sounding.clear();
}

unsigned CTimerLibrary::MidiOutGetNumDevs()
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!m_initialized)
        return 0;
    RescanPorts();
    // The mapper at position 0 is not counted.
    return static_cast<unsigned>(m_outputs.size() - 1);
}

unsigned CTimerLibrary::MidiOutGetDevCapsA(unsigned device, MidiOutCaps* caps, unsigned size)
{
    // Device numbers start after the mapper. Device 0xFFFFFFFF wraps to entry 0 and so names the
    // mapper itself.
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!caps || size < sizeof(MidiOutCaps) || device + 1 >= m_outputs.size())
        return 2; // bad device id
    *caps = MidiOutCaps{};
    CopyDeviceName(m_outputs[device + 1]->name, caps->name);
    caps->technology = 7;
    caps->voices = 0;
    caps->channelMask = 0xFFFF;
    return 0;
}

unsigned CTimerLibrary::MidiInGetNumDevs()
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    return m_initialized ? static_cast<unsigned>(m_inputs.size()) : 0;
}

unsigned CTimerLibrary::MidiInGetDevCapsA(unsigned device, MidiInCaps* caps, unsigned size)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!caps || size < sizeof(MidiInCaps) || device >= m_inputs.size())
        return 2;
    *caps = MidiInCaps{};
    CopyDeviceName(m_inputs[device]->name, caps->name);
    return 0;
}

// The callbacks are only stored. Custom devices enter the output list at the next RescanPorts,
// which asks getNumDevs and getDevCaps; one that is not registered is skipped there and in
// SendRaw.
void CTimerLibrary::RegisterCustomMidiOutGetNumDevsProc(CustomMidiOutProcs::GetNumDevsProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.getNumDevs = proc;
}

void CTimerLibrary::RegisterCustomMidiOutGetDevCapsAProc(CustomMidiOutProcs::GetDevCapsProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.getDevCaps = proc;
}

void CTimerLibrary::RegisterCustomMidiOutOpenProc(CustomMidiOutProcs::OpenProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.open = proc;
}

void CTimerLibrary::RegisterCustomMidiOutCloseProc(CustomMidiOutProcs::CloseProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.close = proc;
}

void CTimerLibrary::RegisterCustomMidiOutResetProc(CustomMidiOutProcs::ResetProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.reset = proc;
}

void CTimerLibrary::RegisterCustomMidiOutShortMsgProc(CustomMidiOutProcs::ShortMsgProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.shortMsg = proc;
}

void CTimerLibrary::RegisterCustomMidiOutGetVolumeProc(CustomMidiOutProcs::GetVolumeProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.getVolume = proc;
}

void CTimerLibrary::RegisterCustomMidiOutSetVolumeProc(CustomMidiOutProcs::SetVolumeProc proc)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_custom.setVolume = proc;
}

// Ends playing, recording and echo when this window is the one in use; Post then finds a null
// window and does nothing. Another window's session is left alone.
void CTimerLibrary::DetachWindow(ITimerWindow* window)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (m_window == window) {
        m_window = nullptr;
        m_running = false;
        m_recording = false;
        m_echo = false;
    }
}

void CTimerLibrary::SetLatenessObserver(std::function<void(int64_t)> observer)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_latenessObserver = std::move(observer);
}

void CTimerLibrary::SetMessageObserver(std::function<void(uint32_t, int32_t)> observer)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    m_observer = std::move(observer);
}

void CTimerLibrary::AddOutputPort(std::unique_ptr<IMidiOutPort> port)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!port)
        return;
    m_ownOutputs.push_back(std::move(port));
    if (m_initialized)
        RescanPorts();
}

void CTimerLibrary::SetMapperPort(std::unique_ptr<IMidiOutPort> port)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!m_outputs.empty() && m_outputs.front()->opened && m_outputs.front()->port)
        m_outputs.front()->port->Close();
    // The entry must point to the new port before the assignment below destroys the old one. The
    // new port opens in EnableSound or at its first message, and null leaves the mapper silent.
    if (!m_outputs.empty()) {
        m_outputs.front()->opened = false;
        m_outputs.front()->port = port.get();
    }
    m_mapperPort = std::move(port);
}

void CTimerLibrary::AddInputPort(std::unique_ptr<IMidiInPort> port)
{
    std::lock_guard<CPriorityMutex> guard(m_lock);
    if (!port)
        return;
    m_ownInputs.push_back(std::move(port));
    if (m_initialized)
        RescanPorts();
}

// ------------------------------------------------------------------ the loaded library

CTimerLibrary* GetTimerLibrary()
{
    return LoadedLibrary().get();
}

void SetTimerLibrary(std::unique_ptr<CTimerLibrary> library)
{
    // Shut down while GetTimerLibrary still returns the old library; its destructor then finds
    // nothing left to stop.
    if (LoadedLibrary())
        LoadedLibrary()->BeforeFreeDll();
    LoadedLibrary() = std::move(library);
}
