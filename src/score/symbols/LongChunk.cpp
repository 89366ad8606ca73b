/*
 * Keeps a marking that runs from one point of a staff to another as a data object, two markers
 * that anchor its ends, and a row of drawn pieces, one for each measure walked between them.
 * Pieces pass state such as visibility, selection and voice changes on to the data object, so the
 * whole marking acts as one. After loading, pending ids are matched in the Link methods and turned
 * into paired pointers. RebuildMeasureChunks then has to run before pieces are asked for their
 * position, since first, last and the lengths all come from the piece list. Destructors on each
 * side clear the pointers the other side holds.
 */
#include "score/symbols/LongChunk.h"

#include <algorithm>

#include "midi/MarkingSync.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// IsSpanningDataTag knows a family only through this table, so a new kind of spanning data object
// needs its tag here too.
constexpr const char* kDataTags[] = {
    "acc-", "al8-", "bea-", "cre-", "dyn-", "gli-", "oss-",
    "ped-", "slu-", "tie-", "tre-", "tri-", "tup-",
};

// The marker's x in drawing units from the left of its system; 0 without a measure.
int32_t MarkerDrawX(const CLongChunkEnd& marker)
{
    const CMeasure* measure = marker.GetMeasure();
    return measure ? marker.GetDrawX(measure->GetContentLeft(), measure->GetContentWidth()) : 0;
}

} // namespace

// Visits the vertical events that stand after the begin marker and before the end marker, in chunk
// order. Nothing is visited when a marker is missing, has no measure, or is the same as the other.
// The callback runs in the middle of the walk over a measure's chunks.
void ForEachColumnBetween(const CLongChunkEnd* begin, const CLongChunkEnd* end,
                          const std::function<void(CVerticalEventChunk&)>& visit)
{
    if (!begin || !end || begin == end || !begin->GetMeasure() || !end->GetMeasure())
        return;
    // Markers out of order (a damaged file) would run the walk to the staff's end.
    const CMeasure* last = end->GetMeasure();
    // A trial walk that reaches null before the last measure proves the end lies elsewhere, and it
    // returns before the first visit. Markers in the same measure pass at once, because the loop
    // ends before its first step.
    for (const CMeasure* measure = begin->GetMeasure(); measure != last; measure = measure->GetNextSystemMeasure())
        if (!measure)
            return;
    bool started = false;
    for (CMeasure* measure = begin->GetMeasure(); measure; measure = measure->GetNextSystemMeasure()) {
        for (CMeasureChunk* chunk : measure->GetChunks()) {
            if (chunk == begin) {
                started = true;
                continue;
            }
            // This also covers two markers in one measure in the wrong order: the end is met
            // before anything has started, so no event is visited.
            if (chunk == end)
                return;
            if (started && chunk->GetTag() == CVerticalEventChunk::kTag)
                visit(*static_cast<CVerticalEventChunk*>(chunk));
        }
        if (measure == last)
            return;
    }
}

bool IsSpanningDataTag(Tag tag)
{
    return std::any_of(std::begin(kDataTags), std::end(kDataTags),
                       [tag](const char* name) { return MakeTag(name) == tag; });
}

// ------------------------------------------------------------ CLongChunk

CLongChunk::CLongChunk(Tag tag, int32_t id, CLongChunkData* data)
    : CMeasureChunk(tag, id), m_data(data)
{
    // The constructor stores the data pointer but does not enter the piece in the data object's
    // list; RebuildPieces does that, because the place in the list decides which piece is first
    // and last.
    SetXPosition(kPieceXPosition);
}

// Takes the piece out of the list so the data object keeps no dangling pointer. When the data
// object itself is going away it has cleared m_data beforehand, and this step is skipped.
CLongChunk::~CLongChunk()
{
    if (m_data) {
        auto& pieces = m_data->m_pieces;
        pieces.erase(std::remove(pieces.begin(), pieces.end(), this), pieces.end());
    }
}

bool CLongChunk::IsHidden() const
{
    return m_data ? m_data->IsHidden() : CMeasureChunk::IsHidden();
}

void CLongChunk::SetHidden(bool hidden)
{
    if (m_data)
        m_data->SetHidden(hidden);
    else
        CMeasureChunk::SetHidden(hidden);
}

