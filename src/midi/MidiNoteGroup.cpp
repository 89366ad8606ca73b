/*
 * Keeps note groups, the bars they are registered in, and the events and notes a group generates,
 * in step with each other. Joining or leaving goes through the note first and then through the
 * group's list, and the group registers with each measure its notes lie in. Generation runs bar by
 * bar: a Begin call finds the items already made in the bar, the Generate calls reuse them in
 * order or make more, and the End call deletes what was left over. The item lists hold plain
 * pointers to events the measures own, and have to stay in bar order for the search to work.
 */
#include "midi/MidiNoteGroup.h"

#include <algorithm>
#include <unordered_set>

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

namespace {

CMidi* MidiOfMeasure(const CMidiMeasure* measure)
{
    const CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    const CMidiPart* part = track ? track->GetPart() : nullptr;
    return part ? part->GetDocument() : nullptr;
}

// Gives 0 for a measure that does not lead up to a document.
int32_t NewIdFor(const CMidiMeasure* measure)
{
    CMidi* midi = MidiOfMeasure(measure);
    return midi ? midi->NewObjectId() : 0;
}

// Classes of competing kinds: ornaments (4) and styles (5) compete.
int OrnamentClass(int kind)
{
    // The tests run upwards, so each needs only its upper bound: kind 12 passes the test for 11
    // and gives 4, kind 20 passes them all and gives 5.
    if (kind <= 2)
        return 0;
    if (kind <= 7)
        return 1;
    if (kind <= 10)
        return 2;
    if (kind == 11)
        return 3;
    if (kind <= 19)
        return 4;
    return 5;
}

// The run [first, end) of items lying in the measure (the list is in bar order).
template <typename T> void FindRun(const std::vector<T*>& items, const CMidiMeasure* measure, std::size_t& first,
                                   std::size_t& end)
{
    // With items in bars A A B B C, asking for B gives first 2 and end 4. A bar without items
    // gives an empty run at the end of the list, which is also where its first new item is
    // inserted.
    first = 0;
    while (first < items.size() && items[first]->GetMeasure() != measure)
        ++first;
    end = first;
    while (end < items.size() && items[end]->GetMeasure() == measure)
        ++end;
}

template <typename T> void SortAcrossBars(std::vector<T*>& items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const T* x, const T* y) { return MidiEventOrderAcrossBars(x, y); });
}

} // namespace

// ------------------------------------------------------------ the group

CMidiNoteGroup::CMidiNoteGroup(int kind, int32_t id) : CMidiObject(id), m_kind(kind) {}

// Taking the notes out releases their measures along the way; the second call clears registrations
// that no note accounted for.
CMidiNoteGroup::~CMidiNoteGroup()
{
    RemoveAllNotes();
    UnregisterAllMeasures();
}

bool CMidiNoteGroup::HasMeasure(const CMidiMeasure* measure) const
{
    return std::find(m_measures.begin(), m_measures.end(), measure) != m_measures.end();
}

// Only neighbouring repeats are dropped, so the notes must be sorted: bars A A B give A B, while
// an unsorted A B A would list A twice. Notes outside a measure are skipped.
void CMidiNoteGroup::CollectMeasures(std::vector<CMidiMeasure*>& out) const
{
    out.clear();
    for (const CMidiNote* note : m_notes) {
        CMidiMeasure* measure = note ? note->GetMeasure() : nullptr;
        if (measure && (out.empty() || out.back() != measure))
            out.push_back(measure);
    }
}

void CMidiNoteGroup::PruneMeasures()
{
    std::vector<CMidiMeasure*> wanted;
    CollectMeasures(wanted);
    // Walks a copy, because RemoveMeasure erases from m_measures.
    for (CMidiMeasure* measure : std::vector<CMidiMeasure*>(m_measures))
        if (std::find(wanted.begin(), wanted.end(), measure) == wanted.end())
            RemoveMeasure(measure);
}

void CMidiNoteGroup::Rebuild()
{
    // Sorting comes first because CollectMeasures relies on bar order.
    SortNotes();
    PruneMeasures();
    std::vector<CMidiMeasure*> wanted;
    CollectMeasures(wanted);
    for (CMidiMeasure* measure : wanted)
        AddMeasure(measure);
}

