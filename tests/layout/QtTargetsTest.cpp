// The Qt device context on its targets: the scanned page image drawn with
// white left out, and exclusive-or marks left out on a target without
// raster operations (a printer).

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include "score/records/TextStyles.h"
#include "layout/InsertionMarker.h"
#include "layout/QtDeviceContext.h"
#include "layout/ScorePainter.h"
#include "layout/TextDataDrawer.h"
#include "score/symbols/TextLines.h"
#include "support/QtGuiEnvironment.h"

namespace qt_targets_test {

namespace {

// Checks CQtDeviceContext through CScorePainter on two kinds of target. One test paints a scanned
// page onto a QImage and reads single pixels back; the other paints onto a device that only counts
// draw calls, so it can tell whether something was drawn but not what. Both set up the same page
// and staff geometry before drawing begins. The addresses of two local ints stand for the page and
// the staff, and the later calls pass the same addresses to pick that geometry.
[[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

// A paint engine without raster operations that counts what it is asked to draw.
class CCountingEngine final : public QPaintEngine {
public:
    // Only RasterOpModes is cleared from the mask, so hasFeature() answers no for that feature and
    // yes for the others. The enum values are wrapped in PaintEngineFeatures first so that & and ~
    // work on the flag type.
    CCountingEngine() : QPaintEngine(QPaintEngine::PaintEngineFeatures(QPaintEngine::AllFeatures) & ~QPaintEngine::PaintEngineFeatures(QPaintEngine::RasterOpModes)) {}
    // QPainter does not become active on a device whose engine returns false here.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++draws; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { ++draws; }
    void drawPath(const QPainterPath&) override { ++draws; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++draws; }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { ++draws; }
    void drawRects(const QRectF*, int) override { ++draws; }
    void drawRects(const QRect*, int) override { ++draws; }
    void drawLines(const QLineF*, int) override { ++draws; }
    void drawLines(const QLine*, int) override { ++draws; }
    void drawEllipse(const QRectF&) override { ++draws; }
    void drawEllipse(const QRect&) override { ++draws; }
    void drawTextItem(const QPointF&, const QTextItem&) override { ++draws; }
    Type type() const override { return QPaintEngine::User; }
    // Grows by one per call, not per shape: one drawLines call with three lines adds 1. Nothing
    // resets it, so a test reads the total since the device was made.
    int draws = 0;
};

class CCountingDevice final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight: return 400;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt divides this value by devicePixelRatioFScale() to get the fractional pixel ratio, so
        // returning the scale itself means a ratio of 1.0.
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 1;
        }
    }
    // Mutable because paintEngine() is const but must hand out a non-const pointer.
    mutable CCountingEngine engine;
};

// A painter with one page whose sheet lies at device (36, 36), 100 x 140,
// and one staff of space 20 with its top line at y 136.
void Register(CScorePainter& painter, const void* page, const void* staff)
{
    painter.SetScale(1.0);
    painter.Reset(kArrangeSideBySide);
    // At scale 1.0 a pixel is 100 units, so 10000 x 14000 gives the 100 x 140 sheet.
    painter.RegisterPageGeometry(page, 10000, 14000, 0, 0, 0, 0, 0, 0, false);
    StaffRegistration registration;
    registration.staffObject = staff;
    registration.space = 2000;
    // 10000 units are 100 pixels above the staff, which puts the top line at 36 + 100 = 136.
    registration.spaceAbove = 10000;
    registration.spaceBelow = 2000;
    painter.RegisterStaffGeometry(registration);
}

} // namespace

