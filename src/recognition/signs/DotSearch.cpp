// Dots: the geometric search of a window, the dot net's answer and the
// search grown from row runs beside rests and heads.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/LocStem.h"

namespace {

struct Run {
    int start = 0;
    int end = 0; // exclusive
    int Width() const { return end - start; }
};

// The ink run of row y through x; false on background or outside the page.
bool InkRowRun(const CPageBitmap& bitmap, int x, int y, Run& run)
{
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
        return false;
    run.start = x;
    return bitmap.FindRowRun(run.start, run.end, y) == 0;
}

// The ink run of row y through x, a pinhole (a white pixel with ink on its
// four sides, as scans leave in a dot) taken as ink.
bool FilledRowRun(const CPageBitmap& bitmap, int x, int y, Run& run)
{
    Run a, b;
    const auto hole = [&](int hx) {
        return !InkRowRun(bitmap, hx, y, a) && InkRowRun(bitmap, hx - 1, y, a) && InkRowRun(bitmap, hx + 1, y, b)
               && InkRowRun(bitmap, hx, y - 1, a) && InkRowRun(bitmap, hx, y + 1, a);
    };
    if (!InkRowRun(bitmap, x, y, run)) {
        if (!hole(x) || !InkRowRun(bitmap, x - 1, y, a) || !InkRowRun(bitmap, x + 1, y, b))
            return false;
        run = {a.start, b.end};
    }
    while (hole(run.start - 1) && InkRowRun(bitmap, run.start - 2, y, a))
        run.start = a.start;
    while (hole(run.end) && InkRowRun(bitmap, run.end + 1, y, b))
        run.end = b.end;
    return true;
}

// One row of the blob trace: the range [left, right] moves to a run of
// width lo..hi; true when a run wider than lo / 2 meets the range.
bool TraceRow(const CPageBitmap& bitmap, int y, int lo, int hi, int& left, int& right)
{
    for (int x = left; x <= right;) {
        int start = x, end = 0;
        if (y < 0 || y >= bitmap.Height() || x < 0 || x >= bitmap.Width())
            return false;
        const int colour = bitmap.FindRowRun(start, end, y);
        if (end <= x)
            return false;
        if (colour == 0) {
            const int width = end - start;
            if (width > 2) {
                if (width >= lo && width <= hi) {
                    left = start;
                    right = end - 1;
                }
                if (width > lo / 2)
                    return true;
            }
        }
        x = end;
    }
    return false;
}

// Whether row y is a stave line's across x0..x1 (exclusive) and as far
// again each side: mostly ink, whole or broken into short runs by wear.
bool LineRow(const CPageBitmap& bitmap, int y, int x0, int x1)
{
    const int from = std::max(0, x0 - (x1 - x0)), to = std::min(bitmap.Width(), x1 + (x1 - x0));
    return 3 * InkInRect(bitmap, {from, y, to, y + 1}) > 2 * (to - from);
}

// Specks of a worn copy hang on above and below a blob of ink: up to
// three rows of a pixel or two at either end are cut off (more are a
// stem's); rows: scratch of the blob's height.
void TrimSpecks(std::vector<std::pair<int, int>>& pixels, std::vector<int>& rows, int& left, int& top, int& right,
                int& bottom)
{
    std::fill(rows.begin(), rows.begin() + (bottom - top + 1), 0);
    for (const auto& [px, py] : pixels)
        ++rows[size_t(py - top)];
    const int fullest = *std::max_element(rows.begin(), rows.begin() + (bottom - top + 1));
    const int oldTop = top, oldBottom = bottom;
    const auto speck = [&](int y) {
        const int n = rows[size_t(y - oldTop)];
        return n <= 2 && 4 * n < fullest;
    };
    while (top < bottom && speck(top))
        ++top;
    while (bottom > top && speck(bottom))
        --bottom;
    if (top - oldTop > 3)
        top = oldTop;
    if (oldBottom - bottom > 3)
        bottom = oldBottom;
    if (top == oldTop && bottom == oldBottom)
        return;
    std::erase_if(pixels, [&](const auto& p) { return p.second < top || p.second > bottom; });
    left = right = pixels.front().first;
    for (const auto& [px, py] : pixels)
        left = std::min(left, px), right = std::max(right, px);
}

// A grid of the page's ink over x0..x1, y0..y1 (exclusive): 1 ink, 2 ink
// taken into a blob.
struct DotGrid {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<uint8_t> ink;
    std::vector<int> stack;
    DotGrid(int left, int top, int right, int bottom)
        : x0(left), y0(top), x1(right), y1(bottom), ink(size_t(right - left) * size_t(bottom - top), 0)
    {
    }
    size_t At(int x, int y) const { return size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0); }
    // The ink of row runs no longer than longest. A worn stave line breaks
    // into runs short enough to be kept, and they join dots to each other
    // and to the line: its rows are left out.
    void Load(const CPageBitmap& bitmap, int longest)
    {
        for (int y = y0; y < y1; ++y) {
            if (LineRow(bitmap, y, x0, x1))
                continue;
            for (int x = x0; x < x1;) {
                int start = x, end = 0;
                const int colour = bitmap.FindRowRun(start, end, y);
                if (end <= x)
                    break;
                if (colour == 0 && end - start <= longest)
                    for (int k = std::max(start, x0); k < std::min(end, x1); ++k)
                        ink[At(k, y)] = 1;
                x = end;
            }
        }
    }
    // The 8-connected blob of untaken ink from (x, y): its box and its
    // pixels (each row y, column x).
    void Take(int x, int y, int& left, int& top, int& right, int& bottom, std::vector<std::pair<int, int>>& pixels)
    {
        const int gw = x1 - x0;
        pixels.clear();
        ink[At(x, y)] = 2;
        stack.assign(1, int(At(x, y)));
        left = right = x, top = bottom = y;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int px = x0 + i % gw, py = y0 + i / gw;
            pixels.emplace_back(px, py);
            left = std::min(left, px), right = std::max(right, px);
            top = std::min(top, py), bottom = std::max(bottom, py);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < x0 || nx >= x1 || ny < y0 || ny >= y1 || ink[At(nx, ny)] != 1)
                        continue;
                    ink[At(nx, ny)] = 2;
                    stack.push_back(int(At(nx, ny)));
                }
        }
    }
};

