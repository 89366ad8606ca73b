/*
 * Finds dynamic and pedal marks around the staves and hands them to the score builder.
 * CMarkChecker::Check grows a candidate rectangle to the ink it touches, measures its shape and
 * lets the mark managers rate it; the lowest rating under the threshold wins, and a pedal mark
 * also needs the engine's agreement. The winner stores the rectangle, which later overlap look-ups
 * and EmitAll read. The checker's constructor gives the managers the stave table that scales their
 * tests, so it must run before Recognize. Rectangles are half-open, and a rating of -1 means
 * refused.
 */
#include "recognition/signs/MarkChecker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/StemlessHeads.h"

namespace {

constexpr int kPedalPressClass = 158;
constexpr int kPedalReleaseClass = 159;
constexpr int kPressSignId = 16532;

int StaveCount(const CStaveTable& t)
{
    // Index checks and loops here rely on this bound, so a count outside 0..kMaxStaves in the
    // table cannot carry them past it.
    return std::clamp(int(t.count), 0, kMaxStaves);
}
bool Touch(const LTRBRect& a, const LTRBRect& b)
{
    // The comparisons include equality, so rectangles that merely share an edge touch: one ending
    // at right 10 meets one starting at left 10, though they have no pixel in common.
    return a.top <= b.bottom && a.bottom >= b.top && a.right >= b.left && a.left <= b.right;
}
CStaveCut RecordCutAt(const CStaveRecord& stave, int x)
{
    CStaveCut cut;
    // The position goes in before the call, because the interpolation is told of it in no other
    // way.
    cut.x = x;
    InterpolateStaveCut(cut, stave);
    return cut;
}

} // namespace

// ---- CSymbol.

void CSymbol::AddItem(int stave, const LTRBRect& rect)
{
    auto item = std::make_unique<TLocMgrData>();
    item->stave = stave;
    item->rect = rect;
    items.push_back(std::move(item));
}

// Edges may coincide, so a rectangle contains itself. The stave must agree too, unlike in
// FindOverlapping, which looks at the rectangles alone.
bool CSymbol::ContainsRect(const LTRBRect& r, int stave) const
{
    for (const auto& item : items)
        if (item->stave == stave && item->rect.left <= r.left && item->rect.top <= r.top && r.right <= item->rect.right
            && r.bottom <= item->rect.bottom)
            return true;
    return false;
}

// On a hit rect is overwritten with the stored item's rectangle, and the first item in list order
// wins. A caller that still needs its own rectangle has to pass a copy, as AlreadyFound does.
int CSymbol::FindOverlapping(LTRBRect& rect) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (Touch(items[i]->rect, rect)) {
            rect = items[i]->rect;
            return int(i);
        }
    return -1;
}

// Euclidean distance over the first six features; the seventh, the ink count, takes no part.
// Differences of 30 and 40 in two features and none elsewhere give 50.
double CSymbol::Distance(const MarkFeatures& f, const std::array<int32_t, 6>& to) const
{
    double sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += double(f[size_t(i)] - to[size_t(i)]) * double(f[size_t(i)] - to[size_t(i)]);
    return std::sqrt(sum);
}
double CSymbol::Distance(const MarkFeatures& f) const
{
    return Distance(f, reference);
}

int CSymbol::Spacing(int stave) const
{
    // 0 reports a missing table or a stave index out of range; the letter tests refuse such a
    // spacing before they scale anything by it.
    if (!staves || stave < 0 || stave >= StaveCount(*staves))
        return 0;
    return staves->records[size_t(stave)].spacing;
}

const CPageBitmap* CSymbol::Bitmap() const
{
    return owner ? owner->Bitmap() : nullptr;
}

// ---- Dynamics.

int CDynamicSymbol::Kind() const
{
    switch (typeId) {
    case 16508: return 3;
    case 16509: return 4;
    case 16510: return 5;
    case 16511: return 6;
    case 16512: return 7;
    case 16513: return 8;
    case 16514: return 9;
    case 16515: return 10;
    case 16554: return 13;
    case 16555: return 14;
    case 16558: return 15;
    default: return 0; // sf and sfz are located, not emitted
    }
}

int CDynamicSymbol::EmitAll(CPageScoreBuilder& builder, int cursor)
{
    const int kind = Kind();
    // A mark without a kind leaves before the builder's cursor is touched.
    if (!kind)
        return 0;
    Sort();
    for (int i = 0; i < GetCount(); ++i) {
        const TLocMgrData& item = GetItem(i);
        // The cursor is set anew just where the stave differs from the previous item's, so sorted
        // items on staves 0, 0 and 1 need two seeks.
        if (i == 0 || item.stave != GetItem(i - 1).stave)
            builder.SeekCursor(cursor, item.stave);
        builder.AddDynamic(cursor, item.rect.left, item.rect.top, item.rect.right, item.rect.bottom, kind);
    }
    return GetCount();
}

bool CDynamicSymbol::Ink(int x, int y) const
{
    const CPageBitmap* b = Bitmap();
    if (!b || x < 0 || y < 0 || x >= b->Width() || y >= b->Height())
        return false;
    int start = y, end = 0;
    // The run through (x, y) has colour 0 when it is ink. Its ends are not needed here.
    return b->FindColumnRun(x, start, end) == 0;
}

int CDynamicSymbol::ColumnInk(int x, int top, int bottom) const
{
    const CPageBitmap* b = Bitmap();
    if (!b || x < 0 || x >= b->Width())
        return 0;
    // The range is cut to the page first, so rectangles that stick out of it can be measured: the
    // part outside counts as blank.
    top = std::max(top, 0);
    bottom = std::min(bottom, b->Height());
    return top < bottom ? CPageBitmap::CountInkInRecord(top, bottom, b->ColumnRecord(x)) : 0;
}

int CDynamicSymbol::RowInk(int y, int left, int right) const
{
    const CPageBitmap* b = Bitmap();
    if (!b || y < 0 || y >= b->Height())
        return 0;
    left = std::max(left, 0);
    right = std::min(right, b->Width());
    return left < right ? CPageBitmap::CountInkInRecord(left, right, b->RowRecord(y)) : 0;
}

// Returns -1 when the size gate or the distance refuses. The distance is compared before it is
// truncated, so 60.4 fails a limit of 60 although its integer part would pass.
int CDynamicSymbol::GateAndDistance(const MarkFeatures& f, bool gate) const
{
    if (!gate)
        return -1;
    const double d = Distance(f);
    return d > maxDistance ? -1 : int(d);
}

