/*
 * Implements the staff note head, which stores a written pitch and works out its sound from its
 * surroundings. Clef, accidental state and measure are looked up on demand through the stem and
 * its column, so a head without a stem falls back to defaults. A change of pitch or accidental is
 * stored first, then the stem rearranges its heads and the MIDI side is refreshed. Ties join heads
 * into chains: pitch edits can spread along them in both directions, while the sounding pitch is
 * traced back to the first head. Reading a record leaves only pending ids; the link pointers are
 * set later from the other end.
 */
#include "score/symbols/Note.h"

#include <algorithm>
#include <array>

#include "score/edit/EditTransaction.h"
#include "score/edit/NoteOperations.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/PlaybackLink.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Clef.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/VerticalEvent.h"
#include "midi/ScoreSync.h"

namespace {

// Written since this version: the sounding pitch as last computed.
constexpr uint16_t kFirstVersionWithMidiPitchByte = 579;
// The writer's flag asking for freshly computed caches.
constexpr uint32_t kWriteFreshValues = 2;
// Written ahead of the link ids, so Read knows how many ids to consume.
constexpr uint16_t kStoredLinkCount = 4;

// Semitones above C for the seven diatonic steps. DiatonicToMidiPitch picks one by index mod 7.
constexpr std::array<int, 7> kScaleSteps = {0, 2, 4, 5, 7, 9, 11};

// The tie links are typed as general long-chunk data; this tag is tested before one is followed as
// a tie.
constexpr Tag kTieTag = MakeTag("tie-");

} // namespace

// ------------------------------------------------------------ pitch helpers

int AccidentalAlteration(int accidental)
{
    // The mask clears the two low bits but keeps the courtesy bit. So 33 becomes 32 and gives -1,
    // while a courtesy flat, 36, stays 36 and gives 0.
    switch (accidental & ~0x03) {
    case kAccidentalFlat: return -1;
    case kAccidentalDoubleFlat: return -2;
    case kAccidentalSharp: return 1;
    case kAccidentalDoubleSharp: return 2;
    default: return 0;
    }
}

bool IsEffectiveAccidental(int accidental)
{
    // A plain natural (8) passes although its alteration is 0, because it still overrides the
    // column's state; a courtesy natural (12) does not.
    return accidental != 0 && (accidental & kAccidentalCourtesyBit) == 0;
}

AccidentalExtent GetAccidentalExtent(int accidental)
{
    // The whole byte is matched, without masking. Courtesy forms have rows of their own because
    // they are wider: a natural is 3 quarter widths, its courtesy form 6.
    switch (accidental) {
    case 8: return {3, 3, 3};
    case 12:
    case 132: return {3, 3, 6};
    case 32: return {4, 2, 3};
    case 36: return {4, 3, 6};
    case 48: return {4, 2, 6};
    case 52: return {4, 3, 8};
    case 128: return {3, 3, 4};
    case 192: return {1, 1, 4};
    case 196: return {1, 1, 6};
    default: return {};
    }
}

int DiatonicToMidiPitch(int diatonicIndex, int alteration, int octaveShift)
{
    // Must come before the table lookup: in C++ -1 % 7 is -1, which would index outside the array.
    if (diatonicIndex < 0)
        return 0;
    // Wide enough for any stored step; the result is kept in int range.
    return ClampToInt32(int64_t{alteration} + kScaleSteps[static_cast<std::size_t>(diatonicIndex % 7)]
                        + (int64_t{diatonicIndex / 7} + octaveShift) * 12);
}

// ------------------------------------------------------------ CNoteBaseChunk

CNoteBaseChunk::CNoteBaseChunk(Tag tag, int32_t id) : CChunk(tag, id) {}

CNoteBaseChunk::~CNoteBaseChunk() = default;

bool CNoteBaseChunk::IsHighlighted() const
{
    // Either flag is enough here, whereas IsHidden lets the stem's answer replace the head's own.
    if (CChunk::IsHighlighted())
        return true;
    const CDurationChunk* stem = GetStem();
    return stem && stem->IsHighlighted();
}

bool CNoteBaseChunk::IsHidden() const
{
    const CDurationChunk* stem = GetStem();
    return stem ? stem->IsHidden() : CChunk::IsHidden();
}

int CNoteBaseChunk::GetVoice() const
{
    const CDurationChunk* stem = GetStem();
    return stem ? stem->GetVoiceSlot() : -1;
}

