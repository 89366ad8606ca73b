#pragma once
// The quantiser: moves note starts and lengths of the MIDI model onto grids
// of ticks, per measure, track, part or document; the one-voice pass and the
// triplet-group pass. With a transaction every change is an undoable edit.

#include <cstdint>
#include <vector>

class CEditTransaction;
class CMidi;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiTrack;

class CMidiQuantizer {
public:
    struct TupletElement {
        CMidiNote* note = nullptr; // null for a rest element
        int32_t length = 0;
    };
    struct TupletGroup {
        int32_t start = 0;
        int32_t length = 0;
        std::vector<TupletElement> elements;
    };

    CMidiQuantizer() = default;

    // 0 shorten, 1 lengthen, 2 nearest.
    int roundingMode = 2;
    int32_t tolerance = 0;
    bool tuplets = false;
    bool selectedOnly = false;
    CEditTransaction* transaction = nullptr;

    int32_t RoundToGrid(int32_t value, int32_t grid) const { return RoundToGrid(value, grid, roundingMode); }
    static int32_t RoundToGrid(int32_t value, int32_t grid, int mode);
    bool IsOnGrid(int32_t value, int32_t grid) const;

    void QuantizeMeasureOnOff(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid);
    void QuantizeMeasureOnDuration(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid);
    void QuantizeTrack(CMidiTrack* track, int32_t startGrid, int32_t lengthGrid);
    void QuantizePartOnOff(CMidiPart* part, int32_t startGrid, int32_t lengthGrid);
    void QuantizePartOnDuration(CMidiPart* part, int32_t startGrid, int32_t lengthGrid);
    void QuantizeMidiOnOff(CMidi* midi, int32_t startGrid, int32_t lengthGrid);
    void QuantizeMidiOnDuration(CMidi* midi, int32_t startGrid, int32_t lengthGrid);

    void MakeMeasureOneVoice(CMidiMeasure* measure, bool unify);
    void MakePartOneVoice(CMidiPart* part, bool unify);
    void MakeMidiOneVoice(CMidi* midi, bool unify);

    // Groups of 2:3 over the grid found in the measure.
    std::vector<TupletGroup> FindTupletGroups(CMidiMeasure* measure, int numerator, int denominator,
                                              int32_t grid) const;

private:
    void QuantizeMeasure(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid, bool onOff);
    // Builds one group from the candidates at index i on; false when it is abandoned.
    bool BuildTupletGroup(CMidiMeasure* measure, const std::vector<CMidiNote*>& candidates, std::size_t& i,
                          int32_t grid, int32_t unit, TupletGroup& group) const;
    // A new length for the note's chain: below 1 deletes the note.
    void SetChainLength(CMidiNote* note, int32_t length);
    void DeleteNote(CMidiNote* note);
    void MoveNote(CMidiNote* note, int32_t absoluteTime, int32_t length);
};
