#pragma once
// Drawing of the chunks' display items. The symbols know nothing of drawing:
// each family has its painter here, found by the chunk's type tag.

#include <cstdint>

class CChunk;
class CChunkRect;
class CScoreObject;
class CScorePainter;
struct DeviceRect;

using ChunkPaintFunction = void (*)(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags,
                                    int32_t extra);

// Draws one display item of the chunk with the painter of its kind; flags
// and extra as the item's drawing pass gives them. A kind without a painter
// draws nothing.
void PaintChunkItem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
// For tests: chunks of one tag that no painter serves draw with the function
// given, until it is set to null. Tags with a painter keep theirs.
void SetTestPainter(uint32_t tag, ChunkPaintFunction paint);

// Draws a display item through its chunk, nothing outside the clip (x only)
// or without a chunk; the chunk's selected (1), highlighted (2) and hidden
// (0x10) states join the flags.
void PaintChunkRect(CScorePainter& painter, CChunkRect& item, uint32_t flags, const DeviceRect* clip,
                    int32_t extra);
// Draws every display item of the chunk, each in its chunk's staff geometry;
// flag 8 marks the items of the emphasised object (with none, every item).
void PaintDisplayItems(CScorePainter& painter, CChunk& chunk, const CScoreObject* emphasised, uint32_t flags,
                       int32_t extra);
// The same for the chunk's items of one object only, in the emphasised
// object's staff geometry.
void PaintDisplayItemsOf(CScorePainter& painter, CChunk& chunk, const CScoreObject* object,
                         const CScoreObject* emphasised, uint32_t flags, int32_t extra);
// The ledger lines beside the heads of a column, of a column's stand-in on a
// neighbouring staff, or of one stem (staff offset -1 above, 0 own, 1 below);
// other chunks have none.
void PaintLedgerLines(CScorePainter& painter, CChunk& chunk, int staffOffset);
