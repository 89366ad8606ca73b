/*
 * Implements one column of a measure: a fixed set of voice slots holding stems and rests, plus
 * lyrics, an optional arpeggio, and links to clefs, dynamics and tempo spans. The column owns its
 * members and arpeggio, while the other links are plain pointers that both ends must keep in step.
 * Loading runs in two stages: Read stores the ids of the children, and Link later matches arriving
 * objects to them. Edits come either directly, ending in Refresh, which lays out the voices and
 * recomputes the durations of the whole system, or as operations recorded on a transaction.
 * Columns whose heads need the context of a neighbouring staff place a visiting column in that
 * staff's measure, and the two must forget each other before either goes.
 */
#include "score/symbols/VerticalEvent.h"

#include <algorithm>
#include <limits>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "score/edit/SymbolOperations.h"
#include "midi/ScoreSync.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextLines.h"

namespace {

// The record writer's flag for writing the marked subset only.
constexpr uint32_t kWriteMarkedOnly = 1;
// Leading byte of a stored lyric record: this value means nothing follows, while Write puts 0
// before a record that has text.
constexpr uint8_t kEmptyLyricFlag = 1;
constexpr int kDeleteColumnLabel = 44044; // "Delete vertical event"
constexpr int kSetLyricLabel = 44129;     // "Set lyric"

// The tags that Link may cast to CDurationChunk. A tag added here must belong to a class derived
// from it, because the cast is unchecked.
bool IsMemberTag(Tag tag)
{
    return tag == MakeTag("rest") || tag == MakeTag("stem") || tag == MakeTag("tstm");
}

// The members (or only the selected ones) in slot order. A member's edit may
// empty its slot or fill another, so each slot is looked up when reached.
template <class Visit>
void ForEachMember(const CVerticalEventChunk& column, bool selectedOnly, Visit visit)
{
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (CDurationChunk* member = column.GetVoiceChunk(slot);
            member && (!selectedOnly || member->IsSelected()))
            visit(*member);
}

// The same for the stems among the members; rests have no heads.
template <class Visit>
void ForEachStem(const CVerticalEventChunk& column, bool selectedOnly, Visit visit)
{
    // Only the stem tag passes, so a "tstm" member, which Link accepts into a slot, is skipped
    // here just as a rest is.
    ForEachMember(column, selectedOnly, [&visit](CDurationChunk& member) {
        if (member.GetTag() == CStemChunk::kTag)
            visit(static_cast<CStemChunk&>(member));
    });
}

} // namespace

// ---------------------------------------------------------------- lyric records

void CLyricRecord::Set(std::string syllable, uint8_t joiner, int verseLine)
{
    // The parameter is moved from here, so the emptiness test below has to look at the field and
    // not at the parameter.
    text = std::move(syllable);
    separator = joiner;
    // The old width belonged to the old text. It stays 0 until SetLyricWidth supplies a new one,
    // and it is not part of the stored record.
    width = 0;
    line = verseLine;
    empty = text.empty();
}

// Joins another record's syllable onto this one, as when "glo" and "ri" become "glori". The later
// separator wins, since it describes what follows the joined text, while the line stays this
// record's own. The result is false only when both records are blank.
bool CLyricRecord::Append(const CLyricRecord& other)
{
    if (empty) {
        if (other.empty)
            return false;
        *this = other;
        return true;
    }
    if (!other.empty) {
        text += other.text;
        separator = other.separator;
    }
    return true;
}

// Reads the fields in the order Write puts them: flag, line, separator, text. A blank record
// returns before any field is set, so the caller must pass a freshly made one, as the column's
// Read does.
void CLyricRecord::Read(CEnfReadStream& stream)
{
    if (stream.ReadU8() == kEmptyLyricFlag)
        return;
    line = stream.ReadU8();
    separator = stream.ReadU8();
    text = stream.ReadString();
    empty = text.empty();
}

void CLyricRecord::Write(CEnfWriteStream& stream) const
{
    if (empty) {
        stream.WriteU8(kEmptyLyricFlag);
        return;
    }
    stream.WriteU8(0);
    stream.WriteU8(static_cast<uint32_t>(line) & 0xFF);
    stream.WriteU8(separator);
    stream.WriteString(text);
}

// ---------------------------------------------------------------- base

CVeBaseChunk::~CVeBaseChunk()
{
    // Takes the column off the clef's list, which would otherwise keep a pointer to a destroyed
    // object.
    SetClef(nullptr);
}

// Falls back from the column's own clef to the measure's start clef and then to the shared
// default, so the result is not null even for a column outside a measure.
CClefChunk* CVeBaseChunk::GetClef() const
{
    if (m_clef)
        return m_clef;
    if (CMeasure* measure = GetMeasure())
        if (CClefChunk* clef = measure->GetStartClef())
            return clef;
    return &CClefChunk::DefaultClef();
}

// Keeps both ends of the link in step: the old clef drops the column before the new one lists it.
// Setting the same clef again returns early and so does not list the column twice.
void CVeBaseChunk::SetClef(CClefChunk* clef)
{
    if (clef == m_clef)
        return;
    if (m_clef)
        m_clef->RemoveColumn(this);
    m_clef = clef;
    if (m_clef)
        m_clef->AddColumn(this);
}

// ---------------------------------------------------------------- column

CVerticalEventChunk::CVerticalEventChunk(int32_t id) : CVeBaseChunk(kTag, id) {}

// Unties everything that points at this column before its fields are destroyed. The slots still
// own their members at this point; those are destroyed after the body has run.
CVerticalEventChunk::~CVerticalEventChunk()
{
    // The score may be going: the visiting columns leave without recomputation.
    for (CVisitingVe*& link : m_visiting)
        if (CVisitingVe* visiting = std::exchange(link, nullptr)) {
            // The home link goes first, so that the visitor's destructor does not call back into
            // ForgetVisitingVe while this column is being torn down.
            visiting->ForgetHome();
            if (CMeasure* measure = visiting->GetMeasure())
                measure->DropChunkQuietly(visiting);
        }
    SetDynamics(nullptr);
    m_arpeggio.reset();
    // Each call erases one entry from the list, which is what ends the loop.
    while (!m_tempoSpans.empty())
        RemoveTempoSpan(m_tempoSpans.back());
    // With the link cleared, a member destroyed afterwards can't reach the half-destroyed column
    // through it.
    for (auto& member : m_slots)
        if (member)
            member->SetVerticalEventLink(nullptr);
}

// Null and already listed spans are ignored. The span is listed here before it is told, so a call
// coming back from it would find the entry and stop.
void CVerticalEventChunk::AddTempoSpan(CTempoChunkData* span)
{
    if (!span || std::find(m_tempoSpans.begin(), m_tempoSpans.end(), span) != m_tempoSpans.end())
        return;
    m_tempoSpans.push_back(span);
    span->AddCoveredEvent(this);
}

