/*
 * Shows the current page of an image document in a scrollable, zoomable view, and prints it or
 * writes it to PDF. OnUpdate is the centre: it scales the page record into m_display, fits the
 * scroll bars, refreshes the selection and the host's panes, and requests a repaint; paintEvent
 * then only draws the cached image. Zoom changes go through the document's view update to get
 * there. Printing and PDF output bypass the cache and draw from the unscaled records. The frame at
 * the end wraps one view in an MDI window and hands closing over to a handler.
 */
#include "images/ui/ImageView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QKeyEvent>
#include <QTimer>
#include <QPainter>
#include <QPageLayout>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

#include "images/Gear.h"
#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "platform/MessageService.h"
#include "platform/PathUtilities.h"
#include "platform/StringTable.h"
#include "platform/ui/PagePrinting.h"

namespace {

constexpr int kPaneStatus = 0;
// Pane indexes that the Show...Pane methods pass to the host's SetPaneText.
constexpr int kPanePage = 2;
constexpr int kPanePosition = 3;
constexpr int kPaneSize = 4;
constexpr int kPaneZoom = 10;
// String id of a printf format that takes the page number and the page count.
constexpr uint32_t kPageOfPages = 24695;
// Pixels scrolled by one arrow key press.
constexpr int kLineStep = 16;
// Distance in pixels from the viewport's edge within which AutoScrollAtEdge starts to scroll.
constexpr int kEdgeDistance = 10;
// A page without resolution is taken as 300 dots per inch.
constexpr int kDefaultPdfDpi = 300;

// The PDF engine keeps a 1-bit image as 1 bit only with black as colour 0.
QImage PdfPageImage(const QImage& page)
{
    // Grey and colour pages pass unchanged.
    if (page.depth() != 1)
        return page;
    QImage mono = page.convertToFormat(QImage::Format_Mono);
    // When colour 0 is the lighter one, the bits are flipped and the table is replaced below,
    // which leaves the picture the same: with a table of white, black a black pixel is 1, becomes
    // 0, and 0 is black afterwards.
    if (qGray(mono.color(0)) > qGray(mono.color(1)))
        mono.invertPixels();
    // Has to come after the comparison, which needs the old colours. invertPixels changes only the
    // bits and leaves the table alone.
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return mono;
}

} // namespace

// Converts a page length to view pixels, truncating: 333 at 50 percent gives 166. The product is
// formed in 64 bits so that a large page at a high zoom does not overflow int.
int ImageToView(int length, int percent)
{
    return int(int64_t(length) * percent / 100);
}

// Registers with the document, which the destructor undoes. The document and host pointers are
// borrowed; either may be null.
CImageView::CImageView(CImageDoc* document, IImageViewHost* host, QWidget* parent)
    : QAbstractScrollArea(parent), m_document(document), m_host(host)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover every pixel of the viewport
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves then arrive even with no button pressed.
    viewport()->setMouseTracking(true);
    if (m_document)
        m_document->AddView(this);
}

// The document must still exist here, so it has to outlive its views.
CImageView::~CImageView()
{
    if (m_document)
        m_document->RemoveView(this);
}

CDocument* CImageView::GetDocument() const
{
    return m_document;
}

// Clamps the index to the zoom table and has the document update its views, which rebuilds the
// scaled image. The refresh happens even when the index stays the same.
void CImageView::SetZoomIndex(int index)
{
    m_zoomIndex = std::clamp(index, 0, kImageZoomSteps - 1);
    if (m_document)
        m_document->UpdateAllViews(nullptr);
}

