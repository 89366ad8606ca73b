// Key signatures right of a clef or a barline: template rows of sharps and
// flats, each accidental found by profiles and confirmed by its shape score.

#include <algorithm>
#include <cstring>

#include "recognition/page/PageRecognizer.h"
#include "recognition/signs/ClefSearch.h"
#include "recognition/signs/KeyTemplates.h"
#include "recognition/signs/SignProfiles.h"
#include "recognition/signs/TimeSignatures.h"

// Searches for a row of up to seven sharps or flats at the stave positions listed in this table,
// and separately reads the naturals that cancel a key in force. LocateKeySignature walks one row
// of sharps and one of flats through LocateAccidentalRow, then ChooseKeyRow settles between them.
// The walker sends each code to the sharp or flat finder, beginning each window where the last
// sign ended. A finder takes its rectangle as the search window and passes it on to the scorer for
// the result, so a caller that wants to retry must save it first. FindCancellingNaturals uses the
// same table but begins from shape records already collected.
const std::array<std::array<uint8_t, 7>, 10> KeyAccidentalTemplates = {{
    {136, 133, 137, 134, 131, 135, 132},
    {132, 135, 131, 134, 130, 133, 136},
    {133, 130, 134, 131, 135, 132, 136},
    {129, 132, 128, 131, 134, 137, 133},
    {135, 132, 136, 133, 137, 134, 131},
    {131, 134, 130, 133, 129, 132, 128},
    {130, 134, 131, 135, 132, 136, 133},
    {133, 136, 132, 135, 131, 134, 130},
    {134, 131, 135, 132, 129, 133, 130},
    {130, 133, 129, 132, 128, 131, 134},
}};

// Returns 1-based rows of KeyAccidentalTemplates, sharps first and flats second. {0, 0} means the
// clef kind has no row, so callers must test for it before they subtract one to index the table.
std::array<int, 2> KeyTemplateRows(int clefKind)
{
    switch (clefKind) {
    case 1:
    case 7: return {1, 2};
    case 3: return {3, 4};
    case 4: return {5, 6};
    case 5: return {7, 8};
    case 2:
    case 8: return {9, 10};
    default: return {0, 0};
    }
}

namespace {

int Line(const CStaveCut& cut, int k)
{
    const int last = std::clamp(cut.lineCount, 1, 5) - 1;
    return cut.lineY[std::clamp(k, 0, last)];
}

} // namespace

int PositionCodeY(const CStaveCut& cut, int code)
{
    const int H = Line(cut, 4) - Line(cut, 0);
    if (code >= 128 && code <= 136)
        return (Line(cut, (137 - code) / 2) + Line(cut, (136 - code) / 2)) >> 1;
    if (code < 128)
        return ((Line(cut, (129 - code) / 2) + Line(cut, (128 - code) / 2)) >> 1) + H;
    return ((Line(cut, (145 - code) / 2) + Line(cut, (144 - code) / 2)) >> 1) - H;
}

namespace {

// Line heights are interpolated at the given x because a stave may slope or bend across the page,
// so a cut holds only near its own column.
CStaveCut CutAt(const CStaveRecord& geometry, int x)
{
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, geometry);
    return cut;
}

// Saturates instead of wrapping, so a coordinate out of range stays on its own side of the page.
int16_t S16(int v)
{
    return int16_t(std::clamp(v, -32768, 32767));
}

// The first column of a blank run at least run wide or reaching the profile's
// end: where the stave stops. Worn thin lines all break together at single
// columns. p.count when there is none.
int StaveEndColumn(const CPageRecognizer::SignProfile& p, int run)
{
    // At least two, so a single blank column is passed over unless it is the last one. With run 2,
    // the values 5 0 4 0 0 3 give column 3: the blank at column 1 is too short.
    run = std::max(run, 2);
    for (int i = 0; i < p.count;) {
        if (p[i] != 0) {
            ++i;
            continue;
        }
        int n = 1;
        while (i + n < p.count && p[i + n] == 0 && n < run)
            ++n;
        if (n >= run || i + n == p.count)
            return i;
        i += n;
    }
    return p.count;
}

} // namespace

