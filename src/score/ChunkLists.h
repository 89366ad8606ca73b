#pragma once
// Short-lived working lists of chunks of one kind: built from a larger list
// (typically the selection), narrowed to one staff, put into score order,
// then read at their ends or over their vertical range. The chunks stay
// owned by their measures.
//

#include <compare>
#include <cstdint>
#include <vector>

#include "score/ScoreObject.h"

class CChunk;
class CMeasure;
class CStaff;
class CVerticalEventChunk;

class CChunkListManager {
public:
    // (system index, x) of the column that places a chunk; (-1, -1) without
    // one. Note heads add their pitch word.
    struct SortKey {
        int64_t system = -1;
        int64_t x = -1;
        int64_t pitch = 0;
        auto operator<=>(const SortKey&) const = default;
    };

    CChunkListManager() = default;
    virtual ~CChunkListManager() = default;
    CChunkListManager(const CChunkListManager&) = delete;
    CChunkListManager& operator=(const CChunkListManager&) = delete;

    // Appends, in source order, every object of the source whose tag the kind
    // accepts; the list is not cleared first. Answers how many were appended.
    int Collect(const ScoreObjectList& source);
    // Keeps, in order, the chunks whose measure exists and lies on the staff.
    int FilterByStaff(const CStaff* staff);
    // Stable: chunks with equal keys keep their order.
    void Sort();

    // The list must not be empty.
    CChunk* GetFirst() const { return m_chunks.front(); }
    CChunk* GetLast() const { return m_chunks.back(); }
    const std::vector<CChunk*>& GetList() const { return m_chunks; }
    int GetCount() const { return static_cast<int>(m_chunks.size()); }
    bool IsEmpty() const { return m_chunks.empty(); }

protected:
    virtual bool Accepts(Tag tag) const = 0;
    // The measure that decides the chunk's staff, or null.
    virtual CMeasure* MeasureOf(const CChunk& chunk) const = 0;
    virtual SortKey KeyOf(const CChunk& chunk) const = 0;

    std::vector<CChunk*> m_chunks;
};

// Stems, rests and tablature stems, placed by their columns.
class CDurationChunkListManager : public CChunkListManager {
protected:
    bool Accepts(Tag tag) const override;
    CMeasure* MeasureOf(const CChunk& chunk) const override;
    SortKey KeyOf(const CChunk& chunk) const override;
};

// Stems only; filtered and sorted as duration chunks.
class CStemListManager : public CDurationChunkListManager {
public:
    // The largest upper extent of the listed stems' columns; 0 when empty.
    int32_t GetTop() const;
    // The smallest lower extent; 0x7FFFFFFF when empty.
    int32_t GetBottom() const;

protected:
    bool Accepts(Tag tag) const override;
};

// Note heads (tablature notes are not taken), placed by their stems'
// columns, then by pitch.
class CNoteChunkListManager : public CChunkListManager {
public:
    // Keeps, in order, the heads whose stem stands in the column.
    int FilterByVerticalEvent(const CVerticalEventChunk* column);
    // The smallest and largest pitch word of the heads; an empty list leaves
    // lowest at 0x7FFFFFFF and highest at 0.
    void GetPitchRange(int32_t& lowest, int32_t& highest) const;

protected:
    bool Accepts(Tag tag) const override;
    CMeasure* MeasureOf(const CChunk& chunk) const override;
    SortKey KeyOf(const CChunk& chunk) const override;
};

// Vertical events.
class CVeListManager : public CChunkListManager {
public:
    int32_t GetTop() const;
    int32_t GetBottom() const;

protected:
    bool Accepts(Tag tag) const override;
    CMeasure* MeasureOf(const CChunk& chunk) const override;
    SortKey KeyOf(const CChunk& chunk) const override;
};
