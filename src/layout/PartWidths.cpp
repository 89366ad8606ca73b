#include "layout/PartWidths.h"

#include <algorithm>
#include <vector>

#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

// The available width of the page line that holds each system; -1 for a
// system on no line.
std::vector<int32_t> LineWidthsBySystem(const CPart& part)
{
    std::vector<int32_t> widths(static_cast<std::size_t>(part.GetSystemManager().GetSystemCount()), -1);
    for (int page = 0; page < part.GetPageCount(); ++page) {
        const CScorePage* shown = part.GetPage(page);
        for (int n = 0; n < shown->GetLineCount(); ++n) {
            const CPageLine* line = shown->GetLine(n);
            for (const PlacementEntry& entry : line->GetEntries()) {
                const int index = entry.system ? entry.system->GetSystemIndex() : -1;
                if (index >= 0 && index < static_cast<int>(widths.size()))
                    widths[static_cast<std::size_t>(index)] = line->GetAvailableWidth();
            }
        }
    }
    return widths;
}

} // namespace

void DivideSystemWidthsUndoable(CPart& part, CEditTransaction* transaction, int first, int last, int perLine)
{
    perLine = std::max(perLine, 1);
    first = std::max(first, 0);
    const int lastIndex = std::min(last, part.GetSystemManager().GetSystemCount() - 1);
    if (first > lastIndex)
        return;
    // Each pass sizes every group of perLine systems from the line that holds
    // its first system and lays the part out once; once the groups are the
    // lines, their widths stand. A few passes, each near-linear.
    constexpr int kMaxPasses = 6;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const std::vector<int32_t> available = LineWidthsBySystem(part);
        bool changed = false;
        for (int64_t index = first; index <= lastIndex; index += perLine) {
            const int32_t width = available[static_cast<std::size_t>(index)];
            if (width < 0)
                break;
            const int32_t share = width / perLine;
            const int64_t end = std::min<int64_t>(index + perLine, int64_t{lastIndex} + 1);
            for (int64_t n = index; n < end; ++n) {
                CSystem* system = part.GetSystemManager().GetSystem(static_cast<int>(n));
                if (system && system->GetWidth() != share) {
                    system->ResizeUndoable(transaction, share);
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
        if (CScore* score = part.GetScore())
            score->RefreshParts(&part);
        else
            part.Paginate();
    }
}
