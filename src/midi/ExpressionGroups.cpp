/*
 * Turns score markings into playback: it changes the velocity, time and length of MIDI notes and
 * places tempo and controller events. Each marking is a note group whose Apply reads the score's
 * values afresh. Groups tied to a chunk get their notes through SetChunk, and Rebuild then matches
 * their measures to them. Tempo groups also join the first measure of the bar, where their tempo
 * events are kept. The velocity controller and the fermata raise a busy flag while they delete
 * their own events, so that ForgetEvent ignores those removals.
 */
#include "midi/ExpressionGroups.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "midi/MarkingSync.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/ScoreSync.h"
#include "score/Measure.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"

namespace midi_groups {

// Tempo groups put their events in measure 0 of the bar, whichever track holds the marking. The
// result is null for a null measure or one that belongs to no bar.
CMidiMeasure* TempoMeasureOf(const CMidiMeasure* measure)
{
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    return bar ? bar->GetMeasure(0) : nullptr;
}

// Falls back to 120 when any link from the measure up to the document is missing.
int TicksPerQuarter(const CMidiMeasure* measure)
{
    const CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    const CMidiPart* part = track ? track->GetPart() : nullptr;
    const CMidi* midi = part ? part->GetDocument() : nullptr;
    return midi ? midi->GetTicksPerQuarter() : 120;
}

// Changes only how the note is played. The entered time and length are read before PlaceNote and
// written back after it, so the values the score was entered with survive. A note without a track
// is left alone.
void SetPlayedTimeAndLength(CMidiNote* note, int32_t absoluteTime, int32_t length)
{
    CMidiTrack* track = note ? note->GetTrack() : nullptr;
    if (!track)
        return;
    const int32_t enteredTime = note->GetEnteredTime();
    const int32_t enteredLength = note->GetEnteredDuration();
    // A played note never reaches past the track's last bar (that would add bars).
    const CMidiMeasure* last = track->GetLastMeasure();
    // A track without a last bar sets no real limit, so the largest 32-bit time stands in for its
    // end.
    const int64_t trackEnd = last && last->GetSystem() ? last->GetSystem()->GetEndTime() : INT32_MAX;
    if (absoluteTime >= trackEnd)
        return;
    // With the track ending at 1920, a note at 1800 of length 240 is cut to 120. A negative length
    // becomes 0.
    length = static_cast<int32_t>(std::min<int64_t>(std::max(length, 0), trackEnd - absoluteTime));
    track->PlaceNote(note, absoluteTime, length);
    note->SetEnteredTime(enteredTime);
    note->SetEnteredDuration(enteredLength);
}

void SetPlayedLength(CMidiNote* note, int32_t length)
{
    if (note)
        SetPlayedTimeAndLength(note, note->GetAbsoluteTime(), length);
}

} // namespace midi_groups

using namespace midi_groups;

namespace {

CMidi* MidiOf(const CMidiMeasure* measure)
{
    const CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    const CMidiPart* part = track ? track->GetPart() : nullptr;
    return part ? part->GetDocument() : nullptr;
}

// Takes 64 bits so that a percentage or ramp result is limited before it is narrowed, not after.
int Clamp127(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, 0, 127));
}

int BeatsPerMinute(const CMidiTempo* tempo)
{
    return tempo ? tempo->GetBeatsPerMinute() : 0;
}

// 120 beats give 500000 microseconds. Zero and negative tempos count as 1, which avoids a division
// by zero and caps the result at 60000000.
uint32_t MicrosecondsOfBpm(int64_t bpm)
{
    return static_cast<uint32_t>(60000000 / std::max<int64_t>(bpm, 1));
}

// The latest tempo event at or before the absolute time in the track, skipping
// the excluded one and (with skipFermatas) those a fermata generated.
CMidiTempo* FindPrevailingTempo(const CMidiTrack* track, int32_t time, const CMidiTrackEvent* excluded,
                                bool skipFermatas)
{
    if (!track)
        return nullptr;
    // A time past the last bar has no measure, so the search then starts from the last one.
    const CMidiMeasure* measure = track->GetMeasureAtTime(time, false);
    if (!measure)
        measure = track->GetLastMeasure();
    // Bars and the events in them are walked backwards, so the first match is the latest one. This
    // relies on a bar keeping its events in time order.
    for (; measure; measure = measure->GetPreviousMeasure()) {
        const int32_t barStart = measure->GetSystem() ? measure->GetSystem()->GetStartTime() : 0;
        for (int e = measure->GetEventCount() - 1; e >= 0; --e) {
            auto* tempo = dynamic_cast<CMidiTempo*>(measure->GetEvent(e));
            // Event times count from the bar's start: an event at 480 in a bar that starts at 1920
            // is compared as 2400.
            if (!tempo || tempo == excluded || barStart + tempo->GetTime() > time)
                continue;
            const CMidiNoteGroup* owner = tempo->GetGeneratingGroup();
            if (skipFermatas && owner && owner->GetKind() == CMidiNoteGroup::kFermata)
                continue;
            return tempo;
        }
    }
    return nullptr;
}

} // namespace

