/*
 * Snaps the events of a MIDI model to tick grids and trims notes that run into later ones,
 * changing the model in place. The document, part and track methods walk down to single bars,
 * where times are rounded and the notes are moved, resized or deleted. The public fields steer
 * this and are to be set before a pass starts; with a transaction the changes go through the
 * model's edit calls, without one they are applied directly. Tied notes are treated as one chain
 * from their first note. The search for tuplet groups changes nothing and tells the rounding which
 * notes to leave alone.
 */
#include "midi/convert/MidiQuantizer.h"

#include <algorithm>

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"

namespace {

bool IsEndMarker(const CMidiTrackEvent* event)
{
    return dynamic_cast<const CMidiDurationEndEvent*>(event) != nullptr;
}

CMidiNote* AsNoteOn(CMidiTrackEvent* event)
{
    // The type alone is not enough: a CMidiNote with a status other than kMidiNote gives null
    // here.
    auto* note = dynamic_cast<CMidiNote*>(event);
    return note && note->GetStatus() == kMidiNote ? note : nullptr;
}

// The length of the chain from this note on (the whole chain for its head).
int32_t ChainLengthFrom(const CMidiNote* note)
{
    int64_t sum = 0;
    for (const CMidiNote* n = note; n; n = n->GetTieNext()) {
        sum += n->GetDuration();
        // Stops at a chain whose ties lead back to its first note, which would otherwise loop
        // without end.
        if (n->GetTieNext() == note)
            break;
    }
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// Grids are used as divisors, so a zero or negative grid becomes 1.
int32_t Positive(int32_t grid)
{
    return std::max<int32_t>(grid, 1);
}

} // namespace

// Splits off the remainder r and then keeps or adds one grid step by mode. With grid 120, 130
// gives 120 when shortening, 240 when lengthening and 120 for nearest. An exact half goes down:
// 180 gives 120, 181 gives 240. A negative value has no positive remainder, so it moves toward
// zero in all three modes.
int32_t CMidiQuantizer::RoundToGrid(int32_t value, int32_t grid, int mode)
{
    grid = Positive(grid);
    const int64_t r = value % grid;
    const int64_t down = static_cast<int64_t>(value) - r;
    int64_t result = down;
    if (mode == 2)
        result = r > grid / 2 ? down + grid : down;
    else if (mode == 1)
        result = r > 0 ? down + grid : down;
    return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

// The remainder must lie strictly inside the tolerance, so a tolerance of 0 accepts nothing, not
// even an exact multiple. With grid 120 and tolerance 40, 159 passes and 160 does not.
bool CMidiQuantizer::IsOnGrid(int32_t value, int32_t grid) const
{
    const int32_t r = value % Positive(grid);
    return -tolerance < r && r < tolerance;
}

void CMidiQuantizer::DeleteNote(CMidiNote* note)
{
    if (transaction) {
        note->DeleteAsEdit(transaction);
        return;
    }
    // The chain is listed before anything is removed, so the walk does not read the ties of a note
    // that is already gone.
    std::vector<CMidiNote*> chain;
    for (CMidiNote* n = note; n; n = n->GetTieNext()) {
        chain.push_back(n);
        if (n->GetTieNext() == note)
            break;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (CMidiMeasure* measure = (*it)->GetMeasure())
            measure->RemoveEvent(*it, true);
}

void CMidiQuantizer::MoveNote(CMidiNote* note, int32_t absoluteTime, int32_t length)
{
    if (transaction) {
        note->SetTimeAndDurationAsEdit(transaction, absoluteTime, length);
        return;
    }
    CMidiTrack* track = note->GetTrack();
    if (!track || !track->PlaceNote(note, absoluteTime, length))
        return;
    // The entered layer follows the current one.
    for (CMidiNote* n = note; n; n = n->GetTieNext()) {
        // The score converter reads entered times and durations; without this copy it would write
        // the notes as they stood before the move.
        n->SetEnteredTime(n->GetTime());
        n->SetEnteredDuration(n->GetDuration());
        if (n->GetTieNext() == note)
            break;
    }
}

void CMidiQuantizer::SetChainLength(CMidiNote* note, int32_t length)
{
    if (length < 1) {
        DeleteNote(note);
        return;
    }
    // The tied-duration edit is used for the head of a chain; a note with a tie before it is
    // placed again at its own start with the new length.
    if (transaction && !note->GetTiePrevious())
        note->SetTiedDurationAsEdit(transaction, length);
    else
        MoveNote(note, note->GetAbsoluteTime(), length);
}

// Times in a bar count from its start, so s is added to get absolute times. With onOff, start and
// end are rounded separately and the length is their difference; otherwise the length itself is
// rounded by roundingMode. On a 120 grid a note at 70 of length 100 starts at 120. Its end, 170,
// also rounds to 120, so onOff deletes it, while the other way with nearest rounding keeps it at
// length 120.
void CMidiQuantizer::QuantizeMeasure(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid, bool onOff)
{
    if (!measure || !measure->GetSystem())
        return;
    const int32_t a = Positive(startGrid), b = Positive(lengthGrid);
    const int32_t s = measure->GetSystem()->GetStartTime();
    // The events are listed first because moving and deleting notes changes the bar's own list.
    std::vector<CMidiTrackEvent*> work;
    work.reserve(static_cast<std::size_t>(measure->GetEventCount()));
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiTrackEvent* event = measure->GetEvent(i);
        if (IsEndMarker(event))
            continue;
        // A tied continuation is covered by its first note, whose full tied length is rounded
        // below.
        if (const auto* note = dynamic_cast<const CMidiNote*>(event); note && note->GetTiePrevious())
            continue;
        work.push_back(event);
    }
    if (tuplets) {
        std::vector<CMidiNote*> kept;
        // Groups are sought on the finer of the two grids, and their notes keep their played
        // times.
        for (const TupletGroup& group : FindTupletGroups(measure, 2, 3, std::min(a, b)))
            for (const TupletElement& element : group.elements)
                if (element.note)
                    kept.push_back(element.note);
        std::sort(kept.begin(), kept.end());
        std::erase_if(work, [&kept](CMidiTrackEvent* event) {
            auto* note = dynamic_cast<CMidiNote*>(event);
            return note && std::binary_search(kept.begin(), kept.end(), note);
        });
    }
    bool moved = false;
    for (CMidiTrackEvent* event : work) {
        if (selectedOnly && !event->IsSelected())
            continue;
        const int32_t d = event->GetTime();
        // Starts go to the nearest line whatever roundingMode says. One near the end can land on
        // the next bar: 1900 in a bar of 1920 becomes 1920.
        const int32_t e = RoundToGrid(d, a, 2);
        if (auto* note = dynamic_cast<CMidiNote*>(event)) {
            const int32_t f = note->GetTiedDuration(0);
            const int32_t length =
                onOff ? RoundToGrid(static_cast<int32_t>(std::min<int64_t>(int64_t{d} + f, INT32_MAX)), b, 2) - e
                      : RoundToGrid(f, b, roundingMode);
            if (length < 1)
                DeleteNote(note);
            else
                MoveNote(note, s + e, length);
        } else if (d != e) {
            if (transaction) {
                event->MoveAsEdit(transaction, s + e);
            } else {
                event->SetTimeAndData(e, e);
                moved = true;
            }
        }
    }
    (void)moved;
    measure->SortEvents();
}

void CMidiQuantizer::QuantizeMeasureOnOff(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid)
{
    QuantizeMeasure(measure, startGrid, lengthGrid, true);
}

void CMidiQuantizer::QuantizeMeasureOnDuration(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid)
{
    QuantizeMeasure(measure, startGrid, lengthGrid, false);
}

void CMidiQuantizer::QuantizeTrack(CMidiTrack* track, int32_t startGrid, int32_t lengthGrid)
{
    if (!track)
        return;
    // Notes pushed past the last bar add bars; the count is read again each time.
    for (int i = 0; i < track->GetMeasureCount(); ++i)
        QuantizeMeasureOnDuration(track->GetMeasure(i), startGrid, lengthGrid);
}

void CMidiQuantizer::QuantizePartOnOff(CMidiPart* part, int32_t startGrid, int32_t lengthGrid)
{
    if (!part)
        return;
    for (int t = 0; t < part->GetTrackCount(); ++t)
        if (CMidiTrack* track = part->GetTrack(t))
            for (int i = 0; i < track->GetMeasureCount(); ++i)
                QuantizeMeasureOnOff(track->GetMeasure(i), startGrid, lengthGrid);
}

void CMidiQuantizer::QuantizePartOnDuration(CMidiPart* part, int32_t startGrid, int32_t lengthGrid)
{
    if (!part)
        return;
    for (int t = 0; t < part->GetTrackCount(); ++t)
        QuantizeTrack(part->GetTrack(t), startGrid, lengthGrid);
}

void CMidiQuantizer::QuantizeMidiOnOff(CMidi* midi, int32_t startGrid, int32_t lengthGrid)
{
    if (!midi)
        return;
    for (int p = 0; p < midi->GetPartCount(); ++p)
        QuantizePartOnOff(midi->GetPart(p), startGrid, lengthGrid);
}

void CMidiQuantizer::QuantizeMidiOnDuration(CMidi* midi, int32_t startGrid, int32_t lengthGrid)
{
    if (!midi)
        return;
    for (int p = 0; p < midi->GetPartCount(); ++p)
        QuantizePartOnDuration(midi->GetPart(p), startGrid, lengthGrid);
}

// Collects notes with equal starts into chords and settles a chord once the next start is known.
// It relies on events in time order, and on quantising beforehand to make nearly equal starts
// equal.
void CMidiQuantizer::MakeMeasureOneVoice(CMidiMeasure* measure, bool unify)
{
    if (!measure)
        return;
    std::vector<CMidiNote*> notes;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiNote* note = AsNoteOn(measure->GetEvent(i));
        if (!note)
            continue;
        // A continuation within the bar is counted through its head; one that comes in from the
        // bar before stands for the rest of its chain.
        if (note->GetTiePrevious() && note->GetTiePrevious()->GetMeasure() == measure)
            continue;
        notes.push_back(note);
    }
    // Gives a chord one length if unify is set, then limits it to the next start. Lengths 240, 360
    // and 480 become 240 when shortening, 480 when lengthening and the mean, 360, for nearest. If
    // the next chord starts 240 later, 360 runs past it and the notes are set to 240.
    auto settle = [&](std::vector<CMidiNote*>& chord, int32_t start, int32_t next) {
        if (chord.empty())
            return;
        int32_t longest = 0, shortest = INT32_MAX;
        int64_t sum = 0;
        for (const CMidiNote* note : chord) {
            const int32_t length = ChainLengthFrom(note);
            longest = std::max(longest, length);
            shortest = std::min(shortest, length);
            sum += length;
        }
        std::vector<CMidiNote*> remaining;
        int32_t n = longest;
        if (unify && chord.size() > 1) {
            const int32_t common = roundingMode == 1   ? longest
                                   : roundingMode == 2 ? static_cast<int32_t>(sum / static_cast<int64_t>(chord.size()))
                                                       : shortest;
            for (CMidiNote* note : chord) {
                if (selectedOnly && !note->IsSelected()) {
                    remaining.push_back(note);
                    continue;
                }
                // Below 1 the call that follows deletes the note, so it must not reach the
                // limiting step.
                if (common >= 1)
                    remaining.push_back(note);
                SetChainLength(note, common);
            }
            n = common;
        } else {
            remaining = chord;
        }
        if (int64_t{next} < int64_t{start} + n) {
            for (CMidiNote* note : remaining) {
                if (selectedOnly && !note->IsSelected())
                    continue;
                SetChainLength(note, next - start);
            }
        }
    };
    std::vector<CMidiNote*> chord;
    int32_t chordStart = 0;
    for (CMidiNote* note : notes) {
        const int32_t x = note->GetTime();
        if (!chord.empty() && x != chordStart) {
            settle(chord, chordStart, x);
            chord.clear();
        }
        if (chord.empty())
            chordStart = x;
        chord.push_back(note);
    }
    measure->SortEvents();
}

void CMidiQuantizer::MakePartOneVoice(CMidiPart* part, bool unify)
{
    if (!part)
        return;
    for (int t = 0; t < part->GetTrackCount(); ++t)
        if (CMidiTrack* track = part->GetTrack(t))
            for (int i = 0; i < track->GetMeasureCount(); ++i)
                MakeMeasureOneVoice(track->GetMeasure(i), unify);
}

void CMidiQuantizer::MakeMidiOneVoice(CMidi* midi, bool unify)
{
    if (!midi)
        return;
    for (int p = 0; p < midi->GetPartCount(); ++p)
        MakePartOneVoice(midi->GetPart(p), unify);
}

std::vector<CMidiQuantizer::TupletGroup> CMidiQuantizer::FindTupletGroups(CMidiMeasure* measure, int numerator,
                                                                          int denominator, int32_t grid) const
{
    std::vector<TupletGroup> groups;
    if (!measure || denominator == 0)
        return groups;
    grid = Positive(grid);
    // The length of one group member: 2 to 3 over a grid of 120 gives 80.
    const int32_t unit = Positive(static_cast<int32_t>(int64_t{numerator} * grid / denominator));
    std::vector<CMidiNote*> candidates;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiNote* note = AsNoteOn(measure->GetEvent(i));
        if (note && !note->GetTiePrevious() && IsOnGrid(note->GetTiedDuration(0), grid))
            candidates.push_back(note);
    }
    std::size_t i = 0;
    // BuildTupletGroup moves i on by at least one note even when it gives up, so the loop ends.
    while (i < candidates.size()) {
        TupletGroup group;
        if (BuildTupletGroup(measure, candidates, i, grid, unit, group))
            groups.push_back(std::move(group));
    }
    return groups;
}

