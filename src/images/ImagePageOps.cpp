// The operations of the image document that change a page's pixels: invert,
// rotate, deskew, conversion to black and white, crop, lift, the clipboard.

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstring>
#include <numbers>

#include "images/Gear.h"
#include "images/ImageConvert.h"
#include "images/ImageDoc.h"
#include "images/ImageRecord.h"
#include "images/ImageRotate.h"

namespace {

// A null page or one without a header counts as not bilevel, so callers need no check of their own
// first.
bool IsBilevel(const ImageRecord* record)
{
    return record && record->header && record->header->biBitCount == 1;
}

// The angle brought into -180 < angle <= 180.
double NormalisedAngle(double angle)
{
    // fmod keeps the sign of its argument and leaves a value strictly between -360 and 360, so one
    // correction is enough: 350 becomes -10, -270 becomes 90 and -180 becomes 180.
    double turned = std::fmod(angle, 360.0);
    if (turned > 180)
        turned -= 360;
    else if (turned <= -180)
        turned += 360;
    return turned;
}

// Thresholds into a new record and leaves the page as it is. A null result means nothing was made;
// a half-made record is freed by its ImagePtr.
ImagePtr BilevelCopy(const ImageRecord* page, int level)
{
    ImagePtr bilevel(NewImage());
    if (!bilevel || ThresholdToBilevel(bilevel.get(), page, level) != IMAGE_OK)
        return nullptr;
    return bilevel;
}

// Grey is taken as the image library takes 24-bit colour: the mean of the three.
uint8_t MeanGrey(QRgb pixel)
{
    // The sum is at most 765, so the quotient fits a byte; the division drops the remainder. Pure
    // red gives 85.
    return uint8_t((qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3);
}

int DpiOf(int dotsPerMetre)
{
    // An inch is 0.0254 metre: 11811 dots per metre come to 299.9994 and round to 300, where
    // truncation would give 299. Zero and negative values give 0.
    return dotsPerMetre > 0 ? int(std::lround(dotsPerMetre * 0.0254)) : 0;
}

} // namespace

ImageRecord* PageRecordFromImage(const QImage& image, bool bilevel)
{
    // Size limits are tested before convertToFormat, so an oversized picture is turned away before
    // a 32-bit copy of it is allocated.
    if (image.isNull() || image.width() < 1 || image.height() < 1 || image.width() > kMaxImageSide ||
        image.height() > kMaxImageSide)
        return nullptr;
    // Rows are padded to four bytes: a width of 101 takes 16 bytes as bilevel and 104 as grey. The
    // sum is done in 64 bits.
    const int64_t stride = bilevel ? (int64_t(image.width()) + 31) / 32 * 4 : (int64_t(image.width()) + 3) / 4 * 4;
    if (stride * image.height() > kMaxImageBytes)
        return nullptr;
    // After this each pixel can be read as one QRgb, whatever format the picture came in.
    const QImage colours = image.convertToFormat(QImage::Format_RGB32);
    if (colours.isNull())
        return nullptr;
    ImagePtr record(NewImage());
    if (!record ||
        InitImage(record.get(), image.height(), image.width(), bilevel ? IMAGE_BILEVEL : IMAGE_GREY) != IMAGE_OK)
        return nullptr;
    for (int y = 0; y < image.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
        uint8_t* row = GetImageRow(record.get(), y);
        if (!row)
            return nullptr;
        if (bilevel) {
            std::memset(row, 0, size_t(GetImageStride(record.get())));
            // A set bit is the dark colour, so a mean of 127 sets it and 128 leaves it clear. The
            // leftmost pixel is the top bit: x = 10 lands in byte 1 under mask 0x20.
            for (int x = 0; x < image.width(); ++x)
                if (MeanGrey(from[x]) < 128)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else {
            for (int x = 0; x < image.width(); ++x)
                row[x] = MeanGrey(from[x]);
        }
    }
    // This overwrites the default resolution InitImage has put in the header, with 0 if the
    // picture states none.
    SetImageXDpi(record.get(), DpiOf(image.dotsPerMeterX()));
    SetImageYDpi(record.get(), DpiOf(image.dotsPerMeterY()));
    // The caller owns the record from here on.
    return record.release();
}

void CImageDoc::Modified()
{
    SetModifiedFlag(true);
    UpdateAllViews(nullptr);
}

// Treats x1 and y1 as exclusive. A rectangle wholly off the page comes out reversed, not empty: on
// a page 100 wide, 120..150 becomes 120..100. ExtractRect then refuses the width of -20.
void CImageDoc::LimitToPage(const ImageRecord* page, int& x0, int& y0, int& x1, int& y1) const
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, GetImageWidth(page));
    y1 = std::min(y1, GetImageHeight(page));
}

