// The editing controller's structure commands (systems and staves of the
// current line) and its ruler markers.

#include "editing/ScoreEditController.h"
#include "editing/EditToolIds.h"

#include <algorithm>
#include <utility>

#include "score/records/PaletteState.h"
#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/Operation.h"
#include "score/edit/StaleMark.h"
#include "score/edit/EditTransaction.h"
#include "editing/RulerMarkers.h"
#include "layout/LayoutSettings.h"
#include "layout/LineRefresh.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/SystemWidthSnapshot.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "editing/ScoreSelection.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr int32_t kInsertSystemBelowLabel = 44001;
constexpr int32_t kInsertSystemAboveLabel = 44002;
constexpr int32_t kDeleteSystemLabel = 44003;
constexpr int32_t kChangePositionLabel = 44134;

// The high byte of a marker id is its group and the low byte the row's index. Row 3's top marker
// is 1280 + 3 = 0x503, which MoveRulerMarker splits back into 0x500 and 3. New groups must
// therefore be multiples of 256.
enum MarkerGroup : int {
    kLeftMargin = 256,
    kRightMargin = 512,
    kNameOffset = 768,
    kLineTop = 1024,
    kRowTop = 1280,
    kRowSpacing = 1536,
    kLastRowBelow = 1792,
    kTemplateTop = 2048,
    kTemplateBottom = 2304,
    kTemplateLeft = 3072,
    kTemplateRight = 3328,
};

// The page-layout mode whose pages are centred on the document's paper.
constexpr int kCentredTemplateMode = 5;
// The smallest content box a template margin leaves, in page units.
constexpr int32_t kMinimumContent = kPageUnitsPerInch / 2;

// Whether the line draws staff names, abbreviations or numbers (part-name
// setting 0 to 4; 1 and 3 only on the part's first line).
bool LineShowsNames(const CPageLine& line, const CScore* score)
{
    const int32_t mode = layout_settings::ReadDocSetting(score, layout_settings::kPartNames, 5);
    return mode == 0 || mode == 2 || mode == 4 || ((mode == 1 || mode == 3) && line.IsFirstLineOfPart());
}

bool IsTemplateMarker(int group)
{
    return group == kTemplateTop || group == kTemplateBottom || group == kTemplateLeft || group == kTemplateRight;
}

// Marker colours: fill, shadow, highlight (COLORREF).
constexpr uint32_t kRedFill = 0x0000FF, kRedShadow = 0x000033, kRedHighlight = 0xCCCCFF;
// COLORREF holds blue in the high byte and red in the low one, so 0xFF0000 is blue here, the
// reverse of the usual RGB notation.
constexpr uint32_t kBlueFill = 0xFF0000, kBlueShadow = 0x330000, kBlueHighlight = 0xFFCCCC;

// The smallest staff spacing a marker stores.
constexpr int32_t kMinimumSpacing = 2;

// Staff steps from a row's bottom line to its top line (two per line gap).
int32_t LineSteps(const CLineStaff& row)
{
    // Five lines give 8 steps and one line gives 0, as does a row without measures.
    // MoveRulerMarker divides by this value and has to rule out 0 first.
    const CMeasure* first = row.GetMeasure(0);
    return first ? 2 * (first->GetLineCount() - 1) : 0;
}

// Called after systems were added or removed and before the transaction ends, so that undo covers
// the voices too.
void ReassignAllVoices(CPart& part, CEditTransaction* transaction)
{
    part.GetSystemManager().ReassignVoicesFromTop(transaction);
}

} // namespace

