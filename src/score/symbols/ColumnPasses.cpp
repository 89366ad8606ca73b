/*
 * Does the work of one chord or rest column: passes the accidental state through its stems, limits
 * and makes horizontal moves, builds handles and hit rectangles, answers palette tools and numbers
 * the voices. Its members sit in voice slots, which the passes walk, often choosing the action by
 * member tag. ClampMove tells how far a move may go; MoveUndoable first brings markers and spans
 * to the new x, then moves the column or its arpeggio chain, and SetXPosition pulls visiting
 * columns and beams along. For hit testing, visible members widen one rectangle prepared by
 * AddSpacingRect.
 */
#include "score/symbols/ColumnPasses.h"

#include <algorithm>
#include <array>

#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Palette tools a column answers.
constexpr int32_t kToolFirstNote = 16400;     // "Note 2/1"
// The grace tools are a part of the note range: of 16400 to 16408, a grace column takes just 16404
// to 16406.
constexpr int32_t kToolFirstGraceNote = 16404; // "Note 1/8"
constexpr int32_t kToolLastGraceNote = 16406;  // "Note 1/32"
constexpr int32_t kToolLastNote = 16408;      // "Note 1/128"
constexpr int32_t kToolFirstRest = 16422;     // "Rest 2/1"
constexpr int32_t kToolLastRest = 16430;      // "Rest 1/128"
constexpr int32_t kToolRitenuto = 16526;
constexpr int32_t kToolAccelerando = 16527;
constexpr int32_t kToolLyric = 16530;
constexpr int32_t kToolDecelerando = 16552;

// Handles of the column: two position words above and below the staff.
constexpr int32_t kUpperHandleWord = 0x801200;
// Position words grow upwards, so the lower handle has the smaller word.
constexpr int32_t kLowerHandleWord = 0x7FF600;
constexpr int kColumnHandleKind = 2;
// The marker item's vertical span.
constexpr int32_t kMarkerTopWord = 0x87FF500;
constexpr int32_t kMarkerBottomWord = 0x87FF000;
constexpr uint32_t kMarkerItemFlag = 0x10;
// The spacing item starts inverted so that every merged rectangle widens it.
constexpr int32_t kSpacingStartTop = 0x1000000;
// Draw flag: hidden symbols are shown.
constexpr uint32_t kShowHidden = 0x08;
// Query flags under which every other tool is accepted.
constexpr uint32_t kToolQueryGeneral = 0x1000 | 0x2000;

bool IsNoteTool(int32_t tool)
{
    return tool >= kToolFirstNote && tool <= kToolLastNote;
}

bool IsRestTool(int32_t tool)
{
    return tool >= kToolFirstRest && tool <= kToolLastRest;
}

} // namespace

// ---------------------------------------------------------------- hit rectangles

void MergeChunkRect(CChunkRect& into, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The top takes the maximum and the bottom the minimum because words grow upwards. Merging x
    // 15 to 30, top 8, bottom 3 into x 10 to 20, top 5, bottom 1 gives x 10 to 30, top 8, bottom
    // 1. The owning chunk and the reference x stay those of the target.
    into.Set(into.GetChunk(), std::min(into.Left(), left), std::max(into.TopWord(), top),
             std::max(into.Right(), right), std::min(into.BottomWord(), bottom),
             into.ReferenceX());
}

void ReserveRectRecords(CChunkRect::Pool& pool, int count)
{
    // One growth step may not be enough, hence the loop. With the room made beforehand, up to
    // count records can be taken without moving those a caller holds by reference.
    while (pool.FreeCount() < count)
        pool.Grow(pool.NextCapacity());
}

// ---------------------------------------------------------------- accidental pass

