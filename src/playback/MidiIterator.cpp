/*
 * Walks the events of MIDI tracks in time order, forward or backward. A track iterator moves
 * through one track bar by bar, following a play order when it has one, and a flat iterator merges
 * several of them by keeping them sorted by time. The current one is the first going forward and
 * the last going backward; Next moves it, puts it back in order and copies the position of
 * whichever is then current. A seek stops just short of the time asked for, so Next must follow to
 * reach the first event.
 */
#include "playback/MidiIterator.h"

#include <algorithm>

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "midi/MidiPlayOrder.h"
#include "playback/PlayOrderCache.h"

namespace {

int32_t InBarTime(const CMidiTrackEvent* event, int kind)
{
    return kind == 1 ? event->GetEnteredTime() : event->GetTime();
}

int IndexOf(const CMidiMeasure* measure, const CMidiTrackEvent* event)
{
    for (int i = 0; i < measure->GetEventCount(); ++i)
        if (measure->GetEvent(i) == event)
            return i;
    return -1;
}

// Forward: the last event whose time lies before t; backward: the first at or after it; -1 none.
int FindInMeasure(const CMidiMeasure* measure, int kind, int32_t t, bool forward)
{
    const int count = measure->GetEventCount();
    if (kind != 1) {
        // Events are kept in order of their current time.
        int low = 0;
        int high = count;
        while (low < high) {
            const int mid = (low + high) / 2;
            if (measure->GetEvent(mid)->GetTime() < t)
                low = mid + 1;
            else
                high = mid;
        }
        // Here low is the number of events before t. With times 0, 10, 10, 20 and t = 10 it is 1,
        // so forward gives index 0 and backward index 1.
        return forward ? low - 1 : (low < count ? low : -1);
    }
    // The list is ordered by current time, not by entered time, so kind 1 is scanned one by one;
    // forward, the scan ends at the first event at or after t.
    int found = -1;
    for (int i = 0; i < count; ++i) {
        const bool before = InBarTime(measure->GetEvent(i), kind) < t;
        if (forward && before)
            found = i;
        if (!forward && !before)
            return i;
        if (forward && !before)
            break;
    }
    return found;
}

} // namespace

// ------------------------------------------------------------------ position

bool CMidiIteratorPosition::Set(CMidiTrackEvent* e, int s)
{
    sounding = nullptr;
    event = e;
    step = s;
    return e != nullptr;
}

// The measure is kept only when the event is missing or belongs to another bar. This is how a bar
// that repeats an earlier one places the borrowed event, and how a position without an event marks
// a bar.
bool CMidiIteratorPosition::SetAt(CMidiTrackEvent* e, CMidiMeasure* measure, int s)
{
    event = e;
    sounding = (!e || e->GetMeasure() != measure) ? measure : nullptr;
    step = s;
    return !IsEmpty();
}

CMidiMeasure* CMidiIteratorPosition::GetMeasure() const
{
    if (sounding)
        return sounding;
    return event ? event->GetMeasure() : nullptr;
}

CMidiPart* CMidiIteratorPosition::GetPart() const
{
    const CMidiMeasure* measure = GetMeasure();
    const CMidiTrack* track = measure ? measure->GetTrack() : (event ? event->GetTrack() : nullptr);
    return track ? track->GetPart() : nullptr;
}

int32_t CMidiIteratorPosition::GetTime() const
{
    // A borrowed event counts from the bar it sounds in: in a bar starting at 1920, an event at
    // 480 is at 2400, wherever its own measure lies.
    if (sounding) {
        const CMidiSystem* bar = sounding->GetSystem();
        const int32_t start = bar ? bar->GetStartTime() : 0;
        return event ? start + event->GetTime() : start;
    }
    return event ? event->GetAbsoluteTime() : 0;
}

// ------------------------------------------------------------------ track iterator

CMidiTrackIterator::CMidiTrackIterator(bool forward, CMidiTrack* track, CMidiPlayOrder* order, bool ownsOrder)
    : m_track(track), m_order(order), m_ownsOrder(ownsOrder), m_forward(forward)
{
}

