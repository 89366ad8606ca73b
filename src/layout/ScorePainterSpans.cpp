// The rest of the painter's line work: brackets and braces, tremolo beams,
// the lines of spanning marks (octave, trill, crescendo and tempo-change
// words with their dashed extensions, hairpins, glissandi, pedal lines) and
// the tablature numbers with their knock-out halo.

#include <algorithm>
#include <cstdlib>

#include "layout/MusicGlyphs.h"
#include "layout/ScorePainter.h"
#include "layout/Utf8Text.h"
#include "platform/Saturate.h"

namespace {

// The length of a hook in fine units. Four of these steps separate 0x8800400, the middle line,
// from 0x8800000, the bottom line.
constexpr int32_t kFineStep = 256;
// About half of kTremoloDistance, added once before the first beam when the beams go upward.
constexpr int32_t kTremoloFirstRaise = 187;
constexpr int32_t kTremoloDistance = 375;
// At or below the bottom line of the own staff (fine position).
constexpr int32_t kFineAboveBottomLine = 0x8800001;
// Above the middle line of the own staff (fine position).
constexpr int32_t kFineMiddleLine = 0x8800400;
// Device room between the start of the symbol and its dashes, in staff spaces, kept free for the
// word.
constexpr int kCrescendoOffsetSpaces = 10;
constexpr int kTempoChangeOffsetSpaces = 5;
constexpr COLORREF kTabFrameColour = 0x0000AA;

// Positions near the ends of the 32-bit range are clamped, so a hook cannot wrap to the other end.
int32_t Shifted(int32_t fine, int32_t by)
{
    return ClampToInt32(int64_t{fine} + by);
}

// Accepts the two heights in either order. The margin widens the band only above and below, so
// callers adjust left and right themselves.
DeviceRect Band(int left, int right, int y1, int y2, int margin)
{
    return {left, std::min(y1, y2) - margin, right, std::max(y1, y2) + margin};
}

} // namespace

// ---- brackets and braces

void CScorePainter::DrawBracket(int x, int top, int bottom)
{
    if (!m_deviceContext)
        return;
    // The bar is one b wide and ends 2b left of x: with b = 4 and x = 100 it fills 88 to 92.
    const int b = ScaledWidth(274);
    PushStateColour(kStateFullStrength, -1);
    FillDeviceRect(x - 3 * b, top, x - 2 * b, bottom);
    // The hooks are glyphs, so the font must be set before them. Its size comes from fixed units,
    // not from the height of the bracket.
    SetFontContext(m_deviceContext, ScaledWidth(914, 0), m_averageStaffSpace, m_scale100);
    DrawBracketHook(true, x - 3 * b, top);
    DrawBracketHook(false, x - 3 * b, bottom);
    PopColour(1);
}

void CScorePainter::DrawSystemBracket(const void* firstStaffObject, const void* lastStaffObject)
{
    const StaffGeometry* first = StaffOfObject(firstStaffObject);
    const StaffGeometry* last = StaffOfObject(lastStaffObject);
    if (!m_deviceContext || !first || !last)
        return;
    // The bracket ends on the bottom line of the last staff, found from its top line with two
    // steps to a space.
    const int bottom = last->topLineY + (last->topStep - last->bottomStep) * last->space / 2;
    DrawBracket(DeviceLength(first->originX), first->topLineY, bottom);
}

