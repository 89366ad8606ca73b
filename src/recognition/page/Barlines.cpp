// The barline finder: every stave's column background, the vertical lines
// that cross it (tested one by one), their alignment and width classes in
// each system, and repeat dots beside close pairs.
// Reads: the stave table and the column table. Emits: the barline tables.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "recognition/page/BarlineFinder.h"

#include "platform/StringTable.h"
#include "recognition/page/BarlineTests.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/ProfileScratch.h"

namespace {

// Runs are gathered from left to right, so when this limit is reached the ones lost are those
// furthest right.
constexpr int kMaxRuns = 99;
constexpr uint32_t kBarlineTableFullId = 90302;
constexpr uint32_t kRunListFullId = 90304;

} // namespace

// The report is searched before the warning is added, so a page with many overfull strips carries
// it once. The false result tells CollectRuns to stop scanning.
bool CBarlineFinder::AddRun(const ColumnRun& run)
{
    if (int(m_runs.size()) >= kMaxRuns) {
        if (!m_page.report.Contains(LoadResString(kRunListFullId)))
            m_page.report.Add(LoadResString(kRunListFullId), "WARNING");
        return false;
    }
    m_runs.push_back(run);
    return true;
}

// Replaces the run list with the stretches of the profile that reach the threshold, in page
// columns and from left to right. Neighbouring runs have at least one lighter column between them.
// With the profile starting at column 100, the values 0 5 6 0 7 and a threshold of 5 give [101,
// 103) and [104, 105).
void CBarlineFinder::CollectRuns(const PageProfile& p, int threshold)
{
    m_runs.clear();
    // A threshold of 0 would let blank columns pass and turn the whole strip into one run.
    threshold = std::max(threshold, 1);
    for (int i = 0; i < p.Size();) {
        if (p.At(i) < threshold) {
            ++i;
            continue;
        }
        int e = i;
        while (e < p.Size() && p.At(e) >= threshold)
            ++e;
        if (!AddRun({p.rect.left + i, p.rect.left + e}))
            break;
        i = e;
    }
}

// Works on the last run of the list just collected. With a thickness unit of 4 at low resolution
// the widest line is 20, so a run of 20 to 40 columns ending within 8 of the stave's end is looked
// at. A darkest column of 80 and a dip of 30 split it, since 60 is under 80; a dip of 40 does not.
void CBarlineFinder::SplitClosingPair(const PageProfile& p, const CStaveRecord& st)
{
    if (m_runs.empty())
        return;
    const ColumnRun r = m_runs.back();
    if (r.Width() < WidestLine() || r.Width() > 2 * WidestLine() || std::abs(r.end - st.endX) > 2 * m_tu)
        return;
    // The lightest column between the thin line and the thick one.
    int dip = -1, darkest = 0;
    for (int x = r.start; x < r.end; ++x)
        darkest = std::max(darkest, p.At(x - p.rect.left));
    // The search leaves out the first column and the last two thickness units, so neither part can
    // come out empty and the right one keeps room for a thick line. Among equally light columns
    // the leftmost wins.
    for (int x = r.start + 1; x + 2 * m_tu < r.end; ++x)
        if (dip < 0 || p.At(x - p.rect.left) < p.At(dip - p.rect.left))
            dip = x;
    if (dip < 0 || 2 * p.At(dip - p.rect.left) >= darkest)
        return;
    // The dip column belongs to neither part, which keeps a gap of one column between the two
    // runs.
    m_runs.back().end = dip;
    AddRun({dip + 1, r.end});
}

// An entry the full table cannot take is dropped and the search goes on; the warning is added to
// the report once.
void CBarlineFinder::Record(BarlineTable& table, const BarlineEntry& entry)
{
    if (!table.Append(entry) && !m_page.report.Contains(LoadResString(kBarlineTableFullId)))
        m_page.report.Add(LoadResString(kBarlineTableFullId), "WARNING");
}

// The stave may slope, so the box takes the higher of the two end samples' tops and the lower of
// their bottoms: tops at 100 and 106 with a thickness unit of 3 start it at row 97. It begins four
// spacings left of the first sample, so that lines before the stave are seen too. Right and bottom
// are exclusive.
CBarlineFinder::Box CBarlineFinder::StaveBox(const CStaveRecord& st) const
{
    const int sp = st.spacing;
    const CStaveCut& a = st.First();
    const CStaveCut& b = st.Last();
    return {std::max(0, a.x - 4 * sp), std::min(CutTop(a), CutTop(b)) - m_tu,
            std::min<int>(st.endX + 2 * sp, m_bm.Width()), std::max(CutBottom(a), CutBottom(b)) + m_tu + 1};
}

// Measures the stave's line positions at column x, so that a sloping stave is tested at its local
// height. GetStaveCutAtX takes no stave index, which is why the stave is made current first; it
// remains the table's current stave afterwards.
CStaveCut CBarlineFinder::CutAt(int index, int x) const
{
    m_page.Staves().SetCurrent(index);
    CStaveCut cut;
    cut.x = x;
    m_page.GetStaveCutAtX(cut);
    // A stave of fewer than four lines counts one spacing taller each way.
    return cut;
}

// A window that yields no profile counts as having an empty row, so the line end checks do not
// refuse a line for want of room to look at.
bool CBarlineFinder::HasEmptyRow(int left, int top, int right, int bottom) const
{
    PageProfile p;
    TakeRowProfile(m_bm, left, top, right, bottom, p);
    return !p.valid || p.min == 0;
}

int CBarlineFinder::EmptyRows(int left, int top, int right, int bottom) const
{
    PageProfile p;
    TakeRowProfile(m_bm, left, top, right, bottom, p);
    int empty = 0;
    for (int i = 0; i < p.Size(); ++i)
        empty += p.At(i) == 0;
    return empty;
}

// Blank rows before the first ink and after the last shorten the result but are no gap. With ink
// in rows 2 to 10 except 5 and 6, a `gap` of 3 gives 9 and a `gap` of 2 gives 0.
int CBarlineFinder::InkThrough(int left, int top, int right, int bottom, int gap) const
{
    PageProfile p;
    TakeRowProfile(m_bm, left, top, right, bottom, p);
    if (!p.valid)
        return 0;
    int first = -1, last = -1;
    for (int i = 0; i < p.Size(); ++i) {
        if (p.At(i) == 0)
            continue;
        if (last >= 0 && i - last - 1 >= gap)
            return 0;
        if (first < 0)
            first = i;
        last = i;
    }
    return first < 0 ? 0 : last + 1 - first;
}

// The minimum is high only when the whole width of the strip is dark. A mark that covers part of
// the strip leaves a lighter column and does not raise it.
int CBarlineFinder::Lightest(int left, int top, int right, int bottom) const
{
    PageProfile p;
    TakeColumnProfile(m_bm, left, top, right, bottom, p);
    return p.valid ? p.min : 0;
}

// Each profile is one column wide, so its rows are plainly inked or blank and a stroke is counted
// where a run of ink begins. With a thickness unit of 3, a column crossing five lines of two rows
// gives 5, while a column holding a run of four rows is left out.
int CBarlineFinder::ThinStrokes(int left, int top, int right, int bottom) const
{
    int fewest = -1;
    for (int c = left; c < right; ++c) {
        PageProfile p;
        TakeRowProfile(m_bm, c, top, c + 1, bottom, p);
        if (!p.valid)
            continue;
        int strokes = 0, run = 0, thickest = 0;
        for (int i = 0; i < p.Size(); ++i) {
            run = p.At(i) > 0 ? run + 1 : 0;
            strokes += run == 1;
            thickest = std::max(thickest, run);
        }
        if (thickest <= m_tu && (fewest < 0 || strokes < fewest))
            fewest = strokes;
    }
    return fewest;
}

int CBarlineFinder::Darkest(int left, int top, int right, int bottom) const
{
    PageProfile p;
    TakeColumnProfile(m_bm, left, top, right, bottom, p);
    return p.valid ? p.max : 0;
}

// Sets the typical ink count of a column of the stave, from which the later thresholds are
// derived, so it has to run before the searches. The first assignment is the fallback that stays
// when the box is too tall or yields no profile.
void CBarlineFinder::ColumnBackground(CStaveRecord& st)
{
    st.columnBackground = std::max(2, m_tu / 2);
    const Box box = StaveBox(st);
    if (box.bottom - box.top >= kMaxBarlineWindow)
        return;
    PageProfile p;
    TakeColumnProfile(m_bm, box.left, box.top, box.right, box.bottom, p);
    if (!p.valid)
        return;
    std::vector<uint16_t> histogram;
    const int peak = BuildHeightHistogram(p.rect, p.values.data(), histogram);
    // These two slots are overwritten with the spacing and the peak before HistogramUpperPeak
    // reads the table, so they no longer hold column counts. The clamp keeps the spacing within 16
    // bits.
    histogram[6] = uint16_t(std::clamp(st.spacing, 0, 0xFFFF));
    histogram[7] = uint16_t(peak);
    // Every line is at least a pixel thick: on thin broken lines most columns
    // cross a gap in some line, and the typical count falls below that.
    st.columnBackground = std::max<int>(HistogramUpperPeak(histogram), st.First().lineCount);
}

