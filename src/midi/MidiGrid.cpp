/*
 * Lays a part out as a grid: a track owns its measures in a chain, a bar holds plain pointers to
 * the measures that stand in it, one slot per track index, and a measure owns its events. Events
 * keep their time relative to their bar, so an absolute time is the bar's start plus the event's
 * time, and placing an event means finding the bar first and its measure second. Adding and
 * detaching events keep the track's instrument counts in step, which in turn make and drop
 * automatic program changes. Chain, slot and index must agree, so measures join and leave through
 * the track's insert and remove methods. Edits on a part linked to a score go through the score's
 * staves and systems; others are recorded as MIDI operations.
 */
#include "midi/MidiGrid.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <initializer_list>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "score/records/DrumData.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midi/ScoreSync.h"
#include "platform/Saturate.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

// An end marker whose owner stands in the same measure: it comes and goes with its owner.
bool IsOwnedEndMarker(const CMidiTrackEvent& event)
{
    // The test compares measures because an owner may stand in another measure than its marker.
    // Such a marker is not skipped by the callers: it has to be moved or deleted in its own right.
    const auto* marker = dynamic_cast<const CMidiDurationEndEvent*>(&event);
    return marker && marker->GetOwner() && marker->GetOwner()->GetMeasure() == marker->GetMeasure();
}

// These labels name the edit steps handed to the transaction's Begin.
constexpr int32_t kLabelAddMidiMeasure = 44176;
constexpr int32_t kLabelChangeStaffName = 44133;
constexpr int32_t kLabelCreateStaff = 44112;
// The string ids come in pairs, a format without a name and one with it. FormatLabel picks between
// the two by whether the name is empty.
constexpr uint32_t kStringLabelTrack = 24756;
constexpr uint32_t kStringLabelTrackNamed = 24757;
constexpr uint32_t kStringLabelShort = 24758;
constexpr uint32_t kStringLabelShortNamed = 24759;
constexpr uint32_t kStringLabelPart = 24760;
constexpr uint32_t kStringLabelPartNamed = 24761;
constexpr int32_t kLabelRemoveMidiMeasure = 44177;
constexpr int32_t kLabelAddMidiTrack = 44170;
constexpr int32_t kLabelRemoveMidiTrack = 44171;
constexpr int32_t kLabelAddMidiSystem = 44174;
// Score ticks of a breve: score ticks become MIDI ticks as ticks x TPQ x 8 / this.
constexpr int64_t kScoreBreve = 344064;

// Callers multiply and add in 64 bits and narrow here, so a result of 3,000,000,000 becomes
// 2147483647 instead of wrapping to a negative time.
int32_t ClampTicks(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Null passes through, so that measures, tracks and bars not yet joined to a part can ask for
// their document without a test of their own.
CMidi* MidiOfPart(const CMidiPart* part)
{
    return part ? part->GetDocument() : nullptr;
}

CMidi* MidiOfTrack(const CMidiTrack* track)
{
    return track ? MidiOfPart(track->GetPart()) : nullptr;
}

// Called before a chain changes. A null document is accepted because a track may stand outside a
// part.
void StopPlayback(CMidi* midi)
{
    if (midi)
        midi->StopUnlessRecording();
}

// A negative subtype matches whatever subtype the event has, which is how callers search for
// channel events where the subtype is of no interest.
bool IsKind(const CMidiTrackEvent& event, int status, int subtype)
{
    return event.GetStatus() == status && (subtype < 0 || event.GetSubType() == subtype);
}

} // namespace

// ------------------------------------------------------------ measure

CMidiMeasure::CMidiMeasure(int32_t id, CMidiTrack* track, CMidiSystem* system)
    : CMidiRangeSelectionObject(id), m_track(track), m_system(system)
{
}

CMidiMeasure::~CMidiMeasure()
{
    // The events go one by one through RemoveEvent rather than with the vector, so that the
    // track's instrument counts are taken down. After ClearMeasureChain the track pointer is
    // already null and nothing is counted twice.
    RemoveAllEvents();
    // Groups outlive the measure (their score symbols own them): they let go of it.
    RemoveAllGroups();
    // The part's regeneration queue holds plain measure pointers; one left behind would dangle. A
    // measure already taken out of its track was unqueued there.
    if (m_track && m_track->GetPart())
        m_track->GetPart()->UnqueueMeasure(this);
}

// Null both without a score partner and when the partner is something other than a measure.
CMeasure* CMidiMeasure::GetScoreMeasure() const
{
    return dynamic_cast<CMeasure*>(GetScorePartner());
}

// At chain index 0, and at -1 for a measure outside a chain, the index asked for is negative and
// GetMeasure answers null.
CMidiMeasure* CMidiMeasure::GetPreviousMeasure() const
{
    return m_track ? m_track->GetMeasure(m_chainIndex - 1) : nullptr;
}

// The index test is needed here though not for the previous measure: from -1, the next index would
// be 0 and a measure outside the chain would get the track's first one as its neighbour.
CMidiMeasure* CMidiMeasure::GetNextMeasure() const
{
    return m_track && m_chainIndex >= 0 ? m_track->GetMeasure(m_chainIndex + 1) : nullptr;
}

CMidiTrackEvent* CMidiMeasure::GetEvent(int index) const
{
    if (index < 0 || index >= GetEventCount())
        return nullptr;
    return m_events[static_cast<std::size_t>(index)].get();
}

// A plain walk by identity. A binary search would rely on the event's order, and callers such as
// PlaceEvent change an event's time before they have it sorted again.
CMidiMeasure::EventList::iterator CMidiMeasure::Find(const CMidiTrackEvent* event)
{
    return std::find_if(m_events.begin(), m_events.end(), [event](const auto& held) { return held.get() == event; });
}

CMidiMeasure::EventList::const_iterator CMidiMeasure::Find(const CMidiTrackEvent* event) const
{
    return std::find_if(m_events.begin(), m_events.end(), [event](const auto& held) { return held.get() == event; });
}

// Passes one event's use of its instrument on to the track. Events that are not channel events, or
// have no instrument yet, count for nothing. The automatic flag lets the track make or drop the
// program change that goes with a first or last use.
void CMidiMeasure::CountEvent(CMidiTrackEvent& event, bool add, bool automatic)
{
    auto* channelEvent = dynamic_cast<CMidiEvent*>(&event);
    if (!m_track || !channelEvent || !channelEvent->GetInstrument())
        return;
    const bool note = event.GetStatus() == kMidiNote;
    if (add)
        m_track->CountInstrument(channelEvent->GetInstrument(), note, automatic);
    else
        m_track->UncountInstrument(channelEvent->GetInstrument(), note, automatic);
}

// Takes ownership and files the event in playing order. The returned pointer stays good when the
// list grows or is sorted, since the list holds owning pointers and not the events themselves.
CMidiTrackEvent* CMidiMeasure::AddEvent(std::unique_ptr<CMidiTrackEvent> event)
{
    if (!event)
        return nullptr;
    CMidiTrackEvent* added = event.get();
    added->SetMeasure(this);
    // A bar holds a few events: one allocation for the first ones.
    if (m_events.capacity() == 0)
        m_events.reserve(4);
    // The rising number, together with the upper bound, puts a newcomer behind events that are
    // otherwise equal, so events added one after another at the same time keep that order.
    added->SetOrderSequence(++m_nextSequence);
    const auto place = std::upper_bound(
        m_events.begin(), m_events.end(), added,
        [](const CMidiTrackEvent* x, const auto& y) { return MidiEventOrderLess(x, y.get()); });
    m_events.insert(place, std::move(event));
    // Counting waits until the insertion is finished: a first use may add an automatic program
    // change to the track's first measure, which can be this very list, and would invalidate a
    // position found before.
    CountEvent(*added, true, true);
    added->OnAttached();
    return added;
}

// Hands the event over to the caller, who either adds it elsewhere or destroys it by letting the
// pointer go. Null means that the event does not stand in this measure.
std::unique_ptr<CMidiTrackEvent> CMidiMeasure::DetachEvent(CMidiTrackEvent* event)
{
    const auto it = Find(event);
    if (it == m_events.end())
        return nullptr;
    // The playback sequence must let go of the event before it leaves, as the caller may destroy
    // it right away.
    if (CMidi* midi = MidiOfTrack(m_track))
        if (CMidiPlaybackSequence* sequence = midi->PeekPlaybackSequence())
            sequence->ForgetEvent(event);
    auto detached = std::move(*it);
    m_events.erase(it);
    CountEvent(*detached, false);
    detached->SetMeasure(nullptr);
    // The track is passed along because the event, its measure now null, can no longer reach it by
    // itself.
    detached->OnDetached(m_track);
    return detached;
}

// Detaches the event and then destroys it, or leaves it to the caller. Removing an instrument's
// last note may remove an automatic program change too, so callers must not hold iterators into
// the list over this call.
bool CMidiMeasure::RemoveEvent(CMidiTrackEvent* event, bool destroy)
{
    auto detached = DetachEvent(event);
    if (!detached)
        return false;
    // Counted down again with the automatic program change in view: it goes with the
    // instrument's last other use.
    if (auto* channelEvent = dynamic_cast<CMidiEvent*>(detached.get()))
        if (m_track && channelEvent->GetInstrument())
            m_track->DropUnusedAutomaticProgramChange(channelEvent->GetInstrument());
    // Ownership passes to the caller's plain pointer; without the release the event would be
    // destroyed on return.
    if (!destroy)
        (void)detached.release();
    return true;
}

// Moves an event to its right place after its time or rank has changed. With an event given as the
// second argument, the search begins behind that one, so that the moved event cannot end up in
// front of it.
void CMidiMeasure::ResortEvent(CMidiTrackEvent* event, const CMidiTrackEvent* after)
{
    auto it = Find(event);
    if (it == m_events.end())
        return;
    std::unique_ptr<CMidiTrackEvent> held = std::move(*it);
    m_events.erase(it);
    // Among events of its rank and time the re-sorted event goes first.
    held->SetOrderSequence(--m_firstSequence);
    auto from = m_events.begin();
    if (after) {
        const auto afterIt = Find(after);
        // The event to stay behind is not in the list, so there is no place to search from, and
        // the moved one goes to the end.
        if (afterIt == m_events.end()) {
            m_events.push_back(std::move(held));
            return;
        }
        from = std::next(afterIt);
    }
    // The lower bound matches the falling sequence number: both put the event in front of its
    // equals, where AddEvent puts it behind them.
    const auto place = std::lower_bound(
        from, m_events.end(), held.get(),
        [](const auto& x, const CMidiTrackEvent* y) { return MidiEventOrderLess(x.get(), y); });
    CMidiTrackEvent* moved = held.get();
    m_events.insert(place, std::move(held));
    // The end marker stays behind its owner.
    if (auto* timed = dynamic_cast<CMidiDurationEvent*>(moved))
        if (CMidiDurationEndEvent* marker = timed->GetEndMarker(); marker && marker->GetMeasure() == this)
            ResortEvent(marker, moved);
}

// Finds the lowest and highest key, both -1 when the measure has no notes. The first note counts
// even with no length, later ones only with one: keys 60 (length 0), 64 (length 240) and 50
// (length 0) give 60 to 64.
void CMidiMeasure::RecomputeNoteRange()
{
    m_lowestKey = -1;
    m_highestKey = -1;
    bool first = true;
    for (const auto& event : m_events) {
        const auto* note = dynamic_cast<const CMidiNote*>(event.get());
        if (!note || note->GetStatus() != kMidiNote)
            continue;
        // A note of no length is stepped over; it does not end the walk.
        if (!first && note->GetDuration() <= 0)
            continue;
        if (first) {
            m_lowestKey = m_highestKey = note->GetKey();
            first = false;
            continue;
        }
        m_lowestKey = std::min(m_lowestKey, note->GetKey());
        m_highestKey = std::max(m_highestKey, note->GetKey());
    }
}

// Adds to the caller's totals without clearing them, so one sum can run over several measures. A
// mean is the sum divided by the count, and the count stays 0 when there were no notes.
void CMidiMeasure::AccumulateKeys(int64_t& sum, int& count, bool keys[256]) const
{
    for (const auto& event : m_events) {
        const auto* note = dynamic_cast<const CMidiNote*>(event.get());
        if (!note || note->GetStatus() != kMidiNote)
            continue;
        sum += note->GetKey();
        // The mask keeps the index inside the caller's 256 entries whatever the key is.
        keys[note->GetKey() & 0xFF] = true;
        ++count;
    }
}

// Computed afresh on each call. Voices outside 0 to 3 leave no trace, as the table has four
// entries.
void CMidiMeasure::ComputeVoiceUse()
{
    std::fill(std::begin(m_voiceUse), std::end(m_voiceUse), false);
    for (const auto& event : m_events) {
        const auto* note = dynamic_cast<const CMidiNote*>(event.get());
        if (!note || note->GetStatus() != kMidiNote)
            continue;
        const int voice = note->GetVoice();
        if (voice >= 0 && voice < 4)
            m_voiceUse[voice] = true;
    }
}

