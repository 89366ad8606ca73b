/*
 * Holds one staff row of a page line: its shape, its display items and its drawing. Adding
 * measures sets the row's steps and spacing, and the spacing can then be widened to fit notes and
 * lyrics. Display items come from shared pools; the row lists their indexes and marks itself as
 * their owner, and chunk items and ossia spans are derived from the rect items, so those come
 * first. Drawing builds missing rect items, refreshes the row's cached position and works from the
 * row's origin between a push and a pop. Heights count in steps, two to a staff space, or in 1/256
 * steps.
 */
#include "layout/LineStaff.h"

#include <algorithm>

#include "score/edit/ScoreDocModel.h"
#include "layout/LayoutController.h"
#include "layout/LayoutSettings.h"
#include "layout/PageLine.h"
#include "layout/ScorePainter.h"
#include "layout/TextDataDrawer.h"
#include "layout/paint/ChunkPaint.h"
#include "layout/paint/RowPaint.h"
#include "score/Chunk.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Note.h"
#include "score/symbols/TextLines.h"
#include "score/symbols/VerticalEvent.h"
#include "platform/Saturate.h"

namespace {

// Takes 64 bits so that a large sum is clamped and not wrapped: -2 becomes 0 and 70000 becomes
// 65535.
int32_t ClampStep(int64_t step)
{
    return static_cast<int32_t>(std::clamp<int64_t>(step, 0, 0xFFFF));
}

constexpr uint32_t kDrawHidden = 0x10;
constexpr int kLyricTextStyle = 1;

// Far beyond any page, small enough that sums and multiples of it stay in range.
constexpr int32_t kMaxStaffSpace = 0xFFFF;

// Without a placement entry the offsets keep their defaults.
MeasureItemOffsets OffsetsOf(const PlacementEntry* entry, int32_t unit)
{
    MeasureItemOffsets offsets;
    if (!entry)
        return offsets;
    // Each sign starts where the one before it ends: the key at the clef's end, the time at the
    // key's end.
    offsets.clef = entry->headGap;
    offsets.key = entry->clefEnd;
    offsets.time = entry->keyEnd;
    // The dots stand one staff space ahead of the music: a start at 340 with a space of 100 puts
    // them at 240.
    offsets.repeatDots = entry->musicStart - unit;
    // From the line's end: the key after the gap behind the barline, the time last.
    offsets.courtesyTime = entry->courtesyTime;
    offsets.courtesyKey = entry->courtesyKeyEnd;
    return offsets;
}

// Drops every copy of the index and keeps the rest in order, which the area-sorted rect list
// depends on. An absent index changes nothing.
void EraseIndex(std::vector<int32_t>& list, int32_t index)
{
    list.erase(std::remove(list.begin(), list.end(), index), list.end());
}

} // namespace

// The pools are borrowed, and the row gives its items back to them, so they must outlive it. A
// null staff is allowed and leaves just the barline bit in the group flags.
CLineStaff::CLineStaff(CStaff* staff, CPageLine* line, CChunkRect::Pool* rects, CChunkItem::Pool* chunkItems,
                       CChunkRect::Pool* velocity, CChunkRect::Pool* tempo)
    : m_rects(rects), m_chunkItemPool(chunkItems), m_velocityPool(velocity), m_tempoPool(tempo), m_staff(staff),
      m_line(line), m_groupFlags((staff ? static_cast<uint32_t>(staff->GetBracketing()) : 0u) | kGroupBarline)
{
}

CLineStaff::~CLineStaff()
{
    // A full release, not a partial one, so that rect and barline items go back along with the
    // lyrics.
    ReleaseRects(false);
    ReleaseChunkItems();
    ReleaseVelocityItems();
    ReleaseTempoItems();
}

// ------------------------------------------------------------ shape

void CLineStaff::AddMeasure(CMeasure* measure)
{
    if (!measure)
        return;
    // Lines lie two steps apart, so five lines on base 30 reach from step 30 to 30 + 10 - 2 = 38.
    const int64_t bottom = measure->GetLineBase();
    const int64_t top = bottom + 2 * int64_t{measure->GetLineCount()} - 2;
    // The first measure decides the spacing of the whole row; later ones can only widen its range
    // of steps.
    if (m_measures.empty()) {
        m_spaceAbove = measure->GetSpaceAbove();
        m_spaceBelow = measure->GetSpaceBelow();
        // Kept at 1 or more because the lyric band divides by it.
        m_staffSpace = std::clamp(measure->GetLineSpacing(), 1, kMaxStaffSpace);
        m_topStep = ClampStep(top);
        m_bottomStep = ClampStep(bottom);
    }
    m_measures.push_back(measure);
    // Each measure is told the row's spacing, which may differ from its own.
    measure->SetDisplayLineSpacing(m_staffSpace);
    m_topStep = std::max(m_topStep, ClampStep(top));
    m_bottomStep = std::min(m_bottomStep, ClampStep(bottom));
    // A measure with no lines puts its top two steps under its base; raising the top to the bottom
    // gives a height of 0 and not a negative one.
    if (m_topStep < m_bottomStep)
        m_topStep = m_bottomStep;
}