// The brace is a single "{" from a font made for this height, so it stretches with the system. A
// span of zero or less draws nothing.
void CScorePainter::DrawBrace(int x, int top, int bottom)
{
    if (!m_deviceContext || bottom <= top)
        return;
    FontSpec spec;
    spec.face = "Times New Roman";
    // The height as a rounded multiply-divide: ten ninths of the span.
    const int64_t span = int64_t{bottom} - top;
    // The 9 is half the divisor, which rounds to nearest: a span of 95 gives 1909 / 18 = 106. The
    // cap keeps a huge span from asking for an unbounded font.
    spec.height = static_cast<int>(std::min<int64_t>((span * 10 * 2 + 9) / 18, 1 << 20));
    spec.characterHeight = true;
    // The width is set apart from the height, so a tall brace does not grow wider as well.
    spec.width = ScaledWidth(1524, 0);
    std::unique_ptr<CDeviceFont> font = m_deviceContext->CreateFont(spec);
    if (!font)
        return;
    m_deviceContext->SelectFont(font.get());
    // Must follow SelectFont, since it measures with the font in use. Moving the baseline down by
    // originY then puts the top of the glyph at `top`.
    const GlyphMetrics brace = m_deviceContext->MeasureGlyph('{');
    m_deviceContext->SetTextAlign(kAlignBaselineRight);
    m_deviceContext->DrawText({x, top + brace.originY}, "{");
    // The font is owned by this function and destroyed when it returns, so it must be deselected
    // before that.
    m_deviceContext->SelectFont(nullptr);
    // The font drawer's cached fonts are selected again on their next use.
}

void CScorePainter::DrawSystemBrace(const void* firstStaffObject, const void* lastStaffObject, bool inset)
{
    const StaffGeometry* first = StaffOfObject(firstStaffObject);
    const StaffGeometry* last = StaffOfObject(lastStaffObject);
    if (!m_deviceContext || !first || !last)
        return;
    // With `inset` the brace moves four bracket widths left, past the bar that DrawBracket places
    // within three widths of x.
    int x = DeviceLength(first->originX);
    if (inset)
        x -= 4 * ScaledWidth(274);
    const int bottom = last->topLineY + (last->topStep - last->bottomStep) * last->space / 2;
    DrawBrace(x, first->topLineY, bottom);
}

// ---- spanning-mark lines

void CScorePainter::DrawTremoloBeams(int count, int length, int rise, int x, int clipLeft, int clipRight,
                                     int32_t position, bool upward)
{
    // Kept in 64 bits and clamped only when passed on. From 1000, three upward beams lie at 1187,
    // 1562 and 1937, and downward ones at 1000, 625 and 250.
    int64_t line = position;
    if (upward)
        line += kTremoloFirstRaise;
    // At most eight beams are drawn, whatever count comes in. The last argument tells DrawBeam
    // which ones follow the first.
    for (int i = 0; i < count && i < 8; ++i) {
        DrawBeam(length, rise, x, clipLeft, clipRight, ClampToInt32(line), false, i > 0);
        line += upward ? kTremoloDistance : -kTremoloDistance;
    }
}

// Draws the dashes and then a solid hook at the end. A line split over several parts is drawn
// whole each time, and the clip leaves the current part.
void CScorePainter::DrawDashedExtension(int x, int clipLeft, int clipRight, int endX, int32_t position,
                                        int32_t hookPosition, int startOffset)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int start = ClampToInt32(int64_t{DeviceX(x)} + startOffset);
    const int end = DeviceX(endX);
    // When the word's room uses up the whole length, neither dashes nor hook are drawn. Returning
    // here, before the clip is set, leaves no clip behind.
    if (start >= end)
        return;
    const int y1 = YOfFinePosition(position);
    const int y2 = YOfFinePosition(hookPosition);
    // One more than the hook's height, added above and below: heights 50 and 54 give a reach of 5
    // and a band from 45 to 59.
    const int reach = std::abs(y2 - y1) + 1;
    m_deviceContext->SetClipRects({Band(DeviceX(clipLeft), DeviceX(clipRight) + 1, y1, y2, reach)});
    PushPen(m_pen.colour, m_pen.width, PenStyle::Dash);
    m_deviceContext->Polyline({{start, y1}, {end, y1}});
    // The hook has its own solid pen, because a dash pattern could leave a gap in so short a line.
    PushPen(m_pen.colour, m_pen.width, PenStyle::Solid);
    m_deviceContext->Polyline({{end, y1}, {end, y2}});
    PopPens(2);
    m_deviceContext->ClearClip();
}

