/*
 * Measures ink beside a stem and decides by fuzzy rules whether it forms a filled or a hollow
 * head. MatchNoteHead drives the test: it takes one smoothed column profile of a widened
 * rectangle, derives candidate widths from it, and passes each plausible box with a pointer into
 * that profile to a rule set. The profile must therefore outlive the scoring calls, and its entry
 * 0 must stand for the box's left column. The rule sets go back to the bitmap for row counts, runs
 * and contours. The outcome lands in the caller's slot, where the net may still revise a hollow
 * head.
 */
#include "recognition/signs/NoteHeadMatch.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "recognition/page/ClefRuns.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/signs/FuzzyScore.h"
#include "recognition/signs/LocStem.h"

using clefruns::ColumnRun;
using clefruns::RowRun;

namespace {

// Sizes the fixed arrays below. HeadColumnProfile cuts its output to this capacity, and both rule
// sets refuse boxes wider or taller than it, which keeps their indexing in range.
constexpr int kMaxColumns = 512; // widened search rectangles and head traces

int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

// Ink counts of the columns (or rows) of a rectangle clipped to the page;
// outside reads as empty.
void Counts(const CPageBitmap& bitmap, int left, int top, int right, int bottom, bool columns, int16_t* out, int count)
{
    // Zeroing first is what makes the part beyond the page read as empty, since the profile calls
    // below write only the clipped part.
    std::fill(out, out + count, int16_t(0));
    ShortRect r{int16_t(Clamp(left, 0, bitmap.Width())), int16_t(Clamp(top, 0, bitmap.Height())),
                int16_t(Clamp(right, 0, bitmap.Width())), int16_t(Clamp(bottom, 0, bitmap.Height()))};
    // Limits the write to count entries even if the rectangle is longer than the buffer.
    if (columns)
        r.right = int16_t(std::min<int>(r.right, r.left + count));
    else
        r.bottom = int16_t(std::min<int>(r.bottom, r.top + count));
    if (!bitmap.IsValidProfileRect(r))
        return;
    int mn = 0, mx = 0, mean = 0;
    // The offset keeps entries aligned with the unclipped rectangle: with left = -2 the page's
    // first column lands in out[2], and out[0] and out[1] stay zero.
    if (columns)
        bitmap.ColumnProfile(r, mn, mx, mean, out + (r.left - left));
    else
        bitmap.RowProfile(r, mn, mx, mean, out + (r.top - top));
}

} // namespace

// Counts the ink of each column from rect.top to rect.bottom, then smooths in place. Both width
// finders and both rule sets read these smoothed values, not raw counts.
int HeadColumnProfile(const CPageBitmap& bitmap, const LTRBRect& rect, int16_t* buffer, int capacity)
{
    const int n = std::clamp(rect.right - rect.left, 0, capacity);
    if (n == 0)
        return 0;
    Counts(bitmap, rect.left, rect.top, rect.left + n, rect.bottom, true, buffer, n);
    // Each entry is averaged with its already smoothed left neighbour, so ink trails off to the
    // right: 8, 0, 0 becomes 8, 4, 2. The direction is the same for heads on either side of the
    // stem.
    for (int i = 1; i < n; ++i)
        buffer[i] = int16_t((buffer[i] + buffer[i - 1]) / 2);
    return n;
}

