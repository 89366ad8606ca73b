// Accidentals in front of the note heads of one stem: double sharps, sharps,
// naturals, flats and double flats, with the conflicts of chord heads.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/SignProfiles.h"

namespace {

constexpr int kMaxAccidentalHeads = 16;
constexpr int kMaxPasses = 4 * kMaxAccidentalHeads;

struct Candidate {
    ShortRect rect;
    int code = 0;
    int score = 0;
};

struct AccidentalWork {
    Candidate main;
    Candidate flat;
    Candidate doubleSharp;
    Candidate second;
};

struct HeadDescription {
    int left = 0; // the search edge
    int top = 0;
    int bottom = 0;
    int step = 0;
};

struct HeadProfile {
    int min = 0, max = 0, mean = 0, count = 0;
    const int16_t* values = nullptr;
    int operator[](int i) const { return i >= 0 && i < count ? values[i] : 0; }
};

// The least, greatest and mean of a profile's values.
void MeasureProfile(HeadProfile& p)
{
    const int n = p.count;
    int64_t total = 0;
    p.min = p.values[0];
    for (int i = 0; i < n; ++i) {
        p.min = std::min<int>(p.min, p.values[i]);
        p.max = std::max<int>(p.max, p.values[i]);
        total += p.values[i];
    }
    p.mean = int((total + n / 2) / n);
}

// Column or row profile of [left, right) x [top, bottom) into the buffer;
// outside the page reads as empty, and the profile stops at capacity.
HeadProfile TakeProfile(const CPageBitmap& bitmap, int16_t* buffer, int capacity, int left, int top, int right,
                        int bottom, bool columns)
{
    HeadProfile p;
    p.values = buffer;
    const int n = std::clamp(columns ? right - left : bottom - top, 0, capacity);
    p.count = n;
    if (n == 0)
        return p;
    std::fill(buffer, buffer + n, int16_t(0));
    ShortRect r;
    r.left = int16_t(std::clamp(left, 0, bitmap.Width()));
    r.right = int16_t(std::clamp(columns ? std::min(right, left + n) : right, 0, bitmap.Width()));
    r.top = int16_t(std::clamp(top, 0, bitmap.Height()));
    r.bottom = int16_t(std::clamp(columns ? bottom : std::min(bottom, top + n), 0, bitmap.Height()));
    if (bitmap.IsValidProfileRect(r)) {
        int mn = 0, mx = 0, mean = 0;
        int16_t* at = buffer + (columns ? r.left - left : r.top - top);
        if (columns)
            bitmap.ColumnProfile(r, mn, mx, mean, at);
        else
            bitmap.RowProfile(r, mn, mx, mean, at);
    }
    MeasureProfile(p);
    return p;
}

bool IsWhiteRunThrough(const CPageBitmap& bitmap, int x, int y, bool row, int& length)
{
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height())
        return false;
    int start = row ? x : y, end = 0;
    const int colour = row ? bitmap.FindRowRun(start, end, y) : bitmap.FindColumnRun(x, start, end);
    length = end - start;
    return colour == 1;
}

struct AccidentalTests {
    const CPageRecognizer& page;
    int16_t* buffer;
    int capacity;
    int H;
    int topLineY;
    int bottomLineY;

    HeadProfile Columns(int left, int top, int right, int bottom) const
    {
        return TakeProfile(page.bitmap, buffer, capacity, left, top, right, bottom, true);
    }
    HeadProfile Rows(int left, int top, int right, int bottom) const
    {
        return TakeProfile(page.bitmap, buffer, capacity, left, top, right, bottom, false);
    }
    // Columns(left, topLineY, right, bottomLineY) for columns within
    // [edge - H / 2 - H / 4, edge - 2) of the head's search edge: the sharp and
    // the flat test read them, counted once an edge.
    HeadProfile StaveColumns(const HeadDescription& head, int left, int right) const;
    // Whether the stroke through the whole stave in column x (a barline)
    // reaches rows [top, bottom): inside the stave it does, beyond it only
    // where its ink runs on from the outer line.
    bool StrokeReaches(int x, int top, int bottom) const;
    mutable std::vector<int16_t> staveInk{};
    mutable int staveInkEdge = INT_MIN; // the search edge staveInk holds the columns of

