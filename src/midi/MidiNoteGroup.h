#pragma once
// Note groups: the MIDI twins of score symbols (and performance styles) that
// change how notes play. A group knows its notes and every MIDI measure that
// holds one of them; the measures re-apply their groups when regenerated.
// Groups that generate notes or events reuse them from one application to
// the next.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/MidiObject.h"

class CDurationChunk;
class CMidiMeasure;
class CMidiNote;
class CMidiTrackEvent;

class CMidiNoteGroup : public CMidiObject {
public:
    // Kind codes; the application order inside a measure follows them.
    enum Kind {
        kVelocityAsMod = 0,
        kAccelerando = 1,
        kFermata = 2,
        kCrescendo = 3,
        kAccentFirst = 4,
        kAccentLast = 7,
        kStaccato = 8,
        kTenuto = 9,
        kSlur = 10,
        kArpeggio = 11,
        kGlissando = 12,
        kTrill = 13,
        kMordentFirst = 14,
        kMordentLast = 15,
        kTremolo = 16,
        kAltTremolo = 17,
        kTurn = 18,
        kStylesGroup = 19,
        kSwing = 20,
        kRandomizer = 21,
    };

    // Groups made for score symbols take the id -1.
    CMidiNoteGroup(int kind, int32_t id);
    // Leaves every note and every measure.
    ~CMidiNoteGroup() override;

    int GetKind() const { return m_kind; }
    const std::vector<CMidiNote*>& GetNotes() const { return m_notes; }
    const std::vector<CMidiMeasure*>& GetMeasures() const { return m_measures; }
    bool HasMeasure(const CMidiMeasure* measure) const;

    // The measures of the notes in note order, each once, null measures left out.
    virtual void CollectMeasures(std::vector<CMidiMeasure*>& out) const;
    // Unregisters the measures no note lies in, then registers the notes' measures.
    virtual void Rebuild();
    // Both sides of the membership; each calls the other once.
    virtual bool AddNote(CMidiNote* note);
    virtual bool RemoveNote(CMidiNote* note);
    virtual void RemoveAllNotes();
    // An event this group generated is going away.
    virtual void ForgetEvent(CMidiTrackEvent*) {}
    virtual void Apply(CMidiMeasure* measure) = 0;
    // Queues every distinct measure of the notes without applying.
    virtual void MarkAllDirty();
    // Queues what must be regenerated when the measure changes: the measure itself.
    virtual void MarkDirty(CMidiMeasure* measure);
    // Absolute time of the first note; 0 without notes.
    virtual int32_t GetFirstTime() const;

    bool AddMeasure(CMidiMeasure* measure);
    bool RemoveMeasure(CMidiMeasure* measure);
    void PruneMeasures();

protected:
    // Sorting of the note list after a note joined (across bars, then in-bar order).
    void SortNotes();
    std::vector<CMidiNote*>& NoteList() { return m_notes; }
    // Unregisters the note's measure unless another note of the group lies there.
    void ReleaseMeasureOf(const CMidiNote* note, CMidiMeasure* measure);
    void UnregisterAllMeasures();

private:
    int m_kind;
    std::vector<CMidiNote*> m_notes;
    std::vector<CMidiMeasure*> m_measures;
};

// Strict order of groups in a measure: kind, then first-note time.
bool MidiNoteGroupOrderLess(const CMidiNoteGroup* x, const CMidiNoteGroup* y);
// Whether the group takes effect on the note: of the competing ornaments only
// the first added plays, a glissando also after another ornament.
bool NoteGroupApplies(const CMidiNote* note, const CMidiNoteGroup* group);

// The generated-item bookkeeping shared by groups that make notes or events:
// an application in a measure reuses the run of items that lay there.
template <typename T> class CMidiGeneratedList {
public:
    std::vector<T*>& Items() { return m_items; }
    const std::vector<T*>& Items() const { return m_items; }
    bool IsBusy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }

protected:
    std::vector<T*> m_items;
    bool m_busy = false;
    // The run of the measure being applied: [m_runNext, m_runEnd) still to reuse.
    std::size_t m_runNext = 0;
    std::size_t m_runEnd = 0;
};