struct Edge {
    int left = 0;
    int right = 0;
};

} // namespace

int CPageRecognizer::FindDot(const ShortRect& window, int16_t* profile, int16_t* edges, int capacity, int lo, int hi,
                             int margin, ShortRect& out, bool tallBands) const
{
    ShortRect w = window;
    bitmap.ClipShortRectToPage(w);
    if (w.top > w.bottom || lo < 1 || lo > hi || capacity <= 0)
        return 0;
    w.bottom = int16_t(std::min<int>(w.bottom, w.top + capacity));
    if (!bitmap.IsValidProfileRect(w))
        return 0;
    int mn = 0, mx = 0, mean = 0;
    bitmap.RowProfile(w, mn, mx, mean, profile);
    const int rows = w.bottom - w.top;
    const int span = w.bottom - w.top;
    const int traceTop = std::max(0, w.top - span);
    const int traceBottom = std::min<int>(bitmap.Height() - 1, w.bottom - 1 + span);
    const int maxEdges = capacity / 2;

    // One scan along a row: the first dot it meets, with its right edge, or 0.
    const auto scanAlong = [&](int scanRow) -> int {
        int previousStart = -1;
        for (int x = w.left + lo - 1; x < w.right - lo;) {
            Run run;
            if (!InkRowRun(bitmap, x, scanRow, run)) {
                x += lo;
                continue;
            }
            const int clippedStart = std::max<int>(run.start, w.left);
            const int clippedEnd = std::min<int>(run.end, w.right);
            if (clippedStart == previousStart) {
                x += lo;
                continue;
            }
            previousStart = clippedStart;
            const int c = clippedStart + (clippedEnd - clippedStart) / 2;

            // Trace up and down from the scan row.
            int left = c, right = c, tracedTop = scanRow;
            for (int y = scanRow - 1; y >= traceTop && TraceRow(bitmap, y, lo, hi, left, right); --y)
                tracedTop = y;
            left = right = c;
            int tracedBottom = scanRow;
            for (int y = scanRow + 1; y <= traceBottom && TraceRow(bitmap, y, lo, hi, left, right); ++y)
                tracedBottom = y;

            auto fail = [&] { x += lo; };
            auto blackAt = [&](int y, Run& r) { return FilledRowRun(bitmap, c, y, r); };
            // Trim at the centre column.
            int firstBlack = -1, innerTop = -1;
            for (int y = tracedTop; y <= scanRow; ++y) {
                Run r;
                if (!blackAt(y, r))
                    continue;
                if (firstBlack < 0)
                    firstBlack = y;
                if (r.Width() <= hi) {
                    innerTop = y;
                    break;
                }
            }
            int lastBlack = -1, innerBottom = -1;
            for (int y = tracedBottom; y >= scanRow; --y) {
                Run r;
                if (!blackAt(y, r))
                    continue;
                if (lastBlack < 0)
                    lastBlack = y;
                if (r.Width() <= hi) {
                    innerBottom = y;
                    break;
                }
            }
            if (innerTop < 0 || innerBottom < 0 || innerBottom < innerTop) {
                fail();
                continue;
            }
            const int outerTop = firstBlack == tracedTop ? innerTop : tracedTop;
            const int outerBottom = lastBlack == tracedBottom ? innerBottom : tracedBottom;
            const int innerHeight = innerBottom - innerTop + 1;
            if (innerHeight < lo || innerHeight + innerHeight / 4 < outerBottom - outerTop + 1) {
                fail();
                continue;
            }

            // Edge table and row convexity.
            const int mid = innerTop + (innerBottom - innerTop) / 2;
            const int stored = innerBottom - innerTop;
            if (stored < 1 || stored > maxEdges) {
                fail();
                continue;
            }
            int good = 0, penalty = 0, tooWide = 0;
            Edge previous{c, c};
            bool white = false;
            for (int y = innerTop; y < innerBottom; ++y) {
                Run r;
                if (!blackAt(y, r)) {
                    white = true;
                    break;
                }
                Edge e{r.start, r.end - 1};
                if (e.right - e.left > hi) {
                    ++tooWide;
                    e = previous;
                } else if (y <= mid) {
                    if (e.left < previous.left)
                        ++good;
                    else
                        penalty += e.left - previous.left;
                    if (e.right > previous.right)
                        ++good;
                    else
                        penalty += previous.right - e.right;
                } else {
                    if (e.left > previous.left)
                        ++good;
                    else
                        penalty += previous.left - e.left;
                    if (e.right < previous.right)
                        ++good;
                    else
                        penalty += e.right - previous.right;
                }
                edges[2 * (y - innerTop)] = int16_t(e.left);
                edges[2 * (y - innerTop) + 1] = int16_t(e.right);
                previous = e;
            }
            if (white || 2 * tooWide >= innerHeight) {
                fail();
                continue;
            }

            // Robust extent.
            auto leftAt = [&](int k) { return int(edges[2 * k]); };
            auto rightAt = [&](int k) { return int(edges[2 * k + 1]); };
            int L1 = leftAt(0), L2 = L1, R1 = rightAt(0), R2 = R1;
            for (int k = 1; k < stored; ++k) {
                const int l = leftAt(k), r = rightAt(k);
                if (l < L2) {
                    if (l < L1) {
                        L2 = L1;
                        L1 = l;
                    } else {
                        L2 = l;
                    }
                }
                if (r > R2) {
                    if (r > R1) {
                        R2 = R1;
                        R1 = r;
                    } else {
                        R2 = r;
                    }
                }
            }
            const int X = L2 + (R2 - L2) / 2;
            const int width = R2 - L2 + 1, height = innerHeight;
            if (x < R2)
                x = R2;

            // Shape tests.
            const int midLeft = leftAt(mid - innerTop), midRight = rightAt(mid - innerTop);
            const int Y = std::max(X - midLeft, midRight - X), Z = std::min(X - midLeft, midRight - X);
            if (!(2 * std::min(width, height) > std::max(width, height)) || !(2 * Z >= Y)
                || !(width < (Y + Z + 1) + (Y + Z + 1) / 2) || width < lo || width > hi || height < lo || height > hi
                || (margin > 0 && !(R2 < w.right - margin))) {
                fail();
                continue;
            }

            // Column convexity.
            const int upperRows = mid - innerTop + 1;
            int prevTop = mid, prevBottom = mid;
            auto columnStep = [&](int column, bool leftSide) {
                int top = -1, bottom = -1;
                for (int k = 0; k < upperRows && k < stored; ++k)
                    if (leftSide ? leftAt(k) <= column : rightAt(k) >= column) {
                        top = innerTop + k;
                        break;
                    }
                for (int k = stored - 1; k >= upperRows; --k)
                    if (leftSide ? leftAt(k) <= column : rightAt(k) >= column) {
                        bottom = innerTop + k;
                        break;
                    }
                if (top < 0 && bottom < 0) {
                    penalty += 2;
                    return;
                }
                if (top < 0)
                    top = bottom;
                if (bottom < 0)
                    bottom = top;
                if (leftSide) {
                    if (top < prevTop)
                        ++good;
                    else
                        penalty += top - prevTop;
                    if (bottom > prevBottom)
                        ++good;
                    else
                        penalty += prevBottom - bottom;
                } else {
                    if (top > prevTop)
                        ++good;
                    else
                        penalty += prevTop - top;
                    if (bottom < prevBottom)
                        ++good;
                    else
                        penalty += bottom - prevBottom;
                }
                prevTop = top;
                prevBottom = bottom;
            };
            for (int column = L2; column <= X; ++column)
                columnStep(column, true);
            for (int column = X + 1; column <= R2; ++column)
                columnStep(column, false);

            // Acceptance.
            const double P = 2.0 * ((R2 - L2) + (innerBottom - innerTop)) + 4;
            const double N = penalty, M = good;
            if (penalty == 0 || (N / P <= 0.3 && M / P >= 0.16 && (M - N) / P >= 0.05)) {
                SetShortRect(out, L2, innerTop, R2, innerBottom + 1);
                return R1;
            }
            fail();
        }
        return 0;
    };

    for (int i = 0; i < rows;) {
        if (profile[i] < lo) {
            ++i;
            continue;
        }
        const int first = i;
        while (i < rows && profile[i] >= lo)
            ++i;
        const int bandHeight = i - first;
        if (bandHeight < lo)
            continue;
        // A band is scanned at its middle row; with tallBands a band taller
        // than a dot also every lo rows, as a stem in the window may join
        // the dot's rows into one band whose middle misses the dot.
        const int middle = w.top + first + bandHeight / 2;
        if (const int found = scanAlong(middle))
            return found;
        if (!tallBands || bandHeight <= hi)
            continue;
        for (int k = 0; k < bandHeight / lo; ++k) {
            const int row = w.top + first + lo / 2 + k * lo;
            if (row == middle || row >= w.top + i)
                continue;
            if (const int found = scanAlong(row))
                return found;
        }
    }
    return 0;
}

