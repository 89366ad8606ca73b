// Delete-by-group clicks: the hot symbol goes (or loses what the tool
// names), barlines with the merge of their systems, and the measure-repeat
// and multi-measure-rest signs of a clicked staff band.

#include <algorithm>
#include <iterator>
#include <map>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/ScoreEditController.h"
#include "editing/EditToolIds.h"
#include "editing/ScoreSelection.h"
#include "layout/LineStaff.h"
#include "layout/ScorePainter.h"
#include "platform/MessageService.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Barline.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

using namespace edit_mode;

namespace {

namespace delete_label {
// Passed to the transaction's Begin to label the undo step being opened.
constexpr int32_t kDeleteNote = 44011, kDeleteRest = 44015, kDeleteArticulation = 44042, kInsertAccidental = 44046,
                  kDeleteBarline = 44049, kChangeDots = 44085, kDeleteRepeatLast = 44087, kDeleteMultiRest = 44089,
                  kRemoveAltRepeat = 44123, kDeleteFermata = 44161, kDeleteSelectedArticulations = 44199;
} // namespace delete_label

constexpr uint32_t kBarlineAtEdgeMessage = 54055;
// The two edge bits are tested in DeleteBarline. The part bits are masked out of the item flags in
// DeleteHotChunk and passed on to DeleteUndoable, where zero stands for the whole chunk.
constexpr uint32_t kItemLeadingEdge = 0x4, kItemTrailingEdge = 0x8, kItemPartBits = 0x600;

// Both ends count, so 16400 and 16408 are both inside 16400 to 16408. Tool 0 falls outside the
// ranges used here, which is why callers test for it separately.
bool InRange(int tool, int first, int last)
{
    return tool >= first && tool <= last;
}

// The tools that delete a symbol whole by its own undoable delete.
bool IsSymbolTool(int tool)
{
    // Inclusive pairs; a lone tool is written with equal ends. The scan takes the first match, so
    // the order has no effect. Articulation tools such as 16434 are left out because
    // RemoveArticulation clears one mark and keeps the stem.
    static const std::pair<int, int> kRanges[] = {
        {16508, 16515}, {16554, 16555}, {16558, 16558}, {16518, 16528}, {16552, 16552}, {16532, 16535},
        {16551, 16551}, {16536, 16545}, {16436, 16436}, {16504, 16507}, {16546, 16547}, {16462, 16467},
        {16470, 16472}, {16559, 16560}, {16474, 16481}, {16497, 16497}, {16482, 16496}, {16447, 16455},
        {16498, 16503}, {16561, 16561}, {16440, 16440}, {16556, 16556}, {16529, 16529}, {16562, 16562}};
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [tool](const std::pair<int, int>& range) { return InRange(tool, range.first, range.second); });
}

} // namespace

// Maps a tool to its index in the stem's articulation record. The -1 result doubles as the test
// for "not an articulation tool", so callers must check it before indexing.
int CScoreEditController::ArticulationByteOfTool(int tool)
{
    using Art = CStemArticulations;
    switch (tool) {
    case 16434: return Art::kStaccato;
    case 16437: return Art::kAccent;
    case 16438: return Art::kSoftAccent;
    case 16548: return Art::kTurn;
    case 16435: return Art::kTenuto;
    case 16441: return Art::kMordent;
    case 16442: return Art::kInvertedMordent;
    // These four tools share one byte. Removal zeroes that byte whatever it holds, so each of them
    // clears any tremolo value stored there.
    case 16443:
    case 16444:
    case 16445:
    case 16446: return Art::kTremolo;
    case 16549:
    case 16550: return Art::kBowing;
    case 16516:
    case 16517: return Art::kSforzato;
    default: return -1;
    }
}

// Deletes a stem or rest and tidies what it leaves behind, all in one undo step. Column and
// measure are fetched first because both are still needed once the chunk has been deleted. If
// either is missing, nothing is opened or changed.
void CScoreEditController::DeleteDurationChunk(CDurationChunk* chunk, int32_t labelId, bool voices)
{
    CVerticalEventChunk* column = chunk ? chunk->GetVerticalEvent() : nullptr;
    CMeasure* measure = chunk ? chunk->GetMeasure() : nullptr;
    if (!column || !measure || !m_transaction)
        return;
    m_transaction->Begin(labelId);
    chunk->DeleteUndoable(m_transaction, 0);
    // A column that just lost its last member goes too, in the same step, so undo brings back both
    // together.
    if (!column->HasMembers())
        column->DeleteUndoable(m_transaction, 0);
    // True for ordinary stems and rests, false for tablature stems, which skip the voice pass.
    // Voices are reassigned before beaming so that the beams are built on the final voices.
    if (voices) {
        measure->ReassignVoicesHere(m_transaction);
        AutoBeamAndSpace(measure);
    } else {
        AutoBeamAndSpace(measure, false);
    }
    m_transaction->End();
}

