/*
 * Judges a candidate box by comparing the ink runs of neighbouring pixel rows. Test runs the steps
 * in a fixed order: CheckPosition takes the stave cut that the others read through Line, FitBox
 * moves the box edges, and ShapeScore derives g, k and m before its two passes read rows through
 * RowRuns and SolidRun. The steps share box, cut and tolerances as members, so one run out of turn
 * works on stale values. The finder then reads the fitted box back from its test and puts it to
 * the net.
 */
#include "recognition/signs/MeasureRepeatTest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recognition/engine/Tessel.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/signs/PageLocalizer.h"

namespace {
constexpr int kRepeatSign = 193;
}

CMeasureRepeatTest::CMeasureRepeatTest(const CPageBitmap* bitmap, const CStaveTable* staves)
    : bitmap(bitmap), staves(staves)
{
    cut.lineCount = 5;
    cut.extra = 0;
}

void CMeasureRepeatTest::Attach(const CPageBitmap* b, const CStaveTable* s)
{
    bitmap = b;
    staves = s;
}

// A rejected score leaves weakMatch as the caller had it.
bool CMeasureRepeatTest::Accept(double s, bool& weakMatch)
{
    if (s < kAccept)
        return false;
    weakMatch = s < kStrong;
    return true;
}

bool CMeasureRepeatTest::Test(int stave, int l, int t, int r, int b)
{
    staveIndex = stave;
    left = l, top = t, right = r, bottom = b;
    if (!CheckPosition() || !FitBox())
        return false;
    score = ShapeScore();
    return Accept(score, weak);
}

// The cut is taken at the box's original left edge and is not taken again when FitBox moves that
// edge.
bool CMeasureRepeatTest::CheckPosition()
{
    if (!staves || staveIndex < 0 || staveIndex >= kMaxStaves || staveIndex >= staves->count)
        return false;
    const CStaveRecord& record = staves->records[size_t(staveIndex)];
    if (record.First().lineCount != 5)
        return false;
    cut = CStaveCut{};
    cut.x = left;
    InterpolateStaveCut(cut, record);
    if (cut.lineCount != 5)
        return false;
    // The box may overshoot by 15% of the distance: with the two lines at 100 and 140, e is 6 and
    // the box must lie within 94 to 146.
    const int e = int(0.15 * (Line(3) - Line(1)));
    return top >= Line(1) - e && bottom <= Line(3) + e;
}

// Counts between the current top and bottom, so FitBox has to settle the rows before it compares
// columns.
int CMeasureRepeatTest::ColumnCount(int x) const
{
    if (x < 0 || x >= bitmap->Width() || bottom <= top)
        return 0;
    int16_t count = 0;
    int lo, hi, mean;
    ShortRect r;
    SetShortRect(r, x, top, x + 1, bottom);
    bitmap->ColumnProfile(r, lo, hi, mean, &count);
    return count;
}

bool CMeasureRepeatTest::FitBox()
{
    if (!bitmap || bitmap->Width() <= 0)
        return false;
    const int s = (Line(3) - Line(1)) / 2;
    const int T = int(0.9 * (right - left));
    const int n = Line(3) - Line(1);
    if (n <= 0 || right <= left || Line(1) < 0 || Line(3) > bitmap->Height() || left < 0 || right > bitmap->Width())
        return false;
    std::vector<int16_t> counts(size_t(n), 0);
    ShortRect band;
    SetShortRect(band, left, Line(1), right, Line(3));
    int lo, hi, mean;
    bitmap->RowProfile(band, lo, hi, mean, counts.data());
    // Rows whose count reaches 90% of the width are passed over. With Line(1) at 100 and s at 20,
    // a first lower count beyond row 110 rejects the box.
    for (int y = Line(1); y < Line(3); ++y)
        if (counts[size_t(y - Line(1))] < T) {
            if (y > Line(1) + s / 2)
                return false;
            top = y;
            break;
        }
    for (int y = Line(3) - 1; y > top; --y)
        if (counts[size_t(y - Line(1))] < T) {
            if (y < Line(3) - s / 2)
                return false;
            bottom = y;
            break;
        }
    const int patienceStart = s / 2;
    // A column differing from the reference by more than 1 moves left to just inside it and
    // restarts the patience. With s at 20 the walk ends after 10 steady columns in a row.
    int reference = ColumnCount(left);
    int patience = patienceStart;
    for (int x = left - 1; x >= 0 && patience > 0; --x) {
        const int c = ColumnCount(x);
        if (std::abs(c - reference) > 1) {
            left = x + 1;
            reference = c;
            patience = patienceStart;
        } else {
            --patience;
        }
    }
    // The right walk starts with the reference the left walk ended on, and here a difference of 1
    // is enough.
    patience = patienceStart;
    for (int x = right + 1; x < bitmap->Width() && patience > 0; ++x) {
        const int c = ColumnCount(x);
        if (c != reference) {
            right = x - 1;
            reference = c;
            patience = patienceStart;
        } else {
            --patience;
        }
    }
    return right - left > 0.75 * s && bottom - top > s && top < Line(1) + s / 2 && bottom > Line(3) - s / 2;
}

