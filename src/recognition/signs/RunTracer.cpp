/*
 * Flood fill by horizontal runs instead of single pixels. A caller renders the bitmap with
 * InkImageOf or TraceImageOf, picks an ink pixel with a seed finder and hands it to Trace, which
 * queues runs and widens a box until no new neighbour turns up. The runs already taken are kept
 * per row, and each Trace clears the last one's state first, so one tracer serves many seeds on
 * the same image.
 */
#include "recognition/signs/RunTracer.h"

#include <algorithm>

#include <CImg.h>

#include "recognition/page/PageBitmap.h"

// Holds a bare pointer to the pixels, so the image must outlive the tracer and keep its buffer.
CRunTracer::CRunTracer(const tessel::Image& image)
    : data(image.data()),
      width(int(image.width())),
      height(int(image.height())),
      rowRuns(size_t(std::max(0, int(image.height()))))
{}

void CRunTracer::Clear()
{
    // Empties just the rows the last trace used, so the cost follows the piece's size and not the
    // page's height.
    for (int32_t row : touchedRows)
        rowRuns[size_t(row)].clear();
    touchedRows.clear();
    queue.clear();
    region = {};
}

// The run is maximal within the region and takes the value under (x, y), whatever it is: a seed on
// paper would trace paper.
CRunTracer::Run CRunTracer::RunAt(int x, int y) const
{
    const uint8_t v = Pixel(x, y);
    int left = x, right = x;
    while (left - 1 >= region.x && Pixel(left - 1, y) == v)
        --left;
    while (right + 1 <= RightEdge(region) && Pixel(right + 1, y) == v)
        ++right;
    return {left, right};
}

void CRunTracer::AddRun(int row, const Run& run)
{
    std::vector<Run>& runs = rowRuns[size_t(row)];
    // A row is noted at its first run, so touchedRows holds it once.
    if (runs.empty())
        touchedRows.push_back(row);
    runs.push_back(run);
    queue.push_back({row, run});
}

void CRunTracer::NeighbourRuns(int row, const Run& run, int direction, std::vector<Run>& out)
{
    out.clear();
    const int nr = row + direction;
    if (nr < 0 || nr >= height)
        return;
    // One column past either end makes the search eight-connected: a run over 5 to 8 looks at 4 to
    // 9 in the next row.
    const int lo = std::max(run.left - 1, region.x);
    const int hi = std::min(run.right + 1, RightEdge(region));
    if (hi < lo)
        return;
    candidate.assign(size_t(hi - lo + 1), 1);
    // Masking the runs already held keeps a run from being queued twice, which is what lets Trace
    // come to an end.
    for (const Run& held : rowRuns[size_t(nr)]) {
        const int a = std::max(held.left - 1, lo), b = std::min(held.right + 1, hi);
        for (int c = a; c <= b; ++c)
            candidate[size_t(c - lo)] = 0;
    }
    const uint8_t v = Pixel(run.left, row);
    for (int c = lo; c <= hi; ++c) {
        if (!candidate[size_t(c - lo)] || Pixel(c, nr) != v)
            continue;
        const Run r = RunAt(c, nr);
        out.push_back(r);
        // Skips the rest of the run just found, so runs come out left to right without repeats.
        c = r.right;
    }
}

bool CRunTracer::GrowBox(XYWHRect& box, int row, const std::vector<Run>& runs) const
{
    if (!runs.empty()) {
        // Relies on that order: the first run has the leftmost column and the last the rightmost.
        const int left = std::min(box.x, runs.front().left);
        const int right = std::max(RightEdge(box), runs.back().right);
        const int top = std::min(box.y, row);
        const int bottom = std::max(BottomEdge(box), row);
        box = {left, top, right - left + 1, bottom - top + 1};
    }
    if (maxWidth == 0 && maxHeight == 0)
        return true;
    return box.width <= maxWidth && box.height <= maxHeight;
}

