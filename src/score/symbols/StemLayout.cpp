// The stem's layout: its heads in two head columns and its horizontal
// extents for the voice layout and hit testing.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/symbols/ColumnPasses.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

namespace {

// Document preference: two voices may share note heads.
constexpr uint32_t kPrefShareNoteHeads = 8225;
// Hit rectangles of the articulation layers carry their layer as flags.
constexpr uint32_t kLayerAboveTag = 512;
constexpr uint32_t kLayerBelowTag = 1024;
// Two steps in 1/256 of a step.
constexpr int32_t kTwoSteps = 512;
constexpr int kLayoutHalfNoteCode = 3;
constexpr int kQuarterCode = 4;

// A position moved by an offset; stored pitch words and heights may lie at
// the ends of the 32-bit range.
int32_t Offset(int32_t position, int64_t offset)
{
    return ClampToInt32(position + offset);
}

std::size_t StaffIndex(int staffOffset)
{
    return static_cast<std::size_t>(staffOffset + 1);
}

std::size_t SideIndex(int side)
{
    return static_cast<std::size_t>(side);
}

} // namespace

// ---------------------------------------------------------------- head columns

void CStemChunk::HeadColumnExtents::Clear()
{
    for (auto& side : highest)
        side.fill(kNoHighest);
    for (auto& side : lowest)
        side.fill(kNoLowest);
}

bool CStemChunk::HeadColumnExtents::HasHeads(int side) const
{
    const auto& steps = highest[SideIndex(side)];
    return std::any_of(steps.begin(), steps.end(), [](int32_t step) { return step != kNoHighest; });
}

void CStemChunk::ArrangeNoteHeads()
{
    m_secondInterval = false;
    m_headColumns.Clear();
    const bool down = IsStemDown();
    const int normalSide = down ? kRightColumn : kLeftColumn;
    const int otherSide = down ? kLeftColumn : kRightColumn;
    // Heads are visited from the end opposite the stem's tip.
    std::vector<CNoteChunk*> order;
    order.reserve(m_heads.size());
    for (const auto& head : m_heads)
        order.push_back(head.get());
    if (down)
        std::reverse(order.begin(), order.end());

    int32_t previous = 0;
    bool previousMoved = false;
    for (CNoteChunk* head : order) {
        const int32_t word = head->GetPitchWord();
        // Whole words: heads on different staves are never neighbours.
        const int64_t diff = int64_t{word} - previous;
        int side = normalSide;
        if (std::llabs(diff) <= 1 && !previousMoved) {
            side = otherSide;
            m_secondInterval = true;
            previousMoved = true;
        } else {
            previousMoved = false;
        }
        head->SetColumnSide(side);
        const std::size_t staff = StaffIndex(StaffOffsetOf(word));
        const int32_t step = StepOf(word);
        int32_t& highest = m_headColumns.highest[SideIndex(side)][staff];
        int32_t& lowest = m_headColumns.lowest[SideIndex(side)][staff];
        highest = std::max(highest, step);
        lowest = std::min(lowest, step);
        previous = word;
    }
    // The column's voice layout reads the new columns when it is next built;
    // the callers that change durations refresh the column themselves.
}

// ---------------------------------------------------------------- extents

int32_t CStemChunk::GetHeadWidth(int32_t unit) const
{
    if (unit < 0) {
        const CMeasure* measure = GetMeasure();
        unit = measure ? measure->GetDisplayLineSpacing() : 0;
    }
    return IsGrace() ? 9 * unit / 16 : 9 * unit / 8;
}

int32_t CStemChunk::GetDrawX(int32_t unit) const
{
    const CMeasure* measure = GetMeasure();
    const CVerticalEventChunk* column = GetVerticalEvent();
    int32_t x = 0;
    if (measure && column)
        x = column->GetDrawX(measure->GetContentLeft(), measure->GetContentWidth());
    const int32_t width = GetHeadWidth(unit);
    if (HasLeftColumnHeads())
        x += width;
    return x + width * GetHorizontalOffset() / 4;
}

int CStemChunk::GetWidth() const
{
    int width = GetHorizontalOffset();
    if (HasLeftColumnHeads())
        width += 4;
    // Room for the flag of an unbeamed eighth or shorter.
    if (HasRightColumnHeads() || (GetDurationCode() > kQuarterCode && !HasBeam()))
        width += 4;
    return width;
}

