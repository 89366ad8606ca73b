/*
 * Creates, changes, moves and deletes long chunks: data objects held in a staff's list, with begin
 * and end markers in measures and, for some tags, member objects. The free routines work on live
 * objects; the operation classes record ids and values, find the objects again on each Execute and
 * return false when a needed one is not found. Creating and deleting are each other's inverses, as
 * are associating and deassociating, while value and staff changes invert into their own class. A
 * data object must exist before its markers and members can be attached, because those operations
 * look it up by id.
 */
#include "score/edit/SpanOperations.h"

#include "score/edit/MeasureOperations.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The member level that a data object's tag takes; kLevelCount for tags without members.
int MemberLevel(Tag tag)
{
    using Level = CScoreAtomOperation::Level;
    // Members here are duration chunks, the objects COpLongChunkAssociate records at kChild.
    if (tag == MakeTag("bea-") || tag == MakeTag("tre-"))
        return Level::kChild;
    // These take single notes, one level below the duration chunk.
    if (tag == MakeTag("tie-") || tag == MakeTag("gli-"))
        return Level::kGrandChild;
    // This one takes the whole column, the measure chunk itself.
    if (tag == MakeTag("ped-"))
        return Level::kChunk;
    // Both callers read this value as a refusal, so a tag that gains members needs its level added
    // above.
    return Level::kLevelCount;
}

CStaff* StaffAt(CScoreObject* object)
{
    // Null or an object of another type gives null, which callers test instead of checking the
    // path entry themselves.
    return dynamic_cast<CStaff*>(object);
}

} // namespace

// ------------------------------------------------------------ free routines

CLongChunkData* CreateLongChunkData(CStaff& staff, Tag tag, int32_t id, int32_t kind)
{
    std::unique_ptr<CLongChunkData> data = CreateLongChunkDataForTag(tag, id, kind);
    if (!data)
        return nullptr;
    // The unique_ptr lets go before SetStaff, which enters the object in the staff's list. The
    // returned pointer is for use, not for deletion.
    CLongChunkData* raw = data.release();
    raw->SetStaff(&staff);
    return raw;
}

void DetachLongChunkData(CLongChunkData* data)
{
    // Null is accepted so that a lookup result can be passed in directly.
    if (data)
        data->DisposeInto(nullptr);
}

CLongChunkEnd* CreateLongChunkEnd(CLongChunkData& data, CMeasure& measure, Tag tag, int32_t id,
                                  int32_t x)
{
    // Both conditions are tested before a marker is made: the tag must belong to the data object's
    // family and be a begin or end mark. A refusal therefore leaves the measure untouched.
    const char mark = SpanMark(tag);
    if (!IsSameSpanFamily(tag, data.GetTag()) || (mark != span::kBeginMark && mark != span::kEndMark))
        return nullptr;
    auto marker = std::make_unique<CLongChunkEnd>(tag, id);
    // The position is set first, so the measure receives a marker that already knows its place.
    marker->SetXPosition(x);
    auto* raw = static_cast<CLongChunkEnd*>(measure.InsertChunk(std::move(marker)));
    // Attached last, when the marker is already in its measure and the measure owns it.
    data.AttachEnd(raw);
    return raw;
}

bool ChangeLongChunkMember(CLongChunkData& data, CScoreObject& member, bool add)
{
    // Only the data object's tag is checked here. Choosing a member of the right level is up to
    // the caller, as COpLongChunkAssociate::Apply does.
    if (MemberLevel(data.GetTag()) == CScoreAtomOperation::kLevelCount)
        return false;
    return add ? data.AssociateMember(&member) : data.DeassociateMember(&member);
}

