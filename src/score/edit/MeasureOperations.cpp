/*
 * Carries out edits on measures and their chunks, through free routines or through operations that
 * call those routines or the model's setters. A constructor reads the old state and stores a path,
 * so an operation must be built before its change is made. Execute resolves the path anew, checks
 * the object's type and returns false if something isn't found. CreateInverse reverses the
 * recorded values or, for insert and delete, builds the opposite class. Re-created objects get
 * their former id back, which is what lets operations recorded earlier find them again.
 */
#include "score/edit/MeasureOperations.h"

#include "score/Chunk.h"
#include "score/Measure.h"
#include "score/MeasureTimingBatch.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

// ------------------------------------------------------------ free routines

void MoveMeasureChunk(CMeasureChunk& chunk, int32_t x)
{
    // The column and each of its stems ask for the timing of the whole
    // system: it runs once, after the measure is in order again.
    CMeasureTimingBatch timing;
    chunk.SetXPosition(x);
    // A chunk that isn't in a measure yet just gets its position; there is no order or context to
    // renew.
    if (CMeasure* measure = chunk.GetMeasure()) {
        // Sorting comes first because the later steps depend on the order of the chunks. If a clef
        // moves from x 100 to x 300 past a note at 200, the context is wrong until the clef stands
        // behind that note.
        measure->SortChunks();
        measure->UpdateClefAndKeyContext();
        measure->RecomputeDurations(false);
    }
}

bool MoveChunkToMeasure(CMeasureChunk& chunk, CMeasure& destination)
{
    CMeasure* source = chunk.GetMeasure();
    // Moving within the same measure counts as no change and returns false, so callers can't read
    // false as a missing chunk alone.
    if (!source || source == &destination)
        return false;
    // Ownership passes to this local pointer, so the chunk stays alive between the two measures.
    // If the source doesn't hand it over, the destination is left untouched.
    std::unique_ptr<CMeasureChunk> owned = source->TakeChunk(&chunk);
    if (!owned)
        return false;
    destination.InsertChunk(std::move(owned));
    return true;
}

// On success the chunk is destroyed, so the caller's reference is dead and must not be used again.
// A chunk without a measure gives false and is left alone.
bool DeleteMeasureChunk(CMeasureChunk& chunk)
{
    CMeasure* measure = chunk.GetMeasure();
    return measure && measure->RemoveChunk(&chunk);
}

std::unique_ptr<CMeasureChunk> CreateMeasureChunkByTag(Tag tag, int32_t id, int subKind)
{
    // Only an empty chunk of its kind comes back; its content returns through
    // the operations recorded before its deletion.
    if (tag == CVerticalEventChunk::kTag)
        return std::make_unique<CVerticalEventChunk>(id);
    if (tag == CTempoMarkChunk::kTag)
        return std::make_unique<CTempoMarkChunk>(id);
    if (tag == CTextChunk::kTag)
        return std::make_unique<CTextChunk>(id);
    if (tag == CLongPedalStepChunk::kTag)
        return std::make_unique<CLongPedalStepChunk>(id);
    // Tags not matched above end up here, and this is the one place where subKind matters. The
    // result may be null, which CreateMeasureChunk checks for.
    return CreateMidiChunk(tag, id, subKind);
}

CMeasureChunk* CreateMeasureChunk(CMeasure& measure, Tag tag, int32_t id, int32_t x, int subKind)
{
    std::unique_ptr<CMeasureChunk> chunk = CreateMeasureChunkByTag(tag, id, subKind);
    if (!chunk)
        return nullptr;
    // The position is set before insertion, so the measure receives the chunk at its final x and
    // needs no second sort through MoveMeasureChunk.
    chunk->SetXPosition(x);
    return measure.InsertChunk(std::move(chunk));
}

CMeasure* CreateMeasure(CSystem& system, CStaff& staff, int32_t id)
{
    // The new measure is handed over as a unique_ptr; the pointer returned to the caller doesn't
    // own it.
    return CMeasure::Attach(std::make_unique<CMeasure>(id), &system, &staff);
}

bool DeleteMeasure(CMeasure& measure)
{
    // The measure is not touched after this call, since detaching ends its life. The reference
    // held by the caller is dead as well.
    measure.Detach(nullptr);
    return true;
}

namespace {

// Gives null both for a null object and for one of another type, so callers need a single check.
CMeasureChunk* ChunkAt(CScoreObject* object)
{
    return dynamic_cast<CMeasureChunk*>(object);
}

} // namespace

// ------------------------------------------------------------ chunk values

COpHideChunk::COpHideChunk(CMeasureChunk& chunk, bool hidden)
    : CScoreValueOperation(chunk.IsHidden(), hidden)
{
    // The path first takes the levels down to the measure and then the chunk itself. At this point
    // the chunk is unchanged; its old state has been read in the initialiser.
    SetPathFromMeasure(chunk.GetMeasure());
    SetPathEntry(kChunk, &chunk);
    SetDepth(1);
}

