#include "layout/paint/ChunkPaint.h"

#include <algorithm>
#include <array>

#include "layout/paint/Painters.h"
#include "score/Chunk.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

struct PainterEntry {
    Tag tag;
    ChunkPaintFunction paint;
};

constexpr PainterEntry kPainters[] = {
    {CClefChunk::kTag, &PaintClef},
    {CKeySignatureChunk::kTag, &PaintKeySignature},
    {CTimeSignatureChunk::kTag, &PaintTimeSignature},
    {CBarlineChunk::kTag, &PaintBarline},
    {CJumpChunk::kTag, &PaintJump},
    {CDynaSymbolChunk::kTag, &PaintDynamics},
    {CExpressionChunk::kTag, &PaintExpression},
    {CBreathChunk::kTag, &PaintBreath},
    {CRehearsalChunk::kTag, &PaintRehearsal},
    {CTempoSymbolChunk::kTag, &PaintTempoSymbol},
    {CTempoMarkChunk::kTag, &PaintTempoMark},
    {CPedalChunk::kTag, &PaintPedal},
    {CArpeggioChunk::kTag, &PaintArpeggio},

    {CNoteChunk::kTag, &PaintNote},
    {CRestChunk::kTag, &PaintRest},
    {CStemChunk::kTag, &PaintStem},
    {CVerticalEventChunk::kTag, &PaintColumn},

    {CTextChunk::kTag, &PaintText},
    {CGuitarChordChunk::kTag, &PaintGuitarChord},

    // Beams, tuplets, tablature.
    {CBeamChunk::kTag, &PaintBeam},
    {CTupletChunk::kTag, &PaintTuplet},
    {CTabulatureNoteChunk::kTag, &PaintTabulatureNote},
    {CTabulatureStemChunk::kTag, &PaintTabulatureStem},
    // Slurs, ties and the pieces of the drawn spanning lines (ossias draw none).
    {CSlurChunk::kTag, &PaintSlur},
    {CTieChunk::kTag, &PaintTie},
    {SpanTag(CAccelerandoChunkData::kTag, span::kPieceMark), &PaintTempoLinePiece},
    {SpanTag(CCrescendoChunkData::kTag, span::kPieceMark), &PaintCrescendoLinePiece},
    {SpanTag(CHairpinChunkData::kTag, span::kPieceMark), &PaintHairpinPiece},
    {SpanTag(CAll8ChunkData::kTag, span::kPieceMark), &PaintOctaveLinePiece},
    {CTrillChunk::kTag, &PaintTrillPiece},
    {SpanTag(CGlissChunkData::kTag, span::kPieceMark), &PaintGlissandoPiece},
    {SpanTag(CLongTremoloChunkData::kTag, span::kPieceMark), &PaintLongTremoloPiece},
    {SpanTag(CLongPedalChunkData::kTag, span::kPieceMark), &PaintLongPedalPiece},
};

// The entries by tag, for a binary search per item.
const auto& SortedPainters()
{
    static const auto table = [] {
        std::array<PainterEntry, std::size(kPainters)> sorted{};
        std::copy(std::begin(kPainters), std::end(kPainters), sorted.begin());
        std::sort(sorted.begin(), sorted.end(),
                  [](const PainterEntry& a, const PainterEntry& b) { return a.tag < b.tag; });
        return sorted;
    }();
    return table;
}

// The painter a test sets for a stand-in kind; empty in the program.
PainterEntry g_testPainter{};

} // namespace

void PaintChunkItem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    const auto& table = SortedPainters();
    const Tag tag = chunk.GetTag();
    const auto it = std::lower_bound(table.begin(), table.end(), tag,
                                     [](const PainterEntry& entry, Tag value) { return entry.tag < value; });
    if (it != table.end() && it->tag == tag)
        it->paint(painter, chunk, item, flags, extra);
    else if (g_testPainter.paint && g_testPainter.tag == tag)
        g_testPainter.paint(painter, chunk, item, flags, extra);
}

void SetTestPainter(uint32_t tag, ChunkPaintFunction paint)
{
    g_testPainter = {tag, paint};
}
