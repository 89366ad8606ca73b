/*
 * Converts timed input messages into edits on the target tracks while the sequence is recording.
 * Start picks the transaction the edits go to, ReadInput drains the input buffer into OnMessage,
 * and Finish ends held notes, closes the transaction and drops the state of the run. A note-on
 * only waits in m_pending; the note itself is inserted once its release, or Finish, supplies a
 * length. The real-time kinds keep one undo step open from Start to Finish, whereas step time
 * opens one per chord and moves the sequence position itself.
 */
#include "playback/MidiRecorder.h"

#include <algorithm>
#include <utility>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "platform/TimerLibrary.h"
#include "playback/KeyboardNoteMap.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSequence.h"
#include "playback/PlaybackSettings.h"
#include "score/Staff.h"

namespace {

// Voices of a staff.
constexpr int kVoiceCount = 4;
// One slot per channel and 7-bit number: channel 2, key 60 is 2 * 128 + 60 = 316. OnMessage masks
// both parts, so its indexes stay inside the tables of this size.
constexpr size_t kSlots = 16 * 128;

// Step lengths of commands 310 to 322 as quarters (numerator, denominator).
constexpr int kStepLengths[13][2] = {
    {2, 3},  // 310 quarter triplet
    {2, 6},  // 311 eighth triplet
    {2, 12}, // 312 sixteenth triplet
    {3, 1},  // 313 dotted half
    {3, 2},  // 314 dotted quarter
    {3, 4},  // 315 dotted eighth
    {4, 1},  // 316 whole
    {2, 1},  // 317 half
    {1, 1},  // 318 quarter
    {1, 2},  // 319 eighth
    {1, 4},  // 320 sixteenth
    {1, 8},  // 321 thirty-second
    {1, 16}, // 322 sixty-fourth
};

StepKeypadFactory& KeypadFactory()
{
    // Built on first use, so the factory can be installed during static initialisation of another
    // file too.
    static StepKeypadFactory factory;
    return factory;
}

} // namespace

void SetStepKeypadFactory(StepKeypadFactory factory)
{
    KeypadFactory() = std::move(factory);
}

CMidiRecorder::CMidiRecorder(CPlaybackSequence& sequence)
    : m_sequence(sequence), m_pending(kSlots), m_lastControllers(kSlots, nullptr), m_lastControllerTimes(kSlots, -1)
{
    // Allocates the input buffer if the timer library is already there; otherwise the ClearInput
    // call in Start tries again.
    ClearInput();
}

CMidiRecorder::~CMidiRecorder()
{
    if (CTimerLibrary* library = GetTimerLibrary(); library && m_input)
        library->FreeCircularBuffer(m_input);
}

CMidi* CMidiRecorder::Document() const
{
    return m_sequence.GetMidi();
}

// ------------------------------------------------------------------ targets

void CMidiRecorder::SetSingleTarget(CMidiTrack* track)
{
    m_targets.clear();
    // Limit 128 lies above the highest key, 127, so the one target takes them all. The value is a
    // voice only for a staff-linked track.
    if (track)
        m_targets.push_back({track, 128, track->GetStaff() ? FirstFreeVoice(track) : 0});
}

void CMidiRecorder::SetTargets(const std::vector<CMidiTrack*>& tracks, const std::vector<int>& keyLimits)
{
    m_targets.clear();
    // Tracks and limits pair up by index, and the surplus of the longer list is ignored. List
    // order matters: OnMessage takes the first target whose limit reaches the key, so limits have
    // to ascend for each target to get its own range.
    const size_t count = std::min(tracks.size(), keyLimits.size());
    for (size_t i = 0; i < count; ++i) {
        if (!tracks[i])
            continue;
        const int value = tracks[i]->GetStaff() ? FirstFreeVoice(tracks[i]) : FirstFreeChannel();
        m_targets.push_back({tracks[i], std::clamp(keyLimits[i], 0, 128), value});
    }
}

void CMidiRecorder::SetTrackChannel(CMidiTrack* track, int value)
{
    for (Target& target : m_targets)
        if (target.track == track)
            target.voiceOrChannel = value;
}

