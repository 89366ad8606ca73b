/*
 * Applies single recorded edits to the symbols of a measure, column or system so that they can be
 * undone and redone. An operation holds a path of ids, and Execute resolves it to the object
 * before changing anything, returning false when the path leads to no object of the expected
 * class. Value operations read the old value while being built, so they must be built before the
 * change is made. Insertions and deletions are each other's inverses and hand on the same path and
 * id, so a symbol that comes back can still be found by other operations recorded against it.
 */
#include "score/edit/SymbolOperations.h"

#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Depths count the levels resolved below the measure: 2 reaches the column and the chunk in it, 1
// stops at a chunk of the measure, and 0 stops at the measure itself. An insertion must stop one
// level above the new object, which does not exist yet.
constexpr int kDurationChunkDepth = 2;
constexpr int kChunkDepth = 1;

// The static_cast relies on the tag alone, so the tag passed must belong to class T. A null object
// or a different tag gives null, which lets callers pass a lookup result straight in.
template <class T>
T* As(CScoreObject* object, Tag tag)
{
    return object && object->GetTag() == tag ? static_cast<T*>(object) : nullptr;
}

// Accepts every class derived from CDurationChunk, rests included, where a comparison with one tag
// would accept a single class. Null stays null.
CDurationChunk* AsDurationChunk(CScoreObject* object)
{
    return dynamic_cast<CDurationChunk*>(object);
}

} // namespace

// ---------------------------------------------------------------- duration chunk values

template <class Value>
CDurationChunkValueOperation<Value>::CDurationChunkValueOperation(CDurationChunk& chunk,
                                                                  Value oldValue, Value newValue)
    : CScoreValueOperation<Value>(std::move(oldValue), std::move(newValue))
{
    // The base class depends on Value, so its members are found only through this->.
    this->SetPathToColumnMember(chunk.GetMeasure(), chunk.GetVerticalEvent(), &chunk);
    this->SetDepth(kDurationChunkDepth);
}

// Looks the chunk up through its ids and gives null when the path does not resolve or the child is
// no duration chunk. The Execute methods built on it must test for null before changing anything.
template <class Value>
CDurationChunk* CDurationChunkValueOperation<Value>::Target()
{
    if (!this->Resolve())
        return nullptr;
    return AsDurationChunk(this->PathObject(CScoreAtomOperation::kChild));
}

// The member definitions above are visible in this source file only, so other files can link just
// against the value types instantiated here. An operation with another value type needs its own
// line.
template class CDurationChunkValueOperation<int>;
template class CDurationChunkValueOperation<bool>;

// The parameter's present value is read here as the old value; building the operation after the
// change would make undo restore the new one.
COpStemParamChg::COpStemParamChg(CDurationChunk& chunk, int number, int32_t value)
    : CDurationChunkValueOperation(chunk, chunk.GetParam(number), value), m_number(number)
{
}

// The base takes over the path and the values, but the parameter number lives in this class and
// has to be copied here, or the inverse would not know which parameter to restore.
COpStemParamChg::COpStemParamChg(const COpStemParamChg& inverseOf, bool)
    : CDurationChunkValueOperation(inverseOf, true), m_number(inverseOf.m_number)
{
}

bool COpStemParamChg::Execute()
{
    CDurationChunk* chunk = Target();
    if (!chunk)
        return false;
    chunk->SetParam(m_number, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpStemParamChg::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpStemParamChg(*this, true));
}

COpDurationChunkVoice::COpDurationChunkVoice(CDurationChunk& chunk, int slot)
    : CDurationChunkValueOperation(chunk, chunk.GetVoiceSlot(), slot)
{
}

// Changes the slot within the chunk's own column, so a chunk without a column fails. The column
// does the move, given the wanted slot and the one held now, and its answer becomes the result.
// Moving to another column is the work of COpDurationChunkChangeVe.
bool COpDurationChunkVoice::Execute()
{
    CDurationChunk* chunk = Target();
    CVerticalEventChunk* column = chunk ? chunk->GetVerticalEvent() : nullptr;
    if (!column)
        return false;
    return column->PutInVoiceSlot(chunk, m_newValue, chunk->GetVoiceSlot());
}

