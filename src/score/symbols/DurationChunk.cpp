/*
 * Implements what timed symbols share: the stored record, voice slot, time, length and numbered
 * parameters. Measure, x position and time are asked of the column that owns the chunk, so a chunk
 * in no column answers null or 0. Read only notes the column's id, and Link later lets the
 * matching column take the chunk in. The undoable methods record an operation when the transaction
 * records and otherwise change the chunk directly, mostly through setters that also refresh the
 * column, the measure or the MIDI marks.
 */
#include "score/symbols/DurationChunk.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/SymbolOperations.h"
#include "score/Measure.h"
#include "score/Ticks.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolTools.h"
#include "midi/MarkingSync.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kChangeDotsLabel = 44085;

// A stored slot or permanent voice outside -1..3 means none.
int ValidSlotOrNone(int slot)
{
    return slot >= -1 && slot < CDurationChunk::kVoiceSlots ? slot : -1;
}

} // namespace

int32_t ComputeNotatedLength(int durationCode, int dots)
{
    return NoteValueDuration(durationCode, dots);
}

std::unique_ptr<CDurationChunk> CreateDurationChunk(Tag tag, int32_t id, int durationCode)
{
    if (tag == CRestChunk::kTag)
        return std::make_unique<CRestChunk>(id, durationCode, 0);
    if (tag == CStemChunk::kTag)
        return std::make_unique<CStemChunk>(id, durationCode, 0);
    if (tag == CTabulatureStemChunk::kTag)
        return std::make_unique<CTabulatureStemChunk>(id, durationCode, 0);
    return nullptr;
}

CDurationChunk::CDurationChunk(Tag tag, int32_t id, int durationCode, int dots)
    : CChunk(tag, id), m_durationCode(durationCode), m_dots(dots)
{
}

// Leaving the tuplets clears the pointers they hold to this chunk. The loop takes the last entry
// each time because LeaveTuplet shortens the list it walks.
CDurationChunk::~CDurationChunk()
{
    while (!m_tuplets.empty())
        LeaveTuplet(m_tuplets.back());
    DeleteChunkMidiGroups(this);
}

bool CDurationChunk::IsHighlighted() const
{
    if (m_verticalEvent)
        return CChunk::IsHighlighted() || m_verticalEvent->IsHighlighted();
    return CChunk::IsHighlighted();
}

// The base call comes first, since list 0 must exist before it is given its single entry.
void CDurationChunk::ResetLinkLists()
{
    CChunk::ResetLinkLists();
    m_pendingIds[0].assign(1, 0);
}

void CDurationChunk::Read(CEnfReadStream& stream)
{
    CChunk::Read(stream);
    // Indexes the entry that ResetLinkLists creates, so the lists must be set up before a record
    // is read. The field order from here on mirrors WriteBody.
    m_pendingIds[0][0] = stream.ReadI32();
    m_voiceSlot = ValidSlotOrNone(stream.ReadI8());
    m_permanentVoice = ValidSlotOrNone(stream.ReadI8());
    // The code is a shift count and the dots a loop bound: keep both in range.
    m_durationCode = std::clamp<int>(stream.ReadU16(), kMinDurationCode, kMaxDurationCode);
    m_dots = std::min<int>(stream.ReadU8(), kMaxDots);
    m_voiceCode = stream.ReadU8();
    m_fermata = stream.ReadI8();
    m_fermataPercent = stream.ReadU8();
    SetHidden(stream.ReadFlag());
    m_pageRect.Read(stream);
}

// A chunk already in a column, or a column with another id, is ignored, so repeated calls do no
// harm.
void CDurationChunk::Link(CScoreObject* object)
{
    // The column that lists the chunk takes it into its slot; the chunk's own
    // record only names the column.
    if (object && object->GetTag() == CVerticalEventChunk::kTag && !m_verticalEvent
        && !m_pendingIds.empty() && !m_pendingIds[0].empty()
        && object->GetId() == m_pendingIds[0][0])
        static_cast<CVerticalEventChunk*>(object)->Link(this);
}

void CDurationChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    stream.WriteI32(m_verticalEvent ? m_verticalEvent->GetId() : 0);
    // The value -1 goes out as 255, and the signed read in Read turns it back into -1.
    stream.WriteU8(static_cast<uint32_t>(m_voiceSlot) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(m_permanentVoice) & 0xFF);
    stream.WriteU16(static_cast<uint32_t>(m_durationCode) & 0xFFFF);
    stream.WriteU8(static_cast<uint32_t>(m_dots));
    stream.WriteU8(m_voiceCode);
    stream.WriteU8(static_cast<uint8_t>(m_fermata));
    stream.WriteU8(m_fermataPercent);
    stream.WriteFlag(IsHidden());
    m_pageRect.Write(stream);
}

