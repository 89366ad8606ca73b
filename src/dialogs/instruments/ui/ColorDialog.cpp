/*
 * Wraps Qt's colour chooser around one process-wide table of custom colours. The constructor
 * copies the table into the chooser's slots, and done copies the user's changes back before the
 * result is handled, whether the dialog was accepted or not. Colours cross between QColor and a
 * number with red in the lowest byte.
 */
#include "dialogs/instruments/ui/ColorDialog.h"

#include <algorithm>

namespace {

constexpr CustomColorTable kStartColors = {
    0xF0FFFFU, 0xFFF0F0U, 0xFFF0FFU, 0xF0FFF0U, 0xFFFFF0U, 0xF0F0FFU, 0xF0F0F0U, kFreeCustomColor,
    kFreeCustomColor, kFreeCustomColor, kFreeCustomColor, kFreeCustomColor, kFreeCustomColor,
    kFreeCustomColor, kFreeCustomColor, kFreeCustomColor,
};

int ChooserCount()
{
    // Bounds the loops by the smaller of Qt's slot count and the table size, so neither is
    // overrun.
    return std::min(QColorDialog::customCount(), static_cast<int>(CustomColorTable().size()));
}

QColor ChooserColorOf(uint32_t entry)
{
    // A free entry shows as white.
    return entry == kFreeCustomColor ? QColor(Qt::white) : ColorRefToQColor(entry);
}

// The chooser's own custom colours from the table.
void LoadChooserColors()
{
    for (int i = 0; i < ChooserCount(); ++i)
        QColorDialog::setCustomColor(i, ChooserColorOf(CustomColors()[static_cast<std::size_t>(i)]));
}

// Colours the user put into the chooser's custom slots go back into the table.
void StoreChooserColors()
{
    CustomColorTable& table = CustomColors();
    for (int i = 0; i < ChooserCount(); ++i) {
        const QColor shown = QColorDialog::customColor(i);
        // Only a slot that differs from what was loaded is written back, so an untouched free
        // entry stays free and does not turn into white.
        if (shown != ChooserColorOf(table[static_cast<std::size_t>(i)]))
            table[static_cast<std::size_t>(i)] = QColorToColorRef(shown);
    }
}

} // namespace

CustomColorTable& CustomColors()
{
    static CustomColorTable table = kStartColors;
    return table;
}

void ResetCustomColors()
{
    CustomColors() = kStartColors;
}

void AddCustomColor(uint32_t colour)
{
    CustomColorTable& table = CustomColors();
    if (std::any_of(table.begin(), table.end(),
                    [colour](uint32_t entry) { return entry != kFreeCustomColor && entry == colour; }))
        return;
    // With no free entry left, entry 0 is overwritten.
    const auto free = std::find(table.begin(), table.end(), kFreeCustomColor);
    *(free != table.end() ? free : table.begin()) = colour;
}

QColor ColorRefToQColor(uint32_t colour)
{
    // 0x0000FF gives pure red, 0xFF0000 pure blue.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

uint32_t QColorToColorRef(const QColor& colour)
{
    return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
           (static_cast<uint32_t>(colour.blue()) << 16);
}

CMVColorDlg::CMVColorDlg(uint32_t initial, uint32_t /*flags*/, QWidget* parent)
    : QColorDialog(parent), m_colour(initial & 0x00FFFFFFU)
{
    // Masking the top byte above means the start colour can't equal the free marker.
    setOption(QColorDialog::DontUseNativeDialog);
    AddCustomColor(m_colour);
    LoadChooserColors();
    setCurrentColor(ColorRefToQColor(m_colour));
}

CMVColorDlg::~CMVColorDlg() = default;

int CMVColorDlg::DoModal()
{
    return exec();
}

void CMVColorDlg::done(int result)
{
    // Must come first: the load below would overwrite slots the user has changed.
    StoreChooserColors();
    if (result == QDialog::Accepted) {
        m_colour = QColorToColorRef(currentColor());
        AddCustomColor(m_colour);
    }
    LoadChooserColors();
    QColorDialog::done(result);
}