void CVerticalEventChunk::ComputeAccidentals(AccidentalState& state)
{
    // The state runs from column to column and from slot to slot, so columns must be visited in
    // score order. Copies from before and after this column are kept on it; tablature stems and
    // rests leave the state alone.
    m_stateBefore = state;
    for (const auto& member : m_slots)
        if (member && member->GetTag() == CStemChunk::kTag)
            static_cast<CStemChunk*>(member.get())->ApplyAccidentals(state, kOwnStaffCode);
    m_stateAfter = state;
    // A second walk, because the caches are refreshed only once the stems of the whole column have
    // been applied.
    for (const auto& member : m_slots)
        if (member && member->GetTag() == CStemChunk::kTag)
            static_cast<CStemChunk*>(member.get())->RefreshDiatonicCaches(kOwnStaffCode);
}

// ---------------------------------------------------------------- position limits

bool CVerticalEventChunk::ClampPosition(int32_t x, int32_t& use) const
{
    const CMeasure* measure = GetMeasure();
    // Without a measure the fraction is 0 and the spacing becomes its minimum of 1. A fraction of
    // 8 gives 8 + 2 = 10.
    const int32_t fraction = measure ? measure->GetSymbolSpacingFraction() : 0;
    // In 64 bits: stored positions may lie anywhere in the 32-bit range.
    const int64_t spacing = std::max<int64_t>(1, int64_t{fraction} + fraction / 4);
    const int32_t current = GetXPosition();
    bool accepted = true;
    if (x < 1) {
        x = 1;
        accepted = false;
    }
    // A neighbour keeps the column a spacing away, but never pushes it back
    // past where it stands; a clef at the measure's start never limits it.
    // The limits lie between x and the current x, so they fit in 32 bits.
    const auto keepRightOf = [&](const CMeasureChunk* neighbour, bool clef) {
        // A distance of exactly one spacing is still accepted, since the test lets equality pass.
        if (!neighbour || (clef && neighbour->GetXPosition() == 0)
            || neighbour->GetXPosition() + spacing <= x)
            return;
        // Moving left from 50 to 35 with the previous column at 30 and a spacing of 10 gives 40.
        // Were that column at 45, the limit 55 would lie behind the start, so the column stays at
        // 50.
        x = static_cast<int32_t>(std::min<int64_t>(current, neighbour->GetXPosition() + spacing));
        accepted = false;
    };
    const auto keepLeftOf = [&](const CMeasureChunk* neighbour, bool clef) {
        if (!neighbour || (clef && neighbour->GetXPosition() == 0)
            || neighbour->GetXPosition() - spacing >= x)
            return;
        // The mirror case: moving right from 50 to 80 with the next column at 70 gives 60.
        x = static_cast<int32_t>(std::max<int64_t>(current, neighbour->GetXPosition() - spacing));
        accepted = false;
    };
    // Each limit can only bring x closer to the current position, so the clef test that follows
    // can't undo what the column test settled.
    if (measure && x > current) {
        keepLeftOf(measure->FindNextChunk(this, kTag), false);
        keepLeftOf(measure->FindNextChunk(this, CClefChunk::kTag), true);
    }
    if (measure && x < current) {
        keepRightOf(measure->FindPreviousChunk(this, kTag), false);
        keepRightOf(measure->FindPreviousChunk(this, CClefChunk::kTag), true);
    }
    use = x;
    return accepted;
}

bool CVerticalEventChunk::ClampMove(int32_t x, int32_t* use) const
{
    // The chain is asked about the corrected x, not the requested one. If it refuses, the answer
    // is the current position, so a caller can use the result in either case. A null use asks for
    // the verdict alone.
    int32_t corrected = x;
    bool accepted = ClampPosition(x, corrected);
    // The arpeggio chain must accept the x as well.
    if (m_arpeggio && !m_arpeggio->CanMoveChain(corrected)) {
        accepted = false;
        corrected = GetXPosition();
    }
    if (use)
        *use = corrected;
    return accepted;
}

bool CVerticalEventChunk::AcceptsXPosition(int32_t x, int32_t& corrected) const
{
    return ClampMove(x, &corrected);
}

// ---------------------------------------------------------------- moves