bool CPageRecognizer::IsDot(const XYWHRect& rect, int a) const
{
    if (a <= 0 || !engine)
        return false;
    const XYWHRect patch{(2 * rect.x + rect.width - 1) / 2 - a / 2, (2 * rect.y + rect.height - 1) / 2 - a / 2, a, a};
    if (patch.x < 0 || patch.y < 0 || patch.x + patch.width > bitmap.Width()
        || patch.y + patch.height > bitmap.Height())
        return false;
    return engine->ClassifyDot(patch).classCode == 15;
}

namespace {

// A dot of a close pair is at least two fifths of the largest dot (hi) each
// way: specks of a worn stave line are not.
bool NoSpeck(int width, int height, int hi)
{
    return 5 * std::min(width, height) >= 2 * hi;
}

// Two dots (FindDot's rectangles, right column inclusive) of one size in
// one band of rows, b right of a by less than a dot's width.
bool DotTwins(const ShortRect& a, const ShortRect& b, int hi)
{
    const int aw = a.right - a.left + 1, ah = a.bottom - a.top, bw = b.right - b.left + 1, bh = b.bottom - b.top;
    const int slack = std::max(2, std::max(aw, ah) / 4);
    const int gap = b.left - a.right - 1;
    return NoSpeck(aw, ah, hi) && NoSpeck(bw, bh, hi) && gap >= 0 && gap < std::min(aw, bw)
           && std::abs(aw - bw) <= slack && std::abs(ah - bh) <= slack && std::abs(a.top - b.top) <= slack
           && std::abs(a.bottom - b.bottom) <= slack;
}

} // namespace

