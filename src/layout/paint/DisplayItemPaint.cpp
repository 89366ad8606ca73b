// The display items' drawing passes: each item through the painter of its
// chunk's kind, with the chunk's state in the flags.

#include <vector>

#include "layout/ScorePainter.h"
#include "layout/paint/ChunkPaint.h"
#include "score/Chunk.h"
#include "score/ChunkItems.h"

namespace {

// State bits are only added here, so a bit the caller has already set stays set even when the
// chunk itself is not in that state.
void PaintWithChunkState(CScorePainter& painter, CChunkRect& item, uint32_t flags, int32_t extra)
{
    CChunk* chunk = item.GetChunk();
    if (!chunk)
        return;
    if (chunk->IsSelected())
        flags |= kStateSelected;
    if (chunk->IsHighlighted())
        flags |= kStateHighlighted;
    if (chunk->IsHidden())
        flags |= kStateHidden;
    PaintChunkItem(painter, *chunk, item, flags, extra);
}

// The emphasised object's items draw at full strength, the others faded.
uint32_t Emphasised(uint32_t flags, bool emphasise)
{
    // A false emphasise also clears a full-strength bit that came in with the caller's flags.
    return emphasise ? flags | kStateFullStrength : flags & ~kStateFullStrength;
}

} // namespace

void PaintChunkRect(CScorePainter& painter, CChunkRect& item, uint32_t flags, const DeviceRect* clip,
                    int32_t extra)
{
    // Only the item's horizontal extent is tested against the clip; its height plays no part.
    if (!item.GetChunk() || !painter.IsItemInClip(item.Left(), item.Right(), clip))
        return;
    PaintWithChunkState(painter, item, flags, extra);
}

void PaintDisplayItems(CScorePainter& painter, CChunk& chunk, const CScoreObject* emphasised, uint32_t flags,
                       int32_t extra)
{
    if (!chunk.GetDisplayPool())
        return;
    // The loop selects the staff geometry anew for each item's chunk, so the current object is
    // kept here and selected again at the end.
    const void* previous = painter.GetCurrentObject();
    // A copy: drawing may change the chunk's list.
    for (const int32_t index : std::vector<int32_t>(chunk.GetDisplayItems())) {
        CChunkRect* item = chunk.GetDisplayItemAt(index);
        if (!item)
            continue;
        painter.SelectStaffGeometry(item->GetChunk());
        // Without an emphasised object the items all draw at full strength; with one, only the
        // items whose chunk is that object do.
        PaintWithChunkState(painter, *item, Emphasised(flags, !emphasised || item->GetChunk() == emphasised),
                            extra);
    }
    painter.SelectStaffGeometry(previous);
}

void PaintDisplayItemsOf(CScorePainter& painter, CChunk& chunk, const CScoreObject* object,
                         const CScoreObject* emphasised, uint32_t flags, int32_t extra)
{
    if (!chunk.GetDisplayPool())
        return;
    // Selected once for the whole pass, from the emphasised object and not from the items' chunks,
    // and still selected on return.
    painter.SelectStaffGeometry(emphasised);
    for (const int32_t index : std::vector<int32_t>(chunk.GetDisplayItems())) {
        CChunkRect* item = chunk.GetDisplayItemAt(index);
        if (!item || item->GetChunk() != object)
            continue;
        // Unlike in PaintDisplayItems, a null emphasised object leaves the drawn items faded.
        PaintWithChunkState(painter, *item, Emphasised(flags, item->GetChunk() == emphasised), extra);
    }
}
