// The page line's edits (spacing, margins, indents, widths, merges, staff
// order, splitting at a barline) and its nearest-staff search.

#include <algorithm>
#include <cmath>
#include <limits>

#include "score/edit/EditTransaction.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "platform/MessageService.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "platform/Saturate.h"

namespace {

constexpr uint32_t kMergeRefused = 61471;
// Room taken from each side of a split barline.
constexpr int32_t kSplitGap = 1800;

// The fraction is cut toward zero and the range saturates, so 3e9 becomes 2147483647. std::clamp
// lets NaN through, and casting NaN to an integer is undefined, which is why it is caught first
// and becomes 0.
int32_t Truncate32(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

} // namespace

// Measures the squared distance from the point to each staff's box, 0 inside it, and gives back
// the smallest. The box height is scaled by the zoom to match y, and dy is scaled back so both
// axes weigh alike: at zoom 200 a height of 1000 spans 2000, and a point 50 above the top counts
// as 25, a cost of 625.
int32_t CPageLine::FindNearestStaff(int32_t x, int y, const CScorePainter& painter, CLineStaff*& nearest) const
{
    nearest = nullptr;
    if (m_staves.empty())
        return 0x7FFFFFFF;
    // A scale of zero or less falls back to 100, since dy is divided by the zoom below.
    const double zoom = painter.GetScale() > 0 ? painter.GetScale() : 100.0;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& staff : m_staves) {
        double dx = 0;
        if (x < staff->GetXStart())
            dx = static_cast<double>(staff->GetXStart()) - x;
        else if (x > staff->GetXEnd())
            dx = static_cast<double>(x) - staff->GetXEnd();
        const double bottom = staff->GetBottomY();
        const double top = bottom - staff->GetHeight() * zoom / 100.0;
        double dy = 0;
        if (y < top)
            dy = top - y;
        else if (y > bottom)
            dy = y - bottom;
        dy = dy * 100.0 / zoom;
        const double cost = dx * dx + dy * dy;
        // The strict comparison keeps the earlier staff when two are equally near.
        if (cost < best) {
            best = cost;
            nearest = staff.get();
        }
    }
    // A distance above 46340 squares past the int32_t range and saturates. The result then equals
    // that of an empty line, but nearest is set, so callers tell the two apart by the pointer.
    return best >= 2147483647.0 ? 0x7FFFFFFF : static_cast<int32_t>(best);
}

// Each staff owns four consecutive entries, one per voice: voice 1 of staff 2 sets entry 9. Staves
// whose index falls outside the table are skipped, and staves not on this line stay 0.
void CPageLine::GetVoiceTable(std::array<int32_t, kVoiceTableSize>& table) const
{
    table.fill(0);
    for (const auto& staff : m_staves) {
        const int index = staff->GetStaffIndex();
        if (index < 0 || index >= static_cast<int>(kVoiceTableSize / 4))
            continue;
        for (int voice = 0; voice < 4; ++voice)
            if (staff->UsesVoice(voice))
                table[static_cast<std::size_t>(4 * index + voice)] = 1;
    }
}

// ------------------------------------------------------------ edits

void CPageLine::ApplyVoiceTable(CEditTransaction* transaction, const std::array<int32_t, kVoiceTableSize>& table,
                                bool toEnd)
{
    for (const auto& staff : m_staves) {
        const int index = staff->GetStaffIndex();
        if (index < 0 || index >= static_cast<int>(kVoiceTableSize / 4))
            continue;
        // Acts on the entries that are 0, so a table filled by GetVoiceTable picks the voices that
        // a staff does not use.
        for (int voice = 0; voice < 4; ++voice)
            if (table[static_cast<std::size_t>(4 * index + voice)] == 0)
                staff->ApplyVoiceValue(transaction, voice, toEnd);
    }
}

// Without follow these are the line's own systems; with it, the chain from the line's first system
// to its last link, past the end of this line. The list is a separate copy of the pointers, so
// callers do not iterate over m_entries while they edit. An empty line has no first system and
// gives an empty list.
std::vector<CSystem*> CPageLine::SystemsToEdit(bool follow) const
{
    std::vector<CSystem*> systems;
    if (!follow) {
        for (const PlacementEntry& entry : m_entries)
            systems.push_back(entry.system);
        return systems;
    }
    for (CSystem* system = FirstSystem(); system; system = system->GetNext())
        systems.push_back(system);
    return systems;
}

