#pragma once
// Palette tool ids, undo labels and settings shared by the score-edit files.

#include <cstdint>

#include "score/Chunk.h"

constexpr int kFirstTimeTool = 16474, kLastTimeTool = 16481;
constexpr int kFirstKeyTool = 16482, kLastKeyTool = 16496;
constexpr int kChordTool = 16531;
constexpr int kAltStartTool = 16468, kAltEndTool = 16469, kTempoMarkTool = 16528, kExpressionTool = 16563;

constexpr int32_t kInsertPedalLabel = 44131;
constexpr int32_t kPlacedReference = 0x8000000;
constexpr uint32_t kMinimizeReformatting = 8251;

inline bool IsTag(const CChunk* chunk, Tag tag)
{
    return chunk && chunk->GetTag() == tag;
}
