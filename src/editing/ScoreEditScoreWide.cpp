// The editing controller's commands on parts, ossias and pages, the long
// layout jobs (Format Score, Unify Score), the commands on the selection and
// the score-wide ones: velocities, tempi, header, bracketing and drum track.

#include "editing/ScoreEditController.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "score/records/DrumData.h"
#include "score/records/PaletteState.h"
#include "score/records/TextStyles.h"
#include "editing/EditorDialogs.h"
#include "score/edit/ScoreOperations.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/PartWidths.h"
#include "layout/ScorePage.h"
#include "platform/MessageService.h"
#include "platform/Saturate.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/NewScoreSettings.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/StaffGroups.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/SpanLines.h"
#include "settings/PropertiesOwner.h"

namespace {

// Carries out the editing controller's larger commands and reports to the caller whether they took
// effect. Many follow one path: SyncPosition brings the current part, page, line and staff row up
// to date, a missing score, part or transaction ends the command, a dialog may gather values, and
// the edits run between Begin and End before a refresh. Because dialogs close before Begin,
// cancelling leaves no undo step. Commands that cannot tell from their own result whether
// something changed compare UndoCount before and after. The selection commands share
// RunOnSelection, and Format Score and Unify Score hand their work to m_jobRunner when there is
// one.
constexpr int kWideIdOk = 1, kWideIdCancel = 2;

// String ids handed to Begin as the label of the transaction. The Format Score and Unify Score
// labels are also loaded as the text of their progress display.
constexpr int32_t kBeamNotesLabel = 44016;
constexpr int32_t kFlipStemsLabel = 44092;
constexpr int32_t kSplitVoicesLabel = 44099;
constexpr int32_t kDefaultVoicesLabel = 44100;
constexpr int32_t kChangeHeaderLabel = 44103;
constexpr int32_t kVerticalAlignmentLabel = 44136;
constexpr int32_t kInsertOssiaAboveLabel = 44137;
constexpr int32_t kInsertOssiaBelowLabel = 44138;
constexpr int32_t kDeleteOssiaLabel = 44139;
constexpr int32_t kSwapStemsLabel = 44155;
constexpr int32_t kDrumTrackLabel = 44156;
constexpr int32_t kUnifyScoreLabel = 44157;
constexpr int32_t kAddEmptyPagesLabel = 44165;
constexpr int32_t kFormatScoreLabel = 44166;
constexpr int32_t kAutoBeamsLabel = 44194;
constexpr int32_t kAutoSpaceLabel = 44195;
// Unlike its neighbours this is a message, shown by RunAutoPass when the pass reports that it did
// nothing.
constexpr uint32_t kSelectAllFirst = 44196;
constexpr int32_t kHalfBeamLabel = 44197;
constexpr int32_t kDeleteArticulationsLabel = 44199;
constexpr int32_t kAlignSymbolsLabel = 41745;
constexpr uint32_t kInchesName = 52000, kCentimetresName = 52001;

// Program setting: page units (0 inches, else centimetres).
constexpr uint32_t kPageUnits = 48;
// Program setting: Unify Score runs after recognition.
constexpr uint32_t kUnifyAfterRecognition = 530;
constexpr int32_t kUnitsPerInch = 9144, kUnitsPerCentimetre = 3600;

constexpr Tag kGuitarChordTag = MakeTag("guch");
// An ossia over a whole bar.
constexpr int32_t kBarStart = 0, kBarEnd = 32768;
// The smallest scale Format Score applies, in percent.
constexpr int kSmallestScale = 10;
// Edit-mode bits the Flip Stem command toggles when nothing flipped.
constexpr uint32_t kStemDirectionBits = 0x1 | 0x2;
// Parts with more staves unify key signatures from the first measure.
constexpr int kManyStaves = 5;

// Gives 0 without a transaction or history. Callers read it before Begin and again after End; a
// different number means that the command left an undo step.
int UndoCount(const CEditTransaction* transaction)
{
    const CUndoHistory* history = transaction ? transaction->GetHistory() : nullptr;
    return history ? history->UndoCount() : 0;
}

// The index in the score's page list of the part's first page: the list
// holds the parts' pages in part order.
int FirstPageIndexOf(const CScore& score, const CPart* part)
{
    // Sums the page counts of the parts in front: with parts of 3, 2 and 4 pages, the third part
    // starts at index 5.
    int index = 0;
    for (int n = 0; n < score.GetPartCount(); ++n) {
        const CPart* other = score.GetPart(n);
        if (other == part)
            return index;
        index += other->GetPageCount();
    }
    // A part that is not in the score, or null, ends up here with the total page count, one past
    // the last page.
    return index;
}

} // namespace

