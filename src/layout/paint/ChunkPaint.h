#pragma once
// Drawing of the chunks' display items. The symbols know nothing of drawing:
// each family has its painter here, found by the chunk's type tag.

#include <cstdint>

class CChunk;
class CChunkRect;
class CScorePainter;

// Draws one display item of the chunk with the painter of its kind; flags
// and extra as the item's drawing pass gives them.
void PaintChunkItem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