// Slot 2 gives an unset voice code the value 3. Slot -1 gives 0, so the code stays open for the
// next real slot.
void CDurationChunk::SetVoiceSlot(int slot)
{
    m_voiceSlot = slot;
    if (m_voiceCode == 0)
        m_voiceCode = static_cast<uint8_t>(slot + 1);
}

bool CDurationChunk::ChangePermanentVoiceUndoable(CEditTransaction* transaction, int voice)
{
    if (voice == m_permanentVoice)
        return true;
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpDurationChunkPermanentVoice>(*this, voice));
    SetPermanentVoice(voice);
    return true;
}

// Goes through the virtual change method, so a derived class that overrides it handles clearing as
// well.
bool CDurationChunk::ClearPermanentVoiceUndoable(CEditTransaction* transaction)
{
    if (m_permanentVoice == -1)
        return true;
    return ChangePermanentVoiceUndoable(transaction, -1);
}

void CDurationChunk::ChangeVoice(CEditTransaction* transaction, int slot)
{
    if (slot < 0 || slot >= kVoiceSlots || !m_verticalEvent)
        return;
    // Both values must match to stop here: a chunk already in the slot may still need its
    // permanent voice changed.
    if (slot == m_voiceSlot && slot == m_permanentVoice)
        return;
    CVerticalEventChunk* column = m_verticalEvent;
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpDurationChunkVoice>(*this, slot));
    else
        column->PutInVoiceSlot(this, slot, m_voiceSlot);
    // Runs on both paths, after the slot change, so the permanent voice and the tuplets follow
    // whether or not the move was recorded.
    column->SetPermanentVoiceUndoable(transaction, slot);
    ChangeVoiceOfTupletsStartingHere(transaction, slot);
}

// The caller becomes the owner; dropping the result destroys this chunk.
std::unique_ptr<CDurationChunk> CDurationChunk::DetachFromVerticalEvent()
{
    if (!m_verticalEvent)
        return nullptr;
    return m_verticalEvent->RemoveMember(this);
}

bool CDurationChunk::ChangeVerticalEventUndoable(CEditTransaction* transaction,
                                                 CVerticalEventChunk* column)
{
    if (!column || column == m_verticalEvent || !m_verticalEvent)
        return false;
    // The slot is looked up before anything is detached, so a full target leaves the chunk where
    // it is.
    const int slot = column->FindFreeVoiceSlot();
    if (slot < 0)
        return false;
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpDurationChunkChangeVe>(*this, *column, slot));
    std::unique_ptr<CDurationChunk> self = DetachFromVerticalEvent();
    // StoreVoiceSlot rather than SetVoiceSlot, so that the move does not fill in a voice code
    // still at 0.
    self->StoreVoiceSlot(slot);
    return column->AddMember(self, slot);
}

CMeasure* CDurationChunk::GetMeasure() const
{
    return m_verticalEvent ? m_verticalEvent->GetMeasure() : nullptr;
}

int32_t CDurationChunk::GetXPosition() const
{
    return m_verticalEvent ? m_verticalEvent->GetXPosition() : 0;
}

int32_t CDurationChunk::GetTime() const
{
    return m_verticalEvent ? m_verticalEvent->GetTime() : 0;
}

int32_t CDurationChunk::GetSoundingStart() const
{
    return m_verticalEvent ? m_verticalEvent->GetTime() - m_verticalEvent->GetGraceShift() : 0;
}

// The steps apply in order: tuplets, tremolo, grace, adjustments. A scaled length of 480 in a
// tremolo becomes 240, and for a grace note 80, returned before any adjustment. Otherwise, with
// notated off, a length of 480 with a grace shift of 40 and a time adjustment of 60 gives 380.
int32_t CDurationChunk::GetSoundingLength(bool notated) const
{
    int32_t length = ScaleByTuplets(ComputeNotatedLength(m_durationCode, m_dots), m_tuplets);
    if (IsInTremolo())
        length /= 2;
    if (IsGrace())
        return length / 3;
    if (!notated) {
        const int32_t graceShift = m_verticalEvent ? m_verticalEvent->GetGraceShift() : 0;
        length -= graceShift + m_timeAdjustment;
    }
    return length;
}

// An unknown number reads as 0 and is ignored by SetParam. That includes kParamPartialBeamSide,
// which this class does not handle.
int32_t CDurationChunk::GetParam(int number) const
{
    switch (number) {
    case kParamDots: return m_dots;
    case kParamVoiceCode: return m_voiceCode;
    case kParamDurationCode: return m_durationCode;
    case kParamFermata: return m_fermata;
    case kParamFermataPercent: return m_fermataPercent;
    default: return 0;
    }
}

