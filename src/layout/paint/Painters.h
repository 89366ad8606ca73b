#pragma once
// The painters of the symbol families, one file each; the table in
// ChunkPaint.cpp dispatches to them by type tag.

#include <cstdint>
#include <span>

#include "layout/paint/ChunkPaint.h"

class CMeasure;

struct ChunkPainterEntry {
    uint32_t tag;
    ChunkPaintFunction paint;
};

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

// Notes, rests, stems and columns: NotePainter.cpp.
void PaintNote(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintRest(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintStem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintColumn(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);

// Free texts and chord symbols: TextPainter.cpp (lyrics and staff lines: RowPaint.h).
void PaintText(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintGuitarChord(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);

// Beams and tuplet brackets: BeamPainter.cpp.
void PaintBeam(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintTuplet(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);

// Tablature notes and stems: TablaturePainter.cpp.
void PaintTabulatureNote(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintTabulatureStem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
// Rhythm signs on tablature print with the note values; without them only a
// screen that shows hidden symbols draws them, with the hidden state added to
// the flags. False when nothing is to be drawn.
bool TablatureRhythmDrawn(const CScorePainter& painter, const CMeasure* measure, uint32_t& flags);

// Slurs and ties: SlurPainter.cpp.
void PaintSlur(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);
void PaintTie(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra);

// The painters of the drawn spanning lines' pieces, by piece tag, for the
// chunk table: SpanPainter.cpp.
std::span<const ChunkPainterEntry> SpanPiecePainters();
