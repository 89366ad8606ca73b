#include "recognition/driver/WornRests.h"

#include <cstdint>
#include <vector>

#include "recognition/driver/TimedMeasures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kQuarter = 4;
constexpr int kSixteenth = 6;
constexpr int kShortest = 9;  // a hundred-and-twenty-eighth

struct Mend {
    CRestChunk* rest = nullptr;
    int code = 0;
};

// The values a rest of this code may have been printed with. An eighth rest
// is a space shorter than a sixteenth rest and keeps its value.
std::vector<int> PrintedAs(int code) {
    if (code == kQuarter) return {kSixteenth};
    std::vector<int> codes;
    if (code > kSixteenth && code <= kShortest) codes.push_back(code - 1);
    if (code >= kSixteenth && code < kShortest) codes.push_back(code + 1);
    return codes;
}

}  // namespace

int MendWornRests(CPart& part, CEditTransaction* transaction) {
    int changed = 0;
    ForEachMeasureOffItsTime(part.GetSystemManager(), [&](CMeasure& measure, const bool* used, const Overrun& end,
                                                          const bool* off, int) {
        std::vector<Mend> fits;
        for (const CMeasureChunk* chunk : measure.GetChunks()) {
            const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
            for (int slot = 0; column && slot < CVerticalEventChunk::kSlotCount; ++slot) {
                auto* rest = off[slot] ? dynamic_cast<CRestChunk*>(column->GetVoiceChunk(slot)) : nullptr;
                if (!rest || rest->IsGrace() || !rest->GetTuplets().empty()) continue;
                const int code = rest->GetDurationCode(), dots = rest->GetDots();
                for (int printed : PrintedAs(code))
                    if (end.Is(ComputeNotatedLength(code, dots) - ComputeNotatedLength(printed, dots)))
                        fits.push_back({rest, printed});
            }
        }
        // Of several voices off, a rest of one may give back only its own
        // voice's time: the one mend after which every voice fills.
        const Mend* only = nullptr;
        int filling = 0;
        for (const Mend& mend : fits)
            if (FillsWithValue(measure, used, *mend.rest, nullptr, mend.code, false, transaction))
                only = &mend, ++filling;
        if (filling == 1 && FillsWithValue(measure, used, *only->rest, nullptr, only->code, true, transaction))
            ++changed;
    });
    return changed;
}
