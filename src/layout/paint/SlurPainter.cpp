// Slurs and ties: one cubic arc per piece, clipped to the piece's frame.

#include <array>
#include <utility>

#include "layout/ScorePainter.h"
#include "layout/paint/Painters.h"
#include "platform/Saturate.h"
#include "score/symbols/SlurTie.h"

namespace {

std::array<std::pair<int, int32_t>, 4> ToPainter(const std::array<ArcPoint, 4>& curve)
{
    std::array<std::pair<int, int32_t>, 4> points;
    for (std::size_t i = 0; i < curve.size(); ++i)
        points[i] = {curve[i].x, curve[i].y};
    return points;
}

} // namespace

// Both frame edges come from the item's reference x, and the same pair serves the curve and the
// arc, so the two can't drift apart. A piece without a slur returns before any colour is pushed,
// which keeps PushStateColour and PopColour paired.
void PaintSlur(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& piece = static_cast<const CSlurChunk&>(chunk);
    const CSlurChunkData* slur = piece.GetSlur();
    if (!slur)
        return;
    const auto [left, right] = piece.FrameFrom(item.ReferenceX());
    flags |= kStateSlurColour;
    if (slur->IsSelected())
        flags |= kStateSelected;
    painter.PushStateColour(flags, slur->GetVoice());
    painter.DrawArc(ToPainter(piece.ComputeCurve(left, right, true)), left, right);
    painter.PopColour(1);
}

// A tie that is missing or not complete draws nothing. Unlike the slur, the flags go on as they
// came: neither a slur colour nor a selection is added.
void PaintTie(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& piece = static_cast<const CTieChunk&>(chunk);
    const CTieChunkData* tie = piece.GetTie();
    if (!tie || !tie->IsComplete())
        return;
    // Also fills in the item's per-line lengths when they are stale.
    const std::array<ArcPoint, 4> curve = piece.ComputeLineCurve(item);
    // The sum is made in 64 bits and then clamped, so an x near the end of the 32-bit range sticks
    // at the limit and doesn't wrap to the other side.
    const int32_t left = ClampToInt32(int64_t{item.ReferenceX()} + piece.GetStartX());
    const int32_t right = ClampToInt32(int64_t{item.ReferenceX()} + piece.GetEndX());
    painter.PushStateColour(flags, tie->GetVoice());
    painter.DrawArc(ToPainter(curve), left, right);
    painter.PopColour(1);
}