// Grows a line outwards from the dark column nearest the window's middle and classes it by width
// and by how many of its columns are nearly full height. Returns -1 when no column reaches the
// threshold and 0 when the shape is no line. Until the growing is done x and width are left alone,
// so the caller has to preset them, as InStave does with the run's own values.
int CBarlineFinder::ThicknessTest(const PageProfile& p, int threshold, int height, int& x, int& width) const
{
    const int n = p.Size();
    const int hit = NearestToMiddle(p, threshold, 0);
    if (hit < 0)
        return -1;
    // A short peak with a broad slope is a blot or a curve and not a line. With a thickness unit
    // of 4, three columns of middling height refuse it and two do not.
    if (p.max < height / 2 + 4 * m_tu) {
        int between = 0;
        for (int i = 0; i < n; ++i)
            between += p.At(i) > p.mean + m_tu && p.At(i) < p.max - m_tu / 2;
        if (2 * between > m_tu)
            return 0;
    }
    // Side columns may fall a little short of the threshold: 64 becomes 60 above 192 dpi, but
    // stays 64 below, where blur already widens the line.
    const int level = m_low ? threshold - threshold / 16 / 16 : threshold - threshold / 16;
    int a = hit, b = hit + 1;
    while (a > 0 && p.At(a - 1) >= level)
        --a;
    while (b < n && p.At(b) >= level)
        ++b;
    if (m_low) {
        // Blur spreads the line's sides: measured at half its darkest column.
        int peak = 0;
        for (int i = a; i < b; ++i)
            peak = std::max(peak, p.At(i));
        // Both trims stop at the starting column, so the line keeps at least that one.
        while (a < hit && 2 * p.At(a) < peak)
            ++a;
        while (b > hit + 1 && 2 * p.At(b - 1) < peak)
            --b;
    }
    x = p.rect.left + a;
    width = b - a;
    // Up to 192 dpi blur spreads a thin line by a pixel: 2tu is still thin.
    if (width < 2 * m_tu + (m_low ? 1 : 0))
        return BL_THIN;
    if (width >= WidestLine())
        return 0;
    int tall = 0;
    for (int i = a; i < b; ++i)
        tall += p.At(i) >= height - 3 * m_tu;
    if (2 * tall > 4 * m_tu - m_tu && tall >= width - m_tu)
        return BL_THICK;
    // A scan's threshold leaves a thin line's side columns part inked: a
    // line through the window but for a column on each side is thin.
    bool through = true;
    for (int i = a + 1; i + 1 < b; ++i)
        through &= p.At(i) >= height - 3 * m_tu;
    return through && tall > 0 && tall < 2 * m_tu + (m_low ? 1 : 0) ? BL_THIN : 0;
}

// Looks outwards from the middle one step at a time. At equal distance the left column wins.
// `from` must not be negative, as it is the only lower bound on the index.
int CBarlineFinder::NearestToMiddle(const PageProfile& p, int level, int from) const
{
    const int n = p.Size(), middle = n / 2;
    for (int d = 0; d < n; ++d)
        for (int i : {middle - d, middle + d})
            if (i >= from && i < n && p.At(i) >= level)
                return i;
    return -1;
}

// The starting column is not taken from the first quarter, yet the run grown from it may reach
// back into that quarter.
bool CBarlineFinder::CoreRun(const PageProfile& p, int level, int& a, int& b) const
{
    const int n = p.Size();
    const int hit = NearestToMiddle(p, level, n / 4);
    if (hit < 0)
        return false;
    a = hit;
    b = hit + 1;
    while (a > 0 && p.At(a - 1) >= level)
        --a;
    while (b < n && p.At(b) >= level)
        ++b;
    return true;
}

// Measures the line twice, near its peak and at a lower level, and accepts it when the sides are
// steep enough for both widths to agree. With a thickness unit of 4, widths of 5 and 10 pass and
// give 7, a thin line; 5 and 11 differ too much and give 0.
int CBarlineFinder::EdgeTest(const PageProfile& p, int outer, int max, int& x, int& width) const
{
    const int core = max - 2 * m_tu;
    int a1, b1;
    if (!CoreRun(p, core, a1, b1))
        return 0;
    int a2 = a1, b2 = b1;
    // The outer level may not lie above the core level, so the second run contains the first.
    const int level = std::min(outer, core);
    while (a2 > 0 && p.At(a2 - 1) >= level)
        --a2;
    while (b2 < p.Size() && p.At(b2) >= level)
        ++b2;
    if (std::abs((b2 - a2) - (b1 - a1)) * 2 >= 3 * m_tu)
        return 0;
    width = ((b1 - a1) + (b2 - a2)) / 2;
    x = p.rect.left + a2;
    return width < 2 * m_tu ? BL_THIN : width < 4 * m_tu ? BL_THICK : 0;
}

// Applies the steepness rule of EdgeTest but reports the outer width instead of the average: with
// a thickness unit of 4, runs of 5 and 10 give 10, which is thick.
int CBarlineFinder::GapLineWidthTest(const PageProfile& p, int outer, int max, int& x, int& width) const
{
    const int core = max - 2 * m_tu;
    int a1, b1;
    if (!CoreRun(p, core, a1, b1))
        return 0;
    int a2 = a1, b2 = b1;
    const int level = std::min(outer, core);
    while (a2 > 0 && p.At(a2 - 1) >= level)
        --a2;
    while (b2 < p.Size() && p.At(b2) >= level)
        ++b2;
    if (2 * ((b2 - a2) - (b1 - a1)) >= 3 * m_tu)
        return 0;
    width = b2 - a2;
    x = p.rect.left + a2;
    return width < 2 * m_tu ? BL_THIN : width < 4 * m_tu ? BL_THICK : 0;
}

// Classes by width alone, with no look at height. With a thickness unit of 3, up to 6 columns are
// thin, 7 to 15 thick and more are wide. A unit of 1 uses 4 columns as its thin limit, since 2
// would leave no room for blur.
int CBarlineFinder::WidthTest(const PageProfile& p, int threshold, int& x, int& width) const
{
    const int n = p.Size();
    const int hit = NearestToMiddle(p, threshold, 0);
    if (hit < 0)
        return 0;
    const int level = m_low ? threshold - threshold / 16 : threshold;
    int a = hit, b = hit + 1;
    while (a > 0 && p.At(a - 1) >= level)
        --a;
    while (b < n && p.At(b) >= level)
        ++b;
    x = p.rect.left + a;
    width = b - a;
    const int g = m_tu == 1 ? 4 : 2 * m_tu;
    if (width <= g)
        return BL_THIN;
    return width > std::max(m_tu, 3) + 2 * g ? BL_WIDE : BL_THICK;
}

// A quarter whose darkest column nearly fills it while its lightest is almost as dark is a solid
// block, and refuses the line at once. Otherwise the differences of both quarters together must
// reach a thickness unit. A quarter without a profile adds nothing.
bool CBarlineFinder::QuartersPass(int x, int x1, int top, int bottom) const
{
    const int q = (bottom - top) / 4;
    int differences = 0;
    for (auto [qt, qb] : {std::pair{top, top + q}, {bottom - q, bottom + 1}}) {
        PageProfile quarter;
        TakeColumnProfile(m_bm, x - m_tu / 2, qt, x1 + m_tu / 2, qb, quarter);
        if (!quarter.valid)
            continue;
        const int d = quarter.max - quarter.min;
        if (quarter.max >= (qb - qt) - 2 * m_tu && d < m_tu)
            return false;
        differences += d;
    }
    return differences >= m_tu;
}