std::unique_ptr<COperation> COpDurationChunkVoice::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpDurationChunkVoice(*this, true));
}

COpDurationChunkPermanentVoice::COpDurationChunkPermanentVoice(CDurationChunk& chunk, int voice)
    : CDurationChunkValueOperation(chunk, chunk.GetPermanentVoice(), voice)
{
}

// Sets the permanent voice only; the slot the chunk takes in its column is left as it is.
bool COpDurationChunkPermanentVoice::Execute()
{
    CDurationChunk* chunk = Target();
    if (!chunk)
        return false;
    chunk->SetPermanentVoice(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpDurationChunkPermanentVoice::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpDurationChunkPermanentVoice(*this, true));
}

COpHideDurationChunk::COpHideDurationChunk(CDurationChunk& chunk, bool hidden)
    : CDurationChunkValueOperation(chunk, chunk.IsHidden(), hidden)
{
}

bool COpHideDurationChunk::Execute()
{
    CDurationChunk* chunk = Target();
    if (!chunk)
        return false;
    chunk->SetHidden(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpHideDurationChunk::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpHideDurationChunk(*this, true));
}

COpRestBasePitch::COpRestBasePitch(CRestChunk& rest, int32_t positionWord)
    : CDurationChunkValueOperation(rest, rest.GetPositionWord(), positionWord)
{
    // The merge kind makes this record a candidate for merging with later records of the same
    // kind.
    m_mergeKind = kMergeKind;
}

bool COpRestBasePitch::Execute()
{
    // Target accepts any duration chunk, so the tag is checked again before the position word of a
    // rest is written.
    auto* rest = As<CRestChunk>(Target(), CRestChunk::kTag);
    if (!rest)
        return false;
    rest->SetPositionWord(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpRestBasePitch::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpRestBasePitch(*this, true));
}

// ---------------------------------------------------------------- moving between columns

COpDurationChunkChangeVe::COpDurationChunkChangeVe(CDurationChunk& chunk,
                                                   CVerticalEventChunk& destination, int slot)
    : m_newSlot(slot), m_oldSlot(chunk.GetVoiceSlot())
{
    SetPathToColumnMember(chunk.GetMeasure(), chunk.GetVerticalEvent(), &chunk);
    SetDepth(kDurationChunkDepth);
    // Only the ids of the destination are kept. The objects filled in here are dropped, and
    // Execute resolves the destination again.
    ObjectPath objects{};
    PathFromMeasure(destination.GetMeasure(), m_destinationIds, objects);
    m_destinationIds[kChunk] = destination.GetId();
}

// Swaps the two ends of the move. If chunk 9 went from column 4 to column 6, the path was column
// 4, child 9 and the destination column 6; the inverse gets the path column 6, child 9 and the
// destination column 4, child 0. The old and new slots are exchanged in the same way.
COpDurationChunkChangeVe::COpDurationChunkChangeVe(const COpDurationChunkChangeVe& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true), m_newSlot(inverseOf.m_oldSlot),
      m_oldSlot(inverseOf.m_newSlot)
{
    // The inverse addresses the chunk under the destination and moves it back.
    IdPath source = GetIds();
    // The destination has no child id of its own, so the chunk's id is carried over from the
    // source path. The whole path is replaced, since the two columns may lie in different
    // measures.
    IdPath chunkPath = inverseOf.m_destinationIds;
    chunkPath[kChild] = source[kChild];
    for (int level = 0; level < kLevelCount; ++level)
        SetPathId(level, chunkPath[static_cast<std::size_t>(level)]);
    m_destinationIds = source;
    m_destinationIds[kChild] = 0;
}