void CImageDoc::OnInvert()
{
    ImageRecord* page = GetCurrentPage();
    if (!page)
        return;
    CImageDocWait wait(m_host);
    // The inversion works on the page in place, so the undo state has to be taken before it.
    SaveUndo();
    InvertImage(page);
    Modified();
    ToolFallback();
}

void CImageDoc::OnRotate(int id)
{
    if (!GetCurrentPage())
        return;
    double angle = 0;
    int expand = 1;
    if (id == 141) {
        double entered = 0;
        int mode = 1;
        if (!m_host || !m_host->AskRotation(&entered, &mode))
            return;
        if (mode != 0 && mode != 1)
            return;
        // Fractions are cut towards zero: 12.9 turns the page by 12, and 0.5 becomes 0, which the
        // test below treats as nothing to do. That test also stops an infinite or NaN entry, which
        // trunc passes through.
        angle = std::trunc(entered);
        expand = mode;
    } else {
        // Every page turns counter-clockwise for Left, clockwise for Right.
        angle = id == 142 ? 90 : -90;
        ToolFallback();
    }
    if (angle == 0 || !std::isfinite(angle))
        return;
    CImageDocWait wait(m_host);
    RotatePage(angle, expand, true);
}

// Turns the current page by degrees and returns 1 on success. With expand 0 the page is to keep
// its size; undo is false when the caller has saved the state already, as DeskewByLine has.
int CImageDoc::RotatePage(double angle, int expand, bool undo)
{
    ImageRecord* page = GetCurrentPage();
    if (!page || !page->header)
        return 0;
    CImageDocWait wait(m_host);
    if (undo)
        SaveUndo();
    // One sense for every page: a positive angle turns counter-clockwise.
    // The library's forward rotation (bilevel pages and quarter turns) turns
    // that way; its sampling rotation of other pages turns the other way.
    const double alpha = NormalisedAngle(angle);
    bool turned = false;
    if (IsBilevel(page)) {
        if (expand) {
            turned = RotateImageInPlace(page, alpha) == IMAGE_OK;
        } else {
            // The page is inverted only while DeskewImage runs. The second inversion runs whether
            // or not the deskew succeeded, so the colours come back either way.
            InvertImage(page);
            turned = DeskewImage(page, -alpha, 1) >= 0;
            InvertImage(page);
        }
    } else {
        // Only the quarter turns keep their sign: 90 passes as 90, but 30 passes as -30. A half
        // turn becomes -180, which is the same turn.
        const double passed = std::fabs(alpha) == 90 ? alpha : -alpha;
        const int w0 = GetImageWidth(page), h0 = GetImageHeight(page);
        turned = RotateImageInPlace(page, passed) == IMAGE_OK;
        if (turned && !expand) {
            // The window of the old size is centred in the grown page: 1000 x 800 grown to 1200 x
            // 1100 gives dx 100 and dy 150, so columns 100..1100 and rows 150..950 stay. CropPage
            // puts a new record in the page's slot, so the local pointer must not be used after
            // it.
            const int dx = (GetImageWidth(page) - w0) / 2;
            const int dy = (GetImageHeight(page) - h0) / 2;
            turned = CropPage(dx, dy, dx + w0, dy + h0, false) == 1;
        }
    }
    Modified();
    return turned ? 1 : 0;
}

int CImageDoc::DeskewByLine(int x0, int y0, int x1, int y1)
{
    // A level line needs no turn, and an upright one would divide by zero in the slope below.
    if (x0 == x1 || y0 == y1) {
        UpdateAllViews(nullptr);
        return 0;
    }
    // With y growing downwards, a line from (0,0) to (100,10) gives theta 5.71 and e 354.29.
    // RotatePage gets -354.29, normalises it to 5.71 and turns counter-clockwise, which lifts the
    // line's right end until it is level.
    const double theta = std::atan(double(y1 - y0) / double(x1 - x0)) * 180.0 / std::numbers::pi;
    const double e = 360 - theta;
    if (!SaveUndo())
        return 0;
    const int result = RotatePage(-e, 0, false);
    Modified();
    return result;
}

