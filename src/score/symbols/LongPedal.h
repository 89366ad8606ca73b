#pragma once
// The long sustain pedal: a bracket under a staff from its first to its last
// step, with notches at the steps between where the pedal is released and
// pressed again. Its steps (`ped^`) are measure chunks that carry the
// controller-64 events; a step of a staff in a group is mirrored into each
// other staff of the group by a visitor (`lpv~`), never stored.

#include <cstdint>
#include <vector>

#include "score/symbols/GroupVisitors.h"
#include "score/symbols/SpanLines.h"

class CLongPedalChunkData;
class CLongPedalStepChunk;

// A step's mirror in another staff of its group, at the same x.
class CLongPedalStepVisitingChunk : public CMeasureChunk, public IControlChange {
public:
    static constexpr Tag kTag = MakeTag("lpv~");

    CLongPedalStepVisitingChunk(int32_t id, CLongPedalStepChunk* step);
    // Leaves the step's list.
    ~CLongPedalStepVisitingChunk() override;

    void Read(CEnfReadStream&) override {}
    void WriteWithHeader(CEnfWriteStream&, uint32_t) override {}
    void CreateRectItem(CChunkRect::Pool&, int32_t, int32_t, std::vector<int32_t>&) override {}
    bool AcceptsTool(const CChunkRect*, uint32_t, int32_t, uint32_t) override { return false; }
    int32_t GetToolCommandId() const override { return 0; }
    bool IsVisitor() const override { return true; }
    bool DeleteUndoable(CEditTransaction*, uint32_t) override { return false; }

    // The step's answers.
    int GetEventCount() const override;
    int GetEventVoice(int index) const override;
    int GetControllerNumber() const override { return 64; }
    int GetEventValue(int index) const override;
    bool SetEventValueUndoable(CEditTransaction*, int) override { return false; }
    int32_t GetEventTime() const override { return GetTime(); }
    bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

    CLongPedalStepChunk* GetStep() const { return m_step; }
    void ForgetOwner() { m_step = nullptr; }

private:
    CLongPedalStepChunk* m_step;
};

class CLongPedalStepChunk : public CLongChunkEnd, public IControlChange {
public:
    static constexpr Tag kTag = MakeTag("ped^");

    explicit CLongPedalStepChunk(int32_t id);
    // The visitors go with the step.
    ~CLongPedalStepChunk() override;

    CLongPedalChunkData* GetPedal() const;

    // Controller 64 in each of the four voices: the first step presses
    // (0, 127), the last releases (0), the others release and press (0, 0, 127).
    int GetEventCount() const override;
    int GetEventVoice(int index) const override;
    int GetControllerNumber() const override { return 64; }
    int GetEventValue(int index) const override;
    bool SetEventValueUndoable(CEditTransaction*, int) override { return false; }
    int32_t GetEventTime() const override { return GetTime(); }
    bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

    bool AttachToMeasure(CMeasure* measure) override;
    bool DetachFromMeasure(CMeasure* measure, bool deleting) override;
    void SetXPosition(int32_t x) override;
    // Leaves the pedal (recorded), then goes; the pedal goes when fewer than two steps remain.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    // Ends: a handle at the position (2: the pedal moves) and one at the top
    // (4: the height); other steps one handle at half height.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;

    // Visitors: those of other systems or outside the group go, the rest take
    // the step's x, missing ones are made.
    void UpdateVisitors();
    void RemoveAllVisitors() { m_visitors.RemoveAll(false); }
    void ForgetVisitor(CLongPedalStepVisitingChunk* visitor) { m_visitors.Forget(visitor); }
    const std::vector<CLongPedalStepVisitingChunk*>& GetVisitors() const { return m_visitors.Get(); }

private:
    // 0 first, 1 last, 2 between; -1 without a pedal.
    int StepRole() const;

    CGroupVisitors<CLongPedalStepVisitingChunk> m_visitors;
};

