/*
 * Keeps fretted notes and the stems that own them, from reading and linking through editing,
 * pasting and deletion to hit rectangles. A note holds a string, a fret and a plain pointer to its
 * stem; the stem owns the note, and AddNote, RemoveNote and Link keep both sides in step. Pitch is
 * derived from string and fret through the measure, so a change of string needs a new fret. With a
 * recording transaction an edit becomes an operation, otherwise it acts on the objects at once.
 * The insertion functions create an object under a new id and look it up again by that id.
 */
#include "score/symbols/Tablature.h"

#include <algorithm>
#include <limits>

#include "score/edit/EditTransaction.h"
#include "score/edit/NoteOperations.h"
#include "score/edit/SymbolOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Beam.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/HeadEdits.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/VerticalEvent.h"
#include "midi/ScoreSync.h"

namespace {

// Velocity and the pitch cache of a note, and a stem's beam, are stored from this version on.
constexpr uint16_t kFirstVersionWithTablatureExtras = 579;
// One staff step in the fine vertical units of the hit rectangles; neighbouring strings lie two
// steps apart.
constexpr int32_t kStep = 256;
constexpr int kPositionedItemKind = 1;
constexpr uint32_t kNoteItemFlags = 6;

constexpr int32_t kChangeVoiceLabel = 44095;
constexpr int32_t kDeleteNoteheadLabel = 44045;
constexpr int32_t kTablatureDeleteNoteLabel = 44048;

// Tools.
constexpr int32_t kToolNoteBreve = 16400;
constexpr int32_t kToolNoteQuarter = 16403;
constexpr int32_t kToolNote128 = 16408;
constexpr int32_t kToolCluster = 16409;
constexpr int32_t kToolRightBeam = 16410;
constexpr int32_t kToolMiddleBeam = 16411;
constexpr int32_t kToolLeftBeam = 16412;
constexpr int32_t kToolDot = 16432;
constexpr int32_t kToolDoubleDot = 16433;
constexpr int32_t kToolLegato = 16436;
constexpr int32_t kToolFirstTuplet = 16498;
constexpr int32_t kToolLastTupletOrHairpin = 16507;
constexpr int32_t kToolSeptuplet = 16561;

// Stops one short of kToolCluster. The note's own AcceptsTool takes the cluster tool into its
// range, while the stem admits it under the dot limit instead.
bool IsTabNoteTool(int32_t tool)
{
    return tool >= kToolNoteBreve && tool <= kToolNote128;
}

// The string line of a measure as a step of the own staff.
int32_t StringStep(const CMeasure* measure, int string)
{
    // Strings sit on the staff lines, two steps apart, with string 0 on the bottom line: string 3
    // lies 6 steps above the base. The sum is made in 64 bits and clamped because the string
    // number may come from a stream or a parameter unchecked.
    const int64_t base = measure ? measure->GetLineBase() : CMeasure::kBottomLineStep;
    return ClampToInt32(base + 2 * int64_t{string});
}

} // namespace

int TabStringCount(const CMeasure& measure)
{
    // Caps loops over strings whatever line count the measure reports: -1 gives 0 and 40 gives 32.
    constexpr int32_t kMostStrings = 32;
    return std::clamp(measure.GetLineCount(), 0, kMostStrings);
}

// ------------------------------------------------------------ CTabulatureNoteChunk

CTabulatureNoteChunk::CTabulatureNoteChunk(int32_t id) : CNoteBaseChunk(kTag, id) {}

void CTabulatureNoteChunk::ResetLinkLists()
{
    CChunk::ResetLinkLists();
    // Read stores the stem's id straight into element 0, so the list must already hold one entry.
    m_pendingIds[0].assign(1, 0);
}

void CTabulatureNoteChunk::Read(CEnfReadStream& stream)
{
    CChunk::Read(stream);
    m_pendingIds[0][0] = stream.ReadI32();
    m_string = stream.ReadU8();
    m_fret = stream.ReadU8();
    // Older streams end the record after the fret; reading on would consume bytes of whatever
    // follows. WriteBody writes the two extra bytes unconditionally, in this same order.
    if (stream.Version() >= kFirstVersionWithTablatureExtras) {
        StoreVelocity(stream.ReadU8());
        StoreMidiPitchCache(stream.ReadU8());
    }
}

void CTabulatureNoteChunk::WriteBody(CEnfWriteStream& stream, uint32_t)
{
    // The cached pitch is the last byte written, so it is brought up to date first. String, fret,
    // velocity and pitch are cut to their low 8 bits, so a value of 256 would be stored as 0.
    RefreshMidiPitchCache();
    stream.WriteI32(m_stem ? m_stem->GetId() : 0);
    stream.WriteU8(static_cast<uint32_t>(m_string) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(m_fret) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(GetVelocity()) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(GetMidiPitchCache()) & 0xFF);
}

CDurationChunk* CTabulatureNoteChunk::GetStem() const
{
    return m_stem;
}

bool CTabulatureNoteChunk::SetStem(CDurationChunk* stem)
{
    if (stem == m_stem)
        return false;
    // Checked before the old stem is touched, so a stem of the wrong type leaves the note where it
    // is.
    if (stem && stem->GetTag() != CTabulatureStemChunk::kTag)
        return false;
    if (m_stem) {
        // The pointer is cleared before RemoveNote, which then finds nothing to forget, and
        // AddNote below refuses a note that still names another stem. Between the two calls the
        // note has no owner; with a null argument it stays that way and belongs to the caller.
        CTabulatureStemChunk* old = m_stem;
        m_stem = nullptr;
        old->RemoveNote(this);
    }
    if (stem)
        static_cast<CTabulatureStemChunk*>(stem)->AddNote(this);
    return true;
}

