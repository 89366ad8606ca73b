/*
 * Draws the console's control pictures in code and hands them out by resource id.
 * DrawConsoleBitmap is the way in: its switch picks a small drawing helper for the id, and the
 * transport faces come from LoadPaletteBitmap instead. The button, groove and thumb helpers start
 * from a black image and paint over it. Where a face has a mask, Clip blackens the pixels that the
 * mask marks as background, so the size and radius given to RoundMask must be the same for the
 * face and for its mask id. No state is kept, so a repeated id is drawn again.
 */
#include "playback/ui/ConsoleBitmaps.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "dialogs/palettes/ui/PaletteBitmaps.h"

namespace {

enum class Look { Normal, Pressed, Disabled };

QImage Blank(int width, int height)
{
    // QImage leaves new pixels uninitialised, so the fill is needed: the corners outside a rounded
    // shape would otherwise hold random values.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// A monochrome mask: black inside the rounded rectangle, white outside.
QImage RoundMask(int width, int height, double radius)
{
    QImage shape(width, height, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    // Without antialiasing the shape has a hard edge, which a picture of one bit per pixel needs.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(0, 0, width, height), radius, radius);
    painter.end();
    QImage mask(width, height, QImage::Format_Mono);
    // In a Mono image setPixel takes an index into this table, not a colour: 0 is black and lets
    // the face show, 1 is white and keeps the background.
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.setPixel(x, y, qAlpha(shape.pixel(x, y)) > 127 ? 0 : 1);
    return mask;
}

// Keeps the face black where the mask is white, as the mask's drawing needs.
QImage Clip(QImage face, const QImage& mask)
{
    // Both images are walked with the face's coordinates, so the mask must be at least as large as
    // the face. The face is taken by value, so the caller's image stays as it was.
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (mask.pixelIndex(x, y) == 1)
                face.setPixel(x, y, qRgb(0, 0, 0));
    return face;
}

QImage Bevel(int width, int height, Look look, double radius)
{
    QImage image = Blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = look == Look::Disabled ? QColor(200, 200, 200) : QColor(186, 196, 214);
    QLinearGradient gradient(0, 0, 0, height);
    // A raised button runs from light at the top to dark at the bottom. The pressed look turns
    // this round, which makes the face appear sunk.
    gradient.setColorAt(0, look == Look::Pressed ? base.darker(130) : base.lighter(125));
    gradient.setColorAt(1, look == Look::Pressed ? base.lighter(105) : base.darker(125));
    painter.setPen(QPen(QColor(90, 98, 118), 1));
    painter.setBrush(gradient);
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the outline stays sharp and
    // is not cut off at the image's edge.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), radius, radius);
    return image;
}

void Arrow(QImage& image, bool up, Look look)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    // The arrow scales with the height up to 14 pixels: a 14-pixel button gives 3.92, a triangle
    // about 11 wide and 6 high, and a 12-pixel one gives 3.36.
    const double half = std::min(image.height(), 14) * 0.28;
    QPainterPath path;
    if (up) {
        path.moveTo(cx - half * 1.4, cy + half * 0.7);
        path.lineTo(cx + half * 1.4, cy + half * 0.7);
        path.lineTo(cx, cy - half * 0.8);
    } else {
        path.moveTo(cx - half * 1.4, cy - half * 0.7);
        path.lineTo(cx + half * 1.4, cy - half * 0.7);
        path.lineTo(cx, cy + half * 0.8);
    }
    path.closeSubpath();
    painter.fillPath(path, look == Look::Disabled ? QColor(150, 150, 150) : QColor(30, 36, 52));
}

QImage ComboButton(Look look)
{
    QImage face = Bevel(14, 14, look, 3);
    Arrow(face, false, look);
    return Clip(face, RoundMask(14, 14, 3));
}

QImage DropButton(bool up, Look look)
{
    QImage face = Bevel(100, 12, look, 2);
    Arrow(face, up, look);
    return face;
}

QImage Groove(int width, int height, bool vertical)
{
    QImage image = Blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), QColor(150, 158, 176));
    // The slot is 3 pixels thick and centred across the groove. At 13 x 100 it covers x 5 to 8 and
    // y 2 to 98; at 130 x 16 it covers x 3 to 127 and y 6.5 to 9.5.
    const QRectF slot = vertical ? QRectF(width / 2.0 - 1.5, 2, 3, height - 4) : QRectF(3, height / 2.0 - 1.5, width - 6, 3);
    painter.setPen(QPen(QColor(60, 66, 84), 1));
    painter.setBrush(QColor(36, 40, 52));
    painter.drawRoundedRect(slot, 1.5, 1.5);
    return image;
}

