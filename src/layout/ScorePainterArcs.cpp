// The arcs of the score painter: slurs and ties as tapered cubic curves,
// clipped to the stretch of the line that one measure draws.

#include <algorithm>
#include <cmath>

#include "layout/ScorePainter.h"

namespace {

// A tapered curve below this width is drawn as a plain line.
constexpr int kPlainCurveWidth = 2;
constexpr int kPlainCurveSegments = 32;
constexpr int kMinTaperSteps = 100;
constexpr int kTaperStepsPerUnit = 20;
// Below this turn of the tangent a step adds no outline point.
constexpr double kMinTurn = 0.03;
constexpr double kMinStep = 0.0001;
// The clip band reaches this far above and below the curve's points.
constexpr int kArcClipMargin = 5;

struct Point {
    double x = 0.0;
    double y = 0.0;
};

Point At(const std::array<DevicePoint, 4>& p, double t)
{
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// Halves round upward.
int Round(double value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

// Full width at 40 % of the length from either end, a third of it at the ends.
double TaperWidth(int step, int steps, int width)
{
    const double half = steps / 2.0;
    const double along = std::max(half - std::abs(half - step), 0.125 * steps);
    return std::min(along / (0.5 * steps), 0.8) * width / 0.8;
}

} // namespace

void DrawThickBezier(IDeviceContext& dc, const std::array<DevicePoint, 4>& points, int width,
                     bool fill)
{
    if (points[0] == points[3])
        return;
    if (width < kPlainCurveWidth) {
        std::vector<DevicePoint> line;
        for (int i = 0; i <= kPlainCurveSegments; ++i) {
            const Point p = At(points, static_cast<double>(i) / kPlainCurveSegments);
            line.push_back({Round(p.x), Round(p.y)});
        }
        dc.Polyline(line);
        return;
    }

    const int steps = std::max(kMinTaperSteps, kTaperStepsPerUnit * width);
    std::vector<DevicePoint> upper;
    std::vector<DevicePoint> lower;
    Point previous = At(points, 0.0);
    Point lastTangent;
    double lastWidth = -1.0;
    bool seeded = false;
    for (int i = 1; i <= steps; ++i) {
        const Point p = At(points, static_cast<double>(i) / steps);
        const double dx = p.x - previous.x, dy = p.y - previous.y;
        const double length = std::hypot(dx, dy);
        const Point origin = previous;
        previous = p;
        if (length < kMinStep)
            continue;
        const Point tangent{dx / length, dy / length};
        const double w = TaperWidth(i, steps, width);
        if (!seeded) {
            // The start of the curve takes the first tangent.
            const double start = TaperWidth(0, steps, width);
            upper.push_back({Round(origin.x - tangent.y * start / 2), Round(origin.y + tangent.x * start / 2)});
            lower.push_back({Round(origin.x + tangent.y * start / 2), Round(origin.y - tangent.x * start / 2)});
            seeded = true;
            lastTangent = tangent;
            lastWidth = start;
        }
        const double turn = lastTangent.x * tangent.y - lastTangent.y * tangent.x;
        if (std::abs(turn) < kMinTurn && std::abs(w - lastWidth) < 1.0 && i < steps - 1)
            continue;
        lastTangent = tangent;
        lastWidth = w;
        DevicePoint a{Round(p.x - tangent.y * w / 2), Round(p.y + tangent.x * w / 2)};
        DevicePoint b{Round(p.x + tangent.y * w / 2), Round(p.y - tangent.x * w / 2)};
        // Rounding must not make the band thinner than its width.
        const int wanted = Round(w);
        if (std::abs(tangent.x) >= std::abs(tangent.y)) {
            if (std::abs(a.y - b.y) < wanted)
                (a.y >= b.y ? a.y : b.y) += 1;
        } else if (std::abs(a.x - b.x) < wanted) {
            (a.x >= b.x ? a.x : b.x) += 1;
        }
        upper.push_back(a);
        lower.push_back(b);
    }
    if (upper.size() < 2)
        return;
    if (fill) {
        std::vector<DevicePoint> outline = upper;
        outline.insert(outline.end(), lower.rbegin(), lower.rend());
        dc.Polygon(outline);
    } else {
        dc.Polyline(upper);
        dc.Polyline(lower);
        dc.Polyline({upper.back(), lower.back()});
    }
}

void CScorePainter::DrawArc(const std::array<std::pair<int, int32_t>, 4>& points, int clipLeft,
                            int clipRight)
{
    if (!m_deviceContext)
        return;
    std::array<DevicePoint, 4> device;
    for (std::size_t i = 0; i < points.size(); ++i)
        device[i] = {DeviceX(points[i].first), YOfFinePosition(points[i].second)};
    int top = device[0].y, bottom = device[0].y;
    for (const DevicePoint& p : device) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    m_deviceContext->SetClipRects(
        {DeviceRect{DeviceX(clipLeft), top - kArcClipMargin, DeviceX(clipRight), bottom + kArcClipMargin}});
    DrawThickBezier(*m_deviceContext, device, std::max(1, StaffSpace() / 6), true);
    m_deviceContext->ClearClip();
}
