// The controller's selection: band drags, Select All, and Copy, Cut, Delete
// and the two paste modes through the program's score clipboard.

#include <algorithm>
#include <unordered_set>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/ScoreClipboard.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "editing/SelectionRect.h"
#include "editing/TextEditor.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "platform/MessageService.h"
#include "platform/TextClipboard.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SelectionCollector.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kDeleteSelectionLabel = 44043;
constexpr int32_t kPasteStepLabel = 44093;
// "Nothing was cut: the selection could not be copied. Select music of one part and try again."
constexpr uint32_t kCutNotCopiedMessage = 94400;
constexpr int32_t kRitenutoTool = 16526, kAccelerandoTool = 16527, kDeceleratingTool = 16552;
// The content width of a measure is divided into this many units; MeasurePositionOf converts to
// them.
constexpr int32_t kMeasureUnits = 32768;

bool IsTempoLineTool(int32_t tool)
{
    return tool == kRitenutoTool || tool == kAccelerandoTool || tool == kDeceleratingTool;
}

// Select All's collector: every object of the range is selected as it is named.
class CSelectingCollector final : public CSelectionCollector {
public:
    explicit CSelectingCollector(CScoreSelection& selection) : m_selection(selection) {}
    void AddChunk(CScoreObject* chunk) override
    {
        // A null object is skipped, so the collection may name one without harm to the selection.
        if (!chunk)
            return;
        chunk->Select();
        // An object that isn't a CChunk gets its selected flag but no entry in the selection's
        // chunk list.
        if (auto* asChunk = dynamic_cast<CChunk*>(chunk))
            m_selection.AddChunk(asChunk);
    }
    void AddWholeMeasure(CMeasure* measure) override
    {
        if (!measure)
            return;
        measure->SelectMeasure();
        m_selection.AddMeasure(measure);
    }

private:
    // Held by reference: the selection must outlive the collector, as the local one in SelectRange
    // does.
    CScoreSelection& m_selection;
};

} // namespace

// ------------------------------------------------------------ bands

void CScoreEditController::Highlight(const CScoreSelection& selection, bool on)
{
    if (m_highlightSink)
        selection.DrawHighlight(m_highlightSink, on);
}

// Gathers what the band covers, by drag state: 3 takes measures, 5 with a tempo line tool takes
// items of the current staff row, and the rest takes items of the page. The result is never null;
// without a page or a band it is an empty selection.
std::unique_ptr<CScoreSelection> CScoreEditController::CollectBand(int dragState, bool ctrl)
{
    auto selection = std::make_unique<CScoreSelection>();
    selection->SetRect(m_rubberBand.get());
    CScorePage* page = GetCurrentPage();
    if (!page || !m_rubberBand)
        return selection;
    const CPaletteSet& palettes = CPaletteSet::Get();
    const uint32_t query = palettes.GetMode() & edit_mode::kGroup;
    const int32_t tool = palettes.GetCurrentTool();
    if (dragState == 3) {
        page->CollectMeasuresInRect(*selection, *m_painter);
        if (m_part)
            selection->SelectMeasureBlock(m_part->GetSystemManager());
        // The measures get their selected flag here, while the band may still be moving, and not
        // just when it is committed. Later clean-up therefore has to go through
        // ClearSelectedFlags.
        for (CMeasure* measure : selection->Measures())
            measure->SelectMeasure();
    } else if (dragState == 5 && IsTempoLineTool(tool)) {
        if (CLineStaff* row = GetCurrentStaffRow())
            row->SelectRectsIn(*selection, *m_painter, query, tool, 0);
    } else {
        // Ctrl is passed on as 1 outside print preview only; in the preview it has no effect.
        page->SelectItemsInRect(*selection, *m_painter, query, tool, ctrl && !m_printPreview ? 1u : 0u);
    }
    return selection;
}

void CScoreEditController::BeginBand(const SelectionPoint& point, int dragState, bool ctrl)
{
    // Another state returns before anything is touched, so a band already in progress stays as it
    // was.
    if (dragState != 2 && dragState != 3 && dragState != 5)
        return;
    m_rubberBand = std::make_unique<CSelectionRect>();
    m_rubberBand->Init(point);
    m_dragState = dragState;
    m_bandCtrl = ctrl;
    // With nothing pending, the first MoveBand highlights all it finds instead of a difference.
    m_pending.reset();
}

