#pragma once
// The stave position (step) of a page row: lines and spaces counted up from
// the bottom line.

#include "recognition/engine/Geometry.h"

class CStaveParams;
struct CStaveCut;

// The stave step nearest to y at the cut (lines even, 128 the bottom line of five).
int StepAtY(const CStaveParams& params, const CStaveCut& cut, int y);
// StepAtY at the rectangle's middle, with the cut at its horizontal centre.
int StepOfRect(const CStaveParams& params, const LTRBRect& rect);
