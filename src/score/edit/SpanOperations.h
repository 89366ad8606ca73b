#pragma once
// Operations on spanning symbols: their data objects (addressed by part,
// staff and the object's id, looked up in the staff), their begin and end
// markers (measure chunks) and their members. The free routines make the
// same changes when nothing is recorded.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "score/edit/Operation.h"
#include "score/ScoreObject.h"

class CLongChunkData;
class CLongChunkEnd;
class CMeasure;
class CStaff;
class CDynamicsChunkData;
class CTempoChunkData;
class CTrillChunkData;

// ---- free routines

// A data object of the tag's class with the id (and the kind, for the
// classes that take one), given to the staff; null for any other tag.
CLongChunkData* CreateLongChunkData(CStaff& staff, Tag tag, int32_t id, int32_t kind);
// Disposes of the data object (no removal list).
void DetachLongChunkData(CLongChunkData* data);
// A marker of the data object's family ('[' begin, ']' end) with the id at x
// in the measure, attached to the data object; null for another tag.
CLongChunkEnd* CreateLongChunkEnd(CLongChunkData& data, CMeasure& measure, Tag tag, int32_t id,
                                  int32_t x);
// Adds (or removes) a member by the data object's tag: the stem of a beam or
// tremolo, the note of a tie or glissando, the step of a long pedal. False
// for any other tag or when the data object refuses.
bool ChangeLongChunkMember(CLongChunkData& data, CScoreObject& member, bool add);
// The data object in the staff or, failing that, in any staff of its part.
CLongChunkData* FindLongChunkDataNear(CStaff* staff, int32_t id);

// ---- data-object values

// The data-object address: the owning staff's path with the object's id in
// the chunk level; no chunk level is resolved.
template <class Value>
class CLongChunkValueOperation : public CScoreValueOperation<Value> {
protected:
    CLongChunkValueOperation(CLongChunkData& data, Value oldValue, Value newValue);
    CLongChunkValueOperation(const CLongChunkValueOperation& inverseOf, bool)
        : CScoreValueOperation<Value>(inverseOf, true)
    {
    }
    // The data object, looked up afresh in the resolved staff; null when gone.
    CLongChunkData* ResolveData();

public:
    // A staff's record of a spanning symbol: its lines are those of the
    // members and markers the action changes with it, or the current one.
    void MarkStale(CStaleMark& /*mark*/) const override {}
};