void CScorePainter::DrawOctaveLine(bool withWord, int x, int clipLeft, int clipRight, int endX, bool above,
                                   int32_t position)
{
    if (!BeginSymbol())
        return;
    const int s = StaffSpace();
    if (withWord)
        DrawOctaveWord(DeviceX(x), YOfFinePosition(position), above);
    // The hook turns towards the staff: up from a line at or below the bottom line, down from a
    // line higher than that.
    const int32_t hook = Shifted(position, position < kFineAboveBottomLine ? kFineStep : -kFineStep);
    // Leaves three and a half spaces for the word, 35 with s = 10, whether or not the word is
    // drawn.
    DrawDashedExtension(x, clipLeft, clipRight, endX, position, hook, 7 * s / 2);
}

// The sign is drawn before the clip is set, so the clip cannot cut it. It also stays when the line
// is too short for a wave.
void CScorePainter::DrawTrillLine(bool withSign, int x, int clipLeft, int clipRight, int endX, int32_t position,
                                  int accidental)
{
    if (!BeginSymbol())
        return;
    const int s = StaffSpace();
    const int y = YOfFinePosition(position);
    if (withSign)
        DrawTrillSign(DeviceX(x), y, accidental);
    // The wave starts two spaces to the right, which leaves room for the sign.
    const int start = ClampToInt32(int64_t{DeviceX(x)} + 2 * s);
    const int length = ClampToInt32(int64_t{DeviceX(endX)} - start);
    if (length <= 0)
        return;
    m_deviceContext->SetClipRects({DeviceRect{DeviceX(clipLeft), y - s, DeviceX(clipRight), y + s}});
    DrawTrillWave(start, y, length);
    m_deviceContext->ClearClip();
}

// Draws the dashed line if there is one and returns whether the caller should draw the word as
// well. Callers use it inside a condition, so it must run even where no word follows.
bool CScorePainter::DrawLineOfWord(int32_t position, uint32_t stateFlags, bool dashed, int startX, int clipLeft,
                                   int clipRight, int endX, int startOffset, bool hookDownAboveMiddle)
{
    if (dashed) {
        // The two rules differ between the bottom and middle lines: there the first turns the hook
        // up and the second turns it down.
        int32_t hook;
        if (hookDownAboveMiddle)
            hook = Shifted(position, position > kFineMiddleLine ? -kFineStep : kFineStep);
        else
            hook = Shifted(position, position < kFineAboveBottomLine ? kFineStep : -kFineStep);
        // The extra state applies to the line alone. It is popped before the return, so the word
        // is drawn in the caller's colour.
        PushStateColour(stateFlags | kStateHidden, -1);
        DrawDashedExtension(startX, clipLeft, clipRight, endX, position, hook, startOffset);
        PopColour(1);
    }
    // The word belongs to the part of the line that starts at the symbol.
    return startX == clipLeft && BeginSymbol();
}

void CScorePainter::DrawCrescendoWithLine(int x, int32_t position, bool growing, uint32_t stateFlags, bool dashed,
                                          int startX, int clipLeft, int clipRight, int endX)
{
    // BeginSymbol stands first, so if it fails neither line nor word is drawn.
    if (BeginSymbol() && DrawLineOfWord(position, stateFlags, dashed, startX, clipLeft, clipRight, endX,
                                        kCrescendoOffsetSpaces * StaffSpace(), true))
        DrawCrescendoWord(DeviceX(x), YOfFinePosition(position), growing);
}

void CScorePainter::DrawTempoChangeWithLine(int x, int32_t position, int kind, uint32_t stateFlags, bool dashed,
                                            int startX, int clipLeft, int clipRight, int endX)
{
    if (BeginSymbol() && DrawLineOfWord(position, stateFlags, dashed, startX, clipLeft, clipRight, endX,
                                        kTempoChangeOffsetSpaces * StaffSpace(), true))
        DrawTempoChangeWord(DeviceX(x), YOfFinePosition(position), kind);
}

