/*
 * Translates between Qt key values and virtual-key codes, in both directions. Letters, digits and
 * function keys are computed from their ranges, and other keys are searched for in one shared
 * table, with 0 as the answer when nothing matches. The one-argument lookup runs the full lookup
 * and then lets only the editing keys through.
 */
#include "platform/VirtualKeys.h"

#include <Qt>

namespace {

struct KeyPair {
    int qtKey;
    int virtualKey;
};

// Keys outside letters, digits and function keys (US layout).
constexpr KeyPair kKeyTable[] = {
    {Qt::Key_Space, 0x20},      {Qt::Key_Comma, 0xBC},      {Qt::Key_Period, 0xBE},     {Qt::Key_Slash, 0xBF},
    {Qt::Key_Semicolon, 0xBA},  {Qt::Key_Equal, 0xBB},      {Qt::Key_Minus, 0xBD},      {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_Return, 0x0D},     {Qt::Key_Enter, 0x0D},      {Qt::Key_Tab, 0x09},        {Qt::Key_Backspace, 0x08},
    {Qt::Key_Escape, 0x1B},     {Qt::Key_Left, 0x25},       {Qt::Key_Up, 0x26},         {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},       {Qt::Key_Insert, 0x2D},     {Qt::Key_Delete, 0x2E},     {Qt::Key_Home, 0x24},
    {Qt::Key_End, 0x23},        {Qt::Key_PageUp, 0x21},     {Qt::Key_PageDown, 0x22},   {Qt::Key_Shift, 0x10},
    {Qt::Key_Control, 0x11},    {Qt::Key_Alt, 0x12},        {Qt::Key_Pause, 0x13},      {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Asterisk, 0x6A},   {Qt::Key_Plus, 0x6B},
};

} // namespace

// Not an exact inverse: 0x0D is in the table twice and the first row wins, so it gives Key_Return
// and never Key_Enter.
int QtKeyOfVirtualKey(int virtualKey)
{
    // Qt gives letters and digits their ASCII values, which are also their virtual-key codes.
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        return virtualKey;
    if (virtualKey >= 0x70 && virtualKey <= 0x7B)
        return Qt::Key_F1 + (virtualKey - 0x70);
    // Keypad digits become plain digits, 0x65 giving Key_5, so the caller loses the keypad
    // distinction.
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
        return Qt::Key_0 + (virtualKey - 0x60);
    for (const KeyPair& pair : kKeyTable)
        if (pair.virtualKey == virtualKey)
            return pair.qtKey;
    return 0;
}


int VirtualKeyOfQtKey(int qtKey, bool keypad)
{
    // Must come before the plain digit test, which would otherwise answer 0x35 instead of 0x65 for
    // a keypad 5.
    if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 0x60 + (qtKey - Qt::Key_0);
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return 0x70 + (qtKey - Qt::Key_F1);
    for (const KeyPair& pair : kKeyTable)
        if (pair.qtKey == qtKey)
            return pair.virtualKey;
    return 0;
}

int VirtualKeyOfQtKey(int qtKey)
{
    const int code = VirtualKeyOfQtKey(qtKey, false);
    // Space to Down is one unbroken run, 32 to 40, which takes in the paging keys, End and Home.
    // Tab (9) and Insert (45) have table rows but fall outside, so they give 0.
    const bool editing = code == vkey::kBack || code == vkey::kReturn || code == vkey::kEscape ||
                         (code >= vkey::kSpace && code <= vkey::kDown) || code == vkey::kDelete ||
                         (code >= vkey::kDigit0 && code <= vkey::kDigit9);
    return editing ? code : 0;
}
