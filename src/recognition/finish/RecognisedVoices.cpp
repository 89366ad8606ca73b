#include "recognition/finish/RecognisedVoices.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "score/Measure.h"
#include "score/Ticks.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/SymbolOperations.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

using Order = std::array<int, CVerticalEventChunk::kSlotCount>;

constexpr int kMostStaffLines = 5;
constexpr int32_t kMiddleStep = 32772;
constexpr Order kIdentity{0, 1, 2, 3};

// +1 for a stem up, -1 for a stem down, 0 for a rest or a stemless note.
int Direction(const CDurationChunk& chunk)
{
    const auto* stem = dynamic_cast<const CStemChunk*>(&chunk);
    if (!stem || stem->GetDurationCode() <= CDurationChunk::kWholeNoteCode)
        return 0;
    if (const CBeamChunkData* beam = stem->GetBeam())
        if (const CStemChunk* first = beam->GetFirstStem())
            stem = first;
    return stem->IsStemDown() ? -1 : 1;
}

// A whole rest alone in its column: in a bar with notes it is another voice's.
bool IsBarRest(const CVerticalEventChunk& column, const CDurationChunk& member)
{
    return member.GetTag() == CRestChunk::kTag && member.GetDurationCode() <= CDurationChunk::kWholeNoteCode
           && column.CountVoices(false) == 1;
}

// A whole note alone in its column: under stems that all point one way it
// is the other voice's.
bool IsLoneWholeNote(const CVerticalEventChunk& column, const CDurationChunk& member)
{
    return member.GetTag() == CStemChunk::kTag && member.GetDurationCode() <= CDurationChunk::kWholeNoteCode
           && column.CountVoices(false) == 1;
}

// Which way the stems of a bar point.
struct BarStems {
    bool up = false;
    bool down = false;
};

// The slot order that puts the column's members into the upper and the
// lower voice; false when the column holds more than two.
bool VoiceOrder(const CVerticalEventChunk& column, const BarStems& bar, bool lowerFirst, Order& order, bool& paired)
{
    std::array<int, CVerticalEventChunk::kSlotCount> want{};
    want.fill(-1);
    bool up = false;
    bool down = false;
    int members = 0;
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (const CDurationChunk* member = column.GetVoiceChunk(slot)) {
            ++members;
            const int direction = Direction(*member);
            up = up || direction > 0;
            down = down || direction < 0;
        }
    if (members > 2)
        return false;
    std::array<int, 2> pairSlots{-1, -1};
    std::array<int, 2> voices{};
    int count = 0;
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        const CDurationChunk* member = column.GetVoiceChunk(slot);
        if (!member)
            continue;
        const int direction = Direction(*member);
        int voice = 0;
        if (direction != 0)
            voice = direction > 0 ? 0 : 1;
        else if (up != down)
            voice = up ? 1 : 0;
        else if ((IsBarRest(column, *member) || IsLoneWholeNote(column, *member)) && bar.up != bar.down)
            voice = bar.up ? 1 : 0;
        else
            voice = StepOf(member->GetTopPitch()) >= kMiddleStep ? 0 : 1;
        pairSlots[static_cast<std::size_t>(count)] = slot;
        voices[static_cast<std::size_t>(count)] = voice;
        ++count;
    }
    // Two members that want one voice (stems the same way): the higher goes
    // to the upper voice, as a reader takes them (or, tried second, the lower).
    paired = count == 2 && voices[0] == voices[1];
    if (paired) {
        const CDurationChunk& first = *column.GetVoiceChunk(pairSlots[0]);
        const CDurationChunk& second = *column.GetVoiceChunk(pairSlots[1]);
        const bool secondHigher = std::pair(StepOf(second.GetTopPitch()), StepOf(second.GetBottomPitch()))
                                  > std::pair(StepOf(first.GetTopPitch()), StepOf(first.GetBottomPitch()));
        voices[0] = secondHigher != lowerFirst ? 1 : 0;
        voices[1] = 1 - voices[0];
    }
    for (int k = 0; k < count; ++k)
        want[static_cast<std::size_t>(voices[static_cast<std::size_t>(k)])] = pairSlots[static_cast<std::size_t>(k)];
    // Empty slots fill the places left, in order.
    std::array<bool, CVerticalEventChunk::kSlotCount> used{};
    for (int source : want)
        if (source >= 0)
            used[static_cast<std::size_t>(source)] = true;
    int next = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (want[i] >= 0) {
            order[i] = want[i];
            continue;
        }
        while (used[static_cast<std::size_t>(next)])
            ++next;
        used[static_cast<std::size_t>(next)] = true;
        order[i] = next;
    }
    return true;
}

