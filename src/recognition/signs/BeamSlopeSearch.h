#pragma once
// The beam leaving either end of a stem, found on the page bitmap: a short
// dark stroke beside the stem end, its slope fitted from a table of angles,
// followed both ways while it stays dark, its outside light, for four line
// thicknesses; at most one end keeps its line.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "recognition/engine/Geometry.h"

class CBeamInkWindow;
class CLocStem;
class ILocPage;
class CStaveParams;
struct CStemBeamLine;

// Ink counts of the rows from top on over the columns [x0, x0 + S), as
// prefix sums: prefix[i] the ink of rows top .. top + i - 1.
struct CBeamRowBand {
    int end = 0, x0 = 0, top = 0;
    std::vector<int32_t> prefix;
};

// A segment with its score; score -1 (all values 0) is none.
struct ScoredSegment {
    CLineSegment seg;
    int32_t score = -1;
    int32_t outer = -1; // ink of the band outside, per mille
    bool None() const { return score < 0; }
};

class CBeamSlopeSearch {
public:
    CBeamSlopeSearch(const CLocStem& stem, ILocPage& owner, const CStaveParams& params);

    // At most one of the two ends (0 top, 1 bottom) keeps a valid line.
    void Run(CStemBeamLine& top, CStemBeamLine& bottom) const;
    ScoredSegment SearchEnd(int end) const;

    // The steps, open for their tests.
    ScoredSegment FindAt(int end, int t) const;
    ScoredSegment InitialScan(int t, int end) const;
    bool LacksInk(const CLineSegment& seg) const;
    ScoredSegment FitSlope(const ScoredSegment& r, int end) const;
    ScoredSegment ExtendBothWays(const ScoredSegment& f, int end) const;
    ScoredSegment EndProbe(const ScoredSegment& f, int direction) const;
    ScoredSegment Extend(const ScoredSegment& probe, int end, int direction) const;
    ScoredSegment RefineEnd(const ScoredSegment& probe, const ScoredSegment& cur, const ScoredSegment& res) const;
    ScoredSegment TrimEnd(const ScoredSegment& seg, int average, int direction) const;
    ScoredSegment CheckOuterSide(const ScoredSegment& r, int end) const;
    static ScoredSegment PickBest(const std::vector<ScoredSegment>& list, int S);

    // Per-mille ink of the rows the segment covers; -1 when it leaves the page.
    int Ink(const CLineSegment& seg) const;
    bool InPage(const CLineSegment& seg) const;
    static int YAt(const CLineSegment& seg, int x);
    static XYWHRect Bounds(const CLineSegment& seg);

private:
    int Black(const CLineSegment& seg) const;
    // Ink of the line moved by -m .. m rows, into inks[0 .. 2m]; -1 off the page.
    void InkOfShifts(const CLineSegment& seg, int m, std::vector<int>& inks) const;
    // The page's ink of the columns x0 .. x0 + columns - 1 at one end of
    // the stem, high enough for every fit of that end; made once, null
    // without a page.
    const CBeamInkWindow* EndWindow(int end, int x0, int columns) const;

    // The ink of the initial scans of an end from the start x0: null when
    // the probes leave the page.
    const CBeamRowBand* ScanBand(int end, int x0) const;
    // Rise over f columns of slope k: up for even k, down for odd, tangent k / 2.
    static int SlopeRise(int f, int k);
    // The rises of the 40 slopes over f columns and the rows of their traces
    // from row 0, with their lowest and highest rows: the same for every fit
    // at one spacing,
    // kept by each thread.
    struct SlopeTraces {
        int columns = -1;
        std::vector<int> rows;
        std::array<int, 40> rises{}, lowest{}, highest{};
    };
    static const SlopeTraces& Traces(int f);

    struct EndWindowEntry {
        int end = 0, x0 = 0, columns = 0;
        std::shared_ptr<const CBeamInkWindow> window;
    };
    mutable std::vector<EndWindowEntry> endWindows;
    mutable std::deque<CBeamRowBand> scanBands; // a deque: a band handed out stays in place
    const CLocStem& stem;
    ILocPage& owner;
    const CStaveParams& params;
    int S = 0;
    int pageWidth = 0, pageHeight = 0;
};

// tan 2k degrees, k = 0 .. 19.
extern const float kBeamSlopeTangents[20];
