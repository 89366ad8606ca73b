/*
 * Implements arpeggio marks that sit on a column and can be chained upwards and downwards into one
 * arpeggio across several columns. Reading stores only ids; Link later turns them into the m_above
 * and m_below pointers, which should mirror each other between neighbours. Selection, spread,
 * deletion and horizontal moves apply to the whole chain, while each member keeps its own top and
 * bottom step. The undoable methods hand an operation object to a recording transaction and
 * otherwise change the objects directly. Changes to extent, spread or links refresh the MIDI side
 * through RefreshArpeggioMidi.
 */
#include "score/symbols/Arpeggio.h"

#include <algorithm>
#include <unordered_set>

#include "midi/MarkingSync.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/PlacedOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kDeleteArpeggioLabel = 44119; // "Delete arpeggio"
// The handle codes link CreateDisplayItems, which stores them in the items, with ChangeBasePitch,
// which gets them back in the drag.
constexpr int kTopHandle = 0;
constexpr int kBottomHandle = 1;
constexpr int kArpeggioHandleKind = 1;

// Walks from the arpeggio in one direction, each member once (a damaged
// file may have made a cycle that linking did not catch).
template <class Visit>
void WalkChain(const CArpeggioChunk* start, bool up, Visit visit)
{
    // The start counts as seen, so it is not visited and a cycle ends on returning to it. The next
    // member is fetched from the current one after the visit, so visit must not destroy the member
    // it is given.
    std::unordered_set<const CArpeggioChunk*> seen{start};
    for (const CArpeggioChunk* next = up ? start->GetAbove() : start->GetBelow(); next && seen.insert(next).second;
         next = up ? next->GetAbove() : next->GetBelow())
        visit(const_cast<CArpeggioChunk*>(next));
}

} // namespace

CArpeggioChunk::CArpeggioChunk(int32_t id, int kind, int spread) : CChunk(kTag, id), m_kind(kind), m_spread(spread)
{
}

CArpeggioChunk::~CArpeggioChunk()
{
    DeleteMidiTwinGroup(this);
    // Neighbours would otherwise keep a pointer to a destroyed object. The back pointer is
    // compared first because links can be one-sided, and a neighbour may already belong to another
    // arpeggio.
    if (m_above && m_above->m_below == this)
        m_above->m_below = nullptr;
    if (m_below && m_below->m_above == this)
        m_below->m_above = nullptr;
}

void CArpeggioChunk::Select()
{
    // Neighbours call back into this method, and this check ends the recursion. It depends on the
    // base class marking this member before the neighbours are called.
    if (IsSelected())
        return;
    CChunk::Select();
    if (m_above)
        m_above->Select();
    if (m_below)
        m_below->Select();
}

void CArpeggioChunk::Deselect()
{
    if (!IsSelected())
        return;
    CChunk::Deselect();
    if (m_above)
        m_above->Deselect();
    if (m_below)
        m_below->Deselect();
}

// Makes room for one column id and two chain ids, above then below; 0 means no link.
void CArpeggioChunk::ResetLinkLists()
{
    CChunk::ResetLinkLists();
    m_pendingIds[kColumnList].assign(1, 0);
    m_pendingIds[kChainList].assign(2, 0);
}

// The field order must stay the same as in WriteBody. The ids are only noted here, since the
// objects they name may not have been read yet.
void CArpeggioChunk::Read(CEnfReadStream& stream)
{
    CChunk::Read(stream);
    ResetLinkLists();
    m_pendingIds[kColumnList][0] = stream.ReadI32();
    m_pendingIds[kChainList][0] = stream.ReadI32();
    m_pendingIds[kChainList][1] = stream.ReadI32();
    m_kind = stream.ReadU8();
    m_top = stream.ReadI32();
    m_bottom = stream.ReadI32();
    m_spread = stream.ReadU8();
}

// Leaves the same pending state as Read does, for an arpeggio that does not come from a stream.
void CArpeggioChunk::SetPendingLinkIds(int32_t columnId, int32_t aboveId, int32_t belowId)
{
    ResetLinkLists();
    m_pendingIds[kColumnList][0] = columnId;
    m_pendingIds[kChainList][0] = aboveId;
    m_pendingIds[kChainList][1] = belowId;
}

// The size checks let this answer 0 when the pending lists have not been set up or have been
// cleared.
int32_t CArpeggioChunk::GetPendingColumn() const
{
    return m_pendingIds.size() > kColumnList && !m_pendingIds[kColumnList].empty() ? m_pendingIds[kColumnList][0] : 0;
}

int32_t CArpeggioChunk::GetPendingAbove() const
{
    return m_pendingIds.size() > kChainList && m_pendingIds[kChainList].size() == 2 ? m_pendingIds[kChainList][0] : 0;
}

