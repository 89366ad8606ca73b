#include "score/Measure.h"

CMeasure::CMeasure(int32_t id) : CScoreObject(kTag, id) {}

CMeasure::~CMeasure() = default;

CChunk* CMeasure::FindChunkById(int32_t id) const
{
    for (const auto& chunk : m_chunks)
        if (chunk->GetId() == id)
            return chunk.get();
    return nullptr;
}
