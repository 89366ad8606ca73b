/*
 * Drives one document through playback by turning the timer library's notifications into position
 * changes, view hints and stop decisions. A start sends the set-up commands through Activate,
 * recomputes the position and part ends, and primes the feeder. After that, output requests refill
 * the feeder, taken events correct the position, and periods advance it and end in UpdateTime,
 * which tells the views and stops past the range end. The played position, the score time and the
 * per-part times are shared by these steps and have to move together. Moving while running is a
 * stop, a reset, a new position and a fresh start.
 */
#include "playback/PlaybackSequence.h"

#include <algorithm>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midi/MidiPlayOrder.h"
#include "platform/TimerLibrary.h"
#include "playback/MidiConsoleLink.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/MidiRecorder.h"
#include "playback/PlayHints.h"
#include "playback/PlayOrderCache.h"
#include "playback/PlaybackFeeder.h"
#include "score/Measure.h"

namespace {

// Microseconds per quarter, which is 60,000,000 / 500,000 = 120 quarters per minute.
constexpr uint32_t kDefaultTempo = 500000;

// Packs the command into the top byte and the value into bits 8 to 23, leaving the low byte zero:
// Command(0x98, 0) gives 0x98000000. Value bits above the lower 16 are cut off.
uint32_t Command(uint32_t top, uint32_t value)
{
    return top << 24 | (value & 0xFFFF) << 8;
}

} // namespace

CPlaybackSequence::CPlaybackSequence(CMidi& document)
    : m_document(&document), m_playOrders(std::make_unique<CPlayOrderCache>(&document)),
      m_tempo(std::make_unique<CMidiTempo>(0, nullptr))
{
    m_tempo->SetMicrosecondsPerQuarter(kDefaultTempo);
    // No feeder exists yet, so Reset skips that step here; it fills in the range, the position and
    // the part ends.
    Reset();
    document.RefreshChannelAllocation();
}

CPlaybackSequence::~CPlaybackSequence()
{
    // The document is going (it owns the sequence): nothing is told to its views any more.
    if (m_feeder)
        m_feeder->OnDocumentGone(m_document);
    m_recorder.reset();
    // Cleared before the feeder is destroyed, so a hint sent from its teardown stops at the null
    // check in the send methods.
    m_document = nullptr;
    m_feeder.reset();
}

CMidiRecorder* CPlaybackSequence::EnsureRecorder()
{
    if (!m_recorder)
        m_recorder = std::make_unique<CMidiRecorder>(*this);
    return m_recorder.get();
}

CTimerBuffer* CPlaybackSequence::GetInputBuffer() const
{
    return m_recorder ? m_recorder->GetInputBuffer() : nullptr;
}

int CPlaybackSequence::GetKeyboardRecordPort() const
{
    return m_recorder ? m_recorder->GetKeyboardPort() : 255;
}

int CPlaybackSequence::GetKeyboardRecordChannel() const
{
    return m_recorder ? m_recorder->GetKeyboardDrumChannel() : 255;
}

void CPlaybackSequence::PrepareRecording(int kind)
{
    // Recording on, no loop; the recorder starts with its kind. Times of the library
    // count from the lead-in, or from the record start time when the document has one.
    m_recording = true;
    // The recording flag is already set here, which makes the conversions below return times
    // unchanged and keeps PrepareStart from zeroing the offset.
    CMidiRecorder* recorder = EnsureRecorder();
    recorder->Start(kind);
    const int32_t position = std::max(m_position, 0);
    // With a record start time of 1920 and a position of 480 the offset becomes 1440; OnPeriod
    // adds it to the library's time to get the played time.
    m_offset = m_recordStartTime <= 0 ? recorder->GetLeadInOffset(kind)
                                      : ScoreToPlayedTime(0, m_recordStartTime) - position;
    PrepareStart();
    // Has to follow PrepareStart, which takes the loop flag from the document.
    m_loop = false;
}

void CPlaybackSequence::OnInputEvents()
{
    if (m_recorder && IsSequencePlaying(this))
        m_recorder->ReadInput();
}

CMidiPlaybackFeeder* CPlaybackSequence::EnsureFeeder()
{
    if (!m_feeder)
        m_feeder = std::make_unique<CMidiPlaybackFeeder>(*this);
    return m_feeder.get();
}

bool CPlaybackSequence::IsPlaying() const
{
    // Another document's sequence may be the current one, so a running playback alone is not
    // enough.
    const CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false);
    return playback && playback->GetCurrentSequence() == this && playback->IsPlaying();
}