// Second base of groups that generate events (tempo and controller events).
class CMidiEventAddingGroup : public CMidiGeneratedList<CMidiTrackEvent> {
public:
    // Starts an application in the measure.
    void BeginEvents(CMidiMeasure* measure);
    // The next event of the run, or a new tempo event in the measure's track; placed at
    // the absolute time and owned by the group.
    CMidiTrackEvent* GenerateTempo(CMidiNoteGroup& self, CMidiMeasure* measure, int32_t absoluteTime,
                                   uint32_t microseconds);
    // Deletes what the run did not reuse and every item outside the group's measures.
    void EndEvents(CMidiNoteGroup& self);
    void DeleteAllEvents();
    // Drops a destroyed event from the list unless the group itself is deleting.
    void ForgetGeneratedEvent(CMidiTrackEvent* event);

private:
    void DeleteEvent(CMidiTrackEvent* event);
};

// Second base of groups that generate notes; a generated note may continue in
// tied notes of later bars, which go with it.
class CMidiNoteAddingGroup : public CMidiGeneratedList<CMidiNote> {
public:
    void BeginNotes(CMidiMeasure* measure);
    // The next note of the run (taking the source's values), or a copy of the source;
    // placed at the absolute time with the length and linked after the previous one.
    CMidiNote* GenerateNote(CMidiNoteGroup& self, const CMidiNote& source, int32_t absoluteTime, int32_t length);
    void EndNotes(CMidiNoteGroup& self);
    void DeleteAllNotes();
    void ForgetGeneratedNote(CMidiTrackEvent* event);
    // Deletes one generated note with its tied continuations.
    void DeleteGeneratedNote(CMidiNote* note) { DeleteNote(note); }
    // The tied continuations now following a note the group lengthened become
    // its generated notes (the first one is listed, the rest go with it).
    void AdoptContinuations(CMidiNoteGroup& self, CMidiNote* note);

private:
    void DeleteNote(CMidiNote* note);
    CMidiNote* m_previous = nullptr;
};

// A group bound to one score duration chunk (a stem or rest); it lies in the
// chunk's MIDI measure and holds the MIDI twins of the chunk's notes.
class CMidiArticulationGroup : public CMidiNoteGroup {
public:
    using CMidiNoteGroup::CMidiNoteGroup;
    ~CMidiArticulationGroup() override;
    // Binds the chunk and takes its notes' twins in the chunk's note order; with
    // the same chunk only the notes that came or went change.
    virtual void SetChunk(CDurationChunk* chunk);
    CDurationChunk* GetChunk() const { return m_chunk; }
    CMidiMeasure* GetChunkMidiMeasure() const;
    // Appends without sorting; the group lies in the chunk's measure instead.
    bool AddNote(CMidiNote* note) override;
    bool RemoveNote(CMidiNote* note) override;
    void CollectMeasures(std::vector<CMidiMeasure*>& out) const override;
    void Rebuild() override;

private:
    CDurationChunk* m_chunk = nullptr;
};

class CMidiNormalEventAddingGroup : public CMidiNoteGroup, public CMidiEventAddingGroup {
public:
    using CMidiNoteGroup::CMidiNoteGroup;
    // The generated events go first, while the group still holds its notes.
    ~CMidiNormalEventAddingGroup() override;
    void ForgetEvent(CMidiTrackEvent* event) override { ForgetGeneratedEvent(event); }
};

class CMidiNormalNoteAddingGroup : public CMidiNoteGroup, public CMidiNoteAddingGroup {
public:
    using CMidiNoteGroup::CMidiNoteGroup;
    ~CMidiNormalNoteAddingGroup() override;
    void ForgetEvent(CMidiTrackEvent* event) override { ForgetGeneratedNote(event); }
};

class CMidiArticulationNoteAddingGroup : public CMidiArticulationGroup, public CMidiNoteAddingGroup {
public:
    using CMidiArticulationGroup::CMidiArticulationGroup;
    ~CMidiArticulationNoteAddingGroup() override;
    void ForgetEvent(CMidiTrackEvent* event) override { ForgetGeneratedNote(event); }
};
