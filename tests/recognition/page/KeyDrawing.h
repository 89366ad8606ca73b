#pragma once
// Key signs drawn by the tests on a synthetic stave of five lines.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "recognition/signs/KeyTemplates.h"
#include "recognition/page/StaveTable.h"
#include "SyntheticPage.h"

// The y of a stave position code on a stave whose top line is at top.
inline int StaveCodeY(int top, int spacing, int code) {
    CStaveCut cut;
    cut.lineCount = 5;
    for (int k = 0; k < 5; ++k) cut.lineY[k] = top + k * spacing;
    return PositionCodeY(cut, code);
}

// A natural at (x, y): the left stroke reaches higher, the right one lower.
inline void DrawNatural(SyntheticPage& page, int x, int y) {
    page.Fill(x, y - 28, x + 3, y + 12);
    page.Fill(x + 10, y - 12, x + 13, y + 28);
    page.Fill(x, y - 9, x + 13, y - 4);
    page.Fill(x, y + 4, x + 13, y + 9);
}

// A disc of radius r about (cx, cy).
inline void DrawDisc(SyntheticPage& page, double cx, double cy, double r) {
    for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y)
        for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); ++x)
            if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) page.Set(x, y);
}

// A bass clef of spacing s, its left at x and its ball on the F line at y:
// the ball, the arc drawn as discs along straight steps between points of
// the outline (thin at the top and the tail, thick at the right), the dots
// of radius dot x s.
inline void DrawBassClef(SyntheticPage& page, int x, int y, int s, double dot = 0.2) {
    DrawDisc(page, x + 0.42 * s, y - 0.12 * s, 0.42 * s);
    struct Point {
        double u, v, r;
    };
    static constexpr Point kArc[] = {{0.3, -0.55, 0.09}, {0.8, -0.97, 0.08}, {1.4, -0.98, 0.12}, {1.85, -0.6, 0.2},
                                     {2.0, 0.0, 0.24},   {1.8, 0.8, 0.2},    {1.2, 1.5, 0.12},   {0.1, 2.0, 0.06}};
    for (size_t k = 0; k + 1 < std::size(kArc); ++k)
        for (int i = 0; i <= 16; ++i) {
            const double f = i / 16.0;
            const Point& a = kArc[k];
            const Point& b = kArc[k + 1];
            DrawDisc(page, x + s * (a.u + f * (b.u - a.u)), y + s * (a.v + f * (b.v - a.v)),
                     std::max(0.7, s * (a.r + f * (b.r - a.r))));
        }
    for (double v : {-0.5, 0.5}) DrawDisc(page, x + 2.55 * s, y + v * s, dot * s);
}

// A flat of spacing s whose bowl centre is at y, its stem's left at x. worn:
// ink has filled the counter and the row through the bowl's centre is worn
// away, as on a worn copy.
inline void DrawFlat(SyntheticPage& page, int x, int y, int s, bool worn = false) {
    const auto at = [s](int v) { return int(std::lround(v * s / 20.0)); };
    const int stem = std::max(2, at(3));
    page.Fill(x, y - at(44), x + stem, y + at(11));
    for (int r = y - at(8); r < y + at(11); ++r) {
        const int reach = r < y ? at(10) + (r - (y - at(8))) / 2 : at(14) - (r - y) * 3 / 4;
        page.Fill(worn ? x : x + std::max(reach - at(4), stem), r, x + reach, r + 1);
    }
    page.Fill(x + stem, y - at(8), x + at(10), y - at(5));
    if (worn) page.Fill(x, y, x + at(14) + 1, y + 1, false);
}
