#pragma once
// Expression groups: the MIDI twins of markings that change tempo, velocity
// and length, and roll chords. Each applies itself to one measure during its
// regeneration, on the notes just restored from the score.

#include <cstdint>

#include "midi/MidiNoteGroup.h"

class CArpeggioChunk;
class CLongChunkData;
class CMidiControlEvent;
class CMidiTempo;
class CMidiTrack;

// Controller 1 from the average velocity of a sounding chunk's notes.
class CMidiVelocityAsMod : public CMidiArticulationGroup {
public:
    explicit CMidiVelocityAsMod(int32_t id) : CMidiArticulationGroup(kVelocityAsMod, id) {}
    ~CMidiVelocityAsMod() override;
    void ForgetEvent(CMidiTrackEvent* event) override;
    void Apply(CMidiMeasure* measure) override;
    CMidiControlEvent* GetController() const { return m_controller; }

private:
    void DeleteController();
    CMidiControlEvent* m_controller = nullptr;
    bool m_busy = false;
};

// Tempo events stepping from the start to the end percentage over a tempo span.
class CMidiAccelerando : public CMidiNormalEventAddingGroup {
public:
    explicit CMidiAccelerando(int32_t id) : CMidiNormalEventAddingGroup(kAccelerando, id) {}
    void CollectMeasures(std::vector<CMidiMeasure*>& out) const override;
    void Rebuild() override;
    void Apply(CMidiMeasure* measure) override;
    // The span's absolute start and end and its percentages; false without span data.
    virtual bool GetSpan(int32_t& start, int32_t& end, int32_t& startPercent, int32_t& endPercent) const;
};

// A slower tempo while a rest or stem with a fermata sounds.
class CMidiFermata : public CMidiArticulationGroup {
public:
    explicit CMidiFermata(int32_t id) : CMidiArticulationGroup(kFermata, id) {}
    ~CMidiFermata() override;
    void CollectMeasures(std::vector<CMidiMeasure*>& out) const override;
    void Rebuild() override;
    void ForgetEvent(CMidiTrackEvent* event) override;
    void Apply(CMidiMeasure* measure) override;
    void MarkAllDirty() override;
    void MarkDirty(CMidiMeasure*) override { MarkAllDirty(); }
    int32_t GetFirstTime() const override;
    // The tempo in beats per minute the fermata plays at, 0 when it plays none.
    int GetFermataTempo() const { return m_fermataTempo; }
    // Start and end of the chunk's sounding, absolute; false without a MIDI measure.
    bool GetSpan(int32_t& start, int32_t& end) const;

private:
    void DeleteTempos();
    CMidiTempo* PlaceGroupTempo(CMidiTrack* track, int32_t time, CMidiTempo*& slot, bool end);
    CMidiTempo* m_start = nullptr;
    CMidiTempo* m_end = nullptr;
    int m_fermataTempo = 0;
    bool m_busy = false;
};

// Velocities from the start to the end value over the span's notes.
class CMidiCrescendo : public CMidiNoteGroup {
public:
    explicit CMidiCrescendo(int32_t id) : CMidiNoteGroup(kCrescendo, id) {}
    void Apply(CMidiMeasure* measure) override;
};

// Accents raise the velocity of the stem's notes (kinds 4 to 7).
class CMidiAccent : public CMidiArticulationGroup {
public:
    CMidiAccent(int32_t id, int kind) : CMidiArticulationGroup(kind, id) {}
    void Apply(CMidiMeasure* measure) override;
};

// Staccato shortens and tenuto lengthens the stem's notes.
class CMidiStaccatoTenuto : public CMidiArticulationNoteAddingGroup {
public:
    CMidiStaccatoTenuto(int32_t id, bool staccato)
        : CMidiArticulationNoteAddingGroup(staccato ? kStaccato : kTenuto, id)
    {
    }
    bool IsStaccato() const { return GetKind() == kStaccato; }
    bool RemoveNote(CMidiNote* note) override;
    void Apply(CMidiMeasure* measure) override;
};

// A slur plays its notes legato, up to the latest end among them.
class CMidiSlur : public CMidiNormalNoteAddingGroup {
public:
    explicit CMidiSlur(int32_t id) : CMidiNormalNoteAddingGroup(kSlur, id) {}
    bool RemoveNote(CMidiNote* note) override;
    void Apply(CMidiMeasure* measure) override;
};

// Rolls the chord of an arpeggio chain; the chain's top member plays it.
class CMidiArpeggio : public CMidiNoteGroup {
public:
    explicit CMidiArpeggio(int32_t id) : CMidiNoteGroup(kArpeggio, id) {}
    void CollectMeasures(std::vector<CMidiMeasure*>& out) const override;
    void MarkAllDirty() override;
    void MarkDirty(CMidiMeasure*) override { MarkAllDirty(); }
    void Apply(CMidiMeasure* measure) override;
    CArpeggioChunk* GetArpeggio() const;
    // The MIDI twins of the notes the whole chain plays, top member first.
    void CollectChainNotes(std::vector<CMidiNote*>& notes) const;
};

// Helpers the groups share.
namespace midi_groups {
// Sets the note's current length through its track (tied notes past the bar
// line), keeping its entered time and length.
void SetPlayedLength(CMidiNote* note, int32_t length);
// Moves the note to an absolute time with a length, keeping the entered values.
void SetPlayedTimeAndLength(CMidiNote* note, int32_t absoluteTime, int32_t length);
// The bar's first-track measure (where tempo events live).
CMidiMeasure* TempoMeasureOf(const CMidiMeasure* measure);
int TicksPerQuarter(const CMidiMeasure* measure);
} // namespace midi_groups