// Shifts the measure's own notes as an edit. Notes made by a group and continuations of ties are
// left out, and with the last argument set, so are notes that are not marked.
void CMidiMeasure::TransposeAsEdit(CEditTransaction* transaction, int semitones, bool onlyMarked)
{
    // Edits of linked notes may change the list: collect first.
    std::vector<CMidiNote*> notes;
    for (const auto& event : m_events) {
        auto* note = dynamic_cast<CMidiNote*>(event.get());
        if (note && note->GetStatus() == kMidiNote && !note->GetGeneratingGroup() && !note->GetTiePrevious()
            && (!onlyMarked || note->IsMarked()))
            notes.push_back(note);
    }
    // The bound keeps the sum with the key from overflowing and loses nothing, because 128 steps
    // already carry a data byte past either end. Key 60 moved by 2000 is handed on as 188 and
    // limited there.
    const int shift = std::clamp(semitones, -128, 128);
    for (CMidiNote* note : notes)
        note->SetKeyAsEdit(transaction, ClampMidiDataByte(note->GetKey() + shift));
}

// Replaces the measure's contents with the notes of a drum pattern, all given the percussion
// instrument. RefillDrumTrack calls this for one measure after another, so it must give the same
// kind of result on a measure that was filled before.
void CMidiMeasure::FillFromDrumPattern(CDrumData* pattern)
{
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    CMidi* midi = part ? part->GetDocument() : nullptr;
    CMidiInstrumentList* list = midi ? midi->GetInstrumentList() : nullptr;
    if (!m_system || !list)
        return;
    CMidiInstrument* percussion = list->GetPercussionInstrument();
    // The first measure keeps the track's pan and volume.
    std::vector<std::unique_ptr<CMidiTrackEvent>> kept;
    if (m_chainIndex == 0) {
        for (const int controller : {kControllerPan, kControllerVolume}) {
            CMidiTrackEvent* found = FindFirstEventFromOfKind(0, kMidiController, controller);
            // Pan and volume are taken out before the measure is emptied, so a value already set
            // survives the refill. A missing one is made from the percussion instrument.
            if (found) {
                kept.push_back(DetachEvent(found));
                continue;
            }
            const int value = controller == kControllerPan ? percussion->GetPan() : percussion->GetMainVolume();
            // The shift puts the 7-bit value in the upper half of a 14-bit controller value: a
            // volume of 100 is stored as 12800.
            auto made = std::make_unique<CMidiControlEvent>(midi->NewObjectId(), controller, (value & 0x7F) << 7);
            made->SetInstrument(percussion);
            kept.push_back(std::move(made));
        }
    }
    RemoveAllEvents();
    if (!pattern)
        return;
    for (auto& event : kept)
        AddEvent(std::move(event));
    const int32_t single = m_system->GetLength();
    const int beats = m_system->GetNumerator();
    // The pattern is asked by played bar and not by bar number, because a bar with several passes
    // stands for several played bars.
    const int32_t played = part->GetPlayedBarIndex(m_system);
    int32_t offset = 0;
    // The notes are written out for each pass of the bar. With a length of 1920 and three passes,
    // the copies begin at 0, 1920 and 3840 in the same measure, and the pattern is told played
    // bars n, n + 1 and n + 2.
    for (int pass = 0; pass < m_system->GetPasses(); ++pass, offset += single) {
        pattern->BeginMeasure(played + pass);
        while (const std::optional<DrumPatternEntry> entry = pattern->NextEntry()) {
            const int32_t start = GetDrumEntryPosition(*entry, single, beats);
            // An entry at or past the end of the pass ends that pass; the pattern is begun anew
            // for the next.
            if (start >= single)
                break;
            // A note is cut at the end of its pass so that it does not sound into the next: a
            // start of 1800 and a duration of 240 in a pass of 1920 give 120.
            const int32_t length = std::min(GetDrumEntryDuration(*entry, single, beats), single - start);
            if (length < 1)
                continue;
            auto note = std::make_unique<CMidiNote>(midi->NewObjectId(), entry->key, entry->velocity,
                                                    offset + start, length);
            note->SetTimeAndData(offset + start, offset + start);
            note->SetDurations(length, length);
            static_cast<CMidiNote*>(AddEvent(std::move(note)))->SetInstrument(percussion);
        }
    }
}

// Deals the events of one measure out to the tracks of the same bar, channel events by their
// instrument's channel. Tempo, time signature and key signature go to the first track, the end of
// track stays, and the rest goes to the default track. An event with no target, or whose target
// has no measure in this bar, stays where it is.
void CMidiMeasure::MoveEventsToChannelTracks(const std::vector<CMidiTrack*>& tracksByChannel,
                                             CMidiTrack* defaultTrack)
{
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    if (!m_system || !part)
        return;
    CMidiTrack* firstTrack = part->GetTrack(0);
    const auto forChannel = [&](int channel) -> CMidiTrack* {
        // A channel outside the table falls back to the default track, while a null entry inside
        // the table means that events of that channel stay here.
        if (channel < 0 || channel >= static_cast<int>(tracksByChannel.size()))
            return defaultTrack;
        return tracksByChannel[static_cast<std::size_t>(channel)];
    };
    // The pointers are gathered first because detaching alters the list. Note-off events are not
    // gathered: they go with the notes that own them.
    std::vector<CMidiTrackEvent*> events;
    for (const auto& event : m_events)
        if (event->GetStatus() != kMidiNoteOff)
            events.push_back(event.get());
    const CMidiMetaKeySignature* key = nullptr;
    for (CMidiTrackEvent* event : events) {
        CMidiTrack* target = defaultTrack;
        if (auto* channelEvent = dynamic_cast<CMidiEvent*>(event)) {
            if (channelEvent->GetInstrument()) {
                target = forChannel(channelEvent->GetInstrument()->GetChannel());
                if (!target)
                    continue;
            }
        } else if (event->GetStatus() == kMidiMeta) {
            switch (event->GetSubType()) {
            case kMetaEndOfTrack: continue;
            case kMetaTempo:
            case kMetaTimeSignature: target = firstTrack; break;
            case kMetaKeySignature:
                target = firstTrack;
                // Overwritten by each key signature met, so the last one in the bar is the one
                // given to the other tracks.
                key = static_cast<const CMidiMetaKeySignature*>(event);
                break;
            default: break;
            }
        }
        if (!target || target == m_track)
            continue;
        CMidiMeasure* destination = m_system->GetMeasureOfTrack(target);
        if (!destination || destination == this)
            continue;
        destination->AddEvent(DetachEvent(event));
    }
    if (!key)
        return;
    // The event itself went to the first track; the others get the key through the bar, which adds
    // an event only where that key is not already in force.
    for (int i = 1; i < part->GetTrackCount(); ++i)
        if (part->GetTrack(i) != firstTrack)
            m_system->SetKeySignature(i, key->GetKey(), key->IsMinor());
}

// Puts the list back in playing order after times were changed in place. Events that compare equal
// keep their order.
void CMidiMeasure::SortEvents()
{
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const auto& x, const auto& y) { return MidiEventOrderLess(x.get(), y.get()); });
}

// Until SortEvents has run again, AddEvent and ResortEvent must not be used on the list: they
// search by playing order and would find a wrong place in this one.
void CMidiMeasure::SortEventsByEnteredTime()
{
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const auto& x, const auto& y) { return MidiEventOrderByEnteredTime(x.get(), y.get()); });
}

// Takes the front event until the list is empty instead of iterating, since removing one event can
// take others with it, such as an automatic program change.
void CMidiMeasure::RemoveAllEvents()
{
    RemoveAllGroups();
    while (!m_events.empty())
        RemoveEvent(m_events.front().get(), true);
}

// Empties the measure and hands the events over in list order, for adding to another measure.
std::vector<std::unique_ptr<CMidiTrackEvent>> CMidiMeasure::TakeAllEvents()
{
    std::vector<std::unique_ptr<CMidiTrackEvent>> taken;
    // End markers go with their owners, which make new ones where they land.
    std::vector<CMidiTrackEvent*> owners;
    for (const auto& event : m_events)
        if (!IsOwnedEndMarker(*event))
            owners.push_back(event.get());
    for (CMidiTrackEvent* event : owners)
        taken.push_back(DetachEvent(event));
    // Whatever still stands once the owners have gone is taken too, so that the list is empty on
    // return.
    while (!m_events.empty())
        taken.push_back(DetachEvent(m_events.front().get()));
    return taken;
}

// Null asks for the first event. The last event and one that is not in this measure both give
// null, so a caller cannot tell these two apart.
CMidiTrackEvent* CMidiMeasure::GetNextEvent(const CMidiTrackEvent* event) const
{
    if (!event)
        return GetEvent(0);
    const auto it = Find(event);
    return it == m_events.end() || std::next(it) == m_events.end() ? nullptr : std::next(it)->get();
}

// The mirror of GetNextEvent: null asks for the last event, and the first event or a foreign one
// gives null.
CMidiTrackEvent* CMidiMeasure::GetPreviousEvent(const CMidiTrackEvent* event) const
{
    if (!event)
        return GetEvent(GetEventCount() - 1);
    const auto it = Find(event);
    return it == m_events.end() || it == m_events.begin() ? nullptr : std::prev(it)->get();
}

// The starting event itself is not considered. With null the search takes in the whole measure;
// with an event of another measure it finds nothing.
CMidiTrackEvent* CMidiMeasure::FindNextEventOfKind(const CMidiTrackEvent* after, int status, int subtype) const
{
    auto it = m_events.begin();
    if (after) {
        it = Find(after);
        if (it == m_events.end())
            return nullptr;
        ++it;
    }
    for (; it != m_events.end(); ++it)
        if (IsKind(**it, status, subtype))
            return it->get();
    return nullptr;
}

// The end of the search stands at the given event, which is therefore excluded, and the walk goes
// backwards from there. Null searches from the last event.
CMidiTrackEvent* CMidiMeasure::FindPreviousEventOfKind(const CMidiTrackEvent* before, int status, int subtype) const
{
    auto end = m_events.end();
    if (before) {
        end = Find(before);
        if (end == m_events.end())
            return nullptr;
    }
    for (auto it = end; it != m_events.begin();) {
        --it;
        if (IsKind(**it, status, subtype))
            return it->get();
    }
    return nullptr;
}

// Finds the first event at or after the time, not just at it. With events at 0, 240 and 480, a
// time of 250 gives the one at 480.
CMidiTrackEvent* CMidiMeasure::FindFirstEventAt(int32_t time, bool useEntered) const
{
    for (const auto& event : m_events)
        if ((useEntered ? event->GetEnteredTime() : event->GetTime()) >= time)
            return event.get();
    return nullptr;
}

// Events exactly at the time do not count: with 0, 240 and 480, a time of 480 gives the one at
// 240. The walk stops at the first event that is too late, so when asking by entered time the list
// should be in entered order.
CMidiTrackEvent* CMidiMeasure::FindLastEventBefore(int32_t time, bool useEntered) const
{
    CMidiTrackEvent* last = nullptr;
    for (const auto& event : m_events) {
        if ((useEntered ? event->GetEnteredTime() : event->GetTime()) >= time)
            break;
        last = event.get();
    }
    return last;
}

// The time is relative to the bar and included in the search, so 0 searches the bar from its
// beginning.
CMidiTrackEvent* CMidiMeasure::FindFirstEventFromOfKind(int32_t time, int status, int subtype) const
{
    for (const auto& event : m_events)
        if (event->GetTime() >= time && IsKind(*event, status, subtype))
            return event.get();
    return nullptr;
}

// The time is excluded. The walk relies on playing order to stop early and keeps the latest match
// seen so far.
CMidiTrackEvent* CMidiMeasure::FindLastEventBeforeOfKind(int32_t time, int status, int subtype) const
{
    CMidiTrackEvent* last = nullptr;
    for (const auto& event : m_events) {
        if (event->GetTime() >= time)
            break;
        if (IsKind(*event, status, subtype))
            last = event.get();
    }
    return last;
}

CMidiTrackEvent* CMidiMeasure::FindEventById(int32_t id) const
{
    for (const auto& event : m_events)
        if (event->GetId() == id)
            return event.get();
    return nullptr;
}

// True for a mark on the measure itself as well as for one on an event inside it.
bool CMidiMeasure::HasMarked() const
{
    return IsMarked() || std::any_of(m_events.begin(), m_events.end(), [](const auto& e) { return e->IsMarked(); });
}

void CMidiMeasure::SelectMarked()
{
    for (const auto& event : m_events) {
        if (event->IsMarked())
            event->Select();
        else
            event->Deselect();
    }
}

bool CMidiMeasure::HasStoredMark() const
{
    return std::any_of(m_events.begin(), m_events.end(), [](const auto& e) { return e->GetStoredMark(); });
}

// Used when a measure joins a track with its events already in it. Counts belong to the track, so
// this may run just once per joining; UncountInstrumentUses is its counterpart on leaving.
void CMidiMeasure::RecountInstrumentUses()
{
    for (const auto& event : m_events)
        CountEvent(*event, true);
}

void CMidiMeasure::UncountInstrumentUses()
{
    for (const auto& event : m_events)
        CountEvent(*event, false);
}

