// Sign-search profiles, vertical run profiles and the accidental shape scores.

#include <algorithm>

#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/SignProfiles.h"

namespace {

constexpr int kMaxSignProfile = 32767;

using Profile = CPageRecognizer::SignProfile;

// True when the profile leaves its mean by more than k on both sides: with mean 5 and k = 1 the
// minimum must be 3 or less and the maximum 7 or more. The scorers use it to turn down boxes with
// level columns.
bool Varies(const Profile& p, int k)
{
    return p.min < p.mean - k && p.max > p.mean + k;
}

// Peaks of a profile's 2E values: the first maximum of the left half and the
// right-most maximum of the right half (index E when E holds it).
int LeftPeak(const Profile& p, int E)
{
    // The strict comparison keeps the first of equal values. Together with RightPeak this reads up
    // to index 2E - 1, so the profile needs 2E values.
    int best = 0;
    for (int i = 1; i < E; ++i)
        if (p[i] > p[best])
            best = i;
    return best;
}
int RightPeak(const Profile& p, int E)
{
    int best = E;
    for (int i = 2 * E - 1; i > E; --i)
        if (p[i] > p[best])
            best = i;
    return best;
}

// left and right are the columns where the walk stopped, usually one outside the peak on either
// side: if 4 to 6 pass the level, it ends at 3 and 7 and Width is 4. A peak that fails the level
// itself has width 0.
struct Walk {
    int left = 0;
    int right = 0;
    int Width() const { return right - left; }
};
// From peak i: left while the value stays above (or at) the level, never
// testing index 0; right likewise up to last.
Walk WalkPeak(const Profile& p, int i, int level, bool orEqual, int last)
{
    auto in = [&](int k) { return orEqual ? p[k] >= level : p[k] > level; };
    Walk w{i, i};
    while (w.left > 0 && in(w.left))
        --w.left;
    while (w.right < last && in(w.right))
        ++w.right;
    return w;
}

// The points of the two half-band tables shared by sharps and naturals.
struct HalfPoints {
    int A = 0;
    int C = 0;
    int points = 0;
};

// Scores the columns above or below the centre row for two uprights, at most 17 points: 5 for the
// balance of the peaks, 4 for their places, 4 for narrow walks and 4 for margins at the box edges.
HalfPoints SharpHalf(const Profile& p, int E, bool upper)
{
    HalfPoints h;
    h.A = LeftPeak(p, E);
    h.C = RightPeak(p, E);
    const int F = E / 4;
    const int level = upper ? (p.mean + p.max) / 2 : p.mean;
    const int pa = p[h.A], pc = p[h.C];
    // With a left peak of 20 the right one may be 18 to 40 in the upper half and 10 to 20 in the
    // lower.
    if (upper ? (pc + 2 >= pa && 2 * pa >= pc) : (pa >= pc && 2 * pc >= pa))
        h.points += 5;
    // With E = 16, F is 4: the left peak belongs in 4 to 12, or up to 13 in the upper half, and
    // the right one in 20 to 28.
    if (F <= h.A && h.A <= E - F + (upper ? 1 : 0))
        h.points += 2;
    if (E + F <= h.C && h.C <= 2 * E - F)
        h.points += 2;
    const Walk l = WalkPeak(p, h.A, level, !upper, E - 1);
    const bool lPositive = upper ? l.Width() > 0 : true;
    // With E = 16 a width up to 8 earns one point and up to 6 a second.
    if (lPositive && l.Width() <= F + 4)
        h.points += 1;
    if (lPositive && l.Width() <= E / 8 + 4)
        h.points += 1;
    // The walk must stop short of the edge, at column 2 or later for E = 16; the right walk must
    // stop by column 30.
    if (l.left >= E / 8)
        h.points += 2;
    const Walk r = WalkPeak(p, h.C, level, true, 2 * E - 1);
    if (r.Width() > 0 && r.Width() <= F + 4)
        h.points += 1;
    if (r.Width() > 0 && r.Width() <= E / 8 + 4)
        h.points += 1;
    if (r.right <= 2 * E - E / 8)
        h.points += 2;
    return h;
}

// Same 17-point layout as SharpHalf with opposite wishes: the upper half wants the left peak
// higher, the lower half the right one, and the outer walks should reach the box edges instead of
// stopping short.
HalfPoints NaturalHalf(const Profile& p, int E, bool upper)
{
    HalfPoints h;
    h.A = LeftPeak(p, E);
    h.C = RightPeak(p, E);
    const int F = E / 4;
    const int level = upper ? (p.mean + p.max) / 2 : p.mean;
    if (upper ? p[h.A] > p[h.C] : p[h.A] < p[h.C])
        h.points += 5;
    if (h.A <= E - F)
        h.points += 2;
    if (h.C >= E + F)
        h.points += 2;
    const Walk l = WalkPeak(p, h.A, level, !upper, E - 1);
    const bool lPositive = upper ? l.Width() > 0 : true;
    if (lPositive && l.Width() <= F + 4)
        h.points += 1;
    if (lPositive && l.Width() <= E / 8 + 4)
        h.points += 1;
    // WalkPeak leaves column 0 untested, so 0 means that the columns from 1 to the peak passed, or
    // that the peak is column 0.
    if (l.left == 0)
        h.points += 2;
    const Walk r = WalkPeak(p, h.C, level, true, 2 * E - 1);
    if (r.Width() > 0 && r.Width() <= F + 4)
        h.points += 1;
    if (r.Width() > 0 && r.Width() <= E / 8 + 4)
        h.points += 1;
    if (r.right == 2 * E - 1)
        h.points += 2;
    return h;
}

} // namespace

