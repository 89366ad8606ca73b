/*
 * Spaces the chunks of one system horizontally, in positions that are fractions of the system
 * width. Run first gathers the columns of all staves into one list sorted by time, where columns
 * sounding together share an entry with the room they need. It then divides the free width among
 * the entries by duration and moves the chunks of the chosen staves. If the first attempt lacks
 * room, m_need keeps the room required, which drives the widening and relaxes the second attempt.
 * The entries also keep each staff's old positions, from which clefs and remaining chunks find
 * their new places.
 */
#include "score/SpacingEngine.h"

#include <algorithm>
#include <cmath>

#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The whole system width, so a position of 0x4000 lies halfway across.
constexpr int32_t kFullWidth = 0x8000;
// A quarter of the width. The first attempt must leave at least this much free; the second only
// has to fit.
constexpr int32_t kMinimumFree = 0x2000;
constexpr int32_t kSystemMiddle = 0x4000;
constexpr double kWidening = 1.25;

constexpr Tag kColumnTag = CVerticalEventChunk::kTag;

bool IsColumn(const CMeasureChunk* chunk)
{
    return chunk->GetTag() == kColumnTag;
}

uint32_t TimeKeyOf(const CVerticalEventChunk& column)
{
    // The shift is taken off so that a shifted column shares its entry with the unshifted ones:
    // time 500 with shift 20 falls under key 480. Unsigned arithmetic keeps the subtraction
    // defined for all values.
    return static_cast<uint32_t>(column.GetTime()) - static_cast<uint32_t>(column.GetGraceShift());
}

// Chunks the other-chunks pass leaves where they are.
bool KeepsItsPlace(Tag tag)
{
    // Columns and clefs are listed because earlier passes have placed them. Mapping them again
    // would treat a new position as an old one.
    static constexpr Tag kKept[] = {
        MakeTag("vert"), MakeTag("clef"), MakeTag("text"), MakeTag("acc["), MakeTag("acc]"), MakeTag("al8["),
        MakeTag("al8]"), MakeTag("cre["), MakeTag("cre]"), MakeTag("dyn["), MakeTag("dyn]"), MakeTag("slu["),
        MakeTag("slu]"), MakeTag("tri["), MakeTag("tri]"), MakeTag("tup["), MakeTag("tup]"),
    };
    return std::find(std::begin(kKept), std::end(kKept), tag) != std::end(kKept);
}

int32_t Quarters(int extent, int32_t w)
{
    // Extents count quarters of a symbol width: extent 6 with w 200 gives 300. The product is
    // formed in 64 bits before clamping.
    return ClampToInt32(int64_t{extent} * w / 4);
}

bool Usable(const CMeasure* measure)
{
    return measure && !measure->IsOssia();
}

// Room each side of a column for half of its widest syllable of any verse,
// with a gap after it: a quarter symbol width, or a whole one where a
// hyphen has to stand between the syllables. Widths are measured before
// spacing (0 when not measured: no room then).
struct LyricRoom {
    int64_t before = 0;
    int64_t after = 0;
};

LyricRoom LyricRoomOf(const CVerticalEventChunk& column, int32_t w, int32_t systemWidth)
{
    LyricRoom room;
    // Also guards the division below.
    if (systemWidth <= 0)
        return room;
    for (const CLyricRecord& record : column.GetLyrics()) {
        if (record.empty || record.width <= 0 || record.text == "_")
            continue;
        // Width 100 in a system 1000 wide gives 100 * 32768 / 1000 / 2 = 1638. With w 200 the room
        // after it is 1688, or 1838 before a hyphen.
        const int64_t half = int64_t{record.width} * kFullWidth / systemWidth / 2;
        const int64_t gap = record.separator == '-' ? w : w / 4;
        room.before = std::max(room.before, half);
        room.after = std::max(room.after, half + gap);
    }
    return room;
}

} // namespace

// The staff range is cut to the system and limits only which staves Apply moves. Collecting and
// distributing still take in the other staves, so the chosen ones stay in line with them.
CSpacingEngine::CSpacingEngine(CSystem& system, CEditTransaction* transaction, bool widen, int firstStaff,
                               int lastStaff)
    : m_system(system), m_transaction(transaction), m_widen(widen), m_firstStaff(std::max(0, firstStaff)),
      m_lastStaff(std::min(lastStaff, system.GetMeasureCount() - 1)), m_staffCount(system.GetMeasureCount())
{
}