CMidiTrackIterator::~CMidiTrackIterator()
{
    if (m_ownsOrder)
        delete m_order;
}

// Follows a chain of repeat bars back to the measure that is really heard: if bars 5 and 6 both
// repeat, bar 6 sounds as bar 4. When the chain runs off the start, the track's own measure is
// returned.
CMidiMeasure* CMidiTrackIterator::GetSoundingMeasure(CMidiSystem* bar) const
{
    if (!bar)
        return nullptr;
    CMidiMeasure* own = bar->GetMeasureOfTrack(m_track);
    CMidiMeasure* measure = own;
    while (measure && measure->RepeatsPreviousBar())
        measure = measure->GetPreviousMeasure();
    return measure ? measure : own;
}

CMidiMeasure* CMidiTrackIterator::OwnMeasure() const
{
    return m_bar ? m_bar->GetMeasureOfTrack(m_track) : nullptr;
}

CMidiSystem* CMidiTrackIterator::EntryBar(int index) const
{
    return m_order ? m_order->GetMidiSystem(index) : nullptr;
}

int32_t CMidiTrackIterator::EntryStart(int index) const
{
    return m_order ? m_order->GetStartTimeOfEntry(index) : 0;
}

CMidiSystem* CMidiTrackIterator::GetPreviousEntrySystem() const
{
    if (m_order)
        return m_entry > 0 ? EntryBar(m_entry - 1) : nullptr;
    return m_bar ? m_bar->GetPrevious() : nullptr;
}

CMidiSystem* CMidiTrackIterator::GetNextEntrySystem() const
{
    if (m_order)
        return m_entry + 1 < m_order->GetCount() ? EntryBar(m_entry + 1) : nullptr;
    return m_bar ? m_bar->GetNext() : nullptr;
}

CMidiSystem* CMidiTrackIterator::GetPreviousPlayedSystem() const
{
    return m_forward ? GetPreviousEntrySystem() : GetNextEntrySystem();
}

// The two ends trade places: before the start in one direction is past the end in the other, and
// an exhausted iterator becomes ready to start again. One that stands on an event or a marker
// after a step stays where it is.
void CMidiTrackIterator::SetDirection(bool forward)
{
    if (forward == m_forward)
        return;
    m_forward = forward;
    if (m_beforeStart) {
        m_position.Clear();
        m_beforeStart = false;
        m_bar = nullptr;
        m_measure = nullptr;
    } else if (m_position.IsEmpty()) {
        m_position.Clear();
        m_beforeStart = true;
        m_bar = nullptr;
        m_measure = nullptr;
        m_entry = -1;
        m_barStart = 0;
    }
}

// The two limits make the merge work: an iterator not yet started sorts to the current place and
// an exhausted one sorts away from it, in either direction.
int32_t CMidiTrackIterator::GetTime(int kind) const
{
    if (m_beforeStart)
        return m_forward ? kIteratorTimeFirst : kIteratorTimeLast;
    if (m_position.IsEmpty())
        return m_forward ? kIteratorTimeLast : kIteratorTimeFirst;
    // A bar marker lies on the edge of the bar that is met first, its start going forward and its
    // end going backward.
    if (!m_position.event)
        return m_forward || !m_bar ? m_barStart : m_barStart + m_bar->GetPlayedLength();
    return m_barStart + InBarTime(m_position.event, kind);
}

