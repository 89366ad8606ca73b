#pragma once
// Run reads of the clef scorers and searches: the run holding a pixel, with
// everything outside the page read as background.

#include <algorithm>
#include <cstdint>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"

namespace clefruns {

inline constexpr int kFar = 32000;

// The row run holding (x, y): 0 ink, 1 background; [start, end).
inline int RowRun(const CPageBitmap& b, int x, int y, int& start, int& end)
{
    const int w = b.Width();
    if (y < 0 || y >= b.Height() || x >= w) {
        start = std::max(std::min(x, w), 0);
        if (y < 0 || y >= b.Height())
            start = -kFar;
        end = kFar;
        return 1;
    }
    if (x < 0) {
        start = -kFar;
        end = 0;
        return 1;
    }
    start = x;
    end = 0;
    const int colour = b.FindRowRun(start, end, y);
    if (end <= x) {
        start = std::min(start, x);
        end = kFar;
        return 1;
    }
    if (end >= w)
        end = colour == 1 ? kFar : w;
    if (start <= 0 && colour == 1)
        start = -kFar;
    return colour;
}

inline int ColumnRun(const CPageBitmap& b, int x, int y, int& start, int& end)
{
    const int h = b.Height();
    if (x < 0 || x >= b.Width() || y >= h) {
        start = (x < 0 || x >= b.Width()) ? -kFar : std::max(std::min(y, h), 0);
        end = kFar;
        return 1;
    }
    if (y < 0) {
        start = -kFar;
        end = 0;
        return 1;
    }
    start = y;
    end = 0;
    const int colour = b.FindColumnRun(x, start, end);
    if (end <= y) {
        start = std::min(start, y);
        end = kFar;
        return 1;
    }
    if (end >= h)
        end = colour == 1 ? kFar : h;
    if (start <= 0 && colour == 1)
        start = -kFar;
    return colour;
}

inline bool Ink(const CPageBitmap& b, int x, int y)
{
    int s = 0, e = 0;
    return RowRun(b, x, y, s, e) == 0;
}

// The stave's lines at x.
inline CStaveCut CutAt(const CStaveRecord& stave, int x)
{
    CStaveCut cut;
    cut.x = x;
    InterpolateStaveCut(cut, stave);
    return cut;
}

} // namespace clefruns
