// Pedal bracket lines under a stave: a thin line, broken into dashes or
// notched, met by the cup tracer as a very flat curve.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLocalizer.h"

namespace {

// Decides whether a flat piece of ink below a stave is a pedal bracket line and, if so, records it
// with the owner's long pedals. TestLine measures the body of the line, then both ends, and
// crosses gaps by running a fresh tester on the next dash, which recurses outwards. The measuring
// steps share extent, body and middleRow, so MeasureBody has to run before the ends are measured
// or a gap is crossed. PedalLineFromBox reads extent and breaks after a successful test, turns
// down tall lines and tuplet brackets, and merges the rest with a recorded pedal they touch.
class CPedalLineTester {
public:
    CPedalLineTester(const CPageBitmap& bm, const CStaveLocalizer& stave) : bm(bm), stave(stave)
    {
        const CStaveRecord& r = *stave.params.stave;
        const int lines = std::max(1, int(r.First().lineCount));
        // Thickest column still counted as line: with columnBackground 10 over 5 lines, int(2.5 *
        // 10 / 5) = 5 rows.
        thick = std::max(1, int(2.5 * r.columnBackground / lines));
        s = std::max(1, r.spacing);
    }

    bool TestLine(const LTRBRect& box, bool mayLeft = true, bool mayRight = true, int depth = 0)
    {
        candidate = box;
        if (!BelowStave(box))
            return false;
        // An end scores 0.25 and the body at most 0.5, so one failed end leaves 0.75 at best and
        // rejects the line. With both ends found the body must still reach 0.75.
        if (LineScore() < 0.875)
            return false;
        // A notched end, or a plain one before a short gap (a dashed line), goes on across the gap.
        const bool right = rightKind == 2 || (rightKind == 1 && ShortGap(+1));
        // The right side was decided above because this extension rewrites extent, which ShortGap
        // reads.
        if ((leftKind == 2 || (leftKind == 1 && ShortGap(-1))) && mayLeft)
            ExtendOverGap(-1, depth);
        if (right && mayRight)
            ExtendOverGap(+1, depth);
        // A lone stroke with two plain ends and no further dash is no pedal line; it takes a hook,
        // a notch or a crossed gap.
        return leftKind != 1 || this->rightKind != 1 || !breaks.empty();
    }

    // Right and bottom are exclusive. Hooks and joined dashes are included once TestLine succeeds.
    LTRBRect extent;
    // One x per crossed gap, nearest gap first on each side and left side before right, so the
    // list is not sorted.
    std::vector<int32_t> breaks;

private:
    bool BelowStave(const LTRBRect& box) const
    {
        CStaveCut cut;
        if (!stave.CutAt((box.left + box.right) / 2, cut) || cut.lineCount < 1)
            return false;
        // The cut may report more lines than it stores, hence the clamp. A box whose top is level
        // with the lowest line is refused.
        return cut.lineY[std::min(int(cut.lineCount), kMaxCutLines) - 1] < box.top;
    }

    // Ink again within two line spacings beyond the extent on the middle row.
    bool ShortGap(int d) const
    {
        const int x = d < 0 ? extent.left - 1 : extent.right;
        int gs = x, ge = x;
        if (x < 0 || x >= bm.Width() || bm.FindRowRun(gs, ge, middleRow) == 0)
            return false;
        // First pixel past the blank run; off the page means the gap runs to the margin and no
        // dash follows.
        const int far = d < 0 ? gs - 1 : ge;
        return far >= 0 && far < bm.Width() && (d < 0 ? x - far : far - x) <= 2 * s;
    }

