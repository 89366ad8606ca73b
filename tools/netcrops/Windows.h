#pragma once
// The windows the recognisers hand to each net, around the true glyphs of a
// training page's glyph list (as tools/trainpages writes it), and the truth
// label of any window. Developer tool code of the training pipeline.

#include <cstdint>
#include <string>
#include <vector>

#include "PageTruth.h"
#include "recognition/engine/Geometry.h"

namespace netcrops {

using pagetruth::Box;
using pagetruth::TruthGlyph;
using pagetruth::TruthPage;
using pagetruth::TruthStave;

// Reads the glyph list; false when it cannot be read.
bool ReadTruth(const std::string& path, TruthPage& page);

// The stave a point belongs to (nearest by its lines), or null.
const TruthStave* StaveOf(const TruthPage& page, double x, double y);

struct LabelledWindow {
    XYWHRect rect;
    int32_t label = 171;
};

// The nets this exporter cuts windows for, by file name.
const std::vector<std::string>& CutNets();

// Windows of net around the page's true glyphs (positives) and around other ink
// and random spots (labelled 171, or 96 for the musical-symbols net, which has no
// 171); jitter moves centres by up to a tenth of a spacing, seeded, and adds
// movedCopies more windows of each flag, moved by up to an eighth of the stave
// height vertically and a fifth of a spacing horizontally.
std::vector<LabelledWindow> WindowsOf(const std::string& net, const TruthPage& page, unsigned seed, bool jitter,
                                      int movedCopies = 0);

// The window of net centred on a glyph box, as the net's caller cuts it (the
// positives of WindowsOf without jitter); width 0 when the net has no rule.
XYWHRect WindowAround(const std::string& net, const Box& glyph, const TruthStave& stave, const TruthPage& page);

// The truth label of a window a recogniser handed to net: the class of the true
// glyph its centre falls on, else 171 (96 for the musical-symbols net, whose
// candidate rectangles must mostly cover the glyph); -1 for a glyph the net has no class for.
int32_t LabelOf(const std::string& net, const XYWHRect& window, const TruthPage& page);

// A window of the page the run turned by turn degrees (as the truth's skew
// counts them) into an image turnedWidth x turnedHeight, moved back into the
// frame of the page's glyph list; r itself when the run did not turn it.
XYWHRect UnturnedWindow(const XYWHRect& r, double turn, int turnedWidth, int turnedHeight, const TruthPage& page);

} // namespace netcrops