// k is the group's start and l the length gathered so far. While candidates last, notes are added
// until there are two elements and l lies on the grid. With grid 120, unit 80, tolerance 40 and
// nearest rounding, notes of length 120 at 0, 80 and 160 count 80 each. The sums 80 and 160 are
// off the grid and 240 is on it, so the group runs from 0 to 240.
bool CMidiQuantizer::BuildTupletGroup(CMidiMeasure* measure, const std::vector<CMidiNote*>& candidates,
                                      std::size_t& i, int32_t grid, int32_t unit, TupletGroup& group) const
{
    CMidiNote* first = candidates[i++];
    const int32_t e = first->GetTime();
    const int32_t firstLength = RoundToGrid(first->GetTiedDuration(0), unit);
    int64_t k = e, l = firstLength;
    if (IsOnGrid(e, grid)) {
        group.elements.push_back({first, firstLength});
    } else {
        const CMidiTrackEvent* before = measure->FindLastEventBeforeOfKind(e, kMidiNote, -1);
        const auto* previous = dynamic_cast<const CMidiNote*>(before);
        // A first note off the grid needs a rest before it, measured from the end of the previous
        // note or from the bar's start; the group then begins at that rest.
        const int64_t from = previous ? int64_t{previous->GetTime()} + previous->GetDuration() : 0;
        const int64_t gap = e - from;
        if (gap < 1 || gap > INT32_MAX || !IsOnGrid(static_cast<int32_t>(gap), unit) || gap < tolerance)
            return false;
        const int32_t rest = RoundToGrid(static_cast<int32_t>(gap), unit);
        k = e - rest;
        l = int64_t{firstLength} + rest;
        group.elements.push_back({nullptr, rest});
        group.elements.push_back({first, firstLength});
    }
    auto onGrid = [&](int64_t value) {
        return value >= INT32_MIN && value <= INT32_MAX && IsOnGrid(static_cast<int32_t>(value), grid);
    };
    while (!onGrid(l) || group.elements.size() < 2) {
        if (i >= candidates.size())
            break;
        CMidiNote* next = candidates[i];
        const int64_t h = next->GetTime();
        const int64_t gap = h - k - l;
        if (gap >= tolerance) {
            const int32_t rest = RoundToGrid(static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX)), unit);
            group.elements.push_back({nullptr, rest});
            l += rest;
            // When the rest alone completes the group, the next note is not consumed and can open
            // a group of its own.
            if (onGrid(l) && group.elements.size() >= 2)
                break;
        }
        const int32_t length = RoundToGrid(next->GetTiedDuration(0), unit);
        group.elements.push_back({next, length});
        l += length;
        ++i;
    }
    if (!onGrid(l)) {
        const CMidiTrackEvent* after =
            measure->FindFirstEventFromOfKind(static_cast<int32_t>(std::clamp<int64_t>(k + l, 0, INT32_MAX)), kMidiNote, -1);
        // The length does not fit yet, so a closing rest up to the next note, or to the bar's end,
        // may fill it.
        const int64_t d = after ? after->GetTime() : measure->GetBarLength();
        const int64_t closing = d - k - l;
        const int32_t rest =
            closing < INT32_MIN || closing > INT32_MAX ? 0 : RoundToGrid(static_cast<int32_t>(closing), unit);
        // Without room for that rest the group is dropped, and the notes it took are not tried
        // again, as i has passed them.
        if (rest < 1)
            return false;
        group.elements.push_back({nullptr, rest});
        l += rest;
    }
    group.start = static_cast<int32_t>(k);
    group.length = static_cast<int32_t>(std::clamp<int64_t>(l, INT32_MIN, INT32_MAX));
    return onGrid(l);
}
