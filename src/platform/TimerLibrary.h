#pragma once
// The timer and playback library: plays buffered event words at their times
// on its own thread through the MIDI output ports, records from the input
// ports, and posts its notifications to a window. Every entry point the
// playback engine calls is a member; the ones the engine never relies on do
// nothing.

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

// Notification messages posted to the library's window.
constexpr unsigned kTimerMsgPeriod = 0x506;
constexpr unsigned kTimerMsgTakenEvent = 0x507;
constexpr unsigned kTimerMsgOutputRequest = 0x508;
constexpr unsigned kTimerMsgInputEvent = 0x509;
constexpr unsigned kTimerMsgA = 0x50A;
constexpr unsigned kTimerMsgB = 0x50B;

// Records of one circular buffer.
constexpr int kTimerBufferRecords = 4096;
// Below this many queued records the library asks for more (0x508).
constexpr int kTimerLowWater = 1024;
// 0x506 while running.
constexpr int64_t kTimerPeriodMicros = 25000;
// Flag bits of the timer (0x92, SetTimerData, StartTimer).
constexpr uint32_t kTimerFlagExternal = 1;
constexpr uint32_t kTimerFlagPrimaryBeat = 2;
constexpr uint32_t kTimerFlagSecondaryBeat = 4;

// One buffered event: time in ticks, the word, the word played backward.
struct TimerEventRecord {
    int32_t time = 0;
    uint32_t word = 0;
    uint32_t inverse = 0;
    void* user = nullptr;
    uint32_t reserved = 0;
};

// The library's clock, in microseconds; tests use the manual one.
class ITimerClock {
public:
    virtual ~ITimerClock() = default;
    virtual int64_t NowMicros() const = 0;
};

class CSteadyTimerClock : public ITimerClock {
public:
    int64_t NowMicros() const override;
};

class CManualTimerClock : public ITimerClock {
public:
    int64_t NowMicros() const override { return m_now; }
    void Set(int64_t micros) { m_now = micros; }

private:
    int64_t m_now = 0;
};

// Where the library posts its notifications (the playback window). Called on
// the library's thread: an implementation must only queue the message.
class ITimerWindow {
public:
    virtual ~ITimerWindow() = default;
    virtual void PostTimerMessage(unsigned message, intptr_t wParam, intptr_t lParam) = 0;
};

// The capabilities of an output device, as the device list shows them.
struct MidiOutCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    char name[32] = {};
    uint16_t technology = 0;
    uint16_t voices = 0;
    uint16_t notes = 0;
    uint16_t channelMask = 0;
    uint32_t support = 0;
};

struct MidiInCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    char name[32] = {};
    uint32_t support = 0;
};

// Copies a device name into a capabilities name: at most 31 bytes, cut on a
// UTF-8 character boundary, NUL-terminated.
void CopyDeviceName(const std::string& name, char (&target)[32]);

// An output port: bytes of one message at a time.
class IMidiOutPort {
public:
    virtual ~IMidiOutPort() = default;
    virtual std::string GetName() const = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual void Send(const uint8_t* bytes, size_t count) = 0;
};

// An input port; while open it hands each message to the receiver (on any thread).
class IMidiInPort {
public:
    using Receiver = std::function<void(const uint8_t* bytes, size_t count)>;
    virtual ~IMidiInPort() = default;
    virtual std::string GetName() const = 0;
    virtual bool Open(Receiver receiver) = 0;
    virtual void Close() = 0;
};

// Where the machine's ports come from (the ALSA sequencer, or JACK in tests).
class IMidiPortSource {
public:
    virtual ~IMidiPortSource() = default;
    virtual std::vector<std::unique_ptr<IMidiOutPort>> ListOutputs() = 0;
    virtual std::vector<std::unique_ptr<IMidiInPort>> ListInputs() = 0;
};

// The routines of a custom output device (the software synthesiser), in the
// multimedia result convention: 0 is success.
struct CustomMidiOutProcs {
    using GetNumDevsProc = unsigned (*)();
    using GetDevCapsProc = unsigned (*)(unsigned device, MidiOutCaps* caps, unsigned size);
    using OpenProc = unsigned (*)(unsigned device);
    using CloseProc = unsigned (*)(unsigned device);
    using ResetProc = unsigned (*)(unsigned device);
    using ShortMsgProc = unsigned (*)(unsigned device, uint32_t message);
    using GetVolumeProc = unsigned (*)(unsigned device, uint32_t* volume);
    using SetVolumeProc = unsigned (*)(unsigned device, uint32_t volume);
    GetNumDevsProc getNumDevs = nullptr;
    GetDevCapsProc getDevCaps = nullptr;
    OpenProc open = nullptr;
    CloseProc close = nullptr;
    ResetProc reset = nullptr;
    ShortMsgProc shortMsg = nullptr;
    GetVolumeProc getVolume = nullptr;
    SetVolumeProc setVolume = nullptr;
};

