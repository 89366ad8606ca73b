#pragma once
// The marks placed at one x of a measure with a vertical position word:
// dynamics, expressions, breath marks, rehearsal numbers, tempo words and
// metronome marks, and the sustain-pedal marks with their visitors on the
// other staves of the staff group. Also the tool rule these marks share.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/Chunk.h"
#include "score/symbols/GroupVisitors.h"

class CMeasure;
class CVerticalEventChunk;
class ISpanMeasureMap;

// ---------------------------------------------------------------- tool rule

// Which of the shared rules a mark's class follows, and its own tools.
struct CPlacedToolRule {
    // Inclusive ranges of the class's own tool commands.
    struct Range {
        int32_t first;
        int32_t last;
    };
    std::vector<Range> ownTools;
    bool placeOwn;     // query 0x10 with an own tool
    bool layerAbove;   // query 0x100
    bool anyQuery;     // query 0x100000
    bool eraseNoTool;  // queries 0x10 and 0x10000 with no tool
};

// Option bit 0; query 0x40 with no tool or an own tool; then the class's rules.
bool AcceptsPlacedTool(const CPlacedToolRule& rule, uint32_t queryFlags, int32_t tool,
                       uint32_t options);

// ---------------------------------------------------------------- base

class CSimpleMeasureChunk : public CMeasureSimplePosChunk {
public:
    CSimpleMeasureChunk(Tag tag, int32_t id, int kind, int32_t width = 2,
                        int32_t positionWord = kDefaultPositionWord);

    // Then the kind (2 bytes), brought into the class's range.
    void Read(CEnfReadStream& stream) override;
    void FixUpAfterLoad() override { UpdateWidth(); }
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // "Delete symbol": the position word, then the deletion.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    // From x - b/2 to x + width x b, steps below to steps above the position word.
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;

    // A copy of the same tag and kind at x + offset (no carry past the
    // measure's end), registered in the paste map, with the position word.
    virtual CSimpleMeasureChunk* CloneIntoMeasureUndoable(CMeasure* measure,
                                                          CEditTransaction* transaction,
                                                          ISpanMeasureMap* map,
                                                          int32_t xOffset) const;
    virtual int GetStepsAbove() const { return 1; }
    virtual int GetStepsBelow() const { return 1; }
    virtual void UpdateWidth() {}

    int GetKind() const { return m_kind; }
    int32_t GetWidth() const { return m_width; }
    // A kind from a file, through the class's kind range.
    void SetKindFromFile(int kind) { m_kind = NormaliseKind(kind); }

protected:
    // The class's kind range; the kind read from a file goes through it.
    virtual int NormaliseKind(int kind) const { return kind; }
    virtual const CPlacedToolRule& ToolRule() const = 0;
    void SetKindValue(int kind) { m_kind = kind; }
    void SetWidth(int32_t width) { m_width = width; }

private:
    int m_kind;
    int32_t m_width;
};

// ---------------------------------------------------------------- dynamics

class CDynaSymbolChunk : public CSimpleMeasureChunk {
public:
    static constexpr Tag kTag = MakeTag("dyns");
    static constexpr int kKindCount = 16;
    static constexpr uint32_t kFirstVolumeSetting = 1031;

