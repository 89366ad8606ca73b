#include "recognition/finish/WornRests.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "recognition/finish/TimedMeasures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kQuarterRest = 4;
constexpr int kSixteenthRest = 6;
constexpr int kShortestRest = 9; // a hundred-and-twenty-eighth

struct RestMend {
    CRestChunk* rest = nullptr;
    int code = 0;
};

// The values a rest of this code may have been printed with. An eighth rest
// is a space shorter than a sixteenth rest and keeps its value.
std::vector<int> PrintedAs(int code)
{
    if (code == kQuarterRest)
        return {kSixteenthRest};
    std::vector<int> codes;
    if (code > kSixteenthRest && code <= kShortestRest)
        codes.push_back(code - 1);
    if (code >= kSixteenthRest && code < kShortestRest)
        codes.push_back(code + 1);
    return codes;
}

// The left edge on the page of a chunk's ink (a stem's heads and stem, or a
// rest) and its tallest head's height, a stave spacing; false without a rect
// on the rest's page.
bool InkLeft(const CDurationChunk& chunk, int32_t page, int32_t& left, int32_t& head)
{
    bool found = false;
    head = 0;
    auto take = [&](const CPageRect& r) {
        if (r.pageIndex != page || r.right <= r.left)
            return false;
        left = found ? std::min(left, r.left) : r.left;
        found = true;
        return true;
    };
    take(chunk.GetPageRect());
    if (const auto* stem = dynamic_cast<const CStemChunk*>(&chunk))
        for (const auto& note : stem->GetHeads())
            if (take(note->GetPageRect()))
                head = std::max(head, note->GetPageRect().bottom - note->GetPageRect().top);
    return found;
}

// Whether the rest stands closer to the next chunk of its voice than half
// its own width or half a spacing (a thin rest read on a stem and flag).
bool Crowded(const CMeasure& measure, const CRestChunk& rest, int slot)
{
    const CPageRect& r = rest.GetPageRect();
    if (!r.HasPage() || r.right <= r.left)
        return false;
    const CDurationChunk* next = measure.FindNextVoiceChunk(&rest, slot);
    while (next && next->IsGrace())
        next = measure.FindNextVoiceChunk(next, slot);
    int32_t left = 0, head = 0;
    if (!next || !InkLeft(*next, r.pageIndex, left, head))
        return false;
    return 2 * (left - r.right) < std::max(r.right - r.left, head);
}

} // namespace

int DropCrowdedRests(CPart& part, CEditTransaction* transaction)
{
    if (!transaction)
        return 0;
    int dropped = 0;
    ForEachMeasureOffItsTime(
        part.GetSystemManager(), [&](CMeasure& measure, const bool*, const Overrun& end, const bool* off, int voices) {
            if (voices != 1 || end.by <= 0)
                return;
            int slot = 0;
            while (!off[slot])
                ++slot;
            CRestChunk* only = nullptr;
            int count = 0;
            ForEachMember(measure, slot, [&](CDurationChunk& member) {
                auto* rest = dynamic_cast<CRestChunk*>(&member);
                if (rest && !rest->IsGrace() && end.Is(rest->GetSoundingLength(true)) && Crowded(measure, *rest, slot))
                    only = rest, ++count;
            });
            if (count != 1 || !only->GetTuplets().empty() || only->GetVerticalEvent()->CountVoices(false) != 1)
                return;
            only->DeleteUndoable(transaction, 0);
            measure.DeleteEmptyEventsUndoable(transaction);
            measure.RecomputeDurations(false);
            ++dropped;
        });
    return dropped;
}

int MendWornRests(CPart& part, CEditTransaction* transaction)
{
    int changed = 0;
    ForEachMeasureOffItsTime(
        part.GetSystemManager(), [&](CMeasure& measure, const bool* used, const Overrun& end, const bool* off, int) {
            std::vector<RestMend> fits;
            for (const CMeasureChunk* chunk : measure.GetChunks()) {
                const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
                for (int slot = 0; column && slot < CVerticalEventChunk::kSlotCount; ++slot) {
                    auto* rest = off[slot] ? dynamic_cast<CRestChunk*>(column->GetVoiceChunk(slot)) : nullptr;
                    if (!rest || rest->IsGrace() || !rest->GetTuplets().empty())
                        continue;
                    const int code = rest->GetDurationCode(), dots = rest->GetDots();
                    for (int printed : PrintedAs(code))
                        if (end.Is(ComputeNotatedLength(code, dots) - ComputeNotatedLength(printed, dots)))
                            fits.push_back({rest, printed});
                }
            }
            // Of several voices off, a rest of one may give back only its own
            // voice's time: the one mend after which every voice fills.
            const RestMend* only = nullptr;
            int filling = 0;
            for (const RestMend& mend : fits)
                if (FillsWithValue(measure, used, *mend.rest, nullptr, mend.code, false, transaction))
                    only = &mend, ++filling;
            if (filling == 1 && FillsWithValue(measure, used, *only->rest, nullptr, only->code, true, transaction))
                ++changed;
        });
    return changed;
}