// Looks for a p in three stages: the column profile must show a stem and one further peak, the
// bowl; a white hole must lie between them, closed on its left; and the descender must run
// straight down. r is a copy, because its right edge is pulled in at the first blank column.
bool CDynamicSymbol::HasLetterP(LTRBRect r, int stave) const
{
    const int sp = Spacing(stave);
    if (sp <= 0 || Width(r) < 5 || Height(r) < 4)
        return false;
    // The peak level starts at 0.8 of the spacing for the stem and drops by the same factor for
    // the bowl: with a spacing of 20 it is 16, then 12.
    int lvl = int(0.8 * sp);
    std::vector<int> prof;
    // The profile starts two columns in, so entry i belongs to column r.left + 2 + i. The
    // conversion of stem and bowl back to page columns depends on this offset.
    for (int x = r.left + 2; x < r.right; ++x) {
        const int v = ColumnInk(x, r.top, r.bottom);
        if (v == 0) {
            r.right = x;
            break;
        }
        prof.push_back(v);
    }
    const int n = int(prof.size());
    if (n < 3)
        return false;
    const int high = *std::max_element(prof.begin(), prof.end());
    int stem = -1, stemHeight = 0, bowl = -1, peaks = 0, last = -1;
    for (int i = 2; i < n; ++i) {
        const int v = prof[size_t(i)];
        if (stem < 0) {
            // The stem is the first column from entry 2 on that reaches the profile's maximum. If
            // that maximum is lower than the level, there is no stem at all.
            if (v < high)
                continue;
            if (v < lvl)
                return false;
            stem = i, stemHeight = v, last = i, peaks = 1;
            lvl = int(0.8 * lvl);
            continue;
        }
        // A peak is no lower than its two neighbours on each side. In the last two columns the
        // right-hand neighbours are not asked, so a bowl that ends at the edge still counts.
        bool top = v >= lvl;
        for (int k = 1; k <= 2 && top; ++k) {
            if (i - k >= 0 && prof[size_t(i - k)] > v)
                top = false;
            if (i + k < n && i < n - 2 && prof[size_t(i + k)] > v)
                top = false;
        }
        // Peaks within half a spacing of the last one belong to the same stroke.
        if (!top || i - last <= sp / 2)
            continue;
        // The stem is peak one and the bowl peak two; a third means more strokes than a p has.
        if (v > stemHeight || ++peaks > 2)
            return false;
        bowl = i;
        last = i;
    }
    if (peaks < 2 || bowl < 0)
        return false;
    const int xs = r.left + 2 + stem, xb = r.left + 2 + bowl;
    const int h = Height(r), middle = (r.top + r.bottom) / 2;
    // The bowl's right side ends above the lower quarter and nothing hangs below it.
    int y = Ink(xb, middle) ? middle : middle - 1;
    if (!Ink(xb, y))
        return false;
    // Follows the bowl's column down to the first white row. That row, end, also bounds the search
    // for the hole further on.
    int end = y;
    while (end < r.bottom && Ink(xb, end))
        ++end;
    if (end > middle + h / 4)
        return false;
    // The lowest 0.3 of a spacing is left out of this check, so ink at the foot of the descender
    // does not count against the bowl.
    for (int yy = end; yy < r.bottom - int(0.3 * sp); ++yy)
        if (Ink(xb, yy))
            return false;
    // The hole between the stem and the bowl's right side.
    const int yh = (r.top + end) / 2;
    int xc = (xs + xb) / 2;
    // If the midpoint falls on ink, the search steps away from the nearer stroke until it meets
    // white. With the stem at 10 and the bowl at 21 the midpoint 15 is nearer the stem, so it
    // moves right.
    if (Ink(xc, yh)) {
        const bool nearerStem = xc - xs < xb - xc;
        while (xc > xs && xc < xb && Ink(xc, yh))
            xc += nearerStem ? 1 : -1;
    }
    if (Ink(xc, yh))
        return false;
    int a = xc, b = xc;
    while (a - 1 > xs && !Ink(a - 1, yh))
        --a;
    while (b + 1 < r.right && !Ink(b + 1, yh))
        ++b;
    if (a <= xs || b >= r.right)
        return false;
    const int c = (a + b) / 2;
    int taken = 0, inkRows = 0, open = 0, sum = 0, prevA = -1, prevB = -1, rows = 0;
    double mean = 0;
    // Climbs from the bowl's end along the hole's centre column, measuring the white span in each
    // row. The climb covers about 0.8 of a spacing, which keeps it within the bowl.
    for (int row = end - 1; row > r.top && rows <= int(0.8 * sp); --row, ++rows) {
        if (Ink(c, row)) {
            ++inkRows;
            // After three or more white rows this ink is the roof of the hole and ends the climb.
            // After one or two it is taken for part of the lower curve, and the measurement starts
            // afresh above it.
            if (taken > 2)
                break;
            if (taken > 0)
                taken = 0, sum = 0, mean = 0, prevA = prevB = -1;
            continue;
        }
        int ha = c, hb = c;
        while (ha - 1 >= r.left && !Ink(ha - 1, row))
            --ha;
        while (hb + 1 < r.right && !Ink(hb + 1, row))
            ++hb;
        // White that runs to the left edge means no stem closes the hole on that side.
        if (ha < r.left || ha == r.left)
            return false;
        // Counts rows whose white span covers the span of the row below. A closed bowl narrows
        // again towards its roof, so too many such rows refuse it: with a spacing of 20, the
        // thirteenth.
        if (prevA >= 0 && ha <= prevA && hb >= prevB && ++open > int(0.6 * sp))
            return false;
        const int width = hb - ha + 1;
        // Once four rows are measured, a sudden widening shows that the white leaks out of the
        // bowl. With a mean of 8, a width of 11 passes and 12 does not.
        if (taken >= 4 && width > mean + 3.3)
            return false;
        sum += width;
        ++taken;
        mean = double(sum) / taken;
        prevA = ha, prevB = hb;
    }
    if (taken < 4 || mean <= 0)
        return false;
    // The descender goes straight down.
    int moves = 0, previous = -1;
    for (int row = middle; row < r.bottom; ++row) {
        int x = r.left;
        while (x < r.right && !Ink(x, row))
            ++x;
        // Counts the rows where the leftmost ink steps to the right; steps to the left are free. A
        // blank row yields r.right and so counts as a step too. With a spacing of 20, four steps
        // are allowed.
        if (previous >= 0 && x > previous)
            ++moves;
        previous = x;
    }
    return moves <= int(0.2 * sp);
}

