#include "recognition/finish/WornTuplets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "recognition/finish/RecognisedVoices.h"
#include "recognition/finish/TimedMeasures.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// More groups than this in one bar are not weighed (2^n choices).
constexpr int kMaxGroups = 8;
// Fewer are made one choice after another (2^n - 1 tries).
constexpr int kMaxTriedGroups = 4;
constexpr int kMaxCount = 9;

// Per note count, the normal count of the tuplets of that count the part reads;
// 0 none, -1 several ratios.
using Ratios = std::array<int, kMaxCount + 1>;

Ratios ReadRatios(const CSystemManager& manager)
{
    Ratios ratios{};
    for (int s = 0; s < manager.GetStaffCount(); ++s) {
        const CStaff* staff = manager.GetStaff(s);
        for (int m = 0; staff && m < staff->GetMeasureCount(); ++m) {
            const CMeasure* measure = staff->GetMeasure(m);
            if (!measure)
                continue;
            ForEachMember(*measure, -1, [&](const CDurationChunk& member) {
                for (const CTupletChunkData* tuplet : member.GetTuplets()) {
                    const int n = tuplet->GetActualCount(), k = tuplet->GetNormalCount();
                    if (n > kMaxCount || k < 1 || k >= n)
                        continue;
                    int& r = ratios[size_t(n)];
                    r = r == 0 || r == k ? k : -1;
                }
            });
        }
    }
    return ratios;
}

// The normal count of a tuplet of n equal notes under one beam where the part
// reads none of that count with its number: five or seven play in the time of
// four. Three or six equal notes are a beat of compound time as often; 0.
int UsualNormal(int n)
{
    return n == 5 || n == 7 ? 4 : 0;
}

struct Group {
    CDurationChunk* first = nullptr;
    CDurationChunk* last = nullptr;
    int count = 0;
    int normal = 0;
    int32_t back = 0; // what the group gives back as a tuplet
    int slot = 0;
};

// A plain chunk of the voice in this measure of the given value: no dots, no
// grace, in no tuplet.
bool Plain(const CDurationChunk* c, const CMeasure& measure, int slot, int code)
{
    return c && c->GetMeasure() == &measure && c->GetVoiceSlot() == slot && !c->IsGrace() && c->GetDots() == 0
           && c->GetTuplets().empty() && c->GetDurationCode() == code;
}

// A beam of plain notes of one value, following each other in the voice within
// this measure, of a count the part reads tuplets of. Else, led by a plain rest
// of that value (`lead`, the chunk before the beam in the voice), of a count it
// reads: a tuplet whose first member is a rest is beamed from its second. Else
// a beam of a count no plain beat holds, at its usual ratio.
bool PlainGroup(const CMeasure& measure, int slot, CDurationChunk* lead, const CBeamChunkData& beam,
                const Ratios& ratios, Group& group)
{
    const std::vector<CStemChunk*>& stems = beam.GetStems();
    int n = int(stems.size());
    if (n == 0 || n > kMaxCount || !stems[0])
        return false;
    const int code = stems[0]->GetDurationCode();
    for (int k = 0; k < n; ++k) {
        const CStemChunk* s = stems[size_t(k)];
        if (!Plain(s, measure, slot, code))
            return false;
        if (k > 0 && measure.FindNextVoiceChunk(stems[size_t(k - 1)], slot) != s)
            return false;
    }
    CDurationChunk* first = stems.front();
    int normal = ratios[size_t(n)];
    if (normal <= 0 && n + 1 <= kMaxCount && ratios[size_t(n + 1)] > 0 && Plain(lead, measure, slot, code)
        && dynamic_cast<const CRestChunk*>(lead)) {
        first = lead;
        normal = ratios[size_t(++n)];
    } else if (normal == 0) {
        normal = UsualNormal(n);
    }
    if (normal <= 0)
        return false;
    const int32_t note = stems[0]->GetSoundingLength(true);
    group = {first, stems.back(), n, normal, note * (n - normal), slot};
    return note > 0;
}

