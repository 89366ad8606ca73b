// Shape scorers of the treble, bass and C clefs: measures of a candidate's
// ink against fuzzy rule tables; each reports the symbol it found.

#include <algorithm>
#include <array>
#include <cstdlib>

#include "recognition/page/ClefRuns.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/FuzzyScore.h"

using namespace clefruns;

namespace {

// Each scorer finds a symbol's edges inside a candidate rectangle from ink counts per row or
// column, measures the shape by stepping through runs of the page bitmap, and turns the measures
// into one number through a fuzzy rule table. Stave lines would swamp the counts, so the treble
// and C scorers mask very long rows, while the bass scorer caps line rows at their neighbours.
// Edges must come first, because the bands, halves and tolerances derive from them. A candidate
// rejected early returns 0 with the rectangle and measures untouched; a full pass replaces the
// rectangle. Profiles are indexed from their own first row, bitmap runs by page coordinates.
constexpr int kRows = 1024; // rows and columns a scorer looks at
using Line = std::array<int16_t, kRows>;

// Copies a sign profile into a local line (count clipped to kRows).
int CopyProfile(const CPageRecognizer::SignProfile& p, Line& out)
{
    // Entries from n onwards keep their old contents, so callers pass a zeroed line. Working on a
    // copy lets the masking and capping steps overwrite counts freely.
    const int n = std::min(p.count, kRows);
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = p.values[i];
    return n;
}

double Ratio(double a, double b, const FuzzyRule& rule)
{
    // With nothing to divide by, the result is put one below the rule's low foot, outside the
    // range the rule accepts, instead of dividing by zero.
    return b == 0 ? rule.lowFoot - 1 : a / b;
}

// Masks long rows (at least limit) of both profiles with -1, with the row
// after each run and the row before it (when it holds ink, if asked) unless
// the row ahead of that one is the row after an earlier run.
void MaskLongRows(Line& a, Line* b, int n, int limit, bool beforeNeedsInk, std::array<uint8_t, kRows>& masked)
{
    // The row after a run is remembered separately from the mask, because only those rows stop the
    // next run from claiming the row before it.
    std::array<uint8_t, kRows> longRow{}, after{};
    // With two profiles the halves are added before the comparison, so a stave line crossing both
    // halves is recognised by its whole length.
    for (int i = 0; i < n; ++i)
        longRow[size_t(i)] = (a[size_t(i)] + (b ? (*b)[size_t(i)] : 0)) >= limit;
    masked = longRow;
    for (int i = 0; i < n;) {
        if (!longRow[size_t(i)]) {
            ++i;
            continue;
        }
        const int first = i;
        while (i < n && longRow[size_t(i)])
            ++i;
        // Example: long rows 10, 11 and 14 mask row 12 as the row after the first run. Row 13 lies
        // before the second run, but row 12 ahead of it is already such a row, so 13 stays usable
        // and the paper between the two runs is not lost entirely.
        if (i < n)
            masked[size_t(i)] = after[size_t(i)] = 1;
        const int before = first - 1;
        // The ink test needs the original counts, which is why -1 is written only in the last
        // loop, after all runs have been handled.
        const bool ink = before >= 0 && (a[size_t(before)] + (b ? (*b)[size_t(before)] : 0)) > 0;
        if (before >= 0 && !(before - 1 >= 0 && after[size_t(before - 1)]) && (!beforeNeedsInk || ink))
            masked[size_t(before)] = 1;
    }
    for (int i = 0; i < n; ++i)
        if (masked[size_t(i)]) {
            a[size_t(i)] = -1;
            if (b)
                (*b)[size_t(i)] = -1;
        }
}

// One run of equal pixels in a row: colour 0 is ink and 1 is paper, as the run functions return
// them, and end is one past the last pixel.
struct RunStep {
    int colour = 1;
    int start = 0;
    int end = 0;
};

} // namespace

void CPageRecognizer::GetStaveSpaceRows(const ShortRect& rect, const CStaveRecord& stave,
                                        std::array<std::array<int, 2>, 4>& rows) const
{
    // The stave may slope, so each line's height is the average of its heights at the left and
    // right edges of the rectangle.
    const CStaveCut a = CutAt(stave, rect.left), b = CutAt(stave, rect.right);
    const int T = std::max<int>(thicknessUnit, 1);
    for (int k = 0; k < 4; ++k) {
        const int y0 = (a.LineY(k) + b.LineY(k)) / 2, y1 = (a.LineY(k + 1) + b.LineY(k + 1)) / 2;
        // Both rows are inclusive and relative to rect.top, set in from the lines by the stroke
        // thickness. With lines at 100 and 120, thickness 3 and rect.top 90, the space runs from
        // row 13 to row 27. For a rectangle that misses the space, the first row can end up after
        // the last.
        rows[size_t(k)][0] = std::max<int>(rect.top, T + y0) - rect.top;
        rows[size_t(k)][1] = std::min<int>(rect.bottom - 1, y1 - T) - rect.top;
    }
}

// ---------------------------------------------------------------- treble