void CMidiRecorder::OnTrackRemoved(CMidiTrack* track)
{
    std::erase_if(m_targets, [track](const Target& target) { return target.track == track; });
    // With its last target gone a running recording has nowhere to write, so playback stops as
    // well.
    if (m_targets.empty() && IsSequenceRecording(&m_sequence))
        if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
            playback->StopPlaying();
}

CMidiTrack* CMidiRecorder::GetTarget(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_targets.size() ? m_targets[static_cast<size_t>(index)].track
                                                                        : nullptr;
}

int CMidiRecorder::GetTargetChannel(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_targets.size()
               ? m_targets[static_cast<size_t>(index)].voiceOrChannel
               : -1;
}

int CMidiRecorder::FirstFreeVoice(const CMidiTrack* track) const
{
    CStaff* staff = track ? track->GetStaff() : nullptr;
    if (!staff)
        return 0;
    // The lowest voice without a record wins; when all four have one, the result falls back to
    // voice 0.
    for (int voice = 0; voice < 4; ++voice)
        if (!staff->PeekVoiceRecord(voice))
            return voice;
    return 0;
}

int CMidiRecorder::FirstFreeChannel() const
{
    CMidi* midi = Document();
    if (!midi || midi->GetScore())
        return 0;
    CMidiInstrumentList* list = midi->GetInstrumentList();
    // Channel 9, the percussion channel of General MIDI, is passed over. With instruments on
    // channels 0 and 1 the result is 2; with every other channel taken it is 0.
    for (int channel = 0; channel < 16; ++channel)
        if (channel != 9 && (!list || !list->FindByChannel(channel)))
            return channel;
    return 0;
}

// ------------------------------------------------------------------ lead-in and keyboard output

int CMidiRecorder::GetLeadInMeasures(int kind)
{
    if (kind == kRecordStepTime || PlaybackSettingBool(kSettingSynchroStart))
        return 0;
    return std::max(PlaybackSettingInt(kSettingLeadIn), 0);
}

int32_t CMidiRecorder::GetLeadInOffset(int kind) const
{
    const int bars = GetLeadInMeasures(kind);
    CMidi* midi = Document();
    if (bars <= 0 || m_targets.empty() || !midi)
        return 0;
    const CMidiPart* part = m_targets.front().track->GetPart();
    const CMidiSystem* first = part ? part->GetFirstSystem() : nullptr;
    if (!first || first->GetDenominator() <= 0)
        return 0;
    // Four quarters times the time signature, widened to 64 bits before multiplying. At 120 ticks
    // per quarter a 3/4 bar is 120 * 4 * 3 / 4 = 360 ticks, so two lead-in bars give -720.
    const int64_t length =
        static_cast<int64_t>(midi->GetTicksPerQuarter()) * 4 * first->GetNumerator() / first->GetDenominator();
    return static_cast<int32_t>(-bars * length);
}

int CMidiRecorder::GetKeyboardPort() const
{
    if (m_kind != kRecordDrumKit)
        return 255;
    const int port = CMidiPortManager::Get()->GetFirstOutputDevice();
    return port < 0 ? 0 : port;
}

int CMidiRecorder::GetKeyboardDrumChannel() const
{
    if (m_kind != kRecordDrumKit)
        return 255;
    const CMidiPortManager* ports = CMidiPortManager::Get();
    const int port = ports->GetFirstOutputDevice();
    // The first drum channel of the output wins; without a usable device or such a channel the
    // answer is 9.
    if (port >= 0 && static_cast<size_t>(port) < ports->GetOutputs().size())
        for (int channel = 0; channel < 16; ++channel)
            if (ports->GetOutputs()[static_cast<size_t>(port)].IsDrumChannel(channel))
                return channel;
    return 9;
}

// ------------------------------------------------------------------ start and finish

void CMidiRecorder::ClearInput()
{
    CTimerLibrary* library = GetTimerLibrary();
    if (!library)
        return;
    // The buffer is allocated once and afterwards only emptied, so a pointer from GetInputBuffer
    // stays valid until the destructor frees it.
    if (!m_input)
        m_input = library->AllocCircularBuffer(kTimerBufferRecords);
    else
        library->ClearCircularBuffer(m_input);
}

