/*
 * Builds one row of a page from systems placed side by side, then measures, lays out and draws it.
 * AddSystem gathers the systems, their summed width and the union of their visible staves;
 * SetWidth and BuildStaves work from those sums, so all systems must be added first. LayoutHeads
 * and LayoutEnds fill one placement entry per system, which the line staves then read when they
 * build their items and draw. The total height is cached, with 0 standing for not yet known.
 * RegisterGeometry moves the painter down the row and rebuilds the staff markers, which are slots
 * borrowed from a pool, and Draw paints the staves before their overlays.
 */
#include "layout/PageLine.h"

#include <algorithm>
#include <cstdio>

#include "score/edit/ScoreDocModel.h"
#include "layout/LayoutController.h"
#include "layout/LayoutSettings.h"
#include "layout/LineStaff.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"
#include "platform/Saturate.h"

namespace {

// A missing barline counts as no repeat, so callers can pass a system's start barline unchecked.
// The combined kinds count too, because they also open a repeat on their right side.
bool IsRepeatStart(const CBarlineChunk* barline)
{
    if (!barline)
        return false;
    const int32_t kind = barline->GetKind();
    return kind == CBarlineChunk::kLeftRepeat || kind == CBarlineChunk::kDoubleRepeat
           || kind == CBarlineChunk::kDoubleThenLeftRepeat || kind == CBarlineChunk::kFinalThenLeftRepeat;
}

// Staff-step range of a five-line staff, with the staff-step flag.
constexpr int32_t kFindLow = 0x87FFF;
// Both bounds are exclusive, so codes 0x88000 to 0x88008 pass: nine steps, for five lines and the
// four spaces between them.
constexpr int32_t kFindHigh = 0x88009;

} // namespace

// The pool is borrowed and may be null; the marker methods then leave the line without markers.
CPageLine::CPageLine(CStaffMarker::Pool* markerPool) : m_markerPool(markerPool)
{
    m_staves.reserve(10);
    m_entries.reserve(10);
}

// Marker slots go back to the pool here, so the pool must outlive the line. The systems are plain
// pointers and are not deleted.
CPageLine::~CPageLine()
{
    ReleaseStaffMarkers();
    m_staves.clear();
}

// ------------------------------------------------------------ construction

void CPageLine::AddSystem(CSystem* system)
{
    if (!system)
        return;
    // The first system alone sets the margins, indents and name offset of the whole line; the
    // parameters of later systems are not read.
    if (m_entries.empty()) {
        m_verticalMargin = system->GetParam(0);
        m_leftIndent = system->GetParam(1);
        m_rightIndent = system->GetParam(2);
        m_nameOffset = system->GetParam(3);
        m_topExtra = system->GetParam(4);
    }
    PlacementEntry entry;
    entry.system = system;
    m_entries.push_back(entry);
    // Measures are indexed by staff, so this count is the number of staves. A negative count is
    // taken as 0.
    const auto count = static_cast<std::size_t>(std::max(system->GetMeasureCount(), 0));
    // The list grows but does not shrink, and flags are set but not cleared here: a staff shown in
    // one system stays visible for the whole line.
    if (m_visibleStaves.size() < count)
        m_visibleStaves.resize(count, false);
    for (std::size_t n = 0; n < count; ++n) {
        const CMeasure* measure = system->GetMeasure(static_cast<int>(n));
        if (measure && measure->IsShown())
            m_visibleStaves[n] = true;
    }
    // Drops the cached height, so the next GetHeight adds it up again.
    m_height = 0;
    // Summed in 64 bits and clamped, so very large widths saturate instead of wrapping round.
    m_naturalWidthSum = ClampToInt32(int64_t{m_naturalWidthSum} + system->GetWidth());
}

