#pragma once
// The output side of a playback sequence: walks the document with a flat
// iterator and puts event records into the timer library's output buffer as
// far as it takes them; when the library reports records played, the views
// highlight the sounding notes and tempo, program, pan and volume changes
// reach the engine. Overlapping notes of one pitch do not cut each other
// off, held notes end at jumps of the play order, the end loops when the
// document asks for it, and in shuttle mode a window of time around the
// shuttle position is served in either direction.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "playback/MidiIterator.h"

class CMidi;
class CMidiNote;
class CMidiTrack;
class CMidiTrackEvent;
class CPlaybackSequence;
class CTimerBuffer;
struct TimerEventRecord;

class CMidiPlaybackFeeder {
public:
    static constexpr int kBufferRecords = 4096;
    static constexpr int kNoteEnds = 16 * 128;

    explicit CMidiPlaybackFeeder(CPlaybackSequence& sequence);
    ~CMidiPlaybackFeeder();
    CMidiPlaybackFeeder(const CMidiPlaybackFeeder&) = delete;
    CMidiPlaybackFeeder& operator=(const CMidiPlaybackFeeder&) = delete;

    void Reset();
    void Prime();
    // For 0x508: true while something was put or is still to be reported.
    bool Refill();
    void OnEventsTaken(void* record);
    void ShuttleTo(int32_t time);
    bool IsForward() const;
    bool FillOutput();
    bool FillWindow();
    void FlushHighlights();

    void OnTrackAdded(CMidiTrack* track);
    void OnTrackRemoved(CMidiTrack* track);
    void OnEventRemoved(CMidiTrackEvent* event);
    // The document is going: the iterator and the highlights are dropped without telling the views.
    void OnDocumentGone(CMidi* document);

    CTimerBuffer* GetBuffer() const { return m_buffer; }
    int32_t GetPosition() const { return m_position; }
    CMidiFlatIterator* GetIterator() const { return m_iterator.get(); }
    std::size_t GetTakenCount() const { return m_taken.size(); }
    const std::vector<CMidiIteratorPosition>& GetSounding() const { return m_sounding; }

private:
    void CreateIterator(bool byBar, int32_t time);
    bool EndOrLoop(int32_t time);
    void NoteOnPut(const CMidiIteratorPosition& position);
    bool NoteOffWanted(const CMidiIteratorPosition& position);
    bool EndHeldNotes(int partIndex, int32_t time, const CMidiIteratorPosition& marker);
    void OnEventTaken(const CMidiIteratorPosition& position);
    void ResetHeldNotes();
    bool IsFull() const;
    bool Put(const TimerEventRecord& record);
    // Puts a record for the position at step n, remembered in the taken list.
    bool PutTaken(const CMidiIteratorPosition& position, int32_t time, uint32_t word, uint32_t inverse, bool fifth);
    void SendHighlight(const CMidiIteratorPosition& position, bool sounding);
    bool IsSkippedTieContinuation(const CMidiTrackEvent* event) const;

    CPlaybackSequence& m_sequence;
    CTimerBuffer* m_buffer = nullptr;
    std::list<CMidiIteratorPosition> m_taken;
    std::vector<CMidiIteratorPosition> m_sounding;
    std::unique_ptr<CMidiFlatIterator> m_iterator;
    std::vector<std::vector<CMidiNote*>> m_held;
    int32_t m_position = 0;
    int32_t m_windowStart = 0;
    int32_t m_windowEnd = 0;
    std::unique_ptr<int32_t[]> m_noteEnds;
};