// ------------------------------------------------------------ parts

bool CScoreEditController::InsertPartBefore()
{
    // With no current part the index may be negative; max turns it into 0, so the new part goes to
    // the front.
    EnsureSynced();
    return InsertPart(std::max(m_partIndex, 0));
}

// An index of -1 becomes 0 here, so no lower bound is needed as it is in InsertPartBefore.
bool CScoreEditController::InsertPartAfter()
{
    EnsureSynced();
    return InsertPart(m_partIndex + 1);
}

// Asks for the new part's settings, inserts it and moves the current position to its first page,
// line and row. The position is synchronised and scrolled to on cancel as well; only the return
// value tells the outcomes apart.
bool CScoreEditController::InsertPart(int index)
{
    SyncPosition();
    if (!m_score || !m_transaction)
        return false;
    CNewScoreSettings settings;
    bool inserted = false;
    if (RunNewPartDialog(m_score, settings) == kWideIdOk) {
        // Clamped after the dialog, against the part count at the moment of insertion. An index
        // equal to the count is valid and appends the part.
        index = std::clamp(index, 0, m_score->GetPartCount());
        if (CPart* part = m_score->InsertPartFromSettingsUndoable(index, m_transaction, settings)) {
            m_partIndex = index;
            m_pageIndex = FirstPageIndexOf(*m_score, part);
            m_lineIndex = 0;
            m_staffRowIndex = 0;
            inserted = true;
        }
    }
    m_changeNumber = 0;
    SyncPosition();
    DevicePoint target;
    ScrollToLine(0, nullptr, target);
    return inserted;
}

// Removes the current part and makes the one before it current. A score keeps at least one part,
// so with fewer than two the command refuses.
bool CScoreEditController::RemovePart()
{
    if (!m_score || m_score->GetPartCount() < 2 || !m_transaction)
        return false;
    SyncPosition();
    CPart* part = m_part;
    if (!part)
        return false;
    // Worked out before the deletion, while the part still has an index. Of parts 0 to 2, removing
    // 2 selects 1, and removing 0 selects the new part 0.
    const int index = std::max(part->GetPartIndex() - 1, 0);
    m_score->DeletePartUndoable(part, m_transaction);
    // These pointers may lead into the part just deleted, so they are dropped before SyncPosition
    // runs again; only the indices set below carry the position across.
    m_part = nullptr;
    m_page = nullptr;
    m_line = nullptr;
    m_staffRow = nullptr;
    m_partIndex = std::min(index, m_score->GetPartCount() - 1);
    m_pageIndex = FirstPageIndexOf(*m_score, m_score->GetPart(m_partIndex));
    m_lineIndex = 0;
    m_staffRowIndex = 0;
    m_changeNumber = 0;
    SyncPosition();
    DevicePoint target;
    ScrollToLine(0, nullptr, target);
    return true;
}

// ------------------------------------------------------------ ossias

bool CScoreEditController::InsertOssia(int x, int y, bool below)
{
    // Finds the row and measure under the point, inserts an ossia staff beside that row and lays
    // an ossia over the whole bar. Staff, ossia and visibility share one transaction, so they are
    // undone together.
    if (!m_transaction)
        return false;
    const SelectionPoint point = MakePoint(x, y);
    SelectPageAtPoint(x, y);
    HoverRow(point, false);
    if (!m_staffRow)
        return false;
    int32_t position = 0;
    CMeasure* measure = MeasureAt(point.scoreX, false, position);
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system)
        return false;
    // The row is read again after this call, since synchronising may replace the current line and
    // row that the hover had set.
    SyncPosition();
    CLineStaff* row = m_staffRow;
    if (!row || !m_line || !row->GetStaff())
        return false;
    // On an ossia row the new staff is of the row's own kind.
    const int kind = row->IsOssia() ? row->GetStaff()->GetOssiaKind()
                                    : (below ? CStaff::kOssiaBelow : CStaff::kOssiaAbove);
    m_transaction->Begin(below ? kInsertOssiaBelowLabel : kInsertOssiaAboveLabel);
    // Line staves place their measures and items from their own start.
    CStaff* staff = m_line->InsertStaffUndoable(m_transaction, row, below, kind, point.scoreX - row->GetXStart());
    // The measure of the new staff is looked up in the system found under the point, by the index
    // the staff received on insertion. If no staff was made, the block is skipped but End below
    // still closes the transaction.
    if (CMeasure* target = staff ? system->GetMeasure(staff->GetStaffIndex()) : nullptr) {
        COssiaChunkData::CreateOssiaUndoable(m_transaction, *target, kBarStart, *target, kBarEnd);
        if (!target->IsShown())
            target->SetVisibleUndoable(m_transaction, true);
    }
    m_transaction->End();
    // Cleared before the refresh so that the controller does not hold on to a row from the layout
    // before the insertion.
    m_staffRow = nullptr;
    RefreshCurrentPart();
    return staff != nullptr;
}