    int TestDoubleSharp(const HeadDescription& head, int y, ShortRect& out) const;
    int TestFlat(const HeadDescription& head, int y, ShortRect& out) const;
    int TestSharpOrNatural(const HeadDescription& head, int y, ShortRect& out, int& code) const;
    bool Resolve(AccidentalWork& work) const;
    int InkMiddle(const ShortRect& a, const ShortRect& b, int from) const;
    // A closing parenthesis just left of the head (a cautionary accidental
    // stands inside it): its left edge, or -1.
    int ClosingParenthesis(const HeadDescription& head, int y) const;
    // A filled head against the left of the upright's foot: a grace note's
    // stem and flag, not a flat.
    bool HeadAtFoot(const ShortRect& flat) const;
    // Ink in the right half of a flat's box running on down from the head's
    // middle to more than a space below it: a natural's right stroke (its
    // counter blurred shut), not a flat's bowl, which ends half a space down.
    bool StrokeBelowBowl(const ShortRect& flat, int y) const;
};

bool AccidentalTests::StrokeBelowBowl(const ShortRect& flat, int y) const
{
    const CPageBitmap& bm = page.bitmap;
    const int sp = H / 4, from = std::max(0, flat.right - (flat.right - flat.left) / 2), to = flat.right;
    if (sp < 4 || to <= from || to > bm.Width())
        return false;
    int misses = 0, last = y;
    for (int row = y; row < std::min(bm.Height(), y + 2 * sp) && misses < 2; ++row) {
        bool ink = false, line = false;
        for (int x = from; x < to && !ink && !line; ++x) {
            int start = x, end = 0;
            if (bm.FindRowRun(start, end, row) != 0) {
                x = std::max(x, end - 1); // past the blank run
                continue;
            }
            // A stave line crossing neither ends nor carries the stroke.
            if (end - start > sp)
                line = true;
            else
                ink = true;
        }
        if (line)
            continue;
        misses = ink ? 0 : misses + 1;
        if (ink)
            last = row;
    }
    return last >= y + sp + sp / 4;
}

bool AccidentalTests::HeadAtFoot(const ShortRect& flat) const
{
    const CPageBitmap& bm = page.bitmap;
    const int x = flat.left - 1;
    if (x < 0 || x >= bm.Width())
        return false;
    int rows = 0;
    for (int row = std::max(0, flat.bottom - H / 8); row <= std::min(bm.Height() - 1, flat.bottom + H / 8); ++row) {
        int start = x, end = 0;
        // Runs longer than half the stave's height are lines crossing.
        if (bm.FindRowRun(start, end, row) != 1 && x - start >= H / 8 && end - start <= H / 2)
            ++rows;
    }
    return rows >= H / 16;
}