bool CDynamicSymbol::HasLetterPRight(const LTRBRect& r, int stave) const
{
    return HasLetterP({(r.left + r.right) / 2, r.top, r.right, r.bottom}, stave);
}

// Tests the left half for a p. The cut is sought in the column of least ink, measured without the
// top quarter: for rows 0 to 40 the columns are counted from row 10.
bool CDynamicSymbol::HasLetterPLeft(const LTRBRect& r, int stave) const
{
    const int middle = (r.left + r.right) / 2, from = (r.top + (r.top + r.bottom) / 2) / 2;
    int lowest = 1 << 20, at = middle, highest = -1, stemAt = middle;
    for (int x = r.left; x < middle; ++x) {
        const int v = ColumnInk(x, from, r.bottom);
        if (v < lowest)
            lowest = v, at = x;
        if (v > highest)
            highest = v, stemAt = x;
    }
    // The cut parts the letters right of the p's stem; least ink left of the
    // stem (a foot serif, a lead-in) would cut the p itself away, and the half
    // is then taken whole.
    if (at <= stemAt)
        at = middle;
    // At least one column is kept, so the rectangle cannot be empty or inverted.
    return HasLetterP({r.left, r.top, std::max(at, r.left + 1), r.bottom}, stave);
}

// Expects exactly three stems in the left half of the rectangle, joined at the top by arches. The
// right half is left to the caller's test for the second letter.
bool CDynamicSymbol::HasLetterM(const LTRBRect& r, int stave) const
{
    const int sp = Spacing(stave);
    if (sp <= 0)
        return false;
    const int middle = (r.left + r.right) / 2;
    std::vector<int> prof;
    for (int x = r.left; x <= middle; ++x)
        prof.push_back(ColumnInk(x, r.top, r.bottom));
    const int n = int(prof.size());
    std::vector<int> stems;
    int recorded = -1;
    for (int i = 2; i < (r.right - r.left) / 2 && i < n; ++i) {
        const int v = prof[size_t(i)];
        // Between the first and the third stem the arches join the strokes, so a blank column
        // there refuses the letter. After the third stem a gap is allowed.
        if (stems.size() >= 1 && stems.size() < 3 && v == 0)
            return false;
        bool top = v >= int(0.8 * sp);
        for (int k = 1; k <= 2 && top; ++k)
            if ((i - k >= 0 && prof[size_t(i - k)] > v) || (i + k < n && prof[size_t(i + k)] > v))
                top = false;
        // A peak no more than 0.3 of a spacing from the last stem is that same stem.
        if (!top || (!stems.empty() && i - stems.back() <= int(0.3 * sp)))
            continue;
        if (stems.size() == 3)
            return false;
        const int x = r.left + i;
        if (stems.empty()) {
            int y = r.top;
            while (y < r.bottom && !Ink(x, y))
                ++y;
            recorded = y;
        } else {
            // Halfway between two stems the first ink must lie within 0.3 of a spacing below the
            // first stem's top. Stems at entries 4 and 14 are checked at column 9; without an arch
            // the search runs far down and fails.
            const int arch = r.left + (i + stems.back()) / 2;
            int y = recorded;
            while (y < r.bottom && !Ink(arch, y))
                ++y;
            if (std::abs(y - recorded) > int(0.3 * sp))
                return false;
        }
        stems.push_back(i);
    }
    return stems.size() >= 3;
}

// Judges the f on the band from the first quarter of the rectangle to its right edge, so that the
// same test serves mf and sf, where another letter stands on the left.
bool CDynamicSymbol::HasLetterF(const LTRBRect& r, int stave) const
{
    const int sp = Spacing(stave);
    if (sp <= 0)
        return false;
    const int middle = (r.left + r.right) / 2, bandLeft = (r.left + middle) / 2;
    int narrowest = 1 << 20;
    for (int y = r.top; y < r.bottom; ++y) {
        const int v = RowInk(y, bandLeft, r.right);
        // The f runs through the whole height, so one blank row in the band refuses it.
        if (v == 0)
            return false;
        narrowest = std::min(narrowest, v);
    }
    // The top rows: no long bar from the left edge (that would be another letter).
    int counted = 0;
    for (int y = r.top; y < r.top + sp / 2 && y < r.bottom; ++y) {
        const bool startsInk = Ink(r.left, y);
        int x = r.left;
        while (x < r.right && !Ink(x, y))
            ++x;
        // Rows whose ink begins right of the middle have nothing of a bar on the left and are not
        // counted.
        if (x > middle)
            continue;
        const int runStart = x;
        while (x < r.right && Ink(x, y))
            ++x;
        const int run = x - runStart;
        if (run >= int(0.3 * sp)) {
            ++counted;
            continue;
        }
        int gapEnd = x;
        while (gapEnd < r.right && !Ink(gapEnd, y))
            ++gapEnd;
        // A short run still counts when more ink follows by the middle, as in a bar broken by
        // white, or when it begins close to the right edge.
        if (gapEnd <= middle || (!startsInk && runStart >= r.right - sp / 2))
            ++counted;
    }
    // With a spacing of 20 the top ten rows are examined, and a seventh counted row refuses the
    // letter.
    if (counted > int(0.3 * sp))
        return false;
    // A band that is nowhere thinner than 0.3 of a spacing needs no further proof. Thinner ones
    // have their stroke followed below.
    if (narrowest >= int(0.3 * sp))
        return true;
    // The crossbar and stem measured along the band's left column.
    int x = bandLeft;
    // The stroke may begin just beside the column, so one column to the left is tried as well. If
    // that is white too, no row is measured and the letter fails.
    if (!Ink(x, r.top))
        --x;
    int longest = 0, sum = 0, rows = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        if (!Ink(x, y))
            break;
        int a = x, b = x;
        while (a - 1 >= r.left && Ink(a - 1, y))
            --a;
        while (b + 1 < r.right && Ink(b + 1, y))
            ++b;
        longest = std::max(longest, b - a + 1);
        sum += b - a + 1;
        ++rows;
        // Recentring on each row's run lets the walk follow a slanted stroke downwards.
        x = (a + b) / 2;
    }
    return rows > 0 && sum / rows >= int(std::floor(0.3 * sp)) && longest >= int(std::floor(0.4 * sp));
}

// r0 to r5 are the reference features, on the same scale of thousandths that MeasureFeatures
// produces, and limit is the greatest distance accepted from them. Changing that scale would make
// these numbers meaningless.
#define MELVORA_DYNAMIC_MAKE(Name, id, r0, r1, r2, r3, r4, r5, limit) \
    Name::Name(ILocPage* owner) : CDynamicSymbol(owner, id, {r0, r1, r2, r3, r4, r5}, limit) {}
