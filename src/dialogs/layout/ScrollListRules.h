#pragma once
// How the column list box of the layout dialogs draws a row: which colour
// and enabled state each cell takes, where the columns lie, how a text is
// shortened to its cell and where the marker circle goes. Colours are
// 0x00BBGGRR words.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout/DeviceContext.h"

namespace scroll_list {

// Style word bits.
constexpr uint32_t kRowColours = 0x01;       // the text colour comes from the row
constexpr uint32_t kRowOrColumnEnables = 0x02; // a cell is enabled when its row or its column is
constexpr uint32_t kDisabledNotSelected = 0x04; // a disabled row never looks selected
constexpr uint32_t kKeepColourSelected = 0x08;  // a selected row keeps its text colour
constexpr uint32_t kShortenTexts = 0x10;        // texts too wide end in "..."
constexpr uint32_t kNoRepaint = 0x10000;        // SetStyleFlags stores without repainting

// A row's or a column's record.
struct CellRecord {
    uint32_t colour = 0;
    int enabled = 1;
};

// The system colours a row is drawn with.
struct SystemColours {
    uint32_t windowText = 0x000000;
    uint32_t highlightText = 0xFFFFFF;
    uint32_t greyText = 0x808080;
};

using PixelRect = DeviceRect;
inline int Width(const PixelRect& rect) { return rect.right - rect.left; }
inline int Height(const PixelRect& rect) { return rect.bottom - rect.top; }

bool RowLooksSelected(bool windowEnabled, bool selected, uint32_t style, const CellRecord& row);

struct CellLook {
    uint32_t colour = 0;
    bool enabled = true;
    bool operator==(const CellLook&) const = default;
};
CellLook LookOfCell(uint32_t style, const CellRecord& row, const CellRecord& column, bool looksSelected,
                    bool windowEnabled, const SystemColours& colours);

// The n + 1 column spans of a row between its left and right edges for n
// stops (pixels from the row's left edge).
std::vector<PixelRect> ColumnCells(const PixelRect& row, const std::vector<int>& stops);

// The text as it fits (right - gap) - left pixels, else the longest prefix
// that fits with "..." after it ("..." at least). `width` measures a text.
std::string ShortenToFit(const std::string& text, const PixelRect& cell, int gap,
                         const std::function<int(const std::string&)>& width);

// The square the marker circle fills in a cell shrunk by 2 pixels on every side.
PixelRect MarkerSquare(const PixelRect& cell);

// The cell rectangle a list cell is edited in: the span of column `column`
// of the row (stops in pixels; past the last stop, to the row's right edge),
// grown by 2 pixels at the top and bottom, its right edge 1 pixel in and the
// whole moved 2 pixels left.
PixelRect EditCell(const PixelRect& row, const std::vector<int>& stops, int column);
// The column holding x (pixels from the row's left edge); the last one past the last stop.
int ColumnAt(const std::vector<int>& stops, int x);

// The vertical-scroll code the list posts to its parent after a key.
enum class ListKey { PageUp, PageDown, End, Home, Down, Other };
int ScrollCodeForKey(ListKey key);

} // namespace scroll_list
