#pragma once
// A grid whose chosen staves are tablature staves (a tablature clef opens
// every measure), with helpers to put tablature stems and notes into columns.

#include <initializer_list>
#include <utility>

#include "score/symbols/Clef.h"
#include "score/symbols/NoteStemFixture.h"
#include "score/symbols/Tablature.h"

class CTablatureFixture : public CNoteStemFixture {
public:
    CTablatureFixture(int staves = 1, int systems = 1) : CNoteStemFixture(staves, systems) {}

    // Every measure of the staff gets the line count and a tablature start clef.
    void MakeTablature(int staff, int lines) { SetStaffClef(staff, CClefChunk::kTablature, lines); }

    // Every measure of the staff gets the line count and a start clef of the kind.
    void SetStaffClef(int staff, int kind, int lines)
    {
        CClefChunk* clef = nullptr;
        for (int system = 0; system < Manager().GetSystemCount(); ++system) {
            CMeasure* measure = Measure(system, staff);
            measure->SetLineCount(lines);
            if (!clef) {
                clef = InsertClefUndoable(nullptr, measure, 0, doc.NewObjectId());
                clef->ChangeKindUndoable(nullptr, kind);
            }
            measure->SetStartClef(clef);
        }
    }

    // A tablature stem in the slot of a new column at x, holding (string, fret) notes.
    CTabulatureStemChunk* TabChord(CMeasure* measure, int32_t x, int slot, int code,
                                   std::initializer_list<std::pair<int, int>> notes)
    {
        CVerticalEventChunk* column = measure->FindVerticalEventAtX(x, false, false);
        if (!column || column->GetXPosition() != x)
            column = AddColumn(measure, x);
        CTabulatureStemChunk* stem = GetOrInsertVoiceTabulatureStem(nullptr, column, slot, code);
        for (const auto& [string, fret] : notes)
            if (CTabulatureNoteChunk* note = InsertTabulatureNoteUndoable(nullptr, stem, string))
                note->ChangeParamUndoable(nullptr, CTabulatureNoteChunk::kParamFret, fret);
        return stem;
    }
};