// Takes the chunk out of its column and puts it into the destination. It fails, leaving the chunk
// where it was, when either end no longer resolves, when both are the same column or when the
// wanted slot is taken.
bool COpDurationChunkChangeVe::Execute()
{
    ResetResolved();
    if (!Resolve())
        return false;
    CDurationChunk* chunk = AsDurationChunk(PathObject(kChild));
    ObjectPath objects{};
    // The last argument is the depth: the destination is resolved as far as its column and no
    // further, as its child level names no chunk.
    if (!chunk || !chunk->GetVerticalEvent() || !ResolvePath(GetScore(), m_destinationIds, objects, 1))
        return false;
    auto* destination =
        As<CVerticalEventChunk>(objects[static_cast<std::size_t>(kChunk)], CVerticalEventChunk::kTag);
    if (!destination || destination == chunk->GetVerticalEvent()
        || !destination->IsSlotFree(m_newSlot))
        return false;
    // From here the local pointer owns the chunk and no column holds it, so the checks above must
    // come before the detach.
    std::unique_ptr<CDurationChunk> moving = chunk->DetachFromVerticalEvent();
    moving->StoreVoiceSlot(m_newSlot);
    return destination->AddMember(moving, m_newSlot);
}

std::unique_ptr<COperation> COpDurationChunkChangeVe::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpDurationChunkChangeVe(*this, true));
}

// ---------------------------------------------------------------- insertion and deletion

COpStemIns::COpStemIns(CVerticalEventChunk& column, int slot, Tag tag, int durationCode, int32_t id)
    : m_slot(slot), m_tag(tag), m_durationCode(durationCode)
{
    SetPathFromMeasure(column.GetMeasure());
    SetPathEntry(kChunk, &column);
    // The caller chooses the id of the new chunk. Redo creates the chunk under this same id, so
    // that later records addressing it still resolve.
    SetPathId(kChild, id);
    SetDepth(kChunkDepth);
}

// Built from a deletion, whose path reaches down to the chunk. The depth drops from 2 to 1 because
// the chunk is gone by the time this runs, while its id stays in the child level for Execute to
// use.
COpStemIns::COpStemIns(const CScoreAtomOperation& path, int slot, Tag tag, int durationCode)
    : CScoreAtomOperation(path, true), m_slot(slot), m_tag(tag), m_durationCode(durationCode)
{
    SetDepth(kChunkDepth);
}

// Creates a chunk from the tag, id and duration code alone and gives it to the column. It fails
// when the column is gone, when no chunk can be made for the tag or when the column refuses it.
bool COpStemIns::Execute()
{
    auto* column =
        Resolve() ? As<CVerticalEventChunk>(PathObject(kChunk), CVerticalEventChunk::kTag) : nullptr;
    if (!column)
        return false;
    const int32_t id = GetIds()[kChild];
    std::unique_ptr<CDurationChunk> chunk = CreateDurationChunk(m_tag, id, m_durationCode);
    if (!chunk)
        return false;
    chunk->SetVoiceSlot(m_slot);
    // A taken slot leaves the choice to the column.
    const int slot = column->IsSlotFree(m_slot) ? m_slot : -1;
    if (!column->AddMember(chunk, slot))
        return false;
    // Records the slot the chunk really got. If slot 1 was asked for but taken and the column
    // chose 2, m_slot becomes 2, and an inverse created after this call carries 2. The member is
    // looked up by id because ownership of the chunk went to the column.
    if (CDurationChunk* created = column->FindMemberById(id))
        m_slot = created->GetVoiceSlot();
    return true;
}

std::unique_ptr<COperation> COpStemIns::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpStemDel(*this, m_slot, m_tag, m_durationCode));
}

// Slot, tag and duration code are read while the chunk still exists, since the inverse needs them
// to create it again. The deletion itself uses only the path.
COpStemDel::COpStemDel(CDurationChunk& chunk)
    : m_slot(chunk.GetVoiceSlot()), m_tag(chunk.GetTag()), m_durationCode(chunk.GetDurationCode())
{
    SetPathToColumnMember(chunk.GetMeasure(), chunk.GetVerticalEvent(), &chunk);
    SetDepth(kDurationChunkDepth);
}

