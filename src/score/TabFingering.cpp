/*
 * Chooses a string and fret for each note of one tablature column at the lowest total price. Run
 * settles the hand position, orders the notes by pitch, deletes those beyond the number of
 * strings, and prepares tables for a recursive search that places successive notes on rising
 * strings. Search adds up prices per note to discard hopeless branches early, while Score gives
 * the final price of a full placement. The helpers read members that Run fills, so they depend on
 * its order of steps.
 */
#include "score/TabFingering.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "score/Measure.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int64_t kNegativeFretPenalty = 10000;
constexpr int64_t kLimitPenalty = 1000;
constexpr int64_t kSpanPenalty = 100;
constexpr int kMostComfortableSpan = 3;
constexpr int kHighestHandPosition = 24;

// The hand position of a column: the smallest of its tablature stems'.
int HandPositionOf(const CVerticalEventChunk& column)
{
    // Without a tablature stem the result stays at the maximum, which Run then turns into 0
    // because it exceeds kHighestHandPosition.
    int hand = std::numeric_limits<int32_t>::max();
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (const CDurationChunk* member = column.GetVoiceChunk(slot);
            member && member->GetTag() == CTabulatureStemChunk::kTag)
            hand = std::min(hand, static_cast<const CTabulatureStemChunk*>(member)->GetLowestFret());
    return hand;
}

} // namespace

int CTabFingering::StringLimit(int string)
{
    // The limit is soft: a higher fret is still allowed but costs kLimitPenalty.
    if (string <= 1)
        return 12;
    return string == 2 ? 14 : 24;
}

