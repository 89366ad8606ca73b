/*
 * Implements spans tied to exactly two members: a glissando between two notes and a tremolo
 * between two stems. The shared base stores the member ids, builds the per-measure pieces and lays
 * them out, asking the derived class for each member's measure, id and x. Read keeps ids only;
 * Link turns them into pointers once the members turn up. Span and member point at each other, so
 * both sides are set and cleared together. RebuildMeasureChunks then makes the pieces, updates the
 * MIDI twin and does the layout, in that order.
 */
#include "score/symbols/Glissando.h"

#include "midi/MarkingSync.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/SpanOperations.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"

namespace {

constexpr std::size_t kMembers = CLongChunkData::kMembersList;

// Null for a missing note, a note without a stem, or a stem in no column.
CMeasure* MeasureOfNote(const CNoteChunk* note)
{
    return note && note->GetStem() ? note->GetStem()->GetMeasure() : nullptr;
}

} // namespace

// ------------------------------------------------------------ CMemberSpanData

CMemberSpanData::CMemberSpanData(Tag tag, int32_t id) : CDrawnSpanData(tag, id, 0) {}

void CMemberSpanData::ResetLinkLists()
{
    CDrawnSpanData::ResetLinkLists();
    m_pendingIds[kMembers].assign(2, 0);
}

void CMemberSpanData::Read(CEnfReadStream& stream)
{
    CDrawnSpanData::Read(stream);
    // Sized again after the base has read its part, so the two writes below have entries whatever
    // the base left.
    m_pendingIds[kMembers].assign(2, 0);
    m_pendingIds[kMembers][0] = stream.ReadI32();
    m_pendingIds[kMembers][1] = stream.ReadI32();
}

// A missing member is written as 0, an id that Link refuses to match.
void CMemberSpanData::WriteBody(CEnfWriteStream& stream)
{
    CDrawnSpanData::WriteBody(stream);
    stream.WriteI32(MemberId(0));
    stream.WriteI32(MemberId(1));
}

void CMemberSpanData::SetPendingMemberId(int index, int32_t id)
{
    if (index != 0 && index != 1)
        return;
    // Lists not yet set up are built by the base first, which also resets its own pending ids.
    if (m_pendingIds.size() != 3)
        CDrawnSpanData::ResetLinkLists();
    // Resizing instead of assigning keeps the other end's id when the two are set one after the
    // other.
    m_pendingIds[kMembers].resize(2, 0);
    m_pendingIds[kMembers][static_cast<std::size_t>(index)] = id;
}

// Answers 0 for a bad index or lists not set up; no member matches that in Link.
int32_t CMemberSpanData::GetPendingMemberId(int index) const
{
    if ((index != 0 && index != 1) || m_pendingIds.size() != 3 || m_pendingIds[kMembers].size() != 2)
        return 0;
    return m_pendingIds[kMembers][static_cast<std::size_t>(index)];
}

std::unique_ptr<CLongChunk> CMemberSpanData::CreatePiece(int32_t id)
{
    return std::make_unique<CMemberSpanPiece>(SpanTag(GetTag(), span::kPieceMark), id, this);
}

// An incomplete span passes null for both measures, never just one. Layout comes last because it
// needs the new pieces.
void CMemberSpanData::RebuildMeasureChunks()
{
    RebuildPieces(IsComplete() ? MemberMeasure(0) : nullptr, IsComplete() ? MemberMeasure(1) : nullptr);
    UpdateMidiTwin();
    LayoutMeasureChunks();
}

void CMemberSpanData::LayoutMeasureChunks()
{
    // This guard protects the calls below: MemberDrawX and LayoutMembers use both members without
    // checking for null.
    if (GetPieces().empty() || !IsComplete())
        return;
    LayoutPieces(MemberDrawX(0), MemberDrawX(1));
    // Summed in 64 bits, with the end widened before the subtraction, so extreme coordinates
    // cannot overflow. Pieces from 100 to 400 and from 0 to 250 give 550.
    int64_t sum = 0;
    for (const CLongChunk* piece : GetPieces())
        sum += int64_t{piece->GetEndX()} - piece->GetStartX();
    SetTotalLength(sum);
    LayoutMembers();
}

