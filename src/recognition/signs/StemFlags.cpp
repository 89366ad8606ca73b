// The flag finder: flag strokes traced beside a stem's open end and counted
// by the flag net, or dense row bands beside the stem (hymnal fonts).

#include <algorithm>
#include <cstdlib>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageRecognizer.h"

namespace {

constexpr int kMaxFlagStrokes = 6;

struct FlagTrace {
    const CPageRecognizer& page;
    const CPageBitmap& bitmap;
    const ShortRect& stem;
    bool atTop;
    const CPageRecognizer::FlagStave& fs;
    const int16_t* v;
    int count;
    int strokes = 0;
    ShortRect box{};

    bool Black(int x, int y, int& start, int& end) const
    {
        start = x;
        return bitmap.FindRowRun(start, end, y) == 0;
    }

    bool CheckPeak(int p) const
    {
        const int dir = atTop ? -1 : 1;
        const int peak = v[p];
        for (int i = p; i + dir >= 0 && i + dir < count; i += dir) {
            const int c = v[i], n = v[i + dir];
            if (c - n > std::max(c / 2, 1))
                return false;
            if (n > c || n <= std::max(peak / 2, 1))
                return true;
        }
        return true;
    }

    // Follows the stroke from row offset p away from the open end; true with its box.
    bool Trace(int p, ShortRect& out) const
    {
        const int X0 = stem.right, W0 = std::max<int>(v[p], 1);
        const int sw = std::max(1, stem.right - stem.left);
        const int minX = X0 + sw / 2;
        const int dir = atTop ? 1 : -1;
        int X = X0, W = W0, reach = W0, drift = 0, length = 1, misses = 0, run = 0;
        bool firstRow = true;
        const int T = std::max(fs.thickness, 1);
        int y = stem.top + p;
        for (int guard = 0; guard < 4 * (stem.bottom - stem.top + fs.extent) + 8; ++guard) {
            y += dir;
            if (y < 0 || y >= bitmap.Height())
                break;
            int xs[3] = {X + W / 2, X + W, X};
            if (firstRow) {
                const auto columnRun = [&](int x) {
                    int a = y - dir, b = 0;
                    if (x < 0 || x >= bitmap.Width() || bitmap.FindColumnRun(x, a, b) != 0)
                        return 0;
                    return b - a;
                };
                if (columnRun(X + W) > columnRun(X + W / 2))
                    std::swap(xs[0], xs[1]);
            }
            bool found = false, touches = false;
            int start = 0, end = 0;
            for (int k = 0; k < (firstRow ? 2 : 3) && !found; ++k) {
                const int x = xs[k];
                if (x < 0 || x >= bitmap.Width())
                    continue;
                int s = 0, e = 0;
                if (!Black(x, y, s, e)) {
                    // From the black run after the gap, or the column before it.
                    if (e > X && e < X + W && e < bitmap.Width()) {
                        int s2 = 0, e2 = 0;
                        if (!Black(e, y, s2, e2))
                            continue;
                        s = s2, e = e2;
                    } else if (s - 1 > X && s - 1 < X + W) {
                        int s2 = 0, e2 = 0;
                        if (!Black(s - 1, y, s2, e2))
                            continue;
                        s = s2, e = e2;
                    } else {
                        continue;
                    }
                }
                touches = false;
                if (s < minX)
                    s = minX, touches = true;
                if (e > s) {
                    found = true;
                    start = s, end = e;
                }
            }
            if (!found)
                break;
            int len = end - start;
            // Where a second flag's body joins the stroke the run widens
            // toward the stem but still ends at the stroke's right edge:
            // that edge is followed, as on thin print the stroke is narrower
            // than the body it crosses.
            if (!touches && len > W + W / 2 && end >= X + W - 1 && end <= X + W + std::max(W0 / 2, 2)) {
                start = end - W;
                len = W;
            }
            if (touches || len > W0 + 1 || len > W + W / 2) {
                ++run;
                if (misses + run > T)
                    break;
                if (run % 3 != 0)
                    X += drift > 0 ? 1 : drift < 0 ? -1 : 0;
                else
                    ++W;
                continue;
            }
            const int oldCentre = X + W / 2;
            X = (X + 3 * start) / 4;
            W = (W + 3 * len) / 4;
            drift = drift / 2 + (X + W / 2) - oldCentre;
            misses += run;
            length += 1 + run;
            run = 0;
            firstRow = false;
            reach = std::max(reach, end - X0);
        }
        const int rowA = stem.top + p;
        const int rowB = rowA + dir * (length - 1);
        out = {int16_t(X0), int16_t(std::min(rowA, rowB)), int16_t(X0 + reach), int16_t(std::max(rowA, rowB) + 1)};
        const int n = fs.lineCount, E = fs.extent, H = stem.bottom - stem.top;
        if (n > 3) {
            return length > E / n && out.top >= stem.top - E / (n - 1) && out.bottom <= stem.top + H + E / (n - 1)
                   && misses <= length / 2 && reach >= E / (2 * n - 2);
        }
        const int sp = fs.spacing;
        return length > 4 * sp / 5 && out.top >= stem.top - sp && out.bottom <= stem.bottom + sp && misses <= length / 2
               && reach >= sp / 2;
    }

