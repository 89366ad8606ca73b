// The controller's mouse: the hot item, the ghost note, the stem preview,
// band and zoom drags, the button-up discipline, auto-scroll and the
// image point under the mouse.

#include <algorithm>
#include <cmath>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "editing/ScoreSelection.h"
#include "editing/TextEditor.h"
#include "layout/ChunkItemMoves.h"
#include "layout/LineStaff.h"
#include "midi/MidiGrid.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/PageRect.h"
#include "score/System.h"
#include "score/symbols/LongChunk.h"

using namespace edit_mode;

namespace {

// Turns mouse presses, moves, releases and timer ticks into edits and drags on the current staff
// row. A press puts a number in m_dragState, moves dispatch on it, and the release finishes that
// drag, returns the state to 0 and ends the undo actions still open. Pixel positions go through
// MakePoint to gain score coordinates, and HoverRow settles the row and the hot item before the
// click's action uses them. The palettes' mode bits decide what a press does. The hot item is kept
// as pool and index, and a dragged handle by its identity, so neither relies on a stored item
// pointer.
constexpr uint32_t kHoverMask = 0x0131BF58;
constexpr int32_t kPointerClusterTool = 16409;
constexpr int kPointerFirstNoteTool = 16400, kPointerLastNoteTool = 16408;
constexpr int32_t kStaffStepFlag = 0x80000;
// The staff's outer lines are 0x88000 and 0x88008, which puts the middle line at 0x88004; this is
// the step just above it, where the stem's default direction turns.
constexpr int32_t kPointerMiddleLineAbove = 0x88005;
constexpr int32_t kBottomLine = 0x88000, kTopLine = 0x88008;
// One over the square root of two: two zoom-out clicks together make a factor of one half.
constexpr double kZoomOutFactor = 0.7071067811865475;
constexpr unsigned kCtrlKey = 1;
constexpr unsigned kLeftButtonKey = 2;
constexpr int kNudgeLabel = 44090, kChangeVelocityLabel = 44130, kEditTempoLabel = 63503;
// The tempo graph: positions above the graph base in steps of 33 from 30 beats per minute.
constexpr uint32_t kGraphReferenceBits = 0x2F000000;
// Height 0 gives tempo 30 and the top height gives 5632 / 33 + 30 = 200, the division dropping its
// remainder, so a drag yields tempos from 30 to 200.
constexpr int32_t kTempoGraphRange = 5632, kTempoGraphStep = 33, kSlowestGraphTempo = 30;

// Relies on the note tools having consecutive command numbers, both ends included; a note tool
// numbered outside that range would show no ghost note.
bool NoteToolChecked(const CPaletteSet& palettes)
{
    for (int tool = kPointerFirstNoteTool; tool <= kPointerLastNoteTool; ++tool)
        if (palettes.IsChecked(tool))
            return true;
    return false;
}

} // namespace

// Pixels are scaled by 100 / zoom: at zoom 200, pixel 300 becomes score 150. With a zoom of zero
// or less the score coordinates stay equal to the pixels, which avoids the division.
SelectionPoint CScoreEditController::MakePoint(int x, int y) const
{
    SelectionPoint point{x, y, x, y};
    if (m_zoom > 0) {
        point.scoreX = static_cast<int32_t>(x * 100.0 / m_zoom);
        point.scoreY = static_cast<int32_t>(y * 100.0 / m_zoom);
    }
    return point;
}

// ------------------------------------------------------------ hover

CChunkRect* CScoreEditController::GetHotItem() const
{
    auto* pool = static_cast<CChunkRect::Pool*>(m_hotPool);
    // The index is checked against the pool's present capacity on each call, so callers must be
    // ready for null even after an item was set.
    if (!pool || m_hotIndex < 0 || m_hotIndex >= pool->Capacity())
        return nullptr;
    return &(*pool)[m_hotIndex];
}

