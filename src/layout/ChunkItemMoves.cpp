#include "layout/ChunkItemMoves.h"

#include <algorithm>
#include <unordered_set>

#include "layout/LineStaff.h"
#include "score/Chunk.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/symbols/LongChunk.h"
#include "platform/Saturate.h"

namespace {

// Holds the symbol's rebuilding while it lives; the release runs what was
// deferred unless the move took the symbol away.
class CRebuildHold {
public:
    explicit CRebuildHold(CLongChunkData* data) : m_data(data)
    {
        if (m_data) {
            m_live.insert(m_data);
            m_data->HoldRebuilding();
        }
    }
    ~CRebuildHold()
    {
        if (m_data && m_live.count(m_data) != 0)
            m_data->ReleaseRebuilding();
    }
    CRebuildHold(const CRebuildHold&) = delete;
    CRebuildHold& operator=(const CRebuildHold&) = delete;

    // Opened after the hold, so the hold's release sees what the move destroyed.
    std::unordered_set<const CScoreObject*>& Live() { return m_live; }

private:
    CLongChunkData* m_data;
    std::unordered_set<const CScoreObject*> m_live;
};

} // namespace

CLineStaff* LineStaffOf(const CChunkItem& item)
{
    // Only line staves own chunk items.
    return static_cast<CLineStaff*>(item.GetOwner());
}

CLineStaff* LineStaffOf(const CChunkRect& item)
{
    // Only line staves own rect items.
    return static_cast<CLineStaff*>(item.GetOwner());
}

int32_t StaffSpaceOf(const CChunkRect& item)
{
    const CLineStaff* staff = LineStaffOf(item);
    return staff ? staff->GetStaffSpace() : 0;
}

void MoveChunkItem(CChunkItem& item, int32_t x, int32_t y, CEditTransaction* transaction)
{
    CChunk* chunk = item.GetChunk();
    const CLineStaff* staff = LineStaffOf(item);
    if (!chunk || !staff)
        return;
    // x comes in row coordinates; the chunk takes it relative to the row
    // (draggable items), to its own measure, or to the measure under x.
    int32_t relative = x;
    if ((item.Flags() & CChunkItem::kDraggable) == 0) {
        const int32_t pageX = ClampToInt32(int64_t{x} + staff->GetXStart());
        const auto* measureChunk = dynamic_cast<const CMeasureChunk*>(chunk);
        if (measureChunk && measureChunk->GetMeasure()) {
            if (!staff->GetMeasureOffset(measureChunk->GetMeasure(), pageX, relative))
                return;
        } else if (!staff->FindMeasureAt(pageX, false, relative)) {
            return;
        }
    }
    CChunkDrag drag;
    drag.kind = item.HandleCode();
    drag.item = &item;
    for (int n = 0; n < staff->GetMeasureCount(); ++n)
        drag.measures.push_back(staff->GetMeasure(n));
    // The pieces stay while the chunk moves; they are rebuilt afterwards.
    CRebuildHold hold(SpanningDataOf(chunk));
    {
        CDestroyedObjectWatch watch(hold.Live());
        chunk->ChangeBasePitch(drag, relative, y, transaction);
    }
}

void MoveChunkItemBy(CChunkItem& item, int32_t dx, int32_t dy, CEditTransaction* transaction)
{
    MoveChunkItem(item, ClampToInt32(int64_t{item.X()} + dx), ClampToInt32(int64_t{item.PositionWord()} + dy), transaction);
}

void DragChunkItem(CChunkItem& item, int32_t x, int32_t y, CEditTransaction* transaction)
{
    const CLineStaff* staff = LineStaffOf(item);
    CChunkItem::Pool* pool = staff ? staff->GetChunkItemPool() : nullptr;
    if (!item.IsMovable() || !pool) {
        MoveChunkItem(item, x, y, transaction);
        return;
    }
    const int64_t dx = int64_t{x} - item.X();
    const int64_t dy = int64_t{y} - item.PositionWord();
    // The group is taken before anything moves: a move may change the chunks.
    struct Member {
        int32_t index;
        CChunk* chunk;
        int32_t x;
        int32_t y;
    };
    std::vector<Member> group;
    for (const int32_t index : staff->GetChunkItems()) {
        const CChunkItem& other = (*pool)[index];
        if (other.GetData() == item.GetData() && other.IsMovable())
            group.push_back({index, other.GetChunk(), other.X(), other.PositionWord()});
    }
    // One rebuild after the whole group moved.
    CRebuildHold hold(SpanningDataOf(item.GetChunk()));
    CDestroyedObjectWatch watch(hold.Live());
    for (const Member& member : group) {
        CChunkItem& other = (*pool)[member.index];
        if (other.GetChunk() == member.chunk)
            MoveChunkItem(other, ClampToInt32(member.x + dx), ClampToInt32(member.y + dy), transaction);
    }
}
