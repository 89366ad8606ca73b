/*
 * Implements the stem chunk, a chord that owns its note heads, keeps them sorted by pitch and
 * derives its direction, extent and pitch range from them. Loading runs in steps: Read stores bare
 * ids, Link matches arriving objects against those ids, and FixUpAfterLoad sorts the heads once
 * they are linked. Later changes to the set of heads go through RearrangeNoteHeads, which also
 * brings the beam, the column and the measure's accidentals up to date. Beams, slurs and other
 * spans point back at the stem, so the code clears its own pointer or list entry before it calls
 * the other side. The undoable setters hand an operation to a recording transaction and otherwise
 * change the stem directly.
 */
#include "score/symbols/Stem.h"

#include <algorithm>
#include <limits>

#include "score/edit/EditTransaction.h"
#include "score/edit/NoteOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Beam.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/VerticalEvent.h"
#include "midi/MarkingSync.h"
#include "midi/ScoreSync.h"

namespace {

// Byte 9 of the articulation record is stored after this version.
constexpr uint16_t kLastVersionWithoutSforzatoByte = 512;
// Bytes 13 and 14 are stored from this version on.
constexpr uint16_t kFirstVersionWithOrnamentAccidentals = 517;
// The partial-beam side is stored after this version.
constexpr uint16_t kLastVersionWithoutPartialBeamSide = 518;

// Link picks out these two tags, since beams and tremolos are matched against the stem's own list
// of link ids; other spans go on to the base class.
constexpr Tag kBeamTag = MakeTag("bea-");
constexpr Tag kTremoloTag = MakeTag("tre-");
// Octave lines of this kind raise by an octave; the others lower by one.
constexpr int kOctaveUpKind = 5;
// Codes grow as notes get shorter. Below this one a chunk has no stem: its height counts as 0 and
// its extent is that of the heads alone.
constexpr int kHalfNoteCode = 3;
// From this code on a chunk has flags, or a beam in place of them.
constexpr int kEighthCode = 5;
// The largest int32 value, so that std::min replaces it with the first real edge. The left and top
// queries return it unchanged when no head has a page rectangle.
constexpr int32_t kNoImageEdge = 0x7FFFFFFF;


template <class T>
bool Contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T>
void Erase(std::vector<T*>& list, const T* item)
{
    // Erasing an item that is not in the list changes nothing, so the Leave methods can be called
    // for a span that was not joined.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Answers null outside the list, so a caller can count the index up from 0 until it gets null.
template <class T>
T* EntryAt(const std::vector<T*>& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)]
                                                               : nullptr;
}

} // namespace

// ------------------------------------------------------------ accidental state

int ReadAccidentalState(const AccidentalState& state, int diatonicIndex)
{
    // A negative index would turn into a huge row number in the casts below; it reads as no
    // alteration instead.
    if (diatonicIndex < 0)
        return 0;
    // Each row holds the seven steps of one octave, and rows past the end wrap round to the first.
    // Index 23 is step 2 of row 3, taken modulo the number of rows.
    return state[static_cast<std::size_t>(diatonicIndex / 7) % state.size()]
                [static_cast<std::size_t>(diatonicIndex % 7)];
}

// Uses the same row and step mapping as ReadAccidentalState, so the two must be changed together.
// A negative index is dropped without a write.
void WriteAccidentalState(AccidentalState& state, int diatonicIndex, int alteration)
{
    if (diatonicIndex < 0)
        return;
    state[static_cast<std::size_t>(diatonicIndex / 7) % state.size()]
         [static_cast<std::size_t>(diatonicIndex % 7)] = static_cast<int8_t>(alteration);
}

// ------------------------------------------------------------ articulation record

CStemArticulations::CStemArticulations()
{
    bytes[kStaccatoLength] = kDefaultStaccatoLength;
    bytes[kTenutoLength] = kDefaultTenutoLength;
    bytes[kAccentVelocity] = kDefaultAccentVelocity;
}

// The sign of a mark's byte gives its side: negative is above, positive is below and zero means no
// mark. Sforzato has no side of its own and counts as above for any nonzero value.
bool CStemArticulations::HasAboveMarks() const
{
    for (int i = kStaccato; i <= kInvertedMordent; ++i)
        if (Signed(i) < 0)
            return true;
    return Signed(kBowing) < 0 || bytes[kSforzato] != 0;
}

void CStemArticulations::ClearAboveMarks()
{
    // Positive bytes are left alone, so marks below the chord survive.
    for (int i = kStaccato; i <= kInvertedMordent; ++i)
        if (Signed(i) < 0)
            (*this)[i] = 0;
    bytes[kBowing] = 0;
    bytes[kSforzato] = 0;
}

// The sforzato byte takes no part here, because HasAboveMarks already counts it for any nonzero
// value.
bool CStemArticulations::HasBelowMarks() const
{
    for (int i = kStaccato; i <= kInvertedMordent; ++i)
        if (Signed(i) > 0)
            return true;
    return false;
}

void CStemArticulations::ClearBelowMarks()
{
    for (int i = kStaccato; i <= kInvertedMordent; ++i)
        if (Signed(i) > 0)
            (*this)[i] = 0;
}

int CStemArticulations::GetTremoloStrokes() const
{
    // The byte is read as signed and may come straight from a stream, so a negative value gives no
    // strokes and a large one is capped.
    return std::clamp<int>(Signed(kTremolo), 0, kMaxTremoloStrokes);
}