void CTabulatureNoteChunk::DeleteSelf()
{
    // RemoveNote releases the stem's ownership without deleting. Skipping it would leave the
    // stem's unique_ptr to delete the note a second time.
    if (m_stem)
        m_stem->RemoveNote(this);
    SetMidiPartner(nullptr);
    delete this;
}

int32_t CTabulatureNoteChunk::GetParam(int number) const
{
    switch (number) {
    case kParamFret: return m_fret;
    case kParamString: return m_string;
    case kParamVelocity: return GetVelocity();
    default: return 0;
    }
}

void CTabulatureNoteChunk::SetParam(int number, int32_t value)
{
    switch (number) {
    case kParamFret: m_fret = value; break;
    case kParamString: m_string = value; break;
    case kParamVelocity: StoreVelocity(value); break;
    default: return;
    }
    // An unknown number has already returned, so the column and the cached pitch are refreshed
    // just for the three known parameters. The cache depends on string and fret, so it must follow
    // the assignment.
    if (m_stem)
        m_stem->RefreshColumn();
    RefreshMidiPitchCache();
}

int CTabulatureNoteChunk::GetMidiPitch(bool) const
{
    const CMeasure* measure = m_stem ? m_stem->GetMeasure() : nullptr;
    // Without a measure there is no tuning to add, so the bare fret stands in for the pitch: fret
    // 5 gives 5. The bool argument plays no part.
    if (!measure)
        return m_fret;
    return measure->GetStringPitch(m_string, m_fret);
}

int32_t CTabulatureNoteChunk::GetStringWord() const
{
    // The step is masked before the staff code is merged in, so a large or negative step cannot
    // spill into the staff bits.
    return kOwnStaffCode | (StringStep(m_stem ? m_stem->GetMeasure() : nullptr, m_string) & ~kStaffCodeMask);
}

bool CTabulatureNoteChunk::ChangeParamUndoable(CEditTransaction* transaction, int number, int32_t value)
{
    // A recorded change goes through an operation holding the parameter number and new value;
    // without recording SetParam applies it at once. The other edits here change notes through
    // this method so that both modes share one path.
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpNoteParam>(*this, number, value));
    SetParam(number, value);
    return true;
}

bool CTabulatureNoteChunk::TypeFretDigitUndoable(CEditTransaction* transaction, int digit)
{
    // The first digit after a fresh entry replaces the fret; later digits shift in from the right
    // and the last two are kept. Fret 1 then digit 2 gives 12, and a further 5 gives 125 % 100 =
    // 25.
    const int fret = m_freshEntry ? digit : (m_fret * 10 + digit) % 100;
    CEditStep step(transaction, 0);
    m_freshEntry = false;
    return ChangeParamUndoable(transaction, kParamFret, fret);
}

bool CTabulatureNoteChunk::EraseFretDigitUndoable(CEditTransaction* transaction)
{
    CEditStep step(transaction, 0);
    // Integer division drops the last digit typed: 12 becomes 1, then 0, where it stays.
    return ChangeParamUndoable(transaction, kParamFret, m_fret / 10);
}

// Looks for a string that can sound the pitch with a fret from 0 to kMaxTabFret, preferring the
// present string and then the nearest one in the needed direction. The early exits rely on open
// pitches rising with the string number. With open pitches 40, 45 and 50 and a note on string 2,
// pitch 43 is below 50 and 45, so the search ends on string 0 with fret 3.
bool CTabulatureNoteChunk::SetMidiPitchUndoable(int pitch, CEditTransaction* transaction)
{
    const CMeasure* measure = m_stem ? m_stem->GetMeasure() : nullptr;
    if (!measure)
        return false;
    const int strings = TabStringCount(*measure);
    const auto open = [measure](int string) { return int64_t{measure->GetStringPitch(string, 0)}; };
    const auto fits = [&](int string) {
        const int64_t fret = pitch - open(string);
        return fret >= 0 && fret <= kMaxTabFret;
    };
    int found = -1;
    if (fits(m_string)) {
        found = m_string;
    } else if (pitch < open(m_string)) {
        // The start is limited to the strings the measure has: a note on string 9 of a six-string
        // measure begins at min(9, 6) - 1 = 5.
        for (int i = std::min(m_string, strings) - 1; i >= 0; --i) {
            if (fits(i)) {
                found = i;
                break;
            }
            // This string is already open at or below the pitch and still does not fit, so its
            // fret would be too high. Lower strings would need higher frets still, and the search
            // ends.
            if (open(i) <= pitch)
                break;
        }
    } else {
        // Reached when the present string would need a fret above kMaxTabFret. The max lets a
        // negative string number start the search at string 0.
        for (int i = std::max(m_string + 1, 0); i < strings; ++i) {
            if (fits(i)) {
                found = i;
                break;
            }
            // Strings further up start higher still, so none of them could reach down to this
            // pitch.
            if (open(i) > pitch)
                break;
        }
    }
    if (found >= 0) {
        // The string is recorded just when it changes, which spares an operation for the common
        // case of a new fret on the same string.
        if (found != m_string)
            ChangeParamUndoable(transaction, kParamString, found);
        ChangeParamUndoable(transaction, kParamFret, static_cast<int32_t>(pitch - open(found)));
    }
    // The column is asked to reassign its strings even if no string was found above, so a false
    // result does not mean that nothing in the column changed.
    if (CVerticalEventChunk* column = m_stem ? m_stem->GetVerticalEvent() : nullptr)
        column->ReassignStrings(transaction);
    return found >= 0;
}

