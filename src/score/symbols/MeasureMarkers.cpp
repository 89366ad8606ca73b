// Measure edits that staff-wide operations run: tempo-mark deletion and
// smoothing, the stem rebuild for a staff kind, and the repair of spanning
// markers that lie before the first or after the last column.

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/Measure.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kLowestTempo = 30;
constexpr int32_t kHighestTempo = 200;
// Largest x an end marker is given, 32768. Begin markers have 0 as their matching lower limit.
constexpr int32_t kRightEdge = 0x8000;

std::vector<CTempoMarkChunk*> TempoMarksOf(const CMeasure& measure)
{
    // The marks are gathered into a list of their own first, so that deleting one while working
    // through them can't disturb a walk over the measure's chunks.
    std::vector<CTempoMarkChunk*> marks;
    for (CMeasureChunk* chunk : measure.GetChunks())
        if (chunk->GetTag() == CTempoMarkChunk::kTag)
            if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk))
                marks.push_back(mark);
    return marks;
}

bool Listed(const RemovalList* skip, const CScoreObject* object)
{
    // Only addresses are compared, so an object that has already gone can be looked up without
    // being read. A null list holds nothing.
    return skip && std::find(skip->begin(), skip->end(), object) != skip->end();
}

// Chunks a moved marker settles against: not clefs, spanning pieces or markers.
bool IsAnchorChunk(const CMeasureChunk& chunk)
{
    return chunk.GetTag() != MakeTag("clef") && !chunk.IsSpanningMarker() && !chunk.IsSpanningPiece();
}

} // namespace

// Boxed marks stay. Membership is tested again before each deletion, because deleting one mark may
// have taken another from the list with it. The answer is true once a deletion was attempted,
// whatever that call returned.
bool CMeasure::DeleteTempoMarksUndoable(CEditTransaction* transaction)
{
    bool deleted = false;
    for (CTempoMarkChunk* mark : TempoMarksOf(*this))
        if (ContainsChunk(mark) && !mark->IsBoxed()) {
            mark->DeleteUndoable(transaction, 0);
            deleted = true;
        }
    return deleted;
}

void CMeasure::ConvertStemsForTablature(CEditTransaction* transaction)
{
    // The staff kind is read once, so every event of the measure is converted for the same kind.
    const bool tablature = IsTablature();
    std::vector<CVerticalEventChunk*> events;
    CollectVerticalEvents(events);
    for (CVerticalEventChunk* event : events)
        if (ContainsChunk(event))
            event->ConvertForStaffKindUndoable(transaction, tablature);
}

// ------------------------------------------------------------ spanning markers

void CMeasure::FixLeadingMarkersUndoable(CEditTransaction* transaction, RemovalList* skip)
{
    // The walk runs from the left edge and ends at the first vertical event, so markers behind
    // that event are left alone. The skip list is asked first, since an earlier repair may have
    // deleted a chunk still ahead in the walk.
    for (CMeasureChunk* chunk : GetChunks()) {
        if (Listed(skip, chunk) || !ContainsChunk(chunk))
            continue;
        if (chunk->GetTag() == CVerticalEventChunk::kTag)
            return;
        if (chunk->IsSpanningMarker())
            FixMarkerUndoable(transaction, chunk, skip);
    }
}

void CMeasure::FixTrailingMarkersUndoable(CEditTransaction* transaction, RemovalList* skip)
{
    // A named list is needed here: rbegin and rend must come from the same container. The walk
    // goes from the right edge back to the last vertical event.
    const ChunkList chunks = GetChunks();
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
        CMeasureChunk* chunk = *it;
        if (Listed(skip, chunk) || !ContainsChunk(chunk))
            continue;
        if (chunk->GetTag() == CVerticalEventChunk::kTag)
            return;
        if (chunk->IsSpanningMarker())
            FixMarkerUndoable(transaction, chunk, skip);
    }
}

void CMeasure::FixMarkerUndoable(CEditTransaction* transaction, CMeasureChunk* chunk, RemovalList* skip)
{
    auto* marker = dynamic_cast<CLongChunkEnd*>(chunk);
    CLongChunkData* data = marker ? marker->GetData() : nullptr;
    if (!data)
        return;
    const bool begin = marker->IsBegin();
    CLongChunkEnd* other = begin ? data->GetEnd() : data->GetBegin();
    // A span whose other end is absent or lies in no measure can't be judged, so it is neither
    // moved nor deleted.
    if (!other || !other->GetMeasure())
        return;
    const bool otherHere = other->GetMeasure() == this;
    if (begin) {
        if (CMeasureChunk* first = FindFirstChunk(CVerticalEventChunk::kTag)) {
            if (other->GetXPosition() >= first->GetXPosition()) {
                // With the first event at 500 and both markers in this measure, at 100 and 900,
                // the begin marker goes to 499. An event at 0 leaves it at 0. The qualified call
                // runs the base class's move, not an override.
                marker->CMeasureChunk::MoveUndoable(transaction, std::max(first->GetXPosition() - 1, 0));
                return;
            }
        } else if (!otherHere) {
            if (CMeasure* next = GetNextSystemMeasure()) {
                const ChunkList chunks = next->GetChunks();
                const auto anchor = std::find_if(chunks.begin(), chunks.end(),
                                                 [](const CMeasureChunk* c) { return IsAnchorChunk(*c); });
                // Without events here the begin marker moves on to the next measure of the system,
                // one unit before its first anchor chunk: 299 for an anchor at 300, or 0 when
                // there is none.
                const int32_t x = anchor != chunks.end() ? std::max((*anchor)->GetXPosition() - 1, 0) : 0;
                marker->ChangeMeasureAndMoveUndoable(transaction, next, x);
                return;
            }
        }
    } else {
        if (CMeasureChunk* last = FindLastChunk(CVerticalEventChunk::kTag)) {
            if (last->GetXPosition() >= other->GetXPosition()) {
                // The mirror case: a last event at 20000 puts the end marker at 20001, while one
                // at 32768 keeps it at 32768.
                marker->CMeasureChunk::MoveUndoable(transaction, std::min(last->GetXPosition() + 1, kRightEdge));
                return;
            }
        } else if (!otherHere) {
            if (CMeasure* previous = GetPreviousSystemMeasure()) {
                const ChunkList chunks = previous->GetChunks();
                const auto anchor = std::find_if(chunks.rbegin(), chunks.rend(),
                                                 [](const CMeasureChunk* c) { return IsAnchorChunk(*c); });
                const int32_t x = anchor != chunks.rend() ? std::min((*anchor)->GetXPosition() + 1, kRightEdge)
                                                          : kRightEdge;
                marker->ChangeMeasureAndMoveUndoable(transaction, previous, x);
                return;
            }
        }
    }
    // The span has no room left: it goes, and the walk passes over what went.
    if (skip) {
        // The members must be collected before the deletion below, while the span can still name
        // them. Entries may repeat, which a plain search doesn't mind.
        ScoreObjectList members;
        data->CollectMembers(members);
        skip->insert(skip->end(), members.begin(), members.end());
        skip->push_back(data);
        skip->push_back(marker);
        skip->push_back(other);
    }
    data->DeleteUndoable(transaction);
}
