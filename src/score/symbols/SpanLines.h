#pragma once
// The drawn spanning symbols between a begin and an end marker: tempo lines
// (accelerando, decelerando, ritenuto), dynamics lines (crescendo words and
// hairpins), octave lines, trills and ossias. Each kind is a data object
// owned by its staff with one piece per measure crossed; the pieces of all
// these kinds are CSpanLinePiece and ask their data object how to hit-test
// and take tools.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "score/symbols/LongChunk.h"

class CStemChunk;
class CVerticalEventChunk;

// The voice a symbol that covers no voice keeps, and the byte it stores.
namespace span_voice {
constexpr int kNoVoice = 0x7FFFFFFF;
constexpr uint8_t kNoVoiceByte = 0x7F;
// A stored voice byte: -1 (every voice) and 0..3 as they are, anything else no voice.
int FromByte(int8_t stored);
uint8_t ToByte(int voice);
} // namespace span_voice

// Whether a piece takes a tool: options bit 0; the removing flag (0x40) with
// tool 0 or one of the own tools; one of the layer flags; the inserting and
// selecting flags (0x10 | 0x10000) together with tool 0.
bool AcceptsSpanTool(uint32_t queryFlags, int32_t tool, uint32_t options,
                     std::initializer_list<int32_t> ownTools, uint32_t layerFlags);

// Where a piece draws, from the x origin of its system: the piece's own
// stretch (the last ends its end offset past the end marker) and the whole
// symbol laid out flat as this piece sees it.
struct CSpanPieceFrame {
    int32_t left = 0;
    int32_t right = 0;
    int32_t spanStart = 0;
    int32_t spanEnd = 0;
    int32_t space = 0;
    // How far the drawing moves the piece from its position word.
    int32_t lift = 0;
};

class CDrawnSpanData;

// ------------------------------------------------------------ the piece

class CSpanLinePiece : public CLongChunk {
public:
    CSpanLinePiece(Tag tag, int32_t id, CDrawnSpanData* data);

    CDrawnSpanData* GetSpan() const;
    CSpanPieceFrame FrameFrom(int32_t originX) const;

    int GetVoice() const override;
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;

    // The framework's handles and drags, for kinds that keep them.
    void CreateBaseHandles(CChunkItem::Pool& pool, std::vector<int32_t>& items, const CChunkFrame& frame)
    {
        CLongChunk::CreateDisplayItems(pool, items, frame);
    }
    void BaseDrag(const CChunkDrag& drag, int32_t x, int32_t value, CEditTransaction* transaction)
    {
        CLongChunk::ChangeBasePitch(drag, x, value, transaction);
    }
    // A rectangle from (left, top) to (right, bottom) entered in both lists.
    void AddRect(CChunkRect::Pool& pool, int32_t left, int32_t top, int32_t right, int32_t bottom,
                 int32_t originX, std::vector<int32_t>& items);
};

// ------------------------------------------------------------ the common data

class CDrawnSpanData : public CLongChunkData {
public:
    CDrawnSpanData(Tag tag, int32_t id, int32_t positionWord);

    bool HasPositionWord() const override { return true; }
    int32_t GetPositionWord() const override { return m_position; }
    void SetPositionWord(int32_t word) override { m_position = word; }

    // ---- what the pieces ask
    // The hit rectangle's heights: the position word one step either way.
    virtual void AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                              std::vector<int32_t>& items);
    virtual void CreatePieceHandles(CSpanLinePiece& piece, CChunkItem::Pool& pool,
                                    std::vector<int32_t>& items, const CChunkFrame& frame)
    {
        piece.CreateBaseHandles(pool, items, frame);
    }
    virtual void DragPieceHandle(CSpanLinePiece& piece, const CChunkDrag& drag, int32_t x, int32_t value,
                                 CEditTransaction* transaction)
    {
        piece.BaseDrag(drag, x, value, transaction);
    }
    virtual bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const = 0;
    virtual int32_t GetPieceTool() const = 0;

    // The pieces' total width, at least 1.
    int32_t GetTotalLength() const { return m_totalLength; }
    void LayoutMeasureChunks() override;

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;
    // The framework's deletion records what the kind restores.
    void RecordRestoringValues(CEditTransaction* transaction) override { RecordOwnRestoringValues(transaction); }
    virtual void RecordOwnRestoringValues(CEditTransaction* transaction) {}
    void SetTotalLength(int64_t length);

