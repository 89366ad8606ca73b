#pragma once
// The operations on the symbols in measures: duration chunks (stems, rests)
// in their columns, the columns themselves, clefs, key and time signatures,
// and the raw MIDI event chunks.
//
// Addresses: a duration chunk by its column's measure path, the column at
// the chunk level and the chunk below it (depth 2); a clef or MIDI chunk by
// its measure path and the chunk (depth 1); a key signature by the path of
// its first measure and its id at the chunk level (depth 1); a time
// signature by its system (it is the one the system carries).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/Operation.h"
#include "score/ScoreObject.h"

class CClefChunk;
class CDurationChunk;
class CKeySignatureChunk;
class CMeasure;
class CMidiChunk;
class CRestChunk;
class CSystem;
class CTimeSignatureChunk;
class CVerticalEventChunk;

// ---- duration chunks

// A change of one value of a duration chunk addressed as column + chunk.
template <class Value>
class CDurationChunkValueOperation : public CScoreValueOperation<Value> {
protected:
    CDurationChunkValueOperation(CDurationChunk& chunk, Value oldValue, Value newValue);
    CDurationChunkValueOperation(const CDurationChunkValueOperation& inverseOf, bool)
        : CScoreValueOperation<Value>(inverseOf, true)
    {
    }
    // The resolved chunk, or null.
    CDurationChunk* Target();
};

class COpStemParamChg : public CDurationChunkValueOperation<int32_t> {
public:
    COpStemParamChg(CDurationChunk& chunk, int number, int32_t value);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int GetNumber() const { return m_number; }

private:
    COpStemParamChg(const COpStemParamChg& inverseOf, bool);
    int m_number;
};

class COpDurationChunkVoice : public CDurationChunkValueOperation<int> {
public:
    COpDurationChunkVoice(CDurationChunk& chunk, int slot);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CDurationChunkValueOperation::CDurationChunkValueOperation;
};

class COpDurationChunkPermanentVoice : public CDurationChunkValueOperation<int> {
public:
    COpDurationChunkPermanentVoice(CDurationChunk& chunk, int voice);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CDurationChunkValueOperation::CDurationChunkValueOperation;
};

class COpHideDurationChunk : public CDurationChunkValueOperation<bool> {
public:
    COpHideDurationChunk(CDurationChunk& chunk, bool hidden);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CDurationChunkValueOperation::CDurationChunkValueOperation;
};

class COpRestBasePitch : public CDurationChunkValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 5;
    COpRestBasePitch(CRestChunk& rest, int32_t positionWord);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CDurationChunkValueOperation::CDurationChunkValueOperation;
};

// Moves a duration chunk into another column, into a given slot.
class COpDurationChunkChangeVe : public CScoreAtomOperation {
public:
    COpDurationChunkChangeVe(CDurationChunk& chunk, CVerticalEventChunk& destination, int slot);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    COpDurationChunkChangeVe(const COpDurationChunkChangeVe& inverseOf, bool);

    IdPath m_destinationIds{};
    int m_newSlot;
    int m_oldSlot;
};

// Creates an empty duration chunk of a tag in a column; the column may give
// it another slot than asked, which the operation then keeps.
class COpStemIns : public CScoreAtomOperation {
public:
    COpStemIns(CVerticalEventChunk& column, int slot, Tag tag, int durationCode, int32_t id);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int GetSlot() const { return m_slot; }

private:
    friend class COpStemDel;
    COpStemIns(const CScoreAtomOperation& path, int slot, Tag tag, int durationCode);

    int m_slot;
    Tag m_tag;
    int m_durationCode;
};

class COpStemDel : public CScoreAtomOperation {
public:
    explicit COpStemDel(CDurationChunk& chunk);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpStemIns;
    COpStemDel(const CScoreAtomOperation& path, int slot, Tag tag, int durationCode);

    int m_slot;
    Tag m_tag;
    int m_durationCode;
};

// ---- columns

class COpVeGrace : public CScoreValueOperation<bool> {
public:
    COpVeGrace(CVerticalEventChunk& column, bool grace);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CScoreValueOperation::CScoreValueOperation;
};

class COpVeReorderVoices : public CScoreAtomOperation {
public:
    using Order = std::array<int, 4>;
    COpVeReorderVoices(CVerticalEventChunk& column, const Order& order);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    const Order& GetOrder() const { return m_order; }

private:
    COpVeReorderVoices(const COpVeReorderVoices& inverseOf, bool);
    Order m_order;
};

