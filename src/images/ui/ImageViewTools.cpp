// The editing tools of the image view: the selection with its handles and
// floating image, the line, brush, deskew and zoom tools, the clipboard
// commands and the line width menu.

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cstring>
#include <map>

#include "images/Gear.h"
#include "images/ImageConvert.h"
#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "images/ui/ImageView.h"

// Turns mouse input and editing commands into changes of the document's current page. The press,
// move and release handlers convert window points to content pixels and feed m_tracker, which
// holds the rectangle or line at the current zoom; results go back to image pixels only when they
// are written. A selection that is moved becomes the document's floating image, with m_floatBitmap
// as its zoomed picture, until CommitFloat writes it into the page or it is dropped. SyncSelection
// brings the tracker, the stroke and the floating picture back into line with the document's tool,
// page and zoom.
extern "C" const unsigned char melvora_cursor_20603[];
extern "C" const std::size_t melvora_cursor_20603_size;
extern "C" const unsigned char melvora_cursor_292[];
extern "C" const std::size_t melvora_cursor_292_size;

namespace {

constexpr int kWidthItemWidth = 64;
constexpr int kWidthItemHeight = 20;

bool IsBilevel(const ImageRecord* record)
{
    return GetImageKind(record) == IMAGE_BILEVEL;
}

// The colour is packed with red in the lowest byte, then green, then blue: 0xFF8000 gives red 0,
// green 128 and blue 255.
QColor ColourOf(uint32_t colourRef)
{
    return QColor(int(colourRef & 0xFF), int((colourRef >> 8) & 0xFF), int((colourRef >> 16) & 0xFF));
}

// Cursors are made on first use and kept in a static map by id. An id other than kZoomCursor gets
// the pen picture. When the picture does not load, the cross cursor is returned without being
// stored, so the next call tries again.
QCursor ToolCursor(int id)
{
    static std::map<int, QCursor> made;
    if (const auto found = made.find(id); found != made.end())
        return found->second;
    const unsigned char* data = id == kZoomCursor ? melvora_cursor_20603 : melvora_cursor_292;
    const std::size_t size = id == kZoomCursor ? melvora_cursor_20603_size : melvora_cursor_292_size;
    QPixmap picture;
    picture.loadFromData(data, unsigned(size), "XPM");
    if (picture.isNull())
        return QCursor(Qt::CrossCursor);
    // The zoom's hot spot is the lens's centre, the pen's the cross's.
    const QPoint hot = id == kZoomCursor ? QPoint(12, 12) : QPoint(15, 15);
    return made.emplace(id, QCursor(picture, hot.x(), hot.y())).first->second;
}

// The tracker's hit code is the index into the table: 0 is the arrow, 1 the move cursor, 2 to 5
// the sides and 6 to 9 the corners. The order of the table must follow the codes HitTest returns;
// a code outside 0 to 9 gives the arrow.
Qt::CursorShape HitCursor(int hit)
{
    static constexpr Qt::CursorShape kShapes[] = {
        Qt::ArrowCursor,   Qt::SizeAllCursor, Qt::SizeHorCursor, Qt::SizeHorCursor, Qt::SizeVerCursor,
        Qt::SizeVerCursor, Qt::SizeFDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor};
    return hit >= 0 && hit < 10 ? kShapes[hit] : Qt::ArrowCursor;
}

// The menu items of the width menu are drawn by the view.
class WidthMenuStyle final : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_MenuItem)
            return QSize(kWidthItemWidth, kWidthItemHeight);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                // The style option carries no item data, so the item's number is found again from
                // its text, which MakeWidthMenu sets to the plain width. The text must therefore
                // stay a bare number; one that is not in the table ends up past the last width and
                // is clamped in DrawWidthItem.
                const int index = int(std::find(std::begin(kBrushWidths), std::end(kBrushWidths), item->text.toInt()) -
                                      std::begin(kBrushWidths)) + 1;
                DrawWidthItem(*painter, item->rect, index, item->state & State_Selected,
                              item->state & State_HasFocus, item->palette);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

bool ClipboardHoldsImage()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasImage();
}

// Draws a sample bar with the width's number to its right. In an item 64 wide the bar runs from 7
// to 43 and the label takes 36 to 64, its text centred.
void DrawWidthItem(QPainter& painter, const QRect& rect, int itemData, bool selected, bool focused,
                   const QPalette& palette)
{
    // Item data counts from 1 while the table counts from 0; the clamp keeps a stray number inside
    // the table.
    const int d = kBrushWidths[std::clamp(itemData, 1, 11) - 1];
    painter.save();
    painter.fillRect(rect, selected ? palette.highlight() : palette.window());
    if (focused) {
        painter.setPen(QPen(palette.text().color(), 1, Qt::DotLine));
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    // The sample bar is at most 10 pixels thick so that it fits the item's height of 20; for
    // greater widths only the number tells them apart.
    const int bar = std::min(d, 10);
    const int middle = rect.top() + rect.height() / 2;
    const int left = rect.left() + 7, right = rect.left() + rect.width() - 21;
    painter.fillRect(QRect(left, middle - bar / 2, right - left, bar), Qt::black);
    painter.setPen(selected ? palette.highlightedText().color() : palette.text().color());
    const QRect label(right + 7 - 14, middle - 7, 28, 14);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, QString::number(d));
    painter.restore();
}