double CPageRecognizer::ScoreTrebleClef(ShortRect& cand, int mode, const CStaveRecord& stave, double* measures) const
{
    // The steps depend on each other: vertical edges from the row counts, then side edges, then a
    // trim of empty rows, and only then the measures for the upper loop, the descending stroke and
    // the lower loop.
    const int t = cand.bottom - cand.top, w = cand.right - cand.left;
    if (t < 8 || w < 2 || w >= kRows)
        return 0;
    // The clef may reach beyond the candidate, so a quarter of its height is added at both ends.
    // Index i of L, R and masked stands for page row top0 + i.
    const int ext = t / 4;
    const int top0 = cand.top - ext;
    const int n = std::min(t + 2 * ext, kRows);
    const int midCol = cand.left + w / 2;
    Line L{}, R{};
    CopyProfile(SignRowProfile(1, cand.left, top0, midCol, top0 + n), L);
    CopyProfile(SignRowProfile(2, midCol, top0, cand.right, top0 + n), R);
    std::array<uint8_t, kRows> masked{};
    // A row counts as long from about five sixths of the width: for w = 30 the limit is 153 / 6 =
    // 25 pixels.
    MaskLongRows(L, &R, n, (5 * w + 3) / 6, false, masked);

    // Top and bottom: walks from the middle row to two empty rows.
    auto walk = [&](int dir) {
        // The walk returns the last row with ink, starting from the middle row, so a single blank
        // row inside the clef is bridged.
        const int mid = n / 2;
        int lastUnmasked = mid, lastInk = mid;
        bool prevEmpty = false;
        for (int i = mid; i >= 0 && i < n; i += dir) {
            const bool outside = dir < 0 ? i < ext : i >= ext + t;
            // A masked row says nothing about the clef, so it counts neither as ink nor as blank.
            // Outside the candidate, though, a long masked stretch ends the walk: for t = 80, once
            // the last usable row is 13 rows away.
            if (masked[size_t(i)]) {
                if (outside && std::abs(lastUnmasked - i) >= (t + 3) / 6)
                    return lastUnmasked;
                continue;
            }
            lastUnmasked = i;
            if (L[size_t(i)] == 0 && R[size_t(i)] == 0) {
                if (prevEmpty)
                    break;
                prevEmpty = true;
                continue;
            }
            prevEmpty = false;
            lastInk = i;
        }
        return lastInk;
    };
    // symBottom is one past the last ink row, and both values are page rows from here on.
    int symTop = top0 + walk(-1), symBottom = top0 + walk(1) + 1;
    if (symBottom - symTop < t / 4 || w < t / 4 || w > 2 * t)
        return 0;

    // Left and right: vertical strokes at the sides are not the clef.
    int symLeft = cand.left, symRight = cand.right;
    {
        // The columns are counted separately above and below the middle, so a stroke that fills
        // just one half of the height is noticed too.
        const int symMid = (symTop + symBottom - 1) / 2;
        Line up{}, lo{};
        CopyProfile(SignColumnProfile(3, cand.left, symTop, cand.right, symMid + 1), up);
        CopyProfile(SignColumnProfile(3, cand.left, symMid + 1, cand.right, symBottom), lo);
        // For a symbol 80 rows high, r is 71 and r2 is 36: a column is a stroke with 71 ink pixels
        // in all, or with more than 36 in one half.
        const int r = 7 * (symBottom - symTop) / 8 + 1, r2 = (r + 1) / 2;
        // Only about the outer sixth of each side is examined. Since c moves inwards, the
        // innermost stroke column found decides the edge, and a little extra room beside it is
        // dropped as well: one column on the left, two on the right.
        for (int c = 0; c <= (w + 3) / 6 && c < w; ++c) {
            const int u = up[size_t(c)], l = lo[size_t(c)];
            if (u + l >= r || u > r2 || l > r2)
                symLeft = cand.left + c + 2;
            const int k = w - 1 - c;
            const int u2 = up[size_t(k)], l2 = lo[size_t(k)];
            if (u2 + l2 >= r || u2 >= (15 * r2 + 8) / 16 || l2 > r2)
                symRight = cand.left + w - 3 - c;
        }
    }
    const int W = symRight - symLeft;
    if (W <= 1)
        return 0;
    // Empty rows off both ends, at most half the height from each.
    {
        // The rows are counted again between the new sides, because removing a side stroke can
        // leave rows at the ends without ink.
        Line rows{};
        const int hh = CopyProfile(SignRowProfile(3, symLeft, symTop, symRight, symBottom), rows);
        int a = 0, b = hh - 1;
        while (a < hh / 2 && rows[size_t(a)] == 0)
            ++a;
        while (b > hh - 1 - hh / 2 && b > a && rows[size_t(b)] == 0)
            --b;
        // symBottom has to be set first: a and b both count from the old symTop.
        symBottom = symTop + b + 1;
        symTop += a;
    }
    const int h = symBottom - symTop;
    if (h <= 1)
        return 0;

    auto bandMean = [&](const Line& p, int k) {
        int sum = 0, cnt = 0;
        // The bands are quarters of the candidate's height, not of the symbol found, so a band
        // that the symbol does not reach gives 0. Masked rows hold -1 and must be left out of the
        // mean.
        for (int y = cand.top + k * (t / 4); y < cand.top + (k + 1) * (t / 4); ++y) {
            const int i = y - top0;
            if (y < symTop || y >= symBottom || i < 0 || i >= n || masked[size_t(i)])
                continue;
            sum += p[size_t(i)];
            ++cnt;
        }
        // Adding half the count rounds to the nearest whole number: a sum of 25 over 4 rows gives
        // 27 / 4 = 6.
        return cnt ? (sum + cnt / 2) / cnt : 0;
    };
    int sumL = 0, sumR = 0;
    for (int k = 0; k < 4; ++k)
        sumL += bandMean(L, k), sumR += bandMean(R, k);
    const double band0 = bandMean(L, 0) + bandMean(R, 0), band2 = bandMean(L, 2) + bandMean(R, 2);
    auto isMasked = [&](int y) {
        const int i = y - top0;
        return i >= 0 && i < n && masked[size_t(i)];
    };

    // Upper loop length.
    double upperLoop = 1.0 / h;
    {
        // The upper loop is entered at the first row from the top that shows a narrow paper gap
        // between two ink runs. If none qualifies, upperLoop keeps its small default of 1 / h.
        int gapRow = -1, gapX = 0;
        bool prevBlank = false;
        for (int y = symTop; y < symBottom && gapRow < 0; ++y) {
            if (isMasked(y)) {
                prevBlank = false;
                continue;
            }
            int s = 0, e = 0;
            int x = cand.left + 1;
            int count = 0;
            const int first = RowRun(bitmap, x, y, s, e);
            // The gap wanted is the paper after the first ink run that follows paper. A row
            // starting with paper has it as run 3, a row starting with ink as run 4, and one more
            // ink run must close it before symRight.
            const int need = first == 0 ? 5 : 4, gapIndex = first == 0 ? 4 : 3;
            int gs = 0, ge = 0;
            bool blank = first == 1 && e >= symRight;
            for (int guard = 0; guard < 64 && x < symRight; ++guard) {
                const int colour = RowRun(bitmap, x, y, s, e);
                if (e >= symRight)
                    break;
                ++count;
                if (count == gapIndex) {
                    if (colour == 1 && e - std::max(s, x) <= (W + 2) / 3) {
                        gs = std::max(s, x), ge = e;
                    } else if (colour == 1) {
                        // Paper wider than a third of W is not the loop. Taking two off the count
                        // lets the next ink and paper runs stand in the same places, so the search
                        // goes on to the right in this row.
                        count -= 2;
                    }
                }
                x = e;
            }
            // A row directly below a blank one is passed over, so the gap has to be seen on a
            // later row.
            if (count >= need && ge > gs && !prevBlank) {
                gapRow = y;
                gapX = (gs + ge - 1) / 2;
            }
            prevBlank = blank;
        }
        // The loop must open in the right half and within about the first quarter of the height,
        // otherwise the gap belongs to some other part of the shape.
        if (gapRow >= 0 && gapX > (symLeft + symRight) / 2 && gapRow - symTop <= (h + 2) / 4) {
            int A = 0, M = 0, streak = 0;
            for (int y = gapRow + 1; y < symBottom && streak < 3; ++y) {
                if (isMasked(y))
                    continue;
                int s = 0, e = 0;
                const int colour = RowRun(bitmap, gapX, y, s, e);
                // The paper must be closed in on both sides. Recentring gapX on each such row lets
                // the trace follow a loop that leans.
                if (colour == 1 && s > cand.left && e < cand.right) {
                    ++A;
                    gapX = (s + e - 1) / 2;
                    streak = 0;
                    continue;
                }
                ++M;
                ++streak;
                // Just below a masked row the loop may have shifted left unseen. The row still
                // counts as a miss, but the trace moves to the paper left of this ink so that the
                // next row can pick the loop up again.
                if (colour == 0 && isMasked(y - 1) && s >= gapX - 2) {
                    int bs = 0, be = 0;
                    if (RowRun(bitmap, s - 1, y, bs, be) == 1 && bs > cand.left)
                        gapX = (bs + be - 1) / 2;
                }
            }
            // Three misses in a row end the trace, and the 3 gives those back. With A = 20, M = 3
            // and h = 80 the result is 21 / 80, about 0.26.
            upperLoop = double(1 + A - (M - 3)) / h;
        }
    }

    // Descending stroke from the upper loop down to the left.
    double descending = 0;
    {
        // The search begins below the top of the upper loop and stops at two thirds of the height.
        // G counts rows where the stroke moves left, B rows that speak against it, and x = -1
        // means the stroke has not been found yet.
        const int from = std::max(cand.top + t / 8 - 1, symTop + (h + 3) / 6 + 1), to = symTop + 2 * h / 3;
        int G = 0, B = 0, x = -1, lastSeen = from;
        bool ended = false;
        for (int y = from; y < to && !ended; ++y) {
            if (isMasked(y)) {
                // Under a masked row the stroke cannot be seen, so x is moved left by one on
                // alternate rows to keep up with the expected slope.
                if (x >= 0 && ((y - top0) % 2) == 0)
                    --x;
                continue;
            }
            int s = 0, e = 0;
            if (x < 0) {
                // The last ink run ending at or before the symbol's right.
                int colour = RowRun(bitmap, symRight - 1, y, s, e);
                if (colour == 1) {
                    if (s <= symLeft) {
                        ++B;
                        continue;
                    }
                    colour = RowRun(bitmap, s - 1, y, s, e);
                }
                if (colour != 0 || s <= symLeft || e <= (symLeft + symRight) / 2) {
                    ++B;
                    continue;
                }
                x = (s + std::min(e, int(symRight)) - 1) / 2;
                // Ink starting in the last sixth of the width may be the loop's outer side. If
                // four runs further left still stay right of the first quarter, the second of
                // them, the next ink run, is taken as the stroke instead.
                if (s >= symRight - W / 6) {
                    // Step over four runs leftwards.
                    int ps = s, pe = e, secondMid = -1, fourthStart = s;
                    for (int k = 0; k < 4; ++k) {
                        if (RowRun(bitmap, ps - 1, y, ps, pe) < 0)
                            break;
                        if (k == 1)
                            secondMid = (ps + pe - 1) / 2;
                        fourthStart = ps;
                    }
                    if (fourthStart >= symLeft + W / 4 && secondMid >= 0)
                        x = secondMid;
                }
                // A stroke first met this far left cannot descend to the left any more, so the
                // measure is settled at a token value.
                if (x < symLeft + (W + 2) / 4) {
                    descending = 1.0 / W;
                    ended = true;
                    break;
                }
                lastSeen = y;
                continue;
            }
            const int colour = RowRun(bitmap, x, y, s, e);
            if (colour == 1) {
                int ls = 0, le = 0;
                // The stroke may have slipped left of x. It is accepted again if its right edge is
                // no further away than the rows since it was last seen plus one: after 3 rows, up
                // to 4 columns. The row still counts against the shape.
                if (RowRun(bitmap, s - 1, y, ls, le) == 0 && x - (le - 1) <= (y - lastSeen) + 1) {
                    x = (ls + le - 1) / 2;
                    lastSeen = y;
                }
                ++B;
                continue;
            }
            if (s >= symLeft && e <= symRight) {
                const int mid = (s + e - 1) / 2;
                // A run wider than about half the symbol is a crossing rather than a slanted
                // stroke, so it counts against, although x still follows its middle.
                if (e - s > (W + 1) / 2 + 2)
                    ++B;
                else if (mid < x)
                    ++G;
                else if (mid > x)
                    ++B;
                x = mid;
                lastSeen = y;
            }
        }
        if (!ended) {
            // A long and nearly faultless descent earns a small bonus. With W = 30, G = 12 and B =
            // 1, G becomes 14 and the measure 13 / 30, about 0.43.
            if (B <= 1 && G >= std::max(W / 7, 7))
                G += (W + 10) / 20;
            descending = double(G - B) / W;
        }
    }

    // Lower loop roundness.
    FuzzyRule loopRule = MakeRule(1.5, 0.1, 0.75, 8, 8);
    // This stays one below the low foot unless a plausible bowl is found and traced, so a missing
    // loop differs from one with equal good and bad points.
    double roundness = loopRule.lowFoot - 1;
    {
        const int symMidRow = (symTop + symBottom) / 2;
        int best = -1, bestRow = -1, runFirst = -1, runLast = -1, prevRight = -1;
        std::array<int, kRows> lx{}, rx{};
        for (int y = symMidRow; y < symBottom && y - symMidRow < kRows; ++y) {
            const int i = y - symMidRow;
            lx[size_t(i)] = rx[size_t(i)] = -1;
            if (isMasked(y))
                continue;
            int s = 0, e = 0;
            int colour = RowRun(bitmap, symLeft, y, s, e);
            // left and right are the outermost ink columns of the row, both inclusive. When the
            // edge pixel is paper, the ink begins where that paper run ends.
            const int left = colour == 0 ? symLeft : e;
            if (left >= symRight)
                continue;
            colour = RowRun(bitmap, symRight - 1, y, s, e);
            const int right = colour == 0 ? symRight - 1 : s - 1;
            if (right < left)
                continue;
            lx[size_t(i)] = left, rx[size_t(i)] = right;
            const int extent = right - left;
            // A right edge leaping outwards by an eighth of W suggests something attached, so the
            // row may not become the widest one. prevRight is updated all the same, so the next
            // row is compared with the new edge.
            const bool jump = prevRight >= 0 && right - prevRight >= W / 8 && y != symBottom - 1;
            prevRight = right;
            if (jump)
                continue;
            if (extent > best) {
                best = extent;
                runFirst = runLast = y;
            } else if (extent == best && runLast == y - 1) {
                runLast = y;
            }
        }
        // With several equally wide neighbouring rows the middle one is the centre of the bowl:
        // rows 100 to 104 give 102.
        bestRow = runFirst >= 0 ? (runFirst + runLast) / 2 : -1;
        while (bestRow >= 0 && bestRow < symBottom && isMasked(bestRow))
            ++bestRow;
        if (bestRow >= 0 && bestRow < symBottom && lx[size_t(bestRow - symMidRow)] >= 0 && W > 4) {
            const int i0 = bestRow - symMidRow;
            const int left = lx[size_t(i0)], right = rx[size_t(i0)];
            int ls = 0, le = 0, rs = 0, re = 0;
            RowRun(bitmap, left, bestRow, ls, le);
            RowRun(bitmap, right, bestRow, rs, re);
            le = std::min<int>(le, symRight), rs = std::max<int>(rs, symLeft);
            // Distances from the outer edge to the middle of each side's stroke, that is, about
            // half the stroke thickness.
            const int halfL = (ls + le - 1) / 2 - left, halfR = right - (rs + re - 1) / 2;
            // The row can be a bowl's diameter only if it spans about three quarters of W, its two
            // strokes are of similar thickness, and enough height remains below it for the curve.
            const bool ok = right - left >= (3 * W + 2) / 4 && std::abs(halfL - halfR) < (W + 2) / 4
                            && !(halfL > 0 && halfR > 0 && std::max(halfL, halfR) > 6 * std::min(halfL, halfR))
                            && bestRow < symBottom - h / 4;
            if (ok) {
                const int cx = (left + right) / 2, cy = bestRow;
                // The two half thicknesses together make one average stroke, which gives the inner
                // radius. With columns 0 to 40 and strokes 5 wide, both halves are 2, Rr is 20 and
                // rr is 16.
                const int Rr = (right - left + 1) / 2, rr = Rr - halfL - halfR;
                // The tolerance applies to squared distances, which avoids roots. For W = 40 it is
                // 100, so with Rr = 20 a point at squared distance 480 is good, because 480
                // differs from 400 by 80.
                const int tau = ((W + 2) / 4) * ((W + 2) / 4);
                int good = 0, bad = 0;
                int lm = (ls + le - 1) / 2, rm = (rs + re - 1) / 2;
                bool closed = false;
                int prevL[2] = {-2, -2}, prevR[2] = {-2, -2};
                int pointsL = 0, pointsR = 0, lastRow = bestRow;
                bool closedMiss = false;
                auto scorePoint = [&](int y, int outer, int inner, bool leftSide) {
                    const int64_t dy = y - cy;
                    const int64_t dxo = outer - cx;
                    const int64_t d = std::llabs(dxo * dxo + dy * dy - int64_t(Rr) * Rr);
                    if (d <= tau)
                        ++good;
                    else if (d >= 3 * tau / 2)
                        ++bad;
                    // A negative inner means that the two strokes have merged and only the outer
                    // circle can be tested. Ink reaching into the hollow is punished sooner than a
                    // stroke that is too thin.
                    if (inner >= 0) {
                        const int64_t dxi = inner - cx;
                        const int64_t q = dxi * dxi + dy * dy;
                        const int64_t di = std::llabs(q - int64_t(rr) * rr);
                        if (di <= tau)
                            ++good;
                        else if (q > int64_t(rr) * rr) {
                            if (di <= 3 * tau / 2)
                                ++good;
                            else if (di >= 5 * tau / 2)
                                ++bad;
                        } else {
                            ++bad;
                        }
                    }
                    int* prev = leftSide ? prevL : prevR;
                    int& count = leftSide ? pointsL : pointsR;
                    // Going down, the left side should move right and the right side left. Each
                    // edge is compared with its last scored position, and an unchanged edge counts
                    // neither way.
                    if (count > 0) {
                        const int values[2] = {outer, inner};
                        for (int k = 0; k < 2; ++k) {
                            if (values[k] > prev[k])
                                leftSide ? ++good : ++bad;
                            else if (values[k] < prev[k])
                                leftSide ? ++bad : ++good;
                        }
                    }
                    prev[0] = outer, prev[1] = inner;
                    ++count;
                };
                const int limit = std::min<int>(symBottom, cand.bottom);
                // Below the widest row a round bowl has about one radius left, so the trace stops
                // after half of W plus a row or so.
                for (int y = bestRow + 1; y < limit && y - bestRow <= (W + 1) / 2 + 1; ++y) {
                    if (isMasked(y))
                        continue;
                    lastRow = y;
                    int s = 0, e = 0;
                    if (closed) {
                        if (RowRun(bitmap, lm, y, s, e) != 0) {
                            // The second miss ends the bowl and takes back the penalty of the
                            // first, so merely reaching the bottom costs nothing.
                            if (closedMiss) {
                                --bad;
                                break;
                            }
                            closedMiss = true;
                            ++bad;
                            continue;
                        }
                        scorePoint(y, std::max<int>(s, symLeft), -1, true);
                        scorePoint(y, std::min<int>(e, symRight) - 1, -1, false);
                        continue;
                    }
                    bool lostL = false, lostR = false;
                    int lenL = -1;
                    // If the old middle now lies on paper, the stroke has moved inwards: the next
                    // run to the right is taken, as long as the paper ends before the symbol's
                    // centre. The right stroke is followed in mirror image.
                    if (RowRun(bitmap, lm, y, s, e) == 1) {
                        if (e < (symLeft + symRight) / 2)
                            RowRun(bitmap, e, y, s, e);
                        else
                            lostL = true;
                    }
                    if (!lostL) {
                        s = std::max<int>(s, symLeft), e = std::min<int>(e, symRight);
                        scorePoint(y, s, e - 1, true);
                        lm = (s + e - 1) / 2;
                        lenL = e - s;
                    } else {
                        ++bad;
                    }
                    if (RowRun(bitmap, rm, y, s, e) == 1) {
                        if (s > (symLeft + symRight) / 2)
                            RowRun(bitmap, s - 1, y, s, e);
                        else
                            lostR = true;
                    }
                    if (lostR) {
                        ++bad;
                        // When both strokes vanish in the same row, only one penalty remains and
                        // the trace ends.
                        if (lostL) {
                            --bad;
                            break;
                        }
                        continue;
                    }
                    s = std::max<int>(s, symLeft), e = std::min<int>(e, symRight);
                    scorePoint(y, e - 1, s, false);
                    rm = (s + e - 1) / 2;
                    if (lenL >= 0 && std::abs(lenL - (e - s)) > (W + 2) / 4)
                        ++bad;
                    // Equal middles mean that both traces stand on the same run, so the bowl has
                    // closed and later rows are scored by their outer edges.
                    if (lm == rm)
                        closed = true;
                }
                const int pts = std::max(pointsL, pointsR);
                // If the scored points are as sparse as one in four rows, the circle test has too
                // little to go on and the default is kept.
                if (!(lastRow - bestRow >= 4 * pts && pts > 0) && W / 2 > 0)
                    roundness = double(good - bad) / (W / 2);
            }
        }
    }

    FuzzyRule rules[10] = {
        mode ? MakeRule(1, -0.4, -0.4, -0.2, 0.05) : MakeRule(1, -0.5, -0.25, 0.05, 0.25),
        MakeRule(1, 0.85, 1, 1.5, 1.75),
        MakeRule(1, 1.7, 2.1, 3, 3.66),
        MakeRule(1, -0.25, -0.125, 0.1, 0.24),
        MakeRule(1, 0.01, 0.165, 0.27, 0.52),
        MakeRule(1, 0.22, 0.5, 0.8, 0.95),
        MakeRule(1.25, 0, 0.1, 0.33, 0.5),
        MakeRule(1.5, 0.05, 0.25, 0.8, 1.1),
        loopRule,
        {},
    };
    // The inputs must follow the order of the rule table. This one is negative when the symbol
    // starts above the candidate: 10 rows above with t = 80 gives -0.125.
    rules[0].input = double(symTop - cand.top) / t;
    rules[1].input = double(h) / t;
    rules[2].input = double(h) / W;
    rules[3].input = (double((sumL + 2) / 4) - double((sumR + 2) / 4)) / W;
    rules[4].input = band0 / W;
    rules[5].input = band2 / W;
    rules[6].input = upperLoop;
    rules[7].input = descending;
    rules[8].input = roundness;
    const double score = FuzzyScore(rules, 10);
    // measures may be null; otherwise it needs room for nine values, since the last rule has no
    // measure.
    if (measures)
        for (int k = 0; k < 9; ++k)
            measures[k] = rules[k].input;
    cand = ShortRect{int16_t(symLeft), int16_t(symTop), int16_t(symRight), int16_t(symBottom)};
    return score;
}

