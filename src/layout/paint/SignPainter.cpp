// Clefs, key and time signatures, barlines and jumps.

#include "layout/ScorePainter.h"
#include "layout/paint/Painters.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"
#include "settings/PropertiesOwner.h"

namespace {

// Nonzero lets the barline that has no system before it carry a number.
constexpr uint32_t kNumberFirstMeasureSetting = 8241;
// 2 allows numbers at barlines throughout the line, 1 only at the line's start, and other values
// none.
constexpr uint32_t kMeasureNumbersSetting = 8243;

} // namespace

void PaintClef(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& clef = static_cast<const CClefChunk&>(chunk);
    flags = WithObjectState(flags, clef.IsSelected(), clef.IsHidden());
    painter.PushStateColour(flags, -1);
    // Item flag bit 1 marks the clef at the start of a system: full size.
    const bool small = (item.Flags() & 2) == 0;
    // The glyph's line is combined with the own-staff marker into one position word.
    painter.DrawClef(clef.GetGlyphKind(), item.Left(), kPosOwnStaff | clef.GetGlyphLine(), small);
    painter.PopColour(1);
}

void PaintKeySignature(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& key = static_cast<const CKeySignatureChunk&>(chunk);
    const CMeasure* measure = key.GetFirstMeasure();
    // The clef at the start of the key's first measure decides where the accidentals go. Without a
    // measure or a clef, treble is assumed.
    const CClefChunk* clef = measure ? measure->GetStartClef() : nullptr;
    const int clefKind = clef ? clef->GetKind() : kClefTreble;
    // Staves with these clefs show no key signature. The return comes before the colour is pushed,
    // so nothing has to be popped.
    if (clefKind == kClefPercussion || clefKind == kClefTablature)
        return;
    flags = WithObjectState(flags, key.IsSelected(), key.IsHidden());
    // Item flag bit 1 marks the start of a system: no cancelling naturals.
    const KeySignatureGlyphs glyphs = key.ComputeGlyphs(clefKind, (item.Flags() & 2) != 0);
    painter.PushStateColour(flags, -1);
    painter.DrawKeySignature(item.Left(), key.GetKind(), glyphs.naturals, glyphs.accidentals);
    painter.PopColour(1);
}

void PaintTimeSignature(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& signature = static_cast<const CTimeSignatureChunk&>(chunk);
    // The first measure of the signature's first system tells whether the staff is tablature; if
    // either is absent, it counts as an ordinary staff.
    const CSystem* system = signature.GetFirstSystem();
    const CMeasure* first = system ? system->GetMeasure(0) : nullptr;
    const bool tablature = first && first->IsTablature();
    flags = WithObjectState(flags, signature.IsSelected(), signature.IsHidden());
    // On tablature the metre prints with the note values, as the rests do.
    if (tablature && !TablatureRhythmDrawn(painter, first, flags))
        return;
    painter.PushStateColour(flags, -1);
    // The signature is placed by its centre: an item from 100 to 140 draws at 120.
    painter.DrawTimeSignature((item.Left() + item.Right()) / 2, signature.GetNumerator(),
                              signature.GetDenominator(), tablature);
    painter.PopColour(1);
}

void PaintBarline(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    using enum CBarlineChunk::Kind;
    const auto& barline = static_cast<const CBarlineChunk&>(chunk);
    const CSystem* previousSystem = barline.GetPreviousSystem();
    const CSystem* nextSystem = barline.GetNextSystem();
    const int32_t barlineKind = barline.GetKind();
    // An item without an owner passes the row test below, but counts neither as the start nor as
    // the end of a line.
    const IDisplayItemOwner* row = item.GetOwner();
    // Bars cross the whole line: only the last row's items draw them.
    if (extra == 0 && row && !row->IsLastRowOfLine())
        return;
    flags = WithObjectState(flags | 0x08, barline.IsSelected(), barline.IsHidden());
    painter.PushStateColour(flags, -1);
    painter.PushOrigin();
    // The origin moves to the barline, which is why the bar, number and volta calls take no x:
    // origin 50 and reference x 300 give 350.
    painter.SetOriginX(painter.GetOriginX() + item.ReferenceX());
    const bool copyAtStart = (item.Flags() & kItemRepeatDots) != 0;
    // A barline at a line break is judged by the row its item is on. Between systems 4 and 5 it
    // ends the row that closes with 4 and starts the row that opens with 5.
    bool lineStart = row && nextSystem && row->FirstSystemOfLine() == nextSystem;
    const bool lineEnd = row && previousSystem && row->LastSystemOfLine() == previousSystem;
    // Kinds outside the table draw as a single barline.
    int32_t kind = barlineKind >= kSingle && barlineKind <= kFinalThenLeftRepeat ? barlineKind : kSingle;
    // The copy draws as a left repeat whatever the barline's kind, and is treated as standing
    // inside the line.
    if (copyAtStart) {
        kind = kLeftRepeat;
        lineStart = false;
    }
    // A barline with no system after it is drawn as a line end too, though lineEnd itself stays
    // false for the steps below.
    painter.DrawBarline(kind, lineStart, lineEnd || !nextSystem);

    const CPart* part = barline.GetPart();
    const IPropertiesOwner* properties = part ? part->GetDocProperties() : nullptr;
    // Without document properties the first measure is numbered and the appearance is 2.
    const bool numberFirst = properties ? properties->GetPrefInt(kNumberFirstMeasureSetting) != 0 : true;
    const int32_t appearance = properties ? properties->GetPrefInt(kMeasureNumbersSetting) : 2;
    const bool wanted = appearance == 2 || (appearance == 1 && lineStart);
    const bool repeatKind = kind == kLeftRepeat || kind == kDoubleRepeat || kind == kDoubleThenLeftRepeat
                            || kind == kFinalThenLeftRepeat;
    // The copy never carries the number, so it is not printed twice. A barline at a line's end,
    // one that starts an alternative ending, and a bar number of 0 or less go without.
    if (!copyAtStart && wanted && (previousSystem || numberFirst) && barline.GetBarNumber() > 0 && !lineEnd
        && barline.GetAltEndingStart() == 0)
        painter.DrawMeasureNumber(barline.GetBarNumber());
    // At a line's start a repeat barline passes no ending; the copy, whose lineStart was cleared,
    // passes the mask instead. The end of an ending is left to the barline's own item.
    const uint32_t endingMask = lineStart && repeatKind ? 0u : static_cast<uint32_t>(barline.GetAltEndingStart());
    painter.DrawVoltas(lineStart, lineEnd, endingMask, barline.GetAltEndingEnd() && !copyAtStart);
    // The origin is restored before the jumps, since PaintJump passes the item's reference x
    // itself and would otherwise add it a second time.
    painter.PopOrigin();
    painter.PopColour(1);
    // Jumps are drawn from here only with a nonzero extra, and they inherit the barline's flags,
    // its selected and hidden states included.
    if (extra != 0)
        for (int i = 0; i < barline.GetJumpCount(); ++i)
            if (CJumpChunk* jump = barline.GetJumpAt(i))
                PaintJump(painter, *jump, item, flags, 0);
}

void PaintJump(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t)
{
    const auto& jump = static_cast<const CJumpChunk&>(chunk);
    constexpr uint32_t kHiddenState = 0x10;
    // The item is anchored at the barline's x plus the jump's offset.
    painter.PushStateColour(flags | (jump.IsHidden() ? kHiddenState : 0u), -1);
    painter.DrawJump(item.ReferenceX(), jump.GetPositionWord(), jump.GetKind());
    painter.PopColour(1);
}
