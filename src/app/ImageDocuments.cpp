/*
 * Keeps the open image documents and their MDI frames in step, and answers the requests that
 * documents and views make through the two host interfaces. Open loads a file and AddScanned gives
 * a document its frame; Close undoes both after asking about changes. Commands find their target
 * through the active MDI window, so they go unhandled while a window of another kind is active.
 * Documents are owned here through unique_ptr, while frames are plain pointers that this class
 * deletes itself, in each case before the document they show.
 */
#include "app/ImageDocuments.h"

#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>

#include <algorithm>
#include <strings.h>

#include "app/AppIcons.h"
#include "app/CommandTable.h"
#include "app/ControlBars.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "images/pdf/PdfToTiff.h"
#include "images/ui/ImageDialogs.h"
#include "platform/MessageService.h"
#include "platform/PathUtilities.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kSaveChanges = 91318;
constexpr uint32_t kPleaseWait = 63056;
constexpr uint32_t kReady = 57345;
constexpr int kPaneStatus = 0;

// The save dialog's four entries.
const char* const kSaveFilters[] = {
    "Tiff Uncompressed (*.tif)",
    "Tiff Packbits (*.tif)",
    "Tiff CCITT G4 (*.tif)",
    "Bitmap (*.bmp)",
};

} // namespace

bool IsImageDocumentPath(const std::string& path)
{
    // The comparison ignores case and covers the whole extension with its dot, so "SCAN.TIF"
    // passes and a name without an extension does not.
    const std::string extension = GetFileExtension(GetFileNameOfPath(path));
    for (const char* known : {".tif", ".tiff", ".bmp", ".pdf"})
        if (strcasecmp(extension.c_str(), known) == 0)
            return true;
    return false;
}

// Neither pointer is owned. Both may be null, so the methods test them before calling through
// them.
CImageDocuments::CImageDocuments(CMelvora4App* app, CMainFrame* frame) : m_app(app), m_frame(frame) {}

CImageDocuments::~CImageDocuments()
{
    // Frames go first because their views still point to the documents. addSubWindow also made the
    // frames children of the MDI area, so this object must be destroyed while that area still
    // lives.
    for (CImageFrame* frame : m_frames)
        delete frame;
    m_frames.clear();
    m_documents.clear();
}

CImageFrame* CImageDocuments::FrameOf(const CImageDoc* document) const
{
    for (CImageFrame* frame : m_frames)
        if (frame->View()->GetImageDocument() == document)
            return frame;
    return nullptr;
}

CImageFrame* CImageDocuments::ActiveFrame() const
{
    if (!m_frame)
        return nullptr;
    QMdiSubWindow* active = m_frame->MdiArea().activeSubWindow();
    // Qt can report no active subwindow although some are open; the last one in the list then
    // stands in.
    if (!active && !m_frame->MdiArea().subWindowList().isEmpty())
        active = m_frame->MdiArea().subWindowList().back();
    // The active window may belong to another kind of document. It is then not in m_frames, and
    // the result is null.
    const auto it = std::find(m_frames.begin(), m_frames.end(), active);
    return it == m_frames.end() ? nullptr : *it;
}

CImageDoc* CImageDocuments::ActiveDocument() const
{
    CImageFrame* frame = ActiveFrame();
    return frame ? frame->View()->GetImageDocument() : nullptr;
}

CImageView* CImageDocuments::ActiveView() const
{
    CImageFrame* frame = ActiveFrame();
    return frame ? frame->View() : nullptr;
}

CImageDoc* CImageDocuments::Open(const std::string& path)
{
    // Paths are compared as exact strings, so callers must pass the same spelling to get the open
    // document back.
    for (const auto& document : m_documents) {
        if (document->GetPathName() == path) {
            if (CImageFrame* frame = FrameOf(document.get()); frame && m_frame)
                m_frame->MdiArea().setActiveSubWindow(frame);
            return document.get();
        }
    }
    auto document = std::make_unique<CImageDoc>(m_app, this);
    // A failed load returns before anything is registered, so no frame, list entry or recent file
    // is left behind.
    if (!document->OnOpenDocument(path))
        return nullptr;
    CImageDoc* opened = AddScanned(std::move(document));
    if (m_app)
        m_app->AddToRecentFileList(path);
    return opened;
}

CImageDoc* CImageDocuments::AddScanned(std::unique_ptr<CImageDoc> document)
{
    // The raw pointer is taken before the move empties the unique_ptr. It stays valid because the
    // document itself does not move, even when the vector grows.
    CImageDoc* added = document.get();
    m_documents.push_back(std::move(document));
    auto* frame = new CImageFrame(added, this);
    frame->SetCloseHandler([this, added] { Close(added); });
    m_frames.push_back(frame);
    if (m_frame) {
        // The image template's picture.
        m_frame->MdiArea().addSubWindow(frame)->setWindowIcon(DocumentIcon(130));
        m_frame->ShowSubWindow(frame);
        m_frame->MdiArea().setActiveSubWindow(frame);
    }
    added->UpdateAllViews(nullptr);
    frame->View()->OnActivateView(true);
    return added;
}

