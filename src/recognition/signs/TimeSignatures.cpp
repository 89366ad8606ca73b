/*
 * Finds a time signature after a given sign on a stave, reads it into an int code, and merges the
 * codes of several staves into one. A code above 255 is numerator * 256 + denominator, a smaller
 * one stands for the common or cut time symbol, and 0 means nothing was read. The search compares
 * ink counts per column or row with stave lines interpolated at that place; blocks that look like
 * numerals go to the digit reader, which splits them at the middle line and classifies each half.
 * Stave lines must be set before glyphs are extracted and cleared afterwards, since extraction
 * leaves out line ink by them.
 */
#include "recognition/signs/TimeSignatures.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"

namespace {

// CheckTimePair turns a value missing here, such as 7, 10 or 11, into 0, so a new metre has to be
// added to this list. VoteTimeSignature clamps at 19, so larger values could not be told apart
// there.
constexpr int kNumerators[] = {1, 2, 3, 4, 5, 6, 8, 9, 12};
constexpr int kDenominators[] = {2, 4, 8, 16};
// Caps the row-by-row walks: down a hole, along the left edge of a 2 and to either side of a 4's
// crossbar. A taller glyph is judged on part of its rows.
constexpr int kHoleRows = 128;

// Mean of values a .. b (both included), rounded; 0 for an empty range.
int MeanOf(const std::vector<int>& v, int a, int b)
{
    // Callers compute bounds from fractions of a glyph's size, so either end may lie outside the
    // vector. Both are clipped, and a range that vanishes is treated as empty.
    a = std::max(a, 0);
    b = std::min(b, int(v.size()) - 1);
    if (b < a)
        return 0;
    int64_t sum = 0;
    for (int i = a; i <= b; ++i)
        sum += v[size_t(i)];
    const int n = b - a + 1;
    // Adding n / 2 rounds halves up for the ink counts passed here: values 1 and 2 give (3 + 1) /
    // 2 = 2.
    return int((sum + n / 2) / n);
}
// The first index of the largest (smallest) value of a .. b; -1 for an empty range.
int WidestOf(const std::vector<int>& v, int a, int b)
{
    a = std::max(a, 0);
    b = std::min(b, int(v.size()) - 1);
    int best = -1;
    for (int i = a; i <= b; ++i)
        if (best < 0 || v[size_t(i)] > v[size_t(best)])
            best = i;
    return best;
}
int ThinnestOf(const std::vector<int>& v, int a, int b)
{
    a = std::max(a, 0);
    b = std::min(b, int(v.size()) - 1);
    int best = -1;
    for (int i = a; i <= b; ++i)
        if (best < 0 || v[size_t(i)] < v[size_t(best)])
            best = i;
    return best;
}
// An index outside the vector reads as 0, so the -1 that WidestOf and ThinnestOf return for an
// empty range can be passed straight in.
int ValueAt(const std::vector<int>& v, int i)
{
    return i >= 0 && i < int(v.size()) ? v[size_t(i)] : 0;
}

} // namespace

bool IsTimeNumerator(int value)
{
    return std::find(std::begin(kNumerators), std::end(kNumerators), value) != std::end(kNumerators);
}
bool IsTimeDenominator(int value)
{
    return std::find(std::begin(kDenominators), std::end(kDenominators), value) != std::end(kDenominators);
}

// Normalises both numbers in place and returns true when both are usable. On failure the caller
// still gets whatever half survived: 7 over 4 comes back as 0 over 4 with false.
bool CheckTimePair(int& numerator, int& denominator)
{
    if (numerator > 0 && !IsTimeNumerator(numerator))
        numerator = 0;
    // 3, 6 and 9 are not valid denominators but round shapes that resemble an 8, so they are taken
    // as one. This must come before the validity test below, which would set them to 0.
    if (denominator == 3 || denominator == 6 || denominator == 9)
        denominator = 8;
    if (denominator > 0 && !IsTimeDenominator(denominator)) {
        denominator = 0;
        return false;
    }
    return numerator != 0 && denominator != 0;
}

// Numerators and denominators are voted on separately, so the result can join the numerator of one
// stave with the denominator of another. Staves 3/4, 3/4 and 8/4 give numerator 3 with two votes
// and denominator 4 with three, hence 3 * 256 + 4 = 772.
int VoteTimeSignature(const std::vector<int>& codes)
{
    std::array<int, 20> numerators{}, denominators{}, symbols{};
    for (int code : codes) {
        // A stave without a signature sends code 0, which lands in symbols[0]. The winner search
        // starts at index 1, so such staves cast no vote but still count in the number of staves.
        if (code > 255) {
            ++numerators[size_t(std::clamp(code >> 8, 0, 19))];
            ++denominators[size_t(std::clamp(code & 0xFF, 0, 19))];
        } else {
            ++symbols[size_t(std::clamp(code, 0, 19))];
        }
    }
    // The >= lets the larger value win a tie. With threeRule an 8 or 9 that ties with 3 gives way
    // to it: one vote each for 3 and 8 first selects 8, then returns 3. An empty table yields 19
    // with no votes, so callers must check the count.
    auto winner = [](const std::array<int, 20>& h, bool threeRule) {
        int best = 1;
        for (int i = 1; i < 20; ++i)
            if (h[size_t(i)] >= h[size_t(best)])
                best = i;
        if (threeRule && (best == 8 || best == 9) && h[3] == h[size_t(best)])
            best = 3;
        return best;
    };
    const int n = winner(numerators, true), d = winner(denominators, true), s = winner(symbols, false);
    const int staves = int(codes.size());
    // A symbol wins when it has more votes than either half of the best fraction, but then needs
    // half the staves, rounded up: 2 of 3, or 3 of 5. If it falls short the answer is 0, with no
    // return to the fraction.
    if (symbols[size_t(s)] > numerators[size_t(n)] || symbols[size_t(s)] > denominators[size_t(d)])
        return symbols[size_t(s)] >= (staves + 1) / 2 ? s : 0;
    if (numerators[size_t(n)] < 1 || denominators[size_t(d)] < 1)
        return 0;
    // An 8 as numerator needs more support when there are several staves: one vote for it and one
    // for the denominator sum to 2 and are refused, 1 + 2 = 3 passes. On a single stave G is 1, so
    // the sum of 2 is enough.
    const int G = staves == 1 ? 1 : 2;
    const int votes = numerators[size_t(n)] + denominators[size_t(d)];
    if (n == 8 ? votes <= G : votes < G)
        return 0;
    return n * 256 + d;
}

// A change of time needs half of the staves, otherwise a quarter is enough. With 5 staves that is
// 3 for a change (6 >= 5) and 2 without one (8 >= 5). No stave showing it always fails, even when
// the number of staves is 0.
bool EnoughStavesShowTime(int shown, int staves, bool change)
{
    if (shown <= 0)
        return false;
    return change ? 2 * shown >= staves : 4 * shown >= staves;
}

// T is kept at 1 or more because widths, gaps and limits throughout the reader are multiples of it
// and would shrink to nothing at 0.
CTimeSignatureReader::CTimeSignatureReader(const CPageRecognizer& page)
    : page(page), T(std::max<int>(1, page.thicknessUnit))
{}

CTimeSignatureReader::Profile CTimeSignatureReader::ProfileOf(int left, int top, int right, int bottom,
                                                              bool columns) const
{
    // Ink per column (columns true) or per row of the box, clipped to the page. Right and bottom
    // are exclusive. A box that vanishes when clipped returns without values, which is why callers
    // test Count() before they rely on min being 0.
    Profile p;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, page.bitmap.Width());
    bottom = std::min(bottom, page.bitmap.Height());
    // Holds the page coordinate of the first value after clipping, so that callers can look values
    // up by page x or y instead of by an offset into the box.
    p.first = columns ? left : top;
    if (left >= right || top >= bottom)
        return p;
    std::vector<int16_t> raw(size_t(columns ? right - left : bottom - top));
    ShortRect r;
    SetShortRect(r, left, top, right, bottom);
    if (columns)
        page.bitmap.ColumnProfile(r, p.min, p.max, p.mean, raw.data());
    else
        page.bitmap.RowProfile(r, p.min, p.max, p.mean, raw.data());
    p.v.assign(raw.begin(), raw.end());
    return p;
}

// True when the pixel belongs to a column run of colour 0, which is ink. Points off the page count
// as blank, so callers may probe past its edges.
bool CTimeSignatureReader::Ink(int x, int y) const
{
    if (x < 0 || y < 0 || x >= page.bitmap.Width() || y >= page.bitmap.Height())
        return false;
    int start = y, end = 0;
    return page.bitmap.FindColumnRun(x, start, end) == 0;
}

// Gives the bounds of the row run around x. For a point off the page it returns false and leaves
// start and end untouched.
bool CTimeSignatureReader::RowRun(int x, int y, int& start, int& end) const
{
    if (x < 0 || y < 0 || x >= page.bitmap.Width() || y >= page.bitmap.Height())
        return false;
    start = x;
    page.bitmap.FindRowRun(start, end, y);
    return true;
}

// Places the stave lines at column x. The record is reset first so that nothing from an earlier
// use remains; callers have to test lineCount before they use the lines.
void CTimeSignatureReader::Cut(const CStaveRecord& stave, int x, CStaveCut& cut) const
{
    cut = CStaveCut{};
    cut.x = x;
    InterpolateStaveCut(cut, stave);
}

