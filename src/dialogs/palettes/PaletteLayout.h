#pragma once
// What the seven symbol palettes and their eighteen fly-outs hold: window
// ids, cell sizes, columns, default places and the buttons in order with
// their command ids and base bitmaps.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace palette_layout {

constexpr int kPaletteCount = 7;
constexpr int kFlyoutCount = 18;
constexpr int kFirstWindowId = 16384;  // palette i has window id 16384 + i
constexpr int kFirstFlyoutId = 16366;  // fly-out index = title id - 16366
constexpr int kPlaceHolder = -1;       // the blank of the key-signature fly-out
constexpr int kPlaceHolderBitmap = 41744;
constexpr int kFlyoutMarker = 334;
constexpr int kRehearsalFlyout = 16366;
constexpr int kRehearsalBitmapBase = 41577;

struct Button {
    int command;
    int base;       // bitmaps base + 0 normal, + 1 pressed, + 2 disabled, + 3 hover
    int flyout = 0; // title id of the fly-out hanging from it, 0 for none
};

struct Flyout {
    int titleId;
    int columns; // 0: one row
    std::span<const Button> buttons;
};

struct Palette {
    int windowId;
    int cellWidth;
    int cellHeight;
    int columns;
    int x; // default corner, before the work area's corner is added
    int y;
    bool shown;
    std::span<const Button> buttons;
};

const Palette& GetPalette(int index);
// Null for a title id outside 16366 to 16383.
const Flyout* GetFlyout(int titleId);
// The order the palettes are created in (window ids).
const std::array<int, kPaletteCount>& CreationOrder();

// The four bitmap ids of a button in the order normal, hover, disabled, pressed.
std::array<int, 4> ButtonBitmaps(int command, int base);
// The base bitmap of a rehearsal-mark button (16536 + k), numbers or letters.
int RehearsalBase(int command, bool letters);

// The default position words (resource 299): bits 0-11 x, 12-23 y, 31 shown.
const std::array<uint32_t, kPaletteCount>& DefaultPositions();
uint32_t PackPosition(int x, int y, bool shown);
inline int PositionX(uint32_t word) { return static_cast<int>(word & 0xFFF); }
inline int PositionY(uint32_t word) { return static_cast<int>((word >> 12) & 0xFFF); }
inline bool PositionShown(uint32_t word) { return (word & 0x80000000u) != 0; }

// A command's string split at the line feed: status-bar prompt and tool tip
// (a text without a tip repeats the prompt).
std::pair<std::string, std::string> PromptAndTip(const std::string& text);

// The palette an F key shows (2 to 9), or -1.
int PaletteOfFunctionKey(int number);

} // namespace palette_layout