XYWHRect CRunTracer::Trace(int x, int y, const XYWHRect* within)
{
    Clear();
    region = within ? *within : XYWHRect{0, 0, width, height};
    // The region never reaches off the image.
    const int left = std::max(region.x, 0), top = std::max(region.y, 0);
    const int right = std::min(region.x + region.width, width), bottom = std::min(region.y + region.height, height);
    region = {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    if (x < region.x || x > RightEdge(region) || y < region.y || y > BottomEdge(region))
        return {};
    XYWHRect box{x, y, 1, 1};
    const Run seed = RunAt(x, y);
    AddRun(y, seed);
    found.assign(1, seed);
    // The seed's run alone may already be wider than the limit.
    if (!GrowBox(box, y, found))
        return {};
    for (size_t i = 0; i < queue.size(); ++i) {
        const Entry entry = queue[i]; // the queue grows below
        // Both directions are tried for every run, because a piece can turn back: the second arm
        // of a U is reached upwards from its base.
        for (int direction : {-1, 1}) {
            const int nr = entry.row + direction;
            if (nr < region.y || nr > BottomEdge(region))
                continue;
            NeighbourRuns(entry.row, entry.run, direction, found);
            if (!GrowBox(box, nr, found))
                return {};
            for (const Run& r : found)
                AddRun(nr, r);
        }
    }
    return box;
}

namespace {

bool Clip(const tessel::Image& image, const XYWHRect& rect, int& left, int& top, int& right, int& bottom)
{
    left = std::max(rect.x, 0);
    top = std::max(rect.y, 0);
    right = std::min(rect.x + rect.width, int(image.width()));
    bottom = std::min(rect.y + rect.height, int(image.height()));
    return left < right && top < bottom;
}

PixelPoint FirstSeed(const tessel::Image& image, const XYWHRect& rect, bool topDown)
{
    int left, top, right, bottom;
    if (!Clip(image, rect, left, top, right, bottom))
        return {-1, -1};
    // The clipped bounds are half-open, so right and bottom themselves are not read.
    const int w = int(image.width());
    const uint8_t* p = image.data();
    for (int i = 0; i < bottom - top; ++i) {
        const int y = topDown ? top + i : bottom - 1 - i;
        for (int x = left; x < right; ++x)
            if (p[size_t(y) * size_t(w) + size_t(x)] == 0)
                return {x, y};
    }
    return {-1, -1};
}

} // namespace

PixelPoint FirstSeedTopDown(const tessel::Image& image, const XYWHRect& rect)
{
    return FirstSeed(image, rect, true);
}
PixelPoint FirstSeedBottomUp(const tessel::Image& image, const XYWHRect& rect)
{
    return FirstSeed(image, rect, false);
}

PixelPoint SeedNearCentre(const tessel::Image& image, const XYWHRect& rect)
{
    int left, top, right, bottom;
    if (!Clip(image, rect, left, top, right, bottom))
        return {-1, -1};
    const int w = int(image.width());
    const uint8_t* p = image.data();
    auto inside = [&](int x, int y) { return x >= left && x < right && y >= top && y < bottom; };
    // With an even size this is the lower of the two middle pixels: x 10 and width 4 give 11.
    int x = (2 * rect.x + rect.width - 1) / 2, y = (2 * rect.y + rect.height - 1) / 2;
    if (inside(x, y) && p[size_t(y) * size_t(w) + size_t(x)] == 0)
        return {x, y};
    // Legs of 1 right, 1 down, 2 left, 2 up, 3 right ...
    static constexpr int kDx[4] = {1, 0, -1, 0};
    static constexpr int kDy[4] = {0, 1, 0, -1};
    // This step is itself the first leg, so one step is left to count before the turn down.
    x += 1;
    int leg = 1, direction = 0, stepsLeft = 1, turns = 0;
    for (;;) {
        // The first step outside ends the search. In a 9 by 3 rectangle at the origin the spiral
        // starts at (4, 1) and leaves at the bottom after columns 3 to 6, so ink in column 0 is
        // not found.
        if (!inside(x, y))
            return {-1, -1};
        if (p[size_t(y) * size_t(w) + size_t(x)] == 0)
            return {x, y};
        if (--stepsLeft == 0) {
            direction = (direction + 1) % 4;
            // The leg grows on every second turn, giving lengths 1, 1, 2, 2, 3.
            if (++turns % 2 == 0)
                ++leg;
            stepsLeft = leg;
        }
        x += kDx[direction];
        y += kDy[direction];
    }
}

tessel::Image TraceImageOf(const CPageBitmap& bitmap)
{
    // An empty bitmap still yields a one-pixel image, left as paper.
    return InkImageOf(bitmap, {0, 0, std::max(bitmap.Width(), 1), std::max(bitmap.Height(), 1)});
}

tessel::Image InkImageOf(const CPageBitmap& bitmap, const XYWHRect& window)
{
    const int w = window.width;
    tessel::Image image(w, window.height, 1, 1, 255);
    unsigned char* p = image.data();
    const int right = std::min(window.x + w, bitmap.Width());
    for (int y = 0; y < std::min(window.height, bitmap.Height() - window.y); ++y)
        for (int x = window.x; x < right;) {
            int start = x, end = x + 1;
            const int colour = bitmap.FindRowRun(start, end, window.y + y);
            // The clamp keeps the fill inside the window and moves x on by at least one column, so
            // the loop ends.
            end = std::clamp(end, x + 1, right);
            if (colour == 0)
                std::fill(p + size_t(y) * size_t(w) + size_t(x - window.x), p + size_t(y) * size_t(w) + size_t(end - window.x), 0);
            x = end;
        }
    return image;
}