// Deletes the ossia under the point, not the whole ossia staff, unless it was the last one there.
// Returns false without opening a transaction when the row is no ossia row or has no ossia at that
// place.
bool CScoreEditController::RemoveOssia(int x, int y)
{
    if (!m_transaction)
        return false;
    SyncPosition();
    const SelectionPoint point = MakePoint(x, y);
    SelectPageAtPoint(x, y);
    HoverRow(point, false);
    if (!m_staffRow || !m_staffRow->IsOssia() || !m_staffRow->GetStaff())
        return false;
    const auto* piece =
        static_cast<const CChunk*>(m_staffRow->HasOssiaSpanAt(point.scoreX - m_staffRow->GetXStart()));
    // A dynamic_cast of a null pointer gives null, so the single test of data below covers both no
    // ossia at the point and a piece of another type.
    const auto* longPiece = dynamic_cast<const CLongChunk*>(piece);
    CLongChunkData* data = longPiece ? longPiece->GetData() : nullptr;
    if (!data)
        return false;
    // Taken before the deletion because the visibility update below still needs the staff once the
    // ossia's data is gone.
    CStaff* staff = m_staffRow->GetStaff();
    m_transaction->Begin(kDeleteOssiaLabel);
    data->DeleteUndoable(m_transaction);
    // Its last ossia gone, the ossia staff goes too.
    if (!staff->UpdateOssiaVisibilityUndoable(m_transaction))
        staff->DeleteUndoable(m_transaction);
    m_transaction->End();
    m_staffRow = nullptr;
    RefreshCurrentPart();
    return true;
}

// ------------------------------------------------------------ pages and spacing tables

bool CScoreEditController::AddEmptyPages()
{
    SyncPosition();
    if (!m_part || !m_transaction)
        return false;
    CAddEmptyPagesValues values;
    // The dialog starts with the shape of the current page and line, so the new pages match what
    // is in view; without a page or line the defaults of the values structure stay.
    values.systems = m_page ? m_page->GetLineCount() : values.systems;
    values.measuresPerSystem = m_line ? m_line->GetSystemCount() : values.measuresPerSystem;
    if (RunAddEmptyPagesDialog(values) != kWideIdOk)
        return false;
    if (values.systems < 1)
        return false;
    m_transaction->Begin(kAddEmptyPagesLabel);
    m_part->AppendSystemsUndoable(m_transaction, values.systems, values.measuresPerSystem);
    m_transaction->End();
    RefreshCurrentPart();
    return true;
}

namespace {

// Column order shared by both spacing tables: space above, space below, line spacing, and as
// fourth value the staff's line count.
void FillSpacing(std::array<int32_t, 4>& row, const CMeasure& measure, int32_t fourth)
{
    row = {measure.GetSpaceAbove(), measure.GetSpaceBelow(), measure.GetLineSpacing(), fourth};
}

} // namespace

// Fills one row per staff from the part's first system. The table is zeroed before the first
// return, so a missing part, system or measure leaves zeros rather than old values.
void CScoreEditController::GetPartStaffSpacings(StaffSpacingTable& table)
{
    for (auto& row : table)
        row.fill(0);
    EnsureSynced();
    const CSystem* first = m_part ? m_part->GetSystemManager().GetFirstSystem() : nullptr;
    if (!first)
        return;
    // Staves beyond the table's size are left out, which keeps the index below in range.
    const int staves = std::min<int>(m_part->GetSystemManager().GetStaffCount(), static_cast<int>(table.size()));
    for (int n = 0; n < staves; ++n)
        if (const CMeasure* measure = first->GetMeasure(n))
            FillSpacing(table[static_cast<std::size_t>(n)], *measure, measure->GetLineCount());
}