// Unlike visibility and selection, which are read from the data object alone, a piece counts as
// highlighted if either it or its data object is.
bool CLongChunk::IsHighlighted() const
{
    return CMeasureChunk::IsHighlighted() || (m_data && m_data->IsHighlighted());
}

bool CLongChunk::IsSelected() const
{
    return m_data ? m_data->IsSelected() : CMeasureChunk::IsSelected();
}

void CLongChunk::Select()
{
    if (m_data)
        m_data->Select();
    else
        CMeasureChunk::Select();
}

void CLongChunk::Deselect()
{
    if (m_data)
        m_data->Deselect();
    else
        CMeasureChunk::Deselect();
}

// Applies a handle drag to the whole marking. Bit 4 can come together with an end bit, so kind 6
// changes the vertical position and also moves the end marker.
void CLongChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                 CEditTransaction* transaction)
{
    if (!m_data)
        return;
    // Handle flags: 1 begin, 2 end, 4 vertical.
    const auto flags = static_cast<uint32_t>(drag.kind);
    if (flags & 4)
        m_data->ChangePositionUndoable(transaction, value);
    CLongChunkEnd* marker = nullptr;
    int32_t offset = 0;
    // The end is tested first, so a kind with both bits 1 and 2 set moves only the end marker.
    if (flags & 2) {
        marker = m_data->GetEnd();
        offset = m_data->GetEndOffset(GetSpace());
    } else if (flags & 1) {
        marker = m_data->GetBegin();
        offset = m_data->GetStartOffset(GetSpace());
    }
    // The handle is drawn at the marker's x plus the offset, so the offset is taken off again: a
    // handle dropped at 500 with an end offset of 20 sends the marker to 480. The subtraction is
    // done in 64 bits and clamped so that extreme values cannot wrap.
    if (marker)
        marker->DragTo(ClampToInt32(int64_t{x} - offset), drag.measures, transaction);
}

void CLongChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
{
    if (!m_data)
        return;
    const auto addHandle = [&](int32_t x, int kind, int32_t offset) {
        const int32_t index = pool.Take();
        // The drag flags are the flags word (its bit 4 makes the item take
        // line x) and the handle code the drag's kind.
        pool[index].Set(x, GetDataPositionWord(), 3, this, static_cast<uint32_t>(kind));
        pool[index].SetHandleCode(kind);
        pool[index].SetOffset(offset);
        AddGeometryItem(&pool, index);
        items.push_back(index);
    };
    // A marking with a single piece is both first and last and gets both handles; pieces in
    // between get none.
    if (IsFirst())
        addHandle(frame.left, CChunkItem::kBeginHandle, m_data->GetStartOffset(GetSpace()));
    if (IsLast())
        addHandle(frame.right, CChunkItem::kEndHandle, m_data->GetEndOffset(GetSpace()));
}

// Deleting any one piece deletes the whole marking. Without a data object nothing happens and the
// answer is false.
bool CLongChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    return m_data && m_data->DeleteUndoable(transaction);
}

void CLongChunk::ChangeVoice(CEditTransaction* transaction, int voice)
{
    if (m_data)
        m_data->ChangeVoiceUndoable(transaction, voice);
}

// All pieces of one marking answer the data object's id, so a caller can tell that they belong to
// the same symbol.
int32_t CLongChunk::GetSymbolId() const
{
    return m_data ? m_data->GetId() : GetId();
}

// Decided by the place in the data object's list, so the answer holds only as of the last rebuild.
// True implies that m_data is set, which GetFirstStartOffset and GetLastEndOffset rely on when
// they use it unchecked.
bool CLongChunk::IsFirst() const
{
    return m_data && !m_data->m_pieces.empty() && m_data->m_pieces.front() == this;
}

bool CLongChunk::IsLast() const
{
    return m_data && !m_data->m_pieces.empty() && m_data->m_pieces.back() == this;
}

int32_t CLongChunk::GetDataPositionWord() const
{
    return m_data ? m_data->GetPositionWord() : 0;
}

CScore* CLongChunk::GetScore() const
{
    return GetMeasure() ? GetMeasure()->GetScore() : nullptr;
}

