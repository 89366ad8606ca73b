#pragma once
// Edge-rectangle helpers of the stem localisers and the ledger-line count
// of a window beside a stave.

#include <cstdint>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
class CStaveParams;
struct CStaveCut;

// Empty: no column or no row.
bool IsEmptyRect(const LTRBRect& r);
// An empty operand leaves the other as it is.
LTRBRect UnionRect(const LTRBRect& a, const LTRBRect& b);
// False (out emptied) when they do not meet.
bool IntersectRect(LTRBRect& out, const LTRBRect& a, const LTRBRect& b);

// The ledger lines through window W beside the stave of cut C: the count of
// found lines outside R (all with R empty); the y of every line position
// inside W, top to bottom, into lines (at most M), with the stave step of
// the highest in topStep and the box of the counted lines in box. Buffers 4
// and 5 of the stave parameters hold the profile of the scanned rows; a
// spacing below 2 or a window under 4 pixels lists nothing and answers 0.
int CountLedgerLinesInWindow(const LTRBRect& W, const CStaveCut& C, int32_t* lines, int& listed, int& topStep,
                             LTRBRect& box, int M, const LTRBRect& R, const CStaveParams& params,
                             const CPageBitmap& bitmap);

// A blob that a short stroke carries on above or below (a flat's bowl under
// its stem, a natural's bar between its strokes) is part of that sign, not a
// dot, and so is one that such a stroke meets at a corner; a stave line
// touching it is a long run and does not count.
bool BlobJoinsAStroke(const CPageBitmap& bitmap, const XYWHRect& blob);

// Head width (mean filled width x 9 / 8) and candidate window height at a cut.
void HeadSizeAtCut(const CStaveParams& params, const CStaveCut& cut, int& width, int& height);

// The sides (1 left, 2 right, 3 both) where ink leaves the tip of the stem
// (down: the tip is its bottom) as a beam or a flag's root does: of the
// `reach` columns beside the stem, three in four hold a run of `minRun` to
// 3/2 x `thickness` rows (thicker than a stave line, thinner than a head)
// in the rows from half a thickness past the tip to two back along the stem.
int TipInkSides(const CPageBitmap& bitmap, const LTRBRect& stem, bool down, int reach, int thickness, int minRun);