// Shares the width left between the indents in proportion to the natural widths. With width 1000,
// indents of 50 each and a natural sum of 600, 900 is available and every system is scaled by 1.5.
void CPageLine::SetWidth(int32_t width)
{
    m_availableWidth = ClampToInt32(int64_t{width} - m_leftIndent - m_rightIndent);
    // No width to share out (a damaged file): the systems keep their own.
    const double factor = m_naturalWidthSum < 1 ? 1.0
                                                : static_cast<double>(m_availableWidth) / m_naturalWidthSum;
    for (const PlacementEntry& entry : m_entries)
        entry.system->ScaleWidth(factor);
}

// Turns the visibility flags into line staves, top to bottom. The old line staves are destroyed
// first, so pointers to them held elsewhere become invalid.
void CPageLine::BuildStaves(CChunkRect::Pool* rects, CChunkItem::Pool* chunkItems, CChunkRect::Pool* velocity,
                            CChunkRect::Pool* tempo)
{
    m_staves.clear();
    m_height = 0;
    CSystem* first = FirstSystem();
    if (!first)
        return;
    // The first system decides how many staves are considered; flags beyond its count are ignored
    // below.
    const int n = first->GetMeasureCount();
    if (m_visibleStaves.size() < static_cast<std::size_t>(n))
        m_visibleStaves.resize(static_cast<std::size_t>(n), false);
    const bool any = std::any_of(m_visibleStaves.begin(), m_visibleStaves.begin() + n, [](bool b) { return b; });
    if (!any) {
        // A line always shows at least one staff.
        const CSystemManager* manager = first->GetSystemManager();
        const CStaff* staff = manager ? manager->GetNonOssiaStaff(0) : nullptr;
        // Without a manager or a non-ossia staff the choice falls back to index 0. An index
        // outside the range shows nothing.
        const int index = staff && manager ? manager->GetStaffIndex(staff) : 0;
        if (index >= 0 && index < n)
            m_visibleStaves[static_cast<std::size_t>(index)] = true;
    }
    for (int i = 0; i < n; ++i) {
        if (!m_visibleStaves[static_cast<std::size_t>(i)]) {
            // The staff is hidden in all systems of the line, so its measures are marked as not
            // laid out and it gets no line staff.
            for (const PlacementEntry& entry : m_entries)
                if (CMeasure* measure = entry.system->GetMeasure(i))
                    measure->SetLaidOut(false);
            continue;
        }
        // The first system's measure names the staff. If it is missing, the line staff is built
        // with a null staff, which is why later code checks GetStaff for null.
        const CMeasure* head = first->GetMeasure(i);
        auto staff = std::make_unique<CLineStaff>(head ? head->GetStaff() : nullptr, this, rects, chunkItems,
                                                  velocity, tempo);
        // Measures of every system join in, even where that system itself hides the staff, because
        // one visible measure shows the staff across the whole line.
        for (const PlacementEntry& entry : m_entries)
            if (CMeasure* measure = entry.system->GetMeasure(i)) {
                staff->AddMeasure(measure);
                measure->SetLaidOut(true);
            }
        // Both steps depend on the contents, so they run after the last measure has been added.
        staff->NormaliseSteps();
        staff->FitSpacingToContents();
        m_staves.push_back(std::move(staff));
    }
    // Needs the complete list, since a group's ends depend on the neighbouring line staves.
    ComputeGroupFlags();
    // Marks moved clear of the notes may need more room: their items are
    // built once to see, and built again when drawn.
    if (rects) {
        // BuildItems reads the placement entries, so the heads must be laid out before it. The
        // trial rectangles are released once the spacing has been measured.
        LayoutHeads();
        for (const auto& staff : m_staves) {
            staff->BuildItems(m_entries, false);
            staff->FitSpacingToMarks();
            staff->ReleaseRects(false);
        }
    }
}

