#pragma once
// Stave records as the stave finders leave them, for tests that start after
// page analysis: level lines sampled at both ends.

#include "recognition/page/StaveTable.h"

// Appends a stave of `lines` lines `spacing` apart, its top line at top, from left to right.
inline CStaveRecord& AppendStave(CStaveTable& table, int top, int spacing, int left, int right, int lines = 5) {
    CStaveRecord& r = table.records[size_t(table.count++)];
    r.spacing = spacing;
    r.startX = left;
    r.endX = right;
    r.sampleCount = 2;
    for (int k = 0; k < 2; ++k) {
        r.samples[k].x = k ? right : left;
        r.samples[k].lineCount = lines;
        for (int l = 0; l < lines; ++l) r.samples[k].lineY[l] = top + l * spacing;
    }
    return r;
}