// ------------------------------------------------------------------ bass

double CPageRecognizer::ScoreBassClef(ShortRect& cand, int mode, const CStaveRecord& stave, double* measures) const
{
    const int t = cand.bottom - cand.top, w = cand.right - cand.left;
    // The space rows used below need all four spaces, hence exactly five lines. Unlike in the
    // treble scorer, t must also stay below kRows, because p is indexed up to t.
    if (CutAt(stave, cand.left).lineCount != 5)
        return 0;
    if (t < 8 || w < 2 || t >= kRows || w >= kRows)
        return 0;
    Line p{};
    const SignProfile rows = SignRowProfile(1, cand.left, cand.top, cand.right, cand.bottom);
    if (rows.max == 0)
        return 0; // no ink
    CopyProfile(rows, p);
    // Stave line rows capped at the neighbouring space rows.
    {
        std::array<std::array<int, 2>, 4> sp{};
        GetStaveSpaceRows(cand, stave, sp);
        auto cap = [&](int from, int to, int row) {
            if (row < 0 || row >= t)
                return;
            // Capping only lowers counts. A line row with 40 ink pixels beside a space row with 12
            // becomes 12, so the line's own ink no longer hides the clef's shape.
            for (int i = std::max(from, 0); i < std::min(to, t); ++i)
                p[size_t(i)] = std::min(p[size_t(i)], p[size_t(row)]);
        };
        cap(0, sp[0][0], sp[0][0]);
        // Line rows between two spaces take the first row of the lower space as their limit; the
        // rows above the first space and below the last use the nearest row of that space.
        for (int k = 1; k < 4; ++k)
            cap(sp[size_t(k - 1)][1] + 1, sp[size_t(k)][0], sp[size_t(k)][0]);
        cap(sp[3][1] + 1, t, sp[3][1]);
    }
    auto fits = [&](int i) {
        for (int k = i - 1; k <= i + 1; ++k) {
            if (k < 0 || k >= t)
                continue;
            // A row fits the body when it and its neighbours are neither nearly empty nor nearly
            // full. Neighbours outside the candidate are not held against it.
            if (p[size_t(k)] < 2 || p[size_t(k)] > w - 3)
                return false;
        }
        return true;
    };
    int top = -1;
    for (int i = 0; i < t / 2; ++i)
        if (fits(i)) {
            top = i;
            break;
        }
    if (top >= 0) {
        // Thin rows right after the first fitting rows mean that those were a detached piece, so
        // the top moves below the thin part. With top 5 and rows 7 and 8 thin, it becomes 9. The
        // row after top needs no test, as fits has covered it.
        int i = top + 2;
        while (i < t && p[size_t(i)] < 2)
            ++i;
        if (i > top + 2)
            top = i;
    }
    // A top this far down is not believed, and the candidate's own top is used.
    if (top < 0 || top > (3 * t + 4) / 8)
        top = 0;
    int bottom = -1;
    // The search goes upwards and skips the lowest part: for t = 80 it starts at row 58, or at row
    // 68 when mode is set.
    for (int i = mode ? t - t / 8 - 2 : t - t / 4 - 2; i > t / 2; --i)
        if (fits(i)) {
            bottom = i;
            break;
        }
    if (bottom < 0)
        bottom = t - 1;
    // A thin row in the lower half cuts the body off two rows above it. The loop runs upwards, so
    // the highest thin row decides.
    for (int i = bottom; i >= t / 2; --i)
        if (p[size_t(i)] < 2)
            bottom = std::min(bottom, i - 2);
    const int D = bottom - top;
    if (D < t / 4 || w < t / 4 || w > 2 * t)
        return 0;

    auto mean = [&](int from, int to) {
        int sum = 0, cnt = 0;
        for (int i = std::max(from, 0); i < std::min(to, t); ++i)
            sum += p[size_t(i)], ++cnt;
        return cnt ? double(sum) / cnt : 0.0;
    };
    const int m = (top + bottom) / 2;
    const double upper = mean(top, m), lower = mean(m, bottom + 1);
    const double topQuarter = mean(top, top + D / 4), bottomQuarter = mean(bottom + 1 - D / 4, bottom + 1);
    const double aboveMid = mean(m - D / 4, m), belowMid = mean(m, m + D / 4);

    // Dots right of the body, one search per stave space. They stand one above
    // the other: ink off the first dot's column (a key's flat) is no dot.
    int dots = 0, pendingMisses = 0, misses = 0, firstDotLeft = -1, dotRight = -1;
    {
        std::array<int16_t, 512> a{}, b{};
        const int slice = (t + 2) / 4;
        // Limits for the dot search grow with the candidate: for t = 80 they are 3 and 16, and
        // later dots may stand up to 9 columns from the first one.
        const int lo = std::max(2, t / 24), hi = std::max(lo + 1, t / 5);
        for (int k = 0; k < 4; ++k) {
            ShortRect window{int16_t(cand.left + w / 2), int16_t(cand.top + k * slice),
                             int16_t(std::min<int>(cand.right + t / 4, bitmap.Width())),
                             int16_t(cand.top + (k + 1) * slice)};
            ShortRect dot{};
            if (FindDot(window, a.data(), b.data(), int(a.size()), lo, hi, 0, dot)
                && (firstDotLeft < 0 || std::abs(dot.left - firstDotLeft) <= hi / 2 + 1)) {
                ++dots;
                // Misses count only once another dot follows them, so empty spaces below the last
                // dot cost nothing.
                misses += pendingMisses;
                pendingMisses = 0;
                if (firstDotLeft < 0)
                    firstDotLeft = dot.left;
                dotRight = std::max<int>(dotRight, dot.right);
            } else if (dots) {
                ++pendingMisses;
            }
        }
    }
    // Dots in the first and third space with none between give 2 - 0.55 = 1.45; more than two dots
    // are worth no more than two.
    const double dotMeasure = std::min(2.0, dots - 0.55 * misses);
    // The body is taken to end where the first dot begins, otherwise the dots would disturb the
    // arc measure.
    const int rightLimit = firstDotLeft >= 0 ? firstDotLeft : cand.right;

    // Arc trend: ink right of the body's middle moves out, then back in.
    double arc = 0;
    {
        const int xm = (cand.left + rightLimit) / 2;
        int good = 0, bad = 0, empty = 0;
        double prev = -1;
        for (int i = top; i <= bottom; ++i) {
            const int y = cand.top + i;
            int64_t weighted = 0, length = 0;
            int s = 0, e = 0;
            for (int x = xm; x < rightLimit;) {
                const int colour = RowRun(bitmap, x, y, s, e);
                const int a = std::max(s, xm), b = std::min(e, rightLimit);
                if (colour == 0 && b > a) {
                    // Each run adds its length times twice the distance of its centre from xm;
                    // working with the double keeps the sums whole. For xm = 50 and ink in columns
                    // 52 to 55 this is 4 * 7 = 28, and 28 / 8 gives an offset of 3.5.
                    weighted += int64_t(b - a) * (a + b - 1 - 2 * xm);
                    length += b - a;
                }
                if (e <= x)
                    break;
                x = e;
            }
            if (length == 0) {
                // Only a row that is paper across the whole body is a break in the clef. Rows with
                // ink just in the left half are skipped, and prev lasts until the next row with an
                // offset.
                if (RowRun(bitmap, xm, y, s, e) == 1 && s <= cand.left && e >= rightLimit)
                    ++empty;
                continue;
            }
            const double offset = double(weighted) / (2.0 * length);
            if (prev >= 0) {
                // In the top quarter a growing offset fits the arc, below that a shrinking one
                // does.
                const bool topPart = i < top + D / 4;
                if (offset > prev)
                    topPart ? ++good : ++bad;
                else if (offset < prev)
                    topPart ? ++bad : ++good;
            }
            prev = offset;
        }
        arc = D > 0 ? (good - bad - 1.5 * empty) / D : 0;
    }

    // Lower contour trend: the tail leans to the left going down.
    FuzzyRule lowerRule = MakeRule(1.5, 0.15, 0.4, 1, 1);
    double lowerTrend = lowerRule.lowFoot - 1;
    {
        const int xr = cand.right - (w + 4) / 8 - 1;
        int M = 0, N = 0, C = 0, prevL = -1, prevR = -1;
        // The loop runs from the bottom up, so a tail that leans left going down shows as edges
        // moving right, counted in M.
        for (int i = bottom - 4; i >= m + 2; --i) {
            if (p[size_t(i)] >= (5 * w + 3) / 6)
                continue;
            const int y = cand.top + i;
            int s = 0, e = 0;
            const int xL = RowRun(bitmap, cand.left, y, s, e) == 0 ? cand.left : std::min<int>(e, cand.right);
            int xR = xr;
            if (RowRun(bitmap, xr, y, s, e) == 1) {
                xR = s;
                int is = 0, ie = 0;
                // An ink run one pixel wide at the right edge is taken for a speck, and the edge
                // moves to the end of the ink beyond it.
                if (RowRun(bitmap, s - 1, y, is, ie) == 0 && ie - is == 1) {
                    int bs = 0, be = 0;
                    RowRun(bitmap, is - 1, y, bs, be);
                    xR = bs;
                }
            }
            xR = std::max(xR, int(cand.left));
            if (prevL >= 0) {
                if (xL > prevL)
                    ++M;
                else if (xL < prevL)
                    ++N;
                if (xR > prevR)
                    ++M;
                else if (xR < prevR)
                    ++N;
            }
            prevL = xL, prevR = xR;
            if (xL > cand.left) {
                const int px = std::max((xL + xR) / 2 - 2, xL + 1);
                const int colour = RowRun(bitmap, px, y, s, e);
                // A tail should be one fairly narrow stroke. C counts rows where the ink between
                // the two edges is broken, and rows where a single run covers half the width or
                // more.
                if (xL < xr && xR < xr && (colour == 1 || s > xL || e < xR))
                    ++C;
                else if (colour == 0 && s <= xL && e >= xR && xR - xL >= w / 2)
                    ++C;
            }
        }
        const int nn = bottom - m;
        // The loop covers nn - 5 rows, which is the divisor. Both edges can score in one row,
        // hence the cap at 1. With 30 rows, M = 24, C = 1 and N = 4 the trend is 18 / 30 = 0.6.
        if (nn >= 6)
            lowerTrend = std::min(1.0, double(M - 2 * C - N) / (nn - 5));
    }

    // Inner gap trend below the head of the clef.
    FuzzyRule gapRule = MakeRule(1.5, 0, 0.11, 2, 2);
    double gapTrend = gapRule.lowFoot - 1;
    if (D > 3) {
        int gapRow = -1, gapMid = 0, gapRight = 0, inkRight = 0;
        for (int i = top + 1; i <= m - 2 && gapRow < 0; ++i) {
            const int y = cand.top + i;
            RunStep runs[5];
            int count = 0;
            for (int x = cand.left + 1; x < cand.right && count < 5;) {
                int s = 0, e = 0;
                const int colour = RowRun(bitmap, x, y, s, e);
                // The start is clipped to x, because the first run may begin outside the
                // candidate. Five runs are enough to test up to three ink, paper, ink groups.
                runs[count++] = {colour, std::max(s, x), e};
                if (e >= cand.right || e <= x)
                    break;
                x = e;
            }
            for (int k = 0; k + 2 < count; ++k) {
                const RunStep& a = runs[k];
                const RunStep& g = runs[k + 1];
                const RunStep& b = runs[k + 2];
                if (a.colour != 0 || g.colour != 1 || b.colour != 0)
                    continue;
                // The gap must lie in the middle part of the width, be more than a sliver, and
                // have ink on its right reaching past roughly 0.6 of the width.
                const int mid = (g.start + g.end - 1) / 2;
                if (mid <= cand.left + (w + 2) / 4 || mid >= cand.right - w / 3)
                    continue;
                if (g.end - g.start <= (w + 8) / 16)
                    continue;
                if (b.end <= cand.left + int(0.6 * w - 1.5))
                    continue;
                if (i - top >= 4) {
                    // Open upwards: paper from the symbol's top down to this row.
                    int cs = 0, ce = 0;
                    if (ColumnRun(bitmap, mid, y, cs, ce) == 1 && cs <= cand.top + top)
                        continue;
                }
                int s = 0, e = 0;
                // The gap has to go on in the row below and stay inside the candidate, which rules
                // out a notch one row high.
                if (RowRun(bitmap, mid, y + 1, s, e) != 1 || s < cand.left || e > cand.right)
                    continue;
                gapRow = i, gapMid = mid, gapRight = g.end, inkRight = std::min<int>(b.end, cand.right);
                break;
            }
        }
        // The gap counts only if it opens in about the top quarter of the body; the next fifth of
        // the height is then followed. For D = 80 that means up to 16 rows.
        if (gapRow >= 0 && gapRow - top <= (D + 2) / 4) {
            int M = 0, N = 0;
            for (int i = gapRow + 1; i <= std::min(gapRow + (D + 3) / 5, m - 2); ++i) {
                const int y = cand.top + i;
                int s = 0, e = 0;
                if (RowRun(bitmap, gapMid, y, s, e) == 0)
                    break;
                // Both the gap and the ink to its right should widen to the right. Ink that
                // shrinks is not counted against the shape, only the gap's edge is.
                if (e > gapRight)
                    ++M;
                else if (e < gapRight)
                    ++N;
                gapRight = e;
                int is = 0, ie = 0;
                if (RowRun(bitmap, e, y, is, ie) == 0) {
                    if (ie > inkRight && ie <= cand.right)
                        ++M;
                    inkRight = std::min<int>(ie, cand.right);
                }
                gapMid = (s + e - 1) / 2;
            }
            // A few scattered shifts are not a trend. For D = 80 at least 4 are needed, and M = 10
            // with N = 2 gives 8 / 16 = 0.5.
            if (M >= D / 20)
                gapTrend = double(M - N) / ((D + 3) / 5);
        }
    }

    FuzzyRule rules[12] = {
        MakeRule(1, 0, 0, 0.125, 0.25),
        MakeRule(1, 0.33, 0.55, 0.8, 1),
        MakeRule(1, 0.8, 1.2, 2, 3),
        MakeRule(1, 1, 1.45, 6, 10),
        MakeRule(1, 0.175, 0.38, 0.8, 1),
        MakeRule(1, 0, 0.1, 0.3, 0.5),
        MakeRule(1, 0.8, 1.05, 3, 4),
        lowerRule,
        MakeRule(1.5, 0, 1.75, 2.25, 4),
        MakeRule(1.5, 0.05, 0.2, 1, 1),
        gapRule,
        {},
    };
    rules[0].input = double(top) / t;
    rules[1].input = double(D) / t;
    rules[2].input = double(D) / w;
    // With no ink in the lower half the ratio would divide by zero, so a fixed value of 6 stands
    // in for it.
    rules[3].input = lower == 0 ? 6 : upper / lower;
    rules[4].input = topQuarter / w;
    rules[5].input = bottomQuarter / w;
    rules[6].input = Ratio(aboveMid, belowMid, rules[6]);
    rules[7].input = lowerTrend;
    rules[8].input = dotMeasure;
    rules[9].input = arc;
    rules[10].input = gapTrend;
    const double score = FuzzyScore(rules, 12);
    // An array passed here needs room for eleven values.
    if (measures)
        for (int k = 0; k < 11; ++k)
            measures[k] = rules[k].input;
    // The reported symbol is widened to take in the dots, while the measures above used the body's
    // width. dotRight is -1 without dots, so the old right edge then stays.
    cand = ShortRect{cand.left, int16_t(cand.top + top), int16_t(std::max<int>(cand.right, dotRight)),
                     int16_t(cand.top + bottom + 1)};
    return score;
}

