#pragma once
// Operations: every undoable change is an object that can carry the change
// out and build its own inverse. Atomic operations find their target by a
// path of object ids, so they stay valid across deletion and re-creation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "score/edit/StaleMark.h"

class CMeasure;
class CPart;
class CScore;
class CScoreDocModel;
class CScoreObject;
class CStaff;
class CSystem;

class COperation {
public:
    COperation() = default;
    explicit COperation(int32_t labelId) : m_labelId(labelId) {}
    explicit COperation(std::string labelText) : m_labelText(std::move(labelText)) {}
    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;
    virtual ~COperation() = default;

    // A score-wide edit makes and drops operations by the thousand: blocks of
    // the common sizes go back to a per-thread list and are handed out again.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    virtual std::unique_ptr<COperation> CreateInverse() = 0;
    // Carries the change out; false when the target is gone or the change is refused.
    virtual bool Execute() = 0;
    // Whether a later operation can be folded into this one.
    virtual bool CanMerge(const COperation& later) const { return false; }
    // Folds the later operation into this one; the later one is destroyed.
    virtual bool Merge(std::unique_ptr<COperation> later) { return false; }
    // Equal for two operations whenever one can merge into the other.
    virtual std::size_t GetMergeKey() const;
    // Forgets cached target pointers.
    virtual void ResetResolved() {}
    // Notes what the operation changes, done or taken back, for the layout
    // at the end of the command; by default the structure.
    virtual void MarkStale(CStaleMark& mark) const { mark.MarkStructure(); }

    int32_t GetMergeKind() const { return m_mergeKind; }
    int32_t GetLabelId() const { return m_labelId; }
    const std::string& GetLabelText() const { return m_labelText; }

protected:
    // Non-zero for classes that merge consecutive changes of one value.
    int32_t m_mergeKind = 0;

private:
    std::string m_labelText;
    int32_t m_labelId = 0;
};

class CAtomOperation : public COperation {
public:
    using COperation::COperation;

    // Takes the score or MIDI document to work on from the document.
    virtual void Bind(CScoreDocModel* document) = 0;
    virtual bool IsSameTarget(const CAtomOperation& other) const;
    // Makes a score operation work on another score than its document's.
    virtual void SetScoreOverride(CScore* score) {}
};

// An atomic change of the score, addressed by part, system, staff, measure
// and up to three levels of chunks.
class CScoreAtomOperation : public CAtomOperation {
public:
    enum Level { kPart, kSystem, kStaff, kMeasure, kChunk, kChild, kGrandChild, kLevelCount };
    using IdPath = std::array<int32_t, kLevelCount>;
    using ObjectPath = std::array<CScoreObject*, kLevelCount>;

    void ResetResolved() override { m_resolved = false; }
    void Bind(CScoreDocModel* document) override;
    void SetScoreOverride(CScore* score) override { m_score = score; }
    bool IsSameTarget(const CAtomOperation& other) const override;
    std::size_t GetMergeKey() const override;
    // The system of the path; the structure for a path above the systems.
    void MarkStale(CStaleMark& mark) const override;

    // Finds the objects of a path in a score; depth counts the chunk levels (0 to 3).
    static bool ResolvePath(CScore* score, const IdPath& ids, ObjectPath& objects, int depth);

    // Path from a live object; each writes the levels it knows.
    static void PathFromPart(CPart* part, IdPath& ids, ObjectPath& objects);
    static void PathFromSystem(CSystem* system, bool withPart, IdPath& ids, ObjectPath& objects);
    static void PathFromStaff(CStaff* staff, IdPath& ids, ObjectPath& objects);
    static void PathFromMeasure(CMeasure* measure, IdPath& ids, ObjectPath& objects);

    const IdPath& GetIds() const { return m_ids; }
    int GetDepth() const { return m_depth; }
    CScore* GetScore() const { return m_score; }

protected:
    CScoreAtomOperation() = default;
    // The field-wise form used by inverses: same path, same score.
    CScoreAtomOperation(const CScoreAtomOperation& path, bool)
        : m_ids(path.m_ids), m_score(path.m_score), m_depth(path.m_depth)
    {
    }

