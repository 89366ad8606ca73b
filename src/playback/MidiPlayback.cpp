/*
 * Drives playback, recording and single-event audition through the timer library, on behalf of one
 * current sequence. A start call prepares the sequence, hands its buffers and timing to the
 * library and then corrects m_playing and m_recording to what the library answered. From then on
 * the library's notifications are queued as Qt events and passed to the sequence in
 * HandleLibraryMessage. Stopping, replacing the sequence and failed starts go through HaltTimer,
 * which silences notes and informs the listeners. LoadTimerLibrary has to succeed before sound is
 * possible; without a library, sends and starts simply report failure.
 */
#include "playback/MidiPlayback.h"

#include <algorithm>

#include <QCoreApplication>
#include <QTimer>

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "platform/MessageService.h"
#include "playback/MidiPortManager.h"
#include "playback/NoteAudition.h"
#include "playback/PlaybackMessages.h"
#include "playback/PlaybackSequence.h"
#include "playback/PlaybackSettings.h"

namespace {

// Set by the constructor and cleared by the destructor, so the accessor never assigns it itself.
CMidiPlayback* g_playback = nullptr;
TimerLibraryFactory g_libraryFactory;

// Packs an engine command: the command byte on top, the low 16 bits of the value below it, the
// lowest byte zero. Command(0x91, 6) gives 0x91000600; a value of -1 is sent as 0xFFFF.
uint32_t Command(uint32_t top, uint32_t value)
{
    return top << 24 | (value & 0xFFFF) << 8;
}

} // namespace

// The result of new is dropped on purpose, because the constructor registers the object in
// g_playback. With create false the answer can be null, so such callers must check it.
CMidiPlayback* CMidiPlayback::GetMidiPlayback(bool create)
{
    if (!g_playback && create)
        new CMidiPlayback();
    return g_playback;
}

void CMidiPlayback::Destroy()
{
    delete g_playback;
}

CMidiPlayback::CMidiPlayback()
{
    setObjectName("MidiPlaybackWnd");
    m_auditionTimer = new QTimer(this);
    m_auditionTimer->setSingleShot(true);
    connect(m_auditionTimer, &QTimer::timeout, this, [this] { OnAuditionTimer(); });
    g_playback = this;
    SetMidiPlaybackEngine(this);
}

// The order matters: the audition's closing words need the library and the timer, and
// SetSequence(nullptr) stops a running transport and tells its sequence and listeners, all while
// this object is still whole.
CMidiPlayback::~CMidiPlayback()
{
    if (m_auditioned)
        EndAudition(m_auditioned);
    m_auditioned = nullptr;
    SetSequence(nullptr);
    if (GetMidiPlaybackEngine() == this)
        SetMidiPlaybackEngine(nullptr);
    // The library must not post to a window that is gone.
    if (CTimerLibrary* library = GetTimerLibrary())
        library->DetachWindow(this);
    g_playback = nullptr;
}

bool CMidiPlayback::LoadTimerLibrary()
{
    if (GetTimerLibrary())
        return true;
    std::unique_ptr<CTimerLibrary> library;
    // A factory that throws is treated like one that returns null: both end in the failure message
    // below, with the fallback reason.
    try {
        library = g_libraryFactory ? g_libraryFactory()
                                   : std::make_unique<CTimerLibrary>(std::make_unique<CSteadyTimerClock>(),
                                                                     CreateSystemMidiPorts(), true);
    } catch (const std::exception&) {
        library.reset();
    }
    if (!library || library->InitializeDll(this) != 1) {
        std::string reason = library ? library->GetFailureReason() : std::string();
        if (reason.empty())
            reason = "timer thread";
        ShowMessage(44178, MB_OK | MB_ICONWARNING, {reason});
        return false;
    }
    // The library is installed only after it initialised, so a failed one is destroyed on return
    // and a later call can try again.
    SetTimerLibrary(std::move(library));
    return true;
}

void SetTimerLibraryFactory(TimerLibraryFactory factory)
{
    g_libraryFactory = std::move(factory);
}

bool HasTimerLibraryFactory()
{
    return static_cast<bool>(g_libraryFactory);
}

bool IsTimerLibraryLoaded()
{
    return GetTimerLibrary() != nullptr;
}

// ------------------------------------------------------------------ transport

bool CMidiPlayback::SetSequence(CMidiPlaybackSequence* sequence)
{
    // A running transport is stopped before the pointer changes, so OnStopped reaches the outgoing
    // sequence and not the new one.
    if (m_playing) {
        if (CTimerLibrary* library = GetTimerLibrary())
            library->StopRecord();
        m_recording = false;
        HaltTimer();
        if (m_sequence)
            m_sequence->OnStopped();
    }
    // The sequence belongs to its document, which destroys it.
    m_sequence = sequence;
    // The answer is that of the new sequence's Activate; clearing the sequence with null counts as
    // success.
    return m_sequence ? m_sequence->Activate() : true;
}

