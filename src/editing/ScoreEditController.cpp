/*
 * Connects the view to the score: it keeps the current page, part, line and staff row, draws the
 * pages through a painter and holds the editing modes. The position is stored as indexes, and the
 * pointers beside them are fetched again whenever the score's change counter differs from
 * m_changeNumber. EnsureSynced makes that test and SyncPosition does the work, so position queries
 * call EnsureSynced before they read a pointer. Setting m_changeNumber to 0 forces a sync that
 * also registers the page geometry again, as zooming and turning pages do. Pointers obtained
 * earlier shouldn't be kept across an edit.
 */
#include "editing/ScoreEditController.h"

#include <algorithm>

#include <QImage>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/ScoreSelection.h"
#include "editing/SelectionRect.h"
#include "editing/TextEditor.h"
#include "layout/LayoutSettings.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/Operation.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kRehearsalStyle = 8224;
constexpr uint32_t kVoiceColouring = 160;
constexpr uint32_t kShowActiveStaff = 65;

} // namespace

CScoreEditController::CScoreEditController(CScore* score, CEditTransaction* transaction, int32_t* idCounter)
    : m_score(score),
      m_transaction(transaction),
      m_idCounter(idCounter),
      m_painter(std::make_unique<CScorePainter>(score ? &score->GetTextStyles() : nullptr))
{
    // Colours and text fonts come from the document's settings.
    if (score)
        m_painter->SetDocumentModel(score->GetDocument());
    m_insertionMarker.Init(m_painter.get());
}

CScoreEditController::~CScoreEditController() = default;

void CScoreEditController::SetPreferences(const IPropertiesOwner* preferences)
{
    m_preferences = preferences;
}

void CScoreEditController::BeginDrawing(IDeviceContext* dc)
{
    // Printed output (and its preview) is black unless "Print colors" is on.
    const bool printed = m_renderAsPrint || m_printPreview;
    // Without preferences this is false, so printed output is then black.
    const bool printColours = m_preferences && m_preferences->GetPrefBool(layout_settings::kPrintColours);
    m_painter->BeginDrawing(dc, printed && !printColours, printed);
    m_painter->SetRehearsalLetters(m_documentSettings && m_documentSettings->GetPrefInt(kRehearsalStyle) == 1);
    // Voice colouring unless bits 0-1 of the colouring setting are both clear.
    m_painter->SetVoiceColouring(!m_preferences || (m_preferences->GetSettingDword(kVoiceColouring) & 3) != 0);
}

void CScoreEditController::SetZoom(double percent)
{
    // The editor's box is in pixels of the old zoom: what was typed is kept.
    if (m_textEditor && percent != m_zoom)
        CloseTextEditor(false);
    m_zoom = percent;
    // Zero makes the next sync register the pages at the new scale. The cached page images were
    // made for the old zoom and are dropped as well.
    m_changeNumber = 0;
    FreePageImageCache();
}

void CScoreEditController::RegisterPages()
{
    // The scale and the reset come before the pages register their geometry. Score and lines
    // generation are remembered, so that SyncPosition can tell when this has to be repeated.
    m_painter->SetScale(m_zoom);
    m_painter->Reset(kArrangeOneBelowOther);
    m_registeredScore = m_score;
    if (!m_score)
        return;
    m_registeredLines = m_score->GetLinesGeneration();
    for (CScorePage* page : m_score->GetAllPages())
        page->RegisterGeometry(*m_painter);
    m_painter->GetAverageStaffSpace();
}

void CScoreEditController::DropHotItem()
{
    // The pool may be rebuilt already: the highlight is cleared through the
    // hot chunk's system, found again by id.
    if (m_hotPool && m_hotPart && m_score) {
        // The stored part may no longer exist, so its address is only compared with the parts of
        // the score and is used once a match is found.
        for (int index = 0; index < m_score->GetPartCount(); ++index)
            if (m_score->GetPart(index) == m_hotPart) {
                if (CSystem* system = m_hotPart->GetSystemManager().FindSystemById(m_hotSystemId))
                    system->ClearHighlights();
                break;
            }
    }
    m_hotPool = nullptr;
    m_hotIndex = -1;
    m_hotPart = nullptr;
    m_hotSystemId = -1;
}

// Lets go of whatever points at display items: the hot item, the pending band and the item list of
// the committed selection. The committed selection itself stays, and RefreshSelection can find its
// items again.
void CScoreEditController::DropItemPointers()
{
    DropHotItem();
    m_pending.reset();
    if (m_selection)
        m_selection->ClearItems();
}

