// Sliding windows along one stave step: on a line the inkiest windows with
// two dark rims, in a space windows with dark rims and a light middle; each
// kept window is confirmed by the whole-note nets.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <set>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WholeNotes.h"

namespace {

// 0 when the localiser has no stave; SearchStep, SearchBand and SearchCluster all give up on that.
int LocaliserSpacing(const CStaveLocalizer& stave)
{
    return stave.params.stave ? stave.params.stave->spacing : 0;
}

// Black pixels of the columns x0 .. x0 + count - 1 between rows [top, bottom).
void ColumnCounts(const CPageBitmap& bitmap, int x0, int count, int top, int bottom, std::vector<int32_t>& out)
{
    // Refilled with count zeros first, so a reused vector keeps nothing old and an empty row range
    // still gives valid zeros.
    out.assign(size_t(std::max(count, 0)), 0);
    if (bottom <= top)
        return;
    for (int c = 0; c < count; ++c)
        out[size_t(c)] = CPageBitmap::CountInkInRecord(top, bottom, bitmap.ColumnRecord(x0 + c));
}

// The column counts of a window's four quarter bands, from column x0 on.
struct QuarterCounts {
    // Page column of entry 0 in each band; callers pass page columns and StripSum subtracts this.
    int x0 = 0;
    int h = 0;
    std::array<std::vector<int32_t>, 4> bands;