void CNoteBaseChunk::DeleteSelf()
{
    // The stem hands the head back; without a stem nobody else owns it.
    CDurationChunk* stem = GetStem();
    // The stem pointer was fetched above, before anything is taken apart. The tag test makes the
    // cast to CNoteChunk valid. The object is gone when this returns, so callers must not touch
    // the head afterwards.
    RemoveNoteMidiTwin(this);
    if (stem && GetTag() == CNoteChunk::kTag)
        stem->RemoveNote(static_cast<CNoteChunk*>(this));
    SetMidiPartner(nullptr);
    delete this;
}

CMidiNote* CNoteBaseChunk::GetMidiNote() const
{
    // Null both when there is no partner and when the partner is not a MIDI note.
    return dynamic_cast<CMidiNote*>(GetMidiPartner());
}

void CNoteBaseChunk::RefreshMidiPitchCache()
{
    // Passing false means a tied head caches the pitch of its chain's first head, not its own.
    m_midiPitchCache = GetMidiPitch(false);
}

// ------------------------------------------------------------ CNoteChunk

CNoteChunk::CNoteChunk(int32_t id, int32_t pitchWord, int accidental)
    : CNoteBaseChunk(kTag, id), m_pitchWord(pitchWord), m_accidental(accidental)
{
}

// The loop runs over copies of the four pointers, so callbacks that clear the members do not
// disturb it.
CNoteChunk::~CNoteChunk()
{
    // Each data object drops the head; it calls back to clear the link.
    for (CLongChunkData* link : {m_glissandoOut, m_glissandoIn, m_tieOut, m_tieIn})
        if (link)
            link->DeassociateMember(this);
}

void CNoteChunk::ResetLinkLists()
{
    CChunk::ResetLinkLists();
    // Id 0 stands for no object, the same value WriteBody stores for an empty link.
    m_pendingIds[kStemList].assign(1, 0);
    m_pendingIds[kLinkList].assign(kLinkCount, 0);
}

// The order of the reads is the record layout and must stay in step with WriteBody.
void CNoteChunk::Read(CEnfReadStream& stream)
{
    CChunk::Read(stream);
    // Sizes the pending lists before ids are stored into them by index.
    ResetLinkLists();
    m_pendingIds[kStemList][0] = stream.ReadI32();
    m_pitchWord = stream.ReadI32();
    m_accidental = stream.ReadU8();
    // The caches are kept as stored; every use checks them.
    m_diatonicCache = stream.ReadU8();
    // Read as signed because flats are negative: -1 is written as 0xFF and comes back as -1.
    m_alterationCache = stream.ReadI8();
    // Older records lack this byte; reading it anyway would shift every later field.
    if (stream.Version() >= kFirstVersionWithMidiPitchByte)
        StoreMidiPitchCache(stream.ReadU8());
    // Every stored id is consumed, even those past the fourth, to keep the stream aligned. With
    // fewer than four, the remaining slots keep 0.
    const uint16_t count = stream.ReadU16();
    std::vector<int32_t>& links = m_pendingIds[kLinkList];
    for (uint16_t i = 0; i < count; ++i) {
        const int32_t id = stream.ReadI32();
        if (i < kLinkCount)
            links[i] = id;
    }
    // The plain store is used, so loading does not trigger a MIDI refresh as SetVelocity would.
    StoreVelocity(stream.ReadU8());
    m_headKind = stream.ReadU8();
    m_pageRect.Read(stream);
}

void CNoteChunk::Link(CScoreObject*)
{
    // Every link of a head is set from the other side when that record names
    // the head: the stem lists its heads, ties and glissandi their notes
    // (SetTieLink, SetGlissandoLink). So a link never outlives its object.
}

void CNoteChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    // Without the flag the diatonic and alteration caches go out as they stand. The MIDI pitch
    // below is recomputed on every write.
    if ((flags & kWriteFreshValues) != 0) {
        RefreshDiatonicCache();
        RefreshAlterationCache();
    }
    RefreshMidiPitchCache();
    stream.WriteI32(m_stem ? m_stem->GetId() : 0);
    stream.WriteI32(m_pitchWord);
    stream.WriteU8(static_cast<uint32_t>(m_accidental) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(m_diatonicCache) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(m_alterationCache) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(GetMidiPitchCache()) & 0xFF);
    stream.WriteU16(kStoredLinkCount);
    // Same order as the Link enum, since Read files the ids by position.
    for (const CLongChunkData* link : {m_tieIn, m_tieOut, m_glissandoIn, m_glissandoOut})
        stream.WriteI32(link ? link->GetId() : 0);
    stream.WriteU8(static_cast<uint32_t>(GetVelocity()) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(m_headKind) & 0xFF);
    m_pageRect.Write(stream);
}