class COpHideLongChunk : public CLongChunkValueOperation<bool> {
public:
    COpHideLongChunk(CLongChunkData& data, bool hidden);
    COpHideLongChunk(const COpHideLongChunk& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpLongChunkBasePitchEx : public CLongChunkValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 5;
    COpLongChunkBasePitchEx(CLongChunkData& data, int32_t word);
    COpLongChunkBasePitchEx(const COpLongChunkBasePitchEx& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpLongChunkProperty : public CLongChunkValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 7;
    COpLongChunkProperty(CLongChunkData& data, int number, int32_t value);
    COpLongChunkProperty(const COpLongChunkProperty& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true), m_number(inverseOf.m_number)
    {
    }
    // Only changes of the same property merge.
    bool CanMerge(const COperation& later) const override;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int GetNumber() const { return m_number; }

private:
    int m_number;
};

class COpLongChunkUncommonName : public CLongChunkValueOperation<std::string> {
public:
    static constexpr int32_t kMergeKind = 7;
    COpLongChunkUncommonName(CLongChunkData& data, std::string text);
    COpLongChunkUncommonName(const COpLongChunkUncommonName& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true)
    {
    }
    // Shares the property kind but never merges.
    bool CanMerge(const COperation&) const override { return false; }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// Sets the voice, then the symbol rebuilds (its covered chunks follow the voice).
class COpLongChunkVoice : public CLongChunkValueOperation<int> {
public:
    COpLongChunkVoice(CLongChunkData& data, int voice);
    COpLongChunkVoice(const COpLongChunkVoice& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// ---- values of the kinds

using BeginEndValues = std::pair<int32_t, int32_t>;

// The begin and end percentages of a tempo line.
class COpAccelBeginEndValues : public CLongChunkValueOperation<BeginEndValues> {
public:
    COpAccelBeginEndValues(CTempoChunkData& data, int32_t begin, int32_t end);
    COpAccelBeginEndValues(const COpAccelBeginEndValues& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // A tempo holds for the bars after it: every measure is recomputed.
    void MarkStale(CStaleMark& mark) const override { mark.MarkAllMeasures(); }
};

// The begin and end velocities of a dynamics line or hairpin.
class COpDynamicsBeginEndVelocity : public CLongChunkValueOperation<BeginEndValues> {
public:
    COpDynamicsBeginEndVelocity(CDynamicsChunkData& data, int32_t begin, int32_t end);
    COpDynamicsBeginEndVelocity(const COpDynamicsBeginEndVelocity& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // A dynamic holds for the bars after it: every measure is recomputed.
    void MarkStale(CStaleMark& mark) const override { mark.MarkAllMeasures(); }
};

// A trill's value word (its speed in the low six bits).
class COpTrillChangeValue : public CLongChunkValueOperation<int> {
public:
    COpTrillChangeValue(CTrillChunkData& data, int32_t value);
    COpTrillChangeValue(const COpTrillChangeValue& inverseOf, bool) : CLongChunkValueOperation(inverseOf, true) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// The accidental of a trill's upper note.
class COpTrillChangeAccdt : public CLongChunkValueOperation<int> {
public:
    COpTrillChangeAccdt(CTrillChunkData& data, int code);
    COpTrillChangeAccdt(const COpTrillChangeAccdt& inverseOf, bool) : CLongChunkValueOperation(inverseOf, true) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// ---- creating and deleting

class COpLongChunkCreate : public CScoreAtomOperation {
public:
    COpLongChunkCreate(CStaff& staff, Tag tag, int32_t id, int32_t kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // A staff's record: its lines are those of its members and markers.
    void MarkStale(CStaleMark& /*mark*/) const override {}

private:
    friend class COpLongChunkDel;
    COpLongChunkCreate(const CScoreAtomOperation& path, Tag tag, int32_t id, int32_t kind,
                       int index);

    Tag m_tag;
    int32_t m_dataId;
    int32_t m_kind;
    // Where an undone deletion puts the object back in the staff's list; -1 at the end.
    int m_index = -1;
};

// A data object that is gone already counts as deleted.
class COpLongChunkDel : public CScoreAtomOperation {
public:
    explicit COpLongChunkDel(CLongChunkData& data);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // A staff's record: its lines are those of its members and markers.
    void MarkStale(CStaleMark& /*mark*/) const override {}

private:
    friend class COpLongChunkCreate;
    COpLongChunkDel(const CScoreAtomOperation& path, Tag tag, int32_t id, int32_t kind, int index);

    Tag m_tag;
    int32_t m_dataId;
    int32_t m_kind;
    int m_index;
};

class COpLongChunkEndCreate : public CScoreAtomOperation {
public:
    COpLongChunkEndCreate(CLongChunkData& data, CMeasure& measure, Tag tag, int32_t id, int32_t x);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpLongChunkEndDel;
    COpLongChunkEndCreate(const CScoreAtomOperation& path, int32_t dataId, Tag tag, int32_t id,
                          int32_t x);

    int32_t m_dataId;
    Tag m_tag;
    int32_t m_markerId;
    int32_t m_x;
};

class COpLongChunkEndDel : public CScoreAtomOperation {
public:
    explicit COpLongChunkEndDel(CLongChunkEnd& marker);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpLongChunkEndCreate;
    COpLongChunkEndDel(const CScoreAtomOperation& path, int32_t dataId, Tag tag, int32_t id,
                       int32_t x);

    int32_t m_dataId;
    Tag m_tag;
    int32_t m_markerId;
    int32_t m_x;
};

// ---- members and staff

// The member's address: the measure path of its column (or pedal step), the
// stem in the child level and the note in the grandchild level.
class COpLongChunkAssociate : public CScoreAtomOperation {
public:
    COpLongChunkAssociate(CLongChunkData& data, CScoreObject& member);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

protected:
    friend class COpLongChunkDeassociate;
    COpLongChunkAssociate(const COpLongChunkAssociate& other, bool);
    bool Apply(bool add);

    int32_t m_dataId;
};

class COpLongChunkDeassociate : public COpLongChunkAssociate {
public:
    COpLongChunkDeassociate(CLongChunkData& data, CScoreObject& member)
        : COpLongChunkAssociate(data, member)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpLongChunkAssociate;
    COpLongChunkDeassociate(const COpLongChunkAssociate& other, bool)
        : COpLongChunkAssociate(other, true)
    {
    }
};

class COpLongChunkChangeStaff : public CScoreAtomOperation {
public:
    COpLongChunkChangeStaff(CLongChunkData& data, CStaff& destination);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: the symbol leaves its staff.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    COpLongChunkChangeStaff(const COpLongChunkChangeStaff& inverseOf, bool);

    IdPath m_sourceIds{};
    IdPath m_destinationIds{};
    int32_t m_dataId;
    // The object's place in the source's list, and where it goes in the
    // destination's (-1: the end), so that undo keeps the file order.
    int m_sourceIndex = -1;
    int m_destinationIndex = -1;
};
