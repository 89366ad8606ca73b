// Line and step positions at a stave cut.

#include <algorithm>
#include <cstdlib>

#include "recognition/page/StaveTable.h"

int CStaveCut::LineY(int k) const
{
    const int n = std::clamp(lineCount, 1, kMaxCutLines);
    // A single line has no gap to extend by, and c below would be a zero divisor.
    if (n == 1)
        return lineY[0];
    if (k >= 0 && k < n)
        return lineY[k];
    const int c = n - 1;
    const int height = lineY[n - 1] - lineY[0];
    if (k < 0) {
        // Lines beyond the stave repeat its own gaps, whole heights at a time: with lines at 100
        // to 140, ten apart, k = -5 gives r = 1, q = -1 and row 100 - 10 - 40 = 50.
        const int r = (-k) % c;
        const int q = k / c;
        return lineY[0] - (lineY[n - 1] - lineY[n - 1 - r]) + q * height;
    }
    const int d = k - n + 1;
    const int r = d % c;
    const int q = d / c;
    return lineY[n - 1] + (lineY[r] - lineY[0]) + q * height;
}

int CStaveCut::StepY(int s) const
{
    if (s % 2 == 0)
        return LineY(s / 2);
    return (LineY((s - 1) / 2) + LineY((s + 1) / 2)) / 2;
}

int CStaveCut::NearestStep(int y) const
{
    const int top = LineY(0);
    const int spacing = LineY(1) - top;
    if (spacing == 0)
        return 0;
    const int d = std::abs(y - top);
    // Above the top line the search starts a whole space higher, as the division truncates: y = 95
    // tries steps -2 to 0 and takes -1.
    const int first = y >= top ? 2 * (d / spacing) : -2 * (d / spacing) - 2;
    int best = first;
    int bestDistance = std::abs(StepY(first) - y);
    for (int s = first + 1; s <= first + 2; ++s) {
        const int distance = std::abs(StepY(s) - y);
        if (distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}
