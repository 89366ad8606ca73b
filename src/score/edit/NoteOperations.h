#pragma once
// The operations on stems and note heads: a stem's height and articulation
// record, and a head's parameters, insertion, deletion and move to another
// stem.
//
// Addresses: a stem as its column's measure path, the column at the chunk
// level and the stem below it (depth 2); a head as that and the head at the
// grandchild level (depth 3); a new head by its stem's path and its id at the
// grandchild level.

#include <cstdint>
#include <memory>

#include "score/edit/Operation.h"
#include "score/edit/SymbolOperations.h"
#include "score/symbols/Stem.h"

class CMidiInstrument;
class CNoteBaseChunk;
class CNoteChunk;
class CStemChunk;

class COpStemHeight : public CDurationChunkValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 4;
    COpStemHeight(CStemChunk& stem, int32_t height);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CDurationChunkValueOperation::CDurationChunkValueOperation;
};

class COpStemArticulationChg : public CScoreValueOperation<CStemArticulations> {
public:
    COpStemArticulationChg(CStemChunk& stem, const CStemArticulations& record);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Never merges: each change of the record is its own step.
    bool CanMerge(const COperation&) const override { return false; }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// A change of one value of a note head (or tablature note) addressed as
// column + stem + head.
template <class Value>
class CNoteValueOperation : public CScoreValueOperation<Value> {
protected:
    CNoteValueOperation(CNoteBaseChunk& note, Value oldValue, Value newValue);
    CNoteValueOperation(const CNoteValueOperation& inverseOf, bool)
        : CScoreValueOperation<Value>(inverseOf, true)
    {
    }
    // The resolved head, or null.
    CNoteBaseChunk* Target();
};

class COpNoteParam : public CNoteValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 8;
    COpNoteParam(CNoteBaseChunk& note, int number, int32_t value);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Same head and parameter, and the later change starts where this one ended.
    bool CanMerge(const COperation& later) const override;
    int GetNumber() const { return m_number; }

private:
    COpNoteParam(const COpNoteParam& inverseOf, bool);
    int m_number;
};

// Adds a head with a recorded id to a stem (a tablature note to a
// tablature stem). While the document plays
// through the software player, the first instrument of the head's track
// that does not yet use it is switched to it and remembered.
class COpNoteIns : public CScoreAtomOperation {
public:
    COpNoteIns(CStemChunk& stem, int32_t id);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // The remembered instrument, found by its id in the document's list (0: none).
    int32_t GetInstrumentId() const { return m_instrumentId; }

private:
    friend class COpNoteDel;
    COpNoteIns(const CScoreAtomOperation& path, int32_t instrumentId);

    int32_t m_instrumentId = 0;
};

// Deletes a head; a remembered instrument gives the software player up first.
class COpNoteDel : public CScoreAtomOperation {
public:
    explicit COpNoteDel(CNoteBaseChunk& note);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpNoteIns;
    COpNoteDel(const CScoreAtomOperation& path, int32_t instrumentId);

    // Instruments can be deleted and made again by undo: the id finds the one in the list now.
    int32_t m_instrumentId = 0;
};

// Moves a head to another stem; both paths are resolved on every execution.
class COpNoteHeadChgStem : public CScoreAtomOperation {
public:
    COpNoteHeadChgStem(CNoteChunk& note, CStemChunk& destination);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    COpNoteHeadChgStem(const COpNoteHeadChgStem& inverseOf, bool);

    IdPath m_destinationIds{};
};

// The free routines of these operations (also the direct forms of the setters).
void SetStemHeight(CStemChunk& stem, int32_t height);
// Answers the new head (a tablature note on a tablature stem), or null when
// the stem gave none.
CNoteBaseChunk* AddNoteToStem(CStemChunk& stem, int32_t id);
void DeleteNote(CNoteBaseChunk& note);
bool MoveNoteToStem(CNoteChunk& note, CStemChunk& destination);
