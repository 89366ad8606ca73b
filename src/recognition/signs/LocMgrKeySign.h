#pragma once
// Key signatures of a page: the keys the template search found right of
// clefs and barlines, each with up to eight accidentals and eight
// cancelling naturals, emitted as key-signature chunks.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/signs/LocMgr.h"

struct ShortRect;
namespace tessel {
class Tessel;
}

class CLocMgrKeySign : public CLocMgr {
public:
    struct TKeySignData : TLocMgrData {
        int32_t flats = 0;
        int32_t count = 0;
        std::array<LTRBRect, 8> accidentals{};
        int32_t recognised = 0;
        std::array<LTRBRect, 8> naturals{};
        int32_t naturalCount = 0;
        int32_t lineEnd = 0;       // after the line's last barline: announces the next line's key
        bool afterBarline = false; // located after a barline inside the line

        void Init(int stave, int flats);
        // A ninth accidental or natural is dropped (answer false).
        bool AddAccidental(const LTRBRect& r);
        bool AddNatural(const LTRBRect& r);

    private:
        void Grow(const LTRBRect& r);
    };

    // A candidate key of a recogniser: type 1 flats, 2 or 3 naturals, other sharps.
    struct TSignatureResult {
        int32_t stave = 0;
        int32_t variant = 0;
        int32_t type = 0;
        std::array<XYWHRect, 7> rects{};
        int32_t count = 0;
        int32_t extra = 0;
    };
    static constexpr int kResultGroups = 6;
    static constexpr int kResultsPerGroup = 128;
    using ResultGroups = std::array<std::vector<TSignatureResult>, kResultGroups>;

    using CLocMgr::CLocMgr;
    // A key of the template search: flats flag, count (at most 8 kept) and
    // the 16-bit accidental rectangles; appended without conflict tests.
    TKeySignData& AddLocatedKey(int stave, int flats, int count, const ShortRect* accidentals);
    const TKeySignData& GetKey(int i) const { return Item<TKeySignData>(i); }
    // A key of a recogniser against the held ones of its stave: false when a
    // held key explains it; held keys it beats are removed.
    bool AddRecognisedKey(int stave, int flats, int count, const XYWHRect* rects);
    // True when the held key's accidentals past the new one's count stand apart.
    static bool HasDetachedTail(const TKeySignData& added, const TKeySignData& held);
    // Naturals join the key they stand up to three spaces before, else make a
    // cancellation of their own; false when they lie inside a key.
    bool AddRecognisedNaturals(const TSignatureResult& result);
    // Candidates of different recognisers covering the same place: the one
    // with more accidentals stays, on equal counts the one further left.
    static void RemoveDuplicateResults(ResultGroups& groups);
    // The recognisers' results, duplicates removed, into the manager.
    void AddResults(ResultGroups& groups);
    // The six recogniser groups over every stave of the page, their results
    // merged into the held keys (kept in candidates for the overlay).
    void RunRecognisers(tessel::Tessel* engine);
    ResultGroups candidates;
    // Stems that are accidental strokes leave their stave.
    void MarkAccidentals();
    // Recognised keys, and keys located after a barline inside the line, of
    // fewer than three signs that reach a stem's flag, or its heads with every
    // sign level with one of them (within a line spacing to their right), are
    // removed.
    void DropKeysOnStems();

    void Clear() override
    {
        CLocMgr::Clear();
        for (auto& group : candidates)
            group.clear();
    }
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
    // Every accidental and natural, not the record's bounds.
    void MarkInMask(CWorkImageMask& mask) const override;
};

inline constexpr int kKeyKindFlats = 32;
inline constexpr int kKeyKindSharps = 128;