// Window points are relative to the viewport; adding the scroll position gives content pixels, the
// coordinates in which the tracker and m_strokeInView are kept.
QPoint CImageView::ViewPoint(const QPointF& windowPoint) const
{
    return windowPoint.toPoint() + ScrollPosition();
}

// The product is formed in 64 bits so that large coordinates cannot overflow. At 33 % the view
// point 50 becomes image pixel 151 (5000 / 33). Points left of or above the image stay negative or
// truncate to 0.
QPoint CImageView::ViewToImage(QPoint point) const
{
    return {int(int64_t(point.x()) * 100 / ZoomPercent()), int(int64_t(point.y()) * 100 / ZoomPercent())};
}

// The right and bottom edges are exclusive. The result can be empty or have a negative size when
// the rectangle is thinner than twice the inset, so callers that need an area test isEmpty. It is
// null without a page.
QRect CImageView::SelectionToImage(const QRect& rect, int inset) const
{
    const ImageRecord* page = m_document ? m_document->GetCurrentPage() : nullptr;
    if (!page)
        return {};
    const QSize inView = ScrollSize();
    const int l = rect.x(), t = rect.y(), r = rect.x() + rect.width(), b = rect.y() + rect.height();
    const QPoint from = ViewToImage({l + inset, t + inset});
    const QPoint to = ViewToImage({r - inset, b - inset});
    // Edges at or beyond the image's edges are the page's edges, whatever the zoom truncated.
    const int x0 = l <= 0 ? 0 : from.x(), y0 = t <= 0 ? 0 : from.y();
    // Without this the last pixels could be lost: a page 1001 wide shown at 33 % as 330 pixels
    // would convert back to only 1000. The test uses the edge before the inset, so a frame lying
    // on or outside the image still reaches the page's edge.
    const int x1 = r >= inView.width() ? GetImageWidth(page) : to.x();
    const int y1 = b >= inView.height() ? GetImageHeight(page) : to.y();
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// True only with a document, the Selection tool and a rectangle of some area. Crop, Copy, Cut and
// Delete test this first and then use m_document without a further check.
bool CImageView::HasSelection() const
{
    return m_document && m_document->GetTool() == CImageDoc::kToolSelection && !m_tracker.Ordered().isEmpty();
}

// The pen width at the zoom, rounded up and at least 1, so a thin pen stays visible when zoomed
// out: width 5 at 25 % gives (125 + 99) / 100 = 2.
int CImageView::FeedbackWidth() const
{
    const int width = m_document ? m_document->GetBrushWidth() : 1;
    return std::max(1, (width * ZoomPercent() + 99) / 100);
}

// Puts a new record into the page's slot and deletes the old one, so a page pointer fetched before
// the call is dead afterwards. On failure the old page stays in place.
bool CImageView::PageFromImage(const QImage& picture)
{
    ImageRecord** slot = m_document ? m_document->GetCurrentPageSlot() : nullptr;
    if (!slot || !*slot || !(*slot)->header)
        return false;
    ImageRecord* made = PageRecordFromImage(picture, IsBilevel(*slot));
    if (!made)
        return false;
    // The resolution must be copied before the old record is deleted, as it is read from that
    // record's header.
    SetImageXPelsPerMeter(made, (*slot)->header->biXPelsPerMeter);
    SetImageYPelsPerMeter(made, (*slot)->header->biYPelsPerMeter);
    DeleteImage(*slot);
    *slot = made;
    return true;
}

// The rectangle is clipped to the page first. One that is empty after clipping changes no pixels
// but still updates the views and returns 1; 0 means there was no page or the change failed.
int CImageView::EraseRect(int x0, int y0, int x1, int y1)
{
    ImageRecord* page = m_document ? m_document->GetCurrentPage() : nullptr;
    if (!page || !page->header)
        return 0;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, GetImageWidth(page));
    y1 = std::min(y1, GetImageHeight(page));
    if (x1 > x0 && y1 > y0) {
        if (IsBilevel(page)) {
            // A 0 bit is white on bilevel pages; WritePagePart sets bits for dark pixels.
            SetBilevelRect(page, x0, y0, x1 - x0, y1 - y0, 0);
        } else if (GetImageKind(page) == IMAGE_GREY) {
            for (int y = y0; y < y1; ++y)
                std::memset(GetImageRow(page, y) + x0, 255, size_t(x1 - x0));
        } else {
            QImage picture = RecordToQImage(page).convertToFormat(QImage::Format_RGB32);
            picture.fill(Qt::white);
            if (!PageFromImage(picture))
                return 0;
        }
    }
    m_document->UpdateAllViews(nullptr);
    return 1;
}

// Rebuilds m_floatBitmap from a record at the current zoom; a null record clears it. Returns
// whether there is a picture to show.
bool CImageView::MakeFloatBitmapFrom(const ImageRecord* image)
{
    m_floatThresholded = false;
    if (!image) {
        m_floatBitmap = QImage();
        return false;
    }
    // A grey floating image over a bilevel page shows as it will be dropped.
    if (m_document && m_document->IsCurrentPageBilevel() && !IsBilevel(image)) {
        ImagePtr bilevel(NewImage());
        if (bilevel && ThresholdToBilevel(bilevel.get(), image, ComputeAutoThreshold(image)) == IMAGE_OK) {
            // The flag tells CommitToolAs to threshold the full-size image in the same way, so
            // that what is dropped matches what was shown. If thresholding fails, the image is
            // shown unthresholded below and the flag stays false.
            m_floatBitmap = ZoomedImage(RecordToQImage(bilevel.get()));
            m_floatThresholded = !m_floatBitmap.isNull();
            return m_floatThresholded;
        }
    }
    m_floatBitmap = ZoomedImage(RecordToQImage(image));
    return !m_floatBitmap.isNull();
}