// The common end of the editing commands. It gathers the actions just pushed and then tries the
// cheapest update that will do: lines refreshed where they stand, then lines laid out again, then
// the whole part or all parts. While a CDeferredRefresh is alive it stops after the gathering.
void CScoreEditController::RefreshCurrentPart(bool lineOnly)
{
    // Taken before the deferral test, so that each action of a deferred batch is kept and its
    // stale mark counts in the final refresh.
    if (CMultiOperation* action = m_transaction ? m_transaction->TakeLastPushed() : nullptr)
        m_refreshActions.push_back(action);
    // One request for a full layout is enough to make the whole batch full; later line-only
    // requests cannot turn it back.
    m_refreshLineOnly = m_refreshLineOnly && lineOnly;
    if (m_deferRefresh) {
        m_refreshWaiting = true;
        return;
    }
    // The gathered state is moved into locals and set back to its defaults here, so the next
    // command starts fresh whichever return is taken below.
    lineOnly = std::exchange(m_refreshLineOnly, true);
    const bool allParts = std::exchange(m_refreshAllParts, false);
    m_refreshWaiting = false;
    const std::vector<CMultiOperation*> actions = std::exchange(m_refreshActions, {});
    CStaleMark stale;
    // The marks of all gathered actions are joined, so one pass covers the lines touched by
    // several edits.
    for (const CMultiOperation* action : actions)
        stale.Merge(action->GetStaleMark());
    // The pages are the laid-out ones only while the layout did not change since the sync.
    const bool laidOut = lineOnly && m_score && m_part && m_line && m_changeNumber == m_score->GetChangeCounter();
    // The lines the actions marked stale, or when they name none the current one.
    LinesRefreshed refreshed = kNotRefreshed;
    // The empty mark has to be tested first: it names no line, so the current line is refreshed.
    // If that fails, the full layout below takes over.
    if (laidOut && stale.IsEmpty())
        refreshed = RefreshPageLine(*m_part, *m_line) ? kLinesInPlace : kNotRefreshed;
    else if (laidOut)
        refreshed = RefreshStaleLines(*m_score, stale);
    if (refreshed == kLinesInPlace) {
        // The pages and their geometry stand: only what pointed into the lines' items goes.
        DropItemPointers();
        // Storing the counter now lets the next edit take the short path again. Without it the
        // comparison above would fail after the first change.
        m_changeNumber = m_score->GetChangeCounter();
        return;
    }
    if (refreshed == kLinesReflowed) {
        // The pages hold lines made again: the position finds its line anew.
        SyncPosition();
        return;
    }
    // Laid out by the part, the actions are so on undo and redo as well.
    for (CMultiOperation* action : actions)
        action->GetStaleMark().MarkStructure();
    // Other parts are laid out just here, when the line refresh was not possible or did not
    // succeed.
    if (allParts && m_score)
        m_score->RefreshParts(nullptr);
    else if (m_part)
        m_part->RefreshLayout();
    // The layout has replaced the pages, so the current page, line and row are looked up again.
    SyncPosition();
}

// Sets the flag first, because RefreshCurrentPart may defer; the flag then waits with the request
// until the batch is finished.
void CScoreEditController::RefreshAllParts(bool lineOnly)
{
    m_refreshAllParts = true;
    RefreshCurrentPart(lineOnly);
}

// Nested objects are allowed. One created while refreshes are already deferred is not the
// outermost, and its Finish does nothing, so the layout waits for the outer one.
CScoreEditController::CDeferredRefresh::CDeferredRefresh(CScoreEditController& controller)
    : m_controller(controller), m_outermost(!controller.m_deferRefresh)
{
    m_controller.m_deferRefresh = true;
}

CScoreEditController::CDeferredRefresh::~CDeferredRefresh()
{
    Finish();
}

// Can be called early to force the layout; the destructor's later call then finds the flag cleared
// and returns.
void CScoreEditController::CDeferredRefresh::Finish()
{
    if (!m_outermost || !m_controller.m_deferRefresh)
        return;
    // Must be cleared before the call below, or RefreshCurrentPart would defer once more and
    // nothing would be laid out.
    m_controller.m_deferRefresh = false;
    if (m_controller.m_refreshWaiting)
        m_controller.RefreshCurrentPart(m_controller.m_refreshLineOnly);
}

// Releases the tempo items of each row on each page of the score and does no layout.
void CScoreEditController::RefreshAfterTempoEdit()
{
    if (!m_score)
        return;
    for (CScorePage* page : m_score->GetAllPages())
        for (int n = 0; n < page->GetLineCount(); ++n) {
            CPageLine* line = page->GetLine(n);
            for (int k = 0; k < line->GetLineStaffCount(); ++k)
                line->GetLineStaff(k)->ReleaseTempoItems();
        }
}

// ------------------------------------------------------------ systems and staves

