#pragma once
// The stave lines as printed: for every stave, line and column along the
// line, the short vertical ink run the line leaves there. A column where a
// symbol crosses the line has no entry, so the index holds the undisturbed
// pieces of every line; queries give the pieces inside a rectangle.

#include <cstdint>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
class CPageLocalizer;

class CStaveLineRuns {
public:
    struct Range {
        int stave = 0;
        int line = 0;
        int first = 0; // the group's first run
        int end = 0;   // one past its last run
    };
    using Runs = std::vector<XYWHRect>; // width 1 each, ordered by x

    explicit CStaveLineRuns(const CPageLocalizer* owner) : owner(owner) {}

    void Build(const CPageBitmap& bitmap);
    // Every group of consecutive runs of a line that overlap the rectangle.
    void FindRuns(const XYWHRect& rect, std::vector<Range>& out) const;
    // The staves whose lines can meet the rectangle; (-1, -2) when none.
    std::pair<int, int> StaveRange(const XYWHRect& rect) const;
    // The runs of one line along its polyline, none taller than maxHeight.
    static void CollectLineRuns(const CPageBitmap& bitmap, const std::vector<std::pair<int, int>>& polyline,
                                int maxHeight, Runs& out);
    // The nearest thin piece of line above row p or below row q across a
    // gap at (x, y): (top, end), or (-1, -1).
    static std::pair<int, int> RunAcrossGap(const CPageBitmap& bitmap, int maxHeight, int x, int y, int p, int q);
    // Runs whose right column reaches a, up to the first reaching b: (first, last); (0, -1) when none.
    static std::pair<int, int> RunIndexRange(const Runs& runs, int a, int b);
    static int MaxBottomRun(const Runs& runs, int first, int last);

    const std::vector<std::vector<Runs>>& Staves() const { return staves; }

private:
    const CPageLocalizer* owner;
    std::vector<std::vector<Runs>> staves; // stave -> line -> runs
};
