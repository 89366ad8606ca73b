// The item a column makes for the page line it stands in.

#include "layout/PageLine.h"
#include "score/System.h"
#include "score/symbols/VerticalEvent.h"

void CVerticalEventChunk::CreateLineItem(CChunkItem::Pool& pool, std::vector<int32_t>& items, const CPageLine* line)
{
    constexpr int kLineItemKind = 1;
    constexpr uint32_t kLineItemFlags = 8;
    const CSystem* first = line ? line->FirstSystem() : nullptr;
    if (!first)
        return;
    const int32_t index = pool.Take();
    pool[index].Set(0, first->GetEffectiveWidth(), kLineItemKind, this, kLineItemFlags);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}
