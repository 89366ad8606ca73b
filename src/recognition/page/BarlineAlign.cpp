/*
 * Brings the barline lists of the staves in a system into step, so that one slot means the same
 * barline on each of them. Slot 0 of a table holds no barline: its x0 is the number of used slots,
 * itself included. The staves are split into systems, and each system is walked slot by slot,
 * dropping weakly supported barlines and inserting missing ones. Its lists are then cut to one
 * length and the kinds settled by vote, which relies on the equal lengths.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/page/BarlineTable.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"

int BarlineTable::Count() const
{
    // A cleared table reads as 1, which means no barlines.
    return std::clamp<int>(entries[0].x0, 1, kBarlineSlots);
}

void BarlineTable::SetCount(int count)
{
    entries[0].x0 = int16_t(std::clamp(count, 1, kBarlineSlots));
}

bool BarlineTable::Insert(int slot, const BarlineEntry& entry)
{
    const int count = Count();
    if (count >= kBarlineSlots || slot < 1 || slot > count)
        return false;
    // A slot equal to the count appends. With count 4 and slot 2, entries 2 and 3 move to 3 and 4
    // and the count becomes 5.
    std::copy_backward(entries.begin() + slot, entries.begin() + count, entries.begin() + count + 1);
    entries[size_t(slot)] = entry;
    SetCount(count + 1);
    return true;
}

void BarlineTable::Remove(int slot)
{
    const int count = Count();
    if (slot < 1 || slot >= count)
        return;
    std::copy(entries.begin() + slot + 1, entries.begin() + count, entries.begin() + slot);
    entries[size_t(count - 1)] = {};
    SetCount(count - 1);
}

namespace {

// One system's alignment; staves first .. first + n - 1.
void AlignSystem(CStaveTable& staves, BarlineTable* tables, int first, int n, int tu, int& tolerance, int& skipped)
{
    // The tolerance only grows and carries over to later systems: with a unit of 3 it starts at
    // 15, and a system of eight staves raises it to 18.
    tolerance = std::max(tolerance, tu * (n / 2 + n / 4));
    const int t = tolerance;
    auto largestCount = [&] {
        int a = 1;
        for (int s = first; s < first + n; ++s)
            a = std::max(a, tables[s].Count());
        return a;
    };
    int a = largestCount();
    if (a > 1) {
        // Four staves need 2 supporters and eight need 5.
        const int support = (n + n / 4) / 2;
        int j = 1;
        while (j < a) {
            int d = 0, g = INT32_MAX;
            bool any = false;
            int64_t gapSum = 0;
            for (int s = first; s < first + n; ++s) {
                BarlineTable& table = tables[s];
                if (table.Count() <= j)
                    continue;
                d = any ? std::min<int>(d, table[j].x0) : table[j].x0;
                any = true;
                if (j > 1) {
                    g = std::min(g, std::abs(d - table[j - 1].x0));
                    gapSum += table[j].x0 - table[j - 1].x1;
                }
            }
            if (!any)
                break;
            // About half the mean gap to the previous barline: for four staves with gaps adding up
            // to 80, 85 / 2 is 42 and 42 / 4 is 10.
            const int h = int((gapSum + n + 1) / 2 / n);
            int k = 0;
            for (int s = first; s < first + n; ++s) {
                if (tables[s].Count() > j && std::abs(tables[s][j].x0 - d) < t)
                    ++k;
            }
            // Removal takes the entries near d and leaves j in place, so the entries that slide in
            // are judged next. The leftmost entry lies at d itself, so with a positive tolerance
            // each round shortens some list and the loop ends.
            if (k < support || (n > 1 && k < 2) || (g < t && h > t / 2)) {
                for (int s = first; s < first + n; ++s)
                    if (tables[s].Count() > j && std::abs(tables[s][j].x0 - d) < t)
                        tables[s].Remove(j);
                a = std::max(a - 1, largestCount());
                continue;
            }
            // A stave whose entry j lies far from D misses the barline, whether
            // or not its list ends before j: inserting only when some list
            // ends would leave it a later barline in slot j.
            if (k < n) {
                for (int s = first; s < first + n; ++s) {
                    BarlineTable& table = tables[s];
                    staves.SetCurrent(s);
                    BarlineEntry entry;
                    entry.x0 = int16_t(d);
                    entry.x1 = int16_t(d + tu);
                    int at;
                    if (table.Count() <= j) {
                        // Nothing to copy: the stave's own lines at D, thin.
                        CStaveCut cut;
                        cut.x = d;
                        InterpolateStaveCut(cut, staves.records[size_t(s)]);
                        entry.y0 = int16_t(cut.lineY[0]);
                        entry.y1 = int16_t(cut.lineY[std::max(0, std::min(cut.lineCount, kMaxCutLines) - 1)]);
                        entry.kind = BL_THIN;
                        at = table.Count();
                    } else if (std::abs(table[j].x0 - d) > t) {
                        entry.y0 = table[j].y0;
                        entry.y1 = table[j].y1;
                        entry.kind = table[j].kind;
                        // The later barline is pushed on: with d = 100, t = 15 and the stave's
                        // entry at 160, 100 goes into slot j and 160 into j + 1.
                        at = j;
                    } else {
                        continue;
                    }
                    if (!table.Insert(at, entry))
                        ++skipped;
                }
                a = largestCount();
                ++j;
                continue;
            }
            if (d <= 0) {
                for (int s = first; s < first + n; ++s)
                    if (tables[s].Count() > j)
                        tables[s].Remove(j);
                a = largestCount();
            }
            ++j;
        }
    }
    // Surplus entries go from the end, so every list has the same count before the vote reads slot
    // j of each stave.
    int shortest = kBarlineSlots;
    for (int s = first; s < first + n; ++s)
        shortest = std::min(shortest, tables[s].Count());
    for (int s = first; s < first + n; ++s)
        while (tables[s].Count() > shortest)
            tables[s].Remove(tables[s].Count() - 1);
    for (int j = 1; j < shortest; ++j) {
        int counters[256] = {};
        for (int s = first; s < first + n; ++s)
            ++counters[tables[s][j].kind & 0xFF & ~0x0C];
        // A tie goes to the smaller value, as a later one must have strictly more votes.
        int vote = 0;
        for (int v = 1; v < 256; ++v)
            if (counters[v] > counters[vote])
                vote = v;
        for (int s = first; s < first + n; ++s)
            tables[s][j].kind = int16_t((tables[s][j].kind & 0xCC) | vote);
    }
}

} // namespace

int AlignSystemBarlines(CStaveTable& staves, BarlineTable* tables, int thicknessUnit, int* skipped)
{
    std::vector<std::pair<int, int>> systems;
    const int count = std::clamp(staves.count, 0, kMaxStaves);
    int first = 0;
    while (first < count) {
        int last = first;
        // Links on staves 0 and 2 of four give the systems 0 to 1 and 2 to 3.
        while (last + 1 < count && (staves.records[size_t(last)].systemLinks & LINK_NEXT))
            ++last;
        systems.emplace_back(first, last - first + 1);
        first = last + 1;
    }
    return AlignSystemBarlines(staves, tables, thicknessUnit, systems, skipped);
}

// Needs a table for each stave, indexed by stave number, and a positive thicknessUnit. Systems
// reaching outside the stave count are passed over; skipped, which may be null, receives the
// number of insertions that full tables refused.
int AlignSystemBarlines(CStaveTable& staves, BarlineTable* tables, int thicknessUnit,
                        const std::vector<std::pair<int, int>>& systems, int* skipped)
{
    int tolerance = 5 * thicknessUnit;
    int skippedCount = 0;
    const int count = std::clamp(staves.count, 0, kMaxStaves);
    for (const auto& [first, n] : systems)
        if (first >= 0 && n > 0 && first + n <= count)
            AlignSystem(staves, tables, first, n, thicknessUnit, tolerance, skippedCount);
    if (skipped)
        *skipped = skippedCount;
    return 1;
}
