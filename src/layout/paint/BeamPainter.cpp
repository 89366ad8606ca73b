// Beams and tuplet brackets.

#include <algorithm>
#include <vector>

#include "layout/ScorePainter.h"
#include "layout/paint/Painters.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Tuplet.h"
#include "settings/PropertiesOwner.h"

namespace {

// Document setting: the number inside the bracket.
constexpr uint32_t kInsideBracketSetting = 8209;

} // namespace

// Draws one piece of a beam, interval by interval. r[1] to r[n] belong to the stems, r[0] and r[n
// + 1] to the piece's left and right edges. Between two neighbours run as many lines as both sides
// share, the smaller of the left one's rightLines and the right one's leftLines; the side with
// more lines gets a short hook.
void PaintBeam(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& piece = static_cast<const CBeamChunk&>(chunk);
    const CBeamChunkData* beam = piece.GetBeamData();
    const std::vector<BeamLineRecord>& r = piece.GetLineRecords();
    const std::size_t n = piece.GetStems().size();
    // The indexing below relies on this size, even with no stems, when r[0] and r[1] are the two
    // edges.
    if (!beam || r.size() != n + 2)
        return;
    const CMeasure* measure = piece.GetMeasure();
    const bool tablature = measure && measure->IsTablature();
    if (tablature && !TablatureRhythmDrawn(painter, measure, flags))
        return;
    flags = WithObjectState(flags, piece.IsSelected(), piece.IsHidden());

    const int32_t xShift = measure ? measure->GetXOffset() : 0;
    const int32_t frameLeft = item.Left();
    const int32_t frameRight = item.Right();
    // Where the whole beam starts, possibly left of this piece. Together with the total length and
    // the rise it keeps the slope continuous from piece to piece.
    const int32_t origin = ClampToInt32(int64_t{frameLeft} - piece.GetLengthBefore());
    const int32_t leftEdge = frameLeft != 0 || !measure ? frameLeft : measure->GetContentLeft();
    const int32_t spacing = measure ? measure->GetDisplayLineSpacing() : CMeasure::kDefaultLineSpacing;
    const bool small = beam->IsSmall() || tablature;
    // A line spacing of 80 gives a hook of 90, or 45 for small beams and tablature.
    int32_t hook = 9 * spacing / 8;
    if (small)
        hook /= 2;
    const bool firstDown = beam->IsFirstStemDown();
    int32_t start = beam->GetStartHeight();
    int32_t rise = ClampToInt32(int64_t{beam->GetEndHeight()} - beam->GetStartHeight());
    if (tablature) {
        // Level, three steps outside the lines on the stems' side.
        const int32_t base = measure->GetLineBase();
        // With base 0 and six lines the step is -5 for stems down and 15 for stems up; times 256
        // this gives a start height of -1280 or 3840.
        const int32_t step = firstDown ? base - 5 : base + 2 * measure->GetLineCount() + 3;
        start = ClampToInt32(int64_t{step} * 256);
        rise = 0;
    }
    const int32_t total = beam->GetTotalLength();

    // Comes after the early returns, so that the push is matched by the pop at the end.
    painter.PushStateColour(flags, beam->GetVoice());
    const auto lines = [&](int count, int32_t from, int32_t to) {
        painter.DrawBeams(count, total, rise, origin, from, to, start, firstDown, small);
    };
    const auto x = [&](std::size_t k) { return r[k].x + xShift; };
    // A piece without stems just carries the shared lines from edge to edge.
    if (n == 0) {
        lines(std::min(r[0].rightLines, r[1].leftLines), leftEdge, frameRight);
    } else {
        for (std::size_t k = 1; k < n; ++k) {
            lines(std::min(r[k].rightLines, r[k + 1].leftLines), x(k), x(k + 1));
            // With 2 lines on the right of stem k and 1 on the left of the next, one line joins
            // them and the hook is drawn with count 2, the full number and not the difference.
            if (r[k].rightLines > r[k + 1].leftLines)
                lines(r[k].rightLines, x(k), x(k) + hook);
            else if (r[k].rightLines < r[k + 1].leftLines)
                lines(r[k + 1].leftLines, x(k + 1) - hook, x(k + 1));
        }
        // The stretches to the piece's edges. With a single stem the loop above does not run, and
        // these calls draw the whole piece around it.
        lines(std::min(r[0].rightLines, r[1].leftLines), leftEdge, x(1));
        lines(std::min(r[n].rightLines, r[n + 1].leftLines), x(n), frameRight);
        if (r[n].rightLines > r[n + 1].leftLines)
            lines(r[n].rightLines, x(n), x(n) + hook);
        if (r[0].rightLines < r[1].leftLines)
            lines(r[1].leftLines, x(1) - hook, x(1));
    }
    painter.PopColour(1);
}

void PaintTuplet(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& piece = static_cast<const CTupletChunk&>(chunk);
    const CTupletChunkData* tuplet = piece.GetTuplet();
    if (!tuplet)
        return;
    const CMeasure* measure = piece.GetMeasure();
    const bool tablature = measure && measure->IsTablature();
    if (tablature && !TablatureRhythmDrawn(painter, measure, flags))
        return;
    // The states come from the tuplet itself, not from the piece as in PaintBeam, so its pieces
    // change their look together.
    flags = WithObjectState(flags, tuplet->IsSelected(), tuplet->IsHidden());
    painter.PushStateColour(flags, tuplet->GetVoice());
    const IPropertiesOwner* document = piece.GetDocProperties();
    const bool inside = document && document->GetPrefBool(kInsideBracketSetting);
    const int32_t origin = item.ReferenceX();
    const int32_t space = piece.GetSpace();
    const int32_t left = origin + piece.GetStartX();
    // The last piece reaches past the end marker by the end extension, where
    // the other pieces see the bracket end.
    const int32_t right = origin + piece.GetEndX() + piece.GetLastEndOffset(space);
    // The first argument is the start of the whole bracket: a piece starting at 500 with 300
    // before it passes 200. The slope can thus be taken over the full bracket while only this
    // piece is drawn.
    painter.DrawTupletBracket(left - piece.GetLengthBefore(), tuplet->GetBracketHeight(0), left, right,
                              right + piece.GetEndExtent(space), piece.GetRightEndHeight(), tuplet->GetLabel(),
                              piece.GetBracketStyle(), tablature, inside);
    painter.PopColour(1);
}
