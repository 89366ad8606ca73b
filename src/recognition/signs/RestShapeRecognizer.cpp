/*
 * Decides whether a box on a stave holds a rest, and which one, from ink runs and counts in the
 * page bitmap or from the recognition engine's answer. Both ways go through SelectStave, which
 * caches the stave measures the helpers read. RecognizeRest tries the block shape, then fits the
 * box to the ink and runs the eighth, sixteenth, thirty-second and quarter tests until one passes.
 * Those tests turn the box, heads and stem into features in stave spacings and score them against
 * range tables. ClassifyRestByNet sends a square around the box to the engine and maps its class
 * to a rest code.
 */
#include "recognition/signs/RestShapeRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <CImg.h>

#include "recognition/engine/SymbolData.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/signs/LocPage.h"

// A feature's range (lo, hi) and centre.
struct RestFeatureRange {
    // Both bounds are exclusive, which is why the tables use limits such as 1.01 and -0.01: they
    // let a feature of exactly 1 or 0 count.
    double lo, hi, centre;
};

namespace {

// Upper bound on loop lengths and box heights, so that a wildly large rectangle costs no more than
// this many rows.
constexpr int kMaxRestWindows = 1000;

using Feature = RestFeatureRange;

double ScoreFeatures(const double* f, const Feature* table, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        if (table[i].lo < f[i] && f[i] < table[i].hi)
            sum += 1.0 - std::abs(f[i] - table[i].centre);
    return sum / count;
}

// Ranges for the first twelve quarter features, in the order ScoreQuarter fills them. The
// thirteenth has no range and is added there by hand.
constexpr Feature kQuarterTable[12] = {
    {0.79, 1.432, 1.16},   {0.526, 1.006, 0.91},  {0.923, 1.01, 0.999},  {0.69, 1.01, 0.98},
    {0.133, 0.843, 0.429}, {0.699, 1.725, 1.274}, {0.022, 0.615, 0.374}, {0.601, 1.288, 1.001},
    {-0.01, 0.43, 0.24},   {-0.01, 0.724, 0.271}, {0.01, 0.524, 0.313},  {0.305, 1.14, 0.725},
};

} // namespace

CRestShapeRecognizer::CRestShapeRecognizer(ILocPage* localizer, const CPageBitmap* bitmap,
                                           const CStaveTable* staves, tessel::Tessel* engine)
    : m_localizer(localizer), m_bitmap(bitmap), m_staves(staves), m_engine(engine)
{}

// Has to succeed before any helper that uses the stave is called, since they read the members set
// here. It refuses a stave without samples or with no spacing, so later divisions by m_spacing are
// sound. With a spacing of 20 and m_thickness of 15, m_thicknessFifth is 3 and m_reach, the limit
// for most searches, is 95.
bool CRestShapeRecognizer::SelectStave(const LTRBRect& box, int stave)
{
    if (!m_staves || stave < 0 || stave > 35 || stave >= m_staves->count)
        return false;
    m_stave = m_staves->records[size_t(stave)];
    m_height = box.bottom - box.top;
    m_width = box.right - box.left;
    m_spacing = m_stave.spacing;
    m_thickness = m_stave.columnBackground;
    m_thicknessFifth = m_thickness / 5;
    m_reach = m_thickness + 4 * m_spacing;
    return m_spacing > 0 && m_stave.sampleCount > 0;
}

// Interpolates the stave lines at column x. The line count is clamped to at least one, so callers
// can read lineY[0] and lineY[lineCount - 1] without a check.
CStaveCut CRestShapeRecognizer::CutAt(int x) const
{
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, m_stave);
    cut.lineCount = std::clamp(cut.lineCount, 1, kMaxCutLines);
    return cut;
}

// A row belongs to a line when it is closer than 0.3 of a spacing to it: with a spacing of 20, a
// row 5 away does and one 7 away does not.
bool CRestShapeRecognizer::OnStaveLine(int y, const CStaveCut& cut) const
{
    int nearest = m_reach;
    for (int k = 0; k < cut.lineCount; ++k)
        nearest = std::min(nearest, std::abs(y - cut.lineY[k]));
    return nearest < 0.3 * m_spacing;
}

// True when columns xa to xb of the row lie in a single run; colour is then 0 for ink and 1 for
// white. A row or start column off the page counts as plain white. When the result is false,
// colour is just that of the run at xa.
bool CRestShapeRecognizer::PlainRow(int y, int xa, int xb, int& colour) const
{
    if (y < 0 || y >= m_bitmap->Height() || xa < 0 || xa >= m_bitmap->Width()) {
        colour = 1;
        return true;
    }
    int start = xa, end = 0;
    colour = m_bitmap->FindRowRun(start, end, y);
    return end > xb;
}

// An empty row range gives false, so callers must not take false as proof of ink. A column beside
// the page or a range below it counts as white, and a range that runs over the bottom edge is
// judged on its part inside the page.
bool CRestShapeRecognizer::WhiteColumn(int x, int y0, int y1) const
{
    if (y0 >= y1)
        return false;
    if (x < 0 || x >= m_bitmap->Width() || y0 >= m_bitmap->Height())
        return true;
    int start = std::max(y0, 0), end = 0;
    return m_bitmap->FindColumnRun(x, start, end) == 1 && end >= std::min(y1, m_bitmap->Height());
}

// Counts ink in the half-open range left to right, clipped to the page; a row off the page counts
// as empty.
int CRestShapeRecognizer::CountRow(int y, int left, int right) const
{
    const uint16_t* record = y >= 0 && y < m_bitmap->Height() ? m_bitmap->RowRecord(y) : nullptr;
    if (!record)
        return 0;
    return CPageBitmap::CountInkInRecord(std::max(left, 0), std::min(right, m_bitmap->Width()), record);
}

int CRestShapeRecognizer::CountColumn(int x, int top, int bottom) const
{
    const uint16_t* record = x >= 0 && x < m_bitmap->Width() ? m_bitmap->ColumnRecord(x) : nullptr;
    if (!record)
        return 0;
    return CPageBitmap::CountInkInRecord(std::max(top, 0), std::min(bottom, m_bitmap->Height()), record);
}

// Fits the box's rows to the ink in two moves. First it drops rows from the bottom and then the
// top that are white or belong to a stave line, then it grows each side again over rows of mixed
// colour, keeping within m_reach of the opposite edge. Columns xa to xb are the part judged for
// growth.
void CRestShapeRecognizer::FitRows(LTRBRect& box, int xa, int xb) const
{
    const CStaveCut cut = CutAt((box.left + box.right) / 2);
    const int L = box.left, R = box.right - 1;
    // rowRange and nextRange: the ranges the row and its neighbour are tested over.
    auto passes = [&](int y, int neighbour, int ra, int rb, int na, int nb) {
        int colour = 0;
        // A plain row may go if it is white or lies on a stave line. A mixed row may go only when
        // its inner neighbour is plain and either that neighbour is white or the row itself is on
        // a line, so specks at the edge are dropped but the symbol's body is kept.
        if (PlainRow(y, ra, rb, colour))
            return colour == 1 || OnStaveLine(y, cut);
        int nc = 0;
        if (!PlainRow(neighbour, na, nb, nc))
            return false;
        return nc == 1 || OnStaveLine(y, cut);
    };
    int bottom = box.bottom - 1;
    while (bottom > box.top && passes(bottom, bottom - 1, xa, xb, L, R))
        --bottom;
    int top = box.top;
    while (top < bottom && passes(top, top + 1, L, R, xa, xb))
        ++top;
    int colour = 0;
    // Growth stops at the first row of one colour, so a white gap ends it and so does a line that
    // fills the whole width.
    while (bottom + 1 < top + m_reach && bottom + 1 < m_bitmap->Height() && !PlainRow(bottom + 1, xa, xb, colour))
        ++bottom;
    while (top - 1 > bottom - m_reach && top - 1 >= 0 && !PlainRow(top - 1, xa, xb, colour))
        --top;
    box.top = top;
    box.bottom = bottom + 1;
}

// Moves both sides outward until they meet a column that is white between y0 and y1. The right
// edge is exclusive and ends on the white column, which is then outside the box. The left edge is
// inclusive and ends on the white column too, so the caller has to step back by one.
void CRestShapeRecognizer::GrowColumns(LTRBRect& box, int y0, int y1) const
{
    if (y0 >= y1)
        return;
    while (box.right < box.left + m_reach && box.right < m_bitmap->Width() && !WhiteColumn(box.right, y0, y1))
        ++box.right;
    const int start = box.left;
    while (box.left > start - m_reach && box.left > 0 && !WhiteColumn(box.left, y0, y1))
        --box.left;
}

void CRestShapeRecognizer::GrowAcrossStave(LTRBRect& box) const
{
    // The ink is followed in the spaces between the stave lines, leaving out 0.3 of a spacing
    // around each line, because a line's own ink would carry the box along the whole stave. With
    // lines at 100 and 120 and a spacing of 20, rows 106 to 113 are looked at.
    const int d = int(0.3 * m_spacing);
    FitRows(box, box.left, box.right - 1);
    const CStaveCut cut = CutAt((box.left + box.right) / 2);
    const int n = cut.lineCount;
    const int line0 = cut.lineY[0], lineN = cut.lineY[n - 1];
    if (box.bottom >= line0 - d && box.top <= lineN + d) {
        const int top = box.top, bottom = box.bottom;
        if (top < line0)
            GrowColumns(box, top, line0 - d);
        for (int k = 0; k + 1 < n; ++k)
            GrowColumns(box, std::max(top, cut.lineY[k] + d), std::min(bottom, cut.lineY[k + 1] - d));
        if (bottom > lineN)
            GrowColumns(box, lineN + d, bottom);
    } else {
        GrowColumns(box, box.top, box.bottom);
    }
    // Steps off the white column on which GrowColumns leaves the left edge.
    box.left += 1;
}