void CVerticalEventChunk::SetXPosition(int32_t x)
{
    // The column's own x is set first, because the visiting columns and beams are then aligned
    // with it.
    CVeBaseChunk::SetXPosition(x);
    // The visiting columns stand at the same x (also when a move is undone).
    for (CVisitingVe* visiting : m_visiting)
        if (visiting && visiting->GetXPosition() != x)
            visiting->MoveUndoable(nullptr, x);
    // Beams through the stems follow the column.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Looked up after the visiting columns have moved; empty slots and members other than
        // stems have no beam to refresh.
        CDurationChunk* member = GetVoiceChunk(slot);
        if (member && member->GetTag() == CStemChunk::kTag)
            static_cast<CStemChunk*>(member)->RefreshBeamAndColumn();
    }
}

// Takes the target x, so it can run before the column itself moves. For x 40 a begin marker at 45
// goes to 39. One at 20 stays if the line covers a single column, but also goes to 39 if it covers
// several. Markers in another measure are left where they are.
void CVerticalEventChunk::MoveSpanMarkers(CEditTransaction* transaction, int32_t x)
{
    // Tempo lines starting (ending) here keep their begin (end) marker just
    // before (after) the column, unless the marker already is and the line
    // runs through one column only.
    const std::vector<CTempoChunkData*> spans = m_tempoSpans;
    // The loop runs over a copy of the list, so changes to m_tempoSpans caused by moving a marker
    // can't disturb it.
    CMeasure* measure = GetMeasure();
    for (CTempoChunkData* span : spans) {
        const bool several = span->GetCoveredEvents().size() >= 2;
        CLongChunkEnd* begin = span->GetBegin();
        if (span->GetFirstCoveredEvent() == this && begin && begin->GetMeasure() == measure
            && (begin->GetXPosition() > x - 1 || several))
            begin->ChangeMeasureAndMoveUndoable(transaction, measure, x - 1);
        // Tested apart from the begin marker: a line over this column alone starts and ends here,
        // and both markers may need moving, to 39 and 41 for x 40.
        CLongChunkEnd* end = span->GetEnd();
        if (span->GetLastCoveredEvent() == this && end && end->GetMeasure() == measure
            && (end->GetXPosition() < x + 1 || several))
            end->ChangeMeasureAndMoveUndoable(transaction, measure, x + 1);
    }
    // A member may leave while its spans rebuild: look each slot up again.
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (CDurationChunk* member = GetVoiceChunk(slot)) {
            member->RebuildSpansStartingHere(transaction, x, false, false);
            member->RebuildSpansEndingHere(transaction, x, false, false);
        }
}

// Applies no limits of its own to x; a caller that wants them asks ClampMove first.
bool CVerticalEventChunk::MoveUndoable(CEditTransaction* transaction, int32_t x)
{
    MoveSpanMarkers(transaction, x);
    // The arpeggio chain moves every column it stands at, this one included.
    if (m_arpeggio)
        return m_arpeggio->MoveChainUndoable(transaction, x);
    return MoveColumnOnlyUndoable(transaction, x);
}

// Moves this column without its markers and without the arpeggio chain. Code already walking the
// chain needs this form, since MoveUndoable would start the chain's move again.
bool CVerticalEventChunk::MoveColumnOnlyUndoable(CEditTransaction* transaction, int32_t x)
{
    return CVeBaseChunk::MoveUndoable(transaction, x);
}

void CVerticalEventChunk::KeepSpanMarkersAround(CEditTransaction* transaction)
{
    // With the present x nothing moves but the markers and spans, which are set right around a
    // column that stays put.
    MoveSpanMarkers(transaction, GetXPosition());
}

// ---------------------------------------------------------------- display items

void CVerticalEventChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                             const CChunkFrame& frame)
{
    const int32_t x = GetDrawX(frame.left, frame.right - frame.left);
    // Both indices are taken before either record is filled, so the link can name the lower
    // handle. Only the upper one stores it.
    const int32_t upper = pool.Take();
    const int32_t lower = pool.Take();
    pool[upper].Set(x, kUpperHandleWord, kColumnHandleKind, this, 0);
    pool[lower].Set(x, kLowerHandleWord, kColumnHandleKind, this, 0);
    // The two handles are partners.
    pool[upper].SetLink(lower);
    AddGeometryItem(&pool, upper);
    AddGeometryItem(&pool, lower);
    items.push_back(upper);
    items.push_back(lower);
}