Order Inverse(const Order& order)
{
    Order inverse{};
    for (std::size_t i = 0; i < order.size(); ++i)
        inverse[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    return inverse;
}

void Reorder(CVerticalEventChunk& column, const Order& order, CEditTransaction* transaction)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpVeReorderVoices>(column, order));
    else
        column.ReorderSlots(order);
}

int64_t Misfit(const CMeasure& measure)
{
    return std::llabs(int64_t{measure.GetDuration()} - measure.GetBarLength());
}

// Ticks within which two voices end together, as the duration check allows.
constexpr int64_t kEndTolerance = 4;

// Voices whose ends lie less than a 128th apart differ by the rounding of
// tuplet units, not by a note.
constexpr int64_t kLeastStagger = kWholeNoteTicks / 128;

// The end of each voice slot of the bar, -1 for a slot not used.
std::array<int64_t, CVerticalEventChunk::kSlotCount> VoiceEnds(const CMeasure& measure)
{
    std::array<int64_t, CVerticalEventChunk::kSlotCount> ends{};
    ends.fill(-1);
    for (const CVerticalEventChunk* column : measure.GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount && !column->IsGrace(); ++slot)
            if (column->GetVoiceChunk(slot))
                ends[static_cast<std::size_t>(slot)] =
                    std::max<int64_t>(ends[static_cast<std::size_t>(slot)],
                                      int64_t{column->GetTime()} + column->GetVoiceLength(slot, true));
    return ends;
}

// Whether every voice of the bar ends when the others do (a short first bar
// fits no bar length, but its voices still agree).
bool VoicesEndTogether(const CMeasure& measure)
{
    const auto ends = VoiceEnds(measure);
    int64_t low = INT64_MAX;
    int64_t high = -1;
    for (const int64_t end : ends)
        if (end >= 0) {
            low = std::min(low, end);
            high = std::max(high, end);
        }
    return high < 0 || high - low <= kEndTolerance;
}

// Longest and shortest rest codes and the dots a filling rest may take.
constexpr int kLongestRestCode = 1;
constexpr int kShortestRestCode = 9;
constexpr int kMostDots = 2;
constexpr int32_t kContentEnd = 32768;

// The rests, longest first, whose lengths add up to a wait: one rest, dotted
// if need be, where one does, else plain values; none when they cannot.
std::vector<std::pair<int, int>> RestsFor(int64_t wait)
{
    for (int code = kLongestRestCode; code <= kShortestRestCode; ++code)
        for (int dots = 0; dots <= kMostDots; ++dots)
            if (ComputeNotatedLength(code, dots) == wait)
                return {{code, dots}};
    std::vector<std::pair<int, int>> rests;
    int64_t left = wait;
    for (int code = kLongestRestCode; code <= kShortestRestCode && left > 0; ++code)
        for (const int64_t length = ComputeNotatedLength(code, 0); length > 0 && left >= length; left -= length)
            rests.emplace_back(code, 0);
    if (left != 0)
        rests.clear();
    return rests;
}

// When a late voice enters, read back from the first column it shares with
// a voice that starts the bar (or from the bar's end, which it reaches):
// that voice gives the column's time, less the late voice's notes before it.
// Fills the start time of the reference voice in each column (-1 where it
// has no chunk). False when no voice starts the bar.
bool OnsetFromSharedColumn(const CMeasure& measure, const std::vector<CVerticalEventChunk*>& columns, int slot,
                           std::size_t at, int64_t& onset, std::vector<int64_t>& starts)
{
    int reference = -1;
    for (int other = 0; other < CVerticalEventChunk::kSlotCount && reference < 0; ++other)
        if (other != slot && columns.front()->GetVoiceChunk(other))
            reference = other;
    if (reference < 0)
        return false;
    starts.assign(columns.size(), -1);
    int64_t run = 0;
    int64_t own = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const CVerticalEventChunk& column = *columns[k];
        const bool mine = k >= at && column.GetVoiceChunk(slot);
        if (column.GetVoiceChunk(reference)) {
            if (k > at && mine) {
                onset = run - own;
                return true;
            }
            starts[k] = run;
            run += column.GetVoiceLength(reference, true);
        }
        if (mine)
            own += column.GetVoiceLength(slot, true);
    }
    // Without a shared column the late voice must end the bar.
    if (!columns.back()->GetVoiceChunk(slot))
        return false;
    onset = int64_t{measure.GetBarLength()} - own;
    return true;
}