private:
    int32_t m_position;
    int32_t m_totalLength = 1;
};

// ------------------------------------------------------------ tempo lines

class CTempoChunkData : public CDrawnSpanData {
public:
    CTempoChunkData(Tag tag, int32_t id);
    // Every covered column leaves.
    ~CTempoChunkData() override;

    // Position word after the common body.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    int32_t GetBeginValue() const { return m_beginValue; }
    int32_t GetEndValue() const { return m_endValue; }
    void SetBeginValue(int32_t value);
    void SetEndValue(int32_t value);

    // The columns after the begin and before the end marker, in staff order.
    void CollectCoveredStems() override { CollectCoveredEvents(); }
    void CollectCoveredEvents();
    void ClearCoveredEvents();
    // Called by the column (AddTempoSpan, RemoveTempoSpan); both idempotent.
    void AddCoveredEvent(CVerticalEventChunk* event);
    void RemoveCoveredEvent(CVerticalEventChunk* event);
    const std::vector<CVerticalEventChunk*>& GetCoveredEvents() const { return m_covered; }
    bool GetSpanValues(int32_t& begin, int32_t& end) const override;
    void CollectMemberEvents(std::vector<CVerticalEventChunk*>& events) const override;
    CVerticalEventChunk* GetFirstCoveredEvent() const;
    CVerticalEventChunk* GetLastCoveredEvent() const;
    void MarkMembers(bool highlight) override;
    // The MIDI accelerando group takes the covered notes.
    void UpdateMidiTwin() override;

protected:
    void SetValues(int32_t begin, int32_t end)
    {
        m_beginValue = begin;
        m_endValue = end;
    }

private:
    std::vector<CVerticalEventChunk*> m_covered;
    // The covered columns, for asking whether one is.
    std::unordered_set<const CVerticalEventChunk*> m_coveredSet;
    int32_t m_beginValue = 100;
    int32_t m_endValue = 150;
};

class CAccelerandoChunkData : public CTempoChunkData {
public:
    static constexpr Tag kTag = MakeTag("acc-");
    static constexpr Tag kBeginTag = MakeTag("acc[");
    static constexpr Tag kEndTag = MakeTag("acc]");
    static constexpr int kAccelerando = 3;
    static constexpr int kDecelerando = 4;
    static constexpr int kRitenuto = 9;
    static constexpr int32_t kDefaultPosition = 0x08801000;
    static constexpr int32_t kPropertiesLabel = 44108;
    static constexpr uint32_t kFirstSetting = 1047;

    // Kinds other than 3, 4 and 9 become 3 with 100 and 150.
    CAccelerandoChunkData(int32_t id, int kind);

    static CAccelerandoChunkData* CreateAccelerandoUndoable(CEditTransaction* transaction,
                                                            CMeasure& startMeasure, int32_t startX,
                                                            CMeasure& endMeasure, int32_t endX, int kind);
    // The kind's built-in begin and end values (the settings' defaults).
    static std::pair<int32_t, int32_t> DefaultValues(int kind);

    // Kind, begin and end value (16 bits each), the text from version 577.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    int GetKind() const override { return m_kind; }
    void SetText(const std::string& text) override { m_text = text; }
    std::string GetText() const override { return m_text; }
    int32_t GetEndOffset(int32_t space) const override { return 9 * space / 8; }
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;
    // "Accelerando/descelerando properties".
    void ChangeBeginEndUndoable(CEditTransaction* transaction, int32_t begin, int32_t end);
    // COpAccelBeginEndValues when recording, else the values at once.
    void RecordBeginEndUndoable(CEditTransaction* transaction, int32_t begin, int32_t end);

    void AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                      std::vector<int32_t>& items) override;
    bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const override;
    int32_t GetPieceTool() const override;

protected:
    void RecordOwnRestoringValues(CEditTransaction* transaction) override;

private:
    int m_kind;
    std::string m_text;
};
using CAccelerandoChunk = CSpanLinePiece;

