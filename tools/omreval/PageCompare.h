#pragma once
// Compares what recognition found on one page with the page's truth file:
// staves and barlines as the page analysis found them, note heads of the
// page score with their pitch and duration, and the clef, key and time
// signature the page score holds in effect where the truth shows one.
// Truth files without glyph lists (the page fixtures) score staves and
// barlines only; older glyph lists without pitches score no notes.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PageTruth.h"

namespace omreval {

// A stave of the page analysis: its lines measured at x, its barlines.
struct FoundStave {
    int x = 0;
    std::vector<int> lineY;
    std::vector<std::pair<int, int>> bars;  // left and right x
};

// A note head of the page score, where it was found on the page.
struct FoundHead {
    pagetruth::Box box;
    int pitch = -1;         // MIDI key, middle C 60
    int durationLog = -9;   // 0 whole, 1 half, 2 quarter, ...
    int dots = 0;
};

// What the page score holds in effect at a place of the page.
struct FoundContext {
    bool found = false;     // the place lies in a measure of the page score
    int clef = 0;           // the clef kind (1 treble, 2 bass, 3 mezzo-soprano, 4 alto, 5 tenor, ...)
    int key = 0;            // sharps, or flats as negative
    int numerator = 0;      // the time signature; denominator 0 for the symbols
    int denominator = 0;
};

struct FoundPage {
    int thickness = 1;  // the page's line thickness
    // A page the run turned to straighten it: the degrees it was turned by
    // (as the truth's skew counts them) and the turned image's size.
    double turn = 0;
    int width = 0, height = 0;
    std::vector<FoundStave> staves;
    // Staves per system, top to bottom, as the page analysis joined them.
    std::vector<int> systems;
    std::vector<FoundHead> heads;
    // The context at page point (x, y); null scores no clefs, keys or metres.
    std::function<FoundContext(int x, int y)> contextAt;
    // Given, hears a line for every true head missed or read wrong.
    std::function<void(const std::string&)> noteError;
};

struct Tally {
    int truth = 0;
    int right = 0;
    void Add(const Tally& t) { truth += t.truth, right += t.right; }
};

// "name right/truth (percent %)", or "name n/a" with no truth.
std::string Rate(const char* name, const Tally& t);

struct PageScore {
    Tally staves, bars, notes, clefs, keys, times;
    // Pages whose every stave was found, in the truth's systems where it gives them.
    Tally pages;
    int headsFound = 0, pitchRight = 0, durationRight = 0, extraHeads = 0;
    void Add(const PageScore& s);
};

// Scores one page. Truth positions are turned by the page's skew (about its
// centre) into the image, as the degraded training pages were turned, and
// then as the run turned the page.
PageScore ComparePage(const pagetruth::TruthPage& truth, const FoundPage& found);

// One line of rates, "pages whole 1/1 (100.0 %), staves 5/5 (100.0 %), barlines ..., notes ..., clefs ...".
std::string Describe(const PageScore& s);

}  // namespace omreval
