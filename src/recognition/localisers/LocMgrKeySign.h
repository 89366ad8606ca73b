#pragma once
// Key signatures of a page: the keys the template search found right of
// clefs and barlines, each with up to eight accidentals and eight
// cancelling naturals, emitted as key-signature chunks.

#include <array>
#include <cstdint>

#include "recognition/localisers/LocMgr.h"

struct ShortRect;

class CLocMgrKeySign : public CLocMgr {
public:
    struct TKeySignData : TLocMgrData {
        int32_t flats = 0;
        int32_t count = 0;
        std::array<LTRBRect, 8> accidentals{};
        int32_t recognised = 0;
        std::array<LTRBRect, 8> naturals{};
        int32_t naturalCount = 0;

        void Init(int stave, int flats);
        // A ninth accidental or natural is dropped (answer false).
        bool AddAccidental(const LTRBRect& r);
        bool AddNatural(const LTRBRect& r);

    private:
        void Grow(const LTRBRect& r);
    };

    using CLocMgr::CLocMgr;
    // A key of the template search: flats flag, count (at most 8 kept) and
    // the 16-bit accidental rectangles; appended without conflict tests.
    TKeySignData& AddLocatedKey(int stave, int flats, int count, const ShortRect* accidentals);
    const TKeySignData& GetKey(int i) const { return Item<TKeySignData>(i); }

    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
    // Every accidental and natural, not the record's bounds.
    void MarkInMask(CWorkImageMask& mask) const override;
};

inline constexpr int kKeyKindFlats = 32;
inline constexpr int kKeyKindSharps = 128;
