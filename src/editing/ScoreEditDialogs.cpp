// Clicks that open a dialog first (metronome marks, alternative endings,
// expressions) and pedal change points. The dialogs come through the
// editor's dialog entries; a tool whose dialog is missing stays disabled.

#include <algorithm>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/EditorDialogs.h"
#include "editing/EditToolIds.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "editing/ScoreEditController.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/symbols/Barline.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/LastGuitarChord.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/PlacedMarks.h"

namespace {

namespace label {
// The alternative ending label covers both start and end marks, and the guitar chord label covers
// inserting as well as editing.
constexpr int32_t kInsertTempoMark = 44096, kInsertAltRepeat = 44122,
                  kInsertExpression = 44189, kChangeExpression = 44190, kInsertGuitarChord = 44066;
} // namespace label

// Writes the state only when it differs, so repeated calls do not touch the palettes needlessly.
void EnableTool(CPaletteSet& palettes, int tool, bool enabled)
{
    if (palettes.IsEnabled(tool) != enabled)
        palettes.SetToolEnabled(tool, enabled);
}

} // namespace

// Matches each tool to whether its dialog exists at the time of the call. A dialog that appears or
// goes away later has no effect until this runs again.
void CScoreEditController::ApplyDialogToolStates()
{
    CPaletteSet& palettes = CPaletteSet::Get();
    EnableTool(palettes, kTempoMarkTool, HasTempoDialog());
    EnableTool(palettes, kAltStartTool, HasAltEndingDialog());
    EnableTool(palettes, kExpressionTool, HasExpressionDialog());
    EnableTool(palettes, kChordTool, HasGuitarChordEditor());
}

// The dialog runs before Begin, so cancelling leaves no undo step. The position is clamped, so -5
// becomes 0.
bool CScoreEditController::InsertTempoMarkAt(int32_t x, bool hidden)
{
    if (!m_transaction)
        return false;
    TempoDialogValues values;
    if (!RunTempoDialog(values))
        return false;
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, true, position);
    m_transaction->Begin(label::kInsertTempoMark);
    const bool placed = measure && PlaceTempoMarkUndoable(*measure, std::max(position, 0), values, hidden);
    m_transaction->End();
    return placed;
}

// Records into a step that the caller has already opened and will close. A hidden measure is shown
// first, and that change stays in the step even if placing the mark then fails.
bool CScoreEditController::PlaceTempoMarkUndoable(CMeasure& measure, int32_t position,
                                                  const TempoDialogValues& values, bool hidden)
{
    if (!measure.IsShown())
        measure.SetVisibleUndoable(m_transaction, true);
    // The id is reserved up front because the insert operation creates the chunk itself; the id is
    // then the way to find the new mark.
    const int32_t id = m_transaction->NewObjectId();
    if (!m_transaction->Record(
            std::make_unique<COpMeasureChunkIns>(measure, id, CTempoMarkChunk::kTag, position, 0)))
        return false;
    auto* mark = dynamic_cast<CTempoMarkChunk*>(measure.FindChunkById(id));
    if (!mark)
        return false;
    mark->ChangeTempoUndoable(m_transaction, values.unit, values.dots, values.beatsPerMinute);
    if (hidden)
        mark->SetHiddenUndoable(m_transaction, true);
    return true;
}

// The dialog starts from the barline's present number. Confirming it unchanged returns true but
// records no change.
bool CScoreEditController::EditAlternativeEnding(CBarlineChunk* barline)
{
    if (!barline || !m_transaction)
        return false;
    int32_t number = barline->GetAltEndingStart();
    if (!RunAltEndingDialog(number))
        return false;
    m_transaction->Begin(label::kInsertAltRepeat);
    if (barline->GetAltEndingStart() != number)
        barline->SetAltEndingStartUndoable(m_transaction, number);
    m_transaction->End();
    return true;
}

void CScoreEditController::MarkAlternativeEndingEnd(CBarlineChunk* barline)
{
    if (!barline || !m_transaction)
        return;
    m_transaction->Begin(label::kInsertAltRepeat);
    // An end mark that is already set is left alone, so a repeated click does not clear it.
    if (!barline->GetAltEndingEnd())
        barline->SetAltEndingEndUndoable(m_transaction, true);
    m_transaction->End();
}