void CVerticalEventChunk::RemoveTempoSpan(CTempoChunkData* span)
{
    const auto found = std::find(m_tempoSpans.begin(), m_tempoSpans.end(), span);
    if (found == m_tempoSpans.end())
        return;
    // The entry is erased before the span is told, so a nested call for the same span finds
    // nothing and returns.
    m_tempoSpans.erase(found);
    span->RemoveCoveredEvent(this);
}

void CVerticalEventChunk::Deselect()
{
    for (auto& member : m_slots)
        if (member)
            member->Deselect();
    if (m_arpeggio)
        m_arpeggio->Deselect();
    CVeBaseChunk::Deselect();
}

void CVerticalEventChunk::SetMarked(bool value)
{
    for (auto& member : m_slots)
        if (member)
            member->SetMarked(value);
    if (m_arpeggio)
        m_arpeggio->SetMarked(value);
    CVeBaseChunk::SetMarked(value);
}

// Brings the marks up to date from the bottom up: the column ends up marked exactly when a member
// or the arpeggio reports true.
bool CVerticalEventChunk::UpdateMarked()
{
    bool any = false;
    // There is no early exit, because UpdateMarked must run on every member for its own effect and
    // not only for its answer.
    for (auto& member : m_slots)
        if (member && member->UpdateMarked())
            any = true;
    // A selected arpeggio takes its column along.
    if (m_arpeggio && m_arpeggio->UpdateMarked())
        any = true;
    // The base version is called on purpose: this class's SetMarked would spread the column's mark
    // to all members and overwrite what they have just worked out.
    CVeBaseChunk::SetMarked(any);
    return any;
}

// The member list has one entry for each slot and one for the arpeggio, all starting at 0, the
// value WriteBody stores for an absent child.
void CVerticalEventChunk::ResetLinkLists()
{
    CMeasureChunk::ResetLinkLists();
    m_pendingIds[kMemberList].assign(kArpeggioEntry + 1, 0);
}

// Loads the column's own data and only the ids of its children; the objects themselves come
// through Link. The order of the reads must match WriteBody.
void CVerticalEventChunk::Read(CEnfReadStream& stream)
{
    CMeasureChunk::Read(stream);
    m_grace = stream.ReadFlag();
    // The entries are written by index, so the list must already have the length that
    // ResetLinkLists gives it.
    auto& pending = m_pendingIds[kMemberList];
    for (std::size_t slot = 0; slot < kSlotCount; ++slot)
        pending[slot] = stream.ReadI32();
    pending[kArpeggioEntry] = stream.ReadI32();
    const int count = stream.ReadU8();
    // Fresh records are needed here, because a blank stored record leaves its target untouched.
    m_lyrics.assign(static_cast<std::size_t>(count), CLyricRecord());
    for (CLyricRecord& record : m_lyrics)
        record.Read(stream);
}

// Offers a loaded object to this column. When its id matches a pending entry the column takes
// ownership of the raw pointer; otherwise the object is left alone and still belongs to whoever
// held it. No refresh or MIDI update happens here, unlike in AddMember.
void CVerticalEventChunk::Link(CScoreObject* object)
{
    if (!object)
        return;
    if (object->GetTag() == CArpeggioChunk::kTag) {
        // The arpeggio this column names, when it names this column too.
        auto* arpeggio = static_cast<CArpeggioChunk*>(object);
        // Whether an arpeggio is already held must be tested before the pointer is wrapped:
        // SetArpeggio refuses a second one, and the refused unique_ptr would then destroy the
        // object.
        if (m_pendingIds.size() > kMemberList && !m_arpeggio && !arpeggio->GetVerticalEvent()
            && m_pendingIds[kMemberList][kArpeggioEntry] == arpeggio->GetId()
            && arpeggio->GetPendingColumn() == GetId())
            SetArpeggio(std::unique_ptr<CArpeggioChunk>(arpeggio));
        return;
    }
    if (!IsMemberTag(object->GetTag())) {
        CMeasureChunk::Link(object);
        return;
    }
    if (m_pendingIds.size() <= kMemberList)
        return;
    auto* member = static_cast<CDurationChunk*>(object);
    const auto& pending = m_pendingIds[kMemberList];
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // A member listed twice (here or by another column) is linked once.
        if (pending[static_cast<std::size_t>(slot)] != object->GetId() || member->GetVerticalEvent()
            || m_slots[static_cast<std::size_t>(slot)])
            continue;
        // The slot number is stored without SetVoiceSlot, so the voice code that was loaded with
        // the member is kept.
        member->StoreVoiceSlot(slot);
        PutIntoSlot(std::unique_ptr<CDurationChunk>(member), slot);
        return;
    }
}

void CVerticalEventChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureChunk::WriteBody(stream, flags);
    stream.WriteFlag(m_grace);
    const bool markedOnly = (flags & kWriteMarkedOnly) != 0;
    // Every slot writes an id, 0 for an empty one, so that the position in the stream gives the
    // slot. In marked-only writing an unmarked member also counts as 0, by the same test
    // WriteDependants uses to leave out its record.
    for (const auto& member : m_slots)
        stream.WriteI32(member && (!markedOnly || member->IsMarked()) ? member->GetId() : 0);
    stream.WriteI32(m_arpeggio ? m_arpeggio->GetId() : 0);
    // The stored form holds at most 255 records.
    const std::size_t count = std::min<std::size_t>(m_lyrics.size(), 255);
    stream.WriteU8(static_cast<uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        m_lyrics[i].Write(stream);
}

void CVerticalEventChunk::WriteDependants(CEnfWriteStream& stream, uint32_t flags)
{
    const bool markedOnly = (flags & kWriteMarkedOnly) != 0;
    for (const auto& member : m_slots)
        if (member && (!markedOnly || member->IsMarked()))
            member->WriteWithHeader(stream, flags);
    if (m_arpeggio && (!markedOnly || m_arpeggio->IsMarked()))
        m_arpeggio->WriteWithHeader(stream, flags);
}

// Children are listed before the column itself.
void CVerticalEventChunk::CollectObjects(ScoreObjectList& list)
{
    for (const auto& member : m_slots)
        if (member)
            member->CollectObjects(list);
    if (m_arpeggio)
        m_arpeggio->CollectObjects(list);
    list.push_back(this);
}

// Removes a column without stems or rests, even if it still has lyrics or an arpeggio. Nothing of
// the object is touched after RemoveChunk, since the measure has given it up by then.
bool CVerticalEventChunk::DiscardIfIncomplete(RemovalList& removed)
{
    CMeasure* measure = GetMeasure();
    if (HasMembers() || !measure || !measure->ContainsChunk(this))
        return false;
    return measure->RemoveChunk(this, &removed);
}