// Enters the next bar that has events or is reached by a jump; before the start, that search
// begins at the first bar or entry. An exhausted iterator stays exhausted and gives false.
bool CMidiTrackIterator::EnterNextBar()
{
    if ((!m_bar || !m_measure) && !m_beforeStart)
        return false;
    m_jump = false;
    for (;;) {
        CMidiSystem* previous = m_bar;
        const bool within = m_bar && m_measure;
        // The played start is carried along by adding lengths, because a repeated bar has one
        // start in the document but several in the play order: entries 1, 2, 1 of 1920 each start
        // at 0, 1920 and 3840.
        if (previous)
            m_barStart += previous->GetPlayedLength();
        if (m_order) {
            if (within) {
                ++m_entry;
            } else {
                m_entry = 0;
                m_barStart = EntryStart(0);
            }
            m_bar = EntryBar(m_entry);
            // A bar that does not follow the previous one in the document is a jump, reported as a
            // marker without an event ahead of the bar's events.
            if (m_bar && previous && m_bar != previous->GetNext())
                m_jump = true;
        } else if (within) {
            m_bar = m_bar->GetNext();
        } else {
            m_bar = m_track && m_track->GetPart() ? m_track->GetPart()->GetFirstSystem() : nullptr;
            m_barStart = m_bar ? m_bar->GetStartTime() : 0;
        }
        if (const Landing landing = LandOnBar(); landing == Landing::Lost)
            return false;
        else if (landing == Landing::Found)
            break;
    }
    m_listIndex = 0;
    if (m_jump)
        m_position.SetAt(nullptr, OwnMeasure(), 1);
    else
        m_position.SetAt(m_measure->GetEvent(0), OwnMeasure(), 1);
    return true;
}

// Common end of both bar changes. Lost leaves the iterator exhausted, Empty makes the caller's
// loop go on to another bar, and a jump target counts as Found even without events so that its
// marker is not skipped.
CMidiTrackIterator::Landing CMidiTrackIterator::LandOnBar()
{
    m_beforeStart = false;
    m_measure = GetSoundingMeasure(m_bar);
    if (!m_bar || !m_measure) {
        m_position.Clear();
        m_barStart = 0;
        m_measure = nullptr;
        return Landing::Lost;
    }
    return m_jump || m_measure->GetEventCount() >= 1 ? Landing::Found : Landing::Empty;
}

// Mirror of EnterNextBar. The length subtracted is that of the bar being entered, not the one
// being left, since m_barStart is the start of a bar.
bool CMidiTrackIterator::EnterPreviousBar()
{
    if ((!m_bar || !m_measure) && !m_beforeStart)
        return false;
    m_jump = false;
    for (;;) {
        CMidiSystem* previous = m_bar;
        const bool within = m_bar && m_measure;
        if (m_order) {
            if (within) {
                --m_entry;
            } else {
                m_entry = m_order->GetCount() - 1;
                m_barStart = EntryStart(m_entry);
            }
            m_bar = m_entry >= 0 ? EntryBar(m_entry) : nullptr;
            if (m_bar && within)
                m_barStart -= m_bar->GetPlayedLength();
            if (m_bar && previous && m_bar != previous->GetPrevious())
                m_jump = true;
        } else {
            if (within)
                m_bar = m_bar->GetPrevious();
            else
                m_bar = m_track && m_track->GetPart() ? m_track->GetPart()->GetLastSystem() : nullptr;
            m_barStart = m_bar ? m_bar->GetStartTime() : 0;
        }
        if (const Landing landing = LandOnBar(); landing == Landing::Lost)
            return false;
        else if (landing == Landing::Found)
            break;
    }
    // One past the last event, where StepBackward needs it after a marker; without a jump the last
    // event is taken at once.
    m_listIndex = m_measure->GetEventCount();
    if (m_jump) {
        m_position.SetAt(nullptr, OwnMeasure(), 1);
    } else {
        --m_listIndex;
        m_position.SetAt(m_measure->GetEvent(m_listIndex), OwnMeasure(), 1);
    }
    return true;
}

// The measure may have changed since the last step. If an event was inserted in front, index 3
// becomes 4; if the current event is gone, the old index is kept within the list.
void CMidiTrackIterator::ResyncListIndex()
{
    if (!m_measure || !m_position.event)
        return;
    if (m_listIndex >= 0 && m_listIndex < m_measure->GetEventCount() &&
        m_measure->GetEvent(m_listIndex) == m_position.event)
        return;
    const int found = IndexOf(m_measure, m_position.event);
    if (found >= 0)
        m_listIndex = found;
    m_listIndex = std::clamp(m_listIndex, 0, m_measure->GetEventCount());
}

