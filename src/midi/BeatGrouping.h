#pragma once
// The beat table: how many units of a time signature make one beat.

#include <cstdint>

// Beats of three units for compound metres (numerators 6, 9 and 12 grouped
// by the numerator), else one unit. A grouping of 0 reads as the numerator.
int GetBeatGrouping(int32_t numerator, int32_t grouping);