    // The kind is clamped to 0-15; the volume is the default of its setting.
    CDynaSymbolChunk(int32_t id, int kind);
    // Every measure and column that refers to the mark lets go of it.
    ~CDynaSymbolChunk() override;

    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Also records the position, un-hiding, the volume and an empty text.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    int32_t GetToolCommandId() const override;
    std::string GetUncommonName() const override { return m_text; }
    void SetUncommonName(const std::string& name) override { SetText(name); }
    CSimpleMeasureChunk* CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                                  ISpanMeasureMap* map,
                                                  int32_t xOffset) const override;
    void UpdateWidth() override;

    int GetVolume() const { return m_volume; }
    void SetVolume(int volume) { m_volume = volume; }
    bool ChangeVolumeUndoable(CEditTransaction* transaction, int volume);
    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text);

    // The back lists: measures starting (asEnd false) or ending with the
    // mark, and the columns it governs. Kept sorted; never stored.
    void AddReference(CMeasure* measure, bool asEnd);
    void RemoveReference(CMeasure* measure, bool asEnd);
    void AddColumn(CVerticalEventChunk* column);
    void RemoveColumn(CVerticalEventChunk* column);
    const std::vector<CMeasure*>& GetMeasures(bool asEnd) const
    {
        return asEnd ? m_endMeasures : m_startMeasures;
    }
    const std::vector<CVerticalEventChunk*>& GetColumns() const { return m_columns; }

    // The mark's glyph text of a kind ("" for 0 to 2), its width (0: keep) and default volume.
    static const char* KindText(int kind);
    static int KindWidth(int kind);
    static int DefaultVolume(int kind);

protected:
    int NormaliseKind(int kind) const override;
    const CPlacedToolRule& ToolRule() const override;

private:
    int m_volume;
    std::string m_text;
    std::vector<CMeasure*> m_startMeasures;
    std::vector<CMeasure*> m_endMeasures;
    std::vector<CVerticalEventChunk*> m_columns;
};

class CExpressionChunk : public CSimpleMeasureChunk {
public:
    static constexpr Tag kTag = MakeTag("expr");
    explicit CExpressionChunk(int32_t id);

    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // "Delete expression": the text is emptied first so that undo restores it.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    int32_t GetToolCommandId() const override { return 16563; }
    std::string GetUncommonName() const override { return m_text; }
    void SetUncommonName(const std::string& name) override { SetText(name); }
    CSimpleMeasureChunk* CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                                  ISpanMeasureMap* map,
                                                  int32_t xOffset) const override;
    void UpdateWidth() override { SetWidth(static_cast<int32_t>(m_text.size())); }

    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text);

protected:
    const CPlacedToolRule& ToolRule() const override;

private:
    std::string m_text;
};

class CBreathChunk : public CSimpleMeasureChunk {
public:
    static constexpr Tag kTag = MakeTag("brth");
    explicit CBreathChunk(int32_t id) : CSimpleMeasureChunk(kTag, id, 1) {}
    int32_t GetToolCommandId() const override { return 16551; }

protected:
    const CPlacedToolRule& ToolRule() const override;
};

class CRehearsalChunk : public CSimpleMeasureChunk {
public:
    static constexpr Tag kTag = MakeTag("fing");
    // The number is clamped to 0-9.
    CRehearsalChunk(int32_t id, int number);

    // The hidden flag once more at the end.
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    int32_t GetToolCommandId() const override { return 16536 + GetKind(); }
    int GetStepsAbove() const override { return 3; }

protected:
    int NormaliseKind(int kind) const override;
    const CPlacedToolRule& ToolRule() const override;
};

// ---------------------------------------------------------------- tempo

// Beat length in the tempo's units (quarter = 16384); a code of 0 counts as
// a quarter, codes above 9 as 9, dots above 6 as 6.
int64_t TempoBeatLength(int code, int dots);

// What the MIDI model's tempo twin asks of a tempo symbol; quarter notes per minute.
class ITempoChange {
public:
    ITempoChange() = default;
    ITempoChange(const ITempoChange&) = delete;
    ITempoChange& operator=(const ITempoChange&) = delete;
    virtual ~ITempoChange() = default;

    virtual int32_t GetTempo() const = 0;
    virtual bool SetTempoUndoable(CEditTransaction* transaction, int32_t quarterTempo) = 0;
    virtual int32_t GetTempoTime() const = 0;
    virtual bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                    int32_t time) = 0;
};

// Follows a twin moved in a MIDI view: into the same staff's measure of the
// twin's system, then to the x of the time.
bool MoveChunkToMidiTime(CMeasureChunk& chunk, CEditTransaction* transaction,
                         CMidiMeasure* midiMeasure, int32_t time);