int32_t CLongChunk::GetSpace() const
{
    return GetMeasure() ? GetMeasure()->GetLineSpacing() : CMeasure::kDefaultLineSpacing;
}

// Length of the marking before this piece, counted from its drawn start instead of from the begin
// marker. With 300 units before the piece and a start offset of 10 the answer is 290. The first
// piece has nothing before it, so its stored length is returned unchanged.
int32_t CLongChunk::GetStartExtent(int32_t space) const
{
    if (IsFirst() || !m_data)
        return m_lengthBefore;
    return ClampToInt32(int64_t{m_lengthBefore} - m_data->GetStartOffset(space));
}

// The counterpart for the far side. The offset is added here because a positive end offset pushes
// the drawn end past the marker: 300 units after the piece and an offset of 10 give 310.
int32_t CLongChunk::GetEndExtent(int32_t space) const
{
    if (IsLast() || !m_data)
        return m_lengthAfter;
    return ClampToInt32(int64_t{m_lengthAfter} + m_data->GetEndOffset(space));
}

int32_t CLongChunk::GetFirstStartOffset(int32_t space) const
{
    return IsFirst() ? m_data->GetStartOffset(space) : 0;
}

int32_t CLongChunk::GetLastEndOffset(int32_t space) const
{
    return IsLast() ? m_data->GetEndOffset(space) : 0;
}

// ------------------------------------------------------------ CLongChunkEnd

CLongChunkEnd::CLongChunkEnd(Tag tag, int32_t id) : CMeasureChunk(tag, id) {}

// Empties the slot that points to this marker. The data object lives on but is no longer complete,
// and its next RebuildMeasureChunks leaves it without pieces.
CLongChunkEnd::~CLongChunkEnd()
{
    if (m_data)
        m_data->DetachEnd(this);
}

bool CLongChunkEnd::IsBegin() const
{
    return m_data && m_data->GetBegin() == this;
}

bool CLongChunkEnd::IsEnd() const
{
    return m_data && m_data->GetEnd() == this;
}

// Marking one end marks the data object, which in turn marks both ends. The comparison stops the
// loop: the data object sets its own flag before it calls the markers, so they find it already
// equal and do not call back.
void CLongChunkEnd::SetMarked(bool value)
{
    CMeasureChunk::SetMarked(value);
    if (m_data && m_data->IsMarked() != value)
        m_data->SetMarked(value);
}

// The data object's id follows the measure chunk's own fields, in the order WriteBody puts them,
// and waits in list 1 until Link finds the object.
void CLongChunkEnd::Read(CEnfReadStream& stream)
{
    CMeasureChunk::Read(stream);
    m_pendingIds[1][0] = stream.ReadI32();
}

// The data object has a matching Link for its markers, so either side may be offered the other
// first. Whichever succeeds sets both pointers through AttachEnd, and a later attempt from the
// other side changes nothing.
void CLongChunkEnd::Link(CScoreObject* object)
{
    if (!object)
        return;
    if (object->GetTag() != SpanTag(GetTag(), span::kDataMark)) {
        CMeasureChunk::Link(object);
        return;
    }
    // Only a data object of this marker's own family that names this marker
    // in the slot of its kind: a damaged file must not make a measure or a
    // note stand in for the data object, nor two markers share one slot.
    auto* data = dynamic_cast<CLongChunkData*>(object);
    if (!data || data->GetId() != GetPendingDataId() || m_data)
        return;
    if (data->NamesMarker(*this))
        data->AttachEnd(this);
}

void CLongChunkEnd::ResetLinkLists()
{
    CMeasureChunk::ResetLinkLists();
    m_pendingIds[1].assign(1, 0);
}

void CLongChunkEnd::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureChunk::WriteBody(stream, flags);
    stream.WriteI32(m_data ? m_data->GetId() : 0);
}

bool CLongChunkEnd::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    return m_data && m_data->DeleteUndoable(transaction);
}

int CLongChunkEnd::GetVoice() const
{
    return m_data ? m_data->GetVoice() : -1;
}

void CLongChunkEnd::MarkIfVoice(const int* voices, int count)
{
    for (int i = 0; i < count; ++i)
        if (GetVoice() == voices[i])
            SetMarked(true);
}

