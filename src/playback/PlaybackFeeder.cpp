/*
 * Turns the events of a playback sequence into timed records in the timer library's circular
 * buffer. In ordinary playback each event record points to a copy of its iterator position; when
 * such a pointer comes back, the copies up to it are replayed to move the times, highlights and
 * channel settings. In start mode 1 only the events between the last shuttle position and the new
 * one are put, without copies. Both loops stop when the buffer is full and keep their place in the
 * position's step, so the next call goes on from there.
 */
#include "playback/PlaybackFeeder.h"

#include <algorithm>
#include <cstring>

#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "platform/TimerLibrary.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlayHints.h"
#include "playback/PlayOrderCache.h"
#include "playback/PlaybackSequence.h"
#include "score/symbols/Note.h"

namespace {

constexpr int kStatusNoteOn = 0x90;
constexpr int kStatusNoteOff = 0x80;
constexpr int kStatusController = 0xB0;
constexpr int kStatusProgram = 0xC0;
constexpr int kStatusMeta = 0xFF;
constexpr int kTempoType = 0x51;
// The top byte marks the record as a loop, and the low 24 bits carry the start time: a start of
// 1920 gives 0x96000780.
constexpr uint32_t kLoopMarker = 0x96u << 24;

CMidiNote* NoteOf(CMidiTrackEvent* event)
{
    return dynamic_cast<CMidiNote*>(event);
}

// The note whose note-off this event is, or null.
CMidiNote* NoteEndedBy(CMidiTrackEvent* event)
{
    auto* end = dynamic_cast<CMidiDurationEndEvent*>(event);
    return end ? dynamic_cast<CMidiNote*>(end->GetOwner()) : nullptr;
}

// Gives each channel a block of 128 slots, one per key: channel 2 with key 60 is slot 316. A note
// without an instrument counts as channel 255.
int NoteEndIndex(const CMidiNote* note)
{
    const CMidiInstrument* instrument = note->GetInstrument();
    const int channel = instrument ? instrument->GetChannel() : 255;
    return channel * 128 + (note->GetKey() & 0x7F);
}

// Tempo events count only on the base track of the first part; a document without parts has no
// tempo track.
CMidiTrack* TempoTrack(const CMidi* document)
{
    const CMidiPart* first = document->GetPartCount() > 0 ? document->GetPart(0) : nullptr;
    return first ? first->GetBaseTrack() : nullptr;
}

} // namespace

CMidiPlaybackFeeder::CMidiPlaybackFeeder(CPlaybackSequence& sequence) : m_sequence(sequence)
{
    Reset();
}

CMidiPlaybackFeeder::~CMidiPlaybackFeeder()
{
    if (CTimerLibrary* library = GetTimerLibrary(); library && m_buffer)
        library->FreeCircularBuffer(m_buffer);
}

bool CMidiPlaybackFeeder::IsFull() const
{
    const CTimerLibrary* library = GetTimerLibrary();
    // A missing library counts as full, so the filling loops stop instead of producing records
    // that nobody takes.
    return !library || library->IsBufFull(m_buffer) != 0;
}

bool CMidiPlaybackFeeder::Put(const TimerEventRecord& record)
{
    CTimerLibrary* library = GetTimerLibrary();
    return library && library->PutEvent(m_buffer, record) != 0;
}

bool CMidiPlaybackFeeder::PutTaken(const CMidiIteratorPosition& position, int32_t time, uint32_t word,
                                   uint32_t inverse, bool fifth)
{
    // The copy is stored before the record is put, because the record carries its address. Copies
    // must therefore not move in memory while their records wait in the buffer.
    m_taken.push_back(position);
    TimerEventRecord record;
    record.time = time;
    record.word = word;
    record.inverse = inverse;
    record.user = &m_taken.back();
    record.reserved = fifth ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&m_taken.back())) : 0;
    if (Put(record))
        return true;
    // A record that was refused will not come back, so its copy goes too; otherwise it would be
    // replayed along with the next record taken.
    m_taken.pop_back();
    return false;
}

void CMidiPlaybackFeeder::Reset()
{
    CTimerLibrary* library = GetTimerLibrary();
    if (library) {
        // An existing buffer is reused if it can be cleared; otherwise a new one is allocated.
        if (!m_buffer || !library->ClearCircularBuffer(m_buffer))
            m_buffer = library->AllocCircularBuffer(kBufferRecords);
    }
    m_taken.clear();
    m_held.clear();
    FlushHighlights();
    // The iterator has to go before Collect, which frees replaced play orders that it may still be
    // walking.
    m_iterator.reset();
    m_sequence.GetPlayOrders().Collect();
    if (m_noteEnds)
        std::fill_n(m_noteEnds.get(), kNoteEnds, 0);
}

