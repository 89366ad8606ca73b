/*
 * Shrinks a page image to a greyscale preview that fits the window, paints it centred with an
 * optional scan frame, and finds the part of a bilevel page that holds music. The setters clear
 * the old preview, pick a whole-number reduction and build m_preview, which paintEvent draws
 * later. FindContentRect works on the full-size picture that SetGear keeps when asked for a copy,
 * so it returns 0 until one has been kept. Its result and scanFrame share one coordinate system:
 * preview pixels, before the centring offset is added.
 */
#include "images/ui/PreviewWnd.h"

#include <QPainter>

#include <algorithm>
#include <vector>

#include "images/Gear.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"

int PreviewReduction(int w, int h, int cw, int ch) {
    if (w <= 0 || h <= 0) return 1;
    cw = std::max(1, cw);
    ch = std::max(1, ch);
    // The integer quotients can start one step too low, hence the loop. A 2480 x 3508 page in a
    // 300 x 400 window starts at 8, but 2480 / 8 = 310 is too wide, so the result is 9, giving 275
    // x 389.
    int d = std::max({h / ch, w / cw, 1});
    while (w / d > cw || h / d > ch) ++d;
    return d;
}

// Each preview pixel counts the ink bits in a d x d block; d must be at least 1. With inkClear the
// clear bits count as ink instead of the set ones. Columns and rows left over after dividing by d
// are dropped.
QImage BuildBilevelPreview(const uint8_t* rows, int stride, int w, int h, int d, bool inkClear) {
    const int pw = std::max(1, w / d), ph = std::max(1, h / d);
    std::vector<int> values(size_t(pw) * size_t(ph), 0);
    int largest = 0;
    for (int i = 0; i < ph; ++i)
        for (int j = 0; j < pw; ++j) {
            int count = 0;
            for (int y = i * d; y < std::min(h, i * d + d); ++y) {
                const uint8_t* row = rows + size_t(y) * size_t(stride);
                for (int x = j * d; x < std::min(w, j * d + d); ++x)
                    count += ((row[x / 8] >> (7 - x % 8)) & 1) ^ (inkClear ? 1 : 0);
            }
            const int v = count * 255 / (d * d);
            values[size_t(i) * size_t(pw) + size_t(j)] = v;
            largest = std::max(largest, v);
        }
    QImage preview(pw, ph, QImage::Format_RGB32);
    preview.fill(Qt::white);
    // A page without ink stays white, and the division by largest below is never by zero.
    if (largest == 0) return preview;
    for (int i = 0; i < ph; ++i) {
        // Stored row i is image row h - 1 - i from the top.
        const int top = ph - 1 - i;
        QRgb* out = reinterpret_cast<QRgb*>(preview.scanLine(top));
        for (int j = 0; j < pw; ++j) {
            // The densest block becomes black and the squared share darkens the middle tones, so
            // thin lines survive the reduction. A block half as dense as the largest has share 0.5
            // and gets 255 - 191 = 64, not 128.
            const double share = 1.0 - double(values[size_t(i) * size_t(pw) + size_t(j)]) / largest;
            const int g = 255 - int(255 * (1 - share * share));
            out[j] = qRgb(g, g, g);
        }
    }
    return preview;
}

CPreviewWnd::CPreviewWnd(QWidget* parent) : QWidget(parent) { setMinimumSize(120, 160); }

// Defined here, where Gear.h supplies the full CGear type needed to delete m_picture.
CPreviewWnd::~CPreviewWnd() = default;

void CPreviewWnd::Clear() {
    m_preview = QImage();
    update();
}

int CPreviewWnd::SetImage(const std::string& path, int page) {
    Clear();
    if (path.empty() || page < 1) return 0;
    int code = 0;
    // The shell lives only until this method returns; SetRecord renders from it at once, and page
    // counts from 1 while the shell's index counts from 0.
    ShellPtr shell(LoadImageShellBilevel(path.c_str(), 0, &code));
    if (!shell || page > shell->count) return 0;
    return SetRecord(GetShellImage(shell.get(), page - 1));
}

