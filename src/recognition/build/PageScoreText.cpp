// The page score builder's stave look-ups by y for placing recognised text.

#include <algorithm>
#include <vector>

#include "recognition/build/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/VerticalEvent.h"

bool CPageScoreBuilder::SeekStaveBelow(int n, int y)
{
    int linear = 0, found = -1;
    for (const BuilderSystemItem& s : items)
        for (const BuilderStaveItem& st : s.staves) {
            // The loop runs on after a match because linear must end as the total stave count for
            // the fallback below.
            if (found < 0 && st.bottom > y)
                found = linear;
            ++linear;
        }
    // An empty table leaves found at -1, and the cursor doesn't move.
    if (found < 0)
        found = linear - 1;
    return found >= 0 && SeekCursor(n, found);
}

bool CPageScoreBuilder::SeekLastStaveAbove(int n, int y)
{
    // firstLinear is read directly below, before SeekCursor could rebuild it.
    if (firstLinear.size() != items.size())
        IndexItems();
    for (size_t s = items.size(); s-- > 0;) {
        const std::vector<BuilderStaveItem>& staves = items[s].staves;
        for (size_t i = staves.size(); i-- > 0;)
            if (!staves[i].secondStave && staves[i].bottom < y)
                return SeekCursor(n, firstLinear[s] + int(i));
    }
    return false;
}

bool CPageScoreBuilder::SeekFirstStaveBelowTop(int n, int y)
{
    if (firstLinear.size() != items.size())
        IndexItems();
    for (size_t s = 0; s < items.size(); ++s) {
        const std::vector<BuilderStaveItem>& staves = items[s].staves;
        // The first match ends the search even when it is refused: if y lies below the top of a
        // system's first stave but above that of its second, a match on the second answers false
        // without trying later systems.
        for (size_t i = 0; i < staves.size(); ++i)
            if (!staves[i].secondStave && staves[i].top > y)
                return i == 0 && SeekCursor(n, firstLinear[s]);
    }
    return false;
}

BuilderStaveItem* CPageScoreBuilder::GetCursorItemForUpdate(int n)
{
    // The item belongs to this builder's own table, so writes through the pointer change it;
    // rebuilding that system's staves invalidates the pointer.
    return const_cast<BuilderStaveItem*>(GetCursorItem(n));
}

bool CPageScoreBuilder::IsCursorLastStave(int n) const
{
    const BuilderSystemItem* system = GetCursorSystem(n);
    return system && GetCursorItem(n) == &system->staves.back();
}

void CPageScoreBuilder::CollectMeasures(int n, std::vector<CVerticalEventChunk*>& events) const
{
    events.clear();
    const BuilderStaveItem* stave = GetCursorItem(n);
    // A stave item without a staff has staveId -1 and yields no events.
    if (!stave || stave->staveId < 0)
        return;
    const int s = cursors.outer[size_t(n)];
    // Bars are chained on across lines, so the next item's first bar marks where this line ends;
    // the last item runs to the end of the chain.
    CSystem* stop = size_t(s) + 1 < items.size() ? items[size_t(s) + 1].first : nullptr;
    for (CSystem* system = items[size_t(s)].first; system && system != stop; system = system->GetNext())
        if (const CMeasure* measure = system->GetMeasure(stave->staveId))
            measure->CollectVerticalEvents(events);
}
