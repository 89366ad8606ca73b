/*
 * Carries out and reverses edits to the marks, texts, guitar chords, lyrics and arpeggios of a
 * measure. An operation keeps a path of ids and the values it needs; Execute resolves that path
 * afresh, checks what kind of object it reached, and returns false if either step fails.
 * CreateInverse works from the stored path and values alone, so it needs no live object: insert
 * and delete build each other, and the remaining operations build another of their own class. A
 * value operation reads the old value in its public constructor, so it must be built before the
 * object is changed.
 */
#include "score/edit/PlacedOperations.h"

#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TextChunk.h"

namespace {

// Depth says how far below the measure a path is followed: 1 ends at a chunk of the measure
// (kChunk), 2 goes on to an object inside that chunk (kChild). The inserts and deletes of marks
// and guitar chords set no depth and use only the measure entry, looking their chunk up by id
// themselves.
constexpr int kChunkDepth = 1;
constexpr int kArpeggioDepth = 2;

// Turns a resolved path entry into its concrete type, or null when the entry is empty or carries
// another tag. The static_cast is unchecked, so T and tag must belong together: callers pass T's
// own kTag.
template <class T>
T* ChunkOf(CScoreObject* object, Tag tag)
{
    return object && object->GetTag() == tag ? static_cast<T*>(object) : nullptr;
}

// Lists the kinds that COpSimpleMeasureChunkIns may create. A new kind must be added here, and
// also considered in MarkPlacedChunk, where an unlisted tag falls into the group that marks all
// measures.
bool IsPlacedTag(Tag tag)
{
    return tag == CBreathChunk::kTag || tag == CDynaSymbolChunk::kTag || tag == CExpressionChunk::kTag
           || tag == CRehearsalChunk::kTag || tag == CPedalChunk::kTag || tag == CTempoSymbolChunk::kTag;
}

// Dynamics, pedals and tempi hold for the bars after them; rehearsal marks
// are counted through the score.
void MarkPlacedChunk(CStaleMark& mark, Tag tag, int32_t systemId)
{
    // A rehearsal mark takes the structure route and returns early, so neither its system nor the
    // measures are marked separately.
    if (tag == CRehearsalChunk::kTag) {
        mark.MarkStructure();
        return;
    }
    // The remaining kinds touch at least their own system. A breath or expression mark stops
    // there; a dynamic, pedal or tempo goes on to mark all measures as well.
    mark.MarkSystem(systemId);
    if (tag != CBreathChunk::kTag && tag != CExpressionChunk::kTag)
        mark.MarkAllMeasures();
}

} // namespace

// ------------------------------------------------------------ placed marks

COpSimpleMeasureChunkIns::COpSimpleMeasureChunkIns(CMeasure& measure, Tag tag, int kind, int32_t id, int32_t x)
    : m_chunkTag(tag), m_kind(kind), m_chunkId(id), m_x(x)
{
    // Only the measure is addressed, since the chunk does not exist yet. Its id is chosen by the
    // caller and kept in m_chunkId, so that the inverse can find the chunk later.
    SetPathFromMeasure(&measure);
}

// Used by the delete's CreateInverse: it takes over the delete's path and the same id, so a mark
// that is put back answers to the id it had before.
COpSimpleMeasureChunkIns::COpSimpleMeasureChunkIns(const CScoreAtomOperation& path, Tag tag, int kind,
                                                   int32_t id, int32_t x)
    : CScoreAtomOperation(path, true), m_chunkTag(tag), m_kind(kind), m_chunkId(id), m_x(x)
{
}

bool COpSimpleMeasureChunkIns::Execute()
{
    // The tag is checked before the path is resolved, so an unsupported kind fails without
    // touching the score.
    if (!IsPlacedTag(m_chunkTag))
        return false;
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    return measure && CreateSimpleMeasureChunk(*measure, m_chunkTag, m_kind, m_chunkId, m_x);
}

void COpSimpleMeasureChunkIns::MarkStale(CStaleMark& mark) const
{
    // The system id comes from the stored path and not from a resolved object, so marking does not
    // depend on the chunk being present.
    MarkPlacedChunk(mark, m_chunkTag, GetIds()[kSystem]);
}

std::unique_ptr<COperation> COpSimpleMeasureChunkIns::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpSimpleMeasureChunkDel(*this, m_chunkTag, m_kind, m_chunkId, m_x));
}