void CLineStaff::NormaliseSteps()
{
    // Rows of up to three lines (2 * 3 - 2 = 4 steps) are given the range of a five-line staff;
    // four lines span 6 steps and stay as they are.
    if (m_topStep - m_bottomStep <= 4) {
        m_topStep = kFiveLineTop;
        m_bottomStep = kFiveLineBottom;
    }
}

// Answers how far the row's notes reach, in 1/256 steps with the staff code taken off. The search
// starts from the staff's own edges, so a row without notes answers those, and the results lie at
// or beyond them.
void CLineStaff::NoteReach(int64_t& highest, int64_t& lowest) const
{
    // Fine positions (1/256 step) on the own staff; chords on the staves
    // above and below belong to those rows.
    constexpr int64_t kOwnFine = int64_t{kOwnStaffCode} << 8;
    highest = int64_t{m_topStep} << 8;
    lowest = int64_t{m_bottomStep} << 8;
    // A fine position carries its staff code above the 8 fraction bits. Positions with another
    // code are passed over; for the rest, taking the code off leaves plain steps times 256.
    const auto take = [&](int32_t fine) {
        if (((fine >> 8) & kStaffCodeMask) != kOwnStaffCode)
            return;
        highest = std::max(highest, int64_t{fine} - kOwnFine);
        lowest = std::min(lowest, int64_t{fine} - kOwnFine);
    };
    for (const CMeasure* measure : m_measures)
        for (const CMeasureChunk* chunk : measure->GetChunks()) {
            // Hidden columns claim no room, nor do hidden members of a shown column.
            const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
            if (!column || column->IsHidden())
                continue;
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (const CDurationChunk* member = column->GetVoiceChunk(slot); member && !member->IsHidden()) {
                    take(member->GetTop());
                    take(member->GetBottom());
                }
        }
}

// Works out where the row's lyrics print, in 1/256 steps relative to the own staff, and how far
// they must drop to clear the notes. Without a score, with another lyric appearance than 0 or
// without verses, the band is returned with no place worked out.
CLineStaff::LyricBand CLineStaff::GetLyricBand() const
{
    LyricBand band;
    const CScore* score = m_staff ? m_staff->GetScore() : nullptr;
    if (!score || layout_settings::ReadDocSetting(score, layout_settings::kLyricAppearance, 0) != 0)
        return band;
    band.verses = GetLyricVerseCount();
    if (band.verses <= 0)
        return band;
    const CTextLines empty({std::string()}, kLyricTextStyle);
    const int64_t height = CTextDataDrawer(nullptr, &empty, &score->GetTextStyles(), 100.0, true).GetTextHeight();
    // Layout units to 1/256 steps: a staff space is two steps, or 512. With a space of 100, 50
    // units become 256, one step.
    const auto fine = [this](int64_t units) { return units * 512 / m_staffSpace; };
    constexpr int64_t kOwnFine = int64_t{kOwnStaffCode} << 8;
    // The lines rise by an eighth of a line per verse of the measure (the
    // most verses of the row here).
    const int64_t top = int64_t{GetLyricPosition()} - kOwnFine + fine(height * band.verses / 8);
    // Placeholders: NoteReach sets both before it looks at any note.
    int64_t highest = 0;
    int64_t lowest = 0;
    NoteReach(highest, lowest);
    // Notes reaching down to the lyrics would print through them: the
    // lines go down below the lowest head (half a step) and stem, half a
    // space clear.
    const int64_t limit = lowest - 128 - 256;
    // Lyrics move down, not up. With a top of 100 and a lowest note at 0 the limit is -384, so the
    // drop is 484 and the band starts at -384; a top already at or under the limit gives no drop.
    const int64_t drop = std::max<int64_t>(0, top - limit);
    band.drop = ClampToInt32(drop);
    band.top = ClampToInt32(top - drop);
    // The band's bottom lies one text height per verse under its top.
    band.bottom = ClampToInt32(top - drop - fine(height * band.verses));
    return band;
}

