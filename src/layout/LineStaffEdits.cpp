// A line staff's contents, edits, selection and chunk-item look-ups.

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "score/edit/EditTransaction.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePainter.h"
#include "score/Chunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kDeleteStaffLabel = 44004;
// The five-line box of a measure as position words.
constexpr int32_t kFiveLineBottomWord = 0x8800000;
// Eight steps above the bottom word: step 0x8008 with the 0x80000 flag is 0x88008, and shifted
// left by 8 bits that is 0x8800800, the same form SelectionInRow builds from device y.
constexpr int32_t kFiveLineTopWord = 0x8800800;
constexpr Tag kVerticalEventTag = MakeTag("vert");

// Visits the columns in row order, measure by measure. A visitor that returns false ends the whole
// walk, not just the current measure, so searches can stop at their first hit and edits must
// return true throughout. The measure pointers are used unchecked and must not be null.
template <class Visit>
void ForEachVerticalEvent(const std::vector<CMeasure*>& measures, Visit visit)
{
    for (const CMeasure* measure : measures)
        for (CMeasureChunk* chunk : measure->GetChunks())
            if (auto* column = dynamic_cast<CVerticalEventChunk*>(chunk))
                if (!visit(*column))
                    return;
}

// Both ranges are closed, so ranges that only touch count as overlapping: 0 to 300 and 300 to 700
// do. Each left must not exceed its right.
bool RangesOverlap(int32_t leftA, int32_t rightA, int32_t leftB, int32_t rightB)
{
    return leftA <= rightB && leftB <= rightA;
}

} // namespace

// ------------------------------------------------------------ contents

CMeasureChunk* CLineStaff::NextChunk(const CMeasureChunk* after, uint32_t tag) const
{
    // A null `after` counts as already passed, so the first chunk can be returned. An `after` that
    // is not in this row is never passed, and the result is then null.
    bool passed = after == nullptr;
    for (const CMeasure* measure : m_measures)
        for (CMeasureChunk* chunk : measure->GetChunks()) {
            if (!passed) {
                // The `after` chunk itself is skipped too, which lets a caller feed each result
                // back in without getting it again.
                passed = chunk == after;
                continue;
            }
            if (tag == 0 || chunk->GetTag() == tag)
                return chunk;
        }
    return nullptr;
}

// Only the first chunk with the tag is looked at; null when there is none or when it is not a
// CVerticalEventChunk.
CVerticalEventChunk* CLineStaff::FirstVerticalEvent() const
{
    return dynamic_cast<CVerticalEventChunk*>(NextChunk(nullptr, kVerticalEventTag));
}

bool CLineStaff::UsesVoice(int voice) const
{
    if (voice < 0 || voice >= CVerticalEventChunk::kSlotCount)
        return false;
    bool used = false;
    ForEachVerticalEvent(m_measures, [&](CVerticalEventChunk& column) {
        // Overwritten at every column; because the walk stops at the first true, the value left at
        // the end answers for the whole row.
        used = !column.IsSlotFree(voice);
        return !used;
    });
    return used;
}

bool CLineStaff::HasLyrics() const
{
    return GetLyricVerseCount() > 0;
}

// The largest count of any measure, so a verse found in a single measure counts for the row; 0 for
// a row without measures.
int CLineStaff::GetLyricVerseCount() const
{
    int32_t count = 0;
    for (const CMeasure* measure : m_measures)
        count = std::max(count, measure->GetLyricLineCount());
    return count;
}

int32_t CLineStaff::GetLyricPosition() const
{
    // The first measure speaks for the row; later measures are not compared with it.
    const CMeasure* first = GetMeasure(0);
    return first ? first->GetParam(CMeasure::kPositionWord) : 0;
}

// Stops at the first column lacking the verse. A row without columns gives true.
bool CLineStaff::EveryEventHasVerse(int verse) const
{
    bool every = true;
    ForEachVerticalEvent(m_measures, [&](CVerticalEventChunk& column) {
        every = !column.GetLyric(verse).empty;
        return every;
    });
    return every;
}

