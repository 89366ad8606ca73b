#pragma once
// The time signatures of a page: entries of one signature each, with one
// component per stave or per find, from the structural search at the stave
// starts and barlines and from the net pass over every stave.
// Reads: the stave localisers, the page bitmap, the engine's two time-
// signature nets. Emits: time signatures to the page score builder.

#include <cstdint>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/localisers/LocMgr.h"

class CStaveLocalizer;
struct CStaveCut;
namespace tessel {
class Tessel;
}

class CLocMgrTimeSign : public CLocMgr {
public:
    struct Component {
        LTRBRect rect;
        uint8_t byNets = 0;
    };
    struct TimeSignData : TLocMgrData {
        int32_t numerator = 0;    // 0 for a symbol
        int32_t denominator = 0;  // the symbol's code: 4 common, 2 cut time
        std::vector<Component> components;
    };
    static constexpr int kMaxCandidates = 1000;

    using CLocMgr::CLocMgr;
    // The structural search's entries: the first stave of a system starts
    // one, the others join the last entry when its values are theirs.
    void AddComponent(bool first, int stave, const LTRBRect& rect, int numerator, int denominator);
    const TimeSignData& Entry(int i) const { return Item<TimeSignData>(i); }
    // Left to right within a stave: a signature is set against the one in
    // effect before it, so a 4/4 after a 3/8 must not meet an earlier 4/4.
    int Compare(int a, int b) const override;
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
    void MarkInMask(CWorkImageMask& mask) const override;
    // The last signature of its system within a stave height of the stave's end.
    bool IsCourtesy(int i) const;
    // The first component meeting the rectangle replaces it.
    bool FindAt(LTRBRect& rect) const;

    // The net pass over every stave; a null engine finds nothing.
    void LocateByNets(tessel::Tessel* engine);
    void RemoveStemsUnderTimeSignatures();
    // Overlapping entries of one system are joined or one of them goes.
    void MergeOverlapping();
    // True when the candidate list filled during the last net pass.
    bool candidatesFull = false;

    // ---- Region tests around a candidate on one stave.
    static XYWHRect SplitUpper(const XYWHRect& rect, const CStaveCut& cut, int spacing);
    static XYWHRect SplitLower(const XYWHRect& rect, const CStaveCut& cut, int spacing);
    XYWHRect SquareOnStave(const XYWHRect& rect, const CStaveLocalizer& stave) const;
    bool IsSpaceFilled(const CStaveLocalizer& stave, const CStaveCut& cut, int x, int step, bool wide) const;
    bool AnySpaceFilledAt(const CStaveLocalizer& stave, int x) const;
    bool SpacesFilledAcross(const CStaveLocalizer& stave, const XYWHRect& rect) const;
    XYWHRect ExtendVertically(const XYWHRect& rect, const CStaveLocalizer& stave) const;
    // The density rule of the space test (density and line thickness per mille):
    // a space is filled above the limit.
    static bool DensityFills(int density, int thickness, bool wide);
    static int DensityLimit(int thickness, bool wide);

private:
    struct Found {
        int stave;
        int system;
        LTRBRect rect;
        int numerator, denominator;
        std::vector<Component> components;
    };
    void SearchStave(int n, tessel::Tessel& engine, std::vector<Found>& found);
    void AddFound(std::vector<Found>& found, int stave, const XYWHRect& rect, int numerator, int denominator) const;
    bool StemReaches(const CStaveLocalizer& stave, const XYWHRect& rect, int widen, int reachAbove,
                     int reachBelow) const;
    // Whether IsSpaceFilled holds for any of the columns x - 2 to x + 2.
    bool SpaceFilledNear(const CStaveLocalizer& stave, const CStaveCut& cut, int x, int step, bool wide) const;
    // Ink of one column between two rows, kept per space while a stave is
    // searched: the search asks about the same columns many times.
    int ColumnInk(int step, int x, int top, int bottom) const;
    struct SpaceInk {
        int top = -1, bottom = -1;
        std::vector<int32_t> counts;  // -1: not yet counted
        std::vector<int32_t> touched;
    };
    mutable std::vector<SpaceInk> spaceInk;
    mutable bool keepSpaceInk = false;
};
