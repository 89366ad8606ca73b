/*
 * Chooses which chunk of a column goes to which of its four voice slots. All orders of the slots
 * are built as candidates, inadmissible and repeated ones are set aside, and the rest are priced
 * against a reference: the voices that follow, or the previous column for grace notes. The
 * cheapest order is returned as a permutation; the chunks themselves are not moved here. A plain
 * sort by pitch serves as fallback and as tie-breaker.
 */
#include "score/VoiceAssignment.h"

#include <algorithm>
#include <cstdlib>

#include "score/Measure.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Large enough to outweigh everything else: a matched pair with opposite directions and rank 3
// costs at most (32 * 1000 + 999) * 10 = 329,990. The pitch cap of 999 stays below one unit of
// direction, which counts 1000.
constexpr int64_t kEmptyVoiceCost = 10'000'000;
constexpr int64_t kPitchCostCap = 999;

int32_t EndOf(const CDurationChunk& chunk)
{
    // Added in 64 bits and clamped, so an extreme time or length cannot wrap round.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{chunk.GetTime()} + chunk.GetSoundingLength(false),
                                                    INT32_MIN, INT32_MAX));
}

// The stem all of whose heads are tied from one earlier stem that ties
// forward to one stem: that earlier stem; else null.
const CStemChunk* TiedFromStem(const CStemChunk& stem)
{
    const CStemChunk* from = nullptr;
    for (const auto& head : stem.GetHeads()) {
        const CNoteChunk* other = head->GetTiedFromNote();
        const CStemChunk* owner = other ? other->GetStem() : nullptr;
        if (!owner || (from && owner != from))
            return nullptr;
        from = owner;
    }
    if (!from || from == &stem || from->GetTiedStem(1) == nullptr)
        return nullptr;
    return from;
}

// Whether the chunk may stand in slot n of a candidate.
bool AdmitsSlot(const CDurationChunk& chunk, int n)
{
    // A permanent voice of -1 leaves the chunk free to take any slot.
    if (chunk.GetPermanentVoice() != -1 && chunk.GetPermanentVoice() != n)
        return false;
    const auto* asStem = dynamic_cast<const CStemChunk*>(&chunk);
    if (!asStem)
        return true;
    const CStemChunk& stem = *asStem;
    // Only the first stem of a beam may choose; the later ones must stand in the beam's voice, or
    // the beam would be split between slots.
    if (const CBeamChunkData* beam = stem.GetBeam())
        if (beam->GetFirstStem() != &stem && beam->GetVoice() != n)
            return false;
    // A fully tied stem stays in the slot of the stem it is tied from.
    if (const CStemChunk* from = TiedFromStem(stem))
        if (from->GetVoiceSlot() != n)
            return false;
    return true;
}

bool IsAdmissible(const CVoicesStruct& candidate)
{
    for (int n = 0; n < 4; ++n) {
        const auto& entry = candidate.entries[static_cast<std::size_t>(n)];
        if (entry && !AdmitsSlot(*entry->chunk, n))
            return false;
    }
    return true;
}

// The measure after the next column's is as far as the reference looks for
// voices still sounding: an unused voice never walks the rest of the part.
constexpr int kReferenceMeasures = 2;

} // namespace

CVoiceRecord CVoiceRecord::From(CDurationChunk& chunk, bool grace)
{
    CVoiceRecord record;
    record.low = chunk.GetBottomPitch();
    record.high = chunk.GetTopPitch();
    record.start = chunk.GetTime();
    record.end = EndOf(chunk);
    record.chunk = &chunk;
    const auto* stem = dynamic_cast<const CStemChunk*>(&chunk);
    // Only stems of notes shorter than a whole note, outside grace columns, get a direction here.
    if (!grace && stem && chunk.GetDurationCode() > CDurationChunk::kWholeNoteCode)
        record.direction = stem->IsStemDown() ? -1 : 1;
    return record;
}