class CTempoSymbolChunk : public CSimpleMeasureChunk, public ITempoChange {
public:
    static constexpr Tag kTag = MakeTag("temp");
    static constexpr int kATempo = 9;

    // The word is clamped to 1-9.
    CTempoSymbolChunk(int32_t id, int kind);

    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Records the position, the tempo value, an empty text and un-hiding.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    int32_t GetToolCommandId() const override;
    std::string GetUncommonName() const override { return m_text; }
    void SetUncommonName(const std::string& name) override { SetText(name); }
    CSimpleMeasureChunk* CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                                  ISpanMeasureMap* map,
                                                  int32_t xOffset) const override;
    void UpdateWidth() override;

    int32_t GetTempo() const override;
    bool SetTempoUndoable(CEditTransaction* transaction, int32_t quarterTempo) override;
    int32_t GetTempoTime() const override { return GetTime(); }
    bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                            int32_t time) override;

    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text);
    bool HasCustomText() const { return !m_text.empty(); }
    int32_t GetTempoValue() const override { return m_tempoValue; }
    // Sets the value and refreshes the twin.
    void SetTempoValue(int32_t value);
    bool ChangeTempoUndoable(CEditTransaction* transaction, int32_t value);

    static const char* KindText(int kind);
    // The default tempo of a word from its setting (0 for "a tempo").
    static int32_t DefaultTempo(const CMeasure* measure, int kind);

protected:
    int NormaliseKind(int kind) const override;
    const CPlacedToolRule& ToolRule() const override;

private:
    std::string m_text;
    int32_t m_tempoValue = 0;
};

class CTempoMarkChunk : public CMeasureSimplePosChunk, public ITempoChange {
public:
    static constexpr Tag kTag = MakeTag("temk");

    explicit CTempoMarkChunk(int32_t id);

    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // "Remove tempo mark": its data and un-hiding, then the deletion.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override { return 16528; }
    // Only when boxed: x - b/2 to x + 8b, six steps up from the position word.
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;

    int32_t GetTempo() const override;
    bool SetTempoUndoable(CEditTransaction* transaction, int32_t quarterTempo) override;
    int32_t GetTempoTime() const override { return GetTime(); }
    bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                            int32_t time) override;

    int GetBeatUnit() const { return m_unit; }
    int GetDots() const { return m_dots; }
    int32_t GetBeatsPerMinute() const { return m_beatsPerMinute; }
    int32_t GetTempoValue() const override { return m_beatsPerMinute; }
    bool IsBoxed() const { return m_boxed; }
    // Sets the four values; the MIDI twin re-reads them.
    void SetTempo(int unit, int dots, int32_t beatsPerMinute, bool boxed);
    bool ChangeTempoUndoable(CEditTransaction* transaction, int unit, int dots,
                             int32_t beatsPerMinute);

private:
    int m_unit = 4;
    int m_dots = 0;
    int32_t m_beatsPerMinute = 120;
    bool m_boxed = true;
};

// Records COpMeasureChunkIns of a metronome mark with the id; answers it.
CTempoMarkChunk* InsertTempoMarkUndoable(CEditTransaction* transaction, CMeasure* measure,
                                         int32_t x, int32_t id);

// ---------------------------------------------------------------- pedals

class CPedalChunk;

class CPedalBaseChunk : public CSimpleMeasureChunk, public IControlChange {
public:
    static constexpr int32_t kPedalPositionWord = 0x087FF900;
    static constexpr int kPress = 1;

    CPedalBaseChunk(Tag tag, int32_t id, int kind);

    // Eight events for "Ped" (release, press in each voice), four for "*".
    int GetEventCount() const override { return GetKind() == kPress ? 8 : 4; }
    int GetEventVoice(int index) const override;
    int GetControllerNumber() const override { return 64; }
    int GetEventValue(int index) const override;
    bool SetEventValueUndoable(CEditTransaction*, int) override { return false; }
    int32_t GetEventTime() const override { return GetTime(); }
    bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                            int32_t time) override;

