// The line work of the score painter: staff lines, ledger lines, barlines
// and repeat dots.

#include <algorithm>
#include <cstdint>

#include "layout/ScorePainter.h"

namespace {

// Ledger lines reach no further than this from the staff.
constexpr int kLedgerReach = 50;

// (1 - trunc(-units x scale / 100)) / 2, at least `atLeast`: half a width rounded up.
int HalfWidth(double scale, int units, int atLeast)
{
    // Negating before the cast makes truncation act as rounding up. With scale 50 and 91 units,
    // -45.5 becomes -45, and (1 + 45) / 2 gives 23.
    const int negative = static_cast<int>(-scale * units / 100.0);
    return std::max(atLeast, (1 - negative) / 2);
}

int BottomLineY(const StaffGeometry& staff)
{
    // The product is formed in 64 bits and clamped, so the cast back to int stays in range.
    const int64_t y = staff.topLineY + static_cast<int64_t>(staff.topStep - staff.bottomStep) * staff.space / 2;
    return static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
}

} // namespace

// Paints the staff's box first and the lines over it, so the background never hides a line.
void CScorePainter::DrawStaffLines(int count, int32_t bottomLine, uint32_t skipMask, int width,
                                   bool centreGlyph, bool selected, bool error, bool fill)
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!m_deviceContext || !staff)
        return;
    const int left = DeviceX(0);
    const int scaledWidth = DeviceLength(width);

    bool background = true;
    // Selection wins over error. Both tints are left out when m_output is set, and both paint the
    // background whatever `fill` says.
    if (selected && !m_output) {
        PushColour(m_colours[kColourSelectedMeasure]);
    } else if (error && !m_monochrome && !m_output) {
        PushColour(m_colours[kColourError]);
    } else {
        PushColour(m_colours[kColourPageBackground]);
        background = fill;
    }
    // A colour has been pushed on each of the three paths, even when nothing is filled, so the pop
    // after this stays balanced.
    if (background)
        FillDeviceRect(left, staff->topLineY, left + scaledWidth, BottomLineY(*staff));
    PopColour(1);

    const int t = ScaledWidth(91);
    // The mask has 32 bits, and a shift by 32 or more would be undefined, so the count stops
    // there.
    for (int i = 0; i < count && i < 32; ++i) {
        if (skipMask & (1u << i))
            continue;
        const int top = YOfPosition(bottomLine + 2 * i) - t / 2;
        FillDeviceRect(left, top, left + scaledWidth + 1, top + t);
    }

    if (centreGlyph && BeginSymbol())
        DrawMeasureCentreGlyph(left + scaledWidth / 2, YOfPosition(kStepMiddleLine | kPosOwnStaff));
}

// Walks outward from each outer staff line two steps at a time. Left and right have their own
// extremes, so one line can be long on one side and short on the other.
void CScorePainter::DrawLedgerLines(int x, int lowLeft, int highLeft, int lowRight, int highRight,
                                    int headKind, int bottomStep, int topStep)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    // Steps come from files: the limits and the walks are in 64 bits, so no
    // sum overflows and every walk ends.
    const int64_t bottom = bottomStep;
    const int64_t top = topStep;
    // The reach of 50 steps allows at most 25 lines below the staff and 25 above, however far out
    // a note lies.
    const int64_t lowL = std::max<int64_t>(lowLeft, bottom - kLedgerReach);
    const int64_t lowR = std::max<int64_t>(lowRight, bottom - kLedgerReach);
    const int64_t highL = std::min<int64_t>(highLeft, top + kLedgerReach);
    const int64_t highR = std::min<int64_t>(highRight, top + kLedgerReach);
    const int s = StaffSpace();
    const int t = ScaledWidth(91);
    const int X = DeviceX(x);
    // The reach in quarter spaces: with s = 8, a k of 3 gives 6, 6 gives 12 and 7 gives 14.
    const int k = headKind == 1 ? 3 : headKind == 2 ? 7 : 6;

    const auto line = [&](int64_t step, int leftReach, int rightReach) {
        const int y = YOfPosition(static_cast<int>(step) | kPosOwnStaff) - t / 2;
        if (t > 1)
            FillDeviceRect(X - leftReach, y, X + rightReach, y + t);
        else
            m_deviceContext->Polyline({{X - leftReach, y}, {X + rightReach, y}});
    };
    // With bottom 0, lowL -4 and lowR -2, lines fall at -2 and -4. The one at -4 is long on the
    // left but reaches only half a space on the right. Extremes above bottom - 2 draw nothing.
    for (int64_t p = bottom - 2; p >= std::min(lowL, lowR); p -= 2)
        line(p, p < lowL ? s / 2 : s * k / 4, p < lowR ? s / 2 : s * k / 4);
    for (int64_t p = top + 2; p <= std::max(highL, highR); p += 2)
        line(p, highL < p ? s / 2 : 6 * s / 4, highR < p ? s / 2 : 6 * s / 4);
}