void CSpacingEngine::Run()
{
    Collect();
    if (!Distribute()) {
        // m_need is still 0 if the attempt failed for lack of any duration, and widening would not
        // help then.
        if (m_need != 0 && m_widen) {
            // Keeps the resize from shrinking the system. A need of 30000 fails the first attempt
            // although it fits, and is raised to 32768, so the width still grows by a quarter.
            m_need = std::max(m_need, kFullWidth);
            const double width = std::ceil(static_cast<double>(m_need) / kFullWidth * kWidening * m_system.GetWidth());
            m_system.ResizeUndoable(m_transaction, static_cast<int32_t>(std::clamp(width, 1.0, 2147483647.0)));
        }
        // Symbol widths are fractions of the system width, so the columns are measured again after
        // a resize. Without one, the second attempt can still succeed, as it accepts less free
        // room. If it fails too, no chunk is moved.
        Collect();
        if (!Distribute())
            return;
    }
    Apply();
}

void CSpacingEngine::Collect()
{
    m_columns.clear();
    for (int staff = 0; staff < m_staffCount; ++staff) {
        const CMeasure* measure = m_system.GetMeasure(staff);
        if (Usable(measure))
            CollectMeasure(*measure);
    }
}

void CSpacingEngine::CollectMeasure(const CMeasure& measure)
{
    const int staff = m_system.GetMeasureIndex(&measure);
    // The index is used for oldPositions, so it must lie within the staff count.
    if (staff < 0 || staff >= m_staffCount)
        return;
    const int32_t w = measure.GetSymbolWidthFraction();
    const ChunkList chunks = measure.GetChunks();
    // Room taken by the clefs and grace columns since the last main column.
    int64_t leading = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const CMeasureChunk* chunk = chunks[i];
        if (chunk->GetTag() == CClefChunk::kTag) {
            // A clef at position 0 takes no room here, matching GetClefTarget, which leaves it at
            // 0.
            if (chunk->GetXPosition() != 0)
                leading += int64_t{3} * w;
            continue;
        }
        if (!IsColumn(chunk))
            continue;
        const auto& column = static_cast<const CVerticalEventChunk&>(*chunk);
        if (column.IsGrace()) {
            leading += int64_t{Quarters(column.GetAccidentalWidth(), w)} + Quarters(column.GetRightExtent(), w);
            continue;
        }
        int64_t before = int64_t{Quarters(column.GetAccidentalWidth(), w)} + leading;
        int64_t after = Quarters(column.GetRightExtent(), w);
        // The room of clefs and graces is charged once, to the main column that follows them.
        leading = 0;
        // Notes alone would let the syllables of a bar of short notes print
        // over each other: the column also makes room for its syllables.
        const LyricRoom lyrics = LyricRoomOf(column, w, measure.GetSystemWidth());
        before = std::max(before, lyrics.before);
        after = std::max(after, lyrics.after);
        const uint32_t key = TimeKeyOf(column);
        if (key == 0)
            before += int64_t{2} * w;
        if (i + 1 == chunks.size())
            after += w;
        AddColumnPosition(key, ClampToInt32(before), ClampToInt32(after), staff, column.GetXPosition());
    }
}

void CSpacingEngine::AddColumnPosition(uint32_t timeKey, int32_t before, int32_t after, int staff,
                                       int32_t oldPosition)
{
    // Keeps the keys ascending and unique. FindColumn's binary search and the time steps in
    // Distribute depend on it.
    auto place = std::lower_bound(m_columns.begin(), m_columns.end(), timeKey,
                                  [](const Column& column, uint32_t key) { return column.timeKey < key; });
    if (place != m_columns.end() && place->timeKey == timeKey) {
        // Staves share the entry, so the larger need counts on each side: 100/300 and 200/250
        // become 200/300.
        place->before = std::max(place->before, before);
        place->after = std::max(place->after, after);
        if (place->oldPositions[static_cast<std::size_t>(staff)] == kNoPosition)
            place->oldPositions[static_cast<std::size_t>(staff)] = oldPosition;
        return;
    }
    Column column;
    column.timeKey = timeKey;
    column.before = before;
    column.after = after;
    // Staves without a column at this time keep the marker, and the neighbour search passes over
    // them.
    column.oldPositions.assign(static_cast<std::size_t>(m_staffCount), kNoPosition);
    column.oldPositions[static_cast<std::size_t>(staff)] = oldPosition;
    m_columns.insert(place, std::move(column));
}