// Takes away edge columns that hold no ink once the stave lines are ignored, from the left and
// then from the right. A box of nothing but such columns ends up with no width.
void CRestShapeRecognizer::TrimColumns(LTRBRect& box) const
{
    const int a = int(0.35 * m_spacing);
    const CStaveCut cut = CutAt((box.left + box.right) / 2);
    const int n = cut.lineCount;
    const int line0 = cut.lineY[0], lineN = cut.lineY[n - 1];
    auto clear = [&](int x, bool leftEdge) {
        // Entirely above or below the stave there is no line to ignore, so the whole column has to
        // be white.
        if ((box.top < line0 - a && box.bottom < line0 - a) || (box.top > lineN + a && box.bottom > lineN + a))
            return WhiteColumn(x, box.top, box.bottom);
        if (box.top < line0 && !WhiteColumn(x, box.top, line0 - a))
            return false;
        for (int k = 0; k + 1 < n; ++k) {
            const int lo = cut.lineY[k] + a, hi = cut.lineY[k + 1] - a;
            // Spaces the box does not reach are skipped, because WhiteColumn answers false for an
            // empty range and that would stop the trimming.
            if (!(box.top <= hi && box.bottom > lo))
                continue;
            if (!WhiteColumn(x, std::max(box.top, lo), std::min(box.bottom, hi)))
                return false;
            // At the left edge, a column that is white in the space is still kept when the ink at
            // the lower line is more than ten rows tall: such a run is more than the line's own
            // thickness.
            if (leftEdge && box.top <= lo && box.bottom >= hi) {
                int start = cut.lineY[k + 1], end = 0;
                if (x >= 0 && x < m_bitmap->Width() && start >= 0 && start < m_bitmap->Height()
                    && m_bitmap->FindColumnRun(x, start, end) == 0 && end - start > 10)
                    return false;
            }
        }
        if (box.bottom > lineN && !WhiteColumn(x, lineN + a, box.bottom))
            return false;
        return true;
    };
    while (box.left <= box.right - 1 && clear(box.left, true))
        ++box.left;
    while (box.left <= box.right - 1 && clear(box.right - 1, false))
        --box.right;
}

// Rejects shapes whose ink per column jumps or has more than one hump. With a spacing of 20 a step
// above 15 is a jump and a step above 6 is a rise, so counts of 2, 10, 18, 5, 14 are rough: 2 to
// 18 is one rise, and 5 to 14 a second.
bool CRestShapeRecognizer::IsRoughColumnProfile(const LTRBRect& rect) const
{
    const int w = rect.right - rect.left;
    if (w < 2)
        return false;
    const int c = m_spacing >= 20 ? int(0.75 * m_spacing) : m_spacing;
    const int t = int(0.3 * m_spacing);
    int rises = 0;
    bool inRise = false;
    int previous = CountColumn(rect.left, rect.top, rect.bottom);
    for (int x = rect.left + 1; x < rect.right; ++x) {
        const int v = CountColumn(x, rect.top, rect.bottom);
        if (std::abs(v - previous) > c)
            return true;
        if (v - previous > t) {
            if (!inRise)
                ++rises;
            inRise = true;
        } else if (previous - v > t) {
            // A fall ends the current rise; small changes leave it open, so a rise with a flat
            // stretch in it is counted once.
            inRise = false;
        }
        previous = v;
    }
    return rises > 1;
}

// Tests for a filled block that hangs from a line or sits on one. It works on a copy of the box
// and leaves its findings in hangs, sits and the block members; RecognizeRest reads hangs to tell
// the two rests apart.
bool CRestShapeRecognizer::IsBlockRest(const LTRBRect& box)
{
    const int s = m_spacing;
    LTRBRect b = box;
    const int height = b.bottom - b.top, width = b.right - b.left;
    if (height > 5 * s || height <= 0 || width <= 0)
        return false;
    const CStaveCut cut = CutAt((b.left + b.right) / 2);
    if (cut.lineCount < 3)
        return false;
    const int m = (b.top + b.bottom) / 2, half = int(0.5 * s);
    // Lets the middle row reach slightly past the line, by an amount that depends on the line
    // thickness. With m_thicknessFifth at 3 the slack is -1, so for lines at 100, 120 and 140 and
    // a spacing of 20, a middle at row 127 hangs from the second line and one at 134 sits on the
    // third.
    const int slack = -((m_thicknessFifth + 2) / 4);
    hangs = slack < m - cut.lineY[1] && m - cut.lineY[1] < half;
    sits = slack < cut.lineY[2] - m && cut.lineY[2] - m < half;
    // Widens to the right while the ink run through the middle row covers more than 85 percent of
    // the block's height; a stave line beside the block is too thin to do so.
    for (int guard = 0; guard < m_reach; ++guard) {
        int start = m, end = 0;
        if (b.right >= m_bitmap->Width() || m < 0 || m >= m_bitmap->Height())
            break;
        if (m_bitmap->FindColumnRun(b.right, start, end) != 0 || end - start <= 0.85 * height)
            break;
        ++b.right;
    }
    // Away from those two lines, a long ink run close to the top or bottom edge decides. It must
    // be half a spacing longer than the block, so the block's own edge rows are not taken for a
    // line. Lines on both sides leave the kind open, and the block is refused.
    if (!hangs && !sits) {
        for (int k = -int(0.2 * s); k < 0.2 * s; ++k) {
            for (int side = 0; side < 2; ++side) {
                const int y = side == 0 ? b.top - k : b.bottom + k;
                int start = b.left, end = 0;
                if (y < 0 || y >= m_bitmap->Height() || b.left < 0 || b.left >= m_bitmap->Width())
                    continue;
                if (m_bitmap->FindRowRun(start, end, y) == 0 && end - start > (b.right - b.left) + 0.5 * s) {
                    if (side == 0)
                        hangs = true;
                    else
                        sits = true;
                }
            }
        }
        if (hangs && sits)
            return false;
    }
    int64_t black = 0;
    for (int y = b.top; y < b.bottom; ++y)
        black += CountRow(y, b.left, b.right);
    const int bw = b.right - b.left;
    blockFill = double(black) / (double(height) * bw);
    blockHeight = double(height) / s;
    blockWidth = double(bw) / s;
    // Height, width and fill each give up to a third of the score. Two of them reach 0.67 at most,
    // so all three must be in range to pass 0.85.
    double score = 0.0;
    if (0.44 < blockHeight && blockHeight < 0.91)
        score += 1 - std::abs(blockHeight - 0.65);
    if (0.923 < blockWidth && blockWidth < 1.96)
        score += 1 - std::abs(blockWidth - 1.5);
    if (0.89 < blockFill && blockFill < 1.01)
        score += 1 - std::abs(blockFill - 1);
    blockScore = score / 3;
    return blockScore > 0.85 && (hangs || sits);
}