void CVerticalEventChunk::CollectNotes(NotePitchList& notes) const
{
    ForEachStem(*this, false, [&](const CStemChunk& stem) { stem.CollectNotes(notes); });
}

// ComputeAccidentals, CreateRectItem and SetXPosition: ColumnPasses.cpp.


bool CVerticalEventChunk::AttachToMeasure(CMeasure* measure)
{
    if (!CVeBaseChunk::AttachToMeasure(measure))
        return false;
    // The members' notes come to the new MIDI measure (the lyric twin came with the base).
    if (CMidiMeasure* midiMeasure = measure->GetMidiMeasure(); midiMeasure && GetMidiPartner())
        SyncChunkToMidi(this, midiMeasure, nullptr);
    // A column still on its way into the measure is not in its list yet, so sorting and the
    // context pass are done only for one that is.
    if (measure->ContainsChunk(this)) {
        measure->SortChunks();
        measure->UpdateClefAndKeyContext();
    }
    return true;
}

void CVerticalEventChunk::ClearHighlight()
{
    Unhighlight();
    for (const auto& member : m_slots)
        if (member)
            member->ClearHighlight();
    if (m_arpeggio)
        m_arpeggio->Unhighlight();
}

// A tag of 0 accepts a selected member of any kind. The arpeggio is not asked.
bool CVerticalEventChunk::HasSelectedMember(Tag tag) const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [tag](const auto& member) {
        return member && member->IsSelected() && (tag == 0 || member->GetTag() == tag);
    });
}

void CVerticalEventChunk::DeleteSelectedUndoable(CEditTransaction* transaction)
{
    // A deleted member leaves its slot; look each slot up again.
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (CDurationChunk* member = GetVoiceChunk(slot); member && member->IsSelected())
            member->DeleteUndoable(transaction, 0);
    if (m_arpeggio && m_arpeggio->IsSelected())
        m_arpeggio->DeleteUndoable(transaction, 0);
}

// When recording, the contents are taken apart as separate steps inside one group, so that a
// single undo restores them all. Without recording the base class removes the column whole.
bool CVerticalEventChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if (!CEditTransaction::Records(transaction))
        return CMeasureChunk::DeleteUndoable(transaction, hint);
    transaction->Begin(kDeleteColumnLabel);
    // A deleted member leaves its slot; look each slot up again.
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (CDurationChunk* member = GetVoiceChunk(slot))
            member->DeleteUndoable(transaction, 0);
    // The column comes back empty and without grace; the grace flag and the
    // lyrics return through these.
    transaction->Record(std::make_unique<COpVeGrace>(*this, false));
    for (int line = 0; line < GetLyricCount(); ++line)
        ChangeLyricUndoable(transaction, line, m_lyrics[static_cast<std::size_t>(line)]);
    if (m_arpeggio)
        m_arpeggio->DeleteUndoable(transaction, 0);
    // The column itself goes last, because the steps before it work on a column that is still in
    // its measure.
    CMeasureChunk::DeleteUndoable(transaction, hint);
    transaction->End();
    return true;
}

void CVerticalEventChunk::RefreshAfterMove(CEditTransaction* transaction)
{
    KeepSpanMarkersAround(transaction);
}

CDurationChunk* CVerticalEventChunk::FindMemberById(int32_t id) const
{
    for (const auto& member : m_slots)
        if (member && member->GetId() == id)
            return member.get();
    return nullptr;
}

// Looks at direct children only, the arpeggio before the members. Notes inside a stem are not
// searched.
CScoreObject* CVerticalEventChunk::FindChildById(int32_t id)
{
    if (m_arpeggio && m_arpeggio->GetId() == id)
        return m_arpeggio.get();
    return FindMemberById(id);
}

// True means the measure has removed the column, so a caller must not go on using it. A column
// without a measure stays where it is and gives false.
bool CVerticalEventChunk::RemoveIfEmpty()
{
    if (HasMembers())
        return false;
    if (CMeasure* measure = GetMeasure())
        return measure->RemoveChunk(this);
    return false;
}

// ---------------------------------------------------------------- slots

CDurationChunk* CVerticalEventChunk::GetVoiceChunk(int slot) const
{
    return slot >= 0 && slot < kSlotCount ? m_slots[static_cast<std::size_t>(slot)].get() : nullptr;
}

int CVerticalEventChunk::FindFreeVoiceSlot() const
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (!m_slots[static_cast<std::size_t>(slot)])
            return slot;
    return -1;
}

// A slot number out of range counts as not free, which lets AddMember refuse bad numbers with this
// one test.
bool CVerticalEventChunk::IsSlotFree(int slot) const
{
    return slot >= 0 && slot < kSlotCount && !m_slots[static_cast<std::size_t>(slot)];
}

bool CVerticalEventChunk::HasMembers() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const auto& m) { return m != nullptr; });
}

int CVerticalEventChunk::CountVoices(bool stemsOnly) const
{
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), [&](const auto& m) {
        return m && (!stemsOnly || m->GetTag() == MakeTag("stem"));
    }));
}

// Steps through the occupied slots; null asks for the first. With members in slots 0 and 1, null
// gives the member in 0, that one gives the member in 1, and that one gives null. A chunk that is
// not in this column runs the search off the end and also gives null.
CDurationChunk* CVerticalEventChunk::NextVoiceChunk(const CDurationChunk* chunk) const
{
    int slot = 0;
    if (chunk) {
        while (slot < kSlotCount && m_slots[static_cast<std::size_t>(slot)].get() != chunk)
            ++slot;
        ++slot;
    }
    for (; slot < kSlotCount; ++slot)
        if (m_slots[static_cast<std::size_t>(slot)])
            return m_slots[static_cast<std::size_t>(slot)].get();
    return nullptr;
}

// Sets the link and the ownership but not the member's own slot number, which the caller must
// store. The slot must be empty, as assigning over an occupant would destroy it.
void CVerticalEventChunk::PutIntoSlot(std::unique_ptr<CDurationChunk> chunk, int slot)
{
    chunk->SetVerticalEventLink(this);
    m_slots[static_cast<std::size_t>(slot)] = std::move(chunk);
}