MELVORA_DYNAMIC_MAKE(CDynamicPP, 16509, 290, 163, 21, 8, 0, 1, 60)
MELVORA_DYNAMIC_MAKE(CDynamicP, 16510, 265, 136, 66, 21, 0, 7, 60)
MELVORA_DYNAMIC_MAKE(CDynamicMP, 16511, 287, 178, 59, 12, 0, 1, 50)
MELVORA_DYNAMIC_MAKE(CDynamicFP, 16558, 257, 85, 64, 27, 1, 7, 55)
MELVORA_DYNAMIC_MAKE(CDynamicMF, 16512, 253, 137, 88, 28, 1, 6, 62)
MELVORA_DYNAMIC_MAKE(CDynamicF, 16513, 297, 259, 23, 24, 0, 12, 50)
MELVORA_DYNAMIC_MAKE(CDynamicFF, 16514, 265, 156, 11, 12, 0, 4, 25)
MELVORA_DYNAMIC_MAKE(CDynamicSF, 16516, 262, 170, 59, 17, 0, 6, 60)
MELVORA_DYNAMIC_MAKE(CDynamicSFZ, 16517, 285, 158, 34, 11, 0, 2, 20)
#undef MELVORA_DYNAMIC_MAKE

int CDynamicPP::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    const int d = GateAndDistance(f, Width(r) >= 2.4 * sp && Height(r) >= 1.4 * sp);
    if (d < 0 || !HasLetterPRight(r, stave) || !HasLetterPLeft(r, stave))
        return -1;
    return d;
}

int CDynamicP::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    // The width range overlaps that of pp, which starts at 2.4 spacings. A rectangle 2.6 spacings
    // wide passes both width gates, and the letter tests and distances decide.
    const int d = GateAndDistance(f, sp <= Width(r) && Width(r) < 2.8 * sp && Height(r) >= 1.4 * sp && f[5] != 0);
    if (d < 0 || !HasLetterP(r, stave))
        return -1;
    return d;
}

int CDynamicMP::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    const int d = GateAndDistance(f, 2.6 * sp <= Width(r) && Width(r) <= 3.8 * sp && Height(r) >= 1.5 * sp);
    // The m is read from the left half and the p from the right half of the same rectangle.
    if (d < 0 || !HasLetterM(r, stave) || !HasLetterPRight(r, stave))
        return -1;
    return d;
}

// Divides the rectangle where the descender meets the bottom row, trims the right part down to the
// p alone, tests that, and then checks that the left part holds no upright stem.
int CDynamicFP::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    const int d = GateAndDistance(f, Width(r) >= 2 * sp && Height(r) >= 2 * sp);
    if (d < 0)
        return -1;
    // The split: where the p's descender begins in the bottom row.
    const int middle = (r.left + r.right) / 2, bottom = r.bottom - 1;
    int split = middle;
    // If the middle of the bottom row is white, the split moves right to the next ink; if there is
    // none, it stays in the middle.
    if (!Ink(middle, bottom)) {
        int x = middle;
        while (x < r.right && !Ink(x, bottom))
            ++x;
        if (x < r.right)
            split = x;
    }
    LTRBRect p{split, r.top, r.right, r.bottom};
    while (p.top < p.bottom) {
        int x = r.right - 1, white = 0;
        while (x >= split && !Ink(x, p.top))
            ++white, --x;
        // Rows are dropped from the top until one leaves some white at its right end. Under a
        // spacing of 10 the required width truncates to 0 and the first row already stops the
        // loop.
        if (white >= int(0.1 * sp))
            break;
        ++p.top;
    }
    // The p's bottom is raised to the last row with ink in the split column.
    while (p.bottom > p.top && !Ink(split, p.bottom - 1))
        --p.bottom;
    // The f's hook above the p, apart from it: the top moves below the
    // lowest blank row of the upper half.
    for (int y = (p.top + p.bottom) / 2 - 1; y > p.top; --y)
        if (RowInk(y, p.left, p.right) == 0) {
            p.top = y + 1;
            break;
        }
    if (!HasLetterP(p, stave))
        return -1;
    int previous = -1;
    for (int x = r.left; x < split; ++x) {
        const int v = ColumnInk(x, r.top, r.bottom);
        // A jump of more than one spacing between neighbouring columns is what an upright stem
        // would cause.
        if (previous >= 0 && v > previous + sp)
            return -1;
        previous = v;
    }
    return d;
}

int CDynamicMF::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    const int d = GateAndDistance(f, Width(r) >= 2 * sp && Height(r) >= 2 * sp);
    if (d < 0 || !HasLetterM(r, stave) || !HasLetterF(r, stave))
        return -1;
    return d;
}

int CDynamicF::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    const int w = Width(r), h = Height(r);
    const int d = GateAndDistance(f, w >= sp && 2 * sp <= h && h <= 4 * sp && w < 1.5 * h);
    if (d < 0)
        return -1;
    int widest = 0, thin = 0;
    for (int x = r.left; x < r.right; ++x)
        if (ColumnInk(x, r.top, r.bottom) >= h)
            return -1;
    for (int y = r.top; y < r.bottom; ++y) {
        const int v = RowInk(y, r.left, r.right);
        if (v == 0)
            return -1;
        widest = std::max(widest, v);
        thin += v < 0.2 * sp;
    }
    // With a spacing of 20 the widest row needs at least 10 ink pixels, and no more than 20 rows
    // may have fewer than 4.
    if (widest < sp / 2 || thin > sp)
        return -1;
    return d;
}

int CDynamicFF::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    const int w = Width(r), h = Height(r);
    if (!(w >= 2 * sp && h >= 2.1 * sp && w <= 1.5 * h))
        return -1;
    int tallest = 0;
    int64_t ink = 0;
    for (int x = r.left; x < r.right; ++x) {
        const int v = ColumnInk(x, r.top, r.bottom);
        // The two letters have to be joined: a blank column, or further down a blank row, refuses
        // the mark.
        if (v == 0)
            return -1;
        tallest = std::max(tallest, v);
        ink += v;
    }
    for (int y = r.top; y < r.bottom; ++y)
        if (RowInk(y, r.left, r.right) == 0)
            return -1;
    // Refuses an almost full-height column and a sparse rectangle. At 50 by 45 pixels fewer than
    // 450 ink pixels are too few.
    if (tallest >= h - 2 || ink < 0.2 * w * h)
        return -1;
    // This mark has two reference shapes and the nearer one counts, which is why GateAndDistance,
    // with its single reference, is not used.
    const double dist = std::min(Distance(f), Distance(f, {250, 164, 11, 10, 0, 0}));
    return dist > maxDistance ? -1 : int(dist);
}