void CMidiRecorder::ForgetNotesAndControllers()
{
    // At least one column per channel, even with no input device: InstrumentFor computes
    // row.size() - 1, which would wrap around on an empty row.
    const size_t devices = std::max<size_t>(CMidiPortManager::Get()->GetInputs().size(), 1);
    m_instruments.assign(16, std::vector<CMidiInstrument*>(devices, nullptr));
    // Only the inner stacks are emptied. The outer vector must keep its kSlots entries, since
    // OnMessage indexes it without a check.
    for (auto& stack : m_pending)
        stack.clear();
    std::fill(m_lastControllers.begin(), m_lastControllers.end(), nullptr);
    std::fill(m_lastControllerTimes.begin(), m_lastControllerTimes.end(), -1);
}

void CMidiRecorder::Start(int kind)
{
    ClearInput();
    if (CTimerLibrary* library = GetTimerLibrary(); library && m_input)
        library->SetPending_WM_INPUTEVENT(m_input, 0);
    // Unknown kinds are pulled to the nearest valid one, so 5 becomes step time.
    m_kind = std::clamp(kind, 0, 2);
    if (m_kind == kRecordDrumKit)
        if (CKeyboardNoteMap* keys = GetNoteAuditionPlayer())
            keys->Activate(1);
    m_stepNumerator = 1;
    m_stepDenominator = 1;
    m_chordPending = m_kind == kRecordStepTime;
    if (m_kind == kRecordStepTime) {
        // The keypad is made at the first step recording and kept; Finish only closes it, and
        // later recordings show the same one again.
        if (!m_keypad && KeypadFactory())
            m_keypad = KeypadFactory()(*this);
        if (m_keypad)
            m_keypad->ShowKeypad();
    }
    m_stepOpen = false;
    m_finishedSteps = 0;
    ForgetNotesAndControllers();

    CMidi* midi = Document();
    // The transaction goes before the history, because in step time it was constructed with a
    // pointer to that history.
    m_ownEdit.reset();
    m_stepHistory.reset();
    m_edit = nullptr;
    if (!midi)
        return;
    CScoreDocModel* document = midi->GetDocument();
    // A score's recording, or a document without a transaction of its own, gets its own.
    if (document && (midi->GetScore() || !midi->GetEditTransaction())) {
        // Step time gets a private history, so its undo command takes back single chords without
        // reaching into the edits of the document's own history.
        if (m_kind == kRecordStepTime) {
            m_stepHistory = std::make_unique<CUndoHistory>();
            m_stepHistory->SetDocument(document);
        }
        m_ownEdit = std::make_unique<CEditTransaction>(
            document, m_stepHistory ? m_stepHistory.get() : &document->GetHistory(), document->GetIdCounter());
        m_edit = m_ownEdit.get();
    } else {
        m_edit = midi->GetEditTransaction();
    }
    // Step time begins nothing here: OpenStep does so when the first edit of a chord is due.
    if (m_edit && m_kind != kRecordStepTime)
        m_edit->Begin(m_kind == kRecordDrumKit ? kStringRecordDrumKit : kStringRecordMidi);
    m_running = true;
}

