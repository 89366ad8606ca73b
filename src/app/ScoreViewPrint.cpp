// The score view's printing: Print (57607 with the print dialog, 57608 on the
// default printer), Save as PDF (34106), Print Preview (34109) and Return to
// Main View (33199). They act on the pages of the part in view.

#include "app/Melvora4View.h"

#include <algorithm>

#include <QPrinter>
#include <QSplitter>

#include "app/ControlBars.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ScorePrinting.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "images/ImageDoc.h"
#include "platform/PathUtilities.h"
#include "platform/ui/PagePrinting.h"
#include "score/Part.h"
#include "score/Score.h"

namespace {

constexpr int kPrint = 57607, kPrintDirect = 57608, kSaveAsPdf = 34106, kPrintPreview = 34109,
              kReturnToMainView = 33199, kSaveAsMusicXml = 32925;
constexpr int kMainLayout = 1, kPreviewLayout = 4;
// The MusicXML export reads the same setting number, so both suggest the same folder.
constexpr uint32_t kLastScoreFolder = 266;

} // namespace

// Climbs the parent widgets to the nearest splitter. Null when the view sits in none, which
// callers must allow for.
CEMFSplitter* CMelvora4View::Splitter() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* splitter = dynamic_cast<CEMFSplitter*>(w))
            return splitter;
    return nullptr;
}

// The part stays null without a controller or a current part, and the style then keeps its
// defaults. The pointers are borrowed, so the result is for use at once and not for keeping.
ScoreOutput CMelvora4View::PartOutput() const
{
    ScoreOutput output;
    output.part = m_controller ? m_controller->GetCurrentPart() : nullptr;
    output.shapes = m_shapes;
    if (output.part)
        output.style = ScoreOutputStyle(*output.part, m_app, m_document);
    return output;
}

bool CMelvora4View::PrintPages(QPrinter& printer, int first, int last)
{
    // Has to come first: PartOutput takes the part from the controller and doesn't create one.
    EnsureController();
    return PrintPartPages(printer, PartOutput(), first, last);
}

bool CMelvora4View::SaveAsPdf(const std::string& path)
{
    EnsureController();
    return SavePartAsPdf(path, PartOutput());
}

void CMelvora4View::AskAndSaveAsPdf()
{
    if (!m_app)
        return;
    // The suggested name is the document's file name with the extension changed, or its title when
    // it was never saved, put behind the stored folder if there is one: "waltz.mid" with the
    // folder "scores" gives "scores/waltz.pdf".
    std::string name = m_document->GetPathName();
    name = name.empty() ? m_document->GetTitle() + ".pdf" : ReplaceFileExtension(GetFileNameOfPath(name), ".pdf");
    const std::string folder = m_app->GetSettingString(kLastScoreFolder);
    const std::string suggested = folder.empty() ? name : folder + "/" + name;
    std::string path = m_app->AskSaveFileName(suggested, "PDF (*.pdf)");
    if (path.empty())
        return;
    // The extension is added, not exchanged, so a typed "waltz.v2" is saved as "waltz.v2.pdf".
    if (path.find('.') == std::string::npos || FileExtension(path) != "pdf")
        path += ".pdf";
    SaveAsPdf(path);
}

// m_savedMainView also marks that the preview is on. Entering twice is refused, as the second time
// would store the preview's own state over that of the main view.
void CMelvora4View::EnterPrintPreview()
{
    if (m_savedMainView || !m_controller)
        return;
    // The whole state is read before anything changes; the steps further down remove the image
    // pane and alter the view mode and the tool bits.
    auto saved = std::make_unique<SavedMainView>();
    if (CEMFSplitter* splitter = Splitter()) {
        saved->paneCount = splitter->PaneCount();
        saved->splitMode = splitter->GetMode();
        const QList<int> sizes = splitter->sizes();
        saved->splitPosition = sizes.isEmpty() ? 0 : sizes.front();
    }
    CScore* score = m_document->GetScore();
    saved->viewMode = score ? score->GetViewMode() : 0;
    saved->zoom = m_zoom;
    saved->modeWord = CPaletteSet::Get().GetMode();
    saved->scrollX = m_scroll.X();
    saved->scrollY = m_scroll.Y();
    m_savedMainView = std::move(saved);

    // The pages alone, as they print, with the hand to move them.
    if (CEMFSplitter* splitter = Splitter(); splitter && splitter->PaneCount() == 2)
        splitter->DeleteImagePane();
    // Only the one-line view is switched for the preview; other view modes stay as they are.
    // ReturnToMainView puts the saved mode back.
    if (score && score->GetViewMode() == CScore::kOneLineViewMode) {
        score->SetViewMode(1);
        score->RefreshParts();
    }
    m_controller->SetPrintPreview(true);
    m_controller->SetPageLayoutMode(true);
    // Swaps the current tool for the hand. While its bit is set, PointerPress and PointerMove
    // return false, so the mouse no longer edits the score.
    CPaletteSet::Get().SetModeBits(edit_mode::kGroup, edit_mode::kHand);
    RefreshToolCursor();
    if (m_app && m_app->GetMainFrame())
        m_app->GetMainFrame()->ControlBars().SetLayout(kPreviewLayout, true);
    viewport()->update();
    UpdateViews();
}