int AccidentalTests::ClosingParenthesis(const HeadDescription& head, int y) const
{
    const int sp = H / 4, tu = std::max(1, int(page.thicknessUnit));
    const CPageBitmap& bm = page.bitmap;
    const int reach = head.left - sp, half = (3 * sp) / 4;
    if (sp < 6 || head.left < sp || y - half < 0 || y + half >= bm.Height())
        return -1;
    int rows = 0, merged = 0, left = INT_MAX, middle = INT_MIN, previous = INT_MIN;
    std::vector<std::pair<int, int>> stroke; // row, right end
    for (int row = y - half; row <= y + half; ++row) {
        // The nearest ink left of the head in this row; stave lines are passed over.
        int start = head.left - 1, end = 0;
        int colour = bm.FindRowRun(start, end, row);
        if (colour != 1) {
            if (start < reach)
                continue;
            start -= 1; // the head's own edge
            colour = bm.FindRowRun(start, end, row);
        }
        ++rows;
        if (colour == 1) {
            if (start - 1 < reach)
                continue;
            end = start;
            start -= 1;
            colour = bm.FindRowRun(start, end, row);
        }
        const int right = end - 1;
        // A thin stroke whose rows follow each other closely: a drawn curve.
        // Blurred, it may meet the sign it holds in a row or two; its right
        // edge still runs on.
        if (previous != INT_MIN && std::abs(right - previous) > tu)
            return -1;
        const bool thin = end - start <= sp / 4 + tu;
        if (!thin && ++merged > std::max(1, sp / 6))
            return -1;
        previous = right;
        stroke.emplace_back(row, right);
        if (thin)
            left = std::min(left, start);
        if (std::abs(row - y) <= sp / 4)
            middle = std::max(middle, right);
    }
    if (stroke.size() < size_t(sp) || 4 * int(stroke.size()) < 3 * rows || middle == INT_MIN)
        return -1;
    // Bowed to the right: both ends lie left of the middle.
    const int top = stroke.front().second, bottom = stroke.back().second;
    if (middle <= top || middle <= bottom || 2 * middle - top - bottom < 3)
        return -1;
    // A parenthesis is shallow; a flat's bowl, traced on to where it meets
    // its upright, reaches nearly a space to the left of its middle.
    if (middle - left > sp / 2 + tu / 2)
        return -1;
    return left;
}

bool AccidentalTests::StrokeReaches(int x, int top, int bottom) const
{
    const bool above = bottom <= topLineY;
    if (!above && top < bottomLineY)
        return true;
    // The rows between the sign's and the stave's outer line, in the columns
    // next to x: a barline running on (through a system's gap) inks most of them.
    const int from = above ? bottom : bottomLineY, to = above ? topLineY : top;
    const CPageBitmap& bm = page.bitmap;
    ShortRect r;
    r.left = int16_t(std::clamp(x - 2, 0, bm.Width()));
    r.right = int16_t(std::clamp(x + 3, 0, bm.Width()));
    r.top = int16_t(std::clamp(from, 0, bm.Height()));
    r.bottom = int16_t(std::clamp(to, 0, bm.Height()));
    std::array<int16_t, 5> ink{};
    if (r.right - r.left > int(ink.size()) || !bm.IsValidProfileRect(r))
        return true;
    int mn = 0, mx = 0, mean = 0;
    bm.ColumnProfile(r, mn, mx, mean, ink.data());
    return 4 * mx >= 3 * (r.bottom - r.top);
}

HeadProfile AccidentalTests::StaveColumns(const HeadDescription& head, int left, int right) const
{
    const CPageBitmap& bitmap = page.bitmap;
    const int from = head.left - H / 2 - H / 4, to = head.left - 2;
    if (staveInkEdge != head.left) {
        staveInkEdge = head.left;
        staveInk.assign(size_t(std::max(0, to - from)), 0);
        ShortRect r;
        r.left = int16_t(std::clamp(from, 0, bitmap.Width()));
        r.right = int16_t(std::clamp(to, 0, bitmap.Width()));
        r.top = int16_t(std::clamp(topLineY, 0, bitmap.Height()));
        r.bottom = int16_t(std::clamp(bottomLineY, 0, bitmap.Height()));
        int mn = 0, mx = 0, mean = 0;
        if (to > from && bitmap.IsValidProfileRect(r))
            bitmap.ColumnProfile(r, mn, mx, mean, &staveInk[size_t(r.left - from)]);
    }
    HeadProfile p;
    p.values = buffer;
    p.count = std::clamp(right - left, 0, capacity);
    if (p.count == 0)
        return p;
    std::copy_n(&staveInk[size_t(left - from)], p.count, buffer);
    MeasureProfile(p);
    return p;
}

