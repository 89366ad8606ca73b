#pragma once
// Ornament groups: the MIDI twins of markings that cut a written note into a
// sequence of shorter notes. The written note keeps the first slot; the group
// generates the others and reuses them from one regeneration to the next.

#include <cstdint>

#include "midi/MidiNoteGroup.h"

class CNoteBaseChunk;
class CStemChunk;

// The most tremolo strokes that count; more count as this many.
constexpr int kMaxOrnamentStrokes = 4;

// Alternates the written note with the note a step above at the trill's rate.
class CMidiTrill : public CMidiNormalNoteAddingGroup {
public:
    explicit CMidiTrill(int32_t id) : CMidiNormalNoteAddingGroup(kTrill, id) {}
    void Apply(CMidiMeasure* measure) override;
    // Notes per quarter (0: no trill) and the upper note's accidental; false without trill data.
    virtual bool GetTrill(int& rate, int& accidental) const;
};

// An ornament of one stem: its notes go when it moves to another stem.
class CMidiStemOrnament : public CMidiArticulationNoteAddingGroup {
public:
    using CMidiArticulationNoteAddingGroup::CMidiArticulationNoteAddingGroup;
    void SetChunk(CDurationChunk* chunk) override;

protected:
    // The stem, its notes begun in the measure; null (its notes gone) without one.
    CStemChunk* BeginStemNotes(CMidiMeasure* measure);
};

// Main, auxiliary, main on the stem's last note (kind 15: the lower auxiliary).
class CMidiMordent : public CMidiStemOrnament {
public:
    CMidiMordent(int32_t id, bool lower) : CMidiStemOrnament(lower ? kMordentLast : kMordentFirst, id) {}
    bool IsLower() const { return GetKind() == kMordentLast; }
    void Apply(CMidiMeasure* measure) override;
};

// Lower, main, upper, main after the stem's last note, five equal notes.
class CMidiTurn : public CMidiStemOrnament {
public:
    explicit CMidiTurn(int32_t id) : CMidiStemOrnament(kTurn, id) {}
    void Apply(CMidiMeasure* measure) override;
};

// Repeats the stem's last note in slots of a quarter / 2^strokes.
class CMidiTremolo : public CMidiStemOrnament {
public:
    explicit CMidiTremolo(int32_t id) : CMidiStemOrnament(kTremolo, id) {}
    void Apply(CMidiMeasure* measure) override;
};

// Slides through the keys between a start and an end note.
class CMidiGlissando : public CMidiNormalNoteAddingGroup {
public:
    explicit CMidiGlissando(int32_t id) : CMidiNormalNoteAddingGroup(kGlissando, id) {}
    bool RemoveNote(CMidiNote* note) override;
    void Apply(CMidiMeasure* measure) override;
    void MarkDirty(CMidiMeasure*) override { MarkAllDirty(); }
    int32_t GetFirstTime() const override;
    // The twins of the start and end notes; false without glissando data.
    virtual bool GetEnds(CMidiNote*& start, CMidiNote*& end, bool& endStartsAnother) const;
};

// Alternates two notes over their joint length (a two-stem tremolo).
class CMidiAltTremolo : public CMidiNormalNoteAddingGroup {
public:
    explicit CMidiAltTremolo(int32_t id) : CMidiNormalNoteAddingGroup(kAltTremolo, id) {}
    bool RemoveNote(CMidiNote* note) override;
    void Apply(CMidiMeasure* measure) override;
    void MarkDirty(CMidiMeasure*) override { MarkAllDirty(); }
    // The stroke count; false without tremolo data.
    virtual bool GetStrokes(int& strokes) const;
};

namespace midi_groups {
// The MIDI key one staff step above (+1) or below (-1) the written note, with
// the accidental (0: the one the column's state gives).
int AuxiliaryKey(const CNoteBaseChunk* note, int steps, int accidental, int fallbackKey);
} // namespace midi_groups
