/*
 * Draws a guitar chord centred in a small widget and turns mouse points back into a string and
 * row. SetChord and SetText only schedule a repaint; paintEvent then has Render draw into an image
 * through PaintChord and copies that to the screen. PaintChord also refills m_stringXs and
 * m_rowYs, which HitTest reads, so hits refer to the last drawing and not to a chord set since.
 */
#include "dialogs/palettes/ui/GuchCtrl.h"

#include <algorithm>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "layout/GuitarChordDrawer.h"
#include "layout/QtDeviceContext.h"
#include "platform/LogFont.h"
#include "score/symbols/GuitarChord.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kSettingColour = 8193;
constexpr uint32_t kSettingFontName = 8197;
constexpr uint32_t kSettingBold = 8200;
constexpr uint32_t kSettingScale = 8203;
// The preview draws at this part of the document's diagram scale.
constexpr int kPreviewPercent = 70;
constexpr int kFretLabelRoom = 9;

} // namespace

CGuchCtrl::CGuchCtrl(QWidget* parent) : QWidget(parent)
{
    // Tells Qt not to clear the background first, so PaintChord has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 110);
}

void CGuchCtrl::SetChord(const CGuitarChordChunk* chord)
{
    // Only the pointer is kept, and both painting and HitTest read through it, so the chord must
    // live until another one or null is set.
    m_chord = chord;
    update();
}

void CGuchCtrl::SetText(const QString& text)
{
    m_text = text;
    update();
}

std::optional<std::pair<int, int>> CGuchCtrl::HitTest(QPoint point) const
{
    if (m_stringXs.empty() || m_rowYs.empty() || !rect().contains(point))
        return std::nullopt;
    const int columns = int(m_stringXs.size());
    int string = 0;
    // The border between two strings lies halfway: with strings at 10, 20 and 30, x = 16 is past
    // 15 but not 25, giving string 1.
    while (string < columns - 1 && point.x() >= (m_stringXs[size_t(string)] + m_stringXs[size_t(string) + 1]) / 2)
        ++string;
    const int rows = int(m_rowYs.size());
    int row = 0;
    // Rows change at the positions themselves: with rows at 40, 60 and 80, y = 50 gives row 1, and
    // anything above 40 gives row 0.
    while (row < rows - 1 && point.y() >= m_rowYs[size_t(row)])
        ++row;
    if (m_chord) {
        // The inner max keeps the upper bound at 0 or more, since std::clamp needs bounds in order
        // even when the count is 0.
        string = std::clamp(string, 0, std::max(m_chord->GetData().StringCount() - 1, 0));
        row = std::clamp(row, 0, std::max(m_chord->GetData().RowCount() - 1, 0));
    }
    return std::make_pair(string, row);
}

QImage CGuchCtrl::Render()
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    PaintChord(painter);
    return image;
}

void CGuchCtrl::paintEvent(QPaintEvent*)
{
    // Drawn off screen first, then copied.
    const QImage image = Render();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void CGuchCtrl::PaintChord(QPainter& painter)
{
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Cleared before the early return, so HitTest finds nothing while the text is shown.
    m_stringXs.clear();
    m_rowYs.clear();
    if (!m_chord || m_chord->GetData().stringsAndFrets == 0) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, m_text);
        return;
    }
    const IPropertiesOwner* properties = m_chord->GetDocProperties();
    LOGFONT font = DefaultLogFont();
    COLORREF colour = 0;
    int scale = 100;
    if (properties) {
        SetLogFontFaceName(font, properties->GetPrefString(kSettingFontName));
        if (properties->GetPrefBool(kSettingBold))
            font.lfWeight = 700;
        colour = properties->GetPrefDword(kSettingColour);
        scale = std::clamp(properties->GetPrefInt(kSettingScale), 10, 500);
    }
    font.lfHeight = -14;
    painter.setRenderHint(QPainter::Antialiasing);
    CQtDeviceContext dc(painter, nullptr);
    CGuitarChunkData data = m_chord->GetData();
    CGuitarChordChunkDrawer drawer(&data, m_chord->BuildChordNameBySetting(), font, colour);
    // A scale setting of 100 gives 70 here, and the limits of 10 and 500 give 7 and 350.
    const double drawScale = scale * kPreviewPercent / 100.0;
    // Measure once to centre: the grid's rows and strings after the drawer's defaults.
    std::vector<int> xs, ys;
    // The measuring pass draws into a throwaway pixel; only the positions it reports in xs and ys
    // matter.
    QImage scratch(1, 1, QImage::Format_RGB32);
    {
        QPainter measure(&scratch);
        CQtDeviceContext measureDc(measure, nullptr);
        drawer.Draw(&measureDc, nullptr, 0, 0, 100, drawScale, &xs, &ys, 0, 0, 0, CGuitarChordChunkDrawer::kDrawDiagram);
    }
    const int gridHeight = ys.empty() ? 0 : ys.back() - ys.front();
    const int gridWidth = xs.empty() ? 0 : xs.back() - xs.front();
    // The drawing is anchored at its bottom, so half the grid height is added to the middle:
    // height 170 and a grid of 60 give 115.
    const int bottom = height() / 2 + gridHeight / 2;
    // Above base fret 1 the grid moves left, leaving kFretLabelRoom at its side: a grid 50 wide is
    // centred at 34 instead of at half the widget's width.
    const int centre = data.BaseFret() > 1 ? kFretLabelRoom + gridWidth / 2 : width() / 2;
    drawer.Draw(&dc, nullptr, centre, bottom, 100, drawScale, &m_stringXs, &m_rowYs, 0, 0,
                CGuitarChordChunkDrawer::kOwnColour, CGuitarChordChunkDrawer::kDrawAll);
}

// Without a handler the press is simply dropped: the base class is not called, so the event does
// not pass on to the parent. Moves and releases work the same way.
void CGuchCtrl::mousePressEvent(QMouseEvent* event)
{
    if (onMousePress)
        onMousePress(event);
}

void CGuchCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (onMouseMove)
        onMouseMove(event);
}

void CGuchCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (onMouseRelease)
        onMouseRelease(event);
}
