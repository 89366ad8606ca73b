#pragma once
// Slurs and ties, the arc symbols. Both keep an arc of four points (start
// height, two control offsets, end height) in their data object and show as
// one cubic curve per measure piece:
// - a slur runs between a begin and an end marker, covers the stems of its
//   voice in between and keeps the shape the user drags;
// - a tie joins two note heads, takes its extent from their stems and
//   recomputes its shape from their pitches whenever it is laid out.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "score/edit/SpanOperations.h"
#include "score/symbols/LongChunk.h"

class CNoteChunk;
class CStemChunk;
class CVerticalEventChunk;

// One point of an arc: x in drawing units, y a position word or an offset
// in 1/256 of a step.
struct ArcPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ArcPoint&) const = default;
};

// ------------------------------------------------------------ the shared arc

class CArcChunkData : public CLongChunkData {
public:
    enum PointIndex { kStartPoint = 0, kFirstControl = 1, kSecondControl = 2, kEndPoint = 3 };
    static constexpr int kPointCount = 4;
    // A new arc bends downwards with both control points 1200 units in.
    static constexpr ArcPoint kDefaultControl{1200, -256};

    CArcChunkData(Tag tag, int32_t id);

    // The common body, then the four points (x, y).
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    const ArcPoint& GetPoint(int index) const;
    // Stores a point; other indexes are ignored.
    void SetPoint(int index, const ArcPoint& point);
    // The start height with atStart, else the end height.
    int32_t GetEndHeight(bool atStart) const;
    // A negative first control offset bends the arc below its notes.
    bool CurvesDownward() const { return GetPoint(kFirstControl).y < 0; }

    // COpArcChangePoint when the transaction records, else the point at once.
    void SetPointUndoable(CEditTransaction* transaction, int index, const ArcPoint& point);
    void SetEndHeightUndoable(CEditTransaction* transaction, bool atStart, int32_t height);
    // Both control offsets take the sign of the direction.
    void SetDirectionUndoable(CEditTransaction* transaction, bool upwards);
    // Control offsets of 768 for ends close in height, else three quarters
    // of the difference at the lower end and 375 at the other.
    void NormalizeShapeUndoable(CEditTransaction* transaction);

protected:
    // Records every point with its current value, so that undoing a
    // deletion brings the shape back.
    void RecordShapeUndoable(CEditTransaction* transaction);

private:
    std::array<ArcPoint, kPointCount> m_points{};
};

// ------------------------------------------------------------ pieces

class CArcChunk : public CLongChunk {
public:
    using CLongChunk::CLongChunk;
};

class CSlurChunkData;
class CTieChunkData;

class CSlurChunk : public CArcChunk {
public:
    static constexpr Tag kTag = MakeTag("slu~");
    // The palette command "Legato".
    static constexpr int32_t kToolCommand = 16436;
    // Handle codes of the four shape handles: start, first control, second control, end.
    static constexpr int32_t kFirstHandleCode = 20;

    CSlurChunk(int32_t id, CSlurChunkData* slur);

    CSlurChunkData* GetSlur() const;
    int GetVoice() const override;

    // The curve over the whole slur, laid out flat, as this piece sees it
    // from a frame that starts at left and ends at right. With adjust the
    // pieces other than the first and last extend the line by the offsets,
    // the control points never cross and stay between the ends.
    std::array<ArcPoint, 4> ComputeCurve(int32_t left, int32_t right, bool adjust) const;
    // The piece's frame from the x origin of its system: the first piece
    // starts its offset before the begin marker, the last ends its offset
    // after the end marker.
    std::pair<int32_t, int32_t> FrameFrom(int32_t originX) const;

    // Start and first-control handles on the first piece, second-control and
    // end handles on the last; frame.left and frame.right are the piece's frame.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    // drag.kind is a handle code; x is in the piece's system, y the new height.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override { return kToolCommand; }
};

class CTieChunk : public CArcChunk {
public:
    static constexpr Tag kTag = MakeTag("tie~");

    CTieChunk(int32_t id, CTieChunkData* tie);

    CTieChunkData* GetTie() const;
    int GetVoice() const override;
    // A tie piece keeps its own selected flag.
    bool IsSelected() const override { return CMeasureChunk::IsSelected(); }
    void Select() override { CMeasureChunk::Select(); }
    void Deselect() override { CMeasureChunk::Deselect(); }

