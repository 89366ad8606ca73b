#pragma once
// Key codes of the editing keys, as the score editor and its text editor
// take them, and the one table that maps Qt's keys to them.

namespace vkey {

constexpr int kBack = 8, kReturn = 13, kEscape = 27, kSpace = 32;
constexpr int kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr int kDelete = 46;
constexpr int kDigit0 = 48, kDigit9 = 57;

} // namespace vkey

// The code of a Qt key (Qt::Key value); 0 for a key without one. Keypad
// digits give the digit codes.
int VirtualKeyOfQtKey(int qtKey);