bool CNoteChunk::SetStem(CDurationChunk* stem)
{
    if (stem == m_stem)
        return false;
    // Refused before the old stem is touched, so a failed call changes nothing. It also makes the
    // cast below valid.
    if (stem && stem->GetTag() != CStemChunk::kTag)
        return false;
    if (m_stem) {
        // The old stem hands the head back before the new one takes it.
        CStemChunk* old = m_stem;
        // Cleared first, so the head no longer points at the old stem while that stem removes it.
        m_stem = nullptr;
        old->RemoveNote(this);
    }
    // Null is allowed and only detaches the head. Otherwise the head already points at the new
    // stem when AddNote runs.
    m_stem = static_cast<CStemChunk*>(stem);
    if (m_stem)
        m_stem->AddNote(this);
    return true;
}

void CNoteChunk::SetPendingTieId(bool incoming, int32_t id)
{
    // The lists may not have been sized yet. Sizing them resets everything, so a stem id already
    // stored is saved and put back.
    if (m_pendingIds.size() <= kLinkList || m_pendingIds[kLinkList].size() < kLinkCount) {
        const int32_t stemId =
            m_pendingIds.empty() || m_pendingIds[kStemList].empty() ? 0 : m_pendingIds[kStemList][0];
        ResetLinkLists();
        m_pendingIds[kStemList][0] = stemId;
    }
    m_pendingIds[kLinkList][incoming ? kTieIn : kTieOut] = id;
}

// ---- parameters

int32_t CNoteChunk::GetParam(int number) const
{
    // Both pitch numbers read the same word; they differ only when set.
    switch (number) {
    case kParamAccidental: return m_accidental;
    case kParamPitchWithTies:
    case kParamPitch: return m_pitchWord;
    case kParamVelocity: return GetVelocity();
    case kParamHeadKind: return m_headKind;
    default: return 0;
    }
}

void CNoteChunk::SetParam(int number, int32_t value)
{
    // The undoable edits use these numbers too. Number 1 carries the word along the tie chain,
    // number 2 changes this head alone. The head kind is stored without a stem or MIDI update.
    switch (number) {
    case kParamAccidental: SetAccidental(value); break;
    case kParamPitchWithTies: SetPitchWord(value, false); break;
    case kParamPitch: SetPitchWord(value, true); break;
    case kParamVelocity: SetVelocity(value); break;
    case kParamHeadKind: m_headKind = value; break;
    default: break;
    }
}

void CNoteChunk::SetAccidental(int accidental)
{
    m_accidental = accidental;
    // Follows the store, so the stem arranges its heads with the new accidental in place.
    if (m_stem)
        m_stem->RearrangeNoteHeads();
    RefreshNoteMidi(this);
}

void CNoteChunk::SetPitchWord(int32_t word, bool thisHeadOnly)
{
    // A tie chain takes the word head by head; the walk stops at heads that
    // already have it, so a chain that loops ends too.
    std::vector<CNoteChunk*> pending = {this};
    // The starting head is handled even if it already has the word, so it is still rearranged and
    // refreshed and its neighbours are still visited.
    bool first = true;
    while (!pending.empty()) {
        CNoteChunk* head = pending.back();
        pending.pop_back();
        // Skipping here also means the walk does not go past such a head. In a chain A-B-C changed
        // at B, the order is B, C, A, and each return to B ends here.
        if (!first && head->m_pitchWord == word)
            continue;
        first = false;
        head->m_pitchWord = word;
        if (head->m_stem)
            head->m_stem->RearrangeNoteHeads();
        RefreshNoteMidi(head);
        // Leaves before the neighbours are queued, which confines the change to one head.
        if (thisHeadOnly)
            break;
        if (CNoteChunk* from = head->GetTiedFromNote())
            pending.push_back(from);
        if (CNoteChunk* to = head->GetTiedToNote())
            pending.push_back(to);
    }
}

// ---- links

