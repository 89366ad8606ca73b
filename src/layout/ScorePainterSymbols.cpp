// The symbol routines of the score painter: music glyphs placed on the
// selected staff.

#include <algorithm>
#include <string>

#include "layout/MusicGlyphs.h"
#include "layout/ScorePainter.h"

namespace {

// These two kinds are passed to DrawDynamicWord for the low bits of byte 9 in DrawArticulations.
constexpr int kDynamicSf = 11;
constexpr int kDynamicSfz = 12;
// Ornaments with accidentals stay one and a half spaces clear of the staff.
constexpr int kOrnamentLowestAbove = 0x800B;
// Steps grow upward, so the marks above are limited from below by 0x800B and the marks below are
// limited from above by this value.
constexpr int kOrnamentHighestBelow = 0x7FFD;

// A word's step limited on one side, its staff reference kept.
int32_t WithStepAtLeast(int32_t word, int step)
{
    // The low 16 bits hold the step and the rest the staff reference, so only the step is
    // compared. A step of 0x8006 limited to 0x800B becomes 0x800B, while 0x8010 stays as it is.
    return (word & ~0xFFFF) | std::max(word & 0xFFFF, step);
}

int32_t WithStepAtMost(int32_t word, int step)
{
    return (word & ~0xFFFF) | std::min(word & 0xFFFF, step);
}

// Null means the kind has no text here. DrawJump draws 6, 8 and 9 as signs before it gets this
// far, and other unlisted kinds draw nothing.
const char* JumpText(int kind)
{
    switch (kind) {
    case 1: return "d.c. al coda";
    case 2: return "d.s. al coda";
    case 3: return "d.c. al fine";
    case 4: return "d.c. al segno";
    case 5: return "Fine";
    case 7: return "d.s. al fine";
    case 11: return "D.C.";
    case 12: return "D.S.";
    default: return nullptr;
    }
}

} // namespace

// Gate for the symbol routines: a false result means there is no device context or no selected
// staff, and the caller must not draw. After true, CurrentStaffGeometry() is not null, which the
// measure number and volta routines rely on when they dereference it unchecked.
bool CScorePainter::BeginSymbol(int space)
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!m_deviceContext || !staff)
        return false;
    // A negative space selects the staff's own size. Callers pass a fraction of it to get reduced
    // glyphs.
    SetFontContext(m_deviceContext, space < 0 ? staff->space : space, m_averageStaffSpace, m_scale100);
    return true;
}

void CScorePainter::DrawNote(int x, int durationCode, int32_t position, bool rightOfStem, int shape)
{
    if (!BeginSymbol())
        return;
    const int lw = m_lineWidth;
    const int y = YOfPosition(position);
    // The long heads of codes 1 and 2 are moved to the right by half a line width, the others to
    // the left. With lw = 4 the offsets are +2 and -2.
    if (durationCode == 1 || durationCode == 2)
        DrawLongNoteHead(DeviceX(x) - lw / 2 + lw, y, durationCode, rightOfStem);
    else
        DrawNoteHead(DeviceX(x) - lw / 2, y, shape, rightOfStem, durationCode < 4, lw);
}

void CScorePainter::DrawNoteAccidental(int x, int32_t position, int code)
{
    if (BeginSymbol())
        DrawAccidental(DeviceX(x), YOfPosition(position), code, true);
}

void CScorePainter::DrawGraceNote(int x, int32_t position, bool rightOfStem)
{
    if (BeginSymbol())
        DrawGraceNoteHead(DeviceX(x) - m_lineWidth / 2, YOfPosition(position), rightOfStem, m_lineWidth);
}

void CScorePainter::DrawGraceAccidental(int x, int32_t position, int code)
{
    if (BeginSymbol())
        DrawSmallAccidental(DeviceX(x), YOfPosition(position), code, true);
}