void CStemArticulations::Read(CEnfReadStream& stream)
{
    // The loop stops before the sforzato byte, which older streams lack; reading it there would
    // shift the bytes that follow.
    for (int i = kStaccato; i <= kBowing; ++i)
        (*this)[i] = stream.ReadU8();
    if (stream.Version() > kLastVersionWithoutSforzatoByte)
        bytes[kSforzato] = stream.ReadU8();
    bytes[kAccentVelocity] = stream.ReadU8();
    bytes[kStaccatoLength] = stream.ReadU8();
    bytes[kTenutoLength] = stream.ReadU8();
    // For an older stream both ornament bytes keep what the record held before the call, which is
    // why CStemChunk::Read starts from a fresh record.
    if (stream.Version() >= kFirstVersionWithOrnamentAccidentals) {
        bytes[kOrnamentAccidentalAbove] = stream.ReadU8();
        bytes[kOrnamentAccidentalBelow] = stream.ReadU8();
    }
}

// Writes the full layout without looking at a version, so the result matches what Read expects
// from version 517 on. The order of the bytes must stay the same in both.
void CStemArticulations::Write(CEnfWriteStream& stream) const
{
    for (int i = kStaccato; i <= kSforzato; ++i)
        stream.WriteU8((*this)[i]);
    stream.WriteU8(bytes[kAccentVelocity]);
    stream.WriteU8(bytes[kStaccatoLength]);
    stream.WriteU8(bytes[kTenutoLength]);
    stream.WriteU8(bytes[kOrnamentAccidentalAbove]);
    stream.WriteU8(bytes[kOrnamentAccidentalBelow]);
}

// ------------------------------------------------------------ construction

CStemChunk::CStemChunk(int32_t id, int durationCode, int dots) : CStemChunk(kTag, id, durationCode, dots) {}

// A chunk without a stem starts at height 0; the others get the positive or negative default that
// sets their first direction.
CStemChunk::CStemChunk(Tag tag, int32_t id, int durationCode, int dots)
    : CDurationChunk(tag, id, durationCode, dots),
      m_height(durationCode >= kHalfNoteCode ? kDefaultHeight : 0)
{
    m_headColumns.Clear();
}

CStemChunk::~CStemChunk()
{
    // The spans drop the stem; each calls back to leave this stem's lists.
    const auto release = [this](std::vector<CLongChunkData*>& list) {
        // The entry is popped before the call, so a span that calls back to leave the list finds
        // nothing to erase, and the list shrinks on each pass.
        while (!list.empty()) {
            CLongChunkData* data = list.back();
            list.pop_back();
            data->DeassociateMember(this);
        }
    };
    release(m_hairpins);
    release(m_octaveLines);
    release(m_trills);
    // LeaveSlur erases the entry itself before it tells the slur, so this loop also ends.
    while (!m_slurs.empty())
        LeaveSlur(m_slurs.back());
    // The exchange clears the member first, so a callback already sees a stem without a tremolo.
    if (CLongChunkData* tremolo = std::exchange(m_tremolo, nullptr))
        tremolo->DeassociateMember(this);
    LeaveBeam();
    // The heads go with the stem; they must not call back into it.
    std::vector<std::unique_ptr<CNoteChunk>> heads = std::move(m_heads);
    // Moving the list out leaves m_heads empty while the heads are destroyed, which happens when
    // the local vector goes out of scope.
    for (auto& head : heads)
        head->ForgetStem();
}

// ------------------------------------------------------------ score object

void CStemChunk::Select()
{
    CDurationChunk::Select();
    for (auto& head : m_heads)
        head->Select();
}

void CStemChunk::Deselect()
{
    CDurationChunk::Deselect();
    for (auto& head : m_heads)
        head->Deselect();
}

void CStemChunk::SetMarked(bool value)
{
    CDurationChunk::SetMarked(value);
    for (auto& head : m_heads)
        head->SetMarked(value);
}

void CStemChunk::ClearHighlight()
{
    Unhighlight();
    for (auto& head : m_heads)
        head->Unhighlight();
}

void CStemChunk::CollectObjects(ScoreObjectList& list)
{
    for (auto& head : m_heads)
        head->CollectObjects(list);
    list.push_back(this);
}

void CStemChunk::FixUpAfterLoad()
{
    // Link appended the heads in the order in which they arrived, and ArrangeNoteHeads runs on the
    // sorted list. The beam, column and measure updates of RearrangeNoteHeads are left out here.
    SortHeads();
    ArrangeNoteHeads();
}

// ------------------------------------------------------------ record

void CStemChunk::ResetLinkLists()
{
    CDurationChunk::ResetLinkLists();
    // The resize keeps ids in lists that already exist, so the stem's two lists are emptied one by
    // one.
    m_pendingIds.resize(3);
    m_pendingIds[kLinkList].clear();
    m_pendingIds[kHeadList].clear();
}

// Takes the fields in the order in which WriteBody stores them. Heads, beam and tremolo are kept
// as ids only, and Link turns these into pointers when the objects come in.
void CStemChunk::Read(CEnfReadStream& stream)
{
    CDurationChunk::Read(stream);
    ResetLinkLists();
    // A fresh record gives bytes that an old stream does not hold their constructed values, not
    // those left from an earlier state of the chunk.
    m_articulations = CStemArticulations();
    m_articulations.Read(stream);
    m_height = stream.ReadI32();
    if (stream.Version() > kLastVersionWithoutPartialBeamSide)
        SetPartialBeamSide(stream.ReadU8());
    // Counts only bound loops over what the stream holds; a short record fails there.
    const uint16_t headCount = stream.ReadU16();
    // An id takes four bytes, so the reserve is limited to what the stream can still hold: a count
    // of 60000 with 40 bytes left reserves 10 entries. The max keeps a negative remainder from
    // becoming a huge unsigned size.
    m_pendingIds[kHeadList].reserve(std::min<std::size_t>(headCount, std::max(stream.Remaining(), 0) / 4));
    for (uint16_t i = 0; i < headCount; ++i)
        m_pendingIds[kHeadList].push_back(stream.ReadI32());
    const uint16_t linkCount = stream.ReadU16();
    for (uint16_t i = 0; i < linkCount; ++i)
        m_pendingIds[kLinkList].push_back(stream.ReadI32());
}

