#pragma once
// The truth file of a drawn test or training page: its staves with their line
// heights, the barlines of each stave, and (on training pages) the glyph list,
// the page size and the skew it was turned by.

#include <string>
#include <utility>
#include <vector>

namespace pagetruth {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 exclusive
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};

struct TruthGlyph {
    Box box;
    std::string kind;          // head, stem, flag, rest, dots, time, accidental, clef, ...
    std::vector<int> details;  // the numbers of the class words, in order
};

struct TruthStave {
    int left = 0, right = 0;
    std::vector<int> lineY;
    std::vector<std::pair<int, int>> bars; // each barline's left and right x
    // The mean line spacing, rounded; 0 below two lines.
    int Spacing() const;
    int Height() const { return lineY.empty() ? 0 : lineY.back() - lineY.front(); }
};

struct TruthPage {
    std::vector<TruthStave> staves;
    std::vector<TruthGlyph> glyphs;
    double skew = 0; // degrees the page was turned by, about its centre
    int width = 0, height = 0;
    // Staves per system, top to bottom ("systems 2 2 1"); empty when the file does not say.
    std::vector<int> systems;
};

// Reads a truth file into `page`; false when the file cannot be opened. A bar
// line belongs to the stave line before it; lines of other kinds are skipped.
bool ReadPageTruth(const std::string& path, TruthPage& page);
// Writes the staves, barlines, systems, size and skew of `page` (no glyphs),
// under the comment line `comment`; false when the file cannot be written.
bool WritePageTruth(const std::string& path, const TruthPage& page, const std::string& comment);

} // namespace pagetruth