void CLineStaff::RemoveVerseUndoable(CEditTransaction* transaction, int verse)
{
    ForEachVerticalEvent(m_measures, [&](CVerticalEventChunk& column) {
        column.RemoveLyricLineUndoable(transaction, verse);
        return true;
    });
}

void CLineStaff::InsertVerseUndoable(CEditTransaction* transaction, int verse)
{
    ForEachVerticalEvent(m_measures, [&](CVerticalEventChunk& column) {
        column.InsertLyricLineUndoable(transaction, verse);
        return true;
    });
}

const void* CLineStaff::HasOssiaSpanAt(int32_t x) const
{
    // Both edges belong to a span, so where two spans share an edge the one earlier in the list
    // wins.
    for (const OssiaSpan& span : m_ossiaSpans)
        if (span.left <= x && x <= span.right)
            return span.data;
    return nullptr;
}

// ------------------------------------------------------------ edits

void CLineStaff::SetSpaceAboveUndoable(CEditTransaction* transaction, int32_t value)
{
    // SetSpacingUndoable takes all three values at once, so the other two are read back from each
    // measure and keep their differences between measures. The row's own m_spaceAbove is not
    // changed here.
    for (CMeasure* measure : m_measures)
        measure->SetSpacingUndoable(transaction, value, measure->GetSpaceBelow(), measure->GetLineSpacing());
}

void CLineStaff::SetSpaceBelowUndoable(CEditTransaction* transaction, int32_t value)
{
    for (CMeasure* measure : m_measures)
        measure->SetSpacingUndoable(transaction, measure->GetSpaceAbove(), value, measure->GetLineSpacing());
}

void CLineStaff::SetStaffSpaceUndoable(CEditTransaction* transaction, int32_t value)
{
    for (CMeasure* measure : m_measures)
        measure->SetSpacingUndoable(transaction, measure->GetSpaceAbove(), measure->GetSpaceBelow(), value);
}

void CLineStaff::ApplyVoiceValue(CEditTransaction* transaction, int voice, bool toEnd)
{
    if (m_measures.empty() || !m_staff)
        return;
    const std::vector<CMeasure*>& all = m_staff->Measures();
    const auto first = std::find(all.begin(), all.end(), m_measures.front());
    // Searched from `first` on, so the range cannot run backwards; if `first` was not found, this
    // search is empty and gives the end as well.
    const auto last = std::find(first, all.end(), m_measures.back());
    if (first == all.end() || last == all.end())
        return;
    // One past the last measure to change. With a row holding measures 4 to 6 of a staff of 10
    // (counted from 0), 4 to 6 are changed, or 4 to 9 with toEnd.
    const auto end = toEnd ? all.end() : last + 1;
    for (auto it = first; it != end; ++it)
        if (*it)
            (*it)->DeleteVoiceUndoable(transaction, voice);
}

void CLineStaff::ClearMeasuresUndoable(CEditTransaction* transaction)
{
    for (CMeasure* measure : m_measures)
        measure->ClearUndoable(transaction, true);
}

