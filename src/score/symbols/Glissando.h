#pragma once
// Spanning symbols bounded by their members instead of markers:
// - the glissando (`gli-`): a straight line from one note head to another;
// - the long tremolo (`tre-`): strokes between two stems.
// Both keep one piece per measure from the first member's measure to the
// second's, and are dropped after loading when a member is missing.

#include <cstdint>
#include <vector>

#include "score/symbols/SpanLines.h"

class CNoteChunk;
class CStemChunk;

// A piece that keeps its own selection and has no handles.
class CMemberSpanPiece : public CSpanLinePiece {
public:
    using CSpanLinePiece::CSpanLinePiece;
    bool IsSelected() const override { return CMeasureChunk::IsSelected(); }
    void Select() override { CMeasureChunk::Select(); }
    void Deselect() override { CMeasureChunk::Deselect(); }
    void CreateDisplayItems(CChunkItem::Pool&, std::vector<int32_t>&, const CChunkFrame&) override {}
    void ChangeBasePitch(const CChunkDrag&, int32_t, int32_t, CEditTransaction*) override {}
};
using CGlissChunk = CMemberSpanPiece;
using CLongTremoloChunk = CMemberSpanPiece;

// The common part: two members, one piece per measure between them.
class CMemberSpanData : public CDrawnSpanData {
public:
    CMemberSpanData(Tag tag, int32_t id);

    bool HasPositionWord() const override { return false; }
    int32_t GetPositionWord() const override { return 0; }
    void SetPositionWord(int32_t) override {}
    // Staff id, then the two member ids in the members list.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;
    void ResetLinkLists() override;
    // The pieces from the first member's measure to the second's, then the layout.
    void RebuildMeasureChunks() override;
    void LayoutMeasureChunks() override;
    bool DiscardIfIncomplete(RemovalList& removed) override;
    // The symbol moves to the staff of its members, or goes when they lie on two staves.
    void VerifyStaff(CEditTransaction* transaction);
    // The pending member id of slot 0 or 1 (the reader of older files).
    void SetPendingMemberId(int index, int32_t id);
    int32_t GetPendingMemberId(int index) const;

    bool PieceAcceptsTool(uint32_t, int32_t, uint32_t options) const override { return (options & 1) != 0; }
    int32_t GetPieceTool() const override { return 0; }

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;
    // The measures of the members of slots 0 and 1, their ids and where each is drawn.
    virtual CMeasure* MemberMeasure(int index) const = 0;
    virtual int32_t MemberId(int index) const = 0;
    virtual int32_t MemberDrawX(int index) const = 0;
    // After the pieces are laid out.
    virtual void LayoutMembers() {}
    // The members leave in the order end, start (recorded or at once).
    void DeassociateBothUndoable(CEditTransaction* transaction, CScoreObject* first, CScoreObject* second);
};

// ------------------------------------------------------------ glissando

class CGlissChunkData : public CMemberSpanData {
public:
    static constexpr Tag kTag = MakeTag("gli-");
    static constexpr int32_t kDeleteLabel = 44080;

    explicit CGlissChunkData(int32_t id);
    // The notes let go of the glissando.
    ~CGlissChunkData() override;

    // A note whose record id is pending, when that end of the note is free.
    void Link(CScoreObject* object) override;
    bool IsComplete() const override { return m_start && m_end; }
    // The note becomes the end note when the start is set, else the start
    // note; false when both are set or the note holds another glissando at that end.
    bool SetNote(CNoteChunk* note);
    void UnsetNote(CNoteChunk* note);
    bool AssociateMember(CScoreObject* member) override;
    bool DeassociateMember(CScoreObject* member) override;
    CNoteChunk* GetStartNote() const { return m_start; }
    CNoteChunk* GetEndNote() const { return m_end; }
    // Both notes there and highlighted.
    bool IsHighlighted() const override;
    // With the start note selected both notes are highlighted, and so is the glissando.
    bool UpdateHighlight() override;
    double GetStartFactor() const { return m_startFactor; }
    double GetEndFactor() const { return m_endFactor; }
    // "Delete glissando".
    bool DeleteUndoable(CEditTransaction* transaction) override;
    // A glissando between the pasted copies of both notes.
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // The MIDI glissando group takes the two notes.
    void UpdateMidiTwin() override;

    void AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                      std::vector<int32_t>& items) override;

protected:
    CMeasure* MemberMeasure(int index) const override;
    int32_t MemberId(int index) const override;
    int32_t MemberDrawX(int index) const override;
    void LayoutMembers() override;
    void RecordOwnRestoringValues(CEditTransaction* transaction) override;

private:
    CNoteChunk* m_start = nullptr;
    CNoteChunk* m_end = nullptr;
    double m_startFactor = 0.3;
    double m_endFactor = 1.3;
};

// ------------------------------------------------------------ long tremolo

class CLongTremoloChunkData : public CMemberSpanData {
public:
    static constexpr Tag kTag = MakeTag("tre-");
    static constexpr int kStrokeProperty = 2;
    static constexpr int32_t kDeleteLabel = 44193;

    explicit CLongTremoloChunkData(int32_t id);
    // The stems let go of the tremolo.
    ~CLongTremoloChunkData() override;

    // The first stem in the whole tremolo's staff, both stems associated.
    static CLongTremoloChunkData* CreateLongTremoloUndoable(CEditTransaction* transaction, CStemChunk& first,
                                                            CStemChunk& second);

    // The common body, then the stroke count.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;
    void Link(CScoreObject* object) override;
    bool IsComplete() const override { return m_first && m_second; }
    // A missing or hidden stem hides the tremolo.
    bool IsHidden() const override;
    int GetVoice() const override;
    int32_t GetProperty(int number) const override;
    void SetProperty(int number, int32_t value) override;
    int GetStrokeCount() const { return m_strokes; }

    // The stem becomes the first when none is set, else the second.
    bool SetStem(CStemChunk* stem);
    void UnsetStem(CStemChunk* stem);
    bool AssociateMember(CScoreObject* member) override;
    bool DeassociateMember(CScoreObject* member) override;
    // Both stems highlighted.
    bool IsHighlighted() const override;
    CStemChunk* GetFirstStem() const { return m_first; }
    CStemChunk* GetSecondStem() const { return m_second; }
    CStemChunk* GetOtherStem(const CStemChunk* stem) const;
    int32_t GetFirstTip() const { return m_firstTip; }
    int32_t GetSecondTip() const { return m_secondTip; }
    // The stroke count back to 1, both stems leave, the object goes.
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // The MIDI tremolo group takes the two stems' notes.
    void UpdateMidiTwin() override;

    void AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                      std::vector<int32_t>& items) override;

protected:
    CMeasure* MemberMeasure(int index) const override;
    int32_t MemberId(int index) const override;
    int32_t MemberDrawX(int index) const override;
    void LayoutMembers() override;
    void RecordOwnRestoringValues(CEditTransaction* transaction) override;

private:
    CStemChunk* m_first = nullptr;
    CStemChunk* m_second = nullptr;
    int m_strokes = 1;
    int32_t m_firstTip = 0;
    int32_t m_secondTip = 0;
};