void CStemChunk::Link(CScoreObject* object)
{
    // Objects are offered here whether or not they belong to the stem; the pending ids decide
    // which are taken.
    if (!object)
        return;
    const Tag tag = object->GetTag();
    if (tag == CNoteChunk::kTag) {
        // A head belongs to one stem: one that another stem took stays there.
        auto* head = static_cast<CNoteChunk*>(object);
        if (IsPendingId(kHeadList, object->GetId()) && !head->GetStem() && FindHead(head) == m_heads.end()) {
            // Sorted and arranged by the fix-up once everything is linked; the
            // pitch range holds at once, for the fix-ups of the staff's spans
            // (tuplet brackets over the stems) that may run before it.
            const int32_t pitch = head->GetPitchWord();
            // Both lines must run before the head is added: an empty list marks the first head,
            // whose pitch sets both ends instead of being compared with old values.
            m_bottomPitch = m_heads.empty() ? pitch : std::min(m_bottomPitch, pitch);
            m_topPitch = m_heads.empty() ? pitch : std::max(m_topPitch, pitch);
            // The raw pointer goes into a unique_ptr, so from here on the stem owns the head and
            // will delete it.
            m_heads.emplace_back(head);
            head->AttachToStem(this);
        }
        return;
    }
    if (tag == kBeamTag || tag == kTremoloTag) {
        if (IsPendingId(kLinkList, object->GetId()))
            LinkSpan(object);
        return;
    }
    CDurationChunk::Link(object);
}

void CStemChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CDurationChunk::WriteBody(stream, flags);
    m_articulations.Write(stream);
    stream.WriteI32(m_height);
    stream.WriteU8(static_cast<uint32_t>(GetPartialBeamSide()) & 0xFF);
    stream.WriteU16(static_cast<uint32_t>(m_heads.size()));
    for (const auto& head : m_heads)
        stream.WriteI32(head->GetId());
    // The count must equal the number of ids that follow, since Read loops over it: 2 with both a
    // beam and a tremolo, 1 with one of them, 0 with neither.
    const CLongChunkData* beam = GetBeamData();
    stream.WriteU16((beam ? 1U : 0U) + (m_tremolo ? 1U : 0U));
    if (beam)
        stream.WriteI32(beam->GetId());
    if (m_tremolo)
        stream.WriteI32(m_tremolo->GetId());
}

// The heads follow as records of their own with headers, while the body lists just their ids. On
// loading, Link joins the two by id.
void CStemChunk::WriteDependants(CEnfWriteStream& stream, uint32_t flags)
{
    for (auto& head : m_heads)
        head->WriteWithHeader(stream, flags);
}

void CStemChunk::AddPendingHeadId(int32_t id)
{
    // Makes the lists when they do not exist yet, so the index below is in range. Resetting on
    // each call would lose the ids added before.
    if (m_pendingIds.size() < 3)
        ResetLinkLists();
    m_pendingIds[kHeadList].push_back(id);
}

void CStemChunk::AddPendingLinkId(int32_t id)
{
    if (m_pendingIds.size() < 3)
        ResetLinkLists();
    m_pendingIds[kLinkList].push_back(id);
}

// ------------------------------------------------------------ heads

bool CStemChunk::AddNote(CNoteChunk* note)
{
    // The result tells who owns the head: on true the stem has taken it, on false it stays with
    // the caller and the stem is unchanged.
    if (!note || note->GetTag() != CNoteChunk::kTag)
        return false;
    if (FindHead(note) != m_heads.end())
        return false;
    // A head on another stem leaves it first (CNoteChunk::SetStem).
    if (note->GetStem() && note->GetStem() != this)
        return false;
    // The head must be in the list and point to the stem before the updates below, since they work
    // from the list and the attached head.
    m_heads.emplace_back(note);
    note->AttachToStem(this);
    RearrangeNoteHeads();
    RefreshMidiGroups();
    SyncAddedNote(note);
    return true;
}

void CStemChunk::RemoveNote(CNoteChunk* note)
{
    auto found = FindHead(note);
    if (found == m_heads.end())
        return;
    // Runs while the head is still in the list and attached, before anything about the chord
    // changes.
    RemoveNoteMidiTwin(note);
    // The caller owns the head from here on.
    found->release();
    // The release above has emptied this unique_ptr, so erasing it does not delete the head.
    m_heads.erase(found);
    // A head that already points to another stem keeps that pointer.
    if (note->GetStem() == this)
        note->ForgetStem();
    RearrangeNoteHeads();
    RefreshMidiGroups();
}

// Compares addresses, not ids or pitches, and gives an iterator because RemoveNote needs the
// owning entry to release and erase it.
std::vector<std::unique_ptr<CNoteChunk>>::iterator CStemChunk::FindHead(const CNoteChunk* note)
{
    return std::find_if(m_heads.begin(), m_heads.end(),
                        [note](const std::unique_ptr<CNoteChunk>& head) { return head.get() == note; });
}

CNoteChunk* CStemChunk::CreateNote(int32_t id)
{
    auto head = std::make_unique<CNoteChunk>(id, 0, kAccidentalNone);
    CNoteChunk* created = head.get();
    // AddNote takes ownership on success, so the local pointer must let go afterwards, or the head
    // would be deleted twice. If AddNote refuses, the local pointer deletes the head.
    if (!AddNote(created))
        return nullptr;
    head.release();
    return created;
}