CLongChunkData* CNoteChunk::GetLink(int index) const
{
    switch (index) {
    case kTieIn: return m_tieIn;
    case kTieOut: return m_tieOut;
    case kGlissandoIn: return m_glissandoIn;
    case kGlissandoOut: return m_glissandoOut;
    default: return nullptr;
    }
}

void CNoteChunk::SetTieLink(CLongChunkData* tie, bool incoming)
{
    if (incoming)
        m_tieIn = tie;
    else
        m_tieOut = tie;
    // The MIDI notes tie and untie with the heads.
    RefreshNoteMidi(this);
    // The partner is found through the link just stored, so a null tie yields none.
    if (CNoteChunk* other = incoming ? GetTiedFromNote() : GetTiedToNote())
        RefreshNoteMidi(other);
}

void CNoteChunk::SetGlissandoLink(CLongChunkData* glissando, bool incoming)
{
    // Unlike a tie, a glissando plays no part in GetMidiPitch, so no MIDI refresh follows.
    if (incoming)
        m_glissandoIn = glissando;
    else
        m_glissandoOut = glissando;
}

// ---- the stem's values

bool CNoteChunk::IsGrace() const
{
    return m_stem && m_stem->IsGrace();
}

int32_t CNoteChunk::GetColumnTime() const
{
    return m_stem ? m_stem->GetTime() : 0;
}

int CNoteChunk::GetStemDurationCode() const
{
    return m_stem ? m_stem->GetDurationCode() : 0;
}

int CNoteChunk::GetStemDots() const
{
    return m_stem ? m_stem->GetDots() : 0;
}

bool CNoteChunk::IsOnNormalSide() const
{
    // A head without a stem is treated like one on an up stem, with left as its normal side.
    const bool down = m_stem && m_stem->IsStemDown();
    return m_columnSide == (down ? CStemChunk::kRightColumn : CStemChunk::kLeftColumn);
}

int CNoteChunk::GetHeadColumnOffset() const
{
    if (!m_stem)
        return 0;
    int offset = m_stem->GetHorizontalOffset();
    // Four quarters are one head width: the right column moves over only when the left one is
    // occupied. With a stem offset of 2 the result is 6, one and a half widths.
    if (m_columnSide == CStemChunk::kRightColumn && m_stem->HasLeftColumnHeads())
        offset += 4;
    return offset;
}

// ---- pitch

CClefChunk* CNoteChunk::GetClef() const
{
    // Heads drawn on a neighbouring staff take that staff's clef from the
    // visiting column; without a neighbour they have none.
    const CVeBaseChunk* context = GetContextColumn();
    return context ? context->GetClef() : nullptr;
}

const CVeBaseChunk* CNoteChunk::GetContextColumn() const
{
    // Null if the head has no stem or the stem no column. GetClef then answers null too, and the
    // pitch methods take their no-clef branches.
    const CVerticalEventChunk* column = m_stem ? m_stem->GetVerticalEvent() : nullptr;
    return column ? column->GetContextColumn(GetStaffCode()) : nullptr;
}

int CNoteChunk::ComputeDiatonicIndex() const
{
    // A step equal to the clef's offset gives middle C, 35. Two steps higher gives 37, which
    // DiatonicToMidiPitch turns into 4 + 5 x 12 = 64.
    const CClefChunk* clef = GetClef();
    if (!clef)
        return GetStep();
    // Kept in int range for any stored step.
    return ClampToInt32(int64_t{GetStep()} - clef->GetOffset() + kMiddleCDiatonic);
}

int CNoteChunk::GetStateAlteration() const
{
    const CVeBaseChunk* context = GetContextColumn();
    // Without a clef ComputeDiatonicIndex returns the raw step, which must not be used to look up
    // the state.
    if (!context || !GetClef())
        return 0;
    // A step below the clef's range has no entry in the state.
    return ReadAccidentalState(context->GetStateAfter(), ComputeDiatonicIndex());
}

void CNoteChunk::RefreshDiatonicCache()
{
    m_diatonicCache = ComputeDiatonicIndex();
}

void CNoteChunk::RefreshAlterationCache()
{
    if (!GetClef()) {
        m_alterationCache = 0;
        return;
    }
    int alteration = GetStateAlteration();
    // A tied head may carry no accidental while its column's state is 0, for instance after a
    // barline; it then takes the earlier head's alteration. That value is the earlier head's
    // cache, so it must be refreshed first, from the start of the chain onward. A plain natural
    // blocks the inheritance.
    if (alteration == 0 && (m_accidental & ~0x03) != kAccidentalNatural)
        if (const CNoteChunk* from = GetTiedFromNote())
            alteration = from->m_alterationCache;
    m_alterationCache = alteration;
}