int64_t CTabFingering::Score(const Candidate& candidate, int h)
{
    int64_t cost = 0;
    int64_t lowest = std::numeric_limits<int64_t>::max();
    int64_t highest = 0;
    for (std::size_t i = 0; i < candidate.size(); ++i) {
        if (!candidate[i].note)
            continue;
        const int64_t v = candidate[i].fret;
        if (v < 0)
            cost += kNegativeFretPenalty;
        if (v > StringLimit(static_cast<int>(i)))
            cost += kLimitPenalty;
        // Both distance from the hand and height on the neck cost. With the hand at 5, frets 0, 7
        // and 5 cost 5, 9 and 5; the lowest fretted note adds 5 more below, for a total of 24.
        cost += std::llabs(h - v) + v;
        // Open strings need no finger, so they do not count towards the span.
        if (v != 0) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    const bool anyLowest = lowest != std::numeric_limits<int64_t>::max();
    // A span up to 3 is free; beyond that its whole width is charged, so frets 2 and 7 add 500.
    if (anyLowest && lowest < highest && highest - lowest > kMostComfortableSpan)
        cost += kSpanPenalty * (highest - lowest);
    if (anyLowest)
        cost += lowest;
    return cost;
}

int64_t CTabFingering::NoteCost(std::size_t note, int string) const
{
    // These are the terms of Score that depend on one note alone. The two must be changed
    // together, since Search rejects branches on this price but ranks full placements by Score.
    const int64_t v = int64_t{m_pitches[note]} - m_measure->GetStringPitch(string, 0);
    int64_t cost = std::llabs(m_hand - v) + v;
    if (v < 0)
        cost += kNegativeFretPenalty;
    if (v > StringLimit(string))
        cost += kLimitPenalty;
    return cost;
}

int64_t CTabFingering::RestBound(std::size_t k, int s) const
{
    // The table is flat, with one row per note and m_strings + 1 columns; the extra column stands
    // for no string left.
    return m_restBound[k * static_cast<std::size_t>(m_strings + 1) + static_cast<std::size_t>(s)];
}

void CTabFingering::Search(std::size_t note, int firstString, int64_t partial)
{
    const std::size_t count = m_notes.size();
    // Leaves one string for each note still to come: with 6 strings and 3 notes the first note may
    // go no higher than string 3.
    const int lastString = m_strings - static_cast<int>(count - note);
    for (int string = firstString; string <= lastString; ++string) {
        // A string tuned and limited like a free one below it gives the same
        // frets with less room for the notes after: never cheaper, and later.
        if (m_sameBelow[static_cast<std::size_t>(string)] >= firstString)
            continue;
        const int64_t cost = partial + NoteCost(note, string);
        // What the other notes add, span and lowest fret included, is never below the bound.
        if (m_found && cost + RestBound(note + 1, string + 1) >= m_best)
            continue;
        Entry& entry = m_current[static_cast<std::size_t>(string)];
        entry.note = m_notes[note];
        // The difference is taken in 64 bits and clamped because the entry stores an int.
        entry.fret = static_cast<int>(std::clamp<int64_t>(int64_t{m_pitches[note]} - m_measure->GetStringPitch(string, 0),
                                                         std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
        if (note + 1 == count) {
            const int64_t total = Score(m_current, m_hand);
            // Ties keep the placement found first, the one on lower strings.
            if (!m_found || total < m_best) {
                m_found = true;
                m_best = total;
                m_chosen = m_current;
            }
        } else {
            Search(note + 1, string + 1, cost);
        }
        // Clearing the entry keeps m_current down to the current path before the next string is
        // tried.
        entry = Entry();
    }
}

void CTabFingering::Run(CEditTransaction* transaction, CVerticalEventChunk& event, int h)
{
    m_measure = event.GetMeasure();
    m_chosen.clear();
    // m_best needs no reset, as it is read only after m_found is set.
    m_found = false;
    if (!m_measure)
        return;
    m_strings = TabStringCount(*m_measure);
    // A negative h asks for the hand position of the previous column, or 0 if there is none.
    if (h < 0) {
        const CVerticalEventChunk* previous = event.GetPrevious(false, false);
        h = previous ? HandPositionOf(*previous) : 0;
        if (h > kHighestHandPosition)
            h = 0;
    }
    m_hand = h;

    m_notes.clear();
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (CDurationChunk* member = event.GetVoiceChunk(slot); member && member->GetTag() == CTabulatureStemChunk::kTag)
            static_cast<CTabulatureStemChunk*>(member)->CollectNotes(m_notes);
    // No note, or no string to put one on: the column stays as it is.
    if (m_notes.empty() || m_strings == 0)
        return;

    const int64_t low = m_measure->GetStringPitch(0, 0);
    const int64_t high = int64_t{m_measure->GetStringPitch(m_strings - 1, 0)} + kMaxTabFret;
    struct Keyed {
        CTabulatureNoteChunk* note;
        int pitch;
        bool outside;
        int voice;
    };
    std::vector<Keyed> keyed;
    for (CTabulatureNoteChunk* note : m_notes) {
        const int pitch = note->GetMidiPitch(true);
        keyed.push_back({note, pitch, pitch > high || pitch < low, note->GetVoice()});
    }
    // Notes outside the instrument's range go last whatever their pitch; the rest rise in pitch,
    // and equal pitches put the higher voice first. The deletion below takes from the back, so
    // out-of-range notes go first, then the highest.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.outside != b.outside)
            return !a.outside;
        if (a.pitch != b.pitch)
            return a.pitch < b.pitch;
        return a.voice > b.voice;
    });
    // Afterwards there are no more notes than strings, which Search relies on to place them all.
    while (keyed.size() > static_cast<std::size_t>(m_strings)) {
        keyed.back().note->DeleteUndoable(transaction, 0);
        keyed.pop_back();
    }
    m_notes.clear();
    m_pitches.clear();
    for (const Keyed& entry : keyed) {
        m_notes.push_back(entry.note);
        m_pitches.push_back(entry.pitch);
    }

    // The least additive price of the notes from k on, from string s on.
    const std::size_t count = m_notes.size();
    const auto width = static_cast<std::size_t>(m_strings + 1);
    // A quarter of the maximum leaves room to add a note's price without overflow.
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max() / 4;
    m_restBound.assign((count + 1) * width, kNone);
    for (std::size_t s = 0; s < width; ++s)
        m_restBound[count * width + s] = 0;
    // Filled from the last note and last string backwards, as each cell needs the ones after it:
    // either string s is passed over, or note k takes it and the rest start at s + 1.
    for (std::size_t k = count; k-- > 0;)
        for (int s = m_strings - 1; s >= 0; --s) {
            int64_t best = m_restBound[k * width + static_cast<std::size_t>(s) + 1];
            if (s <= m_strings - static_cast<int>(count - k))
                best = std::min(best, NoteCost(k, s) + m_restBound[(k + 1) * width + static_cast<std::size_t>(s) + 1]);
            m_restBound[k * width + static_cast<std::size_t>(s)] = std::min(best, kNone);
        }
    m_sameBelow.assign(static_cast<std::size_t>(m_strings), -1);
    for (int s = 0; s < m_strings; ++s)
        for (int below = s - 1; below >= 0; --below)
            if (m_measure->GetStringPitch(below, 0) == m_measure->GetStringPitch(s, 0)
                && StringLimit(below) == StringLimit(s)) {
                // The nearest lower twin is kept; -1 means none and never passes the test in
                // Search.
                m_sameBelow[static_cast<std::size_t>(s)] = below;
                break;
            }
    m_current.assign(static_cast<std::size_t>(m_strings), Entry());
    Search(0, 0, 0);

    for (std::size_t string = 0; string < m_chosen.size(); ++string) {
        CTabulatureNoteChunk* note = m_chosen[string].note;
        if (!note)
            continue;
        // Fret and string are written only where they differ, so a column already placed this way
        // is not changed.
        if (note->GetFret() != m_chosen[string].fret)
            note->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamFret, m_chosen[string].fret);
        if (note->GetString() != static_cast<int>(string))
            note->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamString, static_cast<int>(string));
    }
}