// Decides for each visible staff whether it belongs to the barline, bracket or brace group and
// whether it opens or closes one. Hidden staves make this necessary: the staff that carries the
// end bit may not be on this line.
void CPageLine::ComputeGroupFlags()
{
    // Each row holds the member, start and end bits of one group, in that order; the code below
    // indexes them as 0, 1 and 2.
    static constexpr uint32_t kGroups[3][3] = {{kGroupBarline, kGroupBarlineStart, kGroupBarlineEnd},
                                               {kGroupBracket, kGroupBracketStart, kGroupBracketEnd},
                                               {kGroupBrace, kGroupBraceStart, kGroupBraceEnd}};
    const CSystemManager* manager = FirstSystem() ? FirstSystem()->GetSystemManager() : nullptr;
    const auto bitsOf = [](const CStaff* staff) {
        return staff ? static_cast<uint32_t>(staff->GetBracketing()) : 0u;
    };
    // Every staff is made a member of the barline group, whatever its own bracketing says.
    for (const auto& staff : m_staves)
        staff->SetGroupFlags(bitsOf(staff->GetStaff()) | kGroupBarline);
    const int count = GetLineStaffCount();
    for (int k = 0; k < count; ++k) {
        CLineStaff& staff = *m_staves[static_cast<std::size_t>(k)];
        const CLineStaff* previous = k > 0 ? m_staves[static_cast<std::size_t>(k - 1)].get() : nullptr;
        const CLineStaff* next = k + 1 < count ? m_staves[static_cast<std::size_t>(k + 1)].get() : nullptr;
        const int own = staff.GetStaffIndex();
        uint32_t flags = staff.GetGroupFlags();
        for (const auto& group : kGroups) {
            const uint32_t member = group[0];
            // Walks the part's staves from this one towards the neighbour:
            // a group whose own end staff is hidden here closes at this staff.
            const auto closes = [&](uint32_t bit, const CLineStaff* neighbour, int step) {
                if (!neighbour)
                    return true;
                // The neighbour test comes before the bit test, so an end bit on the neighbour
                // itself does not close the group here. Take a bracket on staves 2 to 4 with 4
                // hidden: from staff 3 towards visible staff 5, index 4 carries the end bit, so
                // the bracket closes at 3.
                const int stop = neighbour->GetStaffIndex();
                for (int index = own + step; manager && index >= 0 && index < manager->GetStaffCount();
                     index += step) {
                    if (index == stop)
                        return false;
                    if (bitsOf(manager->GetStaff(index)) & bit)
                        return true;
                }
                // Reached when there is no manager or the walk leaves the part without meeting the
                // neighbour; the group then closes at this staff.
                return true;
            };
            if ((flags & member) == 0)
                continue;
            // A staff that already carries its own start or end bit keeps it without a walk.
            if ((flags & group[1]) == 0 && closes(group[1], previous, -1))
                flags |= group[1];
            if ((flags & group[2]) == 0 && closes(group[2], next, +1))
                flags |= group[2];
        }
        staff.SetGroupFlags(flags);
    }
}

// Adds the extra space at the top, the vertical margin above and below, and each staff with its
// spaces. Code that changes the spacing must set m_height back to 0, or the old sum is returned.
int32_t CPageLine::GetHeight()
{
    if (m_height != 0)
        return m_height;
    int64_t sum = int64_t{m_topExtra} + 2 * int64_t{m_verticalMargin};
    for (const auto& staff : m_staves)
        sum += int64_t{staff->GetSpaceAbove()} + staff->GetSpaceBelow() + staff->GetHeight();
    m_height = ClampToInt32(sum);
    return m_height;
}

// Takes the excess out of the spaces between staves, leaving staff heights and margins alone. With
// spaces of 120 in total and an excess of 30 the factor is 0.75, so a space of 40 becomes 30.
void CPageLine::Squeeze(int32_t excess)
{
    int64_t spaces = 0;
    for (const auto& staff : m_staves)
        spaces += int64_t{staff->GetSpaceAbove()} + staff->GetSpaceBelow();
    // If the spaces cannot absorb the whole excess, nothing changes, so the caller has to compare
    // the height again. An excess equal to the sum reduces all spaces to 0.
    if (spaces <= 0 || spaces < excess)
        return;
    const double factor = 1.0 - static_cast<double>(excess) / static_cast<double>(spaces);
    for (const auto& staff : m_staves) {
        staff->SetSpaceAbove(static_cast<int32_t>(staff->GetSpaceAbove() * factor));
        staff->SetSpaceBelow(static_cast<int32_t>(staff->GetSpaceBelow() * factor));
    }
    m_height = 0;
}