CTimerBuffer* CPlaybackSequence::GetOutputBuffer() const
{
    return m_feeder ? m_feeder->GetBuffer() : nullptr;
}

// ------------------------------------------------------------------ hints

void CPlaybackSequence::SendToAllViews(int code, CHint* hint) const
{
    if (CScoreDocModel* model = m_document ? m_document->GetDocument() : nullptr)
        model->UpdateViewsWithHint(code, hint);
}

void CPlaybackSequence::SendToMidiViews(int code, CHint* hint) const
{
    if (CScoreDocModel* model = m_document ? m_document->GetDocument() : nullptr)
        model->UpdateMidiViews(nullptr, code, hint);
}

void CPlaybackSequence::TellPlaybackState() const
{
    SendToAllViews(kHintPlaybackState, nullptr);
    NotifyMidiConsole(m_document, kHintPlaybackState, nullptr);
}

// ------------------------------------------------------------------ time conversion

bool CPlaybackSequence::IsIdentityConversion(int partIndex)
{
    // While recording or in shuttle mode (start mode 1) the bars run as written. A false result
    // also tells the two conversions that the document, the part and its play order exist, so they
    // use them without further checks.
    if (m_recording || m_startMode == 1 || !m_document)
        return true;
    const CMidiPart* part = m_document->GetPart(partIndex);
    return !part || !m_playOrders->Get(part);
}

// Finds the play order entry that covers the time and carries the distance from its start over to
// the written bar. If an entry starts at played time 3840 and its bar at score time 960, played
// time 4000 becomes 4000 - 3840 + 960 = 1120. An empty order or an entry without a bar gives 0.
int32_t CPlaybackSequence::PlayedToScoreTime(int partIndex, int32_t time)
{
    if (IsIdentityConversion(partIndex))
        return time;
    const CMidiPlayOrder* order = m_playOrders->Get(m_document->GetPart(partIndex));
    if (order->IsEmpty())
        return 0;
    const int entry = order->FindEntryAtTime(time);
    const CMidiSystem* bar = order->GetMidiSystem(entry);
    if (!bar)
        return 0;
    return time - order->GetStartTimeOfEntry(entry) + bar->GetStartTime();
}

int32_t CPlaybackSequence::ScoreToPlayedTime(int partIndex, int32_t time)
{
    // A start time of -1, which means that the range has no start, becomes the beginning here.
    if (time < 0)
        return 0;
    if (IsIdentityConversion(partIndex))
        return time;
    const CMidiPart* part = m_document->GetPart(partIndex);
    const CMidiPlayOrder* order = m_playOrders->Get(part);
    const CMidiSystem* bar = part->FindSystemAtTime(time, false);
    if (!bar)
        return 0;
    // A repeated bar has several played times, but one entry is chosen, so converting a played
    // time to score time and back may land in a different pass.
    const int entry = order->FindEntryOfSystem(bar->GetScoreSystem());
    if (entry < 0)
        return 0;
    return order->GetStartTimeOfEntry(entry) + time - bar->GetStartTime();
}

int32_t CPlaybackSequence::GetPartEnd(int partIndex)
{
    const CMidiPart* part = m_document ? m_document->GetPart(partIndex) : nullptr;
    if (!part)
        return 0;
    // Start mode and recording are tested as in IsIdentityConversion, so the end is on the same
    // time scale as the positions compared with it.
    if (!m_recording && m_startMode == 0)
        if (const CMidiPlayOrder* order = m_playOrders->Get(part))
            return order->GetTotalLength();
    return part->GetEndTime();
}

int32_t CPlaybackSequence::GetPlayedEnd()
{
    int32_t end = 0;
    for (int p = 0; m_document && p < m_document->GetPartCount(); ++p)
        end = std::max(end, GetPartEnd(p));
    return end;
}

// ------------------------------------------------------------------ position

