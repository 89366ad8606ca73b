// Sharing the width of each page line out among the systems it should hold.

#include <algorithm>
#include <vector>

#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

CPageLine* FindLineHolding(const CPart& part, int systemIndex)
{
    for (int page = 0; page < part.GetPageCount(); ++page)
        if (CPageLine* line = part.GetPage(page)->FindLineBySystemIndex(systemIndex))
            return line;
    return nullptr;
}

} // namespace

void CPart::DivideSystemWidthsUndoable(CEditTransaction* transaction, int first, int last, int perLine)
{
    perLine = std::max(perLine, 1);
    const int lastIndex = std::min(last, GetSystemManager().GetSystemCount() - 1);
    // Each step lays the part out again, so that the next line starts where
    // the resized systems end.
    for (int64_t index = std::max(first, 0); index <= lastIndex; index += perLine) {
        const CPageLine* line = FindLineHolding(*this, static_cast<int>(index));
        if (!line)
            break;
        const int32_t share = line->GetAvailableWidth() / perLine;
        std::vector<CSystem*> systems;
        for (int n = 0; n < std::min(line->GetSystemCount(), perLine); ++n)
            systems.push_back(line->GetSystem(n));
        for (CSystem* system : systems)
            if (system && system->GetWidth() != share)
                system->ResizeUndoable(transaction, share);
        if (m_score)
            m_score->RefreshParts(this);
        else
            Paginate();
    }
}