COpStemDel::COpStemDel(const CScoreAtomOperation& path, int slot, Tag tag, int durationCode)
    : CScoreAtomOperation(path, true), m_slot(slot), m_tag(tag), m_durationCode(durationCode)
{
    // The insertion stopped at the column; this goes one level deeper, as the chunk now exists and
    // must be found.
    SetDepth(kDurationChunkDepth);
}

bool COpStemDel::Execute()
{
    CDurationChunk* chunk = Resolve() ? AsDurationChunk(PathObject(kChild)) : nullptr;
    if (!chunk || !chunk->GetVerticalEvent())
        return false;
    // Detaching hands over ownership, and the reset destroys the chunk at once; undo makes a new
    // object with the same id.
    chunk->DetachFromVerticalEvent().reset();
    return true;
}

std::unique_ptr<COperation> COpStemDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpStemIns(*this, m_slot, m_tag, m_durationCode));
}

// ---------------------------------------------------------------- columns

COpVeGrace::COpVeGrace(CVerticalEventChunk& column, bool grace)
    : CScoreValueOperation(column.IsGrace(), grace)
{
    SetPathFromMeasure(column.GetMeasure());
    SetPathEntry(kChunk, &column);
    SetDepth(kChunkDepth);
}

bool COpVeGrace::Execute()
{
    auto* column =
        Resolve() ? As<CVerticalEventChunk>(PathObject(kChunk), CVerticalEventChunk::kTag) : nullptr;
    if (!column)
        return false;
    column->SetGrace(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpVeGrace::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpVeGrace(*this, true));
}

COpVeReorderVoices::COpVeReorderVoices(CVerticalEventChunk& column, const Order& order)
    : m_order(order)
{
    SetPathFromMeasure(column.GetMeasure());
    SetPathEntry(kChunk, &column);
    SetDepth(kChunkDepth);
}

// Builds the inverse permutation: where the order sends i to a position, the inverse sends that
// position back to i. The order {2, 0, 1, 3} gives {1, 2, 0, 3}. Entries outside 0 to 3 are
// skipped, and a position that no entry names keeps its own number from the initial identity.
COpVeReorderVoices::COpVeReorderVoices(const COpVeReorderVoices& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true), m_order{0, 1, 2, 3}
{
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        const int to = inverseOf.m_order[i];
        if (to >= 0 && to < static_cast<int>(m_order.size()))
            m_order[static_cast<std::size_t>(to)] = static_cast<int>(i);
    }
}

bool COpVeReorderVoices::Execute()
{
    auto* column =
        Resolve() ? As<CVerticalEventChunk>(PathObject(kChunk), CVerticalEventChunk::kTag) : nullptr;
    if (!column)
        return false;
    column->ReorderSlots(m_order);
    return true;
}

std::unique_ptr<COperation> COpVeReorderVoices::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpVeReorderVoices(*this, true));
}

// ---------------------------------------------------------------- clefs

namespace {

CClefChunk* ResolvedClef(CScoreObject* object)
{
    return As<CClefChunk>(object, CClefChunk::kTag);
}

} // namespace

// The path stops at the measure, and the chunk level only carries the id the new clef will get.
COpClefIns::COpClefIns(CMeasure& measure, int32_t x, int32_t id) : m_x(x)
{
    SetPathFromMeasure(&measure);
    SetPathId(kChunk, id);
    SetDepth(0);
}

COpClefIns::COpClefIns(const CScoreAtomOperation& path, int32_t x)
    : CScoreAtomOperation(path, true), m_x(x)
{
    SetDepth(0);
}

bool COpClefIns::Execute()
{
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    // An id already present in the measure is refused, so the inverse, which finds the clef by id,
    // cannot meet two chunks with the same one.
    if (!measure || measure->FindChunkById(GetIds()[kChunk]))
        return false;
    return InsertClefInMeasure(*measure, m_x, GetIds()[kChunk]) != nullptr;
}