// The order matters: texts, tempo marks, clefs and keys are moved out of the measures before
// ClearMeasuresUndoable empties them, and voices are reassigned last. Begin and End enclose it all
// as one transaction.
void CLineStaff::DeleteUndoable(CEditTransaction* transaction)
{
    if (transaction)
        transaction->Begin(kDeleteStaffLabel);
    // Texts and tempo marks stay in the line, on the neighbouring normal staff:
    // the one above for the line's last staff, else the one below.
    const CLineStaff* neighbour = nullptr;
    if (m_line) {
        const int own = m_line->IndexOfLineStaff(this);
        const bool last = own == m_line->GetLineStaffCount() - 1;
        // Walks away from this row past ossia rows. In a line of four rows, row 3 tries 2, 1, 0,
        // while row 1 tries 2, 3.
        for (int k = last ? own - 1 : own + 1; k >= 0 && k < m_line->GetLineStaffCount(); k += last ? -1 : 1)
            if (!m_line->GetLineStaff(k)->IsOssia()) {
                neighbour = m_line->GetLineStaff(k);
                break;
            }
    }
    // Measures are paired by index, so nothing is moved unless both rows have the same number of
    // them.
    if (neighbour && neighbour->GetMeasureCount() == GetMeasureCount())
        for (int i = 0; i < GetMeasureCount(); ++i)
            GetMeasure(i)->MoveTextsAndTempoUndoable(transaction, neighbour->GetMeasure(i));

    // The ossia staves attached to it go with it.
    const CMeasure* first = GetMeasure(0);
    // Null for a row without measures or whose first measure has no system; the ossia and voice
    // steps below are then skipped.
    const CSystemManager* manager = first && first->GetSystem() ? first->GetSystem()->GetSystemManager() : nullptr;
    const int index = GetStaffIndex();
    if (manager && index >= 0) {
        std::vector<int> ossia;
        // Stops at the first staff of another kind, so only an unbroken run next to this staff is
        // taken. With this staff at 3, kOssiaAbove at 2 and 1 and a normal staff at 0, staves 2
        // and 1 are collected.
        for (int k = index - 1; k >= 0 && manager->GetStaff(k)->GetOssiaKind() == CStaff::kOssiaAbove; --k)
            ossia.push_back(k);
        for (int k = index + 1;
             k < manager->GetStaffCount() && manager->GetStaff(k)->GetOssiaKind() == CStaff::kOssiaBelow; ++k)
            ossia.push_back(k);
        for (const CMeasure* measure : m_measures)
            for (const int k : ossia)
                if (CMeasure* attached = measure->GetSystem() ? measure->GetSystem()->GetMeasure(k) : nullptr)
                    attached->ClearUndoable(transaction, true);
    }
    // Must come before the clearing below, which would leave no clef or key to carry over.
    for (CMeasure* measure : m_measures)
        if (CMeasure* next = measure->GetNextSystemMeasure())
            measure->MoveClefAndKeyTo(transaction, next);
    ClearMeasuresUndoable(transaction);
    if (manager)
        if (CSystem* opening = manager->GetSystem(0))
            for (int k = 0; k < opening->GetMeasureCount(); ++k)
                if (CMeasure* measure = opening->GetMeasure(k))
                    measure->ReassignVoices(transaction, false, false);
    if (transaction)
        transaction->End();
}

// ------------------------------------------------------------ selection

bool CLineStaff::SelectionInRow(const ILayoutSelection& selection, const CScorePainter& painter, int32_t& left,
                                int32_t& top, int32_t& right, int32_t& bottom) const
{
    const std::pair<int, int> found = painter.FindStaffRecord(this);
    const int page = found.first;
    const int record = found.second;
    // No record of this row was found in the painter, so y cannot be turned into steps. The
    // outputs are left untouched.
    if (page < 0)
        return false;
    int32_t x1 = 0;
    int32_t x2 = 0;
    int y1 = 0;
    int y2 = 0;
    selection.GetRect(x1, y1, x2, y2);
    const auto word = [&](int y) {
        // Example: step 0x8004 becomes 0x88004 with the flag and 0x8800400 after the shift,
        // halfway between the two five-line words.
        const uint32_t code = 0x80000u | static_cast<uint32_t>(painter.StepAtY(y, page, record) & 0xFFFF);
        return static_cast<int32_t>((code & 0xFFFFFFu) << 8);
    };
    // Subtracted in 64 bits and clamped, so extreme corners cannot overflow. Corners at x 900 and
    // 500 with the row starting at 200 give left 300 and right 700, whichever way the selection
    // was dragged.
    left = static_cast<int32_t>(std::clamp<int64_t>(int64_t{std::min(x1, x2)} - m_xStart, INT32_MIN, INT32_MAX));
    right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{std::max(x1, x2)} - m_xStart, INT32_MIN, INT32_MAX));
    // Device y grows downwards, steps upwards.
    top = std::max(word(y1), word(y2));
    bottom = std::min(word(y1), word(y2));
    return true;
}