// Walks from the stem-side edge, the end of the array if fromEnd, until the column ink drops below
// a threshold. Here e is the expected width and a the height. A run much wider than expected is
// cut at a valley in the profile, where a neighbouring shape may begin.
int FilledHeadWidth(const int16_t* v, int count, int e, int a, bool fromEnd)
{
    if (count < 1)
        return 0;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += v[i];
    const int mean = int((sum + count / 2) / count);
    // The threshold is just over half the height, but no more than the mean, so a faint profile
    // can still pass. A height of 20 gives at most 11.
    const int c = std::min((a + 1) / 2 + 1, mean);
    const int d = fromEnd ? count - 1 : 0, dir = fromEnd ? -1 : 1, last = fromEnd ? 0 : count - 1;
    // Starts about a quarter of the height inside, so that weak columns right at the edge do not
    // end the walk at once.
    int i = Clamp(d + dir * ((a + 2) / 4), 0, count - 1);
    while (i != last && v[i] >= c)
        i += dir;
    const int w = std::abs(i - d) + 1;
    // Widths under four thirds of the expected one are taken as they are; only wider ones go on to
    // the valley search.
    if (3 * w < 4 * e)
        return w;
    const int end = std::min((5 * e + 2) / 4, count - 4);
    // Searches from about 3/4 to 5/4 of the expected width: for e = 20, k runs from 15 to 24, and
    // stops sooner if the profile is short.
    for (int k = (3 * e + 2) / 4; k < end; ++k) {
        const int idx = d + dir * k;
        int greater = 0, smaller = 0;
        for (int o = -3; o <= 3; ++o) {
            const int j = idx + o;
            if (o == 0 || j < 0 || j >= count)
                continue; // nothing outside the profile counts
            greater += v[j] > v[idx];
            smaller += v[j] < v[idx];
        }
        // A valley needs at least four more higher than lower neighbours among the six around it,
        // so a small ripple does not cut the head.
        if (greater - smaller > 3)
            return k + 1;
    }
    return w;
}

// Looks for the places where the profile falls from high to low, walking away from the stem side.
// A ring gives two such falls, one after each wall, so the first is kept as a fallback and a later
// one is preferred when it lies far enough out.
int HollowHeadWidth(const int16_t* v, int count, int e, bool fromEnd)
{
    if (count < 1)
        return 0;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += v[i];
    const int mean = int((sum + count / 2) / count);
    const int start = fromEnd ? count - 1 : 0, dir = fromEnd ? -1 : 1, last = fromEnd ? 0 : count - 1;
    int recorded = 0, s = 0;
    bool high = v[start] >= mean - 1;
    for (int dist = 1;; ++dist) {
        const int idx = start + dir * dist;
        // The walk reached the far end without a convincing second fall, so the distance covered
        // stands in for it.
        if (idx == last || idx < 0 || idx >= count) {
            s = dist - 1;
            break;
        }
        const bool nowHigh = v[idx] >= mean - 1;
        if (high && !nowHigh) {
            // A later fall counts as the outer wall only from about 3/5 of the expected width on:
            // for e = 20, from distance 13. An earlier one just replaces the recorded fall.
            if (recorded > 0 && 5 * dist >= 3 * e + 3) {
                s = dist;
                break;
            }
            recorded = dist;
        }
        high = nowHigh;
    }
    // The outer candidate wins if it is nearer to e by more than one column. With e = 20 and falls
    // at 6 and 19, the errors are 14 and 1, so 19 is chosen.
    const int result = (recorded < 1 || std::abs(s - e) < std::abs(recorded - e) - 1) ? s : recorded;
    if (2 * result < 3 * e - 1)
        return result;
    // The result is about one and a half times the expected width or more, so it is cut at the
    // first column, from 3/4 of e on, where the ink rises again.
    for (int k = (3 * e + 2) / 4;; ++k) {
        const int idx = start + dir * k;
        if (idx < 0 || idx >= count || idx == last)
            break;
        const int prev = idx - dir;
        if (prev >= 0 && prev < count && v[idx] > v[prev])
            return k;
    }
    return result;
}