void CPlaybackSequence::SetPosition(int32_t time, bool resetPartEnds)
{
    const int parts = m_document ? m_document->GetPartCount() : 0;
    // The ends are also rebuilt when the number of parts has changed, since UpdateTime pairs them
    // with the part times by index.
    if (resetPartEnds || static_cast<int>(m_partEnds.size()) != parts) {
        m_partEnds.assign(static_cast<std::size_t>(parts), -1);
        // One tick is added and UpdateTime compares strictly: a part ending at 3840 is stored as
        // 3841 and counts as finished from position 3842 on.
        for (int p = 0; p < parts; ++p)
            m_partEnds[static_cast<std::size_t>(p)] = GetPartEnd(p) + 1;
    }
    // Stands if the document has no parts; otherwise the score time is that of part 0.
    m_scoreTime = time;
    m_partTimes.assign(static_cast<std::size_t>(parts), -1);
    for (int p = 0; p < parts; ++p) {
        m_partTimes[static_cast<std::size_t>(p)] = PlayedToScoreTime(p, time);
        if (p == 0)
            m_scoreTime = m_partTimes.front();
    }
    m_position = time;
}

int32_t CPlaybackSequence::GoBackToStart()
{
    SetPosition(ScoreToPlayedTime(0, m_startTime), false);
    return m_position;
}

void CPlaybackSequence::SetPartTime(int partIndex, int32_t time)
{
    if (partIndex >= 0 && partIndex < static_cast<int>(m_partTimes.size()))
        m_partTimes[static_cast<std::size_t>(partIndex)] = time;
}

// Returns the smallest start among the first marked measures of the tracks, or -1 when nothing is
// marked. Parts without a score part and tracks without a staff are passed over. The caller must
// have checked the document.
int32_t CPlaybackSequence::EarliestMarkedMeasureStart() const
{
    int32_t earliest = -1;
    for (int p = 0; p < m_document->GetPartCount(); ++p) {
        const CMidiPart* part = m_document->GetPart(p);
        if (!part->GetScorePart())
            continue;
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            const CMidiTrack* track = part->GetTrack(t);
            if (!track->GetStaff())
                continue;
            for (int m = 0; m < track->GetMeasureCount(); ++m) {
                const CMidiMeasure* measure = track->GetMeasure(m);
                const CMeasure* scoreMeasure = measure->GetScoreMeasure();
                if (scoreMeasure && scoreMeasure->IsMarked()) {
                    const int32_t start = measure->GetSystem() ? measure->GetSystem()->GetStartTime() : 0;
                    if (earliest < 0 || start < earliest)
                        earliest = start;
                    // The first marked measure of a track is taken as its earliest, so the rest of
                    // the track is not searched.
                    break;
                }
            }
        }
    }
    return earliest;
}

void CPlaybackSequence::Reset()
{
    if (!m_document)
        return;
    // Starts below 1 are folded into -1, the value for no start; an end of -1 likewise switches
    // off the range check in UpdateTime.
    m_startTime = m_document->GetPlayRangeStart();
    if (m_startTime < 1)
        m_startTime = -1;
    if (m_document->PlaysWholePiece()) {
        m_endTime = -1;
        m_endPlayedTime = -1;
    } else {
        m_endTime = m_document->GetPlayRangeEnd();
        m_endPlayedTime = m_endTime < 0 ? -1 : ScoreToPlayedTime(0, m_endTime);
    }
    // A marked measure overrides the start of the play range but leaves its end alone.
    if (const int32_t marked = EarliestMarkedMeasureStart(); marked >= 0)
        m_startTime = marked;
    SetPosition(ScoreToPlayedTime(0, m_startTime), true);
    if (m_feeder)
        m_feeder->Reset();
    m_currentBar = nullptr;
    for (int p = 0; p < m_document->GetPartCount() && !m_currentBar; ++p)
        m_currentBar = m_document->GetPart(p)->GetFirstSystem();
    m_barPass = 0;
    m_needsReset = true;
    TellPlaybackState();
}

// ------------------------------------------------------------------ sending

void CPlaybackSequence::SendCommand(uint32_t word, int32_t argument) const
{
    if (CTimerLibrary* library = GetTimerLibrary())
        library->MidiMessage(word, argument);
}

uint32_t CPlaybackSequence::GetTempo() const
{
    return m_tempo->GetMicrosecondsPerQuarter();
}

void CPlaybackSequence::SendTempo()
{
    // A tempo from the document goes out with the current position, one set by the user with -1
    // instead.
    SendCommand(static_cast<uint32_t>(m_tempo->GetShortMessage(1)), m_tempoSetByUser ? -1 : std::max(m_position, 0));
    NotifyMidiConsole(m_document, kConsoleTempoSent, nullptr);
}