// --------------------------------------------------------------------- C

double CPageRecognizer::ScoreCClef(ShortRect& cand, const CStaveRecord& stave, double* measures) const
{
    (void)stave;
    // The edges come from the row counts alone; then the bars at the left, the two arcs at the
    // right and the ink between them are measured. Left and right edges stay as given.
    const int h = cand.bottom - cand.top, w = cand.right - cand.left;
    if (h < 8 || w < 2 || w >= kRows)
        return 0;
    const int ext = h / 3;
    const int top0 = cand.top - ext;
    const int n = std::min(h + 2 * ext, kRows);
    Line p{};
    CopyProfile(SignRowProfile(1, cand.left, top0, cand.right, top0 + n), p);
    std::array<uint8_t, kRows> masked{};
    // A row needs almost the full width to be masked: 29 pixels for w = 32. The row before a run
    // is masked only if it holds ink, so true paper can still end the symbol.
    MaskLongRows(p, nullptr, n, (7 * w + 4) / 8 + 1, true, masked);
    auto walk = [&](int dir, bool& onEmpty, int& lastUnmasked) {
        const int mid = n / 2;
        lastUnmasked = mid;
        int i = mid;
        onEmpty = false;
        for (; i >= 0 && i < n; i += dir) {
            const bool outside = dir < 0 ? i < ext : i >= ext + h;
            if (masked[size_t(i)]) {
                if (outside && std::abs(lastUnmasked - i) > (h + 4) / 8)
                    break;
                continue;
            }
            // Here the first blank row already ends the walk. onEmpty tells the caller that it
            // stopped on paper and not at a masked stretch or at the end of the profile.
            if (p[size_t(i)] == 0) {
                onEmpty = true;
                break;
            }
            lastUnmasked = i;
        }
        return std::clamp(i, -1, n);
    };
    bool empty = false;
    int last = 0;
    int end = walk(-1, empty, last);
    // If masked rows lie between the last usable row and the stop, the edge goes back to that
    // usable row, so a stave line is not taken as part of the clef. When the middle row itself is
    // blank, top ends up below bottom and the height test rejects the candidate.
    int top = (last - end > 1) ? last : (empty ? end + 1 : std::max(end, 0));
    end = walk(1, empty, last);
    int bottom = (end - last > 1) ? last + 1 : end;
    top += top0, bottom += top0;
    const int hs = bottom - top;
    if (hs <= 0 || double(hs) / h < 0.575)
        return 0;
    // A tall, narrow shape is more likely a bar line or stem than this clef.
    if (double(hs) / w >= 2.75 && w <= h / 2)
        return 0;
    auto isMasked = [&](int y) {
        const int i = y - top0;
        return i >= 0 && i < n && masked[size_t(i)];
    };

    // Bar columns at the left.
    int longest = 0, widest = 0;
    {
        const int midRow = (top + bottom + 1) / 2;
        int stretch = -1;
        for (int i = 0; i <= w / 3; ++i) {
            int s = 0, e = 0;
            int len = 0;
            // The column's ink must pass through the middle row, and only its part inside the
            // symbol counts.
            if (ColumnRun(bitmap, cand.left + i, midRow, s, e) == 0)
                len = std::min(e, bottom) - std::max(s, top);
            if (i < (w + 3) / 6)
                longest = std::max(longest, len);
            if (len > (3 * hs + 2) / 4) {
                if (stretch < 0) {
                    // The thick bar must begin within about the first sixth of the width; a long
                    // column starting later ends the search.
                    if (i >= (w + 3) / 6)
                        break;
                    stretch = i;
                }
                // This is the distance between the first and last column of the bar, one less than
                // their number: columns 1 to 6 give 5.
                widest = std::max(widest, i - stretch);
            } else {
                stretch = -1;
            }
        }
    }

    // The two arcs right of the bars.
    double arcs[4];
    FuzzyRule arcRule = MakeRule(1.25, 0, 0.2, 1, 1);
    // A half without a usable arc keeps these values, one below the low foot.
    for (double& a : arcs)
        a = arcRule.lowFoot - 1;
    const int candMid = (cand.left + cand.right + 1) / 2;
    const int minLen = (w + 8) / 16;
    auto rightmostRun = [&](int y, int& s, int& e) {
        // The search starts slightly right of the candidate and steps left run by run. Short ink
        // runs in the right half are passed over as specks, and it gives up when paper reaches far
        // beyond the left side.
        int x = cand.right + 2;
        for (int guard = 0; guard < 16; ++guard) {
            int rs = 0, re = 0;
            if (RowRun(bitmap, x, y, rs, re) == 1) {
                if (rs <= candMid - w)
                    return false;
                x = rs - 1;
                continue;
            }
            if (re - rs >= minLen || rs <= candMid) {
                s = rs, e = re;
                return true;
            }
            x = rs - 1;
        }
        return false;
    };
    const int split = (top + bottom) / 2;
    for (int half = 0; half < 2; ++half) {
        const int from = half ? split : top, to = half ? bottom : split;
        const int hm = (from + to) / 2;
        int startRow = -1, ss = 0, se = 0;
        // Rows are tried outwards from the middle of the half, where the arc should bulge furthest
        // to the right.
        for (int d = 0; d <= (to - from) / 2 + 1 && startRow < 0; ++d) {
            for (int y : {hm - d, hm + d}) {
                if (y < from || y >= to || isMasked(y))
                    continue;
                int s = 0, e = 0;
                if (rightmostRun(y, s, e) && s > candMid && e < cand.right + w / 4 && e - s >= minLen) {
                    startRow = y, ss = s, se = e;
                    break;
                }
            }
        }
        if (startRow < 0 || hs <= 1)
            continue;
        int SL = 0, SR = 0, EL = 0, ER = 0, misses = 0, gaps = 0;
        int lastRows[2] = {startRow, startRow};
        // The arc is traced upwards and then downwards from the same starting run. In either
        // direction its edges should draw back to the left.
        for (int dir = -1; dir <= 1; dir += 2) {
            int ps = std::max<int>(ss, cand.right - w / 3), pe = std::min<int>(se, cand.right + 2);
            for (int y = startRow + dir; y >= from && y < to; y += dir) {
                if (isMasked(y))
                    continue;
                int s = 0, e = 0;
                if (RowRun(bitmap, (ps + pe - 1) / 2, y, s, e) == 1) {
                    ++misses, ++gaps;
                    // The arc may have shifted left of the old middle. The ink beyond the paper is
                    // taken if it starts in the right third of the width; otherwise the trace ends
                    // in this direction.
                    if (RowRun(bitmap, s - 1, y, s, e) != 0 || s < cand.right - w / 3)
                        break;
                }
                int bs = 0, be = 0;
                if (RowRun(bitmap, s - 1, y, bs, be) == 1) {
                    int is = 0, ie = 0;
                    // A narrow gap with more ink behind it means that a second stroke is close by,
                    // which does not suit a free arc.
                    if (be - bs < (w + 4) / 8 && RowRun(bitmap, bs - 1, y, is, ie) == 0 && ie - is > 2)
                        ++misses;
                    // Paper reaching into the left quarter means that the bars are missing in this
                    // row, so it counts as a miss too.
                    if (bs < cand.left + w / 4)
                        ++misses;
                }
                s = std::max<int>(s, cand.right - w / 3);
                e = std::min<int>(e, cand.right + 2);
                if (s < ps)
                    ++SL;
                else if (s > ps)
                    ++SR;
                if (e < pe)
                    ++EL;
                else if (e > pe)
                    ++ER;
                ps = s, pe = e;
                lastRows[dir > 0] = y;
            }
        }
        // When both edges draw back more often than they move out, the length traced adds a bonus:
        // a span of 30 rows gives 33 / 6 = 5.
        if (SR < SL && ER < EL) {
            const int grow = (lastRows[1] - lastRows[0] + 3) / 6;
            SL += grow, EL += grow;
        }
        // One miss is forgiven, and a trace without a miss even gains a point. With hs = 80, SL =
        // 14, SR = 2 and 3 misses the value is (14 - 2 - 2) / 40 = 0.25. hs above 1 keeps the
        // divisor from being zero.
        arcs[2 * half] = double(SL - (misses - 1) - SR) / (hs / 2);
        arcs[2 * half + 1] = double(EL - (gaps - 1) - ER) / (hs / 2);
    }

    double middleFill = 0;
    {
        const int a = cand.left + w / 3, b = cand.right - w / 3;
        if (b > a) {
            const SignProfile rows = SignRowProfile(3, a, top, b, bottom);
            int64_t sum = 0;
            for (int i = 0; i < rows.count; ++i)
                sum += rows.values[i];
            // The mean ink per row divided by the width of the strip gives the share of the middle
            // that is inked.
            if (rows.count > 0)
                middleFill = double(sum) / rows.count / (b - a);
        }
    }

    FuzzyRule rules[11] = {
        MakeRule(1, -0.625, -0.375, 0.375, 0.625),
        MakeRule(1, 0.6, 0.75, 1.2, 1.4),
        MakeRule(1, 1, 1.5, 2, 2.5),
        MakeRule(1.5, 0.8, 0.93, 1, 1),
        MakeRule(1.5, 0.2, 0.4, 0.8, 1),
        MakeRule(1.25, 0, 0.2, 1, 1),
        MakeRule(1.25, 0, 0.3, 1, 1),
        MakeRule(1.25, 0, 0.2, 1, 1),
        MakeRule(1.25, 0, 0.3, 1, 1),
        MakeRule(1, 0.25, 0.45, 0.7, 0.9),
        {},
    };
    const int ref = std::min(h, hs);
    rules[0].input = double(top - cand.top) / h;
    rules[1].input = double(hs) / h;
    rules[2].input = double(hs) / w;
    rules[3].input = double(longest) / hs;
    // The bar's width is compared with a quarter of the height: 5 columns at a height of 80 give
    // 0.25. Very small heights get a value below the low foot.
    rules[4].input = ref <= 3 ? rules[4].lowFoot - 1 : widest / (ref / 4.0);
    for (int k = 0; k < 4; ++k)
        rules[5 + k].input = arcs[k];
    rules[9].input = middleFill;
    const double score = FuzzyScore(rules, 11);
    // Ten values are written here, so the caller's array must hold that many.
    if (measures)
        for (int k = 0; k < 10; ++k)
            measures[k] = rules[k].input;
    cand = ShortRect{cand.left, int16_t(top), cand.right, int16_t(bottom)};
    return score;
}
