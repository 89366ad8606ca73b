/*
 * Declares edits that can be undone, in two main shapes. Inserts and deletes come in pairs that
 * are friends of each other, so each can build its opposite through a private constructor that
 * takes over the stored path. Value edits derive from CScoreValueOperation, receive the new value,
 * and return an inverse of their own class. The members declared here are ids and copied values,
 * not pointers to chunks, so an operation can outlive the object it edits. Classes whose effect
 * reaches beyond the edited spot override MarkStale; the others keep the base's marking.
 */
#pragma once
// Operations on the placed marks, texts, guitar chords, lyrics and arpeggios.

#include <cstdint>
#include <memory>

#include "score/edit/Operation.h"
#include "score/ScoreObject.h"
#include "score/records/GuitarChunkData.h"
#include "score/symbols/TextLines.h"
#include "score/symbols/VerticalEvent.h"

class CArpeggioChunk;
class CDynaSymbolChunk;
class CGuitarChordChunk;
class CMeasure;
class CSimpleMeasureChunk;
class CTempoMarkChunk;
class CTempoSymbolChunk;
class CTextChunk;

// ---- placed marks

class COpSimpleMeasureChunkIns : public CScoreAtomOperation {
public:
    // The caller supplies the id of the new chunk; Execute uses it as given, and the inverse
    // deletes by it.
    COpSimpleMeasureChunkIns(CMeasure& measure, Tag tag, int kind, int32_t id, int32_t x);
    // False for a tag other than brth, dyns, expr, fing, pedl and temp.
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Depends on the tag: from one system for a breath mark up to all measures for a dynamic, or
    // the structure for a rehearsal mark.
    void MarkStale(CStaleMark& mark) const override;

private:
    // The delete calls the private constructor below, which copies a path and does not need a live
    // measure.
    friend class COpSimpleMeasureChunkDel;
    COpSimpleMeasureChunkIns(const CScoreAtomOperation& path, Tag tag, int kind, int32_t id, int32_t x);

    // These four values describe the chunk completely as far as this pair of operations is
    // concerned. Insert and delete hold the same set, so either can be built from the other.
    Tag m_chunkTag;
    int m_kind;
    int32_t m_chunkId;
    int32_t m_x;
};

// Removes a placed mark by its id within the measure. The chunk passed to the constructor is only
// read there and is not kept.
class COpSimpleMeasureChunkDel : public CScoreAtomOperation {
public:
    explicit COpSimpleMeasureChunkDel(CSimpleMeasureChunk& chunk);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // Must mark the same range as the insert, since taking a mark away changes the following bars
    // just as adding it does.
    void MarkStale(CStaleMark& mark) const override;

private:
    friend class COpSimpleMeasureChunkIns;
    COpSimpleMeasureChunkDel(const CScoreAtomOperation& path, Tag tag, int kind, int32_t id, int32_t x);

    Tag m_chunkTag;
    int m_kind;
    int32_t m_chunkId;
    int32_t m_x;
};

// Changes the volume of an existing dynamic; the mark itself stays where it is.
class COpDynamicsSymbolVolume : public CScoreValueOperation<int> {
public:
    COpDynamicsSymbolVolume(CDynaSymbolChunk& mark, int volume);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // A dynamic holds for the bars after it: every measure is recomputed.
    void MarkStale(CStaleMark& mark) const override
    {
        // The base's marking is kept and then widened, so the edited place is covered as well as
        // the bars that follow.
        CScoreAtomOperation::MarkStale(mark);
        mark.MarkAllMeasures();
    }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// Changes the value of a tempo word. A tempo mark with a beat unit is a different chunk type and
// has its own operation, COpTempoMarkData.
class COpChangeTempo : public CScoreValueOperation<int32_t> {
public:
    COpChangeTempo(CTempoSymbolChunk& word, int32_t value);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // A tempo holds for the bars after it: every measure is recomputed.
    void MarkStale(CStaleMark& mark) const override
    {
        CScoreAtomOperation::MarkStale(mark);
        mark.MarkAllMeasures();
    }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// The full state of a tempo mark, used for both the old and the new value. COpTempoMarkData fills
// it by position, so reordering the members would mix up unit, dots and beats per minute without a
// compile error.
struct CTempoMarkData {
    int unit = 4;
    int dots = 0;
    int32_t beatsPerMinute = 120;
    bool boxed = true;
    bool operator==(const CTempoMarkData&) const = default;
};

// Replaces all four values of a tempo mark at once, so a single undo brings back the whole mark.
class COpTempoMarkData : public CScoreValueOperation<CTempoMarkData> {
public:
    COpTempoMarkData(CTempoMarkChunk& mark, int unit, int dots, int32_t beatsPerMinute, bool boxed);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    // A tempo holds for the bars after it: every measure is recomputed.
    void MarkStale(CStaleMark& mark) const override
    {
        CScoreAtomOperation::MarkStale(mark);
        mark.MarkAllMeasures();
    }

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// ---- texts, chords and lyrics

class COpTextChangeData : public CScoreValueOperation<CTextLines> {
public:
    // The content passed in is the complete new text, not an addition to the present one.
    COpTextChangeData(CTextChunk& text, const CTextLines& content);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// Data and display mode travel together because the chord takes both in one call. The defaulted
// comparison needs CGuitarChunkData to be comparable too; otherwise it is deleted.
struct CGuitarChordState {
    CGuitarChunkData data;
    int displayMode = 0;
    bool operator==(const CGuitarChordState&) const = default;
};

class COpGuitarChordChunkChange : public CScoreValueOperation<CGuitarChordState> {
public:
    COpGuitarChordChunkChange(CGuitarChordChunk& chord, const CGuitarChunkData& data, int displayMode);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// Creates a guitar chord with only an id and a position; its content is set by
// COpGuitarChordChunkChange.
class COpGuitarChordChunkIns : public CScoreAtomOperation {
public:
    COpGuitarChordChunkIns(CMeasure& measure, int32_t id, int32_t x);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpGuitarChordChunkDel;
    COpGuitarChordChunkIns(const CScoreAtomOperation& path, int32_t id, int32_t x);