void COpSimpleMeasureChunkDel::MarkStale(CStaleMark& mark) const
{
    MarkPlacedChunk(mark, m_chunkTag, GetIds()[kSystem]);
}

// Copies tag, kind, id and position while the chunk is still alive. After Execute the chunk is
// gone, and these copies are all the inverse has to rebuild it from.
COpSimpleMeasureChunkDel::COpSimpleMeasureChunkDel(CSimpleMeasureChunk& chunk)
    : m_chunkTag(chunk.GetTag()), m_kind(chunk.GetKind()), m_chunkId(chunk.GetId()), m_x(chunk.GetXPosition())
{
    SetPathFromMeasure(chunk.GetMeasure());
}

COpSimpleMeasureChunkDel::COpSimpleMeasureChunkDel(const CScoreAtomOperation& path, Tag tag, int kind,
                                                   int32_t id, int32_t x)
    : CScoreAtomOperation(path, true), m_chunkTag(tag), m_kind(kind), m_chunkId(id), m_x(x)
{
}

bool COpSimpleMeasureChunkDel::Execute()
{
    // The chunk is searched for by id inside the resolved measure. The dynamic_cast accepts the
    // types derived from CSimpleMeasureChunk and turns a chunk of another family, or a missing
    // one, into null.
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    auto* chunk = measure ? dynamic_cast<CSimpleMeasureChunk*>(measure->FindChunkById(m_chunkId)) : nullptr;
    // A chunk that reports itself as a visitor is refused and left in place, and the operation
    // returns false.
    return chunk && !chunk->IsVisitor() && DeleteSimpleMeasureChunk(*chunk);
}

std::unique_ptr<COperation> COpSimpleMeasureChunkDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpSimpleMeasureChunkIns(*this, m_chunkTag, m_kind, m_chunkId, m_x));
}

// Reads the mark's present volume as the old value. With a mark at 80 and a new volume of 100, the
// operation holds the pair 80 and 100.
COpDynamicsSymbolVolume::COpDynamicsSymbolVolume(CDynaSymbolChunk& mark, int volume)
    : CScoreValueOperation(mark.GetVolume(), volume)
{
    SetPathFromMeasure(mark.GetMeasure());
    // The path from the measure does not include the chunk, so the mark is entered separately and
    // the depth set to reach it.
    SetPathEntry(kChunk, &mark);
    SetDepth(kChunkDepth);
}

bool COpDynamicsSymbolVolume::Execute()
{
    auto* mark = Resolve() ? ChunkOf<CDynaSymbolChunk>(PathObject(kChunk), CDynaSymbolChunk::kTag) : nullptr;
    if (!mark)
        return false;
    // Writes the stored new value outright instead of adding a difference, so running the
    // operation twice leaves the same volume as running it once.
    mark->SetVolume(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpDynamicsSymbolVolume::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpDynamicsSymbolVolume(*this, true));
}

COpChangeTempo::COpChangeTempo(CTempoSymbolChunk& word, int32_t value)
    : CScoreValueOperation(word.GetTempoValue(), value)
{
    SetPathFromMeasure(word.GetMeasure());
    SetPathEntry(kChunk, &word);
    SetDepth(kChunkDepth);
}

bool COpChangeTempo::Execute()
{
    // The tag check matters because the path is resolved anew each time: an id that now leads to
    // another kind of chunk gives null, and the edit fails.
    auto* word = Resolve() ? ChunkOf<CTempoSymbolChunk>(PathObject(kChunk), CTempoSymbolChunk::kTag) : nullptr;
    if (!word)
        return false;
    word->SetTempoValue(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpChangeTempo::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpChangeTempo(*this, true));
}

// Old and new state are each gathered into one CTempoMarkData, so unit, dots, beats per minute and
// box change and revert in a single step. The braces fill members by position and must follow the
// order of the struct.
COpTempoMarkData::COpTempoMarkData(CTempoMarkChunk& mark, int unit, int dots, int32_t beatsPerMinute, bool boxed)
    : CScoreValueOperation(CTempoMarkData{mark.GetBeatUnit(), mark.GetDots(), mark.GetBeatsPerMinute(), mark.IsBoxed()},
                           CTempoMarkData{unit, dots, beatsPerMinute, boxed})
{
    SetPathFromMeasure(mark.GetMeasure());
    SetPathEntry(kChunk, &mark);
    SetDepth(kChunkDepth);
}