// ---- One stave.

int CTimeSignatureReader::FindTimeSignature(ShortRect& rect, const CStaveRecord& stave)
{
    // On entry rect is the sign after which to search. On success it becomes the signature's box;
    // when the search finds nothing it becomes the window searched. The early returns for a
    // missing line, a flat stave or an empty window leave it as it was.
    const ShortRect K = rect;
    CStaveCut cut;
    Cut(stave, K.left, cut);
    if (cut.lineCount < 5)
        return 0;
    const int H = stave.First().lineY[stave.First().LastLine()] - stave.First().lineY[0];
    if (H <= 0)
        return 0;
    // The window starts 2 * T clear of the preceding sign, to keep its edge out of the profile,
    // and spans up to two stave heights, staying T away from the page's right edge.
    const int left = K.right + 2 * T;
    const int right = std::min(K.right + 2 * H, page.bitmap.Width() - T);
    if (right <= left)
        return 0;
    auto windowRect = [&] { SetShortRect(rect, left, cut.LineY(0), right, cut.LineY(4)); };
    // Counts ink between the second and fourth lines, where a C as well as stacked numerals have
    // ink. Without ink there, nothing further is tried.
    const Profile first = Columns(left, cut.LineY(1), right, cut.LineY(3) + 1);
    const int M = first.max;
    if (M <= 0) {
        windowRect();
        return 0;
    }
    // The first column above three quarters of the maximum marks the first real stroke: with M =
    // 20 it must hold more than 15.
    int f = left;
    while (f < right && first.At(f) <= M - M / 4)
        ++f;
    // The first stroke in the narrowed window.
    const int nl = std::max(left, f - H / 4), nr = f + H / 2;
    CStaveCut ncut;
    // Lines may slope, so they are measured again at the narrowed window. If that cut lacks lines,
    // the one taken at the preceding sign serves instead.
    Cut(stave, nl, ncut);
    if (ncut.lineCount < 5)
        ncut = cut;
    const Profile second = Columns(nl, ncut.LineY(1), nr, ncut.LineY(3) + 1);
    const int M2 = second.max;
    // The level rises with the stroke to three quarters of its tallest column so far. Once a
    // column of 40 has been seen, the stroke ends at the first column of 30 or less, so a blurred
    // flank is not counted in.
    int level = std::min(second.At(f) + 1, M2 - M2 / 4);
    int e1 = f;
    while (e1 < nr && second.At(e1) > level) {
        const int c = second.At(e1);
        level = std::max(level, c - c / 4);
        ++e1;
    }
    const int L0 = ncut.LineY(0), L1 = ncut.LineY(1), L3 = ncut.LineY(3), L4 = ncut.LineY(4);
    bool full = false, decided = false;
    // A tall stroke: cut time, or a numeral such as 1 that fills the stave.
    const int grow = (H + 4) / 8;
    const Profile tall = Columns(nl, L1 - grow, nr, L3 + 1 + grow);
    const int F = tall.max, B = (L3 + 1 + grow) - (L1 - grow);
    if (F >= B - H / 8 && F > 0) {
        full = F >= B - H / 16;
        int peak = nl;
        while (peak < nr && tall.At(peak) != F)
            ++peak;
        // Widens from the peak to the neighbours holding at least half its ink, giving the stroke
        // as columns s0 to s1, s1 excluded.
        int s0 = peak, s1 = peak;
        while (s0 - 1 >= nl && tall.At(s0 - 1) >= F / 2)
            --s0;
        while (s1 < nr && tall.At(s1) >= F / 2)
            ++s1;
        // For cut time the first stroke, the C's back, must end before the tall stroke begins, and
        // the tall stroke must be thin. From there x skips the gap behind it and r runs to the end
        // of the C's right part.
        if (e1 < s0 && s1 - s0 < 2 * T) {
            int x = s1 + T / 2;
            while (x < right && second.At(x) < H / 4 && x < nr)
                ++x;
            const Profile after = Columns(x, L1, right, L3 + 1);
            int r = x;
            while (r < right && after.At(r) >= H / 4)
                ++r;
            if (r > x) {
                const int g = (H + 8) / 16;
                // In the middle of the two outer spaces little more than the cut stroke may show,
                // so both the least and the mean row ink must stay below one and a half T: with T
                // = 4 the limit is 6.
                const int y0 = (L0 + L1 + 1) / 2, y3 = (L3 + L4 + 1) / 2;
                const Profile top = Rows(f, y0 - g, r, y0 + g + 1), bottom = Rows(f, y3 - g, r, y3 + g + 1);
                const int limit = T + (T + 1) / 2;
                if (top.min < limit && top.mean < limit && bottom.min < limit && bottom.mean < limit) {
                    // The C's opening right of the stroke (the stroke itself fills every row).
                    const Profile middle = Rows(s1, L1, r, L3 + 1);
                    if (middle.Count() > 0 && middle.min == 0) {
                        SetShortRect(rect, f, L0, r, L4 + 1);
                        return kCutTimeCode;
                    }
                }
            }
        }
        // A full-height stroke that failed as cut time cannot be common time either, so that test
        // is skipped and the numerals come next. A stroke that is merely tall still gets the
        // common time test.
        decided = full;
    }
    if (!decided) {
        // Common time: a C whose right side stays open.
        int x = e1 + T / 2, lvl = std::max(level, 1);
        while (x < nr && second.At(x) <= lvl) {
            lvl = std::min(lvl, 2 * second.At(x) > 0 ? 2 * second.At(x) : lvl);
            ++x;
        }
        const int g0 = x;
        int b = g0;
        while (b < nr && second.At(b) > lvl)
            ++b;
        // A C is compact: the gap may take a quarter of the stave height and the whole sign half
        // of it, that is 8 and 16 columns for H = 32. Both parts must also have some width.
        if (e1 > f && g0 > e1 && g0 - e1 <= (H + 2) / 4 && b - f <= (H + 1) / 2 && b > g0) {
            if (CommonTimeAt(f, b, ncut, H)) {
                SetShortRect(rect, f, L0, b, L4 + 1);
                return kCommonTimeCode;
            }
        }
    }
    // Searches the whole window again, not just the narrowed part, since the first strong stroke
    // may belong to something before the numerals.
    int code = Numerals(rect, stave, ncut, left, right);
    // Tried last and with a window of three stave heights, because the bracket stands to the right
    // of the C and has to fit in as well.
    if (!code)
        code = BracketedTimeSymbol(left, std::min(K.right + 3 * H, page.bitmap.Width() - T), cut, rect);
    if (!code)
        windowRect();
    return code;
}