// The wait read from where the late voice's first column stands between its
// neighbours, in whole units of its first note.
bool OnsetFromPosition(const CMeasure& measure, const std::vector<CVerticalEventChunk*>& columns, int slot,
                       std::size_t at, int64_t& onset)
{
    const CVerticalEventChunk& before = *columns[at - 1];
    const bool last = at + 1 == columns.size();
    const int64_t xa = before.GetXPosition();
    const int64_t ta = before.GetTime();
    const int64_t xb = last ? kContentEnd : columns[at + 1]->GetXPosition();
    const int64_t tb = last ? int64_t{measure.GetBarLength()} : columns[at + 1]->GetTime();
    const int64_t xc = columns[at]->GetXPosition();
    const int64_t unit = columns[at]->GetVoiceLength(slot, true);
    if (xb <= xa || tb <= ta || unit <= 0 || xc < xa || xc > xb)
        return false;
    const int64_t estimate = ta + (tb - ta) * (xc - xa) / (xb - xa);
    onset = (estimate + unit / 2) / unit * unit;
    return onset > 0 && onset < tb;
}

// A voice whose first note stands alone in a column after the bar's start,
// with nothing printed before it, waits: it gets hidden rests from the bar's
// start for the wait. Each rest after the first goes into a column of the
// voice that times the bar where one starts with it, else into a new column
// set between its neighbours.
std::vector<CRestChunk*> FillLateVoice(CMeasure& measure, int slot, CEditTransaction* transaction)
{
    std::vector<CRestChunk*> filled;
    std::vector<CVerticalEventChunk*> columns;
    for (CVerticalEventChunk* column : measure.GetVerticalEvents())
        if (!column->IsGrace() && column->HasMembers())
            columns.push_back(column);
    std::size_t at = 0;
    while (at < columns.size() && !columns[at]->GetVoiceChunk(slot))
        ++at;
    if (at == 0 || at == columns.size() || columns[at]->CountVoices(false) != 1 || columns.front()->GetVoiceChunk(slot))
        return filled;
    // A voice of rests alone waits for nothing.
    bool notes = false;
    for (std::size_t k = at; k < columns.size() && !notes; ++k)
        notes = dynamic_cast<const CStemChunk*>(columns[k]->GetVoiceChunk(slot)) != nullptr;
    if (!notes)
        return filled;
    int64_t onset = 0;
    std::vector<int64_t> starts;
    if (OnsetFromSharedColumn(measure, columns, slot, at, onset, starts)) {
        // The wait must end after the column before the late voice starts.
        int64_t previous = -1;
        for (std::size_t k = 0; k < at; ++k)
            previous = std::max(previous, starts[k]);
        if (onset <= previous)
            return filled;
    } else if (!OnsetFromPosition(measure, columns, slot, at, onset)) {
        return filled;
    }
    const std::vector<std::pair<int, int>> rests = RestsFor(onset);
    if (rests.empty() || (rests.size() > 1 && starts.empty()))
        return filled;
    // Where each rest goes: a column index, or a new column at an x.
    struct Place {
        CVerticalEventChunk* column = nullptr;
        int32_t x = 0;
    };
    std::vector<Place> places{{columns.front(), 0}};
    int64_t time = ComputeNotatedLength(rests.front().first, rests.front().second);
    std::size_t after = 0;
    int32_t x = columns.front()->GetXPosition();
    for (std::size_t i = 1; i < rests.size(); ++i) {
        std::size_t next = after + 1;
        while (next < at && starts[next] >= 0 && starts[next] < time)
            ++next;
        if (next < at && starts[next] == time) {
            places.push_back({columns[next], 0});
            after = next;
            x = columns[next]->GetXPosition();
        } else {
            // After every column that starts earlier.
            for (std::size_t k = after + 1; k < next; ++k)
                x = std::max(x, columns[k]->GetXPosition());
            after = next - 1;
            const int32_t bound = columns[next]->GetXPosition();
            const int32_t middle = x + (bound - x) / 2;
            if (middle <= x || middle >= bound)
                return filled;
            places.push_back({nullptr, middle});
            x = middle;
        }
        time += ComputeNotatedLength(rests[i].first, rests[i].second);
    }
    for (std::size_t i = 0; i < rests.size(); ++i) {
        CVerticalEventChunk* column = places[i].column;
        if (!column)
            column = InsertVerticalEventUndoable(transaction, &measure, places[i].x);
        CRestChunk* rest = column ? InsertRestUndoable(transaction, column, slot, rests[i].first) : nullptr;
        if (!rest)
            break;
        filled.push_back(rest);
        if (rests[i].second > 0)
            rest->ChangeDotsUndoable(transaction, rests[i].second, false);
        rest->SetHiddenUndoable(transaction, true);
    }
    measure.RecomputeDurations(false);
    return filled;
}

// The voice a column's slot goes to under an order.
int VoiceOf(const Order& order, int slot)
{
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == slot)
            return static_cast<int>(i);
    return slot;
}

