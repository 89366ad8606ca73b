#pragma once
// Virtual-key codes: the editing keys the score editor and its text editor
// take, and the one table that maps Qt's keys to codes and back.

namespace vkey {

constexpr int kBack = 8, kReturn = 13, kEscape = 27, kSpace = 32;
constexpr int kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr int kDelete = 46;
constexpr int kDigit0 = 48, kDigit9 = 57;

} // namespace vkey

// The code of a Qt key (Qt::Key value) among the editing keys above; 0 for
// any other key. Keypad digits give the digit codes.
int VirtualKeyOfQtKey(int qtKey);
// The virtual-key code of any Qt key (letters, digits, function keys and the
// US layout's others); `keypad` gives the keypad codes of digits. 0 for none.
int VirtualKeyOfQtKey(int qtKey, bool keypad);
// The Qt key of a virtual-key code; 0 for none.
int QtKeyOfVirtualKey(int virtualKey);
