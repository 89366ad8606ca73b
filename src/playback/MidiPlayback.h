#pragma once
// The playback window: the single object that owns the transport. It makes
// one playback sequence current, starts and stops the timer library for
// playback and recording, receives the library's notifications (as Qt events
// on the user-interface thread), auditions single events and tells listener
// objects when playback starts (0x400) and stops (0x401).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>

#include "midi/PlaybackLink.h"
#include "platform/TimerLibrary.h"

class CMidiTrackEvent;
class QTimer;

// Timer id of the audition's end.
constexpr int kAuditionTimerId = 22;

class CMidiPlayback : public QObject, public IMidiPlaybackEngine, public ITimerWindow {
public:
    // The single instance; created on first use when `create` is set.
    static CMidiPlayback* GetMidiPlayback(bool create = true);
    // Destroys the single instance (the application's exit).
    static void Destroy();

    CMidiPlayback();
    ~CMidiPlayback() override;

    // Brings up the built-in timer library with the machine's ports; on
    // failure shows 44178 with the reason and answers false.
    bool LoadTimerLibrary();

    bool SetSequence(CMidiPlaybackSequence* sequence);
    void StartPlaying();
    void StopPlaying() override;
    void StartRecording(int kind) override;
    int GoToTime(int32_t time);
    int StartAudition(CMidiTrackEvent* event, bool held);
    int EndAudition(CMidiTrackEvent* event);
    CMidiTrackEvent* GetAuditionedEvent() const { return m_auditioned; }
    void ForgetAuditionedEvent() { m_auditioned = nullptr; }
    bool IsAuditionTimerActive() const;

    bool IsPlaying() const override { return m_playing; }
    bool IsRecording() const override { return m_recording; }
    CMidiPlaybackSequence* GetCurrentSequence() const override { return m_sequence; }

    // Listener objects get 0x400 and 0x401 as CPlaybackMessageEvent, in order of registration.
    void AddListener(QObject* listener);
    void RemoveListener(QObject* listener);

    // Helpers of the devices.
    int SendToOutputs(uint32_t word);
    void SendEventWords(const CMidiTrackEvent& event, int step, int first, int count);
    bool StopEchoChecked();
    static uint32_t GetTimerFlags();

    // The application's message filter hands the library's messages here first;
    // true when taken (0x506-0x509 handled, 0x50B swallowed).
    bool PreTranslateMessage(QEvent* event);

    // IMidiPlaybackEngine
    std::unique_ptr<CMidiPlaybackSequence> CreateSequence(CMidi& document) override;
    void SetCurrentSequence(CMidiPlaybackSequence* sequence) override { SetSequence(sequence); }
    // CMidi::Play and Record: normal playback (start mode 0).
    void Start() override;
    void StartPreview(int mode) override;
    void StopNoteAuditionFor(const CMidi& document) override;
    void StopNoteAuditionForInstrument(const CMidiInstrument& instrument) override;
    void AuditionNote(int key, int32_t ticks, CMidiInstrument* instrument, bool held) override;
    bool UsesSoftwareSynthesiser() const override { return false; }
    void SendShortMessage(uint32_t word) override { SendToOutputs(word); }
    // 129: the channel state (0x81); 130: the channel's transposition (0x82).
    void SendEngineMessage(int code, int port, int channel, int32_t value) override;

    // ITimerWindow: called on the library's thread; queues the message.
    void PostTimerMessage(unsigned message, intptr_t wParam, intptr_t lParam) override;

protected:
    bool event(QEvent* event) override;

private:
    void HaltTimer();
    void StartTimerPlay(bool timerData);
    void SendRecordSettings();
    void StartRecordTimer(int kind);
    bool HandleLibraryMessage(unsigned message, intptr_t wParam, intptr_t lParam);
    void PostToListeners(unsigned message, intptr_t wParam);
    // Milliseconds of a length in ticks (the sequence's document, or 120 ticks at 120 bpm).
    int64_t TicksToMilliseconds(int64_t ticks) const;
    void OnAuditionTimer();

    bool m_playing = false;
    bool m_recording = false;
    CMidiPlaybackSequence* m_sequence = nullptr;
    std::vector<QObject*> m_listeners;
    CMidiTrackEvent* m_auditioned = nullptr;
    QTimer* m_auditionTimer = nullptr;
};

// Whether the sequence is current and playing (recording); both create the window.
bool IsSequencePlaying(const CMidiPlaybackSequence* sequence);
bool IsSequenceRecording(const CMidiPlaybackSequence* sequence);
bool IsTimerLibraryLoaded();

// Makes the library LoadTimerLibrary brings up; null: it cannot be made. The
// default has the steady clock, its thread and the machine's ports; tests
// install one without the machine's ports. An empty function restores the default.
using TimerLibraryFactory = std::function<std::unique_ptr<CTimerLibrary>()>;
void SetTimerLibraryFactory(TimerLibraryFactory factory);
bool HasTimerLibraryFactory();