// A column whose heads touch those of the column before it and whose members
// go to other voices: a head set aside so that it does not hit the other
// voice's head, sounding with the column before it.
struct SetAside {
    CVerticalEventChunk* anchor = nullptr;
    CVerticalEventChunk* column = nullptr;
};

// A dotted note's dot stands between its head and a head of the other voice
// set aside beside it: that head moves right by the dot and its gap.
int64_t DotRoom(const CVerticalEventChunk& column, int64_t halfHead)
{
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (const CDurationChunk* member = column.GetVoiceChunk(slot); member && member->GetDots() > 0)
            return 2 * halfHead;
    return 0;
}

std::vector<SetAside> FindSetAside(const CMeasure& measure, const std::vector<CVerticalEventChunk*>& columns,
                                   const std::vector<Order>& orders)
{
    std::vector<SetAside> found;
    const int64_t reach = measure.GetAverageHeadWidth() / 2;
    CVerticalEventChunk* before = nullptr;
    unsigned beforeVoices = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        CVerticalEventChunk* column = columns[i];
        if (column->IsGrace() || !column->HasMembers())
            continue;
        // Only heads are set aside; a column with a rest stands where it is.
        if (column->CountVoices(true) != column->CountVoices(false)) {
            before = nullptr;
            continue;
        }
        unsigned voices = 0;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (column->GetVoiceChunk(slot))
                voices |= 1U << VoiceOf(orders[i], slot);
        if (before && (voices & beforeVoices) == 0 && column->GetLyricCount() == 0 && before->GetImageRight() > 0
            && column->GetImageLeft() >= before->GetImageLeft()
            && int64_t{column->GetImageLeft()} - before->GetImageRight() <= reach + DotRoom(*before, reach)) {
            found.push_back({before, column});
            beforeVoices |= voices;
            continue;
        }
        before = column;
        beforeVoices = voices;
    }
    return found;
}

// Whether two stems have heads on the same or neighbouring steps.
bool HeadsMeet(const CStemChunk& a, const CStemChunk& b)
{
    for (const auto& mine : a.GetHeads())
        for (const auto& theirs : b.GetHeads())
            if (std::abs(mine->GetStep() - theirs->GetStep()) <= 1)
                return true;
    return false;
}

// Whether every voice of the bar ends at the bar's length.
bool VoicesFill(const CMeasure& measure)
{
    const int64_t length = measure.GetBarLength();
    for (const int64_t end : VoiceEnds(measure))
        if (end >= 0 && std::llabs(end - length) > kEndTolerance)
            return false;
    return true;
}

// A dot printed once beside heads of both voices belongs to one of them: in
// a bar whose voices do not fill it, the stem that gives it up lets every
// voice fill the bar.
bool GiveBackSharedDots(CMeasure& measure, CEditTransaction* transaction)
{
    bool changed = false;
    for (CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        auto* upper = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(0));
        auto* lower = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(1));
        if (column->IsGrace() || !upper || !lower || upper->GetDots() == 0 || lower->GetDots() == 0
            || !HeadsMeet(*upper, *lower) || VoicesFill(measure))
            continue;
        for (CStemChunk* stem : {upper, lower}) {
            stem->ChangeDotsUndoable(transaction, -1, true);
            measure.RecomputeDurations(false);
            if (VoicesFill(measure)) {
                changed = true;
                break;
            }
            stem->ChangeDotsUndoable(transaction, 1, true);
            measure.RecomputeDurations(false);
        }
    }
    return changed;
}

// A member moved into another column, and where it came from.
struct Moved {
    CDurationChunk* member = nullptr;
    CVerticalEventChunk* from = nullptr;
    int slot = 0;
};

// Puts a member into a column, in the given slot (free there).
void MoveIntoSlot(CDurationChunk& member, CVerticalEventChunk& column, int slot, CEditTransaction* transaction)
{
    if (!member.ChangeVerticalEventUndoable(transaction, &column))
        return;
    const int landed = member.GetVoice();
    if (landed < 0 || landed == slot)
        return;
    Order order = kIdentity;
    order[static_cast<std::size_t>(slot)] = landed;
    order[static_cast<std::size_t>(landed)] = slot;
    Reorder(column, order, transaction);
}

