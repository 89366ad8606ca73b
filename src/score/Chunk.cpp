/*
 * Implements score chunks that sit in a measure: their place, display records, file form, MIDI
 * twin and undoable edits. Reading stores a measure id, which Link later turns into a pointer;
 * attaching and detaching keep the MIDI side in step with that pointer. The edit methods share one
 * pattern: a recording transaction is given an operation object, otherwise the change is made at
 * once. Drags turn a pointer's x into a measure position and pass it to those edit methods.
 * Display and geometry items are indexes into pools the chunk only points to, so its destructor
 * hands them back.
 */
#include "score/Chunk.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/ScoreSync.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint16_t kFirstVersionWithChunkHiddenByte = 582;
constexpr int32_t kHideChunkLabel = 44115;

// x as a fraction of the measure for a pointer at a drawing x.
double PointerFraction(const CMeasure& measure, int32_t x)
{
    // The result is scaled to kMeasureWidthUnits, so the middle of the content gives half of that.
    // It is not clamped: left of the content it is negative, right of it larger than the width. An
    // empty measure gives 0 instead of a division by zero.
    const int32_t width = measure.GetContentWidth();
    if (width <= 0)
        return 0.0;
    const int32_t left = measure.GetXOffset() + measure.GetContentLeft();
    return static_cast<double>(x - left) / width * kMeasureWidthUnits;
}

int32_t TruncateToPosition(double value)
{
    // Converting a double outside the int32 range is undefined, so the value is clamped first. The
    // cast drops the fraction towards zero: -0.5 becomes 0.
    value = std::clamp(value, -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(value);
}

} // namespace

// ------------------------------------------------------------ CChunk

CChunk::~CChunk()
{
    // RemoveDisplayItem erases every entry equal to the index, so the list shrinks on each turn
    // and the loop ends.
    while (!m_displayItems.empty())
        RemoveDisplayItem(m_displayItems.front(), true);
    std::vector<int32_t> geometry;
    // The member list is emptied first, so it no longer names any item while the items leave their
    // owners and go back to the pool.
    geometry.swap(m_geometryItems);
    for (const int32_t index : geometry)
        if (m_geometryPool && index >= 0 && index < m_geometryPool->Capacity()) {
            (*m_geometryPool)[index].LeaveOwners();
            m_geometryPool->Release(index);
        }
}

void CChunk::Read(CEnfReadStream&)
{
    ResetLinkLists();
}

void CChunk::AddGeometryItem(CChunkItem::Pool* pool, int32_t index)
{
    // One pool pointer serves the whole list, so all geometry items of a chunk must come from the
    // same pool.
    m_geometryPool = pool;
    m_geometryItems.push_back(index);
}

void CChunk::RemoveGeometryItem(int32_t index, bool release)
{
    const auto it = std::find(m_geometryItems.begin(), m_geometryItems.end(), index);
    if (it == m_geometryItems.end())
        return;
    m_geometryItems.erase(it);
    // Without release the item is only unlisted and its pool slot stays taken. With it, the item
    // leaves its owners first, because the index may be handed out again once released.
    if (release && m_geometryPool && index >= 0 && index < m_geometryPool->Capacity()) {
        (*m_geometryPool)[index].LeaveOwners();
        m_geometryPool->Release(index);
    }
}

void CChunk::RemoveDisplayItem(int32_t index, bool release)
{
    // All duplicates of the index go at once; an index that was not listed ends the call before
    // its pool record is touched.
    const auto end = std::remove(m_displayItems.begin(), m_displayItems.end(), index);
    if (end == m_displayItems.end())
        return;
    m_displayItems.erase(end, m_displayItems.end());
    if (!m_displayPool || index < 0 || index >= m_displayPool->Capacity())
        return;
    CChunkRect& record = (*m_displayPool)[index];
    // The record is detached even when its slot is kept.
    record.Detach();
    if (!release)
        return;
    // A line staff listing the item lets go of it before the index is reused.
    if (IDisplayItemOwner* owner = record.GetOwner()) {
        record.SetOwner(nullptr);
        owner->ForgetItem(index, record.Flags());
    }
    m_displayPool->Release(index);
}