bool CPageRecognizer::IsDotOfPair(const ShortRect& dot, const ShortRect* before, int16_t* profile, int16_t* edges,
                                  int capacity, int lo, int hi) const
{
    if (before)
        return DotTwins(*before, dot, hi);
    const int width = dot.right - dot.left + 1, height = dot.bottom - dot.top;
    ShortRect window{};
    SetShortRect(window, dot.right + 1, dot.top - height / 2, dot.right + 2 * width + 1, dot.bottom + height / 2);
    ShortRect twin{};
    return FindDot(window, profile, edges, capacity, lo, hi, 0, twin) != 0 && DotTwins(dot, twin, hi);
}

bool CPageRecognizer::IsDotOrOfPair(const ShortRect& dot, int a, const ShortRect* before, int16_t* profile,
                                    int16_t* edges, int capacity, int lo, int hi) const
{
    return IsDot(XYWHRect{dot.left, dot.top, dot.right - dot.left, dot.bottom - dot.top}, a)
        || IsDotOfPair(dot, before, profile, edges, capacity, lo, hi);
}

bool CPageRecognizer::FindWornTwin(const ShortRect& first, int hi, ShortRect& second) const
{
    const int aw = first.right - first.left + 1, ah = first.bottom - first.top;
    if (aw < 2 || ah < 2 || !NoSpeck(aw, ah, hi))
        return false;
    const int slack = std::max(2, std::max(aw, ah) / 4);
    // A grid a pixel wider each way than where the twin may stand.
    const int x0 = first.right + 1, x1 = std::min(bitmap.Width(), first.right + 2 + 3 * aw + slack);
    const int y0 = std::max(0, first.top - slack - 1), y1 = std::min(bitmap.Height(), first.bottom + slack + 1);
    if (x0 < 0 || x1 - x0 <= 2 || y1 - y0 <= 2)
        return false;
    DotGrid grid(x0, y0, x1, y1);
    grid.Load(bitmap, bitmap.Width());
    std::vector<std::pair<int, int>> pixels;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            if (grid.ink[grid.At(x, y)] != 1)
                continue;
            int left = 0, right = 0, top = 0, bottom = 0;
            grid.Take(x, y, left, top, right, bottom, pixels);
            const int n = int(pixels.size());
            // Specks before the twin and the first dot's own edge are passed
            // over; any other ink ends the search.
            if (n <= 2 || left == x0)
                continue;
            const int bw = right - left + 1, bh = bottom - top + 1;
            if (top == y0 || bottom == y1 - 1 || right == x1 - 1 || 2 * n < bw * bh)
                return false;
            if (!NoSpeck(bw, bh, hi) || std::abs(aw - bw) > slack || std::abs(ah - bh) > slack
                || left - first.right - 1 >= 2 * std::min(aw, bw))
                return false;
            SetShortRect(second, left, top, right, bottom + 1);
            return true;
        }
    return false;
}