// Entry n takes the chunk from slot permutation[n], so {1, 0, 2, 3} exchanges the first two
// voices. A null column leaves all entries empty.
void CVoicesStruct::Init(const CVerticalEventChunk* column, const VoicePermutation* given)
{
    event = column;
    permutation = given ? *given : kIdentityPermutation;
    count = 0;
    lastStart = 0;
    for (std::size_t n = 0; n < 4; ++n) {
        entries[n].reset();
        CDurationChunk* chunk = column ? column->GetVoiceChunk(permutation[n]) : nullptr;
        if (!chunk)
            continue;
        entries[n] = std::make_unique<CVoiceRecord>(CVoiceRecord::From(*chunk, column->IsGrace()));
        ++count;
        lastStart = entries[n]->start;
    }
}

// Starts from the next column and fills its empty slots with the first later chunk in the same
// slot that ends after the column's time. The search stops once four voices are found or it would
// enter a third measure.
void CVoicesStruct::InitFromNext(const CVerticalEventChunk& column)
{
    const CVerticalEventChunk* next = column.GetNext(false, false);
    Init(next, nullptr);
    if (next) {
        const int32_t t = next->GetTime();
        const CMeasure* measure = next->GetMeasure();
        int measures = 1;
        for (const CVerticalEventChunk* later = next->GetNext(false, false); later && count < 4;
             later = later->GetNext(false, false)) {
            if (later->GetMeasure() != measure) {
                measure = later->GetMeasure();
                if (++measures > kReferenceMeasures)
                    break;
            }
            for (std::size_t n = 0; n < 4; ++n) {
                CDurationChunk* chunk = later->GetVoiceChunk(static_cast<int>(n));
                if (entries[n] || !chunk || EndOf(*chunk) <= t)
                    continue;
                entries[n] = std::make_unique<CVoiceRecord>(CVoiceRecord::From(*chunk, later->IsGrace()));
                ++count;
            }
        }
    }
    Rank(column.CountVoices(false) - 1);
}

void CVoicesStruct::InitFromPrevious(const CVerticalEventChunk& column)
{
    Init(column.GetPrevious(true, false), nullptr);
}

// Compares chunk pointers slot by slot, so orders that differ only in which empty slot goes where
// count as the same.
bool CVoicesStruct::SameChunks(const CVoicesStruct& other) const
{
    for (std::size_t n = 0; n < 4; ++n) {
        const CDurationChunk* mine = entries[n] ? entries[n]->chunk : nullptr;
        const CDurationChunk* theirs = other.entries[n] ? other.entries[n]->chunk : nullptr;
        if (mine != theirs)
            return false;
    }
    return true;
}

// Ranks the voices by when they end, the latest highest. Ends of 100, 300, none and 200 sort to
// -1, 100, 200, 300; with offset 1 the voices get ranks 0, 2 and 1. Equal ends share a rank, as
// find stops at the first match.
void CVoicesStruct::Rank(int offset)
{
    std::array<int32_t, 4> ends{};
    for (std::size_t n = 0; n < 4; ++n)
        ends[n] = entries[n] ? entries[n]->end : -1;
    std::array<int32_t, 4> sorted = ends;
    // -1 first, the others ascending.
    for (std::size_t i = 1; i < 4; ++i)
        for (std::size_t j = i; j > 0 && (sorted[j] == -1 || sorted[j] < sorted[j - 1]); --j) {
            if (sorted[j - 1] == -1 && sorted[j] == -1)
                break;
            std::swap(sorted[j], sorted[j - 1]);
        }
    for (std::size_t n = 0; n < 4; ++n) {
        if (!entries[n])
            continue;
        const int position = static_cast<int>(std::find(sorted.begin(), sorted.end(), ends[n]) - sorted.begin());
        entries[n]->rank = std::max(0, position - offset);
    }
}