// The result still carries the own-staff code, unlike the edges of the band, which are relative to
// the staff.
int32_t CLineStaff::GetDrawnLyricPosition() const
{
    return ClampToInt32(int64_t{GetLyricPosition()} - GetLyricBand().drop);
}

// Widens the space above and below so that neighbouring rows clear this row's notes and lyrics. It
// needs the measures added and the steps settled, and it can only enlarge what the first measure
// set, so a second call on the same contents changes nothing.
void CLineStaff::FitSpacingToContents()
{
    const int64_t top = int64_t{m_topStep} << 8;
    const int64_t bottom = int64_t{m_bottomStep} << 8;
    int64_t highest = top;
    int64_t lowest = bottom;
    NoteReach(highest, lowest);
    // Half a step for the head beyond its position, and a space clear of the next row.
    constexpr int64_t kClearance = 128 + 512;
    // Turns a reach in 1/256 steps into layout units, clearance included. One step beyond the
    // staff with a space of 100 asks for (256 + 640) * 100 / 512 = 175.
    const auto room = [&](int64_t reach) { return ClampToInt32((reach + kClearance) * m_staffSpace / 512); };
    // Notes within the staff ask for no room, not even the clearance.
    if (highest > top)
        m_spaceAbove = std::max(m_spaceAbove, room(highest - top));
    if (lowest < bottom)
        m_spaceBelow = std::max(m_spaceBelow, room(bottom - lowest));
    // The next row must not print through this row's lyrics: the room
    // below holds their lines, half a space clear.
    if (const LyricBand band = GetLyricBand(); band.verses > 0 && band.bottom < bottom)
        m_spaceBelow = std::max(m_spaceBelow, ClampToInt32((bottom - band.bottom + 256) * m_staffSpace / 512));
}

// Answers null outside the list, which the width methods and GetStaffIndex rely on for rows
// without measures.
CMeasure* CLineStaff::GetMeasure(int n) const
{
    return n >= 0 && n < GetMeasureCount() ? m_measures[static_cast<std::size_t>(n)] : nullptr;
}

int CLineStaff::IndexOfMeasure(const CMeasure* measure) const
{
    const auto it = std::find(m_measures.begin(), m_measures.end(), measure);
    return it == m_measures.end() ? -1 : static_cast<int>(it - m_measures.begin());
}

bool CLineStaff::IsOssia() const
{
    return m_staff && m_staff->IsOssia();
}

bool CLineStaff::IsTablature() const
{
    return m_staff && m_staff->IsTablatureStaff();
}

// Counts by the first measure's place in its system, so staves that don't show in the line count
// too and the number can differ from the row's place in the line. It is -1 for a row without
// measures.
int CLineStaff::GetStaffIndex() const
{
    const CMeasure* first = GetMeasure(0);
    const CSystem* system = first ? first->GetSystem() : nullptr;
    return system ? system->GetMeasureIndex(first) : -1;
}

// Ossia staves are left out of this count and answer -1.
int CLineStaff::GetIndexAmongNonOssia() const
{
    return m_staff && !m_staff->IsOssia() ? m_staff->GetIndexAmongNonOssia() : -1;
}

int32_t CLineStaff::GetHeight() const
{
    // Half a space per step: five lines span 8 steps, which at a space of 100 gives 400.
    return ClampToInt32((int64_t{m_topStep} - m_bottomStep) * m_staffSpace / 2);
}

int32_t CLineStaff::ClefWidthAt(int n) const
{
    // The width is asked for at the row's spacing, not the measure's own.
    const CMeasure* measure = GetMeasure(n);
    return measure ? measure->GetStartClefWidth(m_staffSpace) : 0;
}

int32_t CLineStaff::KeyWidthAt(int n, bool always) const
{
    const CMeasure* measure = GetMeasure(n);
    return measure ? measure->GetKeySignatureWidth(m_staffSpace, always) : 0;
}

// Turns a painter x into an offset from the start of a given measure. It measures from m_xStart,
// so it fits the position that UpdatePosition last cached. The offset isn't held within the
// measure's width, and it stays untouched when the measure isn't in the row.
bool CLineStaff::GetMeasureOffset(const CMeasure* measure, int32_t x, int32_t& offset) const
{
    int64_t sum = 0;
    for (const CMeasure* each : m_measures) {
        if (each == measure) {
            offset = ClampToInt32(int64_t{x} - m_xStart - sum);
            return true;
        }
        sum += each->GetScaledSystemWidth();
    }
    return false;
}

