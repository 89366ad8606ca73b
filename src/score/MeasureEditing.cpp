// Measure editing: every change goes through the edit transaction when it
// records, and is made directly when it does not.

#include <algorithm>
#include <cmath>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/MidiGrid.h"
#include "score/Measure.h"
#include "score/MeasureTimingBatch.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Ticks.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kShowHideMeasureLabel = 44000;
constexpr int32_t kInsertRepeatLastLabel = 44086;
// This kind stands in wherever no clef is found, so a bar without a clef compares as treble in the
// clef methods below.
constexpr int kDefaultClefKind = kClefTreble;

constexpr Tag kEditClefTag = MakeTag("clef");
constexpr Tag kPedalStepTag = MakeTag("ped^");
constexpr Tag kTextTags[] = {MakeTag("text"), MakeTag("temk"), MakeTag("temp")};

// The undoable setters ask this before choosing their path. It has to answer false for a null
// transaction, because the callers dereference the pointer as soon as it answers true.
bool Records(const CEditTransaction* transaction)
{
    return CEditTransaction::Records(transaction);
}

// Spanning markers keep their place: their data objects move them.
bool MovesWithContent(const CMeasureChunk& chunk)
{
    // The pedal step is the one spanning marker that is rescaled together with the ordinary chunks
    // when a bar is split, joined or scaled.
    return !chunk.IsSpanningMarker() || chunk.GetTag() == kPedalStepTag;
}

// The transaction hands out the id whenever there is one, even if it does not record. Without it
// the document is reached through the measure's score, and 0 comes back if either is absent.
int32_t NewId(CEditTransaction* transaction, const CMeasure& measure)
{
    if (transaction)
        return transaction->NewObjectId();
    CScore* score = measure.GetScore();
    CScoreDocModel* document = score ? score->GetDocument() : nullptr;
    return document ? document->NewObjectId() : 0;
}

int ClefKindOf(const CClefChunk* clef)
{
    return clef ? clef->GetKind() : kDefaultClefKind;
}

// Columns that moved put the span markers anchored at them back in place.
void RefreshColumnsAfterMove(const ChunkList& chunks, CEditTransaction* transaction)
{
    // The callers pass the list they took before moving, so columns that meanwhile went to another
    // measure are refreshed too. The tag test is what makes the static_cast valid.
    for (CMeasureChunk* chunk : chunks)
        if (chunk->GetTag() == CVerticalEventChunk::kTag)
            static_cast<CVerticalEventChunk*>(chunk)->RefreshAfterMove(transaction);
}

int32_t ScalePercent(int32_t value, int percent)
{
    // The product is formed in 64 bits so that it cannot overflow, and the division drops the
    // fraction: 15 at 150 percent gives 22.
    return static_cast<int32_t>(int64_t{value} * percent / 100);
}

} // namespace

// ------------------------------------------------------------ layout parameters

void CMeasure::SetParamUndoable(CEditTransaction* transaction, int number, int32_t value)
{
    // Exactly one of the two paths is taken: the change goes to the transaction as an operation,
    // or SetParam makes it at once.
    if (Records(transaction))
        transaction->Record(std::make_unique<COpMeasureParam>(*this, number, value));
    else
        SetParam(number, value);
}

// While recording, this adds three separate operations and opens no group of its own, so a caller
// that wants one step must bracket the call.
void CMeasure::SetSpacingUndoable(CEditTransaction* transaction, int32_t above, int32_t below,
                                  int32_t lineSpacing)
{
    SetParamUndoable(transaction, kSpaceAbove, above);
    SetParamUndoable(transaction, kSpaceBelow, below);
    SetParamUndoable(transaction, kLineSpacing, lineSpacing);
}

void CMeasure::ScaleSpacingUndoable(CEditTransaction* transaction, int percent)
{
    // Each result is truncated, so scaling down and up again can lose units: 15 at 50 percent
    // becomes 7, and 7 at 200 percent becomes 14.
    SetSpacingUndoable(transaction, ScalePercent(m_spaceAbove, percent),
                       ScalePercent(m_spaceBelow, percent), ScalePercent(m_lineSpacing, percent));
}

