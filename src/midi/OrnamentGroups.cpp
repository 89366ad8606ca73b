/*
 * Cuts written notes into the shorter notes of trills, mordents, turns, tremolos and glissandos.
 * An Apply that finds its data begins the generated list, shortens the written note to the first
 * slot, gets the further notes from GenerateNote, hangs the first of them on the written note with
 * SetExpansionNext and closes with EndNotes. Where the written note may be tied onward, DetachTied
 * takes the continuation off before the cut and ReattachTied hangs it behind the last note. When
 * the score data is missing, the generated notes are deleted instead.
 */
#include "midi/OrnamentGroups.h"

#include <algorithm>
#include <cmath>

#include "midi/ExpressionGroups.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/ScoreSync.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

using namespace midi_groups;

namespace midi_groups {

// Moves the head's diatonic index by steps and converts it to a key, altered by the given
// accidental or, without an effective one, by the column's state for that index. Without a
// notehead or clef, with a percussion or tablature clef, or with an index below zero, it goes two
// semitones from fallbackKey: 60 gives 62 upwards and 58 downwards. Results stay within 0..127.
int AuxiliaryKey(const CNoteBaseChunk* note, int steps, int accidental, int fallbackKey)
{
    const auto* head = dynamic_cast<const CNoteChunk*>(note);
    const CClefChunk* clef = head ? head->GetClef() : nullptr;
    const int fallback = std::clamp(fallbackKey + (steps > 0 ? 2 : -2), 0, 127);
    if (!clef || clef->GetKind() == kClefPercussion || clef->GetKind() == kClefTablature)
        return fallback;
    const int d = head->ComputeDiatonicIndex() + steps;
    if (d < 0)
        return fallback;
    int alteration = 0;
    if (IsEffectiveAccidental(accidental)) {
        alteration = AccidentalAlteration(accidental);
    } else if (const CVeBaseChunk* context = head->GetContextColumn()) {
        alteration = ReadAccidentalState(context->GetStateAfter(), d);
    }
    const CStemChunk* stem = head->GetStem();
    return std::clamp(DiatonicToMidiPitch(d, alteration, stem ? stem->GetOctaveShift() : 0), 0, 127);
}

} // namespace midi_groups

namespace {

// The stem's last head and its twin when that lies in the measure and the group plays on it.
CMidiNote* OrnamentNote(const CMidiNoteGroup& group, CDurationChunk* chunk, CMidiMeasure* measure,
                        CNoteChunk** head)
{
    // The head is written only on success, so a caller may read it only when a note comes back. On
    // null the stem ornaments generate nothing but still reach EndNotes.
    auto* stem = dynamic_cast<CStemChunk*>(chunk);
    CNoteChunk* last = stem ? stem->GetLastNote() : nullptr;
    CMidiNote* note = last ? last->GetMidiNote() : nullptr;
    if (!note || note->GetMeasure() != measure || !NoteGroupApplies(note, &group))
        return nullptr;
    if (head)
        *head = last;
    return note;
}

// Takes the written note's tied continuation off while the note is cut.
CMidiNote* DetachTied(CMidiNote* note)
{
    // The caller has to pass the result to ReattachTied after the cut, or the continuation stays
    // unlinked.
    CMidiNote* tied = note->GetTieNext();
    if (tied)
        note->SetTieNext(nullptr);
    return tied;
}

// The ornament's last note continues in the written note's tied note again:
// as a tie when asked (or when it ends where that note starts), else in the expansion chain.
void ReattachTied(CMidiNote* last, CMidiNote* tied, bool alwaysTie, bool sameKeyNeeded)
{
    if (!tied || !last)
        return;
    // A last note at 480 that lasts 240 meets a continuation at 720. With sameKeyNeeded the keys
    // must match as well, because a tie between different keys would not be one held note.
    const bool meets = last->GetAbsoluteTime() + last->GetDuration() == tied->GetAbsoluteTime()
                       && (!sameKeyNeeded || last->GetKey() == tied->GetKey());
    if (alwaysTie || meets)
        last->SetTieNext(tied);
    else
        last->SetExpansionNext(tied);
}

} // namespace

// ------------------------------------------------------------ trill

bool CMidiTrill::GetTrill(int& rate, int& accidental) const
{
    const auto* trill = dynamic_cast<const CTrillChunkData*>(GetScorePartner());
    if (!trill)
        return false;
    // The low six bits are the rate, so it lies within 0..63. At 0 Apply leaves the notes uncut.
    rate = trill->GetValueWord() & 0x3F;
    accidental = trill->GetAccidental();
    return true;
}