// Clears one articulation byte on the clicked stem, or on each selected stem when the clicked one
// is part of the selection.
void CScoreEditController::RemoveArticulation(CStemChunk* stem, int tool)
{
    const int byte = ArticulationByteOfTool(tool);
    if (!stem || byte < 0 || !m_transaction)
        return;
    std::vector<CStemChunk*> stems;
    // Clicking an unselected stem leaves the selection alone. The selection can hold other kinds
    // of chunk, so only those tagged as stems are collected.
    if (stem->IsSelected() && m_selection) {
        for (CChunk* chunk : m_selection->Chunks())
            if (IsTag(chunk, CStemChunk::kTag))
                stems.push_back(static_cast<CStemChunk*>(chunk));
    }
    // Covers an unselected stem, and also a selection that yielded no stems, so the list is never
    // empty below.
    if (stems.empty())
        stems.push_back(stem);
    // A selected stem gets the selection label even when it is the only one in the list.
    m_transaction->Begin(stems.size() > 1 || stem->IsSelected() ? delete_label::kDeleteSelectedArticulations
                                                                : delete_label::kDeleteArticulation);
    for (CStemChunk* each : stems) {
        CStemArticulations record = each->GetArticulations();
        // Stems without this mark are skipped, so no change is recorded for them.
        if (record[byte] == 0)
            continue;
        // The record is a local copy. Only this byte changes before it is written back, which
        // keeps the stem's other marks.
        record[byte] = 0;
        each->ChangeArticulationsUndoable(m_transaction, record);
    }
    m_transaction->End();
}