int CStemChunk::GetAccidentalSpace() const
{
    int space = 0;
    for (const auto& head : m_heads)
        if (head->GetAccidental() != kAccidentalNone)
            space = std::max(space, GetAccidentalExtent(head->GetAccidental()).width
                                        - head->GetAccidentalOffset());
    return space;
}

// ---------------------------------------------------------------- head sharing

bool CStemChunk::CanShareHead(const CNoteChunk& own, const CNoteChunk& other) const
{
    const CMeasure* measure = GetMeasure();
    const IPropertiesOwner* settings = measure ? measure->GetDocumentProperties() : nullptr;
    if (!settings || !settings->GetPrefBool(kPrefShareNoteHeads))
        return false;
    const CStemChunk* mine = own.GetStem();
    const CStemChunk* theirs = other.GetStem();
    if (!mine || !theirs)
        return false;
    const int a = mine->GetDurationCode();
    const int b = theirs->GetDurationCode();
    if (a < kLayoutHalfNoteCode || b < kLayoutHalfNoteCode)
        return false;
    if ((a == kLayoutHalfNoteCode) != (b == kLayoutHalfNoteCode))
        return false;
    return mine->GetDots() == theirs->GetDots();
}

bool CStemChunk::CanShareHeadsWith(const CStemChunk& other) const
{
    if (m_heads.empty() || other.m_heads.empty() || IsStemDown() == other.IsStemDown())
        return false;
    if (m_bottomPitch > other.m_topPitch || other.m_bottomPitch > m_topPitch)
        return false;
    const std::size_t pairs = std::min(m_heads.size(), other.m_heads.size());
    for (std::size_t i = 0; i < pairs; ++i)
        if (!CanShareHead(*m_heads[i], *other.m_heads[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------- items

void CStemChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
{
    const CVerticalEventChunk* column = GetVerticalEvent();
    if (HasBeam() || GetDurationCode() < kLayoutHalfNoteCode || !column)
        return;
    const int32_t index = pool.Take();
    CChunkItem& handle = pool[index];
    handle.Set(column->GetDrawX(frame.left, frame.right - frame.left), GetStemTip(), 1, this, 0);
    // The stem-end handle of ChangeBasePitch.
    handle.SetHandleCode(CChunkDrag::kStemEnd);
    AddGeometryItem(&pool, index);
    items.push_back(index);
}

int CStemChunk::CountHitRects() const
{
    // The chord, two layers, and at most two per head (the head and its accidental).
    return 3 + 2 * static_cast<int>(m_heads.size());
}

void CStemChunk::AddHitRects(CChunkRect::Pool& pool, CChunkRect& item, int32_t unit,
                             int32_t xOffset, std::vector<int32_t>& list)
{
    const int32_t width = GetHeadWidth(unit);
    const int32_t x = GetDrawX(unit) + xOffset;
    const int32_t left = HasLeftColumnHeads() ? x - width : x;
    const bool flagRoom = GetDurationCode() > kQuarterCode && !HasBeam();
    const int32_t right = HasRightColumnHeads() || flagRoom ? x + width : x;
    const int32_t top = GetTop();
    const int32_t bottom = GetBottom();
    // Records taken below must not move the item the heads merge into.
    ReserveRectRecords(pool, CountHitRects());
    const auto add = [&](int32_t rectTop, int32_t rectBottom, uint32_t tag) {
        const int32_t index = pool.Take();
        pool[index].Set(this, left, rectTop, right, rectBottom, x);
        pool[index].SetFlags(tag);
        AddDisplayItem(&pool, index);
        list.push_back(index);
    };

    const int32_t chord = pool.Take();
    pool[chord].Set(this, left, top, right, bottom, x);
    AddDisplayItem(&pool, chord);
    for (const auto& head : m_heads)
        head->AddHitRects(pool, item, unit, x, list);
    list.push_back(chord);
    MergeChunkRect(item, left, top, right, bottom);

    if (GetFermata() < 0 || m_articulations.HasAboveMarks())
        add(Offset(top, 1536), Offset(top, kTwoSteps), kLayerAboveTag);
    if (GetFermata() > 0 || m_articulations.HasBelowMarks())
        add(Offset(bottom, -256), Offset(bottom, -1280), kLayerBelowTag);
}
