#include "score/symbols/RecognisedVoices.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "editing/EditTransaction.h"
#include "editing/SymbolOperations.h"
#include "score/Measure.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

using Order = std::array<int, CVerticalEventChunk::kSlotCount>;

constexpr int kWholeNoteCode = 2;
constexpr int kMostStaffLines = 5;
constexpr int32_t kMiddleStep = 32772;
constexpr Order kIdentity{0, 1, 2, 3};

// +1 for a stem up, -1 for a stem down, 0 for a rest or a stemless note.
int Direction(const CDurationChunk& chunk)
{
    const auto* stem = dynamic_cast<const CStemChunk*>(&chunk);
    if (!stem || stem->GetDurationCode() <= kWholeNoteCode)
        return 0;
    if (const CBeamChunkData* beam = stem->GetBeam())
        if (const CStemChunk* first = beam->GetFirstStem())
            stem = first;
    return stem->IsStemDown() ? -1 : 1;
}

// A whole rest alone in its column: in a bar with notes it is another voice's.
bool IsBarRest(const CVerticalEventChunk& column, const CDurationChunk& member)
{
    return member.GetTag() == CRestChunk::kTag && member.GetDurationCode() <= kWholeNoteCode
           && column.CountVoices(false) == 1;
}

// Which way the stems of a bar point.
struct BarStems {
    bool up = false;
    bool down = false;
};

// The slot order that puts the column's members into the upper and the
// lower voice; false when the column holds more than two or both want one slot.
bool VoiceOrder(const CVerticalEventChunk& column, const BarStems& bar, Order& order)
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
        else if (IsBarRest(column, *member) && bar.up != bar.down)
            voice = bar.up ? 1 : 0;
        else
            voice = StepOf(member->GetTopPitch()) >= kMiddleStep ? 0 : 1;
        auto& source = want[static_cast<std::size_t>(voice)];
        if (source != -1)
            return false;
        source = slot;
    }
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