// ------------------------------------------------------------ symbols over stems

// The covered stems of one voice (or all) between the markers, each of
// which keeps the symbol in its list of the kind (hairpins, octave lines, trills).
class CStemSpanData : public CDrawnSpanData {
public:
    // The stem's list that holds the symbol.
    enum class StemList { kHairpins, kOctaveLines, kTrills };

    CStemSpanData(Tag tag, int32_t id, int32_t positionWord, StemList list);
    ~CStemSpanData() override;

    int GetVoice() const override { return m_voice; }
    void SetVoice(int voice) override { m_voice = voice; }

    void CollectCoveredStems() override;
    void ReleaseCoveredStems();
    // Both idempotent.
    void AddCoveredStem(CStemChunk* stem);
    void RemoveCoveredStem(CStemChunk* stem);
    const std::vector<CStemChunk*>& GetCoveredStems() const { return m_covered; }
    void MarkMembers(bool highlight) override;
    // Selects (true) or deselects every covered stem.
    void SelectMembers(bool select);
    // A stem going away lets go of the symbol.
    bool DeassociateMember(CScoreObject* member) override;
    bool IsFirstCoveredEvent(const CVerticalEventChunk* event) const;
    bool IsLastCoveredEvent(const CVerticalEventChunk* event) const;
    bool StartsAtEvent(const CVerticalEventChunk* event) const override { return IsFirstCoveredEvent(event); }
    bool EndsAtEvent(const CVerticalEventChunk* event) const override { return IsLastCoveredEvent(event); }
    int GetMemberCount() const override { return static_cast<int>(m_covered.size()); }
    // The columns of the covered stems, each once, in order.
    void CollectMemberEvents(std::vector<CVerticalEventChunk*>& events) const override;

protected:
    // The voice byte as the kind stores it.
    int8_t VoiceByte() const { return static_cast<int8_t>(span_voice::ToByte(m_voice)); }
    void SetVoiceFromByte(int8_t stored) { m_voice = span_voice::FromByte(stored); }

private:
    // Not virtual: the destructor lets the stems go.
    void JoinStem(CStemChunk& stem);
    void LeaveStem(CStemChunk& stem);

    std::vector<CStemChunk*> m_covered;
    // The covered stems, for asking whether one is.
    std::unordered_set<const CStemChunk*> m_coveredSet;
    int m_voice = -1;
    StemList m_list;
};

// ------------------------------------------------------------ dynamics lines

class CDynamicsChunkData : public CStemSpanData {
public:
    static constexpr int kCrescendo = 1;
    static constexpr int kDecrescendo = 2;
    static constexpr int32_t kPropertiesLabel = 44104;
    static constexpr uint16_t kFirstVersionWithVoice = 524;

    CDynamicsChunkData(Tag tag, int32_t id, int type);

    // Voice (from 524), type, position word, begin and end velocity.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    int GetKind() const override { return m_type; }
    int32_t GetEndOffset(int32_t space) const override { return 9 * space / 8; }
    int32_t GetBeginValue() const { return m_beginVelocity; }
    int32_t GetEndValue() const { return m_endVelocity; }
    void SetBeginValue(int32_t velocity);
    void SetEndValue(int32_t velocity);
    bool GetSpanValues(int32_t& begin, int32_t& end) const override;
    // "Dynamics properties".
    void ChangeVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end);
    // COpDynamicsBeginEndVelocity when recording, else the velocities at once.
    void RecordVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end);
    // The application settings of a new span of the tag and type: begin, end.
    static std::pair<uint32_t, uint32_t> VelocitySettings(Tag tag, int type);
    // The MIDI crescendo group takes the covered notes.
    void UpdateMidiTwin() override;

protected:
    // Applies the settings of a new span through recorded operations.
    void TakeNewVelocitiesUndoable(CEditTransaction* transaction, const CMeasure& measure);

private:
    int m_type;
    int32_t m_beginVelocity = 40;
    int32_t m_endVelocity = 110;
};

class CCrescendoChunkData : public CDynamicsChunkData {
public:
    static constexpr Tag kTag = MakeTag("cre-");
    static constexpr Tag kBeginTag = MakeTag("cre[");
    static constexpr Tag kEndTag = MakeTag("cre]");
    static constexpr int32_t kDefaultPosition = 0x08801000;

