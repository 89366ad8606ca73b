#include "score/symbols/RecognisedVoices.h"

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "editing/EditTransaction.h"
#include "editing/SymbolOperations.h"
#include "score/Measure.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

using Order = std::array<int, CVerticalEventChunk::kSlotCount>;

constexpr int kWholeNoteCode = 2;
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

// The slot order that puts the column's members into the upper and the
// lower voice; false when the column holds more than two or both want one slot.
bool VoiceOrder(const CVerticalEventChunk& column, Order& order)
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

} // namespace

bool SeparateVoicesByStem(CMeasure& measure, CEditTransaction* transaction)
{
    std::vector<std::pair<CVerticalEventChunk*, Order>> moves;
    bool twoVoices = false;
    for (CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        if (column->IsGrace())
            continue;
        Order order{};
        if (!VoiceOrder(*column, order))
            return false;
        twoVoices = twoVoices || column->CountVoices(false) > 1;
        if (order != kIdentity)
            moves.emplace_back(column, order);
    }
    if (!twoVoices || moves.empty())
        return false;
    measure.RecomputeDurations(false);
    const int64_t before = Misfit(measure);
    for (auto& [column, order] : moves)
        Reorder(*column, order, transaction);
    measure.RecomputeDurations(false);
    if (Misfit(measure) <= before)
        return true;
    for (auto& [column, order] : moves)
        Reorder(*column, Inverse(order), transaction);
    measure.RecomputeDurations(false);
    return false;
}