TEST(QtTargetsTest, PageImageCutDrawnFromItsOffsetWithWhiteLeftOut)
{
    QImage scan(100, 140, QImage::Format_RGB32);
    scan.fill(Qt::white);
    for (int y = 70; y < 80; ++y)
        for (int x = 60; x < 70; ++x)
            scan.setPixel(x, y, qRgb(0, 0, 0));
    // A square across the cut: only its lower right part lies in the visible part.
    for (int y = 55; y < 65; ++y)
        for (int x = 45; x < 55; ++x)
            scan.setPixel(x, y, qRgb(0, 0, 200));
    // copy() makes a separate pixel buffer, so the comparison at the end does not look at shared
    // data.
    const QImage scanBefore = scan.copy();

    QImage target(300, 300, QImage::Format_RGB32);
    target.fill(qRgb(255, 0, 0));
    {
        // The inner block ends the QPainter before the target's pixels are read.
        QPainter qpainter(&target);
        CQtDeviceContext dc(qpainter, nullptr);
        CETextStyleMgr styles;
        CScorePainter painter(&styles);
        int page = 0, staff = 0;
        Register(painter, &page, &staff);
        painter.BeginDrawing(&dc, false, false);
        // The sheet lies at (36, 36)-(136, 176); the visible part cuts 50 and 60 from it.
        painter.DrawPageImage(&page, scan, DeviceRect{86, 96, 300, 300});
        painter.EndDrawing();
    }
    EXPECT_EQ(scan, scanBefore) << "the caller's image is not changed";
    const QRgb red = qRgb(255, 0, 0);
    // A target pixel shows the source pixel 36 less in x and y: (96, 106) is (60, 70), the first
    // black one.
    EXPECT_EQ(target.pixel(96, 106), qRgb(0, 0, 0)) << "source (60, 70)";
    EXPECT_EQ(target.pixel(105, 115), qRgb(0, 0, 0)) << "source (69, 79)";
    EXPECT_EQ(target.pixel(95, 106), red) << "white left out";
    EXPECT_EQ(target.pixel(120, 150), red) << "white left out";
    EXPECT_EQ(target.pixel(86, 96), qRgb(0, 0, 200)) << "source (50, 60)";
    // Source (49, 60) is blue in the scan, so red here proves the cut and not the white rule.
    EXPECT_EQ(target.pixel(85, 96), red) << "left of the visible part";
    EXPECT_EQ(target.pixel(90, 100), qRgb(0, 0, 200));
    EXPECT_EQ(target.pixel(91, 101), red);
    EXPECT_EQ(target.pixel(140, 150), red) << "right of the sheet";
}

TEST(QtTargetsTest, ExclusiveOrMarksAreLeftOutWithoutRasterOperations)
{
    CCountingDevice device;
    QPainter qpainter(&device);
    CQtDeviceContext dc(qpainter, nullptr);
    CETextStyleMgr styles;
    CScorePainter painter(&styles);
    int page = 0, staff = 0;
    Register(painter, &page, &staff);
    painter.BeginDrawing(&dc, false, true);
    painter.SelectStaffGeometry(&staff);

    painter.DrawDragRect(DeviceRect{10, 10, 50, 50}, 2, 2, nullptr, 0, 0, nullptr, nullptr);
    const CTextLines lines({"Andante"}, 0);
    CTextDataDrawer drawer(&dc, &lines, &styles, 1.0, false);
    drawer.SetPainter(&painter);
    drawer.DrawCaret(40, 100, 2, 0);
    // The selection draws in the caller's mode.
    painter.PushROP2(kRop2XorPen);
    drawer.DrawSelection(40, 100, 0, 0, 3, 0);
    painter.PopROP2(1);
    // Still zero after the drag rectangle, the caret and the selection together.
    EXPECT_EQ(device.engine.draws, 0);
    painter.EndDrawing();

    CInsertionMarker marker;
    marker.Init(&painter);
    marker.Enable(true);
    marker.SetSkip(0, 0);
    marker.SetMark(0, 1000, 156);
    marker.DrawFirstOnly(&dc, 0, &staff, false);
    EXPECT_EQ(device.engine.draws, 0);

    // Copy mode draws again.
    painter.BeginDrawing(&dc, false, true);
    painter.SelectStaffGeometry(&staff);
    painter.DrawHorizontalGuide(0, 1000, kFineOwnStaff | (kStepMiddleLine << 8));
    // The control for the zeros above: the same device does count once a mark is drawn in copy
    // mode.
    EXPECT_GT(device.engine.draws, 0);
    painter.EndDrawing();
    qpainter.end();
}

}  // namespace qt_targets_test