// Reads a C, plain or cut, that is followed by a curved bracket. It returns the symbol's code with
// rect covering both signs, or 0 with rect unchanged.
int CTimeSignatureReader::BracketedTimeSymbol(int left, int right, const CStaveCut& cut, ShortRect& rect)
{
    const int L0 = cut.LineY(0), L1 = cut.LineY(1), L3 = cut.LineY(3), L4 = cut.LineY(4);
    // S is the height of a space and g a quarter of it: H = 32 gives 8 and 2.
    const int H = L4 - L0, S = (H + 2) / 4, g = (H + 8) / 16;
    if (H <= 0 || right - left < S)
        return 0;
    // Ink of the two middle spaces, over the middle line's own.
    const Profile inner = Columns(left, L1 + g, right, L3 - g + 1);
    if (inner.Count() == 0)
        return 0;
    // The emptiest column shows the middle line alone, so a column must exceed it by at least 2 to
    // count. The one spare pixel absorbs a slightly uneven line.
    auto ink = [&](int x) { return inner.At(x) > inner.min + 1; };
    const int top = L0 - (S + 2) / 4, bottom = L4 + (S + 2) / 4 + 1;
    // Each run of ink in turn: accidentals of a key read short may come first.
    for (int x = left; x < right;) {
        while (x < right && !ink(x))
            ++x;
        const int a = x;
        while (x < right && ink(x))
            ++x;
        const int b = x, w = b - a;
        // A run that touches the right edge is cut off there. Its true width is unknown, and no
        // room is left for a bracket after it.
        if (b >= right)
            break;
        // Ink running in from the left edge belongs to the signs before it; the C is
        // wider than a sharp or a chord's heads.
        if (a == left || 4 * w < 5 * S || w > 2 * S)
            continue;
        // The back on the left over both middle spaces, the right quarter open.
        const int q = std::max(1, w / 4);
        // A row without ink in the back means a broken or slanted left side, and a right quarter
        // inked in each row means a closed shape. Either way the loop goes on with the next run,
        // as x already stands at b.
        const Profile back = Rows(a, L1 + g, a + q + 1, L3 - g + 1);
        const Profile opening = Rows(b - q, L1 + g, b, L3 - g + 1);
        if (back.Count() == 0 || back.min == 0 || opening.Count() == 0 || opening.min != 0)
            continue;
        // A stroke crossing the middle rows of both outer spaces at one column right
        // of the back is cut time, none common time. The right quarter is left out:
        // the bracket's ends may reach over it.
        const int h = std::max(1, S / 6);
        // Returns the middle of the columns that are solid ink over the 2 * h + 1 rows around y,
        // as a page x, or -1 if there are none. With S = 8, h is 1 and three rows must be filled.
        auto crossing = [&](int y) {
            const Profile p = Columns(a, y - h, b - q, y + h + 1);
            int first = -1, last = -1;
            for (int c = a; c < b - q; ++c)
                if (p.At(c) == 2 * h + 1) {
                    first = first < 0 ? c : first;
                    last = c;
                }
            return first < 0 ? -1 : (first + last) / 2;
        };
        const int x0 = crossing((L0 + L1) / 2), x3 = crossing((L3 + L4) / 2);
        int code = 0;
        // A stroke must cross both outer spaces or neither. If just one is crossed, or the two
        // crossings lie more than T + 1 apart, the shape is not a C with a straight stroke and the
        // next run is tried.
        if (x0 < 0 && x3 < 0)
            code = kCommonTimeCode;
        else if (x0 - a >= q && x3 - a >= q && std::abs(x0 - x3) <= T + 1)
            code = kCutTimeCode;
        else
            continue;
        // The bracket: ink in the rows from above the stave to below it, within two
        // spaces; a worn copy may break its thin end.
        const Profile bracket = Rows(b, top, std::min(b + 2 * S, page.bitmap.Width()), bottom);
        // The count differs from the requested height when the page edge clips the box, and such a
        // bracket is refused. Up to an eighth of the rows may be blank: of 37 rows, 4 pass (32 <=
        // 37) and 5 do not (40 > 37).
        if (bracket.Count() != bottom - top
            || 8 * int(std::count(bracket.v.begin(), bracket.v.end(), 0)) > bracket.Count())
            continue;
        // Curved: no one column holds it from end to end, as a barline's or a stem's would.
        const Profile upright = Columns(b, top, std::min(b + 2 * S, page.bitmap.Width()), bottom);
        // For a height of 37 rows a column with 33 inked is refused (264 >= 259), while 32 still
        // passes (256).
        if (8 * upright.max >= 7 * (bottom - top))
            continue;
        // It ends at the first column after it with no ink beside the stave lines'.
        const Profile tall = Columns(b, top, std::min(b + 3 * S, page.bitmap.Width()), bottom);
        // The minimum stands for the ink of the stave lines alone. The first loop skips to the
        // bracket and the second passes over it. If no clear column follows within three spaces,
        // the sign runs on into something else and is not taken as a bracket.
        const int end = tall.first + tall.Count();
        int e = b;
        while (e < end && tall.At(e) <= tall.min)
            ++e;
        while (e < end && tall.At(e) > tall.min)
            ++e;
        if (e >= end)
            continue;
        // The bracket's ends (and the cut stroke) reach past the outer lines: the
        // rectangle takes in their ink up to its first blank row, so that the masking
        // leaves no end on a line to be read as a block rest.
        const Profile above = Rows(a, L0 - 2 * S, e, L0), below = Rows(a, L4 + 1, e, L4 + 1 + 2 * S);
        int y0 = L0, y1 = L4 + 1;
        while (above.At(y0 - 1) > 0)
            --y0;
        while (below.At(y1) > 0)
            ++y1;
        SetShortRect(rect, a, y0, e, y1);
        return code;
    }
    return 0;
}

bool CTimeSignatureReader::CommonTimeAt(int f, int b, const CStaveCut& cut, int H)
{
    // Works on bands a quarter space above and below the middle of each space, which keeps the
    // stave lines themselves out of the counts.
    const int g = (H + 8) / 16;
    auto middle = [&](int space) { return (cut.LineY(space) + cut.LineY(space + 1)) / 2; };
    auto band = [&](int space, int grow) { return Rows(f - grow, middle(space) - g, b + grow, middle(space) + g + 1); };
    // The outer spaces clear, the inner ones inked.
    for (int space : {0, 3}) {
        const Profile p = band(space, T);
        if (p.Count() == 0 || p.min != 0 || p.mean >= T)
            return false;
    }
    for (int space : {1, 2}) {
        const Profile p = band(space, T);
        if (p.Count() == 0 || p.min <= T || p.mean <= T)
            return false;
    }
    // The C's back at the left edge, its lower bow in space 2.
    const int y1 = middle(1);
    const Profile back = Columns(f, y1 - g, f + T, y1 + g + 1);
    if (back.max <= (2 * g + 1) / 2)
        return false;
    const Profile bow = band(2, T);
    if (bow.max <= (2 * g + 1) / 2)
        return false;
    // Open on the right.
    const Profile opening = Rows(b - 2 * T, cut.LineY(1), b + T, cut.LineY(3) + 1);
    if (opening.Count() > 0 && opening.min == 0)
        return true;
    // With the opening closed up by blur or a neighbour, the C is still accepted when the lower
    // inner space holds less ink than the upper one, both in its fullest row and on average.
    const Profile s1 = band(1, 0), s2 = band(2, 0);
    return s2.max < s1.max && s2.mean < s1.mean;
}

bool CTimeSignatureReader::SpaceHoldsInk(int left, int right, int y, int space, int grow)
{
    // Tests the rows around y in a space for digit ink. With T = 4, g is 1: a mean of 4 passes at
    // once, and otherwise a fullest row of 5 or less fails. In between, the thinnest row decides,
    // with one pixel less demanded in spaces 0 and 2.
    const int g = (T + 4) / 8;
    const int p = space % 2 == 0 ? 1 : 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int row = attempt == 0 ? y : (space % 2 == 0 ? y + 1 : y - 1);
        const Profile band = Rows(left, row - grow, right, row + grow + 1);
        if (band.Count() == 0)
            return false;
        if (band.mean > T - g)
            return true;
        if (band.max <= T / 2 - g + T)
            return false;
        if (!(band.min <= T / 2 - g - p && band.mean <= 2 * T))
            return true;
    }
    return false;
}

int CTimeSignatureReader::Numerals(ShortRect& rect, const CStaveRecord& stave, const CStaveCut& cut, int left,
                                   int right)
{
    const int H = cut.LineY(4) - cut.LineY(0);
    const int L0 = cut.LineY(0), L2 = cut.LineY(2), L4 = cut.LineY(4);
    // Both halves include the middle line, so a numeral ending on it loses nothing. A column
    // belongs to a run when its half holds more than a quarter of the stave height in ink.
    const Profile upper = Columns(left, L0, right, L2 + 1), lower = Columns(left, L2, right, L4 + 1);
    auto nextRun = [&](const Profile& p, int from, int& s, int& e) {
        s = from;
        while (s < right && p.At(s) <= H / 4)
            ++s;
        if (s >= right)
            return false;
        e = s;
        while (e < right && p.At(e) > H / 4)
            ++e;
        return true;
    };
    int us, ue, ls, le;
    bool hasU = nextRun(upper, left, us, ue), hasL = nextRun(lower, left, ls, le);
    // Walks through the runs of both halves together until one starts at nearly the same place
    // above and below, as two stacked numbers do. When the starts are H / 4 or more apart, the run
    // further left has no partner and is advanced.
    while (hasU && hasL) {
        // A run reaching the window's edge is incomplete, so neither its width nor its digits
        // could be judged.
        if (ue >= right || le >= right)
            return 0;
        if (std::abs(us - ls) >= H / 4) {
            if (us < ls)
                hasU = nextRun(upper, ue + T, us, ue);
            else
                hasL = nextRun(lower, le + T, ls, le);
            continue;
        }
        const int S = (us + ls) / 2;
        const int bl = std::max(left, S - H / 4), br = (ue + le) / 2 + H / 2;
        const Profile block = Columns(bl, L0, br, L4 + 1);
        // The threshold lies between background and ink: a minimum of 8 and a mean of 20 give
        // max(12, 14) = 14. The block grows from the common start to both sides while its columns
        // stay above that.
        const int V = std::max(block.min + block.min / 2, (block.min + block.mean) / 2);
        int p = S, q = S;
        while (p - 1 >= bl && block.At(p - 1) > V)
            --p;
        while (q < br && block.At(q) > V)
            ++q;
        // A narrow block may be one part of a wider number, such as the 1 of a 12. With H = 32 and
        // T = 4 a second part must start within 12 columns, be at least 4 wide and end less than
        // 20 columns on; otherwise the block is just widened by 12.
        if (q - p < H / 4) {
            int x = q;
            while (x < q + 3 * T && x < br && block.At(x) <= V)
                ++x;
            int end = x;
            while (end < br && block.At(end) > V)
                ++end;
            if (end > x && end < q + 5 * T && end - x >= H / 8)
                q = end;
            else
                q = q + 3 * T;
        }
        if (q - p < H / 8) {
            hasU = nextRun(upper, ue + T, us, ue);
            hasL = nextRun(lower, le + T, ls, le);
            continue;
        }
        // Clear above and below, ink in every space.
        const int g = (H + 8) / 16, a = L0 - (H + 4) / 8, b = L4 + (H + 4) / 8;
        const Profile above = Rows(p - T, a - g, q + T, a + g + 1), below = Rows(p, b - g, q, b + g + 1);
        bool ok = above.Count() > 0 && below.Count() > 0 && above.min == 0 && below.min == 0;
        for (int s = 0; ok && s < 4; ++s)
            ok = SpaceHoldsInk(p, q, (cut.LineY(s) + cut.LineY(s + 1)) / 2, s, g);
        if (!ok) {
            hasU = nextRun(upper, ue + T, us, ue);
            hasL = nextRun(lower, le + T, ls, le);
            continue;
        }
        // An eighth is taken off either side so that thin flanks do not lower the mean. A block
        // inked almost solidly over the stave's height is no pair of digits: for a height of 33
        // the mean must stay below 31.
        const int shrink = (q - p + 4) / 8;
        const Profile inner = Columns(p + shrink, L0, q - shrink, L4 + 1);
        const int height = L4 + 1 - L0;
        ShortRect box;
        SetShortRect(box, p, L0, q, L4 + 1);
        int numerator = 0, denominator = 0;
        if (inner.Count() > 0 && inner.mean < height - height / 16 && IsNotBarline(box, stave)
            && ReadDigits(box, stave, numerator, denominator)) {
            // The signature covers its digits where they reach past the block.
            box.left = std::min(box.left, digitColumns.first);
            box.right = std::max(box.right, digitColumns.second);
            rect = box;
            return numerator * 256 + denominator;
        }
        // The first block with ink in the four spaces and room above and below settles the matter.
        // If its digits cannot be read, nothing further right is tried.
        return 0;
    }
    return 0;
}