bool CMidiTrackIterator::StepForward()
{
    if (!m_measure)
        return m_beforeStart ? EnterNextBar() : false;
    m_beforeStart = false;
    ResyncListIndex();
    // An empty bar reached by a jump, or a seek that stopped at the end of a bar, has nothing left
    // to give here.
    if (m_listIndex >= m_measure->GetEventCount())
        return EnterNextBar();
    // On a marker the index already names the first event, which has not been given yet, so it
    // must not be advanced.
    if (!m_jump)
        ++m_listIndex;
    m_jump = false;
    if (m_listIndex >= m_measure->GetEventCount())
        return EnterNextBar();
    m_position.SetAt(m_measure->GetEvent(m_listIndex), OwnMeasure(), 1);
    return true;
}

bool CMidiTrackIterator::StepBackward()
{
    if (!m_measure)
        return m_beforeStart ? EnterPreviousBar() : false;
    m_jump = false;
    m_beforeStart = false;
    ResyncListIndex();
    m_listIndex = std::min(m_listIndex, m_measure->GetEventCount());
    if (m_listIndex <= 0)
        return EnterPreviousBar();
    --m_listIndex;
    m_position.SetAt(m_measure->GetEvent(m_listIndex), OwnMeasure(), -1);
    return true;
}

bool CMidiTrackIterator::Next()
{
    return m_forward ? StepForward() : StepBackward();
}

// Stops one event short: with events at 0, 480 and 960 and time 480, forward stands on 0 and
// backward on 480, so the following Next gives 480 and 0. A negative time finds no bar, and Next
// then begins at the first or last one.
void CMidiTrackIterator::Seek(int kind, int32_t time)
{
    m_beforeStart = true;
    m_jump = false;
    m_bar = nullptr;
    m_measure = nullptr;
    m_entry = -1;
    if (time >= 0) {
        if (m_order) {
            // Backward, a time on the border of two entries is looked up in the earlier one: 1920
            // becomes 1919.
            m_entry = m_order->IsEmpty() ? -1 : m_order->FindEntryAtTime(m_forward ? time : time - 1);
            if (m_entry >= 0)
                m_bar = EntryBar(m_entry);
        } else if (m_track && m_track->GetPart()) {
            m_bar = m_track->GetPart()->FindSystemAtTime(time, m_forward);
        }
    }
    if (!m_bar) {
        m_position.Clear();
        m_barStart = 0;
        return;
    }
    m_barStart = m_order ? EntryStart(m_entry) : m_bar->GetStartTime();
    SeekInBar(kind, time - m_barStart);
}

void CMidiTrackIterator::SeekInDirection(bool forward, int kind, int32_t time)
{
    m_forward = forward;
    Seek(kind, time);
}

void CMidiTrackIterator::SeekInBar(int kind, int32_t time)
{
    m_measure = GetSoundingMeasure(m_bar);
    if (!m_measure)
        return;
    const int found = FindInMeasure(m_measure, kind, time, m_forward);
    if (found >= 0) {
        m_listIndex = found;
        m_position.SetAt(m_measure->GetEvent(found), OwnMeasure(), m_forward ? 1 : -1);
        return;
    }
    m_position.Clear();
    // No event of this bar lies where the seek must stop, so the iterator backs off to the
    // neighbour opposite to its direction. The next step then enters this bar again from its edge
    // and misses none of its events. An empty bar is kept, as there is nothing in it to miss.
    if (m_measure->GetEventCount() > 0) {
        if (m_order) {
            const int index = m_forward ? m_entry - 1 : m_entry + 1;
            if (index >= 0 && index < m_order->GetCount()) {
                m_entry = index;
                m_bar = EntryBar(index);
                if (m_bar)
                    m_barStart = EntryStart(index);
            } else {
                m_bar = nullptr;
            }
        } else {
            m_bar = m_forward ? m_bar->GetPrevious() : m_bar->GetNext();
            if (m_bar)
                m_barStart = m_bar->GetStartTime();
        }
    }
    m_measure = GetSoundingMeasure(m_bar);
    if (m_measure)
        m_listIndex = m_forward ? m_measure->GetEventCount() : 0;
    else
        m_barStart = 0;
}