// `line` is the thickness of one stave line, so that the line's own ink is not taken for a head.
// The two cases mirror each other: column 0 of the walk is the one next to the stem, to the right
// of it at the top and to the left at the bottom.
bool CBarlineFinder::HeadAtEnd(int x, int x1, int y, bool atTop, int sp, int line) const
{
    const int tu = m_tu;
    // A stem down leaves its head's left side at its top, a stem up its
    // head's right side at its bottom; the head sits on the line or in the
    // space beyond it.
    const int rowTop = atTop ? y - sp - tu : y - sp / 2 - tu;
    const int rowBottom = atTop ? y + sp / 2 + tu + 1 : y + sp + tu + 1;
    const int reach = sp + tu, gap = std::max(1, tu / 2);
    PageProfile p;
    TakeColumnProfile(m_bm, atTop ? x1 : x - reach, rowTop, atTop ? x1 + reach : x, rowBottom, p);
    if (!p.valid)
        return false;
    const int height = p.rect.bottom - p.rect.top, n = p.Size();
    // Columns darker than the stave line alone, short of a line's full height.
    int run = 0, skipped = 0;
    // A few light columns are allowed before the head begins, since a scan may leave a gap between
    // stem and head. After that the first unsuitable column ends the run. A nearly full column is
    // another vertical stroke and does not count.
    for (int k = 0; k < n; ++k) {
        const int v = p.At(atTop ? k : n - 1 - k);
        if (v >= line + tu && v < height - tu) {
            ++run;
        } else if (run == 0 && skipped < gap) {
            ++skipped;
        } else {
            break;
        }
    }
    // The head's side where the stem joins it is tall; a tie or a slur
    // touching a barline is not.
    const int joinColumns = std::min(n, gap + tu);
    int join = 0;
    for (int k = 0; k < joinColumns; ++k)
        join = std::max(join, p.At(atTop ? k : n - 1 - k));
    // The head has to be at least three quarters of a spacing wide and half a spacing tall beside
    // the stem: 12 columns and 8 rows for a spacing of 16.
    if (4 * run < 3 * sp || 2 * join < sp)
        return false;
    // Nor is a slur passing clear of the line: a head meets the line it
    // sits on or beside, so the rows inked beside the stem run on unbroken
    // for half a spacing.
    PageProfile rows;
    const int side = atTop ? p.rect.left : p.rect.right - joinColumns;
    TakeRowProfile(m_bm, side, rowTop, side + joinColumns, rowBottom, rows);
    int longest = 0;
    for (int i = 0, inked = 0; rows.valid && i < rows.Size(); ++i) {
        inked = rows.At(i) > 0 ? inked + 1 : 0;
        longest = std::max(longest, inked);
    }
    return 2 * longest >= sp;
}