void CMidiPlaybackFeeder::ResetHeldNotes()
{
    const CMidi* document = m_sequence.GetMidi();
    // Each part starts with an empty list of held notes; without a document there are no lists.
    m_held.assign(static_cast<std::size_t>(document ? document->GetPartCount() : 0), {});
}

void CMidiPlaybackFeeder::CreateIterator(bool byBar, int32_t time)
{
    FlushHighlights();
    // Recording and start mode 1 run straight through the bars; other playback follows repeats and
    // jumps through the play order.
    const bool followOrder = !m_sequence.IsRecordingNow() && m_sequence.GetStartMode() != 1;
    // An iterator that follows the other kind of order cannot be reused, so it is dropped and
    // built again below.
    if (m_iterator && m_iterator->FollowsPlayOrder() != followOrder)
        m_iterator.reset();
    if (!m_iterator)
        m_iterator = std::make_unique<CMidiFlatIterator>(true, m_sequence.GetMidi(), followOrder,
                                                         &m_sequence.GetPlayOrders());
    if (byBar)
        m_iterator->SeekToBar(0, time);
    else
        m_iterator->Seek(0, time);
    m_iterator->Next();
}

// Prepares the buffer for a start: clears the note ends, places the iterator and empties the held
// lists. Ordinary playback is then filled at once, while start mode 1 waits for ShuttleTo to give
// it a window.
void CMidiPlaybackFeeder::Prime()
{
    if (!m_noteEnds)
        m_noteEnds = std::make_unique<int32_t[]>(kNoteEnds);
    std::fill_n(m_noteEnds.get(), kNoteEnds, 0);
    CreateIterator(m_sequence.GetStartMode() == 1, m_sequence.GetPosition());
    ResetHeldNotes();
    CTimerLibrary* library = GetTimerLibrary();
    if (m_sequence.GetStartMode() == 1) {
        m_position = m_sequence.GetPosition();
        m_windowStart = kIteratorTimeFirst;
        m_windowEnd = kIteratorTimeLast;
    } else {
        // The first record carries only the start position, ahead of the first event.
        TimerEventRecord start;
        start.time = m_sequence.GetPosition();
        Put(start);
        // With nothing to put, the sequence is told at once, as no event record will come back to
        // trigger it.
        if (!FillOutput())
            m_sequence.OnOutputRequest();
    }
    if (library)
        library->SetPending_WM_TAKENEVENT(m_buffer, 0);
}

bool CMidiPlaybackFeeder::Refill()
{
    if (m_sequence.GetStartMode() == 1)
        return FillWindow();
    const bool put = FillOutput();
    // Even when no more output is possible, the answer stays true while copies remain in m_taken,
    // since their records have not been reported as taken yet.
    return put || !m_taken.empty();
}

// A tied note is not struck again if the note before it was really played: it lies in the same
// measure, or in the system the iterator played just before this one. After a jump from elsewhere
// neither holds, so the note sounds anew.
bool CMidiPlaybackFeeder::IsSkippedTieContinuation(const CMidiTrackEvent* event) const
{
    const auto* note = dynamic_cast<const CMidiNote*>(event);
    const CMidiNote* previous = note ? note->GetTiePrevious() : nullptr;
    if (!previous)
        return false;
    const CMidiMeasure* measure = previous->GetMeasure();
    if (measure == event->GetMeasure())
        return true;
    const CMidiTrackIterator* current = m_iterator ? m_iterator->GetCurrentIterator() : nullptr;
    return measure && current && measure->GetSystem() == current->GetPreviousPlayedSystem();
}

