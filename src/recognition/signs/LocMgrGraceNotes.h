#pragma once
// The grace-note manager: the groups found left of the stems, each with its
// stem records, emitted as grace events. Defined in GraceNotes.cpp.

#include <cstdint>
#include <vector>

#include "recognition/signs/LocMgr.h"
#include "recognition/signs/LocStem.h"

struct CGlyphModel;

class CLocMgrGraceNotes : public CLocMgr {
public:
    struct Group : TLocMgrData {
        std::vector<CLocStem> stems;
        int32_t main = 0;
        // The stave's stems of the glyph's own stroke, taken off the stave
        // with their heads: still masked as stems are.
        std::vector<CLocStem> covered;
    };
    using CLocMgr::CLocMgr;

    // A new group, or null when the box overlaps a held group's box by more
    // than 499 per mille of the smaller area.
    Group* AddGrace(int stave, const LTRBRect& box);
    Group& GetGroup(int i) const { return Item<Group>(i); }
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;
    void MarkInMask(CWorkImageMask& mask) const override;

    // The glyph model; null: the built-in grace-note model.
    const CGlyphModel* model = nullptr;
};