bool CPageRecognizer::FindJoinedDots(const ShortRect& window, int lo, int hi, ShortRect& first, ShortRect& second) const
{
    if (lo < 2 || hi < lo || window.right <= window.left || window.bottom <= window.top)
        return false;
    // A grid a pixel wider than the window each way and two dots wider right,
    // holding the ink whose row run is no longer than two dots: a stave line
    // or beam crossing the window is left out.
    const int x0 = std::max(0, window.left - 1), y0 = std::max(0, window.top - 1);
    const int x1 = std::min(bitmap.Width(), window.right + 2 * hi + 2);
    const int y1 = std::min(bitmap.Height(), window.bottom + 1);
    const int gw = x1 - x0, gh = y1 - y0;
    if (gw <= 2 || gh <= 2 || int64_t(gw) * gh > 1 << 20)
        return false;
    DotGrid grid(x0, y0, x1, y1);
    grid.Load(bitmap, 2 * hi + 2);
    std::vector<int> rows(size_t(gh), 0), columns(size_t(gw), 0), tops(size_t(gw), 0), bottoms(size_t(gw), 0);
    std::vector<std::pair<int, int>> pixels;
    for (int y = y0; y < y1; ++y)
        for (int x = window.left; x < std::min<int>(window.right, x1); ++x) {
            if (grid.ink[grid.At(x, y)] != 1)
                continue;
            int left = 0, right = 0, top = 0, bottom = 0;
            grid.Take(x, y, left, top, right, bottom, pixels);
            if (left <= x0 || top <= y0 || right >= x1 - 1 || bottom >= y1 - 1)
                continue;
            if (bottom - top + 1 > hi)
                TrimSpecks(pixels, rows, left, top, right, bottom);
            const int w = right - left + 1, h = bottom - top + 1;
            if (h < lo || h > hi || 5 * w < 8 * h || 5 * w > 13 * h)
                continue;
            // The waist: the column of least ink in the middle third, at most
            // two thirds of the fullest column on either side of it and two
            // pixels short (a blurred pair meets over half its height), or
            // notched from above or below (slanted dots of a pen-drawn font
            // meet along their whole height but for a notch).
            std::fill(columns.begin(), columns.begin() + w, 0);
            std::fill(tops.begin(), tops.begin() + w, bottom);
            std::fill(bottoms.begin(), bottoms.begin() + w, top);
            for (const auto& [px, py] : pixels) {
                ++columns[size_t(px - left)];
                tops[size_t(px - left)] = std::min(tops[size_t(px - left)], py);
                bottoms[size_t(px - left)] = std::max(bottoms[size_t(px - left)], py);
            }
            int waist = w / 3;
            for (int c = w / 3; c < w - w / 3; ++c)
                if (columns[size_t(c)] < columns[size_t(waist)])
                    waist = c;
            const int leftPeak = *std::max_element(columns.begin(), columns.begin() + waist);
            const int rightPeak = *std::max_element(columns.begin() + waist + 1, columns.begin() + w);
            const int peak = std::min(leftPeak, rightPeak);
            const auto highest = [&](int from, int to) {
                return *std::min_element(tops.begin() + from, tops.begin() + to);
            };
            const auto lowest = [&](int from, int to) {
                return *std::max_element(bottoms.begin() + from, bottoms.begin() + to);
            };
            const int notch = tops[size_t(waist)] - std::max(highest(0, waist), highest(waist + 1, w))
                              + std::min(lowest(0, waist), lowest(waist + 1, w)) - bottoms[size_t(waist)];
            // A notch of one pixel will do for a blob two dots long that
            // stands free in a space: a head cut by a stave line touches it.
            const bool pairLong = 5 * w >= 9 * h && notch >= 1 && InkInRect(bitmap, {left - 1, top - 1, right + 2, top}) == 0
                                  && InkInRect(bitmap, {left - 1, bottom + 1, right + 2, bottom + 2}) == 0;
            if ((3 * columns[size_t(waist)] > 2 * peak || columns[size_t(waist)] + 2 > peak)
                && notch < std::max(2, h / 5) && !pairLong)
                continue;
            // Each half a round dot: about as wide as high, no speck, mostly
            // ink, and the two of one height.
            const auto half = [&](int from, int to, ShortRect& out) {
                int t = bottom, b = top, n = 0;
                for (const auto& [px, py] : pixels)
                    if (px - left >= from && px - left < to)
                        t = std::min(t, py), b = std::max(b, py), ++n;
                const int hw = to - from, hh = b - t + 1;
                if (hh < lo || !NoSpeck(hw, hh, hi) || hh > hi || hw < lo || 2 * hw < hh || hw > 2 * hh
                    || 10 * n < 6 * hw * hh)
                    return false;
                SetShortRect(out, left + from, t, left + to - 1, b + 1);
                return true;
            };
            ShortRect a{}, b{};
            if (!half(0, waist, a) || !half(waist + 1, w, b))
                continue;
            if (std::abs((a.bottom - a.top) - (b.bottom - b.top)) > std::max(2, h / 4))
                continue;
            first = a;
            second = b;
            return true;
        }
    return false;
}