int CDynamicSF::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    const int d = GateAndDistance(f, Width(r) >= 2 * sp && Height(r) >= 2 * sp);
    if (d < 0)
        return -1;
    LTRBRect s;
    if (!IsolateS(r, stave, s) || !HasLetterF(r, stave))
        return -1;
    const int sw = Width(s), sh = Height(s);
    // The isolated s must have the size of one small letter; a larger piece would have taken in
    // part of the f.
    if (sw < 0.8 * sp || sw > 1.4 * sp || sh < 0.8 * sp || sh > 1.5 * sp)
        return -1;
    return d;
}

// Cuts the s out of the left half and checks its outline. s is filled in before the last tests
// have run, so it is to be used only when the result is true.
bool CDynamicSF::IsolateS(const LTRBRect& r, int stave, LTRBRect& s) const
{
    const double sp = Spacing(stave);
    if (sp <= 0)
        return false;
    const int middle = (r.left + r.right) / 2, halfMiddle = (r.left + middle) / 2;
    // The end of a row's first ink run from x, start where it begins (limit when none begins before it).
    auto firstRunEnd = [&](int y, int x, int limit, int& start) {
        while (x < limit && !Ink(x, y))
            ++x;
        start = x;
        while (x < r.right && Ink(x, y))
            ++x;
        return x;
    };
    // 1. The s's rows: its top, then down past its spine to its lower curve.
    int top = r.top;
    // Rows with no more than 0.2 of a spacing of ink are passed over, so specks do not set the
    // top.
    while (top < r.bottom && RowInk(top, r.left, middle + 1) <= 0.2 * sp)
        ++top;
    if (top >= r.bottom)
        return false;
    int reached = top, start = 0;
    for (; reached < r.bottom; ++reached) {
        if (RowInk(reached, r.left, middle + 1) <= 0.2 * sp)
            continue;
        // The first run ending within the left quarter is the left side of the upper curve. The
        // lower curve is sought from half a spacing below that row.
        if (firstRunEnd(reached, r.left, middle + 1, start) <= halfMiddle + 1)
            break;
    }
    int bottom = -1;
    for (int y = reached + int(sp / 2); y < r.bottom && bottom < 0; ++y) {
        const int end = firstRunEnd(y, r.left, middle + 1, start);
        // The lower curve is the first row whose run starts in the left quarter and crosses out of
        // it.
        if (start <= halfMiddle && end > halfMiddle + 1)
            bottom = y;
    }
    if (bottom < 0) {
        // Without such a row the lowest inked row of the left half serves, provided it lies within
        // 0.2 of a spacing of the rectangle's bottom.
        bottom = r.bottom - 1;
        while (bottom > top && RowInk(bottom, r.left, middle + 1) == 0)
            --bottom;
        if (r.bottom - 1 - bottom > 0.2 * sp)
            return false;
    }
    s = {r.left, top, middle + 1, bottom + 1};
    // 2. The s's right edge: the right-most column of least ink above its lower curve.
    const int profileBottom = std::max(top + 1, bottom + 1 - int(0.3 * sp));
    int least = 1 << 20;
    for (int x = r.left; x <= middle; ++x) {
        const int v = ColumnInk(x, top, profileBottom);
        // Equality lets a later column win, so ink counts of 5, 2, 2, 6 pick the third. That
        // column is the exclusive right edge and stays outside the s.
        if (v <= least)
            least = v, s.right = x;
    }
    if (s.right <= r.left)
        return false;
    // A stroke through the whole lower part is no s.
    const int sMiddle = (top + bottom + 1) / 2;
    for (int x = r.left; x < s.right; ++x)
        if (ColumnInk(x, sMiddle, bottom + 1) >= bottom + 1 - sMiddle)
            return false;
    // 3. The left edge follows ink to the left, at most 2 sp.
    while (r.left - s.left < 2 * sp && ColumnInk(s.left - 1, top, bottom + 1) > 0)
        --s.left;
    // 4. The widths of the rows' first runs: the middle rows narrower than the top and the bottom.
    const int band = std::max(1, int(0.3 * sp));
    // a, m and b are the widest first runs in the top band, the rows between and the bottom band.
    // m needs b, so an s whose bottom band was not measured fails at the end.
    int a = 0, m = 0, b = 0;
    bool bottomMeasured = false;
    for (int y = top; y <= bottom; ++y) {
        const int end = firstRunEnd(y, s.left, s.right, start);
        if (start >= s.right)
            continue;
        // A run may pass the right edge by more than 0.2 of a spacing only once the bottom band
        // has been measured, where the stroke may lead on to the next letter. Higher up it means
        // the s was not separated.
        if (end - s.right > 0.2 * sp) {
            if (bottomMeasured)
                break;
            return false;
        }
        const int width = end - start;
        if (y < top + band) {
            a = std::max(a, width);
        } else if (y > bottom - band) {
            b = std::max(b, width);
            bottomMeasured = true;
        } else {
            if (width >= a)
                return false;
            m = std::max(m, width);
        }
    }
    return m < b;
}

int CDynamicSFZ::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double sp = Spacing(stave);
    // Size and distance alone decide here; no letter shape is tested.
    return GateAndDistance(f, Width(r) >= 2.8 * sp && Height(r) >= 2.8 * sp);
}

// ---- Pedal marks.

int CPedalSymbol::EmitAll(CPageScoreBuilder& builder, int cursor)
{
    Sort();
    for (int i = 0; i < GetCount(); ++i) {
        const TLocMgrData& item = GetItem(i);
        if (i == 0 || item.stave != GetItem(i - 1).stave)
            builder.SeekCursor(cursor, item.stave);
        // The last argument is 1 for a pressed pedal and 0 for a released one.
        builder.AddPedal(cursor, item.rect.left, item.rect.top, item.rect.right, item.rect.bottom,
                         typeId == kPressSignId ? 1 : 0);
    }
    return GetCount();
}

CPedalPed::CPedalPed(ILocPage* owner) : CPedalSymbol(owner, kPressSignId, {278, 167, 25, 13, 0, 5}, 45) {}
CPedalStar::CPedalStar(ILocPage* owner) : CPedalSymbol(owner, 16533, {227, 8, 5, 2, 0, 0}, 35) {}

