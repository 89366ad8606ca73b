// Clicks on existing symbols outside insertion: Ctrl+click picks up the tool
// that made a symbol, a click in hidden-symbols mode hides or shows it, a
// click in voice mode moves it to the current voice.

#include <algorithm>
#include <iterator>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/LastGuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"

using namespace edit_mode;

namespace {

// Handles clicks that act on a symbol already in the score. Hiding and voice changes get their
// symbol from HotChunkPassing, which tests the hot item against a mode mask, then edit it through
// the shared transaction and refresh the part. Tool pickup reads the hot item directly and changes
// only the palettes and the last used chord, not the score. All three depend on hovering having
// set the hot item beforehand.
constexpr int32_t kChangeVoiceLabel = 44095;
// Has the same bits as the hover mask in ScoreEditPointer.cpp, so the click tests the item with
// the mode bits that hovering found it by; change the two together.
constexpr uint32_t kHiddenGroup = 0x0131BF58;
constexpr int kPropertiesRepeatLastTool = 16473, kPropertiesMultiRestTool = 16431, kPropertiesChordTool = 16531;

// Spanning pieces and placed symbols that a hidden-symbols click hides or shows.
constexpr Tag kHideableTags[] = {MakeTag("acc~"), MakeTag("al8~"), MakeTag("clef"), MakeTag("cre~"),
                                 MakeTag("dyns"), MakeTag("dyn~"), MakeTag("guch"), MakeTag("pedl"),
                                 MakeTag("slu~"), MakeTag("temp"), MakeTag("tri~"), MakeTag("tup~")};

bool HasTag(const CChunk* chunk, Tag tag)
{
    return chunk && chunk->GetTag() == tag;
}

} // namespace

// Returns null in print preview and when there is no transaction, so callers that get a symbol may
// use m_transaction without testing it. The hot item must also pass the hit test for the mode bits
// in the mask.
CChunk* CScoreEditController::HotChunkPassing(uint32_t mask)
{
    EnsureSynced();
    if (m_printPreview || !m_transaction)
        return nullptr;
    CChunkRect* hot = GetHotItem();
    const int tool = CPaletteSet::Get().GetCurrentTool();
    return hot && hot->HitTest(CPaletteSet::Get().GetMode() & mask, tool, 0) ? hot->GetChunk() : nullptr;
}

// Sets the palettes to the tools that would make the clicked symbol, or, with no hot symbol, to
// the repeat or multi-rest tool of the measure there. kRestoring is raised throughout and lowered
// at the end, so an early return added in between would leave it set.
void CScoreEditController::PickUpTool(const SelectionPoint& point)
{
    EnsureSynced();
    CPaletteSet& palettes = CPaletteSet::Get();
    // No custom tool dialog opens while the tools follow the symbol.
    palettes.SetModeBits(kRestoring, kRestoring);
    CChunkRect* hot = GetHotItem();
    if (CChunk* chunk = hot ? hot->GetChunk() : nullptr) {
        palettes.UncheckTools(true);
        const int32_t tool = chunk->GetToolCommandId();
        if (tool == palette_cmd::kCustomTime) {
            if (const auto* time = dynamic_cast<const CTimeSignatureChunk*>(chunk)) {
                // The custom numbers are stored before SelectTool below, so they are in place when
                // the tool is chosen. A 6/8 signature puts 6 in slot 1 and 8 in slot 2.
                palettes.SetCustom(1, static_cast<uint16_t>(time->GetNumerator()));
                palettes.SetCustom(2, static_cast<uint16_t>(time->GetDenominator()));
            }
        } else if (tool == palette_cmd::kCustomGroup) {
            const auto* piece = dynamic_cast<const CTupletChunk*>(chunk);
            if (const CTupletChunkData* tuplet = piece ? piece->GetTuplet() : nullptr) {
                palettes.SetCustom(3, static_cast<uint16_t>(tuplet->GetActualCount()));
                palettes.SetCustom(4, static_cast<uint16_t>(tuplet->GetNormalCount()));
            }
        }
        // Zero means that the symbol has no main tool; its secondary tools are still picked up
        // below.
        if (tool)
            palettes.SelectTool(tool);
        if (tool == kPropertiesChordTool)
            if (const auto* chord = dynamic_cast<const CGuitarChordChunk*>(chunk))
                LastUsedGuitarChord().CopyChord(*chord);
        for (int palette = 0; palette < 4; ++palette)
            if (const int32_t secondary = chunk->GetPaletteToolCommand(palette))
                palettes.SelectTool(secondary);
    } else {
        int32_t position = 0;
        CMeasure* measure = MeasureAt(point.scoreX, false, position);
        CSystem* system = measure ? measure->GetSystem() : nullptr;
        if (measure && measure->IsRepeatLast()) {
            palettes.UncheckTools(true);
            palettes.SelectTool(kPropertiesRepeatLastTool);
        } else if (system && system->GetMultiRest() > 0) {
            palettes.UncheckTools(true);
            // Limited before narrowing to 16 bits: 70000 would otherwise wrap round to 4464
            // instead of stopping at 65535.
            palettes.SetCustom(0, static_cast<uint16_t>(std::min<int32_t>(system->GetMultiRest(), 0xFFFF)));
            palettes.SelectTool(kPropertiesMultiRestTool);
        }
    }
    palettes.SetModeBits(kRestoring, 0);
}