// Measures thirteen features of a quarter rest into quarterFeatures and returns their mean score.
// An empty or oversized box gives 0, and a long straight stroke gives -1, which the caller treats
// as a final refusal.
double CRestShapeRecognizer::ScoreQuarter(const LTRBRect& box)
{
    const int s = m_spacing;
    const int top = box.top, bottom = box.bottom, left = box.left, right = box.right;
    const int h = bottom - top, w = right - left;
    double* f = quarterFeatures;
    std::fill(f, f + 13, 0.0);
    if (h <= 0 || w <= 0 || h > kMaxRestWindows || w > kMaxRestWindows)
        return 0.0;
    const CStaveCut cut = CutAt((left + right) / 2);
    std::vector<int> rows(static_cast<size_t>(h)), cols(static_cast<size_t>(w));
    for (int i = 0; i < h; ++i)
        rows[size_t(i)] = CountRow(top + i, left, right);
    for (int i = 0; i < w; ++i)
        cols[size_t(i)] = CountColumn(left + i, top, bottom);
    // Common features.
    f[0] = h / (3 * 0.85 * s);
    // The width is compared with 1.12 spacings and folded, so too wide and too narrow both fall
    // below 1: ratios of 1.25 and 0.8 each give 0.8.
    const double r = (double(w) / s) / 1.12;
    f[1] = r > 0 ? std::min(r, 1 / r) : 0;
    int blackRows = 0, fullColumns = 0;
    for (int i = 0; i < h; ++i) {
        bool farFromLines = true;
        // Fully inked rows near a stave line are left out, as the line itself could have filled
        // them.
        for (int k = 0; k < cut.lineCount; ++k)
            farFromLines = farFromLines && std::abs(top + i - cut.lineY[k]) > 0.3 * s;
        blackRows += rows[size_t(i)] == w && farFromLines;
    }
    for (int i = 0; i < w; ++i)
        fullColumns += cols[size_t(i)] >= h;
    f[2] = 1.0 - double(blackRows) / h;
    f[3] = 1.0 - double(fullColumns) / w;
    // Peak column.
    int peak = 0;
    // Among equal columns the rightmost is taken.
    for (int i = 0; i < w; ++i)
        if (cols[size_t(i)] >= cols[size_t(peak)])
            peak = i;
    f[4] = double(peak) / s;
    f[5] = cols[size_t(peak)] / (2.0 * s);
    const int middle = (left + right) / 2;
    auto runThroughMiddle = [&](int y) {
        int start = middle, end = 0;
        if (y < 0 || y >= m_bitmap->Height() || middle < 0 || middle >= m_bitmap->Width())
            return 0;
        m_bitmap->FindRowRun(start, end, y);
        return end - start;
    };
    // Belly.
    const int bellyFrom = int(1.5 * s);
    int belly = -1;
    // The belly is the row with the most ink in the part below 1.5 spacings. Rows where the run
    // through the middle is 1.3 spacings or longer are left out, which keeps stave lines from
    // winning. Going upward with a strict comparison, the lowest of equal rows is kept.
    for (int i = h - 1; i >= bellyFrom; --i)
        if (runThroughMiddle(top + i) < 1.3 * s && (belly < 0 || rows[size_t(i)] > rows[size_t(belly)]))
            belly = i;
    if (belly >= 0) {
        // The distance from the belly to the box's bottom, in units of two spacings: with a
        // spacing of 20, a height of 60 and the belly at row 45 it is 15 / 40 = 0.375.
        f[6] = double((h - bellyFrom) - (belly - bellyFrom)) / (2.0 * s);
        f[7] = double(rows[size_t(belly)]) / s;
    }
    // Waist: the s rows above the belly.
    int waistFrom = std::max(0, (belly >= 0 ? belly : h) - s);
    int waist = -1;
    for (int i = waistFrom; i < (belly >= 0 ? belly : h); ++i)
        if (waist < 0 || rows[size_t(i)] < rows[size_t(waist)])
            waist = i;
    if (waist >= 0) {
        f[8] = double(waist - waistFrom) / (2.0 * s);
        f[9] = double(rows[size_t(waist)]) / s;
    }
    // Crown.
    const int crownFrom = int(0.3 * s);
    int crown = -1;
    // The crown is sought above the waist's rows in the same way as the belly, but the limit of
    // 1.3 spacings applies to the first ink run from the left, because the upper part need not
    // cross the middle column.
    for (int i = waistFrom - 1; i >= crownFrom; --i) {
        int start = left, end = 0;
        int firstRun = 0;
        const int y = top + i;
        if (y >= 0 && y < m_bitmap->Height() && left >= 0 && left < m_bitmap->Width()) {
            int colour = m_bitmap->FindRowRun(start, end, y);
            if (colour == 1 && end < m_bitmap->Width()) {
                start = end;
                colour = m_bitmap->FindRowRun(start, end, y);
            }
            firstRun = colour == 0 ? end - start : 0;
        }
        if (firstRun < 1.3 * s && (crown < 0 || rows[size_t(i)] > rows[size_t(crown)]))
            crown = i;
    }
    if (crown >= 0) {
        f[10] = double((waistFrom - crownFrom) - (crown - crownFrom)) / (2.0 * s);
        f[11] = double(rows[size_t(crown)]) / s;
    }
    // Steady rows: the longest stretch of rows whose run stays put.
    const double v = std::max(1.0, 0.05 * s);
    int refStart = 0, refEnd = 0, prevStart = 0, prevEnd = 0;
    {
        int start = left, end = 0;
        if (top >= 0 && top < m_bitmap->Height() && left >= 0 && left < m_bitmap->Width()) {
            int colour = m_bitmap->FindRowRun(start, end, top);
            if (colour == 1) {
                start = end;
                colour = start < m_bitmap->Width() ? m_bitmap->FindRowRun(start, end, top) : 1;
            }
            if (colour == 0)
                refStart = prevStart = start, refEnd = prevEnd = end;
        }
    }
    int longest = 0, stretch = 0, stretchStart = -1;
    const int middleRow = (top + bottom) / 2;
    for (int y = top + 1; y < bottom; ++y) {
        // Each row is probed at the middle of the previous run, and from the box's left side if
        // that spot is white.
        int probe = (prevStart + prevEnd) / 2, start = probe, end = 0;
        int colour = 1;
        if (y < m_bitmap->Height() && probe >= 0 && probe < m_bitmap->Width())
            colour = m_bitmap->FindRowRun(start, end, y);
        if (colour == 1 && left >= 0 && left < m_bitmap->Width()) {
            start = left;
            colour = m_bitmap->FindRowRun(start, end, y);
            if (colour == 1 && end < m_bitmap->Width()) {
                start = end;
                colour = m_bitmap->FindRowRun(start, end, y);
            }
        }
        // A run that leaves the box, as a stave line's does, is not taken over. The previous run
        // then stands in for this row, so a crossing line does not break a steady stretch.
        if (colour == 0 && start >= left && end <= right) {
            prevStart = start;
            prevEnd = end;
        }
        // Both edges have to move away from the reference. A stroke that merely gets wider on one
        // side is still steady.
        const bool moving = std::abs(prevStart - refStart) > v && std::abs(prevEnd - refEnd) > v;
        if (moving) {
            // A stretch counts only if it starts or ends in the lower half of the box, where a
            // stem would be.
            if (stretch > 0 && stretch > longest && (stretchStart >= middleRow || y >= middleRow))
                longest = stretch;
            stretch = 0;
            refStart = prevStart;
            refEnd = prevEnd;
        } else if (stretch > 0) {
            // A running stretch goes on whatever its width, but a new one can start only on a run
            // no wider than 0.3 of a spacing.
            ++stretch;
        } else if (prevEnd - prevStart <= 0.3 * s) {
            stretch = 1;
            stretchStart = y;
        }
    }
    if (stretch >= longest)
        longest = stretch;
    f[12] = double(longest) / s;
    // A thin stroke that stays straight for more than one spacing is a stem, which a quarter rest
    // lacks.
    if (f[12] > 1)
        return -1.0;
    // Multiplying by 12 turns the mean back into a sum, so the thirteenth feature can be added
    // before dividing by 13. It is at most 1 here, so it adds between 0.2 and 1.
    double sum = ScoreFeatures(f, kQuarterTable, 12) * 12;
    sum += 1.0 - std::abs(f[12] - 0.2);
    return sum / 13;
}

// Cleans up the box, scores it and, if the result is poor but not hopeless, scores the box as it
// was handed in. The caller's box is changed only on success; a refusal by score still reports its
// confidence in percent.
bool CRestShapeRecognizer::IsQuarterRest(LTRBRect& box, int& confidence)
{
    const int s = m_spacing;
    const LTRBRect handed = box;
    LTRBRect b = box;
    auto spans = [&](int y) {
        int start = b.left, end = 0;
        if (y < 0 || y >= m_bitmap->Height() || b.left < 0 || b.left >= m_bitmap->Width())
            return false;
        return m_bitmap->FindRowRun(start, end, y) == 0 && start <= b.left && end > b.right;
    };
    // Cuts rows from the top while an ink run spans the full width and beyond there or in the next
    // two rows, so a line lying just under the top edge is removed along with the rows above it.
    while (b.top < b.bottom && (spans(b.top) || spans(b.top + 1) || spans(b.top + 2)))
        ++b.top;
    if (b.bottom - b.top <= 0 || IsRoughColumnProfile(b))
        return false;
    const int h = b.bottom - b.top, w = b.right - b.left;
    double empty = 0;
    for (int y = b.top; y < b.bottom; ++y)
        if (CountRow(y, b.left, b.right) == 0)
            empty += 1.0 / h;
    // More than one empty row in twenty means the ink is in pieces: 4 empty rows out of 60 are too
    // many.
    if (empty > 0.05)
        return false;
    while (b.bottom - 1 > b.top && 2 * CountRow(b.bottom - 1, b.left, b.right) >= w)
        --b.bottom;
    // Widen over a stroke that leaves the box.
    {
        // Follows the stroke upward from the bottom row, with probe at the centre of the last run
        // inside the box and -1 until one is met.
        int probe = -1, belowWidth = 0;
        for (int i = 0, y = b.bottom - 1; i < handed.bottom - handed.top - 1 && y > b.top; ++i, --y) {
            int start = probe < 0 ? b.left : probe, end = 0;
            if (y < 0 || y >= m_bitmap->Height() || start < 0 || start >= m_bitmap->Width())
                break;
            int colour = m_bitmap->FindRowRun(start, end, y);
            if (probe < 0 && colour == 1 && end < m_bitmap->Width()) {
                start = end;
                colour = m_bitmap->FindRowRun(start, end, y);
            }
            if (colour != 0) {
                belowWidth = 0;
                continue;
            }
            const int width = end - start;
            // The box is widened only where the runs in this row, the one below and the one above
            // are all shorter than two spacings. A stave line crossing the stroke is longer and so
            // cannot stretch the box.
            if (i > 0 && width < 2 * s && belowWidth > 0 && belowWidth < 2 * s) {
                const int cs = std::max(start, b.left), ce = std::min(end, b.right);
                int aStart = (cs + ce) / 2, aEnd = 0;
                if (y - 1 >= 0 && m_bitmap->FindRowRun(aStart, aEnd, y - 1) == 0 && aEnd - aStart < 2 * s) {
                    b.left = std::min(b.left, start);
                    b.right = std::max(b.right, end);
                }
            }
            belowWidth = width;
            probe = (std::max(start, b.left) + std::min(end, b.right)) / 2;
        }
    }
    double score = ScoreQuarter(b);
    if (score < 0)
        return false;
    if (!(score > 0.835)) {
        // Below 0.7 the second try is not made. From 0.7 up to 0.835 the clean-up may have spoilt
        // the box, and the original one gets its chance.
        if (score < 0.7) {
            quarterScore = score;
            confidence = int(100 * score);
            return false;
        }
        b = handed;
        score = ScoreQuarter(b);
        if (score < 0 || !(score > 0.835)) {
            quarterScore = std::max(score, 0.0);
            confidence = int(100 * quarterScore);
            return false;
        }
    }
    quarterScore = score;
    confidence = int(100 * score);
    const CStaveCut cut = CutAt((b.left + b.right) / 2);
    // Outside the stave no line can bridge a gap, so a single empty row is enough to refuse the
    // shape. A tenth of a spacing at each end is exempt.
    if (b.top >= cut.lineY[cut.lineCount - 1] || b.bottom <= cut.lineY[0]) {
        const int cutRows = int(0.1 * s);
        for (int y = b.top + cutRows; y < b.bottom - cutRows; ++y)
            if (CountRow(y, b.left, b.right) == 0)
                return false;
    }
    box = b;
    return true;
}