// Puts events until the buffer is full or the end is reached. False means that there is nothing to
// play or that the end came without looping; a full buffer answers true, because more may follow
// later.
bool CMidiPlaybackFeeder::FillOutput()
{
    CMidi* document = m_sequence.GetMidi();
    if (!document || !m_iterator)
        return false;
    if (m_iterator->IsAtEnd())
        return EndOrLoop(m_sequence.GetPlayedEnd());
    if (IsFull())
        return true;
    CMidiTrack* tempoTrack = TempoTrack(document);
    CMidiIteratorPosition& position = m_iterator->Position();
    for (;;) {
        // A step of 1 or more marks an event left unfinished by an earlier call, so the iterator
        // moves on only when there is none.
        if (!(m_iterator->IsValid() && position.step >= 1) && !m_iterator->Next())
            return true;
        const int32_t time = m_iterator->GetDefaultTime();
        // Records use the sequence's own clock: an event at 5000 with an offset of 960 is put at
        // 4040. Comparisons with the end use the time before this shift.
        const int32_t recordTime = time - m_sequence.GetOffset();
        const int32_t end = m_sequence.GetEndPlayedTime();
        // A negative end means no limit. An event exactly at the end still passes, so note-offs
        // there are sent, while note-ons at that time are skipped further down.
        if (end >= 0 && time > end)
            return EndOrLoop(end);
        CMidiTrackEvent* event = position.event;
        if (!event) {
            if (m_noteEnds)
                std::fill_n(m_noteEnds.get(), kNoteEnds, 0);
            const CMidiPart* part = position.GetPart();
            if (!part) {
                position.step = 0;
                continue;
            }
            // A position without an event ends the notes its part still holds; their own note-offs
            // may not be reached from here.
            if (!EndHeldNotes(part->GetIndex(), recordTime, position))
                return true;
            CMidiIteratorPosition marker = position;
            marker.step = 1;
            // The record has an empty word and serves only to bring this position back, so that
            // OnEventTaken can update the part's time.
            if (!PutTaken(marker, recordTime, 0, 0, false))
                return true;
            position.step = 0;
            if (IsFull())
                return true;
            continue;
        }
        const int status = event->GetStatus();
        // Passed over are note-ons at or after the end, tempo events outside the tempo track,
        // events that are not real, and tied notes that are already sounding.
        const bool skip = (status == kStatusNoteOn && end >= 0 && time >= end) ||
                          (status == kStatusMeta && event->GetSubType() == kTempoType && event->GetTrack() != tempoTrack) ||
                          !event->IsReal(false) || (status == kStatusNoteOn && IsSkippedTieContinuation(event));
        if (skip) {
            position.step = 0;
            continue;
        }
        if (position.step == 1) {
            if (status == kStatusNoteOn) {
                NoteOnPut(position);
            } else if (NoteEndedBy(event) && !NoteOffWanted(position)) {
                // Another note on the same channel and key lasts longer, so this note-off would
                // cut it short.
                position.step = 0;
                continue;
            }
        }
        const int count = event->GetShortMessageCount();
        for (int n = position.step; n <= count; ++n) {
            CMidiIteratorPosition at = position;
            at.step = n;
            if (IsFull() || !PutTaken(at, recordTime, static_cast<uint32_t>(event->GetShortMessage(n)), 0, false)) {
                // Remembers the message that found no room: if the second of three does not fit,
                // step 2 is kept and the next call starts with it.
                position.step = n;
                return true;
            }
        }
        position.step = 0;
    }
}

// Without looping this reports the end as false. With looping it puts a marker at the end time and
// moves the iterator back to the start; if the buffer is full it changes nothing, so that the next
// fill can try again.
bool CMidiPlaybackFeeder::EndOrLoop(int32_t time)
{
    if (!m_sequence.IsLooping())
        return false;
    if (IsFull())
        return true;
    const int32_t start = m_sequence.GoBackToStart();
    TimerEventRecord marker;
    marker.time = time;
    marker.word = kLoopMarker | (static_cast<uint32_t>(start) & 0xFFFFFF);
    marker.inverse = marker.word;
    Put(marker);
    ResetHeldNotes();
    CreateIterator(false, start);
    // End times from the finished pass are later than those of the new one and would suppress its
    // note-offs.
    if (m_noteEnds)
        std::fill_n(m_noteEnds.get(), kNoteEnds, 0);
    return true;
}