void CScoreEditController::MoveBand(const SelectionPoint& point)
{
    if (!m_rubberBand || m_dragState == 0)
        return;
    // Must precede the use of m_pending: a sync drops the pending selection, because its items may
    // point into rebuilt pools. The code below then takes the branch that highlights everything.
    EnsureSynced();
    m_rubberBand->Update(point);
    std::unique_ptr<CScoreSelection> next = CollectBand(m_dragState, m_bandCtrl);
    // Only the difference is redrawn: what left the band normal, the rest highlighted.
    if (m_pending) {
        // If the band held A and B and now holds B and C, A is drawn normal, C is highlighted and
        // B isn't drawn again.
        Highlight(*m_pending->Subtract(*next), false);
        Highlight(*next->Subtract(*m_pending), true);
    } else {
        Highlight(*next, true);
    }
    m_pending = std::move(next);
}

void CScoreEditController::EndBand()
{
    if (!m_rubberBand || m_dragState == 0)
        return;
    const int state = m_dragState;
    // The drag highlight goes before the commit, since the committed selection may differ from the
    // pending one: it is collected without Ctrl and filtered by tool.
    if (m_pending)
        Highlight(*m_pending, false);
    m_pending.reset();
    // The right band commits its measures only.
    SelectItemsInBand(state != 3, state == 3);
    // The commit may have found nothing and left no selection. The origin is 2 for a measure band
    // and 1 for the others.
    if (m_selection)
        m_selection->SetOrigin(state == 3 ? 2 : 1);
    // The band is released last, because SelectItemsInBand reads it and returns early without one.
    m_rubberBand.reset();
    m_dragState = 0;
}

// Replaces the selection by what the current band covers. The old selection and its flags go
// first, even when there is no band or the band turns out empty, so in those cases nothing is
// selected afterwards.
void CScoreEditController::SelectItemsInBand(bool items, bool measures)
{
    EnsureSynced();
    if (m_selection) {
        ClearSelectedFlags();
        m_selection.reset();
    }
    if (!m_rubberBand)
        return;
    auto selection = std::make_unique<CScoreSelection>();
    selection->SetRect(m_rubberBand.get());
    if (CScorePage* page = GetCurrentPage()) {
        const CPaletteSet& palettes = CPaletteSet::Get();
        if (items)
            page->SelectItemsInRect(*selection, *m_painter, palettes.GetMode() & edit_mode::kGroup,
                                    palettes.GetCurrentTool(), 0);
        if (measures) {
            // Reuses the measure branch of CollectBand, so the committed measures are those the
            // drag showed, block extension included.
            std::unique_ptr<CScoreSelection> block = CollectBand(3, false);
            for (CMeasure* measure : block->Measures())
                selection->AddMeasure(measure);
        }
    }
    if (selection->IsEmpty())
        return;
    m_selection = std::move(selection);
    m_rubberBand->UpdateDirection();
    FinishCommitted();
}

void CScoreEditController::FinishCommitted()
{
    if (!m_selection)
        return;
    CPaletteSet& palettes = CPaletteSet::Get();
    // The filter runs before the marking, so that objects it takes out aren't flagged. Copy and
    // Delete go by flags, which makes this order matter.
    m_selection->FilterByTool(palettes.GetMode(), palettes.GetCurrentTool());
    m_selection->MarkSelected();
}

// Selects the objects of a range of systems in the current part. Without a part the previous
// selection stays; with one it is replaced, and becomes null when the range holds nothing.
void CScoreEditController::SelectRange(int firstSystem, int lastSystem, int flag)
{
    EnsureSynced();
    if (!m_part)
        return;
    // Old flags are cleared before the collecting starts. The collector sets flags as it goes, so
    // clearing afterwards would wipe the new ones too.
    if (m_selection)
        ClearSelectedFlags();
    auto selection = std::make_unique<CScoreSelection>();
    CSelectingCollector collector(*selection);
    m_part->CollectRange(collector, firstSystem, lastSystem, flag);
    m_selection = selection->IsEmpty() ? nullptr : std::move(selection);
}

