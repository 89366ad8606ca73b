// The ledger-line count of a window beside a stave: a row profile reduced
// to its strong peaks, walked outwards from the stave one spacing at a time.

#include <algorithm>
#include <vector>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StemGeometry.h"

namespace {

// Lists the rows of stave and ledger lines in a window from top to bottom and returns how many
// ledger lines rest on real peaks. CountLedgerLinesInWindow thins a row profile to peaks, then
// walks up from the first stave line, through the stave and down from the last line, each stop
// being the start of the next search. LedgerWalk writes to the caller's outputs by reference.
// Where no peak is found the walk moves on by the plain spacing, and such a row may be listed but
// is not counted.
struct LedgerWalk {
    const LTRBRect& W;
    const LTRBRect& R;
    int32_t* lines;
    int& listed;
    int& topStep;
    LTRBRect& box;
    int M;
    int result = 0;

    // Lists y with the step; false when the list is full.
    bool Take(int y, int step, bool found)
    {
        // Peaks within the rows of R are not counted and do not widen the box, yet the walk still
        // goes on from them.
        if (found && (IsEmptyRect(R) || y < R.top || y > R.bottom)) {
            ++result;
            box.top = std::min(box.top, y);
            if (box.bottom < y)
                box.bottom = y + 1;
        }
        if (W.top <= y && y <= W.bottom) {
            lines[listed] = y;
            topStep = std::max(topStep, step);
            if (++listed >= M)
                return false;
        }
        return true;
    }
};

} // namespace

