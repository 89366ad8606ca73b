#pragma once
// The wavy arpeggio line in front of a chord. It stands at one column and
// covers a range of staff steps; over a grand staff it is a chain of
// arpeggios, one per staff, linked from top to bottom.

#include <cstdint>
#include <vector>

#include "score/Chunk.h"

class ISpanMeasureMap;
class CNoteChunk;
class CVerticalEventChunk;

class CArpeggioChunk : public CChunk {
public:
    static constexpr Tag kTag = MakeTag("arpg");
    static constexpr int32_t kNoTop = 0x7FFFFFFF;
    static constexpr int kArrowDown = 1;
    static constexpr uint32_t kSpreadSetting = 1062;
    // Pending lists: 0 the column, 2 the arpeggios above and below.
    static constexpr std::size_t kColumnList = 0;
    static constexpr std::size_t kChainList = 2;

    // The spread is the default of its setting.
    CArpeggioChunk(int32_t id, int kind, int spread = 32);
    // Unlinks its neighbours and leaves its column.
    ~CArpeggioChunk() override;

    // Also the linked arpeggios, stopping where the state already holds.
    void Select() override;
    void Deselect() override;
    void Read(CEnfReadStream& stream) override;
    // Links only neighbours that name this arpeggio back.
    void Link(CScoreObject* object) override;
    // Item handle 0 the top, 1 the bottom.
    void ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                         CEditTransaction* transaction) override;
    void CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                            const CChunkFrame& frame) override;
    // "Delete arpeggio": the whole chain goes; undo restores it with its links.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override { return 16556; }
    void ResetLinkLists() override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Left of the column by the chain's accidental width; one step beyond the range.
    void CreateBoundsItem(CChunkRect::Pool& pool, int32_t x, int32_t unit, std::vector<int32_t>& items);

    int GetKind() const { return m_kind; }
    int32_t GetTop() const { return m_top; }
    int32_t GetBottom() const { return m_bottom; }
    int GetSpread() const { return m_spread; }
    CArpeggioChunk* GetAbove() const { return m_above; }
    CArpeggioChunk* GetBelow() const { return m_below; }
    CVerticalEventChunk* GetVerticalEvent() const { return m_column; }

    // Called by the column that takes or lets go of the arpeggio.
    void SetColumnLink(CVerticalEventChunk* column) { m_column = column; }
    void SetExtent(int32_t top, int32_t bottom);
    bool ChangeExtentUndoable(CEditTransaction* transaction, int32_t top, int32_t bottom);
    bool ChangePropertyUndoable(CEditTransaction* transaction, int spread);
    // The spread here and along the chain where it still differs.
    void SetLinkedProperty(int spread);
    // With mutual the old neighbour loses its link and the new one links back.
    void LinkTo(CArpeggioChunk* below, bool mutual);
    void SetAbove(CArpeggioChunk* above, bool mutual);
    bool ConnectUndoable(CEditTransaction* transaction, CArpeggioChunk* lower);
    bool DisconnectUndoable(CEditTransaction* transaction, CArpeggioChunk* other);

    // The chain from its top member down, each member once.
    std::vector<CArpeggioChunk*> GetChain() const;
    // An arpeggio like this one at the pasted column, joined to the pasted
    // copies of its neighbours when those are pasted already.
    CArpeggioChunk* CloneIntoVerticalEventUndoable(CVerticalEventChunk* column, CEditTransaction* transaction,
                                                   ISpanMeasureMap& map) const;
    // The column's accidental width + 2, the largest along the chain's directions.
    int GetChainAccidentalWidth(bool up, bool down) const;
    bool CanMoveChain(int32_t x) const;
    bool MoveChainUndoable(CEditTransaction* transaction, int32_t x);
    // The heads the twin holds: every head of the column's stems within the
    // range, the bottom ignored with an arpeggio below, the top with one above.
    std::vector<CNoteChunk*> CollectTwinNotes() const;
    // What the top member plays for the chain; nothing for a member with one above.
    std::vector<CNoteChunk*> CollectPlayedNotes() const;

    int32_t GetPendingAbove() const;
    int32_t GetPendingBelow() const;
    int32_t GetPendingColumn() const;
    // The reader of older files: the column and the arpeggios above and below.
    void SetPendingLinkIds(int32_t columnId, int32_t aboveId, int32_t belowId);

private:
    int m_kind;
    int32_t m_top = kNoTop;
    int32_t m_bottom = 0;
    int m_spread;
    CArpeggioChunk* m_above = nullptr;
    CArpeggioChunk* m_below = nullptr;
    CVerticalEventChunk* m_column = nullptr;
};

// Records COpArpeggioIns with a fresh id and answers the column's new arpeggio.
CArpeggioChunk* InsertArpeggioUndoable(CEditTransaction* transaction, CVerticalEventChunk* column,
                                       int kind);
// Gives the column a new arpeggio (what COpArpeggioIns executes); null when it has one.
CArpeggioChunk* CreateArpeggio(CVerticalEventChunk& column, int32_t id, int kind);
// Links the upper arpeggio to the lower (connect) or undoes that link; what
// COpArpeggioConnect executes.
bool ConnectArpeggios(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect);
// Takes the arpeggio from its column and destroys it.
bool DestroyArpeggio(CArpeggioChunk& arpeggio);
