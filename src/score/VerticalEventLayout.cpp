/*
 * Shifts the voices of one column to the right until they clear each other, then packs their
 * accidentals to the left. Voices are placed one after another: each reads from a table of staff
 * steps how far right its steps are taken, moves past that, and records its own extent for the
 * next. Accidentals come last because they are measured from the final voice offsets. If no table
 * can be prepared, the voices keep offset 0 and no accidentals are placed.
 */
#include "score/VerticalEventLayout.h"

#include <algorithm>
#include <climits>

#include "score/symbols/Beam.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kEighthCode = 5;
// Quarter head widths a right-column head stands beside the left column.
constexpr int kColumnStep = 4;

// Drops the 8 fraction bits of a fine position: 0x8800080 lies in step 0x88000.
int32_t StepOfFine(int32_t fine)
{
    return fine >> 8;
}

bool IsLeftColumn(const CNoteChunk& head)
{
    return head.GetColumnSide() == CStemChunk::kLeftColumn;
}

int TwoColumnShift(const CStemChunk& stem)
{
    return stem.HasLeftColumnHeads() ? kColumnStep : 0;
}

// Where a head of the stem stands, from the column's x.
int HeadX(const CStemChunk& stem, const CNoteChunk& head)
{
    const int shift = stem.GetHorizontalOffset();
    return !IsLeftColumn(head) && stem.HasLeftColumnHeads() ? shift + kColumnStep : shift;
}

// Stems by class: other chunks may carry the tag.
const CStemChunk* AsStem(const CDurationChunk* chunk)
{
    return dynamic_cast<const CStemChunk*>(chunk);
}

bool IsStem(const CDurationChunk* chunk)
{
    return AsStem(chunk) != nullptr;
}

} // namespace

namespace {

// Whether a run of the thread holds the shared step table.
thread_local bool t_sharedTableTaken = false;

} // namespace

// Gives the thread's table back only if this object was the one holding it. An object that used
// its own table, or never prepared one, must leave the flag to the run that set it.
CVerticalEventLayout::~CVerticalEventLayout()
{
    if (m_table && m_table != &m_ownTable)
        t_sharedTableTaken = false;
}

// Entry 0 only fills the index; codes outside 1 to 9 get width 2.
int CVerticalEventLayout::RestWidth(int durationCode)
{
    static constexpr int kWidths[] = {2, 6, 8, 8, 4, 4, 4, 6, 6, 6};
    return durationCode >= 1 && durationCode <= 9 ? kWidths[durationCode] : 2;
}

// The steps depend on this order: collecting resets the offsets, placing sets them, and the
// accidentals read them. A chunk that is neither stem nor rest stays at offset 0 and takes no room
// in the table.
void CVerticalEventLayout::Run()
{
    CollectChunks();
    if (m_chunks.empty() || !PrepareStepTable())
        return;
    for (CDurationChunk* chunk : m_chunks) {
        if (auto* stem = dynamic_cast<CStemChunk*>(chunk))
            PlaceStem(*stem);
        else if (auto* rest = dynamic_cast<CRestChunk*>(chunk))
            PlaceRest(*rest);
    }
    CollectAccidentals();
    if (m_accidentals.empty())
        return;
    AssignAccidentalOrder();
    PlaceAccidentals();
    ApplyAccidentalOffsets();
}

void CVerticalEventLayout::CollectChunks()
{
    m_chunks.clear();
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (CDurationChunk* chunk = m_event.GetVoiceChunk(slot)) {
            chunk->SetHorizontalOffset(0);
            m_chunks.push_back(chunk);
        }
    // The lower voice code is placed first and so keeps the smaller shift; equal codes keep their
    // slot order.
    std::stable_sort(m_chunks.begin(), m_chunks.end(), [](const CDurationChunk* a, const CDurationChunk* b) {
        return a->GetVoiceCode() < b->GetVoiceCode();
    });
    // A stem up whose heads a later stem down shares goes after it.
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        if (!IsStem(m_chunks[i]))
            continue;
        const CStemChunk* up = AsStem(m_chunks[i]);
        if (up->IsStemDown())
            continue;
        for (std::size_t j = i + 1; j < m_chunks.size(); ++j) {
            if (!IsStem(m_chunks[j]))
                continue;
            const CStemChunk* down = AsStem(m_chunks[j]);
            if (down->IsStemDown() && up->CanShareHeadsWith(*down)) {
                // Only right-column heads are recorded in the table for sharing, so the stem down
                // must be placed before the stem up that looks for them. The moved stem up is
                // checked again when i reaches j.
                std::swap(m_chunks[i], m_chunks[j]);
                break;
            }
        }
    }
}

