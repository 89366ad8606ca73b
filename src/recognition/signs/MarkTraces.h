#pragma once
// The traces of the wedge and arc tests of one note group. The soft-accent
// and fermata windows share the column runs beyond the stave; each run's
// apex and arms are traced once, each arm as far as a test has asked, and
// read again by the tests after. For one page image and one head width.

#include <cstdint>
#include <vector>

#include "recognition/page/PageRecognizer.h"

// One arm, row by row from the apex.
struct MarkArmTrace {
    std::vector<int16_t> rows; // first and last column of each row
    int32_t search = 0;        // the column to read the next row at
    bool searchReady = true;   // false: search is due from the last row
    bool ended = false;        // no row after the last
    int Count() const { return int(rows.size() / 2); }
};

// The trace of one column run (top, bottom) of column x toward direction.
struct MarkRunTrace {
    int32_t x = 0, direction = 0, top = 0, bottom = 0, w = 0;
    bool apex = false; // false: the run has no apex
    int32_t apexRow = 0, apexStart = 0, apexLast = 0;
    MarkArmTrace arms[2]; // left, right
};

class CPageRecognizer::MarkTraces {
public:
    // The run's trace, made (with no apex yet) when missing; valid until the next call.
    MarkRunTrace& At(int x, int direction, int top, int bottom, int w, bool& found)
    {
        for (MarkRunTrace& t : runs)
            if (t.x == x && t.direction == direction && t.top == top && t.bottom == bottom && t.w == w) {
                found = true;
                return t;
            }
        found = false;
        runs.emplace_back();
        MarkRunTrace& t = runs.back();
        t.x = x, t.direction = direction, t.top = top, t.bottom = bottom, t.w = w;
        return t;
    }

private:
    std::vector<MarkRunTrace> runs;
};
