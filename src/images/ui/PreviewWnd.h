#pragma once
// A whole page image reduced to fit a small window on a dialog; a bilevel
// page goes through a grey reduction that keeps thin lines visible.

#include <QImage>
#include <QWidget>

#include <string>

struct ImageRecord;

class CPreviewWnd : public QWidget {
public:
    explicit CPreviewWnd(QWidget* parent = nullptr);

    // Page (1-based) of an image file; an empty path clears. 1 when a preview is shown.
    int SetImage(const std::string& path, int page);
    // An image record of any kind (a set bit black); 1 when a preview is shown.
    int SetRecord(const ImageRecord* image);
    void Clear();

    const QImage& Preview() const { return m_preview; }
    bool inverted = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_preview;
};

// The reduction factor of an image w x h in a client area cw x ch.
int PreviewReduction(int w, int h, int cw, int ch);
// The grey reduction of bilevel rows (bottom-up, stride bytes a row, a set bit ink) by d.
QImage BuildBilevelPreview(const uint8_t* rows, int stride, int w, int h, int d);