// Returns true when the id belongs to this view, even if there was nothing to act on, and false so
// that the caller can try elsewhere. The zoom commands are consecutive: the first id plus 2
// selects zoom index 2. UpdateCommand answers for the same ids, so a new command belongs in both.
bool CImageView::OnCommand(int id)
{
    if (id >= kImageZoomFirstCommand && id < kImageZoomFirstCommand + kImageZoomSteps) {
        SetZoomIndex(id - kImageZoomFirstCommand);
        return true;
    }
    if (id == kImageRecognizeCommand) {
        if (m_host)
            m_host->RecognizeImageDocument(m_document);
        return true;
    }
    if (id == kImagePrintCommand) {
        OnFilePrint();
        return true;
    }
    switch (id) {
    case kImageCropCommand: OnCrop(); return true;
    case kImageCopyCommand: OnCopy(); return true;
    case kImageCutCommand: OnCutOrDelete(true); return true;
    case kImageDeleteCommand: OnCutOrDelete(false); return true;
    case kImageSelectAllCommand: OnSelectAll(); return true;
    case kImagePasteCommand: OnPaste(); return true;
    case kImageCancelCommand: OnCancel(); return true;
    case kImageLineWidthCommand: OnLineWidthMenu(); return true;
    default: break;
    }
    if (id == kImageSaveAsPdfCommand) {
        // Without a page or a host to ask for a name, the command still counts as handled.
        if (!m_document || !m_document->GetCurrentPage() || !m_host)
            return true;
        // A document without a path proposes its title as the file name.
        std::string proposed = m_document->GetPathName();
        if (proposed.empty())
            proposed = m_document->GetTitle();
        proposed = ReplaceFileExtension(proposed, ".pdf");
        // An empty answer means that no file was chosen.
        const std::string path = m_host->AskPdfFileName(proposed);
        if (!path.empty())
            SaveAsPdf(path);
        return true;
    }
    return false;
}

// Either output pointer may be null. For an id this view does not know it returns false and leaves
// both outputs untouched.
bool CImageView::UpdateCommand(int id, bool* enabled, bool* checked) const
{
    if (id >= kImageZoomFirstCommand && id < kImageZoomFirstCommand + kImageZoomSteps) {
        if (enabled)
            *enabled = true;
        if (checked)
            *checked = id - kImageZoomFirstCommand == m_zoomIndex;
        return true;
    }
    switch (id) {
    case kImageCropCommand:
    case kImageCopyCommand:
    case kImageCutCommand:
    case kImagePasteCommand:
    case kImageDeleteCommand:
    case kImageSelectAllCommand:
    case kImageCancelCommand:
    case kImageLineWidthCommand:
        if (enabled) {
            if (id == kImagePasteCommand)
                *enabled = ClipboardHoldsImage();
            else if (id == kImageCropCommand || id == kImageCopyCommand || id == kImageCutCommand)
                *enabled = HasSelection();
            else
                *enabled = true;
        }
        if (checked)
            *checked = false;
        return true;
    default: break;
    }
    if (id == kImageRecognizeCommand || id == kImageSaveAsPdfCommand || id == kImagePrintCommand) {
        // Recognition stays enabled without a page; saving as PDF and printing need a current one.
        if (enabled)
            *enabled = id == kImageRecognizeCommand || (m_document && m_document->GetCurrentPage());
        if (checked)
            *checked = false;
        return true;
    }
    return false;
}