// The sign of length gives the direction: positive runs up from the bottom note, negative runs
// down from the top note. Zero is treated as down, with the tip at the bottom note itself.
void CScorePainter::DrawStem(int x, int durationCode, int32_t bottomNote, int32_t topNote, int length,
                             bool grace, int tremoloCount, bool beamed)
{
    if (!BeginSymbol())
        return;
    const int s = m_space;
    const bool up = length >= 1;
    // The tip is measured from the head nearest to it; the line runs from
    // the far head, through every head of a chord.
    const int32_t tipNote = up ? topNote : bottomNote;
    const int noteY = YOfPosition(up ? bottomNote : topNote);
    // A fine position is a position times 256, so length counts 1/256 steps: 1792 puts the tip
    // seven steps above the top note. The product is formed in 64 bits because a position word
    // with its staff reference can exceed 32 bits when multiplied.
    int tipY = YOfFinePosition(static_cast<int32_t>(static_cast<int64_t>(tipNote) * 256 + length));
    const int left = DeviceX(x) - m_lineWidth / 2;
    // Codes 1 and 2 have no stem. The tip may lie above or below the far head, so min and max put
    // the rectangle's edges in order.
    if (durationCode > 2)
        FillDeviceRect(left, std::min(noteY, tipY), left + m_lineWidth, std::max(noteY, tipY));
    // Codes 3 and 4 have a bare stem. From 5 on, the flag count is the code minus 4, so 5 gives
    // one flag and 7 gives three.
    if (durationCode > 4) {
        if (grace)
            DrawGraceFlag(left, tipY, durationCode - 4, length < 0);
        else
            DrawFlag(left, tipY, durationCode - 4, length < 0);
    }
    if (tremoloCount > 0 && !grace) {
        // Without a stem the strokes would fall on the head, so they are raised by a space.
        if (length == 0)
            tipY -= s;
        // Moves the strokes from the beam back toward the heads, which is down for an upward stem
        // and up for a downward one.
        if (beamed)
            tipY += up ? s : -s;
        DrawTremoloStrokes(DeviceX(x), tipY, tremoloCount, length < 1);
    }
}

