// The tuplet bracket of the score painter: a straight bracket with hooks
// toward the staff, or a curve, and the tuplet's number.

#include <algorithm>
#include <climits>

#include "layout/ScorePainter.h"
#include "platform/Saturate.h"

namespace {

constexpr int kBracketStraight = 0;
constexpr int kBracketBeamed = 1;
constexpr int kBracketRound = 2;
// Fine positions below this lie under the middle line of the own staff.
constexpr int32_t kTupletMiddleLine = (kStepMiddleLine | kPosOwnStaff) << 8;
// The hooks are two steps long.
constexpr int32_t kHookSteps = 2 * 256;
// Clipping is horizontal only.
constexpr int kClipReach = INT_MAX / 4;

} // namespace

void CScorePainter::DrawTupletBracket(int x, int32_t position, int clipLeft, int clipRight,
                                      int endX, int32_t endPosition, const std::string& text,
                                      int kind, bool grace, bool swapSide)
{
    const StaffGeometry* staff = CurrentStaffGeometry();
    if (!m_deviceContext || !staff)
        return;
    const int s = StaffSpace();
    const int x0 = DeviceX(x);
    const int x1 = DeviceX(endX);
    const int o = YOfFinePosition(position);
    const int f = YOfFinePosition(endPosition);
    // A stored height at the top of the range keeps its hook without overflowing.
    int h = o - YOfFinePosition(ClampToInt32(int64_t{position} + kHookSteps));
    if (grace)
        h /= 2;
    const bool below = position < kTupletMiddleLine;
    // Hooks point up (toward the staff) below it, down above it.
    const int hook = below ? -h : h;

    m_deviceContext->SetClipRects({{DeviceX(clipLeft), -kClipReach, DeviceX(clipRight) + 1, kClipReach}});
    if (kind == kBracketStraight || kind == kBracketBeamed) {
        const int d = static_cast<int>(m_scale100 * 45 / 100.0);
        m_deviceContext->Polygon({{x0, o + hook},
                                  {x0, o},
                                  {x1, f},
                                  {x1, f + hook},
                                  {x1 - d, f + hook},
                                  {x1 - d, f + d},
                                  {x0 + d, o + d},
                                  {x0 + d, o + hook}});
    } else if (kind == kBracketRound) {
        const int q = (x1 - x0) / 4;
        const int bulge = below ? s : -s;
        DrawThickBezier(*m_deviceContext, {{{x0, o}, {x0 + q, o + bulge}, {x1 - q, f + bulge}, {x1, f}}},
                        std::max(1, s / 5), true);
    }
    m_deviceContext->ClearClip();

    if (text.empty() || !BeginSymbol(grace ? s / 2 : s))
        return;
    const int mx = (x0 + x1) / 2;
    const int m = (o + f) / 2;
    const int e = kind == kBracketRound ? s : s / 2;
    if (!below && !swapSide)
        DrawTextCentre(mx, m - e, kFontTuplet, text);
    else if (below && !swapSide)
        DrawTextTopCentre(mx, m + e, kFontTuplet, text);
    else if (below)
        DrawTextCentre(mx, m - s / 2, kFontTuplet, text);
    else
        DrawTextTopCentre(mx, m + e, kFontTuplet, text);
}