// ---- clefs

class COpClefIns : public CScoreAtomOperation {
public:
    COpClefIns(CMeasure& measure, int32_t x, int32_t id);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a clef holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpClefDel;
    COpClefIns(const CScoreAtomOperation& path, int32_t x);
    int32_t m_x;
};

class COpClefDel : public CScoreAtomOperation {
public:
    explicit COpClefDel(CClefChunk& clef);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a clef holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpClefIns;
    COpClefDel(const CScoreAtomOperation& path, int32_t x);
    int32_t m_x;
};

class COpClefChg : public CScoreValueOperation<int> {
public:
    COpClefChg(CClefChunk& clef, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a clef holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

class COpClefTabStringPitch : public CScoreValueOperation<int> {
public:
    COpClefTabStringPitch(CClefChunk& clef, int string, int key);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a clef holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    COpClefTabStringPitch(const COpClefTabStringPitch& inverseOf, bool);
    int m_string;
};

// ---- key signatures

struct KeySignatureValues {
    int count = 0;
    int kind = 0;
    bool showChange = false;
    bool operator==(const KeySignatureValues&) const = default;
};

class COpKeySignatureIns : public CScoreAtomOperation {
public:
    COpKeySignatureIns(CMeasure& measure, int32_t id);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a key holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpKeySignatureDel;
    explicit COpKeySignatureIns(const CScoreAtomOperation& path);
};

class COpKeySignatureDel : public CScoreAtomOperation {
public:
    explicit COpKeySignatureDel(CKeySignatureChunk& key);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a key holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpKeySignatureIns;
    explicit COpKeySignatureDel(const CScoreAtomOperation& path);
};

class COpKeySignatureChg : public CScoreValueOperation<KeySignatureValues> {
public:
    COpKeySignatureChg(CKeySignatureChunk& key, const KeySignatureValues& values);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a key holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

class COpHideKeySignature : public CScoreValueOperation<bool> {
public:
    COpHideKeySignature(CKeySignatureChunk& key, bool hidden);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a key holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// ---- time signatures

struct TimeSignatureValues {
    int32_t numerator = 4;
    int32_t denominator = 0;
    bool showChange = true;
    bool operator==(const TimeSignatureValues&) const = default;
};

class COpTimeSignatureIns : public CScoreAtomOperation {
public:
    COpTimeSignatureIns(CSystem& system, int32_t id);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a metre holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpTimeSignatureDel;
    COpTimeSignatureIns(const CScoreAtomOperation& path, int32_t id);
    int32_t m_id;
};

class COpTimeSignatureDel : public CScoreAtomOperation {
public:
    // Addressed by the signature's first system.
    explicit COpTimeSignatureDel(CTimeSignatureChunk& signature);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a metre holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    friend class COpTimeSignatureIns;
    COpTimeSignatureDel(const CScoreAtomOperation& path, int32_t id);
    int32_t m_id;
};

class COpTimeSignatureChg : public CScoreValueOperation<TimeSignatureValues> {
public:
    COpTimeSignatureChg(CTimeSignatureChunk& signature, const TimeSignatureValues& values);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a metre holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

class COpHideTimeSignature : public CScoreValueOperation<bool> {
public:
    COpHideTimeSignature(CTimeSignatureChunk& signature, bool hidden);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Structural: a metre holds for the bars after it.
    void MarkStale(CStaleMark& mark) const override { mark.MarkStructure(); }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// ---- raw MIDI event chunks

struct CMidiChunkRecord;

class COpMidiChunkChg : public CScoreAtomOperation {
public:
    COpMidiChunkChg(CMidiChunk& chunk, const CMidiChunkRecord& record);
    ~COpMidiChunkChg() override;
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Playback settings hold for the bars after it: every measure is recomputed.
    void MarkStale(CStaleMark& mark) const override
    {
        CScoreAtomOperation::MarkStale(mark);
        mark.MarkAllMeasures();
    }

private:
    COpMidiChunkChg(const COpMidiChunkChg& inverseOf, bool);
    std::unique_ptr<CMidiChunkRecord> m_newRecord;
    std::unique_ptr<CMidiChunkRecord> m_oldRecord;
};
