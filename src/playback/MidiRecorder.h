#pragma once
// The input side of a playback sequence: while a recording runs, the timer
// library puts the incoming messages with their times into the recorder's
// input buffer; the recorder turns them into events of the record-target
// tracks. Kinds: 0 from the MIDI input devices, 1 the virtual drum kit on
// the computer keyboard, 2 step time (chords at the step position, which
// then moves on by the step length).

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CEditTransaction;
class CMidi;
class CMidiControlEvent;
class CMidiInstrument;
class CMidiRecorder;
class CMidiTrack;
class CPlaybackSequence;
class CTimerBuffer;
class CUndoHistory;

// Record kinds.
constexpr int kRecordFromDevices = 0;
constexpr int kRecordDrumKit = 1;
constexpr int kRecordStepTime = 2;

// Edit labels of the recordings.
constexpr int32_t kStringRecordMidi = 44167;
constexpr int32_t kStringRecordDrumKit = 44168;
constexpr int32_t kStringRecordStep = 44169;

// Step-record commands: lengths 310-322, undo step 323, beats and bars 324-327.
constexpr int kStepCommandFirst = 310;
constexpr int kStepUndo = 323;
constexpr int kStepPreviousBeat = 324;
constexpr int kStepNextBeat = 325;
constexpr int kStepPreviousBar = 326;
constexpr int kStepNextBar = 327;

// The keypad the recorder shows while step recording: a window of the shell's.
class IStepKeypad {
public:
    virtual ~IStepKeypad() = default;
    virtual void ShowKeypad() = 0;
    // Takes its data and hides.
    virtual void CloseKeypad() = 0;
};
using StepKeypadFactory = std::function<std::unique_ptr<IStepKeypad>(CMidiRecorder&)>;
// Installed by the shell; without one step recording has no keypad.
void SetStepKeypadFactory(StepKeypadFactory factory);

class CMidiRecorder {
public:
    explicit CMidiRecorder(CPlaybackSequence& sequence);
    ~CMidiRecorder();
    CMidiRecorder(const CMidiRecorder&) = delete;
    CMidiRecorder& operator=(const CMidiRecorder&) = delete;

    // Targets: one track (every key), or several, each taking the keys up to its limit.
    void SetSingleTarget(CMidiTrack* track);
    void SetTargets(const std::vector<CMidiTrack*>& tracks, const std::vector<int>& keyLimits);
    // The voice (staff-linked track) or channel a target records into.
    void SetTrackChannel(CMidiTrack* track, int value);
    void OnTrackRemoved(CMidiTrack* track);
    bool HasTargets() const { return !m_targets.empty(); }
    CMidiTrack* GetTarget(int index) const;
    int GetTargetChannel(int index) const;

    void Start(int kind);
    // Ends the recording: notes still held end at `stopTime` (a score time), at least a tick long.
    void Finish(int32_t stopTime);
    // Run once by the next Finish inside the recording's own undo step, before it closes
    // (not in step time, whose steps have a history of their own).
    using FinishStep = std::function<void(CEditTransaction* transaction)>;
    void SetFinishStep(FinishStep step) { m_finishStep = std::move(step); }
    void ReadInput();
    void ClearInput();
    CTimerBuffer* GetInputBuffer() const { return m_input; }
    int GetKind() const { return m_kind; }
    bool IsRunning() const { return m_running; }

    // Ticks the recording starts before the position: -(lead-in bars x the first bar's length).
    int32_t GetLeadInOffset(int kind) const;
    // Lead-in bars of a record kind: none in step time or with a synchronised start.
    static int GetLeadInMeasures(int kind);
    // The drum kit's output (0x97): the first selected device and its lowest drum channel; 255 otherwise.
    int GetKeyboardPort() const;
    int GetKeyboardDrumChannel() const;

    void OnStepCommand(int command);
    int32_t GetStepLength() const;
    int GetFinishedSteps() const { return m_finishedSteps; }
    IStepKeypad* GetStepKeypad() const { return m_keypad.get(); }

private:
    struct Target {
        CMidiTrack* track = nullptr;
        int keyLimit = 128;
        int voiceOrChannel = 0;
    };
    struct PendingNote {
        int32_t start;
        int velocity;
        int target;
        CMidiInstrument* instrument;
    };

    void OnMessage(int32_t time, uint32_t word);
    CMidiInstrument* InstrumentFor(const Target& target, int channel, int device);
    int PartIndexOf(const CMidiTrack* track) const;
    void InsertNote(const Target& target, CMidiInstrument* instrument, int32_t start, int32_t duration, int key,
                    int velocity);
    void OpenStep();
    void CloseStep();
    int FirstFreeVoice(const CMidiTrack* track) const;
    int FirstFreeChannel() const;
    void ForgetNotesAndControllers();
    CMidi* Document() const;

    CPlaybackSequence& m_sequence;
    CTimerBuffer* m_input = nullptr;
    int m_kind = 0;
    int m_stepNumerator = 1;
    int m_stepDenominator = 1;
    bool m_chordPending = false;
    bool m_stepOpen = false;
    int m_finishedSteps = 0;
    bool m_running = false;
    std::vector<Target> m_targets;
    // Per channel, one instrument per input device.
    std::vector<std::vector<CMidiInstrument*>> m_instruments;
    CEditTransaction* m_edit = nullptr;
    std::unique_ptr<CEditTransaction> m_ownEdit;
    std::unique_ptr<CUndoHistory> m_stepHistory;
    // Note-ons not yet ended, per channel x 128 + key.
    std::vector<std::vector<PendingNote>> m_pending;
    std::vector<CMidiControlEvent*> m_lastControllers;
    std::vector<int32_t> m_lastControllerTimes;
    std::unique_ptr<IStepKeypad> m_keypad;
    FinishStep m_finishStep;
};
