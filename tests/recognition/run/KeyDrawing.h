#pragma once
// Key signs drawn by the tests on a synthetic stave of five lines.

#include "recognition/run/KeyTemplates.h"
#include "recognition/run/StaveTable.h"
#include "SyntheticPage.h"

// The y of a stave position code on a stave whose top line is at top.
inline int StaveCodeY(int top, int spacing, int code) {
    CStaveCut cut;
    cut.lineCount = 5;
    for (int k = 0; k < 5; ++k) cut.lineY[k] = top + k * spacing;
    return PositionCodeY(cut, code);
}

// A natural at (x, y): the left stroke reaches higher, the right one lower.
inline void DrawNatural(SyntheticPage& page, int x, int y) {
    page.Fill(x, y - 28, x + 3, y + 12);
    page.Fill(x + 10, y - 12, x + 13, y + 28);
    page.Fill(x, y - 9, x + 13, y - 4);
    page.Fill(x, y + 4, x + 13, y + 9);
}