// Moves the highlight from the old item to the new one and tells the highlight sink about both.
// The part and system id are worked out from m_staffRow, so the current row must already be the
// item's row when this is called.
void CScoreEditController::SetHotItem(CChunkRect* item)
{
    CChunkRect* const hot = GetHotItem();
    if (hot == item)
        return;
    // The old item is unhighlighted before the pool and index are overwritten, since they are the
    // record of which item it was.
    if (hot) {
        hot->Unhighlight();
        if (m_highlightSink)
            m_highlightSink(hot, nullptr, false);
    }
    m_hotPool = item ? item->GetPool() : nullptr;
    m_hotIndex = item ? item->GetIndex() : -1;
    // Items belong to the current row: the bar under the item's middle.
    int32_t offset = 0;
    const CMeasure* measure =
        item && m_staffRow ? m_staffRow->FindMeasureAt(m_staffRow->GetXStart() + (item->Left() + item->Right()) / 2,
                                                       false, offset)
                           : nullptr;
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    m_hotPart = system ? system->GetPart() : nullptr;
    m_hotSystemId = system ? system->GetId() : -1;
    // Such an item still sets the hot part and system, but it is not highlighted and GetHotItem
    // gives null afterwards.
    if (item && !m_hotPool) {
        // An item outside any pool cannot be kept across a pool's growth.
        m_hotIndex = -1;
        return;
    }
    if (item) {
        item->Highlight();
        if (m_highlightSink)
            m_highlightSink(item, nullptr, true);
    }
}

// Asks the current row for the item under the pointer and returns whether the hot item changed.
// While the controller is busy the hot item is left as it was.
bool CScoreEditController::UpdateHotItem(const SelectionPoint& point, bool ctrl)
{
    CChunkRect* const before = GetHotItem();
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || IsBusy())
        return false;
    const std::pair<int, int> record = m_painter->FindStaffRecord(row);
    CChunkRect* hit = nullptr;
    if (record.first >= 0) {
        // The low 16 bits are the step and the flag completes the position word: low bits 0x8004
        // become 0x88004, the middle line.
        const int32_t step = kStaffStepFlag | (m_painter->StepAtY(point.pixelY, record.first, record.second) & 0xFFFF);
        CPaletteSet& palettes = CPaletteSet::Get();
        hit = row->FindRectAt(point.scoreX - row->GetXStart(), step, palettes.GetMode() & kHoverMask,
                              palettes.GetCurrentTool(), ctrl ? 1u : 0u);
    }
    if (hit) {
        SetHotItem(hit);
    } else {
        const CPaletteSet& palettes = CPaletteSet::Get();
        // With the cluster tool in insert mode the last hot item stays hot when the pointer leaves
        // it, because UpdateGhostNote shows a cluster's ghost only beside a hot item.
        if (!((palettes.GetMode() & kInsert) && palettes.IsActive(kPointerClusterTool)))
            SetHotItem(nullptr);
    }
    return GetHotItem() != before;
}

// Makes the row under the pointer current, then looks for a hot item in it. The result tells of a
// row change alone; a new hot item is not reported here. When no row is found the former one stays
// current.
bool CScoreEditController::HoverRow(const SelectionPoint& point, bool ctrl)
{
    EnsureSynced();
    bool changed = false;
    if (m_page) {
        CPageLine* line = nullptr;
        CLineStaff* row = nullptr;
        if (m_page->FindStaffAt(point.scoreX, point.pixelY, *m_painter, line, row) && row && row != m_staffRow) {
            m_line = line;
            m_staffRow = row;
            m_lineIndex = m_page->IndexOfLine(line);
            for (int k = 0; k < line->GetLineStaffCount(); ++k)
                if (line->GetLineStaff(k) == row)
                    m_staffRowIndex = k;
            // The old item belongs to the row just left. UpdateHotItem may keep a hot item for the
            // cluster tool, so without this it could carry over and be measured from the new row's
            // start.
            SetHotItem(nullptr);
            changed = true;
        }
    }
    UpdateHotItem(point, ctrl);
    return changed;
}

void CScoreEditController::OnMouseLeave()
{
    SetHotItem(nullptr);
    // When no drag is running, the negative position keeps the ghost note hidden; a drag in
    // progress receives it as an ordinary move.
    OnMouseMove(-1, -1, 0);
}

// ------------------------------------------------------------ ghost note and stem