void CMidiPlaybackFeeder::NoteOnPut(const CMidiIteratorPosition& position)
{
    CMidiNote* note = NoteOf(position.event);
    if (!note)
        return;
    const CMidiPart* part = position.GetPart();
    if (part && part->GetIndex() >= 0) {
        const auto index = static_cast<std::size_t>(part->GetIndex());
        if (m_held.size() <= index)
            m_held.resize(index + 1);
        // The first note of the tie stands for the whole chain, so the note-off of a later tied
        // note finds the same entry in NoteOffWanted.
        m_held[index].push_back(note->GetFirstTiedNote());
    }
    const int slot = NoteEndIndex(note);
    const CMidiDurationEndEvent* end = note->GetChainEndMarker();
    if (m_noteEnds && slot >= 0 && slot < kNoteEnds && end) {
        const int32_t endTime = end->GetAbsoluteTime();
        // Keeps the latest end for this channel and key, taken from the end of the whole chain.
        m_noteEnds[slot] = std::max(m_noteEnds[slot], endTime);
    }
}

// Takes the note off the held list and decides whether its note-off should be sent. With two notes
// on one channel and key ending at 480 and 960, the slot holds 960: the off at 480 is dropped and
// the one at 960 is sent.
bool CMidiPlaybackFeeder::NoteOffWanted(const CMidiIteratorPosition& position)
{
    CMidiNote* note = NoteEndedBy(position.event);
    if (!note)
        return true;
    CMidiNote* first = note->GetFirstTiedNote();
    if (const CMidiPart* part = position.GetPart(); part && part->GetIndex() >= 0) {
        const auto index = static_cast<std::size_t>(part->GetIndex());
        if (index < m_held.size()) {
            auto& held = m_held[index];
            if (const auto found = std::find(held.begin(), held.end(), first); found != held.end())
                held.erase(found);
        }
    }
    const int slot = NoteEndIndex(note);
    if (!m_noteEnds || slot < 0 || slot >= kNoteEnds)
        return true;
    return position.event->GetAbsoluteTime() >= m_noteEnds[slot];
}

// Puts a note-off at the given time for each note the part still holds. False means the buffer ran
// out of room, and the notes not yet handled stay in the list for another try.
bool CMidiPlaybackFeeder::EndHeldNotes(int partIndex, int32_t time, const CMidiIteratorPosition& marker)
{
    if (partIndex < 0 || static_cast<std::size_t>(partIndex) >= m_held.size())
        return true;
    auto& held = m_held[static_cast<std::size_t>(partIndex)];
    std::size_t handled = 0;
    bool room = true;
    for (; handled < held.size(); ++handled) {
        if (IsFull()) {
            room = false;
            break;
        }
        CMidiNote* last = held[handled]->GetLastTiedNote();
        CMidiDurationEndEvent* end = last ? last->GetEndMarker() : nullptr;
        // A note without an end marker has no note-off to send; it still counts as handled and
        // leaves the list.
        if (!end)
            continue;
        CMidiIteratorPosition at;
        at.SetAt(end, marker.sounding, 1);
        at.sounding = marker.sounding;
        if (!PutTaken(at, time, static_cast<uint32_t>(end->GetShortMessage(1)),
                      static_cast<uint32_t>(end->GetShortMessage(-1)), true)) {
            room = false;
            break;
        }
    }
    // Removes only the handled notes from the front: if five were held and room ran out after
    // three, two remain.
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(handled));
    return room;
}

// Replays the copies from the oldest up to and including the one reported, so a report for the
// third also handles the first two. An address that is not in the list changes nothing.
void CMidiPlaybackFeeder::OnEventsTaken(void* record)
{
    // The pointer is only compared, not read, because its copy may already have been dropped by
    // OnTrackRemoved or OnEventRemoved.
    const auto found = std::find_if(m_taken.begin(), m_taken.end(),
                                    [record](const CMidiIteratorPosition& element) { return &element == record; });
    if (found != m_taken.end()) {
        const auto stop = std::next(found);
        for (auto it = m_taken.begin(); it != stop; ++it)
            OnEventTaken(*it);
        m_taken.erase(m_taken.begin(), stop);
    }
    // The pending mark is cleared even when no copy matched, so that the library can report again.
    if (CTimerLibrary* library = GetTimerLibrary())
        library->SetPending_WM_TAKENEVENT(m_buffer, 0);
}