// The voice's overrun; its groups.
Overrun VoiceOverrun(const CMeasure& measure, int slot, const Ratios& ratios, std::vector<Group>& groups)
{
    int32_t end = 0, slack = 0;
    CDurationChunk* before = nullptr;
    ForEachMember(measure, slot, [&](CDurationChunk& member) {
        if (member.IsGrace())
            return;
        end = std::max(end, member.GetTime() + member.GetSoundingLength(true));
        if (!member.GetTuplets().empty())
            ++slack;
        const CBeamChunkData* beam = member.GetBeam();
        Group group;
        if (beam && beam->GetFirstStem() == &member && PlainGroup(measure, slot, before, *beam, ratios, group))
            groups.push_back(group);
        before = &member;
    });
    return {end - measure.GetBarLength(), slack};
}

// The one choice of groups giving back the overrun; 0 when none or several.
uint32_t OnlyFit(const std::vector<Group>& groups, const Overrun& overrun)
{
    if (groups.empty() || int(groups.size()) > kMaxGroups)
        return 0;
    uint32_t found = 0;
    int fits = 0;
    for (uint32_t mask = 1; mask < (1u << groups.size()); ++mask) {
        int32_t sum = 0;
        for (size_t k = 0; k < groups.size(); ++k)
            if (mask & (1u << k))
                sum += groups[k].back;
        if (overrun.Is(sum)) {
            found = mask;
            ++fits;
        }
    }
    return fits == 1 ? found : 0;
}

// A tuplet over exactly the notes of one beam, all of one value, whose number
// cannot count them (five sixteenths under a 3, three eighths under a 7): the
// number was misread. Their count when the part reads tuplets of it or the
// count has a usual ratio; else 0.
int CountOfItsBeam(const CTupletChunkData& tuplet, const Ratios& ratios)
{
    const std::vector<CDurationChunk*>& members = tuplet.GetMembers();
    const int n = tuplet.GetActualCount(), m = int(members.size());
    if (m < 2 || m > kMaxCount || n < 1 || m % n == 0 || n % m == 0)
        return 0;
    if (ratios[size_t(m)] <= 0 && (ratios[size_t(m)] < 0 || UsualNormal(m) == 0))
        return 0;
    const CBeamChunkData* beam = members.front()->GetBeam();
    if (!beam || int(beam->GetStems().size()) != m)
        return 0;
    for (int k = 0; k < m; ++k) {
        const CDurationChunk* member = members[size_t(k)];
        if (beam->GetStems()[size_t(k)] != member || member->IsGrace() || member->GetDots() != 0
            || member->GetTuplets().size() != 1 || member->GetDurationCode() != members.front()->GetDurationCode())
            return 0;
    }
    return m;
}

// Gives every tuplet whose number cannot count its beam the count of its notes;
// at a count the part does not read, only where every voice then fills a bar
// under a time signature.
void RecountMisreadTuplets(CSystemManager& manager, const Ratios& ratios, CEditTransaction* transaction)
{
    for (int s = 0; s < manager.GetStaffCount(); ++s) {
        CStaff* staff = manager.GetStaff(s);
        for (int m = 0; staff && m < staff->GetMeasureCount(); ++m) {
            CMeasure* measure = staff->GetMeasure(m);
            if (!measure)
                continue;
            std::vector<CTupletChunkData*> recount;
            ForEachMember(*measure, -1, [&](const CDurationChunk& member) {
                if (member.GetTuplets().size() != 1)
                    return;
                CTupletChunkData* tuplet = member.GetTuplets().front();
                if (tuplet->GetFirstMember() == &member && CountOfItsBeam(*tuplet, ratios))
                    recount.push_back(tuplet);
            });
            bool used[CVerticalEventChunk::kSlotCount] = {};
            measure->GetUsedVoices(used);
            for (CTupletChunkData* tuplet : recount) {
                const int count = int(tuplet->GetMembers().size()), read = ratios[size_t(count)];
                const int normal = read > 0 ? read : UsualNormal(count);
                const int wasCount = tuplet->GetActualCount(), wasNormal = tuplet->GetNormalCount();
                const std::string wasLabel = tuplet->GetLabel();
                tuplet->SetRatioUndoable(transaction, count, normal, DefaultTupletLabel(normal, count));
                tuplet->RebuildMeasureChunks();
                measure->RecomputeDurations(false);
                if (read > 0 || (measure->GetTimeSignature() && FillsEveryVoice(*measure, used)))
                    continue;
                tuplet->SetRatioUndoable(transaction, wasCount, wasNormal, wasLabel);
                tuplet->RebuildMeasureChunks();
                measure->RecomputeDurations(false);
            }
        }
    }
}