namespace {

struct Growth {
    XYWHRect rect;
    bool closed = false;
    bool empty = true;
};

bool Leaves(const XYWHRect& r, const XYWHRect& window)
{
    return r.x < window.x || r.y < window.y || r.x + r.width > window.x + window.width
           || r.y + r.height > window.y + window.height;
}

// Grows a row run into a blob in one direction (dy -1 up, +1 down).
Growth GrowBlobRows(const CPageBitmap& bitmap, int x0, int x1, int y, int dy, const XYWHRect& window, int extent)
{
    Growth g;
    if (x1 - x0 + 1 > extent)
        return g;
    XYWHRect current{x0, y, x1 - x0 + 1, 1};
    std::vector<int32_t> runs{x0, x1};
    std::vector<int32_t> found(100);
    for (;;) {
        if (Leaves(current, window))
            break;
        g.rect = current;
        g.empty = false;
        const int row = dy < 0 ? current.y - 1 : current.y + current.height;
        if (row < 0 || row >= bitmap.Height())
            break;
        int capacity = 50;
        if (!bitmap.ListRowRuns(runs.data(), int(runs.size() / 2), row, found.data(), capacity, 0))
            break;
        if (capacity == 0) {
            g.closed = true;
            break;
        }
        runs.assign(found.begin(), found.begin() + 2 * capacity);
        int left = current.x, right = current.x + current.width - 1;
        for (int k = 0; k < capacity; ++k) {
            left = std::min(left, runs[size_t(2 * k)]);
            right = std::max(right, runs[size_t(2 * k + 1)]);
        }
        XYWHRect next{left, dy < 0 ? row : current.y, right - left + 1, current.height + 1};
        if (next.width > extent || next.height > extent)
            break;
        current = next;
    }
    return g;
}

} // namespace