bool CScoreEditController::SyncPosition()
{
    // A sync asked for (the number reset) registers the pages again, as do
    // lines made anew; lines laid out in place keep their geometry.
    const bool registerPages = m_changeNumber == 0 || m_registeredScore != m_score || !m_score
                               || m_registeredLines != m_score->GetLinesGeneration();
    DropItemPointers();
    // An action not laid out by its lines by now was laid out some other
    // way: its undo and redo lay out the parts.
    if (CMultiOperation* action = m_transaction ? m_transaction->TakeLastPushed() : nullptr)
        action->GetStaleMark().MarkStructure();
    if (!m_score)
        return false;
    const int pages = static_cast<int>(m_score->GetAllPages().size());
    // Page 5 of a score that now has 3 pages becomes page 2. Without pages the result is -1, which
    // the next branch turns into index 0 with all pointers null.
    if (m_pageIndex >= pages)
        m_pageIndex = pages - 1;
    if (m_pageIndex < 0) {
        m_pageIndex = 0;
        m_page = nullptr;
        m_part = nullptr;
        m_line = nullptr;
        m_staffRow = nullptr;
        return false;
    }
    m_page = m_score->GetAllPages()[static_cast<std::size_t>(m_pageIndex)];
    m_part = m_page->GetPart();
    m_partIndex = m_part ? m_score->GetPartIndex(m_part) : 0;
    if (registerPages)
        RegisterPages();
    // Stored after the registration and before the check for lines, so a page without lines also
    // counts as synced.
    m_changeNumber = m_score->GetChangeCounter();
    // Returns false although m_page is set. The next EnsureSynced finds the numbers equal and
    // returns true for the same page, so a false result alone doesn't mean there is no page.
    if (m_page->GetLineCount() == 0) {
        m_lineIndex = 0;
        m_line = nullptr;
        m_staffRow = nullptr;
        return false;
    }
    m_lineIndex = std::clamp(m_lineIndex, 0, m_page->GetLineCount() - 1);
    m_line = m_page->GetLine(m_lineIndex);
    // A line without staff rows gives -1 here and hence no row. The index is then raised back to
    // 0, so that a later line with rows starts at its first one.
    m_staffRowIndex = std::min(m_staffRowIndex, m_line->GetLineStaffCount() - 1);
    m_staffRow = m_staffRowIndex < 0 ? nullptr : m_line->GetLineStaff(m_staffRowIndex);
    m_staffRowIndex = std::max(m_staffRowIndex, 0);
    return true;
}

// The cheap test in front of SyncPosition: equal, nonzero change numbers mean the stored pointers
// still hold. Zero never matches, even if the score's counter were zero.
bool CScoreEditController::EnsureSynced()
{
    if (m_score && m_changeNumber != 0 && m_changeNumber == m_score->GetChangeCounter())
        return m_page != nullptr;
    return SyncPosition();
}

int CScoreEditController::GetPartIndex()
{
    EnsureSynced();
    return m_partIndex;
}

int CScoreEditController::GetPageInPart()
{
    EnsureSynced();
    return m_page ? m_page->GetPageNumberInPart() : 0;
}

int CScoreEditController::GetPageCountOfPart()
{
    EnsureSynced();
    return m_part ? m_part->GetPageCount() : 0;
}

int CScoreEditController::GetPartCount() const
{
    return m_score ? m_score->GetPartCount() : 0;
}

bool CScoreEditController::IsLastPage()
{
    EnsureSynced();
    return !m_score || m_pageIndex + 1 >= static_cast<int>(m_score->GetAllPages().size());
}

void CScoreEditController::NextPage()
{
    // May step past the last page; the sync forced below brings the index back into range.
    ++m_pageIndex;
    m_changeNumber = 0;
}

void CScoreEditController::PreviousPage()
{
    if (m_pageIndex > 0)
        --m_pageIndex;
    m_changeNumber = 0;
}

// Makes the page under a device point current, and returns true only if that changed the page.
bool CScoreEditController::SelectPageAtPoint(int x, int y)
{
    EnsureSynced();
    if (m_zoom <= 0)
        return false;
    // Undoes the zoom, as page geometry is kept unscaled: at 200 percent, x 300 becomes 150. A
    // zoom of zero or less has been turned away above, which also keeps the division valid.
    const DevicePoint layout{static_cast<int>(x * 100.0 / m_zoom), static_cast<int>(y * 100.0 / m_zoom)};
    // Mouse moves stay on the current page mostly: no walk over every page then.
    const auto& pages = m_painter->Pages();
    if (m_pageIndex >= 0 && m_pageIndex < static_cast<int>(pages.size())) {
        const PageGeometry& current = pages[static_cast<std::size_t>(m_pageIndex)];
        // Left and top belong to the page, right and bottom don't, so a point on a shared edge
        // isn't claimed by both pages.
        if (layout.x >= current.left && layout.x < current.right && layout.y >= current.top &&
            layout.y < current.bottom)
            return false;
    }
    const int page = m_painter->PageAtPoint(layout);
    // The painter's page list may be longer than the score's, so the result is checked against the
    // score before it becomes the index.
    if (page < 0 || page == m_pageIndex || !m_score || page >= static_cast<int>(m_score->GetAllPages().size()))
        return false;
    m_pageIndex = page;
    FinishStep();
    return true;
}