void CMidiRecorder::Finish(int32_t stopTime)
{
    // Makes a second call, or one without a started recording, do nothing.
    if (!m_running)
        return;
    // Notes still held end where the recording stopped, at least a tick long.
    for (size_t slot = 0; slot < m_pending.size(); ++slot) {
        auto& stack = m_pending[slot];
        while (!stack.empty()) {
            const PendingNote note = stack.back();
            stack.pop_back();
            // A note whose target index no longer exists, or that has no instrument, is dropped
            // rather than written elsewhere.
            if (note.target < 0 || static_cast<size_t>(note.target) >= m_targets.size() || !note.instrument)
                continue;
            const int32_t duration =
                m_kind == kRecordStepTime ? GetStepLength() : std::max(stopTime - note.start, 1);
            if (m_kind == kRecordStepTime)
                OpenStep();
            // The key is recovered from the slot number: slot 316 gives 316 % 128 = 60. The
            // channel is not needed, as the instrument was stored at the note-on.
            InsertNote(m_targets[static_cast<size_t>(note.target)], note.instrument, note.start, duration,
                       static_cast<int>(slot % 128), note.velocity);
        }
    }
    CMidi* midi = Document();
    if (m_edit && midi && midi->GetInstrumentList()) {
        // Inside an open undo step the clean-up becomes part of it. Between two chords of step
        // time none is open, so the deletion gets a Begin and End of its own, which are not
        // counted in m_finishedSteps.
        const bool open = m_edit->IsOpen();
        if (!open)
            m_edit->Begin(kStringRecordMidi);
        midi->GetInstrumentList()->DeleteUnusedAsEdit(m_edit);
        if (!open)
            m_edit->End();
    }
    // The callback is taken out before the other conditions are tested, so it is used up even when
    // it does not run and cannot carry over to the next recording.
    if (FinishStep step = std::exchange(m_finishStep, nullptr); step && m_edit && m_kind != kRecordStepTime && m_edit->IsOpen())
        step(m_edit);
    if (m_edit && (m_kind != kRecordStepTime || m_stepOpen) && m_edit->IsOpen()) {
        m_edit->End();
        ++m_finishedSteps;
    }
    if (m_kind == kRecordDrumKit)
        if (CKeyboardNoteMap* keys = GetNoteAuditionPlayer())
            keys->Deactivate();
    if (m_kind == kRecordStepTime && m_keypad)
        m_keypad->CloseKeypad();
    m_stepOpen = false;
    // Pending notes, cached instruments and controller events belong to this run; the next one
    // must not find pointers from it.
    ForgetNotesAndControllers();
    m_edit = nullptr;
    m_ownEdit.reset();
    m_stepHistory.reset();
    ClearInput();
    m_running = false;
}

// ------------------------------------------------------------------ input

void CMidiRecorder::ReadInput()
{
    CTimerLibrary* library = GetTimerLibrary();
    if (!library || !m_input || !m_running || !IsSequenceRecording(&m_sequence))
        return;
    bool stop = false;
    TimerEventRecord record;
    while (library->GetEvent(m_input, &record) == 1) {
        if ((record.word & 0xFF) == 0xFC) {
            // A stop ends the recording once the batch is read.
            stop = true;
            continue;
        }
        // The offset turns the record's time into played time. With an offset of -720 a message at
        // 700 becomes -20 and is dropped, while one at 730 is recorded at 10.
        const int32_t time = record.time + m_sequence.GetOffset();
        if (time < 0)
            continue; // inside the lead-in
        OnMessage(time, record.word);
    }
    m_sequence.SendToAllViews(0, nullptr);
    library->SetPending_WM_INPUTEVENT(m_input, 0);
    // Playback is stopped only after the loop, so messages queued behind the stop are still
    // recorded while the transaction is open.
    if (stop)
        if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
            playback->StopPlaying();
}

int CMidiRecorder::PartIndexOf(const CMidiTrack* track) const
{
    const CMidi* midi = Document();
    for (int p = 0; midi && p < midi->GetPartCount(); ++p)
        if (midi->GetPart(p) == track->GetPart())
            return p;
    return 0;
}

CMidiInstrument* CMidiRecorder::InstrumentFor(const Target& target, int channel, int device)
{
    CMidi* midi = Document();
    if (!midi || !midi->GetInstrumentList())
        return nullptr;
    // The drum kit ignores channel and device, and therefore bypasses the cache.
    if (m_kind == kRecordDrumKit)
        return midi->GetInstrumentList()->GetPercussionInstrument();
    auto& row = m_instruments[static_cast<size_t>(channel & 0x0F)];
    // Device numbers beyond the known inputs share the last column instead of running off the row.
    const size_t column = std::min(static_cast<size_t>(std::max(device, 0)), row.size() - 1);
    if (CMidiInstrument* cached = row[column])
        return cached;
    // The staff's voice record, or the channel's instrument, made as an edit when missing.
    if (m_kind == kRecordStepTime && !target.track->GetStaff())
        OpenStep();
    CMidiInstrument* instrument =
        midi->GetInstrumentList()->GetInstrumentForVoice(m_edit, target.track, target.voiceOrChannel, 0, false);
    row[column] = instrument;
    return instrument;
}

