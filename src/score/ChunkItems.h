#pragma once
// The records that drawing keeps for every drawn chunk: display items (the
// rectangles that views hit-test) and geometry items (handles and other
// positioned points). Chunks refer to them by index into the score's pools.

#include <cstdint>

#include "score/ItemPool.h"

class CChunk;
class CPageLine;
class CStaff;
class CSystem;

// Whoever lists a display item besides its chunk (a line staff): told when
// the record goes back to the pool so that no list keeps a freed index.
class IDisplayItemOwner {
public:
    virtual void ForgetItem(int32_t index, uint32_t flags) = 0;
    // The same for a chunk item (handle) of the geometry pool.
    virtual void ForgetChunkItem(int32_t index) = 0;
    // The row is the last of its page line (barlines are drawn from there).
    virtual bool IsLastRowOfLine() const = 0;
    virtual const CSystem* FirstSystemOfLine() const = 0;
    virtual const CSystem* LastSystemOfLine() const = 0;

protected:
    ~IDisplayItemOwner() = default;
};

// Item flags set by the measures' item builders.
constexpr uint32_t kItemLeading = 0x4;
constexpr uint32_t kItemLineEnd = 0x8;
constexpr uint32_t kItemEvent = 0x10;
constexpr uint32_t kItemBarline = 0x20;
constexpr uint32_t kItemRepeatDots = 0x40;

class CChunkRect {
public:
    using Pool = ItemPool<CChunkRect>;

    // Empties the record, remembering its pool and index.
    void Reset(Pool* pool, int32_t index);
    // Forgets the chunk the record belongs to.
    void Detach() { m_chunk = nullptr; }
    // Vertical values are position words; the corners are normalised so that
    // left <= right and the top word is the larger one.
    void Set(CChunk* chunk, int32_t left, int32_t topWord, int32_t right, int32_t bottomWord,
             int32_t referenceX);
    // An empty rectangle to merge into: the top word below the bottom one,
    // kept as given so that the first merge takes the member's bounds.
    void SetEmpty(CChunk* chunk, int32_t left, int32_t right, int32_t referenceX);
    bool IsEmpty() const { return m_topWord < m_bottomWord; }
    // Inclusive tests in row coordinates (x, position word).
    bool Contains(int32_t x, int32_t word) const;
    bool Overlaps(int32_t left, int32_t topWord, int32_t right, int32_t bottomWord) const;
    // Width times height in steps, each side clamped to 0xFFFF.
    uint64_t Area() const;
    IDisplayItemOwner* GetOwner() const { return m_owner; }
    void SetOwner(IDisplayItemOwner* owner) { m_owner = owner; }
    // Owner = chunk; a chunk lists the item.
    void SetChunk(CChunk* chunk);
    // The chunk and the line staff let go of the index (the caller gives it back to the pool).
    void Release();

    // ---- drawing and tests through the chunk
    void Highlight();
    void Unhighlight();
    // The chunk's tool test; false without a chunk.
    bool HitTest(uint32_t queryFlags, int32_t tool, uint32_t options) const;
    bool IsCentreBelow(int32_t word) const;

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
    // Drawn away from its stored place, clear of what lies under it: up (or
    // down) by a number of position-word units, or right by layout units.
    // The box moves along; the chunk keeps its place.
    int32_t GetLift() const { return m_lift; }
    void Lift(int32_t by);
    void ShiftRight(int32_t by);

private:
    Pool* m_pool = nullptr;
    int32_t m_index = -1;
    CChunk* m_chunk = nullptr;
    IDisplayItemOwner* m_owner = nullptr;
    int32_t m_left = 0;
    int32_t m_topWord = 0;
    int32_t m_right = 0;
    int32_t m_bottomWord = 0;
    int32_t m_referenceX = 0;
    uint32_t m_flags = 0;
    int32_t m_lengthBefore = -1;
    int32_t m_lengthAfter = -1;
    int32_t m_lift = 0;
};

class CChunkItem {
public:
    using Pool = ItemPool<CChunkItem>;

    static constexpr uint32_t kDraggable = 0x4;
    static constexpr int kBeginHandle = 5;
    static constexpr int kEndHandle = 6;

    // Clears the owner, the line staff, the link, the data, the offset and
    // the flags; no handle.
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

    // Who lists the item besides its chunk: the line staff it was built for
    // (null until given one).
    IDisplayItemOwner* GetOwner() const { return m_owner; }
    void SetOwner(IDisplayItemOwner* owner) { m_owner = owner; }
    // Before the record goes back to the pool: the partner's link is cleared
    // and the line staff drops the index.
    void LeaveOwners();
    // What the handles of one group share (a spanning symbol's data).
    const void* GetData() const { return m_data; }
    void SetData(const void* data) { m_data = data; }
    // Where the item was last drawn (device units).
    int ScreenX() const { return m_screenX; }
    int ScreenY() const { return m_screenY; }
    void SetScreenPosition(int x, int y)
    {
        m_screenX = x;
        m_screenY = y;
    }

    // The partner (the other handle of a pair), both ways; a former partner
    // of either side is let go first. -1 unlinks.
    int32_t GetLink() const { return m_link; }
    void SetLink(int32_t partner);
    CChunkItem* GetLinked() const;
    // The chunk's movable query; false without a chunk.
    bool IsMovable() const;
    // The chunk forgets the item, the line staff drops it, the partner's link
    // is cleared and the record goes back to the pool.
    void Release();

    // A spanning symbol's chunk: its data rebuilds again, with what a move deferred.
    void EnableSpanningData();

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
    IDisplayItemOwner* m_owner = nullptr;
    const void* m_data = nullptr;
    int32_t m_link = -1;
    int m_screenX = 0;
    int m_screenY = 0;
};

// One staff's marker on a page line: the staff, the line (and its line staff
// when the staff shows there), the y of its centre in the line and the
// rectangle the painter drew it in.
class CStaffMarker {
public:
    using Pool = ItemPool<CStaffMarker>;

    void Reset(Pool* pool, int32_t index)
    {
        *this = CStaffMarker();
        m_pool = pool;
        m_index = index;
    }

    Pool* m_pool = nullptr;
    int32_t m_index = -1;
    CStaff* staff = nullptr;
    const void* lineStaff = nullptr;
    CPageLine* line = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