// Sizes the table to the steps the chunks span plus 5 on each side, with m_highest exclusive.
// Chunks from 0x88000 to 0x88004 give 0x87FFB to 0x88009, 14 entries. Answers false for a stem
// without heads or when the chunks span no range.
bool CVerticalEventLayout::PrepareStepTable()
{
    bool found = false;
    int32_t lowest = 0;
    int32_t highest = 0;
    for (const CDurationChunk* chunk : m_chunks) {
        if (IsStem(chunk) && AsStem(chunk)->GetHeadCount() == 0)
            return false;
        const int32_t bottom = StepOfFine(chunk->GetBottom());
        const int32_t top = StepOfFine(chunk->GetTop());
        lowest = found ? std::min(lowest, bottom) : bottom;
        highest = std::max(highest, top);
        found = true;
    }
    if (highest == 0 || !found || lowest == highest)
        return false;
    // The sums are made in 64 bits and clamped to the band, so extreme positions neither overflow
    // nor ask for more than 512 entries.
    m_highest = static_cast<int32_t>(std::clamp<int64_t>(int64_t{highest} + 5, kLowestStep, kHighestStep));
    m_lowest = static_cast<int32_t>(std::clamp<int64_t>(int64_t{lowest} - 5, kLowestStep, kHighestStep));
    if (m_lowest >= m_highest)
        return false;
    // The first run on the thread claims the shared vector; one nested inside it falls back to its
    // own. A second Run of the same object keeps the table it already has.
    if (!m_table) {
        thread_local std::vector<StepEntry> shared;
        m_table = t_sharedTableTaken ? &m_ownTable : &shared;
        t_sharedTableTaken = true;
    }
    m_table->assign(static_cast<std::size_t>(m_highest - m_lowest), StepEntry{});
    return true;
}

// Keeps a step 2 away from both table ends. In a table cut very short by the band, low can exceed
// high; low then wins and may lie outside the table, which is why callers still test InTable.
int32_t CVerticalEventLayout::ClampInner(int64_t step) const
{
    const int64_t low = int64_t{m_lowest} + 2;
    const int64_t high = int64_t{m_highest} - 2;
    return static_cast<int32_t>(std::max(low, std::min(high, step)));
}

// The new edge replaces the old one even where the old one is larger, so callers work out an edge
// beyond what they found first. A range that is empty after clipping writes nothing.
void CVerticalEventLayout::Occupy(int64_t from, int64_t to, int edge)
{
    from = std::max<int64_t>(from, m_lowest);
    to = std::min<int64_t>(to, int64_t{m_highest} - 1);
    for (int64_t step = from; step <= to; ++step) {
        StepEntry& entry = At(static_cast<int32_t>(step));
        entry.edge = edge;
        entry.head = nullptr;
    }
}

// Looks one step beyond the rest on both sides and moves it to the furthest edge found there. With
// edge 5 in its way, a quarter rest (code 4, width 4) gets offset 5 and takes its steps up to 9.
void CVerticalEventLayout::PlaceRest(CRestChunk& rest)
{
    const int32_t from = ClampInner(int64_t{StepOfFine(rest.GetBottom())} - 1);
    const int32_t to = ClampInner(int64_t{StepOfFine(rest.GetTop())} + 1);
    int f = 0;
    for (int32_t step = from; step <= to; ++step)
        if (InTable(step))
            f = std::max(f, At(step).edge);
    rest.SetHorizontalOffset(f);
    Occupy(from, to, f + RestWidth(rest.GetDurationCode()));
}