bool CSpacingEngine::Distribute()
{
    int64_t sum = 0;
    for (const Column& column : m_columns)
        sum += int64_t{column.before} + column.after;
    int64_t duration = 0;
    for (int staff = 0; staff < m_staffCount; ++staff)
        if (const CMeasure* measure = m_system.GetMeasure(staff))
            duration = std::max<int64_t>(duration, measure->GetDuration());
    // A time signature longer than the notes takes over, so a bar not yet full keeps free room at
    // its end in proportion to the missing time.
    if (m_system.GetPlaybackSwitch())
        if (const CTimeSignatureChunk* signature = m_system.GetTimeSignature())
            if (signature->GetTimeSignatureLength() >= duration)
                duration = signature->GetTimeSignatureLength();
    if (duration == 0)
        return false;
    const int64_t free = kFullWidth - sum;
    // A sum of 26000 leaves 6768, below 0x2000, so it fails while m_need is 0 and passes on the
    // second attempt.
    if (free < 0 || (m_need == 0 && free < kMinimumFree)) {
        m_need = ClampToInt32(sum);
        return false;
    }
    double p = 0;
    uint32_t q = 0;
    for (Column& column : m_columns) {
        // Each step gets free room by its share of the duration: with 12000 free and duration
        // 1920, a step from 480 to 960 adds 3000. The column then stands after its own room before
        // and ahead of its room after.
        p += static_cast<double>(column.timeKey - q) * static_cast<double>(free) / static_cast<double>(duration);
        p += column.before;
        column.x = static_cast<int32_t>(std::clamp(p, -2147483648.0, 2147483647.0));
        p += column.after;
        q = column.timeKey;
    }
    return true;
}

void CSpacingEngine::Apply()
{
    for (int staff = m_firstStaff; staff <= m_lastStaff; ++staff) {
        CMeasure* measure = m_system.GetMeasure(staff);
        if (!Usable(measure))
            continue;
        // Each round settles at least one chunk; a damaged measure cannot loop for ever.
        const int rounds = measure->GetChunkCount() + 2;
        // Graces and clefs depend on columns that may have just moved, and a move may be
        // corrected, so both passes repeat until neither moves anything.
        for (int round = 0; round < rounds; ++round) {
            const bool movedEvents = PlaceEventsPass(*measure);
            const bool movedOthers = PlaceClefsAndGracesPass(*measure);
            if (!movedEvents && !movedOthers)
                break;
        }
        // Runs once, after the rest has settled, because it maps old positions to new ones and a
        // second run would map the results again.
        PlaceOtherChunksPass(*measure);
        if (CRestChunk* rest = measure->GetWholeMeasureRest())
            if (CVerticalEventChunk* column = rest->GetVerticalEvent())
                column->MoveUndoable(m_transaction, kSystemMiddle);
    }
}

bool CSpacingEngine::MoveChunk(CMeasureChunk& chunk, int32_t x)
{
    if (x == chunk.GetXPosition())
        return false;
    // Starts at the present position, so a refusal that suggests nothing else counts as no move.
    // The answer must be honest, since Apply's rounds end on it.
    int32_t corrected = chunk.GetXPosition();
    if (chunk.AcceptsXPosition(x, corrected))
        return chunk.MoveUndoable(m_transaction, x), true;
    if (corrected == chunk.GetXPosition())
        return false;
    chunk.MoveUndoable(m_transaction, corrected);
    return true;
}

const CSpacingEngine::Column* CSpacingEngine::FindColumn(uint32_t timeKey) const
{
    auto place = std::lower_bound(m_columns.begin(), m_columns.end(), timeKey,
                                  [](const Column& column, uint32_t key) { return column.timeKey < key; });
    return place != m_columns.end() && place->timeKey == timeKey ? &*place : nullptr;
}