// Moves the note to another string while keeping its pitch, and swaps with a note already there.
// With open pitches 45 and 50, fret 7 on the lower string sounds 52 and becomes fret 2 on the
// upper; an open note found there moves down to fret 5. Both frets are worked out before the first
// change, since GetMidiPitch depends on the string being replaced.
bool CTabulatureNoteChunk::MoveToStringUndoable(CEditTransaction* transaction, int string)
{
    const CMeasure* measure = m_stem ? m_stem->GetMeasure() : nullptr;
    if (!measure || string < 0 || string >= TabStringCount(*measure) || string == m_string)
        return false;
    const int pitch = GetMidiPitch(true);
    const int64_t fret = int64_t{pitch} - measure->GetStringPitch(string, 0);
    CTabulatureNoteChunk* other = m_stem->FindNoteOnString(string);
    int64_t otherFret = 0;
    if (other)
        otherFret = int64_t{other->GetMidiPitch(true)} - measure->GetStringPitch(m_string, 0);
    const auto inRange = [](int64_t value) { return value >= 0 && value <= kMaxFret; };
    // Both halves of the swap must be playable before either is made; otherwise one note would
    // move and the other be left on the same string.
    if (!inRange(fret) || (other && !inRange(otherFret)))
        return false;
    if (other) {
        // The other note goes first because it takes over m_string, which this note's own change
        // overwrites below.
        other->ChangeParamUndoable(transaction, kParamString, m_string);
        other->ChangeParamUndoable(transaction, kParamFret, static_cast<int32_t>(otherFret));
    }
    ChangeParamUndoable(transaction, kParamString, string);
    ChangeParamUndoable(transaction, kParamFret, static_cast<int32_t>(fret));
    return true;
}

void CTabulatureNoteChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t, int32_t value,
                                           CEditTransaction* transaction)
{
    if (drag.kind != CChunkDrag::kVertical || !m_stem)
        return;
    const CMeasure* measure = m_stem->GetMeasure();
    const int64_t line = (int64_t{measure ? measure->GetLineBase() : CMeasure::kBottomLineStep} & 0xFFFF) + 2 * int64_t{m_string};
    // The value is the dragged-to position word in 1/256 step.
    const int64_t d = line - ((value / 256) & 0xFFFF);
    // A positive d means the pointer is below the string's line. Strings are two steps apart, so a
    // full gap is needed in either direction: with the line at step 104, a drag to 106 gives d =
    // -2 and moves one string up, 105 changes nothing, and 102 gives d = 2 and moves one down. A
    // call moves by one string at the furthest, and MoveToStringUndoable rejects a string past the
    // top.
    if (d < -1)
        MoveToStringUndoable(transaction, m_string + 1);
    else if (d >= 2 && m_string > 0)
        MoveToStringUndoable(transaction, m_string - 1);
}

void CTabulatureNoteChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                              const CChunkFrame& frame)
{
    const int32_t index = pool.Take();
    // The item is centred in the frame; the 64-bit sum keeps two large edges from overflowing
    // before the division.
    pool[index].Set(static_cast<int32_t>((int64_t{frame.left} + frame.right) / 2), GetStringWord(), kPositionedItemKind,
                    this, kNoteItemFlags);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

bool CTabulatureNoteChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    CEditStep step(transaction, kDeleteNoteheadLabel);
    // A stem does not outlive its last note, and a column whose sole voice this is goes with it.
    // Both calls come back through the stem's deletion, which removes the note as well, so nothing
    // is left to do here.
    if (m_stem && m_stem->GetNoteCount() == 1) {
        CVerticalEventChunk* column = m_stem->GetVerticalEvent();
        if (column && column->CountVoices(false) == 1)
            return column->DeleteUndoable(transaction, 0);
        return m_stem->DeleteUndoable(transaction, 0);
    }
    if (!CEditTransaction::Records(transaction)) {
        // The object is destroyed by this call; no member may be read after it.
        DeleteSelf();
        return true;
    }
    // Undo re-creates a note with default values; these bring its own back.
    ChangeParamUndoable(transaction, kParamString, 0);
    ChangeParamUndoable(transaction, kParamFret, 0);
    ChangeParamUndoable(transaction, kParamVelocity, kDefaultVelocity);
    return transaction->Record(std::make_unique<COpNoteDel>(*this));
}