void CImageDoc::OnConvertToBW()
{
    ImageRecord* page = GetCurrentPage();
    if (!page)
        return;
    int level = ComputeAutoThreshold(page);
    // Brings any result into 0..255, a negative one included: -1 starts the dialog at 255.
    level = ((level % 256) + 256) % 256;
    bool applyAll = true;
    // While a preview shows, the page waits here and its slot holds the preview.
    ImagePtr keptPage;
    // Frees the preview and puts the waiting page back in its slot. With no preview up it does
    // nothing, so it can run on every round.
    auto restore = [&] {
        if (keptPage) {
            DeleteImage(m_pages[m_current]);
            m_pages[m_current] = keptPage.release();
        }
    };
    while (true) {
        const int result = m_host ? m_host->AskConversionLevel(&level, m_count > 1, &applyAll) : 2;
        level = std::clamp(level, 0, 255);
        // Must be read before restore(), which empties keptPage.
        const bool previewed = keptPage != nullptr;
        // The real page is back before the answer is acted on, so each preview is thresholded from
        // it and SaveUndo never records a preview.
        restore();
        if (result == kThresholdPreview) {
            CImageDocWait wait(m_host);
            ImagePtr preview = BilevelCopy(m_pages[m_current], level);
            if (!preview)
                return;
            keptPage.reset(m_pages[m_current]);
            m_pages[m_current] = preview.release();
            UpdateAllViews(nullptr);
            continue;
        }
        // Result 1 converts; anything else, including the 2 used when there is no host, ends the
        // loop. The views need redrawing only if a preview was on show.
        if (result != 1) {
            if (previewed)
                UpdateAllViews(nullptr);
            return;
        }
        if (!SaveUndo())
            return;
        CImageDocWait wait(m_host);
        const int current = m_current;
        bool converted = true;
        for (int i = 0; i < m_count && converted; ++i) {
            // Bilevel pages are passed over, and without applyAll so is every page but the current
            // one.
            if ((!applyAll && i != current) || IsBilevel(m_pages[i]))
                continue;
            m_current = i;
            ImagePtr bilevel = BilevelCopy(m_pages[i], level);
            converted = bilevel != nullptr;
            // The old page is freed only once its replacement exists, so a failed conversion
            // leaves that page whole.
            if (converted) {
                DeleteImage(m_pages[i]);
                m_pages[i] = bilevel.release();
            }
        }
        m_current = current;
        if (!converted)
            return;
        Modified();
        ToolFallback();
        return;
    }
}

// Makes the rectangle the whole page. If a lifted piece is waiting in m_float, that piece becomes
// the page and the rectangle is used only for the empty test at the top.
int CImageDoc::CropPage(int x0, int y0, int x1, int y1, bool undo)
{
    if (x0 == x1 || y0 == y1)
        return 0;
    ImageRecord* page = GetCurrentPage();
    if (!page)
        return 0;
    if (undo && !SaveUndo())
        return 0;
    if (!m_float) {
        LimitToPage(page, x0, y0, x1, y1);
        ImagePtr cut(NewImage());
        if (!cut || ExtractRect(cut.get(), page, x0, y0, x1 - x0, y1 - y0) != IMAGE_OK)
            return 0;
        m_float = cut.release();
    }
    if (!m_float->header || !m_float->pixels)
        return 0;
    DeleteImage(m_pages[m_current]);
    // The slot takes over the record, so m_float must be cleared or the same record would be freed
    // twice.
    m_pages[m_current] = m_float;
    m_float = nullptr;
    Modified();
    return 1;
}

// Copies the rectangle into m_float, replacing any earlier piece; the page keeps its own pixels.
int CImageDoc::LiftSelection(int x0, int y0, int x1, int y1)
{
    ImageRecord* page = GetCurrentPage();
    if (!page)
        return 0;
    DeleteImage(m_float);
    m_float = nullptr;
    SaveUndo();
    LimitToPage(page, x0, y0, x1, y1);
    ImagePtr lifted(NewImage());
    const bool extracted = lifted && ExtractRect(lifted.get(), page, x0, y0, x1 - x0, y1 - y0) == IMAGE_OK;
    if (extracted)
        m_float = lifted.release();
    Modified();
    return extracted ? 1 : 0;
}