std::unique_ptr<COperation> COpClefIns::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpClefDel(*this, m_x));
}

// The position is recorded because the inverse needs it to insert the clef again. The kind and the
// string tunings are not part of this record; COpClefChg and COpClefTabStringPitch handle those.
COpClefDel::COpClefDel(CClefChunk& clef) : m_x(clef.GetXPosition())
{
    SetPathFromMeasure(clef.GetMeasure());
    SetPathEntry(kChunk, &clef);
    SetDepth(kChunkDepth);
}

COpClefDel::COpClefDel(const CScoreAtomOperation& path, int32_t x)
    : CScoreAtomOperation(path, true), m_x(x)
{
    // Here the clef exists and is resolved itself, so the depth goes from the insertion's 0 to 1.
    SetDepth(kChunkDepth);
}

bool COpClefDel::Execute()
{
    CClefChunk* clef = Resolve() ? ResolvedClef(PathObject(kChunk)) : nullptr;
    if (!clef)
        return false;
    DeleteClef(*clef);
    return true;
}

std::unique_ptr<COperation> COpClefDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpClefIns(*this, m_x));
}

COpClefChg::COpClefChg(CClefChunk& clef, int kind) : CScoreValueOperation(clef.GetKind(), kind)
{
    SetPathFromMeasure(clef.GetMeasure());
    SetPathEntry(kChunk, &clef);
    SetDepth(kChunkDepth);
}

bool COpClefChg::Execute()
{
    CClefChunk* clef = Resolve() ? ResolvedClef(PathObject(kChunk)) : nullptr;
    if (!clef)
        return false;
    SetClefKind(*clef, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpClefChg::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpClefChg(*this, true));
}

// One record covers one string: the old key is read for that string, and the number is kept so
// that Execute and the inverse address the same one.
COpClefTabStringPitch::COpClefTabStringPitch(CClefChunk& clef, int string, int key)
    : CScoreValueOperation(clef.GetStringTuning(string), key), m_string(string)
{
    SetPathFromMeasure(clef.GetMeasure());
    SetPathEntry(kChunk, &clef);
    SetDepth(kChunkDepth);
}

COpClefTabStringPitch::COpClefTabStringPitch(const COpClefTabStringPitch& inverseOf, bool)
    : CScoreValueOperation(inverseOf, true), m_string(inverseOf.m_string)
{
}

bool COpClefTabStringPitch::Execute()
{
    CClefChunk* clef = Resolve() ? ResolvedClef(PathObject(kChunk)) : nullptr;
    if (!clef)
        return false;
    clef->SetStringTuning(m_string, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpClefTabStringPitch::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpClefTabStringPitch(*this, true));
}

// ---------------------------------------------------------------- key signatures

namespace {

CKeySignatureChunk* ResolvedKey(CScoreObject* object)
{
    return As<CKeySignatureChunk>(object, CKeySignatureChunk::kTag);
}

} // namespace

// Unlike a clef insertion this takes no position: the measure and the id are enough to insert the
// key signature.
COpKeySignatureIns::COpKeySignatureIns(CMeasure& measure, int32_t id)
{
    SetPathFromMeasure(&measure);
    SetPathId(kChunk, id);
    SetDepth(0);
}

COpKeySignatureIns::COpKeySignatureIns(const CScoreAtomOperation& path)
    : CScoreAtomOperation(path, true)
{
    SetDepth(0);
}

bool COpKeySignatureIns::Execute()
{
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    // A measure owning a key signature takes no second one (its undo would find none of this id).
    if (!measure || measure->OwnsKeySignature())
        return false;
    return InsertKeySignatureAtMeasure(*measure, GetIds()[kChunk]) != nullptr;
}

std::unique_ptr<COperation> COpKeySignatureIns::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpKeySignatureDel(*this));
}

// The signature is addressed through its first measure, the one that an undo will insert it into
// again.
COpKeySignatureDel::COpKeySignatureDel(CKeySignatureChunk& key)
{
    SetPathFromMeasure(key.GetFirstMeasure());
    SetPathEntry(kChunk, &key);
    SetDepth(kChunkDepth);
}