    QuarterCounts(const CPageBitmap& bitmap, int x, int width, int y, int height) : x0(x), h(height)
    {
        // Multiplying before dividing makes the bands meet without gap or overlap: height 10
        // splits at 0, 2, 5, 7, 10.
        for (int k = 0; k < 4; ++k)
            ColumnCounts(bitmap, x, width, y + k * height / 4, y + (k + 1) * height / 4, bands[size_t(k)]);
    }
    // Sum over the bands of the largest (or smallest) two-column strip
    // starting at first .. last - 1.
    int StripSum(int first, int last, bool largest) const
    {
        // Each band picks its own best strip, so a curved rim may sit at a different column in
        // every quarter. A strip also reads column c + 1, so last itself must still be a counted
        // column.
        int sum = 0;
        for (const std::vector<int32_t>& b : bands) {
            int best = largest ? 0 : INT32_MAX;
            for (int c = first; c < last; ++c) {
                const int v = b[size_t(c - x0)] + b[size_t(c + 1 - x0)];
                best = largest ? std::max(best, v) : std::min(best, v);
            }
            // An empty range adds nothing; without this test the smallest-strip search would add
            // INT32_MAX.
            if (first < last)
                sum += best;
        }
        return sum;
    }
    // Per mille of the 2 * h pixels that a two-column strip has over the full height: a sum of 28
    // at h = 20 gives 700.
    int Share(int sum) const { return int(int64_t(sum) * 1000 / (2 * h)); }
};

// Takes the darkest strips in the outer thirds and leaves the middle alone, since a stave line may
// cross it. For width 15 the rims are columns 0 to 4 and 10 to 14. The window must have the same
// rows as q, because only its x and width are used.
bool OnLine(const QuarterCounts& q, const XYWHRect& w)
{
    if (w.height <= 3 || w.width <= 1)
        return false;
    const int x = w.x;
    const int left = q.Share(q.StripSum(x, x + (2 * w.width + 3) / 6 - 1, true));
    const int right = q.Share(q.StripSum(x + (4 * w.width + 3) / 6, x + w.width - 1, true));
    return left >= 700 && right >= 700;
}

bool InSpace(const QuarterCounts& q, const XYWHRect& w, int& score)
{
    score = 0;
    if (w.height <= 3 || w.width <= 1)
        return false;
    const int x = w.x;
    const int leftSum = q.StripSum(x, x + (2 * w.width + 3) / 6 - 1, true);
    // For the middle the lightest strips count, over about the central half: columns 4 to 10 of a
    // width of 15. That shows an open head even if ink touches part of the middle.
    const int middleSum = q.StripSum(x + (w.width + 2) / 4, x + (3 * w.width + 2) / 4 - 1, false);
    const int rightSum = q.StripSum(x + (4 * w.width + 3) / 6, x + w.width - 1, true);
    const int left = q.Share(leftSum), right = q.Share(rightSum), middle = q.Share(middleSum);
    // Besides being under half dark, the middle may not be darker than either rim.
    if (left < 700 || right < 700 || middle >= 500 || middleSum > leftSum || middleSum > rightSum)
        return false;
    score = (left + right) / 2;
    return true;
}

// Window width, column counts over the band's rows and quarter counts of a band.
struct BandCounts {
    // One and a half spacings, rounded: 15 for a spacing of 10. It is declared before positions,
    // whose initialiser reads it, and members are initialised in declaration order.
    int b = 0;
    int positions = 0;
    QuarterCounts quarters;
    std::vector<int32_t> column;
    BandCounts(const CPageBitmap& bitmap, const XYWHRect& band, int spacing)
        : b((3 * spacing + 1) / 2),
          positions(band.width - b + 1),
          quarters(bitmap, band.x, band.width, band.y, band.height)
    {
        ColumnCounts(bitmap, band.x, band.width, band.y, band.y + band.height, column);
    }
};

// Both rims of the window are columns dark from a space above it to a space
// below while its middle holds no ink: a system's bracket and its barline
// with the stave lines starting at the barline. A head shows its top and
// bottom in the middle, and stacked heads the lines between them.
bool RimsAreLines(const CPageBitmap& bitmap, const XYWHRect& w, int spacing)
{
    // The rows reach one spacing beyond the window on both sides, cut to the page, which tells a
    // long line from a head's rim.
    const int top = std::max(0, w.y - spacing), bottom = std::min(bitmap.Height(), w.y + w.height + spacing);
    const int third = w.width / 3;
    if (bottom <= top || third < 1 || w.x < 0 || w.x + w.width > bitmap.Width())
        return false;
    const auto ink = [&](int x, int from, int to) {
        return CPageBitmap::CountInkInRecord(from, to, bitmap.ColumnRecord(x));
    };
    const auto line = [&](int from, int to) {
        for (int x = from; x < to; ++x)
            if (10 * ink(x, top, bottom) >= 9 * (bottom - top))
                return true;
        return false;
    };
    int middle = 0;
    for (int x = w.x + third; x < w.x + w.width - third; ++x)
        middle += ink(x, w.y, w.y + w.height);
    // The middle may be at most an eighth black: for a 15 by 20 window it is 5 by 20, so 12 black
    // pixels pass and 13 do not. One column nine tenths dark is enough for a rim to count as a
    // line.
    return 8 * middle <= (w.width - 2 * third) * w.height && line(w.x, w.x + third)
           && line(w.x + w.width - third, w.x + w.width);
}

} // namespace

bool CWholeNoteProbe::OnLineTest(const XYWHRect& w) const
{
    const CPageBitmap* bitmap = page.Bitmap();
    if (!bitmap || !page.IsRectInPage(w))
        return false;
    // Counts are built for this window alone, while the searches below build them once for a whole
    // band and slide over them.
    return OnLine(QuarterCounts(*bitmap, w.x, w.width, w.y, w.height), w);
}

bool CWholeNoteProbe::InSpaceTest(const XYWHRect& w, int& score) const
{
    score = 0;
    const CPageBitmap* bitmap = page.Bitmap();
    if (!bitmap || !page.IsRectInPage(w))
        return false;
    return InSpace(QuarterCounts(*bitmap, w.x, w.width, w.y, w.height), w, score);
}