int CPedalPed::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double s = Spacing(stave);
    const int w = Width(r), h = Height(r);
    // The spacing test must come first: a positive spacing also proves that the table exists and
    // the stave index is valid, and the line look-up below indexes the records without asking
    // again.
    if (s <= 0 || w < 2.9 * s || w > 3.8 * s || h < 1.62 * s || h > 2.3 * s)
        return -1;
    const double d = Distance(f);
    if (d > maxDistance)
        return -1;
    // The mark may not lie wholly above its stave's first line.
    if (r.bottom < RecordCutAt(staves->records[size_t(stave)], (r.left + r.right) / 2).lineY[0])
        return -1;
    const CPageBitmap* b = Bitmap();
    if (!b)
        return -1;
    auto rowInk = [&](int y) { return CPageBitmap::CountInkInRecord(r.left, r.right, b->RowRecord(y)); };
    auto columnInk = [&](int x) { return CPageBitmap::CountInkInRecord(r.top, r.bottom, b->ColumnRecord(x)); };
    int largest = 0;
    for (int y = r.top; y < r.bottom; ++y)
        largest = std::max(largest, rowInk(y));
    if (largest < 1.6 * s - 3)
        return -1;
    bool lowWide = false;
    // The lowest quarter must hold a row within 3 pixels of the widest one.
    for (int y = r.top + int(0.75 * h); y < r.bottom; ++y)
        lowWide |= rowInk(y) + 3 >= largest;
    if (!lowWide)
        return -1;
    std::vector<int> columns;
    for (int x = r.left; x < r.right; ++x)
        columns.push_back(columnInk(x));
    const int tallest = *std::max_element(columns.begin(), columns.end());
    // The first of the tallest columns has to stand in the left third, where the initial letter's
    // stem is.
    if (std::find(columns.begin(), columns.end(), tallest) - columns.begin() >= w / 3)
        return -1;
    if (std::find(columns.begin(), columns.end(), 0) != columns.end()) {
        // Blank columns are allowed sparingly: one gap since the last tallest column, the count
        // restarting at each such column. After a gap behind it, the remaining columns may hold at
        // most half a spacing of ink, unless they equal the tallest.
        int limit = int(0.9 * h), gaps = 0, lastTallest = -1;
        bool inGap = false;
        for (int i = 0; i < w; ++i) {
            const int v = columns[size_t(i)];
            if (v == tallest) {
                gaps = 0;
                lastTallest = i;
            }
            if (v == 0) {
                if (!inGap && ++gaps > 1)
                    return -1;
                inGap = true;
                if (lastTallest >= 0 && i > lastTallest)
                    limit = int(0.5 * s);
                continue;
            }
            inGap = false;
            if (v > limit && v != tallest)
                return -1;
        }
    }
    // The base line: ink from the left edge past the middle, near the bottom.
    for (int y = r.top + h / 3; y < r.bottom; ++y) {
        int start = r.left, end = 0;
        // Rows that are white at the left edge are skipped. If no row starts with ink and reaches
        // past the middle, the loop runs out and the mark still passes.
        if (b->FindRowRun(start, end, y) != 0)
            continue;
        if (end > (r.left + r.right) / 2) {
            // With a spacing of 20 the base line has to begin no more than 4 rows above the bottom
            // edge.
            if (r.bottom - y > 0.2 * s)
                return -1;
            break;
        }
    }
    return int(d);
}

int CPedalStar::Recognize(const LTRBRect& r, int stave, const MarkFeatures& f)
{
    const double s = Spacing(stave);
    const int w = Width(r), h = Height(r);
    if (s <= 0 || w < 0.7 * s || h < 0.7 * s)
        return -1;
    const double d = Distance(f);
    if (d > maxDistance)
        return -1;
    // f[6] is the ink count, so at least 40 percent of the rectangle must be ink.
    if (f[6] < 0.4 * w * h)
        return -1;
    // The first stave is consulted whatever the index, so this refuses just what lies above the
    // first stave's top line. The positive spacing tested earlier guarantees that the table
    // exists.
    if (r.bottom < RecordCutAt(staves->records[0], (r.left + r.right) / 2).lineY[0])
        return -1;
    const CPageBitmap* b = Bitmap();
    if (!b)
        return -1;
    int widest = 0;
    std::vector<int> rows;
    for (int y = r.top; y < r.bottom; ++y) {
        const int v = CPageBitmap::CountInkInRecord(r.left, r.right, b->RowRecord(y));
        if (v == 0)
            return -1;
        rows.push_back(v);
        widest = std::max(widest, v);
    }
    // Rows inked from side to side are accepted near the centre only. For a height of 30 and a
    // spacing of 20 these are rows 11 to 19.
    if (widest >= w)
        for (int i = 0; i < h; ++i)
            if (rows[size_t(i)] >= w && std::abs(h - 2 * i) > 0.4 * s)
                return -1;
    // No stem through the middle row.
    const int middle = (r.top + r.bottom) / 2;
    int x = r.left, start = r.left, end = 0;
    // If the middle row starts white, the next run is taken. Where there is no ink before the
    // right edge, no stem can cross the row and the mark is accepted.
    if (b->FindRowRun(start, end, middle) != 0) {
        x = end;
        start = x;
        if (x >= r.right || b->FindRowRun(start, end, middle) != 0)
            return int(d);
    }
    for (int c = start; c < std::min(end, r.right); ++c) {
        int top = middle, bottom = 0;
        // A vertical run of more than two spacings through the middle row is a stem, not part of a
        // star.
        if (b->FindColumnRun(c, top, bottom) == 0 && bottom - top > 2 * s)
            return -1;
    }
    return int(d);
}

// ---- The container's managers.

CMarkManagers::CMarkManagers(ILocPage* owner)
    : marks{std::make_unique<CDynamicPPPP>(owner), std::make_unique<CDynamicPPP>(owner),
            std::make_unique<CDynamicPP>(owner),   std::make_unique<CDynamicP>(owner),
            std::make_unique<CDynamicMP>(owner),   std::make_unique<CDynamicFP>(owner),
            std::make_unique<CDynamicMF>(owner),   std::make_unique<CDynamicF>(owner),
            std::make_unique<CDynamicFF>(owner),   std::make_unique<CDynamicFFF>(owner),
            std::make_unique<CDynamicFFFF>(owner), std::make_unique<CDynamicSF>(owner),
            std::make_unique<CDynamicSFZ>(owner),  std::make_unique<CPedalPed>(owner),
            std::make_unique<CPedalStar>(owner)}
{}

void CMarkManagers::Clear()
{
    for (auto& m : marks)
        m->Clear();
}