protected:
    const CPlacedToolRule& ToolRule() const override;
};

// Stands for a pedal mark in another staff of its group; never stored or drawn.
class CVisitingPedalChunk : public CPedalBaseChunk {
public:
    static constexpr Tag kTag = MakeTag("pdv~");

    CVisitingPedalChunk(int32_t id, CPedalChunk* owner);
    // Leaves its owner's list.
    ~CVisitingPedalChunk() override;

    void Read(CEnfReadStream&) override {}
    void WriteWithHeader(CEnfWriteStream&, uint32_t) override {}
    void CreateRectItem(CChunkRect::Pool&, int32_t, int32_t, std::vector<int32_t>&) override {}
    bool AcceptsTool(const CChunkRect*, uint32_t, int32_t, uint32_t) override { return false; }
    int32_t GetToolCommandId() const override { return 0; }
    bool IsVisitor() const override { return true; }
    // Goes with its mark only.
    bool DeleteUndoable(CEditTransaction*, uint32_t) override { return false; }
    bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                            int32_t time) override;

    CPedalChunk* GetOwner() const { return m_owner; }
    void ForgetOwner() { m_owner = nullptr; }

private:
    CPedalChunk* m_owner;
};

class CPedalChunk : public CPedalBaseChunk {
public:
    static constexpr Tag kTag = MakeTag("pedl");

    CPedalChunk(int32_t id, int kind);
    // Detaches and destroys every visitor.
    ~CPedalChunk() override;

    int32_t GetToolCommandId() const override { return GetKind() == kPress ? 16532 : 16533; }
    bool AttachToMeasure(CMeasure* measure) override;
    bool DetachFromMeasure(CMeasure* measure, bool deleting) override;
    void SetXPosition(int32_t x) override;
    void UpdateWidth() override { SetWidth(GetKind() == kPress ? 3 : 2); }

    CVisitingPedalChunk* FindVisitor(const CStaff* staff) const { return m_visitors.Find(staff); }
    // Strays go, the rest follow the mark, missing ones are made.
    void UpdateVisitors();
    // Destroys every visitor.
    void RemoveAllVisitors() { m_visitors.RemoveAll(false); }
    const std::vector<CVisitingPedalChunk*>& GetVisitors() const { return m_visitors.Get(); }
    // Called by a visitor going away.
    void ForgetVisitor(CVisitingPedalChunk* visitor) { m_visitors.Forget(visitor); }

private:
    CGroupVisitors<CVisitingPedalChunk> m_visitors;
};

// ---------------------------------------------------------------- creation

// The placed mark of a tag (brth, dyns, expr, fing, pedl, temp) at x in the
// measure; the dynamics chain of the staff is renewed. Null for another tag.
CSimpleMeasureChunk* CreateSimpleMeasureChunk(CMeasure& measure, Tag tag, int kind, int32_t id,
                                              int32_t x);
// Takes the mark out of its measure and destroys it (renewing the dynamics chain).
bool DeleteSimpleMeasureChunk(CSimpleMeasureChunk& chunk);
// COpSimpleMeasureChunkIns when the transaction records, else at once; the new chunk or null.
CSimpleMeasureChunk* InsertSimpleChunkUndoable(CEditTransaction* transaction, CMeasure* measure,
                                               Tag tag, int kind, int32_t x);
CDynaSymbolChunk* InsertDynamicsUndoable(CEditTransaction* transaction, CMeasure* measure,
                                         int kind, int32_t x);
CPedalChunk* InsertPedalUndoable(CEditTransaction* transaction, CMeasure* measure, int kind,
                                 int32_t x);
CExpressionChunk* InsertExpressionUndoable(CEditTransaction* transaction, CMeasure* measure,
                                           int32_t x);