// The source is the given image, else the document's floating image, else the inside of the
// selection lifted now. Returns 0 without a page, when the selection has no inside, or when
// lifting or making the picture fails; in those cases nothing is whitened.
int CImageView::MakeFloatBitmap(bool erase, const ImageRecord* image)
{
    if (!m_document || !m_document->GetCurrentPage())
        return 0;
    // The frame is no part of the selection.
    const QRect inner = SelectionToImage(m_tracker.Ordered(), 1);
    const ImageRecord* source = image ? image : m_document->GetFloat();
    if (!source) {
        if (inner.isEmpty() ||
            !m_document->LiftSelection(inner.x(), inner.y(), inner.x() + inner.width(), inner.y() + inner.height()))
            return 0;
        source = m_document->GetFloat();
    }
    if (!MakeFloatBitmapFrom(source))
        return 0;
    // Whitening comes after lifting, since the pixels have to be taken before they are erased.
    // With erase false the page is left as it is, which makes the later move a copy.
    if (erase)
        return EraseRect(inner.x(), inner.y(), inner.x() + inner.width(), inner.y() + inner.height());
    return 1;
}

int CImageView::CommitTool()
{
    return m_document ? CommitToolAs(m_document->GetTool()) : 0;
}

// The tool is a parameter because CommitFloat writes a floating image even after the document has
// switched to another tool. Only the touched part of the page is copied, drawn on and written
// back. Returns 0 when there is nothing to write or a step fails.
int CImageView::CommitToolAs(int tool)
{
    ImageRecord* page = m_document ? m_document->GetCurrentPage() : nullptr;
    if (!page || !page->header)
        return 0;
    const int width = m_document->GetBrushWidth();
    const QColor colour = ColourOf(m_document->GetPenColour());
    // What is drawn, in image pixels, and the part of the page it touches.
    QImage source;
    QPoint at;
    ToolTracker line;
    std::vector<QPoint> stroke;
    QRect touched;
    if (tool == CImageDoc::kToolSelection) {
        const ImageRecord* floating = m_document->GetFloat();
        if (m_floatBitmap.isNull() || !floating)
            return 0;
        ImagePtr bilevel;
        // The threshold is computed from the full-size floating image, as for the display, not
        // from the zoomed picture.
        if (m_floatThresholded) {
            bilevel.reset(NewImage());
            if (!bilevel || ThresholdToBilevel(bilevel.get(), floating, ComputeAutoThreshold(floating)) != IMAGE_OK)
                return 0;
            floating = bilevel.get();
        }
        source = RecordToQImage(floating).convertToFormat(QImage::Format_RGB32);
        if (source.isNull())
            return 0;
        // The frame is outside the floating image; a part off the page is clipped.
        at = ViewToImage(m_tracker.Ordered().topLeft() + QPoint(1, 1));
        touched = QRect(at, source.size());
    } else if (tool == CImageDoc::kToolLine) {
        // The ends are converted one by one and copied into a second tracker, so the line is drawn
        // in image pixels while m_tracker keeps its view coordinates.
        const QPoint from = ViewToImage({m_tracker.left, m_tracker.top});
        const QPoint to = ViewToImage({m_tracker.right, m_tracker.bottom});
        line.left = from.x(), line.top = from.y(), line.right = to.x(), line.bottom = to.y();
        touched = QRect(from, to).normalized();
    } else if (tool == CImageDoc::kToolBrush) {
        // Taking the points by swap leaves m_stroke empty, so the same stroke cannot be written
        // twice.
        stroke.swap(m_stroke);
        if (stroke.empty())
            return 0;
        touched = QRect(stroke.front(), stroke.front());
        for (const QPoint& point : stroke)
            touched |= QRect(point, point);
    } else {
        return 0;
    }
    // The pen reaches beyond the points themselves, so the area grows by the width plus 1 on each
    // side: points from x 10 to 20 with width 3 touch 6 to 24.
    if (tool != CImageDoc::kToolSelection)
        touched.adjust(-width - 1, -width - 1, width + 1, width + 1);
    // WritePagePart does not check columns against the page width, so the part has to lie inside
    // the page. When nothing remains, the pixels are left alone, yet the document is still marked
    // modified and the result is 1.
    touched &= QRect(0, 0, GetImageWidth(page), GetImageHeight(page));
    if (!touched.isEmpty()) {
        QImage part = RecordToQImage(page).copy(touched).convertToFormat(QImage::Format_RGB32);
        if (part.isNull())
            return 0;
        {
            // The painter lives in its own block so that it has finished before the part's pixels
            // are read.
            QPainter painter(&part);
            painter.setRenderHint(QPainter::Antialiasing, false);
            // After this shift the drawing below uses page coordinates, although the part's own
            // origin is at touched.topLeft().
            painter.translate(-touched.topLeft());
            if (tool == CImageDoc::kToolSelection) {
                // Darken keeps the darker value of each channel, so white in the floating image
                // lets the page show through and black covers it. Source replaces the page's
                // pixels, white ones included.
                painter.setCompositionMode(m_document->GetSelectionMode() == CImageDoc::kSrcAnd
                                               ? QPainter::CompositionMode_Darken
                                               : QPainter::CompositionMode_Source);
                painter.drawImage(at, source);
            } else if (tool == CImageDoc::kToolLine) {
                line.DrawLine(painter, {}, width, colour, QPainter::CompositionMode_Source);
            } else {
                painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // A click without a move leaves a single point, for which a polyline would draw no
                // segment; it is drawn as a dot.
                if (stroke.size() == 1)
                    painter.drawPoint(stroke.front());
                else
                    painter.drawPolyline(stroke.data(), int(stroke.size()));
            }
        }
        // This may replace the page record through PageFromImage, so `page` must not be used after
        // it.
        if (!WritePagePart(touched.topLeft(), part))
            return 0;
    }
    viewport()->update();
    m_document->SetModifiedFlag(true);
    m_document->UpdateAllViews(nullptr);
    return 1;
}