// Returns code 2 for a hanging block, 3 for a sitting one, and 4 to 7 for quarter, eighth,
// sixteenth and thirty-second. When no test passes, code is 0 and the box is unchanged. A block is
// reported with a confidence of 0, as its score stays in blockScore.
bool CRestShapeRecognizer::RecognizeRest(LTRBRect& box, int stave, int& code, int& confidence)
{
    code = 0;
    confidence = 0;
    if (!m_bitmap || !SelectStave(box, stave))
        return false;
    // The block is judged on the box as given, since fitting it to the ink would merge it with its
    // surroundings.
    if (IsBlockRest(box)) {
        if (FloatsInSpace({box.left, box.top, box.right - box.left, box.bottom - box.top}))
            return false;
        code = hangs ? 2 : 3;
        return true;
    }
    LTRBRect b = box;
    GrowAcrossStave(b);
    // The second pass fits the rows again over the columns the first pass added, and can then
    // follow the ink further.
    GrowAcrossStave(b);
    TrimColumns(b);
    b.right += 1;
    // Called again for its effect on m_height and m_width, which must describe the fitted box for
    // the size check below.
    if (!SelectStave(b, stave))
        return false;
    const int s = m_spacing;
    const CStaveCut cut = CutAt((b.left + b.right) / 2);
    if (b.bottom < cut.lineY[0] - 4 * s || b.top > cut.lineY[cut.lineCount - 1] + 4 * s)
        return false;
    // The shape must be taller than one spacing, wider than half a spacing and smaller than
    // m_reach both ways.
    if (m_height >= m_reach || m_width >= m_reach || s >= m_height || 0.5 * s >= m_width)
        return false;
    int c = 0;
    struct Scorer {
        bool (CRestShapeRecognizer::*test)(LTRBRect&, int&);
        int code;
    };
    for (Scorer scorer :
         {Scorer{&CRestShapeRecognizer::IsEighthRest, 5}, Scorer{&CRestShapeRecognizer::IsSixteenthRest, 6},
          Scorer{&CRestShapeRecognizer::IsThirtySecondRest, 7}, Scorer{&CRestShapeRecognizer::IsQuarterRest, 4}}) {
        // Every test gets a fresh copy, because a failed one must not pass its trimmed box on to
        // the next. The order matters, as the first success ends the search.
        LTRBRect fitted = b;
        c = 0;
        if ((this->*scorer.test)(fitted, c)) {
            code = scorer.code;
            confidence = c;
            box = fitted;
            return true;
        }
    }
    return false;
}

// Ink inside a rectangle. One that is empty or taller than kMaxRestWindows gives 0, the same as a
// white one.
int CRestShapeRecognizer::Black(const XYWHRect& r) const
{
    if (r.width <= 0 || r.height <= 0 || r.height > kMaxRestWindows)
        return 0;
    int64_t sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        sum += CountRow(y, r.x, r.x + r.width);
    return int(sum);
}

// Tells whether the block is joined to the stave line above (up) or below it. It returns the least
// ink found in the block's columns on the way from its middle row to that line: 0 means white lies
// between them, and -1 that no judgement is possible, for instance when the stave has not five
// lines.
int CRestShapeRecognizer::Join(const XYWHRect& rect, const CStaveCut& cut, bool up) const
{
    if (cut.lineCount != 5)
        return -1;
    const int s = m_spacing;
    const int mid = (2 * rect.y + rect.height - 1) / 2;
    int gap = -1;
    for (int k = 0; k + 1 < cut.lineCount; ++k)
        if (cut.lineY[k] <= mid && mid < cut.lineY[k + 1])
            gap = k;
    if (gap < 0)
        return -1;
    const int cx = (2 * rect.x + rect.width - 1) / 2;
    XYWHRect search;
    // The window is four spacings wide, so that the line shows beside the block as well. With
    // lines at 100 and 120, a spacing of 20 and the middle at row 112, the upward search covers
    // rows 95 to 112.
    search.x = cx - 2 * s + 1;
    search.width = 4 * s;
    if (up) {
        search.y = cut.lineY[gap] - (s + 2) / 4;
        search.height = mid - search.y + 1;
    } else {
        search.y = mid + 1;
        search.height = cut.lineY[gap + 1] + (s + 2) / 4 - search.y + 1;
    }
    if (!m_localizer || !m_localizer->IsRectInPage(search))
        return -1;
    if (search.height > kMaxRestWindows)
        return -1;
    int lineRow = search.y, best = -1;
    for (int y = search.y; y + 2 <= search.y + search.height; ++y) {
        const int c = Black({search.x, y, search.width, 2});
        // The pair of rows with the most ink is taken as the line's real place, which may differ a
        // little from the interpolated one.
        if (c > best) {
            best = c;
            lineRow = y;
        }
    }
    const int from = std::min(mid, lineRow), to = std::max(mid, lineRow);
    int smallest = -1;
    for (int y = from; y <= to && y - from < kMaxRestWindows; ++y) {
        // Ink is summed over two rows at a time, so a single blank row does not yet count as a
        // gap.
        const int c = Black({rect.x, y, rect.width, 2});
        if (smallest < 0 || c < smallest)
            smallest = c;
    }
    return smallest;
}

// Tells whether ink as thick as the block goes on beside it for up to a spacing, in which case the
// block is part of something longer, such as a beam.
bool CRestShapeRecognizer::BlockRunsOn(const XYWHRect& rect) const
{
    const int s = m_spacing, h = rect.height;
    if (s <= 0 || h <= 0 || rect.width <= 0)
        return false;
    // Half the block's height is added above and below, so a sloping continuation is still met.
    const int top = rect.y - h / 2, bottom = rect.y + h + h / 2;
    // The longest ink run down column x that meets the rows top..bottom.
    auto longest = [&](int x) {
        int best = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, m_bitmap->Height());) {
            int start = y, end = 0;
            const int colour = m_bitmap->FindColumnRun(x, start, end);
            if (colour == 0)
                best = std::max(best, end - start);
            y = std::max(end, y + 1);
        }
        return best;
    };
    // As thick as the block's own columns (a sloping beam's are thinner than
    // its box), and thicker than a stave line with its blur.
    std::vector<int> own;
    for (int x = rect.x; x < rect.x + rect.width; ++x)
        own.push_back(longest(x));
    // The median is robust against a few odd columns. nth_element reorders the list, which is fine
    // as only the median is read afterwards.
    std::nth_element(own.begin(), own.begin() + own.size() / 2, own.end());
    // With a median of 12 and m_thicknessFifth at 3, the two limits are 8 and 7, and the larger
    // one, 8, applies.
    const int need = std::max((3 * own[own.size() / 2] + 4) / 5, 2 * std::max(m_thicknessFifth, 1) + 1);
    auto inkedAlong = [&](int from, int to) {
        if (from < 0 || to >= m_bitmap->Width())
            return false;
        for (int x = from; x <= to; ++x)
            if (longest(x) < need)
                return false;
        return true;
    };
    // The first quarter of a spacing next to the block is not tested. With a spacing of 20,
    // columns 5 to 20 beyond the edge must all be thick enough, on one side at least.
    const int near = (s + 3) / 4, left = rect.x, right = rect.x + rect.width - 1;
    return inkedAlong(right + near, right + s) || inkedAlong(left - s, left - near);
}

bool CRestShapeRecognizer::FloatsInSpace(const XYWHRect& rect) const
{
    const CStaveCut cut = CutAt((2 * rect.x + rect.width - 1) / 2);
    if (cut.lineCount != 5 || rect.width <= 0 || rect.height <= 0)
        return false;
    const int mid = (2 * rect.y + rect.height - 1) / 2;
    if (!(cut.lineY[0] < mid && mid < cut.lineY[4]))
        return false;
    // No ink in the box: nothing to judge.
    if (Black(rect) == 0)
        return false;
    // Both sides must show a real gap. A result of -1 is not 0, so a block that cannot be judged
    // is not called floating.
    return Join(rect, cut, true) == 0 && Join(rect, cut, false) == 0;
}

// Chooses between 3, a block sitting on a line, and 2, a hanging one. Inside the stave the side
// with less ink is the free one: 4 above and 18 below gives 3. A tie, or no judgement on either
// side, gives 2.
int CRestShapeRecognizer::WholeOrHalf(const XYWHRect& rect, const CStaveCut& cut) const
{
    int line0 = cut.lineY[0], lineN = cut.lineY[cut.lineCount - 1];
    // With three lines or fewer the stave's extent is widened by the cut's extra on both sides.
    if (cut.lineCount <= 3) {
        line0 -= cut.extra;
        lineN += cut.extra;
    }
    const int mid = (2 * rect.y + rect.height - 1) / 2;
    if (line0 < mid && mid < lineN) {
        const int above = Join(rect, cut, true), below = Join(rect, cut, false);
        if (above < 0 && below < 0)
            return 2;
        const bool aboveSmaller = above < 0 || (below >= 0 && above < below);
        return aboveSmaller ? 3 : 2;
    }
    // Outside the stave, a block whose bottom is within two spacings of the top limit is taken as
    // sitting, and anything else as hanging.
    return std::abs(rect.y + rect.height - 1 - line0) < 2 * m_spacing ? 3 : 2;
}