// The middle row of one sign read in two rectangles: the rows with ink in the
// columns both share, from row `from` up and down to the first blank row; -1
// when `from` is blank or the ink runs on past the rows looked at.
int AccidentalTests::InkMiddle(const ShortRect& a, const ShortRect& b, int from) const
{
    const int left = std::max(a.left, b.left), right = std::min(a.right, b.right);
    const int top = std::min(a.top, b.top) - H / 4, bottom = std::max(a.bottom, b.bottom) + H / 4;
    if (right <= left || from < top || from >= bottom)
        return -1;
    const HeadProfile p = Rows(left, top, right, bottom);
    int up = from - top, down = up;
    if (p[up] == 0)
        return -1;
    while (up > 0 && p[up - 1] > 0)
        --up;
    while (down + 1 < p.count && p[down + 1] > 0)
        ++down;
    if (up == 0 || down + 1 >= p.count)
        return -1;
    return top + (up + down) / 2;
}

int AccidentalTests::TestDoubleSharp(const HeadDescription& head, int y, ShortRect& out) const
{
    const int top = y - H / 8, bottom = y + H / 8;
    int left = head.left - H / 2 - 1, right = head.left;
    {
        const HeadProfile p = Columns(left, top, right, bottom);
        const int start = head.left - H / 4 - left;
        if (start < 0 || start >= p.count || p[start] <= H / 16)
            return 0;
        int a = start, b = start;
        while (a > 0 && p[a - 1] > H / 16)
            --a;
        while (b + 1 < p.count && p[b + 1] > H / 16)
            ++b;
        right = left + b + 1;
        left = left + a;
    }
    const int w = right - left, h = bottom - top;
    if (w < H / 8 || w > 3 * H / 8 || h <= 0)
        return 0;
    {
        const HeadProfile centre = Columns(left + w / 4, top + h / 3, right - w / 4, bottom - h / 3);
        if (centre.count <= 0 || 2 * centre.mean < (bottom - h / 3) - (top + h / 3))
            return 0;
    }
    int points = 0;
    std::array<int16_t, 512> upper{}, lower{}, columns{};
    if (w > int(columns.size()) || h > int(columns.size()))
        return 0;
    {
        const HeadProfile p = Columns(left, top, right, bottom);
        if (p.mean == p.min || p.mean == p.max)
            return 0;
        std::copy(p.values, p.values + p.count, columns.begin());
        int close = 0, pairs = w / 2;
        for (int i = 0; i < pairs; ++i)
            close += std::abs(p[i] - p[w - 1 - i]) <= 1;
        if (pairs > 0 && 3 * close >= pairs)
            points += 2;
    }
    {
        const HeadProfile p = Rows(left, top, right, bottom);
        int close = 0, pairs = h / 2;
        for (int i = 0; i < pairs; ++i)
            close += std::abs(p[i] - p[h - 1 - i]) <= 1;
        if (pairs > 0 && 3 * close >= pairs)
            points += 2;
    }
    {
        int large1 = 0, small1 = 0, large2 = 0, small2 = 0;
        const ShortPoint a{int16_t(left), int16_t(top)}, b{int16_t(right), int16_t(bottom)};
        page.DiagonalRunProfile(a, b, upper.data(), large1, small1, 1);
        page.DiagonalRunProfile(a, b, lower.data(), large2, small2, -1);
        if (large1 > 3 * H / 8 || large2 > 3 * H / 8)
            return 0;
        int close = 0;
        for (int i = 0; i < w; ++i)
            close += std::abs(upper[size_t(i)] - lower[size_t(i)]) <= 5;
        if (close >= w - w / 8 - 1)
            points += 2;
    }
    {
        const HeadProfile up = Columns(left, top, right, y);
        std::copy(up.values, up.values + up.count, upper.begin());
        const HeadProfile down = Columns(left, y, right, bottom);
        int close = 0;
        for (int i = 0; i < w; ++i)
            close += std::abs(upper[size_t(i)] - down[i]) <= 3;
        if (close >= w - w / 8 - 1)
            points += 2;
    }
    const int middleColumn = left + w / 2;
    {
        const HeadProfile l = Rows(left, top, middleColumn, bottom);
        std::copy(l.values, l.values + l.count, upper.begin());
        const HeadProfile r = Rows(middleColumn, top, right, bottom);
        int close = 0;
        for (int i = 0; i < h; ++i)
            close += std::abs(upper[size_t(i)] - r[i]) <= 3;
        if (close >= h - h / 8 - 1)
            points += 2;
    }
    auto rowGap = [&](int from, int to, int step) {
        for (int yy = from; yy != to; yy += step) {
            int length = 0;
            if (IsWhiteRunThrough(page.bitmap, middleColumn, yy, true, length) && length < w - w / 4)
                return true;
        }
        return false;
    };
    if (rowGap(top, top + h / 3, 1))
        points += 3;
    if (rowGap(bottom - 1, bottom - 1 - h / 3, -1))
        points += 3;
    const int middleRow = (top + bottom) / 2;
    auto columnGap = [&](int from, int to, int step) {
        for (int xx = from; xx != to; xx += step)
            for (int k = -3; k <= 3; ++k) {
                int length = 0;
                if (IsWhiteRunThrough(page.bitmap, xx, middleRow + k, false, length) && length < h - h / 4)
                    return true;
            }
        return false;
    };
    if (columnGap(left, left + w / 3, 1))
        points += 3;
    if (columnGap(right - 1, right - 1 - w / 3, -1))
        points += 3;
    if (points < 18)
        return 0;
    SetShortRect(out, left, top, right, bottom);
    return points * 1000 / 22;
}