CScorePage* CScoreEditController::GetCurrentPage()
{
    EnsureSynced();
    return m_page;
}

bool CScoreEditController::GetCurrentImageInfo(std::string& path, int& page)
{
    const CScorePage* current = GetCurrentPage();
    CPart* part = current ? current->GetPart() : nullptr;
    int32_t number = 0;
    // An entry with an empty path counts as no image. page is written on success only.
    if (!part || !part->GetPageImages().GetImageInfo(current->GetPageNumberInPart(), path, number) || path.empty())
        return false;
    page = number + 1;  // the list counts pages from 0
    return true;
}

bool CScoreEditController::HasCurrentImage()
{
    std::string path;
    int page = 0;
    return GetCurrentImageInfo(path, page);
}

CPart* CScoreEditController::GetCurrentPart()
{
    EnsureSynced();
    return m_part;
}

CPageLine* CScoreEditController::GetCurrentLine()
{
    EnsureSynced();
    return m_line;
}

CLineStaff* CScoreEditController::GetCurrentStaffRow()
{
    EnsureSynced();
    return m_staffRow;
}

// The order of the tests matters: printing makes every row active before the busy state can turn
// it off, and an open layout dialog widens the active area from one row to the whole current line,
// whatever the preference says.
bool CScoreEditController::IsStaffActive(const CLineStaff& staff)
{
    if (m_renderAsPrint || m_printPreview)
        return true;
    if (IsBusy())
        return false;
    if (m_layoutDialog)
        return staff.GetLine() == GetCurrentLine();
    if (!m_preferences || !m_preferences->GetPrefBool(kShowActiveStaff))
        return true;
    // In hand and zoom mode, and while playback runs, every row stays active.
    if ((CPaletteSet::Get().GetMode() & (edit_mode::kHand | edit_mode::kZoom)) || m_playbackRunning)
        return true;
    return GetCurrentStaffRow() == &staff;
}

void CScoreEditController::GetExtent(int& width, int& height)
{
    EnsureSynced();
    width = m_painter->DeviceLength(m_painter->RightMost());
    height = m_painter->DeviceLength(m_painter->BottomMost());
    // Without registered pages the extent is zero, whatever the painter's outer edges report.
    if (m_painter->Pages().empty())
        width = height = 0;
}

DevicePoint CScoreEditController::GetPageOrigin()
{
    EnsureSynced();
    return m_painter->PageOriginDevice(m_pageIndex);
}

DevicePoint CScoreEditController::GetPageOriginScore()
{
    EnsureSynced();
    return m_painter->PageOrigin(m_pageIndex);
}

void CScoreEditController::GetPageSizeScore(int32_t& width, int32_t& height)
{
    EnsureSynced();
    width = m_page ? m_page->GetPaperWidth() : 0;
    height = m_page ? m_page->GetPaperHeight() : 0;
}

std::string CScoreEditController::GetPageName()
{
    EnsureSynced();
    return m_page ? m_page->GetFormat().GetDescription(m_preferences) : "?";
}

// No clip means every page is visible. Edges that merely touch count as visible too.
bool CScoreEditController::PageVisible(int page, const DeviceRect* clip) const
{
    if (!clip)
        return true;
    const DeviceRect rect = m_painter->PageRectDeviceWithGap(page);
    return rect.right >= clip->left && rect.left <= clip->right && rect.bottom >= clip->top &&
           rect.top <= clip->bottom;
}

void CScoreEditController::Draw(IDeviceContext* dc, const DeviceRect* clip)
{
    // Both conditions are needed: a page without lines makes the first sync return false, yet its
    // sheet still has to be drawn.
    if (!EnsureSynced() && !m_page)
        return;
    BeginDrawing(dc);
    const auto& pages = m_score->GetAllPages();
    for (std::size_t n = 0; n < pages.size(); ++n) {
        if (!PageVisible(static_cast<int>(n), clip))
            continue;
        // Line positions are brought up to date before the page is drawn with them.
        pages[n]->UpdateLinePositions(*m_painter);
        pages[n]->Draw(*m_painter, clip, this);
    }
    m_painter->EndDrawing();
}

void CScoreEditController::FreePageImageCache()
{
    m_pageImageCache.clear();
}

