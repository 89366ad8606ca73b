#pragma once
// Staff-line spacing and skew of a scanned page, from staves found in
// narrow strips of a middle band (picture convention: clear bits are ink).

#include <cstdint>
#include <vector>

#include "images/Gear.h"

// A staff found in a strip: the strip's left column and the row of its last line.
struct StripStaff {
    int x = 0;
    int y = 0;
};

// The skew in degrees (0 when none is found); with wantSpacing, the spacing
// of staff lines in pixels goes to *spacing (0 when no strip had two lines).
double EstimateStaffSpacingAndSkew(PictureHandle handle, bool wantSpacing, int* spacing, int dpi);
// Staves among a strip's line rows: each run of five lines whose three
// earlier gaps are within 3 rows of the last gap (at most 20).
std::vector<StripStaff> FindStripStaves(const std::vector<int>& lines, int left);
// Clear bits in the two bytes holding columns left.. of each row top..top+rows-1.
void CountStripInk(int left, int top, int rows, int* counts, const uint8_t* const* rowPointers);
// The smallest row distance from point to an entry (the first on ties); point becomes that entry.
int NearestStaffInStrip(const StripStaff* entries, int count, StripStaff& point);