COpKeySignatureDel::COpKeySignatureDel(const CScoreAtomOperation& path)
    : CScoreAtomOperation(path, true)
{
    SetDepth(kChunkDepth);
}

bool COpKeySignatureDel::Execute()
{
    CKeySignatureChunk* key = Resolve() ? ResolvedKey(PathObject(kChunk)) : nullptr;
    if (!key)
        return false;
    DeleteKeySignature(*key);
    return true;
}

std::unique_ptr<COperation> COpKeySignatureDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpKeySignatureIns(*this));
}

// Count, kind and the show-change flag travel as one value, so a single undo restores all three
// together. The initial values must be listed in the field order of KeySignatureValues.
COpKeySignatureChg::COpKeySignatureChg(CKeySignatureChunk& key, const KeySignatureValues& values)
    : CScoreValueOperation(KeySignatureValues{key.GetCount(), key.GetKind(), key.GetShowChange()},
                           values)
{
    SetPathFromMeasure(key.GetFirstMeasure());
    SetPathEntry(kChunk, &key);
    SetDepth(kChunkDepth);
}

bool COpKeySignatureChg::Execute()
{
    CKeySignatureChunk* key = Resolve() ? ResolvedKey(PathObject(kChunk)) : nullptr;
    if (!key)
        return false;
    SetKeySignatureValues(*key, m_newValue.count, m_newValue.kind, m_newValue.showChange);
    return true;
}

std::unique_ptr<COperation> COpKeySignatureChg::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpKeySignatureChg(*this, true));
}

COpHideKeySignature::COpHideKeySignature(CKeySignatureChunk& key, bool hidden)
    : CScoreValueOperation(key.IsHidden(), hidden)
{
    SetPathFromMeasure(key.GetFirstMeasure());
    SetPathEntry(kChunk, &key);
    SetDepth(kChunkDepth);
}

bool COpHideKeySignature::Execute()
{
    CKeySignatureChunk* key = Resolve() ? ResolvedKey(PathObject(kChunk)) : nullptr;
    if (!key)
        return false;
    key->SetHidden(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpHideKeySignature::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpHideKeySignature(*this, true));
}

// ---------------------------------------------------------------- time signatures

namespace {

// A time signature is reached through its system and not through a chunk level. Gives null when
// the object is no system or the system has no signature.
CTimeSignatureChunk* SignatureOf(CScoreObject* object)
{
    auto* system = dynamic_cast<CSystem*>(object);
    return system ? system->GetTimeSignature() : nullptr;
}

} // namespace

// The path ends at the system and has no level for the signature, so the id is kept in a member of
// its own and passed along to the inverse.
COpTimeSignatureIns::COpTimeSignatureIns(CSystem& system, int32_t id) : m_id(id)
{
    SetPathFromSystem(&system, true);
    SetDepth(0);
}

// Insertion and deletion both resolve just the system, so the depth is not set again here as it is
// for clefs and keys.
COpTimeSignatureIns::COpTimeSignatureIns(const CScoreAtomOperation& path, int32_t id)
    : CScoreAtomOperation(path, true), m_id(id)
{
}

bool COpTimeSignatureIns::Execute()
{
    auto* system = Resolve() ? dynamic_cast<CSystem*>(PathObject(kSystem)) : nullptr;
    if (!system)
        return false;
    return InsertTimeSignatureAtSystem(*system, m_id) != nullptr;
}

std::unique_ptr<COperation> COpTimeSignatureIns::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpTimeSignatureDel(*this, m_id));
}

COpTimeSignatureDel::COpTimeSignatureDel(CTimeSignatureChunk& signature) : m_id(signature.GetId())
{
    SetPathFromSystem(signature.GetFirstSystem(), true);
    SetDepth(0);
}

COpTimeSignatureDel::COpTimeSignatureDel(const CScoreAtomOperation& path, int32_t id)
    : CScoreAtomOperation(path, true), m_id(id)
{
}