void CScoreEditController::SelectAll()
{
    SelectRange(-1, -1, -1);
    if (!m_selection)
        return;
    // A range has no band to take corners from, so the current page's rectangle serves instead.
    const DeviceRect page = m_painter->PageRectDeviceWithGap(m_pageIndex);
    m_selection->SetCorners(page.left, page.top, page.right, page.bottom);
}

void CScoreEditController::ClearSelectedFlags()
{
    // Every part: a flag left behind would be deleted by the next Delete.
    if (!m_score)
        return;
    for (int index = 0; index < m_score->GetPartCount(); ++index)
        if (CPart* part = m_score->GetPart(index))
            part->GetSystemManager().DeselectAll();
}

// Ends any band drag. With drop set, the pending highlight and the committed selection go too;
// without it both survive and only the band and the drag state are reset.
void CScoreEditController::ClearSelection(bool drop)
{
    EnsureSynced();
    if (drop && m_pending) {
        // Drawn normal while the pending selection still exists, as it is what knows where the
        // highlight lies.
        Highlight(*m_pending, false);
        m_pending.reset();
    }
    if (drop && m_selection) {
        ClearSelectedFlags();
        m_selection.reset();
    }
    m_rubberBand.reset();
    m_dragState = 0;
}

std::unique_ptr<CScoreSelection> CScoreEditController::CloneSelection() const
{
    return m_selection ? m_selection->Clone() : nullptr;
}

// Builds the selection again after a layout. A sync empties its item list, so items are found anew
// on the current page through the selected flags of their chunks, while corners and origin are
// carried over from the old selection.
void CScoreEditController::RefreshSelection()
{
    EnsureSynced();
    if (!m_selection || !m_part)
        return;
    auto selection = std::make_unique<CScoreSelection>();
    selection->SetCorners(m_selection->AnchorX(), m_selection->AnchorY(), m_selection->CurrentX(),
                          m_selection->CurrentY());
    selection->SetOrigin(m_selection->GetOrigin());
    // The selected objects' display items on the current page, and the selected measures.
    if (m_page) {
        for (int l = 0; l < m_page->GetLineCount(); ++l) {
            CPageLine* line = m_page->GetLine(l);
            for (int k = 0; k < line->GetLineStaffCount(); ++k) {
                CLineStaff* row = line->GetLineStaff(k);
                CChunkRect::Pool* pool = row->GetRectPool();
                if (!pool)
                    continue;
                // The row stores indexes into the pool, not items, so they are valid only together
                // with this pool.
                for (const int32_t index : row->GetRectItems()) {
                    CChunkRect& item = (*pool)[index];
                    if (item.GetChunk() && item.GetChunk()->IsSelected()) {
                        selection->AddItem(item);
                        selection->AddChunk(item.GetChunk());
                    }
                }
                for (int m = 0; m < row->GetMeasureCount(); ++m)
                    if (CMeasure* measure = row->GetMeasure(m); measure && measure->IsMeasureSelected())
                        selection->AddMeasure(measure);
            }
        }
    }
    // Selected objects off the page keep the selection alive.
    if (selection->IsEmpty()) {
        // Taken from the old selection, which is still in place until the assignment below. These
        // entries have no display items, as nothing of them was found on the page.
        for (CChunk* chunk : m_selection->Chunks())
            selection->AddChunk(chunk);
        for (CMeasure* measure : m_selection->Measures())
            selection->AddMeasure(measure);
    }
    m_selection = selection->IsEmpty() ? nullptr : std::move(selection);
    if (m_selection)
        Highlight(*m_selection, true);
}

// ------------------------------------------------------------ clipboard

