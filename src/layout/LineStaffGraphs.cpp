// The velocity and tempo graphs of a line staff: their items, drawing and
// the edits made through them.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePainter.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/VerticalEvent.h"
#include "platform/Saturate.h"

namespace {

// Computes and draws a velocity graph and a tempo graph over one staff row, and turns gestures on
// them into undoable edits. Both place values linearly above kGraphBase and measure x from the
// row's left end. Velocity items only mark where a column can be hit; the drawn heights are
// computed again from the chunks on each draw. Tempo items are the curve itself, gathered from the
// rows of the line and replayed left to right. Either list is built when a draw finds its built
// flag unset, and holds pool indexes whose records name this staff as owner.
constexpr int32_t kGraphBase = CLineStaff::kGraphBase;
// Graph height per unit of velocity: 85 stands 85 * 44 = 3740 above the base.
constexpr int32_t kVelocityStep = 44;
constexpr int32_t kTempoStep = 33;
// The slowest tempo lies on the base line itself. Together with the fastest it bounds the two ends
// of an accelerando, but not the values of tempo marks.
constexpr int32_t kSlowestTempo = 30;
constexpr int32_t kFastestTempo = 200;
constexpr int32_t kDefaultTempo = 120;
constexpr int32_t kDefaultVelocity = 85;
constexpr int32_t kOwnStaffFlag = 0x08000000;
// Clears bits 24 to 27 and bit 29 of a position word, kOwnStaffFlag among them, so that the rest
// can be compared with plain graph heights.
constexpr uint32_t kReferenceMask = 0xD0FFFFFF;
constexpr Tag kAccelerandoPieceTag = MakeTag("acc~");
constexpr Tag kCrescendoPieceTag = MakeTag("cre~");
constexpr Tag kHairpinPieceTag = MakeTag("dyn~");
constexpr Tag kTempoMarkTag = MakeTag("temk");
constexpr Tag kTempoWordTag = MakeTag("temp");

// Takes 64 bits so that the product cannot overflow before the clamp.
int32_t VelocityPosition(int64_t velocity)
{
    return ClampToInt32(kGraphBase + velocity * kVelocityStep);
}

// Tempo 120 stands (120 - 30) * 33 = 2970 above the base.
int32_t TempoPosition(int64_t tempo)
{
    return ClampToInt32(kGraphBase + (tempo - kSlowestTempo) * kTempoStep);
}

// Inverse of TempoPosition for heights on a whole tempo; a height between two tempos is cut by the
// integer division, so 2980 above the base still gives 120.
int32_t TempoOfPosition(int32_t position)
{
    return static_cast<int32_t>((int64_t{position} - kGraphBase) / kTempoStep + kSlowestTempo);
}

// A chunk without a measure or system gets -1, so two such chunks compare as being in the same
// system.
int SystemIndexOf(const CMeasureChunk& chunk)
{
    const CMeasure* measure = chunk.GetMeasure();
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    return system ? system->GetIndex() : -1;
}

// Time length that a span passes when it leaves the chunk's system; 0 when there is no system,
// which adds nothing to an offset.
int32_t SystemLengthOf(const CMeasureChunk& chunk)
{
    const CMeasure* measure = chunk.GetMeasure();
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    return system ? system->GetLongestMeasure() : 0;
}

// A column of a row: its x in the row and its time in its measure.
struct RowEvent {
    const CVerticalEventChunk* event = nullptr;
    int64_t x = 0;
    int64_t time = 0;
};

} // namespace

// Start and end time of a span over its members, the lengths of the systems
// left behind added on.
std::pair<int64_t, int64_t> GetSpanTimes(const std::vector<CVerticalEventChunk*>& members)
{
    if (members.empty())
        return {0, 0};
    const int64_t start = members.front()->GetTime();
    int64_t offset = 0;
    for (std::size_t n = 1; n < members.size(); ++n)
        if (SystemIndexOf(*members[n]) != SystemIndexOf(*members[n - 1]))
            offset += SystemLengthOf(*members[n - 1]);
    return {start, members.back()->GetTime() + offset};
}

// Detaches a record only if its index is in range and this staff still owns it, since a record now
// held by another owner must keep its contents. This has to come before ReleaseIndexes hands the
// indexes back.
void CLineStaff::ReleaseGraphItems(std::vector<int32_t>& list, CChunkRect::Pool* pool)
{
    // The chunks do not list graph items: the records go straight back.
    if (pool)
        for (const int32_t index : list)
            if (index >= 0 && index < pool->Capacity() && (*pool)[index].GetOwner() == this)
                (*pool)[index].Detach();
    ReleaseIndexes(list, pool);
}