// True tells the caller that the span was incomplete and went to the removal list.
bool CMemberSpanData::DiscardIfIncomplete(RemovalList& removed)
{
    if (IsComplete())
        return false;
    DisposeInto(&removed);
    return true;
}

// Brings the span's staff in line with its members after they may have moved. An incomplete span
// is left alone, members on different staffs delete it, and members together on another staff take
// it along.
void CMemberSpanData::VerifyStaff(CEditTransaction* transaction)
{
    if (!IsComplete())
        return;
    const CMeasure* first = MemberMeasure(0);
    const CMeasure* second = MemberMeasure(1);
    CStaff* staff = first ? first->GetStaff() : nullptr;
    CStaff* other = second ? second->GetStaff() : nullptr;
    // The null test is needed on its own, since two members without a staff would compare equal.
    if (!staff || staff != other) {
        DeleteUndoable(transaction);
        return;
    }
    if (staff == GetStaff())
        return;
    // A span that has no staff yet has no former one to return to, so it is set directly even
    // while recording.
    if (CEditTransaction::Records(transaction) && GetStaff())
        transaction->Record(std::make_unique<COpLongChunkChangeStaff>(*this, *staff));
    else
        SetStaff(staff);
}

// The second member leaves first. An undo running backwards then restores the first member first,
// and as SetNote and SetStem fill the first place before the second, both regain their old roles.
void CMemberSpanData::DeassociateBothUndoable(CEditTransaction* transaction, CScoreObject* first,
                                              CScoreObject* second)
{
    if (second)
        DeassociateUndoable(transaction, second);
    if (first)
        DeassociateUndoable(transaction, first);
}

// ------------------------------------------------------------ CGlissChunkData

CGlissChunkData::CGlissChunkData(int32_t id) : CMemberSpanData(kTag, id) {}

// Clears the links the notes hold to this glissando, which would otherwise dangle.
CGlissChunkData::~CGlissChunkData()
{
    UnsetNote(m_end);
    UnsetNote(m_start);
}

void CGlissChunkData::Link(CScoreObject* object)
{
    if (!object || object->GetTag() != CNoteChunk::kTag) {
        CMemberSpanData::Link(object);
        return;
    }
    auto* note = static_cast<CNoteChunk*>(object);
    const int32_t id = note->GetId();
    if (id == 0)
        return;
    // Each end takes only a note whose matching link is free.
    if (!m_start && id == GetPendingMemberId(0) && !note->GetGlissandoOut() && note != m_end) {
        m_start = note;
        // The flag tells the note which link to set: false for the outgoing one at the start, true
        // for the incoming one at the end. A note can thus end one glissando and start another.
        note->SetGlissandoLink(this, false);
    } else if (!m_end && id == GetPendingMemberId(1) && !note->GetGlissandoIn() && note != m_start) {
        m_end = note;
        note->SetGlissandoLink(this, true);
    }
}

// Fills the start whenever it is empty, even if the end is already set, and otherwise the end.
// Refuses a note already used here, a third note, and one whose link on that side is taken.
bool CGlissChunkData::SetNote(CNoteChunk* note)
{
    if (!note || note == m_start || note == m_end || (m_start && m_end))
        return false;
    if (m_start) {
        if (note->GetGlissandoIn())
            return false;
        m_end = note;
        note->SetGlissandoLink(this, true);
    } else {
        if (note->GetGlissandoOut())
            return false;
        m_start = note;
        note->SetGlissandoLink(this, false);
    }
    return true;
}

