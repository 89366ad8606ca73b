/*
 * Merges the events of a part's tracks into one sequence by time, with one cursor for each track.
 * Next asks Peek for the waiting event of each track, takes the earliest and advances that cursor
 * alone. Peek steps over finished measures and finds its place again after a change in the list.
 */
#include "midi/MidiWalk.h"

#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"

CMidiPartWalk::CMidiPartWalk(const CMidiPart* part)
{
    if (!part)
        return;
    for (int i = 0; i < part->GetTrackCount(); ++i)
        m_cursors.push_back({part->GetTrack(i), i, 0, 0, nullptr});
}

int64_t CMidiPartWalk::TimeOf(const CMidiTrackEvent* event)
{
    const CMidiMeasure* measure = event->GetMeasure();
    const int64_t start = measure && measure->GetSystem() ? measure->GetSystem()->GetStartTime() : 0;
    return start + event->GetTime();
}

CMidiTrackEvent* CMidiPartWalk::Peek(Cursor& cursor) const
{
    while (cursor.measure < cursor.track->GetMeasureCount()) {
        const CMidiMeasure* measure = cursor.track->GetMeasure(cursor.measure);
        // Find the place behind the last event again when the list changed under it.
        if (cursor.last && cursor.last->GetMeasure() == measure && cursor.event > 0
            && measure->GetEvent(cursor.event - 1) != cursor.last) {
            // With the last event at index 2, event is 3. An insertion in front moves that event
            // to 3, so event becomes 4; otherwise it would be returned again.
            for (int i = 0; i < measure->GetEventCount(); ++i)
                if (measure->GetEvent(i) == cursor.last) {
                    cursor.event = i + 1;
                    break;
                }
        }
        if (cursor.event < measure->GetEventCount())
            return measure->GetEvent(cursor.event);
        ++cursor.measure;
        cursor.event = 0;
        cursor.last = nullptr;
    }
    return nullptr;
}

CMidiTrackEvent* CMidiPartWalk::Next()
{
    Cursor* best = nullptr;
    CMidiTrackEvent* bestEvent = nullptr;
    int64_t bestTime = 0;
    // One look at each track: parts hold tens of tracks, not thousands.
    for (Cursor& cursor : m_cursors) {
        CMidiTrackEvent* event = Peek(cursor);
        if (!event)
            continue;
        const int64_t time = TimeOf(event);
        // The strict comparison keeps the earlier cursor on equal times.
        if (!best || time < bestTime) {
            best = &cursor;
            bestEvent = event;
            bestTime = time;
        }
    }
    if (!best)
        return nullptr;
    ++best->event;
    // Peek reads this event on the next call, so it must still exist then.
    best->last = bestEvent;
    return bestEvent;
}