// Adds up the widths of the measures before the wanted one. A measure of the same system matches
// too, so a measure from another staff finds its counterpart here. Returns -1 for null or when
// nothing matches; callers must test for it before using the sum.
int64_t CLineStaff::MeasureRowX(const CMeasure* measure) const
{
    int64_t x = 0;
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    for (const CMeasure* each : m_measures) {
        if (each == measure || (system && each->GetSystem() == system))
            return x;
        x += each->GetScaledSystemWidth();
    }
    return -1;
}

// On false, x is left untouched. A true result also proves that the chunk has a measure, because
// MeasureRowX gives -1 for null; BuildTempoItems relies on that.
bool CLineStaff::RowXOf(const CMeasureChunk& chunk, int32_t& x) const
{
    const CMeasure* measure = chunk.GetMeasure();
    const int64_t rowX = MeasureRowX(measure);
    if (rowX < 0)
        return false;
    x = ClampToInt32(rowX + measure->PositionToDrawX(chunk.GetXPosition()));
    return true;
}

// ------------------------------------------------------------ velocity

void CLineStaff::BuildVelocityItems()
{
    ReleaseVelocityItems();
    if (!m_velocityPool || !m_rects)
        return;
    for (const int32_t index : m_rectItems) {
        const CChunkRect& item = (*m_rects)[index];
        auto* column = dynamic_cast<CVerticalEventChunk*>(item.GetChunk());
        if (!column || column->CountNoteHeads() == 0)
            continue;
        const int32_t x = item.Left();
        const int32_t taken = m_velocityPool->Take();
        CChunkRect& record = (*m_velocityPool)[taken];
        record.Set(column, ClampToInt32(int64_t{x} - 4), kOwnStaffFlag | kGraphBase, x, kOwnStaffFlag | kVelocityTop,
                   ClampToInt32(int64_t{x} - 4));
        record.SetOwner(this);
        m_velocityItems.push_back(taken);
    }
    m_velocityBuilt = true;
}

// Returns pairs of rect index and graph height, in row order. The first pass takes each column's
// own average velocity, the second replaces the heights of columns under crescendo and hairpin
// pieces. Only the display values change, not the chunks.
std::vector<std::pair<int32_t, int32_t>> CLineStaff::ComputeVelocityPositions()
{
    std::vector<std::pair<int32_t, int32_t>> positions;
    if (!m_rects)
        return positions;
    std::unordered_map<const CChunk*, std::size_t> byColumn;
    for (const int32_t index : m_rectItems) {
        const auto* column = dynamic_cast<const CVerticalEventChunk*>((*m_rects)[index].GetChunk());
        if (!column || column->CountNoteHeads() == 0)
            continue;
        // Remembers where the column's entry is, so that the second pass can overwrite it in
        // place.
        byColumn.emplace(column, positions.size());
        positions.emplace_back(index, VelocityPosition(column->GetAverageVelocity()));
    }
    for (const int32_t index : m_rectItems) {
        const CChunk* chunk = (*m_rects)[index].GetChunk();
        if (!chunk || (chunk->GetTag() != kCrescendoPieceTag && chunk->GetTag() != kHairpinPieceTag))
            continue;
        const auto* piece = dynamic_cast<const CLongChunk*>(chunk);
        const CLongChunkData* data = piece ? piece->GetData() : nullptr;
        int32_t a = 0;
        int32_t b = 0;
        // Equal end values describe no change, so the columns keep their own heights.
        if (!data || !data->GetSpanValues(a, b) || a == b)
            continue;
        std::vector<CVerticalEventChunk*> members;
        data->CollectMemberEvents(members);
        if (members.empty())
            continue;
        const auto [start, end] = GetSpanTimes(members);
        int64_t offset = 0;
        for (std::size_t n = 0; n < members.size(); ++n) {
            // Adds up system lengths just as GetSpanTimes does, so that the last member reaches
            // exactly the end value. It must run before the lookup below: members outside this row
            // are skipped there but still move the offset.
            if (n > 0 && SystemIndexOf(*members[n]) != SystemIndexOf(*members[n - 1]))
                offset += SystemLengthOf(*members[n - 1]);
            const auto found = byColumn.find(members[n]);
            if (found == byColumn.end())
                continue;
            const int own = members[n]->GetAverageVelocity();
            int64_t value = own;
            // Only columns at the default velocity follow the span; one with another velocity
            // keeps it. The value is read from the chunk, not from an earlier result, so
            // overlapping spans do not add up: the later piece in the row wins.
            if (own == kDefaultVelocity) {
                value = a;
                // A span without length would divide by zero; its columns take the start value.
                if (end - start >= 1) {
                    // From 50 to 90 over 1920, a member at 960 gets a step of 40 * 960 / 1920 = 20
                    // and so 70. The step is a magnitude; the line below gives it its direction,
                    // so 90 to 50 also yields 70.
                    const int64_t step = std::llabs(int64_t{b} - a) * (members[n]->GetTime() + offset - start)
                                         / (end - start);
                    value = b > a ? a + step : a - step;
                }
            }
            positions[found->second].second = VelocityPosition(value);
        }
    }
    return positions;
}

