#pragma once
// Operations on the score's own settings and on parts as wholes: the
// default tempo, score parameters, the automatic drum track, text styles and
// the instrument table; part names, parameters and page templates, and
// inserting and deleting parts. None of them merges.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/PageFormat.h"
#include "score/edit/Operation.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"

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

// The drum-track settings and the id of the part that carries them (-1: none).
struct DrumTrackSetting {
    CDrumDataList settings;
    int32_t partId = -1;
    bool operator==(const DrumTrackSetting&) const = default;
};

class COpScoreDrumTrack : public CScoreSettingOperation<DrumTrackSetting> {
public:
    COpScoreDrumTrack(CScore& score, const CDrumDataList& settings, CPart* part);
    COpScoreDrumTrack(const COpScoreDrumTrack& inverseOf, bool inverse) : CScoreSettingOperation(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpScoreTextStylesChange : public CScoreSettingOperation<CETextStyleMgr> {
public:
    COpScoreTextStylesChange(CScore& score, const CETextStyleMgr& styles);
    COpScoreTextStylesChange(const COpScoreTextStylesChange& inverseOf, bool inverse)
        : CScoreSettingOperation(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// The score's title and composer.
struct TitleComposer {
    std::string title;
    std::string composer;
    bool operator==(const TitleComposer&) const = default;
};

class COpScoreTitleComposer : public CScoreSettingOperation<TitleComposer> {
public:
    COpScoreTitleComposer(CScore& score, const std::string& title, const std::string& composer);
    COpScoreTitleComposer(const COpScoreTitleComposer& inverseOf, bool inverse)
        : CScoreSettingOperation(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// The instrument table (the score's voices).
class COpScoreVoicesChange : public CScoreSettingOperation<CInstrumentTable> {
public:
    COpScoreVoicesChange(CScore& score, const CInstrumentTable& table);
    COpScoreVoicesChange(const COpScoreVoicesChange& inverseOf, bool inverse)
        : CScoreSettingOperation(inverseOf, inverse)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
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

// Both work on the score the transaction binds, at an index of its part
// list. Deleting keeps the records of the part as it went (its skeleton
// with its page images, staff settings and system parameters), and the
// insertion that undoes it rebuilds the part from them; a plain insertion
// builds a new skeleton from the ids.
class COpPartIns : public CScoreAtomOperation {
public:
    COpPartIns(int index, const PartSkeletonIds& ids) : m_index(index), m_skeleton(ids) {}
    COpPartIns(const CScoreAtomOperation& path, int index, const PartSkeletonIds& ids,
               std::vector<uint8_t> records = {})
        : CScoreAtomOperation(path, true), m_index(index), m_skeleton(ids), m_records(std::move(records))
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    int m_index;
    PartSkeletonIds m_skeleton;
    std::vector<uint8_t> m_records;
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
    // The part's records as the last execution found it.
    std::vector<uint8_t> m_records;
};