// Takes the first run from x on that is at least g wide or reaches the page edge, then joins runs
// of its colour across gaps narrower than g. With g at 2, ink of 5, white of 1 and ink of 4 pixels
// make one run of 10. Colour 0 is ink, -1 means no run.
CMeasureRepeatTest::Run CMeasureRepeatTest::SolidRun(int y, int x) const
{
    const int W = bitmap->Width();
    Run run;
    auto next = [&](int at, int& end) {
        int start = at;
        end = 0;
        const int colour = bitmap->FindRowRun(start, end, y);
        end = std::min(end, W);
        return colour;
    };
    while (true) {
        if (x >= W)
            return {};
        int end = 0;
        const int colour = next(x, end);
        if (end <= x)
            return {};
        if (end - x >= g || end >= W) {
            run = {colour, x, end};
            break;
        }
        x = end;
    }
    while (run.end < W) {
        int end = 0;
        const int colour = next(run.end, end);
        if (end <= run.end)
            break;
        if (colour == run.colour)
            return {};
        if (end - run.end >= g || end >= W)
            break;
        int after = 0;
        const int again = next(end, after);
        if (after <= end || again != run.colour)
            return {};
        run.end = after;
    }
    return run;
}

// Counts the solid ink runs starting inside the box; the last may end beyond right. On 0, first
// and last keep the caller's values.
int CMeasureRepeatTest::RowRuns(int y, Run& first, Run& last) const
{
    Run r = SolidRun(y, left);
    if (r.colour < 0)
        return 0;
    if (r.colour == 0) {
        if (r.start >= right)
            return 0;
        first = r;
    } else {
        if (r.end >= right)
            return 0;
        r = SolidRun(y, r.end);
        if (r.colour != 0 || r.start > right)
            return 0;
        first = r;
    }
    last = first;
    int n = 1;
    int position = first.end;
    while (position < right) {
        const Run next = SolidRun(y, position);
        if (next.colour < 0)
            break;
        if (next.colour == 0) {
            if (next.start >= right)
                break;
            ++n;
            last = next;
        }
        if (next.end <= position || next.end >= right)
            break;
        position = next.end;
    }
    return n;
}

// A slash that rises to the right moves left on the way down. After 40..60, a run 38..58 has its
// middle 48 inside and both ends further left: 0.5 + 0.25 + 0.25 = 1. An unmoved run gets 0.75.
double CMeasureRepeatTest::SlashValue(int n, const Reference& ref, const Run& run)
{
    if (n == 0)
        return 0;
    const int c = run.start, e = run.end, mid = (c + e) / 2;
    double v = ref.a < mid && mid < ref.b ? 0.5 : 0;
    v += c < ref.a ? 0.25 : c == ref.a ? 0.125 : 0;
    v += e < ref.b ? 0.25 : e == ref.b ? 0.125 : 0;
    return v;
}

// p carries the dot's phase from row to row, positive while it widens and negative while it
// narrows. With k = 2, n = 2 and p = 1, the run 9..15 after 10..14 scores 1 and makes p 2. Then
// 10..14 after 9..15 sets p to -1, is rated as narrowing, scores 1 and leaves p at -2.
double CMeasureRepeatTest::DotValue(int n, const Reference& ref, const Run& run, int& p) const
{
    if (n == 0)
        return p <= -k ? 1 : 0;
    const int a = ref.a, b = ref.b, c = run.start, e = run.end, mid = (c + e) / 2;
    double v = (n == 2 ? 0.25 : 0) + (a < mid && mid < b ? 0.25 : 0);
    if (p >= k && (c > a || e < b))
        p = -1;
    if (p > 0) {
        const double full = p >= k ? 0.25 : 0.125;
        if (c > a) {
            v += e > b ? 0.25 : e == b ? 0.125 : 0;
            p = -1;
        } else {
            v += c < a ? 0.25 : full;
            if (e > b) {
                v += 0.25;
                ++p;
            } else if (e == b) {
                v += full;
                if (c < a)
                    ++p;
            } else {
                p = -1;
            }
        }
    } else {
        const double full = p <= -k ? 0.25 : 0.125;
        v += c > a ? 0.25 : c == a ? full : 0;
        if (e < b) {
            v += 0.25;
            if (c >= a)
                --p;
        } else if (e == b) {
            v += full;
            if (c > a)
                --p;
        }
    }
    return v;
}

