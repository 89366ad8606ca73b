// Ledger lines above or below a stave: the first ones a spacing beyond the
// outer line, each found line predicting the next one further out, grouped
// into stacks by their x ranges.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocaliserGeometry.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WholeNotes.h"

namespace {

// Searches for ledger lines by sliding a window one and a half spacings wide along x and testing
// its rows for ink. FindLedgerLines places the first windows from the stave cut at each x, and
// SegmentBuilder merges the hits into Segments. The segments vector doubles as a work queue: each
// entry predicts the next line further out, and what is found there is appended and scanned later.
// RowPrefix only speeds up the first pass, since LineFromRows decides on both routes what counts
// as a line.
struct Segment {
    XYWHRect box;
    int32_t lineY = 0;
    // Row of the line one step nearer the stave; lineY - refY is the local distance that carries
    // the search on.
    int32_t refY = 0;
};

// Segments built along x: merged on strict overlap, else the open one closes.
struct SegmentBuilder {
    explicit SegmentBuilder(std::vector<Segment>& into) : out(into) {}
    std::vector<Segment>& out;
    bool open = false;
    Segment current;
    void Add(const Segment& found)
    {
        if (!open) {
            current = found;
            open = true;
        } else if (IntersectsXYWH(current.box, found.box)) {
            current.box = UnionXYWH(current.box, found.box);
            // A running mean with halves rounded up, so later windows weigh more: 100, 102, 102
            // gives 101, then 102.
            current.lineY = (current.lineY + found.lineY + 1) / 2;
            current.refY = (current.refY + found.refY + 1) / 2;
        } else {
            out.push_back(current);
            current = found;
        }
    }
    // Must follow the last Add, or the segment still open never reaches the output.
    void Close()
    {
        if (open)
            out.push_back(current);
        open = false;
    }
};

} // namespace

namespace {

// The line of a window from the ink of each of its rows: two-row bands more
// than 70 % black.
XYWHRect LineFromRows(const XYWHRect& w, const int32_t* rows, int& lineY)
{
    XYWHRect box{};
    int sum = 0, count = 0;
    for (int i = 0; i + 1 < w.height; ++i) {
        const int black = rows[i] + rows[i + 1];
        // At a width of 30 a band has 60 pixels: 42 black ones give exactly 700 and fail, 43 give
        // 716 and pass.
        if (int64_t(black) * 1000 / (2 * w.width) <= 700)
            continue;
        const XYWHRect band{w.x, w.y + i, w.width, 2};
        box = count == 0 ? band : UnionXYWH(box, band);
        sum += w.y + i;
        ++count;
    }
    // Mean top row of the passing bands, rounded down. Without one the box keeps width 0, which
    // the callers read as no line.
    if (count > 0)
        lineY = sum / count;
    return box;
}

// Running ink counts of the rows top .. top + rows - 1 over columns x0 .. x1 - 1.
struct RowPrefix {
    int top = 0, x0 = 0, width = 0;
    // Entry k of a row is the ink in its first k columns, so the ink of a span is one subtraction.
    std::vector<int32_t> sums; // (width + 1) per row
    RowPrefix(const CPageBitmap& bitmap, int topRow, int rows, int from, int to)
        : top(topRow), x0(from), width(to - from), sums(size_t(rows) * size_t(to - from + 1), 0)
    {
        for (int r = 0; r < rows; ++r) {
            int32_t* row = &sums[size_t(r) * size_t(width + 1)];
            for (int x = x0; x < x0 + width;) {
                int start = x, end = 0;
                const int colour = bitmap.FindRowRun(start, end, top + r);
                // The run is cut at the right edge, and at least one column is consumed so that
                // the loop ends even on an empty run.
                end = std::min(std::max(end, x + 1), x0 + width);
                for (int k = x; k < end; ++k)
                    row[k - x0 + 1] = row[k - x0] + (colour == 0 ? 1 : 0);
                x = end;
            }
        }
    }
    int Ink(int y, int from, int to) const
    {
        const int32_t* row = &sums[size_t(y - top) * size_t(width + 1)];
        return row[to - x0] - row[from - x0];
    }
};

} // namespace

XYWHRect CLedgerLineFinder::LineInWindow(const XYWHRect& w, const CStaveParams& params, int& lineY) const
{
    lineY = 0;
    const CPageBitmap* bitmap = page.Bitmap();
    if (!bitmap || w.width <= 0)
        return {};
    params.GetTransferBuffer(4); // the stave must lend its buffers
    if (w.x < 0 || w.y < 0 || w.x + w.width > bitmap->Width() || w.y + w.height > bitmap->Height())
        return {};
    std::vector<int32_t> rows(size_t(std::max(w.height, 0)));
    for (int i = 0; i < w.height; ++i)
        rows[size_t(i)] = CPageBitmap::CountInkInRecord(w.x, w.x + w.width, bitmap->RowRecord(w.y + i));
    return LineFromRows(w, rows.data(), lineY);
}