// A mutex with priority inheritance: a thread holding it while the timer
// thread waits runs at the timer thread's priority until it lets go.
class CPriorityMutex {
public:
    CPriorityMutex();
    ~CPriorityMutex();
    CPriorityMutex(const CPriorityMutex&) = delete;
    CPriorityMutex& operator=(const CPriorityMutex&) = delete;
    void lock();
    void unlock();
    bool try_lock();

private:
    pthread_mutex_t m_mutex;
};

class CTimerBuffer;
using TimerBufferHandle = CTimerBuffer*;

class CTimerLibrary {
public:
    // Without a thread the library runs only through RunUntil (tests on a manual clock).
    CTimerLibrary(std::unique_ptr<ITimerClock> clock, std::unique_ptr<IMidiPortSource> ports, bool withThread);
    ~CTimerLibrary();
    CTimerLibrary(const CTimerLibrary&) = delete;
    CTimerLibrary& operator=(const CTimerLibrary&) = delete;

    // Start-up and exit. InitializeDll answers 1 when the timer thread runs.
    int InitializeDll(ITimerWindow* window);
    void BeforeFreeDll();
    // Why InitializeDll failed.
    std::string GetFailureReason() const;

    // Timer.
    int SetTimerData(int play, int32_t barMs, int32_t beatMs, int32_t unused, int32_t startTime,
                     ITimerWindow* window, TimerBufferHandle buffer, uint32_t flags, uint32_t outputMask);
    int StartTimer(int play, int32_t barMs, int32_t beatMs, int32_t unused, int32_t startTime, ITimerWindow* window,
                   TimerBufferHandle buffer, uint32_t flags, uint32_t outputMask);
    int StopTimer();
    int GoToTime(int32_t time, ITimerWindow* window, TimerBufferHandle buffer, int unused);

    // Sound.
    int EnableSound(uint32_t outputMask);
    int DisableSound(uint32_t outputMask);
    int AllNotesOff();
    // A channel word goes to the port in its top byte when that port is in
    // the mask and enabled; a command word (top byte 0x80 or more) is taken
    // by the library (for a tempo, `argument` is the tick it holds from, -1 now).
    int MidiMessage(uint32_t word, int32_t argument);
    int StartNote(uint32_t) { return 0; }
    int StopNote(uint32_t) { return 0; }

    // Recording.
    int StartRecord(int play, ITimerWindow* window, TimerBufferHandle output, TimerBufferHandle input,
                    int32_t startTime, int32_t endTime, int synchro, uint32_t inputMask);
    int StopRecord();
    int StartEcho(uint32_t inputMask, uint32_t outputMask);
    int StopEcho();

    // Buffers.
    TimerBufferHandle AllocCircularBuffer(int records);
    int ClearCircularBuffer(TimerBufferHandle buffer);
    int FreeCircularBuffer(TimerBufferHandle buffer);
    int IsBufFull(TimerBufferHandle buffer) const;
    int IsBufEmpty(TimerBufferHandle buffer) const;
    int PutEvent(TimerBufferHandle buffer, const TimerEventRecord& record);
    int GetEvent(TimerBufferHandle buffer, TimerEventRecord* record);
    int CBufSetDir(TimerBufferHandle buffer, int direction);
    int CBufGetDir(TimerBufferHandle buffer) const;
    int ChangeDir(TimerBufferHandle) { return 0; }
    int32_t GetNextTime(TimerBufferHandle) const { return 0; }
    int32_t GetLastPutTime(TimerBufferHandle) const { return 0; }
    uint32_t GetLastPutEvent(TimerBufferHandle) const { return 0; }
    int SetPending_WM_PERIOD(TimerBufferHandle buffer, int value);
    int SetPending_WM_TAKENEVENT(TimerBufferHandle buffer, int value);
    int SetPending_WM_INPUTEVENT(TimerBufferHandle buffer, int value);
    int IsPending_WM_PERIOD(TimerBufferHandle) const { return 0; }
    int IsPending_WM_TAKENEVENT(TimerBufferHandle) const { return 0; }
    int IsPending_WM_INPUTEVENT(TimerBufferHandle) const { return 0; }

