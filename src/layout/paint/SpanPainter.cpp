// The drawn spanning lines, one piece per measure: tempo and dynamics
// words with their dashed lines, hairpins, octave lines, trills,
// glissandos, long tremolos and long pedals. The chunk table picks a piece's
// painter by the piece's tag; the piece draws only with a span of that kind.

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

// Adds the selected state to whatever flags came in and leaves the rest of the bits as they are.
uint32_t WithSelection(uint32_t flags, const CDrawnSpanData& span)
{
    return span.IsSelected() ? flags | kStateSelected : flags;
}

// The flags with the selection added serve twice, for the colour and for the draw call. A tempo
// span has no voice to colour by, so -1 is passed. Its own text wins over the standard word for
// its kind.
void PaintTempoLine(CScorePainter& painter, const CSpanLinePiece&, const CAccelerandoChunkData& tempo,
                    const CSpanPieceFrame& frame, uint32_t flags)
{
    flags = WithSelection(flags, tempo);
    painter.PushStateColour(flags, -1);
    // Either of the two bits is enough: 0x1000, 0x2000 and 0x3000 all switch the line on, and only
    // a value with both clear leaves the word alone.
    const bool line = (flags & kLineFlags) != 0;
    if (tempo.HasText())
        painter.DrawTempoTextWithLine(frame.left, tempo.GetPositionWord(), tempo.GetText(), flags, line,
                                      frame.spanStart, frame.left, frame.right, frame.spanEnd);
    else
        painter.DrawTempoChangeWithLine(frame.left, tempo.GetPositionWord(), tempo.GetKind(), flags, line,
                                        frame.spanStart, frame.left, frame.right, frame.spanEnd);
    painter.PopColour(1);
}