// ------------------------------------------------------------ articulation base

CMidiArticulationGroup::~CMidiArticulationGroup()
{
    m_chunk = nullptr;
}

CMidiMeasure* CMidiArticulationGroup::GetChunkMidiMeasure() const
{
    CMeasure* measure = m_chunk ? m_chunk->GetMeasure() : nullptr;
    return measure ? measure->GetMidiMeasure() : nullptr;
}

// Binds the group to another chunk and brings notes and measures in line with it. It may also be
// called with the same chunk to refresh both, and with null, which leaves the group without notes
// if no twins are collected.
void CMidiArticulationGroup::SetChunk(CDurationChunk* chunk)
{
    if (chunk != m_chunk) {
        // The old measure has to be found before m_chunk changes, because GetChunkMidiMeasure goes
        // through m_chunk.
        if (CMidiMeasure* old = GetChunkMidiMeasure())
            RemoveMeasure(old);
        m_chunk = chunk;
    }
    std::vector<CMidiNote*> twins;
    CollectChunkNoteTwins(chunk, twins);
    // Loops over a copy, since RemoveNote takes entries out of the list. In the loop after it,
    // AddNote refuses a note that is already linked on both sides, so nothing is doubled.
    for (CMidiNote* note : std::vector<CMidiNote*>(GetNotes()))
        if (std::find(twins.begin(), twins.end(), note) == twins.end())
            RemoveNote(note);
    for (CMidiNote* note : twins)
        AddNote(note);
    Rebuild();
}

// The link has two sides, the note's list of groups and the group's list of notes. A note that
// doesn't list the group yet goes through its own AddGroup; only one that already does is appended
// here, and just once. A null or already listed note gives false.
bool CMidiArticulationGroup::AddNote(CMidiNote* note)
{
    if (!note)
        return false;
    if (!note->HasGroup(this))
        return note->AddGroup(this);
    if (std::find(GetNotes().begin(), GetNotes().end(), note) != GetNotes().end())
        return false;
    NoteList().push_back(note);
    return true;
}

// Mirrors AddNote: while the note still lists the group, removal goes through the note, and only
// afterwards is the group's own entry erased.
bool CMidiArticulationGroup::RemoveNote(CMidiNote* note)
{
    if (!note)
        return false;
    if (note->HasGroup(this))
        return note->RemoveGroup(this);
    auto& notes = NoteList();
    const auto it = std::find(notes.begin(), notes.end(), note);
    if (it == notes.end())
        return false;
    notes.erase(it);
    // With a chunk set, the measures are left alone even when the last note goes; SetChunk ends
    // with Rebuild, which prunes them.
    if (notes.empty() && !m_chunk)
        PruneMeasures();
    return true;
}

// A group without notes claims no measures. With a chunk, its measure is the only one, wherever
// the notes lie; without one, the base class decides from the notes.
void CMidiArticulationGroup::CollectMeasures(std::vector<CMidiMeasure*>& out) const
{
    out.clear();
    if (GetNotes().empty())
        return;
    if (m_chunk) {
        if (CMidiMeasure* measure = GetChunkMidiMeasure())
            out.push_back(measure);
        return;
    }
    CMidiNoteGroup::CollectMeasures(out);
}

void CMidiArticulationGroup::Rebuild()
{
    PruneMeasures();
    std::vector<CMidiMeasure*> wanted;
    CollectMeasures(wanted);
    for (CMidiMeasure* measure : wanted)
        AddMeasure(measure);
}

// ------------------------------------------------------------ velocity as modulation

CMidiVelocityAsMod::~CMidiVelocityAsMod()
{
    DeleteController();
}

// The pointer is cleared before the event goes, so nothing can reach it through the group
// meanwhile. An event that sits in a measure has to be taken out through that measure; only a
// loose one is deleted directly.
void CMidiVelocityAsMod::DeleteController()
{
    CMidiControlEvent* controller = m_controller;
    m_controller = nullptr;
    if (!controller)
        return;
    m_busy = true;
    if (CMidiMeasure* measure = controller->GetMeasure())
        measure->RemoveEvent(controller, true);
    else
        delete controller;
    m_busy = false;
}

void CMidiVelocityAsMod::ForgetEvent(CMidiTrackEvent* event)
{
    if (!m_busy && event == m_controller)
        m_controller = nullptr;
}