void CTabulatureNoteChunk::ChangeVoice(CEditTransaction* transaction, int voice)
{
    CTabulatureStemChunk* stem = m_stem;
    CVerticalEventChunk* column = stem ? stem->GetVerticalEvent() : nullptr;
    if (!column)
        return;
    // Maps the voice to slot 0 or 1, also for negative numbers, where % alone gives a negative
    // remainder: 3 gives 1 and -1 gives (-1 + 2) % 2 = 1.
    const int slot = ((voice % 2) + 2) % 2;
    if (stem->GetVoiceSlot() == slot)
        return;
    CDurationChunk* occupant = column->GetVoiceChunk(slot);
    // A rest or a staff stem in the other slot stops the move before the edit step is opened.
    if (occupant && occupant->GetTag() != CTabulatureStemChunk::kTag)
        return;
    CEditStep step(transaction, kChangeVoiceLabel);
    // A lone note going to an empty slot takes its whole stem along, which keeps the stem's
    // identity. In the other cases the note is copied to a second stem and then deleted here.
    if (!occupant && stem->GetNoteCount() == 1) {
        stem->ChangeVoice(transaction, slot);
        return;
    }
    CTabulatureStemChunk* target =
        GetOrInsertVoiceTabulatureStem(transaction, column, slot, stem->GetDurationCode());
    if (!target)
        return;
    // Dots are copied to a stem made just now; one that was already in the slot keeps its own.
    if (!occupant)
        target->ChangeDotsUndoable(transaction, stem->GetDots(), false);
    // The note comes over as a new note on the same string with the same values.
    if (target->HasNoteOnString(m_string))
        return;
    CTabulatureNoteChunk* copy = InsertTabulatureNoteUndoable(transaction, target, m_string);
    if (!copy)
        return;
    copy->ChangeParamUndoable(transaction, kParamFret, m_fret);
    if (GetVelocity() != kDefaultVelocity)
        copy->ChangeParamUndoable(transaction, kParamVelocity, GetVelocity());
    // Deleting the stem's last note deletes the stem.
    DeleteUndoable(transaction, 0);
}

bool CTabulatureNoteChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t)
{
    const bool noteTool = tool >= kToolNoteBreve && tool <= kToolCluster;
    // This pair of flags with no tool chosen is accepted ahead of the tool range tests, which 0
    // would fail.
    if ((queryFlags & kToolQueryPlace) != 0 && (queryFlags & kToolQueryErase) != 0 && tool == 0)
        return true;
    if ((queryFlags & kToolQueryPlace) != 0 && noteTool)
        return true;
    if ((queryFlags & kToolQueryCurrent) != 0 && (noteTool || tool == 0))
        return true;
    // Notes answer for the layer below, whereas their stem answers for the layer above.
    return (queryFlags & kToolQueryLayerBelow) != 0;
}

CNoteBaseChunk* CTabulatureNoteChunk::PasteIntoTablature(CTabulatureStemChunk* stem, CEditTransaction* transaction,
                                                         ISpanMeasureMap* map)
{
    // A string carries one note per stem, so a taken string skips this note and leaves the
    // target's own one in place.
    if (!stem || stem->HasNoteOnString(m_string))
        return nullptr;
    CTabulatureNoteChunk* copy = InsertTabulatureNoteUndoable(transaction, stem, m_string);
    if (!copy)
        return nullptr;
    // The copy is registered under the source's id, so whoever holds the map can find the copy
    // from the original.
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->ChangeParamUndoable(transaction, kParamFret, m_fret);
    return copy;
}

CNoteBaseChunk* CTabulatureNoteChunk::PasteIntoStem(CStemChunk* stem, CEditTransaction* transaction,
                                                    ISpanMeasureMap* map)
{
    // The staff note needs some position to be created at, so it starts on the bottom line.
    // SpellMidiPitchUndoable then moves it to the pitch that string and fret sound.
    CNoteChunk* copy = InsertNoteUndoable(transaction, stem, kOwnStaffCode | CMeasure::kBottomLineStep);
    if (!copy)
        return nullptr;
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->SpellMidiPitchUndoable(GetMidiPitch(true), transaction);
    return copy;
}

// ------------------------------------------------------------ CTabulatureStemChunk

CTabulatureStemChunk::CTabulatureStemChunk(int32_t id, int durationCode, int dots)
    : CStemChunk(kTag, id, durationCode, dots)
{
}

CTabulatureStemChunk::~CTabulatureStemChunk()
{
    // The notes go with the stem; they must not call back into it.
    std::vector<std::unique_ptr<CTabulatureNoteChunk>> notes = std::move(m_notes);
    for (auto& note : notes)
        note->ForgetStem();
}

void CTabulatureStemChunk::Select()
{
    CStemChunk::Select();
    for (auto& note : m_notes)
        note->Select();
}

void CTabulatureStemChunk::Deselect()
{
    CStemChunk::Deselect();
    for (auto& note : m_notes)
        note->Deselect();
}

void CTabulatureStemChunk::SetMarked(bool value)
{
    CStemChunk::SetMarked(value);
    for (auto& note : m_notes)
        note->SetMarked(value);
}

void CTabulatureStemChunk::ClearHighlight()
{
    Unhighlight();
    for (auto& note : m_notes)
        note->Unhighlight();
}

void CTabulatureStemChunk::CollectObjects(ScoreObjectList& list)
{
    for (auto& note : m_notes)
        note->CollectObjects(list);
    list.push_back(this);
}

void CTabulatureStemChunk::ResetLinkLists()
{
    CDurationChunk::ResetLinkLists();
    // Both lists are indexed by constant in Read and Link, so the slots must exist before either
    // runs. The stem's base, CStemChunk, is passed over here and in Read and WriteBody, since this
    // record has its own layout.
    m_pendingIds.resize(3);
    m_pendingIds[kBeamList].clear();
    m_pendingIds[kNoteList].clear();
}