// Finds the measure under a painter x, and the offset into it, from the same cached start. With
// clamp set, a place before or beyond the row answers the first or last measure with an offset
// outside its width; otherwise it answers null and leaves the offset as it was. An empty row
// answers null either way.
CMeasure* CLineStaff::FindMeasureAt(int32_t x, bool clamp, int32_t& offset) const
{
    const int64_t relative = int64_t{x} - m_xStart;
    if (m_measures.empty())
        return nullptr;
    if (relative < 0) {
        if (!clamp)
            return nullptr;
        offset = ClampToInt32(relative);
        return m_measures.front();
    }
    int64_t sum = 0;
    for (CMeasure* each : m_measures) {
        const int64_t width = each->GetScaledSystemWidth();
        // The right edge belongs to the next measure. With widths 300 and 400, a relative x of 300
        // gives the second measure at offset 0; a measure of zero width can't be hit.
        if (relative >= sum && relative < sum + width) {
            offset = ClampToInt32(relative - sum);
            return each;
        }
        sum += width;
    }
    if (!clamp)
        return nullptr;
    // Measured from the last measure's start: widths 300 and 400 and a relative x of 750 give 750
    // - (700 - 400) = 450.
    offset = ClampToInt32(relative - (sum - m_measures.back()->GetScaledSystemWidth()));
    return m_measures.back();
}

// ------------------------------------------------------------ display items

void CLineStaff::ReleaseIndexes(std::vector<int32_t>& list, CChunkRect::Pool* pool)
{
    // The list is emptied first: a chunk giving an item back reports to ForgetItem.
    std::vector<int32_t> indexes;
    indexes.swap(list);
    // Without a pool the list is still emptied.
    if (!pool)
        return;
    for (const int32_t index : indexes) {
        // An index outside the pool is skipped, since reading its record would run past the
        // storage.
        if (index < 0 || index >= pool->Capacity())
            continue;
        CChunkRect& record = (*pool)[index];
        if (record.GetOwner() != this)
            continue; // already given back by its chunk
        // The owner goes first, so an index listed twice is passed over the second time.
        record.SetOwner(nullptr);
        // An item that belongs to a chunk goes back through the chunk; one without goes straight
        // to the pool.
        if (CChunk* chunk = record.GetChunk())
            chunk->RemoveDisplayItem(index, true);
        else
            pool->Release(index);
    }
}

void CLineStaff::ReleaseRects(bool partial)
{
    // A partial release gives back the lyric items alone. Rects, barlines and graphs stay, and so
    // does m_rectsBuilt, so the next Draw doesn't build them again.
    if (!partial) {
        ReleaseIndexes(m_rectItems, m_rects);
        ReleaseIndexes(m_barlineItems, m_rects);
        m_rectsBuilt = false;
        // The graphs refer to the chunks of the rect list.
        ReleaseVelocityItems();
        ReleaseTempoItems();
    }
    ReleaseIndexes(m_lyricItems, m_rects);
}

void CLineStaff::ReleaseChunkItems()
{
    // The list is emptied first: releasing an item drops it from the list.
    std::vector<int32_t> indexes;
    indexes.swap(m_chunkItems);
    if (m_chunkItemPool)
        for (const int32_t index : indexes) {
            CChunkItem& item = (*m_chunkItemPool)[index];
            if (item.GetOwner() != this)
                continue; // already given back
            // Cleared before the release, so that the same index met again is passed over.
            item.SetOwner(nullptr);
            item.Release();
        }
    // With the flag down, the next handle or anchor-line pass builds the items again.
    m_chunkItemsBuilt = false;
}

void CLineStaff::ReleaseVelocityItems()
{
    ReleaseGraphItems(m_velocityItems, m_velocityPool);
    m_velocityBuilt = false;
}

void CLineStaff::ReleaseTempoItems()
{
    ReleaseGraphItems(m_tempoItems, m_tempoPool);
    m_tempoBuilt = false;
}

// Takes an item that is going back to its pool off the row's lists. The flags name the list it
// should be in, the event bit before the barline bit.
void CLineStaff::ForgetItem(int32_t index, uint32_t flags)
{
    std::vector<int32_t>& first = (flags & kItemEvent) ? m_lyricItems
                                  : (flags & kItemBarline) ? m_barlineItems
                                                           : m_rectItems;
    // The size tells whether the index was there; if it shrank, the other lists needn't be
    // searched.
    const std::size_t before = first.size();
    EraseIndex(first, index);
    if (first.size() != before)
        return;
    // The flags didn't lead to the item, so all three lists are tried; erasing where it is absent
    // does no harm.
    EraseIndex(m_rectItems, index);
    EraseIndex(m_barlineItems, index);
    EraseIndex(m_lyricItems, index);
}

bool CLineStaff::IsLastRowOfLine() const
{
    return m_line && m_line->LastLineStaff() == this;
}