void CLineStaff::SelectRectsIn(ILayoutSelection& selection, const CScorePainter& painter, uint32_t queryFlags,
                               int32_t tool, uint32_t options)
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!m_rects || !SelectionInRow(selection, painter, left, top, right, bottom))
        return;
    // Walks a copy, so the loop stays valid if AcceptsTool or AddItem leads to a change of
    // m_rectItems.
    for (const int32_t index : std::vector<int32_t>(m_rectItems)) {
        CChunkRect& item = (*m_rects)[index];
        CChunk* chunk = item.GetChunk();
        if (chunk && item.Overlaps(left, top, right, bottom) && chunk->AcceptsTool(&item, queryFlags, tool, options))
            selection.AddItem(item);
    }
}

void CLineStaff::CollectMeasuresInRect(ILayoutSelection& selection, const CScorePainter& painter)
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!SelectionInRow(selection, painter, left, top, right, bottom))
        return;
    // Running x from the row's start, in the same coordinates as left and right; 64 bits keep the
    // sum of widths from overflowing.
    int64_t x = 0;
    for (CMeasure* measure : m_measures) {
        const int64_t end = x + measure->GetScaledSystemWidth();
        // A selection edge exactly on the border of two measures takes both. The vertical test is
        // the same for every measure, and bottom goes first because it is the smaller word.
        if (RangesOverlap(bottom, top, kFiveLineBottomWord, kFiveLineTopWord) && x <= right && left <= end)
            selection.AddMeasure(measure);
        x = end;
    }
}

// ------------------------------------------------------------ chunk items

CChunkItem* CLineStaff::FindChunkItemAt(int x, int y) const
{
    if (!m_chunkItemPool)
        return nullptr;
    for (const int32_t index : m_chunkItems) {
        CChunkItem& item = (*m_chunkItemPool)[index];
        // Differences of up to 3 units match on each axis. The first match in list order is
        // returned, not the nearest; widening to 64 bits keeps the subtraction from overflowing.
        if (std::abs(int64_t{item.ScreenX()} - x) < 4 && std::abs(int64_t{item.ScreenY()} - y) < 4)
            return &item;
    }
    return nullptr;
}

CChunkItem* CLineStaff::FindChunkItemLike(int32_t symbolId, int kind, const void* data) const
{
    if (!m_chunkItemPool)
        return nullptr;
    for (const int32_t index : m_chunkItems) {
        CChunkItem& item = (*m_chunkItemPool)[index];
        // The chunk is compared by id rather than by pointer, and items without a chunk are passed
        // over.
        if (item.GetChunk() && item.GetChunk()->GetId() == symbolId && item.Kind() == kind
            && item.GetData() == data)
            return &item;
    }
    return nullptr;
}

int32_t CLineStaff::FindEventRectIndex(const CVerticalEventChunk* event) const
{
    if (!m_rects || !event)
        return -1;
    for (const int32_t index : m_rectItems)
        if ((*m_rects)[index].GetChunk() == event)
            return index;
    return -1;
}

void CLineStaff::AddChunkItem(int32_t index)
{
    if (!m_chunkItemPool || index < 0 || index >= m_chunkItemPool->Capacity())
        return;
    (*m_chunkItemPool)[index].SetOwner(this);
    // Duplicates are not checked for: an index added twice is listed twice.
    m_chunkItems.push_back(index);
}

void CLineStaff::RemoveChunkItem(int32_t index)
{
    // Drops every copy of the index and keeps the order of the rest, which FindChunkItemAt relies
    // on for its first match. An index not listed changes nothing, and the pool item itself is not
    // released.
    m_chunkItems.erase(std::remove(m_chunkItems.begin(), m_chunkItems.end(), index), m_chunkItems.end());
}