int CMarkManagers::EmitAll(CPageScoreBuilder& builder, int cursor)
{
    int count = 0;
    for (auto& m : marks)
        count += m->EmitAll(builder, cursor);
    return count;
}

namespace {
// The dynamics asked by the pedal-or-dynamic look-ups, with their letters.
constexpr std::array<std::pair<int, size_t>, 12> kAskedDynamics{
    {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 2}, {6, 2}, {7, 1}, {8, 2}, {9, 3}, {10, 4}, {11, 2}, {12, 3}}};
} // namespace

// For a dynamic, rect comes back as the box of the mark that was found.
bool CMarkManagers::Hits(LTRBRect& rect) const
{
    if (marks[kPed]->MatchRect(rect) || marks[kStar]->MatchRect(rect))
        return true;
    // Each index is a position in marks, in the order the constructor fills it, so reordering one
    // means reordering the other. Check relies on the same positions.
    for (const auto& [index, letters] : kAskedDynamics)
        if (marks[size_t(index)]->FindOverlapping(rect) >= 0)
            return true;
    return false;
}

// Like Hits, but a text longer than the mark's letters does not count: position 2, pp, accepts at
// most two characters. The star takes a text of any length.
bool CMarkManagers::HitsText(LTRBRect& rect, size_t length) const
{
    if (marks[kPed]->MatchRect(rect) && length <= 3)
        return true;
    if (marks[kStar]->MatchRect(rect))
        return true;
    for (const auto& [index, letters] : kAskedDynamics)
        if (marks[size_t(index)]->FindOverlapping(rect) >= 0 && length <= letters)
            return true;
    return false;
}

// ---- The checker.

CMarkChecker::CMarkChecker(ILocPage& container, const CStaveTable& staves, bool pedals, tessel::Tessel* engine)
    : container(container), staves(staves), pedals(pedals), engine(engine), tested(&container, 0, {}, 20)
{
    // The managers keep the table's address, so it must outlive their use. Without it their
    // spacing reads 0 and the letter tests fail.
    for (auto& m : container.Marks().marks)
        m->staves = &staves;
    tested.staves = &staves;
}

// Returns the index of the lowest rating from 0 up to, but not including, kThreshold, or -1 if
// there is none. On a tie the earlier index stays: -1, 40, 25, 25, all under the threshold, give
// 2.
int CMarkChecker::BestRating(const std::vector<int>& ratings)
{
    int best = -1;
    for (size_t i = 0; i < ratings.size(); ++i)
        if (ratings[i] >= 0 && ratings[i] < kThreshold && (best < 0 || ratings[i] < ratings[size_t(best)]))
            best = int(i);
    return best;
}

bool CMarkChecker::AlreadyFound(const LTRBRect& rect) const
{
    for (const auto& m : container.Marks().marks) {
        // A fresh copy for each manager, because FindOverlapping overwrites its argument on a hit.
        LTRBRect r = rect;
        if (m->FindOverlapping(r) >= 0)
            return true;
    }
    return false;
}

bool CMarkChecker::ColumnHasInk(int x, int top, int bottom) const
{
    const CPageBitmap* b = container.Bitmap();
    if (!b || x < 0 || x >= b->Width())
        return false;
    top = std::max(top, 0);
    bottom = std::min(bottom, b->Height());
    return top < bottom && CPageBitmap::CountInkInRecord(top, bottom, b->ColumnRecord(x)) > 0;
}

// Walks the row's runs from left to right. With shortRun at 0 any ink counts; above 0, a lone run
// shorter than that is disregarded, so a stem crossing the row does not pass for part of the mark.
bool CMarkChecker::RowHasInk(int y, int left, int right, double shortRun) const
{
    const CPageBitmap* b = container.Bitmap();
    if (!b || y < 0 || y >= b->Height())
        return false;
    left = std::max(left, 0);
    right = std::min(right, b->Width());
    for (int x = left; x < right;) {
        int start = x, end = 0;
        const int colour = b->FindRowRun(start, end, y);
        // A run that does not advance would keep the loop going for ever.
        if (end <= x)
            break;
        if (colour == 0) {
            // The run can reach beyond the interval, so only the part inside is measured.
            const int length = std::min(end, right) - std::max(start, left);
            if (shortRun <= 0 || double(length) >= shortRun)
                return true;
            // A short run is looked past to the next one.
            int next = end, nextEnd = 0;
            if (next < b->Width() && b->FindRowRun(next, nextEnd, y) == 1)
                next = nextEnd;
            // After one short run, any further ink inside the interval is enough, whatever its
            // length. With a short run from 10 to 12 and the next ink at 20, right at 30 gives
            // true and right at 18 gives false.
            return next < right;
        }
        x = end;
    }
    return false;
}