const CSystem* CLineStaff::FirstSystemOfLine() const
{
    return m_line ? m_line->FirstSystem() : nullptr;
}

const CSystem* CLineStaff::LastSystemOfLine() const
{
    return m_line ? m_line->LastSystem() : nullptr;
}

// Walks the measures from left to right and has each create its items at its start, relative to
// the row. Entries match measures by number, and a measure beyond their end gets default offsets.
// A partial build renews the lyric items and keeps the rest. Items are claimed for the row at the
// end, since the release methods pass over records with another owner.
void CLineStaff::BuildItems(const std::vector<PlacementEntry>& entries, bool partial)
{
    ReleaseRects(partial);
    if (!m_rects)
        return;
    const CScore* score = m_staff ? m_staff->GetScore() : nullptr;
    const bool lyrics = layout_settings::ReadDocSetting(score, layout_settings::kLyricAppearance, 0) == 0;
    int64_t x = 0;
    const int last = GetMeasureCount() - 1;
    // Jumps are hit on the line's first row.
    std::vector<int32_t>* jumps = m_line && m_line->FirstLineStaff() == this ? &m_rectItems : nullptr;
    for (int i = 0; i <= last; ++i) {
        CMeasure* measure = m_measures[static_cast<std::size_t>(i)];
        const PlacementEntry* entry =
            static_cast<std::size_t>(i) < entries.size() ? &entries[static_cast<std::size_t>(i)] : nullptr;
        const MeasureItemOffsets offsets = OffsetsOf(entry, m_staffSpace);
        const int32_t at = ClampToInt32(x);
        if (!partial) {
            // The line's opening barline is an extra item at 0, made with the first measure; the
            // other barlines close their measures.
            if (i == 0)
                measure->CreateBarlineItem(*m_rects, true, 0, m_staffSpace, m_barlineItems, true, false, offsets,
                                           jumps);
            measure->CreateDisplayItems(*m_rects, at, m_staffSpace, m_rectItems, m_lyricItems, i == 0, i == last,
                                        offsets);
        } else if (lyrics) {
            measure->CreateEventDisplayItems(*m_rects, at, m_staffSpace, m_lyricItems);
        }
        // Advanced before the closing barline, which stands at the measure's end less its end
        // area: a start of 0, a width of 500 and an end area of 40 put it at 460.
        x += measure->GetScaledSystemWidth();
        if (!partial)
            measure->CreateBarlineItem(*m_rects, false, ClampToInt32(x - (entry ? entry->endArea : 0)), m_staffSpace,
                                       m_barlineItems, false, i == last, offsets, jumps);
    }
    if (!partial) {
        PlaceMarksClear();
        // Smallest first, so that a hit test meets the innermost item.
        std::stable_sort(m_rectItems.begin(), m_rectItems.end(),
                         [this](int32_t a, int32_t b) { return (*m_rects)[a].Area() < (*m_rects)[b].Area(); });
        // Unclaimed records would be skipped by ReleaseIndexes and stay in the pool.
        for (const int32_t index : m_rectItems)
            (*m_rects)[index].SetOwner(this);
        for (const int32_t index : m_barlineItems)
            (*m_rects)[index].SetOwner(this);
    }
    for (const int32_t index : m_lyricItems)
        (*m_rects)[index].SetOwner(this);
    // This comes after the claiming, because the filter gives items back through ReleaseIndexes,
    // which looks at the owner.
    if (IsOssia())
        FilterOssiaItems();
    if (!partial)
        m_rectsBuilt = true;
}

// Reduces an ossia row to what lies under its ossia pieces. The pieces' own extents become the
// spans, which also tell the painter where the staff shows.
void CLineStaff::FilterOssiaItems()
{
    m_ossiaSpans.clear();
    for (const int32_t index : m_rectItems) {
        const CChunkRect& item = (*m_rects)[index];
        if (item.GetChunk() && item.GetChunk()->GetTag() == kOssiaPieceTag)
            m_ossiaSpans.push_back({item.Left(), item.Right(), item.GetChunk()});
    }
    // Touching a span's edge counts, and so does covering it whole. For a span from 100 to 200,
    // items at 200 to 250 and 50 to 300 stay, while one at 201 to 250 goes.
    const auto inSpan = [this](const CChunkRect& item) {
        for (const OssiaSpan& span : m_ossiaSpans)
            if ((item.Left() >= span.left && item.Left() <= span.right)
                || (item.Right() >= span.left && item.Right() <= span.right)
                || (item.Left() <= span.left && item.Right() >= span.right))
                return true;
        return false;
    };
    // Items outside every span go back to the pool and leave the list: a
    // released index kept here would be freed again at the next release.
    std::vector<int32_t> outside;
    std::vector<int32_t> kept;
    for (const int32_t index : m_rectItems) {
        const CChunkRect& item = (*m_rects)[index];
        const bool ossia = item.GetChunk() && item.GetChunk()->GetTag() == kOssiaPieceTag;
        (ossia || inSpan(item) ? kept : outside).push_back(index);
    }
    // The kept list is in place before the release, so a chunk that reports back to ForgetItem
    // finds the row's list already up to date.
    m_rectItems = std::move(kept);
    ReleaseIndexes(outside, m_rects);
}

