#pragma once
// The item a column makes for the page line it stands in.

#include <cstdint>
#include <vector>

#include "score/ChunkItems.h"

class CPageLine;
class CVerticalEventChunk;

// A positioned item (kind 1, flags 8) at x 0 holding the scaled width of the
// line's first system; nothing for a line without systems.
void CreateColumnLineItem(CVerticalEventChunk& column, CChunkItem::Pool& pool, std::vector<int32_t>& items,
                          const CPageLine* line);
