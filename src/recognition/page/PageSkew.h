#pragma once
// Skew of a page's staff lines from row profiles taken along slanted lines.

#include <cstdint>
#include <vector>

#include "recognition/page/PageBitmap.h"

// The slope (rows of drop per column, positive when the lines fall to the
// right) whose profile of the ink along lines of that slope is sharpest,
// within +-maxDegrees. 0 when no slope reads the page's long lines clearly
// better than the level one. bits: bottom-up rows of info's stride, a set
// bit is ink.
double SharpestProfileSlope(const std::vector<uint8_t>& bits, const CPageImageInfo& info, double maxDegrees);