// Flips the hidden state of the hot symbol, choosing by its kind which object holds that state.
// The tag tests come first because the static casts depend on them.
void CScoreEditController::ToggleHidden(const SelectionPoint& /*point*/)
{
    CChunk* chunk = HotChunkPassing(kHiddenGroup);
    if (!chunk)
        return;
    bool changed = false;
    if (HasTag(chunk, CStemChunk::kTag) || HasTag(chunk, CRestChunk::kTag)) {
        auto* duration = static_cast<CDurationChunk*>(chunk);
        changed = duration->SetHiddenUndoable(m_transaction, !duration->IsHidden());
    } else if (HasTag(chunk, CNoteChunk::kTag)) {
        // A note is hidden through its stem, so the stem's other notes follow it; a note without a
        // stem is left alone.
        if (CStemChunk* stem = static_cast<CNoteChunk*>(chunk)->GetStem())
            changed = stem->SetHiddenUndoable(m_transaction, !stem->IsHidden());
    } else if (auto* time = dynamic_cast<CTimeSignatureChunk*>(chunk)) {
        changed = time->SetHiddenUndoable(m_transaction, !time->IsHidden());
    } else if (auto* key = dynamic_cast<CKeySignatureChunk*>(chunk)) {
        changed = key->SetHiddenUndoable(m_transaction, !key->IsHidden());
    } else if (std::find(std::begin(kHideableTags), std::end(kHideableTags), chunk->GetTag())
               != std::end(kHideableTags)) {
        // A spanning symbol's piece stands for the whole symbol.
        if (auto* piece = dynamic_cast<CLongChunk*>(chunk); piece && piece->GetData())
            changed = piece->GetData()->SetHiddenUndoable(m_transaction, !piece->GetData()->IsHidden());
        else if (auto* placed = dynamic_cast<CMeasureChunk*>(chunk))
            changed = placed->SetHiddenUndoable(m_transaction, !placed->IsHidden());
    }
    if (changed)
        RefreshCurrentPart(true);
}

// Moves the hot symbol to the current voice, with the voice change and the reassignment it causes
// in one undo step.
void CScoreEditController::ChangeVoiceOfItem(const SelectionPoint& /*point*/)
{
    CChunk* chunk = HotChunkPassing(kGroup);
    if (!chunk)
        return;
    // A clicked note head is not counted here: it takes its measure from the cast below and skips
    // the reassignment.
    const bool duration = HasTag(chunk, CStemChunk::kTag) || HasTag(chunk, CRestChunk::kTag);
    CMeasure* measure = nullptr;
    if (duration)
        measure = static_cast<CDurationChunk*>(chunk)->GetMeasure();
    else if (const auto* placed = dynamic_cast<const CMeasureChunk*>(chunk))
        measure = placed->GetMeasure();
    m_transaction->Begin(kChangeVoiceLabel);
    // m_voice counts from 1 and ChangeVoice from 0, so voice 1 is passed as 0.
    chunk->ChangeVoice(m_transaction, m_voice - 1);
    if (duration && measure)
        measure->ReassignVoicesHere(m_transaction);
    m_transaction->End();
    // Runs after the action has ended, so rechaining is not recorded in it, and before the
    // refresh, so the layout sees the rechained signatures.
    if (measure && measure->GetSystem() && measure->GetSystem()->GetSystemManager())
        measure->GetSystem()->GetSystemManager()->RechainSignatures();
    RefreshCurrentPart(true);
}