// The bracket's piece in one measure, with the steps that lie there.
class CLongPedalChunk : public CSpanLinePiece {
public:
    using CSpanLinePiece::CSpanLinePiece;
    // Every step's handles.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    const std::vector<CLongPedalStepChunk*>& GetSteps() const { return m_steps; }
    // Where the pedal is released and pressed again in this piece: the steps
    // other than the first and last, as drawing x from the piece's start.
    std::vector<int> GetChangeOffsets() const;

private:
    friend class CLongPedalChunkData;
    std::vector<CLongPedalStepChunk*> m_steps;
};

class CLongPedalChunkData : public CDrawnSpanData {
public:
    static constexpr Tag kTag = MakeTag("ped-");
    static constexpr int kBracket = 7;
    static constexpr int kNotched = 8;
    static constexpr int32_t kDefaultPosition = 0x087FF000;
    static constexpr int32_t kDefaultHeight = 2304;
    static constexpr int32_t kDeleteLabel = 44132;

    CLongPedalChunkData(int32_t id, int kind);
    // Every piece leaves its measure; the steps are let go (deleting deletes them).
    ~CLongPedalChunkData() override;

    static CLongPedalChunkData* CreateLongPedalUndoable(CEditTransaction* transaction, int kind,
                                                        CMeasure& startMeasure, int32_t startX,
                                                        CMeasure& endMeasure, int32_t endX);
    // A new step at x in the measure, associated with the pedal.
    static CLongPedalStepChunk* InsertStepUndoable(CEditTransaction* transaction, CMeasure& measure, int32_t x,
                                                   CLongPedalChunkData& pedal);
    // The step joins or leaves the pedal (recorded, or at once without recording).
    static bool AssociateStepUndoable(CEditTransaction* transaction, CLongPedalChunkData& pedal,
                                      CLongPedalStepChunk& step);
    static bool DeassociateStepUndoable(CEditTransaction* transaction, CLongPedalChunkData& pedal,
                                        CLongPedalStepChunk& step);

    // Kind, position, height, then the step ids.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream) override;
    // A step whose id the record lists and which names this pedal.
    void Link(CScoreObject* object) override;
    int GetKind() const override { return m_kind; }
    // A selected pedal highlights every step and itself.
    bool UpdateHighlight() override;
    bool IsComplete() const override { return m_steps.size() >= 2; }
    bool DiscardIfIncomplete(RemovalList& removed) override;
    void AttachEnd(CLongChunkEnd*) override {}
    // A step leaving its pedal.
    void DetachEnd(CLongChunkEnd* marker) override;
    bool AssociateMember(CScoreObject* member) override;
    bool DeassociateMember(CScoreObject* member) override;
    // The height is property 0.
    int32_t GetMainValue() const override { return m_height; }
    void SetMainValue(int32_t value) override { m_height = value; }
    int32_t GetHeight() const { return m_height; }
    // The top of the hooks, 64-bit sum clamped.
    int32_t GetTop() const;

    void RebuildMeasureChunks() override;
    void LayoutMeasureChunks() override;
    // Each piece takes the steps of its measure.
    void DistributeSteps();
    // Appends, sorts by system and x, links; RemoveStep unlinks.
    bool AddStep(CLongPedalStepChunk* step);
    void RemoveStep(CLongPedalStepChunk* step);
    const std::vector<CLongPedalStepChunk*>& GetSteps() const { return m_steps; }
    bool IsFirstStep(const CLongPedalStepChunk* step) const;
    bool IsLastStep(const CLongPedalStepChunk* step) const;
    void SortSteps();

    // "Delete pedal": position and height recorded, every step deleted, then the object.
    bool DeleteUndoable(CEditTransaction* transaction) override;
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override;
    // The position and the height.
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override;

    void AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                      std::vector<int32_t>& items) override;
    bool PieceAcceptsTool(uint32_t queryFlags, int32_t tool, uint32_t options) const override;
    int32_t GetPieceTool() const override { return m_kind == kBracket ? 16535 : 16534; }

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override;

private:
    std::vector<CLongPedalStepChunk*> m_steps;
    int m_kind;
    int32_t m_height = kDefaultHeight;
};