uint16_t CPageRecognizer::LocateKeySignature(int afterClef, int clefKind, ShortRect* rects,
                                             const CStaveRecord& geometry, int leftLimit) const
{
    // An octave clef's key stands where its plain clef's does.
    clefKind = PlainClefKind(clefKind);
    const std::array<int, 2> rows = KeyTemplateRows(clefKind);
    if (!rects || rows[0] == 0)
        return 0;
    // Eight entries for seven accidentals, because the row walker also prepares the rectangle
    // after the last one. The caller's array must hold eight as well, since the whole of A or B is
    // copied over it.
    ShortRect A[8] = {}, B[8] = {};
    A[0].left = A[0].right = B[0].left = B[0].right = rects[0].right;
    A[0].bottom = B[0].bottom = rects[0].bottom;
    // The top field carries the kind of accidental into LocateAccidentalRow, which reads it before
    // the rectangle is used as a search window.
    A[0].top = kSharpMarker;
    B[0].top = kFlatMarker;
    const int T = thicknessUnit;
    if (afterClef) {
        if (clefKind == 1)
            A[0].left = S16(A[0].left - T);
        if (clefKind == 1 || clefKind == 7 || clefKind == 4 || clefKind == 5)
            B[0].left = S16(B[0].left + T);
    }
    const int s = LocateAccidentalRow(A, rows[0], geometry, afterClef == 0, leftLimit);
    const int f = LocateAccidentalRow(B, rows[1], geometry, afterClef == 0, leftLimit);
    // The choice weighs both counts and where each row's first rectangle ended up. The caller's
    // rectangles are left untouched when neither flag is set.
    const uint16_t key = ChooseKeyRow(s, A[0].left, f, B[0].left, T);
    if (key & kKeySharps)
        std::memcpy(rects, A, sizeof A);
    if (key & kKeyFlats)
        std::memcpy(rects, B, sizeof B);
    return key;
}

// Returns how many accidentals of the row stand one after another, stopping at the first that is
// missing. Only that many rectangles are results: the next one may hold a leftover search window.
int CPageRecognizer::LocateAccidentalRow(ShortRect* rects, int templateRow, const CStaveRecord& geometry,
                                         int barlineMode, int leftLimit) const
{
    if (templateRow < 1 || templateRow > 10)
        return 0;
    const auto& codes = KeyAccidentalTemplates[size_t(templateRow - 1)];
    const CStaveCut& first = geometry.First();
    const int lines = std::clamp(first.lineCount, 1, kMaxCutLines);
    const int H = int16_t(first.lineY[lines - 1] - first.lineY[0]);
    if (H <= 0)
        return 0;
    const int x0 = rects[0].left;
    const int kind = rects[0].top;
    const int pageRight = imageInfo.width - thicknessUnit;
    // The first window is narrower after a barline than after a clef: with H 40 it is 20 + 10 = 30
    // columns against 40.
    int right = barlineMode ? x0 + (H + 1) / 2 + (H + 2) / 4 : x0 + H;
    rects[0].right = S16(std::min(right, pageRight));
    // In these rows an accidental near the top or bottom of the stave may be written an octave
    // away, seven codes up or down: 129 is retried at 136, and 134 at 127. The middle codes 131 to
    // 133 get no retry, as seven steps would take them well outside the stave.
    const bool octaveRetry = templateRow >= 3 && templateRow <= 8;

    const auto find = [&](ShortRect& rect, int code) {
        // A failed search may already have moved the rectangle's left edge, so the retry must
        // begin from the saved window.
        const ShortRect before = rect;
        int found = FindKeyAccidentalAt(kind, rect, code, geometry, leftLimit);
        if (!found && octaveRetry && (code <= 130 || code >= 134)) {
            rect = before;
            found = FindKeyAccidentalAt(kind, rect, code <= 130 ? code + 7 : code - 7, geometry, leftLimit);
        }
        return found;
    };
    if (!find(rects[0], codes[0]))
        return 0;
    // A flat beside the next flat's upright reads as cut time: the row stands
    // only when that next accidental is there.
    const int time = barlineMode ? 0 : TimeSignatureStartsAt(rects[0]);
    if (time && time != kCutTimeCode)
        return 0;
    // The first accidental was only probed in the wide window. It is searched again in the loop,
    // from just left of where it was found, so that it passes the same narrow window as the
    // others.
    rects[0].left = rects[0].right = S16(rects[0].left - thicknessUnit);
    int previousLeft = x0;
    int widestGap = 0;
    for (int i = 0; i < 7; ++i) {
        ShortRect& rect = rects[i];
        // Each window reaches about 3/8 of the stave height past the previous sign's right edge: 5
        // + 10 = 15 columns for H 40.
        rect.right = S16(std::min(rect.right + (H + 4) / 8 + (H + 2) / 4, pageRight));
        rect.top = S16(kind);
        // The treble and bass rows' seventh flat is drawn an octave below the
        // row's place for it: in the first space and under the stave.
        const bool seventhFlat = i == 6 && (templateRow == 2 || templateRow == 10);
        const ShortRect before = rect;
        if (!find(rect, codes[size_t(i)]) && !(seventhFlat && (rect = before, find(rect, codes[size_t(i)] - 7))))
            return time && i < 2 ? 0 : i;
        // A jump of more than a quarter of the height since the last sign may be the start of a
        // time signature. If one is read there, the whole row is given up, not just this
        // accidental.
        if (!barlineMode && rect.left - previousLeft > H / 4 && TimeSignatureStartsAt(rect))
            return 0;
        // A key's accidentals stand evenly: one far past the row's widest gap
        // is a note's own accidental.
        if (i > 0) {
            const int gap = rects[i].left - rects[i - 1].right;
            // Tested from the third accidental on, when there is an earlier gap to compare with.
            // For H 40 and a widest gap of 3, a gap of 12 exceeds both 10 and 6, so the row ends
            // before this accidental and it is not counted.
            if (i >= 2 && gap > H / 4 && gap > 2 * widestGap)
                return i;
            widestGap = std::max(widestGap, gap);
        }
        previousLeft = rect.left;
        if (i + 1 < 8) {
            rects[i + 1] = {};
            rects[i + 1].left = rects[i + 1].right = rect.right;
            rects[i + 1].top = S16(kind);
        }
    }
    return 7;
}

