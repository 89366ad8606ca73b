/*
 * Works out the beat size from the two numbers alone, keeping no state.
 */
#include "midi/BeatGrouping.h"

int GetBeatGrouping(int32_t numerator, int32_t grouping)
{
    if (grouping == 0)
        grouping = numerator;
    // 6 grouped by 2 stops here with 1; 6 with grouping 0 goes on and gives 3.
    if (grouping != numerator)
        return 1;
    return numerator == 6 || numerator == 9 || numerator == 12 ? 3 : 1;
}