void CMeasure::CopyFormatTo(CMeasure* target, CEditTransaction* transaction, bool withVisibility,
                            bool keepLines) const
{
    if (!target)
        return;
    int32_t above = m_spaceAbove;
    int32_t below = m_spaceBelow;
    int32_t spacing = m_lineSpacing;
    // An ossia target gets three quarters of the line spacing and a quarter of the space above and
    // below: spacing 16 becomes 12, and a space of 40 becomes 10. The opposite branch inverts
    // this, apart from what integer division drops. Two measures of the same sort copy the values
    // unchanged.
    if (target->IsOssia() && !IsOssia()) {
        spacing = spacing * 3 / 4;
        above /= 4;
        below /= 4;
    } else if (IsOssia() && !target->IsOssia()) {
        above *= 4;
        spacing = spacing * 4 / 3;
        below *= 4;
    }
    target->SetSpacingUndoable(transaction, above, below, spacing);
    target->SetParamUndoable(transaction, kPositionWord, m_positionWord);
    // With keepLines the target stays on its own line count and line base, and takes over just the
    // spacing and the position word.
    if (!keepLines) {
        target->SetParamUndoable(transaction, kLineCount, m_lineCount);
        target->SetParamUndoable(transaction, kLineBase, m_lineBase);
    }
    if (withVisibility) {
        target->SetVisibleUndoable(transaction, m_shown);
        // The repeat mark is passed on but not taken away: a target that has one keeps it when
        // this measure has none.
        if (m_repeatLast)
            target->SetRepeatLastUndoable(transaction, true);
    }
}

// ------------------------------------------------------------ visibility, repeat, rectangle

void CMeasure::SetVisibleUndoable(CEditTransaction* transaction, bool visible)
{
    if (!Records(transaction)) {
        m_shown = visible;
        return;
    }
    transaction->Begin(kShowHideMeasureLabel);
    // The operation takes the hide flag, the inverse of the visible flag passed in here.
    transaction->Record(std::make_unique<COpHideMeasure>(*this, !visible));
    transaction->End();
}

void CMeasure::SetRepeatLastUndoable(CEditTransaction* transaction, bool repeat)
{
    if (Records(transaction))
        transaction->Record(std::make_unique<COpMeasureMakeRepeatLast>(*this, repeat));
    else
        SetRepeatLast(repeat);
}

// The multi-rest count belongs to the system, so ending it here affects all measures of that
// system. The test for a count above 0 avoids recording a change that changes nothing.
void CMeasure::EndMultiRestUndoable(CEditTransaction* transaction)
{
    if (m_system && m_system->GetMultiRest() > 0)
        m_system->SetMultiRestUndoable(transaction, 0);
}

void CMeasure::InsertRepeatLastUndoable(CEditTransaction* transaction)
{
    if (transaction)
        transaction->Begin(kInsertRepeatLastLabel);
    // Clearing has to come first, because ClearUndoable takes away a repeat mark that is already
    // set. The measure is then shown, even if it was hidden before, and the mark is set last.
    ClearUndoable(transaction, false);
    SetVisibleUndoable(transaction, true);
    SetRepeatLastUndoable(transaction, true);
    if (transaction)
        transaction->End();
}

void CMeasure::SetRecogRectUndoable(CEditTransaction* transaction, const CPageRect& rect)
{
    if (Records(transaction))
        transaction->Record(std::make_unique<COpMeasureRecogRect>(*this, rect));
    else
        m_recogRect = rect;
}

// ------------------------------------------------------------ clefs and keys