int CTimeSignatureReader::IsNotBarline(const ShortRect& rect, const CStaveRecord& stave)
{
    // Returns 0 for a shape that looks like a single or double barline and 1 otherwise. Without a
    // column taller than seven eighths of the stave, 28 for H = 32, it cannot be a barline.
    const int H = stave.First().lineY[stave.First().LastLine()] - stave.First().lineY[0];
    const Profile p = Columns(rect.left - T, rect.top, rect.right + T, rect.bottom);
    if (p.max <= H - H / 8)
        return 1;
    struct Run {
        int start, end, high;
    };
    std::vector<Run> runs;
    // Runs are stretches above the mean. Collecting stops at three, because that already rules out
    // both a single and a double line.
    for (int x = p.first; x < p.first + p.Count() && runs.size() < 3;) {
        if (p.At(x) <= p.mean) {
            ++x;
            continue;
        }
        Run r{x, x, 0};
        while (r.end < p.first + p.Count() && p.At(r.end) > p.mean)
            r.high = std::max(r.high, p.At(r.end++));
        runs.push_back(r);
        x = r.end;
    }
    const int tall = p.max - p.max / 4;
    // A single barline is one run thinner than T. For a double one the second run may be up to one
    // and a half T wide, and the first may have any width. Each run must come within a quarter of
    // the tallest column.
    if (runs.size() == 1 && runs[0].end - runs[0].start < T && runs[0].high > tall)
        return 0;
    if (runs.size() == 2 && runs[1].end - runs[1].start < T + T / 2 && runs[0].high > tall && runs[1].high > tall)
        return 0;
    return 1;
}

bool CTimeSignatureReader::IsCutTime(const ShortRect& R, const CStaveCut& cut)
{
    const int L0 = cut.LineY(0), L2 = cut.LineY(2), L3 = cut.LineY(3), L4 = cut.LineY(4);
    // F is a quarter space and E that plus half the stave: 2 and 18 for H = 32. They bound the
    // tallest column found in each half of the sign.
    const int H = L4 - L0, F = (H + 8) / 16, E = F + (H + 1) / 2;
    const Profile all = Columns(R.left, R.top, R.right, R.bottom);
    // The stroke has to cover at least three of the four spaces in one column.
    if (all.max < L3 - L0)
        return false;
    int xs = all.first;
    // xs is the first tallest column, and ws counts the columns from there that keep seven eighths
    // of its ink, which allows for a slightly ragged stroke.
    while (all.At(xs) != all.max)
        ++xs;
    int ws = 0;
    while (all.At(xs + ws) >= all.max - all.max / 8 && xs + ws < R.right)
        ++ws;
    // The C's back stands apart from the stroke: a thickened flat's upright
    // has a blurred edge of its own just left of its tallest column.
    bool leftInk = false;
    for (int x = R.left; x + (H + 4) / 8 < xs; ++x)
        leftInk |= all.At(x) >= (H + 4) / 4;
    if (!leftInk)
        return false;
    // Both strokes are given at least half of T in width, so that one-column peaks a pixel or so
    // apart still meet.
    const int minWidth = (T + 1) / 2;
    // Checks that the tallest columns of one half, seen alone, overlap the stroke found over the
    // whole height. This refuses shapes whose upper and lower strokes stand side by side.
    auto strokeMeets = [&](int top, int bottom) {
        const Profile p = Columns(R.left, top, R.right, bottom);
        if (p.max < F || p.max > E)
            return false;
        int xu = p.first;
        while (p.At(xu) != p.max)
            ++xu;
        int wu = 0;
        while (p.At(xu + wu) == p.max && xu + wu < R.right)
            ++wu;
        const int a0 = xu, a1 = xu + std::max(wu, minWidth), b0 = xs, b1 = xs + std::max(ws, minWidth);
        return a0 < b1 && b0 < a1;
    };
    return strokeMeets(L0 - (H + 4) / 8, L2 + 1) && strokeMeets(L2, L4 + (H + 4) / 8 + 1);
}

bool CTimeSignatureReader::IsCommonTime(const ShortRect& R, const CStaveCut& cut)
{
    const int L0 = cut.LineY(0), L1 = cut.LineY(1), L2 = cut.LineY(2), L3 = cut.LineY(3), L4 = cut.LineY(4);
    // c is a quarter of a space and g half of one: 2 and 4 for H = 32. They keep the bands clear
    // of the stave lines.
    const int H = L4 - L0, c = (H + 8) / 16, g = (H + 4) / 8;
    auto empty = [&](int top, int bottom) {
        const Profile p = Rows(R.left, top, R.right, bottom);
        return p.Count() > 0 && p.mean == 0;
    };
    // The top space gets a second chance with its band moved up by about a quarter of T, in case
    // the C's upper curve reaches a little into it.
    const int up = (T + 2) / 4;
    if (!empty(L0 + c, L1 - c + 1) && !empty(L0 + c - up, L1 - c + 1 - up))
        return false;
    // A stroke passing through the outer space would lift some column far above the mean. Up to 4
    // rows of difference are put down to noise; the bottom space gets the same test.
    const Profile s0 = Columns(R.left, L0 + g, R.right, L1 + 1);
    if (s0.max > s0.mean + 4)
        return false;
    if (!empty(L3 + c, L4 - c + 1))
        return false;
    const Profile s3 = Columns(R.left, L3, R.right, L4 - g + 1);
    if (s3.max > s3.mean + 4)
        return false;
    const Profile middle = Rows(R.left, L1 + c, R.right, L3 - c + 1);
    if (middle.Count() == 0 || middle.mean < c)
        return false;
    const int half = (R.left + R.right) / 2;
    const Profile right = Columns(half, L2 + c, R.right, L3 + 1);
    if (right.max < right.mean + 2)
        return false;
    const Profile upperLeft = Rows(R.left, L1, half, L2 + 1), lowerLeft = Rows(R.left, L2, half, L3 + 1);
    return upperLeft.Count() > 0 && upperLeft.min > 0 && lowerLeft.Count() > 0 && lowerLeft.min > 0;
}

// ---- Numerals.

int CTimeSignatureReader::Glyph::RowWidth(int y, int x0, int x1, bool printed) const
{
    // Counts ink in one row over columns x0 to x1, both included and clipped to the glyph, so a
    // reversed range gives 0. The printed flag picks Printed instead of At as the source.
    int n = 0;
    for (int x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x)
        n += printed ? Printed(x, y) : At(x, y);
    return n;
}

int CTimeSignatureReader::Glyph::ColumnHeight(int x, int y0, int y1, bool printed) const
{
    int n = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, h - 1); ++y)
        n += printed ? Printed(x, y) : At(x, y);
    return n;
}

void CTimeSignatureReader::SetLines(const CStaveRecord& stave, int x)
{
    // Stores the stave lines at column x for GlyphOf, which removes ink by them. They hold until
    // ClearLines and apply to glyphs near x, as a sloping stave lies elsewhere further off.
    CStaveCut cut;
    Cut(stave, x, cut);
    lineCount = std::clamp(cut.lineCount, 0, kMaxLineCount);
    for (int k = 0; k < lineCount; ++k)
        lineY[size_t(k)] = cut.lineY[k];
    const int lines = std::max(1, stave.First().lineCount);
    // The ink that the lines add to a column, shared among them: a background of 10 over 5 lines
    // gives a thickness of 2. Both numbers are kept at 1 or more, which also avoids a division by
    // zero.
    lineThickness = std::max(1, stave.columnBackground / lines);
}