// The same table for the current line, with distances taken from its rows and only the line count
// from the first measure.
void CScoreEditController::GetLineStaffSpacings(StaffSpacingTable& table)
{
    for (auto& row : table)
        row.fill(0);
    EnsureSynced();
    if (!m_line)
        return;
    for (int n = 0; n < m_line->GetLineStaffCount(); ++n) {
        const CLineStaff* row = m_line->GetLineStaff(n);
        // Rows are stored by staff index, not by their place on the line: if the second row shows
        // staff 3, it fills table[3] and table[1] stays zero unless another row fills it. A
        // missing row gives -1 and is skipped.
        const int index = row ? row->GetStaffIndex() : -1;
        if (index < 0 || index >= static_cast<int>(table.size()))
            continue;
        if (const CMeasure* measure = row->GetMeasure(0))
            table[static_cast<std::size_t>(index)] = {row->GetSpaceAbove(), row->GetSpaceBelow(),
                                                      row->GetStaffSpace(), measure->GetLineCount()};
    }
}

// ------------------------------------------------------------ Format Score and Unify Score

int CScoreEditController::ScaleLimit(const CScore& score)
{
    // The widest and the tallest page may be different pages; taking both maxima gives a scale
    // limit that holds for all pages of the score.
    int64_t widest = 0, tallest = 0;
    for (const CScorePage* page : score.GetAllPages()) {
        widest = std::max<int64_t>(widest, page->GetPrintableWidth());
        tallest = std::max<int64_t>(tallest, page->GetPrintableHeight());
    }
    return ScaleLimit(widest, tallest);
}

// Divides each base by the page measure, rounding down, and keeps the smaller result. A width of
// 72000 gives 95 and a height of 91440 gives 100, so the limit is 95.
int CScoreEditController::ScaleLimit(int64_t widest, int64_t tallest)
{
    constexpr int64_t kWidthBase = 6840000, kHeightBase = 9144000;
    // A page value below 1 (no pages, a damaged page size) limits nothing.
    int64_t limit = INT64_MAX;
    if (widest >= 1)
        limit = std::min(limit, kWidthBase / widest);
    if (tallest >= 1)
        limit = std::min(limit, kHeightBase / tallest);
    // With no usable measure the answer is 100. The lower bound of 1 matters for very large pages:
    // a width of 9000000 divides to 0 and would otherwise give a scale of nothing.
    return limit == INT64_MAX ? 100 : static_cast<int>(std::clamp<int64_t>(limit, 1, INT_MAX));
}