// The pitch word also carries the staff code, so the same step on another staff does not match.
// Among equal heads the first in the list is returned.
CNoteChunk* CStemChunk::FindNoteByPitch(int32_t pitchWord) const
{
    for (const auto& head : m_heads)
        if (head->GetPitchWord() == pitchWord)
            return head.get();
    return nullptr;
}

CNoteChunk* CStemChunk::FindNoteByMidiPitch(int pitch) const
{
    // Uses the pitch worked out now, not the cache that CollectMidiPitches reads. Heads with
    // different pitch words can sound the same, and the first in the list wins.
    for (const auto& head : m_heads)
        if (head->GetMidiPitch(false) == pitch)
            return head.get();
    return nullptr;
}

// The first head is the lowest by pitch word, as long as the list has been sorted since the last
// pitch change; the last head is likewise the highest.
CNoteChunk* CStemChunk::GetFirstNote() const
{
    return m_heads.empty() ? nullptr : m_heads.front().get();
}

CNoteChunk* CStemChunk::GetLastNote() const
{
    return m_heads.empty() ? nullptr : m_heads.back().get();
}

CNoteChunk* CStemChunk::GetNoteAfter(const CNoteChunk* note) const
{
    // Null starts the walk at the first head. The last head, or one from another stem, gives null
    // and ends it.
    if (!note)
        return GetFirstNote();
    // Written as i + 1 < size because size - 1 would wrap to a huge number for an empty list.
    for (std::size_t i = 0; i + 1 < m_heads.size(); ++i)
        if (m_heads[i].get() == note)
            return m_heads[i + 1].get();
    return nullptr;
}

CScoreObject* CStemChunk::FindChildById(int32_t id)
{
    return FindMemberById(id);
}

CNoteChunk* CStemChunk::FindMemberById(int32_t id) const
{
    for (const auto& head : m_heads)
        if (head->GetId() == id)
            return head.get();
    return nullptr;
}

// Restores the order that the pitch range and the first and last head rely on. The sort is stable,
// so heads with the same pitch word keep their order, and an empty stem gets 0 for both ends of
// the range.
void CStemChunk::SortHeads()
{
    std::stable_sort(m_heads.begin(), m_heads.end(),
                     [](const std::unique_ptr<CNoteChunk>& a, const std::unique_ptr<CNoteChunk>& b) {
                         return a->GetPitchWord() < b->GetPitchWord();
                     });
    m_bottomPitch = m_heads.empty() ? 0 : m_heads.front()->GetPitchWord();
    m_topPitch = m_heads.empty() ? 0 : m_heads.back()->GetPitchWord();
}

void CStemChunk::RearrangeNoteHeads()
{
    // Sorting comes first because it also renews the top and bottom pitch, from which the steps
    // after it take the stem's direction and extent.
    SortHeads();
    ArrangeNoteHeads();
    RefreshBeamAndColumn();
    // A head's pitch or accidental changes the accidentals in force after it.
    if (CMeasure* measure = GetMeasure())
        measure->UpdateClefAndKeyContext();
}

bool CStemChunk::IsOnStaffAbove() const
{
    // Tests the lowest head: if even that one lies on the staff above, the whole chord does.
    return !m_heads.empty() && StaffCodeOf(m_bottomPitch) == kStaffAboveCode;
}

bool CStemChunk::IsOnStaffBelow() const
{
    // The mirror case, tested on the highest head.
    return !m_heads.empty() && StaffCodeOf(m_topPitch) == kStaffBelowCode;
}

bool CStemChunk::IsOnOwnStaff() const
{
    // A chord spread over two staves fails this test and both tests above, and so does a stem
    // without heads; callers cannot take one of them as the opposite of another.
    return !m_heads.empty() && StaffCodeOf(m_topPitch) == kOwnStaffCode
           && StaffCodeOf(m_bottomPitch) == kOwnStaffCode;
}

// Reads the cached pitches, which are as current as the last refresh of the heads; CollectNotes
// works them out afresh.
void CStemChunk::CollectMidiPitches(std::vector<int>& pitches) const
{
    for (const auto& head : m_heads)
        pitches.push_back(head->GetMidiPitchCache());
}

void CStemChunk::CollectNotes(NotePitchList& notes) const
{
    for (const auto& head : m_heads)
        notes.emplace_back(head.get(), head->GetMidiPitch(false));
}

void CStemChunk::CollectNoteHeads(std::set<CNoteChunk*>& heads) const
{
    for (const auto& head : m_heads)
        heads.insert(head.get());
}

void CStemChunk::RefreshHeadPitches()
{
    for (auto& head : m_heads)
        head->RefreshMidiPitchCache();
}

// Enters the chord's accidentals into the caller's running state for one staff. Heads are taken in
// list order, so of two on the same step the later one decides.
void CStemChunk::ApplyAccidentals(AccidentalState& state, int32_t staffCode) const
{
    const CVerticalEventChunk* column = GetVerticalEvent();
    const CClefChunk* columnClef = column ? column->GetClef() : nullptr;
    // Without a column clef, or with a percussion clef, the whole chord leaves the state as it
    // was.
    if (!columnClef || columnClef->GetKind() == kClefPercussion)
        return;
    for (const auto& head : m_heads) {
        if (head->GetStaffCode() != staffCode || !IsEffectiveAccidental(head->GetAccidental()))
            continue;
        const CClefChunk* clef = head->GetClef();
        // This clef is looked up for each head, as it need not be the column's; a tablature head
        // is skipped and the others still count.
        if (!clef || clef->GetKind() == kClefTablature)
            continue;
        int alteration = 0;
        // The mask drops the low two bits, so codes that differ just there share a case; the
        // alteration is then taken from the full code. A natural must write its 0, or an earlier
        // sharp on the step would stay in force. Other codes leave the state alone.
        switch (head->GetAccidental() & ~0x03) {
        case kAccidentalNatural: alteration = 0; break;
        case kAccidentalFlat:
        case kAccidentalDoubleFlat:
        case kAccidentalSharp:
        case kAccidentalDoubleSharp: alteration = AccidentalAlteration(head->GetAccidental()); break;
        default: continue;
        }
        // A step below the clef's range has no entry in the state.
        WriteAccidentalState(state, head->ComputeDiatonicIndex(), alteration);
    }
}