void CPageLine::SetStaffVisibleUndoable(CEditTransaction* transaction, int staffIndex, bool follow)
{
    for (CSystem* system : SystemsToEdit(follow))
        if (CMeasure* measure = system->GetMeasure(staffIndex))
            measure->SetVisibleUndoable(transaction, true);
}

// Widens the staff to the unbroken run of above-ossias before it and below-ossias after it. With
// staves 0 and 1 above-ossias, 2 normal and 3 a below-ossia, clearing staff 2 clears 0 to 3. The
// staff manager is reached through the first system, so an empty line changes nothing.
void CPageLine::ClearStaffGroupUndoable(CEditTransaction* transaction, int staffIndex, bool follow)
{
    const CSystem* first = FirstSystem();
    const CSystemManager* manager = first ? first->GetSystemManager() : nullptr;
    if (!manager || staffIndex < 0 || staffIndex >= manager->GetStaffCount())
        return;
    // The ossia staves attached to the staff go with it.
    int from = staffIndex;
    while (from > 0 && manager->GetStaff(from - 1)->GetOssiaKind() == CStaff::kOssiaAbove)
        --from;
    int to = staffIndex;
    while (to + 1 < manager->GetStaffCount() && manager->GetStaff(to + 1)->GetOssiaKind() == CStaff::kOssiaBelow)
        ++to;
    for (CSystem* system : SystemsToEdit(follow))
        for (int index = from; index <= to; ++index)
            if (CMeasure* measure = system->GetMeasure(index))
                measure->ClearUndoable(transaction, true);
}

void CPageLine::SetStaffSpacingUndoable(CEditTransaction* transaction, int lineStaffIndex, int32_t above,
                                        int32_t below, int32_t staffSpace, bool follow)
{
    const CLineStaff* staff = GetLineStaff(lineStaffIndex);
    if (!staff)
        return;
    // The argument counts staves within this line, but measures are looked up by the staff's own
    // index, so it is translated first.
    const int index = staff->GetStaffIndex();
    for (CSystem* system : SystemsToEdit(follow))
        if (CMeasure* measure = system->GetMeasure(index))
            measure->SetSpacingUndoable(transaction, above, below, staffSpace);
}

void CPageLine::SetVerticalMarginUndoable(CEditTransaction* transaction, int32_t value, bool follow)
{
    for (CSystem* system : SystemsToEdit(follow))
        system->SetParamUndoable(transaction, 0, value);
}

void CPageLine::SetTopExtraUndoable(CEditTransaction* transaction, int32_t value)
{
    if (CSystem* first = FirstSystem())
        first->SetParamUndoable(transaction, 4, value);
}

// Writes the same param as SetTopExtraUndoable, but on each system of the line instead of the
// first alone.
void CPageLine::SetTopExtraAllUndoable(CEditTransaction* transaction, int32_t value)
{
    for (CSystem* system : SystemsToEdit(false))
        system->SetParamUndoable(transaction, 4, value);
}

void CPageLine::SetNameOffsetUndoable(CEditTransaction* transaction, int32_t value)
{
    for (CSystem* system : SystemsToEdit(false))
        system->SetParamUndoable(transaction, 3, value);
}

void CPageLine::SetLeftIndentUndoable(CEditTransaction* transaction, int32_t value)
{
    // Must come before the write: when no system follows the line, the copy works with the first
    // system itself, and it has to see that system's params as they were before this edit.
    CopyParamsToNextSystems(transaction);
    if (CSystem* first = FirstSystem())
        first->SetParamUndoable(transaction, 1, value);
}

void CPageLine::SetRightIndentUndoable(CEditTransaction* transaction, int32_t value)
{
    CopyParamsToNextSystems(transaction);
    if (CSystem* first = FirstSystem())
        first->SetParamUndoable(transaction, 2, value);
}

void CPageLine::CopyParamsToSystems(CEditTransaction* transaction, CSystem* source)
{
    if (!source)
        return;
    // Starts at 1, so the line's first system is left out and a line of one system is unchanged.
    for (std::size_t i = 1; i < m_entries.size(); ++i)
        source->CopyParamsFromUndoable(m_entries[i].system, transaction, false, false);
}