bool COpHideChunk::Execute()
{
    // The chunk is looked up on each run instead of being remembered, because an undone deletion
    // puts a new object with the same id in its place.
    CMeasureChunk* chunk = Resolve() ? ChunkAt(PathObject(kChunk)) : nullptr;
    if (!chunk)
        return false;
    chunk->SetHidden(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpHideChunk::CreateInverse()
{
    // Execute writes m_newValue and nothing else, so the same method serves undo: hiding a visible
    // chunk records false to true, and its inverse must carry false as the new value.
    return std::make_unique<COpHideChunk>(*this, true);
}

COpMeasureChunkMove::COpMeasureChunkMove(CMeasureChunk& chunk, int32_t x)
    : CScoreValueOperation(chunk.GetXPosition(), x)
{
    // Marks the operation as a horizontal move, kind 1. The position word operation below also
    // holds an int32_t but uses 5, so the two stay distinct.
    m_mergeKind = kMergeKind;
    SetPathFromMeasure(chunk.GetMeasure());
    SetPathEntry(kChunk, &chunk);
    SetDepth(1);
}

bool COpMeasureChunkMove::Execute()
{
    CMeasureChunk* chunk = Resolve() ? ChunkAt(PathObject(kChunk)) : nullptr;
    if (!chunk)
        return false;
    // Uses the free routine and not the bare setter, so undo and redo also renew the order,
    // context and durations of the measure.
    MoveMeasureChunk(*chunk, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpMeasureChunkMove::CreateInverse()
{
    return std::make_unique<COpMeasureChunkMove>(*this, true);
}

COpMeasureChunkSimplePosPitch::COpMeasureChunkSimplePosPitch(CMeasureChunk& chunk, int32_t word)
    : CScoreValueOperation(chunk.GetPositionWord(), word)
{
    m_mergeKind = kMergeKind;
    SetPathFromMeasure(chunk.GetMeasure());
    SetPathEntry(kChunk, &chunk);
    SetDepth(1);
}

bool COpMeasureChunkSimplePosPitch::Execute()
{
    // The constructor reads the word from any CMeasureChunk, but setting it needs this narrower
    // type. For another kind of chunk the cast gives null and Execute returns false.
    auto* chunk = Resolve() ? dynamic_cast<CMeasureSimplePosChunk*>(PathObject(kChunk)) : nullptr;
    if (!chunk)
        return false;
    chunk->SetPositionWord(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpMeasureChunkSimplePosPitch::CreateInverse()
{
    return std::make_unique<COpMeasureChunkSimplePosPitch>(*this, true);
}

COpMeasureChunkSetUncommonName::COpMeasureChunkSetUncommonName(CMeasureChunk& chunk,
                                                               std::string name)
    : CScoreValueOperation(chunk.GetUncommonName(), std::move(name))
{
    SetPathFromMeasure(chunk.GetMeasure());
    SetPathEntry(kChunk, &chunk);
    SetDepth(1);
}

bool COpMeasureChunkSetUncommonName::Execute()
{
    CMeasureChunk* chunk = Resolve() ? ChunkAt(PathObject(kChunk)) : nullptr;
    if (!chunk)
        return false;
    chunk->SetUncommonName(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpMeasureChunkSetUncommonName::CreateInverse()
{
    return std::make_unique<COpMeasureChunkSetUncommonName>(*this, true);
}

// ------------------------------------------------------------ chunk places

COpMeasureChunkChangeMeasure::COpMeasureChunkChangeMeasure(CMeasureChunk& chunk,
                                                           CMeasure& destination)
    : m_chunkId(chunk.GetId())
{
    SetPathFromMeasure(chunk.GetMeasure());
    SetPathEntry(kChunk, &chunk);
    SetDepth(1);
    // Scratch space that PathFromMeasure requires; the second call may overwrite it, as only the
    // two id paths are kept.
    ObjectPath objects{};
    PathFromMeasure(chunk.GetMeasure(), m_sourceIds, objects);
    PathFromMeasure(&destination, m_destinationIds, objects);
}

// Source and destination trade places: a move from measure 3 to measure 7 becomes one from 7 to 3.
// The inherited path is copied unchanged and still names the first measure, which is why Execute
// works from the two id paths instead.
COpMeasureChunkChangeMeasure::COpMeasureChunkChangeMeasure(
    const COpMeasureChunkChangeMeasure& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true), m_sourceIds(inverseOf.m_destinationIds),
      m_destinationIds(inverseOf.m_sourceIds), m_chunkId(inverseOf.m_chunkId)
{
}

bool COpMeasureChunkChangeMeasure::Execute()
{
    // Both ends are looked up afresh: the chunk's own path goes stale once it has moved.
    ObjectPath source{};
    ObjectPath destination{};
    // Both ends must be found before the chunk is taken out, so a missing destination can't leave
    // it without a measure.
    if (!ResolvePath(GetScore(), m_sourceIds, source, 0)
        || !ResolvePath(GetScore(), m_destinationIds, destination, 0))
        return false;
    auto* from = dynamic_cast<CMeasure*>(source[kMeasure]);
    auto* to = dynamic_cast<CMeasure*>(destination[kMeasure]);
    if (!from || !to)
        return false;
    // The chunk is searched for in the source alone. Running the same operation twice therefore
    // fails the second time, as the chunk is already in the destination.
    CMeasureChunk* chunk = ChunkAt(from->FindChunkById(m_chunkId));
    return chunk && MoveChunkToMeasure(*chunk, *to);
}

std::unique_ptr<COperation> COpMeasureChunkChangeMeasure::CreateInverse()
{
    // The inverse constructor is private, so std::make_unique couldn't call it; plain new inside
    // the class can.
    return std::unique_ptr<COperation>(new COpMeasureChunkChangeMeasure(*this, true));
}

// Copies all that is needed to build an empty replacement, since the chunk can't be asked once
// Execute has destroyed it.
COpMeasureChunkDel::COpMeasureChunkDel(CMeasureChunk& chunk)
    : m_chunkId(chunk.GetId()), m_chunkTag(chunk.GetTag()), m_x(chunk.GetXPosition()),
      m_subKind(chunk.GetSubKind())
{
    SetPathFromMeasure(chunk.GetMeasure());
    SetPathEntry(kChunk, &chunk);
}

COpMeasureChunkDel::COpMeasureChunkDel(const CScoreAtomOperation& path, int32_t chunkId, Tag tag,
                                       int32_t x, int subKind)
    : CScoreAtomOperation(path, true), m_chunkId(chunkId), m_chunkTag(tag), m_x(x),
      m_subKind(subKind)
{
}

bool COpMeasureChunkDel::Execute()
{
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    // Searches by the stored id and not by the path's chunk entry: when this deletion is the
    // inverse of an insertion, the copied path may end at the measure.
    CMeasureChunk* chunk = measure ? ChunkAt(measure->FindChunkById(m_chunkId)) : nullptr;
    return chunk && DeleteMeasureChunk(*chunk);
}

std::unique_ptr<COperation> COpMeasureChunkDel::CreateInverse()
{
    // Passes on the same four values. A chunk with id 42 is deleted, re-inserted as 42 and can be
    // deleted as 42 again.
    return std::unique_ptr<COperation>(
        new COpMeasureChunkIns(*this, m_chunkId, m_chunkTag, m_x, m_subKind));
}

COpMeasureChunkIns::COpMeasureChunkIns(CMeasure& measure, int32_t id, Tag tag, int32_t x,
                                       int subKind)
    : m_chunkId(id), m_chunkTag(tag), m_x(x), m_subKind(subKind)
{
    // The path stops at the measure, because the chunk to be inserted has no object to point to
    // yet.
    SetPathFromMeasure(&measure);
}

COpMeasureChunkIns::COpMeasureChunkIns(const CScoreAtomOperation& path, int32_t chunkId, Tag tag,
                                       int32_t x, int subKind)
    : CScoreAtomOperation(path, true), m_chunkId(chunkId), m_chunkTag(tag), m_x(x),
      m_subKind(subKind)
{
}

bool COpMeasureChunkIns::Execute()
{
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    // The returned pointer turns into the result: a tag that can't be created gives null and thus
    // false, with nothing inserted.
    return measure && CreateMeasureChunk(*measure, m_chunkTag, m_chunkId, m_x, m_subKind);
}

std::unique_ptr<COperation> COpMeasureChunkIns::CreateInverse()
{
    return std::unique_ptr<COperation>(
        new COpMeasureChunkDel(*this, m_chunkId, m_chunkTag, m_x, m_subKind));
}

// ------------------------------------------------------------ measure values

namespace {

CMeasure* MeasureAt(CScoreObject* object)
{
    return dynamic_cast<CMeasure*>(object);
}

} // namespace

// The measure stores whether it is shown, the operation whether it is hidden, so the state is
// negated on reading and again on writing. Hiding a shown measure records false to true, and
// Execute calls SetShown(false).
COpHideMeasure::COpHideMeasure(CMeasure& measure, bool hidden)
    : CScoreValueOperation(!measure.IsShown(), hidden)
{
    SetPathFromMeasure(&measure);
}

bool COpHideMeasure::Execute()
{
    CMeasure* measure = Resolve() ? MeasureAt(PathObject(kMeasure)) : nullptr;
    if (!measure)
        return false;
    measure->SetShown(!m_newValue);
    return true;
}

std::unique_ptr<COperation> COpHideMeasure::CreateInverse()
{
    return std::make_unique<COpHideMeasure>(*this, true);
}

COpMeasureMakeRepeatLast::COpMeasureMakeRepeatLast(CMeasure& measure, bool repeat)
    : CScoreValueOperation(measure.IsRepeatLast(), repeat)
{
    SetPathFromMeasure(&measure);
}

bool COpMeasureMakeRepeatLast::Execute()
{
    CMeasure* measure = Resolve() ? MeasureAt(PathObject(kMeasure)) : nullptr;
    if (!measure)
        return false;
    measure->SetRepeatLast(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpMeasureMakeRepeatLast::CreateInverse()
{
    return std::make_unique<COpMeasureMakeRepeatLast>(*this, true);
}

// The same number selects the parameter for reading the old value here and for writing in Execute;
// the inverse copies it.
COpMeasureParam::COpMeasureParam(CMeasure& measure, int number, int32_t value)
    : CScoreValueOperation(measure.GetParam(number), value), m_number(number)
{
    SetPathFromMeasure(&measure);
}

bool COpMeasureParam::Execute()
{
    CMeasure* measure = Resolve() ? MeasureAt(PathObject(kMeasure)) : nullptr;
    if (!measure)
        return false;
    measure->SetParam(m_number, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpMeasureParam::CreateInverse()
{
    return std::make_unique<COpMeasureParam>(*this, true);
}

COpMeasureRecogRect::COpMeasureRecogRect(CMeasure& measure, const CPageRect& rect)
    : m_oldRect(measure.GetRecogRect()), m_newRect(rect)
{
    SetPathFromMeasure(&measure);
}

// Swaps the two rectangles, so Execute can apply m_newRect in both directions. m_oldRect is never
// applied itself; it exists for this swap.
COpMeasureRecogRect::COpMeasureRecogRect(const COpMeasureRecogRect& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true), m_oldRect(inverseOf.m_newRect),
      m_newRect(inverseOf.m_oldRect)
{
}

bool COpMeasureRecogRect::Execute()
{
    CMeasure* measure = Resolve() ? MeasureAt(PathObject(kMeasure)) : nullptr;
    if (!measure)
        return false;
    measure->SetRecogRect(m_newRect);
    return true;
}

std::unique_ptr<COperation> COpMeasureRecogRect::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpMeasureRecogRect(*this, true));
}

// ------------------------------------------------------------ measure places

COpMeasureCreate::COpMeasureCreate(CSystem& system, CStaff& staff, int32_t measureId)
    : m_measureId(measureId)
{
    // A measure sits where a staff and a system cross, so the path needs both. Its own level stays
    // unset until the measure exists.
    SetPathFromStaff(&staff);
    SetPathEntry(kSystem, &system);
}

COpMeasureCreate::COpMeasureCreate(const CScoreAtomOperation& path, int32_t measureId)
    : CScoreAtomOperation(path, true), m_measureId(measureId)
{
    // A path copied from COpMeasureDel still names the destroyed measure. Clearing that level
    // keeps Resolve from having to find it before it has been created again.
    SetPathEntry(kMeasure, nullptr);
}

bool COpMeasureCreate::Execute()
{
    if (!Resolve())
        return false;
    auto* system = dynamic_cast<CSystem*>(PathObject(kSystem));
    auto* staff = dynamic_cast<CStaff*>(PathObject(kStaff));
    return system && staff && CreateMeasure(*system, *staff, m_measureId);
}

std::unique_ptr<COperation> COpMeasureCreate::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpMeasureDel(*this, m_measureId));
}

COpMeasureDel::COpMeasureDel(CMeasure& measure) : m_measureId(measure.GetId())
{
    SetPathFromMeasure(&measure);
}

COpMeasureDel::COpMeasureDel(const CScoreAtomOperation& path, int32_t measureId)
    : CScoreAtomOperation(path, true), m_measureId(measureId)
{
}

bool COpMeasureDel::Execute()
{
    if (!Resolve())
        return false;
    // A deletion made as the inverse of COpMeasureCreate has a path without a measure entry. The
    // measure is then found in the system by its id, while a deletion built from a live measure
    // gets it from the path.
    CMeasure* measure = MeasureAt(PathObject(kMeasure));
    if (!measure)
        if (auto* system = dynamic_cast<CSystem*>(PathObject(kSystem)))
            measure = system->FindMeasureById(m_measureId);
    return measure && DeleteMeasure(*measure);
}

std::unique_ptr<COperation> COpMeasureDel::CreateInverse()
{
    // The id is handed on so that the measure returns under the same number, though CreateMeasure
    // brings it back without its former content.
    return std::unique_ptr<COperation>(new COpMeasureCreate(*this, m_measureId));
}
