// The insertion marker.

#include "layout/InsertionMarker.h"

#include <cmath>

#include "layout/ScorePainter.h"
#include "platform/Saturate.h"

namespace {

constexpr COLORREF kMarkerColour = 0x808080;
// Marks are drawn this many steps beyond the staff's lines at most.
constexpr int kStepsBeyondStaff = 11;

} // namespace

void CInsertionMarker::Init(CScorePainter* painter)
{
    m_painter = painter;
    m_marks = {};
    // The first mark passes over one draw before it appears; the second has nothing to skip.
    m_skip = {1, 0};
    m_lastPosition = 0;
    m_enabled = false;
}

void CInsertionMarker::SetMark(int index, int x, int y)
{
    // The mask keeps the index at 0 or 1. A mark holds y before x.
    m_marks[index & 1] = {y, x};
}

// Answers the position drawn, or 0 when nothing was drawn, which DrawSecond relies on.
int32_t CInsertionMarker::DrawMark(int index, int x0, const void* staffObject, bool snapToLines)
{
    if (!m_enabled || !m_painter)
        return 0;
    CScorePainter& painter = *m_painter;
    painter.SelectStaffGeometry(staffObject);
    painter.SetOriginFromStaff();
    const StaffGeometry* staff = painter.CurrentStaffGeometry();
    const Mark& mark = m_marks[index];
    const int32_t position =
        snapToLines ? painter.LinePositionAtY(mark.y) : painter.PositionAtY(mark.y, false, 0);
    // The staff's own lines; a tablature staff takes no marks beyond them.
    const int bottomStep = staff ? staff->bottomStep : kStepBottomLine;
    const int topStep = staff ? staff->topStep : kStepTopLine;
    const bool tablature = staff && staff->tablature;
    const int beyond = tablature ? 0 : kStepsBeyondStaff;
    // The low 16 bits of the position hold the step, which is compared with the staff's range.
    const int step = position & 0xFFFF;
    int& skip = m_skip[index];
    if (!staff || !painter.GetDC() || skip > 0 || step < bottomStep - beyond || step > topStep + beyond) {
        // A pending skip is used up by this call: a count of 1 returns 0 now and lets the next
        // call draw.
        skip = skip > 0 ? skip - 1 : 0;
        return 0;
    }
    const int x = ClampToInt32(int64_t{mark.x} + x0);
    const int s = staff->space;
    // Under exclusive or, drawing the same mark again at the same place restores what was there.
    painter.PushROP2(kRop2XorPen);
    painter.PushPen(kMarkerColour, 0, PenStyle::Solid);
    painter.PushBrush(kMarkerColour);
    // A single note: lines reach 6S/4 left of x and S/2 right.
    if (!tablature)
        painter.DrawLedgerLines(x, step, step, bottomStep, topStep, 0, bottomStep, topStep);
    // Colour 0 changes no pixel under exclusive or, so the ellipse shows only its brush fill.
    painter.PushPen(0, 0, PenStyle::Solid);
    // The distance over two steps, from the one below to the one above. A height of 10 gives
    // radius 4 and no extra; 11 also gives radius 4, but the extra 1 keeps the odd size centred.
    const int height = painter.YOfPosition(position - 1) - painter.YOfPosition(position + 1);
    const int radius = static_cast<int>(std::trunc(0.4 * height));
    const int extra = (height & 1) ? 1 : 0;
    const int cx = painter.DeviceX(x) - s / 2;
    const int cy = painter.YOfPosition(position);
    painter.GetDC()->Ellipse({cx - radius, cy - radius, cx + radius + extra, cy + radius + extra});
    // Takes off both pens, the grey one and the one of colour 0.
    painter.PopPens(2);
    painter.PopBrushes(1);
    painter.PopROP2(1);
    return position;
}

void CInsertionMarker::DrawFirst(int x0, const void* staffObject, bool snapToLines)
{
    DrawMark(0, x0, staffObject, snapToLines);
}

void CInsertionMarker::DrawSecond(int x0, const void* staffObject, bool snapToLines)
{
    // A draw that was skipped or out of range answers 0 and leaves the last position as it was.
    if (const int32_t position = DrawMark(1, x0, staffObject, snapToLines))
        m_lastPosition = position;
}

void CInsertionMarker::DrawBoth(IDeviceContext* dc, int x0, const void* staffObject, bool snapToLines)
{
    if (!m_painter)
        return;
    // Both marks share one BeginDrawing and EndDrawing pair, which the painter needs around them
    // to have a device.
    m_painter->BeginDrawing(dc, false, false);
    DrawFirst(x0, staffObject, snapToLines);
    DrawSecond(x0, staffObject, snapToLines);
    m_painter->EndDrawing();
}

void CInsertionMarker::DrawFirstOnly(IDeviceContext* dc, int x0, const void* staffObject, bool snapToLines)
{
    if (!m_painter)
        return;
    m_painter->BeginDrawing(dc, false, false);
    DrawFirst(x0, staffObject, snapToLines);
    m_painter->EndDrawing();
}

void CInsertionMarker::DrawSecondOnly(IDeviceContext* dc, int x0, const void* staffObject, bool snapToLines)
{
    if (!m_painter)
        return;
    m_painter->BeginDrawing(dc, false, false);
    DrawSecond(x0, staffObject, snapToLines);
    m_painter->EndDrawing();
}