// Returns the image scaled to the current zoom, or a null image for a null source.
QImage CImageView::ZoomedImage(const QImage& source) const
{
    if (source.isNull())
        return {};
    // At least 1 pixel: a side of 3 at 25 percent would truncate to 0, and the empty result would
    // look like a failed scaling to MakeDisplayImage.
    const int w = std::max(1, ImageToView(source.width(), ZoomPercent()));
    const int h = std::max(1, ImageToView(source.height(), ZoomPercent()));
    // Enlarging repeats whole pixels, which is fast and keeps the edges sharp.
    if (ZoomPercent() >= 100)
        return source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // A reduction through grey keeps thin staff lines visible.
    const QImage grey = source.format() == QImage::Format_Mono || source.format() == QImage::Format_Indexed8
                            ? source.convertToFormat(QImage::Format_Grayscale8)
                            : source;
    return grey.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Fills m_display for the current zoom. QImage gives a null image when it cannot allocate the
// memory, so a null result lowers the zoom by one index and tries again through the document's
// view update. That leads back here through OnUpdate and ends at index 0 at the latest. False
// means that this call produced no image itself.
bool CImageView::MakeDisplayImage(const ImageRecord* page)
{
    m_display = ZoomedImage(RecordToQImage(page));
    if (m_display.isNull() && m_zoomIndex > 0) {
        SetZoomIndex(m_zoomIndex - 1);
        return false;
    }
    return !m_display.isNull();
}

// Brings everything derived from the page up to date. The order matters: the scaled image first,
// then the scroll ranges, then the selection, then the panes, with centring last. Without a page
// nothing is touched, and paintEvent fills the viewport with the workspace colour.
void CImageView::OnUpdate(CDocView*, int, void*)
{
    const ImageRecord* page = m_document ? m_document->GetCurrentPage() : nullptr;
    if (!page)
        return;
    if (!m_greyPrompted && !m_document->IsCurrentPageBilevel()) {
        // Set before the host is called, so that an update caused by the request does not ask
        // again. The question comes once in the life of a view.
        m_greyPrompted = true;
        if (m_host)
            m_host->PostCommand(kConvertToBilevelCommand);
    }
    MakeDisplayImage(page);
    UpdateScrollBars();
    // Placing a floating image may replace the page record.
    SyncSelection();
    page = m_document->GetCurrentPage();
    if (!page)
        return;
    ShowZoomPane();
    ShowPagePane();
    ShowSizePane(GetImageWidth(page), GetImageHeight(page), false);
    viewport()->update();
    // Applied only now because the scroll bars would cut the position to their old ranges. The
    // flag is cleared first, so one request centres once.
    if (m_centreRequest) {
        m_centreRequest = false;
        CenterOn(m_centre.x(), m_centre.y());
    }
}

// The page size at the current zoom, taken from the record and not from m_display, so it holds
// even when scaling failed. Without a page the QSize is invalid, with -1 for both sides, which
// UpdateScrollBars turns into empty ranges.
QSize CImageView::ScrollSize() const
{
    const ImageRecord* page = m_document ? m_document->GetCurrentPage() : nullptr;
    if (!page)
        return {};
    return {ImageToView(GetImageWidth(page), ZoomPercent()), ImageToView(GetImageHeight(page), ZoomPercent())};
}

QPoint CImageView::ScrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// The range is the part of the page that does not fit: a page 2000 wide in a viewport of 800
// scrolls from 0 to 1200, and one that fits gets 0 to 0. Qt moves a value outside the new range
// back into it.
void CImageView::UpdateScrollBars()
{
    const QSize total = ScrollSize();
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, total.width() - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, total.height() - client.height()));
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setSingleStep(kLineStep);
}

// Takes a point in page pixels, not view pixels. At 50 percent, x = 1000 in a viewport 800 wide
// scrolls to 500 - 400 = 100. Near the page's edges the scroll bars limit the value, so the point
// then lies off centre.
void CImageView::CenterOn(int x, int y)
{
    if (!m_document || !m_document->GetCurrentPage())
        return;
    horizontalScrollBar()->setValue(ImageToView(x, ZoomPercent()) - viewport()->width() / 2);
    verticalScrollBar()->setValue(ImageToView(y, ZoomPercent()) - viewport()->height() / 2);
}