// The by-value words above and below act as cursors to the next free step on each side. Each mark
// is drawn at its cursor and then pushes it outward, so the order of the blocks is the stacking
// order from the note outward. Reordering them changes the engraving.
void CScorePainter::DrawArticulations(int x, int32_t above, int32_t below, std::span<const uint8_t> record,
                                       int8_t fermata)
{
    if (!BeginSymbol())
        return;
    // A short record reads as zero past its end, which means that mark is absent.
    const auto byte = [&](size_t i) -> uint8_t { return i < record.size() ? record[i] : 0; };
    // A mark byte of 0 means no mark, 1 to 127 means below and 128 to 255 means above.
    const auto wantsAbove = [](uint8_t b) { return (b & 0x80) != 0; };
    const auto wantsBelow = [](uint8_t b) { return b > 0 && b < 0x80; };
    const int X = DeviceX(x);
    const auto glyph = [&](int32_t at, int articulation, bool isAbove) {
        DrawArticulationGlyph(X, YOfPosition(at), articulation, isAbove);
    };
    const auto accidental = [&](int32_t at, uint8_t code) {
        DrawSmallAccidental(X, YOfPosition(at), code, false);
    };

    // Plain marks: above at the free step, below one or two steps lower.
    struct Plain {
        size_t byteIndex;
        int articulation;
        int belowOffset;
        int belowAdvance;
    };
    // Columns are the record byte, the glyph, the extra gap below and the steps used up below.
    // With bytes 4 and 1 both set to below, articulation 1 lies at below and articulation 2 at
    // below - 3, and the cursor ends at below - 5.
    constexpr Plain kPlain[] = {{4, 1, 0, 2}, {0, 0, 0, 2}, {1, 2, 1, 3}, {2, 3, 1, 3}};
    for (const Plain& mark : kPlain) {
        const uint8_t b = byte(mark.byteIndex);
        if (wantsAbove(b)) {
            glyph(above, mark.articulation, true);
            above += 2;
        } else if (wantsBelow(b)) {
            glyph(below - mark.belowOffset, mark.articulation, false);
            below -= mark.belowAdvance;
        }
    }

    // Ornament 5 with the accidental of byte 13 over it.
    if (const uint8_t b = byte(5), acc = byte(13); wantsAbove(b)) {
        // The limit is applied before anything is placed, so the accidental moves with the
        // ornament. From step 0x8006 the ornament goes to 0x800B, its accidental to 0x800E, and
        // the next free step is 0x8010.
        above = WithStepAtLeast(above, kOrnamentLowestAbove);
        glyph(above, 5, true);
        if (acc) {
            accidental(above + 3, acc);
            above += 5;
        } else {
            above += 2;
        }
    } else if (wantsBelow(b)) {
        below = WithStepAtMost(below, kOrnamentHighestBelow);
        // The accidental stays on top of the ornament, so on this side it comes first, nearer to
        // the notes. From 0x7FFD it takes that step, the ornament takes 0x7FFA, and 0x7FF8 is free
        // next.
        if (acc) {
            accidental(below, acc);
            below -= 2;
        }
        glyph(below - 1, 5, false);
        below -= 3;
    }

    // Ornament 4 with the accidental of byte 14 under it.
    if (const uint8_t b = byte(6), acc = byte(14); wantsAbove(b)) {
        above = WithStepAtLeast(above, kOrnamentLowestAbove);
        // This accidental belongs under the ornament, so above the staff it is placed first and
        // the ornament moves up two steps.
        if (acc) {
            accidental(above, acc);
            above += 2;
        }
        glyph(above, 4, true);
        above += 2;
    } else if (wantsBelow(b)) {
        below = WithStepAtMost(below, kOrnamentHighestBelow);
        // Below the staff the ornament comes first and its accidental follows two steps lower. The
        // cursor must move by 5 instead of 3 to clear both.
        glyph(below - 1, 4, false);
        if (acc) {
            accidental(below - 3, acc);
            below -= 5;
        } else {
            below -= 3;
        }
    }

    // Ornament 8 with byte 14's accidental under it and byte 13's over it.
    if (const uint8_t b = byte(3), under = byte(14), over = byte(13); wantsAbove(b)) {
        if (under) {
            accidental(above, under);
            above += 2;
        }
        glyph(above, 8, true);
        if (over) {
            accidental(above + 3, over);
            above += 5;
        } else {
            above += 3;
        }
    } else if (wantsBelow(b)) {
        if (over) {
            accidental(below, over);
            below -= 2;
        }
        glyph(below - 1, 8, false);
        if (under) {
            accidental(below - 3, under);
            below -= 5;
        } else {
            below -= 3;
        }
    }

    // Byte 8: 255 and 1 articulation 6, 254 and 2 articulation 7.
    const uint8_t b8 = byte(8);
    if (b8 == 255 || b8 == 254) {
        glyph(above, b8 == 255 ? 6 : 7, true);
        above += 2;
    } else if (b8 == 1 || b8 == 2) {
        glyph(below, b8 == 1 ? 6 : 7, false);
        below -= 2;
    }

    // The sign chooses the side: negative above, positive below. Below, the glyph hangs two steps
    // lower than the cursor and uses up four.
    if (fermata < 0) {
        glyph(above, 9, true);
        above += 2;
    } else if (fermata > 0) {
        glyph(below - 2, 9, false);
        below -= 4;
    }

    // Byte 9 is a set of bits, not a side code, and its words go below. They come last and so lie
    // outside the marks stacked there.
    const uint8_t b9 = byte(9);
    const bool sf = (b9 & 1) != 0;
    if (sf)
        DrawDynamicWord(X, YOfPosition(below - 2), kDynamicSf);
    // With both bits set, the second word moves two steps further down, to below - 4, so that the
    // words don't share a position.
    if (b9 & 2)
        DrawDynamicWord(X, YOfPosition(below - (sf ? 4 : 2)), kDynamicSfz);
}

void CScorePainter::DrawDots(int x, int count, std::span<const int32_t> positions)
{
    if (!BeginSymbol())
        return;
    const int s = m_space;
    // Each position gets its own row of dots, three quarters of a space apart. Multiplying before
    // dividing keeps the rounding from adding up: with s = 10 the offsets are 0, 7 and 15.
    for (int32_t position : positions)
        for (int j = 0; j < count; ++j)
            DrawDot(DeviceX(x) + j * 3 * s / 4, YOfPosition(position));
}

void CScorePainter::DrawRest(int x, int durationCode, int32_t position)
{
    if (BeginSymbol())
        DrawRestGlyph(DeviceX(x), YOfPosition(position), durationCode);
}