void CRestShapeRecognizer::ClassifyRestByNet(tessel::SymbolData& result, const XYWHRect& rect, int stave, int& code,
                                             const tessel::Image* image, int x0, int y0)
{
    // The result is cleared first, so an early return hands back an empty symbol. The code is
    // written only after the engine has answered, so until then it keeps the caller's value.
    result = tessel::SymbolData{};
    if (!m_localizer || !m_localizer->IsRectInPage(rect) || !m_staves || stave < 0 || stave >= m_staves->count
        || stave > 35)
        return;
    const LTRBRect asBox{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    if (!SelectStave(asBox, stave))
        return;
    const int s = m_spacing, T = m_thickness;
    const CStaveCut cut = CutAt((2 * rect.x + rect.width - 1) / 2);
    const int D = cut.lineY[cut.lineCount - 1] - cut.lineY[0];
    XYWHRect r = rect;
    // Width refinement.
    if ((2 * T + 3) / 6 <= r.height && r.height <= (3 * T + 1) / 2 && r.width >= 3 && r.width <= D + 1) {
        // For boxes of a block's height, the mean ink of windows three columns wide serves as a
        // yardstick for extending the right side. Windows may differ from it by a fifth: with a
        // mean of 30, counts from 24 to 36 are accepted.
        int64_t total = 0;
        const int windows = std::min(r.width - 2, kMaxRestWindows);
        for (int i = 0; i < windows; ++i)
            total += Black({r.x + i, r.y, 3, r.height});
        const int d = windows > 0 ? int(total / windows) : 0;
        if (d != 0) {
            for (int i = 0; i < std::min((3 * T + 1) / 2, kMaxRestWindows); ++i) {
                const XYWHRect win{r.x + r.width - 2 + i, r.y, 3, r.height};
                if (!m_localizer->IsRectInPage(win))
                    continue;
                const int c = Black(win);
                const int permille = c * 1000 / d;
                if (permille < 800 || permille > 1200)
                    break;
                r.width = win.x + 3 - r.x;
            }
        }
    }
    // Filters by size before the engine is asked: neither side may exceed the stave's height, and
    // with a spacing of 20 the box needs at least 10 columns and 7 rows.
    if (!(r.width >= (s + 1) / 2 && D + 1 >= r.width && D + 1 >= r.height && r.height >= (2 * s + 3) / 6))
        return;
    int line0 = cut.lineY[0], lineN = cut.lineY[cut.lineCount - 1];
    if (cut.lineCount <= 3) {
        line0 -= cut.extra;
        lineN += cut.extra;
    }
    const int a = (s + 1) / 2;
    if (r.y + r.height - 1 < line0 - a || !(r.y < lineN + a + 1))
        return;
    // The engine is shown a square as high as the stave, centred on the box, so it sees the lines
    // around the shape too. A square that crosses the page's edge is not classified.
    const int side = D + 1;
    if (side <= 0)
        return;
    const int cx = (2 * r.x + r.width - 1) / 2, cy = (2 * r.y + r.height - 1) / 2;
    const XYWHRect square{cx - side / 2, cy - side / 2, side, side};
    if (!m_localizer->IsRectInPage(square) || !m_engine)
        return;
    // When an image is given, x0 and y0 are its origin on the page, so the square is shifted into
    // its coordinates and must fit inside it completely.
    const XYWHRect within{square.x - x0, square.y - y0, side, side};
    if (image
        && (within.x < 0 || within.y < 0 || within.x + side > int(image->width())
            || within.y + side > int(image->height())))
        return;
    const tessel::SymbolData answer = image ? m_engine->ClassifyRestOn(*image, within) : m_engine->ClassifyRest(square);
    int classId = answer.classCode;
    int restCode = kNoRest;
    XYWHRect box = r;
    switch (classId) {
    case 114:
    case 195: restCode = 4; break;
    case 197:
    case 198: {
        restCode = 4;
        // These two classes stand for part of a quarter rest, so a box under 2.25 spacings is
        // completed to that height, 45 rows for a spacing of 20. Class 198 keeps its bottom and
        // grows upward, 197 keeps its top and grows downward. If the taller box would leave the
        // page, box and class stay as they were.
        const int tall = (9 * s + 2) / 4;
        if (box.height < tall) {
            XYWHRect completed = box;
            if (classId == 198)
                completed.y = box.y + box.height - tall;
            completed.height = tall;
            if (m_localizer->IsRectInPage(completed)) {
                box = completed;
                classId = 114;
            }
        }
        break;
    }
    case 115:
    case 199:
    case 200: restCode = 5; break;
    case 116: restCode = 6; break;
    case 117: restCode = 7; break;
    case 194:
        // A block that runs on or floats between the lines is no rest: restCode stays kNoRest and
        // the result stays empty.
        if (BlockRunsOn(box) || FloatsInSpace(box))
            break;
        restCode = WholeOrHalf(box, cut);
        classId = restCode == 2 ? 112 : 113;
        break;
    default: restCode = kNoRest;
    }
    code = restCode;
    if (restCode == kNoRest)
        return;
    result.x = box.x;
    result.y = box.y;
    result.width = box.width;
    result.height = box.height;
    result.classCode = classId;
    result.score = answer.score;
}

// ---- Flagged rests ------------------------------------------------------------------

void CRestShapeRecognizer::CommonFeatures(const LTRBRect& box, int k, double* f) const
{
    // Fills f[0] to f[3] for the flagged rests. The height is measured against k times 0.85
    // spacings, with k at 2, 3 and 4 for eighth, sixteenth and thirty-second: for k of 2 and a
    // spacing of 20, a box of 34 rows gives 1. Columns come before rows here, the reverse of
    // ScoreQuarter, so the tables cannot be swapped.
    const int s = m_spacing, h = box.bottom - box.top, w = box.right - box.left;
    f[0] = f[1] = f[2] = f[3] = 0;
    if (h <= 0 || w <= 0 || s <= 0)
        return;
    f[0] = h / (k * 0.85 * s);
    const double r = (double(w) / s) / 1.12;
    f[1] = std::min(r, 1 / r);
    const CStaveCut cut = CutAt((box.left + box.right) / 2);
    int full = 0, blackRows = 0;
    for (int x = box.left; x < box.right; ++x)
        full += CountColumn(x, box.top, box.bottom) >= h;
    for (int y = box.top; y < box.bottom; ++y) {
        bool far = true;
        for (int j = 0; j < cut.lineCount; ++j)
            far = far && std::abs(y - cut.lineY[j]) > 0.3 * s;
        blackRows += far && CountRow(y, box.left, box.right) == w;
    }
    f[2] = 1.0 - double(full) / w;
    f[3] = 1.0 - double(blackRows) / h;
}

// Shortens the box until none of its last three rows is more than 85 percent ink. Looking three
// rows deep removes a line at the stem's foot together with the thin rows below it.
void CRestShapeRecognizer::TrimBottom(LTRBRect& box) const
{
    const int w = box.right - box.left;
    auto dark = [&](int y) { return y >= box.top && CountRow(y, box.left, box.right) > 0.85 * w; };
    while (box.bottom - box.top > 2 && (dark(box.bottom - 1) || dark(box.bottom - 2) || dark(box.bottom - 3)))
        --box.bottom;
}

// Expresses the head's size in spacings and its fill as a share of its box. A missing or empty
// head gets zeros and is marked as not found.
void CRestShapeRecognizer::SetHeadFeatures(Head& head) const
{
    const int h = head.box.bottom - head.box.top, w = head.box.right - head.box.left;
    if (!head.found || h <= 0 || w <= 0) {
        head.height = head.width = head.fill = 0;
        head.found = false;
        return;
    }
    head.height = double(h) / m_spacing;
    head.width = double(w) / m_spacing;
    int64_t black = 0;
    for (int y = head.box.top; y < head.box.bottom; ++y)
        black += CountRow(y, head.box.left, head.box.right);
    head.fill = double(black) / (double(h) * w);
}

namespace {

// Width of the run of row y through x (either colour), from its start to min(end, limit).
int RunMeasure(const CPageBitmap& bitmap, int x, int y, int limit, bool* black = nullptr, int* runStart = nullptr,
               int* runEnd = nullptr)
{
    // Off the page the run counts as not black, and runStart and runEnd are left untouched, so
    // callers set them beforehand.
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height()) {
        if (black)
            *black = false;
        return 0;
    }
    int start = x, end = 0;
    const int colour = bitmap.FindRowRun(start, end, y);
    if (black)
        *black = colour == 0;
    if (runStart)
        *runStart = start;
    if (runEnd)
        *runEnd = end;
    // The result can be zero or negative when the run starts at or beyond limit.
    return std::min(end, limit) - start;
}

bool ColumnRun(const CPageBitmap& bitmap, int x, int y, int& start, int& end)
{
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height()) {
        start = end = y;
        return false;
    }
    start = y;
    return bitmap.FindColumnRun(x, start, end) == 0;
}

} // namespace