bool COpTempoMarkData::Execute()
{
    auto* mark = Resolve() ? ChunkOf<CTempoMarkChunk>(PathObject(kChunk), CTempoMarkChunk::kTag) : nullptr;
    if (!mark)
        return false;
    // All four values are written even if only one differs, so callers must pass the current
    // values for those they mean to keep.
    mark->SetTempo(m_newValue.unit, m_newValue.dots, m_newValue.beatsPerMinute, m_newValue.boxed);
    return true;
}

std::unique_ptr<COperation> COpTempoMarkData::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpTempoMarkData(*this, true));
}

// ------------------------------------------------------------ texts, chords, lyrics

COpTextChangeData::COpTextChangeData(CTextChunk& text, const CTextLines& content)
    : CScoreValueOperation(text.GetContent(), content)
{
    SetPathFromMeasure(text.GetMeasure());
    SetPathEntry(kChunk, &text);
    SetDepth(kChunkDepth);
}

bool COpTextChangeData::Execute()
{
    auto* text = Resolve() ? ChunkOf<CTextChunk>(PathObject(kChunk), CTextChunk::kTag) : nullptr;
    if (!text)
        return false;
    text->SetContent(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpTextChangeData::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpTextChangeData(*this, true));
}

// The old state pairs the chord's data with its display mode override, and not with a mode worked
// out from elsewhere, so undoing restores the override itself.
COpGuitarChordChunkChange::COpGuitarChordChunkChange(CGuitarChordChunk& chord, const CGuitarChunkData& data,
                                                     int displayMode)
    : CScoreValueOperation(CGuitarChordState{chord.GetData(), chord.GetDisplayModeOverride()},
                           CGuitarChordState{data, displayMode})
{
    SetPathFromMeasure(chord.GetMeasure());
    SetPathEntry(kChunk, &chord);
    SetDepth(kChunkDepth);
}

bool COpGuitarChordChunkChange::Execute()
{
    auto* chord = Resolve() ? ChunkOf<CGuitarChordChunk>(PathObject(kChunk), CGuitarChordChunk::kTag) : nullptr;
    if (!chord)
        return false;
    chord->SetData(m_newValue.data, m_newValue.displayMode);
    return true;
}

std::unique_ptr<COperation> COpGuitarChordChunkChange::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpGuitarChordChunkChange(*this, true));
}

COpGuitarChordChunkIns::COpGuitarChordChunkIns(CMeasure& measure, int32_t id, int32_t x) : m_chunkId(id), m_x(x)
{
    SetPathFromMeasure(&measure);
}

// Called from the delete's CreateInverse with the path and id of the removed chord.
COpGuitarChordChunkIns::COpGuitarChordChunkIns(const CScoreAtomOperation& path, int32_t id, int32_t x)
    : CScoreAtomOperation(path, true), m_chunkId(id), m_x(x)
{
}

bool COpGuitarChordChunkIns::Execute()
{
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    // An id already present in the measure makes the insert fail, so running it a second time
    // cannot add another chunk under the same id. The order of the tests also guards the null
    // measure.
    return measure && !measure->FindChunkById(m_chunkId) && InsertGuitarChord(*measure, m_chunkId, m_x);
}

std::unique_ptr<COperation> COpGuitarChordChunkIns::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpGuitarChordChunkDel(*this, m_chunkId, m_x));
}

COpGuitarChordChunkDel::COpGuitarChordChunkDel(CGuitarChordChunk& chord)
    : m_chunkId(chord.GetId()), m_x(chord.GetXPosition())
{
    SetPathFromMeasure(chord.GetMeasure());
}

COpGuitarChordChunkDel::COpGuitarChordChunkDel(const CScoreAtomOperation& path, int32_t id, int32_t x)
    : CScoreAtomOperation(path, true), m_chunkId(id), m_x(x)
{
}

bool COpGuitarChordChunkDel::Execute()
{
    auto* measure = Resolve() ? dynamic_cast<CMeasure*>(PathObject(kMeasure)) : nullptr;
    // An id that belongs to a chunk other than a guitar chord gives null here, so this operation
    // cannot remove it. A chord that is not null implies a measure that is not null, which the
    // next statement relies on.
    auto* chord = measure ? ChunkOf<CGuitarChordChunk>(measure->FindChunkById(m_chunkId), CGuitarChordChunk::kTag)
                          : nullptr;
    return chord && measure->RemoveChunk(chord);
}