void CMidiPlaybackFeeder::SendHighlight(const CMidiIteratorPosition& position, bool sounding)
{
    CMidiTrackEvent* event = position.event;
    // Views are told about the note itself, so a note-off is replaced by the note it ends.
    if (CMidiNote* ended = NoteEndedBy(event))
        event = ended;
    CNoteBaseChunk* scoreNote = nullptr;
    if (CMidiNote* note = NoteOf(event)) {
        CMidiNote* head = note;
        // A note produced by an expansion is traced back to the head of its chain, since the score
        // partner is looked up there.
        while (head->GetExpansionPrevious())
            head = head->GetExpansionPrevious();
        if (head->GetStatus() == kStatusNoteOn)
            scoreNote = dynamic_cast<CNoteBaseChunk*>(head->GetScorePartner());
    }
    CPlayHighlight hint(position, event, scoreNote, sounding);
    m_sequence.SendToAllViews(kHintPlayHighlight, &hint);
}

void CMidiPlaybackFeeder::OnEventTaken(const CMidiIteratorPosition& position)
{
    if (!m_sequence.GetMidi())
        return;
    if (const CMidiPart* part = position.GetPart(); part && !position.IsEmpty()) {
        const int32_t time = position.GetTime();
        m_sequence.SetPartTime(part->GetIndex(), time);
        const auto& times = m_sequence.GetPartTimes();
        // The score time follows the first part; another part may move it only while the first has
        // no time yet.
        if (part->GetIndex() == 0 || times.empty() || times.front() < 0)
            m_sequence.SetScoreTimeOnly(time);
    }
    CMidiTrackEvent* event = position.event;
    // Only the first message of an event has the effects below, so an event with several messages
    // does not repeat them.
    if (!event || position.step != 1)
        return;
    const int status = event->GetStatus();
    if (status == kStatusNoteOn || (status == kStatusNoteOff && NoteEndedBy(event))) {
        const bool on = status == kStatusNoteOn;
        SendHighlight(position, on);
        if (on) {
            // Remembered until the note-off, so that FlushHighlights can switch off whatever is
            // still lit when playback is reset or moved.
            m_sounding.push_back(position);
        } else {
            CMidiTrackEvent* note = NoteEndedBy(event);
            const auto found = std::find_if(m_sounding.begin(), m_sounding.end(),
                                            [note](const CMidiIteratorPosition& p) { return p.event == note; });
            if (found != m_sounding.end())
                m_sounding.erase(found);
        }
        return;
    }
    CMidiPortManager* ports = CMidiPortManager::Peek();
    if (status == kStatusProgram) {
        if (auto* change = dynamic_cast<CMidiProgramChange*>(event); change && ports)
            ports->SetChannelProgram(change->GetProgram(), change->GetInstrument());
    } else if (status == kStatusMeta && event->GetSubType() == kTempoType) {
        // A tempo chosen by the user wins over the tempo events of the document.
        if (auto* tempo = dynamic_cast<CMidiTempo*>(event); tempo && !m_sequence.IsTempoSetByUser())
            m_sequence.TakeTempoFromEvent(tempo->GetMicrosecondsPerQuarter());
    } else if (status == kStatusController) {
        auto* control = dynamic_cast<CMidiControlEvent*>(event);
        CMidiInstrument* instrument = control ? control->GetInstrument() : nullptr;
        if (!control || !ports || !instrument)
            return;
        // Reduces the 14-bit value to the 7 bits that the port manager gets: 8192 becomes 64.
        const int value = (control->GetValue() >> 7) & 0x7F;
        // Controllers 10 and 7 are pan and volume; a value set on the instrument itself takes
        // precedence over the event.
        if (control->GetController() == 10 && !instrument->IsPanSet())
            ports->SetChannelPan(value, instrument);
        else if (control->GetController() == 7 && !instrument->IsVolumeSet())
            ports->SetChannelVolume(value, instrument);
    }
}

void CMidiPlaybackFeeder::FlushHighlights()
{
    std::vector<CMidiIteratorPosition> sounding;
    // The list is emptied before the views are told, so a view that leads back here does not get
    // the same notes again.
    sounding.swap(m_sounding);
    for (const CMidiIteratorPosition& position : sounding)
        SendHighlight(position, false);
}

bool CMidiPlaybackFeeder::IsForward() const
{
    return !m_iterator || m_iterator->IsForward();
}

