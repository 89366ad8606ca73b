#include "recognition/driver/DottedPairs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "recognition/driver/TimedMeasures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Beamed values: an eighth (5) to a hundred-and-twenty-eighth (9).
constexpr int kEighth = 5;
constexpr int kShortest = 9;

struct Mend {
    CStemChunk* stem = nullptr;
    int code = 0;
    int32_t by = 0;  // what the voice's length changes by
};

// A stem of this measure and voice, no grace, in no tuplet.
bool InVoice(const CStemChunk* stem, const CMeasure& measure, int slot) {
    return stem && stem->GetMeasure() == &measure && stem->GetVoiceSlot() == slot && !stem->IsGrace() &&
           stem->GetTuplets().empty();
}

// A dotted note and the plain note after it under their beam, read as no
// dotted pair: the two mends.
void PairMends(const CMeasure& measure, int slot, const CBeamChunkData& beam, std::vector<Mend>& mends) {
    const std::vector<CStemChunk*>& stems = beam.GetStems();
    for (size_t k = 0; k + 1 < stems.size(); ++k) {
        CStemChunk* dotted = stems[k];
        CStemChunk* plain = stems[k + 1];
        if (!InVoice(dotted, measure, slot) || !InVoice(plain, measure, slot) || dotted->GetDots() != 1 ||
            plain->GetDots() != 0 || measure.FindNextVoiceChunk(dotted, slot) != plain)
            continue;
        const int d = dotted->GetDurationCode(), p = plain->GetDurationCode();
        if (p == d + 1 || d < kEighth || p < kEighth || d > kShortest || p > kShortest) continue;
        if (d + 1 <= kShortest)
            mends.push_back({plain, d + 1, ComputeNotatedLength(d + 1, 0) - ComputeNotatedLength(p, 0)});
        if (p - 1 >= kEighth)
            mends.push_back({dotted, p - 1, ComputeNotatedLength(p - 1, 1) - ComputeNotatedLength(d, 1)});
    }
}

// An undotted note under a beam that holds a shorter note, read a beam short:
// the secondary beam's stub on its stem worn. Mended to the next shorter value.
void StubMends(const CMeasure& measure, int slot, const CBeamChunkData& beam, std::vector<Mend>& mends) {
    const std::vector<CStemChunk*>& stems = beam.GetStems();
    int shortest = 0;
    for (const CStemChunk* stem : stems)
        if (InVoice(stem, measure, slot)) shortest = std::max(shortest, stem->GetDurationCode());
    for (CStemChunk* stem : stems) {
        if (!InVoice(stem, measure, slot) || stem->GetDots() != 0) continue;
        const int c = stem->GetDurationCode();
        if (c < kEighth || c >= shortest || c + 1 > kShortest) continue;
        mends.push_back({stem, c + 1, ComputeNotatedLength(c + 1, 0) - ComputeNotatedLength(c, 0)});
    }
}

}  // namespace

int MendDottedPairs(CPart& part, CEditTransaction* transaction) {
    int changed = 0;
    ForEachTimedMeasure(part.GetSystemManager(), [&](CMeasure& measure, const bool* used) {
        Overrun end;
        const int off = OneVoiceOff(measure, used, end);
        if (off < 0) return;
        // A pair read as no dotted pair is surer than an eighth among
        // sixteenths (a rhythm of its own): the stubs only where no pair fills.
        std::vector<Mend> pairs, stubs;
        for (const CMeasureChunk* chunk : measure.GetChunks()) {
            const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
            const CDurationChunk* member = column ? column->GetVoiceChunk(off) : nullptr;
            const CBeamChunkData* beam = member ? member->GetBeam() : nullptr;
            if (beam && beam->GetFirstStem() == member) {
                PairMends(measure, off, *beam, pairs);
                StubMends(measure, off, *beam, stubs);
            }
        }
        const Mend* fit = nullptr;
        int fits = 0;
        for (const std::vector<Mend>* mends : {&pairs, &stubs}) {
            for (const Mend& mend : *mends)
                if (end.Is(-mend.by)) fit = &mend, ++fits;
            if (fits > 0) break;
        }
        if (fits != 1) return;
        if (KeepIfBarFills(measure, used, *fit->stem, fit->code, transaction)) ++changed;
    });
    return changed;
}