void CStemChunk::RefreshDiatonicCaches(int32_t staffCode)
{
    for (auto& head : m_heads)
        if (head->GetStaffCode() == staffCode)
            head->RefreshDiatonicCache();
}

// Heads without a page rectangle are skipped. If none has one, this gives 0x7FFFFFFF while
// GetImageRight gives 0, so a left edge beyond the right one means that there is no image.
int32_t CStemChunk::GetImageLeft() const
{
    int32_t edge = kNoImageEdge;
    for (const auto& head : m_heads)
        if (head->GetPageRect().HasPage())
            edge = std::min(edge, head->GetPageRect().left);
    return edge;
}

int32_t CStemChunk::GetImageRight() const
{
    int32_t edge = 0;
    for (const auto& head : m_heads)
        if (head->GetPageRect().HasPage())
            edge = std::max(edge, head->GetPageRect().right);
    return edge;
}

// With no head on a page the result is again 0x7FFFFFFF, against 0 from GetImageBottom.
int32_t CStemChunk::GetImageTop() const
{
    int32_t edge = kNoImageEdge;
    for (const auto& head : m_heads)
        if (head->GetPageRect().HasPage())
            edge = std::min(edge, head->GetPageRect().top);
    return edge;
}

int32_t CStemChunk::GetImageBottom() const
{
    int32_t edge = 0;
    for (const auto& head : m_heads)
        if (head->GetPageRect().HasPage())
            edge = std::max(edge, head->GetPageRect().bottom);
    return edge;
}

// Adds to sum and count instead of setting them, so one pair can gather several stems; the caller
// sets the starting values.
void CStemChunk::SumHeadImageWidths(int32_t& sum, int& count) const
{
    // Stored rectangles are untrusted: the width and the sum are taken in 64 bits.
    int64_t total = sum;
    for (const auto& head : m_heads) {
        const CPageRect& rect = head->GetPageRect();
        if (!rect.HasPage())
            continue;
        total += int64_t{rect.right} - rect.left;
        ++count;
    }
    // The sum stops at the int32 limits: 2147483600 plus a width of 100 gives 2147483647 instead
    // of wrapping to a negative number.
    sum = ClampToInt32(total);
}

CNoteChunk* CStemChunk::FindNearestNoteToArc(const ArcCandidate& arc, bool end, int64_t& distance) const
{
    CNoteChunk* nearest = nullptr;
    distance = kNoImageEdge;
    for (const auto& head : m_heads) {
        int64_t d = 0;
        // The strict comparison keeps the earlier head on a tie. When no head matches, the result
        // is null and distance stays at kNoImageEdge.
        if (head->MatchArcEnd(arc, end, d) && d < distance) {
            distance = d;
            nearest = head.get();
        }
    }
    return nearest;
}

// Index 0 follows the ties coming in, any other index those going out. Heads without a tie do not
// count: with two heads tied to one stem and a third untied the answer is that stem, but heads
// tied to two different stems give null.
CDurationChunk* CStemChunk::GetTiedStem(int index) const
{
    CDurationChunk* agreed = nullptr;
    for (const auto& head : m_heads) {
        const CNoteChunk* other = index == 0 ? head->GetTiedFromNote() : head->GetTiedToNote();
        CDurationChunk* stem = other ? other->GetStem() : nullptr;
        if (!stem)
            continue;
        if (agreed && agreed != stem)
            return nullptr;
        agreed = stem;
    }
    return agreed;
}

bool CStemChunk::CanTieAnyForward() const
{
    return std::any_of(m_heads.begin(), m_heads.end(),
                       [](const std::unique_ptr<CNoteChunk>& head) { return head->CanTieForward(); });
}

bool CStemChunk::HasAnyTieOut() const
{
    return std::any_of(m_heads.begin(), m_heads.end(),
                       [](const std::unique_ptr<CNoteChunk>& head) { return head->GetTieOut() != nullptr; });
}

// ------------------------------------------------------------ direction and length

int32_t CStemChunk::GetStemHeight() const
{
    return GetDurationCode() >= kHalfNoteCode ? m_height : 0;
}

int32_t CStemChunk::GetEffectiveHeight() const
{
    // The beam's height counts only while the stem has a beam and a height was set for it, so a
    // value left over from an earlier beam has no effect.
    return HasBeam() && m_beamHeight != kNoBeamHeight ? m_beamHeight : m_height;
}

// A positive height points up; zero and negative heights count as down, and so does a chunk
// without a stem.
bool CStemChunk::IsStemDown() const
{
    if (GetDurationCode() < kHalfNoteCode)
        return true;
    return GetEffectiveHeight() <= 0;
}

int32_t CStemChunk::GetStemEnd() const
{
    return GetDurationCode() < kHalfNoteCode ? 0 : GetEffectiveHeight();
}