// Whether each voice of the set-aside column ends, before it, where its
// anchor starts (or has not begun): then the two sound together.
bool EndsAtAnchor(const CMeasure& measure, const SetAside& pair)
{
    std::array<int64_t, CVerticalEventChunk::kSlotCount> ends{};
    ends.fill(-1);
    for (const CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        if (column == pair.column)
            break;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount && !column->IsGrace(); ++slot)
            if (column->GetVoiceChunk(slot))
                ends[static_cast<std::size_t>(slot)] = int64_t{column->GetTime()} + column->GetVoiceLength(slot, true);
    }
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        const int64_t end = ends[static_cast<std::size_t>(slot)];
        if (pair.column->GetVoiceChunk(slot) && end >= 0 && std::llabs(end - pair.anchor->GetTime()) > kEndTolerance)
            return false;
    }
    return true;
}

// Joins each set-aside column to its anchor where the voices agree.
std::vector<Moved> JoinSetAside(CMeasure& measure, const std::vector<SetAside>& pairs, CEditTransaction* transaction)
{
    std::vector<Moved> moved;
    for (const SetAside& pair : pairs) {
        if (!pair.anchor->HasMembers() || !EndsAtAnchor(measure, pair))
            continue;
        bool free = true;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            free = free && !(pair.column->GetVoiceChunk(slot) && pair.anchor->GetVoiceChunk(slot));
        if (!free)
            continue;
        pair.column->ReanchorSpanMarkers(transaction, pair.anchor->GetXPosition());
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (CDurationChunk* member = pair.column->GetVoiceChunk(slot)) {
                MoveIntoSlot(*member, *pair.anchor, slot, transaction);
                moved.push_back({member, pair.column, slot});
            }
        measure.RecomputeDurations(false);
    }
    return moved;
}

void DeleteEmptyColumns(CMeasure& measure, CEditTransaction* transaction)
{
    if (CEditTransaction::Records(transaction))
        measure.DeleteEmptyEventsUndoable(transaction);
    else
        measure.DeleteEmptyEvents();
}

// A tuplet of the bar with the voice it had and whether its columns hold two members.
struct BarTuplet {
    CTupletChunkData* tuplet;
    int voice;
    bool acrossVoices;
};

std::vector<BarTuplet> TupletsOfBar(const CMeasure& measure)
{
    std::vector<BarTuplet> found;
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        if (chunk->GetTag() != CTupletChunkData::kBeginTag)
            continue;
        auto* tuplet = dynamic_cast<CTupletChunkData*>(static_cast<CLongChunkEnd*>(chunk)->GetData());
        if (!tuplet)
            continue;
        bool shared = false;
        ForEachColumnBetween(tuplet->GetBegin(), tuplet->GetEnd(), [&](CVerticalEventChunk& column) {
            shared = shared || (!column.IsGrace() && column.CountVoices(false) > 1);
        });
        found.push_back({tuplet, tuplet->GetVoice(), shared});
    }
    return found;
}

// After the slots changed: a tuplet of two voices belongs to the voice on
// its bracket's side (the upper voice's numbers stand above, the lower
// voice's below); one of a single voice follows its members to their slot.
// Or back to the voices they had.
void AssignTupletVoices(const std::vector<BarTuplet>& tuplets, bool split, CEditTransaction* transaction)
{
    for (const BarTuplet& t : tuplets) {
        int voice = t.voice;
        if (split && t.acrossVoices) {
            voice = t.tuplet->BracketIsBelow() ? 1 : 0;
        } else if (split && voice >= 0) {
            std::array<int, CVerticalEventChunk::kSlotCount> count{};
            for (const CDurationChunk* member : t.tuplet->GetMembers())
                if (member->GetVoiceSlot() >= 0 && member->GetVoiceSlot() < CVerticalEventChunk::kSlotCount)
                    ++count[static_cast<std::size_t>(member->GetVoiceSlot())];
            voice = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
        }
        // Members follow their voice again even where it stays.
        if (voice == t.tuplet->GetVoice())
            t.tuplet->RebuildMeasureChunks();
        else
            t.tuplet->ChangeVoiceUndoable(transaction, voice);
    }
}

// Where a tuplet's ends stand, to put them back.
struct TupletPlace {
    CTupletChunkData* tuplet;
    CMeasure* beginMeasure;
    int32_t beginX;
    CMeasure* endMeasure;
    int32_t endX;
};

std::vector<TupletPlace> PlacesOf(const std::vector<BarTuplet>& tuplets)
{
    std::vector<TupletPlace> places;
    for (const BarTuplet& t : tuplets) {
        CLongChunkEnd* begin = t.tuplet->GetBegin();
        CLongChunkEnd* end = t.tuplet->GetEnd();
        if (begin && end)
            places.push_back(
                {t.tuplet, begin->GetMeasure(), begin->GetXPosition(), end->GetMeasure(), end->GetXPosition()});
    }
    return places;
}

