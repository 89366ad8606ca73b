#pragma once
// Operations on tuplets: the bracket heights and the ratio with its label,
// addressed like every spanning symbol's data object (part, staff, object id).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "score/edit/SpanOperations.h"

class CTupletChunkData;

// The bracket height at one end: index 0 the start, 1 the end.
class COpTupletParam : public CLongChunkValueOperation<int> {
public:
    COpTupletParam(CTupletChunkData& tuplet, int index, int32_t height);
    COpTupletParam(const COpTupletParam& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true), m_index(inverseOf.m_index)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int GetIndex() const { return m_index; }

private:
    int m_index;
};

struct TupletRatio {
    int actual = 0;
    int normal = 0;
    std::string label;
    bool operator==(const TupletRatio&) const = default;
};

// Actual count, normal count and label at once.
class COpTupletSetData : public CScoreValueOperation<TupletRatio> {
public:
    COpTupletSetData(CTupletChunkData& tuplet, int actual, int normal, std::string label);
    COpTupletSetData(const COpTupletSetData& inverseOf, bool)
        : CScoreValueOperation(inverseOf, true), m_endSystemIds(inverseOf.m_endSystemIds)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // The systems of the tuplet's two ends, where its label shows.
    void MarkStale(CStaleMark& mark) const override;

private:
    // 0 for an end without a system: the structure is marked then.
    std::array<int32_t, 2> m_endSystemIds{};
};
