#pragma once
// The test of a one-measure repeat sign (a thick rising slash between two
// dots, between the second and fourth stave lines): the candidate box is
// placed, fitted to the sign's ink and scored row by row. The repeat finder
// offers the symbol finder's candidates to it and asks the simile-mark net.
// Reads: the page bitmap and the stave table. Emits: nothing; answers only.

#include <cstdint>

#include "recognition/page/StaveTable.h"
#include "recognition/signs/MultiSymbolFinder.h"

class CPageBitmap;
class CPageLocalizer;
namespace tessel {
class Tessel;
}

class CMeasureRepeatTest {
public:
    static constexpr double kAccept = 0.62;
    static constexpr double kStrong = 0.81;

    CMeasureRepeatTest(const CPageBitmap* bitmap = nullptr, const CStaveTable* staves = nullptr);
    void Attach(const CPageBitmap* bitmap, const CStaveTable* staves);

    // The box: left and top the first column and row, right and bottom one past
    // the last. True when it may be a measure-repeat sign; the box is then the fitted one.
    bool Test(int stave, int left, int top, int right, int bottom);
    // The score's verdict: accepted from 0.62 on, weak below 0.81.
    static bool Accept(double score, bool& weak);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool weak = false;
    double score = 0;

    // The steps, public for the tests.
    bool CheckPosition();
    bool FitBox();
    double ShapeScore();

private:
    struct Run {
        int colour = -1;
        int start = 0, end = 0;
    };
    struct Reference {
        int a = 0, b = 0;
    };
    int Line(int k) const { return cut.lineY[k]; }
    int ColumnCount(int x) const;
    Run SolidRun(int y, int x) const;
    int RowRuns(int y, Run& first, Run& last) const;
    double PassScore(int fromRow, int toRow, bool upper, int& rows) const;
    double DotValue(int n, const Reference& ref, const Run& run, int& p) const;
    static double SlashValue(int n, const Reference& ref, const Run& run);

    int32_t staveIndex = 0;
    const CPageBitmap* bitmap = nullptr;
    const CStaveTable* staves = nullptr;
    CStaveCut cut;
    int32_t g = 2, k = 2, m = 3;
};

// The symbol finder's repeat search: a box the test accepts is centred in a
// square as high as the stave for the simile-mark net; class 193 files the
// fitted box in the page's measure-repeat manager with the weak flag.
class CMeasureRepeatFinder : public CCandidateRecognizer {
public:
    CMeasureRepeatFinder(CPageLocalizer& page, tessel::Tessel* engine);
    bool Try(LTRBRect& rect, int stave) override;

private:
    CPageLocalizer& page;
    tessel::Tessel* engine;
    CMeasureRepeatTest test;
};