void CMidiRecorder::InsertNote(const Target& target, CMidiInstrument* instrument, int32_t start, int32_t duration,
                               int key, int velocity)
{
    const CMidiPart* part = target.track->GetPart();
    // The note is placed by the bar that contains its start, and its position is handed on
    // relative to that bar.
    CMidiSystem* bar = part ? part->FindSystemAtTime(start, false) : nullptr;
    CMidiMeasure* measure = bar ? bar->GetMeasureOfTrack(target.track) : nullptr;
    if (!measure || !m_edit)
        return;
    // In a score a linked track's note goes in outside the undo history, as in the MIDI views: the
    // staff written again at the finish takes it in, and that step's redo brings the notes back
    // (a recorded insertion would come back beside them). Step time keeps its own history.
    const CMidi* midi = part->GetDocument();
    const bool regenerated = m_kind != kRecordStepTime && target.track->GetStaff() && midi && midi->GetScore();
    CEditTransaction local(m_edit->GetDocument(), nullptr, m_edit->GetIdCounter());
    CMidiNote* note = InsertMidiNoteEdit(regenerated ? &local : m_edit, measure, instrument,
                                         start - bar->GetStartTime(), duration, key, velocity);
    // A new note has no score partner yet: its voice is its own, read when the staff is written.
    if (target.track->GetStaff())
        for (CMidiNote* piece = note; piece; piece = piece->GetTieNext())
            piece->SetVoice(std::clamp(target.voiceOrChannel, 0, kVoiceCount - 1));
}

void CMidiRecorder::OpenStep()
{
    // Safe to call for every note of a chord: only the first call begins a step, the others join
    // it.
    if (m_stepOpen || !m_edit)
        return;
    m_edit->Begin(kStringRecordStep);
    m_stepOpen = true;
}

void CMidiRecorder::CloseStep()
{
    if (!m_stepOpen || !m_edit)
        return;
    m_edit->End();
    m_stepOpen = false;
    ++m_finishedSteps;
}

int32_t CMidiRecorder::GetStepLength() const
{
    const CMidi* midi = Document();
    const int64_t tpq = midi ? midi->GetTicksPerQuarter() : 120;
    // Multiplying first keeps the precision: an eighth triplet at 120 ticks per quarter is 120 * 2
    // / 6 = 40. Lengths that do not divide evenly are cut, so a sixty-fourth is 120 / 16 = 7.
    return static_cast<int32_t>(tpq * m_stepNumerator / std::max(m_stepDenominator, 1));
}

