// Wavy vertical lines: an arpeggio piece has two edges that swing in step,
// a barline two straight ones.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

// Negative entries are gaps, the -1 that FindRowRunInside leaves for a row without a usable run.
// The optional pruning first turns doubtful entries into gaps too; the loop at the end then fills
// each gap, so no negative value is left.
void CPageRecognizer::CleanWidthProfile(int16_t* v, int count, int limit, bool prune)
{
    if (count <= 0)
        return;
    if (prune) {
        for (int i = 0; i < count; ++i) {
            if (limit > 0 && v[i] > limit)
                v[i] = -1;
            // Of two neighbours more than 5 apart the later is dropped and then skipped, so it is
            // not compared with the entry after it.
            if (i < count - 1 && std::abs(v[i + 1] - v[i]) > 5) {
                v[i + 1] = -1;
                ++i;
            }
        }
        // An entry beside a gap survives only if its other neighbour is no gap and reaches two
        // thirds of it: beside a gap, 9 followed by 6 stays and 9 followed by 5 goes. The second
        // pass does the same from the other end.
        for (int i = 1; i <= count - 2; ++i)
            if (v[i - 1] < 0 && v[i] >= 0 && (v[i + 1] < 0 || 3 * v[i + 1] < 2 * v[i]))
                v[i] = -1;
        for (int i = count - 2; i >= 1; --i)
            if (v[i + 1] < 0 && v[i] >= 0 && (v[i - 1] < 0 || 3 * v[i - 1] < 2 * v[i]))
                v[i] = -1;
    }
    // c and g are the last good value and its index. Both start at 0, so a leading gap climbs from
    // 0 to the first good value.
    int c = 0, g = 0;
    for (int i = 0; i < count; ++i) {
        if (v[i] >= 0) {
            c = v[i];
            g = i;
            continue;
        }
        int e = i + 1;
        while (e < count && v[e] < 0)
            ++e;
        if (e < count) {
            const int d = v[e];
            // Straight line between the good values on both sides: 10, -1, -1, 16 becomes 10, 12,
            // 14, 16.
            for (int k = i; k < e; ++k)
                v[k] = int16_t(e == g ? c : c + (d - c) * (k - g) / (e - g));
        } else {
            // A trailing run: its first entry falls towards 0 as if the next
            // value were 0, the rest is 0.
            v[i] = int16_t(c + (0 - c) * (i - g) / (i + 1 - g));
            for (int k = i + 1; k < count; ++k)
                v[k] = 0;
        }
        i = e - 1;
    }
}

// The search starts a quarter of the way in and accepts a run of colour 0 there, or the one right
// after a run of colour 1. The run must lie wholly within [left, right); otherwise both edges
// become -1.
void CPageRecognizer::FindRowRunInside(int& left, int& right, int y) const
{
    const int q = left + (right - left) / 4;
    int start = q, end = 0;
    int colour = bitmap.FindRowRun(start, end, y);
    if (colour == 1) {
        start = end;
        if (start >= imageInfo.width || bitmap.FindRowRun(start, end, y) != 0) {
            left = right = -1;
            return;
        }
    }
    if (start >= left && end <= right && end > start && end - start <= right - left) {
        left = start;
        right = end;
    } else {
        left = right = -1;
    }
}