int32_t CStemChunk::GetStemTip() const
{
    // The stem is measured from the outer head on its own side, the lowest for a stem down and the
    // highest for a stem up.
    return WrappingSum(GetStemHeight(), FinePosition(IsStemDown() ? m_bottomPitch : m_topPitch));
}

// With plain set, the stored height decides and the beam is ignored. For a top head at 1000, a
// stored height of 2000 and a beam height of -1500, plain gives 3000, while the beamed stem points
// down and gives 1000.
int32_t CStemChunk::GetTop(bool plain) const
{
    const int32_t top = FinePosition(m_topPitch);
    if (GetDurationCode() < kHalfNoteCode)
        return top;
    if (plain)
        return m_height > 0 ? WrappingSum(m_height, top) : top;
    return IsStemDown() ? top : WrappingSum(GetEffectiveHeight(), top);
}

int32_t CStemChunk::GetBottom(bool plain) const
{
    const int32_t bottom = FinePosition(m_bottomPitch);
    if (GetDurationCode() < kHalfNoteCode)
        return bottom;
    // Height 0 takes the downward branch here too, in keeping with IsStemDown, and adds nothing.
    if (plain)
        return m_height <= 0 ? WrappingSum(m_height, bottom) : bottom;
    return IsStemDown() ? WrappingSum(GetEffectiveHeight(), bottom) : bottom;
}

int32_t CStemChunk::GetFlagTop() const
{
    const int code = GetDurationCode();
    if (code < kEighthCode)
        return 0;
    // The integer division lengthens the flags at every second code: 1536 for code 5, 1792 for
    // codes 7 and 8, and 2048 for code 9. GetFlagBottom must use the same extent.
    const int32_t extent = ((code - kEighthCode) / 2) * 256 + 1536;
    return IsStemDown() ? WrappingSum(GetBottom(), extent) : GetTop();
}

int32_t CStemChunk::GetFlagBottom() const
{
    const int code = GetDurationCode();
    if (code < kEighthCode)
        return 0;
    const int32_t extent = ((code - kEighthCode) / 2) * 256 + 1536;
    // The flags run from the free end of the stem back towards the heads, so a stem down starts at
    // its bottom and a stem up ends this far below its top.
    return IsStemDown() ? GetBottom() : WrappingDifference(GetTop(), extent);
}

void CStemChunk::SetHeight(int32_t height)
{
    // The sign of the height sets the direction, so the heads are arranged again after it is
    // stored.
    m_height = height;
    ArrangeNoteHeads();
}

bool CStemChunk::ChangeHeightUndoable(CEditTransaction* transaction, int32_t height)
{
    // When the transaction records, the change is left to the operation and the result is that of
    // Record; otherwise it is made at once and succeeds.
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpStemHeight>(*this, height));
    SetStemHeight(*this, height);
    return true;
}

// ------------------------------------------------------------ parameters and articulations

int32_t CStemChunk::GetParam(int number) const
{
    switch (number) {
    case kParamPartialBeamSide: return GetPartialBeamSide();
    case kParamStaccatoLength: return m_articulations[CStemArticulations::kStaccatoLength];
    case kParamTenutoLength: return m_articulations[CStemArticulations::kTenutoLength];
    case kParamAccentVelocity: return m_articulations[CStemArticulations::kAccentVelocity];
    default: return CDurationChunk::GetParam(number);
    }
}

void CStemChunk::SetParam(int number, int32_t value)
{
    // The lengths and the velocity are stored as single bytes, so a larger value keeps its low
    // eight bits: 300 becomes 44. Unknown numbers go on to the base class.
    switch (number) {
    case kParamPartialBeamSide: SetPartialBeamSide(value); break;
    case kParamStaccatoLength:
        m_articulations[CStemArticulations::kStaccatoLength] = static_cast<uint8_t>(value);
        break;
    case kParamTenutoLength:
        m_articulations[CStemArticulations::kTenutoLength] = static_cast<uint8_t>(value);
        break;
    case kParamAccentVelocity:
        m_articulations[CStemArticulations::kAccentVelocity] = static_cast<uint8_t>(value);
        break;
    default: CDurationChunk::SetParam(number, value); break;
    }
}

void CStemChunk::SetArticulations(const CStemArticulations& record)
{
    m_articulations = record;
    // The refresh is handed just the chunk, so the new record must be stored before it.
    RefreshMidiGroups();
}

bool CStemChunk::ChangeArticulationsUndoable(CEditTransaction* transaction,
                                             const CStemArticulations& record)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpStemArticulationChg>(*this, record));
    SetArticulations(record);
    return true;
}

void CStemChunk::TakeNewChunkSettingsUndoable(CEditTransaction* transaction)
{
    CDurationChunk::TakeNewChunkSettingsUndoable(transaction);
    const CMeasure* measure = GetMeasure();
    // The settings come from the measure, so a stem outside a measure keeps its record.
    if (!measure)
        return;
    // Works on a copy in which three bytes change, so the marks on the stem are kept.
    CStemArticulations record = m_articulations;
    record[CStemArticulations::kStaccatoLength] =
        static_cast<uint8_t>(measure->GetModelSetting(CStemArticulations::kStaccatoLengthSetting));
    record[CStemArticulations::kTenutoLength] =
        static_cast<uint8_t>(measure->GetModelSetting(CStemArticulations::kTenutoLengthSetting));
    record[CStemArticulations::kAccentVelocity] =
        static_cast<uint8_t>(measure->GetModelSetting(CStemArticulations::kAccentVelocitySetting));
    // An equal record is not passed on, which avoids an undo step that changes nothing.
    if (record != m_articulations)
        ChangeArticulationsUndoable(transaction, record);
}

void CStemChunk::RefreshMidiGroups()
{
    RefreshChunkMarkingGroups(this);
}

