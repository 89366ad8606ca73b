/*
 * Implements the pool records that stand for drawn chunks: rectangles for hit tests and point
 * items for handles. A record is Reset with its pool and index and then filled by Set. Chunks and
 * line staffs refer to it by index, so Release takes that index out of their lists before the slot
 * is reused. The rectangle's Release leaves the return to the pool to its caller, while a point
 * item goes back by itself. Point items can also be paired through indices that SetLink keeps
 * mutual.
 */
#include "score/ChunkItems.h"

#include <algorithm>

#include "platform/Saturate.h"
#include "score/Chunk.h"
#include "score/symbols/LongChunk.h"

void CChunkRect::Reset(Pool* pool, int32_t index)
{
    *this = CChunkRect();
    m_pool = pool;
    m_index = index;
}

void CChunkRect::Set(CChunk* chunk, int32_t left, int32_t topWord, int32_t right,
                     int32_t bottomWord, int32_t referenceX)
{
    m_chunk = chunk;
    m_left = std::min(left, right);
    m_right = std::max(left, right);
    m_topWord = std::max(topWord, bottomWord);
    m_bottomWord = std::min(topWord, bottomWord);
    m_referenceX = referenceX;
}

void CChunkRect::Lift(int32_t by)
{
    // The sums are taken in 64 bits and clamped, so a box near the end of the 32-bit range stops
    // there instead of wrapping.
    m_lift = ClampToInt32(int64_t{m_lift} + by);
    m_topWord = ClampToInt32(int64_t{m_topWord} + by);
    m_bottomWord = ClampToInt32(int64_t{m_bottomWord} + by);
}

void CChunkRect::ShiftRight(int32_t by)
{
    m_left = ClampToInt32(int64_t{m_left} + by);
    m_right = ClampToInt32(int64_t{m_right} + by);
    m_referenceX = ClampToInt32(int64_t{m_referenceX} + by);
}

void CChunkRect::SetEmpty(CChunk* chunk, int32_t left, int32_t right, int32_t referenceX)
{
    m_chunk = chunk;
    m_left = left;
    m_right = right;
    // With these extremes Contains fails for every word, and a max/min merge with real bounds
    // takes those bounds unchanged.
    m_topWord = INT32_MIN;
    m_bottomWord = INT32_MAX;
    m_referenceX = referenceX;
}

bool CChunkRect::Contains(int32_t x, int32_t word) const
{
    return x >= m_left && x <= m_right && word <= m_topWord && word >= m_bottomWord;
}

bool CChunkRect::Overlaps(int32_t left, int32_t topWord, int32_t right, int32_t bottomWord) const
{
    const int32_t l = std::min(left, right);
    const int32_t r = std::max(left, right);
    const int32_t t = std::max(topWord, bottomWord);
    const int32_t b = std::min(topWord, bottomWord);
    return l <= m_right && r >= m_left && b <= m_topWord && t >= m_bottomWord;
}

uint64_t CChunkRect::Area() const
{
    // A reversed side counts as 0, so a record from SetEmpty has area 0 whatever its width.
    const auto side = [](int64_t length) { return static_cast<uint64_t>(std::clamp<int64_t>(length, 0, 0xFFFF)); };
    return side(int64_t{m_right} - m_left) * side(int64_t{m_topWord} - m_bottomWord);
}

void CChunkRect::SetChunk(CChunk* chunk)
{
    m_chunk = chunk;
    if (chunk && m_pool)
        chunk->AddDisplayItem(m_pool, m_index);
}

void CChunkRect::Release()
{
    if (m_chunk)
        m_chunk->RemoveDisplayItem(m_index, false);
    m_chunk = nullptr;
    if (IDisplayItemOwner* owner = m_owner) {
        // Cleared before the call, so a nested Release finds no owner to tell again.
        m_owner = nullptr;
        owner->ForgetItem(m_index, m_flags);
    }
}

void CChunkRect::Highlight()
{
    if (m_chunk)
        m_chunk->Highlight();
}

void CChunkRect::Unhighlight()
{
    if (m_chunk)
        m_chunk->Unhighlight();
}

bool CChunkRect::HitTest(uint32_t queryFlags, int32_t tool, uint32_t options) const
{
    return m_chunk && m_chunk->AcceptsTool(this, queryFlags, tool, options);
}

// The halving rounds towards zero: words 10 and 5 give the centre 7, which is below 8 but not
// below 7.
bool CChunkRect::IsCentreBelow(int32_t word) const
{
    // Vertical values grow upwards: the centre below the word has the smaller word.
    return (int64_t{m_topWord} + m_bottomWord) / 2 < word;
}

// The x, the position word and the kind keep their earlier values until Set writes them.
void CChunkItem::Reset(Pool* pool, int32_t index)
{
    m_pool = pool;
    m_index = index;
    m_chunk = nullptr;
    m_offset = 0;
    m_flags = 0;
    m_handleCode = -1;
    m_owner = nullptr;
    m_data = nullptr;
    m_link = -1;
    m_screenX = 0;
    m_screenY = 0;
}

CChunkItem* CChunkItem::GetLinked() const
{
    if (!m_pool || m_link < 0 || m_link >= m_pool->Capacity() || m_link == m_index)
        return nullptr;
    return &(*m_pool)[m_link];
}

void CChunkItem::SetLink(int32_t partner)
{
    if (!m_pool || partner == m_index)
        return;
    // The former partner is cleared only if it still points back here. With 3 paired to 7 and 9 to
    // 4, SetLink(9) on item 3 unlinks 7 and 4 and leaves 3 and 9 pointing at each other.
    if (CChunkItem* former = GetLinked(); former && former->m_link == m_index)
        former->m_link = -1;
    m_link = -1;
    if (partner < 0 || partner >= m_pool->Capacity())
        return;
    CChunkItem& other = (*m_pool)[partner];
    if (CChunkItem* hers = other.GetLinked(); hers && hers->m_link == partner)
        hers->m_link = -1;
    other.m_link = m_index;
    m_link = partner;
}

void CChunkItem::LeaveOwners()
{
    SetLink(-1);
    if (IDisplayItemOwner* owner = m_owner) {
        m_owner = nullptr;
        owner->ForgetChunkItem(m_index);
    }
}

bool CChunkItem::IsMovable() const
{
    return m_chunk && m_chunk->IsMovable();
}

void CChunkItem::Release()
{
    Pool* pool = m_pool;
    const int32_t index = m_index;
    if (!pool || index < 0)
        return;
    LeaveOwners();
    CChunk* chunk = m_chunk;
    // Set stores the chunk without listing the index there, so the list has to be searched. A
    // listed item goes back to the pool through RemoveGeometryItem, an unlisted one directly.
    const bool listed = chunk && std::find(chunk->GetGeometryItems().begin(), chunk->GetGeometryItems().end(), index)
                                     != chunk->GetGeometryItems().end();
    if (listed)
        chunk->RemoveGeometryItem(index, true);
    else
        pool->Release(index);
}

void CChunkItem::EnableSpanningData()
{
    if (CLongChunkData* data = SpanningDataOf(m_chunk))
        data->ResumeRebuilding();
}

void CChunkItem::Set(int32_t x, int32_t positionWord, int kind, CChunk* chunk, uint32_t flags)
{
    m_x = x;
    m_positionWord = positionWord;
    m_kind = kind;
    m_chunk = chunk;
    m_flags = flags;
}