void CScoreEditController::DrawPageImages(IDeviceContext* dc, const DeviceRect* clip)
{
    if (!EnsureSynced() && !m_page)
        return;
    BeginDrawing(dc);
    const auto& pages = m_score->GetAllPages();
    for (std::size_t n = 0; n < pages.size(); ++n) {
        if (!PageVisible(static_cast<int>(n), clip))
            continue;
        // The sheet is drawn for each visible page; a page without an image just stays blank.
        m_painter->DrawPageSheet(pages[n], true);
        if (const QImage* bitmap = PageImageBitmap(*pages[n]))
            m_painter->DrawPageImage(pages[n], *bitmap,
                                     clip ? *clip : m_painter->PageRectDeviceWithGap(static_cast<int>(n)));
    }
    m_painter->EndDrawing();
}

// Returns the image for a page, made on first use and kept per part and page number. The cache
// owns it: the pointer is good until FreePageImageCache runs, which SetZoom calls, or the part's
// cache is made anew.
const QImage* CScoreEditController::PageImageBitmap(const CScorePage& page)
{
    CPart* part = page.GetPart();
    const int partIndex = part ? m_score->GetPartIndex(part) : -1;
    const int slot = page.GetPageNumberInPart();
    if (partIndex < 0 || slot < 0)
        return nullptr;
    // Grows to reach this part and never shrinks here, so the entries of the other parts are kept.
    if (m_pageImageCache.size() <= static_cast<std::size_t>(partIndex))
        m_pageImageCache.resize(static_cast<std::size_t>(partIndex) + 1);
    auto& cache = m_pageImageCache[static_cast<std::size_t>(partIndex)];
    const CPageImageList& images = part->GetPageImages();
    if (slot >= images.Count())
        return nullptr;
    // A different number of images means the slots no longer fit the list, so the part's cache is
    // set up again.
    if (cache.size() != static_cast<std::size_t>(images.Count()))
        images.MakeDisplayCache(cache);
    auto& bitmap = cache[static_cast<std::size_t>(slot)];
    // A null slot hasn't been made yet. If no image can be made, it stays null and is tried again
    // at the next drawing.
    if (!bitmap)
        bitmap = images.GetDisplayBitmap(slot, m_zoom, page.GetPaperWidth(), page.GetPaperHeight());
    return bitmap.get();
}

void CScoreEditController::SetCurrentVoice(int voice)
{
    // Voices run from 1 to 4; another number leaves the current voice unchanged.
    if (voice >= 1 && voice <= 4)
        m_voice = voice;
}

void CScoreEditController::SetGraphicalControllerMode(int mode)
{
    if (mode < 0 || mode > 3)
        return;
    // Read before m_graphical is written, as the tool state is saved or restored on the change
    // between viewing (0 and 1) and editing (2 and 3).
    const bool wasEditing = GetGraphicalMode() >= 2;
    const bool editing = mode >= 2;
    // The mode sits in the low four bits and the flags above are kept: 0x31 with mode 2 becomes
    // 0x32.
    m_graphical = static_cast<uint8_t>((m_graphical & 0xF0) | mode);
    // The graphs are edited with the mouse: the tools rest meanwhile. Saved
    // once on the way in, so that going from 2 to 3 keeps the user's tools.
    CPaletteSet& palettes = CPaletteSet::Get();
    if (editing && !wasEditing) {
        // Saving has to come first, since the next two lines clear the very modes and tools that
        // RestoreToolState brings back.
        palettes.SaveToolState();
        palettes.SetModeBits(edit_mode::kGroup, 0);
        palettes.UncheckTools(true);
    } else if (!editing && wasEditing) {
        palettes.RestoreToolState();
    }
}

// Joins the controller's own state bits with the palette's mode bits, so a caller can test both in
// one value.
uint32_t CScoreEditController::GetEditingState() const
{
    return m_editingState | CPaletteSet::Get().GetMode();
}

uint32_t CScoreEditController::GetShownGraphs() const
{
    // Mode 0 hides both graphs even if their flags are set; the flags survive and apply again in
    // another mode.
    if (GetGraphicalMode() == 0)
        return 0;
    uint32_t graphs = 0;
    if (m_graphical & kVelocityShown)
        graphs |= CPageLine::kVelocityGraph;
    if (m_graphical & kTempoShown)
        graphs |= CPageLine::kTempoGraph;
    return graphs;
}

void CScoreEditController::SetSelection(std::unique_ptr<CScoreSelection> selection)
{
    // Takes ownership and frees the previous selection; null leaves none. Selected flags in the
    // score aren't touched, so the caller has to keep them in step.
    m_selection = std::move(selection);
}
