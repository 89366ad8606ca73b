/*
 * Draws a chunk's display item by passing it to the function registered for the chunk's tag. The
 * fixed table and the entries from SpanPiecePainters are merged and sorted once, on first use, and
 * each item then finds its painter by binary search. The test painter is consulted only after that
 * search fails, and a tag found in neither place draws nothing.
 */
#include "layout/paint/ChunkPaint.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "layout/paint/Painters.h"
#include "score/Chunk.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The order here is free, as SortedPainters sorts a copy. Tags must be unique, also against the
// span pieces: among equal tags the sort promises no order, and the search takes the first.
constexpr ChunkPainterEntry kPainters[] = {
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
    // Slurs and ties; the pieces of the drawn spanning lines join from SpanPiecePainters.
    {CSlurChunk::kTag, &PaintSlur},
    {CTieChunk::kTag, &PaintTie},
};

// The entries by tag, for a binary search per item.
const std::vector<ChunkPainterEntry>& SortedPainters()
{
    // Built on the first call and kept for the program's life. Entries that SpanPiecePainters
    // would give later are not picked up.
    static const std::vector<ChunkPainterEntry> table = [] {
        const std::span<const ChunkPainterEntry> pieces = SpanPiecePainters();
        std::vector<ChunkPainterEntry> sorted(std::begin(kPainters), std::end(kPainters));
        sorted.insert(sorted.end(), pieces.begin(), pieces.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const ChunkPainterEntry& a, const ChunkPainterEntry& b) { return a.tag < b.tag; });
        return sorted;
    }();
    return table;
}

// The painter a test sets for a stand-in kind; empty in the program.
ChunkPainterEntry g_testPainter{};

} // namespace

void PaintChunkItem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    const auto& table = SortedPainters();
    const Tag tag = chunk.GetTag();
    const auto it = std::lower_bound(table.begin(), table.end(), tag,
                                     [](const ChunkPainterEntry& entry, Tag value) { return entry.tag < value; });
    // lower_bound stops at the first tag not below the wanted one, which may be a larger tag or
    // the end. Among tags 3, 5 and 9, a search for 6 stops at 9, so equality has to be checked as
    // well.
    if (it != table.end() && it->tag == tag)
        it->paint(painter, chunk, item, flags, extra);
    else if (g_testPainter.paint && g_testPainter.tag == tag)
        g_testPainter.paint(painter, chunk, item, flags, extra);
}

// There is a single slot: a second call replaces the first painter, and a null function switches
// the fallback off whatever the tag.
void SetTestPainter(uint32_t tag, ChunkPaintFunction paint)
{
    g_testPainter = {tag, paint};
}