// Membership is kept on both sides, in the group and here. A call for a group that does not hold
// this measure yet is passed to the group; the entry here is made by a call that finds the group
// already holding it. A second entry is refused with false.
bool CMidiMeasure::AddGroup(CMidiNoteGroup* group)
{
    if (!group)
        return false;
    if (!group->HasMeasure(this))
        return group->AddMeasure(this);
    if (std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end())
        return false;
    m_groups.push_back(group);
    std::stable_sort(m_groups.begin(), m_groups.end(), MidiNoteGroupOrderLess);
    return true;
}

// Goes the same way round as AddGroup: as long as the group holds the measure, the group is told
// first, and the entry here is erased once it no longer does. An unknown or null group erases
// nothing and still gives true.
bool CMidiMeasure::RemoveGroup(CMidiNoteGroup* group)
{
    if (group && group->HasMeasure(this))
        return group->RemoveMeasure(this);
    m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), group), m_groups.end());
    return true;
}

// The loop ends because each round takes the front group off the list, directly or by way of the
// group; a RemoveGroup that left it there would never finish.
void CMidiMeasure::RemoveAllGroups()
{
    while (!m_groups.empty())
        RemoveGroup(m_groups.front());
}

// Queues the measure for regeneration and, when asked to propagate, also marks the track's styles
// and the measure's groups as changed. Outside a part nothing happens, as there is no queue.
void CMidiMeasure::UpdateNoteGroups(bool propagate)
{
    CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    if (!part)
        return;
    part->QueueForRegeneration(this);
    if (!propagate)
        return;
    if (m_track)
        m_track->GetStyles().MarkDirty(this);
    // A copy is walked because marking a group may change this measure's own list of groups.
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(m_groups))
        group->MarkDirty(this);
}

// Brings the measure's own events back to what the score says and then builds the groups' results
// on them again. Events made by groups are passed over, since they come from the groups and not
// from the score.
void CMidiMeasure::ResetEvents(bool apply)
{
    std::vector<CMidiTrackEvent*> events;
    events.reserve(m_events.size());
    for (const auto& event : m_events)
        if (!event->GetGeneratingGroup() && event->GetStatus() != kMidiNoteOff)
            events.push_back(event.get());
    if (IsScoreSyncEnabled())
        for (CMidiTrackEvent* event : events)
            if (event->GetMeasure() == this && event->GetScorePartner())
                RestoreEventFromScore(event);
    // Both branches leave the list in playing order, as ApplyGroups sorts at its end when the
    // measure is in a track.
    if (apply)
        ApplyGroups();
    else
        SortEvents();
}

// Runs the track's styles and the measure's groups in a fixed order: styles due before the groups,
// the groups by rank, then styles due after them. Overlapping notes and doubled tempos are cleared
// up afterwards, when the final times are known.
void CMidiMeasure::ApplyGroups()
{
    if (!m_track)
        return;
    CMidiStylesGroup& styles = m_track->GetStyles();
    styles.ApplyBeforeGroups(this);
    std::stable_sort(m_groups.begin(), m_groups.end(), MidiNoteGroupOrderLess);
    // Applying a group may change the list of groups, so the loop runs over a copy.
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(m_groups))
        group->Apply(this);
    styles.ApplyAfterGroups(this);
    // A measure without groups skips this clean-up, and overlaps among its plain notes stay as
    // they were entered.
    if (!m_groups.empty()) {
        ResolveNoteOverlaps();
        RemoveSupersededTempos();
    }
    SortEvents();
}

// Settles notes of the same voice and key that sound at once. A note made by a group gives way to
// a plain one, and a plain note with groups gives way to one without. Of two plain notes without
// groups neither is touched.
void CMidiMeasure::ResolveNoteOverlaps()
{
    // The last note seen per staff voice (0 to 3) and key; notes of other voices are passed over.
    std::array<CMidiNote*, 4 * 128> last{};
    std::vector<CMidiNote*> notes;
    for (const auto& event : m_events)
        if (event->GetStatus() == kMidiNote)
            if (auto* note = dynamic_cast<CMidiNote*>(event.get()))
                if (!note->GetTiePrevious() || note->GetTiePrevious()->GetMeasure() != this)
                    notes.push_back(note);
    // The expansion chain is joined around the note before it is removed, so that its neighbours
    // do not go on pointing at a destroyed note.
    const auto removeGenerated = [this](CMidiNote* note) {
        CMidiNote* before = note->GetExpansionPrevious();
        CMidiNote* after = note->GetExpansionNext();
        note->SetExpansionPrevious(nullptr);
        note->SetExpansionNext(nullptr);
        if (before && after)
            before->SetExpansionNext(after);
        RemoveEvent(note, true);
    };
    for (CMidiNote* n : notes) {
        int voice = -1;
        CMidiInstrument* instrument = n->GetInstrument();
        // The voice comes from the instrument's link to the staff. An instrument without such a
        // link, or with a voice outside 0 to 3, has no slot in the table.
        if (!instrument || !instrument->GetStaffLink(&voice) || voice < 0 || voice > 3)
            continue;
        // One slot per voice and key: voice 2 with key 60 uses entry 316.
        CMidiNote*& slot = last[static_cast<std::size_t>(voice * 128 + n->GetKey())];
        CMidiNote* p = slot;
        // Ends are reckoned in 64 bits, as a start and a duration near the top of the range would
        // overflow 32.
        const int64_t pEnd = p ? int64_t{p->GetTime()} + p->GetDuration() : 0;
        const int64_t nEnd = int64_t{n->GetTime()} + n->GetDuration();
        // A note that begins exactly where the last one ends does not overlap it and simply
        // becomes the last one.
        if (!p || n->GetTime() >= pEnd) {
            slot = n;
            continue;
        }
        const bool nContinuation = n->GetTiePrevious() != nullptr;
        if (n->GetGeneratingGroup()) {
            // A generated note keeps the part that outlasts the earlier note. With the earlier at
            // 0 to 480 and this one at 240 to 720, it is moved to 480 with length 240; had it
            // ended at 480 or before, it would be removed. A tie continuation cannot begin later,
            // so it counts as having nothing left.
            const int64_t length = nContinuation ? 0 : nEnd - pEnd;
            if (length <= 0) {
                removeGenerated(n);
                slot = nullptr;
                continue;
            }
            n->SetTime(static_cast<int32_t>(pEnd));
            n->SetDuration(static_cast<int32_t>(length));
        } else if (!p->GetGeneratingGroup() && (p->GetGroups().empty() || p->GetTieNext())) {
            // Neither note is generated and the earlier one is to stay whole. The later one is
            // trimmed only if it belongs to a group, is no continuation and outlasts the earlier;
            // otherwise both remain as they are.
            if (!n->GetGroups().empty() && !nContinuation && nEnd > pEnd) {
                n->SetTime(static_cast<int32_t>(pEnd));
                n->SetDuration(static_cast<int32_t>(nEnd - pEnd));
            }
        } else {
            // Here the earlier note gives way and ends where the later one begins: at 0 to 480
            // against a start of 240, it keeps 240. If both start together, or the earlier is
            // generated and tied onward, cutting will not do, and a generated one is removed.
            const int64_t length = int64_t{n->GetTime()} - p->GetTime();
            if (length <= 0 || (p->GetGeneratingGroup() && p->GetTieNext())) {
                if (p->GetGeneratingGroup())
                    removeGenerated(p);
            } else {
                p->SetDuration(static_cast<int32_t>(length));
            }
        }
        // The slot moves on to the later note in these cases too; the earlier one may have been
        // destroyed just above and must not stay there.
        slot = n;
    }
}

// Of several tempos at the same time the last in the list takes effect, so a generated one with
// another tempo behind it at that time is dropped. Tempos not made by a group stay, even when
// superseded.
void CMidiMeasure::RemoveSupersededTempos()
{
    // Removal is put off until the walk is done, because it would shift the indices in use.
    std::vector<CMidiTrackEvent*> doomed;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        CMidiTrackEvent* event = m_events[i].get();
        if (!event->GetGeneratingGroup() || !dynamic_cast<CMidiTempo*>(event))
            continue;
        for (std::size_t j = i + 1; j < m_events.size() && m_events[j]->GetTime() == event->GetTime(); ++j)
            if (dynamic_cast<CMidiTempo*>(m_events[j].get())) {
                doomed.push_back(event);
                break;
            }
    }
    for (CMidiTrackEvent* event : doomed)
        RemoveEvent(event, true);
}

// Counts the repeated passes of the bar, and is 0 for a measure that stands in no bar.
int32_t CMidiMeasure::GetBarLength() const
{
    return m_system ? m_system->GetPlayedLength() : 0;
}

int32_t CMidiMeasure::GetTicksPerBeat() const
{
    return m_system ? m_system->GetTicksPerBeat() : 0;
}

// Without a bar, the values of a newly made one are given, so the caller gets a usable metre in
// either case.
void CMidiMeasure::GetTimeSignature(int& numerator, int& denominator, int& clocks, int& thirtySeconds) const
{
    const CMidiSystem defaults(0);
    const CMidiSystem& bar = m_system ? *m_system : defaults;
    numerator = bar.GetNumerator();
    denominator = bar.GetDenominator();
    clocks = bar.GetClocks();
    thirtySeconds = bar.GetThirtySeconds();
}

// A breve is eight quarters, so a quarter is 344064 / 8 = 43008 score ticks; at 480 ticks per
// quarter, 43008 x 480 x 8 / 344064 gives 480. The division rounds down. Without a document, 120
// ticks per quarter are assumed.
int32_t CMidiMeasure::ScoreDurationToTicks(int32_t duration) const
{
    const CMidi* midi = MidiOfTrack(m_track);
    const uint64_t tpq = midi ? static_cast<uint64_t>(midi->GetTicksPerQuarter()) : 120u;
    return ClampTicks(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(duration)) * tpq * 8u
                                           / static_cast<uint64_t>(kScoreBreve)));
}

// Looks at this bar alone; a key carried over from an earlier bar is not found here. The fallback
// serves tracks without a key of their own, whose key stands in the first track.
CMidiMetaKeySignature* CMidiMeasure::GetKeySignatureEvent(bool fallbackToFirstTrack) const
{
    if (!m_track || !m_track->GetPart() || !m_system)
        return nullptr;
    CMidiMetaKeySignature* own = m_system->GetOwnKeySignature(m_track->GetIndex());
    if (!own && fallbackToFirstTrack)
        own = m_system->GetOwnKeySignature(0);
    return own;
}

void CMidiMeasure::SetBarKeySignature(int key, bool minor)
{
    if (m_track && m_track->GetPart() && m_system)
        m_system->SetKeySignature(m_track->GetIndex(), key, minor);
}

void CMidiMeasure::RemoveBarKeySignature()
{
    if (m_track && m_track->GetPart() && m_system)
        m_system->RemoveKeySignature(m_track->GetIndex());
}

void CMidiMeasure::FlushPartRegenerationQueue(bool apply)
{
    if (m_track && m_track->GetPart())
        m_track->GetPart()->FlushRegenerationQueue(apply);
}

// Bar and track must belong to the same part, since the slot is chosen by the track's index. The
// result is read back from the bar, so it is null when the operation did not put a measure there.
CMidiMeasure* CMidiMeasure::InsertMeasureAsEdit(CEditTransaction* transaction, CMidiTrack* track, CMidiSystem* bar)
{
    if (!transaction || !track || !bar || !track->GetPart() || bar->GetPart() != track->GetPart())
        return nullptr;
    transaction->Begin(kLabelAddMidiMeasure);
    transaction->Record(std::make_unique<COpMidiMeasureIns>(*track, *bar, transaction->NewObjectId()));
    transaction->End();
    return bar->GetMeasureOfTrack(track);
}

void CMidiMeasure::DeleteAllEventsAsEdit(CEditTransaction* transaction)
{
    // The bar makes its time signature again and the track keeps its end; the
    // others go last first, so that undo brings them back in their order.
    std::vector<CMidiTrackEvent*> events;
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        const CMidiTrackEvent& event = **it;
        if (IsOwnedEndMarker(event) || dynamic_cast<const CMidiTimeSignature*>(&event)
            || dynamic_cast<const CMidiMetaEOT*>(&event))
            continue;
        events.push_back(it->get());
    }
    // Recorded from a separate list, because a deletion changes the measure's own.
    for (CMidiTrackEvent* event : events)
        event->RecordDeletion(transaction);
}

// The events are deleted before the measure, inside one edit step, so that one undo brings back
// the measure first and then its events. The result tells whether the measure itself was removed.
bool CMidiMeasure::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction || !m_track)
        return false;
    transaction->Begin(kLabelRemoveMidiMeasure);
    DeleteAllEventsAsEdit(transaction);
    const bool done = transaction->Record(std::make_unique<COpMidiMeasureDel>(*this));
    transaction->End();
    return done;
}

void CMidiMeasure::GetChildren(std::vector<CMidiObject*>& children) const
{
    for (const auto& event : m_events)
        children.push_back(event.get());
}

int32_t CMidiMeasure::GetRangeEnd() const
{
    return GetBarLength();
}