// Takes a time in the document, not in the played order, and looks for an entry near that bar.
// Time 2000 in a bar starting at 1920 is offset 80; if the entry found plays this bar from 5760,
// times are reported from 5760 on.
void CMidiTrackIterator::SeekToBar(int kind, int32_t time)
{
    m_beforeStart = true;
    m_jump = false;
    m_bar = nullptr;
    m_measure = nullptr;
    m_entry = -1;
    if (time >= 0 && m_track && m_track->GetPart())
        m_bar = m_track->GetPart()->FindSystemAtTime(time, m_forward);
    if (m_order && m_bar) {
        m_entry = m_order->FindEntryNearSystem(m_bar->GetScoreSystem(), m_forward, !m_forward);
        m_bar = m_entry >= 0 ? EntryBar(m_entry) : nullptr;
    }
    if (!m_bar) {
        m_position.Clear();
        m_barStart = 0;
        return;
    }
    m_barStart = m_order ? EntryStart(m_entry) : m_bar->GetStartTime();
    SeekInBar(kind, time - m_bar->GetStartTime());
}

void CMidiTrackIterator::SeekToBarInDirection(bool forward, int kind, int32_t time)
{
    m_forward = forward;
    SeekToBar(kind, time);
}

// ------------------------------------------------------------------ flat iterator

CMidiFlatIterator::CMidiFlatIterator(bool forward, CMidi* document, bool withPlayOrders, CPlayOrderCache* cache)
    : m_ownsOrders(withPlayOrders && !cache), m_withPlayOrders(withPlayOrders), m_cache(withPlayOrders ? cache : nullptr),
      m_forward(forward)
{
    if (!document)
        return;
    m_orders.assign(static_cast<std::size_t>(document->GetPartCount()), nullptr);
    for (int p = 0; p < document->GetPartCount(); ++p) {
        CMidiPart* part = document->GetPart(p);
        // The tracks of a part share one order, so the track iterators are told not to own it; it
        // belongs to this object or to the cache.
        CMidiPlayOrder* order = withPlayOrders ? OrderOfPart(part) : nullptr;
        for (int t = 0; t < part->GetTrackCount(); ++t)
            m_iterators.push_back(new CMidiTrackIterator(forward, part->GetTrack(t), order, false));
    }
}

CMidiFlatIterator::CMidiFlatIterator(bool forward, CMidiPart* part, CMidiPlayOrder* order, bool ownsOrder)
    : m_ownsOrders(ownsOrder), m_withPlayOrders(order != nullptr), m_forward(forward)
{
    if (!part)
        return;
    // The given order is stored at the part's index, where OrderOfPart finds it when a track of
    // the same part is added.
    m_orders.assign(static_cast<std::size_t>(std::max(part->GetIndex(), 0)) + 1, nullptr);
    m_orders.back() = order;
    for (int t = 0; t < part->GetTrackCount(); ++t)
        m_iterators.push_back(new CMidiTrackIterator(forward, part->GetTrack(t), order, false));
}

CMidiFlatIterator::~CMidiFlatIterator()
{
    for (CMidiTrackIterator* iterator : m_iterators)
        delete iterator;
    if (m_ownsOrders)
        for (CMidiPlayOrder* order : m_orders)
            delete order;
}

CMidiPlayOrder* CMidiFlatIterator::OrderOfPart(CMidiPart* part)
{
    const auto index = static_cast<std::size_t>(std::max(part->GetIndex(), 0));
    if (m_orders.size() <= index)
        m_orders.resize(index + 1, nullptr);
    // Made on first demand. One from the cache stays with the cache, while a built one is released
    // from its smart pointer and kept in m_orders.
    if (!m_orders[index] && m_withPlayOrders)
        m_orders[index] = m_cache ? m_cache->Get(part) : part->BuildPlayOrder().release();
    return m_orders[index];
}

// Needs a non-empty list: going backward the index would wrap round.
std::size_t CMidiFlatIterator::CurrentIndex() const
{
    return m_forward ? 0 : m_iterators.size() - 1;
}

CMidiTrackIterator* CMidiFlatIterator::GetCurrentIterator() const
{
    return m_iterators.empty() ? nullptr : m_iterators[CurrentIndex()];
}

