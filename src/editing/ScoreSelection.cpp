/*
 * Turns what a rubber band caught into chunks and measures that editing can act on. Items come in
 * through AddItem, FilterByTool derives the chunks from them, CollectMeasures derives the measures
 * from the chunks, and SelectMeasureBlock can then widen those to a full block. Each step reads
 * the list the previous one left, so the order matters. The lists hold plain pointers or pool
 * references and own nothing, so the score's objects must outlive them.
 */
#include "editing/ScoreSelection.h"

#include <algorithm>
#include <unordered_set>

#include "editing/SelectionRect.h"
#include "score/Chunk.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/DurationChunk.h"

namespace {

constexpr uint32_t kModeGroup = 0x0130BF58;
constexpr Tag kStemTag = MakeTag("stem");

// Yields -1 for a measure without a staff, which SelectMeasureBlock takes as a reason to give up.
int32_t StaffIndexOf(const CMeasure* measure)
{
    return measure->GetStaff() ? measure->GetStaff()->GetIndex() : -1;
}

int32_t SystemIndexOf(const CMeasure* measure)
{
    return measure->GetSystem() ? measure->GetSystem()->GetIndex() : -1;
}

} // namespace

// Keeps the pointer as well as copying the pixel corners, so the band must live as long as it is
// set here. Passing null drops the band but leaves the last corners in place.
void CScoreSelection::SetRect(const CSelectionRect* rect)
{
    m_rect = rect;
    if (!rect)
        return;
    m_anchorX = rect->GetAnchor().pixelX;
    m_anchorY = rect->GetAnchor().pixelY;
    m_currentX = rect->GetCurrent().pixelX;
    m_currentY = rect->GetCurrent().pixelY;
}

void CScoreSelection::SetCorners(int32_t anchorX, int32_t anchorY, int32_t currentX, int32_t currentY)
{
    m_anchorX = anchorX;
    m_anchorY = anchorY;
    m_currentX = currentX;
    m_currentY = currentY;
}

// The axes differ in source and unit: x is read from the band at call time in score coordinates,
// while y comes from the stored pixel corners. Without a band both x values are 0 and y still
// holds the last corners.
void CScoreSelection::GetRect(int32_t& x1, int& y1, int32_t& x2, int& y2) const
{
    if (m_rect) {
        x1 = m_rect->GetAnchor().scoreX;
        x2 = m_rect->GetCurrent().scoreX;
    } else {
        x1 = x2 = 0;
    }
    y1 = m_anchorY;
    y2 = m_currentY;
}

CScoreSelection::ItemRef CScoreSelection::RefOf(CChunkRect& item)
{
    ItemRef ref;
    // The address comparison proves that the item really occupies that pool slot. An item that
    // merely carries a pool and index but lives elsewhere is kept by address instead.
    if (item.GetPool() && item.GetIndex() >= 0 && item.GetIndex() < item.GetPool()->Capacity()
        && &(*item.GetPool())[item.GetIndex()] == &item) {
        ref.pool = item.GetPool();
        ref.index = item.GetIndex();
    } else {
        ref.loose = &item;
    }
    return ref;
}

void CScoreSelection::AddItem(CChunkRect& item)
{
    m_items.push_back(RefOf(item));
}

std::vector<CChunkRect*> CScoreSelection::Items() const
{
    std::vector<CChunkRect*> items;
    items.reserve(m_items.size());
    for (const ItemRef& ref : m_items)
        items.push_back(ref.Get());
    return items;
}

bool CScoreSelection::ContainsItem(const CChunkRect* item) const
{
    return std::any_of(m_items.begin(), m_items.end(), [item](const ItemRef& ref) { return ref.Get() == item; });
}

bool CScoreSelection::ContainsMeasure(const CMeasure* measure) const
{
    return std::find(m_measures.begin(), m_measures.end(), measure) != m_measures.end();
}

void CScoreSelection::FilterByTool(uint32_t modeWord, int32_t tool)
{
    m_chunks.clear();
    // One chunk can enter the list several times, once for each of its items that passes the hit
    // test.
    for (CChunkRect* item : Items())
        if (item->HitTest(modeWord & kModeGroup, tool, 0) && item->GetChunk())
            m_chunks.push_back(item->GetChunk());
}

void CScoreSelection::CollectMeasures()
{
    std::vector<CMeasure*> previous;
    previous.swap(m_measures);
    std::unordered_set<const CMeasure*> seen;
    for (CChunk* chunk : m_chunks) {
        CMeasure* measure = nullptr;
        if (chunk->IsMeasureChunk())
            measure = static_cast<CMeasureChunk*>(chunk)->GetMeasure();
        else if (chunk->GetTag() == kStemTag)
            measure = static_cast<CDurationChunk*>(chunk)->GetMeasure();
        // The set drops repeats while the vector keeps the order in which the chunks first led to
        // each measure.
        if (measure && seen.insert(measure).second)
            m_measures.push_back(measure);
    }
    if (m_measures.empty())
        m_measures.swap(previous);
}