CTimeSignatureReader::Glyph CTimeSignatureReader::GlyphOf(const ShortRect& box) const
{
    // Builds two pixel planes for the box: lined takes the ink as printed, ink leaves out runs
    // that are just a stave line. A box wholly off the page returns a glyph of width 0, which Trim
    // checks for.
    Glyph g;
    const int left = std::max<int>(box.left, 0), top = std::max<int>(box.top, 0);
    const int right = std::min<int>(box.right, page.bitmap.Width()),
              bottom = std::min<int>(box.bottom, page.bitmap.Height());
    if (left >= right || top >= bottom)
        return g;
    g.left = left;
    g.top = top;
    g.w = right - left;
    g.h = bottom - top;
    g.ink.assign(size_t(g.w) * size_t(g.h), 0);
    g.lined.assign(size_t(g.w) * size_t(g.h), 0);
    for (int x = left; x < right; ++x) {
        const uint16_t* record = page.bitmap.ColumnRecord(x);
        if (!record)
            continue;
        for (int y = top; y < bottom;) {
            // The run found may begin above the box, so its length is that of the whole stroke,
            // not of the part inside. The marking below is clipped to the box.
            int start = y, end = y + 1;
            const int colour = page.bitmap.FindColumnRun(x, start, end);
            // Guarantees progress should the run not extend past y; the loop would not end
            // otherwise.
            if (end <= y)
                end = y + 1;
            if (colour == 0) {
                // A run no thicker than a line at a line's row is the line alone.
                bool lineOnly = false;
                // With a thickness of 2, a run of up to 4 rows touching the line's row or a
                // neighbour is dropped. A longer one is a digit's stroke crossing the line and is
                // kept whole, so the digit is not cut apart.
                for (int k = 0; k < lineCount && !lineOnly; ++k)
                    lineOnly =
                        start <= lineY[size_t(k)] + 1 && end > lineY[size_t(k)] - 1 && end - start <= lineThickness + 2;
                for (int r = std::max(start, top); r < std::min(end, bottom); ++r) {
                    g.lined[size_t((r - top) * g.w + (x - left))] = 1;
                    if (!lineOnly)
                        g.ink[size_t((r - top) * g.w + (x - left))] = 1;
                }
            }
            y = std::max(end, y + 1);
        }
    }
    return g;
}

bool CTimeSignatureReader::Trim(ShortRect& box, bool grow) const
{
    // The box grows to ink that goes on past its sides (thin strokes of a
    // digit fall below the level the block was cut at), then shrinks to its ink.
    const int reach = grow ? std::max(2, (box.bottom - box.top) / 4) : 0;
    ShortRect wide = box;
    wide.left = int16_t(std::max(0, box.left - reach));
    wide.right = int16_t(std::min(page.bitmap.Width(), box.right + reach));
    const Glyph all = GlyphOf(wide);
    if (all.w == 0)
        return false;
    // Columns count by their ink away from the top and bottom eighth, where a
    // neighbouring number may reach in across the middle line.
    const int r0 = all.h / 8, r1 = all.h - 1 - all.h / 8;
    int l = box.left - wide.left, r = box.right - wide.left; // glyph columns [l, r)
    // Stops at the first blank column, so growth follows connected columns and does not jump a gap
    // to the next sign.
    while (l > 0 && all.ColumnHeight(l - 1, r0, r1) > 0)
        --l;
    while (r < all.w && all.ColumnHeight(r, r0, r1) > 0)
        ++r;
    box.left = int16_t(wide.left + l);
    box.right = int16_t(wide.left + r);
    const Glyph g = GlyphOf(box);
    if (g.w == 0)
        return false;
    // Columns are tested by the same inner rows as above, while the rows count their full width. A
    // box without ink returns false and must not be used, as its sides may already have moved.
    int x0 = 0, x1 = g.w - 1, y0 = 0, y1 = g.h - 1;
    while (x0 <= x1 && g.ColumnHeight(x0, r0, r1) == 0)
        ++x0;
    while (x1 >= x0 && g.ColumnHeight(x1, r0, r1) == 0)
        --x1;
    while (y0 <= y1 && g.RowWidth(y0, 0, g.w - 1) == 0)
        ++y0;
    while (y1 >= y0 && g.RowWidth(y1, 0, g.w - 1) == 0)
        --y1;
    if (x0 > x1 || y0 > y1)
        return false;
    SetShortRect(box, g.left + x0, g.top + y0, g.left + x1 + 1, g.top + y1 + 1);
    return true;
}

bool CTimeSignatureReader::ReadDigits(const ShortRect& box, const CStaveRecord& stave, int& numerator, int& denominator)
{
    // Reads the number above and the number below the middle line. Both outputs are 0 until read,
    // and the return value is CheckTimePair's, so a half that was not found makes it false.
    numerator = denominator = 0;
    // The line ys averaged over the box's two edges.
    CStaveCut a, b;
    Cut(stave, box.left, a);
    Cut(stave, box.right - 1, b);
    if (a.lineCount < 5 || b.lineCount < 5)
        return false;
    int L[5];
    for (int k = 0; k < 5; ++k)
        L[k] = (a.lineY[k] + b.lineY[k]) / 2;
    // Must come before Trim and the number readers, which extract glyphs without the stave lines.
    // ClearLines further down ends this, so later glyphs do not use stale lines.
    SetLines(stave, (box.left + box.right) / 2);
    ShortRect upper, lower;
    SetShortRect(upper, box.left, box.top, box.right, L[2] + 1);
    SetShortRect(lower, box.left, L[2], box.right, box.bottom);
    const bool hasUpper = Trim(upper), hasLower = Trim(lower);
    // A number much wider than the other is read as two digits first (a 12
    // of a compact font stays narrower than 1.15 times its height).
    const int wu = upper.right - upper.left, wl = lower.right - lower.left;
    if (hasUpper)
        numerator = ReadNumber(upper, L[1] - upper.top, hasLower && 10 * wu > 13 * wl);
    if (hasLower)
        denominator = ReadNumber(lower, L[3] - lower.top, hasUpper && 10 * wl > 13 * wu);
    ClearLines();
    // Records the columns covered by the digits for Numerals, which widens the signature's box
    // with them. With one half found, its own edges serve.
    digitColumns = {hasUpper ? upper.left : lower.left, hasLower ? lower.right : upper.right};
    if (hasUpper && hasLower)
        digitColumns = {std::min(upper.left, lower.left), std::max(upper.right, lower.right)};
    return CheckTimePair(numerator, denominator);
}

int CTimeSignatureReader::ReadNumber(ShortRect box, int mid, bool twoDigitsFirst)
{
    int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0)
        return 0;
    // For a number marked as wide, the reading as 1 plus a digit comes first, because the pair
    // could otherwise pass for a single round digit. If it fails, the usual order below still
    // applies.
    if (twoDigitsFirst) {
        const int number = ReadTwoDigits(box, mid);
        if (number > 0) {
            lastPath = 2;
            return number;
        }
    }
    // From 1.15 times its height upwards a number is too broad for one digit: at 20 rows that is
    // 23 columns. The sides are then cut back to columns with ink in the inner rows, which may
    // make it narrow enough again.
    if (115 * h <= 100 * w) {
        // Only the columns with ink away from the top and bottom tenth.
        const Glyph g = GlyphOf(box);
        int x0 = 0, x1 = g.w - 1;
        while (x0 <= x1 && g.ColumnHeight(x0, h / 10, h - 1 - h / 10) == 0)
            ++x0;
        while (x1 >= x0 && g.ColumnHeight(x1, h / 10, h - 1 - h / 10) == 0)
            --x1;
        if (x0 <= x1) {
            box.right = int16_t(box.left + x1 + 1);
            box.left = int16_t(box.left + x0);
            w = box.right - box.left;
        }
    }
    // Records which readings were tried last: bit 1 for a single digit, bit 2 for two digits, so 3
    // means that the single digit failed first.
    lastPath = 0;
    if (115 * h >= 100 * w) {
        lastPath = 1;
        const int digit = ClassifyDigit(box, mid);
        if (digit > 0)
            return digit;
    }
    lastPath |= 2;
    return ReadTwoDigits(box, mid);
}

int CTimeSignatureReader::ReadTwoDigits(const ShortRect& box, int mid)
{
    // Two digits, the first a 1.
    const int w = box.right - box.left, h = box.bottom - box.top;
    const Glyph g = GlyphOf(box);
    std::vector<int> columns(static_cast<size_t>(g.w));
    for (int x = 0; x < g.w; ++x)
        columns[size_t(x)] = g.ColumnHeight(x, 0, g.h - 1);
    // The 1 is the tallest column in the left third and must fill about four fifths of the height,
    // 16 of 20 rows.
    const int c = WidestOf(columns, 0, (w + 1) / 3);
    if (c < 0 || columns[size_t(c)] < (4 * h + 2) / 5)
        return 0;
    // The gap is the emptiest column within a further third of the width. If more than half the
    // height is inked even there, the strokes belong to one digit.
    const int gap = ThinnestOf(columns, c, c + (w + 1) / 3);
    if (gap < 0 || columns[size_t(gap)] > h / 2)
        return 0;
    ShortRect rest = box;
    rest.left = int16_t(box.left + gap);
    // Trimmed without growing, as growth to the left could take the 1 back in.
    if (!Trim(rest, false))
        return 0;
    const int rw = rest.right - rest.left, rh = rest.bottom - rest.top;
    if (100 * rw >= 115 * rh)
        return 0;
    // Trimming may have lowered the top, so the middle row is counted anew from there. A 0 from
    // the classifier means failure, hence 10 cannot be returned: a 2 gives 12, an unread digit
    // gives 0.
    const int d = ClassifyDigit(rest, mid - (rest.top - box.top));
    return d > 0 ? 10 + d : 0;
}

int CTimeSignatureReader::ClassifyDigit(const ShortRect& box, int mid)
{
    const Glyph g = GlyphOf(box);
    return ClassifyGlyph(g, mid, T);
}