// Edits the given expression, or inserts a new one at x when the chunk is null or of another type.
bool CScoreEditController::EditExpression(int32_t x, int32_t positionWord, CChunk* expression)
{
    if (!m_transaction)
        return false;
    auto* existing = dynamic_cast<CExpressionChunk*>(expression);
    std::string text = existing ? existing->GetText() : std::string();
    // Empty text is treated like a cancel, so blanking an existing expression neither deletes nor
    // changes it.
    if (!RunExpressionDialog(text) || text.empty())
        return false;
    int32_t position = 0;
    // An existing expression stays in its own measure and x is ignored.
    CMeasure* measure = existing ? existing->GetMeasure() : MeasureAt(x, true, position);
    if (!measure)
        return false;
    m_transaction->Begin(existing ? label::kChangeExpression : label::kInsertExpression);
    CExpressionChunk* target = existing;
    if (!target) {
        target = InsertExpressionUndoable(m_transaction, measure, std::max(position, 0));
        // A zero word leaves the new expression where the insertion put it.
        if (target && positionWord)
            target->SetPositionUndoable(m_transaction, positionWord);
    }
    if (!measure->IsShown())
        measure->SetVisibleUndoable(m_transaction, true);
    if (target) {
        // Shared by both paths. The text is set before the width update, which depends on it.
        target->SetUncommonNameUndoable(m_transaction, text);
        target->UpdateWidth();
    }
    m_transaction->End();
    return target != nullptr;
}

// Adds a change point at x to the pedal that the item belongs to. Returns false without opening a
// step if the item is no pedal or x finds no measure.
bool CScoreEditController::InsertPedalChange(CChunkRect* pedalItem, int32_t x)
{
    CChunk* chunk = pedalItem ? pedalItem->GetChunk() : nullptr;
    CLongPedalChunkData* pedal = nullptr;
    // The hit chunk may be a piece of the line or its end, and both lead to the shared data. The
    // inner cast gives null for other long symbols.
    if (auto* piece = dynamic_cast<CLongChunk*>(chunk))
        pedal = dynamic_cast<CLongPedalChunkData*>(piece->GetData());
    else if (auto* end = dynamic_cast<CLongChunkEnd*>(chunk))
        pedal = dynamic_cast<CLongPedalChunkData*>(end->GetData());
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, true, position);
    if (!pedal || !measure || !m_transaction)
        return false;
    m_transaction->Begin(kInsertPedalLabel);
    const bool made = CLongPedalChunkData::InsertStepUndoable(m_transaction, *measure, std::max(position, 0), *pedal);
    m_transaction->End();
    return made;
}

bool CScoreEditController::InsertGuitarChordAt(int32_t x, int32_t /*position*/, bool hidden)
{
    if (!m_transaction)
        return false;
    CGuitarChordChunk edited;
    // The editor works on a local chord filled from the last one used, so a cancel leaves the
    // score untouched.
    edited.CopyChord(LastUsedGuitarChord());
    if (!RunGuitarChordEditor(edited, m_score ? m_score->GetDocProperties() : nullptr).accepted)
        return false;
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, true, position);
    if (!measure)
        return false;
    m_transaction->Begin(label::kInsertGuitarChord);
    if (!measure->IsShown())
        measure->SetVisibleUndoable(m_transaction, true);
    const int32_t id = m_transaction->NewObjectId();
    CGuitarChordChunk* chord = nullptr;
    // If recording fails, chord stays null. The step is still closed below and the method returns
    // false.
    if (m_transaction->Record(std::make_unique<COpGuitarChordChunkIns>(*measure, id, std::max(position, 0))))
        chord = dynamic_cast<CGuitarChordChunk*>(measure->FindChunkById(id));
    if (chord) {
        if (hidden)
            chord->SetHiddenUndoable(m_transaction, true);
        chord->ChangeDataUndoable(m_transaction, edited.GetData(), edited.GetDisplayModeOverride());
    }
    m_transaction->End();
    return chord != nullptr;
}

// With fromChord the editor opens on the chord's own content, otherwise on the last chord used.
// Accepting then overwrites the clicked chord with the result.
bool CScoreEditController::EditGuitarChord(CGuitarChordChunk* chord, int32_t /*position*/, bool hidden,
                                           bool fromChord)
{
    if (!chord || !m_transaction)
        return false;
    CGuitarChordChunk edited;
    edited.CopyChord(fromChord ? *chord : LastUsedGuitarChord());
    if (!RunGuitarChordEditor(edited, chord->GetDocProperties()).accepted)
        return false;
    m_transaction->Begin(label::kInsertGuitarChord);
    // Works in both directions, unlike insertion: a hidden chord is shown again when hidden is
    // false.
    if (chord->IsHidden() != hidden)
        chord->SetHiddenUndoable(m_transaction, hidden);
    chord->ChangeDataUndoable(m_transaction, edited.GetData(), edited.GetDisplayModeOverride());
    m_transaction->End();
    return true;
}