void CScoreEditController::UpdateGhostNote(int x, int y)
{
    EnsureSynced();
    // Hidden first, so that each early return below leaves no ghost behind.
    m_ghost.visible = false;
    const CPaletteSet& palettes = CPaletteSet::Get();
    const bool cluster = palettes.IsActive(kPointerClusterTool);
    if (!(palettes.GetMode() & kInsert) || IsBusy() || !(NoteToolChecked(palettes) || cluster))
        return;
    bool visible = x >= 0 && y >= 0;
    SelectionPoint point = MakePoint(x, y);
    CLineStaff* row = GetCurrentStaffRow();
    if (!row)
        return;
    if (CChunkRect* hot = GetHotItem(); hot && hot->GetChunk()) {
        // Beside a hot item the ghost snaps to 4 units left of it, and the pixel is derived again
        // so that both agree: row start 50 and item left 100 give score 146, which is pixel 292 at
        // zoom 200.
        point.scoreX = row->GetXStart() + hot->Left() - 4;
        point.pixelX = static_cast<int>(point.scoreX * m_zoom / 100);
    } else if (cluster) {
        visible = false;
        m_ghost.redraw = 1;
    }
    // Checked after snapping, so an item at the very start of the row can also hide the ghost.
    if (point.scoreX < row->GetXStart() || point.scoreX > row->GetXEnd())
        visible = false;
    m_ghost.visible = visible;
    if (visible) {
        m_ghost.scoreX = point.scoreX;
        m_ghost.pixelX = point.pixelX;
        m_ghost.pixelY = point.pixelY;
        m_ghost.redraw = 0;
    }
}

void CScoreEditController::DrawGhostNote(IDeviceContext* dc)
{
    CLineStaff* row = m_ghost.visible ? GetCurrentStaffRow() : nullptr;
    if (!row || !dc)
        return;
    // The view repaints everything under the mark: each paint draws it once.
    m_insertionMarker.Enable(true);
    m_insertionMarker.SetSkip(1, 0);
    // The mark's x is counted from the row's start in score units, while its y remains in page
    // pixels.
    m_insertionMarker.SetMark(1, m_ghost.scoreX - row->GetXStart(), m_ghost.pixelY);
    m_insertionMarker.DrawSecondOnly(dc, 0, row, false);
}

// Works on the mode word alone and changes no bit but kStemDown. Unreversed, position 0x88004
// gives stem up and 0x88005 stem down; kStemReversed swaps the two.
uint32_t CScoreEditController::StemPreviewMode(uint32_t mode, int32_t position)
{
    const bool reversed = (mode & kStemReversed) != 0;
    // On or below the middle line the stem goes up unless reversed.
    const bool down = position < kPointerMiddleLineAbove ? reversed : !reversed;
    return down ? (mode | kStemDown) : (mode & ~kStemDown);
}

// Writes the stem direction for the pointer's height into the palettes' shared mode, where other
// readers of the mode find it. Returns true only when the bit really changed, so a caller can skip
// needless updates.
bool CScoreEditController::StemPreview(int y)
{
    CPaletteSet& palettes = CPaletteSet::Get();
    const uint32_t mode = palettes.GetMode();
    if (mode & (kHand | kZoom))
        return false;
    CLineStaff* row = GetCurrentStaffRow();
    const std::pair<int, int> record = row ? m_painter->FindStaffRecord(row) : std::pair<int, int>{-1, -1};
    if (record.first < 0)
        return false;
    const int32_t position = kStaffStepFlag | (m_painter->StepAtY(y, record.first, record.second) & 0xFFFF);
    const uint32_t next = StemPreviewMode(mode, position);
    if (next == mode)
        return false;
    palettes.SetModeBits(kStemDown, next & kStemDown);
    return true;
}

// ------------------------------------------------------------ buttons