bool CMidiNoteGroup::AddNote(CMidiNote* note)
{
    if (!note)
        return false;
    // A note that does not list this group yet is handed to its own AddGroup; the code below runs
    // only once the note's side is set, so the two lists agree.
    if (!note->HasGroup(this))
        return note->AddGroup(this);
    if (std::find(m_notes.begin(), m_notes.end(), note) != m_notes.end() || !note->GetMeasure())
        return false;
    // Notes mostly join in order: only an earlier one re-sorts the list.
    const bool inOrder = m_notes.empty() || !m_notes.back() || MidiEventOrderAcrossBars(m_notes.back(), note);
    m_notes.push_back(note);
    if (!inOrder)
        SortNotes();
    AddMeasure(note->GetMeasure());
    return true;
}

bool CMidiNoteGroup::RemoveNote(CMidiNote* note)
{
    if (!note)
        return false;
    // The mirror of AddNote: while the note still lists the group the call goes to the note, and
    // the entry here is erased only after that.
    if (note->HasGroup(this))
        return note->RemoveGroup(this);
    const auto it = std::find(m_notes.begin(), m_notes.end(), note);
    if (it == m_notes.end())
        return false;
    m_notes.erase(it);
    // A note already out of its measure no longer tells which bar to release, so all the
    // registered bars are checked against the remaining notes.
    if (CMidiMeasure* measure = note->GetMeasure())
        ReleaseMeasureOf(note, measure);
    else
        PruneMeasures();
    return true;
}

void CMidiNoteGroup::RemoveAllNotes()
{
    while (!m_notes.empty())
        RemoveNote(m_notes.front());
}

// The measure stays registered as long as another note of the group lies in it.
void CMidiNoteGroup::ReleaseMeasureOf(const CMidiNote* note, CMidiMeasure* measure)
{
    for (const CMidiNote* other : m_notes)
        if (other != note && other->GetMeasure() == measure)
            return;
    RemoveMeasure(measure);
}

void CMidiNoteGroup::SortNotes()
{
    SortAcrossBars(m_notes);
}

// Goes by the bars the notes lie in now, not by the registered list.
void CMidiNoteGroup::MarkAllDirty()
{
    std::vector<CMidiMeasure*> measures;
    CollectMeasures(measures);
    for (CMidiMeasure* measure : measures)
        measure->UpdateNoteGroups(false);
}

void CMidiNoteGroup::MarkDirty(CMidiMeasure* measure)
{
    if (measure)
        measure->UpdateNoteGroups(false);
}

// Relies on the sorted list, whose front is the earliest note; an empty group counts as time 0.
int32_t CMidiNoteGroup::GetFirstTime() const
{
    return m_notes.empty() || !m_notes.front() ? 0 : m_notes.front()->GetAbsoluteTime();
}

bool CMidiNoteGroup::AddMeasure(CMidiMeasure* measure)
{
    if (!measure || HasMeasure(measure))
        return false;
    // The own list is changed before the measure is told, so a nested call for the same measure
    // would find it present and return false.
    m_measures.push_back(measure);
    std::stable_sort(m_measures.begin(), m_measures.end(), MidiMeasureRegenOrder);
    measure->AddGroup(this);
    return true;
}

bool CMidiNoteGroup::RemoveMeasure(CMidiMeasure* measure)
{
    const auto it = std::find(m_measures.begin(), m_measures.end(), measure);
    if (it == m_measures.end())
        return false;
    m_measures.erase(it);
    measure->RemoveGroup(this);
    return true;
}

void CMidiNoteGroup::UnregisterAllMeasures()
{
    while (!m_measures.empty())
        RemoveMeasure(m_measures.front());
}

bool MidiNoteGroupOrderLess(const CMidiNoteGroup* x, const CMidiNoteGroup* y)
{
    if (x->GetKind() != y->GetKind())
        return x->GetKind() < y->GetKind();
    return x->GetFirstTime() < y->GetFirstTime();
}

// The note's groups are walked in joining order, and the first competing one wins. With kinds 20
// then 12 on a note, 20 applies, but 12 is refused because the style comes first. An earlier
// ornament blocks too, unless the asking group is a glissando. Groups of other classes apply
// whenever the note lists them.
bool NoteGroupApplies(const CMidiNote* note, const CMidiNoteGroup* group)
{
    if (!note || !group)
        return false;
    const int asking = OrnamentClass(group->GetKind());
    for (const CMidiNoteGroup* other : note->GetGroups()) {
        if (other == group)
            return true;
        if (asking != 4 && asking != 5)
            continue;
        const int cls = OrnamentClass(other->GetKind());
        if (cls == 5 || (cls == 4 && group->GetKind() != CMidiNoteGroup::kGlissando))
            return false;
    }
    return false;
}

// ------------------------------------------------------------ generated events