int32_t CArpeggioChunk::GetPendingBelow() const
{
    return m_pendingIds.size() > kChainList && m_pendingIds[kChainList].size() == 2 ? m_pendingIds[kChainList][1] : 0;
}

void CArpeggioChunk::Link(CScoreObject* object)
{
    // The column adopts the arpeggio itself; here only the chain links. A pair
    // links only when both name each other, and never an arpeggio to itself.
    if (!object || object == this || object->GetTag() != kTag)
        return;
    auto* other = static_cast<CArpeggioChunk*>(object);
    // The last condition stops two arpeggios from forming a ring. If 5 and 7 each name the other
    // both above and below, the first call links 7 above 5, and a second call finds 7 already in
    // m_above and refuses to link it below as well.
    if (GetPendingAbove() == other->GetId() && other->GetPendingBelow() == GetId() && !m_above && !other->m_below
        && other != m_below) {
        m_above = other;
        other->m_below = this;
    } else if (GetPendingBelow() == other->GetId() && other->GetPendingAbove() == GetId() && !m_below
               && !other->m_above && other != m_above) {
        m_below = other;
        other->m_above = this;
    }
}

// Ids come from the live pointers, not from the pending lists, so links changed since loading are
// saved. Kind and spread keep only their low byte.
void CArpeggioChunk::WriteBody(CEnfWriteStream& stream, uint32_t)
{
    stream.WriteI32(m_column ? m_column->GetId() : 0);
    stream.WriteI32(m_above ? m_above->GetId() : 0);
    stream.WriteI32(m_below ? m_below->GetId() : 0);
    stream.WriteU8(static_cast<uint32_t>(m_kind) & 0xFF);
    stream.WriteI32(m_top);
    stream.WriteI32(m_bottom);
    stream.WriteU8(static_cast<uint32_t>(m_spread) & 0xFF);
}

void CArpeggioChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t, int32_t value,
                                     CEditTransaction* transaction)
{
    // The drag value counts 256 units per step, the scale CreateDisplayItems uses for its handles.
    const int32_t step = StepOf(value >> 8);
    if (drag.handle == kTopHandle)
        ChangeExtentUndoable(transaction, step, std::min(m_bottom, step));
    else if (drag.handle == kBottomHandle)
        ChangeExtentUndoable(transaction, std::max(m_top, step), step);
}

void CArpeggioChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                        const CChunkFrame& frame)
{
    // The middle is computed in 64 bits because the sum of two int32_t edges can overflow.
    const int32_t x = static_cast<int32_t>((int64_t{frame.left} + frame.right) / 2);
    const auto handle = [&](int32_t step, int code) {
        const int32_t index = pool.Take();
        pool[index].Set(x, ClampToInt32(int64_t{step} * 256), kArpeggioHandleKind, this, 0);
        pool[index].SetHandleCode(code);
        AddGeometryItem(&pool, index);
        items.push_back(index);
    };
    // Only the free ends of a chain get handles; where two members join there is nothing to drag.
    if (!m_above)
        handle(m_top, kTopHandle);
    if (!m_below)
        handle(m_bottom, kBottomHandle);
}

bool CArpeggioChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    if (!CEditTransaction::Records(transaction)) {
        // The whole chain goes.
        for (CArpeggioChunk* member : GetChain())
            if (member != this)
                DestroyArpeggio(*member);
        DestroyArpeggio(*this);
        return true;
    }
    transaction->Begin(kDeleteArpeggioLabel);
    ChangeExtentUndoable(transaction, m_top, m_bottom);
    ChangePropertyUndoable(transaction, 32);
    // The neighbour is kept in a local because disconnecting clears m_above. The link has to be
    // cut before the neighbour deletes itself, or its own pass over its neighbours would come back
    // here.
    if (CArpeggioChunk* above = m_above) {
        DisconnectUndoable(transaction, above);
        above->DeleteUndoable(transaction, 0);
    }
    if (CArpeggioChunk* below = m_below) {
        DisconnectUndoable(transaction, below);
        below->DeleteUndoable(transaction, 0);
    }
    // This member's own deletion is recorded after both neighbours are dealt with, inside the same
    // Begin and End pair.
    transaction->Record(std::make_unique<COpArpeggioDel>(*this));
    transaction->End();
    return true;
}

bool CArpeggioChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    static const CPlacedToolRule rule{{{16556, 16556}}, false, true, true, true};
    return AcceptsPlacedTool(rule, queryFlags, tool, options);
}

