#include "recognition/finish/DottedPairs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recognition/finish/TimedMeasures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Beamed values: an eighth (5) to a hundred-and-twenty-eighth (9).
constexpr int kEighth = 5;
constexpr int kShortest = 9;

struct Mend {
    CStemChunk* stem = nullptr;
    int code = 0;
    int32_t by = 0;             // what the voice's length changes by
    CStemChunk* next = nullptr; // a second note taking the same code, beamed with the first
    int32_t gap = 0;            // from the first note to the second on the page
};

constexpr int kQuarter = 4;

// A stem of this measure and voice, no grace, in no tuplet.
bool InVoice(const CStemChunk* stem, const CMeasure& measure, int slot)
{
    return stem && stem->GetMeasure() == &measure && stem->GetVoiceSlot() == slot && !stem->IsGrace()
           && stem->GetTuplets().empty();
}

// A dotted note and the plain note after it under their beam, read as no
// dotted pair: the two mends.
void PairMends(const CMeasure& measure, int slot, const CBeamChunkData& beam, std::vector<Mend>& mends)
{
    const std::vector<CStemChunk*>& stems = beam.GetStems();
    for (size_t k = 0; k + 1 < stems.size(); ++k) {
        CStemChunk* dotted = stems[k];
        CStemChunk* plain = stems[k + 1];
        if (!InVoice(dotted, measure, slot) || !InVoice(plain, measure, slot) || dotted->GetDots() != 1
            || plain->GetDots() != 0 || measure.FindNextVoiceChunk(dotted, slot) != plain)
            continue;
        const int d = dotted->GetDurationCode(), p = plain->GetDurationCode();
        if (p == d + 1 || d < kEighth || p < kEighth || d > kShortest || p > kShortest)
            continue;
        if (d + 1 <= kShortest)
            mends.push_back({plain, d + 1, ComputeNotatedLength(d + 1, 0) - ComputeNotatedLength(p, 0)});
        if (p - 1 >= kEighth)
            mends.push_back({dotted, p - 1, ComputeNotatedLength(p - 1, 1) - ComputeNotatedLength(d, 1)});
    }
}

// An undotted note under a beam that holds a shorter note, read a beam short:
// the secondary beam's stub on its stem worn. Mended to the next shorter value.
void StubMends(const CMeasure& measure, int slot, const CBeamChunkData& beam, std::vector<Mend>& mends)
{
    const std::vector<CStemChunk*>& stems = beam.GetStems();
    int shortest = 0;
    for (const CStemChunk* stem : stems)
        if (InVoice(stem, measure, slot))
            shortest = std::max(shortest, stem->GetDurationCode());
    for (CStemChunk* stem : stems) {
        if (!InVoice(stem, measure, slot) || stem->GetDots() != 0)
            continue;
        const int c = stem->GetDurationCode();
        if (c < kEighth || c >= shortest || c + 1 > kShortest)
            continue;
        mends.push_back({stem, c + 1, ComputeNotatedLength(c + 1, 0) - ComputeNotatedLength(c, 0)});
    }
}

// An undotted, unbeamed quarter of the voice.
bool PlainQuarter(const CStemChunk* stem, const CMeasure& measure, int slot)
{
    return InVoice(stem, measure, slot) && stem->GetDurationCode() == kQuarter && stem->GetDots() == 0
           && !stem->GetBeam();
}

// Whether two stems' tips stand levelled as a beam holds them: a plain
// quarter's stem has one length, so its tip follows its head, while a beam
// slants its heads' way or lies level, by less than the interval it joins
// (within two thirds of it, and at least half a step less; the worn page's
// stems are measured from their ink, so the stems of two voices, shortened
// apart, are not taken for a beam).
bool TipsLevelledByABeam(const CStemChunk& first, const CStemChunk& second)
{
    constexpr int64_t kHalfStep = 128;
    const int64_t tips = WrappingDifference(second.GetStemTip(), first.GetStemTip());
    const int64_t heads = WrappingDifference(WrappingDifference(second.GetStemTip(), second.GetStemHeight()),
                                             WrappingDifference(first.GetStemTip(), first.GetStemHeight()));
    return tips * heads >= 0 && std::abs(tips) + std::max(kHalfStep, std::abs(heads) / 3) <= std::abs(heads);
}