// Fills the inputs of the filled-head rules from the box and its profile v, then scores them
// together. The early returns of 0 leave score as the caller passed it.
int ScoreFilledHead(const CPageBitmap& bitmap, const LTRBRect& head, bool leftward, const int16_t* v,
                    const NoteHeadStave& stave, double& score)
{
    const int L = head.left, T = head.top, R = head.right, B = head.bottom;
    const int W = R - L, H = B - T;
    if (W <= 1 || H <= 1 || stave.filledWidth <= 1 || W > kMaxColumns || H > kMaxColumns)
        return 0;
    // A full box is a head without further ado.
    int64_t ink = 0;
    // The sum covers W - 3 columns, leaving out the first and the last two, and A below is the
    // area of exactly those columns.
    for (int i = 1; i <= W - 3; ++i)
        ink += v[i];
    const int64_t A = int64_t(W - 3) * H;
    if (A > 0 && ink > 0.975 * double(A)) {
        score = 1.0;
        return 1;
    }
    // Less than half full cannot be a filled head, so the costlier measurements are skipped.
    if (ink < A / 2)
        return 0;
    FuzzyRule rules[8];
    BuildFilledHeadRules(rules);
    const int quarterStave = stave.staveHeight / 4;
    // A head narrower than a quarter of the stave height is divided by more than filledWidth,
    // which lowers its ratio. With a quarter of 20, filledWidth 24 and W = 18 the input is 18 / 25
    // = 0.72 instead of 18 / 24 = 0.75. The divisor cannot reach zero, because W is below the
    // quarter here.
    rules[0].input =
        W < quarterStave ? double(W) / (quarterStave + stave.filledWidth - W - 1) : double(W) / stave.filledWidth;
    if (4 * W < 3 * H || W < stave.staveHeight / 6)
        return 0;
    // Column monotony: rising to the middle, falling after it.
    {
        // Both loops walk from an outer edge towards the middle, so in each half a rise means more
        // ink further in, as an oval has.
        const int M = (L + R) / 2;
        int rises = 0, falls = 0;
        for (int i = 1; i <= M - L - 1; ++i) {
            rises += v[i] > v[i - 1];
            falls += v[i] < v[i - 1];
        }
        for (int i = W - 2; i >= M - L && i >= 0; --i) {
            rises += v[i] > v[i + 1];
            falls += v[i] < v[i + 1];
        }
        rules[1].input = double(rises - falls) / W;
    }
    // Row shape.
    {
        std::array<int16_t, kMaxColumns> rows{};
        // Drops about an eighth of the height at top and bottom, where the edge rows are ragged or
        // belong to the surroundings.
        const int t = T + (H + 5) / 8, b = B - (H + 5) / 8;
        const int n = std::clamp(b - t, 0, kMaxColumns);
        Counts(bitmap, L, t, R, t + n, false, rows.data(), n);
        int good = 0, bad = 0;
        bool any = false;
        for (int i = 0; i < n; ++i)
            any = any || rows[size_t(i)] > 0;
        if (any && n > 2) {
            const int tb = 0, bb = n - 1;
            const int mid = (tb + bb + 1) / 2;
            // The widest row is expected off centre: 3/8 up from the bottom for a leftward head,
            // 3/8 down from the top otherwise. With 16 rows, O is 9 or 6 and mid is 8; the rows
            // between the two are not judged, since either slope is acceptable there.
            const int O = leftward ? bb - 3 * (bb - tb + 2) / 8 : tb + 3 * (bb - tb + 2) / 8;
            for (int j = tb + 1; j <= bb - 1; ++j) {
                const int d = rows[size_t(j)] - rows[size_t(j - 1)];
                if (j < O) {
                    if (j < mid) {
                        good += d > 0;
                        bad += d < 0;
                    }
                } else if (j > O && j > mid) {
                    good += d < 0;
                    bad += d > 0;
                }
            }
            // Up to two contrary steps are tolerated: the fewer there are, the larger the bonus, 3
            // for none and 1 for two.
            if (bad < 3)
                good += 3 - bad;
        } else {
            good = 3, bad = 0;
        }
        rules[2].input = double(good - 2 * bad) / H;
    }
    // Core column fill.
    {
        // Share of ink in the middle half of the columns over the full height, taken from the
        // smoothed profile.
        const int a = W / 4, b = W - W / 4;
        int64_t s = 0;
        for (int i = a; i <= b && i < W; ++i)
            s += v[i];
        rules[3].input = double(s) / (double(H) * (b - a + 1));
    }
    // Inner fill.
    {
        // The central box, a quarter in from each side, is counted afresh from the bitmap, so
        // smoothing cannot hide a white centre here.
        const int a = L + W / 4, b = R - W / 4, t = T + H / 4, bt = B - H / 4 - 1;
        const int n = std::clamp(bt - t, 0, kMaxColumns);
        std::array<int16_t, kMaxColumns> rows{};
        Counts(bitmap, a, t, b, t + n, false, rows.data(), n);
        int64_t s = 0;
        for (int i = 0; i < n; ++i)
            s += rows[size_t(i)];
        rules[4].input = (b > a && n > 0) ? double(s) / (double(b - a) * n) : 0;
    }
    // Line crossings.
    {
        // The window reaches half a head above and below, so a stem or barline fills nearly its
        // full height while the head alone does not.
        const int wl = std::max(L - W / 8, 0), wr = std::min(R + W / 8, bitmap.Width());
        const int wt = std::max(T - H / 2, 0), wb = std::min(B + H / 2, bitmap.Height());
        const int n = std::clamp(wr - wl, 0, kMaxColumns);
        std::array<int16_t, kMaxColumns> cols{};
        Counts(bitmap, wl, wt, wl + n, wb, true, cols.data(), n);
        const int boxHeight = wb - wt;
        int count = 0;
        bool tall = false;
        for (int i = (W + 2) / 4 + 1; i < n - (W + 2) / 4 - 1; ++i) {
            // Tall means about 7/8 of the window: for a window 40 rows high, 35 ink pixels.
            const bool isTall = cols[size_t(i)] >= (7 * boxHeight + 4) / 8;
            if (isTall && !tall && i >= 2 && i + 1 < n) {
                const int after = cols[size_t(i)] + cols[size_t(i + 1)];
                const int before = cols[size_t(i - 1)] + cols[size_t(i - 2)];
                // Only the first column of a tall group is tested, and only an abrupt jump counts:
                // two columns must average over H / 2 more ink than the two before them. A gradual
                // swelling of the head is ignored.
                if ((after - before) / 2.0 > H / 2)
                    count += 2;
            }
            tall = isTall;
        }
        // Rows that cross the head with three ink runs or more.
        for (int y = std::max(T, 0); y < std::min(B, bitmap.Height()); ++y) {
            // Three separate ink runs in one row mean at least two gaps, which a solid head does
            // not show.
            int runs = 0;
            CPageBitmap::ForEachInkRun(bitmap.RowRecord(y), std::max(L, 0), std::min(R, bitmap.Width()),
                                       [&](int, int) { ++runs; });
            count += runs >= 3;
        }
        rules[5].input = count;
    }
    // Holes near the stem.
    {
        int count = 0;
        // The probe column lies a quarter of the width inside the stem-side edge, which is the
        // right one for a leftward head.
        const int px = leftward ? R - W / 4 : L + W / 4;
        for (int y = T; y < B; ++y) {
            int s = 0, e = 0;
            const int colour = RowRun(bitmap, px, y, s, e);
            // A row counts if the probe hits paper, or if its run stops short of the stem-side
            // edge and so leaves a gap there.
            if (colour == 1 || (leftward ? e < R - 1 : s > L + 2))
                ++count;
        }
        const int midRow = (std::max(T - H / 2, 0) + std::min(B + H / 2, bitmap.Height())) / 2;
        const int a = leftward ? R - W / 4 : L, b = leftward ? R : L + W / 4;
        for (int x = a; x <= b; ++x) {
            int s = 0, e = 0;
            ColumnRun(bitmap, x, midRow, s, e);
            // A vertical run through the middle row that begins and ends well inside the head
            // weighs double, because the solid part beside the stem should reach near the top and
            // bottom.
            if (s > T + (H + 4) / 8 && e < B - (H + 4) / 8)
                count += 2;
        }
        rules[6].input = double(count) / H;
    }
    score = FuzzyScore(rules, 8);
    return FilledHeadAccepted(score) ? 1 : 0;
}