// Keeps one controller event at the chunk's start whose value follows the average velocity of its
// notes. If the chunk, its note heads, its twins or the match with this measure is missing, the
// event is deleted, so no stale modulation stays behind.
void CMidiVelocityAsMod::Apply(CMidiMeasure* measure)
{
    CDurationChunk* chunk = GetChunk();
    CMidiMeasure* midiMeasure = GetChunkMidiMeasure();
    std::vector<CMidiNote*> twins;
    CollectChunkNoteTwins(chunk, twins);
    if (!chunk || !chunk->HasNoteHeads() || !midiMeasure || midiMeasure != measure || twins.empty()) {
        DeleteController();
        return;
    }
    if (!m_controller) {
        // The raw pointer is taken before the event is moved into the measure, which owns it from
        // then on. Without a document the id is 0.
        auto made = std::make_unique<CMidiControlEvent>(MidiOf(measure) ? MidiOf(measure)->NewObjectId() : 0);
        m_controller = made.get();
        m_controller->SetGeneratingGroup(this);
        measure->AddEvent(std::move(made));
    }
    m_controller->SetGeneratingGroup(this);
    int32_t start = 0;
    GetChunkTiming(chunk, measure, start);
    // Holds the event inside the bar: in a bar of 1920 ticks the start is at most 1919, and an
    // empty bar gives 0.
    start = std::clamp(start, 0, std::max(measure->GetBarLength() - 1, 0));
    if (CMidiTrack* track = measure->GetTrack())
        track->PlaceEvent(m_controller, measure->GetSystem()->GetStartTime() + start, false);
    m_controller->SetController(1);
    m_controller->SetInstrument(twins.front()->GetInstrument());
    int64_t sum = 0;
    for (const CMidiNote* note : twins)
        sum += note->GetVelocity();
    // Velocities 64 and 100 average 82, and 82 * 16383 / 128 gives 10495. The check for empty
    // twins above keeps the division valid.
    const int64_t average = sum / static_cast<int64_t>(twins.size());
    m_controller->SetValue(static_cast<int32_t>(average * 16383 / 128));
}

// ------------------------------------------------------------ accelerando

bool CMidiAccelerando::GetSpan(int32_t& start, int32_t& end, int32_t& startPercent, int32_t& endPercent) const
{
    auto* span = dynamic_cast<CTempoChunkData*>(GetScorePartner());
    if (!span)
        return false;
    // The percentages are written only when the times were found, and the comma expression then
    // yields true. On false, callers must not use the outputs.
    return GetTempoSpanTimes(span, start, end) && (startPercent = span->GetBeginValue(), endPercent = span->GetEndValue(), true);
}

// Adds the first measure of each bar to those of the notes, since the tempo events go there. The
// count is fixed before the loop because the list grows inside it, and the set keeps a measure
// from being added twice.
void CMidiAccelerando::CollectMeasures(std::vector<CMidiMeasure*>& out) const
{
    CMidiNoteGroup::CollectMeasures(out);
    std::unordered_set<CMidiMeasure*> seen(out.begin(), out.end());
    const std::size_t own = out.size();
    for (std::size_t i = 0; i < own; ++i)
        if (CMidiMeasure* first = TempoMeasureOf(out[i]); first && seen.insert(first).second)
            out.push_back(first);
}

void CMidiAccelerando::Rebuild()
{
    CMidiNoteGroup::Rebuild();
    std::vector<CMidiMeasure*> wanted;
    CollectMeasures(wanted);
    for (CMidiMeasure* measure : wanted)
        AddMeasure(measure);
}

