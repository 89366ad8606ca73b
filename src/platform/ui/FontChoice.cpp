/*
 * Converts between LOGFONT and QFont and lets the user pick a font and a colour. The picker hands
 * the whole request to an installed chooser if there is one; otherwise it shows Qt's font dialog,
 * then its colour dialog, and writes the results back only when both are accepted.
 */
#include "platform/ui/FontChoice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QColorDialog>
#include <QFont>
#include <QFontDialog>
#include <QFontMetrics>

namespace {

FontChooser& Chooser()
{
    static FontChooser chooser;
    return chooser;
}

} // namespace

QFont LogFontToQFont(const LOGFONT& font)
{
    QFont qfont(QString::fromStdString(font.lfFaceName));
    // A negative height is the character height, a positive one the cell's; both in pixels.
    const int height = std::max(1, std::abs(font.lfHeight));
    qfont.setPixelSize(height);
    // A weight of zero or less means no preference and becomes Normal; others are held to Qt's 1
    // to 1000.
    qfont.setWeight(font.lfWeight > 0 ? static_cast<QFont::Weight>(std::clamp(int(font.lfWeight), 1, 1000))
                                      : QFont::Normal);
    qfont.setItalic(font.lfItalic != 0);
    qfont.setUnderline(font.lfUnderline != 0);
    qfont.setStrikeOut(font.lfStrikeOut != 0);
    // The cell holds ascent and descent: the em shrinks to fit it.
    if (font.lfHeight > 0)
        if (const int cell = QFontMetrics(qfont).height(); cell > 0)
            qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * height / cell))));
    return qfont;
}

// Fields not set here keep their values from the base.
LOGFONT QFontToLogFont(const QFont& qfont, const LOGFONT& base)
{
    LOGFONT font = base;
    SetLogFontFaceName(font, qfont.family().toStdString());
    // The pixel size is -1 for a font sized in points, which is then converted at 96 dpi: 12
    // points give 16 pixels.
    const int pixels = qfont.pixelSize() > 0 ? qfont.pixelSize()
                                             : static_cast<int>(std::lround(qfont.pointSizeF() * 96.0 / 72.0));
    font.lfHeight = -pixels;
    font.lfWeight = qfont.weight();
    font.lfItalic = qfont.italic() ? 1 : 0;
    font.lfUnderline = qfont.underline() ? 1 : 0;
    font.lfStrikeOut = qfont.strikeOut() ? 1 : 0;
    return font;
}

// Returns the previous chooser, so a caller can put it back later.
FontChooser SetFontChooser(FontChooser chooser)
{
    return std::exchange(Chooser(), std::move(chooser));
}

bool ChooseFontWithColour(QWidget* parent, LOGFONT& font, uint32_t& colour)
{
    if (Chooser())
        return Chooser()(parent, font, colour);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, LogFontToQFont(font), parent);
    if (!ok)
        return false;
    // Red is in the lowest byte, so 0x0000FF is pure red.
    const QColor start(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    const QColor picked = QColorDialog::getColor(start, parent);
    if (!picked.isValid())
        return false;
    font = QFontToLogFont(chosen, font);
    colour = uint32_t(picked.red()) | uint32_t(picked.green()) << 8 | uint32_t(picked.blue()) << 16;
    return true;
}
