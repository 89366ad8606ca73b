// Run extents through single pixels and the diagonal run profile.

#include <algorithm>

#include "recognition/page/PageRecognizer.h"

namespace {

// The pixel itself counts towards Right and Down but not Left and Up, so two opposite sides add up
// to the whole run. For a row run from 10 up to 20 and x = 13, Left gives 3 and Right gives 7.
enum class Side { Left, Right, Down, Up };

// The part of the ink run through (x, y) on one side of the pixel; 0 on
// background, outside the page or for a run of limit or more.
int RunPart(const CPageBitmap& bitmap, int x, int y, Side side, int limit)
{
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
        return 0;
    int start = 0, end = 0;
    if (side == Side::Left || side == Side::Right) {
        start = x;
        if (bitmap.FindRowRun(start, end, y) != 0)
            return 0;
    } else {
        start = y;
        if (bitmap.FindColumnRun(x, start, end) != 0)
            return 0;
    }
    // The limit is held against the whole run, not the part asked for: with limit 30 a run of 30
    // gives 0 even when only 5 of it lie on this side.
    if (end - start >= limit)
        return 0;
    switch (side) {
    case Side::Left: return std::min(end, x) - start;
    case Side::Right: return end - std::max(start, x);
    case Side::Down: return end - std::max(start, y);
    case Side::Up: return std::min(end, y) - start;
    }
    return 0;
}

// first: the first strict maximum; otherwise the last maximum.
template <typename Measure>
int WalkRange(int first, int last, bool firstWins, Measure measure)
{
    // When nothing measures above 0, the first-wins walk stays at first and the other one ends at
    // last. An empty range gives first.
    int best = 0, at = first;
    for (int i = first; i <= last; ++i) {
        const int m = measure(i);
        if (firstWins ? m > best : m >= best) {
            best = m;
            at = i;
        }
    }
    return at;
}

template <typename Measure>
int WalkColumns(int first, int last, int mode, Measure measure)
{
    if (mode != 0)
        return WalkRange(first, last, mode < 0, measure);
    const int half = (last - first) / 2;
    if (half <= 0)
        return first;
    const int mid = (first + last) / 2;
    int best = 0, at = mid;
    // Going outwards, left before right, with only a strict gain counting, a tie falls to the
    // column nearer the middle, then to the left one. For 10 to 20 the columns 11 to 19 are
    // measured, not the two ends.
    for (int k = 0; k < half; ++k) {
        for (int x : {mid - k, mid + k}) {
            const int m = measure(x);
            if (m > best) {
                best = m;
                at = x;
            }
        }
    }
    return at;
}

} // namespace

int CPageRecognizer::FindWidestRowLeft(int x, int firstRow, int lastRow, int mode, int limit) const
{
    return WalkRange(firstRow, lastRow, mode == 0, [&](int y) { return RunPart(bitmap, x, y, Side::Left, limit); });
}

int CPageRecognizer::FindWidestRowRight(int x, int firstRow, int lastRow, int mode, int limit) const
{
    return WalkRange(firstRow, lastRow, mode == 0, [&](int y) { return RunPart(bitmap, x, y, Side::Right, limit); });
}

int CPageRecognizer::FindLongestColumnDown(int firstColumn, int lastColumn, int y, int mode, int limit) const
{
    return WalkColumns(firstColumn, lastColumn, mode, [&](int x) { return RunPart(bitmap, x, y, Side::Down, limit); });
}

int CPageRecognizer::FindLongestColumnUp(int firstColumn, int lastColumn, int y, int mode, int limit) const
{
    return WalkColumns(firstColumn, lastColumn, mode, [&](int x) { return RunPart(bitmap, x, y, Side::Up, limit); });
}

// The profile needs room for b.x - a.x values, as b's own column is left out.
int CPageRecognizer::DiagonalRunProfile(ShortPoint a, ShortPoint b, int16_t* profile, int& largest, int& smallest,
                                        int direction) const
{
    largest = 0;
    smallest = 4095;
    const int dx = b.x - a.x, dy = b.y - a.y;
    if (dx <= 0)
        return 0;
    for (int i = 0; i < dx; ++i) {
        const int step = i * dy / dx;
        // From (0, 0) to (10, 5), column 4 has step 2: y is 2, or 3 on the opposite diagonal that
        // a negative direction walks.
        const int y = direction < 0 ? a.y + dy - step : a.y + step;
        const int v = RunPart(bitmap, a.x + i, y, Side::Down, 1 << 30) + RunPart(bitmap, a.x + i, y, Side::Up, 1 << 30);
        profile[i] = int16_t(std::min(v, 32767));
        largest = std::max<int>(largest, profile[i]);
        smallest = std::min<int>(smallest, profile[i]);
    }
    return dx;
}