// Has the chunk behind each rect item create its chunk items, from a frame with the rect's extent,
// reference place and flags. It reads the rect and barline lists, so BuildItems must have filled
// them first.
void CLineStaff::BuildChunkItems()
{
    ReleaseChunkItems();
    if (!m_chunkItemPool || !m_rects)
        return;
    const auto build = [this](int32_t index, std::vector<int32_t>& created) {
        const CChunkRect& item = (*m_rects)[index];
        CChunk* chunk = item.GetChunk();
        if (!chunk)
            return;
        // Stays null for a chunk that isn't a measure chunk.
        const CMeasure* measure = nullptr;
        if (auto* measureChunk = dynamic_cast<CMeasureChunk*>(chunk))
            measure = measureChunk->GetMeasure();
        CChunkFrame frame;
        frame.left = item.Left();
        frame.right = item.Right();
        frame.measure = const_cast<CMeasure*>(measure);
        frame.referenceX = item.ReferenceX();
        frame.itemFlags = item.Flags();
        chunk->CreateDisplayItems(*m_chunkItemPool, created, frame);
    };
    std::vector<int32_t> created;
    // A copy is walked, so a change to the row's list during the calls can't upset the loop.
    for (const int32_t index : std::vector<int32_t>(m_rectItems))
        build(index, created);
    // The barlines of an ossia row get no chunk items.
    if (!IsOssia())
        for (const int32_t index : std::vector<int32_t>(m_barlineItems))
            build(index, created);
    for (const int32_t index : created)
        AddChunkItem(index);
    m_chunkItemsBuilt = true;
}

// Answers the first item at the place whose chunk accepts the tool. Rects are searched before
// barlines, and BuildItems sorted the rects by area, so a small item wins over a larger one round
// it.
CChunkRect* CLineStaff::FindRectAt(int32_t x, int32_t stepCode, uint32_t queryFlags, int32_t tool,
                                   uint32_t options) const
{
    if (!m_rects)
        return nullptr;
    // The step moves above 8 fraction bits to match the items' fine positions: 3 becomes 768. The
    // mask and the unsigned type keep the shift within 32 bits.
    const int32_t word = static_cast<int32_t>((static_cast<uint32_t>(stepCode) & 0xFFFFFFu) << 8);
    for (const std::vector<int32_t>* list : {&m_rectItems, &m_barlineItems})
        for (const int32_t index : *list) {
            CChunkRect& item = (*m_rects)[index];
            CChunk* chunk = item.GetChunk();
            // A refusal doesn't end the search: a larger item beneath may still accept.
            if (chunk && item.Contains(x, word) && chunk->AcceptsTool(&item, queryFlags, tool, options))
                return &item;
        }
    return nullptr;
}

// ------------------------------------------------------------ drawing

void CLineStaff::RegisterGeometry(CScorePainter& painter, int staffCount, bool first, bool last) const
{
    // The record names this row by its pointer, the same key the drawing methods select it with,
    // so it must be registered before they run.
    StaffRegistration record;
    record.staffNumber = GetStaffIndex();
    record.staffObject = this;
    record.xOffset = m_line ? m_line->GetLeftIndent() : 0;
    record.spaceAbove = m_spaceAbove;
    record.space = m_staffSpace;
    record.spaceBelow = m_spaceBelow;
    record.barlineReach = staffCount;
    // The group flags mark where a run of joined barlines starts and ends; a row that starts one
    // doesn't join the row above.
    record.joinAbove = (m_groupFlags & kGroupBarlineStart) == 0;
    record.passWhenHidden = (m_groupFlags & kGroupBarlineEnd) == 0;
    record.noSnapAbove = first;
    record.noSnapBelow = last;
    // An ossia staff is registered as hidden and shows over its spans. Before the first build
    // there are none, and Draw hands them over later.
    record.hidden = IsOssia();
    for (const OssiaSpan& span : m_ossiaSpans)
        record.visibleRanges.push_back({span.left, span.right});
    record.topStep = m_topStep;
    record.bottomStep = m_bottomStep;
    record.tablature = IsTablature();
    painter.RegisterStaffGeometry(record);
}