// Takes one run through a chain of tests, cheap and decisive ones first, and returns its kind or 0
// to refuse it. StaveRuns must have filled the run list for this stave. A switch set to true says
// the line may run on past that end, so the checks for its ending there are left out. The entry
// can be filled even when the result is 0, so the result decides.
int CBarlineFinder::InStave(int index, int run, int w, bool topSwitch, bool bottomSwitch, int previousEnd,
                            BarlineEntry& entry)
{
    CStaveRecord& st = m_page.Staves().records[size_t(index)];
    const int tu = m_tu, sp = st.spacing, bg = st.columnBackground;
    const bool alone = !(st.systemLinks & (LINK_NEXT | LINK_PREVIOUS));
    // A stave without linked neighbours has nothing for a line to run on into, so both ends are
    // checked.
    if (alone)
        topSwitch = bottomSwitch = false;
    const ColumnRun r = m_runs[size_t(run)];
    int left = r.start - w / 2, right = r.end + w / 2;
    // The window stops at the neighbouring runs, so that their ink is not measured as part of this
    // line.
    if (run > 0)
        left = std::max(left, m_runs[size_t(run - 1)].end);
    if (run + 1 < int(m_runs.size()))
        right = std::min(right, m_runs[size_t(run + 1)].start);
    left = std::max(left, 0);
    right = std::min(right, m_bm.Width());
    if (right <= left) {
        left = r.end;
        right = r.end + std::max(1, tu / 2);
    }
    // The stave's closing pair set closer than a thickness unit, or a thick
    // line within half a spacing of the stave's end set within a third of a
    // spacing of a line at most half as wide: blur fills the gap between its
    // lines, so each line is judged on its outer side.
    const int last = int(m_runs.size()) - 1;
    bool pair = false;
    if (last > 0) {
        const ColumnRun& thick = m_runs[size_t(last)];
        const ColumnRun& before = m_runs[size_t(last - 1)];
        const int gap = thick.start - before.end;
        // With a thickness unit of 4 and a spacing of 18, a gap of 3 is a pair at once. A gap of 5
        // is one if the thick line ends within 9 columns of the stave's end, is at least 8 wide
        // and is at least twice the width of the line before it.
        pair = gap < tu
               || (3 * gap < sp && 2 * std::abs(thick.end - st.endX) <= sp && thick.Width() >= 2 * tu
                   && thick.Width() >= 2 * before.Width());
    }
    const bool pairL = pair && run == last;
    const bool pairR = pair && run + 1 == last;
    // Overwrites the strip value on the blurred inner side with the outer one. The two then
    // compare as equal, and the outer side alone decides the tests that follow.
    const auto outerSide = [&](int& l, int& rt) {
        if (pairL)
            l = rt;
        if (pairR)
            rt = l;
    };
    const CStaveCut cut = CutAt(index, r.start);
    int top = CutTop(cut), bottom = CutBottom(cut);
    // With so few lines the outer ones lie close together, so the window is made taller before
    // heights are judged.
    if (cut.lineCount < 4) {
        top -= sp;
        bottom += sp;
    }
    const int winTop = top - tu, winBottom = bottom + tu + 1;
    const int winHeight = winBottom - winTop;
    // 1. A sharp line through the whole stave and beyond it.
    if (!alone && r.start > st.startX + 4 * w) {
        PageProfile inner, outer;
        TakeColumnProfile(m_bm, r.start - w / 2, top, r.end + w / 2, bottom + 1, inner);
        TakeColumnProfile(m_bm, r.start - w / 2, top - w, r.end + w / 2, bottom + w + 1, outer);
        const int outerHeight = outer.rect.bottom - outer.rect.top;
        if (inner.valid && outer.valid && std::abs(inner.max - (bottom + 1 - top - 2 * tu)) <= tu
            && 2 * std::abs(outer.max - outerHeight) <= 3 * tu) {
            int x = 0, width = 0;
            const int kind = EdgeTest(outer, std::max(bg + bg / 4, outer.mean), outer.max, x, width);
            // Refuses a second entry for ink already recorded. For an empty table the callers pass
            // INT16_MIN, so the first line is not held back.
            if (kind && x - previousEnd >= tu) {
                entry = {int16_t(x), int16_t(winTop), int16_t(x + width), int16_t(winBottom), int16_t(kind)};
                return kind;
            }
        }
    }
    // 2. The thickness of the line in its window.
    if (right - left >= kMaxBarlineWindow)
        return 0;
    PageProfile p;
    TakeColumnProfile(m_bm, left, winTop, right, winBottom, p);
    if (!p.valid)
        return 0;
    // With a background of 12 and a spacing of 18 this gives 21. Above 192 dpi it is raised to two
    // spacings, 36, so that the stave's lines and small marks stay below it.
    int threshold = 2 * bg - bg / 4 + (sp < bg ? tu / 2 : 0);
    if (!m_low)
        threshold = std::max(threshold, 2 * sp);
    int x = r.start, width = r.Width();
    int kind = ThicknessTest(p, threshold, winHeight, x, width);
    if (kind < 0) {
        // On a linked stave the run goes on with kind 0, because a line close to the stave's start
        // is classed by its width further down.
        if (alone)
            return 0;
        kind = 0;
    }
    // y1 is the window's top plus the ink count of the darkest column. It is a measure of how much
    // the line covers, not the row where it ends.
    entry = {int16_t(x), int16_t(p.rect.top), int16_t(x + width), int16_t(p.rect.top + p.max), int16_t(kind)};
    if (alone) {
        ShortRect followRect;
        SetShortRect(followRect, x, top, x + std::max(width, 1), bottom + 1);
        ShortPoint a, b;
        m_bm.FollowVerticalLine(followRect, sp / 2, a, b);
        // A scan's ragged edges step a line from column to column: across
        // its own width it still runs through the stave, no row open but
        // a nick (the stave's lines ink their rows: a stem or a numeral
        // leaves rows open between them).
        if (b.y - a.y < 4 * sp - sp / 2) {
            // A broad stroke at the stave's start is kept as thick even when it could not be
            // followed.
            if (x < st.startX + 2 * tu && width >= 4 * tu)
                return BL_THICK;
            if (InkThrough(followRect.left, top, followRect.right, bottom + 1, tu) < 4 * sp - sp / 2)
                return 0;
        }
    }
    // 3-6. Lines at the stave's start, weak lines, lines just after the start.
    if (x < st.startX + 4 * tu) {
        kind = width < std::max(bg / 2, 2 * tu) ? BL_THIN : BL_THICK;
        entry.kind = int16_t(kind);
    } else if (!kind) {
        return 0;
    }
    // A line at the very start returns here, so none of the later tests applies to it. One whose
    // darkest column lacks the background and two spacings of ink is marked partial.
    if (x < st.startX + 2 * tu) {
        if (p.max < bg + 2 * sp)
            kind = BL_PARTIAL;
        entry.kind = int16_t(kind);
        return kind;
    }
    // A weak stroke is tolerated when thin, as a partial line, and refused when thick.
    if (p.max < bg + sp + sp / 2) {
        if (kind == BL_THICK)
            return 0;
        kind = BL_PARTIAL;
    }
    // Besides covering three eighths of the window, the line must lie at the start or well clear
    // of it. For a spacing of 16, one beginning 9 to 31 columns after the start is refused.
    if (!(8 * p.max >= 3 * winHeight && (std::abs(x - st.startX) <= sp / 2 || x >= st.startX + 2 * sp)))
        return 0;
    const int x1 = x + width;
    // A barline crosses the whole stave: a stroke that leaves more than half a
    // space of it open (a flat's stem, the stroke of a cut-time sign, most
    // stems) is no barline, however dark it is.
    if (2 * EmptyRows(x - tu, top, x1 + tu, bottom + 1) > sp)
        return 0;
    // Nor is a stem across the stave from a head on its outer line: a barline
    // has no head at either end.
    const int line = std::max(1, bg / std::max(1, cut.lineCount));
    const bool closing = std::abs(x1 - st.endX) <= tu;
    // At the top the head is sought to the right and at the bottom to the left. In a closing pair
    // one of these sides is the blurred gap, so that check is skipped for the line concerned; a
    // line at the stave's end skips both.
    if (!closing
        && ((!topSwitch && !pairR && HeadAtEnd(x, x1, top, true, sp, line))
            || (!bottomSwitch && !pairL && HeadAtEnd(x, x1, bottom, false, sp, line))))
        return 0;
    // 7. The line ends at the stave's outer lines.
    const int colLeft = x - tu, colRight = x1 + std::max(2, tu / 2);
    // An empty row must turn up between eight thickness units outside the outer line and one unit
    // inside it. Without one the stroke runs on into something beyond the stave, as a stem or a
    // connecting line would.
    if (!topSwitch && !HasEmptyRow(colLeft, top - 8 * tu, colRight, top + tu))
        return 0;
    if (!bottomSwitch && !HasEmptyRow(colLeft, bottom - tu, colRight, bottom + 8 * tu))
        return 0;
    entry.kind = int16_t(kind);
    // Up to 192 dpi the result stands here; steps 8 to 12 apply above that resolution.
    if (m_low)
        return kind;
    // 8. Free above and below.
    if (!topSwitch && !bottomSwitch) {
        auto freeRows = [&](int from, int to) {
            PageProfile rows;
            TakeRowProfile(m_bm, x, from, x1, to, rows);
            int free = 0;
            for (int i = 0; i < rows.Size(); ++i)
                free += rows.At(i) == 0;
            return free;
        };
        // More than a thickness unit of blank rows is needed on both sides of the stave, counted
        // in the line's own columns within about one spacing.
        if (freeRows(top - sp - tu, top) <= tu || freeRows(bottom + 1, bottom + 1 + sp + tu) <= tu)
            return 0;
    }
    // 9. The strips beside the line.
    const int stripTop = top - (tu + 1) / 2, stripBottom = bottom + (tu + 1) / 2 + 1;
    int lightL = Lightest(x - 2 * tu, stripTop, x, stripBottom);
    int lightR = Lightest(x1, stripTop, x1 + 2 * tu, stripBottom);
    // A scan prints the stave's lines thicker in places. A strip that holds
    // the lines alone is no mark beside the line, however dark; strips that
    // hold the lines and as many other thin strokes each (a tie crossing)
    // are alike.
    const int lines = std::max(1, cut.lineCount);
    const bool darker = std::max(lightL, lightR) > bg;
    // Strokes are counted only when a strip is darker than the background. Otherwise both counts
    // are -1, which stands for unknown in the tests below.
    const int strokesL = darker ? ThinStrokes(x - 2 * tu, stripTop, x, stripBottom) : -1;
    const int strokesR = darker ? ThinStrokes(x1, stripTop, x1 + 2 * tu, stripBottom) : -1;
    if (strokesL == strokesR && strokesL >= lines && strokesL <= lines + 1)
        lightL = lightR = std::min(lightL, lightR);
    outerSide(lightL, lightR);
    // A side is far when the next run is at least one and a half thickness units away, or there is
    // none. Far sides are held to one limit and near sides to another.
    const bool farL = run == 0 || 2 * (r.start - m_runs[size_t(run - 1)].end) >= 3 * tu;
    const bool farR = run + 1 >= int(m_runs.size()) || 2 * (m_runs[size_t(run + 1)].start - r.end) >= 3 * tu;
    // With a background of 15 and a spacing of 16 the far limit is 18 and the near limit 16.
    int limitFar = std::max((6 * bg + 3) / 5, (4 * sp + 3) / 5);
    const int limitNear = std::max(bg, sp);
    // A tie or slur crossing the line darkens both strips alike, by a line's
    // thickness at most; a beam is thicker.
    if (farL && farR && std::abs(lightL - lightR) <= tu / 2 && 2 * tu < sp)
        limitFar += tu;
    // A strip over its limit is still accepted when its thin strokes number no more than the
    // stave's lines. An unknown count does not excuse it.
    const auto dark = [&](int light, bool far, int strokes) {
        return light > (far ? limitFar : limitNear) && (strokes < 0 || strokes > lines);
    };
    if (dark(lightL, farL, strokesL) || dark(lightR, farR, strokesR))
        return 0;
    const int m = std::abs(lightL - lightR);
    if (farL && farR) {
        const int n = std::max((3 * tu) / 2, bg < 1 || bg > (sp + 1) / 2 ? 2 * tu : (bg + 3) / 5);
        const bool nearEnd = std::abs(x1 - st.endX) <= 2 * tu;
        // Strongly unequal strips mean a mark on one side. At the stave's end this is expected, as
        // the strip beyond the end holds no stave lines, so the rule is waived there.
        if (m >= n && std::abs(x - st.endX) > tu && std::abs(x1 - st.endX) > tu)
            return 0;
        // At the end the core's darkness decides instead, and the remaining tests are skipped.
        if (m >= tu && nearEnd) {
            const int core = Darkest(x - tu / 2, top, x1 + tu / 2, bottom + 1);
            return core > sp + bg + bg / 2 ? kind : 0;
        }
        if (2 * m <= 3 * tu) {
            const int half = (bottom - top) / 2;
            if (Darkest(x - 2 * tu, stripTop, x, stripBottom) < half
                && Darkest(x1, stripTop, x1 + 2 * tu, stripBottom) < half)
                kind = BL_PARTIAL;
        } else if (std::max(lightL, lightR) > bg - m / 4 - tu) {
            return 0;
        }
    } else {
        const int lighterBy = farL ? lightL - lightR : lightR - lightL; // the near side's strip lighter
        if (lighterBy >= tu && lighterBy < sp)
            return 0;
    }
    // 10-11. The halves of the stave beside the line.
    const int middle = (top + bottom) / 2;
    // The two halves overlap by one spacing around the middle and reach a spacing beyond the
    // stave. An unequal pair is refused only when the rows just outside the stave are inked as
    // well.
    int upL = Lightest(x - tu, top - sp, x, middle + sp / 2), upR = Lightest(x1, top - sp, x1 + tu, middle + sp / 2);
    int loL = Lightest(x - tu, middle - sp / 2, x, bottom + sp),
        loR = Lightest(x1, middle - sp / 2, x1 + tu, bottom + sp);
    outerSide(upL, upR);
    outerSide(loL, loR);
    if (2 * std::abs(upL - upR) > bg && !HasEmptyRow(x - tu, top - sp / 2, x1 + tu, top))
        return 0;
    if (2 * std::abs(loL - loR) > bg && !HasEmptyRow(x - tu, bottom + 1, x1 + tu, bottom + sp / 2 + 1))
        return 0;
    const bool lastNearEnd = run + 1 == int(m_runs.size()) && std::abs(x1 - st.endX) <= tu;
    // The last line at the stave's end skips this step, because the stave's lines are missing on
    // its right and the strips could not match.
    if (!lastNearEnd) {
        int uL = Lightest(x - tu, top, x, middle), uR = Lightest(x1, top, x1 + tu, middle);
        outerSide(uL, uR);
        const int upper = Darkest(x, top, x1, middle);
        // The upper half is strict: the strips may differ by a thickness unit at most, and the
        // line must be two units darker than the darker strip.
        if (std::abs(uL - uR) > tu || upper < std::max(uL, uR) + 2 * tu)
            return 0;
        int lL = Lightest(x - tu, middle, x, bottom + 1), lR = Lightest(x1, middle, x1 + tu, bottom + 1);
        outerSide(lL, lR);
        const int lower = Darkest(x, middle, x1, bottom + 1);
        // The lower half gets a second chance. When it is uneven or the line stands out too
        // little, its lowest part is measured alone and refuses the line only if that is uneven
        // too.
        if (2 * std::abs(lL - lR) > bg || 2 * (lower - std::max(lL, lR)) <= bg) {
            const int quarter = (middle + bottom) / 2;
            int qL = Lightest(x - tu, quarter, x, bottom + 1), qR = Lightest(x1, quarter, x1 + tu, bottom + 1);
            outerSide(qL, qR);
            if (2 * std::abs(qL - qR) > bg)
                return 0;
        }
    }
    // 12. The highest and the lowest quarter.
    if (!QuartersPass(x, x1, top, bottom))
        return 0;
    // Written again because step 9 may have turned the kind into partial.
    entry.kind = int16_t(kind);
    return kind;
}

