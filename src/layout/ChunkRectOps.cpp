// Rect items on their line staff: drawing through the chunk.

#include "layout/ScorePainter.h"
#include "layout/paint/ChunkPaint.h"
#include "score/Chunk.h"
#include "score/ChunkItems.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr uint32_t kDrawSelected = 0x1;
constexpr uint32_t kDrawHighlighted = 0x2;
constexpr uint32_t kDrawHidden = 0x10;

} // namespace

// Without a chunk, or with a left-to-right range outside the clip, nothing is drawn. The chunk's
// state only adds bits to the caller's flags, so a bit the caller set stays set whatever the chunk
// says.
void CChunkRect::Draw(CScorePainter& painter, uint32_t flags, const DeviceRect* clip, int32_t extra)
{
    CChunk* chunk = m_chunk;
    if (!chunk || !painter.IsItemInClip(m_left, m_right, clip))
        return;
    if (chunk->IsSelected())
        flags |= kDrawSelected;
    if (chunk->IsHighlighted())
        flags |= kDrawHighlighted;
    if (chunk->IsHidden())
        flags |= kDrawHidden;
    PaintChunkItem(painter, *chunk, *this, flags, extra);
}

void CChunkRect::DrawLyrics(CScorePainter& painter, const CChunkRect* previous, const CChunkRect* next,
                            int32_t lineEnd, int32_t position, int lineCount)
{
    // The cast gives null for a null m_chunk as well as for a chunk of another kind, so both are
    // passed over.
    if (auto* column = dynamic_cast<CVerticalEventChunk*>(m_chunk))
        column->DrawLyrics(painter, *this, previous, next, lineEnd, position, lineCount);
}