QImage Thumb(int width, int height)
{
    QImage image = Blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, QColor(244, 246, 250));
    gradient.setColorAt(1, QColor(160, 170, 190));
    painter.setPen(QPen(QColor(70, 76, 96), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
    painter.setPen(QColor(90, 98, 118));
    // Three grip lines, 3 pixels apart around the middle: a 19-pixel thumb has them at x 6.5, 9.5
    // and 12.5.
    for (int k = -1; k <= 1; ++k)
        painter.drawLine(QPointF(width / 2.0 + 3 * k, 4), QPointF(width / 2.0 + 3 * k, height - 4));
    return image;
}

QImage CheckBox(bool on)
{
    QImage face = Bevel(12, 12, Look::Normal, 2);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(2, 2, 8, 8), on ? QColor(250, 196, 40) : QColor(74, 80, 98));
    if (on) {
        painter.setPen(QPen(QColor(40, 30, 0), 1.6));
        painter.drawLine(QPointF(3.2, 6.2), QPointF(5.2, 8.6));
        painter.drawLine(QPointF(5.2, 8.6), QPointF(9, 3.4));
    }
    // Painting ends before the image is passed on, so that Clip works on a finished picture.
    painter.end();
    return Clip(face, RoundMask(12, 12, 2));
}

} // namespace

std::vector<int> ConsoleBitmapIds()
{
    // These ids must stay in step with the cases of DrawConsoleBitmap. The gaps at 20816 and 20818
    // are real: no picture is drawn for them.
    std::vector<int> ids = {148, 149, 150, 151, 152, 153, 154, 155, 156};
    for (int id = 652; id <= 667; ++id)
        ids.push_back(id);
    for (int id : {761, 762, 763, 764, 20813, 20814, 20815, 20817, 20819})
        ids.push_back(id);
    return ids;
}

bool IsConsoleMask(int id)
{
    // These are the ids for which DrawConsoleBitmap returns a bare RoundMask, so a new mask id has
    // to be added in both places.
    return id == 149 || id == 762 || id == 764 || id == 20813;
}

QImage DrawConsoleBitmap(int id)
{
    switch (id) {
    case 148: return ComboButton(Look::Normal);
    case 149: return RoundMask(14, 14, 3);
    case 150: return ComboButton(Look::Pressed);
    case 151: return DropButton(true, Look::Pressed);
    case 152: return DropButton(true, Look::Normal);
    case 153: return DropButton(false, Look::Pressed);
    case 154: return DropButton(false, Look::Normal);
    case 155: return DropButton(true, Look::Disabled);
    case 156: return DropButton(false, Look::Disabled);
    case 761: return Clip(Groove(130, 16, false), RoundMask(130, 16, 4));
    case 762: return RoundMask(130, 16, 4);
    case 763: return Clip(Thumb(19, 16), RoundMask(19, 16, 3));
    case 764: return RoundMask(19, 16, 3);
    case 20813: return RoundMask(12, 12, 2);
    case 20814: return CheckBox(true);
    case 20815: return CheckBox(false);
    case 20817: return Groove(13, 100, true);
    case 20819: return Thumb(13, 13);
    default: break;
    }
    if (id >= 652 && id <= 667) {
        // The transport faces are copied without a mask: laid on the console's face colour.
        const QPixmap picture = LoadPaletteBitmap(id);
        // A picture that failed to load gives the same null image as an unknown id, so callers
        // have one case to check.
        if (picture.isNull())
            return {};
        // The picture may be drawn for a scaled screen: the face keeps its size in pixels of the layout.
        QImage face(picture.deviceIndependentSize().toSize(), QImage::Format_RGB32);
        face.fill(QColor(212, 208, 200));
        QPainter painter(&face);
        painter.drawPixmap(0, 0, picture);
        return face;
    }
    return {};
}
