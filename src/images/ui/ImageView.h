#pragma once
// The image view: the current page of an image document at one of twelve
// zoom steps in a scrolling window, the status panes, keyboard scrolling
// and the hand-over of the document's file to recognition; and its frame.

#include <QAbstractScrollArea>
#include <QImage>
#include <QMdiSubWindow>

#include <functional>
#include <string>

#include "platform/Document.h"
#include "platform/ui/PagePrinting.h"

class CImageDoc;
class QPainter;
class QPrinter;
struct ImageRecord;

// What the view needs of the main window.
class IImageViewHost {
public:
    virtual ~IImageViewHost() = default;
    virtual void SetPaneText(int pane, const std::string& text) { (void)pane, (void)text; }
    virtual void PostCommand(int id) { (void)id; }
    // An image view became active (palettes detached, bars of kind 32).
    virtual void ImageViewActivated() {}
    // Command 32863: recognise the document's file.
    virtual void RecognizeImageDocument(CImageDoc* document) { (void)document; }
    // Save as PDF: the file chosen in a save dialog for the proposed name, or empty.
    virtual std::string AskPdfFileName(const std::string& proposed) { (void)proposed; return {}; }
};

inline constexpr int kImageZoomSteps = 12;
inline constexpr int kImageZoomTable[kImageZoomSteps] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
inline constexpr int kImageZoomFirstCommand = 40270;
inline constexpr int kImageRecognizeCommand = 32863;
inline constexpr int kConvertToBilevelCommand = 34107;
inline constexpr int kImagePrintCommand = 57607;
inline constexpr int kImageSaveAsPdfCommand = 34106;

class CImageView : public QAbstractScrollArea, public CDocView {
public:
    static constexpr int kDefaultZoomIndex = 7;

    CImageView(CImageDoc* document, IImageViewHost* host, QWidget* parent = nullptr);
    ~CImageView() override;

    CDocument* GetDocument() const override;
    CImageDoc* GetImageDocument() const { return m_document; }
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;

    // View commands (zoom steps, Recognize): true when the id is one of them.
    bool OnCommand(int id);
    bool UpdateCommand(int id, bool* enabled, bool* checked) const;

    int ZoomIndex() const { return m_zoomIndex; }
    int ZoomPercent() const { return kImageZoomTable[m_zoomIndex]; }
    void SetZoomIndex(int index);
    // The page at the zoom, as it is painted.
    const QImage& DisplayImage() const { return m_display; }
    QSize ScrollSize() const;
    QPoint ScrollPosition() const;
    void CenterOn(int x, int y);
    void AutoScrollAtEdge(QPoint point);
    void OnActivateView(bool activate);

    void ShowZoomPane();
    void ShowPagePane();
    void ShowSizePane(int width, int height, bool absolute);
    void ShowPositionPane(int x, int y);

    // Prints page index (0-based) fitted and centred into the drawing
    // rectangle; false without such a page.
    bool OnPrint(QPainter& painter, const QRect& drawRect, int pageIndex) const;
    // Pages first to last (1-based) onto the printer, one sheet each.
    bool PrintPages(QPrinter& printer, int first, int last) const;
    // Print (57607): the print dialog, then the chosen pages.
    void OnFilePrint();
    // Every page as one PDF page of the page's own size; the file replaces
    // the target only when whole. False after "Warning: File save failed".
    bool SaveAsPdf(const std::string& path) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void UpdateScrollBars();
    bool MakeDisplayImage(const ImageRecord* page);

    CImageDoc* m_document;
    IImageViewHost* m_host;
    int m_zoomIndex = kDefaultZoomIndex;
    QImage m_display;
    bool m_greyPrompted = false;
    bool m_centreRequest = false;
    QPoint m_centre;
};

// The child frame of an image view; the view is its widget.
class CImageFrame : public QMdiSubWindow {
public:
    CImageFrame(CImageDoc* document, IImageViewHost* host, QWidget* parent = nullptr);
    CImageView* View() const { return m_view; }
    // Closing the frame asks this handler (which closes the document) instead.
    void SetCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CImageView* m_view;
    std::function<void()> m_onClose;
};

// Zoom z% of a length in image pixels, truncated.
int ImageToView(int length, int percent);