void CPageRecognizer::FindDotNear(XYWHRect& out, const XYWHRect& window, const XYWHRect* avoid, int count,
                                  const DotStave& stave) const
{
    out = {};
    XYWHRect w = window;
    const int right = std::min<int64_t>(int64_t(w.x) + w.width, bitmap.Width());
    const int bottom = std::min<int64_t>(int64_t(w.y) + w.height, bitmap.Height());
    w.x = std::max(w.x, 0);
    w.y = std::max(w.y, 0);
    w.width = right - w.x;
    w.height = bottom - w.y;
    if (w.width <= 0 || w.height <= 0 || stave.lineCount <= 0)
        return;
    const int s = std::max(4, (3 * stave.thickness / stave.lineCount + 1) / 2);
    const int extent = (4 * stave.spacing + 3) / 6;
    const int middle = (2 * w.y + w.height - 1) / 2;
    std::vector<int16_t> scratch;

    auto candidate = [&](int x0, int x1, int y) {
        const Growth up = GrowBlobRows(bitmap, x0, x1, y, -1, w, extent);
        const Growth down = GrowBlobRows(bitmap, x0, x1, y, +1, w, extent);
        XYWHRect blob;
        if (up.empty && down.empty)
            return false;
        if (up.empty)
            blob = down.rect;
        else if (down.empty)
            blob = up.rect;
        else
            blob = UnionXYWH(up.rect, down.rect);
        if (blob.width <= 0 || blob.height <= 0)
            return false;
        for (int k = 0; k < count; ++k)
            if (IntersectsXYWH(blob, avoid[k]))
                return false;
        const int lo = std::min(blob.width, blob.height), hi = std::max(blob.width, blob.height);
        if (lo * 1000 / hi < 600 || lo < s || hi > extent)
            return false;
        if (!up.closed && !down.closed)
            return false;
        if (up.closed && down.closed) {
            const SizeRect area{blob.x, blob.y, blob.width, blob.height};
            if (int64_t(bitmap.CountBlack(area, scratch)) * 1000 / (int64_t(blob.width) * blob.height) > 749) {
                out = blob;
                return true;
            }
        }
        if (IsDot(blob, stave.height)) {
            out = blob;
            return true;
        }
        return false;
    };

    for (int k = 0;; ++k) {
        const int offset = (k + 1) / 2 * s;
        const int y = k % 2 == 1 ? middle + offset : middle - offset;
        if (y < w.y || y >= w.y + w.height)
            return;
        for (int x = w.x; x < w.x + w.width;) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            if (end <= x)
                break;
            if (colour == 0) {
                const int x0 = std::max(start, w.x), x1 = std::min(end, w.x + w.width) - 1;
                if (candidate(x0, x1, y))
                    return;
            }
            x = end;
        }
    }
}