void CLedgerLineFinder::FindLedgerLines(int a, int b, bool above, const CStaveLocalizer& stave,
                                        std::vector<std::vector<XYWHRect>>& groups) const
{
    const CStaveParams& params = stave.params;
    const int d = Spacing(params);
    if (d <= 0)
        return;
    // For d = 20 the window is 30 wide and reaches 5 rows to either side of the predicted row, 11
    // in all.
    const int e = (3 * d + 1) / 2, l = (d + 2) / 4;
    std::vector<Segment> segments;
    SegmentBuilder first{segments};
    // The windows one spacing beyond the outer line, then their rows' ink at
    // once when they lie in a narrow band of rows.
    struct Probe {
        XYWHRect window;
        int32_t refY;
    };
    std::vector<Probe> probes;
    int low = INT32_MAX, high = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
    for (int x = a; x < b - e + 1; x += 2) {
        CStaveCut cut;
        if (!stave.CutAt(x, cut) || cut.lineCount < 1)
            continue;
        const int n = std::min<int>(cut.lineCount, kMaxCutLines);
        const int refY = above ? cut.lineY[0] : cut.lineY[n - 1];
        // Steps are half spacings counted down from the top line at 0: with 5 lines the bottom one
        // is step 8, and step 10 lies a spacing below it.
        const int predicted = cut.StepY(above ? -2 : 2 * n);
        XYWHRect window{x, predicted - l, e, 2 * l + 1};
        page.ClipRectToPage(window);
        if (window.width <= 0 || window.height <= 0)
            continue;
        probes.push_back({window, refY});
        low = std::min(low, window.y), high = std::max(high, window.y + window.height);
        left = std::min(left, window.x), right = std::max(right, window.x + window.width);
    }
    std::unique_ptr<RowPrefix> prefix;
    // Bounds the size of the table, for d = 20 to 108 rows; windows spread over more rows are
    // counted one by one.
    if (!probes.empty() && page.Bitmap() && high - low <= 4 * (2 * l + 1) + 64) {
        params.GetTransferBuffer(4);
        prefix = std::make_unique<RowPrefix>(*page.Bitmap(), low, high - low, left, right);
    }
    std::vector<int32_t> rows;
    for (const Probe& p : probes) {
        int lineY = 0;
        XYWHRect box;
        if (prefix) {
            rows.resize(size_t(p.window.height));
            for (int i = 0; i < p.window.height; ++i)
                rows[size_t(i)] = prefix->Ink(p.window.y + i, p.window.x, p.window.x + p.window.width);
            box = LineFromRows(p.window, rows.data(), lineY);
        } else {
            box = LineInWindow(p.window, params, lineY);
        }
        if (box.width <= 0)
            continue;
        first.Add({box, lineY, p.refY});
    }
    first.Close();

    const int pageH = page.GetPageHeight(), id = stave.Index(), staves = page.GetStaveCount();
    // Segments appended while scanning are scanned in their turn.
    for (size_t i = 0; i < segments.size(); ++i) {
        // A copy, because next pushes into segments and may move its elements while this one is in
        // use.
        const Segment s = segments[i];
        // The last distance is repeated: a line at 80 reached from 100 predicts 60.
        const int predicted = 2 * s.lineY - s.refY;
        const int centre = (2 * s.box.x + s.box.width - 1) / 2;
        SegmentBuilder next{segments};
        for (int x = s.box.x; x <= s.box.x + s.box.width - e; x += 2) {
            const XYWHRect window{x, predicted - l, e, 2 * l + 1};
            if (!page.IsRectInPage(window))
                continue;
            int lineY = 0;
            const XYWHRect box = LineInWindow(window, params, lineY);
            if (box.width <= 0)
                continue;
            // At least half a spacing is required, 10 rows for d = 20, so a window cannot pick up
            // the line it started from.
            if (std::abs(s.lineY - lineY) < (d + 1) / 2 || lineY < 0 || lineY >= pageH)
                continue;
            const bool down = lineY > s.lineY;
            const int other = down ? id + 1 : id - 1;
            if (other >= 0 && other < staves) {
                CStaveCut cut;
                const CStaveLocalizer* neighbour = page.GetStaveAt(other);
                if (neighbour && neighbour->CutAt(centre, cut) && cut.lineCount > 0) {
                    const int n = std::min<int>(cut.lineCount, kMaxCutLines);
                    // A line that reaches the nearest line of the neighbouring stave is dropped.
                    // If that stave has no cut at the centre, the candidate stays.
                    if (down ? lineY >= cut.lineY[0] : lineY <= cut.lineY[n - 1])
                        continue;
                }
            }
            next.Add({box, lineY, s.lineY});
        }
        next.Close();
    }

    std::vector<std::vector<XYWHRect>> found;
    for (const Segment& s : segments) {
        const XYWHRect entry{s.box.x, s.lineY, s.box.width, 1};
        // A segment joins the first group it overlaps in x, and two groups bridged by one segment
        // are not merged. As segments are queued outwards, a group starts with the lines nearest
        // the stave.
        auto group = std::find_if(found.begin(), found.end(), [&](const std::vector<XYWHRect>& g) {
            return std::any_of(g.begin(), g.end(), [&](const XYWHRect& r) {
                return r.x < entry.x + entry.width && entry.x < r.x + r.width;
            });
        });
        if (group == found.end())
            found.push_back({entry});
        else
            group->push_back(entry);
    }
    for (auto& g : found)
        groups.push_back(std::move(g));
}