int AccidentalTests::TestFlat(const HeadDescription& head, int y, ShortRect& out) const
{
    int left = head.left - H / 2;
    {
        const HeadProfile p = StaveColumns(head, left, head.left - 2);
        if (p.count > 0 && p.max >= H - 2) {
            int k = FindPeakBackward(p.values, p.count - 1, p.max, 2);
            if (k >= 0 && StrokeReaches(left + k, y - H / 2, y + H / 4)) {
                while (k < p.count && p[k] > p.mean)
                    ++k;
                left += k;
            }
        }
    }
    int right = head.left - 3;
    {
        const HeadProfile p = Columns(left, y - H / 2, right, y + H / 4);
        if (p.count <= 0)
            return 0;
        int k = FindPeakBackward(p.values, p.count - 1, p.max, H / 8);
        if (k < 0)
            return 0;
        while (k >= 0 && p[k] >= p.mean)
            --k;
        left += k + 1;
        right = std::min(left + H / 2 + H / 8, head.left);
    }
    int middleMean = 0;
    {
        const HeadProfile p = Columns(left, y - H / 4, right, y + H / 4);
        if (p.count <= 0 || !(p.min + 1 < p.mean && p.max - 1 > p.mean))
            return 0;
        const int T = head.step < 128 ? (p.mean + 3 * p.min) / 4 : (p.mean + p.min) / 2;
        int k = H / 8 + H / 32;
        if (p[k] <= T)
            return 0;
        while (k < p.count && p[k] > T)
            ++k;
        if (k < H / 16 || k > H / 4 + H / 8)
            return 0;
        right = left + k;
    }
    {
        const HeadProfile p = Columns(left, y - H / 4, right, y + H / 4);
        if (p.max <= H / 4)
            return 0;
        middleMean = p.mean;
    }
    const int n = right - left;
    if (n <= 0 || n > capacity)
        return 0;
    int largest = 0, smallest = 0;
    page.BridgedColumnRunProfile(left, right, y, buffer, largest, smallest, 3, H / 8);
    if (largest < H / 4 || largest > 3 * H / 4)
        return 0;
    page.ColumnRunProfile(left, right, y, buffer, largest, smallest);
    for (int k = n / 2; k < n; ++k)
        if (4 * buffer[k] >= 3 * largest)
            return 0;
    bool deep = false;
    for (int k = n - n / 4; k < n; ++k)
        deep = deep || buffer[k] > (smallest + middleMean) / 2;
    if (!deep)
        return 0;
    ShortRect box;
    SetShortRect(box, left, y - H / 4, right, y + H / 4);
    return page.ScoreFlat(box, &out, y, H);
}