bool CImageDocuments::Close(CImageDoc* document)
{
    const auto it = std::find_if(m_documents.begin(), m_documents.end(),
                                 [document](const auto& owned) { return owned.get() == document; });
    // An unknown document counts as closed. The test comes before the pointer is used, so a stale
    // pointer is only compared and never followed.
    if (it == m_documents.end())
        return true;
    if (document->IsModified()) {
        const int answer = ShowMessage(kSaveChanges, MB_YESNOCANCEL | MB_ICONQUESTION, {document->GetTitle()});
        if (answer == IDCANCEL)
            return false;
        // Yes with a failed save keeps the document open, as Cancel does; No goes on and drops the
        // changes.
        if (answer == IDYES && !document->DoSave(document->GetPathName(), true))
            return false;
    }
    if (CImageFrame* frame = FrameOf(document)) {
        // The frame leaves the list before it is deleted, so FrameOf and ActiveFrame cannot meet a
        // dead pointer. The document goes last, because the frame's view refers to it.
        m_frames.erase(std::find(m_frames.begin(), m_frames.end(), frame));
        delete frame;
    }
    m_documents.erase(it);
    return true;
}

bool CImageDocuments::CloseAll()
{
    // Closes from the newest back and stops at the first refusal. With three documents and Cancel
    // on the second question, the last is already gone and two stay open.
    while (!m_documents.empty())
        if (!Close(m_documents.back().get()))
            return false;
    return true;
}

bool CImageDocuments::OnCommand(int id)
{
    CImageDoc* document = ActiveDocument();
    CImageView* view = ActiveView();
    if (!document || !view)
        return false;
    switch (id) {
    case ID_FILE_SAVE:
        document->DoSave(document->GetPathName(), true);
        // The modified flag, not the result of DoSave, decides whether the path joins the recent
        // files.
        if (m_app && !document->IsModified())
            m_app->AddToRecentFileList(document->GetPathName());
        return true;
    case ID_FILE_SAVE_AS:
        document->DoSave("", true);
        return true;
    case ID_FILE_CLOSE:
        // The command counts as handled even when the user cancels the close.
        Close(document);
        return true;
    default:
        break;
    }
    // The document is asked first; the view sees only what the document declines.
    return document->OnCommand(id) || view->OnCommand(id);
}

std::optional<std::pair<bool, bool>> CImageDocuments::UpdateCommand(int id) const
{
    const CImageDoc* document = ActiveDocument();
    const CImageView* view = ActiveView();
    if (!document || !view)
        return std::nullopt;
    // A returned pair claims the command, even when it is disabled; nullopt leaves it to others.
    // The fixed answers come before the document and view are asked.
    bool enabled = false, checked = false;
    if (id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS || id == ID_FILE_CLOSE)
        return std::make_pair(true, false);
    if (id == ID_RECOGNIZE)
        return std::make_pair(bool(m_recognize), false);
    if (document->UpdateCommand(id, &enabled, &checked) || view->UpdateCommand(id, &enabled, &checked))
        return std::make_pair(enabled, checked);
    // Zoom entries beyond the table and the score view's commands are off here.
    if ((id >= 40270 && id <= 40285) || id == ID_DELETE_PAGE)
        return std::make_pair(false, false);
    return std::nullopt;
}

void CImageDocuments::BeginWait()
{
    // Qt stacks override cursors, so each BeginWait needs its own EndWait.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetPaneText(kPaneStatus, LoadResString(kPleaseWait));
}

void CImageDocuments::EndWait()
{
    QApplication::restoreOverrideCursor();
    SetPaneText(kPaneStatus, LoadResString(kReady));
}

bool CImageDocuments::ConvertPdf(const std::string& pdfPath, std::string& tiffPath)
{
    return ConvertPdfToTiff(pdfPath, tiffPath);
}

bool CImageDocuments::AskRotation(double* angle, int* mode)
{
    CRotateDlg dialog(m_frame);
    // On cancel the caller's angle and mode stay untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *angle = dialog.angle;
    *mode = dialog.mode;
    return true;
}

int CImageDocuments::AskConversionLevel(int* level, bool showApplyAll, bool* applyAll)
{
    CThresholdDlg dialog(m_frame);
    // Level and applyAll go in as well as out, so the caller must set both first. They are written
    // back whatever the result, so check the result before using them.
    dialog.level = *level;
    dialog.applyAll = *applyAll;
    dialog.showCheckBox = showApplyAll;
    dialog.showExplanation = false;
    dialog.windowRect = m_thresholdRect;
    const int result = dialog.exec();
    *level = dialog.level;
    *applyAll = dialog.applyAll;
    // Kept so that the next call can pass the dialog the same window rectangle.
    m_thresholdRect = dialog.windowRect;
    return result;
}

