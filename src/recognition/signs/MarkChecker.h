#pragma once
// Dynamics and pedal marks from the symbol finder's candidates: each mark
// kind is a manager rating a candidate by size gates, the distance of its
// moment invariants to the mark's reference and letter tests; the mark
// checker grows a candidate to its ink, measures it once and adds it to the
// best-rated manager.
// Reads: the page bitmap, the stave table, the engine's pedal net. Emits:
// dynamics and pedal chunks to the page score builder.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/MultiSymbolFinder.h"

class CPageBitmap;
struct CStaveTable;
namespace tessel {
class Tessel;
}

// The six invariants x 1000 and the ink pixel count.
using MarkFeatures = std::array<int32_t, 7>;

class CSymbol : public CLocMgr {
public:
    CSymbol(ILocPage* owner, int typeId, std::array<int32_t, 6> reference, int maxDistance)
        : CLocMgr(owner), typeId(typeId), reference(reference), maxDistance(maxDistance)
    {}
    // A distance (>= 0) when the candidate is this mark, -1 otherwise.
    virtual int Recognize(const LTRBRect&, int, const MarkFeatures&) { return -1; }
    void AddItem(int stave, const LTRBRect& rect);
    bool ContainsRect(const LTRBRect& rect, int stave) const;
    // The first item touching the rectangle: its index, the rectangle replaced by the item's; -1 none.
    int FindOverlapping(LTRBRect& rect) const;
    // The distance of the features to the reference.
    double Distance(const MarkFeatures& features) const;
    double Distance(const MarkFeatures& features, const std::array<int32_t, 6>& to) const;

    const CStaveTable* staves = nullptr;
    const int typeId;
    const std::array<int32_t, 6> reference;
    const int maxDistance;

protected:
    // The spacing of the stave, 0 without one.
    int Spacing(int stave) const;
    const CPageBitmap* Bitmap() const;
};

class CDynamicSymbol : public CSymbol {
public:
    using CSymbol::CSymbol;
    int EmitAll(CPageScoreBuilder& builder, int cursor) override;
    // The dynamics kind of the chunk, 0 for a mark that is not emitted.
    int Kind() const;

    bool HasLetterP(LTRBRect rect, int stave) const;
    bool HasLetterPRight(const LTRBRect& rect, int stave) const;
    bool HasLetterPLeft(const LTRBRect& rect, int stave) const;
    bool HasLetterM(const LTRBRect& rect, int stave) const;
    bool HasLetterF(const LTRBRect& rect, int stave) const;

protected:
    // The gate and distance shared by the leaves: -1 or the distance.
    int GateAndDistance(const MarkFeatures& features, bool gate) const;
    int ColumnInk(int x, int top, int bottom) const;
    int RowInk(int y, int left, int right) const;
    bool Ink(int x, int y) const;
};

#define MELVORA_DYNAMIC(Name)                                                           \
    class Name : public CDynamicSymbol {                                                \
    public:                                                                             \
        explicit Name(ILocPage* owner);                                           \
        int Recognize(const LTRBRect& rect, int stave, const MarkFeatures& f) override; \
    };
MELVORA_DYNAMIC(CDynamicPP)
MELVORA_DYNAMIC(CDynamicP)
MELVORA_DYNAMIC(CDynamicMP)
MELVORA_DYNAMIC(CDynamicFP)
MELVORA_DYNAMIC(CDynamicMF)
MELVORA_DYNAMIC(CDynamicF)
MELVORA_DYNAMIC(CDynamicFF)
MELVORA_DYNAMIC(CDynamicSFZ)
#undef MELVORA_DYNAMIC
class CDynamicSF : public CDynamicSymbol {
public:
    explicit CDynamicSF(ILocPage* owner);
    int Recognize(const LTRBRect& rect, int stave, const MarkFeatures& f) override;
    // The s left of the f: its rectangle, false when the left part is no s.
    bool IsolateS(const LTRBRect& rect, int stave, LTRBRect& s) const;
};
// Kinds that are never recognised; they exist so that every dynamics kind has its manager.
class CDynamicPPPP : public CDynamicSymbol {
public:
    explicit CDynamicPPPP(ILocPage* owner) : CDynamicSymbol(owner, 0, {}, 20) {}
};
class CDynamicPPP : public CDynamicPPPP {
    using CDynamicPPPP::CDynamicPPPP;
};
class CDynamicFFF : public CDynamicPPPP {
    using CDynamicPPPP::CDynamicPPPP;
};
class CDynamicFFFF : public CDynamicPPPP {
    using CDynamicPPPP::CDynamicPPPP;
};

class CPedalSymbol : public CSymbol {
public:
    using CSymbol::CSymbol;
    // Press sign kind 1, release sign kind 0.
    int EmitAll(CPageScoreBuilder& builder, int cursor) override;
};
class CPedalPed : public CPedalSymbol {
public:
    explicit CPedalPed(ILocPage* owner);
    int Recognize(const LTRBRect& rect, int stave, const MarkFeatures& f) override;
};
class CPedalStar : public CPedalSymbol {
public:
    explicit CPedalStar(ILocPage* owner);
    int Recognize(const LTRBRect& rect, int stave, const MarkFeatures& f) override;
};

// The container's mark managers: the thirteen dynamics in the checker's
// order, then the press and release signs.
struct CMarkManagers {
    explicit CMarkManagers(ILocPage* owner);
    static constexpr int kDynamics = 13;
    static constexpr int kPed = 13;
    static constexpr int kStar = 14;
    std::array<std::unique_ptr<CSymbol>, 15> marks;
    CSymbol& operator[](int i) const { return *marks[size_t(i)]; }
    void Clear();
    int EmitAll(CPageScoreBuilder& builder, int cursor);
    // True when the rectangle touches a located press sign, release star or
    // dynamics mark (fp not asked), tried in that order; the rectangle becomes the mark's.
    bool Hits(LTRBRect& rect) const;
    // True when a text of that many characters explains no more than the mark
    // it lies on: a press sign (at most 3), any release star, a dynamics mark
    // (at most its letters). Every hit replaces the rectangle, fitting or not.
    bool HitsText(LTRBRect& rect, size_t length) const;
};

class CMarkChecker : public CCandidateRecognizer {
public:
    static constexpr int kThreshold = 80;
    CMarkChecker(ILocPage& container, const CStaveTable& staves, bool pedals, tessel::Tessel* engine);

    bool Try(LTRBRect& rect, int stave) override { return Check(rect, stave); }
    bool Check(LTRBRect& rect, int stave);
    bool GrowCandidate(LTRBRect& rect, int stave) const;
    MarkFeatures MeasureFeatures(const LTRBRect& rect) const;
    // The best of the ratings below the threshold: its index, -1 when none.
    static int BestRating(const std::vector<int>& ratings);

    // Replaces the measured features (tests).
    std::function<MarkFeatures(const LTRBRect&)> featureSource;
    int testedCount = 0;
    int skippedCount = 0;

private:
    bool AlreadyFound(const LTRBRect& rect) const;
    bool ColumnHasInk(int x, int top, int bottom) const;
    bool RowHasInk(int y, int left, int right, double shortRun) const;

    ILocPage& container;
    const CStaveTable& staves;
    bool pedals;
    tessel::Tessel* engine;
    CSymbol tested;
};
