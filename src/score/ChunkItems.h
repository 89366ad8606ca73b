#pragma once
// The records that drawing keeps for every drawn chunk: display items (the
// rectangles that views hit-test) and geometry items (handles and other
// positioned points). Chunks refer to them by index into the score's pools.

#include <cstdint>

#include "score/ItemPool.h"

class CChunk;

class CChunkRect {
public:
    using Pool = ItemPool<CChunkRect>;

    // Empties the record, remembering its pool and index.
    void Reset(Pool* pool, int32_t index);
    // Forgets the chunk the record belongs to.
    void Detach() { m_chunk = nullptr; }
    // Vertical values are position words.
    void Set(CChunk* chunk, int32_t left, int32_t topWord, int32_t right, int32_t bottomWord,
             int32_t referenceX);

    Pool* GetPool() const { return m_pool; }
    int32_t GetIndex() const { return m_index; }
    CChunk* GetChunk() const { return m_chunk; }
    int32_t Left() const { return m_left; }
    int32_t TopWord() const { return m_topWord; }
    int32_t Right() const { return m_right; }
    int32_t BottomWord() const { return m_bottomWord; }
    int32_t ReferenceX() const { return m_referenceX; }
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // The per-line lengths of a tie piece before and after a line break; -1 unset.
    int32_t LengthBefore() const { return m_lengthBefore; }
    int32_t LengthAfter() const { return m_lengthAfter; }
    void SetLengths(int32_t before, int32_t after)
    {
        m_lengthBefore = before;
        m_lengthAfter = after;
    }

private:
    Pool* m_pool = nullptr;
    int32_t m_index = -1;
    CChunk* m_chunk = nullptr;
    int32_t m_left = 0;
    int32_t m_topWord = 0;
    int32_t m_right = 0;
    int32_t m_bottomWord = 0;
    int32_t m_referenceX = 0;
    uint32_t m_flags = 0;
    int32_t m_lengthBefore = -1;
    int32_t m_lengthAfter = -1;
};

class CChunkItem {
public:
    using Pool = ItemPool<CChunkItem>;

    static constexpr uint32_t kDraggable = 0x4;
    static constexpr int kBeginHandle = 5;
    static constexpr int kEndHandle = 6;

    // Clears the owner, the offset and the flags; no handle.
    void Reset(Pool* pool, int32_t index);
    // Stores the item's place, kind, owner and flags.
    void Set(int32_t x, int32_t positionWord, int kind, CChunk* chunk, uint32_t flags);

    Pool* GetPool() const { return m_pool; }
    int32_t GetIndex() const { return m_index; }
    int32_t X() const { return m_x; }
    int32_t PositionWord() const { return m_positionWord; }
    int Kind() const { return m_kind; }
    CChunk* GetChunk() const { return m_chunk; }
    int32_t HandleCode() const { return m_handleCode; }
    void SetHandleCode(int32_t code) { m_handleCode = code; }
    int32_t Offset() const { return m_offset; }
    void SetOffset(int32_t offset) { m_offset = offset; }
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

private:
    Pool* m_pool = nullptr;
    int32_t m_index = -1;
    int32_t m_x = 0;
    int32_t m_positionWord = 0;
    int m_kind = 0;
    CChunk* m_chunk = nullptr;
    int32_t m_handleCode = -1;
    int32_t m_offset = 0;
    uint32_t m_flags = 0;
};