// The end of each voice slot of the bar, -1 for a slot not used.
std::array<int64_t, CVerticalEventChunk::kSlotCount> VoiceEnds(const CMeasure& measure)
{
    std::array<int64_t, CVerticalEventChunk::kSlotCount> ends{};
    ends.fill(-1);
    for (const CVerticalEventChunk* column : measure.GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount && !column->IsGrace(); ++slot)
            if (column->GetVoiceChunk(slot))
                ends[static_cast<std::size_t>(slot)] = std::max<int64_t>(
                    ends[static_cast<std::size_t>(slot)], int64_t{column->GetTime()} + column->GetVoiceLength(slot, true));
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

// A voice whose first note stands alone in a column after the bar's start,
// with nothing printed before it, waits: it gets a hidden rest at the bar's
// start for the time read from where its column stands between its neighbours.
void FillLateVoice(CMeasure& measure, int slot, CEditTransaction* transaction)
{
    std::vector<CVerticalEventChunk*> columns;
    for (CVerticalEventChunk* column : measure.GetVerticalEvents())
        if (!column->IsGrace() && column->HasMembers())
            columns.push_back(column);
    std::size_t at = 0;
    while (at < columns.size() && !columns[at]->GetVoiceChunk(slot))
        ++at;
    if (at == 0 || at == columns.size() || columns[at]->CountVoices(false) != 1
        || columns.front()->GetVoiceChunk(slot))
        return;
    const CVerticalEventChunk& before = *columns[at - 1];
    const bool last = at + 1 == columns.size();
    const int64_t xa = before.GetXPosition();
    const int64_t ta = before.GetTime();
    const int64_t xb = last ? kContentEnd : columns[at + 1]->GetXPosition();
    const int64_t tb = last ? int64_t{measure.GetBarLength()} : columns[at + 1]->GetTime();
    const int64_t xc = columns[at]->GetXPosition();
    const int64_t unit = columns[at]->GetVoiceLength(slot, true);
    if (xb <= xa || tb <= ta || unit <= 0 || xc < xa || xc > xb)
        return;
    const int64_t estimate = ta + (tb - ta) * (xc - xa) / (xb - xa);
    const int64_t onset = (estimate + unit / 2) / unit * unit;
    if (onset <= 0 || onset >= tb)
        return;
    for (int code = kLongestRestCode; code <= kShortestRestCode; ++code)
        for (int dots = 0; dots <= kMostDots; ++dots) {
            if (ComputeNotatedLength(code, dots) != onset)
                continue;
            CRestChunk* rest = InsertRestUndoable(transaction, columns.front(), slot, code);
            if (!rest)
                return;
            if (dots > 0)
                rest->ChangeDotsUndoable(transaction, dots, false);
            rest->SetHiddenUndoable(transaction, true);
            measure.RecomputeDurations(false);
            return;
        }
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
        unsigned voices = 0;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (column->GetVoiceChunk(slot))
                voices |= 1U << VoiceOf(orders[i], slot);
        if (before && (voices & beforeVoices) == 0 && column->GetLyricCount() == 0 && before->GetImageRight() > 0
            && column->GetImageLeft() >= before->GetImageLeft()
            && int64_t{column->GetImageLeft()} - before->GetImageRight() <= reach) {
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

// A dot printed once beside heads of both voices belongs to one of them: the
// voice that runs past the bar by just that dot gives it up, when the other
// voice fits.
bool GiveBackSharedDots(CMeasure& measure, CEditTransaction* transaction)
{
    bool changed = false;
    const int64_t length = measure.GetBarLength();
    for (CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        auto* upper = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(0));
        auto* lower = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(1));
        if (column->IsGrace() || !upper || !lower || upper->GetDots() == 0 || lower->GetDots() == 0
            || !HeadsMeet(*upper, *lower))
            continue;
        const auto ends = VoiceEnds(measure);
        for (int slot = 0; slot < 2; ++slot) {
            CStemChunk* stem = slot == 0 ? upper : lower;
            const int64_t other = ends[static_cast<std::size_t>(1 - slot)];
            const int64_t dot = ComputeNotatedLength(stem->GetDurationCode(), stem->GetDots())
                                - ComputeNotatedLength(stem->GetDurationCode(), stem->GetDots() - 1);
            if (std::llabs(other - length) > kEndTolerance
                || std::llabs(ends[static_cast<std::size_t>(slot)] - dot - length) > kEndTolerance)
                continue;
            stem->ChangeDotsUndoable(transaction, -1, true);
            measure.RecomputeDurations(false);
            changed = true;
            break;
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

} // namespace

bool SeparateVoicesByStem(CMeasure& measure, CEditTransaction* transaction)
{
    // Tablature keeps its columns as they are.
    if (measure.GetLineCount() > kMostStaffLines)
        return false;
    const std::vector<CVerticalEventChunk*> columns = measure.GetVerticalEvents();
    BarStems bar;
    bool barRest = false;
    for (const CVerticalEventChunk* column : columns)
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount && !column->IsGrace(); ++slot)
            if (const CDurationChunk* member = column->GetVoiceChunk(slot)) {
                const int direction = Direction(*member);
                bar.up = bar.up || direction > 0;
                bar.down = bar.down || direction < 0;
                barRest = barRest || IsBarRest(*column, *member);
            }
    bool twoVoices = barRest && (bar.up || bar.down);
    std::vector<std::pair<CVerticalEventChunk*, Order>> moves;
    std::vector<Order> orders(columns.size(), kIdentity);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        CVerticalEventChunk* column = columns[i];
        if (column->IsGrace())
            continue;
        if (!VoiceOrder(*column, bar, orders[i]))
            return false;
        twoVoices = twoVoices || column->CountVoices(false) > 1;
        if (orders[i] != kIdentity)
            moves.emplace_back(column, orders[i]);
    }
    const std::vector<SetAside> setAside = FindSetAside(measure, columns, orders);
    twoVoices = twoVoices || !setAside.empty();
    if (!twoVoices)
        return false;
    measure.RecomputeDurations(false);
    if (moves.empty() && setAside.empty())
        return GiveBackSharedDots(measure, transaction);
    const int64_t before = Misfit(measure);
    const bool agreedBefore = VoicesEndTogether(measure);
    for (auto& [column, order] : moves)
        Reorder(*column, order, transaction);
    measure.RecomputeDurations(false);
    const std::vector<Moved> moved = JoinSetAside(measure, setAside, transaction);
    if (Misfit(measure) <= before || (!agreedBefore && VoicesEndTogether(measure))) {
        if (!moved.empty()) {
            DeleteEmptyColumns(measure, transaction);
            measure.RecomputeDurations(false);
        }
        GiveBackSharedDots(measure, transaction);
        for (int slot = 0; slot < 2; ++slot)
            FillLateVoice(measure, slot, transaction);
        return !moves.empty() || !moved.empty();
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        MoveIntoSlot(*it->member, *it->from, it->slot, transaction);
    for (auto& [column, order] : moves)
        Reorder(*column, Inverse(order), transaction);
    measure.RecomputeDurations(false);
    return false;
}
