#pragma once
// Grace notes: the groups found left of the stems, each with its stem
// records, emitted as grace events.

#include <cstdint>
#include <functional>
#include <vector>

#include "recognition/signs/LocMgr.h"
#include "recognition/signs/LocStem.h"

class CImage;
struct CGlyphModel;

class CPageBitmap;
// The page's ink inside the box into the glyph, whose size is the box's.
void CutGlyph(const CPageBitmap& bitmap, const LTRBRect& box, CImage& glyph);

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

// A short stem-like stroke with a small head in the window; 1 with the glyph box in it.
int FindGraceGlyph(LTRBRect& window, const CStaveParams& params, const CPageBitmap& bitmap);

// Developer tools only (the training-data harvester): called with every glyph
// the stems' grace-note look-up hands to the glyph model, and its page box.
// Process-wide; set it before recognition starts.
using GraceGlyphWatcher = std::function<void(const CImage& glyph, const LTRBRect& box)>;
void SetGraceGlyphWatcherForTools(GraceGlyphWatcher watcher);
