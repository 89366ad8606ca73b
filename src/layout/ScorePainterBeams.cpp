// The beams of the score painter: straight bands in fine positions,
// clipped to the stretch of the line that one measure draws.

#include <algorithm>

#include "layout/ScorePainter.h"
#include "platform/Saturate.h"

namespace {

constexpr int32_t kBeamThickness = 187;
constexpr int32_t kGraceBeamThickness = 93;
constexpr int32_t kBeamDistance = 375;
constexpr int32_t kGraceBeamDistance = 187;

} // namespace

void CScorePainter::DrawBeam(int length, int rise, int x, int clipLeft, int clipRight,
                             int32_t position, bool grace, bool half)
{
    if (!m_deviceContext || clipLeft >= clipRight || length < 1)
        return;
    int32_t thickness = grace ? kGraceBeamThickness : kBeamThickness;
    if (half)
        thickness >>= 1;
    // Heights come from files and may lie at the ends of the range: sums in 64 bits.
    const int64_t end = int64_t{position} + rise;
    const int x0 = DeviceX(x);
    const int x1 = DeviceX(ClampToInt32(int64_t{x} + length));
    const int o = YOfFinePosition(position);
    const int r = YOfFinePosition(ClampToInt32(end));
    const int u = YOfFinePosition(ClampToInt32(end - thickness));
    const int v = YOfFinePosition(ClampToInt32(int64_t{position} - thickness));
    int left = DeviceX(clipLeft);
    int right = DeviceX(clipRight);
    if (half) {
        const int inset = StaffSpace() / 2;
        left += inset;
        right -= inset;
    }
    const int top = std::min({o, r, u, v}) - 1;
    const int bottom = std::max({o, r, u, v}) + 1;
    m_deviceContext->SetClipRects({DeviceRect{left, top, right, bottom}});
    // The one-unit corrections keep both ends equally thick after rounding.
    m_deviceContext->Polygon({{x0, o},
                              {x1, r},
                              {x1, u + (o - v < r - u ? 1 : 0)},
                              {x0, v + (r - u < o - v ? 1 : 0)}});
    m_deviceContext->ClearClip();
}

void CScorePainter::DrawBeams(int count, int length, int rise, int x, int clipLeft, int clipRight,
                              int32_t position, bool upward, bool grace)
{
    const int32_t distance = grace ? kGraceBeamDistance : kBeamDistance;
    int64_t line = position;
    if (upward)
        line += distance / 2;
    for (int i = 0; i < count; ++i) {
        DrawBeam(length, rise, x, clipLeft, clipRight, ClampToInt32(line), grace, false);
        line += upward ? distance : -distance;
    }
}