    CCrescendoChunkData(int32_t id, int type);

    static CCrescendoChunkData* CreateCrescendoUndoable(CEditTransaction* transaction,
                                                        CMeasure& startMeasure, int32_t startX,
                                                        CMeasure& endMeasure, int32_t endX, int type);

    // The dynamics body, then the text from version 577.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    void SetText(const std::string& text) override { m_text = text; }
    std::string GetText() const override { return m_text; }
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;

    void AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                      std::vector<int32_t>& items) override;
    bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const override;
    int32_t GetPieceTool() const override;

protected:
    void RecordOwnRestoringValues(CEditTransaction* transaction) override;

private:
    std::string m_text;
};
using CCrescendoChunk = CSpanLinePiece;

class CHairpinChunkData : public CDynamicsChunkData {
public:
    static constexpr Tag kTag = MakeTag("dyn-");
    static constexpr Tag kBeginTag = MakeTag("dyn[");
    static constexpr Tag kEndTag = MakeTag("dyn]");
    static constexpr int32_t kDefaultPosition = 0x08801300;
    static constexpr int32_t kDefaultOpening = 512;
    static constexpr int32_t kLeastOpening = 128;
    // Handle bits: begin marker, end marker, position, opening, upper and lower edge.
    enum Handle : uint32_t { kBegin = 1, kEnd = 2, kPosition = 4, kOpening = 8, kUpper = 16, kLower = 32 };

    CHairpinChunkData(int32_t id, int type);

    static CHairpinChunkData* CreateHairpinUndoable(CEditTransaction* transaction, CMeasure& beginMeasure,
                                                    int32_t beginX, CMeasure& endMeasure, int32_t endX,
                                                    int type);

    // The dynamics body, then the opening.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    int32_t GetMainValue() const override { return m_opening; }
    void SetMainValue(int32_t value) override { m_opening = value; }
    // The upper and lower edge heights, 64-bit sums clamped.
    int32_t GetUpperEdge() const;
    int32_t GetLowerEdge() const;
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;

