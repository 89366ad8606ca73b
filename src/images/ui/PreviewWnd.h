#pragma once
// A whole page image reduced to fit a small window on a dialog; a bilevel
// page goes through a grey reduction that keeps thin lines visible.

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>
#include <string>

class CGear;
class QPainter;
struct ImageRecord;

class CPreviewWnd : public QWidget {
public:
    explicit CPreviewWnd(QWidget* parent = nullptr);
    ~CPreviewWnd() override;

    // Page (1-based) of an image file; an empty path clears. 1 when a preview is shown.
    int SetImage(const std::string& path, int page);
    // An image record of any kind (a set bit black); 1 when a preview is shown.
    int SetRecord(const ImageRecord* image);
    // A picture's image (picture convention: a clear bit is ink); with copy
    // set the window keeps its own copy fitted to the window.
    int SetGear(const CGear* picture, bool copy);
    // A record through a temporary picture; the record stays the caller's.
    int SetImageRecord(ImageRecord** slot, bool copy);
    void Clear();

    // The scan frame in preview pixels, inverted over what lies under it.
    void DrawScanFrame(QPainter& painter) const;
    // The rectangle of the window's own picture that holds music, in preview
    // pixels; 1 when it is not empty.
    int FindContentRect(QRect* rect) const;

    const QImage& Preview() const { return m_preview; }
    QPoint PreviewOrigin() const;
    int Reduction() const { return m_reduction; }
    bool inverted = false;
    // Left, top, right, bottom in preview pixels; all 0: no frame.
    int scanFrame[4] = {0, 0, 0, 0};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_preview;
    int m_reduction = 1;
    std::unique_ptr<CGear> m_picture;
};

// 1 when the four values are 0.
int IsRectZero(const int rect[4]);
// One narrowing pass of the music search over r (left, top, right, bottom)
// of a page in the picture convention; true when r changed.
bool NarrowToMusic(const ImageRecord* picture, int r[4]);

// The reduction factor of an image w x h in a client area cw x ch.
int PreviewReduction(int w, int h, int cw, int ch);
// The grey reduction of bilevel rows (bottom-up, stride bytes a row, a set
// bit ink, or with inkClear a clear bit ink) by d.
QImage BuildBilevelPreview(const uint8_t* rows, int stride, int w, int h, int d, bool inkClear = false);