    // One stroke from row offset s; the next offset out.
    bool FindAt(int s, int& next)
    {
        int j = s + 1;
        if (j >= count) {
            next = count;
            return false;
        }
        while (j + 1 < count && v[j + 1] >= v[j])
            ++j;
        int p = j, k = j;
        while (k + 1 < count && v[k + 1] > 1 && (v[k + 1] < v[k] || v[k + 1] > v[p] / 3 + 1)) {
            ++k;
            if (v[k] > v[p])
                p = k;
        }
        next = std::max(k, s + 1);
        if (!CheckPeak(p) || next == s + 1 || p == 0 || v[p] <= 0)
            return false;
        ShortRect r{};
        if (!Trace(p, r))
            return false;
        box = strokes == 0 ? r
                           : ShortRect{std::min(box.left, r.left), std::min(box.top, r.top),
                                       std::max(box.right, r.right), std::max(box.bottom, r.bottom)};
        ++strokes;
        return true;
    }
};

} // namespace

int CPageRecognizer::TraceFlagStrokes(const ShortRect& stem, bool atTop, const int16_t* values, int count,
                                      const FlagStave& fs, ShortRect& flag) const
{
    FlagTrace trace{*this, bitmap, stem, atTop, fs, values, count};
    for (int s = 0; s < count - 1 && trace.strokes < kMaxFlagStrokes;) {
        int next = s + 1;
        trace.FindAt(s, next);
        s = std::max(next, s + 1);
    }
    if (trace.strokes > 0)
        flag = trace.box;
    return trace.strokes;
}

int CPageRecognizer::FindFlagBand(const ShortRect& stem, bool atTop, const FlagStave& fs, ShortRect& flag) const
{
    const int sp = fs.spacing;
    const int x = stem.right, width = (5 * sp + 2) / 4;
    const int H = stem.bottom - stem.top;
    if (sp <= 0 || x < 0 || x + width > bitmap.Width() || stem.top < 0 || stem.bottom > bitmap.Height())
        return 0;
    if (H < 2 * sp || !fs.buffer4 || !fs.buffer5 || fs.capacity < H)
        return 0;
    int16_t* starts = fs.buffer5;
    int16_t* ends = fs.buffer4;
    const int sw = stem.right - stem.left;
    for (int r = 0; r < H; ++r) {
        starts[r] = ends[r] = 0;
        int s = x + (sp + 2) / 4, e = 0;
        if (bitmap.FindRowRun(s, e, stem.top + r) == 1) {
            if (e >= x + width) {
                if (s - 1 > stem.right + sw / 2) {
                    int s2 = s - 1, e2 = 0;
                    if (bitmap.FindRowRun(s2, e2, stem.top + r) == 0)
                        starts[r] = int16_t(s2), ends[r] = int16_t(e2);
                }
            } else {
                int s2 = e, e2 = 0;
                if (bitmap.FindRowRun(s2, e2, stem.top + r) == 0)
                    starts[r] = int16_t(s2), ends[r] = int16_t(e2);
            }
        } else {
            starts[r] = int16_t(s), ends[r] = int16_t(e);
        }
    }
    const int band = 2 * sp;
    for (int t = 0; t < 3; ++t) {
        int from = atTop ? t * (sp / 2) : H - band - t * (sp / 2);
        from = std::clamp(from, 0, H - band);
        int rows = 0;
        for (int r = from; r < from + band; ++r) {
            const int len = ends[r] - starts[r];
            rows += (len > 0 && len < sp) ? 1 : 0;
        }
        if (3 * rows < band)
            continue;
        int a = from, b = from + band;
        // Grow beyond the band's inner edge while rows hold ink beside the stem.
        const int dir = atTop ? 1 : -1;
        int edge = atTop ? b : a - 1, empty = 0;
        while (edge >= 0 && edge < H && b - a < 3 * sp) {
            if (ends[edge] - starts[edge] > 0) {
                empty = 0;
                if (atTop)
                    b = edge + 1;
                else
                    a = edge;
            } else if (++empty >= 2) {
                break;
            }
            edge += dir;
        }
        flag = {int16_t(x), int16_t(stem.top + a), int16_t(x + width), int16_t(stem.top + b)};
        return 1;
    }
    return 0;
}

