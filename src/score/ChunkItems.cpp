#include "score/ChunkItems.h"

#include <algorithm>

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

void CChunkRect::SetEmpty(CChunk* chunk, int32_t left, int32_t right, int32_t referenceX)
{
    m_chunk = chunk;
    m_left = left;
    m_right = right;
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
    const auto side = [](int64_t length) { return static_cast<uint64_t>(std::clamp<int64_t>(length, 0, 0xFFFF)); };
    return side(int64_t{m_right} - m_left) * side(int64_t{m_topWord} - m_bottomWord);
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