// Finds the eighth's head by starting from a small patch near the upper left of the box and moving
// each edge outward while the ink runs do not widen. It gives up without a head when the patch
// collapses or grows beyond the limits.
void CRestShapeRecognizer::FindEighthHead(const LTRBRect& box)
{
    Head& head = heads[0];
    head = {};
    const CPageBitmap& bm = *m_bitmap;
    const int s = m_spacing, L = box.left, T = box.top, R = box.right, B = box.bottom, w = R - L;
    // With a spacing of 20, the box's top at 100 and columns 50 to 70, the head is looked for left
    // of column 61 and starts out as rows 104 to 110.
    const int h = T + int(0.7 * s);
    const int o = R - int(0.45 * w);
    int u = T + int(0.35 * (h - T));
    int v = h - int(0.45 * (h - u));
    const int xm = (L + o) / 2;
    // Bottom, bounded by the page and by the reach below the box's top.
    const int limit = std::min(bm.Height() - 1, T + m_reach);
    int ref = std::min(w, o - L);
    while (v < limit) {
        const int m = RunMeasure(bm, xm, v, o);
        if (m <= ref) {
            ref = m;
            ++v;
            continue;
        }
        // A single wider row is passed over if the row below is narrow again; two in a row are the
        // end of the head.
        const int m2 = RunMeasure(bm, xm, v + 1, o);
        if (m2 > ref)
            break;
        ++v;
        ref = m2;
    }
    // Top.
    {
        int prevEnd = R, y = u, top = u;
        while (y >= 0 && y >= T - m_reach) {
            bool black = false;
            int start = 0, end = 0;
            RunMeasure(bm, xm, y, 1 << 20, &black, &start, &end);
            if (!black)
                break;
            const int m = std::min({end - L, end - start, o - start});
            if (m > std::min(prevEnd, o) - L)
                break;
            top = y;
            prevEnd = end;
            --y;
        }
        u = top;
    }
    if (v <= u)
        return;
    for (int i = 0; i < v - u; ++i)
        if (CountRow(u + i, L, o) == 0) {
            // An empty row splits the patch, and the longer part is kept: blank in the upper half,
            // the top moves down to it, otherwise the bottom moves up.
            if (i < (v - u) - i)
                u = u + i;
            else
                v = u + i;
            break;
        }
    int o2 = o - int(0.2 * (o - L));
    int x = L + int(0.2 * (o2 - L));
    // Left edge.
    {
        const int mid = (u + v) / 2;
        int refCol = std::min(B - T, v - T);
        // Goes left from a fifth of the way in while the column's run through the middle row does
        // not get longer. The loop stops one column too far, and the increment after it corrects
        // that.
        for (;;) {
            if (x < L)
                break;
            int start = 0, end = 0;
            ColumnRun(bm, x, mid, start, end);
            const int m = std::min({end - u, end - start, v - start});
            if (m > refCol)
                break;
            refCol = std::min(end - start, v - start);
            if (o2 - x > m_reach)
                return;
            --x;
        }
        ++x;
    }
    // Right edge.
    for (int i = 1; i < v - u; ++i) {
        bool black = false;
        int start = 0, end = 0;
        RunMeasure(bm, x, u + i, 1 << 20, &black, &start, &end);
        if (!black)
            break;
        // From the second row on, an end more than two columns further right marks the flag
        // joining the head, and the last good end is kept.
        if (end > o2 + 2 && i > 1)
            break;
        o2 = end;
        bool nextBlack = false;
        int ns = 0, ne = 0;
        RunMeasure(bm, x, u + i + 1, 1 << 20, &nextBlack, &ns, &ne);
        if (!nextBlack || ne > o2 + 2)
            break;
    }
    // A width of a full spacing or more suggests that the run went into the flag. It is measured
    // again one column and then two columns further in, stopping as soon as the value changes.
    if (o2 - x >= s) {
        for (int dx : {1, 2}) {
            const int before = o2;
            for (int y = u; y < v; ++y) {
                bool black = false;
                int start = 0, end = 0;
                RunMeasure(bm, x + dx, y, 1 << 20, &black, &start, &end);
                if (black) {
                    o2 = end;
                    break;
                }
            }
            if (o2 != before)
                break;
        }
    }
    if (v - u > m_reach / 2 || o2 - x > m_reach / 2 || o2 - x < 1)
        return;
    // The head still covers the whole box width, so it has to be cut from the flag. Well below the
    // box's top, the white gap or the ink in the row above shows where; near the top, the column
    // with the least ink in the right half does.
    if (o2 - x >= w) {
        if (u > T + 0.2 * s) {
            const int mc = (x + o2) / 2;
            bool black = false;
            int start = 0, end = 0;
            RunMeasure(bm, mc, u - 1, 1 << 20, &black, &start, &end);
            if (!black) {
                if (start > x && end < o2)
                    o2 = start;
            } else if (end < o2) {
                bool b2 = false;
                int s2 = 0, e2 = 0;
                RunMeasure(bm, end, u - 1, 1 << 20, &b2, &s2, &e2);
                if (e2 < o2) {
                    o2 = end;
                    int cs = 0, ce = 0;
                    if (ColumnRun(bm, (x + end) / 2, v, cs, ce))
                        u = std::max(cs, T);
                }
            }
        } else {
            int smallest = 1 << 30;
            std::vector<int> counts;
            for (int c = x; c < o2; ++c)
                counts.push_back(CountColumn(c, u, v));
            for (int c : counts)
                smallest = std::min(smallest, c);
            int i = w;
            for (int k = w / 2; k < w && k < int(counts.size()); ++k)
                if (counts[size_t(k)] == smallest) {
                    i = k;
                    break;
                }
            o2 = x + i;
        }
    }
    head.box = {x, u, o2, v};
    head.found = true;
    SetHeadFeatures(head);
}

// Common search for one head of a sixteenth or thirty-second, in the k spacings below zoneTop. The
// rows are fitted first, then the left edge, then the right, and adjust makes the last correction.
// The head is reset at the start, so an early return leaves it as not found.
void CRestShapeRecognizer::FindZoneHead(const LTRBRect& box, Head& head, int zoneTop, double k, const Head* above,
                                        bool halfColumn, bool shortHeads, HeadAdjust adjust, bool lowest,
                                        bool roundHeads)
{
    head = {};
    const CPageBitmap& bm = *m_bitmap;
    const int s = m_spacing, L = box.left, R = box.right;
    LTRBRect zone{L, zoneTop, R, int(zoneTop + k * s)};
    FitRows(zone, L, (L + R) / 2);
    // Fitting can slide the zone up onto the head above. It is then set again one spacing lower,
    // so that the same head is not used twice.
    if (above && above->found && zone.top == above->box.top) {
        zone.top = zoneTop + s;
        zone.bottom = int(zone.top + 0.6 * s);
        zone.left = L;
        zone.right = R;
        FitRows(zone, L, (L + R) / 2);
    }
    {
        int start = L, end = 0;
        if (zone.top >= 0 && zone.top < bm.Height() && L >= 0 && L < bm.Width()
            && bm.FindRowRun(start, end, zone.top) == 1 && end > (L + R) / 2)
            ++zone.top;
    }
    // The lowest head has just the stem below it, so rows that are white at the left for at least
    // 15 percent of the width are taken off its bottom.
    if (lowest) {
        while (zone.bottom - 1 > zone.top) {
            int start = L, end = 0;
            const int y = zone.bottom - 1;
            if (y < 0 || y >= bm.Height() || L < 0 || L >= bm.Width())
                break;
            if (bm.FindRowRun(start, end, y) != 1 || end < L + 0.15 * (R - L))
                break;
            --zone.bottom;
        }
    }
    const int u = zone.top, v = zone.bottom;
    if (v <= u)
        return;
    int x = L;
    // The left edge becomes the first column inked over at least half the zone's height, which
    // skips thin strokes and specks at the box's edge.
    if (halfColumn) {
        x = R;
        for (int c = L; c < R; ++c)
            if (2 * CountColumn(c, u, v) >= v - u) {
                x = c;
                break;
            }
    }
    int o2 = R;
    bool met = false;
    // Down the rows from..to-1 at column x while the run's end grows by two
    // columns a row at most (a flag joining the head grows it more).
    const auto walk = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            bool black = false;
            int start = 0, end = 0;
            RunMeasure(bm, x, y, 1 << 20, &black, &start, &end);
            if (!black)
                break;
            met = true;
            o2 = end;
            bool nextBlack = false;
            int ns = 0, ne = 0;
            RunMeasure(bm, x, y + 1, 1 << 20, &nextBlack, &ns, &ne);
            if (!nextBlack || ne > o2 + 2)
                break;
        }
    };
    walk(u + 1, v);
    // A thirty-second's round head whose first rows fall short of its left
    // column (a dot thickened by wear): walked from its first row inked
    // there, over its upper half (its widest row is its middle, the flag
    // leaves it lower). The sixteenth's heads keep the measure below, the
    // one their feature ranges were taken with.
    if (!met && roundHeads) {
        int y = u + 1;
        bool black = false;
        while (y < v && (RunMeasure(bm, x, y, 1 << 20, &black), !black))
            ++y;
        if (y < v)
            walk(y, std::min(v, y + s / 2));
    }
    // A head the walk never met at its left edge (a round head's first rows
    // short of that column) is measured as a wide one, not to the box's edge.
    if (o2 - x >= s || !met) {
        for (int y = u; y < v; ++y) {
            bool black = false;
            int start = 0, end = 0;
            RunMeasure(bm, x + 1, y, 1 << 20, &black, &start, &end);
            if (black) {
                o2 = end;
                break;
            }
        }
    }
    if (v - u > m_reach || o2 - x > m_reach || o2 - x < 1)
        return;
    LTRBRect hb{x, u, o2, v};
    // A head under 0.3 of a spacing was probably cut short, so its bottom is set from the ink that
    // goes on below. With its top at 100 and two columns whose runs end at 108 and 112, the mean
    // of 8 and 12 puts the bottom at 110.
    if (shortHeads && hb.bottom - hb.top < 0.3 * s) {
        int sum = 0, count = 0;
        for (int c = hb.left; c < hb.right; ++c) {
            int cs = 0, ce = 0;
            if (ColumnRun(bm, c, hb.bottom, cs, ce) && ce - cs < s) {
                sum += ce - std::min(cs, hb.top);
                ++count;
            }
        }
        if (count > 0)
            hb.bottom = hb.top + sum / count;
    }
    const int hh = hb.bottom - hb.top;
    std::vector<int> rows;
    for (int y = hb.top; y < hb.bottom; ++y)
        rows.push_back(CountRow(y, hb.left, hb.right));
    const int mc = (hb.left + hb.right) / 2;
    auto blackWide = [&](int y, bool wide) {
        bool black = false;
        int start = 0, end = 0;
        RunMeasure(bm, mc, y, 1 << 20, &black, &start, &end);
        return black && (wide ? end - start > s : end - start <= s);
    };
    switch (adjust) {
    case HeadAdjust::Upper:
        if (double(hh) / s < 0.47)
            for (int guard = 0; guard < m_reach && blackWide(hb.top - 1, true); ++guard)
                --hb.top;
        for (int i = 0; i < int(rows.size()) && 2 * i < hh; ++i)
            if (rows[size_t(i)] == 0)
                hb.top = hb.top + i;
        break;
    case HeadAdjust::Lower:
        // From the bottom up, a row with over 1.5 times the ink of the row above marks where
        // something else joins: counts of 10, 10, 18 cut the head before the 18.
        for (int i = hh - 1; i >= hh / 2 + 1; --i)
            if (rows[size_t(i)] > 1.5 * rows[size_t(i - 1)]) {
                hb.bottom = hb.top + i;
                break;
            }
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)] == 0) {
                hb.bottom = std::min(hb.bottom, hb.top + i);
                break;
            }
        // A head left too short is extended through rows with a long run, such as a stave line's,
        // and then through head-like rows until it reaches 0.47 of a spacing.
        if (double(hb.bottom - hb.top) / s < 0.47) {
            for (int guard = 0; guard < m_reach && blackWide(hb.bottom, true); ++guard)
                ++hb.bottom;
            for (int guard = 0; guard < m_reach && double(hb.bottom - hb.top) / s < 0.47 && blackWide(hb.bottom, false);
                 ++guard)
                ++hb.bottom;
        }
        break;
    case HeadAdjust::Cut:
        // Cuts at the first empty row, but not within the first ten, so a short head is left
        // alone.
        if (hh > 10)
            for (int i = 10; i < int(rows.size()); ++i)
                if (rows[size_t(i)] == 0) {
                    hb.bottom = hb.top + i;
                    break;
                }
        break;
    case HeadAdjust::None: break;
    }
    head.box = hb;
    head.found = hb.bottom > hb.top && hb.right > hb.left;
    SetHeadFeatures(head);
}