// Fills the dialog from the current position, then applies the chosen layout steps in one
// transaction. The indent, measure, distance and respacing steps work on the current part, while
// the scale applies to the whole score.
bool CScoreEditController::FormatScore()
{
    SyncPosition();
    if (!m_part || !m_score || !m_transaction)
        return false;
    const bool centimetres = m_preferences && m_preferences->GetPrefInt(kPageUnits) != 0;
    const double unit = centimetres ? kUnitsPerCentimetre : kUnitsPerInch;
    // Rounds to three decimals, so a value can shift slightly on its way through the dialog: in
    // inches, 4570 units show as 0.5, which stored turns into 4572.
    const auto shown = [unit](int64_t units) { return std::round(static_cast<double>(units) * 1000.0 / unit) / 1000.0; };
    // Clamped while still a double, because llround has no defined result for a value outside its
    // return type's range.
    const auto stored = [unit](double value) {
        return ClampToInt32(static_cast<int64_t>(std::llround(std::clamp(value * unit, -2147483648.0, 2147483647.0))));
    };
    CFormatScoreValues values;
    values.unitName = LoadResString(centimetres ? kCentimetresName : kInchesName);
    const CScorePage* firstPage = m_part->GetPage(0);
    const CPageLine* firstLine = firstPage && firstPage->GetLineCount() > 0 ? firstPage->GetLine(0) : nullptr;
    values.firstIndent = shown(firstLine ? firstLine->GetLeftIndent() : 0);
    const CSystem* lineSystem = m_line ? m_line->FirstSystem() : nullptr;
    values.spaceBetween = shown(lineSystem ? lineSystem->GetParam(0) : 0);
    values.spaceBelow = shown(m_staffRow ? m_staffRow->GetSpaceBelow() : 0);
    values.spaceOver = shown(m_staffRow ? m_staffRow->GetSpaceAbove() : 0);
    values.optimalScale = ScaleLimit(*m_score);
    if (RunFormatScoreDialog(values) != kWideIdOk)
        return false;

    CPart& part = *m_part;
    CScore& score = *m_score;
    CEditTransaction* t = m_transaction;
    const int before = UndoCount(t);
    // Captures locals by reference, so the job has to finish before this method returns. The
    // refresh and the undo comparison after it rely on that too.
    const auto job = [&](IProgressJob* progress) {
        t->Begin(kFormatScoreLabel);
        if (progress) {
            progress->SetText(LoadResString(kFormatScoreLabel));
            progress->BeginSubRange(5);
        }
        // Called after each of the five options whether or not it was chosen, to match
        // BeginSubRange(5). A new option needs a further step and a larger range.
        const auto step = [progress] {
            if (progress)
                progress->Step();
        };
        if (values.setIndents)
            part.SetFirstLineIndentUndoable(t, stored(values.firstIndent));
        step();
        if (values.setMeasures)
            DivideSystemWidthsUndoable(part, t, 0, INT_MAX, values.measuresPerSystem);
        step();
        if (values.setSpacing)
            part.SetSystemAndMeasureDistancesUndoable(t, stored(values.spaceBetween), stored(values.spaceOver),
                                                      stored(values.spaceBelow));
        step();
        // Smaller scales are raised to the minimum, so an entry of 5 is applied as 10.
        if (values.scaleScore)
            score.ScaleLayoutUndoable(t, std::max(values.scale, kSmallestScale));
        step();
        // Respacing comes last of the layout steps, after the measures have been divided and the
        // score scaled, so it works on the resulting widths.
        if (values.applyPunctuation)
            part.RespaceAllSystems(t);
        step();
        // Runs even when no option was chosen; the test avoids recording a change when the
        // parameter is already 0.
        if (score.GetParam(0))
            score.SetParamUndoable(t, 0, 0);
        if (progress)
            progress->EndSubRange();
        t->End();
    };
    if (m_jobRunner)
        m_jobRunner(job);
    else
        job(nullptr);
    RefreshCurrentPart();
    return UndoCount(t) != before;
}

// Removes duplicate key signatures and redundant clefs, then applies the options chosen in the
// dialog, all as one transaction on the current part.
bool CScoreEditController::UnifySignatures()
{
    if (!m_score || !m_transaction)
        return false;
    // The staff count of the largest part in the score, used only to preset the dialog's key
    // basis: 5 staves give 0, 6 give 1.
    int most = 0;
    for (int n = 0; n < m_score->GetPartCount(); ++n)
        most = std::max(most, m_score->GetPart(n)->GetSystemManager().GetStaffCount());
    SyncPosition();
    if (!m_part)
        return false;
    CUnifyScoreValues values;
    values.keyBasis = most > kManyStaves ? 1 : 0;
    // The setting says that the command runs while the dialog's box says that it does not, hence
    // the negation. Without preferences the box stays clear.
    values.noLaunchAfterRecognition = m_preferences && !m_preferences->GetPrefBool(kUnifyAfterRecognition);
    if (RunUnifyScoreDialog(values) != kWideIdOk)
        return false;
    CPart& part = *m_part;
    CEditTransaction* t = m_transaction;
    // The system whose layout the spacing option copies: the part's first one for basis 1,
    // otherwise the first system of the current line.
    const CSystem* model = values.spacingBasis == 1 ? part.GetSystemManager().GetFirstSystem()
                                                    : (m_line ? m_line->FirstSystem() : nullptr);
    const int before = UndoCount(t);
    const auto job = [&](IProgressJob* progress) {
        t->Begin(kUnifyScoreLabel);
        const int staves = part.GetSystemManager().GetStaffCount();
        if (progress) {
            progress->SetText(LoadResString(kUnifyScoreLabel));
            progress->BeginSubRange(6);
        }
        // Gives a staff-by-staff edit its own nested range and then advances the outer one by a
        // step. The range is at least 1, so a part without staves does not open an empty one.
        const auto pass = [progress, staves](const std::function<void(IProgressJob*)>& run) {
            if (progress)
                progress->BeginSubRange(std::max(staves, 1));
            run(progress);
            if (progress) {
                progress->EndSubRange();
                progress->Step();
            }
        };
        // These two run whatever was chosen in the dialog. With the four steps below they make up
        // the six of the outer range.
        pass([&](IProgressJob* p) { part.RemoveDuplicateKeySignaturesUndoable(t, p); });
        pass([&](IProgressJob* p) { part.RemoveRedundantClefsUndoable(t, p); });
        const auto step = [progress] {
            if (progress)
                progress->Step();
        };
        if (values.keys) {
            if (values.keyBasis == 0)
                part.UnifyKeySignaturesBySystemUndoable(t);
            else
                part.ResetKeySignaturesUndoable(t);
        }
        step();
        if (values.times)
            part.ResetTimeSignaturesUndoable(t);
        step();
        if (values.clefs)
            part.ResetClefsUndoable(t, values.parseChanges);
        step();
        if (values.spacing)
            part.CopyLayoutFromUndoable(t, model);
        step();
        if (progress)
            progress->EndSubRange();
        t->End();
    };
    if (m_jobRunner)
        m_jobRunner(job);
    else
        job(nullptr);
    RefreshCurrentPart();
    return UndoCount(t) != before;
}

