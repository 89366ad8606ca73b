// Marks placed in a measure: dynamics, expressions, breaths, rehearsal
// marks, tempo words and marks, pedals; arpeggios.

#include "layout/ScorePainter.h"
#include "layout/paint/Painters.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The draw state of the marks: the flags, bit 0 when selected, the voice colour.
uint32_t BeginMarkDrawing(CScorePainter& painter, const CChunk& mark, uint32_t flags)
{
    // The bit must be set before the push, because the colour is chosen from the flags.
    if (mark.IsSelected())
        flags |= 1;
    // This push is left open for the calling painter, which ends it with PopColour(1) after
    // drawing.
    painter.PushStateColour(flags, mark.GetVoice());
    return flags;
}

} // namespace

void PaintDynamics(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    // The cast is unchecked: it relies on the dispatch by type tag having picked this painter for
    // the chunk.
    const auto& mark = static_cast<const CDynaSymbolChunk&>(chunk);
    BeginMarkDrawing(painter, mark, flags);
    // The sum is formed in 64 bits and then clamped, so extreme stored values cannot wrap round:
    // 2147483640 with a lift of 10 gives 2147483647.
    const int32_t word = ClampToInt32(int64_t{mark.GetPositionWord()} + item.GetLift());
    // A text takes precedence over the kind, which is used only when the text is empty.
    if (!mark.GetText().empty())
        painter.DrawDynamicString(item.ReferenceX(), word, mark.GetText());
    else
        painter.DrawDynamic(item.ReferenceX(), word, mark.GetKind());
    painter.PopColour(1);
}

void PaintExpression(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& mark = static_cast<const CExpressionChunk&>(chunk);
    BeginMarkDrawing(painter, mark, flags);
    // The position word is used as stored; the item's lift, which moves dynamics, is not applied
    // here.
    painter.DrawExpression(item.ReferenceX(), mark.GetPositionWord(), mark.GetText());
    painter.PopColour(1);
}

void PaintBreath(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& mark = static_cast<const CBreathChunk&>(chunk);
    BeginMarkDrawing(painter, mark, flags);
    painter.DrawBreath(item.ReferenceX(), mark.GetPositionWord());
    painter.PopColour(1);
}

void PaintRehearsal(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& mark = static_cast<const CRehearsalChunk&>(chunk);
    BeginMarkDrawing(painter, mark, flags);
    painter.DrawRehearsal(item.ReferenceX(), mark.GetPositionWord(), mark.GetKind());
    painter.PopColour(1);
}

void PaintTempoSymbol(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& mark = static_cast<const CTempoSymbolChunk&>(chunk);
    BeginMarkDrawing(painter, mark, flags);
    // As with dynamics, the kind counts only when the mark has no text.
    if (!mark.GetText().empty())
        painter.DrawTempoString(item.ReferenceX(), mark.GetPositionWord(), mark.GetText());
    else
        painter.DrawTempo(item.ReferenceX(), mark.GetPositionWord(), mark.GetKind());
    painter.PopColour(1);
}

void PaintTempoMark(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& mark = static_cast<const CTempoMarkChunk&>(chunk);
    // The given flags alone: no selection mark, no voice colour.
    painter.PushStateColour(flags, -1);
    painter.DrawTempoMark(item.ReferenceX(), mark.GetPositionWord(), mark.GetBeatUnit(), mark.GetDots(),
                          mark.GetBeatsPerMinute());
    painter.PopColour(1);
}

void PaintPedal(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& mark = static_cast<const CPedalChunk&>(chunk);
    BeginMarkDrawing(painter, mark, flags);
    painter.DrawPedal(item.ReferenceX(), mark.GetPositionWord(), mark.GetKind());
    painter.PopColour(1);
}

// Draws an arpeggio chain once, from its bottom member. With a nonzero extra a higher member hands
// the call down, each time with the next member's own first item: for A above B above C, A calls B
// and B calls C, which draws. With extra 0 a higher member draws nothing. The links downwards must
// come to an end, since the recursion stops only at a member with nothing below it.
void PaintArpeggio(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    const auto& arpeggio = static_cast<const CArpeggioChunk&>(chunk);
    if (CArpeggioChunk* below = arpeggio.GetBelow()) {
        // The bottom member draws the whole chain.
        if (extra != 0)
            if (CChunkRect* belowItem = below->GetFirstDisplayItem())
                PaintArpeggio(painter, *below, *belowItem, flags, extra);
        return;
    }
    // From here on this is the bottom member. The front of the chain is taken as its top; with an
    // empty chain the arpeggio is its own top.
    const std::vector<CArpeggioChunk*> chain = arpeggio.GetChain();
    const CArpeggioChunk* top = chain.empty() ? &arpeggio : chain.front();
    if (chain.size() > 1)
        flags |= 0x08;
    // The bottom member's selected and hidden states decide the look of the whole chain, and no
    // voice colour is used.
    painter.PushStateColour(WithObjectState(flags, arpeggio.IsSelected(), arpeggio.IsHidden()), -1);
    // The two ends may belong to different measures, so each height is passed along with the
    // measure of its own column. A member without a column, or a column without a measure, passes
    // null.
    const CVerticalEventChunk* topColumn = top->GetVerticalEvent();
    const CVerticalEventChunk* ownColumn = arpeggio.GetVerticalEvent();
    const CMeasure* topMeasure = topColumn ? topColumn->GetMeasure() : nullptr;
    const CMeasure* ownMeasure = ownColumn ? ownColumn->GetMeasure() : nullptr;
    // The heights are scaled by 256 for the painter: a top of 8 becomes 2048. The product is
    // formed in 64 bits and clamped, so a top of 8388608 gives 2147483647 and does not overflow.
    painter.DrawArpeggio(item.Right(), topMeasure, ClampToInt32(int64_t{top->GetTop()} * 256), ownMeasure,
                         ClampToInt32(int64_t{arpeggio.GetBottom()} * 256),
                         arpeggio.GetKind() == CArpeggioChunk::kArrowDown);
    painter.PopColour(1);
}
