#include "platform/VirtualKeys.h"

#include <Qt>

int VirtualKeyOfQtKey(int qtKey)
{
    static constexpr struct {
        int qt;
        int code;
    } kTable[] = {
        {Qt::Key_Backspace, vkey::kBack}, {Qt::Key_Return, vkey::kReturn},  {Qt::Key_Enter, vkey::kReturn},
        {Qt::Key_Escape, vkey::kEscape},  {Qt::Key_Space, vkey::kSpace},    {Qt::Key_PageUp, vkey::kPageUp},
        {Qt::Key_PageDown, vkey::kPageDown}, {Qt::Key_End, vkey::kEnd},     {Qt::Key_Home, vkey::kHome},
        {Qt::Key_Left, vkey::kLeft},      {Qt::Key_Up, vkey::kUp},          {Qt::Key_Right, vkey::kRight},
        {Qt::Key_Down, vkey::kDown},      {Qt::Key_Delete, vkey::kDelete},
    };
    for (const auto& row : kTable)
        if (row.qt == qtKey)
            return row.code;
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return vkey::kDigit0 + (qtKey - Qt::Key_0);
    return 0;
}