void RestorePlaces(const std::vector<TupletPlace>& places, CEditTransaction* transaction)
{
    for (const TupletPlace& place : places) {
        CLongChunkEnd* begin = place.tuplet->GetBegin();
        CLongChunkEnd* end = place.tuplet->GetEnd();
        bool moved = false;
        if (begin && place.beginMeasure
            && (begin->GetMeasure() != place.beginMeasure || begin->GetXPosition() != place.beginX)) {
            begin->ChangeMeasureAndMoveUndoable(transaction, place.beginMeasure, place.beginX);
            moved = true;
        }
        if (end && place.endMeasure && (end->GetMeasure() != place.endMeasure || end->GetXPosition() != place.endX)) {
            end->ChangeMeasureAndMoveUndoable(transaction, place.endMeasure, place.endX);
            moved = true;
        }
        if (moved)
            place.tuplet->RebuildMeasureChunks();
    }
}

} // namespace

namespace {

// One step of CompleteTuplets: takes the chunk before or after the tuplet
// that it lacks. Answers whether the tuplet took one.
bool TakeMissingChunk(CMeasure& measure, const std::vector<CVerticalEventChunk*>& columns, CTupletChunkData& tuplet,
                      CEditTransaction* transaction)
{
    // The members' notated length in units of the shortest, all in one voice.
    int64_t total = 0;
    int64_t unit = INT64_MAX;
    const int slot = tuplet.GetFirstMember()->GetVoiceSlot();
    bool oneVoice = true;
    for (const CDurationChunk* member : tuplet.GetMembers()) {
        const int64_t length = ComputeNotatedLength(member->GetDurationCode(), member->GetDots());
        total += length;
        unit = std::min(unit, length);
        oneVoice = oneVoice && member->GetVoiceSlot() == slot;
    }
    if (!oneVoice || unit <= 0 || total % unit != 0)
        return false;
    const int64_t missing = unit * tuplet.GetActualCount() - total;
    if (missing <= 0)
        return false;
    // A rest of just the missing length beside the first or the last
    // member, or a note of at most that length on the member's beam.
    auto restBeside = [&](const CDurationChunk* member, int step) -> const CVerticalEventChunk* {
        auto at = std::find(columns.begin(), columns.end(), member->GetVerticalEvent());
        if (at == columns.end())
            return nullptr;
        for (auto i = at - columns.begin() + step; i >= 0 && i < std::ssize(columns); i += step) {
            const CVerticalEventChunk* column = columns[static_cast<std::size_t>(i)];
            if (column->IsGrace())
                continue;
            const CDurationChunk* next = column->GetVoiceChunk(slot);
            if (!next || !next->GetTuplets().empty())
                return nullptr;
            const int64_t length = ComputeNotatedLength(next->GetDurationCode(), next->GetDots());
            const bool rest = next->GetTag() == CRestChunk::kTag && length == missing;
            const bool beamed = next->GetBeam() && next->GetBeam() == member->GetBeam() && length <= missing;
            return rest || beamed ? column : nullptr;
        }
        return nullptr;
    };
    const CVerticalEventChunk* before = restBeside(tuplet.GetFirstMember(), -1);
    const CVerticalEventChunk* after = before ? nullptr : restBeside(tuplet.GetLastMember(), +1);
    const CVerticalEventChunk* taken = before ? before : after;
    if (!taken)
        return false;
    // The other voice's member in that column stays out.
    if (taken->CountVoices(false) > 1 && tuplet.GetVoice() != slot)
        tuplet.ChangeVoiceUndoable(transaction, slot);
    if (before)
        tuplet.GetBegin()->ChangeMeasureAndMoveUndoable(transaction, &measure, before->GetXPosition() - 1);
    else
        tuplet.GetEnd()->ChangeMeasureAndMoveUndoable(transaction, &measure, after->GetXPosition() + 1);
    tuplet.RebuildMeasureChunks();
    return true;
}

} // namespace

bool CompleteTuplets(CMeasure& measure, CEditTransaction* transaction)
{
    const std::vector<CVerticalEventChunk*> columns = measure.GetVerticalEvents();
    bool changed = false;
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        if (chunk->GetTag() != CTupletChunkData::kBeginTag)
            continue;
        auto* tuplet = dynamic_cast<CTupletChunkData*>(static_cast<CLongChunkEnd*>(chunk)->GetData());
        if (!tuplet || !tuplet->ScalesLengths() || !tuplet->GetEnd() || tuplet->GetEnd()->GetMeasure() != &measure)
            continue;
        // Each step takes one chunk; a tuplet lacks fewer than its count.
        for (int step = 0; step < tuplet->GetActualCount() && !tuplet->GetMembers().empty(); ++step) {
            const std::size_t members = tuplet->GetMembers().size();
            if (!TakeMissingChunk(measure, columns, *tuplet, transaction))
                break;
            changed = true;
            if (tuplet->GetMembers().size() <= members)
                break;
        }
    }
    if (changed)
        measure.RecomputeDurations(false);
    return changed;
}