int CountLedgerLinesInWindow(const LTRBRect& W, const CStaveCut& C, int32_t* lines, int& listed, int& topStep,
                             LTRBRect& box, int M, const LTRBRect& R, const CStaveParams& params,
                             const CPageBitmap& bitmap)
{
    // Top and bottom start swapped so that the first counted row can pull them in; with none
    // counted the box stays inverted.
    box = {W.left, W.bottom, W.right, W.top};
    listed = 0;
    const int n = std::clamp(int(C.lineCount), 0, kMaxCutLines);
    if (W.right - W.left < 4 || W.bottom - W.top < 4 || n < 1 || M < 1 || !lines)
        return 0;
    const int first = C.lineY[0], last = C.lineY[n - 1];
    // Mean gap: lines from 100 to 180 with n = 5 give 82 / 4 = 20. A single line has no gap, so
    // extra serves instead.
    const int sp = n >= 2 ? (last - first + 2) / (n - 1) : C.extra;
    // A spacing this small would never move the walks on.
    if (sp < 2)
        return 0;
    // The returns above leave topStep as the caller had it; from here on -1 means nothing listed.
    topStep = -1;
    // The profile reaches to a quarter spacing off the stave, so a walk has rows to search before
    // it enters the window: with the last line at 180, sp = 20 and a window from 210, top is 185.
    const int top = std::min(W.top, last + sp / 4);
    const int bottom = std::max(W.bottom, first - sp / 4);
    const int r = bottom - top;
    const int w = W.right - W.left;
    // For sp = 20 these are 14 and 27, so the next line is sought between about 3/4 and 4/3 of a
    // spacing away.
    const int lo = (3 * sp + 2) / 4 - 1, hi = 4 * sp / 3 + 1;

    std::vector<int16_t>* b4 = nullptr;
    std::vector<int16_t>* b5 = nullptr;
    try {
        b4 = &params.GetTransferBuffer(4);
        b5 = &params.GetTransferBuffer(5);
    } catch (...) {
        b4 = b5 = nullptr;
    }
    // Counts stay 0 (nothing found) when the rows do not fit the buffers or the page.
    std::vector<int16_t> none;
    const bool profiled = b4 && b5 && r > 0 && int(b4->size()) >= r && int(b5->size()) >= r;
    int16_t* count = nullptr;
    int16_t* runs = nullptr;
    if (profiled) {
        count = b4->data(), runs = b5->data();
        std::fill(count, count + r, int16_t(0));
        std::fill(runs, runs + r, int16_t(0));
        const ShortRect rect{int16_t(W.left), int16_t(top), int16_t(W.right), int16_t(bottom)};
        int mn = 0, mx = 0, mean = 0;
        if (bitmap.IsValidProfileRect(rect))
            bitmap.RowProfile(rect, mn, mx, mean, count);
    } else {
        none.assign(size_t(std::max(r, 1)), 0);
        count = none.data();
        runs = none.data();
    }
    if (profiled) {
        for (int j = 0; j < r;) {
            if (count[j] <= w / 2) {
                ++j;
                continue;
            }
            int e = j;
            while (e < r && count[e] > w / 2)
                ++e;
            // Only a run that ends inside the profile gets a length; one touching the last row
            // keeps 0.
            if (e < r)
                for (int k = j; k < e; ++k)
                    runs[k] = int16_t(e - j);
            j = e;
        }
        // Peaks.
        if (r >= 1) {
            // The first row is never kept as a peak, but it decides whether the profile starts out
            // rising.
            const int16_t row0 = count[0];
            bool rising = r >= 2 && count[1] >= row0;
            count[0] = 0;
            int plateau = -1;
            for (int j = 1; j + 1 < r && r >= 3; ++j) {
                if (count[j + 1] == count[j]) {
                    if (plateau < 0)
                        plateau = j;
                    count[j] = 0;
                } else if (count[j + 1] > count[j]) {
                    rising = true;
                    count[j] = 0;
                    plateau = -1;
                } else if (rising) {
                    if (plateau >= 0) {
                        // A flat top shrinks to its middle row: 2 5 5 5 1 becomes 0 0 5 0 1, the
                        // last row staying as it was.
                        const int at = (j + plateau + 1) / 2;
                        count[at] = count[j];
                        if (at != j)
                            count[j] = 0;
                    }
                    rising = false;
                    plateau = -1;
                } else {
                    count[j] = 0;
                    plateau = -1;
                }
            }
        }
        const int T = params.stave ? params.stave->columnBackground : 0;
        for (int j = 0; j < r; ++j) {
            // With w = 30 a row needs 25 black pixels, but one in a thin run gets a bonus of 5 and
            // passes with 20.
            const int bonus = runs[j] < (2 * T + 6) / 5 ? (w + 3) / 6 : 0;
            if (count[j] >= 1 && count[j] + bonus < (5 * w + 3) / 6)
                count[j] = 0;
        }
    }
    // The strongest row of from..to - 1 (page rows); -1 when none.
    const auto strongest = [&](int from, int to) {
        int best = -1, value = 0;
        for (int y = from; y < to; ++y) {
            const int j = y - top;
            if (j < 0 || j >= r)
                continue;
            // The strict comparison lets the upper row win a tie.
            if (count[j] >= 1 && count[j] > value)
                value = count[j], best = y;
        }
        return best;
    };

    LedgerWalk walk{W, R, lines, listed, topStep, box, M};
    // Above the stave: listed from the far end backwards, then moved to the front.
    {
        std::vector<int32_t> above;
        std::vector<int> steps;
        // Steps go by two per line around 132: with n = 5 the top line is 136 and the first ledger
        // line above it 138.
        int y = first, step = n + 133;
        bool full = false;
        while (y - sp >= top) {
            // The limit bottom - 1 keeps the last profile row out of the search, as the peak
            // reduction never thins it.
            const int from = std::min(std::max(top, y - hi), bottom - 1);
            const int to = std::min(std::max(top, y - lo), bottom - 1);
            if (from >= to)
                break;
            const int found = strongest(from, to);
            const int yy = found >= 0 ? found : y - sp;
            if (found >= 0 && (IsEmptyRect(R) || yy < R.top || yy > R.bottom)) {
                ++walk.result;
                box.top = std::min(box.top, yy);
                if (box.bottom < yy)
                    box.bottom = yy + 1;
            }
            if (W.top <= yy && yy <= W.bottom) {
                above.push_back(yy);
                steps.push_back(step);
                // When the list fills up here, it holds the M rows nearest the stave, and neither
                // stave lines nor lower rows are added.
                if (listed + int(above.size()) >= M) {
                    full = true;
                    break;
                }
            }
            y = yy;
            step += 2;
        }
        for (int i = int(above.size()) - 1; i >= 0; --i) {
            lines[listed++] = above[size_t(i)];
            topStep = std::max(topStep, steps[size_t(i)]);
        }
        if (full)
            return walk.result;
    }
    // Passing false lists the stave lines without counting them as ledger lines.
    for (int k = 0, step = n + 131; k < n && C.lineY[k] <= W.bottom - 1; ++k, step -= 2)
        if (C.lineY[k] >= W.top && !walk.Take(C.lineY[k], step, false))
            return walk.result;
    // With n = 5 this starts at 126, one line below the bottom line's 128.
    for (int y = last, step = 131 - n; y + sp <= bottom; step -= 2) {
        const int from = std::min(y + lo, bottom - 1), to = std::min(y + hi, bottom - 1);
        if (from >= to)
            break;
        const int found = strongest(from, to);
        const int yy = found >= 0 ? found : y + sp;
        if (!walk.Take(yy, step, found >= 0))
            break;
        y = yy;
    }
    return walk.result;
}