// Caches the row's place as the painter now has it. The methods that turn an x into a measure read
// m_xStart, so they answer for the origin of the last call.
void CLineStaff::UpdatePosition(CScorePainter& painter)
{
    painter.PushOrigin();
    painter.SelectStaffGeometry(this);
    painter.SetOriginFromStaff();
    m_xStart = painter.GetOriginX();
    int64_t end = m_xStart;
    for (const CMeasure* measure : m_measures)
        end += measure->GetScaledSystemWidth();
    m_xEnd = ClampToInt32(end);
    // The step is joined to the staff code by bits, which relies on AddMeasure holding steps
    // within 0 to 0xFFFF.
    m_bottomY = painter.YOfPosition(kPosOwnStaff | m_bottomStep);
    // Halfway between the outer lines: on a five-line staff, 4 steps up, the third line.
    m_middleY = painter.YOfPosition(kPosOwnStaff | ((m_topStep - m_bottomStep) / 2 + m_bottomStep));
    painter.PopOrigin();
}

uint32_t CLineStaff::GetDrawFlags(ILayoutController* controller) const
{
    // Page layout and print rendering are treated like having no controller: the colour flag
    // follows the application setting, and neither the active staff nor the editing state counts.
    if (!controller || controller->InPageLayoutMode() || controller->RendersAsPrint()) {
        const CScore* score = m_staff ? m_staff->GetScore() : nullptr;
        const bool printColours =
            CScoreDocModel::ModelSettingOf(score ? score->GetDocument() : nullptr, layout_settings::kPrintColours)
            != 0;
        return printColours ? 8u : 128u;
    }
    // The active row gets 8 and others 0, with the editing bits added: an active row while chunk
    // items are edited gives 8 + 4096 = 4104.
    uint32_t flags = controller->IsStaffActive(*this) ? 8u : 0u;
    const uint32_t state = controller->GetEditingState();
    if (state & ILayoutController::kEditChunkItems)
        flags |= 4096;
    if (state & ILayoutController::kEditState16)
        flags |= 8192;
    return flags;
}

// Draws the staff lines and then the ledger lines; rects, barlines and lyrics have methods of
// their own. Rect items are built first if missing, since an ossia row must know its spans before
// it is clipped to them.
void CLineStaff::Draw(CScorePainter& painter, ILayoutController* controller,
                      const std::vector<PlacementEntry>& entries, const DeviceRect*)
{
    if (!m_rectsBuilt) {
        BuildItems(entries, false);
        // The spans are known now: the ossia staff shows over them.
        std::vector<StaffXRange> ranges;
        for (const OssiaSpan& span : m_ossiaSpans)
            ranges.push_back({span.left, span.right});
        painter.SetStaffVisibleRanges(this, ranges);
    }
    // Refreshed at every draw, as the painter's origin may have moved since the last one.
    UpdatePosition(painter);
    painter.PushOrigin();
    painter.SelectStaffGeometry(this);
    painter.SetOriginFromStaff();
    const bool clipped = IsOssia();
    if (clipped) {
        // Layout units: the painter maps them to the device from this staff's origin.
        std::vector<StaffXRange> ranges;
        for (const OssiaSpan& span : m_ossiaSpans)
            ranges.push_back({span.left, span.right});
        painter.ClipToVisibleRanges(ranges);
    }
    // The controller edits this row's chunk items: each links to its partner.
    if (controller && (controller->GetEditingState() & ILayoutController::kEditChunkItems)
        && controller->GetCurrentStaffRow() == this) {
        // The row's origin is taken off while the anchor lines draw and set up again after, so
        // pushes and pops stay paired.
        painter.PopOrigin();
        DrawAnchorLines(painter);
        painter.PushOrigin();
        painter.SelectStaffGeometry(this);
        painter.SetOriginFromStaff();
    }
    const uint32_t drawFlags = GetDrawFlags(controller);
    // Pushed ahead of the staff lines and popped after the ledger lines, so both passes draw in
    // the row's state colour.
    painter.PushStateColour(drawFlags, -1);
    // The loop moves the origin on by each measure's width; this inner push brings it back to the
    // row's start for the ledger lines.
    painter.PushOrigin();
    for (const CMeasure* measure : m_measures) {
        PaintStaffLines(painter, *measure, drawFlags);
        painter.SetOriginX(ClampToInt32(int64_t{painter.GetOriginX()} + measure->GetScaledSystemWidth()));
    }
    painter.PopOrigin();
    // Second pass of the vertical events: ledger lines beside their heads,
    // those of heads written on this staff from a neighbouring one included.
    for (const CMeasure* measure : m_measures)
        for (CMeasureChunk* chunk : measure->GetChunks())
            if (chunk && (chunk->GetTag() == CVerticalEventChunk::kTag || chunk->GetTag() == CVisitingVe::kTag))
                PaintLedgerLines(painter, *chunk, 0);
    painter.PopColour(1);
    if (clipped)
        painter.ClearClipRegion();
    painter.PopOrigin();
}