// Deletes the barline under the item and joins the systems on either side when both exist. Returns
// false if the item holds no barline or the user declines the question; in both cases no undo step
// has been opened.
bool CScoreEditController::DeleteBarline(CChunkRect* item)
{
    CBarlineChunk* barline = item && IsTag(item->GetChunk(), CBarlineChunk::kTag)
                                 ? static_cast<CBarlineChunk*>(item->GetChunk())
                                 : nullptr;
    if (!barline || !m_transaction)
        return false;
    const uint32_t flags = item->Flags();
    // A barline with either edge bit needs confirmation. Asking before Begin means a refusal
    // leaves nothing to roll back.
    if ((flags & (kItemLeadingEdge | kItemTrailingEdge))
        && ShowMessage(kBarlineAtEdgeMessage, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;
    m_transaction->Begin(delete_label::kDeleteBarline);
    CSystem* previous = barline->GetPreviousSystem();
    CSystem* next = barline->GetNextSystem();
    // Read before the join, because a merge sets the previous system back to this width
    // afterwards.
    const int32_t width = previous ? previous->GetWidth() : 0;
    bool merge = false;
    // Only a trailing-edge barline with a system on both sides has its signatures examined;
    // otherwise merge stays false.
    if ((flags & kItemTrailingEdge) && previous && next) {
        std::map<Tag, int> counts;
        next->CountChunkTags(counts);
        const bool keys = counts.count(CKeySignatureChunk::kTag) > 0;
        const bool times = counts.count(CTimeSignatureChunk::kTag) > 0 || next->OwnsTimeSignature();
        // Merge only when the next system has no vertical event column but does have a key or time
        // signature. A next system with just a key signature gives merge true; add one note column
        // and it becomes false, though the signatures are still rewritten below.
        merge = counts.count(CVerticalEventChunk::kTag) == 0 && (keys || times);
        if (keys)
            for (CSystem* system : {previous, next})
                for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
                    if (CMeasure* measure = system->GetMeasure(slot); measure && measure->OwnsKeySignature()) {
                        // Count and kind are passed back unchanged, so the key itself stays the
                        // same and only the last argument carries something new.
                        CKeySignatureChunk* key = measure->GetKeySignature();
                        key->ChangeUndoable(m_transaction, key->GetCount(), key->GetKind(), true);
                    }
        if (times)
            for (CSystem* system : {previous, next})
                if (system->OwnsTimeSignature()) {
                    CTimeSignatureChunk* time = system->GetTimeSignature();
                    // A zero denominator is replaced by the numerator, so a stored 3 over 0 is
                    // written back as 3 over 3.
                    const int32_t denominator = time->GetDenominator() ? time->GetDenominator() : time->GetNumerator();
                    time->ChangeUndoable(m_transaction, time->GetNumerator(), denominator, true);
                }
    }
    // With both neighbours the barline goes as part of joining them. At an outer end there is
    // nothing to join, so only the barline is deleted.
    if (previous && next) {
        barline->RemoveJoiningSystemsUndoable(m_transaction, merge);
        if (merge)
            previous->ResizeUndoable(m_transaction, width);
    } else {
        barline->DeleteUndoable(m_transaction, 0);
    }
    m_transaction->End();
    // Runs after the step is closed, since the join may have changed the systems that the
    // selection band covers.
    RebuildSelectionFromBand();
    return true;
}

// Tries the cases in order and the first match wins, so specific tools must stay above the general
// symbol case at the end. The caller guarantees a non-null item, chunk and transaction. True means
// the click is used up, even if there was nothing to remove; false lets DeleteClick look for
// measure signs.
bool CScoreEditController::DeleteHotChunk(CChunkRect* item, int tool)
{
    CChunk* chunk = item->GetChunk();
    const bool none = tool == 0;
    // Tool 0 counts as both note and rest tool, so the chunk's own type decides what is deleted.
    const bool noteTool = InRange(tool, 16400, 16408) || none;
    const bool restTool = InRange(tool, 16422, 16430) || none;
    // Serves as both type test and cast: null for anything but a stem, rest or tablature stem.
    const auto duration = [&]() -> CDurationChunk* {
        if (IsTag(chunk, CStemChunk::kTag) || IsTag(chunk, CRestChunk::kTag)
            || IsTag(chunk, CTabulatureStemChunk::kTag))
            return static_cast<CDurationChunk*>(chunk);
        return nullptr;
    };
    if (InRange(tool, 16416, 16420) && IsTag(chunk, CNoteChunk::kTag)) {
        ChangeAccidental(static_cast<CNoteChunk*>(chunk), 0);
        return true;
    }
    if (InRange(tool, 16416, 16420) && IsTag(chunk, CTrillChunk::kTag)) {
        static_cast<CTrillChunk*>(chunk)->ChangeAccidentalUndoable(m_transaction, 0);
        return true;
    }
    // Without a tool the item's part bits (the marks above or below) narrow the click to that part.
    const uint32_t part = none ? item->Flags() & kItemPartBits : 0;
    if (noteTool && IsTag(chunk, CStemChunk::kTag)) {
        // Non-zero only without a tool. The stem then stays and just the named part goes, so
        // column cleanup and beaming are not needed.
        if (part)
            chunk->DeleteUndoable(m_transaction, part);
        else
            DeleteDurationChunk(static_cast<CDurationChunk*>(chunk), delete_label::kDeleteNote, true);
        return true;
    }
    if (noteTool && IsTag(chunk, CTabulatureStemChunk::kTag)) {
        DeleteDurationChunk(static_cast<CDurationChunk*>(chunk), delete_label::kDeleteNote, false);
        return true;
    }
    if ((noteTool || tool == 16409) && IsTag(chunk, CTabulatureNoteChunk::kTag)) {
        chunk->DeleteUndoable(m_transaction, 0);
        return true;
    }
    if (restTool && IsTag(chunk, CRestChunk::kTag)) {
        if (part)
            chunk->DeleteUndoable(m_transaction, part);
        else
            DeleteDurationChunk(static_cast<CDurationChunk*>(chunk), delete_label::kDeleteRest, true);
        return true;
    }
    if (tool == 16409 && IsTag(chunk, CNoteChunk::kTag)) {
        DeleteNotehead(static_cast<CNoteChunk*>(chunk));
        return true;
    }
    if (ArticulationByteOfTool(tool) >= 0 && !InRange(tool, 16564, 16567) && IsTag(chunk, CStemChunk::kTag)) {
        RemoveArticulation(static_cast<CStemChunk*>(chunk), tool);
        return true;
    }
    if (InRange(tool, 16564, 16567) && IsTag(chunk, CStemChunk::kTag)) {
        // A stem without a tremolo still uses up the click.
        if (CLongChunkData* tremolo = static_cast<CStemChunk*>(chunk)->GetTremolo())
            tremolo->DeleteUndoable(m_transaction);
        return true;
    }
    if (tool == 16439 && duration()) {
        m_transaction->Begin(delete_label::kDeleteFermata);
        if (duration()->GetFermata() != 0)
            duration()->ChangeFermataUndoable(m_transaction, 0);
        m_transaction->End();
        return true;
    }
    if ((tool == 16432 || tool == 16433) && duration()) {
        m_transaction->Begin(delete_label::kChangeDots);
        // Tool 16432 passes -1 and tool 16433 passes -2. Dots alter the duration, so beams and
        // spacing are redone within the same step.
        duration()->ChangeDotsUndoable(m_transaction, tool == 16432 ? -1 : -2, true);
        AutoBeamAndSpace(duration()->GetMeasure());
        m_transaction->End();
        return true;
    }
    // No tool is checked here, so a chunk with this tag is deleted by any tool that gets this far.
    if (IsTag(chunk, MakeTag("guch"))) {
        chunk->DeleteUndoable(m_transaction, 0);
        return true;
    }
    if ((InRange(tool, 16456, 16461) || none) && IsTag(chunk, CBarlineChunk::kTag)) {
        // The result is dropped on purpose of the return below: after a declined question the
        // click still counts as handled and no measure sign is removed instead.
        DeleteBarline(item);
        return true;
    }
    if ((tool == 16468 || tool == 16469) && IsTag(chunk, CBarlineChunk::kTag)) {
        auto* barline = static_cast<CBarlineChunk*>(chunk);
        m_transaction->Begin(delete_label::kRemoveAltRepeat);
        if (tool == 16468) {
            // The matching end is looked up before the start number is cleared, while the ending
            // is still intact. Tool 16469 clears only the end mark on the clicked barline.
            CBarlineChunk* end = barline->FindAltEndingEnd();
            barline->SetAltEndingStartUndoable(m_transaction, 0);
            if (end)
                end->SetAltEndingEndUndoable(m_transaction, false);
        } else {
            barline->SetAltEndingEndUndoable(m_transaction, false);
        }
        m_transaction->End();
        return true;
    }
    if (tool == 16414 && IsTag(chunk, CNoteChunk::kTag)) {
        static_cast<CNoteChunk*>(chunk)->DeleteTieOutUndoable(m_transaction);
        return true;
    }
    if (tool == 16557 && IsTag(chunk, CNoteChunk::kTag)) {
        static_cast<CNoteChunk*>(chunk)->DeleteGlissandoOutUndoable(m_transaction);
        return true;
    }
    if (tool == 16415 && IsTag(chunk, CStemChunk::kTag)) {
        static_cast<CStemChunk*>(chunk)->DeleteMultipleTieUndoable(m_transaction);
        return true;
    }
    // Catch-all for whole symbols. Stems, rests, noteheads and columns are kept out, so a symbol
    // tool that hits one of them returns false, as does a click on a notehead without a tool.
    if ((IsSymbolTool(tool) || none) && !duration() && !IsTag(chunk, CNoteChunk::kTag)
        && !IsTag(chunk, CVerticalEventChunk::kTag)) {
        chunk->DeleteUndoable(m_transaction, 0);
        return true;
    }
    return false;
}

// Tries the hot symbol first and falls back to the signs of the measure under the pointer. Does
// nothing in print preview, during playback or without a transaction.
void CScoreEditController::DeleteClick(const SelectionPoint& point)
{
    if (m_printPreview || m_playbackRunning || !m_transaction)
        return;
    EnsureSynced();
    CLineStaff* row = GetCurrentStaffRow();
    if (!row)
        return;
    const CPaletteSet& palettes = CPaletteSet::Get();
    const int tool = palettes.GetCurrentTool();
    CChunkRect* hot = GetHotItem();
    bool deleted = false;
    if (hot && hot->GetChunk() && hot->HitTest(palettes.GetMode() & kGroup, tool, 0)) {
        deleted = DeleteHotChunk(hot, tool);
        // Cleared whatever the outcome, because the item may point to a chunk that has just been
        // deleted.
        SetHotItem(nullptr);
    }
    if (!deleted) {
        const std::pair<int, int> record = m_painter->FindStaffRecord(row);
        // A negative record index means the row was not found, and step 0 is used. Otherwise only
        // the low 16 bits are kept, so 0x1000A becomes 10.
        const int32_t step = record.first < 0 ? 0 : (m_painter->StepAtY(point.pixelY, record.first, record.second)
                                                     & 0xFFFF);
        int32_t position = 0;
        CMeasure* measure = MeasureAt(point.scoreX, false, position);
        // Both staff limits count as inside the band.
        const bool inBand = measure && step >= row->GetBottomStep() && step <= row->GetTopStep();
        // The repeat sign is tested first. Without a tool, a measure that has both signs loses
        // only the repeat on this click.
        if (inBand && (tool == 16473 || tool == 0) && measure->IsRepeatLast()) {
            m_transaction->Begin(delete_label::kDeleteRepeatLast);
            measure->SetRepeatLastUndoable(m_transaction, false);
            m_transaction->End();
        } else if (inBand && (tool == 16431 || tool == 0) && measure->GetSystem()
                   && measure->GetSystem()->GetMultiRest() > 0) {
            m_transaction->Begin(delete_label::kDeleteMultiRest);
            measure->GetSystem()->SetMultiRestUndoable(m_transaction, 0);
            m_transaction->End();
        }
    }
    // Runs even when nothing was deleted, as the hot item may have been cleared.
    RefreshCurrentPart();
}