void CChunk::AddDisplayItem(CChunkRect::Pool* pool, int32_t index)
{
    m_displayItems.push_back(index);
    m_displayPool = pool;
}

void CChunk::WriteWithHeader(CEnfWriteStream& stream, uint32_t flags)
{
    stream.BeginRecord(GetTag(), GetId());
    WriteBody(stream, flags);
    stream.EndRecord();
    // Dependants are written after the record is closed, so they follow it in the stream and are
    // not nested in it.
    WriteDependants(stream, flags);
}

void CChunk::ResetLinkLists()
{
    // Three empty lists of ids waiting to be linked; the first holds the measure id.
    m_pendingIds.assign(3, {});
}

CChunkRect* CChunk::GetFirstDisplayItem() const
{
    return m_displayItems.empty() ? nullptr : GetDisplayItemAt(m_displayItems.front());
}

CChunkRect* CChunk::GetDisplayItemAt(int32_t index) const
{
    if (!m_displayPool || index < 0 || index >= m_displayPool->Capacity())
        return nullptr;
    return &(*m_displayPool)[index];
}

CChunkRect* CChunk::FindDisplayItem(const CScoreObject* object) const
{
    for (const int32_t index : m_displayItems) {
        CChunkRect* item = GetDisplayItemAt(index);
        // A null object matches any record, so the call then returns the first listed item that
        // the pool can resolve.
        if (item && (!object || item->GetChunk() == object))
            return item;
    }
    return nullptr;
}

void CChunk::SetPendingMeasureId(int32_t id)
{
    // Works with or without an earlier reset, and overwrites an existing entry, so the first list
    // never gains a second measure id here.
    if (m_pendingIds.size() != 3)
        ResetLinkLists();
    if (m_pendingIds[0].empty())
        m_pendingIds[0].push_back(id);
    else
        m_pendingIds[0][0] = id;
}

int32_t CChunk::GetPendingMeasureId() const
{
    if (m_pendingIds.empty() || m_pendingIds[0].empty())
        return 0;
    return m_pendingIds[0][0];
}

// ------------------------------------------------------------ CMeasureChunk

void CMeasureChunk::Read(CEnfReadStream& stream)
{
    CChunk::Read(stream);
    // The measure id comes before the position, in the order WriteBody writes them. Only the id is
    // known at this point; Link needs it to find the measure.
    SetPendingMeasureId(stream.ReadI32());
    m_x = stream.ReadI32();
}

void CMeasureChunk::Link(CScoreObject* object)
{
    // A chunk that a measure has taken in keeps that measure.
    if (object && object->GetTag() == CMeasure::kTag && object->GetId() == GetPendingMeasureId()
        && !m_measure)
        m_measure = static_cast<CMeasure*>(object);
}

void CMeasureChunk::ResetLinkLists()
{
    CChunk::ResetLinkLists();
    // A placeholder meaning no measure, matching the 0 that WriteBody stores for a chunk without
    // one.
    m_pendingIds[0].push_back(0);
}

void CMeasureChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CChunk::WriteBody(stream, flags);
    stream.WriteI32(m_measure ? m_measure->GetId() : 0);
    stream.WriteI32(m_x);
}

bool CMeasureChunk::IsFreeSpanPiece() const
{
    static constexpr Tag kFreePieces[] = {
        MakeTag("slu~"), MakeTag("dyn~"), MakeTag("cre~"), MakeTag("acc~"), MakeTag("tri~"),
        MakeTag("gli~"), MakeTag("oss~"), MakeTag("tre~"), MakeTag("ped~"),
    };
    return std::find(std::begin(kFreePieces), std::end(kFreePieces), GetTag())
           != std::end(kFreePieces);
}