// The pointer is taken by reference so that a refusal leaves the chunk with the caller; it is
// emptied only on success. A slot of -1 means the first free one, and a chunk that already sits in
// a column is refused.
bool CVerticalEventChunk::AddMember(std::unique_ptr<CDurationChunk>& chunk, int slot)
{
    if (!chunk || chunk->GetVerticalEvent())
        return false;
    if (slot == -1) {
        slot = FindFreeVoiceSlot();
        if (slot < 0)
            return false;
        // The column's own choice: the voice code stays as it is.
        chunk->StoreVoiceSlot(slot);
    } else if (!IsSlotFree(slot)) {
        return false;
    } else {
        chunk->SetVoiceSlot(slot);
    }
    // The plain pointer is kept because the unique_ptr is empty after the move, while the velocity
    // and MIDI updates need the member in place and linked.
    CDurationChunk* member = chunk.get();
    PutIntoSlot(std::move(chunk), slot);
    member->UpdateVelocityModifier();
    SyncDurationChunkNotes(member, false);
    Refresh();
    return true;
}

// Hands the member's ownership to the caller, with its column link cleared and its slot set to -1.
// A null or foreign chunk changes nothing and gives null.
std::unique_ptr<CDurationChunk> CVerticalEventChunk::RemoveMember(CDurationChunk* chunk)
{
    for (auto& member : m_slots) {
        if (!chunk || member.get() != chunk)
            continue;
        // The MIDI side is handled while the member still has its column and slot, which are
        // cleared below.
        SyncDurationChunkNotes(member.get(), true);
        std::unique_ptr<CDurationChunk> taken = std::move(member);
        taken->SetVerticalEventLink(nullptr);
        taken->StoreVoiceSlot(-1);
        Refresh();
        return taken;
    }
    return nullptr;
}

// Moves a member within the column. If the wanted slot is taken, its occupant goes to otherSlot
// when that is free, or else to the slot just left. For example, moving the member in slot 0 to an
// occupied slot 1 with otherSlot -1 swaps the two.
bool CVerticalEventChunk::PutInVoiceSlot(CDurationChunk* chunk, int slot, int otherSlot)
{
    if (!chunk || slot < 0 || slot >= kSlotCount)
        return false;
    // The member's slot number and the slot array must agree; if they don't, or the chunk belongs
    // to another column, the move is refused before anything changes.
    const int from = chunk->GetVoiceSlot();
    if (from < 0 || from >= kSlotCount || m_slots[static_cast<std::size_t>(from)].get() != chunk)
        return false;
    if (from != slot) {
        // Both pointers are lifted out before either is put down, since assigning onto an occupied
        // slot would destroy its member.
        std::unique_ptr<CDurationChunk> moving = std::move(m_slots[static_cast<std::size_t>(from)]);
        std::unique_ptr<CDurationChunk> previous = std::move(m_slots[static_cast<std::size_t>(slot)]);
        m_slots[static_cast<std::size_t>(slot)] = std::move(moving);
        chunk->SetVoiceSlot(slot);
        if (previous) {
            // With no place for it the former occupant goes to the chunk's old slot.
            const int target = otherSlot >= 0 && otherSlot < kSlotCount
                                       && !m_slots[static_cast<std::size_t>(otherSlot)]
                                   ? otherSlot
                                   : from;
            previous->SetVoiceSlot(target);
            m_slots[static_cast<std::size_t>(target)] = std::move(previous);
        }
    }
    Refresh();
    return true;
}

// Here order[i] names the old slot whose member goes to slot i, so an order that begins 1, 0 swaps
// the first two.
void CVerticalEventChunk::ReorderSlots(const std::array<int, kSlotCount>& order)
{
    std::array<std::unique_ptr<CDurationChunk>, kSlotCount> old;
    for (std::size_t i = 0; i < kSlotCount; ++i)
        old[i] = std::move(m_slots[i]);
    // An index given twice finds its source already empty the second time. With an order beginning
    // 1, 1, the old member 1 goes to slot 0 and slot 1 stays empty, so the old member 0 left over
    // can be placed there below. There are no more members than slots, so each one left over finds
    // room.
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const int from = order[i];
        if (from >= 0 && from < kSlotCount)
            m_slots[i] = std::move(old[static_cast<std::size_t>(from)]);
    }
    // An order that is not a permutation leaves nobody out.
    for (auto& left : old)
        for (std::size_t i = 0; left && i < kSlotCount; ++i)
            if (!m_slots[i])
                m_slots[i] = std::move(left);
    for (std::size_t i = 0; i < kSlotCount; ++i)
        if (m_slots[i])
            m_slots[i]->SetVoiceSlot(static_cast<int>(i));
    Refresh();
}

// Pins the member in the given slot to that slot. Of the others, those pinned to a slot they are
// not in lose their pin (-1), while a pin that agrees with its slot is kept.
void CVerticalEventChunk::SetPermanentVoiceUndoable(CEditTransaction* transaction, int slot)
{
    for (int i = 0; i < kSlotCount; ++i) {
        CDurationChunk* member = m_slots[static_cast<std::size_t>(i)].get();
        if (!member)
            continue;
        if (i == slot)
            member->ChangePermanentVoiceUndoable(transaction, slot);
        else if (member->GetPermanentVoice() != -1 && member->GetPermanentVoice() != i)
            member->ChangePermanentVoiceUndoable(transaction, -1);
    }
}

// Brings members back to the slots they are pinned to; a negative pin means no preference. The
// unnamed flag has no effect.
void CVerticalEventChunk::ReassignVoices(CEditTransaction* transaction, bool)
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        CDurationChunk* member = m_slots[static_cast<std::size_t>(slot)].get();
        if (!member)
            continue;
        const int pinned = member->GetPermanentVoice();
        if (pinned < 0 || pinned == slot)
            continue;
        if (CEditTransaction::Records(transaction))
            transaction->Record(std::make_unique<COpDurationChunkVoice>(*member, pinned));
        else
            PutInVoiceSlot(member, pinned, slot);
    }
}

// Fills only the first entries of the array, as many as the returned count; the rest keep what the
// caller had in them. With voice code 5 in slot 0 and 2 in slot 1, the result is 1, 0 and the
// count 2. Equal codes stay in slot order, because the sort is stable.
int CVerticalEventChunk::GetSlotsByVoiceCode(std::array<int, kSlotCount>& orderedSlots) const
{
    int count = 0;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (m_slots[static_cast<std::size_t>(slot)])
            orderedSlots[static_cast<std::size_t>(count++)] = slot;
    std::stable_sort(orderedSlots.begin(), orderedSlots.begin() + count, [this](int a, int b) {
        return m_slots[static_cast<std::size_t>(a)]->GetVoiceCode()
               < m_slots[static_cast<std::size_t>(b)]->GetVoiceCode();
    });
    return count;
}

// Merging needs a slot for each member of both columns, and no beam may have a stem in both, as
// the two would then fall in one column. Members without a beam don't conflict.
bool CVerticalEventChunk::CanMergeWith(const CVerticalEventChunk& other) const
{
    if (CountVoices(false) + other.CountVoices(false) > kSlotCount)
        return false;
    for (const auto& mine : m_slots)
        for (const auto& theirs : other.m_slots)
            if (mine && theirs && mine->GetBeam() && mine->GetBeam() == theirs->GetBeam())
                return false;
    return true;
}