// The staff of a marker or member need not be the one that holds the data object. With a marker on
// staff 1 and the data on staff 0, the first lookup fails and the loop finds it at index 0.
CLongChunkData* FindLongChunkDataNear(CStaff* staff, int32_t id)
{
    if (!staff)
        return nullptr;
    if (CLongChunkData* data = staff->FindLongChunkData(id))
        return data;
    CSystemManager* manager = staff->GetSystemManager();
    // A missing manager ends the search at once. The starting staff is asked a second time here,
    // which cannot change the result.
    for (int index = 0; manager && index < manager->GetStaffCount(); ++index)
        if (CStaff* other = manager->GetStaff(index))
            if (CLongChunkData* data = other->FindLongChunkData(id))
                return data;
    return nullptr;
}

// ------------------------------------------------------------ data-object values

template <class Value>
CLongChunkValueOperation<Value>::CLongChunkValueOperation(CLongChunkData& data, Value oldValue,
                                                          Value newValue)
    : CScoreValueOperation<Value>(std::move(oldValue), std::move(newValue))
{
    this->SetPathFromStaff(data.GetStaff());
    // The data object's id borrows the kChunk slot for ResolveData to read. The object lives in
    // the staff's list and not in a measure, so the path is not deepened to reach it.
    this->SetPathId(CScoreAtomOperation::kChunk, data.GetId());
}

template <class Value>
CLongChunkData* CLongChunkValueOperation<Value>::ResolveData()
{
    if (!this->Resolve())
        return nullptr;
    CStaff* staff = StaffAt(this->PathObject(CScoreAtomOperation::kStaff));
    // The lookup runs afresh on each call, so the operation still works after the data object was
    // deleted and created again under the same id.
    return staff ? staff->FindLongChunkData(this->GetIds()[CScoreAtomOperation::kChunk]) : nullptr;
}

// The template's members are defined in this source file, so each value type an operation uses
// must be instantiated here or linking fails.
template class CLongChunkValueOperation<bool>;
template class CLongChunkValueOperation<int>;
template class CLongChunkValueOperation<std::string>;
template class CLongChunkValueOperation<BeginEndValues>;

COpHideLongChunk::COpHideLongChunk(CLongChunkData& data, bool hidden)
    : CLongChunkValueOperation(data, data.IsHidden(), hidden)
{
}