bool CScoreEditController::InsertSystemBelow()
{
    // The stored line may date from before the last change, so the position is brought up to date
    // before m_line is used.
    SyncPosition();
    CSystem* last = m_line ? m_line->LastSystem() : nullptr;
    if (!last || !m_part || !m_page)
        return false;
    CSystemManager& manager = m_part->GetSystemManager();
    m_transaction->Begin(kInsertSystemBelowLabel);
    // The new system goes right after the line's last one: for a line holding systems 4 to 6 it
    // gets index 7. InsertSystemAbove would use index 4.
    CSystem* created = manager.InsertSystemUndoable(m_transaction, last->GetIndex() + 1, false);
    if (created) {
        last->CopyParamsFromUndoable(created, m_transaction, true, false);
        // The new system gets the full printable width of the current page.
        created->ResizeUndoable(m_transaction, m_page->GetPrintableWidth());
        ReassignAllVoices(*m_part, m_transaction);
    }
    m_transaction->End();
    RefreshCurrentPart();
    return created != nullptr;
}

bool CScoreEditController::InsertSystemAbove()
{
    SyncPosition();
    CSystem* first = m_line ? m_line->FirstSystem() : nullptr;
    if (!first || !m_part || !m_page)
        return false;
    CSystemManager& manager = m_part->GetSystemManager();
    m_transaction->Begin(kInsertSystemAboveLabel);
    // Takes the index of the line's first system, which moves that system and those after it back
    // by one.
    CSystem* created = manager.InsertSystemUndoable(m_transaction, first->GetIndex(), true);
    if (created) {
        first->CopyParamsFromUndoable(created, m_transaction, true, false);
        // The new first system opens with the signs the old one opened with.
        first->HandOverSignaturesUndoable(m_transaction, created);
        created->ResizeUndoable(m_transaction, m_page->GetPrintableWidth());
        ReassignAllVoices(*m_part, m_transaction);
    }
    m_transaction->End();
    RefreshCurrentPart();
    return created != nullptr;
}

// Removes the whole current line, that is, each system on it, as one undoable action.
bool CScoreEditController::RemoveSystem()
{
    SyncPosition();
    if (!m_line || !m_part || m_line->GetSystemCount() == 0)
        return false;
    // The systems are listed before the first is deleted, so that a deletion cannot shift what the
    // loop reads from the line.
    std::vector<CSystem*> systems;
    for (int n = 0; n < m_line->GetSystemCount(); ++n)
        systems.push_back(m_line->GetSystem(n));
    CSystemManager& manager = m_part->GetSystemManager();
    m_transaction->Begin(kDeleteSystemLabel);
    for (CSystem* system : systems) {
        // The count is read again on each pass. If the line holds all three systems of a part, the
        // first two are deleted and the third is just cleared, since a part must not end up
        // without systems.
        if (manager.GetSystemCount() == 1) {
            // The part keeps one system, emptied.
            for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
                if (CMeasure* measure = system->GetMeasure(slot))
                    measure->ClearUndoable(m_transaction, false);
            break;
        }
        system->DeleteUndoable(m_transaction);
    }
    ReassignAllVoices(*m_part, m_transaction);
    m_transaction->End();
    // The line no longer exists as it was. With m_line null, RefreshCurrentPart also skips the
    // line refresh and lays out the whole part.
    m_line = nullptr;
    m_staffRow = nullptr;
    RefreshCurrentPart();
    return true;
}

// Ossia rows do not count: a line with one ordinary staff and two ossias answers false.
bool CScoreEditController::CanRemoveStaff()
{
    EnsureSynced();
    return m_line && m_line->CountNonOssiaStaves() > 1;
}

bool CScoreEditController::IsOssiaRow()
{
    EnsureSynced();
    return m_staffRow && m_staffRow->IsOssia();
}

bool CScoreEditController::RemoveStaff()
{
    if (!CanRemoveStaff() || !m_staffRow)
        return false;
    // The row pointer is cleared right after the deletion, before the refresh can look at it.
    m_staffRow->DeleteUndoable(m_transaction);
    m_staffRow = nullptr;
    RefreshCurrentPart();
    return true;
}

// ------------------------------------------------------------ ruler markers