void CVerticalEventChunk::SetPendingMemberId(int32_t id, int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    // Lists are made only when missing or too short, because ResetLinkLists sets all entries to 0
    // and would wipe ids entered earlier.
    if (m_pendingIds.size() <= kMemberList || m_pendingIds[kMemberList].size() <= kArpeggioEntry)
        ResetLinkLists();
    m_pendingIds[kMemberList][static_cast<std::size_t>(slot)] = id;
}

void CVerticalEventChunk::SetPendingArpeggioId(int32_t id)
{
    if (m_pendingIds.size() <= kMemberList || m_pendingIds[kMemberList].size() <= kArpeggioEntry)
        ResetLinkLists();
    m_pendingIds[kMemberList][kArpeggioEntry] = id;
}

// ---------------------------------------------------------------- member fan-out

void CVerticalEventChunk::LayOutMembers()
{
    ForEachStem(*this, false, [](CStemChunk& stem) { stem.ArrangeNoteHeads(); });
}

void CVerticalEventChunk::ShiftSelectedUndoable(CEditTransaction* transaction, int steps,
                                                int staffOffset)
{
    ForEachMember(*this, true, [&](CDurationChunk& member) {
        member.MovePitchUndoable(transaction, steps, staffOffset);
    });
}

void CVerticalEventChunk::ToggleBeamSideUndoable(CEditTransaction* transaction)
{
    ForEachStem(*this, true, [&](CStemChunk& stem) { stem.ToggleBeamSideUndoable(transaction); });
}

void CVerticalEventChunk::ChangeArticulationUndoable(CEditTransaction* transaction, int kind,
                                                     bool above)
{
    ForEachStem(*this, true,
                [&](CStemChunk& stem) { stem.ChangeArticulationUndoable(transaction, kind, above); });
}

// This form reaches all stems and passes on the model note, whereas the form without a model
// changes only the selected stems.
void CVerticalEventChunk::SetHeadKindsUndoable(CEditTransaction* transaction,
                                               const CNoteChunk* model, int kind)
{
    ForEachStem(*this, false,
                [&](CStemChunk& stem) { stem.SetHeadKindsUndoable(transaction, model, kind); });
}

void CVerticalEventChunk::SetHeadKindsUndoable(CEditTransaction* transaction, int kind)
{
    ForEachStem(*this, true,
                [&](CStemChunk& stem) { stem.SetHeadKindsUndoable(transaction, nullptr, kind); });
}

void CVerticalEventChunk::ClearArticulationsUndoable(CEditTransaction* transaction)
{
    ForEachStem(*this, true, [&](CStemChunk& stem) {
        // A default-made set of articulations replaces the stem's own, after which its slurs are
        // dealt with one by one.
        stem.ChangeArticulationsUndoable(transaction, CStemArticulations());
        // A deleted slur leaves the stem's list; delete only those still in it.
        const std::vector<CSlurChunkData*> slurs = stem.GetSlurs();
        for (CSlurChunkData* slur : slurs) {
            const std::vector<CSlurChunkData*>& current = stem.GetSlurs();
            if (std::find(current.begin(), current.end(), slur) != current.end())
                slur->DeleteUndoable(transaction);
        }
    });
}

void CVerticalEventChunk::RepairTiesUndoable(CEditTransaction* transaction)
{
    ForEachStem(*this, false, [&](CStemChunk& stem) { stem.RepairTiesUndoable(transaction); });
}

void CVerticalEventChunk::RefreshNoteHeads()
{
    ForEachStem(*this, false, [](CStemChunk& stem) { stem.RefreshHeadPitches(); });
}

void CVerticalEventChunk::SumNoteHeadWidths(int32_t& sum, int& count) const
{
    ForEachStem(*this, false, [&](const CStemChunk& stem) { stem.SumHeadImageWidths(sum, count); });
}

void CVerticalEventChunk::CollectSelected(std::vector<CDurationChunk*>& list) const
{
    ForEachMember(*this, true, [&](CDurationChunk& member) { list.push_back(&member); });
}

void CVerticalEventChunk::CollectMembers(std::vector<CDurationChunk*>& list) const
{
    ForEachMember(*this, false, [&](CDurationChunk& member) { list.push_back(&member); });
}

void CVerticalEventChunk::CollectNoteHeads(std::set<CNoteChunk*>& heads) const
{
    ForEachStem(*this, false, [&](const CStemChunk& stem) { stem.CollectNoteHeads(heads); });
}

// Marks the members in the chosen slots. The column ends up marked only if at least one chosen
// slot is occupied; members outside the choice keep their marks unless clearOthers is set, but
// don't count towards the column's.
void CVerticalEventChunk::MarkVoices(std::span<const int> chosenSlots, bool clearOthers)
{
    // The column's own mark only; SetMarked would mark every member too.
    CVeBaseChunk::SetMarked(false);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        CDurationChunk* member = GetVoiceChunk(slot);
        if (!member)
            continue;
        if (std::find(chosenSlots.begin(), chosenSlots.end(), slot) != chosenSlots.end()) {
            member->SetMarked(true);
            CVeBaseChunk::SetMarked(true);
        } else if (clearOthers) {
            member->SetMarked(false);
        }
    }
}

// ---------------------------------------------------------------- time

void CVerticalEventChunk::SetGrace(bool grace)
{
    m_grace = grace;
    Refresh();
}

bool CVerticalEventChunk::SetGraceUndoable(CEditTransaction* transaction, bool grace)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpVeGrace>(*this, grace));
    SetGrace(grace);
    return true;
}

// Clears the column's grace shift and the members' time adjustments, so that values from an
// earlier timing pass don't add up with the next.
void CVerticalEventChunk::PrepareTiming()
{
    m_graceShift = 0;
    for (const auto& member : m_slots)
        if (member)
            member->SetTimeAdjustment(0);
}

int32_t CVerticalEventChunk::GetVoiceLength(int slot, bool notated) const
{
    const CDurationChunk* member = GetVoiceChunk(slot);
    return member ? member->GetSoundingLength(notated) : 0;
}

// A length of 0 doesn't count as a voice length, and 0 is returned when there is no other. Lengths
// 0, 480 and 240 give 240.
int32_t CVerticalEventChunk::GetShortestVoiceLength(bool notated) const
{
    int32_t shortest = 0;
    for (const auto& member : m_slots) {
        if (!member)
            continue;
        const int32_t length = member->GetSoundingLength(notated);
        if (length != 0 && (shortest == 0 || length < shortest))
            shortest = length;
    }
    return shortest;
}