// Rows pass through three states: leading, until a row has at most two runs and is no full-width
// line; middle, where rows are rated against the references; and trailing, from the first
// full-width row after a dot. The references are updated after the rating, so a row is compared
// with earlier ones and not with itself.
double CMeasureRepeatTest::PassScore(int fromRow, int toRow, bool upper, int& rows) const
{
    bool leading = true, dotMode = false, started = false, trailing = false, dotSeen = false;
    int dotRows = 0, p = 1;
    Reference dotRef, slashRef;
    double sum = 0;
    for (int y = fromRow; y <= toRow; ++y) {
        Run F, Z;
        const int n = RowRuns(y, F, Z);
        // The dot lies left of the slash in the upper half and right of it in the lower, so first
        // and last run swap roles.
        const Run& dot = upper ? F : (n > 1 ? Z : F);
        const Run& slash = upper ? (n > 1 ? Z : F) : F;
        const bool spans = n == 1 && F.start <= left && F.end >= right;
        double v = 0;
        if (leading) {
            v = n == 0 ? 0 : n <= 2 ? 1 : 0.25;
        } else if (trailing) {
            if (n == 1)
                v = spans ? 1 : (F.start <= left || F.end >= right) ? 0.25 : 0;
            else
                v = n == 0 ? 0 : 0.25;
        } else {
            // dotMode still describes the previous row here, so a dot that has just vanished is
            // still rated.
            v = dotMode ? 0.5 * DotValue(n, dotRef, dot, p) + 0.5 * SlashValue(n, slashRef, slash)
                        : SlashValue(n, slashRef, slash);
        }
        sum += v;
        if (leading) {
            if (!(n > 2 || spans)) {
                leading = false;
                dotMode = n == 2;
                started = true;
            }
        } else if (!trailing) {
            if (spans && dotSeen) {
                trailing = true;
                dotMode = started = false;
            } else {
                dotMode = n > 1;
            }
        }
        if (upper) {
            if (dotMode && n > 0)
                dotRef = {F.start, F.end};
            if (started && n > 0)
                slashRef = n > 1 ? Reference{Z.start, Z.end} : Reference{F.start, F.end};
        } else {
            if (started && n > 0)
                slashRef = {F.start, F.end};
            if (dotMode && n > 1)
                dotRef = {Z.start, Z.end};
        }
        if (dotMode) {
            ++dotRows;
            dotSeen = true;
        }
        ++rows;
    }
    // The full sum needs at least m dot rows and a closing full-width row after them.
    if (!(trailing && dotRows >= m))
        sum /= 2;
    return sum;
}

double CMeasureRepeatTest::ShapeScore()
{
    const double d = (Line(3) - Line(1)) * 0.5;
    g = std::max(2, int(d / 10));
    k = std::max(2, int(d / 7));
    m = std::max(3, int(d / 5));
    int rows = 0;
    const double upper = PassScore(Line(1) + 1, Line(2), true, rows);
    const double lower = PassScore(Line(2) + 1, Line(3), false, rows);
    return rows > 0 ? (upper + lower) / rows : 0;
}

CMeasureRepeatFinder::CMeasureRepeatFinder(CPageLocalizer& page, tessel::Tessel* engine)
    : page(page), engine(engine), test(page.Bitmap(), page.StaveTableRef())
{}

bool CMeasureRepeatFinder::Try(LTRBRect& rect, int stave)
{
    if (!engine || !test.Test(stave, rect.left, rect.top, rect.right + 1, rect.bottom + 1))
        return false;
    // A square as high as the stave, centred on the fitted box.
    CStaveCut cut{};
    // The cut is taken anew at the middle of the fitted box. With outer lines at 100 and 180 and a
    // box centred on (300, 140), the window is 80 square with its corner at (260, 100).
    cut.x = (test.left + test.right) / 2;
    InterpolateStaveCut(cut, page.StaveTableRef()->records[size_t(stave)]);
    const int side = cut.lineY[std::clamp(int(cut.lineCount), 1, kMaxCutLines) - 1] - cut.lineY[0];
    const XYWHRect window{(test.left + test.right) / 2 - side / 2, (test.top + test.bottom) / 2 - side / 2, side, side};
    if (side <= 0 || !page.IsRectInPage(window))
        return false;
    if (engine->ClassifySimileMark(window).classCode != kRepeatSign)
        return false;
    const LTRBRect box{test.left, test.top, test.right, test.bottom};
    page.measureRepeats.AddItem(stave, box, test.weak ? 1 : 0);
    rect = box;
    return true;
}
