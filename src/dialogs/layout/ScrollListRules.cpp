/*
 * Works out how list rows look and where their cells lie, by plain calculation with no state kept
 * between calls. RowLooksSelected settles the kind of flag LookOfCell takes when it picks a cell's
 * colour. ColumnCells, ColumnAt and EditCell read the same kind of stops, which must ascend.
 */
#include "dialogs/layout/ScrollListRules.h"

#include <algorithm>

namespace scroll_list {

bool RowLooksSelected(bool windowEnabled, bool selected, uint32_t style, const CellRecord& row)
{
    return windowEnabled && selected && !((style & kDisabledNotSelected) && !row.enabled);
}

CellLook LookOfCell(uint32_t style, const CellRecord& row, const CellRecord& column, bool looksSelected,
                    bool windowEnabled, const SystemColours& colours)
{
    CellLook look;
    const bool rowColour = (style & kRowColours) != 0;
    look.colour = rowColour ? row.colour : column.colour;
    // Under kRowColours a row colour that differs from the column's survives selection; one equal
    // to it gives way to the highlight.
    if (looksSelected && !(style & kKeepColourSelected) && !(rowColour && row.colour != column.colour))
        look.colour = colours.highlightText;
    const bool cellEnabled = (style & kRowOrColumnEnables) ? (row.enabled || column.enabled)
                                                           : (row.enabled && column.enabled);
    look.enabled = cellEnabled && windowEnabled;
    // Comes last so that grey overrides both the chosen colour and the highlight.
    if (!look.enabled)
        look.colour = colours.greyText;
    return look;
}

// Stops 50 and 120 in a row from 10 to 300 give the spans 10-60, 60-130 and 130-300.
std::vector<PixelRect> ColumnCells(const PixelRect& row, const std::vector<int>& stops)
{
    std::vector<PixelRect> cells;
    int left = row.left;
    for (const int stop : stops) {
        cells.push_back({left, row.top, row.left + stop, row.bottom});
        left = row.left + stop;
    }
    cells.push_back({left, row.top, row.right, row.bottom});
    return cells;
}

// At 10 pixels a character, "Violins" in 55 available pixels becomes "Vi...": that takes 50, and
// "Vio..." would take 60.
std::string ShortenToFit(const std::string& text, const PixelRect& cell, int gap,
                         const std::function<int(const std::string&)>& width)
{
    const int available = (cell.right - gap) - cell.left;
    if (width(text) <= available)
        return text;
    static const std::string kDots = "...";
    std::string prefix;
    // Whole UTF-8 characters only.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at + 1;
        // Bytes of the form 10xxxxxx continue a character, so they are taken along with its first
        // byte.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        const std::string candidate = prefix + text.substr(at, next - at);
        if (width(candidate + kDots) > available)
            break;
        prefix = candidate;
        at = next;
    }
    return prefix + kDots;
}

// A wide cell puts the square at the left, a tall one centres it vertically: 40 by 20 at the
// origin gives {2, 2, 18, 18}, 14 by 30 gives {2, 10, 12, 20}.
PixelRect MarkerSquare(const PixelRect& cell)
{
    PixelRect inner{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
    const int width = Width(inner);
    const int height = Height(inner);
    if (width > height)
        return {inner.left, inner.top, inner.left + height, inner.bottom};
    if (height > width) {
        const int top = inner.top + (height - width) / 2;
        return {inner.left, top, inner.right, top + width};
    }
    return inner;
}

// An x on a stop belongs to the column on its right: with stops 50 and 120, 49 gives 0 and 50
// gives 1.
int ColumnAt(const std::vector<int>& stops, int x)
{
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (x < stops[i])
            return static_cast<int>(i);
    return static_cast<int>(stops.size());
}

PixelRect EditCell(const PixelRect& row, const std::vector<int>& stops, int column)
{
    int left = 0;
    int right = 0;
    if (column >= 0 && static_cast<std::size_t>(column) < stops.size()) {
        left = column == 0 ? 0 : stops[static_cast<std::size_t>(column) - 1];
        right = stops[static_cast<std::size_t>(column)];
        left += row.left;
        right += row.left;
    } else {
        // A negative column also lands here and gets the last span.
        left = row.left + (stops.empty() ? 0 : stops.back());
        right = row.right;
    }
    return {left - 2, row.top - 2, right - 1 - 2, row.bottom + 2};
}

int ScrollCodeForKey(ListKey key)
{
    switch (key) {
    case ListKey::PageUp: return 2;
    case ListKey::PageDown: return 3;
    case ListKey::End: return 7;
    case ListKey::Home: return 6;
    case ListKey::Down: return 1;
    default: return 0;
    }
}

} // namespace scroll_list