void CTabulatureStemChunk::Read(CEnfReadStream& stream)
{
    CDurationChunk::Read(stream);
    ResetLinkLists();
    // Counts only bound loops over what the stream holds; a short record fails there.
    const uint16_t noteCount = stream.ReadU16();
    // Ids alone are kept at this stage. The notes are separate records, put out by
    // WriteDependants, and Link matches them to these ids once they are objects.
    for (uint16_t i = 0; i < noteCount; ++i)
        m_pendingIds[kNoteList].push_back(stream.ReadI32());
    if (stream.Version() >= kFirstVersionWithTablatureExtras) {
        const uint16_t beamCount = stream.ReadU16();
        for (uint16_t i = 0; i < beamCount; ++i)
            m_pendingIds[kBeamList].push_back(stream.ReadI32());
    }
}

void CTabulatureStemChunk::Link(CScoreObject* object)
{
    if (!object)
        return;
    const Tag tag = object->GetTag();
    if (tag == CTabulatureNoteChunk::kTag) {
        // A note belongs to one stem: one that another stem took stays there.
        auto* note = static_cast<CTabulatureNoteChunk*>(object);
        // Taking the note here makes the stem its owner, so a second entry for the same pointer
        // would delete it twice. Unlike AddNote, this path does no column refresh and no MIDI
        // sync.
        if (IsPendingId(kNoteList, object->GetId()) && !note->GetStem() && FindNote(note) == m_notes.end()) {
            m_notes.emplace_back(note);
            note->AttachToStem(this);
        }
        return;
    }
    // The stem's own link takes a beam; a tablature stem has no tremolo and no staff heads.
    if (tag == MakeTag("tre-") || tag == CNoteChunk::kTag)
        return;
    CStemChunk::Link(object);
}

void CTabulatureStemChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CDurationChunk::WriteBody(stream, flags);
    stream.WriteU16(static_cast<uint32_t>(m_notes.size()));
    for (const auto& note : m_notes)
        stream.WriteI32(note->GetId());
    const CBeamChunkData* beam = GetBeam();
    // At most one beam is written, but as a counted list, because Read expects a count before the
    // ids.
    stream.WriteU16(beam ? 1U : 0U);
    if (beam)
        stream.WriteI32(beam->GetId());
}

void CTabulatureStemChunk::WriteDependants(CEnfWriteStream& stream, uint32_t flags)
{
    for (auto& note : m_notes)
        note->WriteWithHeader(stream, flags);
}

CScoreObject* CTabulatureStemChunk::FindChildById(int32_t id)
{
    return FindNoteById(id);
}

std::vector<std::unique_ptr<CTabulatureNoteChunk>>::iterator
CTabulatureStemChunk::FindNote(const CTabulatureNoteChunk* note)
{
    return std::find_if(m_notes.begin(), m_notes.end(),
                        [note](const std::unique_ptr<CTabulatureNoteChunk>& own) { return own.get() == note; });
}

// On success the stem owns the note; on false the caller still does. A note that names another
// stem is refused, so SetStem detaches first. A note that already names this stem but is missing
// from the list is accepted.
bool CTabulatureStemChunk::AddNote(CTabulatureNoteChunk* note)
{
    if (!note || note->GetTag() != CTabulatureNoteChunk::kTag || FindNote(note) != m_notes.end())
        return false;
    if (note->GetStem() && note->GetStem() != this)
        return false;
    m_notes.emplace_back(note);
    note->AttachToStem(this);
    RefreshMidiGroups();
    RefreshColumn();
    SyncAddedNote(note);
    return true;
}

void CTabulatureStemChunk::RemoveNote(CTabulatureNoteChunk* note)
{
    auto found = FindNote(note);
    if (found == m_notes.end())
        return;
    // Done while the note is still in the list and attached, before the links it may need are cut.
    RemoveNoteMidiTwin(note);
    // The caller owns the note from here on.
    found->release();
    m_notes.erase(found);
    // SetStem clears the note's pointer before calling here, so it is reset just when it still
    // names this stem.
    if (note->GetStem() == this)
        note->ForgetStem();
    RefreshMidiGroups();
    RefreshColumn();
}

CTabulatureNoteChunk* CTabulatureStemChunk::CreateNote(int32_t id)
{
    auto note = std::make_unique<CTabulatureNoteChunk>(id);
    // If AddNote refuses, the local pointer deletes the note. If it accepts, the stem owns it, and
    // release below merely gives up the local claim so that it is not deleted twice.
    if (!AddNote(note.get()))
        return nullptr;
    return note.release();
}

CTabulatureNoteChunk* CTabulatureStemChunk::FindNoteById(int32_t id) const
{
    for (const auto& note : m_notes)
        if (note->GetId() == id)
            return note.get();
    return nullptr;
}

CTabulatureNoteChunk* CTabulatureStemChunk::GetFirstNote() const
{
    return m_notes.empty() ? nullptr : m_notes.front().get();
}

CTabulatureNoteChunk* CTabulatureStemChunk::GetLastNote() const
{
    return m_notes.empty() ? nullptr : m_notes.back().get();
}

CTabulatureNoteChunk* CTabulatureStemChunk::FindNoteOnString(int string) const
{
    for (const auto& note : m_notes)
        if (note->GetString() == string)
            return note.get();
    return nullptr;
}

