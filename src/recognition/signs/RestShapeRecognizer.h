#pragma once
// Rests from the page bitmap alone: block rests hanging from or standing on
// a stave line, the quarter-rest scorer, the box fitting they share, and
// the rests net's answer on a square around a candidate.
// Codes: 2 whole, 3 half, 4 quarter, 5 eighth, 6 sixteenth, 7 thirty-second, 15 none.

#include <cstdint>
#include <vector>

#include "recognition/engine/EngineImage.h"
#include "recognition/engine/Geometry.h"
#include "recognition/page/StaveTable.h"

class CPageBitmap;
class ILocPage;
struct CStaveTable;
namespace tessel {
class Tessel;
struct SymbolData;
} // namespace tessel

inline constexpr int kNoRest = 15;
struct RestFeatureRange;

class CRestShapeRecognizer {
public:
    CRestShapeRecognizer(ILocPage* localizer, const CPageBitmap* bitmap, const CStaveTable* staves,
                         tessel::Tessel* engine);
    virtual ~CRestShapeRecognizer() = default;

    bool RecognizeRest(LTRBRect& box, int stave, int& code, int& confidence);
    bool SelectStave(const LTRBRect& box, int stave);
    bool IsBlockRest(const LTRBRect& box);
    // The scorers are virtual so that tests can stand in for them.
    virtual bool IsQuarterRest(LTRBRect& box, int& confidence);
    virtual bool IsEighthRest(LTRBRect& box, int& confidence);
    bool IsSixteenthRest(LTRBRect& box, int& confidence);
    bool IsThirtySecondRest(LTRBRect& box, int& confidence);
    // Two wide bands of ink down the box's left side, alike in width, and a
    // narrow stroke of half a spacing or more below them.
    bool TwoHeadsOverStem(const LTRBRect& box) const;
    // After SelectStave: a block within the stave whose ink meets neither the line above nor the
    // line below (two dots run together, a blot): a whole rest hangs from its
    // line and a half rest sits on its own, so it is neither.
    bool FloatsInSpace(const XYWHRect& rect) const;

    // Head boxes: 0 the lower or single head, 1 the middle head, 2 the upper head.
    struct Head {
        LTRBRect box;
        double height = 0, width = 0, fill = 0;
        bool found = false;
    };
    void FindEighthHead(const LTRBRect& box);
    void FindSixteenthUpperHead(const LTRBRect& box);
    // Virtual so that tests can place the lower head.
    virtual void FindSixteenthLowerHead(const LTRBRect& box);
    void FindThirtySecondUpperHead(const LTRBRect& box);
    void FindThirtySecondMiddleHead(const LTRBRect& box);
    void FindThirtySecondLowerHead(const LTRBRect& box);
    void FindStem(const LTRBRect& box);

    void FitRows(LTRBRect& box, int xa, int xb) const;
    void GrowColumns(LTRBRect& box, int y0, int y1) const;
    void GrowAcrossStave(LTRBRect& box) const;
    void TrimColumns(LTRBRect& box) const;
    bool IsRoughColumnProfile(const LTRBRect& rect) const;

    // The rests net on a square around rect; code 2 to 7, or 15 (net asked,
    // no rest) with an all-zero result. With image, the net looks at it in
    // place of the page, its top left corner at (x0, y0) of the page.
    void ClassifyRestByNet(tessel::SymbolData& result, const XYWHRect& rect, int stave, int& code,
                           const tessel::Image* image = nullptr, int x0 = 0, int y0 = 0);

    bool hangs = false;
    bool sits = false;
    double blockHeight = 0, blockWidth = 0, blockFill = 0, blockScore = 0;
    double quarterScore = 0;
    double quarterFeatures[13] = {};
    double flaggedScore = 0;
    Head heads[3];
    LTRBRect stemBox;
    double stemLength = 0, stemWidth = 0;

protected:
    virtual double ScoreQuarter(const LTRBRect& box);

private:
    CStaveCut CutAt(int x) const;
    bool OnStaveLine(int y, const CStaveCut& cut) const;
    bool PlainRow(int y, int xa, int xb, int& colour) const;
    bool WhiteColumn(int x, int y0, int y1) const;
    int CountRow(int y, int left, int right) const;
    int CountColumn(int x, int top, int bottom) const;
    void CommonFeatures(const LTRBRect& box, int k, double* f) const;
    void TrimBottom(LTRBRect& box) const;
    enum class HeadAdjust { None, Upper, Lower, Cut };
    // roundHeads: a head whose first rows fall short of its left column is
    // walked from its first row inked there (the thirty-second's heads).
    void FindZoneHead(const LTRBRect& box, Head& head, int zoneTop, double k, const Head* above, bool halfColumn,
                      bool shortHeads, HeadAdjust adjust, bool lowest, bool roundHeads = false);
    void SetHeadFeatures(Head& head) const;
    // The score of a flagged rest's features (table: its feature table);
    // at threshold or above the box becomes the fitted one.
    bool Passes(const double* f, const RestFeatureRange* table, int count, double threshold, const LTRBRect& fitted,
                LTRBRect& box, int& confidence);
    int WholeOrHalf(const XYWHRect& rect, const CStaveCut& cut) const;
    // A block the net calls a whole or half rest whose ink runs on, as thick,
    // a spacing past either end is a piece of a beam: a rest stands free.
    bool BlockRunsOn(const XYWHRect& rect) const;
    int Join(const XYWHRect& rect, const CStaveCut& cut, bool up) const;
    int Black(const XYWHRect& rect) const;

    ILocPage* m_localizer;
    const CPageBitmap* m_bitmap;
    const CStaveTable* m_staves;
    tessel::Tessel* m_engine;
    mutable std::vector<int16_t> m_work;
    int m_height = 0, m_width = 0, m_thicknessFifth = 0, m_reach = 0;
    int m_spacing = 0, m_thickness = 0;
    CStaveRecord m_stave{};
};