// The part must be a 32-bit picture, as its rows are read as QRgb, and must lie within the page.
// Bilevel and grey pages are changed in place.
bool CImageView::WritePagePart(QPoint at, const QImage& part)
{
    ImageRecord* page = m_document ? m_document->GetCurrentPage() : nullptr;
    if (!page)
        return false;
    const int kind = GetImageKind(page);
    if (kind != IMAGE_BILEVEL && kind != IMAGE_GREY) {
        // Pages of other kinds go through a picture of the whole page.
        QImage whole = RecordToQImage(page).convertToFormat(QImage::Format_RGB32);
        // The temporary painter ends with this statement, so the picture is complete before it
        // becomes the page.
        QPainter(&whole).drawImage(at, part);
        return PageFromImage(whole);
    }
    for (int y = 0; y < part.height(); ++y) {
        uint8_t* row = GetImageRow(page, at.y() + y);
        if (!row)
            return false;
        const auto* from = reinterpret_cast<const QRgb*>(part.constScanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            // Grey is the plain mean of the three channels. On a bilevel page a mean below 128
            // counts as black.
            const int grey = (qRed(from[x]) + qGreen(from[x]) + qBlue(from[x])) / 3;
            const int column = at.x() + x;
            // Bilevel pixels are packed eight to a byte with the leftmost in the highest bit, and
            // a set bit is black: column 10 is byte 1, mask 0x80 >> 2 = 0x20. The other bits of
            // the byte are kept.
            if (kind == IMAGE_GREY)
                row[column] = uint8_t(grey);
            else if (grey < 128)
                row[column >> 3] |= uint8_t(0x80 >> (column & 7));
            else
                row[column >> 3] &= uint8_t(~(0x80 >> (column & 7)));
        }
    }
    return true;
}

// Writes the floating image into the page where it is shown and then drops it; does nothing
// without one. The tracker's rectangle is left for the caller to empty or restart.
void CImageView::CommitFloat()
{
    if (!m_document || !m_document->GetFloat())
        return;
    CImageDocWait wait(m_document->Host());
    // CommitToolAs updates the views while the floating image still exists. With this flag set,
    // SyncSelection stops early and neither rebuilds the picture nor commits a second time.
    m_committing = true;
    CommitToolAs(CImageDoc::kToolSelection);
    m_floatBitmap = QImage();
    m_floatThresholded = false;
    m_document->DropFloat();
    m_committing = false;
}

// Discards the floating image without writing it into the page, unlike CommitFloat.
void CImageView::ClearSelection()
{
    m_floatBitmap = QImage();
    m_floatThresholded = false;
    if (m_document)
        m_document->DropFloat();
    m_tracker.Empty();
    viewport()->update();
}

// Brings the tracker and floating picture into line with the document after its zoom, tool, page
// or floating image changed. The order matters: the rectangle is rescaled first, because a commit
// further down converts it at the new zoom.
void CImageView::SyncSelection()
{
    if (!m_document)
        return;
    const int percent = ZoomPercent();
    // A selection kept over a zoom change keeps its place on the page.
    if (m_trackerPercent && m_trackerPercent != percent && m_tracker.mode == ToolTracker::kNone) {
        // The inside of the frame keeps its place; the frame stays one pixel wide.
        const auto scale = [&](int v, int inset) { return int(int64_t(v + inset) * percent / m_trackerPercent) - inset; };
        // With the left frame edge at 49 and a change from 25 % to 50 %, the inside begins at 50,
        // moves to 100, and the frame is put at 99. The right and bottom edges use the opposite
        // inset.
        m_tracker.left = scale(m_tracker.left, 1), m_tracker.top = scale(m_tracker.top, 1);
        m_tracker.right = scale(m_tracker.right, -1), m_tracker.bottom = scale(m_tracker.bottom, -1);
    }
    // Recorded before the early return below, so the rectangle is not scaled twice for the same
    // zoom change.
    m_trackerPercent = percent;
    if (m_committing)
        return;
    if (m_document->GetTool() != CImageDoc::kToolSelection && m_tracker.mode == ToolTracker::kNone) {
        // Another tool places a floating image where it is shown, as a click
        // outside does: dropped, its pixels would be lost at the next edit.
        if (m_document->GetFloat() && !m_floatBitmap.isNull() && !m_tracker.IsEmpty())
            CommitFloat();
        m_tracker.Empty();
    }
    // Stroke points are thrown away only when no drag is running, so an update in the middle of a
    // stroke does not lose them.
    if (m_tracker.mode == ToolTracker::kNone) {
        m_strokeInView.clear();
        m_stroke.clear();
    }
    // Fetched only now, because the commit above may have dropped the floating image.
    const ImageRecord* floating = m_document->GetFloat();
    // Another page: the selection stays only as a floating image.
    if (m_shownIndex != m_document->GetCurrentIndex() && !floating && m_shownIndex != -1)
        m_tracker.Empty();
    m_shownIndex = m_document->GetCurrentIndex();
    // A floating image without a rectangle has no place on the page and is dropped. The exception
    // is a paste in progress, where OnPaste sets the rectangle only after the image has arrived.
    if (floating && m_tracker.IsEmpty() && !m_placingFloat) {
        m_floatBitmap = QImage();
        m_floatThresholded = false;
        m_document->DropFloat();
        return;
    }
    if (!floating) {
        m_floatBitmap = QImage();
        m_floatThresholded = false;
        return;
    }
    // Remade on each call, since the zoom, or whether the page is bilevel, may have changed.
    MakeFloatBitmapFrom(floating);
}

