// The drawn spanning lines, one piece per measure: tempo and dynamics
// words with their dashed lines, hairpins, octave lines, trills,
// glissandos, long tremolos and long pedals. A piece draws by the tag of
// its span's data object; ossias and kinds without an entry draw nothing.

#include <algorithm>
#include <array>
#include <vector>

#include "layout/ScorePainter.h"
#include "layout/paint/Painters.h"
#include "platform/Saturate.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"

namespace {

// Drawing flags that switch the dashed line of a word on.
constexpr uint32_t kLineFlags = 0x3000;

using SpanPaintFunction = void (*)(CScorePainter& painter, const CSpanLinePiece& piece, const CDrawnSpanData& span,
                                   const CSpanPieceFrame& frame, uint32_t flags);

uint32_t WithSelection(uint32_t flags, const CDrawnSpanData& span)
{
    return span.IsSelected() ? flags | kStateSelected : flags;
}

void PaintTempoLine(CScorePainter& painter, const CSpanLinePiece&, const CDrawnSpanData& span,
                    const CSpanPieceFrame& frame, uint32_t flags)
{
    const auto& tempo = static_cast<const CAccelerandoChunkData&>(span);
    flags = WithSelection(flags, tempo);
    painter.PushStateColour(flags, -1);
    const bool line = (flags & kLineFlags) != 0;
    if (tempo.HasText())
        painter.DrawTempoTextWithLine(frame.left, tempo.GetPositionWord(), tempo.GetText(), flags, line,
                                      frame.spanStart, frame.left, frame.right, frame.spanEnd);
    else
        painter.DrawTempoChangeWithLine(frame.left, tempo.GetPositionWord(), tempo.GetKind(), flags, line,
                                        frame.spanStart, frame.left, frame.right, frame.spanEnd);
    painter.PopColour(1);
}

void PaintCrescendoLine(CScorePainter& painter, const CSpanLinePiece&, const CDrawnSpanData& span,
                        const CSpanPieceFrame& frame, uint32_t flags)
{
    const auto& words = static_cast<const CCrescendoChunkData&>(span);
    flags = WithSelection(flags, words);
    painter.PushStateColour(flags, words.GetVoice());
    const bool line = (flags & kLineFlags) != 0;
    if (words.HasText())
        painter.DrawDynamicTextWithLine(frame.left, words.GetPositionWord(), words.GetText(), flags, line,
                                        frame.spanStart, frame.left, frame.right, frame.spanEnd);
    else
        painter.DrawCrescendoWithLine(frame.left, words.GetPositionWord(),
                                      words.GetKind() == CDynamicsChunkData::kCrescendo, flags, line,
                                      frame.spanStart, frame.left, frame.right, frame.spanEnd);
    painter.PopColour(1);
}

void PaintHairpin(CScorePainter& painter, const CSpanLinePiece&, const CDrawnSpanData& span,
                  const CSpanPieceFrame& frame, uint32_t flags)
{
    const auto& wedge = static_cast<const CHairpinChunkData&>(span);
    painter.PushStateColour(WithSelection(flags, wedge), wedge.GetVoice());
    painter.DrawHairpin(frame.spanStart, frame.left, frame.right, frame.spanEnd,
                        wedge.GetKind() == CDynamicsChunkData::kCrescendo, wedge.GetUpperEdge(),
                        wedge.GetLowerEdge());
    painter.PopColour(1);
}

void PaintOctaveLine(CScorePainter& painter, const CSpanLinePiece& piece, const CDrawnSpanData& span,
                     const CSpanPieceFrame& frame, uint32_t flags)
{
    const auto& octave = static_cast<const CAll8ChunkData&>(span);
    painter.PushStateColour(WithSelection(flags, octave), octave.GetVoice());
    painter.DrawOctaveLine(piece.IsFirst(), frame.spanStart, frame.left, frame.right, frame.spanEnd,
                           octave.GetKind() == CAll8ChunkData::kAlto, octave.GetPositionWord());
    painter.PopColour(1);
}

void PaintTrill(CScorePainter& painter, const CSpanLinePiece& piece, const CDrawnSpanData& span,
                const CSpanPieceFrame& frame, uint32_t flags)
{
    const auto& trill = static_cast<const CTrillChunkData&>(span);
    painter.PushStateColour(WithSelection(flags, trill), trill.GetVoice());
    painter.DrawTrillLine(piece.IsFirst(), frame.spanStart, frame.left, frame.right, frame.spanEnd,
                          trill.GetPositionWord(), trill.GetAccidental());
    painter.PopColour(1);
}

// A head's pitch word as the position word of the head one step lower.
int32_t GlissandoPosition(const CNoteChunk& note)
{
    return ClampToInt32(int64_t{note.GetPitchWord()} * 256 - 256);
}

void PaintGlissando(CScorePainter& painter, const CSpanLinePiece& piece, const CDrawnSpanData& span,
                    const CSpanPieceFrame& frame, uint32_t)
{
    const auto& glissando = static_cast<const CGlissChunkData&>(span);
    const CNoteChunk* start = glissando.GetStartNote();
    const CNoteChunk* end = glissando.GetEndNote();
    if (!start || !end)
        return;
    const int32_t space = frame.space;
    const int32_t startX =
        ClampToInt32(int64_t{frame.spanStart} + static_cast<int64_t>(space * glissando.GetStartFactor()));
    const int32_t endX = ClampToInt32(int64_t{frame.right} + piece.GetLengthAfter()
                                      - static_cast<int64_t>(space * glissando.GetEndFactor()));
    painter.DrawGlissando(startX, GlissandoPosition(*start), endX, GlissandoPosition(*end), frame.left,
                          frame.right);
}

void PaintLongTremolo(CScorePainter& painter, const CSpanLinePiece&, const CDrawnSpanData& span,
                      const CSpanPieceFrame& frame, uint32_t flags)
{
    const auto& tremolo = static_cast<const CLongTremoloChunkData&>(span);
    const CStemChunk* first = tremolo.GetFirstStem();
    if (!first || !tremolo.GetSecondStem())
        return;
    painter.PushStateColour(flags, tremolo.GetVoice());
    const int32_t rise = ClampToInt32(int64_t{tremolo.GetSecondTip()} - tremolo.GetFirstTip());
    painter.DrawTremoloBeams(tremolo.GetStrokeCount(), tremolo.GetTotalLength(), rise, frame.spanStart, frame.left,
                             frame.right, tremolo.GetFirstTip(), first->IsStemDown());
    painter.PopColour(1);
}

void PaintLongPedal(CScorePainter& painter, const CSpanLinePiece& piece, const CDrawnSpanData& span,
                    const CSpanPieceFrame& frame, uint32_t flags)
{
    const auto& pedal = static_cast<const CLongPedalChunkData&>(span);
    painter.PushStateColour(WithSelection(flags, pedal), -1);
    if (pedal.GetKind() == CLongPedalChunkData::kBracket) {
        painter.DrawPedalBracket(frame.spanStart, frame.left, frame.right, frame.spanEnd, pedal.GetPositionWord(),
                                 pedal.GetTop());
    } else {
        const std::vector<int> changes = static_cast<const CLongPedalChunk&>(piece).GetChangeOffsets();
        painter.DrawPedalLine(frame.spanStart, frame.left, frame.right, frame.spanEnd, pedal.GetPositionWord(),
                              pedal.GetTop(), changes);
    }
    painter.PopColour(1);
}

struct SpanPainterEntry {
    Tag dataTag;
    SpanPaintFunction paint;
};

constexpr SpanPainterEntry kSpanPainters[] = {
    {CAccelerandoChunkData::kTag, &PaintTempoLine},
    {CCrescendoChunkData::kTag, &PaintCrescendoLine},
    {CHairpinChunkData::kTag, &PaintHairpin},
    {CAll8ChunkData::kTag, &PaintOctaveLine},
    {CTrillChunkData::kTag, &PaintTrill},
    {CGlissChunkData::kTag, &PaintGlissando},
    {CLongTremoloChunkData::kTag, &PaintLongTremolo},
    {CLongPedalChunkData::kTag, &PaintLongPedal},
};

// The entries by data tag, for a binary search per piece.
const auto& SortedSpanPainters()
{
    static const auto table = [] {
        std::array<SpanPainterEntry, std::size(kSpanPainters)> sorted{};
        std::copy(std::begin(kSpanPainters), std::end(kSpanPainters), sorted.begin());
        std::sort(sorted.begin(), sorted.end(),
                  [](const SpanPainterEntry& a, const SpanPainterEntry& b) { return a.dataTag < b.dataTag; });
        return sorted;
    }();
    return table;
}

} // namespace

void PaintSpanPiece(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& piece = static_cast<const CSpanLinePiece&>(chunk);
    const CDrawnSpanData* span = piece.GetSpan();
    if (!span)
        return;
    const auto& table = SortedSpanPainters();
    const Tag tag = span->GetTag();
    const auto it = std::lower_bound(table.begin(), table.end(), tag,
                                     [](const SpanPainterEntry& entry, Tag value) { return entry.dataTag < value; });
    if (it != table.end() && it->dataTag == tag)
        it->paint(painter, piece, *span, piece.FrameFrom(item.ReferenceX()), flags);
}