// The box is 9/8 of a unit wide and is shifted left to clear the accidentals, using the widest in
// the chain so that all members get the same shift. With unit 64 and an accidental width of 2, the
// width is 72 and the shift 36, so the box runs from x - 108 to x - 36. It reaches one step beyond
// top and bottom.
void CArpeggioChunk::CreateBoundsItem(CChunkRect::Pool& pool, int32_t x, int32_t unit, std::vector<int32_t>& items)
{
    const int64_t width = int64_t{unit} * 9 / 8;
    const int64_t shift = width * GetChainAccidentalWidth(true, true) / 4;
    const int32_t index = pool.Take();
    pool[index].Set(this, ClampToInt32(int64_t{x} - width - shift), ClampToInt32((int64_t{m_top} + 1) * 256),
                    ClampToInt32(int64_t{x} - shift), ClampToInt32((int64_t{m_bottom} - 1) * 256),
                    ClampToInt32(int64_t{x} - shift));
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

// Stores the values without ordering them; a caller has to keep top at or above bottom.
void CArpeggioChunk::SetExtent(int32_t top, int32_t bottom)
{
    m_top = top;
    m_bottom = bottom;
    RefreshArpeggioMidi(this);
}

bool CArpeggioChunk::ChangeExtentUndoable(CEditTransaction* transaction, int32_t top, int32_t bottom)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpArpeggioChangePitches>(*this, top, bottom));
    SetExtent(top, bottom);
    return true;
}

bool CArpeggioChunk::ChangePropertyUndoable(CEditTransaction* transaction, int spread)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpArpeggioProperty>(*this, spread));
    SetLinkedProperty(spread);
    return true;
}

void CArpeggioChunk::SetLinkedProperty(int spread)
{
    m_spread = spread;
    // Both directions are walked so that every member holds the same spread, whichever one the
    // change started from.
    for (bool up : {true, false})
        WalkChain(this, up, [spread](CArpeggioChunk* member) { member->m_spread = spread; });
    RefreshArpeggioMidi(this);
}

// With mutual set, both old partners are released before the new pair is joined: given chains A-B
// and C-D, linking A to D clears B's upper link and C's lower link. Without it only this side's
// pointer changes. A null below just cuts the link.
void CArpeggioChunk::LinkTo(CArpeggioChunk* below, bool mutual)
{
    if (below == m_below || below == this)
        return;
    if (mutual && m_below && m_below->m_above == this)
        m_below->m_above = nullptr;
    m_below = below;
    if (mutual && below) {
        if (below->m_above && below->m_above != this && below->m_above->m_below == below)
            below->m_above->m_below = nullptr;
        below->m_above = this;
    }
}

// The mirror image of LinkTo, with the same rules for releasing old partners.
void CArpeggioChunk::SetAbove(CArpeggioChunk* above, bool mutual)
{
    if (above == m_above || above == this)
        return;
    if (mutual && m_above && m_above->m_below == this)
        m_above->m_below = nullptr;
    m_above = above;
    if (mutual && above) {
        if (above->m_below && above->m_below != this && above->m_below->m_above == above)
            above->m_below->m_above = nullptr;
        above->m_below = this;
    }
}

bool CArpeggioChunk::ConnectUndoable(CEditTransaction* transaction, CArpeggioChunk* lower)
{
    if (!lower)
        return false;
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpArpeggioConnect>(*this, *lower, true));
    return ConnectArpeggios(*this, *lower, true);
}

// Works out which of the two is the upper one, so the operation gets them in the same order from
// whichever side the call comes. If other is not a direct neighbour, nothing is changed or
// recorded.
bool CArpeggioChunk::DisconnectUndoable(CEditTransaction* transaction, CArpeggioChunk* other)
{
    CArpeggioChunk* upper = nullptr;
    CArpeggioChunk* lower = nullptr;
    if (other && other == m_above) {
        upper = other;
        lower = this;
    } else if (other && other == m_below) {
        upper = this;
        lower = other;
    } else {
        return false;
    }
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpArpeggioConnect>(*upper, *lower, false));
    return ConnectArpeggios(*upper, *lower, false);
}

// Lists the chain from top to bottom, this member included.
std::vector<CArpeggioChunk*> CArpeggioChunk::GetChain() const
{
    std::vector<CArpeggioChunk*> above;
    WalkChain(this, true, [&above](CArpeggioChunk* member) { above.push_back(member); });
    // The upward walk meets the nearest member first, so its result is reversed: from B in A-B-C
    // it starts the list with A, then B, and the downward walk adds C.
    std::vector<CArpeggioChunk*> chain(above.rbegin(), above.rend());
    chain.push_back(const_cast<CArpeggioChunk*>(this));
    // In a ring, the downward walk can reach members already found above; the set keeps each one
    // listed once.
    std::unordered_set<const CArpeggioChunk*> seen(chain.begin(), chain.end());
    WalkChain(this, false, [&](CArpeggioChunk* member) {
        if (seen.insert(member).second)
            chain.push_back(member);
    });
    return chain;
}