void CMidiRecorder::OnMessage(int32_t time, uint32_t word)
{
    // Also protects the size() - 1 below, which would wrap around with no targets.
    if (m_targets.empty())
        return;
    // The low byte holds status and channel, followed by two data bytes and the device number.
    // 0x01643C92 reads as note-on, channel 2, key 60, velocity 100, device 1.
    const int status = static_cast<int>(word & 0xF0);
    const int channel = static_cast<int>(word & 0x0F);
    const int data1 = static_cast<int>((word >> 8) & 0x7F);
    const int data2 = static_cast<int>((word >> 16) & 0x7F);
    const int device = static_cast<int>((word >> 24) & 0xFF);
    // Drum kit and step time record notes only; controllers, program changes and the like are
    // ignored there.
    if (m_kind != kRecordFromDevices && status != 0x90 && status != 0x80)
        return;
    // Preset to the last target, which thus also takes keys above every limit. With limits 59 and
    // 127, key 48 goes to target 0 and key 60 to target 1.
    size_t targetIndex = m_targets.size() - 1;
    for (size_t i = 0; i < m_targets.size(); ++i)
        if (m_targets[i].keyLimit >= data1) {
            targetIndex = i;
            break;
        }
    const Target& target = m_targets[targetIndex];
    // Step time places notes at the current step position and ignores when the key was struck, so
    // all keys of a chord share one start.
    const int32_t scoreTime = m_kind == kRecordStepTime ? std::max(m_sequence.GetScoreTime(), 0)
                                                        : m_sequence.PlayedToScoreTime(PartIndexOf(target.track), time);
    const CMidiPart* part = target.track->GetPart();
    CMidiSystem* bar = part ? part->FindSystemAtTime(scoreTime, false) : nullptr;
    CMidiMeasure* measure = bar ? bar->GetMeasureOfTrack(target.track) : nullptr;
    if (!measure || scoreTime < bar->GetStartTime() || scoreTime >= bar->GetStartTime() + bar->GetPlayedLength())
        return;
    CMidiInstrument* instrument = InstrumentFor(target, channel, device);
    if (!instrument)
        return;
    const int32_t inBar = scoreTime - bar->GetStartTime();
    const size_t slot = static_cast<size_t>(channel) * 128 + static_cast<size_t>(data1);
    CMidi* midi = Document();

    if (status == 0x90 && data2 > 0) {
        // Stores the target and instrument of the moment the key went down, so the release can
        // finish the note with them.
        m_pending[slot].push_back({scoreTime, data2, static_cast<int>(targetIndex), instrument});
        m_chordPending = true;
    } else if (status == 0x80 || status == 0x90) {
        // Reached by a note-off and by a note-on with velocity 0, which MIDI defines as a release.
        auto& stack = m_pending[slot];
        // A release without a recorded press is ignored, for instance when the key went down
        // during the lead-in.
        if (stack.empty())
            return;
        const PendingNote note = stack.back();
        int32_t duration = scoreTime - note.start;
        size_t stillPending = 0;
        if (m_kind == kRecordStepTime) {
            // Normally the position has not moved since the press, so the note gets 0 plus the
            // step length. If a step command moved it while the key was held, m_chordPending is
            // false and the distance itself is the length: two beats of 120 ticks forward give
            // 240.
            if (m_chordPending || scoreTime == note.start || duration < 1)
                duration += GetStepLength();
            for (const auto& other : m_pending)
                stillPending += other.size();
        }
        // In real time a note released on its starting tick has length 0 and is not written,
        // unlike a note still held at Finish, which gets at least one tick.
        if (duration > 0) {
            if (m_kind == kRecordStepTime)
                OpenStep();
            const size_t index = note.target >= 0 && static_cast<size_t>(note.target) < m_targets.size()
                                     ? static_cast<size_t>(note.target)
                                     : targetIndex;
            InsertNote(m_targets[index], note.instrument ? note.instrument : instrument, note.start, duration, data1,
                       note.velocity);
        }
        stack.pop_back();
        // A chord is one step: it ends, and the position moves on, once its last key is up.
        if (m_kind == kRecordStepTime && stillPending <= 1) {
            CloseStep();
            m_chordPending = false;
            m_sequence.SeekTo(note.start + duration);
        }
    } else if (status == 0xA0) {
        InsertMidiKeyPressureEdit(m_edit, measure, instrument, inBar, data2, data1);
    } else if (status == 0xB0) {
        // Controllers 32 to 63 are the fine halves of 0 to 31, so the coarse event is looked up 32
        // numbers lower.
        if (data1 >= 32 && data1 < 64) {
            const size_t msb = static_cast<size_t>(channel) * 128 + static_cast<size_t>(data1 - 32);
            CMidiControlEvent* coarse = m_lastControllers[msb];
            if (coarse && m_lastControllerTimes[msb] == scoreTime) {
                // The fine part of a 14-bit controller completes its coarse part.
                coarse->SetControllerAndValueAsEdit(m_edit, data1 - 32, (coarse->GetValue() & ~0x7F) | data2);
                // The pair is complete, so another fine message at the same time must not change
                // this event again.
                m_lastControllers[msb] = nullptr;
                return;
            }
        }
        // Coarse values are scaled to the 14-bit range; a fine value without a matching coarse
        // event keeps its plain 0 to 127.
        const int32_t value = data1 >= 32 && data1 < 64 ? data2 : data2 * 128;
        const size_t key = static_cast<size_t>(channel) * 128 + static_cast<size_t>(data1 >= 32 && data1 < 64 ? data1 - 32 : data1);
        m_lastControllers[key] = InsertMidiControlEventEdit(m_edit, measure, instrument, inBar, data1, value);
        m_lastControllerTimes[key] = scoreTime;
    } else if (status == 0xC0) {
        instrument->SetProgramAsEdit(m_edit, data1);
        // A staff-linked track only gets its instrument's program changed; other tracks also
        // receive an event at this position.
        if (!target.track->GetStaff())
            InsertMidiProgramChangeEdit(m_edit, measure, instrument, inBar, true, data1);
    } else if (status == 0xD0) {
        InsertMidiChannelPressureEdit(m_edit, measure, instrument, inBar, data1);
    } else if (status == 0xE0) {
        // Both 7-bit halves form one 14-bit value: 64 and 0 give 8192, the wheel's centre.
        InsertMidiPitchBendEdit(m_edit, measure, instrument, inBar, data2 * 128 + data1);
    }
    if (midi)
        midi->RefreshChannelAllocation();
}