int CNoteChunk::GetMidiPitch(bool own) const
{
    if (!own) {
        // A tied chain sounds its first head; the walk stops on a loop.
        const CNoteChunk* head = this;
        std::vector<const CNoteChunk*> seen;
        // From the last head of A-B-C the walk passes B and stops at A. The starting head is not
        // in the list, hence the separate test against this.
        while (const CNoteChunk* from = head->GetTiedFromNote()) {
            if (std::find(seen.begin(), seen.end(), from) != seen.end() || from == this)
                break;
            seen.push_back(from);
            head = from;
        }
        // Asking with own set skips the walk, so the recursion goes only one level deep.
        if (head != this)
            return head->GetMidiPitch(true);
    }
    // Kind 0 means the column's state decides, which covers both no accidental and a courtesy one.
    // A plain natural keeps kind 8 and so overrides a sharp or flat in the state with 0.
    const int kind = (m_accidental & kAccidentalCourtesyBit) != 0 ? 0 : (m_accidental & ~0x03);
    const CClefChunk* clef = GetClef();
    if (!clef)
        return GetStep();
    const CVeBaseChunk* context = GetContextColumn();
    const CMeasure* measure = context ? context->GetMeasure() : nullptr;
    // Percussion heads take their key from the staff's drum maps, chosen by line count and the
    // full pitch word; accidentals and octave shift are ignored.
    if (clef->GetKind() == kClefPercussion) {
        const CStaff* staff = measure ? measure->GetStaff() : nullptr;
        if (!staff)
            return 0;
        return staff->GetDrumMaps().GetKey(measure->GetVisibleLineCount(), m_pitchWord);
    }
    if (clef->GetKind() == kClefTablature)
        return 0;
    const int d = ComputeDiatonicIndex();
    if (d < 0)
        return 0;
    // Example: index 38 with a sharp gives 5 + 1 + 5 x 12 = 66, and an octave shift of 1 raises it
    // to 78.
    const int alteration = kind == 0 ? GetStateAlteration() : AccidentalAlteration(kind);
    return DiatonicToMidiPitch(d, alteration, m_stem ? m_stem->GetOctaveShift() : 0);
}

// ---- velocity

int CNoteChunk::GetEffectiveVelocity() const
{
    // The dynamics mark's percentage scales the stored value once marks exist.
    return GetVelocity();
}

void CNoteChunk::SetVelocity(int velocity)
{
    StoreVelocity(velocity);
    RefreshNoteMidi(this);
}

bool CNoteChunk::SetVelocityUndoable(CEditTransaction* transaction, int velocity)
{
    bool done = true;
    // Both paths use the same parameter number, so a recorded change and a direct one address the
    // same value.
    if (CEditTransaction::Records(transaction))
        done = transaction->Record(std::make_unique<COpNoteParam>(*this, kParamVelocity, velocity));
    else
        SetParam(kParamVelocity, velocity);
    // Runs on either path, whatever Record answered; that answer is only passed back to the
    // caller.
    if (m_stem)
        m_stem->UpdateVelocityModifier();
    return done;
}

bool CNoteChunk::ChangeEffectiveVelocityUndoable(CEditTransaction* transaction, int effectiveVelocity)
{
    // Stored and effective velocity are currently equal. If GetEffectiveVelocity starts scaling,
    // this has to apply the inverse before storing.
    return SetVelocityUndoable(transaction, effectiveVelocity);
}

// ------------------------------------------------------------ insertion

CNoteChunk* InsertNoteUndoable(CEditTransaction* transaction, CDurationChunk* chunk, int32_t pitchWord)
{
    // A transaction is required even when it does not record, because it supplies the id.
    if (!transaction || !chunk || chunk->GetTag() != CStemChunk::kTag)
        return nullptr;
    auto* stem = static_cast<CStemChunk*>(chunk);
    // Taken up front so that either path creates the head under an id known here, by which it is
    // found again below.
    const int32_t id = transaction->NewObjectId();
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpNoteIns>(*stem, id));
    else
        stem->CreateNote(id);
    CNoteChunk* note = stem->FindMemberById(id);
    // The head is created without a pitch word, which is set as a second undoable step. The result
    // of that step is not checked, so the head is returned either way.
    if (note)
        note->ChangePitchUndoable(transaction, pitchWord, true);
    return note;
}