// A bubble sort over the slots not held by a permanent voice: the higher bottom pitch comes first,
// at equal pitch the stem up, and empty slots sink to the end. Permanent voices keep the slot they
// are in.
void AssignVoicesSimply(const CVerticalEventChunk& event, VoicePermutation& permutation)
{
    CVoicesStruct s;
    s.Init(&event, nullptr);
    permutation = kIdentityPermutation;
    std::vector<std::size_t> free;
    for (std::size_t n = 0; n < 4; ++n)
        if (!s.entries[n] || s.entries[n]->chunk->GetPermanentVoice() == -1)
            free.push_back(n);
    for (std::size_t k = 1; k < free.size(); ++k)
        for (std::size_t l = free.size() - 1; l >= k; --l) {
            auto& upper = s.entries[free[l - 1]];
            auto& lower = s.entries[free[l]];
            const bool swap = lower && (!upper || upper->low < lower->low
                                        || (upper->low == lower->low && lower->direction == 1 && upper->direction != 1));
            if (swap) {
                std::swap(upper, lower);
                std::swap(permutation[free[l - 1]], permutation[free[l]]);
            }
        }
}

// Sums the price slot by slot: direction and rank weigh most, then squared pitch distance.
// Reference pitch 60 against 64, with equal directions and rank 0, costs 4 * 4 * 10 = 160.
int64_t ScoreCandidate(const CVoicesStruct& reference, const CVoicesStruct& candidate,
                       const VoicePermutation& current)
{
    int64_t cost = 0;
    for (std::size_t n = 0; n < 4; ++n) {
        const CVoiceRecord* r = reference.entries[n].get();
        const CVoiceRecord* c = candidate.entries[n].get();
        if (!r || !c) {
            // Also charged when both sides are empty, so the total favours orders that match as
            // many voices as possible.
            cost += kEmptyVoiceCost;
        } else {
            int64_t d = 0;
            if (r->low < c->high)
                d = (int64_t{r->low} - c->high) * (int64_t{r->low} - c->high);
            if (c->low < r->high)
                d = (int64_t{r->high} - c->low) * (int64_t{r->high} - c->low);
            d = std::min(d, kPitchCostCap);
            const int64_t turn = std::llabs(int64_t{r->direction} - c->direction) + int64_t{r->rank} * 10;
            cost += (turn * 1000 + d) * 10;
        }
        // Below the smallest other difference of 10, so it only separates candidates otherwise
        // equal, in favour of the order passed in.
        if (c && candidate.permutation[n] != current[n])
            cost += 1;
    }
    return cost;
}

// The context should hold no accepted candidates on entry, because those of another event would be
// priced here as well. Without a neighbouring column to compare with, the plain pitch order is the
// result.
int AssignVerticalEventVoices(CVoiceAssignment& context, const CVerticalEventChunk& event,
                              VoicePermutation& permutation)
{
    CVoicesStruct reference;
    if (event.IsGrace()) {
        if (!event.GetPrevious(true, false)) {
            AssignVoicesSimply(event, permutation);
            return 1;
        }
        reference.InitFromPrevious(event);
    } else {
        if (!event.GetNext(false, false)) {
            AssignVoicesSimply(event, permutation);
            return 1;
        }
        reference.InitFromNext(event);
    }

    // next_permutation visits all 24 orders only when it starts from the ascending one.
    VoicePermutation order{0, 1, 2, 3};
    do {
        auto candidate = std::make_unique<CVoicesStruct>();
        candidate->Init(&event, &order);
        const bool duplicate = std::any_of(context.accepted.begin(), context.accepted.end(),
                                           [&](const auto& accepted) { return accepted->SameChunks(*candidate); });
        if (duplicate || !IsAdmissible(*candidate))
            context.discarded.push_back(std::move(candidate));
        else
            context.accepted.push_back(std::move(candidate));
    } while (std::next_permutation(order.begin(), order.end()));
    if (context.accepted.empty())
        context.discarded.clear();

    // Gives the order that small deviations are charged against, and the result that remains if no
    // candidate was accepted.
    AssignVoicesSimply(event, permutation);
    const CVoicesStruct* best = nullptr;
    int64_t bestCost = 0;
    for (const auto& candidate : context.accepted) {
        const int64_t cost = ScoreCandidate(reference, *candidate, permutation);
        if (cost == -1)
            continue;
        // The strict comparison keeps the earliest of equally cheap candidates.
        if (!best || cost < bestCost) {
            best = candidate.get();
            bestCost = cost;
        }
    }
    if (best)
        permutation = best->permutation;
    return 1;
}