bool CScoreEditController::CopyCommitted()
{
    // Without a committed selection, a score or a clipboard nothing is copied, and false tells Cut
    // to leave the score alone.
    if (!m_selection || !m_score || !m_clipboard)
        return false;
    FinishCommitted();
    CPart* only = nullptr;
    int parts = 0;
    for (int index = 0; index < m_score->GetPartCount(); ++index) {
        CPart* part = m_score->GetPart(index);
        // UpdateMarked is called on each part, with no early exit, and tells whether the part
        // holds anything marked.
        if (part && part->UpdateMarked()) {
            only = part;
            ++parts;
        }
    }
    // The clipboard takes music of one part. If parts 0 and 2 are both marked, the count is 2 and
    // the copy is refused; only then would the pointer in only be ambiguous.
    return parts == 1 && m_clipboard->CopySelectionOf(*only);
}

bool CScoreEditController::Copy()
{
    // An open text editor copies its selected text, nothing else.
    if (m_textEditor)
        return m_textEditor->Copy(GetTextClipboard());
    EnsureSynced();
    const bool copied = CopyCommitted();
    // The selection is dropped whether or not the copy succeeded.
    ClearSelection(true);
    return copied;
}

// Goes by the selected flags in all parts, not by m_selection. The caller must have checked
// m_score and opened the transaction, so that all systems are deleted in one step.
void CScoreEditController::DeleteSelectedObjects()
{
    for (int index = 0; index < m_score->GetPartCount(); ++index) {
        CPart* part = m_score->GetPart(index);
        if (!part)
            continue;
        CSystemManager& grid = part->GetSystemManager();
        for (int system = 0; system < grid.GetSystemCount(); ++system)
            if (CSystem* each = grid.GetSystem(system))
                each->DeleteSelectionUndoable(m_transaction);
    }
}

