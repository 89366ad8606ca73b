// Click insertion of note attributes: articulations, fermatas, dots,
// accidentals, two-stem tremolos and ties.

#include "score/edit/EditTransaction.h"
#include "editing/ScoreEditController.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

namespace label {
constexpr int32_t kChangeArticulation = 44041, kInsertAccidental = 44046, kChangeDots = 44085,
                  kInsertFermata = 44162, kInsertTremolo = 44192;
} // namespace label

// Cleared from a pitch word before it is compared. The bits lie above the low sixteen, so if one
// stayed set the word would exceed kTieMiddleStep whatever its step.
constexpr int32_t kStaffReferenceBits = 0x2F0000;
constexpr int32_t kTieMiddleStep = 0x8004;

// The articulation kind a tool sets, 0 for another tool.
int ArticulationKindOf(int tool)
{
    switch (tool) {
    case 16434: return 1;  // staccato
    case 16435: return 2;  // tenuto
    case 16437: return 3;  // accent
    case 16438: return 4;  // soft accent
    case 16443: return 5;  // tremolo strokes 1 to 4
    case 16444: return 6;
    case 16445: return 7;
    case 16446: return 8;
    case 16549: return 9;  // down bow
    case 16550: return 10; // up bow
    case 16517: return 11; // sforzando
    case 16516: return 12; // sforzato
    case 16548: return 13; // turn
    case 16441: return 14; // mordent
    case 16442: return 15; // inverted mordent
    default: return 0;
    }
}

} // namespace

void CScoreEditController::ChangeArticulation(CStemChunk* stem, int tool, bool above)
{
    // A tool without an articulation yields 0 and returns before Begin, so no transaction is
    // opened for it.
    const int kind = ArticulationKindOf(tool);
    if (!stem || !m_transaction || kind == 0)
        return;
    m_transaction->Begin(label::kChangeArticulation);
    CMeasure* measure = stem->GetMeasure();
    CPart* part = measure && measure->GetSystem() ? measure->GetSystem()->GetPart() : nullptr;
    // On a selected stem the change goes to the whole selection of its part. An unselected stem,
    // or one whose part can't be reached through measure and system, is changed alone.
    if (stem->IsSelected() && part)
        part->SetArticulationOfSelected(m_transaction, kind, above);
    else
        stem->ChangeArticulationUndoable(m_transaction, kind, above);
    m_transaction->End();
}

void CScoreEditController::PlaceFermata(CDurationChunk* chunk, bool below)
{
    if (!chunk || !m_transaction)
        return;
    m_transaction->Begin(label::kInsertFermata);
    // The sign carries the side: -1 is below, 1 above. A chunk that already has this value is left
    // as it is, though Begin and End still run.
    const int value = below ? -1 : 1;
    if (chunk->GetFermata() != value)
        chunk->ChangeFermataUndoable(m_transaction, value);
    m_transaction->End();
}

void CScoreEditController::ChangeDots(CDurationChunk* chunk, int relative)
{
    if (!chunk || !m_transaction)
        return;
    CMeasure* measure = chunk->GetMeasure();
    m_transaction->Begin(label::kChangeDots);
    chunk->ChangeDotsUndoable(m_transaction, relative, true);
    // Runs before End, so the new beaming and spacing belong to the same transaction as the dots.
    AutoBeamAndSpace(measure);
    m_transaction->End();
}

void CScoreEditController::ChangeAccidental(CNoteChunk* note, int accidental)
{
    if (!note || !m_transaction)
        return;
    m_transaction->Begin(label::kInsertAccidental);
    if (note->GetAccidental() != accidental)
        note->ChangeAccidentalUndoable(m_transaction, accidental);
    // A note without a stem passes a null measure here, and the call is made even when the
    // accidental was already the wanted one.
    AutoBeamAndSpace(note->GetStem() ? note->GetStem()->GetMeasure() : nullptr, false);
    m_transaction->End();
}

// An existing tremolo only gets another stroke kind. Otherwise the stem needs a partner from
// CanFormTremolo, and without one nothing is opened or changed.
void CScoreEditController::InsertTremolo(CStemChunk* stem, int kind)
{
    if (!stem || !m_transaction)
        return;
    if (CLongChunkData* tremolo = stem->GetTremolo()) {
        m_transaction->Begin(label::kInsertTremolo);
        tremolo->ChangePropertyUndoable(m_transaction, CLongTremoloChunkData::kStrokeProperty, kind);
        m_transaction->End();
        return;
    }
    CStemChunk* partner = stem->CanFormTremolo();
    if (!partner)
        return;
    CMeasure* measure = stem->GetMeasure();
    m_transaction->Begin(label::kInsertTremolo);
    // Both stems leave their beams before the tremolo is created. GetBeam is asked anew for each
    // member, so the partner's answer already reflects the first removal when the two shared a
    // beam.
    for (CStemChunk* member : {stem, partner})
        if (CBeamChunkData* beam = member->GetBeam())
            beam->DeassociateUndoable(m_transaction, member);
    if (CLongTremoloChunkData* tremolo =
            CLongTremoloChunkData::CreateLongTremoloUndoable(m_transaction, *stem, *partner))
        tremolo->ChangePropertyUndoable(m_transaction, CLongTremoloChunkData::kStrokeProperty, kind);
    // Durations come first, since the beaming and spacing that follow work on this measure after
    // two of its stems have been joined.
    if (measure)
        measure->RecomputeDurations(false);
    AutoBeamAndSpace(measure, false);
    m_transaction->End();
}

void CScoreEditController::TieToMatchingNote(CNoteChunk* note, bool hidden, bool right)
{
    if (!note || !m_transaction)
        return;
    // With the staff bits masked out, 0x18005 becomes 0x8005 and counts as above. 0x8004 itself
    // doesn't, because the comparison is strict.
    const bool above = ((note->GetPitchWord() & ~kStaffReferenceBits) > kTieMiddleStep);
    // True when exactly one of "tie to the left" and "above the middle" holds. A right tie thus
    // gives true above and false below, and a left tie the reverse.
    const bool side = (!right) != above;
    note->TieToMatchingNoteUndoable(m_transaction, hidden, side);
    RefreshCurrentPart(true);
}

void CScoreEditController::TieAllNotes(CStemChunk* stem, bool right)
{
    if (!stem || !m_transaction)
        return;
    stem->InsertMultipleTieUndoable(m_transaction, right);
    RefreshCurrentPart(true);
}