// Gives 0 for a line without staves, which makes the gaps derived from it vanish. With the flag
// set, a tablature staff space of 30 counts as 10.
int32_t CPageLine::LargestSpace(bool tablatureThird) const
{
    int32_t largest = 0;
    for (const auto& staff : m_staves) {
        const int32_t space = tablatureThird && staff->IsTablature() ? staff->GetStaffSpace() / 3
                                                                      : staff->GetStaffSpace();
        largest = std::max(largest, space);
    }
    return largest;
}

// Stacks the head areas from left to right, each starting where the former ends. With a = 20, a
// clef width of 60, a key width of 30 and an owned time signature, the first system gets headGap
// 10, clefEnd 70, keyEnd 100 and timeEnd 140, where the music starts.
void CPageLine::LayoutHeads()
{
    const int64_t a = LargestSpace(true);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        PlacementEntry& entry = m_entries[i];
        const int n = static_cast<int>(i);
        entry.headGap = static_cast<int32_t>(a / 2);
        int64_t clefEnd = 0;
        if (i == 0) {
            // The widest clef on any staff sets the edge, so that the key signatures below one
            // another line up.
            for (const auto& staff : m_staves)
                clefEnd = std::max(clefEnd, int64_t{staff->ClefWidthAt(0)} + entry.headGap);
        } else {
            // Later systems reserve no clef width. A repeat at their start takes its room here,
            // ahead of the key: with a = 20, clefEnd is 40 instead of 10.
            clefEnd = IsRepeatStart(entry.system->GetStartBarline()) ? entry.headGap + a / 2 + a : entry.headGap;
        }
        int64_t keyEnd = clefEnd;
        for (const auto& staff : m_staves)
            keyEnd = std::max(keyEnd, int64_t{staff->KeyWidthAt(n, i == 0)} + clefEnd);
        int64_t timeEnd = entry.system->OwnsTimeSignature() ? keyEnd + 2 * a : keyEnd;
        int64_t musicStart = timeEnd;
        // In the first system the repeat stands after the signatures instead. In the example above
        // timeEnd moves from 140 to 160 and the music starts at 200.
        if (i == 0 && IsRepeatStart(entry.system->GetStartBarline())) {
            timeEnd += a;
            musicStart = timeEnd + 2 * a;
        }
        entry.clefEnd = ClampToInt32(clefEnd);
        entry.keyEnd = ClampToInt32(keyEnd);
        entry.timeEnd = ClampToInt32(timeEnd);
        entry.musicStart = ClampToInt32(musicStart);
        entry.system->SetContentLeft(entry.musicStart);
    }
}

// Reserves room at the line's end to announce signatures that change at the next system. With a =
// 20 and a key width of 25, courtesyTime is 40, courtesyKeyEnd 65 and endArea 75.
void CPageLine::LayoutEnds()
{
    const int64_t a = LargestSpace(false);
    // Clears all entries first, because a system that was last in an earlier layout must give up
    // its reserve.
    for (PlacementEntry& entry : m_entries)
        entry.courtesyTime = entry.courtesyKeyEnd = entry.endArea = entry.endWidth = 0;
    if (m_entries.empty())
        return;
    PlacementEntry& last = m_entries.back();
    const CSystem* next = last.system->GetNext();
    if (next) {
        const CTimeSignatureChunk* nextTime = next->GetTimeSignature();
        // Signatures are compared by pointer: systems sharing one object have no change to
        // announce. GetShowChange can also suppress the announcement.
        if (nextTime && nextTime != last.system->GetTimeSignature() && nextTime->GetShowChange())
            last.courtesyTime = ClampToInt32(2 * a);
        int64_t keyEnd = last.courtesyTime;
        for (const auto& staff : m_staves) {
            const int index = staff->GetStaffIndex();
            const CMeasure* here = last.system->GetMeasure(index);
            const CMeasure* there = next->GetMeasure(index);
            const CKeySignatureChunk* key = there ? there->GetKeySignature() : nullptr;
            // A staff with no measure in the last system counts as changed. The widest key on any
            // staff decides the room.
            if (key && (!here || key != here->GetKeySignature()) && key->GetShowChange())
                keyEnd = std::max(keyEnd, int64_t{key->ComputeWidth(staff->GetStaffSpace(), true)}
                                              + last.courtesyTime);
        }
        last.courtesyKeyEnd = ClampToInt32(keyEnd);
        // Announced signatures stand half a space clear of the barline before them.
        last.endArea = keyEnd == 0 ? 0 : ClampToInt32(keyEnd + a / 2);
        last.endWidth = last.endArea;
    }
    // All systems are told, so those with a width of 0 drop any reserve set before.
    for (const PlacementEntry& entry : m_entries)
        entry.system->SetRightReserve(entry.endWidth);
}