    // The curve drawn for the display item: a whole arc on each page line,
    // open (without inset) where the tie runs on from or to another line.
    std::array<ArcPoint, 4> ComputeLineCurve(CChunkRect& item) const;
    // Ties have no handles.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override
    {
    }
    // Also marks the item's per-line lengths for recomputation.
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override
    {
    }
    int32_t GetToolCommandId() const override { return 0; }
};

// ------------------------------------------------------------ slur

class CSlurChunkData : public CArcChunkData {
public:
    static constexpr Tag kTag = MakeTag("slu-");
    // Own placement, ten steps above the bottom line.
    static constexpr int32_t kDefaultHeight = 0x08800A00;
    static constexpr ArcPoint kDefaultSlurControl{600, 375};
    static constexpr int kDefaultExtendPercent = 25;
    // The application setting a new slur's extension word comes from.
    static constexpr uint32_t kExtendSetting = 1027;
    static constexpr uint8_t kExtendOffBit = 0x80;
    // The voice of a slur that covers no voice (a stored byte outside -1..3).
    static constexpr int kNoVoice = 0x7FFFFFFF;
    // What a slur of no voice stores: a byte that reads back as no voice.
    static constexpr int8_t kNoVoiceByte = 0x7F;
    static constexpr int32_t kDeleteLabel = 44055;
    static constexpr int32_t kPropertiesLabel = 44105;

    explicit CSlurChunkData(int32_t id);
    // Lets every covered stem go.
    ~CSlurChunkData() override;

    // A "slu-" object with its markers in the begin measure's staff.
    static CSlurChunkData* CreateSlurUndoable(CEditTransaction* transaction, CMeasure& beginMeasure,
                                              int32_t beginX, CMeasure& endMeasure, int32_t endX);

    // ---- record: the arc, then voice, extend value and extend flag
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    // ---- spanning-symbol slots
    int GetVoice() const override { return m_voice; }
    void SetVoice(int voice) override { m_voice = voice; }
    int32_t GetStartOffset(int32_t space) const override;
    int32_t GetEndOffset(int32_t space) const override;
    void CollectCoveredStems() override;
    void MarkMembers(bool highlight) override;
    // Opens "Delete legato"; undo restores voice, hidden state, shape and extension.
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // The four points and the extension.
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;

    // ---- covered stems (staff order)
    // Both are idempotent: the stem's slur list and this list call each other.
    void AddCoveredStem(CStemChunk* stem);
    void RemoveCoveredStem(CStemChunk* stem);
    void ReleaseCoveredStems();
    const std::vector<CStemChunk*>& GetCoveredStems() const { return m_covered; }
    CStemChunk* GetFirstCoveredEvent() const;
    CStemChunk* GetLastCoveredEvent() const;
    bool StartsAtEvent(const CVerticalEventChunk* event) const override;
    bool EndsAtEvent(const CVerticalEventChunk* event) const override;
    int GetMemberCount() const override { return static_cast<int>(m_covered.size()); }

    // ---- shape
    // Above or below the covered notes, two steps clear, then normalised.
    void PlaceAboveOrBelow(CEditTransaction* transaction, bool below);

    // ---- playback extension: a percentage in the low seven bits, bit 7 switches it off
    int GetExtendValue() const { return m_extend & 0x7F; }
    bool GetExtendFlag() const { return (m_extend & kExtendOffBit) != 0; }
    uint8_t GetExtendByte() const { return m_extend; }
    void SetExtend(int value, bool enabled);
    // The stored word (value with bit 7 when off).
    void SetExtendByte(uint8_t word);
    void ChangeExtendUndoable(CEditTransaction* transaction, int value, bool enabled);
    bool GetStoredFlag() const { return m_storedFlag; }

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;
    void RecordRestoringValues(CEditTransaction* transaction) override;

private:
    std::vector<CStemChunk*> m_covered;
    // The covered stems, for asking whether one is.
    std::unordered_set<const CStemChunk*> m_coveredSet;
    int m_voice = -1;
    uint8_t m_extend = kDefaultExtendPercent;
    // Read and written beside the extension; nothing else uses it.
    bool m_storedFlag = false;
};

// ------------------------------------------------------------ tie

