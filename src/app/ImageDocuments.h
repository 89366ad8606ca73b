#pragma once
// The open image documents of the application: each in its own frame in
// the main window's MDI area, with the document's and the view's commands
// routed to the active one.

#include <functional>
#include <memory>
#include <optional>

#include <QRect>
#include <string>
#include <vector>

#include "images/ImageDoc.h"
#include "images/ui/ImageView.h"

class CMelvora4App;
class CMainFrame;

// Whether a path names a page image the image documents open (.tif, .tiff, .bmp, .pdf).
bool IsImageDocumentPath(const std::string& path);

class CImageDocuments final : public IImageDocHost, public IImageViewHost {
public:
    CImageDocuments(CMelvora4App* app, CMainFrame* frame);
    ~CImageDocuments() override;

    // Opens (or activates) the file as an image document; null when it cannot be opened.
    CImageDoc* Open(const std::string& path);
    // A new image document of scanned pages (takes them; pages past 32 are the caller's).
    CImageDoc* AddScanned(std::unique_ptr<CImageDoc> document);
    // The image document of the active frame, or null.
    CImageDoc* ActiveDocument() const;
    CImageView* ActiveView() const;
    const std::vector<std::unique_ptr<CImageDoc>>& Documents() const { return m_documents; }
    // Asks about unsaved changes and closes; false when kept.
    bool Close(CImageDoc* document);
    bool CloseAll();

    // Commands while an image frame is active: true when handled.
    bool OnCommand(int id);
    // Enabled and checked state for an active image frame; none when the id is not its own.
    std::optional<std::pair<bool, bool>> UpdateCommand(int id) const;
    // The path Recognize hands to the recognition dialog (empty: none).
    std::string& PendingRecognitionFile() { return m_pendingRecognition; }
    // The application's Recognize command; without one Recognize (32863) is off.
    void SetRecognizer(std::function<void()> recognize) { m_recognize = std::move(recognize); }

    // IImageDocHost
    void BeginWait() override;
    void EndWait() override;
    bool ConvertPdf(const std::string& pdfPath, std::string& tiffPath) override;
    bool AskRotation(double* angle, int* mode) override;
    int AskConversionLevel(int* level, bool showApplyAll, bool* applyAll) override;
    void ShowImageInfo(const ImageRecord* preview, int bitCount, const std::string& path, int pageNumber) override;
    void OpenDocumentFile(const std::string& path) override;
    void ActivateImageToolbars() override;
    bool RunSaveDialog(std::string& name, const std::string& folder, int& filterIndex) override;
    // IImageViewHost
    void SetPaneText(int pane, const std::string& text) override;
    void PostCommand(int id) override;
    void ImageViewActivated() override;
    void RecognizeImageDocument(CImageDoc* document) override;
    std::string AskPdfFileName(const std::string& proposed) override;
    QRect LineWidthButtonRect() override;
    void SetLineWidthButtonDown(bool down) override;
    void UpdateCommands() override;

    // Tests answer the save dialog: (name, folder, filter index) as RunSaveDialog.
    using SaveDialogFunction = std::function<bool(std::string&, const std::string&, int&)>;
    void SetSaveDialog(SaveDialogFunction dialog) { m_saveDialog = std::move(dialog); }
    bool HasSaveDialog() const { return bool(m_saveDialog); }

private:
    CImageFrame* FrameOf(const CImageDoc* document) const;
    CImageFrame* ActiveFrame() const;

    CMelvora4App* m_app;
    CMainFrame* m_frame;
    std::vector<std::unique_ptr<CImageDoc>> m_documents;
    std::vector<CImageFrame*> m_frames;
    std::string m_pendingRecognition;
    SaveDialogFunction m_saveDialog;
    QRect m_thresholdRect;
    std::function<void()> m_recognize;
};
