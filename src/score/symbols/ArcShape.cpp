/*
 * Derives the two inner control points of a curve from its ends by pulling each end a fraction s
 * towards an apex, which lies off the middle of the chord by 0.4 of the chord's length.
 */
#include "score/symbols/ArcShape.h"

#include <cmath>
#include <cstdint>

#include "score/symbols/SlurTie.h"

namespace {

// Truncation, plus one when v lies at least halfway to the next integer
// above the truncated value (halves round up for positive v).
int32_t RoundArc(double v)
{
    const double t = std::trunc(v);
    return static_cast<int32_t>(t) + ((v - t >= t + 1 - v) ? 1 : 0);
}

int32_t Toward(int32_t from, double s, int32_t to)
{
    return static_cast<int32_t>(std::trunc(from + s * (static_cast<double>(to) - from)));
}

} // namespace

bool ComputeArcBulge(const ArcPoint& p0, const ArcPoint& p3, bool tie, ArcPoint& p1, ArcPoint& p2)
{
    // Coinciding ends have a chord of length 0, by which r would be divided.
    if (p0 == p3)
        return false;
    const int64_t dx = static_cast<int64_t>(p3.x) - p0.x;
    const int64_t dy = static_cast<int64_t>(p3.y) - p0.y;
    const int32_t mx = static_cast<int32_t>((static_cast<int64_t>(p0.x) + p3.x) / 2);
    const int32_t my = static_cast<int32_t>((static_cast<int64_t>(p0.y) + p3.y) / 2);
    const int32_t cx = mx + RoundArc(0.4 * static_cast<double>(dy));
    const int32_t cy = my - RoundArc(0.4 * static_cast<double>(dx));
    const double length = tie ? 140.0 : 130.0;
    double r = length / std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    // Maps the range 0.1 to 1 onto 0.1 to 0.5, so medium-length ties bend less: 0.55 becomes 0.3.
    if (tie && r > 0.1 && r < 1.0)
        r = 0.1 + (r - 0.1) * 0.4 / 0.9;
    const double limit = tie ? 0.6 : 0.5;
    // A slur from (0, 0) to (1040, 0) has its apex at (520, -416) and s = 130 / 1040 = 0.125,
    // which gives (65, -52) and (975, -52).
    const double s = r < limit ? r : limit;
    p1 = ArcPoint{Toward(p0.x, s, cx), Toward(p0.y, s, cy)};
    p2 = ArcPoint{Toward(p3.x, s, cx), Toward(p3.y, s, cy)};
    return true;
}

bool ComputeArcControlPoints(const ArcPoint& a, const ArcPoint& b, bool side, bool tie, ArcPoint& first,
                             ArcPoint& second)
{
    const bool swap = side ? a.x < b.x : b.x < a.x;
    if (!swap)
        return ComputeArcBulge(a, b, tie, first, second);
    // The outputs swap along with the ends, so first still belongs to a.
    return ComputeArcBulge(b, a, tie, second, first);
}