// ------------------------------------------------------------------ step commands

void CMidiRecorder::OnStepCommand(int command)
{
    if (m_kind != kRecordStepTime || !IsSequenceRecording(&m_sequence) || !m_sequence.GetCurrentBar())
        return;
    // Covers exactly the 13 rows of kStepLengths. A new length applies to the steps that follow
    // and leaves the position alone.
    if (command >= kStepCommandFirst && command < kStepUndo) {
        m_stepNumerator = kStepLengths[command - kStepCommandFirst][0];
        m_stepDenominator = kStepLengths[command - kStepCommandFirst][1];
        return;
    }
    const CMidiSystem* bar = m_sequence.GetCurrentBar();
    const int32_t s = std::max(m_sequence.GetScoreTime(), 0);
    const int64_t pass = m_sequence.GetBarPass();
    const int64_t length = std::max(bar->GetPlayedLength(), 1);
    // The lower bound of 1 keeps the division by the beat length below defined.
    const int64_t beat = std::max(bar->GetTicksPerBeat(), 1);
    const int64_t beats = std::max(bar->GetNumerator(), 1);
    // Start of the pass now being played: a bar at 0 with 480 ticks in pass 2 begins at 960. f is
    // then the zero-based beat within that pass.
    const int64_t start = bar->GetStartTime() + pass * length;
    const int64_t f = (s - start) / beat;
    const CMidiSystem* previous = bar->GetPart() && bar->GetPart()->GetFirstSystem() != bar
                                      ? bar->GetPart()->FindSystemAtTime(bar->GetStartTime() - 1, false)
                                      : nullptr;
    const CMidiSystem* next = bar->GetNext();
    const int64_t nextBar = next ? next->GetStartTime() : start + length;
    int64_t target = s;
    switch (command) {
    case kStepUndo:
        // A chord still being written is cancelled and the position stays. Otherwise the last
        // finished step is undone and the position goes back by the step length now selected; with
        // no finished step nothing is undone.
        if (m_stepOpen && m_edit) {
            m_edit->Cancel();
            m_stepOpen = false;
        } else if (CUndoHistory* history = m_stepHistory ? m_stepHistory.get() : m_edit ? m_edit->GetHistory() : nullptr;
                   m_finishedSteps >= 1 && history) {
            history->Undo();
            --m_finishedSteps;
            target = s - GetStepLength();
        }
        m_sequence.SendToAllViews(0, nullptr);
        break;
    case kStepPreviousBeat:
        // With the bar at 480 and beats of 120, position 700 is in beat f = 1 and goes to 480.
        // From beat 0 the target is the last beat of the previous pass, else of the previous bar,
        // else 0.
        if (f >= 1)
            target = start + (f - 1) * beat;
        else if (pass >= 1)
            target = start - length + (beats - 1) * beat;
        else if (previous)
            target = previous->GetStartTime() + (std::max(previous->GetNumerator(), 1) - 1) *
                                                    std::max(previous->GetTicksPerBeat(), 1);
        else
            target = 0;
        break;
    case kStepNextBeat: target = f + 1 < beats ? start + (f + 1) * beat : nextBar; break;
    case kStepPreviousBar:
        target = pass >= 1 ? start - length : previous ? previous->GetStartTime() : 0;
        break;
    case kStepNextBar: target = nextBar; break;
    default: return;
    }
    if (target != s) {
        // Tells OnMessage that the position was moved by hand, so a key still held takes its
        // length from the move. The seek is held at 0, as undoing a 120-tick step at position 60
        // would lead to -60.
        m_chordPending = false;
        m_sequence.SeekTo(static_cast<int32_t>(std::max<int64_t>(target, 0)));
    }
}
