/*
 * Takes an item from the pool, gives it the width of the line's first system, and records its
 * index both with the column and in the caller's list.
 */
#include "layout/ColumnLineItem.h"

#include "layout/PageLine.h"
#include "score/System.h"
#include "score/symbols/VerticalEvent.h"

void CreateColumnLineItem(CVerticalEventChunk& column, CChunkItem::Pool& pool, std::vector<int32_t>& items,
                          const CPageLine* line)
{
    constexpr int kLineItemKind = 1;
    constexpr uint32_t kLineItemFlags = 8;
    const CSystem* first = line ? line->FirstSystem() : nullptr;
    if (!first)
        return;
    // Taken only after the early return, so a line without systems uses up no pool item.
    const int32_t index = pool.Take();
    pool[index].Set(0, first->GetEffectiveWidth(), kLineItemKind, &column, kLineItemFlags);
    column.AddGeometryItem(&pool, index);
    items.push_back(index);
}
