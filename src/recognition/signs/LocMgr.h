#pragma once
// Localiser managers: the symbols of one kind found on a page, one record
// per symbol (stave index and page rectangle first), sorted by stave and
// emitted to the page score builder. A manager owns its records: a removed
// record is freed at once, and Clear frees them all.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "recognition/engine/Geometry.h"

struct CGuitarChunkData;
class ILocPage;
class CPageScoreBuilder;
class CPageRecognizer;
struct CStaveRecord;
class CWorkImageMask;

class CLocMgr {
public:
    struct TLocMgrData {
        virtual ~TLocMgrData() = default;
        int32_t stave = 0;
        LTRBRect rect;
    };
    struct ValueData : TLocMgrData {
        int32_t value = 0;
    };
    struct KeyedData : TLocMgrData {
        int32_t key = 0;
        int32_t value = 0;
        LTRBRect mark;
    };

    explicit CLocMgr(ILocPage* owner) : owner(owner) {}
    virtual ~CLocMgr() = default;
    CLocMgr(const CLocMgr&) = delete;
    CLocMgr& operator=(const CLocMgr&) = delete;

    virtual int Compare(int a, int b) const;
    virtual void Swap(int a, int b);
    virtual int GetCount() const { return int(items.size()); }
    virtual void EmitItem(int i, CPageScoreBuilder& builder, int cursor) {}
    virtual void Clear() { items.clear(); }
    virtual void Prepare() { Sort(); }
    virtual int EmitAll(CPageScoreBuilder& builder, int cursor);
    virtual void MarkInMask(CWorkImageMask& mask) const;
    virtual int MaxOverlap(const LTRBRect& rect) const;

    TLocMgrData& GetItem(int i) const;
    void RemoveItem(int i);
    // True when the symbol was merged into a held one or refused.
    bool AddSymbol(int stave, const LTRBRect& rect, int key, int value);
    bool MatchRect(LTRBRect& rect) const;
    ValueData& AddItem(int stave, const LTRBRect& rect, int value);

protected:
    void Sort();
    template <class T>
    T& Item(int i) const
    {
        return static_cast<T&>(GetItem(i));
    }

    std::vector<std::unique_ptr<TLocMgrData>> items;
    ILocPage* owner;
};

// Rectangles already explained, diagrams and text areas: never emitted.
class CLocMgrTrash : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    void Prepare() override {}
};
class CLocMgrGuitar : public CLocMgrTrash {
public:
    using CLocMgrTrash::CLocMgrTrash;
};
class CLocMgrText : public CLocMgrTrash {
public:
    using CLocMgrTrash::CLocMgrTrash;
};
class CLocMgrOssia : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
};

// Chord names with their diagram data.
class CLocMgrGuitarChord : public CLocMgr {
public:
    struct ChordData : TLocMgrData {
        std::shared_ptr<const CGuitarChunkData> chord;
    };
    using CLocMgr::CLocMgr;
    void AddChord(int stave, const LTRBRect& rect, const CGuitarChunkData& data);
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
};

// Jump words: the value's low byte is 'S' (segno, kind 6) or 'C' (coda, kind 8).
class CLocMgrJumps : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
};

// Multi-measure rests: the value is the number of bars.
class CLocMgrMultiMeasureRests : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
};

// Measure-repeat signs: a non-zero value marks empty bars only.
class CLocMgrMeasureRepeat : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    void Prepare() override {}
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
};

// Pedal brackets with the x positions of their pedal changes.
class CLocMgrLongPedal : public CLocMgr {
public:
    struct PedalData : TLocMgrData {
        std::vector<int32_t> steps;
    };
    using CLocMgr::CLocMgr;
    void AddPedal(int stave, const LTRBRect& rect, const std::vector<int32_t>& steps);
    const std::vector<int32_t>& GetSteps(int i) const;
    bool Hits(const LTRBRect& rect) const;
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
};

class CLocMgrRest : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    bool InFermata(const PixelPoint& p1, const PixelPoint& p2) const;
    // The rest at its left edge with its key as the type, its dots and a
    // fermata over (-1) or under (1) it.
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
    // The fermata (its rectangle into the item's mark) and the dot count of a rest.
    static void AnalyseRest(const CPageRecognizer& page, const CStaveRecord& stave, KeyedData& item, int& dots,
                            int& fermata);
};

// Clefs: value records whose value is the clef code (bit 0x80 a change).
class CLocMgrClef : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
    // A clef whose code, as a signed byte, is not negative with 1 in its low
    // four bits is marked a sixth of its height taller at both ends.
    void MarkInMask(CWorkImageMask& mask) const override;
};

class CLocMgrTrill : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    bool Overlaps(const LTRBRect& rect) const;
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
};

class CLocMgrFingering : public CLocMgr {
public:
    using CLocMgr::CLocMgr;
    // Keeps the fingerings only when three of the fingers 1 to 5 occur at least three times each.
    void Prepare() override;
    bool CoversRect(const LTRBRect& rect) const;
    int AverageHeight(int stave) const;
    // The finger number as a text through cursor 0, twice the stave's average height tall.
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
};

// The touch test of the look-ups: overlap or a shared edge.
bool RectsTouch(const LTRBRect& a, const LTRBRect& b);