bool CMeasureChunk::IsSpanningMarker() const
{
    // The low byte of a tag is its last character, so the test needs no list of whole tags.
    const char last = static_cast<char>(GetTag() & 0xFF);
    return last == '[' || last == ']' || last == '^';
}

bool CMeasureChunk::IsSpanningPiece() const
{
    // Visitors (`vis~`, `pdv~`) stand in for chunks of a neighbouring staff.
    static constexpr Tag kVisitingColumnTag = MakeTag("vis~");
    static constexpr Tag kVisitingPedalTag = MakeTag("pdv~");
    return static_cast<char>(GetTag() & 0xFF) == '~' && GetTag() != kVisitingColumnTag
           && GetTag() != kVisitingPedalTag;
}

bool CMeasureChunk::AttachToMeasure(CMeasure* measure)
{
    if (!measure || measure == m_measure)
        return false;
    // Set before the MIDI work, so SyncChunkToMidi already sees the chunk in its new measure.
    m_measure = measure;
    if (CMidiMeasure* midiMeasure = measure->GetMidiMeasure()) {
        auto* twin = dynamic_cast<CMidiTrackEvent*>(GetMidiPartner());
        if (twin) {
            // The old MIDI measure gives up ownership of the twin and the new one takes it over,
            // so the event itself survives the move. A twin already in the right MIDI measure
            // stays put.
            if (CMidiMeasure* old = twin->GetMeasure(); old && old != midiMeasure)
                if (auto owned = old->DetachEvent(twin))
                    midiMeasure->AddEvent(std::move(owned));
        } else if (!GetMidiPartner()) {
            // Reached only when there is no partner at all; a partner of another type is left as
            // it is.
            SyncChunkToMidi(this, midiMeasure, nullptr);
        }
    }
    return true;
}

bool CMeasureChunk::DetachFromMeasure(CMeasure* measure, bool deleting)
{
    if (!measure || measure != m_measure)
        return false;
    if (measure->GetMidiMeasure()) {
        auto* twin = dynamic_cast<CMidiTrackEvent*>(GetMidiPartner());
        if (twin) {
            // A kept twin stays in its MIDI measure until the chunk's next measure takes it.
            if (CMidiMeasure* old = twin->GetMeasure(); old && deleting)
                old->DetachEvent(twin);
        } else if (!GetMidiPartner()) {
            RemoveChunkMidiEvents(this, deleting);
        }
    }
    // Cleared last, so the MIDI clean-up above still finds the chunk in its measure.
    m_measure = nullptr;
    return true;
}

void CMeasureChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                    CEditTransaction* transaction)
{
    if (drag.kind == CChunkDrag::kHorizontal) {
        if (!m_measure)
            return;
        int32_t position = TruncateToPosition(PointerFraction(*m_measure, x));
        if (position < 0)
            position = 0;
        else if (position > kMeasureWidthUnits - 1)
            position = kMeasureWidthUnits;
        int32_t corrected = position;
        // A refused position is replaced by the one AcceptsXPosition wrote to its second argument.
        // Both start equal, so a refusal without a correction keeps the clamped pointer position.
        if (!AcceptsXPosition(position, corrected))
            position = corrected;
        MoveUndoable(transaction, position);
    } else if (drag.kind == CChunkDrag::kMeasurePosition) {
        if (!drag.measures.empty() && drag.measures.front())
            drag.measures.front()->SetParamUndoable(transaction, CMeasure::kPositionWord, value);
    }
}

bool CMeasureChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    if (CEditTransaction::Records(transaction)) {
        // The chunk is made visible as a recorded step of its own ahead of the deletion; a direct
        // delete skips this.
        SetHiddenUndoable(transaction, false);
        transaction->Record(std::make_unique<COpMeasureChunkDel>(*this));
        return true;
    }
    DeleteMeasureChunk(*this);
    return true;
}

bool CMeasureChunk::ChangeMeasureAndMoveUndoable(CEditTransaction* transaction,
                                                 CMeasure* measure, int32_t x)
{
    // The measure changes first, since x counts within the new one. Its result is ignored: false
    // for an unchanged measure must not stop the move.
    ChangeMeasureUndoable(transaction, measure);
    return MoveUndoable(transaction, x);
}