namespace {

// Periods are distances between successive extremes of one kind, so the counts are of intervals,
// one fewer than the extremes that made them. Without an interval the mean is 0.
struct Oscillation {
    int maxPeriodSum = 0, maxCount = 0, minPeriodSum = 0, minCount = 0;
    int MaxPeriod() const { return maxCount ? maxPeriodSum / maxCount : 0; }
    int MinPeriod() const { return minCount ? minPeriodSum / minCount : 0; }
};

// The next extreme from pos (sign 1 a maximum, -1 a minimum), confirmed
// when the values swing back by t; false when none is confirmed.
bool NextExtreme(const int16_t* v, int n, int& pos, int sign, int t, int& at)
{
    // Multiplying by sign lets one loop find both kinds. With t = 2 the values 5 7 8 7 6 give a
    // maximum at index 2, confirmed at index 4.
    int best = sign * v[pos];
    at = pos;
    for (int i = pos; i < n; ++i) {
        const int value = sign * v[i];
        if (value > best) {
            best = value;
            at = i;
        } else if (best - value >= t) {
            // The next search starts at the confirming row, the first to swing back by t and so
            // the furthest since the extreme; nothing is missed in between. t must be above 0, or
            // pos would stay put and Oscillate would never end.
            pos = i;
            return true;
        }
    }
    return false;
}

// Alternating maxima and minima confirmed by a swing of t.
Oscillation Oscillate(const int16_t* v, int n, int t)
{
    Oscillation o;
    int pos = 0, previous[2] = {0, 0}, at = 0;
    int* sums[2] = {&o.maxPeriodSum, &o.minPeriodSum};
    int* counts[2] = {&o.maxCount, &o.minCount};
    for (int kind = 0; pos < n; kind ^= 1) {
        if (!NextExtreme(v, n, pos, kind == 0 ? 1 : -1, t, at))
            break;
        // 0 also means no extreme yet, so one at row 0 starts no period.
        if (previous[kind]) {
            *sums[kind] += at - previous[kind];
            ++*counts[kind];
        }
        previous[kind] = at;
    }
    return o;
}

bool WithinFactorTwo(int a, int b)
{
    return a <= 2 * b && b <= 2 * a;
}

// Whether the two edges over rows [from, to) swing in step: their moves off
// their means agree more than they differ (a correlation of a half or more).
// A wavy line moves both edges together (a swing of two pixels against a
// scan's jitter of one still does); a scan's ragged edges on a straight line
// or a stem jitter each on its own, and a mark crossing it moves them apart.
bool EdgesInStep(const int16_t* lefts, const int16_t* rights, int from, int to)
{
    const int n = to - from;
    if (n <= 1)
        return false;
    double meanL = 0, meanR = 0;
    for (int i = from; i < to; ++i)
        meanL += lefts[i], meanR += rights[i];
    meanL /= n;
    meanR /= n;
    double both = 0, left = 0, right = 0;
    for (int i = from; i < to; ++i) {
        const double dl = lefts[i] - meanL, dr = rights[i] - meanR;
        both += dl * dr;
        left += dl * dl;
        right += dr * dr;
    }
    // Squared form of the correlation test, free of a root and a division by zero. both > 0 rules
    // out edges moving against each other and an edge that never moves.
    return both > 0 && 4 * both * both >= left * right;
}

} // namespace

