#pragma once
// Places the controls of preference items in rows of a group: a label at
// the left, its control at the right. Each call describes the controls of
// the item defined just before it.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/PropertyControl.h"

class IPropertiesOwner;

class CPreferenceRows {
public:
    static constexpr int kRowHeight = 25;
    static constexpr int kControlHeight = 22;

    explicit CPreferenceRows(IPropertiesOwner& owner) : m_owner(owner) {}

    void Page(const CPropertyText& title);
    // A new group; rows restart at its top, in one full-width column.
    void Group(const CPropertyText& label, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Splits the group into `count` columns and continues in `column` at `row`.
    void Column(int column, int count, int row = 0);
    void Row(int row) { m_row = row; }

    void Check(const CPropertyText& text);
    void List(const CPropertyText& label, std::vector<std::string> entries);
    void FontList(const CPropertyText& label);
    void Edit(const CPropertyText& label);
    void Spin(const CPropertyText& label, int low, int high);
    void Slider(const CPropertyText& label, int low, int high);
    // A label, a button that opens the colour chooser, and a swatch.
    void Colour(const CPropertyText& label, const CPropertyText& button = "Change");
    void Button(const CPropertyText& caption);
    // Radio buttons for the values 0, 1, ... side by side on one row.
    void Radios(const std::vector<std::string>& captions);
    // A label of the last item on a row of its own.
    void Note(const CPropertyText& text, int rows = 1);

    // Rectangles of the current row, relative to the group's inner area.
    CPropertyRect Whole() const;
    CPropertyRect Label() const;
    CPropertyRect Control() const;
    CPropertyRect Cell(int left, int right, int height = kControlHeight) const;
    int Top() const { return m_row * kRowHeight; }

    IPropertiesOwner& Owner() { return m_owner; }

private:
    IPropertiesOwner& m_owner;
    int m_innerWidth = 0;
    int m_columnLeft = 0;
    int m_columnWidth = 0;
    int m_row = 0;
};