CClefChunk* CMeasure::SetStartClefKindUndoable(CEditTransaction* transaction, int kind)
{
    // A matching clef is returned as it is, even if it is inherited, so nothing is inserted or
    // recorded.
    if (m_startClef && m_startClef->GetKind() == kind)
        return m_startClef;
    CClefChunk* clef = m_startClef;
    const CMeasure* previous = GetPreviousSystemMeasure();
    // An inherited start clef is the same object as the end clef of the previous measure. Changing
    // its kind would change that measure too, so this one first gets a clef of its own at position
    // 0.
    const bool inherited = clef && previous && previous->GetEndClef() == clef;
    if (!clef || inherited)
        clef = InsertClefUndoable(transaction, this, 0, NewId(transaction, *this));
    // InsertClefUndoable takes no kind, so the kind is set in a second step. If the insertion
    // gives nothing, the method returns null.
    if (clef)
        clef->ChangeKindUndoable(transaction, kind);
    return clef;
}

CKeySignatureChunk* CMeasure::SetKeySignatureUndoable(CEditTransaction* transaction, int count,
                                                      int kind, bool keepFollowing)
{
    if (m_keySignature && m_keySignature->GetCount() == count
        && m_keySignature->GetKind() == kind)
        return m_keySignature;
    // The following key must be read before the change below, since the next measure may merely
    // inherit the key from here.
    CMeasure* next = GetNextSystemMeasure();
    int followingCount = 0;
    int followingKind = 0;
    if (keepFollowing && next && next->GetKeySignature()) {
        followingCount = next->GetKeySignature()->GetCount();
        followingKind = next->GetKeySignature()->GetKind();
    }
    // A key that is not this measure's own must not be edited in place. After the insertion the
    // code goes on with m_keySignature, which has to point to the new chunk by then.
    if (!OwnsKeySignature())
        InsertKeySignatureUndoable(transaction, NewId(transaction, *this), this);
    if (m_keySignature)
        m_keySignature->ChangeUndoable(transaction, count, kind, true);
    if (keepFollowing && next && next->GetKeySignature()) {
        const CKeySignatureChunk* following = next->GetKeySignature();
        // If this measure goes from two to three accidentals and the next one inherited the two,
        // the next now reads three and gets its own key of two. The call passes false because
        // measures further on then see the same key as before, so the repair ends there.
        if (following->GetKind() != followingKind || following->GetCount() != followingCount)
            next->SetKeySignatureUndoable(transaction, followingCount, followingKind, false);
    }
    return m_keySignature;
}

// Key and clef are handled independently, and each moves only if this measure owns one and the
// target does not. Otherwise it stays where it is.
void CMeasure::MoveClefAndKeyTo(CEditTransaction* transaction, CMeasure* target)
{
    if (!target)
        return;
    if (OwnsKeySignature() && !target->OwnsKeySignature()) {
        // The values are copied out first, since the chunk must not be read once it is deleted.
        // The new key is a fresh chunk with a new id that is given these values.
        const int count = m_keySignature->GetCount();
        const int kind = m_keySignature->GetKind();
        const bool showChange = m_keySignature->GetShowChange();
        m_keySignature->DeleteUndoable(transaction, 0);
        if (CKeySignatureChunk* key =
                InsertKeySignatureUndoable(transaction, NewId(transaction, *this), target))
            key->ChangeUndoable(transaction, count, kind, showChange);
    }
    CClefChunk* own = GetOwnStartClef();
    if (own && own == m_startClef && !target->GetOwnStartClef()) {
        const int kind = own->GetKind();
        const bool hidden = own->IsHidden();
        own->DeleteUndoable(transaction, 0);
        if (CClefChunk* clef =
                InsertClefUndoable(transaction, target, 0, NewId(transaction, *this))) {
            clef->SetHiddenUndoable(transaction, hidden);
            clef->ChangeKindUndoable(transaction, kind);
        }
    }
}