bool CScoreEditController::OnLButtonDown(int x, int y, unsigned keys)
{
    // An open editor takes the click; outside it, editing ends.
    if (m_textEditor) {
        // The click is used up either way: one that closes the editor does not also act on the
        // score.
        if (!m_textEditor->HitTest(x, y, true))
            CloseTextEditor(true);
        return true;
    }
    const bool ctrl = (keys & kCtrlKey) && !m_printPreview;
    const SelectionPoint point = MakePoint(x, y);
    // Page, row and hot item are settled before any mode is looked at, because the actions below
    // work on the current row and several read the hot item.
    SelectPageAtPoint(x, y);
    HoverRow(point, ctrl);
    if (!GetCurrentStaffRow())
        return true;
    m_dragState = 0;
    m_ghost.redraw = 1;
    m_lastX = x;
    m_lastY = y;
    const uint32_t mode = CPaletteSet::Get().GetMode();
    // While busy, a press can only start a velocity or tempo drag; the ordinary tools are not
    // reached.
    if (IsBusy()) {
        if (!(mode & (kHand | kZoom)))
            BeginGraphDrag(point);
        return true;
    }
    // Ctrl picks up a tool in modes other than select. In select mode it falls through to the band
    // below, where it keeps the existing selection.
    if (ctrl && !(mode & kSelect)) {
        PickUpTool(point);
        return true;
    }
    // The mode bits are tested one after another, not as alternatives, so a mode with several bits
    // set runs several actions for one click. Those that edit notes are held back during playback.
    if ((mode & kInsert) && !m_playbackRunning && !ctrl)
        InsertAtPoint(point, false);
    if ((mode & kDelete) && !m_playbackRunning && !ctrl)
        DeleteClick(point);
    if ((mode & kNudge) && !m_playbackRunning && !ctrl)
        BeginNudge(point);
    if (mode & kVoiceLine)
        ChangeVoiceOfItem(point);
    if ((mode & kSelect) && !m_printPreview) {
        if (!ctrl && m_selection) {
            ClearSelectedFlags();
            m_selection.reset();
        }
        BeginBand(point, 2, ctrl);
    }
    if ((mode & (kPaste | kPasteReplace)) && !m_playbackRunning)
        PasteClick(GetHotItem() ? GetHotItem()->GetChunk() : nullptr, point.scoreX);
    if (mode & kZoom) {
        // The zoom band is separate from the selection: state 6 lets OnMouseMove and the
        // auto-scroll timer stretch it, and OnLButtonUp hands it to the view and discards it.
        m_rubberBand = std::make_unique<CSelectionRect>();
        m_rubberBand->Init(point);
        m_dragState = 6;
    }
    if (mode & kProperties)
        Properties(point);
    return true;
}

// Finishes whichever drag the press began. MoveNudge also calls this itself when the dragged
// symbol disappears, so it must work without a real button release.
void CScoreEditController::OnLButtonUp(int x, int y)
{
    EnsureSynced();
    (void)x;
    (void)y;
    {
        // The drag's and the shape's layouts wait for the drag's action to end.
        CDeferredRefresh refresh(*this);
        if (m_dragState == kTempoDrag)
            RefreshCurrentPart(true);
        if (m_dragState == kNudgeDrag)
            EndNudge();
        if (m_dragState == 2 || m_dragState == 5) {
            // Both facts are read before EndBand runs, so whatever it does to the band or the
            // state cannot change which symbols are inserted or on which side.
            const bool shape = m_dragState == 5;
            const bool below = m_rubberBand && m_rubberBand->IsUpward();
            EndBand();
            if (shape && !m_playbackRunning && (CPaletteSet::Get().GetMode() & kInsert) && m_selection) {
                InsertSpanningSymbols(*m_selection, below);
                ClearSelection(true);
            }
        } else if (m_dragState == 6) {
            if (m_view && m_rubberBand)
                m_view->ZoomToBand(*m_rubberBand);
            m_rubberBand.reset();
        }
        if (m_view)
            m_view->StopTimer(kTimerAutoScroll);
        m_dragState = 0;
        m_ghost.visible = false;
        m_ghost.redraw = 3;
        // Drags open their action with Begin and leave it open through the moves, so this is where
        // it ends. The loop unwinds nested levels too; stopping early would let the next edit join
        // this drag's undo step.
        while (m_transaction && m_transaction->GetLevel() > 0)
            m_transaction->End();
    }
    // Stands outside the block above, so the deferred layouts have run and the drag's action is
    // closed before the program change goes in.
    if ((CPaletteSet::Get().GetMode() & edit_mode::kProgramChange) && !m_playbackRunning && m_zoom > 0)
        InsertProgramChangeAt(static_cast<int32_t>(x * 100.0 / m_zoom));
}

