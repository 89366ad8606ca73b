#pragma once
// The performance styles of a document, part or track. One style object is
// shared by the groups of the document, its parts and its tracks; it counts
// the groups that hold it and goes when the last one lets it go.

#include <vector>

#include "midi/MidiNoteGroup.h"

// A performance style: a group of no notes of its own that works on every note
// of the measures of the tracks holding it. Tied continuations it makes while
// lengthening notes are its generated notes. The base does nothing.
class CMidiStyle : public CMidiNormalNoteAddingGroup {
public:
    static constexpr int kKindSwing = 20;
    static constexpr int kKindRandomizer = 21;

    explicit CMidiStyle(int kind) : CMidiNormalNoteAddingGroup(kind, 0) {}

    int GetReferenceCount() const { return m_references; }
    void AddReference() { ++m_references; }
    // Drops one reference; the style is deleted when none is left.
    void Release();

    void Apply(CMidiMeasure*) override {}
    // Queues the measure (styles also queue the neighbours a change reaches).
    void MarkDirty(CMidiMeasure* measure) override;
    virtual void ApplyBeforeGroups(CMidiMeasure*) {}
    virtual void ApplyAfterGroups(CMidiMeasure*) {}

private:
    int m_references = 0;
};

class CMidiStylesGroup {
public:
    CMidiStylesGroup();
    ~CMidiStylesGroup();
    CMidiStylesGroup(const CMidiStylesGroup&) = delete;
    CMidiStylesGroup& operator=(const CMidiStylesGroup&) = delete;

    int GetStyleCount() const { return static_cast<int>(m_styles.size()); }
    CMidiStyle* GetStyle(int index) const;
    CMidiStyle* FindStyle(int kind) const;
    // Takes a reference; the randomizer goes last, other styles first.
    void AddStyle(CMidiStyle* style);
    void RemoveStyle(int kind);
    void Clear();
    void CopyFrom(const CMidiStylesGroup& other);

    // What a track's styles do in the regeneration of its measures.
    void ApplyBeforeGroups(CMidiMeasure* measure);
    void ApplyAfterGroups(CMidiMeasure* measure);
    void MarkDirty(CMidiMeasure* measure);

private:
    std::vector<CMidiStyle*> m_styles;
};
