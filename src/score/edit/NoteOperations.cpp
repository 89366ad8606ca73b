/*
 * Carries out the undoable edits on stems and their heads: height, articulations, head parameters,
 * and adding, deleting or moving a head. A constructor records the target as ids plus live
 * pointers; Execute resolves that path, casts the object by its tag and answers false when nothing
 * fits; CreateInverse builds the opposite operation from the same path. Insertion and deletion are
 * each other's inverse and hand an instrument id back and forth. Insertions and moves look their
 * ids up in the score, so one has to be bound before they run.
 */
#include "score/edit/NoteOperations.h"

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// ResolvePath counts these levels below the measure: 1 is the column, 2 the stem, 3 the head.
// Depth 2 leaves the head's id unread even when the path holds one.
constexpr int kStemDepth = 2;
constexpr int kNoteDepth = 3;

// The tag must match exactly before the static_cast, so a tablature stem comes out as null here.
// Null input also gives null, which lets callers pass an unresolved path object straight in.
CStemChunk* AsStem(CScoreObject* object)
{
    return object && object->GetTag() == CStemChunk::kTag ? static_cast<CStemChunk*>(object) : nullptr;
}

CNoteChunk* AsNote(CScoreObject* object)
{
    return object && object->GetTag() == CNoteChunk::kTag ? static_cast<CNoteChunk*>(object) : nullptr;
}

// A stem or a tablature stem: what takes new heads.
CStemChunk* AsAnyStem(CScoreObject* object)
{
    if (object && object->GetTag() == CTabulatureStemChunk::kTag)
        return static_cast<CTabulatureStemChunk*>(object);
    return AsStem(object);
}

// A head or a tablature note.
CNoteBaseChunk* AsAnyNote(CScoreObject* object)
{
    if (object && object->GetTag() == CTabulatureNoteChunk::kTag)
        return static_cast<CTabulatureNoteChunk*>(object);
    return AsNote(object);
}

// The ids of a stem's path: its column's measure, the column, the stem.
void StemPath(CStemChunk& stem, CScoreAtomOperation::IdPath& ids)
{
    // PathFromMeasure fills objects as well as ids; only the ids outlive this call. The head level
    // of ids stays as the caller had it.
    CScoreAtomOperation::ObjectPath objects{};
    CScoreAtomOperation::PathFromMeasure(stem.GetMeasure(), ids, objects);
    const CVerticalEventChunk* column = stem.GetVerticalEvent();
    ids[CScoreAtomOperation::kChunk] = column ? column->GetId() : 0;
    ids[CScoreAtomOperation::kChild] = stem.GetId();
}

} // namespace

// ---------------------------------------------------------------- free routines

void SetStemHeight(CStemChunk& stem, int32_t height)
{
    // SetHeight stores the height and arranges the heads again.
    stem.SetHeight(height);
}

CNoteBaseChunk* AddNoteToStem(CStemChunk& stem, int32_t id)
{
    if (stem.GetTag() == CTabulatureStemChunk::kTag)
        return static_cast<CTabulatureStemChunk&>(stem).CreateNote(id);
    return stem.CreateNote(id);
}

void DeleteNote(CNoteBaseChunk& note)
{
    note.DeleteSelf();
}

bool MoveNoteToStem(CNoteChunk& note, CStemChunk& destination)
{
    // The head leaves its stem, which hands it to the destination.
    return note.SetStem(&destination);
}

// ---------------------------------------------------------------- stem values

COpStemHeight::COpStemHeight(CStemChunk& stem, int32_t height)
    : CDurationChunkValueOperation(stem, stem.GetHeight(), height)
{
    m_mergeKind = kMergeKind;
}

bool COpStemHeight::Execute()
{
    // Unlike an insertion, this takes no tablature stem: AsStem answers null for it and the
    // operation reports failure.
    CStemChunk* stem = AsStem(Target());
    if (!stem)
        return false;
    SetStemHeight(*stem, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStemHeight::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpStemHeight(*this, true));
}

COpStemArticulationChg::COpStemArticulationChg(CStemChunk& stem, const CStemArticulations& record)
    : CScoreValueOperation(stem.GetArticulations(), record)
{
    // The merge kind stays 0 here, so CMultiOperation::Add appends this operation without
    // searching for one to fold it into.
    SetPathToColumnMember(stem.GetMeasure(), stem.GetVerticalEvent(), &stem);
    SetDepth(kStemDepth);
}

