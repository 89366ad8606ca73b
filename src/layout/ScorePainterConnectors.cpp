// The connecting line of the score painter: the line that leads the eye from
// a chord drawn on a neighbouring staff to the notes of its voice.

#include <cstdlib>

#include "layout/ScorePainter.h"

namespace {

// Dashes of length `dash` with gaps of the same length from (x0, y0) toward
// (x1, y1), stepping along the line's longer axis; the last dash stops at the end.
void DrawDashedSegments(IDeviceContext& dc, int x0, int y0, int x1, int y1, int dash)
{
    const int64_t dx = int64_t{x1} - x0;
    const int64_t dy = int64_t{y1} - y0;
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const int64_t run = alongX ? dx : dy;
    if (run == 0 || dash <= 0)
        return;
    const int64_t step = run > 0 ? dash : -dash;
    const int64_t length = std::llabs(run);
    // The other coordinate of the point `along` units from the start.
    const auto pointAt = [&](int64_t along) {
        const int64_t across = (alongX ? dy : dx) * along / run;
        return alongX ? DevicePoint{static_cast<int>(x0 + along), static_cast<int>(y0 + across)}
                      : DevicePoint{static_cast<int>(x0 + across), static_cast<int>(y0 + along)};
    };
    for (int64_t start = 0; std::llabs(start) < length; start += 2 * step) {
        const int64_t end = std::llabs(start + step) < length ? start + step : run;
        dc.Polyline({pointAt(start), pointAt(end)});
    }
}

} // namespace

void CScorePainter::DrawConnectingLine(int x, int32_t position, int endX, int32_t endPosition,
                                       bool dashed, int voiceIndex, uint32_t stateFlags)
{
    if (!m_deviceContext || !CurrentStaffGeometry())
        return;
    const int half = StaffSpace() / 2;
    int x0 = DeviceX(x);
    int x1 = DeviceX(endX);
    // The ends stand clear of the symbols they join.
    const int inward = x0 <= x1 ? half : -half;
    x0 += inward;
    x1 -= inward;
    const int y0 = YOfFinePosition(position);
    const int y1 = YOfFinePosition(endPosition);

    PushPen(GetStateColour(voiceIndex, stateFlags), m_lineWidth, PenStyle::Solid);
    if (dashed)
        DrawDashedSegments(*m_deviceContext, x0, y0, x1, y1, half);
    else
        m_deviceContext->Polyline({{x0, y0}, {x1, y1}});
    PopPens(1);
}
