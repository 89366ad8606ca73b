#pragma once
// A rest: the duration chunk of silence in one voice of a column, placed at
// a vertical position word (step plus staff code).

#include "score/symbols/DurationChunk.h"

class CRestChunk : public CDurationChunk {
public:
    static constexpr Tag kTag = MakeTag("rest");
    // Own staff, middle line.
    static constexpr int32_t kDefaultPositionWord = 0x88004;

    CRestChunk(int32_t id, int durationCode, int dots);

    // ---- chunk
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Drag kind 6: the position word becomes value / 256.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    // Hint 0x200 or 0x400 (an articulation layer) removes only the fermata.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override;
    // Palette 0: the layer above; 1: the layer below; 2: dots.
    int32_t GetPaletteToolCommand(int palette) const override;

    // ---- duration chunk
    void ClearHighlight() override { Unhighlight(); }
    bool AddNote(CNoteChunk*) override { return false; }
    void RemoveNote(CNoteChunk*) override {}
    bool HasNoteHeads() const override { return false; }
    int GetAccidentalSpace() const override { return 0; }
    int GetWidth() const override;
    int32_t GetTop() const override;
    int32_t GetBottom() const override;
    int32_t GetTopPitch() const override { return m_positionWord; }
    int32_t GetBottomPitch() const override { return m_positionWord; }
    // Records the position word moved by steps; the staff offset is not used.
    bool MovePitchUndoable(CEditTransaction* transaction, int steps, int staffOffset) override;
    bool IsOnStaffAbove() const override;
    bool IsOnStaffBelow() const override;
    bool IsOnOwnStaff() const override;
    CDurationChunk* GetTiedStem(int) const override { return nullptr; }
    CDurationChunk* PasteInto(CVerticalEventChunk* column, int slot, CEditTransaction* transaction,
                              ISpanMeasureMap* map = nullptr, const CPasteContext* context = nullptr) override;

    int32_t GetPositionWord() const { return m_positionWord; }
    void SetPositionWord(int32_t word);
    bool ChangePitchUndoable(CEditTransaction* transaction, int32_t word);

    // The rest's hit rectangle: left and right drawing x, top and bottom words.
    struct HitBox {
        int32_t left = 0;
        int32_t right = 0;
        int32_t top = 0;
        int32_t bottom = 0;
    };
    // columnX: the column's drawing x plus the caller's offset; unit: the staff unit.
    HitBox ComputeHitBox(int32_t columnX, int32_t unit) const;

private:
    int32_t m_positionWord = kDefaultPositionWord;
};

// Inserts a rest of a code into the column's slot with a fresh id and answers it.
CRestChunk* InsertRestUndoable(CEditTransaction* transaction, CVerticalEventChunk* column, int slot,
                               int durationCode);
