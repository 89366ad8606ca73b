#pragma once
// The score view as a client of the scan view window.

#include <QImage>

#include "app/Melvora4View.h"
#include "app/ZoomWnd.h"

struct ImageRecord;

class CMelvora4View::CScanViewClient final : public IZoomWndClient {
public:
    explicit CScanViewClient(CMelvora4View& view) : m_view(view) {}

    bool EraseScanView(QPainter& painter, int value) override;
    void PaintScanView(QPainter& painter, int value) override { Draw(painter, value != 0); }
    void PostCommand(int id) override;
    // The image drawn into the window so that the focus point is centred
    // (never beyond the image's top left).
    void Draw(QPainter& painter, bool force);

private:
    // The file behind the view's scan-view staff (an image slot of the current part); empty without one.
    std::string ImagePath(int& page) const;
    void Prepare(const ImageRecord* record, int zoom);

    CMelvora4View& m_view;
    const ImageRecord* m_record = nullptr;
    int m_zoom = 0;
    QImage m_scaled;
};