// Writes the part of the tempo ramp that falls in this measure's bar; each bar the span crosses
// needs its own call. If the score span is gone, all generated events are deleted.
void CMidiAccelerando::Apply(CMidiMeasure* measure)
{
    int32_t a = 0;
    int32_t b = 0;
    int32_t ps = 0;
    int32_t pe = 0;
    if (!GetSpan(a, b, ps, pe)) {
        DeleteAllEvents();
        return;
    }
    CMidiMeasure* tempoMeasure = TempoMeasureOf(measure);
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!tempoMeasure || !bar)
        return;
    // From here on every path runs to EndEvents, even when there is nothing to generate; an early
    // return in between would leave the pair open.
    BeginEvents(tempoMeasure);
    if (a < b) {
        CMidiTrack* track = tempoMeasure->GetTrack();
        // The group's own first event is left out of the search, so the ramp isn't built on its
        // own earlier result.
        const CMidiTrackEvent* ownFirst = Items().empty() ? nullptr : Items().front();
        CMidiTempo* prevailing = FindPrevailingTempo(track, a, ownFirst, false);
        if (!prevailing)
            if (CMidi* midi = MidiOf(measure))
                prevailing = midi->GetInitialTempo();
        const int64_t c = std::max(BeatsPerMinute(prevailing), 0);
        const uint32_t m0 = prevailing ? prevailing->GetMicrosecondsPerQuarter() : CMidiTempo::kDefaultTempo;
        // 64 bits throughout: long spans and a file's percentages stay finite.
        const int64_t d = c * pe / 100 - c * ps / 100;
        const int64_t f = (int64_t{b} - a) / 10;
        if (f >= 1 && d != 0) {
            const int64_t s = bar->GetStartTime();
            const int64_t g = s + bar->GetPlayedLength();
            // Finds the first step inside this bar on a grid that starts at the span's beginning.
            // With a = 960, f = 384 and a bar starting at 1920, it is 960 + 2 * 384 + 384 = 2112.
            // A step exactly on the bar's start is left to the bar before, whose loop includes its
            // end.
            int64_t t = a < s ? a + f * ((s - a) / f) + f : int64_t{a} + f;
            // One step less than the span, so the full change is reached one step early and the
            // last step is free to restore the tempo. For a span of 1920 in steps of 192 the
            // divisor is 1728: at 1728 the whole -60 applies.
            const int64_t divisor = std::max<int64_t>(int64_t{b} - a - f, 1);
            CMidiTrackEvent* last = nullptr;
            for (; t <= b && t <= g; t += f) {
                const int64_t bpm = c * ps / 100 + ((t - a) * d) / divisor;
                // A time at a bar end stays in the earlier bar.
                last = GenerateTempo(*this, tempoMeasure, static_cast<int32_t>(t == g && t > s ? t - 1 : t),
                                     MicrosecondsOfBpm(bpm));
                // For a bar ending at 1920, the event is generated at 1919 so that it falls in
                // this bar, then moved to 1920 with the end flag set.
                if (last && t == g && t > s)
                    if (CMidiTrack* own = tempoMeasure->GetTrack())
                        own->PlaceEvent(last, static_cast<int32_t>(t), true);
            }
            // In the bar where the span ends, the last step gets back the tempo that prevailed
            // before it. In earlier bars the ramp simply goes on.
            if (last && g >= b)
                static_cast<CMidiTempo*>(last)->SetMicrosecondsPerQuarter(m0);
        }
    }
    EndEvents(*this);
}

// ------------------------------------------------------------ fermata

CMidiFermata::~CMidiFermata()
{
    DeleteTempos();
}

// Only events that this fermata generated are removed; a slot that holds another group's tempo is
// merely cleared. Each slot is emptied first and the busy flag covers the whole loop.
void CMidiFermata::DeleteTempos()
{
    m_busy = true;
    for (CMidiTempo** slot : {&m_start, &m_end}) {
        CMidiTempo* tempo = *slot;
        *slot = nullptr;
        if (!tempo || tempo->GetGeneratingGroup() != this)
            continue;
        if (CMidiMeasure* measure = tempo->GetMeasure())
            measure->RemoveEvent(tempo, true);
        else
            delete tempo;
    }
    m_busy = false;
    m_fermataTempo = 0;
}

void CMidiFermata::ForgetEvent(CMidiTrackEvent* event)
{
    if (m_busy)
        return;
    if (event == m_start)
        m_start = nullptr;
    if (event == m_end)
        m_end = nullptr;
}

// Joining the bar's first measure does more than hold the tempos: Apply searches that measure's
// groups for other fermatas that are still sounding.
void CMidiFermata::CollectMeasures(std::vector<CMidiMeasure*>& out) const
{
    out.clear();
    CMidiMeasure* measure = GetChunk() ? GetChunkMidiMeasure() : nullptr;
    if (!measure)
        return;
    out.push_back(measure);
    if (CMidiMeasure* first = TempoMeasureOf(measure); first && first != measure)
        out.push_back(first);
}

void CMidiFermata::Rebuild()
{
    PruneMeasures();
    std::vector<CMidiMeasure*> wanted;
    CollectMeasures(wanted);
    for (CMidiMeasure* measure : wanted)
        AddMeasure(measure);
}

void CMidiFermata::MarkAllDirty()
{
    if (CMidiMeasure* measure = GetChunkMidiMeasure())
        measure->UpdateNoteGroups(false);
}

// Returns 0 when there is no span, so 0 can't be told from a fermata at the very start.
int32_t CMidiFermata::GetFirstTime() const
{
    int32_t start = 0;
    int32_t end = 0;
    return GetSpan(start, end) ? start : 0;
}