void CImageView::UpdateCursor(QPoint p)
{
    const int tool = m_document ? m_document->GetTool() : CImageDoc::kToolNone;
    switch (tool) {
    case CImageDoc::kToolSelection: {
        // A floating image can be moved but not resized, so over its handles the arrow is shown,
        // matching LeftDown, which ignores a press there.
        const int hit = m_tracker.HitTest(p.x(), p.y());
        if (hit != ToolTracker::kInside && m_document->GetFloat())
            viewport()->setCursor(Qt::ArrowCursor);
        else
            viewport()->setCursor(HitCursor(hit));
        break;
    }
    case CImageDoc::kToolZoom: viewport()->setCursor(ToolCursor(kZoomCursor)); break;
    case CImageDoc::kToolLine:
    case CImageDoc::kToolBrush:
    case CImageDoc::kToolDeskew: viewport()->setCursor(ToolCursor(kPenCursor)); break;
    default: viewport()->setCursor(Qt::ArrowCursor); break;
    }
}

void CImageView::PaintFeedback(QPainter& painter, QPoint origin)
{
    if (!m_document)
        return;
    switch (m_document->GetTool()) {
    case CImageDoc::kToolSelection:
        // PaintFloat draws its own frame around a floating image, so the tracker's frame is drawn
        // only without one.
        if (m_floatBitmap.isNull())
            m_tracker.DrawFrame(painter, origin);
        break;
    case CImageDoc::kToolLine:
        // Black with this raster operation inverts what lies beneath, so the line shows on both
        // dark and light areas. The pen colour is used only when CommitToolAs writes the line.
        if (m_tracker.mode != ToolTracker::kNone)
            m_tracker.DrawLine(painter, origin, FeedbackWidth(), Qt::black, QPainter::RasterOp_NotSourceXorDestination);
        break;
    case CImageDoc::kToolDeskew:
        // With the same operation red stays red over white and turns cyan over black.
        if (m_tracker.mode != ToolTracker::kNone)
            m_tracker.DrawLine(painter, origin, 1, Qt::red, QPainter::RasterOp_NotSourceXorDestination);
        break;
    case CImageDoc::kToolBrush:
        if (!m_strokeInView.empty()) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(ColourOf(m_document->GetPenColour()), FeedbackWidth(), Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
            // The stroke is held in content pixels; the origin moves it to its place in the
            // window.
            painter.translate(origin);
            if (m_strokeInView.size() == 1)
                painter.drawPoint(m_strokeInView.front());
            else
                painter.drawPolyline(m_strokeInView.data(), int(m_strokeInView.size()));
            painter.restore();
        }
        break;
    default: break;
    }
}

// Draws the floating picture inside a one-pixel frame. The edges are cut to one pixel past the
// image, which leaves room for the frame itself; the bottom is cut only in transparent mode.
void CImageView::PaintFloat(QPainter& painter, QPoint origin)
{
    if (m_floatBitmap.isNull() || !m_document)
        return;
    const QSize inView = ScrollSize();
    const QRect ordered = m_tracker.Ordered();
    const int a = ordered.left(), t = ordered.top();
    const int r = std::min(ordered.x() + ordered.width(), inView.width() + 1);
    int b = ordered.y() + ordered.height();
    const bool transparent = m_document->GetSelectionMode() == CImageDoc::kSrcAnd;
    if (transparent)
        b = std::min(b, inView.height() + 1);
    if (r - a < 1 || b - t < 1)
        return;
    const QRect frame = QRect(a, t, r - a, b - t).translated(origin);
    painter.save();
    // The clip keeps the picture off the frame and inside the rectangle, even when rounding at the
    // zoom made the picture slightly larger.
    painter.setClipRect(frame.adjusted(1, 1, -1, -1));
    // Transparent: black where the floating image or the page beneath is black.
    painter.setCompositionMode(transparent ? QPainter::CompositionMode_Darken : QPainter::CompositionMode_Source);
    painter.drawImage(frame.topLeft() + QPoint(1, 1), m_floatBitmap);
    painter.restore();
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A rectangle drawn with a one-pixel pen covers one pixel more than its size, hence the
    // adjustment.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.restore();
}

