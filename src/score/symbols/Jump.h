#pragma once
// A navigation mark attached to a barline (segno, coda, fine, da capo and
// dal segno instructions, to coda, repeat last measure); its barline owns it
// and writes it after itself.

#include <cstdint>

#include "score/Chunk.h"

class CBarlineChunk;
class CEditTransaction;
class CEnfReadStream;
class CEnfWriteStream;

class CJumpChunk : public CChunk {
public:
    static constexpr Tag kTag = MakeTag("repe");
    static constexpr int32_t kDefaultPositionWord = 0x8800e00;
    enum Kind { kDaCapoAlCoda = 1, kDalSegnoAlCoda, kDaCapoAlFine, kDaCapoAlSegno, kFine, kSegno,
                kDalSegnoAlFine, kCoda, kToCoda, kRepeatLastMeasure, kDaCapo, kDalSegno };

    CJumpChunk(int32_t id, int kind);
    ~CJumpChunk() override;

    CBarlineChunk* GetBarline() const { return m_barline; }
    // Called by the barline that takes or lets go of the jump.
    void SetBarline(CBarlineChunk* barline) { m_barline = barline; }
    int GetKind() const { return m_kind; }
    int32_t GetPositionWord() const { return m_positionWord; }
    int32_t GetXOffset() const { return m_xOffset; }
    void SetPosition(int32_t positionWord, int32_t xOffset)
    {
        m_positionWord = positionWord;
        m_xOffset = xOffset;
    }

    void HideUndoable(CEditTransaction* transaction, bool hidden);
    void MoveJumpUndoable(CEditTransaction* transaction, int32_t positionWord, int32_t xOffset);
    void CopyToBarlineUndoable(CBarlineChunk* target, CEditTransaction* transaction);
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint = 0) override;
    int32_t GetToolCommandId() const override;
    // A handle (kind 3) at the position word and the barline item's x.
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    // The new position word, and the offset moved by the pointer's distance
    // from the dragged item.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;

    // Hit box around the barline x, or false when the copy of the barline gets none.
    struct Box {
        int32_t left, right, bottomWord, topWord, anchorX;
    };
    bool GetHitBox(int32_t barlineX, int32_t staffSpace, bool lineStart, bool lineEnd, Box& box) const;

    void SetPendingBarlineId(int32_t id);
    void ResetLinkLists() override { SetPendingBarlineId(0); }
    void Read(CEnfReadStream& stream) override;
    void Link(CScoreObject* object) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;

private:
    CBarlineChunk* m_barline = nullptr;
    int m_kind;
    int32_t m_positionWord = kDefaultPositionWord;
    int32_t m_xOffset = 0;
};