void CGlissChunkData::UnsetNote(CNoteChunk* note)
{
    if (!note)
        return;
    if (note == m_start) {
        m_start = nullptr;
        // The note's link is cleared only if it still names this glissando, so a link to another
        // one survives.
        if (note->GetGlissandoOut() == this)
            note->SetGlissandoLink(nullptr, false);
    }
    if (note == m_end) {
        m_end = nullptr;
        if (note->GetGlissandoIn() == this)
            note->SetGlissandoLink(nullptr, true);
    }
}

bool CGlissChunkData::IsHighlighted() const
{
    return m_start && m_end && m_start->IsHighlighted() && m_end->IsHighlighted();
}

// Only the start note's selection drives this, and it carries the end note along. The result comes
// from the two notes' highlights, not the span's own flag, so it can be true with the start
// unselected.
bool CGlissChunkData::UpdateHighlight()
{
    Unhighlight();
    if (m_start && m_start->IsSelected()) {
        m_start->Highlight();
        if (m_end)
            m_end->Highlight();
        Highlight();
    }
    return IsHighlighted();
}

bool CGlissChunkData::AssociateMember(CScoreObject* member)
{
    return member && member->GetTag() == CNoteChunk::kTag && SetNote(static_cast<CNoteChunk*>(member));
}

bool CGlissChunkData::DeassociateMember(CScoreObject* member)
{
    if (!member || (member != m_start && member != m_end))
        return false;
    // The cast is sound because the member was just found equal to one of the two note pointers.
    UnsetNote(static_cast<CNoteChunk*>(member));
    return true;
}

CMeasure* CGlissChunkData::MemberMeasure(int index) const
{
    return MeasureOfNote(index == 0 ? m_start : m_end);
}

int32_t CGlissChunkData::MemberId(int index) const
{
    const CNoteChunk* note = index == 0 ? m_start : m_end;
    return note ? note->GetId() : 0;
}

// Needs the note at that end to be set; a note without a stem answers 0.
int32_t CGlissChunkData::MemberDrawX(int index) const
{
    const CStemChunk* stem = (index == 0 ? m_start : m_end)->GetStem();
    return stem ? stem->GetDrawX(-1) : 0;
}

// Needs both notes. The factors mirror each other: on the normal side the start takes 0.3 and the
// end 1.3, and off it they swap.
void CGlissChunkData::LayoutMembers()
{
    m_startFactor = m_start->IsOnNormalSide() ? 0.3 : 1.3;
    m_endFactor = m_end->IsOnNormalSide() ? 1.3 : 0.3;
}

void CGlissChunkData::RecordOwnRestoringValues(CEditTransaction* transaction)
{
    DeassociateBothUndoable(transaction, m_start, m_end);
}

bool CGlissChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    return DeleteSymbolUndoable(transaction, kDeleteLabel);
}

void CGlissChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                  int32_t)
{
    CLongChunkData* copy = CreateLongChunkDataUndoable(transaction, target, kTag, NewSpanId(transaction, target), 0);
    if (!copy)
        return;
    // The start goes first because SetNote gives the start to the first note that arrives. A note
    // that was not pasted has no counterpart in the map and is skipped, which leaves the copy
    // incomplete.
    for (const CNoteChunk* note : {m_start, m_end})
        if (CScoreObject* pasted = note ? map.MapObject(note->GetId()) : nullptr)
            if (pasted->GetTag() == CNoteChunk::kTag)
                copy->AssociateUndoable(transaction, pasted);
}

void CGlissChunkData::AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                                   std::vector<int32_t>& items)
{
    // Only the horizontal bounds come from the piece; the vertical ones are constant and do not
    // follow the notes' pitches.
    const CSpanPieceFrame frame = piece.FrameFrom(originX);
    piece.AddRect(pool, frame.left, 0x801100, frame.right, 0x801000, originX, items);
}

// ------------------------------------------------------------ CLongTremoloChunkData

CLongTremoloChunkData::CLongTremoloChunkData(int32_t id) : CMemberSpanData(kTag, id) {}

