#pragma once
// Operations on measures and on the chunks they hold, with the free
// routines that make the same changes when nothing is recorded.

#include <cstdint>
#include <memory>
#include <string>

#include "score/edit/Operation.h"
#include "score/PageRect.h"
#include "score/ScoreObject.h"

class CMeasure;
class CMeasureChunk;
class CStaff;
class CSystem;

// ---- free routines

// Sets the x position, then the measure re-sorts and renews its clef and
// key context and its durations.
void MoveMeasureChunk(CMeasureChunk& chunk, int32_t x);
// Takes the chunk out of its measure (without deleting it) into the destination.
bool MoveChunkToMeasure(CMeasureChunk& chunk, CMeasure& destination);
// Takes the chunk out of its measure and destroys it.
bool DeleteMeasureChunk(CMeasureChunk& chunk);
// An empty chunk of the tag's kind, or null for a tag that is not re-created this way.
std::unique_ptr<CMeasureChunk> CreateMeasureChunkByTag(Tag tag, int32_t id, int subKind);
// Creates the chunk by tag at x in the measure; null for an unknown tag.
CMeasureChunk* CreateMeasureChunk(CMeasure& measure, Tag tag, int32_t id, int32_t x,
                                  int subKind);
// A measure with that id, attached to the system and the staff.
CMeasure* CreateMeasure(CSystem& system, CStaff& staff, int32_t id);
// Detaches the measure from its system and staff and destroys it.
bool DeleteMeasure(CMeasure& measure);

// ---- chunk operations

class COpHideChunk : public CScoreValueOperation<bool> {
public:
    COpHideChunk(CMeasureChunk& chunk, bool hidden);
    COpHideChunk(const COpHideChunk& inverseOf, bool) : CScoreValueOperation(inverseOf, true) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpMeasureChunkMove : public CScoreValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 1;
    COpMeasureChunkMove(CMeasureChunk& chunk, int32_t x);
    COpMeasureChunkMove(const COpMeasureChunkMove& inverseOf, bool)
        : CScoreValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpMeasureChunkSimplePosPitch : public CScoreValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 5;
    COpMeasureChunkSimplePosPitch(CMeasureChunk& chunk, int32_t word);
    COpMeasureChunkSimplePosPitch(const COpMeasureChunkSimplePosPitch& inverseOf, bool)
        : CScoreValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpMeasureChunkSetUncommonName : public CScoreValueOperation<std::string> {
public:
    COpMeasureChunkSetUncommonName(CMeasureChunk& chunk, std::string name);
    COpMeasureChunkSetUncommonName(const COpMeasureChunkSetUncommonName& inverseOf, bool)
        : CScoreValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpMeasureChunkChangeMeasure : public CScoreAtomOperation {
public:
    COpMeasureChunkChangeMeasure(CMeasureChunk& chunk, CMeasure& destination);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: the symbol leaves its bar.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    // The inverse: the chunk now in the destination goes back to the source.
    COpMeasureChunkChangeMeasure(const COpMeasureChunkChangeMeasure& inverseOf, bool);

    IdPath m_sourceIds{};
    IdPath m_destinationIds{};
    int32_t m_chunkId;
};

// Records tag, x and sub-kind so that the inverse re-creates an empty chunk
// with the same id; its content comes back through operations recorded before.
class COpMeasureChunkDel : public CScoreAtomOperation {
public:
    explicit COpMeasureChunkDel(CMeasureChunk& chunk);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpMeasureChunkIns;
    COpMeasureChunkDel(const CScoreAtomOperation& path, int32_t chunkId, Tag tag, int32_t x,
                       int subKind);

    int32_t m_chunkId;
    Tag m_chunkTag;
    int32_t m_x;
    int m_subKind;
};

class COpMeasureChunkIns : public CScoreAtomOperation {
public:
    COpMeasureChunkIns(CMeasure& measure, int32_t id, Tag tag, int32_t x, int subKind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpMeasureChunkDel;
    COpMeasureChunkIns(const CScoreAtomOperation& path, int32_t chunkId, Tag tag, int32_t x,
                       int subKind);

    int32_t m_chunkId;
    Tag m_chunkTag;
    int32_t m_x;
    int m_subKind;
};

// ---- measure operations

class COpHideMeasure : public CScoreValueOperation<bool> {
public:
    // Structural: the line's staves change.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }
    COpHideMeasure(CMeasure& measure, bool hidden);
    COpHideMeasure(const COpHideMeasure& inverseOf, bool) : CScoreValueOperation(inverseOf, true) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpMeasureMakeRepeatLast : public CScoreValueOperation<bool> {
public:
    // Structural: the bar repeats the one before.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }
    COpMeasureMakeRepeatLast(CMeasure& measure, bool repeat);
    COpMeasureMakeRepeatLast(const COpMeasureMakeRepeatLast& inverseOf, bool)
        : CScoreValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpMeasureParam : public CScoreValueOperation<int32_t> {
public:
    COpMeasureParam(CMeasure& measure, int number, int32_t value);
    COpMeasureParam(const COpMeasureParam& inverseOf, bool)
        : CScoreValueOperation(inverseOf, true), m_number(inverseOf.m_number)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int GetNumber() const { return m_number; }

private:
    int m_number;
};

class COpMeasureRecogRect : public CScoreAtomOperation {
public:
    COpMeasureRecogRect(CMeasure& measure, const CPageRect& rect);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    COpMeasureRecogRect(const COpMeasureRecogRect& inverseOf, bool);

    CPageRect m_oldRect;
    CPageRect m_newRect;
};

class COpMeasureCreate : public CScoreAtomOperation {
public:
    COpMeasureCreate(CSystem& system, CStaff& staff, int32_t measureId);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: bars come in or go.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpMeasureDel;
    COpMeasureCreate(const CScoreAtomOperation& path, int32_t measureId);

    int32_t m_measureId;
};

class COpMeasureDel : public CScoreAtomOperation {
public:
    explicit COpMeasureDel(CMeasure& measure);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: bars come in or go.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpMeasureCreate;
    COpMeasureDel(const CScoreAtomOperation& path, int32_t measureId);

    int32_t m_measureId;
};