// Works in two stages. Cheap measures of width, ink, symmetry and openness must pass first; then
// the white inside is traced column by column, and the shape of its upper and lower contour is
// scored. The tracing needs a box more than 3 columns wide.
int ScoreHollowHead(const CPageBitmap& bitmap, const LTRBRect& head, bool leftward, int step, const int16_t* v,
                    const NoteHeadStave& stave, double& score, int* shapeOk)
{
    if (shapeOk)
        *shapeOk = 0;
    const int L = head.left, T = head.top, R = head.right, B = head.bottom;
    const int W = R - L, H = B - T;
    if (W <= 1 || H <= 1 || stave.hollowWidth <= 1 || W > kMaxColumns || H > kMaxColumns)
        return 0;
    // Mean thickness of one stave line, rounded, from the sum over the five lines: 12 gives 3.
    const int e = (stave.columnBackground + 3) / 5;
    const bool onLine = step % 2 == 0;
    FuzzyRule rules[8];
    BuildHollowHeadRules(rules);
    rules[0].input = double(W) / stave.hollowWidth;
    const int g = W / 8;
    int64_t sumL = 0, sumR = 0;
    for (int i = g; i <= W - g - 1; ++i) {
        // On a line, the stave line adds ink to the columns, so half its thickness is taken off,
        // never going below zero.
        const int value = onLine ? std::max(0, v[i] - e / 2) : v[i];
        (i < W / 2 ? sumL : sumR) += value;
    }
    const int inner = W - 2 * g;
    rules[1].input = inner > 0 ? double((sumL + sumR + inner / 2) / inner) / H : 0;
    const int nl = W / 2 - g, nr = W - W / 2 - g;
    const double meanL = nl > 0 ? double(sumL) / nl : 0, meanR = nr > 0 ? double(sumR) / nr : 0;
    // Symmetry of the halves as smaller over larger mean, 6 and 8 giving 0.75. An empty half
    // yields 0, which also avoids dividing by zero.
    rules[2].input = (meanL == 0 || meanR == 0) ? 0 : std::min(meanL, meanR) / std::max(meanL, meanR);
    // Open rows: paper that leaks out of the head.
    {
        const int o = (W + 3) / 5;
        // The probe column a lies about a fifth inside the stem side, and f is its mirror on the
        // far side.
        const int a = leftward ? R - o : L + o, f = leftward ? L + o : R - o;
        const int cx = (L + R) / 2, cy = (T + B) / 2;
        int count = 0;
        for (int y = T; y < B; ++y) {
            int s = 0, t = 0;
            if (RowRun(bitmap, a, y, s, t) == 1) {
                // White that runs out through the far side means the ring is open there. A row
                // that also leaks through the stem side past the middle is counted a second time
                // below.
                if (leftward ? s < L - 2 : t > R + 2)
                    ++count;
                if (leftward ? (t > R + 2 && s < cx) : (s < L - 2 && t > cx))
                    ++count;
                // The white ended before the far fifth. If the ink that stops it ends before f
                // too, it is a stroke inside the head and not the ring's wall.
                if (leftward ? s > f : t < f) {
                    int is = 0, ie = 0;
                    if (RowRun(bitmap, leftward ? s - 1 : t, y, is, ie) == 0 && (leftward ? is > f : ie < f))
                        ++count;
                }
            } else if (!leftward && y > cy && s > L + 2) {
                // The probe pixel is not paper and its run starts clear of the left edge, so the
                // lower half has a gap beside the stem. Only heads to the right of the stem get
                // this check.
                ++count;
            }
        }
        rules[3].input = double(count) / H;
    }
    score = FuzzyScore(rules, 5);
    if (!HollowStageOnePasses(score))
        return 0;
    // Set before the contour stage, so a caller can tell a head that failed only later from one
    // that never looked hollow.
    if (shapeOk)
        *shapeOk = 1;

    // The white inside, column by column: (top, bottom) of its paper run.
    if (W <= 3)
        return 0;
    std::array<int, kMaxColumns> tops{}, bottoms{};
    const int cy = (T + B) / 2;
    int c1 = 0, f1 = -1, r1 = 0;
    {
        // The trace starts in the lower quarter, below a stave line through the centre. It moves
        // right and takes the middle of each paper run as the row for the next column, so it
        // follows a slanting inside.
        int row = B - H / 4, remembered = row;
        bool retry = false;
        for (int x = L + 3; x < R;) {
            int s = 0, t = 0;
            if (ColumnRun(bitmap, x, row, s, t) == 1) {
                if (f1 < 0) {
                    // The inside has to begin in the left half of the head.
                    if (x - L >= W / 2)
                        return 0;
                    f1 = x - L;
                }
                if (c1 < kMaxColumns) {
                    tops[size_t(c1)] = s, bottoms[size_t(c1)] = t;
                    ++c1;
                }
                if (retry)
                    ++r1;
                const bool touches = s <= T || t >= B;
                // After a retry, a run that reaches the box's edge may have leaked out of the
                // ring, so its middle is not trusted and the earlier row is kept. Otherwise paper
                // from 10 to 18 inside the box leads to row 14.
                row = (retry && touches) ? remembered : Clamp((std::max(s, T) + std::min(t, B)) / 2, T, B - 1);
                remembered = row;
                retry = false;
                ++x;
                continue;
            }
            // Ink was hit: try once, one row higher, but only while still clearly below the
            // centre, so the trace does not climb onto the stave line.
            if (!retry && row > cy + 2) {
                retry = true;
                --row;
                continue;
            }
            // Once the inside has been entered, ink ends it; before that, the search just moves on
            // to the next column.
            if (c1 > 0)
                break;
            retry = false;
            row = remembered;
            ++x;
        }
    }
    if (c1 == 0)
        return 0;
    int r2 = 0;
    if (onLine) {
        // The stave line splits the inside: the upper half traced from the right.
        for (int k = 0; k < c1; ++k)
            tops[size_t(k)] = cy;
        int row = T + H / 4 - 1, remembered = row, write = -1, o2 = -1;
        bool retry = false;
        for (int off = W - 4; off >= 0;) {
            const int x = L + off;
            int s = 0, t = 0;
            if (ColumnRun(bitmap, x, row, s, t) == 1) {
                if (o2 < 0) {
                    if (off <= (W + 1) / 2)
                        break;
                    o2 = off;
                    // write is decremented before use, so the slots run from o2 - f1 - 1 down to
                    // 0. With f1 = 4 and o2 = 20, that is 15 down to 0.
                    write = o2 - f1;
                }
                if (--write < 0)
                    break;
                // Where the lower trace has a column, only its top is set. Beyond it both ends
                // come from the upper run, with the bottom taken no higher than the centre.
                if (write < c1) {
                    tops[size_t(write)] = s;
                } else if (write < kMaxColumns) {
                    tops[size_t(write)] = s, bottoms[size_t(write)] = std::max(t, cy);
                    if (t < cy)
                        ++r2;
                }
                if (retry)
                    ++r2;
                const bool touches = s <= T || t >= B;
                row = (retry && touches) ? remembered : (std::max(s, T) + std::min(t, B) + 1) / 2;
                remembered = row;
                retry = false;
                --off;
                continue;
            }
            // t is the first row below the ink just hit. It is worth one retry only while it stays
            // clear of the centre line.
            if (retry || t >= cy - 2) {
                if (o2 >= 0)
                    break;
                row = remembered;
                retry = false;
                --off;
                continue;
            }
            retry = true;
            row = t;
        }
        if (o2 >= 0) {
            // The upper trace decides the final number of columns. Slots it did not reach beyond
            // the lower trace are marked -1, which the contour loops treat as missing.
            const int span = std::min(o2 - f1, kMaxColumns);
            for (int k = c1; k < std::max(write, c1) && k < kMaxColumns; ++k)
                tops[size_t(k)] = bottoms[size_t(k)] = -1;
            if (span > c1) {
                for (int k = span - 1; k > c1; --k)
                    if (bottoms[size_t(k)] == -1)
                        bottoms[size_t(k)] = cy;
                r1 += span - c1;
            }
            c1 = std::max(span, 0);
        }
    }
    if (c1 == 0)
        return 0;
    // Closed columns.
    {
        // Each column can score twice, for a bottom and a top that stay within two rows of the
        // box, hence the halving.
        int closed = 0;
        for (int k = 0; k < c1; ++k) {
            closed += bottoms[size_t(k)] <= B + 2;
            closed += tops[size_t(k)] >= T - 2;
        }
        closed /= 2;
        // On a line, an eighth of the width is granted for what the line hides, capped at 0.95.
        // With W = 24 and 18 closed columns the input is 21 / 24 = 0.875, against 0.75 in a space.
        rules[4].input = onLine ? std::min(double(closed + (W + 4) / 8) / W, 0.95) : double(closed) / W;
    }
    const int tol = std::min(std::max(W / 20, 1), 2), K = (3 * H + 4) / 8;
    // Upper contour.
    {
        // Read from left to right, the top edge should climb and then drop in the last one or two
        // steps, as in an oval slanting up to the right. Half of the columns the upper trace had
        // to rescue count as good, and a top far above the head costs 1.5.
        int good = (r2 + 1) / 2, bad = 0, far = 0;
        for (int k = c1 - 2; k >= 0; --k) {
            const int top = tops[size_t(k)], next = tops[size_t(k + 1)];
            if (top == -1)
                continue;
            if (top < T - K) {
                ++far;
                continue;
            }
            if (next == -1)
                continue;
            if (k < c1 - tol - 1) {
                good += next < top;
                bad += next > top;
            } else {
                good += next > top;
                bad += next < top;
            }
        }
        // With few contrary steps, up to 3 is added because the line flattens the contour, but
        // good may not exceed the number of columns.
        if (onLine && bad < 3)
            good = std::min(good - bad + 3, c1);
        rules[5].input = (good - bad - 1.5 * far) / H;
    }
    // Lower contour.
    {
        // The mirror image of the upper contour: the bottom edge should sink for the first one or
        // two steps and then climb to the right.
        int good = (r1 + 1) / 2, bad = 0, far = 0;
        for (int l = 1; l < c1; ++l) {
            const int bottom = bottoms[size_t(l)], prev = bottoms[size_t(l - 1)];
            if (bottom == -1 || prev == -1)
                continue;
            if (bottom > B + K) {
                ++far;
                continue;
            }
            if (l <= tol) {
                good += bottom > prev;
                bad += bottom < prev;
            } else {
                good += bottom < prev;
                bad += bottom > prev;
            }
        }
        rules[6].input = (good - bad - 1.5 * far) / H;
    }
    score = FuzzyScore(rules, 8);
    return HollowHeadAccepted(score) ? 1 : 0;
}