CLongTremoloChunkData::~CLongTremoloChunkData()
{
    UnsetStem(m_second);
    UnsetStem(m_first);
}

// Refuses a first stem without a staff, stems already in a tremolo, and the same stem twice. The
// staff comes from the first stem alone; VerifyStaff is what compares the two.
CLongTremoloChunkData* CLongTremoloChunkData::CreateLongTremoloUndoable(CEditTransaction* transaction,
                                                                        CStemChunk& first, CStemChunk& second)
{
    CStaff* staff = first.GetMeasure() ? first.GetMeasure()->GetStaff() : nullptr;
    if (!staff || first.IsInTremolo() || second.IsInTremolo() || &first == &second)
        return nullptr;
    CLongChunkData* made = CreateLongChunkDataUndoable(transaction, *staff, kTag, NewSpanId(transaction, *staff), 0);
    auto* tremolo = made && made->GetTag() == kTag ? dynamic_cast<CLongTremoloChunkData*>(made) : nullptr;
    if (!tremolo)
        return nullptr;
    // This order decides the roles, since SetStem fills the first place before the second.
    tremolo->AssociateUndoable(transaction, &first);
    tremolo->AssociateUndoable(transaction, &second);
    return tremolo;
}

void CLongTremoloChunkData::Read(CEnfReadStream& stream)
{
    CMemberSpanData::Read(stream);
    m_strokes = stream.ReadU8();
}

void CLongTremoloChunkData::WriteBody(CEnfWriteStream& stream)
{
    CMemberSpanData::WriteBody(stream);
    stream.WriteU8(static_cast<uint32_t>(m_strokes) & 0xFF);
}

// A stem has one tremolo link for either end, unlike a note's separate incoming and outgoing
// glissando links.
void CLongTremoloChunkData::Link(CScoreObject* object)
{
    if (!object || object->GetTag() != CStemChunk::kTag) {
        CMemberSpanData::Link(object);
        return;
    }
    auto* stem = static_cast<CStemChunk*>(object);
    const int32_t id = stem->GetId();
    // A stem that names another tremolo stays with it.
    if (id == 0 || (stem->GetTremolo() && stem->GetTremolo() != this))
        return;
    if (!m_first && id == GetPendingMemberId(0) && stem != m_second) {
        m_first = stem;
        stem->SetTremolo(this);
    } else if (!m_second && id == GetPendingMemberId(1) && stem != m_first) {
        m_second = stem;
        stem->SetTremolo(this);
    }
}

bool CLongTremoloChunkData::IsHighlighted() const
{
    return m_first && m_second && m_first->IsHighlighted() && m_second->IsHighlighted();
}

// A tremolo lacking a stem counts as hidden, and hiding either stem hides it too.
bool CLongTremoloChunkData::IsHidden() const
{
    return !m_first || !m_second || m_first->IsHidden() || m_second->IsHidden() || CMemberSpanData::IsHidden();
}

int CLongTremoloChunkData::GetVoice() const
{
    if (m_first)
        return m_first->GetVoice();
    return m_second ? m_second->GetVoice() : -1;
}

int32_t CLongTremoloChunkData::GetProperty(int number) const
{
    return number == kStrokeProperty ? m_strokes : CMemberSpanData::GetProperty(number);
}

// A new stroke count changes what is heard, so the MIDI twin is updated before the track is
// refreshed.
void CLongTremoloChunkData::SetProperty(int number, int32_t value)
{
    if (number != kStrokeProperty) {
        CMemberSpanData::SetProperty(number, value);
        return;
    }
    m_strokes = value;
    UpdateMidiTwin();
    RefreshMidiTrack();
}