int CTimeSignatureReader::AnalyseHole(const Glyph& g, int top, int bottom, int startRow, bool upper)
{
    // Describes the white area in one half of a digit. 0x300 means open to the left, 3 open to the
    // right, 0x200 closed with the left side thinner, 2 closed with the right side thinner, 0
    // closed with even sides, and 0xFFFF no usable hole. ClassifyHoles combines the two halves.
    const int hh = bottom - top;
    if (hh < 4 || g.w < 3)
        return 0xFFFF;
    const int left = 0, right = g.w; // the glyph's edges: columns 0 .. w - 1
    // Widens from x to the run of equal colour in row y, both ends included. The columns just
    // outside the glyph count as white, so a white run ending at -1 or at w is open on that side,
    // while an ink run stops at the edge.
    auto runOf = [&](int x, int y, bool ink, int& a, int& b) {
        a = x;
        b = x;
        while (a - 1 >= -1 && (a - 1 < 0 ? !ink : g.At(a - 1, y) == ink)) {
            --a;
            if (a < 0)
                break;
        }
        while (b + 1 <= g.w && (b + 1 >= g.w ? !ink : g.At(b + 1, y) == ink)) {
            ++b;
            if (b >= g.w)
                break;
        }
    };
    // 1. The seed in the middle row of the half.
    const int ys = upper ? startRow - hh / 2 : startRow - hh / 2;
    int seed = (left + right - 1) / 2;
    // When the middle pixel is ink, the search moves to the white beside it: first to the left,
    // and if that is open, to the right. Ink across the whole width, or no enclosed white, gives
    // up.
    if (g.At(seed, ys)) {
        int a, b;
        runOf(seed, ys, true, a, b);
        if (a <= left + 1 && b >= right - 2)
            return 0xFFFF;
        int wa, wb;
        if (a - 1 > left) {
            runOf(a - 1, ys, false, wa, wb);
            if (wa > left) {
                seed = (wa + wb) / 2;
            } else {
                runOf(b + 1, ys, false, wa, wb);
                if (wb >= right - 1)
                    return 0xFFFF;
                seed = (wa + wb) / 2;
            }
        } else {
            if (b + 1 >= right)
                return 0xFFFF;
            runOf(b + 1, ys, false, wa, wb);
            if (wb >= right - 1)
                return 0xFFFF;
            seed = (wa + wb) / 2;
        }
    }
    // 2. The hole's lowest row.
    int y = startRow;
    int clear = 0;
    while (y >= top && !g.At(seed, y) && clear < hh / 4) {
        ++clear;
        --y;
    }
    int low = startRow;
    if (clear < hh / 4) {
        while (y >= top && !g.At(seed, y))
            --y;
        while (y >= top && g.At(seed, y))
            --y;
        if (y < top)
            return 0xFFFF;
        low = y;
    }
    // 3. Up to the row under the ink above.
    int x = seed, row = low;
    int openLeft = 0, openRight = 0;
    // Climbs row by row, centring x in the white each time so that it follows a slanting hole.
    // Touching a side in any row marks the hole as open there, and open to the left takes
    // precedence.
    for (;;) {
        int a, b;
        runOf(x, row, false, a, b);
        if (a < left)
            openLeft = 1;
        if (b >= right)
            openRight = 1;
        x = (std::max(a, 0) + std::min(b, g.w - 1)) / 2;
        if (row - 1 < top || g.At(x, row - 1))
            break;
        --row;
    }
    if (openLeft)
        return 0x300;
    if (openRight)
        return 3;
    // 4. Down through the hole, measuring the ink on both sides.
    struct Edge {
        int outerLeft, innerLeft, innerRight, outerRight;
    };
    std::vector<Edge> rows;
    int clipped = 0;
    for (int r = row; r < std::min(bottom, row + kHoleRows); ++r) {
        if (g.At(x, r))
            break;
        int a, b;
        runOf(x, r, false, a, b);
        if (a <= left - 1 || a <= 0)
            return 0x300;
        if (b >= right || b >= g.w - 1)
            return 3;
        int la, lb, ra, rb;
        // The ink on either side of the white gives the wall thickness. With ink in columns 2 to
        // 4, white in 5 to 10 and ink in 11 to 13, the left wall is 5 - 2 = 3 and the right one 13
        // - 10 = 3.
        runOf(a - 1, r, true, la, lb);
        runOf(b + 1, r, true, ra, rb);
        if (la <= 0)
            ++clipped;
        if (rb >= g.w - 1)
            ++clipped;
        rows.push_back({std::max(la, 0), a, b, std::min(rb, g.w - 1)});
        x = (a + b) / 2;
    }
    const int n = int(rows.size());
    // Fewer than four rows say too little. Nor is a verdict given when the walls touch the glyph's
    // edge as often as there are rows, both sides counted.
    if (n < 4 || clipped >= n)
        return 0xFFFF;
    // 6. The thinner side over the rows nearer the digit's middle.
    const int from = upper ? n / 2 - 1 : 0, to = upper ? n - 1 : std::min(n - 1, n / 2 + 1);
    int sumL = 0, sumR = 0, minL = 1 << 20, minR = 1 << 20, count = 0;
    for (int i = std::max(from, 0); i <= to; ++i) {
        const int l = rows[size_t(i)].innerLeft - rows[size_t(i)].outerLeft;
        const int r = rows[size_t(i)].outerRight - rows[size_t(i)].innerRight;
        sumL += l;
        sumR += r;
        minL = std::min(minL, l);
        minR = std::min(minR, r);
        ++count;
    }
    if (count == 0)
        return 0xFFFF;
    const int meanL = (sumL + count / 2) / count, meanR = (sumR + count / 2) / count;
    // The walls must differ by a third of their mean, but at least by 2. Means of 3 and 7 give ((5
    // + 1) / 3) = 2, and as 3 <= 7 - 2 the left side is the thinner one. The left side is tested
    // first.
    const int I = std::max(((meanL + meanR) / 2 + 1) / 3, 2);
    int answer = 0;
    if (minL < minR - I || meanL <= meanR - I)
        answer = 0x200;
    else if (minR < minL - I || meanR <= meanL - I)
        answer = 2;
    // 7. The hole bends out and back in.
    int good = 0, bad = 0;
    // A round hole widens in its first half and narrows in its second. Each edge's step is counted
    // as fitting that or not; steps of 0 are skipped, so straight walls pass.
    for (int i = 1; i < n; ++i) {
        const Edge& p = rows[size_t(i - 1)];
        const Edge& c = rows[size_t(i)];
        const bool firstHalf = i <= n / 2;
        const int moves[4] = {p.outerLeft - c.outerLeft, p.innerLeft - c.innerLeft, c.innerRight - p.innerRight,
                              c.outerRight - p.outerRight}; // positive: outward
        for (int m : moves) {
            if (m == 0)
                continue;
            if ((m > 0) == firstHalf)
                ++good;
            else
                ++bad;
        }
    }
    return good >= bad ? answer : 0xFFFF;
}

// Names a round digit from its two holes, or returns 0 if either has no verdict or the pair fits
// none. The uncertain flag marks weaker evidence, and ClassifyGlyph checks the answer against its
// own profiles.
int CTimeSignatureReader::ClassifyHoles(const Glyph& g, bool& uncertain)
{
    uncertain = false;
    const int middle = g.h / 2;
    // The middle row belongs to neither half, since a crossbar or waist there would block both
    // holes.
    const int U = AnalyseHole(g, 0, middle, middle - 1, true);
    const int L = AnalyseHole(g, middle + 1, g.h, g.h - 1, false);
    if (U == 0xFFFF || L == 0xFFFF)
        return 0;
    auto isLeft = [](int c) { return (c & 0xFF00) == 0x300 || (c & 0xFF00) == 0x200; };
    auto isRight = [](int c) { return (c & 0xFF) == 3 || (c & 0xFF) == 2; };
    // Two holes open or thin on the left make a 3, uncertain when both are wide open. The order of
    // the tests counts, as the later ones assume this case is gone.
    if (isLeft(U) && isLeft(L)) {
        uncertain = U == 0x300 && L == 0x300;
        return 3;
    }
    if (U == 0x300 && !isLeft(L) && !isRight(L))
        return 3;
    if (U == 0 && L == 0) {
        uncertain = true;
        return 8;
    }
    if (U == 2 && L == 0x200)
        return 8;
    // A gap or thin wall at the upper right above a hole that is not open makes a 6; the mirrored
    // case below, closed above and weak at the lower left, makes a 9.
    if (isRight(U) && (U & 0xFF00) != 0x300 && L != 0x300 && L != 3) {
        uncertain = U == 3;
        return 6;
    }
    if (U == 0 && isLeft(L) && !isRight(L)) {
        uncertain = L == 0x300;
        return 9;
    }
    return 0;
}