// Fills the run list that InStave reads, so it has to come before any InStave call for this stave.
// The list is emptied first: on failure RunCount is 0 and no runs of another stave remain.
bool CBarlineFinder::StaveRuns(int index)
{
    const CStaveRecord& st = m_page.Staves().records[size_t(index)];
    const int sp = st.spacing, bg = st.columnBackground;
    const Box box = StaveBox(st);
    PageProfile p;
    TakeColumnProfile(m_bm, box.left, box.top, box.right, box.bottom, p);
    m_runs.clear();
    m_runsStave = index;
    if (!p.valid)
        return false;
    // A little stricter than the threshold InStave uses on the run later: a background of 16 gives
    // 30 here and 28 there.
    int threshold = 2 * bg - bg / 8;
    if (!m_low)
        threshold = std::max(threshold, 2 * sp);
    CollectRuns(p, threshold);
    if (m_low)
        SplitClosingPair(p, st);
    return true;
}

// Tests the stave's runs from left to right and appends the lines found. The table is not emptied
// here; GetBarlines resets it before the call. A run is treated by where it begins: before the
// stave, at its start or further along.
void CBarlineFinder::SearchStave(int index)
{
    CStaveTable& table = m_page.Staves();
    CStaveRecord& st = table.records[size_t(index)];
    BarlineTable& bars = m_page.Barlines(index);
    const int tu = m_tu, bg = st.columnBackground;
    if (!StaveRuns(index))
        return;
    const int w = bg / 8 + st.spacing;
    for (int k = 0; k < int(m_runs.size()); ++k) {
        const ColumnRun r = m_runs[size_t(k)];
        BarlineEntry entry;
        const int previousEnd = bars.Count() > 1 ? bars[bars.Count() - 1].x1 : INT16_MIN;
        int kind = 0;
        // With a thickness unit of 4 this means beginning 9 or more columns before the start. The
        // test comes before the width check, so a broad stroke in the margin is recorded as well.
        if (r.start <= st.startX - (tu + 2) / 4 - 2 * tu) {
            if (r.Width() >= 1000)
                continue;
            InStave(index, k, w, false, false, previousEnd, entry);
            // With kind 0 the entry still holds its slot while the system is aligned. Compact
            // removes it later unless it has been given a kind by then.
            entry.kind = 0;
            Record(bars, entry);
            continue;
        }
        if (r.Width() >= WidestLine())
            continue;
        if (r.start < st.startX + tu + tu / 2) {
            kind = InStave(index, k, w, false, false, previousEnd, entry);
            // A full line here is the stave's opening line, whatever its width class. A partial
            // one keeps its kind, so it can still be told apart.
            if (kind && kind != BL_PARTIAL) {
                entry.kind = BL_STAVE_START;
                // A broad run has merged with something beside the opening line, so the entry is
                // narrowed to one thickness unit from the stave's start.
                if (r.Width() > 2 * tu) {
                    entry.x0 = int16_t(st.startX);
                    entry.x1 = int16_t(st.startX + tu);
                }
            }
        } else {
            kind = InStavePastStart(index, k, w, previousEnd, entry);
        }
        if (kind)
            Record(bars, entry);
    }
}

void CBarlineFinder::SearchStaveEnd(int index)
{
    const CStaveRecord& st = m_page.Staves().records[size_t(index)];
    BarlineTable& bars = m_page.Barlines(index);
    const int sp = st.spacing;
    const int lastEnd = bars.Count() > 1 ? bars[bars.Count() - 1].x1 : st.startX;
    // A line already within a spacing of the end leaves nothing to look for. As this is tested
    // first, the run list is then not rebuilt.
    if (lastEnd >= st.endX - sp || !StaveRuns(index))
        return;
    const int w = st.columnBackground / 8 + sp;
    for (int k = 0; k < int(m_runs.size()); ++k) {
        const ColumnRun r = m_runs[size_t(k)];
        // For a spacing of 16, an end at 1000 and a last line ending at 900, runs from column 968
        // on are tested. A last line ending at 980 moves this to 996, so that the same line is not
        // found twice.
        if (r.start < std::max(lastEnd + sp, st.endX - 2 * sp) || r.Width() >= WidestLine())
            continue;
        const int previousEnd = bars.Count() > 1 ? bars[bars.Count() - 1].x1 : INT16_MIN;
        BarlineEntry entry;
        if (InStavePastStart(index, k, w, previousEnd, entry))
            Record(bars, entry);
    }
}

int CBarlineFinder::InStavePastStart(int index, int run, int w, int previousEnd, BarlineEntry& entry)
{
    const CStaveRecord& st = m_page.Staves().records[size_t(index)];
    const bool last = run + 1 == int(m_runs.size());
    // The links describe the stave's right end, so they concern just the last run. For the others
    // both switches are false and both ends are checked.
    return InStave(index, run, w, last && (st.endLinks & LINK_LEFT_LINE), last && (st.endLinks & LINK_NEXT),
                   previousEnd, entry);
}

// Aligns the tables, then decides thin or thick from the widths found in staves first to last.
// Widths are gathered into clusters, the two most frequent ones set a border between the classes,
// and the staves vote on each barline. The earlier kinds are replaced by plain thin or thick.
void CBarlineFinder::Consolidate(int first, int last)
{
    CStaveTable& table = m_page.Staves();
    int skipped = 0;
    // The call works through the page's systems, not just this one. Afterwards the staves of a
    // system have tables of one length, so slot j is the same barline in each; the vote below
    // depends on that.
    AlignSystemBarlines(table, m_page.BarlineTables().data(), m_tu, &skipped);
    if (skipped && !m_page.report.Contains(LoadResString(kBarlineTableFullId)))
        m_page.report.Add(LoadResString(kBarlineTableFullId), "WARNING");
    struct Cluster {
        int mean, count;
    };
    std::vector<Cluster> clusters;
    // A width joins a cluster within this distance of its mean: 2 for a thickness unit of 4, 1 for
    // a unit of 2.
    const int near = m_tu > 4 ? 2 : m_tu >= 1 ? (m_tu + 1) / 2 : 1;
    int largest = 1;
    for (int s = first; s <= last; ++s) {
        const BarlineTable& bars = m_page.Barlines(s);
        largest = std::max(largest, bars.Count());
        for (int j = 1; j < bars.Count(); ++j) {
            const int width = bars[j].x1 - bars[j].x0;
            bool joined = false;
            for (Cluster& c : clusters)
                if (std::abs(width - c.mean) <= near) {
                    // A rounded running mean: two lines of mean 4 joined by one of width 6 give (8
                    // + 6 + 1) / 3 = 5.
                    c.mean = (c.mean * c.count + width + (c.count + 1) / 2) / (c.count + 1);
                    ++c.count;
                    joined = true;
                    break;
                }
            if (joined)
                continue;
            // Sorting by mean puts the closest clusters next to each other, so comparing
            // neighbours is enough to find the pair to merge.
            if (clusters.size() == 10) {
                // Room is made by merging the two closest clusters.
                std::sort(clusters.begin(), clusters.end(),
                          [](const Cluster& a, const Cluster& b) { return a.mean < b.mean; });
                size_t at = 0;
                for (size_t i = 1; i + 1 < clusters.size(); ++i)
                    if (clusters[i + 1].mean - clusters[i].mean < clusters[at + 1].mean - clusters[at].mean)
                        at = i;
                Cluster& a = clusters[at];
                const Cluster b = clusters[at + 1];
                a.mean = (a.mean * a.count + b.mean * b.count) / (a.count + b.count);
                a.count += b.count;
                clusters.erase(clusters.begin() + long(at) + 1);
            }
            clusters.push_back({width, 1});
        }
    }
    const int mergeLimit = std::clamp(m_tu - (m_tu + 2) / 4, 2, 3);
    // A merge moves a mean and shifts the later clusters down, so the search starts afresh after
    // each one until no pair is close enough.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < clusters.size() && !merged; ++i)
            for (size_t j = i + 1; j < clusters.size() && !merged; ++j)
                if (std::abs(clusters[i].mean - clusters[j].mean) <= mergeLimit) {
                    clusters[i].mean = (clusters[i].mean * clusters[i].count + clusters[j].mean * clusters[j].count)
                                       / (clusters[i].count + clusters[j].count);
                    clusters[i].count += clusters[j].count;
                    clusters.erase(clusters.begin() + long(j));
                    merged = true;
                }
    }
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.count > b.count; });
    const int staves = last - first + 1;
    int border = -1;
    if (clusters.size() >= 2) {
        const int a = clusters[0].mean, b = clusters[1].mean;
        // The two classes must be clearly apart. Means of 4 and 10 differ by 6 where 3 is needed,
        // and the border becomes 7. Without a border no line here is classed as thick.
        if (std::abs(a - b) >= std::max(3, 3 * std::min(a, b) / 4))
            border = (a + b + 1) / 2;
    }
    for (int j = 1; j < largest; ++j) {
        bool any = false;
        int wider = 0;
        for (int s = first; s <= last; ++s) {
            const BarlineTable& bars = m_page.Barlines(s);
            if (j >= bars.Count())
                continue;
            any |= bars[j].kind != 0;
            wider += border >= 0 && bars[j].x1 - bars[j].x0 > border;
        }
        // A slot whose kind is 0 in all the staves is left alone, so that Compact can remove it.
        if (!any)
            continue;
        for (int s = first; s <= last; ++s) {
            BarlineTable& bars = m_page.Barlines(s);
            if (j >= bars.Count())
                continue;
            // A majority of the staves makes the barline thick in all of them, two of three for
            // instance, so one badly printed stave does not decide. An entry with a kind bit
            // outside the BarlineKind values is thick without the vote.
            const bool thick = border >= 0 && (wider >= staves / 2 + 1 || (bars[j].kind & ~0x3F));
            bars[j].kind = thick ? BL_THICK : BL_THIN;
        }
    }
}