void CMidiTrill::Apply(CMidiMeasure* measure)
{
    int rate = 0;
    int accidental = 0;
    if (!GetTrill(rate, accidental)) {
        DeleteAllNotes();
        return;
    }
    BeginNotes(measure);
    const int tpq = TicksPerQuarter(measure);
    // Works on a copy, so the loop stays valid if the group's list changes while notes are
    // generated.
    for (CMidiNote* note : std::vector<CMidiNote*>(GetNotes())) {
        auto* head = dynamic_cast<CNoteChunk*>(note->GetScorePartner());
        if (note->GetMeasure() != measure || !NoteGroupApplies(note, this) || rate == 0)
            continue;
        if (note->GetScorePartner() && !head)
            continue; // tablature notes do not trill
        // At least one tick, so that a note without length still gives a valid count of pairs; the
        // check of h below then leaves it whole.
        const int64_t length = std::max(note->GetDuration(), 1);
        // Rounded up to whole pairs of main and upper note. At 480 ticks a quarter and rate 8, a
        // note of 480 ticks gives 4 pairs with slots of 60; one of 485 gives 5 pairs with slots of
        // 48.
        const int64_t pairs =
            static_cast<int64_t>(std::ceil(static_cast<double>(length) / tpq * rate * 0.5));
        if (pairs < 1)
            continue;
        const int64_t h = length / (2 * pairs);
        // The integer division gives 0 when there are fewer ticks than slots, such as 1 tick for
        // one pair. The note then stays whole; a step of 0 would also keep the loop below from
        // advancing.
        if (!(0 < h && h < length))
            continue;
        const int mainKey = note->GetKey();
        const int upperKey = head ? AuxiliaryKey(head, 1, accidental, mainKey) : std::min(mainKey + 2, 127);
        const int32_t start = note->GetAbsoluteTime();
        const int64_t end = start + length;
        CMidiNote* tied = DetachTied(note);
        SetPlayedLength(note, static_cast<int32_t>(h));
        CMidiNote* last = note;
        int index = 0;
        for (int64_t t = start + h; t + h <= end; t += h, ++index) {
            CMidiNote* made = GenerateNote(*this, *note, static_cast<int32_t>(t), static_cast<int32_t>(h));
            if (!made)
                break;
            // The written note holds the first main slot, so generated notes with an even index
            // take the upper key.
            made->SetKey(index % 2 == 0 ? upperKey : mainKey);
            if (last == note)
                note->SetExpansionNext(made);
            last = made;
        }
        // The last note takes the ticks the division left over: with 485 ticks and slots of 48 the
        // tenth note starts at 432 and lasts 53. If not even the first note could be generated,
        // the written note gets its full length back.
        if (last != note)
            SetPlayedLength(last, static_cast<int32_t>(end - last->GetAbsoluteTime()));
        else
            SetPlayedLength(note, static_cast<int32_t>(end - start));
        // After an even number of notes the trill ends on the upper key, so the continuation
        // normally joins the expansion chain. After an odd number it ends on the main key and can
        // be tied.
        ReattachTied(last, tied, false, true);
    }
    EndNotes(*this);
}

// ------------------------------------------------------------ stem ornaments

void CMidiStemOrnament::SetChunk(CDurationChunk* chunk)
{
    // The comparison has to come before the base call, which takes over the new chunk. Setting the
    // same stem again keeps the generated notes for reuse.
    if (chunk != GetChunk())
        DeleteAllNotes();
    CMidiArticulationNoteAddingGroup::SetChunk(chunk);
}

CStemChunk* CMidiStemOrnament::BeginStemNotes(CMidiMeasure* measure)
{
    // On null BeginNotes has not run, so the caller returns at once without EndNotes. With a stem
    // the caller must go on to EndNotes.
    auto* stem = dynamic_cast<CStemChunk*>(GetChunk());
    if (!stem) {
        DeleteAllNotes();
        return nullptr;
    }
    BeginNotes(measure);
    return stem;
}

// ------------------------------------------------------------ mordent

