#pragma once
// The note-head test of a candidate window beside a stem. The page
// localiser may carry a test of its own (the template test of the clef and
// key localisers plugs in there); without one the ink test below answers.

#include <functional>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
class CPageLocalizer;
class CStaveParams;
struct CLocNoteHead;

struct HeadWindowQuery {
    int sideMark = 0;  // 1: the window lies left of the stem line
    int step = 0;
    LTRBRect window;
    XYWHRect stem;
    XYWHRect typical;  // the stave's typical head box; empty when none
};

// 1 when the window holds a head: the slot's rect, filled and score are set.
using NoteHeadTestFn = std::function<int(CLocNoteHead& slot, const HeadWindowQuery& query, const CStaveParams& params)>;

int TestHeadWindow(const CPageLocalizer& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
                   const CStaveParams& params);

// Ink measures of the window: stave and ledger lines (rows whose ink runs
// on past the window's far side) left out, a filled head is mostly ink, a
// hollow head a ring of ink round a white middle.
int InkHeadTest(const CPageBitmap& bitmap, CLocNoteHead& slot, const HeadWindowQuery& query);