int AccidentalTests::TestSharpOrNatural(const HeadDescription& head, int y, ShortRect& out, int& code) const
{
    const int f = H / 5, q = H / 4;
    int barrier = -1;
    const int l0 = head.left - H / 2 - H / 4;
    {
        const HeadProfile p = StaveColumns(head, l0, head.left - 3);
        if (p.count > 0 && p.max >= H) {
            const int k = FindPeakBackward(p.values, p.count - 1, p.max, 1);
            if (k >= 0 && StrokeReaches(l0 + k, y - f, y + f))
                barrier = l0 + k + 2;
        }
    }
    int pAt = 0;
    {
        const HeadProfile p = Columns(l0, y - f, head.left - 3, y + f);
        if (p.count <= 0 || !(p.min < p.mean - 2 && p.max > p.mean + 2))
            return 0;
        const int k = FindPeakBackward(p.values, p.count - 1, p.max, H / 8);
        if (k < 0)
            return 0;
        pAt = l0 + k;
    }
    // The box reaches half f further left than p - f: an engraved sharp's bars
    // run past its left stroke to about there, and the left-edge walk needs
    // the blank columns beyond them. The lower walk still stops at p - f.
    int boxLeft = barrier >= 0 ? barrier : std::max(pAt - f - f / 2, l0);
    const int boxRight = std::min(pAt + f, head.left);
    if (boxRight <= boxLeft || pAt < boxLeft || pAt >= boxRight)
        return 0;
    const int pi = pAt - boxLeft;
    struct Edges {
        int left = 0, right = 0;
        bool ok = false;
    };
    auto halfEdges = [&](int top, int bottom, int leftLimit) {
        Edges e;
        const HeadProfile p = Columns(boxLeft, top, boxRight, bottom);
        if (p.count <= 0 || (p.min >= p.mean - 1 && p.max <= p.mean + 1))
            return e;
        int minLeft = p[pi];
        for (int k = 0; k < pi; ++k)
            minLeft = std::min(minLeft, p[k]);
        const int tl = (minLeft + p.mean) / 2;
        int k = pi, steps = 0;
        while (k > 0 && p[k - 1] > tl && steps < leftLimit) {
            --k;
            ++steps;
        }
        e.left = boxLeft + k;
        int m = p[pi];
        for (int j = pi; j < p.count; ++j)
            m = std::min(m, p[j]);
        m = std::max(m, 1);
        const int t2 = head.step % 2 == 0 ? (m + p.mean) / 2 : (3 * m + p.mean) / 4;
        int j = pi;
        while (j < p.count && p[j] > t2)
            ++j;
        e.right = boxLeft + j;
        e.ok = true;
        return e;
    };
    const Edges upper = halfEdges(y - q, y, 1 << 20);
    if (!upper.ok)
        return 0;
    const Edges lower = halfEdges(y, y + q, f);
    if (!lower.ok)
        return 0;
    if (upper.left == boxLeft)
        return 0;
    const int left = std::max(upper.left, lower.left);
    const int right = std::min(upper.right, lower.right);
    const int w = right - left;
    if (w < f / 16 + f / 8 + f / 4 || w > 2 * f)
        return 0;
    if (2 * Columns(left, y - f, right, y).max < f || 2 * Columns(left, y, right, y + f).max < f)
        return 0;
    if (w > capacity)
        return 0;
    int largest = 0, smallest = 0;
    page.BridgedColumnRunProfile(left, right, y, buffer, largest, smallest, H / 8, H / 8);
    if (largest < H / 4 || largest > H / 16 + H / 8 + H / 4 + H / 2)
        return 0;
    const int a = FirstPeakFromLeft(buffer, w, largest, largest / 4);
    const int b = FindPeakBackward(buffer, w - 1, largest, largest / 4);
    if (!(a < b && a <= w / 2 && w / 2 <= b))
        return 0;
    bool thin = false;
    for (int k = a + 1; k < b; ++k)
        thin = thin || 4 * buffer[k] < 3 * largest;
    if (!thin)
        return 0;
    // The shape scores read the whole sign: the box reaches as far as a key
    // signature's (2H/5 either way), not just the middle half of it.
    const int v = 2 * H / 5;
    ShortRect box;
    SetShortRect(box, left, y - v, right, y + v);
    ShortRect sharpBox = box, naturalBox = box;
    int s = page.ScoreSharp(box, &sharpBox, y, w / 2, v, H);
    const int n = page.ScoreNatural(box, &naturalBox, y, w / 2, v, H);
    if (s < 150)
        s = 0;
    if (s < n) {
        code = 8;
        out = naturalBox;
        return n;
    }
    if (s == 0)
        return 0;
    code = 128;
    out = sharpBox;
    return s;
}