// Marks the events between two times of the bar, both included; a negative limit is open. Events
// that are not channel events are marked whatever the mask says. Mask 5, for example, takes
// channels 0 and 2.
void CMidiMeasure::MarkRangeInChildren(uint32_t voiceMask)
{
    const int32_t from = GetMarkedFrom();
    const int32_t to = GetMarkedTo();
    for (const auto& event : m_events) {
        if (from >= 0 && event->GetTime() < from)
            continue;
        if (to >= 0 && event->GetTime() > to)
            break;
        const auto* channelEvent = dynamic_cast<const CMidiEvent*>(event.get());
        const int voice = channelEvent ? channelEvent->GetChannel() : -1;
        // The range test also keeps the shift inside the 32 bits of the mask; a channel event
        // outside it is not marked.
        if (!channelEvent || (voice >= 0 && voice < 32 && (voiceMask >> voice) & 1u))
            event->Mark();
    }
}

// ------------------------------------------------------------ track

CMidiTrack::CMidiTrack(int32_t id, CMidiPart* part) : CMidiRangeSelectionObject(id), m_part(part) {}

// The measures go first, which brings the end of track back into the track's own hold. Its link to
// the track is cut before it is destroyed, so that it does not refer to a track half gone.
CMidiTrack::~CMidiTrack()
{
    ClearMeasureChain(true);
    if (m_endOfTrack)
        m_endOfTrack->SetOwnerTrack(nullptr);
    m_freeEndOfTrack.reset();
}

CStaff* CMidiTrack::GetStaff() const
{
    return dynamic_cast<CStaff*>(GetScorePartner());
}

// Counts across the whole document: the number of the part's first track plus the index in the
// part.
int CMidiTrack::GetGlobalIndex() const
{
    return (m_part ? m_part->GetFirstTrackNumber() : 0) + m_index;
}

bool CMidiTrack::IsAutomaticDrumTrack() const
{
    return m_part && m_part->GetAutomaticDrumTrack() == this;
}

// A linked track shows its staff's name, and the track's own name is used just when there is no
// staff.
std::string CMidiTrack::GetDisplayName() const
{
    if (const CStaff* staff = GetStaff())
        return staff->GetName();
    return m_name;
}

namespace {

// A label from its table format: the numbers, then the name when there is one.
std::string FormatLabel(uint32_t plainId, uint32_t namedId, std::initializer_list<unsigned> numbers,
                        const std::string& name)
{
    // The format must take the numbers first and the name last. The plain format has no place for
    // the name; the surplus argument is then ignored, as the C library allows.
    const std::string format = LoadResString(name.empty() ? plainId : namedId);
    const unsigned first = numbers.size() > 0 ? *numbers.begin() : 0;
    const unsigned second = numbers.size() > 1 ? *(numbers.begin() + 1) : 0;
    // A longer text is cut at 511 characters by snprintf and still ends properly.
    char text[512];
    if (numbers.size() > 1)
        std::snprintf(text, sizeof text, format.c_str(), first, second, name.c_str());
    else
        std::snprintf(text, sizeof text, format.c_str(), first, name.c_str());
    return text;
}

} // namespace

// Parts are numbered from 1 for the user, while the index counts from 0.
std::string CMidiPart::GetLabel(bool shortForm) const
{
    const auto number = static_cast<unsigned>(GetIndex() + 1);
    if (shortForm)
        return FormatLabel(kStringLabelShort, kStringLabelShortNamed, {number}, GetName());
    return FormatLabel(kStringLabelPart, kStringLabelPartNamed, {number}, GetName());
}

// The part number is worth showing when the document has at least two parts; with one part, no
// document or a short form asked for, the shorter label is used.
std::string CMidiTrack::GetLabel(bool shortForm) const
{
    const CMidi* midi = m_part ? m_part->GetDocument() : nullptr;
    const std::string name = GetDisplayName();
    if (shortForm || !midi || midi->GetPartCount() < 2)
        return FormatLabel(kStringLabelShort, kStringLabelShortNamed, {static_cast<unsigned>(m_index)}, name);
    return FormatLabel(kStringLabelTrack, kStringLabelTrackNamed,
                       {static_cast<unsigned>(m_part->GetIndex() + 1), static_cast<unsigned>(m_index + 1)}, name);
}

// The name of a linked track lives in its staff, so this needs one and answers false otherwise. An
// unchanged name also gives false and leaves no empty step to undo. The abbreviation is passed
// along as it is.
bool CMidiTrack::SetNameAsEdit(CEditTransaction* transaction, const std::string& name)
{
    CStaff* staff = GetStaff();
    if (!transaction || !staff)
        return false;
    if (name == staff->GetName())
        return false;
    transaction->Begin(kLabelChangeStaffName);
    staff->SetNameAndAbbreviationUndoable(transaction, name, staff->GetAbbreviation());
    transaction->End();
    return true;
}

CMidiMeasure* CMidiTrack::GetMeasure(int index) const
{
    if (index < 0 || index >= GetMeasureCount())
        return nullptr;
    return m_measures[static_cast<std::size_t>(index)].get();
}

// A measure's stored index must equal its place in the chain: its neighbours are found by it, and
// RemoveMeasure refuses a measure for which the two differ. Places before the given one are taken
// to be right already.
void CMidiTrack::RenumberChain(int from)
{
    for (int i = std::max(from, 0); i < GetMeasureCount(); ++i)
        m_measures[static_cast<std::size_t>(i)]->SetChainIndex(i);
}

// The chain may lack measures for some bars, so a bar number is not a chain index. With measures
// in bars 0, 1 and 4, bar 3 gives index 2, in front of the measure of bar 4. Null means the end of
// the chain.
int CMidiTrack::GetChainIndexForBar(const CMidiSystem* bar) const
{
    if (!bar)
        return GetMeasureCount();
    const int number = bar->GetBarNumber();
    const auto place = std::lower_bound(m_measures.begin(), m_measures.end(), number, [](const auto& m, int n) {
        return m->GetSystem() && m->GetSystem()->GetBarNumber() < n;
    });
    return static_cast<int>(place - m_measures.begin());
}

// Without a bar given, the measure goes into the bar whose number is the chain's present length,
// and the part gets a new bar if it has none there.
CMidiMeasure* CMidiTrack::AppendMeasure(std::unique_ptr<CMidiMeasure> measure, CMidiSystem* bar)
{
    if (!bar && m_part) {
        bar = m_part->GetSystem(GetMeasureCount());
        if (!bar)
            bar = m_part->AppendSystem(false);
    }
    return InsertMeasureAt(GetMeasureCount(), std::move(measure), bar);
}

// Takes ownership and ties the measure to both its bar and its chain. A refused call gives null,
// and the measure handed in is then destroyed with its pointer.
CMidiMeasure* CMidiTrack::InsertMeasureAt(int index, std::unique_ptr<CMidiMeasure> measure, CMidiSystem* bar)
{
    if (!measure || index < 0 || index > GetMeasureCount())
        return nullptr;
    StopPlayback(MidiOfTrack(this));
    CMidiMeasure* inserted = measure.get();
    inserted->SetSystem(bar);
    if (bar && m_index >= 0 && m_index < bar->GetSlotCount())
        bar->SetMeasure(m_index, inserted);
    inserted->SetTrack(this);
    m_measures.insert(m_measures.begin() + index, std::move(measure));
    m_measureIds[inserted->GetId()] = inserted;
    RenumberChain(index);
    // This has to follow SetTrack, as events of a measure without a track are not counted.
    inserted->RecountInstrumentUses();
    // The time signature event stands in the first track's measure, so the bar can have one just
    // from this moment on.
    if (bar && m_index == 0)
        bar->EnsureTimeSignatureEvent();
    // In a part linked to a score, the end of track follows the last bar. An unlinked part keeps
    // it where it was put.
    if (!m_part || m_part->GetScorePart())
        PlaceEndOfTrackAtEnd();
    if (bar)
        RefillDrumTrack(bar->GetBarNumber());
    return inserted;
}

// Takes a measure out of chain and bar. The result is null both when the call was refused and when
// the measure was deleted; otherwise the caller owns the measure, with its events still in it.
std::unique_ptr<CMidiMeasure> CMidiTrack::RemoveMeasure(CMidiMeasure* measure, bool shift, bool deleteIt)
{
    if (!measure || measure->GetTrack() != this)
        return nullptr;
    const int index = measure->GetChainIndex();
    if (index < 0 || index >= GetMeasureCount() || GetMeasure(index) != measure)
        return nullptr;
    StopPlayback(MidiOfTrack(this));
    // The end of track belongs to the track and not to the measure. It is saved into the track's
    // own pointer before the measure's events are removed or the measure leaves.
    if (m_endOfTrack && m_endOfTrack->GetMeasure() == measure) {
        m_freeEndOfTrack.reset(static_cast<CMidiMetaEOT*>(measure->DetachEvent(m_endOfTrack).release()));
    }
    // Both branches bring the track's counts down by this measure's uses, and must run while the
    // measure still knows its track. They differ in whether the events survive.
    if (deleteIt)
        measure->RemoveAllEvents();
    else
        measure->UncountInstrumentUses();
    CMidiSystem* bar = measure->GetSystem();
    std::unique_ptr<CMidiMeasure> removed = std::move(m_measures[static_cast<std::size_t>(index)]);
    m_measures.erase(m_measures.begin() + index);
    m_measureIds.erase(measure->GetId());
    RenumberChain(index);
    if (m_part)
        m_part->UnqueueMeasure(measure);
    if (bar && m_index >= 0 && bar->GetMeasure(m_index) == measure)
        bar->SetMeasure(m_index, nullptr);
    // With bars 3, 4 and 5 and the measure of bar 3 removed, that of bar 4 goes into bar 3 and
    // that of bar 5 into bar 4, leaving the last slot empty. Going upwards matters: a slot is
    // emptied after its measure has moved and filled in the next round.
    if (shift && bar && m_part) {
        // Every later bar's slot of this track moves one bar back.
        for (int n = bar->GetBarNumber() + 1; n < m_part->GetSystemCount(); ++n) {
            CMidiSystem* later = m_part->GetSystem(n);
            CMidiSystem* earlier = m_part->GetSystem(n - 1);
            CMidiMeasure* moving = later->GetMeasure(m_index);
            earlier->SetMeasure(m_index, moving);
            if (moving)
                moving->SetSystem(earlier);
            later->SetMeasure(m_index, nullptr);
        }
    }
    // Cleared before a deletion, so that the measure's destructor no longer reaches for this track
    // or its part.
    removed->SetTrack(nullptr);
    removed->SetSystem(nullptr);
    removed->SetChainIndex(-1);
    if (!m_part || m_part->GetScorePart())
        PlaceEndOfTrackAtEnd();
    if (deleteIt)
        removed.reset();
    return removed;
}

// Empties the chain as a whole, without renumbering or moving the end of track for each measure.
// If the measures are not to be deleted they are let go unowned, so the caller must hold pointers
// to them beforehand.
void CMidiTrack::ClearMeasureChain(bool deleteThem)
{
    if (m_endOfTrack && m_endOfTrack->GetMeasure() && m_endOfTrack->GetMeasure()->GetTrack() == this)
        m_freeEndOfTrack.reset(
            static_cast<CMidiMetaEOT*>(m_endOfTrack->GetMeasure()->DetachEvent(m_endOfTrack).release()));
    for (auto& measure : m_measures) {
        if (CMidiSystem* bar = measure->GetSystem(); bar && m_index >= 0 && bar->GetMeasure(m_index) == measure.get())
            bar->SetMeasure(m_index, nullptr);
        if (m_part)
            m_part->UnqueueMeasure(measure.get());
        // Counted down while the track is still set. Once it is null, the measure's destructor can
        // remove the events without lowering the counts a second time.
        measure->UncountInstrumentUses();
        measure->SetTrack(nullptr);
        measure->SetChainIndex(-1);
        if (!deleteThem)
            (void)measure.release();
    }
    m_measures.clear();
    m_measureIds.clear();
}

CMidiMeasure* CMidiTrack::FindMeasureById(int32_t id) const
{
    const auto it = m_measureIds.find(id);
    return it == m_measureIds.end() ? nullptr : it->second;
}

CMidiMeasure* CMidiTrack::GetMeasureAtTime(int32_t time, bool strict) const
{
    const CMidiSystem* bar = m_part ? m_part->FindSystemAtTime(time, strict) : nullptr;
    return bar ? bar->GetMeasureOfTrack(this) : nullptr;
}