// Centres a square on the head whose size depends on spacing alone. The side is always even:
// spacing 15 gives 44, and a head at x = 100 with width 20 gets its left edge at 109 - 22 = 87.
XYWHRect HeadSquare(const LTRBRect& head, int spacing)
{
    const int s = 2 * (3 * spacing / 2);
    const int x = head.left, y = head.top, w = head.right - head.left, h = head.bottom - head.top;
    return {(2 * x + w - 1) / 2 - s / 2, (2 * y + h - 1) / 2 - s / 2, s, s};
}

// A ring is curved: at its far side from the stem the ink covers the head's
// rows only, where a barline or another stem runs on past them. A line is
// thin: the ink across it is short in every row but the stave lines' (the
// ring's arcs of heads stacked above and below run a head's width).
bool RingSideIsALine(const CPageBitmap& bitmap, const LTRBRect& head, bool leftward, int d)
{
    if (d <= 0)
        return false;
    const int from = std::max(0, head.top - d), to = std::min(bitmap.Height(), head.bottom + d);
    // Near the page edge too few rows remain to tell a line from a curve, so the answer is no.
    if (to - from < 2 * d)
        return false;
    const int w = head.right - head.left;
    // Searches from two columns outside the far edge to a quarter of the width inside it.
    const int x0 = leftward ? head.left - 2 : head.right - w / 4, x1 = leftward ? head.left + w / 4 : head.right + 2;
    const int thin = std::max(3, d / 2), across = 3 * d;
    for (int x = std::max(0, x0); x <= x1 && x < bitmap.Width(); ++x) {
        const uint16_t* column = bitmap.ColumnRecord(x);
        // Nine tenths of the rows must be inked, which lets a line with small breaks through. With
        // d = 16 and a head 16 high, that is at least 44 of 48 rows.
        if (!column || 10 * CPageBitmap::CountInkInRecord(from, to, column) < 9 * (to - from))
            continue;
        int rows = 0;
        for (int y = from; y < to; ++y) {
            int run = 0;
            CPageBitmap::ForEachInkRun(bitmap.RowRecord(y), std::max(0, x - across),
                                       std::min(bitmap.Width(), x + across + 1), [&](int start, int end) {
                                           if (start <= x && x < end)
                                               run = end - start;
                                       });
            // A row fits a line if the run through x is thin, or so long that it must be a stave
            // line. Lengths in between are a ring's arcs. With d = 16, up to 8 or from 48 pixels
            // on fits.
            rows += run > 0 && (run <= thin || run >= across) ? 1 : 0;
        }
        if (5 * rows >= 4 * (to - from))
            return true;
    }
    return false;
}

