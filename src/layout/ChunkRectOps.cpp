// Rect items on their line staff: lyrics and tests through the chunk.

#include "layout/LineStaff.h"
#include "layout/ScorePainter.h"
#include "score/Chunk.h"
#include "score/ChunkItems.h"

CLineStaff* CChunkRect::GetLineStaff() const
{
    // Only line staves own rect items.
    return static_cast<CLineStaff*>(m_owner);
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

bool CChunkRect::IsCentreBelow(int32_t word) const
{
    // Vertical values grow upwards: the centre below the word has the smaller word.
    return (int64_t{m_topWord} + m_bottomWord) / 2 < word;
}

int32_t CChunkRect::GetStaffSpace() const
{
    const CLineStaff* staff = GetLineStaff();
    return staff ? staff->GetStaffSpace() : 0;
}