// Takes a point in viewport coordinates and scrolls by 10 pixels towards an edge that is near.
// Points beyond the edge count as near too, so a drag that leaves the viewport keeps scrolling.
void CImageView::AutoScrollAtEdge(QPoint point)
{
    const QRect client = viewport()->rect();
    // QRect::right is the last pixel inside, hence the 1: in a viewport 800 wide, x = 795 is 5
    // away from the edge.
    const bool nearRight = client.right() + 1 - point.x() < kEdgeDistance;
    const bool nearLeft = point.x() - client.left() < kEdgeDistance;
    const bool nearBottom = client.bottom() + 1 - point.y() < kEdgeDistance;
    const bool nearTop = point.y() - client.top() < kEdgeDistance;
    // Both sides are near at once only in a very narrow viewport; the two directions then cancel
    // out.
    const int dx = nearRight == nearLeft ? 0 : (nearRight ? 10 : -10);
    const int dy = nearBottom == nearTop ? 0 : (nearBottom ? 10 : -10);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

// The host's panes show one view at a time, so the view that becomes active writes its own values
// again. The host is told even when there is no page.
void CImageView::OnActivateView(bool activate)
{
    if (!activate)
        return;
    if (m_document && m_document->GetCurrentPage()) {
        ShowZoomPane();
        ShowPagePane();
        ShowSizePane(GetImageWidth(m_document->GetCurrentPage()), GetImageHeight(m_document->GetCurrentPage()),
                     false);
    }
    if (m_host)
        m_host->ImageViewActivated();
}

void CImageView::ShowZoomPane()
{
    if (m_host)
        m_host->SetPaneText(kPaneZoom, std::to_string(ZoomPercent()) + "%");
}

// The loaded string must contain two int conversions, in the order page number and count. The
// index is stored from 0 and shown from 1, and text beyond 127 characters is cut.
void CImageView::ShowPagePane()
{
    if (!m_host || !m_document)
        return;
    char text[128];
    std::snprintf(text, sizeof text, LoadResString(kPageOfPages).c_str(), m_document->GetCurrentIndex() + 1,
                  m_document->GetPageCount());
    m_host->SetPaneText(kPanePage, text);
}

void CImageView::ShowSizePane(int width, int height, bool absolute)
{
    if (!m_host)
        return;
    // For sizes that carry a direction: -40 and 25 are shown as 40x25.
    if (absolute) {
        width = std::abs(width);
        height = std::abs(height);
    }
    m_host->SetPaneText(kPaneSize, std::to_string(width) + "x" + std::to_string(height));
}

void CImageView::ShowPositionPane(int x, int y)
{
    if (m_host)
        m_host->SetPaneText(kPanePosition, std::to_string(x) + "," + std::to_string(y));
}

// Draws from back to front: the page, the feedback, the workspace around the page, then the
// floating image. Feedback that reaches past the page is covered by the workspace, while the
// floating image stays visible there.
void CImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QColor workspace = palette().color(QPalette::Dark);
    if (!m_document || !m_document->GetCurrentPage() || m_display.isNull()) {
        painter.fillRect(viewport()->rect(), workspace);
        return;
    }
    // Scrolling right or down moves the image left or up, so its origin is the negated scroll
    // position.
    const QPoint origin = -ScrollPosition();
    painter.drawImage(origin, m_display);
    PaintFeedback(painter, origin);
    const QRect image(origin, m_display.size());
    const QRect client = viewport()->rect();
    // The right strip takes the full height and the bottom strip ends at the image's right edge,
    // so they do not overlap and leave no gap.
    if (image.right() < client.right())
        painter.fillRect(QRect(QPoint(image.right() + 1, 0), client.bottomRight()), workspace);
    if (image.bottom() < client.bottom())
        painter.fillRect(QRect(QPoint(0, image.bottom() + 1), QPoint(std::min(image.right(), client.right()),
                                                                     client.bottom())),
                         workspace);
    PaintFloat(painter, origin);
}

// Arrow keys scroll by a line, or by a viewport with Shift. Plus and minus zoom only from the
// numeric keypad.
void CImageView::keyPressEvent(QKeyEvent* event)
{
    const bool hasPage = m_document && m_document->GetCurrentPage();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const auto step = shift ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderSingleStepAdd;
    const auto back = shift ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderSingleStepSub;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        if (hasPage)
            horizontalScrollBar()->triggerAction(back);
        break;
    case Qt::Key_Right:
        if (hasPage)
            horizontalScrollBar()->triggerAction(step);
        break;
    case Qt::Key_Up:
        if (hasPage)
            verticalScrollBar()->triggerAction(back);
        break;
    case Qt::Key_Down:
        if (hasPage)
            verticalScrollBar()->triggerAction(step);
        break;
    case Qt::Key_Plus:
        // SetZoomIndex would clamp anyway; the check saves a full rebuild at the last step.
        if (keypad && m_zoomIndex < kImageZoomSteps - 1)
            SetZoomIndex(m_zoomIndex + 1);
        break;
    case Qt::Key_Minus:
        if (keypad && m_zoomIndex > 0)
            SetZoomIndex(m_zoomIndex - 1);
        break;
    case Qt::Key_Escape:
        // The application's accelerator for Esc.
        OnCancel();
        if (m_host)
            m_host->UpdateCommands();
        break;
    default:
        break;
    }
    // The scroll area's own arrow handling would scroll a second time.
    QWidget::keyPressEvent(event);
}

// The scroll ranges depend on the viewport's size. The scaled image does not, so it is kept.
void CImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// Gaining the keyboard focus counts as activation, which is how the panes follow the user from
// view to view.
void CImageView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    OnActivateView(true);
}

// Draws one page, counted from 0, at full resolution into the rectangle that PrintedPageRect fits
// for it. False means that nothing was drawn: no such page, no room, or a record that gives no
// image.
bool CImageView::OnPrint(QPainter& painter, const QRect& drawRect, int pageIndex) const
{
    const ImageRecord* page = m_document ? m_document->GetPage(pageIndex) : nullptr;
    if (!page)
        return false;
    const QRect target = PrintedPageRect(GetImageWidth(page), GetImageHeight(page), drawRect);
    const QImage image = RecordToQImage(page);
    if (target.isEmpty() || image.isNull())
        return false;
    painter.drawImage(target, image);
    return true;
}