// Lines are drawn from the computed heights, not from the items, which are built here for later
// edits. The origin pushed here must be popped on the way out.
void CLineStaff::DrawVelocityGraph(CScorePainter& painter)
{
    if (IsOssia() || !m_rects)
        return;
    if (!m_velocityBuilt)
        BuildVelocityItems();
    const auto positions = ComputeVelocityPositions();
    painter.PushOrigin();
    painter.SelectStaffGeometry(this);
    painter.SetOriginFromStaff();
    for (const auto& [index, position] : positions)
        painter.DrawInsertionLine(ClampToInt32(int64_t{(*m_rects)[index].Left()} - 2), position);
    painter.PopOrigin();
}

// Sets the velocities of the columns under a straight stroke from the first point to the second.
// Returns true only if at least one velocity changed, and false for a vertical stroke, which has
// no slope.
bool CLineStaff::DrawVelocityLineUndoable(CEditTransaction* transaction, int32_t x1, int32_t y1, int32_t x2,
                                          int32_t y2)
{
    if (x1 == x2 || !m_velocityPool)
        return false;
    if (!m_velocityBuilt)
        BuildVelocityItems();
    // The points may carry the staff flag in their words; without masking, the heights would be
    // far off the graph's scale.
    y1 = static_cast<int32_t>(static_cast<uint32_t>(y1) & kReferenceMask);
    y2 = static_cast<int32_t>(static_cast<uint32_t>(y2) & kReferenceMask);
    // Orders the points left to right for the range test below. Both coordinates are swapped, so
    // the line stays the same.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const double slope = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
    // Only columns still in the row: a deleted chunk has left the rect list.
    std::unordered_map<const CChunk*, bool> live;
    if (m_rects)
        for (const int32_t index : m_rectItems)
            live.emplace((*m_rects)[index].GetChunk(), true);
    bool changed = false;
    // Walks a copy of the list, so that a change to m_velocityItems during an edit cannot upset
    // the loop.
    for (const int32_t index : std::vector<int32_t>(m_velocityItems)) {
        const CChunkRect& item = (*m_velocityPool)[index];
        auto* column = dynamic_cast<CVerticalEventChunk*>(item.GetChunk());
        // Records begin 4 left of the column's x, so this is x - 2, the same place where
        // DrawVelocityGraph draws the line. Both ends of the stroke count as inside.
        const int64_t x = int64_t{item.Left()} + 2;
        if (!column || !live.count(column) || x < x1 || x > x2)
            continue;
        // A stroke running off the graph is held at its base or top instead of giving a velocity
        // out of range.
        const int64_t position =
            std::clamp<int64_t>(y1 + static_cast<int64_t>(slope * static_cast<double>(x - x1)), kGraphBase,
                                kVelocityTop);
        // Rounds down to a whole velocity: 1000 above the base gives 1000 / 44 = 22.
        const int velocity = static_cast<int>((position - kGraphBase) / kVelocityStep);
        // Columns already at this velocity are left alone, which keeps empty edits out of the
        // transaction.
        if (velocity != column->GetAverageVelocity()) {
            column->SetVelocity(transaction, velocity);
            changed = true;
        }
    }
    return changed;
}

// ------------------------------------------------------------ tempo