void CPageLine::Relayout()
{
    LayoutHeads();
    LayoutEnds();
}

void CPageLine::RelayoutAndClearItems()
{
    Relayout();
    for (const auto& staff : m_staves) {
        staff->ReleaseRects(false);
        staff->ReleaseChunkItems();
    }
}

// The layout runs first because the items are placed from the entries it fills.
void CPageLine::RebuildItems(bool partial)
{
    Relayout();
    for (const auto& staff : m_staves) {
        staff->BuildItems(m_entries, partial);
        staff->BuildChunkItems();
    }
}

// ------------------------------------------------------------ queries

CSystem* CPageLine::FirstSystem() const
{
    return m_entries.empty() ? nullptr : m_entries.front().system;
}

CSystem* CPageLine::LastSystem() const
{
    return m_entries.empty() ? nullptr : m_entries.back().system;
}

CSystem* CPageLine::GetSystem(int n) const
{
    return n >= 0 && n < GetSystemCount() ? m_entries[static_cast<std::size_t>(n)].system : nullptr;
}

CLineStaff* CPageLine::GetLineStaff(int n) const
{
    return n >= 0 && n < GetLineStaffCount() ? m_staves[static_cast<std::size_t>(n)].get() : nullptr;
}

CLineStaff* CPageLine::FirstLineStaff() const
{
    return GetLineStaff(0);
}

CLineStaff* CPageLine::LastLineStaff() const
{
    return GetLineStaff(GetLineStaffCount() - 1);
}

int CPageLine::IndexOfLineStaff(const CLineStaff* staff) const
{
    for (int n = 0; n < GetLineStaffCount(); ++n)
        if (m_staves[static_cast<std::size_t>(n)].get() == staff)
            return n;
    return -1;
}

// Compares by address and returns null for a staff hidden on this line, which BuildStaffMarkers
// relies on.
CLineStaff* CPageLine::FindLineStaff(const CStaff* staff) const
{
    for (const auto& each : m_staves)
        if (each->GetStaff() == staff)
            return each.get();
    return nullptr;
}

int CPageLine::CountNonOssiaStaves() const
{
    return static_cast<int>(std::count_if(m_staves.begin(), m_staves.end(),
                                          [](const auto& staff) { return !staff->IsOssia(); }));
}

CLineStaff* CPageLine::GetNonOssiaStaff(int n) const
{
    // The count drops at non-ossia staves alone, since the ossia test is evaluated first. For n =
    // 1 and the staves ossia, A, B, A lowers n to 0 and B is returned. A negative n finds nothing.
    for (const auto& staff : m_staves)
        if (!staff->IsOssia() && n-- == 0)
            return staff.get();
    return nullptr;
}

CLineStaff* CPageLine::FindStaffAt(int32_t x, int y, const CScorePainter& painter) const
{
    for (const auto& staff : m_staves) {
        if (x < staff->GetXStart() || x > staff->GetXEnd())
            continue;
        // A negative page means the painter holds no record of this staff, so its y range cannot
        // be tested.
        const auto [page, index] = painter.FindStaffRecord(staff.get());
        if (page < 0)
            continue;
        const int step = painter.StepAtY(y, page, index);
        // The range constants include the 0x80000 flag, so it is added before comparing: a step of
        // 0x8004 gives 0x88004 and hits, 0x8009 gives 0x88009 and misses.
        const int32_t code = 0x80000 | step;
        if (code > kFindLow && code < kFindHigh)
            return staff.get();
    }
    return nullptr;
}