// True only for a span longer than zero. With a length of 0 or less, start and end are still
// written, both with the same time; without a chunk, measure or bar they are left untouched.
bool CMidiFermata::GetSpan(int32_t& start, int32_t& end) const
{
    CDurationChunk* chunk = GetChunk();
    CMidiMeasure* measure = GetChunkMidiMeasure();
    if (!chunk || !measure || !measure->GetSystem())
        return false;
    int32_t offset = 0;
    const int32_t length = GetChunkTiming(chunk, measure, offset);
    start = measure->GetSystem()->GetStartTime() + offset;
    end = start + std::max(length, 0);
    return length > 0;
}

// Gives the tempo event to use at this time: one that another group already has there, or else
// this fermata's own, made if needed and moved into place. Null means that no bar holds the time.
// The caller sets the speed on whichever event it gets.
CMidiTempo* CMidiFermata::PlaceGroupTempo(CMidiTrack* track, int32_t time, CMidiTempo*& slot, bool end)
{
    CMidiMeasure* measure = track ? track->GetMeasureAtTime(time, false) : nullptr;
    // An end on a bar line belongs to the bar that finishes there. With bars of 1920 ticks, time
    // 1920 goes to the first bar at 1920, not to the second at 0.
    if (measure && end && measure->GetSystem() && measure->GetSystem()->GetStartTime() == time
        && measure->GetPreviousMeasure())
        measure = measure->GetPreviousMeasure();
    if (!measure || !measure->GetSystem())
        return nullptr;
    const int32_t inBar = time - measure->GetSystem()->GetStartTime();
    // Goes backwards past later events and stops at the first earlier one, which again relies on
    // time order. Finding the own event also ends the search. A tempo that no group generated is
    // passed over, and the fermata's own is set beside it.
    for (int e = measure->GetEventCount() - 1; e >= 0; --e) {
        auto* tempo = dynamic_cast<CMidiTempo*>(measure->GetEvent(e));
        if (!tempo || tempo->GetTime() > inBar)
            continue;
        if (tempo->GetTime() < inBar)
            break;
        if (tempo == slot)
            break;
        if (tempo->GetGeneratingGroup() && tempo->GetGeneratingGroup() != this) {
            // The other group's event takes over, so the own one is removed to avoid two generated
            // tempos at the same time. The slot is cleared first, and stays empty because the
            // fermata doesn't own the returned event.
            CMidiTempo* own = slot;
            slot = nullptr;
            if (own && own->GetGeneratingGroup() == this) {
                m_busy = true;
                if (CMidiMeasure* holder = own->GetMeasure())
                    holder->RemoveEvent(own, true);
                m_busy = false;
            }
            return tempo;
        }
    }
    if (!slot) {
        CMidi* midi = MidiOf(measure);
        auto made = std::make_unique<CMidiTempo>(midi ? midi->NewObjectId() : 0, midi);
        slot = made.get();
        // The times are set while the event is still held here; after AddEvent the measure owns it
        // and the slot only points to it.
        made->SetTime(inBar);
        made->SetEnteredTime(inBar);
        measure->AddEvent(std::move(made));
    }
    slot->SetGeneratingGroup(this);
    // This also moves an event kept from an earlier call, for instance when the note has been
    // shifted.
    track->PlaceEvent(slot, time, end);
    return slot;
}