// Tests run from cheap to costly, and failedStep tells which one refused. box is rewritten only on
// success, to the tightened columns and rows.
bool CPageRecognizer::IsWavyLine(IntRect& box, std::vector<int16_t>& buffer, int largestHeight, int unit,
                                 int* failedStep) const
{
    auto fail = [&](int step) {
        if (failedStep)
            *failedStep = step;
        return false;
    };
    if (failedStep)
        *failedStep = 0;
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h < 2 * w)
        return fail(1);
    PageProfile p;
    // Half a width is left off at each end, so ragged tips cannot fail the demand that every row
    // has a count.
    const int midTop = box.top + w / 2, midBottom = box.bottom - w / 2;
    if (midBottom - midTop > largestHeight)
        return fail(2);
    TakeRowProfile(bitmap, box.left, midTop, box.right, midBottom, p);
    if (!p.valid || p.min <= 0)
        return fail(2);
    if (largestHeight < w)
        return fail(3);
    TakeColumnProfile(bitmap, box.left, box.top, box.right, box.bottom, p);
    if (!p.valid)
        return fail(3);
    int peak = 0;
    for (int i = 0; i < p.Size(); ++i)
        if (p.At(i) > p.At(peak))
            peak = i;
    // The core is the stretch around the fullest column whose counts exceed a third of the height.
    // If even the peak does not, start passes end and the width test below refuses the box.
    int coreStart = 0, coreEnd = p.Size();
    for (int i = peak; i >= 0; --i)
        if (p.At(i) <= h / 3) {
            coreStart = i + 1;
            break;
        }
    for (int i = peak; i < p.Size(); ++i)
        if (p.At(i) <= h / 3) {
            coreEnd = i;
            break;
        }
    // The swing reaches beyond the core, so half its width is added on each side: core columns 6
    // to 10 become 4 to 12.
    const int half = (coreEnd - coreStart) / 2;
    const int left = p.rect.left + coreStart - half, right = p.rect.left + coreEnd + half;
    const int newWidth = right - left;
    if (newWidth <= 0 || h < 3 * newWidth)
        return fail(4);
    auto hasRun = [&](int y) {
        int l = left, r = right;
        FindRowRunInside(l, r, y);
        return l >= 0;
    };
    int top = box.top, bottom = box.bottom;
    while (top < bottom && !hasRun(top))
        ++top;
    while (bottom > top && !hasRun(bottom - 1))
        --bottom;
    const int rows = bottom - top;
    if (rows < newWidth || largestHeight / 2 < rows)
        return fail(5);
    // One buffer holds both edges, lefts then rights. It only grows, and the pointers are taken
    // after the resize because that can move the storage.
    buffer.resize(std::max<size_t>(buffer.size(), size_t(2 * rows)));
    int16_t* lefts = buffer.data();
    int16_t* rights = buffer.data() + rows;
    for (int y = top; y < bottom; ++y) {
        int l = left, r = right;
        FindRowRunInside(l, r, y);
        lefts[y - top] = int16_t(l);
        rights[y - top] = int16_t(r);
    }
    CleanWidthProfile(lefts, rows, 0, false);
    CleanWidthProfile(rights, rows, 0, false);
    auto range = [&](const int16_t* v) {
        int lo = INT_MAX, hi = INT_MIN;
        for (int i = rows / 10; i <= rows - rows / 10 - 1; ++i) {
            lo = std::min<int>(lo, v[i]);
            hi = std::max<int>(hi, v[i]);
        }
        return hi >= lo ? hi - lo : 0;
    };
    const int g = range(lefts), g2 = range(rights);
    if (2 * g < g2 || 2 * g2 < g)
        return fail(7);
    // A swing under 4 pixels counts as straight.
    if (g / 4 == 0 || g2 / 4 == 0)
        return fail(8);
    const Oscillation ol = Oscillate(lefts, rows, std::max(g / 4, 2));
    const Oscillation orr = Oscillate(rights, rows, std::max(g2 / 4, 2));
    if (ol.maxCount <= 1 || ol.minCount <= 1 || orr.maxCount <= 1 || orr.minCount <= 1)
        return fail(8);
    const int periods[4] = {ol.MaxPeriod(), ol.MinPeriod(), orr.MaxPeriod(), orr.MinPeriod()};
    const int counts[4] = {ol.maxCount, ol.minCount, orr.maxCount, orr.minCount};
    // The left edge's maxima are compared with the right edge's minima, and the other way round.
    if (!WithinFactorTwo(periods[0], periods[3]) || !WithinFactorTwo(periods[1], periods[2]))
        return fail(9);
    // A period may be at most one and a half units, and the periods must cover the line: over 100
    // rows, period 12 with 5 intervals gives 84 and passes, with 4 only 72 and fails.
    for (int i = 0; i < 4; ++i)
        if (2 * periods[i] > 3 * unit || periods[i] * (counts[i] + 2) < 4 * rows / 5)
            return fail(9);
    if (!EdgesInStep(lefts, rights, rows / 10, rows - rows / 10))
        return fail(10);
    box = {left, top, right, bottom};
    return true;
}

bool CPageRecognizer::IsWavyLineBox(int16_t x0, int16_t y0, int16_t x1, int16_t y1) const
{
    IntRect box{x0, y0, x1, y1};
    std::vector<int16_t> buffer;
    // The huge limit switches the height tests off, and the unit is a fifth of the height.
    return IsWavyLine(box, buffer, INT_MAX / 4, (y1 - y0) / 5);
}