int32_t CVerticalEventChunk::GetColumnDrawX() const
{
    const CMeasure* measure = GetMeasure();
    // Maps the column's stored x into the content width of the measure; a column without a measure
    // is drawn from 0.
    return measure ? GetDrawX(measure->GetContentLeft(), measure->GetContentWidth()) : 0;
}

void CVerticalEventChunk::CreateMarkerItem(CChunkRect::Pool& pool, int32_t xOffset,
                                           int32_t extraWidth, std::vector<int32_t>& items)
{
    // Multiplied before dividing: with a draw x of 100, an offset of 5 and an extra width of 16,
    // the marker stands at 114 and is one unit wide.
    const int32_t x = GetColumnDrawX() + xOffset + extraWidth * 9 / 16;
    const int32_t index = pool.Take();
    pool[index].Set(this, x, kMarkerTopWord, x + 1, kMarkerBottomWord, x);
    pool[index].SetFlags(kMarkerItemFlag);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

void CVerticalEventChunk::CreateSpacingItem(CChunkRect::Pool& pool, int32_t xOffset,
                                            int32_t symbolWidth, std::vector<int32_t>& items,
                                            uint32_t flags)
{
    AddSpacingRect(pool, GetColumnDrawX() + xOffset, xOffset, symbolWidth, items, flags);
}

void CVerticalEventChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                                         std::vector<int32_t>& items)
{
    // Here the left edge is given and the offset derived, the reverse of CreateSpacingItem. With
    // the column drawn at 100 and originX 130, the offset is 30. Flags of 0 leave hidden symbols
    // out.
    AddSpacingRect(pool, originX, originX - GetColumnDrawX(), unit, items, 0);
}

void CVerticalEventChunk::AddSpacingRect(CChunkRect::Pool& pool, int32_t left, int32_t xOffset,
                                         int32_t unit, std::vector<int32_t>& items, uint32_t flags)
{
    // Starts at 1 for the column's own rectangle. Hidden members are counted too, so the reserve
    // may be larger than needed. A member that takes more records than counted here could move the
    // pool under the reference below.
    int records = 1;
    for (const auto& member : m_slots)
        if (member && member->GetTag() == CStemChunk::kTag)
            records += static_cast<CStemChunk*>(member.get())->CountHitRects();
        else if (member && member->GetTag() == CTabulatureStemChunk::kTag)
            records += static_cast<CTabulatureStemChunk*>(member.get())->CountHitRects();
        else if (member && member->GetTag() == CRestChunk::kTag)
            ++records;
    if (m_arpeggio)
        ++records;
    // The members merge into the rectangle by reference: it must not move.
    ReserveRectRecords(pool, records);
    const int32_t index = pool.Take();
    CChunkRect& rect = pool[index];
    // The vertical span starts out inverted, so the first merged member sets it and later ones
    // widen it.
    rect.SetEmpty(this, left, left + 1, left);
    AddDisplayItem(&pool, index);
    const bool showHidden = (flags & kShowHidden) != 0;
    for (const auto& member : m_slots) {
        // A hidden member neither gets an item nor widens the column unless the flags ask for
        // hidden symbols.
        if (!member || (member->IsHidden() && !showHidden))
            continue;
        if (member->GetTag() == CStemChunk::kTag) {
            static_cast<CStemChunk*>(member.get())->AddHitRects(pool, rect, unit, xOffset, items);
        } else if (member->GetTag() == CTabulatureStemChunk::kTag) {
            static_cast<CTabulatureStemChunk*>(member.get())->AddHitRects(pool, rect, unit, xOffset, items);
        } else if (member->GetTag() == CRestChunk::kTag) {
            auto* rest = static_cast<CRestChunk*>(member.get());
            const CRestChunk::HitBox box = rest->ComputeHitBox(left, unit);
            // The rest's own item (hit and drawn by itself), also merged into the column's.
            const int32_t own = pool.Take();
            pool[own].Set(rest, box.left, box.top, box.right, box.bottom, box.left);
            rest->AddDisplayItem(&pool, own);
            items.push_back(own);
            MergeChunkRect(rect, box.left, box.top, box.right, box.bottom);
        }
    }
    // The arpeggio makes an item of its own and isn't handed the column's rectangle to merge into.
    if (m_arpeggio && (!m_arpeggio->IsHidden() || showHidden))
        m_arpeggio->CreateBoundsItem(pool, left, unit, items);
    // Minimum width: a unit of 16 gives 18 for a normal column and 9 for a grace column.
    const int32_t minimum = IsGrace() ? unit * 9 / 16 : unit * 9 / 8;
    // With left 100, unit 16 and no member, the right edge is the larger of 102 and 99 + 18, so
    // 117. A member reaching to 130 makes it 131.
    const int32_t right = std::max(rect.Right() + 1, rect.Left() - 1 + minimum);
    if (rect.IsEmpty()) // no member: only the column's own x range
        rect.Set(this, rect.Left() - 1, kSpacingStartTop, right, kSpacingStartTop, rect.ReferenceX());
    else
        rect.Set(this, rect.Left() - 1, rect.TopWord() + 1, right, rect.BottomWord() - 1, rect.ReferenceX());
    // Added last, so in the list the column's rectangle follows the items of its rests and
    // arpeggio.
    items.push_back(index);
}

