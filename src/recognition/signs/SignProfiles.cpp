/*
 * Integer helpers that reduce a profile to a peak index, a count, a run length or a minimum, and
 * turn scores and rectangles into per-mille figures. They keep no state, so the callers own the
 * arrays and must pass bounds that fit them. The two peak walks share one rule, scanning in
 * opposite directions, and the corner tests serve only the overlap measure.
 */
#include "recognition/signs/SignProfiles.h"

#include <algorithm>

#include "recognition/engine/Geometry.h"

int FirstPeakFromLeft(const int16_t* values, int count, int key, int tolerance)
{
    int best = -1;
    const int floor = key - tolerance;
    for (int i = 0; i < count; ++i) {
        const int v = values[i];
        if (v == key)
            return i;
        // The bound is strict and there is no upper limit: with key 10 and tolerance 3, 8
        // qualifies, 7 does not and 50 does.
        if (v > floor) {
            if (best < 0 || v > values[best])
                best = i;
        } else if (best >= 0 && v < values[best]) {
            // The first value at or below the floor closes the group, so a later exact match is
            // not reached.
            return best;
        }
    }
    return best < 0 ? 0 : best;
}

int FindPeakBackward(const int16_t* values, int start, int key, int tolerance)
{
    int best = -1;
    const int floor = key - tolerance;
    for (int i = start; i >= 0; --i) {
        const int v = values[i];
        if (v == key)
            return i;
        if (v > floor) {
            if (best < 0 || v > values[best])
                best = i;
        } else if (best >= 0 && v < values[best]) {
            return best;
        }
    }
    return best;
}

bool HasAtMostOneFall(const int16_t* values, int n)
{
    int falls = 0;
    bool falling = false;
    for (int i = 1; i < n; ++i) {
        if (values[i] < values[i - 1]) {
            // A plateau does not end a fall: 5, 3, 3, 1 counts one, while 5, 3, 4, 2 counts two.
            if (!falling)
                ++falls;
            falling = true;
        } else if (values[i] > values[i - 1]) {
            falling = false;
        }
    }
    return falls < 2;
}

int CountZeroEntries(const int16_t* values, int count)
{
    int zeros = 0;
    for (int i = 0; i < count; ++i)
        zeros += values[i] == 0;
    return zeros;
}

int LongestZeroRun(const int16_t* values, int count)
{
    int longest = 0;
    for (int i = 0, run = 0; i < count; ++i) {
        run = values[i] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

int MinOfRange(const int16_t* values, int from, int to)
{
    int m = values[from];
    for (int i = from + 1; i < to; ++i)
        if (values[i] < m)
            m = values[i];
    return m;
}

int AccidentalConfidence(int points, int threshold, int divisor)
{
    // The result is not capped at 1000. With the sharp constants, 42 points give 9 * 1000 / 27 =
    // 333.
    return points > threshold ? (points - threshold) * 1000 / divisor : 0;
}

namespace {
bool HoldsPoint(const ShortRect& r, int x, int y)
{
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}
bool HoldsCorner(const ShortRect& r, const ShortRect& of)
{
    return HoldsPoint(r, of.left, of.top) || HoldsPoint(r, of.right, of.top) || HoldsPoint(r, of.left, of.bottom)
           || HoldsPoint(r, of.right, of.bottom);
}
} // namespace

int CornerOverlapPermille(const ShortRect& a, const ShortRect& b)
{
    const int64_t area = int64_t(a.right - a.left) * (a.bottom - a.top);
    // Both sides are tested because two negative extents would multiply to a positive area.
    if (a.right <= a.left || a.bottom <= a.top || area <= 0)
        return 0;
    // Rectangles that cross like a plus sign hold no corner of each other and so yield 0 despite
    // their overlap.
    if (!HoldsCorner(b, a) && !HoldsCorner(a, b))
        return 0;
    const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Rectangles that only touch pass the corner test, since edges count there, but share no area.
    if (w <= 0 || h <= 0)
        return 0;
    return int(int64_t(w) * h * 1000 / area);
}

XYWHRect CentredXYWH(int x, int y, int width, int height)
{
    return {x - width / 2, y - height / 2, width, height};
}