    // Devices: outputs are the machine's, then the custom and added ones (ids 0..n-1, port id + 1).
    unsigned MidiOutGetNumDevs();
    unsigned MidiOutGetDevCapsA(unsigned device, MidiOutCaps* caps, unsigned size);
    unsigned MidiInGetNumDevs();
    unsigned MidiInGetDevCapsA(unsigned device, MidiInCaps* caps, unsigned size);
    unsigned MidiOutOpen(unsigned) { return 0; }
    unsigned MidiOutClose(unsigned) { return 0; }
    unsigned MidiOutReset(unsigned) { return 0; }
    unsigned MidiOutShortMsg(unsigned, uint32_t) { return 0; }
    unsigned MidiOutGetVolume(unsigned, uint32_t*) { return 0; }
    unsigned MidiOutSetVolume(unsigned, uint32_t) { return 0; }

    // Custom output routines.
    void RegisterCustomMidiOutGetNumDevsProc(CustomMidiOutProcs::GetNumDevsProc proc);
    void RegisterCustomMidiOutGetDevCapsAProc(CustomMidiOutProcs::GetDevCapsProc proc);
    void RegisterCustomMidiOutOpenProc(CustomMidiOutProcs::OpenProc proc);
    void RegisterCustomMidiOutCloseProc(CustomMidiOutProcs::CloseProc proc);
    void RegisterCustomMidiOutResetProc(CustomMidiOutProcs::ResetProc proc);
    void RegisterCustomMidiOutShortMsgProc(CustomMidiOutProcs::ShortMsgProc proc);
    void RegisterCustomMidiOutGetVolumeProc(CustomMidiOutProcs::GetVolumeProc proc);
    void RegisterCustomMidiOutSetVolumeProc(CustomMidiOutProcs::SetVolumeProc proc);

    // Ports of the program itself (tests: a capture output, scripted input).
    void AddOutputPort(std::unique_ptr<IMidiOutPort> port);
    // What the MIDI Mapper (port 0) plays through; silent without one.
    void SetMapperPort(std::unique_ptr<IMidiOutPort> port);
    void AddInputPort(std::unique_ptr<IMidiInPort> port);

    // The window is going away: nothing is posted to it any more.
    void DetachWindow(ITimerWindow* window);
    // Sees every MidiMessage call (tests and diagnostics); called on the caller's thread.
    void SetMessageObserver(std::function<void(uint32_t word, int32_t argument)> observer);
    // Sees how late each buffered record went out, in microseconds (benchmarks);
    // called on the timer thread with the library's lock held.
    void SetLatenessObserver(std::function<void(int64_t lateMicros)> observer);

    // Manual clock: moves the clock to `micros`, doing on the way what the
    // timer thread would do at each due time.
    void RunUntil(int64_t micros);
    // The library's current tick as it reports it (0 when stopped).
    int32_t GetCurrentTick() const;
    bool IsRunning() const;
    // A synchronised recording start is waiting for its first note.
    bool IsWaitingForSynchro() const;

private:
    struct OutPort;
    struct InPort;
    struct TempoChange {
        int64_t tick;
        int64_t microsPerQuarter;
    };

    void ThreadMain();
    // One step of the timer thread at `now`; answers when it next has work.
    int64_t ProcessDue(int64_t now);
    void PlayDataTo(int32_t time);
    void NoteTaken(CTimerBuffer* buffer, const TimerEventRecord& record);
    // Posts 0x507 for records taken and not yet told, and 0x508 when the buffer runs low.
    void ReportTaken(CTimerBuffer* buffer, bool took);
    int64_t TickToMicros(int64_t tick) const;
    int64_t MicrosToTick(int64_t micros) const;
    // The timeline's tick now: the real clock's, or the external clock's.
    int64_t CurrentTick(int64_t now) const;
    // A time as the library reports it: lead-in ticks included.
    int64_t Reported(int64_t tick) const { return tick + m_leadTicks; }
    bool IsDue(int64_t tick, int64_t now, int64_t& dueMicros) const;
    // Metronome: the clicks due by `now`; answers when the next one is due.
    int64_t ClickMetronome(int64_t now);
    void EndClick();
    void StartMetronome(int64_t originTick);
    void StopMetronome();
    void OnClock(uint8_t status, int64_t now);
    void StartTimeline(int64_t startTick, int64_t now);
    void EndSynchroWait(int64_t now);
    void MoveTimeline(int64_t tick, int64_t now);
    void ResetTempo(int64_t startTick, int64_t now);
    void SetTempoFrom(int64_t tick, int64_t microsPerQuarter);
    void Dispatch(uint32_t word, uint32_t mask, int64_t now);
    void TakeCommand(uint32_t word, int32_t argument, int64_t now);
    void SendChannelWord(int port, uint32_t word);
    void SendRaw(int port, const uint8_t* bytes, size_t count);
    void EndSoundingNotes(int port, int channel);
    void OnInput(int port, const uint8_t* bytes, size_t count);
    void Post(ITimerWindow* window, unsigned message, intptr_t wParam, intptr_t lParam);
    void RescanPorts();
    void OpenInputs(uint32_t inputMask);
    void CloseInputs();
    uint32_t EnabledMask() const;