bool COpStemArticulationChg::Execute()
{
    // Resolve also answers true for a path that ends early on a zero id, so the object at the stem
    // level still has to be checked.
    CStemChunk* stem = Resolve() ? AsStem(PathObject(kChild)) : nullptr;
    if (!stem)
        return false;
    stem->SetArticulations(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStemArticulationChg::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpStemArticulationChg(*this, true));
}

// ---------------------------------------------------------------- note values

template <class Value>
CNoteValueOperation<Value>::CNoteValueOperation(CNoteBaseChunk& note, Value oldValue, Value newValue)
    : CScoreValueOperation<Value>(std::move(oldValue), std::move(newValue))
{
    CDurationChunk* stem = note.GetStem();
    // The base class depends on Value, so its members are reached through this->; unqualified
    // names would not be looked up there.
    this->SetPathToColumnMember(stem ? stem->GetMeasure() : nullptr, stem ? stem->GetVerticalEvent() : nullptr,
                                stem, &note);
    this->SetDepth(kNoteDepth);
}

template <class Value>
CNoteBaseChunk* CNoteValueOperation<Value>::Target()
{
    if (!this->Resolve())
        return nullptr;
    return AsAnyNote(this->PathObject(CScoreAtomOperation::kGrandChild));
}

// The template's bodies live in this source file, so other sources can link only against the
// instantiations listed here. Another value type needs its own line.
template class CNoteValueOperation<int32_t>;

// The old value is read from the note during construction. Build the operation before the
// parameter changes, or its inverse restores the wrong value.
COpNoteParam::COpNoteParam(CNoteBaseChunk& note, int number, int32_t value)
    : CNoteValueOperation(note, note.GetParam(number), value), m_number(number)
{
    m_mergeKind = kMergeKind;
}

COpNoteParam::COpNoteParam(const COpNoteParam& inverseOf, bool)
    : CNoteValueOperation(inverseOf, true), m_number(inverseOf.m_number)
{
}

bool COpNoteParam::CanMerge(const COperation& later) const
{
    // The merge key holds class, kind and path but not the parameter number. Without this test,
    // parameter 2 going from 5 to 6 and then parameter 3 going from 6 to 7 on one head would fold
    // into a single change of parameter 2 from 5 to 7.
    const auto* other = dynamic_cast<const COpNoteParam*>(&later);
    return other && other->m_number == m_number && CNoteValueOperation::CanMerge(later);
}

bool COpNoteParam::Execute()
{
    CNoteBaseChunk* note = Target();
    if (!note)
        return false;
    note->SetParam(m_number, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpNoteParam::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpNoteParam(*this, true));
}

// ---------------------------------------------------------------- insertion and deletion

COpNoteIns::COpNoteIns(CStemChunk& stem, int32_t id)
{
    SetPathToColumnMember(stem.GetMeasure(), stem.GetVerticalEvent(), &stem);
    // Storing a bare id clears the resolved flag, so the first Execute finds the stem through the
    // score instead of the pointers just recorded. The depth of 2 stops the search at the stem,
    // since the head does not exist yet.
    SetPathId(kGrandChild, id);
    SetDepth(kStemDepth);
}

COpNoteIns::COpNoteIns(const CScoreAtomOperation& path, int32_t instrumentId)
    : CScoreAtomOperation(path, true), m_instrumentId(instrumentId)
{
    SetDepth(kStemDepth);
}

bool COpNoteIns::Execute()
{
    CStemChunk* stem = Resolve() ? AsAnyStem(PathObject(kChild)) : nullptr;
    if (!stem)
        return false;
    // A stem that gives no head leaves nothing to undo; the step still counts as done.
    CNoteBaseChunk* note = AddNoteToStem(*stem, GetIds()[kGrandChild]);
    // Through the software player, the head's track hands it its first instrument not yet taken.
    const CMidiNote* twin = note ? note->GetMidiNote() : nullptr;
    // A head without a MIDI note, or whose MIDI note has no CMidi, skips the instrument step; the
    // insertion still succeeds.
    const CMidi* midi = twin ? twin->GetMidi() : nullptr;
    if (midi && midi->UsesNativeSounds())
        for (const auto& [instrument, count] : twin->GetTrack()->GetUseMap())
            if (!instrument->UsesNativeSounds()) {
                // One instrument at most is switched per insertion. If the map yields A, already
                // switched, then B and C, B is taken and C is left for a later head.
                instrument->SetUseNativeSounds(true);
                m_instrumentId = instrument->GetId();
                break;
            }
    return true;
}

