#pragma once
// Spaces one system horizontally: the columns of all staves are gathered by
// time, each gets room before and after its notes, the rest of the width is
// shared out in proportion to the time between columns, and the chunks of
// the chosen staves move there through the edit transaction. When the
// columns do not fit, the system is widened once.

#include <cstdint>
#include <vector>

class CClefChunk;
class CEditTransaction;
class CMeasure;
class CMeasureChunk;
class CSystem;

class CSpacingEngine {
public:
    static constexpr int32_t kNoPosition = INT32_MIN;

    struct Column {
        uint32_t timeKey = 0;
        int32_t before = 0;
        int32_t after = 0;
        int32_t x = 0;
        // Per staff of the system; kNoPosition without an event at the time.
        std::vector<int32_t> oldPositions;
    };
    struct Neighbours {
        int32_t previousOld = 0;
        int32_t previousNew = 0;
        int32_t nextOld = 0x8000;
        int32_t nextNew = 0x8000;
    };

    CSpacingEngine(CSystem& system, CEditTransaction* transaction, bool widen, int firstStaff, int lastStaff);

    void Run();

    void Collect();
    void CollectMeasure(const CMeasure& measure);
    void AddColumnPosition(uint32_t timeKey, int32_t before, int32_t after, int staff, int32_t oldPosition);
    bool Distribute();
    void Apply();
    bool PlaceEventsPass(CMeasure& measure);
    bool PlaceClefsAndGracesPass(CMeasure& measure);
    void PlaceOtherChunksPass(CMeasure& measure);
    Neighbours FindNeighbourColumns(int staff, int32_t oldPosition) const;
    int32_t MapPosition(int staff, int32_t oldPosition) const;
    int32_t GetClefTarget(int staff, const CClefChunk& clef) const;

    const std::vector<Column>& GetColumns() const { return m_columns; }
    int32_t GetRecordedNeed() const { return m_need; }

private:
    // The move of one chunk; true when it moved.
    bool MoveChunk(CMeasureChunk& chunk, int32_t x);
    const Column* FindColumn(uint32_t timeKey) const;

    CSystem& m_system;
    CEditTransaction* m_transaction;
    bool m_widen;
    int m_firstStaff;
    int m_lastStaff;
    int m_staffCount;
    std::vector<Column> m_columns;
    int32_t m_need = 0;
};