    double MeasureBody()
    {
        const int x = (candidate.left + candidate.right) / 2;
        int y = candidate.bottom;
        int top, end;
        // A dash box passed on by ExtendOverGap has an exclusive bottom, one row under its ink, so
        // a miss here is normal and the nearest ink in the column is sought.
        if (!GapColumnRun(bm, x, y, top, end)) {
            if (x < 0 || x >= bm.Width() || y < 0 || y >= bm.Height())
                return 0.0;
            int gs = y, ge = y;
            bm.FindColumnRun(x, gs, ge);
            // The nearer ink: above when the gap reaches further down than up.
            const bool up = ge - y > y - gs;
            if (!GapColumnRun(bm, x, up ? gs - 1 : ge, top, end))
                return 0.0;
        }
        extent = {x, top, x + 1, end};
        int longest = -1;
        for (int row = top; row < end; ++row) {
            int s0, e0;
            if (!GapRowRun(bm, x, row, s0, e0))
                continue;
            extent.left = std::min(extent.left, s0);
            extent.right = std::max(extent.right, e0);
            // Strictly longer, so the topmost of equally long rows becomes the middle row.
            if (e0 - s0 > longest) {
                longest = e0 - s0;
                middleRow = row;
            }
        }
        // Kept apart from extent, which the ends will enlarge: the next dash is sought in the rows
        // of the body without its hooks.
        body = extent;
        const int width = extent.right - extent.left;
        if (width <= 0)
            return 0.0;
        int count = 0;
        for (int c = extent.left; c < extent.right; ++c) {
            int cs, ce;
            if (GapColumnRun(bm, c, middleRow, cs, ce) && ce - cs <= thick && cs >= extent.top - thick
                && ce <= extent.bottom + thick)
                ++count;
        }
        // The width cancels out, leaving thin columns over four spacings: at s = 20, 60 thin
        // columns give 0.75 and 80 or more give 1.
        return std::min(1.0, (width * 0.25 / s) * (double(count) / width));
    }

    // Follows the ink outwards from one end, column by column, and returns 1 for an acceptable
    // end. Kind becomes 1 for a plain stop, 2 for a notch reaching the next ink, 0 for a short
    // upright hook. On a return of 0 extent is unchanged.
    int MeasureEnd(int& endX, int& kind, int d)
    {
        const int midX = (body.left + body.right) / 2;
        int rs, re;
        if (!GapRowRun(bm, midX, middleRow, rs, re))
            return 0;
        const int beyond = d < 0 ? rs - 1 : re;
        if (beyond < 0 || beyond >= bm.Width())
            return 0;
        int gs = beyond, ge = beyond;
        if (bm.FindRowRun(gs, ge, middleRow) == 0)
            return 0;
        // First column past the blank on the middle row, where a notch has to arrive.
        const int f = d < 0 ? gs - 1 : ge;
        const int saved = endX;
        int x = d < 0 ? endX - 1 : endX;
        int probe = middleRow, highest = middleRow, lowest = middleRow;
        int moved = 0;
        for (; x >= 0 && x < bm.Width() && moved < 4 * s; x += d, ++moved) {
            int cs, ce;
            if (!GapColumnRun(bm, x, probe, cs, ce))
                break;
            highest = std::min(highest, cs);
            lowest = std::max(lowest, ce - 1);
            // Re-centring on each column's run lets the walk follow a slanting stroke.
            probe = (cs + ce - 1) / 2;
        }
        // Ink going down below the body is no bracket end; hooks and notches rise.
        if (lowest > extent.bottom) {
            endX = saved;
            return 0;
        }
        if (moved == 0) {
            kind = 1;
            return 1;
        }
        endX = d < 0 ? x + 1 : x;
        const int height = lowest - highest + 1;
        const bool reached = d < 0 ? x <= f : x >= f;
        // A notch rises from the line, spans the whole gap and comes back to within thick rows of
        // the middle row.
        if (reached && highest < middleRow && lowest + thick >= middleRow && height > thick) {
            // Ink that goes on for more than thick columns, or stays flat, is no hook. With thick
            // = 5, a piece 3 columns wide and 18 rows high is one.
            kind = 2;
        } else if (moved > thick || height <= thick) {
            return 0;
        } else {
            kind = 0;
        }
        extent.top = std::min(extent.top, highest);
        extent.bottom = std::max(extent.bottom, lowest + 1);
        if (d < 0)
            extent.left = std::min(extent.left, endX);
        else
            extent.right = std::max(extent.right, endX);
        return 1;
    }

    double LineScore()
    {
        const double b = MeasureBody();
        // Copies, since MeasureEnd moves its endX argument while extent is updated separately.
        int l = extent.left, r = extent.right;
        const int left = MeasureEnd(l, leftKind, -1);
        const int right = MeasureEnd(r, rightKind, +1);
        return 0.25 * left + 0.5 * b + 0.25 * right;
    }