// Moves an event, also one from another track, to an absolute time in this track. It must already
// stand in a measure, since ownership is taken from there. Bars and a missing measure are made as
// needed. False means that it was not moved.
bool CMidiTrack::PlaceEvent(CMidiTrackEvent* event, int32_t time, bool allowAtEnd)
{
    if (!event || !m_part)
        return false;
    CMidiMeasure* current = event->GetMeasure();
    if (current && current->GetTrack() == this && event->GetAbsoluteTime() == time)
        return true;
    // An event entered where it plays keeps its entered time with it.
    const bool together = event->GetEnteredTime() == event->GetTime();
    if (current && current->GetTrack() == this && current->GetSystem()) {
        const CMidiSystem* bar = current->GetSystem();
        const int32_t end = bar->GetEndTime();
        // Within the same bar a change of time and a new sort are enough. In a bar from 1920 to
        // 3840, time 2400 becomes 480. Time 3840 belongs to the next bar unless the end is
        // allowed, and is then kept here as 1920.
        if (time >= bar->GetStartTime() && (time < end || (allowAtEnd && time == end))) {
            const int32_t inBar = time - bar->GetStartTime();
            event->SetTimeAndData(inBar, together ? inBar : event->GetEnteredTime());
            current->ResortEvent(event);
            return true;
        }
    }
    CMidiSystem* target = m_part->GetSystemAtTimeCreating(time, false);
    if (!target)
        return false;
    CMidiMeasure* measure = target->GetMeasureOfTrack(this);
    // The bar exists but this track has no measure in it. The new one goes into the chain at the
    // place the bar's number calls for.
    if (!measure) {
        measure = InsertMeasureAt(GetChainIndexForBar(target), std::make_unique<CMidiMeasure>(
                                                                   m_part->GetDocument()->NewObjectId()),
                                  target);
    }
    std::unique_ptr<CMidiTrackEvent> held = current ? current->DetachEvent(event) : nullptr;
    if (!held)
        return false;
    const int32_t inBar = time - target->GetStartTime();
    held->SetTimeAndData(inBar, together ? inBar : held->GetEnteredTime());
    measure->AddEvent(std::move(held));
    return true;
}

// For an event not yet in a measure. Bars are made as needed, but a missing measure is not: the
// result is then null and the event is destroyed with its pointer.
CMidiTrackEvent* CMidiTrack::PlaceNewEvent(std::unique_ptr<CMidiTrackEvent> event, int32_t time)
{
    if (!event || !m_part)
        return nullptr;
    CMidiSystem* target = m_part->GetSystemAtTimeCreating(time, false);
    CMidiMeasure* measure = target ? target->GetMeasureOfTrack(this) : nullptr;
    if (!measure)
        return nullptr;
    const int32_t inBar = time - target->GetStartTime();
    event->SetTimeAndData(inBar, inBar);
    return measure->AddEvent(std::move(event));
}

// Places a note and splits it at the bar lines into tied pieces. With bars of 1920, a note at 1440
// of length 1200 gets 480 in the first bar and a continuation of 720 at 1920. A negative length
// counts as 0.
bool CMidiTrack::PlaceNote(CMidiNote* note, int32_t time, int32_t length)
{
    if (!note || !m_part || !PlaceEvent(note, time, false))
        return false;
    CMidiNote* current = note;
    int32_t start = time;
    int32_t remaining = std::max(length, 0);
    while (true) {
        const CMidiSystem* bar = current->GetMeasure() ? current->GetMeasure()->GetSystem() : nullptr;
        const int32_t end = bar ? bar->GetEndTime() : start + remaining;
        if (!bar || start + remaining <= end) {
            current->SetDurations(remaining, remaining);
            break;
        }
        const int32_t piece = end - start;
        current->SetDurations(piece, piece);
        CMidiNote* next = current->GetTieNext();
        // A continuation from before is used again; a copy of the current piece is made only when
        // the chain has run out. If either cannot be placed, the pieces placed so far remain.
        if (next) {
            if (!PlaceEvent(next, end, false))
                break;
        } else {
            CMidi* midi = m_part->GetDocument();
            auto made = std::make_unique<CMidiNote>(midi ? midi->NewObjectId() : 0, *current);
            made->SetInstrument(current->GetInstrument());
            next = static_cast<CMidiNote*>(PlaceNewEvent(std::move(made), end));
            if (!next)
                break;
            current->SetTieNext(next);
        }
        // Continuations take over the key, as a used one may still have the key from before an
        // edit.
        next->SetKey(current->GetKey());
        remaining -= piece;
        start = end;
        current = next;
    }
    // Continuations beyond the new length go.
    while (CMidiNote* surplus = current->GetTieNext()) {
        CMidiNote* after = surplus->GetTieNext();
        // The tie is opened on both sides before the surplus piece is removed, so that neither
        // keeps a pointer to the other. The piece behind it is then tied on, and the loop takes it
        // next.
        surplus->SetTieNext(nullptr);
        current->SetTieNext(nullptr);
        if (CMidiMeasure* holder = surplus->GetMeasure())
            holder->RemoveEvent(surplus, true);
        if (after)
            current->SetTieNext(after);
    }
    current->UpdateEndMarker();
    return true;
}

// Looks in order of weight: the earliest program change, the earliest note, the staff's first
// voice, and at last the table of uses. A note is just remembered at first, because a program
// change further on outranks it.
CMidiInstrument* CMidiTrack::GetFirstInstrument() const
{
    CMidiInstrument* firstNote = nullptr;
    for (const auto& measure : m_measures) {
        for (int e = 0; e < measure->GetEventCount(); ++e) {
            const auto* event = dynamic_cast<const CMidiEvent*>(measure->GetEvent(e));
            if (!event || !event->GetInstrument())
                continue;
            if (event->GetStatus() == kMidiProgramChange)
                return event->GetInstrument();
            if (!firstNote && event->GetStatus() == kMidiNote)
                firstNote = event->GetInstrument();
        }
    }
    if (firstNote)
        return firstNote;
    if (CStaff* staff = GetStaff())
        if (CMidiInstrument* record = staff->PeekVoiceRecord(0))
            return record;
    // The map is ordered by address, so this is one of the instruments in use and not necessarily
    // the earliest.
    return m_useMap.empty() ? nullptr : m_useMap.begin()->first;
}

// A track with a staff has one answer for all times, its first instrument. Without a staff, the
// latest program change decides, and null means there was none so far.
CMidiInstrument* CMidiTrack::GetInstrumentAt(int32_t time) const
{
    if (GetStaff())
        return GetFirstInstrument();
    // At or before the time.
    const int32_t after = time < INT32_MAX ? time + 1 : time;
    // FindLatestEvent leaves out the time it is given, so one tick more includes a program change
    // exactly at the asked time. The largest time cannot be raised without overflow.
    const auto* program = dynamic_cast<const CMidiEvent*>(FindLatestEvent(after, kMidiProgramChange, -1));
    return program ? program->GetInstrument() : nullptr;
}

// Moves the end of track to where the music ends: in a linked part the end of the last bar,
// otherwise the end of the last sounding event or, on request, of the bar holding it.
void CMidiTrack::UpdateEndOfTrackAsEdit(CEditTransaction* transaction, bool toBarEnd)
{
    if (!m_part)
        return;
    int32_t end = -1;
    if (m_part->GetScorePartner()) {
        const CMidiSystem* last = m_part->GetSystem(m_part->GetSystemCount() - 1);
        end = last ? last->GetEndTime() : 0;
    } else {
        // The last measure holding events other than the end of track.
        for (int m = GetMeasureCount() - 1; m >= 0 && end < 0; --m) {
            const CMidiMeasure* measure = GetMeasure(m);
            const int32_t barStart = measure->GetSystem() ? measure->GetSystem()->GetStartTime() : 0;
            for (int e = 0; e < measure->GetEventCount(); ++e) {
                const CMidiTrackEvent* event = measure->GetEvent(e);
                if (event == m_endOfTrack)
                    continue;
                int32_t at = barStart + event->GetTime();
                if (const auto* lasting = dynamic_cast<const CMidiDurationEvent*>(event))
                    at += std::max(lasting->GetDuration(), 0);
                end = std::max(end, at);
            }
        }
        // Nothing but the end of track itself was found, and it stays where it is.
        if (end < 0)
            return;
        const CMidiSystem* bar = m_part->FindSystemAtTime(end, true);
        if (toBarEnd && bar)
            end = bar->GetEndTime();
    }
    if (m_endOfTrack && m_endOfTrack->GetMeasure()) {
        // Recorded only inside an open transaction and when the time really changes; otherwise the
        // event is moved directly, without a step to undo.
        if (m_endOfTrack->GetAbsoluteTime() != end && transaction && transaction->IsOpen())
            transaction->Record(std::make_unique<COpMidiEventTimeChg>(*m_endOfTrack, end));
        else if (m_endOfTrack->GetAbsoluteTime() != end)
            PutEndOfTrack(end);
        return;
    }
    PutEndOfTrack(end);
}

// The end of track has one plain pointer that stays valid throughout, while its ownership changes:
// it lies in the track's own pointer when outside a measure and in the measure's list otherwise.
CMidiMetaEOT* CMidiTrack::EnsureEndOfTrack()
{
    if (!m_endOfTrack) {
        CMidi* midi = MidiOfTrack(this);
        m_freeEndOfTrack = std::make_unique<CMidiMetaEOT>(midi ? midi->NewObjectId() : 0);
        m_freeEndOfTrack->SetOwnerTrack(this);
        m_endOfTrack = m_freeEndOfTrack.get();
    }
    return m_endOfTrack;
}

// Puts the end of track at an absolute time, making the event if need be. It makes no bars: a time
// for which no bar or measure is found leaves the event as it was.
void CMidiTrack::PutEndOfTrack(int32_t time)
{
    CMidiMetaEOT* eot = EnsureEndOfTrack();
    CMidiMeasure* holder = eot->GetMeasure();
    if (holder && holder->GetTrack() == this && holder->GetSystem()) {
        const CMidiSystem* bar = holder->GetSystem();
        // The bar's end is included, so the event may close a bar: in a bar from 0 to 1920, time
        // 1920 stays in that bar.
        if (time >= bar->GetStartTime() && time <= bar->GetEndTime()) {
            eot->SetTimeAndData(time - bar->GetStartTime(), time - bar->GetStartTime());
            holder->ResortEvent(eot);
            return;
        }
    }
    CMidiSystem* bar = m_part ? m_part->FindSystemAtTime(time, true) : nullptr;
    CMidiMeasure* target = bar ? bar->GetMeasureOfTrack(this) : nullptr;
    if (!target)
        return;
    // Ownership comes from whichever place has it now, the old measure or the track.
    std::unique_ptr<CMidiTrackEvent> held;
    if (holder)
        held = holder->DetachEvent(eot);
    else
        held = std::move(m_freeEndOfTrack);
    held->SetTimeAndData(time - bar->GetStartTime(), time - bar->GetStartTime());
    target->AddEvent(std::move(held));
}

void CMidiTrack::PlaceEndOfTrack(int32_t time)
{
    PutEndOfTrack(time);
}

// With no measures, or a last one outside a bar, there is no end to go by and nothing is done.
void CMidiTrack::PlaceEndOfTrackAtEnd()
{
    const CMidiMeasure* last = GetLastMeasure();
    if (last && last->GetSystem())
        PutEndOfTrack(last->GetSystem()->GetEndTime());
}

// Forgets the event without destroying it: the release keeps the track's own pointer from deleting
// an event whose end is the caller's matter.
void CMidiTrack::ReleaseEndOfTrack(CMidiMetaEOT* event)
{
    if (m_endOfTrack == event) {
        m_endOfTrack = nullptr;
        if (m_freeEndOfTrack.get() == event)
            (void)m_freeEndOfTrack.release();
    }
}

// Needs an exact match of time, compared within the bar that holds it. Of several matches, the
// first in playing order is taken.
CMidiTrackEvent* CMidiTrack::FindEventAt(int32_t time, int status, int subtype) const
{
    const CMidiMeasure* measure = GetMeasureAtTime(time, false);
    if (!measure || !measure->GetSystem())
        return nullptr;
    const int32_t inBar = time - measure->GetSystem()->GetStartTime();
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiTrackEvent* event = measure->GetEvent(i);
        if (event->GetTime() == inBar && IsKind(*event, status, subtype))
            return event;
    }
    return nullptr;
}

// Walks back from the measure at the time to the start of the chain. Events exactly at the time
// are left out, so a caller asking at a bar's start gets what was in force before that bar.
CMidiTrackEvent* CMidiTrack::FindLatestEvent(int32_t time, int status, int subtype) const
{
    const CMidiMeasure* measure = GetMeasureAtTime(time, true);
    if (!measure)
        return nullptr;
    for (const CMidiMeasure* m = measure; m; m = m->GetPreviousMeasure()) {
        const int32_t start = m->GetSystem() ? m->GetSystem()->GetStartTime() : 0;
        for (int i = m->GetEventCount() - 1; i >= 0; --i) {
            CMidiTrackEvent* event = m->GetEvent(i);
            if (start + event->GetTime() < time && IsKind(*event, status, subtype))
                return event;
        }
    }
    return nullptr;
}