// Two plain quarters side by side with their stems one way and their tips
// levelled as a beam holds them, read from two eighths whose beam wore off
// whole: both become eighths under one beam.
void LostBeamMends(const CMeasure& measure, int slot, std::vector<Mend>& mends)
{
    CDurationChunk* before = nullptr;
    for (const CMeasureChunk* chunk : measure.GetChunks()) {
        const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
        CDurationChunk* member = column ? column->GetVoiceChunk(slot) : nullptr;
        if (!member || member->IsGrace())
            continue;
        auto* first = dynamic_cast<CStemChunk*>(before);
        auto* second = dynamic_cast<CStemChunk*>(member);
        before = member;
        if (!PlainQuarter(first, measure, slot) || !PlainQuarter(second, measure, slot)
            || first->IsStemDown() != second->IsStemDown())
            continue;
        // The beam's remains on the page leave both tips toward each other.
        const bool inked = (first->GetTipInk() & CStemChunk::kTipInkRight) != 0
                           && (second->GetTipInk() & CStemChunk::kTipInkLeft) != 0;
        if (!inked && !TipsLevelledByABeam(*first, *second))
            continue;
        const int32_t by = 2 * (ComputeNotatedLength(kEighth, 0) - ComputeNotatedLength(kQuarter, 0));
        mends.push_back({first, kEighth, by, second, second->GetImageLeft() - first->GetImageLeft()});
    }
}

// A plain quarter whose tip still shows a beam's or flag's ink, read from an
// eighth whose flag or beam wore: the eighth.
void WornFlagMends(const CMeasure& measure, int slot, std::vector<Mend>& mends)
{
    ForEachMember(measure, slot, [&](CDurationChunk& member) {
        auto* stem = dynamic_cast<CStemChunk*>(&member);
        if (PlainQuarter(stem, measure, slot) && stem->GetTipInk() != 0)
            mends.push_back({stem, kEighth, ComputeNotatedLength(kEighth, 0) - ComputeNotatedLength(kQuarter, 0)});
    });
}

// The one lost beam among those that fit: a pair of eighths stands closer than
// a pair of quarters (an engraver spaces by value), so where several fit, the
// one whose notes stand closer than four fifths of every other's gap.
const Mend* ClosestPair(const std::vector<const Mend*>& fits)
{
    if (fits.size() == 1)
        return fits.front();
    const Mend* closest = nullptr;
    for (const Mend* mend : fits)
        if (!closest || mend->gap < closest->gap)
            closest = mend;
    for (const Mend* mend : fits)
        if (mend != closest && int64_t{closest->gap} * 5 >= int64_t{mend->gap} * 4)
            return nullptr;
    return closest;
}

// The mends that give back the voice's overrun. Where several voices are off
// alike, a mend in one gives back only its own voice's time unless it moves
// the column they share: of those, the ones after which every voice fills.
std::vector<const Mend*> Fitting(CMeasure& measure, const bool* used, const std::vector<Mend>& mends,
                                 const Overrun& end, int voices, CEditTransaction* transaction)
{
    std::vector<const Mend*> fits;
    for (const Mend& mend : mends) {
        if (!end.Is(-mend.by))
            continue;
        if (voices > 1 && !FillsWithValue(measure, used, *mend.stem, mend.next, mend.code, false, transaction))
            continue;
        fits.push_back(&mend);
    }
    return fits;
}

} // namespace

