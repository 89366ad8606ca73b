// The column's tablature passes: string assignment by the fingering pass and
// the conversion of its members when the staff changes to or from tablature.

#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/Measure.h"
#include "score/TabFingering.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

// Moves a column's voices between staff stems and tablature stems, and reruns the fingering pass
// on a tablature measure. Both conversions follow the same path: copy pitches, duration code, dots
// and beam out of the old stem, delete it, then rebuild a stem of the other kind in the same slot.
// The copying has to come first, because the notes go with their stem. Everything is done through
// the caller's transaction, and no step is opened here.
void CVerticalEventChunk::ReassignStrings(CEditTransaction* transaction)
{
    const CMeasure* measure = GetMeasure();
    if (measure && measure->IsTablature())
        AssignTabFingering(transaction);
}

void CVerticalEventChunk::AssignTabFingering(CEditTransaction* transaction)
{
    CTabFingering().Run(transaction, *this, -1);
    Refresh();
}

namespace {

// The old member's beam takes the new one.
void PassBeam(CEditTransaction* transaction, CBeamChunkData* beam, CDurationChunk* replacement)
{
    if (beam && replacement)
        beam->AssociateUndoable(transaction, replacement);
}

void ConvertToTablature(CEditTransaction* transaction, CVerticalEventChunk& column)
{
    const CMeasure* measure = column.GetMeasure();
    // Without a measure the string count is 0, so stems are still replaced but receive no notes.
    const int strings = measure ? TabStringCount(*measure) : 0;
    // Only the first two slots are converted; the loop further down empties the others. Members
    // other than staff stems are left alone here.
    for (int slot = 0; slot < 2; ++slot) {
        CDurationChunk* member = column.GetVoiceChunk(slot);
        if (!member || member->GetTag() != CStemChunk::kTag)
            continue;
        auto* stem = static_cast<CStemChunk*>(member);
        std::vector<int> pitches;
        for (const auto& head : stem->GetHeads())
            pitches.push_back(head->GetMidiPitch(false));
        const int code = stem->GetDurationCode();
        const int dots = stem->GetDots();
        CBeamChunkData* beam = stem->GetBeam();
        stem->DeleteUndoable(transaction, 0);
        CTabulatureStemChunk* tab = GetOrInsertVoiceTabulatureStem(transaction, &column, slot, code);
        if (!tab)
            continue;
        tab->ChangeDotsUndoable(transaction, dots, false);
        PassBeam(transaction, beam, tab);
        // One note per string at most: a seven-note chord on six strings keeps its first six
        // pitches in head order. Each note enters on string 0 and gets its real pitch afterwards.
        for (std::size_t i = 0; i < pitches.size() && i < static_cast<std::size_t>(strings); ++i)
            if (CTabulatureNoteChunk* note = InsertTabulatureNoteUndoable(transaction, tab, 0))
                note->SetMidiPitchUndoable(pitches[i], transaction);
    }
    // A tablature stem is deleted through the call that opens no step of its own.
    for (int slot = 2; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (CDurationChunk* member = column.GetVoiceChunk(slot)) {
            if (member->GetTag() == CTabulatureStemChunk::kTag)
                static_cast<CTabulatureStemChunk*>(member)->DeleteStemUndoable(transaction);
            else
                member->DeleteUndoable(transaction, 0);
        }
}

void ConvertFromTablature(CEditTransaction* transaction, CVerticalEventChunk& column)
{
    // This direction visits every slot, so tablature stems beyond the second voice are converted
    // too.
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        CDurationChunk* member = column.GetVoiceChunk(slot);
        if (!member || member->GetTag() != CTabulatureStemChunk::kTag)
            continue;
        auto* tab = static_cast<CTabulatureStemChunk*>(member);
        std::vector<int> pitches;
        for (const auto& note : tab->GetNotes())
            pitches.push_back(note->GetMidiPitch(true));
        const int code = tab->GetDurationCode();
        const int dots = tab->GetDots();
        CBeamChunkData* beam = tab->GetBeam();
        tab->DeleteStemUndoable(transaction);
        CStemChunk* stem = GetOrInsertVoiceStem(transaction, &column, slot, code);
        if (!stem)
            continue;
        stem->ChangeDotsUndoable(transaction, dots, false);
        // The bottom line is only a starting place for the head; spelling the pitch then moves it.
        for (const int pitch : pitches)
            if (CNoteChunk* head = InsertNoteUndoable(transaction, stem, kOwnStaffCode | CMeasure::kBottomLineStep))
                head->SpellMidiPitchUndoable(pitch, transaction);
        // The second voice points the other way.
        if (slot == 1)
            stem->ChangeHeightUndoable(transaction, -stem->GetHeight());
        // The beam is joined after heads and height are set, so the fit that follows works on the
        // finished stem.
        PassBeam(transaction, beam, stem);
        if (beam)
            beam->FitToStems(transaction);
    }
}

} // namespace

void CVerticalEventChunk::ConvertForStaffKindUndoable(CEditTransaction* transaction, bool toTablature)
{
    if (toTablature)
        ConvertToTablature(transaction, *this);
    else
        ConvertFromTablature(transaction, *this);
}