bool SplitStaggeredColumns(CMeasure& measure, CEditTransaction* transaction)
{
    if (measure.GetLineCount() > kMostStaffLines)
        return false;
    bool changed = false;
    std::array<int64_t, CVerticalEventChunk::kSlotCount> ends{};
    const CVerticalEventChunk* previous = nullptr;
    const int64_t headWidth = measure.GetAverageHeadWidth();
    const std::vector<CVerticalEventChunk*> columns = measure.GetVerticalEvents();
    for (CVerticalEventChunk* column : columns) {
        if (column->IsGrace() || !column->HasMembers())
            continue;
        const int64_t time = column->GetTime();
        std::array<CDurationChunk*, 2> members{};
        std::array<int, 2> pairSlots{};
        int count = 0;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (CDurationChunk* member = column->GetVoiceChunk(slot)) {
                if (count < 2) {
                    members[static_cast<std::size_t>(count)] = member;
                    pairSlots[static_cast<std::size_t>(count)] = slot;
                }
                ++count;
            }
        const auto* a = count == 2 ? dynamic_cast<const CStemChunk*>(members[0]) : nullptr;
        const auto* b = count == 2 ? dynamic_cast<const CStemChunk*>(members[1]) : nullptr;
        // The member that sounds before the column: of two stems whose heads
        // stand apart, the one drawn left; beside a rest of the other voice,
        // the member whose voice ends first (a rest stands where its own voice
        // reaches it, not with a note of the other voice that a tuplet puts
        // earlier), then only when the bar fits better.
        int early = -1;
        bool besideRest = false;
        if (a && b && !HeadsMeet(*a, *b)) {
            const bool firstLeft = int64_t{a->GetImageRight()} <= int64_t{b->GetImageLeft()} + headWidth / 4;
            const bool secondLeft = int64_t{b->GetImageRight()} <= int64_t{a->GetImageLeft()} + headWidth / 4;
            if (firstLeft != secondLeft)
                early = firstLeft ? 0 : 1;
        } else if (count == 2
                   && (members[0]->GetTag() == CRestChunk::kTag) != (members[1]->GetTag() == CRestChunk::kTag)
                   && members[0]->GetDurationCode() > CDurationChunk::kWholeNoteCode
                   && members[1]->GetDurationCode() > CDurationChunk::kWholeNoteCode) {
            const int64_t first = ends[static_cast<std::size_t>(pairSlots[0])];
            const int64_t second = ends[static_cast<std::size_t>(pairSlots[1])];
            if (first + kLeastStagger <= second)
                early = 0;
            else if (second + kLeastStagger <= first)
                early = 1;
            besideRest = true;
        }
        if (early >= 0 && previous) {
            const std::size_t left = static_cast<std::size_t>(early);
            const int slot = pairSlots[left];
            const int64_t end = ends[static_cast<std::size_t>(slot)];
            const int32_t x = previous->GetXPosition() + (column->GetXPosition() - previous->GetXPosition()) / 2;
            if (end > previous->GetTime() && end + kEndTolerance < time && x > previous->GetXPosition()
                && x < column->GetXPosition()) {
                const int64_t before = Misfit(measure);
                CDurationChunk* member = members[left];
                if (CVerticalEventChunk* made = InsertVerticalEventUndoable(transaction, &measure, x)) {
                    MoveIntoSlot(*member, *made, slot, transaction);
                    measure.RecomputeDurations(false);
                    const int64_t after = Misfit(measure);
                    if (member->GetVerticalEvent() == made && (besideRest ? after < before : after <= before)) {
                        changed = true;
                        ends[static_cast<std::size_t>(slot)] =
                            int64_t{made->GetTime()} + made->GetVoiceLength(slot, true);
                    } else {
                        if (member->GetVerticalEvent() == made)
                            MoveIntoSlot(*member, *column, slot, transaction);
                        // Only the column made here goes: the others are still to be visited.
                        if (!made->HasMembers()) {
                            if (CEditTransaction::Records(transaction))
                                made->DeleteUndoable(transaction, 0);
                            else
                                made->RemoveIfEmpty();
                        }
                        measure.RecomputeDurations(false);
                    }
                }
            }
        }
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (column->GetVoiceChunk(slot))
                ends[static_cast<std::size_t>(slot)] = int64_t{column->GetTime()} + column->GetVoiceLength(slot, true);
        previous = column;
    }
    return changed;
}

