// Ledger lines above or below a stave: the first ones a spacing beyond the
// outer line, each found line predicting the next one further out, grouped
// into stacks by their x ranges.

#include <algorithm>
#include <cstdlib>

#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/StaveLocalizer.h"
#include "recognition/localisers/WholeNotes.h"
#include "recognition/run/PageBitmap.h"
#include "recognition/run/StaveTable.h"

namespace {

// One stretch of a line: lineY is its row and refY the row of the line next to it on the stave's
// side, and the two together predict the line beyond.
struct Segment {
    XYWHRect box;
    int32_t lineY = 0;
    int32_t refY = 0;
};

// Segments built along x: merged on strict overlap, else the open one closes.
struct SegmentBuilder {
    std::vector<Segment>& out;
    bool open = false;
    Segment current;
    void Add(const Segment& found) {
        if (!open) {
            current = found;
            open = true;
        } else if (IntersectsXYWH(current.box, found.box)) {
            current.box = UnionXYWH(current.box, found.box);
            // The row is averaged anew with each window, so later windows weigh more: rows 100,
            // 102 and 104 give 101, then 103.
            current.lineY = (current.lineY + found.lineY + 1) / 2;
            current.refY = (current.refY + found.refY + 1) / 2;
        } else {
            out.push_back(current);
            current = found;
        }
    }
    void Close() {
        if (open) out.push_back(current);
        open = false;
    }
};

int Spacing(const CStaveParams& params) { return params.stave ? params.stave->spacing : 0; }

}  // namespace

// Slides a band of two rows down the window and joins the bands that are more than 700 per mille
// black; lineY becomes the mean top row of those bands. Without such a band the box stays empty
// and lineY 0, so callers test the box's width.
XYWHRect CLedgerLineFinder::LineInWindow(const XYWHRect& w, const CStaveParams& params, int& lineY) const {
    lineY = 0;
    const CPageBitmap* bitmap = page.Bitmap();
    if (!bitmap || w.width <= 0) return {};
    std::vector<int16_t>& buffer = params.GetTransferBuffer(4);
    XYWHRect box{};
    int sum = 0, count = 0;
    for (int i = 0; i + 1 < w.height; ++i) {
        const int black = bitmap->CountBlack({w.x, w.y + i, w.width, 2}, buffer);
        // At width 30 a band has 60 pixels: 42 black ones give exactly 700 and are refused, 43
        // give 716. One solid row alone gives 500.
        if (int64_t(black) * 1000 / (2 * w.width) <= 700) continue;
        const XYWHRect band{w.x, w.y + i, w.width, 2};
        box = count == 0 ? band : UnionXYWH(box, band);
        sum += w.y + i;
        ++count;
    }
    if (count > 0) lineY = sum / count;
    return box;
}

void CLedgerLineFinder::FindLedgerLines(int a, int b, bool above, const CStaveLocalizer& stave,
                                        std::vector<std::vector<XYWHRect>>& groups) const {
    const CStaveParams& params = stave.params;
    const int d = Spacing(params);
    if (d <= 0) return;
    // With a spacing of 20 the window is 30 columns wide and reaches 5 rows to either side of the
    // predicted row.
    const int e = (3 * d + 1) / 2, l = (d + 2) / 4;
    std::vector<Segment> segments;
    SegmentBuilder first{segments};
    for (int x = a; x < b - e + 1; x += 2) {
        CStaveCut cut;
        if (!stave.CutAt(x, cut) || cut.lineCount < 1) continue;
        const int n = std::min<int>(cut.lineCount, kMaxCutLines);
        const int refY = above ? cut.lineY[0] : cut.lineY[n - 1];
        // With five lines the last one is step 8, so step 10 lies one spacing below it; step -2
        // lies one above the first.
        const int predicted = cut.StepY(above ? -2 : 2 * n);
        XYWHRect window{x, predicted - l, e, 2 * l + 1};
        page.ClipRectToPage(window);
        if (window.width <= 0 || window.height <= 0) continue;
        int lineY = 0;
        const XYWHRect box = LineInWindow(window, params, lineY);
        if (box.width <= 0) continue;
        first.Add({box, lineY, refY});
    }
    first.Close();

    const int pageH = page.GetPageHeight(), id = stave.Index(), staves = page.GetStaveCount();
    // Segments appended while scanning are scanned in their turn.
    for (size_t i = 0; i < segments.size(); ++i) {
        // A copy, since the builder below appends to segments and may move its storage.
        const Segment s = segments[i];
        // The last distance is repeated outward: a line at 100 found from one at 120 predicts 80.
        const int predicted = 2 * s.lineY - s.refY;
        const int centre = (2 * s.box.x + s.box.width - 1) / 2;
        SegmentBuilder next{segments};
        // Windows stay within the segment's own width, so an outer line is sought only where an
        // inner one was found.
        for (int x = s.box.x; x <= s.box.x + s.box.width - e; x += 2) {
            const XYWHRect window{x, predicted - l, e, 2 * l + 1};
            if (!page.IsRectInPage(window)) continue;
            int lineY = 0;
            const XYWHRect box = LineInWindow(window, params, lineY);
            if (box.width <= 0) continue;
            // A row nearer than half a spacing is taken as the same line met again, not the next
            // one.
            if (std::abs(s.lineY - lineY) < (d + 1) / 2 || lineY < 0 || lineY >= pageH) continue;
            const bool down = lineY > s.lineY;
            const int other = down ? id + 1 : id - 1;
            if (other >= 0 && other < staves) {
                CStaveCut cut;
                const CStaveLocalizer* neighbour = page.GetStaveAt(other);
                if (neighbour && neighbour->CutAt(centre, cut) && cut.lineCount > 0) {
                    const int n = std::min<int>(cut.lineCount, kMaxCutLines);
                    // A row at or past the neighbour's facing outer line is taken as that stave's,
                    // not as a ledger line.
                    if (down ? lineY >= cut.lineY[0] : lineY <= cut.lineY[n - 1]) continue;
                }
            }
            next.Add({box, lineY, s.lineY});
        }
        next.Close();
    }

    std::vector<std::vector<XYWHRect>> found;
    for (const Segment& s : segments) {
        const XYWHRect entry{s.box.x, s.lineY, s.box.width, 1};
        // An entry joins the first group with a member that shares a column with it; ranges that
        // only touch, such as 10 to 40 and 40 to 60, stay apart.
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
    for (auto& g : found) groups.push_back(std::move(g));
}