// Turns a horizontal score position into a time on the measure's track. Nothing is inserted
// without a row, a view or a measure that has both a MIDI track and a MIDI system.
void CScoreEditController::InsertProgramChangeAt(int32_t scoreX)
{
    EnsureSynced();
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || !m_view)
        return;
    int32_t offset = 0;
    const CMeasure* measure = row->FindMeasureAt(scoreX, true, offset);
    const CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
    if (!midi || !midi->GetTrack() || !midi->GetSystem())
        return;
    const int64_t width = measure->GetScaledSystemWidth();
    const CMidiSystem* bar = midi->GetSystem();
    // The offset is scaled from layout width to bar length: 100 of 400 in a bar of 1920 lands 480
    // after its start. Clamping keeps the time within the bar, a width of zero or less falls back
    // to its start, and 64 bits hold the product.
    const int64_t inside = width > 0 ? std::clamp<int64_t>(offset, 0, width) * bar->GetLength() / width : 0;
    m_view->InsertProgramChange(midi->GetTrack(), static_cast<int32_t>(bar->GetStartTime() + inside));
}

// Returns false when there is no current row or the controller is busy, leaving the click unused.
// With an open text editor a click inside its box offers styles and one outside closes it.
bool CScoreEditController::OnRButtonDown(int x, int y, unsigned keys)
{
    if (m_textEditor) {
        const DeviceRect box = m_textEditor->GetBox();
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
            ChooseEditorStyle();
        else
            CloseTextEditor(true);
        return true;
    }
    const SelectionPoint point = MakePoint(x, y);
    SelectPageAtPoint(x, y);
    HoverRow(point, false);
    if (!GetCurrentStaffRow() || IsBusy())
        return false;
    m_dragState = 0;
    m_ghost.redraw = 1;
    const uint32_t mode = CPaletteSet::Get().GetMode();
    if ((mode & kInsert) && !m_playbackRunning)
        InsertAtPoint(point, true);
    // Nothing happens yet: state 7 marks a zoom-out that OnRButtonUp carries out at the place of
    // release.
    if (mode & kZoom)
        m_dragState = 7;
    if ((mode & kSelect) && !m_printPreview) {
        if (!(keys & kCtrlKey) && m_selection) {
            ClearSelectedFlags();
            m_selection.reset();
        }
        BeginBand(point, 3, false);
        // The selection is made at the press, without waiting for a drag or the release.
        SelectItemsInBand(false, true);
        if (m_selection)
            m_selection->SetOrigin(2);
        if (m_view) {
            m_view->UpdateAllViews();
            // Acts as a one-shot: OnTimer stops it at its first tick, and an earlier release stops
            // it too.
            m_view->StartTimer(kTimerViewsUpdate, kViewsUpdatePeriod);
        }
    }
    return true;
}

void CScoreEditController::OnRButtonUp(int x, int y)
{
    EnsureSynced();
    if (m_dragState == 7 && m_view)
        m_view->ZoomAround(static_cast<int32_t>(x * 100.0 / m_zoom), static_cast<int32_t>(y * 100.0 / m_zoom),
                           kZoomOutFactor);
    if (m_dragState == 2 || m_dragState == 3)
        EndBand();
    if (m_view) {
        m_view->StopTimer(kTimerAutoScroll);
        m_view->StopTimer(kTimerViewsUpdate);
        m_view->UpdateAllViews();
    }
    m_dragState = 0;
    m_ghost.visible = false;
    m_ghost.redraw = 3;
    while (m_transaction && m_transaction->GetLevel() > 0)
        m_transaction->End();
}

// ------------------------------------------------------------ moves

SelectionPoint CScoreEditController::ClampToClient(const SelectionPoint& point) const
{
    if (!m_view)
        return point;
    const DeviceRect client = m_view->ClientRect();
    // Keeps the point at least one pixel inside the view: in a client from 0 to 800, x 900 becomes
    // 798. The inner max matters for a tiny window, since std::clamp is undefined when its upper
    // bound lies below the lower one.
    const int x = std::clamp(point.pixelX, client.left + 1, std::max(client.left + 1, client.right - 2));
    const int y = std::clamp(point.pixelY, client.top + 1, std::max(client.top + 1, client.bottom - 2));
    return MakePoint(x, y);
}

