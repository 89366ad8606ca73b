#pragma once
// Grace notes: the groups found left of the stems, each with its stem
// records, emitted as grace events.

#include <functional>

#include "recognition/signs/LocMgrGraceNotes.h"

class CImage;

class CPageBitmap;
// The page's ink inside the box into the glyph, whose size is the box's.
void CutGlyph(const CPageBitmap& bitmap, const LTRBRect& box, CImage& glyph);

// A short stem-like stroke with a small head in the window; 1 with the glyph box in it,
// 2 when it is that short only without the beam running left from its top.
// underBeam: the stroke may hang from a slanted beam, whose rows at its top
// do not count to its height.
int FindGraceGlyph(LTRBRect& window, const CStaveParams& params, const CPageBitmap& bitmap, bool underBeam = false);

// Developer tools only (the training-data harvester): called with every glyph
// the stems' grace-note look-up hands to the glyph model, and its page box.
// Process-wide; set it before recognition starts.
using GraceGlyphWatcher = std::function<void(const CImage& glyph, const LTRBRect& box)>;
void SetGraceGlyphWatcherForTools(GraceGlyphWatcher watcher);