int32_t CLineStaff::ClampedRowX(const CMeasureChunk& chunk) const
{
    int32_t x = 0;
    if (RowXOf(chunk, x))
        return x;
    // A member on another line: the row's start or end.
    int64_t width = 0;
    for (const CMeasure* each : m_measures)
        width += each->GetScaledSystemWidth();
    const CMeasure* first = GetMeasure(0);
    const CSystem* system = first ? first->GetSystem() : nullptr;
    return system && SystemIndexOf(chunk) > system->GetIndex() ? ClampToInt32(width) : 0;
}

// Works in two passes: accelerandos as ramps, then tempo marks as single steps put among them.
// Each item keeps its height in both position words. The old items are released first, so a
// rebuild does not double them.
void CLineStaff::BuildTempoItems()
{
    ReleaseTempoItems();
    if (!m_tempoPool)
        return;
    CChunkRect::Pool& pool = *m_tempoPool;
    const auto itemX = [&pool](int32_t index) { return pool[index].Left(); };
    // Takes a pool record and puts its index at the given place in the list. List order matters
    // more than x: DrawTempoGraph replays the items in this order.
    const auto insertAt = [&](std::size_t at, CChunk* chunk, int64_t x, int32_t position, int64_t value) {
        const int32_t taken = pool.Take();
        pool[taken].Set(chunk, ClampToInt32(x), position, ClampToInt32(x + 5), position, ClampToInt32(value));
        pool[taken].SetOwner(this);
        m_tempoItems.insert(m_tempoItems.begin() + static_cast<std::ptrdiff_t>(at), taken);
    };
    // Gives the place before the first item at or right of x, or the end of the list. A new item
    // therefore goes ahead of one at the same x, and the one already there has the last word on
    // the level.
    const auto firstAtOrAfter = [&](int64_t x) {
        return static_cast<std::size_t>(
            std::find_if(m_tempoItems.begin(), m_tempoItems.end(), [&](int32_t i) { return itemX(i) >= x; })
            - m_tempoItems.begin());
    };
    // Tempo holds for the whole line, so marks on any of its rows appear in this row's graph.
    // Without a line, only this row is read.
    std::vector<CLineStaff*> rows;
    if (m_line)
        for (int n = 0; n < m_line->GetLineStaffCount(); ++n)
            rows.push_back(m_line->GetLineStaff(n));
    else
        rows.push_back(this);

    // Accelerandos: a span over two systems is built once.
    std::pair<int, int> remembered{-1, -1};
    std::unordered_map<const CChunk*, int32_t> ownRects;
    if (m_rects)
        for (const int32_t index : m_rectItems)
            ownRects.emplace((*m_rects)[index].GetChunk(), index);
    for (const CLineStaff* row : rows) {
        for (CMeasureChunk* chunk = row->NextChunk(nullptr, kAccelerandoPieceTag); chunk;
             chunk = row->NextChunk(chunk, kAccelerandoPieceTag)) {
            const auto* piece = dynamic_cast<const CLongChunk*>(chunk);
            const CLongChunkData* data = piece ? piece->GetData() : nullptr;
            int32_t f1 = 0;
            int32_t f2 = 0;
            if (!data || !data->GetSpanValues(f1, f2))
                continue;
            std::vector<CVerticalEventChunk*> members;
            data->CollectMemberEvents(members);
            // A ramp needs two different ends.
            if (members.size() < 2 || members.front() == members.back())
                continue;
            const CVerticalEventChunk& first = *members.front();
            const CVerticalEventChunk& last = *members.back();
            const std::pair<int, int> pair{SystemIndexOf(first), SystemIndexOf(last)};
            // The pieces of one span in two systems report the same pair of systems. Spans within
            // one system are never skipped here, since several may share it.
            if (pair == remembered && pair.first != pair.second)
                continue;
            remembered = pair;
            const int32_t s = ClampedRowX(first);
            const int32_t e = ClampedRowX(last);
            const auto own = ownRects.find(&last);
            // Width of the last column if it is in this row, so that the ramp's return to the old
            // tempo falls behind that column; otherwise 0.
            const int64_t w = own != ownRects.end() && m_rects
                                  ? int64_t{(*m_rects)[own->second].Right()} - (*m_rects)[own->second].Left()
                                  : 0;
            std::size_t at = firstAtOrAfter(s);
            // The level just before the ramp, which it scales and returns to; with no item before
            // it, the default tempo.
            const int32_t beforePosition = at > 0 ? pool[m_tempoItems[at - 1]].TopWord() : TempoPosition(kDefaultTempo);
            const int64_t tempo = TempoOfPosition(beforePosition);
            // The span values are percentages of the tempo before. With 120 and values 100 and
            // 150, the ramp runs from 120 to 180.
            const int64_t startTempo = std::clamp<int64_t>(tempo * f1 / 100, kSlowestTempo, kFastestTempo);
            const int64_t endTempo = std::clamp<int64_t>(tempo * f2 / 100, kSlowestTempo, kFastestTempo);
            const int32_t startPosition = TempoPosition(startTempo);
            // Height of one of ten equal steps: from 120 to 180 it is 60 * 33 / 10 = 198, so the
            // last point stands 1980 above the first.
            const int64_t step = (endTempo - startTempo) * kTempoStep / 10;
            // Eleven points, both ends included. Advancing the place with each insertion keeps
            // them in order and together.
            for (int k = 0; k <= 10; ++k) {
                const auto x = static_cast<int64_t>(s + k * (static_cast<double>(e) - s) / 10);
                insertAt(at++, chunk, x, ClampToInt32(startPosition + k * step), x);
            }
            // Closes the ramp by dropping back to the level before it; without this item the end
            // tempo would last until the next item.
            insertAt(at, chunk, int64_t{e} + w, beforePosition, e);
        }
    }

    // Tempo marks, carried over by musical time from the other rows.
    const auto eventsOf = [](const CLineStaff& row, const CSystem* system) {
        std::vector<RowEvent> events;
        if (!row.m_rects)
            return events;
        for (const int32_t index : row.m_rectItems) {
            const auto* column = dynamic_cast<const CVerticalEventChunk*>((*row.m_rects)[index].GetChunk());
            int32_t x = 0;
            if (!column || !column->GetMeasure() || column->GetMeasure()->GetSystem() != system
                || !row.RowXOf(*column, x))
                continue;
            events.push_back({column, x, column->GetTime()});
        }
        return events;
    };
    for (const CLineStaff* row : rows) {
        for (const Tag tag : {kTempoMarkTag, kTempoWordTag}) {
            for (CMeasureChunk* mark = row->NextChunk(nullptr, tag); mark; mark = row->NextChunk(mark, tag)) {
                int32_t start = 0;
                if (!row->RowXOf(*mark, start))
                    continue;
                int64_t x = start;
                const CMeasure* measure = mark->GetMeasure();
                const CSystem* system = measure->GetSystem();
                // Rows may space the same moment differently, so a mark's x from another row is
                // turned into a time there and back into an x here. Marks of this row keep their
                // x.
                if (row != this) {
                    const auto theirs = eventsOf(*row, system);
                    const RowEvent* before = nullptr;
                    const RowEvent* after = nullptr;
                    for (const RowEvent& event : theirs) {
                        if (event.x < x && (!before || event.x > before->x))
                            before = &event;
                        if (event.x > x && (!after || event.x < after->x))
                            after = &event;
                    }
                    // Without columns around the mark there is no time to carry, and x stays as it
                    // was in the other row. With only a column to the right, t remains 0, the
                    // start of the measure.
                    bool carry = before || after;
                    int64_t t = 0;
                    if (before && after) {
                        // Between columns at x 100, time 0 and x 300, time 960, a mark at 150 gets
                        // time 240.
                        t = before->time
                            + static_cast<int64_t>(static_cast<double>(x - before->x) / (after->x - before->x)
                                                   * static_cast<double>(after->time - before->time));
                    } else if (before) {
                        const int64_t endX = MeasureRowX(measure) + measure->GetScaledSystemWidth();
                        const int64_t systemLength = system ? system->GetLongestMeasure() : 0;
                        // A damaged position leaves no room after the column: x stays.
                        if (endX - before->x <= 0)
                            carry = false;
                        else
                            t = before->time
                                + static_cast<int64_t>(static_cast<double>(x - before->x) / (endX - before->x)
                                                       * static_cast<double>(systemLength - before->time));
                    }
                    const auto mine = eventsOf(*this, system);
                    const CMeasure* here = nullptr;
                    for (const CMeasure* each : m_measures)
                        if (each->GetSystem() == system)
                            here = each;
                    if (carry && !mine.empty() && here) {
                        const int64_t hereX = MeasureRowX(here);
                        // The measure's own edges stand in where this row has no column before or
                        // after the time.
                        RowEvent p{nullptr, hereX, 0};
                        RowEvent q{nullptr, hereX + here->GetScaledSystemWidth(), here->GetDuration()};
                        bool hasP = false;
                        bool hasQ = false;
                        // Picks the latest column before t and the earliest at or after it,
                        // whatever the order of the list.
                        for (const RowEvent& event : mine) {
                            if (event.time < t && (!hasP || event.time > p.time)) {
                                p = event;
                                hasP = true;
                            }
                            if (event.time >= t && (!hasQ || event.time < q.time)) {
                                q = event;
                                hasQ = true;
                            }
                        }
                        // Equal times would divide by zero. This happens when t is 0 and a column
                        // stands at time 0; the mark then lands at the measure's start.
                        const double fraction = q.time == p.time ? 0.0
                                                                 : static_cast<double>(t - p.time)
                                                                       / static_cast<double>(q.time - p.time);
                        // The way back from time to x: between x 200 at time 0 and x 600 at time
                        // 960, time 240 gives 300.
                        x = p.x + static_cast<int64_t>(static_cast<double>(q.x - p.x) * fraction);
                    }
                }
                // The same scale as TempoPosition, so 120 again stands 2970 above the base. The
                // value is not held to the slowest and fastest tempo.
                const int32_t position = ClampToInt32(int64_t{kGraphBase} - int64_t{kSlowestTempo} * kTempoStep
                                                 + int64_t{mark->GetTempoValue()} * kTempoStep);
                insertAt(firstAtOrAfter(x), mark, x, position, x);
            }
        }
    }
    m_tempoBuilt = true;
}