class CTieChunkData : public CArcChunkData {
public:
    static constexpr Tag kTag = MakeTag("tie-");
    static constexpr int kBelowProperty = 1;
    // Pending list of the two note ids.
    static constexpr std::size_t kNotesList = 2;
    // The ends sit a step and an eighth of a step off the heads.
    static constexpr int32_t kEndClearance = 288;
    static constexpr int32_t kDeleteLabel = 44052;

    explicit CTieChunkData(int32_t id);
    // Clears both heads' tie links.
    ~CTieChunkData() override;

    // Height of a tie's curve (1/256 step) for a length in drawing units.
    static int32_t GetCurveHeight(int32_t space, int32_t length);

    // ---- record: the arc, then first note id, second note id, below
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;
    void ResetLinkLists() override;
    // The heads by their pending ids; everything else goes to the base.
    void Link(CScoreObject* object) override;
    // The reader of older files: a head's id for slot 0 (first) or 1 (second).
    void SetPendingNoteId(int index, int32_t id);
    // A loaded tie without both heads is disposed of.
    bool DiscardIfIncomplete(RemovalList& removed) override;

    // ---- marks: both heads selected mark the tie
    bool UpdateMarked() override;
    bool IsMarked() const override;

    // ---- heads
    CNoteChunk* GetFirstNote() const { return m_notes[0]; }
    CNoteChunk* GetSecondNote() const { return m_notes[1]; }
    CNoteChunk* GetNote(int index) const;
    // The first free slot takes the head; false when the head cannot be tied there.
    bool AddNote(CNoteChunk* note);
    // Slot 0 (first) or 1 (second); null empties the slot. A head is tied
    // by at most one tie each way and never to itself.
    bool SetNote(int index, CNoteChunk* note);
    void RemoveNote(CNoteChunk* note);
    // Whether the head is in the chain of ties through this tie: backwards
    // (-1), forwards (1) or both (0). Every walk ends, loops included.
    bool IsInChain(const CNoteChunk* note, int direction) const;
    bool HasSamePitch() const;

    // ---- spanning-symbol slots
    int32_t GetProperty(int number) const override;
    void SetProperty(int number, int32_t value) override;
    // The first head's voice, -1 without one.
    int GetVoice() const override;
    bool IsHidden() const override;
    bool IsComplete() const override;
    // One piece per measure from the first head's stem to the second's.
    void RebuildMeasureChunks() override;
    // From stem to stem, then the shape.
    void LayoutMeasureChunks() override;
    bool AssociateMember(CScoreObject* member) override;
    bool DeassociateMember(CScoreObject* member) override;
    // Opens "Delete tie"; undo restores direction, hidden state, shape and heads.
    bool DeleteUndoable(CEditTransaction* transaction) override;
    // A new tie on the target staff between the pasted copies of its heads.
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // Moves the tie to its heads' staff, or deletes it when they lie on two.
    void FixStaffUndoable(CEditTransaction* transaction) override;

    // ---- shape
    bool IsBelow() const { return m_below; }
    void SetBelow(bool below) { m_below = below; }
    // The whole length of the tie after the last layout (at least 1).
    int32_t GetTotalLength() const { return m_totalLength; }
    double GetStartInset() const { return m_startInset; }
    double GetEndInset() const { return m_endInset; }
    // Points and insets from the heads and the length.
    void ComputeShape();

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;
    void RecordRestoringValues(CEditTransaction* transaction) override;

private:
    std::array<CNoteChunk*, 2> m_notes{};
    bool m_below = true;
    double m_startInset = 0.0;
    double m_endInset = 0.0;
    int32_t m_totalLength = 1;
};

// ------------------------------------------------------------ operations

// One point of an arc (data-object address); merges a drag into one step.
class COpArcChangePoint : public CScoreValueOperation<std::array<int32_t, 3>> {
public:
    static constexpr int32_t kMergeKind = 6;
    COpArcChangePoint(CArcChunkData& arc, int index, const ArcPoint& point);
    COpArcChangePoint(const COpArcChangePoint& inverseOf, bool);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

// The slur's extension word: the percentage, bit 7 set when it is off.
class COpSlurExtendDurationValue : public CLongChunkValueOperation<int> {
public:
    COpSlurExtendDurationValue(CSlurChunkData& slur, int value, bool enabled);
    COpSlurExtendDurationValue(const COpSlurExtendDurationValue& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true)
    {
    }
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};
