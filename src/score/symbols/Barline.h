#pragma once
// The barline between two systems of a part: it ends one system and begins
// the next, carries the barline kind, the repeat count, the volta marks, the
// line-break mode, the number of the bar that starts at it, and its jumps.
// A barline belongs to the systems that hold it and destroys itself when the
// last of them lets go.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/Chunk.h"

class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;
class CJumpChunk;
class CPart;
class CSystem;

class CBarlineChunk : public CChunk {
public:
    static constexpr Tag kTag = MakeTag("brln");
    enum Kind { kSingle = 1, kDouble, kFinal, kLeftRepeat, kRightRepeat, kDoubleRepeat,
                kDoubleThenLeftRepeat, kFinalThenLeftRepeat };
    enum Param { kParamKind = 0, kParamHidden = 1, kParamLineBreak = 2, kParamRepeatCount = 3 };
    static constexpr int32_t kDefaultRepeatCount = 2;
    static constexpr uint16_t kFirstVersionWithRepeatCount = 518;

    // The reader's form: kind 1, no part.
    explicit CBarlineChunk(int32_t id);
    CBarlineChunk(int32_t id, CPart* part, int32_t kind);
    ~CBarlineChunk() override;

    // Makes a barline that belongs to nobody yet; the first AttachSystem gives it its owner.
    static CBarlineChunk* Create(int32_t id, CPart* part, int32_t kind);

    CSystem* GetPreviousSystem() const { return m_previousSystem; }
    CSystem* GetNextSystem() const { return m_nextSystem; }
    CPart* GetPart() const { return m_part; }
    void SetPart(CPart* part) { m_part = part; }

    // The system takes this barline as its start (asNext) or end barline.
    void AttachSystem(CSystem* system, bool asNext);
    // Lets go of the system; a barline left with no system hands itself and
    // its jumps to the removal list and destroys itself. Answers true then.
    bool DetachSystem(CSystem* system, RemovalList* removed);
    // Forgets a side without telling the system.
    void ForgetSystem(CSystem* system);

    int32_t GetBarNumber() const { return m_barNumber; }
    void SetBarNumber(int32_t number) { m_barNumber = number; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetAltEndingStart() const { return m_altEndingStart; }
    void SetAltEndingStart(int32_t number) { m_altEndingStart = number; }
    bool GetAltEndingEnd() const { return m_altEndingEnd; }
    void SetAltEndingEnd(bool value) { m_altEndingEnd = value; }
    int32_t GetRepeatCount() const { return m_repeatCount; }
    int32_t GetLineBreak() const { return m_lineBreak; }

    // Parameters by index (0 kind, 1 hidden, 2 line break, 3 repeat count); others read 0.
    int32_t GetParam(int index) const;
    void SetParam(int index, int32_t value);
    void ChangeParamUndoable(CEditTransaction* transaction, int index, int32_t value);
    void SetAltEndingStartUndoable(CEditTransaction* transaction, int32_t number);
    void SetAltEndingEndUndoable(CEditTransaction* transaction, bool value);
    CBarlineChunk* FindAltEndingEnd() const;
    void MergeFrom(CBarlineChunk& other);
    void CopyAttributesUndoable(CBarlineChunk* target, CEditTransaction* transaction);
    bool RemoveJoiningSystemsUndoable(CEditTransaction* transaction, bool flag);
    // The hit boxes of the jumps at the barline's x on a row (staff space
    // unit), appended to the list; the copies that begin or end a line show
    // only the jumps that belong there.
    void CreateJumpItems(CChunkRect::Pool& pool, int32_t x, int32_t unit, std::vector<int32_t>& list,
                         bool lineStart, bool lineEnd) const;
    // Drag modes (the handle code): 2 stretches the line's systems, 3 moves
    // the barline into the next system, 4 between the two systems.
    static constexpr int kDragStretchLine = 2;
    static constexpr int kDragNextOnly = 3;
    static constexpr int kDragBetween = 4;
    // Moves the barline by the pointer's offset from the dragged item.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    // One handle at the barline, except on leading and repeated copies.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;

    // Jumps (owned).
    int GetJumpCount() const { return static_cast<int>(m_jumps.size()); }
    CJumpChunk* GetJumpAt(int index) const;
    CJumpChunk* AddJump(std::unique_ptr<CJumpChunk> jump);
    std::unique_ptr<CJumpChunk> RemoveJump(CJumpChunk* jump);
    CJumpChunk* FindJumpById(int32_t id) const;
    CJumpChunk* FindJumpByKind(int kind) const;
    bool HasJump(int kind) const { return FindJumpByKind(kind) != nullptr; }
    void MarkJumpKinds(uint8_t* flags, int flagCount) const;
    void DeleteJumpsUndoable(CEditTransaction* transaction);

    int32_t GetToolCommandId() const override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool, uint32_t options) override;

    // Records.
    void ResetLinkLists() override;
    void SetLinkIds(int32_t partId, int32_t previousId, int32_t nextId);
    void AddPendingJumpId(int32_t id);
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    void CollectObjects(ScoreObjectList& list) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // The jumps' records, after the barline's.
    void WriteDependants(CEnfWriteStream& stream, uint32_t flags) override;

private:
    // Applies the kind rules after a volta mark changed.
    void AdjustKindForEndings(CEditTransaction* transaction);

    CSystem* m_previousSystem = nullptr;
    CSystem* m_nextSystem = nullptr;
    CPart* m_part = nullptr;
    int32_t m_barNumber = 0;
    int32_t m_kind = kSingle;
    int32_t m_altEndingStart = 0;
    int32_t m_repeatCount = kDefaultRepeatCount;
    bool m_altEndingEnd = false;
    int32_t m_lineBreak = 0;
    std::vector<std::unique_ptr<CJumpChunk>> m_jumps;
};