    void AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                      std::vector<int32_t>& items) override;
    void CreatePieceHandles(CSpanLinePiece& piece, CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    void DragPieceHandle(CSpanLinePiece& piece, const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const override;
    int32_t GetPieceTool() const override;

protected:
    void RecordOwnRestoringValues(CEditTransaction* transaction) override;

private:
    int32_t m_opening = kDefaultOpening;
};
using CHarpinChunk = CSpanLinePiece;

// ------------------------------------------------------------ octave lines

class CAll8ChunkData : public CStemSpanData {
public:
    static constexpr Tag kTag = MakeTag("al8-");
    static constexpr Tag kBeginTag = MakeTag("al8[");
    static constexpr Tag kEndTag = MakeTag("al8]");
    static constexpr int kAlto = 5;
    static constexpr int kBasso = 6;
    static constexpr int32_t kAltoPosition = 0x08801000;
    static constexpr int32_t kBassoPosition = 0x087FFA00;

    CAll8ChunkData(int32_t id, int kind);

    static CAll8ChunkData* CreateOctaveLineUndoable(CEditTransaction* transaction, CMeasure& beginMeasure,
                                                    int32_t beginX, CMeasure& endMeasure, int32_t endX,
                                                    int kind);

    // Kind (16 bits), voice byte, position word.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    int GetKind() const override { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    int32_t GetEndOffset(int32_t space) const override { return 9 * space / 8; }
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // The voice only.
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;

    bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const override;
    int32_t GetPieceTool() const override { return m_kind == kAlto ? 16546 : 16547; }

protected:
    void RecordOwnRestoringValues(CEditTransaction* transaction) override;

private:
    int m_kind;
};
using CAll8Chunk = CSpanLinePiece;

// ------------------------------------------------------------ trills

class CTrillChunkData : public CStemSpanData {
public:
    static constexpr Tag kTag = MakeTag("tri-");
    static constexpr Tag kBeginTag = MakeTag("tri[");
    static constexpr Tag kEndTag = MakeTag("tri]");
    static constexpr int32_t kDefaultPosition = 0x08801000;
    static constexpr int32_t kDefaultValue = 8;
    static constexpr uint32_t kValueSetting = 1030;
    static constexpr int32_t kSpeedMask = 0x3F;
    static constexpr int32_t kToolCommand = 16440;
    static constexpr int32_t kPropertiesLabel = 44107;
    static constexpr int32_t kAccidentalLabel = 44078;

    explicit CTrillChunkData(int32_t id);

    static CTrillChunkData* CreateTrillUndoable(CEditTransaction* transaction, CMeasure& startMeasure,
                                                int32_t startX, CMeasure& endMeasure, int32_t endX);

    // Voice (after 528), value, accidental (after 519), position (after 528).
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;

    // The speed: the stored word's low six bits.
    int32_t GetValue() const { return m_value & kSpeedMask; }
    int32_t GetValueWord() const { return m_value; }
    void SetValue(int32_t value);
    int GetAccidental() const { return m_accidental; }
    void SetAccidental(int code) { m_accidental = code; }
    // "Trill properties".
    void ChangeValueUndoable(CEditTransaction* transaction, int32_t value);
    // "Change trill accidental".
    void ChangeAccidentalUndoable(CEditTransaction* transaction, int code);
    void RecordValueUndoable(CEditTransaction* transaction, int32_t value);
    void RecordAccidentalUndoable(CEditTransaction* transaction, int code);

    int32_t GetEndOffset(int32_t space) const override { return 9 * space / 8; }
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // The voice and the speed.
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;
    // Snaps the begin marker to the column nearest it.
    void FixUpAfterStaffLoad() override { AdjustEnds(); }
    void AdjustEnds();
    // The MIDI trill group takes the member notes.
    void UpdateMidiTwin() override;

    bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const override;
    int32_t GetPieceTool() const override { return kToolCommand; }

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;
    void RecordOwnRestoringValues(CEditTransaction* transaction) override;

private:
    int32_t m_value = kDefaultValue;
    int m_accidental = 0;
};

// A trill's piece passes accidental changes on to its trill.
class CTrillChunk : public CSpanLinePiece {
public:
    static constexpr Tag kTag = SpanTag(CTrillChunkData::kTag, span::kPieceMark);

    CTrillChunk(int32_t id, CTrillChunkData* data);

    CTrillChunkData* GetTrill() const;
    // "Change trill accidental" on the trill; nothing without one.
    void ChangeAccidentalUndoable(CEditTransaction* transaction, int code);
    // The accidental a tool gives a trill: Sharp 128, Flat 32, Natural 8; -1 for other tools.
    static int AccidentalForTool(int32_t tool);
    // Sharp, Flat or Natural sets its accidental; with remove any accidental
    // tool (Sharp to Natural) takes it away; false for other tools or without a trill.
    bool ApplyAccidentalToolUndoable(CEditTransaction* transaction, int32_t tool, bool remove);
};

// ------------------------------------------------------------ ossias

class COssiaChunkData : public CDrawnSpanData {
public:
    static constexpr Tag kTag = MakeTag("oss-");
    static constexpr Tag kBeginTag = MakeTag("oss[");
    static constexpr Tag kEndTag = MakeTag("oss]");
    static constexpr int32_t kMiddleLine = 0x08800400;
    static constexpr int32_t kSnapLow = 1638;
    static constexpr int32_t kSnapHigh = 31130;
    static constexpr int32_t kRightEdge = 0x7FFF;

    explicit COssiaChunkData(int32_t id);

    static COssiaChunkData* CreateOssiaUndoable(CEditTransaction* transaction, CMeasure& startMeasure,
                                                int32_t startX, CMeasure& endMeasure, int32_t endX);

    // The position is the middle line and stays there.
    void SetPositionWord(int32_t) override {}
    void ChangePositionUndoable(CEditTransaction*, int32_t) override {}
    void LayoutMeasureChunks() override;
    // Markers within 5 % of a measure edge go to it; a begin not before its end swaps round it.
    void SnapEnds(CEditTransaction* transaction);
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;

    bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const override;
    int32_t GetPieceTool() const override { return 0; }
};
using COssiaChunk = CSpanLinePiece;
