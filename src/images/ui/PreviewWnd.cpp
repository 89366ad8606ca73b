#include "images/ui/PreviewWnd.h"

#include <QPainter>

#include <algorithm>
#include <vector>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"

int PreviewReduction(int w, int h, int cw, int ch) {
    if (w <= 0 || h <= 0) return 1;
    cw = std::max(1, cw);
    ch = std::max(1, ch);
    int d = std::max({h / ch, w / cw, 1});
    while (w / d > cw || h / d > ch) ++d;
    return d;
}

QImage BuildBilevelPreview(const uint8_t* rows, int stride, int w, int h, int d) {
    const int pw = std::max(1, w / d), ph = std::max(1, h / d);
    std::vector<int> values(size_t(pw) * size_t(ph), 0);
    int largest = 0;
    for (int i = 0; i < ph; ++i)
        for (int j = 0; j < pw; ++j) {
            int count = 0;
            for (int y = i * d; y < std::min(h, i * d + d); ++y) {
                const uint8_t* row = rows + size_t(y) * size_t(stride);
                for (int x = j * d; x < std::min(w, j * d + d); ++x) count += (row[x / 8] >> (7 - x % 8)) & 1;
            }
            const int v = count * 255 / (d * d);
            values[size_t(i) * size_t(pw) + size_t(j)] = v;
            largest = std::max(largest, v);
        }
    QImage preview(pw, ph, QImage::Format_RGB32);
    preview.fill(Qt::white);
    if (largest == 0) return preview;
    for (int i = 0; i < ph; ++i) {
        // Stored row i is image row h - 1 - i from the top.
        const int top = ph - 1 - i;
        QRgb* out = reinterpret_cast<QRgb*>(preview.scanLine(top));
        for (int j = 0; j < pw; ++j) {
            const double share = 1.0 - double(values[size_t(i) * size_t(pw) + size_t(j)]) / largest;
            const int g = 255 - int(255 * (1 - share * share));
            out[j] = qRgb(g, g, g);
        }
    }
    return preview;
}

CPreviewWnd::CPreviewWnd(QWidget* parent) : QWidget(parent) { setMinimumSize(120, 160); }

void CPreviewWnd::Clear() {
    m_preview = QImage();
    update();
}

int CPreviewWnd::SetImage(const std::string& path, int page) {
    Clear();
    if (path.empty() || page < 1) return 0;
    int code = 0;
    ShellPtr shell(LoadImageShellBilevel(path.c_str(), 0, &code));
    if (!shell || page > shell->count) return 0;
    return SetRecord(GetShellImage(shell.get(), page - 1));
}

int CPreviewWnd::SetRecord(const ImageRecord* image) {
    Clear();
    const BITMAPINFOHEADER* header = image ? GetImageHeader(image) : nullptr;
    if (!header || !GetImageBits(image)) return 0;
    const int w = GetImageWidth(image), h = GetImageHeight(image);
    const int d = PreviewReduction(w, h, width(), height());
    if (GetImageKind(image) == IMAGE_BILEVEL) {
        m_preview = BuildBilevelPreview(GetImageBits(image), GetImageStride(image), w, h, d);
    } else {
        // Other kinds: the rows stretched as they are (grey and colour pages).
        QImage page(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = GetImageRow(image, y);
            uchar* out = page.scanLine(y);
            for (int x = 0; x < w && row; ++x) out[x] = GetImageBitCount(image) == 8 ? row[x] : row[x * (GetImageBitCount(image) / 8)];
        }
        m_preview = page.scaled(std::max(1, w / d), std::max(1, h / d)).convertToFormat(QImage::Format_RGB32);
    }
    update();
    return 1;
}

void CPreviewWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (m_preview.isNull()) return;
    const QPoint origin((width() - m_preview.width()) / 2, (height() - m_preview.height()) / 2);
    if (inverted) {
        QImage shown = m_preview;
        shown.invertPixels();
        painter.drawImage(origin, shown);
    } else {
        painter.drawImage(origin, m_preview);
    }
}