int MendDottedPairs(CPart& part, CEditTransaction* transaction)
{
    int changed = 0;
    ForEachMeasureOffItsTime(part.GetSystemManager(), [&](CMeasure& measure, const bool* used, const Overrun& end,
                                                          const bool* off, int voices) {
        // A pair read as no dotted pair is surer than an eighth among
        // sixteenths (a rhythm of its own): the stubs only where no pair fills.
        std::vector<Mend> pairs, stubs, lost, flags;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
            if (!off[slot])
                continue;
            for (const CMeasureChunk* chunk : measure.GetChunks()) {
                const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
                const CDurationChunk* member = column ? column->GetVoiceChunk(slot) : nullptr;
                const CBeamChunkData* beam = member ? member->GetBeam() : nullptr;
                if (beam && beam->GetFirstStem() == member) {
                    PairMends(measure, slot, *beam, pairs);
                    StubMends(measure, slot, *beam, stubs);
                }
            }
            LostBeamMends(measure, slot, lost);
            WornFlagMends(measure, slot, flags);
        }
        const Mend* fit = nullptr;
        bool tried = false;
        for (const std::vector<Mend>* mends : {&pairs, &stubs}) {
            const std::vector<const Mend*> fits = Fitting(measure, used, *mends, end, voices, transaction);
            if (fits.empty())
                continue;
            fit = fits.size() == 1 ? fits.front() : nullptr;
            tried = true;
            break;
        }
        if (!tried) {
            const std::vector<const Mend*> fits = Fitting(measure, used, lost, end, voices, transaction);
            fit = ClosestPair(fits);
            tried = !fits.empty();
        }
        // A lone quarter whose tip shows ink, only where it alone fits.
        if (!tried) {
            const std::vector<const Mend*> fits = Fitting(measure, used, flags, end, voices, transaction);
            fit = fits.size() == 1 ? fits.front() : nullptr;
        }
        if (!fit)
            return;
        if (!FillsWithValue(measure, used, *fit->stem, fit->next, fit->code, true, transaction))
            return;
        if (!fit->next) {
            ++changed;
            return;
        }
        // Two quarters whose beam wore off: both eighths, under one beam.
        fit->stem->BeamRightUndoable(transaction);
        fit->next->BeamLeftUndoable(transaction);
        changed += 2;
    });
    return changed;
}

namespace {

// A dot dropped from or given to a note: the dots it takes and what its
// voice's length changes by.
struct DotMend {
    CStemChunk* stem = nullptr;
    int dots = 0;
    int32_t by = 0;
};

// The dotted notes of the voice, tied on to none, lose their dot; a plain note
// followed under its beam by one of half its value, neither dotted, gains one.
void DotMends(const CMeasure& measure, int slot, std::vector<DotMend>& mends)
{
    ForEachMember(measure, slot, [&](CDurationChunk& member) {
        auto* stem = dynamic_cast<CStemChunk*>(&member);
        if (!InVoice(stem, measure, slot))
            return;
        const int code = stem->GetDurationCode();
        if (code + 1 > kShortest || code < CDurationChunk::kMinDurationCode)
            return;
        const int32_t dot = ComputeNotatedLength(code, 1) - ComputeNotatedLength(code, 0);
        // A tie that starts at the dot was told from it where the dot was
        // found: that dot stands.
        if (stem->GetDots() == 1) {
            if (!stem->HasAnyTieOut())
                mends.push_back({stem, 0, -dot});
            return;
        }
        if (stem->GetDots() != 0)
            return;
        // Under one beam an engraver sets a note before one of half its
        // value as a dotted pair; unbeamed, a note lost after them is as likely.
        const CDurationChunk* next = measure.FindNextVoiceChunk(stem, slot);
        if (next && stem->GetBeam() && next->GetBeam() == stem->GetBeam() && !next->IsGrace()
            && next->GetTuplets().empty() && next->GetDots() == 0 && next->GetDurationCode() == code + 1)
            mends.push_back({stem, 1, dot});
    });
}

} // namespace

int MendWornDots(CPart& part, CEditTransaction* transaction)
{
    int changed = 0;
    ForEachMeasureOffItsTime(part.GetSystemManager(), [&](CMeasure& measure, const bool* used, const Overrun& end,
                                                          const bool* off, int voices) {
        std::vector<DotMend> mends;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (off[slot])
                DotMends(measure, slot, mends);
        const DotMend* fit = nullptr;
        for (const DotMend& mend : mends) {
            if (!end.Is(-mend.by))
                continue;
            if (voices > 1 && !FillsWithDots(measure, used, *mend.stem, mend.dots, false, transaction))
                continue;
            if (fit)
                return;
            fit = &mend;
        }
        if (fit && FillsWithDots(measure, used, *fit->stem, fit->dots, true, transaction))
            ++changed;
    });
    return changed;
}