// Puts one clef kind in force from one position to another and keeps the music after the range in
// the clef it had. A value of -1 means the start of the measure for from and its right edge for
// to. The result is the clef inserted at from, or null if none was needed.
CClefChunk* CMeasure::SetClefRangeUndoable(CEditTransaction* transaction, int kind, int32_t from,
                                           int32_t to)
{
    if (from == -1)
        from = 0;
    const bool toEdge = to == -1 || to == kMeasureWidthUnits;
    if (toEdge)
        to = kMeasureWidthUnits;
    CMeasure* next = GetNextSystemMeasure();
    // The kind in force behind the range is read before any clef is deleted, because one of the
    // deleted clefs may be the one that sets it. For a range up to the edge, the next measure's
    // start is asked first.
    int restoreKind = 0;
    if (toEdge)
        restoreKind = next && next->GetClefAt(0) ? ClefKindOf(next->GetClefAt(0))
                                                 : ClefKindOf(GetClefAt(kMeasureWidthUnits));
    else
        restoreKind = ClefKindOf(GetClefAt(to));

    // The range is half open: a clef exactly at from is deleted, while one exactly at to stays.
    for (CMeasureChunk* chunk : GetChunks())
        if (ContainsChunk(chunk) && chunk->GetTag() == kEditClefTag && chunk->GetXPosition() >= from
            && chunk->GetXPosition() < to)
            chunk->DeleteUndoable(transaction, 0);

    CClefChunk* inserted = nullptr;
    // After the deletion a clef from further left may already give the wanted kind, and then none
    // is inserted. The second test covers a place with no clef at all, which would otherwise pass
    // for treble and get no chunk.
    if (ClefKindOf(GetClefAt(from)) != kind || !GetClefAt(from)) {
        inserted = InsertClefUndoable(transaction, this, from, NewId(transaction, *this));
        if (inserted)
            inserted->ChangeKindUndoable(transaction, kind);
    }
    // Setting bass in the middle of a treble bar leaves a bass clef at from and a treble clef at
    // to. A range up to the edge gets the restoring clef at the start of the next measure instead,
    // provided there is one.
    if (toEdge) {
        if (next && ClefKindOf(next->GetClefAt(0)) != restoreKind)
            if (CClefChunk* clef =
                    InsertClefUndoable(transaction, next, 0, NewId(transaction, *this)))
                clef->ChangeKindUndoable(transaction, restoreKind);
    } else if (ClefKindOf(GetClefAt(to)) != restoreKind) {
        if (CClefChunk* clef = InsertClefUndoable(transaction, this, to, NewId(transaction, *this)))
            clef->ChangeKindUndoable(transaction, restoreKind);
    }
    return inserted;
}

// Deletes a clef at position 0 that repeats the kind already running, either from the previous
// measure or from an earlier chunk here. Clefs further right are not deleted, they just become the
// running clef.
void CMeasure::RemoveRedundantClefsUndoable(CEditTransaction* transaction)
{
    const CMeasure* previous = GetPreviousSystemMeasure();
    CClefChunk* running = previous ? previous->GetEndClef() : nullptr;
    bool restart = true;
    while (restart) {
        restart = false;
        running = previous ? previous->GetEndClef() : nullptr;
        for (std::size_t index = 0; index < m_chunks.size(); ++index) {
            auto* clef = m_chunks[index]->GetTag() == kEditClefTag
                             ? dynamic_cast<CClefChunk*>(m_chunks[index].get())
                             : nullptr;
            if (!clef)
                continue;
            if (clef->GetXPosition() == 0 && running && clef != running
                && clef->GetKind() == running->GetKind()) {
                const bool wasFirst = index == 0;
                clef->DeleteUndoable(transaction, 0);
                if (ContainsChunk(clef))
                    continue; // not deletable: keep walking
                // The index is unsigned and cannot step below zero, so removing the very first
                // chunk starts the walk over with the previous measure's end clef. Each restart
                // follows a real removal, so the outer loop ends.
                if (wasFirst) {
                    restart = true;
                    break;
                }
                // The next chunk has moved into the freed place. Stepping back cancels the loop's
                // increment, so that chunk is not skipped.
                --index;
                continue;
            }
            running = clef;
        }
    }
    // The staff's clef chain sets the registrations afterwards.
    m_endClef = running;
}

