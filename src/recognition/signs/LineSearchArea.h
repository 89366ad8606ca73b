#pragma once
// The area between a note placed off its stave and that stave, over which
// the stave's line search counts ledger lines.

#include "recognition/engine/Geometry.h"
#include "recognition/page/StaveTable.h"

class ILocPage;

struct LineSearchArea {
    int maxLines = 0; // 0: the note lies on the stave, nothing to search
    LTRBRect rect;
    CStaveCut cut;
};

// The search of CountLinesToStave for position code c (128 the bottom line,
// 136 the top line) and the note's rectangle on stave s.
LineSearchArea PrepareLineSearch(ILocPage& owner, int c, const LTRBRect& rect, int s);

// The ledger lines found between a note at position code c with the given
// rectangle and stave s; 0 on the stave (codes 128 to 136).
int CountLinesToStave(ILocPage& owner, int c, const LTRBRect& rect, int s);
