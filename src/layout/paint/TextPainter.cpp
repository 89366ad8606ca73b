// Free texts, chord symbols and lyrics.

#include "layout/GuitarChordDrawer.h"
#include "layout/ScorePainter.h"
#include "layout/paint/Painters.h"
#include "layout/paint/RowPaint.h"
#include "platform/Saturate.h"
#include "score/ChunkItems.h"
#include "score/records/TextStyles.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// A chord symbol in this display mode is skipped entirely.
constexpr int kHiddenChordMode = 3;

} // namespace

void PaintText(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& text = static_cast<const CTextChunk&>(chunk);
    if (text.IsEditing())
        return;
    // A style outside the document's set draws in style 0 (the text drawer's
    // rule); the stored index is kept.
    const CTextLines& content = text.GetContent();
    const CETextStyleMgr* styles = painter.GetTextStyles();
    // Without any styles the colour stays 0, which is black, and is still pushed as a given
    // colour.
    COLORREF colour = 0;
    if (styles && styles->GetSize() > 0) {
        // With three styles, an index of 5 or -1 reads entry 0. The size test above makes sure
        // that entry 0 exists.
        const int style = content.GetStyle() >= 0 && content.GetStyle() < styles->GetSize() ? content.GetStyle() : 0;
        colour = styles->GetAt(style).colour;
    }
    painter.PushStateColour(WithObjectState(flags | kStateGivenColour, text.IsSelected(), text.IsHidden()), -1, colour);
    painter.DrawTextBlock(item.ReferenceX(), text.GetPositionWord(), content);
    painter.PopColour(1);
}

void PaintGuitarChord(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& chord = static_cast<const CGuitarChordChunk&>(chunk);
    const int mode = chord.GetDisplayMode();
    if (mode == kHiddenChordMode)
        return;
    // The drawer may fill in a record without rows or strings: it gets a copy.
    CGuitarChunkData data = chord.GetData();
    // The drawer is given the address of the local copy, so the copy is declared first and
    // outlives it.
    CGuitarChordChunkDrawer drawer(&data, chord.BuildChordNameBySetting(), chord.GetNameFont(), chord.GetNameColour());
    flags = WithObjectState(flags, chord.IsSelected(), chord.IsHidden());
    painter.PushStateColour(flags, -1);
    // The item's lift raises or lowers the symbol with its system; the sum is clamped to 32 bits.
    painter.DrawGuitarChord(drawer, item.ReferenceX(), ClampToInt32(int64_t{chord.GetPositionWord()} + item.GetLift()),
                            chord.GetScale(), flags, mode);
    painter.PopColour(1);
}

// Draws one column's lyrics from a plan that also looks at its neighbours. The caller supplies the
// line's position and offset, and these are the same for every piece drawn here.
void PaintLyrics(CScorePainter& painter, const CVerticalEventChunk& column, const CChunkRect& item,
                 const CChunkRect* previous, const CChunkRect* next, int32_t lineEnd, int32_t position, int offset)
{
    // A neighbour counts only if it is itself a column; a missing item or another kind of chunk
    // gives null. The x of 0 passed with it then just fills the argument and is no real position.
    const auto* before = previous ? dynamic_cast<const CVerticalEventChunk*>(previous->GetChunk()) : nullptr;
    const auto* after = next ? dynamic_cast<const CVerticalEventChunk*>(next->GetChunk()) : nullptr;
    const std::vector<CLyricPiece> pieces = column.PlanLyrics(
        item.ReferenceX(), before, before ? previous->ReferenceX() : 0, after, after ? next->ReferenceX() : 0, lineEnd);
    for (const CLyricPiece& piece : pieces) {
        // An extender runs from x to toX and is drawn with "_"; every other kind of piece is drawn
        // as text at its x.
        if (piece.kind == CLyricPiece::kExtender)
            painter.DrawLyricLine(piece.x, piece.toX, position, piece.line, offset, "_", false);
        else
            painter.DrawLyric(piece.x, position, piece.line, offset, piece.text);
    }
}