// Looks for a pair of repeat dots on one side of a line, right for a positive side and left
// otherwise, and adds the dots bit to its kind. Failing a test returns with the entry unchanged.
void CBarlineFinder::DotsTest(int index, BarlineEntry& entry, int side, int mode)
{
    const CStaveRecord& st = m_page.Staves().records[size_t(index)];
    const int tu = m_tu, bg = st.columnBackground;
    const int x = side > 0 ? entry.x1 + std::max(1, tu / 2) : entry.x0 - std::max(1, tu / 2);
    const CStaveCut cut = CutAt(index, x);
    // The code below reads five line positions and the four spaces between them.
    if (cut.lineCount < 5)
        return;
    const int top = CutTop(cut), bottom = CutBottom(cut), height = bottom - top;
    // On the left the window ends at `from` and on the right it begins there, so distances are
    // measured away from the line on both sides.
    auto span = [&](int from, int width) {
        return side > 0 ? std::pair{from, from + width} : std::pair{from - width, from};
    };
    // 2. The gap beside the line.
    PageProfile beside;
    auto [bl, br] = span(x, 5 * tu);
    TakeColumnProfile(m_bm, bl, top, br, bottom + 1, beside);
    int count = 0;
    // Walks away from the line and counts the light columns before the first one above the mean.
    // The width tested next grows with this clear gap.
    for (int i = 0; i < beside.Size(); ++i) {
        const int at = side > 0 ? i : beside.Size() - 1 - i;
        if (beside.At(at) > beside.mean)
            break;
        ++count;
    }
    const int b = std::max(2 * tu, tu + count);
    // 3. No line close beside the barline.
    auto [nl, nr] = span(x, b);
    // A column filling more than three quarters of the stave's height is another line, not a dot.
    if (4 * Darkest(nl, top, nr, bottom + 1) > 3 * height)
        return;
    auto [ml, mr] = side > 0 ? span(x + b, b) : std::pair{x - 6 * tu, x - 3 * tu};
    if (Darkest(ml, cut.lineY[1], mr, cut.lineY[3] + 1) > height - tu + (tu + 2) / 4)
        return;
    // 4. Dots in the two middle spaces, none in the outer ones.
    const int windowWidth = std::abs(entry.x1 - entry.x0) > 3 * tu ? 5 * tu : 4 * tu;
    auto [wl, wr] = span(x, windowWidth);
    const int d = std::clamp(bg / 2, tu, tu + tu / 2);
    bool dots[4];
    bool empty[4];
    for (int space = 0; space < 4; ++space) {
        // The margins keep the stave lines' own ink out of the space. In a tight stave they are
        // partly given back: with a thickness unit of 4 and lines at 100 and 115, rows 106 to 109
        // are too few and become 104 to 111.
        int st0 = cut.lineY[space] + (3 * tu) / 2, st1 = cut.lineY[space + 1] - (3 * tu) / 2;
        if (st1 - st0 < tu) {
            st0 -= tu / 2;
            st1 += tu / 2;
        }
        if (st1 - st0 < tu) {
            st0 -= (tu + 2) / 4;
            st1 += (tu + 2) / 4;
        }
        PageProfile rows, columns;
        TakeRowProfile(m_bm, wl, st0, wr, st1, rows);
        TakeColumnProfile(m_bm, wl, st0, wr, st1, columns);
        // A dot shows as enough ink in one row or one column, or as a smaller peak beside nearly
        // blank ones. The uneven profile is what tells a small dot from an even tint.
        dots[space] = rows.max >= d || columns.max >= d || (rows.max >= tu && 2 * rows.min <= tu)
                      || (columns.max >= tu && 2 * columns.min <= tu);
        empty[space] = rows.max < d || columns.max < d;
    }
    // Repeat dots sit in the two middle spaces. Ink in an outer space points to a chord or another
    // sign, so the outer ones have to be empty.
    if (!dots[1] || !dots[2] || !empty[0] || !empty[3])
        return;
    // 5. Right of a thin line: no further vertical line in the middle spaces.
    if (side > 0 && (mode & BL_THIN)) {
        PageProfile window;
        TakeColumnProfile(m_bm, wl, cut.lineY[1], wr + 2 * tu, cut.lineY[3] + 1, window);
        const int i = std::max(3, (tu + 1) / 2);
        for (int space = 1; space <= 2; ++space) {
            const int sTop = cut.lineY[space], sBottom = cut.lineY[space + 1];
            PageProfile columns;
            TakeColumnProfile(m_bm, wl, sTop, wr + 2 * tu, sBottom + 1, columns);
            PageProfile rows;
            TakeRowProfile(m_bm, wl, sTop, wr + 2 * tu, sBottom + 1, rows);
            // A column nearly filling the space, with ink in every row, is a stem or a further
            // line and not a dot.
            if (columns.max >= sBottom - sTop - i && rows.min > 0)
                return;
        }
    }
    entry.kind = int16_t(entry.kind | BL_REPEAT_DOTS);
}

// Judges a run in the gap between this stave and the one above, so the index must be at least 1
// and SpaceBarlines must have collected the runs. Results are stored as kinds: 1, 2 and 4 are
// partial, thin and thick, and 3, 5 and 6 combine two of these bits.
int CBarlineFinder::GapTest(int index, int run, int spacing, BarlineEntry& entry)
{
    const CStaveTable& table = m_page.Staves();
    const CStaveRecord& st = table.records[size_t(index)];
    const int tu = m_tu;
    const ColumnRun r = m_runs[size_t(run)];
    int left = r.start - spacing / 2, right = r.end + spacing / 2;
    const bool roomLeft = run == 0 || r.start - m_runs[size_t(run - 1)].end > 2;
    const bool roomRight = run + 1 >= int(m_runs.size()) || m_runs[size_t(run + 1)].start - r.end > 2;
    if (run > 0)
        left = std::max(left, m_runs[size_t(run - 1)].end);
    if (run + 1 < int(m_runs.size()))
        right = std::min(right, m_runs[size_t(run + 1)].start);
    // The rows begin and end a thickness unit clear of the two staves, so that their outer lines
    // are not counted.
    const int top = CutBottom(CutAt(index - 1, r.start)) + tu;
    const int bottom = CutTop(CutAt(index, r.start)) - tu;
    const int gap = bottom - top;
    if (gap <= 0 || right <= left)
        return 0;
    // The line check reads strips on both sides, so it is used only where the neighbouring runs
    // leave more than two columns free.
    if (roomLeft && roomRight && GetSystemLineCheck(m_page, st, IntRect{left, top, right, bottom}, spacing) <= 0)
        return 0;
    if (m_page.IsWavyLineBox(int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)))
        return 0;
    PageProfile p;
    TakeColumnProfile(m_bm, left, top, right, bottom, p);
    // Refuses a peak under a quarter of the gap, or five eighths of it above 192 dpi, and profiles
    // too even to hold a distinct line.
    if (!p.valid || 4 * p.max < gap || 2 * p.min > p.max || (2 * p.min < p.mean && 4 * p.mean > 3 * p.max)
        || (!m_low && 8 * p.max < 5 * gap))
        return 0;
    // This also sets the kind to 0, so a caller has to store the result after the call.
    entry = {int16_t(r.start), int16_t(p.rect.top), int16_t(r.end), int16_t(p.rect.top + p.max), 0};
    const int thin = tu == 1 ? 4 : 2 * tu;
    // In a gap of 80 rows a peak of 60 or more counts as a line through it, classed by its columns
    // of at least half the peak. Shorter strokes go on to the codes below.
    if (4 * p.max >= 3 * gap) {
        int width = 0;
        for (int i = 0; i < p.Size(); ++i)
            width += 2 * p.At(i) >= p.max;
        return width <= thin ? BL_THIN : width <= std::max(3, tu) + 2 * thin ? BL_THICK : 0;
    }
    if (p.max < 6 * tu)
        return 0;
    int dark = 0, light = 0;
    for (int i = 0; i < p.Size(); ++i) {
        if (p.At(i) > p.max - 2 * tu)
            ++dark;
        else if (2 * p.At(i) > p.max)
            ++light;
    }
    if (light > tu || std::abs(2 * dark - p.max) > 4 * tu)
        return 5;
    const bool wideRun = r.Width() > 4 * tu;
    if (dark <= 2 * tu)
        return wideRun ? 3 : 1;
    if (dark <= 4 * tu)
        return wideRun ? 3 : 2;
    return 6;
}

