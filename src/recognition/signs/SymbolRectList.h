#pragma once
// The page's list of occupied symbol rectangles: 16-bit words, word 0 the
// words in use (a head of four plus four per rectangle), word 1 the word
// position of the rectangle inserted last, rectangles (left, top, right,
// bottom) from word 4 in ascending order of left, then top.

#include <cstdint>

inline constexpr int kSymbolRectListWords = 3000;

// 1 after inserting (before held rectangles of the same left and top);
// 0 when the list is full or damaged (word 0 above 2999 or no room left).
int InsertSymbolRect(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t* list,
                     int capacity = kSymbolRectListWords);
// An empty list: word 0 = 4.
void ClearSymbolRectList(int16_t* list);