// Finds the following column, going on into later measures unless withinMeasure is set. Measures
// without a fitting column are passed over, and null comes back at the end or when this column has
// no measure.
CVerticalEventChunk* CVerticalEventChunk::GetNext(bool withinMeasure, bool skipGrace) const
{
    CMeasure* measure = GetMeasure();
    CMeasureChunk* chunk = measure ? measure->FindNextChunk(this, kTag) : nullptr;
    while (measure) {
        for (; chunk; chunk = measure->FindNextChunk(chunk, kTag))
            if (!skipGrace || !static_cast<CVerticalEventChunk*>(chunk)->IsGrace())
                return static_cast<CVerticalEventChunk*>(chunk);
        if (withinMeasure)
            return nullptr;
        measure = measure->GetNextSystemMeasure();
        chunk = measure ? measure->FindFirstChunk(kTag) : nullptr;
    }
    return nullptr;
}

CVerticalEventChunk* CVerticalEventChunk::GetPrevious(bool withinMeasure, bool skipGrace) const
{
    CMeasure* measure = GetMeasure();
    CMeasureChunk* chunk = measure ? measure->FindPreviousChunk(this, kTag) : nullptr;
    while (measure) {
        for (; chunk; chunk = measure->FindPreviousChunk(chunk, kTag))
            if (!skipGrace || !static_cast<CVerticalEventChunk*>(chunk)->IsGrace())
                return static_cast<CVerticalEventChunk*>(chunk);
        if (withinMeasure)
            return nullptr;
        measure = measure->GetPreviousSystemMeasure();
        chunk = measure ? measure->FindLastChunk(kTag) : nullptr;
    }
    return nullptr;
}

// Must follow each direct change to the slots or the grace flag. The recomputation covers all
// measures of the system, so that the other staves follow a change in this one; a column without a
// measure only lays out its voices.
void CVerticalEventChunk::Refresh() const
{
    LayoutVoices();
    CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    CSystem* system = measure->GetSystem();
    if (!system) {
        measure->RecomputeDurations(false);
        return;
    }
    for (int slot = 0; slot < system->GetMeasureCount(); ++slot)
        if (CMeasure* other = system->GetMeasure(slot))
            other->RecomputeDurations(false);
}

// ---------------------------------------------------------------- extent

namespace {

// Start value for the searches for a minimum, and therefore also their answer for a column without
// members. Callers must test for it before doing arithmetic with it.
constexpr int32_t kNoExtent = std::numeric_limits<int32_t>::max();

int32_t Smaller(int32_t a, int32_t b)
{
    return std::min(a, b);
}

int32_t Larger(int32_t a, int32_t b)
{
    return std::max(a, b);
}

} // namespace

// Runs one value of each member through combine, beginning with start, which is also the result
// for an empty column. For GetImageLeft with members at 120 and 95, the running value goes from
// kNoExtent to 120 and then to 95.
template <class Value, class Combine>
int32_t CVerticalEventChunk::FoldMembers(int32_t start, Value value, Combine combine) const
{
    for (const auto& member : m_slots)
        if (member)
            start = combine(start, value(*member));
    return start;
}

int32_t CVerticalEventChunk::GetImageLeft() const
{
    return FoldMembers(kNoExtent, [](const CDurationChunk& m) { return m.GetImageLeft(); }, Smaller);
}

// Starts from 0, so the result is not negative and an empty column gives 0.
int32_t CVerticalEventChunk::GetImageRight() const
{
    return FoldMembers(0, [](const CDurationChunk& m) { return m.GetImageRight(); }, Larger);
}

int32_t CVerticalEventChunk::GetImageTop() const
{
    return FoldMembers(kNoExtent, [](const CDurationChunk& m) { return m.GetImageTop(); }, Smaller);
}

int32_t CVerticalEventChunk::GetImageBottom() const
{
    return FoldMembers(0, [](const CDurationChunk& m) { return m.GetImageBottom(); }, Larger);
}

// The top is the largest value here but the smallest in GetImageTop: positions grow upwards, image
// coordinates downwards.
int32_t CVerticalEventChunk::GetTopPosition() const
{
    return FoldMembers(0, [](const CDurationChunk& m) { return m.GetTop(); }, Larger);
}

int32_t CVerticalEventChunk::GetBottomPosition() const
{
    return FoldMembers(kNoExtent, [](const CDurationChunk& m) { return m.GetBottom(); }, Smaller);
}

int CVerticalEventChunk::GetAccidentalWidth() const
{
    return FoldMembers(0, [](const CDurationChunk& m) { return m.GetAccidentalSpace(); }, Larger);
}

int CVerticalEventChunk::GetRightExtent() const
{
    return FoldMembers(0, [](const CDurationChunk& m) { return m.GetWidth(); }, Larger);
}

int32_t CVerticalEventChunk::GetLongestVoiceLength(bool notated) const
{
    return FoldMembers(0, [notated](const CDurationChunk& m) { return m.GetSoundingLength(notated); },
                       Larger);
}

// Returns a copy, and a default record for a line the column doesn't have. RemoveLyricLineUndoable
// relies on this when it reads one past the end.
CLyricRecord CVerticalEventChunk::GetLyric(int line) const
{
    if (line < 0 || line >= GetLyricCount())
        return {};
    return m_lyrics[static_cast<std::size_t>(line)];
}

int32_t CVerticalEventChunk::GetLyricWidth(int line) const
{
    return line < 0 || line >= GetLyricCount() ? 0 : m_lyrics[static_cast<std::size_t>(line)].width;
}

void CVerticalEventChunk::SetLyricWidth(int line, int32_t width)
{
    if (line >= 0 && line < GetLyricCount())
        m_lyrics[static_cast<std::size_t>(line)].width = width;
}

int CVerticalEventChunk::CountLyrics() const
{
    return static_cast<int>(std::count_if(m_lyrics.begin(), m_lyrics.end(),
                                          [](const CLyricRecord& record) { return !record.empty; }));
}

// Drops blank records from the end only. A blank one before a filled one must stay, because the
// index is the verse line: "a", blank, blank shrinks to "a", but blank, "b" is left as it is.
void CVerticalEventChunk::TrimLyrics()
{
    while (!m_lyrics.empty() && m_lyrics.back().empty)
        m_lyrics.pop_back();
}