// Prefers the system right after this line; at the end of the chain it falls back to the line's
// own first system. An empty line passes null, which CopyParamsToSystems ignores.
void CPageLine::CopyParamsToNextSystems(CEditTransaction* transaction)
{
    CSystem* last = LastSystem();
    CSystem* following = last ? last->GetNext() : nullptr;
    CopyParamsToSystems(transaction, following ? following : FirstSystem());
}

void CPageLine::FixSystemWidthsUndoable(CEditTransaction* transaction)
{
    for (const PlacementEntry& entry : m_entries)
        entry.system->ResizeUndoable(transaction, entry.system->GetEffectiveWidth());
}

void CPageLine::StretchSystemsUndoable(CEditTransaction* transaction, int32_t delta)
{
    // Without an available width there is nothing to scale by.
    if (m_availableWidth < 1)
        return;
    // With 10000 available and a delta of 5000 the factor is 1.5, so a width of 2001 becomes 3001.
    // Each width is truncated separately, so the sum can fall slightly short of the full delta.
    // Adding in double avoids integer overflow.
    const double factor = (static_cast<double>(m_availableWidth) + delta) / m_availableWidth;
    for (const PlacementEntry& entry : m_entries)
        entry.system->ResizeUndoable(transaction, Truncate32(entry.system->GetEffectiveWidth() * factor));
}

CPageLine* CPageLine::Neighbour(bool next) const
{
    if (!m_page)
        return nullptr;
    return next ? m_page->GetNextLine(this, true) : m_page->GetPreviousLine(this, true);
}

// Makes the same test as MergeWithUndoable, but tells the user on refusal. A missing neighbour is
// refused like a differing system count.
bool CPageLine::CanMergeWith(bool next) const
{
    const CPageLine* other = Neighbour(next);
    if (other && other->GetSystemCount() == GetSystemCount())
        return true;
    ShowMessage(kMergeRefused, MB_OK | MB_ICONERROR);
    return false;
}

bool CPageLine::CanMergeWithNext() const
{
    return CanMergeWith(true);
}

bool CPageLine::CanMergeWithPrevious() const
{
    return CanMergeWith(false);
}

bool CPageLine::MergeWithUndoable(CEditTransaction* transaction, bool next)
{
    const CPageLine* other = Neighbour(next);
    if (!other || other->GetSystemCount() != GetSystemCount())
        return false;
    // The lower line is stacked into the upper one whichever line the call came from, so only the
    // direction flag decides which of them is this line.
    const CPageLine& upper = next ? *this : *other;
    const CPageLine& lower = next ? *other : *this;
    // The pairs are taken first: stacking removes the lower line's systems.
    std::vector<std::pair<CSystem*, CSystem*>> pairs;
    for (int n = 0; n < GetSystemCount(); ++n)
        pairs.emplace_back(lower.GetSystem(n), upper.GetSystem(n));
    // Stops at the first pair that fails; pairs stacked before it remain as edits in the
    // transaction.
    for (const auto& [from, into] : pairs)
        if (!from->StackIntoUndoable(into, transaction))
            return false;
    return true;
}

bool CPageLine::MergeWithPreviousUndoable(CEditTransaction* transaction)
{
    return MergeWithUndoable(transaction, false);
}

bool CPageLine::MergeWithNextUndoable(CEditTransaction* transaction)
{
    return MergeWithUndoable(transaction, true);
}

// Mode 8 reaches only the last system, and the ones before it get 0: three systems receive 0, 0,
// 8. Another mode goes to each system unchanged.
void CPageLine::ApplyStaffOrder(const std::vector<int>& targets, int expectedCount, CEditTransaction* transaction,
                                int mode)
{
    constexpr int kRunToTheEnd = 8;
    const int count = GetSystemCount();
    for (int n = 0; n < count; ++n)
        GetSystem(n)->ReorderStavesUndoable(targets, expectedCount, transaction,
                                            n + 1 < count && mode == kRunToTheEnd ? 0 : mode);
}