// ------------------------------------------------------------ commands on the selection

bool CScoreEditController::RunOnSelection(int32_t label, const std::function<int(CPart&)>& edit, bool clear,
                                          int* answer)
{
    // Frame for the selection commands: runs edit in one transaction, then optionally clears the
    // selection. The return value comes from the undo count, while edit's own result goes to
    // answer, which is left untouched when there is no part or transaction, so callers must preset
    // it.
    SyncPosition();
    if (!m_part || !m_transaction)
        return false;
    const int before = UndoCount(m_transaction);
    m_transaction->Begin(label);
    const int result = edit(*m_part);
    m_transaction->End();
    if (answer)
        *answer = result;
    if (clear)
        ClearSelection(true);
    RefreshCurrentPart(true);
    return UndoCount(m_transaction) != before;
}

bool CScoreEditController::BeamNotes()
{
    // Lives until the method returns, so it spans both the refresh inside RunOnSelection and the
    // one below.
    CDeferredRefresh refresh(*this);
    const bool changed = RunOnSelection(kBeamNotesLabel, [this](CPart& part) {
        return part.BeamSelectedNotesUndoable(m_transaction);
    });
    RefreshCurrentPart(true);
    return changed;
}

// Flips the selected stems; when the edit answers 0, the command acts on the palette's stem
// direction instead.
bool CScoreEditController::FlipStems()
{
    int answer = 0;
    const bool changed = RunOnSelection(
        kFlipStemsLabel, [this](CPart& part) { return part.FlipStemsUndoable(m_transaction); }, true, &answer);
    if (answer == 0) {
        CPaletteSet& set = CPaletteSet::Get();
        // Inverts the two bits and leaves the rest of the mode out of the mask: 0x1 becomes 0x2,
        // and neither set becomes both set.
        set.SetModeBits(kStemDirectionBits, ~set.GetMode() & kStemDirectionBits);
    }
    return changed;
}

bool CScoreEditController::SplitVoices()
{
    return RunOnSelection(kSplitVoicesLabel, [this](CPart& part) { return part.SplitChordsUndoable(m_transaction); });
}

bool CScoreEditController::AlignVertically()
{
    return RunOnSelection(kVerticalAlignmentLabel,
                          [this](CPart& part) { return part.AlignSelectionVerticallyUndoable(m_transaction); });
}

bool CScoreEditController::SwapStems()
{
    return RunOnSelection(kSwapStemsLabel,
                          [this](CPart& part) { return part.SeparateSelectedVoicesUndoable(m_transaction); });
}

bool CScoreEditController::ChangeHalfBeamDirection()
{
    return RunOnSelection(kHalfBeamLabel,
                          [this](CPart& part) { return part.ToggleStemFlagOfSelectedUndoable(m_transaction); });
}

bool CScoreEditController::DeleteSelectedArticulations()
{
    return RunOnSelection(
        kDeleteArticulationsLabel, [this](CPart& part) { return part.ResetArticulationsOfSelected(m_transaction); },
        false);
}