void CScoreEditController::BuildRulers(IRulerMarkers& vertical, IRulerMarkers& horizontal)
{
    SyncPosition();
    // Cleared before any test, so each early return below leaves empty rulers and not markers of
    // an earlier state.
    vertical.ClearMarkers();
    horizontal.ClearMarkers();
    if (m_printPreview) {
        // Print preview carries the page-template margins alone, for centred pages.
        if (!m_page || !m_part || m_part->GetPageTemplates().GetMode() != kCentredTemplateMode)
            return;
        const CPageFormat& shown = m_page->GetFormat();
        vertical.AddDefaultMarker(shown.topMargin, kTemplateTop, false, false);
        // Markers are placed from the top and left edges of the paper, so bottom and right margins
        // are subtracted from its size: height 2970 and margin 200 give 2770.
        vertical.AddDefaultMarker(ClampToInt32(int64_t{shown.paperHeight} - shown.bottomMargin), kTemplateBottom,
                                  false, false);
        horizontal.AddDefaultMarker(shown.leftMargin, kTemplateLeft, false, false);
        horizontal.AddDefaultMarker(ClampToInt32(int64_t{shown.paperWidth} - shown.rightMargin), kTemplateRight,
                                    false, false);
        return;
    }
    const uint32_t mode = CPaletteSet::Get().GetMode();
    // In the hand and zoom modes the rulers stay empty.
    if ((mode & (edit_mode::kHand | edit_mode::kZoom)) || !m_page || !m_line)
        return;
    const CPageFormat& format = m_page->GetFormat();
    // Indents are stored relative to the page margin, so the margin is added here; MoveRulerMarker
    // subtracts it again. A change to one of these formulas needs the matching change there.
    horizontal.AddDefaultMarker(ClampToInt32(int64_t{format.leftMargin} + m_line->GetLeftIndent()), kLeftMargin,
                                false, false);
    horizontal.AddDefaultMarker(
        ClampToInt32(int64_t{format.paperWidth} - format.rightMargin - m_line->GetRightIndent()), kRightMargin,
        false, false);
    if (LineShowsNames(*m_line, m_score))
        horizontal.AddDefaultMarker(ClampToInt32(int64_t{format.leftMargin} + m_line->GetNameOffset()), kNameOffset,
                                    false, false);
    vertical.AddDefaultMarker(m_line->GetContentTop(), kLineTop, false, false);
    const int rows = m_line->GetLineStaffCount();
    for (int i = 0; i < rows; ++i) {
        const CLineStaff* row = m_line->GetLineStaff(i);
        const int32_t top = m_line->GetStaffTop(row);
        vertical.AddMarker(top, kRowTop + i, true, true, kRedFill, kRedShadow, kRedHighlight);
        // The staff space is the height of one line gap, which is two steps. Five lines with a
        // space of 100 give 8 * 100 / 2 = 400, so the blue marker sits on the far outer line of
        // the staff.
        const int32_t lines = ClampToInt32(int64_t{LineSteps(*row)} * row->GetStaffSpace() / 2);
        vertical.AddMarker(ClampToInt32(int64_t{top} + lines), kRowSpacing + i, false, true, kBlueFill, kBlueShadow,
                           kBlueHighlight);
        // Between two rows the lower row's top marker sets the gap; under the last row there is
        // none, so it gets a marker of its own.
        if (i == rows - 1)
            vertical.AddMarker(ClampToInt32(int64_t{top} + row->GetHeight() + row->GetSpaceBelow()), kLastRowBelow + i,
                               true, true, kRedFill, kRedShadow, kRedHighlight);
    }
}

// Closes the transaction that the caller began; both marker methods end with it once the change
// has been made.
bool CScoreEditController::EndMarkerMove()
{
    m_transaction->End();
    RefreshCurrentPart();
    return true;
}