    // These start the operation resolved: it was built from live objects.
    void SetPathFromPart(CPart* part);
    void SetPathFromSystem(CSystem* system, bool withPart);
    void SetPathFromStaff(CStaff* staff);
    void SetPathFromMeasure(CMeasure* measure);
    void SetPathEntry(int level, CScoreObject* object);
    // The path of a column member (a duration chunk) and, given, one of its note heads.
    void SetPathToColumnMember(CMeasure* measure, CScoreObject* column, CScoreObject* member,
                               CScoreObject* head = nullptr);
    // Sets one level to an id alone; the path is resolved again on the next execution.
    void SetPathId(int level, int32_t id)
    {
        m_ids[static_cast<std::size_t>(level)] = id;
        m_objects[static_cast<std::size_t>(level)] = nullptr;
        m_resolved = false;
    }
    void SetDepth(int depth) { m_depth = depth; }

    // Resolves the path when the cached pointers are stale; false when the target is gone.
    bool Resolve();
    CScoreObject* PathObject(int level) const { return m_objects[static_cast<std::size_t>(level)]; }

private:
    IdPath m_ids{};
    ObjectPath m_objects{};
    bool m_resolved = false;
    CScore* m_score = nullptr;
    int m_depth = 0;
};

// A score operation that changes one value of its target from an old to a
// new value; consecutive changes of the same value of the same target by
// the same class merge into one from the first old to the last new value.
template <class Value>
class CScoreValueOperation : public CScoreAtomOperation {
public:
    bool CanMerge(const COperation& later) const override
    {
        if (later.GetMergeKind() != GetMergeKind() || typeid(later) != typeid(*this))
            return false;
        const auto& other = static_cast<const CScoreValueOperation&>(later);
        return IsSameTarget(other) && m_newValue == other.m_oldValue;
    }
    bool Merge(std::unique_ptr<COperation> later) override
    {
        m_newValue = static_cast<CScoreValueOperation&>(*later).m_newValue;
        return true;
    }

    const Value& GetOldValue() const { return m_oldValue; }
    const Value& GetNewValue() const { return m_newValue; }

protected:
    CScoreValueOperation(Value oldValue, Value newValue)
        : m_oldValue(std::move(oldValue)), m_newValue(std::move(newValue))
    {
    }
    // The inverse's form: this operation's path with the values exchanged.
    CScoreValueOperation(const CScoreValueOperation& inverseOf, bool)
        : CScoreAtomOperation(inverseOf, true), m_oldValue(inverseOf.m_newValue),
          m_newValue(inverseOf.m_oldValue)
    {
        m_mergeKind = inverseOf.m_mergeKind;
    }

    Value m_oldValue;
    Value m_newValue;
};

// The atomic operations of one user action, in execution order; the unit
// that the undo history keeps.
class CMultiOperation : public COperation {
public:
    using COperation::COperation;

    // Takes the operation, merging it into an earlier one where it can, and
    // marks what it changes.
    void Add(std::unique_ptr<COperation> operation);
    // Drops the index of the children that may take a merge: the action is
    // closed. A later Add merges only with what was added after this.
    void CloseMerging();
    // Runs every child; false when one of them failed.
    bool Execute() override;
    // Inverses of the children, last first.
    std::unique_ptr<COperation> CreateInverse() override;

    std::size_t GetCount() const { return m_children.size(); }
    COperation* GetChild(std::size_t index) const { return m_children[index].get(); }

    void MarkStale(CStaleMark& mark) const override { mark.Merge(m_stale); }
    // What the children change; the inverse carries the same mark.
    const CStaleMark& GetStaleMark() const { return m_stale; }
    CStaleMark& GetStaleMark() { return m_stale; }

private:
    CStaleMark m_stale;
    // A merge key and the latest child of that key (index + 1; 0: the slot is free).
    struct MergeSlot {
        std::size_t key = 0;
        uint32_t latest = 0;
    };
    // The slot of the key (free when the key is new), in an open-addressed
    // table kept at most half full.
    MergeSlot& MergeSlotOf(std::size_t key);

    std::vector<std::unique_ptr<COperation>> m_children;
    // The children that may take a later operation: per key the latest, and
    // per child (index + 1) the child of its key before it, 0 for none.
    std::vector<MergeSlot> m_mergeSlots;
    std::size_t m_mergeKeys = 0;
    std::vector<uint32_t> m_earlierOfKey;
};