int CTabulatureStemChunk::GetLowestFret() const
{
    // Open strings need no finger and are left out: frets 0, 3 and 5 give 3. With no fretted note
    // the result is the largest int32_t, which callers must expect as the empty case.
    int lowest = std::numeric_limits<int32_t>::max();
    for (const auto& note : m_notes)
        if (note->GetFret() != 0)
            lowest = std::min(lowest, note->GetFret());
    return lowest;
}

void CTabulatureStemChunk::CollectNotes(std::vector<CTabulatureNoteChunk*>& list) const
{
    for (const auto& note : m_notes)
        list.push_back(note.get());
}

void CTabulatureStemChunk::CollectMidiPitches(std::vector<int>& pitches) const
{
    // Reads the stored pitches without recomputing them; RefreshNoteHeads is what brings them up
    // to date.
    for (const auto& note : m_notes)
        pitches.push_back(note->GetMidiPitchCache());
}

void CTabulatureStemChunk::RefreshNoteHeads()
{
    for (auto& note : m_notes)
        note->RefreshMidiPitchCache();
}

void CTabulatureStemChunk::RefreshColumn()
{
    if (CVerticalEventChunk* column = GetVerticalEvent())
        column->Refresh();
}

void CTabulatureStemChunk::MergeNotesFrom(CEditTransaction* transaction, CTabulatureStemChunk& other)
{
    // A separate list is walked because deleting a moved note changes the other stem's own vector.
    std::vector<CTabulatureNoteChunk*> notes;
    other.CollectNotes(notes);
    for (CTabulatureNoteChunk* note : notes) {
        // A string already in use here wins, and the other stem keeps its note.
        if (HasNoteOnString(note->GetString()))
            continue;
        CTabulatureNoteChunk* copy = InsertTabulatureNoteUndoable(transaction, this, note->GetString());
        if (!copy)
            continue;
        copy->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamFret, note->GetFret());
        if (note->GetVelocity() != CNoteBaseChunk::kDefaultVelocity)
            copy->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamVelocity, note->GetVelocity());
        note->DeleteUndoable(transaction, 0);
    }
    if (other.GetDurationCode() > GetDurationCode())
        ChangeDurationCodeUndoable(transaction, other.GetDurationCode());
    if (!GetBeam())
        if (CBeamChunkData* beam = other.GetBeam())
            beam->AssociateUndoable(transaction, this);
}

// ---- extent

int32_t CTabulatureStemChunk::GetTopPitch() const
{
    const CMeasure* measure = GetMeasure();
    const int64_t lines = measure ? measure->GetLineCount() : CMeasure::kDefaultLineCount;
    // The top line is 2 * (lines - 1) steps above string 0, so six lines reach 10 steps up.
    // Without a measure the default line count is used.
    const int64_t step = int64_t{StringStep(measure, 0)} + 2 * lines - 2;
    return kOwnStaffCode | (ClampToInt32(step) & ~kStaffCodeMask);
}

int32_t CTabulatureStemChunk::GetBottomPitch() const
{
    return kOwnStaffCode | (StringStep(GetMeasure(), 0) & ~kStaffCodeMask);
}

int32_t CTabulatureStemChunk::GetTop() const
{
    return FinePosition(GetTopPitch());
}

int32_t CTabulatureStemChunk::GetBottom() const
{
    return FinePosition(GetBottomPitch());
}

bool CTabulatureStemChunk::IsStemDown() const
{
    // Direction follows the voice slot alone, so moving a stem to the other slot also flips it.
    return GetVoiceSlot() == 1;
}

int32_t CTabulatureStemChunk::GetDrawX(int32_t unit) const
{
    const CMeasure* measure = GetMeasure();
    const CVerticalEventChunk* column = GetVerticalEvent();
    int32_t x = 0;
    if (measure && column)
        x = column->GetDrawX(measure->GetContentLeft(), measure->GetContentWidth());
    if (IsStemDown())
        return x;
    // An upward stem stands half a head width right of the column: a unit of 16 gives a normal
    // head 9 * 16 / 8 = 18 wide and a shift of 9. A downward stem stays on the column's x.
    return static_cast<int32_t>(x + int64_t{GetHeadWidth(unit)} / 2);
}

// ---- tools

int32_t CTabulatureStemChunk::GetToolCommandId() const
{
    // The ids run in step with the codes, 16400 + code - 1. Code 4 and codes outside 1 to 9 fall
    // to the quarter tool, 16403.
    switch (GetDurationCode()) {
    case 1: return 16400;
    case 2: return 16401;
    case 3: return 16402;
    case 5: return 16404;
    case 6: return 16405;
    case 7: return 16406;
    case 8: return 16407;
    case 9: return 16408;
    default: return kToolNoteQuarter;
    }
}

int32_t CTabulatureStemChunk::GetBeamToolCommandId() const
{
    const CBeamChunkData* beam = GetBeam();
    if (!beam)
        return 0;
    // Where one stem is both first and last in the beam, this test wins and the right beam tool is
    // reported.
    if (beam->GetFirstStem() == this)
        return kToolRightBeam;
    if (beam->GetLastStem() == this)
        return kToolLeftBeam;
    return kToolMiddleBeam;
}

int32_t CTabulatureStemChunk::GetDotsToolCommandId() const
{
    if (GetDots() == 0)
        return 0;
    // Dot counts other than 0 and 2 report the single dot tool.
    return GetDots() == 2 ? kToolDoubleDot : kToolDot;
}