void CRestShapeRecognizer::FindSixteenthUpperHead(const LTRBRect& box)
{
    FindZoneHead(box, heads[2], box.top, 0.7, nullptr, true, false, HeadAdjust::Upper, false);
}
// Needs the upper head found first, as heads[2] is compared against to keep both searches from
// ending on the same blot.
void CRestShapeRecognizer::FindSixteenthLowerHead(const LTRBRect& box)
{
    FindZoneHead(box, heads[0], box.top + m_spacing, 0.6, &heads[2], false, true, HeadAdjust::Lower, false);
}
void CRestShapeRecognizer::FindThirtySecondUpperHead(const LTRBRect& box)
{
    FindZoneHead(box, heads[2], box.top, 0.7, nullptr, true, false, HeadAdjust::None, false, true);
}
// The zones start zero, one and two spacings below the box's top, and each search uses the head
// found just above. The three must therefore run from top to bottom.
void CRestShapeRecognizer::FindThirtySecondMiddleHead(const LTRBRect& box)
{
    FindZoneHead(box, heads[1], box.top + m_spacing, 0.6, &heads[2], true, true, HeadAdjust::Cut, false, true);
}
void CRestShapeRecognizer::FindThirtySecondLowerHead(const LTRBRect& box)
{
    FindZoneHead(box, heads[0], box.top + 2 * m_spacing, 0.6, &heads[1], false, true, HeadAdjust::Cut, true, true);
}

// Looks for the stem by trying each ink run in the lowest rows and following it upward. The first
// one longer than 0.4 and thinner than 0.5 of a spacing is taken. If none qualifies, the members
// keep the measures of the last one tried, and the tests that follow have to refuse it.
void CRestShapeRecognizer::FindStem(const LTRBRect& box)
{
    const CPageBitmap& bm = *m_bitmap;
    const int s = m_spacing, L = box.left, T = box.top, R = box.right, B = box.bottom, H = B - T;
    stemLength = stemWidth = 0;
    stemBox = {L, T, L, B};
    const int fifth = m_thickness / 5;
    // Allowed difference in columns, and also the number of bottom rows tried: 5 for lines up to 3
    // thick, 6 for a thickness of 4.
    const int tol = fifth > 2 ? fifth + 2 : 5;
    // The rows of a stave line at the box's middle column.
    const CStaveCut cut = CutAt((L + R) / 2);
    const auto onLine = [&](int y) {
        for (int k = 0; k < cut.lineCount; ++k)
            if (std::abs(y - cut.lineY[k]) <= std::max(1, (fifth + 1) / 2))
                return true;
        return false;
    };
    bool any = false;
    for (int r = 1; r <= tol; ++r) {
        const int row = B - r;
        if (row < 0 || row >= bm.Height())
            continue;
        for (int x = std::max(L - int(0.3 * s), 0); x < R && x < bm.Width();) {
            int start = x, end = 0;
            const int colour = bm.FindRowRun(start, end, row);
            if (end <= x)
                break;
            x = end;
            if (colour != 0 || start <= L - 0.3 * s)
                continue;
            any = true;
            // Walk up from this start run.
            int refStart = start, refEnd = end, count = 0, sum = 0, n = H - 2;
            while (n > 1) {
                const int y = T + n - 1;
                int probe = (refStart + refEnd) / 2, rs = probe, re = 0;
                if (y < 0 || y >= bm.Height() || probe < 0 || probe >= bm.Width())
                    break;
                int c = bm.FindRowRun(rs, re, y);
                // Where the probe is white, the next run to the right is used if it begins inside
                // the box. Otherwise the row above is tried at the same column, which bridges one
                // blank row.
                if (c == 1) {
                    if (re < R) {
                        rs = re;
                        if (rs >= bm.Width() || bm.FindRowRun(rs, re, y) != 0)
                            break;
                    } else {
                        int as = probe, ae = 0;
                        if (y - 1 < 0 || bm.FindRowRun(as, ae, y - 1) != 0)
                            break;
                        rs = as;
                        re = ae;
                        --n;
                    }
                }
                const int d = refEnd - refStart, d2 = re - rs;
                // Tells whether a run is too wide to be the same stem. With a reference 6 wide and
                // tol at 5, a width of 10 breaks it, as 1.6 times 6 is 9.6, while 9 does not. A
                // reference that has grown to twice the average also breaks.
                const auto breaksAt = [&](int width) {
                    return width > d + tol || (d > 1 && width >= 2 * d) || (d > 4 && width >= 1.6 * d)
                           || (count > 5 && d >= 2 * (double(sum) / count));
                };
                // Whether the stem goes on, a run that does not break it
                // within tol columns of the reference, in the first row above
                // the stave line through row y.
                const auto goesOnPastLine = [&]() {
                    int above = y - 1;
                    while (above > T && onLine(above))
                        --above;
                    if (above <= T || above >= bm.Height())
                        return false;
                    for (int x = std::max(0, refStart - tol); x < refEnd + tol && x < bm.Width();) {
                        int as = x, ae = 0;
                        const int colour = bm.FindRowRun(as, ae, above);
                        if (ae <= x)
                            break;
                        x = ae;
                        if (colour == 0)
                            return !breaksAt(ae - as);
                    }
                    return false;
                };
                const bool breaks = breaksAt(d2);
                // Only accepted runs update the reference and the average, so a wide row that is
                // passed over does not affect the rows above it.
                if (!breaks) {
                    refStart = rs;
                    refEnd = re;
                    sum += d2;
                    ++count;
                } else if (re - R < tol && !(onLine(y) && goesOnPastLine())) {
                    // A stave line nicked beside the stem ends short of the
                    // box's edge; it is passed over when the stem goes on
                    // above it.
                    break;
                }
                --n;
            }
            // The average width rounded up: a sum of 11 over 4 rows gives 3.
            const int m = count > 0 ? (sum + count - 1) / count : 0;
            // Short stems grow up to the lower head's middle.
            if (count > 0 && H - n < 0.8 * s) {
                // Row offsets here count from the box's top. Growth ends at the head's middle, or
                // at the top of the box when no lower head is known.
                const int headMiddle = heads[0].found ? (heads[0].box.top + heads[0].box.bottom) / 2 - T : 0;
                int gaps = 0;
                while (n > headMiddle && n > 0 && gaps <= 0.2 * s) {
                    const int y = T + n;
                    const int c = CountRow(y, start, R);
                    // Empty or very thin rows count as gaps, of which a fifth of a spacing is
                    // allowed in total. A row wider than the stem ends the growth, unless it is a
                    // line that passes the box on both sides and is over twice its width.
                    if (c == 0 || (m > 5 && 2 * c <= m)) {
                        ++gaps;
                    } else if (c <= m) {
                        // extends
                    } else {
                        int ws = start, we = 0;
                        if (!(c >= R - start && y >= 0 && y < bm.Height() && bm.FindRowRun(ws, we, y) == 0 && ws < L
                              && we > R && we - ws > 2 * (R - L)))
                            break;
                    }
                    --n;
                }
            }
            stemLength = double(H - n - 1) / s;
            // A long stem may have climbed into a stave line, so its top is lowered past crossing
            // rows, looking one row ahead as well, and the length is computed again.
            if (stemLength >= 1.5) {
                for (int guard = 0; guard < H; ++guard) {
                    auto crossed = [&](int y) {
                        int ws = (L + R) / 2, we = 0;
                        if (y < 0 || y >= bm.Height() || ws < 0 || ws >= bm.Width())
                            return false;
                        return bm.FindRowRun(ws, we, y) == 0 && ws < start && we > R && we - ws > 2 * (R - L);
                    };
                    if (crossed(T + n))
                        ++n;
                    else if (crossed(T + n + 1))
                        n += 2;
                    else
                        break;
                }
                stemLength = double(H - n - 1) / s;
            }
            stemWidth = count > 0 ? (double(sum) / count) / s : 0;
            stemBox = {start, T + n, start + m, B};
            if (stemLength > 0.4 && stemWidth < 0.5)
                return;
        }
    }
    if (!any) {
        stemLength = stemWidth = 0;
        stemBox = {L, T, L, B};
    }
}

namespace {

// Order of the entries: the four common features, then height, width and fill of each head, then
// stem length and width. It has to match the way the tests fill f.
constexpr Feature kEighthTable[9] = {
    {0.84, 1.31, 1.034}, {0.57, 1.01, 0.926}, {0.93, 1.01, 1}, {0.86, 1.01, 1},       {0.19, 1.83, 0.664},
    {0.29, 0.93, 0.586}, {0.7, 1.01, 1},      {0.39, 1.51, 1}, {-0.01, 0.456, 0.242},
};
constexpr Feature kSixteenthTable[12] = {
    {0.83, 1.245, 1.098}, {0.64, 1.01, 0.882}, {0.99, 1.01, 1},      {0.79, 1.01, 1},
    {0.46, 0.851, 0.625}, {0.39, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.39, 0.82, 0.631},
    {0.39, 0.973, 0.599}, {0.69, 1.01, 0.836}, {0.89, 1.91, 1.611},  {0.08, 0.41, 0.21},
};
constexpr Feature kThirtySecondTable[15] = {
    {0.99, 1.31, 1.15},   {0.49, 0.91, 0.882},  {0.99, 1.01, 1},      {0.99, 1.01, 1},      {0.34, 0.76, 0.625},
    {0.434, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.34, 0.81, 0.625},  {0.434, 0.81, 0.567}, {0.732, 1.01, 0.865},
    {0.34, 0.76, 0.625},  {0.434, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.79, 1.31, 0.9},    {0.09, 0.41, 0.21},
};

} // namespace