// ------------------------------------------------------------ ties

CNoteChunk* CNoteChunk::GetTiedFromNote() const
{
    // Note 0 is the head where the tie starts and note 1 the one where it ends. Data with another
    // tag or type counts as no tie.
    const auto* tie = m_tieIn && m_tieIn->GetTag() == kTieTag ? dynamic_cast<CTieChunkData*>(m_tieIn) : nullptr;
    return tie ? tie->GetNote(0) : nullptr;
}

CNoteChunk* CNoteChunk::GetTiedToNote() const
{
    const auto* tie = m_tieOut && m_tieOut->GetTag() == kTieTag ? dynamic_cast<CTieChunkData*>(m_tieOut) : nullptr;
    return tie ? tie->GetNote(1) : nullptr;
}

void CNoteChunk::Audition() const
{
    // The head sounds through its MIDI note: its key, half its length, its instrument
    // (the track's at the note's time when it has none of its own).
    const CMidiNote* note = GetMidiNote();
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (!note || !engine)
        return;
    CMidiInstrument* instrument = note->GetInstrument();
    // The track lookup needs both a track and a measure; lacking either, a null instrument is
    // passed to the engine.
    if (!instrument && note->GetTrack() && note->GetMeasure())
        instrument = note->GetTrack()->GetInstrumentAt(note->GetAbsoluteTime());
    engine->AuditionNote(note->GetKey(), note->GetDuration() / 2, instrument, false);
}

// ------------------------------------------------------------ hit testing

namespace {

// Hit rectangles of the accidental carry their tool layer.
constexpr uint32_t kAccidentalRectTag = 256;
constexpr int32_t kOneStep = 256;
constexpr int32_t kThreeSteps = 768;

} // namespace

int32_t CNoteChunk::GetAccidentalRight(int32_t stemX, int32_t headWidth) const
{
    // Accidental offsets count from the column's x, left of both head columns.
    int64_t columnX = stemX;
    // Works back from the stem to the column's x. With stemX 1000, width 40 and stem offset 2, 20
    // comes off; occupied left heads take off another 40, giving 940. An accidental offset of -4
    // then puts the right edge at 900.
    if (m_stem) {
        columnX -= int64_t{headWidth} * m_stem->GetHorizontalOffset() / 4;
        if (m_stem->HasLeftColumnHeads())
            columnX -= headWidth;
    }
    return ClampToInt32(columnX + int64_t{headWidth} * m_accidentalOffset / 4);
}

void CNoteChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
{
    const int32_t index = pool.Take();
    CChunkItem& handle = pool[index];
    // The frame's horizontal middle, summed in 64 bits so that large coordinates cannot overflow.
    handle.Set(static_cast<int32_t>((int64_t{frame.left} + frame.right) / 2), FinePosition(m_pitchWord, 0), 1, this, 1);
    // The vertical drag handle of ChangeBasePitch.
    handle.SetHandleCode(CChunkDrag::kVertical);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

void CNoteChunk::AddHitRects(CChunkRect::Pool& pool, CChunkRect&, int32_t unit, int32_t x,
                             std::vector<int32_t>& list)
{
    // The head width comes from the stem, so without one there is nothing to measure.
    if (!m_stem)
        return;
    const int32_t width = m_stem->GetHeadWidth(unit);
    const bool left = m_columnSide == CStemChunk::kLeftColumn;
    // The reach extends equally above and below the pitch position, and the tag later tells
    // accidental from head.
    const auto add = [&](int32_t from, int32_t to, int32_t reach, uint32_t tag) {
        const int32_t index = pool.Take();
        pool[index].Set(this, from, FinePosition(m_pitchWord, reach), to, FinePosition(m_pitchWord, -reach), x);
        pool[index].SetFlags(tag);
        AddDisplayItem(&pool, index);
        list.push_back(index);
    };
    // The two columns meet at x: with x 200 and width 40 a left head covers 160 to 200, a right
    // head 200 to 240.
    add(left ? x - width : x, left ? x : x + width, kOneStep, 0);
    if (m_accidental != 0) {
        // The accidental's box is one head width wide whatever the sign, but reaches three times
        // as far vertically as the head's.
        const int32_t accidentalX = GetAccidentalRight(x, width);
        add(accidentalX - width, accidentalX, kThreeSteps, kAccidentalRectTag);
    }
}