void CPlaybackSequence::ResetTempo()
{
    if (!m_document)
        return;
    const CMidiTempo* tempo = m_document->FindTempoEvent(std::max(m_scoreTime, 0) + 1);
    if (!tempo)
        tempo = m_document->GetInitialTempo();
    // The initial tempo is tried when no event is found; a result that is missing or zero then
    // gives way to the default.
    m_tempo->SetMicrosecondsPerQuarter(tempo && tempo->GetMicrosecondsPerQuarter() > 0
                                           ? tempo->GetMicrosecondsPerQuarter()
                                           : kDefaultTempo);
    m_tempoSetByUser = false;
    if (IsPlaying())
        SendTempo();
}

void CPlaybackSequence::SetTempo(uint32_t microsecondsPerQuarter)
{
    if (microsecondsPerQuarter == 0)
        return;
    m_tempo->SetMicrosecondsPerQuarter(microsecondsPerQuarter);
    // The flag keeps Activate from replacing this tempo with the document's at the next start;
    // ResetTempo clears it.
    m_tempoSetByUser = true;
    if (IsPlaying())
        SendTempo();
}

// Stores the tempo without sending it and without touching the user flag; zero is ignored.
void CPlaybackSequence::TakeTempoFromEvent(uint32_t microsecondsPerQuarter)
{
    if (microsecondsPerQuarter > 0)
        m_tempo->SetMicrosecondsPerQuarter(microsecondsPerQuarter);
}

bool CPlaybackSequence::Activate()
{
    if (!m_document)
        return false;
    SendCommand(Command(0x98, 0), 0);
    const CMidiPortManager* ports = CMidiPortManager::Peek();
    const uint32_t ticks = static_cast<uint32_t>(std::clamp(m_document->GetTicksPerQuarter(), 1, 0x3FFF));
    // The ticks are limited to 14 bits and sit directly below the command byte: 480 ticks give
    // 0x88078000. Without a port manager the mask is 1.
    SendCommand(0x88u << 24 | ticks << 10, static_cast<int32_t>(ports ? ports->GetOutputMask() : 1u));
    if (!m_tempoSetByUser)
        ResetTempo();
    // ResetTempo sends by itself when the sequence is already playing, so this call covers a start
    // that is still being prepared.
    SendTempo();
    SendTranspositionCommand(std::clamp(m_document->GetTransposition(), -24, 24));
    CMidiPortManager* manager = CMidiPortManager::Get();
    // Activate can run again for the same document, so its earlier allocation is released before a
    // new one is made. The result of the allocation is what Activate returns.
    manager->ReleaseDocument(*m_document);
    return manager->AllocateDocument(*m_document);
}

void CPlaybackSequence::ReloadSettings()
{
    if (!m_document)
        return;
    // Drops a tempo set by the user, so Activate takes the document's tempo as well.
    ResetTempo();
    m_document->RefreshChannelAllocation();
    Activate();
    m_document->RefreshChannelAllocation();
    CMidiPortManager::Get()->SendDeviceVolumes();
}

// ------------------------------------------------------------------ transport steps

void CPlaybackSequence::PrepareStart()
{
    Activate();
    m_needsReset = false;
    m_loop = m_document && m_document->LoopsPlayRange();
    if (!m_recording)
        m_offset = 0;
    // The position stays, but the part times and ends are computed anew, because the start mode
    // and the recording flag decide how times convert and may have changed since.
    SetPosition(m_position, true);
    EnsureFeeder()->Prime();
    SendToAllViews(0, nullptr);
    TellPlaybackState();
}

void CPlaybackSequence::OnStopped()
{
    if (!m_document)
        return;
    if (m_feeder)
        m_feeder->Reset();
    // The recorder finishes while the recording flag is still set and before the document's ports
    // are released.
    if (m_recording && m_recorder)
        m_recorder->Finish(std::max(m_scoreTime, 0));
    m_recording = false;
    if (CMidiPortManager* ports = CMidiPortManager::Peek())
        ports->ReleaseDocument(*m_document);
    CPlayTimeHint hint(m_document, m_partTimes, m_position, false, m_startMode, !m_feeder || m_feeder->IsForward());
    SendToAllViews(kHintPlayTime, &hint);
    TellPlaybackState();
}