// Fits r to the connected ink near it and refuses what is too large, too far from the staves or
// crossed by the stave's bottom line. r is changed even when the result is false, and Check
// records it in that state.
bool CMarkChecker::GrowCandidate(LTRBRect& r, int stave) const
{
    const int n = StaveCount(staves);
    if (n == 0 || stave < 0 || stave >= n)
        return false;
    const int sp = staves.records[size_t(stave)].spacing;
    if (sp <= 0)
        return false;
    const int limit = 4 * sp;
    const int mid = (r.left + r.right) / 2;
    // The whole spacing is truncated: a short run is measured on the lines' own spread.
    const CStaveCut here = RecordCutAt(staves.records[size_t(stave)], mid);
    const int lines = here.LastLine();
    const int spread = here.lineY[lines] - here.lineY[0];
    // Lines spread over 82 pixels with 4 spaces give 20.5 and so a short run of 4.1. A stave with
    // a single line has no spread and falls back on the stored spacing.
    const double shortRun = 0.2 * (lines > 0 && spread > 0 ? double(spread) / lines : double(sp));
    const CStaveRecord& first = staves.records[0];
    const CStaveRecord& last = staves.records[size_t(n - 1)];
    // Marks are sought up to four spacings above the first stave and, below, four under the last
    // one.
    if (r.bottom < RecordCutAt(first, mid).lineY[0] - 4 * first.spacing)
        return false;
    const CStaveCut lastCut = RecordCutAt(last, mid);
    if (r.top > lastCut.lineY[lastCut.LastLine()] + 4 * last.spacing)
        return false;
    // A candidate cut from the stave's bottom line down starts below the line
    // and below the rows where only a stem reaches it.
    const int half = (staves.records[size_t(stave)].columnBackground / std::max(1, lines + 1) + 1) / 2;
    if (std::abs(r.top - here.lineY[lines]) <= half) {
        // With the bottom line at 100 and half at 2, a top between 98 and 102 is moved to 103,
        // clear of the line's own ink, and then on past rows that hold just a short run.
        r.top = here.lineY[lines] + half + 1;
        while (r.top < r.bottom && !RowHasInk(r.top, r.left, r.right, shortRun))
            ++r.top;
        if (r.top >= r.bottom)
            return false;
    }
    while (r.left < r.right && !ColumnHasInk(r.left, r.top, r.bottom))
        ++r.left;
    if (r.left >= r.right)
        return false;
    // Widens r while the column just outside has ink. The size limit ends the growth when the ink
    // belongs to something long, such as a line or a slur.
    auto growSides = [&] {
        while (ColumnHasInk(r.right, r.top, r.bottom))
            if (++r.right - r.left > limit)
                return false;
        while (ColumnHasInk(r.left - 1, r.top, r.bottom))
            if (r.right - --r.left > limit)
                return false;
        return true;
    };
    // The bottom follows any ink, but the top ignores a lone short run; otherwise a stem coming
    // down from the stave would draw the mark up into it.
    auto growRows = [&] {
        while (RowHasInk(r.bottom, r.left, r.right, 0))
            if (++r.bottom - r.top > limit)
                return false;
        while (RowHasInk(r.top - 1, r.left, r.right, shortRun))
            if (r.bottom - --r.top > limit)
                return false;
        return true;
    };
    if (!growSides() || !growRows())
        return false;
    // The line is looked up again because the growth may have moved the centre, and a sloping
    // stave has another height there.
    const CStaveCut own = RecordCutAt(staves.records[size_t(stave)], (r.left + r.right) / 2);
    const int bottomLine = own.lineY[own.LastLine()];
    if (r.top < bottomLine && bottomLine < r.bottom - 1)
        return false;
    // A blank row: the top moves below the lowest one of the upper half.
    int blank = -1;
    for (int y = r.top; y < (r.top + r.bottom) / 2; ++y)
        if (!RowHasInk(y, r.left, r.right, 0))
            blank = y;
    if (blank >= 0)
        r.top = blank + 1;
    // Dropping the upper rows changes the height, so the edges are followed once more. The blank
    // row just above the new top keeps it from growing back.
    if (!growSides() || !growRows())
        return false;
    return r.bottom - r.top >= sp;
}

MarkFeatures CMarkChecker::MeasureFeatures(const LTRBRect& r) const
{
    // A feature source, when set, replaces the measurement entirely.
    if (featureSource)
        return featureSource(r);
    MarkFeatures f{};
    const CPageBitmap* b = container.Bitmap();
    if (!b)
        return f;
    CShapeMoments m(*b);
    m.Compute(r.left, r.top, r.right, r.bottom);
    const double values[6] = {m.Invariant1(), m.Invariant2(), m.Invariant3(),
                              m.Invariant4(), m.Invariant5(), m.Invariant6()};
    for (int i = 0; i < 6; ++i)
        f[size_t(i)] = int32_t(values[i] * 1000);
    f[6] = m.count;
    return f;
}

// Runs one candidate through growth, rating and confirmation. On success the mark is stored with
// its manager and rect becomes its final box; on failure rect is left as it came.
bool CMarkChecker::Check(LTRBRect& rect, int stave)
{
    ++testedCount;
    // A candidate inside a rectangle already tested on the same stave is dropped before any
    // measuring.
    if (tested.ContainsRect(rect, stave)) {
        ++skippedCount;
        return false;
    }
    if (AlreadyFound(rect))
        return false;
    LTRBRect grown = rect;
    if (!GrowCandidate(grown, stave)) {
        // Failed growths are remembered as well, so that repeated candidates within them are
        // skipped.
        tested.AddItem(stave, grown);
        return false;
    }
    // Asked again because growing may have reached a mark that the original rectangle did not
    // touch.
    if (AlreadyFound(grown))
        return false;
    tested.AddItem(stave, grown);
    const MarkFeatures features = MeasureFeatures(grown);
    CMarkManagers& marks = container.Marks();
    std::vector<int> ratings(15, -1);
    for (int i = 0; i < CMarkManagers::kDynamics; ++i) {
        ratings[size_t(i)] = marks[i].Recognize(grown, stave, features);
        // The wider attempt runs only when position 3, p, leads the ratings gathered so far.
        if (i != 3 || BestRating(ratings) != 3)
            continue;
        // The p may be the second letter of pp, mp or fp.
        LTRBRect wide{grown.left - (grown.right - grown.left), grown.top, grown.right, grown.bottom};
        if (!GrowCandidate(wide, stave))
            continue;
        const MarkFeatures wideFeatures = MeasureFeatures(wide);
        std::vector<int> wider(15, -1);
        // Positions 2, 4 and 5 are pp, mp and fp. A hit ends the check at once, so neither the
        // later dynamics nor the pedals get to compete with it.
        for (int k : {2, 4, 5})
            wider[size_t(k)] = marks[k].Recognize(wide, stave, wideFeatures);
        const int best = BestRating(wider);
        if (best >= 0) {
            marks[best].AddItem(stave, wide);
            rect = wide;
            return true;
        }
    }
    if (pedals) {
        // Without the pedals flag these two ratings stay at -1 and cannot win.
        ratings[CMarkManagers::kPed] = marks[CMarkManagers::kPed].Recognize(grown, stave, features);
        ratings[CMarkManagers::kStar] = marks[CMarkManagers::kStar].Recognize(grown, stave, features);
    }
    const int best = BestRating(ratings);
    if (best < 0)
        return false;
    if (best == CMarkManagers::kPed || best == CMarkManagers::kStar) {
        // The pedal net confirms the winner on a square around it.
        const int side = std::max(grown.right - grown.left, grown.bottom - grown.top);
        const int cx = (grown.left + grown.right) / 2, cy = (grown.top + grown.bottom) / 2;
        // The margin is an eighth of the side all round: a side of 40 gives a square of 50 that
        // starts 25 before the centre. It is clipped to the page before the engine sees it.
        XYWHRect square{cx - side / 2 - side / 8, cy - side / 2 - side / 8, side + side / 4, side + side / 4};
        container.ClipRectToPage(square);
        // Without an engine the class is 0, which matches neither pedal class, so a pedal mark is
        // then refused.
        const int cls = engine ? engine->ClassifyPedal(square).classCode : 0;
        if (cls != (best == CMarkManagers::kPed ? kPedalPressClass : kPedalReleaseClass))
            return false;
    }
    marks[best].AddItem(stave, grown);
    rect = grown;
    return true;
}