// Slows the tempo from the note's start and restores it at its end. Everything is taken from the
// chunk's own measure, so the result is the same whichever of the group's measures is passed in.
void CMidiFermata::Apply(CMidiMeasure* measure)
{
    CDurationChunk* chunk = GetChunk();
    CMidiMeasure* own = GetChunkMidiMeasure();
    // The percentage is read as a signed byte, so 200 becomes -56 and, like 0, counts as no tempo
    // change: the tempos are then deleted.
    const int percent = chunk ? static_cast<int8_t>(chunk->GetFermataPercent()) : 0;
    int32_t t1 = 0;
    int32_t t2 = 0;
    if (!chunk || !chunk->GetFermata() || percent <= 0 || !own || !GetSpan(t1, t2)) {
        DeleteTempos();
        return;
    }
    (void)measure;
    CMidiMeasure* tempoMeasure = TempoMeasureOf(own);
    CMidiTrack* track = tempoMeasure ? tempoMeasure->GetTrack() : nullptr;
    if (!track)
        return;
    CMidi* midi = MidiOf(own);
    const CMidiTrackEvent* skipAtStart = m_start && m_start->GetAbsoluteTime() == t1 ? m_start : nullptr;
    // Tempos made by fermatas are skipped, so the percentage applies to the underlying tempo and
    // overlapping fermatas don't multiply. The document's initial tempo is the fallback.
    CMidiTempo* atStart = FindPrevailingTempo(track, t1, skipAtStart, true);
    if (!atStart && midi)
        atStart = midi->GetInitialTempo();
    const CMidiTrackEvent* skipAtEnd = m_start && m_start->GetAbsoluteTime() == t2 ? m_start : nullptr;
    // The end is looked up separately, so a tempo change during the held note is what returns
    // after it, not the tempo from before.
    CMidiTempo* atEnd = FindPrevailingTempo(track, t2, skipAtEnd, true);
    if (!atEnd)
        atEnd = atStart;
    const int64_t bpm1 = BeatsPerMinute(atStart);
    // Rounds to the nearest beat and never goes below 1: 50 percent of 125 is 62.5 and gives 63.
    const int bpmFermata = std::max(static_cast<int>(static_cast<double>(percent * bpm1) / 100.0 + 0.5), 1);
    m_fermataTempo = bpmFermata;
    uint32_t restore = atEnd ? atEnd->GetMicrosecondsPerQuarter() : CMidiTempo::kDefaultTempo;
    // Another fermata of the bar still sounding at our end keeps its slower tempo.
    const int bpm2 = BeatsPerMinute(atEnd);
    const CMidiFermata* covering = nullptr;
    int32_t coveringEnd = 0;
    for (CMidiNoteGroup* group : tempoMeasure->GetGroups()) {
        auto* other = dynamic_cast<CMidiFermata*>(group);
        int32_t s = 0;
        int32_t e = 0;
        // Only a fermata that starts before our end and stops after it counts; one that ends at
        // the same time doesn't. Of several, the one that lasts longest is taken: with t2 = 960, a
        // span of 0 to 1920 wins over 480 to 1440.
        if (!other || other == this || !other->GetSpan(s, e) || !(s < t2 && t2 < e))
            continue;
        if (!covering || e > coveringEnd) {
            covering = other;
            coveringEnd = e;
        }
    }
    if (covering) {
        int32_t s = 0;
        int32_t e = 0;
        covering->GetSpan(s, e);
        const CDurationChunk* otherChunk = covering->GetChunk();
        const int otherPercent = otherChunk ? static_cast<int8_t>(otherChunk->GetFermataPercent()) : 0;
        const int otherTempo = otherPercent > 0 && otherChunk->GetFermata()
                                   ? std::max(static_cast<int>(static_cast<double>(otherPercent * bpm1) / 100.0 + 0.5), 1)
                                   : 0;
        // The other fermata's tempo is used only if it is slower than what would return anyway. At
        // 120 beats, its 50 percent gives 60, so 1000000 microseconds are restored.
        if (otherTempo > 0 && otherTempo < bpm2)
            restore = MicrosecondsOfBpm(otherTempo);
    }
    if (CMidiTempo* start = PlaceGroupTempo(track, t1, m_start, false))
        start->SetMicrosecondsPerQuarter(MicrosecondsOfBpm(bpmFermata));
    if (CMidiTempo* end = PlaceGroupTempo(track, t2, m_end, true))
        end->SetMicrosecondsPerQuarter(restore);
}

// ------------------------------------------------------------ crescendo

void CMidiCrescendo::Apply(CMidiMeasure* measure)
{
    auto* span = dynamic_cast<CDynamicsChunkData*>(GetScorePartner());
    if (!span || GetNotes().empty())
        return;
    const int64_t vs = span->GetBeginValue();
    const int64_t ve = span->GetEndValue();
    if (vs == ve)
        return;
    // The list's first and last notes give the ramp its ends, so the notes have to be in time
    // order.
    const int64_t p = GetNotes().front()->GetAbsoluteTime();
    const int64_t q = GetNotes().back()->GetAbsoluteTime();
    for (CMidiNote* note : GetNotes()) {
        if (note->GetMeasure() != measure || !NoteGroupApplies(note, this))
            continue;
        const int64_t t = note->GetAbsoluteTime();
        // From 40 at time 0 to 100 at 960, a note at 480 gets 40 + 480 * 60 / 960 = 70. If all
        // notes start together the begin value is used, which also avoids dividing by zero.
        const int v = Clamp127(q - p < 1 ? vs : vs + (t - p) * (ve - vs) / (q - p));
        note->SetVelocities(v, v);
        note->SetReleaseVelocities(v, v);
    }
}

// ------------------------------------------------------------ accents

void CMidiAccent::Apply(CMidiMeasure* measure)
{
    auto* stem = dynamic_cast<CStemChunk*>(GetChunk());
    if (!stem)
        return;
    int percent = 30;
    // These two kinds read their strength from the stem; the others use 30 percent. A setting with
    // the high bit set leaves the velocities alone, and otherwise the low seven bits are the
    // percentage.
    if (GetKind() == kAccentFirst + 2 || GetKind() == kAccentLast) {
        const uint8_t setting = stem->GetArticulations()[CStemArticulations::kAccentVelocity];
        if (setting & 0x80)
            return;
        percent = setting & 0x7F;
    }
    for (CNoteChunk* head = stem->GetFirstNote(); head; head = stem->GetNoteAfter(head)) {
        CMidiNote* note = head->GetMidiNote();
        if (!note || note->GetMeasure() != measure || !NoteGroupApplies(note, this))
            continue;
        // Starts from the head's velocity in the score and not from the note's current one, so
        // applying the accent again doesn't add up. 80 with 30 percent gives 104; 110 would give
        // 143 and is held at 127.
        const int64_t base = head->GetEffectiveVelocity();
        note->SetVelocity(Clamp127(base + base * percent / 100), true);
    }
}