int CPreviewWnd::SetRecord(const ImageRecord* image) {
    Clear();
    const BITMAPINFOHEADER* header = image ? GetImageHeader(image) : nullptr;
    // An empty client area has nothing to fit into.
    if (!header || !GetImageBits(image) || width() <= 0 || height() <= 0) return 0;
    const int w = GetImageWidth(image), h = GetImageHeight(image);
    const int d = PreviewReduction(w, h, width(), height());
    // Kept so that FindContentRect can turn page pixels into preview pixels.
    m_reduction = d;
    if (GetImageKind(image) == IMAGE_BILEVEL) {
        m_preview = BuildBilevelPreview(GetImageBits(image), GetImageStride(image), w, h, d);
    } else {
        // Other kinds: the rows stretched as they are (grey and colour pages).
        QImage page(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = GetImageRow(image, y);
            uchar* out = page.scanLine(y);
            // With more than 8 bits per pixel, only the first byte of each pixel is used as its
            // grey.
            for (int x = 0; x < w && row; ++x) out[x] = GetImageBitCount(image) == 8 ? row[x] : row[x * (GetImageBitCount(image) / 8)];
        }
        m_preview = page.scaled(std::max(1, w / d), std::max(1, h / d)).convertToFormat(QImage::Format_RGB32);
    }
    update();
    return 1;
}

int CPreviewWnd::SetGear(const CGear* picture, bool copy) {
    Clear();
    const ImageRecord* image = picture ? picture->Image() : nullptr;
    if (!image || !GetImageBits(image) || width() <= 0 || height() <= 0) return 0;
    if (copy) {
        m_picture = std::make_unique<CGear>();
        m_picture->Assign(*picture);
        m_picture->FitToWindow(width(), height(), nullptr, nullptr);
    }
    const int w = GetImageWidth(image), h = GetImageHeight(image);
    if (GetImageKind(image) != IMAGE_BILEVEL) {
        // A grey picture has paper 0.
        if (SetRecord(image) != 1) return 0;
        // update() in SetRecord only schedules a repaint, so this inversion is done before
        // anything is painted.
        m_preview.invertPixels();
        return 1;
    }
    m_reduction = PreviewReduction(w, h, width(), height());
    m_preview = BuildBilevelPreview(GetImageBits(image), GetImageStride(image), w, h, m_reduction, true);
    update();
    return 1;
}

int CPreviewWnd::SetImageRecord(ImageRecord** slot, bool copy) {
    if (!slot || !*slot) {
        Clear();
        return 0;
    }
    // A temporary gear borrows the caller's record so that SetGear can be reused. The handle must
    // be emptied again before the gear goes out of scope.
    CGear picture;
    *picture.Handle() = *slot;
    picture.UpdateDisplayRect();
    const int shown = SetGear(&picture, copy);
    *picture.Handle() = nullptr;  // the record stays the caller's
    return shown;
}

QPoint CPreviewWnd::PreviewOrigin() const {
    return {(width() - m_preview.width()) / 2, (height() - m_preview.height()) / 2};
}

int IsRectZero(const int rect[4]) {
    return rect[0] == 0 && rect[1] == 0 && rect[2] == 0 && rect[3] == 0 ? 1 : 0;
}

void CPreviewWnd::DrawScanFrame(QPainter& painter) const {
    if (IsRectZero(scanFrame)) return;
    // The frame may have been dragged in any direction, so its corners are put in order first.
    const QRect frame = QRect(QPoint(std::min(scanFrame[0], scanFrame[2]), std::min(scanFrame[1], scanFrame[3])),
                              QPoint(std::max(scanFrame[0], scanFrame[2]), std::max(scanFrame[1], scanFrame[3])))
                            .translated(PreviewOrigin());
    painter.save();
    // Drawn twice, the outline leaves no trace.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.restore();
}

namespace {

// Nearly uniform strips are rejected at both ends: of 1000 pixels, 6 to 994 must be set.
bool HoldsMusic(double paper) { return paper > 0.005 && paper < 0.995; }

int SetBitsIn(const uint8_t* row, int x0, int x1) {
    int count = 0;
    for (int x = x0; x < x1; ++x) count += (row[x >> 3] >> (7 - (x & 7))) & 1;
    return count;
}

// The first row of a run of seven rows that hold music, walking by step; 0 when none.
template <typename Holds>
int SeventhOfRun(int from, int to, int step, Holds holds) {
    int run = 0;
    for (int y = from; step > 0 ? y <= to : y >= to; y += step) {
        if (!holds(y)) {
            run = 0;
            continue;
        }
        // Returns the seventh row in walking order, not the start of the run: if rows from 10 on
        // hold music, walking down from 0 gives 16. A single failing row restarts the count.
        if (run > 5) return y;
        ++run;
    }
    return 0;
}

}  // namespace