void CVerticalEventChunk::SetLyric(const CLyricRecord& record, int line)
{
    // The stored form holds 255 records: a line beyond it is refused.
    if (line < 0 || line >= kMaxLyricRecords)
        return;
    const auto index = static_cast<std::size_t>(line);
    bool grew = false;
    if (m_lyrics.size() < index + 1) {
        if (record.empty)
            return;
        m_lyrics.resize(index + 1);
        grew = true;
    }
    m_lyrics[index] = record;
    CMeasure* measure = GetMeasure();
    if (record.empty)
        TrimLyrics();
    // The measure counts its lines anew only when this column's number of lines may have changed.
    // Replacing one text with another leaves the count alone.
    if ((record.empty || grew) && measure)
        measure->UpdateLyricLineCount();
    // Only the first verse line is passed on to the MIDI measure.
    if (line == 0 && measure)
        if (CMidiMeasure* midiMeasure = measure->GetMidiMeasure())
            SyncLyricChunk(this, 0, midiMeasure, nullptr);
}

// The single way in for lyric edits: it records an operation or, with no recording transaction,
// calls SetLyric. A line out of range gives false on both paths.
bool CVerticalEventChunk::ChangeLyricUndoable(CEditTransaction* transaction, int line,
                                              const CLyricRecord& record)
{
    if (line < 0 || line >= kMaxLyricRecords)
        return false;
    if (!CEditTransaction::Records(transaction)) {
        SetLyric(record, line);
        return true;
    }
    transaction->Begin(kSetLyricLabel);
    const bool done = transaction->Record(std::make_unique<COpVeLyric>(*this, line, record));
    transaction->End();
    return done;
}

// An empty text makes a blank record, so this also serves to clear a line.
bool CVerticalEventChunk::SetLyricTextUndoable(CEditTransaction* transaction, int line,
                                               const std::string& text, uint8_t separator)
{
    CLyricRecord record;
    record.Set(text, separator, line);
    return ChangeLyricUndoable(transaction, line, record);
}

bool CVerticalEventChunk::InsertLyricLineUndoable(CEditTransaction* transaction, int line)
{
    // A full column has no room for one more record.
    if (line < 0 || line >= kMaxLyricRecords || GetLyricCount() >= kMaxLyricRecords)
        return false;
    for (int i = GetLyricCount(); i >= line + 1; --i) {
        CLyricRecord moved = GetLyric(i - 1);
        moved.line = i;
        ChangeLyricUndoable(transaction, i, moved);
    }
    return ChangeLyricUndoable(transaction, line, CLyricRecord());
}

bool CVerticalEventChunk::RemoveLyricLineUndoable(CEditTransaction* transaction, int line)
{
    const int count = GetLyricCount();
    if (line < 0 || line >= count)
        return false;
    for (int i = line; i < count; ++i) {
        CLyricRecord moved = GetLyric(i + 1);
        moved.line = i;
        ChangeLyricUndoable(transaction, i, moved);
    }
    return true;
}

// Works out what to draw for this column's lyrics without drawing it. Syllables are centred on x,
// so half a width on either side gives their edges; the neighbours limit the room for hyphens and
// extender lines. A column outside a measure gives no pieces.
std::vector<CLyricPiece> CVerticalEventChunk::PlanLyrics(int32_t x, const CVerticalEventChunk* previous,
                                                         int32_t previousX, const CVerticalEventChunk* next,
                                                         int32_t nextX, int32_t lineEnd) const
{
    std::vector<CLyricPiece> pieces;
    if (!GetMeasure())
        return pieces;
    for (int line = 0; line < GetLyricCount(); ++line) {
        const CLyricRecord& record = m_lyrics[static_cast<std::size_t>(line)];
        // The verse being edited is left out of the plan, as are blank lines.
        if (line == m_verseUnderEdit || record.empty)
            continue;
        const int64_t halfOwn = record.width / 2;
        // The room to the left starts at the previous syllable's right edge, or at half of x if
        // there is no previous column. Sums are made in 64 bits and clamped afterwards, so extreme
        // positions can't overflow.
        const int64_t left = previous ? int64_t{previousX} + previous->GetLyricWidth(line) / 2 : int64_t{x} / 2;
        // The room to the right ends at the next syllable's left edge: a next column at 2000 with
        // width 300 gives 1850. Without one it ends halfway to the line end, so x 1000 and line
        // end 3000 give 2000.
        const int64_t right = next ? int64_t{nextX} - next->GetLyricWidth(line) / 2
                                   : int64_t{x} + (int64_t{lineEnd} - x) / 2;
        const int32_t u = ClampToInt32(left);
        const int32_t t = ClampToInt32(right);
        // A lone underscore is not printed as text; it stands for a line from the previous
        // syllable's edge to this column.
        if (record.text == "_") {
            pieces.push_back({CLyricPiece::kExtender, line, u, x, {}});
            continue;
        }
        pieces.push_back({CLyricPiece::kSyllable, line, x, 0, record.text});
        if (record.separator == '-') {
            // A hyphen that is itself a column's text is already drawn as a syllable, so none is
            // added beside it when this or the next column holds one. At the end of the line, with
            // no next column, the hyphen is always added.
            const bool nextIsHyphen = next && next->GetLyric(line).text == "-";
            // The hyphen sits midway between the two syllables' edges. With x 1000, width 200 and
            // a right limit of 1850, that is (1000 + 100 + 1850) / 2 = 1475.
            if (!(next && (nextIsHyphen || record.text == "-")))
                pieces.push_back({CLyricPiece::kHyphen, line, ClampToInt32((int64_t{x} + halfOwn + t) / 2), 0, "-"});
        }
        // With a next column no line is planned here; it comes from that column's own underscore
        // text. Only the last column draws its extender itself, from its right edge to the limit.
        if (!next && record.separator == '_')
            pieces.push_back({CLyricPiece::kExtender, line, ClampToInt32(int64_t{x} + halfOwn), t, {}});
    }
    return pieces;
}

// Works like SetClef: the mark is not owned, and both ends of the link change together.
void CVerticalEventChunk::SetDynamics(CDynaSymbolChunk* mark)
{
    if (mark == m_dynamics)
        return;
    if (m_dynamics)
        m_dynamics->RemoveColumn(this);
    m_dynamics = mark;
    if (mark)
        mark->AddColumn(this);
}

// Takes ownership and returns the placed arpeggio. If the column already has one, the result is
// null and the arpeggio passed in is destroyed, so callers must check first if they want to keep
// it.
CArpeggioChunk* CVerticalEventChunk::SetArpeggio(std::unique_ptr<CArpeggioChunk> arpeggio)
{
    if (!arpeggio || m_arpeggio)
        return nullptr;
    m_arpeggio = std::move(arpeggio);
    m_arpeggio->SetColumnLink(this);
    return m_arpeggio.get();
}

// The link is cleared while the arpeggio is still reachable; the move then leaves the column
// without one. With no arpeggio the result is null.
std::unique_ptr<CArpeggioChunk> CVerticalEventChunk::TakeArpeggio()
{
    if (m_arpeggio)
        m_arpeggio->SetColumnLink(nullptr);
    return std::move(m_arpeggio);
}