bool CTabulatureStemChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    if ((options & kToolOptionAll) != 0)
        return true;
    if ((queryFlags & kToolQueryPlace) != 0) {
        if (IsTabNoteTool(tool))
            return true;
        // These tools are accepted while the stem can still take another dot. A tool refused here
        // is not rejected yet: the later query bits are still tried.
        const bool dotted = tool == kToolCluster || tool == kToolDot || tool == kToolDoubleDot || tool == kToolLegato
                            || (tool >= kToolFirstTuplet && tool <= kToolLastTupletOrHairpin) || tool == kToolSeptuplet;
        if (dotted && GetDots() < kMaxDots)
            return true;
    }
    if ((queryFlags & kToolQueryCurrent) != 0) {
        if (tool == 0 || IsTabNoteTool(tool))
            return true;
        // A dot tool counts as current for a stem that has dots, whatever their number.
        if ((tool == kToolDot || tool == kToolDoubleDot) && GetDots() > 0)
            return true;
    }
    return (queryFlags & kToolQueryLayerAbove) != 0;
}

// ---- deletion and paste

bool CTabulatureStemChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    // The column deletes its members through here: the rule that the last
    // note takes the column with it belongs to the note's deletion.
    CEditStep step(transaction, kTablatureDeleteNoteLabel);
    return DeleteStemUndoable(transaction);
}

bool CTabulatureStemChunk::DeleteStemUndoable(CEditTransaction* transaction)
{
    // The beam lets go of the stem first, while the stem and its notes are still complete.
    if (CBeamChunkData* beam = GetBeam())
        beam->DeassociateUndoable(transaction, this);
    const bool records = CEditTransaction::Records(transaction);
    if (records) {
        // Undo re-creates a default stem; these bring this one's values back.
        ChangeParamUndoable(transaction, kParamDots, 0);
        // Recorded before the deletions on purpose: undo runs backwards, so the stem is created
        // first, then its notes, and these values are set on objects that exist again.
        ChangeParamUndoable(transaction, kParamVoiceCode, 0);
        SetHiddenUndoable(transaction, false);
    }
    // Deleting a note alters m_notes, so the loop runs over a copy of the pointers.
    std::vector<CTabulatureNoteChunk*> notes;
    CollectNotes(notes);
    for (CTabulatureNoteChunk* note : notes) {
        if (records) {
            note->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamString, 0);
            note->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamFret, 0);
            note->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamVelocity, CNoteBaseChunk::kDefaultVelocity);
            transaction->Record(std::make_unique<COpNoteDel>(*note));
        } else {
            note->DeleteSelf();
        }
    }
    if (records)
        return transaction->Record(std::make_unique<COpStemDel>(*this));
    // The column hands over ownership, and the stem is destroyed when this local goes out of
    // scope. The caller must not use the stem afterwards; false means there was nothing to detach.
    const std::unique_ptr<CDurationChunk> deleted = DetachFromVerticalEvent();
    return deleted != nullptr;
}

CDurationChunk* CTabulatureStemChunk::PasteInto(CVerticalEventChunk* column, int slot, CEditTransaction* transaction,
                                                ISpanMeasureMap* map, const CPasteContext*)
{
    const CMeasure* measure = column ? column->GetMeasure() : nullptr;
    if (!measure)
        return nullptr;
    std::vector<CTabulatureNoteChunk*> notes;
    CollectNotes(notes);
    if (measure->IsTablature()) {
        // A tablature stem already in the slot is reused with its own duration, and gains the
        // notes whose strings are free there. Voice code and dots are taken from the source in
        // either case.
        CTabulatureStemChunk* copy = GetOrInsertVoiceTabulatureStem(transaction, column, slot, GetDurationCode());
        if (!copy)
            return nullptr;
        if (map)
            map->RegisterCopy(GetId(), copy);
        copy->ChangeVoiceCodeUndoable(transaction, GetVoiceCode());
        copy->ChangeDotsUndoable(transaction, GetDots(), false);
        for (CTabulatureNoteChunk* note : notes)
            note->PasteIntoTablature(copy, transaction, map);
        return copy;
    }
    // A staff measure has no strings, so the notes are rebuilt from their sounding pitch on an
    // ordinary stem.
    CStemChunk* copy = GetOrInsertVoiceStem(transaction, column, slot, GetDurationCode());
    if (!copy)
        return nullptr;
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->ChangeVoiceCodeUndoable(transaction, GetVoiceCode());
    copy->ChangeDotsUndoable(transaction, GetDots(), false);
    for (CTabulatureNoteChunk* note : notes)
        note->PasteIntoStem(copy, transaction, map);
    return copy;
}

// ---- drawing