namespace {

// Fills buffer with the ink counts of a window that may reach off the page; the part outside stays
// 0. The returned profile points into buffer, so it lasts until the buffer is filled again.
Profile MakeProfile(const CPageBitmap& bitmap, std::vector<int16_t>& buffer, int left, int top, int right, int bottom,
                    bool columns)
{
    Profile p;
    const int count = std::clamp(columns ? right - left : bottom - top, 0, kMaxSignProfile);
    if (buffer.size() < size_t(count) + 1)
        buffer.resize(size_t(count) + 1);
    std::fill(buffer.begin(), buffer.begin() + count, int16_t(0));
    p.values = buffer.data();
    p.count = count;
    if (count == 0)
        return p;
    ShortRect r;
    r.left = int16_t(std::clamp(left, 0, bitmap.Width()));
    r.right = int16_t(std::clamp(right, 0, bitmap.Width()));
    r.top = int16_t(std::clamp(top, 0, bitmap.Height()));
    r.bottom = int16_t(std::clamp(bottom, 0, bitmap.Height()));
    if (columns)
        r.right = int16_t(std::min<int>(r.right, r.left + count));
    else
        r.bottom = int16_t(std::min<int>(r.bottom, r.top + count));
    if (bitmap.IsValidProfileRect(r)) {
        int mn, mx, mean;
        // Clipping may move the window's start: with left = -3, column 0 of the page belongs at
        // index 3.
        int16_t* at = buffer.data() + (columns ? r.left - left : r.top - top);
        if (columns)
            bitmap.ColumnProfile(r, mn, mx, mean, at);
        else
            bitmap.RowProfile(r, mn, mx, mean, at);
    }
    // Statistics cover the whole window, blank margins included, and replace those the bitmap gave
    // for the clipped part.
    return CPageRecognizer::SignProfilePart(p, 0, count);
}

} // namespace

// Makes a view into p's values without copying them and works out minimum, maximum and mean for
// that part alone. Out-of-range requests shrink to what p holds.
CPageRecognizer::SignProfile CPageRecognizer::SignProfilePart(const SignProfile& p, int first, int count)
{
    SignProfile part;
    first = std::clamp(first, 0, p.count);
    count = std::clamp(count, 0, p.count - first);
    part.values = p.values + first;
    part.count = count;
    if (count == 0)
        return part;
    int64_t total = 0;
    part.min = part.values[0];
    for (int i = 0; i < count; ++i) {
        part.min = std::min<int>(part.min, part.values[i]);
        part.max = std::max<int>(part.max, part.values[i]);
        total += part.values[i];
    }
    // A window with nothing of the page in it answers 0 for all three.
    part.mean = int((total + count / 2) / count);
    return part;
}