// Takes only the kind from the model; the caller supplies the id. There is no transaction here, so
// the insertion cannot be undone by itself. The raw pointer is kept because ownership goes to the
// measure's chunk list.
CClefChunk* CMeasure::CreateStartClefLike(const CClefChunk& model, int32_t id)
{
    auto clef = std::make_unique<CClefChunk>(id);
    clef->SetKind(model.GetKind());
    clef->SetXPosition(0);
    auto* inserted = static_cast<CClefChunk*>(InsertChunk(std::move(clef)));
    SetStartClef(inserted);
    ApplyClefContext(inserted);
    return inserted;
}

// ------------------------------------------------------------ deleting and clearing

void CMeasure::DeleteUndoable(CEditTransaction* transaction)
{
    CMeasure* next = GetNextSystemMeasure();
    if (OwnsKeySignature()) {
        const int count = m_keySignature->GetCount();
        const int kind = m_keySignature->GetKind();
        const bool showChange = m_keySignature->GetShowChange();
        m_keySignature->DeleteUndoable(transaction, 0);
        // The key continues after the deleted measure.
        if (next && Records(transaction) && !next->OwnsKeySignature())
            if (CKeySignatureChunk* key =
                    InsertKeySignatureUndoable(transaction, NewId(transaction, *this), next))
                key->ChangeUndoable(transaction, count, kind, showChange);
    }
    // Here the clef changes inside the measure and the next one starts with that same clef object.
    // With a change from treble to bass, the next measure needs a bass clef of its own before the
    // clearing below deletes this one.
    if (m_startClef != m_endClef && m_endClef && next && next->GetStartClef() == m_endClef) {
        const int kind = m_endClef->GetKind();
        if (CClefChunk* clef = InsertClefUndoable(transaction, next, 0, NewId(transaction, *this)))
            clef->ChangeKindUndoable(transaction, kind);
    }
    // The rectangle is recorded with the value it already has, as are the parameters further down.
    // This alters nothing now, but puts the current state into the transaction ahead of the
    // deletion of the measure.
    if (Records(transaction))
        SetRecogRectUndoable(transaction, m_recogRect);
    ClearUndoable(transaction, true);
    if (!Records(transaction)) {
        // The measure may be gone after this call, so the method returns without touching a member
        // again.
        DeleteMeasure(*this);
        return;
    }
    for (const int number : {kSpaceAbove, kSpaceBelow, kLineSpacing, kPositionWord, kLineBase,
                             kLineCount})
        SetParamUndoable(transaction, number, GetParam(number));
    transaction->Record(std::make_unique<COpMeasureDel>(*this));
}

void CMeasure::ClearUndoable(CEditTransaction* transaction, bool hide)
{
    // From the last chunk to the first, so that undo, which re-creates them
    // in reverse, gives chunks at one x back in their order. A chunk that
    // refuses deletion stays; the walk moves past it. The bar is timed once,
    // when its chunks are gone.
    {
        // The inner block limits the life of the batch to the deletions, so it has ended before
        // the repeat mark and the MIDI form are dealt with.
        CMeasureTimingBatch timing;
        for (bool progress = true; progress && !m_chunks.empty();) {
            progress = false;
            for (std::size_t i = m_chunks.size(); i-- > 0;) {
                // Deleting one chunk can take others with it, so the index may lie beyond the
                // shortened list.
                if (i >= m_chunks.size())
                    continue;
                const std::size_t before = m_chunks.size();
                m_chunks[i]->DeleteUndoable(transaction, 0);
                // Another pass is made only if this one shortened the list. Chunks that refuse
                // deletion therefore cannot keep the loop running.
                progress = progress || m_chunks.size() < before;
            }
        }
    }
    if (m_repeatLast)
        SetRepeatLastUndoable(transaction, false);
    // What the chunks' twins left: events of the MIDI form alone.
    if (CMidiMeasure* twin = GetMidiMeasure(); twin && transaction)
        twin->DeleteAllEventsAsEdit(transaction);
    if (hide)
        SetVisibleUndoable(transaction, false);
}

void CMeasure::Clear(RemovalList* removed, bool hide)
{
    // The loop ends only because RemoveChunk takes the front chunk out of the list each time.
    // Unlike ClearUndoable, this leaves no chunk behind and records nothing.
    while (!m_chunks.empty())
        RemoveChunk(m_chunks.front().get(), removed);
    SetRepeatLast(false);
    if (hide)
        m_shown = false;
}

