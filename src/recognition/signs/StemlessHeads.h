#pragma once
// Note heads without a stem inside one candidate box: the box cut into bands
// about a spacing high, each band tested for a hollow oval head (hole, shape
// moments, stave step, ledger lines), chord neighbours half a step beside an
// accepted head, and the whole-notes net's word on every head.

#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/NoteLocalizer.h"

class CPageBitmap;
class ILocPage;
class CStaveParams;
class CStaveLocalizer;

// Hu's moment invariants of the black pixels of one box, the offsets in
// units of half the box's diagonal from its centre.
class CShapeMoments {
public:
    explicit CShapeMoments(const CPageBitmap& bitmap) : bitmap(bitmap) {}
    // Columns x0 .. x1 - 1, rows y0 .. y1 - 1.
    void Compute(int x0, int y0, int x1, int y1);
    // The mean of (dx / R)^a (dy / R)^b over the black pixels; 0 without ink
    // or for a box narrower or lower than 2.
    double Moment(int a, int b) const;
    double Invariant1() const;
    double Invariant2() const;
    double Invariant3() const;
    double Invariant4() const;
    double Invariant5() const;
    double Invariant6() const;

    int32_t count = 0;

private:
    // The mean over the black pixels of px[column] * py[row].
    double Sum(const std::vector<double>& px, const std::vector<double>& py) const;

    const CPageBitmap& bitmap;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<uint8_t> black; // the box's pixels, row by row
    double mu11 = 0, mu20 = 0, mu02 = 0, mu12 = 0, mu21 = 0, mu30 = 0, mu03 = 0;
};

class CStemlessHeadTest {
public:
    explicit CStemlessHeadTest(ILocPage& page);

    // Rebuilds the group from the box; true when it holds a head. False for
    // a stave that is not on the page.
    bool FindHeads(const LTRBRect& box, int stave);
    int HeadCount() const { return group.count; }
    const CStemlessHeadGroup& Group() const { return group; }
    void ClearHeads() { group.count = 0; }
    void AddHead(const LTRBRect& rect, int step) { group.Add(rect, step); }

    // One band: refined, tested; appended to the group when accepted.
    bool TryHead(LTRBRect& band);
    // The measures of the last test, for the tests.
    int strokeCount = 0;
    int holeWidth = 0, holeHeight = 0;
    int currentStep = 0;
    int ledgerFound = 0, ledgerExpected = -1;
    bool crossing = false;

private:
    bool SetStave(int stave);
    bool RefineBox(LTRBRect& b);
    void TrimRows(LTRBRect& b) const;
    void TrimColumns(LTRBRect& b) const;
    void CompleteHollow(LTRBRect& b) const;
    int TestHead(const LTRBRect& b);
    void FindCrossingLine(const LTRBRect& b);
    void MeasureHole(const LTRBRect& b);
    void MeasureHoleAt(const LTRBRect& b, int column, int& width, int& height, double& rising, int& meanWidth) const;
    int StaveStep(const LTRBRect& b) const;
    int CountStrokes(const LTRBRect& b) const;
    int CheckLedgers(const LTRBRect& b);
    void TryNeighbours(const LTRBRect& b);
    void FilterByNet();

    bool Black(int x, int y) const;
    int ColumnRunLength(int x, int y) const; // 0 on white

    ILocPage& page;
    const CPageBitmap* bitmap = nullptr;
    const CStaveLocalizer* stave = nullptr;
    int staveIndex = 0;
    double d = 0;
    int T = 0;
    int bandCount = 0;
    int crossingY = 0;
    double risingShare = 0;
    int meanHoleWidth = 0;
    int acceptedHeads = 0;
    double meanHeadHeight = 0, meanHeadWidth = 0;
    CStemlessHeadGroup group;
    std::vector<int16_t> profile;
};
