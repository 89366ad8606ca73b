#pragma once
// The time signatures of a page: entries of one signature each, with one
// component per stave or per find, from the structural search at the stave
// starts and barlines and from the net pass over every stave.
// Reads: the stave localisers, the page bitmap, the engine's two time-
// signature nets. Emits: time signatures to the page score builder.

#include <cstdint>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/LocMgr.h"

class CPageBitmap;
class CStaveLocalizer;
struct CStaveCut;
namespace tessel {
class Tessel;
}

// The ink of single page columns between two rows, in a few slots (one per
// band of rows that moves along the page). Each column of a slot keeps the
// rows of its last count, so a search asking about the same columns again
// and again counts each once while its rows stay.
class CColumnBandInk {
public:
    static constexpr int kSlots = 16;
    // Forgets every count; a null bitmap leaves it inactive.
    void Reset(const CPageBitmap* bitmap);
    bool Active() const { return bitmap != nullptr; }
    // The ink of column x in rows [top, bottom); x on the page, 0 <= slot < kSlots.
    int Ink(int slot, int x, int top, int bottom)
    {
        std::vector<Entry>& columns = bandColumns[size_t(slot)];
        if (columns.empty())
            Allocate(columns);
        Entry& e = columns[size_t(x)];
        if (e.top != top || e.bottom != bottom)
            Count(e, x, top, bottom);
        return e.ink;
    }

private:
    struct Entry {
        int32_t top = -1, bottom = -1, ink = 0;
    };
    void Allocate(std::vector<Entry>& columns) const;
    void Count(Entry& e, int x, int top, int bottom) const;
    const CPageBitmap* bitmap = nullptr;
    std::vector<Entry> bandColumns[kSlots];
};

class CLocMgrTimeSign : public CLocMgr {
public:
    struct Component {
        LTRBRect rect;
        uint8_t byNets = 0;
    };
    struct TimeSignData : TLocMgrData {
        int32_t numerator = 0;   // 0 for a symbol
        int32_t denominator = 0; // the symbol's code: 4 common, 2 cut time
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

    // The column spans of a stave's barlines, first and last column.
    using BarlineSpans = std::vector<std::pair<int, int>>;
    // The net pass over every stave; a null engine finds nothing. barlines:
    // per stave, the barlines after its opening signs; no candidate takes in
    // their columns.
    void LocateByNets(tessel::Tessel* engine, const std::vector<BarlineSpans>& barlines = {});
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
    void SearchStave(int n, tessel::Tessel& engine, const BarlineSpans& barlines, std::vector<Found>& found);
    void AddFound(std::vector<Found>& found, int stave, const XYWHRect& rect, int numerator, int denominator) const;
    bool StemReaches(const CStaveLocalizer& stave, const XYWHRect& rect, int widen, int reachAbove,
                     int reachBelow) const;
    // Whether IsSpaceFilled holds for any of the columns x - 2 to x + 2.
    bool SpaceFilledNear(const CStaveLocalizer& stave, const CStaveCut& cut, int x, int step, bool wide) const;
    // Column inks of the spaces while the net pass runs.
    mutable CColumnBandInk spaceInk;
};