    int32_t m_chunkId;
    int32_t m_x;
};

// Deletes by measure and id, and fails if that id now belongs to another kind of chunk.
class COpGuitarChordChunkDel : public CScoreAtomOperation {
public:
    explicit COpGuitarChordChunkDel(CGuitarChordChunk& chord);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpGuitarChordChunkIns;
    COpGuitarChordChunkDel(const CScoreAtomOperation& path, int32_t id, int32_t x);

    // Read from the chord in the constructor, because the chord cannot be asked once it has been
    // removed.
    int32_t m_chunkId;
    int32_t m_x;
};

// Replaces one lyric record of a column; the column's other lines are not written.
class COpVeLyric : public CScoreValueOperation<CLyricRecord> {
public:
    COpVeLyric(CVerticalEventChunk& column, int line, const CLyricRecord& record);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    // Written out here instead of inheriting the base's constructors, as those know nothing of
    // m_line and would leave it uninitialised in the inverse.
    COpVeLyric(const COpVeLyric& inverseOf, bool)
        : CScoreValueOperation(inverseOf, true), m_line(inverseOf.m_line)
    {
    }

    int m_line;
};

// ---- arpeggios (addressed by the column's path and the arpeggio's id)

class COpArpeggioIns : public CScoreAtomOperation {
public:
    // Needs an existing column and an id chosen by the caller. The path stops at the column.
    COpArpeggioIns(CVerticalEventChunk& column, int32_t id, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpArpeggioDel;
    COpArpeggioIns(const CScoreAtomOperation& path, int32_t id, int kind);

    int32_t m_arpeggioId;
    int m_kind;
};

class COpArpeggioDel : public CScoreAtomOperation {
public:
    explicit COpArpeggioDel(CArpeggioChunk& arpeggio);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    friend class COpArpeggioIns;
    // Extends the insert's path by the arpeggio's id, so that it reaches one level deeper than the
    // path it was given.
    COpArpeggioDel(const CScoreAtomOperation& path, int32_t id, int kind);

    int32_t m_arpeggioId;
    int m_kind;
};

// Both ends of an arpeggio as one value. The members have the same type and are filled by
// position, so top must stay first.
struct CArpeggioExtent {
    int32_t top = 0;
    int32_t bottom = 0;
    bool operator==(const CArpeggioExtent&) const = default;
};

class COpArpeggioChangePitches : public CScoreValueOperation<CArpeggioExtent> {
public:
    COpArpeggioChangePitches(CArpeggioChunk& arpeggio, int32_t top, int32_t bottom);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// Changes the spread through the same old and new value scheme as the other value edits.
class COpArpeggioProperty : public CScoreValueOperation<int> {
public:
    COpArpeggioProperty(CArpeggioChunk& arpeggio, int spread);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    using CScoreValueOperation::CScoreValueOperation;
};

// Connects or disconnects two arpeggios. It has no old value to store: the inverse is the same
// pair with m_connect flipped.
class COpArpeggioConnect : public CScoreAtomOperation {
public:
    COpArpeggioConnect(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect);
    // False when either address fails or the two lie in different systems or parts.
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

private:
    COpArpeggioConnect(const COpArpeggioConnect& inverseOf, bool);

    // Address of the lower arpeggio, as ids that Execute resolves each time. The upper one uses
    // the path in the base class.
    IdPath m_lowerIds{};
    bool m_connect;
};