bool CPageLine::IsFirstOnPage() const
{
    return m_page && m_page->IsFirstLine(this);
}

bool CPageLine::IsLastOnPage() const
{
    return m_page && m_page->IsLastLine(this);
}

bool CPageLine::IsFirstLineOfPart() const
{
    return m_page && m_page->IsFirstPage() && m_page->IsFirstLine(this);
}

int32_t CPageLine::GetTop() const
{
    return m_page ? m_page->GetLineTop(this) : 0;
}

// Walks down the staves until the target. With a line top of 1000, no extra, a margin of 20 and 30
// above the first staff, that staff starts at 1050. A staff not on this line yields the bottom of
// the last staff's lower space.
int32_t CPageLine::GetStaffTop(const CLineStaff* target) const
{
    int64_t y = int64_t{GetTop()} + m_topExtra + m_verticalMargin;
    for (const auto& staff : m_staves) {
        if (staff.get() == target)
            return ClampToInt32(y + staff->GetSpaceAbove());
        y += int64_t{staff->GetSpaceAbove()} + staff->GetHeight() + staff->GetSpaceBelow();
    }
    return ClampToInt32(y);
}

bool CPageLine::IsStaffVisible(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_visibleStaves.size()
           && m_visibleStaves[static_cast<std::size_t>(index)];
}

// ------------------------------------------------------------ staff markers

void CPageLine::ReleaseStaffMarkers()
{
    // The list is cleared afterwards, so a second call does not release the same slots again.
    if (m_markerPool)
        for (const int32_t index : m_markers)
            m_markerPool->Release(index);
    m_markers.clear();
}

// Gives every non-ossia staff of the part a marker, hidden ones included, so that they can be
// reached from this line. Visible staves are placed at their middle and hidden ones are spread
// between them.
void CPageLine::BuildStaffMarkers()
{
    // Slots from an earlier build go back before new ones are taken; otherwise each
    // RegisterGeometry call would use up more of the pool.
    ReleaseStaffMarkers();
    const CSystem* first = FirstSystem();
    const CSystemManager* manager = first ? first->GetSystemManager() : nullptr;
    if (!m_markerPool || !manager)
        return;
    const int count = manager->GetStaffCount();
    std::vector<int32_t> ys(static_cast<std::size_t>(count), 0);
    std::vector<bool> known(static_cast<std::size_t>(count), false);
    int64_t y = 0;
    for (std::size_t k = 0; k < m_staves.size(); ++k) {
        const CLineStaff& staff = *m_staves[k];
        // Heights count from the top of the first visible staff, so its own space above is left
        // out.
        if (k > 0)
            y += staff.GetSpaceAbove();
        const int index = staff.GetStaffIndex();
        if (index >= 0 && index < count) {
            ys[static_cast<std::size_t>(index)] = ClampToInt32(y + staff.GetHeight() / 2);
            known[static_cast<std::size_t>(index)] = true;
        }
        y += int64_t{staff.GetHeight()} + staff.GetSpaceBelow();
    }
    // Hidden staves lie between their visible neighbours.
    const CLineStaff* head = FirstLineStaff();
    // Anchor for staves hidden above the first visible one. With 30 above and a height of 40 it is
    // -50; if the first visible staff is index 2 at y 20, the step is 70 / 3 = 23, and staves 0
    // and 1 land at -27 and -4.
    const int64_t startValue = head ? -int64_t{head->GetSpaceAbove()} - head->GetHeight() / 2 : 0;
    int lastKnown = -1;
    // Runs one past the last staff on purpose: that extra round places the staves hidden below the
    // last visible one, using the bottom y as their lower anchor.
    for (int index = 0; index <= count; ++index) {
        if (index < count && !known[static_cast<std::size_t>(index)])
            continue;
        const int64_t from = lastKnown >= 0 ? ys[static_cast<std::size_t>(lastKnown)] : startValue;
        const int64_t to = index < count ? ys[static_cast<std::size_t>(index)] : y;
        // At least 1, because index is greater than lastKnown, so the division below is defined.
        const int distance = index - lastKnown;
        for (int hidden = lastKnown + 1; hidden < index; ++hidden)
            ys[static_cast<std::size_t>(hidden)] = ClampToInt32(from + (to - from) / distance * (hidden - lastKnown));
        lastKnown = index;
    }
    for (int index = 0; index < count; ++index) {
        CStaff* staff = manager->GetStaff(index);
        if (!staff || staff->IsOssia())
            continue;
        const int32_t item = m_markerPool->Take();
        CStaffMarker& marker = (*m_markerPool)[item];
        marker.staff = staff;
        marker.line = this;
        // Null for a hidden staff, so users of a marker must check it.
        marker.lineStaff = FindLineStaff(staff);
        marker.y = ys[static_cast<std::size_t>(index)];
        m_markers.push_back(item);
    }
}