// Builds up to four column profiles over the same columns in one pass across the bitmap. The slots
// must differ, since two ranges sharing a buffer would overwrite one another.
void CPageRecognizer::SignColumnProfiles(int left, int right, int n, const int* slots, const int* tops,
                                         const int* bottoms, SignProfile* out) const
{
    constexpr int kMost = 4;
    n = std::clamp(n, 0, kMost);
    const int count = std::clamp(right - left, 0, kMaxSignProfile);
    const int l = std::clamp(left, 0, bitmap.Width()), r = std::min(std::clamp(right, 0, bitmap.Width()), l + count);
    int16_t* values[kMost];
    int t[kMost], b[kMost];
    bool valid[kMost];
    for (int k = 0; k < n; ++k) {
        std::vector<int16_t>& buffer = m_signWork[size_t(std::clamp(slots[k], 0, int(m_signWork.size()) - 1))];
        if (buffer.size() < size_t(count) + 1)
            buffer.resize(size_t(count) + 1);
        std::fill(buffer.begin(), buffer.begin() + count, int16_t(0));
        values[k] = buffer.data();
        t[k] = std::clamp(tops[k], 0, bitmap.Height());
        b[k] = std::clamp(bottoms[k], 0, bitmap.Height());
        valid[k] =
            count > 0 && bitmap.IsValidProfileRect(ShortRect{int16_t(l), int16_t(t[k]), int16_t(r), int16_t(b[k])});
    }
    // Every range's ends, top down, and where each range's ends stand among them.
    int rows[2 * kMost], m = 0;
    for (int k = 0; k < n; ++k)
        if (valid[k])
            rows[m++] = t[k], rows[m++] = b[k];
    for (int i = 1; i < m; ++i)
        for (int j = i; j > 0 && rows[j - 1] > rows[j]; --j)
            std::swap(rows[j - 1], rows[j]);
    int at[kMost][2] = {};
    for (int k = 0; k < n; ++k) {
        // Equal rows may stand in the list more than once; the first position serves, as they have
        // the same ink above them.
        at[k][0] = int(std::lower_bound(rows, rows + m, t[k]) - rows);
        at[k][1] = int(std::lower_bound(rows, rows + m, b[k]) - rows);
    }
    int above[2 * kMost];
    for (int x = l; x < r && x - left < count && m > 0; ++x) {
        const uint16_t* record = bitmap.ColumnRecord(x);
        if (!record)
            continue;
        // Ink in a range is the ink above its bottom minus the ink above its top. Ranges 10 to 30
        // and 20 to 40 give rows 10, 20, 30, 40; counts above of 2, 5, 9, 9 make 7 and 4.
        CPageBitmap::InkAboveRows(record, rows, m, above);
        for (int k = 0; k < n; ++k)
            if (valid[k])
                values[k][x - left] = int16_t(above[at[k][1]] - above[at[k][0]]);
    }
    for (int k = 0; k < n; ++k) {
        SignProfile whole;
        whole.values = values[k];
        whole.count = count;
        out[k] = SignProfilePart(whole, 0, count);
    }
}

// slot picks the work buffer that holds the values, so a second call with the same slot overwrites
// the earlier profile. Row profiles draw on the same buffers.
CPageRecognizer::SignProfile CPageRecognizer::SignColumnProfile(int slot, int left, int top, int right,
                                                                int bottom) const
{
    return MakeProfile(bitmap, m_signWork[size_t(std::clamp(slot, 0, int(m_signWork.size()) - 1))], left, top, right,
                       bottom, true);
}

CPageRecognizer::SignProfile CPageRecognizer::SignRowProfile(int slot, int left, int top, int right, int bottom) const
{
    return MakeProfile(bitmap, m_signWork[size_t(std::clamp(slot, 0, int(m_signWork.size()) - 1))], left, top, right,
                       bottom, false);
}

namespace {

// Length of the ink run of column x holding row y; 0 on background or outside.
int InkRunAt(const CPageBitmap& bitmap, int x, int y, int* start = nullptr, int* end = nullptr)
{
    // start and end must be passed together. Off the page both become y, which makes an empty run.
    if (x < 0 || x >= bitmap.Width() || y < 0 || y >= bitmap.Height()) {
        if (start)
            *start = *end = y;
        return 0;
    }
    int s = y, e = 0;
    const int colour = bitmap.FindColumnRun(x, s, e);
    if (start) {
        *start = s;
        *end = e;
    }
    return colour == 0 ? e - s : 0;
}

} // namespace

