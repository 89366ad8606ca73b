#include "score/ChunkItems.h"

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
    m_left = left;
    m_topWord = topWord;
    m_right = right;
    m_bottomWord = bottomWord;
    m_referenceX = referenceX;
}

void CChunkItem::Reset(Pool* pool, int32_t index)
{
    m_pool = pool;
    m_index = index;
    m_chunk = nullptr;
    m_offset = 0;
    m_flags = 0;
    m_handleCode = -1;
}

void CChunkItem::Set(int32_t x, int32_t positionWord, int kind, CChunk* chunk, uint32_t flags)
{
    m_x = x;
    m_positionWord = positionWord;
    m_kind = kind;
    m_chunk = chunk;
    m_flags = flags;
}