// Draws the rest at half size outside the staff. The staff is fetched before BeginSymbol because
// the reduced size is derived from its space.
void CScorePainter::DrawRestOutside(int x, int durationCode, int dots, bool above)
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!staff || !BeginSymbol(staff->space / 2))
        return;
    const int s = staff->space;
    const int bottomLineY = YOfPosition(staff->bottomStep | kPosOwnStaff);
    // Distances use the full staff space although the glyphs are half size, so the rest lies one
    // and a half spaces beyond the outer line.
    const int y = above ? staff->topLineY - s / 2 - s : bottomLineY + s + s / 2;
    const int restX = DeviceX(x) + s / 2;
    DrawRestGlyph(restX, y, durationCode);
    for (int i = 0; i < dots; ++i)
        DrawDot(restX + s * (i + 2) * 3 / 8, y);
}

void CScorePainter::DrawClef(int kind, int x, int32_t position, bool small)
{
    if (!BeginSymbol())
        return;
    const int s = m_space;
    const int X = DeviceX(x);
    const int Y = YOfPosition(position);
    // Kinds 6 to 9 are clef 1 or 2 with an added "8"; other kinds are drawn as they are.
    if (kind < 6 || kind > 9) {
        DrawClefGlyph(kind, small, X, Y);
        return;
    }
    // Kinds 6 and 7 use clef 1, and 8 and 9 use clef 2. The even kinds carry the 8 above the
    // anchor, the odd ones below it.
    DrawClefGlyph(kind <= 7 ? 1 : 2, small, X, Y);
    int d = s;
    // The offsets of the 8 shrink with the clef, by half for kind 6 and to three quarters for the
    // rest. A small kind 6 with s = 16 has d = 8, so the 8 moves by 4 across and 24 up.
    if (small)
        d = kind == 6 ? s / 2 : 3 * s / 4;
    int dx = 0;
    int dy = 0;
    switch (kind) {
    case 6: dx = d / 2; dy = -3 * d; break;
    case 7: dx = d / 2 + 2 * d; dy = d / 2 + 2 * d; break;
    case 8: dx = d / 2; dy = -d; break;
    default: dx = 2 * d; dy = 3 * d; break;
    }
    DrawTextCentre(X + dx, Y + dy, kFontFallbackText, "8");
}

void CScorePainter::DrawKeySignature(int x, int code, std::span<const int32_t> naturalPositions,
                                     std::span<const int32_t> positions)
{
    if (!BeginSymbol())
        return;
    // Each accidental starts where its step starts: centred on it, a sharp or
    // natural reached back over the gap before the signature, onto the barline
    // of a change inside a line and under its bar number.
    const int s = m_space;
    int X = DeviceX(x) + s / 2;
    // The cancelling naturals come first and the new accidentals continue from the same X. Two
    // naturals and three accidentals lie at 0.5, 1.5, 2.5, 3.5 and 4.5 spaces; without naturals
    // the accidentals start at 0.5.
    for (int32_t position : naturalPositions) {
        DrawKeyAccidental(X, YOfPosition(position), 8);
        X += s;
    }
    for (int32_t position : positions) {
        DrawKeyAccidental(X, YOfPosition(position), code);
        X += s;
    }
}

void CScorePainter::DrawTimeSignature(int x, int numerator, int denominator, bool small)
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!staff || !BeginSymbol(small ? staff->space / 2 : staff->space))
        return;
    const int s = staff->space;
    // The small form sits one and a half spaces above the top line, the normal one on the middle
    // line. s stays the full staff space in both cases.
    const int y = small ? staff->topLineY - s / 2 - s : YOfPosition(kStepMiddleLine | kPosOwnStaff);
    DrawTimeSignatureGlyphs(DeviceX(x), y, numerator, denominator);
}

void CScorePainter::DrawMultiRest(int x, int count)
{
    if (!BeginSymbol())
        return;
    DrawMultiRestGlyph(DeviceX(x), YOfPosition(kStepMiddleLine | kPosOwnStaff));
    // The count is placed one step, half a space, above the top line.
    DrawTextCentre(DeviceX(x), YOfPosition((kStepTopLine + 1) | kPosOwnStaff), kFontMultiRestCount,
                   std::to_string(count));
}