int CTimeSignatureReader::FourByCrossbar(const Glyph& g, int m)
{
    // Returns 4 or 0. Here T and V are step counters, not the thickness unit.
    const int w = g.w, h = g.h;
    // The crossbar: the first row below the middle whose ink, from the right
    // stroke leftwards, reaches across a quarter of the box.
    int bar = -1;
    for (int y = std::max(m, 0); y < h && bar < 0; ++y) {
        int x = w - 1;
        while (x >= 0 && !g.At(x, y))
            --x;
        const int stroke = x;
        while (x >= 0 && g.At(x, y))
            --x;
        // The ink run is measured from the rightmost ink leftwards. In a box 20 wide it must be at
        // least 5 long to be the crossbar rather than the stem alone.
        if (stroke >= 0 && stroke - x >= (w + 2) / 4)
            bar = y;
    }
    if (bar < 0)
        return 0;
    // Going down: the diagonal's left edge above the crossbar, then the first
    // ink from the left below it. Steps left count T; steps right, or an edge
    // held at the box's left, count V.
    int T = 0, V = 0, u = 0, previous = -1;
    for (int y = std::max(bar - kHoleRows, 0); y < std::min(h, bar + kHoleRows); ++y) {
        int x = 0;
        while (x < w && !g.At(x, y))
            ++x;
        if (x >= w)
            continue;
        ++u;
        if (previous >= 0 && x < previous)
            ++T;
        if (previous >= 0 && (x > previous || (x == 0 && previous == 0)))
            ++V;
        previous = x;
    }
    // u is the number of rows with ink. For u = 32 there must be more than 4 steps left, fewer
    // than 8 to the right or held, and a lead of at least 2: 6 against 3 passes.
    return T > (u + 4) / 8 && V < (u + 2) / 4 && T >= V + std::max((u + 8) / 16, 2) ? 4 : 0;
}