// Also works when no preview was entered: the bars and the controller's flags are set to the main
// view, and the restoring part is skipped.
void CMelvora4View::ReturnToMainView()
{
    if (m_app && m_app->GetMainFrame())
        m_app->GetMainFrame()->ControlBars().SetLayout(kMainLayout, true);
    if (m_controller) {
        m_controller->SetPrintPreview(false);
        m_controller->SetPageLayoutMode(false);
    }
    // Moved out first, so the member is empty while the state is restored and the next preview can
    // store a new one.
    const std::unique_ptr<SavedMainView> saved = std::move(m_savedMainView);
    if (saved) {
        CEMFSplitter* splitter = Splitter();
        // The second pane is made again only if there were two before and one is left now. The
        // direction is set before the split: mode 0 is rows, any other columns.
        if (splitter && saved->paneCount == 2 && splitter->PaneCount() == 1) {
            saved->splitMode == 0 ? splitter->SetRowMode() : splitter->SetColumnMode();
            splitter->SplitAt(saved->splitPosition);
        }
        if (CScore* score = m_document->GetScore(); score && score->GetViewMode() != saved->viewMode) {
            score->SetViewMode(saved->viewMode);
            score->RefreshParts();
        }
        // Zoom and views come back before the scroll position, because the position is clamped to
        // the limits in force at that moment: a saved 900 with a limit of 700 ends at 700.
        SetZoom(saved->zoom);
        UpdateViews();
        // The full mask restores the whole mode word, not just the tool group that the preview
        // changed.
        CPaletteSet::Get().SetModeBits(0xFFFFFFFF, saved->modeWord);
        RefreshToolCursor();
        m_scroll.ScrollToPosition(std::clamp(saved->scrollX, 0, m_scroll.LimitX()),
                                  std::clamp(saved->scrollY, 0, m_scroll.LimitY()));
        SyncBars();
    }
    setFocus();
    viewport()->update();
    UpdateViews();
}

bool CMelvora4View::OnPrintCommand(int id)
{
    switch (id) {
    case kPrint:
    case kPrintDirect: {
        EnsureController();
        const ScoreOutput output = PartOutput();
        // A part without pages counts as handled: no dialog opens and nothing is printed.
        if (!output.part || output.part->GetPageCount() < 1)
            return true;
        // The page in the part counts from 0 and the request from 1, so the third page is passed
        // as 3. The last value tells whether the print dialog is shown.
        const PrintRequest request{output.part->GetPageCount(), m_controller->GetPageInPart() + 1, id == kPrint};
        // The range starts as the whole part and is handed to ChoosePrinter, which may narrow it.
        // No printer returned means no printing.
        int first = 1, last = request.pageCount;
        if (std::unique_ptr<QPrinter> printer = ChoosePrinter(window(), request, first, last))
            PrintPartPages(*printer, output, first, last);
        return true;
    }
    case kSaveAsPdf: AskAndSaveAsPdf(); return true;
    case kSaveAsMusicXml: AskAndSaveAsMusicXml(); return true;
    case kPrintPreview: EnterPrintPreview(); return true;
    case kReturnToMainView: ReturnToMainView(); return true;
    default: return false;
    }
}

// The second value is a check mark of 1 or 0 for Print Preview, and -1 for commands that have no
// such state. Ids of other commands give nullopt.
std::optional<CMelvora4View::CommandState> CMelvora4View::PrintCommandState(int id)
{
    switch (id) {
    case kPrint:
    case kPrintDirect: {
        const CPart* part = m_controller ? m_controller->GetCurrentPart() : nullptr;
        return CommandState{part && part->GetPageCount() > 0, -1};
    }
    case kSaveAsPdf:
    case kReturnToMainView: return CommandState{true, -1};
    case kSaveAsMusicXml: return CommandState{m_document && m_document->GetScore() && !m_document->IsBusyDocument(), -1};
    case kPrintPreview: return CommandState{m_controller != nullptr, IsPrintPreview() ? 1 : 0};
    default: return std::nullopt;
    }
}