std::unique_ptr<COperation> COpGuitarChordChunkDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpGuitarChordChunkIns(*this, m_chunkId, m_x));
}

// Reads the old record from the same line that Execute will write. The line is not part of the
// path, so it is kept in m_line and has to be carried into the inverse.
COpVeLyric::COpVeLyric(CVerticalEventChunk& column, int line, const CLyricRecord& record)
    : CScoreValueOperation(column.GetLyric(line), record), m_line(line)
{
    SetPathFromMeasure(column.GetMeasure());
    SetPathEntry(kChunk, &column);
    SetDepth(kChunkDepth);
}

bool COpVeLyric::Execute()
{
    auto* column = Resolve() ? ChunkOf<CVerticalEventChunk>(PathObject(kChunk), CVerticalEventChunk::kTag) : nullptr;
    if (!column)
        return false;
    column->SetLyric(m_newValue, m_line);
    return true;
}

std::unique_ptr<COperation> COpVeLyric::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpVeLyric(*this, true));
}

// ------------------------------------------------------------ arpeggios

COpArpeggioIns::COpArpeggioIns(CVerticalEventChunk& column, int32_t id, int kind) : m_arpeggioId(id), m_kind(kind)
{
    SetPathFromMeasure(column.GetMeasure());
    SetPathEntry(kChunk, &column);
    SetDepth(kChunkDepth);
}

COpArpeggioIns::COpArpeggioIns(const CScoreAtomOperation& path, int32_t id, int kind)
    : CScoreAtomOperation(path, true), m_arpeggioId(id), m_kind(kind)
{
    // The path handed over by a delete reaches down to the arpeggio. Clearing the child and going
    // back to depth 1 makes Resolve stop at the column; with depth 2 it would look for the very
    // arpeggio that is still to be created.
    SetPathId(kChild, 0);
    SetDepth(kChunkDepth);
}

bool COpArpeggioIns::Execute()
{
    auto* column = Resolve() ? ChunkOf<CVerticalEventChunk>(PathObject(kChunk), CVerticalEventChunk::kTag) : nullptr;
    return column && CreateArpeggio(*column, m_arpeggioId, m_kind);
}

std::unique_ptr<COperation> COpArpeggioIns::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpArpeggioDel(*this, m_arpeggioId, m_kind));
}

COpArpeggioDel::COpArpeggioDel(CArpeggioChunk& arpeggio) : m_arpeggioId(arpeggio.GetId()), m_kind(arpeggio.GetKind())
{
    // An arpeggio without a column gives a null column and a null measure, and neither is
    // dereferenced here.
    CVerticalEventChunk* column = arpeggio.GetVerticalEvent();
    SetPathToColumnMember(column ? column->GetMeasure() : nullptr, column, &arpeggio);
    SetDepth(kArpeggioDepth);
}

COpArpeggioDel::COpArpeggioDel(const CScoreAtomOperation& path, int32_t id, int kind)
    : CScoreAtomOperation(path, true), m_arpeggioId(id), m_kind(kind)
{
    // The reverse of the step in COpArpeggioIns: the path received ends at the column, so the
    // arpeggio's id is added and the depth raised to 2. For an arpeggio with id 17 the child entry
    // goes from 0 to 17.
    SetPathId(kChild, id);
    SetDepth(kArpeggioDepth);
}

bool COpArpeggioDel::Execute()
{
    auto* arpeggio = Resolve() ? ChunkOf<CArpeggioChunk>(PathObject(kChild), CArpeggioChunk::kTag) : nullptr;
    return arpeggio && DestroyArpeggio(*arpeggio);
}

std::unique_ptr<COperation> COpArpeggioDel::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpArpeggioIns(*this, m_arpeggioId, m_kind));
}

// Top and bottom are kept as one pair, so both ends move and revert together. Execute passes them
// on as they are, without checking their order or range.
COpArpeggioChangePitches::COpArpeggioChangePitches(CArpeggioChunk& arpeggio, int32_t top, int32_t bottom)
    : CScoreValueOperation(CArpeggioExtent{arpeggio.GetTop(), arpeggio.GetBottom()}, CArpeggioExtent{top, bottom})
{
    CVerticalEventChunk* column = arpeggio.GetVerticalEvent();
    SetPathToColumnMember(column ? column->GetMeasure() : nullptr, column, &arpeggio);
    SetDepth(kArpeggioDepth);
}