// Changes one margin of the current page's template in print preview. Each refusal comes before
// Begin, so a false result leaves no open transaction.
bool CScoreEditController::MoveTemplateMargin(int group, int32_t position)
{
    if (!m_printPreview || !m_page || !m_part || m_part->GetPageTemplates().GetMode() != kCentredTemplateMode)
        return false;
    // A copy: the change is made here and reaches the part through ApplyPageTemplatesUndoable,
    // which is what makes it undoable.
    CPageTemplates templates = m_part->GetPageTemplates();
    const int pageIndex = m_page->GetPageNumberInPart();
    templates.EnsurePageCount(pageIndex);
    if (pageIndex < 0 || pageIndex >= static_cast<int>(templates.PageFormats().size()))
        return false;
    CPageFormat& format = templates.PageFormats()[static_cast<std::size_t>(pageIndex)];
    // Two formats are in play: `format` is the template to be changed, `shown` is the page as laid
    // out, on which the marker was dropped.
    const CPageFormat& shown = m_page->GetFormat();
    // The page is centred on the paper: the template's margin moves by twice
    // the drag, so that the shown margin lands where the marker was dropped.
    const auto move = [](int32_t& margin, int64_t drag, int64_t opposite, int64_t paper) {
        // Leaves the opposite margin and half an inch of content. The floor of 0 also keeps the
        // clamp's upper bound from falling below its lower one.
        const int64_t limit = std::max<int64_t>(paper - opposite - kMinimumContent, 0);
        // A template margin of 100 shown at 60 and dropped at 70 is a drag of 10, so the margin
        // becomes 120.
        margin = ClampToInt32(std::clamp<int64_t>(int64_t{margin} + 2 * drag, 0, limit));
    };
    switch (group) {
    case kTemplateTop: move(format.topMargin, int64_t{position} - shown.topMargin, format.bottomMargin, format.paperHeight); break;
    case kTemplateBottom:
        // Bottom and right margins grow as the marker moves towards the top or left, so the
        // position is subtracted and a positive drag again means a larger margin.
        move(format.bottomMargin, int64_t{shown.paperHeight} - shown.bottomMargin - position, format.topMargin,
             format.paperHeight);
        break;
    case kTemplateLeft: move(format.leftMargin, int64_t{position} - shown.leftMargin, format.rightMargin, format.paperWidth); break;
    default:
        move(format.rightMargin, int64_t{shown.paperWidth} - shown.rightMargin - position, format.leftMargin,
             format.paperWidth);
        break;
    }
    const bool sides = group == kTemplateLeft || group == kTemplateRight;
    // Keeping the system widths matters just for the left and right margins.
    const bool keepWidths = sides && m_documentSettings && m_documentSettings->GetPrefBool(kMinimizeReformatting);
    CEditTransaction* t = m_transaction;
    t->Begin(kChangePositionLabel);
    m_part->ApplyPageTemplatesUndoable(t, templates, keepWidths, nullptr);
    if (m_score->GetParam(0))
        m_score->SetParamUndoable(t, 0, 0);
    return EndMarkerMove();
}