// Lists of the wrong shape are rebuilt first, which also drops whatever other pending ids they
// held.
void CLongChunkEnd::SetPendingDataId(int32_t id)
{
    if (m_pendingIds.size() != 3 || m_pendingIds[1].empty())
        ResetLinkLists();
    m_pendingIds[1][0] = id;
}

int32_t CLongChunkEnd::GetPendingDataId() const
{
    if (m_pendingIds.size() < 2 || m_pendingIds[1].empty())
        return 0;
    return m_pendingIds[1][0];
}

// ------------------------------------------------------------ CLongChunkData

CLongChunkData::CLongChunkData(Tag tag, int32_t id) : CScoreObject(tag, id) {}

// The pieces and markers are not members that vanish with this object, so each has to be cut loose
// here.
CLongChunkData::~CLongChunkData()
{
    DeleteMidiTwinGroup(this);
    // The list is moved aside and each piece loses its data pointer before its measure lets it go;
    // otherwise a piece destroyed by RemoveChunk would edit the list of an object that is being
    // destroyed.
    const std::vector<CLongChunk*> pieces = std::move(m_pieces);
    m_pieces.clear();
    for (CLongChunk* piece : pieces) {
        piece->m_data = nullptr;
        if (CMeasure* measure = piece->GetMeasure())
            measure->RemoveChunk(piece);
    }
    // The markers stay in their measures. Clearing their pointers keeps their destructors from
    // calling DetachEnd on a dead object.
    if (m_begin)
        m_begin->SetData(nullptr);
    if (m_end)
        m_end->SetData(nullptr);
}

void CLongChunkData::SetMarked(bool value)
{
    CScoreObject::SetMarked(value);
    if (m_begin)
        m_begin->SetMarked(value);
    if (m_end)
        m_end->SetMarked(value);
}

// Recomputes the mark from the selection and the two ends: one marked end, or one end in a
// selected measure, is enough to mark the data object and both ends. With no marker at all, even a
// selected object stays unmarked.
bool CLongChunkData::UpdateMarked()
{
    // The base version is called on purpose: the override would clear the markers too, and their
    // flags are read just below.
    CScoreObject::SetMarked(false);
    bool markerMarked = false;
    for (const CLongChunkEnd* marker : {m_begin, m_end}) {
        if (!marker)
            continue;
        const CMeasure* measure = marker->GetMeasure();
        markerMarked = markerMarked || (measure && measure->IsMeasureSelected()) || marker->IsMarked();
    }
    if (IsSelected() || markerMarked) {
        if (m_begin)
            m_begin->SetMarked(true);
        if (m_end)
            m_end->SetMarked(true);
        if (m_begin || m_end)
            CScoreObject::SetMarked(true);
    }
    return IsMarked();
}

// Spreads one highlight over the data object and both markers. The markers' highlights are input
// as well as result, so one end still highlighted lights all three again, even after the data
// object is deselected.
bool CLongChunkData::UpdateHighlight()
{
    const bool on = IsSelected() || (m_begin && m_begin->IsHighlighted()) || (m_end && m_end->IsHighlighted());
    for (CScoreObject* object : {static_cast<CScoreObject*>(this), static_cast<CScoreObject*>(m_begin),
                                 static_cast<CScoreObject*>(m_end)}) {
        if (!object)
            continue;
        if (on)
            object->Highlight();
        else
            object->Unhighlight();
    }
    return IsHighlighted();
}

// The field order must match WriteBody: staff, begin marker, end marker, hidden flag. The ids stay
// pending until Link is given the objects.
void CLongChunkData::Read(CEnfReadStream& stream)
{
    ResetLinkLists();
    m_pendingIds[kStaffList][0] = stream.ReadI32();
    m_pendingIds[kEndsList][0] = stream.ReadI32();
    m_pendingIds[kEndsList][1] = stream.ReadI32();
    m_hidden = stream.ReadU8() != 0;
}