// ---------------------------------------------------------------- insertion

CVerticalEventChunk* InsertVerticalEventUndoable(CEditTransaction* transaction, CMeasure* measure,
                                                 int32_t x)
{
    // The transaction is needed even when it isn't recording, because it supplies the new object's
    // id.
    if (!transaction || !measure)
        return nullptr;
    const int32_t id = transaction->NewObjectId();
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(
            std::make_unique<COpMeasureChunkIns>(*measure, id, CVerticalEventChunk::kTag, x, 0));
    } else {
        auto column = std::make_unique<CVerticalEventChunk>(id);
        column->SetXPosition(x);
        measure->InsertChunk(std::move(column));
    }
    // Looking the column up by id serves both paths, since the recorded operation builds the
    // object itself. An insertion that did not take place ends in null here.
    CChunk* chunk = measure->FindChunkById(id);
    return chunk && chunk->GetTag() == CVerticalEventChunk::kTag
               ? static_cast<CVerticalEventChunk*>(chunk)
               : nullptr;
}

// ---------------------------------------------------------------- visiting columns

namespace {

// Index into the two visiting links: 0 for the staff above, 1 for the staff below. Any other code,
// the column's own staff included, gives -1.
int VisitingSlot(int32_t staffCode)
{
    return staffCode == kStaffAboveCode ? 0 : staffCode == kStaffBelowCode ? 1 : -1;
}

} // namespace

CVisitingVe* CVerticalEventChunk::GetVisitingVe(int32_t staffCode) const
{
    const int slot = VisitingSlot(staffCode);
    return slot < 0 ? nullptr : m_visiting[static_cast<std::size_t>(slot)];
}

CVisitingVe* CVerticalEventChunk::GetOrCreateVisitingVe(int32_t staffCode)
{
    const int slot = VisitingSlot(staffCode);
    if (slot < 0)
        return nullptr;
    if (CVisitingVe* existing = m_visiting[static_cast<std::size_t>(slot)])
        return existing;
    CMeasure* measure = GetMeasure();
    CMeasure* neighbour = measure ? (slot == 0 ? measure->GetMeasureAbove(false) : measure->GetMeasureBelow(false))
                                  : nullptr;
    CStaff* staff = neighbour ? neighbour->GetStaff() : nullptr;
    int32_t* counter = staff ? staff->GetIdCounter() : nullptr;
    if (!neighbour || !staff)
        return nullptr;
    auto visiting = std::make_unique<CVisitingVe>(counter ? ++*counter : 0, this, staffCode);
    // The base version is named so that only the position is set, without running an override on a
    // column that isn't in a measure yet.
    visiting->CMeasureChunk::SetXPosition(GetXPosition());
    // Remembered before it joins the measure, whose context pass asks for it.
    CVisitingVe* placed = visiting.get();
    m_visiting[static_cast<std::size_t>(slot)] = placed;
    neighbour->InsertChunk(std::move(visiting));
    neighbour->UpdateClefAndKeyContext();
    return placed;
}

void CVerticalEventChunk::ForgetVisitingVe(const CVisitingVe* visiting)
{
    for (CVisitingVe*& link : m_visiting)
        if (link == visiting)
            link = nullptr;
}

// Gives the column whose clef and accidental context applies to a head on the given staff. Despite
// being const it may insert a chunk into the neighbouring measure, so don't call it while walking
// that measure's chunks; the result may be null.
const CVeBaseChunk* CVerticalEventChunk::GetContextColumn(int32_t staffCode) const
{
    if (staffCode == kOwnStaffCode)
        return this;
    // Made on demand: the first head that asks for the neighbour's context.
    return const_cast<CVerticalEventChunk*>(this)->GetOrCreateVisitingVe(staffCode);
}

bool CVerticalEventChunk::DetachFromMeasure(CMeasure* measure, bool deleting)
{
    // The MIDI events must go while the column still belongs to the measure, so this comes before
    // the base class detaches it.
    if (measure == GetMeasure())
        RemoveChunkMidiEvents(this, deleting);
    if (!CVeBaseChunk::DetachFromMeasure(measure, deleting))
        return false;
    // Done only after a successful detach, because a column that stays in its measure still needs
    // its visitors.
    RemoveVisitingColumns();
    return true;
}

void CVerticalEventChunk::RemoveVisitingColumns()
{
    for (CVisitingVe*& link : m_visiting) {
        CVisitingVe* visiting = link;
        // Link and home are both cleared before the removal, so the visitor's destructor has
        // nobody to call back. Unlike the column's destructor, this uses the measure's ordinary
        // removal.
        link = nullptr;
        if (!visiting)
            continue;
        visiting->ForgetHome();
        if (CMeasure* measure = visiting->GetMeasure())
            measure->RemoveChunk(visiting);
    }
}

CVisitingVe::CVisitingVe(int32_t id, CVerticalEventChunk* home, int32_t staffCode)
    : CVeBaseChunk(kTag, id), m_home(home), m_staffCode(staffCode)
{
}

// Covers a visitor that goes before its home: without this the home would keep a dangling pointer
// and hand it out from GetVisitingVe.
CVisitingVe::~CVisitingVe()
{
    if (m_home)
        m_home->ForgetVisitingVe(this);
}

// Nothing is recorded, because a visiting column holds no content of its own and its home makes a
// new one when asked. The object must not be used after the removal.
bool CVisitingVe::DeleteUndoable(CEditTransaction*, uint32_t)
{
    if (CMeasure* measure = GetMeasure())
        measure->RemoveChunk(this);
    return true;
}

bool CVisitingVe::MoveUndoable(CEditTransaction*, int32_t x)
{
    MoveMeasureChunk(*this, x);
    return true;
}

// Takes its turn in the neighbouring measure's accidental pass on behalf of the home column's
// heads that lie on this staff. The state is changed in place and so carries on to the columns
// after this one.
void CVisitingVe::ComputeAccidentals(AccidentalState& state)
{
    m_stateBefore = state;
    if (m_home)
        ForEachStem(*m_home, false, [&](CStemChunk& stem) { stem.ApplyAccidentals(state, m_staffCode); });
    m_stateAfter = state;
    // A second round over the stems, because the caches are refreshed only once the states before
    // and after the whole column are stored.
    if (m_home)
        ForEachStem(*m_home, false, [&](CStemChunk& stem) { stem.RefreshDiatonicCaches(m_staffCode); });
}

// Passes on all of the home's notes, whichever staff their heads lie on.
void CVisitingVe::CollectNotes(NotePitchList& notes) const
{
    if (m_home)
        m_home->CollectNotes(notes);
}