// Sorts the events into the bars again after the ticks per quarter have changed and the bar lines
// with them. Tracks fed by the score, the drum track and the base track of a linked part are
// queued to be made again instead.
void CMidiTrack::ReplaceEvents(int oldTicksPerQuarter)
{
    if (!m_part)
        return;
    const bool linkedPart = m_part->GetScorePart() != nullptr;
    const bool replaces = !GetStaff() && (!linkedPart || (!IsAutomaticDrumTrack() && !m_baseTrack));
    if (!replaces) {
        for (auto& measure : m_measures)
            m_part->QueueForRegeneration(measure.get());
        return;
    }
    struct Placed {
        CMidiTrackEvent* event;
        int64_t time;
    };
    // Absolute times are worked out with the old resolution, since the bars already answer with
    // the new one. At 480 and 4/4, an event at the start of the second bar is at 1920; with 960
    // that tick lies in the middle of the first bar.
    std::vector<Placed> placed;
    int64_t barStart = 0;
    for (auto& measure : m_measures) {
        for (int i = 0; i < measure->GetEventCount(); ++i) {
            CMidiTrackEvent* event = measure->GetEvent(i);
            // End markers are not placed themselves, because they follow the notes that own them.
            if ((event->GetStatus() & 0xF0) == kMidiNoteOff)
                continue;
            placed.push_back({event, barStart + event->GetTime()});
        }
        if (const CMidiSystem* bar = measure->GetSystem())
            barStart += bar->GetPlayedLengthAt(oldTicksPerQuarter);
    }
    // All positions are collected before the first event moves, as placing changes the measures
    // just walked.
    for (const Placed& p : placed) {
        const int32_t time = ClampTicks(p.time);
        // One tick off, so that placing always moves it.
        p.event->SetTime(p.event->GetTime() + 1);
        PlaceEvent(p.event, time, p.event == m_endOfTrack);
    }
}

// Keeps two tallies, one of all uses and one of notes. The views are told only when an instrument
// gets its first note here, and an automatic program change is considered only at the first use.
void CMidiTrack::CountInstrument(CMidiInstrument* instrument, bool note, bool automatic)
{
    if (!instrument)
        return;
    const int uses = ++m_useMap[instrument];
    if (note && ++m_noteMap[instrument] == 1)
        SendInstrumentListHint();
    if (automatic && uses == 1)
        EnsureAutomaticProgramChange(instrument);
}

void CMidiTrack::UncountInstrument(CMidiInstrument* instrument, bool note, bool automatic)
{
    // An entry is erased when its count falls to zero, so an instrument in the map is one in use.
    // The result is true on that last use alone, which is when the views need to hear of it.
    const auto drop = [instrument](std::map<CMidiInstrument*, int>& map) {
        const auto it = map.find(instrument);
        if (it == map.end())
            return false;
        if (--it->second < 1) {
            map.erase(it);
            return true;
        }
        return false;
    };
    drop(m_useMap);
    if (note && drop(m_noteMap))
        SendInstrumentListHint();
    if (automatic)
        DropUnusedAutomaticProgramChange(instrument);
}

// A remaining count of 1 can be the automatic program change itself. With one note and its change
// the count is 2; once the note goes it is 1, and the change is removed too.
void CMidiTrack::DropUnusedAutomaticProgramChange(const CMidiInstrument* instrument)
{
    if (GetUseCount(instrument) > 1)
        return;
    if (CMidiProgramChange* change = FindAutomaticProgramChange(instrument))
        change->GetMeasure()->RemoveEvent(change, true);
}

void CMidiTrack::RecomputeNoteRange()
{
    m_lowestKey = -1;
    m_highestKey = -1;
    for (const auto& measure : m_measures) {
        measure->RecomputeNoteRange();
        // A measure without notes reports -1, which would otherwise win as the lowest key of the
        // track.
        if (measure->GetLowestKey() < 0)
            continue;
        m_lowestKey = m_lowestKey < 0 ? measure->GetLowestKey() : std::min(m_lowestKey, measure->GetLowestKey());
        m_highestKey = std::max(m_highestKey, measure->GetHighestKey());
    }
}

void CMidiTrack::TransposeAsEdit(CEditTransaction* transaction, int semitones, bool onlyMarked)
{
    for (const auto& measure : m_measures)
        measure->TransposeAsEdit(transaction, semitones, onlyMarked);
}

// Matches by port and channel, not by instrument, and includes a change exactly at the time. The
// walk goes backwards, so the latest one is found first.
CMidiProgramChange* CMidiTrack::FindProgramChangeBefore(int32_t time, int port, int channel) const
{
    for (const CMidiMeasure* m = GetMeasureAtTime(time, false); m; m = m->GetPreviousMeasure()) {
        const int32_t start = m->GetSystem() ? m->GetSystem()->GetStartTime() : 0;
        for (int i = m->GetEventCount() - 1; i >= 0; --i) {
            auto* change = dynamic_cast<CMidiProgramChange*>(m->GetEvent(i));
            const CMidiInstrument* instrument = change ? change->GetInstrument() : nullptr;
            if (instrument && start + change->GetTime() <= time && instrument->GetPort() == port
                && instrument->GetChannel() == channel)
                return change;
        }
    }
    return nullptr;
}

// Gives each channel event the instrument of the program change in force for its port and channel.
// One pass in playing order is enough, since the table holds the latest change passed so far.
void CMidiTrack::ReassignInstruments(CEditTransaction* transaction)
{
    if (!transaction)
        return;
    using Key = std::pair<int32_t, int>;
    std::map<Key, CMidiInstrument*> own;
    transaction->Begin(kLabelChangeMidiChannel);
    for (const auto& measure : m_measures) {
        // Instrument edits leave the list as it is.
        for (int i = 0; i < measure->GetEventCount(); ++i) {
            auto* event = dynamic_cast<CMidiEvent*>(measure->GetEvent(i));
            CMidiInstrument* current = event ? event->GetInstrument() : nullptr;
            if (!current)
                continue;
            const Key key{current->GetPort(), current->GetChannel()};
            if (event->GetStatus() == kMidiProgramChange) {
                own[key] = current;
                continue;
            }
            CMidiInstrument* wanted = nullptr;
            // A change in this track comes first, then one found across the part, then whatever
            // the track plays at that time. If none gives an instrument the event keeps its own.
            if (const auto found = own.find(key); found != own.end())
                wanted = found->second;
            else if (const CMidiProgramChange* change =
                         m_part ? m_part->FindProgramChangeBefore(event->GetAbsoluteTime(), key.first, key.second)
                                : nullptr)
                wanted = change->GetInstrument();
            else
                wanted = GetInstrumentAt(event->GetAbsoluteTime());
            // Events that already have the right instrument are passed over, so that no empty
            // edits are recorded.
            if (wanted && wanted != current)
                event->SetInstrumentAsEdit(transaction, wanted);
        }
    }
    transaction->End();
}

// Fills the drum track anew from the given bar to its end. Other tracks return at once, so
// InsertMeasureAt can call this for whichever track it works on.
void CMidiTrack::RefillDrumTrack(int fromBar)
{
    if (!IsAutomaticDrumTrack() || fromBar < 0)
        return;
    CMidi* midi = m_part->GetDocument();
    CScore* score = midi ? midi->GetScore() : nullptr;
    CMidiSystem* bar = m_part->GetSystem(fromBar);
    CMidiMeasure* measure = bar ? bar->GetMeasureOfTrack(this) : nullptr;
    if (!score || !measure)
        return;
    CDrumDataList& styles = score->GetDrumDataList();
    styles.FindSectionOfMeasure(fromBar);
    CDrumData* style = styles.NextSection();
    int32_t number = fromBar;
    for (int i = measure->GetChainIndex(); style && i < GetMeasureCount(); ++i, ++number) {
        // Moves on to the section that covers the bar, perhaps past several. When the sections run
        // out, the outer loop ends and the remaining measures keep what they have.
        while (style && number > style->GetLastMeasure())
            style = styles.NextSection();
        if (style)
            m_measures[static_cast<std::size_t>(i)]->FillFromDrumPattern(style);
    }
}

// Tracks with a staff and the drum track have no program changes entered by hand to rely on, so
// theirs follow the instruments used.
bool CMidiTrack::HasAutomaticProgramChanges() const
{
    return GetStaff() || IsAutomaticDrumTrack();
}

CMidiProgramChange* CMidiTrack::FindAutomaticProgramChange(const CMidiInstrument* instrument) const
{
    CMidiMeasure* first = m_measures.empty() ? nullptr : m_measures.front().get();
    if (!first || !instrument)
        return nullptr;
    // It stands at time 0, among the first events of the bar.
    for (int i = 0; i < first->GetEventCount(); ++i) {
        CMidiTrackEvent* event = first->GetEvent(i);
        if (event->GetTime() > 0)
            break;
        // The flag sets an automatic change apart from an entered one for the same instrument,
        // which must not be removed with the last note.
        auto* change = dynamic_cast<CMidiProgramChange*>(event);
        if (change && change->FollowsInstrument() && change->GetInstrument() == instrument)
            return change;
    }
    return nullptr;
}

// Makes the program change for an instrument new to the track, at the front of the first measure.
// A track that has no measures yet gets none, nor does one that already has this change.
void CMidiTrack::EnsureAutomaticProgramChange(CMidiInstrument* instrument)
{
    if (!HasAutomaticProgramChanges() || m_measures.empty() || FindAutomaticProgramChange(instrument))
        return;
    CMidi* midi = m_part ? m_part->GetDocument() : nullptr;
    if (!midi)
        return;
    auto change = std::make_unique<CMidiProgramChange>(midi->NewObjectId());
    // The flag is set first because FindAutomaticProgramChange knows the event by it. The
    // instrument follows once the event is in place, so its setting acts on an event that already
    // has a measure and a track.
    change->SetFollowsInstrument(true);
    auto* added = static_cast<CMidiProgramChange*>(m_measures.front()->AddEvent(std::move(change)));
    added->SetInstrument(instrument);
}

void CMidiTrack::SendInstrumentListHint()
{
    CMidi* midi = m_part ? m_part->GetDocument() : nullptr;
    if (CScoreDocModel* document = midi ? midi->GetDocument() : nullptr)
        document->UpdateMidiViews(nullptr, kHintMidiInstrumentList, nullptr);
}

int CMidiTrack::GetUseCount(const CMidiInstrument* instrument) const
{
    // The map's keys are pointers to non-const; the cast serves the lookup and nothing is changed
    // through it.
    const auto it = m_useMap.find(const_cast<CMidiInstrument*>(instrument));
    return it == m_useMap.end() ? 0 : it->second;
}

int CMidiTrack::GetNoteUseCount(const CMidiInstrument* instrument) const
{
    const auto it = m_noteMap.find(const_cast<CMidiInstrument*>(instrument));
    return it == m_noteMap.end() ? 0 : it->second;
}

// Adds a track as one edit. In a linked part a staff is added and the track comes from the
// synchronisation, so null is given if the new staff has no track. In an unlinked part, the track
// is recorded first and then a measure for each bar.
CMidiTrack* CMidiTrack::InsertMidiTrackEdit(CEditTransaction* transaction, CMidiPart* part, int index,
                                            const std::string& name)
{
    if (!transaction || !part)
        return nullptr;
    if (CPart* scorePart = part->GetScorePart()) {
        // A staff after the one of the track before; the synchronisation makes its track.
        CSystemManager& manager = scorePart->GetSystemManager();
        const CMidiTrack* before = part->GetTrack(index - 1);
        const CStaff* after = before ? before->GetStaff() : nullptr;
        const int position = after ? manager.GetStaffIndex(after) + 1 : manager.GetStaffCount();
        transaction->Begin(kLabelCreateStaff);
        CStaff* staff = manager.InsertStaffUndoable(transaction, CStaff::kNormalStaff, position);
        // The manager's new measures start hidden; a track's staff shows its bars.
        if (staff)
            staff->ShowAllMeasuresUndoable(transaction);
        if (staff && !name.empty())
            staff->SetNameAndAbbreviationUndoable(transaction, name, staff->GetAbbreviation());
        transaction->End();
        return staff ? dynamic_cast<CMidiTrack*>(staff->GetMidiPartner()) : nullptr;
    }
    transaction->Begin(kLabelAddMidiTrack);
    const int32_t id = transaction->NewObjectId();
    CMidiTrack* track = nullptr;
    if (transaction->Record(std::make_unique<COpMidiTrackIns>(*part, id, index, name))) {
        // The operation creates the track itself, so it is found again by the id reserved for it.
        track = part->FindTrackById(id);
        for (int n = 0; track && n < part->GetSystemCount(); ++n)
            CMidiMeasure::InsertMeasureAsEdit(transaction, track, part->GetSystem(n));
    }
    transaction->End();
    return track;
}

bool CMidiTrack::DeleteTrackAsEdit(CEditTransaction* transaction)
{
    if (!transaction || !m_part || !m_part->CanDeleteTrack(this))
        return false;
    // A linked track goes with its staff, as one score edit.
    // The staff, and this track with it, may be gone afterwards.
    if (CStaff* staff = GetStaff()) {
        // The manager is kept in a local because the staff and this track may be gone after the
        // deletion. Success is then read from the number of staves, without touching a member.
        CSystemManager* manager = staff->GetSystemManager();
        if (!manager)
            return false;
        const int staves = manager->GetStaffCount();
        staff->DeleteUndoable(transaction);
        return manager->GetStaffCount() < staves;
    }
    transaction->Begin(kLabelRemoveMidiTrack);
    // Measures are removed from the back, so that undo puts them back from the front. A measure
    // that cannot be deleted ends the loop, which would otherwise meet the same one forever.
    while (CMidiMeasure* last = GetLastMeasure())
        if (!last->DeleteAsEdit(transaction))
            break;
    const bool done = transaction->Record(std::make_unique<COpMidiTrackDel>(*this));
    transaction->End();
    return done;
}