void CImageView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = ViewPoint(event->position());
    if (event->button() == Qt::LeftButton)
        LeftDown(p);
    else if (event->button() == Qt::RightButton)
        RightDown(p);
    // Comes after the press is handled, as that can change what lies under the pointer.
    UpdateCursor(p);
    viewport()->update();
    // The idle update: Crop, Cut, Copy and Undo follow the selection.
    if (m_host)
        m_host->UpdateCommands();
}

void CImageView::LeftDown(QPoint p)
{
    if (!m_document || !m_document->GetCurrentPage())
        return;
    switch (m_document->GetTool()) {
    case CImageDoc::kToolSelection: {
        const int hit = m_tracker.HitTest(p.x(), p.y());
        // A press outside ends the old selection: a floating image is written into the page where
        // it lies, then a new rectangle starts.
        if (hit == ToolTracker::kNone) {
            CommitFloat();
            m_document->UpdateAllViews(nullptr);
            m_tracker.BeginTrack(p.x(), p.y(), ToolTracker::kNone);
        } else if (hit == ToolTracker::kInside) {
            // The first left drag inside lifts the pixels and whitens their place, so the
            // selection moves. Later drags find the floating image and move that.
            if (!m_document->GetFloat()) {
                CImageDocWait wait(m_document->Host());
                // The size pane shows the distance moved from this corner.
                m_liftOrigin = m_tracker.Ordered().topLeft();
                MakeFloatBitmap(true);
            }
            m_tracker.BeginTrack(p.x(), p.y(), ToolTracker::kInside);
        } else if (!m_document->GetFloat()) {
            m_tracker.BeginTrack(p.x(), p.y(), hit);
        }
        break;
    }
    case CImageDoc::kToolBrush:
        // The stroke is kept twice: in image pixels for the commit and in content pixels for
        // painting.
        m_stroke.assign(1, ViewToImage(p));
        m_strokeInView.assign(1, p);
        [[fallthrough]];
    case CImageDoc::kToolLine:
    case CImageDoc::kToolDeskew:
        m_tracker.Empty();
        m_tracker.BeginTrack(p.x(), p.y(), m_tracker.HitTest(p.x(), p.y()));
        break;
    case CImageDoc::kToolZoom:
        if (m_zoomIndex < kImageZoomSteps - 1) {
            m_centreRequest = true;
            // The centre is kept in image pixels, because a content position changes its meaning
            // with the zoom. It must be set before SetZoomIndex.
            m_centre = ViewToImage(p);
            SetZoomIndex(m_zoomIndex + 1);
        }
        break;
    default: break;
    }
}

void CImageView::RightDown(QPoint p)
{
    // A right press during a running drag is ignored, so it cannot restart the tracker under the
    // left button.
    if (!m_document || !m_document->GetCurrentPage() || m_tracker.captured)
        return;
    if (m_document->GetTool() == CImageDoc::kToolSelection) {
        // Only inside the selection or a floating image: a copy is moved.
        if (m_tracker.HitTest(p.x(), p.y()) != ToolTracker::kInside)
            return;
        if (!m_document->GetFloat()) {
            CImageDocWait wait(m_document->Host());
            m_liftOrigin = m_tracker.Ordered().topLeft();
            // Without erasing, the page keeps its pixels and the drag moves a copy. If the lift
            // fails, no drag starts.
            if (!MakeFloatBitmap(false))
                return;
        }
        m_tracker.BeginTrack(p.x(), p.y(), ToolTracker::kInside);
    } else if (m_document->GetTool() == CImageDoc::kToolZoom && m_zoomIndex >= 2) {
        // The right click stops at 10 %.
        m_centreRequest = true;
        m_centre = ViewToImage(p);
        SetZoomIndex(m_zoomIndex - 1);
    }
}

void CImageView::mouseMoveEvent(QMouseEvent* event)
{
    QPoint p = ViewPoint(event->position());
    const bool left = event->buttons() & Qt::LeftButton;
    const bool right = event->buttons() & Qt::RightButton;
    if (!m_document || !m_document->GetCurrentPage() || (!left && !right)) {
        if (m_document && m_document->GetCurrentPage()) {
            const QPoint at = ViewToImage(p);
            ShowPositionPane(at.x(), at.y());
        }
        UpdateCursor(p);
        return;
    }
    AutoScrollAtEdge(event->position().toPoint());
    // Scrolling at the edge may have changed the scroll position, so the same window point has to
    // be converted again.
    p = ViewPoint(event->position());
    const int tool = m_document->GetTool();
    // Either button moves a floating image: the left one after a lift, the right one after a copy.
    if (tool == CImageDoc::kToolSelection && m_document->GetFloat()) {
        m_tracker.TrackTo(p.x(), p.y());
        const QPoint at = ViewToImage(p);
        ShowPositionPane(at.x(), at.y());
        // Each corner is converted before subtracting, so the distance is the difference of two
        // truncated image positions, negative when moved left or up.
        const QPoint moved = ViewToImage(m_tracker.Ordered().topLeft()) - ViewToImage(m_liftOrigin);
        ShowSizePane(moved.x(), moved.y(), false);
    } else if (left && tool == CImageDoc::kToolSelection) {
        m_tracker.TrackTo(p.x(), p.y());
        const QRect ordered = m_tracker.Ordered();
        if (!ordered.isEmpty()) {
            const QPoint from = ViewToImage(ordered.topLeft());
            const QPoint to = ViewToImage({ordered.x() + ordered.width(), ordered.y() + ordered.height()});
            ShowPositionPane(from.x(), from.y());
            ShowSizePane(to.x() - from.x(), to.y() - from.y(), false);
        }
    } else if (left && tool == CImageDoc::kToolBrush && m_tracker.mode != ToolTracker::kNone) {
        m_tracker.TrackTo(p.x(), p.y());
        m_strokeInView.push_back(p);
        // The start follows the pointer, so the tracker holds only the latest position; the path
        // itself is in the two point lists.
        m_tracker.left = p.x();
        m_tracker.top = p.y();
        const QPoint at = ViewToImage(p);
        m_stroke.push_back(at);
        ShowPositionPane(at.x(), at.y());
    } else if (left && (tool == CImageDoc::kToolLine || tool == CImageDoc::kToolDeskew)) {
        m_tracker.TrackTo(p.x(), p.y());
        if (!m_tracker.IsEmpty()) {
            const QPoint from = ViewToImage({m_tracker.left, m_tracker.top});
            const QPoint to = ViewToImage({m_tracker.right, m_tracker.bottom});
            ShowPositionPane(from.x(), from.y());
            // For a line the two panes show its start and its end point, not its extent.
            ShowSizePane(to.x(), to.y(), false);
        }
    }
    viewport()->update();
}

void CImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // A press on a handle of a floating image starts no tracking, so its release must not
        // finish a tool.
        if (m_tracker.captured)
            LeftUp();
    } else if (event->button() == Qt::RightButton) {
        if (!m_tracker.captured || m_tracker.mode == ToolTracker::kInside)
            m_tracker.EndTrack(true);
    }
    UpdateCursor(ViewPoint(event->position()));
    viewport()->update();
    if (m_host)
        m_host->UpdateCommands();
}

void CImageView::LeftUp()
{
    if (!m_document)
        return;
    IImageDocHost* host = m_document->Host();
    switch (m_document->GetTool()) {
    case CImageDoc::kToolSelection: {
        m_tracker.EndTrack(true);
        // A floating image may overhang the page and is not cut here; CommitToolAs clips it when
        // it is written.
        if (m_document->GetFloat())
            break;
        const QSize inView = ScrollSize();
        // The frame may lie one pixel outside the image so that its inside can cover the whole of
        // it: for a view of 300 by 200 the limit runs from -1 to 301 and from -1 to 201.
        const QRect limit(-1, -1, inView.width() + 2, inView.height() + 2);
        const QRect kept = m_tracker.Ordered().intersected(limit);
        if (kept.isEmpty()) {
            m_tracker.Empty();
            break;
        }
        m_tracker.left = kept.x(), m_tracker.top = kept.y();
        m_tracker.right = kept.x() + kept.width(), m_tracker.bottom = kept.y() + kept.height();
        const QPoint at = ViewToImage(kept.topLeft());
        ShowPositionPane(at.x(), at.y());
        break;
    }
    case CImageDoc::kToolLine:
    case CImageDoc::kToolBrush: {
        CImageDocWait wait(host);
        // The line keeps its direction.
        m_tracker.EndTrack(m_document->GetTool() == CImageDoc::kToolBrush);
        // The undo state has to be saved before the page changes; if that fails, nothing is drawn.
        if (m_document->SaveUndo())
            CommitTool();
        // Emptied only after the commit, which reads the line's ends from the tracker.
        m_tracker.Empty();
        m_stroke.clear();
        m_strokeInView.clear();
        break;
    }
    case CImageDoc::kToolDeskew: {
        CImageDocWait wait(host);
        // The line is copied before EndTrack(true) and Empty change the tracker, so the ends reach
        // the document as they were drawn. They are passed in content pixels, without conversion.
        const ToolTracker line = m_tracker;
        m_tracker.EndTrack(true);
        m_tracker.Empty();
        m_document->DeskewByLine(line.left, line.top, line.right, line.bottom);
        break;
    }
    default: m_tracker.EndTrack(true); break;
    }
}

void CImageView::scrollContentsBy(int dx, int dy)
{
    // The floating image's frame is drawn over the page: it is painted anew.
    if (!m_floatBitmap.isNull())
        viewport()->update();
    else
        QAbstractScrollArea::scrollContentsBy(dx, dy);
}

void CImageView::OnCrop()
{
    if (!HasSelection())
        return;
    CImageDocWait wait(m_document->Host());
    // Taken before the tracker is emptied. Inset 0 uses the rectangle as drawn, frame included, as
    // Copy does.
    const QRect area = SelectionToImage(m_tracker.Ordered(), 0);
    m_tracker.Empty();
    m_floatBitmap = QImage();
    m_document->CropPage(area.x(), area.y(), area.x() + area.width(), area.y() + area.height(), true);
    viewport()->update();
}

void CImageView::OnCopy()
{
    if (!HasSelection())
        return;
    CImageDocWait wait(m_document->Host());
    m_tracker.EndTrack(true);
    const QRect area = SelectionToImage(m_tracker.Ordered(), 0);
    m_document->CopyToClipboard(area.x(), area.y(), area.x() + area.width(), area.y() + area.height());
}