void CMidiEventAddingGroup::BeginEvents(CMidiMeasure* measure)
{
    FindRun(m_items, measure, m_runNext, m_runEnd);
}

// Call between BeginEvents and EndEvents for the same measure. With a run of 2 to 4 holding
// tempos, the first two calls reuse items 2 and 3, and a third inserts a new one at 4 and moves
// both indices to 5.
CMidiTrackEvent* CMidiEventAddingGroup::GenerateTempo(CMidiNoteGroup& self, CMidiMeasure* measure,
                                                      int32_t absoluteTime, uint32_t microseconds)
{
    CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    if (!track)
        return nullptr;
    CMidiTempo* tempo = nullptr;
    if (m_runNext < m_runEnd) {
        tempo = dynamic_cast<CMidiTempo*>(m_items[m_runNext]);
        ++m_runNext;
    }
    if (!tempo) {
        auto made = std::make_unique<CMidiTempo>(NewIdFor(measure), MidiOfMeasure(measure));
        tempo = made.get();
        measure->AddEvent(std::move(made));
        // Inserted at the end of the run rather than of the list, which keeps the bars together;
        // moving both indices past it keeps EndEvents from deleting it as unused.
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(m_runEnd), tempo);
        ++m_runEnd;
        m_runNext = m_runEnd;
    }
    tempo->SetMicrosecondsPerQuarter(microseconds);
    tempo->SetGeneratingGroup(&self);
    track->PlaceEvent(tempo, absoluteTime, false);
    return tempo;
}

void CMidiEventAddingGroup::EndEvents(CMidiNoteGroup& self)
{
    // Copied first, because DeleteEvent shrinks m_items and shifts the run's indices. They are
    // stale afterwards, until the next BeginEvents.
    std::vector<CMidiTrackEvent*> unused(m_items.begin() + static_cast<std::ptrdiff_t>(m_runNext),
                                         m_items.begin() + static_cast<std::ptrdiff_t>(m_runEnd));
    for (CMidiTrackEvent* event : unused)
        DeleteEvent(event);
    // Also drops events in bars where the group no longer has a note, whichever bar was just
    // generated.
    std::vector<CMidiMeasure*> collected;
    self.CollectMeasures(collected);
    const std::unordered_set<CMidiMeasure*> measures(collected.begin(), collected.end());
    for (CMidiTrackEvent* event : std::vector<CMidiTrackEvent*>(m_items))
        if (!measures.count(event->GetMeasure()))
            DeleteEvent(event);
    SortAcrossBars(m_items);
}

void CMidiEventAddingGroup::DeleteEvent(CMidiTrackEvent* event)
{
    m_items.erase(std::remove(m_items.begin(), m_items.end(), event), m_items.end());
    // While m_busy is set, ForgetGeneratedEvent leaves the list alone; the entry is already gone
    // here.
    m_busy = true;
    if (CMidiMeasure* measure = event->GetMeasure())
        measure->RemoveEvent(event, true);
    else
        delete event;
    m_busy = false;
}

void CMidiEventAddingGroup::DeleteAllEvents()
{
    while (!m_items.empty())
        DeleteEvent(m_items.back());
}

// For an event removed by someone else: its pointer has to leave the list before it could be
// reused or deleted again.
void CMidiEventAddingGroup::ForgetGeneratedEvent(CMidiTrackEvent* event)
{
    if (!m_busy)
        m_items.erase(std::remove(m_items.begin(), m_items.end(), event), m_items.end());
}

// ------------------------------------------------------------ generated notes

void CMidiNoteAddingGroup::BeginNotes(CMidiMeasure* measure)
{
    FindRun(m_items, measure, m_runNext, m_runEnd);
    // The expansion chain starts anew with each bar.
    m_previous = nullptr;
}