// Dispatches on the drag state the press left behind. An open text editor takes the moves before
// any of this.
bool CScoreEditController::OnMouseMove(int x, int y, unsigned keys)
{
    if (m_textEditor) {
        const bool leftDown = (keys & kLeftButtonKey) != 0;
        m_textEditor->MouseMove(x, y, leftDown);
        return leftDown;
    }
    const bool ctrl = (keys & kCtrlKey) && !m_printPreview;
    EnsureSynced();
    const SelectionPoint point = MakePoint(x, y);
    // Only an idle move, state 0, can bring the ghost back, so it stays hidden during drags.
    m_ghost.visible = false;
    switch (m_dragState) {
    case 0: {
        m_lastX = x;
        m_lastY = y;
        const bool changed = SelectPageAtPoint(x, y) || HoverRow(point, ctrl);
        UpdateGhostNote(x, y);
        StemPreview(y);
        return changed;
    }
    case 2:
    case 3:
    case 5:
    case 6: {
        m_lastX = x;
        m_lastY = y;
        if (m_view) {
            // The timer is stopped on each move and started again only while the pointer is beyond
            // the edge, so coming back inside ends the scrolling.
            m_view->StopTimer(kTimerAutoScroll);
            const DeviceRect client = m_view->ClientRect();
            if (x < client.left || x > client.right || y < client.top + 1 || y > client.bottom - 2)
                m_view->StartTimer(kTimerAutoScroll, kAutoScrollPeriod);
        }
        const SelectionPoint corner = ClampToClient(point);
        if (m_dragState == 6) {
            if (m_rubberBand)
                m_rubberBand->Update(corner);
        } else {
            MoveBand(corner);
        }
        return false;
    }
    case kNudgeDrag:
        m_lastX = x;
        m_lastY = y;
        return !m_playbackRunning && MoveNudge(point);
    case kVelocityDrag:
    case kTempoDrag:
        // m_lastX and m_lastY are not updated here, unlike in the other cases: MoveGraphDrag still
        // needs the previous point to know which stretch was passed over.
        return MoveGraphDrag(point);
    default:
        m_lastX = x;
        m_lastY = y;
        return false;
    }
}

// ------------------------------------------------------------ nudge drag

CChunkItem* CScoreEditController::GrabbedHandle() const
{
    // Finds the handle afresh by symbol id, kind and data, since rebuilding the line's items
    // during a drag can leave an earlier pointer stale. Null means that the symbol or handle is
    // gone.
    CLineStaff* row = const_cast<CScoreEditController*>(this)->GetCurrentStaffRow();
    return row ? row->FindChunkItemLike(m_grabbed.symbolId, m_grabbed.kind, m_grabbed.data) : nullptr;
}

// Starts dragging the handle under the pointer. The action begun here stays open across the moves,
// so that the whole drag is undone in one step.
void CScoreEditController::BeginNudge(const SelectionPoint& point)
{
    CLineStaff* row = GetCurrentStaffRow();
    CChunkItem* handle = row ? row->FindChunkItemAt(point.pixelX, point.pixelY) : nullptr;
    SetHotItem(nullptr);
    if (!handle || !handle->GetChunk() || !m_transaction)
        return;
    m_grabbed = {handle->GetChunk()->GetId(), handle->Kind(), handle->GetData()};
    m_dragState = kNudgeDrag;
    // A spanning symbol keeps its pieces until the drag ends.
    if (CLongChunkData* data = SpanningDataOf(handle->GetChunk()))
        data->HoldRebuilding();
    m_transaction->Begin(kNudgeLabel);
    if (m_view)
        m_view->UpdateAllViews();
}

bool CScoreEditController::MoveNudge(const SelectionPoint& point)
{
    CLineStaff* row = GetCurrentStaffRow();
    CChunkItem* handle = GrabbedHandle();
    if (!row || !handle)
        return false;
    const auto fine = static_cast<uint32_t>(GraphPositionAtY(*row, point.pixelY));
    const uint32_t reference = static_cast<uint32_t>(handle->PositionWord()) & kGraphReferenceBits;
    // The height comes from the pointer but the reference bits from the handle: 0x00001234 with a
    // handle reference of 0x02000000 gives 0x02001234. The symbol thus keeps its reference while
    // it moves.
    const auto position = static_cast<int32_t>((fine & ~kGraphReferenceBits) | reference);
    DragChunkItem(*handle, point.scoreX - row->GetXStart(), position, m_transaction);
    RefreshCurrentPart(true);
    // The line's items and handles as its next drawing makes them.
    if (CPageLine* line = GetCurrentLine())
        line->RebuildItems(false);
    // The refresh and rebuild above may have replaced the item, so the handle is looked up again
    // and the earlier pointer is not used past this point.
    if (GrabbedHandle())
        return true;
    // The symbol went away under the drag.
    OnLButtonUp(point.pixelX, point.pixelY);
    return false;
}