// Answers the largest width among this member and the directions asked for. Each column counts its
// accidental width plus 2, and a member without a column counts 2.
int CArpeggioChunk::GetChainAccidentalWidth(bool up, bool down) const
{
    const auto widthOf = [](const CArpeggioChunk* member) {
        return member->m_column ? member->m_column->GetAccidentalWidth() + 2 : 2;
    };
    int width = widthOf(this);
    for (bool direction : {true, false})
        if ((direction && up) || (!direction && down))
            WalkChain(this, direction, [&](CArpeggioChunk* member) { width = std::max(width, widthOf(member)); });
    return width;
}

bool CArpeggioChunk::CanMoveChain(int32_t x) const
{
    for (const CArpeggioChunk* member : GetChain()) {
        int32_t corrected = x;
        // Only the yes or no of ClampPosition matters here; the corrected position is dropped. One
        // refusing column blocks the whole chain, while members without a column do not.
        if (member->m_column && !member->m_column->ClampPosition(x, corrected))
            return false;
    }
    return true;
}

bool CArpeggioChunk::MoveChainUndoable(CEditTransaction* transaction, int32_t x)
{
    bool moved = true;
    for (CArpeggioChunk* member : GetChain())
        if (CVerticalEventChunk* column = member->m_column)
            moved = column->MoveColumnOnlyUndoable(transaction, x) && moved;
    return moved;
}

// Collects the notes of this member's own column that the arpeggio covers, going through the voice
// slots in order.
std::vector<CNoteChunk*> CArpeggioChunk::CollectTwinNotes() const
{
    std::vector<CNoteChunk*> notes;
    if (!m_column)
        return notes;
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        auto* stem = dynamic_cast<CStemChunk*>(m_column->GetVoiceChunk(slot));
        if (!stem || stem->GetTag() != CStemChunk::kTag)
            continue;
        for (const auto& head : stem->GetHeads()) {
            const int32_t step = head->GetStep();
            // An end limits the notes only where the chain stops. With top 10 and a member above,
            // a note at step 12 still counts; without one it does not.
            if ((m_above || step <= m_top) && (m_below || step >= m_bottom))
                notes.push_back(head.get());
        }
    }
    return notes;
}

std::vector<CNoteChunk*> CArpeggioChunk::CollectPlayedNotes() const
{
    std::vector<CNoteChunk*> notes;
    // Only the top member answers for the chain, so asking every member collects each note once.
    if (m_above)
        return notes;
    for (const CArpeggioChunk* member : GetChain()) {
        std::vector<CNoteChunk*> own = member->CollectTwinNotes();
        notes.insert(notes.end(), own.begin(), own.end());
    }
    return notes;
}

// ---------------------------------------------------------------- free routines

CArpeggioChunk* CreateArpeggio(CVerticalEventChunk& column, int32_t id, int kind)
{
    // A column holds at most one arpeggio, so an occupied column is left as it is.
    if (column.GetArpeggio())
        return nullptr;
    const int spread = CMeasure::ModelSettingOf(column.GetMeasure(), CArpeggioChunk::kSpreadSetting);
    // Ownership passes to the column; the pointer kept here is only borrowed.
    CArpeggioChunk* arpeggio = column.SetArpeggio(std::make_unique<CArpeggioChunk>(id, kind, spread));
    RefreshArpeggioMidi(arpeggio);
    return arpeggio;
}

bool ConnectArpeggios(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect)
{
    if (&upper == &lower)
        return false;
    if (connect) {
        upper.LinkTo(&lower, true);
        RefreshArpeggioMidi(&upper);
        return true;
    }
    // Only a direct link from upper to lower can be cut.
    if (upper.GetBelow() != &lower)
        return false;
    upper.LinkTo(nullptr, true);
    // Cutting leaves two separate chains, so both halves are refreshed; after joining, one refresh
    // is enough for the single chain.
    RefreshArpeggioMidi(&upper);
    RefreshArpeggioMidi(&lower);
    return true;
}

bool DestroyArpeggio(CArpeggioChunk& arpeggio)
{
    CVerticalEventChunk* column = arpeggio.GetVerticalEvent();
    // The column must really hold this arpeggio, or taking would remove a different one.
    if (!column || column->GetArpeggio() != &arpeggio)
        return false;
    column->TakeArpeggio();
    return true;
}

CArpeggioChunk* InsertArpeggioUndoable(CEditTransaction* transaction, CVerticalEventChunk* column, int kind)
{
    // A transaction is required even when it does not record, because it supplies the new object
    // id.
    if (!column || !transaction || column->GetArpeggio())
        return nullptr;
    const int32_t id = transaction->NewObjectId();
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpArpeggioIns>(*column, id, kind));
    else
        CreateArpeggio(*column, id, kind);
    // Reads the result back from the column, so in the recording case it depends on Record having
    // carried out the insertion.
    return column->GetArpeggio();
}