// ------------------------------------------------------------ drawing

void CPageLine::RegisterGeometry(CScorePainter& painter)
{
    // The top extra and one margin come before the staves and the second margin after them,
    // matching the sum in GetHeight.
    painter.AdvanceOriginY(m_topExtra + m_verticalMargin);
    const int count = GetLineStaffCount();
    for (int k = 0; k < count; ++k)
        m_staves[static_cast<std::size_t>(k)]->RegisterGeometry(painter, count, k == 0, k == count - 1);
    painter.AdvanceOriginY(m_verticalMargin);
    // Rebuilt here because the markers' positions depend on the current staff heights and spaces.
    BuildStaffMarkers();
}

// Pairs starts with ends in one pass down the staves. The start is tested before the end, so a
// staff carrying both gets a symbol of its own; an end with no open start draws nothing.
void CPageLine::DrawBracketsAndBraces(CScorePainter& painter) const
{
    const CLineStaff* bracketStart = nullptr;
    const CLineStaff* braceStart = nullptr;
    std::size_t braceStartIndex = 0;
    for (std::size_t k = 0; k < m_staves.size(); ++k) {
        const CLineStaff* staff = m_staves[k].get();
        const uint32_t flags = staff->GetGroupFlags();
        if (flags & kGroupBracketStart)
            bracketStart = staff;
        if ((flags & kGroupBracketEnd) && bracketStart) {
            painter.DrawSystemBracket(bracketStart, staff);
            bracketStart = nullptr;
        }
        if (flags & kGroupBraceStart) {
            braceStart = staff;
            braceStartIndex = k;
        }
        if ((flags & kGroupBraceEnd) && braceStart) {
            bool bracketed = false;
            // Looks for a bracket on any staff the brace spans and passes the answer on, so that
            // the painter can take it into account.
            for (std::size_t j = braceStartIndex; j <= k; ++j)
                bracketed = bracketed || (m_staves[j]->GetGroupFlags()
                                          & (kGroupBracket | kGroupBracketStart | kGroupBracketEnd)) != 0;
            painter.DrawSystemBrace(braceStart, staff, bracketed);
            braceStart = nullptr;
        }
    }
}

