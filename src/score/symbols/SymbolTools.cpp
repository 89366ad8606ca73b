/*
 * Answers whether a sign accepts a tool by testing the query bits in turn until one grants it, and
 * records a visibility operation as one labelled step.
 */
#include "score/symbols/SymbolTools.h"

#include "score/edit/EditTransaction.h"
#include "score/edit/Operation.h"

namespace {
constexpr int32_t kChangeVisibilityLabel = 44115;
}

bool AcceptsSignTool(uint32_t queryFlags, int32_t tool, uint32_t options, bool ownTool, bool anyQuery)
{
    if ((options & kToolOptionAll) != 0)
        return true;
    if ((queryFlags & kToolQueryPlace) != 0 && ownTool)
        return true;
    if ((queryFlags & kToolQueryCurrent) != 0 && (ownTool || tool == 0))
        return true;
    if ((queryFlags & kToolQueryLayerAbove) != 0 || (anyQuery && (queryFlags & kToolQueryAny) != 0))
        return true;
    return (queryFlags & kToolQueryPlace) != 0 && (queryFlags & kToolQueryErase) != 0 && tool == 0;
}

bool RecordVisibilityChange(CEditTransaction* transaction, std::unique_ptr<CAtomOperation> operation)
{
    // Begin and End bracket the operation, and End runs even when Record reports failure, so the
    // step is closed either way.
    transaction->Begin(kChangeVisibilityLabel);
    const bool recorded = transaction->Record(std::move(operation));
    transaction->End();
    return recorded;
}