// Leaves m_recording alone, so callers that may be recording clear it themselves. The stopped
// message is posted even when there is no library.
void CMidiPlayback::HaltTimer()
{
    if (CTimerLibrary* library = GetTimerLibrary()) {
        library->StopTimer();
        library->AllNotesOff();
    }
    m_playing = false;
    PostToListeners(kPlaybackMsgStopped, 0);
}

void CMidiPlayback::PostToListeners(unsigned message, intptr_t wParam)
{
    // Qt takes ownership of each posted event, so every listener needs its own. Delivery happens
    // later from the event loop. The list holds plain pointers, so a listener must be removed
    // before it is destroyed.
    for (QObject* listener : m_listeners)
        QCoreApplication::postEvent(listener, new CPlaybackMessageEvent(message, wParam, 0));
}

void CMidiPlayback::AddListener(QObject* listener)
{
    // Null and duplicates are ignored, so a listener gets each message once and one RemoveListener
    // is enough.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CMidiPlayback::RemoveListener(QObject* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// Bit 0 is the external timer, bits 1 and 2 the primary and secondary beat. The beat bits need the
// metronome setting as well: with everything on the result is 7, with the metronome off it is 1.
uint32_t CMidiPlayback::GetTimerFlags()
{
    uint32_t flags = PlaybackSettingBool(kSettingExternalTimer) ? 1u : 0u;
    if (PlaybackSettingBool(kSettingMetronomeOn)) {
        if (PlaybackSettingBool(kSettingPrimaryBeat))
            flags |= 2;
        if (PlaybackSettingBool(kSettingSecondaryBeat))
            flags |= 4;
    }
    return flags;
}

// Uses only the initial tempo, so later tempo changes do not count. Multiplying before dividing in
// 64 bits keeps the precision: with the defaults, 240 ticks give 240 * 500000 / 120 / 1000 = 1000
// ms.
int64_t CMidiPlayback::TicksToMilliseconds(int64_t ticks) const
{
    const CMidi* midi = m_sequence ? m_sequence->GetMidi() : nullptr;
    int64_t tempo = 500000;
    int64_t perQuarter = 120;
    if (midi) {
        if (const CMidiTempo* first = midi->GetInitialTempo(); first && first->GetMicrosecondsPerQuarter() > 0)
            tempo = first->GetMicrosecondsPerQuarter();
        // At least 1, since this is a divisor.
        perQuarter = std::max(midi->GetTicksPerQuarter(), 1);
    }
    return ticks * tempo / perQuarter / 1000;
}

void CMidiPlayback::StartPlaying()
{
    if (!m_sequence || !m_sequence->HasFeeder())
        return;
    if (m_auditioned)
        EndAudition(m_auditioned);
    m_auditioned = nullptr;
    // Set early so the sequence already counts as playing during PrepareStart; StartTimerPlay then
    // replaces it with the real outcome.
    m_playing = true;
    m_sequence->PrepareStart();
    StartTimerPlay(m_sequence->GetStartMode() == 1);
    // The start failed: the sequence was already prepared, so it is told to stop and reset.
    if (!m_playing && m_sequence) {
        m_sequence->OnStopped();
        m_sequence->Reset();
    }
}

void CMidiPlayback::StartTimerPlay(bool timerData)
{
    CMidiPortManager* ports = CMidiPortManager::Get();
    const uint32_t outputMask = ports->GetOutputMask();
    CTimerLibrary* library = GetTimerLibrary();
    if (library)
        library->EnableSound(outputMask);
    ports->SendDeviceVolumes();
    // Masks out both beat bits, so flags of 7 become 1 and plain playback runs without the
    // metronome beats.
    const uint32_t flags = GetTimerFlags() & ~6u;
    // The library is started one tick before the position, but not below zero: 481 gives 480, and
    // both 1 and 0 give 0.
    const int32_t start = std::max(m_sequence->GetPosition() - 1, 0);
    const auto barMs = static_cast<int32_t>(TicksToMilliseconds(m_sequence->GetBarLength()));
    const auto beatMs = static_cast<int32_t>(TicksToMilliseconds(m_sequence->GetBeatLength()));
    int started = 0;
    if (library) {
        started = timerData ? library->SetTimerData(1, barMs, beatMs, -1, start, this, m_sequence->GetOutputBuffer(),
                                                    flags, outputMask)
                            : library->StartTimer(1, barMs, beatMs, -1, start, this, m_sequence->GetOutputBuffer(),
                                                  flags, outputMask);
    }
    m_playing = started != 0;
    // A failed normal start posts the started message with 0 and then, through HaltTimer, the
    // stopped one. With timerData set, no started message is sent.
    if (!timerData)
        PostToListeners(kPlaybackMsgStarted, m_playing ? 1 : 0);
    if (!m_playing)
        HaltTimer();
}

// Ends recording too, since a running recording also sets m_playing. Does nothing when the
// transport is idle, so OnStopped is not repeated.
void CMidiPlayback::StopPlaying()
{
    if (!m_playing)
        return;
    if (CTimerLibrary* library = GetTimerLibrary())
        library->StopRecord();
    m_recording = false;
    HaltTimer();
    if (m_sequence)
        m_sequence->OnStopped();
}

void CMidiPlayback::SendRecordSettings()
{
    SendToOutputs(Command(0x91, 6));
    SendToOutputs(Command(0x92, GetTimerFlags()));
    // Pairs of command byte and setting id, sent in this order.
    const uint32_t commands[][2] = {
        {0x8A, kSettingMetronomePort},  {0x8B, kSettingMetronomeChannel}, {0x8E, kSettingPrimaryPitch},
        {0x8C, kSettingPrimaryVolume},  {0x8F, kSettingSecondaryPitch},   {0x8D, kSettingSecondaryVolume},
    };
    for (const auto& command : commands)
        SendToOutputs(Command(command[0], static_cast<uint32_t>(PlaybackSettingInt(command[1]))));
}

void CMidiPlayback::StartRecording(int kind)
{
    if (!m_sequence || !m_sequence->HasRecorder())
        return;
    m_recording = true;
    m_playing = true;
    m_sequence->PrepareRecording(kind);
    SendRecordSettings();
    // Only kind 0 sends a lead-in, with negative settings raised to 0; a setting of 2 goes out as
    // 0x90000200.
    SendToOutputs(Command(0x90, kind == 0 ? static_cast<uint32_t>(std::max(PlaybackSettingInt(kSettingLeadIn), 0)) : 0));
    SendToOutputs(Command(0x91, 1));
    SendToOutputs(Command(0x92, GetTimerFlags()));
    const int port = m_sequence->GetKeyboardRecordPort();
    const int channel = m_sequence->GetKeyboardRecordChannel();
    // A negative port or channel sets all bits of its field. Port 2 and channel 3 give 0x97023000;
    // both negative give 0x977FF000.
    const uint32_t portBits = port < 0 ? 0x7Fu : static_cast<uint32_t>(port) & 0x7F;
    const uint32_t channelBits = channel < 0 ? 0x0Fu : static_cast<uint32_t>(channel) & 0x0F;
    SendToOutputs(0x97000000u | portBits << 16 | channelBits << 12);
    StartRecordTimer(kind);
    // StartRecordTimer clears m_recording on each of its failures, so this undoes the preparation
    // for all of them.
    if (!m_recording && m_sequence) {
        m_sequence->OnStopped();
        m_sequence->Reset();
    }
}

void CMidiPlayback::StartRecordTimer(int kind)
{
    CMidiPortManager* ports = CMidiPortManager::Get();
    const uint32_t outputMask = ports->GetOutputMask();
    const uint32_t inputMask = ports->GetInputMask();
    CTimerLibrary* library = GetTimerLibrary();
    if (library)
        library->EnableSound(outputMask);
    ports->SendDeviceVolumes();
    uint32_t flags = GetTimerFlags();
    int play = 1;
    // Kind 2 records without playing, and so without the metronome beats.
    if (kind == 2) {
        flags &= ~6u;
        play = 0;
    }
    const int32_t start = std::max(m_sequence->GetPosition() - 1, 0);
    const auto barMs = static_cast<int32_t>(TicksToMilliseconds(m_sequence->GetBarLength()));
    const auto beatMs = static_cast<int32_t>(TicksToMilliseconds(m_sequence->GetBeatLength()));
    if (library)
        library->SetTimerData(play, barMs, beatMs, -1, start, this, m_sequence->GetOutputBuffer(), flags, outputMask);
    // Bit 0 of the input mask does not count as an input here. Kinds 0 and 2 give up when no other
    // bit is set; kind 1 goes on, because it records with an input mask of 0. A mask of 5 passes
    // and reaches StartRecord shifted down as 2.
    if ((kind == 0 || kind == 2) && (inputMask & ~1u) == 0) {
        m_recording = false;
        m_playing = false;
        return;
    }
    const int started =
        library ? library->StartRecord(play, this, m_sequence->GetOutputBuffer(), m_sequence->GetInputBuffer(), start,
                                       m_sequence->GetEndTime(), PlaybackSettingBool(kSettingSynchroStart) ? 1 : 0,
                                       kind == 1 ? 0u : inputMask >> 1)
                : 0;
    m_recording = m_playing = started != 0;
    if (!started) {
        if (library)
            library->StopRecord();
        m_recording = false;
        HaltTimer();
    }
}

// Answers 0 unless a transport is running. The time is passed as it is, without the one-tick step
// back used when starting.
int CMidiPlayback::GoToTime(int32_t time)
{
    CTimerLibrary* library = GetTimerLibrary();
    if (!m_playing || !library || !m_sequence)
        return 0;
    return library->GoToTime(time, this, m_sequence->GetOutputBuffer(), 0);
}

void CMidiPlayback::Start()
{
    if (m_sequence)
        m_sequence->SetStartMode(0);
    StartPlaying();
}

// Mode 1 makes StartPlaying use SetTimerData; other modes take the StartTimer path.
void CMidiPlayback::StartPreview(int mode)
{
    if (!m_sequence)
        return;
    m_sequence->SetStartMode(mode);
    StartPlaying();
}

std::unique_ptr<CMidiPlaybackSequence> CMidiPlayback::CreateSequence(CMidi& document)
{
    return std::make_unique<CPlaybackSequence>(document);
}

// ------------------------------------------------------------------ sending

int CMidiPlayback::SendToOutputs(uint32_t word)
{
    CTimerLibrary* library = GetTimerLibrary();
    if (!library)
        return 0;
    // A top byte of 0x80 or more marks an engine command, which goes out with mask 0. Other words,
    // such as 0x007F3C90, go to the enabled outputs, or with mask 1 while there is no port
    // manager.
    const bool command = (word >> 24) >= 0x80;
    const CMidiPortManager* ports = CMidiPortManager::Peek();
    const uint32_t mask = ports ? ports->GetOutputMask() : 1u;
    return library->MidiMessage(word, command ? 0 : static_cast<int32_t>(mask));
}

// Other codes, negative ports and channels outside 0 to 15 are ignored. The slot is port * 16 +
// channel in 11 bits, enough for ports 0 to 127, and the value keeps its low 12 bits. The port
// flags code with port 2, channel 3 and value 5 gives slot 35 and the word 0x81023005.
void CMidiPlayback::SendEngineMessage(int code, int port, int channel, int32_t value)
{
    if ((code != kEngineMessagePortFlags && code != kEngineMessageTransposition) || port < 0 || channel < 0 ||
        channel > 15)
        return;
    const uint32_t command = code == kEngineMessagePortFlags ? 0x81 : 0x82;
    const auto slot = static_cast<uint32_t>(port * 16 + channel) & 0x7FF;
    SendToOutputs(command << 24 | slot << 12 | (static_cast<uint32_t>(value) & 0xFFF));
}

// Sends words from index first up to count, moving by step. Indexes start at 1, and negative ones
// are used with step -1 to end an event. A count below 1 means all the event's words, and a first
// of 0 means start at step. With count 3, first 2 and step 1, two words go out, indexes 2 and 3.
void CMidiPlayback::SendEventWords(const CMidiTrackEvent& event, int step, int first, int count)
{
    if (count < 1)
        count = event.GetShortMessageCount();
    if (first == 0)
        first = step;
    const int magnitude = first < 0 ? -first : first;
    if (magnitude > count || step == 0)
        return;
    const int words = count - magnitude + 1;
    for (int i = 0, index = first; i < words; ++i, index += step)
        SendToOutputs(static_cast<uint32_t>(event.GetShortMessage(index)));
}

bool CMidiPlayback::StopEchoChecked()
{
    CTimerLibrary* library = GetTimerLibrary();
    return library && library->StopEcho() == 1;
}

// ------------------------------------------------------------------ audition

int CMidiPlayback::StartAudition(CMidiTrackEvent* event, bool held)
{
    if (m_auditioned)
        EndAudition(m_auditioned);
    m_auditioned = event;
    if (!event)
        return 0;
    if (!held) {
        // An event without a duration gets 0 ms, so it ends as soon as the event loop runs again.
        // A held event gets no timer and sounds until it is ended explicitly.
        const auto* lasting = dynamic_cast<const CMidiDurationEvent*>(event);
        const int64_t ms = TicksToMilliseconds(lasting ? lasting->GetDuration() : 0);
        m_auditionTimer->start(static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
    }
    SendEventWords(*event, 1, 1, 0);
    return 1;
}

// Stops the timer even for null or for an event other than the current one, but clears
// m_auditioned only when it is the event given.
int CMidiPlayback::EndAudition(CMidiTrackEvent* event)
{
    m_auditionTimer->stop();
    if (!event)
        return 0;
    SendEventWords(*event, -1, -1, 0);
    if (m_auditioned == event)
        m_auditioned = nullptr;
    // 0x90 is the note-on status; only notes have an audition instrument to release.
    if (event->GetStatus() == 0x90)
        ReleaseAuditionInstrument(event);
    return 1;
}

bool CMidiPlayback::IsAuditionTimerActive() const
{
    return m_auditionTimer->isActive();
}

void CMidiPlayback::OnAuditionTimer()
{
    // The pointer may be null here, since ForgetAuditionedEvent leaves the timer running.
    if (m_auditioned)
        EndAudition(m_auditioned);
    m_auditioned = nullptr;
}

void CMidiPlayback::StopNoteAuditionFor(const CMidi& document)
{
    StopAuditionOfDocument(&document);
}

// The global function of the same name does the work; without the leading :: this member would
// call itself.
void CMidiPlayback::AuditionNote(int key, int32_t ticks, CMidiInstrument* instrument, bool held)
{
    ::AuditionNote(key, ticks, instrument, held);
}

// The sounding note is stopped before the port manager forgets the instrument.
void CMidiPlayback::StopNoteAuditionForInstrument(const CMidiInstrument& instrument)
{
    ::StopNoteAuditionFor(&instrument);
    if (CMidiPortManager* ports = CMidiPortManager::Peek())
        ports->ForgetInstrument(&instrument);
}

// ------------------------------------------------------------------ library messages

void CMidiPlayback::PostTimerMessage(unsigned message, intptr_t wParam, intptr_t lParam)
{
    // postEvent may be called from another thread; the message is then handled on the thread this
    // object lives on, so the sequence is not called from the library's thread.
    QCoreApplication::postEvent(this, new CPlaybackMessageEvent(message, wParam, lParam));
}

// Answers true for each known message even when no sequence is there to receive it.
bool CMidiPlayback::HandleLibraryMessage(unsigned message, intptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kTimerMsgPeriod:
        if (m_sequence)
            m_sequence->OnPeriod(static_cast<int32_t>(lParam));
        return true;
    case kTimerMsgTakenEvent:
        if (m_sequence)
            m_sequence->OnEventsTaken(static_cast<int32_t>(wParam), reinterpret_cast<void*>(lParam));
        return true;
    case kTimerMsgOutputRequest:
        if (m_sequence) {
            m_sequence->OnOutputRequest();
        } else if (m_playing) {
            if (CTimerLibrary* library = GetTimerLibrary())
                library->StopRecord();
            m_recording = false;
            HaltTimer();
        }
        return true;
    case kTimerMsgInputEvent:
        if (m_sequence)
            m_sequence->OnInputEvents();
        return true;
    case kTimerMsgA:
    case kTimerMsgB:
        return true;
    default:
        return false;
    }
}

// Handles the range from kTimerMsgPeriod to kTimerMsgInputEvent at once and swallows kTimerMsgB;
// for the rest it answers false, leaving them to normal delivery through event().
bool CMidiPlayback::PreTranslateMessage(QEvent* event)
{
    const unsigned message = CPlaybackMessageEvent::MessageOf(event);
    if (message >= kTimerMsgPeriod && message <= kTimerMsgInputEvent) {
        const auto* posted = static_cast<const CPlaybackMessageEvent*>(event);
        return HandleLibraryMessage(message, posted->WParam(), posted->LParam());
    }
    return message == kTimerMsgB;
}

bool CMidiPlayback::event(QEvent* event)
{
    const unsigned message = CPlaybackMessageEvent::MessageOf(event);
    // Zero means the event is not a playback message, so the cast below is reached only for the
    // right type.
    if (message != 0) {
        const auto* posted = static_cast<const CPlaybackMessageEvent*>(event);
        return HandleLibraryMessage(message, posted->WParam(), posted->LParam()) || QObject::event(event);
    }
    return QObject::event(event);
}

bool IsSequencePlaying(const CMidiPlaybackSequence* sequence)
{
    // The default argument creates the window when needed, so the pointer is not checked. A null
    // sequence answers false.
    const CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback();
    return sequence && playback->GetCurrentSequence() == sequence && playback->IsPlaying();
}

bool IsSequenceRecording(const CMidiPlaybackSequence* sequence)
{
    const CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback();
    return sequence && playback->GetCurrentSequence() == sequence && playback->IsRecording();
}