void CPageLine::DrawStaffNames(CScorePainter& painter) const
{
    const CPart* part = m_page ? m_page->GetPart() : nullptr;
    // The default 5 matches no case below, so no names are drawn unless the setting is present.
    const int32_t mode = layout_settings::ReadDocSetting(part ? part->GetScore() : nullptr,
                                                         layout_settings::kPartNames, 5);
    const bool firstLine = IsFirstLineOfPart();
    const int32_t x = (m_page ? m_page->GetFormat().leftMargin : 0) + m_nameOffset;
    int number = 0;
    for (const auto& staff : m_staves) {
        if (staff->IsOssia())
            continue;
        const CStaff* source = staff->GetStaff();
        // Counted before the null check, so a staff without a source still uses up a number.
        ++number;
        if (!source)
            continue;
        std::string text;
        bool abbreviated = true;
        // Mode 0 gives full names on the part's first line and abbreviations after it, 1 full
        // names on the first line alone, 2 abbreviations on all lines, 3 abbreviations on the
        // first line alone, and 4 numbers.
        switch (mode) {
        case 0:
            abbreviated = !firstLine;
            text = firstLine ? source->GetName() : source->GetAbbreviation();
            break;
        case 1:
            abbreviated = false;
            if (firstLine)
                text = source->GetName();
            break;
        case 2: text = source->GetAbbreviation(); break;
        case 3:
            if (firstLine)
                text = source->GetAbbreviation();
            break;
        case 4: {
            const int position = staff->GetIndexAmongNonOssia();
            char buffer[16];
            // Position 2 prints "3."; if the position is negative, the running count of non-ossia
            // staves is used instead.
            std::snprintf(buffer, sizeof buffer, "%i.", (position >= 0 ? position : number - 1) + 1);
            text = buffer;
            break;
        }
        default: break;
        }
        if (!text.empty())
            painter.DrawPartName(staff.get(), text, x, abbreviated);
    }
}

void CPageLine::Draw(CScorePainter& painter, const DeviceRect* clip, ILayoutController* controller)
{
    if (m_staves.empty())
        return;
    const CPart* part = m_page ? m_page->GetPart() : nullptr;
    const CScore* score = part ? part->GetScore() : nullptr;
    const uint32_t graphs = controller ? controller->GetShownGraphs() : 0;
    painter.PushStateColour(8, -1);
    // Brackets and names are drawn before the origin moves by the left indent.
    DrawBracketsAndBraces(painter);
    DrawStaffNames(painter);
    painter.PushOrigin();
    painter.SetOriginX(painter.GetOriginX() + m_leftIndent);
    for (const auto& staff : m_staves)
        staff->Draw(painter, controller, m_entries, clip);
    const bool lyrics = layout_settings::ReadDocSetting(score, layout_settings::kLyricAppearance, 0) == 0;
    // A second pass, so that rectangles, lyrics and graphs of one staff are painted over the
    // bodies of all staves, including the next one down.
    for (const auto& staff : m_staves) {
        staff->DrawRects(painter, controller, clip);
        if (lyrics)
            staff->DrawLyrics(painter);
        if (graphs & kVelocityGraph)
            staff->DrawVelocityGraph(painter);
        // The tempo graph appears once per line, on the first staff that is not an ossia.
        if ((graphs & kTempoGraph) && staff.get() == FirstNonOssiaStaff())
            staff->DrawTempoGraph(painter, m_entries, FirstSystem());
    }
    m_staves.back()->DrawBarlines(painter, clip);
    if (controller && controller->GetCurrentLine() == this) {
        CLineStaff* row = controller->GetCurrentStaffRow();
        // The controller's row is matched against this line's own staves by address before it is
        // used, so a row from another line is ignored.
        if ((controller->GetEditingState() & ILayoutController::kEditChunkItems) && row
            && std::any_of(m_staves.begin(), m_staves.end(), [row](const auto& staff) { return staff.get() == row; }))
            row->DrawChunkItems(painter);
        if (controller->ShowsStaffMarkers())
            PlaceStaffMarkers(painter);
    }
    // The origin and the colour pushed above must both be popped, or the next line would be drawn
    // shifted and in the wrong colour state. The early return for an empty line comes before
    // either push.
    painter.PopOrigin();
    painter.PopColour(1);
}

void CPageLine::MarkCurrentLine(CScorePainter& painter) const
{
    // A line without staves has no front or back element to pass, so it is skipped.
    if (!m_staves.empty())
        painter.DrawSystemHighlight(m_staves.front().get(), m_staves.back().get());
}

void CPageLine::MarkCurrentStaves(CScorePainter& painter) const
{
    if (!m_staves.empty())
        painter.DrawStaffBands(m_staves.front().get(), m_staves.back().get());
}