std::unique_ptr<COperation> COpNoteIns::CreateInverse()
{
    // The instrument id is known only once Execute has run, so an inverse built earlier from a
    // fresh insertion would carry 0 and leave the instrument switched.
    return std::unique_ptr<COperation>(new COpNoteDel(*this, m_instrumentId));
}

COpNoteDel::COpNoteDel(CNoteBaseChunk& note)
{
    CDurationChunk* stem = note.GetStem();
    SetPathToColumnMember(stem ? stem->GetMeasure() : nullptr, stem ? stem->GetVerticalEvent() : nullptr, stem,
                          &note);
    SetDepth(kNoteDepth);
}

COpNoteDel::COpNoteDel(const CScoreAtomOperation& path, int32_t instrumentId)
    : CScoreAtomOperation(path, true), m_instrumentId(instrumentId)
{
    // Same ids as the insertion, but one level deeper: now the head itself has to be found.
    SetDepth(kNoteDepth);
}

bool COpNoteDel::Execute()
{
    CNoteBaseChunk* note = Resolve() ? AsAnyNote(PathObject(kGrandChild)) : nullptr;
    if (!note)
        return false;
    // The instrument is looked up only for a non-zero id and a score with a document. If the list
    // no longer has it, the head is deleted all the same.
    const CScoreDocModel* document = GetScore() ? GetScore()->GetDocument() : nullptr;
    if (CMidiInstrument* instrument =
            document && m_instrumentId != 0 ? document->GetInstrumentList().FindById(m_instrumentId) : nullptr)
        instrument->SetUseNativeSounds(false);
    DeleteNote(*note);
    return true;
}

std::unique_ptr<COperation> COpNoteDel::CreateInverse()
{
    // The path keeps the head's id, so the head is made again under the id that other recorded
    // operations use to address it.
    return std::unique_ptr<COperation>(new COpNoteIns(*this, m_instrumentId));
}

// ---------------------------------------------------------------- moving between stems

COpNoteHeadChgStem::COpNoteHeadChgStem(CNoteChunk& note, CStemChunk& destination)
{
    CStemChunk* stem = note.GetStem();
    SetPathToColumnMember(stem ? stem->GetMeasure() : nullptr, stem ? stem->GetVerticalEvent() : nullptr, stem,
                          &note);
    SetDepth(kNoteDepth);
    StemPath(destination, m_destinationIds);
}

COpNoteHeadChgStem::COpNoteHeadChgStem(const COpNoteHeadChgStem& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true)
{
    // The inverse finds the head under the destination and moves it back.
    IdPath source = GetIds();
    // Example: head 9 moves from column 3, stem 5 to column 4, stem 7. The forward path ends in 3,
    // 5, 9 and its destination in 4, 7, 0; the inverse gets the path 4, 7, 9 and the destination
    // 3, 5, 0.
    IdPath notePath = inverseOf.m_destinationIds;
    notePath[kGrandChild] = source[kGrandChild];
    for (int level = 0; level < kLevelCount; ++level)
        SetPathId(level, notePath[static_cast<std::size_t>(level)]);
    m_destinationIds = source;
    m_destinationIds[kGrandChild] = 0;
    SetDepth(kNoteDepth);
}

bool COpNoteHeadChgStem::Execute()
{
    // Dropping the cached pointers forces a lookup by id, so without a score the move fails before
    // anything is touched.
    ResetResolved();
    CNoteChunk* note = Resolve() ? AsNote(PathObject(kGrandChild)) : nullptr;
    ObjectPath objects{};
    if (!note || !ResolvePath(GetScore(), m_destinationIds, objects, kStemDepth))
        return false;
    // Both ends go through the plain casts, so neither a tablature note nor a tablature stem takes
    // part in a move.
    CStemChunk* destination = AsStem(objects[static_cast<std::size_t>(kChild)]);
    return destination && MoveNoteToStem(*note, *destination);
}

std::unique_ptr<COperation> COpNoteHeadChgStem::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpNoteHeadChgStem(*this, true));
}
