#pragma once
// The painters of the symbol families, one file each; the table in
// ChunkPaint.cpp dispatches to them by type tag.

#include <cstdint>

class CChunk;
class CChunkRect;
class CScorePainter;

using ChunkPaintFunction = void (*)(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags,
                                    int32_t extra);

// Signs: SignPainter.cpp.
void PaintClef(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintKeySignature(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintTimeSignature(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintBarline(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintJump(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);

// Placed marks and arpeggios: MarkPainter.cpp.
void PaintDynamics(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintExpression(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintBreath(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintRehearsal(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintTempoSymbol(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintTempoMark(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintPedal(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintArpeggio(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);

// Slurs and ties: SlurPainter.cpp.
void PaintSlur(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintTie(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);

// The pieces of the drawn spanning lines, by their data's tag: SpanPainter.cpp.
void PaintSpanPiece(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