void CLongChunkData::Link(CScoreObject* object)
{
    if (!object || m_pendingIds.size() != 3)
        return;
    const Tag tag = object->GetTag();
    if (tag == CStaff::kTag) {
        // The first staff with the right id wins. Only the pointer is set here; unlike SetStaff,
        // this does not enter the object in the staff's list.
        if (object->GetId() == m_pendingIds[kStaffList][0] && !m_staff)
            m_staff = static_cast<CStaff*>(object);
        return;
    }
    if (!IsSameSpanFamily(tag, GetTag()))
        return;
    auto* marker = dynamic_cast<CLongChunkEnd*>(object);
    if (marker && !marker->GetData() && NamesMarker(*marker)
        && marker->GetPendingDataId() == GetId())
        AttachEnd(marker);
}

// Tells whether the loaded ids name this marker for the slot its tag calls for, and that slot is
// free or already holds it. Both Link methods ask this before they attach.
bool CLongChunkData::NamesMarker(const CLongChunkEnd& marker) const
{
    if (m_pendingIds.size() != 3 || !IsSameSpanFamily(marker.GetTag(), GetTag()))
        return false;
    const char mark = SpanMark(marker.GetTag());
    // Slot 2 stands for a tag that is neither a begin nor an end, and the next test refuses it
    // before it can be used as an index.
    const std::size_t slot = mark == span::kBeginMark ? 0 : mark == span::kEndMark ? 1 : 2;
    if (slot > 1 || m_pendingIds[kEndsList][slot] != marker.GetId())
        return false;
    // A slot taken by another marker stays with it.
    const CLongChunkEnd* taken = slot == 0 ? m_begin : m_end;
    return !taken || taken == &marker;
}

// Brings everything derived from the markers up to date after an end has moved or changed. Unless
// both markers are present, both measures are null and the rebuild removes all pieces. Layout
// comes last because it works on the new piece list.
void CLongChunkData::RebuildMeasureChunks()
{
    CMeasure* first = m_begin && m_end ? m_begin->GetMeasure() : nullptr;
    CMeasure* last = m_begin && m_end ? m_end->GetMeasure() : nullptr;
    RebuildPieces(first, last);
    CollectCoveredStems();
    UpdateMidiTwin();
    LayoutMeasureChunks();
}

void CLongChunkData::LayoutMeasureChunks()
{
    if (m_pieces.empty())
        return;
    const CMeasure* lastMeasure = m_pieces.back()->GetMeasure();
    const int32_t startX = m_begin ? MarkerDrawX(*m_begin) : 0;
    // Without an end marker the last piece runs to the full width of its measure's system.
    const int32_t endX = m_end ? MarkerDrawX(*m_end)
                               : (lastMeasure ? lastMeasure->GetScaledSystemWidth() : 0);
    LayoutPieces(startX, endX);
}

bool CLongChunkData::IsComplete() const
{
    return m_begin && m_end;
}

// Puts a marker in the slot its tag calls for and keeps the links paired: each slot's marker
// points back to this object. Markers of another family or with another mark are ignored.
void CLongChunkData::AttachEnd(CLongChunkEnd* marker)
{
    if (!marker || !IsSameSpanFamily(marker->GetTag(), GetTag()))
        return;
    const char mark = SpanMark(marker->GetTag());
    if (mark != span::kBeginMark && mark != span::kEndMark)
        return;
    CLongChunkEnd*& slot = mark == span::kBeginMark ? m_begin : m_end;
    if (slot == marker)
        return;
    // The marker leaves its former data object first, or two objects would name it. Likewise a
    // marker displaced from the slot loses its pointer, so its destructor cannot empty a slot that
    // is no longer its own.
    if (CLongChunkData* previous = marker->GetData())
        previous->DetachEnd(marker);
    if (slot)
        slot->SetData(nullptr);
    slot = marker;
    marker->SetData(this);
}

void CLongChunkData::DetachEnd(CLongChunkEnd* marker)
{
    if (!marker)
        return;
    if (m_begin == marker)
        m_begin = nullptr;
    if (m_end == marker)
        m_end = nullptr;
    // The marker's pointer is cleared only if it leads here, so a link to another data object
    // survives.
    if (marker->GetData() == this)
        marker->SetData(nullptr);
}

bool CLongChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, 0);
}

// Only the pieces are listed; the two markers are not.
void CLongChunkData::CollectMembers(ScoreObjectList& list) const
{
    list.insert(list.end(), m_pieces.begin(), m_pieces.end());
}

