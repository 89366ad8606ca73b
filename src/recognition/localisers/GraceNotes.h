#pragma once
// Grace notes: the groups found left of the stems, each with its stem
// records, emitted as grace events.

#include <cstdint>
#include <vector>

#include "recognition/localisers/LocMgr.h"
#include "recognition/localisers/LocStem.h"

struct CGlyphModel;
struct CStaveCut;

class CLocMgrGraceNotes : public CLocMgr {
public:
    struct Group : TLocMgrData {
        std::vector<CLocStem> stems;
        int32_t main = 0;
    };
    using CLocMgr::CLocMgr;

    // A new group, or null when the box overlaps a held group's box by more
    // than 499 per mille of the smaller area.
    Group* AddGrace(int stave, const LTRBRect& box);
    Group& GetGroup(int i) const { return Item<Group>(i); }
    void EmitItem(int i, CPageScoreBuilder& builder, int cursor) override;

    // The glyph model; null: the built-in grace-note model.
    const CGlyphModel* model = nullptr;
};

// The stave step nearest to y at the cut (lines even, 128 the bottom line of five).
int StepAtY(const CStaveParams& params, const CStaveCut& cut, int y);
// StepAtY at the rectangle's middle, with the cut at its horizontal centre.
int StepOfRect(const CStaveParams& params, const LTRBRect& rect);
// A short stem-like stroke with a small head in the window; 1 with the glyph box in it.
int FindGraceGlyph(LTRBRect& window, const CStaveParams& params, const CPageBitmap& bitmap);
