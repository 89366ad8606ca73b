#include "editing/HistoryLayout.h"

#include "layout/LineRefresh.h"
#include "score/Score.h"
#include "score/edit/Operation.h"
#include "score/edit/SpanOperations.h"

namespace {

// A spanning symbol made or deleted may have pieces in lines the mark does
// not name: its undo and redo lay out the parts.
bool MakesOrDeletesASpan(const CMultiOperation& step)
{
    for (std::size_t n = 0; n < step.GetCount(); ++n) {
        const COperation* child = step.GetChild(n);
        if (dynamic_cast<const COpLongChunkCreate*>(child) || dynamic_cast<const COpLongChunkDel*>(child))
            return true;
    }
    return false;
}

} // namespace

bool RefreshAfterHistoryStep(CScore& score, const CMultiOperation* step)
{
    if (!step || step->GetStaleMark().IsStructural() || step->GetStaleMark().IsEmpty() || MakesOrDeletesASpan(*step)) {
        score.RecomputeAllMeasures();
        return false;
    }
    score.RecomputeStaleMeasures(step->GetStaleMark());
    if (RefreshStaleLines(score, step->GetStaleMark()))
        return true;
    score.RecomputeAllMeasures();
    return false;
}