bool CScoreEditController::RestoreDefaultVoices()
{
    return RunOnSelection(kDefaultVoicesLabel, [this](CPart& part) {
        // Permanent voices are cleared first, so that the reassignment below starts without them.
        // The answer covers only the clearing, but the command's result still counts both, as it
        // rests on the undo count.
        const int answer = part.ClearPermanentVoicesUndoable(m_transaction);
        part.GetSystemManager().ReassignVoicesFromTop(m_transaction);
        return answer;
    });
}

// Shared by auto beaming and auto spacing. It goes through the whole score rather than the current
// part, which is why all parts are refreshed.
bool CScoreEditController::RunAutoPass(int32_t label, bool beams)
{
    if (!m_score || !m_transaction)
        return false;
    const int before = UndoCount(m_transaction);
    m_transaction->Begin(label);
    const bool any = beams ? m_score->AutoBeamSelected(m_transaction) : m_score->RespaceSelected(m_transaction);
    // The transaction is still open while the message shows; returning here would skip End.
    if (!any)
        ShowMessage(kSelectAllFirst, MB_OK);
    m_transaction->End();
    RefreshAllParts(true);
    return UndoCount(m_transaction) != before;
}

bool CScoreEditController::ApplyAutoBeaming()
{
    return RunAutoPass(kAutoBeamsLabel, true);
}

bool CScoreEditController::ApplyAutoSpacing()
{
    return RunAutoPass(kAutoSpaceLabel, false);
}

bool CScoreEditController::AlignGuitarChords()
{
    SyncPosition();
    if (!m_score || !m_transaction)
        return false;
    const int before = UndoCount(m_transaction);
    m_transaction->Begin(kAlignSymbolsLabel);
    // The second call, with the flag off, is a fallback that runs only if the first reports false.
    if (!m_score->AlignLowestPositions(m_transaction, kGuitarChordTag, true))
        m_score->AlignLowestPositions(m_transaction, kGuitarChordTag, false);
    m_transaction->End();
    RefreshAllParts(true);
    return UndoCount(m_transaction) != before;
}

// ------------------------------------------------------------ velocities and tempi

bool CScoreEditController::ResetVelocities()
{
    // The null tests come first in the chain, so the score is not touched without a transaction.
    // No layout refresh follows here, unlike in the tempo commands.
    return m_score && m_transaction && m_score->ResetVelocitiesUndoable(m_transaction);
}

// Refreshes only when the score reports deleted marks; otherwise the method ends before the layout
// is touched.
bool CScoreEditController::ResetTempi()
{
    if (!m_score || !m_transaction || !m_score->DeleteTempoMarksUndoable(m_transaction))
        return false;
    RefreshCurrentPart(true);
    return true;
}

bool CScoreEditController::NormaliseVelocities(double factor)
{
    return m_score && m_transaction && m_score->SmoothVelocitiesUndoable(m_transaction, factor);
}

bool CScoreEditController::NormaliseTempi(double factor)
{
    if (!m_score || !m_transaction || !m_score->SmoothTempoMarksUndoable(m_transaction, factor))
        return false;
    RefreshCurrentPart(true);
    m_changeNumber = 0;
    return true;
}

// ------------------------------------------------------------ header, bracketing, drum track

