#pragma once
// The image view: the current page of an image document at one of twelve
// zoom steps in a scrolling window, the status panes, keyboard scrolling
// and the hand-over of the document's file to recognition; and its frame.

#include <QAbstractScrollArea>
#include <QImage>
#include <QMdiSubWindow>

#include <functional>
#include <string>
#include <vector>

#include "images/ui/ToolTracker.h"
#include "platform/Document.h"
#include "platform/ui/PagePrinting.h"

class CImageDoc;
class QMenu;
class QPalette;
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
    // The tool bar's line width button: its rectangle on the screen (empty
    // without one) and its pressed look while the width menu is open.
    virtual QRect LineWidthButtonRect() { return {}; }
    virtual void SetLineWidthButtonDown(bool down) { (void)down; }
    // The idle update of commands before a popup opens.
    virtual void UpdateCommands() {}
};

inline constexpr int kImageZoomSteps = 12;
inline constexpr int kImageZoomTable[kImageZoomSteps] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
inline constexpr int kImageZoomFirstCommand = 40270;
inline constexpr int kImageRecognizeCommand = 32863;
inline constexpr int kConvertToBilevelCommand = 34107;
inline constexpr int kImagePrintCommand = 57607;
inline constexpr int kImageSaveAsPdfCommand = 34106;
// Editing commands of the view.
inline constexpr int kImageCropCommand = 32805;
inline constexpr int kImageCopyCommand = 57634;
inline constexpr int kImageCutCommand = 57635;
inline constexpr int kImageDeleteCommand = 57632;
inline constexpr int kImageSelectAllCommand = 57642;
inline constexpr int kImagePasteCommand = 57637;
inline constexpr int kImageCancelCommand = 2;
inline constexpr int kImageLineWidthCommand = 33194;
inline constexpr int kImageFirstWidthCommand = 950;
// Cursors of the tools (ours).
inline constexpr int kZoomCursor = 20603;
inline constexpr int kPenCursor = 292;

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

    // Editing tools.
    const ToolTracker& Tracker() const { return m_tracker; }
    // The floating image at the zoom, as shown (null without one).
    const QImage& FloatBitmap() const { return m_floatBitmap; }
    bool IsFloatThresholded() const { return m_floatThresholded; }
    // Whitens the rectangle of the current page (image pixels, right and
    // bottom exclusive); 1 on success.
    int EraseRect(int x0, int y0, int x1, int y1);
    // Makes the floating bitmap from the image (or the document's floating
    // image, or a selection lifted now); erase whitens the lifted place.
    int MakeFloatBitmap(bool erase, const ImageRecord* image = nullptr);
    // Writes the Selection, Line or Brush result into the current page.
    int CommitTool();
    void ClearSelection();
    // The width menu of command 33194: eleven items drawn by the view.
    QMenu* MakeWidthMenu(QWidget* parent);
    void OnLineWidthMenu();
    // View point (content pixels) to image pixels, truncated.
    QPoint ViewToImage(QPoint point) const;
    // A selection rectangle in image pixels; an edge at or beyond the image's
    // edge in the view becomes the page's edge.
    // Inset shrinks the rectangle first (1: the frame excluded).
    QRect SelectionToImage(const QRect& rect, int inset) const;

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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    bool MakeDisplayImage(const ImageRecord* page);
    QImage ZoomedImage(const QImage& source) const;
    void SyncSelection();
    bool MakeFloatBitmapFrom(const ImageRecord* image);
    QPoint ViewPoint(const QPointF& windowPoint) const;
    void UpdateCursor(QPoint viewPoint);
    int FeedbackWidth() const;
    void PaintFloat(QPainter& painter, QPoint origin);
    void PaintFeedback(QPainter& painter, QPoint origin);
    void LeftDown(QPoint p);
    void RightDown(QPoint p);
    void LeftMove(QPoint p);
    void LeftUp();
    void CommitFloat();
    int CommitToolAs(int tool);
    // The part's pixels written into the current page at `at` (image pixels).
    bool WritePagePart(QPoint at, const QImage& part);
    // The current page replaced by the picture (its kind and resolution kept).
    bool PageFromImage(const QImage& picture);
    void OnCrop();
    void OnCopy();
    void OnCutOrDelete(bool cut);
    void OnSelectAll();
    void OnPaste();
    void OnCancel();
    bool HasSelection() const;

    CImageDoc* m_document;
    IImageViewHost* m_host;
    int m_zoomIndex = kDefaultZoomIndex;
    QImage m_display;
    bool m_greyPrompted = false;
    bool m_centreRequest = false;
    QPoint m_centre;
    ToolTracker m_tracker;
    QImage m_floatBitmap;
    // Image points of the brush stroke, and the same in the view as painted.
    std::vector<QPoint> m_stroke;
    std::vector<QPoint> m_strokeInView;
    QPoint m_liftOrigin;
    bool m_floatThresholded = false;
    // The zoom the tracker's rectangle was made at.
    int m_trackerPercent = 0;
    // Set while a pasted floating image is being placed.
    bool m_placingFloat = false;
    // Set while a floating image is written into the page.
    bool m_committing = false;
    int m_shownIndex = -1;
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
// The clipboard holds a picture (Paste is enabled).
bool ClipboardHoldsImage();
// One item of the line width menu (item data 1 to 11).
void DrawWidthItem(QPainter& painter, const QRect& rect, int itemData, bool selected, bool focused,
                   const QPalette& palette);