    void ExtendOverGap(int d, int depth)
    {
        int x = d < 0 ? extent.left - 1 : extent.right;
        int gs = x, ge = x;
        if (x < 0 || x >= bm.Width() || bm.FindRowRun(gs, ge, middleRow) == 0)
            return;
        x = d < 0 ? gs - 1 : ge;
        int s0, e0;
        if (!GapRowRun(bm, x, middleRow, s0, e0))
            return;
        const LTRBRect dash{s0, body.top, e0, body.bottom};
        const LTRBRect savedExtent = extent, savedBody = body, savedCandidate = candidate;
        const int savedMiddle = middleRow;
        bool taken = false;
        // Bounds the recursion, one level per dash.
        if (depth < 64) {
            CPedalLineTester next(bm, stave);
            // The search goes on outwards only, never back over the gap just crossed. A last dash
            // with two plain ends fails TestLine, so a body over 0.2 is enough: at s = 20, more
            // than 16 thin columns.
            if (next.TestLine(dash, d<0, d> 0, depth + 1)
                || (next.BelowStave(dash) && (next.candidate = dash, next.MeasureBody() > 0.2))) {
                // The middle of the gap: ink ending at 200 and resuming at 212 gives 206.
                breaks.push_back(d < 0 ? (next.extent.right + savedExtent.left) / 2
                                       : (savedExtent.right + next.extent.left) / 2);
                breaks.insert(breaks.end(), next.breaks.begin(), next.breaks.end());
                extent = {std::min(savedExtent.left, next.extent.left), std::min(savedExtent.top, next.extent.top),
                          std::max(savedExtent.right, next.extent.right),
                          std::max(savedExtent.bottom, next.extent.bottom)};
                taken = true;
            }
        }
        if (!taken) {
            extent = savedExtent;
            body = savedBody;
            candidate = savedCandidate;
            middleRow = savedMiddle;
        }
    }

    const CPageBitmap& bm;
    const CStaveLocalizer& stave;
    int thick = 1, s = 1;
    LTRBRect candidate, body;
    int middleRow = 0;
    int leftKind = 1, rightKind = 1;
};

} // namespace

// Line spacings a pedal bracket line may stand tall, hooks included.
constexpr int kMostPedalSpacings = 3;

// Returns true when the box belongs to a pedal line, whether already recorded, merged or newly
// added; on false the pedal list is unchanged.
bool CStaveGapAnalyzer::PedalLineFromBox(const LTRBRect& box, int n)
{
    if (owner->HitsLongPedal(box))
        return true;
    const CStaveLocalizer* st = owner->GetStaveAt(n);
    if (!st || !st->params.stave)
        return false;
    CPedalLineTester tester(*bitmap, *st);
    if (!tester.TestLine(box))
        return false;
    // A pedal bracket's hooks and notches are short: a taller extent ran up
    // stems or barlines and would hide the marks of whole systems.
    const int spacing = std::max(1, st->params.stave->spacing);
    const int tallest = kMostPedalSpacings * spacing;
    if (tester.extent.bottom - tester.extent.top > tallest)
        return false;
    // A line with a tuplet's number at its end, in the bracket's gap, is that tuplet's bracket.
    const LTRBRect reach{tester.extent.left - spacing, tester.extent.top, tester.extent.right + spacing,
                         tester.extent.bottom};
    for (const auto& t : tuplets)
        if (!GapEmpty(t->numberRect) && RectsTouch(t->numberRect, reach))
            return false;
    CLocMgrLongPedal& pedals = owner->LongPedals();
    for (int i = 0; i < pedals.GetCount(); ++i) {
        const CLocMgr::TLocMgrData& item = pedals.GetItem(i);
        if (!RectsTouch(item.rect, tester.extent))
            continue;
        const LTRBRect u{std::min(item.rect.left, tester.extent.left), std::min(item.rect.top, tester.extent.top),
                         std::max(item.rect.right, tester.extent.right),
                         std::max(item.rect.bottom, tester.extent.bottom)};
        // Checked before anything is removed, so a union that grows too tall leaves the recorded
        // pedal as it was.
        if (u.bottom - u.top > tallest)
            return false;
        std::vector<int32_t> steps = pedals.GetSteps(i);
        for (int32_t x : tester.breaks)
            if (std::find(steps.begin(), steps.end(), x) == steps.end())
                steps.push_back(x);
        // Item refers into the list, so its stave is copied before the removal. The merged pedal
        // keeps that stave, not n.
        const int stave = item.stave;
        pedals.RemoveItem(i);
        pedals.AddPedal(stave, u, steps);
        return true;
    }
    pedals.AddPedal(n, tester.extent, tester.breaks);
    return true;
}