// Scores the features and hands over the fitted box only when the threshold is reached. The score
// stays in flaggedScore either way, and IsSixteenthRest reads it after a refusal.
bool CRestShapeRecognizer::Passes(const double* f, const RestFeatureRange* table, int count, double threshold,
                                  const LTRBRect& fitted, LTRBRect& box, int& confidence)
{
    flaggedScore = ScoreFeatures(f, table, count);
    confidence = int(100 * flaggedScore);
    if (flaggedScore < threshold)
        return false;
    box = fitted;
    return true;
}

bool CRestShapeRecognizer::IsEighthRest(LTRBRect& box, int& confidence)
{
    const int s = m_spacing;
    const int handedHeight = box.bottom - box.top;
    LTRBRect b = box;
    TrimBottom(b);
    // Cuts the bottom at empty rows near it. Each cut starts the count again, and four inked rows
    // in a row end the search.
    for (int y = b.bottom - 1, run = 0; y >= b.top && run <= 3; --y) {
        if (CountRow(y, b.left, b.right) == 0) {
            b.bottom = y;
            run = 0;
        } else {
            ++run;
        }
    }
    // Within the top fifth, the lowest row with hardly any ink becomes the new top, which drops
    // specks above the head.
    const int n = int(0.2 * (handedHeight - 1));
    if (n > 0) {
        for (int i = n - 1; i >= 0; --i)
            if (CountRow(b.top + i, b.left, b.right) < 0.2 * s) {
                b.top = b.top + i;
                break;
            }
    }
    if (b.bottom <= b.top)
        return false;
    const int w = b.right - b.left;
    const int wideRight = b.right + int(0.2 * w);
    int emptyRows = 0;
    for (int y = b.top; y < b.bottom; ++y)
        emptyRows += CountRow(y, b.left, wideRight) == 0;
    // Rows are tested a fifth wider than the box, for a slanted stroke may leave it. With 40 rows,
    // 4 empty ones refuse the shape; below 20 rows a single one does.
    if (emptyRows > 0 && emptyRows >= int(0.1 * (b.bottom - b.top)))
        return false;
    if (IsRoughColumnProfile(b))
        return false;
    stemBox = {};
    heads[0] = {};
    // The head comes before the stem, because FindStem uses heads[0] to decide how far a short
    // stem may grow.
    FindEighthHead(b);
    FindStem(b);
    const Head& head = heads[0];
    // Checks how the parts fit together before scoring: the stem must start no more than half a
    // spacing below the head, be narrower than it and be taller.
    if (stemBox.top > head.box.bottom + 0.5 * s)
        return false;
    if (stemBox.right - stemBox.left >= head.box.right - head.box.left)
        return false;
    if (head.box.bottom - head.box.top >= stemBox.bottom - stemBox.top)
        return false;
    const CStaveCut cut = CutAt((b.left + b.right) / 2);
    // Within the stave's height, a nearly solid row at the very top is more likely a line or beam
    // than a head.
    if (b.bottom >= cut.lineY[0] && b.top <= cut.lineY[cut.lineCount - 1])
        for (int y = b.top; y < b.top + 2 && y < b.bottom; ++y)
            if (CountRow(y, b.left, wideRight) > 0.9 * w)
                return false;
    if (head.box.right + 2 < stemBox.left)
        return false;
    double f[9];
    CommonFeatures(b, 2, f);
    f[4] = head.height;
    f[5] = head.width;
    f[6] = head.fill;
    f[7] = stemLength;
    f[8] = stemWidth;
    return Passes(f, kEighthTable, 9, 0.87, b, box, confidence);
}

// Scores two heads over a stem. If that falls short but reaches 0.6, the simpler test of
// TwoHeadsOverStem may still accept the shape, and confidence then keeps the lower score.
bool CRestShapeRecognizer::IsSixteenthRest(LTRBRect& box, int& confidence)
{
    const int s = m_spacing;
    LTRBRect b = box;
    TrimBottom(b);
    if (b.bottom <= b.top)
        return false;
    FindStem(b);
    double f[12];
    CommonFeatures(b, 3, f);
    FindSixteenthUpperHead(b);
    FindSixteenthLowerHead(b);
    const Head &upper = heads[2], &lower = heads[0];
    const int uw = upper.box.right - upper.box.left, lw = lower.box.right - lower.box.left;
    // The heads must be alike in width: 12 and 7 differ by 5, less than half of 12, and pass,
    // while 12 and 6 do not. Two heads without width fail as well.
    if (std::abs(uw - lw) >= std::max(uw, lw) / 2.0)
        return false;
    // The rest leans to the right, so its upper head may not begin further left than the lower
    // one.
    if (upper.box.left < lower.box.left)
        return false;
    if (std::abs(stemBox.top - lower.box.bottom) >= 0.5 * s)
        return false;
    if (stemBox.right - stemBox.left >= lw)
        return false;
    if (stemBox.bottom - stemBox.top < lower.box.bottom - lower.box.top)
        return false;
    f[4] = upper.height;
    f[5] = upper.width;
    f[6] = upper.fill;
    f[7] = lower.height;
    f[8] = lower.width;
    f[9] = lower.fill;
    f[10] = stemLength;
    f[11] = stemWidth;
    if (Passes(f, kSixteenthTable, 12, 0.85, b, box, confidence))
        return true;
    // A hand-drawn sixteenth's heads are blots joined to the stroke, too
    // tall and narrow for the head fitting: it is taken on a fair score
    // when its left side plainly shows two heads over a stem.
    if (flaggedScore < 0.6 || !TwoHeadsOverStem(b))
        return false;
    box = b;
    return true;
}

// Looks down the left side of the box for exactly two bands of wide ink followed by enough narrow
// rows to be a stem, without fitting any head.
bool CRestShapeRecognizer::TwoHeadsOverStem(const LTRBRect& box) const
{
    const int s = m_spacing, w = box.right - box.left;
    if (s <= 0 || w <= 0 || box.bottom - box.top < 2 * s)
        return false;
    const CStaveCut cut = CutAt((box.left + box.right) / 2);
    // Rows down the box: the first ink run from its left side, wide where it
    // crosses a head. Near a stave line a wide run may be the line (worn
    // lines leave pieces): it carries the band above on but starts none.
    struct Band {
        int top, bottom, left, width;
    };
    std::vector<Band> bands;
    int tail = 0;
    bool inBand = false;
    for (int y = box.top; y < box.bottom; ++y) {
        int left = box.left, end = 0;
        if (m_bitmap->FindRowRun(left, end, y) != 0) {
            left = end;
            if (left >= box.right || m_bitmap->FindRowRun(left, end, y) != 0)
                end = left;
        }
        // Ink reaching in from beyond the box (a line, a beam) counts from its edge.
        left = std::max(left, int(box.left));
        const int run = std::max(0, std::min(end, int(box.right)) - left);
        // Near a line, a wide run extends an open band but cannot open one, and it does not touch
        // the stem count either.
        if (run >= 0.55 * s && OnStaveLine(y, cut)) {
            if (inBand)
                bands.back().bottom = y + 1;
        } else if (run >= 0.55 * s) {
            if (!inBand)
                bands.push_back({y, y + 1, left, run});
            Band& band = bands.back();
            band.bottom = y + 1;
            band.left = std::min(band.left, left);
            band.width = std::max(band.width, run);
            inBand = true;
            tail = 0;
        } else {
            inBand = false;
            // Counts inked rows since the last band and starts again whenever a band row appears,
            // so at the end it holds just the rows below the last wide one.
            tail += run > 0;
        }
    }
    // Bands under a quarter of a spacing are noise and go before the count; with a spacing of 20 a
    // band needs 5 rows.
    std::erase_if(bands, [&](const Band& band) { return band.bottom - band.top < 0.25 * s; });
    if (bands.size() != 2 || tail < 0.5 * s)
        return false;
    // Both heads hang on the left and are alike in width.
    for (const Band& band : bands)
        if (band.left - box.left > 0.3 * s)
            return false;
    const int wide = std::max(bands[0].width, bands[1].width), narrow = std::min(bands[0].width, bands[1].width);
    // The narrower head must have at least two thirds of the other's width: 8 against 12 passes, 7
    // does not.
    return 3 * narrow >= 2 * wide;
}

bool CRestShapeRecognizer::IsThirtySecondRest(LTRBRect& box, int& confidence)
{
    const int s = m_spacing;
    LTRBRect b = box;
    TrimBottom(b);
    if (b.bottom <= b.top)
        return false;
    FindStem(b);
    double f[15];
    CommonFeatures(b, 4, f);
    // Upper, middle, lower: the later searches depend on the head found before them.
    FindThirtySecondUpperHead(b);
    FindThirtySecondMiddleHead(b);
    FindThirtySecondLowerHead(b);
    if (std::abs(stemBox.top - heads[0].box.bottom) > 0.3 * s)
        return false;
    // The heads are stored from the lowest up, but the table lists them from the top down, so they
    // are turned round here into f[4] to f[12].
    const Head* order[3] = {&heads[2], &heads[1], &heads[0]};
    for (int i = 0; i < 3; ++i) {
        f[4 + 3 * i] = order[i]->height;
        f[5 + 3 * i] = order[i]->width;
        f[6 + 3 * i] = order[i]->fill;
    }
    f[13] = stemLength;
    f[14] = stemWidth;
    return Passes(f, kThirtySecondTable, 15, 0.88, b, box, confidence);
}