void CScoreEditController::EndNudge()
{
    // The lookup needs m_grabbed, so it comes before the identity is cleared. The refresh below
    // likewise runs while the drag's action is still open; OnLButtonUp ends it afterwards.
    if (CChunkItem* handle = GrabbedHandle())
        handle->EnableSpanningData();
    m_grabbed = {};
    if (!m_playbackRunning && m_transaction && m_transaction->GetLevel() > 0)
        RefreshCurrentPart(false);
}

// ------------------------------------------------------------ graph drags

int32_t CScoreEditController::GraphPositionAtY(CLineStaff& row, int y)
{
    // The painter works with one selected staff geometry, so the row must be selected before a
    // height is read from it.
    m_painter->SelectStaffGeometry(&row);
    return m_painter->FinePositionAtY(y, false, 0);
}

// Velocity editing wins if both kinds are on. It only opens the action and leaves the changes to
// the moves, whereas a tempo drag places its first mark at the press.
void CScoreEditController::BeginGraphDrag(const SelectionPoint& point)
{
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || !m_transaction)
        return;
    if (m_velocityEditing) {
        m_dragState = kVelocityDrag;
        m_transaction->Begin(kChangeVelocityLabel);
        return;
    }
    // The tempo curve belongs to the first staff row of a line.
    if (!m_tempoEditing || !m_line || m_line->FirstLineStaff() != row)
        return;
    m_dragState = kTempoDrag;
    m_transaction->Begin(kEditTempoLabel);
    InsertTempoFromDrag(point.scoreX, GraphPositionAtY(*row, point.pixelY));
    if (m_view)
        m_view->UpdateAllViews();
}

bool CScoreEditController::MoveGraphDrag(const SelectionPoint& point)
{
    CLineStaff* row = GetCurrentStaffRow();
    // Rebuilt from pixels before the stored values are overwritten, giving the start of the
    // stretch this move covers.
    const SelectionPoint last = MakePoint(m_lastX, m_lastY);
    m_lastX = point.pixelX;
    m_lastY = point.pixelY;
    if (!row || !m_transaction)
        return false;
    const int32_t from = last.scoreX - row->GetXStart();
    // Both ends are counted from the row's start, and the new end stops at 0 when the pointer goes
    // left of it.
    const int32_t to = std::max(point.scoreX - row->GetXStart(), 0);
    const int32_t lastPosition = GraphPositionAtY(*row, last.pixelY);
    if (m_dragState == kVelocityDrag)
        return row->DrawVelocityLineUndoable(m_transaction, from, lastPosition, to,
                                             GraphPositionAtY(*row, point.pixelY));
    if (from == to)
        return false;
    // Rightwards the marks passed over go; leftwards a new mark follows the pointer.
    if (from < to)
        return row->DeleteTempoTextsUndoable(m_transaction, from, to);
    // Moving from 260 back to 200 first clears the marks in that stretch, then sets one at the
    // pointer with the height of the previous point.
    row->DeleteTempoTextsUndoable(m_transaction, to, from);
    return InsertTempoFromDrag(point.scoreX, lastPosition);
}

// Places a tempo mark for a graph height and returns false when the height lies outside the graph.
// The reference bits are removed first, since the height is plain distance above the graph base.
bool CScoreEditController::InsertTempoFromDrag(int32_t scoreX, int32_t positionWord)
{
    EnsureSynced();
    const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(positionWord) & ~kGraphReferenceBits) -
                      CLineStaff::kGraphBase;
    if (c < 0 || c > kTempoGraphRange || !m_transaction)
        return false;
    int32_t position = 0;
    CMeasure* measure = MeasureAt(scoreX, true, position);
    // A position outside 1 to 32767, or no measure, places no mark, yet the part is still
    // refreshed and the result is true.
    if (measure && position >= 1 && position <= 32767)
        PlaceTempoMarkUndoable(*measure, position, TempoDialogValues{4, 0, c / kTempoGraphStep + kSlowestGraphTempo},
                               true);
    RefreshCurrentPart(true);
    return true;
}