// With a floating image only that image is removed, since a move has already whitened its place.
// Without one, the inside of the selection is whitened on the page.
void CImageView::OnCutOrDelete(bool cut)
{
    if (!HasSelection())
        return;
    CImageDocWait wait(m_document->Host());
    m_tracker.EndTrack(true);
    const QRect area = SelectionToImage(m_tracker.Ordered(), 0);
    if (m_document->GetFloat()) {
        if (cut)
            m_document->CopyToClipboard(area.x(), area.y(), area.x() + area.width(), area.y() + area.height());
        m_floatBitmap = QImage();
        m_floatThresholded = false;
        m_tracker.Empty();
        m_document->DropFloat();
    } else {
        // If no undo state can be saved, the command stops before the clipboard or the page is
        // touched.
        if (!m_document->SaveUndo())
            return;
        if (cut)
            m_document->CopyToClipboard(area.x(), area.y(), area.x() + area.width(), area.y() + area.height());
        // The area is read before the tracker is emptied, and the tracker is emptied before
        // EraseRect, which updates the views.
        const QRect inner = SelectionToImage(m_tracker.Ordered(), 1);
        m_tracker.Empty();
        EraseRect(inner.x(), inner.y(), inner.x() + inner.width(), inner.y() + inner.height());
    }
    m_tracker.Empty();
    m_document->SetModifiedFlag(true);
    viewport()->update();
}

void CImageView::OnSelectAll()
{
    if (!m_document || !m_document->GetCurrentPage())
        return;
    // A floating image is dropped where it is first, as a click outside it does.
    CommitFloat();
    m_document->SetTool(CImageDoc::kToolSelection);
    const QSize inView = ScrollSize();
    m_tracker.EndTrack(false);
    // Replays a drag over the whole image. Edges on the image's borders become the page's borders
    // in SelectionToImage, so even with the frame excluded the whole page is taken.
    m_tracker.BeginTrack(0, 0, ToolTracker::kNone);
    m_tracker.TrackTo(inView.width(), inView.height());
    m_tracker.EndTrack(true);
    // The rectangle was made at this zoom; recording it keeps SyncSelection from scaling it again.
    m_trackerPercent = ZoomPercent();
    viewport()->update();
}

void CImageView::OnPaste()
{
    if (!m_document || !m_document->GetCurrentPage())
        return;
    // A floating image is dropped first: its lifted pixels would be lost.
    CommitFloat();
    CImageDocWait wait(m_document->Host());
    m_tracker.EndTrack(false);
    m_tracker.Empty();
    // The tracker is empty until the image has arrived. Without this flag a view update during the
    // paste would make SyncSelection drop the new floating image.
    m_placingFloat = true;
    const bool pasted = m_document->SaveUndo() && m_document->PasteFromClipboard();
    m_placingFloat = false;
    const ImageRecord* floating = m_document->GetFloat();
    if (!pasted || !floating) {
        m_document->UpdateAllViews(nullptr);
        return;
    }
    const QPoint scroll = ScrollPosition();
    // The image is placed at the visible top left corner with the frame one pixel outside it.
    // Scrolled to (30, 40), an image of 200 by 100 at 50 % gets left 29, top 39, right 131 and
    // bottom 91.
    m_tracker.left = scroll.x() - 1;
    m_tracker.top = scroll.y() - 1;
    m_tracker.right = scroll.x() + ImageToView(GetImageWidth(floating), ZoomPercent()) + 1;
    m_tracker.bottom = scroll.y() + ImageToView(GetImageHeight(floating), ZoomPercent()) + 1;
    m_trackerPercent = ZoomPercent();
    m_liftOrigin = QPoint(m_tracker.left, m_tracker.top);
    MakeFloatBitmapFrom(floating);
    viewport()->update();
}

void CImageView::OnCancel()
{
    m_tracker.EndTrack(false);
    m_tracker.Empty();
    m_stroke.clear();
    m_strokeInView.clear();
    m_floatThresholded = false;
    // The page is as shown: only a floating image whose rectangle is gone is
    // dropped, and its document then updates the views.
    SyncSelection();
    viewport()->update();
}

// Item data runs from 1 to 11 and the text is the width itself; WidthMenuStyle and OnLineWidthMenu
// rely on both.
QMenu* CImageView::MakeWidthMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto* style = new WidthMenuStyle;
    // QWidget::setStyle does not take ownership, so the style is made a child of the menu and is
    // deleted with it.
    style->setParent(menu);
    menu->setStyle(style);
    for (int item = 1; item <= 11; ++item) {
        QAction* action = menu->addAction(QString::number(kBrushWidths[item - 1]));
        action->setData(item);
    }
    return menu;
}

void CImageView::OnLineWidthMenu()
{
    if (!m_document)
        return;
    if (m_host)
        m_host->UpdateCommands();
    QMenu* menu = MakeWidthMenu(this);
    const QRect button = m_host ? m_host->LineWidthButtonRect() : QRect();
    // The menu opens just below the tool bar button, or at the mouse pointer when there is none.
    const QPoint at = button.isEmpty() ? QCursor::pos() : button.bottomLeft() + QPoint(0, 1);
    if (m_host)
        m_host->SetLineWidthButtonDown(true);
    const QAction* chosen = menu->exec(at);
    // The chosen action belongs to the menu, so its data must be read before the menu is deleted.
    const int item = chosen ? chosen->data().toInt() : 0;
    delete menu;
    if (m_host)
        m_host->SetLineWidthButtonDown(false);
    // Items 1 to 11 map to commands 950 to 960. A menu closed without a choice gives 0 and goes to
    // ToolFallback.
    if (item >= 1 && item <= 11)
        m_document->OnCommand(kImageFirstWidthCommand + item - 1);
    else
        m_document->ToolFallback();
    m_document->UpdateAllViews(nullptr);
}