namespace {

// One try at the bar's voices; paired tells whether some column held two
// members that wanted one voice.
bool SeparateVoices(CMeasure& measure, CEditTransaction* transaction, bool lowerFirst, bool& paired)
{
    // Tablature keeps its columns as they are.
    if (measure.GetLineCount() > kMostStaffLines)
        return false;
    const std::vector<CVerticalEventChunk*> columns = measure.GetVerticalEvents();
    BarStems bar;
    bool barRest = false;
    bool rests = false;
    for (const CVerticalEventChunk* column : columns)
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount && !column->IsGrace(); ++slot)
            if (const CDurationChunk* member = column->GetVoiceChunk(slot)) {
                const int direction = Direction(*member);
                bar.up = bar.up || direction > 0;
                bar.down = bar.down || direction < 0;
                barRest = barRest || IsBarRest(*column, *member);
                rests = rests || member->GetTag() == CRestChunk::kTag;
            }
    bool twoVoices = barRest && (bar.up || bar.down);
    std::vector<std::pair<CVerticalEventChunk*, Order>> moves;
    std::vector<Order> orders(columns.size(), kIdentity);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        CVerticalEventChunk* column = columns[i];
        if (column->IsGrace())
            continue;
        bool pair = false;
        if (!VoiceOrder(*column, bar, lowerFirst, orders[i], pair))
            return false;
        paired = paired || pair;
        twoVoices = twoVoices || column->CountVoices(false) > 1;
        if (orders[i] != kIdentity)
            moves.emplace_back(column, orders[i]);
    }
    const std::vector<SetAside> setAside = FindSetAside(measure, columns, orders);
    const std::vector<BarTuplet> tuplets = TupletsOfBar(measure);
    const bool across = std::any_of(tuplets.begin(), tuplets.end(), [](const BarTuplet& t) { return t.acrossVoices; });
    measure.RecomputeDurations(false);
    const int64_t before = Misfit(measure);
    // Stems both ways in a bar without rests that runs over: perhaps a voice
    // that enters late; kept only when the bar then fits better.
    const bool late = !twoVoices && !rests && bar.up && bar.down
                      && int64_t{measure.GetDuration()} > int64_t{measure.GetBarLength()} + kEndTolerance;
    // Heads set aside alone show two voices only when the bar then fits better.
    const bool weak = !twoVoices && (late || !setAside.empty());
    if (!twoVoices && !weak)
        return false;
    if (moves.empty() && setAside.empty() && !across)
        return twoVoices && GiveBackSharedDots(measure, transaction);
    const bool agreedBefore = VoicesEndTogether(measure);
    for (auto& [column, order] : moves)
        Reorder(*column, order, transaction);
    AssignTupletVoices(tuplets, true, transaction);
    measure.RecomputeDurations(false);
    const std::vector<Moved> moved = JoinSetAside(measure, setAside, transaction);
    // A tuplet whose members went to two voices keeps those of its own and
    // may take its voice's note before it; tried with the bar's new voices.
    const std::vector<TupletPlace> places = PlacesOf(tuplets);
    CompleteTuplets(measure, transaction);
    std::vector<CRestChunk*> filled;
    if (late)
        for (int slot = 0; slot < 2; ++slot)
            for (CRestChunk* rest : FillLateVoice(measure, slot, transaction))
                filled.push_back(rest);
    const int64_t after = Misfit(measure);
    if (weak ? after < before : after <= before || (!agreedBefore && VoicesEndTogether(measure))) {
        if (!moved.empty()) {
            DeleteEmptyColumns(measure, transaction);
            measure.RecomputeDurations(false);
        }
        GiveBackSharedDots(measure, transaction);
        if (!late)
            for (int slot = 0; slot < 2; ++slot)
                FillLateVoice(measure, slot, transaction);
        return true;
    }
    for (CRestChunk* rest : filled)
        if (!rest->DeleteUndoable(transaction, 0))
            rest->DetachFromVerticalEvent().reset();
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        MoveIntoSlot(*it->member, *it->from, it->slot, transaction);
    if (!filled.empty())
        DeleteEmptyColumns(measure, transaction);
    for (auto& [column, order] : moves)
        Reorder(*column, Inverse(order), transaction);
    RestorePlaces(places, transaction);
    AssignTupletVoices(tuplets, false, transaction);
    measure.RecomputeDurations(false);
    return false;
}

} // namespace

bool SeparateVoicesByStem(CMeasure& measure, CEditTransaction* transaction)
{
    bool paired = false;
    if (SeparateVoices(measure, transaction, false, paired))
        return true;
    // Where the bar does not take the higher of such members as the upper
    // voice, the other way round may let each voice keep its rhythm.
    bool again = false;
    return paired && SeparateVoices(measure, transaction, true, again);
}
