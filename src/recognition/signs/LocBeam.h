#pragma once
// The page's beams: each a line with the stems it joins (named by stave
// and stem-table index), built from the beam pieces the stems found at
// their ends, kept in step with every change of the stem tables, and
// emitted with their stems into the page score.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "recognition/signs/LocMgr.h"
#include "recognition/signs/LocStem.h"

class CStaveParams;
class CWorkImageMask;

inline constexpr int kMaxBeamStems = 32;
inline constexpr int kMaxColumnStems = 15;

struct CBeamStemEntry {
    int32_t stave = -1;
    int32_t stem = -1;
    int32_t end = 0; // 0: the stem's top end meets the beam, 1: its bottom end

    friend bool operator==(const CBeamStemEntry&, const CBeamStemEntry&) = default;
};

class CLocBeamPage {
public:
    explicit CLocBeamPage(ILocPage* owner = nullptr);

    // The entry's index; -1 for a 33rd stem (or, with a join flag clear, a stem of a stave the beam cannot reach).
    int AddStem(int s, int m, int e);
    void RemoveStem(int k);
    bool HasStem(int s, int m) const;
    // The entry with that stave, stem and end; -1 when none.
    int FindStem(int s, int m, int e) const;
    // Entry k; CLocExc_BadNumStem outside 0 .. count - 1.
    const CBeamStemEntry& GetStemInfo(int k) const;
    void SetStemInfo(int k, int s, int m, int e);
    CLocStem& GetStemEntry(int k) const;
    // The other's entries this one lacks; refusals are skipped.
    void AddStemsOf(const CLocBeamPage& other);
    // By stave ascending, then stem index descending (left to right).
    void SortStems();
    // (the stave most entries name, the first of equals; 1 when at least half meet the beam at their bottom end).
    // CLocExc_NoStemsInBeam without stems.
    std::pair<int, int> MajorityStave() const;
    // The stave that holds the beam group; -1 undecided or without staves.
    int HomeStave() const;
    // True when one end of the stem meets the line; that end in side.
    bool StemTouches(const LTRBRect& stem, int tol, int& side, const CStaveParams& params) const;
    int StemCount() const { return stemCount; }
    // The union of the line's box and its stems' rectangles.
    LTRBRect GroupBox() const;

    CStemBeamLine line;
    int32_t stemCount = 0;
    int32_t seedCount = 0;
    std::array<CBeamStemEntry, kMaxBeamStems> stems{};
    int32_t joinAbove = 1;
    int32_t joinBelow = 1;
};

// The stretches of one beam that lie on one side of it.
class CBeamWalker {
public:
    // side 0: all stems; positive: stems whose centre lies below the line; negative: above it.
    CBeamWalker(const CLocBeamPage& beam, int side);
    // The next segment's line; empty (valid 0) at the end.
    CStemBeamLine NextSegment();
    int StemCount() const { return int(stems->size()); }

private:
    void FindSegment(int from);
    bool Carries(const CLocStem& stem, int leftOrRight) const;

    const CLocBeamPage* beam;
    int side;
    int first = 0, last = 0;
    std::shared_ptr<std::vector<CLocStem*>> stems;
};

class CLocMgrBeam : public CLocMgr {
public:
    explicit CLocMgrBeam(ILocPage* owner) : CLocMgr(owner) {}

    void Clear() override
    {
        beams.clear();
        longestBeam = 0;
    }
    void Prepare() override { BuildBeams(); }
    int EmitAll(CPageScoreBuilder& builder, int cursor) override;
    void MarkInMask(CWorkImageMask&) const override {}
    // Returns the bands marked.
    int MarkBeamsInMask(CWorkImageMask& mask);

    // The building pass, after the stems were examined and their heads measured.
    void BuildBeams();
    int GetBeamCount() const { return int(beams.size()); }
    CLocBeamPage& GetBeam(int n);
    const CStaveParams& GetBeamStaveParams(int n);
    int GetBeamStart(int n, PixelPoint& out) const;
    int GetBeamEnd(int n, PixelPoint& out) const;

    // Bookkeeping of the stem tables.
    void RemoveStemIndex(int s, int p);
    void ShiftStemIndices(int s, int p, int split);
    // Many stems of stave s left at once (drop[i] set); one pass over the entries.
    void RemoveStemIndices(int s, const std::vector<uint8_t>& drop);
    void RecountMinorityEnds();

    // Steps of the building pass, open to the tests.
    void CollectStemSegments(CLocStem& stem, CStaveParams& params, int s, int m);
    void NewBeam(const CStemBeamLine& seg, int s, int m, int e);
    void Reposition(int n);
    void AttachStems();
    void ExtendToDistantHeads();
    bool HasHeadAtFarEnd(int e, const CLocStem& stem, int s) const;
    XYWHRect FarHeadRegion(int s, int m, int direction);
    bool AbsorbStems(int s, int m, XYWHRect r, int e);
    std::vector<int> CollectColumnStems(const LTRBRect& rect, int s);
    void MergeBeams();
    bool IsInnerBeamLine(const CLocBeamPage& a, const CLocBeamPage& b);
    void TrimBeamsToStems();
    void PruneBeams();
    // A beam found from one stem that joins two, whole between them: kept at a shorter length.
    bool IsWholeShortPair(const CLocBeamPage& b) const;
    // 1 when A and B share a stem: dropFirst tells which goes; the other takes its stems.
    int ResolveOverlap(CLocBeamPage& a, CLocBeamPage& b, bool& dropFirst);
    void ExtendToStems(CLocBeamPage& beam);
    void NormaliseBeamThickness();
    void RecountSegmentLines();
    void AttachBeamsToStems();

    std::vector<CLocBeamPage> beams;

private:
    int32_t longestBeam = 0; // the longest line collected so far: the scans start where it can reach
    // False when the cursor cannot be placed on stave S; drop: the beam goes.
    bool EmitBeam(CPageScoreBuilder& builder, int cursor, CLocBeamPage& b, int index, int S, bool& drop);
};
