/*
 * Lays out dialog controls on a grid of fixed-height rows and hands each one to the settings
 * owner, which attaches it to the item defined last. Group sets the inner width, Column derives a
 * left edge and a width from it, and the row calls combine these with the current row into
 * rectangles, then move the row on. Group therefore has to run before a row has a usable width,
 * and an item has to be defined before the call that describes it.
 */
#include "settings/PreferenceRows.h"

#include "settings/PropertiesOwner.h"

namespace {

// A group's frame less its border and caption.
constexpr int kFrameInset = 18;
constexpr int kGap = 5;

} // namespace

void CPreferenceRows::Page(const CPropertyText& title)
{
    m_owner.DefinePage(title);
}

void CPreferenceRows::Group(const CPropertyText& label, int32_t left, int32_t top, int32_t right,
                            int32_t bottom)
{
    m_owner.DefineGroup(label, left, top, right, bottom);
    m_innerWidth = right - left - kFrameInset;
    Column(0, 1);
}

void CPreferenceRows::Column(int column, int count, int row)
{
    // The gaps come off before the division: a group 398 wide has 380 inside, so two columns get
    // (380 - 5) / 2 = 187 each and column 1 starts at 192. `count` must not be 0.
    m_columnWidth = (m_innerWidth - kGap * (count - 1)) / count;
    m_columnLeft = column * (m_columnWidth + kGap);
    m_row = row;
}

CPropertyRect CPreferenceRows::Cell(int left, int right, int height) const
{
    return {m_columnLeft + left, Top(), m_columnLeft + right, Top() + height};
}

CPropertyRect CPreferenceRows::Whole() const
{
    return Cell(0, m_columnWidth);
}

CPropertyRect CPreferenceRows::Label() const
{
    // Multiplying first keeps the integer division exact enough: 187 * 11 / 20 = 102, so the
    // control runs from 107 to 187.
    return Cell(0, m_columnWidth * 11 / 20, 20);
}

CPropertyRect CPreferenceRows::Control() const
{
    return Cell(m_columnWidth * 11 / 20 + kGap, m_columnWidth);
}

void CPreferenceRows::Check(const CPropertyText& text)
{
    m_owner.AddCheckBox(text, Whole(), kRoleEditor);
    ++m_row;
}

void CPreferenceRows::List(const CPropertyText& label, std::vector<std::string> entries)
{
    m_owner.AddStatic(label, Label(), kRoleLabel);
    m_owner.AddComboTexts(std::move(entries), Control(), kRoleEditor);
    ++m_row;
}

void CPreferenceRows::FontList(const CPropertyText& label)
{
    m_owner.AddStatic(label, Label(), kRoleLabel);
    m_owner.AddComboSource(PropertyListSource::FontFamilies, Control(), kRoleEditor, true);
    ++m_row;
}

void CPreferenceRows::Edit(const CPropertyText& label)
{
    m_owner.AddStatic(label, Label(), kRoleLabel);
    m_owner.AddEdit(Control(), kRoleEditor);
    ++m_row;
}

void CPreferenceRows::Spin(const CPropertyText& label, int low, int high)
{
    const CPropertyRect control = Control();
    m_owner.AddStatic(label, Label(), kRoleLabel);
    m_owner.AddEdit({control.left, control.top, control.left + 80, control.bottom}, kRoleEditor,
                    kCompanionUpDown, low, high);
    ++m_row;
}

void CPreferenceRows::Slider(const CPropertyText& label, int low, int high)
{
    const CPropertyRect control = Control();
    m_owner.AddStatic(label, Label(), kRoleLabel);
    // The track ends 50 short of the column's edge, leaving a gap of 5 before the value label.
    m_owner.AddSlider({control.left, control.top, control.right - 50, control.bottom}, low, high,
                      kRoleEditor, kCompanionValueLabel,
                      {control.right - 45, control.top + 2, control.right, control.bottom}, "%d%%");
    ++m_row;
}

void CPreferenceRows::Colour(const CPropertyText& label, const CPropertyText& button)
{
    // The label takes what the button and the swatch leave.
    const int buttonLeft = m_columnWidth - 100;
    m_owner.AddStatic(label, Cell(0, buttonLeft - kGap, 20), kRoleLabel);
    m_owner.AddButton(button, Cell(buttonLeft, buttonLeft + 60), kRoleEditor);
    // The display role gives the swatch an id apart from the button's, so both can belong to one
    // item.
    const CPropertyRect swatch = Cell(buttonLeft + 65, buttonLeft + 95);
    m_owner.AddStatic("", {swatch.left, swatch.top + 2, swatch.right, swatch.bottom - 2}, kRoleDisplay);
    ++m_row;
}

void CPreferenceRows::Button(const CPropertyText& caption)
{
    m_owner.AddButton(caption, Whole(), kRoleEditor);
    ++m_row;
}

void CPreferenceRows::Radios(const std::vector<std::string>& captions)
{
    const int count = static_cast<int>(captions.size());
    // An empty list must not divide by zero; it adds no button but still uses up the row.
    const int width = count ? m_columnWidth / count : 0;
    for (int offset = 0; offset < count; ++offset)
        m_owner.AddRadioButton(captions[offset], Cell(offset * width, (offset + 1) * width - kGap),
                               kRoleEditor, offset);
    ++m_row;
}

void CPreferenceRows::Note(const CPropertyText& text, int rows)
{
    // Two rows give 2 * 25 - 5 = 45, which keeps 5 clear above the next row.
    m_owner.AddStatic(text, Cell(0, m_columnWidth, rows * kRowHeight - 5), kRoleLabel);
    m_row += rows;
}