// Draws a step line: level to each item's x, then up or down to its height. It starts at the first
// system's tempo, or 120 without one, and the last level runs on to the row's end. Without items
// it is one flat line.
void CLineStaff::DrawTempoGraph(CScorePainter& painter, const std::vector<PlacementEntry>& entries,
                                const CSystem* first)
{
    if (IsOssia())
        return;
    if (!m_tempoBuilt)
        BuildTempoItems();
    int64_t endX = 0;
    // Leaves out the end area of each measure that has an entry; the entries may be fewer than the
    // measures.
    for (std::size_t n = 0; n < m_measures.size(); ++n)
        endX += m_measures[n]->GetScaledSystemWidth() - (n < entries.size() ? entries[n].endArea : 0);
    int32_t level = TempoPosition(first ? first->GetTempo() : kDefaultTempo);
    painter.PushOrigin();
    painter.SelectStaffGeometry(this);
    painter.SetOriginFromStaff();
    int32_t x = 0;
    if (m_tempoPool)
        for (const int32_t index : m_tempoItems) {
            const CChunkRect& item = (*m_tempoPool)[index];
            painter.DrawHorizontalGuide(x, item.Left(), level);
            painter.DrawVerticalGuide(item.Left(), level, item.TopWord());
            // The item's height becomes the level for the next stretch, so each item holds until
            // another follows.
            level = item.TopWord();
            x = item.Left();
        }
    painter.DrawHorizontalGuide(x, ClampToInt32(endX), level);
    painter.PopOrigin();
}