// Makes the chosen groups tuplets of their ratios; the measure retimed.
std::vector<CTupletChunkData*> MakeGroups(CMeasure& measure, const std::vector<Group>& groups, uint32_t mask,
                                          CEditTransaction* transaction)
{
    std::vector<CTupletChunkData*> tuplets;
    for (size_t k = 0; k < groups.size(); ++k) {
        if (!(mask & (1u << k)))
            continue;
        const Group& group = groups[k];
        const int32_t left = std::max(0, group.first->GetXPosition() - 1), right = group.last->GetXPosition() + 1;
        CTupletChunkData* tuplet = CreateTupletUndoable(transaction, &measure, left, &measure, right);
        if (!tuplet)
            continue;
        tuplet->SetRatio(group.count, group.normal, DefaultTupletLabel(group.normal, group.count));
        tuplet->SetVoice(group.slot);
        tuplet->RebuildMeasureChunks();
        tuplets.push_back(tuplet);
    }
    measure.RecomputeDurations(false);
    return tuplets;
}

void DeleteTuplets(CMeasure& measure, const std::vector<CTupletChunkData*>& tuplets, CEditTransaction* transaction)
{
    for (CTupletChunkData* tuplet : tuplets)
        tuplet->DeleteUndoable(transaction);
    measure.RecomputeDurations(false);
}

// The one choice of groups after which every voice fills the bar, found by
// making each; 0 when none or several. Where voices share columns, a column
// waits for every voice in it and for the one before, so a voice carried late
// by another's worn tuplets runs over by more or less than they give back.
uint32_t OnlyFillingChoice(CMeasure& measure, const bool* used, const std::vector<Group>& groups,
                           CEditTransaction* transaction)
{
    if (groups.empty() || int(groups.size()) > kMaxTriedGroups)
        return 0;
    uint32_t found = 0;
    int fills = 0;
    for (uint32_t mask = 1; mask < (1u << groups.size()) && fills < 2; ++mask) {
        const std::vector<CTupletChunkData*> tuplets = MakeGroups(measure, groups, mask, transaction);
        if (FillsEveryVoice(measure, used)) {
            found = mask;
            ++fills;
        }
        DeleteTuplets(measure, tuplets, transaction);
    }
    return fills == 1 ? found : 0;
}

// The refused numbers by page.
class RefusedNumbers {
public:
    explicit RefusedNumbers(const std::vector<RefusedTupletNumber>& numbers)
    {
        for (const RefusedTupletNumber& number : numbers)
            if (number.place.HasPage())
                byPage[number.place.pageIndex].push_back(&number);
    }