void CScoreEditController::OnTimer(int id)
{
    if (id == kTimerCaret) {
        if (m_textEditor)
            m_textEditor->ToggleCaret();
        return;
    }
    if (id == kTimerTabWait) {
        StopTabNoteWait();
        return;
    }
    // The caret and tab timers above need no view and are handled before this test.
    if (!m_view)
        return;
    if (id == kTimerViewsUpdate) {
        m_view->UpdateAllViews();
        m_view->StopTimer(kTimerViewsUpdate);
        return;
    }
    if (id != kTimerAutoScroll || !m_rubberBand)
        return;
    const DeviceRect client = m_view->ClientRect();
    int dx = 0, dy = 0;
    // Each tick scrolls by half the overshoot, so the further out the mouse, the faster it goes:
    // 40 pixels beyond the edge ask for 20. One pixel halves to 0 and asks for no movement.
    if (m_lastX < client.left)
        dx = m_view->ScrollBy(false, (m_lastX - client.left) / 2);
    else if (m_lastX > client.right)
        dx = m_view->ScrollBy(false, (m_lastX - client.right) / 2);
    if (m_lastY < client.top)
        dy = m_view->ScrollBy(true, (m_lastY - client.top) / 2);
    else if (m_lastY > client.bottom)
        dy = m_view->ScrollBy(true, (m_lastY - client.bottom) / 2);
    if (dx == 0 && dy == 0)
        return;
    // The page point under the resting mouse moved by the step.
    m_lastX += dx;
    // The mouse sends no moves while it rests, so the stored point is advanced by what was
    // scrolled and the band grows with the page.
    m_lastY += dy;
    const SelectionPoint corner = ClampToClient(MakePoint(m_lastX, m_lastY));
    if (m_dragState == 6)
        m_rubberBand->Update(corner);
    else
        MoveBand(corner);
}

// ------------------------------------------------------------ scanned image

DevicePoint CScoreEditController::MapToImagePoint(int x, int y, int& imageIndex)
{
    // Maps a page pixel to the scanned image the measure was recognised from. On failure the input
    // point comes back unchanged with imageIndex -1, so callers must look at the index before
    // using the point.
    EnsureSynced();
    imageIndex = -1;
    DevicePoint image{x, y};
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || m_zoom <= 0)
        return image;
    int32_t offset = 0;
    const CMeasure* measure = row->FindMeasureAt(static_cast<int32_t>(x * 100.0 / m_zoom), true, offset);
    if (!measure)
        return image;
    const CPageRect& rect = measure->GetRecogRect();
    const int64_t width = measure->GetScaledSystemWidth();
    const std::pair<int, int> record = m_painter->FindStaffRecord(row);
    // Not recognised from a page, or a damaged width: nothing to map through.
    if (record.first < 0 || width <= 0 || !rect.HasPage())
        return image;
    m_painter->SelectStaffGeometry(row);
    const int bottomY = m_painter->YOfPosition(kBottomLine);
    const int topY = m_painter->YOfPosition(kTopLine);
    // A damaged width or a tiny zoom leaves the point unmapped.
    if (bottomY == topY)
        return image;
    // Linear across the measure: offset 50 of width 200 in a rectangle from 100 to 500 gives 200.
    // The 64-bit product avoids overflow.
    image.x = static_cast<int>(rect.left + (int64_t{rect.right} - rect.left) * offset / width);
    // The outer staff lines match the rectangle's bottom and top. With lines at 90 and 50 and a
    // rectangle from 300 to 340, y 70 gives 340 - 40 * 20 / 40 = 320; points above or below the
    // staff continue the same scale.
    image.y = static_cast<int>(rect.bottom - (int64_t{rect.bottom} - rect.top) * (bottomY - y) / (bottomY - topY));
    imageIndex = rect.pageIndex;
    return image;
}