// ---------------------------------------------------------------- tools

bool CVerticalEventChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool,
                                      uint32_t options)
{
    // This option refuses before any flag is looked at.
    if ((options & kToolOptionAll) != 0)
        return false;
    if ((queryFlags & kToolQueryPlace) != 0) {
        if (tool == kToolRitenuto || tool == kToolAccelerando || tool == kToolDecelerando)
            return true;
        if (tool == kToolLyric) {
            const CMeasure* measure = GetMeasure();
            return !m_grace && !(measure && measure->IsOssia());
        }
        // The answer given here is final: a note or rest tool refused for placing is not
        // reconsidered under the general flags. Rest tools lie outside the grace range, so a grace
        // column refuses them, and without a free voice slot any column refuses both sorts.
        if (IsNoteTool(tool) || IsRestTool(tool)) {
            const bool fits = m_grace
                                  ? tool >= kToolFirstGraceNote && tool <= kToolLastGraceNote
                                  : true;
            return fits && FindFreeVoiceSlot() >= 0;
        }
    }
    return (queryFlags & kToolQueryGeneral) != 0;
}

// ---------------------------------------------------------------- voice codes

void CVerticalEventChunk::RankVoicesByImage()
{
    // Holds the image left edges at first, then has them overwritten one by one with ranks. Empty
    // slots stay 0 and are skipped by the member tests.
    std::array<int64_t, kSlotCount> left{};
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (const CDurationChunk* member = GetVoiceChunk(slot))
            left[static_cast<std::size_t>(slot)] = member->GetImageLeft();
    // Each round picks the smallest edge still above the current rank and replaces it with that
    // rank. Earlier ranks are smaller, so a ranked slot isn't picked twice. Edges 300, 120, 200
    // become 3, 1, 2.
    for (int rank = 1; rank <= kSlotCount; ++rank) {
        int best = -1;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const int64_t v = left[static_cast<std::size_t>(slot)];
            // The strict comparison settles ties by slot: of two equal edges, the lower slot gets
            // the lower rank.
            if (GetVoiceChunk(slot) && v > rank
                && (best < 0 || v < left[static_cast<std::size_t>(best)]))
                best = slot;
        }
        if (best >= 0)
            left[static_cast<std::size_t>(best)] = rank;
    }
    // Codes start at 10 for the leftmost image, so ranks 3, 1, 2 are stored as 12, 10, 11.
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (CDurationChunk* member = GetVoiceChunk(slot))
            member->SetParam(CDurationChunk::kParamVoiceCode,
                             static_cast<int32_t>(left[static_cast<std::size_t>(slot)] + 9));
}