void CPlaybackSequence::UpdateTime(int32_t scoreTime)
{
    m_scoreTime = scoreTime;
    m_barPass = 0;
    const CMidiPart* first = m_document && m_document->GetPartCount() > 0 ? m_document->GetPart(0) : nullptr;
    m_currentBar = first ? first->FindSystemAtTime(scoreTime, false) : nullptr;
    // Time may run on past the last bar, which then counts as repeating. With a last bar at 3840
    // of length 1920, score time 9600 lies 3840 beyond its end, giving 3840 / 1920 + 1 = 3. The
    // length test guards the division.
    if (m_currentBar && m_currentBar == first->GetLastSystem()) {
        const int64_t length = m_currentBar->GetPlayedLength();
        const int64_t beyond = int64_t{scoreTime} - m_currentBar->GetStartTime() - length;
        if (length > 0 && beyond >= 0)
            m_barPass = static_cast<int>(beyond / length + 1);
    }
    // -2 marks a part as finished, and OnPeriod then stops advancing it. Recording and shuttle
    // mode do not mark parts.
    if (m_startMode == 0 && !m_recording)
        for (std::size_t p = 0; p < m_partTimes.size() && p < m_partEnds.size(); ++p)
            if (m_partEnds[p] >= 0 && m_partEnds[p] < m_position)
                m_partTimes[p] = -2;
    CPlayTimeHint hint(m_document, m_partTimes, m_position, true, m_startMode, !m_feeder || m_feeder->IsForward());
    SendToMidiViews(kHintPlayTime, &hint);
    NotifyMidiConsoleTime(m_document);
    // The end itself still belongs to the range; the first score time after it stops playback and
    // returns to the start.
    if (m_endTime >= 0 && m_endTime < scoreTime) {
        m_needsReset = true;
        if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
            playback->StopPlaying();
        Reset();
    }
}

int32_t CPlaybackSequence::GetBarLength() const
{
    return m_currentBar ? m_currentBar->GetPlayedLength() : 0;
}

int32_t CPlaybackSequence::GetBeatLength() const
{
    return m_currentBar ? m_currentBar->GetTicksPerBeat() : 0;
}

// ------------------------------------------------------------------ notifications

void CPlaybackSequence::OnPeriod(int32_t time)
{
    if (IsPlaying()) {
        time += m_offset;
        // Taken before the position is overwritten. From position 960 to 1000 the step is 40, so a
        // part at score time 480 moves to 520; in shuttle mode the new time is used directly.
        const int32_t delta = time - m_position;
        for (int32_t& partTime : m_partTimes)
            if (partTime >= -1 || m_recording)
                partTime = m_startMode == 1 ? time : partTime + delta;
        m_scoreTime = m_startMode == 1 ? time : m_scoreTime + delta;
        m_position = time;
        UpdateTime(m_scoreTime);
    }
    // Done even if the sequence is not playing, and after UpdateTime, which may have stopped it.
    if (CTimerLibrary* library = GetTimerLibrary(); library && m_feeder)
        library->SetPending_WM_PERIOD(m_feeder->GetBuffer(), 0);
}

void CPlaybackSequence::OnEventsTaken(int32_t time, void* lastUser)
{
    if (!IsPlaying() || time < 0 || !m_feeder)
        return;
    if (!lastUser) {
        // Only records of the feeder's own (start, loop marker) were taken: the next takes are still told.
        if (CTimerLibrary* library = GetTimerLibrary())
            library->SetPending_WM_TAKENEVENT(m_feeder->GetBuffer(), 0);
        return;
    }
    // OnPeriod measures its next step from this value, so the part and score times have to be kept
    // in line with it.
    m_position = time + m_offset;
    m_feeder->OnEventsTaken(lastUser);
}

void CPlaybackSequence::OnOutputRequest()
{
    if (!m_feeder)
        return;
    const bool put = m_feeder->Refill();
    if (m_startMode == 0) {
        // An empty refill means the data has run out and nothing is left to report. A recording
        // goes on regardless, since the player may continue past the written end.
        if (!put && !m_recording) {
            m_needsReset = true;
            if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
                playback->StopPlaying();
            Reset();
        }
    } else if (put) {
        if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
            playback->GoToTime(m_feeder->GetPosition());
    }
}

// ------------------------------------------------------------------ moving