void CMidiMordent::Apply(CMidiMeasure* measure)
{
    CStemChunk* stem = BeginStemNotes(measure);
    if (!stem)
        return;
    CNoteChunk* head = nullptr;
    if (CMidiNote* note = OrnamentNote(*this, stem, measure, &head)) {
        const int32_t length = note->GetDuration();
        // An eighth of the length goes to each of the first two notes and the rest to the third:
        // 480 ticks give 60, 60 and 360. A note under 8 ticks gives 0 and stays whole.
        const int32_t b = length / 8;
        if (b > 0) {
            const CStemArticulations& record = stem->GetArticulations();
            const int aux = IsLower()
                                ? AuxiliaryKey(head, -1, record[CStemArticulations::kOrnamentAccidentalBelow], note->GetKey())
                                : AuxiliaryKey(head, 1, record[CStemArticulations::kOrnamentAccidentalAbove], note->GetKey());
            const int32_t start = note->GetAbsoluteTime();
            CMidiNote* tied = DetachTied(note);
            SetPlayedLength(note, b);
            CMidiNote* second = GenerateNote(*this, *note, start + b, b);
            if (second) {
                second->SetKey(aux);
                note->SetExpansionNext(second);
            }
            CMidiNote* third = GenerateNote(*this, *note, start + 2 * b, length - 2 * b);
            // If the third note could not be made, the written note takes the continuation back.
            // The tie is made without comparing times or keys.
            ReattachTied(third ? third : note, tied, true, false);
        }
    }
    EndNotes(*this);
}

// ------------------------------------------------------------ turn

void CMidiTurn::Apply(CMidiMeasure* measure)
{
    CStemChunk* stem = BeginStemNotes(measure);
    if (!stem)
        return;
    CNoteChunk* head = nullptr;
    if (CMidiNote* note = OrnamentNote(*this, stem, measure, &head)) {
        // A note of 480 ticks gives five notes of 96, starting at 0, 96, 192, 288 and 384. Under 5
        // ticks the note stays whole.
        const int32_t a = note->GetDuration() / 5;
        if (a > 0) {
            const CStemArticulations& record = stem->GetArticulations();
            const int mainKey = note->GetKey();
            const int upper = AuxiliaryKey(head, 1, record[CStemArticulations::kOrnamentAccidentalAbove], mainKey);
            const int lower = AuxiliaryKey(head, -1, record[CStemArticulations::kOrnamentAccidentalBelow], mainKey);
            const int32_t start = note->GetAbsoluteTime();
            CMidiNote* tied = DetachTied(note);
            SetPlayedLength(note, a);
            CMidiNote* last = note;
            const int keys[4] = {lower, mainKey, upper, mainKey};
            for (int k = 0; k < 4; ++k) {
                CMidiNote* made = GenerateNote(*this, *note, start + (k + 1) * a, a);
                if (!made)
                    break;
                made->SetKey(keys[k]);
                if (last == note)
                    note->SetExpansionNext(made);
                last = made;
            }
            // The tie is forced because the division can drop up to 4 ticks: from 482 ticks the
            // last note ends at 480, and a test for meeting times would fail.
            ReattachTied(last, tied, true, false);
        }
    }
    EndNotes(*this);
}

// ------------------------------------------------------------ tremolo

void CMidiTremolo::Apply(CMidiMeasure* measure)
{
    CStemChunk* stem = BeginStemNotes(measure);
    if (!stem)
        return;
    if (CMidiNote* note = OrnamentNote(*this, stem, measure, nullptr)) {
        // A file's count above four counts as four; every note lasts at least a tick.
        const int strokes = std::clamp<int>(stem->GetArticulations()[CStemArticulations::kTremolo], 0,
                                            kMaxOrnamentStrokes);
        // The slot d stays fractional, while the sounding length l is two thirds of it, rounded,
        // so that repeated notes are separated. At 480 ticks a quarter, 3 strokes give slots of 60
        // and notes of 40.
        const double d = TicksPerQuarter(measure) / std::pow(2.0, strokes);
        const int32_t l = std::max(static_cast<int32_t>(d - d / 3 + 0.5), 1);
        const int32_t length = note->GetDuration();
        const int32_t start = note->GetAbsoluteTime();
        // The latest start whose whole slot still fits. A note of 480 ticks with slots of 60
        // allows starts up to 420, which makes seven generated notes after the written one.
        const double lastStart = static_cast<double>(start) + length - d;
        // A note no longer than one slot has no room for a repeat and is left as written, with its
        // tie in place.
        if (strokes > 0 && d > 0 && length > d) {
            CMidiNote* tied = DetachTied(note);
            SetPlayedLength(note, l);
            CMidiNote* last = note;
            for (int k = 1; start + k * d <= lastStart; ++k) {
                // Each start is computed from k and rounded by itself, so rounding errors do not
                // add up: slots of 7.5 start at 8, 15, 23 and 30.
                CMidiNote* made = GenerateNote(*this, *note, static_cast<int32_t>(start + k * d + 0.5), l);
                if (!made)
                    break;
                if (last == note)
                    note->SetExpansionNext(made);
                last = made;
            }
            // The last stroke is shorter than its slot and so normally ends before the
            // continuation, which then goes into the expansion chain.
            ReattachTied(last, tied, false, false);
        }
    }
    EndNotes(*this);
}