int CPageRecognizer::FindKeyAccidentalAt(int kind, ShortRect& rect, int code, const CStaveRecord& geometry,
                                         int leftLimit) const
{
    if (kind == kSharpMarker)
        return FindKeySharpAt(rect, code, geometry);
    if (kind == kFlatMarker)
        return FindKeyFlatAt(rect, code, geometry, leftLimit);
    return 0;
}

namespace {

// Steps walked from index from while keep(value) holds, at most limit.
template <class Keep>
int WalkSteps(const CPageRecognizer::SignProfile& p, int from, int direction, int limit, Keep keep)
{
    // The column at from is not tested itself, and the walk also ends at either end of the
    // profile.
    int steps = 0;
    while (steps < limit) {
        const int k = from + direction * (steps + 1);
        if (k < 0 || k >= p.count || !keep(p[k]))
            break;
        ++steps;
    }
    return steps;
}

} // namespace

// Narrows the window in stages: bound it at a stroke or the stave's end, centre it on the
// strongest column near the code's height, then measure the sign's edges in its upper and lower
// halves. Strokes running on above or below it reject it before ScoreSharp decides.
int CPageRecognizer::FindKeySharpAt(ShortRect& rect, int code, const CStaveRecord& geometry) const
{
    const int entryLeft = rect.left;
    int left = rect.left, right = rect.right;
    if (right <= left)
        return 0;
    const CStaveCut cut = CutAt(geometry, (left + right) / 2);
    const int top = Line(cut, 0), bottom = Line(cut, 4);
    const int H = bottom - top;
    if (H < 8)
        return 0;
    const int y = PositionCodeY(cut, code);
    const int w = 2 * H / 5;
    // A stroke across the stave (barline, stem) or the stave's end bounds the window.
    int limit = 0;
    {
        const SignProfile p = SignColumnProfile(0, left, top, right, bottom);
        bool cut = false;
        // Stave lines put ink in each column, so a blank column means the lines are broken or have
        // ended. StaveEndColumn tells the two apart by the width of the blank.
        const int idx = p.min == 0 ? StaveEndColumn(p, (H + 8) / 16) : p.count;
        if (idx < p.count) {
            limit = left + idx - 2;
            if (limit > 0) {
                right = limit;
                cut = true;
            }
        }
        if (!cut && p.max > H - 3) {
            const int i = FirstPeakFromLeft(p.values, p.count, p.max, 4);
            // A tall column within the first three does not bound the window, as that would leave
            // nothing to search.
            if (i > 2) {
                limit = left + i - 2;
                right = limit;
            }
        }
    }
    if (right <= left)
        return 0;
    const SignProfile band = SignColumnProfile(0, left, y - w, right, y + w);
    // A band holding little but stave lines has an almost level profile. A sign must lift some
    // columns clearly above the mean and leave others clearly below it.
    if (!(band.min < band.mean - 2 && band.max > band.mean + 2))
        return 0;
    const int peakX = left + FirstPeakFromLeft(band.values, band.count, band.max, 7);
    // Placing the left edge w columns before the peak makes index w of the half profiles the peak
    // column, which the walks below start from.
    left = peakX - w;
    right = limit > 0 ? limit : peakX + w;
    if (right <= left)
        return 0;
    const bool onLine = (code & 1) == 0;
    int edges[2][2]; // {left, right} of the upper and the lower half
    for (int half = 0; half < 2; ++half) {
        const SignProfile p = half == 0 ? SignColumnProfile(0, left, y - H / 4, right, y)
                                        : SignColumnProfile(0, left, y, right, y + H / 4);
        if (!(p.min < p.mean - 1 || p.max > p.mean + 1))
            return 0;
        const int lowL = MinOfRange(p.values, 0, std::min(w, p.count));
        const int levelL = (p.mean + lowL) / 2;
        const int stepsL = WalkSteps(p, w, -1, w, [&](int v) { return v > levelL; });
        const int lowR = w < p.count ? MinOfRange(p.values, w, std::min(2 * w, p.count)) : 0;
        // Between lines the right edge is followed down to a lower level than on a line: with mean
        // 8 and lowest value 2 the level is 3 instead of 5.
        int levelR = onLine ? (p.mean + lowR) / 2 : (p.mean + 3 * lowR) / 4;
        // The lower half accepts values equal to the level, so a level of 0 would let the walk run
        // over blank paper to the end of the profile.
        if (levelR == 0)
            levelR = 1;
        const int stepsR = WalkSteps(p, w, 1, p.count, [&](int v) { return half == 0 ? v > levelR : v >= levelR; });
        edges[half][0] = peakX - stepsL;
        edges[half][1] = peakX + stepsR;
    }
    left = std::max(edges[0][0], edges[1][0]);
    int d = 0;
    right = std::min(edges[0][1], edges[1][1]);
    // The sign's right edge is the nearer of the two halves' edges unless they differ by less than
    // three columns, when the farther is taken. Edges at 30 and 32 give 32 with d = 2, and the
    // fall test below then leaves those two columns out.
    if (std::abs(edges[0][1] - edges[1][1]) < 3) {
        d = std::abs(edges[0][1] - edges[1][1]);
        right = std::max(edges[0][1], edges[1][1]);
    }
    const int width = right - left;
    if (width < (w >> 4) + (w >> 3) + (w >> 2) || width > 2 * w || (left + right) / 2 < entryLeft)
        return 0;
    // Ink above or below as tall as a stroke through the sign (a stem, a
    // barline). A tall run at an edge of the sign with ink going on past that
    // edge (a quarter of the height over the bare lines, the lightest column) is
    // a neighbouring accidental of a worn key leaning on this one: a stroke has
    // paper beside it.
    const int reach = std::max((H + 8) / 16, 2);
    const auto strokeThrough = [&](int from, int to) {
        const int x0 = std::max(left - reach, 0), x1 = std::min(right + reach, int(imageInfo.width));
        const SignProfile p = SignColumnProfile(0, x0, from, x1, to);
        // Tall is about three quarters of the strip's height. For a strip of 16 rows a column
        // needs 12 to count as a stroke, and more than the lightest column plus 4 to count as
        // inked.
        const int tall = (to - from) / 2 + (to - from) / 4, inked = p.min + (to - from) / 4;
        int begin = std::clamp(left - x0, 0, p.count), end = std::clamp(right - x0, begin, p.count);
        const auto inkedPast = [&](int i, int j) {
            if (j - i < reach)
                return false;
            for (int k = i; k < j; ++k)
                if (p[k] <= inked)
                    return false;
            return true;
        };
        if (inkedPast(0, begin))
            while (begin < end && p[begin] >= tall)
                ++begin;
        if (inkedPast(end, p.count))
            while (end > begin && p[end - 1] >= tall)
                --end;
        for (int i = begin; i < end; ++i)
            if (p[i] >= tall)
                return true;
        return false;
    };
    // Checked only where at least an eighth of the stave height remains beyond the sign, since a
    // shorter strip is too low to tell a stroke from the sign's own ends.
    if (bottom - (y + w) >= H / 8 && strokeThrough(y + w, bottom))
        return 0;
    if ((y - w) - top >= H / 8 && strokeThrough(top, y - w))
        return 0;
    {
        const SignProfile p = SignColumnProfile(0, left, y - w, right - d, y + w);
        if (HasAtMostOneFall(p.values, p.count))
            return 0;
    }
    // Stricter than the earlier minimum: with w 16 a width of 7 passes there, but 8 is needed
    // here.
    if (4 * width < 2 * w)
        return 0;
    ShortRect box{S16(left), S16(y - w), S16(right), S16(y + w)};
    return ScoreSharp(box, &rect, y, width / 2, w, H, nullptr, true);
}

