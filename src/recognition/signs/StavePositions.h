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

// Printed stave lines stand evenly. A cut of five lines of which four fit
// even spacing within a pixel while the fifth lies a sixth of a spacing or
// more off it (a worn line followed into the heads on it) takes the fifth
// where the four put it. True when a line was moved.
bool EvenOutStrayLine(CStaveCut& cut);