void CScorePainter::DrawMeasureNumber(int number)
{
    // Numbers below 1 are not printed.
    if (number < 1 || !BeginSymbol())
        return;
    DrawTextCentre(DeviceX(0), CurrentStaffGeometry()->topLineY - m_space / 2, kFontMeasureNumber,
                   std::to_string(number));
}

// Here x is already a device coordinate, since DrawVoltas converts it, and it must not go through
// DeviceX again.
void CScorePainter::DrawVoltaStart(int x, uint32_t endingMask, int lineWidth)
{
    if (!BeginSymbol())
        return;
    const int s = m_space;
    const int top = CurrentStaffGeometry()->topLineY;
    std::string numbers;
    // Bit n stands for ending n + 1, so a mask of 5 gives " 1. 3.".
    for (int bit = 0; bit < 32; ++bit)
        if (endingMask & (1u << bit))
            numbers += " " + std::to_string(bit + 1) + ".";
    DrawTextLeft(x, top - 2 * s, kFontVoltaNumber, numbers);
    // The hook runs from four and a quarter spaces above the top line down to a quarter space
    // above it, four spaces in all. DrawVoltaEnd uses the same heights so that both ends line up.
    const int hookTop = top - 17 * s / 4;
    FillDeviceRect(x, hookTop, x + lineWidth, top - s / 4);
    FillDeviceRect(x, hookTop, x + 4 * s, hookTop + lineWidth);
}

void CScorePainter::DrawVoltaEnd(int x, int lineWidth)
{
    if (!BeginSymbol())
        return;
    const int s = m_space;
    const int top = CurrentStaffGeometry()->topLineY;
    const int hookTop = top - 17 * s / 4;
    FillDeviceRect(x, hookTop, x + lineWidth, top - s / 4);
    // The horizontal part runs two spaces to the left and extends over the hook's width, which
    // fills the corner.
    FillDeviceRect(x - 2 * s, hookTop, x + lineWidth, hookTop + lineWidth);
}

void CScorePainter::DrawVoltas(bool noEnd, bool noStart, uint32_t endingMask, bool closed)
{
    const int width = ScaledWidth(91);
    if (endingMask != 0 && !noStart)
        DrawVoltaStart(DeviceX(0), endingMask, width);
    // The end is set back by twice the line width. Its right edge then stops about one line width
    // before the origin, clear of a start hook drawn at the same place.
    if (closed && !noEnd)
        DrawVoltaEnd(DeviceX(0) - ScaledWidth(182), width);
}

// Takes a fine position, in 1/256 steps, so the word can lie between two steps.
void CScorePainter::DrawDynamic(int x, int32_t fine, int kind)
{
    if (BeginSymbol())
        DrawDynamicWord(DeviceX(x), YOfFinePosition(fine), kind);
}

void CScorePainter::DrawDynamicString(int x, int32_t fine, const std::string& text)
{
    if (BeginSymbol())
        DrawDynamicText(DeviceX(x), YOfFinePosition(fine), text);
}

void CScorePainter::DrawTempo(int x, int32_t fine, int kind)
{
    if (BeginSymbol())
        DrawTempoWord(DeviceX(x), YOfFinePosition(fine), kind);
}

void CScorePainter::DrawTempoString(int x, int32_t fine, const std::string& text)
{
    if (BeginSymbol())
        DrawTempoText(DeviceX(x), YOfFinePosition(fine), text);
}

void CScorePainter::DrawExpression(int x, int32_t fine, const std::string& text)
{
    if (BeginSymbol())
        DrawExpressionText(DeviceX(x), YOfFinePosition(fine), text);
}

void CScorePainter::DrawBreath(int x, int32_t fine)
{
    if (BeginSymbol())
        DrawBreathMark(DeviceX(x), YOfFinePosition(fine));
}

void CScorePainter::DrawPedal(int x, int32_t fine, int kind)
{
    if (BeginSymbol())
        DrawPedalGlyph(DeviceX(x), YOfFinePosition(fine), kind);
}

void CScorePainter::DrawRehearsal(int x, int32_t fine, int number)
{
    if (BeginSymbol())
        DrawRehearsalGlyph(DeviceX(x), YOfFinePosition(fine), number, m_rehearsalLetters);
}