void CMidiTrack::GetChildren(std::vector<CMidiObject*>& children) const
{
    for (const auto& measure : m_measures)
        children.push_back(measure.get());
}

int32_t CMidiTrack::GetRangeEnd() const
{
    return m_part ? m_part->GetEndTime() : 0;
}

void CMidiTrack::MarkRangeInChildren(uint32_t voiceMask)
{
    const int32_t from = GetMarkedFrom();
    const int32_t to = GetMarkedTo();
    for (auto& measure : m_measures) {
        const CMidiSystem* bar = measure->GetSystem();
        const int32_t start = bar ? bar->GetStartTime() : 0;
        if (bar && from >= 0 && bar->GetEndTime() <= from)
            continue;
        if (bar && to >= 0 && start >= to)
            break;
        // The limits are turned into times of the measure. For 2400 to 4000, the bar at 1920 gets
        // 480 to 2080. In the bar at 3840 the start becomes -1440, and a negative start is treated
        // as open, which is right for a bar the range already covers from its beginning.
        measure->MarkRange(from < 0 ? -1 : from - start, to < 0 ? -1 : to - start, voiceMask);
    }
}

// ------------------------------------------------------------ bar

CMidiSystem::~CMidiSystem() = default;

CSystem* CMidiSystem::GetScoreSystem() const
{
    return dynamic_cast<CSystem*>(GetScorePartner());
}

// Neighbours are found by number through the part. A bar outside a part has a negative number, and
// is kept from taking bar 0 as the one after it.
CMidiSystem* CMidiSystem::GetNext() const
{
    return m_part && m_barNumber >= 0 ? m_part->GetSystem(m_barNumber + 1) : nullptr;
}

CMidiSystem* CMidiSystem::GetPrevious() const
{
    return m_part && m_barNumber > 0 ? m_part->GetSystem(m_barNumber - 1) : nullptr;
}

int CMidiSystem::TicksPerQuarter() const
{
    const CMidi* midi = MidiOfPart(m_part);
    return midi ? midi->GetTicksPerQuarter() : CMidi::kDefaultTicksPerQuarter;
}

// The length of one pass. A bar linked to a score takes its longest measure there, unless the flag
// asks for the metre. By metre, 6/8 at 480 ticks per quarter gives 480 x 4 x 6 / 8 = 1440.
int32_t CMidiSystem::GetLengthAt(int ticksPerQuarter) const
{
    int64_t length = 0;
    const CSystem* score = GetScoreSystem();
    if (!m_metreLength && score) {
        length = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(score->GetLongestMeasure()))
                                      * static_cast<uint64_t>(std::max(ticksPerQuarter, 0)) * 8u
                                      / static_cast<uint64_t>(kScoreBreve));
    } else if (m_denominator > 0) {
        length = int64_t{ticksPerQuarter} * 4 * m_numerator / m_denominator;
    }
    // A bar of no length would never hold a time: it is at least one tick.
    return static_cast<int32_t>(std::clamp<int64_t>(length, 1, INT32_MAX));
}

int32_t CMidiSystem::GetLength() const
{
    return GetLengthAt(TicksPerQuarter());
}

// Multiplies by the passes in 64 bits and clamps, as a long bar with many passes can exceed the
// range of a time.
int32_t CMidiSystem::GetPlayedLengthAt(int ticksPerQuarter) const
{
    return ClampTicks(int64_t{GetLengthAt(ticksPerQuarter)} * m_passes);
}

int32_t CMidiSystem::GetPlayedLength() const
{
    return GetPlayedLengthAt(TicksPerQuarter());
}

// The next bar's start is taken where there is one, so that neighbouring bars leave neither a gap
// nor an overlap. The last bar has to reckon its end from its own length.
int32_t CMidiSystem::GetEndTime() const
{
    if (const CMidiSystem* next = GetNext())
        return next->GetStartTime();
    return ClampTicks(int64_t{m_startTime} + GetPlayedLength());
}

// The beat is the metre's lower number: at 480 ticks per quarter, a beat of 6/8 has 240. The
// result is 0 without a document or a usable denominator, so callers that divide must test it.
int32_t CMidiSystem::GetTicksPerBeat() const
{
    if (!MidiOfPart(m_part) || m_denominator <= 0)
        return 0;
    return ClampTicks(int64_t{TicksPerQuarter()} * 4 / m_denominator);
}

// The offset counts from this bar's start. The walk goes through the following bars with their own
// lengths, so it holds across a change of metre.
void CMidiSystem::TimeToBarBeatTick(int32_t offset, int32_t& bars, int32_t& beats, int32_t& ticks) const
{
    CMidiLengthWalk walk(offset);
    walk.MoveStart(*this);
    walk.Result(bars, beats, ticks);
}

// ------------------------------------------------------------ length walk

void CMidiLengthWalk::MoveStart(const CMidiSystem& start)
{
    // The walk can go on from where it is when the new start lies between the old one and the bar
    // reached, in the same part. Otherwise it begins anew, which saves nothing but is correct for
    // any start.
    bool onward = m_start && start.GetPart() == m_start->GetPart() && start.GetBarNumber() >= 0
                        && start.GetBarNumber() >= m_start->GetBarNumber()
                        && start.GetBarNumber() <= m_bar->GetBarNumber();
    // The bars left behind give their length back; the walk has passed each.
    while (onward && m_start != &start) {
        // With bars of 1920 and an offset of 5000, the walk from bar 0 stands in bar 2 with 2
        // whole bars and 1160 left. Moving to bar 1 makes that 1 whole bar and 3080 left, from
        // which Walk takes bar 2 again.
        m_rest += int64_t{std::max<int32_t>(m_start->GetLength(), 1)} * m_start->GetPasses();
        m_whole -= m_start->GetPasses();
        m_start = m_start->GetNext();
        onward = m_start != nullptr;
    }
    if (!onward) {
        m_start = &start;
        m_bar = &start;
        m_rest = std::max<int32_t>(m_offset, 0);
        m_whole = 0;
    }
    Walk();
}

// Goes forward as long as the rest fills a whole bar with its passes, and stops in the bar where
// it runs out or in the part's last one. On the last bar the rest may therefore be longer than the
// bar.
void CMidiLengthWalk::Walk()
{
    for (;;) {
        const int64_t length = std::max<int32_t>(m_bar->GetLength(), 1);
        const int64_t played = length * m_bar->GetPasses();
        const CMidiSystem* next = m_bar->GetNext();
        if (m_rest < played || !next)
            return;
        m_rest -= played;
        m_whole += m_bar->GetPasses();
        m_bar = next;
    }
}

void CMidiLengthWalk::Result(int32_t& bars, int32_t& beats, int32_t& ticks) const
{
    // Past the last bar its metre goes on.
    const int64_t length = std::max<int32_t>(m_bar->GetLength(), 1);
    // The division counts passes done inside the bar reached, and beyond the part's end further
    // bars of its length. With 3 whole bars, 4000 left and a length of 1920, the result is 5 bars
    // and 160 ticks.
    bars = static_cast<int32_t>(std::min<int64_t>(m_whole + m_rest / length, INT32_MAX));
    int32_t beat = 0;
    int32_t tick = 0;
    m_bar->SplitTime(static_cast<int32_t>(m_rest % length), beat, tick);
    beats = beat;
    ticks = tick;
}

// The way back from TimeToBarBeatTick. With 4/4 bars at 480 ticks per quarter, 2 bars, 1 beat and
// 10 ticks give 3840 + 480 + 10 = 4330. Negative arguments count as 0, and a result too large is
// held at the greatest time.
int32_t CMidiSystem::BarBeatTickToTime(int32_t bars, int32_t beats, int32_t ticks) const
{
    const CMidiSystem* bar = this;
    int64_t time = 0;
    int64_t left = std::max<int32_t>(bars, 0);
    // A bar is stepped over only when the count covers all its passes. A smaller remainder stays
    // inside it and is multiplied by the length of one pass.
    while (left > 0 && left >= bar->GetPasses() && bar->GetNext()) {
        time += int64_t{bar->GetPlayedLength()};
        left -= bar->GetPasses();
        bar = bar->GetNext();
    }
    time += left * std::max<int32_t>(bar->GetLength(), 1) + int64_t{std::max<int32_t>(beats, 0)} * bar->GetTicksPerBeat()
            + std::max<int32_t>(ticks, 0);
    return static_cast<int32_t>(std::min<int64_t>(time, INT32_MAX));
}

// Without a beat length there is nothing to divide by, and the whole time is given as ticks.
void CMidiSystem::SplitTime(int32_t time, int32_t& beat, int32_t& tick) const
{
    const int32_t perBeat = GetTicksPerBeat();
    if (perBeat > 0) {
        beat = time / perBeat;
        tick = time % perBeat;
    } else {
        beat = 0;
        tick = time;
    }
}

// At least one pass is kept, as a bar of none would take no time. Later bars shift, so start times
// are reckoned again.
void CMidiSystem::SetPasses(int passes)
{
    m_passes = passes > 0 ? passes : 1;
    RecomputeStartTimes();
}

void CMidiSystem::SetMetreLengthFlag(bool flag)
{
    if (StoreMetreLengthFlag(flag) && m_part)
        m_part->SettleBarLengths(m_barNumber);
}

// Stores the flag and queues the bar's measures, but does not settle the bar lengths. That is left
// to the caller, who learns from the result whether there is anything to settle.
bool CMidiSystem::StoreMetreLengthFlag(bool flag)
{
    if (flag == m_metreLength)
        return false;
    m_metreLength = flag;
    if (m_part)
        for (CMidiMeasure* measure : m_measures)
            if (measure)
                m_part->QueueForRegeneration(measure);
    return true;
}

void CMidiSystem::RecomputeStartTimes()
{
    if (m_part && m_barNumber >= 0)
        m_part->RecomputeStartTimes(m_barNumber);
}

// Compares all four values, so a change in the clocks alone also counts as a new metre and gets
// its own time signature event.
bool CMidiSystem::HasSameMetre(const CMidiSystem& other) const
{
    return m_numerator == other.m_numerator && m_denominator == other.m_denominator && m_clocks == other.m_clocks
           && m_thirtySeconds == other.m_thirtySeconds;
}

// Sets the metre from this bar up to the next that has a time signature event. Set at bar 4 with
// the next such event in bar 9, it applies to bars 4 to 8. Start times follow once all of them
// have their new values.
void CMidiSystem::SetMetre(int numerator, int denominator, int clocks, int thirtySeconds)
{
    for (CMidiSystem* bar = this; bar; bar = bar->GetNext()) {
        if (bar != this && bar->GetTimeSignatureEvent())
            break;
        // Notes of a bar whose length changes are cut again.
        if (m_part && (bar->m_numerator != numerator || bar->m_denominator != denominator))
            for (CMidiMeasure* measure : bar->m_measures)
                if (measure)
                    m_part->QueueForRegeneration(measure);
        bar->m_numerator = numerator;
        bar->m_denominator = denominator;
        bar->m_clocks = clocks;
        bar->m_thirtySeconds = thirtySeconds;
    }
    RecomputeStartTimes();
    // Comes last, as the need for an event depends on the new metre differing from the previous
    // bar's.
    EnsureTimeSignatureEvent();
}

// An event is made only where the metre changes, which includes a bar with no previous one. An
// event already there is left alone, as is a bar without a base measure.
void CMidiSystem::EnsureTimeSignatureEvent()
{
    CMidiMeasure* base = GetBaseMeasure();
    if (!base || GetTimeSignatureEvent())
        return;
    const CMidiSystem* previous = GetPrevious();
    if (previous && previous->HasSameMetre(*this))
        return;
    CMidi* midi = MidiOfPart(m_part);
    base->AddEvent(std::make_unique<CMidiTimeSignature>(midi ? midi->NewObjectId() : 0));
}

// Only an event at the very start of the bar counts. The list is in time order, so the search ends
// at the first later event.
CMidiTimeSignature* CMidiSystem::GetTimeSignatureEvent() const
{
    const CMidiMeasure* base = GetBaseMeasure();
    if (!base)
        return nullptr;
    for (int i = 0; i < base->GetEventCount(); ++i) {
        CMidiTrackEvent* event = base->GetEvent(i);
        if (event->GetTime() > 0)
            break;
        if (event->GetTime() == 0 && IsKind(*event, kMidiMeta, kMetaTimeSignature))
            return static_cast<CMidiTimeSignature*>(event);
    }
    return nullptr;
}

// In a linked bar the score is changed, and the event found afterwards is whatever that produced.
// Otherwise an operation is recorded or, without a recording transaction, carried out at once and
// then dropped.
CMidiTimeSignature* CMidiSystem::ChangeMetre(CEditTransaction* transaction, int numerator, int denominator)
{
    if (numerator == m_numerator && denominator == m_denominator && GetTimeSignatureEvent())
        return GetTimeSignatureEvent();
    if (CSystem* system = GetScoreSystem()) {
        system->SetTimeSignatureUndoable(transaction, numerator, denominator);
        return GetTimeSignatureEvent();
    }
    auto operation =
        std::make_unique<COpMidiTimeSignatureChg>(*this, numerator, denominator, m_clocks, m_thirtySeconds);
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::move(operation));
    else
        operation->Execute();
    return GetTimeSignatureEvent();
}

