/*
 * Gathers chunks of chosen kinds from a list of score objects, narrows them by staff or column,
 * sorts them and reports their extent. The base manager does the common work and asks its
 * subclasses which tags they take, which measure a chunk lies in and what its sort key is. Collect
 * fills the shared list; the filters, Sort and the range queries then work on whatever it holds at
 * that moment, so a range covers a single staff only after FilterByStaff. Sort keys come from the
 * column: a duration chunk knows its own, a note reaches it by way of its stem.
 */
#include "score/ChunkLists.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr Tag kStemTag = MakeTag("stem");
constexpr Tag kTablatureStemTag = MakeTag("tstm");
constexpr Tag kRestTag = MakeTag("rest");
constexpr Tag kNoteTag = MakeTag("note");
constexpr int32_t kNoBottom = std::numeric_limits<int32_t>::max();

CChunkListManager::SortKey KeyOfColumn(const CVerticalEventChunk* column)
{
    // A chunk without a column gets the default key, so Sort can still place it.
    if (!column)
        return {};
    const CMeasure* measure = column->GetMeasure();
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    // A column in system 2 at x 16384 gets {2, 16384}; one whose measure has no system gets -1 as
    // its system index.
    return {system ? system->GetSystemIndex() : -1, column->GetXPosition()};
}

// The largest top and the smallest bottom of the columns' extents; an
// empty list answers 0 and 0x7FFFFFFF.
template <class ColumnOf>
std::pair<int32_t, int32_t> ColumnRange(const std::vector<CChunk*>& chunks, ColumnOf columnOf)
{
    // The top starts at 0, so columns that all lie below 0 still answer 0. Tops 500 and 900 with
    // bottoms 200 and 300 give {900, 200}.
    std::pair<int32_t, int32_t> range{0, kNoBottom};
    for (const CChunk* chunk : chunks)
        if (const CVerticalEventChunk* column = columnOf(*chunk)) {
            range.first = std::max(range.first, column->GetTopPosition());
            range.second = std::min(range.second, column->GetBottomPosition());
        }
    return range;
}

const CVerticalEventChunk* ColumnOfDurationChunk(const CChunk& chunk)
{
    const auto* duration = dynamic_cast<const CDurationChunk*>(&chunk);
    return duration ? duration->GetVerticalEvent() : nullptr;
}

const CVerticalEventChunk* ColumnItself(const CChunk& chunk)
{
    return dynamic_cast<const CVerticalEventChunk*>(&chunk);
}

const CNoteChunk* NoteItself(const CChunk& chunk)
{
    // The tag is compared first, so a note object under another tag does not count as a note.
    return chunk.GetTag() == kNoteTag ? dynamic_cast<const CNoteChunk*>(&chunk) : nullptr;
}

const CVerticalEventChunk* ColumnOfNote(const CChunk& chunk)
{
    const CNoteChunk* note = NoteItself(chunk);
    const CStemChunk* stem = note ? note->GetStem() : nullptr;
    return stem ? stem->GetVerticalEvent() : nullptr;
}

} // namespace

// ------------------------------------------------------------ base

int CChunkListManager::Collect(const ScoreObjectList& source)
{
    // The list is not cleared first: a second call appends to it, and an object met twice is
    // listed twice. The result counts this call's additions only.
    int appended = 0;
    for (CScoreObject* object : source) {
        if (!object || !Accepts(object->GetTag()))
            continue;
        // The tag says the kind; a chunk that is not one is not taken.
        if (auto* chunk = dynamic_cast<CChunk*>(object)) {
            m_chunks.push_back(chunk);
            ++appended;
        }
    }
    return appended;
}

int CChunkListManager::FilterByStaff(const CStaff* staff)
{
    // The list is rebuilt from a copy in its old order. A chunk with no measure is dropped, even
    // when staff is null.
    const std::vector<CChunk*> all = m_chunks;
    m_chunks.clear();
    for (CChunk* chunk : all) {
        const CMeasure* measure = MeasureOf(*chunk);
        if (measure && measure->GetStaff() == staff)
            m_chunks.push_back(chunk);
    }
    return GetCount();
}