void CWholeNoteProbe::Classify(const XYWHRect& w, const CStaveLocalizer& stave, int step, bool onLine,
                               std::vector<WholeNoteHit>& hits) const
{
    const int a = 3 * LocaliserSpacing(stave) / 2;
    // A square three spacings wide around the window's middle: with spacing 10, a window at (100,
    // 200) of 15 by 20 gives (92, 194) and side 30. Near the page edge the square may stick out,
    // and the window then gives no hit.
    const XYWHRect square{(2 * w.x + w.width - 1) / 2 - a, (2 * w.y + w.height - 1) / 2 - a, 2 * a, 2 * a};
    const CPageRecognizer* recognizer = page.Recognizer();
    tessel::Tessel* engine = recognizer ? recognizer->engine : nullptr;
    if (!engine || !page.IsRectInPage(square))
        return;
    // This bitmap test comes first so that brackets and barlines never reach the nets.
    if (RimsAreLines(*page.Bitmap(), w, LocaliserSpacing(stave)))
        return;
    const tessel::SymbolData answer =
        onLine ? engine->ClassifyWholeNoteOnLine(square) : engine->ClassifyWholeNoteInSpace(square);
    // Steps grow downwards, so the code falls by one per step: step 0 gives 136, step 4 gives 132.
    if (answer.classCode == 97)
        hits.push_back({w.x, w.y, w.width, w.height, 136 - step, stave.Index()});
}