// Finds the upright first, then walks right from it to the end of the bowl, and rejects strokes
// that continue above or below before ScoreFlat decides. The rectangle's left edge is changed even
// when nothing is found.
int CPageRecognizer::FindKeyFlatAt(ShortRect& rect, int code, const CStaveRecord& geometry, int leftLimit) const
{
    const CStaveCut cut = CutAt(geometry, (rect.left + rect.right) / 2);
    // The window reaches a little left, never into the signs before it (cancelling naturals).
    rect.left = S16(std::max(rect.left - thicknessUnit, leftLimit));
    int left = rect.left, right = rect.right;
    if (right <= left)
        return 0;
    const int top = Line(cut, 0), bottom = Line(cut, 4);
    const int H = bottom - top;
    if (H < 8)
        return 0;
    const int y = PositionCodeY(cut, code);
    int limit = 0;
    {
        const SignProfile p = SignColumnProfile(0, left, top, right, bottom);
        if (p.max > H - 3) {
            // A stroke in the first columns puts the limit at or before the left edge, and the
            // search then ends with nothing found.
            limit = left + FirstPeakFromLeft(p.values, p.count, p.max, 4) - 2;
            if (limit > 0)
                right = limit;
        }
    }
    if (right <= left)
        return 0;
    int stemLeft = left;
    {
        const SignProfile p = SignColumnProfile(0, left, y - H / 4, right, y + H / 4);
        int k = FirstPeakFromLeft(p.values, p.count, p.max, H / 8);
        // Walks back from the peak to the first column of the upright, so that the distances below
        // are measured from its left edge and not from its darkest column.
        while (k >= 0 && p[k] >= p.mean)
            --k;
        stemLeft = left + k + 1;
    }
    left = stemLeft;
    right = stemLeft + H / 8 + H / 2;
    if (limit > 0 && limit < right)
        right = limit;
    if (right <= left)
        return 0;
    const SignProfile mid = SignColumnProfile(0, left, y - H / 8, right, y + H / 8);
    if (!(mid.min + 1 < mid.mean && mid.mean < mid.max - 1))
        return 0;
    // Two thirds of the way from the lowest column to the mean: with minimum 2 and mean 8 the bowl
    // lasts while columns exceed 6.
    const int level = (mid.min + 2 * mid.mean) / 3;
    // A thick stem brings the bowl's counter to where the walk starts: pass over it.
    int i = H / 8;
    while (i < mid.count && i < H / 8 + H / 16 && mid[i] <= level)
        ++i;
    const int from = i;
    while (i < mid.count && mid[i] > level)
        ++i;
    if (i == from)
        return 0;
    const int bowlRight = left + i;
    if (i < H / 16 || i > H / 8 + H / 4)
        return 0;
    // The sign needs a column inked for more than about half of this band, which a bowl without an
    // upright, or stave lines alone, would not give.
    if (SignColumnProfile(0, stemLeft, y - H / 4, bowlRight, y + H / 4).max <= H / 4)
        return 0;
    // The stroke tests look only at the left half, where the upright stands, so ink around the
    // bowl's right side does not count against the flat.
    const int middle = (stemLeft + bowlRight) / 2;
    if (bottom - (y + H / 4) >= H / 4) {
        const int h = bottom - (y + H / 4);
        if (SignColumnProfile(0, stemLeft, y + H / 4, middle, bottom).max >= h / 2 + h / 4)
            return 0;
    }
    // A flat's upright ends at its bowl; a stroke running on down from it
    // past the bottom line is a note's stem.
    if (bottom - (y + H / 4) < H / 2) {
        const int h = H / 2;
        if (SignColumnProfile(0, stemLeft, y + H / 4, middle, y + H / 4 + h).max >= h / 2 + h / 4)
            return 0;
    }
    // The flat's own upright rises above its bowl, so the search for a stroke above begins half a
    // stave height over the sign's position.
    if ((y - H / 2) - top >= H / 4) {
        const int h = (y - H / 2) - top;
        if (SignColumnProfile(0, stemLeft, top, middle, y - H / 2).max >= h / 2 + h / 4)
            return 0;
    }
    ShortRect box{S16(stemLeft), S16(y - H / 4), S16(bowlRight), S16(y + H / 4)};
    return ScoreFlat(box, &rect, y, H);
}