CLongChunk* CLongChunkData::GetStartChunk() const
{
    return m_pieces.empty() ? nullptr : m_pieces.front();
}

CLongChunk* CLongChunkData::GetEndChunk() const
{
    return m_pieces.empty() ? nullptr : m_pieces.back();
}

// Gives the lists the shape the other methods index without checking: one staff id, two end ids
// and an empty member list. An id of 0 means none.
void CLongChunkData::ResetLinkLists()
{
    m_pendingIds.assign(3, {});
    m_pendingIds[kStaffList].assign(1, 0);
    m_pendingIds[kEndsList].assign(2, 0);
}

void CLongChunkData::WriteWithHeader(CEnfWriteStream& stream)
{
    stream.BeginRecord(GetTag(), GetId());
    WriteBody(stream);
    stream.EndRecord();
}

void CLongChunkData::WriteBody(CEnfWriteStream& stream)
{
    stream.WriteI32(m_staff ? m_staff->GetId() : 0);
    stream.WriteI32(m_begin ? m_begin->GetId() : 0);
    stream.WriteI32(m_end ? m_end->GetId() : 0);
    stream.WriteFlag(m_hidden);
}

int32_t CLongChunkData::GetProperty(int number) const
{
    return number == 0 ? GetMainValue() : 0;
}

void CLongChunkData::SetProperty(int number, int32_t value)
{
    if (number == 0)
        SetMainValue(value);
}

// A data object with voice -1 matches whichever voices are asked for, whereas a marker has to
// match exactly. With a count of 0 nothing is marked, and existing marks are never cleared.
void CLongChunkData::MarkIfVoice(const int* voices, int count)
{
    for (int i = 0; i < count; ++i)
        if (GetVoice() == -1 || GetVoice() == voices[i])
            SetMarked(true);
}

// Moves the object from one staff's list to another. The release call gives up the pointer the old
// list hands back without destroying the object, so the new staff can take it over. A null staff
// is ignored.
void CLongChunkData::SetStaff(CStaff* staff)
{
    if (staff == m_staff || !staff)
        return;
    CStaff* previous = m_staff;
    m_staff = staff;
    // One owner: a previous staff's list lets go of the object.
    if (previous)
        previous->RemoveLongChunkData(this).release();
    staff->AddLongChunkData(this);
}

int32_t CLongChunkData::GetPendingStaffId() const
{
    return m_pendingIds.size() == 3 && !m_pendingIds[kStaffList].empty() ? m_pendingIds[kStaffList][0] : 0;
}

// Destroys the object when the function returns, so the caller must not touch it afterwards. The
// removal list receives the pieces and then the object itself while they still exist; once this
// returns, the object's entry tells which one went and must not be followed.
void CLongChunkData::DisposeInto(RemovalList* removed)
{
    if (removed) {
        ScoreObjectList pieces;
        CollectMembers(pieces);
        removed->insert(removed->end(), pieces.begin(), pieces.end());
    }
    // The staff's list owns the object; one that no staff lists is its own.
    std::unique_ptr<CLongChunkData> owned;
    if (m_staff)
        owned = m_staff->RemoveLongChunkData(this);
    if (removed)
        removed->push_back(this);
    if (!owned)
        owned.reset(this);
}

// Lists in good shape are left alone, so the pending setters can be called in any order without
// wiping each other's ids.
void CLongChunkData::EnsurePendingLists()
{
    if (m_pendingIds.size() != 3 || m_pendingIds[kStaffList].size() != 1
        || m_pendingIds[kEndsList].size() != 2)
        ResetLinkLists();
}

void CLongChunkData::SetPendingStaffId(int32_t id)
{
    EnsurePendingLists();
    m_pendingIds[kStaffList][0] = id;
}

void CLongChunkData::SetPendingEnds(int32_t beginId, int32_t endId)
{
    EnsurePendingLists();
    m_pendingIds[kEndsList][0] = beginId;
    m_pendingIds[kEndsList][1] = endId;
}

void CLongChunkData::AddPendingMember(int32_t id)
{
    EnsurePendingLists();
    m_pendingIds[kMembersList].push_back(id);
}

