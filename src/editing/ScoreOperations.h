#pragma once
// Operations on the score's own settings and on parts as wholes: the
// default tempo, score and part parameters, part names, and inserting and
// deleting parts. None of them merges.

#include <array>
#include <cstdint>
#include <string>

#include "editing/Operation.h"
#include "layout/PageFormat.h"

// ------------------------------------------------------------ the score

// Holds the score itself rather than a path, so it resolves nothing and
// works on its own score whatever the transaction binds; valid only while
// that score lives.
template <class Value>
class CScoreSettingOperation : public CScoreValueOperation<Value> {
protected:
    CScoreSettingOperation(CScore& score, Value oldValue, Value newValue)
        : CScoreValueOperation<Value>(std::move(oldValue), std::move(newValue)), m_target(score)
    {
    }
    CScoreSettingOperation(const CScoreSettingOperation& inverseOf, bool inverse)
        : CScoreValueOperation<Value>(inverseOf, inverse), m_target(inverseOf.m_target)
    {
    }

    CScore& m_target;
};

// Beat unit, dots and beats per minute.
using DefaultTempo = std::array<int32_t, 3>;

class COpScoreDefaultTempo : public CScoreSettingOperation<DefaultTempo> {
public:
    COpScoreDefaultTempo(CScore& score, int32_t unit, int32_t dots, int32_t tempo);
    COpScoreDefaultTempo(const COpScoreDefaultTempo& inverseOf, bool inverse)
        : CScoreSettingOperation(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpScoreParam : public CScoreSettingOperation<int32_t> {
public:
    COpScoreParam(CScore& score, int number, int32_t value);
    COpScoreParam(const COpScoreParam& inverseOf, bool inverse)
        : CScoreSettingOperation(inverseOf, inverse), m_number(inverseOf.m_number)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_number;
};

// ------------------------------------------------------------ parts

class COpPartName : public CScoreValueOperation<std::string> {
public:
    COpPartName(CPart& part, const std::string& name);
    COpPartName(const COpPartName& inverseOf, bool inverse) : CScoreValueOperation(inverseOf, inverse) {}
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpPartParam : public CScoreValueOperation<int32_t> {
public:
    COpPartParam(CPart& part, int number, int32_t value);
    COpPartParam(const COpPartParam& inverseOf, bool inverse)
        : CScoreValueOperation(inverseOf, inverse), m_number(inverseOf.m_number)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_number;
};

class COpPartPageTemplates : public CScoreValueOperation<CPageTemplates> {
public:
    COpPartPageTemplates(CPart& part, const CPageTemplates& templates);
    COpPartPageTemplates(const COpPartPageTemplates& inverseOf, bool inverse)
        : CScoreValueOperation(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// The ids of a part's skeleton, which insertion creates and deletion
// leaves: the part, its staff, its system, that system's measure and the
// system's start and end barlines.
struct PartSkeletonIds {
    int32_t part = 0;
    int32_t staff = 0;
    int32_t system = 0;
    int32_t measure = 0;
    int32_t startBarline = 0;
    int32_t endBarline = 0;
};

// The ids of a part reduced to one staff and one system; zero where it lacks one.
PartSkeletonIds SkeletonIdsOf(const CPart& part);

// Both work on the score the transaction binds, at an index of its part list.
class COpPartIns : public CScoreAtomOperation {
public:
    COpPartIns(int index, const PartSkeletonIds& ids) : m_index(index), m_skeleton(ids) {}
    COpPartIns(const CScoreAtomOperation& path, int index, const PartSkeletonIds& ids)
        : CScoreAtomOperation(path, true), m_index(index), m_skeleton(ids)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_index;
    PartSkeletonIds m_skeleton;
};

class COpPartDel : public CScoreAtomOperation {
public:
    // From a part already reduced to its skeleton.
    explicit COpPartDel(const CPart& part);
    COpPartDel(const CScoreAtomOperation& path, int index, const PartSkeletonIds& ids)
        : CScoreAtomOperation(path, true), m_index(index), m_skeleton(ids)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_index;
    PartSkeletonIds m_skeleton;
};