bool AccidentalTests::Resolve(AccidentalWork& work) const
{
    Candidate& main = work.main;
    Candidate& flat = work.flat;
    if ((main.code == 8 || main.code == 128) && main.score > 0 && flat.code == 32 && flat.score > 0) {
        const int left = std::min(main.rect.left, flat.rect.left), right = std::max(main.rect.right, flat.rect.right);
        const int top = flat.rect.bottom - (flat.rect.bottom - flat.rect.top) / 4, bottom = main.rect.bottom;
        if (bottom > top) {
            const HeadProfile p = Columns(left, top, right, bottom);
            if (4 * p.max >= 3 * (bottom - top))
                flat = {};
        }
    }
    if (work.doubleSharp.score > 0)
        main = work.doubleSharp;
    else if (flat.score > main.score)
        main = flat;
    return main.score > 0;
}

} // namespace

bool CPageRecognizer::FindHeadAccidentals(ShortRect* heads, int32_t* values, int count, int16_t* buffer, int capacity,
                                          const CStaveCut& cut) const
{
    count = std::clamp(count, 0, kMaxAccidentalHeads);
    if (count == 0 || cut.lineCount < 2 || cut.lineCount > kMaxCutLines || !buffer || capacity <= 0) {
        for (int i = 0; i < count; ++i)
            values[i] = 0;
        return false;
    }
    const int H = cut.lineY[cut.lineCount - 1] - cut.lineY[0];
    const AccidentalTests tests{*this, buffer, capacity, H, cut.lineY[0], cut.lineY[cut.lineCount - 1]};
    std::array<AccidentalWork, kMaxAccidentalHeads> work{};
    std::array<HeadDescription, kMaxAccidentalHeads> desc{};
    for (int i = 0; i < count; ++i)
        desc[size_t(i)] = {heads[i].left, heads[i].top, heads[i].bottom, values[i]};
    auto has = [&](int i) { return work[size_t(i)].main.score > 0; };

    bool productive = true;
    for (int pass = 0; productive && pass < kMaxPasses; ++pass) {
        productive = false;
        for (int i = 0; i < count; ++i) {
            if (has(i))
                continue;
            AccidentalWork& wk = work[size_t(i)];
            HeadDescription& head = desc[size_t(i)];
            const int y = (head.top + head.bottom) / 2;
            wk = {};
            // Inside parentheses the sign stands left of the closing one.
            bool inParentheses = false;
            if (pass == 0)
                if (const int paren = tests.ClosingParenthesis(head, y); paren > 0) {
                    head.left = paren - 1;
                    inParentheses = true;
                }
            ShortRect r;
            if (int s = tests.TestDoubleSharp(head, y, r); s > 0)
                wk.doubleSharp = {r, 192, s};
            int code = 0;
            if (int s = tests.TestSharpOrNatural(head, y, r, code); s > 0)
                wk.main = {r, code, s};
            // A flat's bowl ends short of the head; ink that runs on to the
            // search edge is another sign's stroke meeting the head. A bowl
            // may touch the closing parenthesis it stands in.
            if (int s = tests.TestFlat(head, y, r); s > 0 && r.right < head.left + (inParentheses ? 1 : 0)
                                                    && !tests.HeadAtFoot(r) && !tests.StrokeBelowBowl(r, y))
                wk.flat = {r, 32, s};
            if (wk.flat.score > 0) {
                const int saved = head.left;
                const ShortRect flatRect = wk.flat.rect;
                const int quarter = (flatRect.right - flatRect.left) / 4;
                head.left = flatRect.left - 1;
                bool joined = false;
                if (int s = tests.TestFlat(head, y, r); s > 0 && r.right >= flatRect.left - quarter) {
                    wk.second = {r, 32, s};
                    ShortRect u;
                    UnionShortRect(u, flatRect, r);
                    wk.flat = {u, 48, std::max(s, wk.flat.score)};
                    joined = true;
                } else if (int s2 = tests.TestSharpOrNatural(head, y, r, code);
                           s2 > 0 && r.right >= flatRect.left - quarter) {
                    wk.second = {r, code, s2};
                    ShortRect u;
                    UnionShortRect(u, flatRect, r);
                    wk.flat = {u, 32, (wk.flat.score + s2) / 2};
                    joined = true;
                }
                if (!joined)
                    head.left = saved;
            }
            if (tests.Resolve(wk))
                productive = true;
        }
        // Overlapping accidentals of two heads: one goes, the weaker as a rule.
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                if (!has(i) || !has(j))
                    continue;
                const Candidate& a = work[size_t(i)].main;
                const Candidate& b = work[size_t(j)].main;
                if (CornerOverlapPermille(a.rect, b.rect) <= 500)
                    continue;
                // One sharp or natural read for two heads belongs to the head
                // its middle lines up with, whichever reading scored higher.
                int loser = -1;
                const auto upright = [](const Candidate& c) { return c.code == 8 || c.code == 128; };
                if (upright(a) && upright(b)) {
                    const int ya = (desc[size_t(i)].top + desc[size_t(i)].bottom) / 2;
                    const int yb = (desc[size_t(j)].top + desc[size_t(j)].bottom) / 2;
                    const int m = tests.InkMiddle(a.rect, b.rect, (ya + yb) / 2);
                    if (m >= 0 && std::abs(ya - m) != std::abs(yb - m))
                        loser = std::abs(ya - m) > std::abs(yb - m) ? i : j;
                }
                if (loser < 0)
                    loser = a.score < b.score ? i : (b.score < a.score ? j : -1);
                if (loser < 0) {
                    const int ma = tests.Columns(a.rect.left, a.rect.top, a.rect.right, a.rect.bottom).max;
                    const int mb = tests.Columns(b.rect.left, b.rect.top, b.rect.right, b.rect.bottom).max;
                    loser = mb < ma ? j : i;
                }
                const int winner = loser == i ? j : i;
                work[size_t(loser)] = {};
                desc[size_t(loser)].left = work[size_t(winner)].main.rect.left;
            }
        // Chord neighbours search left of what is already placed. A head
        // right of the stem whose edge moves past a head left of it (a
        // second) searches again even when this pass found nothing.
        for (int i = 0; i < count; ++i)
            for (int j = std::max(0, i - 2); j <= std::min(count - 1, i + 2); ++j) {
                if (j == i || has(j) || std::abs(desc[size_t(j)].step - desc[size_t(i)].step) > 5)
                    continue;
                int edge = has(i) ? work[size_t(i)].main.rect.left - 1 : desc[size_t(i)].left;
                // Room for a sign between this head and its accidental: the
                // neighbour right of the head searches from the head first.
                if (has(i) && desc[size_t(j)].left > desc[size_t(i)].left
                    && work[size_t(i)].main.rect.right + H / 5 <= desc[size_t(i)].left)
                    edge = desc[size_t(i)].left;
                if (desc[size_t(j)].left > edge) {
                    desc[size_t(j)].left = edge;
                    productive = true;
                }
            }
    }
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (has(i)) {
            heads[i] = work[size_t(i)].main.rect;
            values[i] = work[size_t(i)].main.code;
            any = true;
        } else {
            values[i] = 0;
        }
    }
    return any;
}