bool CImageView::PrintPages(QPrinter& printer, int first, int last) const
{
    if (!m_document || m_document->GetPageCount() < 1)
        return false;
    // A page that cannot be drawn is left blank.
    return PrintPageRange(printer, m_document->GetPageCount(), first, last,
                          [this](QPainter& painter, const QRect& drawRect, int index) { OnPrint(painter, drawRect, index); });
}

void CImageView::OnFilePrint()
{
    if (!m_document || m_document->GetPageCount() < 1)
        return;
    int first = 1, last = 1;
    const PrintRequest request{m_document->GetPageCount(), m_document->GetCurrentIndex() + 1, true};
    // No printer means that the choice was cancelled, and nothing is printed. Otherwise first and
    // last hold the chosen range.
    if (std::unique_ptr<QPrinter> printer = ChoosePrinter(const_cast<CImageView*>(this), request, first, last))
        PrintPages(*printer, first, last);
}

// Describes the pages to WritePdfPages through two callbacks, one for a page's size and one for
// its content. They capture local variables by reference, so they must not be kept beyond this
// call.
bool CImageView::SaveAsPdf(const std::string& path) const
{
    const auto dpiOf = [](const ImageRecord* page) {
        // A missing vertical resolution takes the horizontal one: 200 and 0 become 200 by 200, and
        // 0 and 0 become 300 by 300.
        const int x = GetImageXDpi(page) > 0 ? GetImageXDpi(page) : kDefaultPdfDpi;
        return std::pair{x, GetImageYDpi(page) > 0 ? GetImageYDpi(page) : x};
    };
    PdfPages pages;
    // A count of 0 without a document leaves no page for the callbacks, which use m_document
    // unchecked.
    pages.count = m_document ? m_document->GetPageCount() : 0;
    // Drawn in points: each page's image spans its page exactly.
    pages.resolution = 72;
    pages.sizeInches = [&](int i) {
        const ImageRecord* page = m_document->GetPage(i);
        const auto [x, y] = dpiOf(page);
        // 2480 by 3508 pixels at 300 dots per inch make 8.27 by 11.69 inches.
        return QSizeF(double(GetImageWidth(page)) / x, double(GetImageHeight(page)) / y);
    };
    pages.draw = [&](QPainter& painter, int i) {
        const ImageRecord* page = m_document->GetPage(i);
        const QImage image = RecordToQImage(page);
        if (image.isNull())
            return false;
        const auto [x, y] = dpiOf(page);
        // Pages go in whole: bilevel as 1-bit images, grey as 8-bit, no lossy compression.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        // Inches times 72 gives points: 2480 / 300 * 72 is 595.2. Both callbacks take the
        // resolution from dpiOf, so the image and the page size agree.
        painter.drawImage(QRectF(0, 0, double(image.width()) / x * 72, double(image.height()) / y * 72),
                          PdfPageImage(image));
        return true;
    };
    return WritePdfPages(path, pages);
}

// The view is created without a parent and becomes the frame's child through setWidget, so it is
// destroyed with the frame.
CImageFrame::CImageFrame(CImageDoc* document, IImageViewHost* host, QWidget* parent)
    : QMdiSubWindow(parent), m_view(new CImageView(document, host))
{
    setWidget(m_view);
    // Closing only hides the frame; whoever owns it has to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (document)
        setWindowTitle(QString::fromStdString(document->GetTitle()));
}

// Without a handler the window closes as usual. With one the event is refused, the window stays
// open, and the handler decides what happens.
void CImageFrame::closeEvent(QCloseEvent* event)
{
    if (!m_onClose) {
        QMdiSubWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // The handler may delete this frame: it runs later, from the MDI area.
    QObject* context = mdiArea() ? static_cast<QObject*>(mdiArea()) : QCoreApplication::instance();
    // A zero timer fires from the event loop, after this method has returned. It holds its own
    // copy of the handler and is tied to the MDI area, so it works even if the frame is gone by
    // then.
    QTimer::singleShot(0, context, m_onClose);
}