bool COpArpeggioChangePitches::Execute()
{
    auto* arpeggio = Resolve() ? ChunkOf<CArpeggioChunk>(PathObject(kChild), CArpeggioChunk::kTag) : nullptr;
    if (!arpeggio)
        return false;
    arpeggio->SetExtent(m_newValue.top, m_newValue.bottom);
    return true;
}

std::unique_ptr<COperation> COpArpeggioChangePitches::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpArpeggioChangePitches(*this, true));
}

// The old value is the spread of this arpeggio alone, read before the change.
COpArpeggioProperty::COpArpeggioProperty(CArpeggioChunk& arpeggio, int spread)
    : CScoreValueOperation(arpeggio.GetSpread(), spread)
{
    CVerticalEventChunk* column = arpeggio.GetVerticalEvent();
    SetPathToColumnMember(column ? column->GetMeasure() : nullptr, column, &arpeggio);
    SetDepth(kArpeggioDepth);
}

bool COpArpeggioProperty::Execute()
{
    auto* arpeggio = Resolve() ? ChunkOf<CArpeggioChunk>(PathObject(kChild), CArpeggioChunk::kTag) : nullptr;
    if (!arpeggio)
        return false;
    arpeggio->SetLinkedProperty(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpArpeggioProperty::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpArpeggioProperty(*this, true));
}

// The base path addresses the upper arpeggio and m_lowerIds the lower one, because a path leads to
// a single object. Which is upper and which is lower is the caller's choice and is not checked
// here.
COpArpeggioConnect::COpArpeggioConnect(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect)
    : m_connect(connect)
{
    CVerticalEventChunk* column = upper.GetVerticalEvent();
    SetPathToColumnMember(column ? column->GetMeasure() : nullptr, column, &upper);
    SetDepth(kArpeggioDepth);
    // PathFromMeasure also fills in object pointers, but only the ids are kept; Execute finds the
    // objects again.
    ObjectPath unused{};
    CVerticalEventChunk* lowerColumn = lower.GetVerticalEvent();
    PathFromMeasure(lowerColumn ? lowerColumn->GetMeasure() : nullptr, m_lowerIds, unused);
    // The path from the measure lacks the column and the arpeggio, so both ids are added by hand.
    // A missing column is stored as id 0.
    m_lowerIds[kChunk] = lowerColumn ? lowerColumn->GetId() : 0;
    m_lowerIds[kChild] = lower.GetId();
}

// Keeps both addresses and flips m_connect, so connecting is undone by disconnecting and the other
// way round. The unnamed bool only tells this constructor apart from the copy constructor.
COpArpeggioConnect::COpArpeggioConnect(const COpArpeggioConnect& inverseOf, bool)
    : CScoreAtomOperation(inverseOf, true), m_lowerIds(inverseOf.m_lowerIds), m_connect(!inverseOf.m_connect)
{
}

bool COpArpeggioConnect::Execute()
{
    auto* upper = Resolve() ? ChunkOf<CArpeggioChunk>(PathObject(kChild), CArpeggioChunk::kTag) : nullptr;
    ObjectPath lowerObjects{};
    // The upper arpeggio is tested first, so the lower path is followed only when the upper one
    // was found.
    if (!upper || !ResolvePath(GetScore(), m_lowerIds, lowerObjects, kArpeggioDepth))
        return false;
    auto* lower = ChunkOf<CArpeggioChunk>(lowerObjects[kChild], CArpeggioChunk::kTag);
    // Arpeggios connect only within one system of one part.
    if (!lower || lowerObjects[kPart] != PathObject(kPart) || lowerObjects[kSystem] != PathObject(kSystem))
        return false;
    // Reached only when both arpeggios exist and share part and system. With the upper one in
    // system 5 and the lower in system 6, the test above has already returned false.
    return ConnectArpeggios(*upper, *lower, m_connect);
}

std::unique_ptr<COperation> COpArpeggioConnect::CreateInverse()
{
    return std::unique_ptr<COperation>(new COpArpeggioConnect(*this, true));
}