void CScorePainter::DrawJump(int x, int32_t fine, int kind)
{
    if (!BeginSymbol())
        return;
    const int X = DeviceX(x);
    const int Y = YOfFinePosition(fine);
    switch (kind) {
    case 6: DrawSegnoSign(X, Y); return;
    case 8: DrawCodaSign(X, Y); return;
    case 9: DrawToCoda(X, Y); return;
    case 11:
    case 12: DrawTextCentre(X, Y, kFontJump, JumpText(kind)); return;
    default:
        // These texts are right-aligned and end one space to the right of x, while D.C. and D.S.
        // are centred on it. A kind without text is skipped.
        if (const char* text = JumpText(kind))
            DrawTextRight(X + m_space, Y, kFontJump, text);
        return;
    }
}

// The two ends may belong to different staves. A fine position is converted against the selected
// staff, so each staff is selected in turn for its own end.
void CScorePainter::DrawArpeggio(int x, const void* topObject, int32_t topFine, const void* bottomObject,
                                 int32_t bottomFine, bool arrow)
{
    const void* previousObject = m_selectedObject;
    const int previousPage = m_page;
    const int previousStaff = m_staff;
    SelectStaffGeometry(topObject);
    const int top = YOfFinePosition(topFine);
    SelectStaffGeometry(bottomObject);
    const int bottom = YOfFinePosition(bottomFine);
    // The caller's selection must be back before BeginSymbol, because the glyph size and DeviceX
    // are meant for that staff, and later drawing calls depend on it too.
    m_selectedObject = previousObject;
    m_page = previousPage;
    m_staff = previousStaff;
    if (BeginSymbol())
        DrawArpeggioGlyphs(DeviceX(x), top, bottom, arrow);
}

void CScorePainter::DrawTempoMark(int x, int32_t position, int noteCode, int dots, int beatsPerMinute)
{
    // The mark is drawn at three quarters of the staff size, and position is a fine position
    // despite its name.
    if (BeginSymbol(3 * StaffSpace() / 4))
        DrawMetronomeMark(DeviceX(x), YOfFinePosition(position), noteCode, dots, beatsPerMinute);
}

// Draws a small note with its stem outside the staff. It checks the context itself and sets the
// font size later, because the stem is measured in full spaces while head and flag are half size.
void CScorePainter::DrawTabStem(int x, int durationCode, int dots, bool above)
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!m_deviceContext || !staff)
        return;
    const int s = staff->space;
    const int lw = m_lineWidth;
    const int left = DeviceX(x) - lw / 2 + (above ? s / 2 : 0);
    const int bottomLineY = YOfPosition(staff->bottomStep | kPosOwnStaff);
    // The near end lies a space off the staff, the far end a space and a half beyond.
    const int nearY = above ? staff->topLineY - s : bottomLineY + s;
    // With s = 16 and the stem above, it runs from 16 to 40 device units over the top line.
    const int farY = above ? nearY - 3 * s / 2 : nearY + 3 * s / 2;
    if (durationCode > 2)
        FillDeviceRect(left, std::min(nearY, farY), left + lw, std::max(nearY, farY));
    SetFontContext(m_deviceContext, s / 2, m_averageStaffSpace, m_scale100);
    // The flag goes on the far end and the head on the near end, so the head is always the part
    // closest to the staff.
    if (durationCode > 4)
        DrawFlag(left, farY, durationCode - 4, !above);
    if (durationCode >= 4)
        DrawNoteHead(left, nearY, 0, above, false, lw);
    else if (durationCode == 3)
        DrawNoteHead(left, nearY, 0, above, true, lw);
    else if (durationCode == 1 || durationCode == 2)
        DrawLongNoteHead(left, nearY, durationCode, above);
    // At most eight dots are drawn, 3/8 of a space apart. With s = 16 the first lies 3 units to
    // the right of the stem's left edge above the staff, and 12 below it.
    for (int i = 0; i < dots && i < 8; ++i) {
        const int along = (i + 1) * 3 * s / 8;
        if (above)
            DrawDot(left + along - 3 * s / 16, nearY + (s + 5) / 6);
        else
            DrawDot(left + along + 5 * s / 12, nearY - s / 6);
    }
}