// A tag of 0 matches every chunk. Both limits are inclusive, unlike the range in
// SetClefRangeUndoable, and are clamped to the measure, so chunks positioned outside it are left
// alone.
void CMeasure::DeleteChunksUndoable(CEditTransaction* transaction, Tag tag, int32_t from,
                                    int32_t to, bool includeSpanning, bool onlyAtStart)
{
    const int32_t low = std::max(from, 0);
    const int32_t high = std::min(to, kMeasureWidthUnits);
    for (CMeasureChunk* chunk : GetChunks()) {
        // A chunk deleted with an earlier one is gone: test before touching it.
        if (!ContainsChunk(chunk))
            continue;
        if (tag != 0 && chunk->GetTag() != tag)
            continue;
        const int32_t x = chunk->GetXPosition();
        if (x < low || x > high || (onlyAtStart && x != 0))
            continue;
        if (!includeSpanning && (chunk->IsSpanningMarker() || chunk->IsSpanningPiece()))
            continue;
        chunk->DeleteUndoable(transaction, 0);
    }
}

void CMeasure::DeleteChunksOfTagUndoable(CEditTransaction* transaction, Tag tag,
                                         bool includeSpanning)
{
    DeleteChunksUndoable(transaction, tag, 0, kMeasureWidthUnits, includeSpanning, false);
}

void CMeasure::DeleteVerticalEventsUndoable(CEditTransaction* transaction)
{
    DeleteChunksOfTagUndoable(transaction, CVerticalEventChunk::kTag, false);
}

// Keeps chunks whose tag is listed and deletes the rest, spanning ones included. An empty list
// therefore asks for the deletion of all chunks, but unlike ClearUndoable the measure stays as
// visible as it was.
void CMeasure::DeleteChunksExceptUndoable(CEditTransaction* transaction,
                                          const std::vector<Tag>& tags)
{
    for (CMeasureChunk* chunk : GetChunks())
        if (ContainsChunk(chunk) && std::find(tags.begin(), tags.end(), chunk->GetTag()) == tags.end())
            chunk->DeleteUndoable(transaction, 0);
    if (m_repeatLast)
        SetRepeatLastUndoable(transaction, false);
}

void CMeasure::DeleteSelectionUndoable(CEditTransaction* transaction)
{
    // A selected measure is cleared and hidden as a whole, whatever is selected inside it.
    if (IsMeasureSelected()) {
        ClearUndoable(transaction, true);
        return;
    }
    if (CTimeSignatureChunk* timeSignature = GetTimeSignature(); timeSignature && timeSignature->IsSelected())
        timeSignature->DeleteUndoable(transaction, 0);
    for (CMeasureChunk* chunk : GetChunks()) {
        if (!ContainsChunk(chunk))
            continue;
        // A column loses just its selected members, while any other selected chunk goes entirely.
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
            event->DeleteSelectedUndoable(transaction);
        else if (chunk->IsSelected())
            chunk->DeleteUndoable(transaction, 0);
    }
}

void CMeasure::DeleteVoiceUndoable(CEditTransaction* transaction, int voice)
{
    if (voice < 0 || voice >= CVerticalEventChunk::kSlotCount)
        return;
    for (CMeasureChunk* chunk : GetChunks()) {
        if (!ContainsChunk(chunk))
            continue;
        auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
        if (!event)
            continue;
        if (CDurationChunk* member = event->GetVoiceChunk(voice))
            member->DeleteUndoable(transaction, 0);
        // Removing the last member may already have removed the column, hence the second
        // containment test. A column without members is deleted here even if it had none in this
        // voice to begin with.
        if (ContainsChunk(event) && !event->HasMembers())
            event->DeleteUndoable(transaction, 0);
    }
}

// ------------------------------------------------------------ moving content