// Finds the lines in the gap above a stave and records them in that stave's own table. It rebuilds
// the shared run list, so runs collected for a stave search are lost. The index must be at least
// 1.
void CBarlineFinder::SpaceBarlines(int index)
{
    CStaveTable& table = m_page.Staves();
    CStaveRecord& st = table.records[size_t(index)];
    const CStaveRecord& above = table.records[size_t(index - 1)];
    BarlineTable& spaces = m_page.SpaceBarlines(index);
    const int tu = m_tu, sp = st.spacing;
    const Box box = StaveBox(st);
    int top = std::min(CutBottom(above.First()), CutBottom(above.Last())) - tu;
    int bottom = std::max(CutTop(st.First()), CutTop(st.Last())) + tu;
    // A tall gap is trimmed at both ends. With a spacing of 16 and a gap of 104, the excess of 40
    // moves the top down by 10; the second line then works from the 30 left and lifts the bottom
    // by 7.
    if (!m_low && bottom - top > 4 * sp) {
        top += (bottom - top - 4 * sp) / 4;
        bottom -= (bottom - top - 4 * sp) / 4;
    }
    PageProfile p;
    TakeColumnProfile(m_bm, box.left, top, box.right, bottom, p);
    m_runs.clear();
    if (!p.valid)
        return;
    const int height = p.rect.bottom - p.rect.top;
    // Low resolution accepts weaker strokes: a height of 80 with a mean of 10 asks for 25 rows
    // there and for 40 above 192 dpi.
    const int threshold = m_low ? (height / 2 + p.mean) / 2 : height / 2;
    CollectRuns(p, threshold);
    const int spacing = (st.spacing + above.spacing) / 2;
    for (int k = 0; k < int(m_runs.size()); ++k) {
        const ColumnRun r = m_runs[size_t(k)];
        BarlineEntry entry{int16_t(r.start), int16_t(p.rect.top), int16_t(r.end), int16_t(p.rect.bottom), 0};
        // Strokes left of the stave are recorded even with kind 0.
        if (2 * (st.startX - r.end) >= tu) {
            entry.kind = int16_t(GapTest(index, k, spacing, entry));
            Record(spaces, entry);
        } else if (r.start <= st.startX + tu) {
            const int w = tu <= 2 ? 6 : 2 * tu;
            int kind = GapTest(index, k, spacing, entry);
            if (r.Width() > w) {
                entry.x0 = int16_t(st.startX - w / 2);
                entry.x1 = int16_t(st.startX - w / 2 + w);
            }
            entry.kind = int16_t(kind ? kind : 1);
            Record(spaces, entry);
        } else if (r.Width() < sp) {
            const int kind = GapTest(index, k, spacing, entry);
            if (kind && entry.x0 > st.startX + tu) {
                entry.kind = int16_t(kind);
                Record(spaces, entry);
            }
        }
    }
    // The count includes slot 0, so 3 means two recorded lines. One alone does not link the
    // staves.
    if (spaces.Count() >= 3) {
        table.records[size_t(index - 1)].barlineLinks |= LINK_NEXT;
        st.barlineLinks |= LINK_PREVIOUS;
    }
}

// Drops the entries without a kind and then looks for repeat dots beside close pairs. It comes
// after the alignment, since removing slots from single staves earlier would break their match
// across the system.
void CBarlineFinder::Compact(int index)
{
    BarlineTable& bars = m_page.Barlines(index);
    // Going backwards, a removal moves only slots already visited.
    for (int j = bars.Count() - 1; j >= 1; --j)
        if (!bars[j].kind)
            bars.Remove(j);
    const int tu = m_tu;
    for (int j = 1; j + 1 < bars.Count();) {
        BarlineEntry& a = bars[j];
        BarlineEntry& b = bars[j + 1];
        if (b.x0 - a.x0 >= 8 * tu) {
            ++j;
            continue;
        }
        const bool aThick = a.kind & BL_THICK, bThick = b.kind & BL_THICK;
        const bool aThin = a.kind & BL_THIN, bThin = b.kind & BL_THIN;
        // Dots are sought on the outer side of the thin line, or on both sides when the lines are
        // alike. With a thickness unit of 4, lines less than 32 columns apart form a pair, but two
        // thin ones must be less than 18 apart.
        if (aThick && bThin) {
            DotsTest(index, b, 1, BL_THIN | BL_THICK);
        } else if (aThin && bThick) {
            DotsTest(index, a, -1, BL_THIN | BL_THICK);
        } else if (aThick && bThick) {
            DotsTest(index, b, 1, BL_THICK);
            DotsTest(index, a, -1, BL_THICK);
        } else if (aThin && bThin && 2 * (b.x0 - a.x0) < 9 * tu) {
            DotsTest(index, b, 1, BL_THIN);
            DotsTest(index, a, -1, BL_THIN);
        }
        // Normally the whole pair is passed over. If the next entry carries both the thin and the
        // thick bit, the second line is kept as the first of another pair. Slot 0 merely stands in
        // when there is no further entry.
        const BarlineEntry& next = j + 2 < bars.Count() ? bars[j + 2] : bars[0];
        j += j + 2 < bars.Count() && (next.kind & BL_THIN) && (next.kind & BL_THICK) ? 1 : 2;
    }
}