CMidiNote* CMidiNoteAddingGroup::GenerateNote(CMidiNoteGroup& self, const CMidiNote& source, int32_t absoluteTime,
                                              int32_t length)
{
    CMidiMeasure* measure = source.GetMeasure();
    CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    if (!track)
        return nullptr;
    CMidiNote* note = nullptr;
    if (m_runNext < m_runEnd) {
        note = m_items[m_runNext++];
        note->SetKey(source.GetKey());
        note->SetVelocities(source.GetVelocity(), source.GetEnteredVelocity());
        note->SetReleaseVelocities(source.GetReleaseVelocity(), source.GetEnteredReleaseVelocity());
        note->SetInstrument(source.GetInstrument());
        // A reused note still carries the links of its last generation; they are cleared before it
        // is chained again below.
        note->SetExpansionPrevious(nullptr);
        note->SetExpansionNext(nullptr);
    } else {
        auto made = std::make_unique<CMidiNote>(NewIdFor(measure), source);
        made->SetDurations(source.GetDuration(), source.GetEnteredDuration());
        note = made.get();
        note->SetGeneratingGroup(&self);
        measure->AddEvent(std::move(made));
        note->SetInstrument(source.GetInstrument());
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(m_runEnd), note);
        ++m_runEnd;
        m_runNext = m_runEnd;
    }
    note->SetGeneratingGroup(&self);
    track->PlaceNote(note, absoluteTime, length);
    // PlaceNote can leave the note tied to continuations. They get the same generating group, by
    // which DeleteNote recognises them; only the head is entered in m_items.
    for (CMidiNote* tied = note->GetTieNext(); tied; tied = tied->GetTieNext())
        tied->SetGeneratingGroup(&self);
    if (m_previous)
        m_previous->SetExpansionNext(note);
    m_previous = note;
    return note;
}

void CMidiNoteAddingGroup::EndNotes(CMidiNoteGroup& self)
{
    std::vector<CMidiNote*> unused(m_items.begin() + static_cast<std::ptrdiff_t>(m_runNext),
                                   m_items.begin() + static_cast<std::ptrdiff_t>(m_runEnd));
    for (CMidiNote* note : unused)
        DeleteNote(note);
    std::vector<CMidiMeasure*> collected;
    self.CollectMeasures(collected);
    const std::unordered_set<CMidiMeasure*> measures(collected.begin(), collected.end());
    for (CMidiNote* note : std::vector<CMidiNote*>(m_items))
        if (!measures.count(note->GetMeasure()))
            DeleteNote(note);
    SortAcrossBars(m_items);
    m_previous = nullptr;
}

void CMidiNoteAddingGroup::DeleteNote(CMidiNote* note)
{
    m_items.erase(std::remove(m_items.begin(), m_items.end(), note), m_items.end());
    // The tied continuations go first, last to first.
    std::vector<CMidiNote*> chain{note};
    // Stops at the first tied note of another generating group, which therefore survives. The
    // chain is gathered before anything is removed, while the links can still be followed.
    for (CMidiNote* tied = note->GetTieNext(); tied && tied->GetGeneratingGroup() == note->GetGeneratingGroup();
         tied = tied->GetTieNext())
        chain.push_back(tied);
    m_busy = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (CMidiMeasure* measure = (*it)->GetMeasure())
            measure->RemoveEvent(*it, true);
        else
            delete *it;
    }
    m_busy = false;
}

// Takes over the tied notes behind a note the group did not make, leaving the note itself alone.
// The first continuation becomes the item, so DeleteNote on it removes the rest. One that has a
// score partner and no generating group is left as it is.
void CMidiNoteAddingGroup::AdoptContinuations(CMidiNoteGroup& self, CMidiNote* note)
{
    CMidiNote* first = note ? note->GetTieNext() : nullptr;
    if (!first || (first->GetScorePartner() && !first->GetGeneratingGroup()))
        return;
    for (CMidiNote* tied = first; tied; tied = tied->GetTieNext())
        tied->SetGeneratingGroup(&self);
    if (std::find(m_items.begin(), m_items.end(), first) == m_items.end()) {
        m_items.push_back(first);
        // The push to the back may break the bar order FindRun depends on.
        SortAcrossBars(m_items);
    }
}

void CMidiNoteAddingGroup::DeleteAllNotes()
{
    while (!m_items.empty())
        DeleteNote(m_items.back());
}

void CMidiNoteAddingGroup::ForgetGeneratedNote(CMidiTrackEvent* event)
{
    if (m_busy || !event || event->GetStatus() != kMidiNote)
        return;
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [event](const CMidiNote* note) {
                                     // Compared as base pointers, so the event itself need not be
                                     // cast to a note.
                                     return static_cast<const CMidiTrackEvent*>(note) == event;
                                 }),
                  m_items.end());
}

// The events point back to this group as their generator, so they go while it still exists: this
// body runs before the base destructors.
CMidiNormalEventAddingGroup::~CMidiNormalEventAddingGroup()
{
    DeleteAllEvents();
}

CMidiNormalNoteAddingGroup::~CMidiNormalNoteAddingGroup()
{
    DeleteAllNotes();
}

CMidiArticulationNoteAddingGroup::~CMidiArticulationNoteAddingGroup()
{
    DeleteAllNotes();
}