bool CMidiSystem::HasScoreMultiRest() const
{
    const CSystem* system = GetScoreSystem();
    return system && system->GetMultiRest() > 0;
}

// An unchanged count gives false without an edit, so callers may ask without checking first.
bool CMidiSystem::SetScoreMultiRestAsEdit(CEditTransaction* transaction, int32_t count)
{
    CSystem* system = GetScoreSystem();
    if (!transaction || !system || system->GetMultiRest() == count)
        return false;
    system->SetMultiRestUndoable(transaction, count);
    return true;
}

bool CMidiSystem::ClearScoreMultiRestAsEdit(CEditTransaction* transaction)
{
    return SetScoreMultiRestAsEdit(transaction, 0);
}

// The key in force at this bar: its own if it has one, otherwise the latest from an earlier bar of
// the same track.
CMidiMetaKeySignature* CMidiSystem::GetKeySignature(int trackIndex) const
{
    if (CMidiMetaKeySignature* own = GetOwnKeySignature(trackIndex))
        return own;
    const CMidiMeasure* measure = GetMeasure(trackIndex);
    const CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    return track ? static_cast<CMidiMetaKeySignature*>(
                       track->FindLatestEvent(m_startTime, kMidiMeta, kMetaKeySignature))
                 : nullptr;
}

// With several key signatures in the bar the last one counts. An event at or beyond the bar's end
// is not taken as this bar's own.
CMidiMetaKeySignature* CMidiSystem::GetOwnKeySignature(int trackIndex) const
{
    const CMidiMeasure* measure = GetMeasure(trackIndex);
    if (!measure)
        return nullptr;
    const int32_t end = GetPlayedLength();
    CMidiTrackEvent* latest = nullptr;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiTrackEvent* event = measure->GetEvent(i);
        if (event->GetTime() >= end)
            break;
        if (IsKind(*event, kMidiMeta, kMetaKeySignature))
            latest = event;
    }
    return static_cast<CMidiMetaKeySignature*>(latest);
}

// Changes the key with as few events as possible and does nothing when it is already in force.
// Later bars without a key of their own follow along.
void CMidiSystem::SetKeySignature(int trackIndex, int sharpsOrFlats, bool minor)
{
    CMidiMeasure* measure = GetMeasure(trackIndex);
    if (!measure)
        return;
    const auto same = [&](const CMidiMetaKeySignature* key) {
        return key && key->GetKey() == sharpsOrFlats && key->IsMinor() == minor;
    };
    if (same(GetKeySignature(trackIndex)))
        return;
    if (CMidiMetaKeySignature* own = GetOwnKeySignature(trackIndex)) {
        const CMidiSystem* previous = GetPrevious();
        // If the bar before already has the wanted key, this bar's own event is not needed. With 1
        // sharp before and 2 here, setting 1 removes the event instead of changing it.
        if (previous && same(previous->GetKeySignature(trackIndex)))
            measure->RemoveEvent(own, true);
        else
            own->SetKey(sharpsOrFlats, minor);
        return;
    }
    CMidi* midi = MidiOfPart(m_part);
    measure->AddEvent(std::make_unique<CMidiMetaKeySignature>(midi ? midi->NewObjectId() : 0, sharpsOrFlats, minor));
}

void CMidiSystem::RemoveKeySignature(int trackIndex)
{
    if (CMidiMetaKeySignature* own = GetOwnKeySignature(trackIndex))
        GetMeasure(trackIndex)->RemoveEvent(own, true);
}

// Takes the first track with a key in force, carried over from earlier bars or not.
CMidiMetaKeySignature* CMidiSystem::GetFirstKeySignature() const
{
    for (int i = 0; i < GetSlotCount(); ++i)
        if (CMidiMetaKeySignature* key = GetKeySignature(i))
            return key;
    return nullptr;
}

CMidiMeasure* CMidiSystem::GetMeasure(int trackIndex) const
{
    if (trackIndex < 0 || trackIndex >= GetSlotCount())
        return nullptr;
    return m_measures[static_cast<std::size_t>(trackIndex)];
}

// The slot holds a plain pointer, as the track's chain owns the measure. Whoever removes the
// measure from the chain has to clear the slot as well.
void CMidiSystem::SetMeasure(int trackIndex, CMidiMeasure* measure)
{
    if (trackIndex >= 0 && trackIndex < GetSlotCount())
        m_measures[static_cast<std::size_t>(trackIndex)] = measure;
}

// An index has a meaning just within its own part; a track of another part would otherwise be
// given a measure that is not its own.
CMidiMeasure* CMidiSystem::GetMeasureOfTrack(const CMidiTrack* track) const
{
    if (!track || track->GetPart() != m_part)
        return nullptr;
    return GetMeasure(track->GetIndex());
}

// Slots behind the place move up by one, so the indices of their tracks must be raised to match.
// The new slot is empty until a measure is inserted.
void CMidiSystem::InsertTrackSlot(int index)
{
    index = std::clamp(index, 0, GetSlotCount());
    m_measures.insert(m_measures.begin() + index, nullptr);
}

void CMidiSystem::RemoveTrackSlot(int index)
{
    if (index >= 0 && index < GetSlotCount())
        m_measures.erase(m_measures.begin() + index);
}

CMidiMeasure* CMidiSystem::FindMeasureById(int32_t id) const
{
    for (CMidiMeasure* measure : m_measures)
        if (measure && measure->GetId() == id)
            return measure;
    return nullptr;
}

int CMidiSystem::GetTrackIndexOfMeasure(const CMidiMeasure* measure) const
{
    if (!measure)
        return -1;
    const auto it = std::find(m_measures.begin(), m_measures.end(), measure);
    return it == m_measures.end() ? -1 : static_cast<int>(it - m_measures.begin());
}

CMidiMeasure* CMidiSystem::GetMeasureOfPreviousTrack(const CMidiMeasure* measure) const
{
    const int index = GetTrackIndexOfMeasure(measure);
    return index > 0 ? GetMeasure(index - 1) : nullptr;
}

// The test for a found measure matters: an unknown one has index -1, and the slot after that would
// be the first track's.
CMidiMeasure* CMidiSystem::GetMeasureOfNextTrack(const CMidiMeasure* measure) const
{
    const int index = GetTrackIndexOfMeasure(measure);
    return index >= 0 ? GetMeasure(index + 1) : nullptr;
}

// All events leave the first measure before one is added to the second, where they are filed among
// those already there.
void CMidiSystem::MoveEventsOfMeasure(CMidiMeasure* from, CMidiMeasure* to)
{
    if (!from || !to || from == to)
        return;
    for (auto& event : from->TakeAllEvents())
        to->AddEvent(std::move(event));
}

// The result tells of a stored mark in any track, but the two indices pass over track 0. Marks in
// tracks 0 and 3 give 3 and 3; a mark in track 0 alone gives true with -1 and -1.
bool CMidiSystem::FindFirstAndLastFilledTracks(int& first, int& last) const
{
    first = -1;
    last = -1;
    bool any = false;
    for (int i = 0; i < GetSlotCount(); ++i) {
        const CMidiMeasure* measure = GetMeasure(i);
        if (!measure || !measure->HasStoredMark())
            continue;
        any = true;
        if (i > 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return any;
}

// In a linked part the score's system is inserted and its MIDI partner returned. In an unlinked
// one the bar is recorded first, then a measure for each track, all within one edit step.
CMidiSystem* CMidiSystem::InsertSystemAsEdit(CEditTransaction* transaction, CMidiPart* part, int index)
{
    if (!transaction || !part)
        return nullptr;
    if (CPart* scorePart = part->GetScorePart()) {
        CSystem* system = scorePart->GetSystemManager().InsertSystemUndoable(transaction, index, false);
        return system ? dynamic_cast<CMidiSystem*>(system->GetMidiPartner()) : nullptr;
    }
    transaction->Begin(kLabelAddMidiSystem);
    const int32_t id = transaction->NewObjectId();
    CMidiSystem* bar = nullptr;
    if (transaction->Record(std::make_unique<COpMidiSystemIns>(*part, id, index))) {
        bar = part->FindSystemById(id);
        for (int t = 0; bar && t < part->GetTrackCount(); ++t)
            CMidiMeasure::InsertMeasureAsEdit(transaction, part->GetTrack(t), bar);
    }
    transaction->End();
    return bar;
}

namespace {

// The score system's multi-measure rest count of a bar, 0 without one.
int32_t ScoreRestCount(const CMidiSystem* bar)
{
    const CSystem* system = bar ? bar->GetScoreSystem() : nullptr;
    return system ? std::max<int32_t>(system->GetMultiRest(), 0) : 0;
}

// A bar after `bar`, inserted as an edit, standing for `rest` bars (0: an ordinary bar).
CMidiSystem* InsertBarAfter(CEditTransaction* transaction, CMidiPart* part, CMidiSystem* bar, int32_t rest)
{
    CMidiSystem* inserted = CMidiSystem::InsertSystemAsEdit(transaction, part, bar->GetBarNumber() + 1);
    if (inserted && rest > 0)
        inserted->SetScoreMultiRestAsEdit(transaction, rest);
    return inserted;
}

} // namespace

// Makes sure that a span of time lies in ordinary bars and returns the first of them. Bars are
// appended where the part is too short, and multi-measure rests are split so that the bars touched
// no longer belong to one. Null means that a bar could not be made on the way.
CMidiSystem* CMidiSystem::PrepareBarsForSpanAsEdit(CEditTransaction* transaction, CMidiPart* part, int32_t time,
                                                   int32_t length)
{
    if (!transaction || !part)
        return nullptr;
    time = std::max(time, 0);
    const int64_t end = int64_t{time} + std::max(length, 0);
    CMidiSystem* bar = part->FindSystemAtTime(time, false);
    while (!bar || time >= bar->GetEndTime()) {
        if (!InsertSystemAsEdit(transaction, part, part->GetSystemCount()))
            return nullptr;
        bar = part->FindSystemAtTime(time, false);
    }
    CMidiSystem* first = nullptr;
    // Each pass leaves one ordinary bar of the span; bars are at least a tick long.
    while (bar) {
        if (const int32_t rest = ScoreRestCount(bar); rest > 0) {
            const int32_t barLength = std::max(bar->GetLength(), 1);
            const int64_t from = std::max<int64_t>(time, bar->GetStartTime());
            // Splits a rest around the bar needed. A rest of 8 bars of 1920 from 0, with the time
            // at 5000, gives 2 before and 5 after, so the ordinary bar stands from 3840 to 5760.
            // The limit keeps the bar inside the rest.
            const int32_t before =
                static_cast<int32_t>(std::min<int64_t>((from - bar->GetStartTime()) / barLength, rest - 1));
            const int32_t after = rest - before - 1;
            if (before > 0) {
                // The present bar keeps the rests in front and a new bar becomes the ordinary one.
                // With none in front, the present bar itself is made ordinary.
                bar->SetScoreMultiRestAsEdit(transaction, before);
                bar = InsertBarAfter(transaction, part, bar, 0);
                if (!bar)
                    return nullptr;
            } else {
                bar->ClearScoreMultiRestAsEdit(transaction);
            }
            if (after > 0 && !InsertBarAfter(transaction, part, bar, after))
                return nullptr;
        }
        if (!first)
            first = bar;
        // The end of the span is not part of it, so a note ending on a bar line does not touch the
        // bar behind.
        if (int64_t{bar->GetEndTime()} >= end)
            break;
        CMidiSystem* next = bar->GetNext();
        // The next bar may be the rest just split off, which is then split again for its own first
        // bar as long as the span goes on.
        bar = next ? next : InsertSystemAsEdit(transaction, part, part->GetSystemCount());
    }
    return first;
}

// ------------------------------------------------------------ orders across bars

namespace {

// A measure without a bar gets -1 and so sorts before those of bar 0.
int BarNumberOf(const CMidiMeasure* measure)
{
    return measure && measure->GetSystem() ? measure->GetSystem()->GetBarNumber() : -1;
}

} // namespace

// Event times count within a bar, so the bars are compared first. Null sorts behind everything,
// and two nulls are equal, as a sort requires.
bool MidiEventOrderAcrossBars(const CMidiTrackEvent* x, const CMidiTrackEvent* y)
{
    if (!x)
        return false;
    if (!y)
        return true;
    const int xBar = BarNumberOf(x->GetMeasure());
    const int yBar = BarNumberOf(y->GetMeasure());
    if (xBar != yBar)
        return xBar < yBar;
    return MidiEventOrderLess(x, y);
}

// Bars go upwards but tracks within a bar go downwards, so the last track comes first. Both
// measures must be given, since their tracks are read without a test.
bool MidiMeasureRegenOrder(const CMidiMeasure* x, const CMidiMeasure* y)
{
    const int xBar = BarNumberOf(x);
    const int yBar = BarNumberOf(y);
    if (xBar != yBar)
        return xBar < yBar;
    const int xTrack = x->GetTrack() ? x->GetTrack()->GetGlobalIndex() : -1;
    const int yTrack = y->GetTrack() ? y->GetTrack()->GetGlobalIndex() : -1;
    return xTrack > yTrack;
}
