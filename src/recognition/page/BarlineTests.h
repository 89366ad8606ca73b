#pragma once
// Tests of vertical line candidates shared by the system step and the
// barline finder.

#include <cstdint>

class CPageRecognizer;
struct CStaveRecord;
struct IntRect;

// Whether a vertical line in box (over the stave's lines) is a clean line
// of its own: positive when confirmed, 0 when not, -1/-2 when the strips
// beside it are dark.
int GetSystemLineCheck(const CPageRecognizer& page, const CStaveRecord& stave, const IntRect& box, int reference);

// Line positions of a sample, clamped to the lines it holds.
int CutLine(const struct CStaveCut& cut, int k);
int CutTop(const struct CStaveCut& cut);
int CutBottom(const struct CStaveCut& cut);