// ------------------------------------------------------------ grace, tremolo, spans

bool CStemChunk::IsGrace() const
{
    // Grace is a property of the column, so a stem without a column does not count as grace.
    const CVerticalEventChunk* column = GetVerticalEvent();
    return column && column->IsGrace();
}

namespace {

const CLongTremoloChunkData* AsTremolo(const CLongChunkData* data)
{
    // LinkSpan accepts any span data with the tremolo tag, so the class is checked here as well;
    // the callers treat null as no tremolo.
    return data && data->GetTag() == CLongTremoloChunkData::kTag ? dynamic_cast<const CLongTremoloChunkData*>(data)
                                                                 : nullptr;
}

} // namespace

bool CStemChunk::IsTremoloFirst() const
{
    const CLongTremoloChunkData* tremolo = AsTremolo(m_tremolo);
    return tremolo && tremolo->GetFirstStem() == this;
}

CDurationChunk* CStemChunk::GetLinkedChunk() const
{
    const CLongTremoloChunkData* tremolo = AsTremolo(m_tremolo);
    return tremolo ? tremolo->GetOtherStem(this) : nullptr;
}

// Gives the stem with which this one can form a two-stem tremolo, or null. The partner must be the
// next chunk of the same voice in the same measure, so a rest between them or a barline rules it
// out.
CStemChunk* CStemChunk::CanFormTremolo() const
{
    const CMeasure* measure = GetMeasure();
    CDurationChunk* next = measure ? measure->FindNextVoiceChunk(this, GetVoiceSlot()) : nullptr;
    if (!next || next->GetTag() != kTag)
        return nullptr;
    auto* other = static_cast<CStemChunk*>(next);
    if (IsGrace() || other->IsGrace() || IsInTremolo() || other->IsInTremolo())
        return nullptr;
    if (GetDurationCode() != other->GetDurationCode() || GetDots() != other->GetDots())
        return nullptr;
    // Shorter notes must be free of beams on both sides; half and quarter notes skip this test.
    if (GetDurationCode() >= kEighthCode && (HasBeam() || other->HasBeam()))
        return nullptr;
    return other;
}

void CStemChunk::JoinSlur(CSlurChunkData* slur)
{
    if (!slur || Contains(m_slurs, slur))
        return;
    // Listed before the slur is told, so that a call back into JoinSlur finds it there and
    // returns. LeaveSlur erases first for the same reason.
    m_slurs.push_back(slur);
    slur->AddCoveredStem(this);
}

void CStemChunk::LeaveSlur(CSlurChunkData* slur)
{
    if (!slur || !Contains(m_slurs, slur))
        return;
    Erase(m_slurs, slur);
    slur->RemoveCoveredStem(this);
}

// One-sided, unlike JoinSlur: only the stem's list changes and the hairpin is not called. Octave
// lines and trills work the same way. Null and repeated joins are ignored.
void CStemChunk::JoinHairpin(CLongChunkData* hairpin)
{
    if (hairpin && !Contains(m_hairpins, hairpin))
        m_hairpins.push_back(hairpin);
}

void CStemChunk::LeaveHairpin(CLongChunkData* hairpin)
{
    Erase(m_hairpins, hairpin);
}

void CStemChunk::JoinOctaveLine(CLongChunkData* line)
{
    if (line && !Contains(m_octaveLines, line))
        m_octaveLines.push_back(line);
}

void CStemChunk::LeaveOctaveLine(CLongChunkData* line)
{
    Erase(m_octaveLines, line);
}

void CStemChunk::JoinTrill(CLongChunkData* trill)
{
    if (trill && !Contains(m_trills, trill))
        m_trills.push_back(trill);
}

void CStemChunk::LeaveTrill(CLongChunkData* trill)
{
    Erase(m_trills, trill);
}

CSlurChunkData* CStemChunk::GetSlur(int index) const
{
    return EntryAt(m_slurs, index);
}

CLongChunkData* CStemChunk::GetTrill(int index) const
{
    return EntryAt(m_trills, index);
}

// Counts in octaves over all lines on the stem: one line of the raising kind and two others give 1
// - 1 - 1 = -1.
int CStemChunk::GetOctaveShift() const
{
    int shift = 0;
    for (const CLongChunkData* line : m_octaveLines)
        shift += line->GetKind() == kOctaveUpKind ? 1 : -1;
    return shift;
}

// ------------------------------------------------------------ beam

const CLongChunkData* CStemChunk::GetBeamData() const
{
    return GetBeam();
}

void CStemChunk::LinkSpan(CScoreObject* object)
{
    // Only a data object whose record lists this stem: it lets go of the
    // stem when it is destroyed, so the link never outlives it.
    if (!object->IsPendingId(CLongChunkData::kMembersList, GetId()))
        return;
    if (object->GetTag() == kTremoloTag) {
        // The first tremolo to arrive is kept and a later one is ignored.
        if (!m_tremolo)
            m_tremolo = dynamic_cast<CLongChunkData*>(object);
        return;
    }
    // The beam takes the stem into its list from its own side of the link
    // pass; a second beam that lists the stem lets it go again, so that no
    // beam keeps a stem that does not point back.
    auto* beam = dynamic_cast<CBeamChunkData*>(object);
    // An object with the beam tag but another class is left out.
    if (!beam)
        return;
    if (!GetBeam())
        StoreBeam(beam);
    else if (GetBeam() != beam)
        beam->DropStem(this);
}

void CStemChunk::LeaveBeam()
{
    // Both pointers are saved and then cleared before either object is called, so a callback sees
    // a stem that has already left its beam.
    CBeamChunkData* beam = GetBeam();
    CBeamChunk* piece = GetBeamPiece();
    StoreBeam(nullptr);
    SetBeamPiece(nullptr);
    if (piece)
        piece->RemoveStem(this);
    if (beam)
        beam->DropStem(this);
}