void CChunkListManager::Sort()
{
    // Equal keys keep their present order, as with a rest and a stem of the same column.
    std::stable_sort(m_chunks.begin(), m_chunks.end(),
                     [this](const CChunk* a, const CChunk* b) { return KeyOf(*a) < KeyOf(*b); });
}

// ------------------------------------------------------------ duration chunks and stems

bool CDurationChunkListManager::Accepts(Tag tag) const
{
    return tag == kStemTag || tag == kRestTag || tag == kTablatureStemTag;
}

CMeasure* CDurationChunkListManager::MeasureOf(const CChunk& chunk) const
{
    const auto* duration = dynamic_cast<const CDurationChunk*>(&chunk);
    return duration ? duration->GetMeasure() : nullptr;
}

CChunkListManager::SortKey CDurationChunkListManager::KeyOf(const CChunk& chunk) const
{
    return KeyOfColumn(ColumnOfDurationChunk(chunk));
}

bool CStemListManager::Accepts(Tag tag) const
{
    return tag == kStemTag;
}

int32_t CStemListManager::GetTop() const
{
    // The extent is that of the stems' columns, so two stems sharing a column contribute the same
    // values and change nothing.
    return ColumnRange(m_chunks, ColumnOfDurationChunk).first;
}

int32_t CStemListManager::GetBottom() const
{
    return ColumnRange(m_chunks, ColumnOfDurationChunk).second;
}

// ------------------------------------------------------------ note heads

bool CNoteChunkListManager::Accepts(Tag tag) const
{
    return tag == kNoteTag;
}

CMeasure* CNoteChunkListManager::MeasureOf(const CChunk& chunk) const
{
    const CNoteChunk* note = NoteItself(chunk);
    const CStemChunk* stem = note ? note->GetStem() : nullptr;
    // Null for a note without a stem, so FilterByStaff drops it.
    return stem ? stem->GetMeasure() : nullptr;
}

CChunkListManager::SortKey CNoteChunkListManager::KeyOf(const CChunk& chunk) const
{
    // Notes of one column share the system index and x; only the pitch word can tell their keys
    // apart.
    SortKey key = KeyOfColumn(ColumnOfNote(chunk));
    if (const CNoteChunk* note = NoteItself(chunk))
        key.pitch = note->GetPitchWord();
    return key;
}

int CNoteChunkListManager::FilterByVerticalEvent(const CVerticalEventChunk* column)
{
    // The null test is needed because a note without a stem has a null column too and would
    // otherwise match. A null argument therefore empties the list.
    std::erase_if(m_chunks, [column](const CChunk* chunk) { return !column || ColumnOfNote(*chunk) != column; });
    return GetCount();
}

void CNoteChunkListManager::GetPitchRange(int32_t& lowest, int32_t& highest) const
{
    // With no notes, lowest stays 0x7FFFFFFF and highest stays 0, so lowest above highest marks an
    // empty result.
    lowest = kNoBottom;
    highest = 0;
    for (const CChunk* chunk : m_chunks)
        if (const CNoteChunk* note = NoteItself(*chunk)) {
            lowest = std::min(lowest, note->GetPitchWord());
            highest = std::max(highest, note->GetPitchWord());
        }
}

// ------------------------------------------------------------ vertical events

bool CVeListManager::Accepts(Tag tag) const
{
    return tag == CVerticalEventChunk::kTag;
}

CMeasure* CVeListManager::MeasureOf(const CChunk& chunk) const
{
    const CVerticalEventChunk* column = ColumnItself(chunk);
    return column ? column->GetMeasure() : nullptr;
}

CChunkListManager::SortKey CVeListManager::KeyOf(const CChunk& chunk) const
{
    return KeyOfColumn(ColumnItself(chunk));
}

int32_t CVeListManager::GetTop() const
{
    // The listed chunks are the columns themselves, so their extents are read directly, with no
    // step through a duration chunk.
    return ColumnRange(m_chunks, ColumnItself).first;
}

int32_t CVeListManager::GetBottom() const
{
    return ColumnRange(m_chunks, ColumnItself).second;
}