void CMidiFlatIterator::CopyPosition()
{
    if (const CMidiTrackIterator* current = GetCurrentIterator())
        m_position = current->GetPosition();
    else
        m_position.Clear();
}

// The merge order. At equal times within one part the earlier entry or bar comes first, so a bar
// is finished before the next begins, then a marker before events; last, the global track index
// decides.
bool CMidiFlatIterator::Before(const CMidiTrackIterator* a, const CMidiTrackIterator* b) const
{
    const int32_t ta = a->GetTime(m_kind);
    const int32_t tb = b->GetTime(m_kind);
    if (ta != tb)
        return ta < tb;
    const CMidiPart* partA = a->GetTrack()->GetPart();
    if (partA == b->GetTrack()->GetPart() && a->IsValid() && b->IsValid()) {
        if (a->GetPlayOrder()) {
            const int other = b->GetPlayOrder() ? b->GetEntryIndex() : -1;
            if (a->GetEntryIndex() != other)
                return a->GetEntryIndex() < other;
        } else if (a->GetSystem() && b->GetSystem() &&
                   a->GetSystem()->GetBarNumber() != b->GetSystem()->GetBarNumber()) {
            return a->GetSystem()->GetBarNumber() < b->GetSystem()->GetBarNumber();
        }
        const bool markerA = a->GetPosition().IsBarMarker();
        const bool markerB = b->GetPosition().IsBarMarker();
        if (markerA != markerB)
            return markerA;
    }
    return a->GetTrack()->GetGlobalIndex() < b->GetTrack()->GetGlobalIndex();
}

void CMidiFlatIterator::Sort()
{
    std::stable_sort(m_iterators.begin(), m_iterators.end(),
                     [this](const CMidiTrackIterator* a, const CMidiTrackIterator* b) { return Before(a, b); });
}

// Moves the single changed element to its place in a list otherwise in order: when the first of
// 10, 20, 30 becomes 25, the list becomes 20, 25, 30.
void CMidiFlatIterator::ReplaceOne(std::size_t index)
{
    CMidiTrackIterator* element = m_iterators[index];
    std::size_t place = index;
    while (place > 0 && Before(element, m_iterators[place - 1]))
        --place;
    if (place < index) {
        std::rotate(m_iterators.begin() + static_cast<std::ptrdiff_t>(place),
                    m_iterators.begin() + static_cast<std::ptrdiff_t>(index),
                    m_iterators.begin() + static_cast<std::ptrdiff_t>(index) + 1);
        return;
    }
    while (place + 1 < m_iterators.size() && Before(m_iterators[place + 1], element))
        ++place;
    if (place > index)
        std::rotate(m_iterators.begin() + static_cast<std::ptrdiff_t>(index),
                    m_iterators.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                    m_iterators.begin() + static_cast<std::ptrdiff_t>(place) + 1);
}

void CMidiFlatIterator::Seek(int kind, int32_t time)
{
    m_kind = kind;
    for (CMidiTrackIterator* iterator : m_iterators)
        iterator->Seek(kind, time);
    Sort();
    CopyPosition();
}

void CMidiFlatIterator::SeekInDirection(bool forward, int kind, int32_t time)
{
    m_kind = kind;
    for (CMidiTrackIterator* iterator : m_iterators)
        iterator->SeekInDirection(forward, kind, time);
    m_forward = forward;
    Sort();
    CopyPosition();
}

void CMidiFlatIterator::SeekToBar(int kind, int32_t time)
{
    m_kind = kind;
    for (CMidiTrackIterator* iterator : m_iterators)
        iterator->SeekToBar(kind, time);
    Sort();
    CopyPosition();
}

