// Tablature: fret numbers on the string lines and the rhythm stems above them.

#include <memory>

#include "layout/LayoutSettings.h"
#include "layout/ScorePainter.h"
#include "layout/paint/ChunkPaint.h"
#include "layout/paint/Painters.h"
#include "score/Measure.h"
#include "score/symbols/Beam.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/Tablature.h"

namespace {

// The view's "show hidden symbols" drawing flag.
constexpr uint32_t kDrawHiddenSymbols = 0x08;
// The edit frame of a note waiting for digits lies this far inside its item.
constexpr int32_t kFrameMargin = 170;

} // namespace

// Tells whether rhythm is drawn and may change the caller's flags. With note values switched on
// they stay untouched. Otherwise rhythm appears only on a view that shows hidden symbols, never on
// output, and then kStateHidden is added. On a false result the flags are unchanged.
bool TablatureRhythmDrawn(const CScorePainter& painter, const CMeasure* measure, uint32_t& flags)
{
    if (CMeasure::ModelSettingOf(measure, layout_settings::kPrintNoteValues) != 0)
        return true;
    if (painter.IsOutput() || (flags & kDrawHiddenSymbols) == 0)
        return false;
    flags |= kStateHidden;
    return true;
}

void PaintTabulatureNote(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& note = static_cast<const CTabulatureNoteChunk&>(chunk);
    if (!note.GetFirstDisplayItem())
        return;
    flags = WithObjectState(flags, note.IsSelected(), note.IsHidden());
    // The frame is pulled in at top and bottom only: a top of 1000 and a bottom of 2000 give 1170
    // and 1830, while left and right stay at the item's edges. It is drawn before the note's
    // colour is pushed.
    if (note.IsWaitingForDigits())
        painter.DrawTabNoteFrame(item.Left(), WrappingSum(item.TopWord(), kFrameMargin), item.Right(),
                                 WrappingDifference(item.BottomWord(), kFrameMargin));
    painter.PushStateColour(flags, note.GetVoice());
    painter.DrawTabFretNumber(item.ReferenceX(), FinePosition(note.GetStringWord()), note.GetFret());
    painter.PopColour(1);
}

void PaintTabulatureStem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    const auto& stem = static_cast<const CTabulatureStemChunk&>(chunk);
    if (!stem.GetFirstDisplayItem())
        return;
    flags = WithObjectState(flags, stem.IsSelected(), stem.IsHidden());
    // With a nonzero extra the stem paints its notes as well, and hands them its own selected and
    // hidden state. Notes without a display item are skipped. This comes before the rhythm test,
    // so fret numbers appear even when the stem doesn't, and the hidden state that test may add
    // doesn't reach them.
    if (extra != 0)
        for (const auto& note : stem.GetNotes())
            if (CChunkRect* own = note->GetFirstDisplayItem())
                PaintChunkItem(painter, *note, *own, flags, extra);
    if (!TablatureRhythmDrawn(painter, stem.GetMeasure(), flags))
        return;
    // HasBeam is tested first because GetBeam is dereferenced. A stem beamed with others is drawn
    // with code 4 whatever its own duration; a beam with a single stem keeps the stem's duration
    // code.
    const bool inBeam = stem.HasBeam() && stem.GetBeam()->HasSeveralStems();
    painter.PushStateColour(flags, stem.GetVoiceSlot());
    painter.DrawTabStem(item.ReferenceX(), inBeam ? 4 : stem.GetDurationCode(), stem.GetDots(), !stem.IsStemDown());
    painter.PopColour(1);
}