// ------------------------------------------------------------ staccato and tenuto

bool CMidiStaccatoTenuto::RemoveNote(CMidiNote* note)
{
    CMidiMeasure* measure = note ? note->GetMeasure() : nullptr;
    const bool removed = CMidiArticulationNoteAddingGroup::RemoveNote(note);
    if (removed && measure)
        for (CMidiNote* generated : std::vector<CMidiNote*>(Items()))
            if (generated->GetTiePrevious() == note)
                DeleteGeneratedNote(generated);
    return removed;
}

void CMidiStaccatoTenuto::Apply(CMidiMeasure* measure)
{
    auto* stem = dynamic_cast<CStemChunk*>(GetChunk());
    if (!stem || !measure || !measure->GetSystem())
        return;
    const uint8_t setting = stem->GetArticulations()[IsStaccato() ? CStemArticulations::kStaccatoLength
                                                                   : CStemArticulations::kTenutoLength];
    if (setting & 0x80)
        return;
    const int64_t p = setting & 0x7F;
    const bool lastOfTrack = measure->GetTrack() && measure->GetTrack()->GetLastMeasure() == measure;
    for (CMidiNote* note : std::vector<CMidiNote*>(GetNotes())) {
        // A note tied onwards is skipped, so only the last note of a tie chain changes its length.
        if (note->GetMeasure() != measure || note->GetTieNext() || !NoteGroupApplies(note, this))
            continue;
        int64_t length = note->GetDuration();
        // Staccato keeps p percent of the length and tenuto adds p percent: 480 becomes 240 at 50
        // for the one, and 528 at 10 for the other.
        length = IsStaccato() ? length * p / 100 : length + length * p / 100;
        length = std::max<int64_t>(length, 1);
        // No bar follows the last one, so the note must end inside it: at time 1680 in a bar of
        // 1920 it gets at most 240. If nothing is left, the note isn't touched.
        if (lastOfTrack)
            length = std::min<int64_t>(length, int64_t{measure->GetBarLength()} - note->GetTime());
        if (length > 0) {
            SetPlayedLength(note, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX / 2)));
            AdoptContinuations(*this, note);
        }
    }
}

// ------------------------------------------------------------ slur

bool CMidiSlur::RemoveNote(CMidiNote* note)
{
    const bool removed = CMidiNormalNoteAddingGroup::RemoveNote(note);
    if (removed)
        for (CMidiNote* generated : std::vector<CMidiNote*>(Items()))
            if (generated->GetTiePrevious() == note)
                DeleteGeneratedNote(generated);
    return removed;
}

// Lengthens the notes under the slur so that they run into each other. Without its score partner
// the group only deletes the notes it generated.
void CMidiSlur::Apply(CMidiMeasure* measure)
{
    auto* slur = dynamic_cast<CSlurChunkData*>(GetScorePartner());
    if (!slur) {
        DeleteAllNotes();
        return;
    }
    const int64_t p = slur->GetExtendValue();
    const bool off = slur->GetExtendFlag();
    // The latest end is taken over all of the slur's notes, also those in other measures, before
    // any length changes in this call.
    int64_t latest = 0;
    for (const CMidiNote* note : GetNotes())
        latest = std::max<int64_t>(latest, int64_t{note->GetAbsoluteTime()} + note->GetDuration());
    for (CMidiNote* note : std::vector<CMidiNote*>(GetNotes())) {
        if (note->GetMeasure() != measure || note->GetTieNext() || !NoteGroupApplies(note, this))
            continue;
        int64_t length = note->GetDuration();
        if (!off)
            length += length * p / 100;
        const int64_t start = note->GetAbsoluteTime();
        // Nothing may sound past the end of the slurred passage: if that is 1920, a note at 1440
        // stretched from 480 to 528 is cut back to 480.
        if (start + length > latest)
            length = latest - start;
        if (length > 0) {
            SetPlayedLength(note, static_cast<int32_t>(length));
            AdoptContinuations(*this, note);
        }
    }
}

// ------------------------------------------------------------ arpeggio

CArpeggioChunk* CMidiArpeggio::GetArpeggio() const
{
    return dynamic_cast<CArpeggioChunk*>(GetScorePartner());
}

