// The column list's drawing rules: cell colours and enabling by style,
// columns from the tab stops, shortening with "...", the marker square, the
// editor cell and the scroll codes of keys.

#include <gtest/gtest.h>

#include "dialogs/layout/ScrollListRules.h"

namespace scroll_list_rules_test {

using namespace scroll_list;
// The list's rectangle, not the page one of the score headers.
using scroll_list::PixelRect;

namespace {

const SystemColours kColours{0x000000, 0xFFFFFF, 0x808080};
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;

} // namespace

TEST(ScrollListRules, CellLooksFollowTheStyleBits)
{
    struct Case {
        const char* name;
        uint32_t style;
        CellRecord row;
        CellRecord column;
        bool selected;
        bool window;
        CellLook look;
    };
    const Case cases[] = {
        {"column colour without 0x01", 0, {kRed, 1}, {kBlue, 1}, false, true, {kBlue, true}},
        {"row colour under 0x01", kRowColours, {kRed, 1}, {kBlue, 1}, false, true, {kRed, true}},
        {"selected takes the highlight text", 0, {kRed, 1}, {kBlue, 1}, true, true, {0xFFFFFF, true}},
        {"0x08 keeps the colour when selected", kKeepColourSelected, {kRed, 1}, {kBlue, 1}, true, true,
         {kBlue, true}},
        {"under 0x01 a row colour unlike the column's wins", kRowColours, {kRed, 1}, {kBlue, 1}, true, true,
         {kRed, true}},
        {"under 0x01 a row colour like the column's is highlighted", kRowColours, {kBlue, 1}, {kBlue, 1}, true,
         true, {0xFFFFFF, true}},
        {"both needed without 0x02", 0, {kRed, 0}, {kBlue, 1}, false, true, {0x808080, false}},
        {"either is enough under 0x02", kRowOrColumnEnables, {kRed, 0}, {kBlue, 1}, false, true, {kBlue, true}},
        {"neither under 0x02", kRowOrColumnEnables, {kRed, 0}, {kBlue, 0}, false, true, {0x808080, false}},
        {"a disabled window greys every cell", kRowOrColumnEnables, {kRed, 1}, {kBlue, 1}, false, false,
         {0x808080, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LookOfCell(c.style, c.row, c.column, c.selected, c.window, kColours), c.look);
    }
}

TEST(ScrollListRules, DisabledRowsLookSelectedOnlyWithoutStyle04)
{
    EXPECT_TRUE(RowLooksSelected(true, true, 0, {0, 0}));
    EXPECT_FALSE(RowLooksSelected(true, true, kDisabledNotSelected, {0, 0}));
    EXPECT_TRUE(RowLooksSelected(true, true, kDisabledNotSelected, {0, 1}));
    EXPECT_FALSE(RowLooksSelected(false, true, 0, {0, 1}));
    EXPECT_FALSE(RowLooksSelected(true, false, 0, {0, 1}));
}

TEST(ScrollListRules, ColumnsFollowTheTabStops)
{
    const PixelRect row{10, 0, 300, 16};
    const std::vector<PixelRect> cells = ColumnCells(row, {30, 100});
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], (PixelRect{10, 0, 40, 16}));
    EXPECT_EQ(cells[1], (PixelRect{40, 0, 110, 16}));
    EXPECT_EQ(cells[2], (PixelRect{110, 0, 300, 16}));
    // Without stops a row is one cell.
    EXPECT_EQ(ColumnCells(row, {}), std::vector<PixelRect>{row});
    EXPECT_EQ(ColumnAt({30, 100}, 29), 0);
    EXPECT_EQ(ColumnAt({30, 100}, 30), 1);
    EXPECT_EQ(ColumnAt({30, 100}, 500), 2);
}

TEST(ScrollListRules, ShortenedTextsEndInDotsAndFitTheCellLessTheGap)
{
    // Every character 7 pixels wide.
    const auto width = [](const std::string& text) { return static_cast<int>(text.size()) * 7; };
    struct Case {
        const char* text;
        int right;
        int gap;
        const char* expected;
    };
    const Case cases[] = {
        {"Violin", 60, 0, "Violin"},      // fits
        {"Violoncello", 60, 0, "Violo..."}, // 8 x 7 = 56 <= 60, 9 x 7 = 63
        {"Violoncello", 60, 6, "Viol..."},  // 54 available
        {"Violoncello", 10, 0, "..."},     // nothing fits: "..." itself
        {"Violoncello", 0, 6, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PixelRect cell{0, 0, c.right, 16};
        const std::string shortened = ShortenToFit(c.text, cell, c.gap, width);
        EXPECT_EQ(shortened, c.expected);
        if (shortened != c.text && shortened != "...") {
            EXPECT_LE(width(shortened), c.right - c.gap);
        }
    }
    // Multi-byte characters are never cut in half.
    const std::string umlauts = "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";
    const auto glyphs = [](const std::string& text) {
        int count = 0;
        for (const char ch : text)
            count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        return count * 7;
    };
    EXPECT_EQ(ShortenToFit(umlauts, {0, 0, 35, 16}, 0, glyphs), "\xC3\xBC\xC3\xBC...");
}

TEST(ScrollListRules, MarkerSquareSitsLeftOrCentred)
{
    // Wide: a square of its height at the left edge of the shrunk cell.
    EXPECT_EQ(MarkerSquare({0, 0, 40, 16}), (PixelRect{2, 2, 14, 14}));
    // Tall: a square of its width, centred vertically.
    EXPECT_EQ(MarkerSquare({0, 0, 14, 30}), (PixelRect{2, 10, 12, 20}));
}

TEST(ScrollListRules, EditorCellIsGrownAndMovedLeft)
{
    const PixelRect row{5, 20, 305, 36};
    // Column 1 spans stops 30 to 100: two more above and below, one narrower, two left.
    EXPECT_EQ(EditCell(row, {30, 100}, 1), (PixelRect{5 + 30 - 2, 18, 5 + 100 - 1 - 2, 38}));
    EXPECT_EQ(EditCell(row, {30, 100}, 0), (PixelRect{5 - 2, 18, 5 + 30 - 3, 38}));
    // Past the last stop: to the row's right edge.
    EXPECT_EQ(EditCell(row, {30, 100}, 2), (PixelRect{5 + 100 - 2, 18, 305 - 3, 38}));
}

TEST(ScrollListRules, KeysPostTheirScrollCodes)
{
    EXPECT_EQ(ScrollCodeForKey(ListKey::PageUp), 2);
    EXPECT_EQ(ScrollCodeForKey(ListKey::PageDown), 3);
    EXPECT_EQ(ScrollCodeForKey(ListKey::End), 7);
    EXPECT_EQ(ScrollCodeForKey(ListKey::Home), 6);
    EXPECT_EQ(ScrollCodeForKey(ListKey::Down), 1);
    EXPECT_EQ(ScrollCodeForKey(ListKey::Other), 0);
}

}  // namespace scroll_list_rules_test