// Reduces the kind first, for simple drawing and then for the system end. The switch draws the
// main stroke, and the tests after it add thin strokes and dots on either side.
void CScorePainter::DrawBarline(int kind, bool simpleOnly, bool atSystemEnd)
{
    if (!m_deviceContext || !CurrentStaffGeometry() || kind <= kBarlineNone || kind > kBarlineFinalRepeat)
        return;
    const double s = m_scale100;
    const int t = ScaledWidth(91);
    const int g = ScaledWidth(182);
    const int g2 = ScaledWidth(182, 2);
    const int thick = ScaledWidth(274, 3);
    const int ht = HalfWidth(s, 91, 1);
    const int hg = HalfWidth(s, 182, 1);
    const int hT = HalfWidth(s, 274, 2);
    const int x0 = DeviceX(0);

    // Relies on the order of the enum: kinds from kBarlineDouble upward collapse to a single line.
    if (simpleOnly && kind >= kBarlineDouble)
        kind = kBarlineSingle;
    const auto twoThin = [&] {
        DrawBarlineSegment(x0 - ht - hg, t, simpleOnly);
        DrawBarlineSegment(x0 + g - hg, t, simpleOnly);
    };
    // At a system's end the start-repeat half is dropped: a start repeat shrinks to one thin line,
    // and a two-way repeat keeps its end half.
    if (atSystemEnd) {
        switch (kind) {
        case kBarlineStartRepeat: DrawBarlineSegment(x0, t, simpleOnly); return;
        case kBarlineRepeatBoth: kind = kBarlineEndRepeat; break;
        case kBarlineDoubleThick: twoThin(); return;
        case kBarlineFinalRepeat: kind = kBarlineFinal; break;
        default: break;
        }
    }
    switch (kind) {
    case kBarlineSingle: DrawBarlineSegment(x0, t, simpleOnly); break;
    case kBarlineDouble: twoThin(); break;
    case kBarlineDoubleThick:
    // The kind is rewritten, not just drawn, because the tests below read it to add the right-hand
    // thin stroke and dots.
    case kBarlineFinalRepeat: kind = kBarlineStartRepeat; [[fallthrough]];
    default: DrawBarlineSegment(x0 - hT, thick, simpleOnly); break;
    }
    if (kind == kBarlineStartRepeat || kind == kBarlineRepeatBoth) {
        DrawBarlineSegment(x0 + hT + g, t, simpleOnly);
        DrawRepeatDots(x0 + 2 * g + g2 + hT + t);
    }
    // Segments are placed by their left edge, so the stroke's own width t is subtracted here but
    // not on the right side.
    if (kind == kBarlineFinal || kind == kBarlineEndRepeat || kind == kBarlineRepeatBoth)
        DrawBarlineSegment(x0 - hT - t - g, t, simpleOnly);
    if (kind == kBarlineEndRepeat || kind == kBarlineRepeatBoth)
        DrawRepeatDots(x0 - 2 * g - g2 - hT - t);
}

// Each showing staff gets its own rectangle, stretched up to the staff above where the two are
// joined. Gaps between unjoined staves therefore stay open.
void CScorePainter::DrawBarlineSegment(int x, int width, bool joinAll)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const auto& staves = m_pages[m_page].staves;
    const int first = m_staff;
    // barlineReach counts the current staff too: staff 2 with a reach of 3 ends at index 4, or at
    // the page's last staff if that comes sooner.
    const int last = std::min(static_cast<int>(staves.size()) - 1, first + CurrentStaffGeometry()->barlineReach - 1);
    // Half a line's thickness, so the stroke also covers the outer halves of the top and bottom
    // staff lines.
    const int w = ScaledWidth(91) / 2;
    // Visible ranges are in each staff's own coordinates, so the origin is converted for each
    // staff.
    const auto hiddenHere = [&](int index) {
        return IsStaffHiddenAt(staves[index], m_originX - staves[index].originX);
    };

    for (int index = first; index <= last; ++index) {
        if (hiddenHere(index))
            continue;
        const StaffGeometry& staff = staves[index];
        // Stays at the staff itself when there is no join or no showing staff is found above.
        int from = index;
        if (index != first && (joinAll || (staff.flags & kStaffJoinAbove))) {
            // The nearest staff above that shows here, through hidden staves
            // that let a barline pass.
            for (int above = index - 1; above >= first; --above) {
                if (!hiddenHere(above)) {
                    from = above;
                    break;
                }
                if (!joinAll && !(staves[above].flags & kStaffPassWhenHidden))
                    break;
            }
        }
        FillDeviceRect(x, staves[from].topLineY - w, x + width, BottomLineY(staff) + w);
    }
}

// Covers the same staves as DrawBarlineSegment, so dots and strokes span the same reach.
void CScorePainter::DrawRepeatDots(int x)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const auto& staves = m_pages[m_page].staves;
    const int first = m_staff;
    const int last = std::min(static_cast<int>(staves.size()) - 1, first + CurrentStaffGeometry()->barlineReach - 1);
    for (int index = first; index <= last; ++index) {
        const StaffGeometry& staff = staves[index];
        if (IsStaffHiddenAt(staff, m_originX - staff.originX))
            continue;
        SetFontContext(m_deviceContext, staff.space, m_averageStaffSpace, m_scale100);
        // With a space of 10 the dots sit 15 and 25 below the top line, on either side of the
        // third line at 20.
        for (int j = 1; j <= 2; ++j)
            DrawDot(x, staff.topLineY + j * staff.space + staff.space / 2);
    }
}

// Ranges matter only on a staff marked hidden, and both ends count as visible. A hidden staff
// without ranges is hidden everywhere.
bool CScorePainter::IsStaffHiddenAt(const StaffGeometry& staff, int x) const
{
    if (!staff.hidden)
        return false;
    for (const StaffXRange& range : staff.visibleRanges)
        if (range.from <= x && x <= range.to)
            return false;
    return true;
}

// Turns each range into a vertical band. The clip stays in force after the return, so pair this
// with ClearClipRegion.
void CScorePainter::ClipToVisibleRanges(const std::vector<StaffXRange>& ranges)
{
    if (!m_deviceContext)
        return;
    constexpr int kClipBottom = 32000;
    std::vector<DeviceRect> bands;
    for (const StaffXRange& range : ranges)
        bands.push_back({DeviceX(range.from), 0, DeviceX(range.to), kClipBottom});
    m_deviceContext->SetClipRects(bands);
}

void CScorePainter::ClearClipRegion()
{
    if (m_deviceContext)
        m_deviceContext->ClearClip();
}