// Heads without a MIDI twin, and twins that are in no measure, are left out, so callers may use
// each note's measure without a test.
void CMidiArpeggio::CollectChainNotes(std::vector<CMidiNote*>& notes) const
{
    notes.clear();
    CArpeggioChunk* arpeggio = GetArpeggio();
    if (!arpeggio)
        return;
    for (CNoteChunk* head : arpeggio->CollectPlayedNotes())
        if (CMidiNote* twin = head ? head->GetMidiNote() : nullptr; twin && twin->GetMeasure())
            notes.push_back(twin);
}

// An arpeggio with another above it falls back to the base class. The top one answers for the
// whole chain, taking each measure once in the order its notes are found.
void CMidiArpeggio::CollectMeasures(std::vector<CMidiMeasure*>& out) const
{
    CArpeggioChunk* arpeggio = GetArpeggio();
    if (!arpeggio || arpeggio->GetAbove()) {
        CMidiNoteGroup::CollectMeasures(out);
        return;
    }
    std::vector<CMidiNote*> notes;
    CollectChainNotes(notes);
    out.clear();
    for (CMidiNote* note : notes)
        if (std::find(out.begin(), out.end(), note->GetMeasure()) == out.end())
            out.push_back(note->GetMeasure());
}

void CMidiArpeggio::MarkAllDirty()
{
    std::vector<CMidiMeasure*> measures;
    CollectMeasures(measures);
    for (CMidiMeasure* measure : measures)
        measure->UpdateNoteGroups(false);
}

// Spreads the whole chain in one call, so the measure passed in doesn't matter. Only the topmost
// arpeggio acts; otherwise linked arpeggios would each move the same notes.
void CMidiArpeggio::Apply(CMidiMeasure*)
{
    CArpeggioChunk* arpeggio = GetArpeggio();
    if (!arpeggio || arpeggio->GetAbove())
        return;
    std::vector<CMidiNote*> notes;
    CollectChainNotes(notes);
    if (notes.empty())
        return;
    const int64_t s = notes.front()->GetAbsoluteTime();
    int64_t e = INT64_MAX;
    for (const CMidiNote* note : notes) {
        // All notes must start together. This also leaves a chord alone once it has been spread.
        // The shortest note then sets the room that is available.
        if (note->GetAbsoluteTime() != s)
            return;
        e = std::min<int64_t>(e, s + note->GetDuration());
    }
    if (s >= e)
        return;
    // The spread is in 128ths of the shortest length: 64 for a chord of 480 ticks gives 240.
    const int64_t w = int64_t{arpeggio->GetSpread()} * (e - s) / 128;
    // Lowest key first, with equal keys in event order; a downward arrow turns the whole order
    // round.
    std::stable_sort(notes.begin(), notes.end(), [](const CMidiNote* x, const CMidiNote* y) {
        if (x->GetKey() != y->GetKey())
            return x->GetKey() < y->GetKey();
        return MidiEventOrderAcrossBars(x, y);
    });
    if (arpeggio->GetKind() == CArpeggioChunk::kArrowDown)
        std::reverse(notes.begin(), notes.end());
    // Steps are counted by changes of key, so notes of the same key on different staves start
    // together. A chord with a single key has nothing to spread.
    int changes = 0;
    for (std::size_t i = 1; i < notes.size(); ++i)
        if (notes[i]->GetKey() != notes[i - 1]->GetKey())
            ++changes;
    if (notes.front()->GetKey() == notes.back()->GetKey() || w <= 0)
        return;
    // Three keys over 240 ticks give a step of 80 and starts at 0, 80 and 160.
    const double step = static_cast<double>(w) / (1 + changes);
    double t = static_cast<double>(s);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        CMidiNote* note = notes[i];
        if (i > 0 && note->GetKey() != notes[i - 1]->GetKey())
            t += step;
        // A note continued from an earlier tie isn't struck again, so it keeps its time. Its key
        // has still used up its step by then.
        if (note->GetTiePrevious())
            continue;
        // The end stays where it was, so a later start shortens the note: one that ends at 480 and
        // starts at 80 lasts 400. A note that would have no length left is skipped.
        const int64_t start = static_cast<int64_t>(t + 0.5);
        const int64_t end = int64_t{note->GetAbsoluteTime()} + note->GetDuration();
        if (end - start <= 0)
            continue;
        // The tie is taken off while the note is placed and put back afterwards, so PlaceNote
        // works on an untied note.
        CMidiNote* tied = note->GetTieNext();
        if (tied)
            note->SetTieNext(nullptr);
        SetPlayedTimeAndLength(note, static_cast<int32_t>(start), static_cast<int32_t>(end - start));
        if (tied)
            note->SetTieNext(tied);
    }
}