int CLongChunkData::GetPendingMemberCount() const
{
    return m_pendingIds.size() == 3 ? static_cast<int>(m_pendingIds[kMembersList].size()) : 0;
}

const std::vector<int32_t>& CLongChunkData::GetPendingMembers() const
{
    static const std::vector<int32_t> kNone;
    return m_pendingIds.size() == 3 ? m_pendingIds[kMembersList] : kNone;
}

// Matches the pieces to the measures from first to last, keeping those whose measure is still
// covered. If a span over measures 1 to 3 becomes 2 to 4, the pieces in 2 and 3 are reused, 4 gets
// a new one and the piece in 1 is removed. Walking the measures in order also puts the list in
// order, as IsFirst and IsLast need.
void CLongChunkData::RebuildPieces(CMeasure* first, CMeasure* last)
{
    // New pieces draw their ids from the staff's counter. Without a staff no piece can be created,
    // and only existing ones are reused.
    int32_t* counter = m_staff ? m_staff->GetIdCounter() : nullptr;
    std::vector<CLongChunk*> old = std::move(m_pieces);
    m_pieces.clear();
    std::vector<CMeasure*> measures;
    for (CMeasure* measure = first; measure && last; measure = measure->GetNextSystemMeasure()) {
        measures.push_back(measure);
        if (measure == last)
            break;
    }
    // A last measure the walk never reaches (ends out of order, or on another
    // staff) would run the pieces to the end of the staff: none are made.
    if (measures.empty() || measures.back() != last)
        measures.clear();
    for (CMeasure* measure : measures) {
        const auto reused = std::find_if(old.begin(), old.end(), [measure](const CLongChunk* piece) {
            return piece->GetMeasure() == measure;
        });
        if (reused != old.end()) {
            m_pieces.push_back(*reused);
            old.erase(reused);
        } else if (counter) {
            if (std::unique_ptr<CLongChunk> piece = CreatePiece(++*counter)) {
                // The measure takes ownership of the piece, so the list keeps a plain pointer
                // taken before the move.
                CLongChunk* raw = piece.get();
                m_pieces.push_back(raw);
                measure->InsertChunk(std::move(piece));
            }
        }
    }
    // Pieces left over go with their measures; each leaves no trace in the new list.
    for (CLongChunk* piece : old)
        if (CMeasure* measure = piece->GetMeasure())
            measure->RemoveChunk(piece);
}

// Sets each piece's extent and the lengths before and after it. With three measures 1000 wide, a
// start at 200 and an end at 300, the pieces are 800, 1000 and 300 long; the lengths before them
// are 0, 800 and 1800, and those after are 1300, 300 and 0.
void CLongChunkData::LayoutPieces(int32_t firstStartX, int32_t lastEndX)
{
    if (m_pieces.empty())
        return;
    for (CLongChunk* piece : m_pieces) {
        const CMeasure* measure = piece->GetMeasure();
        piece->SetExtent(0, measure ? measure->GetScaledSystemWidth() : 0);
    }
    // The outer ends are set after the loop has given every piece its full width, which would
    // otherwise overwrite them. A single piece gets both.
    m_pieces.front()->m_startX = firstStartX;
    m_pieces.back()->m_endX = lastEndX;
    // The running sum stays in 64 bits and only the stored value is clamped, so a long span cannot
    // overflow on the way.
    int64_t sum = 0;
    for (CLongChunk* piece : m_pieces) {
        piece->m_lengthBefore = ClampToInt32(sum);
        sum += int64_t{piece->m_endX} - piece->m_startX;
    }
    sum = 0;
    for (auto it = m_pieces.rbegin(); it != m_pieces.rend(); ++it) {
        (*it)->m_lengthAfter = ClampToInt32(sum);
        sum += int64_t{(*it)->m_endX} - (*it)->m_startX;
    }
}

// Accepts a piece or a marker. A null chunk, a chunk of another type and one that has lost its
// data object all give null.
CLongChunkData* SpanningDataOf(CChunk* chunk)
{
    if (auto* piece = dynamic_cast<CLongChunk*>(chunk))
        return piece->GetData();
    if (auto* marker = dynamic_cast<CLongChunkEnd*>(chunk))
        return marker->GetData();
    return nullptr;
}