void CPageLine::SplitAtBarlineUndoable(CEditTransaction* transaction, const CBarlineChunk* barline, int32_t shift)
{
    CSystem* first = FirstSystem();
    if (!first || !barline)
        return;
    CSystem* before = nullptr;
    CSystem* after = nullptr;
    // Both systems belong to the line.
    for (std::size_t i = 1; i < m_entries.size(); ++i)
        if (m_entries[i].system->GetStartBarline() == barline || m_entries[i - 1].system->GetEndBarline() == barline) {
            before = m_entries[i - 1].system;
            after = m_entries[i].system;
        }
    if (!before || !after)
        return;
    // Read before the edits, so the param written from it below rests on the line's height as it
    // stood.
    const int32_t height = GetHeight();
    // With a param of 500 and a shift of 3000 this gives 500 + 3000 + 1800 = 5300. The sums here
    // run in 64 bits and are clamped, so extreme values saturate instead of wrapping.
    after->SetParamUndoable(transaction, 1, ClampToInt32(int64_t{first->GetParam(1)} + shift + kSplitGap));
    // The counterpart on the other side: a param of 100, 12000 available and a shift of 3000 give
    // 100 + 12000 - 3000 + 1800 = 10900.
    first->SetParamUndoable(transaction, 2,
                            ClampToInt32(int64_t{first->GetParam(2)} + m_availableWidth - shift + kSplitGap));
    before->ResizeUndoable(transaction, ClampToInt32(int64_t{before->GetWidth()} - kSplitGap));
    after->ResizeUndoable(transaction, ClampToInt32(int64_t{after->GetWidth()} - kSplitGap));
    // Lowers the value by a whole line height: a top extra of 400 and a height of 5000 give -4600.
    after->SetParamUndoable(transaction, 4, ClampToInt32(int64_t{m_topExtra} - height));
    // The smaller count keeps the slot valid in both systems.
    const int slotCount = std::min(first->GetMeasureCount(), after->GetMeasureCount());
    for (int slot = 0; slot < slotCount; ++slot) {
        const CMeasure* source = first->GetMeasure(slot);
        CMeasure* target = after->GetMeasure(slot);
        if (!source || !target)
            continue;
        for (const int param : {CMeasure::kSpaceAbove, CMeasure::kLineSpacing, CMeasure::kSpaceBelow,
                                CMeasure::kPositionWord})
            target->SetParamUndoable(transaction, param, source->GetParam(param));
    }
}

// ------------------------------------------------------------ staff markers

void CPageLine::PlaceStaffMarkers(CScorePainter& painter)
{
    // Returning before PushOrigin keeps the push and pop balanced.
    const CLineStaff* first = FirstLineStaff();
    if (!first || !m_markerPool)
        return;
    painter.PushOrigin();
    painter.SelectStaffGeometry(first);
    painter.SetOriginFromStaff();
    const int x = painter.DeviceX(0);
    for (const int32_t index : m_markers) {
        CStaffMarker& marker = (*m_markerPool)[index];
        // The drawn rectangle is stored in the shared pool because FindStaffMarkerAt tests against
        // it; drawing has to come first, and again after the view changes, for hits to match the
        // screen.
        const DeviceRect rect = painter.DrawSystemMarker(x, marker.y);
        marker.left = rect.left;
        marker.top = rect.top;
        marker.right = rect.right;
        marker.bottom = rect.bottom;
    }
    painter.PopOrigin();
}

// Takes device coordinates, like the stored rectangles. Edges count as inside, and where markers
// overlap the first in m_markers order wins.
CStaffMarker* CPageLine::FindStaffMarkerAt(int x, int y) const
{
    if (!m_markerPool)
        return nullptr;
    for (const int32_t index : m_markers) {
        CStaffMarker& marker = (*m_markerPool)[index];
        if (x >= marker.left && x <= marker.right && y >= marker.top && y <= marker.bottom)
            return &marker;
    }
    return nullptr;
}

CStaffMarker* CPageLine::FindStaffMarker(const CStaff* staff) const
{
    if (!m_markerPool)
        return nullptr;
    for (const int32_t index : m_markers)
        if ((*m_markerPool)[index].staff == staff)
            return &(*m_markerPool)[index];
    return nullptr;
}
