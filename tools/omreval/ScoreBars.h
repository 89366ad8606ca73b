#pragma once
// The bars of a score as the evaluation compares them.

#include <vector>

#include "ScoreCompare.h"

class CScore;

namespace omreval {

// Every bar of the score's first part, its measures top to bottom; a
// multi-measure rest gives as many bars as it counts, and a rest that fills
// its bar alone reads as a whole rest, whatever value it is written with.
std::vector<ScoreBar> BarsOf(const CScore& score);

}  // namespace omreval