// Measures at staff 0, system 2 and staff 2, system 1 give staves 0 to 2 and systems 1 to 2, so up
// to six measures.
void CScoreSelection::SelectMeasureBlock(const CSystemManager& manager)
{
    int32_t staffLow = INT32_MAX, staffHigh = INT32_MIN, systemLow = INT32_MAX, systemHigh = INT32_MIN;
    for (const CMeasure* measure : m_measures) {
        staffLow = std::min(staffLow, StaffIndexOf(measure));
        staffHigh = std::max(staffHigh, StaffIndexOf(measure));
        systemLow = std::min(systemLow, SystemIndexOf(measure));
        systemHigh = std::max(systemHigh, SystemIndexOf(measure));
    }
    const bool any = !m_measures.empty();
    m_measures.clear();
    // A single measure lacking its staff or system pulls a low bound to -1, and the selection then
    // ends up empty.
    if (!any || staffLow < 0 || systemLow < 0)
        return;
    for (int32_t staffIndex = staffLow; staffIndex <= staffHigh; ++staffIndex) {
        const CStaff* staff = manager.GetStaff(staffIndex);
        if (!staff)
            continue;
        for (int32_t system = systemLow; system <= systemHigh; ++system) {
            if (CMeasure* measure = staff->GetMeasure(system)) {
                m_measures.push_back(measure);
                measure->SetBlockMark(true);
            }
        }
    }
}

void CScoreSelection::MarkSelected() const
{
    for (CChunk* chunk : m_chunks)
        chunk->Select();
    for (CMeasure* measure : m_measures)
        measure->SelectMeasure();
}

void CScoreSelection::DrawHighlight(const std::function<void(CChunkRect*, CMeasure*, bool)>& draw, bool on) const
{
    for (CChunkRect* item : Items())
        draw(item, nullptr, on);
    for (CMeasure* measure : m_measures)
        draw(nullptr, measure, on);
}

int CScoreSelection::GetCommonVoice() const
{
    if (m_chunks.empty())
        return -2;
    const int voice = m_chunks.front()->GetVoice();
    for (const CChunk* chunk : m_chunks)
        if (chunk->GetVoice() != voice)
            return -1;
    return voice;
}

// Staff order outranks system order: of staff 1, system 0 and staff 0, system 5, the latter wins.
// A staffIndex of -1 admits every staff; null means nothing matched.
CMeasure* CScoreSelection::GetFirstMeasure(int staffIndex) const
{
    CMeasure* first = nullptr;
    for (CMeasure* measure : m_measures) {
        if (staffIndex != -1 && StaffIndexOf(measure) != staffIndex)
            continue;
        if (!first || StaffIndexOf(measure) < StaffIndexOf(first) ||
            (StaffIndexOf(measure) == StaffIndexOf(first) && SystemIndexOf(measure) < SystemIndexOf(first)))
            first = measure;
    }
    return first;
}

// Returns INT32_MAX when no measure has a system, so callers must check before using it as a bar
// number.
int32_t CScoreSelection::GetFirstBarNumber() const
{
    int32_t bar = INT32_MAX;
    for (const CMeasure* measure : m_measures)
        if (measure->GetSystem())
            bar = std::min(bar, measure->GetSystem()->GetBarNumber());
    return bar;
}

// Returns -1 when no measure has a system.
int32_t CScoreSelection::GetLastBarNumber() const
{
    int32_t bar = -1;
    for (const CMeasure* measure : m_measures)
        if (measure->GetSystem())
            bar = std::max(bar, measure->GetSystem()->GetBarNumber());
    return bar;
}

// Compares items by their current addresses, so both selections must refer to live pools. The
// result starts with default corners, origin and band.
std::unique_ptr<CScoreSelection> CScoreSelection::Subtract(const CScoreSelection& other) const
{
    const std::vector<CChunkRect*> otherItems = other.Items();
    const std::unordered_set<const CChunkRect*> items(otherItems.begin(), otherItems.end());
    const std::unordered_set<const CMeasure*> measures(other.m_measures.begin(), other.m_measures.end());
    auto result = std::make_unique<CScoreSelection>();
    for (const ItemRef& ref : m_items)
        if (!items.count(ref.Get()))
            result->m_items.push_back(ref);
    for (CMeasure* measure : m_measures)
        if (!measures.count(measure))
            result->m_measures.push_back(measure);
    return result;
}

// Since the band stays null in the copy, its GetRect reports 0 for both x values but the copied y
// corners.
std::unique_ptr<CScoreSelection> CScoreSelection::Clone() const
{
    auto copy = std::make_unique<CScoreSelection>();
    copy->m_items = m_items;
    copy->m_chunks = m_chunks;
    copy->m_measures = m_measures;
    copy->m_origin = m_origin;
    copy->SetCorners(m_anchorX, m_anchorY, m_currentX, m_currentY);
    return copy;
}