bool CMeasureChunk::MoveUndoable(CEditTransaction* transaction, int32_t x)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpMeasureChunkMove>(*this, x));
    MoveMeasureChunk(*this, x);
    return true;
}

bool CMeasureChunk::ChangeMeasureUndoable(CEditTransaction* transaction, CMeasure* measure)
{
    if (!measure || measure == m_measure)
        return false;
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpMeasureChunkChangeMeasure>(*this, *measure));
    return MoveChunkToMeasure(*this, *measure);
}

bool CMeasureChunk::AlignWithUndoable(CEditTransaction* transaction, CMeasureChunk& other)
{
    // Tries up to three positions. With the other chunk at 100, this one may accept 100 or propose
    // 120; the other may accept 120 or counter with 130, which is offered back here. Both chunks
    // move when a proposal wins, and neither moves when all three are refused.
    int32_t proposal = other.GetXPosition();
    if (AcceptsXPosition(other.GetXPosition(), proposal))
        return MoveUndoable(transaction, other.GetXPosition());
    int32_t counter = proposal;
    if (other.AcceptsXPosition(proposal, counter)) {
        other.MoveUndoable(transaction, proposal);
        return MoveUndoable(transaction, proposal);
    }
    int32_t unused = counter;
    if (AcceptsXPosition(counter, unused)) {
        MoveUndoable(transaction, counter);
        return other.MoveUndoable(transaction, counter);
    }
    return false;
}

IPropertiesOwner* CMeasureChunk::GetDocProperties() const
{
    return m_measure ? m_measure->GetDocumentProperties() : nullptr;
}

CStaff* CMeasureChunk::GetStaff() const
{
    return m_measure ? m_measure->GetStaff() : nullptr;
}

int32_t CMeasureChunk::GetDrawX(int32_t measureLeft, int32_t measureWidth) const
{
    // The product is formed as a double, so a wide measure times a large position cannot overflow
    // 32 bits.
    return measureLeft
           + static_cast<int32_t>(static_cast<double>(measureWidth) * m_x / kMeasureWidthUnits);
}

int64_t CMeasureChunk::GetOrderKey() const
{
    const CSystem* system = m_measure ? m_measure->GetSystem() : nullptr;
    const int64_t systemIndex = system ? system->GetIndex() : 0;
    // The system fills the upper 32 bits and x the lower, so keys sort by system and then by x:
    // system 2 with x 500 gives 2 * 4294967296 + 500. This needs x not to be negative, as its sign
    // bits would cover the system half. A chunk without a system counts as system 0.
    return (systemIndex << 32) | static_cast<int64_t>(m_x);
}

bool CMeasureChunk::SetHiddenUndoable(CEditTransaction* transaction, bool hidden)
{
    if (!CEditTransaction::Records(transaction)) {
        SetHidden(hidden);
        return true;
    }
    // The hide operation gets a labelled group of its own, and End runs whether or not Record
    // succeeded.
    transaction->Begin(kHideChunkLabel);
    const bool done = transaction->Record(std::make_unique<COpHideChunk>(*this, hidden));
    transaction->End();
    return done;
}

bool CMeasureChunk::SetUncommonNameUndoable(CEditTransaction* transaction,
                                            const std::string& name)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpMeasureChunkSetUncommonName>(*this, name));
    SetUncommonName(name);
    return true;
}

int32_t CMeasureChunk::PointerToPosition(int32_t x) const
{
    // Left unclamped on purpose of the callers' tests: a value below 0 or above kMeasureWidthUnits
    // shows that the pointer has left the measure.
    return m_measure ? TruncateToPosition(PointerFraction(*m_measure, x)) : 0;
}

// ------------------------------------------------------------ CMeasureSimplePosChunk