std::vector<ColumnRun> CBarlineFinder::SegmentList(const PageProfile& p, int level, int startX) const
{
    std::vector<ColumnRun> out;
    const int n = p.Size();
    // A start beyond the profile is pulled back to its last column. An empty profile gives -1 and
    // thus an empty list.
    int i = std::min(startX - p.rect.left, n - 1);
    // Columns outside the profile read as 0, so the look-ahead by two columns below stays within
    // bounds.
    auto v = [&](int k) { return k >= 0 && k < n ? p.At(k) : 0; };
    while (i >= 0 && out.size() < 4) {
        while (i >= 0 && v(i) < level)
            --i;
        if (i < 0)
            break;
        int right = i + 1, left = i;
        while (left > 0 && v(left - 1) >= level)
            --left;
        // Widened while the profile keeps falling away from the stretch.
        while (right < n
               && (2 * v(right) < v(right - 1) + v(right - 2) || 2 * v(right + 1) < v(right) + v(right - 1)
                   || 2 * v(right + 2) < v(right + 1) + v(right))
               && v(right) > 0)
            ++right;
        while (left > 0 && (2 * v(left - 1) < v(left) + v(left + 1)) && v(left - 1) > 0)
            --left;
        out.push_back({p.rect.left + left, p.rect.left + right});
        i = left - 1;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Turns the stretch into a count of columns per height and fits a line to it, then a quadratic if
// the line does not convince. Each fit must rest on more than a quarter of the heights and have
// coefficients within fixed bounds.
bool CBarlineFinder::CurveTest(const PageProfile& p, int left, int right, bool gap) const
{
    const int n = p.rect.bottom - p.rect.top;
    // The line test below reads counts[1], and a fit over fewer than three heights would say
    // little.
    if (n < 3 || right <= left)
        return false;
    std::vector<int16_t> counts(size_t(n), 0);
    m_bm.CountColumnsByHeight(p.rect, left, right, p.values.data(), counts.data());
    float slope = 0, offset = 0, lineError = 0;
    const int used = m_bm.FitLine(counts.data(), n, slope, offset, lineError);
    if (used > n / 4 && slope > (gap ? -0.5f : -0.55f) && slope < -0.1f) {
        const float d = std::fabs(offset - counts[1]);
        if ((d < 4 && lineError < 4) || d + lineError < 8)
            return true;
    }
    float a = 0, b = 0, c = 0, error = 0;
    const int usedQ = m_bm.FitQuadratic(counts.data(), n, a, b, c, error);
    // The quadratic counts only if it fits better than the line did, or if the line found nothing
    // to use.
    return usedQ > n / 4 && (!used || error < lineError) && a > 0 && a < 0.05f && b > -1.2f
           && b < (gap ? -0.12f : -0.2f) && c > 10 && c < (gap ? 40 : 30);
}

// Examines the margin left of the staves for strokes and curved shapes that join neighbours. The
// first loop measures each stave and the gap above it; the second compares neighbours and sets the
// stroke and curve links on both of them.
void CBarlineFinder::MarginLinks()
{
    CStaveTable& table = m_page.Staves();
    const int count = std::clamp(table.count, 0, kMaxStaves);
    const int tu = m_tu;
    std::vector<bool> curved(size_t(count), false), gapCurved(size_t(count), false);
    std::vector<std::vector<ColumnRun>> gapLists(static_cast<size_t>(count));
    PageProfile p;
    for (int k = 0; k < count; ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        st.strokeLinks = st.startShift = st.curveLinks = st.word6 = 0;
        const CStaveCut& first = st.First();
        const int top = CutTop(first), bottom = CutBottom(first), h = bottom - top;
        if (h <= 0)
            continue;
        // The strip left of the stave, profiled into a scratch of its own size.
        TakeColumnProfile(m_bm, first.x - h, top, first.x + tu, bottom + 1, p);
        if (p.valid) {
            // The level is about seven eighths of the stave's height: 56 for a height of 64.
            std::vector<ColumnRun> list = SegmentList(p, h - (h + 4) / 8, p.rect.right - 1);
            // A stretch touching the strip's left edge may be cut off there, so its shape is not
            // tested.
            for (const ColumnRun& r : list)
                if (r.start > p.rect.left && CurveTest(p, r.start, r.end, false)) {
                    curved[size_t(k)] = true;
                    break;
                }
            // Second attempt for a curve whose outer part is faint: a search at a quarter of the
            // height goes on to the left of what was found, and the test then covers both parts
            // together.
            if (!curved[size_t(k)] && list.size() < 4 && (list.empty() || list.front().start > p.rect.left + 3)) {
                const int from = list.empty() ? p.rect.right - 1 : list.front().start - 1;
                std::vector<ColumnRun> second = SegmentList(p, (h + 2) / 4, from);
                if (!second.empty()) {
                    const ColumnRun chosen = second.back();
                    const int end = list.empty() ? p.rect.right : list.front().end;
                    curved[size_t(k)] = CurveTest(p, chosen.start, end, false);
                }
            }
        }
        if (k == 0 || !(st.systemLinks & LINK_PREVIOUS))
            continue;
        const CStaveRecord& above = table.records[size_t(k - 1)];
        // The neighbours may begin at different columns and differ in height, so the strip ends at
        // the start further right and is as wide as the taller stave is high.
        const int x = std::max(first.x, above.First().x);
        const int height = std::max(h, CutBottom(above.First()) - CutTop(above.First()));
        TakeColumnProfile(m_bm, x - height, CutBottom(above.First()) + tu, x + tu, top - tu, p);
        if (!p.valid)
            continue;
        const int gh = p.rect.bottom - p.rect.top;
        gapLists[size_t(k)] = SegmentList(p, gh - (gh + 4) / 8, p.rect.right - 1);
        for (const ColumnRun& r : gapLists[size_t(k)])
            if (r.start > p.rect.left && CurveTest(p, r.start, r.end, true)) {
                gapCurved[size_t(k)] = true;
                break;
            }
    }
    for (int k = 1; k < count; ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        CStaveRecord& above = table.records[size_t(k - 1)];
        const auto& list = gapLists[size_t(k)];
        if ((st.systemLinks & LINK_PREVIOUS) && !list.empty()) {
            auto touches = [&](int x) { return std::abs(x - st.startX) <= tu || std::abs(x - above.startX) <= tu; };
            int at = int(list.size()) - 1;
            // The rightmost stretch is often the opening line itself. It is skipped, and the next
            // one to the left is examined; with nothing left of it, the index becomes -1.
            if (touches(list[size_t(at)].start) || touches(list[size_t(at)].end - 1))
                --at;
            const int height =
                std::max(CutBottom(st.First()) - CutTop(st.First()), CutBottom(above.First()) - CutTop(above.First()));
            const int quarter = (height + 2) / 4;
            if (at >= 0) {
                const ColumnRun r = list[size_t(at)];
                const bool leftOfStarts = r.end <= std::min(st.startX, above.startX);
                const bool narrow = r.Width() > 0 && r.Width() <= quarter;
                const bool closeToNext = at + 1 >= int(list.size()) || list[size_t(at + 1)].start - r.end <= quarter;
                // The stroke must end before both staves begin, be at most a quarter of the
                // stave's height wide and lie no further than that from the next stretch: 16
                // columns for a height of 64.
                if (leftOfStarts && narrow && closeToNext) {
                    above.strokeLinks |= LINK_NEXT;
                    st.strokeLinks |= LINK_PREVIOUS;
                }
            }
        }
        // Curves beside both staves are not enough, as each may have one of its own; the gap
        // between them must show the curve too.
        if (curved[size_t(k - 1)] && curved[size_t(k)] && gapCurved[size_t(k)]) {
            above.curveLinks |= LINK_NEXT;
            st.curveLinks |= LINK_PREVIOUS;
        }
    }
}

// Runs the barline steps of the page in a fixed order: backgrounds, lines in the gaps, shifts and
// merging, the system pass, the searches of the remaining staves with their alignment, then dots
// and margin links. Each step reads tables or fields that earlier ones filled, so the order
// matters. The result is 1 in every case.
int CPageRecognizer::GetBarlines()
{
    CStaveTable& table = *m_staves;
    const int count = std::clamp(table.count, 0, kMaxStaves);
    CBarlineFinder finder(*this);
    for (int k = 0; k < count; ++k) {
        m_barlines[size_t(k)].Reset();
        m_spaceBarlines[size_t(k)].Reset();
        table.SetCurrent(k);
        finder.ColumnBackground(table.records[size_t(k)]);
    }
    // Space barlines in the gaps of linked staves.
    for (int k = 1; k < count; ++k)
        if (table.records[size_t(k)].endLinks & LINK_PREVIOUS)
            finder.SpaceBarlines(k);
    // Slopes and shifts of each system's staves against its first stave.
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && (table.records[size_t(last)].systemLinks & LINK_NEXT))
            ++last;
        CStaveRecord& lead = table.records[size_t(first)];
        for (int k = first; k <= last; ++k) {
            CStaveRecord& st = table.records[size_t(k)];
            const int fall = CutTop(st.Last()) - CutTop(st.First());
            const int length = st.endX - st.startX;
            // The columns per row of fall: a length of 1200 and a fall of 4 give 300. A level
            // stave has no such ratio and gets 0 if it leads the system, INT16_MAX otherwise.
            st.drop = fall ? int(std::lround(double(length) / fall)) : (k == first ? 0 : INT16_MAX);
            st.leftShift = k == first ? 0 : st.startX - lead.startX;
            st.rightShift = k == first ? 0 : st.endX - lead.endX;
            if (k == first) {
                // The first stave sets 2 as the mode of the system. It drops to 1 as soon as two
                // neighbouring staves differ in their shift by two thickness units at either end.
                st.shiftMode = 2;
            } else {
                const CStaveRecord& above = table.records[size_t(k - 1)];
                if (std::abs(st.leftShift - above.leftShift) >= 2 * thicknessUnit
                    || std::abs(st.rightShift - above.rightShift) >= 2 * thicknessUnit)
                    lead.shiftMode = 1;
            }
        }
        // Called once the shifts of the system's staves are set, since it maps lines between them.
        finder.MergeSpaceBarlines(first, last);
        first = last + 1;
    }
    // The system pass follows every system's merged space barlines.
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && (table.records[size_t(last + 1)].systemLinks & LINK_PREVIOUS))
            ++last;
        finder.SystemPass(first, last, last == count - 1);
        first = last + 1;
    }
    // The per-stave search of the staves the system pass left; their
    // systems' tables are then aligned and their widths classed.
    bool systemYielded = false;
    m_ownBarlines.fill(0);
    // Slot 0 is not a barline, hence the subtraction. Staves that are searched below get their
    // number anew.
    for (int k = 0; k < count; ++k)
        m_ownBarlines[size_t(k)] = m_barlines[size_t(k)].Count() - 1;
    for (int k = 0; k < count; ++k) {
        CStaveRecord& st = table.records[size_t(k)];
        const bool searched = !(st.barlineLinks & LINK_LEFT_LINE);
        if (searched) {
            // A stave sent to its own search by a closing pair alone keeps
            // the system pass's lines where its search finds no more.
            const bool pairAlone = CBarlineFinder::SystemLinesStand(m_barlines[size_t(k)], st, false)
                                   && !CBarlineFinder::SystemLinesStand(m_barlines[size_t(k)], st, true);
            // The copy has to be taken before the reset, as the search writes into the same table.
            const BarlineTable passed = m_barlines[size_t(k)];
            m_barlines[size_t(k)].Reset();
            finder.SearchStave(k);
            if (pairAlone && m_barlines[size_t(k)].Count() <= passed.Count())
                m_barlines[size_t(k)] = passed;
            m_ownBarlines[size_t(k)] = m_barlines[size_t(k)].Count() - 1;
            systemYielded |= finder.RunCount() > 0;
        }
        // The last stave of a system closes it. Its first stave is found by walking back over the
        // links, and the flag is cleared for the next system.
        if (!(st.systemLinks & LINK_NEXT)) {
            int first = k;
            while (first > 0 && (table.records[size_t(first - 1)].systemLinks & LINK_NEXT))
                --first;
            // A last stave searched without a run keeps the provisional kinds.
            if (systemYielded && (!searched || finder.RunCount() > 0))
                finder.Consolidate(first, k);
            systemYielded = false;
        }
    }
    // Waits until the last system is done, because each Consolidate call aligns the tables of the
    // whole page and relies on matching slots.
    for (int k = 0; k < count; ++k)
        finder.Compact(k);
    finder.MarginLinks();
    return 1;
}