// Moves the shuttle to a new time and plays what lies between. From 1000 to 400 the window is 400
// to 1000, walked backwards; a negative time counts as 0.
void CMidiPlaybackFeeder::ShuttleTo(int32_t time)
{
    time = std::max(time, 0);
    if (!m_sequence.GetMidi() || !m_iterator) {
        m_position = time;
        return;
    }
    const bool forward = time >= m_position;
    // On a turn, the waiting records belong to the old direction. They are cleared and the
    // playback time set to the last position before buffer and iterator are reversed.
    if (time != m_position && forward != m_iterator->IsForward()) {
        CTimerLibrary* library = GetTimerLibrary();
        if (library)
            library->ClearCircularBuffer(m_buffer);
        if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
            playback->GoToTime(m_position);
        if (library)
            library->CBufSetDir(m_buffer, forward ? 1 : -1);
        m_iterator->SetDirection(forward);
    }
    m_windowStart = std::min(m_position, time);
    m_windowEnd = std::max(m_position, time);
    m_position = time;
    FillWindow();
}

// Puts the events inside the window, in the iterator's direction. True means that something was
// put or the buffer is full.
bool CMidiPlaybackFeeder::FillWindow()
{
    if (!m_sequence.GetMidi() || !m_iterator || m_iterator->IsAtEnd())
        return false;
    if (IsFull())
        return true;
    const bool forward = m_iterator->IsForward();
    CMidiIteratorPosition& position = m_iterator->Position();
    bool put = false;
    for (;;) {
        // Going backwards an unfinished step is stored as a negative number, so the test is for
        // nonzero rather than for 1 or more.
        const bool working = m_iterator->IsValid() && position.step != 0 && position.event;
        if (!working && !m_iterator->Next())
            return put;
        CMidiTrackEvent* event = position.event;
        if (!event) {
            position.step = 0;
            continue;
        }
        const int32_t time = m_iterator->GetDefaultTime();
        // This event lies beyond the far edge. Its step is left alone, so the next window can
        // begin with it.
        if (forward ? time > m_windowEnd : time < m_windowStart)
            return put;
        // The event lies before the near edge of the window and is passed over for good in this
        // direction.
        if (forward ? time < m_windowStart : time > m_windowEnd) {
            position.step = 0;
            continue;
        }
        const int status = event->GetStatus();
        // All meta events are left out here, tempo included, since shuttling sets the pace by its
        // own positions.
        if (status == kStatusMeta || !event->IsReal(false) || IsSkippedTieContinuation(event)) {
            position.step = 0;
            continue;
        }
        const int count = event->GetShortMessageCount();
        for (int n = std::abs(position.step); n <= count; ++n) {
            if (IsFull()) {
                // The sign records the direction, and the loop takes the absolute value when it
                // resumes.
                position.step = forward ? n : -n;
                return true;
            }
            TimerEventRecord record;
            record.time = time;
            record.word = static_cast<uint32_t>(event->GetShortMessage(n));
            record.inverse = static_cast<uint32_t>(event->GetShortMessage(-n));
            Put(record);
            put = true;
        }
        position.step = 0;
    }
}

void CMidiPlaybackFeeder::OnTrackAdded(CMidiTrack* track)
{
    if (m_iterator)
        m_iterator->AddTrack(track);
}

// Drops the remembered positions that point into the track before the iterator lets go of it. No
// highlight is switched off for them.
void CMidiPlaybackFeeder::OnTrackRemoved(CMidiTrack* track)
{
    const auto inTrack = [track](const CMidiIteratorPosition& p) {
        const CMidiMeasure* measure = p.GetMeasure();
        return (measure && measure->GetTrack() == track) || (p.event && p.event->GetTrack() == track);
    };
    m_sounding.erase(std::remove_if(m_sounding.begin(), m_sounding.end(), inTrack), m_sounding.end());
    m_taken.remove_if(inTrack);
    if (m_iterator)
        m_iterator->RemoveTrack(track);
}

// Forgets the event in both lists and lets the iterator step past it, so that none of them keeps a
// pointer to it.
void CMidiPlaybackFeeder::OnEventRemoved(CMidiTrackEvent* event)
{
    const auto found = std::find_if(m_sounding.begin(), m_sounding.end(),
                                    [event](const CMidiIteratorPosition& p) { return p.event == event; });
    if (found != m_sounding.end())
        m_sounding.erase(found);
    m_taken.remove_if([event](const CMidiIteratorPosition& p) { return p.event == event; });
    if (m_iterator)
        m_iterator->SkipEvent(event);
}

void CMidiPlaybackFeeder::OnDocumentGone(CMidi* document)
{
    if (document != m_sequence.GetMidi())
        return;
    m_iterator.reset();
    // The highlights are dropped without telling the views, because the hints would refer to
    // events of the document that is going away.
    m_sounding.clear();
}