    // Whether one stands over the bar's stave and can count the voice's chunks
    // under its span (a worn 3 read as 5 over three eighths explains nothing).
    // The bar's page rect is on the part's page numbering; its chunks' boxes
    // are on their page's pixels.
    bool OverVoice(const CMeasure& measure, int slot) const
    {
        const CPageRect& bar = measure.GetRecogRect();
        const auto page = bar.HasPage() ? byPage.find(bar.pageIndex) : byPage.end();
        if (page == byPage.end())
            return false;
        const int32_t stave = (bar.top + bar.bottom) / 2;
        for (const RefusedTupletNumber* number : page->second) {
            const CPageRect& place = number->place;
            if (stave < place.top || stave > place.bottom)
                continue;
            int under = 0;
            ForEachMember(measure, slot, [&](const CDurationChunk& member) {
                const CPageRect& r = member.GetPageRect();
                const int32_t middle = (r.left + r.right) / 2;
                under += !member.IsGrace() && r.HasPage() && middle >= place.left && middle <= place.right;
            });
            if (under > 0 && (under % number->count == 0 || number->count % under == 0))
                return true;
        }
        return false;
    }

private:
    std::unordered_map<int32_t, std::vector<const RefusedTupletNumber*>> byPage;
};

} // namespace

int MakeWornTuplets(CPart& part, CEditTransaction* transaction, bool tripletsOnly,
                    const std::vector<RefusedTupletNumber>& refused)
{
    const RefusedNumbers refusedNumbers(refused);
    CSystemManager& manager = part.GetSystemManager();
    Ratios ratios = ReadRatios(manager);
    // Counts other than three are barred as if read at several ratios.
    if (tripletsOnly)
        for (size_t n = 0; n < ratios.size(); ++n)
            if (n != 3)
                ratios[n] = -1;
    RecountMisreadTuplets(manager, ratios, transaction);
    int made = 0;
    ForEachTimedMeasure(manager, [&](CMeasure& bar, const bool* used) {
        CMeasure* measure = &bar;
        // Each used voice's overrun and groups. In a bar of several voices one
        // may run over, the others filling it; or several by the same time, the
        // columns they share carried late by one voice's worn tuplets, when only
        // that voice's groups give it back and every voice then fills the bar.
        std::vector<Group> groups, all;
        int over = 0, filled = 0, fitting = 0;
        Overrun overrun;
        uint32_t mask = 0;
        bool same = true;
        for (int v = 0; v < CVerticalEventChunk::kSlotCount; ++v) {
            if (!used[v])
                continue;
            std::vector<Group> found;
            const Overrun by = VoiceOverrun(*measure, v, ratios, found);
            if (by.Is(0))
                ++filled;
            if (by.by <= by.slack)
                continue;
            // A printed number explains the overrun.
            if (refusedNumbers.OverVoice(*measure, v))
                return;
            same = same && (over == 0 || Overrun{by.by, by.slack + overrun.slack}.Is(overrun.by));
            ++over, overrun = by;
            all.insert(all.end(), found.begin(), found.end());
            if (const uint32_t fit = OnlyFit(found, by)) {
                ++fitting;
                mask = fit, groups = std::move(found);
            }
        }
        if (over == 0 || over + filled != std::count(used, used + CVerticalEventChunk::kSlotCount, true))
            return;
        if (same && fitting == 1) {
            std::vector<CTupletChunkData*> tuplets = MakeGroups(*measure, groups, mask, transaction);
            // A column the voices shared, whose time is now the other voice's.
            if (over > 1 && !FillsEveryVoice(*measure, used) && SplitStaggeredColumns(*measure, transaction))
                measure->RecomputeDurations(false);
            if (over == 1 || FillsEveryVoice(*measure, used)) {
                made += int(tuplets.size());
                return;
            }
            DeleteTuplets(*measure, tuplets, transaction);
        }
        // Voices carried late by another's worn tuplets through the columns
        // they share: the one choice of groups after which every voice fills.
        if (over < 2)
            return;
        const uint32_t choice = OnlyFillingChoice(*measure, used, all, transaction);
        if (!choice)
            return;
        const std::vector<CTupletChunkData*> tuplets = MakeGroups(*measure, all, choice, transaction);
        made += int(tuplets.size());
    });
    return made;
}