namespace {

// One four-word shape record widened to int. The values are copied because the records themselves
// are overwritten further down.
struct Rect16 {
    int left, top, right, bottom;
};

} // namespace

// Finds the first natural from the next two shape records, or from column profiles if they do not
// fit, and matches its height to a position in the key in force. The remaining positions are then
// looked for to its right. Returns how many accidentals are cancelled, counted from that position
// to the end of the key, or 0.
int CPageRecognizer::FindCancellingNaturals(int clefKind, uint16_t keyCode, ShortRect& rect,
                                            const CStaveRecord& geometry, int16_t* shapes, int shapeCapacity) const
{
    const int entryLeft = rect.left;
    const auto fail = [&] {
        // Most failures leave the rectangle as an empty column halfway between its entry edge and
        // the current one: an entry at 100 and a first shape at 120 give 110.
        const int middle = (entryLeft + rect.left) / 2;
        rect.left = rect.right = S16(middle);
        return 0;
    };
    if (!shapes || shapeCapacity < 4)
        return fail();
    const CStaveCut cut = CutAt(geometry, rect.right);
    const int L[5] = {Line(cut, 0), Line(cut, 1), Line(cut, 2), Line(cut, 3), Line(cut, 4)};
    const int H = L[4] - L[0];
    const int T = thicknessUnit;
    if (H < 8)
        return fail();
    const std::array<int, 2> rows = KeyTemplateRows(PlainClefKind(clefKind));
    // A clef kind without rows gives 0 here, and max keeps the index valid. The codes are not used
    // in that case, because both branches below test rows[0] first.
    const auto& codes = KeyAccidentalTemplates[size_t(std::max(1, (keyCode & kKeySharps) ? rows[0] : rows[1]) - 1)];
    const int n = std::min(keyCode & 0xFF, 7);

    // A natural at template code `code` right of x, read from the column
    // profile of its window: its left and right halves into a and b. 1 when
    // they have a natural's shape, 0 when not, -1 when there is no window.
    const auto naturalAt = [&](int code, int x, ShortRect& a, ShortRect& b) {
        a = b = ShortRect{};
        const int Q = 136 - code;
        const int R = std::clamp(Q, 0, 8) / 2;
        // Q counts half spaces down from the top line. For code 131 Q is 5 and R is 2, so y lies
        // half a space below the middle line.
        const int y = R >= 1 ? L[R] + ((L[R] - L[R - 1]) * (Q - 2 * R)) / 2 : L[0] + ((L[1] - L[0]) * Q) / 2;
        const int e = H / 2 - (H + 8) / 16;
        IntRect window{x + 1, y, x + 1 + H / 2, y};
        InflateRectInPage(window, 0, e);
        if (window.right <= window.left || window.bottom <= window.top)
            return -1;
        const SignProfile p = SignColumnProfile(0, window.left, window.top, window.right, window.bottom);
        // The two strokes: columns rising above a level that follows 3/4 of their highest value.
        int c = 0;
        while (c < p.count && p[c] <= H / 4)
            ++c;
        const int leftStart = c;
        int level = H / 4, highest = 0;
        while (c < p.count && p[c] > level) {
            highest = std::max(highest, p[c]);
            // The level rises with the stroke, so the stroke ends at a relative drop and not at a
            // fixed height. With H 40 it starts at 10, and a column of 24 lifts it to 18.
            level = std::max(level, 3 * highest / 4);
            ++c;
        }
        const int leftEnd = c;
        // The second stroke may be somewhat fainter: a level of 18 is lowered by 22 / 8 = 2 to 16,
        // but never below a quarter of the stave height.
        int level2 = std::max(level - (level + 4) / 8, H / 4);
        c += T / 2;
        while (c < p.count && p[c] <= level2)
            ++c;
        const int rightStart = c;
        highest = 0;
        while (c < p.count && p[c] > level2) {
            highest = std::max(highest, p[c]);
            level2 = std::max(level2, 3 * highest / 4);
            ++c;
        }
        const int rightEnd = c;
        const int middle = (window.top + window.bottom) / 2;
        const auto extent = [&](int from, int to) {
            ShortRect r{};
            if (to <= from)
                return r;
            const int up = SignColumnProfile(1, window.left + from, window.top, window.left + to, middle).max;
            const int down = SignColumnProfile(1, window.left + from, middle, window.left + to, window.bottom).max;
            return ShortRect{S16(window.left + from), S16(middle - up), S16(window.left + to), S16(middle + down)};
        };
        a = extent(leftStart, leftEnd);
        b = extent(rightStart, rightEnd);
        if (IsShortRectEmpty(a) || IsShortRectEmpty(b))
            return 0;
        // The left stroke of a natural reaches higher and the right one lower, and they overlap in
        // the middle. inner is that overlap, and the test below also wants each outer end to stand
        // out by at least T.
        const int inner = a.bottom - b.top;
        return a.left - x < H / 2 && b.left - a.right < H / 4 && a.right - a.left < level2 && b.right - b.left < level2
                       && inner > H / 4 && inner < geometry.columnBackground / 2 + H / 2
                       && (b.bottom - a.top) - inner > 2 * T && b.top - a.top >= T && b.bottom - a.bottom >= T
                   ? 1
                   : 0;
    };

    // Word 0 holds the length in use, itself included in a first group of four words. Records of
    // left, top, right and bottom follow from index 4, and the length is rounded down to whole
    // records.
    const int used = std::clamp<int>(shapes[0], 4, shapeCapacity) & ~3;
    int at = 4;
    // Stops at the first record beginning right of the rectangle, so the records must run from
    // left to right. Two are needed from there, one for each half.
    while (at + 3 < used && shapes[at] <= rect.right)
        at += 4;
    if (at + 7 >= used)
        return fail();
    int16_t* w1 = shapes + at;
    int16_t* w2 = shapes + at + 4;
    const Rect16 R1{w1[0], w1[1], w1[2], w1[3]}, R2{w2[0], w2[1], w2[2], w2[3]};
    if (R1.left - rect.right > 2 * H)
        return fail();
    const int entryRight = rect.right;
    rect = ShortRect{S16(R1.left), S16(R1.top), S16(R1.right), S16(R1.bottom)};
    const int u = T + (T + 1) / 2;
    const bool edgeInside = (R2.top <= R1.top && R1.top < R2.bottom) || (R2.top <= R1.bottom && R1.bottom < R2.bottom);
    const int gap = R1.bottom - R2.top;
    int i = 0;
    int left = R1.left;
    // The stave position nearest y, the higher one on ties.
    struct Place {
        int code, y;
    };
    const auto nearestPlace = [&](int y) {
        Place places[13];
        int count = 0;
        places[count++] = {138, L[0] - (L[1] - L[0])};
        places[count++] = {137, L[0] - (L[1] - L[0]) / 2};
        for (int k = 0; k < 4; ++k) {
            places[count++] = {136 - 2 * k, L[k]};
            places[count++] = {135 - 2 * k, (L[k] + L[k + 1]) / 2};
        }
        places[count++] = {128, L[4]};
        places[count++] = {127, L[4] + (L[4] - L[3]) / 2};
        places[count++] = {126, L[4] + (L[4] - L[3])};
        int best = 0;
        for (int k = 1; k < count; ++k)
            if (std::abs(places[k].y - y) < std::abs(places[best].y - y))
                best = k;
        return places[best];
    };
    // The two shapes must be narrow, close together, staggered in height by at least T at both
    // ends, and overlap by more than H / 4 but less than about 9/16 of H: between 10 and 22 for H
    // 40.
    if (!edgeInside || R1.right - R1.left >= H / 2 || R2.left - R1.right >= H / 4 || R1.right - R1.left > 2 * u
        || R2.right - R2.left > 2 * u || gap <= H / 4 || gap >= H / 16 + H / 2 || std::abs(R2.top - R1.top) < T
        || std::abs(R2.bottom - R1.bottom) < T) {
        // The shapes may hold the first natural whole, its crossbars joining
        // the strokes: its halves are then read from the profile at each
        // position of the key in force.
        if (rows[0] == 0)
            return fail();
        ShortRect a, b;
        while (i < n && naturalAt(codes[size_t(i)], entryRight, a, b) != 1)
            ++i;
        if (i >= n)
            return fail();
        // A window reaches a step past its position: the natural cancels the
        // position its strokes meet at.
        const int code = nearestPlace((a.bottom + b.top) / 2).code;
        i = 0;
        while (i < n && codes[size_t(i)] != code)
            ++i;
        if (i >= n)
            return fail();
        left = a.left;
        rect = ShortRect{a.left, a.top, b.right, b.bottom};
    } else {
        const int o = (R1.bottom + R2.top) / 2;
        if (o < L[0] - (H + (H + 4) / 8))
            return fail();
        const Place best = nearestPlace(o);
        // The list of places ends one space beyond the stave, so a meeting point farther out is
        // still given the end place. This distance test turns it away.
        if (std::abs(best.y - o) >= H / 8)
            return fail();
        if (rows[0] == 0)
            return fail();
        while (i < n && codes[size_t(i)] != best.code)
            ++i;
        if (i >= n)
            return fail();
        rect = ShortRect{S16(R1.left), S16(R1.top), S16(R2.right), S16(R2.bottom)};
    }
    int confirmed = 1;
    // The search moves right only after a confirmed natural. A position that was missed leaves the
    // next one to be looked for from the same edge.
    for (int k = i + 1; k < n; ++k) {
        ShortRect a, b;
        const int found = naturalAt(codes[size_t(k)], rect.right, a, b);
        if (found < 0)
            continue;
        // The two records in the caller's array now hold the halves last tried, including those
        // that failed the shape test. The copy relies on the four fields of ShortRect lying in the
        // record's order.
        std::copy_n(&a.left, 4, w1);
        std::copy_n(&b.left, 4, w2);
        if (found == 1) {
            ++confirmed;
            rect = ShortRect{a.left, a.top, b.right, b.bottom};
        }
    }
    // Each confirmed natural replaced the rectangle, so the first one's left edge is put back to
    // make it span the whole group.
    rect.left = S16(left);
    // More than half of the cancelled positions must be confirmed. With four accidentals and the
    // first natural at index 1, three are cancelled: two confirmed give 3 < 4 and return 3, while
    // one gives 0.
    return n - i < 2 * confirmed ? n - i : 0;
}