void CPlaybackSequence::MoveTo(int32_t playedTime)
{
    if (!m_document)
        return;
    CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false);
    // A step recording stays where it is: only its position moves.
    const bool recording = m_recording && m_recorder;
    // Recording state, kind and tempo are read before stopping, because OnStopped clears the
    // recording flag.
    const int kind = recording ? m_recorder->GetKind() : 0;
    const bool running = playback && IsPlaying() && !(recording && kind == kRecordStepTime);
    const bool userTempo = m_tempoSetByUser;
    const uint32_t tempo = GetTempo();
    if (running) {
        playback->StopPlaying();
        Reset();
    }
    // Follows Reset, which would otherwise put the position back to the start of the range.
    SetPosition(std::max(playedTime, 0), false);
    // This also applies the range end: a target past it goes back to the start, and a restart
    // below begins there.
    UpdateTime(m_scoreTime);
    if (!running)
        return;
    if (userTempo) {
        // Restored along with its flag before the restart, as Activate would otherwise load the
        // document's tempo.
        m_tempo->SetMicrosecondsPerQuarter(tempo);
        m_tempoSetByUser = true;
    }
    if (recording)
        playback->StartRecording(kind);
    else
        playback->StartPlaying();
}

void CPlaybackSequence::SeekTo(int32_t scoreTime)
{
    // Seeking cannot go before the start of the range; a negative result is turned into 0 by the
    // conversion.
    MoveTo(ScoreToPlayedTime(0, std::max(scoreTime, m_startTime)));
}

void CPlaybackSequence::MoveByBars(int count)
{
    if (!m_document || count == 0 || m_document->GetPartCount() == 0)
        return;
    const CMidiPart* part = m_document->GetPart(0);
    const CMidiPlayOrder* order = IsIdentityConversion(0) ? nullptr : m_playOrders->Get(part);
    const int32_t position = std::max(m_position, 0);
    if (order) {
        if (order->IsEmpty())
            return;
        const int entry = order->FindEntryAtTime(position);
        // Steps count entries of the play order, so a repeated bar counts once per pass. From
        // entry 2, a count of -5 stops at entry 0.
        const int target = std::clamp(entry + count, 0, order->GetCount() - 1);
        if (target != entry)
            MoveTo(order->GetStartTimeOfEntry(target));
        return;
    }
    // Through the bar chain; a time past the last bar counts its extra passes.
    const CMidiSystem* bar = part->FindSystemAtTime(position, false);
    const CMidiSystem* last = part->GetLastSystem();
    if (!bar || !last)
        return;
    const int64_t lastLength = std::max(last->GetPlayedLength(), 1);
    // With the last bar at 3840 of length 1920, position 7700 is in pass 3860 / 1920 = 2; one bar
    // forward is pass 3, at 3840 + 3 * 1920 = 9600.
    int64_t pass = bar == last ? std::max<int64_t>((position - bar->GetStartTime()) / lastLength, 0) : 0;
    int steps = 0;
    while (count > 0) {
        if (bar == last) {
            ++pass;
        } else {
            bar = bar->GetNext();
        }
        --count;
        ++steps;
    }
    while (count < 0) {
        // Extra passes are used up before leaving the last bar, so the pass is 0 for any other bar
        // and adds nothing to the target below.
        if (bar == last && pass > 0) {
            --pass;
        } else if (bar->GetPrevious()) {
            bar = bar->GetPrevious();
        } else {
            break;
        }
        ++count;
        ++steps;
    }
    // No step was possible when moving back from the first bar, and the position then stays. The
    // sum is formed in 64 bits and capped, as the passes have no upper limit.
    if (steps > 0)
        MoveTo(static_cast<int32_t>(std::min<int64_t>(bar->GetStartTime() + pass * lastLength, INT32_MAX)));
}

void CPlaybackSequence::ShuttleTo(int32_t playedTime)
{
    if (!IsPlaying() || m_startMode != 1 || !m_feeder)
        return;
    // The feeder moves first, because playback is then sent to the position the feeder reports.
    m_feeder->ShuttleTo(std::max(playedTime, 0));
    if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
        playback->GoToTime(m_feeder->GetPosition());
}

// ------------------------------------------------------------------ model changes

void CPlaybackSequence::RegisterTrack(CMidiTrack* track)
{
    if (m_feeder)
        m_feeder->OnTrackAdded(track);
}

void CPlaybackSequence::UnregisterTrack(CMidiTrack* track)
{
    if (m_feeder)
        m_feeder->OnTrackRemoved(track);
    if (m_recorder)
        m_recorder->OnTrackRemoved(track);
}

// The feeder keeps pointers to notes between calls, so it has to hear of a removal while the event
// still exists.
void CPlaybackSequence::ForgetEvent(CMidiTrackEvent* event)
{
    if (m_feeder)
        m_feeder->OnEventRemoved(event);
}