void CTabulatureStemChunk::AddHitRects(CChunkRect::Pool& pool, CChunkRect& item, int32_t unit, int32_t xOffset,
                                       std::vector<int32_t>& list)
{
    const CMeasure* measure = GetMeasure();
    const CVerticalEventChunk* column = GetVerticalEvent();
    if (unit < 0)
        unit = measure ? measure->GetDisplayLineSpacing() : CMeasure::kDefaultLineSpacing;
    int32_t x = xOffset;
    if (measure && column)
        x = ClampToInt32(int64_t{column->GetDrawX(measure->GetContentLeft(), measure->GetContentWidth())} + xOffset);
    const int32_t half = static_cast<int32_t>(int64_t{unit} * 9 / 16);
    const bool down = IsStemDown();
    // The stem's rectangle is 1024 units high and starts 256 units clear of the outer string.
    // Upwards from a top of 5120 it spans 5376 to 6400; downwards from a bottom of 2560 it spans
    // 2304 to 1280.
    const int32_t top = down ? WrappingDifference(GetBottom(), 1280) + 1024 : WrappingSum(GetTop(), 256) + 1024;
    const int32_t bottom = down ? WrappingDifference(GetBottom(), 1280) : WrappingSum(GetTop(), 256);
    const int32_t stem = pool.Take();
    pool[stem].Set(this, x - half, top, x + half, bottom, x);
    AddDisplayItem(&pool, stem);
    // The divisions run left to right and each truncates: a unit of 16 gives 18, then 54 / 4 = 13,
    // against 9 for the stem's half width.
    const int32_t noteHalf = static_cast<int32_t>(int64_t{unit} * 9 / 8 * 3 / 4);
    for (auto& note : m_notes) {
        const int32_t line = FinePosition(note->GetStringWord());
        const int32_t index = pool.Take();
        // One step either way from the line lets the rectangles of neighbouring strings meet
        // without overlapping.
        pool[index].Set(note.get(), x - noteHalf, WrappingSum(line, kStep), x + noteHalf,
                        WrappingDifference(line, kStep), x);
        note->AddDisplayItem(&pool, index);
        list.push_back(index);
    }
    list.push_back(stem);
    // Vertical positions grow upwards, so the top is widened with max and the bottom with min.
    item.Set(item.GetChunk(), std::min(item.Left(), x - half), std::max(item.TopWord(), top),
             std::max(item.Right(), x + half), std::min(item.BottomWord(), bottom), item.ReferenceX());
}

// ------------------------------------------------------------ insertion

CTabulatureNoteChunk* InsertTabulatureNoteUndoable(CEditTransaction* transaction, CTabulatureStemChunk* stem,
                                                   int string)
{
    if (!stem)
        return nullptr;
    int32_t id = 0;
    // The transaction supplies the id even when it does not record. Without one, the staff's
    // counter is advanced first and its new value used.
    if (transaction) {
        id = transaction->NewObjectId();
    } else {
        const CMeasure* measure = stem->GetMeasure();
        int32_t* counter = measure && measure->GetStaff() ? measure->GetStaff()->GetIdCounter() : nullptr;
        id = counter ? ++*counter : 0;
    }
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpNoteIns>(*stem, id));
    else
        stem->CreateNote(id);
    // Record returns no pointer, so both paths find the note by id. It is created on the default
    // string and moved by a parameter change, which is itself undoable. Whether the string is
    // taken is not tested here; the paste, merge and voice changes test it beforehand.
    CTabulatureNoteChunk* note = stem->FindNoteById(id);
    if (note)
        note->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamString, string);
    return note;
}

CTabulatureNoteChunk* InsertTabulatureNoteAtPosition(CEditTransaction* transaction, CTabulatureStemChunk* stem,
                                                     int32_t positionWord)
{
    const CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    if (!measure)
        return nullptr;
    // Reverses StringStep on the low 16 bits of both words. The division drops an odd step, so
    // with a base of 100 both 104 and 105 give string 2.
    const int string = ((positionWord & 0xFFFF) - (measure->GetLineBase() & 0xFFFF)) / 2;
    return InsertTabulatureNoteUndoable(transaction, stem, string);
}

CTabulatureStemChunk* GetOrInsertVoiceTabulatureStem(CEditTransaction* transaction, CVerticalEventChunk* column,
                                                     int slot, int durationCode)
{
    if (!column)
        return nullptr;
    if (slot >= 0 && slot < CVerticalEventChunk::kSlotCount) {
        if (CDurationChunk* member = column->GetVoiceChunk(slot)) {
            // A tablature stem is returned as it is, ignoring durationCode, and another kind of
            // member gives null with nothing changed. A rest is the one occupant that is deleted
            // to make room.
            if (member->GetTag() != CRestChunk::kTag)
                return member->GetTag() == CTabulatureStemChunk::kTag ? static_cast<CTabulatureStemChunk*>(member)
                                                                      : nullptr;
            member->DeleteUndoable(transaction, 0);
        }
    }
    const CMeasure* measure = column->GetMeasure();
    int32_t* counter = measure && measure->GetStaff() ? measure->GetStaff()->GetIdCounter() : nullptr;
    const int32_t id = transaction ? transaction->NewObjectId() : counter ? ++*counter : 0;
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(
            std::make_unique<COpStemIns>(*column, slot, CTabulatureStemChunk::kTag, durationCode, id));
    } else {
        std::unique_ptr<CDurationChunk> stem = std::make_unique<CTabulatureStemChunk>(id, durationCode, 0);
        stem->SetVoiceSlot(slot);
        column->AddMember(stem, column->IsSlotFree(slot) ? slot : -1);
    }
    // Looking the stem up by id serves both paths and confirms that the column really took it;
    // otherwise the caller gets null.
    CDurationChunk* created = column->FindMemberById(id);
    if (!created || created->GetTag() != CTabulatureStemChunk::kTag)
        return nullptr;
    return static_cast<CTabulatureStemChunk*>(created);
}