// Paints the rect items in list order, smallest first. Nothing is built here, so Draw or
// BuildItems must have run before.
void CLineStaff::DrawRects(CScorePainter& painter, ILayoutController* controller, const DeviceRect* clip)
{
    if (!m_rects)
        return;
    const uint32_t drawFlags = GetDrawFlags(controller);
    painter.PushOrigin();
    painter.SelectStaffGeometry(this);
    painter.SetOriginFromStaff();
    for (const int32_t index : std::vector<int32_t>(m_rectItems))
        PaintChunkRect(painter, (*m_rects)[index], drawFlags, clip, 0);
    painter.PopOrigin();
}

void CLineStaff::DrawBarlines(CScorePainter& painter, const DeviceRect* clip)
{
    if (!m_rects)
        return;
    painter.PushOrigin();
    // Bars cross the whole line: they are drawn down from its first staff.
    const CLineStaff* top = m_line && m_line->FirstLineStaff() ? m_line->FirstLineStaff() : this;
    painter.SelectStaffGeometry(top);
    painter.SetOriginFromStaff();
    // A clip rectangle selects one colour flag and its absence the other; the controller isn't
    // asked.
    const uint32_t flags = clip ? 8u : 128u;
    for (const int32_t index : std::vector<int32_t>(m_barlineItems)) {
        CChunkRect& item = (*m_rects)[index];
        // Hidden chunks aren't skipped here; they are passed on with the kDrawHidden bit.
        if (CChunk* chunk = item.GetChunk(); chunk && painter.IsItemInClip(item.Left(), item.Right(), clip))
            PaintChunkItem(painter, *chunk, item, flags | (chunk->IsHidden() ? kDrawHidden : 0u), 1);
    }
    painter.PopOrigin();
}

// One pass draws either the anchor lines or the handles of all chunk items. The items are built on
// demand from the rect items, which must be there already.
void CLineStaff::DrawChunkItemPass(CScorePainter& painter, bool anchorLines)
{
    if (!m_chunkItemsBuilt)
        BuildChunkItems();
    if (!m_chunkItemPool)
        return;
    painter.PushOrigin();
    painter.SelectStaffGeometry(this);
    painter.SetOriginFromStaff();
    for (const int32_t index : m_chunkItems) {
        CChunkItem& item = (*m_chunkItemPool)[index];
        if (anchorLines)
            painter.DrawAnchorLine(item);
        else
            painter.DrawHandle(item);
    }
    painter.PopOrigin();
}

void CLineStaff::DrawLyrics(CScorePainter& painter)
{
    if (!m_rects || m_lyricItems.empty())
        return;
    painter.PushOrigin();
    painter.SelectStaffGeometry(this);
    painter.SetOriginFromStaff();
    // The row's full width, measured from its own start as the item positions are.
    int64_t lineEnd = 0;
    for (const CMeasure* measure : m_measures)
        lineEnd += measure->GetScaledSystemWidth();
    // One position serves the whole row, so a low note in one measure lowers the lyrics of all of
    // them and they stay level.
    const int32_t position = GetDrawnLyricPosition();
    // Each syllable is drawn with its neighbours on the row, which place its
    // hyphens and extenders.
    const std::vector<int32_t> items(m_lyricItems);
    for (std::size_t i = 0; i < items.size(); ++i) {
        CChunkRect& item = (*m_rects)[items[i]];
        auto* column = dynamic_cast<CVerticalEventChunk*>(item.GetChunk());
        // An item without a column draws nothing, yet it still counts as a neighbour of the items
        // beside it.
        if (!column)
            continue;
        // Neighbours go by list order across barlines; the first item has none before it and the
        // last none after.
        const CChunkRect* previous = i > 0 ? &(*m_rects)[items[i - 1]] : nullptr;
        const CChunkRect* next = i + 1 < items.size() ? &(*m_rects)[items[i + 1]] : nullptr;
        const CMeasure* measure = column->GetMeasure();
        PaintLyrics(painter, *column, item, previous, next, ClampToInt32(lineEnd), position,
                    measure ? measure->GetLyricLineCount() : 0);
    }
    painter.PopOrigin();
}
