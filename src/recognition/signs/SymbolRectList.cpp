/*
 * Keeps rectangles sorted in a flat word array by insertion, one at a time, into a list that was
 * cleared first.
 */
#include "recognition/signs/SymbolRectList.h"

#include <algorithm>

void ClearSymbolRectList(int16_t* list)
{
    list[0] = 4;
    list[1] = list[2] = list[3] = 0;
}

int InsertSymbolRect(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t* list, int capacity)
{
    const int used = list[0];
    // A list never cleared, with word 0 at zero, is refused here before anything moves.
    if (used > 2999 || used < 4 || (used - 4) % 4 != 0 || used + 4 > capacity)
        return 0;
    int at = 4;
    while (at < used && (list[at] < left || (list[at] == left && list[at + 1] < top)))
        at += 4;
    std::copy_backward(list + at, list + used, list + used + 4);
    list[at] = left;
    list[at + 1] = top;
    list[at + 2] = right;
    list[at + 3] = bottom;
    list[0] = int16_t(used + 4);
    list[1] = int16_t(at);
    return 1;
}
