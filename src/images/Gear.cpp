/*
 * Keeps one picture for display, with a reduced bilevel copy of it for zooms below 100 percent,
 * and offers the image operations that work through a picture handle. The full image is the source
 * of truth; the display rectangle follows from its size and the zoom, and the reduced copy takes
 * its size from that rectangle. Code that changes the image or zoom must therefore update the
 * rectangle first and rebuild the copy second. Drawing takes its pixels from the reduced copy when
 * there is one for a small zoom, and otherwise scales the full image.
 */
#include "images/Gear.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "images/ImageConvert.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "images/ImageRotate.h"

namespace {

constexpr int kDisplayThreshold = 20;

// Does nothing unless both records are bilevel and have palettes. The pixel bits stay as they are,
// so this changes which colours the bits show, not the bits.
void CopyFirstEntries(ImageRecord* target, const ImageRecord* source)
{
    if (!target || !source || GetImageKind(target) != IMAGE_BILEVEL || GetImageKind(source) != IMAGE_BILEVEL)
        return;
    RGBQUAD* to = GetImagePalette(target);
    const RGBQUAD* from = GetImagePalette(source);
    if (to && from)
        std::memcpy(to, from, 2 * sizeof(RGBQUAD));
}

QRgb EntryColour(const RGBQUAD& q)
{
    return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

} // namespace

// One frame is shared by the whole program, and callers can change it through the returned
// reference.
ScanFrame& RequestedScanFrame()
{
    static ScanFrame frame;
    return frame;
}

CGear::CGear()
{
    // Creating an object resets the shared frame, so a frame has to be requested after
    // construction to survive.
    RequestedScanFrame() = ScanFrame{};
}

CGear::~CGear()
{
    DeleteImages();
}

// The pointers are cleared as well, so that a second call or the destructor does not free the same
// record twice.
void CGear::DeleteImages()
{
    DeleteImage(m_image);
    m_image = nullptr;
    DeleteImage(m_display);
    m_display = nullptr;
}

int CGear::Clear()
{
    // Zoom, rectangles and colours keep their values.
    DeleteImages();
    return m_status = 0;
}

// Takes ownership of the record. It must not be the image already held, because that one is freed
// first.
void CGear::TakeImage(ImageRecord* record)
{
    DeleteImages();
    m_image = record;
    UpdateDisplayRect();
    RebuildDisplayCopy();
}

// Each output may be null. On failure the outputs are left untouched, and m_status is not changed
// either way.
int CGear::GetSize(int* width, int* height, int* bitCount) const
{
    if (!m_image || !m_image->header)
        return -1;
    if (width)
        *width = GetImageWidth(m_image);
    if (height)
        *height = GetImageHeight(m_image);
    if (bitCount)
        *bitCount = GetImageBitCount(m_image);
    return 0;
}

int CGear::GetSizeAndDepth(QSize* size) const
{
    int w = 0, h = 0, bits = -1;
    if (GetSize(&w, &h, &bits) != 0)
        return -1;
    if (size)
        *size = QSize(w, h);
    return bits;
}

BITMAPINFOHEADER* CGear::GetImageHeader() const
{
    return ::GetImageHeader(m_image);
}

uint8_t* CGear::GetImageBits() const
{
    return ::GetImageBits(m_image);
}

bool CGear::IsBilevel() const
{
    const BITMAPINFOHEADER* header = GetImageHeader();
    return header && header->biBitCount == 1 && header->biCompression == 0;
}

int CGear::CopyFrom(PictureHandle handle)
{
    m_status = -1;
    if (!handle || !*handle || !(*handle)->header)
        return m_status;
    // Copied before the old images are freed, so a failed copy leaves the held picture in place.
    ImageRecord* copy = CopySubImage(*handle, 0, 0, GetImageWidth(*handle), GetImageHeight(*handle));
    if (!copy)
        return m_status;
    DeleteImages();
    m_image = copy;
    CopyFirstEntries(m_image, *handle);
    return m_status = 0;
}

// Takes over zoom and rectangles along with the picture, but not the colours or the owner window.
// The reduced copy is not duplicated; Draw builds it when it needs one.
int CGear::Assign(const CGear& other)
{
    ImageRecord* source = other.m_image;
    if (CopyFrom(&source) != 0)
        return m_status;
    m_zoom = other.m_zoom;
    m_displayRect = other.m_displayRect;
    m_imageRect = other.m_imageRect;
    return m_status;
}

int CGear::LoadFromFile(const char* path, int page, int ask)
{
    m_status = -1;
    if (!path)
        return m_status;
    // Opened just to see that it can be read: if not, the held picture survives. Any failure after
    // DeleteImages leaves the object empty.
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return m_status;
    std::fclose(file);
    DeleteImages();
    int code = 0;
    ShellPtr shell(LoadImageShellBilevel(path, ask, &code));
    if (!shell)
        return m_status = GEAR_LOAD_FAILED;
    // Pages count from 1 for the caller and from 0 in the shell.
    const ImageRecord* source = GetShellImage(shell.get(), page - 1);
    if (page < 1 || !source)
        return m_status = GEAR_NO_SUCH_PAGE;
    // The page belongs to the shell, so a copy is needed to outlive it.
    m_image = CopySubImage(source, 0, 0, GetImageWidth(source), GetImageHeight(source));
    if (!m_image)
        return m_status = -1;
    NormaliseBilevel(&m_image);
    UpdateDisplayRect();
    // Frees all loaded pages before the reduced copy is allocated, which lowers the memory peak;
    // source is invalid from here on.
    shell.reset();
    RebuildDisplayCopy();
    return m_status = 0;
}

int CGear::Save(const char* path, int code, int page)
{
    m_status = -1;
    if (!m_image || !m_image->header || !path || !*path)
        return m_status;
    // Any code other than this one is saved as G4.
    const int fileCode = code == FORMAT_TIFF_NONE_SAVE_DIALOG ? code : FORMAT_TIFF_G4;
    // The held image itself is inverted for the write and turned back below, so no return may be
    // added between the two calls.
    InvertImage(m_image);
    int result = -1;
    // A page above 0 puts the image in the shell loaded from path; the number itself is not used
    // further. If no shell comes back, the file is written with this image alone.
    ShellPtr shell(page > 0 ? LoadTiffBilevel(path, 0) : nullptr);
    if (shell) {
        ImageRecord* copy = CopySubImage(m_image, 0, 0, GetImageWidth(m_image), GetImageHeight(m_image));
        if (copy && PutInShell(shell.get(), copy) >= 0)
            result = SaveShell(path, shell.get(), fileCode);
        DeleteImage(copy);
    } else {
        result = SaveImage(path, m_image, fileCode);
    }
    InvertImage(m_image);
    if (result == IMAGE_OK)
        m_status = 0;
    return m_status;
}

int CGear::Rotate(double angle, int turn)
{
    m_status = -1;
    if (!m_image)
        return m_status;
    RGBQUAD entries[2]{};
    const bool bilevel = GetImageKind(m_image) == IMAGE_BILEVEL && GetImagePalette(m_image);
    // The two palette entries are kept across the rotation and put back if the result is still
    // bilevel.
    if (bilevel)
        std::memcpy(entries, GetImagePalette(m_image), sizeof entries);
    m_status = PictureRotate(&m_image, angle, turn);
    if (bilevel && m_image && GetImageKind(m_image) == IMAGE_BILEVEL && GetImagePalette(m_image))
        std::memcpy(GetImagePalette(m_image), entries, sizeof entries);
    // Done even when the rotation failed, so that rectangle and reduced copy match whatever
    // m_image now holds.
    UpdateDisplayRect();
    RebuildDisplayCopy();
    return m_status;
}

void CGear::SetZoom(int zoom)
{
    // At 100 percent or more there is no reduced copy, so setting the same zoom again runs through
    // the update.
    if (zoom == m_zoom && m_display)
        return;
    m_zoom = zoom;
    UpdateDisplayRect();
    RebuildDisplayCopy();
}

int CGear::FitToWindow(int cw, int ch, QRect* rect, int* zoom)
{
    int w = 0, h = 0;
    if (cw <= 0 || ch <= 0 || GetSize(&w, &h, nullptr) != 0 || w <= 0 || h <= 0)
        return m_status = -1;
    const double imageRatio = double(w) / h;
    const double clientRatio = double(cw) / ch;
    double m = 0;
    int dx = 0, dy = 0;
    // The tighter side sets the scale and the other is centred. A 1000 x 2000 image in an 800 x
    // 600 window gets scale 0.3, size 300 x 600 and dx = (800 - 300) / 2 = 250.
    if (imageRatio < clientRatio) {
        m = double(ch) / h;
        dx = int(cw - w * m) / 2;
    } else {
        m = double(cw) / w;
        dy = int(ch - h * m) / 2;
    }
    m_displayRect = QRect(QPoint(dx, dy), QSize(int(w * m), int(h * m)));
    m_imageRect = QRect(0, 0, w, h);
    if (rect)
        *rect = m_displayRect;
    m_zoom = clientRatio > imageRatio ? m_displayRect.height() * 100 / h : m_displayRect.width() * 100 / w;
    // The division above cuts off the fraction, so the scale's third decimal decides on rounding
    // up: 0.37875 gives 37 and then 38, while 0.375 stays at 37.
    if (int64_t(m * 1000) % 10 > 5)
        ++m_zoom;
    if (zoom)
        *zoom = m_zoom;
    // UpdateDisplayRect is left out on purpose of the fit: it would recompute the size from the
    // rounded zoom and lose the exact one.
    RebuildDisplayCopy();
    return m_status = 0;
}

int CGear::SetDisplayRect(const QRect& rect, int dx, int dy)
{
    if (rect.isEmpty() || !m_image || GetImageWidth(m_image) <= 0)
        return m_status = -1;
    m_displayRect = rect.translated(dx, dy);
    // The zoom follows from the width alone, in whole percent: 250 pixels for a 1000-pixel image
    // give 25.
    m_zoom = m_displayRect.width() * 100 / GetImageWidth(m_image);
    return m_status = 0;
}

int CGear::GetDisplayRect(QRect* rect) const
{
    if (!m_image)
        return -1;
    if (rect)
        *rect = m_displayRect;
    return 0;
}

void CGear::UpdateDisplayRect()
{
    int w = 0, h = 0;
    if (GetSize(&w, &h, nullptr) != 0)
        return;
    m_imageRect = QRect(0, 0, w, h);
    // Resizing keeps the top left corner where it was. The product is taken in 64 bits so that a
    // wide image at a high zoom cannot overflow; 2480 at 33 percent gives 818.
    m_displayRect.setWidth(int(int64_t(w) * m_zoom / 100));
    m_displayRect.setHeight(int(int64_t(h) * m_zoom / 100));
}

void CGear::RebuildDisplayCopy()
{
    DeleteImage(m_display);
    m_display = nullptr;
    // Leaves no copy in these cases, and Draw then falls back to the full image.
    if (m_zoom >= 100 || !IsBilevel() || m_displayRect.width() <= 0 || m_displayRect.height() <= 0)
        return;
    m_display = ScaleToBilevel(m_image, m_displayRect.width(), m_displayRect.height(), kDisplayThreshold);
}

int CGear::SetColours(int64_t value, int64_t paper, int64_t ink)
{
    if (!m_image)
        return m_status = -1;
    // A negative argument selects the default: 0 for the value, white for paper, black for ink.
    m_colour = value < 0 ? 0 : uint32_t(value);
    m_paper = paper < 0 ? 0xFFFFFF : uint32_t(paper);
    m_ink = ink < 0 ? 0x000000 : uint32_t(ink);
    return m_status = 0;
}

int CGear::SetOwnerWindow(void* window)
{
    m_owner = window;
    return m_status = 0;
}

int CGear::Draw(QPainter& painter, const QRect& clip, int zoom, bool keep)
{
    m_status = -1;
    if (!m_image || !m_image->header)
        return m_status;
    const int w = GetImageWidth(m_image);
    const int h = GetImageHeight(m_image);
    double sx = zoom / 100.0, sy = zoom / 100.0;
    const int usedZoom = zoom == -1 ? m_zoom : zoom;
    if (zoom == -1) {
        // Zoom -1 means the current display rectangle. The scale comes from its real size, since
        // m_zoom is rounded to whole percent.
        sx = w > 0 ? double(m_displayRect.width()) / w : 0;
        sy = h > 0 ? double(m_displayRect.height()) / h : 0;
    }
    if (sx <= 0 || sy <= 0)
        return m_status;
    // The area is measured in pixels of the scaled picture, not of the window or the stored image.
    const QRect area = clip.isValid() ? clip : QRect(0, 0, int(w * sx), int(h * sy));
    if (usedZoom < 100 && !m_display)
        RebuildDisplayCopy();
    if (usedZoom < 100 && m_display) {
        // Repeated at each draw, so a palette change in the full image shows without a rebuild.
        CopyFirstEntries(m_display, m_image);
        const QImage source = RecordToQImage(m_display);
        int srcX = area.left();
        int srcY = area.top();
        if (keep) {
            // Moves the source back inside the copy. With a copy 300 wide and an area from 200
            // with width 150, 350 exceeds 300 and srcX becomes 150. An area wider than the copy
            // would give a negative start, hence the clamp to 0.
            if (area.right() + 1 > source.width())
                srcX = source.width() - area.width();
            if (area.bottom() + 1 > source.height())
                srcY = source.height() - area.height();
            srcX = std::max(srcX, 0);
            srcY = std::max(srcY, 0);
        }
        const QPoint to(m_displayRect.left() + area.left(), m_displayRect.top() + area.top());
        painter.drawImage(to, source, QRect(srcX, srcY, area.width(), area.height()));
        if (m_displayRect.left() < 1 && m_displayRect.top() < 1) {
            // The two fills form an L of 1000-pixel black bands to the left of and above the drawn
            // area, without covering it.
            painter.fillRect(QRect(to.x() - 1000, to.y(), 1000, area.height() + 1000), Qt::black);
            painter.fillRect(QRect(to.x() - 1000, to.y() - 1000, area.width() + 1000, 1000), Qt::black);
        }
    } else {
        const QImage source = RecordToQImage(m_image);
        // Maps the area back to stored pixels: at zoom 200 an area at 100, 40 of 300 x 200 reads
        // from 50, 20 with 150 x 100.
        const QRectF from(int(area.left() / sx), int(area.top() / sy), int(area.width() / sx),
                          int(area.height() / sy));
        painter.drawImage(QRectF(area), source, from);
    }
    return m_status = 0;
}

int NormaliseBilevel(PictureHandle handle, PictureHandle other)
{
    if (!handle || !*handle || !(*handle)->header)
        return -1;
    // With a second picture, its two colours are adopted and the bits stay as they are.
    if (other && *other && (*other)->header) {
        CopyFirstEntries(*handle, *other);
        return 0;
    }
    ImageRecord* image = *handle;
    if (GetImageKind(image) != IMAGE_BILEVEL)
        return 0;
    if (InkFraction(image) < 0.5)
        InvertImage(image);
    // The entries end up as 0 white and 1 black, whatever the palette held before.
    if (RGBQUAD* palette = GetImagePalette(image)) {
        palette[0] = RGBQUAD{255, 255, 255, 0};
        palette[1] = RGBQUAD{0, 0, 0, 0};
    }
    return 0;
}

int ConvertToBilevel(PictureHandle handle, int threshold)
{
    if (!handle || !*handle || !(*handle)->header)
        return -1;
    const bool wasBilevel = GetImageKind(*handle) == IMAGE_BILEVEL;
    if (ImageToBilevel(*handle, threshold) != IMAGE_OK)
        return -1;
    // A picture that was bilevel beforehand skips this step, so its bits and palette are not
    // normalised again.
    if (!wasBilevel)
        NormaliseBilevel(handle);
    return 0;
}

int PictureToGrey(PictureHandle handle)
{
    if (!handle || !*handle || !(*handle)->header)
        return -1;
    return ImageToGrey(*handle) == IMAGE_OK ? 0 : -1;
}

int PictureInvert(PictureHandle handle)
{
    if (!handle || !*handle || !(*handle)->header)
        return -1;
    InvertImage(*handle);
    return 0;
}

int PictureRotate(PictureHandle handle, double angle, int turn)
{
    if (!handle || !*handle || !(*handle)->header)
        return -1;
    ImageRecord* image = *handle;
    if (turn) {
        InvertImage(image);
        // Uses whole degrees and the opposite direction: 90.7 is cut to 90 and passed as 270. The
        // inversion is undone before the result is looked at, so a failure does not leave the
        // picture inverted.
        const int result = RotateImageInPlace(image, 360 - std::trunc(angle));
        InvertImage(image);
        return result == IMAGE_OK ? 0 : -1;
    }
    // Without turn, the angle keeps its fraction.
    return DeskewImage(image, angle, 1) >= 0 ? 0 : -1;
}

bool PictureIsValid(PictureHandle handle)
{
    return handle && *handle && (*handle)->header;
}

bool PictureIsBlank(PictureHandle handle)
{
    // An invalid picture gives false too, so false does not prove that there is content.
    return PictureIsValid(handle) && IsUniformImage(*handle) == 1;
}

int GetPictureDpi(QSize* size, PictureHandle handle)
{
    if (!size)
        return -1;
    if (!PictureIsValid(handle)) {
        *size = QSize(0, 0);
        return -1;
    }
    int x = GetImageXDpi(*handle);
    int y = GetImageYDpi(*handle);
    // Values above 7000 are taken as hundredths, separately for each axis: 30000 becomes 300,
    // while 7000 stays.
    if (x > 7000)
        x /= 100;
    if (y > 7000)
        y /= 100;
    *size = QSize(x, y);
    return 0;
}

double MetresToInches(double value, int* truncated)
{
    const double inches = value / 0.0254;
    // Cut toward zero, not rounded: 0.2 metres are 7.87 inches and give 7.
    if (truncated)
        *truncated = int(inches);
    return inches;
}

// The pixels are copied, so the result does not depend on the record's lifetime. A kind not
// handled below gives a null image.
QImage RecordToQImage(const ImageRecord* record)
{
    if (!record || !record->header || !record->pixels)
        return {};
    const int w = GetImageWidth(record);
    const int h = GetImageHeight(record);
    const int kind = GetImageKind(record);
    QImage out;
    if (kind == IMAGE_BILEVEL || kind == IMAGE_GREY || kind == IMAGE_PALETTE8) {
        out = QImage(w, h, kind == IMAGE_BILEVEL ? QImage::Format_Mono : QImage::Format_Indexed8);
        const RGBQUAD* palette = GetImagePalette(record);
        const int entries = std::min(PaletteEntryCount(record->header), kind == IMAGE_BILEVEL ? 2 : 256);
        QVector<QRgb> table(kind == IMAGE_BILEVEL ? 2 : 256);
        // Indexes without an entry become the grey of their own number, so an 8-bit image with 16
        // entries gets greys from 16 to 255 after them.
        for (int i = 0; i < table.size(); ++i)
            table[i] = palette && i < entries ? EntryColour(palette[i]) : qRgb(i, i, i);
        out.setColorTable(table);
        const int bytes = kind == IMAGE_BILEVEL ? (w + 7) / 8 : w;
        // Copied row by row because QImage pads its lines to 32 bits and the record may use
        // another stride. A bilevel row 10 pixels wide takes (10 + 7) / 8 = 2 bytes.
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), GetImageRow(record, y), size_t(bytes));
        return out;
    }
    if (kind == IMAGE_RGB24 || kind == IMAGE_RGB32) {
        const int step = kind == IMAGE_RGB24 ? 3 : 4;
        out = QImage(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = GetImageRow(record, y);
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            // Stored pixels run blue, green, red, so red is at offset 2. The fourth byte of 32-bit
            // pixels is skipped.
            for (int x = 0; x < w; ++x)
                line[x] = qRgb(row[x * step + 2], row[x * step + 1], row[x * step]);
        }
    }
    return out;
}