void CMeasure::MoveAllChunksTo(CMeasure* target)
{
    // With the measure as its own target, each chunk taken out would come straight back and the
    // loop would not end.
    if (!target || target == this)
        return;
    while (!m_chunks.empty())
        target->InsertChunk(TakeChunk(m_chunks.front().get()));
}

bool CMeasure::SplitUndoable(int32_t splitX, CMeasure* newMeasure, CEditTransaction* transaction)
{
    const int32_t width = GetContentWidth();
    if (!newMeasure || width <= 0)
        return false;
    // Turns the split place into the measure's own position units. With content starting at 100
    // and 400 wide, a splitX of 200 lies at a quarter of kMeasureWidthUnits.
    const auto split = static_cast<int64_t>(static_cast<double>(splitX - GetContentLeft()) / width
                                            * kMeasureWidthUnits);
    // A split on an edge would divide by zero below.
    if (split <= 0 || split >= kMeasureWidthUnits)
        return false;
    // The list is taken once, before anything moves, because the second loop must also reach the
    // chunks that have left for the new measure.
    const ChunkList chunks = GetChunks();
    for (CMeasureChunk* chunk : chunks)
        if (chunk->GetXPosition() >= split)
            chunk->ChangeMeasureUndoable(transaction, newMeasure);
    for (CMeasureChunk* chunk : chunks) {
        const int64_t x = chunk->GetXPosition();
        // Both parts are stretched to a full measure. With the split at a quarter, a chunk at one
        // eighth lands at one half on the left, and one at five eighths lands at one half on the
        // right.
        const int64_t moved = x < split ? x * kMeasureWidthUnits / split
                                        : (x - split) * kMeasureWidthUnits / (kMeasureWidthUnits - split);
        if (MovesWithContent(*chunk))
            chunk->MoveUndoable(transaction, static_cast<int32_t>(moved));
    }
    RefreshColumnsAfterMove(chunks, transaction);
    if (m_recogRect.HasPage() && GetSystemWidth() > 0) {
        // The page rectangle is cut in proportion to the system width: from 1000 to 1800, with
        // splitX 100 of 400, the cut falls at 1200. Both parts share that edge.
        const int32_t cut = static_cast<int32_t>(
            m_recogRect.left
            + int64_t{m_recogRect.right - m_recogRect.left} * splitX / GetSystemWidth());
        CPageRect left = m_recogRect;
        CPageRect right = m_recogRect;
        left.right = cut;
        right.left = cut;
        SetRecogRectUndoable(transaction, left);
        newMeasure->SetRecogRectUndoable(transaction, right);
    }
    return true;
}

void CMeasure::JoinUndoable(CMeasure* source, CEditTransaction* transaction, bool keepPositions)
{
    if (!source || source == this)
        return;
    if (!keepPositions) {
        // The parts keep their relative widths: with 300 and 100, this measure's content is
        // squeezed into the first three quarters and the source's into the last. This must precede
        // the transfer, after which the two sets of chunks can no longer be told apart.
        const int64_t total = int64_t{GetSystemWidth()} + source->GetSystemWidth();
        // Two empty widths share the measure evenly instead of dividing by zero.
        const auto split = total > 0 ? static_cast<int32_t>(static_cast<double>(GetSystemWidth())
                                                            / total * kMeasureWidthUnits)
                                     : kMeasureWidthUnits / 2;
        ScalePositionsUndoable(0, split, transaction);
        source->ScalePositionsUndoable(split, kMeasureWidthUnits, transaction);
    }
    // The joined measure is a repeat only if both parts were.
    SetRepeatLastUndoable(transaction, m_repeatLast && source->IsRepeatLast());
    for (CMeasureChunk* chunk : source->GetChunks())
        chunk->ChangeMeasureUndoable(transaction, this);
    const CPageRect& other = source->GetRecogRect();
    // The union is formed only when both rectangles lie on the same page. In other cases the
    // default rectangle is set.
    CPageRect joined;
    if (m_recogRect.HasPage() && m_recogRect.pageIndex == other.pageIndex) {
        joined = m_recogRect;
        joined.left = std::min(m_recogRect.left, other.left);
        joined.top = std::min(m_recogRect.top, other.top);
        joined.right = std::max(m_recogRect.right, other.right);
        joined.bottom = std::max(m_recogRect.bottom, other.bottom);
    }
    SetRecogRectUndoable(transaction, joined);
}