// Finds the smallest offset e that clears the voices already placed, then records stem, heads and
// flag. A stem down at offset 0 leaves edge 4 around its head; a stem up with a left-column head
// on that step moves to 4, or stays at 0 if the head can be shared.
void CVerticalEventLayout::PlaceStem(CStemChunk& stem)
{
    const int d = TwoColumnShift(stem);
    const int32_t from = ClampInner(StepOfFine(stem.GetBottom()));
    const int32_t to = ClampInner(int64_t{StepOfFine(stem.GetTop())} + 1);

    int e = 0;
    bool shared = false;
    bool counted = false;
    for (const auto& head : stem.GetHeads()) {
        const int32_t step = head->GetPitchWord();
        if (!IsLeftColumn(*head) || !InTable(step))
            continue;
        const StepEntry& entry = At(step);
        // Sharing counts only if every left-column head inside the table can be shared. The first
        // one that cannot sets counted, which ends the sharing test for the rest and takes their
        // edges into e.
        if (!counted && entry.head && stem.CanShareHead(*head, *entry.head)) {
            shared = true;
            continue;
        }
        counted = true;
        e = std::max(e, entry.edge);
        shared = false;
    }
    for (int32_t step = from; step <= to; ++step) {
        if (!InTable(step))
            continue;
        const int edge = At(step).edge;
        // The stem line stands at d + e, so an edge up to there does not touch it. With d 4 and e
        // 0, a shared head's edge of 4 passes.
        if (edge == 0 || edge <= d + e)
            continue;
        const bool ownRightHead = std::any_of(stem.GetHeads().begin(), stem.GetHeads().end(), [&](const auto& head) {
            return head->GetPitchWord() == step && !IsLeftColumn(*head);
        });
        if (ownRightHead)
            continue;
        // Moves the stem so that its line lands on the edge. If it was to share heads, that is
        // given up here with one extra unit, added once.
        e = std::max(e, edge - d);
        if (shared)
            e += 1;
        shared = false;
    }
    stem.SetHorizontalOffset(e);
    // The stem's span is written before the heads, because Occupy clears head pointers and would
    // wipe them out again. Each right-column head then also takes the step above and below it.
    Occupy(from, to, e + d + 1);
    for (const auto& head : stem.GetHeads()) {
        if (IsLeftColumn(*head))
            continue;
        const int64_t step = head->GetPitchWord();
        // Only steps inside the table: a damaged pitch word lies anywhere.
        Occupy(step - 1, step + 1, e + d + 4);
        if (InTable(step))
            At(static_cast<int32_t>(step)).head = head.get();
    }
    const int code = stem.GetDurationCode();
    if (code >= kEighthCode && !stem.HasBeam()) {
        // Shorter notes take a taller flag area: n is 0 for codes 5 and 6, 1 for 7 and 8, and 2
        // for 9. The area starts at the stem's free end and runs towards the heads; for a stem
        // down it stops short of the lowest head.
        const int n = (code - kEighthCode) / 2;
        int64_t low = 0;
        int64_t high = 0;
        if (stem.IsStemDown()) {
            const int64_t bottom = StepOfFine(stem.GetBottom());
            low = bottom + 1;
            high = std::min<int64_t>(bottom + n + 5, int64_t{StepOfFine(FinePosition(stem.GetBottomPitch()))} - 1);
        } else {
            const int64_t top = StepOfFine(stem.GetTop());
            low = top - n - 5;
            high = top - 1;
        }
        low = std::min<int64_t>(low, int64_t{m_highest} - 1);
        high = std::min<int64_t>(high, int64_t{m_highest} - 1);
        const int64_t floor = int64_t{m_lowest} + 1;
        Occupy(std::max(floor, low), std::max(floor, high), e + d + 6);
    }
}

// Heads on the same step share one entry, even across voices, so their accidentals end up in one
// place. The entry keeps the leftmost head position and the largest extents.
void CVerticalEventLayout::CollectAccidentals()
{
    m_accidentals.clear();
    for (const CDurationChunk* chunk : m_chunks) {
        if (!IsStem(chunk))
            continue;
        const CStemChunk& stem = *AsStem(chunk);
        for (const auto& head : stem.GetHeads()) {
            if (head->GetAccidental() == kAccidentalNone)
                continue;
            const AccidentalExtent extent = GetAccidentalExtent(head->GetAccidental());
            const int32_t step = head->GetPitchWord();
            const int x = HeadX(stem, *head);
            auto same = std::find_if(m_accidentals.begin(), m_accidentals.end(),
                                     [&](const AccidentalEntry& entry) { return entry.step == step; });
            if (same == m_accidentals.end()) {
                AccidentalEntry entry;
                entry.step = step;
                entry.headX = x;
                entry.above = extent.above;
                entry.below = extent.below;
                entry.width = extent.width;
                entry.rightColumn = !IsLeftColumn(*head);
                m_accidentals.push_back(entry);
            } else {
                same->headX = std::min(same->headX, x);
                same->above = std::max(same->above, extent.above);
                same->below = std::max(same->below, extent.below);
                same->width = std::max(same->width, extent.width);
            }
        }
    }
}