bool COpTimeSignatureDel::Execute()
{
    auto* system = Resolve() ? dynamic_cast<CSystem*>(PathObject(kSystem)) : nullptr;
    CTimeSignatureChunk* signature = system ? system->GetTimeSignature() : nullptr;
    // The deletion below is told only the system, so this comparison is what keeps it from
    // removing a signature other than the recorded one.
    if (!signature || signature->GetId() != m_id)
        return false;
    DeleteTimeSignatureAtSystem(*system);
    return true;
}

std::unique_ptr<COperation> COpTimeSignatureDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpTimeSignatureIns(*this, m_id));
}

COpTimeSignatureChg::COpTimeSignatureChg(CTimeSignatureChunk& signature,
                                         const TimeSignatureValues& values)
    : CScoreValueOperation(TimeSignatureValues{signature.GetNumerator(), signature.GetDenominator(),
                                               signature.GetShowChange()},
                           values)
{
    SetPathFromSystem(signature.GetFirstSystem(), true);
    SetDepth(0);
}

// The three values are applied in one call, to the signature the system gives at the time of
// execution.
bool COpTimeSignatureChg::Execute()
{
    CTimeSignatureChunk* signature = Resolve() ? SignatureOf(PathObject(kSystem)) : nullptr;
    if (!signature)
        return false;
    signature->SetTime(m_newValue.numerator, m_newValue.denominator, m_newValue.showChange);
    return true;
}

std::unique_ptr<COperation> COpTimeSignatureChg::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpTimeSignatureChg(*this, true));
}

COpHideTimeSignature::COpHideTimeSignature(CTimeSignatureChunk& signature, bool hidden)
    : CScoreValueOperation(signature.IsHidden(), hidden)
{
    SetPathFromSystem(signature.GetFirstSystem(), true);
    SetDepth(0);
}

bool COpHideTimeSignature::Execute()
{
    CTimeSignatureChunk* signature = Resolve() ? SignatureOf(PathObject(kSystem)) : nullptr;
    if (!signature)
        return false;
    signature->SetHidden(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpHideTimeSignature::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpHideTimeSignature(*this, true));
}

// ---------------------------------------------------------------- MIDI event chunks

COpMidiChunkChg::COpMidiChunkChg(CMidiChunk& chunk, const CMidiChunkRecord& record)
    : m_newRecord(std::make_unique<CMidiChunkRecord>(record)),
      m_oldRecord(std::make_unique<CMidiChunkRecord>(chunk.GetRecord()))
{
    SetPathFromMeasure(chunk.GetMeasure());
    SetPathEntry(kChunk, &chunk);
    SetDepth(kChunkDepth);
}

// The records are held by unique pointers, which cannot be copied, so each is cloned, with old and
// new exchanged. The inverse therefore does not depend on the lifetime of the operation it came
// from.
COpMidiChunkChg::COpMidiChunkChg(const COpMidiChunkChg& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true),
      m_newRecord(std::make_unique<CMidiChunkRecord>(*inverseOf.m_oldRecord)),
      m_oldRecord(std::make_unique<CMidiChunkRecord>(*inverseOf.m_newRecord))
{
}

// Defined here, where the included headers make CMidiChunkRecord complete, as a unique pointer
// needs the complete type to delete it.
COpMidiChunkChg::~COpMidiChunkChg() = default;

bool COpMidiChunkChg::Execute()
{
    // The cast accepts any class derived from CMidiChunk, so one operation serves them all without
    // comparing tags.
    auto* chunk = Resolve() ? dynamic_cast<CMidiChunk*>(PathObject(kChunk)) : nullptr;
    if (!chunk)
        return false;
    // Replaces the whole record, so even a change of one field must be given with the other fields
    // filled in.
    chunk->SetRecord(*m_newRecord);
    return true;
}

std::unique_ptr<COperation> COpMidiChunkChg::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpMidiChunkChg(*this, true));
}