bool COpHideLongChunk::Execute()
{
    // Null covers an unresolved path, a missing staff and a missing data object alike; the value
    // operations below rely on this one test.
    CLongChunkData* data = ResolveData();
    if (!data)
        return false;
    data->SetHidden(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpHideLongChunk::CreateInverse()
{
    return std::make_unique<COpHideLongChunk>(*this, true);
}

COpLongChunkBasePitchEx::COpLongChunkBasePitchEx(CLongChunkData& data, int32_t word)
    : CLongChunkValueOperation(data, data.GetPositionWord(), word)
{
    // Setting a merge kind lets a run of such changes join into one undo step. The hide and voice
    // operations set none.
    m_mergeKind = kMergeKind;
}

bool COpLongChunkBasePitchEx::Execute()
{
    CLongChunkData* data = ResolveData();
    if (!data)
        return false;
    data->SetPositionWord(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpLongChunkBasePitchEx::CreateInverse()
{
    return std::make_unique<COpLongChunkBasePitchEx>(*this, true);
}

COpLongChunkProperty::COpLongChunkProperty(CLongChunkData& data, int number, int32_t value)
    : CLongChunkValueOperation(data, data.GetProperty(number), value), m_number(number)
{
    m_mergeKind = kMergeKind;
}

bool COpLongChunkProperty::CanMerge(const COperation& later) const
{
    // The merged operation has room for one number only. A change of property 3 followed by one of
    // property 5 must stay apart, or the value meant for 5 would be written to 3.
    const auto* other = dynamic_cast<const COpLongChunkProperty*>(&later);
    return other && other->m_number == m_number && CLongChunkValueOperation::CanMerge(later);
}

bool COpLongChunkProperty::Execute()
{
    CLongChunkData* data = ResolveData();
    if (!data)
        return false;
    data->SetProperty(m_number, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpLongChunkProperty::CreateInverse()
{
    return std::make_unique<COpLongChunkProperty>(*this, true);
}

COpLongChunkUncommonName::COpLongChunkUncommonName(CLongChunkData& data, std::string text)
    : CLongChunkValueOperation(data, data.GetText(), std::move(text))
{
    // Texts are whole values, so a merged step goes from the first old text to the last new one.
    m_mergeKind = kMergeKind;
}

bool COpLongChunkUncommonName::Execute()
{
    CLongChunkData* data = ResolveData();
    if (!data)
        return false;
    data->SetText(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpLongChunkUncommonName::CreateInverse()
{
    return std::make_unique<COpLongChunkUncommonName>(*this, true);
}

COpLongChunkVoice::COpLongChunkVoice(CLongChunkData& data, int voice)
    : CLongChunkValueOperation(data, data.GetVoice(), voice)
{
}

bool COpLongChunkVoice::Execute()
{
    CLongChunkData* data = ResolveData();
    if (!data)
        return false;
    data->SetVoice(m_newValue);
    // The chunks in the measures are rebuilt after the voice is set, so that they follow the new
    // one. Undo runs this same code and rebuilds them too.
    data->RebuildMeasureChunks();
    return true;
}

std::unique_ptr<COperation> COpLongChunkVoice::CreateInverse()
{
    return std::make_unique<COpLongChunkVoice>(*this, true);
}

// ------------------------------------------------------------ values of the kinds

namespace {

template <class Data>
Data* ResolveKind(CLongChunkData* data)
{
    // An id leads only to the base type, so the kind is checked at run time. Null passes through,
    // which lets callers test once for a failed lookup and a wrong kind.
    return dynamic_cast<Data*>(data);
}

} // namespace

// Begin is first and end is second in the pair, and both are undone together. Changing only the
// end of 100 to 120 into 140 stores {100, 120} as old and {100, 140} as new.
COpAccelBeginEndValues::COpAccelBeginEndValues(CTempoChunkData& data, int32_t begin, int32_t end)
    : CLongChunkValueOperation(data, {data.GetBeginValue(), data.GetEndValue()}, {begin, end})
{
}

bool COpAccelBeginEndValues::Execute()
{
    auto* data = ResolveKind<CTempoChunkData>(ResolveData());
    if (!data)
        return false;
    data->SetBeginValue(m_newValue.first);
    data->SetEndValue(m_newValue.second);
    return true;
}

std::unique_ptr<COperation> COpAccelBeginEndValues::CreateInverse()
{
    return std::make_unique<COpAccelBeginEndValues>(*this, true);
}

COpDynamicsBeginEndVelocity::COpDynamicsBeginEndVelocity(CDynamicsChunkData& data, int32_t begin, int32_t end)
    : CLongChunkValueOperation(data, {data.GetBeginValue(), data.GetEndValue()}, {begin, end})
{
}

bool COpDynamicsBeginEndVelocity::Execute()
{
    // An id that leads to a data object of another kind fails here, before either value is
    // written.
    auto* data = ResolveKind<CDynamicsChunkData>(ResolveData());
    if (!data)
        return false;
    data->SetBeginValue(m_newValue.first);
    data->SetEndValue(m_newValue.second);
    return true;
}

std::unique_ptr<COperation> COpDynamicsBeginEndVelocity::CreateInverse()
{
    return std::make_unique<COpDynamicsBeginEndVelocity>(*this, true);
}

// The old value is read with GetValueWord but comes back through SetValue on undo, so the two must
// speak of the same form of value.
COpTrillChangeValue::COpTrillChangeValue(CTrillChunkData& data, int32_t value)
    : CLongChunkValueOperation(data, data.GetValueWord(), value)
{
}

bool COpTrillChangeValue::Execute()
{
    auto* data = ResolveKind<CTrillChunkData>(ResolveData());
    if (!data)
        return false;
    data->SetValue(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpTrillChangeValue::CreateInverse()
{
    return std::make_unique<COpTrillChangeValue>(*this, true);
}

// The accidental is a value apart from the one COpTrillChangeValue sets, so each can be undone
// without touching the other.
COpTrillChangeAccdt::COpTrillChangeAccdt(CTrillChunkData& data, int code)
    : CLongChunkValueOperation(data, data.GetAccidental(), code)
{
}

bool COpTrillChangeAccdt::Execute()
{
    auto* data = ResolveKind<CTrillChunkData>(ResolveData());
    if (!data)
        return false;
    data->SetAccidental(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpTrillChangeAccdt::CreateInverse()
{
    return std::make_unique<COpTrillChangeAccdt>(*this, true);
}

// ------------------------------------------------------------ creating and deleting

COpLongChunkCreate::COpLongChunkCreate(CStaff& staff, Tag tag, int32_t id, int32_t kind)
    : m_tag(tag), m_dataId(id), m_kind(kind)
{
    SetPathFromStaff(&staff);
}

// Used to undo a deletion: it takes over the deletion's path and its list index, so the object
// returns under its old id.
COpLongChunkCreate::COpLongChunkCreate(const CScoreAtomOperation& path, Tag tag, int32_t id,
                                       int32_t kind, int index)
    : CScoreAtomOperation(path, true), m_tag(tag), m_dataId(id), m_kind(kind), m_index(index)
{
}

bool COpLongChunkCreate::Execute()
{
    CStaff* staff = Resolve() ? StaffAt(PathObject(kStaff)) : nullptr;
    CLongChunkData* data = staff ? CreateLongChunkData(*staff, m_tag, m_dataId, m_kind) : nullptr;
    if (!data)
        return false;
    // A negative index leaves the object where SetStaff put it. After a deletion at index 2, undo
    // moves it back to 2, so the order of the list is restored.
    if (m_index >= 0)
        staff->MoveLongChunkData(data, m_index);
    return true;
}

std::unique_ptr<COperation> COpLongChunkCreate::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpLongChunkDel(*this, m_tag, m_dataId, m_kind, m_index));
}

// All that re-creation needs is read now, while the object exists: tag, id, kind and list index.
// Markers and members are not among it; they have operations of their own.
COpLongChunkDel::COpLongChunkDel(CLongChunkData& data)
    : m_tag(data.GetTag()), m_dataId(data.GetId()), m_kind(data.GetKind()),
      m_index(data.GetStaff() ? data.GetStaff()->GetLongChunkDataIndex(&data) : -1)
{
    SetPathFromStaff(data.GetStaff());
}

COpLongChunkDel::COpLongChunkDel(const CScoreAtomOperation& path, Tag tag, int32_t id, int32_t kind,
                                 int index)
    : CScoreAtomOperation(path, true), m_tag(tag), m_dataId(id), m_kind(kind), m_index(index)
{
}

bool COpLongChunkDel::Execute()
{
    CStaff* staff = Resolve() ? StaffAt(PathObject(kStaff)) : nullptr;
    if (!staff)
        return false;
    // An id that is no longer in the list counts as done: the null is ignored and the result is
    // still true.
    DetachLongChunkData(staff->FindLongChunkData(m_dataId));
    return true;
}

std::unique_ptr<COperation> COpLongChunkDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpLongChunkCreate(*this, m_tag, m_dataId, m_kind, m_index));
}

COpLongChunkEndCreate::COpLongChunkEndCreate(CLongChunkData& data, CMeasure& measure, Tag tag,
                                             int32_t id, int32_t x)
    : m_dataId(data.GetId()), m_tag(tag), m_markerId(id), m_x(x)
{
    // The path leads to the marker's measure, while the data object is kept by id alone because it
    // may sit on another staff.
    SetPathFromMeasure(&measure);
}

COpLongChunkEndCreate::COpLongChunkEndCreate(const CScoreAtomOperation& path, int32_t dataId,
                                             Tag tag, int32_t id, int32_t x)
    : CScoreAtomOperation(path, true), m_dataId(dataId), m_tag(tag), m_markerId(id), m_x(x)
{
    // The marker's own id stays out of the path: nothing is looked up below the measure.
    SetPathId(kChunk, 0);
    // The path was copied from a deletion, which goes one level below the measure. Back at depth 0
    // it ends at the measure, as it must while the marker does not exist.
    SetDepth(0);
}

bool COpLongChunkEndCreate::Execute()
{
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    if (!measure)
        return false;
    // Measure and data object are both found before anything is inserted, so a failure leaves no
    // stray marker behind.
    CLongChunkData* data = FindLongChunkDataNear(StaffAt(PathObject(kStaff)), m_dataId);
    return data && CreateLongChunkEnd(*data, *measure, m_tag, m_markerId, m_x);
}

std::unique_ptr<COperation> COpLongChunkEndCreate::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpLongChunkEndDel(*this, m_dataId, m_tag, m_markerId, m_x));
}

// The position and tag are read from the live marker so that undo can rebuild it. A marker without
// a data object records id 0.
COpLongChunkEndDel::COpLongChunkEndDel(CLongChunkEnd& marker)
    : m_dataId(marker.GetData() ? marker.GetData()->GetId() : 0), m_tag(marker.GetTag()),
      m_markerId(marker.GetId()), m_x(marker.GetXPosition())
{
    SetPathFromMeasure(marker.GetMeasure());
    SetPathEntry(kChunk, &marker);
    SetDepth(1);
}

COpLongChunkEndDel::COpLongChunkEndDel(const CScoreAtomOperation& path, int32_t dataId, Tag tag,
                                       int32_t id, int32_t x)
    : CScoreAtomOperation(path, true), m_dataId(dataId), m_tag(tag), m_markerId(id), m_x(x)
{
    // The reverse of the creation's adjustment: the marker now exists, so its id joins the path
    // and depth 1 makes Resolve reach it.
    SetPathId(kChunk, id);
    SetDepth(1);
}

bool COpLongChunkEndDel::Execute()
{
    // The cast makes sure that the chunk found under the id is a marker before it is deleted.
    auto* marker = Resolve() ? dynamic_cast<CLongChunkEnd*>(PathObject(kChunk)) : nullptr;
    return marker && DeleteMeasureChunk(*marker);
}

std::unique_ptr<COperation> COpLongChunkEndDel::CreateInverse()
{
    return std::unique_ptr<COperation>(
        new COpLongChunkEndCreate(*this, m_dataId, m_tag, m_markerId, m_x));
}

// ------------------------------------------------------------ members and staff

COpLongChunkAssociate::COpLongChunkAssociate(CLongChunkData& data, CScoreObject& member)
    : m_dataId(data.GetId())
{
    // Works upwards from whatever was passed in. A note yields its stem and the stem its column; a
    // stem yields only its column; a column stands for itself.
    CNoteBaseChunk* note = dynamic_cast<CNoteBaseChunk*>(&member);
    CDurationChunk* stem = note ? note->GetStem() : dynamic_cast<CDurationChunk*>(&member);
    CMeasureChunk* column = stem ? stem->GetVerticalEvent() : dynamic_cast<CMeasureChunk*>(&member);
    // A member outside every column keeps an empty path, which never resolves to a member.
    if (!column)
        return;
    SetPathFromMeasure(column->GetMeasure());
    SetPathEntry(kChunk, column);
    // The depth counts the levels below the measure that are filled in: 1 for a column, 2 with a
    // stem, 3 with a note.
    int depth = 1;
    if (stem) {
        SetPathEntry(kChild, stem);
        depth = 2;
    }
    if (note) {
        SetPathEntry(kGrandChild, note);
        depth = 3;
    }
    SetDepth(depth);
}

// Nothing is swapped for the inverse, because the direction lies in which class executes. The
// unnamed flag only sets this constructor apart from a plain copy.
COpLongChunkAssociate::COpLongChunkAssociate(const COpLongChunkAssociate& other, bool)
    : CScoreAtomOperation(other, true), m_dataId(other.m_dataId)
{
}

bool COpLongChunkAssociate::Apply(bool add)
{
    // Id 0 at kChunk marks the empty path left by the constructor, and is refused before any
    // lookup.
    if (GetIds()[kChunk] == 0 || !Resolve())
        return false;
    CLongChunkData* data = FindLongChunkDataNear(StaffAt(PathObject(kStaff)), m_dataId);
    if (!data)
        return false;
    // The level the data object's kind takes must be part of the address.
    const int level = MemberLevel(data->GetTag());
    // The difference is the depth the level needs. A note's path has depth 3, so a "bea-" object,
    // which needs 2, can use it; a stem's path has depth 2 and is refused for a "tie-" object,
    // which needs 3.
    if (level == kLevelCount || level - kMeasure > GetDepth())
        return false;
    // This can be an ancestor of the object first passed in: for a note and a "bea-" object it is
    // the note's stem.
    CScoreObject* member = PathObject(level);
    return member && ChangeLongChunkMember(*data, *member, add);
}

bool COpLongChunkAssociate::Execute()
{
    return Apply(true);
}

std::unique_ptr<COperation> COpLongChunkAssociate::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpLongChunkDeassociate(*this, true));
}

bool COpLongChunkDeassociate::Execute()
{
    // Runs the same lookups and checks as associating, and differs only in the final call.
    return Apply(false);
}

std::unique_ptr<COperation> COpLongChunkDeassociate::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpLongChunkAssociate(*this, true));
}

COpLongChunkChangeStaff::COpLongChunkChangeStaff(CLongChunkData& data, CStaff& destination)
    : m_dataId(data.GetId()),
      m_sourceIndex(data.GetStaff() ? data.GetStaff()->GetLongChunkDataIndex(&data) : -1)
{
    SetPathFromStaff(data.GetStaff());
    // PathFromStaff fills ids and objects together. Only the ids are kept, so the object array is
    // scratch space shared by both calls.
    ObjectPath objects{};
    PathFromStaff(data.GetStaff(), m_sourceIds, objects);
    PathFromStaff(&destination, m_destinationIds, objects);
}

// Source and destination trade places, and the old source index becomes the target position. An
// object taken from index 1 of its first staff goes back there to index 1.
COpLongChunkChangeStaff::COpLongChunkChangeStaff(const COpLongChunkChangeStaff& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true), m_sourceIds(inverseOf.m_destinationIds),
      m_destinationIds(inverseOf.m_sourceIds), m_dataId(inverseOf.m_dataId),
      m_destinationIndex(inverseOf.m_sourceIndex)
{
}

bool COpLongChunkChangeStaff::Execute()
{
    ObjectPath source{};
    ObjectPath destination{};
    // Both staves are resolved before anything moves, so a missing one leaves the object where it
    // is. Depth 0 is enough because nothing below the measure is wanted.
    if (!ResolvePath(GetScore(), m_sourceIds, source, 0)
        || !ResolvePath(GetScore(), m_destinationIds, destination, 0))
        return false;
    CStaff* from = StaffAt(source[kStaff]);
    CStaff* to = StaffAt(destination[kStaff]);
    CLongChunkData* data = from ? from->FindLongChunkData(m_dataId) : nullptr;
    if (!data || !to)
        return false;
    // SetStaff hands the object from the source's list to the destination's.
    data->SetStaff(to);
    // This must follow SetStaff, since the object can be given a position only in the list that
    // already holds it.
    if (m_destinationIndex >= 0)
        to->MoveLongChunkData(data, m_destinationIndex);
    return true;
}

std::unique_ptr<COperation> COpLongChunkChangeStaff::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpLongChunkChangeStaff(*this, true));
}