// A text's line starts as many spaces after x as the text has characters.
int CScorePainter::TextLineOffset(const std::string& text) const
{
    return ClampToInt32(int64_t{Utf8CharacterCount(text)} * StaffSpace());
}

void CScorePainter::DrawDynamicTextWithLine(int x, int32_t position, const std::string& text, uint32_t stateFlags,
                                            bool dashed, int startX, int clipLeft, int clipRight, int endX)
{
    // Passing false picks the hook rule of the bottom line, unlike the crescendo and tempo-change
    // words, which use the middle line.
    if (BeginSymbol() &&
        DrawLineOfWord(position, stateFlags, dashed, startX, clipLeft, clipRight, endX, TextLineOffset(text), false))
        DrawDynamicText(DeviceX(x), YOfFinePosition(position), text);
}

void CScorePainter::DrawTempoTextWithLine(int x, int32_t position, const std::string& text, uint32_t stateFlags,
                                          bool dashed, int startX, int clipLeft, int clipRight, int endX)
{
    if (BeginSymbol() &&
        DrawLineOfWord(position, stateFlags, dashed, startX, clipLeft, clipRight, endX, TextLineOffset(text), false))
        DrawTempoText(DeviceX(x), YOfFinePosition(position), text);
}

// Both arms are one polyline with its point in the middle. A hairpin that grows has the point at
// x, any other has it at endX.
void CScorePainter::DrawHairpin(int x, int clipLeft, int clipRight, int endX, bool growing, int32_t position,
                                int32_t otherPosition)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    int t = ScaledWidth(91);
    // A scaled width below 1 still gives a pen of 1.
    if (t < 2)
        t = 1;
    const int x0 = DeviceX(x);
    const int x1 = DeviceX(endX);
    const int y1 = YOfFinePosition(position);
    const int y2 = YOfFinePosition(otherPosition);
    const int m = static_cast<int>((int64_t{y1} + y2) / 2);
    // Reflects y1 about the middle instead of using y2, so both arms open equally: 40 and 51 give
    // a middle of 45 and arms ending at 40 and 50.
    const int mirrored = ClampToInt32(2 * int64_t{m} - y1);
    // The room of t + 1 above and below keeps the thick ends of the arms from being cut off.
    m_deviceContext->SetClipRects(
        {DeviceRect{DeviceX(clipLeft), std::min(y1, y2) - t - 1, DeviceX(clipRight), std::max(y1, y2) + t + 1}});
    PushPen(m_pen.colour, t, m_pen.style);
    // The arms open from the middle point.
    if (growing)
        m_deviceContext->Polyline({{x1, mirrored}, {x0, m}, {x1, y1}});
    else
        m_deviceContext->Polyline({{x0, mirrored}, {x1, m}, {x0, y1}});
    PopPens(1);
    m_deviceContext->ClearClip();
}

void CScorePainter::DrawGlissando(int x, int32_t position, int endX, int32_t endPosition, int clipLeft,
                                  int clipRight)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    // Device units above and below the line, so that a level glissando, whose band would have no
    // height, still shows.
    constexpr int kMargin = 10;
    const int y1 = YOfFinePosition(position);
    const int y2 = YOfFinePosition(endPosition);
    m_deviceContext->SetClipRects({Band(DeviceX(clipLeft), DeviceX(clipRight), y1, y2, kMargin)});
    // Takes the text colour and not the colour of the current pen, which the other spanning lines
    // here use.
    PushPen(m_textColour, ScaledWidth(2, 0), PenStyle::Solid);
    m_deviceContext->Polyline({{DeviceX(x), y1}, {DeviceX(endX), y2}});
    PopPens(1);
    m_deviceContext->ClearClip();
}