// Stores for each column the height of the ink run that crosses row y, 0 where that row is blank.
// profile needs end - first entries; an empty range leaves smallest at 4095.
int CPageRecognizer::ColumnRunProfile(int first, int end, int y, int16_t* profile, int& largest, int& smallest) const
{
    largest = 0;
    smallest = 4095;
    for (int x = first; x < end; ++x) {
        const int v = InkRunAt(bitmap, x, y);
        profile[x - first] = int16_t(v);
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    return end - first;
}

// Like ColumnRunProfile, but a run that ends close to y gets the run beyond a short break added.
// With y = 100, gap 4, reach 8 and a run from 98 up to 103, the runs holding rows 94 and 107 are
// added too.
int CPageRecognizer::BridgedColumnRunProfile(int first, int end, int y, int16_t* profile, int& largest, int& smallest,
                                             int gap, int reach) const
{
    largest = 0;
    smallest = 4095;
    for (int x = first; x < end; ++x) {
        int s = y, e = y;
        int v = InkRunAt(bitmap, x, y, &s, &e);
        if (x >= 0 && x < bitmap.Width() && y >= 0 && y < bitmap.Height()) {
            if (y - s < reach)
                v += InkRunAt(bitmap, x, s - gap);
            if (e - y < reach)
                v += InkRunAt(bitmap, x, e + gap);
        }
        v = std::min(v, 32767);
        profile[x - first] = int16_t(v);
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    return end - first;
}

namespace {

// The middle band and bar points shared by sharps and naturals.
int BandAndBars(const CPageRecognizer& page, const ShortRect& box, int y, int v, int H, int A, int C)
{
    int points = 0;
    const int l = box.left;
    const Profile band = page.SignColumnProfile(2, l + std::max(A, 0), y - v / 4, l + std::max(C, 0) + 0, y + v / 4);
    // The band between the inner peaks must hold a clear dip: with a maximum of 16 the minimum has
    // to be below 14.
    if (band.min + band.max / 8 < band.max)
        points += 2;
    int below = 0;
    for (int i = 0; i < band.count; ++i)
        below += band[i] < band.mean;
    if (below >= band.count / 2)
        points += 2;
    const Profile rows = page.SignRowProfile(3, box.left, box.top, box.right, box.bottom);
    // Looks for a row denser than average at two heights, with one row of slack: v = 60 and H = 64
    // test rows 51 to 53 and 67 to 69.
    for (int centre : {v - H / 8, v + H / 8}) {
        bool any = false;
        for (int k = centre - 1; k <= centre + 1; ++k)
            any = any || (k >= 0 && k < rows.count && rows[k] > rows.mean);
        if (any)
            points += 2;
    }
    return points;
}

} // namespace

// Runs checks first, where a failure returns 0, then adds up to 50 points: 17 for each half, 8 for
// band and bars, 8 for the strokes. Row y splits the box, and half must not exceed half the box
// width, because profile indexes run to 2 * half - 1. points gets the raw sum, out the box when
// the confidence is not 0.
int CPageRecognizer::ScoreSharp(const ShortRect& box, ShortRect* out, int y, int half, int v, int H, int* points,
                                bool dashed) const
{
    int s = 0;
    if (points)
        *points = 0;
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    const int E = half;
    if (E <= 0 || r <= l || b <= t)
        return 0;
    if (!Varies(SignColumnProfile(0, l, t, r, t + (b - t) / 3), 1))
        return 0;
    if (!Varies(SignColumnProfile(0, l, b - (b - t) / 3, r, b), 1))
        return 0;
    if (!Varies(SignColumnProfile(0, l, t, r, y), 1))
        return 0;
    // Every middle row crosses the uprights; dashed uprights leave a blank
    // row or two, never a long gap.
    const Profile middle = SignRowProfile(0, l, t + (b - t) / 4, r, b - (b - t) / 4);
    // For a box 66 high, dashed uprights may leave at most 3 blank rows together and 6 in all;
    // otherwise no blank row is allowed.
    if (dashed ? LongestZeroRun(middle.values, middle.count) > (b - t) / 22
                     || CountZeroEntries(middle.values, middle.count) > (b - t) / 11
               : CountZeroEntries(middle.values, middle.count) > 0)
        return 0;
    if (!Varies(SignColumnProfile(1, l, y, r, b), 1))
        return 0;

    // Slot 0 is filled anew here, so middle must not be read from this point on.
    const HalfPoints upper = SharpHalf(SignColumnProfile(0, l, t, r, y), E, true);
    const HalfPoints lower = SharpHalf(SignColumnProfile(1, l, y, r, b), E, false);
    s += upper.points + lower.points;
    // The larger left peak and the smaller right peak give the span that lies between the uprights
    // of both halves.
    s += BandAndBars(*this, box, y, v, H, std::max(upper.A, lower.A), std::min(upper.C, lower.C));

    // Strokes through the centre row.
    const int n = r - l;
    std::vector<int16_t>& runs = m_signWork[4];
    if (runs.size() < size_t(n) + 1)
        runs.resize(size_t(n) + 1);
    int M = 0, least = 0;
    BridgedColumnRunProfile(l, r, y, runs.data(), M, least, 4, H / 8);
    if (M >= H / 4) {
        ++s;
        if (M <= H / 8 + H / 4 + H / 2) {
            ++s;
            const int a = FirstPeakFromLeft(runs.data(), n, M, M / 4);
            const int c = FindPeakBackward(runs.data(), n - 1, M, M / 4);
            // The same column found from both sides means a single stroke.
            if (a != c) {
                ++s;
                if (a <= n / 2) {
                    ++s;
                    if (c >= n / 2)
                        ++s;
                }
                if (a < c && a >= 0) {
                    bool thin = false;
                    // Some column between the two must fall below three quarters of the tallest,
                    // or they count as one thick stroke.
                    for (int i = a; i < c; ++i)
                        thin = thin || runs[size_t(i)] < M / 4 + M / 2;
                    if (thin)
                        s += 3;
                }
            }
        }
    }
    if (points)
        *points = s;
    const int confidence = AccidentalConfidence(s, kSharpThreshold, kSharpDivisor);
    if (confidence && out)
        *out = box;
    return confidence;
}

// Same checks and tables as ScoreSharp, with NaturalHalf for the halves and without the blank-row
// check and the strokes, so the sum stays within 42.
int CPageRecognizer::ScoreNatural(const ShortRect& box, ShortRect* out, int y, int half, int v, int H,
                                  int* points) const
{
    int s = 0;
    if (points)
        *points = 0;
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    const int E = half;
    if (E <= 0 || r <= l || b <= t)
        return 0;
    if (!Varies(SignColumnProfile(0, l, t, r, t + (b - t) / 3), 1))
        return 0;
    if (!Varies(SignColumnProfile(0, l, b - (b - t) / 3, r, b), 1))
        return 0;
    if (!Varies(SignColumnProfile(0, l, t, r, y), 1))
        return 0;
    if (!Varies(SignColumnProfile(1, l, y, r, b), 1))
        return 0;
    const HalfPoints upper = NaturalHalf(SignColumnProfile(0, l, t, r, y), E, true);
    const HalfPoints lower = NaturalHalf(SignColumnProfile(1, l, y, r, b), E, false);
    s += upper.points + lower.points;
    s += BandAndBars(*this, box, y, v, H, std::max(upper.A, lower.A), std::min(upper.C, lower.C));
    if (points)
        *points = s;
    const int confidence = AccidentalConfidence(s, kNaturalThreshold, kNaturalDivisor);
    if (confidence && out)
        *out = box;
    return confidence;
}

// Collects at most 27 points from the stem top, the whole box, its right half, its rows and the
// stroke through row y. The stem width n from the first part is compared with the width m in the
// second.
int CPageRecognizer::ScoreFlat(const ShortRect& box, ShortRect* out, int y, int H, int* points) const
{
    int s = 0;
    if (points)
        *points = 0;
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    if (r <= l || b <= t)
        return 0;
    const auto gate = [](const Profile& p) { return p.mean != p.min && p.mean != p.max; };
    if (!gate(SignColumnProfile(0, l, t, r, y)) || !gate(SignColumnProfile(0, l, y, r, b)))
        return 0;

    // Stem top.
    bool stemFound = false;
    int n = 0;
    {
        // Reaches H / 4 above the box and leaves out its right quarter, where a stem on the left
        // would stick out.
        const Profile p = SignColumnProfile(0, l, t - H / 4, r - (r - l) / 4, t + H / 8);
        const int W1 = p.count;
        const int i = FirstPeakFromLeft(p.values, p.count, p.max, 3);
        const int edge = W1 - H / 16 - H / 8;
        if (i < edge || (edge <= 4 && i <= 4) || i < W1 / 4) {
            s = 2;
            // The window is about 3H / 8 high and the peak must fill more than a third of it: over
            // 8 rows for H = 64.
            if (p[i] > p.mean + 1 && p[i] > (t + H / 8 - (t - H / 4)) / 3) {
                stemFound = true;
                if (p[i] >= H / 16)
                    s = 4;
                const int level = (p.mean + p.max) / 2;
                // The peak column is counted in both walks: columns 5 to 7 with the peak at 6 give
                // n = 4.
                for (int k = i; k >= 1 && p[k] >= level; --k)
                    ++n;
                for (int k = i; k < W1 && p[k] > level; ++k)
                    ++n;
                if (W1 / 8 <= n && n <= W1 / 2)
                    s += 2;
            }
        }
    }
    // Whole box.
    const int W = r - l;
    {
        const Profile p = SignColumnProfile(0, l, t, r, b);
        const int j = FirstPeakFromLeft(p.values, p.count, p.max, 1);
        if (j <= W / 4)
            s += 3;
        int m = 0;
        for (int k = j; k >= 1 && p[k] > p.mean; --k)
            ++m;
        for (int k = j; k < W && p[k] > p.mean; ++k)
            ++m;
        if (W / 8 <= m && m <= W / 8 + W / 4)
            s += 2;
        // The stem must have a similar width in both places: n = 4 accepts m from 3 to 8.
        if (stemFound && m <= 2 * n && 2 * m > n)
            s += 2;
        bool rises = false;
        // Over the last three eighths the ink may stay level or shrink towards the right.
        for (int k = W / 2 + W / 8 + 1; k < W; ++k)
            rises = rises || p[k] > p[k - 1];
        if (!rises)
            s += 2;
    }
    // Right half.
    {
        const Profile p = SignColumnProfile(0, (l + r) / 2, t, r, b);
        // Dropping the lowest bit on both sides lets 40 pass against 41.
        if ((((p.mean + p.max) / 2) & ~1) >= ((b - t) & ~1))
            s += 1;
    }
    // Rows.
    {
        const auto thinRows = [&](const Profile& p) {
            int c = 0;
            for (int k = 0; k < p.count; ++k)
                c += p[k] < W / 2;
            return c;
        };
        const Profile up = SignRowProfile(0, l, t, r, y);
        const Profile down = SignRowProfile(1, l, y, r, b);
        const Profile above = SignRowProfile(2, l, t - H / 4, r, t);
        const int cu = thinRows(up), cd = thinRows(down), ca = thinRows(above);
        if (up.count / 4 <= cu && cu <= up.count - up.count / 4)
            s += 1;
        if (down.count / 4 <= cd && cd <= down.count - down.count / 4)
            s += 1;
        if (ca >= above.count / 2)
            s += 1;
        if ((up.mean + down.mean) / 2 > above.mean)
            s += 2;
    }
    // Stroke.
    std::vector<int16_t>& runs = m_signWork[4];
    if (runs.size() < size_t(W) + 1)
        runs.resize(size_t(W) + 1);
    int M = 0, least = 0;
    BridgedColumnRunProfile(l, r, y, runs.data(), M, least, 3, H / 8);
    if (M >= H / 4) {
        ++s;
        if (M <= H / 2 + H / 4) {
            ++s;
            int M2 = 0, least2 = 0;
            // Overwrites runs with the unbridged heights, so the tests below judge the right half
            // without joined pieces.
            ColumnRunProfile(l, r, y, runs.data(), M2, least2);
            bool tall = false;
            for (int k = W / 2; k < W; ++k)
                tall = tall || runs[size_t(k)] >= M2 / 4 + M2 / 2;
            if (!tall) {
                ++s;
                bool deep = false;
                // If the shortest run is 3, one column of the last quarter must reach 8.
                for (int k = W / 2 + W / 4; k < W; ++k)
                    deep = deep || runs[size_t(k)] > 2 * least2 + 1;
                if (deep)
                    s += 3;
            }
        }
    }
    if (points)
        *points = s;
    const int confidence = AccidentalConfidence(s, kFlatThreshold, kFlatDivisor);
    if (confidence && out)
        *out = box;
    return confidence;
}