void ApplyHeadNetClass(CLocNoteHead& slot, int netClass)
{
    // Only filled or taken changes; rect and score stay as the hollow rules left them.
    if (netClass == kNetFilledHead)
        slot.filled = 1;
    else if (netClass == kNetNoHead)
        slot.taken = 0;
}

// Measures three widths, tries the plausible ones in a fixed order and stops at the first accepted
// head. The slot is written along the way, so its rect, filled and score can hold the last
// candidate even when taken ends as 0.
int MatchNoteHead(CLocNoteHead& slot, const CPageBitmap& bitmap, bool leftward, int step, const LTRBRect& searchRect,
                  const NoteHeadStave& stave, bool netCheck, const NoteHeadNet& net, NoteHeadMatch* match)
{
    slot.step = step;
    slot.side = leftward ? 1 : 0;
    slot.taken = 0;
    int shapeOk = 0;
    const int W = searchRect.right - searchRect.left, H = searchRect.bottom - searchRect.top;
    auto finish = [&](int found) {
        if (match)
            match->found = found, match->shapeOk = shapeOk;
        return found;
    };
    if (W <= 0 || H <= 0)
        return finish(0);
    // Widened by three quarters of the width away from the stem only, so a head larger than
    // expected can be measured while the stem-side edge stays fixed.
    LTRBRect wide = searchRect;
    if (leftward)
        wide.left = std::max(0, wide.left - 3 * W / 4);
    else
        wide.right = std::min(bitmap.Width() - 1, wide.right + 3 * W / 4);
    std::array<int16_t, kMaxColumns> profile{};
    const int n = HeadColumnProfile(bitmap, wide, profile.data(), kMaxColumns);
    if (n <= 0)
        return finish(0);
    const int Sf = stave.filledWidth, Sh = stave.hollowWidth;
    const int m = std::clamp(Sf, 0, n);
    // The filledWidth columns next to the stem, used for the narrow half-width measure only.
    const int16_t* side = leftward ? profile.data() + (n - m) : profile.data();
    int g[3];
    g[2] = FilledHeadWidth(side, m, (2 * Sf + 2) / 4, (3 * H + 2) / 4, leftward);
    g[0] = FilledHeadWidth(profile.data(), n, Sf, H, leftward);
    g[1] = HollowHeadWidth(profile.data(), n, Sh, leftward);
    // A filled width outside roughly half to one and a half of W is implausible and gives way to
    // the hollow one. For W = 20, 11 to 30 is kept.
    if (g[0] <= W / 2 || g[0] > (3 * W - 1) / 2 + 1)
        g[0] = g[1];
    // The head of width gk from the stem-side edge, and its profile.
    auto place = [&](int gk, LTRBRect& rect) {
        rect = searchRect;
        if (leftward)
            rect.left = rect.right - gk;
        else
            rect.right = rect.left + gk;
        // Yields no profile if the box starts outside the measured columns, as when the widening
        // was cut off at the page edge.
        const int first = rect.left - wide.left;
        return first >= 0 && first < n ? profile.data() + first : nullptr;
    };
    int found = 0;
    double score = 0;
    LTRBRect rect = searchRect;
    // The half-width candidate goes first and only sets the rectangle, without any scoring. Hollow
    // is tried before filled, so it wins if both would pass.
    for (int k : {2, 1, 0}) {
        const int h = k == 2 ? (2 * Sf + 2) / 4 : W;
        if (!(h / 2 < g[k] && g[k] <= (3 * h - 1) / 2 + 1))
            continue;
        const int16_t* v = place(g[k], rect);
        slot.rect = rect;
        if (k == 2 || !v)
            continue;
        if (k == 1) {
            found = ScoreHollowHead(bitmap, rect, leftward, step, v, stave, score, &shapeOk);
            slot.filled = 0;
        } else {
            found = ScoreFilledHead(bitmap, rect, leftward, v, stave, score);
            slot.filled = 1;
        }
        slot.score = score;
        if (found)
            break;
    }
    // The hollow width may have run into a neighbour, so the hollow rules get a second try at the
    // clearly smaller width. Passing nullptr keeps shapeOk from the first try.
    if (!found && g[1] - g[0] > H / 6) {
        if (const int16_t* v = place(g[0], rect)) {
            slot.rect = rect;
            found = ScoreHollowHead(bitmap, rect, leftward, step, v, stave, score, nullptr);
            slot.score = score;
            if (found)
                slot.filled = 0;
        }
    }
    slot.taken = found;
    // The net is asked only about heads accepted as hollow, because it costs an extra call.
    if (netCheck && found && !slot.filled && net)
        ApplyHeadNetClass(slot, net(HeadSquare(slot.rect, stave.spacing)));
    // Reads taken again, since the net may just have cleared it.
    return finish(slot.taken);
}