// ------------------------------------------------------------ glissando

bool CMidiGlissando::GetEnds(CMidiNote*& start, CMidiNote*& end, bool& endStartsAnother) const
{
    // True means only that there is glissando data. Either note can still be null, when its end is
    // not set or has no twin.
    const auto* glissando = dynamic_cast<const CGlissChunkData*>(GetScorePartner());
    if (!glissando)
        return false;
    start = glissando->GetStartNote() ? glissando->GetStartNote()->GetMidiNote() : nullptr;
    end = glissando->GetEndNote() ? glissando->GetEndNote()->GetMidiNote() : nullptr;
    endStartsAnother = glissando->GetEndNote() && glissando->GetEndNote()->GetGlissandoOut() != nullptr;
    return true;
}

bool CMidiGlissando::RemoveNote(CMidiNote* note)
{
    // The slide is derived from both ends, so losing one makes the generated notes invalid. A note
    // that was not in the group changes nothing.
    const bool removed = CMidiNormalNoteAddingGroup::RemoveNote(note);
    if (removed)
        DeleteAllNotes();
    return removed;
}

int32_t CMidiGlissando::GetFirstTime() const
{
    CMidiNote* a = nullptr;
    CMidiNote* b = nullptr;
    bool chained = false;
    return GetEnds(a, b, chained) && a ? a->GetAbsoluteTime() : 0;
}

void CMidiGlissando::Apply(CMidiMeasure* measure)
{
    CMidiNote* a = nullptr;
    CMidiNote* b = nullptr;
    bool chained = false;
    if (!GetEnds(a, b, chained)) {
        DeleteAllNotes();
        return;
    }
    // Runs from the start note's measure only, over the whole generated list.
    if (!a || a->GetMeasure() != measure)
        return;
    BeginNotes(measure);
    // Set after BeginNotes, so that these bounds hold for GenerateNote. The slide can cross
    // barlines, so notes of every measure are up for reuse.
    m_runNext = 0;
    m_runEnd = Items().size();
    // A tie out of the start note or into the end note rules the slide out, since the slide has to
    // leave the one and reach the other directly.
    const bool usable = b && b->GetMeasure() && !a->GetTieNext() && !b->GetTiePrevious()
                        && NoteGroupApplies(a, this) && NoteGroupApplies(b, this);
    const int m = usable ? std::abs(b->GetKey() - a->GetKey()) : 0;
    const int64_t ta = usable ? a->GetAbsoluteTime() : 0;
    int64_t tb = usable ? b->GetAbsoluteTime() : 0;
    if (chained)
        tb -= b->GetDuration() / 2;
    // Two ends a semitone apart have no key between them, and an end that does not come after the
    // start leaves no time to fill.
    if (usable && m > 1 && tb > ta) {
        // Ticks for each semitone. From key 60 at 0 to key 64 at 480, v is 120: the start note
        // keeps 120 ticks, and 61, 62 and 63 start at 120, 240 and 360.
        const double v = static_cast<double>(tb - ta) / m;
        const double dv = static_cast<double>(b->GetVelocity() - a->GetVelocity()) / m;
        const int64_t first = static_cast<int64_t>(std::ceil(v));
        SetPlayedLength(a, static_cast<int32_t>(first));
        const int direction = b->GetKey() > a->GetKey() ? 1 : -1;
        int64_t current = ta + first;
        double d = static_cast<double>(ta + first) + v;
        double velocity = a->GetVelocity();
        CMidiNote* last = a;
        for (int key = a->GetKey() + direction; key != b->GetKey(); key += direction) {
            const int64_t e = static_cast<int64_t>(d + 0.5);
            // In a fast slide v can be below one tick, and a key whose end rounds to the current
            // tick is left out. The exact end d and the velocity advance all the same, so later
            // keys keep their place.
            if (e != current) {
                CMidiNote* made = GenerateNote(*this, *a, static_cast<int32_t>(current), static_cast<int32_t>(e - current));
                if (made) {
                    made->SetKey(key);
                    const int vel = std::clamp(static_cast<int>(velocity + 0.5), 0, 127);
                    made->SetVelocity(vel, true);
                    // A generated note can carry tied continuations of its own; they are marked as
                    // this group's too.
                    for (CMidiNote* tied = made->GetTieNext(); tied; tied = tied->GetTieNext())
                        tied->SetGeneratingGroup(this);
                    if (last == a)
                        a->SetExpansionNext(made);
                    last = made;
                }
                current = e;
            }
            d += v;
            velocity += dv;
        }
    }
    EndNotes(*this);
}