void CMeasureSimplePosChunk::Read(CEnfReadStream& stream)
{
    CMeasureChunk::Read(stream);
    m_positionWord = NormalisePositionWord(stream.ReadI32());
    // Streams before version 582 have no such byte; reading one there would shift everything that
    // follows.
    if (stream.Version() >= kFirstVersionWithChunkHiddenByte)
        SetHidden(stream.ReadU8() != 0);
}

void CMeasureSimplePosChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureChunk::WriteBody(stream, flags);
    stream.WriteI32(m_positionWord);
    stream.WriteFlag(IsHidden());
}

void CMeasureSimplePosChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t x, int32_t value,
                                             CEditTransaction* transaction)
{
    CMeasure* measure = GetMeasure();
    if (drag.kind != CChunkDrag::kPositionWord || !measure)
        return;
    SetPositionUndoable(transaction, value);
    // Worked out before any change of measure, because the pointer position is relative to the
    // current one.
    int32_t position = PointerToPosition(x);
    const bool isFirst = !drag.measures.empty() && drag.measures.front() == measure;
    const bool isLast = !drag.measures.empty() && drag.measures.back() == measure;
    if (position < 0 && !isFirst) {
        if (CMeasure* previous = measure->GetPreviousSystemMeasure()) {
            ChangeMeasureUndoable(transaction, previous);
            // Wraps a negative position to count from the previous measure's end: -100 becomes
            // 32668. However far the pointer went, the chunk moves back by one measure only.
            position &= 0x7FFF;
        } else {
            position = 0;
        }
    } else if (position > kMeasureWidthUnits && !isLast) {
        if (CMeasure* next = measure->GetNextSystemMeasure()) {
            ChangeMeasureUndoable(transaction, next);
            // The mask removes whole steps of 32768 until 32769 to 65536 remains, then one measure
            // width comes off. 70000 first loses 32768, leaving 37232 before the last subtraction.
            position = position - ((position - 32769) & ~32767) - kMeasureWidthUnits;
        } else {
            position = kMeasureWidthUnits;
        }
    }
    MoveUndoable(transaction, position);
}

void CMeasureSimplePosChunk::CreateDisplayItems(CChunkItem::Pool& pool,
                                                std::vector<int32_t>& items,
                                                const CChunkFrame& frame)
{
    const int32_t index = pool.Take();
    pool[index].Set(frame.left, m_positionWord, 3, this, 7);
    // The same code that ChangeBasePitch requires as the drag kind; it ignores drags of any other
    // kind.
    pool[index].SetHandleCode(CChunkDrag::kPositionWord);
    // Listing the item with the chunk lets the destructor release it; the caller's list only
    // receives the index.
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

bool CMeasureSimplePosChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if (CEditTransaction::Records(transaction)) {
        // Records the position word at its present value, ahead of the base class's own steps;
        // nothing extra happens without a recording transaction.
        SetPositionUndoable(transaction, m_positionWord);
        SetHiddenUndoable(transaction, false);
    }
    return CMeasureChunk::DeleteUndoable(transaction, hint);
}

void CMeasureSimplePosChunk::SetPositionUndoable(CEditTransaction* transaction, int32_t word)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpMeasureChunkSimplePosPitch>(*this, word));
    else
        m_positionWord = word;
}

// ------------------------------------------------------------ IControlChange

IControlChange::~IControlChange()
{
    // Each call erases the front entry, so the loop ends. The events are only unlisted, not
    // deleted.
    while (!m_events.empty())
        RemoveControllerEvent(m_events.front());
}

void IControlChange::AddControllerEvent(CMidiControlEvent* event, int)
{
    // Null and already listed events are ignored, so one erase in RemoveControllerEvent is enough
    // to forget an event.
    if (event && std::find(m_events.begin(), m_events.end(), event) == m_events.end())
        m_events.push_back(event);
}

void IControlChange::RemoveControllerEvent(CMidiControlEvent* event)
{
    const auto it = std::find(m_events.begin(), m_events.end(), event);
    if (it != m_events.end())
        m_events.erase(it);
}