void CWholeNoteProbe::SearchOnLine(const XYWHRect& band, const CStaveLocalizer& stave, int step,
                                   std::vector<WholeNoteHit>& hits) const
{
    const BandCounts counts(*page.Bitmap(), band, LocaliserSpacing(stave));
    const int b = counts.b, positions = counts.positions;
    const QuarterCounts& q = counts.quarters;
    const std::vector<int32_t>& column = counts.column;
    // Black counts of every window, the records on the heap sized to the band.
    std::vector<std::pair<int32_t, int32_t>> order(static_cast<size_t>(positions)); // (black, x)
    // The first window is summed in full; each later one adds the column that enters and subtracts
    // the one that leaves. This needs at least b columns, which SearchStep ensures by widening the
    // band.
    int32_t black = std::accumulate(column.begin(), column.begin() + b, 0);
    for (int i = 0; i < positions; ++i) {
        if (i > 0)
            black += column[size_t(i + b - 1)] - column[size_t(i - 1)];
        order[size_t(i)] = {black, band.x + i};
    }
    // Darkest windows first, and the stable sort keeps equal ones from left to right, so the
    // result is repeatable.
    std::stable_sort(order.begin(), order.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    std::set<int32_t> accepted;
    for (const auto& [count, x] : order) {
        // The first accepted x not left of x - b / 2 decides whether any lies within half a
        // window. With b = 15, a window accepted at 100 blocks 93 to 107.
        auto near = accepted.lower_bound(x - b / 2);
        if (near != accepted.end() && *near <= x + b / 2)
            continue;
        const XYWHRect w{x, band.y, b, band.height};
        if (!OnLine(q, w))
            continue;
        // Entered before the net is asked, so a window the net refuses still blocks its
        // neighbours. One that fails OnLine blocks nothing.
        accepted.insert(x);
        Classify(w, stave, step, true, hits);
    }
}

void CWholeNoteProbe::SearchInSpace(const XYWHRect& band, const CStaveLocalizer& stave, int step,
                                    std::vector<WholeNoteHit>& hits) const
{
    const BandCounts counts(*page.Bitmap(), band, LocaliserSpacing(stave));
    const int b = counts.b, positions = counts.positions;
    const QuarterCounts& q = counts.quarters;
    const std::vector<int32_t>& column = counts.column;
    struct Record {
        int32_t x, score, middle;
    };
    std::vector<Record> records;
    records.reserve(size_t(std::min(positions, 256)));
    // The width of the middle third, 5 for b = 15, is the distance within which two windows
    // compete.
    const int t = (4 * b + 3) / 6 - (2 * b + 3) / 6;
    const int m0 = (2 * b + 3) / 6, m1 = (4 * b + 3) / 6;
    for (int i = 0; i < positions; ++i) {
        const int x = band.x + i;
        int score = 0;
        if (!InSpace(q, {x, band.y, b, band.height}, score))
            continue;
        int middle = 0;
        for (int c = i + m0; c < i + m1; ++c)
            middle += column[size_t(c)];
        const Record n{x, score, middle};
        // Records within t of the new one form the list's tail (x only grows).
        size_t first = records.size();
        while (first > 0 && n.x - records[first - 1].x < t)
            --first;
        bool weaker = false;
        for (size_t k = first; k < records.size() && !weaker; ++k) {
            const Record& e = records[k];
            // The higher score wins, then the lighter middle; on a full tie the earlier window
            // stays.
            weaker = n.score < e.score || (n.score == e.score && n.middle >= e.middle);
        }
        if (weaker)
            continue;
        // The new window beat its whole tail and replaces it, so kept windows stay at least t
        // apart. The nets are asked only after the list is final.
        records.resize(first);
        records.push_back(n);
    }
    for (const Record& r : records)
        Classify({r.x, band.y, b, band.height}, stave, step, false, hits);
}

void CWholeNoteProbe::SearchStep(XYWHRect band, const CStaveLocalizer& stave, int step,
                                 std::vector<WholeNoteHit>& hits) const
{
    // Must equal the window width in BandCounts, or the widening below would not guarantee one
    // full window.
    const int b = (3 * LocaliserSpacing(stave) + 1) / 2;
    if (b <= 1 || !page.Bitmap())
        return;
    if (band.width < b) {
        // A narrow band grows about its middle: width 8 with b = 15 moves 3 to the left and
        // becomes 15 wide.
        band.x -= (b - band.width) / 2;
        band.width = b;
    }
    if (!page.IsRectInPage(band))
        return;
    // Even steps are lines and odd ones spaces. The remainder of -1 is -1, not 0, so negative odd
    // steps also go to the space search.
    if (step % 2 == 0)
        SearchOnLine(band, stave, step, hits);
    else
        SearchInSpace(band, stave, step, hits);
}

void CWholeNoteProbe::SearchBand(const XYWHRect& r, const CStaveLocalizer& stave, int step,
                                 std::vector<WholeNoteHit>& hits) const
{
    const int d = LocaliserSpacing(stave);
    if (d <= 0 || r.width < (3 * d + 2) / 4)
        return;
    CStaveCut cut;
    if (!stave.CutAt((2 * r.x + r.width - 1) / 2, cut) || cut.lineCount < 1)
        return;
    // Rows from one line to the next, both included: lines at 100 and 110 give 11. The band is
    // then centred on r, which may be a single row high.
    const int e = cut.StepY(2) + 1 - cut.StepY(0);
    if (e <= 0)
        return;
    SearchStep({r.x, (2 * r.y + r.height - 1) / 2 - e / 2, r.width, e}, stave, step, hits);
}

void CWholeNoteProbe::SearchCluster(const XYWHRect& rect, std::vector<WholeNoteHit>& hits) const
{
    const CStaveLocalizer* stave = page.NearestExistingStave(XYWHToLTRB(rect));
    if (!stave)
        return;
    const int d = LocaliserSpacing(*stave);
    if (d <= 0 || rect.width < (3 * d + 2) / 4)
        return;
    // Small margins for a head cut short by its candidate: 3 columns and 1 row on each side for a
    // spacing of 10.
    const int e = (d + 2) / 4, a = (d + 4) / 8;
    XYWHRect r{rect.x - e, rect.y - a, rect.width + 2 * e, rect.height + 2 * a};
    page.ClipRectToPage(r);
    if (r.width <= 0 || r.height <= 0)
        return;
    CStaveCut cut;
    if (!stave->CutAt((2 * r.x + r.width - 1) / 2, cut) || cut.lineCount < 1)
        return;
    const int n = std::min<int>(cut.lineCount, kMaxCutLines);
    // From the space above the top line to the one below the bottom line, -1 to 9 for five lines.
    // Ledger positions further out come in through SearchBand.
    for (int s = -1; s <= 2 * n - 1; ++s) {
        const int y = cut.StepY(s);
        if (y < r.y || y >= r.y + r.height)
            continue;
        const int top = cut.StepY(s - 1), bottom = cut.StepY(s + 1);
        const XYWHRect band{r.x, top, r.width, bottom - top + 1};
        if (!page.IsRectInPage(band))
            continue;
        SearchStep(band, *stave, s, hits);
    }
}
