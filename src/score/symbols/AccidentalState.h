#pragma once
// The accidentals in effect at a point of a staff, kept by columns and
// stems and started from the key signature.

#include <array>
#include <cstdint>

// Signed alterations (-2 to +2) by octave (11) and diatonic step (7).
using AccidentalState = std::array<std::array<int8_t, 7>, 11>;