void CPageRecognizer::FindDotOnStroke(XYWHRect& out, const XYWHRect& window, const DotStave& stave, int headWidth) const
{
    out = {};
    if (stave.spacing <= 0 || stave.lineCount <= 0 || window.width <= 0 || window.height <= 0 || headWidth <= 0)
        return;
    const int s = std::max(4, (3 * stave.thickness / stave.lineCount + 1) / 2);
    const int extent = (4 * stave.spacing + 3) / 6;
    // Ink as thick as this both ways is no tie, slur or stave line.
    const int thick = std::max(s + 1, (3 * stave.spacing + 5) / 10);
    if (window.width > 8 * stave.spacing || window.height > 8 * stave.spacing)
        return;
    // The grid reaches past the window far enough to tell a thick run.
    const int x0 = std::max(0, window.x - thick), y0 = std::max(0, window.y - thick);
    const int x1 = std::min<int64_t>(bitmap.Width(), int64_t(window.x) + window.width + thick);
    const int y1 = std::min<int64_t>(bitmap.Height(), int64_t(window.y) + window.height + thick);
    const int gw = x1 - x0, gh = y1 - y0;
    if (gw <= 0 || gh <= 0)
        return;
    std::vector<uint8_t> ink(size_t(gw) * size_t(gh), 0);
    const auto at = [&](int x, int y) -> size_t { return size_t(y - y0) * size_t(gw) + size_t(x - x0); };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1;) {
            int start = x, end = 0;
            const int colour = bitmap.FindRowRun(start, end, y);
            if (end <= x)
                break;
            if (colour == 0)
                for (int k = std::max(start, x0); k < std::min(end, x1); ++k)
                    ink[at(k, y)] = 1;
            x = end;
        }
    // Pixels inside the window whose row run and column run are both thick.
    std::vector<uint8_t> core(ink.size(), 0);
    std::vector<int> rowRun(ink.size(), 0), columnRun(ink.size(), 0);
    // The length of the ink run through each pixel, along rows or columns.
    const auto measure = [&](bool rows, std::vector<int>& length) {
        const int outerEnd = rows ? y1 : x1, innerEnd = rows ? x1 : y1;
        for (int o = rows ? y0 : x0; o < outerEnd; ++o) {
            const auto cell = [&](int k) { return rows ? at(k, o) : at(o, k); };
            for (int i = rows ? x0 : y0; i < innerEnd;) {
                int e = i;
                while (e < innerEnd && ink[cell(e)])
                    ++e;
                for (int k = i; k < e; ++k)
                    length[cell(k)] = e - i;
                i = std::max(e, i + 1);
            }
        }
    };
    measure(true, rowRun);
    measure(false, columnRun);
    const int wx1 = window.x + window.width, wy1 = window.y + window.height;
    for (int y = std::max(y0, window.y); y < std::min(y1, wy1); ++y)
        for (int x = std::max(x0, window.x); x < std::min(x1, wx1); ++x)
            core[at(x, y)] = ink[at(x, y)] && rowRun[at(x, y)] >= thick && columnRun[at(x, y)] >= thick;
    // The 4-connected piece grown from (x, y) over the pixels `take`
    // accepts (and marks), `visit` called on each until it returns true.
    std::vector<int> stack;
    const auto grow = [&](int x, int y, auto take, auto visit) {
        stack.assign(1, int(at(x, y)));
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int px = x0 + i % gw, py = y0 + i / gw;
            if (visit(i, px, py))
                return true;
            const int next[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
            for (const auto& n : next)
                if (n[0] >= x0 && n[0] < x1 && n[1] >= y0 && n[1] < y1 && take(at(n[0], n[1])))
                    stack.push_back(int(at(n[0], n[1])));
        }
        return false;
    };
    // Each piece of the core, grown from its top left pixel.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (core[at(x, y)] != 1)
                continue;
            int left = x, right = x, top = y, bottom = y, count = 0;
            core[at(x, y)] = 2;
            grow(
                x, y,
                [&](size_t k) {
                    if (core[k] != 1)
                        return false;
                    core[k] = 2;
                    return true;
                },
                [&](int, int px, int py) {
                    ++count;
                    left = std::min(left, px), right = std::max(right, px);
                    top = std::min(top, py), bottom = std::max(bottom, py);
                    return false;
                });
            const int w = right - left + 1, h = bottom - top + 1;
            const int lo = std::min(w, h), hi = std::max(w, h);
            if (left <= window.x || top <= window.y || right >= wx1 - 1 || bottom >= wy1 - 1)
                continue;
            // A tie below or above the dot may lengthen its core's columns.
            if (lo < s || hi > extent || w * 1000 / h < 600 || h * 1000 / w < 700 || count * 1000 / (w * h) < 700)
                continue;
            // A dot is about two fifths of a head wide, its core a third.
            if (100 * w < 28 * headWidth || 100 * w > 40 * headWidth || 100 * h > 50 * headWidth)
                continue;
            // Some rows of a dot stand alone: a tie crossing a stave line
            // is thick both ways where they meet, but every row runs on.
            int alone = 0;
            const int cx = (left + right) / 2;
            for (int yy = top; yy <= bottom; ++yy) {
                if (!ink[at(cx, yy)])
                    continue;
                int a = cx, b = cx;
                while (a > x0 && ink[at(a - 1, yy)])
                    --a;
                while (b + 1 < x1 && ink[at(b + 1, yy)])
                    ++b;
                if (a >= left - 2 && b <= right + 2)
                    ++alone;
            }
            if (2 * alone < thick)
                continue;
            // A dot of a head stands in a space, clear of the stave lines
            // (ink across the whole grid).
            bool onLine = false;
            for (int yy = std::max(y0, top - 1); yy <= std::min(y1 - 1, bottom + 1) && !onLine; ++yy) {
                int xx = x0;
                while (xx < x1 && ink[at(xx, yy)])
                    ++xx;
                onLine = xx == x1;
            }
            if (onLine)
                continue;
            // The dot is the ink around its core, one pixel out; a thin
            // stroke meets that ring two pixels out.
            const XYWHRect dot{left - 1, top - 1, w + 2, h + 2};
            bool met = false;
            for (int yy = dot.y - 2; yy <= dot.y + dot.height + 1 && !met; ++yy)
                for (int xx = dot.x - 2; xx <= dot.x + dot.width + 1 && !met; ++xx) {
                    const bool ring = yy < dot.y || yy >= dot.y + dot.height || xx < dot.x || xx >= dot.x + dot.width;
                    if (ring && xx >= x0 && xx < x1 && yy >= y0 && yy < y1 && ink[at(xx, yy)])
                        met = true;
                }
            if (!met)
                continue;
            // A flag's end is joined to its stem: the ink joined to the dot,
            // long rows (stave lines, beams) left out, reaches no stem.
            const int stem = std::min(3 * stave.spacing / 2, gh), line = 2 * stave.spacing;
            std::vector<uint8_t> seen(ink.size(), 0);
            seen[at(left, top)] = 1;
            const bool stemmed = grow(
                left, top,
                [&](size_t k) {
                    if (seen[k] || !ink[k] || rowRun[k] >= line)
                        return false;
                    seen[k] = 1;
                    return true;
                },
                [&](int i, int, int) { return columnRun[size_t(i)] >= stem; });
            if (stemmed)
                continue;
            out = dot;
            return;
        }
}