void CDurationChunk::SetParam(int number, int32_t value)
{
    switch (number) {
    case kParamDots: SetDots(value); break;
    case kParamVoiceCode:
        m_voiceCode = static_cast<uint8_t>(value & 0xFF);
        RefreshColumn();
        break;
    case kParamDurationCode: SetDurationCode(value); break;
    case kParamFermata: SetFermata(value); break;
    case kParamFermataPercent: SetFermataPercent(value); break;
    default: break;
    }
}

void CDurationChunk::SetDurationCode(int code)
{
    CDurationChunk* chunk = this;
    // The two stems of a tremolo share their value; the walk ends where they agree.
    while (chunk && chunk->m_durationCode != code) {
        // Stored before stepping on, because the partner links back to this chunk and the equal
        // codes end the loop. A chunk that already has the code changes nothing, its partner
        // included.
        chunk->m_durationCode = code;
        chunk->RefreshColumn();
        chunk = chunk->GetLinkedChunk();
    }
}

void CDurationChunk::SetDots(int dots)
{
    m_dots = dots;
    for (CDurationChunk* linked = GetLinkedChunk(); linked && linked->m_dots != dots;
         linked = linked->GetLinkedChunk())
        linked->m_dots = dots;
    // Recomputed once, after both linked stems have their dots, so the measure never sees them
    // differ.
    if (CMeasure* measure = GetMeasure())
        measure->RecomputeDurations(false);
}

void CDurationChunk::SetFermata(int value)
{
    m_fermata = static_cast<int8_t>(value);
    RefreshChunkMarkingGroups(this);
}

void CDurationChunk::UpdateVelocityModifier()
{
    UpdateChunkVelocityTwin(this);
}

void CDurationChunk::SetFermataPercent(int value)
{
    m_fermataPercent = static_cast<uint8_t>(value);
    RefreshChunkMarkingGroups(this);
}

// The common path of the parameter wrappers below. It does not compare with the current value, so
// an unchanged value is recorded too.
bool CDurationChunk::ChangeParamUndoable(CEditTransaction* transaction, int number, int32_t value)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpStemParamChg>(*this, number, value));
    SetParam(number, value);
    return true;
}

void CDurationChunk::TakeNewChunkSettingsUndoable(CEditTransaction* transaction)
{
    const CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    // Narrowed before the comparison, so the test uses the value that would be stored.
    const auto percent = static_cast<uint8_t>(measure->GetModelSetting(kFermataPercentSetting));
    if (percent != m_fermataPercent)
        ChangeParamUndoable(transaction, kParamFermataPercent, percent);
}

bool CDurationChunk::ChangeDurationCodeUndoable(CEditTransaction* transaction, int code)
{
    return ChangeParamUndoable(transaction, kParamDurationCode, code);
}

bool CDurationChunk::ChangeFermataUndoable(CEditTransaction* transaction, int value)
{
    // Narrowed to the stored width first, so the operation carries the value the field will hold.
    return ChangeParamUndoable(transaction, kParamFermata, static_cast<int8_t>(value));
}

bool CDurationChunk::ChangeDotsUndoable(CEditTransaction* transaction, int dots, bool relative)
{
    // With 5 dots, a relative change of 3 stops at 6; with none, a relative -1 stays at 0.
    const int result = std::clamp(relative ? m_dots + dots : dots, 0, kMaxDots);
    if (!CEditTransaction::Records(transaction)) {
        SetParam(kParamDots, result);
        return true;
    }
    transaction->Begin(kChangeDotsLabel);
    const bool recorded = ChangeParamUndoable(transaction, kParamDots, result);
    transaction->End();
    return recorded;
}

bool CDurationChunk::ChangeVoiceCodeUndoable(CEditTransaction* transaction, int code)
{
    return ChangeParamUndoable(transaction, kParamVoiceCode, code & 0xFF);
}

bool CDurationChunk::SetHiddenUndoable(CEditTransaction* transaction, bool hidden)
{
    if (!CEditTransaction::Records(transaction)) {
        SetHidden(hidden);
        return true;
    }
    // Visibility has no Param number, so it uses its own operation.
    return RecordVisibilityChange(transaction, std::make_unique<COpHideDurationChunk>(*this, hidden));
}

// Does nothing outside a column, so these setters also work on a chunk not yet placed.
void CDurationChunk::RefreshColumn()
{
    if (m_verticalEvent)
        m_verticalEvent->Refresh();
}