int CTimeSignatureReader::ClassifyGlyph(const Glyph& g, int m, int T)
{
    // Tries the digits in a fixed order: 2, then the round 3, 6, 8 and 9, then 5, then 4 and 1. A
    // shape that fails one test falls through to the next, so loosening an early test can take
    // digits away from later ones.
    const int w = g.w, h = g.h;
    if (w < 2 || h < 4)
        return 0;
    const int hw = w / 2, qw = w / 4, mc = w / 2;
    // Row and column counts use the print including stave lines, whereas the walks along edges and
    // holes use At.
    auto rowsOf = [&](int x0, int x1) {
        std::vector<int> v(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            v[size_t(y)] = g.RowWidth(y, x0, x1, true);
        return v;
    };
    auto columnsOf = [&](int y0, int y1) {
        std::vector<int> v(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            v[size_t(x)] = g.ColumnHeight(x, y0, y1, true);
        return v;
    };
    const std::vector<int> whole = rowsOf(0, w - 1), leftHalf = rowsOf(0, mc - 1), rightHalf = rowsOf(mc, w - 1);
    const std::vector<int> leftQuarter = rowsOf(0, mc / 2 - 1), rightQuarter = rowsOf(mc + (w - mc) / 2, w - 1);
    const std::vector<int> thirdQuarter = rowsOf(mc, mc + (w - mc) / 2 - 1);
    const std::vector<int> columns = columnsOf(0, h - 1);
    auto at = [](const std::vector<int>& v, int i) { return ValueAt(v, i); };

    // 1. Two.
    {
        // A 2 has ink at the upper right and along the foot, but a thin right side somewhere
        // between. For h = 20 and hw = 8 the right half must average over 1 in rows 0 to 5 and
        // over 2 in rows 18 and 19, and drop to 3 or less below the middle.
        bool two = MeanOf(rightHalf, 0, (h + 2) / 4) > (hw + 4) / 8
                   && MeanOf(rightHalf, (7 * h + 4) / 8, h - 1) > (hw + 2) / 4;
        if (two) {
            const int t = ThinnestOf(rightHalf, m + h / 64, (7 * h + 4) / 8);
            two = t >= 0 && at(rightHalf, t) <= (3 * hw + 4) / 8;
        }
        two = two && MeanOf(whole, (3 * h + 2) / 4, h - 1) >= (3 * w + 4) / 8;
        two = two && MeanOf(leftHalf, 1, (h + 2) / 4) >= (hw + 2) / 4
              && MeanOf(leftHalf, (3 * h + 2) / 4, h - 2) >= (hw + 2) / 4 - 1;
        if (two) {
            const std::vector<int> lowerColumns = columnsOf(h / 2, h - 1);
            // No column of the lower half may rise far above the mean of its middle part, 4 rows
            // at h = 20; a taller one would be a stem.
            const int high = at(lowerColumns, WidestOf(lowerColumns, 0, w - 1));
            two = high - MeanOf(lowerColumns, w / 4, 3 * w / 4) <= 2 * ((h / 2) / 5);
        }
        if (two) {
            // Below the middle the left edge of a 2 runs down to the left. Rows already touching
            // the left side are skipped first, and then steps to the left must outnumber steps to
            // the right by at least 2.
            int y = m + 2;
            while (y < h && g.At(0, y))
                ++y;
            int leftMoves = 0, rightMoves = 0, previous = -1;
            for (int n = 0; y < h && n < kHoleRows; ++y, ++n) {
                int x = 0;
                while (x < w && !g.At(x, y))
                    ++x;
                if (x >= w)
                    continue;
                if (previous >= 0 && x < previous)
                    ++leftMoves;
                if (previous >= 0 && x > previous)
                    ++rightMoves;
                previous = x;
            }
            if (leftMoves >= rightMoves + 2)
                return 2;
        }
    }
    // 2. Round digits.
    {
        // Many columns inked over the full height mean a block rather than a round digit.
        int fullColumns = 0;
        for (int v : columns)
            fullColumns += v == h;
        const int top = WidestOf(columns, 0, w - 1);
        const int p1 = WidestOf(columns, 0, w / 2), p2 = WidestOf(columns, w / 2 + 1, w - 1);
        bool round = fullColumns <= (2 * w + 2) / 4 + 1 && at(columns, top) >= (4 * h + 2) / 5 && p1 >= 0 && p2 >= 0;
        if (round) {
            // Round digits have a tall column in each half and a lower valley between them. For h
            // = 20 the lower peak may lie 8 below the highest column, and the valley must lie at
            // least 6 below that peak.
            const int lower = std::min(at(columns, p1), at(columns, p2));
            const int valley = ThinnestOf(columns, p1, p2);
            round = at(columns, top) - lower <= (2 * h + 2) / 5 && valley >= 0
                    && at(columns, valley) <= lower - (3 * h + 5) / 10;
        }
        round = round && MeanOf(rightHalf, 2, m - 2) >= (hw + 2) / 4 && MeanOf(rightHalf, m + 2, h - 2) >= (hw + 2) / 4
                && MeanOf(rightHalf, (3 * h + 2) / 4, h - 2) > (hw + 4) / 8;
        round = round && MeanOf(leftHalf, 2, (h + 2) / 4) >= (hw + 2) / 4
                && MeanOf(leftHalf, (3 * h + 2) / 4, h - 2) >= (hw + 2) / 4;
        if (round) {
            const int a = (h + 2) / 4, b = (3 * h + 2) / 4;
            // These flags check the hole reading: a gap at the upper right speaks for 6, a left
            // side without thin rows against 3, a dip in the left edge for the waist of an 8, and
            // an even right side for 9.
            const bool thinRight = at(rightHalf, ThinnestOf(rightHalf, h / 4, m)) <= (hw + 2) / 5;
            const bool fullLeft = at(leftHalf, ThinnestOf(leftHalf, a, b)) > (hw + 4) / 8;
            bool leftDip = false, narrowed = false;
            for (int y = a + 1; y <= b && y < h; ++y) {
                if (at(leftQuarter, y) < at(leftQuarter, y - 1))
                    narrowed = true;
                if (narrowed && at(leftQuarter, y) > at(leftQuarter, y - 1))
                    leftDip = true;
            }
            bool straightRight =
                qw - at(rightQuarter, ThinnestOf(rightQuarter, a, b)) <= (MeanOf(rightQuarter, 0, h - 1) + 1) / 2;
            if (straightRight) {
                int rises = 0, falls = 0, risesBefore = 0, risesAfter = 0;
                // Looks for one single hump in the third quarter: more than two double rises
                // before the first fall, none after it, and more than two falls. Such a bulge
                // means that the right side is not straight after all.
                for (int y = a; y + 2 <= b - 1; ++y) {
                    const int v0 = at(thirdQuarter, y), v1 = at(thirdQuarter, y + 1), v2 = at(thirdQuarter, y + 2);
                    if (v1 > v0 && v2 > v1) {
                        ++rises;
                        if (falls == 0)
                            ++risesBefore;
                        else
                            ++risesAfter;
                    }
                    if (v1 < v0 && v2 < v1)
                        ++falls;
                }
                const bool bulge = risesBefore > 2 && risesAfter == 0 && falls > 2;
                straightRight = !bulge;
            }
            bool uncertain = false;
            int digit = ClassifyHoles(g, uncertain);
            // The flags overrule the holes. An 8 stands only with a full left side that dips and a
            // right side that is not straight; otherwise it becomes 3, 6 or 9. A 3 is not
            // questioned, and a doubtful 6 without the thin right side becomes 0, so the later
            // tests still run.
            if (digit == 6) {
                if (!thinRight)
                    digit = uncertain ? 0 : 8;
            } else if (digit == 8) {
                if (!fullLeft)
                    digit = 3;
                else if (!leftDip)
                    digit = 6;
                else if (straightRight)
                    digit = 9;
            } else if (digit == 9) {
                if (!straightRight)
                    digit = 3;
            }
            if (digit)
                return digit;
        }
    }
    // 3. Five.
    {
        // A 5 has a thin left side above or below the middle. The widest row of the left half must
        // lie close to the middle from both directions: for h = 20 not above row 8 in the upper
        // part, nor below row 13 in the lower.
        const int t1 = ThinnestOf(leftHalf, h / 4, m), t2 = ThinnestOf(leftHalf, m, (3 * h + 2) / 4);
        bool five = t1 >= 0 && t2 >= 0 && std::min(at(leftHalf, t1), at(leftHalf, t2)) <= (3 * hw + 4) / 8;
        five = five && WidestOf(leftHalf, h / 8, m - h / 8) >= (3 * h + 4) / 8;
        const int lowWide = WidestOf(leftHalf, m + h / 8, (7 * h + 4) / 8);
        five = five && lowWide >= 0 && lowWide <= (5 * h + 4) / 8;
        const int tr = ThinnestOf(rightHalf, h / 4, m - h / 64);
        five = five && tr >= 0 && at(rightHalf, tr) <= (hw + 2) / 4;
        if (five) {
            bool opens = false;
            const int x = (w + 1) / 2 - 1;
            // Around a quarter of the height the white at the centre must run out to the right
            // edge with ink to its left, the opening under the flag. Five rows are tried because
            // the flag's thickness varies.
            for (int y = (h + 2) / 4 - 2; y <= (h + 2) / 4 + 2 && !opens; ++y) {
                if (y < 0 || y >= h || g.At(x, y))
                    continue;
                int a = x, b = x;
                while (a - 1 >= 0 && !g.At(a - 1, y))
                    --a;
                while (b + 1 < w && !g.At(b + 1, y))
                    ++b;
                opens = a > 0 && b >= w - 1;
            }
            five = opens;
        }
        if (five) {
            // The lower bowl must be open or thin on the left, which sets the 5 apart from a 6.
            const int lower = AnalyseHole(g, h / 2 + 1, h, h - 1, false);
            if (lower == 0x300 || lower == 0x200)
                return 5;
        }
    }
    // 4. Four and one.
    if (MeanOf(leftQuarter, (h + 4) / 8, m / 2) <= (qw + 1) / 2
        && at(columns, WidestOf(columns, 0, w - 1)) >= (3 * h + 2) / 4) {
        const int e = (h + 4) / 8;
        // A crossbar is expected below the middle, so the wide rows there must not all be thin on
        // average. The foot and the widest row are then checked as well: for w = 16 some row must
        // hold at least 9.
        bool bar = !(MeanOf(whole, m + e, h - e - 1) < (h + 2) / 4 && MeanOf(whole, m, m + e - 1) < (h + 1) / 2);
        // The foot of the stem below the crossbar is neither a hairline nor the whole width.
        const auto foot = [&](int v) { return v > (w + 4) / 8 && v <= (3 * w + 2) / 4; };
        bar = bar
              && (foot(MeanOf(whole, 7 * h / 8, 11 * h / 12)) || foot(MeanOf(whole, 5 * h / 6, 7 * h / 8))
                  || foot(at(whole, ThinnestOf(whole, h - 5, h - 1))));
        const int wide = WidestOf(whole, m + e, h - e - 1);
        bar = bar && wide >= 0 && at(whole, wide) >= (5 * w + 4) / 9;
        // Once a crossbar is assumed the answer is 4 or nothing; the test for 1 is not tried.
        if (bar)
            return FourByCrossbar(g, m);
        const int c = (h + 5) / 10;
        // A 1 is slightly wider above than below because of its flag, by more than half of T, and
        // its lower stem hardly varies: by w / 8 at most, so by 2 columns for w = 16.
        const int upperMean = MeanOf(whole, c, m - c), lowerMean = MeanOf(whole, m + c, h - c - 1);
        int lo = 1 << 20, hi = 0;
        for (int y = m + c; y <= h - c - 1 && y < h; ++y) {
            lo = std::min(lo, at(whole, y));
            hi = std::max(hi, at(whole, y));
        }
        if (upperMean >= (h + 4) / 8 && lowerMean >= (h + 4) / 8 && lowerMean + T / 2 < upperMean && hi - lo <= w / 8)
            return 1;
    }
    return 0;
}

// ---- The quick test of the key search.

int CTimeSignatureReader::StartsAt(const ShortRect& given, const CStaveRecord& stave)
{
    // Judges from a narrow strip whether a signature begins at the rectangle's left edge, and
    // returns its code or 0. The tests run in the order common time, numerals, cut time.
    CStaveCut cut;
    Cut(stave, given.left, cut);
    if (cut.lineCount < 5)
        return 0;
    const int L0 = cut.LineY(0), L2 = cut.LineY(2), L4 = cut.LineY(4);
    const int H = L4 - L0;
    if (H <= 0)
        return 0;
    // Just the first part of the sign is looked at: for H = 32, 8 - 2 = 6 columns, or fewer if the
    // rectangle is narrower.
    const int left = given.left, right = std::min<int>(given.left + H / 4 - (H + 8) / 16, given.right);
    if (right <= left)
        return 0;
    const int band = 2 * ((H + 2) / 4);
    struct Band {
        int emptyRows = 0, inkedRows = 0;
        Profile columns;
    };
    auto measure = [&](int top) {
        Band b;
        const Profile rows = Rows(left, top, right, top + band);
        for (int v : rows.v)
            (v == 0 ? b.emptyRows : b.inkedRows)++;
        // Rows cut off by the page edge count as empty, so the two counts add up to the band's
        // height.
        b.emptyRows += band - rows.Count();
        b.columns = Columns(left, top, right, top + band);
        return b;
    };
    // Three bands of two spaces each are centred on the middle line. The outer two thus cover one
    // space inside the stave and one beyond it.
    const int middleTop = L2 - band / 2;
    const Band middle = measure(middleTop), upper = measure(middleTop - band), lower = measure(middleTop + band);
    auto sparse = [&](const Band& b) {
        return b.inkedRows < H / 4 - H / 16 && b.inkedRows < b.columns.mean + b.columns.min;
    };
    if (middle.emptyRows <= T && sparse(upper) && sparse(lower)) {
        // Common time unless the middle band shows narrow strokes only.
        const int K = middle.inkedRows / 16 + middle.inkedRows / 2;
        const int L = std::clamp((upper.columns.min + lower.columns.min) / 2, T + T / 2, 2 * T);
        const Profile& p = middle.columns;
        // Finds the first stroke with a rising level, as in FindTimeSignature, and then a second
        // one. A narrow stroke with white after it and at most a narrow second one is no C, so the
        // numerals are tried next.
        int x = left, level = K;
        while (x < right && p.At(x) <= level)
            ++x;
        const int firstStart = x;
        while (x < right && p.At(x) > level) {
            level = std::max(level, p.At(x) - p.At(x) / 4);
            ++x;
        }
        const int firstWidth = x - firstStart;
        bool narrow = firstWidth > 0 && firstWidth <= L && x < right;
        if (narrow) {
            while (x < right && p.At(x) <= level)
                ++x;
            const int secondStart = x;
            while (x < right && p.At(x) > level)
                ++x;
            narrow = secondStart >= right || x - secondStart <= T + T / 2;
        }
        if (!narrow)
            return kCommonTimeCode;
    }
    // A digit fills about half of its band, the other half lying outside the stave. With band 16
    // and T = 4, between 6 and 12 rows must hold ink.
    const int lowInk = (band - T + 1) / 2, highInk = (band + 2 * T + 1) / 2;
    auto numeralBand = [&](const Band& b) { return b.inkedRows >= lowInk && b.inkedRows <= highInk; };
    if (middle.emptyRows < T && numeralBand(upper) && numeralBand(lower)) {
        ShortRect box;
        // Now the full width given is used, with an eighth of the stave height added above and
        // below. If the digits cannot be read the answer is 0, without going on to cut time.
        SetShortRect(box, given.left, L0 - (H + 4) / 8, given.right, L4 + (H + 4) / 8 + 1);
        int numerator = 0, denominator = 0;
        if (ReadDigits(box, stave, numerator, denominator))
            return numerator * 256 + denominator;
        return 0;
    }
    // Cut time: a narrow stroke over the whole height with the C to its left,
    // both in the rectangle's first half stave height.
    ShortRect box;
    SetShortRect(box, given.left, L0, std::min<int>(given.right, given.left + H / 2), L4 + 1);
    return IsCutTime(box, cut) ? kCutTimeCode : 0;
}

int CPageRecognizer::TimeSignatureStartsAt(const ShortRect& rect) const
{
    // The stave whose lines span the rectangle's middle row.
    const int y = (rect.top + rect.bottom) / 2;
    const CStaveTable& table = Staves();
    // The count is clamped to the table's capacity, so a bad value cannot lead past its end.
    for (int k = 0; k < std::clamp(int(table.count), 0, kMaxStaves); ++k) {
        const CStaveRecord& stave = table.records[size_t(k)];
        const CStaveCut& cut = stave.First();
        if (cut.lineCount < 5 || y < cut.lineY[0] || y > cut.lineY[cut.LastLine()])
            continue;
        // A new reader for each call keeps this method const and carries no lines or digit columns
        // over from an earlier test.
        CTimeSignatureReader reader(*this);
        return reader.StartsAt(rect, stave);
    }
    return 0;
}
