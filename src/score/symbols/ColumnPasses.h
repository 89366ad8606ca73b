#pragma once
// What the column's hit testing shares with its members' hit rectangles.

#include <cstdint>

#include "score/ChunkItems.h"

// Widens a rectangle item to hold another (vertical values grow upwards).
void MergeChunkRect(CChunkRect& into, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Grows the pool until it holds count free records, so that records taken
// afterwards leave the existing ones in place.
void ReserveRectRecords(CChunkRect::Pool& pool, int count);