bool CMidiFlatIterator::Next()
{
    if (m_iterators.empty())
        return false;
    // After a seek the iterators stand before the start; they are stepped in turn until the
    // current one has a real place.
    do {
        const std::size_t index = CurrentIndex();
        m_iterators[index]->Next();
        ReplaceOne(index);
    } while (GetCurrentIterator()->IsBeforeStart());
    CopyPosition();
    CMidiTrackIterator* current = GetCurrentIterator();
    // On a marker, the other tracks of the part stand at the same jump. They step past theirs
    // here, so the jump is reported once for the part and not once per track.
    if (!m_position.event) {
        const CMidiPart* part = current->GetTrack()->GetPart();
        for (CMidiTrackIterator* other : m_iterators)
            if (other != current && other->GetTrack()->GetPart() == part)
                other->Next();
        if (m_iterators.size() >= 2) {
            const auto compare = [this](const CMidiTrackIterator* a, const CMidiTrackIterator* b) { return Before(a, b); };
            // The current iterator is left out of the sort, so that it stays the one whose
            // position was copied.
            if (m_forward)
                std::stable_sort(m_iterators.begin() + 1, m_iterators.end(), compare);
            else
                std::stable_sort(m_iterators.begin(), m_iterators.end() - 1, compare);
        }
    }
    return !current->IsAtEnd();
}

CMidiSystem* CMidiFlatIterator::GetSystem() const
{
    const CMidiTrackIterator* current = GetCurrentIterator();
    return current ? current->GetSystem() : nullptr;
}

int32_t CMidiFlatIterator::GetTime(int kind) const
{
    const CMidiTrackIterator* current = GetCurrentIterator();
    if (!current)
        return m_forward ? kIteratorTimeLast : kIteratorTimeFirst;
    return current->GetTime(kind);
}

bool CMidiFlatIterator::IsBeforeStart() const
{
    const CMidiTrackIterator* current = GetCurrentIterator();
    return current && current->IsBeforeStart();
}

bool CMidiFlatIterator::IsAtEnd() const
{
    const CMidiTrackIterator* current = GetCurrentIterator();
    return !current || current->IsAtEnd();
}

// The current iterator keeps its event. The others wait on events still to come in the old
// direction, so each takes one step the new way: with the current at 10 and another at 20 that has
// passed 5, the other goes to 5.
void CMidiFlatIterator::SetDirection(bool forward)
{
    if (forward == m_forward)
        return;
    CMidiTrackIterator* current = GetCurrentIterator();
    for (CMidiTrackIterator* iterator : m_iterators)
        iterator->SetDirection(forward);
    for (CMidiTrackIterator* iterator : m_iterators)
        if (iterator != current)
            iterator->Next();
    m_forward = forward;
    // Reversing moves the current iterator to the end of the list where it is now expected, and
    // the stable sort by time alone keeps it there against others of equal time.
    std::reverse(m_iterators.begin(), m_iterators.end());
    std::stable_sort(m_iterators.begin(), m_iterators.end(), [](const CMidiTrackIterator* a, const CMidiTrackIterator* b) {
        return a->GetDefaultTime() < b->GetDefaultTime();
    });
}

void CMidiFlatIterator::AddTrack(CMidiTrack* track)
{
    if (!track || !track->GetPart())
        return;
    CMidiPlayOrder* order = OrderOfPart(track->GetPart());
    auto* iterator = new CMidiTrackIterator(m_forward, track, order, false);
    m_iterators.push_back(iterator);
    // The new iterator starts just short of the current time and sorts to the current place; Next
    // then steps it to its first event.
    iterator->Seek(m_kind, GetDefaultTime());
    Sort();
    if (!GetCurrentIterator()->IsValid())
        Next();
    CopyPosition();
}

void CMidiFlatIterator::RemoveTrack(CMidiTrack* track)
{
    const auto found = std::find_if(m_iterators.begin(), m_iterators.end(),
                                    [track](const CMidiTrackIterator* iterator) { return iterator->GetTrack() == track; });
    if (found != m_iterators.end()) {
        delete *found;
        m_iterators.erase(found);
        if (!m_iterators.empty() && !GetCurrentIterator()->IsValid())
            Next();
    }
    CopyPosition();
}

void CMidiFlatIterator::SkipEvent(const CMidiTrackEvent* event)
{
    // A null event would match every iterator that stands on a marker or is exhausted.
    if (!event)
        return;
    for (CMidiTrackIterator* iterator : m_iterators)
        if (iterator->GetPosition().event == event)
            iterator->Next();
    Sort();
    if (!m_iterators.empty() && !GetCurrentIterator()->IsValid())
        Next();
    CopyPosition();
}