// Applies a marker dropped at `position`, reversing the formulas of BuildRulers. The id is split
// into group and row, unfit requests are refused before Begin, and each accepted one ends in
// EndMarkerMove.
bool CScoreEditController::MoveRulerMarker(int id, int32_t position, IProgressJob* progress)
{
    SyncPosition();
    // Has to come before the next test: template markers need print preview, and all the others
    // are refused in it.
    if (IsTemplateMarker(id & 0xFF00))
        return MoveTemplateMargin(id & 0xFF00, position);
    if (m_printPreview || !m_page || !m_line || !m_part)
        return false;
    const int group = id & 0xFF00;
    const int index = id & 0xFF;
    // Groups without a row have index 0, so they fetch a row too but do not use it; just the row
    // groups require it to exist.
    CLineStaff* row = m_line->GetLineStaff(index);
    const bool rowMarker = group == kRowTop || group == kRowSpacing || group == kLastRowBelow;
    if ((rowMarker && !row) || (group == kLastRowBelow && index != m_line->GetLineStaffCount() - 1))
        return false;
    // Unknown groups stop here, before the transaction, so the switch below meets just the groups
    // it handles.
    if (group != kLeftMargin && group != kRightMargin && group != kLineTop && group != kNameOffset && !rowMarker)
        return false;
    // A one-line staff has no line gap to scale: its spacing stays.
    if (group == kRowSpacing && LineSteps(*row) <= 0)
        return false;

    // A copy, so the margins read below stay the same even if the sync further down changes the
    // current page.
    const CPageFormat format = m_page->GetFormat();
    CScore& score = *m_score;
    CEditTransaction* t = m_transaction;
    CPageLine& line = *m_line;
    t->Begin(kChangePositionLabel);
    switch (group) {
    case kLeftMargin:
    case kRightMargin: {
        const bool keepWidths = m_documentSettings && m_documentSettings->GetPrefBool(kMinimizeReformatting);
        CSystemWidthSnapshot snapshot(progress, *m_part);
        if (progress)
            progress->BeginSubRange(2);
        // The widths have to be captured before the indent changes; Apply puts them to use
        // afterwards.
        if (keepWidths)
            snapshot.Capture(true);
        SyncPosition();
        if (progress)
            progress->Step();
        // The sync may have changed the current line. If it found none, the line the drag started
        // on is used.
        CPageLine* current = m_line ? m_line : &line;
        if (group == kLeftMargin)
            current->SetLeftIndentUndoable(t, ClampToInt32(int64_t{position} - format.leftMargin));
        else
            current->SetRightIndentUndoable(
                t, ClampToInt32(int64_t{format.paperWidth} - format.rightMargin - position));
        if (keepWidths)
            snapshot.Apply(t);
        else if (score.GetParam(0))
            score.SetParamUndoable(t, 0, 0);
        if (progress) {
            progress->Step();
            progress->EndSubRange();
        }
        break;
    }
    case kNameOffset:
        line.SetNameOffsetUndoable(t, ClampToInt32(int64_t{position} - format.leftMargin));
        break;
    case kLineTop:
        line.SetTopExtraAllUndoable(t, ClampToInt32(int64_t{position} - line.GetTop()));
        score.SetParamUndoable(t, 0, 0);
        break;
    case kRowTop: {
        const int32_t top = line.GetStaffTop(row);
        CLineStaff* above = index > 0 ? line.GetLineStaff(index - 1) : nullptr;
        // The whole gap above the row after the drag. With top 500, space above 40 and 60 under
        // the upper row, a drop at 520 gives 520 + 40 - 500 + 60 = 120, the old gap of 100 plus
        // the drag of 20.
        int64_t d = int64_t{position} + row->GetSpaceAbove() - top;
        if (above)
            d += above->GetSpaceBelow();
        // Dragging past the row above would make the gap negative; it stops at 0.
        const int32_t total = ClampToInt32(std::max<int64_t>(d, 0));
        if (above) {
            // The gap is shared equally between the space under the upper row and the space over
            // this one. An odd total loses one unit: 121 becomes 60 and 60.
            line.SetStaffSpacingUndoable(t, index - 1, above->GetSpaceAbove(), total / 2, above->GetStaffSpace(),
                                         false);
            line.SetStaffSpacingUndoable(t, index, total / 2, row->GetSpaceBelow(), row->GetStaffSpace(), false);
        } else {
            // The first row has no neighbour to share with and takes the whole gap as its space
            // above.
            line.SetStaffSpacingUndoable(t, index, total, row->GetSpaceBelow(), row->GetStaffSpace(), false);
        }
        score.SetParamUndoable(t, 0, 0);
        break;
    }
    case kRowSpacing: {
        // Undoes the calculation in BuildRulers: 400 under the top with 8 steps gives 400 * 2 / 8
        // = 100. The one-line staff was refused earlier, so the divisor is not 0.
        const int64_t spacing = (int64_t{position} - line.GetStaffTop(row)) * 2 / LineSteps(*row);
        line.SetStaffSpacingUndoable(t, index, row->GetSpaceAbove(), row->GetSpaceBelow(),
                                     ClampToInt32(std::max<int64_t>(spacing, kMinimumSpacing)), false);
        score.SetParamUndoable(t, 0, 0);
        break;
    }
    case kLastRowBelow: {
        // What remains under the row once its own height is taken off; a marker dropped inside the
        // row gives 0.
        const int64_t below = int64_t{position} - line.GetStaffTop(row) - row->GetHeight();
        line.SetStaffSpacingUndoable(t, index, row->GetSpaceAbove(), ClampToInt32(std::max<int64_t>(below, 0)),
                                     row->GetStaffSpace(), false);
        score.SetParamUndoable(t, 0, 0);
        break;
    }
    default: break;
    }
    return EndMarkerMove();
}