bool CScoreEditController::Cut()
{
    if (m_textEditor)
        return m_textEditor->Cut(GetTextClipboard());
    EnsureSynced();
    if (!m_score || m_printPreview)
        return false;
    const bool copied = CopyCommitted();
    // Only what the clipboard now holds may leave the score.
    if (!copied) {
        ShowMessage(kCutNotCopiedMessage, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    m_transaction->Begin(kDeleteSelectionLabel);
    DeleteSelectedObjects();
    m_transaction->End();
    // The selection still refers to deleted objects, so it is made anew: from the band if one is
    // open, otherwise it is emptied along with the flags.
    RebuildSelectionFromBand();
    RefreshAllParts(true);
    return true;
}

void CScoreEditController::RebuildSelectionFromBand()
{
    if (m_rubberBand) {
        SelectItemsInBand(true, true);
    } else {
        ClearSelectedFlags();
        m_selection.reset();
    }
}

// Deletes without copying. No committed selection is required, since DeleteSelectedObjects looks
// at flags; in print preview it refuses.
bool CScoreEditController::DeleteSelection()
{
    EnsureSynced();
    if (!m_score || m_printPreview)
        return false;
    m_transaction->Begin(kDeleteSelectionLabel);
    DeleteSelectedObjects();
    m_transaction->End();
    // Comes after the deletion, which needs the flags that this call clears.
    ClearSelection(true);
    RefreshAllParts(true);
    return true;
}

bool CScoreEditController::ArmPaste(bool replace)
{
    if (m_printPreview || !m_clipboard || !m_clipboard->HasFragment())
        return false;
    CPaletteSet& palettes = CPaletteSet::Get();
    const uint32_t mode = replace ? edit_mode::kPasteReplace : edit_mode::kPaste;
    // The mode is set only if it isn't on yet. Setting it replaces the other modes of the group,
    // so paste and paste-replace take turns.
    if ((palettes.GetMode() & mode) == 0)
        palettes.SetModeBits(edit_mode::kGroup, mode);
    return true;
}

// Scales an offset in the measure to kMeasureUnits. With content starting at 100 and 400 wide,
// offset 300 gives 200 * 32768 / 400 = 16384, the middle. An offset left of the content gives a
// negative position, and a measure without width gives 0.
int32_t CScoreEditController::MeasurePositionOf(const CMeasure& measure, int32_t offset)
{
    const int64_t width = measure.GetContentWidth();
    if (width <= 0)
        return 0;
    // The product is formed in 64 bits, as an offset of 65536 would already overflow 32, and is
    // clamped before it is narrowed.
    return static_cast<int32_t>(
        std::clamp<int64_t>((int64_t{offset} - measure.GetContentLeft()) * kMeasureUnits / width, INT32_MIN, INT32_MAX));
}

void CScoreEditController::RefreshPastedPart(CPart& part)
{
    // The current part has its own refresh. Another part is laid out directly, and the sync then
    // fetches the page, line and row pointers again.
    if (&part == m_part) {
        RefreshCurrentPart(true);
        return;
    }
    part.RefreshLayout();
    SyncPosition();
}

bool CScoreEditController::PasteAtChunk(CChunk* chunk, bool replace)
{
    EnsureSynced();
    if (!chunk || m_printPreview || m_playbackRunning || !m_clipboard || !m_clipboard->HasFragment() || !m_score)
        return false;
    if (chunk->GetTag() == CBarlineChunk::kTag) {
        auto* barline = static_cast<CBarlineChunk*>(chunk);
        // Before the bar that follows the barline; after the last bar on the final barline.
        CSystem* next = barline->GetNextSystem();
        CSystem* previous = barline->GetPreviousSystem();
        CSystem* anchor = next ? next : previous;
        CPart* part = anchor ? anchor->GetPart() : nullptr;
        if (!part)
            return false;
        CSystemManager& grid = part->GetSystemManager();
        // If the last bar has index 7, its final barline has no next system and the result is 8,
        // one past the end. previous can't be null here, since without either system there would
        // be no part.
        const int bar = next ? next->GetIndex() : previous->GetIndex() + 1;
        // The upper limit is the system count itself, not one less, so that pasting after the last
        // bar stays possible.
        m_clipboard->PasteAtBarline(grid, std::clamp(bar, 0, grid.GetSystemCount()), m_transaction, replace);
        RefreshPastedPart(*part);
        return true;
    }
    if (chunk->GetTag() == CVerticalEventChunk::kTag) {
        auto* column = static_cast<CVerticalEventChunk*>(chunk);
        CMeasure* measure = column->GetMeasure();
        CSystem* system = measure ? measure->GetSystem() : nullptr;
        CPart* part = system ? system->GetPart() : nullptr;
        if (!part)
            return false;
        m_transaction->Begin(kPasteStepLabel);
        m_clipboard->PasteAtVerticalEvent(measure, column->GetXPosition(), m_transaction, replace);
        // Bars are renumbered before End, within the same transaction as the paste.
        part->GetSystemManager().RenumberBars();
        m_transaction->End();
        RefreshPastedPart(*part);
        return true;
    }
    // Chunks other than barlines and vertical events are no paste target.
    return false;
}

bool CScoreEditController::PasteAtPoint(int32_t x, bool replace)
{
    EnsureSynced();
    if (m_printPreview || m_playbackRunning || !m_clipboard || !m_clipboard->HasFragment())
        return false;
    CLineStaff* row = GetCurrentStaffRow();
    int32_t offset = 0;
    // FindMeasureAt also fills in offset, which MeasurePositionOf then turns into the position to
    // paste at.
    CMeasure* measure = row ? row->FindMeasureAt(x, false, offset) : nullptr;
    if (!measure)
        return false;
    m_transaction->Begin(kPasteStepLabel);
    m_clipboard->PasteAtVerticalEvent(measure, MeasurePositionOf(*measure, offset), m_transaction, replace);
    m_transaction->End();
    RefreshCurrentPart(true);
    return true;
}

bool CScoreEditController::PasteClick(CChunk* hotChunk, int32_t x)
{
    const uint32_t mode = CPaletteSet::Get().GetMode();
    if ((mode & (edit_mode::kPaste | edit_mode::kPasteReplace)) == 0 || m_playbackRunning)
        return false;
    const bool replace = (mode & edit_mode::kPasteReplace) != 0;
    // A chunk under the pointer decides alone: if it is no paste target the click fails and
    // doesn't fall back to the point.
    if (hotChunk)
        return PasteAtChunk(hotChunk, replace);
    return PasteAtPoint(x, replace);
}