bool CSpacingEngine::PlaceEventsPass(CMeasure& measure)
{
    bool moved = false;
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        if (!IsColumn(chunk) || static_cast<CVerticalEventChunk*>(chunk)->IsGrace())
            continue;
        if (const Column* column = FindColumn(TimeKeyOf(*static_cast<CVerticalEventChunk*>(chunk))))
            moved |= MoveChunk(*chunk, column->x);
    }
    return moved;
}

bool CSpacingEngine::PlaceClefsAndGracesPass(CMeasure& measure)
{
    const int staff = m_system.GetMeasureIndex(&measure);
    bool moved = false;
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        if (!measure.ContainsChunk(chunk))
            continue;
        if (IsColumn(chunk) && static_cast<CVerticalEventChunk*>(chunk)->IsGrace()) {
            // The next column may itself be a grace. Two graces before a column at 5000 settle at
            // 4998 and 4999, the first one a round later. A grace with no column after it goes
            // just behind the previous one.
            if (const CMeasureChunk* next = measure.FindNextChunk(chunk, kColumnTag))
                moved |= MoveChunk(*chunk, ClampToInt32(int64_t{next->GetXPosition()} - 1));
            else if (const CMeasureChunk* previous = measure.FindPreviousChunk(chunk, kColumnTag))
                moved |= MoveChunk(*chunk, ClampToInt32(int64_t{previous->GetXPosition()} + 1));
        } else if (chunk->GetTag() == CClefChunk::kTag) {
            moved |= MoveChunk(*chunk, GetClefTarget(staff, static_cast<const CClefChunk&>(*chunk)));
        }
    }
    return moved;
}

void CSpacingEngine::PlaceOtherChunksPass(CMeasure& measure)
{
    const int staff = m_system.GetMeasureIndex(&measure);
    for (CMeasureChunk* chunk : measure.GetChunks())
        if (!KeepsItsPlace(chunk->GetTag()) && measure.ContainsChunk(chunk))
            MoveChunk(*chunk, MapPosition(staff, chunk->GetXPosition()));
}

CSpacingEngine::Neighbours CSpacingEngine::FindNeighbourColumns(int staff, int32_t oldPosition) const
{
    Neighbours found;
    if (staff < 0 || staff >= m_staffCount)
        return found;
    for (const Column& column : m_columns) {
        const int32_t old = column.oldPositions[static_cast<std::size_t>(staff)];
        if (old == kNoPosition)
            continue;
        // A chunk exactly at a column's old position takes that column as its next neighbour, and
        // so maps onto the column's new position.
        if (old < oldPosition) {
            found.previousOld = old;
            found.previousNew = column.x;
        } else {
            found.nextOld = old;
            found.nextNew = column.x;
            break;
        }
    }
    return found;
}

int32_t CSpacingEngine::MapPosition(int staff, int32_t oldPosition) const
{
    const Neighbours n = FindNeighbourColumns(staff, oldPosition);
    // Equal old positions give no interval to map from: the chunk stays.
    if (n.nextOld == n.previousOld)
        return oldPosition;
    // Keeps the chunk's relative place between its neighbours: 1250 between old 1000 and 2000
    // becomes 2000 between new 1500 and 3500.
    const double mapped = (static_cast<double>(oldPosition) - n.previousOld) / (static_cast<double>(n.nextOld) - n.previousOld)
                              * (static_cast<double>(n.nextNew) - n.previousNew)
                          + n.previousNew;
    return static_cast<int32_t>(std::clamp(mapped, -2147483648.0, 2147483647.0));
}

int32_t CSpacingEngine::GetClefTarget(int staff, const CClefChunk& clef) const
{
    if (clef.GetXPosition() == 0)
        return 0;
    const Neighbours n = FindNeighbourColumns(staff, clef.GetXPosition());
    const CMeasure* measure = clef.GetMeasure();
    const int64_t w = measure ? measure->GetSymbolWidthFraction() : 0;
    // Two symbol widths ahead of the next column, but past the previous one. With w 200, columns
    // at 3000 and 5000 give 4600; at 3000 and 3100 the lower limit gives 3001.
    return ClampToInt32(std::max<int64_t>(int64_t{n.previousNew} + 1, n.nextNew - 2 * w));
}
