// Chunk items on their line staff: release and moves, which need the row's
// measures and x start.

#include <algorithm>
#include <unordered_set>

#include "layout/LineStaff.h"
#include "score/Chunk.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/symbols/LongChunk.h"

namespace {

int32_t Clamp32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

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

CLineStaff* CChunkItem::GetLineStaff() const
{
    // Only line staves own chunk items.
    return static_cast<CLineStaff*>(m_owner);
}

void CChunkItem::SetLineStaff(CLineStaff* staff)
{
    m_owner = staff;
}

void CChunkItem::Release()
{
    Pool* pool = m_pool;
    const int32_t index = m_index;
    if (!pool || index < 0)
        return;
    LeaveOwners();
    CChunk* chunk = m_chunk;
    const bool listed = chunk && std::find(chunk->GetGeometryItems().begin(), chunk->GetGeometryItems().end(), index)
                                     != chunk->GetGeometryItems().end();
    if (listed)
        chunk->RemoveGeometryItem(index, true);
    else
        pool->Release(index);
}

void CChunkItem::MoveTo(int32_t x, int32_t y, CEditTransaction* transaction)
{
    CChunk* chunk = m_chunk;
    const CLineStaff* staff = GetLineStaff();
    if (!chunk || !staff)
        return;
    // x comes in row coordinates; the chunk takes it relative to the row
    // (draggable items), to its own measure, or to the measure under x.
    int32_t relative = x;
    if ((m_flags & kDraggable) == 0) {
        const int32_t pageX = Clamp32(int64_t{x} + staff->GetXStart());
        const auto* measureChunk = dynamic_cast<const CMeasureChunk*>(chunk);
        if (measureChunk && measureChunk->GetMeasure()) {
            if (!staff->GetMeasureOffset(measureChunk->GetMeasure(), pageX, relative))
                return;
        } else if (!staff->FindMeasureAt(pageX, false, relative)) {
            return;
        }
    }
    CChunkDrag drag;
    drag.kind = m_handleCode;
    drag.item = this;
    for (int n = 0; n < staff->GetMeasureCount(); ++n)
        drag.measures.push_back(staff->GetMeasure(n));
    // The pieces stay while the chunk moves; they are rebuilt afterwards.
    CRebuildHold hold(SpanningDataOf(chunk));
    {
        CDestroyedObjectWatch watch(hold.Live());
        chunk->ChangeBasePitch(drag, relative, y, transaction);
    }
}

void CChunkItem::EnableSpanningData()
{
    if (CLongChunkData* data = SpanningDataOf(m_chunk))
        data->ResumeRebuilding();
}

void CChunkItem::MoveBy(int32_t dx, int32_t dy, CEditTransaction* transaction)
{
    MoveTo(Clamp32(int64_t{m_x} + dx), Clamp32(int64_t{m_positionWord} + dy), transaction);
}

void CChunkItem::Drag(int32_t x, int32_t y, CEditTransaction* transaction)
{
    const CLineStaff* staff = GetLineStaff();
    CChunkItem::Pool* pool = staff ? staff->GetChunkItemPool() : nullptr;
    if (!IsMovable() || !pool) {
        MoveTo(x, y, transaction);
        return;
    }
    const int64_t dx = int64_t{x} - m_x;
    const int64_t dy = int64_t{y} - m_positionWord;
    // The group is taken before anything moves: a move may change the chunks.
    struct Member {
        int32_t index;
        CChunk* chunk;
        int32_t x;
        int32_t y;
    };
    std::vector<Member> group;
    for (const int32_t index : staff->GetChunkItems()) {
        const CChunkItem& item = (*pool)[index];
        if (item.GetData() == m_data && item.IsMovable())
            group.push_back({index, item.GetChunk(), item.X(), item.PositionWord()});
    }
    // One rebuild after the whole group moved.
    CRebuildHold hold(SpanningDataOf(m_chunk));
    CDestroyedObjectWatch watch(hold.Live());
    for (const Member& member : group) {
        CChunkItem& item = (*pool)[member.index];
        if (item.GetChunk() == member.chunk)
            item.MoveTo(Clamp32(member.x + dx), Clamp32(member.y + dy), transaction);
    }
}
