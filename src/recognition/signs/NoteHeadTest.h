#pragma once
// The note-head test of a candidate window beside a stem. The page
// localiser may carry a test of its own (the template test of the clef and
// key localisers plugs in there); without one the ink test below answers.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/LocPage.h"

class CPageBitmap;
class CStaveParams;
struct CLocNoteHead;

struct HeadWindowQuery {
    int sideMark = 0; // 1: the window lies left of the stem line
    int step = 0;
    LTRBRect window;
    XYWHRect stem;
    XYWHRect typical; // the stave's typical head box; empty when none
};

int TestHeadWindow(const ILocPage& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
                   const CStaveParams& params);

// 1 only when the note-head rules themselves find the head (not the ink
// measures alone); a page with a test of its own is asked that.
int TestHeadWindowByTemplate(const ILocPage& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
                             const CStaveParams& params);

// The built-in test's answers for the windows of one stem, for one page
// image that does not change meanwhile: a query asked again answers and
// changes the slot as the first time without a second test. A page with a
// test of its own is always asked.
class HeadWindowMemo {
public:
    int Test(const ILocPage& localizer, CLocNoteHead& slot, const HeadWindowQuery& query,
             const CStaveParams& params);

    // Which of the slot's fields the built-in test set: none, those of the
    // ink measures (rect, filled, score) or those of the note-head test (the
    // step, side and taken mark too).
    enum class Change : uint8_t { None, InkMeasures, HeadTest };

private:
    static constexpr int kSlots = 256; // half of them hold an entry at most
    struct Entry {
        HeadWindowQuery query;
        int32_t result = 0;
        Change change = Change::None;
        LTRBRect rect;
        int32_t filled = 0, step = 0, side = 0, taken = 0;
        double score = 0.0;
    };
    // The slot of the query in the index: its entry's, or the empty one it would take; -1 when none.
    int Find(const HeadWindowQuery& query) const;

    const ILocPage* localizer = nullptr;
    const CStaveParams* params = nullptr;
    std::array<int16_t, kSlots> index{}; // entry number + 1; 0 empty
    std::vector<Entry> entries;
};

// Ink measures of the window: stave and ledger lines (rows whose ink runs
// on past the window's far side) left out, a filled head is mostly ink, a
// hollow head a ring of ink round a white middle.
int InkHeadTest(const CPageBitmap& bitmap, CLocNoteHead& slot, const HeadWindowQuery& query);