void CImageDocuments::ShowImageInfo(const ImageRecord* preview, int bitCount, const std::string& path, int pageNumber)
{
    CImageInfoDlg dialog(m_app, m_frame);
    dialog.bitCount = bitCount;
    dialog.SetImage(preview);
    dialog.SetFileInfo(path, pageNumber);
    dialog.exec();
}

std::string CImageDocuments::AskPdfFileName(const std::string& proposed)
{
    constexpr uint32_t kPropSaveFolder = 268;
    const std::string folder = m_app ? m_app->GetSettingString(kPropSaveFolder) : std::string();
    // A folder from the settings replaces the proposed one: with "/out" set, "/in/a.pdf" starts as
    // "/out/a.pdf". An empty result means the user cancelled.
    const std::string start = folder.empty() ? proposed : folder + "/" + GetFileNameOfPath(proposed);
    std::string name = start;
    int filter = 1;
    if (m_saveDialog)
        return m_saveDialog(name, folder, filter) ? name : std::string();
    const QString chosen = QFileDialog::getSaveFileName(m_frame, QString(), QString::fromStdString(start),
                                                        QStringLiteral("PDF (*.pdf)"));
    return chosen.toStdString();
}

QRect CImageDocuments::LineWidthButtonRect()
{
    const CMVToolBoxBtn* button = m_frame ? m_frame->ControlBars().LineWidthButton() : nullptr;
    if (!button || !button->isVisible())
        return {};
    // In screen coordinates; the rectangle is empty when there is no frame or the button is
    // missing or hidden.
    return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
}

void CImageDocuments::SetLineWidthButtonDown(bool down)
{
    if (CMVToolBoxBtn* button = m_frame ? m_frame->ControlBars().LineWidthButton() : nullptr) {
        button->SetCheck(down);
        button->update();
    }
}

void CImageDocuments::UpdateCommands()
{
    if (m_frame)
        m_frame->UpdateCommands();
}

void CImageDocuments::OpenDocumentFile(const std::string& path)
{
    Open(path);
}

void CImageDocuments::ActivateImageToolbars()
{
    if (!m_frame)
        return;
    m_frame->StatusBar().EnablePanesForView(view_kind::kImage);
    m_frame->ControlBars().OnViewKindActivated(view_kind::kImage, false);
}

bool CImageDocuments::RunSaveDialog(std::string& name, const std::string& folder, int& filterIndex)
{
    if (m_saveDialog)
        return m_saveDialog(name, folder, filterIndex);
    QStringList filters;
    for (const char* filter : kSaveFilters)
        filters << QString::fromUtf8(filter);
    // filterIndex counts from 1 and the list from 0: 3 selects "Tiff CCITT G4 (*.tif)". Values
    // outside the range are clamped, so 0 acts as 1 and 9 as 4.
    QString selected = filters.value(std::clamp(filterIndex, 1, 4) - 1);
    const QString start = QString::fromStdString(folder.empty() ? name : folder + "/" + name);
    const QString chosen = QFileDialog::getSaveFileName(m_frame, QString(), start, filters.join(";;"), &selected);
    // Cancel leaves name and filterIndex as they were.
    if (chosen.isEmpty())
        return false;
    name = chosen.toStdString();
    // The dialog writes the user's choice into selected. Text not in the list gives -1 + 1 = 0,
    // which is raised to 1.
    filterIndex = int(filters.indexOf(selected)) + 1;
    if (filterIndex < 1)
        filterIndex = 1;
    return true;
}

void CImageDocuments::SetPaneText(int pane, const std::string& text)
{
    if (m_frame)
        m_frame->SetPaneText(pane, text);
}

void CImageDocuments::PostCommand(int id)
{
    if (m_app)
        m_app->PostCommand(id);
}

void CImageDocuments::ImageViewActivated()
{
    ActivateImageToolbars();
}

void CImageDocuments::RecognizeImageDocument(CImageDoc* document)
{
    if (!document || !m_recognize)
        return;
    // Cancel stops the command; No recognises the file as it is on disk.
    if (document->IsModified()) {
        const int answer = ShowMessage(kSaveChanges, MB_YESNOCANCEL | MB_ICONQUESTION, {document->GetTitle()});
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES && !document->DoSave(document->GetPathName(), true))
            return;
    }
    // Recognition works from a file, so a document without a path has nothing to hand over.
    if (document->GetPathName().empty())
        return;
    // The path is passed through this member, which PendingRecognitionFile exposes. The recognizer
    // must read it before it returns, as it is cleared right after.
    m_pendingRecognition = document->GetPathName();
    m_recognize();
    m_pendingRecognition.clear();
}