// Takes left, top, right, bottom, with right and bottom exclusive, and writes r only when a
// non-empty area is found. Returns true only if r changed.
bool NarrowToMusic(const ImageRecord* picture, int r[4]) {
    const int left = r[0], top = r[1], right = r[2], bottom = r[3];
    if (right <= left || bottom <= top) return false;
    std::vector<int> bandPaper((size_t(right - left) + 7) / 8, 0);
    for (int y = top; y < bottom; ++y) {
        const uint8_t* row = GetImageRow(picture, y);
        if (!row) return false;
        for (size_t band = 0; band < bandPaper.size(); ++band) {
            const int x0 = left + int(band) * 8;
            bandPaper[band] += SetBitsIn(row, x0, std::min(x0 + 8, right));
        }
    }
    int first = -1, last = -1;
    for (size_t band = 0; band < bandPaper.size(); ++band) {
        const int x0 = left + int(band) * 8;
        // The last band may be narrower than 8 pixels, so its real width is used.
        const int pixels = (std::min(x0 + 8, right) - x0) * (bottom - top);
        if (HoldsMusic(double(bandPaper[band]) / pixels)) {
            if (first < 0) first = int(band);
            last = int(band);
        }
    }
    auto rowHolds = [&](int y) {
        const uint8_t* row = GetImageRow(picture, y);
        return row && HoldsMusic(double(SetBitsIn(row, left, right)) / (right - left));
    };
    // The right edge is the start of the last band, not its end: with left 0 and bands 2 to 9
    // holding music, the columns become 16 to 72. A single band therefore counts as nothing found.
    const int found[4] = {first >= 0 ? left + 8 * first : 0, SeventhOfRun(top, bottom - 1, 1, rowHolds),
                          last >= 0 ? left + 8 * last : 0, SeventhOfRun(bottom - 1, top + 1, -1, rowHolds)};
    if (found[2] <= found[0] || found[3] <= found[1]) return false;
    const bool changed = !std::equal(found, found + 4, r);
    std::copy(found, found + 4, r);
    return changed;
}

int CPreviewWnd::FindContentRect(QRect* rect) const {
    if (rect) *rect = QRect();
    const ImageRecord* image = m_picture ? m_picture->Image() : nullptr;
    if (!rect || !image || !GetImageBits(image) || GetImageKind(image) != IMAGE_BILEVEL) return 0;
    const int w = GetImageWidth(image), h = GetImageHeight(image);
    int r[4] = {0, 0, w - 1, h - 1};
    // Rows are judged over the full width passed in, so a second pass over the narrowed columns
    // can judge them without the side margins.
    if (NarrowToMusic(image, r)) NarrowToMusic(image, r);
    // The margin wins back what the narrowing cut off. On a 2480 x 3508 page it is 77, so a left
    // edge of 200 becomes 123, or 13 at reduction 9.
    const int b = std::min(w / 32, h / 32);
    const int d = std::max(1, m_reduction);
    const int left = std::clamp(r[0] - b, 0, w - 1) / d, top = std::clamp(r[1] - b, 0, h - 1) / d;
    const int right = std::clamp(r[2] + b, 0, w - 1) / d, bottom = std::clamp(r[3] + b, 0, h - 1) / d;
    *rect = QRect(QPoint(left, top), QPoint(right, bottom));
    // When nothing could be narrowed, the rectangle covers the whole page.
    return right > left && bottom > top ? 1 : 0;
}

void CPreviewWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (m_preview.isNull()) return;
    const QPoint origin = PreviewOrigin();
    if (inverted) {
        // Inverts a copy, leaving m_preview unchanged for the next paint.
        QImage shown = m_preview;
        shown.invertPixels();
        painter.drawImage(origin, shown);
    } else {
        painter.drawImage(origin, m_preview);
    }
    DrawScanFrame(painter);
}