// With both places taken already ruled out, the conditional assignment always hits an empty one,
// the first by preference.
bool CLongTremoloChunkData::SetStem(CStemChunk* stem)
{
    if (!stem || stem == m_first || stem == m_second || (m_first && m_second))
        return false;
    if (stem->GetTremolo() && stem->GetTremolo() != this)
        return false;
    (m_first ? m_second : m_first) = stem;
    stem->SetTremolo(this);
    return true;
}

void CLongTremoloChunkData::UnsetStem(CStemChunk* stem)
{
    if (!stem || (stem != m_first && stem != m_second))
        return;
    (stem == m_first ? m_first : m_second) = nullptr;
    if (stem->GetTremolo() == this)
        stem->SetTremolo(nullptr);
}

bool CLongTremoloChunkData::AssociateMember(CScoreObject* member)
{
    return member && member->GetTag() == CStemChunk::kTag && SetStem(static_cast<CStemChunk*>(member));
}

bool CLongTremoloChunkData::DeassociateMember(CScoreObject* member)
{
    if (!member || (member != m_first && member != m_second))
        return false;
    UnsetStem(static_cast<CStemChunk*>(member));
    return true;
}

// Expects one of the two stems: anything other than the first, even a stem from elsewhere, gets
// the first back. Null if the other place is empty.
CStemChunk* CLongTremoloChunkData::GetOtherStem(const CStemChunk* stem) const
{
    return stem == m_first ? m_second : m_first;
}

CMeasure* CLongTremoloChunkData::MemberMeasure(int index) const
{
    const CStemChunk* stem = index == 0 ? m_first : m_second;
    return stem ? stem->GetMeasure() : nullptr;
}

int32_t CLongTremoloChunkData::MemberId(int index) const
{
    const CStemChunk* stem = index == 0 ? m_first : m_second;
    return stem ? stem->GetId() : 0;
}

int32_t CLongTremoloChunkData::MemberDrawX(int index) const
{
    return (index == 0 ? m_first : m_second)->GetDrawX(-1);
}

// The tips are copies taken at layout time, so a stem that changes later needs another layout to
// show here.
void CLongTremoloChunkData::LayoutMembers()
{
    m_firstTip = m_first->GetStemTip();
    m_secondTip = m_second->GetStemTip();
}

void CLongTremoloChunkData::RecordOwnRestoringValues(CEditTransaction* transaction)
{
    // Made through the transaction so that an undo can bring back the former stroke count.
    ChangePropertyUndoable(transaction, kStrokeProperty, 1);
    DeassociateBothUndoable(transaction, m_first, m_second);
}

bool CLongTremoloChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    DeleteSymbolUndoable(transaction, 0);
    return true;
}

void CLongTremoloChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                                        int32_t)
{
    CLongChunkData* copy = CreateLongChunkDataUndoable(transaction, target, kTag, NewSpanId(transaction, target), 0);
    if (!copy)
        return;
    // A new tremolo does not know the source's stroke count, so it is carried over before the
    // stems join.
    copy->ChangePropertyUndoable(transaction, kStrokeProperty, m_strokes);
    for (const CStemChunk* stem : {m_first, m_second})
        if (CScoreObject* pasted = stem ? map.MapObject(stem->GetId()) : nullptr)
            if (pasted->GetTag() == CStemChunk::kTag)
                copy->AssociateUndoable(transaction, pasted);
}

void CLongTremoloChunkData::AddPieceRect(CSpanLinePiece& piece, CChunkRect::Pool& pool, int32_t originX,
                                         std::vector<int32_t>& items)
{
    const CSpanPieceFrame frame = piece.FrameFrom(originX);
    piece.AddRect(pool, frame.left, 0x801000, frame.right, 0x800F00, originX, items);
}

void CGlissChunkData::UpdateMidiTwin()
{
    UpdateSpanMidiTwin(this);
}

// Reached from RebuildMeasureChunks and also from SetProperty, which passes a changed stroke count
// on to the twin.
void CLongTremoloChunkData::UpdateMidiTwin()
{
    UpdateSpanMidiTwin(this);
}