// Decides which accidentals go closest to the heads. Those of heads further right come first, then
// right-column ones, then higher steps; every pass then takes the entries that fit below the one
// taken before.
void CVerticalEventLayout::AssignAccidentalOrder()
{
    std::stable_sort(m_accidentals.begin(), m_accidentals.end(), [](const AccidentalEntry& a, const AccidentalEntry& b) {
        if (a.headX != b.headX)
            return a.headX > b.headX;
        if (a.rightColumn != b.rightColumn)
            return a.rightColumn;
        return a.step > b.step;
    });
    int next = 0;
    const int total = static_cast<int>(m_accidentals.size());
    while (next < total) {
        bool haveLast = false;
        int64_t s = 0;
        int64_t b = 0;
        for (AccidentalEntry& entry : m_accidentals) {
            if (entry.order >= 0)
                continue;
            // With the last one at step 10 reaching 3 below, an entry reaching 3 above fits at
            // step 5 (10 - 3 - 3 + 1) but waits for a later pass at step 6. The first open entry
            // is taken without this test, so each pass makes progress.
            if (haveLast && s - entry.above - b + 1 < entry.step)
                continue;
            entry.order = next++;
            haveLast = true;
            s = entry.step;
            b = entry.below;
        }
    }
    std::stable_sort(m_accidentals.begin(), m_accidentals.end(),
                     [](const AccidentalEntry& a, const AccidentalEntry& b) { return a.order < b.order; });
}

// The leftmost x taken at a step, or INT_MAX if nothing is there. A stem with left-column heads
// counts with its line, and with a head only on that head's own step, so an accidental may tuck in
// under the heads.
int CVerticalEventLayout::LeftEdgeAt(int32_t step) const
{
    int left = INT_MAX;
    for (const CDurationChunk* chunk : m_chunks) {
        if (step < StepOfFine(chunk->GetBottom()) || step > StepOfFine(chunk->GetTop()))
            continue;
        const int shift = chunk->GetHorizontalOffset();
        if (IsStem(chunk) && AsStem(chunk)->HasLeftColumnHeads()) {
            const CStemChunk& stem = *AsStem(chunk);
            left = std::min(left, shift + kColumnStep);
            for (const auto& head : stem.GetHeads())
                if (head->GetPitchWord() == step)
                    left = std::min(left, HeadX(stem, *head));
        } else {
            left = std::min(left, shift);
        }
    }
    for (const AccidentalEntry& entry : m_accidentals)
        if (entry.placed && int64_t{entry.step} - entry.below < step && step < int64_t{entry.step} + entry.above)
            left = std::min(left, entry.x - entry.width);
    return left;
}

// Must follow the assigned order, since each accidental sees only those already placed. The
// entry's x is its right edge: with heads at 0 and a first accidental 3 wide, one overlapping it
// gets x -3.
void CVerticalEventLayout::PlaceAccidentals()
{
    for (AccidentalEntry& entry : m_accidentals) {
        int x = INT_MAX;
        for (int64_t step = int64_t{entry.step} - entry.below; step < int64_t{entry.step} + entry.above; ++step)
            x = std::min(x, LeftEdgeAt(static_cast<int32_t>(step)));
        // No chunk reaches the accidental's steps: it stands at the column.
        entry.x = x == INT_MAX ? 0 : x;
        entry.placed = true;
    }
}

void CVerticalEventLayout::ApplyAccidentalOffsets()
{
    for (CDurationChunk* chunk : m_chunks) {
        if (!IsStem(chunk))
            continue;
        for (const auto& head : AsStem(chunk)->GetHeads()) {
            if (head->GetAccidental() == kAccidentalNone)
                continue;
            const int32_t step = head->GetPitchWord();
            auto entry = std::find_if(m_accidentals.begin(), m_accidentals.end(),
                                      [&](const AccidentalEntry& e) { return e.step == step; });
            // One unit of space is left between the accidental and whatever stands to its right.
            if (entry != m_accidentals.end())
                head->SetAccidentalOffset(entry->x - 1);
        }
    }
}