void CScorePainter::DrawPedalBracket(int x, int clipLeft, int clipRight, int endX, int32_t position,
                                     int32_t otherPosition)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int y1 = YOfFinePosition(position);
    const int y2 = YOfFinePosition(otherPosition);
    const int x0 = DeviceX(x);
    const int x1 = DeviceX(endX);
    // One unit wider on each side, so that upright strokes lying on the clip's edges are kept. In
    // the middle parts of a split line the uprights fall outside, and only the level line shows.
    m_deviceContext->SetClipRects({Band(DeviceX(clipLeft) - 1, DeviceX(clipRight) + 1, y1, y2, 1)});
    // Up at the start, along the line, up at the end.
    m_deviceContext->Polyline({{x0, y2}, {x0, y1}, {x1, y1}, {x1, y2}});
    m_deviceContext->ClearClip();
}

// Builds the whole pedal line as one polyline, with a notch for each change. Without changes it
// has the same shape as DrawPedalBracket.
void CScorePainter::DrawPedalLine(int x, int clipLeft, int clipRight, int endX, int32_t position,
                                  int32_t otherPosition, std::span<const int> changes)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int s = StaffSpace();
    const int y1 = YOfFinePosition(position);
    const int y2 = YOfFinePosition(otherPosition);
    const int middle = static_cast<int>((int64_t{y1} + y2) / 2);
    std::vector<DevicePoint> line{{DeviceX(x), y2}, {DeviceX(x), y1}};
    // Changes count from clipLeft, not from x. They should come in rising order, since the points
    // are joined as given and the line would otherwise run back over itself.
    for (int change : changes) {
        const int c = DeviceX(ClampToInt32(int64_t{clipLeft} + change));
        // With s = 10 and a change at 200, the line leaves y1 at 190, reaches the middle height at
        // 200 and is back at 210.
        line.push_back({c - s, y1});
        line.push_back({c, middle});
        line.push_back({c + s, y1});
    }
    line.push_back({DeviceX(endX), y1});
    line.push_back({DeviceX(endX), y2});
    m_deviceContext->SetClipRects({Band(DeviceX(clipLeft) - 1, DeviceX(clipRight) + 1, y1, y2, 1)});
    m_deviceContext->Polyline(line);
    m_deviceContext->ClearClip();
}

// ---- tablature

void CScorePainter::DrawTabFretNumber(int x, int32_t position, int fret)
{
    if (!BeginSymbol())
        return;
    const int X = DeviceX(x);
    const int y = YOfFinePosition(position);
    // The halo goes first, in the page's background colour and slightly wider, to clear the string
    // line behind the number. The number drawn afterwards would vanish under it in the other
    // order.
    PushStateColour(kStatePageBackground, -1);
    DrawFretNumber(X, y, fret, 1 + ScaledWidth(91, 0));
    PopColour(1);
    DrawFretNumber(X, y, fret, 0);
}

void CScorePainter::DrawTabString(int x, int32_t position, const std::string& text)
{
    if (!BeginSymbol())
        return;
    const int X = DeviceX(x);
    const int y = YOfFinePosition(position);
    PushStateColour(kStatePageBackground, -1);
    // The halo is at least 1 unit wide even when the scaled part is 0. The second call, with width
    // 0, draws the text itself.
    DrawHaloText(X, y, text, 1 + ScaledWidth(91, 0));
    PopColour(1);
    DrawHaloText(X, y, text, 0);
}

// The corners go through the current staff's conversion, so the frame follows the zoom. The last
// point repeats the first to close it.
void CScorePainter::DrawTabNoteFrame(int left, int32_t top, int right, int32_t bottom)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int x0 = DeviceX(left);
    const int x1 = DeviceX(right);
    const int y0 = YOfFinePosition(top);
    const int y1 = YOfFinePosition(bottom);
    PushPen(kTabFrameColour, ScaledWidth(182, 0), PenStyle::Solid);
    m_deviceContext->Polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    PopPens(1);
}