// Deletes this row's tempo marks within the range and returns whether there were any. Tempo words
// and marks of other rows are not touched.
bool CLineStaff::DeleteTempoTextsUndoable(CEditTransaction* transaction, int32_t x1, int32_t x2)
{
    // Collects the marks first, because deleting them during the walk would take away the chunk
    // that NextChunk continues from.
    std::vector<CMeasureChunk*> doomed;
    for (CMeasureChunk* mark = NextChunk(nullptr, kTempoMarkTag); mark; mark = NextChunk(mark, kTempoMarkTag)) {
        int32_t x = 0;
        if (!RowXOf(*mark, x))
            continue;
        // Exclusive at the first x, inclusive at the second.
        const bool inside = x1 <= x2 ? (x > x1 && x <= x2) : (x >= x2 && x < x1);
        // From 100 to 300, a mark at 300 goes and one at 100 stays; from 300 to 100 it is the
        // other way round. Equal ends select nothing.
        if (inside)
            doomed.push_back(mark);
    }
    for (CMeasureChunk* mark : doomed)
        mark->DeleteUndoable(transaction, 0);
    // The tempo items still refer to the deleted marks, so they are rebuilt at once rather than at
    // the next draw.
    if (!doomed.empty())
        BuildTempoItems();
    return !doomed.empty();
}
