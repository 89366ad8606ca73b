#pragma once
// What a line staff draws besides its display items: each measure's staff
// lines and the row's lyrics.

#include <cstdint>

class CChunkRect;
class CMeasure;
class CScorePainter;
class CVerticalEventChunk;

// The measure's lines at the painter's origin, and its multi-bar rest count;
// bit 0x80 of flags: no highlight and no duration warning.
void PaintStaffLines(CScorePainter& painter, const CMeasure& measure, uint32_t flags);
// The column's syllables, hyphens and extenders at its item's x, placed by its
// neighbouring lyric items on the row (null at the row's ends); lineEnd is the
// x where the row ends, position and offset place the verse lines.
void PaintLyrics(CScorePainter& painter, const CVerticalEventChunk& column, const CChunkRect& item,
                 const CChunkRect* previous, const CChunkRect* next, int32_t lineEnd, int32_t position, int offset);