// Maps the full measure linearly onto the range: position 0 goes to from and the right edge to to.
// Scaled into the last quarter, a chunk at the middle ends at seven eighths.
void CMeasure::ScalePositionsUndoable(int32_t from, int32_t to, CEditTransaction* transaction)
{
    const ChunkList chunks = GetChunks();
    for (CMeasureChunk* chunk : chunks)
        if (MovesWithContent(*chunk))
            chunk->MoveUndoable(transaction,
                                static_cast<int32_t>(from + static_cast<double>(chunk->GetXPosition())
                                                                * (to - from) / kMeasureWidthUnits));
    RefreshColumnsAfterMove(chunks, transaction);
}

void CMeasure::MoveTextsAndTempoUndoable(CEditTransaction* transaction, CMeasure* target)
{
    if (!target)
        return;
    for (CMeasureChunk* chunk : GetChunks())
        if (std::find(std::begin(kTextTags), std::end(kTextTags), chunk->GetTag())
            != std::end(kTextTags))
            chunk->ChangeMeasureUndoable(transaction, target);
}

void CMeasure::AlignEventsToUndoable(CEditTransaction* transaction, CMeasure* other)
{
    if (!other)
        return;
    // All target positions are looked up before the first event moves, so no move can influence a
    // later lookup.
    std::vector<std::pair<CVerticalEventChunk*, int32_t>> moves;
    std::vector<CVerticalEventChunk*> events;
    CollectVerticalEvents(events);
    for (CVerticalEventChunk* event : events)
        moves.emplace_back(event, other->PositionAtTime(event->GetTime()));
    for (const auto& [event, x] : moves)
        event->MoveUndoable(transaction, x);
}

// ------------------------------------------------------------ inserting music

CRestChunk* CMeasure::InsertRestAt(CEditTransaction* transaction, double fraction,
                                   uint32_t durationBits, int voice)
{
    if (voice < 0 || voice >= CVerticalEventChunk::kSlotCount)
        return nullptr;
    // The highest of bits 10 to 2 gives the code (bit 10 the breve), the set
    // bits directly below it the dots.
    int code = kQuarterNoteCode;
    // For 768, bit 9 is the highest and gives code 2, and bit 8 directly below adds one dot. If
    // none of bits 10 to 2 is set, the quarter code without dots remains.
    int dots = 0;
    for (int bit = 10; bit >= 2; --bit) {
        if ((durationBits & (1u << bit)) == 0)
            continue;
        code = 11 - bit;
        for (int below = bit - 1; below >= 0 && (durationBits & (1u << below)) != 0; --below)
            ++dots;
        break;
    }
    // Rounded up to a whole time unit: half of a bar length of 7 gives 4. A column already at that
    // time is reused, and if its slot for this voice is taken, nothing is inserted.
    const auto time = static_cast<int32_t>(std::ceil(GetBarLength() * fraction));
    CVerticalEventChunk* event = FindVerticalEventAtTime(time, false);
    if (event && !event->IsSlotFree(voice))
        return nullptr;
    if (!event) {
        event = InsertVerticalEventUndoable(
            transaction, this, static_cast<int32_t>(fraction * kMeasureWidthUnits));
        if (!event)
            return nullptr;
        event->SetTime(time);
    }
    CRestChunk* rest = InsertRestUndoable(transaction, event, voice, code);
    if (rest && dots > 0)
        rest->ChangeDotsUndoable(transaction, dots, false);
    return rest;
}

CRestChunk* CMeasure::InsertMeasureRest(CEditTransaction* transaction)
{
    // The value 512 is bit 9 alone, so the rest has code 2 and no dots. It goes into voice 0, and
    // a new column for it stands at half the measure's width.
    return InsertRestAt(transaction, 0.5, 512, 0);
}