// Works like PaintTempoLine, but colours by the voice of the words. Without a text, the kind is
// reduced to a yes or no: kCrescendo, or anything else.
void PaintCrescendoLine(CScorePainter& painter, const CSpanLinePiece&, const CCrescendoChunkData& words,
                        const CSpanPieceFrame& frame, uint32_t flags)
{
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

// The item's lift is added to both edges, so the wedge moves as a whole and keeps its opening:
// edges 100 and 40 with a lift of 25 become 125 and 65. The sums are made in 64 bits and clamped.
void PaintHairpin(CScorePainter& painter, const CSpanLinePiece&, const CHairpinChunkData& wedge,
                  const CSpanPieceFrame& frame, uint32_t flags)
{
    painter.PushStateColour(WithSelection(flags, wedge), wedge.GetVoice());
    painter.DrawHairpin(frame.spanStart, frame.left, frame.right, frame.spanEnd,
                        wedge.GetKind() == CDynamicsChunkData::kCrescendo,
                        ClampToInt32(int64_t{wedge.GetUpperEdge()} + frame.lift),
                        ClampToInt32(int64_t{wedge.GetLowerEdge()} + frame.lift));
    painter.PopColour(1);
}

// Whether this is the first piece is passed along with the span's and the piece's own limits,
// because one octave line is drawn by several calls, one for each measure it crosses.
void PaintOctaveLine(CScorePainter& painter, const CSpanLinePiece& piece, const CAll8ChunkData& octave,
                     const CSpanPieceFrame& frame, uint32_t flags)
{
    painter.PushStateColour(WithSelection(flags, octave), octave.GetVoice());
    painter.DrawOctaveLine(piece.IsFirst(), frame.spanStart, frame.left, frame.right, frame.spanEnd,
                           octave.GetKind() == CAll8ChunkData::kAlto, octave.GetPositionWord());
    painter.PopColour(1);
}

// The accidental is handed over for every piece; IsFirst goes with it so that the drawing can tell
// the opening piece from the ones that continue it.
void PaintTrill(CScorePainter& painter, const CSpanLinePiece& piece, const CTrillChunkData& trill,
                const CSpanPieceFrame& frame, uint32_t flags)
{
    painter.PushStateColour(WithSelection(flags, trill), trill.GetVoice());
    painter.DrawTrillLine(piece.IsFirst(), frame.spanStart, frame.left, frame.right, frame.spanEnd,
                          trill.GetPositionWord(), trill.GetAccidental());
    painter.PopColour(1);
}

// A head's pitch word as the position word of the head one step lower.
int32_t GlissandoPosition(const CNoteChunk& note)
{
    // This equals (word - 1) * 256, so a pitch word of 5 gives 1024. The product is made in 64
    // bits because in 32 bits it would overflow from a word of 8388608 on.
    return ClampToInt32(int64_t{note.GetPitchWord()} * 256 - 256);
}

// Both end notes must be present, since each gives one end of the line its height. The flags are
// not used and no colour is pushed, so the line takes the colour that is already set.
void PaintGlissando(CScorePainter& painter, const CSpanLinePiece& piece, const CGlissChunkData& glissando,
                    const CSpanPieceFrame& frame, uint32_t)
{
    const CNoteChunk* start = glissando.GetStartNote();
    const CNoteChunk* end = glissando.GetEndNote();
    if (!start || !end)
        return;
    const int32_t space = frame.space;
    // The ends belong to the whole glissando, while frame.left and frame.right give this piece's
    // share of it. The start moves right by a factor of the staff space: with spanStart 1000,
    // space 100 and factor 1.5 it is 1150. The end is found from the piece's right edge plus the
    // length still to come, moved back in the same way. The casts drop fractions.
    const int32_t startX =
        ClampToInt32(int64_t{frame.spanStart} + static_cast<int64_t>(space * glissando.GetStartFactor()));
    const int32_t endX = ClampToInt32(int64_t{frame.right} + piece.GetLengthAfter()
                                      - static_cast<int64_t>(space * glissando.GetEndFactor()));
    painter.DrawGlissando(startX, GlissandoPosition(*start), endX, GlissandoPosition(*end), frame.left,
                          frame.right);
}

// Both stems must exist, although only the first is asked for its direction: with one stem gone
// there is no second end to slope towards.
void PaintLongTremolo(CScorePainter& painter, const CSpanLinePiece&, const CLongTremoloChunkData& tremolo,
                      const CSpanPieceFrame& frame, uint32_t flags)
{
    const CStemChunk* first = tremolo.GetFirstStem();
    if (!first || !tremolo.GetSecondStem())
        return;
    painter.PushStateColour(flags, tremolo.GetVoice());
    // The rise is signed, second tip minus first: tips at 300 and 180 give -120. The first tip is
    // passed too, so the beams' slope is measured from it.
    const int32_t rise = ClampToInt32(int64_t{tremolo.GetSecondTip()} - tremolo.GetFirstTip());
    painter.DrawTremoloBeams(tremolo.GetStrokeCount(), tremolo.GetTotalLength(), rise, frame.spanStart, frame.left,
                             frame.right, tremolo.GetFirstTip(), first->IsStemDown());
    painter.PopColour(1);
}

// The kind chooses between a bracket and a pedal line. Only the line needs the offsets of the
// pedal changes, so they are fetched in that branch alone.
void PaintLongPedal(CScorePainter& painter, const CSpanLinePiece& piece, const CLongPedalChunkData& pedal,
                    const CSpanPieceFrame& frame, uint32_t flags)
{
    painter.PushStateColour(WithSelection(flags, pedal), -1);
    if (pedal.GetKind() == CLongPedalChunkData::kBracket) {
        painter.DrawPedalBracket(frame.spanStart, frame.left, frame.right, frame.spanEnd, pedal.GetPositionWord(),
                                 pedal.GetTop());
    } else {
        // The cast relies on the painter table below, which sends a piece here only under the long
        // pedal's piece tag.
        const std::vector<int> changes = static_cast<const CLongPedalChunk&>(piece).GetChangeOffsets();
        painter.DrawPedalLine(frame.spanStart, frame.left, frame.right, frame.spanEnd, pedal.GetPositionWord(),
                              pedal.GetTop(), changes);
    }
    painter.PopColour(1);
}

// A piece draws as its span's kind: with the span of the kind the piece's
// tag names, in the frame of its item's system.
template <class Span, void (*Paint)(CScorePainter&, const CSpanLinePiece&, const Span&, const CSpanPieceFrame&,
                                    uint32_t)>
void PaintPieceOf(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    // The cast holds as long as this function is entered in the table only for tags of spanning
    // line pieces; nothing here checks the piece's type.
    const auto& piece = static_cast<const CSpanLinePiece&>(chunk);
    const CDrawnSpanData* span = piece.GetSpan();
    // The tag is compared before the span is cast to Span, so a piece whose span is missing or of
    // another kind draws nothing.
    if (span && span->GetTag() == Span::kTag)
    {
        CSpanPieceFrame frame = piece.FrameFrom(item.ReferenceX());
        // The lift belongs to the item and not to the piece, so it is filled in after FrameFrom,
        // on the local frame. Of the painters above, only PaintHairpin reads it.
        frame.lift = item.GetLift();
        Paint(painter, piece, static_cast<const Span&>(*span), frame, flags);
    }
}

// Derives a piece's tag from its span's tag, so the table can name the span types and the two tags
// stay in step. Being constexpr, it lets the table be built at compile time.
constexpr Tag PieceTag(Tag spanTag)
{
    return SpanTag(spanTag, span::kPieceMark);
}

// Ossias draw no line.
constexpr ChunkPainterEntry kPiecePainters[] = {
    {PieceTag(CAccelerandoChunkData::kTag), &PaintPieceOf<CAccelerandoChunkData, &PaintTempoLine>},
    {PieceTag(CCrescendoChunkData::kTag), &PaintPieceOf<CCrescendoChunkData, &PaintCrescendoLine>},
    {PieceTag(CHairpinChunkData::kTag), &PaintPieceOf<CHairpinChunkData, &PaintHairpin>},
    {PieceTag(CAll8ChunkData::kTag), &PaintPieceOf<CAll8ChunkData, &PaintOctaveLine>},
    {CTrillChunk::kTag, &PaintPieceOf<CTrillChunkData, &PaintTrill>},
    {PieceTag(CGlissChunkData::kTag), &PaintPieceOf<CGlissChunkData, &PaintGlissando>},
    {PieceTag(CLongTremoloChunkData::kTag), &PaintPieceOf<CLongTremoloChunkData, &PaintLongTremolo>},
    {PieceTag(CLongPedalChunkData::kTag), &PaintPieceOf<CLongPedalChunkData, &PaintLongPedal>},
};

} // namespace

// The returned span views a static table, so callers may keep it for the whole run.
std::span<const ChunkPainterEntry> SpanPiecePainters()
{
    return kPiecePainters;
}
