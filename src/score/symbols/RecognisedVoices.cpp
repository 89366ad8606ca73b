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
#include "score/symbols/Tuplet.h"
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

// Whether every voice of the bar ends when the others do (a short first bar
// fits no bar length, but its voices still agree).
bool VoicesEndTogether(const CMeasure& measure)
{
    std::array<int64_t, CVerticalEventChunk::kSlotCount> ends{};
    ends.fill(-1);
    for (const CVerticalEventChunk* column : measure.GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount && !column->IsGrace(); ++slot)
            if (column->GetVoiceChunk(slot))
                ends[static_cast<std::size_t>(slot)] = std::max<int64_t>(
                    ends[static_cast<std::size_t>(slot)], int64_t{column->GetTime()} + column->GetVoiceLength(slot, true));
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

} // namespace

bool CompleteTuplets(CMeasure& measure, CEditTransaction* transaction)
{
    const std::vector<CVerticalEventChunk*> columns = measure.GetVerticalEvents();
    bool changed = false;
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        if (chunk->GetTag() != CTupletChunkData::kBeginTag)
            continue;
        auto* tuplet = dynamic_cast<CTupletChunkData*>(static_cast<CLongChunkEnd*>(chunk)->GetData());
        if (!tuplet || !tuplet->ScalesLengths() || tuplet->GetMembers().empty() || !tuplet->GetEnd()
            || tuplet->GetEnd()->GetMeasure() != &measure)
            continue;
        // The members' notated length in units of the shortest, all in one voice.
        int64_t total = 0;
        int64_t unit = INT64_MAX;
        const int slot = tuplet->GetFirstMember()->GetVoiceSlot();
        bool oneVoice = true;
        for (const CDurationChunk* member : tuplet->GetMembers()) {
            const int64_t length = ComputeNotatedLength(member->GetDurationCode(), member->GetDots());
            total += length;
            unit = std::min(unit, length);
            oneVoice = oneVoice && member->GetVoiceSlot() == slot;
        }
        if (!oneVoice || unit <= 0 || total % unit != 0)
            continue;
        const int64_t missing = unit * tuplet->GetActualCount() - total;
        if (missing <= 0)
            continue;
        // A rest of just the missing length beside the first or the last
        // member, or a note of that length on the member's beam.
        auto restBeside = [&](const CDurationChunk* member, int step) -> const CVerticalEventChunk* {
            auto at = std::find(columns.begin(), columns.end(), member->GetVerticalEvent());
            if (at == columns.end())
                return nullptr;
            for (auto i = at - columns.begin() + step; i >= 0 && i < std::ssize(columns); i += step) {
                const CVerticalEventChunk* column = columns[static_cast<std::size_t>(i)];
                if (column->IsGrace())
                    continue;
                const CDurationChunk* next = column->GetVoiceChunk(slot);
                const bool fits = next && ComputeNotatedLength(next->GetDurationCode(), next->GetDots()) == missing
                                  && next->GetTuplets().empty();
                const bool joined = next && (next->GetTag() == CRestChunk::kTag
                                             || (next->GetBeam() && next->GetBeam() == member->GetBeam()));
                return fits && joined ? column : nullptr;
            }
            return nullptr;
        };
        const CVerticalEventChunk* before = restBeside(tuplet->GetFirstMember(), -1);
        const CVerticalEventChunk* after = before ? nullptr : restBeside(tuplet->GetLastMember(), +1);
        const CVerticalEventChunk* taken = before ? before : after;
        if (!taken)
            continue;
        // The other voice's member in that column stays out.
        if (taken->CountVoices(false) > 1 && tuplet->GetVoice() != slot)
            tuplet->ChangeVoiceUndoable(transaction, slot);
        if (before)
            tuplet->GetBegin()->ChangeMeasureAndMoveUndoable(transaction, &measure, before->GetXPosition() - 1);
        else
            tuplet->GetEnd()->ChangeMeasureAndMoveUndoable(transaction, &measure, after->GetXPosition() + 1);
        tuplet->RebuildMeasureChunks();
        changed = true;
    }
    if (changed)
        measure.RecomputeDurations(false);
    return changed;
}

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
    for (CVerticalEventChunk* column : columns) {
        if (column->IsGrace())
            continue;
        Order order{};
        if (!VoiceOrder(*column, bar, order))
            return false;
        twoVoices = twoVoices || column->CountVoices(false) > 1;
        if (order != kIdentity)
            moves.emplace_back(column, order);
    }
    if (!twoVoices)
        return false;
    const std::vector<BarTuplet> tuplets = TupletsOfBar(measure);
    const bool across = std::any_of(tuplets.begin(), tuplets.end(), [](const BarTuplet& t) { return t.acrossVoices; });
    if (moves.empty() && !across)
        return false;
    measure.RecomputeDurations(false);
    const int64_t before = Misfit(measure);
    const bool agreedBefore = VoicesEndTogether(measure);
    for (auto& [column, order] : moves)
        Reorder(*column, order, transaction);
    AssignTupletVoices(tuplets, true, transaction);
    measure.RecomputeDurations(false);
    if (Misfit(measure) <= before || (!agreedBefore && VoicesEndTogether(measure))) {
        for (int slot = 0; slot < 2; ++slot)
            FillLateVoice(measure, slot, transaction);
        return true;
    }
    for (auto& [column, order] : moves)
        Reorder(*column, Inverse(order), transaction);
    AssignTupletVoices(tuplets, false, transaction);
    measure.RecomputeDurations(false);
    return false;
}