bool CStemChunk::SetBeam(CBeamChunkData* beam)
{
    CBeamChunkData* old = GetBeam();
    // This return also ends the mutual calls: when AddStem comes back here with the same beam,
    // there is nothing more to do.
    if (beam == old)
        return false;
    StoreBeam(beam);
    // The old beam is told only if it still lists the stem, which it may not when the removal
    // began on its side.
    if (old && old->HasStem(this))
        old->RemoveStem(this);
    // The beam calls back and finds itself set.
    if (beam)
        beam->AddStem(this);
    // Joining or leaving a beam can change the height in force and with it the stem's direction.
    ArrangeNoteHeads();
    return true;
}

void CStemChunk::SetBeamHeight(int32_t y)
{
    // The direction is read first because it depends on m_beamHeight, which the next line
    // replaces. The height is stored relative to the outer head: y 5000 with that head at 2000
    // gives 3000.
    const bool down = IsStemDown();
    m_beamHeight = WrappingDifference(y, FinePosition(down ? m_bottomPitch : m_topPitch));
    ArrangeNoteHeads();
    const CBeamChunkData* beam = GetBeam();
    if (!beam || beam->IsFirstStemDown() == IsStemDown())
        return;
    // A beam on the other side than the stem points ends at its outer line.
    const int lines = std::max(GetDurationCode() - 4, 0);
    // Makes the stem longer, away from its heads. Code 6 has two lines, so the correction is 2 *
    // 375 - 188 = 562, or 281 for a grace stem. A stem up adds it and a stem down subtracts it.
    int32_t correction = lines * 375 - 188;
    if (IsGrace())
        correction /= 2;
    m_beamHeight = IsStemDown() ? WrappingDifference(m_beamHeight, correction) : WrappingSum(m_beamHeight, correction);
}

void CStemChunk::RefreshBeamAndColumn()
{
    // The beam is refreshed before the column; a stem without a beam still refreshes its column.
    if (CBeamChunkData* beam = GetBeam())
        beam->Refresh();
    RefreshColumn();
}

namespace {

// The begin (end) markers of the spans that start (end) at the stem's column
// go one unit left (right) of x, unless the marker lies in the stem's measure
// on the right side of x already and keep is set (or, with oneMemberKeeps,
// the span covers at most one member).
void FollowStemColumn(const CStemChunk& stem, const std::vector<CLongChunkData*>& spans, bool atEnd,
                      CEditTransaction* transaction, int32_t x, bool force, bool keep, bool oneMemberKeeps)
{
    CMeasure* measure = stem.GetMeasure();
    const CVerticalEventChunk* column = stem.GetVerticalEvent();
    // Without a measure or a column there is nothing for the markers to follow.
    if (!measure || !column)
        return;
    for (CLongChunkData* span : spans) {
        CLongChunkEnd* marker = atEnd ? span->GetEnd() : span->GetBegin();
        if (!marker || !(atEnd ? span->EndsAtEvent(column) : span->StartsAtEvent(column)))
            continue;
        const bool here = marker->GetMeasure() == measure;
        // A marker in another measure is brought over only with force set.
        if (!force && !here)
            continue;
        const bool onSide = atEnd ? marker->GetXPosition() <= x : marker->GetXPosition() >= x;
        // For a begin marker in this measure and x at 100: one at 120 stays when keep is set and
        // otherwise goes to 99, and one at 80 goes to 99 either way. The force flag does not
        // override this exception.
        if (here && onSide && (keep || (oneMemberKeeps && span->GetMemberCount() <= 1)))
            continue;
        marker->ChangeMeasureAndMoveUndoable(transaction, measure, atEnd ? x + 1 : x - 1);
        // The span may now cover other measures than before the move, so its per-measure pieces
        // are built anew.
        span->RebuildMeasureChunks();
    }
}

void FollowAllSpans(CStemChunk& stem, bool atEnd, CEditTransaction* transaction, int32_t x, bool force, bool keep)
{
    // The lists change while the spans collect their stems again.
    std::vector<CLongChunkData*> spans(stem.GetSlurs().begin(), stem.GetSlurs().end());
    spans.insert(spans.end(), stem.GetHairpins().begin(), stem.GetHairpins().end());
    spans.insert(spans.end(), stem.GetOctaveLines().begin(), stem.GetOctaveLines().end());
    // Slurs, hairpins and octave lines that cover at most one member may keep their marker. Trills
    // are passed separately with that exception off, so a trill over a single stem still follows
    // its column.
    FollowStemColumn(stem, spans, atEnd, transaction, x, force, keep, true);
    // Copied after the first pass, so the trills are those listed once the other spans have moved.
    const std::vector<CLongChunkData*> trills = stem.GetTrills();
    FollowStemColumn(stem, trills, atEnd, transaction, x, force, keep, false);
}

} // namespace

void CStemChunk::RebuildSpansStartingHere(CEditTransaction* transaction, int32_t x, bool force, bool keep)
{
    // The base class handles its own spans first, then those listed on the stem follow with the
    // same arguments.
    CDurationChunk::RebuildSpansStartingHere(transaction, x, force, keep);
    FollowAllSpans(*this, false, transaction, x, force, keep);
}

void CStemChunk::RebuildSpansEndingHere(CEditTransaction* transaction, int32_t x, bool force, bool keep)
{
    CDurationChunk::RebuildSpansEndingHere(transaction, x, force, keep);
    FollowAllSpans(*this, true, transaction, x, force, keep);
}