// ------------------------------------------------------------ alternating tremolo

bool CMidiAltTremolo::GetStrokes(int& strokes) const
{
    const auto* tremolo = dynamic_cast<const CLongTremoloChunkData*>(GetScorePartner());
    if (!tremolo)
        return false;
    strokes = tremolo->GetStrokeCount();
    return true;
}

bool CMidiAltTremolo::RemoveNote(CMidiNote* note)
{
    // The pattern needs both notes, so the generated ones go as soon as either leaves.
    const bool removed = CMidiNormalNoteAddingGroup::RemoveNote(note);
    if (removed)
        DeleteAllNotes();
    return removed;
}

void CMidiAltTremolo::Apply(CMidiMeasure* measure)
{
    int strokes = 0;
    if (!GetStrokes(strokes) || GetNotes().size() != 2) {
        DeleteAllNotes();
        return;
    }
    CMidiNote* a = GetNotes()[0];
    CMidiNote* b = GetNotes()[1];
    if (a->GetMeasure() != measure)
        return;
    // The second note must start where the first ends, also across a barline, and no tie may join
    // them to each other or lie between them. Otherwise there is no joint length to fill.
    const bool meets = !a->GetTieNext() && !b->GetTiePrevious() && b->GetMeasure()
                       && NotesAreAdjacent(a->GetTime() + a->GetDuration(), a->GetMeasure(), b->GetTime(),
                                           b->GetMeasure());
    if (!meets || !NoteGroupApplies(a, this) || !NoteGroupApplies(b, this)) {
        DeleteAllNotes();
        return;
    }
    BeginNotes(measure);
    // As in the glissando, the whole list is up for reuse, because the two notes can lie in
    // different measures.
    m_runNext = 0;
    m_runEnd = Items().size();
    // A file's count above four counts as four; every note lasts at least a tick.
    strokes = std::clamp(strokes, 0, kMaxOrnamentStrokes);
    const double d = TicksPerQuarter(measure) / std::pow(2.0, strokes);
    const int32_t l = std::max(static_cast<int32_t>(d - d / 3 + 0.5), 1);
    const int64_t start = a->GetAbsoluteTime();
    // The end time of both notes together, not a duration, taken before either is cut.
    const double total = static_cast<double>(start) + a->GetDuration() + b->GetDuration();
    // Only the second note can have a continuation here, since a tie out of the first has been
    // ruled out above.
    CMidiNote* tied = DetachTied(b);
    SetPlayedLength(a, l);
    CMidiNote* last = a;
    double t = static_cast<double>(start) + d;
    // Two notes of 480 ticks from time 0 with slots of 60 end at 960. The loop fills the slots
    // from 60 to 840 with 14 notes, the second note's key first, and leaves the slot at 900.
    for (int k = 0; t < total - d; ++k, t += d) {
        CMidiNote* made = GenerateNote(*this, k % 2 == 0 ? *b : *a, static_cast<int32_t>(t + 0.5), l);
        if (!made)
            break;
        if (last == a)
            a->SetExpansionNext(made);
        last = made;
    }
    // The second written note is moved into the slot after the last generated note, from 480 to
    // 900 in the example. If GenerateNote gave nothing, t is still the slot that failed, and the
    // note goes there.
    SetPlayedTimeAndLength(b, static_cast<int32_t>(t + 0.5), l);
    // Closes the chain from the first written note to the second; with nothing generated, last is
    // the first note itself.
    last->SetExpansionNext(b);
    ReattachTied(b, tied, false, false);
    EndNotes(*this);
}