bool CScoreEditController::EditScoreHeader()
{
    // Edits title, composer, part name and the two text styles in one dialog. Each value is
    // compared with the stored one before it is recorded, so confirming without a change adds no
    // operation for it.
    SyncPosition();
    if (!m_part || !m_score || !m_transaction)
        return false;
    constexpr int kTitleStyle = 2, kComposerStyle = 3;
    CScore& score = *m_score;
    CPart& part = *m_part;
    // A table short of the standard styles takes the missing ones first.
    CETextStyleMgr styles = score.GetTextStyles();
    if (styles.GetSize() < CETextStyleMgr::kStandardStyleCount) {
        const CETextStyleMgr standard;
        for (int n = styles.GetSize(); n < CETextStyleMgr::kStandardStyleCount; ++n)
            styles.SetStyle(n, standard.GetAt(n));
    }
    CScoreHeaderValues values;
    values.title = score.GetTitle();
    values.composer = score.GetComposer();
    values.partName = part.GetName();
    // Parameter 0 of the part holds whether the title is shown, parameter 1 the same for the
    // composer; the write-back below uses the same numbers.
    values.titleShown = part.GetParam(0);
    values.composerShown = part.GetParam(1);
    values.titleFont = styles.GetAt(kTitleStyle).font;
    values.titleColour = styles.GetAt(kTitleStyle).colour;
    values.composerFont = styles.GetAt(kComposerStyle).font;
    values.composerColour = styles.GetAt(kComposerStyle).colour;
    bool changed = false;
    if (RunScoreHeaderDialog(values) == kWideIdOk) {
        const int before = UndoCount(m_transaction);
        CEditTransaction* t = m_transaction;
        t->Begin(kChangeHeaderLabel);
        if (values.title != score.GetTitle() || values.composer != score.GetComposer())
            t->Record(std::make_unique<COpScoreTitleComposer>(score, values.title, values.composer));
        if (values.partName != part.GetName())
            part.SetNameUndoable(t, values.partName);
        if (values.composerShown != part.GetParam(1))
            part.SetParamUndoable(t, 1, values.composerShown);
        if (values.titleShown != part.GetParam(0))
            part.SetParamUndoable(t, 0, values.titleShown);
        // This changes only the local copy of the table. The score gets it through the recorded
        // operation below, which keeps the style change undoable.
        styles.GetAt(kTitleStyle).font = values.titleFont;
        styles.GetAt(kTitleStyle).colour = values.titleColour;
        styles.GetAt(kComposerStyle).font = values.composerFont;
        styles.GetAt(kComposerStyle).colour = values.composerColour;
        if (!(styles == score.GetTextStyles()))
            t->Record(std::make_unique<COpScoreTextStylesChange>(score, styles));
        t->End();
        changed = UndoCount(m_transaction) != before;
    }
    RefreshCurrentPart();
    return changed;
}

// Loads the staff group model into rows for the dialog, writes the flags back and lets the model
// apply them.
bool CScoreEditController::EditBracketing()
{
    SyncPosition();
    if (!m_part || !m_transaction)
        return false;
    CStaffGroupModel model(*m_part);
    std::vector<CBracketRow> rows;
    rows.reserve(static_cast<std::size_t>(model.GetEntryCount()));
    for (int n = 0; n < model.GetEntryCount(); ++n)
        rows.push_back({model.GetEntryName(n), static_cast<uint32_t>(model.GetFlags(n))});
    bool changed = false;
    // Rows are matched to entries by index alone, so an answer with a different number of rows is
    // ignored: a model of 4 entries needs 4 rows back, in the same order.
    if (RunBracketDialog(rows) == kWideIdOk && static_cast<int>(rows.size()) == model.GetEntryCount()) {
        for (int n = 0; n < model.GetEntryCount(); ++n)
            model.SetFlags(n, static_cast<int32_t>(rows[static_cast<std::size_t>(n)].word));
        const int before = UndoCount(m_transaction);
        model.Apply(m_transaction);
        changed = UndoCount(m_transaction) != before;
    }
    RefreshCurrentPart();
    return changed;
}

// Returns the dialog's result code, not whether something changed, so the caller can react to
// other buttons than OK. Without a score or transaction it answers as if cancelled.
int CScoreEditController::EditAutomaticDrumTrack(std::string* modifyStyle)
{
    if (!m_score || !m_transaction)
        return kWideIdCancel;
    // The dialog works on this copy through values.list, so any result but OK leaves the score's
    // own list as it was.
    CDrumDataList list = m_score->GetDrumDataList();
    CDrumTrackValues values;
    values.list = &list;
    values.partIndex = m_score->GetPartIndex(m_score->GetDrumTrackPart());
    for (int n = 0; n < m_score->GetPartCount(); ++n)
        values.partNames.push_back(m_score->GetPart(n)->GetName());
    const int result = RunDrumTrackDialog(values);
    if (result == kWideIdOk) {
        m_transaction->Begin(kDrumTrackLabel);
        m_transaction->Record(
            std::make_unique<COpScoreDrumTrack>(*m_score, list, m_score->GetPart(values.partIndex)));
        m_transaction->End();
    }
    // Passed on for whatever result the dialog gave, but left unset by the early return above.
    if (modifyStyle)
        *modifyStyle = values.modifyStyle;
    return result;
}