int CPageRecognizer::FindStemFlags(const ShortRect& stem, bool atTop, ShortRect& flag, const FlagStave& fs) const
{
    const int H = stem.bottom - stem.top;
    if (H <= 1 || !fs.buffer4 || fs.capacity <= 0 || stem.right < 1 || stem.right > bitmap.Width() || stem.top < 0
        || stem.bottom > bitmap.Height())
        return 0;
    const int count = std::min(H, fs.capacity);
    int16_t* v = fs.buffer4;
    for (int r = 0; r < count; ++r) {
        int s = stem.right - 1, e = 0;
        v[r] = bitmap.FindRowRun(s, e, stem.top + r) == 0 ? int16_t(e - std::max(s, stem.right - 1)) : int16_t(0);
    }
    const int L = fs.lineCount == 5 ? fs.extent / 5 : 4 * fs.spacing / 5;
    CleanWidthProfile(v, count, L, true);
    ShortRect box{};
    int strokes = TraceFlagStrokes(stem, atTop, v, count, fs, box);
    if (strokes == 0) {
        if (!FindFlagBand(stem, atTop, fs, box))
            return 0;
        strokes = 1;
    }
    const int E = fs.extent;
    const XYWHRect window{(stem.left + stem.right) / 2 - E / 2, (box.top + box.bottom) / 2 - E / 2, E, E};
    if (E <= 0 || window.x < 0 || window.y < 0 || window.x + E > bitmap.Width() || window.y + E > bitmap.Height())
        return 0;
    flag = box;
    const int c = engine ? engine->ClassifyFlag(window).classCode : 0;
    // Without the flag net (class 0) the traced strokes are the count.
    if (c == 0)
        return fs.countWithoutNet ? strokes : 0;
    if (c != 171 && c < 202)
        return 0;
    int flags = c == 171 ? 0 : c - 201;
    // On a stem hardly taller than the stave the window holds the head as
    // well, and the net may then answer "no flag" for strokes it sees
    // clearly: two or more traced strokes stand.
    if (c == 171 && strokes >= 2 && 8 * H < 9 * E)
        flags = strokes;
    // On thin print the trace may lose the flags nearest the stem's open end,
    // and the window centred on what it kept shows none: the rectangle as the
    // caller keeps it, stretched to that end, is classified then, and the
    // larger count holds. A count the first window gave stands, as the net
    // is surer of windows centred as the trace cuts them.
    const int top = atTop ? stem.top : box.top, bottom = atTop ? box.bottom : stem.bottom;
    const int y = (top + bottom) / 2 - E / 2;
    if (c == 171 && y != window.y && y >= 0 && y + E <= bitmap.Height()) {
        const int again = engine->ClassifyFlag({window.x, y, E, E}).classCode;
        if (again >= 202)
            flags = std::max(flags, again - 201);
    }
    // Where both refuse, the answer may turn on a pixel or two of blur: the
    // window a little higher and a little lower is asked, and a count both
    // give holds.
    if (c == 171 && flags == 0) {
        const int d = std::max(1, (E + 16) / 32);
        if (window.y >= d && window.y + d + E <= bitmap.Height()) {
            const int up = engine->ClassifyFlag({window.x, window.y - d, E, E}).classCode;
            if (up >= 202 && engine->ClassifyFlag({window.x, window.y + d, E, E}).classCode == up)
                flags = up - 201;
        }
    }
    return flags;
}

int CPageRecognizer::FindStemFlagsByBands(const ShortRect& stem, bool atTop, ShortRect& flag, const FlagStave& fs) const
{
    const int E = fs.extent, w = fs.headWidth;
    const int top = atTop ? stem.top : stem.top + E / 4;
    const int bottom = atTop ? stem.bottom - E / 4 : stem.bottom;
    const int rows = bottom - top;
    if (rows <= 0 || w <= 0 || E < 8 || !fs.buffer4 || fs.capacity < rows)
        return 0;
    const ShortRect window{stem.right, int16_t(top), int16_t(std::min<int>(stem.right + w, bitmap.Width())),
                           int16_t(bottom)};
    if (!bitmap.IsValidProfileRect(window))
        return 0;
    int mn = 0, mx = 0, mean = 0;
    int16_t* p = fs.buffer4;
    bitmap.RowProfile(window, mn, mx, mean, p);
    const int width = window.right - window.left;
    int count = 0;
    for (int r = 0; r < rows;) {
        if (3 * p[r] <= width) {
            ++r;
            continue;
        }
        int e = r;
        while (e < rows && 3 * p[e] >= width)
            ++e;
        if (e - r > E / 8) {
            int total = 0;
            for (int k = r; k < e; ++k)
                total += p[k];
            if (total <= (e - r) * w * 3 / 4) {
                const ShortRect band{window.left, int16_t(top + r), window.right, int16_t(top + e)};
                flag = count == 0 ? band
                                  : ShortRect{std::min(flag.left, band.left), std::min(flag.top, band.top),
                                              std::max(flag.right, band.right), std::max(flag.bottom, band.bottom)};
                count += (e - r + E / 8) / std::max(E / 4, 1);
            }
        }
        r = e;
    }
    return count;
}