int CImageDoc::CopyToClipboard(int x0, int y0, int x1, int y1)
{
    const ImageRecord* page = GetCurrentPage();
    if (!page || x0 == x1 || y0 == y1)
        return 0;
    ImagePtr temporary;
    // A lifted piece goes before the rectangle. Otherwise a cut is made, which temporary frees on
    // return.
    const ImageRecord* source = m_float;
    if (!source) {
        temporary.reset(CopySubImage(page, x0, y0, x1 - x0, y1 - y0));
        source = temporary.get();
    }
    if (!source || !source->header || !source->pixels)
        return 0;
    QClipboard* clipboard = QGuiApplication::clipboard();
    QImage image = RecordToQImage(source);
    if (!clipboard || image.isNull())
        return 0;
    // Goes from dpi to true dots per metre, since the record's own field holds dpi x 39: 300 dpi
    // is given out as 11811, not 11700.
    image.setDotsPerMeterX(int(std::lround(GetImageXDpi(source) / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(GetImageYDpi(source) / 0.0254)));
    clipboard->setImage(image);
    return 1;
}

int CImageDoc::PasteFromClipboard()
{
    DeleteImage(m_float);
    m_float = nullptr;
    UpdateAllViews(nullptr);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !GetCurrentPage())
        return 0;
    // Checked against the library's limits before a record is made.
    m_float = PageRecordFromImage(clipboard->image(), IsCurrentPageBilevel());
    if (!m_float)
        return 0;
    SetTool(kToolSelection);
    return 1;
}

// The slot's record is owned here. It stays if it fits the page already; otherwise it is freed,
// and the slot holds the new record, or null on failure.
int CImageDoc::ConvertToPageFormat(ImageRecord** slot)
{
    if (!slot || !*slot)
        return 0;
    ImageRecord* converted = nullptr;
    const bool bilevelPage = IsCurrentPageBilevel();
    if (IsBilevel(*slot) == bilevelPage && (bilevelPage || GetImageKind(*slot) == IMAGE_GREY)) {
        converted = *slot;
    } else {
        converted = PageRecordFromImage(RecordToQImage(*slot), bilevelPage);
        if (converted) {
            // The raw header values are carried over, avoiding the rounding to whole dpi. They
            // must be read before the old record is freed.
            SetImageXPelsPerMeter(converted, (*slot)->header->biXPelsPerMeter);
            SetImageYPelsPerMeter(converted, (*slot)->header->biYPelsPerMeter);
        }
        DeleteImage(*slot);
    }
    *slot = converted;
    return converted ? 1 : 0;
}

int CImageDoc::RebuildPageDibs()
{
    for (int i = 0; i < m_count; ++i) {
        // A reference to the slot, because NormaliseBilevel is handed its address and may change
        // the pointer.
        ImageRecord*& page = m_pages[i];
        if (!page || !page->header)
            return 0;
        // Picture convention (paper set, grey paper 0) to the library's; each page keeps its kind.
        NormaliseBilevel(&page);
        // Running this function again on the same pages would invert them back. A failure on a
        // later page leaves the earlier ones already changed.
        InvertImage(page);
        if (GetImageKind(page) != IMAGE_BILEVEL && GetImageKind(page) != IMAGE_GREY && ImageToGrey(page) != IMAGE_OK)
            return 0;
    }
    return 1;
}

void CImageDoc::OnImageInformation()
{
    const ImageRecord* page = GetCurrentPage();
    if (!page || !page->header)
        return;
    ImagePtr copy;
    const ImageRecord* preview = page;
    if (!IsBilevel(page)) {
        const int level = ComputeAutoThreshold(page);
        // The copy serves only for display; the page is untouched, and the bit count handed to the
        // host below is the page's, not the copy's. A negative threshold falls back to 128.
        copy = BilevelCopy(page, level < 0 ? 128 : level);
        if (!copy)
            return;
        preview = copy.get();
    }
    if (m_host)
        m_host->ShowImageInfo(preview, GetImageBitCount(page), GetPathName(), m_current + 1);
}
