#pragma once
// The bounding box of one connected piece of an 8-bit page image (0 ink),
// grown run by run from a seed pixel, and the seed finders that pick the
// seed inside a rectangle. Reads: the image it was made for. Emits: boxes.

#include <cstdint>
#include <vector>

#include "recognition/engine/EngineImage.h"
#include "recognition/engine/Geometry.h"

class CRunTracer {
public:
    struct Run {
        int32_t left = 0;
        int32_t right = 0; // inclusive
    };
    explicit CRunTracer(const tessel::Image& image);

    // The box of the piece that holds (x, y), eight-connected, within the
    // region (null: the whole image); (0, 0, 0, 0) when it outgrows the
    // limits or the seed lies outside the region or the image.
    XYWHRect Trace(int x, int y, const XYWHRect* region = nullptr);
    void Clear();

    // 0 for no limit; a piece fails a zero limit when the other is set.
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;

    int Width() const { return width; }
    int Height() const { return height; }

private:
    uint8_t Pixel(int x, int y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }
    Run RunAt(int x, int y) const;
    void AddRun(int row, const Run& run);
    void NeighbourRuns(int row, const Run& run, int direction, std::vector<Run>& out);
    bool GrowBox(XYWHRect& box, int row, const std::vector<Run>& runs) const;

    const uint8_t* data;
    int width, height;
    std::vector<std::vector<Run>> rowRuns;
    std::vector<int32_t> touchedRows; // rows holding runs of the current trace
    struct Entry {
        int32_t row;
        Run run;
    };
    std::vector<Entry> queue;
    XYWHRect region;
    std::vector<uint8_t> candidate; // columns still to look at, reused
    std::vector<Run> found;
};

// The first pixel of value 0 in the rectangle, rows top down (bottom up),
// each row left to right; (-1, -1) when there is none.
PixelPoint FirstSeedTopDown(const tessel::Image& image, const XYWHRect& rect);
PixelPoint FirstSeedBottomUp(const tessel::Image& image, const XYWHRect& rect);
// The pixel of value 0 nearest the centre along a square spiral; (-1, -1)
// when the spiral leaves the rectangle first.
PixelPoint SeedNearCentre(const tessel::Image& image, const XYWHRect& rect);

class CPageBitmap;
// The page's ink as an 8-bit image for the tracer: 0 ink, 255 paper.
tessel::Image TraceImageOf(const CPageBitmap& bitmap);
// The ink of a window of the page (inside the page), 0 ink and 255 paper.
tessel::Image InkImageOf(const CPageBitmap& bitmap, const XYWHRect& window);