    std::unique_ptr<ITimerClock> m_clock;
    std::unique_ptr<IMidiPortSource> m_source;
    bool m_withThread;

    mutable CPriorityMutex m_lock;
    std::condition_variable_any m_wake;
    std::thread m_thread;
    bool m_quit = false;
    bool m_initialized = false;
    std::string m_failure;

    ITimerWindow* m_window = nullptr;
    std::vector<std::unique_ptr<OutPort>> m_outputs;
    std::vector<std::unique_ptr<InPort>> m_inputs;
    std::vector<std::unique_ptr<IMidiOutPort>> m_ownOutputs;
    std::unique_ptr<IMidiOutPort> m_mapperPort;
    std::vector<std::unique_ptr<IMidiInPort>> m_ownInputs;
    CustomMidiOutProcs m_custom;
    std::function<void(uint32_t, int32_t)> m_observer;
    std::function<void(int64_t)> m_latenessObserver;
    std::vector<std::unique_ptr<CTimerBuffer>> m_buffers;

    // Timer state.
    bool m_running = false;
    // Prepared by SetTimerData alone: GoToTime plays the buffer up to a time.
    bool m_dataMode = false;
    int32_t m_dataTime = 0;
    bool m_recording = false;
    TimerBufferHandle m_output = nullptr;
    TimerBufferHandle m_input = nullptr;
    uint32_t m_enabled = 1;
    uint32_t m_playMask = 0;
    uint32_t m_recordIn = 0;
    uint32_t m_echoIn = 0;
    uint32_t m_echoOut = 0;
    bool m_echo = false;
    int64_t m_ticksPerQuarter = 120;
    int64_t m_anchorTick = 0;
    int64_t m_anchorMicros = 0;
    std::vector<TempoChange> m_tempo;
    int64_t m_nextPeriod = 0;
    int32_t m_endTime = 0;
    bool m_requestPosted = false;

    // Recording extras: lead-in, synchronised start, external clock.
    int32_t m_barMs = 0;
    int32_t m_beatMs = 0;
    int64_t m_leadTicks = 0;
    bool m_waitSynchro = false;
    int64_t m_synchroStart = 0;
    bool m_external = false;
    bool m_externalRunning = false;
    bool m_externalStarted = false;
    int64_t m_externalTick = 0;
    int64_t m_externalRest = 0; // 24ths of a tick
    // Metronome clicks: beat ticks from the origin, and the click sounding.
    bool m_metronomeOn = false;
    int64_t m_beatTicks = 0;
    int64_t m_beatsPerBar = 1;
    int64_t m_clickOrigin = 0;
    int64_t m_nextBeat = 0;
    int64_t m_clickOffMicros = INT64_MAX;
    int m_clickPort = -1;
    uint8_t m_clickBytes[3] = {};

    // Command state.
    int m_transposition = 0;
    // Per port and channel (port * 16 + channel): transposition and state flags (0x81).
    std::vector<int8_t> m_channelTransposition;
    std::vector<uint8_t> m_channelState;
    // Left and right volume per port (0x83, 0x84).
    std::vector<uint32_t> m_portLeftRight;
    uint32_t m_timerFlags = 0;
    int m_mode = 0;
    int32_t m_metronome[7] = {};
    uint32_t m_recordOutput = 0xFFFFFFFF;
    std::vector<int> m_portVolume; // percent per port
    // Sounding notes per port: 16 channels x 128 keys, each the key sent + 1.
    std::vector<std::vector<uint8_t>> m_sounding;
};

// The loaded library, or null (every caller then does nothing).
CTimerLibrary* GetTimerLibrary();
// Installs the library (null unloads it: BeforeFreeDll is called first).
void SetTimerLibrary(std::unique_ptr<CTimerLibrary> library);
// The machine's ports through RtMidi: the ALSA sequencer when /dev/snd/seq
// exists, else JACK (test machines without sound hardware).
std::unique_ptr<IMidiPortSource> CreateSystemMidiPorts();
// The name of the backend CreateSystemMidiPorts uses ("ALSA" or "JACK").
std::string SystemMidiBackendName();
// Virtual ports that other programs (and the library's own listing) see:
// an output the library lists as an input device, an input it lists as an
// output device. Null when the backend is not reachable.
std::unique_ptr<IMidiOutPort> CreateVirtualMidiOutput(const std::string& name);
std::unique_ptr<IMidiInPort> CreateVirtualMidiInput(const std::string& name);
